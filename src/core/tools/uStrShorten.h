// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (c) Sonoquill developers
#pragma once

#include "tools/uToolStatus.h"

#include <QStringList>
#include <QStringView>

#include <array>

namespace uStrShorten {

extern const std::array<TToolMessage, 11> arrs_ShortenError;

// How the Shorten tool starts its complaints: the Linux tool's name, and the
// Windows build's, which the tool may still print.
inline constexpr QStringView s_ShortenPrefix = u"shorten: ";
inline constexpr QStringView s_ShortenExePrefix = u"shorten.exe: ";

// The first line when it carries the tool's prefix, then the second line;
// always CL_Failed, "???" when nothing matched.
TToolStatus GetStatus(const QStringList &ALines);

} // namespace uStrShorten
