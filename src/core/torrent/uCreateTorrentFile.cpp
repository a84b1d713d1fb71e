// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (c) Sonoquill developers
#include "torrent/uCreateTorrentFile.h"

#include "uVersion.h"

#include "misc/uAtomicFile.h"
#include "misc/uMiscFunc.h"
#include "misc/uMiscMessages.h"
#include "misc/uUniqueFd.h"
#include "torrent/uBencode.h"
#include "torrent/uMerkle.h"
#include "torrent/uPieceHasher.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUrl>

#include <fcntl.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <vector>

namespace {

// The same ending wherever a cancel completes a line: a refused overwrite in Run, CheckCancel, and
// the end of HashFiles.
const QString s_Cancelled = QStringLiteral("??? (processing cancelled by user)");

// Turns a system message into the end of a log line. The period is added only when missing, so a
// message that already ends in one does not get two.
QString SystemText(const QString &AMessage)
{
    QString text = ConvertFirstCharToLowerCase(AMessage);
    if (!text.endsWith(u'.'))
        text += u'.';
    return text;
}

// Prepares the user's comment for the torrent: blanks and line ends at its end go, and the line
// breaks that remain become CR LF. A comment of nothing but blanks comes out empty, and
// WriteProperties then leaves the key out.
QString CommentText(const QString &AComment)
{
    QString text = AComment;
    while (!text.isEmpty() &&
           (text.back() == u' ' || text.back() == u'\t' || text.back() == u'\r' || text.back() == u'\n'))
        text.chop(1);
    // The order counts. CR LF has to shrink to LF before lone CRs are replaced; otherwise "a\r\nb"
    // would turn into "a\n\nb" and end up with two breaks. With LF as the one form left, the last
    // step cannot double a CR.
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(u'\r', u'\n');
    text.replace(QStringLiteral("\n"), QStringLiteral("\r\n"));
    return text;
}

} // namespace

