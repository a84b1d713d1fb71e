// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (c) Sonoquill developers
#pragma once

#include "app/uTaskProtocol.h"
#include "files/uAudioFilesList.h"
#include "files/uIntegerList.h"
#include "tools/uConsoleTaskWorker.h"
#include "uPageDescriptions.h"
#include "uPages.h"

#include <QAbstractTableModel>
#include <QColor>

#include <map>
#include <vector>

class QHBoxLayout;
class QMenu;
class QVBoxLayout;
class QPushButton;
class QTreeView;

QColor ToQColor(TColor AColor, const QPalette &APalette);

// The two-column virtual list of a page's files: "Name" and "Status".
// Rows are fetched on demand; a view other than 0 shows only the files of
// one index list.
class TAudioFilesModel final : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit TAudioFilesModel(TAudioFilesList &AFiles, QObject *AParent = nullptr)
        : QAbstractTableModel(AParent), FFiles(AFiles)
    {
    }

    // nullptr shows every file.
    void SetView(const TIntegerList *AView);
    int FileIndex(int ARow) const;

    int rowCount(const QModelIndex &AParent = {}) const override;
    int columnCount(const QModelIndex &AParent = {}) const override;
    QVariant data(const QModelIndex &AIndex, int ARole) const override;
    QVariant headerData(int ASection, Qt::Orientation AOrientation, int ARole) const override;

    void Reset();
    void RowChanged(int ARow);

private:
    TAudioFilesList &FFiles;
    const TIntegerList *FView = nullptr;
};

// A list page is set up by its page description.
using TListPageSetup = TPageDescription;

// A list page: files, the list view, "Add...", "Remove", "Clear" and the
// start button, run by the shared task protocol.
class TListPage : public TTaskPageWidget, public ITaskPage {
    Q_OBJECT
public:
    TListPage(IPageHost &AMain, const TListPageSetup &ASetup);

    // page widget
    void InitPage() override;
    void SetObjStatePage(bool AState) override;
    QWidget *InitialFocusControl() override;
    TTaskProtocol *Protocol() override { return &FProtocol; }
    void ClearFileList() override;
    QString ColumnsSection() const override { return FSetup.Task().ColumnsSection; }
    void GetColumnWidths(int &AWidth0, int &AWidth1) const override;

    // task protocol
    TTaskRunning Task() const override { return static_cast<TTaskRunning>(FSetup.Index); }
    bool AreThirdPartyToolsAvailable() override;
    void CleanUpTask() override { FWorkers.clear(); }
    int FilesAtOnce() override;
    TTaskMessages Messages() const override { return FSetup.Task().Messages; }
    TAudioFilesList &Files() override { return FFiles; }
    void ResetStats() override;
    void StartWorker(int AIndex, const QVariant &AArgument) override;
    void UpdateGUI(int AIndex, const TMessagePayload *APayload) override;
    void StatusChanged(int AIndex) override;
    void FilesChanged(bool AScrollToLast) override;

    // Adds the staged files (sorted, without duplicates).
    int AddFiles(QStringList &AFiles) override;
    void FilesAdded(bool AShowResults) override;
    QString CommandCaption() const override { return FSetup.CommandCaption; }
    void AppendFiles(const QStringList &APaths);

    void UpdateStatusBarData() override;
    int FileCount() const override { return FFiles.Count(); }
    bool ProgressDot() override;
    void StatusBarClicked(int APanel) override;
    void DeleteKeyReleased() override;
    void RemoveSelectedFiles();
    void ToggleView(int AView);
    int View() const { return FView; }
    int ProcessedCount() const { return FProcessed.Count(); }
    int ResultCount(int AClass) const { return FResults[static_cast<size_t>(AClass)].Count(); }
    // The view list that a status-bar panel stands for (1 processed, 2... classes).
    const TIntegerList *ViewList(int AView) const;

    // "Save to file..." / "Copy to clipboard" of the "Save..." button (pages
    // that have one): the report of ReportLines.
    bool SaveResults(bool AToFile) override;
    // Every file's name and status and the counters.
    virtual QStringList ReportLines();
    virtual QString ProposedReportName() const;
    // The selected rows as Ctrl+C copies them: path, tab, status.
    QStringList SelectedRowsLines() const;
    void CopySelectedRows();

    QTreeView *ListView() const { return FListView; }
    QPushButton *SaveButton() const { return FBtnSave; }
    QPushButton *StartButton() const { return FBtnStart; }
    QPushButton *AddButton() const { return FBtnAdd; }
    QPushButton *RemoveButton() const { return FBtnRemove; }
    QPushButton *ClearButton() const { return FBtnClear; }

protected:
    // The page's messages: the task protocol's steps and the worker's progress.
    bool event(QEvent *AEvent) override;
    // A page's own controls: an options area between the list and the
    // buttons, and controls in the button row between "Clear" and the start
    // button (centred there when ACentred).
    void SetOptionsArea(QWidget *AArea);
    void AddToButtonRow(QWidget *AWidget, bool ACentred = false);
    // "Save..." after the start button, enabled once a file is processed.
    void AddSaveButton();
    // The class a colour belongs to; -1 for none.
    int ResultClassOf(TColor AColor) const;
    void ClassifyFile(int AIndex);
    void RecreateViewLists();
    void ClearViewLists();
    // Pages without a worker yet keep their start button disabled.
    virtual bool HasWorker() const { return false; }
    // A page whose per-file steps may run side by side gets the preference
    // "Files checked at once"; the others check one file at a time.
    virtual bool ChecksSideBySide() const { return false; }
    // Starts the page's worker for file AIndex: APrepare makes it, or returns
    // null when the file's check has decided (AStatus; an empty text leaves
    // the file as it is), and the done message follows at once.
    using TPrepareWorker = std::function<std::unique_ptr<TConsoleTaskWorker>(const QString &APathFileName,
                                                                             TToolStatus &AStatus)>;
    void StartFileWorker(int AIndex, const TPrepareWorker &APrepare);
    std::map<int, std::unique_ptr<TConsoleTaskWorker>> FWorkers;
    // Files whose progress dots grow (the worker said "busy").
    QList<int> FDotted;
    void InitColumnsWidth(int AWidth0, int AWidth1);

    TListPageSetup FSetup;
    TAudioFilesList FFiles;
    TAudioFilesModel *FModel = nullptr;
    TTaskProtocol FProtocol;
    TIntegerList FProcessed;
    std::vector<TIntegerList> FResults;
    int FView = 0;
    QTreeView *FListView = nullptr;
    QMenu *pmnAdd = nullptr;
    QVBoxLayout *FLayout = nullptr;
    QHBoxLayout *FButtonRow = nullptr;
    QPushButton *FBtnAdd = nullptr;
    QPushButton *FBtnRemove = nullptr;
    QPushButton *FBtnClear = nullptr;
    QPushButton *FBtnStart = nullptr;
    QPushButton *FBtnSave = nullptr;
};
