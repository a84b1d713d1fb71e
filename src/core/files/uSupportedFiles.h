// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (c) Sonoquill developers
#pragma once

#include <QStringList>

#include <optional>

class QObject;

// The extensions a page takes (".flac", lower case), from the task catalog.
// A page that takes every file (or every file but the checksum files) gives
// an empty list; pages without files give nothing.
std::optional<QStringList> GetSupportedExtensions(int APageIndex);

// Keeps the files whose extension the page takes, ignoring case. Pages without
// files show the diagnostic box and leave the list unchanged. Thread-safe: off
// the main thread the box is shown later by the main thread.
void GetSupportedFiles(QStringList &AFiles, int APageIndex, QObject *AOwner);
