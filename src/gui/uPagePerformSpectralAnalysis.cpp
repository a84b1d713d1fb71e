// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (c) Sonoquill developers
#include "uPagePerformSpectralAnalysis.h"

#include "app/uMemIniFiles.h"
#include "misc/uAtomicFile.h"
#include "misc/uMiscMessages.h"
#include "misc/uPostedMessage.h"
#include "tools/uFileCheck.h"
#include "tools/uThrdPerformSpectralAnalysis.h"
#include "tools/uToolFolder.h"
#include "uBrowseDialogs.h"
#include "uPageHost.h"
#include "uSpectrogramView.h"
#include "uStatusBarTasks.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QMenu>
#include <QProgressDialog>
#include <QPushButton>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {

// Draws spectrograms of the listed audio files, shows the one of the selected file and saves them
// as PNG files. Analyse() turns the user's choice into a plan for FProtocol, whose run uses
// SetUpTask, StartWorker and UpdateGUI; messages come in through event(). An entry of FList holds
// two values the whole page depends on: NumberSpectrogram names its image file (negative: none),
// and SectionStartTime is the start of a marked section when 0 or more, -1 for no mark, and lower
// when the image itself shows a section. Saving is a separate chain of posted steps that occupies
// the same task slot.
const QString s_StatusCreated = u"spectrogram created"_s;
const QString s_DeleteFailed =
    u"An error occurred while deleting spectrogram image files from the application data "
    "folder.\r\rYou have to delete these files manually, otherwise the assignment of a "
    "spectrogram to the respective audio file may be incorrect."_s;
const QString s_NoSpectrogramsFolder =
    u"The path of the application data folder cannot be determined, or the folder "
    "holding the spectrogram image files is missing."_s;

// A push button whose click does the default entry and whose right click
// opens its pop-up menu.
QMenu *ButtonMenu(QPushButton *AButton)
{
    // The button owns the menu and is the context of the connection, so both end with it. Without
    // the custom policy a right click would not emit customContextMenuRequested.
    auto *menu = new QMenu(AButton);
    AButton->setContextMenuPolicy(Qt::CustomContextMenu);
    QObject::connect(AButton, &QWidget::customContextMenuRequested, AButton,
                     [AButton, menu](const QPoint &APos) { menu->popup(AButton->mapToGlobal(APos)); });
    return menu;
}

} // namespace

