// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (c) Sonoquill developers
#include "uListPage.h"

#include "tools/uToolFolder.h"

#include "app/uMemIniFiles.h"
#include "app/uPreferences.h"
#include "misc/uExportText.h"
#include "misc/uMiscMessages.h"
#include "misc/uPostedMessage.h"
#include "uBrowseDialogs.h"
#include "uGuiFunc.h"
#include "uPageHost.h"
#include "uProcessLog.h"
#include "uStatusBarTasks.h"

#include <QApplication>
#include <QClipboard>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMenu>
#include <QPainter>
#include <QPalette>
#include <QPushButton>
#include <QScrollBar>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QTreeView>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// Column "Name" shows the full path compacted to the column width less 10.
class TCompactPathDelegate final : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

protected:
    // Replaces only the text to be painted. The base class has to run first, as it fills in the
    // text and font that the compaction measures; the model keeps the full path for the tooltip
    // and for copying.
    void initStyleOption(QStyleOptionViewItem *AOption, const QModelIndex &AIndex) const override
    {
        QStyledItemDelegate::initStyleOption(AOption, AIndex);
        // The text is already cut to the width, and Qt's own eliding could put a second ellipsis
        // into it.
        AOption->textElideMode = Qt::ElideNone;
        AOption->text =
            CompactPathFileName(AOption->fontMetrics, AOption->text, AOption->rect.width() - 10, nullptr);
    }
};

// Ctrl+C copies whole rows, not the current cell.
class TFilesView final : public QTreeView {
public:
    TFilesView(QWidget *AParent, std::function<void()> ACopy) : QTreeView(AParent), FCopy(std::move(ACopy)) {}

protected:
    void keyPressEvent(QKeyEvent *AEvent) override
    {
        if (AEvent->matches(QKeySequence::Copy)) {
            FCopy();
            AEvent->accept();
            return;
        }
        QTreeView::keyPressEvent(AEvent);
    }

private:
    // Supplied by the page, because the view itself does not know how rows become text.
    std::function<void()> FCopy;
};

} // namespace

// The two system colours are looked up in the palette, so they follow the desktop's theme. Any
// other value holds red in its lowest byte, then green, then blue: 0x0000FF is pure red and
// 0xFF0000 pure blue.
QColor ToQColor(TColor AColor, const QPalette &APalette)
{
    if (AColor == CL_SystemWindowText)
        return APalette.color(QPalette::WindowText);
    if (AColor == CL_SystemGrayText)
        return APalette.color(QPalette::Disabled, QPalette::WindowText);
    return QColor(AColor & 0xFF, (AColor >> 8) & 0xFF, (AColor >> 16) & 0xFF);
}

// Null shows all files, otherwise the rows are the entries of AView. Only the pointer is kept, so
// the list must live as long as it is shown. The reset makes attached views read everything again
// and drop their selection.
void TAudioFilesModel::SetView(const TIntegerList *AView)
{
    beginResetModel();
    FView = AView;
    endResetModel();
}

// Translates a row to an index into FFiles. With a view list of 2 and 5, row 1 is file 5; without
// a list both numbers are the same.
int TAudioFilesModel::FileIndex(int ARow) const
{
    return FView != nullptr ? FView->GetItemValue(ARow) : ARow;
}

int TAudioFilesModel::rowCount(const QModelIndex &AParent) const
{
    // The table is flat: only the invisible root has rows, and a file has no children.
    if (AParent.isValid())
        return 0;
    return FView != nullptr ? FView->Count() : FFiles.Count();
}

int TAudioFilesModel::columnCount(const QModelIndex &AParent) const
{
    return AParent.isValid() ? 0 : 2;
}

