// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (c) Sonoquill developers
#pragma once

#include <unistd.h>

// Owns a file descriptor and closes it.
class TUniqueFd {
public:
    TUniqueFd() = default;
    explicit TUniqueFd(int AFd) : FFd(AFd) {}
    TUniqueFd(const TUniqueFd &) = delete;
    TUniqueFd &operator=(const TUniqueFd &) = delete;
    ~TUniqueFd() { Reset(); }

    void Reset(int AFd = -1)
    {
        if (FFd >= 0)
            ::close(FFd);
        FFd = AFd;
    }
    int Get() const { return FFd; }
    int Release()
    {
        const int fd = FFd;
        FFd = -1;
        return fd;
    }
    bool Valid() const { return FFd >= 0; }

private:
    int FFd = -1;
};
