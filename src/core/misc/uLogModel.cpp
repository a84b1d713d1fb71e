// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (c) Sonoquill developers
#include "uLogModel.h"

#include <algorithm>

namespace {

// Holds a log as coloured lines and carries its changes to a second log. Line numbers count from
// the start of the log even after old lines are dropped, because FFirstKept makes up for the
// missing ones. Edits report through Changed, which notes the first changed line and calls the
// handler; TakeLogChange turns the reported index into a self-contained change and ApplyLogChange
// replays it. This empty line is what Line returns by reference for a number that is not held.
const TLogLine c_NoLine;

// AText in AColor, a final "." in window text.
void AppendColored(TLogLine &ALine, const QString &AText, TColor AColor)
{
    const bool dot = AText.endsWith(u'.') && AColor != CL_SystemWindowText;
    // The same verdict on a million lines is cut once.
    thread_local QString lastText, lastCut;
    // lastText keeps its buffer alive, so a shared buffer really means the same text. Lines with
    // the same verdict then share lastCut too.
    if (dot && !AText.isSharedWith(lastText)) {
        lastText = AText;
        lastCut = AText.chopped(1);
    }
    // For a text of just "." nothing is left to colour, and only the dot part is added.
    const QString colored = dot ? lastCut : AText;
    if (!colored.isEmpty())
        ALine.append(TLogPart{colored, AColor});
    if (dot)
        ALine.append(TLogPart{QStringLiteral("."), CL_SystemWindowText});
}

TLogLine Plain(const QString &AText)
{
    return AText.isEmpty() ? TLogLine{} : TLogLine{TLogPart{AText, CL_SystemWindowText}};
}

} // namespace

// Switching keeping on again does not bring dropped lines back.
void TProcessLog::SetKeepLines(bool AKeep)
{
    FKeepLines = AKeep;
    DropOld();
}

const TLogLine &TProcessLog::Line(int AIndex) const
{
    if (AIndex < FFirstKept || AIndex >= LineCount())
        return c_NoLine;
    return FLines[static_cast<size_t>(AIndex - FFirstKept)];
}

TLogLine *TProcessLog::Stored(int AIndex)
{
    if (AIndex < FFirstKept || AIndex >= LineCount())
        return nullptr;
    return &FLines[static_cast<size_t>(AIndex - FFirstKept)];
}

QString TProcessLog::Text(const TLogLine &ALine)
{
    QString text;
    for (const TLogPart &part : ALine)
        text += part.Text;
    return text;
}

// Dropped lines come out as empty strings, so list positions match line numbers.
QStringList TProcessLog::PlainLines() const
{
    QStringList lines;
    lines.reserve(LineCount());
    for (int i = 0; i < LineCount(); ++i)
        lines << LineText(i);
    return lines;
}

int TProcessLog::AddLine(const QString &AText, TColor AColor)
{
    // An added line is coloured whole, its final "." included.
    return AddLine(AText.isEmpty() ? TLogLine{} : TLogLine{TLogPart{AText, AColor}});
}

int TProcessLog::AddLine(TLogLine ALine)
{
    const int index = LineCount();
    FLines.push_back(std::move(ALine));
    // The handler runs before DropOld, so it can still read the line before the new one.
    Changed(index);
    DropOld();
    return index;
}

void TProcessLog::CompleteLine(int AIndex, const QString &AText, TColor AColor)
{
    if (AIndex < 0 || AIndex >= LineCount())
        return;
    // For example "a: " completed with "Passed." in green has the parts "a: ", "Passed" and ".";
    // completing it again first flattens these to one plain part.
    const TLogLine &old = Line(AIndex);
    // A line of one plain part (most are) keeps its text as it is.
    TLogLine line =
        old.size() == 1 && old.front().Color == CL_SystemWindowText ? old : Plain(LineText(AIndex));
    AppendColored(line, AText, AColor);
    SetLine(AIndex, std::move(line));
}

void TProcessLog::ReplaceLine(int AIndex, const QString &AHead, TColor AColor, const QString &ATail)
{
    TLogLine line = Plain(AHead);
    AppendColored(line, ATail, AColor);
    SetLine(AIndex, std::move(line));
}

void TProcessLog::AppendToLine(int AIndex, const QString &AText)
{
    TLogLine *line = Stored(AIndex);
    if (line == nullptr || AText.isEmpty())
        return;
    // After a coloured part a new one is started, so that its colour does not spread to AText.
    if (!line->isEmpty() && line->last().Color == CL_SystemWindowText)
        line->last().Text += AText;
    else
        line->append(TLogPart{AText, CL_SystemWindowText});
    Changed(AIndex);
}

void TProcessLog::SetLine(int AIndex, TLogLine ALine)
{
    if (AIndex == LineCount()) {
        AddLine(std::move(ALine));
        return;
    }
    if (AIndex < 0 || AIndex > LineCount())
        return;
    // A dropped line has no place to store the text, but the change is still reported.
    if (TLogLine *line = Stored(AIndex))
        *line = std::move(ALine);
    Changed(AIndex);
}

void TProcessLog::RemoveLinesFrom(int AIndex)
{
    AIndex = std::max(AIndex, 0);
    if (AIndex >= LineCount())
        return;
    if (AIndex <= FFirstKept) {
        FLines.clear();
        FFirstKept = AIndex;
    } else {
        FLines.resize(static_cast<size_t>(AIndex - FFirstKept));
    }
    // This must follow the removal: TakeLogChange recognises one by AIndex having reached
    // LineCount().
    Changed(AIndex);
}

void TProcessLog::Changed(int AIndex)
{
    FChangedFrom = std::min(FChangedFrom, AIndex);
    if (FOnChange)
        FOnChange(AIndex);
}

void TProcessLog::DropOld()
{
    // Both steps go together, which leaves LineCount() unchanged.
    while (!FKeepLines && FLines.size() > 1) {
        FLines.pop_front();
        ++FFirstKept;
    }
}

TLogChange TakeLogChange(const TProcessLog &ALog, int AIndex)
{
    TLogChange change;
    change.Index = AIndex;
    change.Removed = AIndex >= ALog.LineCount();
    if (!change.Removed)
        change.Line = ALog.Line(AIndex);
    return change;
}

void ApplyLogChange(TProcessLog &ALog, const TLogChange &AChange, int AOffset)
{
    const int index = AChange.Index + AOffset;
    if (AChange.Removed) {
        ALog.RemoveLinesFrom(index);
        return;
    }
    // A copy that missed lines (it cannot here: changes come in order)
    // fills them with empty lines rather than misplace this one.
    while (ALog.LineCount() < index)
        ALog.AddLine();
    ALog.SetLine(index, AChange.Line);
}
