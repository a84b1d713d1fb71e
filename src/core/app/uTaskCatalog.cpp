// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (c) Sonoquill developers
#include "app/uTaskCatalog.h"

#include "tools/uToolFolder.h"

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

// Holds the fixed table of tasks and answers questions about it. TaskCatalog builds the list
// through MakeCatalog on its first call; TaskRecord searches it by task number, and
// IsPageWithFiles builds on that. IsListTask and BrowseFilter decide from the fields of the record
// they are given, so a task's behaviour here changes by editing its record, not by adding cases.
// BrowseFilter takes the names shown for file types from FormatName and its table.
struct TFormatName {
    const char *Extension;
    const char *Name;
};

// Keys are lower case with the dot, compared exactly by FormatName. Each extension in the catalog
// has an entry; one without gets a name made from the extension. The order here does not reach the
// filter text, since BrowseFilter sorts its rows.
constexpr TFormatName arrs_FormatNames[] = {
    {".ape", "monkey's audio file"},
    {".flac", "flac file"},
    {".mkw", "mkw file"},
    {".shn", "shorten file"},
    {".wav", "wave file"},
    {".wv", "wavpack file"},
    {".md5", "md5 file"},
    {".ffp", "flac fingerprint file"},
    {".st5", "shntool md5 file"},
    {".sha256", "sha256 file"},
    {".torrent", "torrent file"},
};

