// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (c) Sonoquill developers
#pragma once

#include "app/uConfigData.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

class QObject;
class TMemIniFile;

// One known tracker.
struct TTrackerDataItem {
    QString Announce; // announce URL
    QString Name;     // tracker name
};

using TTrackerAnnounceList = QList<TTrackerDataItem>;

inline const QString s_TrackerListFileName = QStringLiteral("tracker.lst");

// The built-in tracker list, byte for byte ("name|announce URL" per line).
QByteArray ResTrackersBytes();

// Fills AList from the built-in resource "ResTrackers" (replacing what it
// held) and sorts it by name. Any other name: diagnostic box "Invalid
// parameter" / "ReadDataFromResource"; a missing resource: diagnostic box
// with tag "ReadDataFromResource -> TResourceStream.Create".
bool ReadDataFromResource(TTrackerAnnounceList &AList, const QString &AResourceName, QObject *AOwner);

// Splits tracker list text into entries: one per line, split at the first "|".
// A leading byte-order mark is skipped. Empty text gives no entries and no error.
enum TTrackerListParseError { tlpOk, tlpEmpty, tlpMissingDivider, tlpMissingNameOrAnnounce };
struct TTrackerListParseResult {
    TTrackerListParseError Error = tlpOk;
    int Line = 0; // 1-based line of the error
    TTrackerAnnounceList List;
};
TTrackerListParseResult ParseTrackerList(const QByteArray &AText);

// Sorts by Name, case-sensitive, in the locale's order.
void SortTrackerAnnounceList(TTrackerAnnounceList &AList);

// "name|URL" lines, CR LF, UTF-8 with byte-order mark, written atomically.
// False with the system's error text in AError.
bool WriteTrackerListFile(const QString &APathFileName, const TTrackerAnnounceList &AList, QString &AError);

// The create page's tracker state for one run of the program.
struct TTrackerListState {
    QString FTrackerListPathFileName;     // application data folder + "tracker.lst"; empty when unknown
    bool FPathAnnounceListExists = false; // the application data folder is known
    TInfoTrackerListFile FInfoTrackerListFile = itfUsed;
    TTrackerAnnounceList FTrackerAnnounceList;
    bool FEditEnabled = true;   // "Edit..." next to the tracker box may be used
    int FIndexLastTracker = -1; // -1 none chosen in this run yet; -2 while the box is rebuilt
};

// Sets the path and, for a known folder, the state itfAccessible or itfMissing;
// without a folder AStartUpState (one of the two "Failed" states) is kept.
// APathAppData: the program's application data folder with a trailing "/".
void InitTrackerListState(TTrackerListState &AState, const QString &APathAppData,
                          TInfoTrackerListFile AStartUpState);

void ClearTrackerAnnounceList(TTrackerListState &AState);

// Fills the list by the state (the built-in list, the tracker list file or
// the built-in list written as a new tracker list file). FIndexLastTracker
// becomes -1. Fill the tracker box with TrackerItemTexts afterwards.
void GetTrackerAnnounceList(TTrackerListState &AState, QObject *AOwner);

// Reads the tracker list file into the (cleared) list; on any failure the
// built-in list takes its place. True when the file's own list is in use.
bool ReadTrackerListFile(TTrackerListState &AState, QObject *AOwner);

// Writes the list to the tracker list file; diagnostic box on failure.
bool SaveTrackerListFile(TTrackerListState &AState, QObject *AOwner);

// "%s  [%s]": the tracker box's item text of an entry.
QString TrackerItemText(const TTrackerDataItem &AItem);
QStringList TrackerItemTexts(const TTrackerAnnounceList &AList);
// The index of the first entry whose item text equals AText (case-insensitive); -1 none.
int IndexOfTrackerItemText(const TTrackerAnnounceList &AList, const QString &AText);

// The entry to preselect when the box is filled: the first one whose name
// equals [CreateTorrent] "Tracker" (case-insensitive), only while no tracker
// was chosen in this run (AIndexLastTracker -1) and "Tracker" is not -1.
// -1 for none; an unreadable key gives the diagnostic box and -1.
int GetIndexTrackerToPreselect(const TTrackerAnnounceList &AList, const TMemIniFile *AConfig,
                               int AIndexLastTracker, QObject *AOwner);

// An announce URL both editors accept: "http://", "https://" or "udp://" (any
// case), a host after it, and no blank anywhere.
bool IsValidTrackerAnnounce(const QString &AAnnounce);

// The single tracker editor's message when the tracker list path is unknown.
inline const QString s_FailedToGetTrackerListPath =
    QStringLiteral("Failed to get the path of the file that contains the list of trackers / announce URLs");

// ---- Announce lists (multi-tracker editor, ".anl" files, command line) ----

inline constexpr qint64 c_MaxAnnounceListFileSize = 16384;

// Every line trimmed of blanks, empty lines at start and end removed, runs of
// empty lines made one. Lines are joined with "\n"; CR LF and CR also end a line.
QStringList TrimAnnounceListLines(const QStringList &ALines);
QString TrimAnnounceList(const QString &AText);

// The lines of an announce list text as a torrent takes them: trimmed, an
// empty line between two tiers; empty text gives no lines.
QStringList SplitAnnounceList(const QString &AText);

enum TAnnounceListCheck { alcValid, alcInvalidAnnounce, alcNoAnnounce, alcSingleAnnounce };
// Every non-empty line must be an announce URL IsValidTrackerAnnounce accepts.
TAnnounceListCheck CheckAnnounceList(const QStringList &ALines);

enum class TAnnounceListMode { Apply, Load, Save };
// Checks a trimmed list and tells the user why it cannot be used. A single
// URL is refused for Apply and needs a Yes for Load and Save.
bool ValidateAnnounceList(const QString &ATrimmedText, TAnnounceListMode AMode, QObject *AOwner);

// Reads an announce list file (at most 16384 bytes, UTF-8) into AText
// unchanged; every failure is told in a message box.
bool ReadAnnounceListFile(const QString &APathFileName, QString &AText, QObject *AOwner);
// The same without a box: why the file could not be read, as the box would say it.
struct TAnnounceListFileError {
    QString Caption;
    QString Text;
};
bool ReadAnnounceListFile(const QString &APathFileName, QString &AText, TAnnounceListFileError &AError);

// Writes the text as UTF-8 lines ended by CR LF; on failure nothing is left
// behind and a message box tells why.
bool WriteAnnounceListFile(const QString &APathFileName, const QString &AText, QObject *AOwner);
