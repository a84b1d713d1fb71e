// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (c) Sonoquill developers
#include "TestSupport.h"
#include "misc/uExportText.h"
#include "uProcessLog.h"

#include <QApplication>
#include <QClipboard>
#include <QFileDialog>
#include <QLineEdit>
#include <QRegularExpression>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextEdit>
#include <QTimer>
#include <QVBoxLayout>
#include <QtTest>

using namespace Qt::StringLiterals;

namespace {

// Turns a text colour into one letter so that expected runs can be written as plain strings. The
// palette's window text is tested before the fixed colours, and a colour outside the set gives
// '?', which makes the comparison fail visibly.
QChar ColorCode(const QColor &AColor, const QTextEdit &ALog)
{
    if (AColor == ALog.palette().color(QPalette::WindowText))
        return u'w';
    if (AColor == QColor(0xF0, 0, 0))
        return u'r';
    if (AColor == QColor(0xFF, 0, 0))
        return u'R';
    if (AColor == QColor(0, 0x88, 0))
        return u'g';
    if (AColor == QColor(0, 0, 0xA0))
        return u'b';
    return u'?';
}

// The line as "[colour]text" runs, e.g. "[w]Testing... [g]OK[w].".
QString Runs(const QTextEdit &ALog, int ALine)
{
    const QTextBlock block = ALog.document()->findBlockByNumber(ALine);
    QString result;
    // A default QChar is the null character, which ColorCode() does not return, so the first
    // fragment always gets its "[x]" tag.
    QChar current;
    for (auto it = block.begin(); !it.atEnd(); ++it) {
        const QTextFragment fragment = it.fragment();
        const QChar code = ColorCode(fragment.charFormat().foreground().color(), ALog);
        // A new tag is written only when the colour changes. Neighbouring fragments may be split
        // for reasons other than colour, and they must still read as one run.
        if (code != current)
            result += u'[' + QString(code) + u']';
        current = code;
        result += fragment.text();
    }
    return result;
}

// Checks that each fragment names exactly the widget's own font family, so text inserted with
// another or no explicit family is caught. A line without fragments counts as correct.
bool LineHasLogFont(const QTextEdit &ALog, int ALine)
{
    const QTextBlock block = ALog.document()->findBlockByNumber(ALine);
    for (auto it = block.begin(); !it.atEnd(); ++it) {
        if (it.fragment().charFormat().fontFamilies().toStringList() != QStringList{ALog.font().family()})
            return false;
    }
    return true;
}

int Caret(const QTextEdit &ALog)
{
    return ALog.textCursor().position();
}

int EndPosition(const QTextEdit &ALog)
{
    // characterCount() includes the final paragraph separator, so the last caret position is one
    // less: an empty document counts 1 and ends at position 0.
    return ALog.document()->characterCount() - 1;
}

} // namespace

// Each test gets a fresh widget, model and view from init(). The tests change only the model and
// then read the widget, so they cover the model's change reports and the view's rendering
// together.
class TTestProcessLog : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<QTextEdit> FLog;
    std::unique_ptr<TProcessLog> FModel;
    std::unique_ptr<TProcessLogView> FView;

