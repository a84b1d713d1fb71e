// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (c) Sonoquill developers
#include "uPageFixSBEs.h"

#include "app/uMemIniFiles.h"
#include "misc/uMiscMessages.h"
#include "tools/uToolRunner.h"
#include "uBrowseDialogs.h"
#include "uPageHost.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStandardPaths>
#include <QTreeView>
#include <QVBoxLayout>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

// Fixes the sector boundaries of a whole list of tracks in one task. SetUpTask freezes the
// options, StartWorker hands them with the ordered paths to one worker, and the worker posts the
// tool's lines as messages that event() writes to the log. The done payload brings one status per
// track, and UpdateGUI writes them to the rows by position. The list order is therefore both the
// input of the run and the key to its results, so moving tracks is refused while a task runs.
// FArranged remembers that the order was set by hand or by another page, which changes how
// AddFiles inserts.
const QString s_Caption = u" Fix sector boundary errors"_s;

// Payload of one log line on its way from the worker to the page. It holds the text by value,
// because the line is read later, when the message is delivered.
struct TLogPiece {
    QString Text;
    TColor Color;
};

// The whole set in one run: its verdict is the first track's status, the
// others come with the done message.
class TThreadFixSBEs final : public TConsoleTaskWorker {
public:
    TThreadFixSBEs(TSetup ASetup, QStringList ATracks, TFixOptions AOptions)
        : TConsoleTaskWorker(std::move(ASetup)), FTracks(std::move(ATracks)), FOptions(std::move(AOptions))
    {
    }

private:
    TToolStatus Run() override
    {
        // The tool folder is not known to the widgets that Options() reads, so it is filled in
        // here, which is why FOptions is not const.
        FOptions.ToolFolder = FDirThirdPartyStuff;
        LogStatus(u"fixing..."_s, CL_SystemWindowText);
        // The lambda captures this plain pointer. Lines are posted and not written to the log
        // directly, because widgets may be touched only from the GUI thread.
        QObject *window = FSetup.Window;
        FResult = FixSBEs(FTracks, FOptions, FSetup.Cancel, [window](const QString &ALine, TColor AColor) {
            PostMessage(window, WM_FIXSBESLINE, 0, 0, MakePayload(TLogPiece{ALine, AColor}));
        });
        // A result without tracks counts as cancelled. The test also protects the first() below,
        // which needs a non-empty list.
        if (FResult.Tracks.isEmpty())
            return {s_StatusCancelled, CL_Cancelled};
        return FResult.Tracks.first().Status;
    }
    std::unique_ptr<TMessagePayload> DonePayload() override { return MakePayload(FResult); }

    const QStringList FTracks;
    TFixOptions FOptions;
    TFixResult FResult;
};

} // namespace

