// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (c) Sonoquill developers
#include "torrent/uFileListCreateTorrentFile.h"

#include "misc/uMiscFunc.h"
#include "misc/uMiscMessages.h"

#include <QCollator>
#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>

namespace {

const QString s_Cancelled = QStringLiteral("??? (processing cancelled by user)");

struct TAutoPieceSize {
    qint64 Above;
    qint64 PieceLength;
};

constexpr TAutoPieceSize arrs_AutoPieceSizes[] = {
    {5368709120, 4194304}, {2147483648, 2097152}, {1073741824, 1048576}, {536870912, 524288},
    {268435456, 262144},   {134217728, 131072},   {67108864, 65536},
};

struct TListing {
    QString Source;
    bool ExcludeDb = true;
    bool ExcludeTorrent = true;
    const TCreateTorrentLogHandler *Log = nullptr;
    const std::atomic<bool> *Cancel = nullptr;
    const std::function<void()> *Progress = nullptr;
    qint64 Entries = 0;
    QStringList RootFiles;
    QStringList SubFiles;
    qint64 Total = 0;

    bool Cancelled() const { return Cancel && Cancel->load(); }

    void Fail(const QString &AText) const { (*Log)(AText, CL_ErrorRed, false); }

    bool Excluded(const QString &AName) const
    {
        const QString suffix = QFileInfo(AName).suffix();
        if (ExcludeDb && suffix.compare(QStringLiteral("db"), Qt::CaseInsensitive) == 0)
            return true;
        return ExcludeTorrent && suffix.compare(QStringLiteral("torrent"), Qt::CaseInsensitive) == 0;
    }

    // ARelative is "" for the source folder, else "sub/" relative to it.
    bool Walk(const QString &ARelative, bool ARoot)
    {
        QDir dir(Source + ARelative);
        if (!dir.exists() || !QFileInfo(dir.path()).isReadable()) {
            Fail(ConvertFirstCharToLowerCase(SysErrorMessage(dir.exists() ? EACCES : ENOENT)) + u'.');
            return false;
        }
        const QFileInfoList entries = dir.entryInfoList(
            QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Unsorted);
        QStringList subfolders;
        for (const QFileInfo &entry : entries) {
            if (Cancelled()) {
                Fail(s_Cancelled);
                return false;
            }
            if (++Entries % 500 == 0 && Progress && *Progress)
                (*Progress)();
            const QString name = entry.fileName();
            if (name.startsWith(u'.'))
                continue;
            if (entry.isDir()) {
                if (entry.isSymLink())
                    continue;
                if (ARoot)
                    subfolders << name;
                else if (!Walk(ARelative + name + u'/', false))
                    return false;
                continue;
            }
            if (!entry.isFile() || Excluded(name))
                continue;
            (ARoot ? RootFiles : SubFiles) << ARelative + name;
            Total += entry.size();
        }
        for (const QString &folder : std::as_const(subfolders)) {
            if (Cancelled()) {
                Fail(s_Cancelled);
                return false;
            }
            if (!Walk(folder + u'/', false))
                return false;
        }
        return true;
    }
};

QString FoundText(qint64 ACount, qint64 ATotal)
{
    return QStringLiteral("found %1 file(s) with a total size of %2.").arg(ACount).arg(GetSizeStr(ATotal));
}

} // namespace

qint64 GetPieceSize(qint64 ATotal, int APieceSizeIndex)
{
    if (APieceSizeIndex > i_PieceSizeAutomatic && APieceSizeIndex <= i_PieceSizeMax)
        return qint64(1) << (APieceSizeIndex + 13);
    for (const TAutoPieceSize &entry : arrs_AutoPieceSizes)
        if (ATotal > entry.Above)
            return entry.PieceLength;
    return 32768;
}

qint64 GetNumberOfPieces(qint64 ATotal, qint64 APieceLength)
{
    if (APieceLength <= 0 || ATotal <= 0)
        return 0;
    return ATotal / APieceLength + (ATotal % APieceLength != 0 ? 1 : 0);
}

void SortFileListForTorrent(QStringList &AFiles, Qt::CaseSensitivity ACaseSensitivity)
{
    QCollator collator;
    collator.setCaseSensitivity(ACaseSensitivity);
    std::stable_sort(AFiles.begin(), AFiles.end(), [&collator](const QString &A, const QString &B) {
        const qsizetype slashA = A.lastIndexOf(u'/') + 1;
        const qsizetype slashB = B.lastIndexOf(u'/') + 1;
        if ((slashA == 0) != (slashB == 0))
            return slashA == 0;
        const int folder = collator.compare(A.left(slashA), B.left(slashB));
        if (folder != 0)
            return folder < 0;
        return collator.compare(A.mid(slashA), B.mid(slashB)) < 0;
    });
}

bool GetFileListForTorrentToCreate(const QString &ASource, const QString &AExcludeFromFileList,
                                   TCreateTorrentFileList &AList, const TCreateTorrentLogHandler &ALog,
                                   const std::atomic<bool> *ACancel, const std::function<void()> &AProgress)
{
    TListing listing;
    if (!AExcludeFromFileList.isEmpty()) {
        listing.ExcludeDb = AExcludeFromFileList.contains(QStringLiteral(".db"), Qt::CaseInsensitive);
        listing.ExcludeTorrent =
            AExcludeFromFileList.contains(QStringLiteral(".torrent"), Qt::CaseInsensitive);
    }
    AList = TCreateTorrentFileList();
    ALog(QStringLiteral("Generating file list... "), CL_SystemWindowText, true);

    if (!ASource.endsWith(u'/')) {
        const QFileInfo info(ASource);
        if (!info.isFile()) {
            listing.Log = &ALog;
            listing.Fail(ConvertFirstCharToLowerCase(SysErrorMessage(ENOENT)) + u'.');
            return false;
        }
        if (info.size() == 0) {
            ALog(QStringLiteral("file size is zero."), CL_ErrorRed, false);
            return false;
        }
        AList.FFiles << info.fileName();
        AList.FTotalSize = info.size();
        ALog(FoundText(1, AList.FTotalSize), CL_Done, false);
        return true;
    }

    listing.Source = ASource;
    listing.Log = &ALog;
    listing.Cancel = ACancel;
    listing.Progress = &AProgress;
    if (!listing.Walk(QString(), true))
        return false;

    AList.FFiles = listing.RootFiles + listing.SubFiles;
    SortFileListForTorrent(AList.FFiles, Qt::CaseInsensitive);
    AList.FTotalSize = listing.Total;
    if (AList.FFiles.isEmpty()) {
        ALog(QStringLiteral("no files found in folder to create torrent from."), CL_ErrorRed, false);
        return false;
    }
    if (AList.FTotalSize == 0) {
        ALog(QStringLiteral("total size of torrent data is zero."), CL_ErrorRed, false);
        return false;
    }
    ALog(FoundText(AList.FFiles.size(), AList.FTotalSize), CL_Done, false);
    return true;
}
