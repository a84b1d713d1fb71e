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

bool HasControlCharacters(const QString &AText)
{
    return std::any_of(AText.cbegin(), AText.cend(), [](QChar ACh) { return ACh.unicode() < 0x20 || ACh.unicode() == 0x7F; });
}

QString EscapedControlCharacters(const QString &AText)
{
    QString out;
    out.reserve(AText.size() + 8);
    for (const QChar ch : AText) {
        switch (ch.unicode()) {
        case u'\\':
            out += QStringLiteral("\\\\");
            break;
        case u'\n':
            out += QStringLiteral("\\n");
            break;
        case u'\r':
            out += QStringLiteral("\\r");
            break;
        case u'\t':
            out += QStringLiteral("\\t");
            break;
        default:
            if (ch.unicode() < 0x20 || ch.unicode() == 0x7F)
                out += QStringLiteral("\\x%1").arg(int(ch.unicode()), 2, 16, QChar(u'0'));
            else
                out += ch;
        }
    }
    return out;
}

QString TerminalLine(const QString &ALine)
{
    return HasControlCharacters(ALine) ? u'\\' + EscapedControlCharacters(ALine) : ALine;
}

void Print(std::FILE *AStream, const QString &AText)
{
    const QByteArray bytes = (TerminalLine(AText) + u'\n').toUtf8();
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

bool NoFilesFound(const QStringList &AFiles)
{
    if (!AFiles.isEmpty())
        return false;
    Print(stderr, QStringLiteral("sonoq-cli: no supported audio files found"));
    return true;
}

const TCliClasses &PassFailClasses()
{
    static const TCliClasses classes{{QStringLiteral("Passed"), CL_Passed, QStringLiteral("passed"), true},
                                     {QStringLiteral("Failed"), CL_Failed, QStringLiteral("failed")},
                                     {QStringLiteral("Errors"), CL_Error, QStringLiteral("error")}};
    return classes;
}

namespace {

// The class of a status; -1 for none (queued, cancelled).
int ClassOf(const TCliClasses &AClasses, TColor AColor)
{
    for (qsizetype i = 0; i < AClasses.size(); ++i)
        if (AClasses[i].Color == AColor)
            return static_cast<int>(i);
    return -1;
}

} // namespace

void PrintResult(const TCliOptions &AOptions, const QString &APath, const TToolStatus &AStatus,
                 const TCliClasses &AClasses)
{
    if (AOptions.Json) {
        const int index = ClassOf(AClasses, AStatus.Color);
        const QString name = index >= 0                        ? AClasses[index].Json
                             : AStatus.Color == CL_Cancelled ? QStringLiteral("cancelled")
                                                             : QStringLiteral("unknown");
        const QJsonObject object{{QStringLiteral("path"), APath},
                                 {QStringLiteral("status"), AStatus.Text},
                                 {QStringLiteral("class"), name}};
        Print(stdout, QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact)));
        return;
    }
    // The colour codes go round the escaped texts.
    const bool escape = HasControlCharacters(APath) || HasControlCharacters(AStatus.Text);
    const QString path = escape ? u'\\' + EscapedControlCharacters(APath) : APath;
    QString status = escape ? EscapedControlCharacters(AStatus.Text) : AStatus.Text;
    if (::isatty(STDOUT_FILENO)) {
        const char *colour = AStatus.Color == CL_Passed ? "32" : AStatus.Color == CL_Failed ? "31"
                           : AStatus.Color == CL_Error  ? "34" : "90";
        status = QStringLiteral("\x1b[%1m%2\x1b[0m").arg(QString::fromLatin1(colour), status);
    }
    const QByteArray bytes = (path + QStringLiteral(": ") + status + u'\n').toUtf8();
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stdout);
}

QString SummaryLine(const QList<QPair<QString, QString>> &ACounters)
{
    QStringList parts;
    for (const auto &[label, value] : ACounters)
        parts << label + QStringLiteral(": ") + value;
    return parts.join(QStringLiteral("  "));
}

int JobCount(const TCliOptions &AOptions, int ACount)
{
    const int jobs = AOptions.Jobs > 0 ? AOptions.Jobs : std::max(1, QThread::idealThreadCount());
    return std::max(1, std::min(jobs, ACount));
}

int RunClassifiedFiles(const TCliOptions &AOptions, const QStringList &AFiles, const TCliClasses &AClasses,
                       const std::function<TToolStatus(const QString &APath, int AWorker)> &AStep,
                       QList<TToolStatus> *AStatuses)
{
    const int total = static_cast<int>(AFiles.size());
    std::vector<int> counts(static_cast<size_t>(AClasses.size()), 0);
    int good = 0;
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
        if (const int index = ClassOf(AClasses, status.Color); index >= 0) {
            ++counts[static_cast<size_t>(index)];
            good += AClasses[index].Good;
        }
        PrintResult(AOptions, AFiles[i], status, AClasses);
        std::fflush(stdout);
        if (AStatuses)
            AStatuses->append(status);
    }
    for (std::thread &thread : threads)
        thread.join();

    int processed = 0;
    for (int count : counts)
        processed += count;
    const QString none = QStringLiteral("n/a");
    QList<QPair<QString, QString>> line{
        {QStringLiteral("Total"), total == 0 ? none : QString::number(total)},
        {QStringLiteral("Processed"), total == 0 ? none : QString::number(processed)}};
    for (qsizetype c = 0; c < AClasses.size(); ++c)
        line.append({AClasses[c].Label, processed == 0 ? none : QString::number(counts[static_cast<size_t>(c)])});
    Print(AOptions.Json ? stderr : stdout, SummaryLine(line));
    return good == total ? 0 : 1;
}