QVariant TAudioFilesModel::data(const QModelIndex &AIndex, int ARole) const
{
    // The row is checked against the list shown at this moment, so an index from before a change
    // cannot reach past its end.
    if (!AIndex.isValid() || AIndex.row() >= rowCount())
        return {};
    const TAudioFile &file = FFiles[FileIndex(AIndex.row())];
    switch (ARole) {
    case Qt::DisplayRole:
        return AIndex.column() == 0 ? file.PathFileName : file.StatusMessage;
    case Qt::ToolTipRole:
        return AIndex.column() == 0 ? file.PathFileName : QVariant();
    case Qt::ForegroundRole:
        if (AIndex.column() == 1)
            return ToQColor(file.TextColor, QPalette());
        return {};
    default:
        return {};
    }
}

QVariant TAudioFilesModel::headerData(int ASection, Qt::Orientation AOrientation, int ARole) const
{
    if (AOrientation != Qt::Horizontal || ARole != Qt::DisplayRole)
        return {};
    return ASection == 0 ? QStringLiteral("Name") : QStringLiteral("Status");
}

// For use after FFiles or the shown list has been changed elsewhere. The model holds no copy of
// the files, so an empty reset is enough to make the views fetch rows and count again.
void TAudioFilesModel::Reset()
{
    beginResetModel();
    endResetModel();
}

void TAudioFilesModel::RowChanged(int AFileIndex)
{
    // Messages name files, not rows, so in a filtered view the row is looked up in the list. A
    // file that is not in it has no row to repaint.
    int row = AFileIndex;
    if (FView != nullptr && !FView->Find(AFileIndex, row))
        return;
    Q_EMIT dataChanged(index(row, 0), index(row, 1));
}

// Builds the page's controls from ASetup, with the suffix making the object names distinct between
// pages. FResults gets one list for each entry of ASetup.Results in the same order, and that order
// also numbers the views and status bar panels: result i is number i + 2.
TListPage::TListPage(IPageHost &AMain, const TListPageSetup &ASetup)
    : TTaskPageWidget(AMain, ASetup.Index, QStringLiteral("ts") + ASetup.Suffix), FSetup(ASetup),
      FProtocol(AMain, *this), FResults(ASetup.Results.size())
{
    FModel = new TAudioFilesModel(FFiles, this);
    FListView = new TFilesView(this, [this] { CopySelectedRows(); });
    FListView->setObjectName(QStringLiteral("lvFiles") + FSetup.Suffix);
    FListView->setRootIsDecorated(false);
    FListView->setUniformRowHeights(true);
    FListView->setAllColumnsShowFocus(true);
    FListView->setSelectionMode(QAbstractItemView::ExtendedSelection);
    FListView->setItemDelegateForColumn(0, new TCompactPathDelegate(FListView));
    FListView->setModel(FModel);
    FListView->header()->setStretchLastSection(false);

    auto makeButton = [this](const QString &AName, const QString &ACaption) {
        auto *button = new QPushButton(ACaption, this);
        button->setObjectName(AName);
        return button;
    };
    FBtnAdd = makeButton(QStringLiteral("btnAdd") + FSetup.Suffix, QStringLiteral("Add..."));
    FBtnRemove = makeButton(QStringLiteral("btnRemove") + FSetup.Suffix, QStringLiteral("Remove"));
    FBtnClear = makeButton(QStringLiteral("btnClear") + FSetup.Suffix, QStringLiteral("Clear"));
    FBtnStart = makeButton(QStringLiteral("btn%1Cancel%2").arg(FSetup.Verb, FSetup.Suffix), FSetup.Verb);

    pmnAdd = new QMenu(this);
    pmnAdd->setObjectName(QStringLiteral("pmnAdd") + FSetup.Suffix);
    // The blank belongs to the kind: "flac" gives "Add individual flac files...", while an empty
    // kind gives "Add individual files..." without a double space.
    const QString kind = FSetup.FilesKind.isEmpty() ? QString() : FSetup.FilesKind + u' ';
    QAction *addFiles = pmnAdd->addAction(QStringLiteral("Add individual %1files...").arg(kind));
    QAction *addFolders =
        pmnAdd->addAction(QStringLiteral("Add all %1files located in a folder...").arg(kind));
    pmnAdd->setDefaultAction(addFiles);
    connect(addFiles, &QAction::triggered, this, [this] { Main().BrowseForFiles(); });
    connect(addFolders, &QAction::triggered, this, [this] { Main().BrowseForFolders(); });
    FBtnAdd->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(FBtnAdd, &QWidget::customContextMenuRequested, this,
            [this](const QPoint &APos) { pmnAdd->popup(FBtnAdd->mapToGlobal(APos)); });
    connect(FBtnAdd, &QPushButton::clicked, this, [this] { Main().BrowseForFiles(); });

    FButtonRow = new QHBoxLayout;
    FButtonRow->addWidget(FBtnAdd);
    FButtonRow->addWidget(FBtnRemove);
    FButtonRow->addWidget(FBtnClear);
    FButtonRow->addStretch();
    FButtonRow->addWidget(FBtnStart);
    FLayout = new QVBoxLayout(this);
    FLayout->addWidget(FListView);
    FLayout->addLayout(FButtonRow);

    // One button serves both to start and to cancel; the protocol decides which is meant.
    connect(FBtnStart, &QPushButton::clicked, this, [this] { FProtocol.StartCancelClicked(); });
    connect(FBtnClear, &QPushButton::clicked, this, [this] { ClearFileList(); });
    connect(FBtnRemove, &QPushButton::clicked, this, [this] { RemoveSelectedFiles(); });
}

