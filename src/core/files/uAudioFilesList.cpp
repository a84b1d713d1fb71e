// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (c) Sonoquill developers
#include "files/uAudioFilesList.h"

#include "files/uLogicalCompare.h"

#include <algorithm>
#include <string>

namespace {

struct TPathParts {
    QStringView Folder;
    QStringView Name;
};

TPathParts SplitPath(QStringView APath)
{
    qsizetype pos = APath.size();
    while (pos > 0 && APath[pos - 1] != u'/')
        --pos;
    return {APath.first(pos), APath.sliced(pos)};
}

int CompareParts(const TPathParts &AParts1, const TPathParts &AParts2)
{
    const int result = CompareLogical(AParts1.Folder, AParts2.Folder);
    return result != 0 ? result : CompareLogical(AParts1.Name, AParts2.Name);
}

struct TIncoming {
    std::string Key;
    const QString *Path;
};

} // namespace

int CompareAudioFilePaths(QStringView APath1, QStringView APath2)
{
    return CompareParts(SplitPath(APath1), SplitPath(APath2));
}

bool TAudioFilesList::Find(const QString &APathFileName, int &AIndex) const
{
    const TPathParts key = SplitPath(APathFileName);
    int low = 0;
    int high = Count();
    while (low < high) {
        const int mid = low + (high - low) / 2;
        const int result = CompareParts(SplitPath(FItems[static_cast<size_t>(mid)].PathFileName), key);
        if (result == 0) {
            AIndex = mid;
            return true;
        }
        if (result < 0)
            low = mid + 1;
        else
            high = mid;
    }
    AIndex = low;
    return false;
}

// Sorting the batch once by precomputed keys and merging it keeps a large
// add near O(n + m log m) instead of one vector insert per path.
int TAudioFilesList::Add(const QStringList &AFiles)
{
    if (AFiles.isEmpty())
        return 0;

    std::vector<TIncoming> incoming;
    incoming.reserve(static_cast<size_t>(AFiles.size()));
    std::string key;
    for (const QString &path : AFiles) {
        const TPathParts parts = SplitPath(path);
        key.clear();
        AppendLogicalSortKey(parts.Folder, key);
        AppendLogicalSortKey(parts.Name, key);
        incoming.push_back({key, &path});
    }
    // Stable, so of paths naming the same entry the first one given stays.
    std::stable_sort(incoming.begin(), incoming.end(),
                     [](const TIncoming &A, const TIncoming &B) { return A.Key < B.Key; });

    std::vector<TAudioFile> merged;
    merged.reserve(FItems.size() + incoming.size());
    auto existing = FItems.begin();
    const std::string *lastKey = nullptr;
    for (const TIncoming &item : incoming) {
        if (lastKey != nullptr && *lastKey == item.Key)
            continue;
        lastKey = &item.Key;
        const TPathParts parts = SplitPath(*item.Path);
        int result = 1;
        while (existing != FItems.end()) {
            result = CompareParts(SplitPath(existing->PathFileName), parts);
            if (result >= 0)
                break;
            merged.push_back(std::move(*existing));
            ++existing;
        }
        if (existing != FItems.end() && result == 0)
            continue;
        merged.push_back({*item.Path, s_StatusQueued, CL_Queued});
    }
    std::move(existing, FItems.end(), std::back_inserter(merged));

    const int added = static_cast<int>(merged.size() - FItems.size());
    FItems = std::move(merged);
    return added;
}

void TAudioFilesList::Delete(int AIndex)
{
    FItems.erase(FItems.begin() + AIndex);
}

void TAudioFilesList::Clear()
{
    FItems.clear();
    Tag = -1;
}

void TAudioFilesList::ResetStatusMessages(const QString &AStatus, TColor AColor)
{
    for (TAudioFile &item : FItems) {
        item.StatusMessage = AStatus;
        item.TextColor = AColor;
    }
}