bool IsValidWebSeedUrl(const QString &AUrl)
{
    if (AUrl.isEmpty() || std::any_of(AUrl.begin(), AUrl.end(), [](QChar c) { return c.isSpace(); }))
        return false;
    const QUrl url(AUrl, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    return url.isValid() && (scheme == QStringLiteral("http") || scheme == QStringLiteral("https")) &&
           !url.host().isEmpty();
}

// Proposes the torrent's name and the path to save it to. A non-empty ASourceFile wins over
// ASourceFolder. ASaveTo is put in front of the name as it stands, so it has to end with a slash.
TCreateTorrentDefaults GetCreateTorrentDefaults(const QString &ASourceFile, const QString &ASourceFolder,
                                                const QString &ASaveTo)
{
    const bool isFile = !ASourceFile.isEmpty();
    TCreateTorrentDefaults defaults;
    defaults.DownloadsAs = isFile ? QFileInfo(ASourceFile).fileName() : GetLastSubDir(ASourceFolder);
    QString folder = ASaveTo;
    if (folder.isEmpty()) {
        // cleanPath drops a trailing slash first. QFileInfo takes "/data/music/" as an empty name
        // inside that folder and would give "/data/music" as the path; cleaned to "/data/music" it
        // gives "/data", so the torrent lands beside the folder and not in it.
        folder = isFile ? QFileInfo(ASourceFile).absolutePath()
                        : QFileInfo(QDir::cleanPath(ASourceFolder)).absolutePath();
        // The parent may be the root, "/", which already ends with the slash.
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

// Adds ADelta and reports. The reported value is capped, as the steps before the hashing count
// against a provisional maximum that HashFiles replaces once the number of pieces is known. A
// delta of 0 just reports again.
void TCreateTorrentFile::Progress(qint64 ADelta)
{
    FProgressValue += ADelta;
    if (FOnProgress)
        FOnProgress(std::min(FProgressValue, FProgressMax), FProgressMax);
}

// Reports progress before it looks at FCancel, so a progress handler that cancels is obeyed in
// this same call. On true the cancel text is already written, and the caller should stop without
// completing the line again.
bool TCreateTorrentFile::CheckCancel()
{
    Progress(0);
    if (!FCancel)
        return false;
    Complete(s_Cancelled, CL_ErrorRed);
    return true;
}

// Checks the target folder first, then the source. An empty FSourceFolder means a single-file
// torrent, the rule the other methods use too.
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

// Runs the steps in order: check the paths, list the files, ask about an existing torrent file,
// then write. Two states steer it: ok turns false on an error, while a cancel leaves ok true and
// sets FCancel. FCancel is not reset here, so a cancel made before Run still counts.
TCreateTorrentResult TCreateTorrentFile::Run()
{
    FProgressValue = 0;
    // A provisional maximum for the file listing, which advances the value by one per callback;
    // HashFiles sets the real one.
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
        // Without a handler the existing file is replaced unasked. A handler that returns false
        // counts as a cancel by the user, not as an error, so ok stays true and the result is
        // ctrCancelled.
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
    // Errors are tested before FCancel, because HashFiles also sets FCancel to stop the hasher
    // after a failure. In the other order a read error would be reported as a cancel.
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

// What WriteInfoV2 works out about the files. It outlives that call because the layers are written
// by WriteTrailer, outside the info dictionary and after it is closed.
struct TCreateTorrentFile::TV2Files {
    struct TFile {
        QStringList Components; // below the torrent's folder, or the file's name
        qint64 Size = 0;
        // Index of the file's first piece, counted over the whole torrent. An empty file has no
        // piece of its own and holds the same index as the file after it.
        qint64 FirstPiece = 0;
        // Stays empty for an empty file, which gets no "pieces root" in the tree.
        QByteArray Root;
        QByteArray Layer; // files of more than one piece
    };
    std::vector<TFile> Files;
    qint64 PieceLength = 0;
    QByteArray Pieces; // hybrid: the v1 digests
};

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
        // Bencoded dictionaries need their keys in ascending byte order, and the calls here supply
        // it: announce, announce-list, comment, created by, creation date, encoding, info, then
        // piece layers and url-list from WriteTrailer. A new key has to be written at its sorted
        // place, within the info dictionary too.
        WriteAnnounce(out);
        WriteProperties(out);
        // Leaving before Commit, here or below, keeps an existing torrent file untouched.
        if (CheckCancel())
            return true;

        Line(isFile ? QStringLiteral("Writing file name and length to torrent file... ")
                    : QStringLiteral("Writing file list to torrent file... "));
        out.Key("info");
        TBencodeWriter::TScope info = out.Dict();
        // Declared out here since WriteTrailer needs it after the info dictionary is done. It
        // stays empty for a v1 torrent.
        TV2Files v2;
        TStep step = TStep::GoOn;
        if (FOptions.FTorrentVersion == tvV1) {
            TFilesToHash files;
            step = WriteFiles(out, downloadsAs, files);
            if (step == TStep::GoOn)
                step = WritePieces(out, file, files);
        } else {
            step = WriteInfoV2(out, downloadsAs, v2);
        }
        // Maps the step to this method's result: Stopped is a cancel and gives true, Failed gives
        // false. In both cases the line was already completed by the step.
        if (step != TStep::GoOn)
            return step == TStep::Stopped;

        if (FOptions.FPrivate) {
            Line(QStringLiteral("Writing 'private' flag to torrent file..."));
            out.Key("private");
            out.Integer(1);
            Done();
        }
        if (!FOptions.FSource.isEmpty()) {
            Line(QStringLiteral("Writing source to torrent file... "));
            out.Key("source");
            out.Text(FOptions.FSource);
            Done();
        }
        // The info dictionary has to be closed before the trailer, whose keys belong to the outer
        // dictionary.
        info.End();
        WriteTrailer(out, FOptions.FTorrentVersion == tvV1 ? nullptr : &v2);
        torrent.End();
        if (!file.Commit()) {
            Line(SystemText(file.errorString()), CL_ErrorRed);
            return false;
        }
        // Jumps to the full bar, whatever rounding or uncounted steps left open.
        FProgressValue = FProgressMax;
        Progress(0);
        Line(QString());
        Line(QStringLiteral("Torrent file successfully created and saved."));
    } catch (const TBencodeWriteError &AError) {
        // A write error can come from any step above, so it ends the line that step had opened.
        Complete(SystemText(AError.Text), CL_ErrorRed);
        return false;
    }
    // Measured on the committed file, and just for folder sources; for a single file the flag
    // keeps the false set in Run.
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
    // With a list of trackers, "announce" holds the first line of the list, and value(0) gives an
    // empty string instead of failing when the list is empty.
    AOut.Key("announce");
    AOut.Text(FOptions.FPeersSource == psSingleTracker ? FOptions.FAnnounce
                                                       : FOptions.FAnnounceList.value(0));
    Done();
    if (FOptions.FPeersSource == psSingleTracker)
        return;
    // One tier per run of lines; an empty line starts the next tier.
    Line(QStringLiteral("Writing announce list to torrent file... "));
    AOut.Key("announce-list");
    // Starts with one tier, so the first URL has a place to go. The lines "a", "b", "", "c" become
    // the tiers [a, b] and [c].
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
    // Cleaned before the test, so a comment of blanks writes neither a key nor a log line.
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
    // A negative FCreationDate stands for the current time; 0 and above are written as given, in
    // seconds since the epoch.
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
    // Completes the line and gives the result to return. The reason is fixed to ENOENT because
    // isFile() just says no and leaves no error code to report.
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
        // The absolute path is used because HashFiles gives the hasher no root folder for a single
        // file. The size is the one just written as "length", so the pieces are counted from the
        // same number.
        AFiles.Files << TPieceHasherFile{QFile::encodeName(info.absoluteFilePath()), info.size()};
        AFiles.LogNames << info.fileName();
        return TStep::GoOn;
    }

    AOut.Key("files");
    TBencodeWriter::TScope list = AOut.List();
    for (qsizetype i = 0; i < FList.FFiles.size(); ++i) {
        const QString &relative = FList.FFiles[i];
        // Plain concatenation: FSourceFolder has to end with a slash for this to name the file.
        const QFileInfo info(FOptions.FSourceFolder + relative);
        TBencodeWriter::TScope entry = AOut.Dict();
        // The list was made earlier, so a file may have gone or been replaced by something else
        // since then.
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
        // The path stays relative here, because HashFiles opens the source folder and has the
        // hasher read beneath it. The files have to be added in the order of the "files" list,
        // since v1 pieces run on across file borders.
        AFiles.Files << TPieceHasherFile{QFile::encodeName(relative), info.size()};
        AFiles.LogNames << relative;
        // Tests for a cancel at files 0, 10, 20 and so on, and moves the progress by one at 0,
        // 500, 1000, which keeps long lists from flooding the handler.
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

// The piece length and the pieces, hashed straight into the output.
TCreateTorrentFile::TStep TCreateTorrentFile::WritePieces(TBencodeWriter &AOut, TAtomicFile &AFile,
                                                          const TFilesToHash &AFiles)
{
    qint64 total = 0;
    for (const TPieceHasherFile &hashFile : AFiles.Files)
        total += hashFile.FSize;
    Line(QStringLiteral("Writing piece size and number of pieces to torrent file... "));
    const qint64 pieceLength = GetPieceSize(total, FOptions.FPieceSizeIndex);
    AOut.Key("piece length");
    AOut.Integer(pieceLength);
    AOut.Key("pieces");
    const qint64 pieces = GetNumberOfPieces(total, pieceLength);
    // The limit binds a piece size chosen by the user, not the automatic one. Failing after the
    // key was written does no harm to the target, as the output is dropped without a Commit.
    if (pieces > MaxNumberPieces && FOptions.FPieceSizeIndex != i_PieceSizeAutomatic) {
        Complete(QStringLiteral("too many pieces in the torrent (chosen piece size is too small)."),
                 CL_ErrorRed);
        return TStep::Failed;
    }
    // The string's length goes out before its content, which works because each SHA-1 digest takes
    // 20 bytes: 3 pieces announce 60. HashFiles then has to deliver exactly that many digests, and
    // nothing else may be written in between.
    AOut.StringHead(pieces * 20);
    Done();
    QString writeError;
    const TStep step = HashFiles(
        AFiles, pieceLength, phmSha1,
        [&](qint64, const QByteArray &ADigest) {
            // Digests go to the file directly, past the bencode writer, as the string's head is
            // already out. A short write counts as a failure.
            if (AFile.write(ADigest) == ADigest.size())
                return true;
            writeError = AFile.errorString();
            return false;
        },
        writeError);
    // HashFiles leaves the log line open on a write error; the throw takes the text to the catch
    // in GenerateAndSaveTorrentFileData, which completes it.
    if (!writeError.isEmpty())
        throw TBencodeWriteError{writeError};
    return step;
}

// Hashes the files in pieces, the per-file lines opening as the pieces reach
// each file; AOnDigest gets every piece in order and false stops the run
// (AWriteError then says why).
TCreateTorrentFile::TStep TCreateTorrentFile::HashFiles(const TFilesToHash &AFiles, qint64 APieceLength,
                                                        TPieceHasherMode AMode, const TDigestSink &AOnDigest,
                                                        QString &AWriteError)
{
    const QList<TPieceHasherFile> &hashFiles = AFiles.Files;
    const qint64 pieceLength = APieceLength;
    qint64 total = 0;
    for (const TPieceHasherFile &hashFile : hashFiles)
        total += hashFile.FSize;
    const qint64 pieces = GetNumberOfPieces(total, pieceLength);
    // From here one unit of progress is one piece, on top of what was counted so far.
    FProgressMax = FProgressValue + pieces;
    Progress(0);

    // Start of each entry in the joined data, padding entries included. The digest handler knows
    // piece numbers only, and these offsets turn them into files.
    std::vector<qint64> offsets;
    offsets.reserve(size_t(hashFiles.size()));
    qint64 offset = 0;
    for (const TPieceHasherFile &hashFile : hashFiles) {
        offsets.push_back(offset);
        offset += hashFile.FSize;
    }
    qsizetype nextFile = 0;
    bool lineOpen = false;
    // Opens the lines of the files that start before AEnd, and of those up to index AAtLeast,
    // completing the previous line each time. nextFile only moves forward, so a file gets one line
    // at most. With pieces of 16384 and two files of 10000 bytes, piece 0 ends at 16384 and opens
    // both, as the second starts at 10000.
    const auto openFilesBefore = [&](qint64 AEnd, qsizetype AAtLeast) {
        while (nextFile < hashFiles.size() && (offsets[size_t(nextFile)] < AEnd || nextFile <= AAtLeast)) {
            // Zero padding is hashed but is no file of the user's, so it is passed over without a
            // line.
            if (hashFiles[nextFile].FSource == phsFile) {
                if (lineOpen)
                    Done();
                Line(QStringLiteral("Hashing file '%1' and writing hash to torrent file... ")
                         .arg(AFiles.LogNames[nextFile]));
                lineOpen = true;
            }
            ++nextFile;
        }
    };
    const qint64 progressBase = FProgressValue;
    // Tells a failure from a user's cancel, as both set FCancel. It also silences the handlers for
    // what the hasher still delivers after the first error.
    bool failed = false;
    const int digestSize = TPieceHasher::DigestSize(AMode);
    TPieceHasher hasher(hashFiles, pieceLength, &FCancel);
    hasher.SetMode(AMode);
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
        // An end of -1 matches no offset, so just the index counts: lines are opened up to the
        // failing file, and the error then completes the line of that file.
        openFilesBefore(-1, AError.FFileIndex);
        QString message = AError.FMessage;
        if (AError.FKind == phfShort)
            message = QStringLiteral("Unexpected end of file");
        Complete(SystemText(message), CL_ErrorRed);
        failed = true;
        // Stops the hasher, which was given the address of this flag.
        FCancel = true;
    });
    hasher.SetDigestHandler([&](qint64 APiece, const QByteArray &ADigest) {
        if (failed)
            return;
        if (ADigest.size() != digestSize) {
            failed = true;
            FCancel = true;
            return;
        }
        // The piece's end is exclusive: a file starting exactly there belongs to the next piece
        // and is not announced yet.
        openFilesBefore((APiece + 1) * pieceLength, -1);
        if (!AOnDigest(APiece, ADigest)) {
            failed = true;
            FCancel = true;
        }
    });
    hasher.SetProgressHandler([&](qint64 ABytesDone) {
        // Set from the base rather than added up, since ABytesDone is a running total; the
        // division turns bytes into whole pieces.
        FProgressValue = progressBase + ABytesDone / pieceLength;
        Progress(0);
    });
    const TPieceHasherResult result = hasher.Run();
    // The failures are looked at before the cancel, because they set FCancel themselves. For a
    // write error the line is left open on purpose; the caller has the text and completes it.
    if (!AWriteError.isEmpty())
        return TStep::Failed;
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
    // Opens the lines no piece has reached, such as those of empty files at the end. For a single
    // empty file there is no piece at all: total is 0, its offset 0 lies before 1, and it still
    // gets its line.
    openFilesBefore(total + 1, hashFiles.size() - 1);
    if (lineOpen)
        Done();
    return TStep::GoOn;
}

namespace {

// The order of a v2 file tree: bencoded keys sort by their bytes, level by level.
bool TreeOrder(const QStringList &A, const QStringList &B)
{
    // Components are compared one by one, not the joined paths. Joined, "a b/x" would come before
    // "a/x", since a space sorts before a slash; by component "a" comes before "a b", as the
    // tree's keys need it.
    for (qsizetype i = 0; i < A.size() && i < B.size(); ++i) {
        // UTF-8 bytes and QString order differ beyond the basic plane: U+1F600 starts with a
        // surrogate and sorts before U+FF5E in UTF-16, but after it in UTF-8.
        const QByteArray a = A[i].toUtf8();
        const QByteArray b = B[i].toUtf8();
        if (a != b)
            return a < b;
    }
    // With a common beginning the shorter path comes first.
    return A.size() < B.size();
}

} // namespace

// A v2 or hybrid info dictionary up to its pieces: the files are hashed
// first, since the file tree that comes first holds their roots.
TCreateTorrentFile::TStep TCreateTorrentFile::WriteInfoV2(TBencodeWriter &AOut, const QString &ADownloadsAs,
                                                          TV2Files &AFiles)
{
    const bool isFile = FOptions.FSourceFolder.isEmpty();
    const bool hybrid = FOptions.FTorrentVersion == tvHybrid;
    if (isFile) {
        const QFileInfo info(FOptions.FSourceFile);
        // In a single-file torrent the one name in the tree is the torrent's own name, so the
        // source's real name is used just for reading and for the log.
        AFiles.Files.push_back({QStringList{ADownloadsAs}, info.size(), 0, {}, {}});
    } else {
        for (const QString &relative : std::as_const(FList.FFiles))
            AFiles.Files.push_back(
                {relative.split(u'/'), QFileInfo(FOptions.FSourceFolder + relative).size(), 0, {}, {}});
        // Sorting does two things for the tree: it puts the keys of each level in order, and it
        // brings files of the same folder next to each other, which writeLevel relies on for
        // grouping. The hashing and the hybrid file list follow this same order.
        std::stable_sort(AFiles.Files.begin(), AFiles.Files.end(),
                         [](const TV2Files::TFile &A, const TV2Files::TFile &B) {
                             return TreeOrder(A.Components, B.Components);
                         });
    }
    qint64 total = 0;
    for (const TV2Files::TFile &file : AFiles.Files)
        total += file.Size;
    // Chosen from the real data alone; the padding added below does not count.
    const qint64 pieceLength = GetPieceSize(total, FOptions.FPieceSizeIndex);
    AFiles.PieceLength = pieceLength;

    // Every file starts a piece: zeros fill up the piece before it.
    TFilesToHash hash;
    qint64 pieces = 0;
    for (size_t i = 0; i < AFiles.Files.size(); ++i) {
        TV2Files::TFile &file = AFiles.Files[i];
        file.FirstPiece = pieces;
        pieces += GetNumberOfPieces(file.Size, pieceLength);
        hash.Files << TPieceHasherFile{
            isFile ? QFile::encodeName(QFileInfo(FOptions.FSourceFile).absoluteFilePath())
                   : QFile::encodeName(file.Components.join(u'/')),
            file.Size};
        hash.LogNames << (isFile ? QFileInfo(FOptions.FSourceFile).fileName() : file.Components.join(u'/'));
        // Zeros needed up to the next piece border. With pieces of 32768, a file of 40000 leaves
        // 7232 in its last piece and needs 25536. The outer modulo turns a full piece into 0, for
        // exact multiples and for empty files.
        const qint64 gap = (pieceLength - file.Size % pieceLength) % pieceLength;
        // The last file gets no padding, as no file has to be aligned after it. With files of
        // 40000 and 10000 and pieces of 32768, the first takes pieces 0 and 1, the second piece 2,
        // and the joined 75536 bytes give the same 3 pieces.
        if (gap > 0 && i + 1 < AFiles.Files.size()) {
            hash.Files << TPieceHasherFile{QByteArray(), gap, phsZeros};
            hash.LogNames << QString();
        }
    }
    if (pieces > MaxNumberPieces && FOptions.FPieceSizeIndex != i_PieceSizeAutomatic) {
        Line(QStringLiteral("Writing piece size and number of pieces to torrent file... "));
        Complete(QStringLiteral("too many pieces in the torrent (chosen piece size is too small)."),
                 CL_ErrorRed);
        return TStep::Failed;
    }

    // One Merkle hash per piece, indexed by the torrent's piece number, so FirstPiece finds a
    // file's share.
    std::vector<QByteArray> merkle(static_cast<size_t>(pieces));
    if (hybrid)
        AFiles.Pieces.reserve(qsizetype(pieces * 20));
    QString error;
    const TStep step = HashFiles(
        hash, pieceLength, hybrid ? phmBoth : phmMerkle,
        [&](qint64 APiece, const QByteArray &ADigest) {
            // A hybrid digest carries both hashes: the 20 bytes of SHA-1 in front, the Merkle hash
            // at the end. Without the v1 part, the right end is the whole digest.
            if (hybrid)
                AFiles.Pieces += ADigest.left(20);
            merkle[size_t(APiece)] = ADigest.right(c_MerkleHashSize);
            return true;
        },
        error);
    if (step != TStep::GoOn)
        return step;

    // Leaves below one full piece. A hash in a layer stands for a subtree of this size, so when
    // MerkleRoot fills up an incomplete layer, it needs the hash of an all-zero subtree of the
    // same height, which is what zeroLevel selects.
    const qint64 pieceLeaves = pieceLength / c_MerkleBlockSize;
    const int zeroLevel = MerkleLevel(pieceLeaves);
    for (TV2Files::TFile &file : AFiles.Files) {
        const qint64 count = GetNumberOfPieces(file.Size, pieceLength);
        // A file of one piece has no layer, and its piece hash is the root as it stands, without
        // widening to the full piece.
        if (count == 1) {
            file.Root = merkle[size_t(file.FirstPiece)];
        } else if (count > 1) {
            // Bytes in the file's last piece, from 1 up to a full piece: 40000 - 1 * 32768 = 7232.
            const qint64 tail = file.Size - (count - 1) * pieceLength;
            QByteArray &last = merkle[size_t(file.FirstPiece + count - 1)];
            // The last piece's hash covers just the leaves of its own data, while its neighbours
            // in the layer cover pieceLeaves, so it is raised to their height. With blocks of
            // 16384, a tail of 7232 is one block to be widened to two. The result is stored back
            // because the layer and the root both have to use it.
            last = WidenMerkleRoot(last, MerkleLeafCount((tail + c_MerkleBlockSize - 1) / c_MerkleBlockSize),
                                   pieceLeaves);
            for (qint64 k = 0; k < count; ++k)
                file.Layer += merkle[size_t(file.FirstPiece + k)];
            file.Root = MerkleRoot(file.Layer, MerkleLeafCount(count), zeroLevel);
        }
        // An empty file has no root and is left out of this test; for the others a root of the
        // wrong size would spoil the length announced for "pieces root".
        if (count > 0 && file.Root.size() != c_MerkleHashSize) {
            Line(QStringLiteral("Writing file tree to torrent file... "));
            Complete(QStringLiteral("failed to compute the SHA-256 digests."), CL_ErrorRed);
            return TStep::Failed;
        }
    }

    Line(QStringLiteral("Writing file tree to torrent file... "));
    AOut.Key("file tree");
    // Files in tree order: the files [ABegin, AEnd) share their first ADepth components.
    const std::function<void(size_t, size_t, qsizetype)> writeLevel = [&](size_t ABegin, size_t AEnd,
                                                                          qsizetype ADepth) {
        TBencodeWriter::TScope level = AOut.Dict();
        // Writes a file as an entry, or a run of files in the same folder as one nested
        // dictionary. For a/x, a/y and b, the run of "a" is [0, 2) and goes one level down with
        // depth 1; then i jumps to 2 and b is written.
        for (size_t i = ABegin; i < AEnd;) {
            const TV2Files::TFile &file = AFiles.Files[i];
            const QString &name = file.Components[ADepth];
            AOut.Text(name);
            if (ADepth + 1 < file.Components.size()) {
                size_t end = i + 1;
                // The size test comes first, so a path that ends at this level is not taken into
                // the folder's run.
                while (end < AEnd && AFiles.Files[end].Components.size() > ADepth + 1 &&
                       AFiles.Files[end].Components[ADepth] == name)
                    ++end;
                writeLevel(i, end, ADepth + 1);
                i = end;
                continue;
            }
            TBencodeWriter::TScope node = AOut.Dict();
            AOut.Text(QString());
            TBencodeWriter::TScope leaf = AOut.Dict();
            AOut.Key("length");
            AOut.Integer(file.Size);
            // An empty file is listed by its length alone.
            if (file.Size > 0) {
                AOut.Key("pieces root");
                AOut.StringHead(c_MerkleHashSize);
                AOut.Raw(file.Root);
            }
            leaf.End();
            node.End();
            ++i;
        }
        level.End();
    };
    writeLevel(0, AFiles.Files.size(), 0);
    Done();

    // The v1 half of a hybrid torrent. A single file needs no padding, so its length is enough.
    if (hybrid && isFile) {
        AOut.Key("length");
        AOut.Integer(AFiles.Files.front().Size);
    } else if (hybrid) {
        Line(QStringLiteral("Writing file list to torrent file... "));
        AOut.Key("files");
        TBencodeWriter::TScope list = AOut.List();
        for (size_t i = 0; i < AFiles.Files.size(); ++i) {
            const TV2Files::TFile &file = AFiles.Files[i];
            TBencodeWriter::TScope entry = AOut.Dict();
            AOut.Key("length");
            AOut.Integer(file.Size);
            AOut.Key("path");
            TBencodeWriter::TScope path = AOut.List();
            for (const QString &component : file.Components)
                AOut.Text(component);
            path.End();
            entry.End();
            // Has to repeat the gaps given to the hasher above, in size and place. The v1 pieces
            // were hashed over those zeros, so a pad entry missing here would shift the files
            // after it against their pieces.
            const qint64 gap = (pieceLength - file.Size % pieceLength) % pieceLength;
            if (gap > 0 && i + 1 < AFiles.Files.size()) {
                TBencodeWriter::TScope pad = AOut.Dict();
                AOut.Key("attr");
                AOut.Text(QStringLiteral("p"));
                AOut.Key("length");
                AOut.Integer(gap);
                AOut.Key("path");
                TBencodeWriter::TScope padPath = AOut.List();
                AOut.Text(QStringLiteral(".pad"));
                // The pad's name is its length, so a gap of 25536 is listed as .pad/25536.
                AOut.Text(QString::number(gap));
                padPath.End();
                pad.End();
            }
        }
        list.End();
        Done();
    }
    AOut.Key("meta version");
    AOut.Integer(2);
    Line(QStringLiteral("Writing 'Downloads as' property to torrent file... "));
    AOut.Key("name");
    AOut.Text(ADownloadsAs);
    Done();
    Line(QStringLiteral("Writing piece size and number of pieces to torrent file... "));
    AOut.Key("piece length");
    AOut.Integer(pieceLength);
    if (hybrid) {
        AOut.Key("pieces");
        // Unlike in WritePieces, the digests were collected in memory, because the file tree with
        // its roots had to be written before them.
        AOut.StringHead(AFiles.Pieces.size());
        AOut.Raw(AFiles.Pieces);
    }
    Done();
    return TStep::GoOn;
}

// After the info dictionary: the piece layers of a v2 or hybrid torrent and the web seeds.
void TCreateTorrentFile::WriteTrailer(TBencodeWriter &AOut, const TV2Files *AFiles)
{
    // Null for a v1 torrent, which has no layers.
    if (AFiles) {
        Line(QStringLiteral("Writing piece layers to torrent file... "));
        // The map sorts the roots by their bytes, as dictionary keys must be, and keeps one entry
        // for files with equal content, whose roots are the same. It holds pointers to the layers,
        // so AFiles must not change while it is in use.
        std::map<QByteArray, const QByteArray *> layers;
        for (const TV2Files::TFile &file : AFiles->Files)
            if (!file.Layer.isEmpty())
                layers.emplace(file.Root, &file.Layer);
        AOut.Key("piece layers");
        TBencodeWriter::TScope dict = AOut.Dict();
        for (const auto &[root, layer] : layers) {
            AOut.StringHead(root.size());
            AOut.Raw(root);
            AOut.StringHead(layer->size());
            AOut.Raw(*layer);
        }
        dict.End();
        Done();
    }
    if (FOptions.FWebSeeds.isEmpty())
        return;
    Line(QStringLiteral("Writing web seeds to torrent file... "));
    AOut.Key("url-list");
    // One web seed is written as a plain string, several as a list in the order given.
    if (FOptions.FWebSeeds.size() == 1) {
        AOut.Text(FOptions.FWebSeeds.front());
    } else {
        TBencodeWriter::TScope list = AOut.List();
        for (const QString &url : std::as_const(FOptions.FWebSeeds))
            AOut.Text(url);
        list.End();
    }
    Done();
}
