// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (c) Sonoquill developers
#include "uAbout.h"

#include "misc/uLinks.h"
#include "misc/uMiscMessages.h"
#include "tools/uToolCredits.h"
#include "tools/uToolFolder.h"
#include "uVersion.h"

#include <QDesktopServices>
#include <QDialogButtonBox>
#include <QFileInfo>
#include <QMouseEvent>
#include <QPushButton>
#include <QTabWidget>
#include <QUrl>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {

// Builds the About dialog, with its application, credits and links tabs, and the clickable label
// used for its addresses. A left click on a label recolours it and calls OpenURL, which stores the
// protocol, checks the address and hands it to the desktop; a failure goes to one of two
// replaceable callbacks. The credits are read from the tool folder when the dialog is constructed,
// while the links tab is filled from the list of known tools.
const QString s_HomePage = u"https://sonoquill.example.org/"_s;
const QString s_SupportAddress = u"support@sonoquill.example.org"_s;

} // namespace

// Installs the default error handlers. An owner may replace them or set them empty, as OpenURL
// tests each one before calling it.
TLinkLabelExt::TLinkLabelExt(QWidget *AParent) : QLabel(AParent)
{
    setCursor(Qt::PointingHandCursor);
    SetColour(QColor(0, 0, 0xFF));
    OnURLToOpenError = [](TLinkLabelExt &ALink) {
        ShowStandardBox(ALink.window(), s_CaptionSonoquill, u"Empty URL or invalid protocol identifier"_s,
                        TMsgIcon::Error);
    };
    OnDefaultProgramError = [](TLinkLabelExt &ALink) {
        // Protocol() is already that of the failed address, because OpenURL stores it before
        // anything can fail.
        const QString program = GetDescriptionDefaultProgram(ALink.Protocol());
        ShowStandardBox(
            ALink.window(), u" Error opening %1"_s.arg(program),
            u"This operation could not be performed because there is no default %1 installed."_s.arg(program),
            TMsgIcon::Error);
    };
}

void TLinkLabelExt::SetURL(const QString &AURL)
{
    if (AURL == FURLToOpen)
        return;
    // The visible text follows the address only while it is empty or still equals the old address;
    // a caption set by the owner stays. The test needs the old FURLToOpen, so the member is
    // updated last.
    if (text().isEmpty() || text() == FURLToOpen)
        setText(AURL);
    FURLToOpen = AURL;
}

// Changes only the text colour, on a copy of the current palette, so the other colours stay as
// they are.
void TLinkLabelExt::SetColour(const QColor &AColour)
{
    QPalette colours = palette();
    colours.setColor(QPalette::WindowText, AColour);
    setPalette(colours);
}

void TLinkLabelExt::SetUnderline(bool AOn)
{
    QFont underlined = font();
    underlined.setUnderline(AOn);
    setFont(underlined);
}

void TLinkLabelExt::enterEvent(QEnterEvent *AEvent)
{
    SetUnderline(true);
    QLabel::enterEvent(AEvent);
}

void TLinkLabelExt::leaveEvent(QEvent *AEvent)
{
    SetUnderline(false);
    QLabel::leaveEvent(AEvent);
}

void TLinkLabelExt::mouseReleaseEvent(QMouseEvent *AEvent)
{
    // Dragging off the label before letting go cancels the click.
    if (AEvent->button() == Qt::LeftButton && rect().contains(AEvent->position().toPoint())) {
        // Coloured before the address is opened, so the link counts as visited even when opening
        // fails.
        SetColour(QColor(0x80, 0, 0x80));
        OpenURL();
    }
    QLabel::mouseReleaseEvent(AEvent);
}

void TLinkLabelExt::OpenURL()
{
    FProtocol = GetProtocolID(FURLToOpen);
    if (URLError(FURLToOpen)) {
        if (OnURLToOpenError)
            OnURLToOpenError(*this);
        return;
    }
    // The wait cursor covers only the call to the desktop; the hand is back before an error box
    // can appear.
    setCursor(Qt::WaitCursor);
    const bool opened = QDesktopServices::openUrl(QUrl(FURLToOpen));
    setCursor(Qt::PointingHandCursor);
    // The desktop reports no program for the address as a failure to open it.
    if (!opened && OnDefaultProgramError)
        OnDefaultProgramError(*this);
}

