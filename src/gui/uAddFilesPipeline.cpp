// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (c) Sonoquill developers
#include "uAddFilesPipeline.h"

#include "app/uPreferences.h"
#include "app/uTaskCatalog.h"
#include "files/uAddOptions.h"
#include "files/uSuggestedPage.h"
#include "files/uSupportedFiles.h"
#include "files/uThrdEnumFiles.h"
#include "misc/uMiscMessages.h"
#include "uAddOptions.h"
#include "uBrowseDialogs.h"
#include "uInfoSearchingForAudioFiles.h"
#include "uPageDescriptions.h"
#include "uPages.h"

#include <QCoreApplication>
#include <QDialog>
#include <QDir>
#include <QFileInfo>
#include <QTimer>

// Carries files and folders from the browse dialogs, drag and drop or another instance's messages
// to a task page. The entry points stage paths in FListAddedFiles and FListAddedFolders; a
// WM_GETADDOPTIONS message then settles the options, and WM_ADDFILES starts the add itself. Files
// go to the page directly, while folders are usually searched by FEnumFilesMasterThread, whose
// finds a timer moves to the page every half second until the search reports its end. The staged
// lists, the two file counters and the pending-clear flag are shared by these steps, so an add
// must run through them in this order.
TAddFilesPipeline::TAddFilesPipeline(IAddFilesHost &AHost, QObject *AParent) : QObject(AParent), FHost(AHost)
{
    tmUpdate = new QTimer(this);
    tmUpdate->setInterval(500);
    connect(tmUpdate, &QTimer::timeout, this, [this] { AddGlobalFileList(false); });
    FBrowseFilterIndex.fill(1);
}

TAddFilesPipeline::~TAddFilesPipeline()
{
    Stop();
}

// The search holds a callback into this object, so the destructor calls this to destroy it while
// the other members still exist. Stopping the timer first means that no further tick asks for its
// files.
void TAddFilesPipeline::Stop()
{
    tmUpdate->stop();
    FEnumFilesMasterThread.reset();
}

// Returns true for the four messages handled here and false for others, which are left untouched.
bool TAddFilesPipeline::Dispatch(const TMessageEvent &AMsg)
{
    switch (AMsg.Msg) {
    case WM_GETADDOPTIONS:
        WMGetAddOptions(static_cast<int>(AMsg.WParam), AMsg.LParam != 0);
        return true;
    case WM_GETCOUNTITEMS:
        WMGetCountItems(AMsg);
        return true;
    case WM_ADDFILES:
        WMAddFiles(AMsg.WParam, AMsg.LParam);
        return true;
    case WM_TERMINATEENUMFILESTHREAD:
        WMTerminateEnumFilesThread();
        return true;
    default:
        return false;
    }
}

QString TAddFilesPipeline::StartFolder()
{
    return GetDefaultDirToAddFilesFrom(*FHost.ConfigData(), FBrowseFirstTime, FDirAddFilesFrom,
                                       FHost.Window());
}

// Both browse commands call this after a successful choice, and StartFolder passes the two values
// on when the next dialog opens.
void TAddFilesPipeline::AddedFrom(const QString &AFolder)
{
    FBrowseFirstTime = false;
    FDirAddFilesFrom = AFolder;
}

// Replaces both staged lists but posts nothing; the add goes on only when a later message reaches
// Dispatch.
void TAddFilesPipeline::Stage(const QStringList &AFiles, const QStringList &AFolders)
{
    FListAddedFiles = AFiles;
    FListAddedFolders = AFolders;
}

void TAddFilesPipeline::BrowseForFiles(int AAddTag)
{
    if (FHost.TaskRunning() != trNone)
        return;
    const int page = FHost.ActivePageIndex();
    const TBrowseFilesSetup setup = GetBrowseFilesSetup(page, AAddTag, 0, FHost.Window());
    if (!setup.Ok)
        return;
    const QString startDir = StartFolder();
    // A reference into the array, so a filter index written back by the dialog is kept for this
    // page alone.
    int &filterIndex = FBrowseFilterIndex[static_cast<size_t>(page)];
    QStringList files;
    // A cancelled dialog leaves the staged lists and the remembered folder as they were.
    if (!ExecBrowseForFiles(FHost.Window(), setup, startDir, filterIndex, files) || files.isEmpty())
        return;
    AddedFrom(QFileInfo(files.first()).absolutePath() + u'/');
    FListAddedFiles = files;
    FListAddedFolders.clear();
    PostMessage(FHost.Window(), WM_GETADDOPTIONS, wiwaOpenDialog, 0);
}

