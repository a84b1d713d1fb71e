// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (c) Sonoquill developers
#include "uPageChecksums.h"

#include "app/uMemIniFiles.h"
#include "misc/uAtomicFile.h"
#include "misc/uMiscMessages.h"
#include "misc/uPostedMessage.h"
#include "tools/uToolRunner.h"
#include "uBrowseDialogs.h"
#include "uPageHost.h"
#include "uProcessLog.h"

#include <QCheckBox>
#include <QDir>
#include <QFileInfo>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QMenu>
#include <QPushButton>
#include <QTextEdit>
#include <QTreeView>
#include <QVBoxLayout>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

// Provides the pages that verify checksum files and create them, on top of a shared list page with
// a process log, saved options and a save menu. Verifying starts a worker for a checksum file,
// creating uses a single worker for the whole list. The workers post results and percents to the
// main window, the pages' event methods turn these into row statuses and log lines, and UpdateGUI
// closes a run with the worker's summary. When verifying, lines of a file whose turn has not come
// are held back, so the log stays grouped by file.
const QString s_Verifying = u"verifying..."_s;

// The engines report bytes; the page shows whole percents, each once.
class TPercentPoster {
public:
    TPercentPoster(QObject *AWindow, unsigned AMessage, LPARAM AFile = 0)
        : FWindow(AWindow), FMessage(AMessage), FFile(AFile)
    {
    }
    // Posts a percent when it is higher than the last one posted: 1 of 3 bytes gives 33, and 0 is
    // never sent. Calls may come from several threads, so the value is claimed by
    // compare-and-exchange. If one thread brings 40 and another has just stored 41, the failed
    // exchange reloads 41 and the loop ends without a message. An unknown or zero total is
    // ignored, which also avoids a division by zero.
    void operator()(int64_t ADone, int64_t ATotal)
    {
        if (ATotal <= 0)
            return;
        const int percent = static_cast<int>(std::min(ADone, ATotal) * 100 / ATotal);
        int shown = FShown.load();
        while (percent > shown) {
            if (FShown.compare_exchange_weak(shown, percent)) {
                PostMessage(FWindow, FMessage, static_cast<WPARAM>(percent), FFile);
                return;
            }
        }
    }

private:
    QObject *FWindow;
    unsigned FMessage;
    LPARAM FFile;
    std::atomic<int> FShown = 0;
};

// One checksum file, verified on the engine's pool.
class TThreadVerifyChecksumFile final : public TConsoleTaskWorker {
public:
    TThreadVerifyChecksumFile(TSetup ASetup, bool ADecodeFlac)
        : TConsoleTaskWorker(std::move(ASetup)), FDecodeFlac(ADecodeFlac)
    {
    }

private:
    TToolStatus Run() override
    {
        // The page accepts percents only while the row's status starts with this text, so it is
        // set before the engine runs.
        LogStatus(s_Verifying, CL_SystemWindowText);
        TVerifyChecksumsOptions options;
        options.DecodeFlac = FDecodeFlac;
        options.ToolFolder = FDirThirdPartyStuff;
        QObject *window = FSetup.Window;
        // Travels with the result and progress messages, so the page can find the row they belong
        // to through FileOfMessage.
        const LPARAM file = FileLParam();
        TPercentPoster progress(window, WM_PROGRESSVERIFYCHECKSUMS, file);
        FSummary = VerifyChecksumFile(
            FPathFileName, options, FSetup.Cancel,
            [window, file](const TChecksumResult &AResult) {
                PostMessage(window, WM_VERIFYCHECKSUMRESULT, 0, file, MakePayload(AResult));
            },
            [&progress](int64_t ADone, int64_t ATotal) { progress(ADone, ATotal); });
        // Cancelling overrides whatever status the engine put in the summary.
        if (FSummary.Cancelled)
            return {s_StatusCancelled, CL_Cancelled};
        return FSummary.Status;
    }
    // UpdateGUI of the verify page reads this summary by its type, so the two must change
    // together.
    std::unique_ptr<TMessagePayload> DonePayload() override { return MakePayload(FSummary); }

    const bool FDecodeFlac;
    TVerifyChecksumsSummary FSummary;
};

