// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (c) Sonoquill developers
#pragma once

#include <QList>
#include <QString>

// A tool Sonoquill drives from its tool folder, as the About box's credits
// and the preferences name it.
struct TToolCredit {
    QString Name;
    QString Licence;
    QString HomePage; // empty: one of our own builds
    // The tool's first version line without its path; empty until asked for.
    QString Version;
};

// Every tool Sonoquill may ship, in the credits' order, without versions.
QList<TToolCredit> KnownTools();
// The tools that lie in AToolFolder as executables, each with the version it
// reports (our own builds report Sonoquill's).
QList<TToolCredit> InstalledTools(const QString &AToolFolder);
