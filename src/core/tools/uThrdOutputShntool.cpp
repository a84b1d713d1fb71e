// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (c) Sonoquill developers
#include "uThrdOutputShntool.h"

#include "app/uMemIniFiles.h"
#include "misc/uMiscFunc.h"
#include "misc/uMiscMessages.h"
#include "tools/uFileCheck.h"
#include "tools/uShntool.h"
#include "tools/uStrShntool.h"
#include "tools/uToolFolder.h"

#include <QDir>
#include <QFileInfo>
#include <QLocale>
#include <QRegularExpression>

#include <algorithm>
#include <cerrno>

using namespace Qt::StringLiterals;

namespace {

// Runs shntool over a list of audio files in a worker thread and turns its output into a log, a
// status per file and running counters. The thread checks the files, drops the unfit ones, starts
// the tool and posts each chunk of output as a message. On the receiving side the chunks are
// joined to lines, matched to files by path and counted. The two sides share only the messages and
// the file's index in the original list. BeginRun has to come before the first message and
// FinishRun after the last, as it settles the files that are still without a status.
const QString s_FailedToFindFile = u"Failed to find file\r'%1'"_s;
// Matches no file of a list (they hold absolute paths).
const QString s_NoFileMarker = u"?"_s;
// In info mode a file's block is recognised by its length alone: each time the log reaches a
// multiple of this number, one file is complete.
constexpr int i_LinesPerFileInfoMode = 33;
// Used only for rows that the pattern for file rows does not match, such as the totals line.
constexpr qsizetype i_LenModeNameColumn = 65;
constexpr qsizetype i_InfoModeNameColumn = 30;

} // namespace

// The order is part of the stored setting: SizeUnitsOf uses the positions as the two digits of a
// base-5 number.
const std::array<QString, 5> arrs_SizeUnit = {u"b"_s, u"kb"_s, u"mb"_s, u"gb"_s, u"tb"_s};

// One number from 0 to 24 holds both units: the quotient by 5 is the file unit, the remainder the
// total unit. 13 gives 13 / 5 = 2, "mb", and 13 % 5 = 3, "gb". A value out of range counts as 0,
// bytes for both.
void SizeUnitsOf(int AValue, QString &AFileSizeUnit, QString &ATotalSizeUnit)
{
    if (AValue < 0 || AValue > 24)
        AValue = 0;
    AFileSizeUnit = arrs_SizeUnit[static_cast<size_t>(AValue / 5)];
    ATotalSizeUnit = arrs_SizeUnit[static_cast<size_t>(AValue % 5)];
}

void ReadSizeUnits(const TMemIniFile &AConfig, QObject *AOwner, QString &AFileSizeUnit,
                   QString &ATotalSizeUnit)
{
    const QString section = u"ShowAudioFileDetails"_s;
    const QString key = u"SizeUnits"_s;
    // -1 serves as the mark for an unreadable key, so a stored -1 is reported in the same way.
    // Other bad values pass without a message and are caught by SizeUnitsOf.
    int value = AConfig.ReadInteger(section, key, -1);
    if (value == -1) {
        DebugErrorMessageBox(AOwner, UnreadableKeyMessage(key, section),
                             u"ShowAudioFileProperties -> ReadInteger"_s);
        value = 0;
    }
    SizeUnitsOf(value, AFileSizeUnit, ATotalSizeUnit);
}

TThreadOutputShntool::TThreadOutputShntool(QObject *AFormHandle) : FFormHandle(AFormHandle) {}

TThreadOutputShntool::~TThreadOutputShntool()
{
    // The order matters: wait() alone would block until the tool had finished all files by itself.
    // The thread uses this object's members, so they may not go before it has ended.
    FRunner.Terminate();
    wait();
}

// Mind the order of the arguments: the code travels as LParam and the value as WParam, which is
// how HandleProgress reads them.
void TThreadOutputShntool::Post(LPARAM ACode, WPARAM AWParam, std::unique_ptr<TMessagePayload> APayload)
{
    PostMessage(FFormHandle, FMessageNumber, AWParam, ACode, std::move(APayload));
}

