// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (c) Sonoquill developers
#include "uCli.h"

#include "app/uPreferences.h"
#include "app/uTaskCatalog.h"
#include "files/uAudioFilesList.h"
#include "files/uSupportedFiles.h"
#include "files/uThrdEnumFiles.h"

#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QThread>

#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

using namespace Qt::StringLiterals;

// Gathers audio files for the command-line commands, runs a step on them across threads, and
// prints results and summary as text or JSON. CollectFiles turns paths into one ordered list, and
// RunClassifiedFiles shares such a list among workers while the calling thread prints. The print
// functions follow g_Json: with cjDocument they only store into s_JsonResults and s_JsonSummary,
// so PrintJsonDocument has to come after the last of them. Those two stores have no lock and
// belong to the printing thread. Workers read g_Cancel before each file.
std::atomic<bool> g_Cancel = false;

bool HasControlCharacters(const QString &AText)
{
    return std::any_of(AText.cbegin(), AText.cend(),
                       [](QChar ACh) { return ACh.unicode() < 0x20 || ACh.unicode() == 0x7F; });
}

// Works on UTF-16 units. Surrogate halves lie far above 0x7F, so they take the default branch and
// stay paired.
QString EscapedControlCharacters(const QString &AText)
{
    QString out;
    out.reserve(AText.size() + 8);
    for (const QChar ch : AText) {
        switch (ch.unicode()) {
        // Doubling keeps the escapes unambiguous: a name with a real backslash followed by n
        // becomes \\n, while a line feed becomes \n.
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
            // Two hexadecimal digits, padded with zero: 0x07 gives \x07 and 0x1B gives \x1b.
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
    // A backslash alone is no control character, so a\b goes out as it is. The leading backslash
    // tells a reader that the rest of the line has to be unescaped.
    return HasControlCharacters(ALine) ? u'\\' + EscapedControlCharacters(ALine) : ALine;
}

void Print(std::FILE *AStream, const QString &AText)
{
    // The line break is added after the escaping, so it is the only line feed written, even when
    // the text holds some.
    const QByteArray bytes = (TerminalLine(AText) + u'\n').toUtf8();
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), AStream);
}

QStringList CollectFiles(const QStringList &APaths, int APage, bool ARecurse)
{
    QStringList files;
    QStringList folders;
    // A path that is not a folder, even one that does not exist, goes with the files and is left
    // to the filter below.
    for (const QString &path : APaths) {
        if (QFileInfo(path).isDir())
            folders << QDir(path).absolutePath() + u'/';
        else
            files << QFileInfo(path).absoluteFilePath();
    }
    GetSupportedFiles(files, APage, nullptr);
    if (!folders.isEmpty()) {
        // Every file of the folders, so that the ones left out can be counted.
        QObject context;
        // The loop is declared before the search, whose callback refers to it, so it is destroyed
        // after it. quit() only ends a loop that is running, so the callback has to arrive once
        // exec() has begun.
        QEventLoop loop;
        TEnumFilesSearch search(folders, ARecurse, trCreateTorrent, nullptr, &context,
                                [&loop] { loop.quit(); });
        search.Start();
        loop.exec();
        QStringList found = search.TakeFoundFiles();
        // Taken before the filter, which shrinks the list in place: 12 found and 9 kept means 3
        // left out. Files named directly are filtered without such a message.
        const qsizetype all = found.size();
        GetSupportedFiles(found, APage, nullptr);
        if (const qsizetype leftOut = all - found.size(); leftOut > 0) {
            const TTaskRecord &task = TaskRecord(APage);
            // A task with another file rule has no list of extensions to show, so the sentence
            // then ends after "kind".
            const QString kinds = task.Files == TFileRule::Extensions
                                      ? u" (it takes %1 files)"_s.arg(task.Extensions.join(u", "_s))
                                      : QString();
            Print(stderr, u"sonoq-cli: %1 of the folders' files %2 left out as not of this command's kind%3"_s
                              .arg(leftOut)
                              .arg(leftOut == 1 ? u"is"_s : u"are"_s, kinds));
        }
        files += found;
    }
    // The order in which this list holds the files is the order in which results are printed
    // later.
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
    // Only Passed is good, so a single failed file or error makes the exit status 1. The list is
    // static because a reference to it is returned.
    static const TCliClasses classes{{QStringLiteral("Passed"), CL_Passed, QStringLiteral("passed"), true},
                                     {QStringLiteral("Failed"), CL_Failed, QStringLiteral("failed")},
                                     {QStringLiteral("Errors"), CL_Error, QStringLiteral("error")}};
    return classes;
}

