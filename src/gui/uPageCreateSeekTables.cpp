// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (c) Sonoquill developers
#include "uPageCreateSeekTables.h"

#include "tools/uThrdCreateSeekTableShn.h"
#include "uPageHost.h"

#include <QSet>

// Runs one seek table worker per listed Shorten file, and falls back to a single worker at a time
// when two of them could touch the same file.
TPageCreateSeekTables::TPageCreateSeekTables(IPageHost &AMain)
    : TListPage(AMain, PageDescription(trCreateSeekTables))
{
    AddSaveButton();
}

void TPageCreateSeekTables::StartWorker(int AIndex, const QVariant &)
{
    StartFileWorker(AIndex, [this](const QString &APath, TToolStatus &AStatus) {
        return PrepareCreateSeekTable(Main().Window(), FProtocol.CancelFlag(), APath, AStatus);
    });
}

int TPageCreateSeekTables::FilesAtOnce()
{
    // Holds the listed files plus the tables seen so far. With "a.shn" and "a.wav", the first adds
    // "a.skt" and the second finds it, giving 1.
    QSet<QString> paths;
    for (int i = 0; i < FFiles.Count(); ++i)
        paths.insert(FFiles[i].PathFileName);
    for (int i = 0; i < FFiles.Count(); ++i) {
        const QString table = TThreadCreateSeekTableShn::SeekTablePath(FFiles[i].PathFileName);
        if (table != FFiles[i].PathFileName && paths.contains(table))
            return 1;
        paths.insert(table);
    }
    return TListPage::FilesAtOnce();
}
