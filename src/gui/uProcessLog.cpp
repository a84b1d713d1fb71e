// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (c) Sonoquill developers
#include "uProcessLog.h"

#include "misc/uExportText.h"
#include "misc/uMiscFunc.h"
#include "misc/uMiscMessages.h"
#include "uListPage.h"

#include <QApplication>
#include <QClipboard>
#include <QFileDialog>
#include <QFileInfo>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QPushButton>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {

constexpr TColor CL_LogErrorRed = 0x0000FF;

QTextCharFormat LogFormat(const QTextEdit *ALog, TColor AColor)
{
    QTextCharFormat format;
    format.setFontFamilies(QStringList{ALog->font().family()});
    format.setForeground(ToQColor(AColor, ALog->palette()));
    return format;
}

void ResetTypingColor(QTextEdit *ALog)
{
    ALog->setTextColor(ToQColor(CL_SystemWindowText, ALog->palette()));
}

int ClampedPosition(const QTextDocument *ADocument, int APosition)
{
    return qBound(0, APosition, ADocument->characterCount() - 1);
}

// A final line break opens no further line, as in the lines of a rich-text control.
int LastLineIndex(const QTextDocument *ADocument)
{
    const int last = ADocument->blockCount() - 1;
    return last > 0 && ADocument->lastBlock().length() == 1 ? last - 1 : last;
}

void InsertLine(QTextEdit *ALog, const QString &AText, TColor AColor)
{
    QTextCursor cursor = ALog->textCursor();
    cursor.clearSelection();
    cursor.insertText(AText, LogFormat(ALog, AColor));
    cursor.insertBlock();
    ALog->setTextCursor(cursor);
    ResetTypingColor(ALog);
}

// Rewrites line ALineIndex as AOldText in window text followed by ANewText in
// AColor (a final "." of ANewText excepted). Returns the line's block, or an
// invalid block when there is no such line.
QTextBlock RewriteLine(QTextEdit *ALog, int ALineIndex, const QString &AOldText, const QString &ANewText,
                       TColor AColor)
{
    QTextDocument *document = ALog->document();
    const QTextBlock block = document->findBlockByNumber(ALineIndex);
    if (!block.isValid())
        return block;
    QTextCursor cursor(block);
    cursor.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
    cursor.removeSelectedText();
    cursor.insertText(AOldText, LogFormat(ALog, CL_SystemWindowText));
    const int newStart = cursor.position();
    cursor.insertText(ANewText, LogFormat(ALog, CL_SystemWindowText));
    const int colored = static_cast<int>(ANewText.size()) - (ANewText.endsWith(u'.') ? 1 : 0);
    if (colored > 0) {
        cursor.setPosition(newStart);
        cursor.setPosition(newStart + colored, QTextCursor::KeepAnchor);
        QTextCharFormat color;
        color.setForeground(ToQColor(AColor, ALog->palette()));
        cursor.mergeCharFormat(color);
    }
    cursor.setPosition(block.position());
    cursor.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
    QTextCharFormat font;
    font.setFontFamilies(QStringList{ALog->font().family()});
    cursor.mergeCharFormat(font);
    return block;
}

void SetCaret(QTextEdit *ALog, int APosition)
{
    QTextCursor cursor = ALog->textCursor();
    cursor.setPosition(ClampedPosition(ALog->document(), APosition));
    ALog->setTextCursor(cursor);
    ResetTypingColor(ALog);
}

void CompleteLine(QTextEdit *ALog, int ALineIndex, const QString &AOldText, const QString &ANewText,
                  TColor AColor)
{
    const QTextBlock block = RewriteLine(ALog, ALineIndex, AOldText, ANewText, AColor);
    if (block.isValid())
        SetCaret(ALog, block.position() + block.length());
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
    ALog->setUndoRedoEnabled(false);
    ALog->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    ALog->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
}

TProcessLogBox CreateProcessLogBox(QWidget *AParent, const QString &ASuffix, const QString &AActionName,
                                   const QString &AActionCaption)
{
    TProcessLogBox result;
    result.Box = new QGroupBox(u" Process log "_s, AParent);
    result.Box->setObjectName(u"gbLog"_s + ASuffix);
    result.Log = new QTextEdit(result.Box);
    result.Log->setObjectName(u"reLog"_s + ASuffix);
    InitProcessLog(result.Log);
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
    layout->addLayout(buttons);
    return result;
}

