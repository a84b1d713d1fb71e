// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (c) Sonoquill developers
#include "files/uSupportedFiles.h"

#include "app/uTaskCatalog.h"
#include "checksum/uChecksumFile.h"
#include "misc/uMiscMessages.h"

#include <QFileInfo>

namespace {

bool HasExtension(const QString &APathFileName, const QStringList &AExtensions)
{
    // The extensions hold no dot or slash besides the leading dot, so a match
    // at the end is the extension of the file name.
    for (const QString &ext : AExtensions) {
        if (APathFileName.endsWith(ext, Qt::CaseInsensitive))
            return true;
    }
    return false;
}

} // namespace

std::optional<QStringList> GetSupportedExtensions(int APageIndex)
{
    if (!IsPageWithFiles(APageIndex))
        return std::nullopt;
    return TaskRecord(APageIndex).Extensions;
}

void GetSupportedFiles(QStringList &AFiles, int APageIndex, QObject *AOwner)
{
    const TTaskRecord &record = TaskRecord(APageIndex);
    switch (record.Files) {
    case TFileRule::None:
        DebugErrorMessageBox(AOwner, s_InvalidParameter, QStringLiteral("GetSupportedFiles"));
        return;
    case TFileRule::AnyFile:
        return;
    case TFileRule::Folders:
        AFiles.removeIf([](const QString &AFile) { return !QFileInfo(AFile).isDir(); });
        return;
    case TFileRule::AnyButChecksumFiles:
        AFiles.removeIf([](const QString &AFile) { return IsChecksumFile(AFile); });
        return;
    case TFileRule::Extensions:
        AFiles.removeIf([&record](const QString &AFile) { return !HasExtension(AFile, record.Extensions); });
        return;
    }
}
