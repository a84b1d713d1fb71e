// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (c) Sonoquill developers
#include "TestSupport.h"

#include "app/uConfigData.h"
#include "app/uMemIniFiles.h"
#include "torrent/uTrackerList.h"

#include <QDir>
#include <QTemporaryDir>
#include <QtTest>

#include <cerrno>

using namespace Qt::StringLiterals;

namespace {

// The method name that the diagnostic texts for a rejected tracker list file carry.
const QString s_Read = u"ReadTrackerListFile"_s;

// The built-in list as the tracker list file holds it after it was written.
QByteArray BuiltInFileBytes()
{
    TTrackerAnnounceList list;
    // An empty result cannot equal a file that was written, so a failed resource read shows up in
    // the comparing test.
    if (!ReadDataFromResource(list, s_ResTrackers, nullptr))
        return {};
    // The file starts with the UTF-8 byte-order mark, and each entry is "name|URL" ended by CR LF,
    // the last one included.
    QByteArray bytes = "\xEF\xBB\xBF";
    for (const TTrackerDataItem &item : list)
        bytes += (item.Name + u'|' + item.Announce).toUtf8() + "\r\n";
    return bytes;
}

// Gives the built-in entries in their display form "name  [URL]", which is easier to compare and
// to read in a failure than the items themselves.
QStringList BuiltInTexts()
{
    TTrackerAnnounceList list;
    ReadDataFromResource(list, s_ResTrackers, nullptr);
    return TrackerItemTexts(list);
}

// Keeps order and duplicates, so a caller can remove the duplicates and see from the size whether
// there were any.
QStringList Names(const TTrackerAnnounceList &AList)
{
    QStringList names;
    for (const TTrackerDataItem &item : AList)
        names << item.Name;
    return names;
}

} // namespace

