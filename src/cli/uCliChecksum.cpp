// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (c) Sonoquill developers
#include "uCli.h"

#include "checksum/uChecksumFile.h"
#include "misc/uAtomicFile.h"

#include <QDir>
#include <QFileInfo>

using namespace Qt::StringLiterals;

namespace {

// A folder stands for every checksum file in it and below.
QStringList ChecksumFilesIn(const QStringList &APaths)
{
    QStringList files;
    // A path that is not a folder is kept as given, without a test that it exists or is a checksum
    // file.
    for (const QString &path : APaths)
        files << (QFileInfo(path).isDir() ? ChecksumListsIn(path) : QStringList{path});
    return files;
}

QString Count(int AValue, bool AApplies)
{
    // PrintSummary turns "n/a" into null in a JSON document, so "does not apply" stays distinct
    // from a count of 0.
    return AApplies ? QString::number(AValue) : u"n/a"_s;
}

// One file of a list. In JSON it names its list, and the summary counts the
// lists, not these; a file the list lacks is "unlisted", not an error of it.
void PrintListedFile(const QString &AList, const QString &APath, const TToolStatus &AStatus,
                     const TCliClasses &AClasses)
{
    if (g_Json == cjNone) {
        PrintResult(APath, AStatus, AClasses);
        return;
    }
    QString kind = u"unknown"_s;
    // Matched by colour, as PrintResult does, but done here because the object needs the
    // additional "list" key.
    for (const TCliClass &each : AClasses) {
        if (each.Color == AStatus.Color)
            kind = each.Json;
    }
    // Comes after the loop so that it overrides the class found by colour.
    if (AStatus.Text == s_ChecksumUnlisted)
        kind = u"unlisted"_s;
    PrintJsonResult(
        {{u"path"_s, APath}, {u"status"_s, AStatus.Text}, {u"class"_s, kind}, {u"list"_s, AList}});
}

} // namespace

int RunChecksumVerify(const TCliArgs &AArgs)
{
    // These classes only name the results. The counting is done below, once per list, so files
    // inside a list do not enter the summary.
    static const TCliClasses classes{{u"Passed"_s, CL_Passed, u"passed"_s, true},
                                     {u"Failed"_s, CL_Failed, u"failed"_s},
                                     {u"Missing"_s, CL_Missing, u"missing"_s},
                                     {u"Errors"_s, CL_Error, u"error"_s}};
    TVerifyChecksumsOptions options;
    options.DecodeFlac = AArgs.Has(u"--decode");
    int passed = 0, failed = 0, missing = 0, errors = 0, processed = 0;
    const QStringList lists = ChecksumFilesIn(AArgs.Paths);
    for (const QString &path : lists) {
        if (g_Cancel)
            break;
        const QString folder = QFileInfo(path).path();
        // Names in a list are shown relative to the list's folder: a.flac in show/list.md5 appears
        // as show/a.flac. For a list given by its bare name the folder is ".", and the name stays
        // a.flac instead of ./a.flac.
        const auto shown = [&folder](const QString &AName) {
            return folder == u"."_s ? AName : QDir(folder).filePath(AName);
        };
        // The callback prints each file while the list is being verified, so the list's own line
        // comes after those of its files.
        const TVerifyChecksumsSummary summary =
            VerifyChecksumFile(path, options, &g_Cancel, [&](const TChecksumResult &AResult) {
                PrintListedFile(path, shown(AResult.Name), AResult.Status, classes);
                std::fflush(stdout);
            });
        PrintResult(path, summary.Status, classes);
        std::fflush(stdout);
        // A list cut short is printed but not counted as processed, so passed stays below total
        // and the exit status is 1.
        if (summary.Cancelled)
            break;
        ++processed;
        // The comparisons add 0 or 1, and the colour is that of the list as a whole.
        passed += summary.Status.Color == CL_Passed;
        failed += summary.Status.Color == CL_Failed;
        missing += summary.Status.Color == CL_Missing;
        errors += summary.Status.Color == CL_Error;
    }
    const int total = int(lists.size());
    if (total == 0)
        Print(stderr, u"sonoq-cli: no checksum files found"_s);
    PrintSummary({{u"Total"_s, Count(total, true)},
                  {u"Processed"_s, Count(processed, true)},
                  {u"Passed"_s, Count(passed, processed > 0)},
                  {u"Failed"_s, Count(failed, processed > 0)},
                  {u"Missing"_s, Count(missing, processed > 0)},
                  {u"Errors"_s, Count(errors, processed > 0)}});
    // Without the test for total, a run that found no lists would succeed, as 0 equals 0. Of 3
    // lists, 2 passed and 1 missing give 1.
    return total > 0 && passed == total ? 0 : 1;
}

