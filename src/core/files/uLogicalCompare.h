// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (c) Sonoquill developers
#pragma once

#include <QStringView>

#include <string>

// Natural order of the file manager: text compared ignoring case, runs of
// ASCII digits compared by their numeric value ("2" < "10", any length), '/'
// before every other character so that paths order like a folder tree.
// Runs of equal value but different leading zeros are told apart by their
// text ("01" < "1"), the first such run deciding, and only when nothing else
// differs. Strings that differ only in case compare 0. Returns < 0, 0 or > 0.
int CompareLogical(QStringView AString1, QStringView AString2);

// Appends to AKey a key whose byte comparison (std::string's operator<, ==)
// with another such key gives the order of CompareLogical. Keys of several
// strings appended one after another compare like the strings one by one.
void AppendLogicalSortKey(QStringView AString, std::string &AKey);