TPagePerformSpectralAnalysis::TPagePerformSpectralAnalysis(IPageHost &AMain)
    : TTaskPageWidget(AMain, trPerformSpectralAnalysis, u"tsPerformSpectralAnalysis"_s),
      FSetup(PageDescription(trPerformSpectralAnalysis)), FProtocol(AMain, *this)
{
    auto *layout = new QVBoxLayout(this);
    auto *fileBox = new QGroupBox(u" Audio file "_s, this);
    fileBox->setObjectName(u"gbAudioFilePerformSpectralAnalysis"_s);
    auto *fileRow = new QHBoxLayout(fileBox);
    cobFilesPerformSpectralAnalysis = new QComboBox(fileBox);
    cobFilesPerformSpectralAnalysis->setObjectName(u"cobFilesPerformSpectralAnalysis"_s);
    // Keeps long paths from widening the page; the tooltip shows the full path.
    cobFilesPerformSpectralAnalysis->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    btnAddPerformSpectralAnalysis = new QPushButton(u"Add..."_s, fileBox);
    btnAddPerformSpectralAnalysis->setObjectName(u"btnAddPerformSpectralAnalysis"_s);
    fileRow->addWidget(cobFilesPerformSpectralAnalysis, 1);
    fileRow->addWidget(btnAddPerformSpectralAnalysis);
    layout->addWidget(fileBox);

    auto *imageBox = new QGroupBox(u" Spectrogram "_s, this);
    imageBox->setObjectName(u"gbSpectrogramPerformSpectralAnalysis"_s);
    auto *imageLayout = new QVBoxLayout(imageBox);
    FViewer = new TSpectrogramView(imageBox);
    imageLayout->addWidget(FViewer, 1);
    auto *buttons = new QHBoxLayout;
    btnSavePerformSpectralAnalysis = new QPushButton(u"Save"_s, imageBox);
    btnSavePerformSpectralAnalysis->setObjectName(u"btnSavePerformSpectralAnalysis"_s);
    btnAnalyseCancelPerformSpectralAnalysis = new QPushButton(u"Analyse"_s, imageBox);
    btnAnalyseCancelPerformSpectralAnalysis->setObjectName(u"btnAnalyseCancelPerformSpectralAnalysis"_s);
    buttons->addWidget(btnSavePerformSpectralAnalysis);
    buttons->addStretch();
    buttons->addWidget(btnAnalyseCancelPerformSpectralAnalysis);
    imageLayout->addLayout(buttons);
    layout->addWidget(imageBox, 1);

    pmnAdd = ButtonMenu(btnAddPerformSpectralAnalysis);
    pmnAdd->setObjectName(u"pmnAddPerformSpectralAnalysis"_s);
    QAction *addFiles = pmnAdd->addAction(u"Add individual %1 files..."_s.arg(FSetup.FilesKind));
    QAction *addFolders =
        pmnAdd->addAction(u"Add all %1 files located in a folder..."_s.arg(FSetup.FilesKind));
    pmnAdd->setDefaultAction(addFiles);
    FRemoveSeparator = pmnAdd->addSeparator();
    FRemoveFileAction = pmnAdd->addAction(u"Remove file from drop-down list"_s);
    FClearListAction = pmnAdd->addAction(u"Clear drop-down list"_s);
    connect(addFiles, &QAction::triggered, this, [this] { Main().BrowseForFiles(); });
    connect(addFolders, &QAction::triggered, this, [this] { Main().BrowseForFolders(); });
    connect(FRemoveFileAction, &QAction::triggered, this, [this] { RemoveSelectedFile(); });
    connect(FClearListAction, &QAction::triggered, this, [this] { ClearFileList(); });
    // Decided at each opening, so the entries for removing files need no update when the list
    // changes.
    connect(pmnAdd, &QMenu::aboutToShow, this, [this] {
        const bool any = FList.Count() > 0;
        FRemoveSeparator->setVisible(any);
        FRemoveFileAction->setVisible(any);
        FClearListAction->setVisible(any);
    });
    connect(btnAddPerformSpectralAnalysis, &QPushButton::clicked, this, [this] { Main().BrowseForFiles(); });

    pmnAnalyse = ButtonMenu(btnAnalyseCancelPerformSpectralAnalysis);
    pmnAnalyse->setObjectName(u"pmnAnalysePerformSpectralAnalysis"_s);
    QAction *selected = pmnAnalyse->addAction(u"Create spectrogram for selected file"_s);
    FSectionAction = pmnAnalyse->addAction(u"Create spectrogram for marked section of the selected file"_s);
    QAction *all = pmnAnalyse->addAction(u"Create spectrograms for all given files"_s);
    pmnAnalyse->setDefaultAction(selected);
    connect(selected, &QAction::triggered, this, [this] { Analyse(wtaSelectedFull); });
    connect(FSectionAction, &QAction::triggered, this, [this] { Analyse(wtaSelectedSection); });
    connect(all, &QAction::triggered, this, [this] { Analyse(wtaAll); });
    // The same two conditions are tested again in Analyse(), so the hidden entry is a convenience
    // and not the guard.
    connect(pmnAnalyse, &QMenu::aboutToShow, this,
            [this] { FSectionAction->setVisible(IsSpectrogramDisplayed() && HasSelectionRectangle()); });
    // One button with two roles: during a run a click goes to the protocol as a cancel, otherwise
    // it starts an analysis.
    connect(btnAnalyseCancelPerformSpectralAnalysis, &QPushButton::clicked, this, [this] {
        if (FProtocol.IsRunning())
            FProtocol.StartCancelClicked();
        else
            AnalyseClicked();
    });

    pmnSave = ButtonMenu(btnSavePerformSpectralAnalysis);
    pmnSave->setObjectName(u"pmnSavePerformSpectralAnalysis"_s);
    QAction *saveSelected = pmnSave->addAction(u"Save created spectrogram of selected file"_s);
    QAction *saveAll = pmnSave->addAction(u"Save all created spectrograms"_s);
    pmnSave->setDefaultAction(saveSelected);
    connect(saveSelected, &QAction::triggered, this, [this] { SaveSpectrograms(true); });
    connect(saveAll, &QAction::triggered, this, [this] { SaveSpectrograms(false); });
    connect(btnSavePerformSpectralAnalysis, &QPushButton::clicked, this, [this] { SaveSpectrograms(true); });

    // activated is emitted for the user's choice, not for setCurrentIndex, so SelectFile can set
    // the index without calling itself again.
    connect(cobFilesPerformSpectralAnalysis, &QComboBox::activated, this,
            [this](int AIndex) { SelectFile(AIndex); });
    FViewer->Picture()->OnMark = [this](int AX) { MarkSection(AX); };
    FViewer->Picture()->OnUnmark = [this] { RemoveSection(); };
    // A step past either end is dropped, not shortened: at index 1 of 3 files, two steps give 3
    // and the selection stays. The result is still true then; false is returned while a task runs.
    FViewer->OnShiftWheel = [this](int ASteps) {
        if (Main().TaskRunning() != trNone)
            return false;
        const int next = SelectedIndex() + ASteps;
        if (next >= 0 && next < FList.Count())
            SelectFile(next);
        return true;
    };
    // The rectangle is worked out again from the stored start time, which is the lasting form of
    // the mark; pixel positions are not kept in the entry.
    FViewer->OnZoomChanged = [this] {
        if (HasSelectionRectangle())
            FViewer->Picture()->SetSection(
                uSpectrogramGeometry::SectionLeft(FList[SelectedIndex()].SectionStartTime,
                                                  FList[SelectedIndex()].Duration),
                uSpectrogramGeometry::SectionWidth(FList[SelectedIndex()].Duration));
        UpdateStatusBarData();
    };
}

