// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (c) Sonoquill developers
#pragma once

#include "misc/uLogModel.h"
#include "misc/uPostedMessage.h"
#include "torrent/uTrackerList.h"
#include "uPages.h"

#include <memory>

#include <QStringList>

// Holds the page on which a user picks one file or folder and has a torrent file made from it. The
// source paths, tracker choices, log and run state live together here because a run on the main
// thread shares them with the click handlers. A set FRun is what marks a run as active. The table
// in uPageDescriptions.cpp creates the page and claims WM_CREATETORRENTFILE and
// WM_UPDATEANNOUNCELIST for it. Outside code reads the state and reaches the widgets through the
// public getters.
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QAction;
class QLineEdit;
class QMenu;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QStackedWidget;
class QTextEdit;
// The header stores just a pointer to this class, so a declaration is enough here. Code that calls
// into the object or deletes it needs the full definition.
class TCreateTorrentFile;

// "Create torrent file": one local file or folder becomes a metainfo file.
// A run happens on the main thread; pending events run between its steps,
// which keeps the window and the Cancel button alive.
class TPageCreateTorrentFile final : public TTaskPageWidget {
    Q_OBJECT
public:
    // Make<TPageCreateTorrentFile> in uPageDescriptions.cpp builds the page from an IPageHost
    // reference alone. Another required parameter would stop that table from compiling.
    explicit TPageCreateTorrentFile(IPageHost &AMain);
    ~TPageCreateTorrentFile() override;

    void InitPage() override;
    void SetObjStatePage(bool AState) override;
    QWidget *InitialFocusControl() override;
    // Both lists come in by non-const reference, so the page may change them. A caller that still
    // needs the original entries afterwards has to keep its own copy.
    void AddSources(QStringList &AFiles, QStringList &AFolders) override;
    void UpdateStatusBarData() override;

    // The source shown: a file, or a folder ending with '/'.
    const QString &SourceFile() const { return FSourceFileCreateTorrentFile; }
    // Like SourceFile(), this returns a reference to the member, so a later change of source shows
    // through it. Copy the string to keep the old path.
    const QString &SourceFolder() const { return FSourceFolderCreateTorrentFile; }
    // The files of the last run's list, in torrent order.
    const QStringList &FileList() const { return FListFilesInTorrentToCreate; }
    // This is an int although SetProgress() takes 64-bit amounts. An amount such as 3,000,000,000
    // is above the int limit of 2,147,483,647, so it has to be scaled down before it is stored.
    int ProgressValue() const { return FProgressValueCreateTorrentFile; }
    // There is no separate running flag. FRun has to go back to null whenever a run ends, also
    // after a cancel or an error, or the page keeps reporting itself as busy.
    bool Running() const { return FRun != nullptr; }

    // The private check box state remembered for each tracker mode.
    struct TPrivateTorrent {
        // The two modes start differently: private is off with several trackers and on with a
        // single one. Two fields are needed so that a choice made in one mode does not overwrite
        // the other.
        bool MultipleTrackers = false;
        bool SingleTracker = true;
    };
    // One value covers both memos, so the comment and the announce list cannot be marked expanded
    // at the same time. The log has its own flag and can be expanded along with either.
    enum TExpanded { exNone, exComment, exAnnounceList };
    TExpanded Expanded() const { return FExpanded; }
    bool LogExpanded() const { return FLogExpanded; }
    const TTrackerListState &Trackers() const { return FTrackers; }

