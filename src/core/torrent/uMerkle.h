// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (c) Sonoquill developers
#pragma once

#include <QByteArray>

#include <cstdint>

// BitTorrent v2 hashes a file as a binary tree of SHA-256 digests over its
// 16 KiB blocks; missing leaves on the right are 32 zero bytes.
inline constexpr std::int64_t c_MerkleBlockSize = 16 * 1024;
inline constexpr int c_MerkleHashSize = 32;

QByteArray Sha256Digest(const QByteArray &ABytes);
// The smallest power of two not below ACount (1 for 0).
std::int64_t MerkleLeafCount(std::int64_t ACount);
// The root of a subtree of 2^ALevel leaves that are all zero.
QByteArray MerkleZeroHash(int ALevel);
// The root over AHashes (32 bytes each, ACount of them) as the bottom row of
// a tree of APadTo leaves (a power of two not below ACount), the missing
// ones being roots of zero subtrees of 2^AZeroLevel leaves. False when
// digesting fails.
bool MerkleRoot(const unsigned char *AHashes, std::int64_t ACount, std::int64_t APadTo, int AZeroLevel,
                unsigned char *ARoot);
QByteArray MerkleRoot(const QByteArray &AHashes, std::int64_t APadTo, int AZeroLevel = 0);
// A root over AFromLeaves leaves widened to ATo leaves (both powers of two)
// by zero leaves on the right.
QByteArray WidenMerkleRoot(QByteArray ARoot, std::int64_t AFromLeaves, std::int64_t AToLeaves);
// log2 of a power of two.
int MerkleLevel(std::int64_t APowerOfTwo);
