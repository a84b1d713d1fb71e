// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (c) Sonoquill developers
#include "TestSupport.h"
#include "files/uSupportedFiles.h"
#include "files/uThrdEnumFiles.h"
#include "misc/uPostedMessage.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <cerrno>
#include <memory>

using namespace Qt::StringLiterals;

namespace {

// Tests three things: the filter that keeps the files a page accepts, the threaded folder search,
// and the count of physical cores. The filter works on plain path strings, while the search and
// the core count read trees written to temporary directories. A search runs inside a TSearchRun,
// whose window records posted messages and whose end handler collects the found files; RunToEnd
// starts it and pumps events until that handler has run. Slots run in declaration order, so the
// tree from initTestCase and the pool folder from SearchPoolOfWorkers exist by the time later
// tests read them.
const QStringList c_FilterInput{u"/m/a.APE"_s,  u"/m/b.flac"_s, u"/m/c.Flac"_s,     u"/m/d.mkw"_s,
                                u"/m/e.shn"_s,  u"/m/f.wav"_s,  u"/m/g.WV"_s,       u"/m/h.torrent"_s,
                                u"/m/i.mp3"_s,  u"/m/flac"_s,   u"/m/j.flac.txt"_s, u"/m.flac/k"_s,
                                u"/m/l.wave"_s, u"/m/m.md5"_s,  u"/m/n.FFP"_s};

// The target need not exist, which lets initTestCase make a dangling link. A failed check marks
// the test as failed but returns only from this helper.
void Link(const QString &ATarget, const QString &ALink)
{
    QVERIFY2(QFile::link(ATarget, ALink), qPrintable(ALink));
}

// Stands in for the "searching" window: records the messages posted to it.
class TSearchingWindow final : public QObject {
public:
    QList<QPair<unsigned, WPARAM>> Messages;

protected:
    bool event(QEvent *AEvent) override
    {
        // The type check has to come before the cast below, because other events, such as deferred
        // deletes, also arrive here and are not a TMessageEvent.
        if (AEvent->type() != TMessageEvent::EventType())
            return QObject::event(AEvent);
        const auto *message = static_cast<TMessageEvent *>(AEvent);
        Messages.append({message->Msg, message->WParam});
        return true;
    }
};

// One search with its searching window and end handler, as the main window
// holds them; the search goes first when the run is destroyed.
struct TSearchRun {
    // The handler captures this and reads Search, so the object must stay at its address, and the
    // search may only be started once the constructor has assigned Search.
    TSearchRun(const QStringList &AFolders, bool AIncludeSubfolders, int APageIndex)
    {
        Search = std::make_unique<TEnumFilesSearch>(AFolders, AIncludeSubfolders, APageIndex, &Window,
                                                    &Context, [this] {
                                                        ++DoneCount;
                                                        Found += Search->TakeFoundFiles();
                                                    });
    }
    TSearchingWindow Window;
    QObject Context;
    // A count rather than a flag, so that a handler running twice shows up as 2.
    int DoneCount = 0;
    QStringList Found;
    // Declared last because members are destroyed in reverse order: the search holds pointers to
    // Window and Context, and its handler writes DoneCount and Found.
    std::unique_ptr<TEnumFilesSearch> Search;
};

// Makes results comparable: the root prefix is cut and the list sorted, since threads find files
// in no fixed order. Sorting goes by character code, so expected lists must have capitals before
// small letters and "A/deep" before "A/Ü". A path outside the root stays whole and so shows up in
// a failed comparison.
QStringList Relative(const QString &ARoot, const QStringList &APaths)
{
    QStringList result;
    for (const QString &path : APaths)
        result << (path.startsWith(ARoot) ? path.mid(ARoot.size()) : path);
    result.sort();
    return result;
}

} // namespace

class TTestEnumFiles : public QObject {
    Q_OBJECT

private:
    QTemporaryDir FDir;
    QString FRoot; // the small tree, with trailing '/'
    TMessageBoxRecorder FBoxes;

