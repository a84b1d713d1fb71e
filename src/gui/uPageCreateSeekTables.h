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

protected:
    bool HasWorker() const override { return true; }
};
