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

// Implements two commands that change or create files through external tools: stripping audio file
// headers and creating seek tables. Both check for the tools, collect the files and pass them one
// at a time to a worker function whose status colour selects the class in the summary. Stripping
// first turns its options into a TStripOptions, which the worker reads for each file.
bool ToolsMissing(TTaskRunning APage)
{
    if (IsThirdPartyStuffAvailable(nullptr, APage))
        return false;
    Print(stderr, QStringLiteral("sonoq-cli: a required third party binary is missing"));
    return true;
}

bool AllInOneFolder(const QStringList &AFiles)
{
    const QString first = AFiles.isEmpty() ? QString() : QFileInfo(AFiles.first()).absolutePath();
    // Compares the absolute paths as text, without resolving symbolic links. An empty list would
    // count as one folder, but RunStrip has returned by then.
    return std::all_of(AFiles.cbegin(), AFiles.cend(),
                       [&first](const QString &APath) { return QFileInfo(APath).absolutePath() == first; });
}

} // namespace

int RunStrip(const TCliArgs &AArgs)
{
    const QString outputDir = AArgs.Value(u"-d");
    // With both options RemoveExtraChunks and RewriteCanonical would be false, which leaves no
    // work.
    if (AArgs.Has(u"--keep-chunks") && AArgs.Has(u"--keep-header")) {
        Print(stderr, QStringLiteral(
                          "sonoq-cli: there isn't anything to do with both --keep-chunks and --keep-header"));
        return 2;
    }
    TStripOptions strip;
    // The --keep options and --no-suffix switch a step off, so they are negated: without options,
    // chunks are removed, the header is rewritten and the suffix is appended, while overwriting
    // stays off.
    strip.RemoveExtraChunks = !AArgs.Has(u"--keep-chunks");
    strip.RewriteCanonical = !AArgs.Has(u"--keep-header");
    strip.Overwrite = AArgs.Has(u"--overwrite");
    strip.AppendSuffix = !AArgs.Has(u"--no-suffix");
    if (!outputDir.isEmpty()) {
        if (!QFileInfo(outputDir).isDir()) {
            Print(stderr,
                  QStringLiteral("sonoq-cli: the output directory '%1' does not exist").arg(outputDir));
            return 2;
        }
        strip.OutputDir = QDir(outputDir).absolutePath();
        // OutputDir ends in exactly one slash. The test matters for the root folder, whose path is
        // already "/".
        if (!strip.OutputDir.endsWith(u'/'))
            strip.OutputDir += u'/';
    }
    if (ToolsMissing(trStripHeader))
        return 1;
    const QStringList files = CollectFiles(AArgs.Paths, trStripHeader, AArgs.Recurse());
    if (NoFilesFound(files))
        return 1;
    // Needs the complete list, so it is set after collecting, and before the run, whose lambda
    // reads strip by reference.
    strip.AllInOneFolder = AllInOneFolder(files);
    static const TCliClasses classes{{QStringLiteral("Skipped"), CL_Skipped, QStringLiteral("skipped"), true},
                                     {QStringLiteral("Stripped"), CL_Done, QStringLiteral("stripped"), true},
                                     {QStringLiteral("Errors"), CL_ErrorRed, QStringLiteral("error")}};
    // One file at a time, as on the page: two copies may share a target.
    return RunClassifiedFiles(1, files, classes, [&strip](const QString &APath, int) {
        return StripAudioFileHeader(nullptr, &g_Cancel, APath, strip);
    });
}

int RunSeekTable(const TCliArgs &AArgs)
{
    if (ToolsMissing(trCreateSeekTables))
        return 1;
    const QStringList files = CollectFiles(AArgs.Paths, trCreateSeekTables, AArgs.Recurse());
    if (NoFilesFound(files))
        return 1;
    // The colours must match those CreateSeekTable returns, as they decide the class of a file.
    static const TCliClasses classes{{QStringLiteral("Skipped"), CL_Skipped, QStringLiteral("skipped"), true},
                                     {QStringLiteral("Created"), CL_Done, QStringLiteral("created"), true},
                                     {QStringLiteral("Errors"), CL_ErrorRed, QStringLiteral("error")}};
    return RunClassifiedFiles(1, files, classes, [](const QString &APath, int) {
        return CreateSeekTable(nullptr, &g_Cancel, APath);
    });
}
