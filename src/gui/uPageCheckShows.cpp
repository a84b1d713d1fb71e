// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (c) Sonoquill developers
#include "uPageCheckShows.h"

#include "misc/uMiscMessages.h"
#include "tools/uToolRunner.h"
#include "uBrowseDialogs.h"
#include "uPageHost.h"
#include "uProcessLog.h"

#include <QCheckBox>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QMenu>
#include <QPushButton>

using namespace Qt::StringLiterals;

namespace {

// One show folder on the show check's pools.
class TThreadCheckShow final : public TConsoleTaskWorker {
public:
    // Checks whole show folders, so each entry in the page's list is a folder, not a file.
    // StartWorker passes the chosen options to a worker, which runs CheckShow and posts every
    // finding to the main window as a WM_CHECKSHOWLINE message. The page's event handler turns
    // these into log lines, and UpdateGUI adds the verdict and keeps the result under the folder's
    // path. ReportLines and SaveResults build the saved report from those kept results.
    TThreadCheckShow(TSetup ASetup, TCheckShowsOptions AOptions)
        : TConsoleTaskWorker(std::move(ASetup)), FOptions(std::move(AOptions))
    {
    }

private:
    TToolStatus Run() override
    {
        LogStatus(u"checking..."_s, CL_SystemWindowText);
        // The callback captures plain copies of the window pointer and the file's message
        // parameter. It only posts, so the log is written by the page's event handler and not by
        // the worker.
        QObject *window = FSetup.Window;
        const LPARAM file = FileLParam();
        FResult = CheckShow(FPathFileName, FOptions, FSetup.Cancel, [window, file](const TShowLine &ALine) {
            PostMessage(window, WM_CHECKSHOWLINE, 0, file, MakePayload(ALine));
        });
        return {ShowVerdictText(FResult.Verdict), ShowVerdictColor(FResult.Verdict)};
    }
    // Carries the result that Run() stored, so it is of use only after Run() has returned.
    // UpdateGUI unpacks it as a TShowResult.
    std::unique_ptr<TMessagePayload> DonePayload() override { return MakePayload(FResult); }

    const TCheckShowsOptions FOptions;
    TShowResult FResult;
};

} // namespace

TPageCheckShows::TPageCheckShows(IPageHost &AMain) : TChecksumListPage(AMain, PageDescription(trCheckShows))
{
    auto *options = new QWidget;
    auto *row = new QHBoxLayout(options);
    row->setContentsMargins(0, 0, 0, 0);
    chbSbeCheckShows = AddOption(options, u"chbSbeCheckShows"_s, u" Check for sector boundary errors "_s,
                                 u"CheckForSBEs"_s, true);
    chbLossyCheckShows =
        AddOption(options, u"chbLossyCheckShows"_s, u" Check WAVE files for lossy artifacts "_s,
                  u"CheckForLossyArtifacts"_s, false);
    chbLossyCheckShows->setToolTip(
        u"Runs the lossy-artifact detector on every 16-bit 44.1 kHz WAVE file (slow)."_s);
    row->addWidget(chbSbeCheckShows);
    row->addWidget(chbLossyCheckShows);
    row->addStretch();
    SetChecksumOptions(options);

    // A show is a folder: "Add..." asks for folders only.
    pmnAdd->clear();
    QAction *addFolders = pmnAdd->addAction(u"Add show folders..."_s);
    pmnAdd->setDefaultAction(addFolders);
    connect(addFolders, &QAction::triggered, this, [this] { Main().BrowseForFolders(); });
    // Drops every connection from the button's click to this page, so that an inherited handler
    // does not run beside the new one.
    disconnect(FBtnAdd, &QPushButton::clicked, this, nullptr);
    connect(FBtnAdd, &QPushButton::clicked, this, [this] { Main().BrowseForFolders(); });
}

// Returns the folders themselves and does not look inside them, because the folder is the unit
// that is checked.
QStringList TPageCheckShows::FilesInFolders(const QStringList &AFolders)
{
    QStringList folders;
    for (const QString &folder : AFolders) {
        QString path = QFileInfo(folder).absoluteFilePath();
        // With a trailing slash QFileInfo::fileName() would be empty, and LogFileName relies on
        // it. "/music/show/" becomes "/music/show", while a lone "/" is kept.
        if (path.size() > 1 && path.endsWith(u'/'))
            path.chop(1);
        folders << path;
    }
    return folders;
}

