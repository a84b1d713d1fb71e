// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (c) Sonoquill developers
#include "uCli.h"

#include "files/uAudioFilesList.h"
#include "misc/uMiscConstType.h"
#include "tools/uConsoleCheckForSBEs.h"
#include "tools/uFileCheck.h"
#include "tools/uToolFolder.h"

#include <QObject>

int RunSbe(const TCliOptions &AOptions)
{
    if (!IsThirdPartyStuffAvailable(nullptr, trCheckForSBEs)) {
        Print(stderr, QStringLiteral("sonoq-cli: a required third party binary is missing"));
        return 1;
    }
    const QStringList files = CollectFiles(AOptions.Paths, trCheckForSBEs, AOptions.Recurse);
    QObject owner;
    TConsoleCheckForSBEs console;
    console.SetHandleOwner(&owner);
    int processed = 0, passed = 0, failed = 0, errors = 0;
    for (const QString &path : files) {
        TAudioFile file{path, QString(), CL_Queued};
        bool wavPackPreV4 = false;
        if (g_Cancel) {
            file.StatusMessage = s_StatusTerminated;
            file.TextColor = CL_Cancelled;
        } else if (const TErrorFileCheck check = CheckFileType(path, nullptr, wavPackPreV4); check != efcSuccess) {
            file.StatusMessage = arrs_ErrMsgFileCheck[check];
            file.TextColor = CL_Error;
        } else {
            console.SetFileRecord(&file);
            console.SetFormatIsDeprecated(wavPackPreV4);
            console.ExecConApp();
        }
        processed += file.TextColor != CL_Cancelled;
        passed += file.TextColor == CL_Passed;
        failed += file.TextColor == CL_Failed;
        errors += file.TextColor == CL_Error;
        PrintResult(AOptions, path, {file.StatusMessage, file.TextColor});
    }
    auto count = [processed](int AValue) { return processed == 0 ? QStringLiteral("n/a") : QString::number(AValue); };
    const QString total = files.isEmpty() ? QStringLiteral("n/a") : QString::number(files.size());
    Print(AOptions.Json ? stderr : stdout,
          SummaryLine({{QStringLiteral("Total"), total},
                       {QStringLiteral("Processed"), files.isEmpty() ? QStringLiteral("n/a") : QString::number(processed)},
                       {QStringLiteral("Passed"), count(passed)},
                       {QStringLiteral("Failed"), count(failed)},
                       {QStringLiteral("Errors"), count(errors)}}));
    return passed == files.size() ? 0 : 1;
}
