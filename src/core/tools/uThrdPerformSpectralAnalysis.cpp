// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (c) Sonoquill developers
#include "tools/uThrdPerformSpectralAnalysis.h"

#include "misc/uMiscConstType.h"
#include "misc/uMiscMessages.h"
#include "tools/uToolFolder.h"
#include "tools/uToolRunner.h"

#include <QFile>
#include <QFileInfo>
#include <QtEndian>

namespace {

// Draws the spectrogram of an audio file by running sox and turns the outcome into a status text
// with a colour. The worker runs sox once for the image and, if a whole file is wanted, a second
// time for its duration, then sends the result record with its done message. FinishSpectrogram
// comes after that and checks the image on disk. The two halves are joined by the "analysing..."
// status: the worker returns it when nothing went wrong, and FinishSpectrogram leaves every other
// status as it is. A start time below 0 means the entire file throughout.
const QString s_StatusAnalysing = QStringLiteral("analysing...");
const QString s_StatusUnknownError = QStringLiteral("unknown error");
const QString s_Comment = QStringLiteral(" Created by SoX as requested from SNQ");

// QString::number ignores the locale, so the decimal sign is a point, as sox expects: 12.5 becomes
// "12.50".
QString Fixed(double AValue)
{
    return QString::number(AValue, 'f', 2);
}

bool Has(const QString &AText, QStringView APart)
{
    return AText.contains(APart, Qt::CaseInsensitive);
}

} // namespace

QString SpectrogramTitle(const QString &AFileName, double AStartTime)
{
    if (AStartTime < 0)
        return QStringLiteral("%1  [entire file]").arg(AFileName);
    // All three values go into one arg() call, which replaces the markers in a single pass;
    // chained calls would also fill a "%2" that happens to be part of the file name. The end is
    // simply the start plus the section length, so 4 gives "[from 4.00 sec to 6.00 sec]" even if
    // the file is shorter.
    return QStringLiteral("%1  [from %2 sec to %3 sec]")
        .arg(AFileName, Fixed(AStartTime), Fixed(AStartTime + c_LengthAudioSection));
}

QStringList SpectrogramArguments(const QString &AAudioPath, const QString &AImagePath, double AStartTime)
{
    // "-n" stands where sox expects its output file, so no audio is written; the image comes from
    // the effect's own "-o".
    QStringList arguments{AAudioPath, QStringLiteral("-n")};
    // Effects run in the order given, so trim has to precede spectrogram for the image to show the
    // section alone. Its second number is a length, not an end: a start of 4 gives "trim 4.00
    // 2.00".
    if (AStartTime >= 0)
        arguments << QStringLiteral("trim") << Fixed(AStartTime) << Fixed(c_LengthAudioSection);
    arguments << QStringLiteral("spectrogram") << QStringLiteral("-t")
              << SpectrogramTitle(QFileInfo(AAudioPath).fileName(), AStartTime) << QStringLiteral("-c")
              << s_Comment << QStringLiteral("-o") << AImagePath;
    return arguments;
}

// The first match wins. Each outer test picks a family of messages and the inner ones look for the
// cause; a family without a known cause returns "unknown error" at once and does not go on to the
// later tests.
TToolStatus AnalyseSoxErrorOutput(const QString &AText, const QString &AFileExt)
{
    const auto noHandler = [](const QString &AExt) {
        return TToolStatus{QStringLiteral("subcomponent has no handler for file extension '%1'").arg(AExt),
                           CL_ErrorRed};
    };
    if (Has(AText, u"FAIL formats: can't open input file")) {
        if (Has(AText, u"No such file or directory"))
            return {QStringLiteral("file cannot be found"), CL_ErrorRed};
        if (Has(AText, u"FLAC ERROR whilst decoding metadata"))
            return {QStringLiteral(
                        "file is not a FLAC file, or file header is corrupt, or file has a size of 0 bytes"),
                    CL_ErrorRed};
        if (Has(AText, u"WAVE: RIFF header not found"))
            return {QStringLiteral(
                        "file is not a WAVE file, or file header is corrupt, or file has a size of 0 bytes"),
                    CL_ErrorRed};
        if (Has(AText, u"Invalid argument"))
            return {QStringLiteral("invalid argument in call of subcomponent"), CL_ErrorRed};
        if (Has(AText, u"FAIL util: Unable to load MAD decoder library"))
            return noHandler(AFileExt);
        return {s_StatusUnknownError, CL_ErrorRed};
    }
    if (Has(AText, u"no handler for file extension")) {
        // sox quotes the extension `so'; the line may end in LF or CR LF.
        const qsizetype open = AText.indexOf(u'`');
        // Without a backquote open is -1 and this search starts at 0, but the test of open below
        // then discards its result. With the backquote at 10 and the quote at 14, mid(11, 3)
        // yields the three letters between them.
        const qsizetype close = AText.indexOf(u'\'', open + 1);
        return noHandler(open >= 0 && close > open ? AText.mid(open + 1, close - open - 1) : AFileExt);
    }
    if (Has(AText, u"bad input format for file")) {
        if (Has(AText, u"sampling rate was not specified"))
            return {QStringLiteral("file is not a FLAC file"), CL_ErrorRed};
        return {s_StatusUnknownError, CL_ErrorRed};
    }
    // A mere warning, yet it replaces the "analysing..." status, so the file does not count as
    // done even if an image was drawn.
    if (Has(AText, u"WARN wav: Premature EOF"))
        return {QStringLiteral("file is possibly truncated"), CL_ErrorRed};
    if (Has(AText, u"WARN getopt: option ` ' not recognized"))
        return {QStringLiteral("file path is missing in command-line for subcomponent"), CL_ErrorRed};
    return {s_StatusUnknownError, CL_ErrorRed};
}

