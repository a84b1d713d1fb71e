// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (c) Sonoquill developers
#include "app/uTaskCatalog.h"
#include "files/uAddOptions.h"
#include "files/uSupportedFiles.h"
#include "tools/uToolFolder.h"
#include "uAddOptions.h"
#include "uPageDescriptions.h"

#include <QComboBox>
#include <QProcess>
#include <QSet>
#include <QtTest>

using namespace Qt::StringLiterals;

// Walks every task: a row forgotten in one of the tables a page joins fails
// here, not as a page that filters out every file at run time.
class TTestTaskCatalog : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Page numbers start at 1 and the catalog has no record for page 0, so the record of page n
    // sits at index n - 1 and the list is one shorter than i_PageCount.
    void oneRecordPerPageInPageOrder()
    {
        const QList<TTaskRecord> &catalog = TaskCatalog();
        QCOMPARE(catalog.size(), qsizetype(i_PageCount - 1));
        for (int page = 1; page < i_PageCount; ++page) {
            QCOMPARE(int(catalog[page - 1].Task), page);
            QVERIFY2(!catalog[page - 1].AddOptionsCaption.isEmpty(), qPrintable(QString::number(page)));
            // Compares addresses, not contents: TaskRecord must hand out the catalog's own
            // element, so an equal copy fails.
            QCOMPARE(&TaskRecord(page), &catalog[page - 1]);
            QCOMPARE(PageDescription(page).Index, page);
            QVERIFY2(bool(PageDescription(page).Create), qPrintable(QString::number(page)));
        }
        // The first number past the last page must give a record whose task is trNone.
        QCOMPARE(int(TaskRecord(i_PageCount).Task), int(trNone));
    }

    // The box has one entry more than the catalog. Entry 0 carries i_PageNone, and from there on
    // entry n carries page n, so the entry's index and the page number are the same.
    void addOptionsListsEveryPageInOrder()
    {
        TAddProcessParameter param;
        param.TargetPage = trTestEncodedAudio;
        param.WayItemsWereAdded = wiwaDragDrop;
        TfrmAddOptions dialog(nullptr, false, param);
        QCOMPARE(dialog.cmbTargetPage->count(), i_PageCount);
        QCOMPARE(dialog.cmbTargetPage->itemData(0).toInt(), i_PageNone);
        for (int page = 1; page < i_PageCount; ++page) {
            QCOMPARE(dialog.cmbTargetPage->itemData(page).toInt(), page);
            QCOMPARE(dialog.cmbTargetPage->itemText(page), TaskRecord(page).AddOptionsCaption);
        }
    }

    void listPagesHaveFilesFiltersToolsAndMessages()
    {
        // Lives across the whole loop, so a message number used twice fails both within one page
        // and between two pages.
        QSet<unsigned> messages;
        for (const TTaskRecord &task : TaskCatalog()) {
            const QString page = QString::number(task.Task);
            const TPageDescription &description = PageDescription(task.Task);
            if (!IsFileListPage(task.Task))
                continue;
            QVERIFY2(task.Files != TFileRule::None, qPrintable(page));
            // A page of show folders takes no single files.
            QVERIFY2(!description.FoldersTitle.isEmpty() &&
                         (!description.FilesTitle.isEmpty() || task.AddRule == TAddRule::ShowFolders),
                     qPrintable(page));
            // Only the presence of an entry is checked here and for the extensions below; what the
            // entry holds does not matter.
            QVERIFY2(RequiredThirdPartyFiles(task.Task).has_value(), qPrintable(page));
            QVERIFY2(GetSupportedExtensions(task.Task).has_value(), qPrintable(page));
            QVERIFY2(NeedsCountItems(task.Task), qPrintable(page));
            // The properties page runs one tool for all its files, the others the list task.
            QCOMPARE(IsListTask(task), task.Task != trShowFileProperties);
            for (unsigned msg :
                 {task.Messages.Task, task.Messages.PerFile, task.Messages.NextFile, task.Messages.Done}) {
                // Leaves the message loop only. The filter checks further down still run for the
                // properties page.
                if (!IsListTask(task))
                    break;
                QVERIFY2(msg != 0 && !messages.contains(msg), qPrintable(page));
                messages.insert(msg);
                // The way back from a message number to its page must agree with the catalog.
                QCOMPARE(PageOfMessage(msg), int(task.Task));
            }

            // A page of folders opens no file dialog.
            if (task.Files == TFileRule::Folders) {
                QVERIFY2(BrowseFilter(task).isEmpty(), qPrintable(page));
                continue;
            }
            // The browse filter offers the extensions the page takes, no more.
            const QStringList parts = BrowseFilter(task).split(u'|');
            // A filter is a row of "name|patterns" pairs, so the split gives an even count with
            // the patterns at the odd indexes: "flac file (*.flac)|*.flac" gives two parts. An
            // empty filter splits into one empty part and fails here.
            QVERIFY2(parts.size() >= 2 && parts.size() % 2 == 0, qPrintable(page));
            QSet<QString> offered;
            for (qsizetype i = 1; i < parts.size(); i += 2) {
                for (const QString &pattern : parts[i].split(u';'))
                    offered.insert(pattern);
            }
            QSet<QString> taken;
            // The extensions carry their dot, so ".flac" becomes "*.flac", the form used in the
            // filter.
            for (const QString &extension : task.Extensions)
                taken.insert(u'*' + extension);
            if (task.Files == TFileRule::Extensions) {
                QCOMPARE(offered, taken);
                // The sets cannot show whether the first pair covers everything, since the single
                // formats offer the same patterns again. So its patterns are counted: three
                // extensions need three patterns in parts[1].
                if (task.Extensions.size() > 1)
                    QCOMPARE(parts[1].split(u';').size(), task.Extensions.size());
            } else {
                QCOMPARE(offered, QSet<QString>{u"*"_s});
            }
        }
    }

    // Every task that has a command is in sonoq-cli's help, which its table makes.
    void commandLineNamesEveryTasksCommand()
    {
        QProcess cli;
        // With SONOQ_BINARY_DIR unset the path becomes /bin/sonoq-cli. A program that cannot be
        // started makes waitForFinished return false.
        cli.start(qEnvironmentVariable("SONOQ_BINARY_DIR") + u"/bin/sonoq-cli"_s, {u"--help"_s});
        QVERIFY(cli.waitForFinished(30000));
        QCOMPARE(cli.exitCode(), 0);
        const QString help = QString::fromUtf8(cli.readAllStandardOutput());
        for (const TTaskRecord &task : TaskCatalog()) {
            if (task.Task == trFixSBEs)
                continue;
            QVERIFY2(!task.CliCommand.isEmpty(), qPrintable(task.AddOptionsCaption));
            // The line break and the blank around the command make it match as a whole word at the
            // start of a help line. Without the blank, a command that begins a longer one would be
            // found in that one's line.
            QVERIFY2(help.contains(u"\nsonoq-cli "_s + task.CliCommand + u' '), qPrintable(task.CliCommand));
        }
    }

    void filterBuiltFromTheFormatNames()
    {
        QCOMPARE(BrowseFilter(TaskRecord(trPerformSpectralAnalysis)),
                 u"all supported audio files|*.flac;*.wav;*.wv|flac file (*.flac)|*.flac|"
                 "wave file (*.wav)|*.wav|wavpack file (*.wv)|*.wv"_s);
        // Shows two different orders. The combined pattern goes by extension, so *.ape comes
        // first, while the single entries go by format name, so "flac file" stands before
        // "monkey's audio file".
        QCOMPARE(BrowseFilter(TaskRecord(trCheckForLossyArtifacts)),
                 u"all supported audio files|*.ape;*.flac;*.shn;*.wav;*.wv|flac file (*.flac)|*.flac|"
                 "monkey's audio file (*.ape)|*.ape|shorten file (*.shn)|*.shn|wave file (*.wav)|*.wav|"
                 "wavpack file (*.wv)|*.wv"_s);
        QCOMPARE(BrowseFilter(TaskRecord(trCreateChecksums)), u"any file (*)|*"_s);
        // A null and an empty QString compare equal, so either passes.
        QCOMPARE(BrowseFilter(TaskRecord(trFixSBEs)), QString());
    }
};

QTEST_MAIN(TTestTaskCatalog)
#include "tst_taskcatalog.moc"
