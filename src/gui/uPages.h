// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (c) Sonoquill developers
#pragma once

#include "misc/uMiscConstType.h"

#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <array>
#include <memory>

class QLabel;
class QPushButton;
class TMemIniFile;
class TTaskProtocol;
class IPageHost;

// One page of the main window's page control. The window keeps what all pages
// share; each page owns its own controls and operations.
class TTaskPageWidget : public QWidget {
    Q_OBJECT
public:
    TTaskPageWidget(IPageHost &AMain, int APageIndex, const QString &AObjectName);

    int PageIndex() const { return FPageIndex; }
    IPageHost &Main() const { return FMain; }

    virtual void InitPage() {}
    virtual void SetObjStatePage(bool AState) { Q_UNUSED(AState); }
    // The control that has the focus when the page is first shown.
    virtual QWidget *InitialFocusControl() { return nullptr; }
    virtual TTaskProtocol *Protocol() { return nullptr; }
    // Empties the page's file list as its "Clear" button does.
    virtual void ClearFileList() {}
    virtual void DeleteKeyReleased() {}
    // Adds the staged files to the page's list and empties AFiles; returns
    // how many of them were not listed yet.
    virtual int AddFiles(QStringList &AFiles);
    // An add operation is over: AShowResults when no box told the user that
    // nothing was added. The page shows its list and counters again.
    virtual void FilesAdded(bool AShowResults) { Q_UNUSED(AShowResults); }
    // The page's command as the menu shows it (names the page in boxes).
    virtual QString CommandCaption() const { return {}; }
    // The torrent pages take their source from the staged files or folders
    // (never both); they empty both lists.
    virtual void AddSources(QStringList &AFiles, QStringList &AFolders);
    // A page that takes folders whole: all files in AFolders and their
    // subfolders, as the page lists them.
    virtual QStringList FilesInFolders(const QStringList &AFolders)
    {
        Q_UNUSED(AFolders);
        return {};
    }
    // Writes the page's counters into the status bar.
    virtual void UpdateStatusBarData() {}
    virtual int FileCount() const { return 0; }
    // One tick of the progress dots while the page's task runs; false when
    // the page shows no dots.
    virtual bool ProgressDot() { return false; }
    // "Save to file..." / "Copy to clipboard"; false when the page has no results to export.
    virtual bool SaveResults(bool AToFile)
    {
        Q_UNUSED(AToFile);
        return false;
    }
    virtual void StatusBarClicked(int APanel) { Q_UNUSED(APanel); }
    // The configuration section that keeps the list's column widths, if any.
    virtual QString ColumnsSection() const { return {}; }
    virtual void GetColumnWidths(int &AWidth0, int &AWidth1) const { AWidth0 = AWidth1 = -1; }

protected:
    void showEvent(QShowEvent *AEvent) override;

private:
    IPageHost &FMain;
    int FPageIndex;
};

// The empty page shown before any task is chosen: the page commands of the
// task menus as links, grouped as the menus group them, and a hint that
// files can be dropped (the drop preselects the page they suit best).
class TPlaceholderPage : public TTaskPageWidget {
    Q_OBJECT
public:
    TPlaceholderPage(IPageHost &AMain, int APageIndex, const QString &AObjectName);

    // The link that runs the command of page APageIndex; none for a page
    // without files.
    QPushButton *Link(int APageIndex) const;
    QWidget *InitialFocusControl() override;

protected:
    void showEvent(QShowEvent *AEvent) override;

private:
    void RunLink(int APageIndex);

    std::array<QPushButton *, i_PageCount> FLinks{};
    QLabel *lblDrop = nullptr;
    bool FLinksBound = false;
};

// The page of its description's factory; the empty page for page 0.
std::unique_ptr<TTaskPageWidget> CreatePage(IPageHost &AMain, int APageIndex);
