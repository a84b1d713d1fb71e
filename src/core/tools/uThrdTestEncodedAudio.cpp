// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (c) Sonoquill developers
#include "tools/uThrdTestEncodedAudio.h"

#include "misc/uMiscMessages.h"
#include "misc/uPostedMessage.h"
#include "tools/uConsoleScreen.h"
#include "tools/uFileCheck.h"
#include "tools/uShntool.h"
#include "tools/uStrFlac.h"
#include "tools/uStrShntool.h"
#include "tools/uStrWavPack.h"
#include "tools/uToolFolder.h"
#include "tools/uToolRunner.h"

#include <QFileInfo>

namespace {

// Tests one lossless audio file by having a command-line tool decode it, then turns the rows the
// tool printed into a status text and colour. A file check comes first and can settle the matter
// alone; otherwise the extension picks a runner for flac, wvunpack or shntool. The shared Run asks
// the runner for its tool name, arguments and progress suffix, feeds progress rows to the status
// display and hands the remaining rows to that runner's analysis. Each analysis looks for the
// tool's success row first, then for known messages, and last for whatever message text it can
// extract.
const QString s_StatusTesting = QStringLiteral("testing... ");
const QString s_StatusTestedOk = QStringLiteral("tested ok (file is decodable without error)");
const QString s_StatusNoOutput =
    QStringLiteral("file is truncated and/or corrupt (failed to read/decode audio data)");
const QString s_StatusUnknownError = QStringLiteral("failed to get exit status of subsystem (unknown error)");

// Compares the text alone and ignores the colour. The GetStatus lookups signal "no known message"
// through this one text, so the analyses below depend on it to move on to their next step.
bool IsUnrecognised(const TToolStatus &AStatus)
{
    return AStatus.Text == s_StatusUnrecognised;
}

} // namespace

std::unique_ptr<TThreadTestEncodedAudio> CreateTestEncodedAudioRunner(QObject *AWndHandle,
                                                                      const std::atomic<bool> *ACancel,
                                                                      const QString &APathFileName,
                                                                      bool AWavPackPreV4)
{
    // Lower-casing lets "A.FLAC" and "a.flac" reach the same runner. Only the part after the last
    // dot counts, so "a.wv.flac" is tested with flac.
    const QString ext = QFileInfo(APathFileName).suffix().toLower();
    if (ext == QStringLiteral("flac"))
        return std::make_unique<TThreadTestEncodedAudioFlac>(AWndHandle, ACancel, APathFileName);
    if (ext == QStringLiteral("wv"))
        return std::make_unique<TThreadTestEncodedAudioWavPack>(AWndHandle, ACancel, APathFileName,
                                                                AWavPackPreV4);
    // AWavPackPreV4 has no influence here or for flac; it only selects between the two wvunpack
    // programs.
    return std::make_unique<TThreadTestEncodedAudioOther>(AWndHandle, ACancel, APathFileName);
}

std::unique_ptr<TThreadTestEncodedAudio> PrepareTestEncodedAudioFile(QObject *AWndHandle,
                                                                     const std::atomic<bool> *ACancel,
                                                                     const QString &APathFileName,
                                                                     TToolStatus &AStatus)
{
    // CheckFileType receives this variable as well as returning its result, and the value must
    // reach the runner because it decides which wvunpack is started.
    bool wavPackPreV4 = false;
    const TErrorFileCheck check = CheckFileType(APathFileName, AWndHandle, wavPackPreV4);
    if (check != efcSuccess) {
        // The check result doubles as the index into the message table, so the enum and
        // arrs_ErrMsgFileCheck must stay in step.
        AStatus = {arrs_ErrMsgFileCheck[check], GetStatusColor(AWndHandle, check, false)};
        return nullptr;
    }
    return CreateTestEncodedAudioRunner(AWndHandle, ACancel, APathFileName, wavPackPreV4);
}

TToolStatus TestEncodedAudioFile(QObject *AWndHandle, const std::atomic<bool> *ACancel,
                                 const QString &APathFileName)
{
    TToolStatus status;
    std::unique_ptr<TThreadTestEncodedAudio> runner =
        PrepareTestEncodedAudioFile(AWndHandle, ACancel, APathFileName, status);
    // A null runner means that status already holds the final answer; with a runner, status is
    // left unused and the verdict comes from the run.
    if (!runner)
        return status;
    runner->Execute();
    return runner->Verdict();
}

