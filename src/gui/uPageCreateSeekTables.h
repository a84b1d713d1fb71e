// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (c) Sonoquill developers
#pragma once

#include "uListPage.h"

// "Create seek tables for Shorten files": a seek table file beside every
// Shorten file that has no seek information yet.
class TPageCreateSeekTables final : public TListPage {
    Q_OBJECT
public:
    explicit TPageCreateSeekTables(IPageHost &AMain);

    void StartWorker(int AIndex, const QVariant &AArgument) override;
    // One at a time when a seek table would be another file of the list or
    // the seek table of another file ("a.shn" and "a.wav" both make "a.skt").
    int FilesAtOnce() override;

protected:
    bool HasWorker() const override { return true; }
    bool ChecksSideBySide() const override { return true; }
};
