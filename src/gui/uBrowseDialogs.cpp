// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (c) Sonoquill developers
#include "uBrowseDialogs.h"

#include "uPageDescriptions.h"

#include "misc/uMiscMessages.h"

#include <QAbstractItemView>
#include <QCheckBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QLabel>
#include <QListView>
#include <QTreeView>

using namespace Qt::StringLiterals;

namespace {

// Prepares and runs the program's file, folder and save dialogs and hands the chosen paths back
// through reference parameters, with true only when something was chosen. For files,
// GetBrowseFilesSetup picks title and filter by page, and ExecBrowseForFiles turns that filter
// into Qt's form with ToQtNameFilters. The folder dialogs extend Qt's own dialog with an extra
// widget and return paths with "/" separators and a trailing "/". After a cancel the two page
// dialogs leave their lists empty, while the output folder and save dialogs leave the caller's
// path as it was.
const QString s_FilterAnyFile = QStringLiteral("any file (*.*)|*.*");

QString WithDelimiter(const QString &APath)
{
    return APath.endsWith(u'/') ? APath : APath + u'/';
}

// The non-native dialog matches name filters ignoring case, as the pages'
// extension filter does, and can be driven by tests.
void InitFileDialog(QFileDialog &ADialog, const QString &AName, const QString &ATitle,
                    const QString &AStartDir)
{
    ADialog.setObjectName(AName);
    // The folder dialogs also depend on this: they add widgets to the dialog's layout and look up
    // its child views, which a native dialog does not offer.
    ADialog.setOption(QFileDialog::DontUseNativeDialog, true);
    ADialog.setWindowTitle(ATitle);
    ADialog.setAcceptMode(QFileDialog::AcceptOpen);
    if (!AStartDir.isEmpty())
        ADialog.setDirectory(AStartDir);
}

} // namespace

// Pages 1 and 2 take a single file and need to know which button asked; the other pages take
// several files and ignore the tags. A caller must check Ok before using the rest.
TBrowseFilesSetup GetBrowseFilesSetup(int APageIndex, int AAddTag, int ACheckTag, QObject *AOwner)
{
    TBrowseFilesSetup setup;
    setup.Ok = true;
    switch (APageIndex) {
    case 1:
        if (AAddTag == 1) {
            setup.Filter = s_FilterAnyFile;
            setup.Title = QStringLiteral(" Add a source file to create torrent file for");
        } else {
            setup.Ok = false;
        }
        break;
    case 2:
        if (AAddTag == 1) {
            setup.Filter = QStringLiteral("torrent file (*.torrent)|*.torrent");
            setup.Title = QStringLiteral(" Add torrent file");
        } else if (ACheckTag == 1) {
            // Looked at only when the add tag is not 1, so "Add" wins if both tags are set.
            setup.Filter = s_FilterAnyFile;
            setup.Title = QStringLiteral(" Select local file to check against torrent file");
        } else {
            setup.Ok = false;
        }
        break;
    default:
        if (const QString filter = BrowseFilter(TaskRecord(APageIndex));
            IsFileListPage(APageIndex) && !filter.isEmpty()) {
            setup.Filter = filter;
            setup.Title = PageDescription(APageIndex).FilesTitle;
            setup.MultipleFiles = true;
            break;
        }
        DebugErrorMessageBox(AOwner, s_InvalidParameter,
                             QStringLiteral("InitPropertiesBrowseForFilesDialog"));
        // Returns here with Ok false, so that the check after the switch does not show a second
        // box.
        return {};
    }
    if (!setup.Ok)
        DebugErrorMessageBox(AOwner, QStringLiteral("Invalid condition"),
                             QStringLiteral("InitPropertiesBrowseForFilesDialog"));
    return setup;
}

