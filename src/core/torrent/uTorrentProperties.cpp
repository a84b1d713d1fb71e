// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (c) Sonoquill developers
#include "torrent/uTorrentProperties.h"

#include "misc/uMiscFunc.h"
#include "torrent/uDecodeTorrentFile.h"
#include "torrent/uTorrentFile.h"

#include <QByteArray>
#include <QStringList>

#include <algorithm>
#include <utility>

using namespace Qt::StringLiterals;

namespace {

// Turns a loaded torrent into plain text for display: a summary of its properties, its file
// listing, and a tree of nodes that mirrors the decoded data. The summary and the listing read the
// torrent object's accessors, while the node tree is built by recursion straight from the decoded
// values, with dictionary keys in byte order. The tree build can be cancelled between values and
// reports each node to an optional handler; once complete, the tree can be flattened into indented
// text. Line breaks in free text become single line feeds on the way, which the later line
// splitting and counting rely on.
constexpr qsizetype i_MaxPiecesDigits = 64;

QString ToLineFeeds(QString AText)
{
    // CR LF pairs must go first: replacing lone CRs before them would turn each pair into two line
    // feeds.
    AText.replace(u"\r\n"_s, u"\n"_s);
    AText.replace(u'\r', u'\n');
    return AText;
}

// A null flag means the work cannot be cancelled. Relaxed order is enough because the flag only
// asks to stop and no other data is read on the strength of it.
bool Cancelled(const std::atomic<bool> *ACancel)
{
    return ACancel != nullptr && ACancel->load(std::memory_order_relaxed);
}

// Keys in the order of their bytes; a key that is a prefix of another comes first.
QStringList SortedKeys(const TObjectHash &AHash)
{
    // Each key is paired with its UTF-8 bytes, since QString compares UTF-16 units, which order
    // differently: U+10000 sorts before U+FF5E there but after it in UTF-8.
    std::vector<std::pair<QByteArray, QString>> keys;
    keys.reserve(static_cast<std::size_t>(AHash.Count()));
    // Iterating moves the map's own cursor; the tree is not iterated
    // anywhere else while the details are built.
    THash &hash = const_cast<TObjectHash &>(AHash);
    hash.Restart();
    while (hash.Next()) {
        QString key = hash.CurrentKey();
        // Keys starting with an underscore are left out, so they appear neither as nodes nor in
        // the count shown for their dictionary.
        if (!key.startsWith(u'_'))
            keys.emplace_back(key.toUtf8(), std::move(key));
    }
    std::sort(keys.begin(), keys.end(), [](const auto &A, const auto &B) {
        // The bytes are compared as unsigned: where char is signed, non-ASCII bytes would
        // otherwise sort before ASCII ones.
        return std::lexicographical_compare(
            A.first.cbegin(), A.first.cend(), B.first.cbegin(), B.first.cend(),
            [](char AX, char AY) { return static_cast<unsigned char>(AX) < static_cast<unsigned char>(AY); });
    });
    QStringList result;
    result.reserve(static_cast<qsizetype>(keys.size()));
    for (auto &key : keys)
        result << std::move(key.second);
    return result;
}

// Searches depth first, the node itself before its children, and returns the first match or null.
// The pointer leads into the tree, so it holds only while the Children vectors above it are
// unchanged.
TTorrentDetailsNode *FindNodeStartingWith(TTorrentDetailsNode &ANode, const QString &AText)
{
    if (ANode.Text.startsWith(AText, Qt::CaseInsensitive))
        return &ANode;
    for (TTorrentDetailsNode &child : ANode.Children)
        if (TTorrentDetailsNode *found = FindNodeStartingWith(child, AText))
            return found;
    return nullptr;
}

void AppendNodeText(const TTorrentDetailsNode &ANode, int ALevel, QString &AText)
{
    const QString indent(2 * ALevel, u' ');
    // A node's text may hold several lines; each gets the node's indent so that the continuation
    // lines stay under it.
    const QStringList lines = ANode.Text.split(u'\n');
    for (const QString &line : lines)
        AText += indent + line + u'\n';
    for (const TTorrentDetailsNode &child : ANode.Children)
        AppendNodeText(child, ALevel + 1, AText);
}

} // namespace