QStringList TfrmAbout::CreditLines(const QString &AToolFolder)
{
    QStringList lines;
    // The three values are filled in by one arg() call, so a "%1" inside a tool's name would not
    // be replaced again. A tool X of version 1.2 under MIT gives "X (1.2): MIT".
    for (const TToolCredit &tool : InstalledTools(AToolFolder))
        lines << u"%1 (%2): %3"_s.arg(tool.Name, tool.Version, tool.Licence);
    return lines;
}

TfrmAbout::TfrmAbout(QWidget *AOwner) : QDialog(AOwner)
{
    setObjectName(u"frmAbout"_s);
    setWindowTitle(u" About..."_s);
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
    auto *layout = new QVBoxLayout(this);
    auto *pages = new QTabWidget(this);
    pages->setObjectName(u"pcAbout"_s);
    layout->addWidget(pages);

    auto *application = new QWidget(pages);
    auto *appLayout = new QVBoxLayout(application);
    auto *title = new QLabel(u"Sonoquill"_s, application);
    QFont big = title->font();
    big.setPointSizeF(big.pointSizeF() * 2);
    big.setBold(true);
    title->setFont(big);
    auto *version = new QLabel(ProgramVersionLine(), application);
    version->setObjectName(u"lblVersion"_s);
    auto *terms =
        new QLabel(u"%1 is free software under the GNU General Public License, version 3 or later. It comes "
                   "with no warranty; keep copies of what you trust it with."_s.arg(u"Sonoquill"_s),
                   application);
    terms->setObjectName(u"lblUsageTerms"_s);
    terms->setWordWrap(true);
    auto *home = new TLinkLabelExt(application);
    home->setObjectName(u"lnkHomePage"_s);
    home->SetURL(s_HomePage);
    auto *support = new TLinkLabelExt(application);
    support->setObjectName(u"lnkSupport"_s);
    // Must come before SetURL: the label then keeps the plain address as its text, where an empty
    // label would show the whole mailto link with its subject.
    support->setText(s_SupportAddress);
    support->SetURL(u"mailto:%1?subject=%2 %3"_s.arg(
        s_SupportAddress, u"Sonoquill"_s,
        u"v%1.%2.%3.%4"_s.arg(i_VersionMajor).arg(i_VersionMinor).arg(i_VersionRelease).arg(i_VersionBuild)));
    // The casts give the braced list a single element type; its order is the order on the page
    // from top to bottom.
    for (QWidget *widget :
         {static_cast<QWidget *>(title), static_cast<QWidget *>(version), static_cast<QWidget *>(terms),
          static_cast<QWidget *>(home), static_cast<QWidget *>(support)})
        appLayout->addWidget(widget);
    appLayout->addStretch();
    pages->addTab(application, u"Application"_s);

    auto *credits = new QLabel(pages);
    credits->setObjectName(u"lblCredits"_s);
    credits->setWordWrap(true);
    credits->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    credits->setText(u"%1 drives these tools from its tool folder:\n\n"_s.arg(u"Sonoquill"_s) +
                     CreditLines(GetDirThirdPartyStuff()).join(u'\n'));
    pages->addTab(credits, u"Credits"_s);

    auto *links = new QWidget(pages);
    auto *linksLayout = new QVBoxLayout(links);
    QStringList seen;
    for (const TToolCredit &tool : KnownTools()) {
        // Tools that share a home page get one link between them, and a tool without one gets
        // none.
        if (tool.HomePage.isEmpty() || seen.contains(tool.HomePage))
            continue;
        seen << tool.HomePage;
        auto *link = new TLinkLabelExt(links);
        link->SetURL(tool.HomePage);
        linksLayout->addWidget(link);
    }
    linksLayout->addStretch();
    pages->addTab(links, u"Links"_s);

    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    buttons->button(QDialogButtonBox::Close)->setDefault(true);
    // Close has the reject role in a button box, so rejected is the signal that it emits.
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
}
