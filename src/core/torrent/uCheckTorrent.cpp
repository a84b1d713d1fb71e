// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (c) Sonoquill developers
#include "torrent/uCheckTorrent.h"

#include "misc/uMiscMessages.h"
#include "misc/uUniqueFd.h"
#include "torrent/uFileListCreateTorrentFile.h"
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
const QString s_ErrorProcessing =
    QStringLiteral("error processing local file (file does not exist, or file cannot be opened/read).");
const QString s_TooBig =
    QStringLiteral("invalid file (size of local file is bigger than specified by torrent file).");
const QString s_Missing = QStringLiteral("file is missing.");
const QString s_Outside = QStringLiteral("refused (the path leads outside the selected folder).");


struct TFileCheck {
    const TTorrentSubFile *FSubFile = nullptr; // null for a single-file torrent
    qint64 FOffset = 0;
    qint64 FLen = 0;
    qint64 FFirstPiece = 0;
    qint64 FLastPiece = -1; // below FFirstPiece: no pieces
    QString FError;         // set: the file is not used, its pieces fail (one of the texts above)
    qint64 FInPos = 0;
    int FLine = -1;
};

QString Hashing(const QString &AName)
{
    return QStringLiteral("Hashing local file '%1'... ").arg(AName);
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

QString TCheckTorrent::LineText(const TCheckTorrentLogLine &ALine)
{
    QString text;
    for (const TCheckTorrentLogPart &part : ALine)
        text += part.FText;
    return text;
}

int TCheckTorrent::AddLine(const QString &AText, bool AEmptyLineBefore)
{
    if (AEmptyLineBefore)
        AddLine(QString());
    FLastLine = {TCheckTorrentLogPart{AText, CL_SystemWindowText}};
    if (FKeepLines)
        FLines.append(FLastLine);
    const int index = FLineCount++;
    if (FOnLog)
        FOnLog(index, FLastLine);
    return index;
}

void TCheckTorrent::CompleteLine(int AIndex, const QString &AText, TColor AColor)
{
    const bool last = AIndex == FLineCount - 1;
    TCheckTorrentLogLine line = last ? FLastLine : FKeepLines ? FLines[AIndex] : TCheckTorrentLogLine{};
    line.append(TCheckTorrentLogPart{AText, AColor});
    SetLine(AIndex, line);
}

void TCheckTorrent::ReplaceLine(int AIndex, const QString &AText, const QString &AText2, TColor AColor)
{
    SetLine(AIndex, {TCheckTorrentLogPart{AText + u' ', CL_SystemWindowText}, TCheckTorrentLogPart{AText2, AColor}});
}

void TCheckTorrent::SetLine(int AIndex, const TCheckTorrentLogLine &ALine)
{
    if (AIndex == FLineCount - 1)
        FLastLine = ALine;
    if (FKeepLines)
        FLines[AIndex] = ALine;
    if (FOnLog)
        FOnLog(AIndex, ALine);
}

bool TCheckTorrent::Run()
{
    const bool free = Check(FTorrent.Multifile());
    AddLine(free ? QStringLiteral("No errors occurred.") : QStringLiteral("There were errors."), true);
    if (FCancel)
        AddLine(QStringLiteral("Checking torrent was aborted."), true);
    return free && !FCancel;
}

bool TCheckTorrent::Check(bool AMultifile)
{
    std::vector<TTorrentPiece> &pieces = FTorrent.Pieces();
    for (TTorrentPiece &piece : pieces)
        piece.Status = tpsInvalid;
    const qint64 count = qint64(pieces.size());
    const qint64 pieceLength = FTorrent.PieceLength();

    // The name check.
    QString root;
    QString localName;
    if (AMultifile) {
        root = QDir(FToCheckTorrentAgainst).absolutePath();
        localName = QFileInfo(root).fileName();
    } else {
        const QFileInfo info(FToCheckTorrentAgainst);
        root = info.absolutePath();
        localName = info.fileName();
    }
    const int checkLine = AddLine(AMultifile ? QStringLiteral("Checking selected folder... ")
                                             : QStringLiteral("Checking selected file... "));
    const QString what = AMultifile ? QStringLiteral("subfolder name") : QStringLiteral("file name");
    const bool nameMatches = localName.compare(FTorrent.Name(), Qt::CaseInsensitive) == 0;
    CompleteLine(checkLine,
                 what + (nameMatches ? QStringLiteral(" matches 'Downloads as' property.")
                                     : QStringLiteral(" does not match 'Downloads as' property.")),
                 nameMatches ? CL_Done : CL_ErrorRed);
    bool result = nameMatches;

    if (pieceLength <= 0) {
        AddLine(QStringLiteral("Invalid torrent file (piece length is not positive)."));
        return false;
    }
    if (count != GetNumberOfPieces(FTorrent.Len(), pieceLength)) {
        AddLine(QStringLiteral("Invalid torrent file (the number of pieces does not fit the total size)."));
        return false;
    }

    // The files: every data file of the torrent is one hasher file (pad files
    // as zeros) and, but for the pad files, one line of the log. A file's
    // problems come from opening it beneath the chosen folder, which is also
    // what keeps every read inside that folder.
    std::vector<TFileCheck> files;
    QList<TPieceHasherFile> hasherFiles;
    std::vector<int> checkOfHasherFile;
    TUniqueFd rootFd;
    qint64 localSize = 0;
    if (AMultifile) {
        rootFd.Reset(::open(QFile::encodeName(root).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        const std::vector<TTorrentSubFile> &subFiles = FTorrent.Files();
        files.reserve(subFiles.size());
        hasherFiles.reserve(qsizetype(subFiles.size()));
        checkOfHasherFile.reserve(subFiles.size());
        for (const TTorrentSubFile &subFile : subFiles) {
            if (subFile.Pad) {
                hasherFiles.append({QByteArray(), subFile.Len, phsZeros});
                checkOfHasherFile.push_back(-1);
                continue;
            }
            TFileCheck file;
            file.FSubFile = &subFile;
            file.FOffset = subFile.Offset;
            file.FLen = subFile.Len;
            if (!rootFd.Valid())
                file.FError = s_Missing;
            hasherFiles.append({subFile.RawPath, subFile.Len, rootFd.Valid() ? phsFile : phsNone});
            checkOfHasherFile.push_back(int(files.size()));
            files.push_back(file);
        }
    } else {
        TFileCheck file;
        file.FLen = FTorrent.Len();
        const QByteArray local = QFile::encodeName(QFileInfo(FToCheckTorrentAgainst).absoluteFilePath());
        struct stat st {};
        if (::stat(local.constData(), &st) != 0 || !S_ISREG(st.st_mode))
            file.FError = s_ErrorProcessing;
        else if (st.st_size == 0)
            file.FError = QStringLiteral("invalid local file (file size is zero).");
        else if (st.st_size > file.FLen)
            file.FError = s_TooBig;
        if (!file.FError.isEmpty()) {
            CompleteLine(AddLine(Hashing(localName)), file.FError, CL_ErrorRed);
            return false;
        }
        localSize = st.st_size;
        hasherFiles.append({local, file.FLen, phsFile});
        checkOfHasherFile.push_back(0);
        files.push_back(file);
    }
    for (TFileCheck &file : files) {
        if (file.FLen > 0) {
            file.FFirstPiece = file.FOffset / pieceLength;
            file.FLastPiece = (file.FOffset + (file.FLen - 1)) / pieceLength;
        }
    }

    // In-position pass: the local data at every piece's own place.
    // Single file: its own pieces are hashed, then compared with the torrent's.
    const qint64 localPieces = AMultifile ? 0 : GetNumberOfPieces(localSize, pieceLength);
    const qint64 progressTotal =
        count + (AMultifile ? (FInclPiecesOutOfPos ? qint64(files.size()) : 0) : localPieces);
    std::vector<QByteArray> local(static_cast<size_t>(count));
    qint64 delivered = 0;
    TPieceHasher hasher(hasherFiles, pieceLength, &FCancel, FThreads);
    if (rootFd.Valid())
        hasher.SetRootFolder(rootFd.Get());
    if (FBeforeOpen)
        hasher.SetBeforeOpenHook(FBeforeOpen);
    hasher.SetDigestHandler([&](qint64 APieceIndex, const QByteArray &ADigest) {
        if (APieceIndex < count)
            local[size_t(APieceIndex)] = ADigest;
        delivered = APieceIndex + 1;
        if (FOnProgress)
            FOnProgress(AMultifile ? delivered : std::min(delivered, localPieces), progressTotal);
    });
    hasher.SetErrorHandler([&](const TPieceHasherFileError &AError) {
        const int index = checkOfHasherFile[size_t(AError.FFileIndex)];
        if (index < 0)
            return;
        TFileCheck &file = files[size_t(index)];
        if (!file.FError.isEmpty())
            return;
        switch (AError.FKind) {
        case phfShort:
            break;
        case phfMissing:
            file.FError = AMultifile ? s_Missing : s_ErrorProcessing;
            break;
        case phfOutside:
            file.FError = s_Outside;
            break;
        case phfLong:
            file.FError = s_TooBig;
            break;
        case phfUnreadable:
        case phfNotRegular:
            file.FError = s_ErrorProcessing;
            // The system's reason, for the user who wonders why.
            DebugErrorMessageBox(nullptr,
                                 AError.FMessage.isEmpty() ? QStringLiteral("Not a regular file") : AError.FMessage,
                                 (AMultifile ? QStringLiteral("HashLocalFolderAgainst")
                                             : QStringLiteral("HashLocalFileAgainst"))
                                     + (AError.FOffset > 0 ? AMultifile ? QString() : QStringLiteral(" -> ReadFile")
                                        : AMultifile       ? QStringLiteral(" -> TFileStream.Create")
                                                           : QStringLiteral(" -> CreateFile")));
            break;
        }
    });
    if (count > 0 && hasher.Run() == phrFailed) {
        CompleteLine(AddLine(QStringLiteral("Hashing local data... ")), hasher.FailureText(), CL_ErrorRed);
        return false;
    }
    delivered = std::min(delivered, count);
    for (const TFileCheck &file : files)
        if (!file.FError.isEmpty())
            for (qint64 p = file.FFirstPiece; p <= file.FLastPiece && p < count; ++p)
                local[size_t(p)].clear();
    qint64 inPos = 0;
    for (qint64 p = 0; p < delivered; ++p)
        if (!local[size_t(p)].isEmpty() && local[size_t(p)] == pieces[size_t(p)].Hash) {
            pieces[size_t(p)].Status = tpsValidInPos;
            ++inPos;
        } else {
            result = false;
        }
    std::vector<qint64> inPosPrefix(size_t(count) + 1, 0);
    for (qint64 p = 0; p < count; ++p)
        inPosPrefix[size_t(p) + 1] =
            inPosPrefix[size_t(p)] + (pieces[size_t(p)].Status == tpsValidInPos ? 1 : 0);

    // Out-of-position pass: every local piece that failed at its own place is
    // looked up among the digests of the torrent pieces that failed; each of
    // those is claimed once, the lowest index first.
    qint64 outPos = 0;
    const bool search = FInclPiecesOutOfPos && !FCancel;
    if (search) {
        QHash<QByteArray, QList<qint64>> failed;
        for (qint64 q = 0; q < count; ++q)
            if (pieces[size_t(q)].Status == tpsInvalid)
                failed[pieces[size_t(q)].Hash].append(q);
        QHash<QByteArray, qsizetype> next;
        for (qint64 p = 0; p < count; ++p) {
            const QByteArray &digest = local[size_t(p)];
            if (digest.isEmpty() || pieces[size_t(p)].Status == tpsValidInPos)
                continue;
            const auto it = failed.constFind(digest);
            if (it == failed.constEnd())
                continue;
            qsizetype &cursor = next[digest];
            if (cursor < it->size()) {
                pieces[size_t((*it)[cursor++])].Status = tpsValidOutOfPos;
                ++outPos;
            }
        }
    }

    // The verdict lines.
    const auto inPosVerdict = [](qint64 AM, qint64 AN, TColor &AColor) {
        AColor = AM == AN ? CL_Done : CL_ErrorRed;
        if (AM == AN)
            return QStringLiteral("file matches completely (%1/%2 matching pieces).").arg(AM).arg(AN);
        if (AM > 0)
            return QStringLiteral("file matches only partially (%1/%2 matching pieces).").arg(AM).arg(AN);
        return QStringLiteral("file does not match (0/%1 matching pieces).").arg(AN);
    };
    const auto searchVerdict = [](qint64 AIn, qint64 AOut, qint64 AN, TColor &AColor) {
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
    };

    std::vector<qint64> outPosPrefix(size_t(count) + 1, 0);
    for (qint64 p = 0; p < count; ++p)
        outPosPrefix[size_t(p) + 1] =
            outPosPrefix[size_t(p)] + (pieces[size_t(p)].Status == tpsValidOutOfPos ? 1 : 0);

    if (!AMultifile) {
        const int line = AddLine(Hashing(localName));
        if (FCancel) {
            CompleteLine(line, s_Cancelled, CL_ErrorRed);
            return nameMatches;
        }
        if (!files[0].FError.isEmpty()) {
            CompleteLine(line, files[0].FError, CL_ErrorRed);
            return false;
        }
        if (FOnProgress)
            FOnProgress(progressTotal, progressTotal);
        TColor color;
        CompleteLine(line,
                     search ? searchVerdict(inPos, outPos, count, color) : inPosVerdict(inPos, count, color),
                     color);
    } else {
        for (TFileCheck &file : files) {
            // A zero-length file is reached once the pieces before its offset are.
            const bool reached = file.FLen == 0
                ? file.FOffset / pieceLength < delivered
                    || (file.FOffset / pieceLength == delivered && file.FOffset % pieceLength == 0)
                : file.FLastPiece < delivered;
            file.FLine = AddLine(Hashing(file.FSubFile->Path() + file.FSubFile->Name()));
            if (!reached) {
                CompleteLine(file.FLine, s_Cancelled, CL_ErrorRed);
                file.FLine = -1;
                break;
            }
            if (!file.FError.isEmpty()) {
                CompleteLine(file.FLine, file.FError, CL_ErrorRed);
                result = false;
                file.FLine = -1;
            } else if (file.FLen == 0) {
                CompleteLine(file.FLine, QStringLiteral("skipped (file size is zero)."), CL_Done);
                file.FLine = -1;
            } else {
                file.FInPos =
                    inPosPrefix[size_t(file.FLastPiece) + 1] - inPosPrefix[size_t(file.FFirstPiece)];
                TColor color;
                const QString verdict =
                    inPosVerdict(file.FInPos, file.FLastPiece - file.FFirstPiece + 1, color);
                CompleteLine(file.FLine, verdict, color);
            }
        }
        if (search) {
            const int line = AddLine(
                QStringLiteral("Updating statistics with pieces that match but are out of position... "));
            qint64 done = count;
            for (const TFileCheck &file : files) {
                if (FOnProgress)
                    FOnProgress(++done, progressTotal);
                if (file.FLine < 0)
                    continue;
                const qint64 n = file.FLastPiece - file.FFirstPiece + 1;
                const qint64 out =
                    outPosPrefix[size_t(file.FLastPiece) + 1] - outPosPrefix[size_t(file.FFirstPiece)];
                TColor color;
                const QString verdict = searchVerdict(file.FInPos, out, n, color);
                ReplaceLine(file.FLine, Hashing(file.FSubFile->Path() + file.FSubFile->Name()).trimmed(),
                            verdict, color);
            }
            CompleteLine(line, QStringLiteral("done."), CL_Done);
        }
        if (FCancel)
            return result;
    }

    if (count > 0) {
        FStats.dPercentagePiecesMatchingOverall = double(inPos + outPos) * 100.0 / double(count);
        if (search)
            FStats.dPercentagePiecesMatchingAndInPosition =
                inPos + outPos > 0 ? double(inPos) * 100.0 / double(inPos + outPos) : 0.0;
    }
    const double overall = FStats.dPercentagePiecesMatchingOverall;
    if (count > 0) {
        QString text = QStringLiteral("Overall %1% of the pieces match.").arg(Percent(overall));
        if (search)
            text += QStringLiteral(" %1% of the matching pieces are in position.")
                        .arg(Percent(FStats.dPercentagePiecesMatchingAndInPosition));
        AddLine(text, true);
    }
    if (!AMultifile)
        result = nameMatches && (count == 0 || overall >= 100.0) &&
                 (!search || FStats.dPercentagePiecesMatchingAndInPosition >= 100.0);
    return result;
}