void TThreadOutputShntool::run()
{
    // These three have to be filled in before the thread starts. Without a message number nothing
    // could be posted, and CheckFiles takes the first list entry unasked.
    if (FCommandLine.isEmpty() || FFileList.isEmpty() || FMessageNumber == 0) {
        DebugErrorMessageBox(FFormHandle, u"A thread object property has not been set"_s, u"Execute"_s);
        return;
    }
    CheckFiles();
    // CheckFiles terminates the runner itself when no file is left, so this test covers that case
    // as well as a stop by the user.
    if (!FRunner.IsTerminated() && !RunShntoolCaptureOutput())
        Post(vmlpOSError, 0);
    // The list is used up by a run; a further one needs it set again.
    FFileList.clear();
}

void TThreadOutputShntool::CheckFiles()
{
    Post(vmlpFileCheck, 0);
    const QString firstDir = QFileInfo(FFileList.constFirst()).absolutePath();
    FFilesInSameDir = std::all_of(FFileList.cbegin(), FFileList.cend(), [&firstDir](const QString &APath) {
        return QFileInfo(APath).absolutePath() == firstDir;
    });
    // Sent before the first file result, so that the log knows early whether names or full paths
    // are to be shown.
    Post(vmlpFileLocation, FFilesInSameDir ? 1 : 0);

    QStringList accepted;
    // Maps a position in the accepted list to the position in the original one. If file 1 of three
    // is rejected, it holds 0 and 2, and a crash on accepted file 1 is reported for list entry 2.
    FListIndexes.clear();
    int rejected = 0;
    bool terminated = false;
    for (int j = 0; j < FFileList.size(); ++j) {
        const QString &path = FFileList.at(j);
        bool legacy = false;
        TErrorFileCheck check = CheckFileType(path, FFormHandle, legacy);
        if (check == efcSuccess && legacy)
            check = efcDeprecatedWavPackVersion;
        // An empty message means accepted. The helper program is looked for only after the file
        // has passed its own check.
        QString message;
        if (check != efcSuccess)
            message = arrs_ErrMsgFileCheck[check];
        else if (const QString helper = MissingShntoolHelper(path, legacy, FToolFolder); !helper.isEmpty())
            message = HelperProgramMissingStatus(helper);
        if (message.isEmpty()) {
            accepted << path;
            FListIndexes << j;
        } else {
            ++rejected;
            Post(vmlpCheckError, 0, std::make_unique<TDataFileError>(message, j));
        }
        // Tested after each file, so a stop takes effect between two files and the result of the
        // current one is still recorded.
        FRunner.CheckForInterruption();
        if (FRunner.IsTerminated()) {
            terminated = true;
            break;
        }
    }
    FFileList = accepted;
    // Codes for the log: 1 all accepted, 2 some rejected, 3 none accepted, -1 stopped without
    // rejections, -2 stopped with some. The negative ones pass through the unsigned WPARAM, so the
    // receiver has to cast back to intptr_t.
    intptr_t status = 1;
    if (terminated)
        status = rejected == 0 ? -1 : -2;
    else if (accepted.isEmpty())
        status = 3;
    else if (rejected > 0)
        status = 2;
    Post(vmlpFileCheck, static_cast<WPARAM>(status));
    // Keeps run() from starting shntool without any file name.
    if (status == 3)
        FRunner.Terminate();
}

// The bare name keeps the command line short and works because the tool then runs in that folder.
// A name that starts with "-" would be read as an option, so it is passed with its full path.
// NoteMentionedFiles searches for the same text.
QString TThreadOutputShntool::ArgumentOf(qsizetype AFile) const
{
    const QString &path = FFileList.at(AFile);
    const QString name = QFileInfo(path).fileName();
    return FFilesInSameDir && !name.startsWith(u'-') ? name : path;
}

QStringList TThreadOutputShntool::AddFilenamesToCommandLine(qsizetype AFrom) const
{
    QStringList argv = FCommandLine;
    for (qsizetype i = AFrom; i < FFileList.size(); ++i)
        argv << ArgumentOf(i);
    return argv;
}

