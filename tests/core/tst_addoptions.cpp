// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (c) Sonoquill developers
#include "TestSupport.h"

#include "app/uMemIniFiles.h"
#include "files/uAddOptions.h"

#include <QDir>
#include <QTemporaryDir>
#include <QtTest>

using namespace Qt::StringLiterals;

// The test data table stores its values by meta type, so the struct must be known there before it
// can be a column.
Q_DECLARE_METATYPE(TAddProcessParameter)

namespace {

// Every field differs from what the rules set on most pages, so a field the
// rules leave alone is told apart from one they set.
TAddProcessParameter Initial(int ATargetPage)
{
    TAddProcessParameter param;
    param.ClearFileList = true;
    param.ClearFileListEnabled = false;
    param.IncludeSubfoldersEnabled = true;
    param.IncludeSubfolders = true;
    param.TargetPage = ATargetPage;
    param.WayItemsWereAdded = wiwaContextMenu;
    return param;
}

// Builds an expected result on top of Initial(), so the page and the way of adding match the input
// without being listed in each row. The four flags follow the order of the parameters: Fields(1,
// true, false, false, true) means clear the list, choice locked, subfolders locked but ticked.
TAddProcessParameter Fields(int ATargetPage, bool AClear, bool AClearEnabled, bool ASubEnabled, bool ASub)
{
    TAddProcessParameter param = Initial(ATargetPage);
    param.ClearFileList = AClear;
    param.ClearFileListEnabled = AClearEnabled;
    param.IncludeSubfoldersEnabled = ASubEnabled;
    param.IncludeSubfolders = ASub;
    return param;
}

} // namespace

