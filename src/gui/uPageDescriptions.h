// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (c) Sonoquill developers
#pragma once

#include "app/uTaskCatalog.h"
#include "misc/uMiscConstType.h"

#include <QList>
#include <QString>

#include <functional>
#include <memory>

class IPageHost;
class TTaskPageWidget;

// A result class of a page: its status-bar label and the colour that marks
// it; ASpace is the room the panel keeps beside its text.
struct TResultClass {
    QString Label;
    TColor Color;
    int Space = 16;
};

enum TPageMenu { pmNone, pmChecksum, pmTorrent, pmAnalysis, pmTools, pmFormat };
enum TPagePanels { ppNone, ppProgress, ppCounts, ppViewer };

// What makes a page what it is on the screen: the window builds its menus,
// status panels, message routes, add dialogs and Delete key from these
// records and the task's catalog record (files, tools, add rule, columns,
// messages).
struct TPageDescription {
    int Index = i_PageNone;
    const TTaskRecord &Task() const { return TaskRecord(Index); }
    // Makes the page; none for the empty page.
    std::function<std::unique_ptr<TTaskPageWidget>(IPageHost &)> Create;
    const char *CommandName = "";
    QString CommandCaption;
    TPageMenu Menu = pmNone;
    bool SeparatorBefore = false; // in its menu
    QString Shortcut;             // of its command, in portable text ("Ctrl+Shift+V")
    // The Delete key removes the selected files.
    bool DeleteKey = false;
    // Dots grow behind the status of the file being processed.
    bool ProgressDots = false;
    // A worker's "busy" message (wParam 1 on, 0 off) that drives the progress timer.
    unsigned ProgressMessage = 0;
    int ProgressInterval = 1000; // ms
    // Further messages the page handles itself.
    QList<unsigned> OwnMessages;
    QString Suffix;    // the page's name in its control names, e.g. "TestEncodedAudio"
    QString Verb;      // caption of the start button, e.g. "Test"
    QString FilesKind; // "supported audio", "WAVE", "Shorten" in the Add popup
    TPagePanels Panels = ppNone;
    // Total and Processed come first on a counting page; then these.
    QList<TResultClass> Counters;
    // The results the list page classifies its files by (status-bar order).
    QList<TResultClass> Results;
    int TotalSpace = 16;
    QString FilesTitle;   // the add-files dialog
    QString FoldersTitle; // the add-folders dialog
};

// The title of a task menu in the menu bar ("&Checksum"); empty for pmNone.
QString MenuCaption(TPageMenu AMenu);

// The page that handles message AMsg, or -1 (a message of the window).
int PageOfMessage(unsigned AMsg);

// The description of page APageIndex (0 .. i_PageCount - 1); an empty one
// for anything else.
const TPageDescription &PageDescription(int APageIndex);

// A page that keeps a file list (the add pipeline, column widths).
bool IsFileListPage(int APageIndex);
