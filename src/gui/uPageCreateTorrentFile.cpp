// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (c) Sonoquill developers
#include "uPageCreateTorrentFile.h"

#include "app/uConfigData.h"
#include "app/uMemIniFiles.h"
#include "misc/uMiscFunc.h"
#include "misc/uMiscMessages.h"
#include "misc/uPostedMessage.h"
#include "torrent/uCreateTorrentFile.h"
#include "torrent/uTrackerList.h"
#include "uBrowseDialogs.h"
#include "uEditMultipleTrackerList.h"
#include "uEditSingleTrackerList.h"
#include "uPageHost.h"
#include "uProcessLog.h"
#include "uSourceFileListDialog.h"
#include "uStatusBarTasks.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QStackedWidget>
#include <QStandardPaths>
#include <QTextEdit>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {

// Collects the source, trackers and options for a torrent file and creates it on the GUI thread.
// Loading a source fills in the proposed names, and most edits clear the old log and recheck
// whether Create may be pressed. Create posts WM_CREATETORRENTFILE steps that begin the task, run
// CreateTorrentFile and end the task. FRun points to the running job and is null otherwise; it
// decides whether the button creates or cancels, and it keeps edit handlers from clearing a live
// log. FUpdating is set while code changes widgets itself, so that their signals are not taken for
// user input.
const QString s_Section = u"CreateTorrent"_s;
const QString s_CaptionCreate = u" Create torrent file"_s;
// The gauge range. SetProgress scales every progress value to 0..1000, so the byte counts of large
// sources never reach the status bar.
constexpr int i_GaugeMax = 1000;

// The position in this list is what counts: the combo box index goes to GetPieceSize and into
// FPieceSizeIndex as it is. From index 1 on, each entry doubles the one before, so index 5 is 256
// KB. Inserting or reordering entries changes the meaning of the index there too.
const char *const arrs_PieceSizeItems[] = {"(automatic)", "16 KB", "32 KB", "64 KB", "128 KB", "256 KB",
                                           "512 KB",      "1 MB",  "2 MB",  "4 MB",  "8 MB",   "16 MB"};

// Yes is the preselected answer unless the caller passes another. SaveFileAs passes No, so that
// pressing Enter does not accept its warning.
TMsgResult Ask(QObject *AOwner, const QString &ACaption, const QString &AText, TMsgIcon AIcon,
               TMsgResult ADefault = TMsgResult::Yes)
{
    return ShowStandardBox(AOwner, ACaption, AText, AIcon, TMsgButtons::YesNo, ADefault);
}

} // namespace

