// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (c) Sonoquill developers
#include "TestSupport.h"

#include "uMain.h"
#include "uPageShowFileProperties.h"
#include "uStatusBarTasks.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QListWidget>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextEdit>
#include <QTimer>
#include <QtTest>

#include <chrono>
#include <thread>

#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

// Runs the file-properties page with the shntool beside the test program and compares the log line
// by line, with its colours, counters and message boxes. Each test builds a TFixture, appends
// files, and uses Run, which is Start followed by a wait for the end; the cancel test calls Start
// alone so that it can step in. A TMessageBoxRecorder is created before a run, so that an
// unexpected message shows up in its texts. The crash test starts this program a second time from
// another folder, because the tools are found relative to the program.
struct TFixture {
    TFixture()
    {
        Form = std::make_unique<TfrmSonoQ3>(QStringList{u"sonoq"_s}, Config.path() + u'/', Config.path());
        Form->PageCommand(trShowFileProperties)->trigger();
        Form->ShowWindow();
        Page = static_cast<TPageShowFileProperties *>(Form->Page(trShowFileProperties));
    }
    // Waits until the task is reported as running. Without this, the wait for trNone in Run could
    // succeed before the work has begun.
    void Start()
    {
        Page->StartButton()->click();
        QTRY_COMPARE(Form->TaskRunning(), trShowFileProperties);
    }
    // Allows two minutes, as a run covers all files that were appended.
    void Run()
    {
        Start();
        QTRY_VERIFY_WITH_TIMEOUT(Form->TaskRunning() == trNone, 120000);
    }
    // The colour of the log text at column AColumn of the line that starts with APrefix.
    QColor ColorAt(const QString &APrefix, int AColumn) const
    {
        for (QTextBlock block = Page->Log()->document()->begin(); block.isValid(); block = block.next()) {
            // The first line with this prefix decides, so the prefix has to be unique or the first
            // match has to be the wanted one.
            if (!block.text().startsWith(APrefix))
                continue;
            QTextCursor cursor(block);
            // charFormat() describes the character before the cursor, hence the + 1: for column 10
            // the cursor stands at 11 and reads the character at 10.
            cursor.setPosition(block.position() + AColumn + 1);
            return cursor.charFormat().foreground().color();
        }
        // No line matched. The invalid colour equals none of the expected ones, so the comparison
        // in the test fails.
        return {};
    }
    QString Panel(int AIndex) const { return Form->StatusBar()->PanelText(AIndex); }

    // Must stay above Form, so that the folder outlives the window that was given its path.
    QTemporaryDir Config;
    std::unique_ptr<TfrmSonoQ3> Form;
    TPageShowFileProperties *Page = nullptr;
};

} // namespace

class TstPageShowFileProperties : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void summaryOfAMixedFolder();
    void detailsMode();
    void wavPack5AndExtensible();
    void cancelWhileShntoolRuns();
    void crashedFileIsNamed();
    void legendAndRemove();
};

void TstPageShowFileProperties::initTestCase()
{
    // A failure here keeps Qt Test from running the test functions, so missing fixtures give one
    // clear message instead of many odd ones.
    if (!QFileInfo::exists(Fixture(u"cd.wav"_s)))
        QFAIL("the audio fixtures are missing (SONOQ_FIXTURES)");
    QVERIFY(QFileInfo(QCoreApplication::applicationDirPath() + u"/3rdParty/shntool"_s).exists());
}

