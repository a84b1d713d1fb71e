// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (c) Sonoquill developers
#include "torrent/uCheckTorrent.h"

#include "misc/uMiscMessages.h"
#include "misc/uUniqueFd.h"
#include "torrent/uFileListCreateTorrentFile.h"
#include "torrent/uMerkle.h"
#include "torrent/uPieceHasher.h"
#include "torrent/uTorrentFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QLocale>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

namespace {

const QString s_Cancelled = QStringLiteral("??? (processing cancelled by user)");
// TFileCheck::FError points at this text or one of the four below, so they have to outlive every
// check. File scope gives them that lifetime, and a pointer per file costs less than a string.
const QString s_ErrorProcessing =
    QStringLiteral("error processing local file (file does not exist, or file cannot be opened/read).");
const QString s_TooBig =
    QStringLiteral("invalid file (size of local file is bigger than specified by torrent file).");
const QString s_Missing = QStringLiteral("file is missing.");
const QString s_Outside = QStringLiteral("refused (the path leads outside the selected folder).");
const QString s_ZeroSize = QStringLiteral("invalid local file (file size is zero).");

QString Hashing(const QString &AName)
{
    static const QString head = QStringLiteral("Hashing local file '");
    static const QString tail = QStringLiteral("'... ");
    QString line;
    line.reserve(head.size() + AName.size() + tail.size());
    return line.append(head).append(AName).append(tail);
}

QString Percent(double AValue)
{
    return QLocale().toString(AValue, 'f', 1);
}

} // namespace

TCheckTorrent::TCheckTorrent(TTorrentFile &ATorrent, const QString &AToCheckTorrentAgainst,
                             bool AInclPiecesOutOfPos)
    : FTorrent(ATorrent), FToCheckTorrentAgainst(AToCheckTorrentAgainst),
      FInclPiecesOutOfPos(AInclPiecesOutOfPos)
{
}

// Returns the index of the text line, not of the empty line before it, so the caller can complete
// or replace that line later.
int TCheckTorrent::AddLine(const QString &AText, bool AEmptyLineBefore)
{
    if (AEmptyLineBefore)
        FLog.AddLine();
    return FLog.AddLine(AText);
}

bool TCheckTorrent::Run()
{
    // The value covers errors only. Cancelling is tested separately below, so an aborted check
    // returns false even if nothing had failed until then.
    const bool free = Check(FTorrent.Multifile());
    AddLine(free ? QStringLiteral("No errors occurred.") : QStringLiteral("There were errors."), true);
    if (FCancel)
        AddLine(QStringLiteral("Checking torrent was aborted."), true);
    return free && !FCancel;
}

// One per data file of the torrent, so kept small.
struct TCheckTorrent::TFileCheck {
    // Points into the torrent's own file list, which therefore must not change while a check is
    // running.
    const TTorrentSubFile *FSubFile = nullptr;
    qint64 FFirstPiece = 0;
    qint64 FLastPiece = -1; // below FFirstPiece: no pieces
    qint64 FInPos = 0;
    const QString *FError = nullptr; // set: the file is not used, its pieces fail (one of the texts above)
    // Index of the file's line in the log, kept only while the search may still rewrite its
    // verdict; -1 means there is no line or its text is final.
    int FLine = -1;

    qint64 Offset() const { return FSubFile->Offset; }
    qint64 Len() const { return FSubFile->Len; }
};