void TThreadOutputShntool::NoteMentionedFiles(const QString &AText, bool AStdErr)
{
    // Each stream has its own buffer, since a chunk may end in the middle of a line and the other
    // stream's text must not be mixed into it.
    QString &buffer = FLineBuffers[AStdErr ? 1 : 0];
    buffer += AText;
    qsizetype from = 0;
    for (qsizetype end = buffer.indexOf(u'\n'); end >= 0; end = buffer.indexOf(u'\n', from)) {
        const QStringView line = QStringView(buffer).sliced(from, end - from);
        // A file without output of its own is rare: look a few files ahead.
        const qsizetype last = std::min(FFileList.size(), FNextUnmentioned + 8);
        for (qsizetype k = FNextUnmentioned; k < last; ++k) {
            if (line.contains(ArgumentOf(k))) {
                // Files are handled in list order, so naming one settles those before it: with
                // FNextUnmentioned at 3, a line naming file 5 moves it to 6, and 3 and 4 are no
                // longer candidates for a crash.
                FNextUnmentioned = k + 1;
                break;
            }
        }
        from = end + 1;
    }
    // The unfinished last line stays in the buffer and is completed by the next chunk.
    buffer.remove(0, from);
}

bool TThreadOutputShntool::RunShntoolCaptureOutput()
{
    TToolRunOptions &options = FRunner.Options();
    options.Mode = tcmTwoPipes;
    options.ToolFolder = FToolFolder;
    options.Owner = FFormHandle;
    // Called for each chunk during Run(). The text goes on to the log unsplit; the log does its
    // own line splitting.
    options.OnChunk = [this](const QString &AText, bool AStdErr) {
        NoteMentionedFiles(AText, AStdErr);
        Post(AStdErr ? vmlpOutStdErr : vmlpOutStdout, 0, std::make_unique<TTextPayload>(AText));
    };
    // The list holds names alone, so the tool runs in their folder.
    if (FFilesInSameDir)
        options.WorkingFolder = QFileInfo(FFileList.constFirst()).absolutePath();
    // A file that makes shntool crash is the one it was reading: the first
    // one its output has not named. It gets the crash status, and a new run
    // goes on with the files after it.
    FNextUnmentioned = 0;
    TToolRunResult result;
    for (qsizetype from = 0;;) {
        // Half a line from a crashed run would otherwise be joined to the first line of the next
        // one.
        FLineBuffers[0].clear();
        FLineBuffers[1].clear();
        options.Argv = AddFilenamesToCommandLine(from);
        result = FRunner.Run();
        // Only a crash leads to another pass; a failed start, a normal end or a stop leaves the
        // loop with the result that is judged below.
        if (!result.Started || !result.Crashed || FRunner.IsTerminated())
            break;
        // With five files and output naming 0 and 1, FNextUnmentioned is 2: file 2 gets the crash
        // status and the next run starts at 3. If all files have been named, the crash cannot be
        // pinned on one, and the loop ends without a status for it.
        const qsizetype crashed = std::max(FNextUnmentioned, from);
        if (crashed >= FFileList.size())
            break;
        Post(vmlpCheckError, 0, std::make_unique<TDataFileError>(s_StatusCrashed, FListIndexes.at(crashed)));
        from = crashed + 1;
        FNextUnmentioned = from;
        if (from >= FFileList.size())
            break;
        // Has to be posted before any output of the new run, as the log uses it to drop the old
        // half line and to expect a second header.
        Post(vmlpNewRun, 0);
    }
    if (!result.Started) {
        if (result.StartErrno == E2BIG) {
            TMessageBoxRequest request;
            request.Owner = FFormHandle;
            request.Caption = s_CaptionSonoquill;
            request.Icon = TMsgIcon::Error;
            request.Text =
                u"The number of files to process is too big.\r\n\r\nThe system call 'execve' cannot handle "
                u"a commandline with more than 32,768 characters. The actual commandline has %1 characters."_s
                    .arg(QLocale().toString(result.CommandLine.size()));
            ShowMessageBox(request);
        }
        // Every failed start counts as an error, also the one already explained in the message
        // box, so run() posts vmlpOSError in both cases.
        FError = true;
    } else if (result.ReadError) {
        FError = true;
    }
    return !FError;
}

// The log.

void TShowFilePropertiesLog::AddColoredTail(const QString &AHead, const QString &ATail, TColor AColor)
{
    FLog.AddLine(TLogLine{TLogPart{AHead, CL_SystemWindowText}, TLogPart{ATail, AColor}});
}

void TShowFilePropertiesLog::StatsChanged()
{
    if (OnStatsChanged)
        OnStatsChanged();
}

