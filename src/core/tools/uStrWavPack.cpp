// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (c) Sonoquill developers
#include "tools/uStrWavPack.h"

namespace uStrWavPack {

// Turns the output lines of the WavPack tool into a status. GetStatus searches the error table
// first and the failure table second, and for two failure rows it fills in a count that WordBefore
// cuts out of the matching line. ExtractWvMessage works without the tables and tidies the last
// line.
const std::array<TToolMessage, 2> arrs_WvError{{
    {u"can't open file", u"file cannot be opened (file does not exist or is not readable)"},
    {u"can't allocate memory", u"error allocating memory while processing file"},
}};

const std::array<TToolMessage, 7> arrs_WvFailed{{
    {u"missing data or crc errors detected",
     u"file is corrupt (missing data or block checksum error in %s block%s)"},
    {u"can't read all of WavPack file", u"file has a size of 0 bytes (failed to read all of file)"},
    {u"not compatible with this version of WavPack file",
     u"file is not a WavPack file, or file is not compatible with this WavPack version"},
    {u"can't unpack correction files alone", u"file is a correction file (cannot be unpacked alone)"},
    {u"not a valid WavPack file", u"file is not a WavPack file"},
    {u"this legacy WavPack file is deprecated",
     u"file format is not supported (WavPack format before version 4.0 is deprecated)"},
    {u"file is missing ", u"file is corrupt or truncated (file is missing %s samples)"},
}};

namespace {

// Positions in arrs_WvFailed, counted from 0, of the rows whose text has placeholders. They have
// to follow any change in the order of that table.
constexpr qsizetype i_RowCrcErrors = 0;
constexpr qsizetype i_RowMissingSamples = 6;

// The word that ends two characters before AWord, i.e. "3" in "in 3 block(s)".
QString WordBefore(const QString &ALine, QStringView AWord)
{
    // In "in 3 block(s)" the word "block" is at 5, so last is 3; the blank before it is at 2, so
    // first is 3 and the result is "3". If no blank precedes the word, lastIndexOf gives -1 and
    // the word starts at 0.
    const qsizetype pos = ALine.indexOf(AWord);
    const qsizetype last = pos - 2;
    if (pos < 0 || last < 0)
        return {};
    const qsizetype first = ALine.lastIndexOf(u' ', last) + 1;
    return ALine.mid(first, last - first + 1);
}

} // namespace

QString GetNumberOfBlocks(const QString &ALine)
{
    return WordBefore(ALine, u"block");
}

QString GetNumberOfSamples(const QString &ALine)
{
    return WordBefore(ALine, u"samples");
}

TToolStatus GetStatus(const QStringList &ALines)
{
    if (const TToolMessage *row = FindToolMessage(arrs_WvError, ALines))
        return {row->StatusText.toString(), CL_Error};
    QString line;
    // The matching line is kept because the count has to come from it, and it need not be the last
    // line.
    const TToolMessage *row = FindToolMessage(arrs_WvFailed, ALines, &line);
    if (!row)
        return {s_StatusUnrecognised.toString(), CL_Queued};
    switch (row - arrs_WvFailed.data()) {
    case i_RowCrcErrors: {
        const QString blocks = GetNumberOfBlocks(line);
        // The second placeholder is the plural ending: "1" gives "in 1 block", "3" gives "in 3
        // blocks".
        return {
            FormatStatusText(row->StatusText, {blocks, blocks == u"1" ? QStringView() : QStringView(u"s")}),
            CL_Failed};
    }
    case i_RowMissingSamples:
        return {FormatStatusText(row->StatusText, {GetNumberOfSamples(line)}), CL_Failed};
    default:
        return {row->StatusText.toString(), CL_Failed};
    }
}

QString ExtractWvMessage(const QStringList &ALines)
{
    if (ALines.isEmpty())
        return {};
    QString message = ALines.last();
    // The double mark is tested first because such a line also ends with a single one.
    if (message.endsWith(u"!!"))
        message.chop(2);
    else if (message.endsWith(u'!'))
        message.chop(1);
    return message;
}

} // namespace uStrWavPack
