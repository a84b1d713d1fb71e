// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (c) Sonoquill developers
#pragma once

#include <cstddef>
#include <vector>

// File indexes of one result class. Find is a binary search: the values are
// added in ascending order.
class TIntegerList {
public:
    int Count() const { return static_cast<int>(FItems.size()); }
    bool IsEmpty() const { return FItems.empty(); }

    void Add(int AValue) { FItems.push_back(AValue); }
    // AIndex: the value's index when found, else where it would be inserted.
    bool Find(int AValue, int &AIndex) const;
    void Delete(int AIndex);
    void Clear() { FItems.clear(); }

    int GetItemValue(int AIndex) const { return FItems[static_cast<std::size_t>(AIndex)]; }
    void SetItemValue(int AIndex, int AValue) { FItems[static_cast<std::size_t>(AIndex)] = AValue; }

private:
    std::vector<int> FItems;
};
