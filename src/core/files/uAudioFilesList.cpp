// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (c) Sonoquill developers
#include "files/uAudioFilesList.h"

void TAudioFilesList::Append(const QString &APathFileName)
{
    FItems.push_back({APathFileName, s_StatusQueued, CL_Queued});
}

void TAudioFilesList::Delete(int AIndex)
{
    FItems.erase(FItems.begin() + AIndex);
}

void TAudioFilesList::Clear()
{
    FItems.clear();
    Tag = 0;
}
