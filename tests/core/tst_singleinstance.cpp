// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (c) Sonoquill developers
#include "app/uSingleInstance.h"

#include <QLocalSocket>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <future>

// Checks that a folder admits one owner at a time, that a second instance is refused without an
// error text, and that lines sent by clients reach the owner and are answered. Each test has its
// own temporary folder, so no token is left over from another test. Client calls run on a second
// thread while the test thread keeps its event loop turning.
class TstSingleInstance : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void secondInstanceIsRefusedAndRaisesFirst();
    void tokenIsFreedWithItsOwner();
    void otherLinesReachTheOwner();
};

void TstSingleInstance::secondInstanceIsRefusedAndRaisesFirst()
{
    QTemporaryDir folder;
    TSingleInstance first(folder.path());
    QString error;
    QVERIFY(first.IsFirstInstance(&error));
    QVERIFY(error.isEmpty());

    TSingleInstance second(folder.path());
    QVERIFY(!second.IsFirstInstance(&error));
    QVERIFY2(error.isEmpty(), qPrintable(error));

    QSignalSpy raised(&first, &TSingleInstance::RaiseRequested);
    // The client blocks, so it runs beside the event loop that serves it.
    auto answer = std::async(std::launch::async,
                             [name = second.ServerName()] { return TSingleInstance::RestoreWindow(name); });
    QTRY_COMPARE(raised.size(), 1);
    // Polls with a zero wait so that events go on being handled; calling get() at once would block
    // the loop that has to answer.
    QTRY_VERIFY(answer.wait_for(std::chrono::milliseconds(0)) == std::future_status::ready);
    QVERIFY(answer.get());
}

void TstSingleInstance::tokenIsFreedWithItsOwner()
{
    QTemporaryDir folder;
    {
        // The inner scope destroys the first owner before the next one asks for the token.
        TSingleInstance first(folder.path());
        QVERIFY(first.IsFirstInstance());
    }
    TSingleInstance next(folder.path());
    QVERIFY(next.IsFirstInstance());
    QVERIFY(QFile::exists(next.ServerName()));
}

void TstSingleInstance::otherLinesReachTheOwner()
{
    QTemporaryDir folder;
    TSingleInstance owner(folder.path());
    QVERIFY(owner.IsFirstInstance());
    // Only "*" is answered with "1", so that reply also proves the line arrived unchanged.
    connect(&owner, &TSingleInstance::LineReceived, this, [](const QString &ALine, QLocalSocket *AClient) {
        TSingleInstance::Reply(AClient,
                               ALine == QStringLiteral("*") ? QStringLiteral("1") : QStringLiteral("?"));
    });
    auto answer = std::async(std::launch::async, [name = owner.ServerName()] {
        return TSingleInstance::SendLine(name, QStringLiteral("*"), 3000);
    });
    QTRY_VERIFY(answer.wait_for(std::chrono::milliseconds(0)) == std::future_status::ready);
    QCOMPARE(answer.get(), QStringLiteral("1"));
}

QTEST_GUILESS_MAIN(TstSingleInstance)
#include "tst_singleinstance.moc"
