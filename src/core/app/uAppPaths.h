// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (c) Sonoquill developers
#pragma once

#include <QString>

class QObject;

// Folders of the user, each with a trailing "/"; empty after a diagnostic box
// when the system cannot tell them.
QString GetPathDefaultFolderAppData(QObject *AOwner);
QString GetPathDefaultFolderDocuments(QObject *AOwner);
QString GetPathDefaultFolderPictures(QObject *AOwner);
QString GetPathDefaultFolderInstaller(QObject *AOwner);

// Where the single-instance token and socket live (per user).
QString GetPathRuntimeFolder();

inline const QString s_AppDataSubFolder = QStringLiteral("SNQ3");
inline const QString s_ConfigFileName = QStringLiteral("sonoq.ini");
inline const QString s_InstallerTaskRecord = QStringLiteral("sonoq.tasks");
