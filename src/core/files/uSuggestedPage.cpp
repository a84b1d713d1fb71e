// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (c) Sonoquill developers
#include "files/uSuggestedPage.h"

#include "app/uTaskCatalog.h"
#include "misc/uMiscConstType.h"

#include <QDirIterator>
#include <QFileInfo>

namespace {

// Suggests a page from the kinds of files found, not from their number or order. Classify only
// ever raises flags, in one TFound for the files given directly and another for those inside
// folders. SuggestedTargetPage then tests both sets in order of precedence, since the same kind
// can lead to different pages depending on where it was found.
struct TFound {
    bool Torrent = false;
    bool ChecksumFile = false;
    bool Lossless = false;
    bool Wave = false;
    bool Other = false;
};

bool HasExtension(const QString &APath, int ATask)
{
    // The dot is put back to match the catalog's form: "a.FLAC" gives ".flac", while a name
    // without a suffix leaves "." and fails the size test.
    const QString suffix = u'.' + QFileInfo(APath).suffix().toLower();
    return suffix.size() > 1 && TaskRecord(ATask).Extensions.contains(suffix);
}

void Classify(const QString &APath, TFound &AFound)
{
    if (HasExtension(APath, trCheckTorrent))
        AFound.Torrent = true;
    else if (HasExtension(APath, trVerifyChecksums))
        AFound.ChecksumFile = true;
    else if (HasExtension(APath, trTestEncodedAudio))
        AFound.Lossless = true;
    else if (HasExtension(APath, trCheckForLossyArtifacts))
        AFound.Wave = true;
    else
        AFound.Other = true;
}

} // namespace

int SuggestedTargetPage(const QStringList &AFiles, const QStringList &AFolders, int AMaxEntries)
{
    TFound files;
    for (const QString &file : AFiles)
        Classify(file, files);
    TFound folders;
    int entries = 0;
    for (const QString &folder : AFolders) {
        QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::NoSymLinks, QDirIterator::Subdirectories);
        // The count runs on across folders, so a first folder that uses it up leaves the later
        // ones unread.
        while (entries < AMaxEntries && it.hasNext()) {
            Classify(it.next(), folders);
            ++entries;
        }
    }
    if (files.Torrent)
        return trCheckTorrent;
    if (folders.ChecksumFile)
        return trCheckShows;
    if (files.ChecksumFile)
        return trVerifyChecksums;
    if (files.Lossless || folders.Lossless)
        return trTestEncodedAudio;
    if (files.Wave || folders.Wave)
        return trCheckForLossyArtifacts;
    // A torrent inside a folder counts as an ordinary file here.
    if (files.Other || folders.Other || folders.Torrent)
        return trCreateChecksums;
    return i_PageNone;
}
