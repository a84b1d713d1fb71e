// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (c) Sonoquill developers
#include "uPages.h"

#include "misc/uMiscMessages.h"
#include "uListPage.h"
#include "uPageDescriptions.h"
#include "uPageShowFileProperties.h"
#include "uPageCheckForLossyArtifacts.h"
#include "uPageCheckForSBEs.h"
#include "uPageChecksums.h"
#include "uPageCreateSeekTables.h"
#include "uPagePerformSpectralAnalysis.h"
#include "uPageStripHeader.h"
#include "uPageCheckTorrent.h"
#include "uPageCreateTorrentFile.h"
#include "uPageTestEncodedAudio.h"
#include "uPageHost.h"

#include <QPushButton>
#include <QVBoxLayout>

// Builds the pages of the main window and gives them their common behaviour. CreatePage maps a
// page index to the class that serves it; the base class keeps that index and the IPageHost the
// page works for. When Qt shows a page, showEvent passes the index on to the host. Staged files
// and folders are handed over in lists which the page has to empty, even if it has no use for
// them.
TTaskPageWidget::TTaskPageWidget(IPageHost &AMain, int APageIndex, const QString &AObjectName)
    : FMain(AMain), FPageIndex(APageIndex)
{
    setObjectName(AObjectName);
}

// QWidget handles the event first, then the host is told the page's index. An override has to call
// this method, as TPageFixSBEs does, or the host does not learn of the change.
void TTaskPageWidget::showEvent(QShowEvent *AEvent)
{
    QWidget::showEvent(AEvent);
    FMain.SetActiveControl(FPageIndex);
}

// For a page without a file list: the staged files are dropped, so that they cannot turn up in a
// later add, and 0 says that none was new.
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
    return PageDescription(APageIndex).FileList;
}

// The caller owns the result: TTaskPageWidget's constructor sets no Qt parent. InitPage() is not
// called here.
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
    case trPerformSpectralAnalysis:
        return std::make_unique<TPagePerformSpectralAnalysis>(AMain);
    case trCheckForLossyArtifacts:
        return std::make_unique<TPageCheckForLossyArtifacts>(AMain);
    case trStripHeader:
        return std::make_unique<TPageStripHeader>(AMain);
    case trCreateSeekTables:
        return std::make_unique<TPageCreateSeekTables>(AMain);
    case trVerifyChecksums:
        return std::make_unique<TPageVerifyChecksums>(AMain);
    case trCreateChecksums:
        return std::make_unique<TPageCreateChecksums>(AMain);
    // A list page with a class of its own needs its case above; otherwise it would land here and
    // become a plain TListPage without that class's overrides. An index that is no list page
    // either gets the debug box and a placeholder, so the caller still receives a page and not
    // null.
    default:
        if (IsFileListPage(APageIndex))
            return std::make_unique<TListPage>(AMain, PageDescription(APageIndex));
        DebugErrorMessageBox(AMain.Window(), s_InvalidParameter, QStringLiteral("CreatePage"));
        return placeholder();
    }
}
