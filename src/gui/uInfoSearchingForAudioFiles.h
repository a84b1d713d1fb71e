// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (c) Sonoquill developers
#pragma once

#include <QDialog>

class QPushButton;

// The "searching" window shown while folders are searched. It closes only
// through its "Cancel" button or when the search tells it to (WM_CLOSE, wParam 1).
class TfrmInfoSearchingForAudioFiles final : public QDialog {
    Q_OBJECT
public:
    explicit TfrmInfoSearchingForAudioFiles(QWidget *AMainWindow);

    QPushButton *CancelButton() const { return btnCancel; }

protected:
    bool event(QEvent *AEvent) override;
    void closeEvent(QCloseEvent *AEvent) override;
    void keyPressEvent(QKeyEvent *AEvent) override;

private:
    QWidget *FMainWindow;
    QPushButton *btnCancel;
    bool FMayClose = false;
};
