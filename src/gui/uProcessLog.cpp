// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (c) Sonoquill developers
#include "uProcessLog.h"

#include "app/uPreferences.h"
#include "misc/uExportText.h"
#include "misc/uMiscFunc.h"
#include "misc/uMiscMessages.h"
#include "uBrowseDialogs.h"
#include "uListPage.h"
#include "uPageHost.h"

#include <QApplication>
#include <QClipboard>
#include <QFileDialog>
#include <QFileInfo>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QMenu>
#include <QPushButton>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {

// Shows a TProcessLog in a text edit, builds the box around it and exports its text. The view
// counts in FShown how many log lines stand in the document; lines below that number are rewritten
// or removed, lines from it on are appended, and Rendered() tells the log once lines are written.
// When following, the log calls ShowChange for a changed line; otherwise the owner calls Render,
// which starts from ChangedFrom. Saving reads the text back from the control, not from the log,
// and passes it to ExportLines for the clipboard or a file.
QTextCharFormat LogFormat(const QTextEdit *ALog, TColor AColor)
{
    QTextCharFormat format;
    format.setFontFamilies(QStringList{ALog->font().family()});
    format.setForeground(ToQColor(AColor, ALog->palette()));
    return format;
}

void ShowBox(QObject *AOwner, const QString &AText, TMsgIcon AIcon)
{
    TMessageBoxRequest request;
    request.Owner = AOwner;
    request.Caption = s_CaptionSonoquill;
    request.Text = AText;
    request.Icon = AIcon;
    ShowMessageBox(request);
}

} // namespace

void InitProcessLog(QTextEdit *ALog)
{
    ALog->setReadOnly(true);
    ALog->setLineWrapMode(QTextEdit::NoWrap);
    // Without this the document would keep an undo step for the text it takes in, and a long log
    // would hold that memory for nothing.
    ALog->setUndoRedoEnabled(false);
    ALog->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    ALog->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
}

TProcessLogBox CreateProcessLogBox(QWidget *AParent, TProcessLog &AModel, const QString &ASuffix,
                                   const QString &AActionName, const QString &AActionCaption)
{
    TProcessLogBox result;
    result.Box = new QGroupBox(u" Process log "_s, AParent);
    result.Box->setObjectName(u"gbLog"_s + ASuffix);
    result.Log = new QTextEdit(result.Box);
    result.Log->setObjectName(u"reLog"_s + ASuffix);
    InitProcessLog(result.Log);
    // The view is a child of the edit and is deleted with it, so no pointer to it is kept.
    new TProcessLogView(result.Log, AModel, true);
    result.ActionButton = new QPushButton(AActionCaption, result.Box);
    result.ActionButton->setObjectName(AActionName);
    result.ActionButton->setEnabled(false);
    result.SizeButton = new QPushButton(u"Expand"_s, result.Box);
    result.SizeButton->setObjectName(u"btnSizeLog"_s + ASuffix);
    auto *layout = new QVBoxLayout(result.Box);
    layout->addWidget(result.Log, 1);
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(result.SizeButton);
    buttons->addStretch();
    buttons->addWidget(result.ActionButton);
    // The button row has to stay the second item of this layout, because AddSaveLogButton fetches
    // it by index 1.
    layout->addLayout(buttons);
    return result;
}

QPushButton *AddSaveLogButton(const TProcessLogBox &ABox, const QString &ASuffix,
                              const std::function<void(bool AToFile)> &ASave)
{
    auto *button = new QPushButton(u"Save..."_s, ABox.Box);
    button->setObjectName(u"btnSaveLog"_s + ASuffix);
    button->setEnabled(false);
    // Inserting at the action button's index pushes that button to the right: in a row of Expand,
    // stretch and action, Save takes index 2 and the action moves to 3.
    if (auto *row = qobject_cast<QHBoxLayout *>(ABox.Box->layout()->itemAt(1)->layout()))
        row->insertWidget(row->indexOf(ABox.ActionButton), button);
    auto *menu = new QMenu(button);
    menu->setObjectName(u"pmnSaveLog"_s + ASuffix);
    // Both menu actions hold their own copy of ASave, so the caller's function object may go once
    // this returns.
    menu->setDefaultAction(menu->addAction(u"Save to file..."_s, button, [ASave] { ASave(true); }));
    menu->addAction(u"Copy to clipboard"_s, button, [ASave] { ASave(false); });
    QObject::connect(button, &QPushButton::clicked, button,
                     [button, menu] { menu->popup(button->mapToGlobal(QPoint(0, button->height()))); });
    return button;
}