bool TShowFilePropertiesLog::FindFile(const QString &APath, int &AIndex) const
{
    return FFiles.Find(APath, AIndex);
}

// A status has three states that later code relies on: empty for not handled yet, "#" for
// properties shown, and any other text for an error.
void TShowFilePropertiesLog::SetStatus(int AIndex, const QString &AStatus)
{
    FFiles.SetStatusMsg(AIndex, AStatus);
    FFiles.SetTextColor(AIndex, AStatus == u"#"_s ? CL_Done : CL_ErrorRed);
}

// Resets the state of the log and the counters, but leaves the statuses in FFiles as they are;
// FinishRun reads an empty one there as "not handled".
void TShowFilePropertiesLog::BeginRun(bool ASummaryMode)
{
    FSummaryMode = ASummaryMode;
    ClearLog();
    FShntoolOutputStdErr.clear();
    FShntoolOutputStdOut.clear();
    FPathFileNameInfoMode = s_NoFileMarker;
    FErrorsShntool.clear();
    FDisplayFileErrors = false;
    // The first line of summary output is the column header, so no file is looked up for it.
    FHeaderShntoolStdOut = true;
    FSkipHeaderShntoolStdOut = false;
    FTotalsLines = 0;
    FNamesWithLineBreaks.clear();
    for (int i = 0; i < FFiles.Count(); ++i) {
        const QString path = FFiles.GetPathFileName(i);
        // Both the path and the bare name are kept, as the tool prints whichever it was given. The
        // line splitter needs them to tell a line break in a name from the end of a line.
        if (path.contains(u'\n'))
            FNamesWithLineBreaks << path << QFileInfo(path).fileName();
    }
    FFileCheckRunning = false;
    FFilesInSameDir = false;
    FSrcPath.clear();
    FStatsShowFileProperties = {};
}

void TShowFilePropertiesLog::HandleProgress(const TMessageEvent &AMsg)
{
    auto timer = [this](bool AEnable) {
        if (OnProgressTimer)
            OnProgressTimer(AEnable);
    };
    // Null when the message carries no text or another kind of payload; the two output cases test
    // for that before they append.
    const auto *text = dynamic_cast<const TTextPayload *>(AMsg.Payload.get());
    switch (AMsg.LParam) {
    case vmlpCheckError:
        if (const auto *error = dynamic_cast<const TDataFileError *>(AMsg.Payload.get());
            error != nullptr && error->ListIndex >= 0 && error->ListIndex < FFiles.Count()) {
            SetStatus(error->ListIndex, error->ErrorMsg);
            ++FStatsShowFileProperties.Processed;
            ++FStatsShowFileProperties.Errors;
            // Rejected by the check or crashed on by the tool: either way it
            // is listed under the files without properties.
            FDisplayFileErrors = true;
        }
        return;
    case vmlpFileCheck:
        switch (static_cast<intptr_t>(AMsg.WParam)) {
        case 0:
            FFileCheckRunning = true;
            AddLine(u"Checking files..."_s);
            timer(true);
            return;
        // The log is emptied before the tool's first line arrives. Info mode depends on this,
        // since it finds the end of a block from the number of lines in the log.
        case 1:
        case 2:
            FFileCheckRunning = false;
            timer(false);
            ClearLog();
            StatsChanged();
            // The flag is only ever raised here, as a rejected file may have set it already.
            FDisplayFileErrors = FDisplayFileErrors || AMsg.WParam == 2;
            return;
        case 3:
            FFileCheckRunning = false;
            timer(false);
            FDisplayFileErrors = true;
            return;
        // FFileCheckRunning stays true on purpose of the later FinishRun: it is how a stop during
        // the check is told from a stop while the tool was running.
        case -1:
        case -2:
            timer(false);
            ClearLog();
            AddColoredTail(u"Checking files... "_s, s_StatusTerminated + u'.', CL_LogBlue);
            FDisplayFileErrors = FDisplayFileErrors || static_cast<intptr_t>(AMsg.WParam) == -2;
            return;
        default:
            DebugErrorMessageBox(FOwner, s_InvalidParameter,
                                 u"WMProgressShowFilePropertiesThread -> Msg.WParam"_s);
            return;
        }
    case vmlpFileLocation:
        FFilesInSameDir = AMsg.WParam != 0;
        // The path ends in a slash, so that a bare name from the tool can simply be appended to
        // get the list's full path.
        FSrcPath = FFilesInSameDir && !FFiles.IsEmpty()
                       ? QFileInfo(FFiles.GetPathFileName(0)).absolutePath() + u'/'
                       : QString();
        return;
    case vmlpOSError:
        AddLine(s_OSErrorSubcomponent, CL_LogRed);
        return;
    case vmlpNewRun:
        // The crashed run's partial lines end here; the next run's header
        // would repeat the one already shown.
        SplitStdOut();
        FShntoolOutputStdOut.clear();
        // If the crashed run had not yet printed its header, the next one's is the first and must
        // be shown, so nothing is skipped then.
        FSkipHeaderShntoolStdOut = !FHeaderShntoolStdOut;
        return;
    case vmlpOutStdErr:
        if (text)
            FShntoolOutputStdErr += text->Text;
        SplitStdErr();
        return;
    case vmlpOutStdout:
        if (text)
            FShntoolOutputStdOut += text->Text;
        SplitStdOut();
        return;
    default:
        DebugErrorMessageBox(FOwner, s_InvalidParameter,
                             u"WMProgressShowFilePropertiesThread -> Msg.LParam"_s);
    }
}

