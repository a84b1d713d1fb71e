// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (c) Sonoquill developers
#pragma once

#include "app/uConfigData.h"
#include "app/uTaskProtocol.h"

#include <QString>

class QTimer;
class QWidget;
class TMemIniFile;
class TStatusBarTasks;
class TTaskPageWidget;

// What a page may use of the main window: the task service, the
// configuration, the status bar, the add dialogs and their shared start
// folder, and the progress timer. Pages know the window only through it.
class IPageHost : public ITaskHost {
public:
    // The window: the owner of boxes and dialogs, and the receiver of posted
    // messages.
    virtual QWidget *Window() = 0;
    virtual TMemIniFile *ConfigData() const = 0;
    virtual QString PathAppData() const = 0;
    virtual TInfoTrackerListFile InfoTrackerListFile() const = 0;
    virtual TStatusBarTasks *StatusBar() const = 0;
    virtual int ActivePageIndex() const = 0;
    // A page hands its files to another: that page, and the switch to it.
    virtual TTaskPageWidget *Page(int APageIndex) const = 0;
    virtual void SwitchPage(int APageIndex, bool AClearList) = 0;
    virtual void SetActiveControl(int APageIndex) = 0;
    // AAddTag 1: a torrent page's "Add..." button asks.
    virtual void BrowseForFiles(int AAddTag = 0) = 0;
    virtual void BrowseForFolders() = 0;
    // Where the add dialogs start (shared by all pages), and where the
    // user last added from.
    virtual QString StartFolderToAddFrom() = 0;
    virtual void AddedFrom(const QString &AFolder) = 0;
    virtual QTimer *ProgressTimer() const = 0;
    // The progress timer's ticks (ProgressDot of the active page) on or off.
    virtual void ControlProgressTimer(bool AEnable, int AIntervalMs) = 0;
};
