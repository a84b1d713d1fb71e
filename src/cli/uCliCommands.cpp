// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (c) Sonoquill developers
#include "uCli.h"

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

// Holds the table of commands and the lookups on the options given. MakeCommands() describes each
// command by its name, operands, help text, options and the function that runs it, and
// CliCommands() builds that table once and hands out references to it. A check attached to an
// option returns an empty string for a good value and the error text for a bad one, as
// NumberFrom() does. CommandUsage() turns an entry into its usage line, while the TCliArgs methods
// search the name and value pairs in Given and apply no such checks themselves.
QString NumberFrom(const QString &AValue, int AMin, int AMax, const QString &AError)
{
    // toInt() returns 0 for text that is no number or does not fit an int, and only ok tells that
    // 0 from a real one. Without it "abc" would pass as 0 wherever AMin is 0, as it is for -m.
    bool ok = false;
    const int value = AValue.toInt(&ok);
    // Both ends belong to the range: with 1 and 1024, "1" and "1024" give the empty string, "0"
    // and "1025" give AError.
    return ok && value >= AMin && value <= AMax ? QString() : AError;
}

// Options that several commands take are defined once and copied into each command's list, so that
// their spelling and help text stay the same everywhere.
const TCliOption s_NoRecurse{
    u"--no-recurse"_s, {}, u"take the files of the folders given, not of their subfolders"_s};
const TCliOption s_Json{u"--json"_s, {}, u"print one JSON document: every file's result and the summary"_s};
const TCliOption s_JsonLines{
    u"--json-lines"_s, {}, u"print one JSON object per file, and the summary line on standard error"_s};
const TCliOption s_Jobs{
    u"-j"_s, u"N"_s, u"check N files at once (default: one per core the process may use)"_s,
    [](const QString &AValue) {
        return NumberFrom(AValue, 1, 1024, u"-j needs a number of files to check at once (1 or more)"_s);
    }};

