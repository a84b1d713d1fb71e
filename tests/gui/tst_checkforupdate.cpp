// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (c) Sonoquill developers
#include "GuiTestSupport.h"
#include "UpdateServer.h"

#include "uCheckForUpdate.h"

#include <QDesktopServices>
#include <QFileDialog>
#include <QPushButton>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QtTest>

// Receives the addresses the dialog opens, as the desktop's installer would.
class TUrlCatcher : public QObject {
    Q_OBJECT
public:
    QList<QUrl> Urls;
public Q_SLOTS:
    // Has to be a slot, because QDesktopServices calls the handler by its name through the
    // meta-object.
    void Open(const QUrl &AUrl) { Urls << AUrl; }
};

// The update dialog against a local HTTPS server.
class TstCheckForUpdate : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // One server process serves the whole class; if it does not start, Qt Test skips the test
    // functions.
    void initTestCase() { QVERIFY(FServer.Start()); }
    // Runs before every test function and every data row, so each starts with the same
    // connectivity address.
    void init() { qputenv("SONOQ_CONNECTIVITY_CHECK", FServer.Url(QString()).toLocal8Bit()); }
    void checkResults_data();
    void checkResults();
    void serverNotConnectable();
    void downloads_data();
    void downloads();

private:
    // Picks the server's behaviour through the address in the environment. A dialog that already
    // exists follows a later change too, which downloads() relies on.
    void Use(const QString &ACase) { qputenv("SONOQ_UPDATE_SERVER", FServer.Url(ACase).toLocal8Bit()); }
    static void WaitIdle(TfrmCheckForUpdate &ADialog)
    {
        // The worker's end alone is not enough: the dialog also has to have enabled its Cancel
        // button again before the log and the buttons are checked.
        QTRY_VERIFY_WITH_TIMEOUT(!ADialog.WorkerRunning() && ADialog.CancelButton()->isEnabled(), 20000);
    }
    TUpdateServerProcess FServer;
};

// Each row names a server case, one line the log must contain and whether a download is then
// offered. Only the row with a newer release offers one.
void TstCheckForUpdate::checkResults_data()
{
    QTest::addColumn<QString>("server");
    QTest::addColumn<QString>("line");
    QTest::addColumn<bool>("download");
    QTest::newRow("newer") << u"ok"_s << u"The installed version of Sonoquill (v3.0.0.201) is out-of-date."_s << true;
    QTest::newRow("same") << u"same"_s << u"You already have the latest release of Sonoquill installed."_s << false;
    QTest::newRow("404") << u"s404"_s << u"Reading update info from server ... error (update info file cannot be found)."_s
                         << false;
    QTest::newRow("corrupt") << u"corrupt"_s << u"Reading update info from server ... error (update info file is corrupt)."_s
                             << false;
    // Puts a bare reason into the fixed log line, so the rows below differ only in the reason.
    const auto info = [](const char *AError) {
        return u"Reading update info from server ... error (%1)."_s.arg(QString::fromLatin1(AError));
    };
    QTest::newRow("401") << u"s401"_s << info("user authentication required") << false;
    QTest::newRow("403") << u"s403"_s << info("server status 'forbidden'") << false;
    QTest::newRow("408") << u"s408"_s << info("server timed out waiting for request") << false;
    QTest::newRow("500") << u"s500"_s << info("internal server error") << false;
    // This status has no text of its own and falls back to the general message, unlike 401, 403,
    // 404, 408 and 500.
    QTest::newRow("418") << u"s418"_s << info("reading data from update server failed") << false;
    // Must end in the same message as the plain 404 row above.
    QTest::newRow("error_404 in the body") << u"e404"_s << info("update info file cannot be found") << false;
    QTest::newRow("plain HTTP redirect")
        << u"redir"_s << u"Reading update info from server ... error (the server redirected to another host or to plain HTTP)."_s
        << false;
}

void TstCheckForUpdate::checkResults()
{
    QFETCH(QString, server);
    QFETCH(QString, line);
    QFETCH(bool, download);
    Use(server);
    TfrmCheckForUpdate dialog(nullptr, u"3.0.0.201"_s);
    dialog.show();
    dialog.CheckButton()->click();
    WaitIdle(dialog);
    // On failure the whole log is printed, because the missing line alone would not show what
    // happened instead.
    QVERIFY2(dialog.LogLines().contains(line), qPrintable(dialog.LogLines().join(u'\n')));
    QCOMPARE(dialog.DownloadButton()->isEnabled(), download);
    // Expected in the error rows as well: the connection check succeeds before reading the update
    // info fails.
    QVERIFY(dialog.LogLines().contains(u"Checking connection to update server ... update server is connectable."_s));
    // The closing failure line belongs to the error rows only. For s404 the right side is true;
    // for ok it is false because a download is offered, and for same because being up to date is
    // no failure.
    QCOMPARE(dialog.LogLines().contains(u"Check for update failed."_s), !download && server != u"same"_s);
}

