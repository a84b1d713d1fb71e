// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (c) Sonoquill developers
#include "uPageConvert.h"

#include "app/uMemIniFiles.h"
#include "misc/uAtomicFile.h"
#include "misc/uMiscMessages.h"
#include "uBrowseDialogs.h"
#include "uPageHost.h"
#include "uProcessLog.h"

#include <QCheckBox>
#include <QDir>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QStandardPaths>
#include <QTextEdit>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

// Lets the user pick a target format and output folder, then converts the listed files with one
// worker per file. SetUpTask copies the widget choices into FRunOptions, and StartWorker,
// UpdateGUI and CleanUpTask work from that copy for the rest of the run. The workers' results come
// back as status text and color in FFiles; UpdateGUI logs them, and CleanUpTask sorts the files by
// them for the closing step. The options must therefore be filled in before the first worker
// starts and stay unchanged until cleanup is done.
TPageConvert::TPageConvert(IPageHost &AMain) : TListPage(AMain, PageDescription(trConvert))
{
    auto *options = new QWidget;
    auto *column = new QVBoxLayout(options);
    column->setContentsMargins(0, 0, 0, 0);
    auto *row = new QHBoxLayout;

    gbTargetConvert = new QGroupBox(u" Target format "_s, options);
    gbTargetConvert->setObjectName(u"gbTargetConvert"_s);
    rbFlacConvert = new QRadioButton(u" FLAC "_s, gbTargetConvert);
    rbFlacConvert->setObjectName(u"rbFlacConvert"_s);
    rbFlacConvert->setChecked(true);
    rbWaveConvert = new QRadioButton(u" WAVE "_s, gbTargetConvert);
    rbWaveConvert->setObjectName(u"rbWaveConvert"_s);
    seLevelConvert = new QSpinBox(gbTargetConvert);
    seLevelConvert->setObjectName(u"seLevelConvert"_s);
    seLevelConvert->setRange(0, 8);
    seLevelConvert->setValue(8);
    auto *target = new QGridLayout(gbTargetConvert);
    target->addWidget(rbFlacConvert, 0, 0);
    target->addWidget(new QLabel(u"Level:"_s, gbTargetConvert), 0, 1);
    target->addWidget(seLevelConvert, 0, 2);
    target->addWidget(rbWaveConvert, 1, 0);

    gbOutputConvert = new QGroupBox(u" Output folder "_s, options);
    gbOutputConvert->setObjectName(u"gbOutputConvert"_s);
    edOutputDirConvert = new QLineEdit(gbOutputConvert);
    edOutputDirConvert->setObjectName(u"edOutputDirConvert"_s);
    edOutputDirConvert->setReadOnly(true);
    btnBrowseOutputDirConvert = new QPushButton(u"..."_s, gbOutputConvert);
    btnBrowseOutputDirConvert->setObjectName(u"btnBrowseOutputDirConvert"_s);
    chbCopyOtherFilesConvert = new QCheckBox(u" Copy other files "_s, gbOutputConvert);
    chbCopyOtherFilesConvert->setObjectName(u"chbCopyOtherFilesConvert"_s);
    chbCopyOtherFilesConvert->setToolTip(
        u"Copies the text files and pictures beside the sources, but not their checksum files."_s);
    chbWriteChecksumFilesConvert = new QCheckBox(u" Write checksum files "_s, gbOutputConvert);
    chbWriteChecksumFilesConvert->setObjectName(u"chbWriteChecksumFilesConvert"_s);
    chbWriteChecksumFilesConvert->setChecked(true);
    auto *output = new QGridLayout(gbOutputConvert);
    output->addWidget(edOutputDirConvert, 0, 0, 1, 2);
    output->addWidget(btnBrowseOutputDirConvert, 0, 2);
    output->addWidget(chbCopyOtherFilesConvert, 1, 0);
    output->addWidget(chbWriteChecksumFilesConvert, 1, 1);
    output->setColumnStretch(1, 1);

    row->addWidget(gbTargetConvert);
    row->addWidget(gbOutputConvert, 1);
    column->addLayout(row);

    auto *logBox = new QGroupBox(u" Process log "_s, options);
    logBox->setObjectName(u"gbLogConvert"_s);
    reLogConvert = new QTextEdit(logBox);
    reLogConvert->setObjectName(u"reLogConvert"_s);
    InitProcessLog(reLogConvert);
    reLogConvert->setMinimumHeight(80);
    new TProcessLogView(reLogConvert, FLog, true);
    auto *logLayout = new QVBoxLayout(logBox);
    logLayout->addWidget(reLogConvert);
    column->addWidget(logBox);
    SetOptionsArea(options);

    // One connection serves both radio buttons: they exclude each other, so choosing WAVE also
    // toggles FLAC off and reaches this handler.
    connect(rbFlacConvert, &QRadioButton::toggled, this, [this] { UpdateLevelControl(); });
    connect(btnBrowseOutputDirConvert, &QPushButton::clicked, this, [this] { BrowseOutputDir(); });
    AddSaveButton();
}