TPageFixSBEs::TPageFixSBEs(IPageHost &AMain) : TChecksumListPage(AMain, PageDescription(trFixSBEs))
{
    auto *options = new QWidget;
    auto *row = new QHBoxLayout(options);
    row->setContentsMargins(0, 0, 0, 0);

    auto *shift = new QGroupBox(u" Shift track breaks "_s, options);
    shift->setObjectName(u"gbShiftFixSBEs"_s);
    auto *shiftLayout = new QVBoxLayout(shift);
    // The enum value is also the index into FShiftButtons, and Options() walks from fsBackward to
    // fsNearest. The three values must stay consecutive and fit the array of three.
    const struct {
        TFixShift Shift;
        const char *Name;
        const char *Caption;
    } shifts[] = {{fsBackward, "rbBackwardFixSBEs", " backward to the previous sector boundary "},
                  {fsForward, "rbForwardFixSBEs", " forward to the next sector boundary "},
                  {fsNearest, "rbNearestFixSBEs", " to the nearest sector boundary "}};
    for (const auto &choice : shifts) {
        auto *button = new QRadioButton(QString::fromLatin1(choice.Caption), shift);
        button->setObjectName(QString::fromLatin1(choice.Name));
        FShiftButtons[choice.Shift] = button;
        shiftLayout->addWidget(button);
    }
    FShiftButtons[fsBackward]->setChecked(true);
    // The box is a child of the shift group, so disabling that group in SetObjStatePage covers it
    // too.
    chbPadFixSBEs =
        AddOption(shift, u"chbPadFixSBEs"_s, u" Pad the last track with silence "_s, u"PadLastTrack"_s, true);
    shiftLayout->addWidget(chbPadFixSBEs);
    shiftLayout->addStretch();

    gbOutputLocationFixSBEs = new QGroupBox(u" Output "_s, options);
    gbOutputLocationFixSBEs->setObjectName(u"gbOutputLocationFixSBEs"_s);
    rbToSrcFileDirFixSBEs = new QRadioButton(u" Same directory as source files "_s, gbOutputLocationFixSBEs);
    rbToSrcFileDirFixSBEs->setObjectName(u"rbToSrcFileDirFixSBEs"_s);
    rbToThisDirFixSBEs = new QRadioButton(u" This directory: "_s, gbOutputLocationFixSBEs);
    rbToThisDirFixSBEs->setObjectName(u"rbToThisDirFixSBEs"_s);
    edOutputDirFixSBEs = new QLineEdit(gbOutputLocationFixSBEs);
    edOutputDirFixSBEs->setObjectName(u"edOutputDirFixSBEs"_s);
    // The user cannot type here. The text comes from SetOutputDir, which keeps it equal to
    // FOutputDirFixSBEs.
    edOutputDirFixSBEs->setReadOnly(true);
    btnBrowseOutputDirFixSBEs = new QPushButton(u"..."_s, gbOutputLocationFixSBEs);
    btnBrowseOutputDirFixSBEs->setObjectName(u"btnBrowseOutputDirFixSBEs"_s);
    cbFormatFixSBEs = new QComboBox(gbOutputLocationFixSBEs);
    cbFormatFixSBEs->setObjectName(u"cbFormatFixSBEs"_s);
    // The item data ("wav", "flac") is what Options() passes on; the visible text can change
    // without affecting the run.
    cbFormatFixSBEs->addItem(u"WAVE"_s, u"wav"_s);
    cbFormatFixSBEs->addItem(u"FLAC"_s, u"flac"_s);
    edSuffixFixSBEs = new QLineEdit(u"-fixed"_s, gbOutputLocationFixSBEs);
    edSuffixFixSBEs->setObjectName(u"edSuffixFixSBEs"_s);
    chbOverwriteTargetFilesFixSBEs =
        new QCheckBox(u" Overwrite existing target files "_s, gbOutputLocationFixSBEs);
    chbOverwriteTargetFilesFixSBEs->setObjectName(u"chbOverwriteTargetFilesFixSBEs"_s);
    auto *location = new QGridLayout(gbOutputLocationFixSBEs);
    location->addWidget(rbToSrcFileDirFixSBEs, 0, 0, 1, 3);
    location->addWidget(rbToThisDirFixSBEs, 1, 0);
    location->addWidget(edOutputDirFixSBEs, 1, 1);
    location->addWidget(btnBrowseOutputDirFixSBEs, 1, 2);
    auto *named = new QHBoxLayout;
    named->addWidget(new QLabel(u"Format:"_s, gbOutputLocationFixSBEs));
    named->addWidget(cbFormatFixSBEs);
    named->addSpacing(12);
    named->addWidget(new QLabel(u"Suffix:"_s, gbOutputLocationFixSBEs));
    named->addWidget(edSuffixFixSBEs);
    named->addStretch();
    location->addLayout(named, 2, 0, 1, 3);
    location->addWidget(chbOverwriteTargetFilesFixSBEs, 3, 0, 1, 3);
    location->setColumnStretch(1, 1);

    row->addWidget(shift);
    row->addWidget(gbOutputLocationFixSBEs, 1);
    SetChecksumOptions(options);

    btnMoveUpFixSBEs = new QPushButton(u"Move up"_s);
    btnMoveUpFixSBEs->setObjectName(u"btnMoveUpFixSBEs"_s);
    btnMoveDownFixSBEs = new QPushButton(u"Move down"_s);
    btnMoveDownFixSBEs->setObjectName(u"btnMoveDownFixSBEs"_s);
    AddToButtonRow(btnMoveUpFixSBEs);
    AddToButtonRow(btnMoveDownFixSBEs);
    connect(btnMoveUpFixSBEs, &QPushButton::clicked, this, [this] { MoveSelectedTracks(-1); });
    connect(btnMoveDownFixSBEs, &QPushButton::clicked, this, [this] { MoveSelectedTracks(1); });
    // The connection belongs to the present selection model. Giving the view another model would
    // create a new selection model and lose it.
    connect(FListView->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            [this] { UpdateMoveButtons(); });

    // Checked before the connect, hence the explicit update below. One toggled signal is enough
    // for both buttons, since radio buttons with the same parent exclude each other and flip
    // together.
    rbToSrcFileDirFixSBEs->setChecked(true);
    connect(rbToSrcFileDirFixSBEs, &QRadioButton::toggled, this, [this] { UpdateOutputLocationControls(); });
    connect(btnBrowseOutputDirFixSBEs, &QPushButton::clicked, this, [this] { BrowseOutputDir(); });
    UpdateOutputLocationControls();

    // The whole set is one run.
    disconnect(FBtnStart, &QPushButton::clicked, this, nullptr);
    // The plan starts at row 0 and counts as one file, so the protocol does not go through the
    // rows one by one. The inherited click handler has to be disconnected first, or a click would
    // run both.
    connect(FBtnStart, &QPushButton::clicked, this, [this] { FProtocol.StartCancelClicked({0, true, {}}); });
}

