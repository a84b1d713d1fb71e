// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (c) Sonoquill developers
#include "uAddOptions.h"

#include "app/uTaskCatalog.h"
#include "misc/uMiscConstType.h"
#include "misc/uMiscMessages.h"
#include "misc/uPostedMessage.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

// Asks where dropped or context-menu items should go and writes the answer straight into the
// caller's TAddProcessParameter, which the dialog holds by reference. The constructor builds the
// widgets, InitializeGUI loads the record into them, and from then on each user change is stored
// at once, so the record has changed even when the dialog is cancelled. A new target page runs
// through cmbTargetPageChange to SetPropertiesCheckboxes, which may ask the owner for the page's
// file count. That answer arrives in event() while GetCountItems is still waiting. FInitDone keeps
// the handlers quiet until the record is loaded.
TfrmAddOptions::TfrmAddOptions(QWidget *AOwner, bool AFoldersAdded, TAddProcessParameter &AParam)
    : QDialog(AOwner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint),
      FAddProcessParameter(AParam), FFoldersAdded(AFoldersAdded), FOwner(AOwner)
{
    setObjectName(QStringLiteral("frmAddOptions"));
    setModal(true);

    gbTargetPage = new QGroupBox(QStringLiteral(" Target page "), this);
    cmbTargetPage = new QComboBox(gbTargetPage);
    cmbTargetPage->setObjectName(QStringLiteral("cmbTargetPage"));
    // One row per page, in page order; each row carries its page.
    cmbTargetPage->addItem(QStringLiteral("(None)"), int(i_PageNone));
    for (const TTaskRecord &record : TaskCatalog())
        cmbTargetPage->addItem(record.AddOptionsCaption, int(record.Task));
    cmbTargetPage->setMaxVisibleItems(cmbTargetPage->count());
    lblNote = new QLabel(QStringLiteral("Note: Files with a file extension not supported on the chosen "
                                        "target page will not be added to the file list."),
                         gbTargetPage);
    lblNote->setWordWrap(true);
    auto *targetLayout = new QVBoxLayout(gbTargetPage);
    targetLayout->addWidget(cmbTargetPage);
    targetLayout->addWidget(lblNote);

    gbOptions = new QGroupBox(QStringLiteral(" Options "), this);
    chbClearFileList =
        new QCheckBox(QStringLiteral(" Clear existing file list before adding files"), gbOptions);
    chbClearFileList->setObjectName(QStringLiteral("chbClearFileList"));
    chbIncludeSubfolders =
        new QCheckBox(QStringLiteral(" Include files from subfolders when adding a folder"), gbOptions);
    chbIncludeSubfolders->setObjectName(QStringLiteral("chbIncludeSubfolders"));
    auto *optionsLayout = new QVBoxLayout(gbOptions);
    optionsLayout->addWidget(chbClearFileList);
    optionsLayout->addWidget(chbIncludeSubfolders);

    btnOk = new QPushButton(QStringLiteral("Ok"), this);
    btnOk->setObjectName(QStringLiteral("btnOk"));
    btnOk->setDefault(true);
    btnCancel = new QPushButton(QStringLiteral("Cancel"), this);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(btnOk);
    buttons->addWidget(btnCancel);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(gbTargetPage);
    layout->addWidget(gbOptions);
    layout->addStretch();
    layout->addLayout(buttons);

    connect(btnOk, &QPushButton::clicked, this, &QDialog::accept);
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    // clicked comes from the user's clicks and not from setChecked, so SetPropertiesCheckboxes can
    // fill the boxes without writing back into the record.
    connect(chbClearFileList, &QCheckBox::clicked, this, [this](bool AChecked) {
        if (FInitDone)
            FAddProcessParameter.ClearFileList = AChecked;
    });
    connect(chbIncludeSubfolders, &QCheckBox::clicked, this, [this](bool AChecked) {
        if (FInitDone)
            FAddProcessParameter.IncludeSubfolders = FAddProcessParameter.IncludeSubfoldersPreset = AChecked;
    });

    // Must run before the combo box is connected: its setCurrentIndex would otherwise call
    // cmbTargetPageChange during setup.
    InitializeGUI();
    connect(cmbTargetPage, &QComboBox::currentIndexChanged, this, &TfrmAddOptions::cmbTargetPageChange);

    // Client 294 x 200, larger only where the font needs it.
    const int width = std::max(294, minimumSizeHint().width());
    // The note wraps, so the height needed depends on the width just chosen; the plain size hint
    // serves only a layout without that dependency.
    const int height = std::max(200, layout->hasHeightForWidth() ? layout->totalHeightForWidth(width)
                                                                 : minimumSizeHint().height());
    setFixedSize(width, height);
}