private Q_SLOTS:
    void init()
    {
        FLog = std::make_unique<QTextEdit>();
        InitProcessLog(FLog.get());
        FModel = std::make_unique<TProcessLog>();
        // The last argument makes the view follow each change at once. With false the widget stays
        // as it is until Render() is called, as CopyOfAWorkersLogAndLazyView() shows.
        FView = std::make_unique<TProcessLogView>(FLog.get(), *FModel, true);
    }
    void cleanup()
    {
        // The view was built on both the widget and the model, so it has to go before either of
        // them.
        FView.reset();
        FModel.reset();
        FLog.reset();
    }

    void CompleteLastLine_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("runs");
        QTest::newRow("final full stop stays window text") << u"OK."_s << u"[w]Testing... [g]OK[w]."_s;
        QTest::newRow("without full stop coloured whole") << u"OK"_s << u"[w]Testing... [g]OK"_s;
        QTest::newRow("inner full stops coloured") << u"1.5 s."_s << u"[w]Testing... [g]1.5 s[w]."_s;
        // A lone full stop is itself the final full stop, so nothing is left to colour and the
        // whole line stays one window text run.
        QTest::newRow("progress dot") << u"."_s << u"[w]Testing... ."_s;
    }
    void CompleteLastLine()
    {
        QFETCH(QString, text);
        QFETCH(QString, runs);
        // A title line comes first so that the completed line has index 1 and any colour spilling
        // into the line above would show.
        FModel->AddLine(u"Title"_s);
        FModel->AddLine(u"Testing... "_s);
        FModel->CompleteLastLine(text, CL_Passed);
        QCOMPARE(Runs(*FLog, 1), runs);
        QCOMPARE(Runs(*FLog, 0), u"[w]Title"_s);
        QVERIFY(LineHasLogFont(*FLog, 1));
        // After the completed line: the start of the next, empty line.
        QCOMPARE(Caret(*FLog), FLog->document()->findBlockByNumber(2).position());
        // The insertion colour must be back at window text, otherwise the next line added would
        // inherit green from the completion.
        QCOMPARE(FLog->textColor(), FLog->palette().color(QPalette::WindowText));
        FModel->AddLine(u"Next"_s);
        QCOMPARE(LogLines(FLog.get()), (QStringList{u"Title"_s, u"Testing... "_s + text, u"Next"_s}));
        QCOMPARE(FModel->PlainLines(), LogLines(FLog.get()));
        QCOMPARE(Runs(*FLog, 2), u"[w]Next"_s);
    }

    // Only the newest completion keeps its colour. " failed" is red while it is last; once "
    // again." follows, it falls back to window text and the green run takes over, with the closing
    // full stop left uncoloured.
    void SuccessiveCompletionsRewriteOldTextInWindowText()
    {
        FModel->AddLine(u"Checking... "_s);
        FModel->CompleteLastLine(u"."_s, CL_Passed);
        FModel->CompleteLastLine(u"."_s, CL_Passed);
        FModel->CompleteLastLine(u" failed"_s, CL_Failed);
        QCOMPARE(Runs(*FLog, 0), u"[w]Checking... ..[r] failed"_s);
        FModel->CompleteLastLine(u" again."_s, CL_Done);
        QCOMPARE(Runs(*FLog, 0), u"[w]Checking... .. failed[g] again[w]."_s);
        QCOMPARE(LogLines(FLog.get()).size(), 1);
    }

    void CompleteLineOnMiddleLine()
    {
        // Text numbers start at 1 but line indexes at 0, so CompleteLine(1, ...) below lands on
        // "Piece 2... ".
        for (int i = 1; i <= 3; ++i)
            FModel->AddLine(u"Piece %1... "_s.arg(i));
        FModel->CompleteLine(1, u"mismatch."_s, CL_Failed);
        QCOMPARE(LogLines(FLog.get()),
                 (QStringList{u"Piece 1... "_s, u"Piece 2... mismatch."_s, u"Piece 3... "_s}));
        QCOMPARE(Runs(*FLog, 1), u"[w]Piece 2... [r]mismatch[w]."_s);
        QCOMPARE(Runs(*FLog, 2), u"[w]Piece 3... "_s);
        // Editing a middle line moves the insertion point there; the caret must return to the end
        // so that the log keeps growing from its last line.
        QCOMPARE(Caret(*FLog), EndPosition(*FLog));

        // A line that does not exist changes nothing.
        FModel->CompleteLine(7, u"x"_s, CL_Failed);
        QCOMPARE(LogLines(FLog.get()).size(), 3);
    }

    void ReplaceLineAndRemoveLines()
    {
        FModel->AddLine(u"Torrent"_s);
        FModel->AddLine(u"Hashing... 12%"_s, CL_Error);
        // The colour belongs to the completion alone: "Hashing... " comes out as window text and
        // only "done" is green. Nothing remains of the CL_Error colour the line had before.
        FModel->ReplaceLine(1, u"Hashing... "_s, CL_Done, u"done."_s);
        QCOMPARE(LogLines(FLog.get()), (QStringList{u"Torrent"_s, u"Hashing... done."_s}));
        QCOMPARE(Runs(*FLog, 1), u"[w]Hashing... [g]done[w]."_s);
        QCOMPARE(Caret(*FLog), EndPosition(*FLog));
        FModel->AddLine(u"Third"_s);
        FModel->RemoveLinesFrom(1);
        QCOMPARE(LogLines(FLog.get()), QStringList{u"Torrent"_s});
        FModel->AddLine(u"Again"_s);
        QCOMPARE(LogLines(FLog.get()), (QStringList{u"Torrent"_s, u"Again"_s}));
        FModel->Clear();
        QVERIFY(LogLines(FLog.get()).isEmpty());
    }

    // A colour given to AddLine() covers the whole line, the final full stop included, unlike in
    // CompleteLastLine(). The plain line after it must not inherit that colour.
    void AddColoredLineThenPlainLine()
    {
        FModel->AddLine(u"Warning."_s, CL_Failed);
        FModel->AddLine(u"Plain"_s);
        QCOMPARE(Runs(*FLog, 0), u"[r]Warning."_s);
        QCOMPARE(Runs(*FLog, 1), u"[w]Plain"_s);
        QVERIFY(LineHasLogFont(*FLog, 0));
    }

    // A log written on a worker reaches the page's copy change by change,
    // behind the lines the page wrote itself; a view that renders now and
    // then shows the same.
    void CopyOfAWorkersLogAndLazyView()
    {
        FModel->AddLine(u"Opening... done."_s);
        TProcessLog worker;
        worker.SetChangeHandler(
            [this, &worker](int AIndex) { ApplyLogChange(*FModel, TakeLogChange(worker, AIndex), 1); });
        worker.AddLine(u"Checking... "_s);
        worker.AddLine(u"a.flac... "_s);
        worker.CompleteLine(0, u"done."_s, CL_Done);
        worker.ReplaceLine(1, u"a.flac... "_s, CL_Failed, u"mismatch"_s);
        worker.AddLine(u"b.flac... "_s);
        worker.RemoveLinesFrom(2);
        const QStringList expected{u"Opening... done."_s, u"Checking... done."_s, u"a.flac... mismatch"_s};
        QCOMPARE(LogLines(FLog.get()), expected);
        QCOMPARE(Runs(*FLog, 2), u"[w]a.flac... [r]mismatch"_s);

        QTextEdit lazyEdit;
        InitProcessLog(&lazyEdit);
        TProcessLog lazy;
        TProcessLogView lazyView(&lazyEdit, lazy, false);
        for (const QString &line : expected)
            lazy.AddLine(line);
        QVERIFY(LogLines(&lazyEdit).isEmpty());
        lazyView.Render();
        QCOMPARE(LogLines(&lazyEdit), expected);
        // Between two renders one line already shown is changed and another is appended. The
        // second Render() has to bring both up to date, not just add the new line.
        lazy.CompleteLine(1, u" again"_s, CL_Failed);
        lazy.AddLine(u"Last"_s);
        lazyView.Render();
        QCOMPARE(LogLines(&lazyEdit),
                 (QStringList{expected[0], expected[1] + u" again"_s, expected[2], u"Last"_s}));
        QCOMPARE(Runs(lazyEdit, 1), u"[w]Checking... done.[r] again"_s);
    }

    // Without kept lines only the newest line is held; its neighbours read
    // as empty, and completing the newest line still works.
    void LogWithoutKeptLines()
    {
        TProcessLog log;
        log.SetKeepLines(false);
        QStringList seen;
        // The handler reads the text while the change is being reported, which is when the newest
        // line is certain to be held. Completing a line reports it again with its full text, hence
        // three entries for two lines.
        log.SetChangeHandler([&log, &seen](int AIndex) { seen << log.LineText(AIndex); });
        log.AddLine(u"one"_s);
        log.AddLine(u"two... "_s);
        log.CompleteLastLine(u"done."_s, CL_Done);
        // Lines no longer held still count, so indexes stay the same as in a log that keeps
        // everything.
        QCOMPARE(log.LineCount(), 2);
        QCOMPARE(log.LineText(0), QString());
        QCOMPARE(log.LineText(1), u"two... done."_s);
        QCOMPARE(seen, (QStringList{u"one"_s, u"two... "_s, u"two... done."_s}));
    }

    void SaveProcessLogOfEmptyLogShowsDiagnostic()
    {
        TMessageBoxRecorder recorder;
        // The clipboard gets a known text first, so that the final comparison proves the refused
        // save left it alone.
        QApplication::clipboard()->setText(u"before"_s);
        // The first switch selects the target: false copies to the clipboard, true writes a file.
        SaveProcessLog(nullptr, FLog.get(), false, false, false, QString());
        QVERIFY(recorder.HasDiagnostic(
            u"The 'Save...' button must not be enabled (there aren't any results to save)"_s,
            u"SaveProcessLog"_s));
        QCOMPARE(recorder.Texts.size(), 1);
        QCOMPARE(QApplication::clipboard()->text(), u"before"_s);
    }

    void SaveProcessLogToClipboard()
    {
        FModel->AddLine(u"File: \u0100.flac"_s);
        // The empty line must come out as a bare line end in the middle of the text, and the last
        // line gets its CR LF as well. The character U+0100 lies outside Latin-1, so a detour
        // through an 8-bit Latin-1 text would lose it.
        FModel->AddLine(QString());
        FModel->AddLine(u"a.flac: bad"_s);
        TMessageBoxRecorder recorder;
        SaveProcessLog(nullptr, FLog.get(), false, false, false, QString());
        QCOMPARE(QApplication::clipboard()->text(), u"File: \u0100.flac\r\n\r\na.flac: bad\r\n"_s);
        QCOMPARE(recorder.Texts, QStringList{u"Process log successfully copied to clipboard."_s});
        QCOMPARE(recorder.Boxes[0].Caption, u" Sonoquill"_s);
        QCOMPARE(recorder.Boxes[0].Icon, TMsgIcon::Information);
    }

    void SaveProcessLogToFile()
    {
        QTemporaryDir dir;
        FModel->AddLine(u"Title: Caf\u00e9"_s);
        FModel->AddLine(u"Length... 3:20"_s);
        const QString path = dir.filePath(u"Live 1999.shntool_info.txt"_s);
        TMessageBoxRecorder recorder;
        // With a path passed in, no file dialog has to be answered; the message names the file
        // without its folder.
        SaveProcessLog(nullptr, FLog.get(), true, true, true, u"Live 1999"_s, path);
        QCOMPARE(recorder.Texts,
                 QStringList{u"Process log successfully saved to file 'Live 1999.shntool_info.txt'."_s});
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        // The comparison is made on raw bytes: "é" becomes the two UTF-8 bytes C3 A9, no byte
        // order mark comes first, and each line ends in CR LF.
        QCOMPARE(file.readAll(), QByteArray("Title: Caf\xc3\xa9\r\nLength... 3:20\r\n"));
    }

    void SaveProcessLogReportsWriteError()
    {
        QTemporaryDir dir;
        FModel->AddLine(u"Title"_s);
        // The folder "missing" is not created, so the file cannot be opened for writing.
        const QString path = dir.filePath(u"missing/log.txt"_s);
        TMessageBoxRecorder recorder;
        SaveProcessLog(nullptr, FLog.get(), true, false, false, QString(), path);
        QCOMPARE(recorder.Boxes.size(), size_t(1));
        QCOMPARE(recorder.Boxes[0].Icon, TMsgIcon::Error);
        // The reason in brackets comes from the system and differs between platforms, so only its
        // form is checked: at least two characters, the first of them not a capital letter.
        static const QRegularExpression pattern(u"^Failed to save process log to file \\([^A-Z].+\\)\\.$"_s);
        QVERIFY2(pattern.match(recorder.Texts[0]).hasMatch(), qPrintable(recorder.Texts[0]));
        QVERIFY(!QFile::exists(path));
        QCOMPARE(LogLines(FLog.get()), QStringList{u"Title"_s});
    }

    void SaveProcessLogDialogProposesName()
    {
        FModel->AddLine(u"Title"_s);
        QString title;
        QStringList filters;
        QString proposed;
        QTimer poll;
        // The save call blocks while its modal dialog is open, so the dialog is examined from a
        // timer that fires in the dialog's own event loop. The locals captured by reference
        // outlive the timer's work because that call returns only afterwards.
        connect(&poll, &QTimer::timeout, this, [&] {
            auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
            if (!dialog)
                return;
            // Stopping first keeps a second timeout from handling the same dialog again.
            poll.stop();
            title = dialog->windowTitle();
            filters = dialog->nameFilters();
            proposed = QFileInfo(dialog->selectedFiles().value(0)).fileName();
            dialog->reject();
        });
        poll.start(10);
        TMessageBoxRecorder recorder;
        SaveProcessLog(nullptr, FLog.get(), true, true, false, u"Live 1999"_s);
        QCOMPARE(title, u" Save process log as"_s);
        QCOMPARE(filters, QStringList{u"text file (*.txt)"_s});
        // The title "Live 1999" is passed, yet the proposed name begins with "SNQ" because the
        // third switch is false here.
        QCOMPARE(proposed, u"SNQ.shntool_info.txt"_s);
        // Cancelling the dialog must end quietly, with neither a success nor an error box.
        QVERIFY(recorder.Texts.isEmpty());
    }
};

// The test class is defined in this source, so the moc output has to be included here, after the
// class.
QTEST_MAIN(TTestProcessLog)
#include "tst_processlog.moc"
