// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (c) Sonoquill developers
#pragma once

#include "uListPage.h"

class QSpinBox;
class QLabel;

// "Check WAVE files for lossy artifacts": the lossy-artifact detector judges
// every WAVE file, at the detect mode chosen beside the buttons.
class TPageCheckForLossyArtifacts final : public TListPage {
    Q_OBJECT
public:
    explicit TPageCheckForLossyArtifacts(IPageHost &AMain);

    void InitPage() override;
    void SetObjStatePage(bool AState) override;
    bool SetUpTask() override;
    void StartWorker(int AIndex, const QVariant &AArgument) override;

    QSpinBox *DetectMode() const { return udDetectModeCheckForLossyArtifacts; }
    // The report names the detector and the detect mode.
    QStringList ReportLines() override;
    QString ProposedReportName() const override;

protected:
    bool HasWorker() const override { return true; }
    bool ChecksSideBySide() const override { return true; }

private:
    QStringList FBanner; // the detector's banner, read at the start of a run
    QLabel *lblDetectModeCheckForLossyArtifacts = nullptr;
    QSpinBox *udDetectModeCheckForLossyArtifacts = nullptr;
};
