// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (c) Sonoquill developers
#include "uListPage.h"

#include "app/uMemIniFiles.h"
#include "misc/uMiscMessages.h"
#include "uMain.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QPalette>
#include <QPushButton>
#include <QScrollBar>
#include <QStyle>
#include <QTreeView>
#include <QVBoxLayout>

QColor ToQColor(TColor AColor, const QPalette &APalette)
{
    if (AColor == CL_SystemWindowText)
        return APalette.color(QPalette::WindowText);
    if (AColor == CL_SystemGrayText)
        return APalette.color(QPalette::Disabled, QPalette::WindowText);
    return QColor(AColor & 0xFF, (AColor >> 8) & 0xFF, (AColor >> 16) & 0xFF);
}

int TAudioFilesModel::rowCount(const QModelIndex &AParent) const
{
    return AParent.isValid() ? 0 : FFiles.Count();
}

int TAudioFilesModel::columnCount(const QModelIndex &AParent) const
{
    return AParent.isValid() ? 0 : 2;
}

QVariant TAudioFilesModel::data(const QModelIndex &AIndex, int ARole) const
{
    if (!AIndex.isValid() || AIndex.row() >= FFiles.Count())
        return {};
    const TAudioFile &file = FFiles[AIndex.row()];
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

void TAudioFilesModel::Reset()
{
    beginResetModel();
    endResetModel();
}

void TAudioFilesModel::RowChanged(int ARow)
{
    Q_EMIT dataChanged(index(ARow, 0), index(ARow, 1));
}

TListPage::TListPage(TfrmSonoQ3 &AMain, const TListPageSetup &ASetup)
    : TTaskPageWidget(AMain, ASetup.PageIndex, QStringLiteral("ts") + ASetup.Suffix),
      FSetup(ASetup), FProtocol(AMain, *this)
{
    FModel = new TAudioFilesModel(FFiles, this);
    FListView = new QTreeView(this);
    FListView->setObjectName(QStringLiteral("lvFiles") + FSetup.Suffix);
    FListView->setRootIsDecorated(false);
    FListView->setUniformRowHeights(true);
    FListView->setSelectionMode(QAbstractItemView::ExtendedSelection);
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

    auto *buttons = new QHBoxLayout;
    buttons->addWidget(FBtnAdd);
    buttons->addWidget(FBtnRemove);
    buttons->addWidget(FBtnClear);
    buttons->addStretch();
    buttons->addWidget(FBtnStart);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(FListView);
    layout->addLayout(buttons);

    connect(FBtnStart, &QPushButton::clicked, this, [this] { FProtocol.StartCancelClicked(); });
    connect(FBtnClear, &QPushButton::clicked, this, [this] { ClearFileList(); });
}

void TListPage::InitPage()
{
    TMemIniFile *config = Main().ConfigData();
    const int col0 = config ? config->ReadInteger(FSetup.ColumnsSection, QStringLiteral("Col0"), -10) : -10;
    const int col1 = config ? config->ReadInteger(FSetup.ColumnsSection, QStringLiteral("Col1"), -10) : -10;
    const QString info = QStringLiteral("InitPage%1 -> ReadInteger").arg(FSetup.Suffix);
    if (col0 == -10)
        DebugErrorMessageBox(&Main(), UnreadableKeyMessage(QStringLiteral("Col0"), FSetup.ColumnsSection), info);
    if (col1 == -10)
        DebugErrorMessageBox(&Main(), UnreadableKeyMessage(QStringLiteral("Col1"), FSetup.ColumnsSection), info);
    InitColumnsWidth(col0, col1);
    SetObjStatePage(true);
}

void TListPage::InitColumnsWidth(int AWidth0, int AWidth1)
{
    const QFontMetrics metrics(FListView->font());
    const int a = metrics.horizontalAdvance(s_StatusQueued);
    const int b = metrics.horizontalAdvance(QStringLiteral(
        "file is decodable without error, but flac fingerprint cannot be checked since it was unset in the file header"));
    const int c = metrics.horizontalAdvance(QStringLiteral(
        "Z:\\MMMMMMMMM1MMMMMMMMM2\\MMMMMMMMM1MMMMMMMMM2MMMMMMMMM3MMMMMMMMM4MMMMMMMMM5.EXT"));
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
        if (client < scrollBar + b + c + 2 * padding) {
            width0 = client - scrollBar - a - padding;
            width1 = b + padding;
        } else {
            width0 = c + padding;
            width1 = b + padding;
        }
    }
    FListView->header()->setMinimumSectionSize(qMin(min0, min1));
    FListView->setColumnWidth(0, qMax(width0, min0));
    FListView->setColumnWidth(1, qMax(width1, min1));
}

void TListPage::GetColumnWidths(int &AWidth0, int &AWidth1) const
{
    AWidth0 = FListView->columnWidth(0);
    AWidth1 = FListView->columnWidth(1);
}

void TListPage::SetObjStatePage(bool AState)
{
    if (AState) {
        const bool hasFiles = !FFiles.IsEmpty();
        FBtnAdd->setEnabled(true);
        FBtnRemove->setEnabled(hasFiles);
        FBtnClear->setEnabled(hasFiles);
        FBtnStart->setText(FSetup.Verb);
        FBtnStart->setEnabled(hasFiles && HasWorker());
        if (isVisible())
            (FBtnStart->isEnabled() ? FBtnStart : FBtnAdd)->setFocus();
    } else {
        FBtnAdd->setEnabled(false);
        FBtnRemove->setEnabled(false);
        FBtnClear->setEnabled(false);
        FListView->clearSelection();
        FBtnStart->setText(QStringLiteral("Cancel"));
        FBtnStart->setEnabled(true);
    }
}

QWidget *TListPage::InitialFocusControl()
{
    return FBtnAdd;
}

void TListPage::ClearFileList()
{
    if (FProtocol.IsRunning())
        return;
    FFiles.Clear();
    ResetStats();
    FModel->Reset();
    SetObjStatePage(true);
}

void TListPage::StartWorker(int AIndex)
{
    Q_UNUSED(AIndex);
}

void TListPage::UpdateGUI(int AIndex)
{
    FModel->RowChanged(AIndex);
}

void TListPage::StatusChanged(int AIndex)
{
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

void TListPage::AppendFiles(const QStringList &APaths)
{
    for (const QString &path : APaths)
        FFiles.Append(path);
    FModel->Reset();
    SetObjStatePage(true);
}
