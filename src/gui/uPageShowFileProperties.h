// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (c) Sonoquill developers
#pragma once

#include "files/uAudioFilesList.h"
#include "misc/uOwnedThread.h"
#include "tools/uThrdOutputShntool.h"
#include "uPages.h"

#include <QDialog>

#include <memory>

// Declares a page that hands its whole file list to one shntool thread and shows the output as a
// log, plus a small legend dialog. Output is held in FLog and reaches the rich edit in batches
// through FlushLog(), so the text on screen can lag behind what has been collected. The thread
// object, the running flag and the log belong to the page and are shared by its start, cancel and
// finish handling.
class QGroupBox;
class QPushButton;
class QRadioButton;
class QTextEdit;
class QTimer;
class TListBoxExt;

// "Summary mode:  one-character abbreviations".
class TfrmLegendLenMode final : public QDialog {
    Q_OBJECT
public:
    explicit TfrmLegendLenMode(QWidget *AParent);
    QTextEdit *Text() const { return FText; }

protected:
    // Under Qt's contract, returning true swallows the event before AWatched sees it, so events
    // not handled here must go on to the base class.
    bool eventFilter(QObject *AWatched, QEvent *AEvent) override;

private:
    QTextEdit *FText = nullptr;
    QPushButton *FBtnClose = nullptr;
};

// "Show audio file properties": one shntool run for all files, its output
// streamed into the log.
class TPageShowFileProperties final : public TTaskPageWidget {
    Q_OBJECT
public:
    explicit TPageShowFileProperties(IPageHost &AMain);
    ~TPageShowFileProperties() override;

    void InitPage() override;
    void SetObjStatePage(bool AState) override;
    QWidget *InitialFocusControl() override;
    void ClearFileList() override;
    void DeleteKeyReleased() override;
    // AFiles is a non-const reference, so the caller's own list may be altered by the call.
    int AddFiles(QStringList &AFiles) override;
    void FilesAdded(bool AShowResults) override;
    QString CommandCaption() const override;
    void UpdateStatusBarData() override;
    int FileCount() const override { return FAudioFilesListShowFileProperties.Count(); }
    bool ProgressDot() override;
    bool SaveResults(bool AToFile) override;

    // Hands out the page's own list, not a copy: a change made through it shows at once in
    // FileCount(), but this accessor does not touch the list box.
    TAudioFilesList &Files() { return FAudioFilesListShowFileProperties; }
    const TStatsShowFileProperties &Stats() { return FLog.Stats(); }
    // The log as its lines, after pending lines were shown.
    QStringList LogText();
    // Pending lines may be absent from this widget; call FlushLog() first or use LogText() when
    // the full text matters.
    QTextEdit *Log() const { return reLogShowFileProperties; }
    QPushButton *StartButton() const { return btnShowCancelShowFileProperties; }
    QRadioButton *DetailsButton() const { return rbInfoModeShowFileProperties; }
    QRadioButton *SummaryButton() const { return rbLenModeShowFileProperties; }
    QPushButton *SizeButton() const { return btnSizeLogShowFileProperties; }
    QPushButton *LegendButton() const { return btnLegendShowFileProperties; }
    bool ThreadRunning() const { return FThreadRunningShowFileProperties; }
    // The pointer is tested first because there may be no thread, which counts as not paused. The
    // answer comes from the thread itself, so it turns true only once the thread waits at its
    // pause point.
    bool Paused() const { return FThreadOutputShntool && FThreadOutputShntool->IsWaitingAtPausePoint(); }
    void AppendFiles(const QStringList &APaths);
    void RemoveSelectedFiles();
    // Moves pending log lines into the rich edit.
    void FlushLog();

protected:
    bool event(QEvent *AEvent) override;
    void showEvent(QShowEvent *AEvent) override;

private:
    void WMShowAudioFileProperties(WPARAM AStep);
    void RunShowFileProperties();
    void ThreadDone();
    void StartCancelClicked();
    void ClearLogAndStats();
    void RebuildFileList();
    void ToggleLogSize();
    void ShowLegend();
    void ProgressTimer(bool AEnable);

    TAudioFilesList FAudioFilesListShowFileProperties;
    bool FCancelShowAudioFileProperties = false;
    int FModeShowFileProperties = 1;
    TOwnedThreadOf<TThreadOutputShntool> FThreadOutputShntool;
    bool FThreadRunningShowFileProperties = false;
    TShowFilePropertiesLog FLog;
    // The inline "class" also forward-declares the type, so this header needs no include for it.
    class TProcessLogView *FLogView = nullptr;
    bool FLogExpanded = false;

    QGroupBox *gbFilesShowFileProperties = nullptr;
    TListBoxExt *lbxFilesShowFileProperties = nullptr;
    QPushButton *btnAddShowFileProperties = nullptr;
    QPushButton *btnRemoveShowFileProperties = nullptr;
    QPushButton *btnClearShowFileProperties = nullptr;
    QPushButton *btnShowCancelShowFileProperties = nullptr;
    QRadioButton *rbLenModeShowFileProperties = nullptr;
    QRadioButton *rbInfoModeShowFileProperties = nullptr;
    QGroupBox *gbLogShowFileProperties = nullptr;
    QTextEdit *reLogShowFileProperties = nullptr;
    QPushButton *btnLegendShowFileProperties = nullptr;
    QPushButton *btnSaveLogShowFileProperties = nullptr;
    QPushButton *btnSizeLogShowFileProperties = nullptr;
    QTimer *FFlushTimer = nullptr;
};
