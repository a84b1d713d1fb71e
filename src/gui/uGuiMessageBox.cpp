// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (c) Sonoquill developers
#include "uGuiMessageBox.h"

#include <QMessageBox>
#include <QWidget>

// Turns a message request into a modal Qt box and the button pressed back into a TMsgResult. Icon,
// button set and default button are translated first, then exec blocks the caller in a nested
// event loop until the box is closed. The text passes through MessageTextForDisplay on its way
// into the box.
TMsgResult TGuiMessageBoxSink::Show(const TMessageBoxRequest &ARequest)
{
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    switch (ARequest.Icon) {
    case TMsgIcon::Information:
        icon = QMessageBox::Information;
        break;
    case TMsgIcon::Warning:
        icon = QMessageBox::Warning;
        break;
    case TMsgIcon::Error:
        icon = QMessageBox::Critical;
        break;
    case TMsgIcon::Question:
        icon = QMessageBox::Question;
        break;
    case TMsgIcon::None:
        break;
    }
    QMessageBox::StandardButtons buttons = QMessageBox::Ok;
    switch (ARequest.Buttons) {
    case TMsgButtons::Ok:
        buttons = QMessageBox::Ok;
        break;
    case TMsgButtons::OkCancel:
        buttons = QMessageBox::Ok | QMessageBox::Cancel;
        break;
    case TMsgButtons::YesNo:
        buttons = QMessageBox::Yes | QMessageBox::No;
        break;
    case TMsgButtons::YesNoCancel:
        buttons = QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel;
        break;
    }
    auto toButton = [](TMsgResult AResult) {
        switch (AResult) {
        case TMsgResult::Ok:
            return QMessageBox::Ok;
        case TMsgResult::Cancel:
            return QMessageBox::Cancel;
        case TMsgResult::Yes:
            return QMessageBox::Yes;
        case TMsgResult::No:
            return QMessageBox::No;
        }
        return QMessageBox::Ok;
    };

    // An owner that is no widget gives a null parent here.
    QMessageBox box(icon, ARequest.Caption, MessageTextForDisplay(ARequest.Text), buttons,
                    qobject_cast<QWidget *>(ARequest.Owner));
    box.setDefaultButton(toButton(ARequest.Default));
    // With no owner there is no window to block, so the box blocks the whole application.
    if (ARequest.Owner == nullptr)
        box.setWindowModality(Qt::ApplicationModal);
    switch (box.exec()) {
    case QMessageBox::Yes:
        return TMsgResult::Yes;
    case QMessageBox::No:
        return TMsgResult::No;
    case QMessageBox::Cancel:
        return TMsgResult::Cancel;
    default:
        // "Ok" ends here too. A Yes/No box has no "Ok", so any other outcome counts as "No" and
        // not as consent.
        return ARequest.Buttons == TMsgButtons::YesNo ? TMsgResult::No : TMsgResult::Ok;
    }
}