namespace {

// Takes the complete lines off the front of ABuffer. The Linux tools end
// lines with LF; a CR before it belongs to the line break. A name of
// AKeepWhole (file names holding a line break) stays inside its line, also
// when only its start has arrived yet.
QStringList TakeCompleteLines(QString &ABuffer, const QStringList &AKeepWhole = {})
{
    QStringList lines;
    qsizetype from = 0;
    // Marks the earliest place where the rest of the buffer could be the start of a name with a
    // line break. For the name "a\nb" and the buffer "x a\n" that is 2; the break at 3 lies behind
    // it, so the line waits for the next chunk.
    qsizetype holdFrom = ABuffer.size();
    for (const QString &name : AKeepWhole)
        for (qsizetype at = ABuffer.indexOf(name.front()); at >= 0 && at < holdFrom;
             at = ABuffer.indexOf(name.front(), at + 1))
            if (name.startsWith(QStringView(ABuffer).sliced(at)) && ABuffer.indexOf(u'\n', at) >= 0)
                holdFrom = at;
    for (;;) {
        qsizetype end = ABuffer.indexOf(u'\n', from);
        // A break inside a complete name is passed over by moving on to the first one after the
        // name. With the name "a\nb", the buffer "a\nb  ok\n" first gives 1, then 7. The search
        // repeats because the new end may lie in another name.
        for (bool moved = true; moved && end >= 0;) {
            moved = false;
            for (const QString &name : AKeepWhole) {
                for (qsizetype at = ABuffer.indexOf(name, from); at >= 0 && at <= end;
                     at = ABuffer.indexOf(name, at + 1)) {
                    if (at + name.size() > end) {
                        end = ABuffer.indexOf(u'\n', at + name.size());
                        moved = true;
                        break;
                    }
                }
            }
        }
        if (end < 0 || end >= holdFrom)
            break;
        qsizetype length = end - from;
        if (length > 0 && ABuffer.at(end - 1) == u'\r')
            --length;
        lines << ABuffer.mid(from, length);
        from = end + 1;
    }
    // What is left is an unfinished or held-back line; it stays in the caller's buffer for the
    // next chunk.
    ABuffer.remove(0, from);
    return lines;
}

// Drops everything up to the first colon and the character after it, so "shntool: warning: x"
// becomes "warning: x". UpdateFileStatus depends on this, as it looks for "warning:" at the very
// start.
QString ErrorLineText(const QString &ALine)
{
    const qsizetype colon = ALine.indexOf(u':');
    return colon < 0 ? ALine : ALine.mid(colon + 2);
}

} // namespace

void TShowFilePropertiesLog::SplitStdErr()
{
    for (const QString &line : TakeCompleteLines(FShntoolOutputStdErr, FNamesWithLineBreaks))
        FErrorsShntool << ErrorLineText(line);
}

