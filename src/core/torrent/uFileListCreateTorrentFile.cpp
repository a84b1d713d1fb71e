// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (c) Sonoquill developers
#include "torrent/uFileListCreateTorrentFile.h"

#include "misc/uMiscFunc.h"
#include "misc/uMiscMessages.h"

#include "torrent/uTorrentFile.h"

#include <QCollator>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <memory>
#include <vector>

namespace {

// Builds the ordered list of files a torrent will hold, and works out piece length and piece
// count. GetFileListForTorrentToCreate takes a single file as it is, or sends a folder through
// TListing::Walk, which gathers relative paths and the total size, and then through
// SortFileListForTorrent. The log line opened at the start is completed once, with the result or
// the reason for failing; notes on entries left out wait in TListing until that line is complete.
const QString s_Cancelled = QStringLiteral("??? (processing cancelled by user)");

struct TAutoPieceSize {
    qint64 Above;
    qint64 PieceLength;
};

// Must stay sorted from large to small, because GetPieceSize takes the first entry the total
// exceeds. 734003200 bytes pass 536870912 and get pieces of 524288, which makes 1400; exactly
// 1073741824 bytes is not above that limit and gets 524288 too.
constexpr TAutoPieceSize arrs_AutoPieceSizes[] = {
    {5368709120, 4194304}, {2147483648, 2097152}, {1073741824, 1048576}, {536870912, 524288},
    {268435456, 262144},   {134217728, 131072},   {67108864, 65536},
};

// The state of one folder walk, shared by all levels of the recursion. Source ends with '/', so
// relative paths are simply appended; Log must be set before Fail is called.
struct TListing {
    QString Source;
    bool ExcludeDb = true;
    bool ExcludeTorrent = true;
    TProcessLog *Log = nullptr;
    const std::atomic<bool> *Cancel = nullptr;
    const std::function<void()> *Progress = nullptr;
    qint64 Entries = 0;
    QStringList RootFiles;
    QStringList SubFiles;
    QStringList LeftOut;
    // Filled when the first link to a file is checked, and kept for the later ones.
    QByteArray CanonicalSource;
    qint64 Total = 0;

    bool Cancelled() const { return Cancel && Cancel->load(); }

    void Fail(const QString &AText) const { Log->CompleteLastLine(AText, CL_ErrorRed); }

    bool Excluded(const QString &AName) const
    {
        // Only the part after the last dot counts: "x.DB" is excluded, "x.torrent.bak" is not.
        const QString suffix = QFileInfo(AName).suffix();
        if (ExcludeDb && suffix.compare(QStringLiteral("db"), Qt::CaseInsensitive) == 0)
            return true;
        return ExcludeTorrent && suffix.compare(QStringLiteral("torrent"), Qt::CaseInsensitive) == 0;
    }