QString GetTorrentAnnounceText(const TTorrentFile &ATorrent)
{
    // The single announce URL counts only when there is no list. Otherwise each tracker takes a
    // line and a blank line separates the tiers.
    if (ATorrent.AnnounceList().isEmpty())
        return ATorrent.Announce();
    QStringList tiers;
    for (const QStringList &tier : ATorrent.AnnounceList())
        tiers << tier.join(u'\n');
    return tiers.join(u"\n\n"_s);
}

TTorrentSummary GetTorrentSummary(const TTorrentFile &ATorrent)
{
    TTorrentSummary summary;
    summary.Type = ATorrent.Multifile() ? u"multi-file"_s : u"single-file"_s;
    summary.CreatedOn = !ATorrent.CreationDateAsString().isEmpty() ? ATorrent.CreationDateAsString()
                                                                   : UnixTimeToStr(ATorrent.CreationDate());
    summary.CreatedBy = ATorrent.CreatedBy();
    // "Type" tells a folder from a file; a delimiter in front would read as a path from the root.
    summary.DownloadsAs = ATorrent.Name();
    summary.InfoHash = ATorrent.Hash().toLower();
    summary.NumberOfFiles = FormatThousands(ATorrent.Count());
    summary.TotalSize = GetSizeStr(ATorrent.Len(), true);
    summary.PieceSize = GetSizeStr(ATorrent.PieceLength(), false);
    const qint64 pieceLength = ATorrent.PieceLength();
    if (pieceLength > 0) {
        const qint64 len = ATorrent.Len();
        // Rounds up without adding to the length first, which could overflow: 1000 bytes in pieces
        // of 256 give 3, plus 1 for the remainder.
        summary.NumberOfPieces = FormatThousands(len / pieceLength + (len % pieceLength > 0 ? 1 : 0));
    } else {
        summary.NumberOfPieces = u"n/a"_s;
    }
    summary.Announce = GetTorrentAnnounceText(ATorrent);
    summary.Comment = ToLineFeeds(ATorrent.Comment());
    summary.Private = ATorrent.Private() ? u"yes"_s : u"no"_s;
    summary.Version = ATorrent.Version() == tvV1 ? u"1"_s : ATorrent.Version() == tvV2 ? u"2"_s : u"hybrid"_s;
    // A v2-only torrent is known by its SHA-256 hash alone.
    if (ATorrent.Version() == tvV2)
        summary.InfoHash = ATorrent.HashV2().toLower();
    else
        summary.InfoHashV2 = ATorrent.HashV2().toLower();
    summary.WebSeeds = ATorrent.WebSeeds().join(u'\n');
    summary.Source = ToLineFeeds(ATorrent.Source());
    return summary;
}

QStringList GetTorrentFileTreeLines(const TTorrentFile &ATorrent)
{
    QStringList lines;
    // The folders of the last file listed, outermost first. A folder line is written only where
    // the path departs from them, so a folder whose files are not adjacent in the torrent appears
    // again.
    QList<QByteArray> at;
    int base = 0;
    if (ATorrent.Multifile()) {
        lines << ATorrent.Name() + u'/';
        base = 1;
    }
    for (const TTorrentSubFile &file : ATorrent.Files()) {
        if (file.Pad)
            continue;
        const QList<QByteArray> parts = file.RawPath.split('/');
        qsizetype common = 0;
        // The last component is the file's own name, so it is never matched against a folder.
        // After a/b/x, the path a/c/y shares one folder: "c/" is written at indent 4 and the file
        // at indent 6 in a multi-file torrent.
        while (common < at.size() && common + 1 < parts.size() && at[common] == parts[common])
            ++common;
        at = at.mid(0, common);
        for (qsizetype k = common; k + 1 < parts.size(); ++k) {
            lines << QString(2 * (base + int(k)), u' ') + TorrentDisplayText(parts[k]) + u'/';
            at << parts[k];
        }
        lines << QString(2 * (base + int(parts.size()) - 1), u' ') + TorrentDisplayText(parts.last()) +
                     u" ("_s + FormatThousands(file.Len) + u" bytes)"_s;
    }
    return lines;
}

