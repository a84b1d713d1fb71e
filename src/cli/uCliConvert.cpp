// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (c) Sonoquill developers
#include "uCli.h"

#include "convert/uConvert.h"
#include "misc/uMiscConstType.h"
#include "tools/uToolFolder.h"

#include <QDir>
#include <QFileInfo>

// Converts audio files to FLAC or WAVE into one output folder that must already exist.
// RunConvert() fills the options, collects the files and passes the whole list to PlanConversion()
// before RunClassifiedFiles() converts them one by one. The colour of each status then decides
// which files FinishConversion() gets as converted and which as kept. Wrong usage returns 2; a
// missing binary, an empty list or a red line at the end returns 1.
int RunConvert(const TCliArgs &AArgs)
{
    const QString outputDir = AArgs.Value(u"-d");
    if (outputDir.isEmpty()) {
        Print(stderr, QStringLiteral("sonoq-cli: convert needs the output folder (-d DIR)"));
        return 2;
    }
    if (!QFileInfo(outputDir).isDir()) {
        Print(stderr, QStringLiteral("sonoq-cli: the output directory '%1' does not exist").arg(outputDir));
        return 2;
    }
    TConvertOptions options;
    // Only the exact text "wav" selects WAVE; every other value ends up as FLAC.
    options.Target =
        AArgs.Value(u"--to", QStringLiteral("flac")) == u"wav" ? TConvertTarget::Wave : TConvertTarget::Flac;
    options.Level = AArgs.Int(u"--level", 8);
    options.OutputDir = QDir(outputDir).absolutePath();
    options.Overwrite = AArgs.Has(u"--overwrite");
    options.CopyOther = AArgs.Has(u"--copy-other");
    options.WriteChecksums = !AArgs.Has(u"--no-checksums");
    if (!IsThirdPartyStuffAvailable(nullptr, trConvert)) {
        Print(stderr, QStringLiteral("sonoq-cli: a required third party binary is missing"));
        return 1;
    }
    const QStringList files = CollectFiles(AArgs.Paths, trConvert, AArgs.Recurse());
    if (NoFilesFound(files))
        return 1;
    // The options must be complete by now: the lambda below holds a reference to them, not a copy.
    PlanConversion(files, options);
    static const TCliClasses classes{
        {QStringLiteral("Converted"), CL_Done, QStringLiteral("converted"), true},
        {QStringLiteral("Skipped"), CL_Skipped, QStringLiteral("skipped")},
        {QStringLiteral("Errors"), CL_ErrorRed, QStringLiteral("error")}};
    QList<TToolStatus> statuses;
    int result = RunClassifiedFiles(
        AArgs.Jobs(), files, classes,
        [&options](const QString &APath, int) {
            return ConvertAudioFile(nullptr, &g_Cancel, APath, options);
        },
        &statuses);
    QStringList sources, targets, kept;
    // statuses[i] belongs to files[i], so both lists are walked together and no further than the
    // shorter one.
    for (qsizetype i = 0; i < files.size() && i < statuses.size(); ++i) {
        if (statuses[i].Color == CL_Done) {
            sources << files[i];
            // Sources and targets grow in pairs, so equal indexes mean the same file.
            targets << ConvertTargetPath(files[i], options);
        } else if (statuses[i].Color == CL_Skipped) {
            kept << ConvertTargetPath(files[i], options);
        }
    }
    for (const TToolStatus &line : FinishConversion(sources, targets, options, &g_Cancel, kept)) {
        Print(stderr, line.Text);
        if (line.Color == CL_ErrorRed)
            result = 1;
    }
    return result;
}
