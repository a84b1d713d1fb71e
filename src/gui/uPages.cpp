// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (c) Sonoquill developers
#include "uPages.h"

#include "misc/uMiscMessages.h"
#include "uPageDescriptions.h"
#include "uPageHost.h"

#include <QAction>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

// Gives the pages of the main window their shared base behaviour, builds the start page of links
// and makes pages by index. A page that becomes visible reports its index to the host, so the
// active page there follows what is on screen. The start page creates its links in the constructor
// but ties them to the menu actions at its first show; a click then looks the action up and
// triggers it, so link and menu run the same command. Link and action meet through the command
// name in the page description, which has to equal the action's object name.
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

// A page without a list still empties AFiles, so the caller can rely on the staged files being
// used up, and reports 0 new ones.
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
    auto *grid = new QGridLayout;
    grid->setHorizontalSpacing(fontMetrics().averageCharWidth() * 6);
    grid->setVerticalSpacing(fontMetrics().height());
    // The menus in menu-bar order, two to a row.
    const TPageMenu menus[] = {pmChecksum, pmTorrent, pmAnalysis, pmTools};
    for (int m = 0; m < 4; ++m) {
        auto *column = new QVBoxLayout;
        column->setSpacing(2);
        // The captions carry the menu's mnemonic mark, which has no use in a heading and would
        // give a link button a shortcut of its own.
        auto *heading = new QLabel(QString(MenuCaption(menus[m])).remove(u'&'), this);
        heading->setObjectName(QStringLiteral("lblMenu%1").arg(m));
        QFont bold = heading->font();
        bold.setBold(true);
        heading->setFont(bold);
        column->addWidget(heading);
        // Starts at 1 because page 0 is the empty page itself.
        for (int page = 1; page < i_PageCount; ++page) {
            const TPageDescription &description = PageDescription(page);
            // The format menu's pages go with the tools.
            const TPageMenu menu = description.Menu == pmFormat ? pmTools : description.Menu;
            if (menu != menus[m] || !IsPageWithFiles(page))
                continue;
            QString caption = QString(description.CommandCaption).remove(u'&');
            if (caption.endsWith(QStringLiteral("...")))
                caption.chop(3);
            auto *link = new QPushButton(caption, this);
            // The first three characters of the command name give way to "lnk", so a name like
            // xxxTest becomes lnkTest.
            link->setObjectName(QStringLiteral("lnk") + QString::fromLatin1(description.CommandName).mid(3));
            link->setFlat(true);
            link->setCursor(Qt::PointingHandCursor);
            link->setStyleSheet(
                QStringLiteral("QPushButton { border: none; padding: 1px 0px; text-align: left;"
                               " color: palette(link); }"
                               "QPushButton:hover, QPushButton:focus { text-decoration: underline; }"
                               "QPushButton:disabled { color: palette(mid); }"));
            connect(link, &QPushButton::clicked, this, [this, page] { RunLink(page); });
            // Pages skipped above keep the null their entry started with, which is what Link()
            // returns for them.
            FLinks[static_cast<size_t>(page)] = link;
            column->addWidget(link);
        }
        column->addStretch();
        // Two columns to a row: menu 2 goes to row 1, column 0, and menu 3 to row 1, column 1.
        grid->addLayout(column, m / 2, m % 2);
    }

    lblDrop = new QLabel(QStringLiteral("or drop files or folders here"), this);
    lblDrop->setObjectName(QStringLiteral("lblDrop"));
    lblDrop->setAlignment(Qt::AlignCenter);
    lblDrop->setForegroundRole(QPalette::PlaceholderText);

    auto *centre = new QVBoxLayout;
    centre->addLayout(grid);
    centre->addSpacing(fontMetrics().height() * 2);
    centre->addWidget(lblDrop);
    auto *row = new QHBoxLayout;
    row->addStretch();
    row->addLayout(centre);
    row->addStretch();
    auto *layout = new QVBoxLayout(this);
    layout->addStretch();
    layout->addLayout(row);
    layout->addStretch();
}

// An index outside the array gives null, just as a page without a link does, so callers have one
// case to test.
QPushButton *TPlaceholderPage::Link(int APageIndex) const
{
    return APageIndex >= 0 && APageIndex < i_PageCount ? FLinks[static_cast<size_t>(APageIndex)] : nullptr;
}

QWidget *TPlaceholderPage::InitialFocusControl()
{
    return Link(trVerifyChecksums);
}

void TPlaceholderPage::showEvent(QShowEvent *AEvent)
{
    TTaskPageWidget::showEvent(AEvent);
    // Drops work only where the configuration lets the window take them.
    lblDrop->setVisible(Main().Window()->acceptDrops());
    // The connections below are made once; without this guard each show would add a further
    // handler to each action. The drop hint above is outside it and is set again at each show.
    if (FLinksBound)
        return;
    FLinksBound = true;
    // A link is usable exactly when its menu command is.
    for (int page = 1; page < i_PageCount; ++page) {
        QPushButton *link = Link(page);
        const QString name = QString::fromLatin1(PageDescription(page).CommandName);
        QAction *command = link != nullptr ? Main().Window()->findChild<QAction *>(name) : nullptr;
        if (command == nullptr)
            continue;
        link->setEnabled(command->isEnabled());
        // The link is the context object, so the connection ends with it and the handler cannot
        // reach a deleted button.
        connect(command, &QAction::changed, link,
                [link, command] { link->setEnabled(command->isEnabled()); });
    }
}

// The action is looked up at each click; a missing or disabled one makes the click do nothing.
void TPlaceholderPage::RunLink(int APageIndex)
{
    const QString name = QString::fromLatin1(PageDescription(APageIndex).CommandName);
    if (QAction *command = Main().Window()->findChild<QAction *>(name);
        command != nullptr && command->isEnabled())
        command->trigger();
}

std::unique_ptr<TTaskPageWidget> CreatePage(IPageHost &AMain, int APageIndex)
{
    if (const TPageDescription &description = PageDescription(APageIndex); description.Create)
        return description.Create(AMain);
    // An index that has no factory and is not the empty page is reported, yet the caller still
    // gets a placeholder page and not null.
    if (APageIndex != i_PageNone)
        DebugErrorMessageBox(AMain.Window(), s_InvalidParameter, QStringLiteral("CreatePage"));
    return std::make_unique<TPlaceholderPage>(AMain, APageIndex, QStringLiteral("tsNone"));
}