void TAddFilesPipeline::BrowseForFolders()
{
    if (FHost.TaskRunning() != trNone)
        return;
    const QString startDir = StartFolder();
    QStringList folders;
    bool includeSubfolders = IncludeSubfoldersChoice();
    const int page = FHost.ActivePageIndex();
    if (!ExecBrowseForFolders(FHost.Window(), page, startDir, folders, includeSubfolders) ||
        folders.isEmpty())
        return;
    // Only pages with the standard rule update the remembered choice, so a browse on another kind
    // of page does not change the preset used later.
    if (TaskRecord(page).AddRule == TAddRule::Standard)
        FIncludeSubfolders = includeSubfolders;
    AddedFrom(folders.last());
    FListAddedFolders += folders;
    PostMessage(FHost.Window(), WM_GETADDOPTIONS, wiwaBrowseDialog, includeSubfolders ? 1 : 0);
}

void TAddFilesPipeline::WMDropFiles(const QStringList &APaths)
{
    if (FHost.TaskRunning() != trNone)
        return;
    FListAddedFiles.clear();
    FListAddedFolders.clear();
    if (APaths.isEmpty()) {
        ShowStandardBox(FHost.Window(), s_CaptionSonoquill,
                        QStringLiteral("Error getting folders/files via Drag & Drop."), TMsgIcon::Error);
        return;
    }
    FHost.BeginAdding(trDragDrop);
    for (const QString &path : APaths) {
        // cleanPath drops a trailing slash and exactly one is put back: "/music/a" and "/music/a/"
        // are both staged as "/music/a/". A path that is not an existing folder is staged as a
        // file.
        if (QFileInfo(path).isDir())
            FListAddedFolders << QDir::cleanPath(path) + u'/';
        else
            FListAddedFiles << path;
    }
    FHost.EndAdding();
    PostMessage(FHost.Window(), WM_GETADDOPTIONS, wiwaDragDrop, 0);
}

// Takes one path per call and is ended by "*". The calls "/a", "/b.flac" and "*", with "/a" a
// folder, stage one folder and one file and then post WM_GETADDOPTIONS. The first call on an idle
// program clears the lists and begins trContextMenu, and the calls after it are accepted because
// that state is still running. Returns 1 if the text was taken and 0 if another task is running.
int TAddFilesPipeline::WMCopyData(const QString &AText)
{
    if (FHost.TaskRunning() == trNone) {
        FListAddedFiles.clear();
        FListAddedFolders.clear();
        FHost.BeginAdding(trContextMenu);
    }
    if (FHost.TaskRunning() != trContextMenu)
        return 0;
    if (AText.compare(QStringLiteral("*"), Qt::CaseInsensitive) == 0) {
        FHost.EndAdding();
        PostMessage(FHost.Window(), WM_GETADDOPTIONS, wiwaContextMenu, 0);
    } else if (QFileInfo(AText).isDir()) {
        FListAddedFolders << QDir::cleanPath(AText) + u'/';
    } else {
        FListAddedFiles << AText;
    }
    return 1;
}

// The choice last made in this session comes first, then the stored preferences, then the defaults
// when there is no configuration.
bool TAddFilesPipeline::IncludeSubfoldersChoice() const
{
    if (FIncludeSubfolders)
        return *FIncludeSubfolders;
    const TMemIniFile *config = FHost.ConfigData();
    return config != nullptr ? ReadPreferences(*config).IncludeSubfolders
                             : DefaultPreferences().IncludeSubfolders;
}

