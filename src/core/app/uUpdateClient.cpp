// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (c) Sonoquill developers
#include "app/uUpdateClient.h"

#include "uVersion.h"

#include <QCryptographicHash>
#include <QEventLoop>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QTimer>

#include <cmath>
#include <memory>

namespace {

// Talks to the update server: probes whether a URL answers, fetches the release description,
// downloads an installer and compares its digests. The network calls go through Exchange, which
// blocks its caller on a local event loop while data, redirects and cancel polling are handled,
// and returns a TExchange. DownloadInfoLatestRelease and GetInstaller translate that into result
// codes, 1 for success and negative for failure. The order in which they test its fields matters,
// since a stopped transfer can satisfy more than one test.
constexpr int i_RedirectRefused = -18;

QUrl FromEnvironment(const char *AName, const char *ADefault)
{
    const QString value = qEnvironmentVariable(AName);
    return QUrl(value.isEmpty() ? QString::fromLatin1(ADefault) : value);
}

QNetworkRequest Request(const QUrl &AUrl)
{
    QNetworkRequest request(AUrl);
    request.setHeader(QNetworkRequest::UserAgentHeader, QStringLiteral("Sonoquill"));
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    // With this policy a redirect waits until redirectAllowed is emitted, which lets Exchange
    // judge the target first.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::UserVerifiedRedirectPolicy);
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    tls.setPeerVerifyMode(QSslSocket::VerifyPeer);
    if (const QString ca = qEnvironmentVariable("SONOQ_TEST_CA_FILE"); !ca.isEmpty())
        tls.addCaCertificates(QSslCertificate::fromPath(ca));
    request.setSslConfiguration(tls);
    return request;
}

// Runs one request to its end on a local event loop; redirects only to
// https on the same host; the cancel flag aborts it. AOnData sees the body
// as it comes (with the status known).
struct TExchange {
    int Status = 0;
    bool NetworkError = false;
    bool RedirectRefused = false;
    bool Cancelled = false;
    qint64 ContentLength = -1;
    QByteArray Body;
};

TExchange Exchange(QNetworkAccessManager &AManager, const QUrl &AUrl, bool AHead, const std::atomic<bool> *ACancel,
                   const std::function<bool(QNetworkReply &)> &AOnData = {})
{
    TExchange result;
    std::unique_ptr<QNetworkReply> reply(AHead ? AManager.head(Request(AUrl)) : AManager.get(Request(AUrl)));
    QEventLoop loop;
    // AUrl is the address first asked for, so each hop of a redirect chain is held to the original
    // host, not to the hop before.
    QObject::connect(reply.get(), &QNetworkReply::redirected, reply.get(), [&result, &reply, AUrl](const QUrl &ATo) {
        if (ATo.scheme() == QStringLiteral("https") && ATo.host() == AUrl.host()) {
            Q_EMIT reply->redirectAllowed();
            return;
        }
        result.RedirectRefused = true;
        reply->abort();
    });
    QObject::connect(reply.get(), &QNetworkReply::metaDataChanged, reply.get(), [&result, &reply] {
        result.Status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
        result.ContentLength = length.isValid() ? length.toLongLong() : -1;
    });
    if (AOnData)
        QObject::connect(reply.get(), &QNetworkReply::readyRead, reply.get(), [&reply, &AOnData, &result] {
            if (!AOnData(*reply)) {
                // A false from AOnData also sets Cancelled, so a caller that stops the transfer
                // for its own reason must test that reason before Cancelled.
                result.Cancelled = true;
                reply->abort();
            }
        });
    QObject::connect(reply.get(), &QNetworkReply::finished, &loop, &QEventLoop::quit);
    // Polling every 50 ms lets a cancel work even when the server sends nothing and no other
    // signal fires.
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, reply.get(), [&] {
        if (ACancel != nullptr && ACancel->load()) {
            result.Cancelled = true;
            reply->abort();
        }
    });
    watch.start(50);
    // A reply that is already finished would not emit finished again, and exec would then never
    // return.
    if (!reply->isFinished())
        loop.exec();
    result.Status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // Qt also reports an error for replies such as 404. Requiring status 0 keeps NetworkError for
    // exchanges that got no HTTP answer; the others go through StatusCode.
    result.NetworkError = reply->error() != QNetworkReply::NoError && result.Status == 0;
    if (!AOnData)
        result.Body = reply->readAll();
    return result;
}

// Statuses without a case of their own share -12, for example 503.
int StatusCode(int AStatus)
{
    switch (AStatus) {
    case 401: return -7;
    case 403: return -8;
    case 404: return -9;
    case 408: return -10;
    case 500: return -11;
    default: return -12;
    }
}

} // namespace

TUpdateServer DefaultUpdateServer()
{
    return {FromEnvironment("SONOQ_UPDATE_SERVER", s_UpdateServer),
            FromEnvironment("SONOQ_CONNECTIVITY_CHECK", s_URLConnectivityCheck)};
}

TUpdateClient::TUpdateClient(TUpdateServer AServer, const std::atomic<bool> *ACancel)
    : FServer(std::move(AServer)), FCancel(ACancel)
{
}

