// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (c) Sonoquill developers
#include "tools/uThrdCheckForLossyArtifacts.h"

#include "misc/uMiscConstType.h"
#include "tools/uFileCheck.h"
#include "tools/uToolFolder.h"
#include "tools/uToolRunner.h"

#include <QDir>
#include <QFileInfo>

#include <array>

namespace {

// Runs a console detector on one WAVE file, turns the last line it prints into a status of text
// and colour, and writes the report of a whole batch. A file first passes the type check; only
// then is a worker made, whose run collects the detector's lines and hands them to the analysis.
// The colour of a status is more than display: the counters of the report are worked out from it
// alone. The report functions start no run of their own for a file, but take paths and statuses as
// two lists matched by position.
const QString s_StatusChecking = QStringLiteral("checking... ");

// Line is compared as a case-insensitive prefix of the detector's last line, so it may stop short
// of the full text; Status is what the user gets to read instead.
struct TDetectorError {
    const char *Line;
    const char *Status;
};

// The first matching row wins. No prefix here is the start of another, so the rows can stand in
// any order; keep that in mind when adding a shorter one.
constexpr std::array<TDetectorError, 7> arrs_AucdtectError{{
    {"For more information please visit:", "file cannot be opened (likely file does not exist)"},
    {"error: file format is not supported",
     "file format is not supported by subcomponent, or file is corrupt"},
    {"error: can't read from file", "failed to read from file"},
    {"error: can't open file", "failed to open file"},
    {"error: can't read wave header", "failed to read WAVE header"},
    {"error: insufficient memory available", "task could not be performed (insufficient memory available)"},
    // Our detector's word for a data chunk that the file does not hold, as
    // the spectral analysis reports sox's "Premature EOF".
    {"error: file is possibly truncated", "file is possibly truncated or corrupt"},
}};

// The word after the last blank: the probability.
QString LastWord(const QString &ALine)
{
    // Without a blank the whole line comes back, and a line that ends in a blank gives an empty
    // string. "probability 95%" gives "95%".
    const qsizetype blank = ALine.lastIndexOf(u' ');
    return blank < 0 ? ALine : ALine.mid(blank + 1);
}

// Compares folders as text, so two spellings of one folder through a link count as different. An
// empty list yields true, which is why ProposedLossyReportName tests for emptiness first.
bool AllInOneFolder(const QStringList &APaths)
{
    const QString first = APaths.isEmpty() ? QString() : QFileInfo(APaths.first()).absolutePath();
    return std::all_of(APaths.cbegin(), APaths.cend(),
                       [&first](const QString &APath) { return QFileInfo(APath).absolutePath() == first; });
}

} // namespace

// Processed grows only together with one of the four other counters, so it stays their sum. A
// status of another colour returns early and is counted nowhere, which lets the report's Total
// exceed Processed.
void TStatsCheckForLossyArtifacts::Add(TColor AColor)
{
    switch (AColor) {
    case CL_Lossless:
        ++Lossless;
        break;
    case CL_Lossy:
        ++Lossy;
        break;
    case CL_Unclassifiable:
        ++Unclassifiable;
        break;
    case CL_ErrorBlue:
        ++Errors;
        break;
    default:
        return;
    }
    ++Processed;
}

// A null result means that the check has decided and AStatus is the final answer. Otherwise
// AStatus is reset and the verdict has to come from the worker. A failed check is given the blue
// error colour, so the counters treat it like a detector error.
std::unique_ptr<TThreadCheckForLossyArtifacts>
PrepareCheckForLossyArtifacts(QObject *AWndHandle, const std::atomic<bool> *ACancel,
                              const QString &APathFileName, int ADetectMode, TToolStatus &AStatus)
{
    const TErrorFileCheck check = CheckFileType(APathFileName, AWndHandle);
    if (check != efcSuccess) {
        AStatus = {arrs_ErrMsgFileCheck[check], CL_ErrorBlue};
        return nullptr;
    }
    AStatus = {};
    return std::make_unique<TThreadCheckForLossyArtifacts>(AWndHandle, ACancel, APathFileName, ADetectMode);
}

TToolStatus CheckForLossyArtifacts(QObject *AWndHandle, const std::atomic<bool> *ACancel,
                                   const QString &APathFileName, int ADetectMode)
{
    TToolStatus status;
    std::unique_ptr<TThreadCheckForLossyArtifacts> runner =
        PrepareCheckForLossyArtifacts(AWndHandle, ACancel, APathFileName, ADetectMode, status);
    if (!runner)
        return status;
    // The verdict is read only after Execute has returned, as the run is what produces it.
    runner->Execute();
    return runner->Verdict();
}

// The base takes its settings by position, so their order matters. APathFileName is moved from
// here; later code has to use FPathFileName.
TThreadCheckForLossyArtifacts::TThreadCheckForLossyArtifacts(QObject *AWndHandle,
                                                             const std::atomic<bool> *ACancel,
                                                             QString APathFileName, int ADetectMode,
                                                             QString AToolFolder)
    : TConsoleTaskWorker({AWndHandle, ACancel, std::move(APathFileName),
                          WM_CHECKWAVEFILEFORLOSSYARTIFACTSTHREADDONE, 0, CL_ErrorBlue,
                          std::move(AToolFolder), CL_ErrorBlue}),
      FDetectMode(ADetectMode)
{
}

