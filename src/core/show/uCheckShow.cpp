// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (c) Sonoquill developers
#include "show/uCheckShow.h"

#include "checksum/uChecksumFile.h"
#include "files/uAudioFilesList.h"
#include "misc/uOrderedPool.h"
#include "misc/uUniqueFd.h"
#include "tools/uConsoleCheckForSBEs.h"
#include "tools/uThrdCheckForLossyArtifacts.h"
#include "tools/uThrdTestEncodedAudio.h"
#include "tools/uToolRunner.h"
#include "torrent/uCheckTorrent.h"
#include "torrent/uSafeOpen.h"
#include "torrent/uTorrentFile.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QObject>
#include <QSet>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <memory>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

// Warnings are dark blue in the log, problems red.
constexpr TColor CL_Warning = CL_Error;

// Judges a show folder and words the outcome. CheckShow lists the files beneath the folder,
// verifies the checksum files, tests the audio files on a thread pool and, if asked, compares the
// data with a torrent. These stages collect damage, missing files and warnings in shared lists and
// report lines as they go; the verdict is drawn from the lists at the end. The functions after
// CheckShow turn finished results into report lines, a totals line and an exit status.
QString FormatOf(const QString &AExtension)
{
    static const QHash<QString, QString> names{{u"flac"_s, u"FLAC"_s},   {u"wav"_s, u"WAVE"_s},
                                               {u"wv"_s, u"WavPack"_s},  {u"ape"_s, u"Monkey's Audio"_s},
                                               {u"shn"_s, u"Shorten"_s}, {u"mkw"_s, u"MKW"_s}};
    // An unknown extension gives an empty string, which CheckShow uses as its test for a file that
    // is not audio. The keys are lower case, so callers lower the suffix first.
    return names.value(AExtension);
}

// These are the formats of FormatOf other than wav. Both lists have to be kept in step: an encoded
// format left out here would skip the decoding test and be judged like a WAVE file.
bool IsEncoded(const QString &AExtension)
{
    return AExtension == u"flac"_s || AExtension == u"wv"_s || AExtension == u"ape"_s ||
           AExtension == u"shn"_s || AExtension == u"mkw"_s;
}

// Builds each sort key once and sorts the pairs, rather than building keys in every comparison.
// The paths are moved out, so the list holds moved-from strings until it is cleared and refilled.
// Paths with equal keys may end up in either order.
void SortAsLists(QStringList &APaths)
{
    std::vector<std::pair<std::string, QString>> keyed;
    keyed.reserve(size_t(APaths.size()));
    for (QString &path : APaths) {
        std::string key;
        uAudioFilesListDetail::SortKey(path, key);
        keyed.emplace_back(std::move(key), std::move(path));
    }
    std::sort(keyed.begin(), keyed.end(), [](const auto &A, const auto &B) { return A.first < B.first; });
    APaths.clear();
    for (auto &entry : keyed)
        APaths << std::move(entry.second);
}

// "d1/01.flac" gives "d1"; a file directly in the show folder gives an empty string.
QString FolderOf(const QString &ARelative)
{
    const qsizetype slash = ARelative.lastIndexOf(u'/');
    return slash < 0 ? QString() : ARelative.left(slash);
}

// The properties shntool's information mode names.
struct TAudioProperties {
    int Channels = 0;
    int Bits = 0;
    int Rate = 0;
    // A negative value means that the length is unknown; CheckShow leaves it out of the total.
    double Seconds = -1;
};

// Reads the "name: value" lines of the tool's output and ignores names it does not know. The
// length is computed from two of them: a data size of 1764000 at 176400 average bytes per second
// gives 10 seconds.
TAudioProperties PropertiesOf(const QString &AOutput)
{
    TAudioProperties properties;
    qint64 dataSize = -1, bytesPerSecond = 0;
    for (const QString &raw : AOutput.split(u'\n')) {
        const QString line = raw.trimmed();
        const qsizetype colon = line.indexOf(u':');
        if (colon <= 0)
            continue;
        const QString key = line.left(colon);
        // Only the first word after the colon is kept, so a unit behind the number does not spoil
        // the conversion. Text that is no number converts to 0.
        const QString value = line.mid(colon + 1).trimmed().section(u' ', 0, 0);
        if (key == u"Channels"_s)
            properties.Channels = value.toInt();
        else if (key == u"Bits/sample"_s)
            properties.Bits = value.toInt();
        else if (key == u"Samples/sec"_s)
            properties.Rate = value.toInt();
        else if (key == u"Average bytes/sec"_s)
            bytesPerSecond = value.toLongLong();
        else if (key == u"Data size"_s)
            dataSize = value.toLongLong();
    }
    // Without a data size or a positive byte rate the length stays at -1, which also rules out a
    // division by zero.
    if (dataSize >= 0 && bytesPerSecond > 0)
        properties.Seconds = double(dataSize) / double(bytesPerSecond);
    return properties;
}