// The whole list in one run: its verdict is the first file's status, the
// others arrive as WM_CREATECHECKSUMRESULT.
class TThreadCreateChecksumFiles final : public TConsoleTaskWorker {
public:
    TThreadCreateChecksumFiles(TSetup ASetup, TChecksumPlan APlan, TCreateChecksumsOptions AOptions)
        : TConsoleTaskWorker(std::move(ASetup)), FPlan(std::move(APlan)), FOptions(std::move(AOptions))
    {
    }

private:
    TToolStatus Run() override
    {
        FOptions.ToolFolder = FDirThirdPartyStuff;
        QObject *window = FSetup.Window;
        TPercentPoster progress(window, WM_PROGRESSCREATECHECKSUMS);
        // Stays the verdict if the engine never reports file 0; otherwise the callback below
        // replaces it.
        TToolStatus first{s_StatusCancelled, CL_Cancelled};
        FSummary = CreateChecksumFiles(
            FPlan, FOptions, FSetup.Cancel,
            [window, &first](int AIndex, const TToolStatus &AStatus) {
                if (AIndex == 0)
                    first = AStatus;
                // The row index goes in WParam, unlike in the verify worker, because one run
                // covers all rows here.
                PostMessage(window, WM_CREATECHECKSUMRESULT, static_cast<WPARAM>(AIndex), 0,
                            MakePayload(AStatus));
            },
            [&progress](int64_t ADone, int64_t ATotal) { progress(ADone, ATotal); });
        if (FSummary.Cancelled)
            return {s_StatusCancelled, CL_Cancelled};
        return first;
    }
    std::unique_ptr<TMessagePayload> DonePayload() override { return MakePayload(FSummary); }

    // A copy, so the run doesn't depend on the page's own plan staying unchanged.
    const TChecksumPlan FPlan;
    TCreateChecksumsOptions FOptions;
    TCreateChecksumsSummary FSummary;
};

// Gives "  name: status." in three pieces, so that the status alone takes the verdict's color.
TLogLine ResultLine(const QString &AName, const TToolStatus &AStatus)
{
    return {{u"  "_s + AName + u": "_s, CL_SystemWindowText},
            {AStatus.Text, AStatus.Color},
            {u"."_s, CL_SystemWindowText}};
}

QString Count(int ACount, const QString &AOne, const QString &AMany)
{
    // 1 gives "1 file", while 0 and 3 give "0 files" and "3 files".
    return u"%1 %2"_s.arg(ACount).arg(ACount == 1 ? AOne : AMany);
}

// With 3 listed, 2 matching and 1 missing the line reads "  3 files listed: 2 matching, 0 not
// matching, 1 missing, 0 with errors." With 1 unlisted file, "; 1 file in the folder not listed"
// comes before the final period.
QString SummaryText(const TVerifyChecksumsSummary &ASummary)
{
    const QString listed = Count(ASummary.Listed, u"file listed"_s, u"files listed"_s);
    QString text = u"  %1: %2 matching, %3 not matching, %4 missing, %5 with errors"_s.arg(
        listed, QString::number(ASummary.Matches), QString::number(ASummary.Mismatches),
        QString::number(ASummary.Missing), QString::number(ASummary.Errors));
    if (ASummary.Unlisted > 0)
        text += u"; "_s + Count(ASummary.Unlisted, u"file"_s, u"files"_s) + u" in the folder not listed"_s;
    return text + u'.';
}

} // namespace

// ---- TChecksumListPage ------------------------------------------------------

TChecksumListPage::TChecksumListPage(IPageHost &AMain, const TListPageSetup &ASetup)
    : TListPage(AMain, ASetup)
{
    // The log box's action button serves as "Save..." here, since these pages start their work
    // from the list's own button.
    const TProcessLogBox logBox =
        CreateProcessLogBox(this, FLog, FSetup.Suffix, u"btnSaveLog"_s + FSetup.Suffix, u"Save..."_s);
    FLogBox = logBox.Box;
    FLogView = logBox.Log;
    FBtnSizeLog = logBox.SizeButton;
    FBtnSaveLog = logBox.ActionButton;
    FLayout->setStretchFactor(FListView, 3);
    FLayout->addWidget(FLogBox, 2);
    FUpperControls = {FListView};

    auto *saveMenu = new QMenu(FBtnSaveLog);
    saveMenu->setObjectName(u"pmnSaveLog"_s + FSetup.Suffix);
    saveMenu->setDefaultAction(
        saveMenu->addAction(u"Save to file..."_s, this, [this] { SaveResults(true); }));
    saveMenu->addAction(u"Copy to clipboard"_s, this, [this] { SaveResults(false); });
    connect(FBtnSaveLog, &QPushButton::clicked, this, [this, saveMenu] {
        // The point is the button's lower left corner, so the menu opens below it.
        saveMenu->popup(FBtnSaveLog->mapToGlobal(QPoint(0, FBtnSaveLog->height())));
    });
    connect(FBtnSizeLog, &QPushButton::clicked, this,
            [this] { ToggleProcessLogSize(FBtnSizeLog, FUpperControls, FLogExpanded); });
}