void TPageFixSBEs::InitPage()
{
    TChecksumListPage::InitPage();
    const TMemIniFile *config = Main().ConfigData();
    // "-1" stands for a missing entry and for a missing configuration. Both lead to an empty
    // folder below, as does a stored folder that no longer exists, and an empty folder selects the
    // source directory.
    const QString folder = config ? config->ReadString(u"Directories"_s, u"WriteTo"_s, u"-1"_s) : u"-1"_s;
    SetOutputDir(folder != u"-1"_s && QFileInfo(folder).isDir() ? folder : QString());
}

// Named after the folder of the first track: "/music/Set1/01.wav" gives "Set1 tracks fixed". An
// empty list gives the plain name.
QString TPageFixSBEs::LogFileName() const
{
    return FFiles.IsEmpty()
               ? u"tracks fixed"_s
               : QFileInfo(QFileInfo(FFiles[0].PathFileName).absolutePath()).fileName() + u" tracks fixed"_s;
}

// Stores the folder with a closing slash ("/out" becomes "/out/") and sets the radio buttons to
// match; an empty folder means the source directory.
void TPageFixSBEs::SetOutputDir(const QString &AFolder)
{
    FOutputDirFixSBEs = AFolder;
    if (!FOutputDirFixSBEs.isEmpty() && !FOutputDirFixSBEs.endsWith(u'/'))
        FOutputDirFixSBEs += u'/';
    edOutputDirFixSBEs->setText(FOutputDirFixSBEs);
    edOutputDirFixSBEs->setToolTip(FOutputDirFixSBEs);
    (FOutputDirFixSBEs.isEmpty() ? rbToSrcFileDirFixSBEs : rbToThisDirFixSBEs)->setChecked(true);
    // Needed although toggled is connected: setChecked on a button that is already checked emits
    // nothing.
    UpdateOutputLocationControls();
}

void TPageFixSBEs::UpdateOutputLocationControls()
{
    // The group's state counts as well, so this has to run after the group was enabled or
    // disabled.
    const bool thisDir = rbToThisDirFixSBEs->isChecked() && gbOutputLocationFixSBEs->isEnabled();
    edOutputDirFixSBEs->setEnabled(thisDir);
    btnBrowseOutputDirFixSBEs->setEnabled(thisDir);
}

void TPageFixSBEs::BrowseOutputDir()
{
    QString folder;
    // Without a new folder the previous one stays. If there is none, the choice goes back to the
    // source directory, because SetUpTask would refuse an empty one.
    if (ExecBrowseForPageOutputFolder(Main().Window(), u"fixed audio files"_s, FOutputDirFixSBEs,
                                      QStandardPaths::DocumentsLocation, folder))
        SetOutputDir(folder);
    else if (edOutputDirFixSBEs->text().isEmpty())
        rbToSrcFileDirFixSBEs->setChecked(true);
}

// One selected row with room to move is enough to enable a button: with rows 0 and 2 of 3
// selected, row 2 allows up and row 0 allows down. Outside view 0 the buttons are hidden, since
// moving takes view rows as indexes into FFiles.
void TPageFixSBEs::UpdateMoveButtons()
{
    const bool idle = Main().TaskRunning() == trNone && FView == 0;
    const QModelIndexList selected = FListView->selectionModel()->selectedRows();
    bool up = false;
    bool down = false;
    for (const QModelIndex &index : selected) {
        up = up || index.row() > 0;
        down = down || index.row() + 1 < FFiles.Count();
    }
    btnMoveUpFixSBEs->setEnabled(idle && up);
    btnMoveDownFixSBEs->setEnabled(idle && down);
    btnMoveUpFixSBEs->setVisible(FView == 0);
    btnMoveDownFixSBEs->setVisible(FView == 0);
}

