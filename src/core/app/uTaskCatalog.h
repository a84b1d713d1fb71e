// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (c) Sonoquill developers
#pragma once

#include "app/uTaskProtocol.h"
#include "misc/uMiscConstType.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// Which files a task takes from what the user adds.
enum class TFileRule {
    None,                // the task has no files (or no page)
    Extensions,          // files with one of the record's extensions
    AnyFile,             // every file (the torrent source)
    AnyButChecksumFiles, // every file but .md5, .ffp, .st5 and .sha256 files
    Folders,             // folders only, each one item (a downloaded show)
};

// How the add-options dialog and the add pipeline treat what is added.
enum class TAddRule {
    None,           // nothing can be added
    Standard,       // files, and folders searched with or without subfolders
    OneSource,      // one file or one folder, the torrent's source
    OneTorrentFile, // a torrent file, or the folder to check against it
    WholeFolders,   // folders are taken whole, with their subfolders
    ShowFolders,    // each folder is one item, with its subfolders; files are left out
};

// Everything the program knows of one task, apart from its widgets: the
// window, the add pipeline, the folder search, the tool check and sonoq-cli
// read it from here. Fields are set by name; a task without a record has
// none of them.
struct TTaskRecord {
    TTaskRunning Task = trNone;
    QString AddOptionsCaption{}; // its row in the add-options dialog
    TFileRule Files = TFileRule::None;
    QStringList Extensions{}; // ".flac", lower case (TFileRule::Extensions)
    QString FilterCaption{};  // the browse filter's first row, for all extensions
    // In the tool folder, checked before the task runs; none for a task
    // that runs no tool.
    std::optional<QStringList> RequiredTools{};
    TAddRule AddRule = TAddRule::None;
    QString ColumnsSection{}; // the configuration section of its list's column widths
    TTaskMessages Messages{}; // a list task's messages; all 0 for another task
    QString CliCommand{};     // its sonoq-cli command ("test", "torrent create"), if any
};

// The records of the pages, in page order (1 to i_PageCount - 1).
const QList<TTaskRecord> &TaskCatalog();
// The record of ATask; an empty one (task trNone) for anything else.
const TTaskRecord &TaskRecord(int ATask);

// A page that takes files (all but the empty page and the fix page).
bool IsPageWithFiles(int APageIndex);
// A task that runs the shared list-task protocol.
bool IsListTask(const TTaskRecord &ARecord);

// The open-files filter of a task ("description|patterns|..."): all its
// extensions first, then one row per format, by the format's name; "any
// file (*)" for a task that takes any file; empty for one without files.
QString BrowseFilter(const TTaskRecord &ARecord);
// The format's name in a browse filter ("flac file"), by extension.
QString FormatName(const QString &AExtension);