QString TPageCheckShows::LogFileName() const
{
    // A single folder "/music/show" gives "show checked"; any other count gives the general name.
    return FFiles.Count() == 1 ? QFileInfo(FFiles[0].PathFileName).fileName() + u" checked"_s
                               : u"shows checked"_s;
}

void TPageCheckShows::ResetStats()
{
    TChecksumListPage::ResetStats();
    // Results of an earlier run must go too, or ReportLines would still find them by path.
    FShowResults.clear();
}

void TPageCheckShows::StartWorker(int AIndex, const QVariant &)
{
    // The check boxes are read here and the values captured, so the worker never touches the
    // widgets.
    TCheckShowsOptions options;
    options.Sbe = chbSbeCheckShows->isChecked();
    options.Lossy = chbLossyCheckShows->isChecked();
    StartFileWorker(AIndex, [this, options, AIndex](const QString &APath, TToolStatus &) {
        // An empty line sets this show apart from what the log already holds; an empty log needs
        // none.
        if (!FLog.IsEmpty())
            AddFileLine(AIndex);
        AddFileLine(AIndex, u"Show %1"_s.arg(QDir::toNativeSeparators(APath)));
        return std::make_unique<TThreadCheckShow>(WorkerSetup(APath), options);
    });
}

bool TPageCheckShows::event(QEvent *AEvent)
{
    if (AEvent->type() == TMessageEvent::EventType()) {
        const auto &msg = *static_cast<TMessageEvent *>(AEvent);
        // The message parameter leads back to the list index, so the line is filed under its own
        // show. A name "track01" with the text "ok" reads "  track01: ok.". A message without a
        // matching payload adds nothing but still counts as handled.
        if (msg.Msg == WM_CHECKSHOWLINE) {
            if (const auto *line = PayloadValue<TShowLine>(msg.Payload.get()))
                AddFileLine(FProtocol.FileOfMessage(msg.LParam),
                            {{u"  "_s + line->Name + u": "_s, CL_SystemWindowText},
                             {line->Status.Text, line->Status.Color},
                             {u"."_s, CL_SystemWindowText}});
            return true;
        }
    }
    return TChecksumListPage::event(AEvent);
}

void TPageCheckShows::UpdateGUI(int AIndex, const TMessagePayload *APayload)
{
    // The show's own lines are flushed before the verdict is added, so that the verdict stands
    // below them.
    FlushFileLines(AIndex);
    if (const auto *done = PayloadValue<TShowResult>(APayload)) {
        const TShowResult &result = *done;
        FLog.AddLine({{u"  Verdict: "_s, CL_SystemWindowText},
                      {ShowVerdictText(result.Verdict), ShowVerdictColor(result.Verdict)},
                      {u"."_s, CL_SystemWindowText}});
        // A cancelled show gets its verdict line in the log but is not kept, so it does not appear
        // in the report. The index is checked before it is used on FFiles.
        if (result.Verdict != svCancelled && AIndex >= 0 && AIndex < FFiles.Count())
            FShowResults.insert(FFiles[AIndex].PathFileName, result);
    }
    // Calls TListPage directly, so an override in TChecksumListPage would not run here.
    TListPage::UpdateGUI(AIndex, APayload);
    FlushFileLines(AIndex + 1);
}

QStringList TPageCheckShows::ReportLines() const
{
    QList<TShowResult> results;
    // Walks the list and not the stored results, so the report follows the list's order and leaves
    // out shows that have no result or are no longer listed.
    for (int i = 0; i < FFiles.Count(); ++i) {
        if (const auto found = FShowResults.constFind(FFiles[i].PathFileName); found != FShowResults.cend())
            results << *found;
    }
    return results.isEmpty() ? QStringList() : ShowReportLines(results);
}

bool TPageCheckShows::SaveResults(bool AToFile)
{
    const QStringList lines = ReportLines();
    // With no finished show there is no report, and the base class does the saving instead.
    if (lines.isEmpty())
        return TChecksumListPage::SaveResults(AToFile);
    ExportLines(Main().Window(), lines, AToFile,
                {u"sdSaveShowReport"_s, u" Save report as"_s, QString(), u"text file (*.txt)"_s, u"txt"_s,
                 LogFileName()},
                u"Report"_s);
    return true;
}
