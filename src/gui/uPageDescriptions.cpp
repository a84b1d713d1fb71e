// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (c) Sonoquill developers
#include "uPageDescriptions.h"

#include "checksum/uChecksumFile.h"

#include <QHash>

#include <array>

namespace {

// Builds the table of page records and answers two lookups on it: the record of a page, and the
// page of a message. MakeDescriptions sets for each page only what differs from the defaults in
// TPageDescription. PageDescription builds the table on its first call and keeps it; PageOfMessage
// reads it once through PageDescription and turns the listed messages into a hash. Neither table
// changes afterwards, so a new page or message is entered in MakeDescriptions and both lookups
// follow. The strings below are created during static initialisation, so neither lookup may be
// called before that has happened.
const QString s_Audio = QStringLiteral("supported audio");
const QString s_AddAudioFiles = QStringLiteral(" Add audio files");
const QString s_AudioFolders = QStringLiteral(" Browse for folders to add audio files from");
// Description and patterns alternate, separated by '|', and patterns within one entry by ';'. A
// new format needs two additions: its pattern in the first, combined entry and a pair of its own.
// Pages with a narrower choice carry their own filter and have to be extended separately.
const QString s_AllAudioFilter = QStringLiteral(
    "all supported audio files|*.ape;*.flac;*.mkw;*.shn;*.wav;*.wv|flac file (*.flac)|*.flac|"
    "mkw file (*.mkw)|*.mkw|monkey's audio file (*.ape)|*.ape|shorten file (*.shn)|*.shn|"
    "wave file (*.wav)|*.wav|wavpack file (*.wv)|*.wv");

std::array<TPageDescription, i_PageCount> MakeDescriptions()
{
    const TResultClass passed{QStringLiteral("Passed"), CL_Passed};
    const TResultClass failed{QStringLiteral("Failed"), CL_Failed};
    // The same label in two colours: a page picks one of the two for its errors, so changing the
    // label of one leaves the other pages with the old text.
    const TResultClass errorsBlue{QStringLiteral("Errors"), CL_Error};
    const TResultClass errorsRed{QStringLiteral("Errors"), CL_ErrorRed};
    const TResultClass skipped{QStringLiteral("Skipped"), CL_Skipped};

    // The empty braces apply the member defaults, so a field not set below has a defined value: no
    // menu, no panels, no messages, a 1000 ms interval.
    std::array<TPageDescription, i_PageCount> pages{};
    // Each record carries its own position, so code that holds only a record can still tell its
    // page. The fallback record in PageDescription is not part of this array and keeps i_PageNone.
    for (int i = 0; i < i_PageCount; ++i)
        pages[size_t(i)].Index = i;

    TPageDescription &create = pages[trCreateTorrent];
    create.CommandName = "actCreateTorrentFile";
    // '&' marks the access key, here R; "C&heck torrent" in the same menu uses H, so the two do
    // not collide.
    create.CommandCaption = QStringLiteral("C&reate torrent file");
    create.Menu = pmTorrent;
    create.Panels = ppProgress;
    // This page has no ListTask, so PageOfMessage takes its routes from this list alone; a message
    // left out here gets -1 there.
    create.OwnMessages = {WM_CREATETORRENTFILE, WM_UPDATEANNOUNCELIST};
    create.FoldersTitle = QStringLiteral(" Add a source folder to create torrent file for");

    TPageDescription &check = pages[trCheckTorrent];
    check.CommandName = "actCheckTorrent";
    check.CommandCaption = QStringLiteral("C&heck torrent");
    check.Menu = pmTorrent;
    check.Panels = ppProgress;
    check.OwnMessages = {WM_CHECKTORRENT, WM_LOADDECODETORRENTFILE, WM_UPDATEGUICHECKTORRENT};
    check.FoldersTitle = QStringLiteral(" Select local folder to check against torrent file");

    TPageDescription &props = pages[trShowFileProperties];
    props.CommandName = "actShowFileProperties";
    props.CommandCaption = QStringLiteral("Show audio file &properties");
    props.Menu = pmAnalysis;
    props.DeleteKey = true;
    // A file list without ListTask: the page takes added files but does not use the shared task
    // protocol. Its two messages therefore stand in OwnMessages, the progress one included, and
    // Messages and Results stay empty.
    props.FileList = true;
    props.Panels = ppCounts;
    props.OwnMessages = {WM_SHOWAUDIOFILEPROPERTIES, WM_PROGRESSSHOWFILEPROPERTIESTHREAD};
    props.Counters = {{QStringLiteral("Properties"), CL_SystemWindowText}, errorsRed};
    props.FilesTitle = s_AddAudioFiles;
    props.FilesFilter = s_AllAudioFilter;
    props.FoldersTitle = s_AudioFolders;

    TPageDescription &test = pages[trTestEncodedAudio];
    test.CommandName = "actTestEncodedAudio";
    test.CommandCaption = QStringLiteral("&Test lossless encoded audio files");
    test.Menu = pmAnalysis;
    test.SeparatorBefore = true;
    test.DeleteKey = true;
    test.FileList = test.ListTask = true;
    // The braces fill Messages by position, so the order must follow the declaration of
    // TTaskMessages. PageOfMessage reads these values as Task, PerFile, NextFile and Done, and
    // only because ListTask is set.
    test.Messages = {WM_TESTLOSSLESSENCODEDAUDIOFILES, WM_TESTENCODEDAUDIOFILE, WM_TESTNEXTENCODEDAUDIOFILE,
                     WM_TESTENCODEDAUDIOTHREADDONE};
    test.Suffix = QStringLiteral("TestEncodedAudio");
    test.Verb = QStringLiteral("Test");
    test.ColumnsSection = QStringLiteral("TestEncodedAudio");
    test.FilesKind = s_Audio;
    test.Panels = ppCounts;
    // The right-hand assignment runs first and Counters then copies Results, so the status panels
    // and the file classes agree in content and order. Change them together, as the order here is
    // also the status-bar order.
    test.Counters = test.Results = {passed, failed, errorsBlue};
    test.FilesTitle = s_AddAudioFiles;
    // The same choice as s_AllAudioFilter without WAVE files, since these are not encoded and
    // leave nothing to test.
    test.FilesFilter = QStringLiteral(
        "all supported lossless encoded audio files|*.ape;*.flac;*.mkw;*.shn;*.wv|"
        "flac file (*.flac)|*.flac|mkw file (*.mkw)|*.mkw|monkey's audio file (*.ape)|*.ape|"
        "shorten file (*.shn)|*.shn|wavpack file (*.wv)|*.wv");
    test.FoldersTitle = s_AudioFolders;

    TPageDescription &sbe = pages[trCheckForSBEs];
    sbe.CommandName = "actCheckForSBEs";
    sbe.CommandCaption = QStringLiteral("Check audio files for &sector boundary errors");
    sbe.Menu = pmAnalysis;
    sbe.DeleteKey = true;
    sbe.FileList = sbe.ListTask = true;
    sbe.Messages = {WM_CHECKAUDIOFILESFORSBES, WM_CHECKAUDIOFILEFORSBES, WM_CHECKNEXTAUDIOFILEFORSBES,
                    WM_CHECKAUDIOFILEFORSBESDONE};
    sbe.Suffix = QStringLiteral("CheckForSBEs");
    sbe.Verb = QStringLiteral("Check");
    sbe.ColumnsSection = QStringLiteral("CheckForSBEs");
    sbe.FilesKind = s_Audio;
    sbe.Panels = ppCounts;
    sbe.Counters = sbe.Results = {passed, failed, errorsBlue};
    sbe.FilesTitle = s_AddAudioFiles;
    sbe.FilesFilter = s_AllAudioFilter;
    sbe.FoldersTitle = s_AudioFolders;

    TPageDescription &spectral = pages[trPerformSpectralAnalysis];
    spectral.CommandName = "actPerformSpectralAnalysis";
    spectral.CommandCaption = QStringLiteral("Perform &spectral analysis");
    spectral.Menu = pmAnalysis;
    spectral.SeparatorBefore = true;
    spectral.FileList = spectral.ListTask = true;
    spectral.Messages = {WM_PERFORMSPECTRALANALYSIS, WM_PERFORMSPECTRALANALYSISFORAUDIOFILE,
                         WM_PERFORMSPECTRALANALYSISFORNEXTAUDIOFILE, WM_PERFORMSPECTRALANALYSISTHREADDONE};
    // PageOfMessage also routes this message to the page, so it need not be repeated in
    // OwnMessages.
    spectral.ProgressMessage = WM_PROGRESSPERFORMSPECTRALANALYSISTHREAD;
    spectral.ProgressInterval = 500;
    // Comes on top of the four task messages; PageOfMessage merges both sets for this page.
    spectral.OwnMessages = {WM_SAVESPECTROGRAMFILES};
    spectral.Suffix = QStringLiteral("PerformSpectralAnalysis");
    spectral.Verb = QStringLiteral("Analyse");
    spectral.FilesKind = s_Audio;
    spectral.Panels = ppViewer;
    // Only Results is set: with ppViewer the page has no counting panels, so Counters stays empty
    // while files are still classified by these two classes.
    spectral.Results = {{QStringLiteral("Spectrograms"), CL_Spectrogram}, errorsBlue};
    spectral.FilesTitle = s_AddAudioFiles;
    spectral.FilesFilter = QStringLiteral("all supported audio files|*.flac;*.wav;*.wv|flac file (*.flac)|*.flac|"
                                          "wave file (*.wav)|*.wav|wavpack file (*.wv)|*.wv");
    spectral.FoldersTitle = s_AudioFolders;

    TPageDescription &lossy = pages[trCheckForLossyArtifacts];
    lossy.CommandName = "actCheckForLossyArtifacts";
    lossy.CommandCaption = QStringLiteral("Check WAVE files for &lossy artifacts");
    lossy.Menu = pmAnalysis;
    lossy.DeleteKey = true;
    lossy.FileList = lossy.ListTask = true;
    lossy.Messages = {WM_CHECKWAVEFILESFORLOSSYARTIFACTS, WM_CHECKWAVEFILEFORLOSSYARTIFACTS,
                      WM_CHECKNEXTWAVEFILEFORLOSSYARTIFACTS, WM_CHECKWAVEFILEFORLOSSYARTIFACTSTHREADDONE};
    lossy.Suffix = QStringLiteral("CheckForLossyArtifacts");
    lossy.Verb = QStringLiteral("Check");
    lossy.ColumnsSection = QStringLiteral("CheckForLossyArtifacts");
    lossy.FilesKind = QStringLiteral("WAVE");
    lossy.Panels = ppCounts;
    // The third value of "Unclassifiable" overrides the default Space of 16, so its panel keeps 21
    // beside the text, 5 more than the others.
    lossy.Counters = lossy.Results = {{QStringLiteral("Lossless"), CL_Lossless},
                                      {QStringLiteral("Lossy"), CL_Lossy},
                                      {QStringLiteral("Unclassifiable"), CL_Unclassifiable, 21},
                                      errorsBlue};
    lossy.FilesTitle = QStringLiteral(" Add WAVE files");
    lossy.FilesFilter = QStringLiteral("wave file (*.wav)|*.wav");
    lossy.FoldersTitle = QStringLiteral(" Browse for folders to add WAVE files from");

    TPageDescription &fix = pages[trFixSBEs];
    fix.CommandName = "actFixSBEs";
    fix.CommandCaption = QStringLiteral("&Fix sector boundary errors");
    fix.Menu = pmTools;

    TPageDescription &strip = pages[trStripHeader];
    strip.CommandName = "actStripHeader";
    strip.CommandCaption = QStringLiteral("Strip audio file &header");
    strip.Menu = pmTools;
    strip.DeleteKey = true;
    strip.ProgressDots = true;
    strip.FileList = strip.ListTask = true;
    strip.Messages = {WM_STRIPAUDIOFILESHEADERS, WM_STRIPAUDIOFILEHEADER, WM_STRIPNEXTAUDIOFILEHEADER,
                      WM_STRIPHEADERTHREADENDED};
    // The worker sends this with wParam 1 to start the progress ticks and 0 to stop them. At the
    // interval of 500 ms, a file that takes three seconds sees about six ticks.
    strip.ProgressMessage = WM_PROGRESSSTRIPHEADERTHREAD;
    strip.ProgressInterval = 500;
    strip.Suffix = QStringLiteral("StripHeader");
    strip.Verb = QStringLiteral("Strip");
    strip.ColumnsSection = QStringLiteral("StripHeader");
    strip.FilesKind = s_Audio;
    strip.Panels = ppCounts;
    // One less than the default of 16, for the Total panel only; the counters below keep their own
    // Space.
    strip.TotalSpace = 15;
    strip.Counters = strip.Results = {skipped, {QStringLiteral("Stripped"), CL_Done}, errorsRed};
    strip.FilesTitle = s_AddAudioFiles;
    strip.FilesFilter = s_AllAudioFilter;
    strip.FoldersTitle = s_AudioFolders;

    TPageDescription &seek = pages[trCreateSeekTables];
    seek.CommandName = "actCreateSeekTables";
    seek.CommandCaption = QStringLiteral("&Create seek tables for Shorten files");
    seek.Menu = pmTools;
    seek.SeparatorBefore = true;
    seek.DeleteKey = true;
    seek.ProgressDots = true;
    seek.FileList = seek.ListTask = true;
    seek.Messages = {WM_CREATESEEKTABLESFORSHNFILES, WM_CREATESEEKTABLEFORSHNFILE, WM_CREATESEEKTABLEFORNEXTSHNFILE,
                     WM_CREATESEEKTABLETHREADENDED};
    seek.ProgressMessage = WM_PROGRESSCREATESEEKTABLESTHREAD;
    seek.ProgressInterval = 500;
    seek.Suffix = QStringLiteral("CreateSeekTables");
    seek.Verb = QStringLiteral("Create");
    seek.ColumnsSection = QStringLiteral("CreateSeekTables");
    seek.FilesKind = QStringLiteral("Shorten");
    seek.Panels = ppCounts;
    // "Skipped" is a result of its own, so a file for which nothing was done is counted neither as
    // created nor as an error.
    seek.Counters = seek.Results = {skipped, {QStringLiteral("Created"), CL_Done}, errorsRed};
    seek.FilesTitle = QStringLiteral(" Add Shorten files");
    seek.FilesFilter = QStringLiteral("shorten file (*.shn)|*.shn");
    seek.FoldersTitle = QStringLiteral(" Browse for folders to add Shorten files from");

    TPageDescription &verify = pages[trVerifyChecksums];
    verify.CommandName = "actVerifyChecksums";
    verify.CommandCaption = QStringLiteral("&Verify checksum files...");
    verify.Menu = pmChecksum;
    verify.Shortcut = QStringLiteral("Ctrl+Shift+V");
    verify.DeleteKey = true;
    verify.FileList = verify.ListTask = true;
    verify.Messages = {WM_VERIFYCHECKSUMFILES, WM_VERIFYCHECKSUMFILE, WM_VERIFYNEXTCHECKSUMFILE,
                       WM_VERIFYCHECKSUMFILETHREADDONE};
    // The progress message stands here and not in ProgressMessage, so it reaches the page as an
    // ordinary message and is not the on/off switch of the progress timer.
    verify.OwnMessages = {WM_VERIFYCHECKSUMRESULT, WM_PROGRESSVERIFYCHECKSUMS};
    verify.Suffix = QStringLiteral("VerifyChecksums");
    verify.Verb = QStringLiteral("Verify");
    verify.ColumnsSection = QStringLiteral("VerifyChecksums");
    verify.FilesKind = QStringLiteral("checksum");
    verify.Panels = ppCounts;
    // "Missing" is kept apart from "Failed", so the page has four classes where the audio tests
    // have three.
    verify.Counters = verify.Results = {passed, failed, {QStringLiteral("Missing"), CL_Missing}, errorsBlue};
    verify.FilesTitle = QStringLiteral(" Add checksum files");
    verify.FilesFilter = QStringLiteral("all checksum files|*.md5;*.ffp;*.st5;*.sha256|md5 file (*.md5)|*.md5|"
                                        "flac fingerprint file (*.ffp)|*.ffp|shntool md5 file (*.st5)|*.st5|"
                                        "sha256 file (*.sha256)|*.sha256");
    verify.FoldersTitle = QStringLiteral(" Browse for folders to add checksum files from");

    TPageDescription &createSums = pages[trCreateChecksums];
    createSums.CommandName = "actCreateChecksums";
    createSums.CommandCaption = QStringLiteral("&Create checksum files...");
    createSums.Menu = pmChecksum;
    createSums.Shortcut = QStringLiteral("Ctrl+Shift+C");
    createSums.DeleteKey = true;
    createSums.FileList = createSums.ListTask = true;
    createSums.Messages = {WM_CREATECHECKSUMFILES, WM_CREATECHECKSUMFILESSTEP, WM_CREATECHECKSUMFILESNEXT,
                           WM_CREATECHECKSUMFILESTHREADDONE};
    createSums.OwnMessages = {WM_CREATECHECKSUMRESULT, WM_PROGRESSCREATECHECKSUMS};
    createSums.Suffix = QStringLiteral("CreateChecksums");
    createSums.Verb = QStringLiteral("Create");
    createSums.ColumnsSection = QStringLiteral("CreateChecksums");
    createSums.Panels = ppCounts;
    createSums.Counters = createSums.Results = {{QStringLiteral("Created"), CL_Done}, errorsBlue};
    createSums.FilesTitle = QStringLiteral(" Add files to create checksum files for");
    // Accepts any file, unlike the other list pages, and FilesKind accordingly stays empty.
    createSums.FilesFilter = QStringLiteral("any file (*)|*");
    createSums.FoldersTitle = QStringLiteral(" Browse for folders to create checksum files for");
    // The page itself lists what is in an added folder, subfolders included, so the folder search
    // does not pick files for it.
    createSums.WholeFolders = true;
    return pages;
}

} // namespace