// An entry describes its options one by one. Ties between two of them, such as --no-suffix with
// -d, stand in the help text only, and so do the defaults.
QList<TCliCommand> MakeCommands()
{
    QList<TCliCommand> commands;
    // The two numbers after the options go with the operand text: 1 and -1 where it ends in "...",
    // 1 and 1 for a single operand, 2 and 2 for "TORRENT DATA". Change them together with that
    // text.
    commands << TCliCommand{u"test"_s,
                            u"PATH..."_s,
                            u"test lossless encoded audio files by decoding them"_s,
                            {s_NoRecurse, s_Json, s_JsonLines, s_Jobs},
                            1,
                            -1,
                            RunTest};
    commands << TCliCommand{u"props"_s,
                            u"PATH..."_s,
                            u"show the properties of audio files"_s,
                            {s_NoRecurse,
                             {u"--details"_s, {}, u"every file's details instead of the summary table"_s},
                             s_Json,
                             s_JsonLines},
                            1,
                            -1,
                            RunProps};
    commands << TCliCommand{u"sbe"_s,
                            u"PATH..."_s,
                            u"check CD audio files for sector boundary errors"_s,
                            {s_NoRecurse, s_Json, s_JsonLines, s_Jobs},
                            1,
                            -1,
                            RunSbe};
    commands << TCliCommand{
        u"strip"_s,
        u"PATH..."_s,
        u"strip WAVE headers of extra chunks and make them canonical"_s,
        {s_NoRecurse,
         s_Json,
         s_JsonLines,
         {u"--keep-chunks"_s, {}, u"keep the extra chunks; only make the header canonical"_s},
         {u"--keep-header"_s, {}, u"keep the header as it is; only remove the extra chunks"_s},
         {u"-d"_s, u"DIR"_s, u"write the stripped files into DIR (default: beside their sources)"_s},
         {u"--overwrite"_s, {}, u"replace existing output files"_s},
         {u"--no-suffix"_s, {}, u"give output files their sources' names (with -d)"_s}},
        1,
        -1,
        RunStrip};
    commands << TCliCommand{u"seektable"_s,
                            u"PATH..."_s,
                            u"write a seek table beside every Shorten file"_s,
                            {s_NoRecurse, s_Json, s_JsonLines},
                            1,
                            -1,
                            RunSeekTable};
    commands << TCliCommand{
        u"spectrogram"_s,
        u"PATH..."_s,
        u"draw spectrograms of FLAC, WAVE and WavPack files"_s,
        {s_NoRecurse,
         s_Json,
         s_JsonLines,
         {u"--section"_s, u"START"_s, u"draw only the two seconds from START (in seconds)"_s,
          [](const QString &AValue) {
              // A failed conversion returns 0, which would pass the test for 0 or more, so ok has
              // to be tested as well.
              bool ok = false;
              // The conversion must stay left of ok: && evaluates its left side first, and only
              // that call sets ok. "1.5" is accepted, "-1" fails the comparison and "abc" fails on
              // ok. A NaN is refused too, since it compares false with 0.
              return AValue.toDouble(&ok) >= 0 && ok ? QString()
                                                     : u"--section needs a start in seconds (0 or more)"_s;
          }},
         {u"-o"_s, u"OUT.png"_s, u"the image of the one file given"_s},
         {u"--out-dir"_s, u"DIR"_s, u"write the images into DIR (default: beside the audio files)"_s}},
        1,
        -1,
        RunSpectrogram};
    // The default of 8 in the help text for -m is not read from this table: RunLossy() passes its
    // own 8 to Int(), so the two must be changed together.
    commands << TCliCommand{
        u"lossy"_s,
        u"PATH..."_s,
        u"check WAVE, FLAC, WavPack, Monkey's Audio and Shorten files for the traces of a lossy encoder"_s,
        {{u"-m"_s, u"N"_s, u"detect mode from 0 (most accurate) to 40 (default: 8)"_s,
          [](const QString &AValue) {
              // 0 is a valid mode here, so NumberFrom() has to tell a typed "0" from text that
              // merely converts to 0.
              return NumberFrom(AValue, 0, 40, u"-m needs a detect mode from 0 to 40"_s);
          }},
         s_NoRecurse,
         s_Json,
         s_JsonLines,
         s_Jobs,
         {u"--report"_s, u"FILE"_s, u"write the report the page saves into FILE"_s}},
        1,
        -1,
        RunLossy};
    // The name holds a space: both words together name one command, and CommandUsage() prints them
    // as they stand.
    commands << TCliCommand{
        u"torrent create"_s,
        u"SOURCE"_s,
        u"create a torrent file of a file or a folder"_s,
        {{u"-o"_s, u"OUT"_s, u"the torrent file to write (default: beside the source)"_s},
         {u"--piece-size"_s, u"SIZE"_s, u"auto, 16K, 32K, 64K, ..., 16M (default: auto)"_s},
         {u"--tracker"_s, u"URL"_s,
          u"an announce URL; given more than once, an announce list of one tier each"_s},
         {u"--announce-list"_s, u"FILE.anl"_s, u"the announce list of a saved list file"_s},
         {u"--private"_s, {}, u"set the private flag (default: the create page's preset for one tracker)"_s},
         {u"--no-private"_s, {}, u"leave the private flag out"_s},
         {u"--comment"_s, u"TEXT"_s, u"the torrent's comment"_s}},
        1,
        1,
        RunTorrentCreate,
        true};
    commands << TCliCommand{u"torrent show"_s,
                            u"TORRENT"_s,
                            u"show what a torrent file holds"_s,
                            {{u"--details"_s, {}, u"also every decoded key and value"_s}},
                            1,
                            1,
                            RunTorrentShow,
                            true};
    commands << TCliCommand{
        u"torrent check"_s,
        u"TORRENT DATA"_s,
        u"check downloaded data against its torrent file"_s,
        {{u"--out-of-position"_s, {}, u"also look for pieces of a file at other places of the data"_s}},
        2,
        2,
        RunTorrentCheck,
        true};
    commands << TCliCommand{
        u"checksum verify"_s,
        u"FILE|FOLDER..."_s,
        u"verify .md5, .ffp, .st5 and .sha256 files (a folder: every one in it and below)"_s,
        {{u"--decode"_s, {}, u"also decode the FLAC files of an .ffp file"_s}, s_Json, s_JsonLines},
        1,
        -1,
        RunChecksumVerify};
    commands << TCliCommand{
        u"check"_s,
        u"FOLDER..."_s,
        u"check downloaded shows: every checksum file, every lossless file, one verdict"_s,
        {{u"--lossy"_s, {}, u"also check 16-bit 44.1 kHz WAVE files for the traces of a lossy encoder"_s},
         {u"--no-sbe"_s, {}, u"leave out the sector boundary warnings"_s},
         {u"--torrent"_s, u"FILE"_s, u"also check the show against this torrent (one FOLDER only)"_s},
         s_Json,
         s_JsonLines,
         {u"--report"_s, u"FILE"_s, u"write the report the page saves into FILE"_s},
         s_Jobs},
        1,
        -1,
        RunCheckShows};
    commands << TCliCommand{u"checksum create"_s,
                            u"FOLDER"_s,
                            u"create checksum files of a folder's files"_s,
                            {{u"--md5"_s, {}, u"an .md5 file (with --ffp the default)"_s},
                             {u"--ffp"_s, {}, u"an .ffp file of the FLAC files"_s},
                             {u"--st5"_s, {}, u"an .st5 file of the audio data"_s},
                             {u"--sha256"_s, {}, u"a .sha256 file"_s},
                             {u"--crlf"_s, {}, u"Windows line ends"_s},
                             {u"--overwrite"_s, {}, u"replace existing checksum files"_s},
                             s_Json,
                             s_JsonLines},
                            1,
                            1,
                            RunChecksumCreate};
    return commands;
}

} // namespace

