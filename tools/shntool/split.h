// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (c) Sonoquill developers
#pragma once

// What split reads before it writes anything: lengths and split points, the
// split point file or CUE sheet, the -x list and the output names.

#include "wave.h"

#include <istream>
#include <string>
#include <vector>

namespace shntool {

// The text a line gives as a split point: its last run of digits, ':' and '.'.
std::string PointText(const std::string &ALine);

// A length or split point in bytes, m:ss, m:ss.ff (CD frames) or m:ss.nnn.
// Times on CD-quality audio fall on sector boundaries; the roundings are added
// to AWarnings. False with AError set when AText is none of the forms.
bool ParseLength(const std::string &AText, const WaveHeader &AWave, uint64_t &AOffset,
                 std::vector<std::string> &AWarnings, std::string &AError);

struct CueTrack {
    std::string Title;
    std::string Performer;
};

// A split point file: plain points one a line, or a CUE sheet whose
// "INDEX 01" lines are the points.
struct PointFile {
    bool Cue = false;
    std::string Album;
    std::string Performer;
    std::vector<CueTrack> Tracks;
    std::vector<std::string> PointLines;
};

PointFile ReadPointFile(std::istream &AIn);

// -x: numbers and ranges separated by commas; AChosen[N] for file N (1..256).
// False with AError for a number out of range.
bool ParseExtractList(const std::string &AList, std::vector<bool> &AChosen, std::string &AError);

// -n: text with at most one integer conversion.
bool CountFormatValid(const std::string &AFormat);
std::string FormatCount(const std::string &AFormat, long ANumber);

// -t with the fields of one track: %p performer, %a album, %t title, %n number.
std::string ExpandNameFormat(const std::string &AFormat, const std::string &APerformer,
                             const std::string &AAlbum, const std::string &ATitle,
                             const std::string &ANumber);

// -m: characters taken in from/to pairs.
std::string MapCharacters(const std::string &AName, const std::string &AMap);

} // namespace shntool
