// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (c) Sonoquill developers
#include "uTorrentPropertiesView.h"

#include "misc/uMiscConstType.h"
#include "misc/uMiscFunc.h"
#include "misc/uPostedMessage.h"
#include "torrent/uTorrentFile.h"
#include "torrent/uTorrentProperties.h"
#include "uGuiFunc.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QRadioButton>
#include <QScrollBar>
#include <QStackedWidget>
#include <QStyle>
#include <QTreeView>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <cmath>

using namespace Qt::StringLiterals;

namespace {

// Pending events run at most this often while the details are built.
constexpr qint64 i_EventsIntervalMs = 10;

// Shows a parsed torrent in a group box with three stacked pages, a summary, a file list and a
// tree of details, chosen by radio buttons. A fill builds the tree first, because that step lets
// pending events run and can be stopped, and only then sets the file list and the summary. Those
// events may clear the view, ask for another fill or delete the view, so FFilling, FStopFill and a
// guarded pointer decide whether the work goes on. The column widths of the file list follow its
// size through a posted message that comes back to the view.
QTreeWidgetItem *MakeDetailsItem(const TTorrentDetailsNode &ANode, std::vector<QTreeWidgetItem *> &AExpand)
{
    auto *item = new QTreeWidgetItem(QStringList{ANode.Text});
    if (!ANode.Children.empty()) {
        QList<QTreeWidgetItem *> children;
        children.reserve(static_cast<qsizetype>(ANode.Children.size()));
        for (const TTorrentDetailsNode &child : ANode.Children)
            children << MakeDetailsItem(child, AExpand);
        // Added in one call while the item is still outside any tree, so the view has nothing to
        // update for single children.
        item->addChildren(children);
        // An item outside a tree widget cannot be expanded, so it is only noted here, and the
        // caller expands it once the whole tree is inserted.
        if (ANode.Expanded)
            AExpand.push_back(item);
    }
    return item;
}

} // namespace

// Padding files are left out, so a row number is not an index into the torrent's file list: with
// three files, the second being padding, row 1 is the third file.
void TTorrentFilesModel::SetFiles(const TTorrentFile &ATorrent)
{
    beginResetModel();
    FRows.clear();
    // An upper bound, as padding files take no row.
    FRows.reserve(ATorrent.Files().size());
    for (const TTorrentSubFile &file : ATorrent.Files())
        if (!file.Pad)
            FRows.push_back({file.Name(), file.Path(), file.Len});
    endResetModel();
}

void TTorrentFilesModel::Clear()
{
    beginResetModel();
    FRows.clear();
    // clear() alone keeps the capacity, which a torrent with very many files would leave
    // allocated.
    FRows.shrink_to_fit();
    endResetModel();
}

int TTorrentFilesModel::rowCount(const QModelIndex &AParent) const
{
    // The model is a flat table: only the invalid root index has rows. Answering with the row
    // count for a cell would make the tree view treat it as a parent.
    return AParent.isValid() ? 0 : static_cast<int>(FRows.size());
}

int TTorrentFilesModel::columnCount(const QModelIndex &AParent) const
{
    return AParent.isValid() ? 0 : 3;
}

QVariant TTorrentFilesModel::data(const QModelIndex &AIndex, int ARole) const
{
    // An index from before a reset may point past the present rows, so the row is checked before
    // FRows is read.
    if (!AIndex.isValid() || AIndex.row() >= rowCount())
        return {};
    const TRow &row = FRows[static_cast<std::size_t>(AIndex.row())];
    // The tool tip repeats the cell's text, so a name cut off by a narrow column can still be read
    // in full.
    if (ARole == Qt::DisplayRole || ARole == Qt::ToolTipRole) {
        switch (AIndex.column()) {
        case 0:
            return row.Name;
        case 1:
            return row.Path;
        default:
            return FormatThousands(row.Len);
        }
    }
    // Only the size column is set to the right, like its caption in headerData, so that the digits
    // line up; other columns keep the view's default.
    if (ARole == Qt::TextAlignmentRole && AIndex.column() == 2)
        return QVariant::fromValue(Qt::AlignRight | Qt::AlignVCenter);
    return {};
}

