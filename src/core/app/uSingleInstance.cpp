// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (c) Sonoquill developers
#include "app/uSingleInstance.h"

#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>

#include <unistd.h>

// Lets one process per user and folder hold a lock file and listen on a local socket for lines
// from later starts. IsFirstInstance comes first: it takes the lock, then clears a leftover
// socket, connects the handler and listens. OnReadyRead answers s_CmdRaise itself and passes other
// lines to LineReceived, whose receiver must call Reply, because SendLines waits for one answer to
// each line. The static senders need no object, only the server name.
TSingleInstance::TSingleInstance(const QString &AFolder, QObject *AParent)
    : QObject(AParent), FFolder(AFolder), FServerName(SocketName(AFolder))
{
}

TSingleInstance::~TSingleInstance()
{
    if (FServer != nullptr)
        FServer->close();
}

QString TSingleInstance::LockFileName(const QString &AFolder)
{
    return QDir(AFolder).filePath(QStringLiteral("sonoq-%1.lock").arg(::getuid()));
}

QString TSingleInstance::SocketName(const QString &AFolder)
{
    return QDir(AFolder).filePath(QStringLiteral("sonoq-%1.sock").arg(::getuid()));
}

bool TSingleInstance::IsFirstInstance(QString *AError)
{
    if (AError != nullptr)
        AError->clear();
    FLock = std::make_unique<QLockFile>(LockFileName(FFolder));
    // The token lives as long as the process; only a dead owner makes it stale.
    FLock->setStaleLockTime(0);
    // Does not wait. A lock held by another process is the ordinary refusal and leaves AError
    // empty; other errors fill it.
    if (!FLock->tryLock(0)) {
        const QLockFile::LockError error = FLock->error();
        FLock.reset();
        if (error != QLockFile::LockFailedError && AError != nullptr)
            *AError = error == QLockFile::PermissionError
                          ? QStringLiteral("Permission denied: %1").arg(LockFileName(FFolder))
                          : QStringLiteral("The single-instance token cannot be created: %1")
                                .arg(LockFileName(FFolder));
        return false;
    }

    // We hold the token, so a socket left behind by a crashed run is stale.
    QLocalServer::removeServer(FServerName);
    FServer = new QLocalServer(this);
    FServer->setSocketOptions(QLocalServer::UserAccessOption);
    connect(FServer, &QLocalServer::newConnection, this, &TSingleInstance::OnNewConnection);
    // A failed listen still gives true, because the lock is held; AError tells the caller.
    if (!FServer->listen(FServerName) && AError != nullptr)
        *AError = FServer->errorString();
    return true;
}

void TSingleInstance::OnNewConnection()
{
    // One signal may stand for several waiting connections.
    while (QLocalSocket *client = FServer->nextPendingConnection()) {
        connect(client, &QLocalSocket::disconnected, client, &QObject::deleteLater);
        connect(client, &QLocalSocket::readyRead, this, [this, client] { OnReadyRead(client); });
    }
}

void TSingleInstance::OnReadyRead(QLocalSocket *AClient)
{
    // Takes complete lines only; half a line stays buffered until more data arrives, and one
    // signal may bring several lines.
    while (AClient->canReadLine()) {
        const QString line = QString::fromUtf8(AClient->readLine()).chopped(1);
        if (line == s_CmdRaise) {
            Q_EMIT RaiseRequested();
            Reply(AClient, QStringLiteral("1"));
        } else {
            Q_EMIT LineReceived(line, AClient);
        }
    }
}

void TSingleInstance::Reply(QLocalSocket *AClient, const QString &AAnswer)
{
    AClient->write((AAnswer + u'\n').toUtf8());
    AClient->flush();
}

QStringList TSingleInstance::SendLines(const QString &AServerName, const QStringList &ALines, int ATimeoutMs)
{
    QLocalSocket socket;
    socket.connectToServer(AServerName);
    if (!socket.waitForConnected(ATimeoutMs))
        return {};
    QStringList answers;
    // The next line goes out only after the answer to the last. ATimeoutMs limits each wait, not
    // the whole exchange, and a failure drops the answers already received.
    for (const QString &line : ALines) {
        socket.write((line + u'\n').toUtf8());
        if (!socket.waitForBytesWritten(ATimeoutMs))
            return {};
        while (!socket.canReadLine()) {
            if (!socket.waitForReadyRead(ATimeoutMs))
                return {};
        }
        answers << QString::fromUtf8(socket.readLine()).trimmed();
    }
    return answers;
}

QString TSingleInstance::SendLine(const QString &AServerName, const QString &ALine, int ATimeoutMs)
{
    // value(0) turns the empty list of a failure into an empty string.
    return SendLines(AServerName, {ALine}, ATimeoutMs).value(0);
}

bool TSingleInstance::RestoreWindow(const QString &AServerName, int ATimeoutMs)
{
    return SendLine(AServerName, s_CmdRaise, ATimeoutMs) == QStringLiteral("1");
}