    // Works for complete and terminated searches alike, since both must end with one handler call
    // and a single WM_CLOSE carrying 1.
    void RunToEnd(TSearchRun &ARun)
    {
        ARun.Search->Start();
        // Keeps the event loop running while it waits, as the handler and the window message are
        // delivered through it. The messages are compared without a further wait, so the close
        // must have arrived by then.
        QTRY_COMPARE(ARun.DoneCount, 1);
        const QList<QPair<unsigned, WPARAM>> closed{{WM_CLOSE, 1}};
        QCOMPARE(ARun.Window.Messages, closed);
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(FDir.isValid());
        FRoot = FDir.path() + u"/tree/"_s;
        QVERIFY(WriteFile(FRoot + u"top.flac"_s));
        QVERIFY(WriteFile(FRoot + u"top.mp3"_s));
        // Hidden files and, below, the files in a hidden folder are missing from the expected
        // results although their extension fits.
        QVERIFY(WriteFile(FRoot + u".hidden.flac"_s));
        QVERIFY(WriteFile(FRoot + u"A/a1.flac"_s));
        QVERIFY(WriteFile(FRoot + u"A/a2.WAV"_s));
        QVERIFY(WriteFile(FRoot + u"A/a3.txt"_s));
        QVERIFY(WriteFile(FRoot + u"A/Ünïcode ♪.wv"_s));
        QVERIFY(WriteFile(FRoot + u"A/.hiddendir/h.flac"_s));
        QVERIFY(WriteFile(FRoot + u"A/deep/d1/d2/d3/d4/d5/deep.flac"_s));
        QVERIFY(WriteFile(FRoot + u"B/b1.flac"_s));
        QVERIFY(WriteFile(FRoot + u"B/.b.flac"_s));
        // An empty folder, for the row where one of two start folders yields nothing.
        QVERIFY(QDir().mkpath(FRoot + u"C"_s));
        // Points back to the root of the tree; a search that followed it would go round in a
        // circle or report files twice.
        Link(FRoot, FRoot + u"B/loop"_s);
        // A link to a file counts as a file and is reported under its own name, while the dangling
        // one is left out.
        Link(FRoot + u"A/a1.flac"_s, FRoot + u"B/link.flac"_s);
        Link(FRoot + u"missing.flac"_s, FRoot + u"B/dangling.flac"_s);
        // A link to a folder with a file's extension: it must be neither reported as a file nor
        // entered.
        Link(FRoot + u"A"_s, FRoot + u"B/folderlink.flac"_s);
    }

    // Runs before each data row too, so a test that expects exactly one message box counts only
    // its own.
    void init() { FBoxes.Clear(); }

    void GetSupportedFiles_data()
    {
        QTest::addColumn<int>("page");
        QTest::addColumn<QStringList>("expected");
        // Matching ignores case and looks at the last extension of the file name only: "c.Flac"
        // passes, while "j.flac.txt", "m.flac/k" and the bare name "flac" do not.
        const QStringList audio{u"/m/a.APE"_s, u"/m/b.flac"_s, u"/m/c.Flac"_s, u"/m/d.mkw"_s,
                                u"/m/e.shn"_s, u"/m/f.wav"_s,  u"/m/g.WV"_s};
        QTest::newRow("1 create torrent") << 1 << c_FilterInput;
        QTest::newRow("2 check torrent") << 2 << QStringList{u"/m/h.torrent"_s};
        QTest::newRow("3 properties") << 3 << audio;
        QTest::newRow("4 test") << 4 << QStringList{u"/m/a.APE"_s, u"/m/b.flac"_s, u"/m/c.Flac"_s,
                                                    u"/m/d.mkw"_s, u"/m/e.shn"_s,  u"/m/g.WV"_s};
        QTest::newRow("5 SBE") << 5 << audio;
        QTest::newRow("6 spectral") << 6
                                    << QStringList{u"/m/b.flac"_s, u"/m/c.Flac"_s, u"/m/f.wav"_s,
                                                   u"/m/g.WV"_s};
        QTest::newRow("7 lossy") << 7 << QStringList{u"/m/a.APE"_s, u"/m/b.flac"_s, u"/m/c.Flac"_s,
                                                     u"/m/e.shn"_s, u"/m/f.wav"_s,  u"/m/g.WV"_s};
        QTest::newRow("9 strip header") << 9 << audio;
        QTest::newRow("10 seek tables") << 10 << QStringList{u"/m/e.shn"_s};
        QTest::newRow("11 verify checksums") << 11 << QStringList{u"/m/m.md5"_s, u"/m/n.FFP"_s};
        // Drops the last two of the 15 inputs, the checksum files, so these must stay at the end
        // of c_FilterInput.
        QTest::newRow("12 create checksums") << 12 << c_FilterInput.mid(0, c_FilterInput.size() - 2);
        // Only folders stand for shows; none of these paths is one.
        QTest::newRow("13 check shows") << 13 << QStringList{};
    }