QVariant TTorrentFilesModel::headerData(int ASection, Qt::Orientation AOrientation, int ARole) const
{
    if (AOrientation != Qt::Horizontal)
        return {};
    if (ARole == Qt::DisplayRole) {
        static const QString captions[] = {u"File name"_s, u"Subfolder"_s, u"File size (bytes)"_s};
        // The bounds are checked before the array is read; another section gets an empty value.
        return ASection >= 0 && ASection < 3 ? captions[ASection] : QVariant();
    }
    if (ARole == Qt::TextAlignmentRole && ASection == 2)
        return QVariant::fromValue(Qt::AlignRight | Qt::AlignVCenter);
    return {};
}

// Builds the pages first and the buttons last, since checking a button shows its page at once. The
// text fields are read-only and get their content through ShowTorrentProperty alone.
TTorrentPropertiesView::TTorrentPropertiesView(QWidget *AParent)
    : QGroupBox(u" Torrent properties "_s, AParent)
{
    setObjectName(u"gbTorrentPropertiesCheckTorrent"_s);
    auto *layout = new QHBoxLayout(this);

    pcTorrentPropertiesCheckTorrent = new QStackedWidget(this);
    pcTorrentPropertiesCheckTorrent->setObjectName(u"pcTorrentPropertiesCheckTorrent"_s);
    layout->addWidget(pcTorrentPropertiesCheckTorrent, 1);

    // Summary.
    tsSummary = new QWidget(pcTorrentPropertiesCheckTorrent);
    tsSummary->setObjectName(u"tsSummary"_s);
    auto *grid = new QGridLayout(tsSummary);
    grid->setContentsMargins(0, 0, 0, 8);
    grid->setVerticalSpacing(4);
    // The grid has four columns: captions in 0 and 2, fields in 1 and 3. The object name is a
    // fixed prefix plus AName, which addEdit and addMemo share for their own controls.
    const auto addLabel = [this, grid](const QString &AName, const QString &ACaption, int ARow, int AColumn,
                                       Qt::Alignment AAlignment = Qt::AlignVCenter) {
        auto *label = new QLabel(ACaption, tsSummary);
        label->setObjectName(u"lblTorrentProperties"_s + AName);
        grid->addWidget(label, ARow, AColumn, AAlignment);
        return label;
    };
    const auto addEdit = [this, grid, &addLabel](const QString &AName, const QString &ACaption, int ARow,
                                                 int AColumn, int AColumnSpan = 1) {
        QLabel *label = addLabel(AName, ACaption, ARow, AColumn);
        auto *edit = new QLineEdit(tsSummary);
        edit->setObjectName(u"edTorrentProperties"_s + AName);
        edit->setReadOnly(true);
        label->setBuddy(edit);
        // The field stands right of its caption. The info hash, at column 0 with a span of 3, thus
        // covers columns 1 to 3.
        grid->addWidget(edit, ARow, AColumn + 1, 1, AColumnSpan);
        return edit;
    };
    edTorrentPropertiesType = addEdit(u"Type"_s, u"Type:"_s, 0, 0);
    edTorrentPropertiesCreatedOn = addEdit(u"CreatedOn"_s, u"Created on:"_s, 1, 0);
    edTorrentPropertiesCreatedBy = addEdit(u"CreatedBy"_s, u"By:"_s, 2, 0);
    edTorrentPropertiesDownloadsAs = addEdit(u"DownloadsAs"_s, u"Downloads as:"_s, 3, 0);
    edTorrentPropertiesNumberOfFiles = addEdit(u"NumberOfFiles"_s, u"Number of files:"_s, 0, 2);
    edTorrentPropertiesTotalSize = addEdit(u"TotalSize"_s, u"Total size:"_s, 1, 2);
    edTorrentPropertiesPieceSize = addEdit(u"PieceSize"_s, u"Piece size:"_s, 2, 2);
    edTorrentPropertiesNumberOfPieces = addEdit(u"NumberOfPieces"_s, u"Number of pieces:"_s, 3, 2);
    edTorrentPropertiesInfoHash = addEdit(u"InfoHash"_s, u"Info hash:"_s, 4, 0, 3);
    edTorrentPropertiesPrivate = addEdit(u"Private"_s, u"Private:"_s, 5, 0);
    {
        // The version shares the row of the private flag, both being short.
        grid->removeWidget(edTorrentPropertiesPrivate);
        auto *flags = new QHBoxLayout;
        flags->addWidget(edTorrentPropertiesPrivate, 1);
        auto *label = new QLabel(u"Version:"_s, tsSummary);
        label->setObjectName(u"lblTorrentPropertiesVersion"_s);
        edTorrentPropertiesVersion = new QLineEdit(tsSummary);
        edTorrentPropertiesVersion->setObjectName(u"edTorrentPropertiesVersion"_s);
        edTorrentPropertiesVersion->setReadOnly(true);
        label->setBuddy(edTorrentPropertiesVersion);
        flags->addWidget(label);
        flags->addWidget(edTorrentPropertiesVersion, 1);
        grid->addLayout(flags, 5, 1);
    }
    edTorrentPropertiesSource = addEdit(u"Source"_s, u"Source:"_s, 5, 2);
    // The fields are read, not scrolled: keep room for the dates, the usual
    // creator names and the size of any real collection, bytes included.
    const auto keepRoomFor = [](QLineEdit *AEdit, const QString &ASample) {
        const QFontMetrics metrics = AEdit->fontMetrics();
        // QLineEdit's size hint is the width of 17 letters x plus frame and margins, so the
        // subtraction leaves the latter. With a hint of 150 and an x of 7 that is 150 - 119 = 31;
        // a sample 120 wide then asks for at least 151.
        const int frame = AEdit->sizeHint().width() - 17 * metrics.horizontalAdvance(u'x');
        AEdit->setMinimumWidth(frame + metrics.horizontalAdvance(ASample));
    };
    keepRoomFor(edTorrentPropertiesCreatedOn, u"0000-00-00  00:00:00"_s);
    keepRoomFor(edTorrentPropertiesCreatedBy, u"Sonoquill v0.0.0.000"_s);
    keepRoomFor(edTorrentPropertiesTotalSize, u"999.99 GB  (999,999,999,999 bytes)"_s);
    // The memos share the rest of the height: half each, 4 pixels apart,
    // 8 pixels kept free below.
    const auto addMemo = [this, grid, &addLabel](const QString &AName, const QString &ACaption, int ARow,
                                                 int ALabelOffset) {
        QLabel *label = addLabel(AName, ACaption, ARow, 0, Qt::AlignTop);
        // The top margin moves the caption down by some pixels against the upper edge of its memo.
        label->setContentsMargins(0, ALabelOffset, 0, 0);
        auto *memo = new QPlainTextEdit(tsSummary);
        memo->setObjectName(u"meTorrentProperties"_s + AName);
        memo->setReadOnly(true);
        memo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        memo->setMinimumHeight(0);
        label->setBuddy(memo);
        grid->addWidget(memo, ARow, 1, 1, 3);
        // The memo rows are the only ones with a stretch, so the added height goes to them in
        // equal parts and the rows of single-line fields stay as they are.
        grid->setRowStretch(ARow, 1);
        return memo;
    };
    meTorrentPropertiesTrackerAnnounce = addMemo(u"TrackerAnnounce"_s, u"Announce:"_s, 6, 0);
    meTorrentPropertiesComment = addMemo(u"Comment"_s, u"Comment:"_s, 7, 2);
    {
        // The web seeds stand beside the comment, in half of its row.
        grid->removeWidget(meTorrentPropertiesComment);
        grid->addWidget(meTorrentPropertiesComment, 7, 1);
        QLabel *label = addLabel(u"WebSeeds"_s, u"Web seeds:"_s, 7, 2, Qt::AlignTop);
        label->setContentsMargins(0, 2, 0, 0);
        meTorrentPropertiesWebSeeds = new QPlainTextEdit(tsSummary);
        meTorrentPropertiesWebSeeds->setObjectName(u"meTorrentPropertiesWebSeeds"_s);
        meTorrentPropertiesWebSeeds->setReadOnly(true);
        meTorrentPropertiesWebSeeds->setMinimumHeight(0);
        // Long lines are scrolled sideways instead of being broken, so each line of the text stays
        // one line on the screen.
        meTorrentPropertiesWebSeeds->setLineWrapMode(QPlainTextEdit::NoWrap);
        label->setBuddy(meTorrentPropertiesWebSeeds);
        grid->addWidget(meTorrentPropertiesWebSeeds, 7, 3);
    }
    // Both field columns grow alike, while the caption columns keep the width of their texts.
    grid->setColumnStretch(1, 1);
    grid->setColumnStretch(3, 1);
    pcTorrentPropertiesCheckTorrent->addWidget(tsSummary);

    // Files.
    tsFiles = new QWidget(pcTorrentPropertiesCheckTorrent);
    tsFiles->setObjectName(u"tsFiles"_s);
    auto *filesLayout = new QVBoxLayout(tsFiles);
    filesLayout->setContentsMargins(0, 0, 0, 0);
    lvTorrentPropertiesFiles = new QTreeView(tsFiles);
    lvTorrentPropertiesFiles->setObjectName(u"lvTorrentPropertiesFiles"_s);
    // The list is the model's parent, so the model goes when the list does and needs no delete.
    FFilesModel = new TTorrentFilesModel(lvTorrentPropertiesFiles);
    lvTorrentPropertiesFiles->setModel(FFilesModel);
    lvTorrentPropertiesFiles->setRootIsDecorated(false);
    lvTorrentPropertiesFiles->setItemsExpandable(false);
    // Lets the view measure one row instead of every row, which matters with many thousands of
    // files.
    lvTorrentPropertiesFiles->setUniformRowHeights(true);
    lvTorrentPropertiesFiles->setAllColumnsShowFocus(true);
    lvTorrentPropertiesFiles->setEditTriggers(QAbstractItemView::NoEditTriggers);
    lvTorrentPropertiesFiles->setSelectionBehavior(QAbstractItemView::SelectRows);
    lvTorrentPropertiesFiles->setSelectionMode(QAbstractItemView::SingleSelection);
    lvTorrentPropertiesFiles->setTextElideMode(Qt::ElideRight);
    // Otherwise the header would widen the last column by itself and override the width worked out
    // for it.
    lvTorrentPropertiesFiles->header()->setStretchLastSection(false);
    lvTorrentPropertiesFiles->header()->setSectionsMovable(false);
    // The header knows a single minimum for all its sections; the minimum of each column is
    // applied where the widths are set.
    lvTorrentPropertiesFiles->header()->setMinimumSectionSize(i_MinWidthSubfolder);
    // Resize events of the list pass through eventFilter, which asks for new column widths.
    lvTorrentPropertiesFiles->installEventFilter(this);
    filesLayout->addWidget(lvTorrentPropertiesFiles);
    pcTorrentPropertiesCheckTorrent->addWidget(tsFiles);

    // Details.
    tsDetails = new QWidget(pcTorrentPropertiesCheckTorrent);
    tsDetails->setObjectName(u"tsDetails"_s);
    auto *detailsLayout = new QVBoxLayout(tsDetails);
    detailsLayout->setContentsMargins(0, 0, 0, 0);
    tvTorrentPropertiesDetails = new QTreeWidget(tsDetails);
    tvTorrentPropertiesDetails->setObjectName(u"tvTorrentPropertiesDetails"_s);
    tvTorrentPropertiesDetails->setHeaderHidden(true);
    tvTorrentPropertiesDetails->setColumnCount(1);
    tvTorrentPropertiesDetails->setEditTriggers(QAbstractItemView::NoEditTriggers);
    tvTorrentPropertiesDetails->setUniformRowHeights(true);
    detailsLayout->addWidget(tvTorrentPropertiesDetails);
    pcTorrentPropertiesCheckTorrent->addWidget(tsDetails);

    // The view buttons, 18 pixels apart at 96 dots per inch.
    auto *buttons = new QVBoxLayout;
    buttons->setSpacing(0);
    const int dpiY = GetDPI().Y;
    // 144 dots per inch give 27 pixels, 120 give 22.5, rounded to 23; at 96 and below the step
    // stays 18.
    const int step = dpiY > 96 ? static_cast<int>(std::lround(18.0 * dpiY / 96.0)) : 18;
    const auto addButton = [this, buttons, step](const QString &AName, const QString &ACaption,
                                                 TTorrentPropertiesPage APage) {
        auto *button = new QRadioButton(ACaption, this);
        button->setObjectName(AName);
        // Never less than the button needs for its text with this system's fonts.
        button->setFixedHeight(std::max(step, button->minimumSizeHint().height()));
        buttons->addWidget(button);
        connect(button, &QRadioButton::toggled, this, [this, APage](bool AChecked) {
            // toggled also comes from the button that is switched off by the new choice; acting on
            // that one would show the old page.
            if (AChecked)
                ShowPage(APage);
        });
        return button;
    };
    rbSummaryTorrentProperties = addButton(u"rbSummaryTorrentProperties"_s, u"Summary"_s, tppSummary);
    rbFilesTorrentProperties = addButton(u"rbFilesTorrentProperties"_s, u"Files"_s, tppFiles);
    rbDetailsTorrentProperties = addButton(u"rbDetailsTorrentProperties"_s, u"Details"_s, tppDetails);
    buttons->addStretch(1);
    layout->addLayout(buttons);

    // Runs ShowPage through toggled, so the stack, its pages and the buttons have to exist by now.
    rbSummaryTorrentProperties->setChecked(true);
    // The announce memo starts empty and gets the look of an empty one; the comment memo, whose
    // colours are read for it, must exist too.
    SetAnnounceColor(false);
}

