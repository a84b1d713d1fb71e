// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (c) Sonoquill developers
#pragma once

#include "tools/uToolStatus.h"

#include <QString>
#include <QStringList>

#include <array>

namespace uStrFlac {

extern const std::array<TToolMessage, 28> arrs_FlacError;
extern const std::array<TToolMessage, 25> arrs_FlacFailed;

// The error table (CL_Error) first, then the failure table (CL_Failed); each
// row is looked for in all lines before the next row. "???" in CL_Queued
// when nothing matched.
TToolStatus GetStatus(const QStringList &ALines);

// Fallback: the first line holding "_ERROR_" (a decoder state name) or
// "ERROR" gives a status made of the tool's own words; "???" otherwise.
QString ExtractFlacMessage(const QStringList &ALines);

} // namespace uStrFlac
