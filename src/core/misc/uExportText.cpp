// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (c) Sonoquill developers
#include "uExportText.h"

#include "uAtomicFile.h"
#include "uMiscFunc.h"


using namespace Qt::StringLiterals;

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
    return WriteFileAtomically(APath, EncodeExportText(ALines), AError);
}

QString ProposedLogFileName(bool ADetailsMode, bool AFilesInSameDir, const QString &ALastDirName)
{
    const QString name = (ADetailsMode ? u"shntool_info."_s : u"shntool_len."_s) + u"txt"_s;
    if (!AFilesInSameDir)
        return u"SNQ."_s + name;
    return ALastDirName.isEmpty() ? name : ALastDirName + u'.' + name;
}
