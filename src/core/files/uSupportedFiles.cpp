// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (c) Sonoquill developers
#include "files/uSupportedFiles.h"

#include "misc/uMiscMessages.h"


#include <array>

namespace {

const QStringList &SupportedExtensions(int APageIndex)
{
    static const QStringList torrent{QStringLiteral(".torrent")};
    static const QStringList audio{QStringLiteral(".ape"), QStringLiteral(".flac"), QStringLiteral(".mkw"),
                                   QStringLiteral(".shn"), QStringLiteral(".wav"),  QStringLiteral(".wv")};
    static const QStringList test{QStringLiteral(".ape"), QStringLiteral(".flac"), QStringLiteral(".mkw"),
                                  QStringLiteral(".shn"), QStringLiteral(".wv")};
    static const QStringList spectral{QStringLiteral(".flac"), QStringLiteral(".wav"), QStringLiteral(".wv")};
    static const QStringList lossy{QStringLiteral(".wav")};
    static const QStringList seekTables{QStringLiteral(".shn")};
    static const QStringList none;
    static const std::array<const QStringList *, 11> arrs_SupportedExtensions{
        nullptr, &none, &torrent, &audio, &test, &audio, &spectral, &lossy, nullptr, &audio, &seekTables};
    if (APageIndex < 0 || APageIndex >= static_cast<int>(arrs_SupportedExtensions.size()) ||
        arrs_SupportedExtensions[static_cast<size_t>(APageIndex)] == nullptr)
        return none;
    return *arrs_SupportedExtensions[static_cast<size_t>(APageIndex)];
}

bool IsPageWithFiles(int APageIndex)
{
    return APageIndex >= 1 && APageIndex <= 10 && APageIndex != 8;
}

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
    return SupportedExtensions(APageIndex);
}

void GetSupportedFiles(QStringList &AFiles, int APageIndex, QObject *AOwner)
{
    if (!IsPageWithFiles(APageIndex)) {
        DebugErrorMessageBox(AOwner, s_InvalidParameter, QStringLiteral("GetSupportedFiles"));
        return;
    }
    if (APageIndex == 1)
        return;
    const QStringList &extensions = SupportedExtensions(APageIndex);
    AFiles.removeIf([&extensions](const QString &AFile) { return !HasExtension(AFile, extensions); });
}
