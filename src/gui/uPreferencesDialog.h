// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (c) Sonoquill developers
#pragma once

#include "app/uPreferences.h"

#include <QDialog>

class QCheckBox;
class QLineEdit;
class QRadioButton;
class QSpinBox;
class QTreeWidget;

// "Options" > "Preferences...": the values of the [Preferences] section, and
// the tool folder with each tool's version, read-only.
class TfrmPreferences final : public QDialog {
    Q_OBJECT
public:
    TfrmPreferences(QWidget *AOwner, const TPreferences &APreferences, const QString &AToolFolder);

    TPreferences Preferences() const;

    QSpinBox *FilesAtOnce() const { return udFilesAtOnce; }
    QCheckBox *IncludeSubfolders() const { return chbIncludeSubfolders; }
    QRadioButton *LineEndsCrLf() const { return rbLineEndsCrLf; }
    QRadioButton *LineEndsLf() const { return rbLineEndsLf; }
    QLineEdit *ToolFolder() const { return edtToolFolder; }
    QTreeWidget *Tools() const { return lvTools; }

private:
    QSpinBox *udFilesAtOnce = nullptr;
    QCheckBox *chbIncludeSubfolders = nullptr;
    QRadioButton *rbLineEndsCrLf = nullptr;
    QRadioButton *rbLineEndsLf = nullptr;
    QLineEdit *edtToolFolder = nullptr;
    QTreeWidget *lvTools = nullptr;
};