void TShowFilePropertiesLog::SplitStdOut()
{
    for (const QString &line : TakeCompleteLines(FShntoolOutputStdOut, FNamesWithLineBreaks)) {
        if (FSummaryMode)
            AnalyzeUtilizeShntoolStdOutLen(line);
        else
            AnalyzeUtilizeShntoolStdOutInfo(line);
    }
}

void TShowFilePropertiesLog::AnalyzeUtilizeShntoolStdOutLen(const QString &ALine)
{
    // The first line of each run is a header. It is logged for the first run and dropped after a
    // crash, when the skip flag is set.
    if (FHeaderShntoolStdOut || FSkipHeaderShntoolStdOut) {
        if (!FSkipHeaderShntoolStdOut)
            AddLine(ALine);
        FHeaderShntoolStdOut = false;
        FSkipHeaderShntoolStdOut = false;
        return;
    }
    // A file row's name follows its fixed fields (length, size, flags, format,
    // ratio), which stand at fixed columns only while each fits its width:
    // a ratio of 10 or more, or a size past the width, moves the name.
    static const QRegularExpression fileRow(
        u"^\\s*\\S+\\s+\\S+ (?:B|KB|MB|GB)\\s+\\S{3}\\s+\\S{2}\\s+\\S{5}\\s+\\S+\\s+\\d+\\.\\d{4}  "_s);
    const QRegularExpressionMatch row = fileRow.match(ALine);
    const qsizetype nameColumn = row.hasMatch() ? row.capturedEnd() : i_LenModeNameColumn;
    const QString name = ALine.mid(nameColumn);
    QString path = name;
    QString logLine = ALine;
    // A full path appears here although all files share a folder when the name was passed with its
    // path, as ArgumentOf does for a leading "-". The log then shows the name alone; otherwise the
    // path for the lookup is put together.
    if (FFilesInSameDir) {
        if (name.startsWith(FSrcPath))
            logLine = ALine.left(nameColumn) + QFileInfo(name).fileName();
        else
            path = FSrcPath + name;
    }
    AddLine(logLine);
    int index = -1;
    // The lookup comes before the test for a totals line, so a file whose own name ends in "
    // files)" is still recognised as a file.
    if (FindFile(path, index))
        SetStatus(index, u"#"_s);
    else if (name.endsWith(u" files)"_s) || name.endsWith(u" file)"_s))
        ++FTotalsLines;
    else
        DebugErrorMessageBox(FOwner, s_FailedToFindFile.arg(path), u"AnalyzeUtilizeShntoolStdOutLen"_s);
    // Counts totals lines too; FinishRun takes them off again with the help of FTotalsLines.
    ++FStatsShowFileProperties.Processed;
    ++FStatsShowFileProperties.Properties;
    StatsChanged();
}

void TShowFilePropertiesLog::AnalyzeUtilizeShntoolStdOutInfo(const QString &ALine)
{
    if (ALine.startsWith(u"File name:"_s)) {
        const QString name = ALine.mid(i_InfoModeNameColumn);
        FPathFileNameInfoMode = name;
        if (FFilesInSameDir) {
            if (name.startsWith(FSrcPath))
                AddLine(ALine.left(i_InfoModeNameColumn) + QFileInfo(name).fileName());
            else {
                FPathFileNameInfoMode = FSrcPath + name;
                AddLine(ALine);
            }
        } else {
            AddLine(ALine);
        }
    } else {
        AddLine(ALine);
    }
    // The log itself is the line counter, so an extra line added while info output arrives would
    // shift the end of all later blocks.
    if (LineCount() % i_LinesPerFileInfoMode != 0)
        return;
    int index = -1;
    if (FindFile(FPathFileNameInfoMode, index))
        SetStatus(index, u"#"_s);
    else
        DebugErrorMessageBox(FOwner, s_FailedToFindFile.arg(FPathFileNameInfoMode),
                             u"AnalyzeUtilizeShntoolStdOutInfo"_s);
    ++FStatsShowFileProperties.Processed;
    ++FStatsShowFileProperties.Properties;
    StatsChanged();
    // Without this reset, a block that lacks its "File name:" line would be credited to the file
    // before it.
    FPathFileNameInfoMode = s_NoFileMarker;
}

QString TShowFilePropertiesLog::ListPathOf(const QString &AName) const
{
    return FFilesInSameDir ? FSrcPath + QFileInfo(AName).fileName() : AName;
}

