// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (c) Sonoquill developers
#include "GuiTestSupport.h"

#include "torrent/uCreateTorrentFile.h"
#include "torrent/uTorrentFile.h"
#include "torrent/uTorrentProperties.h"
#include "uTorrentPropertiesView.h"

#include <QBuffer>
#include <QHeaderView>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QStackedWidget>
#include <QStyle>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeView>
#include <QTreeWidget>

namespace {

// True only if the file opens, Load accepts it and Error() stays empty, so a Load that returns
// true but leaves an error text still counts as a failure.
bool LoadTorrent(const QString &APath, TTorrentFile &ATorrent)
{
    QFile file(APath);
    return file.open(QIODevice::ReadOnly) && ATorrent.Load(&file) && ATorrent.Error().isEmpty();
}

// A multi-file torrent of "album" made by the program's own creator.
bool MakeAlbumTorrent(const QString &AFolder, TTorrentFile &ATorrent)
{
    const QString source = AFolder + u"/album/"_s;
    // The sizes add up to 1000 + 65536 + 1234567 = 1301103 bytes, the total the summary test
    // expects. The files lie at three depths so that the subfolder column has an empty, a
    // one-level and a two-level value to show.
    if (!WriteFile(source + u"a.flac"_s, RandomBytes(1000, 1)) ||
        !WriteFile(source + u"CD1/b.flac"_s, RandomBytes(65536, 2)) ||
        !WriteFile(source + u"CD1/Extras/c.flac"_s, RandomBytes(1234567, 3)))
        return false;
    TCreateTorrentOptions options;
    options.FSourceFolder = source;
    options.FTorrentFile = AFolder + u"/album.torrent"_s;
    options.FPeersSource = psMultipleTrackers;
    // The empty string ends a tier: the first two URLs form one tier, the udp one the next. The
    // view shows it as a blank line.
    options.FAnnounceList = {u"http://a/1"_s, u"http://a/2"_s, QString(), u"udp://b/3"_s};
    options.FComment = u"one\ntwo\nthree"_s;
    options.FPieceSizeIndex = 1;
    TCreateTorrentFile create(options);
    // The torrent is read back from disk, and only after the creator reported success, so ATorrent
    // holds what a user would open rather than the creator's own state.
    return create.Run() == ctrSuccess && LoadTorrent(options.FTorrentFile, ATorrent);
}

// Encodes a bencoded string: the length in bytes, a colon, then the bytes, so "f12" becomes
// "3:f12".
QByteArray S(const QByteArray &ABytes)
{
    return QByteArray::number(ABytes.size()) + ':' + ABytes;
}

// A torrent of AFiles files, written directly (the creator would hash data).
QByteArray ManyFilesTorrent(int AFiles)
{
    // The "l" opens the file list, and the first "e" after files in the return expression closes
    // it. In an entry the two closing "e" end the path list and the file's dictionary, so file 0
    // reads d6:lengthi1e4:pathl2:f0ee.
    QByteArray files = "l";
    for (int i = 0; i < AFiles; ++i)
        files += "d6:lengthi1e4:pathl" + S("f" + QByteArray::number(i)) + "ee";
    // Bencoded dictionaries need their keys in sorted order, here files, name, piece length,
    // pieces. The 20 filler bytes have the length of one SHA-1 piece hash; the last "ee" closes
    // info and the root.
    return "d4:infod5:files" + files + "e4:name4:many12:piece lengthi16384e6:pieces" +
           S(QByteArray(20, 'p')) + "ee";
}

// Finds a child at any depth by type and object name. The result is null if there is none, and the
// warning then puts the name into the test log.
template <typename T> T *Child(QWidget &AView, const QString &AName)
{
    T *child = AView.findChild<T *>(AName);
    if (child == nullptr)
        qWarning() << "missing" << AName;
    return child;
}

// A missing field gives a marker instead of an empty text, so a check that a field was cleared
// cannot pass because the field does not exist.
QString EditText(QWidget &AView, const QString &AName)
{
    auto *edit = Child<QLineEdit>(AView, AName);
    return edit != nullptr ? edit->text() : u"<missing>"_s;
}

// The background colour tells whether a memo counts as filled: the tests expect the view's Button
// colour while it is empty and its Base colour once a torrent is shown.
QColor MemoBase(QWidget &AView, const QString &AName)
{
    return Child<QPlainTextEdit>(AView, AName)->palette().color(QPalette::Base);
}

} // namespace

