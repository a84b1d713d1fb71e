// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (c) Sonoquill developers
#pragma once

#include "misc/uMiscConstType.h"
#include "misc/uPostedMessage.h"

#include <QObject>
#include <QStringList>

#include <array>
#include <functional>
#include <memory>
#include <optional>

class QTimer;
class QWidget;
class TEnumFilesSearch;
class TMemIniFile;
class TTaskPageWidget;
class TfrmInfoSearchingForAudioFiles;

// What the add pipeline needs of the window.
class IAddFilesHost {
public:
    virtual ~IAddFilesHost() = default;
    virtual QWidget *Window() = 0;
    virtual TMemIniFile *ConfigData() const = 0;
    virtual TTaskRunning TaskRunning() const = 0;
    // An add operation (trDragDrop, trContextMenu, trEnumFiles) holds the
    // menus until it ends.
    virtual void BeginAdding(TTaskRunning ATask) = 0;
    virtual void EndAdding() = 0;
    virtual int ActivePageIndex() const = 0;
    virtual void SwitchPage(int APageIndex, bool AClearList) = 0;
    virtual TTaskPageWidget *Page(int APageIndex) const = 0;
    virtual void SetCursorBusyProcess() = 0;
    virtual void RestoreScreenCursor() = 0;
};

// One add operation from its sources (the file and folder dialogs, drops,
// file manager batches) through the add options and the folder search to the
// target page. It owns the staging lists and counters of the operation and
// the start folder the dialogs share.
class TAddFilesPipeline final : public QObject {
    Q_OBJECT
public:
    explicit TAddFilesPipeline(IAddFilesHost &AHost, QObject *AParent = nullptr);
    ~TAddFilesPipeline() override;

    // AAddTag 1: a torrent page's "Add..." button asks.
    void BrowseForFiles(int AAddTag = 0);
    void BrowseForFolders();
    void WMDropFiles(const QStringList &APaths);
    // One path of a file manager batch, or the closing "*"; 1 accepted, 0 refused.
    int WMCopyData(const QString &AText);
    // The add pipeline's messages; false for any other.
    bool Dispatch(const TMessageEvent &AMsg);

    // Where the add dialogs start, and where the last one added from.
    QString StartFolder();
    void AddedFrom(const QString &AFolder);

    bool IsSearchingFolders() const { return FEnumFilesMasterThread != nullptr; }
    // Runs on a search thread after each folder was read (tests use it to
    // hold a search).
    void SetFolderReadHook(std::function<void(const QString &)> AHook) { FFolderReadHook = std::move(AHook); }
    // How "Include subfolders" starts in the add dialogs: the user's last
    // choice in this run, else the preference. Forgetting the choice lets a
    // changed preference show.
    bool IncludeSubfoldersChoice() const;
    void ForgetIncludeSubfoldersChoice() { FIncludeSubfolders.reset(); }

    // Ends a running search (the window closes).
    void Stop();

    // Stages files and folders as the add dialogs hand them over (tests).
    void Stage(const QStringList &AFiles, const QStringList &AFolders);
    bool StagedNothing() const { return FListAddedFiles.isEmpty() && FListAddedFolders.isEmpty(); }

private:
    void WMGetAddOptions(int AWay, bool AIncludeSubfolders);
    void WMGetCountItems(const TMessageEvent &AMsg);
    void WMAddFiles(WPARAM AWParam, LPARAM ALParam);
    void StartFolderSearch(bool AIncludeSubfolders);
    void WMTerminateEnumFilesThread();
    void AddFilesToPage(int APage, bool AEnableGUIObjects);
    void AddGlobalFileList(bool AEnableGUIObjects);
    void EnumFilesMasterThreadDone();

    IAddFilesHost &FHost;
    QStringList FListAddedFiles;
    QStringList FListAddedFolders;
    int FCountFilesSupportedExt = 0;
    int FCountFilesAlreadyInList = 0;
    bool FClearListPending = false;
    std::optional<bool> FIncludeSubfolders;
    QStringList FSearchedFolders;
    bool FBrowseFirstTime = true;
    QString FDirAddFilesFrom;
    bool FCancelEnumFilesMasterThread = false;
    std::array<int, i_PageCount> FBrowseFilterIndex{};
    QTimer *tmUpdate = nullptr;
    std::unique_ptr<TEnumFilesSearch> FEnumFilesMasterThread;
    TfrmInfoSearchingForAudioFiles *FSearchingWnd = nullptr;
    std::function<void(const QString &)> FFolderReadHook;
};