TTorrentPropertiesView::~TTorrentPropertiesView() = default;

// Puts the column ratio and the chosen page back to their defaults and empties the file list. The
// summary fields and the details keep their content; ClearDataPagesTorrentFileProperties empties
// those as well.
void TTorrentPropertiesView::InitPage()
{
    FTorrentPropertiesFilesViewSizeRatio = 0.6;
    ShowPage(tppSummary);
    ShowTorrentProperty(lvTorrentPropertiesFiles, QString());
}

QWidget *TTorrentPropertiesView::PageWidget(TTorrentPropertiesPage APage) const
{
    switch (APage) {
    case tppFiles:
        return tsFiles;
    case tppDetails:
        return tsDetails;
    default:
        return tsSummary;
    }
}

// Serves both the buttons and calls from code. If the button is not yet checked, checking it runs
// this method a second time from within, and the outer call then repeats the same steps with the
// same result.
void TTorrentPropertiesView::ShowPage(TTorrentPropertiesPage APage)
{
    QRadioButton *button = APage == tppFiles     ? rbFilesTorrentProperties
                           : APage == tppDetails ? rbDetailsTorrentProperties
                                                 : rbSummaryTorrentProperties;
    if (!button->isChecked())
        button->setChecked(true); // comes back here through toggled
    QWidget *page = PageWidget(APage);
    // SetObjStateTorrentProperties changes only the page on show, so a page takes over the present
    // state when it comes to the front.
    page->setEnabled(FEnabled);
    pcTorrentPropertiesCheckTorrent->setCurrentWidget(page);
    if (APage == tppFiles)
        WMUpdateTorrentPropertiesColumnWidth();
}

