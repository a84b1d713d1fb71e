// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (c) Sonoquill developers
#include "TestSupport.h"

#include "files/uAudioFilesList.h"
#include "tools/uConsoleCheckForSBEs.h"
#include "tools/uToolFolder.h"
#include "tools/uToolRunner.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtEndian>
#include <QtTest>

using namespace Qt::StringLiterals;

namespace {

// shntool's information output for a sector-aligned CD-quality WAVE file.
const QString c_InfoCd = uR"(-------------------------------------------------------------------------------
File name:                    cd.wav
Handled by:                   wav format module
Length:                       0:02.00
WAVE format:                  0x0001 (Microsoft PCM)
Channels:                     2
Bits/sample:                  16
Samples/sec:                  44100
Average bytes/sec:            176400
Rate (calculated):            176400
Block align:                  4
Header size:                  44 bytes
Data size:                    352800 bytes
Chunk size:                   352836 bytes
Total size (chunk size + 8):  352844 bytes
Actual file size:             352844
File is compressed:           no
Compression ratio:            1.0000
CD-quality properties:
  CD quality:                 yes
  Cut on sector boundary:     yes
  Sector misalignment:        0 bytes
  Long enough to be burned:   no -- needs to be at least 705600 bytes
WAVE properties:
  Non-canonical header:       no
  Extra RIFF chunks:          no
Possible problems:
  File contains ID3v2 tag:    no
  Data chunk block-aligned:   yes
  Inconsistent header:        no
  File probably truncated:    no
  Junk appended to file:      no
  Odd data size has pad byte: n/a
)"_s;

// Builds a variant of the good report: each pair names a piece of the fixture and the text that
// takes its place. The pairs are applied in order, so a later pair searches the text as the
// earlier ones left it.
QString Info(std::initializer_list<std::pair<const char *, const char *>> AChanges)
{
    // A copy, so the shared fixture stays as it is for the next row.
    QString text = c_InfoCd;
    for (const auto &[from, to] : AChanges) {
        const QString was = QString::fromUtf8(from);
        // Without this stop, a pair whose spacing does not match the fixture would change nothing,
        // and the row would test the unmodified report.
        if (!text.contains(was))
            qFatal("fixture text not found: %s", from);
        text.replace(was, QString::fromUtf8(to));
    }
    return text;
}

// Spans two report lines, so a row changes the verdict and the byte count together. The blanks
// must match the fixture exactly, or Info() aborts the run.
const char *const c_Aligned = "  Cut on sector boundary:     yes\n  Sector misalignment:        0 bytes";
const char *const c_NotTruncated = "  File probably truncated:    no";

// The number of bytes goes in with arg(): 1000 gives "(sector misalignment = 1000 bytes)".
const QString s_NotCut = u"audio data is not cut on a sector boundary (sector misalignment = %1 bytes)"_s;

} // namespace

// Tests the sector boundary check at two levels. analyseConOut gives report texts straight to the
// static parser, so it needs neither files nor shntool; realRuns and parametersAndToolFolder set
// up a console object and let ExecConApp write the outcome into the TAudioFile it was pointed to.
// Message boxes are recorded throughout, because an internal error shows up there as well as in
// the status.
class TstCheckForSBEs : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Qt Test pairs a slot with its _data slot by name and runs the test once for each row, so the
    // two must be renamed together.
    void analyseConOut_data();
    void analyseConOut();
    void realRuns_data();
    void realRuns();
    void parametersAndToolFolder();
};

