// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (c) Sonoquill developers
#include "uCli.h"

#include "checksum/uChecksumFile.h"
#include "files/uAudioFilesList.h"
#include "misc/uAtomicFile.h"
#include "misc/uUniqueFd.h"
#include "torrent/uSafeOpen.h"

#include <QDir>
#include <QFileInfo>

#include <fcntl.h>

using namespace Qt::StringLiterals;

namespace {

int ChecksumUsage(const QString &AError)
{
    Print(stderr, u"sonoq-cli: "_s + AError);
    Print(stderr, u"usage: sonoq-cli checksum verify [--decode] [--json] FILE|FOLDER..."_s);
    Print(stderr, u"       sonoq-cli checksum create [--md5] [--ffp] [--st5] [--sha256] [--crlf] [--overwrite] "
                  u"[--json] FOLDER"_s);
    return 2;
}

// A folder stands for every checksum file in it and below, sorted as the
// lists sort them; nothing outside it is followed.
QStringList ChecksumFilesIn(const QStringList &APaths)
{
    QStringList files;
    for (const QString &path : APaths) {
        if (!QFileInfo(path).isDir()) {
            files << path;
            continue;
        }
        const TUniqueFd root(::open(QFile::encodeName(path).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (!root.Valid())
            continue;
        const QString prefix = path.endsWith(u'/') ? path : path + u'/';
        TAudioFilesList found;
        QStringList names;
        ListBeneath(root.Get(), {}, true, [&](const TBeneathEntry &AEntry) {
            const QString name = prefix + QFile::decodeName(AEntry.Relative);
            if (AEntry.Kind == bkFile && IsChecksumFile(name))
                names << name;
        });
        found.Add(names);
        for (int i = 0; i < found.Count(); ++i)
            files << found[i].PathFileName;
    }
    return files;
}

QString Count(int AValue, bool AApplies)
{
    return AApplies ? QString::number(AValue) : u"n/a"_s;
}

int Verify(const TCliOptions &AOptions, bool ADecode)
{
    static const TCliClasses classes{{u"Passed"_s, CL_Passed, u"passed"_s, true},
                                     {u"Failed"_s, CL_Failed, u"failed"_s},
                                     {u"Missing"_s, CL_Missing, u"missing"_s},
                                     {u"Errors"_s, CL_Error, u"error"_s}};
    TVerifyChecksumsOptions options;
    options.DecodeFlac = ADecode;
    int passed = 0, failed = 0, missing = 0, errors = 0, processed = 0;
    const QStringList lists = ChecksumFilesIn(AOptions.Paths);
    for (const QString &path : lists) {
        if (g_Cancel)
            break;
        const QString folder = QFileInfo(path).path();
        const auto shown = [&folder](const QString &AName) {
            return folder == u"."_s ? AName : QDir(folder).filePath(AName);
        };
        const TVerifyChecksumsSummary summary =
            VerifyChecksumFile(path, options, &g_Cancel, [&](const TChecksumResult &AResult) {
                PrintResult(AOptions, shown(AResult.Name), AResult.Status, classes);
                std::fflush(stdout);
            });
        PrintResult(AOptions, path, summary.Status, classes);
        std::fflush(stdout);
        if (summary.Cancelled)
            break;
        ++processed;
        passed += summary.Status.Color == CL_Passed;
        failed += summary.Status.Color == CL_Failed;
        missing += summary.Status.Color == CL_Missing;
        errors += summary.Status.Color == CL_Error;
    }
    const int total = int(lists.size());
    if (total == 0)
        Print(stderr, u"sonoq-cli: no checksum files found"_s);
    Print(AOptions.Json ? stderr : stdout,
          SummaryLine({{u"Total"_s, Count(total, true)},
                       {u"Processed"_s, Count(processed, true)},
                       {u"Passed"_s, Count(passed, processed > 0)},
                       {u"Failed"_s, Count(failed, processed > 0)},
                       {u"Missing"_s, Count(missing, processed > 0)},
                       {u"Errors"_s, Count(errors, processed > 0)}}));
    return total > 0 && passed == total ? 0 : 1;
}

int Create(const TCliOptions &AOptions, TCreateChecksumsOptions AChoice, bool AOverwrite)
{
    static const TCliClasses classes{{u"Created"_s, CL_Done, u"created"_s, true}, {u"Errors"_s, CL_Error, u"error"_s}};
    const QString folder = AOptions.Paths.first();
    if (!QFileInfo(folder).isDir()) {
        Print(stderr, u"sonoq-cli: %1: not a folder"_s.arg(folder));
        return 2;
    }
    QStringList leftOut;
    const QStringList files = ChecksumSourceFiles(folder, &leftOut);
    for (const QString &line : std::as_const(leftOut))
        Print(stderr, u"sonoq-cli: "_s + line);
    if (NoFilesFound(files))
        return 1;
    // The list is named after the folder given, also when all its files lie
    // in one subfolder.
    TChecksumPlan plan = PlanChecksumFiles(files);
    const QString root = QFileInfo(folder).absoluteFilePath();
    if (plan.Folder != root) {
        plan.Folder = root;
        plan.BaseName = QFileInfo(root).fileName().isEmpty() ? u"checksums"_s : QFileInfo(root).fileName();
        plan.Files.clear();
        for (const QString &file : files)
            plan.Files << QDir(root).relativeFilePath(QFileInfo(file).absoluteFilePath());
    }
    const QStringList targets = ChecksumTargets(plan, AChoice);
    if (targets.isEmpty()) {
        Print(stderr, u"sonoq-cli: %1: no file belongs in the chosen checksum files"_s.arg(folder));
        return 1;
    }
    for (const QString &target : targets) {
        if (!AOverwrite && EntryExists(target)) {
            Print(stderr, u"sonoq-cli: %1 exists (--overwrite replaces it)"_s.arg(target));
            return 1;
        }
    }
    AChoice.Overwrite = AOverwrite;
    const TCreateChecksumsSummary summary =
        CreateChecksumFiles(plan, AChoice, &g_Cancel, [&](int AIndex, const TToolStatus &AStatus) {
            PrintResult(AOptions, files[AIndex], AStatus, classes);
            std::fflush(stdout);
        });
    if (summary.Cancelled) {
        Print(stderr, u"sonoq-cli: cancelled, no checksum file written"_s);
        return 1;
    }
    for (const QString &written : summary.Written)
        Print(AOptions.Json ? stderr : stdout, u"Wrote %1"_s.arg(written));
    const int total = int(files.size());
    Print(AOptions.Json ? stderr : stdout,
          SummaryLine({{u"Total"_s, QString::number(total)},
                       {u"Processed"_s, QString::number(summary.Created + summary.Errors)},
                       {u"Created"_s, QString::number(summary.Created)},
                       {u"Errors"_s, QString::number(summary.Errors)}}));
    if (!summary.WriteError.isEmpty()) {
        Print(stderr, u"sonoq-cli: writing failed: %1"_s.arg(summary.WriteError));
        return 1;
    }
    return summary.Errors == 0 ? 0 : 1;
}

} // namespace

int RunChecksum(const QStringList &AArguments)
{
    if (AArguments.isEmpty())
        return ChecksumUsage(u"checksum needs verify or create"_s);
    const QString command = AArguments.first();
    if (command != u"verify"_s && command != u"create"_s)
        return ChecksumUsage(u"unknown checksum command '%1'"_s.arg(command));
    const bool create = command == u"create"_s;
    TCliOptions options;
    options.Command = u"checksum"_s;
    TCreateChecksumsOptions choice;
    choice.Md5 = choice.Ffp = false;
    bool decode = false, overwrite = false, endOfOptions = false;
    for (qsizetype i = 1; i < AArguments.size(); ++i) {
        const QString &argument = AArguments[i];
        if (endOfOptions || !argument.startsWith(u'-'))
            options.Paths << argument;
        else if (argument == u"--"_s)
            endOfOptions = true;
        else if (argument == u"--json"_s)
            options.Json = true;
        else if (!create && argument == u"--decode"_s)
            decode = true;
        else if (create && argument == u"--md5"_s)
            choice.Md5 = true;
        else if (create && argument == u"--ffp"_s)
            choice.Ffp = true;
        else if (create && argument == u"--st5"_s)
            choice.St5 = true;
        else if (create && argument == u"--sha256"_s)
            choice.Sha256 = true;
        else if (create && argument == u"--crlf"_s)
            choice.CrLf = true;
        else if (create && argument == u"--overwrite"_s)
            overwrite = true;
        else
            return ChecksumUsage(u"unknown option '%1'"_s.arg(argument));
    }
    if (options.Paths.isEmpty())
        return ChecksumUsage(create ? u"no FOLDER given"_s : u"no FILE given"_s);
    if (!create)
        return Verify(options, decode);
    if (options.Paths.size() != 1)
        return ChecksumUsage(u"create takes one FOLDER"_s);
    if (!choice.Md5 && !choice.Ffp && !choice.St5 && !choice.Sha256)
        choice.Md5 = choice.Ffp = true;
    return Create(options, choice, overwrite);
}
