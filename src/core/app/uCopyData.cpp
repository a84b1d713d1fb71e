// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (c) Sonoquill developers
#include "app/uCopyData.h"

#include "app/uSingleInstance.h"

#include <QUrl>

namespace {

// Passes file paths to a running instance as text lines and sums up its answers. The encoder and
// decoder share this prefix, so both sides must agree on it.
const QString s_CopyDataPrefix = QStringLiteral("copydata ");

} // namespace

QString EncodeCopyDataLine(const QString &AText)
{
    // A line break in a name becomes %0A and cannot split the line; "/a b" is sent as "copydata
    // /a%20b".
    return s_CopyDataPrefix + QString::fromLatin1(QUrl::toPercentEncoding(AText, "/"));
}

bool DecodeCopyDataLine(const QString &ALine, QString &AText)
{
    // AText keeps its old value when the prefix is missing.
    if (!ALine.startsWith(s_CopyDataPrefix))
        return false;
    AText = QUrl::fromPercentEncoding(ALine.mid(s_CopyDataPrefix.size()).toLatin1());
    return true;
}

TCopyDataResult SendPathsToRunningInstance(const QString &AServerName, const QStringList &APaths,
                                           int ATimeoutMs)
{
    QStringList lines;
    for (const QString &path : APaths)
        lines << EncodeCopyDataLine(path);
    lines << EncodeCopyDataLine(s_CopyDataEnd);
    const QStringList answers = TSingleInstance::SendLines(AServerName, lines, ATimeoutMs);
    // One answer per line is expected. With fewer, some paths may still have arrived before the
    // connection failed.
    if (answers.size() != lines.size())
        return TCopyDataResult::NoConnection;
    // A single answer other than "1" makes the whole transfer count as refused.
    return answers.count(QStringLiteral("1")) == answers.size() ? TCopyDataResult::Accepted
                                                                : TCopyDataResult::Refused;
}
