// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (c) Sonoquill developers
#include "ListBoxExt.h"

#include "uProcessLog.h"

#include "misc/uExportText.h"

#include <QApplication>
#include <QClipboard>
#include <QEvent>
#include <QKeyEvent>
#include <QScrollBar>
#include <QStyle>

// Keeps a list widget's horizontal scroll range in step with its widest row, measured by the class
// itself and not taken from the base layout. The model's signals drive the work: insertions can
// only raise the cached FMaxWidth, while removals, data changes, resets and font changes may lower
// it and so measure again or start from zero. Each path ends in ApplyHorizontalExtent, which turns
// the cached width into a scroll range. A removal takes two signals, joined by
// FMeasureAfterRemoval.
TListBoxExt::TListBoxExt(QWidget *AParent) : QListWidget(AParent)
{
    setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    // Items added or removed through the QListWidget interface count as well.
    QAbstractItemModel *itemModel = model();
    connect(itemModel, &QAbstractItemModel::rowsInserted, this, &TListBoxExt::RowsInserted);
    connect(itemModel, &QAbstractItemModel::rowsAboutToBeRemoved, this, &TListBoxExt::RowsAboutToBeRemoved);
    connect(itemModel, &QAbstractItemModel::rowsRemoved, this, &TListBoxExt::RowsRemoved);
    connect(itemModel, &QAbstractItemModel::modelReset, this, &TListBoxExt::ContentReset);
    connect(itemModel, &QAbstractItemModel::dataChanged, this, &TListBoxExt::MeasureAllItems);
}

// The base destructor clears the model, which would call back into this
// already destroyed part.
TListBoxExt::~TListBoxExt()
{
    disconnect(model(), nullptr, this, nullptr);
}

void TListBoxExt::keyPressEvent(QKeyEvent *AEvent)
{
    if (!AEvent->matches(QKeySequence::Copy)) {
        QListWidget::keyPressEvent(AEvent);
        return;
    }
    AEvent->accept();
    QList<int> rows;
    for (const QModelIndex &index : selectionModel()->selectedRows())
        rows << index.row();
    // The selection model promises no row order, so the rows are sorted to copy in list order.
    std::sort(rows.begin(), rows.end());
    QStringList lines;
    for (int row : rows)
        lines << item(row)->text();
    // With nothing selected the clipboard keeps what it had.
    if (!lines.isEmpty())
        QApplication::clipboard()->setText(JoinExportLines(lines, ExportCrLf(window())));
}

void TListBoxExt::AddItem(const QString &AText)
{
    addItem(AText);
}

void TListBoxExt::InsertItem(int AIndex, const QString &AText)
{
    insertItem(AIndex, AText);
}

void TListBoxExt::DeleteItem(int AIndex)
{
    // takeItem hands ownership to the caller, hence the delete; for an index out of range it
    // returns null, and deleting null does nothing.
    delete takeItem(AIndex);
}

void TListBoxExt::Clear()
{
    clear();
}

int TListBoxExt::ItemWidth(const QString &AText) const
{
    // A leading tab is left out of the measured text and counted as TabWidth() instead. With an
    // average character of 7 pixels, "\tabc" is the width of "abc" plus the scroll bar plus 56.
    const bool tabbed = AText.startsWith(u'\t');
    int width = fontMetrics().horizontalAdvance(tabbed ? AText.mid(1) : AText);
    width += style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, this);
    if (tabbed)
        width += TabWidth();
    return width;
}

int TListBoxExt::TabWidth() const
{
    return 8 * fontMetrics().averageCharWidth();
}

void TListBoxExt::changeEvent(QEvent *AEvent)
{
    QListWidget::changeEvent(AEvent);
    if (AEvent->type() == QEvent::FontChange)
        MeasureAllItems();
}

// The base class sets the range from its own item layout and may clamp the
// position to it; the extent set here wins and the position is kept.
void TListBoxExt::updateGeometries()
{
    const int position = horizontalScrollBar()->value();
    QListWidget::updateGeometries();
    ApplyHorizontalExtent();
    horizontalScrollBar()->setValue(position);
}

void TListBoxExt::RowsInserted(const QModelIndex &AParent, int AFirst, int ALast)
{
    if (AParent.isValid())
        return;
    for (int row = AFirst; row <= ALast; ++row)
        FMaxWidth = qMax(FMaxWidth, RowWidth(row));
    ApplyHorizontalExtent();
}

// Runs while the rows still exist, since their texts can't be measured afterwards. If FMaxWidth is
// 300, removing rows of 120 and 300 sets the flag; removing only the 120 one leaves the cached
// width valid and spares the full pass.
void TListBoxExt::RowsAboutToBeRemoved(const QModelIndex &AParent, int AFirst, int ALast)
{
    if (AParent.isValid())
        return;
    for (int row = AFirst; row <= ALast && !FMeasureAfterRemoval; ++row)
        FMeasureAfterRemoval = RowWidth(row) >= FMaxWidth;
    if (FMeasureAfterRemoval)
        ScrollFullyLeft();
}

void TListBoxExt::RowsRemoved()
{
    if (!FMeasureAfterRemoval)
        return;
    FMeasureAfterRemoval = false;
    MeasureAllItems();
}

// Clearing the widget resets the model without row signals, so the cached width has to be dropped
// here.
void TListBoxExt::ContentReset()
{
    FMaxWidth = 0;
    ScrollFullyLeft();
    ApplyHorizontalExtent();
}

void TListBoxExt::MeasureAllItems()
{
    FMaxWidth = 0;
    for (int row = 0; row < count(); ++row)
        FMaxWidth = qMax(FMaxWidth, RowWidth(row));
    ApplyHorizontalExtent();
}

void TListBoxExt::ScrollFullyLeft()
{
    horizontalScrollBar()->setValue(0);
}

// Needs FMaxWidth to be up to date. A width of 500 in a viewport of 300 gives the range 0 to 200;
// a width of 250 gives 0 to 0, so there is nothing to scroll.
void TListBoxExt::ApplyHorizontalExtent()
{
    const int visible = viewport()->width();
    QScrollBar *bar = horizontalScrollBar();
    bar->setRange(0, qMax(0, FMaxWidth - visible));
    bar->setPageStep(visible);
}

int TListBoxExt::RowWidth(int ARow) const
{
    return ItemWidth(model()->index(ARow, 0).data(Qt::DisplayRole).toString());
}
