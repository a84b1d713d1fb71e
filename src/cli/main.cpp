// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (c) Sonoquill developers

// sonoq-cli: the window's audio tasks from a terminal, on the same core code.

#include "files/uAudioFilesList.h"
#include "files/uSupportedFiles.h"
#include "files/uThrdEnumFiles.h"
#include "misc/uMiscConstType.h"
#include "tools/uFileCheck.h"
#include "tools/uThrdTestEncodedAudio.h"
#include "tools/uToolFolder.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>

#include <atomic>
#include <csignal>
#include <cstdio>

#include <unistd.h>

namespace {

std::atomic<bool> g_Cancel = false;

void OnInterrupt(int)
{
    g_Cancel = true;
}

struct TOptions {
    QString Command;
    QStringList Paths;
    bool Recurse = true;
    bool Json = false;
};

void Print(std::FILE *AStream, const QString &AText)
{
    const QByteArray bytes = (AText + u'\n').toUtf8();
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), AStream);
}

int Usage(const QString &AError = QString())
{
    if (!AError.isEmpty())
        Print(stderr, QStringLiteral("sonoq-cli: ") + AError);
    Print(stderr, QStringLiteral("usage: sonoq-cli test [--no-recurse] [--json] PATH..."));
    return 2;
}

// Folders are searched like a folder dropped on the page; the result is in
// the page's list order.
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

void PrintResult(const TOptions &AOptions, const QString &APath, const TToolStatus &AStatus)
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

int RunTest(const TOptions &AOptions)
{
    if (!IsThirdPartyStuffAvailable(nullptr, trTestEncodedAudio)) {
        Print(stderr, QStringLiteral("sonoq-cli: a required third party binary is missing"));
        return 1;
    }
    const QStringList files = CollectFiles(AOptions.Paths, trTestEncodedAudio, AOptions.Recurse);
    int passed = 0, failed = 0, errors = 0;
    for (const QString &path : files) {
        TToolStatus status;
        bool wavPackPreV4 = false;
        if (g_Cancel) {
            status = {s_StatusTerminated, CL_Cancelled};
        } else if (const TErrorFileCheck check = CheckFileType(path, nullptr, wavPackPreV4); check != efcSuccess) {
            status = {arrs_ErrMsgFileCheck[check], GetStatusColor(nullptr, check, false)};
        } else {
            auto runner = CreateTestEncodedAudioRunner(nullptr, &g_Cancel, path, wavPackPreV4);
            runner->Execute();
            status = runner->Verdict();
        }
        passed += status.Color == CL_Passed;
        failed += status.Color == CL_Failed;
        errors += status.Color == CL_Error;
        PrintResult(AOptions, path, status);
    }
    const int processed = passed + failed + errors;
    auto count = [&files, processed](int AValue, bool AProcessedOnly) {
        return (AProcessedOnly ? processed == 0 : files.isEmpty()) ? QStringLiteral("n/a") : QString::number(AValue);
    };
    const QString summary = QStringLiteral("Total: %1  Processed: %2  Passed: %3  Failed: %4  Errors: %5")
                                .arg(count(static_cast<int>(files.size()), false), count(processed, false),
                                     count(passed, true), count(failed, true), count(errors, true));
    Print(AOptions.Json ? stderr : stdout, summary);
    return failed + errors == 0 && processed == files.size() ? 0 : 1;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    TOptions options;
    QStringList arguments = app.arguments().mid(1);
    if (arguments.isEmpty())
        return Usage();
    options.Command = arguments.takeFirst();
    bool endOfOptions = false;
    for (const QString &argument : arguments) {
        if (!endOfOptions && argument == QStringLiteral("--"))
            endOfOptions = true;
        else if (!endOfOptions && argument == QStringLiteral("--no-recurse"))
            options.Recurse = false;
        else if (!endOfOptions && argument == QStringLiteral("--json"))
            options.Json = true;
        else if (!endOfOptions && argument.startsWith(u'-'))
            return Usage(QStringLiteral("unknown option '%1'").arg(argument));
        else
            options.Paths << argument;
    }
    if (options.Paths.isEmpty())
        return Usage(QStringLiteral("no PATH given"));

    struct sigaction action {};
    action.sa_handler = OnInterrupt;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGINT, &action, nullptr);
    ::sigaction(SIGTERM, &action, nullptr);

    if (options.Command == QStringLiteral("test"))
        return RunTest(options);
    return Usage(QStringLiteral("unknown command '%1'").arg(options.Command));
}
