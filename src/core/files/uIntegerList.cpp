// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (c) Sonoquill developers
#include "files/uIntegerList.h"

#include <algorithm>

// Binary search over ascending values; one larger than all gives false and AIndex equal to
// Count().
bool TIntegerList::Find(int AValue, int &AIndex) const
{
    const auto pos = std::lower_bound(FItems.begin(), FItems.end(), AValue);
    AIndex = static_cast<int>(pos - FItems.begin());
    return pos != FItems.end() && *pos == AValue;
}

// AIndex must be from 0 to Count() - 1.
void TIntegerList::Delete(int AIndex)
{
    FItems.erase(FItems.begin() + AIndex);
}