// Fields must be named in the order TTaskRecord declares them, as the language demands of
// designated initialisers; a field left out keeps the type's default. Records are found by Task,
// so their position does not matter to TaskRecord as long as the numbers differ.
QList<TTaskRecord> MakeCatalog()
{
    const QStringList audio{u".ape"_s, u".flac"_s, u".mkw"_s, u".shn"_s, u".wav"_s, u".wv"_s};
    // Shared by several records, so a tool added here is required by each of them, whichever
    // extensions they take.
    const QStringList decoders{s_ToolFlac,    s_ToolMac,     s_ToolMetaflac, s_ToolShntool,
                               s_ToolShorten, s_ToolWavpack, s_ToolWvunpack};
    const QString allAudio = QStringLiteral("all supported audio files");

    QList<TTaskRecord> catalog;
    catalog << TTaskRecord{
        .Task = trCreateTorrent,
        .AddOptionsCaption = QStringLiteral("Create torrent file"),
        .Files = TFileRule::AnyFile,
        .AddRule = TAddRule::OneSource,
        .CliCommand = QStringLiteral("torrent create"),
    };
    // One extension needs no combined row, so FilterCaption stays out and the filter is "torrent
    // file (*.torrent)|*.torrent".
    catalog << TTaskRecord{
        .Task = trCheckTorrent,
        .AddOptionsCaption = QStringLiteral("Check torrent"),
        .Files = TFileRule::Extensions,
        .Extensions = {QStringLiteral(".torrent")},
        .AddRule = TAddRule::OneTorrentFile,
        .CliCommand = QStringLiteral("torrent check"),
    };
    catalog << TTaskRecord{
        .Task = trShowFileProperties,
        .AddOptionsCaption = QStringLiteral("Show audio file properties"),
        .Files = TFileRule::Extensions,
        .Extensions = audio,
        .FilterCaption = allAudio,
        .RequiredTools = decoders,
        .AddRule = TAddRule::Standard,
        .CliCommand = QStringLiteral("props"),
    };
    // The extensions are those of audio without .wav, hence the list and the caption of its own.
    catalog << TTaskRecord{
        .Task = trTestEncodedAudio,
        .AddOptionsCaption = QStringLiteral("Test lossless encoded audio files"),
        .Files = TFileRule::Extensions,
        .Extensions = {u".ape"_s, u".flac"_s, u".mkw"_s, u".shn"_s, u".wv"_s},
        .FilterCaption = QStringLiteral("all supported lossless encoded audio files"),
        .RequiredTools = decoders,
        .AddRule = TAddRule::Standard,
        .ColumnsSection = QStringLiteral("TestEncodedAudio"),
        .Messages = {WM_TESTLOSSLESSENCODEDAUDIOFILES, WM_TESTENCODEDAUDIOFILE, WM_TESTNEXTENCODEDAUDIOFILE,
                     WM_TESTENCODEDAUDIOTHREADDONE},
        .CliCommand = QStringLiteral("test"),
    };
    catalog << TTaskRecord{
        .Task = trCheckForSBEs,
        .AddOptionsCaption = QStringLiteral("Check audio files for SBEs"),
        .Files = TFileRule::Extensions,
        .Extensions = audio,
        .FilterCaption = allAudio,
        .RequiredTools = decoders,
        .AddRule = TAddRule::Standard,
        .ColumnsSection = QStringLiteral("CheckForSBEs"),
        .Messages = {WM_CHECKAUDIOFILESFORSBES, WM_CHECKAUDIOFILEFORSBES, WM_CHECKNEXTAUDIOFILEFORSBES,
                     WM_CHECKAUDIOFILEFORSBESDONE},
        .CliCommand = QStringLiteral("sbe"),
    };
    // The caption is the shared one, but its pattern comes from Extensions: "*.flac;*.wav;*.wv".
    catalog << TTaskRecord{
        .Task = trPerformSpectralAnalysis,
        .AddOptionsCaption = QStringLiteral("Perform spectral analysis"),
        .Files = TFileRule::Extensions,
        .Extensions = {u".flac"_s, u".wav"_s, u".wv"_s},
        .FilterCaption = allAudio,
        .RequiredTools = QStringList{s_ToolSox},
        .AddRule = TAddRule::Standard,
        .Messages = {WM_PERFORMSPECTRALANALYSIS, WM_PERFORMSPECTRALANALYSISFORAUDIOFILE,
                     WM_PERFORMSPECTRALANALYSISFORNEXTAUDIOFILE, WM_PERFORMSPECTRALANALYSISTHREADDONE},
        .CliCommand = QStringLiteral("spectrogram"),
    };
    // The order of the extensions does not show in the filter, whose combined pattern is sorted as
    // "*.ape;*.flac;*.shn;*.wav;*.wv".
    catalog << TTaskRecord{
        .Task = trCheckForLossyArtifacts,
        .AddOptionsCaption = QStringLiteral("Check WAVE files for lossy artifacts"),
        .Files = TFileRule::Extensions,
        // The detector decodes the lossless formats itself.
        .Extensions = {u".wav"_s, u".flac"_s, u".wv"_s, u".ape"_s, u".shn"_s},
        .FilterCaption = allAudio,
        .RequiredTools = QStringList{s_ToolAuCDtect},
        .AddRule = TAddRule::Standard,
        .ColumnsSection = QStringLiteral("CheckForLossyArtifacts"),
        .Messages = {WM_CHECKWAVEFILESFORLOSSYARTIFACTS, WM_CHECKWAVEFILEFORLOSSYARTIFACTS,
                     WM_CHECKNEXTWAVEFILEFORLOSSYARTIFACTS, WM_CHECKWAVEFILEFORLOSSYARTIFACTSTHREADDONE},
        .CliCommand = QStringLiteral("lossy"),
    };
    // Sets only the number and the caption; the file rule, tools and messages keep the type's
    // defaults.
    catalog << TTaskRecord{
        .Task = trFixSBEs,
        .AddOptionsCaption = QStringLiteral("Fix sector boundary errors"),
    };
    catalog << TTaskRecord{
        .Task = trStripHeader,
        .AddOptionsCaption = QStringLiteral("Strip audio file header"),
        .Files = TFileRule::Extensions,
        .Extensions = audio,
        .FilterCaption = allAudio,
        .RequiredTools = decoders,
        .AddRule = TAddRule::Standard,
        .ColumnsSection = QStringLiteral("StripHeader"),
        .Messages = {WM_STRIPAUDIOFILESHEADERS, WM_STRIPAUDIOFILEHEADER, WM_STRIPNEXTAUDIOFILEHEADER,
                     WM_STRIPHEADERTHREADENDED},
        .CliCommand = QStringLiteral("strip"),
    };
    catalog << TTaskRecord{
        .Task = trCreateSeekTables,
        .AddOptionsCaption = QStringLiteral("Create seek tables for Shorten files"),
        .Files = TFileRule::Extensions,
        .Extensions = {u".shn"_s},
        .RequiredTools = QStringList{s_ToolShorten},
        .AddRule = TAddRule::Standard,
        .ColumnsSection = QStringLiteral("CreateSeekTables"),
        .Messages = {WM_CREATESEEKTABLESFORSHNFILES, WM_CREATESEEKTABLEFORSHNFILE,
                     WM_CREATESEEKTABLEFORNEXTSHNFILE, WM_CREATESEEKTABLETHREADENDED},
        .CliCommand = QStringLiteral("seektable"),
    };
    // Only .st5 files and decoding need a tool; a missing one is that file's error.
    catalog << TTaskRecord{
        .Task = trVerifyChecksums,
        .AddOptionsCaption = QStringLiteral("Verify checksum files"),
        .Files = TFileRule::Extensions,
        .Extensions = {u".md5"_s, u".ffp"_s, u".st5"_s, u".sha256"_s},
        .FilterCaption = QStringLiteral("all checksum files"),
        .RequiredTools = QStringList{},
        .AddRule = TAddRule::Standard,
        .ColumnsSection = QStringLiteral("VerifyChecksums"),
        .Messages = {WM_VERIFYCHECKSUMFILES, WM_VERIFYCHECKSUMFILE, WM_VERIFYNEXTCHECKSUMFILE,
                     WM_VERIFYCHECKSUMFILETHREADDONE},
        .CliCommand = QStringLiteral("checksum verify"),
    };
    // For this rule BrowseFilter gives the same "any file" text as for AnyFile, so the filter
    // itself does not hide checksum files.
    catalog << TTaskRecord{
        .Task = trCreateChecksums,
        .AddOptionsCaption = QStringLiteral("Create checksum files"),
        .Files = TFileRule::AnyButChecksumFiles,
        .RequiredTools = QStringList{},
        .AddRule = TAddRule::WholeFolders,
        .ColumnsSection = QStringLiteral("CreateChecksums"),
        .Messages = {WM_CREATECHECKSUMFILES, WM_CREATECHECKSUMFILESSTEP, WM_CREATECHECKSUMFILESNEXT,
                     WM_CREATECHECKSUMFILESTHREADDONE},
        .CliCommand = QStringLiteral("checksum create"),
    };
    // Counts as a page with files, as Folders is not None, yet BrowseFilter gives an empty string,
    // there being no file pattern to offer.
    catalog << TTaskRecord{
        .Task = trCheckShows,
        .AddOptionsCaption = QStringLiteral("Check downloaded shows"),
        .Files = TFileRule::Folders,
        .RequiredTools = decoders,
        .AddRule = TAddRule::ShowFolders,
        .ColumnsSection = QStringLiteral("CheckShows"),
        .Messages = {WM_CHECKSHOWS, WM_CHECKSHOW, WM_CHECKNEXTSHOW, WM_CHECKSHOWTHREADDONE},
        .CliCommand = QStringLiteral("check"),
    };
    return catalog;
}

} // namespace