QCheckBox *TChecksumListPage::AddOption(QWidget *AParent, const QString &AName, const QString &ACaption,
                                        const QString &AKey, bool ADefault)
{
    auto *box = new QCheckBox(ACaption, AParent);
    box->setObjectName(AName);
    // Set before the signal is connected, so the default isn't written to the configuration as if
    // the user had chosen it.
    box->setChecked(ADefault);
    FOptions.append({box, AKey, ADefault});
    connect(box, &QCheckBox::toggled, this, [this, AKey](bool AChecked) {
        if (TMemIniFile *config = Main().ConfigData())
            config->WriteBool(FSetup.Task().ColumnsSection, AKey, AChecked);
    });
    return box;
}

TConsoleTaskWorker::TSetup TChecksumListPage::WorkerSetup(const QString &APathFileName)
{
    TConsoleTaskWorker::TSetup setup;
    setup.Window = Main().Window();
    // The worker gets the protocol's own cancel flag, so cancelling there reaches the engine call.
    setup.Cancel = FProtocol.CancelFlag();
    setup.PathFileName = APathFileName;
    setup.DoneMessage = FSetup.Task().Messages.Done;
    return setup;
}

void TChecksumListPage::SetChecksumOptions(QWidget *AArea)
{
    SetOptionsArea(AArea);
    // The options area lies above the log as well, so it has to join the widgets that an expanded
    // log covers.
    FUpperControls.append(AArea);
}

void TChecksumListPage::InitPage()
{
    TMemIniFile *config = Main().ConfigData();
    // A configuration from before these pages lacks their section.
    for (const QString &key : {u"Col0"_s, u"Col1"_s}) {
        // Existing values are kept. The missing ones are written before the base class initializes
        // the page, so that it can find them.
        if (config != nullptr && !config->ValueExists(FSetup.Task().ColumnsSection, key))
            config->WriteInteger(FSetup.Task().ColumnsSection, key, -1);
    }
    TListPage::InitPage();
    for (const TOption &option : FOptions) {
        const bool checked = config
                                 ? config->ReadBool(FSetup.Task().ColumnsSection, option.Key, option.Default)
                                 : option.Default;
        // Without the blocker, loading a value would fire toggled and write it straight back to
        // the configuration.
        const QSignalBlocker blocker(option.Box);
        option.Box->setChecked(checked);
    }
}

void TChecksumListPage::SetObjStatePage(bool AState)
{
    TListPage::SetObjStatePage(AState);
    for (const TOption &option : FOptions)
        option.Box->setEnabled(AState);
    // An empty log can't be saved; SaveResults treats that call as a program error.
    FBtnSaveLog->setEnabled(AState && !FLog.IsEmpty());
}

void TChecksumListPage::ResetStats()
{
    TListPage::ResetStats();
    FLog.Clear();
    // Lines still held from an earlier run would otherwise turn up in the new log under the same
    // file index.
    FHeldLines.clear();
}

// Writes straight to the log if it is this file's turn, otherwise keeps the line under the file's
// index. With DeliveryIndex() at 0, a line for file 2 waits until FlushFileLines(2). Held lines
// are flushed before the new one is added, which keeps the file's lines in the order they came.
void TChecksumListPage::AddFileLine(int AIndex, TLogLine ALine)
{
    if (AIndex == FProtocol.DeliveryIndex()) {
        FlushFileLines(AIndex);
        FLog.AddLine(std::move(ALine));
    } else {
        FHeldLines[AIndex].append({std::move(ALine), QString(), false});
    }
}

void TChecksumListPage::AddFileLine(int AIndex, const QString &AText)
{
    if (AIndex == FProtocol.DeliveryIndex()) {
        FlushFileLines(AIndex);
        FLog.AddLine(AText);
    } else {
        // Marked as plain, so that flushing uses the same AddLine overload as a direct call would.
        FHeldLines[AIndex].append({{}, AText, true});
    }
}