void ReadPngSize(const QString &APath, int &AWidth, int &AHeight)
{
    // Cleared first, so every early return leaves 0 and 0.
    AWidth = 0;
    AHeight = 0;
    QFile file(APath);
    if (!file.open(QIODevice::ReadOnly))
        return;
    // A PNG starts with an 8-byte signature, then the length and the type of the header chunk with
    // 4 bytes each. The width follows at offset 16 and the height at 20, hence 24 bytes in all.
    const QByteArray header = file.read(24);
    if (header.size() < 24 || !header.startsWith("\x89PNG\r\n\x1a\n"))
        return;
    // Both numbers are big-endian: the bytes 00 00 03 B0 are 944.
    AWidth = static_cast<int>(qFromBigEndian<quint32>(header.constData() + 16));
    AHeight = static_cast<int>(qFromBigEndian<quint32>(header.constData() + 20));
}

TThreadPerformSpectralAnalysis::TThreadPerformSpectralAnalysis(QObject *AWndHandle,
                                                               const std::atomic<bool> *ACancel,
                                                               int ANumberSpectrogramImage,
                                                               QString APathFileName, double AStartTime,
                                                               QString AImagePath, QString AToolFolder)
    : TConsoleTaskWorker({AWndHandle, ACancel, std::move(APathFileName), WM_PERFORMSPECTRALANALYSISTHREADDONE,
                          WM_PROGRESSPERFORMSPECTRALANALYSISTHREAD, CL_ErrorRed, std::move(AToolFolder)}),
      FStartTime(AStartTime), FImagePath(std::move(AImagePath))
{
    // The same test as in SpectrogramArguments, so the record and the command line agree; a start
    // of 0 is a section, not the entire file.
    FResult.EntireFile = AStartTime < 0;
    FResult.NumberSpectrogramImage = ANumberSpectrogramImage;
}

std::unique_ptr<TMessagePayload> TThreadPerformSpectralAnalysis::DonePayload()
{
    // A copy, so Result() stays usable after the message is posted.
    return std::make_unique<TDataPerformSpectralAnalysis>(FResult);
}

