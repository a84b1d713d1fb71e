// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (c) Sonoquill developers
#include "uPageStripHeader.h"

#include "app/uMemIniFiles.h"
#include "misc/uMiscMessages.h"
#include "misc/uPostedMessage.h"
#include "tools/uToolFolder.h"
#include "uBrowseDialogs.h"
#include "uPageHost.h"

#include <QCheckBox>
#include <QDir>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSet>
#include <QStandardPaths>
#include <QTreeView>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {

// Builds the options for stripping WAVE headers and starts a worker for each listed file.
// SetUpTask() checks the choices and stores them in FRunOptions; FilesAtOnce() and StartWorker()
// work on copies of it and add the suffix setting from the configuration, so SetUpTask() has to
// succeed before either is used. The output folder comes from the configuration or the browse
// dialog, and both go through SetOutputDir(), which keeps the stored path, the edit field and the
// radio buttons in step.
const QString s_Section = u"StripHeader"_s;
const QString s_Caption = u" Strip audio file header"_s;

} // namespace

TPageStripHeader::TPageStripHeader(IPageHost &AMain) : TListPage(AMain, PageDescription(trStripHeader))
{
    auto *options = new QWidget;
    auto *row = new QHBoxLayout(options);
    row->setContentsMargins(0, 0, 0, 0);

    gbStripOptionsStripHeader = new QGroupBox(u" Strip options "_s, options);
    gbStripOptionsStripHeader->setObjectName(u"gbStripOptionsStripHeader"_s);
    chbRemoveExtraRIFFChunksStripHeader =
        new QCheckBox(u" Remove extra RIFF chunks "_s, gbStripOptionsStripHeader);
    chbRemoveExtraRIFFChunksStripHeader->setObjectName(u"chbRemoveExtraRIFFChunksStripHeader"_s);
    // Both options start checked, which meets the demand of SetUpTask() that at least one is set.
    chbRemoveExtraRIFFChunksStripHeader->setChecked(true);
    chbRewriteCanonicalWAVEHeadersStripHeader =
        new QCheckBox(u" Rewrite WAVE headers in canonical format "_s, gbStripOptionsStripHeader);
    chbRewriteCanonicalWAVEHeadersStripHeader->setObjectName(u"chbRewriteCanonicalWAVEHeadersStripHeader"_s);
    chbRewriteCanonicalWAVEHeadersStripHeader->setChecked(true);
    auto *stripOptions = new QVBoxLayout(gbStripOptionsStripHeader);
    stripOptions->addWidget(chbRemoveExtraRIFFChunksStripHeader);
    stripOptions->addWidget(chbRewriteCanonicalWAVEHeadersStripHeader);
    stripOptions->addStretch();

    gbOutputLocationStripHeader = new QGroupBox(u" Output location "_s, options);
    gbOutputLocationStripHeader->setObjectName(u"gbOutputLocationStripHeader"_s);
    rbToSrcFileDirStripHeader =
        new QRadioButton(u" Same directory as source files "_s, gbOutputLocationStripHeader);
    rbToSrcFileDirStripHeader->setObjectName(u"rbToSrcFileDirStripHeader"_s);
    rbToThisDirStripHeader = new QRadioButton(u" This directory: "_s, gbOutputLocationStripHeader);
    rbToThisDirStripHeader->setObjectName(u"rbToThisDirStripHeader"_s);
    edOutputDirStripHeader = new QLineEdit(gbOutputLocationStripHeader);
    edOutputDirStripHeader->setObjectName(u"edOutputDirStripHeader"_s);
    // Typing is blocked so that the shown path changes only through SetOutputDir() and matches
    // FOutputDirStripHeader.
    edOutputDirStripHeader->setReadOnly(true);
    btnBrowseOutputDirStripHeader = new QPushButton(u"..."_s, gbOutputLocationStripHeader);
    btnBrowseOutputDirStripHeader->setObjectName(u"btnBrowseOutputDirStripHeader"_s);
    chbOverwriteTargetFilesStripHeader =
        new QCheckBox(u" Overwrite existing target files "_s, gbOutputLocationStripHeader);
    chbOverwriteTargetFilesStripHeader->setObjectName(u"chbOverwriteTargetFilesStripHeader"_s);
    auto *location = new QGridLayout(gbOutputLocationStripHeader);
    location->addWidget(rbToSrcFileDirStripHeader, 0, 0, 1, 3);
    location->addWidget(rbToThisDirStripHeader, 1, 0);
    location->addWidget(edOutputDirStripHeader, 1, 1);
    location->addWidget(btnBrowseOutputDirStripHeader, 1, 2);
    location->addWidget(chbOverwriteTargetFilesStripHeader, 2, 0, 1, 3);
    location->setColumnStretch(1, 1);

    row->addWidget(gbStripOptionsStripHeader);
    row->addWidget(gbOutputLocationStripHeader, 1);
    SetOptionsArea(options);

    rbToSrcFileDirStripHeader->setChecked(true);
    // Watching one button is enough: the two radio buttons share a parent and exclude each other,
    // so choosing either toggles this one. The initial check above came before the connection,
    // hence the explicit update below.
    connect(rbToSrcFileDirStripHeader, &QRadioButton::toggled, this,
            [this] { UpdateOutputLocationControls(); });
    connect(btnBrowseOutputDirStripHeader, &QPushButton::clicked, this, [this] { BrowseOutputDir(); });
    UpdateOutputLocationControls();
    AddSaveButton();
}