bool TListPage::event(QEvent *AEvent)
{
    // The page's own progress message is taken out first, then the protocol may handle the
    // message, and what neither wants goes to the base class.
    if (AEvent->type() == TMessageEvent::EventType()) {
        const auto &msg = *static_cast<TMessageEvent *>(AEvent);
        // A ProgressMessage of 0 means that the page does not use one.
        if (FSetup.ProgressMessage != 0 && msg.Msg == FSetup.ProgressMessage) {
            const int file = FProtocol.FileOfMessage(msg.LParam);
            // Removing before adding keeps a file in the list once at most, even if its start is
            // announced twice.
            FDotted.removeAll(file);
            if (msg.WParam == 1)
                FDotted.append(file);
            // The timer serves all files together, so it is kept on until the last one has left
            // the list.
            Main().ControlProgressTimer(msg.WParam == 1 || !FDotted.isEmpty(), FSetup.ProgressInterval);
            return true;
        }
        if (FProtocol.HandleMessage(*static_cast<TMessageEvent *>(AEvent)))
            return true;
    }
    return TTaskPageWidget::event(AEvent);
}

void TListPage::SetOptionsArea(QWidget *AArea)
{
    AArea->setParent(this);
    // The area goes directly below the file list; a second one would be placed above the first.
    FLayout->insertWidget(FLayout->indexOf(FListView) + 1, AArea);
}

void TListPage::AddToButtonRow(QWidget *AWidget, bool ACentred)
{
    AWidget->setParent(this);
    // Before the stretch that keeps the start button at the right; a centred
    // control gets a stretch of its own on its left.
    const int at = FButtonRow->indexOf(FBtnStart) - 1;
    // Example: with Add, Remove, Clear, stretch, Start the start button is at 4, so at is 3. A
    // plain control takes place 3; a centred one gets a new stretch at 3, goes to 4 and has the
    // old stretch behind it at 5.
    if (ACentred) {
        FButtonRow->insertStretch(at);
        FButtonRow->insertWidget(at + 1, AWidget);
    } else {
        FButtonRow->insertWidget(at, AWidget);
    }
}

