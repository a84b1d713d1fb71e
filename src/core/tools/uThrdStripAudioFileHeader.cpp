// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (c) Sonoquill developers
#include "tools/uThrdStripAudioFileHeader.h"

#include "misc/uMiscConstType.h"
#include "misc/uMiscMessages.h"
#include "tools/uFileCheck.h"
#include "tools/uStrShntool.h"
#include "tools/uToolFolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstdio>

#include <sys/stat.h>

namespace {

// Writes a copy of an audio file with its header stripped, by running shntool's strip mode. The
// preparing step checks the source and the target and builds the arguments; it hands back either a
// worker or, on refusal, a null pointer and a status. The worker knows two names for the copy: the
// one wanted and the one the tool really writes, which differ if the extension has capitals. It
// notes what is on disk before the tool runs, judges the tool's rows afterwards, and then either
// removes a partial copy or renames the finished one. The colour CL_Done is what marks success
// between these steps.
const QString s_StatusProcessing = QStringLiteral("processing...");
const QString s_StatusNoOutput =
    QStringLiteral("file is truncated and/or corrupt (failed to read audio data)");

QString WithoutTrailingSlash(const QString &AFolder)
{
    // The size test keeps the root folder "/" from becoming an empty path.
    return AFolder.size() > 1 && AFolder.endsWith(u'/') ? AFolder.chopped(1) : AFolder;
}

// The file a path names now, to tell a copy the tool wrote from one that
// was there before it ran.
struct TFileIdentity {
    bool Exists = false;
    dev_t Device = 0;
    ino_t Inode = 0;
    // Size and time are needed besides the inode: a file overwritten in place keeps its inode and
    // would otherwise look untouched.
    qint64 Size = 0;
    qint64 ModifiedNs = 0;
    bool operator==(const TFileIdentity &) const = default;
};

TFileIdentity IdentityOf(const QString &APath)
{
    struct stat info {};
    // lstat looks at a link itself, so a link whose target is gone still counts as an existing
    // file. Every failure, not just a missing file, gives Exists = false.
    if (::lstat(QFile::encodeName(APath).constData(), &info) != 0)
        return {};
    return {true, info.st_dev, info.st_ino, qint64(info.st_size),
            qint64(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec};
}

} // namespace

// The name is appended directly to OutputDir, which therefore has to end with a slash.
QString StripTargetPath(const QString &APathFileName, const TStripOptions &AOptions)
{
    const QFileInfo source(APathFileName);
    if (!AOptions.OutputDir.isEmpty() && !AOptions.AppendSuffix)
        return AOptions.OutputDir + source.fileName();
    // Without an output folder the copy lies beside its source, so "-stripped" is added even if
    // AppendSuffix is off.
    const QString folder = AOptions.OutputDir.isEmpty() ? source.absolutePath() + u'/' : AOptions.OutputDir;
    const QString name = source.fileName();
    // A dot in first place is no extension: "a.b.flac" becomes "a.b-stripped.flac", but ".wav"
    // becomes ".wav-stripped".
    const qsizetype dot = name.lastIndexOf(u'.');
    const QString stem = dot > 0 ? name.left(dot) : name;
    const QString ext = dot > 0 ? name.mid(dot) : QString();
    return folder + stem + QStringLiteral("-stripped") + ext;
}

// The tool is told to write the lower-case extension, and it appends this to the full source name
// if the source's own is spelled otherwise. "Song.WAV" yields "Song.WAV-stripped.wav", or
// "Song.WAV.wav" without the suffix, whereas the target is "Song-stripped.WAV" or "Song.WAV".
QString StripProducedPath(const QString &APathFileName, const TStripOptions &AOptions)
{
    const QFileInfo source(APathFileName);
    const QString ext = source.suffix();
    const QString target = StripTargetPath(APathFileName, AOptions);
    // Also true for a file without an extension.
    if (ext == ext.toLower())
        return target;
    const QString folder = QFileInfo(target).absolutePath() + u'/';
    const bool suffix = AOptions.OutputDir.isEmpty() || AOptions.AppendSuffix;
    return folder + source.fileName() + (suffix ? QStringLiteral("-stripped") : QString()) + u'.' +
           ext.toLower();
}

// A null result means the file is refused and AStatus says why; otherwise AStatus is reset.
// Nothing is written to disk here.
std::unique_ptr<TThreadStripAudioFileHeader>
PrepareStripAudioFileHeader(QObject *AWndHandle, const std::atomic<bool> *ACancel,
                            const QString &APathFileName, const TStripOptions &AOptions, TToolStatus &AStatus)
{
    const QFileInfo source(APathFileName);
    const QString ext = source.suffix().isEmpty() ? QString() : u'.' + source.suffix();
    const QString lower = ext.toLower();
    bool wavPackPreV4 = false;
    const TErrorFileCheck check = CheckFileType(APathFileName, AWndHandle, wavPackPreV4);
    if (check != efcSuccess) {
        AStatus = {arrs_ErrMsgFileCheck[check], GetStatusColor(AWndHandle, check, true)};
        return nullptr;
    }
    const bool toThisDir = !AOptions.OutputDir.isEmpty();
    const QString target = StripTargetPath(APathFileName, AOptions);
    // With all files in one folder and the copies beside them, the folder tells the user nothing,
    // so messages show the bare name.
    const bool hideTargetPath = AOptions.AllInOneFolder && !toThisDir;
    // Asked before the tool starts, so that the message can name the file in the way.
    if (!AOptions.Overwrite && IdentityOf(target).Exists) {
        AStatus = {QStringLiteral("target file '%1' already exists")
                       .arg(hideTargetPath ? QFileInfo(target).fileName() : target),
                   CL_ErrorRed};
        return nullptr;
    }

    // The copy never replaces its source, whatever the overwrite choice.
    if (const TFileIdentity sourceFile = IdentityOf(APathFileName), targetFile = IdentityOf(target);
        targetFile.Exists && sourceFile.Device == targetFile.Device && sourceFile.Inode == targetFile.Inode) {
        // Worded like a message of the tool, so it gets its status from the same function that
        // AnalyseOutput uses.
        AStatus = uStrShntool::GetStatusStripMode(QStringLiteral("output file would overwrite input file"));
        return nullptr;
    }

    QStringList arguments{QStringLiteral("strip")};
    if (!AOptions.RemoveExtraChunks)
        arguments << QStringLiteral("-c");
    if (!AOptions.RewriteCanonical)
        arguments << QStringLiteral("-e");
    // Percentages as progress: the row filter in Run and the "100% OK" test in AnalyseOutput
    // depend on this form.
    arguments << QStringLiteral("-P") << QStringLiteral("pct");
    // Without a folder the tool writes beside the source.
    if (toThisDir || !AOptions.AllInOneFolder)
        arguments << QStringLiteral("-d")
                  << WithoutTrailingSlash(toThisDir ? AOptions.OutputDir : source.absolutePath() + u'/');
    // One of the two is given in every case, so the tool does not stop to ask a question nobody
    // would answer.
    arguments << QStringLiteral("-O")
              << (AOptions.Overwrite ? QStringLiteral("always") : QStringLiteral("never"));
    // Keeps the source's format: ".FLAC" gives "flac".
    arguments << QStringLiteral("-o") << lower.mid(1);
    // Files from before WavPack 4 need another decoder; format and program form a single argument.
    if (lower == QStringLiteral(".wv") && wavPackPreV4)
        arguments << QStringLiteral("-i") << QStringLiteral("wv wvunpack480");
    // The same condition as the first branch of StripTargetPath; change both together, or the tool
    // writes a name Run does not look for.
    if (toThisDir && !AOptions.AppendSuffix)
        arguments << QStringLiteral("-z") << QString();
    AStatus = {};
    return std::make_unique<TThreadStripAudioFileHeader>(AWndHandle, ACancel, APathFileName, target,
                                                         StripProducedPath(APathFileName, AOptions),
                                                         arguments, hideTargetPath);
}

TToolStatus StripAudioFileHeader(QObject *AWndHandle, const std::atomic<bool> *ACancel,
                                 const QString &APathFileName, const TStripOptions &AOptions)
{
    TToolStatus status;
    std::unique_ptr<TThreadStripAudioFileHeader> runner =
        PrepareStripAudioFileHeader(AWndHandle, ACancel, APathFileName, AOptions, status);
    if (!runner)
        return status;
    // Verdict is read straight after this call, so the run has to be over when Execute returns.
    runner->Execute();
    return runner->Verdict();
}

TThreadStripAudioFileHeader::TThreadStripAudioFileHeader(
    QObject *AWndHandle, const std::atomic<bool> *ACancel, QString ASourcePathFileName,
    QString ATargetPathFileName, QString AProducedPathFileName, QStringList AArguments, bool AHideTargetPath,
    QString AToolFolder)
    : TConsoleTaskWorker({AWndHandle, ACancel, std::move(ASourcePathFileName), WM_STRIPHEADERTHREADENDED,
                          WM_PROGRESSSTRIPHEADERTHREAD, CL_ErrorRed, std::move(AToolFolder)}),
      FTargetPathFileName(std::move(ATargetPathFileName)),
      FProducedPathFileName(std::move(AProducedPathFileName)), FArguments(std::move(AArguments)),
      FHideTargetPath(AHideTargetPath)
{
}

TToolStatus TThreadStripAudioFileHeader::Run()
{
    // The tool is handed the source path as it is: on Linux a path with its
    // extension lower-cased would name another file.
    const QString &produced = FProducedPathFileName;
    // Has to be taken before the tool starts, since the comparison after a failure relies on it.
    const TFileIdentity before = IdentityOf(produced);
    QStringList lines;
    // "--" ends the options, so a path starting with a dash is still taken as a file. In the row
    // filter, the offset 3 skips "0% ", so "0% shntool [strip]: ..." is kept from "shntool" on;
    // rows ending in "%" are mere progress and are dropped.
    std::optional<TToolStatus> failure =
        RunTool(s_ToolShntool, FArguments + QStringList{QStringLiteral("--"), FPathFileName},
                s_StatusProcessing, CL_Queued,
                [](const QString &ARow, QStringList &AOutput) {
                    // shntool writes its error after the progress figure on the same row.
                    if (const qsizetype at = ARow.indexOf(QStringLiteral("0% shntool")); at >= 0)
                        AOutput << ARow.mid(at + 3);
                    else if (!ARow.endsWith(u'%'))
                        AOutput << ARow;
                },
                lines, true,
                // Its rows echo the copy's name too, which may hold a line break as the source's does.
                {produced, FTargetPathFileName, QFileInfo(produced).fileName(),
                 QFileInfo(FTargetPathFileName).fileName()});
    const TToolStatus status = failure ? *failure : AnalyseOutput(lines);
    // The comparison also covers a file the tool had begun to overwrite: its size or time has
    // changed, so it is removed as a partial copy.
    if (status.Color != CL_Done) {
        // Whatever the tool left under the target's name after a failure or a
        // cancel is a partial copy; a file that was there before stays.
        if (const TFileIdentity after = IdentityOf(produced); after.Exists && !(after == before))
            QFile::remove(produced);
        return status;
    }
    // Both names lie in the same folder, so a plain rename is enough; it replaces a file already
    // there.
    if (produced != FTargetPathFileName) {
        if (::rename(QFile::encodeName(produced).constData(),
                     QFile::encodeName(FTargetPathFileName).constData()) != 0)
            DebugErrorMessageBox(FSetup.Window, SysErrorMessage(errno),
                                 QStringLiteral("AnalyseOutput -> RenameFile"));
    }
    return {QStringLiteral("successfully stripped to '%1'")
                .arg(FHideTargetPath ? QFileInfo(FTargetPathFileName).fileName() : FTargetPathFileName),
            CL_Done};
}

TToolStatus TThreadStripAudioFileHeader::AnalyseOutput(const QStringList &ALines)
{
    if (ALines.isEmpty())
        return {s_StatusNoOutput, CL_ErrorRed};
    // The last row decides, so earlier rows do not spoil a run that ended well.
    if (ALines.last().endsWith(QStringLiteral("100% OK"), Qt::CaseInsensitive))
        return {QStringLiteral("done"), CL_Done};
    const QString &first = ALines.first();
    // A row ending in "% ERROR" only says that it failed; the reason stands in the next one. If
    // there is no next row, the first has to serve.
    const QString line = first.endsWith(QStringLiteral("% ERROR"), Qt::CaseInsensitive) && ALines.size() > 1
                             ? ALines[1]
                             : first;
    const TToolStatus status = uStrShntool::GetStatusStripMode(line);
    // A message with no known translation is shown in the tool's own words, with CL_Failed as its
    // colour.
    if (status.Text != s_StatusUnrecognised)
        return status;
    return {uStrShntool::ExtractShntoolMessage(line), CL_Failed};
}
