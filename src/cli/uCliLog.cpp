// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (c) Sonoquill developers
#include "uCliLog.h"

#include "uCli.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <utility>

namespace {

const bool s_Colour = ::isatty(STDOUT_FILENO) != 0;

QString Coloured(const QString &AText, TColor AColor)
{
    if (!s_Colour || AColor == CL_SystemWindowText || AText.isEmpty())
        return AText;
    return QStringLiteral("\x1b[%1m%2\x1b[0m")
        .arg(AColor == CL_Done ? QStringLiteral("32") : QStringLiteral("31"), AText);
}

} // namespace

namespace {

// How long printed lines may wait to be written, and how many bytes.
constexpr std::chrono::milliseconds WriteDelay{20};
constexpr qsizetype WriteBytes = 1 << 20;

void WriteOut(const QByteArray &ABytes)
{
    std::fwrite(ABytes.constData(), 1, static_cast<size_t>(ABytes.size()), stdout);
    std::fflush(stdout);
}

} // namespace

TLogPrinter::TLogPrinter(TProcessLog &ALog, bool AHoldAll) : FLog(ALog), FHoldAll(AHoldAll)
{
    try {
        FWriter = std::thread([this] { WriteLoop(); });
    } catch (const std::system_error &) {
        // Without the thread every line is written as it is printed.
    }
    // A held log must keep its lines until they are printed.
    if (FHoldAll)
        FLog.SetKeepLines(true);
    FLog.SetChangeHandler([this](int AIndex) {
        // A new line makes the ones before it final.
        if (!FHoldAll && AIndex == FLog.LineCount() - 1)
            PrintUpTo(AIndex);
    });
}

void TLogPrinter::PrintUpTo(int AEnd)
{
    for (; FPrinted < AEnd; ++FPrinted) {
        const TLogLine &parts = FLog.Line(FPrinted);
        const bool escape = std::any_of(parts.cbegin(), parts.cend(), [](const TLogPart &APart) {
            return HasControlCharacters(APart.Text);
        });
        FBytes.clear();
        if (escape)
            FBytes += '\\';
        for (const TLogPart &part : parts)
            FBytes += Coloured(escape ? EscapedControlCharacters(part.Text) : part.Text, part.Color).toUtf8();
        FBytes += '\n';
        Emit(FBytes);
    }
}

void TLogPrinter::Emit(const QByteArray &ABytes)
{
    if (!FWriter.joinable()) {
        WriteOut(ABytes);
        return;
    }
    std::lock_guard lock(FLock);
    const bool wake = FPending.isEmpty() || FPending.size() + ABytes.size() > WriteBytes;
    FPending += ABytes;
    if (wake)
        FWake.notify_one();
}

void TLogPrinter::WriteLoop()
{
    std::unique_lock lock(FLock);
    for (;;) {
        FWake.wait(lock, [this] { return FStop || !FPending.isEmpty(); });
        if (FPending.isEmpty())
            return;
        // Lines that follow soon go out with this one.
        FWake.wait_for(lock, WriteDelay, [this] { return FStop || FPending.size() > WriteBytes; });
        QByteArray bytes;
        bytes.swap(FPending);
        lock.unlock();
        WriteOut(bytes);
        lock.lock();
    }
}

void TLogPrinter::StopWriter()
{
    if (!FWriter.joinable())
        return;
    {
        std::lock_guard lock(FLock);
        FStop = true;
    }
    FWake.notify_one();
    FWriter.join();
    // Whatever came after the writer's last look.
    if (!FPending.isEmpty())
        WriteOut(std::exchange(FPending, {}));
}

TLogPrinter::~TLogPrinter()
{
    StopWriter();
}

void TLogPrinter::Finish()
{
    PrintUpTo(FLog.LineCount());
    StopWriter();
    std::fflush(stdout);
}