// The save button is optional, which is why SetObjStatePage and SaveResults test FBtnSave for
// null. A click only opens the menu below the button; the actions lead to SaveResults.
void TListPage::AddSaveButton()
{
    FBtnSave = new QPushButton(QStringLiteral("Save..."), this);
    FBtnSave->setObjectName(QStringLiteral("btnSave") + FSetup.Suffix);
    FButtonRow->addWidget(FBtnSave);
    auto *saveMenu = new QMenu(FBtnSave);
    saveMenu->setObjectName(QStringLiteral("pmnSave") + FSetup.Suffix);
    saveMenu->setDefaultAction(
        saveMenu->addAction(QStringLiteral("Save to file..."), this, [this] { SaveResults(true); }));
    saveMenu->addAction(QStringLiteral("Copy to clipboard"), this, [this] { SaveResults(false); });
    connect(FBtnSave, &QPushButton::clicked, this,
            [this, saveMenu] { saveMenu->popup(FBtnSave->mapToGlobal(QPoint(0, FBtnSave->height()))); });
    // Stays off until SetObjStatePage finds processed files.
    FBtnSave->setEnabled(false);
}

// Covers all files in list order, whatever view is shown. The counters follow the order of the
// status bar panels: total, processed, then the result classes.
QStringList TListPage::ReportLines()
{
    QStringList paths;
    QStringList statuses;
    for (int i = 0; i < FFiles.Count(); ++i) {
        paths << FFiles[i].PathFileName;
        statuses << FFiles[i].StatusMessage;
    }
    QList<QPair<QString, int>> counters{{QStringLiteral("Total"), FFiles.Count()},
                                        {QStringLiteral("Processed"), FProcessed.Count()}};
    for (qsizetype i = 0; i < FSetup.Results.size(); ++i)
        counters.append({FSetup.Results[i].Label, ResultCount(static_cast<int>(i))});
    // The caption is copied because remove works in place; its "&" only marks the menu's access
    // key.
    return ListReportLines(QString(FSetup.CommandCaption).remove(u'&'), paths, statuses, counters);
}

QString TListPage::ProposedReportName() const
{
    QStringList paths;
    for (int i = 0; i < FFiles.Count(); ++i)
        paths << FFiles[i].PathFileName;
    return ProposedListReportName(paths, FSetup.Suffix);
}

// False means that the page has no save button. True means that the request was dealt with, even
// if that was only the box about missing results.
bool TListPage::SaveResults(bool AToFile)
{
    if (FBtnSave == nullptr)
        return false;
    if (FProcessed.Count() == 0) {
        DebugErrorMessageBox(
            Main().Window(),
            QStringLiteral("The 'Save...' button must not be enabled (there aren't any results to save)"),
            QStringLiteral("SaveListviewData"));
        return true;
    }
    ExportLines(Main().Window(), ReportLines(), AToFile,
                {QStringLiteral("sdSaveListviewData"), QStringLiteral(" Save listview data as"), QString(),
                 QStringLiteral("text file (*.txt)"), QStringLiteral("txt"), ProposedReportName()},
                QStringLiteral("Listview data"));
    return true;
}

QStringList TListPage::SelectedRowsLines() const
{
    QList<int> rows;
    for (const QModelIndex &index : FListView->selectionModel()->selectedRows())
        rows << index.row();
    // The selection model gives rows in the order they were selected, so they are sorted to come
    // out as on screen.
    std::sort(rows.begin(), rows.end());
    QStringList lines;
    for (int row : rows) {
        // The selection holds view rows, which in a filtered view differ from file indexes.
        const TAudioFile &file = FFiles[FModel->FileIndex(row)];
        lines << file.PathFileName + u'\t' + file.StatusMessage;
    }
    return lines;
}

void TListPage::CopySelectedRows()
{
    const QStringList lines = SelectedRowsLines();
    // With nothing selected the clipboard keeps its content.
    if (!lines.isEmpty())
        QApplication::clipboard()->setText(JoinExportLines(lines, ExportCrLf(Main().Window())));
}