const QList<TCliCommand> &CliCommands()
{
    // Built at the first call, not at program start, because MakeCommands() copies the option
    // constants above and these must be constructed first. The references returned stay valid
    // until the program ends.
    static const QList<TCliCommand> commands = MakeCommands();
    return commands;
}

// For seektable this gives "sonoq-cli seektable [--no-recurse] [--json] [--json-lines] PATH...".
QString CommandUsage(const TCliCommand &ACommand)
{
    QString usage = u"sonoq-cli "_s + ACommand.Name;
    // An empty Value marks a plain flag; any other text is shown after the name as the placeholder
    // of its value.
    for (const TCliOption &option : ACommand.Options)
        usage += option.Value.isEmpty() ? u" [%1]"_s.arg(option.Name)
                                        : u" [%1 %2]"_s.arg(option.Name, option.Value);
    return usage + u' ' + ACommand.Operands;
}

// Compares the whole name with its dashes, so a caller must ask for exactly the spelling stored in
// Given.
bool TCliArgs::Has(QStringView AName) const
{
    return std::any_of(Given.cbegin(), Given.cend(),
                       [AName](const auto &AGiven) { return AGiven.first == AName; });
}

// The last one given wins: "-j 2 -j 4" yields "4". ADefault is returned only if the option is
// absent; a value given as empty text comes back empty.
QString TCliArgs::Value(QStringView AName, const QString &ADefault) const
{
    // The index is signed, so an empty list starts at -1 and the loop is skipped.
    for (qsizetype i = Given.size() - 1; i >= 0; --i) {
        if (Given[i].first == AName)
            return Given[i].second;
    }
    return ADefault;
}

// Keeps every value in the order given, for options that may be repeated such as --tracker, where
// Value() would return only the last.
QStringList TCliArgs::Values(QStringView AName) const
{
    QStringList values;
    for (const auto &[name, value] : Given) {
        if (name == AName)
            values << value;
    }
    return values;
}

// Falls back to ADefault also when the text is no number or overflows an int. The range is not
// looked at here.
int TCliArgs::Int(QStringView AName, int ADefault) const
{
    bool ok = false;
    const int value = Value(AName).toInt(&ok);
    return ok ? value : ADefault;
}
