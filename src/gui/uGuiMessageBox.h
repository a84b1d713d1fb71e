// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (c) Sonoquill developers
#pragma once

#include "misc/uMiscMessages.h"

// Shows the program's message boxes as modal Qt message boxes.
class TGuiMessageBoxSink final : public IMessageBoxSink {
public:
    TMsgResult Show(const TMessageBoxRequest &ARequest) override;
};
