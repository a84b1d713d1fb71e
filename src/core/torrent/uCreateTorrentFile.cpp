// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (c) Sonoquill developers
#include "torrent/uCreateTorrentFile.h"

#include "uVersion.h"

#include "misc/uAtomicFile.h"
#include "misc/uMiscFunc.h"
#include "misc/uMiscMessages.h"
#include "misc/uUniqueFd.h"
#include "torrent/uBencode.h"
#include "torrent/uPieceHasher.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <fcntl.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

namespace {

const QString s_Cancelled = QStringLiteral("??? (processing cancelled by user)");

QString SystemText(const QString &AMessage)
{
    QString text = ConvertFirstCharToLowerCase(AMessage);
    if (!text.endsWith(u'.'))
        text += u'.';
    return text;
}

QString CommentText(const QString &AComment)
{
    QString text = AComment;
    while (!text.isEmpty() &&
           (text.back() == u' ' || text.back() == u'\t' || text.back() == u'\r' || text.back() == u'\n'))
        text.chop(1);
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(u'\r', u'\n');
    text.replace(QStringLiteral("\n"), QStringLiteral("\r\n"));
    return text;
}

} // namespace

TCreateTorrentDefaults GetCreateTorrentDefaults(const QString &ASourceFile, const QString &ASourceFolder,
                                                const QString &ASaveTo)
{
    const bool isFile = !ASourceFile.isEmpty();
    TCreateTorrentDefaults defaults;
    defaults.DownloadsAs = isFile ? QFileInfo(ASourceFile).fileName() : GetLastSubDir(ASourceFolder);
    QString folder = ASaveTo;
    if (folder.isEmpty()) {
        folder = isFile ? QFileInfo(ASourceFile).absolutePath()
                        : QFileInfo(QDir::cleanPath(ASourceFolder)).absolutePath();
        if (!folder.endsWith(u'/'))
            folder += u'/';
    }
    defaults.TorrentFile = folder + defaults.DownloadsAs + QStringLiteral(".torrent");
    return defaults;
}

TCreateTorrentFile::TCreateTorrentFile(const TCreateTorrentOptions &AOptions) : FOptions(AOptions) {}

QString TCreateTorrentFile::CreatedBy()
{
    return QStringLiteral("%1 v%2.%3")
        .arg(QString::fromLatin1(s_CreatedByProduct), QString::fromLatin1(s_VersionText))
        .arg(i_VersionBuild);
}

QString TCreateTorrentFile::SizeNoteText()
{
    return QStringLiteral(
        "Note that the created torrent file may be rejected by a tracker because the file size "
        "exceeds 1 MB.\r\rIf you need to create a smaller torrent file from the same source, "
        "choose a larger piece size.");
}

void TCreateTorrentFile::Progress(qint64 ADelta)
{
    FProgressValue += ADelta;
    if (FOnProgress)
        FOnProgress(std::min(FProgressValue, FProgressMax), FProgressMax);
}

bool TCreateTorrentFile::CheckCancel()
{
    Progress(0);
    if (!FCancel)
        return false;
    Complete(s_Cancelled, CL_ErrorRed);
    return true;
}

bool TCreateTorrentFile::SourceAndTorrentfileFolderExist()
{
    if (!QFileInfo(QFileInfo(FOptions.FTorrentFile).absolutePath()).isDir()) {
        Line(QStringLiteral("The directory to save the torrent file to cannot be found."), CL_ErrorRed);
        return false;
    }
    const bool isFile = FOptions.FSourceFolder.isEmpty();
    const QFileInfo source(isFile ? FOptions.FSourceFile : FOptions.FSourceFolder);
    if (isFile ? !source.isFile() : !source.isDir()) {
        Line(QStringLiteral("%1 to create torrent from cannot be found.")
                 .arg(isFile ? QStringLiteral("File") : QStringLiteral("Folder")),
             CL_ErrorRed);
        return false;
    }
    return true;
}