// Follows the tracker list from the built-in resource through the file on disk to the preselected
// entry, then checks single announce URLs and whole announce lists. Tests that expect or rule out
// messages create a TMessageBoxRecorder before the calls and compare what it collected. Files live
// in a temporary folder made per test, so no test depends on another one's files.
class TstTrackerList : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void builtInListIsUsable()
    {
        TMessageBoxRecorder boxes;
        TTrackerAnnounceList list;
        QVERIFY(ReadDataFromResource(list, s_ResTrackers, nullptr));
        QCOMPARE(list.size(), 8);
        QStringList names = Names(list);
        // Names must be unique, because preselection looks a tracker up by its name and takes the
        // first match.
        names.removeDuplicates();
        QCOMPARE(names.size(), 8);
        for (const TTrackerDataItem &item : list)
            QVERIFY2(IsValidTrackerAnnounce(item.Announce) && !item.Announce.contains(u' '),
                     qPrintable(item.Announce));
        QVERIFY(boxes.Texts.isEmpty());

        // Wrong names for either target are internal faults.
        QVERIFY(!ReadDataFromResource(list, s_ResConfig, nullptr));
        // The second wrong pairing: a settings store as target, but the name of the tracker
        // resource.
        TMemIniFile store{QString()};
        QVERIFY(!ReadDataFromResource(store, s_ResTrackers, nullptr));
        // One identical message for each of the two refused calls.
        QCOMPARE(boxes.Texts,
                 QStringList(2, DebugErrorMessageText(s_InvalidParameter, u"ReadDataFromResource"_s)));
        // A refused call must leave the target alone: the eight entries read earlier are still
        // there.
        QCOMPARE(list.size(), 8);
    }

    void missingFileGetsBuiltInList()
    {
        QTemporaryDir dir;
        TMessageBoxRecorder boxes;
        TTrackerListState state;
        // The folder is given with a trailing slash here and without one in other tests; both must
        // lead to tracker.lst inside it.
        InitTrackerListState(state, dir.path() + u'/', itfUsed);
        QCOMPARE(state.FInfoTrackerListFile, itfMissing);
        QCOMPARE(state.FTrackerListPathFileName, dir.filePath(u"tracker.lst"_s));

        // For a missing file this fills the list from the resource and also writes it to disk,
        // without telling the user.
        GetTrackerAnnounceList(state, nullptr);
        QCOMPARE(TrackerItemTexts(state.FTrackerAnnounceList), BuiltInTexts());
        QCOMPARE(ReadAll(state.FTrackerListPathFileName), BuiltInFileBytes());
        QVERIFY(state.FEditEnabled);
        // -1 means that no tracker has been chosen yet in this run, which is what allows a
        // preselection.
        QCOMPARE(state.FIndexLastTracker, -1);
        QVERIFY(boxes.Texts.isEmpty());
    }

    void unusableFileIsReplaced_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("message");
        // One bad line makes the whole file unusable, even with valid lines around it. Lines are
        // counted from 1.
        QTest::newRow("line without divider")
            << QByteArray("A|http://a.example/announce\r\nnot a tracker\r\nB|http://b.example/announce\r\n")
            << u"Missing divider in line 2 of tracker list file"_s;
        // An empty line is no exception: it has no divider and is reported as such. The byte-order
        // mark does not shift the line number.
        QTest::newRow("empty line among valid ones")
            << QByteArray("\xEF\xBB\xBF"
                          "A|http://a.example/announce\r\n\r\nB|http://b.example/announce\r\n")
            << u"Missing divider in line 2 of tracker list file"_s;
        // A name of blanks counts as empty. This row also uses bare LF line ends.
        QTest::newRow("empty name")
            << QByteArray("A|http://a.example/announce\n  |http://b.example/announce\n")
            << u"Missing tracker name or announce URL in line 2 of tracker list file"_s;
        QTest::newRow("empty URL")
            << QByteArray("A|\n") << u"Missing tracker name or announce URL in line 1 of tracker list file"_s;
        QTest::newRow("empty file") << QByteArray() << u"Tracker list file is empty"_s;
        // The mark is not content, so three bytes on disk are still an empty file.
        QTest::newRow("only a byte-order mark")
            << QByteArray("\xEF\xBB\xBF") << u"Tracker list file is empty"_s;
    }

    void unusableFileIsReplaced()
    {
        QFETCH(QByteArray, content);
        QFETCH(QString, message);
        QTemporaryDir dir;
        const QString path = dir.filePath(u"tracker.lst"_s);
        QVERIFY(WriteAll(path, content));
        TMessageBoxRecorder boxes;
        TTrackerListState state;
        InitTrackerListState(state, dir.path() + u'/', itfUsed);
        // Setting up the state does not look at the content, so a broken file still counts as
        // accessible. The read below is what changes it to itfEmptyOrInvalid.
        QCOMPARE(state.FInfoTrackerListFile, itfAccessible);

        GetTrackerAnnounceList(state, nullptr);
        // Exactly one message, although reading, falling back and rewriting all happen in this one
        // call.
        QCOMPARE(boxes.Texts, QStringList{DebugErrorMessageText(message, s_Read)});
        QCOMPARE(state.FInfoTrackerListFile, itfEmptyOrInvalid);
        // The built-in list once, nothing of the broken file, and it is the file now.
        QCOMPARE(TrackerItemTexts(state.FTrackerAnnounceList), BuiltInTexts());
        QCOMPARE(ReadAll(path), BuiltInFileBytes());
        QVERIFY(state.FEditEnabled);
    }

    void validFileIsReadAndSorted()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(u"tracker.lst"_s);
        // Unsorted, with bare LF and no line break at the end. The second "|" belongs to the URL,
        // so a line must be split at its first divider.
        const QByteArray content = "\xEF\xBB\xBF"
                                   "zeta|http://z.example/announce\n"
                                   "Alpha|http://a.example/announce?x=1|2\n"
                                   "mike|http://m.example/announce";
        QVERIFY(WriteAll(path, content));
        TMessageBoxRecorder boxes;
        TTrackerListState state;
        InitTrackerListState(state, dir.path(), itfUsed);
        GetTrackerAnnounceList(state, nullptr);
        QVERIFY(boxes.Texts.isEmpty());
        QCOMPARE(
            TrackerItemTexts(state.FTrackerAnnounceList),
            (QStringList{u"Alpha  [http://a.example/announce?x=1|2]"_s,
                         u"mike  [http://m.example/announce]"_s, u"zeta  [http://z.example/announce]"_s}));
        QCOMPARE(ReadAll(path), content); // a usable file is left alone
        // The lookup ignores letter case but needs the full display text; the bare name "mike"
        // below finds nothing.
        QCOMPARE(IndexOfTrackerItemText(state.FTrackerAnnounceList, u"MIKE  [HTTP://M.example/announce]"_s),
                 1);
        QCOMPARE(IndexOfTrackerItemText(state.FTrackerAnnounceList, u"mike"_s), -1);

        // What the single tracker editor saves reads back the same.
        QString error;
        // Saving writes the sorted list with the byte-order mark and CR LF, unlike the file read
        // above. Reading it back must give the same entries, including the URL that contains "|".
        QVERIFY(WriteTrackerListFile(path, state.FTrackerAnnounceList, error));
        TTrackerListState again;
        InitTrackerListState(again, dir.path(), itfUsed);
        QVERIFY(ReadTrackerListFile(again, nullptr));
        QCOMPARE(TrackerItemTexts(again.FTrackerAnnounceList), TrackerItemTexts(state.FTrackerAnnounceList));
        QVERIFY(ReadAll(path).startsWith("\xEF\xBB\xBF"
                                         "Alpha|http://a.example/announce?x=1|2\r\nmike|"));
    }

    void preselection_data()
    {
        QTest::addColumn<QString>("tracker"); // empty: key missing
        QTest::addColumn<int>("lastTracker");
        QTest::addColumn<int>("expected");
        QTest::addColumn<bool>("diagnostic");
        QTest::newRow("other letter case") << u"MIKE"_s << -1 << 1 << false;
        // "alpha" matches both "Alpha" at 0 and "ALPHA" at 2; the lower index wins.
        QTest::newRow("first of equal names") << u"alpha"_s << -1 << 0 << false;
        QTest::newRow("-1 means none") << u"-1"_s << -1 << -1 << false;
        QTest::newRow("unknown name") << u"nobody"_s << -1 << -1 << false;
        // "mike" is in the list, but a tracker with index 2 was already chosen, so the configured
        // one must not replace it.
        QTest::newRow("already chosen in this run") << u"mike"_s << 2 << -1 << false;
        // An empty value stands for leaving the key out, which gives no preselection and a
        // diagnostic. An unknown name, in contrast, is passed over silently.
        QTest::newRow("unreadable key") << QString() << -1 << -1 << true;
    }

    void preselection()
    {
        QFETCH(QString, tracker);
        QFETCH(int, lastTracker);
        QFETCH(int, expected);
        QFETCH(bool, diagnostic);
        // Each entry holds the URL first and then the name, the reverse of the order in the file.
        const TTrackerAnnounceList list{{u"http://a.example/1"_s, u"Alpha"_s},
                                        {u"http://m.example/"_s, u"mike"_s},
                                        {u"http://a.example/2"_s, u"ALPHA"_s}};
        TMemIniFile config{QString()};
        // Another key keeps the section present in each row, so the last row tests a missing key
        // and not a missing section.
        config.WriteString(u"CreateTorrent"_s, u"PrivateTorrent"_s, u"1"_s);
        if (!tracker.isEmpty())
            config.WriteString(u"CreateTorrent"_s, u"Tracker"_s, tracker);
        TMessageBoxRecorder boxes;
        QCOMPARE(GetIndexTrackerToPreselect(list, &config, lastTracker, nullptr), expected);
        const QStringList wanted =
            diagnostic
                ? QStringList{DebugErrorMessageText(UnreadableKeyMessage(u"Tracker"_s, u"CreateTorrent"_s),
                                                    u"PopulateTrackerCombobox -> ReadString"_s)}
                : QStringList{};
        QCOMPARE(boxes.Texts, wanted);
    }

    void statesWithoutUsableFile()
    {
        TMessageBoxRecorder boxes;
        // No application data folder: built-in list, nothing written, no editing.
        TTrackerListState state;
        // Without a folder there is no path to write to, so the built-in list is used for this run
        // and editing stays off. No message is expected from these calls.
        InitTrackerListState(state, QString(), itfFailedToCreateFolders);
        QVERIFY(!state.FPathAnnounceListExists);
        QVERIFY(state.FTrackerListPathFileName.isEmpty());
        GetTrackerAnnounceList(state, nullptr);
        QCOMPARE(TrackerItemTexts(state.FTrackerAnnounceList), BuiltInTexts());
        QVERIFY(!state.FEditEnabled);
        QVERIFY(boxes.Texts.isEmpty());

        TTrackerListState bad;
        // A save error is an outcome, not a valid starting state. The call must report an internal
        // fault and leave the list empty instead of falling back to the built-in one.
        bad.FInfoTrackerListFile = itfIOErrorSaving;
        GetTrackerAnnounceList(bad, nullptr);
        QCOMPARE(boxes.Texts,
                 QStringList{DebugErrorMessageText(s_InvalidParameter, u"GetTrackerAnnounceList"_s)});
        QVERIFY(bad.FTrackerAnnounceList.isEmpty());
    }

    void fileSystemFailures()
    {
        QTemporaryDir dir;
        TMessageBoxRecorder boxes;

        // A tracker list "file" that cannot be read.
        QVERIFY(QDir(dir.path()).mkdir(u"app"_s));
        // A folder named tracker.lst exists but cannot be read as a file, which forces a read
        // error without changing permissions.
        QVERIFY(QDir(dir.filePath(u"app"_s)).mkdir(u"tracker.lst"_s));
        TTrackerListState unreadable;
        InitTrackerListState(unreadable, dir.filePath(u"app"_s), itfUsed);
        // The existence check is satisfied by the folder; the error appears when the content is
        // read.
        QCOMPARE(unreadable.FInfoTrackerListFile, itfAccessible);
        GetTrackerAnnounceList(unreadable, nullptr);
        QCOMPARE(unreadable.FInfoTrackerListFile, itfIOErrorReading);
        // After a read error the path is cleared and editing is off, so the unreadable entry is
        // not used as a place to save. The built-in list still serves this run.
        QVERIFY(unreadable.FTrackerListPathFileName.isEmpty());
        QVERIFY(!unreadable.FEditEnabled);
        QCOMPARE(TrackerItemTexts(unreadable.FTrackerAnnounceList), BuiltInTexts());
        QCOMPARE(boxes.Boxes.size(), size_t(1));
        QVERIFY(boxes.Texts.first().endsWith(u"[DEBUG__ReadTrackerListFile]"_s));
        QVERIFY(boxes.Boxes.front().Diagnostic);

        // A folder that is really a file: the list is used but cannot be saved.
        boxes.Clear();
        // Nothing can exist below a plain file, so tracker.lst first counts as missing. Writing
        // the built-in list there then fails, which turns the state into itfIOErrorSaving but
        // keeps the list in memory.
        QVERIFY(WriteFile(dir.filePath(u"plain"_s)));
        TTrackerListState unsaveable;
        InitTrackerListState(unsaveable, dir.filePath(u"plain"_s), itfUsed);
        QCOMPARE(unsaveable.FInfoTrackerListFile, itfMissing);
        GetTrackerAnnounceList(unsaveable, nullptr);
        QCOMPARE(TrackerItemTexts(unsaveable.FTrackerAnnounceList), BuiltInTexts());
        QCOMPARE(unsaveable.FInfoTrackerListFile, itfIOErrorSaving);
        QCOMPARE(boxes.Texts.size(), 1);
        QVERIFY(boxes.Texts.first().endsWith(u"[DEBUG__SaveTrackerListFile]"_s));

        // Reading a file that went away meanwhile.
        boxes.Clear();
        TTrackerListState gone;
        // The path is set by hand, skipping InitTrackerListState, to imitate a file that vanished
        // between the check and the read.
        gone.FTrackerListPathFileName = dir.filePath(u"gone.lst"_s);
        QVERIFY(!ReadTrackerListFile(gone, nullptr));
        QCOMPARE(boxes.Texts, QStringList{DebugErrorMessageText(u"File '"_s + gone.FTrackerListPathFileName +
                                                                    u"' does not exist."_s,
                                                                u"ReadTrackerListFile -> FileExists"_s)});
        // The return value false speaks of the file alone; the list has still been filled with the
        // built-in entries.
        QCOMPARE(TrackerItemTexts(gone.FTrackerAnnounceList), BuiltInTexts());
    }

    void announceUrls_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<bool>("valid");
        QTest::newRow("http") << u"http://t.example/announce"_s << true;
        QTest::newRow("https, any case") << u"HTTPS://t.example:443/announce?k=1"_s << true;
        QTest::newRow("udp with port") << u"udp://t.example:6969"_s << true;
        // An IPv6 address in brackets contains colons itself, so they must not be taken for the
        // one before the port.
        QTest::newRow("udp address") << u"Udp://[2001:db8::1]:6969/announce"_s << true;
        QTest::newRow("user part") << u"http://u:p@t.example/a"_s << true;
        QTest::newRow("scheme only") << u"https://"_s << false;
        QTest::newRow("no host") << u"udp:///announce"_s << false;
        // A port or a pair of brackets does not replace the host, which must not be empty.
        QTest::newRow("port only") << u"http://:80/announce"_s << false;
        QTest::newRow("empty brackets") << u"udp://[]:80"_s << false;
        QTest::newRow("blank inside") << u"https://t.example/a b"_s << false;
        QTest::newRow("other scheme") << u"wss://t.example/announce"_s << false;
        QTest::newRow("no slashes") << u"udp:t.example:80"_s << false;
    }

    void announceUrls()
    {
        QFETCH(QString, url);
        QFETCH(bool, valid);
        QCOMPARE(IsValidTrackerAnnounce(url), valid);
        // The announce list takes every URL the single list takes.
        const QStringList two{url, u"http://other.example/"_s};
        QCOMPARE(CheckAnnounceList(two), valid ? alcValid : alcInvalidAnnounce);
    }

    void trimAnnounceList_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("trimmed");
        // Each line is trimmed and lines of blanks count as empty. Empty lines at both ends
        // vanish, and a run of them between URLs shrinks to the one that separates two tiers.
        QTest::newRow("three tiers, several empty lines")
            << u"\n \n  http://a.example/1  \n\thttp://a.example/2\n\n\n \nhttp://b.example/\n\n\n\nhttp://c.example/\n\n"_s
            << u"http://a.example/1\nhttp://a.example/2\n\nhttp://b.example/\n\nhttp://c.example/"_s;
        // Three CR LF in a row are two empty lines and become one. The lone CR is a single line
        // break, so the last two URLs stay in the same tier.
        QTest::newRow("CR LF and CR")
            << u"http://a.example/\r\n\r\n\r\nhttp://b.example/\rhttp://c.example/\r\n"_s
            << u"http://a.example/\n\nhttp://b.example/\nhttp://c.example/"_s;
        QTest::newRow("only blanks") << u"  \n\t\n"_s << QString();
        QTest::newRow("empty") << QString() << QString();
    }

    void trimAnnounceList()
    {
        QFETCH(QString, text);
        QFETCH(QString, trimmed);
        QCOMPARE(TrimAnnounceList(text), trimmed);
        // Trimming a trimmed text must change nothing, so callers may apply it more than once.
        QCOMPARE(TrimAnnounceList(trimmed), trimmed);
        // Splitting works on the untrimmed text and keeps the empty line between tiers as an empty
        // entry. Empty text needs its own case, because split() would return one empty string
        // instead of an empty list.
        QCOMPARE(SplitAnnounceList(text), trimmed.isEmpty() ? QStringList() : trimmed.split(u'\n'));
    }

    void validateAnnounceList_data()
    {
        QTest::addColumn<QString>("text"); // trimmed
        QTest::addColumn<int>("mode");
        QTest::addColumn<bool>("answerYes");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<QString>("caption");
        QTest::addColumn<QString>("message"); // empty: no box
        // The modes are kept as int to fit the column type; validateAnnounceList() casts them
        // back.
        const int apply = int(TAnnounceListMode::Apply), load = int(TAnnounceListMode::Load),
                  save = int(TAnnounceListMode::Save);
        const QString two = u"HTTP://a.example/announce\n\nhttp://b.example/announce"_s;
        const QString invalid = u"The list contains at least one invalid announce URL."_s;
        const QString none = u"The list does not contain any announce URLs."_s;
        const QString loadCancelled = u"\r\rLoad announce list from disk was cancelled."_s;
        const QString saveCancelled = u"\r\rSave announce list to disk was cancelled."_s;
        const QString question =
            u"The list cannot be used for multi-tracker torrents because it contains only one "
            "announce URL.\r\rContinue anyway?"_s;
        // A capitalised scheme and an empty line between tiers are both accepted without a box.
        QTest::newRow("two tiers") << two << apply << false << true << QString() << QString();
        QTest::newRow("https and udp")
            << u"HTTPS://a.example/announce\nhttp://b.example/\n\nudp://c.example:80"_s << apply << false
            << true << QString() << QString();
        // The reason is the same in the three modes, but loading and saving add that the action
        // was cancelled, and the caption names the action.
        QTest::newRow("ftp refused on load") << u"http://b.example/\n\nftp://a.example:80"_s << load << false
                                             << false << u" Load announce list"_s << invalid + loadCancelled;
        QTest::newRow("no host on apply") << u"https://a.example/announce\nudp://:6969"_s << apply << false
                                          << false << u" Invalid announce list"_s << invalid;
        QTest::newRow("blank inside on save") << u"http://a.example/x y\nhttp://b.example/"_s << save << false
                                              << false << u" Save announce list"_s << invalid + saveCancelled;
        QTest::newRow("empty on apply")
            << QString() << apply << false << false << u" Invalid announce list"_s << none;
        QTest::newRow("empty on save")
            << QString() << save << false << false << u" Save announce list"_s << none + saveCancelled;
        // When applying, a single URL is refused outright. The row answers Yes to show that no
        // question is asked.
        QTest::newRow("one URL on apply")
            << u"http://a.example/"_s << apply << true << false << u" Invalid announce list"_s
            << u"The list contains only one announce URL."_s;
        // Loading and saving ask instead of refusing, and the answer becomes the result.
        QTest::newRow("one URL on load, yes")
            << u"http://a.example/"_s << load << true << true << u" Load announce list"_s << question;
        // After No the text gets no "was cancelled" part, since the user has just decided it.
        QTest::newRow("one URL on save, no")
            << u"http://a.example/"_s << save << false << false << u" Save announce list"_s << question;
    }

    void validateAnnounceList()
    {
        QFETCH(QString, text);
        QFETCH(int, mode);
        QFETCH(bool, answerYes);
        QFETCH(bool, valid);
        QFETCH(QString, caption);
        QFETCH(QString, message);
        TMessageBoxRecorder boxes;
        // Just a Yes/No question gets the answer of the row; other boxes get their own default, as
        // when nobody answers.
        boxes.Answer = [answerYes](const TMessageBoxRequest &ARequest) {
            return ARequest.Buttons == TMsgButtons::YesNo ? (answerYes ? TMsgResult::Yes : TMsgResult::No)
                                                          : ARequest.Default;
        };
        QCOMPARE(ValidateAnnounceList(text, static_cast<TAnnounceListMode>(mode), nullptr), valid);
        // Rows without a message must not open a box at all, so there is no box to look at below.
        if (message.isEmpty()) {
            QVERIFY(boxes.Boxes.empty());
            return;
        }
        QCOMPARE(boxes.Boxes.size(), size_t(1));
        QCOMPARE(boxes.Boxes.front().Caption, caption);
        QCOMPARE(boxes.Boxes.front().Text, message);
        if (message.endsWith(u"Continue anyway?"_s)) {
            QCOMPARE(boxes.Boxes.front().Buttons, TMsgButtons::YesNo);
            QCOMPARE(boxes.Boxes.front().Icon, TMsgIcon::Warning);
            QCOMPARE(boxes.Boxes.front().Default, TMsgResult::No); // unattended runs do not go on
        }
    }

    void announceListFiles()
    {
        QTemporaryDir dir;
        TMessageBoxRecorder boxes;
        const QString path = dir.filePath(u"list.anl"_s);
        // Mixes stray blanks, runs of empty lines and a non-ASCII letter, so that trimming and
        // UTF-8 are both exercised.
        const QString messy =
            u"  http://a.example/1\nhttp://a.example/ä\n\n\n\nhttp://b.example/\n \n\nhttp://c.example/\n"_s;
        // The text is trimmed before it is passed on. The file then has CR LF after each line, the
        // last one too, and no byte-order mark, unlike the tracker list file.
        QVERIFY(WriteAnnounceListFile(path, TrimAnnounceList(messy), nullptr));
        QCOMPARE(ReadAll(path), u"http://a.example/1\r\nhttp://a.example/ä\r\n\r\nhttp://b.example/\r\n\r\n"
                                "http://c.example/\r\n"_s.toUtf8());
        QString text;
        QVERIFY(ReadAnnounceListFile(path, text, nullptr));
        // Both sides are trimmed because the text read back may differ from the original in outer
        // blanks and empty lines.
        QCOMPARE(TrimAnnounceList(text), TrimAnnounceList(messy));

        // Exactly 16 kB is still read, one byte more is refused.
        const QByteArray line = "http://tracker.example/announce\r\n";
        // Whole lines of 33 bytes rarely fill the limit exactly, so the remainder, at most 32
        // bytes, is filled with blanks. The size is what counts here, not the text.
        QByteArray big = line.repeated(c_MaxAnnounceListFileSize / line.size());
        big += QByteArray(c_MaxAnnounceListFileSize - big.size(), ' ');
        QVERIFY(WriteAll(path, big));
        QVERIFY(ReadAnnounceListFile(path, text, nullptr));
        QVERIFY(WriteAll(path, big + ' '));
        QVERIFY(!ReadAnnounceListFile(path, text, nullptr));
        // The first box of this test, which also proves that the writing and reading above stayed
        // silent.
        QVERIFY(boxes.Boxes.size() == 1);
        QCOMPARE(boxes.Boxes.back().Caption, u" Invalid announce list"_s);
        QCOMPARE(boxes.Boxes.back().Text,
                 u"The announce list is too big (file size is greater than 16 kB).\r\r"
                 "Load announce list from disk was cancelled."_s);

        // No size for a missing file; a folder has a size but cannot be read.
        QVERIFY(!ReadAnnounceListFile(dir.filePath(u"missing.anl"_s), text, nullptr));
        QCOMPARE(boxes.Boxes.back().Caption, u" I/O Error"_s);
        // The system's text for "no such file" comes first, then the general message. The folder
        // below gets a different one, which names the path.
        QCOMPARE(boxes.Boxes.back().Text,
                 SysErrorMessage(ENOENT) + u"\r\rThe announce list file could not be opened or read."_s);
        const QString folder = dir.filePath(u"folder.anl"_s);
        QVERIFY(QDir().mkdir(folder));
        QVERIFY(!ReadAnnounceListFile(folder, text, nullptr));
        QCOMPARE(boxes.Boxes.back().Caption, u" I/O Error"_s);
        QVERIFY2(boxes.Boxes.back().Text.endsWith(
                     u".\r\rThe announce list could not be read from file '%1'."_s.arg(folder)),
                 qPrintable(boxes.Boxes.back().Text));

        // Writing fails below a plain file and onto a folder, leaving nothing behind.
        boxes.Clear();
        QVERIFY(WriteFile(dir.filePath(u"plain"_s)));
        // Two ways to fail: the parent is a plain file, so nothing can be created in it, and the
        // target name is taken by a folder.
        QVERIFY(!WriteAnnounceListFile(dir.filePath(u"plain/x.anl"_s), u"http://a/\nhttp://b/"_s, nullptr));
        QVERIFY(!WriteAnnounceListFile(folder, u"http://a/\nhttp://b/"_s, nullptr));
        QCOMPARE(boxes.Boxes.size(), size_t(2));
        for (const TMessageBoxRequest &box : boxes.Boxes) {
            QCOMPARE(box.Caption, u" I/O Error"_s);
            QVERIFY2(box.Text.endsWith(u".\r\rThe announce list could not be saved to disk."_s),
                     qPrintable(box.Text));
        }
        // The failed write must not have removed or replaced the folder.
        QVERIFY(QFileInfo(folder).isDir());
        // Hidden entries are listed as well, so a temporary file left by a failed write would be
        // noticed. The missing.anl that was asked for above must not have been created either.
        QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
                 (QStringList{u"folder.anl"_s, u"list.anl"_s, u"plain"_s}));
    }
};

// No GUI application is needed, since the tests read messages from the recorder instead of a
// window.
QTEST_GUILESS_MAIN(TstTrackerList)
#include "tst_trackerlist.moc"