namespace {

// The class of a status; -1 for none (queued, cancelled).
int ClassOf(const TCliClasses &AClasses, TColor AColor)
{
    // The first class with the colour wins, so the classes of one command need distinct colours to
    // be counted apart.
    for (qsizetype i = 0; i < AClasses.size(); ++i)
        if (AClasses[i].Color == AColor)
            return static_cast<int>(i);
    return -1;
}

} // namespace

// To be set before the first result: what was already printed as text does not get into a JSON
// document later.
TCliJson g_Json = cjNone;

namespace {

QJsonArray s_JsonResults;
// Replaced by each PrintSummary, whereas the results pile up.
QJsonObject s_JsonSummary;

QString JsonClass(const TCliClasses &AClasses, const TToolStatus &AStatus)
{
    // The command's own classes are asked first, so a class with the colour CL_Cancelled would
    // keep its own JSON name.
    const int index = ClassOf(AClasses, AStatus.Color);
    return index >= 0                      ? AClasses[index].Json
           : AStatus.Color == CL_Cancelled ? QStringLiteral("cancelled")
                                           : QStringLiteral("unknown");
}

} // namespace

void PrintResult(const QString &APath, const TToolStatus &AStatus, const TCliClasses &AClasses)
{
    if (g_Json != cjNone) {
        const QJsonObject object{{QStringLiteral("path"), APath},
                                 {QStringLiteral("status"), AStatus.Text},
                                 {QStringLiteral("class"), JsonClass(AClasses, AStatus)}};
        PrintJsonResult(object);
        return;
    }
    // The colour codes go round the escaped texts.
    const bool escape = HasControlCharacters(APath) || HasControlCharacters(AStatus.Text);
    const QString path = escape ? u'\\' + EscapedControlCharacters(APath) : APath;
    QString status = escape ? EscapedControlCharacters(AStatus.Text) : AStatus.Text;
    if (::isatty(STDOUT_FILENO)) {
        const char *colour = AStatus.Color == CL_Passed   ? "32"
                             : AStatus.Color == CL_Failed ? "31"
                             : AStatus.Color == CL_Error  ? "34"
                                                          : "90";
        // Both values go in with one arg() call, so a %1 inside the status text is not taken for a
        // placeholder.
        status = QStringLiteral("\x1b[%1m%2\x1b[0m").arg(QString::fromLatin1(colour), status);
    }
    // Written directly, because Print would escape the ESC character of the colour codes.
    const QByteArray bytes = (path + QStringLiteral(": ") + status + u'\n').toUtf8();
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stdout);
}

void PrintJsonResult(const QJsonObject &AObject)
{
    // Callers test for cjNone first, since this would print a JSON line then too. The compact form
    // has no line breaks of its own, which keeps one object to a line.
    if (g_Json == cjDocument)
        s_JsonResults.append(AObject);
    else
        Print(stdout, QString::fromUtf8(QJsonDocument(AObject).toJson(QJsonDocument::Compact)));
}

void PrintSummary(const QList<QPair<QString, QString>> &ACounters)
{
    if (g_Json != cjDocument) {
        Print(g_Json == cjLines ? stderr : stdout, SummaryLine(ACounters));
        return;
    }
    QJsonObject summary;
    for (const auto &[label, value] : ACounters) {
        // A value that is no number becomes null: "Total" with "5" gives "total": 5, and "Passed"
        // with "n/a" gives "passed": null.
        bool number = false;
        const int count = value.toInt(&number);
        summary.insert(label.toLower(), number ? QJsonValue(count) : QJsonValue());
    }
    s_JsonSummary = summary;
}

