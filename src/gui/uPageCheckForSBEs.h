// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (c) Sonoquill developers
#pragma once

#include "uListPage.h"

#include <memory>

class TConsoleCheckForSBEs;

// "Check audio files for sector boundary errors": shntool's information mode
// on every file, one file per message in the GUI thread.
class TPageCheckForSBEs final : public TListPage {
    Q_OBJECT
public:
    explicit TPageCheckForSBEs(IPageHost &AMain);
    ~TPageCheckForSBEs() override;

    void SetObjStatePage(bool AState) override;
    bool AreThirdPartyToolsAvailable() override;
    bool SetUpTask() override;
    void CleanUpTask() override;
    // Checks the file before it returns, then posts the done message.
    void StartWorker(int AIndex, const QVariant &AArgument) override;
    void UpdateGUI(int AIndex, const TMessagePayload *APayload) override;
    // With more than one file at once each file is checked on a worker
    // thread of its own, with a console of its own.
    int FilesAtOnce() override;

    QPushButton *FixButton() const { return btnPassListInitFixSBEs; }

protected:
    bool HasWorker() const override { return true; }
    bool ChecksSideBySide() const override { return true; }

private:
    void btnPassListInitFixSBEsClick();
    bool CanFixSBEs() const;

    std::unique_ptr<TConsoleCheckForSBEs> FConsoleCheckForSBEs;
    bool FOnWorkers = false;
    QPushButton *btnPassListInitFixSBEs = nullptr;
};
