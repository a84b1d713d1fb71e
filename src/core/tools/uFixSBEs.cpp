// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (c) Sonoquill developers
#include "tools/uFixSBEs.h"

#include "files/uAudioFilesList.h"
#include "misc/uAtomicFile.h"
#include "tools/uConsoleCheckForSBEs.h"
#include "tools/uToolFolder.h"
#include "tools/uToolRunner.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>

#include <fcntl.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

// Runs the external shntool to move track breaks of a CD-quality set onto sector boundaries, then
// proves the result before keeping it. FixSBEs drives the work in a fixed order: read the tracks,
// settle and check the target names, run the tool, parse its messages, measure and hash the
// copies. TRunState carries the result, log and output folder through these stages. Failures and
// cancellations after the tool has run delete the copies first, then return a result with a status
// on the tracks. Parsing matches shntool's messages to tracks by exact path text, so the paths
// passed and the paths stored must be identical.
const QString s_FixPrefix = u"shntool [fix]: "_s;

QString ToolPath(const QString &AToolFolder, const QString &ATool)
{
    return QDir(AToolFolder).filePath(ATool);
}

TToolRunResult RunShntool(const QString &AToolFolder, const QStringList &AArguments,
                          const std::atomic<bool> *ACancel)
{
    TToolRunOptions options;
    options.Mode = tcmTwoPipes;
    options.Argv = QStringList{ToolPath(AToolFolder, s_ToolShntool)} + AArguments;
    options.ToolFolder = AToolFolder;
    options.Cancel = ACancel;
    return TToolRunner(options).Run();
}

// Empty lines are dropped and a trailing carriage return is cut, so callers can anchor a pattern
// with "$" and can take last() as the last real message.
QStringList Lines(const QString &AText)
{
    QStringList lines = AText.split(u'\n');
    for (QString &line : lines) {
        if (line.endsWith(u'\r'))
            line.chop(1);
    }
    lines.removeAll(QString());
    return lines;
}

// An empty text means the process ran to its end, not that it succeeded: the exit code is not
// looked at here, so callers test it themselves.
QString RunFailure(const TToolRunResult &ARun)
{
    if (ARun.Cancelled)
        return s_StatusCancelled;
    if (!ARun.Started)
        return s_StatusFailedToExecute;
    if (ARun.Crashed)
        return s_StatusCrashed;
    return ARun.Status;
}

// The name shntool gives the copy: the file name without the extension of its
// format (in lower case only), then the suffix and the output format's own.
QString FixedName(const QString &APathFileName, const TFixOptions &AOptions)
{
    QString name = QFileInfo(APathFileName).fileName();
    static const QStringList modules{u"wav"_s, u"flac"_s, u"wv"_s, u"ape"_s, u"shn"_s};
    // With the suffix "-fixed" and the format "wav", "01.flac" gives "01-fixed.wav", but "01.FLAC"
    // keeps its extension and gives "01.FLAC-fixed.wav". The result must equal the name shntool
    // prints, or its output is not recognised later.
    const qsizetype dot = name.lastIndexOf(u'.');
    if (dot >= 0 && modules.contains(name.mid(dot + 1)))
        name.truncate(dot);
    return name + AOptions.Suffix + u'.' + AOptions.Format;
}

