// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (c) Sonoquill developers
#include "uPageCreateSeekTables.h"

#include "misc/uPostedMessage.h"
#include "tools/uThrdCreateSeekTableShn.h"
#include "tools/uToolFolder.h"
#include "uPageHost.h"

#include <QTreeView>

TPageCreateSeekTables::TPageCreateSeekTables(IPageHost &AMain) : TListPage(AMain, PageDescription(trCreateSeekTables))
{
}

TPageCreateSeekTables::~TPageCreateSeekTables() = default;

bool TPageCreateSeekTables::AreThirdPartyToolsAvailable()
{
    return IsThirdPartyStuffAvailable(Main().Window(), trCreateSeekTables);
}

void TPageCreateSeekTables::StartWorker(int AIndex, const QVariant &)
{
    FThreadCreateSeekTableShn.reset();
    TAudioFile &file = FFiles[AIndex];
    ListView()->scrollTo(ListView()->model()->index(AIndex, 0));
    TToolStatus status;
    FThreadCreateSeekTableShn = PrepareCreateSeekTable(Main().Window(), FProtocol.CancelFlag(), file.PathFileName, status);
    if (!FThreadCreateSeekTableShn) {
        file.StatusMessage = status.Text;
        file.TextColor = status.Color;
        PostMessage(Main().Window(), FSetup.Messages.Done);
        return;
    }
    FThreadCreateSeekTableShn->Start();
}

void TPageCreateSeekTables::CleanUpTask()
{
    FThreadCreateSeekTableShn.reset();
}
