// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (c) Sonoquill developers
#include "app/uAppPaths.h"

#include "misc/uMiscMessages.h"

#include <QDir>
#include <QStandardPaths>

namespace {

// Finds the user's standard folders through QStandardPaths and returns them ending in "/", so
// callers can append a name directly. Four of the public functions share GetPathDefaultFolder,
// which reports a failure in a box, while the runtime folder has a fallback and needs none.
QString WithDelimiter(const QString &APath)
{
    return APath.endsWith(u'/') ? APath : APath + u'/';
}

QString GetPathDefaultFolder(QObject *AOwner, QStandardPaths::StandardLocation ALocation,
                             const QString &AInfo)
{
    const QString path = QStandardPaths::writableLocation(ALocation);
    // The empty result must not pass through WithDelimiter, which would turn it into "/", the root
    // folder.
    if (path.isEmpty()) {
        DebugErrorMessageBox(AOwner, QStringLiteral("The folder cannot be determined"), AInfo);
        return {};
    }
    return WithDelimiter(path);
}

} // namespace

QString GetPathDefaultFolderAppData(QObject *AOwner)
{
    // XDG_CONFIG_HOME, else ~/.config
    return GetPathDefaultFolder(AOwner, QStandardPaths::GenericConfigLocation,
                                QStringLiteral("GetPathDefaultFolderAppData -> QStandardPaths"));
}

QString GetPathDefaultFolderDocuments(QObject *AOwner)
{
    return GetPathDefaultFolder(AOwner, QStandardPaths::DocumentsLocation,
                                QStringLiteral("GetPathDefaultFolderDocuments -> QStandardPaths"));
}

QString GetPathDefaultFolderPictures(QObject *AOwner)
{
    return GetPathDefaultFolder(AOwner, QStandardPaths::PicturesLocation,
                                QStringLiteral("GetPathDefaultFolderPictures -> QStandardPaths"));
}

// The installer folder is the user's download folder.
QString GetPathDefaultFolderInstaller(QObject *AOwner)
{
    return GetPathDefaultFolder(AOwner, QStandardPaths::DownloadLocation,
                                QStringLiteral("GetPathDefaultFolderInstaller -> QStandardPaths"));
}

QString GetPathRuntimeFolder()
{
    QString path = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    // Without a runtime folder the system's temporary folder is used, so no owner for a message
    // box is needed.
    if (path.isEmpty())
        path = QDir::tempPath();
    return WithDelimiter(path);
}
