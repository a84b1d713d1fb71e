// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (c) Sonoquill developers
#pragma once

#include "app/uTaskProtocol.h"
#include "tools/uSpectrograms.h"
#include "uPageDescriptions.h"
#include "uPages.h"

#include <memory>

// Declares a page that is both a widget in the page stack and a task with its own file list.
// FileCount() and Files() use the same FList, so the page and the task see the same files.
// FProtocol is handed out by Protocol(), and captions and messages come from the shared
// description FSetup. Button and menu actions go through Analyse(), which takes the scope of the
// run as a TWhatToAnalyse value.
class QComboBox;
class QMenu;
class QAction;
class TSpectrogramView;
class TThreadPerformSpectralAnalysis;

enum TWhatToAnalyse { wtaAll = 0, wtaSelectedFull = 1, wtaSelectedSection = 2 };

// "Perform spectral analysis": sox draws a spectrogram of every file, or of a
// marked two-second section of one; the viewer shows the selected file's
// image, stretched or at its proportions and zoomed, and marks sections.
class TPagePerformSpectralAnalysis final : public TTaskPageWidget, public ITaskPage {
    Q_OBJECT
public:
    explicit TPagePerformSpectralAnalysis(IPageHost &AMain);
    // Defined out of line because FThreadPerformSpectralAnalysis is a unique_ptr to a class that
    // is just forward declared here. Deleting it needs the complete type, so an inline or
    // defaulted destructor in this header would not work.
    ~TPagePerformSpectralAnalysis() override;

    // page widget
    void InitPage() override;
    void SetObjStatePage(bool AState) override;
    QWidget *InitialFocusControl() override;
    // Points to a member of the page: the caller must not delete it or keep it longer than the
    // page.
    TTaskProtocol *Protocol() override { return &FProtocol; }
    void ClearFileList() override;
    int AddFiles(QStringList &AFiles) override;
    void FilesAdded(bool AShowResults) override;
    QString CommandCaption() const override { return FSetup.CommandCaption; }
    void UpdateStatusBarData() override;
    int FileCount() const override { return FList.Count(); }
    bool ProgressDot() override;
    void StatusBarClicked(int APanel) override;

    // task protocol
    TTaskRunning Task() const override { return trPerformSpectralAnalysis; }
    TTaskMessages Messages() const override { return FSetup.Task().Messages; }
    // Gives out the list itself and not a copy, so a change made through it shows at once in
    // FileCount() and List().
    TTaskFileList &Files() override { return FList; }
    bool AreThirdPartyToolsAvailable() override;
    // Does nothing, so a reset of the statistics leaves FNumberSpectrogramImage as it is.
    void ResetStats() override {}
    bool SetUpTask() override;
    void CleanUpTask() override;
    void StartWorker(int AIndex, const QVariant &AArgument) override;
    void UpdateGUI(int AIndex, const TMessagePayload *APayload) override;
    void StatusChanged(int AIndex) override;
    void FilesChanged(bool AScrollToLast) override;

    // What the buttons and menus do.
    // The button's left click: the selected file, or while a section is
    // marked, the section or the whole file as the user answers.
    void AnalyseClicked();
    void Analyse(TWhatToAnalyse AWhat);
    void RemoveSelectedFile();
    void SelectFile(int AIndex);
    void ToggleView();
    void SetZoom(int AZoom);
    void MarkSection(int AX);
    void RemoveSection();
    void SaveSpectrograms(bool ASelectedOnly);

    TAudioFilesSpectrogramsList &List() { return FList; }
    int SelectedIndex() const;
    // Reads the number without advancing it, so two calls in a row give the same result.
    int NextImageNumber() const { return FNumberSpectrogramImage; }
    QString DirSpectrograms() const;
    TSpectrogramView *Viewer() const { return FViewer; }
    QComboBox *FilesBox() const { return cobFilesPerformSpectralAnalysis; }
    QPushButton *AnalyseButton() const { return btnAnalyseCancelPerformSpectralAnalysis; }
    QPushButton *SaveButton() const { return btnSavePerformSpectralAnalysis; }
    QMenu *AnalyseMenu() const { return pmnAnalyse; }
    void OpenZoomPopup();

protected:
    bool event(QEvent *AEvent) override;

private:
    bool IsSpectrogramDisplayed() const;
    bool HasSelectionRectangle() const;
    bool IsSectionSpectrogram() const;
    void FillSpectrogramDisplay();
    void ClearSpectrogramDisplay();
    void ShowSelectedImage();
    void RefillFilesBox(int ASelect);
    void SaveStep(int AStep, bool ASelectedOnly);
    void SaveSelected();
    void SaveAll();

    // A reference member: it is bound in the constructor, and the description must outlive the
    // page.
    const TPageDescription &FSetup;
    TAudioFilesSpectrogramsList FList;
    TTaskProtocol FProtocol;
    QString FPathAppData;
    int FNumberSpectrogramImage = 0;
    TWhatToAnalyse FWhat = wtaAll;
    QString FSelectedFilePerformSpectralAnalysis;
    // Declared after FList and FProtocol. Members are destroyed in reverse order, so the thread
    // object goes first and the other two still exist while it is being destroyed.
    std::unique_ptr<TThreadPerformSpectralAnalysis> FThreadPerformSpectralAnalysis;

    QComboBox *cobFilesPerformSpectralAnalysis = nullptr;
    QPushButton *btnAddPerformSpectralAnalysis = nullptr;
    QPushButton *btnAnalyseCancelPerformSpectralAnalysis = nullptr;
    QPushButton *btnSavePerformSpectralAnalysis = nullptr;
    TSpectrogramView *FViewer = nullptr;
    QMenu *pmnAdd = nullptr;
    QAction *FRemoveFileAction = nullptr;
    QAction *FClearListAction = nullptr;
    QAction *FRemoveSeparator = nullptr;
    QMenu *pmnAnalyse = nullptr;
    QAction *FSectionAction = nullptr;
    QMenu *pmnSave = nullptr;
};