TPagePerformSpectralAnalysis::~TPagePerformSpectralAnalysis()
{
    // The worker goes first, because its target is the folder that is emptied next.
    // DirSpectrograms() needs nothing from the window, as it uses the page's own copy of the path.
    FThreadPerformSpectralAnalysis.reset();
    // The images never outlive the program.
    DeleteSpectrogramImages(DirSpectrograms());
}

// Looked up anew on each call. Callers treat an empty result as a missing folder and have to test
// for it before building an image path for writing or deleting.
QString TPagePerformSpectralAnalysis::DirSpectrograms() const
{
    return GetDirSpectrograms(FPathAppData);
}

void TPagePerformSpectralAnalysis::InitPage()
{
    // Kept here: the page outlives the window's own fields at program end.
    FPathAppData = Main().PathAppData();
    FNumberSpectrogramImage = 0;
    // The folder is created only if the application data path is known and the lookup found none.
    // DirSpectrograms() reads FPathAppData, so that field must be set before this line.
    if (!Main().PathAppData().isEmpty() && DirSpectrograms().isEmpty() &&
        !CreateDirSpectrograms(Main().PathAppData()))
        DebugErrorMessageBox(Main().Window(), SysErrorMessage(errno),
                             u"InitPagePerformSpectralAnalysis -> CreateDir"_s);
    SetObjStatePage(true);
}

// The box and FList are changed one after the other: AddFiles and ClearFileList change the list
// before the box is refilled. The range check turns an index that does not fit in between into -1,
// which the callers take as "nothing selected".
int TPagePerformSpectralAnalysis::SelectedIndex() const
{
    const int index = cobFilesPerformSpectralAnalysis->currentIndex();
    return index >= 0 && index < FList.Count() ? index : -1;
}

// Tells that the entry has an image number, not that the picture could be loaded. Code that needs
// the pixels also asks the viewer's HasImage().
bool TPagePerformSpectralAnalysis::IsSpectrogramDisplayed() const
{
    const int index = SelectedIndex();
    return index >= 0 && FList[index].NumberSpectrogram >= 0;
}

// 0 is a valid mark, the very start of the file, so the comparison must include it.
bool TPagePerformSpectralAnalysis::HasSelectionRectangle() const
{
    const int index = SelectedIndex();
    return index >= 0 && FList[index].SectionStartTime >= 0;
}

// True for the -2 that UpdateGUI sets after drawing a section; -1 means an image of the entire
// file without a mark.
bool TPagePerformSpectralAnalysis::IsSectionSpectrogram() const
{
    const int index = SelectedIndex();
    return index >= 0 && FList[index].SectionStartTime < -1;
}

// Switches between idle (true) and busy (false). The list must be up to date before the call,
// since the idle state depends on the number of files and on the displayed image.
void TPagePerformSpectralAnalysis::SetObjStatePage(bool AState)
{
    cobFilesPerformSpectralAnalysis->setEnabled(AState);
    btnAddPerformSpectralAnalysis->setEnabled(AState);
    FViewer->WheelZoomAllowed = AState;
    if (AState) {
        btnAnalyseCancelPerformSpectralAnalysis->setText(u"Analyse"_s);
        btnAnalyseCancelPerformSpectralAnalysis->setEnabled(FList.Count() > 0);
        btnSavePerformSpectralAnalysis->setEnabled(IsSpectrogramDisplayed() &&
                                                   FViewer->Picture()->HasImage());
        // A page in the background must not take the focus from the visible one.
        if (isVisible())
            (btnAnalyseCancelPerformSpectralAnalysis->isEnabled() ? btnAnalyseCancelPerformSpectralAnalysis
                                                                  : btnAddPerformSpectralAnalysis)
                ->setFocus();
    } else {
        // With no files the button is already disabled. It then stays disabled and keeps its
        // caption while a task runs, since there is nothing here to cancel.
        if (btnAnalyseCancelPerformSpectralAnalysis->isEnabled()) {
            btnAnalyseCancelPerformSpectralAnalysis->setText(u"Cancel"_s);
            if (isVisible())
                btnAnalyseCancelPerformSpectralAnalysis->setFocus();
        }
        btnSavePerformSpectralAnalysis->setEnabled(false);
    }
}

QWidget *TPagePerformSpectralAnalysis::InitialFocusControl()
{
    return btnAnalyseCancelPerformSpectralAnalysis->isEnabled() ? btnAnalyseCancelPerformSpectralAnalysis
                                                                : btnAddPerformSpectralAnalysis;
}

bool TPagePerformSpectralAnalysis::AreThirdPartyToolsAvailable()
{
    return IsThirdPartyStuffAvailable(Main().Window(), trPerformSpectralAnalysis);
}

bool TPagePerformSpectralAnalysis::event(QEvent *AEvent)
{
    if (AEvent->type() == TMessageEvent::EventType()) {
        const auto &msg = *static_cast<TMessageEvent *>(AEvent);
        // The page's own messages are tested before the protocol gets its turn; what neither
        // handles goes to the base class. Only a WParam of 1 switches the progress timer on.
        if (msg.Msg == FSetup.ProgressMessage) {
            Main().ControlProgressTimer(msg.WParam == 1, FSetup.ProgressInterval);
            return true;
        }
        if (msg.Msg == WM_SAVESPECTROGRAMFILES) {
            SaveStep(static_cast<int>(msg.WParam), msg.LParam != 0);
            return true;
        }
        if (FProtocol.HandleMessage(*static_cast<TMessageEvent *>(AEvent)))
            return true;
    }
    return TTaskPageWidget::event(AEvent);
}