void TstPageShowFileProperties::summaryOfAMixedFolder()
{
    QTemporaryDir dir;
    QStringList paths;
    // Copied into one folder under their own names, so the log can be compared by file name.
    for (const char *name : {"cd.wav", "misaligned.wav", "good.flac", "fake.shn", "good.shn", "fake.mkw"}) {
        paths << dir.filePath(QString::fromLatin1(name));
        QVERIFY(QFile::copy(Fixture(QString::fromLatin1(name)), paths.last()));
    }
    // MP3 data under a .wav name, to provoke the signature error.
    paths << dir.filePath(u"song.wav"_s);
    QVERIFY(QFile::copy(Fixture(u"tagged.mp3"_s), paths.last()));
    TFixture fx;
    fx.Page->AppendFiles(paths);
    QCOMPARE(fx.Panel(0), u" Total:  7"_s);
    // Before a run there is no count to show, so the panel reads n/a and not 0.
    QCOMPARE(fx.Panel(2), u" Properties:  n/a"_s);
    TMessageBoxRecorder boxes;
    fx.Run();
    QVERIFY2(boxes.Texts.isEmpty(), qPrintable(boxes.Texts.join(u'|')));

    const QStringList lines = fx.Page->LogText();
    QCOMPARE(lines.value(0), s_LenModeHeader);
    // In summary mode the file name starts at column 65, so mid(65) cuts off the figures before
    // it. The files with properties come in order of name, not in the order they were appended.
    QCOMPARE(lines.value(1).mid(65), u"cd.wav"_s);
    QCOMPARE(lines.value(2).mid(65), u"good.flac"_s);
    // Shorten through our own decoder.
    QCOMPARE(lines.value(3).mid(65), u"good.shn"_s);
    QCOMPARE(lines.value(4).mid(65), u"misaligned.wav"_s);
    QCOMPARE(lines.value(5).mid(65), u"(4 files)"_s);
    QCOMPARE(
        lines.mid(6),
        (QStringList{
            QString(), QString(), s_FilesWithoutProperties, QString(),
            u"fake.mkw: task could not be performed (required third party helper program 'mkwcon' is missing)"_s,
            u"fake.shn: file is truncated and/or corrupt (failed to read data from file)"_s,
            u"song.wav: file is not a WAVE file (file signature does not match filename extension)"_s}));
    // "song.wav: " is 10 characters long, so column 10 is the first character of the message,
    // which is red. Column 2 lies in the name, which keeps the normal text colour.
    QCOMPARE(fx.ColorAt(u"song.wav: "_s, 10), QColor(255, 0, 0));
    QCOMPARE(fx.ColorAt(u"song.wav: "_s, 2), fx.Page->Log()->palette().color(QPalette::WindowText));
    // 4 files with properties and 3 with errors make up the 7 processed.
    QCOMPARE(fx.Panel(1), u" Processed:  7"_s);
    QCOMPARE(fx.Panel(2), u" Properties:  4"_s);
    QCOMPARE(fx.Panel(3), u" Errors:  3"_s);
    QVERIFY(fx.Page->StartButton()->isEnabled());
    QCOMPARE(fx.Page->StartButton()->text(), u"Show"_s);
    QVERIFY(fx.Form->findChild<QPushButton *>(u"btnSaveLogShowFileProperties"_s)->isEnabled());
    QVERIFY(fx.Page->SaveResults(false));
    // The list was empty after the run, so this one text comes from SaveResults.
    QCOMPARE(boxes.Texts, QStringList{u"Process log successfully copied to clipboard."_s});
    // The clipboard gets CRLF line ends, with one after the last line as well.
    QCOMPARE(QApplication::clipboard()->text(), lines.join(u"\r\n"_s) + u"\r\n"_s);

    // Expand gives the log the page; switching pages returns it.
    fx.Page->SizeButton()->click();
    QCOMPARE(fx.Page->SizeButton()->text(), u"Collapse"_s);
    // The log gains its space by hiding the box with the file list.
    QVERIFY(!fx.Form->findChild<QWidget *>(u"gbFilesShowFileProperties"_s)->isVisible());
    fx.Page->SizeButton()->click();
    QCOMPARE(fx.Page->SizeButton()->text(), u"Expand"_s);
}

void TstPageShowFileProperties::detailsMode()
{
    TFixture fx;
    fx.Page->AppendFiles({Fixture(u"cd.wav"_s), Fixture(u"good.flac"_s)});
    QVERIFY(fx.Page->LegendButton()->isEnabled());
    fx.Page->DetailsButton()->click();
    // The legend explains the abbreviations of summary mode, so its button is off in details mode.
    QVERIFY(!fx.Page->LegendButton()->isEnabled());
    TMessageBoxRecorder boxes;
    fx.Run();
    QVERIFY2(boxes.Texts.isEmpty(), qPrintable(boxes.Texts.join(u'|')));
    const QStringList lines = fx.Page->LogText();
    QCOMPARE(lines.size(), 66);
    QCOMPARE(lines.at(1), u"File name:                    cd.wav"_s);
    QCOMPARE(lines.at(34), u"File name:                    good.flac"_s);
    QCOMPARE(fx.Panel(2), u" Properties:  2"_s);
    QCOMPARE(fx.Panel(3), u" Errors:  0"_s);
    // Switching the mode clears the log.
    fx.Page->SummaryButton()->click();
    QVERIFY(fx.Page->LogText().isEmpty());
}

void TstPageShowFileProperties::wavPack5AndExtensible()
{
    // WavPack 5 writes stream version 0x410; the EXTENSIBLE file has a PCM subformat.
    TFixture fx;
    fx.Page->AppendFiles({Fixture(u"lossless.wv"_s), Fixture(u"extensible.wav"_s)});
    fx.Page->DetailsButton()->click();
    TMessageBoxRecorder boxes;
    fx.Run();
    QVERIFY2(boxes.Texts.isEmpty(), qPrintable(boxes.Texts.join(u'|')));
    const QStringList lines = fx.Page->LogText();
    QCOMPARE(lines.size(), 66);
    for (int block : {0, 33}) {
        const QString name = lines.at(block + 1).mid(30);
        const bool wv = name == u"lossless.wv"_s;
        // Without this check, any other name would be treated as the WAVE file below.
        QVERIFY2(wv || name == u"extensible.wav"_s, qPrintable(name));
        QCOMPARE(lines.at(block + 2), wv ? u"Handled by:                   wv format module"_s
                                         : u"Handled by:                   wav format module"_s);
        QCOMPARE(lines.at(block + 3), u"Length:                       0:02.00"_s);
        QCOMPARE(lines.at(block + 20), u"  Cut on sector boundary:     yes"_s);
    }
    QCOMPARE(fx.Panel(2), u" Properties:  2"_s);
    QCOMPARE(fx.Panel(3), u" Errors:  0"_s);
}

