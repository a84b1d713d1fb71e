// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (c) Sonoquill developers
#include "files/uAudioFilesList.h"

#include "files/uLogicalCompare.h"

#include <algorithm>
#include <string>

namespace uAudioFilesListDetail {

// Orders audio paths by folder, then by file name, so a folder's files stay together: "a/b.flac"
// splits into "a/" and "b.flac", and a bare name gets an empty folder.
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

// Has to order paths as CompareParts does, since Add sorts by these keys and then merges with
// CompareParts.
void SortKey(QStringView APath, std::string &AKey)
{
    const TPathParts parts = SplitPath(APath);
    AKey.clear();
    AppendLogicalSortKey(parts.Folder, AKey);
    AppendLogicalSortKey(parts.Name, AKey);
}

} // namespace uAudioFilesListDetail

int CompareAudioFilePaths(QStringView APath1, QStringView APath2)
{
    using namespace uAudioFilesListDetail;
    return CompareParts(SplitPath(APath1), SplitPath(APath2));
}

template class TAudioFilesListOf<TAudioFile>;
