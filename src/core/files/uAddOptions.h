// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (c) Sonoquill developers
#pragma once

#include <QString>

class QObject;
class TMemIniFile;

enum TWayItemsWereAdded { wiwaOpenDialog, wiwaBrowseDialog, wiwaDragDrop, wiwaContextMenu };

// Exchanged with the add-options dialog; "zero" is the state before the dialog.
struct TAddProcessParameter {
    bool ClearFileList = false;
    bool ClearFileListEnabled = false;
    bool IncludeSubfoldersEnabled = false;
    bool IncludeSubfolders = false;
    // What "Include subfolders" shows where the user may choose.
    bool IncludeSubfoldersPreset = false;
    int TargetPage = 0;
    TWayItemsWereAdded WayItemsWereAdded = wiwaOpenDialog;
};

// The check-box rules for AParam.TargetPage. ACountItems is the target page's
// file count as the main window reports it (unused on pages 0 and 8). An
// unknown page keeps the fields after the "Invalid parameter" box.
void SetPropertiesCheckboxes(TAddProcessParameter &AParam, bool AFoldersAdded, int ACountItems,
                             QObject *AOwner);

// True when the rules ask the main window for the page's file count first.
bool NeedsCountItems(int ATargetPage);

// The folder a file or folder dialog starts in, with trailing "/": on the
// first dialog of a run Directories/AddFrom, later the folder last added from;
// the documents folder when that folder does not exist.
QString GetDefaultDirToAddFilesFrom(TMemIniFile &AConfig, bool ABrowseFirstTime,
                                    const QString &ADirAddFilesFrom, QObject *AOwner);