// Moves the file's held lines to the log and drops the entry, so a second call for the same file
// adds nothing. A file without held lines is fine.
void TChecksumListPage::FlushFileLines(int AIndex)
{
    const auto held = FHeldLines.find(AIndex);
    if (held == FHeldLines.end())
        return;
    for (THeldLine &line : held->second) {
        if (line.Plain)
            FLog.AddLine(line.Text);
        else
            FLog.AddLine(std::move(line.Line));
    }
    FHeldLines.erase(held);
}

bool TChecksumListPage::SaveResults(bool AToFile)
{
    if (FLog.IsEmpty()) {
        DebugErrorMessageBox(Main().Window(),
                             u"The 'Save...' button must not be enabled (there aren't any results to save)"_s,
                             u"SaveProcessLog"_s + FSetup.Suffix);
        return true;
    }
    ExportLines(Main().Window(), FLog.PlainLines(), AToFile,
                {u"sdSaveProcessLog"_s, u" Save process log as"_s, QString(), u"text file (*.txt)"_s,
                 u"txt"_s, LogFileName()},
                u"Process log"_s);
    return true;
}

// ---- TPageVerifyChecksums ---------------------------------------------------

TPageVerifyChecksums::TPageVerifyChecksums(IPageHost &AMain)
    : TChecksumListPage(AMain, PageDescription(trVerifyChecksums))
{
    auto *options = new QWidget;
    auto *row = new QHBoxLayout(options);
    row->setContentsMargins(0, 0, 0, 0);
    chbDecodeFlacVerifyChecksums = AddOption(options, u"chbDecodeFlacVerifyChecksums"_s,
                                             u" Also decode FLAC files "_s, u"DecodeFlac"_s, false);
    chbDecodeFlacVerifyChecksums->setToolTip(
        u"Besides the fingerprint in the file header, decode the audio of every FLAC file an .ffp file lists "
        "and compare it with the fingerprint (slower)."_s);
    row->addWidget(chbDecodeFlacVerifyChecksums);
    row->addStretch();
    SetChecksumOptions(options);
}

QString TPageVerifyChecksums::LogFileName() const
{
    // Named after the first row: "show.md5" gives "show verified".
    return FFiles.IsEmpty() ? u"checksums"_s
                            : QFileInfo(FFiles[0].PathFileName).completeBaseName() + u" verified"_s;
}

void TPageVerifyChecksums::StartWorker(int AIndex, const QVariant &)
{
    // Read once here, so the worker gets the setting as it was when it was started.
    const bool decode = chbDecodeFlacVerifyChecksums->isChecked();
    StartFileWorker(AIndex, [this, decode, AIndex](const QString &APath, TToolStatus &) {
        if (!FLog.IsEmpty())
            AddFileLine(AIndex);
        // Goes through AddFileLine like the results, so a file that must wait has its heading held
        // back together with the lines below it.
        AddFileLine(AIndex, u"Checksum file %1"_s.arg(QDir::toNativeSeparators(APath)));
        return std::make_unique<TThreadVerifyChecksumFile>(WorkerSetup(APath), decode);
    });
}

bool TPageVerifyChecksums::event(QEvent *AEvent)
{
    if (AEvent->type() == TMessageEvent::EventType()) {
        const auto &msg = *static_cast<TMessageEvent *>(AEvent);
        if (msg.Msg == WM_VERIFYCHECKSUMRESULT) {
            if (const auto *result = PayloadValue<TChecksumResult>(msg.Payload.get()))
                AddFileLine(FProtocol.FileOfMessage(msg.LParam), ResultLine(result->Name, result->Status));
            return true;
        }
        if (msg.Msg == WM_PROGRESSVERIFYCHECKSUMS) {
            const int current = FProtocol.FileOfMessage(msg.LParam);
            // Only while the file's worker still reports, not after its verdict.
            if (FProtocol.IsRunning() && current >= 0 && current < FFiles.Count() &&
                FFiles[current].StatusMessage.startsWith(s_Verifying)) {
                // Gives "verifying... 42%". The text keeps its prefix, so the next percent passes
                // the test above, whereas a verdict replaces it and shuts out late messages.
                FFiles[current].StatusMessage = u"%1 %2%"_s.arg(s_Verifying).arg(msg.WParam);
                StatusChanged(current);
            }
            return true;
        }
    }
    return TChecksumListPage::event(AEvent);
}