// Builds the page from top to bottom and connects the signals last, so the initial selections made
// here do not run handlers such as ResetPage or PeersSourceChanged. The variable row is raised by
// the last widget of each grid row; a new widget has to go in before that increment to land in the
// same row.
TPageCreateTorrentFile::TPageCreateTorrentFile(IPageHost &AMain)
    : TTaskPageWidget(AMain, trCreateTorrent, u"tsCreateTorrentFile"_s)
{
    auto *layout = new QVBoxLayout(this);

    gbSourceCreateTorrentFile = new QGroupBox(u" Source "_s, this);
    gbSourceCreateTorrentFile->setObjectName(u"gbSourceCreateTorrentFile"_s);
    auto *sourceRow = new QHBoxLayout(gbSourceCreateTorrentFile);
    rbFileSourceCreateTorrentFile = new QRadioButton(u"File"_s, gbSourceCreateTorrentFile);
    rbFileSourceCreateTorrentFile->setObjectName(u"rbFileSourceCreateTorrentFile"_s);
    rbFolderSourceCreateTorrentFile = new QRadioButton(u"Folder"_s, gbSourceCreateTorrentFile);
    rbFolderSourceCreateTorrentFile->setObjectName(u"rbFolderSourceCreateTorrentFile"_s);
    rbFolderSourceCreateTorrentFile->setChecked(true);
    edSourceCreateTorrentFile = new QLineEdit(gbSourceCreateTorrentFile);
    edSourceCreateTorrentFile->setObjectName(u"edSourceCreateTorrentFile"_s);
    edSourceCreateTorrentFile->setReadOnly(true);
    btnAddSourceCreateTorrentFile = new QPushButton(u"Add..."_s, gbSourceCreateTorrentFile);
    btnAddSourceCreateTorrentFile->setObjectName(u"btnAddSourceCreateTorrentFile"_s);
    sourceRow->addWidget(rbFileSourceCreateTorrentFile);
    sourceRow->addWidget(rbFolderSourceCreateTorrentFile);
    sourceRow->addWidget(edSourceCreateTorrentFile, 1);
    sourceRow->addWidget(btnAddSourceCreateTorrentFile);
    layout->addWidget(gbSourceCreateTorrentFile);

    pnlPropertiesCreateTorrentFile = new QWidget(this);
    pnlPropertiesCreateTorrentFile->setObjectName(u"pnlPropertiesCreateTorrentFile"_s);
    auto *grid = new QGridLayout(pnlPropertiesCreateTorrentFile);
    grid->setContentsMargins(0, 0, 0, 0);
    int row = 0;
    lblDownloadsAsCreateTorrentFile = new QLabel(u"Downloads as folder:"_s, this);
    edDownloadsAsCreateTorrentFile = new QLineEdit(this);
    edDownloadsAsCreateTorrentFile->setObjectName(u"edDownloadsAsCreateTorrentFile"_s);
    lblDownloadsAsCreateTorrentFile->setBuddy(edDownloadsAsCreateTorrentFile);
    lblSourceFieldCreateTorrentFile = new QLabel(u"Source:"_s, this);
    edSourceFieldCreateTorrentFile = new QLineEdit(this);
    edSourceFieldCreateTorrentFile->setObjectName(u"edSourceFieldCreateTorrentFile"_s);
    lblSourceFieldCreateTorrentFile->setBuddy(edSourceFieldCreateTorrentFile);
    grid->addWidget(lblDownloadsAsCreateTorrentFile, row, 0);
    grid->addWidget(edDownloadsAsCreateTorrentFile, row, 1);
    grid->addWidget(lblSourceFieldCreateTorrentFile, row, 2);
    grid->addWidget(edSourceFieldCreateTorrentFile, row++, 3);

    FPeersLabel = new QLabel(u"Peers source:"_s, this);
    cobPeersSourceTrackerCreateTorrentFile = new QComboBox(this);
    cobPeersSourceTrackerCreateTorrentFile->setObjectName(u"cobPeersSourceTrackerCreateTorrentFile"_s);
    // The index of this box is compared with psNoTracker, psSingleTracker and psMultipleTrackers
    // and cast to TPeersSource, so the entries must keep the order of those values.
    cobPeersSourceTrackerCreateTorrentFile->addItems(
        {u"no tracker / DHT only"_s, u"single tracker"_s, u"multiple trackers"_s});
    cobPeersSourceTrackerCreateTorrentFile->setCurrentIndex(psSingleTracker);
    chbPeersSourcePrivateCreateTorrentFile = new QCheckBox(u"Private torrent"_s, this);
    chbPeersSourcePrivateCreateTorrentFile->setObjectName(u"chbPeersSourcePrivateCreateTorrentFile"_s);
    grid->addWidget(FPeersLabel, row, 0);
    grid->addWidget(cobPeersSourceTrackerCreateTorrentFile, row, 1);
    grid->addWidget(chbPeersSourcePrivateCreateTorrentFile, row++, 2, 1, 2);

    lblTrackerCreateTorrentFile = new QLabel(u"Tracker [Announce]:"_s, this);
    lblTrackerCreateTorrentFile->setObjectName(u"lblTrackerCreateTorrentFile"_s);
    nbTrackerAnnounceCreateTorrentFile = new QStackedWidget(this);
    nbTrackerAnnounceCreateTorrentFile->setObjectName(u"nbTrackerAnnounceCreateTorrentFile"_s);
    auto *pageAnnounce = new QWidget(nbTrackerAnnounceCreateTorrentFile);
    pageAnnounce->setObjectName(u"Announce"_s);
    auto *announceLayout = new QVBoxLayout(pageAnnounce);
    announceLayout->setContentsMargins(0, 0, 0, 0);
    cobTrackerAnnounceCreateTorrentFile = new QComboBox(pageAnnounce);
    cobTrackerAnnounceCreateTorrentFile->setObjectName(u"cobTrackerAnnounceCreateTorrentFile"_s);
    // A tracker that is not in the list can be typed or pasted; it is not added to the list.
    cobTrackerAnnounceCreateTorrentFile->setEditable(true);
    cobTrackerAnnounceCreateTorrentFile->setInsertPolicy(QComboBox::NoInsert);
    announceLayout->addWidget(cobTrackerAnnounceCreateTorrentFile, 0, Qt::AlignTop);
    auto *pageAnnounceList = new QWidget(nbTrackerAnnounceCreateTorrentFile);
    pageAnnounceList->setObjectName(u"AnnounceList"_s);
    auto *announceListLayout = new QVBoxLayout(pageAnnounceList);
    announceListLayout->setContentsMargins(0, 0, 0, 0);
    meAnnounceListCreateTorrentFile = new QPlainTextEdit(pageAnnounceList);
    meAnnounceListCreateTorrentFile->setObjectName(u"meAnnounceListCreateTorrentFile"_s);
    meAnnounceListCreateTorrentFile->setLineWrapMode(QPlainTextEdit::NoWrap);
    meAnnounceListCreateTorrentFile->setReadOnly(true);
    meAnnounceListCreateTorrentFile->setFixedHeight(
        meAnnounceListCreateTorrentFile->fontMetrics().lineSpacing() * 3 + 12);
    announceListLayout->addWidget(meAnnounceListCreateTorrentFile);
    nbTrackerAnnounceCreateTorrentFile->addWidget(pageAnnounce);
    nbTrackerAnnounceCreateTorrentFile->addWidget(pageAnnounceList);
    // Called after both pages were added, since it sets the size policy of each page and then
    // makes the announce box the current one.
    ShowTrackerPage(0);
    btnEditTrackerCreateTorrentFile = new QPushButton(u"Edit..."_s, this);
    btnEditTrackerCreateTorrentFile->setObjectName(u"btnEditTrackerCreateTorrentFile"_s);
    auto *trackerRow = new QHBoxLayout;
    trackerRow->addWidget(nbTrackerAnnounceCreateTorrentFile, 1);
    trackerRow->addWidget(btnEditTrackerCreateTorrentFile, 0, Qt::AlignTop);
    grid->addWidget(lblTrackerCreateTorrentFile, row, 0, Qt::AlignTop);
    grid->addLayout(trackerRow, row++, 1, 1, 3);

    lblPieceSizeCreateTorrentFile = new QLabel(u"Piece size:"_s, this);
    cobPieceSizeCreateTorrentFile = new QComboBox(this);
    cobPieceSizeCreateTorrentFile->setObjectName(u"cobPieceSizeCreateTorrentFile"_s);
    for (const char *item : arrs_PieceSizeItems)
        cobPieceSizeCreateTorrentFile->addItem(QString::fromLatin1(item));
    lblNumberOfPiecesCreateTorrentFile = new QLabel(u"Number of pieces:"_s, this);
    edNumberOfPiecesCreateTorrentFile = new QLineEdit(this);
    edNumberOfPiecesCreateTorrentFile->setObjectName(u"edNumberOfPiecesCreateTorrentFile"_s);
    edNumberOfPiecesCreateTorrentFile->setReadOnly(true);
    lblTorrentVersionCreateTorrentFile = new QLabel(u"Torrent version:"_s, this);
    cobTorrentVersionCreateTorrentFile = new QComboBox(this);
    cobTorrentVersionCreateTorrentFile->setObjectName(u"cobTorrentVersionCreateTorrentFile"_s);
    // In the order of TTorrentVersion.
    cobTorrentVersionCreateTorrentFile->addItems({u"v1"_s, u"v2"_s, u"hybrid (v1 and v2)"_s});
    lblTorrentVersionCreateTorrentFile->setBuddy(cobTorrentVersionCreateTorrentFile);
    auto *pieceRow = new QHBoxLayout;
    pieceRow->addWidget(cobPieceSizeCreateTorrentFile, 1);
    pieceRow->addWidget(lblTorrentVersionCreateTorrentFile);
    pieceRow->addWidget(cobTorrentVersionCreateTorrentFile, 1);
    grid->addWidget(lblPieceSizeCreateTorrentFile, row, 0);
    grid->addLayout(pieceRow, row, 1);
    grid->addWidget(lblNumberOfPiecesCreateTorrentFile, row, 2);
    grid->addWidget(edNumberOfPiecesCreateTorrentFile, row++, 3);

    lblCommentCreateTorrentFile = new QLabel(u"Comment (optional):"_s, this);
    meCommentCreateTorrentFile = new QPlainTextEdit(this);
    meCommentCreateTorrentFile->setObjectName(u"meCommentCreateTorrentFile"_s);

    btnSizeCommentCreateTorrentFile = new QPushButton(u"Expand"_s, this);
    btnSizeCommentCreateTorrentFile->setObjectName(u"btnSizeCommentCreateTorrentFile"_s);
    mnuSizeCommentCreateTorrentFile = new QMenu(btnSizeCommentCreateTorrentFile);
    actExpandComment = mnuSizeCommentCreateTorrentFile->addAction(u"Expand comment"_s);
    actExpandComment->setObjectName(u"actExpandComment"_s);
    mnuSizeCommentCreateTorrentFile->setDefaultAction(actExpandComment);
    actExpandAnnounceList = mnuSizeCommentCreateTorrentFile->addAction(u"Expand announce list"_s);
    actExpandAnnounceList->setObjectName(u"actExpandAnnounceList"_s);
    auto *commentColumn = new QVBoxLayout;
    commentColumn->addWidget(lblCommentCreateTorrentFile);
    commentColumn->addWidget(btnSizeCommentCreateTorrentFile, 0, Qt::AlignLeft);
    commentColumn->addStretch();
    grid->addLayout(commentColumn, row, 0);
    // Three lines of text plus 12 pixels, or the height of the label and the Expand button to its
    // left if that is more, so that the left column fits beside the box.
    meCommentCreateTorrentFile->setFixedHeight(
        std::max(meCommentCreateTorrentFile->fontMetrics().lineSpacing() * 3 + 12,
                 lblCommentCreateTorrentFile->sizeHint().height() +
                     btnSizeCommentCreateTorrentFile->sizeHint().height() + grid->verticalSpacing() + 4));
    grid->addWidget(meCommentCreateTorrentFile, row, 1);
    // Beside the comment: most torrents have neither, and the page keeps its height.
    lblWebSeedsCreateTorrentFile = new QLabel(u"Web seeds (one URL per line)"_s, this);
    lblWebSeedsCreateTorrentFile->setWordWrap(true);
    meWebSeedsCreateTorrentFile = new QPlainTextEdit(this);
    meWebSeedsCreateTorrentFile->setObjectName(u"meWebSeedsCreateTorrentFile"_s);
    meWebSeedsCreateTorrentFile->setLineWrapMode(QPlainTextEdit::NoWrap);
    // The fixed height set above has already resized the comment box, so height() gives that value
    // and both boxes end up equally high.
    meWebSeedsCreateTorrentFile->setFixedHeight(meCommentCreateTorrentFile->height());
    lblWebSeedsCreateTorrentFile->setBuddy(meWebSeedsCreateTorrentFile);
    grid->addWidget(lblWebSeedsCreateTorrentFile, row, 2, Qt::AlignTop);
    grid->addWidget(meWebSeedsCreateTorrentFile, row++, 3);

    lblTorrentFileCreateTorrentFile = new QLabel(u"Torrent file:"_s, this);
    auto *outputRow = new QHBoxLayout;
    edTorrentFileCreateTorrentFile = new QLineEdit(this);
    edTorrentFileCreateTorrentFile->setObjectName(u"edTorrentFileCreateTorrentFile"_s);
    edTorrentFileCreateTorrentFile->setReadOnly(true);
    btnBrowseTorrentFileCreateTorrentFile = new QPushButton(u"Browse..."_s, this);
    btnBrowseTorrentFileCreateTorrentFile->setObjectName(u"btnBrowseTorrentFileCreateTorrentFile"_s);
    outputRow->addWidget(edTorrentFileCreateTorrentFile, 1);
    outputRow->addWidget(btnBrowseTorrentFileCreateTorrentFile);
    grid->addWidget(lblTorrentFileCreateTorrentFile, row, 0);
    grid->addLayout(outputRow, row++, 1, 1, 3);
    grid->setColumnStretch(1, 1);
    grid->setColumnStretch(3, 1);
    layout->addWidget(pnlPropertiesCreateTorrentFile);

    const TProcessLogBox logBox = CreateProcessLogBox(this, FLog, u"CreateTorrentFile"_s,
                                                      u"btnCreateCancelCreateTorrentFile"_s, u"Create"_s);
    gbLogCreateTorrentFile = logBox.Box;
    reLogCreateTorrentFile = logBox.Log;
    btnCreateCancelCreateTorrentFile = logBox.ActionButton;
    btnSizeLogCreateTorrentFile = logBox.SizeButton;
    layout->addWidget(gbLogCreateTorrentFile, 1);

    // Switching between File and Folder toggles both buttons, one off and one on. Reacting to the
    // checked one alone makes ResetPage run once per switch. FUpdating holds it back when
    // UpdateGUICreateTorrentFile sets the button, because the reset would clear the source that
    // was just loaded.
    connect(rbFileSourceCreateTorrentFile, &QRadioButton::toggled, this, [this](bool AChecked) {
        if (!FUpdating && AChecked)
            ResetPage();
    });
    connect(rbFolderSourceCreateTorrentFile, &QRadioButton::toggled, this, [this](bool AChecked) {
        if (!FUpdating && AChecked)
            ResetPage();
    });
    connect(btnAddSourceCreateTorrentFile, &QPushButton::clicked, this, &TPageCreateTorrentFile::AddClicked);
    pmAddSourceCreateTorrentFile = new QMenu(btnAddSourceCreateTorrentFile);
    pmAddSourceCreateTorrentFile->setObjectName(u"pmAddSourceCreateTorrentFile"_s);
    actFileList = pmAddSourceCreateTorrentFile->addAction(u"Show source file list..."_s);
    actFileList->setObjectName(u"actFileList"_s);
    actClearReset = pmAddSourceCreateTorrentFile->addAction(u"Clear/Reset"_s);
    actClearReset->setObjectName(u"actClearReset"_s);
    actBrowseForSource = pmAddSourceCreateTorrentFile->addAction(u"Browse for source..."_s);
    actBrowseForSource->setObjectName(u"actBrowseForSource"_s);
    btnAddSourceCreateTorrentFile->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(btnAddSourceCreateTorrentFile, &QWidget::customContextMenuRequested, this,
            [this](const QPoint &APos) {
                // The visible entries depend on the loaded source, so they are refreshed right
                // before the menu opens.
                UpdateAddSourceMenu();
                pmAddSourceCreateTorrentFile->popup(btnAddSourceCreateTorrentFile->mapToGlobal(APos));
            });
    connect(actFileList, &QAction::triggered, this, &TPageCreateTorrentFile::ShowSourceFileList);
    connect(actClearReset, &QAction::triggered, this, &TPageCreateTorrentFile::ResetPage);
    connect(actBrowseForSource, &QAction::triggered, this, &TPageCreateTorrentFile::AddClicked);
    connect(btnSizeLogCreateTorrentFile, &QPushButton::clicked, this, &TPageCreateTorrentFile::ToggleLogSize);
    // The same button expands and collapses. With multiple trackers there are two memos that could
    // grow, so a menu asks which one; otherwise the comment is the only candidate and expands at
    // once.
    connect(btnSizeCommentCreateTorrentFile, &QPushButton::clicked, this, [this] {
        if (FExpanded != exNone)
            SetExpanded(exNone);
        else if (cobPeersSourceTrackerCreateTorrentFile->currentIndex() == psMultipleTrackers)
            mnuSizeCommentCreateTorrentFile->popup(btnSizeCommentCreateTorrentFile->mapToGlobal(
                btnSizeCommentCreateTorrentFile->rect().bottomLeft()));
        else
            SetExpanded(exComment);
    });
    connect(actExpandComment, &QAction::triggered, this, [this] { SetExpanded(exComment); });
    connect(actExpandAnnounceList, &QAction::triggered, this, [this] { SetExpanded(exAnnounceList); });
    connect(chbPeersSourcePrivateCreateTorrentFile, &QCheckBox::toggled, this,
            &TPageCreateTorrentFile::ClearLogAndProgress);
    connect(btnBrowseTorrentFileCreateTorrentFile, &QPushButton::clicked, this,
            &TPageCreateTorrentFile::BrowseClicked);
    connect(btnCreateCancelCreateTorrentFile, &QPushButton::clicked, this,
            &TPageCreateTorrentFile::CreateCancelClicked);
    connect(cobPieceSizeCreateTorrentFile, &QComboBox::currentIndexChanged, this,
            &TPageCreateTorrentFile::PieceSizeChanged);
    connect(cobPeersSourceTrackerCreateTorrentFile, &QComboBox::currentIndexChanged, this,
            &TPageCreateTorrentFile::PeersSourceChanged);
    connect(cobTrackerAnnounceCreateTorrentFile, &QComboBox::currentIndexChanged, this,
            &TPageCreateTorrentFile::TrackerChanged);
    // Typing in the box changes its text but not its current index, so TrackerChanged does not
    // hear of it. This handler covers typed and pasted text.
    connect(cobTrackerAnnounceCreateTorrentFile, &QComboBox::editTextChanged, this, [this] {
        if (FUpdating)
            return;
        ClearLogAndProgress();
        UpdateCreateButton();
    });
    connect(btnEditTrackerCreateTorrentFile, &QPushButton::clicked, this,
            &TPageCreateTorrentFile::EditTrackers);
    connect(meAnnounceListCreateTorrentFile, &QPlainTextEdit::textChanged, this, [this] {
        ClearLogAndProgress();
        UpdateCreateButton();
    });
    connect(meCommentCreateTorrentFile, &QPlainTextEdit::textChanged, this,
            &TPageCreateTorrentFile::ClearLogAndProgress);
}