TPageConvert::~TPageConvert() = default;

void TPageConvert::InitPage()
{
    // A configuration saved before this page existed lacks its section.
    if (TMemIniFile *config = Main().ConfigData()) {
        // Fills in just the keys that are missing, before the base class initializes. A section
        // holding Col0 but not Col1 keeps its Col0 and gets Col1 = -1.
        for (const QString &key : {u"Col0"_s, u"Col1"_s}) {
            if (!config->ValueExists(u"Convert"_s, key))
                config->WriteInteger(u"Convert"_s, key, -1);
        }
    }
    TListPage::InitPage();
}

void TPageConvert::SetOutputDir(const QString &AFolder)
{
    // An empty folder has to stay empty, because QDir on an empty string stands for the current
    // directory, and SetUpTask could then no longer tell that nothing was chosen.
    FOutputDirConvert = AFolder.isEmpty() ? QString() : QDir(AFolder).absolutePath();
    edOutputDirConvert->setText(FOutputDirConvert);
    edOutputDirConvert->setToolTip(FOutputDirConvert);
}

void TPageConvert::BrowseOutputDir()
{
    QString folder;
    if (ExecBrowseForPageOutputFolder(Main().Window(), u"converted files"_s, FOutputDirConvert,
                                      QStandardPaths::MusicLocation, folder))
        SetOutputDir(folder);
}

void TPageConvert::UpdateLevelControl()
{
    // Both conditions are needed: the level stays disabled for WAVE even when the page is enabled.
    // SetObjStatePage calls this after it has set the group box, whose state is read here.
    seLevelConvert->setEnabled(gbTargetConvert->isEnabled() && rbFlacConvert->isChecked());
}

void TPageConvert::SetObjStatePage(bool AState)
{
    TListPage::SetObjStatePage(AState);
    gbTargetConvert->setEnabled(AState);
    gbOutputConvert->setEnabled(AState);
    UpdateLevelControl();
}

void TPageConvert::ResetStats()
{
    TListPage::ResetStats();
    FLog.Clear();
}