void AddLogLine(QTextEdit *ALog, const QString &AText)
{
    InsertLine(ALog, AText, CL_SystemWindowText);
    QScrollBar *scrollBar = ALog->verticalScrollBar();
    scrollBar->setValue(scrollBar->maximum());
}

void AddColoredLogLine(QTextEdit *ALog, const QString &AText, TColor AColor)
{
    InsertLine(ALog, AText, AColor);
}

void CompleteLastLogLine(QTextEdit *ALog, const QString &AText, TColor AColor)
{
    const int index = LastLineIndex(ALog->document());
    CompleteLine(ALog, index, ALog->document()->findBlockByNumber(index).text(), AText, AColor);
}

void CompleteLogLine(QTextEdit *ALog, int ALineIndex, TColor AColor, const QString &AText)
{
    const int caret = ALog->textCursor().position();
    const QTextBlock block = ALog->document()->findBlockByNumber(ALineIndex);
    if (!block.isValid()) {
        DebugErrorMessageBox(ALog, s_InvalidParameter, u"CompleteLogLine"_s);
        return;
    }
    RewriteLine(ALog, ALineIndex, block.text(), AText, AColor);
    SetCaret(ALog, caret + static_cast<int>(AText.size()));
}

void ReplaceLastLogLine(QTextEdit *ALog, const QString &AText1, TColor AColor, const QString &AText2)
{
    CompleteLine(ALog, LastLineIndex(ALog->document()), AText1 + u' ', AText2, AColor);
}

void ReplaceLogLine(QTextEdit *ALog, int ALineIndex, const QString &AText1, TColor AColor, const QString &AText2)
{
    const int caret = ALog->textCursor().position();
    const QTextBlock block = ALog->document()->findBlockByNumber(ALineIndex);
    if (!block.isValid()) {
        DebugErrorMessageBox(ALog, s_InvalidParameter, u"ReplaceLogLine"_s);
        return;
    }
    const int delta = static_cast<int>(AText1.size() + AText2.size()) - (block.length() - 1);
    RewriteLine(ALog, ALineIndex, AText1, AText2, AColor);
    SetCaret(ALog, caret > block.position() ? caret + delta : caret);
}

void DeleteLogLinesFrom(QTextEdit *ALog, int ALineIndex)
{
    QTextDocument *document = ALog->document();
    const QTextBlock block = document->findBlockByNumber(ALineIndex);
    if (!block.isValid())
        return;
    QTextCursor cursor(document);
    cursor.setPosition(block.position());
    cursor.movePosition(QTextCursor::End, QTextCursor::KeepAnchor);
    cursor.removeSelectedText();
    ALog->setTextCursor(cursor);
    ResetTypingColor(ALog);
}

QStringList LogLines(const QTextEdit *ALog)
{
    QStringList lines = ALog->document()->toPlainText().split(u'\n');
    if (lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

void SaveProcessLog(QWidget *AOwner, const QTextEdit *ALog, bool AToFile, bool ADetailsMode,
                    bool AFilesInSameDir, const QString &ALastDirName, const QString &AFileName)
{
    const QStringList lines = LogLines(ALog);
    if (lines.isEmpty()) {
        DebugErrorMessageBox(AOwner,
                             u"The 'Save...' button must not be enabled (there aren't any results to save)"_s,
                             u"SaveProcessLog"_s);
        return;
    }
    if (!AToFile) {
        QString text;
        for (const QString &line : lines)
            text += line + u"\r\n"_s;
        QApplication::clipboard()->setText(text);
        ShowBox(AOwner, u"Process log successfully copied to clipboard."_s, TMsgIcon::Information);
        return;
    }
    QString path = AFileName;
    if (path.isEmpty()) {
        QFileDialog dialog(AOwner, u" Save process log as"_s);
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setFileMode(QFileDialog::AnyFile);
        dialog.setNameFilter(u"text file (*.txt)"_s);
        dialog.setDefaultSuffix(u"txt"_s);
        dialog.selectFile(ProposedLogFileName(ADetailsMode, AFilesInSameDir, ALastDirName));
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
            return;
        path = dialog.selectedFiles().constFirst();
    }
    QString error;
    if (SaveExportText(path, lines, &error))
        ShowBox(AOwner, u"Process log successfully saved to file '%1'."_s.arg(QFileInfo(path).fileName()),
                TMsgIcon::Information);
    else
        ShowBox(AOwner, u"Failed to save process log to file (%1)."_s.arg(ConvertFirstCharToLowerCase(error)),
                TMsgIcon::Error);
}