TTorrentPropertiesPage TTorrentPropertiesView::CurrentPage() const
{
    // The stack itself is asked, so there is no second record of the page that could differ from
    // it.
    QWidget *page = pcTorrentPropertiesCheckTorrent->currentWidget();
    return page == tsFiles ? tppFiles : page == tsDetails ? tppDetails : tppSummary;
}

void TTorrentPropertiesView::SetObjStateTorrentProperties(bool AEnabled)
{
    // Kept for the pages not on show, which ShowPage enables or disables later.
    FEnabled = AEnabled;
    for (QRadioButton *button :
         {rbSummaryTorrentProperties, rbFilesTorrentProperties, rbDetailsTorrentProperties})
        button->setEnabled(AEnabled);
    pcTorrentPropertiesCheckTorrent->currentWidget()->setEnabled(AEnabled);
}

// ARatio is the file name column's share of the usable width, and the subfolder column gets a
// third of that. At 0.6 this leaves 0.2 for the size; from about 0.75 on nothing is left, and the
// size column falls back to its minimum.
void TTorrentPropertiesView::SetFilesViewSizeRatio(double ARatio)
{
    FTorrentPropertiesFilesViewSizeRatio = ARatio;
    WMUpdateTorrentPropertiesColumnWidth();
}

// ATorrent and ACancel must stay valid until the return, even though events run meanwhile. ACancel
// may be null. A fill stopped in the details leaves the other two pages as they were.
void TTorrentPropertiesView::SetDataPagesTorrentFileProperties(const TTorrentFile &ATorrent,
                                                               const std::atomic<bool> *ACancel)
{
    // An event run by the details step may ask for a fill again; that inner request is dropped and
    // the outer fill goes on.
    if (FFilling)
        return;
    FFilling = true;
    // Drops a stop left by an earlier clearing, which would otherwise end this fill before it
    // began.
    FStopFill = false;
    const auto stopped = [this, ACancel] {
        return FStopFill.load() || (ACancel != nullptr && ACancel->load());
    };
    QPointer<TTorrentPropertiesView> alive(this);
    // The result is tested together with the pointer: when the view is gone, even resetting
    // FFilling below would write to freed memory. A stopped fill with the view alive goes on to
    // that reset.
    if (!stopped() && !SetDataPageDetailsTorrentFileProperties(ATorrent, ACancel) && alive.isNull())
        return; // deleted by an event that ran meanwhile
    if (!stopped())
        SetDataPageFilesTorrentFileProperties(ATorrent);
    if (!stopped())
        SetDataPageSummaryTorrentFileProperties(ATorrent);
    // Also reached after a stop, as a flag left set would turn every later fill away.
    FFilling = false;
}

