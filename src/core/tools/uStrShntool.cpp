// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (c) Sonoquill developers
#include "tools/uStrShntool.h"

#include "misc/uMiscFunc.h"

#include <optional>

namespace uStrShntool {

// Turns what shntool prints into a status text and colour, one line at a time. GetStatus and
// GetStatusStripMode look the line up in the error table through ErrorStatusText and then in the
// failure table; strip mode first looks for the reasons why a file needed no work. Three error
// rows are picked out by their index because their status depends on the line itself.
// ExtractShntoolMessage uses neither table: it cuts the tool's own wording down to a plain
// message, with the help of RemoveFilename.
const std::array<TToolMessage, 28> arrs_ShntoolError{{
    {u"cannot open directory", u"file directory cannot be opened"},
    {u"cannot open non-existent file", u"file cannot be found / is missing"},
    {u"filename too long to open file", u"file cannot be opened (filename too long)"},
    {u"insufficient permissions to open file", u"file cannot be opened (insufficient permissions)"},
    {u"could not open file", u"file cannot be opened"},
    {u"could not open input filename file", u"file cannot be opened"},
    {u"encountered bad address while opening file", u"failed to open file (encountered bad address)"},
    {u"kernel ran out of memory while opening file", u"failed to open file (kernel ran out of memory)"},
    {u"encountered system error", u"failed to open file (encountered a system error)"},
    {u"encountered error [Permission denied] while opening file", u"failed to open file (permission denied)"},
    {u"encountered error", u"failed to open file (encountered error)"},
    {u"none of the builtin format modules handle input file",
     u"file format is not supported by subcomponent"},
    {u"unsupported format 0x", u"file format '%s' is not supported"},
    {u"exceeded maximum number of filenames",
     u"error processing file (exceeded maximum number of filenames)"},
    {u"invalid file format", u"file format is invalid or not supported"},
    {u"could not reopen file", u"file cannot be reopened for input"},
    {u"error while trying to remove partially-written output file",
     u"error while trying to remove partially-written output file"},
    {u"had non-zero exit status", u"encoder error (child encoder process had non-zero exit status)"},
    // Linux tool names carry no ".exe".
    {u"error while launching helper program",
     u"task could not be performed (required third party helper program '%s' is missing)"},
    {u"error while creating output pipe",
     u"error while creating output pipe for two-way communication with child process"},
    {u"error while creating input pipe",
     u"error while creating input pipe for two-way communication with child process"},
    {u"error while redirecting child stderr", u"error while redirecting child stderr"},
    {u"error while duplicating input pipe",
     u"error while duplicating input pipe for two-way communication with child process"},
    {u"error while duplicating error pipe",
     u"error while duplicating error pipe for two-way communication with child process"},
    {u"error while closing handle", u"error while closing handle(s)"},
    {u"error closing thread handle", u"error closing thread handle"},
    {u"error while creating pipes",
     u"error while creating pipes for two-way communication with child process"},
    {u"error while forking child process", u"error while forking child process"},
}};

// Rows about the audio data or the output file rather than about opening files or running helpers.
// Both status functions search this table only after the error table has given no row, so a line
// that fits both is reported as an error.
const std::array<TToolMessage, 14> arrs_ShntoolFailed{{
    {u"error while transferring", u"file is truncated or corrupt (error while transferring data)"},
    {u"possibly truncated and/or corrupt file", u"file is possibly truncated or corrupt"},
    {u"file seems to be truncated", u"file seems to be truncated"},
    {u"WAVE header is missing RIFF tag", u"file header is corrupt (WAVE header is missing RIFF tag)"},
    {u"WAVE header is missing WAVE tag", u"file header is corrupt (WAVE header is missing WAVE tag)"},
    {u"fmt chunk in WAVE header was too short", u"file header is corrupt ('fmt' chunk is too short)"},
    {u"could not read chunk size from WAVE header", u"file header is corrupt (chunk size cannot be read)"},
    {u"reached end of file",
     u"file header is corrupt, or file is truncated (reached end of file while reading data)"},
    {u"inconsistent header", u"file has an inconsistent header"},
    {u"error while discarding ID3v2 tag", u"error processing file while discarding ID3v2 tag"},
    {u"failed to read data from input file using format",
     u"file is truncated and/or corrupt (failed to read data from file)"},
    {u"could not open output file", u"target file already exists"},
    {u"output file would overwrite input file", u"skipped (output file would overwrite input file)"},
    {u"encountered lossy WavPack file", u"file is not a lossless encoded WavPack file"},
}};

// The third text is the beginning of the first, so the first has to stand before it. Otherwise a
// line naming both reasons would be reported with the canonical header alone. These texts also go
// into the status unchanged, inside "skipped (...)".
const std::array<QStringView, 3> arrs_ShntoolStripSkipped{{
    u"file already has a canonical header and no extra RIFF chunks",
    u"file already has no extra RIFF chunks",
    u"file already has a canonical header",
}};

namespace {

// These three are positions in arrs_ShntoolError, counted from 0. Inserting, removing or moving a
// row above them shifts the positions without a compile error, so the numbers have to be changed
// together with the table.
constexpr qsizetype i_RowNotHandled = 11;
constexpr qsizetype i_RowUnsupportedFormat = 12;
constexpr qsizetype i_RowLaunchingHelper = 18;

// Ignores case. The callers chop a fixed number of characters after a match, so a changed phrase
// needs its count changed too.
bool EndsWithText(QStringView AText, QStringView AEnd)
{
    return AText.endsWith(AEnd, Qt::CaseInsensitive);
}

// shntool names the format in parentheses: "unsupported format 0x0003 (IEEE Float)".
QString UnsupportedFormatStatus(const QString &ALine)
{
    // For "unsupported format 0x0003 (IEEE Float)" the bracket opens at 26 and closes at 37, so
    // mid(27, 10) gives "IEEE Float" and the status reads "file format 'IEEE Float' is not
    // supported".
    QString name;
    const qsizetype open = ALine.indexOf(u'(');
    if (open >= 0) {
        const qsizetype close = ALine.indexOf(u')', open + 1);
        // A length of -1 makes mid() take the rest of the line, which covers a name whose closing
        // bracket is absent.
        name = ALine.mid(open + 1, close < 0 ? -1 : close - open - 1);
    }
    // Without a usable name the '%s' text would say nothing, so the general "not supported by
    // subcomponent" row is used instead.
    if (name.isEmpty() || name.compare(u"Unknown", Qt::CaseInsensitive) == 0)
        return arrs_ShntoolError[i_RowNotHandled].StatusText.toString();
    return FormatStatusText(arrs_ShntoolError[i_RowUnsupportedFormat].StatusText, {name});
}

// Fills the '%s' of the helper row, the only other error row with a placeholder.
QString HelperMissingStatus(const QString &AHelperName)
{
    return FormatStatusText(arrs_ShntoolError[i_RowLaunchingHelper].StatusText, {AHelperName});
}

// Returns nullopt when no row fits, which lets the callers go on to the failure table. The colour
// is left to them, because the two status functions show errors in different colours.
std::optional<QString> ErrorStatusText(const QString &ALine)
{
    const TToolMessage *row = FindToolMessage(arrs_ShntoolError, ALine);
    if (!row)
        return std::nullopt;
    // The subtraction gives the row's index only because the pointer refers into arrs_ShntoolError
    // itself, not to a copy of the row.
    const qsizetype index = row - arrs_ShntoolError.data();
    if (index == i_RowUnsupportedFormat)
        return UnsupportedFormatStatus(ALine);
    // The helper's name is taken from the brackets in the line. Returning the row's text directly,
    // as below, would leave a bare '%s' in the status.
    if (index == i_RowLaunchingHelper)
        return HelperMissingStatus(GetBracketedInfo(ALine));
    return row->StatusText.toString();
}

} // namespace

TToolStatus GetStatus(const QString &ALine)
{
    if (std::optional<QString> text = ErrorStatusText(ALine))
        return {*text, CL_Error};
    if (const TToolMessage *row = FindToolMessage(arrs_ShntoolFailed, ALine))
        return {row->StatusText.toString(), CL_Failed};
    return {s_StatusUnrecognised.toString(), CL_Queued};
}

TToolStatus GetStatusStripMode(const QString &ALine)
{
    // Has to run before the table lookups, since a file that needs no stripping is an expected
    // outcome and not an error. The comparison is case-sensitive.
    for (const QStringView skipped : arrs_ShntoolStripSkipped) {
        if (ALine.contains(skipped))
            return {FormatStatusText(u"skipped (%s)", {skipped}), CL_Skipped};
    }
    if (std::optional<QString> text = ErrorStatusText(ALine))
        return {*text, CL_ErrorRed};
    if (const TToolMessage *row = FindToolMessage(arrs_ShntoolFailed, ALine))
        return {row->StatusText.toString(), CL_Failed};
    return {s_StatusUnrecognised.toString(), CL_Queued};
}

QString ExtractShntoolMessage(const QString &ALine)
{
    // The second colon ends the "warning:" part. In "shntool [len]: warning: text" it is character
    // 23 counted from 1, so the blank has index 23 and the message starts at index 24, which is
    // colon + 1.
    const int colon = NCharPos(u':', ALine, 2);
    // NCharPos counts from 1; the blank after the colon is skipped.
    QString message = colon > 0 ? ALine.mid(colon + 1) : ALine.mid(1);
    // The phrase is 13 characters long with its leading blank. Such a message is returned at once,
    // so a file name or full stop inside it stays.
    if (EndsWithText(message, u" -- skipping.")) {
        message.chop(13);
        return message;
    }
    // Has to come before the next test: "... while processing file: [a.wav]" ends with the phrase
    // only once the name is gone.
    RemoveFilename(message);
    // 22 is the length of the phrase including its leading blank.
    if (EndsWithText(message, u" while processing file"))
        message.chop(22);
    if (message.endsWith(u'.'))
        message.chop(1);
    return message;
}

void RemoveFilename(QString &ALine)
{
    static constexpr QStringView c_Markers[] = {u" file: [", u" input: [", u" truncated: [", u" header: ["};
    // The order of the markers decides, not their place in the line: the first one found is cut at
    // its first occurrence, and the rest are not tried. For " file: [" the cut lies at pos + 8 -
    // 3, which keeps " file". A line without a marker stays as it is.
    for (const QStringView marker : c_Markers) {
        const qsizetype pos = ALine.indexOf(marker);
        if (pos >= 0) {
            // Keep the marker's word, drop ": [" and the name.
            ALine.truncate(pos + marker.size() - 3);
            return;
        }
    }
}

} // namespace uStrShntool
