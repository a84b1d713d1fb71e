// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (c) Sonoquill developers
#include "uCli.h"

#include "misc/uExportText.h"
#include "misc/uMiscConstType.h"
#include "tools/uThrdCheckForLossyArtifacts.h"
#include "tools/uToolFolder.h"

// Checks audio files for the traces of a lossy encoder and turns the outcome into an exit code.
// RunLossy() runs CheckForLossyArtifacts() on the collected files and keeps their statuses, which
// serve both the optional report and the choice of the code.
int RunLossy(const TCliArgs &AArgs)
{
    if (!IsThirdPartyStuffAvailable(nullptr, trCheckForLossyArtifacts)) {
        Print(stderr, QStringLiteral("sonoq-cli: a required third party binary is missing"));
        return 1;
    }
    const QStringList files = CollectFiles(AArgs.Paths, trCheckForLossyArtifacts, AArgs.Recurse());
    if (NoFilesFound(files))
        return 1;
    static const TCliClasses classes{
        {QStringLiteral("Lossless"), CL_Lossless, QStringLiteral("lossless"), true},
        {QStringLiteral("Lossy"), CL_Lossy, QStringLiteral("lossy")},
        {QStringLiteral("Unclassifiable"), CL_Unclassifiable, QStringLiteral("unclassifiable")},
        {QStringLiteral("Errors"), CL_ErrorBlue, QStringLiteral("error")}};
    // Files side by side, results in list order, as the other checks.
    QList<TToolStatus> statuses;
    const int mode = AArgs.Int(u"-m", 8);
    const QString report = AArgs.Value(u"--report");
    const int rc = RunClassifiedFiles(
        AArgs.Jobs(), files, classes,
        [mode](const QString &APath, int) { return CheckForLossyArtifacts(nullptr, &g_Cancel, APath, mode); },
        &statuses);
    // The report is written whatever the files' results were, so this comes before the returns on
    // rc. If it cannot be saved, the code is 1 even when rc is 0.
    if (!report.isEmpty()) {
        QString error;
        if (!SaveExportText(report, LossyReportLines(LossyDetectorBanner(), mode, files, statuses), &error)) {
            Print(stderr, QStringLiteral("sonoq-cli: %1: %2").arg(report, error));
            return 1;
        }
    }
    if (rc == 0)
        return 0;
    // Splits a result other than 0: a lossy, failed or cancelled file gives 1. If there is none,
    // as with one lossless and one unclassifiable file, the code is 3.
    const bool lossyOrError = std::any_of(statuses.cbegin(), statuses.cend(), [](const TToolStatus &AStatus) {
        return AStatus.Color == CL_Lossy || AStatus.Color == CL_ErrorBlue || AStatus.Color == CL_Cancelled;
    });
    return lossyOrError ? 1 : 3;
}