// AStep only tells the debug message which call failed. The counters move just when the file was
// found, so an unknown path does not distort them.
void TShowFilePropertiesLog::AssignStatus(const QString &APath, const QString &AMessage, int AStep)
{
    int index = -1;
    if (!FindFile(APath, index)) {
        DebugErrorMessageBox(FOwner, s_FailedToFindFile.arg(APath), u"UpdateFileStatus (%1)"_s.arg(AStep));
        return;
    }
    SetStatus(index, AMessage);
    ++FStatsShowFileProperties.Processed;
    ++FStatsShowFileProperties.Errors;
}

// Goes through the tool's error lines and gives each file one message. A warning is held back
// until the next line shows whether it concerns the same file; then the first message wins. For
// the lines A, A, B file A gets its first message and B, being the last line, its own at once. No
// warning is still held when the loop ends.
void TShowFilePropertiesLog::UpdateFileStatus()
{
    const QString warning = u"warning:"_s;
    bool pending = false;
    QString message1;
    QString file1;
    for (qsizetype i = 0; i < FErrorsShntool.size(); ++i) {
        const QString &line = FErrorsShntool.at(i);
        const bool last = i == FErrorsShntool.size() - 1;
        const QString file = ListPathOf(GetBracketedInfo(line));
        if (!line.startsWith(warning)) {
            // A line that is no warning closes a held one: the file is taken from this line, the
            // message from the warning before it.
            if (pending)
                AssignStatus(file, message1, 5);
            pending = false;
            continue;
        }
        // The table of known messages comes first; the raw text of the line is used only when that
        // has no entry.
        QString message = uStrShntool::GetStatus(line).Text;
        if (message.isEmpty() || message == s_StatusUnrecognised)
            message = uStrShntool::ExtractShntoolMessage(u"]: "_s + line);
        if (!pending) {
            if (last) {
                AssignStatus(file, message, 1);
            } else {
                pending = true;
                message1 = message;
                file1 = file;
            }
            continue;
        }
        int index = -1;
        if (file.compare(file1, Qt::CaseInsensitive) == 0) {
            AssignStatus(file1, message1, 2);
            // The second warning for the same file is dropped, so the file is counted as one
            // error.
            pending = false;
        } else if (FindFile(file1, index)) {
            // The held file is in the list and the new line is about another one. The held warning
            // is settled, and the new one is held in its place unless no line follows.
            AssignStatus(file1, message1, 3);
            if (last) {
                AssignStatus(file, message, 4);
            } else {
                message1 = message;
                file1 = file;
            }
        } else {
            // The name held from the first warning is not in the list, so its message goes to the
            // file named in the current line.
            AssignStatus(file, message1, 5);
            pending = false;
        }
    }
}

void TShowFilePropertiesLog::ShowFileErrors()
{
    // The blank line separates the errors from what is above; an empty log starts with the first
    // error directly.
    if (!FLog.IsEmpty())
        AddLine(QString());
    for (int i = 0; i < FFiles.Count(); ++i) {
        const QString &status = FFiles.GetStatusMsg(i);
        if (status.isEmpty() || status == u"#"_s)
            continue;
        const QString path = FFiles.GetPathFileName(i);
        AddColoredTail((FFilesInSameDir ? QFileInfo(path).fileName() : path) + u": "_s, status, CL_LogRed);
    }
}

void TShowFilePropertiesLog::FilesWithoutPropertiesHeading()
{
    AddLine(QString());
    AddLine(QString());
    AddLine(s_FilesWithoutProperties);
}

