// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (c) Sonoquill developers
#pragma once

#include "files/uAddOptions.h"

#include <QDialog>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QPushButton;

// Where dropped or context-menu items go: the target page and two options.
// "Ok" (Accepted) means AParam holds the choice. The page's file count comes
// from the owner: the dialog sends it WM_GETCOUNTITEMS (wParam = page,
// lParam = the dialog) and the owner sends WM_GETCOUNTITEMS (0, count) back.
class TfrmAddOptions final : public QDialog {
    Q_OBJECT
public:
    TfrmAddOptions(QWidget *AOwner, bool AFoldersAdded, TAddProcessParameter &AParam);

    QComboBox *cmbTargetPage = nullptr;
    QCheckBox *chbClearFileList = nullptr;
    QCheckBox *chbIncludeSubfolders = nullptr;
    QPushButton *btnOk = nullptr;
    QPushButton *btnCancel = nullptr;

protected:
    bool event(QEvent *AEvent) override;

private:
    void InitializeGUI();
    void SetPropertiesCheckboxes();
    int GetCountItems(int APageIndex);
    void cmbTargetPageChange(int AIndex);

    TAddProcessParameter &FAddProcessParameter;
    bool FFoldersAdded;
    bool FInitDone = false;
    QWidget *FOwner;
    int FCountItems = 0;
    QGroupBox *gbTargetPage = nullptr;
    QGroupBox *gbOptions = nullptr;
    QLabel *lblNote = nullptr;
};