TPageStripHeader::~TPageStripHeader() = default;

void TPageStripHeader::InitPage()
{
    TListPage::InitPage();
    const TMemIniFile *config = Main().ConfigData();
    // "-1" marks "no folder stored" and results from a missing configuration as well as a missing
    // key.
    const QString folder = config ? config->ReadString(u"Directories"_s, u"WriteTo"_s, u"-1"_s) : u"-1"_s;
    // A folder that is gone counts as none.
    SetOutputDir(folder != u"-1"_s && QFileInfo(folder).isDir() ? folder : QString());
}

// Stores the folder with a trailing slash: "/music/out" becomes "/music/out/", while "/music/out/"
// stays as it is. An empty folder stays empty and selects the source directory instead.
void TPageStripHeader::SetOutputDir(const QString &AFolder)
{
    FOutputDirStripHeader = AFolder;
    if (!FOutputDirStripHeader.isEmpty() && !FOutputDirStripHeader.endsWith(u'/'))
        FOutputDirStripHeader += u'/';
    edOutputDirStripHeader->setText(FOutputDirStripHeader);
    edOutputDirStripHeader->setToolTip(FOutputDirStripHeader);
    // With the cursor at the end, a long path shows its last folders rather than its root.
    edOutputDirStripHeader->setCursorPosition(int(FOutputDirStripHeader.size()));
    (FOutputDirStripHeader.isEmpty() ? rbToSrcFileDirStripHeader : rbToThisDirStripHeader)->setChecked(true);
    // setChecked() emits toggled only on a change, so the controls are updated here for the case
    // where the button was already checked.
    UpdateOutputLocationControls();
}

void TPageStripHeader::UpdateOutputLocationControls()
{
    // The group's state counts too: while the page is locked, a checked "This directory" still
    // gives false.
    const bool thisDir = rbToThisDirStripHeader->isChecked() && gbOutputLocationStripHeader->isEnabled();
    edOutputDirStripHeader->setEnabled(thisDir);
    btnBrowseOutputDirStripHeader->setEnabled(thisDir);
}

void TPageStripHeader::BrowseOutputDir()
{
    QString folder;
    // Without a chosen folder the earlier one stays in force; if there was none, the choice falls
    // back to the source directory so that "This directory" is not left without a path.
    if (ExecBrowseForPageOutputFolder(Main().Window(), u"processed audio files"_s, FOutputDirStripHeader,
                                      QStandardPaths::DocumentsLocation, folder))
        SetOutputDir(folder);
    else if (edOutputDirStripHeader->text().isEmpty())
        rbToSrcFileDirStripHeader->setChecked(true);
}

void TPageStripHeader::SetObjStatePage(bool AState)
{
    TListPage::SetObjStatePage(AState);
    gbStripOptionsStripHeader->setEnabled(AState);
    gbOutputLocationStripHeader->setEnabled(AState);
    // Has to follow the group's setEnabled(), whose result it reads. On unlocking, this call gives
    // the edit field and browse button back their own enabled state.
    UpdateOutputLocationControls();
}