// The page takes its tools from beside the program, so this case runs again
// as a copy of this program whose tool folder has a shntool that crashes.
void TstPageShowFileProperties::crashedFileIsNamed()
{
    // The variable tells the two roles apart. Unset, this is the outer process, which prepares the
    // folder and starts the copy; set, this is the copy, which does the real test. It also keeps
    // the copy from starting another one.
    if (!qEnvironmentVariableIsSet("SONOQ_CRASHING_SHNTOOL")) {
        // Created inside the program's own folder, which normally keeps it on the same file
        // system, as a hard link requires.
        QTemporaryDir program(QCoreApplication::applicationDirPath() + u"/crash-XXXXXX"_s);
        QVERIFY(program.isValid());
        QVERIFY(MakeCrashingToolFolder(QCoreApplication::applicationDirPath() + u"/3rdParty"_s,
                                       program.filePath(u"3rdParty"_s)));
        const QString self = QCoreApplication::applicationFilePath();
        const QString copy = program.filePath(QFileInfo(self).fileName());
        // A hard link gives the program a second path in the new folder without duplicating its
        // data. Where linking fails, a real copy does the same job.
        if (::link(QFile::encodeName(self).constData(), QFile::encodeName(copy).constData()) != 0)
            QVERIFY(QFile::copy(self, copy));
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(u"SONOQ_CRASHING_SHNTOOL"_s, u"1"_s);
        child.setProcessEnvironment(env);
        // Standard error is merged in, so the output printed on failure is complete.
        child.setProcessChannelMode(QProcess::MergedChannels);
        child.start(copy, {u"crashedFileIsNamed"_s});
        // Twice the two minutes that Run allows, so the child's own timeout strikes first and is
        // reported in its output.
        QVERIFY(child.waitForFinished(240000));
        const QByteArray output = child.readAll();
        QVERIFY2(child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0, output.constData());
        // Exit code 0 alone is not enough, because a skipped test ends with it too.
        QVERIFY2(output.contains("PASS   : TstPageShowFileProperties::crashedFileIsNamed()"),
                 output.constData());
        return;
    }
    QTemporaryDir dir;
    QStringList paths;
    // The three files have the same content and differ only in name.
    for (const char *name : {"a.wav", "b-crash.wav", "c.wav"}) {
        paths << dir.filePath(QString::fromLatin1(name));
        QVERIFY(QFile::copy(Fixture(u"cd.wav"_s), paths.last()));
    }
    TFixture fx;
    fx.Page->AppendFiles(paths);
    TMessageBoxRecorder boxes;
    fx.Run();
    QVERIFY2(boxes.Texts.isEmpty(), qPrintable(boxes.Texts.join(u'|')));
    const QStringList lines = fx.Page->LogText();
    QCOMPARE(lines.value(0), s_LenModeHeader);
    QCOMPARE(lines.value(1).mid(65), u"a.wav"_s);
    QCOMPARE(lines.value(2).mid(65), u"c.wav"_s);
    QCOMPARE(lines.mid(4), (QStringList{QString(), QString(), s_FilesWithoutProperties, QString(),
                                        u"b-crash.wav: "_s + s_StatusCrashed}));
    // The prefix is 13 characters long, so column 14 is the second character of the message.
    QCOMPARE(fx.ColorAt(u"b-crash.wav: "_s, 14), QColor(255, 0, 0));
    QCOMPARE(fx.Panel(1), u" Processed:  3"_s);
    QCOMPARE(fx.Panel(2), u" Properties:  2"_s);
    QCOMPARE(fx.Panel(3), u" Errors:  1"_s);
}

