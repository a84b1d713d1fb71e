// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (c) Sonoquill developers
#include "tools/uThrdCreateSeekTableShn.h"

#include "misc/uMiscConstType.h"
#include "tools/uFileCheck.h"
#include "tools/uStrShorten.h"
#include "tools/uToolFolder.h"

#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>

namespace {

// Anything under the name counts, a link of any kind too, and nothing is
// followed to find it.
bool EntryExists(const QString &APath)
{
    // Any failure of lstat reads as "nothing there", not just a missing entry. The name is encoded
    // first because the system call takes bytes, not a QString.
    struct stat info {};
    return ::lstat(QFile::encodeName(APath).constData(), &info) == 0;
}

// Shared by both runs: a tool that ends without a single line of output is taken as unable to read
// the file.
const QString s_StatusNoOutput =
    QStringLiteral("file is truncated and/or corrupt (failed to read/decode audio data)");

} // namespace

// The colour of a failed check depends on the kind of failure here, through GetStatusColor, so
// callers should not expect one fixed colour.
std::unique_ptr<TThreadCreateSeekTableShn> PrepareCreateSeekTable(QObject *AWndHandle,
                                                                  const std::atomic<bool> *ACancel,
                                                                  const QString &APathFileName,
                                                                  TToolStatus &AStatus)
{
    const TErrorFileCheck check = CheckFileType(APathFileName, AWndHandle);
    if (check != efcSuccess) {
        AStatus = {arrs_ErrMsgFileCheck[check], GetStatusColor(AWndHandle, check, true)};
        return nullptr;
    }
    AStatus = {};
    return std::make_unique<TThreadCreateSeekTableShn>(AWndHandle, ACancel, APathFileName);
}

TToolStatus CreateSeekTable(QObject *AWndHandle, const std::atomic<bool> *ACancel,
                            const QString &APathFileName)
{
    TToolStatus status;
    std::unique_ptr<TThreadCreateSeekTableShn> runner =
        PrepareCreateSeekTable(AWndHandle, ACancel, APathFileName, status);
    if (!runner)
        return status;
    runner->Execute();
    return runner->Verdict();
}

// FSeekTablePath is built from the base's FPathFileName, as the parameter has been moved from by
// then; bases are initialised before members.
TThreadCreateSeekTableShn::TThreadCreateSeekTableShn(QObject *AWndHandle, const std::atomic<bool> *ACancel,
                                                     QString APathFileName, QString AToolFolder)
    : TConsoleTaskWorker({AWndHandle, ACancel, std::move(APathFileName), WM_CREATESEEKTABLETHREADENDED,
                          WM_PROGRESSCREATESEEKTABLESTHREAD, CL_ErrorRed, std::move(AToolFolder)}),
      FSeekTablePath(SeekTablePath(FPathFileName))
{
}

QString TThreadCreateSeekTableShn::SeekTablePath(const QString &APathFileName)
{
    // The dot counts only behind the first character of the file name. "/a/b.shn" has slash 2 and
    // dot 4, which gives "/a/b.skt"; "/a/.shn" has dot 3, not above 2 + 1, and becomes
    // "/a/.shn.skt". A dot in a folder name lies before the slash and is ignored.
    const qsizetype slash = APathFileName.lastIndexOf(u'/');
    const qsizetype dot = APathFileName.lastIndexOf(u'.');
    return (dot > slash + 1 ? APathFileName.left(dot) : APathFileName) + QStringLiteral(".skt");
}

