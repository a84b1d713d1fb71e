// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (c) Sonoquill developers
#include "uCliLog.h"

#include "uCli.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>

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

TLogPrinter::TLogPrinter(TProcessLog &ALog, bool AHoldAll) : FLog(ALog), FHoldAll(AHoldAll)
{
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
        QString text = escape ? QStringLiteral("\\") : QString();
        for (const TLogPart &part : parts)
            text += Coloured(escape ? EscapedControlCharacters(part.Text) : part.Text, part.Color);
        const QByteArray bytes = text.toUtf8() + '\n';
        std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stdout);
    }
}

void TLogPrinter::Finish()
{
    PrintUpTo(FLog.LineCount());
    std::fflush(stdout);
}