void TListPage::InitPage()
{
    TMemIniFile *config = Main().ConfigData();
    if (!FSetup.Task().ColumnsSection.isEmpty()) {
        // -10 is the default that marks a key as unreadable. Each such key is reported in a box,
        // and since the value is below 1 InitColumnsWidth then works out both widths itself, as it
        // does for the -1 of a page without a columns section.
        const int col0 = config->ReadInteger(FSetup.Task().ColumnsSection, QStringLiteral("Col0"), -10);
        const int col1 = config->ReadInteger(FSetup.Task().ColumnsSection, QStringLiteral("Col1"), -10);
        const QString info = QStringLiteral("InitPage%1 -> ReadInteger").arg(FSetup.Suffix);
        if (col0 == -10)
            DebugErrorMessageBox(Main().Window(),
                                 UnreadableKeyMessage(QStringLiteral("Col0"), FSetup.Task().ColumnsSection),
                                 info);
        if (col1 == -10)
            DebugErrorMessageBox(Main().Window(),
                                 UnreadableKeyMessage(QStringLiteral("Col1"), FSetup.Task().ColumnsSection),
                                 info);
        InitColumnsWidth(col0, col1);
    } else {
        InitColumnsWidth(-1, -1);
    }
    SetObjStatePage(true);
}

// Takes the given widths only if both are at least 1, so one bad value discards the pair.
// Otherwise widths come from sample texts measured in the list's font: a is the queued status, b a
// long status and c a long path. Either way a column does not start below its minimum.
void TListPage::InitColumnsWidth(int AWidth0, int AWidth1)
{
    const QFontMetrics metrics(FListView->font());
    const int a = metrics.horizontalAdvance(s_StatusQueued);
    const int b =
        metrics.horizontalAdvance(QStringLiteral("file is decodable without error, but flac fingerprint "
                                                 "cannot be checked since it was unset in the file header"));
    const int c = metrics.horizontalAdvance(
        QStringLiteral("Z:\\MMMMMMMMM1MMMMMMMMM2\\MMMMMMMMM1MMMMMMMMM2MMMMMMMMM3MMMMMMMMM4MMMMMMMMM5.EXT"));
    const int padding = 14;
    const int min0 = (c + padding) / 3;
    const int min1 = a + padding;
    int width0 = 0;
    int width1 = 0;
    if (AWidth0 >= 1 && AWidth1 >= 1) {
        width0 = AWidth0;
        width1 = AWidth1;
    } else {
        const int scrollBar = style()->pixelMetric(QStyle::PM_ScrollBarExtent);
        const int client = FListView->viewport()->width();
        // Too narrow for both columns: the name takes the room left beside a queued status, and
        // the full status is reached by scrolling. With client 700, scroll bar 16, a 50, b 500 and
        // c 450 the need is 994, so the widths are 620 and 514.
        if (client < scrollBar + b + c + 2 * padding) {
            width0 = client - scrollBar - a - padding;
            width1 = b + padding;
        } else {
            width0 = c + padding;
            width1 = b + padding;
        }
    }
    // The header knows one minimum for both columns, so it gets the smaller; the larger one is
    // enforced only on the widths set here. This also lifts a width0 that came out negative in a
    // very small window.
    FListView->header()->setMinimumSectionSize(qMin(min0, min1));
    FListView->setColumnWidth(0, qMax(width0, min0));
    FListView->setColumnWidth(1, qMax(width1, min1));
}

void TListPage::GetColumnWidths(int &AWidth0, int &AWidth1) const
{
    AWidth0 = FListView->columnWidth(0);
    AWidth1 = FListView->columnWidth(1);
}

// AState is true for an idle page and false while a task runs. It reads FView, the file list and
// FProcessed, so callers must bring these up to date first. The buttons show only in the view of
// all files.
void TListPage::SetObjStatePage(bool AState)
{
    const bool allFiles = FView == 0;
    for (QPushButton *button : {FBtnAdd, FBtnRemove, FBtnClear, FBtnStart, FBtnSave}) {
        if (button != nullptr)
            button->setVisible(allFiles);
    }
    if (AState) {
        const bool hasFiles = !FFiles.IsEmpty();
        FBtnAdd->setEnabled(true);
        FBtnRemove->setEnabled(hasFiles);
        FBtnClear->setEnabled(hasFiles);
        FBtnStart->setText(FSetup.Verb);
        FBtnStart->setEnabled(hasFiles && HasWorker());
        if (FBtnSave != nullptr)
            FBtnSave->setEnabled(FProcessed.Count() > 0);
        // Focus is moved only on the page in view, and to "Add..." when there is nothing to start.
        if (isVisible() && allFiles)
            (FBtnStart->isEnabled() ? FBtnStart : FBtnAdd)->setFocus();
    } else {
        FBtnAdd->setEnabled(false);
        FBtnRemove->setEnabled(false);
        FBtnClear->setEnabled(false);
        FListView->clearSelection();
        FBtnStart->setText(QStringLiteral("Cancel"));
        // Must stay usable during a task, as it is now the way to cancel it.
        FBtnStart->setEnabled(true);
        if (FBtnSave != nullptr)
            FBtnSave->setEnabled(false);
    }
}