    // These getters are const but return non-const pointers, so a caller can change the widgets
    // even through a const page. The caller does not take ownership and must not delete them.
    QTextEdit *Log() const { return reLogCreateTorrentFile; }
    QPushButton *CreateButton() const { return btnCreateCancelCreateTorrentFile; }
    QPushButton *AddButton() const { return btnAddSourceCreateTorrentFile; }
    QPushButton *BrowseButton() const { return btnBrowseTorrentFileCreateTorrentFile; }
    QRadioButton *FileSourceButton() const { return rbFileSourceCreateTorrentFile; }
    QRadioButton *FolderSourceButton() const { return rbFolderSourceCreateTorrentFile; }
    QLineEdit *SourceEdit() const { return edSourceCreateTorrentFile; }
    QLineEdit *DownloadsAsEdit() const { return edDownloadsAsCreateTorrentFile; }
    QLabel *DownloadsAsLabel() const { return lblDownloadsAsCreateTorrentFile; }
    QComboBox *PeersSourceBox() const { return cobPeersSourceTrackerCreateTorrentFile; }
    QCheckBox *PrivateBox() const { return chbPeersSourcePrivateCreateTorrentFile; }
    QComboBox *TrackerBox() const { return cobTrackerAnnounceCreateTorrentFile; }
    QPlainTextEdit *AnnounceListMemo() const { return meAnnounceListCreateTorrentFile; }
    QComboBox *PieceSizeBox() const { return cobPieceSizeCreateTorrentFile; }
    QLineEdit *NumberOfPiecesEdit() const { return edNumberOfPiecesCreateTorrentFile; }
    QPlainTextEdit *CommentMemo() const { return meCommentCreateTorrentFile; }
    QComboBox *TorrentVersionBox() const { return cobTorrentVersionCreateTorrentFile; }
    QLineEdit *SourceFieldEdit() const { return edSourceFieldCreateTorrentFile; }
    QPlainTextEdit *WebSeedsMemo() const { return meWebSeedsCreateTorrentFile; }
    QPushButton *EditTrackerButton() const { return btnEditTrackerCreateTorrentFile; }
    QPushButton *CommentSizeButton() const { return btnSizeCommentCreateTorrentFile; }
    QPushButton *LogSizeButton() const { return btnSizeLogCreateTorrentFile; }
    QLabel *TrackerLabel() const { return lblTrackerCreateTorrentFile; }
    QMenu *AddSourceMenu() const { return pmAddSourceCreateTorrentFile; }
    QMenu *CommentSizeMenu() const { return mnuSizeCommentCreateTorrentFile; }
    // Makes the "Add..." menu's items show as they would when it opens.
    void UpdateAddSourceMenu();
    void SetExpanded(TExpanded AExpanded);
    void ShowSourceFileList();
    QLineEdit *TorrentFileEdit() const { return edTorrentFileCreateTorrentFile; }

    // Stores a new output path as "Browse..." does after its dialog; false
    // when the user kept the old one.
    bool SaveFileAs(const QString &APathFileName);

protected:
    // Qt delivers every event for this widget here, painting and focus changes included. Events
    // the page does not handle itself must be passed on to the base class, or normal widget
    // behaviour stops.
    bool event(QEvent *AEvent) override;

private:
    void WMCreateTorrentFile(WPARAM AStep);
    void CreateTorrentFile();
    void AddFileCreateTorrent(const QString &AFile);
    void AddFolderCreateTorrent(const QString &AFolder);
    void UpdateGUICreateTorrentFile(bool AToggleSource);
    void ResetPage();
    qint64 GetNumberOfPieces() const;
    void ShowNumberOfPieces();
    void UpdateCreateButton();
    void ClearLogAndProgress();
    void SetProgress(qint64 AValue, qint64 AMaximum);
    void CreateCancelClicked();
    void AddClicked();
    void BrowseClicked();
    void PieceSizeChanged(int AIndex);
    void PeersSourceChanged(int AIndex);
    bool EditTrackersPossible() const;
    void ShowTrackerPage(int AIndex);
    void PopulateTrackerCombobox(bool APreselect);
    void TrackerChanged(int AIndex);
    QString SelectedAnnounce() const;
    void EditTrackers();
    void WMUpdateAnnounceList(const QString &AText);
    QString ExcludeFromFileList() const;
    void ToggleLogSize();
    bool ReadPrivateTorrent();
    QString SaveTorrentFilesTo() const;

