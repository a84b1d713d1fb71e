// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (c) Sonoquill developers
#include "uEditSingleTrackerList.h"

#include "misc/uMiscMessages.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QInputDialog>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

// Runs a modal dialog that edits a list of tracker names and announce URLs on a working copy.
// Adding, editing and removing change FEditedTrackers; FTrackers, the caller's list, is replaced
// only by "Apply" or by a successful "Save", so closing drops other changes. Row i of lvTrackers
// always shows entry i of FEditedTrackers, and editing and removing rely on this to find the entry
// behind a row. Code that reorders or resizes one of them must bring the other in line.
const QString s_CaptionAdd = u" Add to tracker list"_s;
const QString s_CaptionEdit = u" Edit tracker list"_s;
const QString s_CaptionRemove = u" Remove from tracker list"_s;
const QString s_NameMissing = u"The name of the tracker is missing."_s;

// A one-line input box; false when cancelled.
bool InputQuery(QWidget *AParent, const QString &AObjectName, const QString &ACaption, const QString &APrompt,
                QString &AValue)
{
    // AValue is both the initial text and the result. It is written only on acceptance, so a
    // cancelled box leaves the caller's string unchanged.
    QInputDialog dialog(AParent);
    dialog.setObjectName(AObjectName);
    dialog.setWindowTitle(ACaption);
    dialog.setInputMode(QInputDialog::TextInput);
    dialog.setLabelText(APrompt);
    dialog.setTextValue(AValue);
    if (dialog.exec() != QDialog::Accepted)
        return false;
    AValue = dialog.textValue();
    return true;
}

} // namespace

TfrmEditSingleTrackerList::TfrmEditSingleTrackerList(QWidget *AOwner, TTrackerAnnounceList &ATrackers,
                                                     const QString &ATrackerListPathFileName)
    : QDialog(AOwner), FTrackers(ATrackers), FTrackerListPathFileName(ATrackerListPathFileName),
      FEditedTrackers(ATrackers)
{
    setObjectName(u"frmEditSingleTrackerList"_s);
    setWindowTitle(u" Edit single tracker list"_s);
    setModal(true);

    lvTrackers = new QTreeWidget(this);
    lvTrackers->setObjectName(u"lvTrackers"_s);
    lvTrackers->setColumnCount(2);
    lvTrackers->setHeaderLabels({u"Name"_s, u"Announce"_s});
    lvTrackers->setRootIsDecorated(false);
    lvTrackers->setUniformRowHeights(true);
    // Several rows may be selected at once: "Remove" handles them together, "Edit..." turns them
    // down.
    lvTrackers->setSelectionMode(QAbstractItemView::ExtendedSelection);
    lvTrackers->setSelectionBehavior(QAbstractItemView::SelectRows);
    lvTrackers->header()->setStretchLastSection(true);
    lvTrackers->setColumnWidth(0, 180);
    lvTrackers->setMinimumSize(560, 240);

    const auto makeButton = [this](const QString &AText, const QString &AName) {
        auto *button = new QPushButton(AText, this);
        button->setObjectName(AName);
        button->setAutoDefault(false);
        return button;
    };
    btnAdd = makeButton(u"Add..."_s, u"btnAdd"_s);
    btnEdit = makeButton(u"Edit..."_s, u"btnEdit"_s);
    btnRemove = makeButton(u"Remove"_s, u"btnRemove"_s);
    btnApply = makeButton(u"Apply"_s, u"btnApply"_s);
    btnSave = makeButton(u"Save"_s, u"btnSave"_s);
    btnClose = makeButton(u"Close"_s, u"btnClose"_s);

    auto *buttons = new QHBoxLayout;
    buttons->addWidget(btnAdd);
    buttons->addWidget(btnEdit);
    buttons->addWidget(btnRemove);
    buttons->addStretch();
    buttons->addWidget(btnApply);
    buttons->addWidget(btnSave);
    buttons->addWidget(btnClose);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(lvTrackers);
    layout->addLayout(buttons);

    connect(btnAdd, &QPushButton::clicked, this, &TfrmEditSingleTrackerList::btnAddClick);
    connect(btnEdit, &QPushButton::clicked, this, &TfrmEditSingleTrackerList::btnEditClick);
    connect(btnRemove, &QPushButton::clicked, this, &TfrmEditSingleTrackerList::btnRemoveClick);
    connect(btnApply, &QPushButton::clicked, this, &TfrmEditSingleTrackerList::btnApplyClick);
    connect(btnSave, &QPushButton::clicked, this, &TfrmEditSingleTrackerList::btnSaveClick);
    connect(btnClose, &QPushButton::clicked, this, &QDialog::reject);
    connect(lvTrackers, &QTreeWidget::itemDoubleClicked, this, &TfrmEditSingleTrackerList::btnEditClick);

    // Both calls use the widgets created above, so they come last.
    PopulateListView();
    SetStateButtons();
}

