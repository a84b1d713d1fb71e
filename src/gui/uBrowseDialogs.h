// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (c) Sonoquill developers
#pragma once

#include <QStandardPaths>
#include <QString>
#include <QStringList>

class QObject;
class QWidget;

// The file dialog of a page. Filter: "description|patterns|description|patterns",
// patterns separated by ";". Ok is false after a diagnostic box.
struct TBrowseFilesSetup {
    QString Filter;
    QString Title;
    bool MultipleFiles = false;
    bool Ok = false;
};

// AAddTag / ACheckTag: the tags of the torrent pages' "Add" and "Check
// against" buttons (1 = that button asked), read on pages 1 and 2 only.
TBrowseFilesSetup GetBrowseFilesSetup(int APageIndex, int AAddTag, int ACheckTag, QObject *AOwner);

// "desc|pat;pat|..." as Qt name filters "desc (pat pat)". A description that
// already ends with its patterns in parentheses is kept. "*.*" means every
// file, as on Windows, and becomes "*".
QStringList ToQtNameFilters(const QString &AFilter);

// Runs the file dialog (object name "odBrowseFiles") in AStartDir. AFilterIndex
// is 1-based: the filter to preselect, on OK the filter chosen. True when
// files were chosen.
bool ExecBrowseForFiles(QWidget *AOwner, const TBrowseFilesSetup &ASetup, const QString &AStartDir,
                        int &AFilterIndex, QStringList &AFiles);

// The title of the folder dialog of a page; empty after the diagnostic box.
QString GetBrowseForFoldersTitle(int APageIndex, QObject *AOwner);

// Runs the folder dialog (object name "fodBrowseFolders") in AStartDir. On
// pages other than 1 and 2 several folders may be chosen and the check box
// "chbIncludeSubfolders", checked as AIncludeSubfolders comes in, tells
// AIncludeSubfolders. AFolders get a trailing "/". True when folders were
// chosen.
bool ExecBrowseForFolders(QWidget *AOwner, int APageIndex, const QString &AStartDir, QStringList &AFolders,
                          bool &AIncludeSubfolders);

// Runs the folder dialog to write files to (object name "fodBrowseOutputFolder",
// with a "new folder" button) in AStartDir, AText above its list. AFolder gets
// a trailing "/". True when a folder was chosen.
bool ExecBrowseForOutputFolder(QWidget *AOwner, const QString &AText, const QString &AStartDir,
                               QString &AFolder);

// The output folder dialog of a page that saves AWhat ("fixed audio files"):
// it starts in ACurrent while that is a folder, else in AFallback.
bool ExecBrowseForPageOutputFolder(QWidget *AOwner, const QString &AWhat, const QString &ACurrent,
                                   QStandardPaths::StandardLocation AFallback, QString &AFolder);

// A save dialog of the program (not the platform's own): object name,
// title, start folder, one name filter ("text file (*.txt)"), the suffix
// added to a name without one, and the proposed file name.
struct TSaveFileDialogSetup {
    QString Name;
    QString Title;
    QString StartDir;
    QString Filter;
    QString Suffix;
    QString FileName;
};
// True with the chosen file in APath.
bool ExecSaveFileDialog(QWidget *AOwner, const TSaveFileDialogSetup &ASetup, QString &APath);