void TPageVerifyChecksums::UpdateGUI(int AIndex, const TMessagePayload *APayload)
{
    // The file's remaining result lines have to come before its summary line.
    FlushFileLines(AIndex);
    if (const auto *done = PayloadValue<TVerifyChecksumsSummary>(APayload)) {
        const TVerifyChecksumsSummary &summary = *done;
        // A cancelled run gets its own line, since its counts would be incomplete. The counts are
        // shown if the file listed something or the folder held unlisted files. Otherwise there is
        // nothing to count, and the status of the checksum file itself is logged.
        if (summary.Cancelled)
            FLog.AddLine(u"  Verifying was cancelled."_s, CL_Cancelled);
        else if (summary.Listed > 0 || summary.Unlisted > 0)
            FLog.AddLine(SummaryText(summary));
        else
            FLog.AddLine(ResultLine(QFileInfo(FFiles[AIndex].PathFileName).fileName(), summary.Status));
    }
    TListPage::UpdateGUI(AIndex, APayload);
    // The next file may have reported while it was waiting. Its lines are shown now instead of
    // staying hidden until it logs another line or finishes. For the last row nothing is held and
    // the call does nothing.
    FlushFileLines(AIndex + 1);
}

// ---- TPageCreateChecksums ---------------------------------------------------

TPageCreateChecksums::TPageCreateChecksums(IPageHost &AMain)
    : TChecksumListPage(AMain, PageDescription(trCreateChecksums))
{
    auto *options = new QWidget;
    auto *row = new QHBoxLayout(options);
    row->setContentsMargins(0, 0, 0, 0);
    auto *kinds = new QGroupBox(u" Checksum files "_s, options);
    kinds->setObjectName(u"gbChecksumFilesCreateChecksums"_s);
    auto *kindsLayout = new QHBoxLayout(kinds);
    struct TKindOption {
        TChecksumKind Kind;
        const char *Name;
        const char *Key;
        bool Default;
    };
    const TKindOption kindOptions[] = {{ckMd5, "chbMd5CreateChecksums", "Md5", true},
                                       {ckFfp, "chbFfpCreateChecksums", "Ffp", true},
                                       {ckSt5, "chbSt5CreateChecksums", "St5", false},
                                       {ckSha256, "chbSha256CreateChecksums", "Sha256", false}};
    for (const TKindOption &option : kindOptions) {
        // FKinds is indexed by the kind, so Options() finds a box whatever the order of the table.
        // The key is the name in the configuration; changing it would lose the saved setting.
        FKinds[option.Kind] = AddOption(kinds, QString::fromLatin1(option.Name),
                                        u" ."_s + ChecksumExtension(option.Kind) + u' ',
                                        QString::fromLatin1(option.Key), option.Default);
        kindsLayout->addWidget(FKinds[option.Kind]);
    }
    FKinds[ckFfp]->setToolTip(u"Lists the FLAC files only."_s);
    chbCrLfCreateChecksums =
        AddOption(kinds, u"chbCrLfCreateChecksums"_s, u" Windows line ends (CR LF) "_s, u"CrLf"_s, false);
    kindsLayout->addSpacing(16);
    kindsLayout->addWidget(chbCrLfCreateChecksums);
    row->addWidget(kinds);
    row->addStretch();
    SetChecksumOptions(options);

    // The whole list is one run.
    disconnect(FBtnStart, &QPushButton::clicked, this, nullptr);
    // The connection made by the base class is removed first, or a click would trigger both
    // handlers.
    connect(FBtnStart, &QPushButton::clicked, this, [this] { FProtocol.StartCancelClicked({0, true, {}}); });
}

QString TPageCreateChecksums::LogFileName() const
{
    return FPlan.BaseName.isEmpty() ? u"checksums created"_s : FPlan.BaseName + u" checksums created"_s;
}

TCreateChecksumsOptions TPageCreateChecksums::Options() const
{
    TCreateChecksumsOptions options;
    options.Md5 = FKinds[ckMd5]->isChecked();
    options.Ffp = FKinds[ckFfp]->isChecked();
    options.St5 = FKinds[ckSt5]->isChecked();
    options.Sha256 = FKinds[ckSha256]->isChecked();
    options.CrLf = chbCrLfCreateChecksums->isChecked();
    return options;
}