// What the steps found for one audio file, until it is reported.
struct TAudioOutcome {
    TToolStatus Test; // encoded files only
    TToolStatus Sbe;
    TToolStatus Lossy; // when asked for and the file qualifies
    TAudioProperties Properties;
};

struct TAudioItem {
    QString Relative;
    QString Extension;
    // Set while the sorted list is built; it decides whether a sector boundary error is a warning
    // or just a note.
    bool LastInFolder = false;
};

QString Joined(const QStringList &AParts)
{
    return AParts.join(u"; "_s);
}

} // namespace

QString ShowVerdictText(TShowVerdict AVerdict)
{
    switch (AVerdict) {
    case svIntact:
        return u"intact"_s;
    case svDamaged:
        return u"damaged"_s;
    case svIncomplete:
        return u"incomplete"_s;
    case svUnverified:
        return u"unverified"_s;
    case svCancelled:
        return u"cancelled"_s;
    }
    return {};
}

TColor ShowVerdictColor(TShowVerdict AVerdict)
{
    switch (AVerdict) {
    case svIntact:
        return CL_Passed;
    case svDamaged:
        return CL_Failed;
    case svIncomplete:
        return CL_Missing;
    case svUnverified:
        return CL_Error;
    case svCancelled:
        return CL_Cancelled;
    }
    return CL_Queued;
}

