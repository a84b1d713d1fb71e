// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (c) Sonoquill developers
#include "uPages.h"

#include "misc/uMiscMessages.h"
#include "uPageDescriptions.h"
#include "uPageHost.h"

#include <QPushButton>
#include <QVBoxLayout>

TTaskPageWidget::TTaskPageWidget(IPageHost &AMain, int APageIndex, const QString &AObjectName)
    : FMain(AMain), FPageIndex(APageIndex)
{
    setObjectName(AObjectName);
}

void TTaskPageWidget::showEvent(QShowEvent *AEvent)
{
    QWidget::showEvent(AEvent);
    FMain.SetActiveControl(FPageIndex);
}

int TTaskPageWidget::AddFiles(QStringList &AFiles)
{
    AFiles.clear();
    return 0;
}

void TTaskPageWidget::AddSources(QStringList &AFiles, QStringList &AFolders)
{
    AFiles.clear();
    AFolders.clear();
}

TPlaceholderPage::TPlaceholderPage(IPageHost &AMain, int APageIndex, const QString &AObjectName)
    : TTaskPageWidget(AMain, APageIndex, AObjectName)
{
}

TPageFixSBEs::TPageFixSBEs(IPageHost &AMain) : TTaskPageWidget(AMain, trFixSBEs, QStringLiteral("tsFixSBEs"))
{
}

void TPageFixSBEs::showEvent(QShowEvent *AEvent)
{
    TTaskPageWidget::showEvent(AEvent);
    TMessageBoxRequest request;
    request.Owner = Main().Window();
    request.Caption = QStringLiteral("fix show");
    request.Text = QStringLiteral("to do");
    ShowMessageBox(request);
}

std::unique_ptr<TTaskPageWidget> CreatePage(IPageHost &AMain, int APageIndex)
{
    if (const TPageDescription &description = PageDescription(APageIndex); description.Create)
        return description.Create(AMain);
    if (APageIndex != i_PageNone)
        DebugErrorMessageBox(AMain.Window(), s_InvalidParameter, QStringLiteral("CreatePage"));
    return std::make_unique<TPlaceholderPage>(AMain, APageIndex, QStringLiteral("tsNone"));
}
