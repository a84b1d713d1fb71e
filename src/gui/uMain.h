// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (c) Sonoquill developers
#pragma once

#include "app/uConfigData.h"
#include "app/uTaskProtocol.h"
#include "app/uUpdateInfo.h"
#include "misc/uMiscConstType.h"
#include "misc/uOwnedThread.h"
#include "misc/uPostedMessage.h"
#include "uAddFilesPipeline.h"
#include "uGuiFunc.h"
#include "uPageHost.h"

#include <QMainWindow>
#include <QPointer>
#include <QStringList>

#include <array>
#include <atomic>
#include <functional>
#include <memory>

class QAction;
class QActionGroup;
class QStackedWidget;
class QThread;
class QTimer;
class TEnumFilesSearch;
class TMemIniFile;
class TSingleInstance;
class TStatusBarTasks;
class TfrmInfoSearchingForAudioFiles;
class TMessageEvent;
class TTaskPageWidget;

// The main window: task state, menus, page control and message dispatch.
class TfrmSonoQ3 final : public QMainWindow, public IPageHost, public IAddFilesHost {
    Q_OBJECT
public:
    // AAppDataFolder: the user's application data folder (trailing "/"), or
    // empty when it cannot be told; AProgramFolder holds sonoq.tasks.
    TfrmSonoQ3(const QStringList &AArguments, const QString &AAppDataFolder, const QString &AProgramFolder,
               QWidget *AParent = nullptr);
    ~TfrmSonoQ3() override;

    // False when the configuration could not be read; the window must not be shown.
    bool StartedOk() const { return FConfigData != nullptr; }
    // Shows the window as the restored placement says.
    void ShowWindow();
    void BringToFront();
    // "&Screenshot..." and Shift+Print: the window in front, saved as PNG.
    void TakeSaveAppScreenshot();
    // "Check for update..." and the silent check at start-up. The silent
    // check runs on a worker and leaves the window usable; a newer release
    // opens the dialog once no task runs and no other dialog is open.
    void OpenCheckForUpdateDlg();
    // "Options" > "Preferences...": the dialog's values go into the configuration.
    void OpenPreferencesDlg();
    void CheckForUpdateSilently();
    bool UpdateCheckRunning() const { return FSilentCheck != nullptr; }

    TMemIniFile *ConfigData() const override { return FConfigData.get(); }
    QString PathAppData() const override { return FPathAppData; }
    bool CheckForUpdate() const { return FCheckForUpdate; }
    TInfoTrackerListFile InfoTrackerListFile() const override { return FInfoTrackerListFile; }

    // page host
    QWidget *Window() override { return this; }
    QString StartFolderToAddFrom() override;
    void AddedFrom(const QString &AFolder) override;
    QTimer *ProgressTimer() const override { return tmProgress; }
    void ControlProgressTimer(bool AEnable, int AIntervalMs) override;

    // task host
    QObject *WndHandle() override { return this; }
    TTaskRunning TaskRunning() const override { return FTaskRunning; }
    void SetTaskRunning(TTaskRunning ATask) override { FTaskRunning = ATask; }
    void SetStateMenuItems(bool AState) override;
    void SetStatePageControls(bool AState) override;
    void SetCursorBusyProcess() override;
    void RestoreScreenCursor() override;
    bool IsPageCommandEnabled(int APage) const override;

    void ShowPageName(const QString &AName = QString());
    void SwitchPage(int APageIndex, bool AClearList) override;
    void SetStartupPage();
    void SetActiveControl(int APageIndex) override;
    int ActivePageIndex() const override;
    TTaskPageWidget *Page(int APageIndex) const override;
    QAction *PageCommand(int APageIndex) const;
    bool CanClose() const { return FCanClose; }
    TDPI DPI() const { return FDPI; }

    QString GetVersionBuild();
    void RestoreWindowPlacement();
    void SaveWindowPlacement();

    TStatusBarTasks *StatusBar() const override { return sbStatusTasks; }
    void AssembleStatusBarPanels();