// Works in two runs of the tool: "-i" asks about seek information, and only if that leaves the
// question open does a second run write the table.
TToolStatus TThreadCreateSeekTableShn::Run()
{
    QStringList lines;
    if (std::optional<TToolStatus> failure =
            RunTool(s_ToolShorten, {QStringLiteral("-i"), FPathFileName}, QStringLiteral("analysing file..."),
                    CL_Queued, {}, lines))
        return *failure;
    // An empty text is the signal to go on; any other text is the final verdict and keeps the
    // second run from starting.
    if (const TToolStatus verdict = AnalyseFirstRun(lines); !verdict.Text.isEmpty())
        return verdict;

    // The tool names the table itself only for a lower-case ".shn"; any other
    // name gets it told, so that the table is where the page looks for it.
    const QStringList arguments = FPathFileName.endsWith(QStringLiteral(".shn"))
                                      ? QStringList{QStringLiteral("-s"), FPathFileName}
                                      : QStringList{QStringLiteral("-S") + FSeekTablePath, FPathFileName};
    // The second analysis counts lines, so nothing of the first run may be left in the list.
    lines.clear();
    std::optional<TToolStatus> failure =
        RunTool(s_ToolShorten, arguments, QStringLiteral("creating seek table file"), CL_Queued, {}, lines,
                true, {FSeekTablePath, QFileInfo(FSeekTablePath).fileName()});
    const TToolStatus verdict = failure ? *failure : AnalyseSecondRun(lines);
    // A failure reported by RunTool is covered as well as a bad verdict: whatever does not end in
    // CL_Done must not leave a half-written table, which a later run would take for a finished one
    // and skip.
    if (verdict.Color != CL_Done)
        DeletePartialSktFile();
    return verdict;
}

TToolStatus TThreadCreateSeekTableShn::AnalyseFirstRun(const QStringList &ALines) const
{
    if (ALines.isEmpty())
        return {s_StatusNoOutput, CL_ErrorRed};
    const QString &first = ALines.first();
    // Both spellings of the tool's own complaint prefix are tested before the answers about seek
    // information, since a complaint is not such an answer.
    if (first.startsWith(uStrShorten::s_ShortenPrefix) || first.startsWith(uStrShorten::s_ShortenExePrefix))
        return {QStringLiteral("file cannot be found / is missing"), CL_ErrorRed};
    if (first.contains(QStringLiteral("is an external seek table file")))
        return {QStringLiteral("file is not a Shorten file but an external seek table file"), CL_ErrorRed};
    if (first.endsWith(QStringLiteral("does not contain seek information."))) {
        // The two paths are equal only when the file itself ends in ".skt", so making a table
        // would aim at the input file.
        if (FSeekTablePath == FPathFileName)
            return {QStringLiteral(
                        "file does not appear to be a Shorten file, or file has an incorrect file extension"),
                    CL_ErrorRed};
        // Leaving an existing entry alone protects the user's table, and it is also what allows
        // DeletePartialSktFile to treat anything found later as the tool's output.
        if (EntryExists(FSeekTablePath))
            return {QStringLiteral("skipped (separate seek table file found in folder)"), CL_Skipped};
        return {};
    }
    // Every line not caught above is read as "has seek tables". The revision is the third
    // character from the end: a line ending in "2)." gives "2", and a line under three characters
    // gives an empty revision.
    const QString revision = first.size() >= 3 ? first.mid(first.size() - 3, 1) : QString();
    return {QStringLiteral("skipped (file contains appended seek tables (revision %1))").arg(revision),
            CL_Skipped};
}

TToolStatus TThreadCreateSeekTableShn::AnalyseSecondRun(const QStringList &ALines) const
{
    if (ALines.isEmpty())
        return {s_StatusNoOutput, CL_ErrorRed};
    // Success needs this line to be the only one; with any further line the output is searched for
    // an error instead.
    if (ALines.size() == 1 && ALines.first().contains(QStringLiteral("creating seek table file:")))
        return {QStringLiteral("seek table file successfully created"), CL_Done};
    // GetStatus reports its own failure colour, so just its text is used and the colour is set to
    // red here.
    const TToolStatus status = uStrShorten::GetStatus(ALines);
    if (status.Text != s_StatusUnrecognised)
        return {status.Text, CL_ErrorRed};
    return {
        QStringLiteral("unknown error (likely file is truncated or corrupt, or file is not a Shorten file)"),
        CL_ErrorRed};
}

// The comparison ignores case so that an input such as "x.SKT", whose table path is "x.skt", is
// not removed where both names mean one file.
void TThreadCreateSeekTableShn::DeletePartialSktFile() const
{
    // The tool leaves no crash dump on Linux; only the table can be partial.
    // The run started with nothing under the table's name, so what is there
    // now is the tool's.
    if (EntryExists(FSeekTablePath) && FSeekTablePath.compare(FPathFileName, Qt::CaseInsensitive) != 0)
        QFile::remove(FSeekTablePath);
}