TThreadTestEncodedAudio::TThreadTestEncodedAudio(QObject *AWndHandle, const std::atomic<bool> *ACancel,
                                                 QString APathFileName, QString AToolFolder)
    : TConsoleTaskWorker({AWndHandle, ACancel, std::move(APathFileName), WM_TESTENCODEDAUDIOTHREADDONE, 0,
                          CL_Error, std::move(AToolFolder)})
{
}

TToolStatus TThreadTestEncodedAudio::Run()
{
    // An empty text means go on. A refusal becomes the verdict of the run, and the tool is never
    // started.
    if (const TToolStatus refusal = CheckBeforeRun(); !refusal.Text.isEmpty())
        return refusal;
    const QString suffix = ProgressSuffix();
    QStringList lines;
    // A value in failure means the run itself settled the status, and it takes precedence over the
    // collected rows. Only without one are the rows analysed.
    const std::optional<TToolStatus> failure = RunTool(
        ToolName(), Arguments(), s_StatusTesting, CL_Queued,
        [this, suffix](const QString &ARow, QStringList &AOutput) {
            // Progress rows are shown but not kept, because the analyses read fixed positions such
            // as the first or last row. With shntool's suffix "%", a row ending in "35%" is
            // progress, while one ending in "100% OK" or "% ERROR" is kept for the analysis.
            if (ARow.endsWith(suffix, Qt::CaseInsensitive))
                LogStatus(s_StatusTesting + ProgressToken(ARow), CL_Passed);
            else
                AOutput << ARow;
        },
        lines);
    return failure ? *failure : AnalyseOutput(lines);
}

QString TThreadTestEncodedAudioFlac::ToolName() const
{
    return s_ToolFlac;
}

QStringList TThreadTestEncodedAudioFlac::Arguments() const
{
    // The "--" ends flac's option list, so a path that begins with a dash is still taken as a
    // file.
    return {QStringLiteral("-t"), QStringLiteral("--"), FPathFileName};
}

TToolStatus TThreadTestEncodedAudioFlac::AnalyseOutput(const QStringList &ALines) const
{
    return AnalyseFlacOutput(ALines, FileName());
}

TToolStatus TThreadTestEncodedAudioFlac::AnalyseFlacOutput(const QStringList &ALines,
                                                           const QString &AFileName)
{
    if (ALines.isEmpty())
        return {s_StatusNoOutput, CL_Error};
    QStringList lines = ALines;
    if (lines.size() > 4 && lines[1].startsWith(QStringLiteral("Copyright (C) "), Qt::CaseInsensitive))
        lines = lines.mid(4);
    const QString last = lines.isEmpty() ? QString() : lines.last();
    if (last == QStringLiteral("ok") || last == AFileName + QStringLiteral(": ok")) {
        // The warning stands in an earlier row while the last one still says ok, so all rows must
        // be searched before the file passes.
        for (const QString &line : lines) {
            if (line.contains(QStringLiteral("WARNING, cannot check MD5 signature")))
                return {QStringLiteral(
                            "file is decodable without error, but flac fingerprint cannot be checked since "
                            "it was unset in the file header"),
                        CL_Failed};
        }
        return {s_StatusTestedOk, CL_Passed};
    }
    if (last == AFileName + QStringLiteral(": ERROR, MD5 signature mismatch"))
        return {QStringLiteral("file is decodable without error, but flac fingerprint does not match"),
                CL_Failed};
    // Known messages go first because they carry their own status and colour. Extracted text is
    // the second choice, and the unknown error remains when neither finds anything.
    const TToolStatus status = uStrFlac::GetStatus(lines);
    if (!IsUnrecognised(status))
        return status;
    const QString message = uStrFlac::ExtractFlacMessage(lines);
    if (message != s_StatusUnrecognised)
        return {message, CL_Failed};
    return {s_StatusUnknownError, CL_Error};
}

TThreadTestEncodedAudioWavPack::TThreadTestEncodedAudioWavPack(QObject *AWndHandle,
                                                               const std::atomic<bool> *ACancel,
                                                               QString APathFileName,
                                                               bool AFormatIsDeprecated, QString AToolFolder)
    : TThreadTestEncodedAudio(AWndHandle, ACancel, std::move(APathFileName), std::move(AToolFolder)),
      FFormatIsDeprecated(AFormatIsDeprecated)
{
}

QString TThreadTestEncodedAudioWavPack::ToolName() const
{
    return FFormatIsDeprecated ? s_ToolWvunpack480 : s_ToolWvunpack;
}

QStringList TThreadTestEncodedAudioWavPack::Arguments() const
{
    return {QStringLiteral("-v"), FPathFileName};
}

