// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (c) Sonoquill developers
#pragma once

#include "tools/uThrdStripAudioFileHeader.h"
#include "uListPage.h"

#include <memory>

class QCheckBox;
class QGroupBox;
class QLineEdit;
class QRadioButton;

// "Strip audio file header": a copy of every file with a canonical WAVE
// header and without extra RIFF chunks, written by shntool next to the source
// or into a chosen folder.
class TPageStripHeader final : public TListPage {
    Q_OBJECT
public:
    explicit TPageStripHeader(IPageHost &AMain);
    ~TPageStripHeader() override;

    void InitPage() override;
    void SetObjStatePage(bool AState) override;
    bool SetUpTask() override;
    void StartWorker(int AIndex, const QVariant &AArgument) override;
    // One at a time when a copy would be written where another file of the
    // list, its copy or shntool's output of it lies (one output folder for
    // files of the same name from several folders).
    int FilesAtOnce() override;

    QString OutputDir() const { return FOutputDirStripHeader; }

protected:
    bool HasWorker() const override { return true; }
    bool ChecksSideBySide() const override { return true; }

private:
    void SetOutputDir(const QString &AFolder);
    void UpdateOutputLocationControls();
    void BrowseOutputDir();

    QString FOutputDirStripHeader;
    TStripOptions FRunOptions;

    QGroupBox *gbStripOptionsStripHeader = nullptr;
    QCheckBox *chbRemoveExtraRIFFChunksStripHeader = nullptr;
    QCheckBox *chbRewriteCanonicalWAVEHeadersStripHeader = nullptr;
    QGroupBox *gbOutputLocationStripHeader = nullptr;
    QRadioButton *rbToSrcFileDirStripHeader = nullptr;
    QRadioButton *rbToThisDirStripHeader = nullptr;
    QLineEdit *edOutputDirStripHeader = nullptr;
    QPushButton *btnBrowseOutputDirStripHeader = nullptr;
    QCheckBox *chbOverwriteTargetFilesStripHeader = nullptr;
};
