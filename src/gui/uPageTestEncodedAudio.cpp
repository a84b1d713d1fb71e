// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (c) Sonoquill developers
#include "uPageTestEncodedAudio.h"

#include "tools/uThrdTestEncodedAudio.h"
#include "uPageHost.h"

// Connects the list page to the testing of encoded audio: TListPage handles the list, while
// StartWorker() supplies a callback that prepares the worker for one path and passes on the shared
// cancel flag.
TPageTestEncodedAudio::TPageTestEncodedAudio(IPageHost &AMain)
    : TListPage(AMain, PageDescription(trTestEncodedAudio))
{
    AddSaveButton();
}

void TPageTestEncodedAudio::StartWorker(int AIndex, const QVariant &)
{
    StartFileWorker(AIndex, [this](const QString &APath, TToolStatus &AStatus) {
        return PrepareTestEncodedAudioFile(Main().Window(), FProtocol.CancelFlag(), APath, AStatus);
    });
}