const QList<TTaskRecord> &TaskCatalog()
{
    // Built once, on the first call, which the language guards against concurrent callers; the
    // references handed out stay valid until the program ends.
    static const QList<TTaskRecord> catalog = MakeCatalog();
    return catalog;
}

const TTaskRecord &TaskRecord(int ATask)
{
    // An unknown number gets this default record, so the returned reference is valid for every
    // input and callers need no null check.
    static const TTaskRecord none;
    for (const TTaskRecord &record : TaskCatalog()) {
        if (record.Task == ATask)
            return record;
    }
    return none;
}

bool IsPageWithFiles(int APageIndex)
{
    return TaskRecord(APageIndex).Files != TFileRule::None;
}

// Goes by the message number, so giving a record its Messages makes it a list task with no second
// flag to keep in step.
bool IsListTask(const TTaskRecord &ARecord)
{
    return ARecord.Messages.Task != 0;
}

// mid(1) drops the dot: ".xyz", not in the table, gives "xyz file". Case counts, so ".FLAC" misses
// the table and gives "FLAC file".
QString FormatName(const QString &AExtension)
{
    for (const TFormatName &format : arrs_FormatNames) {
        if (AExtension == QLatin1String(format.Extension))
            return QString::fromLatin1(format.Name);
    }
    return AExtension.mid(1) + QStringLiteral(" file");
}

// The result alternates captions and patterns, joined by "|". For .flac, .wav and .wv with a
// caption it is "all supported audio files|*.flac;*.wav;*.wv|flac file (*.flac)|*.flac|wave file
// (*.wav)|*.wav|wavpack file (*.wv)|*.wv".
QString BrowseFilter(const TTaskRecord &ARecord)
{
    if (ARecord.Files == TFileRule::AnyFile || ARecord.Files == TFileRule::AnyButChecksumFiles)
        return QStringLiteral("any file (*)|*");
    if (ARecord.Files != TFileRule::Extensions || ARecord.Extensions.isEmpty())
        return {};
    QStringList patterns;
    QList<std::pair<QString, QString>> rows;
    for (const QString &extension : ARecord.Extensions) {
        patterns << u'*' + extension;
        rows.append({FormatName(extension), u'*' + extension});
    }
    // The two are sorted apart: patterns by extension, rows by name. So "*.ape" leads the combined
    // pattern while its row, "monkey's audio file", comes after "flac file".
    std::sort(patterns.begin(), patterns.end());
    std::sort(rows.begin(), rows.end());
    QStringList parts;
    if (!ARecord.FilterCaption.isEmpty())
        parts << ARecord.FilterCaption << patterns.join(u';');
    for (const auto &[name, pattern] : rows)
        parts << QStringLiteral("%1 (%2)").arg(name, pattern) << pattern;
    return parts.join(u'|');
}
