// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (c) Sonoquill developers
#pragma once

#include <QEvent>
#include <QString>

#include <cstdint>
#include <memory>

class QObject;

using WPARAM = std::uintptr_t;
using LPARAM = std::intptr_t;

// Data that travels with a posted message; freed with its event, handled or not.
struct TMessagePayload {
    virtual ~TMessagePayload() = default;
};

struct TTextPayload final : TMessagePayload {
    explicit TTextPayload(QString AText) : Text(std::move(AText)) {}
    QString Text;
};

// A private window message. Posted events keep FIFO order per receiver.
class TMessageEvent final : public QEvent {
public:
    TMessageEvent(unsigned AMsg, WPARAM AWParam, LPARAM ALParam,
                  std::unique_ptr<TMessagePayload> APayload = nullptr);

    static QEvent::Type EventType();

    unsigned Msg;
    WPARAM WParam;
    LPARAM LParam;
    std::unique_ptr<TMessagePayload> Payload;
};

// Thread-safe: workers call it to report to the main window.
void PostMessage(QObject *AWndHandle, unsigned AMsg, WPARAM AWParam = 0, LPARAM ALParam = 0,
                 std::unique_ptr<TMessagePayload> APayload = nullptr);
