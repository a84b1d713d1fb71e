// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (c) Sonoquill developers
#include "tools/uShntool.h"

using namespace Qt::StringLiterals;

namespace {

// Builds the argument list for each shntool mode: the mode word and its options come first, then
// WithFiles appends "--" and the files. The legacy WavPack helper pair is shared by the info and
// strip builders, and the strip overload without a file leaves out "--".
const QString s_EndOfOptions = u"--"_s;

QStringList WithFiles(QStringList AArgs, const QStringList &AFiles)
{
    AArgs << s_EndOfOptions << AFiles;
    return AArgs;
}

} // namespace

QStringList ShntoolArgsDecodeTest(const QString &APathFileName)
{
    return WithFiles({u"conv"_s, u"-P"_s, u"pct"_s, u"-o"_s, u"null"_s}, {APathFileName});
}

QStringList ShntoolArgsLength(const QString &AFileSizeUnit, const QString &ATotalSizeUnit,
                              const QStringList &AFiles)
{
    return WithFiles({u"len"_s, u"-u"_s + AFileSizeUnit, u"-U"_s + ATotalSizeUnit}, AFiles);
}

QStringList ShntoolArgsInfo(const QStringList &AFiles)
{
    return WithFiles({u"info"_s}, AFiles);
}

QStringList ShntoolLegacyWavPackHelperArgs()
{
    return {u"-i"_s, u"wv wvunpack480"_s};
}

QStringList ShntoolArgsInfoFile(const QString &APathFileName, bool ALegacyWavPack)
{
    QStringList args{u"info"_s};
    if (ALegacyWavPack)
        args << ShntoolLegacyWavPackHelperArgs();
    return WithFiles(args, {APathFileName});
}

QStringList ShntoolArgsStrip(const TShntoolStripOptions &AOptions)
{
    QStringList args{u"strip"_s};
    // These two flags are inverted: a true option adds nothing, so the default settings produce
    // neither -c nor -e.
    if (!AOptions.RemoveExtraRIFFChunks)
        args << u"-c"_s;
    if (!AOptions.RewriteCanonicalHeader)
        args << u"-e"_s;
    args << u"-P"_s << u"pct"_s;
    if (!AOptions.OutputDir.isEmpty()) {
        QString dir = AOptions.OutputDir;
        // Trailing slashes go, so "/out//" becomes "/out"; the size test keeps the root "/" from
        // becoming empty.
        while (dir.size() > 1 && dir.endsWith(u'/'))
            dir.chop(1);
        args << u"-d"_s << dir;
    }
    args << u"-O"_s << (AOptions.OverwriteExisting ? u"always"_s : u"never"_s);
    args << u"-o"_s << AOptions.OutputFormat;
    if (AOptions.LegacyWavPack)
        args << ShntoolLegacyWavPackHelperArgs();
    // The empty string is an argument of its own; dropping empty entries from the list would leave
    // -z without its value.
    if (AOptions.NoNameSuffix)
        args << u"-z"_s << u""_s;
    return args;
}

QStringList ShntoolArgsStrip(const TShntoolStripOptions &AOptions, const QString &APathFileName)
{
    return WithFiles(ShntoolArgsStrip(AOptions), {APathFileName});
}