// The view is driven through its public calls and checked through its child widgets, found by
// object name. Renaming a widget in the view therefore breaks these tests.
class TstTorrentPropertiesView : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Takes one view through its whole life in order: initialised, filled, switched, disabled,
    // cleared, filled again and initialised again. Later steps rely on the state and the pointers
    // left by earlier ones.
    void fillSwitchAndClear()
    {
        QTemporaryDir folder;
        TTorrentFile torrent;
        QVERIFY(MakeAlbumTorrent(folder.path(), torrent));

        TTorrentPropertiesView view;
        view.InitPage();
        view.resize(700, 420);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        QCOMPARE(view.title(), u" Torrent properties "_s);
        QCOMPARE(MemoBase(view, u"meTorrentPropertiesTrackerAnnounce"_s),
                 view.palette().color(QPalette::Button));

        // A null flag means that this fill cannot be cancelled from outside.
        view.SetDataPagesTorrentFileProperties(torrent, nullptr);
        // The creation date differs from run to run, so the field is compared with the text the
        // core makes for the same torrent.
        const TTorrentSummary summary = GetTorrentSummary(torrent);
        QCOMPARE(EditText(view, u"edTorrentPropertiesType"_s), u"multi-file"_s);
        QCOMPARE(EditText(view, u"edTorrentPropertiesDownloadsAs"_s), u"album"_s);
        QCOMPARE(EditText(view, u"edTorrentPropertiesPrivate"_s), torrent.Private() ? u"yes"_s : u"no"_s);
        QCOMPARE(EditText(view, u"edTorrentPropertiesInfoHash"_s), torrent.Hash().toLower());
        QCOMPARE(EditText(view, u"edTorrentPropertiesNumberOfFiles"_s), u"3"_s);
        // 1301103 / 1048576 is about 1.24, so the unit is binary although it is written MB.
        QCOMPARE(EditText(view, u"edTorrentPropertiesTotalSize"_s), u"1.24 MB  (1,301,103 bytes)"_s);
        QCOMPARE(EditText(view, u"edTorrentPropertiesPieceSize"_s), u"16 KB"_s);
        // 1301103 / 16384 is about 79.4, and the partly filled last piece counts as a whole one,
        // which gives 80.
        QCOMPARE(EditText(view, u"edTorrentPropertiesNumberOfPieces"_s), u"80"_s);
        QCOMPARE(EditText(view, u"edTorrentPropertiesCreatedOn"_s), summary.CreatedOn);
        QVERIFY(!summary.CreatedOn.isEmpty());
        QCOMPARE(EditText(view, u"edTorrentPropertiesCreatedBy"_s), torrent.CreatedBy());
        auto *announce = Child<QPlainTextEdit>(view, u"meTorrentPropertiesTrackerAnnounce"_s);
        QCOMPARE(announce->toPlainText(), u"http://a/1\nhttp://a/2\n\nudp://b/3"_s);
        QVERIFY(announce->isReadOnly());
        QCOMPARE(announce->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
        QCOMPARE(MemoBase(view, u"meTorrentPropertiesTrackerAnnounce"_s),
                 view.palette().color(QPalette::Base));
        QCOMPARE(Child<QPlainTextEdit>(view, u"meTorrentPropertiesComment"_s)->toPlainText(),
                 u"one\ntwo\nthree"_s);

        // Files, in torrent order, texts made on demand.
        QTreeView *files = view.FilesView();
        QCOMPARE(files->objectName(), u"lvTorrentPropertiesFiles"_s);
        // The model is fetched once and used again after clearing and initialising, so the view
        // has to empty this model rather than put another in its place.
        const QAbstractItemModel *model = files->model();
        QCOMPARE(model->rowCount(), 3);
        QCOMPARE(model->columnCount(), 3);
        QCOMPARE(model->headerData(0, Qt::Horizontal).toString(), u"File name"_s);
        QCOMPARE(model->headerData(1, Qt::Horizontal).toString(), u"Subfolder"_s);
        QCOMPARE(model->headerData(2, Qt::Horizontal).toString(), u"File size (bytes)"_s);
        QStringList rows;
        // A file directly in the torrent's folder has an empty subfolder, which leaves two bars
        // side by side. Subfolders end in a slash, and sizes have their digits grouped.
        for (int row = 0; row < 3; ++row)
            rows << model->index(row, 0).data().toString() + u'|' + model->index(row, 1).data().toString() +
                        u'|' + model->index(row, 2).data().toString();
        QCOMPARE(rows, (QStringList{u"a.flac||1,000"_s, u"b.flac|CD1/|65,536"_s,
                                    u"c.flac|CD1/Extras/|1,234,567"_s}));

        // Details: the core's tree, with the comment cut to its first line.
        QTreeWidget *details = view.DetailsView();
        QCOMPARE(details->topLevelItemCount(), 1);
        QTreeWidgetItem *root = details->topLevelItem(0);
        QVERIFY(root->isExpanded());
        QStringList keys;
        for (int i = 0; i < root->childCount(); ++i)
            keys << root->child(i)->text(0);
        const QStringList comments = keys.filter(u"comment ("_s);
        QCOMPARE(comments.size(), 1);
        // Only the end of the text is compared, because the part in brackets after "comment" is
        // not what matters here. The comment has three lines, so "one" is followed by the total of
        // 3.
        QVERIFY2(comments.first().endsWith(u") = \"one\" ... [total 3 lines]"_s),
                 qPrintable(comments.first()));
        // The number in the root's label is the count of its direct children.
        QCOMPARE(root->text(0), u"{root} {%1}"_s.arg(keys.size()));
        QVERIFY(!keys.join(u'|').contains(u"_info"_s));

        // The radio buttons switch the views.
        QStackedWidget *pages = view.PageControl();
        QCOMPARE(pages->currentWidget()->objectName(), u"tsSummary"_s);
        // "Summary" comes last on purpose: the checks on disabled controls below look at fields of
        // that page, and it has to be the one shown.
        const QList<std::pair<QString, QString>> switches{{u"rbFilesTorrentProperties"_s, u"tsFiles"_s},
                                                          {u"rbDetailsTorrentProperties"_s, u"tsDetails"_s},
                                                          {u"rbSummaryTorrentProperties"_s, u"tsSummary"_s}};
        for (const auto &[button, page] : switches) {
            auto *radio = Child<QRadioButton>(view, button);
            // The click goes to the indicator near the left edge. A radio button can be wider than
            // its text, and a click in the blank part beyond, such as its centre, would not count.
            QTest::mouseClick(radio, Qt::LeftButton, {}, QPoint(8, radio->height() / 2));
            QCOMPARE(pages->currentWidget()->objectName(), page);
        }
        QCOMPARE(Child<QRadioButton>(view, u"rbFilesTorrentProperties"_s)->text(), u"Files"_s);

        // Disabled: the view buttons and the controls of the view shown.
        view.SetObjStateTorrentProperties(false);
        QVERIFY(!Child<QRadioButton>(view, u"rbDetailsTorrentProperties"_s)->isEnabled());
        QVERIFY(!Child<QLineEdit>(view, u"edTorrentPropertiesType"_s)->isEnabled());
        QVERIFY(!announce->isEnabled());
        view.SetObjStateTorrentProperties(true);
        QVERIFY(Child<QRadioButton>(view, u"rbDetailsTorrentProperties"_s)->isEnabled());
        QVERIFY(announce->isEnabled());

        view.ClearDataPagesTorrentFileProperties();
        for (const QString &name : {u"edTorrentPropertiesType"_s, u"edTorrentPropertiesDownloadsAs"_s,
                                    u"edTorrentPropertiesInfoHash"_s, u"edTorrentPropertiesNumberOfPieces"_s,
                                    u"edTorrentPropertiesPrivate"_s})
            QCOMPARE(EditText(view, name), QString());
        QCOMPARE(announce->toPlainText(), QString());
        QCOMPARE(MemoBase(view, u"meTorrentPropertiesTrackerAnnounce"_s),
                 view.palette().color(QPalette::Button));
        QCOMPARE(model->rowCount(), 0);
        QCOMPARE(details->topLevelItemCount(), 0);

        // Initialising goes back to "Summary" with no files shown.
        view.SetDataPagesTorrentFileProperties(torrent, nullptr);
        // Leaves "Summary" first, as otherwise the return to it by InitPage would not be seen.
        view.ShowPage(tppDetails);
        view.InitPage();
        QCOMPARE(pages->currentWidget()->objectName(), u"tsSummary"_s);
        QVERIFY(Child<QRadioButton>(view, u"rbSummaryTorrentProperties"_s)->isChecked());
        QCOMPARE(model->rowCount(), 0);
    }

    // Each step is skipped once the flag is set, also while the details
    // build lets events run.
    void cancelSkipsTheRemainingSteps()
    {
        TTorrentFile torrent;
        QBuffer buffer;
        // With this many files the details build takes long enough to let events run midway, which
        // the timers below depend on.
        buffer.setData(ManyFilesTorrent(60000));
        QVERIFY(buffer.open(QIODevice::ReadOnly));
        QVERIFY(torrent.Load(&buffer));

        TTorrentPropertiesView view;
        view.InitPage();
        std::atomic<bool> cancel = true;
        // The flag is set before the call, so details, files and summary all stay empty.
        view.SetDataPagesTorrentFileProperties(torrent, &cancel);
        QCOMPARE(view.DetailsView()->topLevelItemCount(), 0);
        QCOMPARE(view.FilesView()->model()->rowCount(), 0);
        QCOMPARE(EditText(view, u"edTorrentPropertiesType"_s), QString());

        cancel = false;
        bool ran = false;
        // No event loop runs between here and the check of ran, so the timer can fire only from
        // inside the fill. That ran is true proves that the build handles events and that the flag
        // was set midway.
        QTimer::singleShot(0, &view, [&] {
            ran = true;
            cancel = true;
        });
        view.SetDataPagesTorrentFileProperties(torrent, &cancel);
        QVERIFY(ran);
        QCOMPARE(view.DetailsView()->topLevelItemCount(), 0);
        QCOMPARE(view.FilesView()->model()->rowCount(), 0);
        QCOMPARE(EditText(view, u"edTorrentPropertiesType"_s), QString());

        // Clearing while the fill runs ends it as well.
        QTimer::singleShot(0, &view, [&view] { view.ClearDataPagesTorrentFileProperties(); });
        // The previous timer left the flag set. It is reset here and stays false during the fill,
        // so what stops the fill can only be the clearing.
        cancel = false;
        view.SetDataPagesTorrentFileProperties(torrent, &cancel);
        QCOMPARE(view.DetailsView()->topLevelItemCount(), 0);
        QCOMPARE(EditText(view, u"edTorrentPropertiesType"_s), QString());

        // With no timer pending and the flag false the same view now fills completely, so the runs
        // broken off before have left nothing behind that blocks it.
        view.SetDataPagesTorrentFileProperties(torrent, &cancel);
        QCOMPARE(view.FilesView()->model()->rowCount(), 60000);
        // The root dictionary made by ManyFilesTorrent has "info" as its single key, hence the 1.
        QCOMPARE(view.DetailsView()->topLevelItem(0)->text(0), u"{root} {1}"_s);
    }

    void columnWidthsFollowResizes()
    {
        // The sample comes from a folder named by an environment variable; a machine without it
        // skips the test instead of failing.
        const QString sample =
            qEnvironmentVariable("SONOQ_CORPUS") + u"/libtorrent/test_torrents/sample.torrent"_s;
        if (!QFile::exists(sample))
            QSKIP("the torrent corpus is missing");
        TTorrentFile torrent;
        QVERIFY(LoadTorrent(sample, torrent));
        // A host without layout lets the view become narrower than its contents.
        QWidget host;
        host.resize(1200, 500);
        // The host owns the view and deletes it when the test ends.
        auto *view = new TTorrentPropertiesView(&host);
        view->InitPage();
        view->setGeometry(0, 0, 800, 400);
        host.show();
        QVERIFY(QTest::qWaitForWindowExposed(&host));
        view->SetDataPagesTorrentFileProperties(torrent, nullptr);
        view->ShowPage(tppFiles);
        QTreeView *files = view->FilesView();
        QVERIFY(files->model()->rowCount() > 0);
        const int scrollBar = files->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, files);

        QTRY_VERIFY(files->width() > 100);
        // What the view needs around the list does not depend on the width, so it is measured once
        // and used to tell when a later resize has reached the list.
        const int border = view->width() - files->width();
        // Computes the expected widths from the list's own width. With 600 usable pixels and a
        // ratio of 0.5 the columns get 300, 100 and 200: the second is a third of the first, and
        // the last takes the rest, so rounding loses no pixel.
        const auto expectRule = [&](int AViewWidth) {
            view->resize(AViewWidth, 400);
            QTRY_COMPARE(files->width(), AViewWidth - border);
            // Room for the scroll bar is set aside whether or not it is shown, plus 4 pixels.
            const int usable = files->width() - scrollBar - 4;
            const int first = qRound(usable * view->FilesViewSizeRatio());
            const int second = qRound(first * 0.3333);
            QTRY_COMPARE(files->columnWidth(0), qMax(first, 80));
            QCOMPARE(files->columnWidth(1), qMax(second, 40));
            QCOMPARE(files->columnWidth(2), qMax(usable - first - second, 80));
            // Holds only while no column is raised to its minimum, so expectRule must be called
            // with widths that are large enough.
            QCOMPARE(files->columnWidth(0) + files->columnWidth(1) + files->columnWidth(2), usable);
        };
        // The view already has this size, so this call checks the widths set by the fill and the
        // first showing, not by a resize.
        expectRule(800);
        expectRule(1100);
        // The new ratio is checked together with a new width, as expectRule resizes before it
        // compares.
        view->SetFilesViewSizeRatio(0.5);
        expectRule(700);

        // Too narrow: every column keeps its minimum.
        view->resize(200, 400);
        QTRY_COMPARE(files->columnWidth(2), 80);
        QCOMPARE(files->columnWidth(0), 80);
        QCOMPARE(files->columnWidth(1), 40);
    }
};

QTEST_MAIN(TstTorrentPropertiesView)
#include "tst_torrentpropertiesview.moc"
