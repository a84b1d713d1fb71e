// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (c) Sonoquill developers
#include "uCli.h"

#include "misc/uMiscConstType.h"
#include "tools/uThrdCreateSeekTableShn.h"
#include "tools/uThrdStripAudioFileHeader.h"
#include "tools/uToolFolder.h"

#include <QDir>
#include <QFileInfo>

namespace {

// Runs the strip and the seek table commands. Both follow one path: check that the tools are
// there, collect the files, then let RunClassifiedFiles process them singly and print the results.
// Wrong options end with status 2 before any of this, missing tools or no files with 1.
bool ToolsMissing(TTaskRunning APage)
{
    if (IsThirdPartyStuffAvailable(nullptr, APage))
        return false;
    Print(stderr, QStringLiteral("sonoq-cli: a required third party binary is missing"));
    return true;
}

// Compares each file's folder with that of the first: "a/1.wav" and "a/2.wav" give true, "a/1.wav"
// and "b/1.wav" false. Paths are compared as text, so a link to the same folder counts as another
// one. An empty list gives true.
bool AllInOneFolder(const QStringList &AFiles)
{
    const QString first = AFiles.isEmpty() ? QString() : QFileInfo(AFiles.first()).absolutePath();
    return std::all_of(AFiles.cbegin(), AFiles.cend(),
                       [&first](const QString &APath) { return QFileInfo(APath).absolutePath() == first; });
}

} // namespace

int RunStrip(const TCliOptions &AOptions)
{
    if (AOptions.KeepChunks && AOptions.KeepHeader) {
        Print(stderr, QStringLiteral("sonoq-cli: there isn't anything to do with both --keep-chunks and --keep-header"));
        return 2;
    }
    TStripOptions strip;
    // The command line says what to keep, TStripOptions what to do, so the flags are turned round.
    // With neither keep option both steps are on.
    strip.RemoveExtraChunks = !AOptions.KeepChunks;
    strip.RewriteCanonical = !AOptions.KeepHeader;
    strip.Overwrite = AOptions.Overwrite;
    strip.AppendSuffix = !AOptions.NoSuffix;
    if (!AOptions.OutputDir.isEmpty()) {
        if (!QFileInfo(AOptions.OutputDir).isDir()) {
            Print(stderr, QStringLiteral("sonoq-cli: the output directory '%1' does not exist").arg(AOptions.OutputDir));
            return 2;
        }
        strip.OutputDir = QDir(AOptions.OutputDir).absolutePath();
        // absolutePath() ends in a slash only for the root, so "/out" becomes "/out/" while "/"
        // stays as it is.
        if (!strip.OutputDir.endsWith(u'/'))
            strip.OutputDir += u'/';
    }
    if (ToolsMissing(trStripHeader))
        return 1;
    const QStringList files = CollectFiles(AOptions.Paths, trStripHeader, AOptions.Recurse);
    if (NoFilesFound(files))
        return 1;
    // Looks at the files found, not the paths given: one folder argument may bring in files from
    // several subfolders.
    strip.AllInOneFolder = AllInOneFolder(files);
    static const TCliClasses classes{{QStringLiteral("Skipped"), CL_Skipped, QStringLiteral("skipped"), true},
                                     {QStringLiteral("Stripped"), CL_Done, QStringLiteral("stripped"), true},
                                     {QStringLiteral("Errors"), CL_ErrorRed, QStringLiteral("error")}};
    // One file at a time, as on the page: two copies may share a target.
    TCliOptions options = AOptions;
    options.Jobs = 1;
    // The step holds strip by reference, which is fine as RunClassifiedFiles returns its exit
    // status only after the run, while strip still exists.
    return RunClassifiedFiles(options, files, classes, [&strip](const QString &APath, int) {
        return StripAudioFileHeader(nullptr, &g_Cancel, APath, strip);
    });
}

int RunSeekTable(const TCliOptions &AOptions)
{
    if (ToolsMissing(trCreateSeekTables))
        return 1;
    const QStringList files = CollectFiles(AOptions.Paths, trCreateSeekTables, AOptions.Recurse);
    if (NoFilesFound(files))
        return 1;
    // Skipped is a good class too, so a run in which every file is skipped still ends with 0.
    static const TCliClasses classes{{QStringLiteral("Skipped"), CL_Skipped, QStringLiteral("skipped"), true},
                                     {QStringLiteral("Created"), CL_Done, QStringLiteral("created"), true},
                                     {QStringLiteral("Errors"), CL_ErrorRed, QStringLiteral("error")}};
    TCliOptions options = AOptions;
    options.Jobs = 1;
    return RunClassifiedFiles(options, files, classes,
                              [](const QString &APath, int) { return CreateSeekTable(nullptr, &g_Cancel, APath); });
}