// Each row is a report text, the status and colour it must lead to, and whether the parser must
// also raise a diagnostic box.
void TstCheckForSBEs::analyseConOut_data()
{
    QTest::addColumn<QString>("output");
    QTest::addColumn<QString>("status");
    QTest::addColumn<TColor>("color");
    QTest::addColumn<bool>("diagnostic");

    // Kept in a variable because the row with CR LF line ends starts from the same text.
    const QString misaligned =
        Info({{c_Aligned, "  Cut on sector boundary:     no\n  Sector misalignment:        1000 bytes"}});
    QTest::newRow("aligned, not truncated") << c_InfoCd << s_StatusSectorBoundaryCut << CL_Passed << false;
    QTest::newRow("misaligned") << misaligned << s_NotCut.arg(1000) << CL_Failed << false;
    // shntool gives no alignment for such audio, so both values become n/a. The result is an
    // error, not a failed check.
    QTest::newRow("not CD quality")
        << Info({{"CD quality:                 yes", "CD quality:                 no"},
                 {c_Aligned, "  Cut on sector boundary:     n/a\n  Sector misalignment:        n/a"}})
        << s_StatusNotCDQuality << CL_Error << false;
    // The alignment lines still say yes and 0 bytes here, so the row passes only if the truncation
    // line takes precedence.
    QTest::newRow("truncated wins over aligned")
        << Info({{c_NotTruncated, "  File probably truncated:    yes (missing 152844 bytes)"}})
        << s_StatusPossiblyTruncated << CL_Error << false;
    // "unknown" must not be taken for "yes": the alignment result stands.
    QTest::newRow("compressed: truncation unknown")
        << Info({{c_NotTruncated, "  File probably truncated:    unknown"}}) << s_StatusSectorBoundaryCut
        << CL_Passed << false;
    QTest::newRow("misaligned compressed")
        << Info({{c_Aligned, "  Cut on sector boundary:     no\n  Sector misalignment:        588 bytes"},
                 {c_NotTruncated, "  File probably truncated:    unknown"}})
        << s_NotCut.arg(588) << CL_Failed << false;
    // Works on a copy of the misaligned report. The tab lands between the value and the CR, so the
    // parser has to ignore case and strip both characters to reach the same 1000 bytes.
    QString crlf = misaligned;
    crlf.replace(u"\n"_s, u"\r\n"_s);
    crlf.replace(u"Cut on sector boundary:     no"_s, u"CUT ON SECTOR BOUNDARY:     NO\t"_s);
    QTest::newRow("CR LF line ends, letter case, tab") << crlf << s_NotCut.arg(1000) << CL_Failed << false;
    // The misalignment line alone does not decide: with no "Cut on sector boundary" line, the file
    // counts as cut correctly.
    QTest::newRow("no alignment line") << Info({{c_Aligned, "  Sector misalignment:        0 bytes"}})
                                       << s_StatusSectorBoundaryCut << CL_Passed << false;
    // The first line says "no" with 1000 bytes, yet a pass is expected: an alignment line in that
    // place is not taken into account. In a real report the first line is the dashed rule.
    QTest::newRow("alignment only on the first line")
        << u"Cut on sector boundary: no\nSector misalignment: 1000 bytes\nFile probably truncated: no\n"_s
        << s_StatusSectorBoundaryCut << CL_Passed << false;

    // The report breaks off before the truncation line, and the parser returns an empty status,
    // which means no verdict. The colour in this row is a filler that is not compared.
    QTest::newRow("no truncation line") << c_InfoCd.left(c_InfoCd.indexOf(u"  File probably truncated:"_s))
                                        << QString() << CL_Queued << false;
    // The - 1 also cuts off the line end of the truncation line. That line is then complete in its
    // words but not terminated, and the result is the same as if it were absent.
    QTest::newRow("text after the last line end is ignored")
        << c_InfoCd.left(c_InfoCd.indexOf(u"  Junk appended"_s) - 1) << QString() << CL_Queued << false;
    // Shared by two rows: an empty output and a single line without a line end are both treated as
    // no output.
    const QString noOutput = u"file is truncated and/or corrupt (failed to read/decode audio data)"_s;
    QTest::newRow("no output") << QString() << noOutput << CL_Error << false;
    QTest::newRow("no line end") << u"  File probably truncated:    no"_s << noOutput << CL_Error << false;

    // The message is on the first line and its "+" line adds only a hint. The status comes from
    // the first line, reworded for the user.
    QTest::newRow("shntool error from the failure table")
        << u"shntool [info]: warning: failed to read data from input file using format: [ape]\n"
           "shntool [info]:          + you may not have permission to read file: [fake.ape]\n"_s
        << u"file is truncated and/or corrupt (failed to read data from file)"_s << CL_Error << false;
    // A good report follows the warning, but the warning decides. The + binds tighter than <<, so
    // message and report form one column value.
    QTest::newRow("shntool error before a table")
        << u"shntool [info]: warning: none of the builtin format modules handle input file: [lossless.wv]\n"_s +
               c_InfoCd
        << u"file format is not supported by subcomponent"_s << CL_Error << false;
    // A message without a wording of its own is passed on, less its frame: the "shntool [info]:
    // warning: " prefix and the ": [x.wav]" suffix are dropped.
    QTest::newRow("unknown shntool message")
        << u"shntool [info]: warning: the moon is in the wrong phase for file: [x.wav]\n"_s
        << u"the moon is in the wrong phase for file"_s << CL_Error << false;

    // The one row that expects a diagnostic: a value that is neither yes, no nor n/a is reported
    // as unexpected output instead of being guessed at.
    QTest::newRow("unexpected alignment value")
        << Info({{"Cut on sector boundary:     yes", "Cut on sector boundary:     perhaps"}})
        << u"internal error (unexpected 'shntool' output)"_s << CL_Error << true;
}

