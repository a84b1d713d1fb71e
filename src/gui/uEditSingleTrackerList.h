// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (c) Sonoquill developers
#pragma once

#include "torrent/uTrackerList.h"

#include <QDialog>

class QPushButton;
class QTreeWidget;

// " Edit single tracker list": edits a copy of the window's tracker list.
// "Apply" replaces the window's list (Trackers) with the copy, "Save" writes
// the copy to the tracker list file and, once written, applies it as well.
// After the dialog the window refills its tracker box from its list.
class TfrmEditSingleTrackerList final : public QDialog {
    Q_OBJECT
public:
    TfrmEditSingleTrackerList(QWidget *AOwner, TTrackerAnnounceList &ATrackers,
                              const QString &ATrackerListPathFileName);

    TTrackerAnnounceList &Trackers() const { return FTrackers; }
    const QString &TrackerListPathFileName() const { return FTrackerListPathFileName; }
    // The dialog's own list as edited so far.
    const TTrackerAnnounceList &EditedTrackers() const { return FEditedTrackers; }

    QTreeWidget *lvTrackers = nullptr;
    QPushButton *btnAdd = nullptr;
    QPushButton *btnEdit = nullptr;
    QPushButton *btnRemove = nullptr;
    QPushButton *btnApply = nullptr;
    QPushButton *btnSave = nullptr;
    QPushButton *btnClose = nullptr;

private:
    void PopulateListView();
    void SetStateButtons();
    void btnAddClick();
    void btnEditClick();
    void btnRemoveClick();
    void btnApplyClick();
    void btnSaveClick();

    TTrackerAnnounceList &FTrackers;
    QString FTrackerListPathFileName;
    TTrackerAnnounceList FEditedTrackers;
};

// "Edit..." with "single tracker": runs the dialog on AState's list and file.
// Without a tracker list path "Edit..." becomes disabled (FEditEnabled) after
// the diagnostic box and false is returned; true when the dialog ran, and the
// tracker box is then refilled from AState.FTrackerAnnounceList.
bool EditSingleTrackerAnnounce(QWidget *AOwner, TTrackerListState &AState);