class TTestAddOptions : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        // Runs before any data function. Home is redirected first so that the documents folder
        // expected later lies in the temporary home, whatever the session's environment says.
        QVERIFY(FHome.isValid());
        UseTemporaryHome(FHome.path());
        qunsetenv("XDG_DOCUMENTS_DIR");
    }

    void SetPropertiesCheckboxes_data()
    {
        QTest::addColumn<int>("page");
        QTest::addColumn<bool>("foldersAdded");
        QTest::addColumn<int>("count");
        QTest::addColumn<TAddProcessParameter>("expected");
        QTest::addColumn<bool>("invalid");

        // Twelve items are given, yet all four flags end up false: this page ignores both the
        // count and the folders.
        QTest::newRow("0 none") << 0 << true << 12 << Fields(0, false, false, false, false) << false;
        // Page 1 takes one item and has no list to clear; the subfolder flag stays as it was.
        QTest::newRow("1 empty") << 1 << true << 0 << Fields(1, false, false, false, true) << false;
        // With items present the clear flag is set, but its choice stays locked.
        QTest::newRow("1 count 12") << 1 << true << 12 << Fields(1, true, false, false, true) << false;
        // Page 2: a chosen torrent is replaced, never optional.
        QTest::newRow("2 torrent chosen") << 2 << true << 1 << Fields(2, true, false, false, false) << false;
        QTest::newRow("2 none chosen") << 2 << false << 0 << Fields(2, false, false, false, false) << false;
        // These ten pages share one rule, giving 40 rows. Clearing is both ticked and enabled when
        // the count is above 0, the subfolder choice is enabled only for folders, and it starts
        // unticked. Page 3 with 12 plain files thus expects true, true, false, false.
        for (int page : {3, 4, 5, 6, 7, 8, 9, 10, 11, 14}) {
            for (int count : {0, 12}) {
                for (bool folders : {false, true}) {
                    QTest::addRow("%d count %d %s", page, count, folders ? "folders" : "files")
                        << page << folders << count << Fields(page, count > 0, count > 0, folders, false)
                        << false;
                }
            }
        }
        // Pages 12 and 13 differ from the loop above: with folders the subfolder flag is ticked
        // but locked, so it is on without being a choice.
        QTest::newRow("12 folders") << 12 << true << 12 << Fields(12, true, true, false, true) << false;
        QTest::newRow("12 files") << 12 << false << 0 << Fields(12, false, false, false, false) << false;
        QTest::newRow("13 folders") << 13 << true << 12 << Fields(13, true, true, false, true) << false;
        QTest::newRow("13 files") << 13 << false << 0 << Fields(13, false, false, false, false) << false;
        // Page numbers just outside 0 to 14 must leave every field as Initial() set it and report
        // one diagnostic.
        QTest::newRow("15 invalid") << 15 << true << 12 << Initial(15) << true;
        QTest::newRow("-1 invalid") << -1 << false << 0 << Initial(-1) << true;
    }
    void SetPropertiesCheckboxes()
    {
        QFETCH(int, page);
        QFETCH(bool, foldersAdded);
        QFETCH(int, count);
        QFETCH(TAddProcessParameter, expected);
        QFETCH(bool, invalid);

        // Must exist before the call, as it takes the place of the message box sink. Its
        // destructor puts the former one back, even when a failed check returns early.
        TMessageBoxRecorder recorder;
        // Input and expectation start from the same values. The call below needs the leading ::
        // because this slot has the same name as the function under test.
        TAddProcessParameter param = Initial(page);
        ::SetPropertiesCheckboxes(param, foldersAdded, count, nullptr);
        QCOMPARE(param.ClearFileList, expected.ClearFileList);
        QCOMPARE(param.ClearFileListEnabled, expected.ClearFileListEnabled);
        QCOMPARE(param.IncludeSubfoldersEnabled, expected.IncludeSubfoldersEnabled);
        QCOMPARE(param.IncludeSubfolders, expected.IncludeSubfolders);
        QCOMPARE(param.TargetPage, page);
        QCOMPARE(param.WayItemsWereAdded, wiwaContextMenu);
        if (invalid) {
            QCOMPARE(recorder.Texts.size(), 1);
            QVERIFY(recorder.HasDiagnostic(u"Invalid parameter"_s, u"SetPropertiesCheckboxes"_s));
        } else {
            QVERIFY2(recorder.Texts.isEmpty(), qPrintable(recorder.Texts.join(u'\n')));
        }
        // The item count matters for pages 1 to 14; page 0 and the invalid numbers need none.
        QCOMPARE(NeedsCountItems(page), !invalid && page != 0);
    }

    void GetDefaultDirToAddFilesFrom_data()
    {
        QTest::addColumn<bool>("firstTime");
        QTest::addColumn<QString>("addFrom"); // the ini value; "<missing>": no key
        QTest::addColumn<QString>("lastDir");
        QTest::addColumn<QString>("expected"); // "<docs>": the documents folder
        QTest::addColumn<bool>("box");

        const QString existing = FFolders.path();
        // Only a name inside the temporary folder; nothing creates it, so it serves as a folder
        // that has vanished.
        const QString gone = FFolders.filePath(u"gone"_s);
        // The value -1 is a valid way to ask for the documents folder, so no box appears, unlike
        // for an empty or missing value.
        QTest::newRow("first, default -1") << true << u"-1"_s << existing << u"<docs>"_s << false;
        // The result ends in a slash even when the setting does not; the next row shows that an
        // existing slash is not doubled.
        QTest::newRow("first, existing") << true << existing << gone << existing + u'/' << false;
        QTest::newRow("first, with delimiter")
            << true << existing + u'/' << QString() << existing + u'/' << false;
        // A folder that is gone falls back silently, and the last folder is not tried although it
        // exists.
        QTest::newRow("first, gone") << true << gone << existing << u"<docs>"_s << false;
        QTest::newRow("first, empty") << true << QString() << existing << u"<docs>"_s << true;
        QTest::newRow("first, missing") << true << u"<missing>"_s << existing << u"<docs>"_s << true;
        // After the first time only the last folder counts: AddFrom names a vanished folder here
        // and does no harm. In the next row the last folder is gone, and the result is the
        // documents folder rather than the existing AddFrom.
        QTest::newRow("later, last folder") << false << gone << existing + u'/' << existing + u'/' << false;
        QTest::newRow("later, last folder gone") << false << existing << gone + u'/' << u"<docs>"_s << false;
        QTest::newRow("later, none yet") << false << existing << QString() << u"<docs>"_s << false;
    }
    void GetDefaultDirToAddFilesFrom()
    {
        QFETCH(bool, firstTime);
        QFETCH(QString, addFrom);
        QFETCH(QString, lastDir);
        QFETCH(QString, expected);
        QFETCH(bool, box);

        TMemIniFile ini{QString()};
        QStringList lines{u"[Directories]"_s};
        // A missing key and a key with an empty value are separate cases, so the line is left out
        // entirely for the marker.
        if (addFrom != u"<missing>")
            lines << u"AddFrom="_s + addFrom;
        ini.SetStrings(lines);
        // The marker is resolved here against the temporary home. The path is only joined, so the
        // folder need not exist.
        if (expected == u"<docs>")
            expected = QDir(FHome.path()).filePath(u"Documents/"_s);

        TMessageBoxRecorder recorder;
        QCOMPARE(::GetDefaultDirToAddFilesFrom(ini, firstTime, lastDir, nullptr), expected);
        if (box) {
            QCOMPARE(recorder.Texts.size(), 1);
            QVERIFY(recorder.HasDiagnostic(
                u"Data value for key 'AddFrom' in INI file section 'Directories' is invalid or cannot be read"_s,
                u"GetDefaultDirToAddFilesFrom -> ReadString"_s));
        } else {
            QVERIFY2(recorder.Texts.isEmpty(), qPrintable(recorder.Texts.join(u'\n')));
        }
    }

private:
    // Members rather than locals, because the paths in the data rows must stay valid until the
    // test functions have used them.
    QTemporaryDir FHome;
    QTemporaryDir FFolders;
};

QTEST_GUILESS_MAIN(TTestAddOptions)
#include "tst_addoptions.moc"
