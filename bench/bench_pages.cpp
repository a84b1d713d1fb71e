// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (c) Sonoquill developers
//
// A page against its tool run by hand: N files of S seconds made with sox
// into a temporary folder. "spectral" (default 20 FLAC files of 300 s): the
// two sox commands of every file, then the spectral analysis page; "lossy"
// (default 50 WAVE files of 300 s): the detector on every file in a shell
// loop, then the lossy-artifact page. The page runs over all files in a real
// window (offscreen); reported are both times, their ratio and the longest
// stall of the GUI thread (an event-loop probe that ticks every 5 ms).
// "test" (default 500 FLAC files of 60 s, copies of one): `sonoq-cli test -j
// CORES` on the folder, then the test page with "Files checked at once" at
// the usable cores.
// Usage: bench_pages spectral|lossy|test [N] [SECONDS]   (beside its 3rdParty folder)

#include "app/uPreferences.h"
#include "tools/uSpectrograms.h"
#include "tools/uThrdPerformSpectralAnalysis.h"
#include "uMain.h"
#include "uPageCheckForLossyArtifacts.h"
#include "uPagePerformSpectralAnalysis.h"
#include "uPageTestEncodedAudio.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>
#include <cstring>

namespace {

bool Run(const QString &AProgram, const QStringList &AArguments)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.setStandardOutputFile(QProcess::nullDevice());
    process.start(AProgram, AArguments);
    return process.waitForFinished(-1) && process.exitStatus() == QProcess::NormalExit &&
           process.exitCode() == 0;
}

} // namespace