// ---- the file list ----------------------------------------------------------

int TPagePerformSpectralAnalysis::AddFiles(QStringList &AFiles)
{
    // The selection is remembered as a path, because adding files can shift the indexes.
    // FilesAdded looks the path up again.
    const int selected = SelectedIndex();
    FSelectedFilePerformSpectralAnalysis = selected >= 0 ? FList[selected].PathFileName : QString();
    const int added = FList.Add(AFiles);
    AFiles.clear();
    return added;
}

void TPagePerformSpectralAnalysis::FilesAdded(bool AShowResults)
{
    if (AShowResults) {
        // The first file is the choice when nothing was selected before the files were added.
        int select = 0;
        if (!FSelectedFilePerformSpectralAnalysis.isEmpty())
            FList.Find(FSelectedFilePerformSpectralAnalysis, select);
        RefillFilesBox(select);
        ShowSelectedImage();
    }
    SetObjStatePage(true);
}

// Rebuilds the box from FList and limits the selection to the list: with 3 files, 5 becomes 2 and
// -1 becomes 0. For an empty list the index is -1. Showing the matching image is left to the
// caller.
void TPagePerformSpectralAnalysis::RefillFilesBox(int ASelect)
{
    cobFilesPerformSpectralAnalysis->clear();
    QStringList paths;
    paths.reserve(FList.Count());
    for (int i = 0; i < FList.Count(); ++i)
        paths << FList[i].PathFileName;
    cobFilesPerformSpectralAnalysis->addItems(paths);
    cobFilesPerformSpectralAnalysis->setCurrentIndex(
        FList.Count() > 0 ? std::clamp(ASelect, 0, FList.Count() - 1) : -1);
    cobFilesPerformSpectralAnalysis->setToolTip(cobFilesPerformSpectralAnalysis->currentText());
}

void TPagePerformSpectralAnalysis::SelectFile(int AIndex)
{
    if (AIndex < 0 || AIndex >= FList.Count())
        return;
    cobFilesPerformSpectralAnalysis->setCurrentIndex(AIndex);
    cobFilesPerformSpectralAnalysis->setToolTip(FList[AIndex].PathFileName);
    ShowSelectedImage();
    // While a task runs the Save button stays off as SetObjStatePage left it, even though another
    // image may now be displayed.
    if (Main().TaskRunning() == trNone)
        btnSavePerformSpectralAnalysis->setEnabled(FViewer->Picture()->HasImage());
}

// The number alone is not enough, because the image file may be gone from the disk. These checks
// are also the precondition of FillSpectrogramDisplay, which uses the index without testing it.
void TPagePerformSpectralAnalysis::ShowSelectedImage()
{
    const int index = SelectedIndex();
    if (index >= 0 && FList[index].NumberSpectrogram >= 0 &&
        QFileInfo::exists(SpectrogramImagePath(DirSpectrograms(), FList[index].NumberSpectrogram)))
        FillSpectrogramDisplay();
    else
        ClearSpectrogramDisplay();
    UpdateStatusBarData();
}

void TPagePerformSpectralAnalysis::RemoveSelectedFile()
{
    const int index = SelectedIndex();
    if (index < 0)
        return;
    // Removing the last remaining file takes the path of clearing the list, which also restarts
    // the image numbers.
    if (FList.Count() == 1) {
        ClearFileList();
        return;
    }
    const QString dir = DirSpectrograms();
    if (dir.isEmpty()) {
        ShowStandardBox(Main().Window(), s_CaptionSonoquill,
                        s_NoSpectrogramsFolder +
                            u"\r\rThe audio file will not be removed from the list, because the "
                            "respective spectrogram image file cannot be deleted."_s,
                        TMsgIcon::Error);
        return;
    }
    // The image has to go before the entry, since the entry holds the number that names it.
    if (FList[index].NumberSpectrogram >= 0)
        QFile::remove(SpectrogramImagePath(dir, FList[index].NumberSpectrogram));
    FList.Delete(index);
    // Selects the file before the removed one: after index 2 it is 1, and after index 0 it stays
    // 0.
    RefillFilesBox(std::max(index - 1, 0));
    ShowSelectedImage();
    SetObjStatePage(true);
}

void TPagePerformSpectralAnalysis::ClearFileList()
{
    // The numbers start at 0 again, which goes together with deleting the image files below: a
    // leftover file would carry the name of a later image.
    FNumberSpectrogramImage = 0;
    FSelectedFilePerformSpectralAnalysis.clear();
    FList.Clear();
    RefillFilesBox(-1);
    // A missing folder is not reported, because there is nothing to delete in it.
    if (!DeleteSpectrogramImages(DirSpectrograms()) && !DirSpectrograms().isEmpty())
        ShowStandardBox(Main().Window(), s_CaptionSonoquill, s_DeleteFailed, TMsgIcon::Error);
    if (!FViewer->Stretched())
        FViewer->SetStretched(true);
    ClearSpectrogramDisplay();
    UpdateStatusBarData();
    // A folder search clears the list once it has found files for it.
    SetObjStatePage(Main().TaskRunning() == trNone);
}