// Looks the message up in a hash that the first call builds from the page records; later calls
// cost one lookup. Initialisation of a function-local static runs once, even if two threads make
// the first call together.
int PageOfMessage(unsigned AMsg)
{
    static const QHash<unsigned, int> owners = [] {
        QHash<unsigned, int> map;
        // Starts at 1, so messages entered in the record of page 0 would not be routed.
        for (int page = 1; page < i_PageCount; ++page) {
            const TPageDescription &description = PageDescription(page);
            // A copy, because the record is const and the messages of the task are appended below.
            QList<unsigned> messages = description.OwnMessages;
            // Without this test, pages that run no list task would add their default Messages
            // values too, and as these are the same for each such page, they would overwrite one
            // another in the map.
            if (description.ListTask)
                messages << description.Messages.Task << description.Messages.PerFile
                         << description.Messages.NextFile << description.Messages.Done;
            // 0 means the page has no such message and must not become a key.
            if (description.ProgressMessage != 0)
                messages << description.ProgressMessage;
            // insert() replaces an existing entry, so a message listed by two pages goes to the
            // one with the higher index: with pages 3 and 7, page 7 gets it. Each message should
            // therefore appear in one record only.
            for (unsigned msg : messages)
                map.insert(msg, page);
        }
        return map;
    }();
    // No record lists WM_LOGSTATUS, so this lookup does not assign it to a page; the caller has to
    // route it by other means.
    return owners.value(AMsg, -1);
}

// The reference points to static storage and stays valid until the program ends, so callers may
// keep it. The -1 of PageOfMessage can be passed straight in and yields the empty record, whose
// Index is i_PageNone.
const TPageDescription &PageDescription(int APageIndex)
{
    static const std::array<TPageDescription, i_PageCount> pages = MakeDescriptions();
    static const TPageDescription none;
    // The range is tested on the signed value, before the cast: -1 as size_t would be a huge index
    // far outside the array.
    return APageIndex >= 0 && APageIndex < i_PageCount ? pages[size_t(APageIndex)] : none;
}