    void GetSupportedFiles()
    {
        QFETCH(int, page);
        QFETCH(QStringList, expected);
        // A copy, because the filter edits the list in place; the input order must survive it.
        QStringList files = c_FilterInput;
        ::GetSupportedFiles(files, page, nullptr);
        QCOMPARE(files, expected);
        QVERIFY(FBoxes.Texts.isEmpty());

        // The file dialogs offer the same extensions.
        const std::optional<QStringList> extensions = GetSupportedExtensions(page);
        QVERIFY(extensions.has_value());
        // These pages do not choose by a list of extensions, so they return an empty list, which
        // differs from the missing value an invalid page gives.
        if (page == 1 || page == 12 || page == 13) {
            QVERIFY(extensions->isEmpty());
        } else {
            QStringList byExtension;
            for (const QString &file : c_FilterInput) {
                const QString name = file.section(u'/', -1);
                // The dot test is needed because section returns the whole string when there is no
                // separator: "flac" would become ".flac" and match. "/m/c.Flac" gives ".flac" and
                // matches; "/m.flac/k" gives the name "k" and is skipped.
                if (name.contains(u'.') && extensions->contains(u'.' + name.section(u'.', -1).toLower()))
                    byExtension << file;
            }
            QCOMPARE(byExtension, expected);
        }
    }

    void GetSupportedFilesInvalidPage_data()
    {
        QTest::addColumn<int>("page");
        QTest::newRow("0") << 0;
        QTest::newRow("8") << 8;
        QTest::newRow("14") << 14;
        QTest::newRow("-1") << -1;
    }

    // An unknown page leaves the list untouched and shows one diagnostic. The box count is checked
    // before GetSupportedExtensions is called, so it covers the filter alone.
    void GetSupportedFilesInvalidPage()
    {
        QFETCH(int, page);
        QStringList files = c_FilterInput;
        ::GetSupportedFiles(files, page, nullptr);
        QCOMPARE(files, c_FilterInput);
        QCOMPARE(FBoxes.Texts.size(), 1);
        QVERIFY(FBoxes.HasDiagnostic(u"Invalid parameter"_s, u"GetSupportedFiles"_s));
        QVERIFY(!GetSupportedExtensions(page).has_value());
    }

    // Folders are given relative to FRoot and end with '/'; an empty string stands for the root of
    // the tree itself.
    void Search_data()
    {
        QTest::addColumn<QStringList>("folders");
        QTest::addColumn<bool>("subfolders");
        QTest::addColumn<int>("page");
        QTest::addColumn<QStringList>("expected");
        const QStringList all{u"A/a1.flac"_s,      u"A/a2.WAV"_s,  u"A/deep/d1/d2/d3/d4/d5/deep.flac"_s,
                              u"A/Ünïcode ♪.wv"_s, u"B/b1.flac"_s, u"B/link.flac"_s,
                              u"top.flac"_s};
        QTest::newRow("subfolders") << QStringList{u""_s} << true << 3 << all;
        QTest::newRow("subfolders, a page without .wav")
            << QStringList{u""_s} << true << 4
            << QStringList{u"A/a1.flac"_s,      u"A/deep/d1/d2/d3/d4/d5/deep.flac"_s,
                           u"A/Ünïcode ♪.wv"_s, u"B/b1.flac"_s,
                           u"B/link.flac"_s,    u"top.flac"_s};
        QTest::newRow("top folder only") << QStringList{u""_s} << false << 3 << QStringList{u"top.flac"_s};
        QTest::newRow("two folders without subfolders")
            << QStringList{u"A/"_s, u"B/"_s} << false << 3
            << QStringList{u"A/a1.flac"_s, u"A/a2.WAV"_s, u"A/Ünïcode ♪.wv"_s, u"B/b1.flac"_s,
                           u"B/link.flac"_s};
        QTest::newRow("two folders with subfolders")
            << QStringList{u"A/"_s, u"C/"_s} << true << 4
            << QStringList{u"A/a1.flac"_s, u"A/deep/d1/d2/d3/d4/d5/deep.flac"_s, u"A/Ünïcode ♪.wv"_s};
        // A folder that does not exist gives an empty result, and Search also checks that no
        // message box appears.
        QTest::newRow("missing folder") << QStringList{u"none/"_s} << true << 3 << QStringList{};
    }

