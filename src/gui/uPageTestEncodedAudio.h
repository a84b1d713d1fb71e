// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (c) Sonoquill developers
#pragma once

#include "uListPage.h"

// "Test lossless encoded audio files": every file is decoded completely by
// flac, wvunpack or shntool, one runner at a time.
class TPageTestEncodedAudio final : public TListPage {
    Q_OBJECT
public:
    explicit TPageTestEncodedAudio(IPageHost &AMain);

    void StartWorker(int AIndex, const QVariant &AArgument) override;

protected:
    bool HasWorker() const override { return true; }
    bool ChecksSideBySide() const override { return true; }
};