// Returning false refuses the run. Both checks come before FRunOptions is touched, so a refused
// start leaves the previous values in place.
bool TPageStripHeader::SetUpTask()
{
    if (!chbRemoveExtraRIFFChunksStripHeader->isChecked() &&
        !chbRewriteCanonicalWAVEHeadersStripHeader->isChecked()) {
        ShowStandardBox(
            Main().Window(), s_Caption,
            u"There isn't anything to do if all options in the 'Strip options' box are unchecked."_s,
            TMsgIcon::Warning);
        return false;
    }
    const bool thisDir = rbToThisDirStripHeader->isChecked();
    // The folder is looked up again because it may have vanished since it was chosen.
    if (thisDir && (FOutputDirStripHeader.isEmpty() || !QFileInfo(FOutputDirStripHeader).isDir())) {
        ShowStandardBox(Main().Window(), u" Invalid output directory"_s,
                        u"The output directory is missing, or the given directory does not exist.\r\r"
                        "The audio files cannot be processed."_s,
                        TMsgIcon::Error);
        return false;
    }
    FRunOptions = {};
    FRunOptions.RemoveExtraChunks = chbRemoveExtraRIFFChunksStripHeader->isChecked();
    FRunOptions.RewriteCanonical = chbRewriteCanonicalWAVEHeadersStripHeader->isChecked();
    // An empty path stands for the directory of each source file.
    FRunOptions.OutputDir = thisDir ? FOutputDirStripHeader : QString();
    FRunOptions.Overwrite = chbOverwriteTargetFilesStripHeader->isChecked();
    // The guard keeps an empty list from being indexed; the loop below then does not run and
    // AllInOneFolder stays true.
    const QString first = FFiles.IsEmpty() ? QString() : QFileInfo(FFiles[0].PathFileName).absolutePath();
    FRunOptions.AllInOneFolder = true;
    // Stops at the first file from elsewhere: with /a/1.wav, /a/2.wav and /b/3.wav the flag turns
    // false at i = 2.
    for (int i = 0; i < FFiles.Count() && FRunOptions.AllInOneFolder; ++i)
        FRunOptions.AllInOneFolder = QFileInfo(FFiles[i].PathFileName).absolutePath() == first;
    return true;
}

int TPageStripHeader::FilesAtOnce()
{
    const TMemIniFile *config = Main().ConfigData();
    TStripOptions options = FRunOptions;
    // Only 1 turns the suffix on. Without a configuration the value is 1; a missing key gives -1,
    // which counts as off here and is reported in StartWorker().
    options.AppendSuffix = (config ? config->ReadInteger(s_Section, u"AppendStr"_s, -1) : 1) == 1;
    // Holds every path in use, starting with all sources, so that a copy landing on a file later
    // in the list is noticed too.
    QSet<QString> paths;
    for (int i = 0; i < FFiles.Count(); ++i)
        paths.insert(FFiles[i].PathFileName);
    for (int i = 0; i < FFiles.Count(); ++i) {
        const QString &source = FFiles[i].PathFileName;
        const QString target = StripTargetPath(source, options);
        const QString produced = StripProducedPath(source, options);
        // Equal paths are checked once; otherwise the second pass would find the entry just
        // inserted by the same file and report a clash with itself.
        for (const QString &written :
             target == produced ? QStringList{target} : QStringList{target, produced}) {
            // A file may be written over its own source, but not over a path claimed by another.
            // If /a/1.wav and /b/1.wav both map to /out/1.wav, the first claims it and the second
            // returns 1.
            if (written != source && paths.contains(written))
                return 1;
            paths.insert(written);
        }
    }
    return TListPage::FilesAtOnce();
}

void TPageStripHeader::StartWorker(int AIndex, const QVariant &)
{
    const TMemIniFile *config = Main().ConfigData();
    const int appendStr = config ? config->ReadInteger(s_Section, u"AppendStr"_s, -1) : 1;
    TStripOptions options = FRunOptions;
    options.AppendSuffix = appendStr == 1;
    // The callback captures options by reference, so it may only be called before StartWorker()
    // returns.
    StartFileWorker(AIndex,
                    [this, appendStr, &options](const QString &APath,
                                                TToolStatus &AStatus) -> std::unique_ptr<TConsoleTaskWorker> {
                        if (appendStr != 0 && appendStr != 1) {
                            // The file stays queued and uncounted.
                            DebugErrorMessageBox(Main().Window(),
                                                 UnreadableKeyMessage(u"AppendStr"_s, s_Section),
                                                 u"StripAudioFileHeader -> ReadInteger"_s);
                            return nullptr;
                        }
                        return PrepareStripAudioFileHeader(Main().Window(), FProtocol.CancelFlag(), APath,
                                                           options, AStatus);
                    });
}