TPageCreateTorrentFile::~TPageCreateTorrentFile() = default;

// Brings the page to its starting state: the private flag from the configuration, then the tracker
// list, then the preselected tracker. The list has to be loaded before the combo box is filled
// from it, and the edit button comes last because EditTrackersPossible reads what the loading left
// in FTrackers.
void TPageCreateTorrentFile::InitPage()
{
    FPeersSourcePrivate.SingleTracker = ReadPrivateTorrent();
    FPeersSourcePrivate.MultipleTrackers = false;
    chbPeersSourcePrivateCreateTorrentFile->setChecked(FPeersSourcePrivate.SingleTracker);
    // Matches the index the constructor gave the combo box, so that the first real change in
    // PeersSourceChanged sees the right previous mode.
    FPeersSourceTracker = psSingleTracker;

    InitTrackerListState(FTrackers, Main().PathAppData(), Main().InfoTrackerListFile());
    GetTrackerAnnounceList(FTrackers, Main().Window());
    PopulateTrackerCombobox(true);
    btnEditTrackerCreateTorrentFile->setEnabled(EditTrackersPossible());
}

// Refills the box from FTrackerAnnounceList and leaves it without a selection, unless APreselect
// asks for one. EditTrackers passes false because it restores the former selection itself.
void TPageCreateTorrentFile::PopulateTrackerCombobox(bool APreselect)
{
    FUpdating = true;
    cobTrackerAnnounceCreateTorrentFile->clear();
    cobTrackerAnnounceCreateTorrentFile->addItems(TrackerItemTexts(FTrackers.FTrackerAnnounceList));
    // Filling an empty combo box makes its first entry current, so the selection is taken back
    // explicitly.
    cobTrackerAnnounceCreateTorrentFile->setCurrentIndex(-1);
    cobTrackerAnnounceCreateTorrentFile->setToolTip(QString());
    FUpdating = false;
    if (!APreselect)
        return;
    const int index = GetIndexTrackerToPreselect(FTrackers.FTrackerAnnounceList, Main().ConfigData(),
                                                 FTrackers.FIndexLastTracker, Main().Window());
    // FUpdating is already false here, so this selection goes through TrackerChanged like one made
    // by the user, which sets the tooltip and updates the Create button.
    if (index >= 0)
        cobTrackerAnnounceCreateTorrentFile->setCurrentIndex(index);
}

