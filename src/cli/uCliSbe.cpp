// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (c) Sonoquill developers
#include "uCli.h"

#include "files/uAudioFilesList.h"
#include "misc/uMiscConstType.h"
#include "tools/uConsoleCheckForSBEs.h"
#include "tools/uFileCheck.h"
#include "tools/uToolFolder.h"

#include <QObject>

#include <memory>
#include <vector>

// Hands the collected files to CheckFileForSBEs on several workers and lets RunClassifiedFiles
// sort the resulting messages and colours into the pass and fail classes. A missing tool or an
// empty file list ends the run with 1 before a console is made.
int RunSbe(const TCliArgs &AArgs)
{
    if (!IsThirdPartyStuffAvailable(nullptr, trCheckForSBEs)) {
        Print(stderr, QStringLiteral("sonoq-cli: a required third party binary is missing"));
        return 1;
    }
    const QStringList files = CollectFiles(AArgs.Paths, trCheckForSBEs, AArgs.Recurse());
    if (NoFilesFound(files))
        return 1;
    // One console per thread: each runs its own shntool.
    QObject owner;
    // Declared after the owner, so the consoles are destroyed before it. The vector is filled
    // before the run and not resized during it; AWorker indexes it unchecked and must stay below
    // the JobCount result.
    std::vector<std::unique_ptr<TConsoleCheckForSBEs>> consoles;
    for (int i = JobCount(AArgs.Jobs(), static_cast<int>(files.size())); i > 0; --i) {
        consoles.push_back(std::make_unique<TConsoleCheckForSBEs>());
        consoles.back()->SetHandleOwner(&owner);
    }
    return RunClassifiedFiles(
        AArgs.Jobs(), files, PassFailClasses(), [&consoles](const QString &APath, int AWorker) {
            TAudioFile file{APath, QString(), CL_Queued};
            CheckFileForSBEs(*consoles[static_cast<size_t>(AWorker)], file, nullptr, false);
            return TToolStatus{file.StatusMessage, file.TextColor};
        });
}
