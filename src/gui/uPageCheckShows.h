// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (c) Sonoquill developers
#pragma once

#include "show/uCheckShow.h"
#include "uPageChecksums.h"

#include <QHash>

// "Check downloaded shows": one row per show folder with its verdict, the
// per-file lines grouped by show in the process log, and the report a trader
// posts ("Save...").
class TPageCheckShows final : public TChecksumListPage {
    Q_OBJECT
public:
    explicit TPageCheckShows(IPageHost &AMain);

    QStringList FilesInFolders(const QStringList &AFolders) override;
    void ResetStats() override;
    void StartWorker(int AIndex, const QVariant &AArgument) override;
    void UpdateGUI(int AIndex, const TMessagePayload *APayload) override;
    bool SaveResults(bool AToFile) override;

    QCheckBox *LossyCheck() const { return chbLossyCheckShows; }
    QCheckBox *SbeCheck() const { return chbSbeCheckShows; }
    // The report of the shows checked so far, in list order.
    QStringList ReportLines() const;

protected:
    bool event(QEvent *AEvent) override;
    QString LogFileName() const override;

private:
    QCheckBox *chbLossyCheckShows = nullptr;
    QCheckBox *chbSbeCheckShows = nullptr;
    QHash<QString, TShowResult> FShowResults; // by folder
};