QWidget *TListPage::InitialFocusControl()
{
    return FBtnAdd;
}

// A file's text colour doubles as the record of its result. The first class with the colour wins,
// so classes need different colours; -1 means that none has it.
int TListPage::ResultClassOf(TColor AColor) const
{
    for (qsizetype i = 0; i < FSetup.Results.size(); ++i) {
        if (FSetup.Results[i].Color == AColor)
            return static_cast<int>(i);
    }
    return -1;
}

// Enters a file in the processed list and in the list of its result class. Queued and cancelled
// files belong to neither and are passed over; any other unknown colour is reported in a box and
// left out of the counts.
void TListPage::ClassifyFile(int AIndex)
{
    const TColor color = FFiles[AIndex].TextColor;
    const int resultClass = ResultClassOf(color);
    if (resultClass < 0) {
        if (color != CL_Queued && color != CL_Cancelled)
            DebugErrorMessageBox(Main().Window(), QStringLiteral("Invalid text color value"),
                                 QStringLiteral("UpdateGUI") + FSetup.Suffix);
        return;
    }
    FProcessed.Add(AIndex);
    FResults[static_cast<size_t>(resultClass)].Add(AIndex);
}

void TListPage::ClearViewLists()
{
    FProcessed.Clear();
    for (TIntegerList &list : FResults)
        list.Clear();
}

// Works from the text colours alone, so the lists can be restored after any change to the file
// indexes.
void TListPage::RecreateViewLists()
{
    ClearViewLists();
    for (int i = 0; i < FFiles.Count(); ++i)
        ClassifyFile(i);
}

// View 0 is all files, 1 the processed ones, and from 2 on the result classes. With three classes,
// views 2 to 4 give FResults[0] to FResults[2]; 0 and 5 give null, which the model takes as all
// files.
const TIntegerList *TListPage::ViewList(int AView) const
{
    if (AView == 1)
        return &FProcessed;
    if (AView >= 2 && AView - 2 < static_cast<int>(FResults.size()))
        return &FResults[static_cast<size_t>(AView - 2)];
    return nullptr;
}

void TListPage::ToggleView(int AView)
{
    // Set before the calls below, since the button visibility and the highlighted panel depend on
    // it.
    FView = AView;
    FModel->SetView(ViewList(AView));
    SetObjStatePage(Main().TaskRunning() == trNone);
    UpdateStatusBarData();
}

void TListPage::ResetStats()
{
    FDotted.clear();
    ClearViewLists();
    // The lists behind a filtered view are empty now, so the page returns to all files.
    if (FView != 0)
        ToggleView(0);
    UpdateStatusBarData();
}

void TListPage::ClearFileList()
{
    // A folder search clears the list once it has found files for it.
    const TTaskRunning running = Main().TaskRunning();
    if (running != trNone && running != trEnumFiles)
        return;
    FFiles.Clear();
    ClearViewLists();
    FView = 0;
    // Also resets the model, which makes it notice that the files are gone.
    FModel->SetView(nullptr);
    UpdateStatusBarData();
    // During a folder search the page stays in its running state with "Cancel" on offer.
    SetObjStatePage(running == trNone);
}

