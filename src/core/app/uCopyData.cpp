// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (c) Sonoquill developers
#include "app/uCopyData.h"

#include <QLocalSocket>
#include <QUrl>

namespace {

const QString s_CopyDataPrefix = QStringLiteral("copydata ");

} // namespace

QString EncodeCopyDataLine(const QString &AText)
{
    return s_CopyDataPrefix + QString::fromLatin1(QUrl::toPercentEncoding(AText, "/"));
}

bool DecodeCopyDataLine(const QString &ALine, QString &AText)
{
    if (!ALine.startsWith(s_CopyDataPrefix))
        return false;
    AText = QUrl::fromPercentEncoding(ALine.mid(s_CopyDataPrefix.size()).toLatin1());
    return true;
}

TCopyDataResult SendPathsToRunningInstance(const QString &AServerName, const QStringList &APaths,
                                           int ATimeoutMs)
{
    QLocalSocket socket;
    socket.connectToServer(AServerName);
    if (!socket.waitForConnected(ATimeoutMs))
        return TCopyDataResult::NoConnection;

    QStringList lines = APaths;
    lines << s_CopyDataEnd;
    bool refused = false;
    for (const QString &text : lines) {
        socket.write((EncodeCopyDataLine(text) + u'\n').toUtf8());
        if (!socket.waitForBytesWritten(ATimeoutMs))
            return TCopyDataResult::NoConnection;
        while (!socket.canReadLine()) {
            if (!socket.waitForReadyRead(ATimeoutMs))
                return TCopyDataResult::NoConnection;
        }
        if (QString::fromUtf8(socket.readLine()).trimmed() != QStringLiteral("1"))
            refused = true;
    }
    return refused ? TCopyDataResult::Refused : TCopyDataResult::Accepted;
}