void TstPageShowFileProperties::cancelWhileShntoolRuns()
{
    // Enough files that our shntool, which reads FLAC headers in process, is still running.
    constexpr int files = 20000;
    QTemporaryDir dir;
    QStringList paths;
    for (int i = 0; i < files; ++i) {
        // Padded to five digits, 00000.flac to 19999.flac, so that order by name equals order by
        // number.
        paths << dir.filePath(u"%1.flac"_s.arg(i, 5, 10, QLatin1Char('0')));
        // On Unix this makes symbolic links, so thousands of files cost hardly any space or time.
        QVERIFY(QFile::link(Fixture(u"good.flac"_s), paths.last()));
    }
    TFixture fx;
    fx.Page->AppendFiles(paths);
    TMessageBoxRecorder boxes;
    bool pausedAtQuestion = false;
    // Called while the question is open. It waits up to 2 seconds (200 times 10 ms) for the page
    // to pause. Sleeping handles no events, so the pause must come about without this thread's
    // event loop.
    boxes.Answer = [&](const TMessageBoxRequest &) {
        for (int i = 0; i < 200 && !fx.Page->Paused(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        // Kept in a variable and checked after the run, because QVERIFY leaves a function with a
        // plain return, which does not fit a lambda that returns an answer.
        pausedAtQuestion = fx.Page->Paused();
        return TMsgResult::Yes;
    };
    fx.Start();
    // More than 3 lines means the header and at least three results are there, so the cancel falls
    // in the middle of the run.
    QTRY_VERIFY_WITH_TIMEOUT(fx.Page->LogText().size() > 3, 60000);
    fx.Page->StartButton()->click();
    QTRY_VERIFY_WITH_TIMEOUT(fx.Form->TaskRunning() == trNone, 30000);
    QVERIFY(pausedAtQuestion);
    QCOMPARE(boxes.Texts, QStringList{u"Do you really want to cancel processing?"_s});
    const QStringList lines = fx.Page->LogText();
    QCOMPARE(lines.value(0), s_LenModeHeader);
    // Fewer lines than files shows that the run really stopped early.
    QVERIFY(lines.size() < files);
    QCOMPARE(lines.last(), u"    ??:??.??   terminated (processing files cancelled by user)"_s);
    // Column 4 is the first question mark after the four leading blanks.
    QCOMPARE(fx.ColorAt(u"    ??:??.??"_s, 4), QColor(0, 0, 255));
}

void TstPageShowFileProperties::legendAndRemove()
{
    TFixture fx;
    fx.Page->AppendFiles({Fixture(u"cd.wav"_s), Fixture(u"good.flac"_s), Fixture(u"junk.wav"_s)});
    QStringList legend;
    QColor codeColor;
    // Queued before the click, because the modal dialog holds up click() until it is closed. The
    // timer fires inside the dialog's event loop, reads what is needed and closes it with Escape.
    QTimer::singleShot(0, [&] {
        auto *dialog = qobject_cast<TfrmLegendLenMode *>(QApplication::activeModalWidget());
        QVERIFY(dialog);
        QCOMPARE(dialog->windowTitle(), u" Summary mode:  one-character abbreviations"_s);
        legend = dialog->Text()->toPlainText().split(u'\n');
        QTextCursor cursor(dialog->Text()->document()->findBlockByNumber(2));
        // Position 4 reads the character at column 3, the "-" of "   -   particular entry", so
        // this is the colour of a code and not of its explanation.
        cursor.setPosition(cursor.block().position() + 4);
        codeColor = cursor.charFormat().foreground().color();
        QTest::keyClick(dialog, Qt::Key_Escape);
    });
    fx.Page->LegendButton()->click();
    QCOMPARE(legend.value(0), u" All three columns cdr, WAVE, problems:"_s);
    QCOMPARE(legend.value(2), u"   -   particular entry is OK or normal"_s);
    QCOMPARE(legend.value(5), u" cdr column:"_s);
    QCOMPARE(legend.value(legend.size() - 2), u"   j   WAVE file seems to have junk appended to it"_s);
    QCOMPARE(codeColor, QColor(255, 0, 0));

    auto *list = fx.Form->findChild<QListWidget *>(u"lbxFilesShowFileProperties"_s);
    TMessageBoxRecorder boxes;
    // Nothing is selected yet, so this must only bring up one message.
    fx.Page->RemoveSelectedFiles();
    QCOMPARE(boxes.Texts.size(), 1);
    // Takes out good.flac, the middle one, so junk.wav moves up to row 1. The page's own count and
    // the list widget must agree.
    list->item(1)->setSelected(true);
    fx.Page->RemoveSelectedFiles();
    QCOMPARE(fx.Page->FileCount(), 2);
    QCOMPARE(list->count(), 2);
    QCOMPARE(list->item(1)->text(), Fixture(u"junk.wav"_s));
    list->selectAll();
    fx.Page->RemoveSelectedFiles();
    QCOMPARE(fx.Page->FileCount(), 0);
    QVERIFY(!fx.Page->StartButton()->isEnabled());
    // With the list empty, the counter returns to n/a and does not show 0.
    QCOMPARE(fx.Panel(1), u" Processed:  n/a"_s);
}

QTEST_MAIN(TstPageShowFileProperties)
#include "tst_pageshowfileproperties.moc"
