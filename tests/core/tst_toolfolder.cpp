// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (c) Sonoquill developers
#include "TestSupport.h"
#include "tools/uToolFolder.h"
#include "tools/uToolRunner.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

using namespace Qt::StringLiterals;

namespace {

// The Linux rows: what each task needs before it may start.
const QStringList c_ShntoolTaskFiles{u"flac"_s,    u"mac"_s,     u"metaflac"_s, u"shntool"_s,
                                     u"shorten"_s, u"wavpack"_s, u"wvunpack"_s};
// Tools that the built folder holds as links to the installed programs. The others checked there,
// shntool, mac and shorten, must be real files.
const QStringList c_SystemTools{u"flac"_s, u"metaflac"_s, u"wavpack"_s, u"wvunpack"_s, u"sox"_s};

// States the expected table apart from the code under test, so a change to a task's tools has to
// be made here too. The order matters a little: the "dangling" rows break the last entry, which is
// wvunpack for the shntool tasks.
QStringList ExpectedFiles(TTaskRunning ATask)
{
    switch (ATask) {
    case trShowFileProperties:
    case trTestEncodedAudio:
    case trCheckForSBEs:
    case trStripHeader:
        return c_ShntoolTaskFiles;
    case trPerformSpectralAnalysis:
        return {u"sox"_s};
    case trCheckForLossyArtifacts:
        return {u"auCDtect"_s};
    case trCreateSeekTables:
        return {u"shorten"_s};
    default:
        return {};
    }
}

// Must name exactly the tasks with a case in ExpectedFiles. A task that falls to its default would
// give an empty list, on which constLast() must not be called.
const QList<TTaskRunning> c_TasksWithRow{
    trShowFileProperties,      trTestEncodedAudio,       trCheckForSBEs,    trStripHeader,
    trPerformSpectralAnalysis, trCheckForLossyArtifacts, trCreateSeekTables};

// Every file any row names, plus the helper decoders, as small executables.
const QStringList c_AllTools{u"flac"_s,     u"metaflac"_s,    u"shntool"_s,  u"wavpack"_s,
                             u"wvunpack"_s, u"sox"_s,         u"auCDtect"_s, u"shorten"_s,
                             u"mac"_s,      u"wvunpack480"_s, u"mkwcon"_s};

// A failing QVERIFY leaves only this helper: the test is marked as failed, but the caller goes on.
// The execute bit is added to the permissions the file already has.
void MakeTool(const QString &APath)
{
    QVERIFY(WriteAll(APath, "#!/bin/sh\nexit 0\n"));
    QVERIFY(QFile::setPermissions(APath, QFile::permissions(APath) | QFileDevice::ExeOwner));
}

QString BuiltToolFolder()
{
    return qEnvironmentVariable("SONOQ_BINARY_DIR") + u"/bin/3rdParty/"_s;
}

} // namespace

// Lets the enum be used as a test data column and fetched with QFETCH. It has to stand at global
// scope, before the first such use.
Q_DECLARE_METATYPE(TTaskRunning)