// What the steps of one check share.
struct TCheckTorrent::TRunState {
    bool Multifile = false;
    QString Root;
    QString LocalName;
    bool NameMatches = false;
    bool Result = false;
    qint64 Count = 0;
    qint64 PieceLength = 0;
    std::vector<TFileCheck> Files;
    QList<TPieceHasherFile> HasherFiles;
    std::vector<int> CheckOfHasherFile; // -1: a pad file
    TUniqueFd RootFd;
    qint64 LocalPieces = 0;
    qint64 ProgressTotal = 0;
    std::vector<QByteArray> Local;
    qint64 Delivered = 0;
    // Per piece: a file with an error holds bytes of it, so it fails.
    std::vector<char> Spoilt;
    // The files whose lines were written while the data was still being
    // hashed: those before Streamed. Those before Ended have had all their
    // pieces delivered.
    size_t Streamed = 0;
    size_t Ended = 0;
    qint64 InPos = 0;
    qint64 OutPos = 0;
    bool Search = false;
    std::vector<qint64> InPosPrefix;
    std::vector<qint64> OutPosPrefix;
    TPieceHasherMode Mode = phmSha1;
    // Merkle modes, per piece: the leaves of the last piece of a file of
    // several pieces, whose digest is widened to a whole piece's (else 0).
    std::vector<qint64> WidenFrom;
    // Hybrid: the pieces whose v2 digest matched, and those where the two disagree.
    std::vector<char> V2Match;
    qint64 Disagree = 0;
};

namespace {

QString InPosVerdictText(qint64 AM, qint64 AN)
{
    if (AM == AN)
        return QStringLiteral("file matches completely (%1/%2 matching pieces).").arg(AM).arg(AN);
    if (AM > 0)
        return QStringLiteral("file matches only partially (%1/%2 matching pieces).").arg(AM).arg(AN);
    return QStringLiteral("file does not match (0/%1 matching pieces).").arg(AN);
}

QString InPosVerdict(qint64 AM, qint64 AN, TColor &AColor)
{
    AColor = AM == AN ? CL_Done : CL_ErrorRed;
    // Most files of a large torrent share their verdict: it is made once.
    thread_local qint64 lastM = -1, lastN = -1;
    thread_local QString last;
    if (AM == lastM && AN == lastN)
        return last;
    lastM = AM;
    lastN = AN;
    last = InPosVerdictText(AM, AN);
    return last;
}

QString SearchVerdict(qint64 AIn, qint64 AOut, qint64 AN, TColor &AColor)
{
    AColor = AIn == AN ? CL_Done : CL_ErrorRed;
    if (AIn == AN)
        return QStringLiteral(
                   "file matches completely (%1/%2 matching pieces, all matching pieces in position).")
            .arg(AN)
            .arg(AN);
    if (AIn + AOut == 0)
        return QStringLiteral("file does not match (0/%1 matching pieces).").arg(AN);
    if (AOut > 0)
        return QStringLiteral(
                   "file matches only partially (%1/%2 matching pieces, %3 matching pieces in position).")
            .arg(AIn + AOut)
            .arg(AN)
            .arg(AIn);
    return QStringLiteral(
               "file matches only partially (%1/%2 matching pieces, all matching pieces in position).")
        .arg(AIn)
        .arg(AN);
}

// The number of pieces of [AFirst, ALast] counted by APrefix.
qint64 CountIn(const std::vector<qint64> &APrefix, qint64 AFirst, qint64 ALast)
{
    // Both ends are inclusive. For the statuses match, no match, match the prefix is 0, 1, 1, 2,
    // and pieces 1 to 2 give 2 - 1 = 1. ALast must be a valid piece index.
    return APrefix[size_t(ALast) + 1] - APrefix[size_t(AFirst)];
}

std::vector<qint64> PrefixOf(const std::vector<TTorrentPiece> &APieces, TTorrentPieceStatus AStatus)
{
    // One entry more than there are pieces: entry p holds the matches before piece p. This lets
    // CountIn() answer for a file in two lookups, however many pieces the file spans.
    std::vector<qint64> prefix(APieces.size() + 1, 0);
    for (size_t p = 0; p < APieces.size(); ++p)
        prefix[p + 1] = prefix[p] + (APieces[p].Status == AStatus ? 1 : 0);
    return prefix;
}

// Path() + Name(), made at once.
QString DisplayPath(const TTorrentSubFile &AFile)
{
    return TorrentDisplayText(AFile.RawPath);
}

} // namespace

