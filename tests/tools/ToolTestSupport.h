// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (c) Sonoquill developers
#pragma once

// Running our built tools and reading their files, for the tools' tests.

#include <QFile>
#include <QProcess>
#include <QString>
#include <QStringList>

inline QString ToolFolder()
{
    return qEnvironmentVariable("SONOQ_BINARY_DIR") + QStringLiteral("/bin/3rdParty/");
}

struct TToolRun {
    int exitCode = -1;
    QProcess::ExitStatus status = QProcess::CrashExit;
    QByteArray out, err;
};

// Runs a program to its end (at most a minute; then it is killed and the
// run reports a crash).
inline TToolRun Exec(const QString &AProgram, const QStringList &AArgs, const QString &ADir = QString())
{
    QProcess p;
    if (!ADir.isEmpty())
        p.setWorkingDirectory(ADir);
    p.start(AProgram, AArgs);
    TToolRun r;
    if (!p.waitForFinished(60000)) {
        p.kill();
        p.waitForFinished();
        return r;
    }
    r.exitCode = p.exitCode();
    r.status = p.exitStatus();
    r.out = p.readAllStandardOutput();
    r.err = p.readAllStandardError();
    return r;
}

inline QByteArray ReadFile(const QString &APath)
{
    QFile f(APath);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

inline bool WriteFile(const QString &APath, const QByteArray &AData)
{
    QFile f(APath);
    return f.open(QIODevice::WriteOnly) && f.write(AData) == AData.size();
}