void TAddFilesPipeline::WMGetAddOptions(int AWay, bool AIncludeSubfolders)
{
    TAddProcessParameter parameter{};
    parameter.TargetPage = FHost.ActivePageIndex();
    parameter.WayItemsWereAdded = static_cast<TWayItemsWereAdded>(AWay);
    switch (AWay) {
    case wiwaOpenDialog:
    case wiwaBrowseDialog:
        // The options travel packed in decimal digits, which WMAddFiles takes apart again. In the
        // first value the units digit means clear the list and the tens digit means include
        // subfolders; the second is ten times the page plus the way, so a way must stay below 10.
        // The browse dialogs never ask for a clear, hence 10 or 0.
        PostMessage(FHost.Window(), WM_ADDFILES, AIncludeSubfolders ? 10 : 0,
                    10 * FHost.ActivePageIndex() + AWay);
        break;
    case wiwaDragDrop:
    case wiwaContextMenu: {
        // On the empty page the dialog offers the page the items suit best.
        if (parameter.TargetPage == i_PageNone)
            parameter.TargetPage = SuggestedTargetPage(FListAddedFiles, FListAddedFolders);
        parameter.IncludeSubfoldersPreset = IncludeSubfoldersChoice();
        TfrmAddOptions dialog(FHost.Window(), !FListAddedFolders.isEmpty(), parameter);
        // On cancel no WM_ADDFILES is posted, so the page is not touched and the remembered
        // subfolder choice stays.
        if (dialog.exec() != QDialog::Accepted)
            break;
        FIncludeSubfolders = parameter.IncludeSubfoldersPreset;
        // Clearing with subfolders gives 11, and subfolders alone 10. Page 3 with way 2 gives 32.
        PostMessage(FHost.Window(), WM_ADDFILES,
                    (parameter.ClearFileList ? 1 : 0) + 10 * (parameter.IncludeSubfolders ? 1 : 0),
                    10 * parameter.TargetPage + AWay);
        break;
    }
    default:
        DebugErrorMessageBox(FHost.Window(), s_InvalidParameter, QStringLiteral("WMGetAddOptions"));
    }
}

// LParam carries the address of the object that asks, which must still be alive when the message
// is handled. It gets an answer even for a page without a file list, with a count of 0.
void TAddFilesPipeline::WMGetCountItems(const TMessageEvent &AMsg)
{
    auto *dialog = reinterpret_cast<QObject *>(AMsg.LParam);
    const int page = static_cast<int>(AMsg.WParam);
    int count = 0;
    if (IsFileListPage(page) || page == trCheckTorrent)
        count = FHost.Page(page)->FileCount();
    else if (page != i_PageNone && page != trCreateTorrent)
        DebugErrorMessageBox(FHost.Window(), s_InvalidParameter,
                             QStringLiteral("GetCountItemsFileListToAddTo"));
    if (dialog != nullptr) {
        // sendEvent delivers before it returns and does not take ownership, so the event may live
        // on the stack.
        TMessageEvent answer(WM_GETCOUNTITEMS, 0, count);
        QCoreApplication::sendEvent(dialog, &answer);
    }
}