// Reacts to a newly chosen list entry. Choosing the entry that is already recorded does nothing,
// so the log of the last run stays. An index of -1 is not recorded: FIndexLastTracker keeps the
// last real entry, and just the Create button is updated.
void TPageCreateTorrentFile::TrackerChanged(int AIndex)
{
    if (FUpdating || AIndex == FTrackers.FIndexLastTracker)
        return;
    if (AIndex >= 0) {
        FTrackers.FIndexLastTracker = AIndex;
        cobTrackerAnnounceCreateTorrentFile->setToolTip(
            cobTrackerAnnounceCreateTorrentFile->itemText(AIndex));
        ClearLogAndProgress();
    }
    UpdateCreateButton();
}

// Returns the announce URL to use, or an empty string when the text is blank or is neither a list
// entry nor a valid URL. CreateTorrentFile relies on the empty result to refuse the run.
QString TPageCreateTorrentFile::SelectedAnnounce() const
{
    const QString text = cobTrackerAnnounceCreateTorrentFile->currentText().trimmed();
    if (text.isEmpty())
        return {};
    int index = cobTrackerAnnounceCreateTorrentFile->currentIndex();
    // In an editable box the index can still point to the entry chosen before the user began
    // typing. It counts only if its text equals what is shown; otherwise the text itself is looked
    // up in the list.
    if (index < 0 || cobTrackerAnnounceCreateTorrentFile->itemText(index) != text)
        index = IndexOfTrackerItemText(FTrackers.FTrackerAnnounceList, text);
    // For a list entry the stored Announce is returned, not the text shown in the box.
    if (index >= 0 && index < FTrackers.FTrackerAnnounceList.size())
        return FTrackers.FTrackerAnnounceList[index].Announce;
    return IsValidTrackerAnnounce(text) ? text : QString();
}

// Opens the editor that fits the peers source. With multiple trackers the memo is not changed
// here; WMUpdateAnnounceList sets it when WM_UPDATEANNOUNCELIST arrives. With a single tracker the
// box is rebuilt afterwards and the former choice is looked up again by its text, since its
// position may have changed.
void TPageCreateTorrentFile::EditTrackers()
{
    if (cobPeersSourceTrackerCreateTorrentFile->currentIndex() == psMultipleTrackers) {
        EditMultipleTrackerAnnounce(Main().Window(), FTrackers,
                                    meAnnounceListCreateTorrentFile->toPlainText());
        UpdateCreateButton();
        return;
    }
    // Both this text and whether it was typed must be taken before the editor opens. Afterwards an
    // entry that the user removed would be missing from the list and look like a typed URL.
    const QString previous = cobTrackerAnnounceCreateTorrentFile->currentText();
    // A typed URL is kept; a chosen entry goes when the editor removed it.
    const bool typed = IndexOfTrackerItemText(FTrackers.FTrackerAnnounceList, previous) < 0;
    if (!EditSingleTrackerAnnounce(Main().Window(), FTrackers)) {
        // A failed edit leaves the combo box and its selection as they were and blocks further
        // editing.
        btnEditTrackerCreateTorrentFile->setEnabled(false);
        return;
    }
    // No combo box index is -2, as even "no selection" is -1, so the old position cannot be
    // mistaken for one in the reloaded list.
    FTrackers.FIndexLastTracker = -2;
    PopulateTrackerCombobox(false);
    const int index =
        previous.isEmpty() ? -1 : IndexOfTrackerItemText(FTrackers.FTrackerAnnounceList, previous);
    // Restoring the selection is not a user's choice, so the handlers are held back and the log
    // stays. If an entry moved from position 3 to 1, index is 1 here; if it was removed, index is
    // -1.
    FUpdating = true;
    cobTrackerAnnounceCreateTorrentFile->setCurrentIndex(index);
    // Selecting -1 empties the edit field, so a typed URL has to be put back after it, not before.
    if (index < 0 && typed)
        cobTrackerAnnounceCreateTorrentFile->setEditText(previous);
    FUpdating = false;
    // Set by hand, because TrackerChanged returned early while FUpdating was set.
    FTrackers.FIndexLastTracker = index;
    if (index >= 0)
        cobTrackerAnnounceCreateTorrentFile->setToolTip(cobTrackerAnnounceCreateTorrentFile->itemText(index));
    UpdateCreateButton();
}

void TPageCreateTorrentFile::WMUpdateAnnounceList(const QString &AText)
{
    // An unchanged list is not set again, since setPlainText would raise textChanged and that
    // handler clears the log and the progress.
    if (AText.compare(meAnnounceListCreateTorrentFile->toPlainText(), Qt::CaseInsensitive) == 0)
        return;
    meAnnounceListCreateTorrentFile->setPlainText(AText);
    meAnnounceListCreateTorrentFile->setToolTip(AText);
}

QWidget *TPageCreateTorrentFile::InitialFocusControl()
{
    return btnAddSourceCreateTorrentFile;
}

bool TPageCreateTorrentFile::ReadPrivateTorrent()
{
    return ReadConfigFlag(Main().ConfigData(), s_Section, u"PrivateTorrent"_s, true, true, Main().Window(),
                          u"ReadPrivateTorrent -> ReadInteger"_s);
}

// Returns the configured default folder with a trailing slash, so "/data/torrents" becomes
// "/data/torrents/". The result is empty without a configuration, when the value is "-1" or empty,
// and when the folder no longer exists; callers take empty as "no default".
QString TPageCreateTorrentFile::SaveTorrentFilesTo() const
{
    TMemIniFile *config = Main().ConfigData();
    if (config == nullptr)
        return {};
    QString folder = config->ReadString(s_Section, u"SaveTorrentFilesTo"_s, u"-1"_s);
    if (folder == u"-1" || folder.isEmpty() || !QFileInfo(folder).isDir())
        return {};
    if (!folder.endsWith(u'/'))
        folder += u'/';
    return folder;
}

// Locks the inputs for a run and unlocks them afterwards. Unlocking takes two passes: everything
// is enabled first, and then the peers source takes back what it does not allow. With no tracker,
// for example, the private box, the tracker box and its edit button end up disabled again. A new
// input control has to be added to this list, or it stays editable during a run.
void TPageCreateTorrentFile::SetObjStatePage(bool AState)
{
    for (QWidget *control : std::initializer_list<QWidget *>{rbFileSourceCreateTorrentFile,
                                                             rbFolderSourceCreateTorrentFile,
                                                             edSourceCreateTorrentFile,
                                                             btnAddSourceCreateTorrentFile,
                                                             edDownloadsAsCreateTorrentFile,
                                                             lblDownloadsAsCreateTorrentFile,
                                                             cobPeersSourceTrackerCreateTorrentFile,
                                                             chbPeersSourcePrivateCreateTorrentFile,
                                                             nbTrackerAnnounceCreateTorrentFile,
                                                             cobPieceSizeCreateTorrentFile,
                                                             lblPieceSizeCreateTorrentFile,
                                                             lblNumberOfPiecesCreateTorrentFile,
                                                             edNumberOfPiecesCreateTorrentFile,
                                                             lblCommentCreateTorrentFile,
                                                             meCommentCreateTorrentFile,
                                                             lblTorrentVersionCreateTorrentFile,
                                                             cobTorrentVersionCreateTorrentFile,
                                                             lblSourceFieldCreateTorrentFile,
                                                             edSourceFieldCreateTorrentFile,
                                                             lblWebSeedsCreateTorrentFile,
                                                             meWebSeedsCreateTorrentFile,
                                                             lblTorrentFileCreateTorrentFile,
                                                             edTorrentFileCreateTorrentFile,
                                                             btnBrowseTorrentFileCreateTorrentFile,
                                                             btnSizeCommentCreateTorrentFile,
                                                             FPeersLabel,
                                                             lblTrackerCreateTorrentFile,
                                                             btnEditTrackerCreateTorrentFile})
        control->setEnabled(AState);
    if (AState) {
        // The peers source decides what its controls allow.
        const int peersSource = cobPeersSourceTrackerCreateTorrentFile->currentIndex();
        const bool trackers = peersSource != psNoTracker;
        chbPeersSourcePrivateCreateTorrentFile->setEnabled(trackers);
        lblTrackerCreateTorrentFile->setEnabled(trackers);
        nbTrackerAnnounceCreateTorrentFile->setEnabled(trackers);
        btnEditTrackerCreateTorrentFile->setEnabled(trackers && EditTrackersPossible());
    }
    if (AState) {
        btnCreateCancelCreateTorrentFile->setText(u"Create"_s);
        // Has an effect only when FRun is null, which CreateTorrentFile sees to before it posts
        // the finishing step.
        UpdateCreateButton();
    } else {
        btnCreateCancelCreateTorrentFile->setText(u"Cancel"_s);
        // Enabled without looking at the inputs, as cancelling must be possible whatever they
        // hold; CreateCancelClicked had disabled the button.
        btnCreateCancelCreateTorrentFile->setEnabled(true);
    }
}