// Rebuilds all rows in list order, which restores the match between row and entry index. Passing
// lvTrackers as parent appends the row and gives the tree ownership of it. The selection is lost
// with the old rows.
void TfrmEditSingleTrackerList::PopulateListView()
{
    lvTrackers->clear();
    for (const TTrackerDataItem &item : std::as_const(FEditedTrackers))
        new QTreeWidgetItem(lvTrackers, {item.Name, item.Announce});
}

void TfrmEditSingleTrackerList::SetStateButtons()
{
    // "Add..." is left out because it must work on an empty list. With no entries, "Apply" and
    // "Save" are disabled along with the buttons that need a row.
    const bool rows = !FEditedTrackers.isEmpty();
    for (QPushButton *button : {btnEdit, btnRemove, btnApply, btnSave})
        button->setEnabled(rows);
}

void TfrmEditSingleTrackerList::btnAddClick()
{
    QString name;
    if (!InputQuery(this, u"idAddTrackerName"_s, s_CaptionAdd, u"Enter the name of the new tracker:"_s, name))
        return;
    // Trimming comes before the test, so a name of spaces only counts as missing. Adding ends on
    // bad input, whereas editing asks again.
    name = name.trimmed();
    if (name.isEmpty()) {
        ShowStandardBox(this, s_CaptionAdd, s_NameMissing, TMsgIcon::Error);
        return;
    }
    QString announce = u"http://"_s;
    if (!InputQuery(this, u"idAddTrackerAnnounce"_s, s_CaptionAdd,
                    u"Enter the announce URL of the new tracker:"_s, announce))
        return;
    announce = announce.trimmed();
    if (!IsValidTrackerAnnounce(announce)) {
        ShowStandardBox(
            this, s_CaptionAdd,
            u"The announce URL given is invalid.\r\rThe new tracker will not be added to the list."_s,
            TMsgIcon::Error);
        return;
    }
    // A duplicate needs both name and URL to match, ignoring case. "Foo" and "foo" with the same
    // URL are one tracker, but the same URL under another name is accepted.
    const bool known =
        std::any_of(FEditedTrackers.cbegin(), FEditedTrackers.cend(), [&](const TTrackerDataItem &A) {
            return A.Name.compare(name, Qt::CaseInsensitive) == 0 &&
                   A.Announce.compare(announce, Qt::CaseInsensitive) == 0;
        });
    if (known) {
        ShowStandardBox(this, s_CaptionAdd,
                        u"The new tracker already is in the list. The data given will be ignored."_s,
                        TMsgIcon::Warning);
        return;
    }
    // The item takes the announce URL first and the name second, the reverse of the column order.
    FEditedTrackers.append(TTrackerDataItem{announce, name});
    // Sorting may move any entry, so the rows have to be rebuilt afterwards; otherwise a later
    // edit or removal would hit the wrong tracker.
    SortTrackerAnnounceList(FEditedTrackers);
    PopulateListView();
    SetStateButtons();
    btnSave->setEnabled(true);
}