// ---- the run -----------------------------------------------------------------

void TPagePerformSpectralAnalysis::AnalyseClicked()
{
    // Drawing the whole file again would drop the mark the user just set.
    if (IsSpectrogramDisplayed() && HasSelectionRectangle()) {
        // Yes draws the section and No the entire file; with another answer nothing starts and the
        // mark stays.
        const TMsgResult answer = ShowStandardBox(
            Main().Window(), s_CaptionSonoquill,
            u"A section of the spectrogram is marked.\r\rCreate the spectrogram of the marked section only? "
            "Choose 'No' to create the spectrogram of the entire file."_s,
            TMsgIcon::Question, TMsgButtons::YesNoCancel, TMsgResult::Yes);
        if (answer == TMsgResult::Yes)
            Analyse(wtaSelectedSection);
        else if (answer == TMsgResult::No)
            Analyse(wtaSelectedFull);
        return;
    }
    Analyse(wtaSelectedFull);
}

// Common entry of the button and its menu. FWhat is set before the protocol is called, because
// SetUpTask and StartWorker read it during the run.
void TPagePerformSpectralAnalysis::Analyse(TWhatToAnalyse AWhat)
{
    const int selected = SelectedIndex();
    if (FList.Count() == 0 || (AWhat != wtaAll && selected < 0))
        return;
    if (AWhat == wtaSelectedSection && (!IsSpectrogramDisplayed() || !HasSelectionRectangle()))
        return;
    FWhat = AWhat;
    TTaskRunPlan plan;
    plan.FirstIndex = AWhat == wtaAll ? 0 : selected;
    plan.OneFile = AWhat != wtaAll;
    // The argument reaches StartWorker and means "entire file". For a section of file 3 the plan
    // is first index 3, one file, argument false; for a run over the list it is 0, false, true.
    plan.Argument = AWhat != wtaSelectedSection;
    FProtocol.StartCancelClicked(plan);
}

bool TPagePerformSpectralAnalysis::SetUpTask()
{
    // A run on one file leaves the images of the other files alone, so there is nothing to
    // prepare.
    if (FWhat != wtaAll)
        return true;
    // The files are deleted before the entries are reset. If deleting fails, the run is refused
    // and the entries still point to their images.
    if (!DeleteSpectrogramImages(DirSpectrograms())) {
        ShowStandardBox(Main().Window(), s_CaptionSonoquill,
                        s_DeleteFailed + u"\r\n\r\nProcessing will be terminated."_s, TMsgIcon::Error);
        return false;
    }
    ResetSpectrogramData(FList);
    // Numbering may restart only here, after the old images are deleted and no entry refers to
    // them.
    FNumberSpectrogramImage = 0;
    ClearSpectrogramDisplay();
    return true;
}

void TPagePerformSpectralAnalysis::CleanUpTask()
{
    FThreadPerformSpectralAnalysis.reset();
}

void TPagePerformSpectralAnalysis::StartWorker(int AIndex, const QVariant &AArgument)
{
    // The worker of the previous file is released before this file is looked at, so a failed check
    // below leaves no old worker behind.
    FThreadPerformSpectralAnalysis.reset();
    const bool entire = AArgument.toBool();
    // In a run over the list the selection follows the file being processed, so UpdateGUI finds it
    // selected and displays each new image.
    if (FWhat == wtaAll) {
        cobFilesPerformSpectralAnalysis->setCurrentIndex(AIndex);
        cobFilesPerformSpectralAnalysis->setToolTip(FList[AIndex].PathFileName);
    }
    TAudioFileSpectrogram &file = FList[AIndex];
    const TErrorFileCheck check = CheckFileType(file.PathFileName, Main().Window());
    const QString dir = DirSpectrograms();
    // No worker is started in this case. The reason is put into the entry and the done message is
    // posted by hand, because the run goes on only when that message arrives. It has no payload,
    // so UpdateGUI takes the status from the entry.
    if (check != efcSuccess || dir.isEmpty()) {
        file.StatusMessage = check != efcSuccess
                                 ? arrs_ErrMsgFileCheck[check]
                                 : u"failed to process file (spectrograms folder could not be found)"_s;
        file.TextColor = check != efcSuccess
                             ? GetStatusColor(Main().Window(), check, trPerformSpectralAnalysis)
                             : CL_ErrorRed;
        PostMessage(Main().Window(), FSetup.Task().Messages.Done);
        return;
    }
    // A file that already has an image keeps its number, so the new image takes the place of the
    // old one. Otherwise the next free number is used, but the counter is raised only in UpdateGUI
    // after success, so a failed file does not use one up.
    const int number = file.NumberSpectrogram >= 0 ? file.NumberSpectrogram : FNumberSpectrogramImage;
    // A start of -1.0 asks for the entire file. For a section, Analyse() has made sure that the
    // start time is 0 or more.
    FThreadPerformSpectralAnalysis = std::make_unique<TThreadPerformSpectralAnalysis>(
        Main().Window(), FProtocol.CancelFlag(), number, file.PathFileName,
        entire ? -1.0 : file.SectionStartTime, SpectrogramImagePath(dir, number));
    FThreadPerformSpectralAnalysis->Start();
}

