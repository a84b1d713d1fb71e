// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (c) Sonoquill developers
#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>

class QLocalServer;
class QLocalSocket;
class QLockFile;

// One instance per user: a lock file is the token; the first instance listens
// on a local socket so that later starts can reach it.
class TSingleInstance final : public QObject {
    Q_OBJECT
public:
    // AFolder: where the lock file and the socket live (per user).
    explicit TSingleInstance(const QString &AFolder, QObject *AParent = nullptr);
    ~TSingleInstance() override;

    // True when this is the only running instance; then the socket listens.
    // False with AError empty: another instance holds the token.
    bool IsFirstInstance(QString *AError = nullptr);

    QString ServerName() const { return FServerName; }

    // Asks the running instance to bring its window forward.
    static bool RestoreWindow(const QString &AServerName, int ATimeoutMs = 3000);

    // Sends one line and waits for the one-line answer; empty on failure.
    static QString SendLine(const QString &AServerName, const QString &ALine, int ATimeoutMs);
    // The same for several lines over one connection: one answer per line,
    // or none at all when the connection failed.
    static QStringList SendLines(const QString &AServerName, const QStringList &ALines, int ATimeoutMs);

    static QString LockFileName(const QString &AFolder);
    static QString SocketName(const QString &AFolder);

    inline static const QString s_CmdRaise = QStringLiteral("raise");

Q_SIGNALS:
    void RaiseRequested();
    // Any other line from a client; answer with Reply().
    void LineReceived(const QString &ALine, QLocalSocket *AClient);

public:
    static void Reply(QLocalSocket *AClient, const QString &AAnswer);

private:
    void OnNewConnection();
    void OnReadyRead(QLocalSocket *AClient);

    QString FFolder;
    QString FServerName;
    std::unique_ptr<QLockFile> FLock;
    QLocalServer *FServer = nullptr;
};