void TfrmEditSingleTrackerList::btnEditClick()
{
    const QList<QTreeWidgetItem *> selected = lvTrackers->selectedItems();
    if (selected.isEmpty()) {
        ShowStandardBox(this, s_CaptionEdit, u"No tracker selected."_s, TMsgIcon::Warning);
        return;
    }
    if (selected.size() > 1) {
        ShowStandardBox(this, s_CaptionEdit, u"Only one tracker at a time can be edited."_s,
                        TMsgIcon::Warning);
        return;
    }
    QTreeWidgetItem *row = selected.first();
    // indexOfTopLevelItem gives -1 for an item that is not a top-level row, so the index is
    // checked before it is used.
    const int index = lvTrackers->indexOfTopLevelItem(row);
    if (index < 0 || index >= FEditedTrackers.size())
        return;
    // A reference into the list, held while the input boxes run. Nothing may add, remove or sort
    // entries until the last use below.
    TTrackerDataItem &entry = FEditedTrackers[index];

    QString name = entry.Name;
    // Asks until the trimmed name is not empty, offering the last input again. Cancelling here or
    // at the URL leaves the entry untouched, because both values are stored only at the end.
    for (;;) {
        if (!InputQuery(this, u"idEditTrackerName"_s, s_CaptionEdit,
                        u"Edit the name of the selected tracker:"_s, name))
            return;
        name = name.trimmed();
        if (!name.isEmpty())
            break;
        ShowStandardBox(this, s_CaptionEdit, s_NameMissing, TMsgIcon::Error);
    }
    QString announce = entry.Announce;
    for (;;) {
        if (!InputQuery(this, u"idEditTrackerAnnounce"_s, s_CaptionEdit,
                        u"Edit the announce URL of the selected tracker:"_s, announce))
            return;
        announce = announce.trimmed();
        if (IsValidTrackerAnnounce(announce))
            break;
        ShowStandardBox(this, s_CaptionEdit, u"The edited announce URL is invalid."_s, TMsgIcon::Error);
    }
    const bool nameChanged = name != entry.Name;
    // The URL is compared without regard to case and the name with it: "Foo" to "foo" is a change,
    // while a URL differing only in case keeps its stored spelling.
    const bool announceChanged = announce.compare(entry.Announce, Qt::CaseInsensitive) != 0;
    if (!nameChanged && !announceChanged)
        return;
    if (nameChanged)
        entry.Name = name;
    if (announceChanged)
        entry.Announce = announce;
    // Updates the row in place. The entry is not sorted again, so it keeps its index and the row
    // still matches it.
    row->setText(0, entry.Name);
    row->setText(1, entry.Announce);
    btnSave->setEnabled(true);
}

void TfrmEditSingleTrackerList::btnRemoveClick()
{
    const QList<QTreeWidgetItem *> selected = lvTrackers->selectedItems();
    if (selected.isEmpty()) {
        ShowStandardBox(this, s_CaptionRemove, u"No tracker(s) selected."_s, TMsgIcon::Warning);
        return;
    }
    QList<int> rows;
    for (QTreeWidgetItem *item : selected)
        rows << lvTrackers->indexOfTopLevelItem(item);
    // Removes from the highest row down, so that the remaining indexes stay valid. With rows 1 and
    // 3 selected, removing 1 first would move the entry at 3 to 2, and the next removal would take
    // the wrong one.
    std::sort(rows.begin(), rows.end(), std::greater<>());
    for (int row : std::as_const(rows)) {
        if (row >= 0 && row < FEditedTrackers.size()) {
            FEditedTrackers.removeAt(row);
            // takeTopLevelItem hands ownership to the caller, hence the delete. Entry and row go
            // in the same pass, which keeps the indexes in step.
            delete lvTrackers->takeTopLevelItem(row);
        }
    }
    SetStateButtons();
    btnSave->setEnabled(!FEditedTrackers.isEmpty());
}

// Takes the edits over in memory only: no file is written and the window stays open.
void TfrmEditSingleTrackerList::btnApplyClick()
{
    FTrackers = FEditedTrackers;
}

void TfrmEditSingleTrackerList::btnSaveClick()
{
    QString error;
    // The file is written first. On failure the caller's list keeps its old content and the edits
    // stay in the window, so saving can be tried again.
    if (!WriteTrackerListFile(FTrackerListPathFileName, FEditedTrackers, error)) {
        ShowStandardBox(this, u" I/O Error"_s,
                        error + u".\r\rThe updated tracker / announce URL list could not be saved to disk."_s,
                        TMsgIcon::Error);
        return;
    }
    // The list on disk is the one the window offers from now on, so a tracker
    // saved and closed is not lost to the window until the next start.
    FTrackers = FEditedTrackers;
}

bool EditSingleTrackerAnnounce(QWidget *AOwner, TTrackerListState &AState)
{
    // Without a file path there is nowhere to save, so editing is switched off in AState and no
    // dialog opens.
    if (AState.FTrackerListPathFileName.isEmpty()) {
        AState.FEditEnabled = false;
        DebugErrorMessageBox(AOwner, s_FailedToGetTrackerListPath, u"EditSingleTrackerAnnounce"_s);
        return false;
    }
    // The dialog gets the list inside AState itself, so "Apply" and "Save" take effect there
    // without copying back. The true returned below means that the dialog was shown, not that
    // anything changed.
    TfrmEditSingleTrackerList dialog(AOwner, AState.FTrackerAnnounceList, AState.FTrackerListPathFileName);
    dialog.exec();
    return true;
}