// AExpanded is the caller's state and is flipped first: false becomes true, the upper widgets hide
// and the button offers "Collapse". Going back shows every widget in AUpper, even one that was
// hidden before for another reason.
void ToggleProcessLogSize(QPushButton *ASizeButton, const QList<QWidget *> &AUpper, bool &AExpanded)
{
    AExpanded = !AExpanded;
    for (QWidget *upper : AUpper)
        upper->setVisible(!AExpanded);
    ASizeButton->setText(AExpanded ? u"Collapse"_s : u"Expand"_s);
}

TProcessLogView::TProcessLogView(QTextEdit *AEdit, TProcessLog &ALog, bool AFollow)
    : QObject(AEdit), FEdit(AEdit), FLog(ALog)
{
    if (AFollow)
        FLog.SetChangeHandler([this](int AIndex) { ShowChange(AIndex); });
    // Puts in the lines the log held before the view existed; the change handler reports only
    // later ones.
    Render();
}

// Adds no line break, so that it serves for rewriting a line in place as well as for appending;
// whoever appends adds the break.
void TProcessLogView::WriteLine(QTextCursor &ACursor, const TLogLine &ALine) const
{
    for (const TLogPart &part : ALine)
        ACursor.insertText(part.Text, LogFormat(FEdit, part.Color));
}

// Each shown line ends with a break, so the document has one empty block after the last line. With
// 5 lines shown and AIndex 2, the text from the start of block 2 to the end goes, block 2 is left
// as the empty one and FShown becomes 2.
void TProcessLogView::RemoveBlocksFrom(int AIndex)
{
    if (AIndex >= FShown)
        return;
    QTextDocument *document = FEdit->document();
    QTextCursor cursor(document);
    if (AIndex <= 0) {
        document->clear();
    } else {
        cursor.setPosition(document->findBlockByNumber(AIndex).position());
        cursor.movePosition(QTextCursor::End, QTextCursor::KeepAnchor);
        cursor.removeSelectedText();
    }
    FShown = std::max(AIndex, 0);
}

// The caret after the last line, typing in window text.
void TProcessLogView::ToEnd(bool AScroll)
{
    // Moving the caret also drops a selection the user has made in the log.
    QTextCursor cursor = FEdit->textCursor();
    cursor.movePosition(QTextCursor::End);
    FEdit->setTextCursor(cursor);
    FEdit->setTextColor(ToQColor(CL_SystemWindowText, FEdit->palette()));
    if (AScroll) {
        QScrollBar *scrollBar = FEdit->verticalScrollBar();
        scrollBar->setValue(scrollBar->maximum());
    }
}

void TProcessLogView::ShowChange(int AIndex)
{
    // An index at or past the line count means that lines were taken away: with 5 shown and 3 left
    // in the log, AIndex 3 removes blocks 3 and 4.
    if (AIndex >= FLog.LineCount()) {
        RemoveBlocksFrom(AIndex);
        ToEnd(false);
        return;
    }
    if (AIndex < FShown) {
        QTextCursor cursor(FEdit->document()->findBlockByNumber(AIndex));
        // EndOfBlock stops before the break, so the line is replaced within its block and the
        // blocks after it keep their numbers.
        cursor.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
        cursor.removeSelectedText();
        WriteLine(cursor, FLog.Line(AIndex));
        ToEnd(false);
        FLog.Rendered();
        return;
    }
    QTextCursor cursor(FEdit->document());
    cursor.movePosition(QTextCursor::End);
    for (; FShown <= AIndex; ++FShown) {
        WriteLine(cursor, FLog.Line(FShown));
        cursor.insertText(u"\n"_s, LogFormat(FEdit, CL_SystemWindowText));
    }
    ToEnd(true);
    FLog.Rendered();
}