// Shows the stored progress of this page. The maximum is set first, so that the value is placed in
// the right range.
void TPageCreateTorrentFile::UpdateStatusBarData()
{
    if (TStatusBarTasks *bar = Main().StatusBar()) {
        bar->SetGauge(true, i_GaugeMax);
        bar->SetGaugeValue(FProgressValueCreateTorrentFile);
    }
}

// Converts progress to the gauge's 0..1000 and stores it. With 300 of 1200 the result is 300 *
// 1000 / 1200 = 250. Values above the maximum count as full, and a maximum of 0 gives 0 instead of
// a division by zero.
void TPageCreateTorrentFile::SetProgress(qint64 AValue, qint64 AMaximum)
{
    const int value = AMaximum > 0 ? int(std::min<qint64>(AValue, AMaximum) * i_GaugeMax / AMaximum) : 0;
    // A run can report far more often than the gauge has steps, so a report that does not move it
    // is dropped. The value is stored even when another page is active, and the status bar is then
    // left to that page.
    if (value != FProgressValueCreateTorrentFile) {
        FProgressValueCreateTorrentFile = value;
        if (Main().ActivePageIndex() == PageIndex())
            UpdateStatusBarData();
    }
}

// Called by nearly every input handler, since an old log no longer fits changed inputs. It does
// nothing during a run: events are processed then, and clearing would remove lines that the run's
// log handler still addresses by number.
void TPageCreateTorrentFile::ClearLogAndProgress()
{
    if (FRun != nullptr)
        return;
    FLog.Clear();
    FProgressValueCreateTorrentFile = 0;
    if (Main().ActivePageIndex() == PageIndex())
        UpdateStatusBarData();
}

// Accepts exactly one file or one folder and explains each refusal in a message. The lists are
// copied and then emptied for the caller in every case, also after a refusal. Two empty lists do
// nothing.
void TPageCreateTorrentFile::AddSources(QStringList &AFiles, QStringList &AFolders)
{
    const QStringList files = AFiles;
    const QStringList folders = AFolders;
    AFiles.clear();
    AFolders.clear();
    if (!files.isEmpty() && !folders.isEmpty()) {
        ShowStandardBox(
            Main().Window(), s_CaptionSonoquill,
            u"You have selected both a file and a folder.\r\rPlease select either a file or a folder."_s,
            TMsgIcon::Error);
    } else if (files.size() > 1) {
        ShowStandardBox(
            Main().Window(), s_CaptionSonoquill,
            u"You have selected more than one file.\r\rPlease select a single file (or a folder if you "
            "want to create a multi-file torrent)."_s,
            TMsgIcon::Error);
    } else if (folders.size() > 1) {
        ShowStandardBox(Main().Window(), s_CaptionSonoquill,
                        u"You have selected more than one folder.\r\rPlease select a single folder."_s,
                        TMsgIcon::Error);
    } else if (files.size() == 1) {
        AddFileCreateTorrent(QFileInfo(files.first()).absoluteFilePath());
    } else if (folders.size() == 1) {
        AddFolderCreateTorrent(folders.first());
    }
}

// Makes a file the source. Loading the same file again asks first, because it replaces the names
// shown on the page.
void TPageCreateTorrentFile::AddFileCreateTorrent(const QString &AFile)
{
    if (AFile == FSourceFileCreateTorrentFile &&
        Ask(Main().Window(), s_CaptionSonoquill,
            u"The torrent source file to be added is already loaded.\r\rDo you want to re-load the file anyway?"_s,
            TMsgIcon::Question) != TMsgResult::Yes)
        return;
    // Only one of the two source paths may be filled. The rest of the page tells file from folder
    // by which one is not empty, so setting one must clear the other.
    FSourceFileCreateTorrentFile = AFile;
    FSourceFolderCreateTorrentFile.clear();
    UpdateGUICreateTorrentFile(true);
}

// Makes a folder the source, stored as an absolute path that ends in a slash. The comparison with
// the loaded folder and the prefix test in SaveFileAs both depend on this form.
void TPageCreateTorrentFile::AddFolderCreateTorrent(const QString &AFolder)
{
    QString folder = QDir(AFolder).absolutePath();
    if (!folder.endsWith(u'/'))
        folder += u'/';
    // A folder without a last part is a root and has no name from which the download folder could
    // be derived.
    if (GetLastSubDir(folder).isEmpty()) {
        ShowStandardBox(Main().Window(), u" Invalid input"_s,
                        u"A torrent file cannot be created from the root of a drive."_s, TMsgIcon::Error);
        return;
    }
    if (folder == FSourceFolderCreateTorrentFile &&
        Ask(Main().Window(), s_CaptionSonoquill,
            u"The torrent source folder to be added is already loaded.\r\rDo you want to re-load the file anyway?"_s,
            TMsgIcon::Question) != TMsgResult::Yes)
        return;
    FSourceFolderCreateTorrentFile = folder;
    FSourceFileCreateTorrentFile.clear();
    UpdateGUICreateTorrentFile(true);
}

// Shows a newly loaded source and replaces the proposed download name and torrent path, including
// anything the user had typed there. FSourceFileCreateTorrentFile or its folder counterpart must
// be set before the call.
void TPageCreateTorrentFile::UpdateGUICreateTorrentFile(bool AToggleSource)
{
    const bool isFile = !FSourceFileCreateTorrentFile.isEmpty();
    if (AToggleSource) {
        // Without the flag, checking the other button would run ResetPage and wipe the source
        // paths before they are read below.
        FUpdating = true;
        (isFile ? rbFileSourceCreateTorrentFile : rbFolderSourceCreateTorrentFile)->setChecked(true);
        FUpdating = false;
    }
    lblDownloadsAsCreateTorrentFile->setText(isFile ? u"Downloads as file:"_s : u"Downloads as folder:"_s);
    const QString source = isFile ? FSourceFileCreateTorrentFile : FSourceFolderCreateTorrentFile;
    edSourceCreateTorrentFile->setText(source);
    edSourceCreateTorrentFile->setToolTip(source);
    const TCreateTorrentDefaults defaults = GetCreateTorrentDefaults(
        FSourceFileCreateTorrentFile, FSourceFolderCreateTorrentFile, SaveTorrentFilesTo());
    edDownloadsAsCreateTorrentFile->setText(defaults.DownloadsAs);
    ShowNumberOfPieces();
    edTorrentFileCreateTorrentFile->setText(defaults.TorrentFile);
    edTorrentFileCreateTorrentFile->setToolTip(edTorrentFileCreateTorrentFile->text());
    ClearLogAndProgress();
    UpdateCreateButton();
}