// Takes the parts in pairs. "torrent file (*.torrent)|*.torrent" loses its " (*.torrent)" and gets
// it back, so it stays "torrent file (*.torrent)"; "any file (*.*)|*.*" becomes "any file (*)".
QStringList ToQtNameFilters(const QString &AFilter)
{
    QStringList filters;
    const QStringList parts = AFilter.split(u'|');
    // A last part without a partner is skipped, so an empty filter string gives an empty list.
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        QString description = parts.at(i).trimmed();
        QStringList patterns;
        for (const QString &pattern : parts.at(i + 1).split(u';', Qt::SkipEmptyParts))
            patterns << pattern.trimmed();
        // Built from the patterns before "*.*" is replaced, because the description shows them in
        // that form.
        const QString shown = u" ("_s + patterns.join(u' ') + u')';
        if (description.endsWith(shown))
            description.chop(shown.size());
        // In Qt "*.*" would match only names that contain a dot, so files without an extension
        // would be hidden.
        QStringList qtPatterns;
        for (const QString &pattern : patterns)
            qtPatterns << (pattern == u"*.*"_s ? u"*"_s : pattern);
        filters << description + u" ("_s + qtPatterns.join(u' ') + u')';
    }
    return filters;
}

bool ExecBrowseForFiles(QWidget *AOwner, const TBrowseFilesSetup &ASetup, const QString &AStartDir,
                        int &AFilterIndex, QStringList &AFiles)
{
    AFiles.clear();
    if (!ASetup.Ok)
        return false;
    QFileDialog dialog(AOwner);
    InitFileDialog(dialog, QStringLiteral("odBrowseFiles"), ASetup.Title, AStartDir);
    dialog.setFileMode(ASetup.MultipleFiles ? QFileDialog::ExistingFiles : QFileDialog::ExistingFile);
    const QStringList filters = ToQtNameFilters(ASetup.Filter);
    dialog.setNameFilters(filters);
    // An index of 2 selects filters.at(1). 0, or an index past the end, selects nothing and leaves
    // the dialog's own default.
    if (AFilterIndex >= 1 && AFilterIndex <= filters.size())
        dialog.selectNameFilter(filters.at(AFilterIndex - 1));
    if (dialog.exec() != QDialog::Accepted)
        return false;
    AFiles = dialog.selectedFiles();
    // Compared as text with the converted filters; if the text is not found, the caller's index
    // stays as it was.
    const qsizetype index = filters.indexOf(dialog.selectedNameFilter());
    if (index >= 0)
        AFilterIndex = static_cast<int>(index) + 1;
    return !AFiles.isEmpty();
}

// An empty title marks a page without a folder dialog, and ExecBrowseForFolders gives up on it.
QString GetBrowseForFoldersTitle(int APageIndex, QObject *AOwner)
{
    const QString title = PageDescription(APageIndex).FoldersTitle;
    if (title.isEmpty())
        DebugErrorMessageBox(AOwner, s_InvalidParameter, QStringLiteral("BrowseForFoldersVista"));
    return title;
}

