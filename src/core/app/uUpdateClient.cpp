// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (c) Sonoquill developers
#include "app/uUpdateClient.h"

#include "misc/uAtomicFile.h"

#include "uVersion.h"

#include <QCryptographicHash>
#include <QEventLoop>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QStringList>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <memory>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Asks the update server for the latest release, downloads its installer and compares a file with
// the expected digests. Requests go through Exchange, which blocks the caller on a local event
// loop and reports in a TExchange how the transfer ended. The client methods then turn that into a
// result code, 1 for success and 0 or less for a failure. They test the outcomes in a fixed order,
// because one failed transfer can set several fields at once and the first match names the cause.
constexpr int i_RedirectRefused = -18;

// A variable that is set but empty counts as not set, so the default is used.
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
    // With this policy a redirect waits until redirectAllowed is emitted, which Exchange does
    // after checking the target.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::UserVerifiedRedirectPolicy);
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    tls.setPeerVerifyMode(QSslSocket::VerifyPeer);
    if (const QString ca = qEnvironmentVariable("SONOQ_TEST_CA_FILE"); !ca.isEmpty())
        tls.addCaCertificates(QSslCertificate::fromPath(ca));
    request.setSslConfiguration(tls);
    return request;
}

// Runs one request to its end on a local event loop; redirects only to
// https on the same host; the cancel flag aborts it, and so does a server
// that does not take the request within the connect time-out or then stays
// silent for longer than the idle time-out. AOnData sees the body as it
// comes (with the status known) and returns false to stop the transfer.
struct TExchange {
    // 0 as long as no HTTP answer has come; the callers take it as "no answer".
    int Status = 0;
    bool RedirectRefused = false;
    bool Cancelled = false;
    bool Stopped = false;
    bool ConnectTimedOut = false;
    // The transfer failed below HTTP: no answer, or a body that broke off.
    bool TransportFailed = false;
    // -1 when the header is missing, which differs from an announced length of 0.
    qint64 ContentLength = -1;
    QByteArray Body;
};

bool IsTransportError(QNetworkReply::NetworkError AError)
{
    // Errors 201..299 and 401..499 stand for the server's own status codes.
    const int code = int(AError);
    // A 404 arrives as ContentNotFoundError (203) and is no transport error, while
    // ConnectionRefusedError (1) is one.
    return AError != QNetworkReply::NoError && !(code > 200 && code < 300) && !(code > 400 && code < 500);
}

// One single-shot timer serves both time-outs: connectPhase and alive restart it with their own
// limit, and the connecting flag tells which of them ran out. Time-out, cancel, refused redirect
// and a stop by AOnData all abort the reply; its finished signal then ends the loop, and the
// fields of the result tell the cases apart.
TExchange Exchange(QNetworkAccessManager &AManager, const TUpdateServer &AServer, const QUrl &AUrl,
                   bool AHead, const std::atomic<bool> *ACancel,
                   const std::function<bool(QNetworkReply &)> &AOnData = {})
{
    TExchange result;
    std::unique_ptr<QNetworkReply> reply(AHead ? AManager.head(Request(AUrl)) : AManager.get(Request(AUrl)));
    QEventLoop loop;
    QTimer deadline;
    deadline.setSingleShot(true);
    bool connecting = true;
    const auto connectPhase = [&] {
        connecting = true;
        deadline.start(AServer.ConnectTimeout);
    };
    // Any sign of the server restarts the idle time.
    const auto alive = [&] {
        connecting = false;
        deadline.start(AServer.IdleTimeout);
    };
    QObject::connect(&deadline, &QTimer::timeout, reply.get(), [&] {
        result.ConnectTimedOut = connecting;
        result.TransportFailed = true;
        reply->abort();
    });
    // A redirect may open a new connection, which gets the connect time-out afresh.
    QObject::connect(reply.get(), &QNetworkReply::socketStartedConnecting, reply.get(), connectPhase);
    QObject::connect(reply.get(), &QNetworkReply::encrypted, reply.get(), alive);
    QObject::connect(reply.get(), &QNetworkReply::requestSent, reply.get(), alive);
    QObject::connect(reply.get(), &QNetworkReply::downloadProgress, reply.get(), alive);
    QObject::connect(reply.get(), &QNetworkReply::redirected, reply.get(),
                     [&result, &reply, AUrl](const QUrl &ATo) {
                         // Compared with the host of the first request, so a chain of redirects
                         // cannot leave it step by step.
                         if (ATo.scheme() == QStringLiteral("https") && ATo.host() == AUrl.host()) {
                             Q_EMIT reply->redirectAllowed();
                             return;
                         }
                         result.RedirectRefused = true;
                         reply->abort();
                     });
    QObject::connect(reply.get(), &QNetworkReply::metaDataChanged, reply.get(), [&result, &reply, &alive] {
        alive();
        result.Status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
        result.ContentLength = length.isValid() ? length.toLongLong() : -1;
    });
    // Without a callback the body stays in the reply and is read in one piece after the loop.
    if (AOnData)
        QObject::connect(reply.get(), &QNetworkReply::readyRead, reply.get(),
                         [&reply, &AOnData, &result, &alive] {
                             alive();
                             if (!AOnData(*reply)) {
                                 result.Stopped = true;
                                 reply->abort();
                             }
                         });
    QObject::connect(reply.get(), &QNetworkReply::finished, &loop, &QEventLoop::quit);
    // The cancel flag is a plain atomic that sends no signal, so it is polled every 50 ms while
    // the loop runs.
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, reply.get(), [&] {
        if (ACancel != nullptr && ACancel->load()) {
            result.Cancelled = true;
            reply->abort();
        }
    });
    watch.start(50);
    // Started by hand as well, so that the time before the socket begins to connect, such as the
    // name lookup, is limited too.
    connectPhase();
    // If the reply has already finished, its signal is past and nothing would end the loop.
    if (!reply->isFinished())
        loop.exec();
    deadline.stop();
    result.Status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // abort() leaves an error in the reply too; a cancel or a stop by the callback must not count
    // as a broken transfer.
    if (!result.Stopped && !result.Cancelled && IsTransportError(reply->error()))
        result.TransportFailed = true;
    if (!AOnData && reply->isOpen())
        result.Body = reply->readAll();
    return result;
}

