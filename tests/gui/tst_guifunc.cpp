// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (c) Sonoquill developers
#include "ListBoxExt.h"
#include "TestSupport.h"
#include "uGuiFunc.h"

#include <QFontMetrics>
#include <QPaintEvent>
#include <QScrollBar>
#include <QStandardItemModel>
#include <QStyle>
#include <QTreeView>
#include <QTreeWidget>
#include <QtTest>

using namespace Qt::StringLiterals;

namespace {

// Four folders above the file give the shortening several steps to go through.
const QString c_Path = u"/home/user/music/album/track 01.flac"_s;

} // namespace

class TTestGuiFunc : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The width given is exactly that of the expected text, so every longer
    // candidate must have been rejected and the expected one accepted.
    void CompactPathFileName_data()
    {
        // "fitTo" is the text whose width becomes the limit, so the rows do not depend on the font
        // in use.
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("fitTo");
        QTest::addColumn<QString>("expected");
        // The rows follow the path as it gets shorter: the folder nearest the file gives way
        // first, then those before it, then the root, and at last the name itself is cut.
        QTest::newRow("fits unchanged") << c_Path << c_Path << c_Path;
        QTest::newRow("last folder replaced")
            << c_Path << u"/home/user/music/.../track 01.flac"_s << u"/home/user/music/.../track 01.flac"_s;
        QTest::newRow("leading folders kept")
            << c_Path << u"/home/user/.../track 01.flac"_s << u"/home/user/.../track 01.flac"_s;
        QTest::newRow("root kept") << c_Path << u"/.../track 01.flac"_s << u"/.../track 01.flac"_s;
        QTest::newRow("ellipsis and name") << c_Path << u".../track 01.flac"_s << u".../track 01.flac"_s;
        // Once ".../" and the name no longer fit, the folders are dropped altogether and the
        // ellipsis moves to the end of the name.
        QTest::newRow("name cut at its end") << c_Path << u"track..."_s << u"track..."_s;
        QTest::newRow("bare name cut")
            << u"a rather long file name.wav"_s << u"a rather..."_s << u"a rather..."_s;
        // The leading slash goes too, so the result is the same as for the bare name.
        QTest::newRow("name in root folder cut")
            << u"/a rather long file name.wav"_s << u"a rather..."_s << u"a rather..."_s;
    }
    void CompactPathFileName()
    {
        QFETCH(QString, path);
        QFETCH(QString, fitTo);
        QFETCH(QString, expected);
        const QFontMetrics metrics(QApplication::font());
        const int width = metrics.horizontalAdvance(fitTo);
        // The "::" is needed: within the class the plain name means the test slot, not the
        // function under test.
        const QString compacted = ::CompactPathFileName(metrics, path, width, nullptr);
        QCOMPARE(compacted, expected);
        QVERIFY(metrics.horizontalAdvance(compacted) <= width);
    }

    void CompactPathFileNameCutsTo260Chars()
    {
        const QFontMetrics metrics(QApplication::font());
        // 7 + 300 + 5 makes 312 characters. The expected 260 are "/music/" and 253 times "x".
        const QString path = u"/music/"_s + QString(300, u'x') + u".flac"_s;
        TMessageBoxRecorder recorder;
        // The width is large enough to play no part, so the length limit alone cuts the path, and
        // it adds no ellipsis.
        QCOMPARE(::CompactPathFileName(metrics, path, 1000000, nullptr), path.left(260));
        QCOMPARE(::CompactPathFileName(metrics, QString(), 0, nullptr), QString());
        QVERIFY(recorder.Texts.isEmpty());
    }

    void GetNodeByText_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("expected");
        // Both "Beta child" and the later top node "Beta" begin with the value. The child wins,
        // because a branch is searched before the next top node.
        QTest::newRow("child before later top node") << u"beta"_s << u"Beta child"_s;
        QTest::newRow("case ignored") << u"GAMMA"_s << u"gamma"_s;
        // The word occurs in "Beta child", but not at its start, so no node is found.
        QTest::newRow("prefix only") << u"child"_s << QString();
        QTest::newRow("grandchild in collapsed branch") << u"Del"_s << u"Delta grandchild"_s;
        // An empty text is the beginning of any text, so the first node already matches.
        QTest::newRow("empty value gives the first node") << QString() << u"Alpha"_s;
    }
    void GetNodeByText()
    {
        QFETCH(QString, value);
        QFETCH(QString, expected);
        QTreeWidget tree;
        // Items built with a parent belong to it and are deleted with the tree.
        auto *alpha = new QTreeWidgetItem(&tree, QStringList{u"Alpha"_s});
        auto *betaChild = new QTreeWidgetItem(alpha, QStringList{u"Beta child"_s});
        new QTreeWidgetItem(betaChild, QStringList{u"Delta grandchild"_s});
        new QTreeWidgetItem(&tree, QStringList{u"Beta"_s});
        new QTreeWidgetItem(&tree, QStringList{u"gamma"_s});
        tree.collapseAll();

        const QTreeWidgetItem *node = ::GetNodeByText(&tree, value);
        // A null result is turned into an empty string, which is how the rows write "no node".
        QCOMPARE(node ? node->text(0) : QString(), expected);
    }

    void ListBoxExtTracksWidestItem()
    {
        TListBoxExt box;
        const QFontMetrics metrics(box.font());
        // The expected widths contain the extent of a scroll bar on top of the text.
        const int scrollBar = box.style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, &box);
        const QString shortText = u"/m/a.wav"_s;
        const QString longText = u"/music/some long folder name/track 01.flac"_s;

        box.AddItem(shortText);
        QCOMPARE(box.MaxWidth(), metrics.horizontalAdvance(shortText) + scrollBar);
        box.InsertItem(0, longText);
        QCOMPARE(box.MaxWidth(), metrics.horizontalAdvance(longText) + scrollBar);
        // A narrower item must leave the maximum as it is.
        box.AddItem(shortText);
        QCOMPARE(box.MaxWidth(), metrics.horizontalAdvance(longText) + scrollBar);

        // addItem() is a different method from AddItem() above, and its item has to be measured
        // too. The leading tab adds one TabWidth().
        box.addItem(u"\t"_s + longText);
        QCOMPARE(box.MaxWidth(), metrics.horizontalAdvance(longText) + scrollBar + box.TabWidth());
        QVERIFY(box.TabWidth() > 0);
    }

    void ListBoxExtDeleteAndReset()
    {
        TListBoxExt box;
        // Narrow enough for the long texts to overflow, so that there is something to scroll.
        box.resize(120, 200);
        box.show();
        QVERIFY(QTest::qWaitForWindowExposed(&box));
        const QString longText = u"/music/some long folder name/CD 1/track 01 - a long title.flac"_s;
        const QString middleText = u"/music/some long folder name/track.flac"_s;
        box.AddItem(u"/m/a.wav"_s);
        box.AddItem(longText);
        box.AddItem(middleText);
        box.AddItem(longText);
        const int longWidth = box.ItemWidth(longText);
        // The range is retried because the view may update it only after the event loop has run.
        QTRY_COMPARE(box.horizontalScrollBar()->maximum(), longWidth - box.viewport()->width());

        QScrollBar *bar = box.horizontalScrollBar();
        const int left = box.visualRect(box.model()->index(1, 0)).x();
        bar->setValue(30);
        // Shows that the content really moves with the bar: 30 to the right shifts the item 30 to
        // the left.
        QCOMPARE(box.visualRect(box.model()->index(1, 0)).x(), left - 30);
        // Removing a narrow item changes neither the maximum nor the scroll position. The list is
        // then long, middle, long.
        box.DeleteItem(0);
        QCOMPARE(box.MaxWidth(), longWidth);
        QCOMPARE(bar->value(), 30);

        // A second item as wide as the maximum keeps it after re-measuring.
        box.DeleteItem(0);
        QCOMPARE(box.MaxWidth(), longWidth);
        // The removed item was as wide as the maximum, so the view returns to the left edge
        // although the width is unchanged.
        QCOMPARE(bar->value(), 0);

        bar->setValue(30);
        // Removes the last long item, so the maximum has to fall to that of the middle text.
        box.DeleteItem(1);
        QCOMPARE(box.MaxWidth(), box.ItemWidth(middleText));
        QCOMPARE(bar->value(), 0);
        QTRY_COMPARE(bar->maximum(), box.ItemWidth(middleText) - box.viewport()->width());

        bar->setValue(10);
        box.Clear();
        // An empty box reports 0, without the extent of a scroll bar.
        QCOMPARE(box.MaxWidth(), 0);
        QCOMPARE(bar->value(), 0);
        QTRY_COMPARE(bar->maximum(), 0);
    }

    void ListBoxExtMeasuresAgainOnFontChange()
    {
        TListBoxExt box;
        const QString text = u"/music/album/track 01.flac"_s;
        box.AddItem(text);
        const int before = box.MaxWidth();

        QFont bigger = box.font();
        // Three times the size makes the text clearly wider, so an old measurement could not pass
        // for the new one.
        bigger.setPointSizeF(bigger.pointSizeF() * 3);
        box.setFont(bigger);
        const int scrollBar = box.style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, &box);
        QCOMPARE(box.MaxWidth(), QFontMetrics(bigger).horizontalAdvance(text) + scrollBar);
        QVERIFY(box.MaxWidth() > before);
    }
};

QTEST_MAIN(TTestGuiFunc)
#include "tst_guifunc.moc"