// The folder is opened first and the name is unlinked relative to that handle, so the deletion
// stays tied to the folder opened. The flag 0 makes unlinkat refuse a directory. False covers both
// a folder that cannot be opened and a file that is not there.
bool RemoveBeneath(const QString &AFolder, const QString &AName)
{
    const int dir = ::open(QFile::encodeName(AFolder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0)
        return false;
    const bool removed = ::unlinkat(dir, QFile::encodeName(AName).constData(), 0) == 0;
    ::close(dir);
    return removed;
}

// A canonical CD-quality WAVE file of AZeros zero bytes of audio.
QByteArray SilenceWave(int64_t AZeros)
{
    QByteArray wave;
    // WAVE numbers are little-endian; shifting the bytes out one by one gives that order whatever
    // the byte order of the machine.
    auto le32 = [&wave](uint32_t AValue) {
        for (int i = 0; i < 4; ++i)
            wave.append(char((AValue >> (8 * i)) & 0xFF));
    };
    auto le16 = [&wave](uint16_t AValue) {
        wave.append(char(AValue & 0xFF));
        wave.append(char(AValue >> 8));
    };
    wave.append("RIFF");
    // The RIFF size counts what follows it: 36 bytes of header plus the audio. For 1176 zeros it
    // is 1212, and the whole array is 44 + 1176 = 1220 bytes.
    le32(uint32_t(36 + AZeros));
    wave.append("WAVEfmt ");
    le32(16);
    le16(1);
    le16(2);
    // 44100 samples a second times 4 bytes for a stereo 16-bit frame gives the byte rate of 176400
    // on the next line; these fields must agree with each other.
    le32(44100);
    le32(176400);
    le16(4);
    le16(16);
    wave.append("data");
    le32(uint32_t(AZeros));
    wave.append(QByteArray(AZeros, '\0'));
    return wave;
}

// The MD5 of the files' audio one after another (shntool's composite
// fingerprint); empty with AError set when it could not be made.
QString CompositeDigest(const QStringList &AFiles, const TFixOptions &AOptions,
                        const std::atomic<bool> *ACancel, QString &AError)
{
    const TToolRunResult run = RunShntool(
        AOptions.ToolFolder, QStringList{u"hash"_s, u"-c"_s, u"-P"_s, u"none"_s, u"--"_s} + AFiles, ACancel);
    if (const QString failure = RunFailure(run); !failure.isEmpty()) {
        AError = failure;
        return {};
    }
    static const QRegularExpression digest(u"^([0-9a-f]{32})  \\[shntool\\]  composite$"_s);
    for (const QString &line : Lines(run.Text)) {
        // A digest counts only when the exit code is 0 as well, so one printed by a run that ended
        // in an error is not used for the comparison.
        if (const QRegularExpressionMatch match = digest.match(line); match.hasMatch() && run.ExitCode == 0)
            return match.captured(1);
    }
    const QStringList errors = Lines(run.ErrText);
    AError = errors.isEmpty() ? u"shntool could not hash the audio"_s : errors.last();
    // The prefix is 23 characters long, so the cut leaves only the tool's own words.
    if (AError.startsWith(u"shntool [hash]: error: "_s))
        AError = AError.mid(23);
    return {};
}

// State shared by the stages of one FixSBEs call. Options and Log are references and Cancel is a
// plain pointer, so an object must not outlive the call that made it. Fail moves Result out, so
// the caller must return at once and not touch the state again.
struct TRunState {
    const TFixOptions &Options;
    const std::atomic<bool> *Cancel;
    const std::function<void(const QString &, TColor)> &Log;
    TFixResult Result;
    QString OutputDir;

    void Say(const QString &ALine, TColor AColor = CL_SystemWindowText) const
    {
        if (Log)
            Log(ALine, AColor);
    }
    void SetAll(const TToolStatus &AStatus)
    {
        // Only empty statuses are filled. A more exact reason set earlier for a track therefore
        // survives the general one, which is why specific statuses must be set before this runs.
        for (TFixTrackResult &track : Result.Tracks) {
            if (track.Status.Text.isEmpty())
                track.Status = AStatus;
        }
    }
    // The run fails with AError; the tracks without a status of their own are skipped.
    TFixResult Fail(const QString &AError)
    {
        Result.Error = AError;
        SetAll({u"skipped (the set could not be fixed)"_s, CL_Skipped});
        Say(u"Error: "_s + AError, CL_ErrorRed);
        return std::move(Result);
    }
    void RemoveOutputs(const QStringList &AOutputs)
    {
        // Only files directly inside OutputDir are deleted, whatever the list holds. A listed file
        // that was never created just fails to unlink and is not logged.
        for (const QString &output : AOutputs) {
            if (QFileInfo(output).absolutePath() == OutputDir &&
                RemoveBeneath(OutputDir, QFileInfo(output).fileName()))
                Say(u"Removed: "_s + QDir::toNativeSeparators(output));
        }
        // The output names are cleared even where a deletion failed, so a failed result names no
        // fixed files. Callers must build messages from Track.Output before calling this.
        Result.Outputs.clear();
        for (TFixTrackResult &track : Result.Tracks)
            track.Output.clear();
    }
};

// The track a message of shntool names at its end ("...: [NAME]", "...
// -- skipping. [NAME]"), or -1; AMessage gets the words before the name.
int TrackNamedIn(const QList<TFixTrackResult> &ATracks, const QString &AText, QString *AMessage = nullptr)
{
    for (qsizetype i = 0; i < ATracks.size(); ++i) {
        // The leading space and the brackets make the whole path match, so a track is not mistaken
        // for another whose path merely ends alike. If a source is listed twice, the first entry
        // is returned.
        const QString name = u" ["_s + ATracks[i].Source + u']';
        if (!AText.endsWith(name))
            continue;
        if (AMessage != nullptr) {
            *AMessage = AText.left(AText.size() - name.size());
            while (AMessage->endsWith(u':') || AMessage->endsWith(u'.'))
                AMessage->chop(1);
        }
        return int(i);
    }
    return -1;
}

} // namespace