void TAddFilesPipeline::WMAddFiles(WPARAM AWParam, LPARAM ALParam)
{
    // Reset before the check for empty lists, because the counters add up over the direct files
    // and the later batches of one operation.
    FCountFilesSupportedExt = 0;
    FCountFilesAlreadyInList = 0;
    if (FListAddedFiles.isEmpty() && FListAddedFolders.isEmpty())
        return;
    // Undoes the packing done in WMGetAddOptions: 11 and 32 mean clear the list, include
    // subfolders, page 3 and way 2.
    const bool clearList = AWParam % 10 == 1;
    const bool includeSubfolders = (AWParam / 10) % 10 == 1;
    const int targetPage = static_cast<int>(ALParam / 10);
    const int way = static_cast<int>(ALParam % 10);

    // The list is cleared only once files for it have come: an add that
    // yields nothing leaves the page's results as they are.
    FHost.SwitchPage(targetPage, false);
    // Only noted here; AddFilesToPage clears the page when the first batch that holds files
    // arrives.
    FClearListPending = clearList;
    const int page = FHost.ActivePageIndex();

    // A page that takes folders whole gets their files as if added one by one.
    const TAddRule rule = TaskRecord(page).AddRule;
    if (!FListAddedFolders.isEmpty() && (rule == TAddRule::WholeFolders || rule == TAddRule::ShowFolders)) {
        FListAddedFiles += FHost.Page(page)->FilesInFolders(FListAddedFolders);
        FListAddedFolders.clear();
        if (FListAddedFiles.isEmpty()) {
            ShowStandardBox(
                FHost.Window(), s_CaptionSonoquill,
                QStringLiteral("The folders to be added hold no files to create checksum files for."),
                TMsgIcon::Warning);
            return;
        }
    }

    if (!FListAddedFiles.isEmpty()) {
        // Files picked in the open dialog skip this step. The count that follows is of the list as
        // it stands after it.
        if (way != wiwaOpenDialog)
            GetSupportedFiles(FListAddedFiles, page, FHost.Window());
        FCountFilesSupportedExt += static_cast<int>(FListAddedFiles.size());
        switch (page) {
        case trCreateTorrent:
        case trCheckTorrent:
            if (!FListAddedFolders.isEmpty()) {
                ShowStandardBox(
                    FHost.Window(), s_CaptionSonoquill,
                    page == trCreateTorrent
                        ? QStringLiteral("You have selected both a file and a folder.\r\rPlease select "
                                         "either a file or a folder.")
                        : QStringLiteral(
                              "You have selected both a file and a folder.\r\rPlease select only one file."),
                    TMsgIcon::Error);
                // Both lists are emptied, so the refused mix can't slip into a later add that
                // appends to them.
                FListAddedFiles.clear();
                FListAddedFolders.clear();
                return;
            }
            FHost.Page(page)->AddSources(FListAddedFiles, FListAddedFolders);
            break;
        default:
            if (IsFileListPage(page)) {
                // The lossy page's report waits for the folders' files.
                AddFilesToPage(page, page != trCheckForLossyArtifacts || FListAddedFolders.isEmpty());
            } else {
                DebugErrorMessageBox(FHost.Window(), s_InvalidParameter, QStringLiteral("WMAddFiles"));
                FListAddedFiles.clear();
            }
        }
    }

    if (!FListAddedFolders.isEmpty()) {
        if (page == trCreateTorrent) {
            // The file list is empty at this point, since a mix of files and folders was refused
            // above.
            FHost.Page(page)->AddSources(FListAddedFiles, FListAddedFolders);
        } else if (page == trCheckTorrent) {
            ShowStandardBox(
                FHost.Window(), s_CaptionSonoquill,
                QStringLiteral(
                    "You have selected one or more folders.\r\rPlease select a single torrent file."),
                TMsgIcon::Error);
            FListAddedFiles.clear();
            FListAddedFolders.clear();
        } else {
            StartFolderSearch(includeSubfolders);
        }
    }
}

void TAddFilesPipeline::StartFolderSearch(bool AIncludeSubfolders)
{
    FHost.BeginAdding(trEnumFiles);
    const int page = FHost.ActivePageIndex();
    FHost.Page(page)->SetObjStatePage(false);
    FHost.SetCursorBusyProcess();

    // A copy is taken because the staged list is emptied before the search starts.
    // FSearchedFolders keeps the names for the message shown if no file lies directly in them.
    const QStringList folders = FListAddedFolders;
    FSearchedFolders = folders;
    FListAddedFolders.clear();
    // Must be false before the search starts, or its end would be handled as a cancelled one.
    FCancelEnumFilesMasterThread = false;
    FSearchingWnd = new TfrmInfoSearchingForAudioFiles(FHost.Window());
    FEnumFilesMasterThread =
        std::make_unique<TEnumFilesSearch>(folders, AIncludeSubfolders, page, FSearchingWnd, FHost.Window(),
                                           [this] { EnumFilesMasterThreadDone(); });
    // Set before Start, so that the hook is in place for the first folder read.
    if (FFolderReadHook)
        FEnumFilesMasterThread->SetFolderReadHook(FFolderReadHook);
    FEnumFilesMasterThread->Start();
    tmUpdate->start();
    // Runs a nested event loop, in which the timer goes on delivering batches and a cancel message
    // can still be handled. Nothing after it may use FSearchingWnd, which
    // EnumFilesMasterThreadDone sets to null.
    FSearchingWnd->exec();
}

void TAddFilesPipeline::WMTerminateEnumFilesThread()
{
    if (!FEnumFilesMasterThread)
        return;
    // Set before Terminate, so that EnumFilesMasterThreadDone finds the flag whenever it comes to
    // run.
    FCancelEnumFilesMasterThread = true;
    FEnumFilesMasterThread->Terminate();
}

