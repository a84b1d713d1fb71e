// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (c) Sonoquill developers
#include "uExportText.h"

#include "uAtomicFile.h"
#include "uMiscFunc.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>

using namespace Qt::StringLiterals;

// Turns lines of text into an exported file and builds the lines of a list report. Joining feeds
// encoding and encoding feeds saving, so the file holds exactly the joined text, plus a byte-order
// mark where needed. A report's lines and its proposed name both rest on CommonFolder, so they
// agree on whether the files share a folder.
QString JoinExportLines(const QStringList &ALines, bool ACrLf)
{
    const QString end = ACrLf ? u"\r\n"_s : u"\n"_s;
    QString text;
    for (const QString &line : ALines) {
        text += line;
        text += end;
    }
    return text;
}

QByteArray EncodeExportText(const QStringList &ALines, bool ACrLf)
{
    const QString text = JoinExportLines(ALines, ACrLf);
    QByteArray data;
    // The bytes are UTF-8 either way: é (code 233) is written as two bytes without a mark.
    if (HasCodePointsOutOfANSIRange(text))
        data = QByteArrayLiteral("\xEF\xBB\xBF");
    data += text.toUtf8();
    return data;
}

bool SaveExportText(const QString &APath, const QStringList &ALines, QString *AError, bool ACrLf)
{
    return WriteFileAtomically(APath, EncodeExportText(ALines, ACrLf), AError);
}

QString ProposedLogFileName(bool ADetailsMode, bool AFilesInSameDir, const QString &ALastDirName)
{
    const QString name = (ADetailsMode ? u"shntool_info."_s : u"shntool_len."_s) + u"txt"_s;
    if (!AFilesInSameDir)
        return u"SNQ."_s + name;
    return ALastDirName.isEmpty() ? name : ALastDirName + u'.' + name;
}

namespace {

// Only the direct parent counts, compared as text: /a/b/1 and /a/c/2 give an empty string, not /a.
QString CommonFolder(const QStringList &APaths)
{
    if (APaths.isEmpty())
        return {};
    const QString first = QFileInfo(APaths.first()).absolutePath();
    const bool same = std::all_of(APaths.cbegin(), APaths.cend(), [&first](const QString &APath) {
        return QFileInfo(APath).absolutePath() == first;
    });
    return same ? first : QString();
}

} // namespace

QStringList ListReportLines(const QString &ATitle, const QStringList &APaths, const QStringList &AStatuses,
                            const QList<QPair<QString, int>> &ACounters)
{
    const QString folder = CommonFolder(APaths);
    QStringList lines{ATitle};
    if (!folder.isEmpty())
        lines << u"Folder: "_s + folder;
    lines << QString();
    // The paths set the number of lines: a missing status stays blank, surplus ones are ignored.
    for (qsizetype i = 0; i < APaths.size(); ++i)
        lines << (folder.isEmpty() ? APaths[i] : QFileInfo(APaths[i]).fileName()) + u":  "_s +
                     (i < AStatuses.size() ? AStatuses[i] : QString());
    lines << QString() << QString();
    for (const auto &counter : ACounters)
        lines << u"%1: %2"_s.arg(counter.first).arg(counter.second);
    return lines;
}

QString ProposedListReportName(const QStringList &APaths, const QString &AStem)
{
    const QString folder = CommonFolder(APaths);
    // QDir takes an empty path as the current directory, so that case is kept out. The root folder
    // has an empty name and also ends up as SNQ.
    const QString name = folder.isEmpty() ? QString() : QDir(folder).dirName();
    return (name.isEmpty() ? u"SNQ"_s : name) + u'.' + AStem + u".txt"_s;
}
