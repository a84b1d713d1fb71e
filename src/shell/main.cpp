// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (c) Sonoquill developers

// sonoq-shell PATH...: hands files and folders chosen in a file manager to the
// running Sonoquill window, starting Sonoquill first when none runs.

#include "app/uAppPaths.h"
#include "app/uCopyData.h"
#include "app/uSingleInstance.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QLocalSocket>
#include <QProcess>
#include <QThread>
#include <QUrl>

#include <cstdio>

namespace {

// A successful connection is the only test, with a wait of up to one second. The socket is local
// to the call, so the probe connection closes on return and carries no data.
bool IsListening(const QString &AServerName)
{
    QLocalSocket socket;
    socket.connectToServer(AServerName);
    return socket.waitForConnected(1000);
}

void PrintError(const QString &AText)
{
    std::fprintf(stderr, "sonoq-shell: %s\n", AText.toLocal8Bit().constData());
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QStringList paths;
    for (const QString &argument : app.arguments().mid(1)) {
        // File managers may hand over file:// addresses.
        const QUrl url(argument);
        const QString path = url.isLocalFile() ? url.toLocalFile() : argument;
        // A relative path is resolved here because the receiving process may have another working
        // folder: "a.flac" given in /music is sent as /music/a.flac. The file need not exist for
        // this.
        paths << QFileInfo(path).absoluteFilePath();
    }
    if (paths.isEmpty()) {
        PrintError(QStringLiteral("usage: sonoq-shell PATH..."));
        return 2;
    }

    const QString serverName = TSingleInstance::SocketName(GetPathRuntimeFolder());
    if (!IsListening(serverName)) {
        const QString program =
            QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("sonoq"));
        // Detached, so the window outlives this short-lived process. Success only means that the
        // program was launched, not that it listens yet, hence the wait below.
        if (!QProcess::startDetached(program, {})) {
            PrintError(QStringLiteral("cannot start %1").arg(program));
            return 2;
        }
        QDeadlineTimer deadline(30000);
        // The probe comes before the deadline check, so a last probe is still made after the 30
        // seconds have run out.
        while (!IsListening(serverName)) {
            if (deadline.hasExpired()) {
                PrintError(QStringLiteral("Sonoquill did not start"));
                return 2;
            }
            QThread::msleep(100);
        }
    }

    switch (SendPathsToRunningInstance(serverName, paths)) {
    case TCopyDataResult::Accepted:
        return 0;
    case TCopyDataResult::Refused:
        PrintError(QStringLiteral("Sonoquill is busy with a task; nothing was added"));
        return 1;
    // Reached when the server goes away between the probe and the sending; it shares exit code 2
    // with the other failures, while 1 means busy.
    case TCopyDataResult::NoConnection:
        break;
    }
    PrintError(QStringLiteral("Sonoquill does not answer"));
    return 2;
}