QString FixedStatusText(int64_t AShift, const QString &AOutputName)
{
    // The name is inserted last, so a "%1" within a file name is not taken for a placeholder.
    return u"fixed (shifted by %1 bytes) to '%2'"_s.arg(AShift).arg(AOutputName);
}

QString FixedTrackPath(const QString &APathFileName, const QString &AOutputDir, const TFixOptions &AOptions)
{
    return QDir(AOutputDir).filePath(FixedName(APathFileName, AOptions));
}

// Asks shntool's info mode about one file and reads the size and the quality from its text. Read
// becomes true only with exit code 0 and a size that parsed; otherwise Error holds the reason.
// CDQuality stays false unless the line says "yes".
TTrackAudioInfo ReadTrackAudioInfo(const QString &APathFileName, const QString &AToolFolder,
                                   const std::atomic<bool> *ACancel)
{
    TTrackAudioInfo info;
    const QString folder = AToolFolder.isEmpty() ? GetDirThirdPartyStuff() : AToolFolder;
    // Checked before the tool starts, so that a missing helper program is reported by name.
    if (const QString helper = MissingShntoolHelper(APathFileName, false, folder); !helper.isEmpty()) {
        info.Error = HelperProgramMissingStatus(helper);
        return info;
    }
    const TToolRunResult run =
        RunShntool(folder, {u"info"_s, u"-P"_s, u"none"_s, u"--"_s, APathFileName}, ACancel);
    if (const QString failure = RunFailure(run); !failure.isEmpty()) {
        info.Error = failure;
        return info;
    }
    static const QRegularExpression dataSize(u"^Data size:\\s+(\\d+) bytes$"_s);
    static const QRegularExpression cdQuality(u"^\\s*CD quality:\\s+(\\S+)$"_s);
    bool sized = false;
    for (const QString &line : Lines(run.Text)) {
        if (const QRegularExpressionMatch match = dataSize.match(line); match.hasMatch()) {
            // toLongLong clears sized when the number does not fit, which leaves the file counted
            // as unread instead of having size 0.
            info.DataSize = match.captured(1).toLongLong(&sized);
        } else if (const QRegularExpressionMatch cd = cdQuality.match(line); cd.hasMatch()) {
            info.CDQuality = cd.captured(1) == u"yes"_s;
        }
    }
    info.Read = run.ExitCode == 0 && sized;
    if (!info.Read) {
        const QStringList errors = Lines(run.ErrText);
        QString error = errors.isEmpty() ? u"file could not be read"_s : errors.last();
        if (const qsizetype at = error.indexOf(u"error: "_s); at >= 0)
            error = error.mid(at + 7);
        info.Error = error;
    }
    return info;
}

