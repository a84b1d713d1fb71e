// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (c) Sonoquill developers
#include "uPageCheckForLossyArtifacts.h"

#include "app/uMemIniFiles.h"
#include "misc/uMiscMessages.h"
#include "tools/uThrdCheckForLossyArtifacts.h"
#include "uPageHost.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>

using namespace Qt::StringLiterals;

// Lets the user pick a detect mode from 0 to 40 and runs the lossy-artifact detector on the listed
// files with it. InitPage loads the mode from the configuration into the spin box, and StartWorker
// and ReportLines both read it back from there. SetUpTask fetches the detector's banner when a run
// is set up, and the report combines it with the paths and statuses held in FFiles.
TPageCheckForLossyArtifacts::TPageCheckForLossyArtifacts(IPageHost &AMain)
    : TListPage(AMain, PageDescription(trCheckForLossyArtifacts))
{
    auto *mode = new QWidget;
    auto *modeLayout = new QHBoxLayout(mode);
    modeLayout->setContentsMargins(0, 0, 0, 0);
    lblDetectModeCheckForLossyArtifacts = new QLabel(u"Detect mode"_s, mode);
    lblDetectModeCheckForLossyArtifacts->setObjectName(u"lblDetectModeCheckForLossyArtifacts"_s);
    udDetectModeCheckForLossyArtifacts = new QSpinBox(mode);
    udDetectModeCheckForLossyArtifacts->setObjectName(u"udDetectModeCheckForLossyArtifacts"_s);
    udDetectModeCheckForLossyArtifacts->setRange(0, 40);
    udDetectModeCheckForLossyArtifacts->setValue(i_DefaultDetectMode);
    // The mode is chosen with the arrows only, as on an up-down control.
    udDetectModeCheckForLossyArtifacts->findChild<QLineEdit *>()->setReadOnly(true);
    lblDetectModeCheckForLossyArtifacts->setBuddy(udDetectModeCheckForLossyArtifacts);
    modeLayout->addWidget(lblDetectModeCheckForLossyArtifacts);
    modeLayout->addWidget(udDetectModeCheckForLossyArtifacts);
    AddToButtonRow(mode, true);

    AddSaveButton();
}

void TPageCheckForLossyArtifacts::InitPage()
{
    TListPage::InitPage();
    const TMemIniFile *config = Main().ConfigData();
    // Without a configuration the default is taken silently. With one, -1 is passed as the
    // fallback, which lies below the valid range and so can be told from a stored 0.
    int mode =
        config ? config->ReadInteger(FSetup.Task().ColumnsSection, u"DetectMode"_s, -1) : i_DefaultDetectMode;
    if (mode < 0) {
        DebugErrorMessageBox(Main().Window(),
                             UnreadableKeyMessage(u"DetectMode"_s, FSetup.Task().ColumnsSection),
                             u"InitPageCheckForLossyArtifacts -> ReadInteger"_s);
        mode = i_DefaultDetectMode;
    }
    // Negative values are gone by now, so only the upper end needs a cap: a stored 55 becomes 40,
    // a stored 12 stays 12.
    udDetectModeCheckForLossyArtifacts->setValue(std::min(mode, 40));
}

void TPageCheckForLossyArtifacts::SetObjStatePage(bool AState)
{
    TListPage::SetObjStatePage(AState);
    lblDetectModeCheckForLossyArtifacts->setEnabled(AState);
    udDetectModeCheckForLossyArtifacts->setEnabled(AState);
    // Label and spin box share one parent widget, so hiding it takes both away in every view but
    // 0.
    lblDetectModeCheckForLossyArtifacts->parentWidget()->setVisible(FView == 0);
}

bool TPageCheckForLossyArtifacts::SetUpTask()
{
    // The report names the detector that made the verdicts.
    FBanner = LossyDetectorBanner();
    return true;
}

void TPageCheckForLossyArtifacts::StartWorker(int AIndex, const QVariant &)
{
    // Read here and captured by value, so the preparation step works with this number and does not
    // touch the spin box.
    const int mode = udDetectModeCheckForLossyArtifacts->value();
    StartFileWorker(AIndex, [this, mode](const QString &APath, TToolStatus &AStatus) {
        return PrepareCheckForLossyArtifacts(Main().Window(), FProtocol.CancelFlag(), APath, mode, AStatus);
    });
}

QStringList TPageCheckForLossyArtifacts::ReportLines()
{
    // The banner is still empty if no run has been set up yet, so it is fetched on demand.
    if (FBanner.isEmpty())
        FBanner = LossyDetectorBanner();
    QStringList paths;
    QList<TToolStatus> statuses;
    // Both lists are filled in the same pass, so entry i of each belongs to the same file.
    for (int i = 0; i < FFiles.Count(); ++i) {
        paths << FFiles[i].PathFileName;
        statuses << TToolStatus{FFiles[i].StatusMessage, FFiles[i].TextColor};
    }
    return LossyReportLines(FBanner, udDetectModeCheckForLossyArtifacts->value(), paths, statuses);
}

QString TPageCheckForLossyArtifacts::ProposedReportName() const
{
    QStringList paths;
    for (int i = 0; i < FFiles.Count(); ++i)
        paths << FFiles[i].PathFileName;
    return ProposedLossyReportName(paths);
}
