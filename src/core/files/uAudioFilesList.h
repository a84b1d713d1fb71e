// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (c) Sonoquill developers
#pragma once

#include "misc/uMiscConstType.h"

#include <QString>
#include <QStringList>

#include <vector>

struct TAudioFile {
    QString PathFileName;
    QString StatusMessage;
    TColor TextColor = CL_Queued;
};

inline const QString s_StatusQueued = QStringLiteral("queued for processing");
inline const QString s_StatusTerminated =
    QStringLiteral("terminated (processing files cancelled by user)");

// A page's files, kept in logical order: by folder part (up to and including
// the last '/'), then by file name, each with CompareLogical. Two paths are
// the same entry when both parts compare 0. Tag is the index of the file
// being processed.
class TAudioFilesList {
public:
    int Count() const { return static_cast<int>(FItems.size()); }
    bool IsEmpty() const { return FItems.empty(); }
    TAudioFile &operator[](int AIndex) { return FItems[static_cast<size_t>(AIndex)]; }
    const TAudioFile &operator[](int AIndex) const { return FItems[static_cast<size_t>(AIndex)]; }

    // AIndex: the entry's index when found, else where it would be inserted.
    bool Find(const QString &APathFileName, int &AIndex) const;
    // Adds the paths not yet listed, queued; returns how many were added.
    int Add(const QStringList &AFiles);
    // One path; Add with a whole batch is much faster for many paths.
    void Append(const QString &APathFileName) { Add(QStringList{APathFileName}); }
    void Delete(int AIndex);
    void Clear();
    void ResetStatusMessages(const QString &AStatus, TColor AColor);

    QString GetPathFileName(int AIndex) const { return (*this)[AIndex].PathFileName; }
    void SetPathFileName(int AIndex, const QString &AValue) { (*this)[AIndex].PathFileName = AValue; }
    QString GetStatusMsg(int AIndex) const { return (*this)[AIndex].StatusMessage; }
    void SetStatusMsg(int AIndex, const QString &AValue) { (*this)[AIndex].StatusMessage = AValue; }
    TColor GetTextColor(int AIndex) const { return (*this)[AIndex].TextColor; }
    void SetTextColor(int AIndex, TColor AValue) { (*this)[AIndex].TextColor = AValue; }

    int Tag = -1;

private:
    std::vector<TAudioFile> FItems;
};

// The order of TAudioFilesList on two paths: < 0, 0 (same entry) or > 0.
int CompareAudioFilePaths(QStringView APath1, QStringView APath2);
