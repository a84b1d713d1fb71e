// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (c) Sonoquill developers
#include "tools/uStrFlac.h"

namespace uStrFlac {

// Turns the text output of the flac tool into a status for the file list. Two ordered tables pair
// a text to look for with the status shown for it; GetStatus consults this one first and
// arrs_FlacFailed second, so the table a row stands in decides its severity. ExtractFlacMessage
// uses neither table and cuts a message out of the raw lines instead. Row order matters: the long
// "out of memory or too many metadata blocks" row must stay above plain "out of memory", which
// would otherwise take its lines.
const std::array<TToolMessage, 28> arrs_FlacError{{
    {u"error occurred while writing; the most common cause is that the disk is full",
     u"failed to write to disk (most likely disk is full)"},
    {u"unsupported format type", u"file format is not supported"},
    {u"error occurred opening the input file",
     u"file cannot be opened (likely file does not exist or is not readable)"},
    {u"can't open input file", u"file cannot be opened (likely file does not exist or is not readable)"},
    {u"error occurred opening the output file",
     u"failed to open output file (output directory does not exist or is not writable, or disk is full"},
    {u"can't open output file",
     u"output file cannot be opened (likely file does not exist or is not accessible)"},
    {u"The FLAC stream may have been created by a more advanced encoder",
     u"failed to decode file (unparseable stream)"},
    {u"ERROR allocating memory for seek table", u"error allocating memory for seek table"},
    {u"ERROR allocating memory for PICTURE block", u"error allocating memory for 'PICTURE' block"},
    {u"ERROR allocating memory for VORBIS_COMMENT block",
     u"error allocating memory for 'VORBIS_COMMENT' block"},
    {u"ERROR allocating memory for CUESHEET block", u"error allocating memory for 'CUESHEET' block"},
    {u"ERROR allocating memory for SEEKTABLE block", u"error allocating memory for 'SEEKTABLE' block"},
    {u"ERROR allocating memory for PADDING block", u"error allocating memory for 'PADDING' block"},
    {u"ERROR: allocating memory", u"error allocating memory while processing file"},
    {u"--sector-align can only be done with stereo input",
     u"skipped (sector alignment can only be done with stereo input)"},
    {u"--sector-align can only be done with 16-bit samples",
     u"skipped (sector alignment can only be done with 16-bit samples)"},
    {u"--sector-align can only be done with a sample rate of 44100",
     u"skipped (sector alignment can only be done with a sample rate of 44100 Hz)"},
    {u"filename too long", u"skipped (filename too long)"},
    {u"internal error", u"unknown internal error"},
    {u"out of memory or too many metadata blocks while reading metadata",
     u"terminated (out of memory or too many metadata blocks while reading metadata in FLAC input"},
    {u"out of memory", u"terminated (out of memory while processing file)"},
    {u"channels, must be 2 for --sector-align",
     u"file does not have two channels (required for sector alignment)"},
    {u", must be 44100 for --sector-align",
     u"file's sample rate is not 44100 Hz (required for sector alignment)"},
    {u"bits-per-sample, must be 16 for --sector-align",
     u"file has not 16 bits-per-sample (required for sector alignment)"},
    {u"can't use --sector-align when the input file is FLAC",
     u"skipped (sector alignment cannot be done when the source is a FLAC file)"},
    {u"FLAC__FILE_ENCODER_ERROR_OPENING_FILE",
     u"output file cannot be opened (likely output directory does not exist, or disk is full)"},
    {u"FLAC__STREAM_ENCODER_FATAL_ERROR_WHILE_WRITING",
     u"fatal error while writing (likely no more disk space to save encoded data)"},
    {u"FLAC__STREAM_ENCODER_CLIENT_ERROR", u"failed to write to disk (most likely disk is full)"},
}};

// Rows here describe trouble with the input itself, such as damaged, truncated or unsuitable data,
// and yield CL_Failed. The row count is repeated in the header's extern declaration, so adding a
// row means changing both. Too many rows do not compile, but too few do, and leave empty entries
// at the end of the table.
const std::array<TToolMessage, 25> arrs_FlacFailed{{
    {u"input file is either not a FLAC file or is corrupted", u"file is not a FLAC file, or file is corrupt"},
    {u"ERROR reading foreign metadata", u"file is not a valid WAVE file (error reading foreign metadata)"},
    {u"ERROR while decoding metadata", u"file is not a FLAC file, or file header is corrupt, or file is "
                                       u"truncated (error while decoding metadata)"},
    {u"ERROR while decoding data", u"file is truncated or corrupt (error decoding data)"},
    {u"incomplete chunk identifier", u"erroneous metadata (incomplete chunk identifier)"},
    {u" chunk has length = ", u"erroneous metadata (non-standard chunk found)"},
    {u"ERROR during read while skipping over chunk", u"error during read while skipping over chunk"},
    {u"ERROR during read while skipping over remaining \"riff\" header",
     u"error during read while skipping over remaining \"riff\" header"},
    {u"ERROR during read while skipping over extra 'ds64' data",
     u"error during read while skipping over extra 'ds64' data"},
    {u"ERROR during read while skipping over extra 'fmt' data",
     u"error during read while skipping over extra 'fmt' data"},
    {u"ERROR during read while skipping over extra COMM data",
     u"error during read while skipping over extra 'COMM' data"},
    {u"ERROR during read while skipping extra COMM data",
     u"error during read while skipping extra 'COMM' chunk data"},
    {u"ERROR: file has multiple 'ds64' chunks",
     u"file is not a valid WAVE file (file has multiple 'ds64' chunks)"},
    {u"ERROR: file has multiple 'fmt' chunks",
     u"file is not a valid WAVE file (file has multiple 'fmt' chunks)"},
    {u"ERROR: file has multiple 'COMM' chunks",
     u"file is not a valid WAVE file (file has multiple 'COMM' chunks)"},
    {u"got 'SSND' chunk before 'COMM' chunk", u"erroneous metadata ('SSND' chunk before 'COMM' chunk)"},
    {u"got 'data' chunk before 'fmt' chunk", u"erroneous metadata ('data' chunk before 'fmt' chunk)"},
    {u"RF64 file has no 'ds64' chunk before 'data' chunk",
     u"erroneous metadata (RF64 file has no 'ds64' chunk before 'data' chunk)"},
    {u"for encoding a raw file you must specify a value", u"file is not a WAVE file or is corrupt"},
    {u"is not a WAVE file; treating as a raw file", u"file is not a WAVE file or is corrupt"},
    {u"got partial sample", u"file is truncated or corrupt"},
    {u"unexpected EOF", u"file is truncated or corrupt"},
    {u"invalid WAVE file", u"file is not a valid WAVE file"},
    {u"FLAC__STREAM_DECODER_ERROR_STATUS_LOST_SYNC",
     u"file is not a FLAC file, or file is truncated or corrupt"},
    {u"FLAC__STREAM_DECODER_END_OF_STREAM", u"file is truncated or corrupt"},
}};

// Severity outranks the order of the output: if "unexpected EOF" is printed before "out of
// memory", the result is still the CL_Error status for memory, because the whole error table is
// tried before the failure table is looked at.
TToolStatus GetStatus(const QStringList &ALines)
{
    if (const TToolMessage *row = FindToolMessage(arrs_FlacError, ALines))
        return {row->StatusText.toString(), CL_Error};
    if (const TToolMessage *row = FindToolMessage(arrs_FlacFailed, ALines))
        return {row->StatusText.toString(), CL_Failed};
    // An empty list of lines also ends here. ExtractFlacMessage is not called from this function,
    // so a caller that wants the tool's own words has to ask for them separately.
    return {s_StatusUnrecognised.toString(), CL_Queued};
}

QString ExtractFlacMessage(const QStringList &ALines)
{
    // The first line holding either marker decides, and later lines are not read even if they say
    // more.
    for (const QString &line : ALines) {
        // The state name has to be tested before the plain word, since "_ERROR_" contains "ERROR";
        // in the other order the name would lose everything up to and including that word.
        const qsizetype state = line.indexOf(u"_ERROR_");
        if (state >= 0) {
            qsizetype start = state;
            // Walks back from the marker to the start of the name, stopping after a blank or
            // colon, or at the start of the line. For "state:A_ERROR_B" it stops behind the colon,
            // and the text passed on is "a_error_b". Only the front is trimmed: whatever follows
            // the name on the line is kept too.
            while (start > 0 && line[start - 1] != u' ' && line[start - 1] != u':')
                --start;
            return FormatStatusText(u"error (exit status '%s')", {line.mid(start).toLower()});
        }
        const qsizetype error = line.indexOf(u"ERROR");
        // The 5 is the length of "ERROR". What follows is kept with its punctuation, which is why
        // the pattern has no blank before %s: "x.wav: ERROR: bad header" passes on ": bad header",
        // and the file name in front is dropped. The search is case-sensitive, so a line with only
        // "error" in lower case is skipped.
        if (error >= 0)
            return FormatStatusText(u"error%s", {QStringView(line).mid(error + 5)});
    }
    return s_StatusUnrecognised.toString();
}

} // namespace uStrFlac
