// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (c) Sonoquill developers
#pragma once

#include "misc/uMiscConstType.h"

#include <QString>
#include <QStringList>

#include <optional>

class QObject;

// File names of the tools in the tool folder (Linux names, no ".exe").
inline const QString s_ToolAuCDtect = QStringLiteral("auCDtect");
inline const QString s_ToolFlac = QStringLiteral("flac");
inline const QString s_ToolMac = QStringLiteral("mac");
inline const QString s_ToolMetaflac = QStringLiteral("metaflac");
inline const QString s_ToolMkwcon = QStringLiteral("mkwcon");
inline const QString s_ToolShntool = QStringLiteral("shntool");
inline const QString s_ToolShorten = QStringLiteral("shorten");
inline const QString s_ToolSox = QStringLiteral("sox");
inline const QString s_ToolWavpack = QStringLiteral("wavpack");
inline const QString s_ToolWvunpack = QStringLiteral("wvunpack");
inline const QString s_ToolWvunpack480 = QStringLiteral("wvunpack480");

inline const QString s_ThirdPartySubFolder = QStringLiteral("3rdParty");

// The program's folder + "3rdParty/", or empty when that folder does not
// exist. The second form takes the program folder (tests, other front ends).
QString GetDirThirdPartyStuff();
QString GetDirThirdPartyStuff(const QString &AProgramDir);

// The files a task needs in the tool folder (its catalog record); no value
// for a task that runs no tool.
// The shntool tasks need only the tools that every run of them uses. The
// format decoders shntool starts for .ape, .shn, .mkw and legacy .wv files
// (mac, shorten, mkwcon, wvunpack480) are checked per file with
// MissingShntoolHelper instead, so a missing decoder fails only the files
// that need it and never blocks a whole task.
std::optional<QStringList> RequiredThirdPartyFiles(TTaskRunning ATask);

// False when the tool folder is missing or a file of the task's row is
// missing; a task without a row shows the diagnostic box "Invalid parameter"
// ("IsThirdPartyStuffAvailable") and gives false.
bool IsThirdPartyStuffAvailable(QObject *AOwner, TTaskRunning ATask);
bool IsThirdPartyStuffAvailable(QObject *AOwner, TTaskRunning ATask, const QString &AProgramDir);

// The helper decoder shntool would start for the file, by its extension, when
// that helper is not in the tool folder (an empty folder has none); empty when
// the file needs no helper or the helper is there. No MKW decoder exists for
// Linux, so .mkw files always miss "mkwcon".
QString MissingShntoolHelper(const QString &APath, bool ALegacyWavPack, const QString &AToolFolder);

inline const QString s_StatusHelperProgramMissing =
    QStringLiteral("task could not be performed (required third party helper program '%1' is missing)");
QString HelperProgramMissingStatus(const QString &AHelper);