class TTestToolFolder : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void GetDirThirdPartyStuff_data()
    {
        QTest::addColumn<QString>("layout");
        QTest::addColumn<bool>("trailingSlash");
        QTest::addColumn<bool>("found");
        QTest::newRow("folder") << u"dir"_s << false << true;
        QTest::newRow("folder, program dir with delimiter") << u"dir"_s << true << true;
        QTest::newRow("link to a folder") << u"link"_s << false << true;
        QTest::newRow("missing") << u"none"_s << false << false;
        QTest::newRow("a file named 3rdParty") << u"file"_s << false << false;
    }

    // The result must be the path below the program folder with one closing delimiter, whether or
    // not the program folder was given with one. For a link that is the path of the link itself,
    // not of its target. Where no folder is found the result is empty.
    void GetDirThirdPartyStuff()
    {
        QFETCH(QString, layout);
        QFETCH(bool, trailingSlash);
        QFETCH(bool, found);
        QTemporaryDir tmp;
        const QString program = tmp.path() + u"/prog"_s;
        QVERIFY(QDir().mkpath(program));
        const QString tools = program + u"/3rdParty"_s;
        if (layout == u"dir")
            QVERIFY(QDir().mkpath(tools));
        else if (layout == u"link")
            QVERIFY(QDir().mkpath(tmp.path() + u"/elsewhere"_s) &&
                    QFile::link(tmp.path() + u"/elsewhere"_s, tools));
        else if (layout == u"file")
            QVERIFY(WriteAll(tools, "x"));

        const QString dir = ::GetDirThirdPartyStuff(trailingSlash ? program + u'/' : program);
        QCOMPARE(dir, found ? tools + u'/' : QString());
    }

    void GetDirThirdPartyStuffWithoutProgramDir()
    {
        // An unknown program folder must not turn into a folder relative to
        // the working folder.
        QTemporaryDir tmp;
        QVERIFY(QDir().mkpath(tmp.path() + u"/3rdParty"_s));
        const QString cwd = QDir::currentPath();
        QDir::setCurrent(tmp.path());
        const QString dir = ::GetDirThirdPartyStuff(QString());
        // Restored before the comparison, because a failing QCOMPARE returns at once and would
        // leave later tests in a deleted folder.
        QDir::setCurrent(cwd);
        QCOMPARE(dir, QString());
    }

    void IsThirdPartyStuffAvailable_data()
    {
        QTest::addColumn<TTaskRunning>("task");
        QTest::addColumn<QString>("folder"); // "missing", "empty", "full" or "full without X"
        QTest::addColumn<bool>("expected");
        // Each task gets rows for no folder, an empty one and a full one, one row per required
        // file left out, and one for a dangling link. A shntool task with its seven files thus has
        // 3 + 7 + 1 = 11 rows.
        for (const TTaskRunning task : c_TasksWithRow) {
            const QByteArray name = QByteArray::number(task);
            QTest::newRow(name + " folder missing") << task << u"missing"_s << false;
            QTest::newRow(name + " folder empty") << task << u"empty"_s << false;
            QTest::newRow(name + " full") << task << u"full"_s << true;
            for (const QString &file : ExpectedFiles(task))
                QTest::newRow(name + " without " + file.toLatin1())
                    << task << (u"full without "_s + file) << false;
            // The name is still listed in the folder but leads nowhere, so it must count as
            // missing.
            QTest::newRow(name + " dangling link") << task << u"dangling"_s << false;
        }
        // The helper decoders and the tools written later do not block the
        // tasks that do not start them.
        for (const QString &file : {u"wvunpack480"_s, u"mkwcon"_s, u"auCDtect"_s, u"sox"_s}) {
            for (const TTaskRunning task :
                 {trShowFileProperties, trTestEncodedAudio, trCheckForSBEs, trStripHeader})
                QTest::newRow(QByteArray::number(task) + " ignores " + file.toLatin1())
                    << task << (u"full without "_s + file) << true;
        }
        QTest::newRow("spectral analysis ignores shntool")
            << trPerformSpectralAnalysis << u"full without shntool"_s << true;
        QTest::newRow("seek tables ignore flac") << trCreateSeekTables << u"full without flac"_s << true;
    }

    void IsThirdPartyStuffAvailable()
    {
        QFETCH(TTaskRunning, task);
        QFETCH(QString, folder);
        QFETCH(bool, expected);
        QTemporaryDir tmp;
        const QString tools = tmp.path() + u"/3rdParty/"_s;
        if (folder != u"missing")
            QVERIFY(QDir().mkpath(tools));
        // "missing" creates nothing and "empty" just the folder; the other layouts start from the
        // complete set and then spoil one file.
        if (folder.startsWith(u"full") || folder == u"dangling") {
            for (const QString &file : c_AllTools)
                MakeTool(tools + file);
        }
        // "full without " is 13 characters long, so "full without sox" leaves "sox" as the file to
        // remove.
        if (folder.startsWith(u"full without "))
            QVERIFY(QFile::remove(tools + folder.mid(13)));
        if (folder == u"dangling") {
            const QString victim = tools + ExpectedFiles(task).constLast();
            // The tool has to go first, since QFile::link does not replace an existing file.
            QVERIFY(QFile::remove(victim));
            QVERIFY(QFile::link(tmp.path() + u"/gone"_s, victim));
        }

        TMessageBoxRecorder boxes;
        // Takes the program folder, not the tool folder: "3rdParty" is found below it.
        QCOMPARE(::IsThirdPartyStuffAvailable(nullptr, task, tmp.path()), expected);
        // For a task with a row, missing tools are reported by the return value alone; no message
        // box may appear.
        QVERIFY2(boxes.Texts.isEmpty(), qPrintable(boxes.Texts.join(u'|')));
    }

    void IsThirdPartyStuffAvailableTaskWithoutRow_data()
    {
        // The column is an int so that the plain number 99 can be passed along with the named
        // tasks.
        QTest::addColumn<int>("task");
        for (const int task : {int(trNone), int(trCreateTorrent), int(trCheckTorrent), int(trTakeScreenshot),
                               int(trContextMenu), int(trDragDrop), int(trEnumFiles), 99})
            QTest::newRow(QByteArray::number(task)) << task;
    }

    void IsThirdPartyStuffAvailableTaskWithoutRow()
    {
        QFETCH(int, task);
        QTemporaryDir tmp;
        QVERIFY(QDir().mkpath(tmp.path() + u"/3rdParty"_s));
        // The folder is complete, so the refusal can only come from the task and not from a
        // missing file.
        for (const QString &file : c_AllTools)
            MakeTool(tmp.path() + u"/3rdParty/"_s + file);

        TMessageBoxRecorder boxes;
        QVERIFY(!::IsThirdPartyStuffAvailable(nullptr, TTaskRunning(task), tmp.path()));
        // Unlike missing tools, a task without a row is a caller's error: besides returning false,
        // the call shows exactly one diagnostic naming the function.
        QCOMPARE(boxes.Texts.size(), 1);
        QVERIFY(boxes.HasDiagnostic(u"Invalid parameter"_s, u"IsThirdPartyStuffAvailable"_s));
    }

    // Looks at the real folder of the build, not at a made-up one, so the result depends on the
    // programs installed on the system.
    void BuiltToolFolderHoldsWorkingLinks()
    {
        QVERIFY2(qEnvironmentVariableIsSet("SONOQ_BINARY_DIR"), "run through ctest");
        const QString tools = BuiltToolFolder();
        QCOMPARE(::GetDirThirdPartyStuff(qEnvironmentVariable("SONOQ_BINARY_DIR") + u"/bin"_s), tools);
        for (const QString &tool : c_SystemTools) {
            const QString system = QStandardPaths::findExecutable(tool);
            // QSKIP leaves the whole test, so one tool that is not installed also skips the checks
            // of shntool and the decoders further down.
            if (system.isEmpty())
                QSKIP(qPrintable(tool + u" is not installed on this system"_s));
            const QFileInfo link(tools + tool);
            QVERIFY2(link.isSymLink(), qPrintable(link.filePath()));
            // isFile and isExecutable look at the target of the link, so a dangling link fails
            // here although isSymLink accepts it.
            QVERIFY2(link.isFile() && link.isExecutable(), qPrintable(link.filePath()));
            // Both sides are resolved fully, as the installed program may itself be reached
            // through a link.
            QCOMPARE(link.canonicalFilePath(), QFileInfo(system).canonicalFilePath());
        }

        // shntool is our own build, a program of its own in the folder.
        const QFileInfo shntool(tools + u"shntool"_s);
        QVERIFY2(!shntool.isSymLink() && shntool.isExecutable(), qPrintable(shntool.filePath()));

        QProcess flac;
        flac.start(tools + u"flac"_s, {u"--version"_s});
        // Also fails when flac could not be started, so the exit status and code below belong to a
        // real run.
        QVERIFY(flac.waitForFinished(30000));
        QCOMPARE(flac.exitStatus(), QProcess::NormalExit);
        QCOMPARE(flac.exitCode(), 0);
        QVERIFY2(flac.readAllStandardOutput().startsWith("flac "), "flac --version through the link");

        TMessageBoxRecorder boxes;
        const QString program = qEnvironmentVariable("SONOQ_BINARY_DIR") + u"/bin"_s;
        // trCheckForLossyArtifacts is left out: it needs auCDtect, which this test does not expect
        // in the built folder.
        for (const TTaskRunning task : {trShowFileProperties, trTestEncodedAudio, trCheckForSBEs,
                                        trStripHeader, trPerformSpectralAnalysis, trCreateSeekTables})
            QVERIFY2(::IsThirdPartyStuffAvailable(nullptr, task, program), QByteArray::number(task));
        // The Shorten and Monkey's Audio decoders are our own programs, not links.
        for (const QString &own : {u"mac"_s, u"shorten"_s}) {
            const QFileInfo file(tools + own);
            QVERIFY2(file.isFile() && file.isExecutable() && !file.isSymLink(), qPrintable(file.filePath()));
            // Builds "a.ape" for mac and "a.shn" for shorten. An empty answer means that the
            // helper for this extension was found.
            QCOMPARE(::MissingShntoolHelper(u"a."_s + (own == u"mac" ? u"ape"_s : u"shn"_s), false, tools),
                     QString());
        }
    }

    // The expected value is the name of the missing helper, or empty when none is needed or it is
    // in place. The extension picks the helper, in any letter case, and another helper in the
    // folder is no substitute.
    void MissingShntoolHelper_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("legacy");
        QTest::addColumn<QString>("present"); // helper placed in the tool folder
        QTest::addColumn<QString>("expected");
        QTest::newRow("ape without mac") << u"a.ape"_s << false << QString() << u"mac"_s;
        QTest::newRow("ape with mac") << u"a.ape"_s << false << u"mac"_s << QString();
        QTest::newRow("APE in capitals") << u"A.APE"_s << false << QString() << u"mac"_s;
        QTest::newRow("ape with only shorten") << u"a.ape"_s << false << u"shorten"_s << u"mac"_s;
        QTest::newRow("shn without shorten") << u"a.shn"_s << false << QString() << u"shorten"_s;
        QTest::newRow("shn with shorten") << u"a.shn"_s << false << u"shorten"_s << QString();
        QTest::newRow("mkw without mkwcon") << u"a.mkw"_s << false << QString() << u"mkwcon"_s;
        // For .mkw the answer is mkwcon in both rows, so a file of that name in the folder makes
        // no difference.
        QTest::newRow("mkw with a file named mkwcon") << u"a.mkw"_s << false << u"mkwcon"_s << u"mkwcon"_s;
        // The legacy flag matters for .wv alone; the flagged .wav below needs no helper.
        QTest::newRow("legacy wv without wvunpack480") << u"a.wv"_s << true << QString() << u"wvunpack480"_s;
        QTest::newRow("legacy wv with wvunpack480") << u"a.wv"_s << true << u"wvunpack480"_s << QString();
        QTest::newRow("wv 4 needs no extra helper") << u"a.wv"_s << false << QString() << QString();
        QTest::newRow("flac") << u"a.flac"_s << false << QString() << QString();
        QTest::newRow("wav") << u"a.wav"_s << false << QString() << QString();
        QTest::newRow("wav flagged legacy") << u"a.wav"_s << true << QString() << QString();
        // The extension must follow a dot: "grape" ends in "ape" but asks for nothing.
        QTest::newRow("name ending in ape without dot") << u"grape"_s << false << QString() << QString();
        // Only the file's own name counts. Were the folder "x.shn" taken into account, the shorten
        // placed here would satisfy the check and mac would not be reported.
        QTest::newRow("ape in a folder named x.shn") << u"x.shn/a.ape"_s << false << u"shorten"_s << u"mac"_s;
    }

    void MissingShntoolHelper()
    {
        QFETCH(QString, name);
        QFETCH(bool, legacy);
        QFETCH(QString, present);
        QFETCH(QString, expected);
        QTemporaryDir tmp;
        const QString tools = tmp.path() + u"/3rdParty/"_s;
        QVERIFY(QDir().mkpath(tools));
        if (!present.isEmpty())
            MakeTool(tools + present);
        // The audio file is never created, so the answer has to come from its name and the legacy
        // flag.
        const QString path = tmp.path() + u"/audio/"_s + name;
        QCOMPARE(::MissingShntoolHelper(path, legacy, tools), expected);
        // The same folder given without its delimiter.
        QCOMPARE(::MissingShntoolHelper(path, legacy, tmp.path() + u"/3rdParty"_s), expected);
    }

    void MissingShntoolHelperWithoutToolFolder()
    {
        // No tool folder: the helper is missing, whatever lies in the working folder.
        QTemporaryDir tmp;
        // A decoy: if the empty tool folder were joined into a relative path, this mac in the
        // working folder would be found.
        MakeTool(tmp.path() + u"/mac"_s);
        const QString cwd = QDir::currentPath();
        QDir::setCurrent(tmp.path());
        const QString missing = ::MissingShntoolHelper(u"/music/a.ape"_s, false, QString());
        // Put back before anything is compared, as a failed comparison ends the test at once.
        QDir::setCurrent(cwd);
        QCOMPARE(missing, u"mac"_s);
        QCOMPARE(::MissingShntoolHelper(u"/music/a.flac"_s, false, QString()), QString());
        // The name returned above goes straight into the status text, so the two functions are
        // checked together.
        QCOMPARE(HelperProgramMissingStatus(missing),
                 u"task could not be performed (required third party helper program 'mac' is missing)"_s);
    }

    void ShntoolFindsHelpersInToolFolder()
    {
        // shntool looks its decoders up on PATH: the runner puts the tool
        // folder first, so it starts ours, not one installed elsewhere.
        const QString shntool = BuiltToolFolder() + u"shntool"_s;
        if (!QFileInfo(shntool).isExecutable())
            QSKIP("shntool is not in the built tool folder");
        QTemporaryDir tmp;
        // A tool folder apart from the one shntool is started from, so finding this mac shows that
        // the ToolFolder option decides and not shntool's own location.
        const QString tools = tmp.path() + u"/3rdParty/"_s;
        QVERIFY(QDir().mkpath(tools));
        const QString log = tmp.path() + u"/called"_s;
        QVERIFY(WriteAll(tools + u"mac"_s, "#!/bin/sh\necho \"$@\" > '" + log.toUtf8() + "'\nexit 1\n"));
        QVERIFY(QFile::setPermissions(tools + u"mac"_s,
                                      QFile::permissions(tools + u"mac"_s) | QFileDevice::ExeOwner));
        // Not playable audio: the "MAC " signature of Monkey's Audio and 60 zero bytes, enough for
        // shntool to hand the file to its decoder.
        QVERIFY(WriteAll(tmp.path() + u"/a.ape"_s, QByteArray("MAC ") + QByteArray(60, '\0')));

        TToolRunOptions options;
        options.Mode = tcmTwoPipes;
        // The "--" ends the options, and the relative name resolves against WorkingFolder, which
        // is why the log holds "a.ape" without a path.
        options.Argv = {shntool, u"len"_s, u"--"_s, u"a.ape"_s};
        options.ToolFolder = tools;
        options.WorkingFolder = tmp.path();
        // The options are moved into the runner and must not be used after this line.
        TToolRunner runner(std::move(options));
        // Only the start is checked, not shntool's success, because the decoder it calls exits
        // with 1.
        QVERIFY(runner.Run().Started);
        QVERIFY2(QFile::exists(log), "shntool did not start the mac of the tool folder");
        QCOMPARE(ReadAll(log), QByteArray("a.ape - -d\n"));
    }
};

QTEST_GUILESS_MAIN(TTestToolFolder)
#include "tst_toolfolder.moc"
