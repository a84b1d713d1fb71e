// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (c) Sonoquill developers
#include "uCli.h"

#include "files/uAudioFilesList.h"
#include "misc/uMiscConstType.h"
#include "tools/uFileCheck.h"
#include "tools/uThrdTestEncodedAudio.h"
#include "tools/uToolFolder.h"

int RunTest(const TCliOptions &AOptions)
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
    auto count = [processed](int AValue) { return processed == 0 ? QStringLiteral("n/a") : QString::number(AValue); };
    const QString total = files.isEmpty() ? QStringLiteral("n/a") : QString::number(files.size());
    Print(AOptions.Json ? stderr : stdout,
          SummaryLine({{QStringLiteral("Total"), total},
                       {QStringLiteral("Processed"), files.isEmpty() ? QStringLiteral("n/a") : QString::number(processed)},
                       {QStringLiteral("Passed"), count(passed)},
                       {QStringLiteral("Failed"), count(failed)},
                       {QStringLiteral("Errors"), count(errors)}}));
    return failed + errors == 0 && processed == files.size() ? 0 : 1;
}
