// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (c) Sonoquill developers
#pragma once

#include "misc/uOwnedThread.h"
#include "misc/uPostedMessage.h"
#include "torrent/uCheckTorrent.h"
#include "uPages.h"

#include <QList>

#include <atomic>
#include <functional>
#include <memory>

class QFile;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTextEdit;
class QThread;
class QTimer;
class TTorrentFile;
class TTorrentPropertiesView;

// "Check torrent": a torrent file is decoded on a worker thread; "Check"
// hashes the local data against it on another worker thread, which reports
// every log change by posted messages.
class TPageCheckTorrent final : public TTaskPageWidget {
    Q_OBJECT
public:
    explicit TPageCheckTorrent(IPageHost &AMain);
    ~TPageCheckTorrent() override;

    void InitPage() override;
    void SetObjStatePage(bool AState) override;
    QWidget *InitialFocusControl() override;
    void AddSources(QStringList &AFiles, QStringList &AFolders) override;
    void UpdateStatusBarData() override;
    // 1 while a torrent file is loaded.
    int FileCount() const override;
    // The log, to a file or the clipboard.
    bool SaveResults(bool AToFile) override;
    QString ProposedLogName() const;
    QPushButton *SaveLogButton() const { return btnSaveLogCheckTorrent; }

    // Runs a check against a file or a folder (ending with '/') as if it had
    // been chosen in the dialog of "Check".
    void CheckAgainst(const QString &APath);

    // Runs on the check thread at every progress step (tests use it to hold
    // a check).
    void SetCheckProgressHook(std::function<void()> AHook) { FCheckProgressHook = std::move(AHook); }

    const TTorrentFile &TorrentFile() const { return *FTorrentFile; }
    bool TorrentLoaded() const;
    bool Busy() const { return FThreadRunningDecodeTorrentFile || FCheckThread != nullptr; }
    int ProgressValue() const { return FProgressValueCheckTorrent; }
    const QString &ToCheckTorrentAgainst() const { return FToCheckTorrentAgainst; }
    QTextEdit *Log() const { return reLogCheckTorrent; }
    QPushButton *CheckButton() const { return btnCheckCancelCheckTorrent; }
    QPushButton *AddButton() const { return btnAddCheckTorrent; }
    QLineEdit *TorrentFileEdit() const { return edTorrentFileCheckTorrent; }
    QTimer *DotsTimer() const { return tmDecodeDotsCheckTorrent; }
    QPushButton *LogSizeButton() const { return btnSizeLogCheckTorrent; }
    TTorrentPropertiesView *TorrentProperties() const { return FTorrentProperties; }
    bool LogExpanded() const { return FLogExpanded; }

protected:
    bool event(QEvent *AEvent) override;

private:
    void WMCheckTorrent(WPARAM AStep);
    void WMLoadDecodeTorrentFile(const QString &APathFileName);
    void WMUpdateGUICheckTorrent(const class TDataGUICheckTorrent &AData);
    void LoadTorrentFileToCheck(const QString &APathFileName);
    void DecodeThreadDone();
    void CheckTorrent();
    void CheckThreadDone();
    void AddClicked();
    void CheckCancelClicked();
    bool ReadInclPiecesOutOfPos();
    void SetProgressValue(int AValue);
    void StartTask(bool APreCheck);
    void ToggleLogSize();

    std::unique_ptr<TTorrentFile> FTorrentFile;
    QString FTorrentFileName;
    QString FToCheckTorrentAgainst;
    std::atomic<bool> FCancelCheckTorrent = false;
    bool FThreadRunningDecodeTorrentFile = false;
    std::atomic<bool> FDecodeSuccess = false;
    int FProgressValueCheckTorrent = 0;
    // Which button started the task: "Add..." (1) or "Check" (1).
    int FTagAdd = 0;
    int FTagCheck = 0;
    std::unique_ptr<QFile> FFileStream;
    TOwnedThread FDecodeThread;
    TOwnedThread FCheckThread;
    std::unique_ptr<TCheckTorrent> FCheck;
    // The lines of the check as shown, after the opening and decoding lines.
    TProcessLog FLog;
    std::function<void()> FCheckProgressHook;
    bool FLogExpanded = false;
    // What an expanded log covers.
    QList<QWidget *> FUpperControls;

    QLabel *lblTorrentFileCheckTorrent = nullptr;
    QLineEdit *edTorrentFileCheckTorrent = nullptr;
    QPushButton *btnAddCheckTorrent = nullptr;
    QGroupBox *gbLogCheckTorrent = nullptr;
    QTextEdit *reLogCheckTorrent = nullptr;
    QPushButton *btnCheckCancelCheckTorrent = nullptr;
    QPushButton *btnSizeLogCheckTorrent = nullptr;
    QPushButton *btnSaveLogCheckTorrent = nullptr;
    QTimer *tmDecodeDotsCheckTorrent = nullptr;
    TTorrentPropertiesView *FTorrentProperties = nullptr;
};
