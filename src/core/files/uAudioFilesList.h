// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (c) Sonoquill developers
#pragma once

#include "misc/uMiscConstType.h"

#include <QString>
#include <QStringList>

#include <algorithm>
#include <iterator>
#include <string>
#include <vector>

struct TAudioFile {
    QString PathFileName;
    QString StatusMessage;
    TColor TextColor = CL_Queued;
};

inline const QString s_StatusQueued = QStringLiteral("queued for processing");
inline const QString s_StatusTerminated = QStringLiteral("terminated (processing files cancelled by user)");

// What a running task needs of a page's list, whatever else its records
// hold: the records' common part, and Tag, the index of the file being
// processed.
class TTaskFileList {
public:
    virtual ~TTaskFileList() = default;
    virtual int Count() const = 0;
    virtual TAudioFile &Item(int AIndex) = 0;
    bool IsEmpty() const { return Count() == 0; }
    int Tag = -1;
};

namespace uAudioFilesListDetail {
struct TPathParts {
    QStringView Folder;
    QStringView Name;
};
TPathParts SplitPath(QStringView APath);
int CompareParts(const TPathParts &AParts1, const TPathParts &AParts2);
// The logical sort key of a path (folder part, then name), into AKey.
void SortKey(QStringView APath, std::string &AKey);
} // namespace uAudioFilesListDetail

// A page's files, kept in logical order: by folder part (up to and including
// the last '/'), then by file name, each with CompareLogical. Two paths are
// the same entry when both parts compare 0. TRecord is TAudioFile or a record
// that extends it.
template <class TRecord> class TAudioFilesListOf : public TTaskFileList {
public:
    int Count() const override { return static_cast<int>(FItems.size()); }
    TAudioFile &Item(int AIndex) override { return (*this)[AIndex]; }
    TRecord &operator[](int AIndex) { return FItems[static_cast<size_t>(AIndex)]; }
    const TRecord &operator[](int AIndex) const { return FItems[static_cast<size_t>(AIndex)]; }
    // AIndex: the entry's index when found, else where it would be inserted.
    bool Find(const QString &APathFileName, int &AIndex) const;
    // Adds the paths not yet listed, queued; returns how many were added.
    int Add(const QStringList &AFiles);
    // One path; Add with a whole batch is much faster for many paths.
    void Append(const QString &APathFileName) { Add(QStringList{APathFileName}); }
    void Delete(int AIndex) { FItems.erase(FItems.begin() + AIndex); }
    // A list the user arranges (play order) leaves the logical order: after
    // Move or AppendInOrder, Find and Add no longer apply to it.
    void Move(int AFrom, int ATo)
    {
        TRecord record = std::move(FItems[static_cast<size_t>(AFrom)]);
        FItems.erase(FItems.begin() + AFrom);
        FItems.insert(FItems.begin() + ATo, std::move(record));
    }
    void AppendInOrder(TRecord ARecord) { FItems.push_back(std::move(ARecord)); }
    void Clear()
    {
        FItems.clear();
        Tag = -1;
    }
    void ResetStatusMessages(const QString &AStatus, TColor AColor)
    {
        for (TRecord &item : FItems) {
            item.StatusMessage = AStatus;
            item.TextColor = AColor;
        }
    }

    QString GetPathFileName(int AIndex) const { return (*this)[AIndex].PathFileName; }
    void SetPathFileName(int AIndex, const QString &AValue) { (*this)[AIndex].PathFileName = AValue; }
    QString GetStatusMsg(int AIndex) const { return (*this)[AIndex].StatusMessage; }
    void SetStatusMsg(int AIndex, const QString &AValue) { (*this)[AIndex].StatusMessage = AValue; }
    TColor GetTextColor(int AIndex) const { return (*this)[AIndex].TextColor; }
    void SetTextColor(int AIndex, TColor AValue) { (*this)[AIndex].TextColor = AValue; }

private:
    std::vector<TRecord> FItems;
};

template <class TRecord>
bool TAudioFilesListOf<TRecord>::Find(const QString &APathFileName, int &AIndex) const
{
    using namespace uAudioFilesListDetail;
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
template <class TRecord> int TAudioFilesListOf<TRecord>::Add(const QStringList &AFiles)
{
    using namespace uAudioFilesListDetail;
    if (AFiles.isEmpty())
        return 0;
    struct TIncoming {
        std::string Key;
        const QString *Path;
    };
    std::vector<TIncoming> incoming;
    incoming.reserve(static_cast<size_t>(AFiles.size()));
    std::string key;
    for (const QString &path : AFiles) {
        SortKey(path, key);
        incoming.push_back({key, &path});
    }
    // Stable, so of paths naming the same entry the first one given stays.
    std::stable_sort(incoming.begin(), incoming.end(),
                     [](const TIncoming &A, const TIncoming &B) { return A.Key < B.Key; });

    std::vector<TRecord> merged;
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
        TRecord record;
        record.PathFileName = *item.Path;
        record.StatusMessage = s_StatusQueued;
        record.TextColor = CL_Queued;
        merged.push_back(std::move(record));
    }
    std::move(existing, FItems.end(), std::back_inserter(merged));

    const int added = static_cast<int>(merged.size() - FItems.size());
    FItems = std::move(merged);
    return added;
}

using TAudioFilesList = TAudioFilesListOf<TAudioFile>;

// The order of TAudioFilesList on two paths: < 0, 0 (same entry) or > 0.
int CompareAudioFilePaths(QStringView APath1, QStringView APath2);
