// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (c) Sonoquill developers
#include "tools/uToolFolder.h"

#include "app/uTaskCatalog.h"
#include "misc/uMiscMessages.h"

#include <QCoreApplication>
#include <QFileInfo>

// Locates the folder of external tools below the program's directory and tells whether the tools a
// task needs, or the helper shntool needs for a file, are there. An empty path stands for a
// missing folder throughout, and a found one ends with a slash so that file names can be appended.
// The overloads without a directory argument use the running application's own.
QString GetDirThirdPartyStuff()
{
    return GetDirThirdPartyStuff(QCoreApplication::applicationDirPath());
}

QString GetDirThirdPartyStuff(const QString &AProgramDir)
{
    // Without this, an empty directory would turn into "/" and the search would start at the file
    // system's root.
    if (AProgramDir.isEmpty())
        return {};
    QString dir = AProgramDir;
    if (!dir.endsWith(u'/'))
        dir += u'/';
    dir += s_ThirdPartySubFolder + u'/';
    return QFileInfo(dir).isDir() ? dir : QString();
}

std::optional<QStringList> RequiredThirdPartyFiles(TTaskRunning ATask)
{
    return TaskRecord(ATask).RequiredTools;
}

bool IsThirdPartyStuffAvailable(QObject *AOwner, TTaskRunning ATask)
{
    return IsThirdPartyStuffAvailable(AOwner, ATask, QCoreApplication::applicationDirPath());
}

bool IsThirdPartyStuffAvailable(QObject *AOwner, TTaskRunning ATask, const QString &AProgramDir)
{
    const std::optional<QStringList> files = RequiredThirdPartyFiles(ATask);
    // No list at all is treated as a wrong parameter and reported, whereas an empty list passes as
    // soon as the folder exists.
    if (!files) {
        DebugErrorMessageBox(AOwner, s_InvalidParameter, QStringLiteral("IsThirdPartyStuffAvailable"));
        return false;
    }
    const QString dir = GetDirThirdPartyStuff(AProgramDir);
    if (dir.isEmpty())
        return false;
    for (const QString &file : *files) {
        // isFile follows links, so a dangling link counts as missing.
        if (!QFileInfo(dir + file).isFile())
            return false;
    }
    return true;
}

QString MissingShntoolHelper(const QString &APath, bool ALegacyWavPack, const QString &AToolFolder)
{
    const QString ext = QFileInfo(APath).suffix().toLower();
    QString helper;
    // Returns before AToolFolder is looked at, so the answer for this extension does not depend on
    // the folder's content.
    if (ext == u"mkw")
        return s_ToolMkwcon;
    if (ext == u"ape")
        helper = s_ToolMac;
    else if (ext == u"shn")
        helper = s_ToolShorten;
    else if (ext == u"wv" && ALegacyWavPack)
        helper = s_ToolWvunpack480;
    else
        return {};
    // With no tool folder the helper counts as missing; an empty result is reserved for "nothing
    // is missing".
    if (AToolFolder.isEmpty())
        return helper;
    QString dir = AToolFolder;
    if (!dir.endsWith(u'/'))
        dir += u'/';
    return QFileInfo(dir + helper).isFile() ? QString() : helper;
}

QString HelperProgramMissingStatus(const QString &AHelper)
{
    return s_StatusHelperProgramMissing.arg(AHelper);
}