void TListPage::RemoveSelectedFiles()
{
    // Only in the view of all files is a row also the index into FFiles, which the deletion below
    // relies on.
    if (Main().TaskRunning() != trNone || FView != 0)
        return;
    QModelIndexList selected = FListView->selectionModel()->selectedRows();
    if (selected.isEmpty()) {
        MsgBoxErrorNoFilesSelected(Main().Window());
        return;
    }
    if (selected.size() == FFiles.Count()) {
        ClearFileList();
        return;
    }
    std::vector<int> rows;
    rows.reserve(static_cast<size_t>(selected.size()));
    for (const QModelIndex &index : selected)
        rows.push_back(index.row());
    // Deleting from the highest row down leaves the remaining numbers valid. For rows 1 and 3,
    // deleting 1 first would move file 3 to 2 and the wrong file would go.
    std::sort(rows.begin(), rows.end(), std::greater<int>());
    for (int row : rows) {
        const TColor color = FFiles[row].TextColor;
        if (ResultClassOf(color) < 0 && color != CL_Queued && color != CL_Cancelled)
            DebugErrorMessageBox(Main().Window(), QStringLiteral("Invalid text color value"),
                                 QStringLiteral("btnRemove%1Click").arg(FSetup.Suffix));
        FFiles.Delete(row);
    }
    FListView->clearSelection();
    // Deleting files shifts the indexes, so the result lists are rebuilt.
    RecreateViewLists();
    FModel->Reset();
    UpdateStatusBarData();
    SetObjStatePage(true);
}

void TListPage::DeleteKeyReleased()
{
    // In a filtered view or an empty list the key does nothing, without the box about a missing
    // selection.
    if (FView == 0 && !FFiles.IsEmpty())
        RemoveSelectedFiles();
}

bool TListPage::AreThirdPartyToolsAvailable()
{
    return IsThirdPartyStuffAvailable(Main().Window(), Task());
}

int TListPage::FilesAtOnce()
{
    // Pages that do not check side by side, or have no configuration to read, handle one file at a
    // time.
    if (!ChecksSideBySide() || Main().ConfigData() == nullptr)
        return 1;
    return ReadPreferences(*Main().ConfigData()).FilesAtOnce;
}

void TListPage::StartFileWorker(int AIndex, const TPrepareWorker &APrepare)
{
    // Workers whose done message has arrived have posted their last message;
    // their threads are done.
    for (auto worker = FWorkers.begin(); worker != FWorkers.end();) {
        // The entry of AIndex itself is dropped as well, because it is filled again below. erase
        // returns the next entry, so the loop moves on by itself only for workers that are kept.
        if (FProtocol.IsFileRunning(worker->first) && worker->first != AIndex)
            ++worker;
        else
            worker = FWorkers.erase(worker);
    }
    TAudioFile &file = FFiles[AIndex];
    FListView->scrollTo(FModel->index(AIndex, 0));
    TToolStatus status;
    // No worker means that the file needs no process or cannot have one; a status text is then its
    // verdict. The done message is posted all the same, so that the file still ends through the
    // protocol.
    std::unique_ptr<TConsoleTaskWorker> worker = APrepare(file.PathFileName, status);
    if (!worker) {
        if (!status.Text.isEmpty()) {
            // Beside other files the verdict travels as a worker's does, so
            // that it shows only once the files before it are done.
            if (FProtocol.FilesAtOnce() > 1) {
                // The sign tells a file's status from its done message: file 0 is -1 here and 1
                // below. Without the added 1, file 0 would have no sign.
                PostMessage(Main().Window(), WM_LOGSTATUS, status.Color, -(AIndex + 1),
                            std::make_unique<TTextPayload>(status.Text));
            } else {
                file.StatusMessage = status.Text;
                file.TextColor = status.Color;
            }
        }
        PostMessage(Main().Window(), FSetup.Task().Messages.Done, 0, AIndex + 1);
        return;
    }
    // The index goes in before the start, so that the worker has it from its first message on.
    worker->SetFileIndex(AIndex);
    worker->Start();
    // The map owns the worker from here until a later call finds its file finished.
    FWorkers[AIndex] = std::move(worker);
}

