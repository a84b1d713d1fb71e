// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (c) Sonoquill developers
#include "uCli.h"

#include "files/uAudioFilesList.h"
#include "misc/uMiscConstType.h"
#include "tools/uFileCheck.h"
#include "tools/uThrdTestEncodedAudio.h"
#include "tools/uToolFolder.h"

// Tests the collected encoded audio files on as many workers as the job option allows, and reports
// them as passed or failed. A missing tool or an empty list returns 1 first.
int RunTest(const TCliArgs &AArgs)
{
    if (!IsThirdPartyStuffAvailable(nullptr, trTestEncodedAudio)) {
        Print(stderr, QStringLiteral("sonoq-cli: a required third party binary is missing"));
        return 1;
    }
    const QStringList files = CollectFiles(AArgs.Paths, trTestEncodedAudio, AArgs.Recurse());
    if (NoFilesFound(files))
        return 1;
    // The lambda captures nothing, so the workers share only g_Cancel through it.
    return RunClassifiedFiles(AArgs.Jobs(), files, PassFailClasses(), [](const QString &APath, int) {
        return TestEncodedAudioFile(nullptr, &g_Cancel, APath);
    });
}
