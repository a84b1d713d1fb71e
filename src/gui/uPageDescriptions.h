// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (c) Sonoquill developers
#pragma once

#include "app/uTaskProtocol.h"
#include "misc/uMiscConstType.h"

#include <QList>
#include <QString>

// A result class of a page: its status-bar label and the colour that marks
// it; ASpace is the room the panel keeps beside its text.
struct TResultClass {
    QString Label;
    TColor Color;
    int Space = 16;
};

enum TPageMenu { pmNone, pmChecksum, pmTorrent, pmAnalysis, pmTools };
enum TPagePanels { ppNone, ppProgress, ppCounts, ppViewer };

// Everything that makes a page what it is, in one place: the window builds
// its menus, status panels, message routes, add dialogs and Delete key from
// these records.
struct TPageDescription {
    int Index = i_PageNone;
    const char *CommandName = "";
    QString CommandCaption;
    TPageMenu Menu = pmNone;
    bool SeparatorBefore = false; // in its menu
    QString Shortcut;             // of its command, in portable text ("Ctrl+Shift+V")
    // A list page: the add pipeline and the column widths.
    bool FileList = false;
    // The Delete key removes the selected files.
    bool DeleteKey = false;
    // Dots grow behind the status of the file being processed.
    bool ProgressDots = false;
    // Runs the shared task protocol: the page's messages and WM_LOGSTATUS go to it.
    bool ListTask = false;
    TTaskMessages Messages{};
    // A worker's "busy" message (wParam 1 on, 0 off) that drives the progress timer.
    unsigned ProgressMessage = 0;
    int ProgressInterval = 1000; // ms
    // Further messages the page handles itself.
    QList<unsigned> OwnMessages;
    QString Suffix;       // the page's name in its control names, e.g. "TestEncodedAudio"
    QString Verb;         // caption of the start button, e.g. "Test"
    QString ColumnsSection;
    QString FilesKind;    // "supported audio", "WAVE", "Shorten" in the Add popup
    TPagePanels Panels = ppNone;
    // Total and Processed come first on a counting page; then these.
    QList<TResultClass> Counters;
    // The results the list page classifies its files by (status-bar order).
    QList<TResultClass> Results;
    int TotalSpace = 16;
    QString FilesTitle;   // the add-files dialog
    QString FilesFilter;  // "description|patterns|..."
    QString FoldersTitle; // the add-folders dialog
    // Added folders are taken whole, with their subfolders, by the page
    // (TTaskPageWidget::FilesInFolders) rather than by the folder search.
    bool WholeFolders = false;
};

// The page that handles message AMsg, or -1 (a message of the window).
int PageOfMessage(unsigned AMsg);

// The description of page APageIndex (0 .. i_PageCount - 1); an empty one
// for anything else.
const TPageDescription &PageDescription(int APageIndex);
