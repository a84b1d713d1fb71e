// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (c) Sonoquill developers
#include "uExportText.h"

#include "uMiscFunc.h"

#include <QSaveFile>

using namespace Qt::StringLiterals;

// Turns lines into export bytes, saves them and proposes a file name for the log; SaveExportText
// encodes through EncodeExportText, and an empty list gives an empty file.
QByteArray EncodeExportText(const QStringList &ALines)
{
    QString text;
    for (const QString &line : ALines) {
        text += line;
        text += u"\r\n"_s;
    }
    QByteArray data;
    if (HasCodePointsOutOfANSIRange(text))
        data = QByteArrayLiteral("\xEF\xBB\xBF");
    data += text.toUtf8();
    return data;
}

bool SaveExportText(const QString &APath, const QStringList &ALines, QString *AError)
{
    QSaveFile file(APath);
    const QByteArray data = EncodeExportText(ALines);
    // The target is replaced only by commit; if an earlier step fails, QSaveFile drops its
    // temporary file and an existing target stays as it was.
    const bool saved = file.open(QIODevice::WriteOnly) && file.write(data) == data.size() && file.commit();
    if (!saved && AError)
        *AError = file.errorString();
    return saved;
}

QString ProposedLogFileName(bool ADetailsMode, bool AFilesInSameDir, const QString &ALastDirName)
{
    // Details mode with all files in folder "Live" gives "Live.shntool_info.txt".
    const QString name = (ADetailsMode ? u"shntool_info."_s : u"shntool_len."_s) + u"txt"_s;
    if (!AFilesInSameDir)
        return u"SNQ."_s + name;
    return ALastDirName.isEmpty() ? name : ALastDirName + u'.' + name;
}
