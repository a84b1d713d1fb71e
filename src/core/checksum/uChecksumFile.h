// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (c) Sonoquill developers
#pragma once

#include "tools/uToolStatus.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <atomic>
#include <cstdint>
#include <functional>

// The checksum files traders keep beside their audio: md5sum's (.md5), the
// FLAC fingerprint list (.ffp: the MD5 of the decoded audio that every FLAC
// header holds), shntool's audio-data MD5 (.st5) and sha256sum's (.sha256).
enum TChecksumKind { ckMd5, ckFfp, ckSt5, ckSha256 };

inline constexpr TColor CL_Missing = 0x0080E0;

// Statuses of one listed file.
inline const QString s_ChecksumMatches = QStringLiteral("checksum matches");
inline const QString s_ChecksumMismatch = QStringLiteral("checksum does not match");
inline const QString s_ChecksumFileMissing = QStringLiteral("file is missing");
inline const QString s_ChecksumNotFlac = QStringLiteral("not a FLAC file");
inline const QString s_ChecksumUnset = QStringLiteral("fingerprint is unset in the file header");
inline const QString s_ChecksumUnlisted = QStringLiteral("file is not listed in the checksum file");

// One line of a checksum file: the digest in lower case and the file's path
// relative to the checksum file's folder, with "/" between folders.
struct TChecksumEntry {
    QString Digest;
    QString Name;
};

// The kind of a checksum file by its extension (.md5, .ffp, .st5, .sha256,
// in any letter case); false for any other.
bool ChecksumKindOf(const QString &APath, TChecksumKind &AKind);
bool IsChecksumFile(const QString &APath);
QString ChecksumExtension(TChecksumKind AKind); // "md5", "ffp", ...

// Reads a checksum file as traders' tools write them: md5sum and sha256sum
// lines ("digest  name", "digest *name"), shntool's ("digest  [shntool]
// name"), .ffp lines ("name:digest"), CR LF or LF, a byte-order mark,
// comments starting with ";" or "#", backslash paths, names in UTF-8 or in
// the Windows code page 1252. Lines of no known shape are left out, and
// ABadLines gets their numbers (from 1).
QList<TChecksumEntry> ParseChecksumFile(const QByteArray &AText, TChecksumKind AKind,
                                        QList<int> *ABadLines = nullptr);
// The text of a checksum file: one line per entry, in the order given, as
// md5sum, sha256sum, shntool and metaflac write them.
QByteArray FormatChecksumFile(const QList<TChecksumEntry> &AEntries, TChecksumKind AKind, bool ACrLf);

// The MD5 of the decoded audio that a FLAC file's STREAMINFO block holds, as
// 32 lower-case hexadecimal digits; empty with AStatus set for a file that
// cannot be read, is not FLAC or whose fingerprint is unset.
QString FlacFingerprint(const QString &APath, QString &AStatus);

// ---- Verifying --------------------------------------------------------------

struct TVerifyChecksumsOptions {
    // Also decode every FLAC file of an .ffp and compare its audio with the
    // fingerprint (flac -t), not only the header.
    bool DecodeFlac = false;
    int Threads = 0;    // 0: one per core, at most 16
    QString ToolFolder; // empty: the program's tool folder (.st5, DecodeFlac)
};

// The result for one listed file, or for a file the list lacks.
struct TChecksumResult {
    QString Name;       // as listed (or as found)
    TToolStatus Status; // s_ChecksumMatches in CL_Passed, a mismatch in CL_Failed,
                        // a missing file in CL_Missing, anything else in CL_Error
};

struct TVerifyChecksumsSummary {
    int Listed = 0;
    int Matches = 0;
    int Mismatches = 0;
    int Missing = 0;
    int Errors = 0;
    int Unlisted = 0;
    int Unreadable = 0; // lines of the checksum file
    bool Cancelled = false;
    // The checksum file's own status: all files match (CL_Passed), some do
    // not (CL_Failed), some are missing (CL_Missing), or an error (CL_Error:
    // the checksum file cannot be read, lists nothing, a file cannot be read).
    TToolStatus Status;
};

// Verifies one checksum file. AOnResult gets every result once it is final,
// from the calling thread, in the order of the list (files the list lacks
// last: from the list's folder and the subfolders the list leads into);
// AOnProgress the bytes done of all, now and then. Files are hashed on a pool
// of threads. Nothing is written.
TVerifyChecksumsSummary
VerifyChecksumFile(const QString &APath, const TVerifyChecksumsOptions &AOptions,
                   const std::atomic<bool> *ACancel,
                   const std::function<void(const TChecksumResult &)> &AOnResult,
                   const std::function<void(int64_t ADone, int64_t ATotal)> &AOnProgress = {});

// ---- Creating ---------------------------------------------------------------

struct TCreateChecksumsOptions {
    bool Md5 = true;
    bool Ffp = true; // for the FLAC files among them
    bool St5 = false;
    bool Sha256 = false;
    bool CrLf = false;
    bool Overwrite = false; // replace existing checksum files (never a link of that name)
    int Threads = 0;
    QString ToolFolder;
};

// Where the checksum files of a set of files go: the deepest folder that
// holds them all, named after it ("Live 1999/Live 1999.md5"); the files as
// paths relative to it, in the order given.
struct TChecksumPlan {
    QString Folder;   // absolute, without a final "/"
    QString BaseName; // the folder's name ("checksums" for "/")
    QStringList Files;
};
TChecksumPlan PlanChecksumFiles(const QStringList &APathFileNames);
// The checksum files a plan writes with these options (existing ones are
// replaced only after the usual question).
QStringList ChecksumTargets(const TChecksumPlan &APlan, const TCreateChecksumsOptions &AOptions);
// All files below AFolder for creating checksums, sorted as the file lists
// sort them; checksum files are left out, and so are links that lead
// outside the folder or nowhere (ALeftOut gets each with the reason).
QStringList ChecksumSourceFiles(const QString &AFolder, QList<TChecksumResult> *ALeftOut = nullptr);
// The checksum files in AFolder and below, sorted as the lists sort them;
// nothing outside the folder is followed.
QStringList ChecksumListsIn(const QString &AFolder);

struct TCreateChecksumsSummary {
    int Created = 0; // files listed in every checksum file meant for them
    int Errors = 0;
    bool Cancelled = false;
    QStringList Written; // the checksum files written
    // A checksum file that could not be written: the reason; empty if none.
    QString WriteError;
    // The new statuses of files reported as added to a list that then could
    // not be written, by plan index.
    QHash<int, TToolStatus> Unwritten;
};

// Hashes the plan's files on a pool of threads and writes the checksum files
// atomically (a file appears whole or not at all). AOnResult gets each file's
// status in plan order, as the file is done: CL_Done when it is in every
// checksum file meant for it, CL_Error when it is left out of one (cannot
// be read, fingerprint unset, audio not decodable). Nothing is written when
// cancelled.
TCreateChecksumsSummary
CreateChecksumFiles(const TChecksumPlan &APlan, const TCreateChecksumsOptions &AOptions,
                    const std::atomic<bool> *ACancel,
                    const std::function<void(int AIndex, const TToolStatus &)> &AOnResult,
                    const std::function<void(int64_t ADone, int64_t ATotal)> &AOnProgress = {});