    // Sources of files: the add dialogs, drops and the file manager component.
    // AAddTag 1: a torrent page's "Add..." button asks.
    void BrowseForFiles(int AAddTag = 0) override;
    void BrowseForFolders() override;
    void WMDropFiles(const QStringList &APaths);
    // One path of a file manager batch, or the closing "*"; 1 accepted, 0 refused.
    int WMCopyData(const QString &AText);
    bool IsSearchingFolders() const;
    TAddFilesPipeline &AddFilesPipeline() { return *FAddFiles; }
    // Raise requests and file manager batches of later starts reach this window.
    void AttachInstance(TSingleInstance &AInstance);
    // Runs on a search thread after each folder was read (tests use it to
    // hold a search).
    void SetFolderReadHook(std::function<void(const QString &)> AHook);

    // add pipeline host
    void BeginAdding(TTaskRunning ATask) override;
    void EndAdding() override;

    // Replaces a page, so tests can plug in a page of their own.
    void InstallPage(int APageIndex, std::unique_ptr<TTaskPageWidget> APage);

    QAction *actExit = nullptr;
    QAction *actUserManual = nullptr;
    QAction *actCheckForUpdate = nullptr;
    QAction *actAbout = nullptr;
    QAction *actPreferences = nullptr;
    QAction *actScreenshot = nullptr;
    QAction *actSaveResultsToFile = nullptr;
    QAction *actCopyResultsToClipboard = nullptr;
    QTimer *tmProgress = nullptr;

protected:
    bool event(QEvent *AEvent) override;
    void closeEvent(QCloseEvent *AEvent) override;
    void keyReleaseEvent(QKeyEvent *AEvent) override;
    void dragEnterEvent(QDragEnterEvent *AEvent) override;
    void dropEvent(QDropEvent *AEvent) override;

private:
    void FormCreate(const QStringList &AArguments, const QString &AAppDataFolder,
                    const QString &AProgramFolder);
    void FormDestroy();
    void CreateMenus();
    void InitPages();
    void RunPageCommand(int APageIndex);
    void DispatchMessage(TMessageEvent &AMsg);
    void WMLogStatus(TMessageEvent &AMsg);
    void StoreAndFreeConfigData();
    void WMScreenshotThreadDone(TMessageEvent &AMsg);
    void EndScreenshot();
    void tmProgressTimer();
    void SaveResults(bool AToFile);
    void SilentCheckDone(int ACode, const TInfoLatestRelease &ARelease, const QString &AInstalled);
    void ShowUpdateWhenIdle(const TInfoLatestRelease &ARelease, const QString &AInstalled);
    void StopSilentCheck();

    std::unique_ptr<TMemIniFile> FConfigData;
    QString FPathAppData;
    TInfoTrackerListFile FInfoTrackerListFile = itfUsed;
    bool FCheckForUpdate = false;
    TTaskRunning FTaskRunning = trNone;
    bool FCanClose = false;
    bool FTakingScreenshot = false;
    bool FScreenshotMarkedTask = false; // the screenshot set the running task
    bool FMenusBeforeScreenshot = true;
    bool FDestroyed = false;
    int FBusyCursors = 0;
    bool FRestoredPlacement = false;
    int FRestoredShowState = 1;
    QString FHelpFile;
    TDPI FDPI;

    QStackedWidget *pcTasks = nullptr;
    TStatusBarTasks *sbStatusTasks = nullptr;
    TOwnedThread FScreenshotWriter;
    std::unique_ptr<TAddFilesPipeline> FAddFiles;
    TOwnedThread FSilentCheck;
    std::atomic<bool> FCancelSilentCheck = false;
    QActionGroup *FPageCommands = nullptr;
    std::array<QAction *, i_PageCount> FPageActions{};
    std::array<TTaskPageWidget *, i_PageCount> FPages{};
    std::array<QPointer<QWidget>, i_PageCount> FActiveControls{};
};