void TPagePerformSpectralAnalysis::UpdateGUI(int AIndex, const TMessagePayload *APayload)
{
    TAudioFileSpectrogram &file = FList[AIndex];
    // The cast gives null for a missing payload too, and the status already stored in the entry
    // then decides what follows.
    const auto *result = dynamic_cast<const TDataPerformSpectralAnalysis *>(APayload);
    TToolStatus status{file.StatusMessage, file.TextColor};
    if (result != nullptr) {
        // Worked on as a copy: the entry takes the value over only for an entire file, so drawing
        // a section does not change the file's duration.
        double duration = file.Duration;
        const int number = result->NumberSpectrogramImage;
        status =
            FinishSpectrogram(*result, SpectrogramImagePath(DirSpectrograms(), number), status, duration);
        file.StatusMessage = status.Text;
        file.TextColor = status.Color;
        // Success is recognised by this text alone, so it must stay identical to the one
        // FinishSpectrogram returns.
        if (status.Text == s_StatusCreated) {
            if (result->EntireFile) {
                file.Duration = float(duration);
                // Counts only a number that was newly given out. With the counter at 3, a new file
                // has -1, gets 3, and the counter goes to 4; drawing it again gives 3 once more
                // and the counter stays.
                if (number != file.NumberSpectrogram)
                    ++FNumberSpectrogramImage;
                file.NumberSpectrogram = number;
                file.SectionStartTime = -1;
            } else {
                // The section was drawn under the file's existing number, so the image no longer
                // shows the entire file. The value -2 records this and stops MarkSection from
                // marking within it.
                file.SectionStartTime = -2;
            }
        }
    }
    // A status in the queued colour is neither success nor failure and leaves the entry as it is.
    if (status.Text != s_StatusCreated && status.Color != CL_Queued) {
        // An error (or the cancel) leaves the file without a spectrogram.
        ResetSpectrogramData(FList, AIndex);
    }
    if (AIndex == SelectedIndex())
        ShowSelectedImage();
    UpdateStatusBarData();
}

void TPagePerformSpectralAnalysis::StatusChanged(int AIndex)
{
    if (AIndex == SelectedIndex())
        UpdateStatusBarData();
}

void TPagePerformSpectralAnalysis::FilesChanged(bool)
{
    UpdateStatusBarData();
}

// ---- the viewer --------------------------------------------------------------

void TPagePerformSpectralAnalysis::FillSpectrogramDisplay()
{
    // Expects a selected entry with an image number. A file that cannot be read gives a null
    // QImage, the same thing ClearSpectrogramDisplay sets.
    const int index = SelectedIndex();
    QImage image(SpectrogramImagePath(DirSpectrograms(), FList[index].NumberSpectrogram));
    FViewer->Picture()->SetImage(image);
    if (HasSelectionRectangle())
        FViewer->Picture()->SetSection(
            uSpectrogramGeometry::SectionLeft(FList[index].SectionStartTime, FList[index].Duration),
            uSpectrogramGeometry::SectionWidth(FList[index].Duration));
}

void TPagePerformSpectralAnalysis::ClearSpectrogramDisplay()
{
    FViewer->Picture()->SetImage(QImage());
}

void TPagePerformSpectralAnalysis::ToggleView()
{
    FViewer->SetStretched(!FViewer->Stretched());
    // Called by hand so that the section rectangle and the status panels follow the new view.
    FViewer->OnZoomChanged();
}

void TPagePerformSpectralAnalysis::SetZoom(int AZoom)
{
    // The zoom is held between 50 and 500 percent: 30 becomes 50 and 620 becomes 500.
    FViewer->SetZoom(std::clamp(AZoom, 50, 500));
    FViewer->OnZoomChanged();
}

// Turns a click at AX into a start time and marks the section there. An image of a section is
// refused, because the position is converted with the duration of the entire file and would give a
// wrong time.
void TPagePerformSpectralAnalysis::MarkSection(int AX)
{
    const int index = SelectedIndex();
    if (!IsSpectrogramDisplayed() || IsSectionSpectrogram() || !FViewer->Picture()->HasImage())
        return;
    float start = 0;
    int left = 0;
    // A click that yields no section leaves an earlier mark unchanged.
    if (!uSpectrogramGeometry::SectionAtClick(AX, FViewer->Scale(), FList[index].Duration, start, left))
        return;
    FList[index].SectionStartTime = start;
    FViewer->Picture()->SetSection(left, uSpectrogramGeometry::SectionWidth(FList[index].Duration));
}

void TPagePerformSpectralAnalysis::RemoveSection()
{
    // The -2 of a section image must survive: replaced by -1, it would pass for an image of the
    // entire file and could be marked.
    if (!HasSelectionRectangle() || IsSectionSpectrogram())
        return;
    FList[SelectedIndex()].SectionStartTime = -1;
    FViewer->Picture()->SetSection(0, 0);
}

