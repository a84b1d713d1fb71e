// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (c) Sonoquill developers
#include "uCli.h"

#include "files/uAudioFilesList.h"
#include "misc/uMiscConstType.h"
#include "tools/uFixSBEs.h"
#include "tools/uToolFolder.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonObject>

using namespace Qt::StringLiterals;

namespace {

// Shifts or pads tracks so that they meet sector boundaries, treating all of them as one sequence.
// PlayOrder() turns the operands into that sequence, RunFix() checks the options and hands both to
// FixSBEs(), and the track results are then printed as text or JSON. FixClasses() is the shared
// key to those results: a status belongs to the class with its colour, and the counts are kept by
// the index of the class. Wrong options return 2 before any track is read.
const TCliClasses &FixClasses()
{
    static const TCliClasses classes{{u"Fixed"_s, CL_Done, u"fixed"_s, true},
                                     {u"Unchanged"_s, CL_Unchanged, u"unchanged"_s, true},
                                     {u"Skipped"_s, CL_Skipped, u"skipped"_s},
                                     {u"Errors"_s, CL_ErrorRed, u"error"_s}};
    return classes;
}

// The tracks in play order: files as given, a folder's CD-quality files in natural order.
QStringList PlayOrder(const QStringList &APaths, const QString &AToolFolder)
{
    QStringList tracks;
    for (const QString &path : APaths) {
        // A path that is no folder is taken as given, without a look at its audio format; only
        // files found in folders are filtered.
        if (!QFileInfo(path).isDir()) {
            tracks << QFileInfo(path).absoluteFilePath();
            continue;
        }
        for (const QString &file : CollectFiles({path}, trFixSBEs, false)) {
            // A folder's file that cannot be read or is not CD quality is left out without a
            // message.
            if (const TTrackAudioInfo info = ReadTrackAudioInfo(file, AToolFolder, &g_Cancel);
                info.Read && info.CDQuality)
                tracks << file;
        }
    }
    return tracks;
}

} // namespace

int RunFix(const TCliArgs &AArgs)
{
    TFixOptions options;
    int shifts = 0;
    // Counts the different flags, not how often each was given: "-b -b" is one shift, "-b -f" are
    // two and refused below. With none of them, Shift keeps the default of TFixOptions.
    for (const auto &[flag, shift] : {std::pair{u"-b", fsBackward}, {u"-f", fsForward}, {u"-u", fsNearest}}) {
        if (AArgs.Has(flag)) {
            options.Shift = shift;
            ++shifts;
        }
    }
    if (shifts > 1) {
        Print(stderr, u"sonoq-cli: give only one of -b, -f and -u"_s);
        return 2;
    }
    options.Pad = !AArgs.Has(u"--no-pad");
    options.Format = AArgs.Value(u"--format", u"wav"_s);
    options.Suffix = AArgs.Value(u"--suffix", u"-fixed"_s);
    options.Overwrite = AArgs.Has(u"--overwrite");
    // The suffix becomes part of a file name, where a '/' would point into another folder.
    if (options.Suffix.contains(u'/')) {
        Print(stderr, u"sonoq-cli: --suffix must not hold a '/'"_s);
        return 2;
    }
    if (const QString dir = AArgs.Value(u"-d"); !dir.isEmpty()) {
        if (!QFileInfo(dir).isDir()) {
            Print(stderr, u"sonoq-cli: the output directory '%1' does not exist"_s.arg(dir));
            return 2;
        }
        options.OutputDir = QDir(dir).absolutePath();
    }
    if (!IsThirdPartyStuffAvailable(nullptr, trFixSBEs)) {
        Print(stderr, u"sonoq-cli: a required third party binary is missing"_s);
        return 1;
    }
    const QStringList tracks = PlayOrder(AArgs.Paths, GetDirThirdPartyStuff());
    if (NoFilesFound(tracks))
        return 1;

    // With --json-lines standard error carries the summary line, so the progress lines are dropped
    // there.
    const TFixResult result = FixSBEs(tracks, options, &g_Cancel, [](const QString &ALine, TColor) {
        if (g_Json != cjLines)
            Print(stderr, ALine);
    });
    QList<int> counts(FixClasses().size(), 0);
    for (const TFixTrackResult &track : result.Tracks) {
        for (qsizetype c = 0; c < FixClasses().size(); ++c) {
            // A colour that fits no class, such as that of a cancelled track, is counted nowhere.
            // The class counts may therefore add up to less than Total.
            if (FixClasses()[c].Color == track.Status.Color) {
                ++counts[c];
                break;
            }
        }
        if (g_Json != cjNone) {
            QJsonObject object{{u"path"_s, track.Source}, {u"status"_s, track.Status.Text}};
            // Used only if no class below has the status's colour.
            QString kind = track.Status.Color == CL_Cancelled ? u"cancelled"_s : u"unknown"_s;
            for (const TCliClass &fixClass : FixClasses()) {
                if (fixClass.Color == track.Status.Color) {
                    kind = fixClass.Json;
                    break;
                }
            }
            object.insert(u"class"_s, kind);
            // Output and shift appear only for a track that has an output file, so a reader of the
            // JSON must not expect them in every object.
            if (!track.Output.isEmpty()) {
                object.insert(u"output"_s, track.Output);
                object.insert(u"shift"_s, qint64(track.Shift));
            }
            PrintJsonResult(object);
        } else {
            PrintResult(track.Source, track.Status, FixClasses());
        }
    }
    QList<QPair<QString, QString>> line{{u"Total"_s, QString::number(result.Tracks.size())}};
    for (qsizetype c = 0; c < FixClasses().size(); ++c)
        line.append({FixClasses()[c].Label, QString::number(counts[c])});
    line.append({u"Padding"_s, QString::number(result.Padding)});
    PrintSummary(line);
    if (!result.Error.isEmpty())
        Print(stderr, u"sonoq-cli: "_s + result.Error);
    // Nothing to do counts as success, just like a finished fix.
    return result.Fixed || result.NothingToDo ? 0 : 1;
}