int main(int argc, char *argv[])
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const bool lossy = argc > 1 && std::strcmp(argv[1], "lossy") == 0;
    const bool test = argc > 1 && std::strcmp(argv[1], "test") == 0;
    const int count = argc > 2 ? std::atoi(argv[2]) : test ? 500 : lossy ? 50 : 20;
    const int seconds = argc > 3 ? std::atoi(argv[3]) : test ? 60 : 300;
    const int cores = UsableCores();
    const QString tools = QCoreApplication::applicationDirPath() + QStringLiteral("/3rdParty/");
    const QString sox = tools + QStringLiteral("sox");
    QTemporaryDir data;
    QTemporaryDir config;
    QStringList files;
    for (int i = 0; i < (test ? 1 : count); ++i) {
        const QString wave = data.filePath(QStringLiteral("%1.wav").arg(i, 2, 10, QLatin1Char('0')));
        if (!Run(sox,
                 {QStringLiteral("-R"), QStringLiteral("-n"), QStringLiteral("-r"), QStringLiteral("44100"),
                  QStringLiteral("-c"), QStringLiteral("2"), QStringLiteral("-b"), QStringLiteral("16"), wave,
                  QStringLiteral("synth"), QString::number(seconds), QStringLiteral("pinknoise"),
                  QStringLiteral("brownnoise")})) {
            std::fprintf(stderr, "could not make the test files\n");
            return 1;
        }
        if (lossy) {
            files << wave;
            continue;
        }
        const QString flac = data.filePath(QStringLiteral("%1.flac").arg(i, 2, 10, QLatin1Char('0')));
        if (!Run(QStringLiteral("flac"), {QStringLiteral("-0"), QStringLiteral("-s"), QStringLiteral("-f"),
                                          QStringLiteral("-o"), flac, wave})) {
            std::fprintf(stderr, "could not make the test files\n");
            return 1;
        }
        QFile::remove(wave);
        files << flac;
    }
    if (test) {
        const QString one = files.takeFirst();
        QDir(data.path()).mkdir(QStringLiteral("files"));
        for (int i = 0; i < count; ++i) {
            const QString copy =
                data.filePath(QStringLiteral("files/%1.flac").arg(i, 3, 10, QLatin1Char('0')));
            if (!QFile::copy(one, copy)) {
                std::fprintf(stderr, "could not make the test files\n");
                return 1;
            }
            files << copy;
        }
        // The copies are read once so that both runs find them in the cache.
        Run(QStringLiteral("sh"), {QStringLiteral("-c"), QStringLiteral("cat \"$1\"/files/* >/dev/null"),
                                   QStringLiteral("sh"), data.path()});
    }

    QElapsedTimer byHand;
    byHand.start();
    if (test) {
        const QString cli = QCoreApplication::applicationDirPath() + QStringLiteral("/../bin/sonoq-cli");
        if (!Run(cli, {QStringLiteral("test"), QStringLiteral("-j"), QString::number(cores),
                       data.filePath(QStringLiteral("files"))})) {
            std::fprintf(stderr, "sonoq-cli test failed\n");
            return 1;
        }
    } else if (lossy) {
        // A plain shell loop, as a user would run the detector.
        Run(QStringLiteral("sh"),
            {QStringLiteral("-c"),
             QStringLiteral("for f in \"$1\"/*.wav; do \"$2\" -m8 \"$f\" >/dev/null; done"),
             QStringLiteral("sh"), data.path(), tools + QStringLiteral("auCDtect")});
    } else {
        for (int i = 0; i < count; ++i) {
            Run(sox, SpectrogramArguments(files[i], data.filePath(QStringLiteral("hand.png")), -1));
            Run(sox, {QStringLiteral("--i"), QStringLiteral("-D"), files[i]});
        }
    }
    const double handSeconds = byHand.elapsed() / 1000.0;

    const int pageIndex = test    ? trTestEncodedAudio
                          : lossy ? trCheckForLossyArtifacts
                                  : trPerformSpectralAnalysis;
    TfrmSonoQ3 window(QStringList{QStringLiteral("sonoq")}, config.path() + u'/', config.path());
    WritePreferences(*window.ConfigData(), {cores, true, true});
    window.PageCommand(pageIndex)->trigger();
    window.ShowWindow();
    TTaskPageWidget *page = window.Page(pageIndex);
    QStringList staged = files;
    page->AddFiles(staged);
    page->FilesAdded(true);

    QElapsedTimer probe;
    qint64 worst = 0;
    QTimer tick;
    tick.setInterval(5);
    QObject::connect(&tick, &QTimer::timeout, [&] { worst = std::max(worst, probe.restart() - 5); });
    QElapsedTimer pageTime;
    pageTime.start();
    probe.start();
    tick.start();
    if (test)
        static_cast<TPageTestEncodedAudio *>(page)->StartButton()->click();
    else if (lossy)
        static_cast<TPageCheckForLossyArtifacts *>(page)->StartButton()->click();
    else
        static_cast<TPagePerformSpectralAnalysis *>(page)->Analyse(wtaAll);
    bool started = false;
    while (!started || window.TaskRunning() != trNone) {
        started = started || window.TaskRunning() == pageIndex;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    }
    tick.stop();
    const double pageSeconds = pageTime.elapsed() / 1000.0;
    ITaskPage *task = test    ? static_cast<ITaskPage *>(static_cast<TPageTestEncodedAudio *>(page))
                      : lossy ? static_cast<ITaskPage *>(static_cast<TPageCheckForLossyArtifacts *>(page))
                              : static_cast<ITaskPage *>(static_cast<TPagePerformSpectralAnalysis *>(page));
    TTaskFileList &list = task->Files();
    int done = 0;
    for (int i = 0; i < list.Count(); ++i)
        done += list.Item(i).TextColor != CL_ErrorBlue && list.Item(i).TextColor != CL_ErrorRed &&
                list.Item(i).TextColor != CL_Cancelled && list.Item(i).TextColor != CL_Queued;
    std::printf("%s: files %d of %d s, verdicts %d, files at once %d\n",
                test    ? "test"
                : lossy ? "lossy"
                        : "spectral",
                count, seconds, done, test ? cores : 1);
    std::printf("by hand %.2f s\npage %.2f s\nratio %.3f (target at most 1.10)\n", handSeconds, pageSeconds,
                pageSeconds / handSeconds);
    std::printf("longest GUI stall %lld ms (target at most 50)\n", static_cast<long long>(worst));
    return done == count ? 0 : 1;
}
