// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (c) Sonoquill developers
#pragma once

#include "misc/uMiscConstType.h"

#include <QString>

#include <array>
#include <cstdint>

class QObject;

enum TErrorFileCheck : std::uint8_t {
    efcBadType = 0,
    efcCannotBeOpened = 1,
    efcInvalidFileExt = 2,
    efcInvalidFileExtApe = 3,
    efcInvalidFileExtFlac = 4,
    efcInvalidFileExtMkw = 5,
    efcInvalidFileExtShn = 6,
    efcInvalidFileExtWav = 7,
    efcInvalidFileExtWv = 8,
    efcLossy = 9,
    efcNotFound = 10,
    efcReadingFailed = 11,
    efcSuccess = 12,
    efcTruncated = 13,
    efcDeprecatedWavPackVersion = 14,
    efcUnicode = 15,
    efcUnknown = 16,
};

inline constexpr int i_ErrorFileCheckCount = 17;

// Index = TErrorFileCheck value.
extern const std::array<QString, i_ErrorFileCheckCount> arrs_ErrMsgFileCheck;

// ".ape", ".flac", ".mkw", ".shn", ".wav", ".wv"
extern const std::array<QString, 6> arrs_AudioFileExt;

struct TAudioFileSignature {
    QString Signature;     // hexadecimal text, "66 4C 61 43"
    std::int32_t FileType; // code of GetTypeOfFile; 5 and 9 are examined further
};
// Tested in this order; the first row that matches decides.
extern const std::array<TAudioFileSignature, 16> arrs_AudioFileSignatures;

// Hexadecimal text of the bytes: two upper-case digits each, one blank between.
QString BytesToHexText(const QByteArray &ABytes);

// What the file's first bytes say it is: -4 read error, -3 truncated or
// malformed, -2 cannot be opened, -1 not found (a directory counts as not
// found), 0 unknown, 1 Monkey's Audio, 2 FLAC, 3 MKW, 4 Shorten, 5 RIFF WAVE,
// 6 legacy WavPack lossless, 7 legacy WavPack lossy, 8 RF64, 9 WavPack 4
// lossless, 10 WavPack 4 hybrid without correction file, 11 MPEG Layer III,
// 12 MPEG Layer II. Reads headers only; safe on any thread.
std::int32_t GetTypeOfFile(const QString &APathFileName, QObject *AWndHandle);

TErrorFileCheck CheckFileType(const QString &APathFileName, QObject *AWndHandle);
// WavPackPreV4 tells whether a ".wv" file uses the legacy format (before 4).
TErrorFileCheck CheckFileType(const QString &APathFileName, QObject *AWndHandle, bool &WavPackPreV4);
// The mapping behind CheckFileType, for a type code and the file's extension.
TErrorFileCheck CheckFileTypeOfCode(std::int32_t AFileType, const QString &AFileExt, QObject *AWndHandle,
                                    bool &WavPackPreV4);

// The mismatch value for an extension (".flac", any letter case).
TErrorFileCheck GetErrorFileCheck(const QString &AFileExt);

// The status colour of a failed check: the open, find, path and internal
// failures are blue errors unless UseSameColor asks for red throughout.
TColor GetStatusColor(QObject *AWndHandle, TErrorFileCheck AResult, bool UseSameColor);
// The lossy-artifact page (7) shows every failed check in blue.
TColor GetStatusColor(QObject *AWndHandle, TErrorFileCheck AResult, int APageIndex);
