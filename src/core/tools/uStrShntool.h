// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (c) Sonoquill developers
#pragma once

#include "tools/uToolStatus.h"

#include <QString>
#include <QStringView>

#include <array>

namespace uStrShntool {

extern const std::array<TToolMessage, 28> arrs_ShntoolError;
extern const std::array<TToolMessage, 14> arrs_ShntoolFailed;
// The first contains the other two, so it is tested first.
extern const std::array<QStringView, 3> arrs_ShntoolStripSkipped;

// One line: the error table (CL_Error), then the failure table (CL_Failed);
// "???" in CL_Queued when nothing matched.
TToolStatus GetStatus(const QString &ALine);
// Strip task: "skipped (...)" in CL_Skipped first; errors are CL_ErrorRed.
TToolStatus GetStatusStripMode(const QString &ALine);

// Fallback: the message after "shntool [mode]: warning: " without its
// reported file name and trailing phrases.
QString ExtractShntoolMessage(const QString &ALine);
// Cuts a reported file name (" file: [...]" and the like) off a message.
void RemoveFilename(QString &ALine);

} // namespace uStrShntool