    void Search()
    {
        QFETCH(QStringList, folders);
        QFETCH(bool, subfolders);
        QFETCH(int, page);
        QFETCH(QStringList, expected);
        for (QString &folder : folders)
            folder.prepend(FRoot);
        TSearchRun run(folders, subfolders, page);
        RunToEnd(run);
        QCOMPARE(Relative(FRoot, run.Found), expected);
        QVERIFY(!run.Search->Terminated());
        // The end handler has already taken the files, and taking them empties the search's list.
        QVERIFY(run.Search->TakeFoundFiles().isEmpty());
        QVERIFY2(FBoxes.Texts.isEmpty(), qPrintable(FBoxes.Texts.join(u'|')));
    }

    // The one worker finds the queue empty and reports at once.
    void SearchFolderWithoutSubfolders()
    {
        TSearchRun run({FRoot + u"A/deep/d1/d2/d3/d4/d5/"_s}, true, 3);
        RunToEnd(run);
        QCOMPARE(Relative(FRoot, run.Found), QStringList{u"A/deep/d1/d2/d3/d4/d5/deep.flac"_s});
        // The folder holds just one file, so there is no subfolder that would call for a second
        // worker.
        QCOMPARE(run.Search->WorkersStarted(), 1);
    }

    void SearchPoolOfWorkers()
    {
        const int cores = GetNumberOfPhysicalProcessorCores();
        // More subfolders than workers may be active at once, so the limit comes into play: with 4
        // cores, 7 folders and 14 files.
        const int count = cores + 3;
        const QString root = FDir.path() + u"/pool/"_s;
        QStringList expected;
        for (int i = 0; i < count; ++i) {
            for (const QString &name : {u"S%1/x.flac"_s, u"S%1/n/y.flac"_s}) {
                QVERIFY(WriteFile(root + name.arg(i)));
                expected << name.arg(i);
            }
        }
        // Needed because text order differs from creation order: "S0/n/y.flac" comes before
        // "S0/x.flac", and "S10" before "S2".
        expected.sort();
        TSearchRun run({root}, true, 4);
        RunToEnd(run);
        QCOMPARE(Relative(root, run.Found), expected);
        // MaxWorkers limits how many are active together, not how many start in total, so
        // WorkersStarted may be larger.
        QCOMPARE(run.Search->MaxWorkers(), cores);
        // A worker that starts after the last folder was taken reports at once.
        QVERIFY(run.Search->WorkersStarted() >= count);
        // How far workers overlap depends on thread scheduling, so only the bounds can be tested.
        QVERIFY(run.Search->PeakActiveWorkers() >= 1);
        QVERIFY(run.Search->PeakActiveWorkers() <= cores);
    }

    // Terminated while the first worker reads its folder: no worker starts
    // after that, the running ones stop early, the result is partial.
    void TerminateMidSearch()
    {
        const QString root = FDir.path() + u"/cancel/"_s;
        const int count = 2 * GetNumberOfPhysicalProcessorCores() + 2;
        QVERIFY(WriteFile(root + u"top.flac"_s));
        for (int i = 0; i < count; ++i) {
            QVERIFY(WriteFile(root + u"S%1/x.flac"_s.arg(i)));
            QVERIFY(WriteFile(root + u"S%1/n/y.flac"_s.arg(i)));
        }
        TSearchRun run({root}, true, 4);
        TEnumFilesSearch *search = run.Search.get();
        // Set before Start so that the first folder read already sees it. The root passes, and the
        // first subfolder read ends the search; the comparison relies on the trailing '/' in root.
        search->SetFolderReadHook([search, root](const QString &AFolder) {
            if (AFolder != root)
                search->Terminate();
        });
        RunToEnd(run);
        QVERIFY(run.Search->Terminated());
        QVERIFY(run.Found.contains(root + u"top.flac"_s));
        // A full search would find two files per subfolder plus top.flac: with 4 cores that is 10
        // folders and 21 files, so a partial result has at most 20.
        QVERIFY(run.Found.size() < 2 * count + 1);
        QVERIFY(run.Search->WorkersStarted() >= 1);
        QVERIFY(run.Search->WorkersStarted() <= run.Search->MaxWorkers());
        // Delivers what is still queued, so that a late second handler call or close message would
        // be counted below.
        QCoreApplication::processEvents();
        QCOMPARE(run.DoneCount, 1);
        QCOMPARE(run.Window.Messages.size(), 1);
    }

