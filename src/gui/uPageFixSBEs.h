// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (c) Sonoquill developers
#pragma once

#include "tools/uFixSBEs.h"
#include "uPageChecksums.h"

class QComboBox;
class QGroupBox;
class QLineEdit;
class QRadioButton;

// "Fix sector boundary errors": the tracks of one set in play order, fixed
// in one run by shntool's fix mode and verified against the sources; the
// per-track results in the list, shntool's lines and the check in the log.
class TPageFixSBEs final : public TChecksumListPage {
    Q_OBJECT
public:
    explicit TPageFixSBEs(IPageHost &AMain);

    void InitPage() override;
    void SetObjStatePage(bool AState) override;
    void ClearFileList() override;
    // New tracks in natural order; after the user arranged the list they
    // come after the tracks already listed.
    int AddFiles(QStringList &AFiles) override;
    void ResetStats() override;
    bool SetUpTask() override;
    void StartWorker(int AIndex, const QVariant &AArgument) override;
    void UpdateGUI(int AIndex, const TMessagePayload *APayload) override;

    // The sector page's set: the tracks in its order, the failed ones
    // marked with their sector check status.
    void TakeCheckedSet(const QList<TAudioFile> &ATracks, const QList<bool> &AFailed);
    // Moves the selected tracks one row up (ADelta -1) or down (1).
    void MoveSelectedTracks(int ADelta);

    TFixOptions Options() const;
    QPushButton *MoveUpButton() const { return btnMoveUpFixSBEs; }
    QPushButton *MoveDownButton() const { return btnMoveDownFixSBEs; }
    QRadioButton *ShiftButton(TFixShift AShift) const { return FShiftButtons[AShift]; }
    QCheckBox *PadCheck() const { return chbPadFixSBEs; }
    QComboBox *FormatBox() const { return cbFormatFixSBEs; }
    QLineEdit *SuffixEdit() const { return edSuffixFixSBEs; }
    QRadioButton *ToThisDirButton() const { return rbToThisDirFixSBEs; }
    void SetOutputDir(const QString &AFolder);

protected:
    bool event(QEvent *AEvent) override;
    QString LogFileName() const override;
    bool ChecksSideBySide() const override { return false; }

private:
    void UpdateOutputLocationControls();
    void BrowseOutputDir();
    void UpdateMoveButtons();

    bool FArranged = false;
    QString FOutputDirFixSBEs;
    TFixOptions FRunOptions;

    QRadioButton *FShiftButtons[3] = {};
    QCheckBox *chbPadFixSBEs = nullptr;
    QComboBox *cbFormatFixSBEs = nullptr;
    QLineEdit *edSuffixFixSBEs = nullptr;
    QGroupBox *gbOutputLocationFixSBEs = nullptr;
    QRadioButton *rbToSrcFileDirFixSBEs = nullptr;
    QRadioButton *rbToThisDirFixSBEs = nullptr;
    QLineEdit *edOutputDirFixSBEs = nullptr;
    QPushButton *btnBrowseOutputDirFixSBEs = nullptr;
    QCheckBox *chbOverwriteTargetFilesFixSBEs = nullptr;
    QPushButton *btnMoveUpFixSBEs = nullptr;
    QPushButton *btnMoveDownFixSBEs = nullptr;
};