void PrintJsonDocument()
{
    const QJsonObject document{{QStringLiteral("files"), s_JsonResults},
                               {QStringLiteral("summary"), s_JsonSummary}};
    // JSON escapes control characters itself: the document goes out as it is.
    const QByteArray bytes = QJsonDocument(document).toJson(QJsonDocument::Indented);
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stdout);
}

QString SummaryLine(const QList<QPair<QString, QString>> &ACounters)
{
    QStringList parts;
    for (const auto &[label, value] : ACounters)
        parts << label + QStringLiteral(": ") + value;
    return parts.join(QStringLiteral("  "));
}

int JobCount(int AJobs, int ACount)
{
    // Never more threads than files, and at least one: 16 jobs for 3 files give 3, and no files
    // still give 1.
    const int jobs = AJobs > 0 ? AJobs : UsableCores();
    return std::max(1, std::min(jobs, ACount));
}

int RunClassifiedFiles(int AJobs, const QStringList &AFiles, const TCliClasses &AClasses,
                       const std::function<TToolStatus(const QString &APath, int AWorker)> &AStep,
                       QList<TToolStatus> *AStatuses)
{
    const int total = static_cast<int>(AFiles.size());
    std::vector<int> counts(static_cast<size_t>(AClasses.size()), 0);
    int good = 0;
    // An empty slot means "not done yet". The vector has its full size before the threads start,
    // so no slot moves while they write.
    std::vector<std::optional<TToolStatus>> results(static_cast<size_t>(AFiles.size()));
    std::mutex lock;
    std::condition_variable ready;
    std::atomic<int> next = 0;
    // AStep runs on several threads at once. The worker number stays below the thread count, so a
    // step can keep data per worker without a lock.
    const auto work = [&](int AWorker) {
        // The atomic counter gives each index to one worker. Each worker also draws one index past
        // the end: 3 files and 2 workers leave it at 5.
        for (int i = next++; i < AFiles.size(); i = next++) {
            // After a cancel the remaining files still get a status, otherwise the printing loop
            // would wait forever for their slots.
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
    const int jobs = JobCount(AJobs, static_cast<int>(AFiles.size()));
    for (int w = 0; w < jobs; ++w)
        threads.emplace_back(work, w);
    for (int i = 0; i < AFiles.size(); ++i) {
        TToolStatus status;
        {
            std::unique_lock guard(lock);
            // Results can finish in any order, so the wait is for slot i alone. The condition is
            // tested before sleeping, so a result stored earlier is not missed.
            ready.wait(guard, [&] { return results[static_cast<size_t>(i)].has_value(); });
            status = std::move(*results[static_cast<size_t>(i)]);
            // Moving out of an optional leaves it engaged; the reset frees the slot.
            results[static_cast<size_t>(i)].reset();
        }
        // A status of no class is printed but not counted.
        if (const int index = ClassOf(AClasses, status.Color); index >= 0) {
            ++counts[static_cast<size_t>(index)];
            good += AClasses[index].Good;
        }
        PrintResult(AFiles[i], status, AClasses);
        // Output into a pipe is buffered in blocks, so without this a reader would get the results
        // late.
        std::fflush(stdout);
        if (AStatuses)
            AStatuses->append(status);
    }
    // The workers use local variables by reference, and destroying a thread that was not joined
    // ends the program.
    for (std::thread &thread : threads)
        thread.join();

    // With 5 files of which 2 ended in no class, Total is 5 and Processed is 3.
    int processed = 0;
    for (int count : counts)
        processed += count;
    const QString none = QStringLiteral("n/a");
    QList<QPair<QString, QString>> line{
        {QStringLiteral("Total"), total == 0 ? none : QString::number(total)},
        {QStringLiteral("Processed"), total == 0 ? none : QString::number(processed)}};
    for (qsizetype c = 0; c < AClasses.size(); ++c)
        line.append(
            {AClasses[c].Label, processed == 0 ? none : QString::number(counts[static_cast<size_t>(c)])});
    PrintSummary(line);
    // Compared with all files, not the processed ones, so one cancelled file among good ones gives
    // 1. An empty list gives 0.
    return good == total ? 0 : 1;
}
