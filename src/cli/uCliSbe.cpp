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
    if (NoFilesFound(files))
        return 1;
    QObject owner;
    TConsoleCheckForSBEs console;
    console.SetHandleOwner(&owner);
    TCliCounts counts;
    counts.Total = static_cast<int>(files.size());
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
        counts.Add(file.TextColor);
        PrintResult(AOptions, path, {file.StatusMessage, file.TextColor});
    }
    return FinishPassFailRun(AOptions, counts);
}