void TPageFixSBEs::SetObjStatePage(bool AState)
{
    // The base call comes first, then the groups, then the two updates, which refine what the
    // groups allow.
    TChecksumListPage::SetObjStatePage(AState);
    for (QWidget *control : {static_cast<QWidget *>(FShiftButtons[0]->parentWidget()),
                             static_cast<QWidget *>(gbOutputLocationFixSBEs)})
        control->setEnabled(AState);
    UpdateOutputLocationControls();
    UpdateMoveButtons();
}

// Once the list is really empty there is no order left to protect, and AddFiles goes back to the
// inherited insertion.
void TPageFixSBEs::ClearFileList()
{
    TChecksumListPage::ClearFileList();
    if (FFiles.IsEmpty())
        FArranged = false;
}

// For an arranged list the new files are collected in a list of their own and appended, so the
// existing rows keep their places. With B, A listed, adding A and C appends C and returns 1.
// AFiles is emptied in this branch, including the paths that were already listed.
int TPageFixSBEs::AddFiles(QStringList &AFiles)
{
    if (!FArranged)
        return TChecksumListPage::AddFiles(AFiles);
    TAudioFilesList incoming;
    incoming.Add(AFiles);
    AFiles.clear();
    int added = 0;
    for (int i = 0; i < incoming.Count(); ++i) {
        bool listed = false;
        // FFiles grows during the outer loop, so this comparison also covers the files appended a
        // moment ago.
        for (int j = 0; j < FFiles.Count() && !listed; ++j)
            listed = CompareAudioFilePaths(FFiles[j].PathFileName, incoming[i].PathFileName) == 0;
        if (!listed) {
            FFiles.AppendInOrder(incoming[i]);
            ++added;
        }
    }
    if (added > 0) {
        FModel->Reset();
        UpdateStatusBarData();
        FListView->scrollToBottom();
    }
    return added;
}

// Moves the selected rows by one and keeps them selected. Going up with rows 0, 1 and 3: row 0 is
// at the edge and stays, the edge becomes 1, row 1 stays, the edge becomes 2, and row 3 moves to
// 2.
void TPageFixSBEs::MoveSelectedTracks(int ADelta)
{
    if (Main().TaskRunning() != trNone || FView != 0)
        return;
    QList<int> rows;
    for (const QModelIndex &index : FListView->selectionModel()->selectedRows())
        rows << index.row();
    if (rows.isEmpty())
        return;
    // The row nearest the target edge has to go first. With rows 1 and 2 going up, moving 2 first
    // would push the other selected track down to 2 and spoil the remaining row numbers.
    std::sort(rows.begin(), rows.end());
    if (ADelta > 0)
        std::reverse(rows.begin(), rows.end());
    // A selected track at the edge stays, and so do the selected ones next to it.
    QList<int> moved;
    int edge = ADelta < 0 ? 0 : FFiles.Count() - 1;
    for (int row : std::as_const(rows)) {
        if (row == edge) {
            moved << row;
            edge -= ADelta;
            continue;
        }
        FFiles.Move(row, row + ADelta);
        moved << row + ADelta;
    }
    FArranged = true;
    RecreateViewLists();
    FModel->Reset();
    QItemSelection selection;
    // Both columns are selected because selectedRows() reports a row only when all its columns are
    // selected.
    for (int row : std::as_const(moved))
        selection.select(FModel->index(row, 0), FModel->index(row, 1));
    FListView->selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect);
    FListView->setCurrentIndex(FModel->index(moved.first(), 0));
    // Set a second time because setCurrentIndex applies the view's own selection rule, which can
    // reduce the selection to the current row.
    FListView->selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect);
    UpdateStatusBarData();
    UpdateMoveButtons();
}

// Replaces the list with the given tracks in the given order, without sorting. AFailed may be
// shorter than ATracks; tracks beyond its end count as not failed. The call does nothing while a
// task runs.
void TPageFixSBEs::TakeCheckedSet(const QList<TAudioFile> &ATracks, const QList<bool> &AFailed)
{
    if (Main().TaskRunning() != trNone)
        return;
    TChecksumListPage::ClearFileList();
    FLog.Clear();
    for (qsizetype i = 0; i < ATracks.size(); ++i) {
        TAudioFile track{ATracks[i].PathFileName, s_StatusQueued, CL_Queued};
        // Marked, but not a result of this page: the row stays queued.
        if (i < AFailed.size() && AFailed[i])
            track.StatusMessage = ATracks[i].StatusMessage;
        FFiles.AppendInOrder(track);
    }
    // Makes later additions go behind this set instead of being sorted into it.
    FArranged = true;
    FModel->Reset();
    QItemSelection selection;
    for (qsizetype i = 0; i < ATracks.size(); ++i) {
        if (i < AFailed.size() && AFailed[i])
            selection.select(FModel->index(int(i), 0), FModel->index(int(i), 1));
    }
    FListView->selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect);
    FLog.AddLine(
        u"%1 tracks from the sector check, %2 of them with sector boundary errors."_s.arg(ATracks.size())
            .arg(std::count(AFailed.cbegin(), AFailed.cend(), true)));
    UpdateStatusBarData();
    SetObjStatePage(true);
}