// The staged files go to the page; at the end of an add operation the user
// learns when none of them was supported or new.
void TAddFilesPipeline::AddFilesToPage(int APage, bool AEnableGUIObjects)
{
    TTaskPageWidget *page = FHost.Page(APage);
    // Taken before AddFiles is called, because the duplicate count needs the size of the batch as
    // it was handed over.
    const qsizetype given = FListAddedFiles.size();
    if (FClearListPending && given > 0) {
        // Dropped with the first batch; otherwise each timer tick with new files would wipe out
        // those added before it.
        FClearListPending = false;
        page->ClearFileList();
    }
    // A batch counts as already listed only if the page took none of it: 5 given and 0 added
    // counts 5, but 5 given and 2 added counts 0. The two counters are therefore equal only when
    // no batch brought anything new.
    if (page->AddFiles(FListAddedFiles) == 0 && given > 0)
        FCountFilesAlreadyInList += static_cast<int>(given);
    // Batches moved by the timer end here; the messages and FilesAdded wait for the call that
    // closes the operation.
    if (!AEnableGUIObjects)
        return;
    QCoreApplication::processEvents();
    bool showResults = false;
    // Zero when no search took part, as with files added directly. For a search that found no
    // supported file but counted 12 in subfolders, the user is told about those 12 and not that
    // there are none.
    const int below = FEnumFilesMasterThread ? FEnumFilesMasterThread->FilesInSubfolders() : 0;
    if (FCountFilesSupportedExt == 0 && below > 0)
        MsgBoxInformationNoFilesDirectlyInFolders(FHost.Window(), FSearchedFolders, below);
    else if (FCountFilesSupportedExt == 0)
        MsgBoxInformationNoFilesWithSupportedFileExt(FHost.Window(), page->CommandCaption());
    else if (FCountFilesSupportedExt == FCountFilesAlreadyInList)
        MsgBoxInformationFilesAlreadyInList(FHost.Window());
    else
        showResults = true;
    page->FilesAdded(showResults);
}

// Called with false on timer ticks and with true once the search has ended. The files it fetches
// are counted as supported without another filter here.
void TAddFilesPipeline::AddGlobalFileList(bool AEnableGUIObjects)
{
    if (!FEnumFilesMasterThread)
        return;
    QStringList found = FEnumFilesMasterThread->TakeFoundFiles();
    FListAddedFiles += found;
    FCountFilesSupportedExt += static_cast<int>(found.size());
    const int page = FHost.ActivePageIndex();
    if (IsFileListPage(page)) {
        AddFilesToPage(page, AEnableGUIObjects);
    } else {
        DebugErrorMessageBox(FHost.Window(), s_InvalidParameter, QStringLiteral("AddGlobalFileList"));
        FListAddedFiles.clear();
    }
}

void TAddFilesPipeline::EnumFilesMasterThreadDone()
{
    // Stopped first, because the message boxes below run an event loop in which a tick could
    // otherwise still fire.
    tmUpdate->stop();
    if (FSearchingWnd != nullptr) {
        // Deletion is deferred because the window's own exec, called in StartFolderSearch, may
        // still be on the stack.
        FSearchingWnd->deleteLater();
        FSearchingWnd = nullptr;
    }
    if (FCancelEnumFilesMasterThread) {
        FEnumFilesMasterThread.reset();
        // Only files still staged are dropped; batches that the timer has already moved stay on
        // the page, which is why the warning speaks of an incomplete list.
        FListAddedFiles.clear();
        ShowStandardBox(
            FHost.Window(), s_CaptionSonoquill,
            QStringLiteral(
                "The audio file list is very likely incomplete because adding files was cancelled."),
            TMsgIcon::Warning);
        // Undoes the SetObjStatePage(false) of StartFolderSearch, as this branch never gets to
        // FilesAdded.
        FHost.Page(FHost.ActivePageIndex())->SetObjStatePage(true);
    } else {
        // Must come before the reset: it fetches the last files from the search, and
        // AddFilesToPage reads the subfolder count from it.
        AddGlobalFileList(true);
        FEnumFilesMasterThread.reset();
    }
    // Both outcomes get here, which balances the busy cursor and the BeginAdding of
    // StartFolderSearch.
    FHost.RestoreScreenCursor();
    FHost.EndAdding();
}