// Returns the page to having no source. The paths are cleared before the combo boxes are reset,
// because their handlers run during the reset and recount the pieces of whatever source is still
// set.
void TPageCreateTorrentFile::ResetPage()
{
    FSourceFileCreateTorrentFile.clear();
    FSourceFolderCreateTorrentFile.clear();
    lblDownloadsAsCreateTorrentFile->setText(
        rbFileSourceCreateTorrentFile->isChecked() ? u"Downloads as file:"_s : u"Downloads as folder:"_s);
    for (QLineEdit *edit : {edSourceCreateTorrentFile, edDownloadsAsCreateTorrentFile,
                            edTorrentFileCreateTorrentFile, edNumberOfPiecesCreateTorrentFile}) {
        edit->clear();
        edit->setToolTip(QString());
    }
    // Leaving another mode runs PeersSourceChanged, which loads the private box from the
    // remembered flags. The configured value is therefore read and shown after this line; in the
    // other order the handler could bring back an older state.
    cobPeersSourceTrackerCreateTorrentFile->setCurrentIndex(psSingleTracker);
    FPeersSourcePrivate.SingleTracker = ReadPrivateTorrent();
    chbPeersSourcePrivateCreateTorrentFile->setChecked(FPeersSourcePrivate.SingleTracker);
    cobPieceSizeCreateTorrentFile->setCurrentIndex(i_PieceSizeAutomatic);
    ClearLogAndProgress();
    UpdateCreateButton();
}

// Counts the pieces for the current source and piece size. The size is taken from the disk on each
// call, which can take a while for a large folder. Without a source the total is 0;
// ShowNumberOfPieces does not call it in that case.
qint64 TPageCreateTorrentFile::GetNumberOfPieces() const
{
    qint64 total = 0;
    if (!FSourceFileCreateTorrentFile.isEmpty())
        total = QFileInfo(FSourceFileCreateTorrentFile).size();
    else if (!FSourceFolderCreateTorrentFile.isEmpty())
        GetFolderSize(FSourceFolderCreateTorrentFile, total);
    // The leading :: selects the free functions. Without it the next call would find this class's
    // own GetNumberOfPieces, which takes no arguments.
    const qint64 pieceLength = ::GetPieceSize(total, cobPieceSizeCreateTorrentFile->currentIndex());
    return ::GetNumberOfPieces(total, pieceLength);
}

void TPageCreateTorrentFile::ShowNumberOfPieces()
{
    if (FSourceFileCreateTorrentFile.isEmpty() && FSourceFolderCreateTorrentFile.isEmpty())
        edNumberOfPiecesCreateTorrentFile->clear();
    else
        edNumberOfPiecesCreateTorrentFile->setText(FormatThousands(GetNumberOfPieces()));
}

// Enables Create when there is a source and the chosen peers source has what it needs. During a
// run the button serves as Cancel, so it is left alone. An index that matches no mode, such as -1,
// counts as incomplete.
void TPageCreateTorrentFile::UpdateCreateButton()
{
    if (FRun != nullptr)
        return;
    bool complete = false;
    switch (cobPeersSourceTrackerCreateTorrentFile->currentIndex()) {
    case psNoTracker:
        complete = true;
        break;
    case psSingleTracker:
        // A typed URL is checked on Create, where the user learns why it is refused.
        complete = !cobTrackerAnnounceCreateTorrentFile->currentText().trimmed().isEmpty();
        break;
    case psMultipleTrackers:
        complete = !meAnnounceListCreateTorrentFile->toPlainText().trimmed().isEmpty();
        break;
    default:
        break;
    }
    const bool hasSource =
        !FSourceFileCreateTorrentFile.isEmpty() || !FSourceFolderCreateTorrentFile.isEmpty();
    btnCreateCancelCreateTorrentFile->setEnabled(hasSource && complete);
}

// Recounts the pieces only for a real change, which spares the folder from being measured again
// when the same size is reported twice.
void TPageCreateTorrentFile::PieceSizeChanged(int AIndex)
{
    if (AIndex == FIndexLastPieceSize)
        return;
    FIndexLastPieceSize = AIndex;
    ShowNumberOfPieces();
    ClearLogAndProgress();
}

// Switches between no tracker, one tracker and several. Each of the two tracker modes remembers
// its own private flag, and the chosen tracker is kept while the no-tracker mode hides it.
// Example: with a single tracker and the box ticked, switching to no tracker unticks and disables
// it, and switching back ticks it again.
void TPageCreateTorrentFile::PeersSourceChanged(int AIndex)
{
    const int previous = FPeersSourceTracker;
    if (AIndex == previous)
        return;
    // An expanded memo has hidden the rows that are changed below, so the normal layout comes back
    // first.
    if (FExpanded != exNone)
        SetExpanded(exNone);
    QCheckBox *privateBox = chbPeersSourcePrivateCreateTorrentFile;
    // The box still shows the state of the mode being left, so it is saved before anything below
    // changes it. Coming from no tracker nothing is saved, since the box was forced off there.
    if (previous == psSingleTracker)
        FPeersSourcePrivate.SingleTracker = privateBox->isChecked();
    else if (previous == psMultipleTrackers)
        FPeersSourcePrivate.MultipleTrackers = privateBox->isChecked();
    FPeersSourceTracker = AIndex;
    if (AIndex == psNoTracker) {
        privateBox->setChecked(false);
        privateBox->setEnabled(false);
        lblTrackerCreateTorrentFile->setText(u"Tracker [Announce]:"_s);
        lblTrackerCreateTorrentFile->setEnabled(false);
        ShowTrackerPage(0);
        FUpdating = true;
        // The selection is saved and then blanked. FUpdating keeps the blanking from being handled
        // like a user's edit; ClearLogAndProgress and UpdateCreateButton run once at the end
        // instead.
        FTrackers.FIndexLastTracker = cobTrackerAnnounceCreateTorrentFile->currentIndex();
        cobTrackerAnnounceCreateTorrentFile->setCurrentIndex(-1);
        FUpdating = false;
        nbTrackerAnnounceCreateTorrentFile->setEnabled(false);
        btnEditTrackerCreateTorrentFile->setEnabled(false);
    } else {
        privateBox->setChecked(AIndex == psSingleTracker ? FPeersSourcePrivate.SingleTracker
                                                         : FPeersSourcePrivate.MultipleTrackers);
        privateBox->setEnabled(true);
        lblTrackerCreateTorrentFile->setEnabled(true);
        // Only the no-tracker mode blanks the selection and disables the tracker box, so only the
        // way back from it has to undo that. Between single and multiple trackers the selection
        // stays in the hidden page.
        if (previous == psNoTracker) {
            FUpdating = true;
            cobTrackerAnnounceCreateTorrentFile->setCurrentIndex(FTrackers.FIndexLastTracker);
            FUpdating = false;
            nbTrackerAnnounceCreateTorrentFile->setEnabled(true);
        }
        lblTrackerCreateTorrentFile->setText(AIndex == psSingleTracker ? u"Tracker [Announce]:"_s
                                                                       : u"Announce list:"_s);
        ShowTrackerPage(AIndex == psSingleTracker ? 0 : 1);
        btnEditTrackerCreateTorrentFile->setEnabled(EditTrackersPossible());
    }
    ClearLogAndProgress();
    UpdateCreateButton();
}

void TPageCreateTorrentFile::ShowTrackerPage(int AIndex)
{
    // Only the page shown takes room, so the tracker box needs no more than its own height.
    for (int i = 0; i < nbTrackerAnnounceCreateTorrentFile->count(); ++i)
        nbTrackerAnnounceCreateTorrentFile->widget(i)->setSizePolicy(
            i == AIndex ? QSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred)
                        : QSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored));
    nbTrackerAnnounceCreateTorrentFile->setCurrentIndex(AIndex);
    // The stacked widget's size hint has changed with the policies, so the surrounding layout is
    // told to ask for it again.
    nbTrackerAnnounceCreateTorrentFile->updateGeometry();
}

// Editing needs both the permission in FTrackers and a tracker list file. Each place that
// re-enables the edit button asks here.
bool TPageCreateTorrentFile::EditTrackersPossible() const
{
    return FTrackers.FEditEnabled && !FTrackers.FTrackerListPathFileName.isEmpty();
}