void TPagePerformSpectralAnalysis::UpdateStatusBarData()
{
    TStatusBarTasks *bar = Main().StatusBar();
    // The status bar is shared by the pages, so only the active one may write to it.
    if (bar == nullptr || Main().ActivePageIndex() != PageIndex())
        return;
    const bool stretched = FViewer->Stretched();
    bar->SetPanelText(0, stretched ? u" View:  stretched to fit"_s : u" View:  proportions preserved"_s);
    bar->SetPanelText(1, stretched ? u" Zoom:  n/a"_s : u" Zoom:  %1%"_s.arg(FViewer->Zoom()));
    const int index = SelectedIndex();
    bar->SetPanelText(2, index >= 0 ? u" Status:  "_s + FList[index].StatusMessage : u" Status:  n/a"_s);
}

bool TPagePerformSpectralAnalysis::ProgressDot()
{
    // The dots are added to the panel's text and not to the entry, so the next UpdateStatusBarData
    // removes them.
    if (TStatusBarTasks *bar = Main().StatusBar(); bar != nullptr && Main().ActivePageIndex() == PageIndex())
        bar->SetPanelText(2, bar->PanelText(2) + u'.');
    return true;
}

void TPagePerformSpectralAnalysis::StatusBarClicked(int APanel)
{
    // The panel numbers below are those written by UpdateStatusBarData. The zoom panel reacts only
    // in the proportional view, as a stretched image has no zoom value.
    if (Main().TaskRunning() != trNone)
        return;
    if (APanel == 0)
        ToggleView();
    else if (APanel == 1 && !FViewer->Stretched())
        OpenZoomPopup();
}

void TPagePerformSpectralAnalysis::OpenZoomPopup()
{
    auto *popup =
        new TfrmZoomTrackbar(Main().Window(), FViewer->Zoom(), [this](int AZoom) { SetZoom(AZoom); });
    if (TStatusBarTasks *bar = Main().StatusBar()) {
        const QRect panel = bar->PanelRect(1);
        // Places the pop-up above the bar with an overlap of 4 pixels: at a height of 60 it starts
        // at -56 and ends at 4, measured from the top of the bar.
        const QPoint at = bar->mapToGlobal(QPoint(panel.left() + 4, 4 - popup->height()));
        popup->move(at);
    }
    popup->show();
    popup->Bar()->setFocus();
}

// ---- saving ------------------------------------------------------------------

void TPagePerformSpectralAnalysis::SaveSpectrograms(bool ASelectedOnly)
{
    // Posted, so saving begins only after the click has been handled. LParam carries the choice of
    // one or all images through the steps.
    if (Main().TaskRunning() == trNone)
        PostMessage(Main().Window(), WM_SAVESPECTROGRAMFILES, NS_StartProcessing, ASelectedOnly ? 1 : 0);
}

// Runs saving as a task in three posted steps: claim the task slot, save, release it. If BeginTask
// refuses, nothing more is posted and the chain ends there.
void TPagePerformSpectralAnalysis::SaveStep(int AStep, bool ASelectedOnly)
{
    switch (AStep) {
    case NS_StartProcessing:
        if (Main().BeginTask(trPerformSpectralAnalysis))
            PostMessage(Main().Window(), WM_SAVESPECTROGRAMFILES, NS_ProcessFiles, ASelectedOnly ? 1 : 0);
        return;
    case NS_ProcessFiles:
        if (DirSpectrograms().isEmpty())
            ShowStandardBox(Main().Window(), s_CaptionSonoquill,
                            s_NoSpectrogramsFolder + u"\r\rThe spectrogram image files cannot be saved."_s,
                            TMsgIcon::Error);
        else if (ASelectedOnly)
            SaveSelected();
        else
            SaveAll();
        // Posted after each outcome of this step, including the missing folder; otherwise the task
        // slot would stay taken and the window busy.
        PostMessage(Main().Window(), WM_SAVESPECTROGRAMFILES, NS_FinishProcessing, 0);
        return;
    case NS_FinishProcessing:
        // Releases the slot only if the running task is that of this page.
        if (Main().TaskRunning() == trPerformSpectralAnalysis)
            Main().EndTask();
        return;
    default:
        DebugErrorMessageBox(Main().Window(), s_InvalidParameter, u"WMSaveSpectrogramFiles"_s);
    }
}

namespace {

// Copies AFrom over ATo; the system's reason when it fails.
QString CopyOver(const QString &AFrom, const QString &ATo)
{
    QFile source(AFrom);
    if (!source.open(QIODevice::ReadOnly))
        return source.errorString();
    const QByteArray image = source.readAll();
    // readAll returns what it got before an error, so without this test a truncated image could
    // replace the target.
    if (source.error() != QFileDevice::NoError)
        return source.errorString();
    QString error;
    // The outcome is carried by the text: an empty string means success to the callers.
    WriteFileAtomically(ATo, image, &error);
    return error;
}

} // namespace