// False when the fill was stopped, possibly with this view deleted by an
// event that ran meanwhile (then nothing of it may be touched).
bool TTorrentPropertiesView::SetDataPageDetailsTorrentFileProperties(const TTorrentFile &ATorrent,
                                                                     const std::atomic<bool> *ACancel)
{
    // This pointer and the stop flag live on the stack, so they outlast the view if an event
    // deletes it.
    QPointer<TTorrentPropertiesView> alive(this);
    std::atomic<bool> stop = false;
    QElapsedTimer sinceEvents;
    sinceEvents.start();
    TTorrentDetailsNode root;
    // The callback gathers three reasons to stop, a deleted view, a clearing and the caller's
    // cancel, into the one flag the builder is given.
    const bool complete = GetTorrentPropertiesDetails(ATorrent.Tree(), root, &stop, [&] {
        if (sinceEvents.elapsed() >= i_EventsIntervalMs) {
            QCoreApplication::processEvents();
            // Restarted after the events, so their own time does not count. Calls 3 and 7 ms after
            // the last restart run no events, one at 11 ms does.
            sinceEvents.restart();
        }
        // The pointer has to be tested first: FStopFill belongs to the view and must not be read
        // once that is deleted.
        if (alive.isNull() || FStopFill || (ACancel != nullptr && *ACancel))
            stop = true;
    });
    if (!complete || alive.isNull())
        return false;

    std::vector<QTreeWidgetItem *> expand;
    // The new items are complete before the old tree is cleared, so a stopped fill leaves the
    // former details in place.
    QTreeWidgetItem *item = MakeDetailsItem(root, expand);
    // Holds back painting until the tree is exchanged and expanded, so that the steps between are
    // not seen.
    tvTorrentPropertiesDetails->setUpdatesEnabled(false);
    tvTorrentPropertiesDetails->clear();
    tvTorrentPropertiesDetails->addTopLevelItem(item);
    // Works only now that the items belong to the tree widget.
    for (QTreeWidgetItem *node : expand)
        node->setExpanded(true);
    tvTorrentPropertiesDetails->setUpdatesEnabled(true);
    tvTorrentPropertiesDetails->scrollToTop();
    return true;
}