bool TUpdateClient::Reachable(const QUrl &AUrl)
{
    QNetworkAccessManager manager;
    const TExchange exchange = Exchange(manager, AUrl, true, FCancel);
    // A 404 or 500 still proves that the server answered, so it counts as reachable.
    return !exchange.Cancelled && exchange.Status > 0;
}

int TUpdateClient::DownloadInfoLatestRelease(TInfoLatestRelease &ARelease)
{
    ARelease = {};
    QNetworkAccessManager manager;
    QUrl url = FServer.Base;
    url.setPath(FServer.Base.path() + QStringLiteral("/files/latest_.txt"));
    const TExchange exchange = Exchange(manager, url, false, FCancel);
    if (exchange.RedirectRefused)
        return i_RedirectRefused;
    if (exchange.Cancelled || Cancelled())
        return -1;
    if (exchange.NetworkError)
        return -5;
    if (exchange.Status != 200)
        return StatusCode(exchange.Status);
    switch (ParseUpdateInfo(exchange.Body, ARelease)) {
    case uirMissing:
        return -14;
    case uirCorrupt:
        return 0;
    case uirValid:
        break;
    }
    return 1;
}

int TUpdateClient::GetInstaller(const QString &AFileName, const QString &ASaveAs, qint64 &AReceived,
                                const std::function<void(int APercent)> &AProgress)
{
    AReceived = 0;
    QFile file(ASaveAs);
    // Opening truncates an existing file before the request is sent. Once it is open, a later
    // failure removes the file through fail, and AReceived stays 0.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return -16;
    QNetworkAccessManager manager;
    QUrl url = FServer.Base;
    url.setPath(FServer.Base.path() + QStringLiteral("/files/") + AFileName);
    bool writeFailed = false;
    bool tooShortAnnounced = false;
    qint64 received = 0;
    const TExchange exchange =
        Exchange(manager, url, false, FCancel, [&](QNetworkReply &AReply) {
            const int status = AReply.attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
            if (status != 200)
                return true; // an error page: read and thrown away
            const QVariant length = AReply.header(QNetworkRequest::ContentLengthHeader);
            const qint64 total = length.isValid() ? length.toLongLong() : -1;
            // An announced length of 102399 stops the download at once, while 102400 goes on. A
            // length of -1, not announced, is not judged here.
            if (total >= 0 && total <= 102399) {
                tooShortAnnounced = true;
                return false;
            }
            const QByteArray bytes = AReply.readAll();
            received += bytes.size();
            if (file.write(bytes) != bytes.size())
                writeFailed = true;
            if (AProgress && total > 0)
                AProgress(int(std::lround(double(received) * 100 / double(total))));
            return true;
        });
    file.close();
    const auto fail = [&file](int ACode) {
        file.remove();
        return ACode;
    };
    if (exchange.RedirectRefused)
        return fail(i_RedirectRefused);
    // Has to come before the Cancelled test: the callback's false set that flag too, and the
    // result would be -1 instead of -14.
    if (tooShortAnnounced)
        return fail(-14);
    if (exchange.Cancelled || Cancelled())
        return fail(-1);
    if (exchange.Status != 200 && exchange.Status != 0)
        return fail(StatusCode(exchange.Status));
    if (exchange.NetworkError)
        return fail(-5);
    // A body that ended before its announced length is a failed read.
    if (exchange.ContentLength >= 0 && received != exchange.ContentLength)
        return fail(-15);
    if (writeFailed)
        return fail(-17);
    AReceived = received;
    return 1;
}

// Returns 1 when the digests match, 0 when they differ, -1 when the file cannot be read and -2 on
// cancel. Both hashes are fed from one pass in 64 KiB blocks, so memory use does not grow with the
// file.
int CompareInstallerDigests(const QString &APath, const QString &AMD5, const QString &ASHA256,
                            const std::atomic<bool> *ACancel, const std::function<void(int APercent)> &AProgress)
{
    QFile file(APath);
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    QCryptographicHash md5(QCryptographicHash::Md5);
    QCryptographicHash sha256(QCryptographicHash::Sha256);
    const qint64 size = file.size();
    qint64 done = 0;
    for (;;) {
        if (ACancel != nullptr && ACancel->load())
            return -2;
        const QByteArray block = file.read(65536);
        if (block.isEmpty())
            break;
        md5.addData(block);
        sha256.addData(block);
        done += block.size();
        // Multiplying before dividing keeps the whole-number percentage: 131072 of 196608 bytes
        // gives 66. An empty file reports no progress.
        if (AProgress && size > 0)
            AProgress(int(done * 100 / size));
    }
    // read returns an empty block both at the end of the file and on an error; this tells them
    // apart.
    if (file.error() != QFile::NoError)
        return -1;
    const bool md5Ok = QString::fromLatin1(md5.result().toHex()).compare(AMD5, Qt::CaseInsensitive) == 0;
    // An empty ASHA256 counts as a match, so the MD5 comparison alone then decides.
    const bool shaOk = ASHA256.isEmpty() ||
                       QString::fromLatin1(sha256.result().toHex()).compare(ASHA256, Qt::CaseInsensitive) == 0;
    return md5Ok && shaOk ? 1 : 0;
}
