// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (c) Sonoquill developers
#include "files/uAddOptions.h"

#include "app/uAppPaths.h"
#include "app/uMemIniFiles.h"
#include "app/uTaskCatalog.h"
#include "misc/uMiscConstType.h"
#include "misc/uMiscMessages.h"

#include <QFileInfo>

namespace {

// Applies the target page's add rule from the task catalog to the add dialog's check boxes, and
// picks the folder a dialog starts in. SetPropertiesCheckboxes works in place on the caller's
// TAddProcessParameter, whose TargetPage and IncludeSubfoldersPreset must be set before the call.
// Nothing is kept between calls; AOwner only goes along to the message boxes and the documents
// folder lookup.
bool IsExistingFolder(const QString &APath)
{
    return !APath.isEmpty() && QFileInfo(APath).isDir();
}

QString WithDelimiter(const QString &APath)
{
    return APath.endsWith(u'/') ? APath : APath + u'/';
}

} // namespace

bool NeedsCountItems(int ATargetPage)
{
    return IsPageWithFiles(ATargetPage);
}

void SetPropertiesCheckboxes(TAddProcessParameter &AParam, bool AFoldersAdded, int ACountItems,
                             QObject *AOwner)
{
    const int page = AParam.TargetPage;
    // Page 0 leaves before the page check, so it brings up no message box.
    if (page == 0) {
        AParam.ClearFileList = false;
        AParam.ClearFileListEnabled = false;
        AParam.IncludeSubfolders = false;
        AParam.IncludeSubfoldersEnabled = false;
        return;
    }
    if (!NeedsCountItems(page)) {
        DebugErrorMessageBox(AOwner, s_InvalidParameter, QStringLiteral("SetPropertiesCheckboxes"));
        return;
    }
    // Set ahead of the switch because some rules then lock the box without changing its tick: with
    // 3 files listed, OneSource ends ticked but disabled.
    AParam.ClearFileListEnabled = ACountItems > 0;
    AParam.ClearFileList = ACountItems > 0;
    switch (TaskRecord(page).AddRule) {
    case TAddRule::OneSource:
        AParam.ClearFileListEnabled = false;
        AParam.IncludeSubfoldersEnabled = false;
        break;
    case TAddRule::OneTorrentFile:
        AParam.ClearFileListEnabled = false;
        AParam.IncludeSubfolders = false;
        AParam.IncludeSubfoldersEnabled = false;
        break;
    case TAddRule::WholeFolders:
    case TAddRule::ShowFolders:
        AParam.IncludeSubfolders = AFoldersAdded;
        AParam.IncludeSubfoldersEnabled = false;
        break;
    case TAddRule::Standard:
    case TAddRule::None:
        // The preset counts only when folders were added; with files alone the box ends unticked
        // and disabled, even if the preset is true.
        AParam.IncludeSubfolders = AFoldersAdded && AParam.IncludeSubfoldersPreset;
        AParam.IncludeSubfoldersEnabled = AFoldersAdded;
        break;
    }
}

QString GetDefaultDirToAddFilesFrom(TMemIniFile &AConfig, bool ABrowseFirstTime,
                                    const QString &ADirAddFilesFrom, QObject *AOwner)
{
    QString dir;
    if (ABrowseFirstTime) {
        const QString section = QStringLiteral("Directories");
        const QString key = QStringLiteral("AddFrom");
        dir = AConfig.ReadString(section, key, QString());
        // An empty value is reported but does not stop the call: IsExistingFolder rejects it and
        // the documents folder is returned.
        if (dir.isEmpty())
            DebugErrorMessageBox(AOwner, UnreadableKeyMessage(key, section),
                                 QStringLiteral("GetDefaultDirToAddFilesFrom -> ReadString"));
    } else {
        dir = ADirAddFilesFrom;
    }
    if (IsExistingFolder(dir))
        return WithDelimiter(dir);
    return GetPathDefaultFolderDocuments(AOwner);
}
