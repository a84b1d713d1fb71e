// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (c) Sonoquill developers
#include "GuiTestSupport.h"

#include "checksum/uChecksumFile.h"
#include "files/uAddOptions.h"
#include "misc/uPostedMessage.h"
#include "uMain.h"
#include "uPageCheckShows.h"
#include "uStatusBarTasks.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QCryptographicHash>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// Hashes the named files as they are on disk at the time of the call and stores the sums in
// list.md5 next to them. The names stay relative to AFolder, such as "CD1/01.flac". Damage meant
// to be found has to be done after this call.
bool WriteMd5(const QString &AFolder, const QStringList &ANames)
{
    QList<TChecksumEntry> entries;
    for (const QString &name : ANames)
        entries << TChecksumEntry{
            QString::fromLatin1(
                QCryptographicHash::hash(ReadAll(AFolder + u'/' + name), QCryptographicHash::Md5).toHex()),
            name};
    return WriteAll(AFolder + u"/list.md5"_s, FormatChecksumFile(entries, ckMd5, true));
}

bool Copy(const QString &AFixture, const QString &ATarget)
{
    // QFile::copy does not create folders, so CD1 and CD2 have to exist first.
    QDir().mkpath(QFileInfo(ATarget).path());
    // QFile::copy refuses to replace an existing file. Without the removal a track could not be
    // swapped for its damaged variant later.
    QFile::remove(ATarget);
    return QFile::copy(Fixture(AFixture), ATarget);
}

} // namespace

// Runs one scenario from end to end: four show folders, one per verdict, go through the add
// pipeline and a check. The verdicts are then compared in the rows, the status panels, the log and
// the clipboard report.
class TstPageCheckShows : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void showsGetTheirVerdicts()
    {
        QTemporaryDir data;
        UseTemporaryHome(data.path());
        const QString root = data.path();
        const QStringList tracks{u"CD1/01.flac"_s, u"CD1/02.flac"_s, u"CD2/01.flac"_s};
        // intact, damaged (flipped byte), incomplete (a track gone), unverified (no list)
        const QStringList shows{root + u"/A intact"_s, root + u"/B damaged"_s, root + u"/C incomplete"_s,
                                root + u"/D unverified"_s};
        for (const QString &show : shows) {
            for (const QString &track : tracks)
                QVERIFY(Copy(u"good.flac"_s, show + u'/' + track));
            if (!show.endsWith(u"unverified"_s))
                QVERIFY(WriteMd5(show, tracks));
        }
        // The damage comes after the lists are written, so list.md5 still holds the sum of the
        // good track. Done earlier, the sums would match the flipped file and the show would count
        // as intact.
        QVERIFY(Copy(u"flipped.flac"_s, shows[1] + u"/CD1/02.flac"_s));
        QVERIFY(QFile::remove(shows[2] + u"/CD2/01.flac"_s));

        QTemporaryDir config;
        auto form =
            std::make_unique<TfrmSonoQ3>(QStringList{u"sonoq"_s}, config.path() + u'/', config.path());
        form->PageCommand(trCheckShows)->trigger();
        form->ShowWindow();
        auto *page = static_cast<TPageCheckShows *>(form->Page(trCheckShows));
        QVERIFY(page->SbeCheck()->isChecked() && !page->LossyCheck()->isChecked());
        form->AddFilesPipeline().Stage({}, shows);
        PostMessage(form.get(), WM_GETADDOPTIONS, wiwaBrowseDialog, 1);
        // Adding runs from a posted message, so nothing has happened when PostMessage returns. An
        // idle task state alone could be seen before the message is handled, hence the wait for
        // the staged lists to empty as well.
        QTRY_VERIFY(form->AddFilesPipeline().StagedNothing() && form->TaskRunning() == trNone);
        // A row stands for a show, not a track: the 11 FLAC files left on disk give 4 rows.
        QCOMPARE(page->Files().Count(), 4);
        QCOMPARE(page->Files().Item(0).PathFileName, shows[0]);

        RunTaskAndWait(
            page->Files(), [page] { page->StartButton()->click(); },
            [&form] { return form->TaskRunning() == trNone; });
        // In the order of shows, because row i is compared with entry i.
        const QList<std::pair<QString, TColor>> expected{{u"intact"_s, CL_Passed},
                                                         {u"damaged"_s, CL_Failed},
                                                         {u"incomplete"_s, CL_Missing},
                                                         {u"unverified"_s, CL_Error}};
        for (int i = 0; i < 4; ++i) {
            QCOMPARE(page->Files().Item(i).StatusMessage, expected[i].first);
            QCOMPARE(page->Files().Item(i).TextColor, expected[i].second);
        }
        QCOMPARE(form->StatusBar()->PanelText(0), u" Total:  4"_s);
        QCOMPARE(form->StatusBar()->PanelText(2), u" Intact:  1"_s);
        QCOMPARE(form->StatusBar()->PanelText(3), u" Damaged:  1"_s);
        QCOMPARE(form->StatusBar()->PanelText(4), u" Incomplete:  1"_s);
        QCOMPARE(form->StatusBar()->PanelText(5), u" Unverified:  1"_s);

        // The log groups the per-file lines under each show.
        const QStringList log = page->Log().PlainLines();
        // indexOf compares entire lines and gives -1 when none is equal. Demanding more than 0
        // also means that something is logged before this heading.
        const qsizetype damaged = log.indexOf(u"Show "_s + shows[1]);
        QVERIFY(damaged > 0);
        QVERIFY(log.mid(damaged).contains(u"  CD1/02.flac: checksum does not match (list.md5)."_s));
        QVERIFY(log.mid(damaged).contains(u"  Verdict: damaged."_s));

        // Save... copies the report, the same text sonoq-cli check --report writes.
        QVERIFY(page->SaveButton()->isEnabled());
        page->SaveResults(false);
        const QString report = QApplication::clipboard()->text();
        // The list names 3 tracks and one of them was swapped, hence "1 of 3". The report ends its
        // lines with CR LF, even on the clipboard.
        QVERIFY2(report.contains(u"B damaged\r\n  Verdict: damaged\r\n  Checksum files:\r\n"
                                 "    list.md5: 1 of 3 files does not match\r\n"_s),
                 qPrintable(report));
        QVERIFY(report.contains(u"C incomplete\r\n  Verdict: incomplete\r\n"_s));
        QVERIFY(report.contains(u"    CD2/01.flac: file is missing (list.md5)\r\n"_s));
        QVERIFY(report.contains(u"Total: 4  Intact: 1  Damaged: 1  Incomplete: 1  Unverified: 1"_s));
    }
};

QTEST_MAIN(TstPageCheckShows)
#include "tst_pagecheckshows.moc"
