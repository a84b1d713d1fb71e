// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (c) Sonoquill developers
#include "split.h"
#include "modes.h"
#include "output.h"

#include <cctype>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iostream>
#include <limits>

namespace shntool {

namespace {

// Bytes per second of CD audio: 44100 samples of two channels with two bytes each.
constexpr uint64_t i_CDRate = 176400;
constexpr size_t i_MaxFiles = 256;
constexpr size_t i_Chunk = 256 * 1024;
// Stands for any value too large to hold; Number, Times and Plus stop here instead of wrapping.
constexpr uint64_t i_Huge = std::numeric_limits<uint64_t>::max();

// An empty text is not a number, so a missing minutes or fraction part is rejected by the callers.
bool AllDigits(const std::string &AText)
{
    if (AText.empty())
        return false;
    for (char c : AText)
        if (!std::isdigit(static_cast<unsigned char>(c)))
            return false;
    return true;
}

uint64_t Number(const std::string &ADigits)
{
    errno = 0;
    const unsigned long long value = std::strtoull(ADigits.c_str(), nullptr, 10);
    return errno == ERANGE ? i_Huge : uint64_t(value);
}

// A * B, held at the largest value instead of wrapping.
uint64_t Times(uint64_t A, uint64_t B)
{
    // A * B exceeds the limit exactly when A is larger than i_Huge / B. The test for zero comes
    // first to avoid dividing by it.
    return B != 0 && A > i_Huge / B ? i_Huge : A * B;
}

uint64_t Plus(uint64_t A, uint64_t B)
{
    return A > i_Huge - B ? i_Huge : A + B;
}

bool IsBlank(char C)
{
    return C == ' ' || C == '\t';
}

std::string TrimLeft(const std::string &AText)
{
    size_t at = 0;
    while (at < AText.size() && IsBlank(AText[at]))
        ++at;
    return AText.substr(at);
}

// The rest of ALine after AKeyword and the blanks that follow it; false when
// the line does not start with that keyword.
bool AfterKeyword(const std::string &ALine, const char *AKeyword, std::string &ARest)
{
    const size_t n = std::strlen(AKeyword);
    // A blank must follow the keyword, so "FILENAME x" does not match "FILE", and neither does a
    // line that holds the keyword alone.
    if (ALine.compare(0, n, AKeyword) != 0 || ALine.size() <= n || !IsBlank(ALine[n]))
        return false;
    ARest = TrimLeft(ALine.substr(n));
    return true;
}

// Strips one quote at each end, independently, so unquoted values pass unchanged.
std::string CueValue(std::string AText)
{
    if (!AText.empty() && AText.front() == '"')
        AText.erase(0, 1);
    if (!AText.empty() && AText.back() == '"')
        AText.pop_back();
    return AText;
}

std::string TimeText(uint64_t AMinutes, unsigned ASeconds, unsigned AMillis)
{
    char text[64];
    std::snprintf(text, sizeof text, "%llu:%02u.%03u", (unsigned long long)AMinutes, ASeconds, AMillis);
    return text;
}

} // namespace

// Takes the last run of digits, colons and dots in the line, searching from the end. "INDEX 01
// 03:25:10" gives "03:25:10", and text behind the time is skipped. A line without such characters
// gives an empty text, which ParseLength rejects.
std::string PointText(const std::string &ALine)
{
    auto valid = [](char c) { return std::isdigit(static_cast<unsigned char>(c)) || c == ':' || c == '.'; };
    size_t end = ALine.size();
    while (end > 0 && !valid(ALine[end - 1]))
        --end;
    size_t begin = end;
    while (begin > 0 && valid(ALine[begin - 1]))
        --begin;
    return ALine.substr(begin, end - begin);
}

// Turns a length or split point into a byte offset. Plain digits are bytes and are taken as they
// are, without alignment. Times are converted by the format of AWave, and AWarnings receives a
// text when a CD time had to be moved to a sector boundary.
bool ParseLength(const std::string &AText, const WaveHeader &AWave, uint64_t &AOffset,
                 std::vector<std::string> &AWarnings, std::string &AError)
{
    AError = "value not in bytes, m:ss, m:ss.ff, or m:ss.nnn format: [" + AText + "]";
    if (AllDigits(AText)) {
        AOffset = Number(AText);
        AError.clear();
        return true;
    }
    const size_t colon = AText.find(':');
    if (colon == std::string::npos || !AllDigits(AText.substr(0, colon)))
        return false;
    const std::string rest = AText.substr(colon + 1);
    // Seconds need two digits: "3:05" is accepted, "3:5" is not.
    if (rest.size() < 2 || !AllDigits(rest.substr(0, 2)))
        return false;
    const std::string seconds = rest.substr(0, 2);
    const std::string fraction = rest.size() > 2 ? rest.substr(3) : std::string();
    // The number of digits, not the separator, tells frames from milliseconds: "03:25:10" and
    // "3:25.10" both mean frame 10, while "3:25.100" means 100 ms.
    if (rest.size() > 2 && ((rest[2] != '.' && rest[2] != ':') || !AllDigits(fraction) ||
                            (fraction.size() != 2 && fraction.size() != 3)))
        return false;
    const uint64_t minutes = Number(AText.substr(0, colon));
    const unsigned secs = unsigned(Number(seconds));
    if (secs >= 60) {
        AError = "invalid value for seconds: [" + seconds + "]";
        return false;
    }
    const bool frames = fraction.size() == 2;
    const unsigned part = fraction.empty() ? 0 : unsigned(Number(fraction));
    if (frames && part >= 75) {
        AError = "invalid value for frames: [" + fraction + "]";
        return false;
    }
    AError.clear();
    const uint64_t whole = Plus(Times(minutes, 60), secs);
    const bool cd = AWave.CDQuality();
    const uint64_t rate = cd ? i_CDRate : AWave.AvgBytesPerSec;
    // Stands in for a zero BlockAlign, which would otherwise be a divisor below.
    const uint64_t align = AWave.BlockAlign ? AWave.BlockAlign : 1;
    if (fraction.empty()) {
        AOffset = Times(whole, rate);
    } else if (frames) {
        // Frames are 1/75 s; on other than CD audio they end on the nearest whole block.
        AOffset = cd ? Times(Plus(Times(whole, 75), part), CD_SECTOR)
                     : Plus(Times(whole, rate), (2 * part * rate + 75 * align) / (150 * align) * align);
    } else if (!cd) {
        // Rounds to the nearest whole block. For 44100 Hz 24-bit stereo, 0:00.001 is 44.1 blocks:
        // (529200 + 6000) / 12000 gives 44, times 6 bytes is 264.
        const uint64_t millis = Plus(Times(whole, 1000), part);
        AOffset = Times((Times(Times(millis, rate), 2) + 1000 * align) / (2000 * align), align);
    } else {
        const uint64_t millis = Plus(Times(whole, 1000), part);
        // One millisecond of CD audio is 176.4 bytes; the factor 1764 and the division by 10 keep
        // this in integers, with 5 added to round.
        const uint64_t raw = (Times(millis, 1764) + 5) / 10;
        // 0:01.500 is byte 264600, or 112.5 sectors. Adding half a sector before dividing rounds
        // it up to 113 sectors, offset 265776.
        uint64_t nearest = Plus(raw, CD_SECTOR / 2) / CD_SECTOR * CD_SECTOR;
        const std::string time = TimeText(minutes, secs, part);
        // Times below half a sector end here: 0:00.005 is byte 882, which rounds to 0 and is
        // raised to 2352. Even 0:00.000 is raised, while 0:00 and 0:00.00 stay at 0.
        if (nearest == 0) {
            AWarnings.push_back("closest sector boundary to " + time +
                                " is the beginning of the file -- rounding up to first sector boundary");
            nearest = CD_SECTOR;
        }
        if (nearest != raw)
            AWarnings.push_back("rounding " + time + " (offset: " + std::to_string(raw) +
                                ") to nearest sector boundary (offset: " + std::to_string(nearest) + ")");
        AOffset = nearest;
    }
    return true;
}

// The first line decides how the rest is read: a cue sheet keyword there makes the input a sheet,
// anything else makes it a plain list with one point per line.
PointFile ReadPointFile(std::istream &AIn)
{
    static const char *const s_SheetKeywords[] = {"CATALOG", "CDTEXTFILE", "FILE", "PERFORMER",
                                                  "REM",     "SONGWRITER", "TITLE"};
    PointFile file;
    bool first = true;
    for (std::string line; std::getline(AIn, line);) {
        // Lines that end in CR LF leave the CR behind after getline.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        std::string rest;
        if (first) {
            first = false;
            // A UTF-8 byte order mark would hide the keyword. In a plain list the line keeps it,
            // which does no harm, since PointText looks from the end of the line.
            std::string start = line.compare(0, 3, "\xef\xbb\xbf") == 0 ? line.substr(3) : line;
            start = TrimLeft(start);
            for (const char *keyword : s_SheetKeywords)
                file.Cue = file.Cue || AfterKeyword(start, keyword, rest);
            if (file.Cue)
                line = start;
        }
        if (!file.Cue) {
            file.PointLines.push_back(line);
            continue;
        }
        const std::string text = TrimLeft(line);
        // TITLE and PERFORMER lines before the first TRACK describe the album, later ones the
        // latest track.
        if (AfterKeyword(text, "TRACK", rest)) {
            file.Tracks.emplace_back();
        } else if (AfterKeyword(text, "TITLE", rest)) {
            (file.Tracks.empty() ? file.Album : file.Tracks.back().Title) = CueValue(rest);
        } else if (AfterKeyword(text, "PERFORMER", rest)) {
            (file.Tracks.empty() ? file.Performer : file.Tracks.back().Performer) = CueValue(rest);
        } else if (AfterKeyword(text, "INDEX", rest)) {
            // Index 01 is the start of a track. Other indexes, such as the 00 of a gap, give no
            // split point.
            std::string time;
            if (AfterKeyword(rest, "01", time))
                file.PointLines.push_back(line);
        }
    }
    return file;
}

// "1,3-5" chooses files 1, 3, 4 and 5. AChosen is indexed by the file number itself, so it has one
// element more than there can be files and element 0 stays unused.
bool ParseExtractList(const std::string &AList, std::vector<bool> &AChosen, std::string &AError)
{
    AChosen.assign(i_MaxFiles + 1, false);
    size_t at = 0;
    // With <= an empty last item is still visited and then skipped, so "1," is accepted.
    while (at <= AList.size()) {
        size_t comma = AList.find(',', at);
        if (comma == std::string::npos)
            comma = AList.size();
        const std::string item = AList.substr(at, comma - at);
        at = comma + 1;
        if (item.empty())
            continue;
        // The search starts behind the first character, so a leading minus stays a sign and "-3"
        // fails the range check instead of being read as a range. "3-" has 0 as its upper end and
        // fails too.
        const size_t dash = item.find('-', 1);
        long low = std::strtol(item.c_str(), nullptr, 10);
        long high = dash == std::string::npos ? low : std::strtol(item.c_str() + dash + 1, nullptr, 10);
        for (long n : {low, high})
            if (n < 1 || n > long(i_MaxFiles)) {
                AError = "track number to extract (" + std::to_string(n) + ") is not in range [1 .. " +
                         std::to_string(i_MaxFiles) + "]";
                return false;
            }
        // A range given backwards, such as "5-3", is turned round.
        if (low > high)
            std::swap(low, high);
        for (long n = low; n <= high; ++n)
            AChosen[size_t(n)] = true;
    }
    return true;
}

// FormatCount hands this format to snprintf with one int argument, so at most one conversion is
// allowed, and it must take an int. "%02d" passes; "%s", "%ld", "%*d" and a lone "%" do not. "%%"
// does not count as a conversion.
bool CountFormatValid(const std::string &AFormat)
{
    int conversions = 0;
    for (size_t i = 0; i < AFormat.size(); ++i) {
        if (AFormat[i] != '%')
            continue;
        if (++i < AFormat.size() && AFormat[i] == '%')
            continue;
        while (i < AFormat.size() && std::strchr("-+ #0", AFormat[i]))
            ++i;
        while (i < AFormat.size() && std::isdigit(static_cast<unsigned char>(AFormat[i])))
            ++i;
        if (i < AFormat.size() && AFormat[i] == '.') {
            ++i;
            while (i < AFormat.size() && std::isdigit(static_cast<unsigned char>(AFormat[i])))
                ++i;
        }
        if (i >= AFormat.size() || !std::strchr("diouxX", AFormat[i]) || ++conversions > 1)
            return false;
    }
    return true;
}

// AFormat must have passed CountFormatValid. A result longer than 255 characters is cut off.
std::string FormatCount(const std::string &AFormat, long ANumber)
{
    char text[256];
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    std::snprintf(text, sizeof text, AFormat.c_str(), int(ANumber));
#pragma GCC diagnostic pop
    return text;
}

std::string ExpandNameFormat(const std::string &AFormat, const std::string &APerformer,
                             const std::string &AAlbum, const std::string &ATitle, const std::string &ANumber)
{
    std::string name;
    // A single pass over the format: a '%' inside a title or performer is copied as it is and not
    // expanded again.
    for (size_t i = 0; i < AFormat.size(); ++i) {
        const char next = i + 1 < AFormat.size() ? AFormat[i + 1] : '\0';
        const std::string *field = nullptr;
        if (AFormat[i] == '%')
            field = next == 'p'   ? &APerformer
                    : next == 'a' ? &AAlbum
                    : next == 't' ? &ATitle
                    : next == 'n' ? &ANumber
                                  : nullptr;
        if (field) {
            name += *field;
            ++i;
        } else {
            // An unknown sequence stays in the name, '%' included.
            name += AFormat[i];
        }
    }
    return name;
}

// AMap holds pairs of characters, from and to; an odd last one has no partner and is ignored. The
// break makes each character change at most once, so the map "abba" swaps the two letters and
// turns "abc" into "bac".
std::string MapCharacters(const std::string &AName, const std::string &AMap)
{
    std::string name = AName;
    for (char &c : name)
        for (size_t i = 0; i + 1 < AMap.size(); i += 2)
            if (c == AMap[i]) {
                c = AMap[i + 1];
                break;
            }
    return name;
}

// Returns an empty text on success, else the message to show.
std::string SetSplitOption(Options &AOptions, char ALetter, const std::string &AValue)
{
    switch (ALetter) {
    case 'c':
        AOptions.StartCount = std::strtol(AValue.c_str(), nullptr, 10);
        if (AOptions.StartCount < 0)
            return "starting count cannot be negative";
        break;
    case 'e':
        AOptions.LeadIn = AValue;
        break;
    case 'f':
        AOptions.SplitFile = AValue;
        break;
    case 'l':
        AOptions.SplitLength = AValue;
        break;
    case 'm':
        AOptions.CharMap = AValue;
        break;
    case 'n':
        // Checked while the options are read, before FormatCount passes the text to snprintf.
        if (!CountFormatValid(AValue))
            return "file count output format must hold at most one integer conversion: [" + AValue + "]";
        AOptions.CountFormat = AValue;
        break;
    case 't':
        AOptions.NameFormat = AValue;
        // Recorded apart from the text, because MakeNames uses track names from a sheet only when
        // the option was given.
        AOptions.HaveNameFormat = true;
        break;
    case 'u':
        AOptions.LeadOut = AValue;
        break;
    case 'x':
        AOptions.Extract = AValue;
        break;
    default:
        break;
    }
    return {};
}

namespace {

// The audio already decoded that a later output still needs (lead-in and
// lead-out overlap the neighbouring files), ending where the decoder stands.
class History {
public:
    uint64_t End() const { return FStart + (FBuf.size() - FHead); }
    // APos must lie in the kept range, from FStart up to but not including End().
    const uint8_t *At(uint64_t APos) const { return FBuf.data() + FHead + (APos - FStart); }
    void Append(const uint8_t *AData, size_t AN) { FBuf.insert(FBuf.end(), AData, AData + AN); }
    // Moves the start of the kept range forward. A position behind the start does nothing, and one
    // beyond End() drops all but leaves FStart at End().
    void DropBefore(uint64_t APos)
    {
        if (APos <= FStart)
            return;
        const uint64_t drop = std::min<uint64_t>(APos - FStart, FBuf.size() - FHead);
        FHead += size_t(drop);
        FStart += drop;
        // The bytes are moved only once the dropped part exceeds half of the buffer, so small
        // steps do not each shift the rest.
        if (FHead > FBuf.size() / 2) {
            FBuf.erase(FBuf.begin(), FBuf.begin() + std::ptrdiff_t(FHead));
            FHead = 0;
        }
    }

private:
    std::vector<uint8_t> FBuf;
    // FBuf[FHead] is the first byte still kept, and FStart is its position in the audio.
    size_t FHead = 0;
    uint64_t FStart = 0;
};

// The range of audio for one output file, from Begin up to but not including End, in bytes.
// Lead-in and lead-out are already included, so neighbouring pieces may overlap.
struct Piece {
    uint64_t Begin = 0;
    uint64_t End = 0;
    bool Chosen = true;
    std::string Target;
};

// Splits one input in a fixed order: Run opens it, ReadPoints collects the boundaries, Run turns
// them into pieces, MakeNames names these and Write goes through them. The input is decoded once
// from front to back, so Write also reads the pieces that were not chosen, and FHistory supplies
// the audio that two pieces share.
class Splitter {
public:
    Splitter(Options &AOptions, Output &AOut) : FOptions(AOptions), FOut(AOut) {}
    int Run();

private:
    int Fail(const std::string &AText) { return RunError(FOptions, AText); }
    // AFile counts from 1, as the user does.
    bool Chosen(size_t AFile) const { return AFile < FChosen.size() && FChosen[AFile]; }
    bool Length(const std::string &AText, uint64_t &AOffset, std::string &AError);
    void FileWarnings(size_t AFile, uint64_t ALength);
    int ReadPoints();
    bool Accept(uint64_t AOffset, std::string &AError);
    int MakeNames();
    bool Fill(uint8_t *ABuf, uint64_t APos, size_t AN);
    void KeepWritten(std::vector<std::unique_ptr<OutputFile>> &AOutputs);
    int Write();