void TstCheckForSBEs::analyseConOut()
{
    QFETCH(QString, output);
    QFETCH(QString, status);
    QFETCH(TColor, color);
    QFETCH(bool, diagnostic);
    // Created before the parser runs, so that a box raised during the call is recorded.
    TMessageBoxRecorder boxes;
    QObject owner;
    const TToolStatus result = TConsoleCheckForSBEs::AnalyseConOut(output, &owner);
    QCOMPARE(result.Text, status);
    // An empty status carries no verdict, so its colour has no meaning to check.
    if (!status.isEmpty())
        QCOMPARE(result.Color, color);
    // Compared with the flag instead of verified, so a diagnostic in a row that expects none fails
    // too. The size check below then rules out boxes with other texts.
    QCOMPARE(boxes.HasDiagnostic(u"Unexpected 'shntool' output"_s, u"AnalyseConOut"_s), diagnostic);
    QCOMPARE(boxes.Boxes.size(), size_t(diagnostic ? 1 : 0));
}

// The rows run the real tools on fixture files. The legacy column is passed to
// SetFormatIsDeprecated.
void TstCheckForSBEs::realRuns_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("legacy");
    QTest::addColumn<QString>("status");
    QTest::addColumn<TColor>("color");

    // Measured from the WAVE fixture, not written down as a number, and expected of its FLAC,
    // WavPack and Shorten counterparts as well. If it is not positive, QVERIFY returns here and no
    // rows are added.
    const int misalignment = SectorMisalignment(Fixture(u"misaligned.wav"_s));
    QVERIFY(misalignment > 0);
    QTest::newRow("cd.wav") << Fixture(u"cd.wav"_s) << false << s_StatusSectorBoundaryCut << CL_Passed;
    QTest::newRow("misaligned.wav") << Fixture(u"misaligned.wav"_s) << false << s_NotCut.arg(misalignment)
                                    << CL_Failed;
    QTest::newRow("misaligned.flac") << Fixture(u"misaligned.flac"_s) << false << s_NotCut.arg(misalignment)
                                     << CL_Failed;
    QTest::newRow("48k.wav") << Fixture(u"48k.wav"_s) << false << s_StatusNotCDQuality << CL_Error;
    QTest::newRow("good.flac") << Fixture(u"good.flac"_s) << false << s_StatusSectorBoundaryCut << CL_Passed;
    QTest::newRow("lossless-407.wv") << Fixture(u"lossless-407.wv"_s) << false << s_StatusSectorBoundaryCut
                                     << CL_Passed;
    QTest::newRow("lossless.wv (WavPack 5)")
        << Fixture(u"lossless.wv"_s) << false << s_StatusSectorBoundaryCut << CL_Passed;
    QTest::newRow("misaligned.wv (WavPack 5)")
        << Fixture(u"misaligned.wv"_s) << false << s_NotCut.arg(misalignment) << CL_Failed;
    QTest::newRow("extensible.wav") << Fixture(u"extensible.wav"_s) << false << s_StatusSectorBoundaryCut
                                    << CL_Passed;
    QTest::newRow("truncated.wav") << Fixture(u"truncated.wav"_s) << false << s_StatusPossiblyTruncated
                                   << CL_Error;
    QTest::newRow("not there") << Fixture(u"not-there.wav"_s) << false
                               << u"file cannot be found / is missing"_s << CL_Error;
    // The one row with the legacy flag set. It expects a read error in the status, not a message
    // about a missing helper program.
    QTest::newRow("legacy WavPack through wvunpack480")
        << Fixture(u"legacy.wv"_s) << true
        << u"file is truncated and/or corrupt (failed to read data from file)"_s << CL_Error;
    // The expected text comes from the same function that builds the message, with the name of the
    // helper this format needs.
    QTest::newRow("missing helper") << Fixture(u"fake.mkw"_s) << false
                                    << HelperProgramMissingStatus(s_ToolMkwcon) << CL_Error;
    // Shorten and Monkey's Audio through our own decoders.
    QTest::newRow("good.shn") << Fixture(u"good.shn"_s) << false << s_StatusSectorBoundaryCut << CL_Passed;
    QTest::newRow("misaligned.shn") << Fixture(u"misaligned.shn"_s) << false << s_NotCut.arg(misalignment)
                                    << CL_Failed;
    QTest::newRow("fake.ape") << Fixture(u"fake.ape"_s) << false
                              << u"file is truncated and/or corrupt (failed to read data from file)"_s
                              << CL_Error;
    // With the variable unset, the path starts at the root folder; the row is added only where the
    // file exists, so a machine without the corpus still passes.
    const QString ape = qEnvironmentVariable("SONOQ_CORPUS") + u"/taglib-testdata/data/mac-399.ape"_s;
    // A CD sector holds 588 frames: 266 sectors are 156,408 frames, which leaves 148. At 4 bytes a
    // frame, the expected misalignment is 592 bytes.
    if (QFileInfo::exists(ape)) // 156,556 frames: 148 past whole sectors
        QTest::newRow("mac-399.ape") << ape << false << s_NotCut.arg(148 * 4) << CL_Failed;
}

