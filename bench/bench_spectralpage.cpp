// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (c) Sonoquill developers
//
// The spectral analysis page against sox run by hand: N files of S seconds
// (default 20 and 300), made with sox into a temporary folder as FLAC. Runs
// the two sox commands of every file one after another, then the page over
// all files in a real window (offscreen), and reports both times, their
// ratio and the longest stall of the GUI thread (an event-loop probe that
// ticks every 5 ms while the page runs).
// Usage: bench_spectralpage [N] [SECONDS]   (beside its 3rdParty folder)

#include "tools/uSpectrograms.h"
#include "tools/uThrdPerformSpectralAnalysis.h"
#include "uMain.h"
#include "uPagePerformSpectralAnalysis.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>

namespace {

bool Run(const QString &AProgram, const QStringList &AArguments)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.setStandardOutputFile(QProcess::nullDevice());
    process.start(AProgram, AArguments);
    return process.waitForFinished(-1) && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

} // namespace

int main(int argc, char *argv[])
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int count = argc > 1 ? std::atoi(argv[1]) : 20;
    const int seconds = argc > 2 ? std::atoi(argv[2]) : 300;
    const QString sox = QCoreApplication::applicationDirPath() + QStringLiteral("/3rdParty/sox");
    QTemporaryDir data;
    QTemporaryDir config;
    QStringList files;
    for (int i = 0; i < count; ++i) {
        const QString wave = data.filePath(QStringLiteral("source.wav"));
        const QString flac = data.filePath(QStringLiteral("%1.flac").arg(i, 2, 10, QLatin1Char('0')));
        if (!Run(sox, {QStringLiteral("-R"), QStringLiteral("-n"), QStringLiteral("-r"), QStringLiteral("44100"),
                       QStringLiteral("-c"), QStringLiteral("2"), QStringLiteral("-b"), QStringLiteral("16"), wave,
                       QStringLiteral("synth"), QString::number(seconds), QStringLiteral("pinknoise"),
                       QStringLiteral("brownnoise")}) ||
            !Run(QStringLiteral("flac"), {QStringLiteral("-0"), QStringLiteral("-s"), QStringLiteral("-f"),
                                          QStringLiteral("-o"), flac, wave})) {
            std::fprintf(stderr, "could not make the test files\n");
            return 1;
        }
        files << flac;
    }
    QFile::remove(data.filePath(QStringLiteral("source.wav")));

    QElapsedTimer byHand;
    byHand.start();
    for (int i = 0; i < count; ++i) {
        Run(sox, SpectrogramArguments(files[i], data.filePath(QStringLiteral("hand.png")), -1));
        Run(sox, {QStringLiteral("--i"), QStringLiteral("-D"), files[i]});
    }
    const double handSeconds = byHand.elapsed() / 1000.0;

    TfrmSonoQ3 window(QStringList{QStringLiteral("sonoq")}, config.path() + u'/', config.path());
    window.PageCommand(trPerformSpectralAnalysis)->trigger();
    window.ShowWindow();
    auto *page = static_cast<TPagePerformSpectralAnalysis *>(window.Page(trPerformSpectralAnalysis));
    QStringList staged = files;
    page->AddFiles(staged);
    page->FilesAdded(true);

    QElapsedTimer probe;
    qint64 worst = 0;
    QTimer tick;
    tick.setInterval(5);
    QObject::connect(&tick, &QTimer::timeout, [&] {
        worst = std::max(worst, probe.restart() - 5);
    });
    QElapsedTimer pageTime;
    pageTime.start();
    probe.start();
    tick.start();
    page->Analyse(wtaAll);
    bool started = false;
    while (!started || window.TaskRunning() != trNone) {
        started = started || window.TaskRunning() == trPerformSpectralAnalysis;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    }
    tick.stop();
    const double pageSeconds = pageTime.elapsed() / 1000.0;
    int created = 0;
    for (int i = 0; i < page->List().Count(); ++i)
        created += page->List()[i].StatusMessage == QStringLiteral("spectrogram created");
    std::printf("files %d of %d s, spectrograms created %d\n", count, seconds, created);
    std::printf("sox by hand %.2f s\npage %.2f s\nratio %.3f (target at most 1.10)\n", handSeconds, pageSeconds,
                pageSeconds / handSeconds);
    std::printf("longest GUI stall %lld ms (target at most 50)\n", static_cast<long long>(worst));
    return created == count ? 0 : 1;
}
