// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (c) Sonoquill developers
#include "torrent/uMerkle.h"

#include <openssl/evp.h>

#include <cstring>
#include <mutex>
#include <vector>

// Computes SHA-256 digests and folds rows of them into Merkle roots, padding short rows with
// hashes of zero subtrees instead of storing the missing leaves. MerkleRoot and WidenMerkleRoot
// take each padding hash from MerkleZeroHash and join two nodes with HashPair. The zero hashes are
// the only shared state and sit behind a mutex, as the piece hasher's workers build roots side by
// side. The functions that return a QByteArray report a failed digest as an empty array, so
// callers check the size.
QByteArray Sha256Digest(const QByteArray &ABytes)
{
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    if (EVP_Digest(ABytes.constData(), static_cast<size_t>(ABytes.size()), out, &size, EVP_sha256(),
                   nullptr) != 1)
        return {};
    return QByteArray(reinterpret_cast<const char *>(out), static_cast<qsizetype>(size));
}

std::int64_t MerkleLeafCount(std::int64_t ACount)
{
    std::int64_t leaves = 1;
    while (leaves < ACount)
        leaves <<= 1;
    return leaves;
}

int MerkleLevel(std::int64_t APowerOfTwo)
{
    int level = 0;
    while ((std::int64_t(1) << level) < APowerOfTwo)
        ++level;
    return level;
}

namespace {

// Copies both children before digesting, so AOut may overlap either input; MerkleRoot relies on
// this.
bool HashPair(const unsigned char *ALeft, const unsigned char *ARight, unsigned char *AOut)
{
    unsigned char both[2 * c_MerkleHashSize];
    std::memcpy(both, ALeft, c_MerkleHashSize);
    std::memcpy(both + c_MerkleHashSize, ARight, c_MerkleHashSize);
    unsigned int size = 0;
    return EVP_Digest(both, sizeof both, AOut, &size, EVP_sha256(), nullptr) == 1;
}

} // namespace

// Grows a process-wide table on demand: level n + 1 is the hash of level n paired with itself. A
// failed digest adds nothing, so a later call tries that level again.
QByteArray MerkleZeroHash(int ALevel)
{
    static std::mutex lock;
    static std::vector<QByteArray> levels{QByteArray(c_MerkleHashSize, '\0')};
    std::lock_guard guard(lock);
    while (int(levels.size()) <= ALevel) {
        const QByteArray &below = levels.back();
        QByteArray next(c_MerkleHashSize, '\0');
        const auto *bytes = reinterpret_cast<const unsigned char *>(below.constData());
        if (!HashPair(bytes, bytes, reinterpret_cast<unsigned char *>(next.data())))
            return {};
        levels.push_back(next);
    }
    return levels[size_t(ALevel)];
}

bool MerkleRoot(const unsigned char *AHashes, std::int64_t ACount, std::int64_t APadTo, int AZeroLevel,
                unsigned char *ARoot)
{
    if (ACount <= 0 || APadTo < ACount)
        return false;
    std::vector<unsigned char> row(AHashes, AHashes + ACount * c_MerkleHashSize);
    std::int64_t width = APadTo;
    int level = AZeroLevel;
    // Five hashes padded to 8 shrink 5, 3, 2, 1 while width goes 8, 4, 2, 1; the odd last node
    // pairs with a zero root of level 0, then of level 1.
    while (width > 1) {
        const QByteArray zero = MerkleZeroHash(level);
        if (zero.size() != c_MerkleHashSize)
            return false;
        const auto *pad = reinterpret_cast<const unsigned char *>(zero.constData());
        const std::int64_t count = std::int64_t(row.size()) / c_MerkleHashSize;
        const std::int64_t next = (count + 1) / 2;
        for (std::int64_t i = 0; i < next; ++i) {
            const unsigned char *left = row.data() + 2 * i * c_MerkleHashSize;
            const unsigned char *right = 2 * i + 1 < count ? left + c_MerkleHashSize : pad;
            // Parents overwrite the row from the front; slot i is never past child 2 * i, so no
            // unread child is lost.
            if (!HashPair(left, right, row.data() + i * c_MerkleHashSize))
                return false;
        }
        row.resize(size_t(next * c_MerkleHashSize));
        width /= 2;
        ++level;
    }
    std::memcpy(ARoot, row.data(), c_MerkleHashSize);
    return true;
}

QByteArray MerkleRoot(const QByteArray &AHashes, std::int64_t APadTo, int AZeroLevel)
{
    QByteArray root(c_MerkleHashSize, '\0');
    if (!MerkleRoot(reinterpret_cast<const unsigned char *>(AHashes.constData()),
                    AHashes.size() / c_MerkleHashSize, APadTo, AZeroLevel,
                    reinterpret_cast<unsigned char *>(root.data())))
        return {};
    return root;
}

QByteArray WidenMerkleRoot(QByteArray ARoot, std::int64_t AFromLeaves, std::int64_t AToLeaves)
{
    // Going from 4 to 16 leaves appends zero subtrees of levels 2 and 3. Equal counts or an empty
    // root return ARoot unchanged.
    for (int level = MerkleLevel(AFromLeaves); (std::int64_t(1) << level) < AToLeaves && ARoot.size() == 32;
         ++level) {
        const QByteArray zero = MerkleZeroHash(level);
        QByteArray next(c_MerkleHashSize, '\0');
        if (zero.size() != c_MerkleHashSize ||
            !HashPair(reinterpret_cast<const unsigned char *>(ARoot.constData()),
                      reinterpret_cast<const unsigned char *>(zero.constData()),
                      reinterpret_cast<unsigned char *>(next.data())))
            return {};
        ARoot = next;
    }
    return ARoot;
}