void TfrmAddOptions::InitializeGUI()
{
    switch (FAddProcessParameter.WayItemsWereAdded) {
    case wiwaDragDrop:
        setWindowTitle(QStringLiteral("Add items dragged/dropped from file manager"));
        break;
    case wiwaContextMenu:
        setWindowTitle(QStringLiteral("Add selected items from file manager"));
        break;
    default:
        DebugErrorMessageBox(FOwner, s_InvalidParameter, QStringLiteral("InitializeGUI"));
        break;
    }
    // findData gives -1 for a page without a row; max turns that into row 0, "(None)".
    cmbTargetPage->setCurrentIndex(std::max(0, cmbTargetPage->findData(FAddProcessParameter.TargetPage)));
    btnOk->setEnabled(FAddProcessParameter.TargetPage > 0);
    SetPropertiesCheckboxes();
    FInitDone = true;
}

// Recomputes both check boxes for the current target page. The free function of the same name
// updates the record, and the widgets then copy it, so TargetPage must be stored before this is
// called.
void TfrmAddOptions::SetPropertiesCheckboxes()
{
    const int page = FAddProcessParameter.TargetPage;
    const int count = NeedsCountItems(page) ? GetCountItems(page) : 0;
    ::SetPropertiesCheckboxes(FAddProcessParameter, FFoldersAdded, count, FOwner);
    chbClearFileList->setEnabled(FAddProcessParameter.ClearFileListEnabled);
    chbClearFileList->setChecked(FAddProcessParameter.ClearFileList);
    chbIncludeSubfolders->setEnabled(FAddProcessParameter.IncludeSubfoldersEnabled);
    chbIncludeSubfolders->setChecked(FAddProcessParameter.IncludeSubfolders);
}

// Works only because sendEvent is synchronous: the owner has to send its reply before it returns,
// and event() puts the number into FCountItems. A posted reply would come too late.
int TfrmAddOptions::GetCountItems(int APageIndex)
{
    // Without an owner or a reply the result is 0, not the count of the page asked about before.
    FCountItems = 0;
    if (FOwner != nullptr) {
        // The cast to QObject fixes which base pointer travels in LParam; the receiver has to cast
        // it back to that same type.
        TMessageEvent request(WM_GETCOUNTITEMS, static_cast<WPARAM>(APageIndex),
                              reinterpret_cast<LPARAM>(static_cast<QObject *>(this)));
        QCoreApplication::sendEvent(FOwner, &request);
    }
    return FCountItems;
}

bool TfrmAddOptions::event(QEvent *AEvent)
{
    if (AEvent->type() == TMessageEvent::EventType()) {
        auto *msg = static_cast<TMessageEvent *>(AEvent);
        if (msg->Msg == WM_GETCOUNTITEMS) {
            FCountItems = static_cast<int>(msg->LParam);
            return true;
        }
    }
    return QDialog::event(AEvent);
}

void TfrmAddOptions::cmbTargetPageChange(int AIndex)
{
    if (!FInitDone)
        return;
    // The page is read from the row's data because the row number is not the page: row 0 is
    // "(None)".
    FAddProcessParameter.TargetPage = cmbTargetPage->itemData(AIndex).toInt();
    SetPropertiesCheckboxes();
    btnOk->setEnabled(FAddProcessParameter.TargetPage > 0);
    if (FAddProcessParameter.TargetPage > 0)
        btnOk->setFocus();
}