TFixOptions TPageFixSBEs::Options() const
{
    TFixOptions options;
    for (int shift = fsBackward; shift <= fsNearest; ++shift) {
        if (FShiftButtons[shift]->isChecked())
            options.Shift = static_cast<TFixShift>(shift);
    }
    options.Pad = chbPadFixSBEs->isChecked();
    // An empty directory stands for the directory of the source files, even if a folder was chosen
    // earlier and is still shown.
    options.OutputDir = rbToThisDirFixSBEs->isChecked() ? FOutputDirFixSBEs : QString();
    options.Format = cbFormatFixSBEs->currentData().toString();
    options.Suffix = edSuffixFixSBEs->text();
    options.Overwrite = chbOverwriteTargetFilesFixSBEs->isChecked();
    return options;
}

// One run covers the whole list, so every row goes back to queued. This also replaces the marks
// left by TakeCheckedSet.
void TPageFixSBEs::ResetStats()
{
    TChecksumListPage::ResetStats();
    for (int i = 0; i < FFiles.Count(); ++i) {
        FFiles[i].StatusMessage = s_StatusQueued;
        FFiles[i].TextColor = CL_Queued;
    }
}

// Takes the options once, so that the checks and the worker see the same values. Returning false
// refuses the run. The folder is tested again because it may have disappeared since it was chosen.
bool TPageFixSBEs::SetUpTask()
{
    FRunOptions = Options();
    if (rbToThisDirFixSBEs->isChecked() &&
        (FOutputDirFixSBEs.isEmpty() || !QFileInfo(FOutputDirFixSBEs).isDir())) {
        ShowStandardBox(Main().Window(), u" Invalid output directory"_s,
                        u"The output directory is missing, or the given directory does not exist.\r\r"
                        "The audio files cannot be processed."_s,
                        TMsgIcon::Error);
        return false;
    }
    // A slash would turn part of the file name into a directory.
    if (FRunOptions.Suffix.contains(u'/')) {
        ShowStandardBox(Main().Window(), s_Caption, u"The suffix must not contain a '/'."_s, TMsgIcon::Error);
        return false;
    }
    return true;
}

// The paths are copied into a list of their own in row order; the lambda and the worker use that
// copy, not FFiles. The index serves only to start the file worker.
void TPageFixSBEs::StartWorker(int AIndex, const QVariant &)
{
    QStringList tracks;
    for (int i = 0; i < FFiles.Count(); ++i)
        tracks << FFiles[i].PathFileName;
    StartFileWorker(AIndex, [this, tracks](const QString &APath, TToolStatus &) {
        return std::make_unique<TThreadFixSBEs>(WorkerSetup(APath), tracks, FRunOptions);
    });
}

bool TPageFixSBEs::event(QEvent *AEvent)
{
    if (AEvent->type() == TMessageEvent::EventType()) {
        const auto &msg = *static_cast<TMessageEvent *>(AEvent);
        if (msg.Msg == WM_FIXSBESLINE) {
            if (const auto *piece = PayloadValue<TLogPiece>(msg.Payload.get()))
                FLog.AddLine(piece->Text, piece->Color);
            // The message is consumed even when its payload is of another type.
            return true;
        }
    }
    return TChecksumListPage::event(AEvent);
}

// Writes result i to row i, up to the shorter of the two lists. Without a TFixResult the statuses
// stay as they are, but the views are still rebuilt, and this happens before the model reset so
// that the model shows the new lists.
void TPageFixSBEs::UpdateGUI(int AIndex, const TMessagePayload *APayload)
{
    Q_UNUSED(AIndex);
    if (const auto *done = PayloadValue<TFixResult>(APayload)) {
        for (qsizetype i = 0; i < done->Tracks.size() && i < FFiles.Count(); ++i) {
            FFiles[int(i)].StatusMessage = done->Tracks[i].Status.Text;
            FFiles[int(i)].TextColor = done->Tracks[i].Status.Color;
        }
    }
    RecreateViewLists();
    FModel->Reset();
    UpdateStatusBarData();
}
