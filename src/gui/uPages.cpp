// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (c) Sonoquill developers
#include "uPages.h"

#include "misc/uMiscMessages.h"
#include "uListPage.h"
#include "uPageShowFileProperties.h"
#include "uPageCheckForSBEs.h"
#include "uPageCheckTorrent.h"
#include "uPageCreateTorrentFile.h"
#include "uPageTestEncodedAudio.h"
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

bool IsFileListPage(int APageIndex)
{
    return (APageIndex >= trShowFileProperties && APageIndex <= trCheckForLossyArtifacts)
        || APageIndex == trStripHeader || APageIndex == trCreateSeekTables;
}

TListPageSetup GetListPageSetup(int APageIndex)
{
    const QString audio = QStringLiteral("supported audio");
    const TResultClass passed{QStringLiteral("Passed"), CL_Passed};
    const TResultClass failed{QStringLiteral("Failed"), CL_Failed};
    const TResultClass errorsBlue{QStringLiteral("Errors"), CL_Error};
    const TResultClass errorsRed{QStringLiteral("Errors"), CL_ErrorRed};
    const TResultClass skipped{QStringLiteral("Skipped"), CL_Skipped};
    switch (APageIndex) {
    case trTestEncodedAudio:
        return {trTestEncodedAudio, trTestEncodedAudio,
                {WM_TESTLOSSLESSENCODEDAUDIOFILES, WM_TESTENCODEDAUDIOFILE, WM_TESTNEXTENCODEDAUDIOFILE,
                 WM_TESTENCODEDAUDIOTHREADDONE},
                QStringLiteral("TestEncodedAudio"), QStringLiteral("Test"), QStringLiteral("TestEncodedAudio"),
                QStringLiteral("&Test lossless encoded audio files"), audio, {passed, failed, errorsBlue}};
    case trCheckForSBEs:
        return {trCheckForSBEs, trCheckForSBEs,
                {WM_CHECKAUDIOFILESFORSBES, WM_CHECKAUDIOFILEFORSBES, WM_CHECKNEXTAUDIOFILEFORSBES,
                 WM_CHECKAUDIOFILEFORSBESDONE},
                QStringLiteral("CheckForSBEs"), QStringLiteral("Check"), QStringLiteral("CheckForSBEs"),
                QStringLiteral("Check audio files for &sector boundary errors"), audio,
                {passed, failed, errorsBlue}};
    case trPerformSpectralAnalysis:
        return {trPerformSpectralAnalysis, trPerformSpectralAnalysis,
                {WM_PERFORMSPECTRALANALYSIS, WM_PERFORMSPECTRALANALYSISFORAUDIOFILE,
                 WM_PERFORMSPECTRALANALYSISFORNEXTAUDIOFILE, WM_PERFORMSPECTRALANALYSISTHREADDONE},
                QStringLiteral("PerformSpectralAnalysis"), QStringLiteral("Analyse"), QString(),
                QStringLiteral("Perform &spectral analysis"), audio,
                {{QStringLiteral("Spectrograms"), CL_Spectrogram}, errorsBlue}};
    case trCheckForLossyArtifacts:
        return {trCheckForLossyArtifacts, trCheckForLossyArtifacts,
                {WM_CHECKWAVEFILESFORLOSSYARTIFACTS, WM_CHECKWAVEFILEFORLOSSYARTIFACTS,
                 WM_CHECKNEXTWAVEFILEFORLOSSYARTIFACTS, WM_CHECKWAVEFILEFORLOSSYARTIFACTSTHREADDONE},
                QStringLiteral("CheckForLossyArtifacts"), QStringLiteral("Check"),
                QStringLiteral("CheckForLossyArtifacts"), QStringLiteral("Check WAVE files for &lossy artifacts"),
                QStringLiteral("WAVE"),
                {{QStringLiteral("Lossless"), CL_Lossless}, {QStringLiteral("Lossy"), CL_Lossy},
                 {QStringLiteral("Unclassifiable"), CL_Unclassifiable}, errorsBlue}};
    case trStripHeader:
        return {trStripHeader, trStripHeader,
                {WM_STRIPAUDIOFILESHEADERS, WM_STRIPAUDIOFILEHEADER, WM_STRIPNEXTAUDIOFILEHEADER,
                 WM_STRIPHEADERTHREADENDED},
                QStringLiteral("StripHeader"), QStringLiteral("Strip"), QStringLiteral("StripHeader"),
                QStringLiteral("Strip audio file &header"), audio,
                {skipped, {QStringLiteral("Stripped"), CL_Done}, errorsRed}};
    case trCreateSeekTables:
        return {trCreateSeekTables, trCreateSeekTables,
                {WM_CREATESEEKTABLESFORSHNFILES, WM_CREATESEEKTABLEFORSHNFILE, WM_CREATESEEKTABLEFORNEXTSHNFILE,
                 WM_CREATESEEKTABLETHREADENDED},
                QStringLiteral("CreateSeekTables"), QStringLiteral("Create"), QStringLiteral("CreateSeekTables"),
                QStringLiteral("&Create seek tables for Shorten files"), QStringLiteral("Shorten"),
                {skipped, {QStringLiteral("Created"), CL_Done}, errorsRed}};
    default:
        return {};
    }
}

std::unique_ptr<TTaskPageWidget> CreatePage(IPageHost &AMain, int APageIndex)
{
    auto placeholder = [&AMain, APageIndex] {
        return std::make_unique<TPlaceholderPage>(AMain, APageIndex, QStringLiteral("tsNone"));
    };
    switch (APageIndex) {
    case i_PageNone:
        return placeholder();
    case trCreateTorrent:
        return std::make_unique<TPageCreateTorrentFile>(AMain);
    case trCheckTorrent:
        return std::make_unique<TPageCheckTorrent>(AMain);
    case trFixSBEs:
        return std::make_unique<TPageFixSBEs>(AMain);
    case trTestEncodedAudio:
        return std::make_unique<TPageTestEncodedAudio>(AMain);
    case trShowFileProperties:
        return std::make_unique<TPageShowFileProperties>(AMain);
    case trCheckForSBEs:
        return std::make_unique<TPageCheckForSBEs>(AMain);
    default:
        if (IsFileListPage(APageIndex))
            return std::make_unique<TListPage>(AMain, GetListPageSetup(APageIndex));
        DebugErrorMessageBox(AMain.Window(), s_InvalidParameter, QStringLiteral("CreatePage"));
        return placeholder();
    }
}