void TstCheckForUpdate::serverNotConnectable()
{
    // Listening once lets the system choose a free port. After the close nobody answers there, so
    // the connection is refused at once instead of timing out.
    QTcpServer closed;
    QVERIFY(closed.listen(QHostAddress::LocalHost));
    // The port is read before close(), since a closed server reports 0.
    const quint16 port = closed.serverPort();
    closed.close();
    qputenv("SONOQ_UPDATE_SERVER", u"https://127.0.0.1:%1/ok"_s.arg(port).toLocal8Bit());
    TfrmCheckForUpdate dialog(nullptr, u"3.0.0.201"_s);
    dialog.show();
    dialog.CheckButton()->click();
    WaitIdle(dialog);
    QVERIFY2(dialog.LogLines().contains(
                 u"Checking connection to update server ... error (update server is not connectable)."_s),
             qPrintable(dialog.LogLines().join(u'\n')));
    QVERIFY(dialog.LogLines().contains(u"Check for update failed."_s));
}

// kept tells whether the file is still on disk afterwards: an installer that fails the integrity
// check stays, one that arrived incomplete is removed.
void TstCheckForUpdate::downloads_data()
{
    QTest::addColumn<QString>("server");
    QTest::addColumn<QString>("line");
    QTest::addColumn<bool>("kept");
    QTest::newRow("passes") << u"ok"_s << u"Downloaded installer file passed integrity check."_s << true;
    QTest::newRow("tampered") << u"tampered"_s << u"Downloaded installer file failed integrity check."_s << true;
    QTest::newRow("shorter than announced")
        << u"short"_s << u"Loading installer file from server ... error (download of a chunk of file data failed)."_s
        << false;
}

void TstCheckForUpdate::downloads()
{
    QFETCH(QString, server);
    QFETCH(QString, line);
    QFETCH(bool, kept);
    // The release is announced by the good server; the installer comes from the case's.
    Use(u"ok"_s);
    TfrmCheckForUpdate dialog(nullptr, u"3.0.0.201"_s);
    dialog.show();
    dialog.CheckButton()->click();
    WaitIdle(dialog);
    QVERIFY(dialog.DownloadButton()->isEnabled());
    // Switched only after the check has finished, so the release data comes from one case and the
    // installer from another.
    Use(server);
    QTemporaryDir target;
    QString failure;
    // Registered before the click, because the file dialog opens during it. A problem inside the
    // callback is reported through failure, which is checked afterwards.
    WhenModalOpens<QFileDialog>(failure, [&target](QFileDialog &ADialog, QString &) {
        ADialog.setDirectory(target.path());
        ADialog.selectFile(target.path());
        // accept() is protected in QFileDialog but public in QDialog. The call is virtual, so the
        // file dialog's own version still runs.
        static_cast<QDialog &>(ADialog).accept();
    });
    dialog.DownloadButton()->click();
    QVERIFY2(failure.isEmpty(), qPrintable(failure));
    QTRY_VERIFY_WITH_TIMEOUT(dialog.LogLines().contains(line), 20000);
    WaitIdle(dialog);
    // The dialog asks for a folder only; the file name is added by the program.
    QCOMPARE(dialog.InstallerPath(), target.path() + u"/sonoq301205.deb"_s);
    QCOMPARE(QFileInfo::exists(dialog.InstallerPath()), kept);
    // Update is offered only after a passed check. The tampered file exists too, but must not be
    // installable from here.
    QCOMPARE(dialog.UpdateButton()->isEnabled(), server == u"ok"_s);
    if (server != u"ok"_s)
        return;
    // "Update" hands the package to the desktop's installer.
    TUrlCatcher installer;
    // With the handler in place, opening the package reaches the catcher and no real installer
    // starts.
    QDesktopServices::setUrlHandler(u"file"_s, &installer, "Open");
    dialog.UpdateButton()->click();
    // Removed at once, because the handler is a local object that is about to be destroyed.
    QDesktopServices::unsetUrlHandler(u"file"_s);
    QCOMPARE(installer.Urls, QList<QUrl>{QUrl::fromLocalFile(dialog.InstallerPath())});
    // Handing over the package also closes the dialog.
    QVERIFY(!dialog.isVisible());
}

QTEST_MAIN(TstCheckForUpdate)
#include "tst_checkforupdate.moc"