TFixResult FixSBEs(const QStringList &ATracks, const TFixOptions &AOptionsIn,
                   const std::atomic<bool> *ACancel,
                   const std::function<void(const QString &ALine, TColor AColor)> &ALog)
{
    TFixOptions options = AOptionsIn;
    if (options.ToolFolder.isEmpty())
        options.ToolFolder = GetDirThirdPartyStuff();
    TRunState state{options, ACancel, ALog, {}, {}};
    // Sources are made absolute here because the same text is passed to shntool and later searched
    // for in its messages.
    for (const QString &track : ATracks)
        state.Result.Tracks.append({QFileInfo(track).absoluteFilePath(), {}, 0, {}});
    QList<TFixTrackResult> &tracks = state.Result.Tracks;
    auto cancelled = [ACancel] { return ACancel != nullptr && ACancel->load(); };
    // This only marks and logs the cancellation. Once shntool has run, RemoveOutputs must be
    // called first, or files would remain although the log says nothing was kept.
    auto endCancelled = [&state]() {
        state.Result.Cancelled = true;
        state.SetAll({s_StatusCancelled, CL_Cancelled});
        state.Say(u"Fixing was cancelled; nothing was kept."_s, CL_Cancelled);
        return std::move(state.Result);
    };

    if (tracks.isEmpty())
        return state.Fail(u"there are no tracks to fix"_s);
    if (options.Format != u"wav"_s && options.Format != u"flac"_s)
        return state.Fail(u"the output format must be wav or flac"_s);
    // A '/' would turn part of the name into a folder, and the copy would no longer lie directly
    // in the output folder, where RemoveOutputs looks.
    if (options.Suffix.contains(u'/'))
        return state.Fail(u"the suffix must not hold a '/'"_s);

    // The output folder.
    QString outputDir = options.OutputDir;
    if (outputDir.isEmpty()) {
        outputDir = QFileInfo(tracks.first().Source).absolutePath();
        for (const TFixTrackResult &track : std::as_const(tracks)) {
            if (QFileInfo(track.Source).absolutePath() != outputDir)
                return state.Fail(
                    u"the tracks lie in more than one folder: choose a folder for the fixed tracks"_s);
        }
    }
    outputDir = QFileInfo(outputDir).absoluteFilePath();
    // Trailing slashes are cut because this path is later compared as text with absolutePath(),
    // which has none. The length test keeps the root folder "/" whole.
    while (outputDir.size() > 1 && outputDir.endsWith(u'/'))
        outputDir.chop(1);
    if (!QFileInfo(outputDir).isDir())
        return state.Fail(
            u"the output folder '%1' does not exist"_s.arg(QDir::toNativeSeparators(outputDir)));
    state.OutputDir = outputDir;
    state.Say(u"Output folder: "_s + QDir::toNativeSeparators(outputDir));

    // Every track is read first: a set is fixed whole or not at all.
    QList<int64_t> sizes;
    bool anyBad = false;
    for (TFixTrackResult &track : tracks) {
        if (cancelled())
            return endCancelled();
        const TTrackAudioInfo info = ReadTrackAudioInfo(track.Source, options.ToolFolder, ACancel);
        // Asked again after the read, since a cancelled read comes back as unread and would
        // otherwise be reported as a bad file. Bad tracks do not end the loop, so one run names
        // them all.
        if (cancelled())
            return endCancelled();
        if (!info.Read) {
            track.Status = {info.Error, CL_ErrorRed};
            anyBad = true;
        } else if (!info.CDQuality) {
            track.Status = {s_StatusNotCDQuality, CL_ErrorRed};
            anyBad = true;
        }
        // Appended for bad tracks too, so that sizes and tracks keep the same indexes.
        sizes << info.DataSize;
    }
    if (anyBad) {
        for (const TFixTrackResult &track : std::as_const(tracks)) {
            if (!track.Status.Text.isEmpty())
                state.Say(u"  %1: %2"_s.arg(QDir::toNativeSeparators(track.Source), track.Status.Text),
                          CL_ErrorRed);
        }
        return state.Fail(u"every track of the set must be a readable CD-quality file"_s);
    }

    // The tracks shntool leaves out: the leading ones whose breaks stay.
    int64_t end = 0;
    int leading = 0;
    for (qsizetype i = 0; i < tracks.size(); ++i) {
        // The running total is tested, not each size. With 23520 and then 24696 bytes the totals
        // are 23520 (10 sectors) and 48216 (20.5 sectors), so only the first track is left out.
        // The last track is never counted, so leading stays below the number of tracks.
        end += sizes[i];
        if (end % i_CDSectorBytes != 0 || i + 1 == tracks.size())
            break;
        ++leading;
    }

    // Names: never one of the sources, never twice, never an existing file unless asked.
    QSet<QString> sources;
    for (const TFixTrackResult &track : std::as_const(tracks))
        sources.insert(QFileInfo(track.Source).canonicalFilePath());
    QSet<QString> targets;
    bool badTarget = false;
    for (qsizetype i = leading; i < tracks.size(); ++i) {
        const QString target = FixedTrackPath(tracks[i].Source, outputDir, options);
        const QString name = QFileInfo(target).fileName();
        // The canonical path catches a target that is a link to a source; it is empty while the
        // target does not exist, hence the second test on the plain path. Overwrite does not lift
        // this check.
        if (sources.contains(QFileInfo(target).canonicalFilePath()) || sources.contains(target)) {
            tracks[i].Status = {u"error (the fixed track '%1' would replace a source)"_s.arg(name),
                                CL_ErrorRed};
            badTarget = true;
        } else if (targets.contains(target)) {
            tracks[i].Status = {u"error (two fixed tracks would be named '%1')"_s.arg(name), CL_ErrorRed};
            badTarget = true;
        } else if (!options.Overwrite && EntryExists(target)) {
            tracks[i].Status = {u"error (the file '%1' exists already)"_s.arg(name), CL_ErrorRed};
            badTarget = true;
        }
        // The set also serves after the run: only an output path found in it is accepted from
        // shntool's messages.
        targets.insert(target);
    }
    if (badTarget)
        return state.Fail(u"the fixed tracks cannot be written under their names"_s);

    QStringList arguments{u"fix"_s};
    arguments << (options.Shift == fsForward ? u"-f"_s : options.Shift == fsNearest ? u"-u"_s : u"-b"_s);
    if (!options.Pad)
        arguments << u"-n"_s;
    // "-r none" keeps the tracks in the order given, on which the sums and indexes here rely. "--"
    // ends the options, so what follows is read as file names.
    arguments << u"-P"_s << u"none"_s << u"-r"_s << u"none"_s << u"-O"_s
              << (options.Overwrite ? u"always"_s : u"never"_s) << u"-d"_s << outputDir << u"-o"_s
              << options.Format << u"-z"_s << options.Suffix << u"--"_s;
    // The leading tracks are passed too; shntool leaves them out by itself and reports how many.
    for (const TFixTrackResult &track : std::as_const(tracks))
        arguments << track.Source;
    state.Say(
        TToolRunner::CommandLineText(QStringList{ToolPath(options.ToolFolder, s_ToolShntool)} + arguments));
    const TToolRunResult run = RunShntool(options.ToolFolder, arguments, ACancel);

    // What shntool says: the tracks it wrote, skipped or failed on.
    QStringList written;
    QString runError;
    int current = -1;
    bool nothingToDo = false;
    static const QRegularExpression padded(u"^Padded last file with (\\d+) zero-bytes\\.$"_s);
    static const QRegularExpression skipping(u"skipping first (\\d+) files? because"_s);
    for (const QString &line : Lines(run.ErrText) + Lines(run.Text)) {
        state.Say(line, line.startsWith(s_FixPrefix + u"error"_s) ? CL_ErrorRed : CL_SystemWindowText);
        if (line.startsWith(u"Fixing ["_s)) {
            current = -1;
            for (qsizetype i = 0; i < tracks.size(); ++i) {
                // current remembers the track being written, so that a later error line naming no
                // file can still be put on it. It stays -1 when no source matches.
                if (line.startsWith(u"Fixing ["_s + tracks[i].Source + u"] ("_s)) {
                    current = int(i);
                    break;
                }
            }
            const qsizetype arrow = line.lastIndexOf(u") --> ["_s);
            const qsizetype colon = line.lastIndexOf(u"] : "_s);
            if (current >= 0 && arrow >= 0 && colon > arrow) {
                // The marker ") --> [" is 7 characters long. A line ending in ") -->
                // [/m/01-fixed.wav] : OK" yields "/m/01-fixed.wav". Searching from the end keeps
                // similar text in the source's name from misleading the cut.
                const QString output = line.mid(arrow + 7, colon - arrow - 7);
                if (targets.contains(output))
                    tracks[current].Output = output;
                // Only a line ending in OK counts as written. Without it the track still has its
                // Output, which puts a half-written file on the list for removal.
                if (line.endsWith(u"] : OK"_s) && !tracks[current].Output.isEmpty())
                    written << output;
            }
        } else if (const QRegularExpressionMatch match = padded.match(line); match.hasMatch()) {
            state.Result.Padding = match.captured(1).toLongLong();
        } else if (line.startsWith(s_FixPrefix + u"warning: "_s)) {
            const QString text = line.mid(s_FixPrefix.size() + 9);
            QString message;
            // shntool's own count replaces the one computed above, and the later stages check the
            // tracks from there on.
            if (const QRegularExpressionMatch skip = skipping.match(text); skip.hasMatch())
                leading = skip.captured(1).toInt();
            else if (const int track = TrackNamedIn(tracks, text, &message); track >= 0)
                tracks[track].Status = {u"error (%1)"_s.arg(message), CL_ErrorRed};
        } else if (line.startsWith(s_FixPrefix + u"error: "_s)) {
            const QString text = line.mid(s_FixPrefix.size() + 7);
            // shntool words this as an error, but it means that no break has to move, so it must
            // not reach runError.
            if (text.startsWith(u"everything seems fine"_s)) {
                nothingToDo = true;
            } else {
                // The first error is kept as the reason of the run, as later ones may only follow
                // from it.
                if (runError.isEmpty())
                    runError = text;
                const int named = TrackNamedIn(tracks, text);
                const int track = named >= 0 ? named : current;
                if (track >= 0 && tracks[track].Status.Text.isEmpty())
                    tracks[track].Status = {u"error (%1)"_s.arg(text), CL_ErrorRed};
            }
        }
    }
    // Files of a failed run: also the one being written when it failed.
    QStringList ours = written;
    for (const TFixTrackResult &track : std::as_const(tracks)) {
        if (!track.Output.isEmpty() && !ours.contains(track.Output))
            ours << track.Output;
    }

    // Tested before RunFailure, which would otherwise turn a cancellation into an ordinary
    // failure.
    if (run.Cancelled || cancelled()) {
        state.RemoveOutputs(ours);
        return endCancelled();
    }
    if (const QString failure = RunFailure(run); !failure.isEmpty()) {
        state.RemoveOutputs(ours);
        return state.Fail(failure);
    }
    // Must come before the exit code test, so that a non-zero code sent with this message does not
    // make the run a failure.
    if (nothingToDo && written.isEmpty()) {
        state.Result.NothingToDo = true;
        state.SetAll({s_StatusUnchanged, CL_Unchanged});
        state.Say(u"Every break is on a sector boundary: nothing needs fixing."_s, CL_Done);
        return std::move(state.Result);
    }
    if (run.ExitCode != 0 || !runError.isEmpty()) {
        state.RemoveOutputs(ours);
        return state.Fail(runError.isEmpty() ? u"shntool ended with exit status %1"_s.arg(run.ExitCode)
                                             : runError);
    }
    for (qsizetype i = 0; i < tracks.size(); ++i) {
        if (i < leading)
            tracks[i].Status = {s_StatusUnchanged, CL_Unchanged};
        else if (tracks[i].Output.isEmpty() || !written.contains(tracks[i].Output)) {
            state.RemoveOutputs(ours);
            return state.Fail(u"shntool did not write the fixed copy of '%1'"_s.arg(
                QFileInfo(tracks[i].Source).fileName()));
        }
    }
    state.Result.Outputs = written;

    // The check: the fixed tracks hold the sources' audio from the first one
    // written on, then only zeros, and every break is on a sector boundary.
    state.Say(u"Verifying the fixed tracks..."_s);
    // Takes the reason as finished text, since RemoveOutputs clears the names it may be built
    // from. Tracks already marked unchanged keep that status.
    auto verifyFailed = [&state, &ours](const QString &AWhy) {
        state.RemoveOutputs(ours);
        for (TFixTrackResult &track : state.Result.Tracks) {
            if (track.Status.Text.isEmpty())
                track.Status = {u"error (verification failed: %1)"_s.arg(AWhy), CL_ErrorRed};
        }
        return state.Fail(u"verification failed: "_s + AWhy);
    };
    int64_t before = 0;
    int64_t after = 0;
    for (qsizetype i = leading; i < tracks.size(); ++i) {
        if (cancelled()) {
            state.RemoveOutputs(ours);
            return endCancelled();
        }
        const TTrackAudioInfo info = ReadTrackAudioInfo(tracks[i].Output, options.ToolFolder, ACancel);
        if (!info.Read)
            return verifyFailed(u"the fixed track '%1' cannot be read (%2)"_s.arg(
                QFileInfo(tracks[i].Output).fileName(), info.Error));
        before += sizes[i];
        after += info.DataSize;
        // The shift is the distance between the old and new running totals, without its direction.
        // Sources of 24696 and 22344 bytes fixed as 23520 and 23520 give shifts of 1176 and 0. For
        // a padded last track it equals the padding.
        tracks[i].Shift = after > before ? after - before : before - after;
        const bool last = i + 1 == tracks.size();
        // The sums start after the tracks left out, which end on a boundary, so the remainder is
        // that of the whole set. Without padding the last track may end anywhere.
        if (!last || options.Pad) {
            if (after % i_CDSectorBytes != 0)
                return verifyFailed(u"the fixed track '%1' does not end on a sector boundary"_s.arg(
                    QFileInfo(tracks[i].Output).fileName()));
        }
    }
    const int64_t padding = after - before;
    // The surplus must not be negative, must equal what shntool reported, and must be 0 when
    // padding is off. A total of 48216 bytes padded to 49392 has 1176.
    if (padding < 0 || padding != state.Result.Padding || (!options.Pad && padding != 0))
        return verifyFailed(
            u"the fixed tracks hold %1 bytes of audio where %2 were expected"_s.arg(after).arg(
                before + state.Result.Padding));

    QStringList sourcesFrom;
    for (qsizetype i = leading; i < tracks.size(); ++i)
        sourcesFrom << tracks[i].Source;
    // The folder removes itself at the end of its scope, so it must stay alive until both digests
    // are made.
    QTemporaryDir scratch;
    if (padding > 0) {
        QString error;
        if (!scratch.isValid() ||
            !WriteFileAtomically(scratch.filePath(u"padding.wav"_s), SilenceWave(padding), &error))
            return verifyFailed(u"the silence to compare with could not be written (%1)"_s.arg(error));
        // The silence goes last, where the padding lies in the fixed tracks, so both composite
        // digests run over the same bytes even though the breaks differ.
        sourcesFrom << scratch.filePath(u"padding.wav"_s);
    }
    QString error;
    const QString expected = CompositeDigest(sourcesFrom, options, ACancel, error);
    // Skipped when the first digest failed, so that error still holds the first reason.
    const QString found = expected.isEmpty() ? QString() : CompositeDigest(written, options, ACancel, error);
    // A cancelled hash gives an empty digest, so this has to be asked before the empty ones are
    // treated as a failed verification.
    if (cancelled()) {
        state.RemoveOutputs(ours);
        return endCancelled();
    }
    if (expected.isEmpty() || found.isEmpty())
        return verifyFailed(u"the audio could not be hashed (%1)"_s.arg(error));
    state.Say(
        u"  audio of the sources%1: %2"_s.arg(padding > 0 ? u" and the padding"_s : QString(), expected));
    state.Say(u"  audio of the fixed tracks: "_s + found);
    if (expected != found)
        return verifyFailed(u"the fixed tracks' audio differs from the sources' audio"_s);
    state.Say(u"Verified: the fixed tracks hold the sources' audio%1."_s.arg(
                  padding > 0 ? u" followed by %1 zero bytes"_s.arg(padding) : QString()),
              CL_Done);

    // The tracks are marked as fixed only here, after sizes, boundaries and digests have agreed;
    // an earlier status would keep verifyFailed from recording its reason on them.
    for (qsizetype i = leading; i < tracks.size(); ++i)
        tracks[i].Status = {FixedStatusText(tracks[i].Shift, QFileInfo(tracks[i].Output).fileName()),
                            CL_Done};
    state.Result.Fixed = true;
    return std::move(state.Result);
}
