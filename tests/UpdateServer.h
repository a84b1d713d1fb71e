// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (c) Sonoquill developers
#pragma once

#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

// The local HTTPS update server of tests/acceptance/update_server.py with a
// certificate made for the run, trusted through SONOQ_TEST_CA_FILE.
class TUpdateServerProcess {
public:
    bool Start()
    {
        const QString cert = FDir.filePath(QStringLiteral("cert.pem"));
        const QString key = FDir.filePath(QStringLiteral("key.pem"));
        // Blocks until the key pair exists. The key is left without a passphrase so that the
        // server can load it unattended, and the address is put in subjectAltName because TLS
        // clients match the host of the URL against it.
        if (QProcess::execute(QStringLiteral("openssl"),
                              {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"),
                               QStringLiteral("rsa:2048"), QStringLiteral("-nodes"),
                               QStringLiteral("-keyout"), key, QStringLiteral("-out"), cert,
                               QStringLiteral("-days"), QStringLiteral("1"), QStringLiteral("-subj"),
                               QStringLiteral("/CN=127.0.0.1"), QStringLiteral("-addext"),
                               QStringLiteral("subjectAltName=IP:127.0.0.1")}) != 0)
            return false;
        // Set in the test's own process, so it must happen before the code under test looks for
        // the certificate.
        qputenv("SONOQ_TEST_CA_FILE", cert.toLocal8Bit());
        FServer.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        FServer.start(QStringLiteral("python3"), {QFINDTESTDATA("acceptance/update_server.py"), cert, key});
        // The first line on standard output is the port. Text that is no number becomes 0 and
        // makes the start fail.
        if (!FServer.waitForReadyRead(20000))
            return false;
        FPort = FServer.readLine().trimmed().toInt();
        return FPort > 0;
    }
    ~TUpdateServerProcess()
    {
        // Waiting after the kill reaps the process before the members, the certificate folder
        // among them, are destroyed.
        FServer.kill();
        FServer.waitForFinished();
    }
    QString Url(const QString &ACase) const
    {
        return QStringLiteral("https://127.0.0.1:%1/%2").arg(FPort).arg(ACase);
    }
    int Port() const { return FPort; }

private:
    QTemporaryDir FDir;
    QProcess FServer;
    int FPort = 0;
};
