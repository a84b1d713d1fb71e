// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (c) Sonoquill developers
#include "uPages.h"

#include "misc/uMiscMessages.h"
#include "uListPage.h"
#include "uMain.h"

#include <QPushButton>
#include <QVBoxLayout>

TTaskPageWidget::TTaskPageWidget(TfrmSonoQ3 &AMain, int APageIndex, const QString &AObjectName)
    : FMain(AMain), FPageIndex(APageIndex)
{
    setObjectName(AObjectName);
}

void TTaskPageWidget::showEvent(QShowEvent *AEvent)
{
    QWidget::showEvent(AEvent);
    FMain.SetActiveControl(FPageIndex);
}

TPlaceholderPage::TPlaceholderPage(TfrmSonoQ3 &AMain, int APageIndex, const QString &AObjectName,
                                   const QString &AAddButtonName)
    : TTaskPageWidget(AMain, APageIndex, AObjectName)
{
    auto *layout = new QVBoxLayout(this);
    if (!AAddButtonName.isEmpty()) {
        FAddButton = new QPushButton(QStringLiteral("Add..."), this);
        FAddButton->setObjectName(AAddButtonName);
        layout->addWidget(FAddButton, 0, Qt::AlignLeft | Qt::AlignTop);
    }
    layout->addStretch();
}

QWidget *TPlaceholderPage::InitialFocusControl()
{
    return FAddButton;
}

TPageFixSBEs::TPageFixSBEs(TfrmSonoQ3 &AMain) : TTaskPageWidget(AMain, trFixSBEs, QStringLiteral("tsFixSBEs"))
{
}

void TPageFixSBEs::showEvent(QShowEvent *AEvent)
{
    TTaskPageWidget::showEvent(AEvent);
    TMessageBoxRequest request;
    request.Owner = &Main();
    request.Caption = QStringLiteral("fix show");
    request.Text = QStringLiteral("to do");
    ShowMessageBox(request);
}

std::unique_ptr<TTaskPageWidget> CreatePage(TfrmSonoQ3 &AMain, int APageIndex)
{
    auto listPage = [&AMain](const TListPageSetup &ASetup) -> std::unique_ptr<TTaskPageWidget> {
        return std::make_unique<TListPage>(AMain, ASetup);
    };
    auto placeholder = [&AMain, APageIndex](const char *AName, const char *AAddButton) {
        return std::make_unique<TPlaceholderPage>(AMain, APageIndex, QString::fromLatin1(AName),
                                                  QString::fromLatin1(AAddButton));
    };
    switch (APageIndex) {
    case i_PageNone:
        return placeholder("tsNone", "");
    case trCreateTorrent:
        return placeholder("tsCreateTorrentFile", "btnAddSourceCreateTorrentFile");
    case trCheckTorrent:
        return placeholder("tsCheckTorrent", "btnAddCheckTorrent");
    case trShowFileProperties:
        return placeholder("tsShowFileProperties", "btnAddShowFileProperties");
    case trTestEncodedAudio:
        return listPage({trTestEncodedAudio, trTestEncodedAudio,
                         {WM_TESTLOSSLESSENCODEDAUDIOFILES, WM_TESTENCODEDAUDIOFILE,
                          WM_TESTNEXTENCODEDAUDIOFILE, WM_TESTENCODEDAUDIOTHREADDONE},
                         QStringLiteral("TestEncodedAudio"), QStringLiteral("Test"),
                         QStringLiteral("TestEncodedAudio")});
    case trCheckForSBEs:
        return listPage({trCheckForSBEs, trCheckForSBEs, {WM_CHECKAUDIOFILESFORSBES, 0, 0, 0},
                         QStringLiteral("CheckForSBEs"), QStringLiteral("Check"),
                         QStringLiteral("CheckForSBEs")});
    case trPerformSpectralAnalysis:
        return placeholder("tsPerformSpectralAnalysis", "btnAddPerformSpectralAnalysis");
    case trCheckForLossyArtifacts:
        return listPage({trCheckForLossyArtifacts, trCheckForLossyArtifacts,
                         {WM_CHECKWAVEFILESFORLOSSYARTIFACTS, WM_CHECKWAVEFILEFORLOSSYARTIFACTS,
                          WM_CHECKNEXTWAVEFILEFORLOSSYARTIFACTS, WM_CHECKWAVEFILEFORLOSSYARTIFACTSTHREADDONE},
                         QStringLiteral("CheckForLossyArtifacts"), QStringLiteral("Check"),
                         QStringLiteral("CheckForLossyArtifacts")});
    case trFixSBEs:
        return std::make_unique<TPageFixSBEs>(AMain);
    case trStripHeader:
        return listPage({trStripHeader, trStripHeader,
                         {WM_STRIPAUDIOFILESHEADERS, WM_STRIPAUDIOFILEHEADER, WM_STRIPNEXTAUDIOFILEHEADER, 0},
                         QStringLiteral("StripHeader"), QStringLiteral("Strip"), QStringLiteral("StripHeader")});
    case trCreateSeekTables:
        return listPage({trCreateSeekTables, trCreateSeekTables,
                         {WM_CREATESEEKTABLESFORSHNFILES, WM_CREATESEEKTABLEFORSHNFILE,
                          WM_CREATESEEKTABLEFORNEXTSHNFILE, 0},
                         QStringLiteral("CreateSeekTables"), QStringLiteral("Create"),
                         QStringLiteral("CreateSeekTables")});
    default:
        DebugErrorMessageBox(&AMain, s_InvalidParameter, QStringLiteral("CreatePage"));
        return placeholder("tsNone", "");
    }
}
