// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (c) Sonoquill developers
#include "uEditMultipleTrackerList.h"

#include "misc/uMiscConstType.h"
#include "misc/uMiscMessages.h"
#include "misc/uPostedMessage.h"
#include "uBrowseDialogs.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <cerrno>

using namespace Qt::StringLiterals;

namespace {

// Runs a modal dialog in which a multi-tracker announce list is edited as plain text, kept in
// files and handed back to the owner. Text goes through TrimAnnounceList and then
// ValidateAnnounceList before it is applied, saved or taken over from a file, so rejected text
// goes no further. The constructor settles the folder once, and the outcome decides whether
// "Load..." and "Save..." can be used. GetAnnounceListFolder and InitAnnounceListFolder share the
// marker "-1" for an unusable folder.
const QString s_FolderUnknown = u"-1"_s;
const QString s_NameFilter = u"announce list file (*.anl)"_s;
const QString s_Extension = u"anl"_s;

void WarnPathNotAccessible(QObject *AOwner)
{
    ShowStandardBox(
        AOwner, u" Path not accessible"_s,
        u"Failed to get the path to the user's Application Data folder or to create subdirectories in "
        "this folder.\r\rA new announce list cannot be saved, a possibly existing list cannot be loaded."_s,
        TMsgIcon::Warning);
}

} // namespace

TfrmEditMultipleTrackerList::TfrmEditMultipleTrackerList(QWidget *AOwner, const QString &AAnnounceListFolder,
                                                         const QString &AAnnounceList)
    : QDialog(AOwner), FOwner(AOwner), FAnnounceListFolder(AAnnounceListFolder)
{
    setObjectName(u"frmEditMultipleTrackerList"_s);
    setWindowTitle(u" Edit multi-tracker list"_s);
    setModal(true);

    meAnnounceList = new QPlainTextEdit(this);
    meAnnounceList->setObjectName(u"meAnnounceList"_s);
    meAnnounceList->setLineWrapMode(QPlainTextEdit::NoWrap);
    meAnnounceList->setMinimumSize(560, 240);
    meAnnounceList->setPlainText(AAnnounceList);
    lblHintBackupTracker =
        new QLabel(u"To add a backup tracker, add it on the line after the primary tracker."_s, this);
    lblHintBackupTracker->setObjectName(u"lblHintBackupTracker"_s);
    lblHintPrimaryTracker = new QLabel(
        u"To add another primary tracker, add it after a blank line (i.e. separate tiers with an empty line)."_s,
        this);
    lblHintPrimaryTracker->setObjectName(u"lblHintPrimaryTracker"_s);

    const auto makeButton = [this](const QString &AText, const QString &AName) {
        auto *button = new QPushButton(AText, this);
        button->setObjectName(AName);
        // Push buttons in a QDialog are auto-default unless told otherwise, so Enter could press
        // one of them unasked.
        button->setAutoDefault(false);
        return button;
    };
    btnApply = makeButton(u"Apply"_s, u"btnApply"_s);
    btnLoad = makeButton(u"Load..."_s, u"btnLoad"_s);
    btnSave = makeButton(u"Save..."_s, u"btnSave"_s);
    btnClose = makeButton(u"Close"_s, u"btnClose"_s);

    auto *buttons = new QHBoxLayout;
    buttons->addWidget(btnLoad);
    buttons->addWidget(btnSave);
    buttons->addStretch();
    buttons->addWidget(btnApply);
    buttons->addWidget(btnClose);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(meAnnounceList);
    layout->addWidget(lblHintBackupTracker);
    layout->addWidget(lblHintPrimaryTracker);
    layout->addLayout(buttons);

    connect(btnApply, &QPushButton::clicked, this, &TfrmEditMultipleTrackerList::btnApplyClick);
    connect(btnLoad, &QPushButton::clicked, this, &TfrmEditMultipleTrackerList::btnLoadClick);
    connect(btnSave, &QPushButton::clicked, this, &TfrmEditMultipleTrackerList::btnSaveClick);
    connect(btnClose, &QPushButton::clicked, this, &QDialog::reject);

    // Needs the buttons to exist already. "Apply" stays enabled whatever the result, since posting
    // the text needs no folder.
    const bool folderUsable = InitAnnounceListFolder();
    btnLoad->setEnabled(folderUsable);
    btnSave->setEnabled(folderUsable);
    meAnnounceList->setFocus();
}