int TPageCreateChecksums::AddFiles(QStringList &AFiles)
{
    // A checksum file among the sources would be listed in its own successor.
    AFiles.removeIf([](const QString &AFile) { return IsChecksumFile(AFile); });
    return TChecksumListPage::AddFiles(AFiles);
}

QStringList TPageCreateChecksums::FilesInFolders(const QStringList &AFolders)
{
    QStringList files;
    QList<TChecksumResult> leftOut;
    // One list collects the left-out files of all the folders, and they are logged once the search
    // is over.
    for (const QString &folder : AFolders)
        files += ChecksumSourceFiles(folder, &leftOut);
    // Links that lead out of a folder are not followed: the log says which.
    for (const TChecksumResult &file : std::as_const(leftOut))
        FLog.AddLine(ResultLine(file.Name, file.Status));
    return files;
}

void TPageCreateChecksums::ResetStats()
{
    TChecksumListPage::ResetStats();
    for (int i = 0; i < FFiles.Count(); ++i) {
        FFiles[i].StatusMessage = s_StatusQueued;
        FFiles[i].TextColor = CL_Queued;
    }
    // The base class has just emptied the log, so an index from an earlier run would point at a
    // wrong line.
    FProgressLine = -1;
}

// Prepares a run and returns false if there is nothing to do or the user declines. It fixes the
// options, plan and targets that StartWorker and the log rely on, so it has to succeed before the
// worker is created.
bool TPageCreateChecksums::SetUpTask()
{
    const QString caption = u" Create checksum files"_s;
    // A snapshot: the same options decide the targets asked about here and the files the worker
    // creates.
    FRunOptions = Options();
    if (!FRunOptions.Md5 && !FRunOptions.Ffp && !FRunOptions.St5 && !FRunOptions.Sha256) {
        ShowStandardBox(
            Main().Window(), caption,
            u"There isn't anything to do if all boxes in the 'Checksum files' box are unchecked."_s,
            TMsgIcon::Warning);
        return false;
    }
    QStringList paths;
    for (int i = 0; i < FFiles.Count(); ++i)
        paths << FFiles[i].PathFileName;
    FPlan = PlanChecksumFiles(paths);
    // Can be empty even with a box checked, for instance with .ffp alone and no FLAC file in the
    // list.
    const QStringList targets = ChecksumTargets(FPlan, FRunOptions);
    if (targets.isEmpty()) {
        ShowStandardBox(
            Main().Window(), caption,
            u"There isn't any checksum file to write: an .ffp file lists FLAC files only, and none of "
            "the listed files is a FLAC file."_s,
            TMsgIcon::Warning);
        return false;
    }
    QStringList existing;
    for (const QString &target : targets) {
        if (EntryExists(target))
            existing << QFileInfo(target).fileName();
    }
    // Set when at least one target exists already, but the worker gets to see it only after a Yes;
    // any other answer returns below. With no such target it is false, since nobody was asked.
    FRunOptions.Overwrite = !existing.isEmpty();
    if (!existing.isEmpty()) {
        const QString text =
            existing.size() == 1
                ? u"The checksum file '%1' already exists in\r%2\r\rDo you want to replace it?"_s.arg(
                      existing.first(), QDir::toNativeSeparators(FPlan.Folder))
                : u"These checksum files already exist in\r%1\r\r%2\r\rDo you want to replace them?"_s.arg(
                      QDir::toNativeSeparators(FPlan.Folder), existing.join(u'\r'));
        if (ShowStandardBox(Main().Window(), caption, text, TMsgIcon::Warning, TMsgButtons::YesNo,
                            TMsgResult::No) != TMsgResult::Yes) {
            FLog.AddLine(u"Nothing was written: the existing checksum files are kept."_s);
            return false;
        }
    }
    QStringList names;
    for (const QString &target : targets)
        names << QFileInfo(target).fileName();
    FLog.AddLine(u"Folder: %1"_s.arg(QDir::toNativeSeparators(FPlan.Folder)));
    FLog.AddLine(u"Checksum files: %1"_s.arg(names.join(u", "_s)));
    FProgressText =
        u"Hashing %1... "_s.arg(Count(static_cast<int>(FPlan.Files.size()), u"file"_s, u"files"_s));
    // The index is kept so that percents and the final outcome rewrite this one line. The text
    // ends in a space, so it can grow to "Hashing 3 files... 42%" and then "Hashing 3 files...
    // done."
    FProgressLine = FLog.AddLine(FProgressText);
    return true;
}