    // ARelative is "" for the source folder, else "sub/" relative to it.
    // Entries are read by their names' bytes: a name that is not UTF-8
    // cannot be written into a torrent, and leaving it out silently would
    // make a torrent of other data than the folder holds.
    bool Walk(const QString &ARelative, bool ARoot)
    {
        const QByteArray folder = QFile::encodeName(Source + ARelative);
        DIR *dir = ::opendir(folder.constData());
        if (dir == nullptr) {
            const int err = errno;
            // A path that is not a folder is reported like a missing one.
            Fail(
                ConvertFirstCharToLowerCase(SysErrorMessage(err == ENOENT || err == ENOTDIR ? ENOENT : err)) +
                u'.');
            return false;
        }
        // Closes the folder on each way out, including the early returns inside the loop.
        const std::unique_ptr<DIR, int (*)(DIR *)> closer(dir, ::closedir);
        const int dirFd = ::dirfd(dir);
        QStringList subfolders;
        while (const dirent *entry = ::readdir(dir)) {
            if (Cancelled()) {
                Fail(s_Cancelled);
                return false;
            }
            const QByteArray bytes(entry->d_name);
            if (bytes == "." || bytes == "..")
                continue;
            // Counts entries across all folders, hidden ones too, so the callback also runs
            // regularly in a tree of many small folders.
            if (++Entries % 500 == 0 && Progress && *Progress)
                (*Progress)();
            if (bytes.startsWith('.'))
                continue;
            const QString name = QFile::decodeName(bytes);
            const QString relative = ARelative + name;
            struct stat st {};
            // Looks at the entry itself first, so that a link can be told from what it points to.
            if (::fstatat(dirFd, bytes.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0)
                continue;
            if (S_ISLNK(st.st_mode)) {
                // Following the link overwrites st, so the type tests and the size added below are
                // those of its target.
                if (::fstatat(dirFd, bytes.constData(), &st, 0) != 0) {
                    LeaveOut(relative, QStringLiteral("the symbolic link leads nowhere"));
                    continue;
                }
                // As links to folders are not entered, a link back to a parent cannot make the
                // walk endless.
                if (S_ISDIR(st.st_mode)) {
                    LeaveOut(relative, QStringLiteral("symbolic link to a folder"));
                    continue;
                }
                if (S_ISREG(st.st_mode) && !LeadsInside(folder + '/' + bytes)) {
                    LeaveOut(relative, QStringLiteral("the symbolic link leads outside the source folder"));
                    continue;
                }
            }
            if (S_ISDIR(st.st_mode)) {
                // Every path below would contain this name, so the run fails before going in.
                if (!IsValidUtf8(bytes))
                    return NotUtf8(ARelative, bytes);
                // The top folder puts its subfolders off until its own entries are done; deeper
                // levels are entered at once, with one folder kept open per level. A false result
                // has already been logged and is only passed up.
                if (ARoot)
                    subfolders << name;
                else if (!Walk(relative + u'/', false))
                    return false;
                continue;
            }
            if (!S_ISREG(st.st_mode)) {
                LeaveOut(relative, QStringLiteral("not a regular file"));
                continue;
            }
            if (Excluded(name))
                continue;
            // Checked after the exclusions, so an excluded file with such a name does not stop the
            // run.
            if (!IsValidUtf8(bytes))
                return NotUtf8(ARelative, bytes);
            (ARoot ? RootFiles : SubFiles) << relative;
            Total += st.st_size;
        }
        for (const QString &sub : std::as_const(subfolders)) {
            if (Cancelled()) {
                Fail(s_Cancelled);
                return false;
            }
            if (!Walk(sub + u'/', false))
                return false;
        }
        return true;
    }

    // Only collected here: a line added now would follow the unfinished "Generating file list"
    // line, which still has to be completed as the last one.
    void LeaveOut(const QString &ARelative, const QString &AReason)
    {
        LeftOut << QStringLiteral("Leaving out '%1' (%2).")
                       .arg(TorrentDisplayText(QFile::encodeName(ARelative)), AReason);
    }

    // The result is false in every case, so Walk can log and give up in one statement.
    bool NotUtf8(const QString &ARelative, const QByteArray &AName) const
    {
        Fail(QStringLiteral("the name of '%1' is not valid UTF-8, and a torrent cannot name it.")
                 .arg(TorrentDisplayText(QFile::encodeName(ARelative) + AName)));
        return false;
    }

    // True when the file APath (a link) resolves to a place inside the source folder.
    bool LeadsInside(const QByteArray &APath)
    {
        if (CanonicalSource.isEmpty()) {
            char *root = ::realpath(QFile::encodeName(Source).constData(), nullptr);
            if (root == nullptr)
                return false;
            // The closing '/' makes the prefix test respect folder borders: without it
            // "/data/set2/a" would pass as being inside "/data/set".
            CanonicalSource = QByteArray(root) + '/';
            std::free(root);
        }
        char *target = ::realpath(APath.constData(), nullptr);
        if (target == nullptr)
            return false;
        const bool inside = QByteArray(target).startsWith(CanonicalSource);
        // realpath allocates the result when given no buffer, so it has to be freed here.
        std::free(target);
        return inside;
    }
};

QString FoundText(qint64 ACount, qint64 ATotal)
{
    return QStringLiteral("found %1 file(s) with a total size of %2.").arg(ACount).arg(GetSizeStr(ATotal));
}

} // namespace

qint64 GetPieceSize(qint64 ATotal, int APieceSizeIndex)
{
    // Each step of the index doubles the length: index 2 gives 1 << 15, or 32768. An index outside
    // the range is treated as automatic.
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
    // Rounds up without adding to ATotal first, which could overflow. 100000 bytes in pieces of
    // 32768 give 3 full pieces and a remainder of 1696, so 4.
    return ATotal / APieceLength + (ATotal % APieceLength != 0 ? 1 : 0);
}

void SortFileListForTorrent(QStringList &AFiles, Qt::CaseSensitivity ACaseSensitivity)
{
    // Files in the top folder first, then by folder, then by name, as the
    // collator orders them. A million files are sorted on a rank per folder
    // and their names, each found once.
    QCollator collator;
    collator.setCaseSensitivity(ACaseSensitivity);
    QHash<QString, int> folderRank;
    // The folder keeps its closing '/': "a/b/c.txt" gives "a/b/". Without a slash lastIndexOf
    // returns -1, so the length is 0 and the folder is "".
    for (const QString &file : std::as_const(AFiles))
        folderRank.insert(file.left(file.lastIndexOf(u'/') + 1), 0);
    QStringList folders = folderRank.keys();
    std::stable_sort(folders.begin(), folders.end(),
                     [&collator](const QString &A, const QString &B) { return collator.compare(A, B) < 0; });
    int rank = 0;
    // Ignoring case, "", "A/", "a/" and "b/" get the ranks 0, 1, 1 and 2, so the files of "A/" and
    // "a/" are ordered together by name.
    for (qsizetype i = 0; i < folders.size(); ++i) {
        // Folders the collator takes for the same one share their rank.
        if (i > 0 && collator.compare(folders[i - 1], folders[i]) != 0)
            ++rank;
        folderRank[folders[i]] = rank;
    }
    struct TEntry {
        int Rank;
        qsizetype Index;
        // A view into the string held by AFiles, which must therefore stay untouched until the
        // sorting is over.
        QStringView Name;
    };
    std::vector<TEntry> entries;
    entries.reserve(size_t(AFiles.size()));
    for (qsizetype i = 0; i < AFiles.size(); ++i) {
        const QString &file = AFiles[i];
        const qsizetype slash = file.lastIndexOf(u'/') + 1;
        // The top folder's files ("" sorts first anyway) before every folder.
        entries.push_back(
            {slash == 0 ? -1 : folderRank.value(file.left(slash)), i, QStringView(file).sliced(slash)});
    }
    // Being stable, it leaves entries that compare equal in the order they came in.
    std::stable_sort(entries.begin(), entries.end(), [&collator](const TEntry &A, const TEntry &B) {
        if (A.Rank != B.Rank)
            return A.Rank < B.Rank;
        return collator.compare(A.Name, B.Name) < 0;
    });
    QStringList sorted;
    sorted.reserve(AFiles.size());
    for (const TEntry &entry : entries)
        sorted.append(AFiles[entry.Index]);
    AFiles = std::move(sorted);
}

bool GetFileListForTorrentToCreate(const QString &ASource, const QString &AExcludeFromFileList,
                                   TCreateTorrentFileList &AList, TProcessLog &ALog,
                                   const std::atomic<bool> *ACancel, const std::function<void()> &AProgress)
{
    TListing listing;
    // An empty text keeps both exclusions on; otherwise each one applies only if its ending occurs
    // in the text, in any case.
    if (!AExcludeFromFileList.isEmpty()) {
        listing.ExcludeDb = AExcludeFromFileList.contains(QStringLiteral(".db"), Qt::CaseInsensitive);
        listing.ExcludeTorrent =
            AExcludeFromFileList.contains(QStringLiteral(".torrent"), Qt::CaseInsensitive);
    }
    AList = TCreateTorrentFileList();
    ALog.AddLine(QStringLiteral("Generating file list... "));

    // The closing '/' alone decides between folder and single file.
    if (!ASource.endsWith(u'/')) {
        const QFileInfo info(ASource);
        if (!info.isFile()) {
            listing.Log = &ALog;
            listing.Fail(ConvertFirstCharToLowerCase(SysErrorMessage(ENOENT)) + u'.');
            return false;
        }
        if (info.size() == 0) {
            ALog.CompleteLastLine(QStringLiteral("file size is zero."), CL_ErrorRed);
            return false;
        }
        // Only the name is stored, without its folder; the exclusions are not applied to a file
        // chosen directly.
        AList.FFiles << info.fileName();
        AList.FTotalSize = info.size();
        ALog.CompleteLastLine(FoundText(1, AList.FTotalSize), CL_Done);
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
        ALog.CompleteLastLine(QStringLiteral("no files found in folder to create torrent from."),
                              CL_ErrorRed);
        return false;
    }
    // There are files, but all of them are empty, so there would be no piece to hash.
    if (AList.FTotalSize == 0) {
        ALog.CompleteLastLine(QStringLiteral("total size of torrent data is zero."), CL_ErrorRed);
        return false;
    }
    ALog.CompleteLastLine(FoundText(AList.FFiles.size(), AList.FTotalSize), CL_Done);
    // Added only now that the result line is complete; a run that fails does not show them.
    for (const QString &line : std::as_const(listing.LeftOut))
        ALog.AddLine(line);
    return true;
}
