// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (c) Sonoquill developers
#pragma once

#include <QListWidget>

// A list box whose horizontal scroll extent follows its widest item.
class TListBoxExt : public QListWidget {
    Q_OBJECT

public:
    explicit TListBoxExt(QWidget *AParent = nullptr);
    ~TListBoxExt() override;

    void AddItem(const QString &AText);
    void InsertItem(int AIndex, const QString &AText);
    void DeleteItem(int AIndex);
    void Clear();

    int MaxWidth() const { return FMaxWidth; }
    // Text width in the box's font plus a vertical scroll bar, plus the tab
    // width for a text that begins with a tab.
    int ItemWidth(const QString &AText) const;
    // The list box's default tab stop: 32 dialog units, i.e. eight average characters.
    int TabWidth() const;

protected:
    void changeEvent(QEvent *AEvent) override;
    // Ctrl+C copies the selected items, one per line, in list order.
    void keyPressEvent(QKeyEvent *AEvent) override;
    void updateGeometries() override;

private:
    void RowsInserted(const QModelIndex &AParent, int AFirst, int ALast);
    void RowsAboutToBeRemoved(const QModelIndex &AParent, int AFirst, int ALast);
    void RowsRemoved();
    void ContentReset();
    void MeasureAllItems();
    void ScrollFullyLeft();
    void ApplyHorizontalExtent();
    int RowWidth(int ARow) const;

    int FMaxWidth = 0;
    bool FMeasureAfterRemoval = false;
};
