// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (c) Sonoquill developers
#pragma once

#include "tools/uToolStatus.h"

#include <QString>
#include <QStringList>

#include <array>

namespace uStrWavPack {

extern const std::array<TToolMessage, 2> arrs_WvError;
extern const std::array<TToolMessage, 7> arrs_WvFailed;

// The error rows (CL_Error), then the failure rows (CL_Failed), each row over
// all lines; the block and sample counts are taken from the matching line.
// "???" in CL_Queued when nothing matched.
TToolStatus GetStatus(const QStringList &ALines);

// Fallback: the last line without its closing "!" or "!!"; empty without lines.
QString ExtractWvMessage(const QStringList &ALines);

// The word before " block" / " samples" in the line, as the tool wrote it;
// empty when the line lacks the word.
QString GetNumberOfBlocks(const QString &ALine);
QString GetNumberOfSamples(const QString &ALine);

} // namespace uStrWavPack
