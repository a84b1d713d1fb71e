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
    if (NoFilesFound(files))
        return 1;
    TCliCounts counts;
    counts.Total = static_cast<int>(files.size());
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
        counts.Add(status.Color);
        PrintResult(AOptions, path, status);
    }
    return FinishPassFailRun(AOptions, counts);
}