TCreateTorrentResult TCreateTorrentFile::Run()
{
    FProgressValue = 0;
    FProgressMax = 1000;
    FSizeExceedsLimit = false;
    bool ok = SourceAndTorrentfileFolderExist();
    if (ok) {
        const QString source =
            FOptions.FSourceFolder.isEmpty() ? FOptions.FSourceFile : FOptions.FSourceFolder;
        ok = GetFileListForTorrentToCreate(source, FOptions.FExcludeFromFileList, FList, FLog, &FCancel,
                                           [this] { Progress(1); });
    }
    if (ok && !FCancel && QFileInfo::exists(FOptions.FTorrentFile)) {
        Line(QStringLiteral("Deleting existing torrent file... "));
        if (FOnOverwrite && !FOnOverwrite(FOptions.FTorrentFile)) {
            FCancel = true;
            Complete(s_Cancelled, CL_ErrorRed);
        } else {
            // The new file replaces the old one when it is complete; until
            // then, and when the run fails, the old one stays.
            Done();
        }
    }
    if (ok && !FCancel)
        ok = GenerateAndSaveTorrentFileData();

    const auto closing = [this](const QString &AText) {
        Line(QString());
        Line(AText);
    };
    if (!ok) {
        closing(QStringLiteral("There were errors."));
        closing(QStringLiteral("Creating torrent file was terminated."));
        return ctrError;
    }
    if (FCancel) {
        closing(QStringLiteral("No errors occurred."));
        closing(QStringLiteral("Creating torrent file was aborted."));
        return ctrCancelled;
    }
    closing(QStringLiteral("No errors occurred."));
    return ctrSuccess;
}

// False on an error; true on success and on cancel (FCancel tells them apart).
// The output is only renamed into place when everything was written.
bool TCreateTorrentFile::GenerateAndSaveTorrentFileData()
{
    const bool isFile = FOptions.FSourceFolder.isEmpty();
    QString downloadsAs = FOptions.FDownloadsAs;
    if (downloadsAs.isEmpty())
        downloadsAs =
            isFile ? QFileInfo(FOptions.FSourceFile).fileName() : GetLastSubDir(FOptions.FSourceFolder);

    Line(QStringLiteral("Creating empty torrent file... "));
    TAtomicFile file;
    if (!file.Open(FOptions.FTorrentFile)) {
        Complete(SystemText(file.errorString()), CL_ErrorRed);
        return false;
    }
    TBencodeWriter out(file);
    try {
        TBencodeWriter::TScope torrent = out.Dict();
        Done();
        WriteAnnounce(out);
        WriteProperties(out);
        if (CheckCancel())
            return true;

        Line(isFile ? QStringLiteral("Writing file name and length to torrent file... ")
                    : QStringLiteral("Writing file list to torrent file... "));
        out.Key("info");
        TBencodeWriter::TScope info = out.Dict();
        TFilesToHash files;
        TStep step = WriteFiles(out, downloadsAs, files);
        if (step == TStep::GoOn)
            step = WritePieces(out, file, files);
        if (step != TStep::GoOn)
            return step == TStep::Stopped;

        if (FOptions.FPrivate) {
            Line(QStringLiteral("Writing 'private' flag to torrent file..."));
            out.Key("private");
            out.Integer(1);
            Done();
        }
        info.End();
        torrent.End();
        if (!file.Commit()) {
            Line(SystemText(file.errorString()), CL_ErrorRed);
            return false;
        }
        FProgressValue = FProgressMax;
        Progress(0);
        Line(QString());
        Line(QStringLiteral("Torrent file successfully created and saved."));
    } catch (const TBencodeWriteError &AError) {
        Complete(SystemText(AError.Text), CL_ErrorRed);
        return false;
    }
    if (!isFile)
        FSizeExceedsLimit = QFileInfo(FOptions.FTorrentFile).size() > MaxSizeTorrentFile;
    return true;
}

