// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (c) Sonoquill developers
#pragma once

#include <QDialog>
#include <QStringList>

class QLabel;
class QTreeWidget;

// " List of files to create torrent file for": the files a folder source
// gives, with their sizes.
class TfrmFileListCreateTorrentFile final : public QDialog {
    Q_OBJECT
public:
    // ASourceFolder ends with '/'; AExcludeFromFileList as in [CreateTorrent].
    TfrmFileListCreateTorrentFile(QWidget *AParent, const QString &ASourceFolder,
                                  const QString &AExcludeFromFileList);

    QTreeWidget *List() const { return lvFiles; }
    QLabel *TotalLabel() const { return lblTotal; }

    // "1.205.633 KB": kilobytes rounded up, "." between groups of three digits.
    static QString SizeText(qint64 ABytes);

protected:
    void resizeEvent(QResizeEvent *AEvent) override;

private:
    void FitColumns();

    QTreeWidget *lvFiles = nullptr;
    QLabel *lblTotal = nullptr;
};