bool TCheckTorrent::Check(bool AMultifile)
{
    for (TTorrentPiece &piece : FTorrent.Pieces())
        piece.Status = tpsInvalid;
    TRunState run;
    run.Multifile = AMultifile;
    run.Count = qint64(FTorrent.Pieces().size());
    run.PieceLength = FTorrent.PieceLength();
    CheckName(run);
    if (!SetUpFiles(run) || !HashInPosition(run))
        return false;
    SearchOutOfPosition(run);
    if (!WriteVerdicts(run))
        return run.Result;
    CompareHalves(run);
    WriteSummary(run);
    return run.Result;
}

void TCheckTorrent::CheckName(TRunState &ARun)
{
    if (ARun.Multifile) {
        ARun.Root = QDir(FToCheckTorrentAgainst).absolutePath();
        ARun.LocalName = QFileInfo(ARun.Root).fileName();
        // A client's download folder holds the torrent's folder: given the
        // download folder, the check looks in the subfolder of the torrent's
        // name (a real folder, never a link out of the chosen one).
        if (ARun.LocalName.compare(FTorrent.Name(), Qt::CaseInsensitive) != 0 && !FTorrent.Name().isEmpty()) {
            const QString inner = ARun.Root + u'/' + FTorrent.Name();
            struct stat st {};
            if (::lstat(QFile::encodeName(inner).constData(), &st) == 0 && S_ISDIR(st.st_mode)) {
                AddLine(QStringLiteral("The selected folder holds a subfolder named as the torrent: checking "
                                       "'%1' instead.")
                            .arg(QDir::toNativeSeparators(inner)));
                ARun.Root = inner;
                ARun.LocalName = FTorrent.Name();
            }
        }
    } else {
        const QFileInfo info(FToCheckTorrentAgainst);
        ARun.Root = info.absolutePath();
        ARun.LocalName = info.fileName();
    }
    const int line = AddLine(ARun.Multifile ? QStringLiteral("Checking selected folder... ")
                                            : QStringLiteral("Checking selected file... "));
    const QString what = ARun.Multifile ? QStringLiteral("subfolder name") : QStringLiteral("file name");
    ARun.NameMatches = ARun.LocalName.compare(FTorrent.Name(), Qt::CaseInsensitive) == 0;
    CompleteLine(line,
                 what + (ARun.NameMatches ? QStringLiteral(" matches 'Downloads as' property.")
                                          : QStringLiteral(" does not match 'Downloads as' property.")),
                 ARun.NameMatches ? CL_Done : CL_ErrorRed);
    ARun.Result = ARun.NameMatches;
}