    Options &FOptions;
    Output &FOut;
    std::string FName;
    std::unique_ptr<InputFile> FIn;
    std::vector<bool> FChosen;
    // Strictly ascending and, once ReadPoints has succeeded, inside the audio: neither 0 nor its
    // end is among them.
    std::vector<uint64_t> FPoints;
    PointFile FSheet;
    bool FDiscardedFirst = false;
    // Holds an entry for every file, chosen or not.
    std::vector<Piece> FPieces;
    History FHistory;
};

// Needs FIn, since times are converted by the format of the input.
bool Splitter::Length(const std::string &AText, uint64_t &AOffset, std::string &AError)
{
    std::vector<std::string> warnings;
    const bool ok = ParseLength(AText, FIn->Wave, AOffset, warnings, AError);
    for (const std::string &w : warnings)
        FOut.Warning(w);
    return ok;
}

// ALength is the length between two split points, without lead-in or lead-out. Other than CD audio
// and files not chosen give no warning.
void Splitter::FileWarnings(size_t AFile, uint64_t ALength)
{
    if (!FIn->Wave.CDQuality() || !Chosen(AFile))
        return;
    const bool shortFile = ALength < CD_MIN_BURN;
    const bool uncut = ALength % CD_SECTOR != 0;
    const std::string file = "file " + std::to_string(AFile) + " will ";
    if (shortFile && uncut)
        FOut.Warning(file + "be too short to be burned, and will not be cut on a sector boundary");
    else if (shortFile)
        FOut.Warning(file + "be too short to be burned");
    else if (uncut)
        FOut.Warning(file + "not be cut on a sector boundary");
}

bool Splitter::Accept(uint64_t AOffset, std::string &AError)
{
    // A zero point would make an empty first file. A sheet whose first track starts at 0 comes
    // through here, and FDiscardedFirst later tells MakeNames that it has no pregap.
    if (FPoints.empty() && AOffset == 0) {
        FOut.Warning("discarding initial zero-valued split point");
        FDiscardedFirst = true;
        return true;
    }
    if (!FPoints.empty() && AOffset <= FPoints.back()) {
        AError = "split point " + std::to_string(AOffset) + " is not greater than previous split point " +
                 std::to_string(FPoints.back());
        return false;
    }
    // n points make n + 1 files, so the limit of 256 files allows 255 points.
    if (FPoints.size() + 1 >= i_MaxFiles) {
        AError = "too many split files would be created -- maximum is " + std::to_string(i_MaxFiles);
        return false;
    }
    FileWarnings(FPoints.size() + 1, AOffset - (FPoints.empty() ? 0 : FPoints.back()));
    FPoints.push_back(AOffset);
    return true;
}

int Splitter::ReadPoints()
{
    const uint64_t data = FIn->Wave.DataSize;
    std::string error;
    if (!FOptions.SplitLength.empty()) {
        uint64_t length = 0;
        if (!Length(FOptions.SplitLength, length, error))
            return Fail(error);
        if (length >= data)
            return Fail("repeated split size is not less than data size of input file -- nothing to do");
        // With 1000 bytes of audio and a length of 300 the points are 300, 600 and 900, and the
        // last file gets the remaining 100 bytes.
        for (uint64_t at = length; at < data; at += length) {
            if (FPoints.size() + 1 >= i_MaxFiles)
                return Fail("too many split files would be created -- maximum is " +
                            std::to_string(i_MaxFiles));
            FileWarnings(FPoints.size() + 1, length);
            FPoints.push_back(at);
        }
    } else {
        if (!FOptions.SplitFile.empty()) {
            std::ifstream file(FOptions.SplitFile);
            if (!file)
                return Fail("could not open split point file: [" + FOptions.SplitFile + "]");
            FSheet = ReadPointFile(file);
        } else {
            FSheet = ReadPointFile(std::cin);
        }
        for (const std::string &line : FSheet.PointLines) {
            uint64_t offset = 0;
            if (!Length(PointText(line), offset, error) || !Accept(offset, error))
                return Fail(error);
        }
        if (FPoints.empty())
            return Fail("no split points given -- nothing to do");
    }
    if (FPoints.back() > data)
        return Fail("split points go beyond input file's data size");
    // A point at the very end would make an empty last file, so it is dropped. Otherwise the last
    // file, which no point closes, gets its warnings here.
    if (FPoints.back() == data)
        FPoints.pop_back();
    else
        FileWarnings(FPoints.size() + 1, data - FPoints.back());
    return 0;
}

int Splitter::MakeNames()
{
    const bool sheetNames = FSheet.Cue && FOptions.HaveNameFormat && FOptions.SplitLength.empty();
    // In a sheet whose first point is not 0, the audio before that point belongs to no track.
    const bool pregap = FSheet.Cue && !FDiscardedFirst && FOptions.SplitLength.empty();
    const std::string prefix = OutputPrefix(FOptions, FOptions.HaveNameFormat ? "" : "split-track");
    const std::string suffix = OutputSuffix(FOptions, "");
    std::vector<std::string> middles;
    for (size_t i = 0; i < FPieces.size(); ++i) {
        // With a starting count of 1 the pregap gets number 0 and the first track still gets 1.
        const long number = FOptions.StartCount + long(i) - (pregap ? 1 : 0);
        std::string middle = FormatCount(FOptions.CountFormat, number);
        if (sheetNames) {
            std::string title = "pregap";
            std::string performer = FSheet.Performer;
            // For the pregap itself i - 1 wraps around, but the value is not used then.
            const size_t track = pregap ? i - 1 : i;
            if (!(pregap && i == 0)) {
                title.clear();
                // Files beyond the tracks of the sheet get an empty title and the performer of the
                // album.
                if (track < FSheet.Tracks.size()) {
                    title = FSheet.Tracks[track].Title;
                    if (!FSheet.Tracks[track].Performer.empty())
                        performer = FSheet.Tracks[track].Performer;
                }
            }
            middle =
                MapCharacters(ExpandNameFormat(FOptions.NameFormat, performer, FSheet.Album, title, middle),
                              FOptions.CharMap);
            // A slash from a title would otherwise be taken as a folder in the path. The character
            // map was applied before, so it can replace slashes in its own way first.
            if (middle.find('/') != std::string::npos) {
                FOut.Warning("converting illegal path character '/' to '-' in CUE-originated filename: [" +
                             middle + "]");
                for (char &c : middle)
                    if (c == '/')
                        c = '-';
            }
        }
        // Debian's asks only about the second of two pieces named alike, after writing the first.
        for (const std::string &earlier : middles)
            if (earlier == middle)
                return Fail("detected duplicate filenames: [" + middle + "]");
        // Comparing these parts is enough, as prefix, suffix, folder and extension are the same
        // for all pieces.
        middles.push_back(middle);
        std::string base = prefix + middle + suffix;
        // A name that ends in a dot takes the extension without another.
        if (!base.empty() && base.back() == '.')
            base.pop_back();
        // The empty folder puts the files in the current one unless an output folder is set,
        // wherever the input lies.
        FPieces[i].Target = OutputPath(FOptions, "", base);
    }
    return 0;
}

// Brings AN bytes of audio from APos on into ABuf, from what is kept or from the decoder.
bool Splitter::Fill(uint8_t *ABuf, uint64_t APos, size_t AN)
{
    while (AN > 0) {
        // APos must not lie beyond End(), because the decoder can only continue from there. The
        // pieces keep to this: none begins after the end of the one before it.
        if (APos < FHistory.End()) {
            const size_t take = size_t(std::min<uint64_t>(AN, FHistory.End() - APos));
            std::memcpy(ABuf, FHistory.At(APos), take);
            ABuf += take;
            APos += take;
            AN -= take;
            continue;
        }
        const size_t got = FIn->Dec->Read(ABuf, AN);
        // Whatever is read is also kept, so that End() stays at the decoder's position. The
        // callers release it with DropBefore.
        FHistory.Append(ABuf, got);
        if (got == 0)
            return false;
        ABuf += got;
        APos += got;
        AN -= got;
    }
    return true;
}

// After a stop that is not the input's fault, the pieces already written are
// kept, once the rest of the input has been read and found sound.
void Splitter::KeepWritten(std::vector<std::unique_ptr<OutputFile>> &AOutputs)
{
    std::vector<uint8_t> buf(i_Chunk);
    const uint64_t data = FIn->Wave.DataSize;
    // Starts where the decoder stands and throws the audio away; reading on serves to reach the
    // decoder's verdict on the whole input.
    for (uint64_t at = FHistory.End(); at < data;) {
        const size_t n = size_t(std::min<uint64_t>(buf.size(), data - at));
        if (!Fill(buf.data(), at, n)) {
            FOut.Warning("error while transferring " + std::to_string(data) + " bytes of data");
            return;
        }
        at += n;
        FHistory.DropBefore(at);
    }
    const std::string verdict = FIn->Dec->Verdict();
    if (!verdict.empty()) {
        FOut.Warning(verdict);
        return;
    }
    for (auto &output : AOutputs) {
        std::string error;
        if (!output->Commit(error)) {
            RunError(FOptions, error);
            return;
        }
    }
}

int Splitter::Write()
{
    std::vector<std::unique_ptr<OutputFile>> outputs;
    const std::string inputLength = LengthText(FIn->Wave, FOptions.Hours);
    std::vector<uint8_t> buf(i_Chunk);
    for (size_t i = 0; i < FPieces.size(); ++i) {
        Piece &piece = FPieces[i];
        const uint64_t length = piece.End - piece.Begin;
        // The input's header with this piece's length, used for the printed length and for opening
        // the output.
        WaveHeader shape = FIn->Wave;
        shape.DataSize = length;
        Clearance clearance = Clearance::Clear;
        if (piece.Chosen) {
            // The split point file is protected against being overwritten as well as the audio.
            std::vector<std::string> inputs{FName};
            if (!FOptions.SplitFile.empty())
                inputs.push_back(FOptions.SplitFile);
            clearance = ClearTarget(FOptions, piece.Target, inputs);
            if (clearance == Clearance::Stop) {
                KeepWritten(outputs);
                return 1;
            }
        }
        if (!FOptions.Quiet)
            std::fprintf(stderr, "%s [%s] (%s) --> [%s] (%s) : ", piece.Chosen ? "Splitting" : "Skipping ",
                         FName.c_str(), inputLength.c_str(),
                         piece.Chosen ? piece.Target.c_str() : "/dev/null",
                         LengthText(shape, FOptions.Hours).c_str());
        Progress progress(FOptions.Quiet ? std::string("none") : FOptions.Progress);
        progress.Start();
        std::unique_ptr<OutputFile> output;
        if (piece.Chosen) {
            std::string error;
            output = std::make_unique<OutputFile>();
            const std::vector<uint8_t> header = CanonicalHeader(FIn->Wave, length);
            // The order matters: the file is opened only when the target was cleared, and the
            // header goes out before any audio.
            if (clearance != Clearance::Clear || !output->Open(FOptions, piece.Target, shape, error) ||
                !output->Write(header.data(), header.size())) {
                if (!FOptions.Quiet)
                    progress.Skipped();
                // Removes the temporary file of this piece before the earlier ones are dealt with.
                output.reset();
                RunError(FOptions, clearance == Clearance::SameAsInput
                                       ? "output file would overwrite input file: [" + piece.Target + "]"
                                       : std::string("could not open output file"));
                KeepWritten(outputs);
                return 1;
            }
        }
        const uint64_t next = i + 1 < FPieces.size() ? FPieces[i + 1].Begin : piece.End;
        uint64_t done = 0;
        std::string warning;
        // This also runs for pieces not chosen, without writing, because the decoder has to pass
        // over their audio.
        while (done < length && warning.empty()) {
            const size_t n = size_t(std::min<uint64_t>(buf.size(), length - done));
            if (!Fill(buf.data(), piece.Begin + done, n)) {
                warning = "error while transferring " + std::to_string(length) + " bytes of data";
                break;
            }
            if (output && !output->Write(buf.data(), n))
                warning = "error while writing to output file: [" + piece.Target + "]";
            done += n;
            // Keeps what the next piece needs again. With a boundary at 1000, a lead-in of 100 and
            // a lead-out of 50, this piece ends at 1050 and the next begins at 900, so bytes 900
            // to 1049 stay in the history.
            FHistory.DropBefore(std::min(next, piece.Begin + done));
            if (warning.empty())
                progress.Step(done, length);
        }
        // The last piece ends with the audio, so only now has the decoder seen all of it and can
        // judge it.
        if (warning.empty() && i + 1 == FPieces.size())
            warning = FIn->Dec->Verdict();
        // RIFF chunks start at even offsets, so an odd data chunk is followed by a zero byte that
        // its size does not count.
        if (warning.empty() && output && (length & 1) != 0) {
            const uint8_t pad = 0;
            if (!output->Write(&pad, 1))
                warning = "error while writing to output file: [" + piece.Target + "]";
        }
        std::string error;
        if (warning.empty() && output && !output->Finish(error))
            warning = error;
        if (!FOptions.Quiet)
            progress.Finish(warning.empty(), done, length);
        // Returning destroys the outputs, and their destructors remove the temporary files of the
        // earlier pieces too.
        if (!warning.empty()) {
            FOut.Warning(warning);
            // Nothing of a damaged or short input is left under a final name.
            return Fail("failed to split file");
        }
        if (output)
            outputs.push_back(std::move(output));
    }
    for (auto &output : outputs) {
        std::string error;
        if (!output->Commit(error))
            return Fail(error);
    }
    return 0;
}

int Splitter::Run()
{
    if (!FOptions.Files.empty()) {
        FName = FOptions.Files.front();
    } else {
        // The name of the input then comes from standard input, which would otherwise deliver the
        // split points.
        if (FOptions.SplitFile.empty())
            return ModeError(FOptions,
                             "if file to be split is not given, then a split point file must be specified");
        std::getline(std::cin, FName);
    }
    FIn = OpenInput(FName, OpenFor::Audio, FOptions.Decoders, FOut);
    if (!FIn)
        return Fail("cannot continue due to error(s) shown above");
    // Without an extract list all files are chosen. This has to precede ReadPoints, whose warnings
    // ask Chosen.
    FChosen.assign(i_MaxFiles + 1, true);
    std::string error;
    if (!FOptions.Extract.empty() && !ParseExtractList(FOptions.Extract, FChosen, error))
        return Fail(error);
    if (const int rc = ReadPoints())
        return rc;
    uint64_t leadIn = 0, leadOut = 0;
    if (!FOptions.LeadIn.empty() && !Length(FOptions.LeadIn, leadIn, error))
        return Fail(error);
    if (!FOptions.LeadOut.empty() && !Length(FOptions.LeadOut, leadOut, error))
        return Fail(error);
    // With the start and the end of the audio added, file i + 1 lies between bounds[i] and
    // bounds[i + 1].
    std::vector<uint64_t> bounds{0};
    bounds.insert(bounds.end(), FPoints.begin(), FPoints.end());
    bounds.push_back(FIn->Wave.DataSize);
    const size_t files = bounds.size() - 1;
    // A lead-in reaches back into the file before, so it may not be longer than that one. This
    // also keeps a piece from beginning before its predecessor, whose older audio is no longer in
    // the history.
    for (size_t i = 1; i < files; ++i)
        if (leadIn > bounds[i] - bounds[i - 1])
            return Fail("lead-in length exceeds length of one or more files");
    // In the same way a lead-out may not reach past the end of the file that follows.
    for (size_t i = 1; i < files; ++i)
        if (leadOut > bounds[i + 1] - bounds[i])
            return Fail("lead-out length exceeds length of one or more files");
    for (size_t i = 0; i < files; ++i) {
        Piece piece;
        // The first piece has nothing before it and the last nothing behind it, so they go without
        // lead-in and lead-out.
        piece.Begin = bounds[i] - (i > 0 ? leadIn : 0);
        piece.End = bounds[i + 1] + (i + 1 < files ? leadOut : 0);
        piece.Chosen = Chosen(i + 1);
        FPieces.push_back(piece);
    }
    if (const int rc = MakeNames())
        return rc;
    return Write();
}

} // namespace

int RunSplit(Options &AOptions, Output &AOut)
{
    // A Splitter serves one run, as its points and pieces are added to and not reset.
    Splitter splitter(AOptions, AOut);
    return splitter.Run();
}

} // namespace shntool