void TCreateTorrentFile::WriteAnnounce(TBencodeWriter &AOut)
{
    Line(QStringLiteral("Writing announce URL to torrent file... "));
    if (FOptions.FPeersSource == psNoTracker) {
        Complete(QStringLiteral("skipped (trackerless torrent)."), CL_Done);
        return;
    }
    AOut.Key("announce");
    AOut.Text(FOptions.FPeersSource == psSingleTracker ? FOptions.FAnnounce
                                                       : FOptions.FAnnounceList.value(0));
    Done();
    if (FOptions.FPeersSource == psSingleTracker)
        return;
    // One tier per run of lines; an empty line starts the next tier.
    Line(QStringLiteral("Writing announce list to torrent file... "));
    AOut.Key("announce-list");
    QList<QStringList> lines(1);
    for (const QString &line : std::as_const(FOptions.FAnnounceList)) {
        if (line.isEmpty())
            lines.append(QStringList());
        else
            lines.back() << line;
    }
    TBencodeWriter::TScope tiers = AOut.List();
    for (const QStringList &urls : std::as_const(lines)) {
        TBencodeWriter::TScope tier = AOut.List();
        for (const QString &url : urls)
            AOut.Text(url);
        tier.End();
    }
    tiers.End();
    Done();
}

void TCreateTorrentFile::WriteProperties(TBencodeWriter &AOut)
{
    const QString comment = CommentText(FOptions.FComment);
    if (!comment.isEmpty()) {
        Line(QStringLiteral("Writing comment to torrent file... "));
        AOut.Key("comment");
        AOut.Text(comment);
        Done();
    }

    Line(QStringLiteral("Writing name of file generating application to torrent file... "));
    AOut.Key("created by");
    AOut.Text(CreatedBy());
    Done();

    Line(QStringLiteral("Writing creation date and time to torrent file... "));
    AOut.Key("creation date");
    AOut.Integer(FOptions.FCreationDate >= 0 ? FOptions.FCreationDate : QDateTime::currentSecsSinceEpoch());
    Done();

    Line(QStringLiteral("Writing UTF-8 encoding flag to torrent file..."));
    AOut.Key("encoding");
    AOut.Text(QStringLiteral("UTF-8"));
    Done();
}

// Inside the info dictionary: the file's length or the file list, and the name.
TCreateTorrentFile::TStep TCreateTorrentFile::WriteFiles(TBencodeWriter &AOut, const QString &ADownloadsAs,
                                                         TFilesToHash &AFiles)
{
    const auto sizeFailed = [this](const QString &AName) {
        Complete(QStringLiteral("failed to get size of file '%1' (%2).")
                     .arg(AName, ConvertFirstCharToLowerCase(SysErrorMessage(ENOENT))),
                 CL_ErrorRed);
        return TStep::Failed;
    };
    if (FOptions.FSourceFolder.isEmpty()) {
        const QFileInfo info(FOptions.FSourceFile);
        if (!info.isFile())
            return sizeFailed(info.fileName());
        AOut.Key("length");
        AOut.Integer(info.size());
        AOut.Key("name");
        AOut.Text(ADownloadsAs);
        Done();
        Progress(1);
        AFiles.Files << TPieceHasherFile{QFile::encodeName(info.absoluteFilePath()), info.size()};
        AFiles.LogNames << info.fileName();
        return TStep::GoOn;
    }

    AOut.Key("files");
    TBencodeWriter::TScope list = AOut.List();
    for (qsizetype i = 0; i < FList.FFiles.size(); ++i) {
        const QString &relative = FList.FFiles[i];
        const QFileInfo info(FOptions.FSourceFolder + relative);
        TBencodeWriter::TScope entry = AOut.Dict();
        if (!info.isFile())
            return sizeFailed(relative);
        AOut.Key("length");
        AOut.Integer(info.size());
        AOut.Key("path");
        TBencodeWriter::TScope path = AOut.List();
        for (const QString &component : relative.split(u'/'))
            AOut.Text(component);
        path.End();
        entry.End();
        AFiles.Files << TPieceHasherFile{QFile::encodeName(relative), info.size()};
        AFiles.LogNames << relative;
        if (i % 10 == 0 && CheckCancel())
            return TStep::Stopped;
        if (i % 500 == 0)
            Progress(1);
    }
    list.End();
    Done();
    Progress(1);
    Line(QStringLiteral("Writing 'Downloads as' property to torrent file... "));
    AOut.Key("name");
    AOut.Text(ADownloadsAs);
    Done();
    return TStep::GoOn;
}

