// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (c) Sonoquill developers
#include "uPageDescriptions.h"

#include "uPageCheckForLossyArtifacts.h"
#include "uPageCheckForSBEs.h"
#include "uPageCheckShows.h"
#include "uPageCheckTorrent.h"
#include "uPageChecksums.h"
#include "uPageConvert.h"
#include "uPageCreateSeekTables.h"
#include "uPageCreateTorrentFile.h"
#include "uPageFixSBEs.h"
#include "uPagePerformSpectralAnalysis.h"
#include "uPageShowFileProperties.h"
#include "uPageStripHeader.h"
#include "uPageTestEncodedAudio.h"
#include "uPages.h"

#include <QHash>

#include <array>

namespace {

// Describes the program's task pages in one table and answers questions from it: how a page is
// made, what its command and menu are called, which messages belong to it and which results it
// counts. MakeDescriptions() fills the table on the first call of PageDescription(), and Make()
// gives the page classes one common factory signature. PageOfMessage() turns the table round once,
// into a map from message to page. A new page therefore needs its own section here, and a message
// left out of the table is not found by PageOfMessage().
template <typename TPage> std::unique_ptr<TTaskPageWidget> Make(IPageHost &AMain)
{
    // The result converts to a pointer to the base class, so the compiler rejects a TPage that is
    // not derived from TTaskPageWidget or cannot be built from an IPageHost reference.
    return std::make_unique<TPage>(AMain);
}

// These strings are built during static initialisation, and MakeDescriptions() copies them.
// PageDescription() must not be called from another file's static initialiser, which could run
// before they exist.
const QString s_Audio = QStringLiteral("supported audio");
// The file and folder titles set in this table all begin with a space, so a new title should do
// the same to match.
const QString s_AddAudioFiles = QStringLiteral(" Add audio files");
const QString s_AudioFolders = QStringLiteral(" Browse for folders to add audio files from");

std::array<TPageDescription, i_PageCount> MakeDescriptions()
{
    const TResultClass passed{QStringLiteral("Passed"), CL_Passed};
    const TResultClass failed{QStringLiteral("Failed"), CL_Failed};
    // Both entries have the caption "Errors" and differ in colour alone. A page takes one of them:
    // the fix, strip, seek table, convert and properties pages use the red one, the other pages
    // that count errors use this one.
    const TResultClass errorsBlue{QStringLiteral("Errors"), CL_Error};
    const TResultClass errorsRed{QStringLiteral("Errors"), CL_ErrorRed};
    const TResultClass skipped{QStringLiteral("Skipped"), CL_Skipped};

    // The empty braces give each slot its default values, so a section below sets just the fields
    // in which its page differs.
    std::array<TPageDescription, i_PageCount> pages{};
    // Setting Index in a loop keeps it equal to the array position, also for a slot that has no
    // section of its own.
    for (int i = 0; i < i_PageCount; ++i)
        pages[size_t(i)].Index = i;

    // The reference makes the assignments below land in the array; without the & they would fill a
    // copy that is thrown away. The same holds for the other sections.
    TPageDescription &create = pages[trCreateTorrent];
    create.Create = Make<TPageCreateTorrentFile>;
    create.CommandName = "actCreateTorrentFile";
    // The letter after & is the menu mnemonic, here R, since "C&heck torrent" in the same menu
    // takes H. Letters may repeat across menus, as H does in Tools, but a new one should be unused
    // within its own menu.
    create.CommandCaption = QStringLiteral("C&reate torrent file");
    create.Menu = pmTorrent;
    create.Panels = ppProgress;
    // PageOfMessage() reads this list to find the receiving page. An id missing here is not found,
    // unless it is the ProgressMessage or one of the messages of a list task.
    create.OwnMessages = {WM_CREATETORRENTFILE, WM_UPDATEANNOUNCELIST};
    create.FoldersTitle = QStringLiteral(" Add a source folder to create torrent file for");

    TPageDescription &check = pages[trCheckTorrent];
    check.Create = Make<TPageCheckTorrent>;
    check.CommandName = "actCheckTorrent";
    check.CommandCaption = QStringLiteral("C&heck torrent");
    check.Menu = pmTorrent;
    check.Panels = ppProgress;
    check.OwnMessages = {WM_CHECKTORRENT, WM_LOADDECODETORRENTFILE, WM_UPDATEGUICHECKTORRENT};
    check.FoldersTitle = QStringLiteral(" Select local folder to check against torrent file");

    TPageDescription &props = pages[trShowFileProperties];
    props.Create = Make<TPageShowFileProperties>;
    props.CommandName = "actShowFileProperties";
    props.CommandCaption = QStringLiteral("Show audio file &properties");
    props.Menu = pmAnalysis;
    props.DeleteKey = true;
    props.Panels = ppCounts;
    props.OwnMessages = {WM_SHOWAUDIOFILEPROPERTIES, WM_PROGRESSSHOWFILEPROPERTIESTHREAD};
    // This page sets Counters without Results, so Results keeps its default. The spectral analysis
    // section does the reverse.
    props.Counters = {{QStringLiteral("Properties"), CL_SystemWindowText}, errorsRed};
    props.FilesTitle = s_AddAudioFiles;
    props.FoldersTitle = s_AudioFolders;

    TPageDescription &test = pages[trTestEncodedAudio];
    test.Create = Make<TPageTestEncodedAudio>;
    test.CommandName = "actTestEncodedAudio";
    test.CommandCaption = QStringLiteral("&Test lossless encoded audio files");
    test.Menu = pmAnalysis;
    test.SeparatorBefore = true;
    test.DeleteKey = true;
    // The suffix is the CommandName without its "act" prefix, as in the other sections that set
    // one. Keep the two in step when a command is renamed.
    test.Suffix = QStringLiteral("TestEncodedAudio");
    test.Verb = QStringLiteral("Test");
    test.FilesKind = s_Audio;
    test.Panels = ppCounts;
    // The chained assignment gives both fields the same list, so the captions and colours of the
    // counters cannot drift from those of the results.
    test.Counters = test.Results = {passed, failed, errorsBlue};
    test.FilesTitle = s_AddAudioFiles;
    test.FoldersTitle = s_AudioFolders;

    TPageDescription &sbe = pages[trCheckForSBEs];
    sbe.Create = Make<TPageCheckForSBEs>;
    sbe.CommandName = "actCheckForSBEs";
    sbe.CommandCaption = QStringLiteral("Check audio files for &sector boundary errors");
    sbe.Menu = pmAnalysis;
    sbe.DeleteKey = true;
    sbe.Suffix = QStringLiteral("CheckForSBEs");
    sbe.Verb = QStringLiteral("Check");
    sbe.FilesKind = s_Audio;
    sbe.Panels = ppCounts;
    sbe.Counters = sbe.Results = {passed, failed, errorsBlue};
    sbe.FilesTitle = s_AddAudioFiles;
    sbe.FoldersTitle = s_AudioFolders;

    TPageDescription &spectral = pages[trPerformSpectralAnalysis];
    spectral.Create = Make<TPagePerformSpectralAnalysis>;
    spectral.CommandName = "actPerformSpectralAnalysis";
    spectral.CommandCaption = QStringLiteral("Perform spectral &analysis");
    spectral.Menu = pmAnalysis;
    spectral.SeparatorBefore = true;
    // PageOfMessage() adds this id by itself, so it need not be repeated in OwnMessages.
    spectral.ProgressMessage = WM_PROGRESSPERFORMSPECTRALANALYSISTHREAD;
    spectral.ProgressInterval = 500;
    spectral.OwnMessages = {WM_SAVESPECTROGRAMFILES};
    spectral.Suffix = QStringLiteral("PerformSpectralAnalysis");
    spectral.Verb = QStringLiteral("Analyse");
    spectral.FilesKind = s_Audio;
    spectral.Panels = ppViewer;
    spectral.Results = {{QStringLiteral("Spectrograms"), CL_Spectrogram}, errorsBlue};
    spectral.FilesTitle = s_AddAudioFiles;
    spectral.FoldersTitle = s_AudioFolders;

    TPageDescription &lossy = pages[trCheckForLossyArtifacts];
    lossy.Create = Make<TPageCheckForLossyArtifacts>;
    lossy.CommandName = "actCheckForLossyArtifacts";
    lossy.CommandCaption = QStringLiteral("Check WAVE files for &lossy artifacts");
    lossy.Menu = pmAnalysis;
    lossy.DeleteKey = true;
    lossy.Suffix = QStringLiteral("CheckForLossyArtifacts");
    lossy.Verb = QStringLiteral("Check");
    lossy.FilesKind = QStringLiteral("WAVE");
    lossy.Panels = ppCounts;
    // "Unclassifiable" is the one entry in the table that passes a third value; the others leave
    // that field at its default.
    lossy.Counters = lossy.Results = {{QStringLiteral("Lossless"), CL_Lossless},
                                      {QStringLiteral("Lossy"), CL_Lossy},
                                      {QStringLiteral("Unclassifiable"), CL_Unclassifiable, 21},
                                      errorsBlue};
    lossy.FilesTitle = QStringLiteral(" Add WAVE files");
    lossy.FoldersTitle = QStringLiteral(" Browse for folders to add WAVE files from");

    TPageDescription &fix = pages[trFixSBEs];
    fix.Create = Make<TPageFixSBEs>;
    fix.CommandName = "actFixSBEs";
    fix.CommandCaption = QStringLiteral("&Fix sector boundary errors");
    fix.Menu = pmTools;
    fix.DeleteKey = true;
    fix.OwnMessages = {WM_FIXSBESLINE};
    fix.Suffix = QStringLiteral("FixSBEs");
    fix.Verb = QStringLiteral("Fix");
    fix.FilesKind = s_Audio;
    fix.Panels = ppCounts;
    fix.Counters = fix.Results = {
        {QStringLiteral("Fixed"), CL_Done}, {QStringLiteral("Unchanged"), CL_Unchanged}, skipped, errorsRed};
    fix.FilesTitle = s_AddAudioFiles;
    fix.FoldersTitle = s_AudioFolders;

    TPageDescription &strip = pages[trStripHeader];
    strip.Create = Make<TPageStripHeader>;
    strip.CommandName = "actStripHeader";
    strip.CommandCaption = QStringLiteral("Strip audio file &header");
    strip.Menu = pmTools;
    strip.DeleteKey = true;
    strip.ProgressDots = true;
    strip.ProgressMessage = WM_PROGRESSSTRIPHEADERTHREAD;
    strip.ProgressInterval = 500;
    strip.Suffix = QStringLiteral("StripHeader");
    strip.Verb = QStringLiteral("Strip");
    strip.FilesKind = s_Audio;
    strip.Panels = ppCounts;
    strip.TotalSpace = 15;
    // "Skipped" comes first here and for seek tables, but third on the fix page and second on the
    // convert page. Code that picks a result by position has to use the order of its own page.
    strip.Counters = strip.Results = {skipped, {QStringLiteral("Stripped"), CL_Done}, errorsRed};
    strip.FilesTitle = s_AddAudioFiles;
    strip.FoldersTitle = s_AudioFolders;

    TPageDescription &seek = pages[trCreateSeekTables];
    seek.Create = Make<TPageCreateSeekTables>;
    seek.CommandName = "actCreateSeekTables";
    seek.CommandCaption = QStringLiteral("&Create seek tables for Shorten files");
    seek.Menu = pmTools;
    seek.SeparatorBefore = true;
    seek.DeleteKey = true;
    seek.ProgressDots = true;
    seek.ProgressMessage = WM_PROGRESSCREATESEEKTABLESTHREAD;
    seek.ProgressInterval = 500;
    seek.Suffix = QStringLiteral("CreateSeekTables");
    seek.Verb = QStringLiteral("Create");
    seek.FilesKind = QStringLiteral("Shorten");
    seek.Panels = ppCounts;
    seek.Counters = seek.Results = {skipped, {QStringLiteral("Created"), CL_Done}, errorsRed};
    seek.FilesTitle = QStringLiteral(" Add Shorten files");
    seek.FoldersTitle = QStringLiteral(" Browse for folders to add Shorten files from");

    TPageDescription &verify = pages[trVerifyChecksums];
    verify.Create = Make<TPageVerifyChecksums>;
    verify.CommandName = "actVerifyChecksums";
    verify.CommandCaption = QStringLiteral("&Verify checksum files...");
    verify.Menu = pmChecksum;
    // Key sequences must differ between commands that are active together: Qt treats a sequence
    // shared by two actions as ambiguous and triggers neither. V, C and D are taken with
    // Ctrl+Shift.
    verify.Shortcut = QStringLiteral("Ctrl+Shift+V");
    verify.DeleteKey = true;
    verify.OwnMessages = {WM_VERIFYCHECKSUMRESULT, WM_PROGRESSVERIFYCHECKSUMS};
    verify.Suffix = QStringLiteral("VerifyChecksums");
    verify.Verb = QStringLiteral("Verify");
    verify.FilesKind = QStringLiteral("checksum");
    verify.Panels = ppCounts;
    verify.Counters = verify.Results = {passed, failed, {QStringLiteral("Missing"), CL_Missing}, errorsBlue};
    verify.FilesTitle = QStringLiteral(" Add checksum files");
    verify.FoldersTitle = QStringLiteral(" Browse for folders to add checksum files from");

    TPageDescription &createSums = pages[trCreateChecksums];
    createSums.Create = Make<TPageCreateChecksums>;
    createSums.CommandName = "actCreateChecksums";
    createSums.CommandCaption = QStringLiteral("&Create checksum files...");
    createSums.Menu = pmChecksum;
    createSums.Shortcut = QStringLiteral("Ctrl+Shift+C");
    createSums.DeleteKey = true;
    createSums.OwnMessages = {WM_CREATECHECKSUMRESULT, WM_PROGRESSCREATECHECKSUMS};
    createSums.Suffix = QStringLiteral("CreateChecksums");
    createSums.Verb = QStringLiteral("Create");
    // FilesKind stays at its default on this page, because checksums can be made for files of any
    // type.
    createSums.Panels = ppCounts;
    createSums.Counters = createSums.Results = {{QStringLiteral("Created"), CL_Done}, errorsBlue};
    createSums.FilesTitle = QStringLiteral(" Add files to create checksum files for");
    createSums.FoldersTitle = QStringLiteral(" Browse for folders to create checksum files for");

    TPageDescription &shows = pages[trCheckShows];
    shows.Create = Make<TPageCheckShows>;
    shows.CommandName = "actCheckShows";
    shows.CommandCaption = QStringLiteral("Check &downloaded shows...");
    shows.Menu = pmChecksum;
    shows.Shortcut = QStringLiteral("Ctrl+Shift+D");
    shows.DeleteKey = true;
    shows.OwnMessages = {WM_CHECKSHOWLINE};
    shows.Suffix = QStringLiteral("CheckShows");
    shows.Verb = QStringLiteral("Check");
    shows.FilesKind = QStringLiteral("show");
    shows.Panels = ppCounts;
    // The page has its own captions but borrows the colours of other results, for example
    // CL_Missing for "Incomplete". Changing one of these colours changes the other pages that use
    // it too.
    shows.Counters = shows.Results = {{QStringLiteral("Intact"), CL_Passed},
                                      {QStringLiteral("Damaged"), CL_Failed},
                                      {QStringLiteral("Incomplete"), CL_Missing},
                                      {QStringLiteral("Unverified"), CL_Error}};
    // No FilesTitle is set, as this page works on whole show folders.
    shows.FoldersTitle = QStringLiteral(" Browse for show folders to check");

    TPageDescription &convert = pages[trConvert];
    convert.Create = Make<TPageConvert>;
    convert.CommandName = "actConvert";
    convert.CommandCaption = QStringLiteral("C&onvert lossless files");
    convert.Menu = pmFormat;
    convert.DeleteKey = true;
    convert.Suffix = QStringLiteral("Convert");
    convert.Verb = QStringLiteral("Convert");
    convert.FilesKind = s_Audio;
    convert.Panels = ppCounts;
    convert.Counters = convert.Results = {{QStringLiteral("Converted"), CL_Done}, skipped, errorsRed};
    convert.FilesTitle = s_AddAudioFiles;
    convert.FoldersTitle = s_AudioFolders;
    return pages;
}

} // namespace