// A null ACancel means that the check cannot be cancelled, and an empty AOnLine that no lines are
// wanted. The cancel flag is tested between the stages and within them; once it is set, the
// verdict is svCancelled whatever was found before.
TShowResult CheckShow(const QString &AFolder, const TCheckShowsOptions &AOptions,
                      const std::atomic<bool> *ACancel, const std::function<void(const TShowLine &)> &AOnLine)
{
    TShowResult result;
    // The trailing slash is cut because QFileInfo::fileName() is empty for a path that ends in
    // one. The root folder keeps its slash.
    result.Folder = AFolder.size() > 1 && AFolder.endsWith(u'/') ? AFolder.chopped(1) : AFolder;
    const auto cancelled = [ACancel] { return ACancel != nullptr && ACancel->load(); };
    const auto line = [&AOnLine](const QString &AName, const QString &AText, TColor AColor) {
        if (AOnLine)
            AOnLine({AName, {AText, AColor}});
    };
    // Kept apart until the end because the verdict depends on which of them is filled: damage
    // outweighs missing files.
    QStringList damage, missing;

    // O_DIRECTORY makes the call fail for anything but a folder. The descriptor is closed on every
    // return from the function.
    const TUniqueFd root(
        ::open(QFile::encodeName(result.Folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!root.Valid()) {
        const QString why =
            u"the folder cannot be read (%1)"_s.arg(QString::fromLocal8Bit(std::strerror(errno)));
        result.Problems << why;
        result.Verdict = svDamaged;
        line(QFileInfo(result.Folder).fileName(), why, CL_Failed);
        return result;
    }
    // Everything is found beneath the show folder: a link that leads out of
    // it is named, never followed.
    QStringList files, checksumFiles;
    const TFilesBeneath found = FilesBeneath(root.Get());
    for (const QString &name : found.Files)
        (IsChecksumFile(name) ? checksumFiles : files) << name;
    for (const auto &[name, reason] : found.LeftOut)
        result.Warnings << u"%1: %2"_s.arg(name, reason);
    SortAsLists(files);
    SortAsLists(checksumFiles);
    // The root folder already ends in a slash; a second one would give paths such as "//01.flac".
    const QString prefix = result.Folder == u"/"_s ? result.Folder : result.Folder + u'/';

    // ---- The checksum files, each on the checksum core's pool.
    // A FLAC file of an .ffp is not decoded there: its test below decodes it
    // once and proves that the audio matches the fingerprint in its header.
    QSet<QString> listed; // lower case, relative to the show folder
    bool hasFullList = false;
    TVerifyChecksumsOptions verify;
    verify.Threads = AOptions.Threads;
    for (const QString &list : std::as_const(checksumFiles)) {
        if (cancelled())
            break;
        TChecksumKind kind = ckMd5;
        ChecksumKindOf(list, kind);
        hasFullList = hasFullList || kind == ckMd5 || kind == ckSha256;
        const QString listFolder = FolderOf(list);
        const QString listName = QFileInfo(list).fileName();
        const TVerifyChecksumsSummary summary =
            VerifyChecksumFile(prefix + list, verify, ACancel, [&](const TChecksumResult &AResult) {
                // Names in a list are taken relative to the list's own folder, so "01.flac" in
                // "d1/show.md5" becomes "d1/01.flac", the form in which files holds it.
                const QString name = listFolder.isEmpty() ? AResult.Name : listFolder + u'/' + AResult.Name;
                const TToolStatus &status = AResult.Status;
                if (status.Text == s_ChecksumUnlisted)
                    return; // told once for the whole show below
                // A result under the list's own name that starts with "line " concerns the list's
                // text and not a listed file. It is booked as damage to the list, and the return
                // keeps the name out of listed.
                if (AResult.Name == listName && status.Text.startsWith(u"line "_s)) {
                    damage << u"%1: %2"_s.arg(list, status.Text);
                    line(list, status.Text, CL_Failed);
                    return;
                }
                // A file that failed still counts as listed, or it would be named a second time as
                // not listed. Lower case here and in the lookup below lets "01.FLAC" in a list
                // match "01.flac" on disk.
                if (status.Color != CL_Missing)
                    listed.insert(name.toLower());
                if (status.Color == CL_Passed)
                    return;
                const QString text = u"%1 (%2)"_s.arg(status.Text, listName);
                (status.Color == CL_Missing ? missing : damage) << u"%1: %2"_s.arg(name, text);
                line(name, text, status.Color == CL_Missing ? CL_Missing : CL_Failed);
            });
        // Leaves before the list is recorded, so a partly verified list does not appear among the
        // results.
        if (summary.Cancelled)
            break;
        result.ChecksumFiles << TShowChecksumFile{list, summary.Status};
        // A list without entries proves nothing and counts as damage, not as a pass.
        if (summary.Listed == 0)
            damage << u"%1: %2"_s.arg(list, summary.Status.Text);
        line(list, summary.Status.Text, summary.Status.Color);
    }

    // ---- Every audio file on the shared pool: the test (lossless encoded
    // files), the sector check (which also reads the properties), the lossy check.
    std::vector<TAudioItem> audio;
    for (const QString &file : std::as_const(files)) {
        const QString extension = QFileInfo(file).suffix().toLower();
        if (FormatOf(extension).isEmpty())
            continue;
        // Relies on the sorted order keeping the files of a folder together. For d1/01, d1/02 and
        // d2/01 the change of folder marks d1/02 here, and the line after the loop marks d2/01.
        if (!audio.empty() && FolderOf(audio.back().Relative) != FolderOf(file))
            audio.back().LastInFolder = true;
        audio.push_back({file, extension, false});
    }
    if (!audio.empty())
        audio.back().LastInFolder = true;

    // Declared before the consoles, so it is destroyed after them.
    QObject owner;
    // RunOrderedPool works out its thread count from the same two values, so each worker number
    // has a console of its own in the vector.
    const int threads = PoolThreads(AOptions.Threads, audio.size());
    std::vector<std::unique_ptr<TConsoleCheckForSBEs>> consoles;
    for (int i = 0; i < threads; ++i) {
        consoles.push_back(std::make_unique<TConsoleCheckForSBEs>());
        consoles.back()->SetHandleOwner(&owner);
    }
    // One slot per item: its worker fills it and the delivery step empties it. The pool delivers
    // an item only after its work has returned, so the slots need no lock.
    std::vector<std::unique_ptr<TAudioOutcome>> outcomes(audio.size());
    std::map<QString, int> sampleFormats;
    QSet<QString> formats;
    // The second callback runs on the calling thread, so it can change result, damage, formats and
    // sampleFormats without a lock; the worker callback must leave these alone.
    RunOrderedPool(
        audio.size(), AOptions.Threads, cancelled,
        [&](size_t AIndex, int AWorker) {
            // After a cancel the remaining items are still drawn but do nothing, so the pool ends
            // soon. Their slots stay empty, which the delivery step checks for.
            if (cancelled())
                return;
            const TAudioItem &item = audio[AIndex];
            const QString path = prefix + item.Relative;
            auto outcome = std::make_unique<TAudioOutcome>();
            if (IsEncoded(item.Extension))
                outcome->Test = TestEncodedAudioFile(nullptr, ACancel, path);
            TConsoleCheckForSBEs &console = *consoles[size_t(AWorker)];
            TAudioFile record{path, QString(), CL_Queued};
            CheckFileForSBEs(console, record, nullptr, cancelled());
            outcome->Sbe = {record.StatusMessage, record.TextColor};
            // Has to be read before this worker's next file, because the console is used again.
            outcome->Properties = PropertiesOf(console.OutputString());
            // Needs the properties just read, so it cannot run before the sector check. Only
            // 16-bit WAVE files at 44100 Hz qualify.
            if (AOptions.Lossy && item.Extension == u"wav"_s && outcome->Properties.Bits == 16 &&
                outcome->Properties.Rate == 44100 && !cancelled())
                outcome->Lossy = CheckForLossyArtifacts(nullptr, ACancel, path, i_DefaultDetectMode);
            outcomes[AIndex] = std::move(outcome);
        },
        [&](size_t AIndex) {
            const std::unique_ptr<TAudioOutcome> outcome = std::move(outcomes[AIndex]);
            if (!outcome)
                return;
            const TAudioItem &item = audio[AIndex];
            const QString &name = item.Relative;
            QStringList parts, problems, warnings;
            if (IsEncoded(item.Extension)) {
                const TToolStatus &test = outcome->Test;
                parts << test.Text;
                // A passed test adds nothing beyond its text. A fingerprint that cannot be checked
                // is only a warning, a cancelled test is neither warning nor problem, and anything
                // else is a problem.
                if (test.Color == CL_Passed)
                    ;
                else if (test.Text.contains(u"fingerprint cannot be checked"_s))
                    warnings << test.Text;
                else if (test.Color != CL_Cancelled && test.Text != s_StatusCancelled)
                    problems << test.Text;
            }
            // The sector check runs for each file because the properties come from it, but an
            // ordinary sector result is shown only with AOptions.Sbe. Possible truncation and an
            // unreadable WAVE file are problems with or without that option.
            const TToolStatus &sbe = outcome->Sbe;
            if (sbe.Text == s_StatusPossiblyTruncated) {
                problems << sbe.Text;
                parts << sbe.Text;
            } else if (!IsEncoded(item.Extension) && sbe.Color == CL_Error &&
                       sbe.Text != s_StatusNotCDQuality && sbe.Text != s_StatusCancelled) {
                // A WAVE file has no other check: a file shntool cannot read is damaged.
                problems << sbe.Text;
                parts << sbe.Text;
            } else if (AOptions.Sbe && !sbe.Text.isEmpty()) {
                if (sbe.Color == CL_Failed) {
                    // Only the last track of a set may end off a sector boundary.
                    if (item.LastInFolder) {
                        parts << sbe.Text + u" (the last track)"_s;
                    } else {
                        warnings << sbe.Text;
                        parts << sbe.Text;
                    }
                } else {
                    parts << sbe.Text;
                }
            }
            if (!outcome->Lossy.Text.isEmpty()) {
                parts << outcome->Lossy.Text;
                // A lossy finding is a warning and not a problem, so it does not change the
                // verdict.
                if (outcome->Lossy.Color == CL_Lossy)
                    warnings << outcome->Lossy.Text;
            }
            for (const QString &problem : std::as_const(problems))
                damage << u"%1: %2"_s.arg(name, problem);
            for (const QString &warning : std::as_const(warnings))
                result.Warnings << u"%1: %2"_s.arg(name, warning);
            ++result.AudioFiles;
            formats.insert(FormatOf(item.Extension));
            const TAudioProperties &properties = outcome->Properties;
            if (properties.Seconds >= 0)
                result.Seconds += properties.Seconds;
            // Counts the files for each pair, under keys such as "44100 Hz, 16 bit". Files whose
            // properties could not be read are left out, or they would look like a second format.
            if (properties.Rate > 0 && properties.Bits > 0)
                ++sampleFormats[u"%1 Hz, %2 bit"_s.arg(properties.Rate).arg(properties.Bits)];
            // Empty texts are dropped so that the joined line has no stray "; ".
            parts.removeAll(QString());
            line(name, Joined(parts),
                 !problems.isEmpty()   ? CL_Failed
                 : !warnings.isEmpty() ? CL_Warning
                                       : CL_Passed);
        });

    if (!AOptions.TorrentFile.isEmpty() && !cancelled()) {
        const QString torrentName = QFileInfo(AOptions.TorrentFile).fileName();
        TProcessLog loadLog;
        QFile file;
        QString error;
        TTorrentFile torrent;
        TToolStatus status;
        if (!LogOpenTorrentFile(loadLog, file, AOptions.TorrentFile, error)) {
            status = {u"the torrent file cannot be read (%1)"_s.arg(error), CL_Failed};
        } else if (!torrent.Load(&file, ACancel, false) || !torrent.Error().isEmpty()) {
            status = {u"the torrent file cannot be decoded (%1)"_s.arg(torrent.Error().join(u' ')),
                      CL_Failed};
        } else {
            TCheckTorrent check(torrent, result.Folder, false);
            // The lines have to be kept because the reason for a failed check is taken from the
            // last one that is not empty.
            check.Log().SetKeepLines(true);
            // The caller's cancel flag reaches the torrent check through this handler, which tests
            // it at each progress report.
            check.SetProgressHandler([&check, &cancelled](qint64, qint64) {
                if (cancelled())
                    check.Cancel();
            });
            if (check.Run()) {
                status = {u"the data matches the torrent"_s, CL_Passed};
            } else {
                QStringList lines = check.Log().PlainLines();
                lines.removeAll(QString());
                status = {lines.isEmpty() ? u"the data does not match the torrent"_s : lines.last().trimmed(),
                          CL_Failed};
            }
        }
        // A check broken off by the user must not be booked as damage, so nothing is recorded
        // after a cancel.
        if (!cancelled()) {
            // A torrent that loads proves the data as a checksum file does.
            if (status.Color == CL_Passed || torrent.Error().isEmpty())
                result.ChecksumFiles << TShowChecksumFile{torrentName, status};
            if (status.Color != CL_Passed)
                damage << u"%1: %2"_s.arg(torrentName, status.Text);
            line(torrentName, status.Text, status.Color);
        }
    }

    // What no checksum file lists: audio files once there is any list, other
    // files once there is an .md5 or .sha256 list.
    if (!result.ChecksumFiles.isEmpty() && !checksumFiles.isEmpty()) {
        // Only checksum files fill listed, so the loop is skipped when there is just a torrent;
        // otherwise each audio file would be called unlisted. With nothing but an .ffp list, an
        // unlisted "03.flac" is named and an unlisted "notes.txt" is not.
        for (const QString &file : std::as_const(files)) {
            const bool isAudio = !FormatOf(QFileInfo(file).suffix().toLower()).isEmpty();
            if ((isAudio || hasFullList) && !listed.contains(file.toLower()))
                result.Warnings << u"%1: not listed in any checksum file"_s.arg(file);
        }
    }
    result.Formats = QStringList(formats.cbegin(), formats.cend());
    // A QSet has no fixed order; sorting gives the same report on each run.
    result.Formats.sort();
    for (const auto &[format, count] : sampleFormats)
        result.SampleFormats << format;
    if (sampleFormats.size() > 1) {
        QStringList mixed;
        for (const auto &[format, count] : sampleFormats)
            mixed << u"%1 (%2 %3)"_s.arg(format).arg(count).arg(count == 1 ? u"file"_s : u"files"_s);
        result.Warnings << u"mixed sample rates or bit depths: %1"_s.arg(mixed.join(u", "_s));
    }
    result.Problems = damage + missing;
    // The order is the ranking. A cancel comes first because the lists may be incomplete, then
    // damage, then missing files. Without any checksum file or torrent the show is only
    // unverified, even if its audio passed the tests. Warnings have no influence.
    if (cancelled())
        result.Verdict = svCancelled;
    else if (!damage.isEmpty())
        result.Verdict = svDamaged;
    else if (!missing.isEmpty())
        result.Verdict = svIncomplete;
    else if (result.ChecksumFiles.isEmpty())
        result.Verdict = svUnverified;
    else
        result.Verdict = svIntact;
    if (result.AudioFiles == 0 && checksumFiles.isEmpty())
        result.Warnings << u"the folder holds no audio files"_s;
    return result;
}

// Rounds to whole seconds before splitting, so 59.6 becomes 60 and shows as "1:00", not "0:60".
// 3661 gives "1:01:01"; below one hour the hours are left out.
QString ShowLengthText(double ASeconds)
{
    const qint64 total = qint64(std::llround(ASeconds));
    const qint64 hours = total / 3600, minutes = total / 60 % 60, seconds = total % 60;
    return hours > 0
               ? u"%1:%2:%3"_s.arg(hours).arg(minutes, 2, 10, QChar(u'0')).arg(seconds, 2, 10, QChar(u'0'))
               : u"%1:%2"_s.arg(minutes).arg(seconds, 2, 10, QChar(u'0'));
}

namespace {

// "/music/show//" gives "show". The root folder, "." and ".." have no telling last part, so the
// absolute path stands in for them.
QString ShowName(const QString &AFolder)
{
    QString folder = AFolder;
    while (folder.size() > 1 && folder.endsWith(u'/'))
        folder.chop(1);
    const QString name = QFileInfo(folder).fileName();
    return name.isEmpty() || name == u"."_s || name == u".."_s ? QFileInfo(folder).absoluteFilePath() : name;
}

} // namespace

QString ShowVerdictLine(const TShowResult &AResult)
{
    return u"%1: %2"_s.arg(ShowName(AResult.Folder), ShowVerdictText(AResult.Verdict));
}

QStringList ShowReportLines(const QList<TShowResult> &AResults)
{
    QStringList lines;
    for (const TShowResult &show : AResults) {
        lines << ShowName(show.Folder);
        lines << u"  Verdict: %1"_s.arg(ShowVerdictText(show.Verdict));
        if (show.ChecksumFiles.isEmpty()) {
            lines << u"  Checksum files: none"_s;
        } else {
            lines << u"  Checksum files:"_s;
            for (const TShowChecksumFile &file : show.ChecksumFiles)
                lines << u"    %1: %2"_s.arg(file.Name, file.Status.Text);
        }
        QString audio =
            u"  Audio: %1 %2"_s.arg(show.AudioFiles).arg(show.AudioFiles == 1 ? u"file"_s : u"files"_s);
        // Length and formats are left out for a show without audio files, where they would only
        // read "0:00".
        if (show.AudioFiles > 0) {
            audio += u", "_s + ShowLengthText(show.Seconds);
            if (!show.Formats.isEmpty())
                audio += u", "_s + show.Formats.join(u", "_s);
            if (!show.SampleFormats.isEmpty())
                audio += u", "_s + show.SampleFormats.join(u" / "_s);
        }
        lines << audio;
        if (!show.Problems.isEmpty()) {
            lines << u"  Problems:"_s;
            for (const QString &problem : show.Problems)
                lines << u"    "_s + problem;
        }
        if (!show.Warnings.isEmpty()) {
            lines << u"  Warnings:"_s;
            for (const QString &warning : show.Warnings)
                lines << u"    "_s + warning;
        }
        // The blank line parts the shows and also sets off the totals line at the end.
        lines << QString();
    }
    lines << ShowsSummaryLine(AResults);
    return lines;
}

QString ShowsSummaryLine(const QList<TShowResult> &AResults)
{
    // Indexed by the verdict itself, so the verdict values have to stay within 0 to 4; a further
    // verdict needs a larger array.
    int counts[5] = {};
    for (const TShowResult &show : AResults)
        ++counts[show.Verdict];
    QString line =
        u"Total: %1  Intact: %2  Damaged: %3  Incomplete: %4  Unverified: %5"_s.arg(AResults.size())
            .arg(counts[svIntact])
            .arg(counts[svDamaged])
            .arg(counts[svIncomplete])
            .arg(counts[svUnverified]);
    // Added only when a show was cancelled, so the line otherwise keeps its five fixed counts.
    if (counts[svCancelled] > 0)
        line += u"  Cancelled: %1"_s.arg(counts[svCancelled]);
    return line;
}

// 1 outranks 3, and 3 outranks 0. A damaged, incomplete or cancelled show settles the status at
// once, while an unverified one is only remembered because a worse show may follow: unverified
// then damaged gives 1, intact then unverified gives 3. An empty list gives 0.
int ShowsExitStatus(const QList<TShowResult> &AResults)
{
    int status = 0;
    for (const TShowResult &show : AResults) {
        if (show.Verdict == svDamaged || show.Verdict == svIncomplete || show.Verdict == svCancelled)
            return 1;
        if (show.Verdict == svUnverified)
            status = 3;
    }
    return status;
}