TToolStatus TThreadCheckForLossyArtifacts::Run()
{
    QStringList lines;
    // RunTool gives a status only when the run itself went wrong; without one, the collected lines
    // decide. The mode is glued to its switch, so mode 8 is passed as "-m8".
    const std::optional<TToolStatus> failure = RunTool(
        s_ToolAuCDtect, {QStringLiteral("-m%1").arg(FDetectMode), FPathFileName}, s_StatusChecking,
        CL_SystemWindowText,
        [this](const QString &ARow, QStringList &AOutput) {
            // Progress rows go to the status display and are kept out of AOutput, as AnalyseOutput
            // judges by the last line kept. In "x [45%]" the bracket is at 2 and the size is 7, so
            // mid(3, 3) yields "45%".
            if (ARow.endsWith(QStringLiteral("%]"))) {
                const qsizetype open = ARow.lastIndexOf(u'[');
                LogStatus(s_StatusChecking + ARow.mid(open + 1, ARow.size() - open - 2), CL_SystemWindowText);
            } else {
                AOutput << ARow;
            }
        },
        lines);
    return failure ? *failure : AnalyseOutput(lines);
}

TToolStatus TThreadCheckForLossyArtifacts::AnalyseOutput(const QStringList &ALines)
{
    // This test also guards the call of last() below, which needs a list that is not empty.
    if (ALines.isEmpty())
        return {QStringLiteral("file is truncated and/or corrupt (failed to read/decode audio data)"),
                CL_ErrorBlue};
    const QString &last = ALines.last();
    if (last.startsWith(QStringLiteral("This track looks like CDDA "), Qt::CaseInsensitive))
        return {QStringLiteral("looks like lossless sourced with probability %1").arg(LastWord(last)),
                CL_Lossless};
    if (last.startsWith(QStringLiteral("This track looks like MPEG "), Qt::CaseInsensitive))
        return {QStringLiteral("looks like lossy sourced with probability %1").arg(LastWord(last)), CL_Lossy};
    if (last.startsWith(QStringLiteral("Could not qualify the source "), Qt::CaseInsensitive))
        return {QStringLiteral("cannot qualify the source of this track"), CL_Unclassifiable};
    // The error rows are tried only after the three verdicts; a last line that fits none of them
    // ends in the unknown error below.
    for (const TDetectorError &error : arrs_AucdtectError)
        if (last.startsWith(QLatin1String(error.Line), Qt::CaseInsensitive))
            return {QString::fromLatin1(error.Status), CL_ErrorBlue};
    return {QStringLiteral("task could not be performed (unknown error)"), CL_ErrorBlue};
}

QStringList LossyDetectorBanner(const QString &AToolFolder)
{
    // Folder and tool name are joined as they stand further down, so the separator has to be part
    // of one of them already.
    const QString folder = AToolFolder.isEmpty() ? GetDirThirdPartyStuff() : AToolFolder;
    if (folder.isEmpty())
        return {};
    TToolRunOptions options;
    options.Mode = tcmOnePipe;
    options.Argv = {folder + s_ToolAuCDtect, QStringLiteral("-h")};
    // The C locale keeps the tool's messages from being translated to the user's language.
    options.Environment = {QStringLiteral("LC_ALL=C")};
    const TToolRunResult result = TToolRunner(std::move(options)).Run();
    // mid() takes what there is when the output has fewer than three lines, so callers cannot
    // count on three.
    return TrimmedOutputLines(result.Text).mid(0, 3);
}

QStringList LossyReportLines(const QStringList &ABanner, int ADetectMode, const QStringList &APaths,
                             const QList<TToolStatus> &AStatuses)
{
    QStringList lines = ABanner;
    lines << QString()
          << QStringLiteral("Detect mode (0..40 with 0 = most accurate):  %1%2")
                 .arg(ADetectMode)
                 .arg(ADetectMode == i_DefaultDetectMode ? QStringLiteral(" (default)") : QString())
          << QString() << QString();
    // Decided once for the whole list, so that either all rows show bare names or all show full
    // paths.
    const bool sameFolder = AllInOneFolder(APaths);
    TStatsCheckForLossyArtifacts stats;
    for (qsizetype i = 0; i < APaths.size(); ++i) {
        // A status list shorter than the path list is allowed: the files beyond its end get a
        // default status, and their row is still written.
        const TToolStatus status = i < AStatuses.size() ? AStatuses[i] : TToolStatus{};
        lines << (sameFolder ? QFileInfo(APaths[i]).fileName() : APaths[i]) + QStringLiteral(":  ") +
                     status.Text;
        stats.Add(status.Color);
    }
    lines << QString() << QString() << QStringLiteral("Total: %1").arg(APaths.size())
          << QStringLiteral("Processed: %1").arg(stats.Processed)
          << QStringLiteral("Lossless: %1").arg(stats.Lossless)
          << QStringLiteral("Lossy: %1").arg(stats.Lossy)
          << QStringLiteral("Unclassifiable: %1").arg(stats.Unclassifiable)
          << QStringLiteral("Errors: %1").arg(stats.Errors);
    return lines;
}

QString ProposedLossyReportName(const QStringList &APaths)
{
    if (!APaths.isEmpty() && AllInOneFolder(APaths)) {
        // The root folder has an empty dirName(), which leads to the fixed name below. For
        // "/music/Live/01.wav" the result is "Live.auCDtect.txt".
        const QString folder = QDir(QFileInfo(APaths.first()).absolutePath()).dirName();
        if (!folder.isEmpty())
            return folder + QStringLiteral(".auCDtect.txt");
    }
    return QStringLiteral("SNQ.auCDtect.txt");
}
