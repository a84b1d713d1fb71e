// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (c) Sonoquill developers
#pragma once

#include "checksum/uChecksumFile.h"
#include "misc/uLogModel.h"
#include "uListPage.h"

#include "misc/uPostedMessage.h"

#include <memory>

class QCheckBox;
class QGroupBox;
class QTextEdit;

// A worker's result as it travels with a message.
template <typename T> struct TValuePayload final : TMessagePayload {
    explicit TValuePayload(T AValue) : Value(std::move(AValue)) {}
    T Value;
};
template <typename T> std::unique_ptr<TMessagePayload> MakePayload(T AValue)
{
    return std::make_unique<TValuePayload<T>>(std::move(AValue));
}
template <typename T> const T *PayloadValue(const TMessagePayload *APayload)
{
    const auto *payload = dynamic_cast<const TValuePayload<T> *>(APayload);
    return payload != nullptr ? &payload->Value : nullptr;
}

// What the checksum pages share: the list above, a process log below the
// buttons (with "Expand" and "Save..."), and options kept in the page's
// configuration section.
class TChecksumListPage : public TListPage {
    Q_OBJECT
public:
    TChecksumListPage(IPageHost &AMain, const TListPageSetup &ASetup);

    void InitPage() override;
    void SetObjStatePage(bool AState) override;
    void ResetStats() override;
    bool SaveResults(bool AToFile) override;

    TProcessLog &Log() { return FLog; }
    QTextEdit *LogView() const { return FLogView; }
    QPushButton *SaveButton() const { return FBtnSaveLog; }

protected:
    bool HasWorker() const override { return true; }
    // A check box of the options area that keeps its state in the page's
    // configuration section under AKey.
    QCheckBox *AddOption(QWidget *AParent, const QString &AName, const QString &ACaption, const QString &AKey,
                         bool ADefault);
    // The options area between the list and the buttons; "Expand" hides it
    // with the list.
    void SetChecksumOptions(QWidget *AArea);
    TConsoleTaskWorker::TSetup WorkerSetup(const QString &APathFileName);
    // The proposed name of a saved log.
    virtual QString LogFileName() const = 0;
    // A line of file AIndex's part of the log. Files checked side by side
    // keep their parts in list order: a file's lines wait until the files
    // before it have their results.
    void AddFileLine(int AIndex, TLogLine ALine);
    void AddFileLine(int AIndex, const QString &AText = {});
    void FlushFileLines(int AIndex);
    bool ChecksSideBySide() const override { return true; }

    TProcessLog FLog;

private:
    struct TOption {
        QCheckBox *Box;
        QString Key;
        bool Default;
    };
    QList<TOption> FOptions;
    struct THeldLine {
        TLogLine Line;
        QString Text;
        bool Plain = false;
    };
    std::map<int, QList<THeldLine>> FHeldLines;
    QList<QWidget *> FUpperControls;
    bool FLogExpanded = false;
    QGroupBox *FLogBox = nullptr;
    QTextEdit *FLogView = nullptr;
    QPushButton *FBtnSizeLog = nullptr;
    QPushButton *FBtnSaveLog = nullptr;
};

// "Verify checksum files": every listed .md5, .ffp, .st5 or .sha256 file is
// checked against the files it lists, one checksum file per row.
class TPageVerifyChecksums final : public TChecksumListPage {
    Q_OBJECT
public:
    explicit TPageVerifyChecksums(IPageHost &AMain);

    void StartWorker(int AIndex, const QVariant &AArgument) override;
    void UpdateGUI(int AIndex, const TMessagePayload *APayload) override;

    QCheckBox *DecodeFlac() const { return chbDecodeFlacVerifyChecksums; }

protected:
    bool event(QEvent *AEvent) override;
    QString LogFileName() const override;

private:
    QCheckBox *chbDecodeFlacVerifyChecksums = nullptr;
};

// "Create checksum files": one run over the whole list writes the checksum
// files of the chosen kinds into the deepest folder that holds all files.
class TPageCreateChecksums final : public TChecksumListPage {
    Q_OBJECT
public:
    explicit TPageCreateChecksums(IPageHost &AMain);

    int AddFiles(QStringList &AFiles) override;
    QStringList FilesInFolders(const QStringList &AFolders) override;
    void ResetStats() override;
    bool SetUpTask() override;
    void StartWorker(int AIndex, const QVariant &AArgument) override;
    void UpdateGUI(int AIndex, const TMessagePayload *APayload) override;

    QCheckBox *Kind(TChecksumKind AKind) const { return FKinds[AKind]; }
    QCheckBox *CrLf() const { return chbCrLfCreateChecksums; }

protected:
    bool event(QEvent *AEvent) override;
    QString LogFileName() const override;
    // One worker writes the checksum files of the whole list.
    bool ChecksSideBySide() const override { return false; }

private:
    TCreateChecksumsOptions Options() const;

    QCheckBox *FKinds[4] = {};
    QCheckBox *chbCrLfCreateChecksums = nullptr;
    TChecksumPlan FPlan;
    TCreateChecksumsOptions FRunOptions;
    int FProgressLine = -1;
    QString FProgressText;
};