// Expects the node's Text to hold its key, or nothing for a list item, and appends the value's
// description to it. False means cancelled, with the tree left partly built.
bool AddTorrentPropertiesDetails(const TBencodeValue &AValue, TTorrentDetailsNode &ANode,
                                 const std::atomic<bool> *ACancel, const TDetailsNodeHandler &AOnNode)
{
    if (Cancelled(ACancel))
        return false;
    switch (AValue.Kind()) {
    case bkDictionary: {
        const auto &hash = static_cast<const TObjectHash &>(AValue);
        const QStringList keys = SortedKeys(hash);
        ANode.Children.reserve(static_cast<std::size_t>(keys.size()));
        for (const QString &key : keys) {
            TTorrentDetailsNode &child = ANode.Children.emplace_back();
            child.Text = key;
            child.Expanded = true;
            if (AOnNode)
                AOnNode();
            if (!AddTorrentPropertiesDetails(*hash.Get(key), child, ACancel, AOnNode))
                return false;
        }
        // Added after the children, so a cancelled dictionary lacks its count.
        ANode.Text += u" {"_s + QString::number(keys.size()) + u'}';
        break;
    }
    case bkList: {
        const auto &list = static_cast<const TObjectList &>(AValue);
        ANode.Text += u" ["_s + QString::number(list.Count()) + u']';
        ANode.Children.reserve(static_cast<std::size_t>(list.Count()));
        for (int i = 0; i < list.Count(); ++i) {
            TTorrentDetailsNode &child = ANode.Children.emplace_back();
            if (AOnNode)
                AOnNode();
            if (!AddTorrentPropertiesDetails(*list.Item(i), child, ACancel, AOnNode))
                return false;
        }
        break;
    }
    case bkByteString: {
        const auto &bytes = static_cast<const TByteString &>(AValue);
        QString text;
        // Must be tested while Text is still the bare key, before the length and value are
        // appended.
        if (ANode.Text == u"pieces"_s || ANode.Text == u"pieces root"_s) {
            // Only the digits shown are converted: "pieces" may hold megabytes.
            const QByteArray head = bytes.ByteString().left(i_MaxPiecesDigits / 2 + 1);
            const QString hex = QString::fromLatin1(head.toHex().toUpper());
            text = u"0x"_s + (hex.size() > i_MaxPiecesDigits ? hex.left(i_MaxPiecesDigits) + u"..."_s : hex);
        } else {
            text = ToLineFeeds(bytes.UnicodeString());
        }
        // The length is that of the stored bytes, not of the text shown.
        ANode.Text += u" ("_s + QString::number(bytes.Len()) + u") = \""_s + text + u'"';
        break;
    }
    case bkInteger:
        ANode.Text += u" = "_s + QString::number(static_cast<const TInteger &>(AValue).Value);
        break;
    }
    return true;
}

bool GetTorrentPropertiesDetails(const TObjectHash &ATree, TTorrentDetailsNode &ARoot,
                                 const std::atomic<bool> *ACancel, const TDetailsNodeHandler &AOnNode)
{
    ARoot = TTorrentDetailsNode();
    ARoot.Text = u"{root}"_s;
    ARoot.Expanded = true;
    // The recursion reports children only, so the root is reported here.
    if (AOnNode)
        AOnNode();
    if (!AddTorrentPropertiesDetails(ATree, ARoot, ACancel, AOnNode))
        return false;
    if (TTorrentDetailsNode *comment = FindNodeStartingWith(ARoot, u"comment"_s)) {
        comment->Text = ToLineFeeds(std::move(comment->Text));
        const qsizetype lines = comment->Text.count(u'\n') + 1;
        // Keeps the first line only. The cut also removes the closing quote, so it is put back: a
        // comment of a, b and c on three lines ends as "a" ... [total 3 lines].
        if (lines > 1)
            comment->Text = comment->Text.left(comment->Text.indexOf(u'\n')) + u"\" ... [total "_s +
                            QString::number(lines) + u" lines]"_s;
    }
    return true;
}

QString TorrentPropertiesDetailsText(const TTorrentDetailsNode &ARoot)
{
    QString text;
    AppendNodeText(ARoot, 0, text);
    return text;
}