// The files: every data file of the torrent is one hasher file (pad files as
// zeros) and, but for the pad files, one line of the log. A file's problems
// come from opening it beneath the chosen folder, which is also what keeps
// every read inside that folder. False when the check ends here.
bool TCheckTorrent::SetUpFiles(TRunState &ARun)
{
    if (ARun.PieceLength <= 0) {
        AddLine(QStringLiteral("Invalid torrent file (piece length is not positive)."));
        return false;
    }
    if (ARun.Count != GetNumberOfPieces(FTorrent.Len(), ARun.PieceLength)) {
        AddLine(QStringLiteral("Invalid torrent file (the number of pieces does not fit the total size)."));
        return false;
    }
    qint64 localSize = 0;
    if (ARun.Multifile) {
        ARun.RootFd.Reset(
            ::open(QFile::encodeName(ARun.Root).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        const std::vector<TTorrentSubFile> &subFiles = FTorrent.Files();
        ARun.Files.reserve(subFiles.size());
        ARun.HasherFiles.reserve(qsizetype(subFiles.size()));
        ARun.CheckOfHasherFile.reserve(subFiles.size());
        for (const TTorrentSubFile &subFile : subFiles) {
            if (subFile.Pad) {
                // Padding only ever fills up a piece; anything longer would
                // have us hash zeros for as long as the torrent says.
                if (subFile.Len >= ARun.PieceLength) {
                    AddLine(QStringLiteral("Invalid torrent file (a pad file is longer than a piece)."));
                    return false;
                }
                ARun.HasherFiles.append({QByteArray(), subFile.Len, phsZeros});
                ARun.CheckOfHasherFile.push_back(-1);
                continue;
            }
            TFileCheck file;
            file.FSubFile = &subFile;
            if (!ARun.RootFd.Valid())
                file.FError = &s_Missing;
            ARun.HasherFiles.append({subFile.RawPath, subFile.Len, ARun.RootFd.Valid() ? phsFile : phsNone});
            ARun.CheckOfHasherFile.push_back(int(ARun.Files.size()));
            ARun.Files.push_back(file);
        }
    } else {
        TFileCheck file;
        file.FSubFile = &FTorrent.Files().front();
        const QByteArray local = QFile::encodeName(QFileInfo(FToCheckTorrentAgainst).absoluteFilePath());
        struct stat st {};
        if (::stat(local.constData(), &st) != 0 || !S_ISREG(st.st_mode))
            file.FError = &s_ErrorProcessing;
        else if (st.st_size == 0)
            file.FError = &s_ZeroSize;
        else if (st.st_size > file.Len())
            file.FError = &s_TooBig;
        if (file.FError) {
            CompleteLine(AddLine(Hashing(ARun.LocalName)), *file.FError, CL_ErrorRed);
            return false;
        }
        localSize = st.st_size;
        ARun.HasherFiles.append({local, file.Len(), phsFile});
        ARun.CheckOfHasherFile.push_back(0);
        ARun.Files.push_back(file);
    }
    for (TFileCheck &file : ARun.Files) {
        if (file.Len() > 0) {
            file.FFirstPiece = file.Offset() / ARun.PieceLength;
            file.FLastPiece = (file.Offset() + (file.Len() - 1)) / ARun.PieceLength;
        }
    }
    if (FTorrent.Version() == tvV2)
        ARun.Mode = phmMerkle;
    else if (FTorrent.Version() == tvHybrid && !FTorrent.V2Pieces().empty())
        ARun.Mode = phmBoth;
    if (ARun.Mode != phmSha1) {
        ARun.WidenFrom.assign(size_t(ARun.Count), 0);
        for (const TFileCheck &file : ARun.Files) {
            if (file.FLastPiece <= file.FFirstPiece || file.FLastPiece >= ARun.Count)
                continue;
            const qint64 tail = file.Offset() + file.Len() - file.FLastPiece * ARun.PieceLength;
            ARun.WidenFrom[size_t(file.FLastPiece)] =
                MerkleLeafCount((tail + c_MerkleBlockSize - 1) / c_MerkleBlockSize);
        }
    }
    // Single file: its own pieces are hashed, then compared with the torrent's.
    ARun.LocalPieces = ARun.Multifile ? 0 : GetNumberOfPieces(localSize, ARun.PieceLength);
    ARun.ProgressTotal = ARun.Count + (ARun.Multifile ? (FInclPiecesOutOfPos ? qint64(ARun.Files.size()) : 0)
                                                      : ARun.LocalPieces);
    return true;
}

// The first problem met with a file makes it unusable; short files just
// fail the pieces that miss their bytes.
void TCheckTorrent::FileProblem(TRunState &ARun, const TPieceHasherFileError &AError)
{
    const int index = ARun.CheckOfHasherFile[size_t(AError.FFileIndex)];
    if (index < 0)
        return;
    TFileCheck &file = ARun.Files[size_t(index)];
    if (file.FError)
        return;
    switch (AError.FKind) {
    case phfShort:
        return;
    case phfMissing:
        file.FError = ARun.Multifile ? &s_Missing : &s_ErrorProcessing;
        break;
    case phfOutside:
        file.FError = &s_Outside;
        break;
    case phfLong:
        file.FError = &s_TooBig;
        break;
    case phfUnreadable:
    case phfNotRegular:
        file.FError = &s_ErrorProcessing;
        // The system's reason, for the user who wonders why.
        DebugErrorMessageBox(
            nullptr, AError.FMessage.isEmpty() ? QStringLiteral("Not a regular file") : AError.FMessage,
            (ARun.Multifile ? QStringLiteral("HashLocalFolderAgainst")
                            : QStringLiteral("HashLocalFileAgainst")) +
                (AError.FOffset > 0 ? ARun.Multifile ? QString() : QStringLiteral(" -> ReadFile")
                 : ARun.Multifile ? QStringLiteral(" -> TFileStream.Create")
                                    : QStringLiteral(" -> CreateFile")));
        break;
    }
    std::vector<TTorrentPiece> &pieces = FTorrent.Pieces();
    for (qint64 p = file.FFirstPiece; p <= file.FLastPiece && p < ARun.Count; ++p) {
        ARun.Spoilt[size_t(p)] = 1;
        pieces[size_t(p)].Status = tpsInvalid;
    }
}

// The local data at every piece's own place. False when hashing failed.
bool TCheckTorrent::HashInPosition(TRunState &ARun)
{
    const qint64 count = ARun.Count;
    ARun.Local.resize(size_t(count));
    TPieceHasher hasher(ARun.HasherFiles, ARun.PieceLength, &FCancel, FThreads);
    // The errors reach FileProblem; a list of them all would only cost memory.
    hasher.SetKeepErrors(false);
    if (ARun.RootFd.Valid())
        hasher.SetRootFolder(ARun.RootFd.Get());
    if (FBeforeOpen)
        hasher.SetBeforeOpenHook(FBeforeOpen);
    hasher.SetMode(ARun.Mode);
    const qint64 pieceLeaves = ARun.PieceLength / c_MerkleBlockSize;
    if (ARun.Mode == phmBoth)
        ARun.V2Match.assign(size_t(count), 0);
    ARun.Spoilt.assign(size_t(count), 0);
    std::vector<TTorrentPiece> &pieces = FTorrent.Pieces();
    hasher.SetDigestHandler([&](qint64 APieceIndex, const QByteArray &ADigest) {
        if (APieceIndex < count && ARun.Mode == phmSha1) {
            ARun.Local[size_t(APieceIndex)] = ADigest;
        } else if (APieceIndex < count && !ADigest.isEmpty()) {
            QByteArray merkle = ADigest.right(c_MerkleHashSize);
            if (const qint64 from = ARun.WidenFrom[size_t(APieceIndex)]; from > 0)
                merkle = WidenMerkleRoot(merkle, from, pieceLeaves);
            if (ARun.Mode == phmMerkle) {
                ARun.Local[size_t(APieceIndex)] = merkle;
            } else {
                ARun.Local[size_t(APieceIndex)] = ADigest.left(20);
                ARun.V2Match[size_t(APieceIndex)] = merkle == FTorrent.V2Pieces()[size_t(APieceIndex)];
            }
        }
        ARun.Delivered = APieceIndex + 1;
        if (APieceIndex < count) {
            const QByteArray &local = ARun.Local[size_t(APieceIndex)];
            TTorrentPiece &piece = pieces[size_t(APieceIndex)];
            piece.Status = !local.isEmpty() && ARun.Spoilt[size_t(APieceIndex)] == 0 && local == piece.Hash
                               ? tpsValidInPos
                               : tpsInvalid;
            // The errors of every file with bytes in this piece are known:
            // the lines of the files that end here can be written now,
            // while the workers go on.
            if (ARun.Multifile)
                StreamVerdicts(ARun, APieceIndex);
        }
        if (FOnProgress)
            FOnProgress(ARun.Multifile ? ARun.Delivered : std::min(ARun.Delivered, ARun.LocalPieces),
                        ARun.ProgressTotal);
    });
    hasher.SetErrorHandler([&](const TPieceHasherFileError &AError) { FileProblem(ARun, AError); });
    if (count > 0 && hasher.Run() == phrFailed) {
        CompleteLine(AddLine(QStringLiteral("Hashing local data... ")), hasher.FailureText(), CL_ErrorRed);
        return false;
    }
    ARun.Delivered = std::min(ARun.Delivered, count);
    for (const TFileCheck &file : ARun.Files)
        if (file.FError)
            for (qint64 p = file.FFirstPiece; p <= file.FLastPiece && p < count; ++p)
                ARun.Local[size_t(p)].clear();
    for (qint64 p = 0; p < ARun.Delivered; ++p)
        if (!ARun.Local[size_t(p)].isEmpty() && ARun.Local[size_t(p)] == pieces[size_t(p)].Hash) {
            pieces[size_t(p)].Status = tpsValidInPos;
            ++ARun.InPos;
        } else {
            pieces[size_t(p)].Status = tpsInvalid;
            ARun.Result = false;
        }
    ARun.InPosPrefix = PrefixOf(pieces, tpsValidInPos);
    return true;
}

// Every local piece that failed at its own place is looked up among the
// digests of the torrent pieces that failed; each of those is claimed once,
// the lowest index first.
void TCheckTorrent::SearchOutOfPosition(TRunState &ARun)
{
    std::vector<TTorrentPiece> &pieces = FTorrent.Pieces();
    ARun.Search = FInclPiecesOutOfPos && !FCancel;
    if (ARun.Search) {
        QHash<QByteArray, QList<qint64>> failed;
        // Going through the pieces in ascending order is what puts the lowest index first in each
        // list.
        for (qint64 q = 0; q < ARun.Count; ++q)
            if (pieces[size_t(q)].Status == tpsInvalid)
                failed[pieces[size_t(q)].Hash].append(q);
        QHash<QByteArray, qsizetype> next;
        for (qint64 p = 0; p < ARun.Count; ++p) {
            const QByteArray &digest = ARun.Local[size_t(p)];
            // Local pieces that already match in place are left out, so the same local data is not
            // counted twice.
            if (digest.isEmpty() || pieces[size_t(p)].Status == tpsValidInPos)
                continue;
            const auto it = failed.constFind(digest);
            if (it == failed.constEnd())
                continue;
            // A new entry starts at 0 and moves on with each claim. If torrent pieces 2 and 5
            // failed with the same hash and three local pieces carry it, the first claims 2, the
            // second 5 and the third nothing.
            qsizetype &cursor = next[digest];
            if (cursor < it->size()) {
                pieces[size_t((*it)[cursor++])].Status = tpsValidOutOfPos;
                ++ARun.OutPos;
            }
        }
    }
    // Built even when no search was made; all its counts are then zero.
    ARun.OutPosPrefix = PrefixOf(pieces, tpsValidOutOfPos);
}

// The verdict lines; false when the check ends without its summary.
bool TCheckTorrent::WriteVerdicts(TRunState &ARun)
{
    TColor color;
    if (!ARun.Multifile) {
        const int line = AddLine(Hashing(ARun.LocalName));
        if (FCancel) {
            CompleteLine(line, s_Cancelled, CL_ErrorRed);
            ARun.Result = ARun.NameMatches;
            return false;
        }
        if (ARun.Files[0].FError) {
            CompleteLine(line, *ARun.Files[0].FError, CL_ErrorRed);
            ARun.Result = false;
            return false;
        }
        if (FOnProgress)
            FOnProgress(ARun.ProgressTotal, ARun.ProgressTotal);
        CompleteLine(line,
                     ARun.Search ? SearchVerdict(ARun.InPos, ARun.OutPos, ARun.Count, color)
                                 : InPosVerdict(ARun.InPos, ARun.Count, color),
                     color);
        return true;
    }
    for (size_t f = ARun.Streamed; f < ARun.Files.size(); ++f) {
        TFileCheck &file = ARun.Files[f];
        // A zero-length file is reached once the pieces before its offset are.
        const qint64 startPiece = file.Offset() / ARun.PieceLength;
        const bool reached = file.Len() == 0
                                 ? startPiece < ARun.Delivered ||
                                       (startPiece == ARun.Delivered && file.Offset() % ARun.PieceLength == 0)
                                 : file.FLastPiece < ARun.Delivered;
        if (!reached) {
            CompleteLine(AddLine(Hashing(DisplayPath(*file.FSubFile))), s_Cancelled, CL_ErrorRed);
            break;
        }
        WriteFileVerdict(ARun, file, CountIn(ARun.InPosPrefix, file.FFirstPiece, file.FLastPiece));
    }
    if (ARun.Search) {
        const int line =
            AddLine(QStringLiteral("Updating statistics with pieces that match but are out of position... "));
        qint64 done = ARun.Count;
        for (const TFileCheck &file : ARun.Files) {
            if (FOnProgress)
                FOnProgress(++done, ARun.ProgressTotal);
            if (file.FLine < 0)
                continue;
            const qint64 out = CountIn(ARun.OutPosPrefix, file.FFirstPiece, file.FLastPiece);
            const QString verdict =
                SearchVerdict(file.FInPos, out, file.FLastPiece - file.FFirstPiece + 1, color);
            FLog.ReplaceLine(file.FLine, Hashing(DisplayPath(*file.FSubFile)).trimmed() + u' ', color,
                             verdict);
        }
        CompleteLine(line, QStringLiteral("done."), CL_Done);
    }
    return !FCancel;
}

// The lines of the files whose verdicts can no longer change now that the
// pieces up to APiece are delivered, in order. A file's own problems are all
// known once its last piece is (the hasher reports each before the first
// piece it names), a piece's once every file with bytes in it has ended: the
// pieces before the first file not yet ended.
void TCheckTorrent::StreamVerdicts(TRunState &ARun, qint64 APiece)
{
    const auto lastPiece = [&](const TFileCheck &AFile) {
        // A zero-length file's problem is known with the piece where it lies.
        return AFile.Len() == 0 ? AFile.Offset() / ARun.PieceLength : AFile.FLastPiece;
    };
    while (ARun.Ended < ARun.Files.size() && lastPiece(ARun.Files[ARun.Ended]) <= APiece)
        ++ARun.Ended;
    const qint64 openFrom =
        ARun.Ended < ARun.Files.size() ? ARun.Files[ARun.Ended].Offset() / ARun.PieceLength : ARun.Count;
    const std::vector<TTorrentPiece> &pieces = FTorrent.Pieces();
    while (ARun.Streamed < ARun.Ended) {
        TFileCheck &file = ARun.Files[ARun.Streamed];
        if (file.Len() > 0 && file.FLastPiece >= openFrom)
            return;
        qint64 inPos = 0;
        for (qint64 p = file.FFirstPiece; p <= file.FLastPiece; ++p)
            inPos += pieces[size_t(p)].Status == tpsValidInPos ? 1 : 0;
        WriteFileVerdict(ARun, file, inPos);
        ++ARun.Streamed;
    }
}

// The line of one file: its problem, or how many of its AInPos pieces match.
void TCheckTorrent::WriteFileVerdict(TRunState &ARun, TFileCheck &AFile, qint64 AInPos)
{
    AFile.FLine = AddLine(Hashing(DisplayPath(*AFile.FSubFile)));
    if (AFile.FError) {
        CompleteLine(AFile.FLine, *AFile.FError, CL_ErrorRed);
        ARun.Result = false;
        AFile.FLine = -1;
    } else if (AFile.Len() == 0) {
        CompleteLine(AFile.FLine, QStringLiteral("skipped (file size is zero)."), CL_Done);
        AFile.FLine = -1;
    } else {
        TColor color;
        AFile.FInPos = AInPos;
        const QString verdict = InPosVerdict(AInPos, AFile.FLastPiece - AFile.FFirstPiece + 1, color);
        CompleteLine(AFile.FLine, verdict, color);
    }
}

// A hybrid torrent is checked on both halves at once: each piece's v1 and v2
// digests must agree on whether it matches.
void TCheckTorrent::CompareHalves(TRunState &ARun)
{
    if (FTorrent.Version() != tvHybrid)
        return;
    const int line = AddLine(QStringLiteral("Comparing the v1 and v2 hashes of the torrent... "));
    if (!FTorrent.V2Mismatch().isEmpty()) {
        CompleteLine(line,
                     QStringLiteral("the halves disagree (%1); only the v1 pieces were checked.")
                         .arg(FTorrent.V2Mismatch()),
                     CL_ErrorRed);
        ARun.Result = false;
        return;
    }
    const std::vector<TTorrentPiece> &pieces = FTorrent.Pieces();
    for (qint64 p = 0; p < ARun.Delivered; ++p)
        if (!ARun.Local[size_t(p)].isEmpty() &&
            (pieces[size_t(p)].Status == tpsValidInPos) != (ARun.V2Match[size_t(p)] != 0))
            ++ARun.Disagree;
    if (ARun.Disagree == 0) {
        CompleteLine(line, QStringLiteral("both agree."), CL_Done);
        return;
    }
    CompleteLine(line, QStringLiteral("they disagree on %1 pieces.").arg(ARun.Disagree), CL_ErrorRed);
    ARun.Result = false;
}

void TCheckTorrent::WriteSummary(TRunState &ARun)
{
    if (ARun.Count > 0) {
        FStats.dPercentagePiecesMatchingOverall =
            double(ARun.InPos + ARun.OutPos) * 100.0 / double(ARun.Count);
        if (ARun.Search)
            FStats.dPercentagePiecesMatchingAndInPosition =
                ARun.InPos + ARun.OutPos > 0 ? double(ARun.InPos) * 100.0 / double(ARun.InPos + ARun.OutPos)
                                             : 0.0;
        QString text = QStringLiteral("Overall %1% of the pieces match.")
                           .arg(Percent(FStats.dPercentagePiecesMatchingOverall));
        if (ARun.Search)
            text += QStringLiteral(" %1% of the matching pieces are in position.")
                        .arg(Percent(FStats.dPercentagePiecesMatchingAndInPosition));
        AddLine(text, true);
    }
    if (!ARun.Multifile)
        ARun.Result = ARun.NameMatches && ARun.Disagree == 0 &&
                      (FTorrent.Version() != tvHybrid || FTorrent.V2Mismatch().isEmpty()) &&
                      (ARun.Count == 0 || FStats.dPercentagePiecesMatchingOverall >= 100.0) &&
                      (!ARun.Search || FStats.dPercentagePiecesMatchingAndInPosition >= 100.0);
}

namespace {

const QString s_Decoding = QStringLiteral("Decoding torrent file...");
const QString s_DecodingCancelled = QStringLiteral("terminated (decoding file cancelled by user).");

void LogThereWereErrors(TProcessLog &ALog)
{
    ALog.AddLine();
    ALog.AddLine(QStringLiteral("There were errors."));
}

} // namespace

// On failure the log is already closed with its error lines, so the caller need not add any;
// AError is handed to the open call for the reason.
bool LogOpenTorrentFile(TProcessLog &ALog, QFile &AFile, const QString &APath, QString &AError)
{
    ALog.AddLine(QStringLiteral("Opening torrent file..."));
    if (!OpenRegularFileForReading(AFile, APath, AError)) {
        ALog.CompleteLastLine(QStringLiteral(" file cannot be found or opened."), CL_ErrorRed);
        LogThereWereErrors(ALog);
        return false;
    }
    ALog.CompleteLastLine(QStringLiteral(" done."), CL_Done);
    return true;
}

void LogDecodingTorrentFile(TProcessLog &ALog)
{
    // This must still be the last line of the log when LogTorrentFileDecoded() runs, because that
    // function replaces the last line.
    ALog.AddLine(s_Decoding);
}

void LogTorrentFileDecoded(TProcessLog &ALog, const TTorrentFile &ATorrent, bool ALoaded, bool ACancelled)
{
    // The line is written anew: the page's progress dots go.
    const int line = ALog.LineCount() - 1;
    // Tested before the torrent's own error, so a cancelled load is logged as cancelled even if no
    // error text was set.
    if (ALoaded && ACancelled) {
        ALog.ReplaceLine(line, s_Decoding + u' ', CL_ErrorRed, s_DecodingCancelled);
    } else if (ALoaded && ATorrent.Error().isEmpty()) {
        ALog.ReplaceLine(line, s_Decoding + u' ', CL_Done, QStringLiteral("done."));
    } else {
        const QString error = ATorrent.Error().isEmpty() ? QString() : ATorrent.Error().first();
        ALog.ReplaceLine(line, s_Decoding + u' ', CL_ErrorRed, error);
        // A cancelled decoding can also arrive as the torrent's error text; it is not counted as
        // an error, so the closing line is left out.
        if (error != s_DecodingCancelled)
            LogThereWereErrors(ALog);
    }
}
