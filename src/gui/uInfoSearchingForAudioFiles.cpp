// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (c) Sonoquill developers
#include "uInfoSearchingForAudioFiles.h"

#include "files/uThrdEnumFiles.h"
#include "misc/uMiscConstType.h"
#include "misc/uPostedMessage.h"

#include <QCloseEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

// Shows a modal notice while a folder search runs and ignores close events until FMayClose is set.
// Two paths set it: the "Cancel" button, which also posts a stop request to the main window, and a
// posted WM_CLOSE whose WParam is 1. Both then call close(), so closeEvent is the one place that
// decides.
TfrmInfoSearchingForAudioFiles::TfrmInfoSearchingForAudioFiles(QWidget *AMainWindow)
    : QDialog(AMainWindow, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint),
      FMainWindow(AMainWindow)
{
    setObjectName(QStringLiteral("frmInfoSearchingForAudioFiles"));
    setWindowTitle(QStringLiteral(" Searching for supported audio files"));
    setModal(true);
    auto *label = new QLabel(QStringLiteral("Please wait, searching may take some time..."), this);
    btnCancel = new QPushButton(QStringLiteral("Cancel"), this);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(label);
    layout->addWidget(btnCancel, 0, Qt::AlignHCenter);
    connect(btnCancel, &QPushButton::clicked, this, [this] {
        PostMessage(FMainWindow, WM_TERMINATEENUMFILESTHREAD);
        // Set before close(), because closeEvent ignores the event otherwise.
        FMayClose = true;
        close();
    });
    adjustSize();
    // adjustSize has fixed the size by now; a 200 x 100 dialog over a centre of (500, 400) moves
    // to (401, 351).
    if (AMainWindow != nullptr)
        move(AMainWindow->geometry().center() - rect().center());
}

bool TfrmInfoSearchingForAudioFiles::event(QEvent *AEvent)
{
    if (AEvent->type() == TMessageEvent::EventType()) {
        const auto *msg = static_cast<TMessageEvent *>(AEvent);
        if (msg->Msg == WM_CLOSE && msg->WParam == 1) {
            FMayClose = true;
            close();
        }
        // Posted messages stop here, including those that don't close the dialog.
        return true;
    }
    return QDialog::event(AEvent);
}

void TfrmInfoSearchingForAudioFiles::closeEvent(QCloseEvent *AEvent)
{
    if (!FMayClose) {
        AEvent->ignore();
        return;
    }
    QDialog::closeEvent(AEvent);
}

void TfrmInfoSearchingForAudioFiles::keyPressEvent(QKeyEvent *AEvent)
{
    // Escape would close the dialog behind the search's back.
    if (AEvent->key() == Qt::Key_Escape)
        return;
    QDialog::keyPressEvent(AEvent);
}
