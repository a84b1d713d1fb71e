// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (c) Sonoquill developers
#include "uSourceFileListDialog.h"

#include "misc/uMiscFunc.h"
#include "torrent/uFileListCreateTorrentFile.h"

#include <QFileInfo>
#include <QHeaderView>
#include <QLabel>
#include <QScrollBar>
#include <QTreeWidget>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

// Lists the files that a torrent made from a folder would hold, with their sizes and a total. The
// constructor does all the work once: it collects the names with the exclusions applied, sorts
// them, reads each size from disk and fills the tree. Later changes in the folder do not show. The
// columns are fitted after filling and again at each resize.
TfrmFileListCreateTorrentFile::TfrmFileListCreateTorrentFile(QWidget *AParent, const QString &ASourceFolder,
                                                             const QString &AExcludeFromFileList)
    : QDialog(AParent)
{
    setObjectName(u"frmFileListCreateTorrentFile"_s);
    setWindowTitle(u" List of files to create torrent file for"_s);
    auto *layout = new QVBoxLayout(this);
    lvFiles = new QTreeWidget(this);
    lvFiles->setObjectName(u"lvFilesFileListCreateTorrentFile"_s);
    lvFiles->setRootIsDecorated(false);
    lvFiles->setColumnCount(2);
    lvFiles->setHeaderLabels({u"Filename"_s, u"Size"_s});
    lvFiles->header()->setStretchLastSection(false);
    lvFiles->setSelectionMode(QAbstractItemView::SingleSelection);
    lblTotal = new QLabel(this);
    lblTotal->setObjectName(u"lblTotalFileListCreateTorrentFile"_s);
    layout->addWidget(lvFiles, 1);
    layout->addWidget(lblTotal);
    resize(640, 420);

    TCreateTorrentFileList list;
    TProcessLog unused;
    GetFileListForTorrentToCreate(ASourceFolder, AExcludeFromFileList, list, unused);
    SortFileListForTorrent(list.FFiles, Qt::CaseSensitive);
    qint64 total = 0;
    QList<QTreeWidgetItem *> items;
    for (const QString &file : std::as_const(list.FFiles)) {
        // Folder and name are joined as they stand, so the separator must already be in one of
        // them. A file that no longer exists counts as 0 bytes.
        const qint64 size = QFileInfo(ASourceFolder + file).size();
        total += size;
        auto *item = new QTreeWidgetItem({file, SizeText(size)});
        item->setTextAlignment(1, Qt::AlignRight | Qt::AlignVCenter);
        items << item;
    }
    // The items are made without a parent and added in one call, after which the tree owns them.
    lvFiles->addTopLevelItems(items);
    lblTotal->setText(u"%1 file(s) with a total size of %2"_s.arg(list.FFiles.size()).arg(GetSizeStr(total)));
    FitColumns();
}

// Rounds up to whole KB: 0 bytes give 0, 1 byte gives 1 and 1025 bytes give 2. Dots go in from the
// right, so the positions still to come stay valid: 1234567 becomes 1234.567, then 1.234.567.
QString TfrmFileListCreateTorrentFile::SizeText(qint64 ABytes)
{
    QString digits = QString::number((ABytes + 1023) / 1024);
    for (qsizetype i = digits.size() - 3; i > 0; i -= 3)
        digits.insert(i, u'.');
    return digits + u" KB"_s;
}

void TfrmFileListCreateTorrentFile::resizeEvent(QResizeEvent *AEvent)
{
    QDialog::resizeEvent(AEvent);
    FitColumns();
}

// The size column is set first because the name column takes what is left: a viewport of 600 with
// 100 for sizes leaves 500, and never less than 40.
void TfrmFileListCreateTorrentFile::FitColumns()
{
    lvFiles->resizeColumnToContents(1);
    const int second =
        std::max(lvFiles->columnWidth(1), lvFiles->fontMetrics().horizontalAdvance(u"9.999.999 KB"_s) + 16);
    lvFiles->setColumnWidth(1, second);
    lvFiles->setColumnWidth(0, std::max(40, lvFiles->viewport()->width() - second));
}
