// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (c) Sonoquill developers
#include "uPageCreateSeekTables.h"

#include "tools/uThrdCreateSeekTableShn.h"
#include "uPageHost.h"

TPageCreateSeekTables::TPageCreateSeekTables(IPageHost &AMain) : TListPage(AMain, PageDescription(trCreateSeekTables))
{
    AddSaveButton();
}

void TPageCreateSeekTables::StartWorker(int AIndex, const QVariant &)
{
    StartFileWorker(AIndex, [this](const QString &APath, TToolStatus &AStatus) {
        return PrepareCreateSeekTable(Main().Window(), FProtocol.CancelFlag(), APath, AStatus);
    });
}
