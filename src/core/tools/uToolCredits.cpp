// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (c) Sonoquill developers
#include "tools/uToolCredits.h"

#include "uVersion.h"

#include <QFileInfo>
#include <QProcess>

using namespace Qt::StringLiterals;

namespace {

// Lists the external tools with their licences and home pages from one fixed table, and can ask
// the installed ones for their version. KnownTools copies the table without starting anything,
// while InstalledTools keeps the entries found as executables and runs those that have a version
// argument, one after another. Both results follow the table's order.
struct TTool {
    const char *Name;
    const char *VersionArgument; // nullptr: one of our own builds without a version of its own
    const char *Licence;
    const char *HomePage;
};

constexpr TTool c_Tools[] = {
    {"flac", "--version", "GPL-2.0-or-later (tools), BSD-3-Clause (libFLAC)", "https://xiph.org/flac/"},
    {"metaflac", "--version", "GPL-2.0-or-later", "https://xiph.org/flac/"},
    {"wavpack", "--version", "BSD-3-Clause", "https://www.wavpack.com/"},
    {"wvunpack", "--version", "BSD-3-Clause", "https://www.wavpack.com/"},
    {"sox", "--version", "GPL-2.0-or-later", "https://sourceforge.net/projects/sox/"},
    {"shntool", "-v", "GPL-3.0-or-later (Sonoquill's own build)", nullptr},
    {"shorten", nullptr, "GPL-3.0-or-later (Sonoquill's own build)", nullptr},
    {"mac", nullptr, "GPL-3.0-or-later (Sonoquill's own build, decoding through FFmpeg, LGPL-2.1-or-later)",
     "https://ffmpeg.org/"},
    {"auCDtect", "-h", "GPL-3.0-or-later (Sonoquill's own lossy-artifact detector)", nullptr},
};

QString ToolVersion(const QString &AProgram, const char *AArgument)
{
    if (AArgument == nullptr)
        return u"Sonoquill %1"_s.arg(QString::fromLatin1(s_VersionText));
    QProcess process;
    // With both channels merged, the version is found whether a tool prints it to standard output
    // or to standard error.
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(AProgram, {QString::fromLatin1(AArgument)});
    // Blocks the caller for up to three seconds per tool. A program that cannot be started also
    // ends up here, and a hanging one is killed and waited for before the QProcess is destroyed.
    if (!process.waitForFinished(3000)) {
        process.kill();
        process.waitForFinished();
        return u"version unknown"_s;
    }
    QString line = QString::fromLocal8Bit(process.readAll()).section(u'\n', 0, 0).trimmed();
    // Removes a leading program path up to the first space after it: for "/t/sox", the row
    // "/t/sox: SoX v1" becomes "SoX v1". Without a space, indexOf gives -1, so nothing more than
    // the path is removed.
    if (line.startsWith(AProgram))
        line = line.mid(AProgram.size()).remove(0, line.mid(AProgram.size()).indexOf(u' ') + 1).trimmed();
    return line.isEmpty() ? u"version unknown"_s : line;
}

TToolCredit Credit(const TTool &ATool)
{
    return {QString::fromLatin1(ATool.Name), QString::fromLatin1(ATool.Licence),
            ATool.HomePage ? QString::fromLatin1(ATool.HomePage) : QString(), QString()};
}

} // namespace

QList<TToolCredit> KnownTools()
{
    QList<TToolCredit> tools;
    for (const TTool &tool : c_Tools)
        tools << Credit(tool);
    return tools;
}

QList<TToolCredit> InstalledTools(const QString &AToolFolder)
{
    QList<TToolCredit> tools;
    for (const TTool &tool : c_Tools) {
        // The name is appended directly, so AToolFolder must end with a slash.
        const QString program = AToolFolder + QString::fromLatin1(tool.Name);
        if (!QFileInfo(program).isExecutable())
            continue;
        TToolCredit credit = Credit(tool);
        credit.Version = ToolVersion(program, tool.VersionArgument);
        tools << credit;
    }
    return tools;
}