void TTorrentPropertiesView::SetDataPageFilesTorrentFileProperties(const TTorrentFile &ATorrent)
{
    FFilesModel->SetFiles(ATorrent);
    WMUpdateTorrentPropertiesColumnWidth();
}

void TTorrentPropertiesView::SetDataPageSummaryTorrentFileProperties(const TTorrentFile &ATorrent)
{
    const TTorrentSummary summary = GetTorrentSummary(ATorrent);
    ShowTorrentProperty(edTorrentPropertiesType, summary.Type);
    ShowTorrentProperty(edTorrentPropertiesCreatedOn, summary.CreatedOn);
    ShowTorrentProperty(edTorrentPropertiesCreatedBy, summary.CreatedBy);
    ShowTorrentProperty(edTorrentPropertiesDownloadsAs, summary.DownloadsAs);
    // A hybrid torrent is known by both hashes: the v2 one stands beside the v1 one.
    ShowTorrentProperty(edTorrentPropertiesInfoHash,
                        summary.InfoHashV2.isEmpty() ? summary.InfoHash
                                                     : summary.InfoHash + u"  v2: "_s + summary.InfoHashV2);
    ShowTorrentProperty(edTorrentPropertiesNumberOfFiles, summary.NumberOfFiles);
    ShowTorrentProperty(edTorrentPropertiesTotalSize, summary.TotalSize);
    ShowTorrentProperty(edTorrentPropertiesPieceSize, summary.PieceSize);
    ShowTorrentProperty(edTorrentPropertiesNumberOfPieces, summary.NumberOfPieces);
    ShowTorrentProperty(edTorrentPropertiesPrivate, summary.Private);
    ShowTorrentProperty(edTorrentPropertiesVersion, summary.Version);
    ShowTorrentProperty(edTorrentPropertiesSource, summary.Source);
    ShowTorrentProperty(meTorrentPropertiesWebSeeds, summary.WebSeeds);
    ShowTorrentProperty(meTorrentPropertiesTrackerAnnounce, summary.Announce);
    ShowTorrentProperty(meTorrentPropertiesComment, summary.Comment);
}