// Statuses without a code of their own share -12, for example 503.
int StatusCode(int AStatus)
{
    switch (AStatus) {
    case 401:
        return -7;
    case 403:
        return -8;
    case 404:
        return -9;
    case 408:
        return -10;
    case 500:
        return -11;
    default:
        return -12;
    }
}

} // namespace

TUpdateServer DefaultUpdateServer()
{
    TUpdateServer server{FromEnvironment("SONOQ_UPDATE_SERVER", s_UpdateServer),
                         FromEnvironment("SONOQ_CONNECTIVITY_CHECK", s_URLConnectivityCheck)};
    const QStringList timeouts = qEnvironmentVariable("SONOQ_UPDATE_TIMEOUTS").split(u',');
    // Two numbers in milliseconds, connect then idle, as in "5000,20000". Both must be valid and
    // above 0, or both defaults stay; an unset variable splits into one empty item and ends here.
    if (timeouts.size() == 2) {
        bool connectOk = false;
        bool idleOk = false;
        const int connect = timeouts[0].toInt(&connectOk);
        const int idle = timeouts[1].toInt(&idleOk);
        if (connectOk && idleOk && connect > 0 && idle > 0) {
            server.ConnectTimeout = connect;
            server.IdleTimeout = idle;
        }
    }
    return server;
}

// Only the pointer to the flag is kept, so the flag must outlive the client.
TUpdateClient::TUpdateClient(TUpdateServer AServer, const std::atomic<bool> *ACancel)
    : FServer(std::move(AServer)), FCancel(ACancel)
{
}

bool TUpdateClient::Reachable(const QUrl &AUrl)
{
    QNetworkAccessManager manager;
    const TExchange exchange = Exchange(manager, FServer, AUrl, true, FCancel);
    // Any HTTP status will do, even 404 or 500: the question is whether a server answers, not what
    // it says.
    return !exchange.Cancelled && !exchange.ConnectTimedOut && exchange.Status > 0;
}