// Brings FAnnounceListFolder into one of two states: an existing folder with a trailing "/", or
// "-1" after a warning. Returns true only for the first, creating the folder when it is missing.
bool TfrmEditMultipleTrackerList::InitAnnounceListFolder()
{
    // An empty folder is turned into "-1" too, so AnnounceListFolder() reports a single value for
    // both cases.
    if (FAnnounceListFolder == s_FolderUnknown || FAnnounceListFolder.isEmpty()) {
        FAnnounceListFolder = s_FolderUnknown;
        WarnPathNotAccessible(this);
        return false;
    }
    if (!FAnnounceListFolder.endsWith(u'/'))
        FAnnounceListFolder += u'/';
    if (QFileInfo(FAnnounceListFolder).isDir())
        return true;
    // mkpath only returns a bool. Clearing errno first keeps a value left by an earlier call from
    // being reported as this failure; if it is still 0 afterwards, EACCES stands in.
    errno = 0;
    if (QDir().mkpath(FAnnounceListFolder))
        return true;
    const int error = errno != 0 ? errno : EACCES;
    DebugErrorMessageBox(this, error, u"Create -> ForceDirectories"_s);
    WarnPathNotAccessible(this);
    FAnnounceListFolder = s_FolderUnknown;
    return false;
}

QString TfrmEditMultipleTrackerList::AnnounceList() const
{
    return meAnnounceList->toPlainText();
}

QString TfrmEditMultipleTrackerList::TrimText()
{
    const QString trimmed = TrimAnnounceList(meAnnounceList->toPlainText());
    // setPlainText resets the cursor and the undo history, so it is called only when trimming
    // really changed something.
    if (trimmed != meAnnounceList->toPlainText())
        meAnnounceList->setPlainText(trimmed);
    return trimmed;
}

void TfrmEditMultipleTrackerList::btnApplyClick()
{
    // The trimmed text is back in the editor even when validation fails, so the user corrects
    // exactly the text that was checked.
    const QString text = TrimText();
    if (!ValidateAnnounceList(text, TAnnounceListMode::Apply, this)) {
        meAnnounceList->setFocus();
        return;
    }
    // Without an owner the text is trimmed and checked but sent nowhere. The dialog stays open, so
    // "Apply" can be used repeatedly.
    if (FOwner != nullptr)
        PostMessage(FOwner, WM_UPDATEANNOUNCELIST, 0, 0, std::make_unique<TTextPayload>(text));
}

void TfrmEditMultipleTrackerList::btnLoadClick()
{
    QFileDialog dialog(this, u" Load announce list"_s, FAnnounceListFolder);
    dialog.setObjectName(u"odLoadAnnounceList"_s);
    dialog.setOption(QFileDialog::DontUseNativeDialog, true);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setNameFilter(s_NameFilter);
    // The empty check guards the first() call below, which needs at least one entry.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return;
    QString text;
    if (!ReadAnnounceListFile(dialog.selectedFiles().first(), text, this))
        return;
    // Works on a local string until validation passes, so an unreadable or invalid file leaves the
    // editor's text as it was.
    text = TrimAnnounceList(text);
    if (ValidateAnnounceList(text, TAnnounceListMode::Load, this))
        meAnnounceList->setPlainText(text);
}

void TfrmEditMultipleTrackerList::btnSaveClick()
{
    const QString text = TrimText();
    if (!ValidateAnnounceList(text, TAnnounceListMode::Save, this)) {
        meAnnounceList->setFocus();
        return;
    }
    QString path;
    if (!ExecSaveFileDialog(this,
                            {u"sdSaveAnnounceList"_s, u" Save announce list as"_s, FAnnounceListFolder,
                             s_NameFilter, s_Extension, QString()},
                            path))
        return;
    // "list" becomes "list.anl" and "list.txt" becomes "list.txt.anl", while "list.ANL" is kept. A
    // changed name may hit another existing file, hence the second question; any answer but Yes
    // ends without writing.
    if (!path.endsWith(u".anl"_s, Qt::CaseInsensitive)) {
        // The dialog only asked about the name as typed.
        path += u".anl"_s;
        if (QFileInfo::exists(path) &&
            ShowStandardBox(
                this, u" Save announce list as"_s,
                u"%1 already exists.\r\rDo you want to replace it?"_s.arg(QFileInfo(path).fileName()),
                TMsgIcon::Warning, TMsgButtons::YesNo, TMsgResult::No) != TMsgResult::Yes)
            return;
    }
    WriteAnnounceListFile(path, text, this);
}

QString GetAnnounceListFolder(const TTrackerListState &AState)
{
    // The "-1" returned here makes the dialog warn and disable "Load..." and "Save...".
    if (!AState.FPathAnnounceListExists || AState.FTrackerListPathFileName.isEmpty())
        return s_FolderUnknown;
    // Drops the file name: "/data/x/list.txt" gives "/data/x/".
    return QFileInfo(AState.FTrackerListPathFileName).absolutePath() + u'/';
}

void EditMultipleTrackerAnnounce(QWidget *AOwner, const TTrackerListState &AState,
                                 const QString &AAnnounceList)
{
    // The result of exec is not needed: edits reach the owner only through the message "Apply"
    // posts, so closing discards later typing.
    TfrmEditMultipleTrackerList dialog(AOwner, GetAnnounceListFolder(AState), AAnnounceList);
    dialog.exec();
}
