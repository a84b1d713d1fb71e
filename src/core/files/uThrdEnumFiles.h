// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (c) Sonoquill developers
#pragma once

#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

class QObject;

inline constexpr unsigned WM_CLOSE = 16;

// Thread message codes between the master and its workers.
inline constexpr int TSM_SHUTDOWN = 42;
inline constexpr int TSM_STARTWORKERTHREADS = 43;
inline constexpr int TSM_WORKERTHREADFINISHED = 49;

// Unique (package, core) pairs the system reports; 1 after the diagnostic box
// "GetNumberOfPhysicalProcessorCores (1)" (or "(2)") when that fails. ARoot
// prefixes /sys and /proc. Any thread.
int GetNumberOfPhysicalProcessorCores(const QString &ARoot = QString());

// True when the folder lies on a CD, DVD or Blu-ray file system or device.
bool IsOpticalDrive(const QString &APath);

// Folder queue and found files of one search; the lock guards both lists and
// is held only while they are moved.
struct TEnumFilesState {
    std::mutex Lock;
    QStringList FolderQueue;
    QStringList FoundFiles;
    std::atomic<bool> Terminated{false};
    std::atomic<int> FilesInSubfolders{0};
    std::function<void(const QString &)> FolderReadHook;
};

class TEnumFilesMasterThread;

// One folder search: a master thread lists the chosen folders and hands their
// subfolders to parallel workers. When the master has ended it posts WM_CLOSE
// (wParam 1) to the searching window and queues the end handler to the
// context object's thread. Destroying the search terminates it and waits for
// its threads; an end handler not yet run then never runs. The searching
// window must outlive the search.
class TEnumFilesSearch {
public:
    // AFolders end with '/'.
    TEnumFilesSearch(const QStringList &AFolders, bool AIncludeSubfolders, int APageIndex,
                     QObject *ASearchingWnd, QObject *AContext, std::function<void()> AOnDone);
    ~TEnumFilesSearch();
    TEnumFilesSearch(const TEnumFilesSearch &) = delete;
    TEnumFilesSearch &operator=(const TEnumFilesSearch &) = delete;

    void Start();
    // No further workers start; running ones stop after the folder at hand.
    void Terminate();
    bool Terminated() const;
    // The files found and filtered since the last call.
    QStringList TakeFoundFiles();

    // Called on a search thread after each folder has been read; set it
    // before Start.
    void SetFolderReadHook(std::function<void(const QString &)> AHook);

    // A search without subfolders that found nothing: the files for the page
    // that lie in the folders' subfolders. Final once the end handler runs.
    int FilesInSubfolders() const;

    // Figures of the master, final once the end handler runs.
    int MaxWorkers() const;
    int WorkersStarted() const;
    int PeakActiveWorkers() const;

private:
    TEnumFilesState FState;
    std::unique_ptr<TEnumFilesMasterThread> FMaster;
    std::shared_ptr<std::atomic<bool>> FAlive;
    bool FStarted = false;
};