bool TPageConvert::SetUpTask()
{
    // Checked at every start, since the folder can have been deleted or unmounted after it was
    // chosen.
    if (FOutputDirConvert.isEmpty() || !QFileInfo(FOutputDirConvert).isDir()) {
        ShowStandardBox(Main().Window(), u" Invalid output directory"_s,
                        u"The output directory is missing, or the given directory does not exist.\r\r"
                        "The audio files cannot be processed."_s,
                        TMsgIcon::Error);
        return false;
    }
    // Starts from defaults, so that an Overwrite answer given for an earlier run does not carry
    // over to this one.
    FRunOptions = {};
    FRunOptions.Target = rbFlacConvert->isChecked() ? TConvertTarget::Flac : TConvertTarget::Wave;
    FRunOptions.Level = seLevelConvert->value();
    FRunOptions.OutputDir = FOutputDirConvert;
    FRunOptions.CopyOther = chbCopyOtherFilesConvert->isChecked();
    FRunOptions.WriteChecksums = chbWriteChecksumFilesConvert->isChecked();
    QStringList sources;
    for (int i = 0; i < FFiles.Count(); ++i)
        sources << FFiles[i].PathFileName;
    // Runs over the complete list before any target path is asked for. The paths counted below,
    // those in CleanUpTask and the workers all use the same FRunOptions.
    PlanConversion(sources, FRunOptions);
    int existing = 0;
    for (const QString &source : sources)
        existing += EntryExists(ConvertTargetPath(source, FRunOptions)) ? 1 : 0;
    if (existing > 0) {
        const TMsgResult answer =
            ShowStandardBox(Main().Window(), u" Convert lossless files"_s,
                            u"%1 of the files to be written exist already in the output folder.\r\r"
                            "Replace them? (No keeps them and skips their sources.)"_s.arg(existing),
                            TMsgIcon::Question, TMsgButtons::YesNoCancel, TMsgResult::No);
        // Cancel leaves before anything is logged. Yes sets Overwrite and every other answer
        // clears it, so closing the question with No keeps the existing files.
        if (answer == TMsgResult::Cancel)
            return false;
        FRunOptions.Overwrite = answer == TMsgResult::Yes;
    }
    FLog.AddLine(u"Converting %1 file(s) to %2 in '%3'"_s.arg(FFiles.Count())
                     .arg(FRunOptions.Target == TConvertTarget::Flac ? u"FLAC"_s : u"WAVE"_s,
                          QDir::toNativeSeparators(FOutputDirConvert)));
    return true;
}

void TPageConvert::StartWorker(int AIndex, const QVariant &)
{
    StartFileWorker(AIndex, [this](const QString &APath, TToolStatus &AStatus) {
        return std::unique_ptr<TConsoleTaskWorker>(
            PrepareConvertAudioFile(Main().Window(), FProtocol.CancelFlag(), APath, FRunOptions, AStatus));
    });
}

void TPageConvert::UpdateGUI(int AIndex, const TMessagePayload *APayload)
{
    TListPage::UpdateGUI(AIndex, APayload);
    // The base class takes in the payload first, so StatusMessage and TextColor are current here.
    // The range check lets an index outside the list pass without a log line, and so does a file
    // without a message.
    if (AIndex >= 0 && AIndex < FFiles.Count() && !FFiles[AIndex].StatusMessage.isEmpty())
        FLog.AddLine({{QDir::toNativeSeparators(FFiles[AIndex].PathFileName) + u": "_s, CL_SystemWindowText},
                      {FFiles[AIndex].StatusMessage, FFiles[AIndex].TextColor}});
}

void TPageConvert::CleanUpTask()
{
    TListPage::CleanUpTask();
    // A cancelled run gets the base cleanup but not FinishConversion.
    if (FProtocol.CancelRequested())
        return;
    QStringList sources, targets, kept;
    for (int i = 0; i < FFiles.Count(); ++i) {
        // The worker's wording matters here: a file counts as converted when its color is CL_Done
        // and its message begins with "converted to". Changing that text in the worker would drop
        // the file from the closing step. Files with any other result, such as an error, go into
        // none of the lists.
        if (FFiles[i].TextColor == CL_Done && FFiles[i].StatusMessage.startsWith(u"converted to"_s)) {
            sources << FFiles[i].PathFileName;
            // Sources and targets grow together, so equal positions belong to the same file.
            targets << ConvertTargetPath(FFiles[i].PathFileName, FRunOptions);
        } else if (FFiles[i].TextColor == CL_Skipped) {
            // Skipped files have no new output, so their target paths go into a list of their own.
            kept << ConvertTargetPath(FFiles[i].PathFileName, FRunOptions);
        }
    }
    for (const TToolStatus &line :
         FinishConversion(sources, targets, FRunOptions, FProtocol.CancelFlag(), kept))
        FLog.AddLine(line.Text, line.Color);
}
