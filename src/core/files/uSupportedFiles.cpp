// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (c) Sonoquill developers
#include "files/uSupportedFiles.h"

#include "checksum/uChecksumFile.h"
#include "misc/uMiscMessages.h"
#include "misc/uMiscConstType.h"

#include <array>

namespace {

// Maps a page number to the extensions that page takes and filters file lists by them. Both public
// functions first ask IsPageWithFiles and then read the one table here, whose lists are static and
// handed out by reference. The table is indexed by page number, so its entries must stay in the
// order of the page constants. An empty list names no extension and must not be used as a filter,
// so GetSupportedFiles deals with such pages before it gets to HasExtension.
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
    static const QStringList checksums{QStringLiteral(".md5"), QStringLiteral(".ffp"), QStringLiteral(".st5"),
                                       QStringLiteral(".sha256")};
    static const QStringList none;
    static const std::array<const QStringList *, i_PageCount> arrs_SupportedExtensions{
        nullptr, &none, &torrent, &audio, &test, &audio, &spectral, &lossy, nullptr, &audio, &seekTables,
        &checksums, &none};
    // The range is tested first so that the index is valid. A null entry gives the same empty list
    // as a page number out of range.
    if (APageIndex < 0 || APageIndex >= static_cast<int>(arrs_SupportedExtensions.size()) ||
        arrs_SupportedExtensions[static_cast<size_t>(APageIndex)] == nullptr)
        return none;
    return *arrs_SupportedExtensions[static_cast<size_t>(APageIndex)];
}

bool IsPageWithFiles(int APageIndex)
{
    // Page 0 is a valid index of the table but takes no files, so the range starts at 1.
    return APageIndex >= 1 && APageIndex < i_PageCount && APageIndex != trFixSBEs;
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
    // The list of this page is empty and HasExtension would match nothing, so going on to the
    // filter would remove every file.
    if (APageIndex == trCreateTorrent)
        return;
    // Checksums are made of any file but the checksum files themselves.
    if (APageIndex == trCreateChecksums) {
        AFiles.removeIf([](const QString &AFile) { return IsChecksumFile(AFile); });
        return;
    }
    const QStringList &extensions = SupportedExtensions(APageIndex);
    AFiles.removeIf([&extensions](const QString &AFile) { return !HasExtension(AFile, extensions); });
}