// The switch has no default branch, so compilers that check enum switches can warn when a new
// TPageMenu value has no caption.
QString MenuCaption(TPageMenu AMenu)
{
    switch (AMenu) {
    case pmChecksum:
        return QStringLiteral("&Checksum");
    case pmTorrent:
        return QStringLiteral("To&rrent");
    case pmAnalysis:
        return QStringLiteral("&Analysis");
    case pmTools:
        return QStringLiteral("&Tools");
    case pmFormat:
        return QStringLiteral("&Format");
    // A page without a menu leaves the switch and gets the empty string below, as does a value
    // outside the enum.
    case pmNone:
        break;
    }
    return {};
}

// Returns the index of the page that owns the message, or -1 if none does.
int PageOfMessage(unsigned AMsg)
{
    // The lambda runs once, on the first call, and later calls are a single hash lookup. Nothing
    // it calls may lead back to PageOfMessage(), because re-entering the initialisation of a local
    // static is undefined.
    static const QHash<unsigned, int> owners = [] {
        QHash<unsigned, int> map;
        // The loop starts at 1, so page 0 is never reported as the owner of a message.
        for (int page = 1; page < i_PageCount; ++page) {
            const TPageDescription &description = PageDescription(page);
            // This is a copy because the lines below append to it, while the description belongs
            // to the shared constant table.
            QList<unsigned> messages = description.OwnMessages;
            // Pages with a list task also own the four messages of their task record, so their
            // sections need not name them. The const reference keeps the record alive through the
            // block even if Task() returns it by value.
            if (const TTaskRecord &task = description.Task(); IsListTask(task))
                messages << task.Messages.Task << task.Messages.PerFile << task.Messages.NextFile
                         << task.Messages.Done;
            // Zero stands for no progress message. Without this test, pages lacking one would all
            // claim message 0, and a lookup of 0 would give the last of them instead of -1.
            if (description.ProgressMessage != 0)
                messages << description.ProgressMessage;
            // Inserting an existing key replaces its value. If pages 3 and 7 both claimed an id,
            // page 7 would get it without any notice, so each id must belong to one page.
            for (unsigned msg : messages)
                map.insert(msg, page);
        }
        return map;
    }();
    // The explicit -1 matters: without it, QHash would return 0 for an unknown message, which
    // looks like page 0.
    return owners.value(AMsg, -1);
}

// The reference stays valid until the program shuts down, since both possible targets are static.
// An index out of range gives an empty description, so the -1 from PageOfMessage() can be passed
// straight in.
const TPageDescription &PageDescription(int APageIndex)
{
    static const std::array<TPageDescription, i_PageCount> pages = MakeDescriptions();
    static const TPageDescription none;
    // The range test comes before the cast, because size_t(-1) would be a huge subscript. The
    // index i_PageCount itself is already out of range.
    return APageIndex >= 0 && APageIndex < i_PageCount ? pages[size_t(APageIndex)] : none;
}

// Three add rules count as file lists, and any other rule gives false. A new rule for pages that
// keep a list has to be added to this comparison.
bool IsFileListPage(int APageIndex)
{
    const TAddRule rule = TaskRecord(APageIndex).AddRule;
    return rule == TAddRule::Standard || rule == TAddRule::WholeFolders || rule == TAddRule::ShowFolders;
}
