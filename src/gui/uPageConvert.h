// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (c) Sonoquill developers
#pragma once

#include "convert/uConvert.h"
#include "misc/uLogModel.h"
#include "uListPage.h"

class QCheckBox;
class QGroupBox;
class QLineEdit;
class QRadioButton;
class QSpinBox;
class QTextEdit;

// "Convert lossless files": every file decoded and written as FLAC (or
// WAVE) into an output folder that mirrors the sources' subfolders, each
// output verified against its source before it gets its name.
class TPageConvert final : public TListPage {
    Q_OBJECT
public:
    explicit TPageConvert(IPageHost &AMain);
    ~TPageConvert() override;

    void InitPage() override;
    void SetObjStatePage(bool AState) override;
    bool SetUpTask() override;
    void CleanUpTask() override;
    void ResetStats() override;
    void StartWorker(int AIndex, const QVariant &AArgument) override;
    void UpdateGUI(int AIndex, const TMessagePayload *APayload) override;

    void SetOutputDir(const QString &AFolder);
    QString OutputDir() const { return FOutputDirConvert; }
    const TProcessLog &Log() const { return FLog; }

protected:
    bool HasWorker() const override { return true; }
    bool ChecksSideBySide() const override { return true; }

private:
    void BrowseOutputDir();
    void UpdateLevelControl();

    QString FOutputDirConvert;
    TConvertOptions FRunOptions;
    TProcessLog FLog;

    QGroupBox *gbTargetConvert = nullptr;
    QRadioButton *rbFlacConvert = nullptr;
    QRadioButton *rbWaveConvert = nullptr;
    QSpinBox *seLevelConvert = nullptr;
    QGroupBox *gbOutputConvert = nullptr;
    QLineEdit *edOutputDirConvert = nullptr;
    QPushButton *btnBrowseOutputDirConvert = nullptr;
    QCheckBox *chbCopyOtherFilesConvert = nullptr;
    QCheckBox *chbWriteChecksumFilesConvert = nullptr;
    QTextEdit *reLogConvert = nullptr;
};
