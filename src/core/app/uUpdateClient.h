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
//
// ConnectTimeout bounds the time until a request is on its way (connection
// and TLS handshake); IdleTimeout the time the server may then stay silent,
// before its answer and between two pieces of it. SONOQ_UPDATE_TIMEOUTS
// ("connect,idle" in milliseconds) shortens them for tests.
struct TUpdateServer {
    QUrl Base;
    QUrl ConnectivityCheck;
    int ConnectTimeout = 15000;
    int IdleTimeout = 30000;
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
    // 1 valid, 0 received but corrupt, -1 cancelled, otherwise the codes of
    // the log: -3 no connection within the connect time-out, -5 the request
    // failed or had no answer within the idle time-out, -7 .. -12 the
    // server's status, -13 the body broke off, -14 a missing info file.
    int DownloadInfoLatestRelease(TInfoLatestRelease &ARelease);
    // 1 on success with the bytes received; -1 cancelled; -3 .. -12 as for
    // the info file, -13 no Content-Length, -14 one too small, -15 the body
    // broke off or came short, -16 the target cannot be created, -17 a write
    // failed. A partial file is deleted on cancel or failure.
    int GetInstaller(const QString &AFileName, const QString &ASaveAs, qint64 &AReceived,
                     const std::function<void(int APercent)> &AProgress);

    // The cancel flag stopped the last request.
    bool Cancelled() const { return FCancel != nullptr && FCancel->load(); }

private:
    TUpdateServer FServer;
    const std::atomic<bool> *FCancel;
};

// Whether the file's digests match: MD5 always, SHA-256 when given (blocks
// of 64 KiB, progress in percent).
enum TDigestResult { drMatch, drMismatch, drCannotOpen, drReadFailed, drCancelled };
TDigestResult CompareInstallerDigests(const QString &APath, const QString &AMD5, const QString &ASHA256,
                                      const std::atomic<bool> *ACancel,
                                      const std::function<void(int APercent)> &AProgress);
