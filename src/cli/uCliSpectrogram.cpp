// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (c) Sonoquill developers
#include "uCli.h"

#include "misc/uMiscConstType.h"
#include "tools/uFileCheck.h"
#include "tools/uThrdPerformSpectralAnalysis.h"
#include "tools/uToolFolder.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cstdio>

namespace {

// The image beside the audio file, or in AOutDir, named after it.
QString ImagePathFor(const QString &AAudioPath, const QString &AOutDir)
{
    // Only the last suffix is cut: "/music/a.b.flac" gives "/music/a.b.png", or "/img/a.b.png"
    // when AOutDir is "/img".
    const QFileInfo audio(AAudioPath);
    const QString folder = AOutDir.isEmpty() ? audio.absolutePath() : QDir(AOutDir).absolutePath();
    return folder + u'/' + audio.completeBaseName() + QStringLiteral(".png");
}

// Draws into a temporary file, lets FinishSpectrogram judge it and moves it to AImagePath only on
// CL_Spectrogram. Other outcomes leave an existing target untouched.
TToolStatus DrawSpectrogram(const QString &AAudioPath, const QString &AImagePath, double AStartTime)
{
    const TErrorFileCheck check = CheckFileType(AAudioPath, nullptr);
    if (check != efcSuccess)
        return {arrs_ErrMsgFileCheck[check], CL_ErrorRed};
    // sox writes a name of our own beside the target (it takes the format
    // from the extension); only a checked image takes the target's name.
    // The name is short, so that a target name near the system's limit
    // leaves room for it.
    const QFileInfo target(AImagePath);
    // The process id keeps two running programs apart in one folder, but the files of one run
    // share the name, so they must be drawn one after another. Being in the target's folder, the
    // file can be renamed without crossing file systems.
    const QString part =
        target.absolutePath() + QStringLiteral("/.snq%1.png").arg(QCoreApplication::applicationPid());
    TThreadPerformSpectralAnalysis worker(nullptr, &g_Cancel, 0, AAudioPath, AStartTime, part);
    // Execute is called directly, not through a started thread, so Result and Verdict are read
    // after the work has ended.
    worker.Execute();
    double duration = 0;
    TToolStatus status = FinishSpectrogram(worker.Result(), part, worker.Verdict(), duration);
    if (status.Color == CL_Spectrogram) {
        // The rename replaces an existing image in one step. On success the part no longer exists
        // under its old name, so returning before the removal below leaves nothing behind.
        if (std::rename(QFile::encodeName(part).constData(), QFile::encodeName(AImagePath).constData()) == 0)
            return status;
        status = {QStringLiteral("failed to save spectrogram image to '%1' (%2)")
                      .arg(AImagePath, qt_error_string(errno)),
                  CL_ErrorRed};
    } else if (status.Color == CL_Queued) {
        // CL_Queued means that neither an image nor an error was reported. It becomes an error
        // because the classes in RunSpectrogram have no entry for that colour.
        status = {QStringLiteral("unknown error"), CL_ErrorRed};
    }
    QFile::remove(part);
    return status;
}

} // namespace

int RunSpectrogram(const TCliArgs &AArgs)
{
    const QString outputFile = AArgs.Value(u"-o");
    const QString outputDir = AArgs.Value(u"--out-dir");
    // A start of -1 stands for a call without --section.
    const double sectionStart = AArgs.Has(u"--section") ? AArgs.Value(u"--section").toDouble() : -1;
    if (!outputFile.isEmpty() && !outputDir.isEmpty()) {
        Print(stderr, QStringLiteral("sonoq-cli: -o and --out-dir exclude each other"));
        return 2;
    }
    if (!outputDir.isEmpty() && !QFileInfo(outputDir).isDir()) {
        Print(stderr, QStringLiteral("sonoq-cli: the output directory '%1' does not exist").arg(outputDir));
        return 2;
    }
    if (!IsThirdPartyStuffAvailable(nullptr, trPerformSpectralAnalysis)) {
        Print(stderr, QStringLiteral("sonoq-cli: a required third party binary is missing"));
        return 1;
    }
    const QStringList files = CollectFiles(AArgs.Paths, trPerformSpectralAnalysis, AArgs.Recurse());
    if (NoFilesFound(files))
        return 1;
    // This can be tested only after collecting, since a single folder argument may yield several
    // files.
    if (!outputFile.isEmpty() && files.size() != 1) {
        Print(stderr,
              QStringLiteral("sonoq-cli: -o names one image, but %1 files were found").arg(files.size()));
        return 2;
    }
    static const TCliClasses classes{
        {QStringLiteral("Created"), CL_Spectrogram, QStringLiteral("created"), true},
        {QStringLiteral("Errors"), CL_ErrorRed, QStringLiteral("error")}};
    // One worker, because DrawSpectrogram uses the same temporary name for the whole run.
    return RunClassifiedFiles(1, files, classes, [&](const QString &APath, int) {
        // Both branches give an absolute path, and DrawSpectrogram takes the folder of its
        // temporary file from it.
        const QString image =
            outputFile.isEmpty() ? ImagePathFor(APath, outputDir) : QFileInfo(outputFile).absoluteFilePath();
        return DrawSpectrogram(APath, image, sectionStart);
    });
}