// The file list exists for folders only, while the reset is offered for either kind of source.
// Browsing is always in the menu.
void TPageCreateTorrentFile::UpdateAddSourceMenu()
{
    const bool hasSource =
        !FSourceFileCreateTorrentFile.isEmpty() || !FSourceFolderCreateTorrentFile.isEmpty();
    actFileList->setVisible(!FSourceFolderCreateTorrentFile.isEmpty());
    actClearReset->setVisible(hasSource);
}

void TPageCreateTorrentFile::ShowSourceFileList()
{
    if (FSourceFolderCreateTorrentFile.isEmpty())
        return;
    // The folder was valid when it was loaded but may have been moved or deleted since.
    if (!QFileInfo(FSourceFolderCreateTorrentFile).isDir()) {
        ShowStandardBox(Main().Window(), u" Invalid folder"_s,
                        u"The folder\r'%1'\rcannot be found."_s.arg(FSourceFolderCreateTorrentFile),
                        TMsgIcon::Error);
        return;
    }
    TfrmFileListCreateTorrentFile dialog(Main().Window(), FSourceFolderCreateTorrentFile,
                                         ExcludeFromFileList());
    dialog.exec();
}

// The file name endings to leave out, separated by semicolons. The source file list dialog and the
// created torrent both get this value, so the preview and the run work with the same exclusions. A
// missing configuration and a missing key give the same default.
QString TPageCreateTorrentFile::ExcludeFromFileList() const
{
    TMemIniFile *config = Main().ConfigData();
    return config ? config->ReadString(s_Section, u"ExcludeFromFileList"_s, u".db;.torrent"_s)
                  : u".db;.torrent"_s;
}

void TPageCreateTorrentFile::ToggleLogSize()
{
    // The two areas above the log make room for it; FLogExpanded holds the state between clicks.
    ToggleProcessLogSize(btnSizeLogCreateTorrentFile,
                         {gbSourceCreateTorrentFile, pnlPropertiesCreateTorrentFile}, FLogExpanded);
}

// Lets the comment or the announce list take the place of all rows from "Downloads as" to the
// comment, or restores them for exNone. It expects a collapsed page when expanding: the Expand
// button collapses first, and its menu opens only while nothing is expanded. Calling it with a
// second memo while one is expanded would overwrite FMemoHeight with the enlarged height or
// measure hidden rows.
void TPageCreateTorrentFile::SetExpanded(TExpanded AExpanded)
{
    // The rows an expanded memo covers, from "Downloads as" down to the comment.
    const QList<QWidget *> rows{lblDownloadsAsCreateTorrentFile,
                                edDownloadsAsCreateTorrentFile,
                                FPeersLabel,
                                cobPeersSourceTrackerCreateTorrentFile,
                                chbPeersSourcePrivateCreateTorrentFile,
                                lblTrackerCreateTorrentFile,
                                nbTrackerAnnounceCreateTorrentFile,
                                btnEditTrackerCreateTorrentFile,
                                lblPieceSizeCreateTorrentFile,
                                cobPieceSizeCreateTorrentFile,
                                lblNumberOfPiecesCreateTorrentFile,
                                edNumberOfPiecesCreateTorrentFile,
                                lblTorrentVersionCreateTorrentFile,
                                cobTorrentVersionCreateTorrentFile,
                                lblSourceFieldCreateTorrentFile,
                                edSourceFieldCreateTorrentFile,
                                lblWebSeedsCreateTorrentFile,
                                meWebSeedsCreateTorrentFile,
                                lblCommentCreateTorrentFile,
                                meCommentCreateTorrentFile};
    QPlainTextEdit *memo =
        AExpanded == exAnnounceList ? meAnnounceListCreateTorrentFile : meCommentCreateTorrentFile;
    if (AExpanded != exNone) {
        // Both edges are measured while the rows are still visible and in place. Hiding them first
        // would let the layout move what is being measured.
        const int top = edDownloadsAsCreateTorrentFile->mapTo(this, QPoint(0, 0)).y();
        const int bottom =
            meCommentCreateTorrentFile->mapTo(this, QPoint(0, meCommentCreateTorrentFile->height())).y();
        // Kept for collapsing, and read before the height is changed below.
        FMemoHeight = memo->height();
        // The announce list itself is not among the rows; it sits inside the stacked widget. That
        // container must stay visible for the list to show, and its label stays with it.
        for (QWidget *control : rows) {
            const bool keep =
                control == memo ||
                (AExpanded == exAnnounceList &&
                 (control == nbTrackerAnnounceCreateTorrentFile || control == lblTrackerCreateTorrentFile));
            control->setVisible(keep);
        }
        // The memo fills the span of the hidden rows: with top 100 and bottom 420 it becomes 320
        // high. It does not shrink below its former height.
        memo->setFixedHeight(std::max(FMemoHeight, bottom - top));
        memo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    } else if (FExpanded != exNone) {
        // The memo to restore follows from FExpanded, the state being left, as AExpanded is exNone
        // here. FExpanded may therefore be updated only after this branch.
        QPlainTextEdit *expanded =
            FExpanded == exAnnounceList ? meAnnounceListCreateTorrentFile : meCommentCreateTorrentFile;
        expanded->setFixedHeight(FMemoHeight);
        expanded->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
        for (QWidget *control : rows)
            control->setVisible(true);
    }
    FExpanded = AExpanded;
    btnSizeCommentCreateTorrentFile->setText(AExpanded == exNone ? u"Expand"_s : u"Collapse"_s);
}

void TPageCreateTorrentFile::AddClicked()
{
    if (rbFileSourceCreateTorrentFile->isChecked())
        Main().BrowseForFiles(1);
    else
        Main().BrowseForFolders();
}

// The dialog starts in the folder of the current torrent path, or in the configured folder if that
// one is missing, or else in the user's documents folder.
void TPageCreateTorrentFile::BrowseClicked()
{
    const QString current = edTorrentFileCreateTorrentFile->text();
    QString startDir = current.isEmpty() ? QString() : QFileInfo(current).absolutePath();
    if (startDir.isEmpty() || !QFileInfo(startDir).isDir())
        startDir = SaveTorrentFilesTo();
    if (startDir.isEmpty())
        startDir = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    QString path;
    if (ExecSaveFileDialog(Main().Window(),
                           {u"sdSaveTorrentFile"_s, u" Save generated torrent file as"_s, startDir,
                            u"torrent file (*.torrent)"_s, u"torrent"_s,
                            current.isEmpty() ? QString() : QFileInfo(current).fileName()},
                           path))
        SaveFileAs(path);
}

// Takes over a new output path and returns whether it was accepted. The current path again, or a
// declined warning, returns false and leaves the log and progress as they are.
bool TPageCreateTorrentFile::SaveFileAs(const QString &APathFileName)
{
    const QString path = QFileInfo(APathFileName).absoluteFilePath();
    if (path.compare(edTorrentFileCreateTorrentFile->text(), Qt::CaseInsensitive) == 0)
        return false;
    if (!FSourceFolderCreateTorrentFile.isEmpty()) {
        // With a slash at the end of both folders the prefix test compares whole folder names: a
        // source "/music/live/" matches "/music/live/cd1/" but not "/music/live2/". Subfolders of
        // the source are thus caught as well.
        const QString folder = QFileInfo(path).absolutePath() + u'/';
        if (folder.startsWith(FSourceFolderCreateTorrentFile, Qt::CaseInsensitive) &&
            Ask(Main().Window(), s_CaptionSonoquill,
                u"It is not recommended to save the torrent file inside the folder that is the source for "
                u"the "
                "torrent file.\r\rContinue anyway?"_s,
                TMsgIcon::Warning, TMsgResult::No) != TMsgResult::Yes)
            return false;
    }
    edTorrentFileCreateTorrentFile->setText(path);
    edTorrentFileCreateTorrentFile->setToolTip(path);
    ClearLogAndProgress();
    return true;
}

