// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (c) Sonoquill developers
#pragma once

#include "files/uAudioFilesList.h"
#include "misc/uLogModel.h"
#include "misc/uMiscConstType.h"
#include "misc/uPostedMessage.h"
#include "tools/uToolRunner.h"

#include <QString>
#include <QStringList>
#include <QThread>

#include <functional>
#include <vector>

class TMemIniFile;

// lParam codes of WM_PROGRESSSHOWFILEPROPERTIESTHREAD.
enum TProgressCode : LPARAM {
    vmlpCheckError = 0,
    vmlpFileCheck = 1,
    vmlpFileLocation = 2,
    vmlpOSError = 3,
    vmlpOutStdErr = 4,
    vmlpOutStdout = 5,
    // shntool crashed on a file; a new run goes on with the files after it.
    vmlpNewRun = 6,
};

// Posted for a file the check rejects.
struct TDataFileError final : TMessagePayload {
    TDataFileError(QString AErrorMsg, int AListIndex) : ErrorMsg(std::move(AErrorMsg)), ListIndex(AListIndex)
    {
    }
    QString ErrorMsg;
    int ListIndex;
};

inline constexpr TColor CL_LogBlue = 0xFF0000;
inline constexpr TColor CL_LogRed = 0x0000FF;

inline const QString s_LenModeHeader =
    QStringLiteral("    length     expanded size    cdr  WAVE problems  fmt   ratio  filename");
inline const QString s_FilesWithoutProperties =
    QStringLiteral("Files whose properties cannot be determined...");
inline const QString s_OSErrorSubcomponent =
    QStringLiteral("OS error in subcomponent; processing files was terminated.");

extern const std::array<QString, 5> arrs_SizeUnit;
// The "SizeUnits" value of section "ShowAudioFileDetails" as the two units
// (file size, total size); an unreadable value shows the diagnostic box.
void ReadSizeUnits(const TMemIniFile &AConfig, QObject *AOwner, QString &AFileSizeUnit,
                   QString &ATotalSizeUnit);
void SizeUnitsOf(int AValue, QString &AFileSizeUnit, QString &ATotalSizeUnit);

// The batch runner: checks the files, then runs shntool once for all of them
// with two pipes and posts every chunk of its output at once. The owner
// waits for finished() (the termination handler) before it frees it.
class TThreadOutputShntool final : public QThread {
    Q_OBJECT
public:
    explicit TThreadOutputShntool(QObject *AFormHandle);
    ~TThreadOutputShntool() override;

    // The tool and its arguments up to "--"; the files follow.
    QStringList FCommandLine;
    QStringList FFileList;
    unsigned FMessageNumber = 0;
    QString FToolFolder;

    void SuspendWork() { FRunner.SuspendWork(); }
    void ResumeWork() { FRunner.ResumeWork(); }
    // Stops the file check or kills shntool; a paused worker goes on.
    void Terminate() { FRunner.Terminate(); }
    bool Terminated() const { return FRunner.IsTerminated(); }
    bool IsWaitingAtPausePoint() const { return FRunner.IsWaitingAtPausePoint(); }

protected:
    void run() override;

private:
    void Post(LPARAM ACode, WPARAM AWParam, std::unique_ptr<TMessagePayload> APayload = nullptr);
    void CheckFiles();
    QStringList AddFilenamesToCommandLine(qsizetype AFrom) const;
    bool RunShntoolCaptureOutput();
    QString ArgumentOf(qsizetype AFile) const;
    void NoteMentionedFiles(const QString &AText, bool AStdErr);

    QObject *FFormHandle;
    // The list index of every file of FFileList.
    QList<int> FListIndexes;
    // Files are read in order: the first one no output line has named yet.
    qsizetype FNextUnmentioned = 0;
    QString FLineBuffers[2];
    bool FFilesInSameDir = false;
    bool FError = false;
    TToolRunner FRunner;
};

struct TStatsShowFileProperties {
    int Errors = 0;
    int Processed = 0;
    int Properties = 0;
};

// The page side of a run: what the runner's messages do to the log, the file
// statuses and the counters. The log is kept as lines; a view renders the
// log from its ChangedFrom() on and calls Rendered().
class TShowFilePropertiesLog {
public:
    TShowFilePropertiesLog(TAudioFilesList &AFiles, QObject *AOwner) : FFiles(AFiles), FOwner(AOwner) {}

    // The view's hooks: the progress timer, the status bar.
    std::function<void(bool AEnable)> OnProgressTimer;
    std::function<void()> OnStatsChanged;

    // The log.
    TProcessLog &Log() { return FLog; }
    const TProcessLog &Log() const { return FLog; }
    int LineCount() const { return FLog.LineCount(); }
    void ClearLog() { FLog.Clear(); }
    void AddLine(const QString &AText, TColor AColor = CL_SystemWindowText) { FLog.AddLine(AText, AColor); }
    void AddColoredTail(const QString &AHead, const QString &ATail, TColor AColor);
    void AppendToLastLine(const QString &AText) { FLog.AppendToLine(FLog.LineCount() - 1, AText); }
    QStringList PlainLines() const { return FLog.PlainLines(); }

    TStatsShowFileProperties &Stats() { return FStatsShowFileProperties; }
    bool FilesInSameDir() const { return FFilesInSameDir; }
    bool FileCheckRunning() const { return FFileCheckRunning; }

    // Run step 1.
    void BeginRun(bool ASummaryMode);
    // A WM_PROGRESSSHOWFILEPROPERTIESTHREAD message.
    void HandleProgress(const TMessageEvent &AMsg);
    // The runner's termination handler.
    void FinishRun(bool ACancelled);

private:
    void SetStatus(int AIndex, const QString &AStatus);
    bool FindFile(const QString &APath, int &AIndex) const;
    void StatsChanged();
    void SplitStdErr();
    void SplitStdOut();
    void AnalyzeUtilizeShntoolStdOutLen(const QString &ALine);
    void AnalyzeUtilizeShntoolStdOutInfo(const QString &ALine);
    QString ListPathOf(const QString &AName) const;
    void AssignStatus(const QString &APath, const QString &AMessage, int AStep);
    void UpdateFileStatus();
    void ShowFileErrors();
    void FilesWithoutPropertiesHeading();

    TAudioFilesList &FFiles;
    QObject *FOwner;
    TProcessLog FLog;
    bool FSummaryMode = true;
    bool FFileCheckRunning = false;
    bool FDisplayFileErrors = false;
    bool FFilesInSameDir = false;
    bool FHeaderShntoolStdOut = false;
    bool FSkipHeaderShntoolStdOut = false;
    int FTotalsLines = 0;
    QStringList FNamesWithLineBreaks;
    int FOutputLines = 0;
    QString FSrcPath;
    QString FShntoolOutputStdErr;
    QString FShntoolOutputStdOut;
    QString FPathFileNameInfoMode;
    QStringList FErrorsShntool;
    TStatsShowFileProperties FStatsShowFileProperties;
};

// The properties run, for the page and sonoq-cli alike: shntool from the
// tool folder in summary (len, with the two size units) or details (info)
// mode over every file of AFiles, reporting with WM_PROGRESSSHOWFILEPROPERTIESTHREAD.
void SetUpPropertiesRun(TThreadOutputShntool &ARunner, const TAudioFilesList &AFiles, bool ASummary,
                        const QString &AFileSizeUnit, const QString &ATotalSizeUnit);