    QString FSourceFileCreateTorrentFile;
    QString FSourceFolderCreateTorrentFile;
    QStringList FListFilesInTorrentToCreate;
    int FIndexLastPieceSize = 0;
    // A plain bool is enough because a Cancel click is handled on the same thread, between two
    // steps of the run. Moving the run to a worker thread would call for an atomic flag.
    bool FCancelCreateTorrentFile = false;
    int FProgressValueCreateTorrentFile = 0;
    // Null means that no run is active, which is how Running() reads it. As a raw pointer it frees
    // nothing when it is reset or when the page is destroyed.
    TCreateTorrentFile *FRun = nullptr;
    TProcessLog FLog;
    bool FUpdating = false;
    TPrivateTorrent FPeersSourcePrivate;
    int FPeersSourceTracker = 1;
    TTrackerListState FTrackers;
    TExpanded FExpanded = exNone;
    int FMemoHeight = 0;
    bool FLogExpanded = false;

    // The widget pointers start as null, so a getter called before its widget has been created
    // returns null instead of a stray address. They are plain pointers and do not notice when Qt
    // deletes a widget, as it does with the children of a destroyed parent.
    QGroupBox *gbSourceCreateTorrentFile = nullptr;
    QWidget *pnlPropertiesCreateTorrentFile = nullptr;
    QLabel *FPeersLabel = nullptr;
    QLabel *lblTrackerCreateTorrentFile = nullptr;
    QPushButton *btnEditTrackerCreateTorrentFile = nullptr;
    QPushButton *btnSizeCommentCreateTorrentFile = nullptr;
    QMenu *mnuSizeCommentCreateTorrentFile = nullptr;
    QAction *actExpandComment = nullptr;
    QAction *actExpandAnnounceList = nullptr;
    QPushButton *btnSizeLogCreateTorrentFile = nullptr;
    QMenu *pmAddSourceCreateTorrentFile = nullptr;
    QAction *actFileList = nullptr;
    QAction *actClearReset = nullptr;
    QAction *actBrowseForSource = nullptr;
    QRadioButton *rbFileSourceCreateTorrentFile = nullptr;
    QRadioButton *rbFolderSourceCreateTorrentFile = nullptr;
    QLineEdit *edSourceCreateTorrentFile = nullptr;
    QPushButton *btnAddSourceCreateTorrentFile = nullptr;
    QLabel *lblDownloadsAsCreateTorrentFile = nullptr;
    QLineEdit *edDownloadsAsCreateTorrentFile = nullptr;
    QComboBox *cobPeersSourceTrackerCreateTorrentFile = nullptr;
    QCheckBox *chbPeersSourcePrivateCreateTorrentFile = nullptr;
    QStackedWidget *nbTrackerAnnounceCreateTorrentFile = nullptr;
    QComboBox *cobTrackerAnnounceCreateTorrentFile = nullptr;
    QPlainTextEdit *meAnnounceListCreateTorrentFile = nullptr;
    QLabel *lblPieceSizeCreateTorrentFile = nullptr;
    QComboBox *cobPieceSizeCreateTorrentFile = nullptr;
    QLabel *lblNumberOfPiecesCreateTorrentFile = nullptr;
    QLineEdit *edNumberOfPiecesCreateTorrentFile = nullptr;
    QLabel *lblTorrentVersionCreateTorrentFile = nullptr;
    QComboBox *cobTorrentVersionCreateTorrentFile = nullptr;
    QLabel *lblSourceFieldCreateTorrentFile = nullptr;
    QLineEdit *edSourceFieldCreateTorrentFile = nullptr;
    QLabel *lblWebSeedsCreateTorrentFile = nullptr;
    QPlainTextEdit *meWebSeedsCreateTorrentFile = nullptr;
    QLabel *lblCommentCreateTorrentFile = nullptr;
    QPlainTextEdit *meCommentCreateTorrentFile = nullptr;
    QLabel *lblTorrentFileCreateTorrentFile = nullptr;
    QLineEdit *edTorrentFileCreateTorrentFile = nullptr;
    QPushButton *btnBrowseTorrentFileCreateTorrentFile = nullptr;
    QGroupBox *gbLogCreateTorrentFile = nullptr;
    QTextEdit *reLogCreateTorrentFile = nullptr;
    // One button serves both starting and cancelling, with CreateCancelClicked() as the single
    // handler, so a click has to be read against the state of the run.
    QPushButton *btnCreateCancelCreateTorrentFile = nullptr;
};
