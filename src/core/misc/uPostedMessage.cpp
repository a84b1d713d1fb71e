// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (c) Sonoquill developers
#include "misc/uPostedMessage.h"

#include <QCoreApplication>

// Packs a message number, two parameters and an optional payload into a Qt event and posts it, so
// the sender goes on without waiting for the receiver.
TMessageEvent::TMessageEvent(unsigned AMsg, WPARAM AWParam, LPARAM ALParam,
                             std::unique_ptr<TMessagePayload> APayload)
    : QEvent(EventType()), Msg(AMsg), WParam(AWParam), LParam(ALParam), Payload(std::move(APayload))
{
}

QEvent::Type TMessageEvent::EventType()
{
    // Registered once, on first use, even if several threads get here together.
    static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
    return type;
}

void PostMessage(QObject *AWndHandle, unsigned AMsg, WPARAM AWParam, LPARAM ALParam,
                 std::unique_ptr<TMessagePayload> APayload)
{
    if (AWndHandle == nullptr)
        return;
    // The event queue takes ownership, so the event has to be created with new.
    QCoreApplication::postEvent(AWndHandle, new TMessageEvent(AMsg, AWParam, ALParam, std::move(APayload)));
}
