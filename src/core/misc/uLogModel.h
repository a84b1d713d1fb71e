// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (c) Sonoquill developers
#pragma once

#include "misc/uMiscConstType.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <deque>
#include <functional>

// One coloured part of a process-log line; a line is its parts in order.
struct TLogPart {
    QString Text;
    TColor Color = CL_SystemWindowText;
    bool operator==(const TLogPart &) const = default;
};
using TLogLine = QList<TLogPart>;

// The process log of a task: lines of coloured parts. Engines write it, the
// page's text view and sonoq-cli's printer show it. Completing a line writes
// its old text back in window text and the new text in its colour, a final
// "." of the new text in window text, as the log has always shown it.
// Not thread-safe: one thread writes, and a log on a worker hands its changes
// to a log on the GUI thread (TakeLogChange / ApplyLogChange).
class TProcessLog {
public:
    // Line AIndex was added or changed; AIndex >= LineCount(): the lines from
    // AIndex on were removed.
    using TChangeHandler = std::function<void(int AIndex)>;

    void SetChangeHandler(TChangeHandler AHandler) { FOnChange = std::move(AHandler); }
    // Without kept lines only the last line is held (a check of a million
    // files need not hold a million lines); earlier lines read as empty.
    void SetKeepLines(bool AKeep);

    int LineCount() const { return FFirstKept + static_cast<int>(FLines.size()); }
    bool IsEmpty() const { return LineCount() == 0; }
    const TLogLine &Line(int AIndex) const;
    QString LineText(int AIndex) const { return Text(Line(AIndex)); }
    static QString Text(const TLogLine &ALine);
    QStringList PlainLines() const;

    int AddLine(const QString &AText = {}, TColor AColor = CL_SystemWindowText);
    int AddLine(TLogLine ALine);
    // Appends AText to line AIndex in AColor (see above).
    void CompleteLine(int AIndex, const QString &AText, TColor AColor);
    void CompleteLastLine(const QString &AText, TColor AColor)
    {
        CompleteLine(LineCount() - 1, AText, AColor);
    }
    // Line AIndex becomes AHead in window text followed by ATail in AColor,
    // a final "." of ATail in window text.
    void ReplaceLine(int AIndex, const QString &AHead, TColor AColor, const QString &ATail);
    // Appends AText to line AIndex and leaves the colours as they are.
    void AppendToLine(int AIndex, const QString &AText);
    // AIndex == LineCount() adds the line.
    void SetLine(int AIndex, TLogLine ALine);
    void RemoveLinesFrom(int AIndex);
    void Clear() { RemoveLinesFrom(0); }

    // For a view that shows the log now and then: the first line that changed
    // since the last Rendered(), LineCount() when none did.
    int ChangedFrom() const { return std::min(FChangedFrom, LineCount()); }
    void Rendered() { FChangedFrom = LineCount(); }

private:
    TLogLine *Stored(int AIndex);
    void Changed(int AIndex);
    void DropOld();

    std::deque<TLogLine> FLines; // lines FFirstKept on
    int FFirstKept = 0;
    bool FKeepLines = true;
    int FChangedFrom = 0;
    TChangeHandler FOnChange;
};

// One change of a log, to be carried to another thread's copy of it.
struct TLogChange {
    int Index = 0;
    bool Removed = false; // the lines from Index on were removed
    TLogLine Line;
};
TLogChange TakeLogChange(const TProcessLog &ALog, int AIndex);
// Applies AChange to ALog with its line index moved by AOffset.
void ApplyLogChange(TProcessLog &ALog, const TLogChange &AChange, int AOffset = 0);