int RunChecksumCreate(const TCliArgs &AArgs)
{
    static const TCliClasses classes{{u"Created"_s, CL_Done, u"created"_s, true},
                                     {u"Errors"_s, CL_Error, u"error"_s}};
    TCreateChecksumsOptions choice;
    choice.Md5 = AArgs.Has(u"--md5");
    choice.Ffp = AArgs.Has(u"--ffp");
    choice.St5 = AArgs.Has(u"--st5");
    choice.Sha256 = AArgs.Has(u"--sha256");
    choice.CrLf = AArgs.Has(u"--crlf");
    // The default applies only when no kind was chosen: --crlf alone still makes both, while --st5
    // makes just that one.
    if (!choice.Md5 && !choice.Ffp && !choice.St5 && !choice.Sha256)
        choice.Md5 = choice.Ffp = true;
    const bool overwrite = AArgs.Has(u"--overwrite");
    choice.Overwrite = overwrite;
    // Only the first operand is used, and first() needs the list not to be empty.
    const QString folder = AArgs.Paths.first();
    if (!QFileInfo(folder).isDir()) {
        Print(stderr, u"sonoq-cli: %1: not a folder"_s.arg(folder));
        return 2;
    }
    QList<TChecksumResult> leftOut;
    const QStringList files = ChecksumSourceFiles(folder, &leftOut);
    // Files left out are reported on standard error but do not change the exit status.
    for (const TChecksumResult &file : std::as_const(leftOut))
        Print(stderr, u"sonoq-cli: %1: %2"_s.arg(file.Name, file.Status.Text));
    if (NoFilesFound(files))
        return 1;
    // The list is named after the folder given, also when all its files lie
    // in one subfolder.
    TChecksumPlan plan = PlanChecksumFiles(files);
    const QString root = QFileInfo(folder).absoluteFilePath();
    if (plan.Folder != root) {
        plan.Folder = root;
        // A root such as "/" has no last name part, so the fixed name stands in.
        plan.BaseName = QFileInfo(root).fileName().isEmpty() ? u"checksums"_s : QFileInfo(root).fileName();
        plan.Files.clear();
        // The names are made relative to the new folder: 01.flac in the subfolder cd1 becomes
        // cd1/01.flac. They keep the order of files, which the callback below indexes with AIndex.
        for (const QString &file : files)
            plan.Files << QDir(root).relativeFilePath(QFileInfo(file).absoluteFilePath());
    }
    const QStringList targets = ChecksumTargets(plan, choice);
    if (targets.isEmpty()) {
        Print(stderr, u"sonoq-cli: %1: no file belongs in the chosen checksum files"_s.arg(folder));
        return 1;
    }
    // All targets are looked at before anything is created, so one that exists stops the run with
    // none of the others written.
    for (const QString &target : targets) {
        if (!overwrite && EntryExists(target)) {
            Print(stderr, u"sonoq-cli: %1 exists (--overwrite replaces it)"_s.arg(target));
            return 1;
        }
    }
    const TCreateChecksumsSummary summary =
        CreateChecksumFiles(plan, choice, &g_Cancel, [&](int AIndex, const TToolStatus &AStatus) {
            PrintResult(files[AIndex], AStatus, classes);
            std::fflush(stdout);
        });
    // Returns before the summary, so a cancelled run prints no counters.
    if (summary.Cancelled) {
        Print(stderr, u"sonoq-cli: cancelled, no checksum file written"_s);
        return 1;
    }
    // In the JSON modes these lines go to standard error, which keeps standard output pure JSON.
    for (const QString &written : summary.Written)
        Print(g_Json != cjNone ? stderr : stdout, u"Wrote %1"_s.arg(written));
    const int total = int(files.size());
    // Every file given counts in Total, while Processed adds up the two outcomes: 9 created and 1
    // error make 10.
    PrintSummary({{u"Total"_s, QString::number(total)},
                  {u"Processed"_s, QString::number(summary.Created + summary.Errors)},
                  {u"Created"_s, QString::number(summary.Created)},
                  {u"Errors"_s, QString::number(summary.Errors)}});
    // Tested after the summary, so the counters are shown even when writing failed. The exit
    // status is then 1, although each file may have been read without an error.
    if (!summary.WriteError.isEmpty()) {
        Print(stderr, u"sonoq-cli: writing failed: %1"_s.arg(summary.WriteError));
        return 1;
    }
    return summary.Errors == 0 ? 0 : 1;
}