// May be called from an event that runs during a fill. The stop flag ends that fill at its next
// check; without it the fill would put its data into the emptied pages. With no fill running the
// flag does no harm, as the next one resets it.
void TTorrentPropertiesView::ClearDataPagesTorrentFileProperties()
{
    FStopFill = true;
    // A control added to the pages needs an entry here, or it keeps the previous torrent's text.
    for (QWidget *control : std::initializer_list<QWidget *>{
             edTorrentPropertiesType, edTorrentPropertiesCreatedOn, edTorrentPropertiesCreatedBy,
             edTorrentPropertiesDownloadsAs, edTorrentPropertiesInfoHash, edTorrentPropertiesNumberOfFiles,
             edTorrentPropertiesTotalSize, edTorrentPropertiesPieceSize, edTorrentPropertiesNumberOfPieces,
             edTorrentPropertiesPrivate, edTorrentPropertiesVersion, edTorrentPropertiesSource,
             meTorrentPropertiesWebSeeds, meTorrentPropertiesTrackerAnnounce, meTorrentPropertiesComment,
             lvTorrentPropertiesFiles, tvTorrentPropertiesDetails})
        ShowTorrentProperty(control, QString());
}

// Writes a text in the way the control's type needs. For the file list and the details tree only
// an empty text has a meaning, to clear them; another text leaves them unchanged.
void TTorrentPropertiesView::ShowTorrentProperty(QWidget *AControl, const QString &AText)
{
    if (auto *edit = qobject_cast<QLineEdit *>(AControl)) {
        edit->setText(AText);
        // A long text would otherwise show its end; the tool tip gives the whole of it.
        edit->setCursorPosition(0);
        edit->setToolTip(AText);
    } else if (auto *memo = qobject_cast<QPlainTextEdit *>(AControl)) {
        QString text = AText;
        // Pairs are replaced before single carriage returns. The other way round, one line end of
        // two characters would become two line breaks and leave an empty line between.
        text.replace(u"\r\n"_s, u"\n"_s);
        text.replace(u'\r', u'\n');
        memo->setPlainText(text);
        memo->moveCursor(QTextCursor::Start);
        memo->verticalScrollBar()->setValue(0);
        memo->setToolTip(text);
        if (memo == meTorrentPropertiesTrackerAnnounce)
            SetAnnounceColor(!text.isEmpty());
    } else if (AControl == lvTorrentPropertiesFiles && AText.isEmpty()) {
        FFilesModel->Clear();
    } else if (AControl == tvTorrentPropertiesDetails && AText.isEmpty()) {
        tvTorrentPropertiesDetails->clear();
    }
}

