// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (c) Sonoquill developers
#pragma once

#include "misc/uMiscConstType.h"

#include <QString>

#include <vector>

struct TAudioFile {
    QString PathFileName;
    QString StatusMessage;
    TColor TextColor = CL_Queued;
};

inline const QString s_StatusQueued = QStringLiteral("queued for processing");
inline const QString s_StatusTerminated =
    QStringLiteral("terminated (processing files cancelled by user)");

// A page's files. Tag is the index of the file being processed.
class TAudioFilesList {
public:
    int Count() const { return static_cast<int>(FItems.size()); }
    bool IsEmpty() const { return FItems.empty(); }
    TAudioFile &operator[](int AIndex) { return FItems[static_cast<size_t>(AIndex)]; }
    const TAudioFile &operator[](int AIndex) const { return FItems[static_cast<size_t>(AIndex)]; }

    void Append(const QString &APathFileName);
    void Delete(int AIndex);
    void Clear();

    int Tag = 0;

private:
    std::vector<TAudioFile> FItems;
};