    // Destroying the search waits for its threads; the end handler it queued
    // does not run any more.
    void DestroyRightAfterTerminate()
    {
        {
            // A search that was never started must also be destroyed without hanging.
            TSearchRun idle({FRoot}, true, 3);
        }
        TSearchRun run({FDir.path() + u"/pool/"_s}, true, 4);
        run.Search->Start();
        run.Search->Terminate();
        // No events are processed between Start and this line, so the handler cannot have run
        // before the search is gone.
        run.Search.reset();
        QCoreApplication::processEvents();
        QCOMPARE(run.DoneCount, 0);
        const QList<QPair<unsigned, WPARAM>> closed{{WM_CLOSE, 1}};
        // Unlike the handler, the close message still arrives, because it was posted to the
        // window, which outlives the search.
        QCOMPARE(run.Window.Messages, closed);
    }

    void PhysicalProcessorCores_data()
    {
        QTest::addColumn<QStringList>("files"); // path, then content
        QTest::addColumn<int>("expected");
        QTest::addColumn<QString>("info");
        QTest::addColumn<int>("error");
        const QString cpu = u"sys/devices/system/cpu/"_s;
        // A core is a distinct pair of package and core id: cpu0 and cpu1 share (0, 0), cpu2 adds
        // (0, 1) and cpu10 adds (1, 0), which makes 3. The cpufreq entry begins with "cpu" but has
        // no number after it and must not count.
        QTest::newRow("sysfs, siblings and two packages")
            << QStringList{cpu + u"cpu0/topology/physical_package_id"_s,
                           u"0\n"_s,
                           cpu + u"cpu0/topology/core_id"_s,
                           u"0\n"_s,
                           cpu + u"cpu1/topology/physical_package_id"_s,
                           u"0\n"_s,
                           cpu + u"cpu1/topology/core_id"_s,
                           u"0\n"_s,
                           cpu + u"cpu2/topology/physical_package_id"_s,
                           u"0\n"_s,
                           cpu + u"cpu2/topology/core_id"_s,
                           u"1\n"_s,
                           cpu + u"cpu10/topology/physical_package_id"_s,
                           u"1\n"_s,
                           cpu + u"cpu10/topology/core_id"_s,
                           u"0\n"_s,
                           cpu + u"cpufreq/topology/core_id"_s,
                           u"7\n"_s}
            << 3 << QString() << 0;
        // Without the sysfs files the count comes from cpuinfo: the pairs (0, 0), (0, 0), (0, 1)
        // and (1, 1) make 3 cores. Core ids alone would give 2.
        QTest::newRow("cpuinfo") << QStringList{u"proc/cpuinfo"_s,
                                                u"processor\t: 0\nphysical id\t: 0\ncore id\t\t: 0\n\n"
                                                "processor\t: 1\nphysical id\t: 0\ncore id\t\t: 0\n\n"
                                                "processor\t: 2\nphysical id\t: 0\ncore id\t\t: 1\n\n"
                                                "processor\t: 3\nphysical id\t: 1\ncore id\t\t: 1\n"_s}
                                 << 3 << QString() << 0;
        // When nothing can be counted the result is 1, along with a diagnostic. The number in its
        // text and the error code tell an unreadable source from one without core records.
        QTest::newRow("nothing readable")
            << QStringList{} << 1 << u"GetNumberOfPhysicalProcessorCores (1)"_s << ENOENT;
        QTest::newRow("no core records")
            << QStringList{u"proc/cpuinfo"_s, u"processor\t: 0\nmodel name\t: x\n"_s} << 1
            << u"GetNumberOfPhysicalProcessorCores (2)"_s << ENODATA;
    }

    void PhysicalProcessorCores()
    {
        QFETCH(QStringList, files);
        QFETCH(int, expected);
        QFETCH(QString, info);
        QFETCH(int, error);
        QTemporaryDir root;
        // Takes the list two entries at a time, path and then content, below a fresh root that
        // stands in for the file system root.
        for (qsizetype i = 0; i + 1 < files.size(); i += 2)
            QVERIFY(WriteFile(root.path() + u'/' + files[i], files[i + 1].toUtf8()));
        QCOMPARE(GetNumberOfPhysicalProcessorCores(root.path()), expected);
        if (info.isEmpty()) {
            QVERIFY(FBoxes.Texts.isEmpty());
        } else {
            QCOMPARE(FBoxes.Texts.size(), 1);
            QVERIFY(FBoxes.HasDiagnostic(SysErrorMessage(error), info));
        }
        // Without an argument the real machine is asked, where only the lower bound is known.
        QVERIFY(GetNumberOfPhysicalProcessorCores() >= 1);
        QVERIFY(!IsOpticalDrive(root.path()));
    }
};

// Builds a main with QCoreApplication, which gives the tests an event loop for posted messages
// without needing a display.
QTEST_GUILESS_MAIN(TTestEnumFiles)
#include "tst_enumfiles.moc"
