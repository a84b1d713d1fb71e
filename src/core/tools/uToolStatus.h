// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (c) Sonoquill developers
#pragma once

#include "misc/uMiscConstType.h"

#include <QString>
#include <QStringList>
#include <QStringView>

#include <initializer_list>
#include <span>

// A file's status as read from a tool's output: text and result class.
struct TToolStatus {
    QString Text;
    TColor Color = CL_Queued;
};

// One row of a tool's message table: the tool's words, searched as a
// case-sensitive substring, and the status text they stand for.
struct TToolMessage {
    QStringView ToolText;
    QStringView StatusText;
};

using TToolMessages = std::span<const TToolMessage>;

// Every GetStatus answers this when no row matched; callers test for it.
inline constexpr QStringView s_StatusUnrecognised = u"???";

inline const TToolMessage *FindToolMessage(TToolMessages ATable, QStringView ALine)
{
    for (const TToolMessage &row : ATable) {
        if (ALine.contains(row.ToolText))
            return &row;
    }
    return nullptr;
}

// Row order wins over line order: the first row found in any line is taken.
// AMatchedLine, when given, receives the line that contained it.
inline const TToolMessage *FindToolMessage(TToolMessages ATable, const QStringList &ALines,
                                           QString *AMatchedLine = nullptr)
{
    for (const TToolMessage &row : ATable) {
        for (const QString &line : ALines) {
            if (line.contains(row.ToolText)) {
                if (AMatchedLine)
                    *AMatchedLine = line;
                return &row;
            }
        }
    }
    return nullptr;
}

// Fills the "%s" marks of a status text in order; inserted values are not
// searched again, so a value may itself contain "%s".
inline QString FormatStatusText(QStringView AFormat, std::initializer_list<QStringView> AValues)
{
    QString result;
    result.reserve(AFormat.size() + 32);
    auto value = AValues.begin();
    qsizetype from = 0;
    for (;;) {
        const qsizetype mark = AFormat.indexOf(u"%s", from);
        if (mark < 0 || value == AValues.end())
            break;
        result += AFormat.mid(from, mark - from);
        result += *value++;
        from = mark + 2;
    }
    result += AFormat.mid(from);
    return result;
}