// Starts a run when none is active and otherwise asks whether to cancel the active one. The click
// can arrive in the middle of a run, because the progress handler processes events.
void TPageCreateTorrentFile::CreateCancelClicked()
{
    if (FRun == nullptr) {
        // The start is posted, not called, so the button is disabled at once to keep a second
        // click from posting another start.
        btnCreateCancelCreateTorrentFile->setEnabled(false);
        PostMessage(Main().Window(), WM_CREATETORRENTFILE, NS_StartProcessing);
        return;
    }
    // A cancel already under way is not asked about again. FRun is tested once more after the
    // question, since it points to a local object of CreateTorrentFile and is reset when the run
    // ends.
    if (!FCancelCreateTorrentFile && Main().AskReallyCancel() && FRun != nullptr) {
        FCancelCreateTorrentFile = true;
        FRun->Cancel();
    }
}

// Takes the two messages meant for this page and passes everything else to the base class. An
// announce list message without a text payload is consumed without effect.
bool TPageCreateTorrentFile::event(QEvent *AEvent)
{
    if (AEvent->type() == TMessageEvent::EventType()) {
        auto *msg = static_cast<TMessageEvent *>(AEvent);
        if (msg->Msg == WM_CREATETORRENTFILE) {
            WMCreateTorrentFile(msg->WParam);
            return true;
        }
        if (msg->Msg == WM_UPDATEANNOUNCELIST) {
            if (const auto *payload = dynamic_cast<const TTextPayload *>(msg->Payload.get()))
                WMUpdateAnnounceList(payload->Text);
            return true;
        }
    }
    return TTaskPageWidget::event(AEvent);
}

// Walks through the steps of a task. Each step posts the next one, so the event loop runs in
// between and the page can repaint before the work begins.
void TPageCreateTorrentFile::WMCreateTorrentFile(WPARAM AStep)
{
    switch (AStep) {
    case NS_StartProcessing:
        // If the task cannot begin, no further step is posted, so EndTask is not called for a task
        // that was not started.
        if (!Main().BeginTask(trCreateTorrent))
            return;
        // Done before the processing step, while FRun is still null; during the run the call would
        // have no effect.
        ClearLogAndProgress();
        FCancelCreateTorrentFile = false;
        PostMessage(Main().Window(), WM_CREATETORRENTFILE, NS_ProcessFiles);
        break;
    case NS_ProcessFiles:
        CreateTorrentFile();
        break;
    case NS_FinishProcessing:
        FCancelCreateTorrentFile = false;
        Main().EndTask();
        break;
    default:
        DebugErrorMessageBox(Main().Window(), s_InvalidParameter, u"WMCreateTorrentFile"_s);
    }
}

// Checks the input, asks the remaining questions, and runs the job to its end on this thread.
// Every way out, early or late, must call finish(): it posts the step that calls EndTask, and
// without it the task would stay open.
void TPageCreateTorrentFile::CreateTorrentFile()
{
    const auto finish = [this] { PostMessage(Main().Window(), WM_CREATETORRENTFILE, NS_FinishProcessing); };
    const int peersSource = cobPeersSourceTrackerCreateTorrentFile->currentIndex();
    // UpdateCreateButton accepts any text in the tracker box, so this is where an invalid URL is
    // stopped.
    if (peersSource == psSingleTracker && SelectedAnnounce().isEmpty()) {
        ShowStandardBox(Main().Window(), s_CaptionCreate, u"The announce URL given is invalid."_s,
                        TMsgIcon::Error);
        finish();
        return;
    }
    if (peersSource == psNoTracker && Ask(Main().Window(), s_CaptionCreate,
                                          u"The torrent file to create will allow only decentralized, "
                                          u"distributed tracking.\r\rDo you want to "
                                          "continue without having any trackers?"_s,
                                          TMsgIcon::Warning) != TMsgResult::Yes) {
        finish();
        return;
    }
    if (peersSource == psMultipleTrackers && chbPeersSourcePrivateCreateTorrentFile->isChecked() &&
        Ask(Main().Window(), s_CaptionCreate,
            u"Bittorrent clients will not allow to additionally use DHT and peer exchange if the 'Private "
            "torrent' flag is set.\r\rContinue anyway?"_s,
            TMsgIcon::Warning) != TMsgResult::Yes) {
        finish();
        return;
    }

    // One URL per line, trimmed; blank lines are skipped. The first invalid URL ends the whole run
    // before anything is written, so the torrent does not come out with part of the list.
    QStringList webSeeds;
    for (const QString &line : meWebSeedsCreateTorrentFile->toPlainText().split(u'\n')) {
        const QString url = line.trimmed();
        if (url.isEmpty())
            continue;
        if (!IsValidWebSeedUrl(url)) {
            ShowStandardBox(Main().Window(), s_CaptionCreate, u"The web seed URL '%1' is invalid."_s.arg(url),
                            TMsgIcon::Error);
            finish();
            return;
        }
        webSeeds << url;
    }

    TCreateTorrentOptions options;
    options.FWebSeeds = webSeeds;
    options.FSource = edSourceFieldCreateTorrentFile->text().trimmed();
    options.FTorrentVersion =
        static_cast<TTorrentVersion>(cobTorrentVersionCreateTorrentFile->currentIndex());
    options.FSourceFile = FSourceFileCreateTorrentFile;
    options.FSourceFolder = FSourceFolderCreateTorrentFile;
    options.FTorrentFile = edTorrentFileCreateTorrentFile->text();
    options.FDownloadsAs = edDownloadsAsCreateTorrentFile->text().trimmed();
    options.FPeersSource = static_cast<TPeersSource>(peersSource);
    // For a list entry this is the stored URL, which can differ from the text in the box. In the
    // other peers source modes the check above was skipped, so it may be empty here.
    options.FAnnounce = SelectedAnnounce();
    // Trimmed as the editor trims, so blank lines around the list can make
    // neither an empty announce URL nor an empty last tier.
    options.FAnnounceList = SplitAnnounceList(meAnnounceListCreateTorrentFile->toPlainText());
    options.FPrivate = chbPeersSourcePrivateCreateTorrentFile->isChecked();
    options.FComment = meCommentCreateTorrentFile->toPlainText();
    options.FPieceSizeIndex = cobPieceSizeCreateTorrentFile->currentIndex();
    options.FExcludeFromFileList = ExcludeFromFileList();

    TCreateTorrentFile run(options);
    // Taken before the run logs anything, so it marks where the run's lines begin in the page's
    // log. The run numbers its lines in a log of its own, and ApplyLogChange needs this start to
    // place them.
    const int firstLine = FLog.LineCount();
    run.Log().SetChangeHandler([this, &run, firstLine](int AIndex) {
        ApplyLogChange(FLog, TakeLogChange(run.Log(), AIndex), firstLine);
    });
    // The run keeps this thread busy, so the pending events are processed here. This is what lets
    // a click on Cancel get through and the log repaint. Other handlers of the page can run at
    // this point too, which is why several of them check FRun first.
    run.SetProgressHandler([this](qint64 AValue, qint64 AMaximum) {
        SetProgress(AValue, AMaximum);
        QCoreApplication::processEvents();
    });
    // The run stops here for the user's answer; anything but Yes counts as a refusal.
    run.SetOverwriteHandler([this](const QString &APathFileName) {
        return Ask(Main().Window(), s_CaptionSonoquill,
                   u"The torrent file '%1' already exists.\r\rOverwrite the file and continue?"_s.arg(
                       APathFileName),
                   TMsgIcon::Question) == TMsgResult::Yes;
    });
    // From here on the button cancels. FRun points to a local object whose handlers also refer to
    // it, so the pointer must be reset before this method returns.
    FRun = &run;
    if (FCancelCreateTorrentFile)
        run.Cancel();
    const TCreateTorrentResult result = run.Run();
    // Reset right after the run and before the message box below, which processes events again.
    FRun = nullptr;
    // Fetched while the run object still exists, and for failed and cancelled runs as well.
    FListFilesInTorrentToCreate = run.FileList().FFiles;
    if (result == ctrSuccess) {
        // Fills the gauge, as 1 of 1 gives the full 1000, even if the last report of the run fell
        // short of its maximum.
        SetProgress(1, 1);
        if (run.SizeExceedsLimit())
            ShowStandardBox(Main().Window(), s_CaptionSonoquill, TCreateTorrentFile::SizeNoteText(),
                            TMsgIcon::Information);
    }
    reLogCreateTorrentFile->horizontalScrollBar()->setValue(0);
    finish();
}
