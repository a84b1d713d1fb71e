// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (c) Sonoquill developers
#pragma once

#include "torrent/uTrackerList.h"

#include <QDialog>

class QLabel;
class QPlainTextEdit;
class QPushButton;

// " Edit multi-tracker list": edits an announce list text, loads and saves
// ".anl" files in its folder and, on "Apply", posts WM_UPDATEANNOUNCELIST
// with a TTextPayload of the trimmed text to its owner.
class TfrmEditMultipleTrackerList final : public QDialog {
    Q_OBJECT
public:
    // AAnnounceListFolder: the folder for announce list files, "-1" when the
    // application data folder is unknown (no "Load..." and "Save..." then).
    TfrmEditMultipleTrackerList(QWidget *AOwner, const QString &AAnnounceListFolder,
                                const QString &AAnnounceList);

    const QString &AnnounceListFolder() const { return FAnnounceListFolder; }
    QString AnnounceList() const;

    QPlainTextEdit *meAnnounceList = nullptr;
    QLabel *lblHintBackupTracker = nullptr;
    QLabel *lblHintPrimaryTracker = nullptr;
    QPushButton *btnApply = nullptr;
    QPushButton *btnLoad = nullptr;
    QPushButton *btnSave = nullptr;
    QPushButton *btnClose = nullptr;

private:
    bool InitAnnounceListFolder();
    // Trims the text area's text (keeping it as it is when nothing changes).
    QString TrimText();
    void btnApplyClick();
    void btnLoadClick();
    void btnSaveClick();

    QWidget *FOwner;
    QString FAnnounceListFolder;
};

// The folder for announce list files of the tracker list AState names, with
// a trailing "/"; "-1" without a known application data folder.
QString GetAnnounceListFolder(const TTrackerListState &AState);

// "Edit..." with "multiple trackers": runs the dialog with the page's current
// announce list text; its "Apply" posts WM_UPDATEANNOUNCELIST to AOwner.
void EditMultipleTrackerAnnounce(QWidget *AOwner, const TTrackerListState &AState,
                                 const QString &AAnnounceList);