int TUpdateClient::DownloadInfoLatestRelease(TInfoLatestRelease &ARelease)
{
    ARelease = {};
    QNetworkAccessManager manager;
    QUrl url = FServer.Base;
    url.setPath(FServer.Base.path() + QStringLiteral("/files/latest_.txt"));
    const TExchange exchange = Exchange(manager, FServer, url, false, FCancel);
    // Tested first, because the abort that follows a refused redirect also looks like a transport
    // failure.
    if (exchange.RedirectRefused)
        return i_RedirectRefused;
    // The flag is asked once more, as the transfer may end between two polls.
    if (exchange.Cancelled || Cancelled())
        return -1;
    if (exchange.ConnectTimedOut)
        return -3;
    if (exchange.Status == 0)
        return -5;
    // Before the transport test, so that an error status is reported even if its page broke off.
    if (exchange.Status != 200)
        return StatusCode(exchange.Status);
    // Status 200 with a body cut short: the partial text is not parsed.
    if (exchange.TransportFailed)
        return -13;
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

// Shares its first codes with DownloadInfoLatestRelease, but -13 and -14 mean something else here:
// no usable length, and a length that is too small. A caller must know which method a code came
// from.
int TUpdateClient::GetInstaller(const QString &AFileName, const QString &ASaveAs, qint64 &AReceived,
                                const std::function<void(int APercent)> &AProgress)
{
    AReceived = 0;
    // The installer takes its name only when it is complete: a failed
    // download leaves no part of it and keeps a file of that name as it was.
    // A link under the name is refused, not followed.
    TAtomicFile file;
    // Opened before any request, so a target that cannot be written costs no download.
    if (!file.Open(ASaveAs))
        return -16;
    QNetworkAccessManager manager;
    QUrl url = FServer.Base;
    url.setPath(FServer.Base.path() + QStringLiteral("/files/") + AFileName);
    bool writeFailed = false;
    bool lengthMissing = false;
    bool tooShortAnnounced = false;
    qint64 received = 0;
    const TExchange exchange = Exchange(manager, FServer, url, false, FCancel, [&](QNetworkReply &AReply) {
        const int status = AReply.attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        if (status != 200)
            return true; // an error page: read and thrown away
        const QVariant length = AReply.header(QNetworkRequest::ContentLengthHeader);
        bool lengthOk = false;
        const qint64 total = length.isValid() ? length.toLongLong(&lengthOk) : -1;
        if (!lengthOk || total < 0) {
            lengthMissing = true;
            return false;
        }
        // An announced length of 102399 bytes is refused and 102400 is accepted; stopping at the
        // first chunk saves the rest of the transfer.
        if (total <= 102399) {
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
    const auto fail = [&file](int ACode) {
        file.Cancel();
        return ACode;
    };
    if (exchange.RedirectRefused)
        return fail(i_RedirectRefused);
    if (exchange.Cancelled || Cancelled())
        return fail(-1);
    if (exchange.ConnectTimedOut)
        return fail(-3);
    if (exchange.Status == 0)
        return fail(-5);
    if (exchange.Status != 200)
        return fail(StatusCode(exchange.Status));
    // An empty body gives no chunk to look at: the header decides here.
    if (lengthMissing || exchange.ContentLength < 0)
        return fail(-13);
    // With a length of 0 the callback may never run and its flags stay false; the header's value
    // still leads to -14.
    if (tooShortAnnounced || exchange.ContentLength <= 102399)
        return fail(-14);
    // A body that broke off, stalled or ended before its announced length.
    if (exchange.TransportFailed || received != exchange.ContentLength)
        return fail(-15);
    // Commit comes after all the checks, since it gives the file its final name. A write that
    // failed on the way is reported here, after the transfer's own errors.
    if (writeFailed || !file.Commit())
        return fail(-17);
    // Set on success alone; after a failure the caller finds 0.
    AReceived = received;
    return 1;
}

// Feeds both digests in a single pass over the file, so it is read once. The MD5 must match in any
// case; the SHA-256 is compared when one is given.
TDigestResult CompareInstallerDigests(const QString &APath, const QString &AMD5, const QString &ASHA256,
                                      const std::atomic<bool> *ACancel,
                                      const std::function<void(int APercent)> &AProgress)
{
    QFile file(APath);
    if (!file.open(QIODevice::ReadOnly))
        return drCannotOpen;
    QCryptographicHash md5(QCryptographicHash::Md5);
    QCryptographicHash sha256(QCryptographicHash::Sha256);
    const qint64 size = file.size();
    qint64 done = 0;
    QByteArray block(65536, Qt::Uninitialized);
    for (;;) {
        if (ACancel != nullptr && ACancel->load())
            return drCancelled;
        // The block is reused, so just the bytes of this read may be hashed: a file of 70000 bytes
        // gives 65536 and then 4464. A negative count is an error, 0 the end of the file.
        const qint64 got = file.read(block.data(), block.size());
        if (got < 0)
            return drReadFailed;
        if (got == 0)
            break;
        const QByteArrayView part(block.constData(), got);
        md5.addData(part);
        sha256.addData(part);
        done += got;
        // The size was taken before reading; the cap keeps the figure at 100 if the file grows
        // meanwhile, and an empty file skips the division.
        if (AProgress && size > 0)
            AProgress(int(std::min<qint64>(done * 100 / size, 100)));
    }
    // toHex gives lower case, while the expected digest may be written in capitals.
    const bool md5Ok = QString::fromLatin1(md5.result().toHex()).compare(AMD5, Qt::CaseInsensitive) == 0;
    const bool shaOk =
        ASHA256.isEmpty() ||
        QString::fromLatin1(sha256.result().toHex()).compare(ASHA256, Qt::CaseInsensitive) == 0;
    return md5Ok && shaOk ? drMatch : drMismatch;
}