void TPageCreateChecksums::StartWorker(int AIndex, const QVariant &)
{
    StartFileWorker(AIndex, [this](const QString &APath, TToolStatus &) {
        // The path serves the common worker setup; what gets hashed comes from the plan, which
        // covers the whole list.
        return std::make_unique<TThreadCreateChecksumFiles>(WorkerSetup(APath), FPlan, FRunOptions);
    });
}

bool TPageCreateChecksums::event(QEvent *AEvent)
{
    if (AEvent->type() == TMessageEvent::EventType()) {
        const auto &msg = *static_cast<TMessageEvent *>(AEvent);
        if (msg.Msg == WM_CREATECHECKSUMRESULT) {
            const int index = static_cast<int>(msg.WParam);
            const auto *status = PayloadValue<TToolStatus>(msg.Payload.get());
            // A message can be delivered late, so results that come after the run or point past
            // the list are ignored.
            if (FProtocol.IsRunning() && status != nullptr && index >= 0 && index < FFiles.Count()) {
                FFiles[index].StatusMessage = status->Text;
                FFiles[index].TextColor = status->Color;
                StatusChanged(index);
                // Files that went well show up in the list alone; the log names the others.
                if (status->Color != CL_Done)
                    FLog.AddLine(ResultLine(index < FPlan.Files.size() ? FPlan.Files[index]
                                                                       : FFiles[index].PathFileName,
                                            *status));
            }
            return true;
        }
        if (msg.Msg == WM_PROGRESSCREATECHECKSUMS) {
            // Guards against a percent that arrives when the run is over, which would overwrite
            // the final outcome, and against a line that no longer exists.
            if (FProtocol.IsRunning() && FProgressLine >= 0 && FProgressLine < FLog.LineCount())
                FLog.SetLine(FProgressLine,
                             {{u"%1%2%"_s.arg(FProgressText).arg(msg.WParam), CL_SystemWindowText}});
            return true;
        }
    }
    return TChecksumListPage::event(AEvent);
}

void TPageCreateChecksums::UpdateGUI(int AIndex, const TMessagePayload *APayload)
{
    // The one run stands for the whole list, so the rows are updated in the loop below instead of
    // by the base class, and the views are refreshed at the end.
    Q_UNUSED(AIndex);
    if (const auto *done = PayloadValue<TCreateChecksumsSummary>(APayload)) {
        const TCreateChecksumsSummary &summary = *done;
        // The files' statuses were final before anything was written.
        for (int i = 0; i < FFiles.Count(); ++i) {
            TAudioFile &file = FFiles[i];
            // A cancelled run writes nothing, so even files that were hashed successfully become
            // cancelled. Rows with an error keep it, since it tells more.
            if (summary.Cancelled && file.TextColor != CL_Error) {
                file.StatusMessage = s_StatusCancelled;
                file.TextColor = CL_Cancelled;
            } else if (const auto unwritten = summary.Unwritten.constFind(i);
                       unwritten != summary.Unwritten.cend()) {
                // Unwritten is keyed by row index and replaces the status of a file that was
                // hashed but didn't make it into a written checksum file.
                file.StatusMessage = unwritten->Text;
                file.TextColor = unwritten->Color;
            }
        }
        // Replaces the last percent by the outcome, if a progress line was set up and still
        // exists.
        if (FProgressLine >= 0 && FProgressLine < FLog.LineCount()) {
            if (summary.Cancelled)
                FLog.ReplaceLine(FProgressLine, FProgressText, CL_Cancelled, u"cancelled."_s);
            else
                FLog.ReplaceLine(FProgressLine, FProgressText, CL_Done, u"done."_s);
        }
        for (const QString &written : summary.Written)
            FLog.AddLine(
                {{u"Written: "_s, CL_SystemWindowText}, {QDir::toNativeSeparators(written), CL_Done}});
        if (!summary.WriteError.isEmpty())
            FLog.AddLine({{u"Not written: "_s, CL_SystemWindowText}, {summary.WriteError, CL_Error}});
        if (summary.Cancelled)
            FLog.AddLine(u"Creating checksum files was cancelled; nothing was written."_s, CL_Cancelled);
    }
    // Done once after the loop, because a change of status may have touched many rows.
    RecreateViewLists();
    FModel->Reset();
    UpdateStatusBarData();
}
