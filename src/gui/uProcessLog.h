// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (c) Sonoquill developers
#pragma once

#include "misc/uLogModel.h"
#include "misc/uMiscConstType.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>

class QGroupBox;
class QPushButton;
class QTextCursor;
class QTextEdit;
class QWidget;

// The running text logs of the pages.

// Read-only, no word wrap, both scroll bars.
void InitProcessLog(QTextEdit *ALog);

// A " Process log " box (gbLog<suffix>) holding the log (reLog<suffix>),
// which follows AModel, and below it "Expand" (btnSizeLog<suffix>) on the
// left and the page's action button, disabled, on the right.
struct TProcessLogBox {
    QGroupBox *Box = nullptr;
    QTextEdit *Log = nullptr;
    QPushButton *SizeButton = nullptr;
    QPushButton *ActionButton = nullptr;
};
TProcessLogBox CreateProcessLogBox(QWidget *AParent, TProcessLog &AModel, const QString &ASuffix,
                                   const QString &AActionName, const QString &AActionCaption);
// A "Save..." button (btnSaveLog<suffix>) left of the box's action button,
// disabled, with "Save to file..." (default) and "Copy to clipboard"; ASave
// gets true for the file.
QPushButton *AddSaveLogButton(const TProcessLogBox &ABox, const QString &ASuffix,
                              const std::function<void(bool AToFile)> &ASave);
// "Expand" / "Collapse": the log takes the page's height while AUpper hides.
void ToggleProcessLogSize(QPushButton *ASizeButton, const QList<QWidget *> &AUpper, bool &AExpanded);

// Shows a process log in a text control, one text block per line. Following,
// every change of the log shows at once; otherwise Render() shows what
// changed since its last call (a log that grows by thousands of lines).
// The view belongs to AEdit and never touches the log as it goes, so the
// log may go first.
class TProcessLogView : public QObject {
public:
    TProcessLogView(QTextEdit *AEdit, TProcessLog &ALog, bool AFollow);
    TProcessLog &Log() { return FLog; }
    void Render();

private:
    void ShowChange(int AIndex);
    void RemoveBlocksFrom(int AIndex);
    void WriteLine(QTextCursor &ACursor, const TLogLine &ALine) const;
    void ToEnd(bool AScroll);

    QTextEdit *FEdit;
    TProcessLog &FLog;
    int FShown = 0;
};

// The log's lines; a final line break opens no further line.
QStringList LogLines(const QTextEdit *ALog);

// The line ends of exports, from the preferences of AOwner's main window;
// CR LF when it has none.
bool ExportCrLf(QWidget *AOwner);

// Copies lines to the clipboard or saves them through ADialog (AFileName,
// when not empty, stands for its answer), with the information or error box
// that names AWhat ("Process log", "Listview data").
void ExportLines(QWidget *AOwner, const QStringList &ALines, bool AToFile,
                 const struct TSaveFileDialogSetup &ADialog, const QString &AWhat,
                 const QString &AFileName = {});

// Copies the log to the clipboard or saves it. AFileName, when not empty,
// stands for the save dialog's answer.
void SaveProcessLog(QWidget *AOwner, const QTextEdit *ALog, bool AToFile, bool ADetailsMode,
                    bool AFilesInSameDir, const QString &ALastDirName, const QString &AFileName = {});