void TListPage::StartWorker(int AIndex, const QVariant &AArgument)
{
    Q_UNUSED(AIndex);
    Q_UNUSED(AArgument);
}

// The file's final colour must be set before this call, because the classification reads it. The
// counters come last, as they show the lists just extended.
void TListPage::UpdateGUI(int AIndex, const TMessagePayload *APayload)
{
    Q_UNUSED(APayload);
    ClassifyFile(AIndex);
    FModel->RowChanged(AIndex);
    UpdateStatusBarData();
}

void TListPage::StatusChanged(int AIndex)
{
    // The result lists and counters are left alone; UpdateGUI changes those.
    FModel->RowChanged(AIndex);
}

void TListPage::FilesChanged(bool AScrollToLast)
{
    FModel->Reset();
    if (AScrollToLast)
        FListView->scrollToBottom();
    else
        FListView->scrollToTop();
}

// AFiles is emptied in every case, even when nothing was added. The buttons are not updated here;
// FilesAdded does that.
int TListPage::AddFiles(QStringList &AFiles)
{
    const int added = FFiles.Add(AFiles);
    if (added > 0) {
        FModel->Reset();
        UpdateStatusBarData();
        FListView->scrollToBottom();
    }
    AFiles.clear();
    return added;
}

void TListPage::FilesAdded(bool AShowResults)
{
    // Results already present are sorted into their lists afresh from the files' colours.
    if (AShowResults && FProcessed.Count() > 0)
        RecreateViewLists();
    UpdateStatusBarData();
    SetObjStatePage(true);
}

void TListPage::AppendFiles(const QStringList &APaths)
{
    FFiles.Add(APaths);
    FModel->Reset();
    UpdateStatusBarData();
    SetObjStatePage(true);
}

void TListPage::UpdateStatusBarData()
{
    // The status bar is shared by the pages, so a page in the background must not write to it.
    if (Main().ActivePageIndex() != PageIndex())
        return;
    TStatusBarTasks *statusBar = Main().StatusBar();
    const bool anyFiles = !FFiles.IsEmpty();
    const bool anyProcessed = FProcessed.Count() > 0;
    statusBar->SetPanelText(0, PanelCountText(QStringLiteral("Total"), FFiles.Count(), anyFiles));
    statusBar->SetPanelText(1, PanelCountText(QStringLiteral("Processed"), FProcessed.Count(), anyFiles));
    // Panels carry the same numbers as the views, result i being panel i + 2, so FView can be used
    // directly as the panel to highlight.
    for (size_t i = 0; i < FResults.size(); ++i)
        statusBar->SetPanelText(static_cast<int>(i) + 2,
                                PanelCountText(FSetup.Results[i].Label, FResults[i].Count(), anyProcessed));
    statusBar->SetHighlightedPanel(FView);
}

void TListPage::StatusBarClicked(int APanel)
{
    // First panel behind the results: with three classes it is 5 and the panels 0 to 4 react.
    // Without processed files a click has no effect, and the view already shown is not set again.
    const int filler = static_cast<int>(FResults.size()) + 2;
    if (FProcessed.Count() > 0 && APanel != FView && APanel >= 0 && APanel < filler)
        ToggleView(APanel);
}

// Adds one dot to the status of each file in FDotted, or of the file in FFiles.Tag when that list
// is empty. The dots go into the stored status text itself. False means that the page shows no
// dots at all; true says nothing about whether a row was changed.
bool TListPage::ProgressDot()
{
    if (!FSetup.ProgressDots)
        return false;
    const QList<int> dotted = FDotted.isEmpty() ? QList<int>{FFiles.Tag} : FDotted;
    for (const int current : dotted) {
        // The index may lie outside the list, so it is checked before the file is touched.
        if (current < 0 || current >= FFiles.Count())
            continue;
        FFiles[current].StatusMessage += u'.';
        FModel->RowChanged(current);
    }
    return true;
}
