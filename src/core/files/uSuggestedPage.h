// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (c) Sonoquill developers
#pragma once

#include <QStringList>

// The page that dropped files and folders suit best, for the add-options
// dialog opened on the empty page. The first rule that holds wins:
//   a torrent file among the files          -> check torrent
//   a folder that holds checksum files      -> check downloaded shows
//   checksum files among the files          -> verify checksum files
//   lossless encoded audio (files, folders) -> test lossless encoded audio files
//   WAVE audio only                          -> check WAVE files for lossy artifacts
//   any other file                           -> create checksum files
// and the empty page (no suggestion) when the items hold no file at all.
// Folders are looked into with their subfolders, without following links,
// up to AMaxEntries entries in all: a huge tree cannot stall the drop.
int SuggestedTargetPage(const QStringList &AFiles, const QStringList &AFolders, int AMaxEntries = 20000);
