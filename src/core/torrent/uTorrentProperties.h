// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (c) Sonoquill developers
#pragma once

#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>
#include <vector>

class TBencodeValue;
class TObjectHash;
class TTorrentFile;

// The texts of the "Summary" view of a loaded torrent. Line breaks inside
// the announce and comment texts are LF.
struct TTorrentSummary {
    QString Type;      // "multi-file" or "single-file"
    QString CreatedOn; // the date text as stored, else local time; empty for 0
    QString CreatedBy;
    QString DownloadsAs;    // the name as stored, for a folder as for a file
    QString InfoHash;       // lower case
    QString NumberOfFiles;  // thousands separators
    QString TotalSize;      // "1.50 KB  (1,536 bytes)"
    QString PieceSize;      // "16 KB"
    QString NumberOfPieces; // total size / piece size rounded up, thousands separators
    QString Announce;       // tiers one after the other, an empty line between tiers
    QString Comment;
    QString Private;    // "yes" or "no"
    QString Version;    // "1", "hybrid" or "2"
    QString InfoHashV2; // lower case; empty for a v1 torrent
    QString WebSeeds;   // one URL a line
    QString Source;
};

// The torrent's files as a tree, one line each, two blanks of indent per
// folder level: folders end with "/", files show their size in bytes.
QStringList GetTorrentFileTreeLines(const TTorrentFile &ATorrent);

TTorrentSummary GetTorrentSummary(const TTorrentFile &ATorrent);
// The announce list as tiers of consecutive lines with an empty line between
// tiers; without a list the announce URL.
QString GetTorrentAnnounceText(const TTorrentFile &ATorrent);

// One node of the "Details" view: its text, whether it starts expanded, and
// its children in display order.
struct TTorrentDetailsNode {
    QString Text;
    bool Expanded = false;
    std::vector<TTorrentDetailsNode> Children;
};

// Runs after every node is made (the window lets pending events run there).
using TDetailsNodeHandler = std::function<void()>;

// Fills ANode (named by its key, or unnamed for a list item) from AValue:
// sorted keys without the "_" ones, " {n}" and " [n]" counts, byte strings
// as key (length) = "text", "pieces" as cut hexadecimal, integers as
// key = value. Line breaks in node texts are LF. Returns false once ACancel
// (may be null) is set.
bool AddTorrentPropertiesDetails(const TBencodeValue &AValue, TTorrentDetailsNode &ANode,
                                 const std::atomic<bool> *ACancel, const TDetailsNodeHandler &AOnNode = {});

// The whole tree below the root node "{root}", with the first "comment" node
// cut to its first line. False (and a partial tree) when cancelled.
bool GetTorrentPropertiesDetails(const TObjectHash &ATree, TTorrentDetailsNode &ARoot,
                                 const std::atomic<bool> *ACancel = nullptr,
                                 const TDetailsNodeHandler &AOnNode = {});

// The tree as text, one node a line, two blanks of indent per level; the
// further lines of a multi-line node keep the node's indent. Ends with LF.
QString TorrentPropertiesDetailsText(const TTorrentDetailsNode &ARoot);
