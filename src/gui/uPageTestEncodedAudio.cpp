// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (c) Sonoquill developers
#include "uPageTestEncodedAudio.h"

#include "misc/uPostedMessage.h"
#include "tools/uFileCheck.h"
#include "tools/uThrdTestEncodedAudio.h"
#include "tools/uToolFolder.h"
#include "uPageHost.h"
#include "uPages.h"

#include <QTreeView>

TPageTestEncodedAudio::TPageTestEncodedAudio(IPageHost &AMain)
    : TListPage(AMain, PageDescription(trTestEncodedAudio))
{
}

TPageTestEncodedAudio::~TPageTestEncodedAudio() = default;

bool TPageTestEncodedAudio::AreThirdPartyToolsAvailable()
{
    return IsThirdPartyStuffAvailable(Main().Window(), trTestEncodedAudio);
}

void TPageTestEncodedAudio::StartWorker(int AIndex, const QVariant &)
{
    // The previous runner has posted its last message; its thread is done.
    FThreadTestEncodedAudio.reset();
    TAudioFile &file = FFiles[AIndex];
    ListView()->scrollTo(ListView()->model()->index(AIndex, 0));
    TToolStatus status;
    FThreadTestEncodedAudio = PrepareTestEncodedAudioFile(Main().Window(), FProtocol.CancelFlag(), file.PathFileName, status);
    if (!FThreadTestEncodedAudio) {
        file.StatusMessage = status.Text;
        file.TextColor = status.Color;
        PostMessage(Main().Window(), WM_TESTENCODEDAUDIOTHREADDONE);
        return;
    }
    FThreadTestEncodedAudio->Start();
}

void TPageTestEncodedAudio::CleanUpTask()
{
    FThreadTestEncodedAudio.reset();
}