// The piece length and the pieces, hashed straight into the output; the
// per-file lines open as the pieces reach each file.
TCreateTorrentFile::TStep TCreateTorrentFile::WritePieces(TBencodeWriter &AOut, TAtomicFile &AFile,
                                                          const TFilesToHash &AFiles)
{
    const QList<TPieceHasherFile> &hashFiles = AFiles.Files;
    qint64 total = 0;
    for (const TPieceHasherFile &hashFile : hashFiles)
        total += hashFile.FSize;
    Line(QStringLiteral("Writing piece size and number of pieces to torrent file... "));
    const qint64 pieceLength = GetPieceSize(total, FOptions.FPieceSizeIndex);
    AOut.Key("piece length");
    AOut.Integer(pieceLength);
    AOut.Key("pieces");
    const qint64 pieces = GetNumberOfPieces(total, pieceLength);
    if (pieces > MaxNumberPieces && FOptions.FPieceSizeIndex != i_PieceSizeAutomatic) {
        Complete(QStringLiteral("too many pieces in the torrent (chosen piece size is too small)."),
                 CL_ErrorRed);
        return TStep::Failed;
    }
    AOut.StringHead(pieces * 20);
    Done();
    FProgressMax = FProgressValue + pieces;
    Progress(0);

    std::vector<qint64> offsets;
    offsets.reserve(size_t(hashFiles.size()));
    qint64 offset = 0;
    for (const TPieceHasherFile &hashFile : hashFiles) {
        offsets.push_back(offset);
        offset += hashFile.FSize;
    }
    qsizetype nextFile = 0;
    const auto openFilesBefore = [&](qint64 AEnd, qsizetype AAtLeast) {
        while (nextFile < hashFiles.size() && (offsets[size_t(nextFile)] < AEnd || nextFile <= AAtLeast)) {
            if (nextFile > 0)
                Done();
            Line(QStringLiteral("Hashing file '%1' and writing hash to torrent file... ")
                     .arg(AFiles.LogNames[nextFile]));
            ++nextFile;
        }
    };
    const qint64 progressBase = FProgressValue;
    bool failed = false;
    QString writeError;
    TPieceHasher hasher(hashFiles, pieceLength, &FCancel);
    // Files are read beneath the source folder, as the check reads them:
    // a link that comes to lead outside meanwhile is not followed.
    const bool isFile = FOptions.FSourceFolder.isEmpty();
    const TUniqueFd sourceFd(isFile ? -1
                                    : ::open(QFile::encodeName(FOptions.FSourceFolder).constData(),
                                             O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!isFile && !sourceFd.Valid()) {
        Complete(SystemText(QString::fromLocal8Bit(std::strerror(errno))), CL_ErrorRed);
        return TStep::Failed;
    }
    if (sourceFd.Valid())
        hasher.SetRootFolder(sourceFd.Get());
    hasher.SetErrorHandler([&](const TPieceHasherFileError &AError) {
        if (failed)
            return;
        openFilesBefore(-1, AError.FFileIndex);
        QString message = AError.FMessage;
        if (AError.FKind == phfShort)
            message = QStringLiteral("Unexpected end of file");
        Complete(SystemText(message), CL_ErrorRed);
        failed = true;
        FCancel = true;
    });
    hasher.SetDigestHandler([&](qint64 APiece, const QByteArray &ADigest) {
        if (failed)
            return;
        if (ADigest.size() != 20) {
            failed = true;
            FCancel = true;
            return;
        }
        openFilesBefore((APiece + 1) * pieceLength, -1);
        if (AFile.write(ADigest) != ADigest.size()) {
            writeError = AFile.errorString();
            failed = true;
            FCancel = true;
        }
    });
    hasher.SetProgressHandler([&](qint64 ABytesDone) {
        FProgressValue = progressBase + ABytesDone / pieceLength;
        Progress(0);
    });
    const TPieceHasherResult result = hasher.Run();
    if (!writeError.isEmpty())
        throw TBencodeWriteError{writeError};
    if (failed)
        return TStep::Failed;
    if (result == phrFailed) {
        Complete(SystemText(hasher.FailureText()), CL_ErrorRed);
        return TStep::Failed;
    }
    if (result == phrCancelled || FCancel) {
        Complete(s_Cancelled, CL_ErrorRed);
        return TStep::Stopped;
    }
    openFilesBefore(total + 1, hashFiles.size() - 1);
    Done();
    return TStep::GoOn;
}