void TstCheckForSBEs::realRuns()
{
    QFETCH(QString, path);
    QFETCH(bool, legacy);
    QFETCH(QString, status);
    QFETCH(TColor, color);
    TMessageBoxRecorder boxes;
    QObject owner;
    TConsoleCheckForSBEs console;
    console.SetHandleOwner(&owner);
    // Starts as queued, so a run that leaves the record untouched cannot pass. The console works
    // on this object through a pointer, so it must outlive the run.
    TAudioFile file{path, s_StatusQueued, CL_Queued};
    console.SetFileRecord(&file);
    console.SetFormatIsDeprecated(legacy);
    console.ExecConApp();
    QCOMPARE(file.StatusMessage, status);
    QCOMPARE(file.TextColor, color);
    // Expected errors, such as a missing file, belong in the status alone. If a box does appear,
    // its text is printed with the failure.
    QVERIFY2(boxes.Texts.isEmpty(), qPrintable(boxes.Texts.join(u'\n')));
}

// Leaves out one precondition of ExecConApp after another, then swaps the tool folder. The steps
// build on each other: the same console and file record are used again, so their order matters.
void TstCheckForSBEs::parametersAndToolFolder()
{
    TMessageBoxRecorder boxes;
    QObject owner;
    const QString diagnostic = s_MsgParameterNotInitialized;

    // A name that looks like an option and characters above code 255 reach
    // shntool as they are.
    QTemporaryDir dir;
    // A copy of the misaligned file, so a run that really reached it gives a result that differs
    // from a plain pass.
    const QString odd = dir.filePath(u"-odd näme ☃.wav"_s);
    QVERIFY(QFile::copy(Fixture(u"misaligned.wav"_s), odd));
    TConsoleCheckForSBEs console;
    TAudioFile file{odd, QString(), CL_Queued};
    console.SetFileRecord(&file);
    // No handle owner has been set yet, so the run must end as an internal error without a result
    // from shntool.
    console.ExecConApp();
    QCOMPARE(file.StatusMessage, s_StatusInternalError);
    QCOMPARE(file.TextColor, CL_Error);
    QVERIFY(boxes.HasDiagnostic(diagnostic, u"ExecConApp"_s));

    // The missing owner was the one thing wrong: the same object now works, and the new result
    // replaces the error in the record.
    console.SetHandleOwner(&owner);
    console.ExecConApp();
    QCOMPARE(file.StatusMessage, s_NotCut.arg(SectorMisalignment(odd)));

    TAudioFile empty;
    console.SetFileRecord(&empty);
    // The first run left the same diagnostic in the recorder; without clearing, the check below
    // would find that one.
    boxes.Clear();
    console.ExecConApp();
    QCOMPARE(empty.StatusMessage, s_StatusInternalError);
    QVERIFY(boxes.HasDiagnostic(diagnostic, u"ExecConApp"_s));

    // With no record there is nowhere to write a status, so the diagnostic is the only sign left
    // to check.
    console.SetFileRecord(nullptr);
    boxes.Clear();
    console.ExecConApp();
    QVERIFY(boxes.HasDiagnostic(diagnostic, u"ExecConApp"_s));

    // A tool folder without shntool.
    TConsoleCheckForSBEs noTool(dir.path() + u'/');
    noTool.SetHandleOwner(&owner);
    noTool.SetFileRecord(&file);
    boxes.Clear();
    noTool.ExecConApp();
    QCOMPARE(file.StatusMessage, s_StatusFailedToExecute);
    QCOMPARE(file.TextColor, CL_Error);

    // A legacy WavPack file needs wvunpack480 beside shntool.
    QTemporaryDir tools;
    // Links shntool alone into an otherwise empty folder, so that the helper is what is missing
    // and not the tool itself.
    QVERIFY(QFile::link(QCoreApplication::applicationDirPath() + u"/3rdParty/shntool"_s,
                        tools.filePath(s_ToolShntool)));
    TConsoleCheckForSBEs onlyShntool(tools.path() + u'/');
    onlyShntool.SetHandleOwner(&owner);
    TAudioFile legacy{Fixture(u"legacy.wv"_s), QString(), CL_Queued};
    onlyShntool.SetFileRecord(&legacy);
    onlyShntool.SetFormatIsDeprecated(true);
    onlyShntool.ExecConApp();
    QCOMPARE(legacy.StatusMessage, HelperProgramMissingStatus(s_ToolWvunpack480));
    // The deprecated flag is not cleared here. A WAVE file still runs with shntool alone, so the
    // helper is not demanded for a file that does not need it.
    onlyShntool.SetFileRecord(&file);
    onlyShntool.ExecConApp();
    QCOMPARE(file.StatusMessage, s_NotCut.arg(SectorMisalignment(odd)));
}

// Supplies main() with a QCoreApplication, which applicationDirPath() above depends on, and needs
// no display. The .moc file is included because a class with Q_OBJECT is defined in this source
// file.
QTEST_GUILESS_MAIN(TstCheckForSBEs)
#include "tst_checkforsbes.moc"