void TProcessLogView::Render()
{
    const int count = FLog.LineCount();
    const int from = std::min(FLog.ChangedFrom(), FShown);
    // Both tests are needed: after the log was cut, from can equal count while the control still
    // shows more lines.
    if (from == count && FShown == count)
        return;
    RemoveBlocksFrom(from);
    QTextCursor cursor(FEdit->document());
    cursor.movePosition(QTextCursor::End);
    // One edit block spares the document a layout for each insertion; the function must not return
    // before the matching end.
    cursor.beginEditBlock();
    // Window-text lines go in as one run: a summary of 100,000 files stays quick.
    const QTextCharFormat plain = LogFormat(FEdit, CL_SystemWindowText);
    QString run;
    for (int i = FShown; i < count; ++i) {
        const TLogLine &line = FLog.Line(i);
        // An empty line has no parts and so counts as plain; it adds just its break to the run.
        const bool allPlain = std::all_of(line.begin(), line.end(), [](const TLogPart &APart) {
            return APart.Color == CL_SystemWindowText;
        });
        if (allPlain) {
            run += TProcessLog::Text(line);
            run += u'\n';
            continue;
        }
        // The collected lines have to go in before the coloured one, or the order of the log would
        // be lost.
        if (!run.isEmpty()) {
            cursor.insertText(run, plain);
            run.clear();
        }
        WriteLine(cursor, line);
        cursor.insertText(u"\n"_s, plain);
    }
    if (!run.isEmpty())
        cursor.insertText(run, plain);
    cursor.endEditBlock();
    FShown = count;
    FLog.Rendered();
    ToEnd(true);
}

QStringList LogLines(const QTextEdit *ALog)
{
    QStringList lines = ALog->document()->toPlainText().split(u'\n');
    // The text "a", break, "b", break splits into "a", "b" and an empty part, which is dropped. An
    // empty log splits into one empty part, so the result is an empty list.
    if (lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

bool ExportCrLf(QWidget *AOwner)
{
    // The search starts at AOwner itself and goes up through its parents; a host without
    // configuration data does not end it.
    for (QWidget *widget = AOwner; widget != nullptr; widget = widget->parentWidget()) {
        if (auto *host = dynamic_cast<IPageHost *>(widget); host != nullptr && host->ConfigData() != nullptr)
            return ReadPreferences(*host->ConfigData()).CrLf;
    }
    return true;
}

void ExportLines(QWidget *AOwner, const QStringList &ALines, bool AToFile,
                 const TSaveFileDialogSetup &ADialog, const QString &AWhat, const QString &AFileName)
{
    const bool crLf = ExportCrLf(AOwner);
    if (!AToFile) {
        QApplication::clipboard()->setText(JoinExportLines(ALines, crLf));
        ShowBox(AOwner, u"%1 successfully copied to clipboard."_s.arg(AWhat), TMsgIcon::Information);
        return;
    }
    QString path = AFileName;
    // A cancelled dialog ends the export without a message.
    if (path.isEmpty() && !ExecSaveFileDialog(AOwner, ADialog, path))
        return;
    QString error;
    if (SaveExportText(path, ALines, &error, crLf))
        ShowBox(AOwner, u"%1 successfully saved to file '%2'."_s.arg(AWhat, QFileInfo(path).fileName()),
                TMsgIcon::Information);
    else
        ShowBox(AOwner,
                u"Failed to save %1 to file (%2)."_s.arg(ConvertFirstCharToLowerCase(AWhat),
                                                         ConvertFirstCharToLowerCase(error)),
                TMsgIcon::Error);
}

void SaveProcessLog(QWidget *AOwner, const QTextEdit *ALog, bool AToFile, bool ADetailsMode,
                    bool AFilesInSameDir, const QString &ALastDirName, const QString &AFileName)
{
    const QStringList lines = LogLines(ALog);
    // Callers have to keep the save button disabled while the log is empty; getting here without
    // lines counts as a programming error, and nothing is exported.
    if (lines.isEmpty()) {
        DebugErrorMessageBox(AOwner,
                             u"The 'Save...' button must not be enabled (there aren't any results to save)"_s,
                             u"SaveProcessLog"_s);
        return;
    }
    ExportLines(AOwner, lines, AToFile,
                {u"sdSaveProcessLog"_s, u" Save process log as"_s, QString(), u"text file (*.txt)"_s,
                 u"txt"_s, ProposedLogFileName(ADetailsMode, AFilesInSameDir, ALastDirName)},
                u"Process log"_s, AFileName);
}
