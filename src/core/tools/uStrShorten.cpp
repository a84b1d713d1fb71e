// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (c) Sonoquill developers
#include "tools/uStrShorten.h"

namespace uStrShorten {

// Maps the complaints of the Shorten tool to status texts. GetStatus looks at no more than the
// first two output lines and returns the text of the row it finds, or the unrecognised text.
const std::array<TToolMessage, 11> arrs_ShortenError{{
    {u"could not open file", u"file cannot be opened (likely file does not exist)"},
    {u"unknown file type", u"file is not a Shorten file"},
    {u"failed to write decompressed stream", u"failed to write decompressed data (most likely disk is full)"},
    {u"No magic number", u"file does not appear to be a Shorten file, or file is corrupt"},
    {u"premature EOF on compressed stream", u"file is truncated"},
    {u"sanity check fails trying to decode", u"file is corrupt"},
    {u"failed to write compressed stream", u"failed to write compressed data (most likely disk is full)"},
    {u"input file is not a valid RIFF WAVE file",
     u"file does not appear to be a wav file, or file is corrupt"},
    {u"-k, -s and -S can only be used on shorten files",
     u"file does not appear to be a Shorten file, or file is corrupt"},
    {u"file has unhandled format tag", u"file format is not supported"},
    {u"alignment problem", u"file is truncated or otherwise corrupt"},
}};

// The colour is the same for every result, so a caller has to compare the text with
// s_StatusUnrecognised to learn whether a row was found.
TToolStatus GetStatus(const QStringList &ALines)
{
    TToolStatus status{s_StatusUnrecognised.toString(), CL_Failed};
    const TToolMessage *row = nullptr;
    if (!ALines.isEmpty()) {
        // A first line without the tool's name is not looked up, so other output that happens to
        // contain a table phrase is not taken for a complaint.
        const QString &first = ALines.first();
        if (first.startsWith(s_ShortenPrefix, Qt::CaseInsensitive) ||
            first.startsWith(s_ShortenExePrefix, Qt::CaseInsensitive))
            row = FindToolMessage(arrs_ShortenError, first);
    }
    // Reached when the first line has no prefix or fits no row. The second line needs no prefix.
    if (!row && ALines.size() >= 2)
        row = FindToolMessage(arrs_ShortenError, ALines.at(1));
    if (row)
        status.Text = row->StatusText.toString();
    return status;
}

} // namespace uStrShorten
