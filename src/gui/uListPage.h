// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (c) Sonoquill developers
#pragma once

#include "app/uTaskProtocol.h"
#include "files/uAudioFilesList.h"
#include "uPages.h"

#include <QAbstractTableModel>
#include <QColor>

class QPushButton;
class QTreeView;

QColor ToQColor(TColor AColor, const QPalette &APalette);

// The two-column virtual list of a page's files: "Name" and "Status".
class TAudioFilesModel final : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit TAudioFilesModel(TAudioFilesList &AFiles, QObject *AParent = nullptr)
        : QAbstractTableModel(AParent), FFiles(AFiles) {}

    int rowCount(const QModelIndex &AParent = {}) const override;
    int columnCount(const QModelIndex &AParent = {}) const override;
    QVariant data(const QModelIndex &AIndex, int ARole) const override;
    QVariant headerData(int ASection, Qt::Orientation AOrientation, int ARole) const override;

    void Reset();
    void RowChanged(int ARow);

private:
    TAudioFilesList &FFiles;
};

struct TListPageSetup {
    int PageIndex;
    TTaskRunning Task;
    TTaskMessages Messages;
    QString Suffix;       // the page's name in its control names, e.g. "TestEncodedAudio"
    QString Verb;         // caption of the start button, e.g. "Test"
    QString ColumnsSection;
};

// A list page: files, the list view, "Add...", "Remove", "Clear" and the
// start button, run by the shared task protocol.
class TListPage : public TTaskPageWidget, public ITaskPage {
    Q_OBJECT
public:
    TListPage(TfrmSonoQ3 &AMain, const TListPageSetup &ASetup);

    // page widget
    void InitPage() override;
    void SetObjStatePage(bool AState) override;
    QWidget *InitialFocusControl() override;
    TTaskProtocol *Protocol() override { return &FProtocol; }
    void ClearFileList() override;
    QString ColumnsSection() const override { return FSetup.ColumnsSection; }
    void GetColumnWidths(int &AWidth0, int &AWidth1) const override;

    // task protocol
    TTaskRunning Task() const override { return FSetup.Task; }
    TTaskMessages Messages() const override { return FSetup.Messages; }
    TAudioFilesList &Files() override { return FFiles; }
    void ResetStats() override {}
    void StartWorker(int AIndex) override;
    void UpdateGUI(int AIndex) override;
    void StatusChanged(int AIndex) override;
    void FilesChanged(bool AScrollToLast) override;

    // Appends files as they are (the add pipeline sorts and filters).
    void AppendFiles(const QStringList &APaths);

    QTreeView *ListView() const { return FListView; }
    QPushButton *StartButton() const { return FBtnStart; }
    QPushButton *AddButton() const { return FBtnAdd; }

protected:
    // Pages without a worker yet keep their start button disabled.
    virtual bool HasWorker() const { return false; }
    void InitColumnsWidth(int AWidth0, int AWidth1);

    TListPageSetup FSetup;
    TAudioFilesList FFiles;
    TAudioFilesModel *FModel = nullptr;
    TTaskProtocol FProtocol;
    QTreeView *FListView = nullptr;
    QPushButton *FBtnAdd = nullptr;
    QPushButton *FBtnRemove = nullptr;
    QPushButton *FBtnClear = nullptr;
    QPushButton *FBtnStart = nullptr;
};
