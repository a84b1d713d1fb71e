// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (c) Sonoquill developers
#pragma once

#include "app/uUpdateInfo.h"

#include <QString>
#include <QUrl>

#include <atomic>
#include <functional>

// The update server and the address that tells whether the Internet is
// reachable; the build's defaults, or those of the SONOQ_UPDATE_SERVER and
// SONOQ_CONNECTIVITY_CHECK environment (tests).
struct TUpdateServer {
    QUrl Base;
    QUrl ConnectivityCheck;
};
TUpdateServer DefaultUpdateServer();

// The update check's network work, blocking, for a worker thread (it has
// its own network access). Every request goes over HTTPS with the system's
// certificate checks (plus the CA file named by SONOQ_TEST_CA_FILE, for
// tests); a redirect to another host or to plain HTTP is refused. The
// results are the codes of the update dialog's log.
class TUpdateClient {
public:
    TUpdateClient(TUpdateServer AServer, const std::atomic<bool> *ACancel);

    bool Reachable(const QUrl &AUrl);
    // 1 valid, 0 received but corrupt, -1 .. -15 as the log names them, -2
    // when the network cannot be used at all.
    int DownloadInfoLatestRelease(TInfoLatestRelease &ARelease);
    // 1 on success with the bytes received; -2 .. -17 as the log names them.
    // A partial file is deleted on cancel or failure.
    int GetInstaller(const QString &AFileName, const QString &ASaveAs, qint64 &AReceived,
                     const std::function<void(int APercent)> &AProgress);

    // The cancel flag stopped the last request.
    bool Cancelled() const { return FCancel != nullptr && FCancel->load(); }

private:
    TUpdateServer FServer;
    const std::atomic<bool> *FCancel;
};

// Whether the file's digests match: MD5 always, SHA-256 when given (blocks
// of 64 KiB, progress in percent). 1 match, 0 mismatch, -1 unreadable, -2 cancelled.
int CompareInstallerDigests(const QString &APath, const QString &AMD5, const QString &ASHA256,
                            const std::atomic<bool> *ACancel, const std::function<void(int APercent)> &AProgress);