void TShowFilePropertiesLog::FinishRun(bool ACancelled)
{
    if (ACancelled) {
        // Still true only if the stop came during the file check, when the tool had not run and
        // there are no properties to mark as incomplete.
        if (FFileCheckRunning) {
            if (FDisplayFileErrors) {
                FilesWithoutPropertiesHeading();
                ShowFileErrors();
                StatsChanged();
            } else {
                StatsChanged();
                AddLine(QString());
                AddLine(u"Showing audio file properties was aborted."_s);
            }
        } else {
            if (FSummaryMode) {
                // A stop before the first output leaves the log empty, so the header is supplied
                // here to give the "terminated" row its columns.
                if (FLog.IsEmpty())
                    AddLine(s_LenModeHeader);
                AddLine(u"    ??:??.??   "_s + s_StatusTerminated, CL_LogBlue);
            } else {
                if (FLog.IsEmpty())
                    AddLine(QString(79, u'-'));
                AddLine(u"??????:                       "_s + s_StatusTerminated, CL_LogBlue);
            }
            if (FDisplayFileErrors || !FErrorsShntool.isEmpty()) {
                FilesWithoutPropertiesHeading();
                // The messages have to be turned into statuses first, as ShowFileErrors reads
                // nothing but the statuses.
                if (!FErrorsShntool.isEmpty())
                    UpdateFileStatus();
                ShowFileErrors();
                StatsChanged();
            }
        }
    } else {
        // A last line without a line break was never taken from the buffer. It is shown as it is,
        // but not matched to a file.
        if (!FShntoolOutputStdOut.isEmpty())
            AddLine(FShntoolOutputStdOut);
        if (!FShntoolOutputStdErr.isEmpty())
            FErrorsShntool << ErrorLineText(FShntoolOutputStdErr);
        // The totals lines were counted as files. A run that crashed on its
        // last file printed none; after a crash there may be one per run.
        if (FSummaryMode && FTotalsLines > 0) {
            // With three files and one totals line the counters stand at 4 and go back to 3. This
            // has to happen before Processed is compared with the number of files below.
            FStatsShowFileProperties.Processed -= FTotalsLines;
            FStatsShowFileProperties.Properties -= FTotalsLines;
            StatsChanged();
        }
        // Two lines are no more than a header and one further line, so there is nothing worth
        // keeping. The log then holds exactly one line, which the heading test below relies on.
        if (LineCount() <= 2) {
            ClearLog();
            AddColoredTail(u"Processing files completed. "_s, u"No valid supported audio files found."_s,
                           CL_LogBlue);
        }
        // Comes before the search for unhandled files, because it fills in statuses and raises
        // Processed; otherwise those files would be given the bad-type message.
        if (!FErrorsShntool.isEmpty()) {
            UpdateFileStatus();
            FErrorsShntool.clear();
            FDisplayFileErrors = true;
        }
        // Files that neither the output nor the errors mentioned still have an empty status. They
        // are marked as unsupported, so that each file ends up with a result.
        if (FStatsShowFileProperties.Processed < FFiles.Count()) {
            for (int i = 0; i < FFiles.Count(); ++i) {
                if (!FFiles.GetStatusMsg(i).isEmpty())
                    continue;
                SetStatus(i, arrs_ErrMsgFileCheck[efcBadType]);
                ++FStatsShowFileProperties.Processed;
                ++FStatsShowFileProperties.Errors;
            }
            FDisplayFileErrors = true;
        }
        if (FDisplayFileErrors) {
            // A single line is the "no files found" message, under which the errors follow without
            // a heading.
            if (LineCount() != 1)
                FilesWithoutPropertiesHeading();
            ShowFileErrors();
            StatsChanged();
        }
    }
    FShntoolOutputStdErr.clear();
    FShntoolOutputStdOut.clear();
    FErrorsShntool.clear();
}

// Fills in all that run() insists on, so it has to be called before the thread is started. The
// program's path is the first element of the command line, followed by the arguments of the chosen
// mode.
void SetUpPropertiesRun(TThreadOutputShntool &ARunner, const TAudioFilesList &AFiles, bool ASummary,
                        const QString &AFileSizeUnit, const QString &ATotalSizeUnit)
{
    const QString toolFolder = GetDirThirdPartyStuff();
    ARunner.FCommandLine = QStringList{toolFolder + s_ToolShntool} +
                           (ASummary ? ShntoolArgsLength(AFileSizeUnit, ATotalSizeUnit) : ShntoolArgsInfo());
    ARunner.FToolFolder = toolFolder;
    // The order must be that of AFiles: the thread reports errors by list index, and the log
    // applies that index to its own file list.
    ARunner.FFileList.clear();
    for (int i = 0; i < AFiles.Count(); ++i)
        ARunner.FFileList << AFiles.GetPathFileName(i);
    ARunner.FMessageNumber = WM_PROGRESSSHOWFILEPROPERTIESTHREAD;
}
