// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (c) Sonoquill developers
#pragma once

#include "misc/uMiscMessages.h"

#include <QFile>
#include <QStringList>

#include <functional>

// Records every message box instead of showing it; an optional answer
// function decides the button (default button otherwise).
class TMessageBoxRecorder final : public IMessageBoxSink {
public:
    TMessageBoxRecorder() { FPrevious = SetMessageBoxSink(this); }
    ~TMessageBoxRecorder() override { SetMessageBoxSink(FPrevious); }
    TMessageBoxRecorder(const TMessageBoxRecorder &) = delete;
    TMessageBoxRecorder &operator=(const TMessageBoxRecorder &) = delete;

    TMsgResult Show(const TMessageBoxRequest &ARequest) override
    {
        Boxes.push_back(ARequest);
        Texts << ARequest.Text;
        return Answer ? Answer(ARequest) : ARequest.Default;
    }

    bool HasDiagnostic(const QString &AMessage, const QString &AInfo) const
    {
        return Texts.contains(DebugErrorMessageText(AMessage, AInfo));
    }
    void Clear()
    {
        Boxes.clear();
        Texts.clear();
    }

    std::vector<TMessageBoxRequest> Boxes;
    QStringList Texts;
    std::function<TMsgResult(const TMessageBoxRequest &)> Answer;

private:
    IMessageBoxSink *FPrevious = nullptr;
};

inline QByteArray ReadAll(const QString &APath)
{
    QFile file(APath);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

inline bool WriteAll(const QString &APath, const QByteArray &ABytes)
{
    QFile file(APath);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(ABytes) == ABytes.size();
}
