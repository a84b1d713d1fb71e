// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (c) Sonoquill developers
#include "uCli.h"

#include "files/uAudioFilesList.h"
#include "files/uSupportedFiles.h"
#include "files/uThrdEnumFiles.h"

#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QThread>
#include <QJsonDocument>
#include <QJsonObject>

#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

std::atomic<bool> g_Cancel = false;

void Print(std::FILE *AStream, const QString &AText)
{
    const QByteArray bytes = (AText + u'\n').toUtf8();
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), AStream);
}

QStringList CollectFiles(const QStringList &APaths, int APage, bool ARecurse)
{
    QStringList files;
    QStringList folders;
    for (const QString &path : APaths) {
        if (QFileInfo(path).isDir())
            folders << QDir(path).absolutePath() + u'/';
        else
            files << QFileInfo(path).absoluteFilePath();
    }
    GetSupportedFiles(files, APage, nullptr);
    if (!folders.isEmpty()) {
        QObject context;
        QEventLoop loop;
        TEnumFilesSearch search(folders, ARecurse, APage, nullptr, &context, [&loop] { loop.quit(); });
        search.Start();
        loop.exec();
        files += search.TakeFoundFiles();
    }
    TAudioFilesList list;
    list.Add(files);
    QStringList sorted;
    for (int i = 0; i < list.Count(); ++i)
        sorted << list[i].PathFileName;
    return sorted;
}

namespace {

QString ClassName(TColor AColor)
{
    switch (AColor) {
    case CL_Passed: return QStringLiteral("passed");
    case CL_Failed: return QStringLiteral("failed");
    case CL_Error: return QStringLiteral("error");
    case CL_Cancelled: return QStringLiteral("cancelled");
    default: return QStringLiteral("unknown");
    }
}

} // namespace

bool NoFilesFound(const QStringList &AFiles)
{
    if (!AFiles.isEmpty())
        return false;
    Print(stderr, QStringLiteral("sonoq-cli: no supported audio files found"));
    return true;
}

void PrintResult(const TCliOptions &AOptions, const QString &APath, const TToolStatus &AStatus)
{
    if (AOptions.Json) {
        const QJsonObject object{{QStringLiteral("path"), APath},
                                 {QStringLiteral("status"), AStatus.Text},
                                 {QStringLiteral("class"), ClassName(AStatus.Color)}};
        Print(stdout, QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact)));
        return;
    }
    QString status = AStatus.Text;
    if (::isatty(STDOUT_FILENO)) {
        const char *colour = AStatus.Color == CL_Passed ? "32" : AStatus.Color == CL_Failed ? "31"
                           : AStatus.Color == CL_Error  ? "34" : "90";
        status = QStringLiteral("\x1b[%1m%2\x1b[0m").arg(QString::fromLatin1(colour), status);
    }
    Print(stdout, APath + QStringLiteral(": ") + status);
}

QString SummaryLine(const QList<QPair<QString, QString>> &ACounters)
{
    QStringList parts;
    for (const auto &[label, value] : ACounters)
        parts << label + QStringLiteral(": ") + value;
    return parts.join(QStringLiteral("  "));
}

void TCliCounts::Add(TColor AColor)
{
    Passed += AColor == CL_Passed;
    Failed += AColor == CL_Failed;
    Errors += AColor == CL_Error;
}

int FinishPassFailRun(const TCliOptions &AOptions, const TCliCounts &ACounts)
{
    const int processed = ACounts.Passed + ACounts.Failed + ACounts.Errors;
    const QString none = QStringLiteral("n/a");
    auto count = [&](int AValue) { return processed == 0 ? none : QString::number(AValue); };
    Print(AOptions.Json ? stderr : stdout,
          SummaryLine({{QStringLiteral("Total"), ACounts.Total == 0 ? none : QString::number(ACounts.Total)},
                       {QStringLiteral("Processed"), ACounts.Total == 0 ? none : QString::number(processed)},
                       {QStringLiteral("Passed"), count(ACounts.Passed)},
                       {QStringLiteral("Failed"), count(ACounts.Failed)},
                       {QStringLiteral("Errors"), count(ACounts.Errors)}}));
    return ACounts.Passed == ACounts.Total ? 0 : 1;
}

int JobCount(const TCliOptions &AOptions, int ACount)
{
    const int jobs = AOptions.Jobs > 0 ? AOptions.Jobs : std::max(1, QThread::idealThreadCount());
    return std::max(1, std::min(jobs, ACount));
}

int RunPassFailFiles(const TCliOptions &AOptions, const QStringList &AFiles,
                     const std::function<TToolStatus(const QString &APath, int AWorker)> &AStep)
{
    TCliCounts counts;
    counts.Total = static_cast<int>(AFiles.size());
    std::vector<std::optional<TToolStatus>> results(static_cast<size_t>(AFiles.size()));
    std::mutex lock;
    std::condition_variable ready;
    std::atomic<int> next = 0;
    const auto work = [&](int AWorker) {
        for (int i = next++; i < AFiles.size(); i = next++) {
            TToolStatus status =
                g_Cancel ? TToolStatus{s_StatusTerminated, CL_Cancelled} : AStep(AFiles[i], AWorker);
            {
                std::lock_guard guard(lock);
                results[static_cast<size_t>(i)] = std::move(status);
            }
            ready.notify_one();
        }
    };
    std::vector<std::thread> threads;
    const int jobs = JobCount(AOptions, static_cast<int>(AFiles.size()));
    for (int w = 0; w < jobs; ++w)
        threads.emplace_back(work, w);
    for (int i = 0; i < AFiles.size(); ++i) {
        TToolStatus status;
        {
            std::unique_lock guard(lock);
            ready.wait(guard, [&] { return results[static_cast<size_t>(i)].has_value(); });
            status = std::move(*results[static_cast<size_t>(i)]);
            results[static_cast<size_t>(i)].reset();
        }
        counts.Add(status.Color);
        PrintResult(AOptions, AFiles[i], status);
        std::fflush(stdout);
    }
    for (std::thread &thread : threads)
        thread.join();
    return FinishPassFailRun(AOptions, counts);
}
