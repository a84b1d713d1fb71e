// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (c) Sonoquill developers
#pragma once

#include <QDialog>
#include <QLabel>

#include <functional>

// A link: blue text, underlined under the mouse, purple once clicked; a
// click opens the address (ftp, http, https or mailto) with the desktop's
// program for it and reports what went wrong.
class TLinkLabelExt final : public QLabel {
    Q_OBJECT
public:
    explicit TLinkLabelExt(QWidget *AParent = nullptr);

    QString URL() const { return FURLToOpen; }
    void SetURL(const QString &AURL);
    QString Protocol() const { return FProtocol; }
    void OpenURL();

    // The failures; the defaults show an error box.
    std::function<void(TLinkLabelExt &)> OnURLToOpenError;
    std::function<void(TLinkLabelExt &)> OnDefaultProgramError;

protected:
    void enterEvent(QEnterEvent *AEvent) override;
    void leaveEvent(QEvent *AEvent) override;
    void mouseReleaseEvent(QMouseEvent *AEvent) override;

private:
    void SetUnderline(bool AOn);
    void SetColour(const QColor &AColour);

    QString FURLToOpen;
    QString FProtocol;
};

// "About...": the product, its version line and terms, links to the home
// page and to support, the tools we ship with their versions and licences,
// and the tools' home pages.
class TfrmAbout final : public QDialog {
    Q_OBJECT
public:
    explicit TfrmAbout(QWidget *AOwner);

    // The credits lines: one per tool in the tool folder, with its version
    // and licence as the shipped tool reports them.
    static QStringList CreditLines(const QString &AToolFolder);
};
