// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (c) Sonoquill developers
#pragma once

#include "uListPage.h"

#include <memory>

class TThreadCreateSeekTableShn;

// "Create seek tables for Shorten files": a seek table file beside every
// Shorten file that has no seek information yet.
class TPageCreateSeekTables final : public TListPage {
    Q_OBJECT
public:
    explicit TPageCreateSeekTables(IPageHost &AMain);
    ~TPageCreateSeekTables() override;

    bool AreThirdPartyToolsAvailable() override;
    void StartWorker(int AIndex, const QVariant &AArgument) override;
    void CleanUpTask() override;

protected:
    bool HasWorker() const override { return true; }

private:
    std::unique_ptr<TThreadCreateSeekTableShn> FThreadCreateSeekTableShn;
};