// An empty announce memo takes the button colour as its background, a filled one the usual field
// colour.
void TTorrentPropertiesView::SetAnnounceColor(bool AFilled)
{
    QPalette palette = meTorrentPropertiesTrackerAnnounce->palette();
    // The comment memo serves as the model, because the announce memo's own palette has already
    // been changed and no longer holds the usual colour.
    const QPalette normal = meTorrentPropertiesComment->palette();
    // Set for each group by itself, so the memo also matches when the window is inactive or the
    // page disabled.
    for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
        palette.setColor(group, QPalette::Base,
                         normal.color(group, AFilled ? QPalette::Base : QPalette::Button));
    meTorrentPropertiesTrackerAnnounce->setPalette(palette);
}

void TTorrentPropertiesView::WMUpdateTorrentPropertiesColumnWidth()
{
    // Cleared first, so that a resize from here on can post a new message.
    FColumnWidthPosted = false;
    const int scrollBar = lvTorrentPropertiesFiles->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr,
                                                                         lvTorrentPropertiesFiles);
    // Room for the vertical scroll bar is kept whether or not it shows, so the columns need not
    // change when it appears.
    const int usable = lvTorrentPropertiesFiles->width() - scrollBar - 4;
    const int first = static_cast<int>(std::lround(usable * FTorrentPropertiesFilesViewSizeRatio));
    // With 600 usable pixels and a ratio of 0.6 the columns get 360, 120 and 120. The last takes
    // what is left, so rounding loses no pixel.
    const int second = static_cast<int>(std::lround(first * 0.3333));
    const int third = usable - first - second;
    // The minimums come after the division, so in a narrow list the columns together may be wider
    // than the usable space.
    lvTorrentPropertiesFiles->setColumnWidth(0, qMax(first, i_MinWidthFileName));
    lvTorrentPropertiesFiles->setColumnWidth(1, qMax(second, i_MinWidthSubfolder));
    lvTorrentPropertiesFiles->setColumnWidth(2, qMax(third, i_MinWidthFileSize));
}

bool TTorrentPropertiesView::eventFilter(QObject *AWatched, QEvent *AEvent)
{
    // While a message is under way, further resizes post none: a whole series ends in one
    // calculation, which reads the width the list has by then. The event itself goes on to the
    // list.
    if (AWatched == lvTorrentPropertiesFiles && AEvent->type() == QEvent::Resize && !FColumnWidthPosted) {
        FColumnWidthPosted = true;
        PostMessage(this, WM_UPDATETORRENTPROPERTIESCOLUMNWIDTH);
    }
    return QGroupBox::eventFilter(AWatched, AEvent);
}

bool TTorrentPropertiesView::event(QEvent *AEvent)
{
    // The type is compared before the cast, since only an event of this type is a TMessageEvent.
    // Messages with another number go on to the base class.
    if (AEvent->type() == TMessageEvent::EventType()) {
        const auto *message = static_cast<TMessageEvent *>(AEvent);
        if (message->Msg == WM_UPDATETORRENTPROPERTIESCOLUMNWIDTH) {
            WMUpdateTorrentPropertiesColumnWidth();
            return true;
        }
    }
    return QGroupBox::event(AEvent);
}
