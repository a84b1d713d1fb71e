// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (c) Sonoquill developers
#include "TestSupport.h"

#include "app/uMemIniFiles.h"
#include "app/uPreferences.h"

#include <QThread>
#include <QtTest>

#include <sched.h>

using namespace Qt::StringLiterals;

namespace {

// Checks how three preferences are defaulted, read from an INI section and written back. Stores
// are built in memory from text lines, so the read tests control the exact section content. The
// expected default for the number of files comes from DefaultPreferences, not from a literal,
// because it depends on the cores the running thread may use. One test narrows that set of cores
// through a scope guard that puts the saved affinity back when the test function returns.
TMemIniFile StoreOf(const QStringList &ALines)
{
    TMemIniFile store{QString()};
    store.SetStrings(ALines);
    return store;
}

// Narrows this thread's affinity to one core for the test's scope.
class TOneCore {
public:
    TOneCore()
    {
        CPU_ZERO(&FOld);
        // The old mask must be saved before it is changed. If this call fails, FValid stays false
        // and the destructor leaves the affinity alone.
        FValid = ::sched_getaffinity(0, sizeof(FOld), &FOld) == 0;
        cpu_set_t one;
        CPU_ZERO(&one);
        // Takes the lowest core already in the old mask: with cores 2 and 3 allowed, one holds
        // just core 2.
        for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
            if (CPU_ISSET(cpu, &FOld)) {
                CPU_SET(cpu, &one);
                break;
            }
        }
        FValid = FValid && ::sched_setaffinity(0, sizeof(one), &one) == 0;
    }
    ~TOneCore()
    {
        if (FValid)
            ::sched_setaffinity(0, sizeof(FOld), &FOld);
    }
    bool Valid() const { return FValid; }

private:
    cpu_set_t FOld;
    bool FValid = false;
};

} // namespace

class TstPreferences : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void defaultsFollowTheUsableCores();
    void readValues_data();
    void readValues();
    void olderConfigurationGetsTheDefaultsQuietly();
    void writeThenRead();
};

void TstPreferences::defaultsFollowTheUsableCores()
{
    const TPreferences defaults = DefaultPreferences();
    QCOMPARE(defaults.FilesAtOnce, std::clamp(UsableCores(), 1, i_MaxFilesAtOnce));
    QVERIFY(defaults.IncludeSubfolders);
    QVERIFY(defaults.CrLf);
    // The affinity mask counts, not the machine's cores.
    TOneCore one;
    QVERIFY(one.Valid());
    QCOMPARE(UsableCores(), 1);
    QCOMPARE(DefaultPreferences().FilesAtOnce, 1);
    // The strict comparison needs more than one reported thread; with 1 against 1 it would fail.
    if (QThread::idealThreadCount() > 1)
        QVERIFY(UsableCores() < QThread::idealThreadCount());
}

void TstPreferences::readValues_data()
{
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<int>("filesAtOnce"); // 0: the default
    QTest::addColumn<bool>("subfolders");
    QTest::addColumn<bool>("crLf");
    // LineEnds=1 reads as CrLf false, and LineEnds=0 in the next row as true.
    QTest::newRow("stored values") << QStringList{u"[Preferences]"_s, u"FilesAtOnce=3"_s,
                                                  u"IncludeSubfolders=0"_s, u"LineEnds=1"_s}
                                   << 3 << false << false;
    QTest::newRow("lowest and highest")
        << QStringList{u"[Preferences]"_s, u"FilesAtOnce=64"_s, u"LineEnds=0"_s} << 64 << true << true;
    QTest::newRow("one") << QStringList{u"[Preferences]"_s, u"FilesAtOnce=1"_s} << 1 << true << true;
    QTest::newRow("zero") << QStringList{u"[Preferences]"_s, u"FilesAtOnce=0"_s} << 0 << true << true;
    // Reading does not clamp: 65 gives the default, not 64. Writing does clamp, as writeThenRead
    // shows.
    QTest::newRow("above 64") << QStringList{u"[Preferences]"_s, u"FilesAtOnce=65"_s} << 0 << true << true;
    QTest::newRow("negative") << QStringList{u"[Preferences]"_s, u"FilesAtOnce=-4"_s} << 0 << true << true;
    QTest::newRow("not a number") << QStringList{u"[Preferences]"_s, u"FilesAtOnce=many"_s,
                                                 u"LineEnds=unix"_s}
                                  << 0 << true << true;
    QTest::newRow("unknown line ends")
        << QStringList{u"[Preferences]"_s, u"LineEnds=7"_s} << 0 << true << true;
}

void TstPreferences::readValues()
{
    QFETCH(QStringList, lines);
    QFETCH(int, filesAtOnce);
    QFETCH(bool, subfolders);
    QFETCH(bool, crLf);
    const TPreferences read = ReadPreferences(StoreOf(lines));
    // Zero is itself an invalid stored value, so the rows can use it to mean the default of the
    // machine at hand.
    QCOMPARE(read.FilesAtOnce, filesAtOnce == 0 ? DefaultPreferences().FilesAtOnce : filesAtOnce);
    QCOMPARE(read.IncludeSubfolders, subfolders);
    QCOMPARE(read.CrLf, crLf);
}

void TstPreferences::olderConfigurationGetsTheDefaultsQuietly()
{
    // Has to exist before the read, so that a message box raised by it would be recorded.
    TMessageBoxRecorder boxes;
    const TMemIniFile older = StoreOf(
        {u"[WindowPlacement]"_s, u"Restore=1"_s, u"[TestEncodedAudio]"_s, u"Col0=200"_s, u"Col1=300"_s});
    const TPreferences read = ReadPreferences(older);
    const TPreferences defaults = DefaultPreferences();
    QCOMPARE(read.FilesAtOnce, defaults.FilesAtOnce);
    QCOMPARE(read.IncludeSubfolders, defaults.IncludeSubfolders);
    QCOMPARE(read.CrLf, defaults.CrLf);
    QVERIFY(!older.SectionExists(u"Preferences"_s));
    QVERIFY(boxes.Texts.isEmpty());
}

void TstPreferences::writeThenRead()
{
    TMemIniFile store{QString()};
    WritePreferences(store, {5, false, false});
    TPreferences read = ReadPreferences(store);
    QCOMPARE(read.FilesAtOnce, 5);
    QVERIFY(!read.IncludeSubfolders);
    QVERIFY(!read.CrLf);
    // Out-of-range values are stored within range.
    WritePreferences(store, {200, true, true});
    // Reads the raw key, because ReadPreferences would replace an out-of-range number and hide
    // what was stored.
    QCOMPARE(store.ReadInteger(u"Preferences"_s, u"FilesAtOnce"_s, 0), i_MaxFilesAtOnce);
    WritePreferences(store, {0, true, true});
    read = ReadPreferences(store);
    QCOMPARE(read.FilesAtOnce, 1);
    QVERIFY(read.IncludeSubfolders);
    QVERIFY(read.CrLf);
}

QTEST_GUILESS_MAIN(TstPreferences)
#include "tst_preferences.moc"