bool ExecBrowseForFolders(QWidget *AOwner, int APageIndex, const QString &AStartDir, QStringList &AFolders,
                          bool &AIncludeSubfolders)
{
    AFolders.clear();
    // AIncludeSubfolders goes in as the preset and comes out as the answer. It is cleared first,
    // so a cancel or a page without the check box returns false, whatever came in.
    const bool preset = AIncludeSubfolders;
    AIncludeSubfolders = false;
    const QString title = GetBrowseForFoldersTitle(APageIndex, AOwner);
    if (title.isEmpty())
        return false;
    const bool customised = IsFileListPage(APageIndex);

    QFileDialog dialog(AOwner);
    InitFileDialog(dialog, QStringLiteral("fodBrowseFolders"), title, AStartDir);
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly, true);
    QCheckBox *checkBox = nullptr;
    // A page that takes folders whole has no choice to offer.
    const TAddRule rule = TaskRecord(APageIndex).AddRule;
    const bool subfolderChoice =
        customised && rule != TAddRule::WholeFolders && rule != TAddRule::ShowFolders;
    if (customised) {
        // setFileMode resets the views to single selection.
        const QList<QAbstractItemView *> views{dialog.findChild<QListView *>(u"listView"_s),
                                               dialog.findChild<QTreeView *>(u"treeView"_s)};
        // The views are found by the object names Qt gives them. One that is not found is skipped
        // and keeps single selection.
        for (QAbstractItemView *view : views) {
            if (view != nullptr)
                view->setSelectionMode(QAbstractItemView::ExtendedSelection);
        }
    }
    if (subfolderChoice) {
        // The dialog owns the box, so its state has to be read before this function returns and
        // the dialog is destroyed.
        checkBox = new QCheckBox(QStringLiteral(" Include subfolders"), &dialog);
        checkBox->setObjectName(QStringLiteral("chbIncludeSubfolders"));
        checkBox->setChecked(preset);
        if (auto *grid = qobject_cast<QGridLayout *>(dialog.layout()))
            grid->addWidget(checkBox, grid->rowCount(), 0, 1, grid->columnCount(), Qt::AlignLeft);
        else if (dialog.layout() != nullptr)
            dialog.layout()->addWidget(checkBox);
    }
    if (dialog.exec() != QDialog::Accepted)
        return false;
    const QStringList selected = dialog.selectedFiles();
    for (const QString &folder : selected) {
        // On Windows "C:\Music" becomes "C:/Music/".
        AFolders << WithDelimiter(QDir::fromNativeSeparators(folder));
        if (!customised)
            break;
    }
    if (checkBox != nullptr)
        AIncludeSubfolders = checkBox->isChecked();
    return !AFolders.isEmpty();
}

bool ExecBrowseForOutputFolder(QWidget *AOwner, const QString &AText, const QString &AStartDir,
                               QString &AFolder)
{
    QFileDialog dialog(AOwner);
    InitFileDialog(dialog, QStringLiteral("fodBrowseOutputFolder"),
                   QStringLiteral(" Browse for folder to write files to"), AStartDir);
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly, true);
    auto *text = new QLabel(AText, &dialog);
    text->setObjectName(QStringLiteral("lblBrowseOutputFolder"));
    if (auto *grid = qobject_cast<QGridLayout *>(dialog.layout()))
        grid->addWidget(text, grid->rowCount(), 0, 1, grid->columnCount(), Qt::AlignLeft);
    else if (dialog.layout() != nullptr)
        dialog.layout()->addWidget(text);
    // AFolder is written only after this test, so callers can pass a variable that already holds a
    // folder.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return false;
    AFolder = WithDelimiter(QDir::fromNativeSeparators(dialog.selectedFiles().constFirst()));
    return true;
}

// Sets its options itself, since InitFileDialog is for opening. Qt asks before an existing file is
// chosen for overwriting.
bool ExecSaveFileDialog(QWidget *AOwner, const TSaveFileDialogSetup &ASetup, QString &APath)
{
    QFileDialog dialog(AOwner, ASetup.Title, ASetup.StartDir);
    dialog.setObjectName(ASetup.Name);
    dialog.setOption(QFileDialog::DontUseNativeDialog, true);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setNameFilter(ASetup.Filter);
    // With the suffix "txt" a typed "notes" comes back as "notes.txt".
    dialog.setDefaultSuffix(ASetup.Suffix);
    if (!ASetup.FileName.isEmpty())
        dialog.selectFile(ASetup.FileName);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return false;
    APath = dialog.selectedFiles().constFirst();
    return true;
}

bool ExecBrowseForPageOutputFolder(QWidget *AOwner, const QString &AWhat, const QString &ACurrent,
                                   QStandardPaths::StandardLocation AFallback, QString &AFolder)
{
    // A remembered folder that has since been deleted fails isDir, and the dialog starts in the
    // fallback location.
    const QString start = !ACurrent.isEmpty() && QFileInfo(ACurrent).isDir()
                              ? ACurrent
                              : QStandardPaths::writableLocation(AFallback);
    return ExecBrowseForOutputFolder(
        AOwner, QStringLiteral("Select (or create) the folder to which the %1 are to be saved.").arg(AWhat),
        start, AFolder);
}
