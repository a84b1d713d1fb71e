// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (c) Sonoquill developers
#pragma once

#include <QAbstractTableModel>
#include <QGroupBox>

#include <atomic>
#include <vector>

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QRadioButton;
class QStackedWidget;
class QTreeView;
class QTreeWidget;
class QTreeWidgetItem;
class TTorrentFile;
struct TTorrentDetailsNode;

// The files of a torrent for "File name", "Subfolder" and "File size
// (bytes)"; texts are made when a row is drawn. The rows are a copy, so the
// torrent may be reloaded while they are shown.
class TTorrentFilesModel final : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit TTorrentFilesModel(QObject *AParent = nullptr) : QAbstractTableModel(AParent) {}

    void SetFiles(const TTorrentFile &ATorrent);
    void Clear();

    int rowCount(const QModelIndex &AParent = {}) const override;
    int columnCount(const QModelIndex &AParent = {}) const override;
    QVariant data(const QModelIndex &AIndex, int ARole) const override;
    QVariant headerData(int ASection, Qt::Orientation AOrientation, int ARole) const override;

private:
    struct TRow {
        QString Name;
        QString Path;
        qint64 Len = 0;
    };
    std::vector<TRow> FRows;
};

enum TTorrentPropertiesPage { tppSummary, tppFiles, tppDetails };

// The group " Torrent properties " of the "Check torrent" page: the views
// "Summary", "Files" and "Details" of a loaded torrent, switched by the radio
// buttons beside them.
class TTorrentPropertiesView final : public QGroupBox {
    Q_OBJECT
public:
    static constexpr int i_MinWidthFileName = 80;
    static constexpr int i_MinWidthSubfolder = 40;
    static constexpr int i_MinWidthFileSize = 80;

    explicit TTorrentPropertiesView(QWidget *AParent = nullptr);
    ~TTorrentPropertiesView() override;

    // Selects "Summary", empties the files view and takes the first column's
    // share of the usable width.
    void InitPage();

    // Details, then files, then summary; a step is skipped once ACancel (may
    // be null) is set. Pending events run while the details are built; the
    // torrent must stay loaded meanwhile. Clearing the views during the fill
    // stops it.
    void SetDataPagesTorrentFileProperties(const TTorrentFile &ATorrent, const std::atomic<bool> *ACancel);
    void ClearDataPagesTorrentFileProperties();
    // An edit or memo gets the text (and its tool tip); an empty text empties
    // any of the controls, the files view and the details tree included.
    void ShowTorrentProperty(QWidget *AControl, const QString &AText);

    // The three view buttons and the controls of the view shown.
    void SetObjStateTorrentProperties(bool AEnabled);
    void ShowPage(TTorrentPropertiesPage APage);
    TTorrentPropertiesPage CurrentPage() const;

    // First column = round(usable width x ratio), usable = view width -
    // scroll bar width - 4.
    double FilesViewSizeRatio() const { return FTorrentPropertiesFilesViewSizeRatio; }
    void SetFilesViewSizeRatio(double ARatio);

    QStackedWidget *PageControl() const { return pcTorrentPropertiesCheckTorrent; }
    QTreeView *FilesView() const { return lvTorrentPropertiesFiles; }
    QTreeWidget *DetailsView() const { return tvTorrentPropertiesDetails; }

protected:
    bool event(QEvent *AEvent) override;
    bool eventFilter(QObject *AWatched, QEvent *AEvent) override;

private:
    bool SetDataPageDetailsTorrentFileProperties(const TTorrentFile &ATorrent,
                                                 const std::atomic<bool> *ACancel);
    void SetDataPageFilesTorrentFileProperties(const TTorrentFile &ATorrent);
    void SetDataPageSummaryTorrentFileProperties(const TTorrentFile &ATorrent);
    void WMUpdateTorrentPropertiesColumnWidth();
    void SetAnnounceColor(bool AFilled);
    QWidget *PageWidget(TTorrentPropertiesPage APage) const;

    double FTorrentPropertiesFilesViewSizeRatio = 0.6;
    bool FEnabled = true;
    bool FColumnWidthPosted = false;
    // Set by clearing while a fill lets events run; ends that fill.
    std::atomic<bool> FStopFill = false;
    bool FFilling = false;

    QRadioButton *rbSummaryTorrentProperties = nullptr;
    QRadioButton *rbFilesTorrentProperties = nullptr;
    QRadioButton *rbDetailsTorrentProperties = nullptr;
    QStackedWidget *pcTorrentPropertiesCheckTorrent = nullptr;
    QWidget *tsSummary = nullptr;
    QWidget *tsFiles = nullptr;
    QWidget *tsDetails = nullptr;
    QLineEdit *edTorrentPropertiesType = nullptr;
    QLineEdit *edTorrentPropertiesCreatedOn = nullptr;
    QLineEdit *edTorrentPropertiesCreatedBy = nullptr;
    QLineEdit *edTorrentPropertiesDownloadsAs = nullptr;
    QLineEdit *edTorrentPropertiesInfoHash = nullptr;
    QLineEdit *edTorrentPropertiesPrivate = nullptr;
    QLineEdit *edTorrentPropertiesVersion = nullptr;
    QLineEdit *edTorrentPropertiesSource = nullptr;
    QPlainTextEdit *meTorrentPropertiesWebSeeds = nullptr;
    QLineEdit *edTorrentPropertiesNumberOfFiles = nullptr;
    QLineEdit *edTorrentPropertiesTotalSize = nullptr;
    QLineEdit *edTorrentPropertiesPieceSize = nullptr;
    QLineEdit *edTorrentPropertiesNumberOfPieces = nullptr;
    QPlainTextEdit *meTorrentPropertiesTrackerAnnounce = nullptr;
    QPlainTextEdit *meTorrentPropertiesComment = nullptr;
    QTreeView *lvTorrentPropertiesFiles = nullptr;
    TTorrentFilesModel *FFilesModel = nullptr;
    QTreeWidget *tvTorrentPropertiesDetails = nullptr;
};