// Returns a status if the run failed or was cancelled and nothing if the caller has to judge the
// output itself. AOutput is filled in either case. AImage decides which stream is read, whether
// progress is shown and whether the exit code counts.
std::optional<TToolStatus> TThreadPerformSpectralAnalysis::RunSox(const QStringList &AArguments, bool AImage,
                                                                  QString &AOutput)
{
    TToolRunOptions options;
    options.Mode = tcmOnePipe;
    // The image run's messages come on standard error, the duration on
    // standard output; the other stream stays the program's own.
    options.OnePipeStreams = AImage ? TToolRunOptions::opsStdErr : TToolRunOptions::opsStdOut;
    options.OnePipeCancels = true;
    options.Argv = QStringList{FDirThirdPartyStuff + s_ToolSox} + AArguments;
    options.ToolFolder = FDirThirdPartyStuff;
    // Keeps the messages in English; AnalyseSoxErrorOutput compares them with English text,
    // including the system's "No such file or directory".
    options.Environment = {QStringLiteral("LC_ALL=C")};
    options.Cancel = FSetup.Cancel;
    options.Owner = FSetup.Window;
    if (AImage)
        options.OnStarted = [this] {
            LogStatus(s_StatusAnalysing, CL_Queued);
            Progress(true);
        };
    TToolRunner runner(std::move(options));
    const TToolRunResult result = runner.Run();
    // Sent whatever the result, so a failed or cancelled run ends its progress display too.
    if (AImage)
        Progress(false);
    AOutput = result.Text;
    // Tested first, so a run stopped by the user is reported as cancelled whatever else the result
    // says about how the process ended.
    if (result.Cancelled)
        return TToolStatus{s_StatusCancelled, CL_Cancelled};
    if (result.Crashed)
        return TToolStatus{s_StatusCrashed, CL_ErrorRed};
    if (!result.Status.isEmpty())
        return TToolStatus{result.Status, CL_ErrorRed};
    // The shell's way of numbering a death by signal: signal 9 is shown as 137.
    if (!result.Exited)
        return TToolStatus{QStringLiteral("unknown error (process exit code %1)").arg(128 + result.Signal),
                           CL_ErrorRed};
    // sox exits with 1 for bad parameters and with 2 for an error while processing a file. Both go
    // on to the return of nothing, so that Run finds the reason in the error text; 3, for
    // instance, is reported as unknown. The duration run ignores its exit code.
    if (result.ExitCode == 1 && AImage)
        DebugErrorMessageBox(FSetup.Window,
                             QStringLiteral("At least one 'SoX' command-line parameter is invalid"),
                             QStringLiteral("ExecConApp -> GetExitCodeProcess"));
    else if (result.ExitCode != 0 && result.ExitCode != 2 && AImage)
        return TToolStatus{QStringLiteral("unknown error (process exit code %1)").arg(result.ExitCode),
                           CL_ErrorRed};
    return std::nullopt;
}

TToolStatus TThreadPerformSpectralAnalysis::Run()
{
    QString output;
    if (std::optional<TToolStatus> failure =
            RunSox(SpectrogramArguments(FPathFileName, FImagePath, FStartTime), true, output))
        return *failure;
    // Anything on sox's error stream marks the file, warnings included.
    if (!output.isEmpty())
        return AnalyseSoxErrorOutput(output, QFileInfo(FPathFileName).suffix());
    // A section needs no duration; the fixed word tells FinishSpectrogram that the missing number
    // is intended.
    if (!FResult.EntireFile) {
        FResult.OutputString = QStringLiteral("secspec");
        return {s_StatusAnalysing, CL_Queued};
    }
    QString duration;
    // "--i" works only as sox's first argument and, with "-D", prints the duration in seconds. The
    // image is already drawn, so only a cancel ends the run here; after another failure, whatever
    // text arrived is passed on.
    if (std::optional<TToolStatus> failure =
            RunSox({QStringLiteral("--i"), QStringLiteral("-D"), FPathFileName}, false, duration);
        failure && failure->Color == CL_Cancelled)
        return *failure;
    FResult.OutputString = duration.trimmed();
    return {s_StatusAnalysing, CL_Queued};
}

TToolStatus FinishSpectrogram(const TDataPerformSpectralAnalysis &AResult, const QString &AImagePath,
                              const TToolStatus &ACurrent, double &ADuration)
{
    // Any other text is a final verdict of the worker, such as an error or a cancel; it is
    // returned without looking at the image.
    if (!ACurrent.Text.startsWith(s_StatusAnalysing, Qt::CaseInsensitive))
        return ACurrent;
    if (!QFileInfo::exists(AImagePath))
        return {s_StatusUnknownError, CL_ErrorRed};
    int width = 0;
    int height = 0;
    ReadPngSize(AImagePath, width, height);
    // 934 itself passes, 933 does not. A file that is no readable PNG has width 0 and is therefore
    // removed here as well.
    if (width < i_MinSpectrogramWidth) {
        QFile::remove(AImagePath);
        return {QStringLiteral("file seems to be truncated, or file header is corrupt"), CL_ErrorRed};
    }
    bool number = false;
    // A number can only come from a whole file, and only then is ADuration written; for a section
    // the caller's value stays untouched.
    const double duration = AResult.OutputString.toDouble(&number);
    if (number) {
        ADuration = duration;
        return {QStringLiteral("spectrogram created"), CL_Spectrogram};
    }
    if (AResult.OutputString == QStringLiteral("secspec"))
        return {QStringLiteral("spectrogram created"), CL_Spectrogram};
    DebugErrorMessageBox(nullptr, QStringLiteral("Unexpected value of 'Msg.LParam'"),
                         QStringLiteral("WMPerformSpectralAnalysisThreadDone"));
    return ACurrent;
}
