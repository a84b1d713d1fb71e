// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (c) Sonoquill developers
#include "uPreferencesDialog.h"

#include "tools/uToolCredits.h"

#include <QCheckBox>

#include <QDialogButtonBox>
#include <QDir>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <algorithm>

using namespace Qt::StringLiterals;

// Shows a set of preferences for editing and hands back the edited set. The constructor fills the
// controls from APreferences and ties OK and Cancel to the dialog's accept and reject;
// Preferences() reads the controls at the moment of the call. Nothing is stored here and Cancel
// does not restore the controls, so the caller has to check the dialog's result before it uses the
// values. The tool folder and the list of tools are for display and do not flow back.
TfrmPreferences::TfrmPreferences(QWidget *AOwner, const TPreferences &APreferences,
                                 const QString &AToolFolder)
    : QDialog(AOwner)
{
    setObjectName(u"frmPreferences"_s);
    setWindowTitle(u" Preferences"_s);
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
    auto *layout = new QVBoxLayout(this);

    auto *pages = new QGroupBox(u"List pages"_s, this);
    auto *pagesLayout = new QFormLayout(pages);
    udFilesAtOnce = new QSpinBox(pages);
    udFilesAtOnce->setObjectName(u"udFilesAtOnce"_s);
    // The range comes before the value, because a spin box cuts a value down to the range it has
    // at that moment.
    udFilesAtOnce->setRange(1, i_MaxFilesAtOnce);
    // A value outside the range moves to its nearer end: 0 becomes 1, and Preferences() then
    // returns 1.
    udFilesAtOnce->setValue(std::clamp(APreferences.FilesAtOnce, 1, i_MaxFilesAtOnce));
    // The number of cores is only information for the user; it does not limit the range.
    udFilesAtOnce->setToolTip(
        u"How many files the list pages check side by side (this process may use %1 cores). "
        "1 checks one file after the other."_s.arg(UsableCores()));
    auto *filesLabel = new QLabel(u"&Files checked at once:"_s, pages);
    filesLabel->setBuddy(udFilesAtOnce);
    pagesLayout->addRow(filesLabel, udFilesAtOnce);
    chbIncludeSubfolders = new QCheckBox(u"Include files from &subfolders"_s, pages);
    chbIncludeSubfolders->setObjectName(u"chbIncludeSubfolders"_s);
    chbIncludeSubfolders->setChecked(APreferences.IncludeSubfolders);
    chbIncludeSubfolders->setToolTip(u"The preset of the box that asks how to add a folder's files."_s);
    pagesLayout->addRow(chbIncludeSubfolders);
    layout->addWidget(pages);

    auto *lineEnds = new QGroupBox(u"Line ends of saved reports and exports"_s, this);
    auto *lineEndsLayout = new QHBoxLayout(lineEnds);
    // Radio buttons with the same parent exclude each other, so one of the two is checked at all
    // times and Preferences() needs to read only this one.
    rbLineEndsCrLf = new QRadioButton(u"&Windows (CR LF)"_s, lineEnds);
    rbLineEndsCrLf->setObjectName(u"rbLineEndsCrLf"_s);
    rbLineEndsLf = new QRadioButton(u"&Unix (LF)"_s, lineEnds);
    rbLineEndsLf->setObjectName(u"rbLineEndsLf"_s);
    (APreferences.CrLf ? rbLineEndsCrLf : rbLineEndsLf)->setChecked(true);
    lineEndsLayout->addWidget(rbLineEndsCrLf);
    lineEndsLayout->addWidget(rbLineEndsLf);
    lineEndsLayout->addStretch();
    layout->addWidget(lineEnds);

    auto *tools = new QGroupBox(u"Tools"_s, this);
    auto *toolsLayout = new QVBoxLayout(tools);
    // Only the displayed text gets the platform's separators; the lookup of the tools below uses
    // AToolFolder as passed.
    edtToolFolder = new QLineEdit(QDir::toNativeSeparators(AToolFolder), tools);
    edtToolFolder->setObjectName(u"edtToolFolder"_s);
    edtToolFolder->setReadOnly(true);
    if (AToolFolder.isEmpty())
        edtToolFolder->setPlaceholderText(u"the tool folder is missing"_s);
    auto *folderLabel = new QLabel(u"Folder that &holds the tools:"_s, tools);
    folderLabel->setBuddy(edtToolFolder);
    toolsLayout->addWidget(folderLabel);
    toolsLayout->addWidget(edtToolFolder);
    lvTools = new QTreeWidget(tools);
    lvTools->setObjectName(u"lvTools"_s);
    lvTools->setRootIsDecorated(false);
    lvTools->setColumnCount(2);
    lvTools->setHeaderLabels({u"Tool"_s, u"Version"_s});
    lvTools->header()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    lvTools->setSelectionMode(QAbstractItemView::NoSelection);
    if (!AToolFolder.isEmpty()) {
        // Each item is added to the tree by its constructor, and the tree owns it from then on.
        for (const TToolCredit &tool : InstalledTools(AToolFolder))
            new QTreeWidgetItem(lvTools, {tool.Name, tool.Version});
    }
    toolsLayout->addWidget(lvTools);
    layout->addWidget(tools, 1);

    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Ok)->setDefault(true);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
    // Has to follow the filling of the layout, from which the size hint comes. 480 by 420 is the
    // least size asked for: a hint of 500 by 380 gives 500 by 420.
    resize(sizeHint().expandedTo(QSize(480, 420)));
}

TPreferences TfrmPreferences::Preferences() const
{
    // Starts from a default object, so a field that is not set below would carry its default and
    // not the value given to the constructor.
    TPreferences preferences;
    preferences.FilesAtOnce = udFilesAtOnce->value();
    preferences.IncludeSubfolders = chbIncludeSubfolders->isChecked();
    preferences.CrLf = rbLineEndsCrLf->isChecked();
    return preferences;
}