TToolStatus TThreadTestEncodedAudioWavPack::AnalyseOutput(const QStringList &ALines) const
{
    // wvunpack names the file as it was given when that path is short enough,
    // else by its name alone.
    const QString last = ALines.isEmpty() ? QString() : ALines.last();
    // AnalyseWavPackOutput expects the bare file name after "verified ", so a row naming the full
    // path is rewritten first. For "/m/a.wv", the row "verified /m/a.wv in 1 secs" becomes
    // "verified a.wv in 1 secs".
    const QString verifiedPath = QStringLiteral("verified ") + FPathFileName;
    // The added space makes the path match as a whole, so a row about "/m/a.wvx" is not taken for
    // "/m/a.wv". The mid() below starts at that space and so keeps it.
    if (last.startsWith(verifiedPath + u' ', Qt::CaseInsensitive)) {
        QStringList lines = ALines;
        lines.last() = QStringLiteral("verified ") + FileName() + last.mid(verifiedPath.size());
        return AnalyseWavPackOutput(lines, FileName());
    }
    return AnalyseWavPackOutput(ALines, FileName());
}

TToolStatus TThreadTestEncodedAudioWavPack::AnalyseWavPackOutput(const QStringList &ALines,
                                                                 const QString &AFileName)
{
    if (ALines.isEmpty())
        return {s_StatusNoOutput, CL_Error};
    QStringList lines = ALines;
    // This banner takes two rows, and at least one row is left after the cut.
    if (lines.size() > 2 && lines[1].startsWith(QStringLiteral(" Copyright (c)"), Qt::CaseInsensitive))
        lines = lines.mid(2);
    const QString last = lines.isEmpty() ? QString() : lines.last();
    if (last.startsWith(QStringLiteral("verified ") + AFileName, Qt::CaseInsensitive)) {
        // A verified row that ends in a bit rate marks lossy data, so it must be tested before the
        // plain pass. For "a.wv" the text names the correction file "a.wvc".
        if (last.endsWith(QStringLiteral(" kbps)"), Qt::CaseInsensitive))
            return {
                QStringLiteral("file is lossy encoded, or correction file '%1c' is missing").arg(AFileName),
                CL_Failed};
        return {s_StatusTestedOk, CL_Passed};
    }
    const TToolStatus status = uStrWavPack::GetStatus(lines);
    if (!IsUnrecognised(status))
        return status;
    // The extraction can come back empty or with the unrecognised text; both lead to the unknown
    // error.
    const QString message = uStrWavPack::ExtractWvMessage(lines);
    if (!message.isEmpty() && message != s_StatusUnrecognised)
        return {message, CL_Failed};
    return {s_StatusUnknownError, CL_Error};
}

QString TThreadTestEncodedAudioOther::ToolName() const
{
    return s_ToolShntool;
}

QStringList TThreadTestEncodedAudioOther::Arguments() const
{
    return ShntoolArgsDecodeTest(FPathFileName);
}

TToolStatus TThreadTestEncodedAudioOther::CheckBeforeRun() const
{
    // Debian's shntool swallows a missing decoder's error, so the helper is
    // looked for before shntool runs.
    const QString helper = MissingShntoolHelper(FPathFileName, false, FDirThirdPartyStuff);
    // The false above rules out the legacy WavPack helper, since .wv files have a runner of their
    // own and do not come here.
    if (!helper.isEmpty())
        return {HelperProgramMissingStatus(helper), CL_Error};
    return {};
}

TToolStatus TThreadTestEncodedAudioOther::AnalyseOutput(const QStringList &ALines) const
{
    return AnalyseShntoolOutput(ALines);
}

TToolStatus TThreadTestEncodedAudioOther::AnalyseShntoolOutput(const QStringList &ALines)
{
    if (ALines.isEmpty())
        return {s_StatusNoOutput, CL_Failed};
    const QString &first = ALines.first();
    if (first.endsWith(QStringLiteral("100% OK"), Qt::CaseInsensitive))
        return {s_StatusTestedOk, CL_Passed};
    // An error row only says how far decoding got, so the reason is taken from the row after it.
    // If no second row exists, the error row itself is looked up.
    const QString line = first.endsWith(QStringLiteral("% ERROR"), Qt::CaseInsensitive) && ALines.size() > 1
                             ? ALines[1]
                             : first;
    const TToolStatus status = uStrShntool::GetStatus(line);
    if (!IsUnrecognised(status))
        return status;
    // There is no further fallback here: whatever the extraction returns becomes the failure text.
    return {uStrShntool::ExtractShntoolMessage(line), CL_Failed};
}