void TPagePerformSpectralAnalysis::SaveSelected()
{
    // The checks here repeat those behind the Save button, because the menu entry and the posted
    // step do not depend on the button being enabled.
    const int index = SelectedIndex();
    if (index < 0 || FList[index].NumberSpectrogram < 0) {
        DebugErrorMessageBox(Main().Window(), u"The spectrogram to save is missing"_s,
                             u"SaveCreatedSpectrogramImageSelected"_s);
        return;
    }
    const QString image = SpectrogramImagePath(DirSpectrograms(), FList[index].NumberSpectrogram);
    const QFileInfo audio(FList[index].PathFileName);
    if (!QFileInfo::exists(image)) {
        ShowStandardBox(
            Main().Window(), s_CaptionSonoquill,
            u"The spectrogram image file for\r    %1\rcannot be found in the application data folder.\r\r"
            "The spectrogram image file cannot be saved."_s.arg(audio.fileName()),
            TMsgIcon::Error);
        return;
    }
    QString folder = audio.absolutePath();
    // If the audio file's folder is gone, the dialog starts in the configured folder, provided
    // that one exists, and otherwise gets no start folder.
    if (!QFileInfo(folder).isDir()) {
        const TMemIniFile *config = Main().ConfigData();
        const QString writeTo =
            config ? config->ReadString(u"Directories"_s, u"WriteTo"_s, u"-1"_s) : u"-1"_s;
        folder = writeTo != u"-1"_s && QFileInfo(writeTo).isDir() ? writeTo : QString();
    }
    QString target;
    if (!ExecSaveFileDialog(Main().Window(),
                            {u"sdSaveSpectrogram"_s, u" Save spectrogram image as"_s, folder,
                             u"png image (*.png)"_s, u"png"_s, audio.completeBaseName() + u".png"_s},
                            target))
        return;
    // Another extension is kept and extended: "a.jpg" becomes "a.jpg.png", while "A.PNG" stays.
    if (!target.endsWith(u".png"_s, Qt::CaseInsensitive))
        target += u".png"_s;
    const QString error = CopyOver(image, target);
    if (error.isEmpty())
        ShowStandardBox(Main().Window(), s_CaptionSonoquill,
                        u"The spectrogram image was successfully saved."_s, TMsgIcon::Information);
    else
        ShowStandardBox(Main().Window(), s_CaptionSonoquill,
                        u"Saving the spectrogram image file has failed (%1)."_s.arg(error), TMsgIcon::Error);
}

void TPagePerformSpectralAnalysis::SaveAll()
{
    // Two parallel lists: sources[i] is copied to targets[i], so both must grow together. Files
    // without an image are left out.
    QStringList sources;
    QStringList targets;
    for (int i = 0; i < FList.Count(); ++i) {
        if (FList[i].NumberSpectrogram < 0)
            continue;
        const QFileInfo audio(FList[i].PathFileName);
        sources << SpectrogramImagePath(DirSpectrograms(), FList[i].NumberSpectrogram);
        // The image goes next to its audio file, and only the last extension is replaced:
        // "/m/a.b.flac" gives "/m/a.b.png".
        targets << audio.absolutePath() + u'/' + audio.completeBaseName() + u".png"_s;
    }
    if (sources.isEmpty()) {
        DebugErrorMessageBox(Main().Window(), u"No spectrograms to save found"_s,
                             u"SaveCreatedSpectrogramImagesAll"_s);
        return;
    }
    QProgressDialog progress(u"Saving spectrogram images..."_s, u"Cancel"_s, 0, int(sources.size()),
                             Main().Window());
    progress.setObjectName(u"pdSavingSpectrograms"_s);
    progress.setWindowTitle(u" Saving spectrogram images"_s);
    progress.setMinimumDuration(500);
    QStringList failures;
    qsizetype done = 0;
    // Cancelling takes effect between two images, so none is cut off halfway. A failed copy is
    // noted and the loop goes on to the next image.
    for (; done < sources.size() && !progress.wasCanceled(); ++done) {
        progress.setValue(int(done));
        if (const QString error = CopyOver(sources[done], targets[done]); !error.isEmpty())
            failures << u"%1: %2"_s.arg(targets[done], error);
    }
    // Reaching the maximum makes the dialog close itself, also after a cancel or a failure, before
    // the result box appears.
    progress.setValue(int(sources.size()));
    // Failures are reported ahead of a cancel. Without failures, done tells the two other cases
    // apart: cancelled after 2 of 5 images, it is 2 and the warning appears.
    if (!failures.isEmpty())
        ShowStandardBox(
            Main().Window(), s_CaptionSonoquill,
            u"Saving the spectrogram image files has failed completely or at least partially (%1)."_s.arg(
                failures.join(u"; "_s)),
            TMsgIcon::Error);
    else if (done < sources.size())
        ShowStandardBox(
            Main().Window(), s_CaptionSonoquill,
            u"Not all spectrogram image files could be saved because the operation was cancelled."_s,
            TMsgIcon::Warning);
    else
        ShowStandardBox(Main().Window(), s_CaptionSonoquill,
                        u"The spectrogram images were successfully saved."_s, TMsgIcon::Information);
}
