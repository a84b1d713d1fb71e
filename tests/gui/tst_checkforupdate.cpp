// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (c) Sonoquill developers
#include "GuiTestSupport.h"
#include "UpdateServer.h"

#include "app/uMemIniFiles.h"
#include "uCheckForUpdate.h"
#include "uMain.h"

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
    // Urls keep their order of arrival and repeats stay in, so downloads() can compare the whole
    // list and would notice a second hand-over.
    QList<QUrl> Urls;
public Q_SLOTS:
    // QDesktopServices finds this slot by the string "Open" given to setUrlHandler(), so a rename
    // here has to be made there too.
    void Open(const QUrl &AUrl) { Urls << AUrl; }
};

// The update dialog against a local HTTPS server.
class TstCheckForUpdate : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(FServer.Start());
        // Short enough for the stalling servers; the others answer at once.
        qputenv("SONOQ_UPDATE_TIMEOUTS", "3000,3000");
    }
    // Qt Test runs this before each data row as well, so the dead connectivity address set by
    // downloadChecksConnections() does not reach the next row. The update server address is not
    // reset here; the tests set it themselves.
    void init() { qputenv("SONOQ_CONNECTIVITY_CHECK", FServer.Url(QString()).toLocal8Bit()); }
    void checkResults_data();
    void checkResults();
    void serverNotConnectable();
    void downloads_data();
    void downloads();
    void downloadChecksConnections_data();
    void downloadChecksConnections();
    void silentCheckLeavesTheWindowUsable();
    void silentCheckShowsANewerRelease();

private:
    // The environment belongs to the whole process and the value stays until it is replaced.
    // downloads() uses this to switch servers between the check and the download on one open
    // dialog.
    void Use(const QString &ACase) { qputenv("SONOQ_UPDATE_SERVER", FServer.Url(ACase).toLocal8Bit()); }
    // A fresh user's main window.
    struct TWindow {
        // The folders are deleted together with this struct. Tests declare it before the form, so
        // that on leaving the test the form is destroyed first and its folders are still there.
        QTemporaryDir AppData;
        QTemporaryDir Program;
        std::unique_ptr<TfrmSonoQ3> Open() const
        {
            return std::make_unique<TfrmSonoQ3>(QStringList{u"sonoq"_s}, AppData.path() + u'/',
                                                Program.path());
        }
    };
    // A port where nothing listens.
    static quint16 ClosedPort()
    {
        // listen() without a port number lets the system choose a free one. The destructor closes
        // the socket on return, so the number returned has no listener behind it; 0 tells the
        // caller that no port could be had.
        QTcpServer closed;
        if (!closed.listen(QHostAddress::LocalHost))
            return 0;
        return closed.serverPort();
    }
    // Clicks "Download" and picks ATarget as the folder.
    static void DownloadTo(TfrmCheckForUpdate &ADialog, const QString &ATarget, QString &AFailure)
    {
        // This is set up before the click, because a modal file dialog can hold click() until it
        // is answered. ATarget is captured by value, so the handler does not depend on the
        // caller's string.
        WhenModalOpens<QFileDialog>(AFailure, [ATarget](QFileDialog &AFiles, QString &) {
            AFiles.setDirectory(ATarget);
            AFiles.selectFile(ATarget);
            // accept() is protected in QFileDialog but public in QDialog. The call is virtual, so
            // the file dialog's own handling of the selection still runs.
            static_cast<QDialog &>(AFiles).accept();
        });
        ADialog.DownloadButton()->click();
    }
    static void WaitIdle(TfrmCheckForUpdate &ADialog)
    {
        // Both conditions are needed: the worker has ended and the dialog has taken note of it by
        // enabling "Cancel". The macro keeps the event loop running meanwhile. On a timeout it
        // returns from this helper, not from the calling test.
        QTRY_VERIFY_WITH_TIMEOUT(!ADialog.WorkerRunning() && ADialog.CancelButton()->isEnabled(), 20000);
    }
    // One server process is started in initTestCase() and serves the whole run; the case name in
    // the address selects how it behaves.
    TUpdateServerProcess FServer;
};

void TstCheckForUpdate::checkResults_data()
{
    // "server" is a case name for Use(), "line" is a complete log line, as the list is searched
    // for an equal string, and "download" tells whether the button gets enabled.
    QTest::addColumn<QString>("server");
    QTest::addColumn<QString>("line");
    QTest::addColumn<bool>("download");
    QTest::newRow("newer") << u"ok"_s << u"The installed version of Sonoquill (v3.0.0.201) is out-of-date."_s
                           << true;
    QTest::newRow("same") << u"same"_s << u"You already have the latest release of Sonoquill installed."_s
                          << false;
    QTest::newRow("404") << u"s404"_s
                         << u"Reading update info from server ... error (update info file cannot be found)."_s
                         << false;
    QTest::newRow("corrupt") << u"corrupt"_s
                             << u"Reading update info from server ... error (update info file is corrupt)."_s
                             << false;
    // Puts a reason into the frame the failures share: "internal server error" becomes "Reading
    // update info from server ... error (internal server error)."
    const auto info = [](const char *AError) {
        return u"Reading update info from server ... error (%1)."_s.arg(QString::fromLatin1(AError));
    };
    QTest::newRow("401") << u"s401"_s << info("user authentication required") << false;
    QTest::newRow("403") << u"s403"_s << info("server status 'forbidden'") << false;
    QTest::newRow("408") << u"s408"_s << info("server timed out waiting for request") << false;
    QTest::newRow("500") << u"s500"_s << info("internal server error") << false;
    // A status without a wording of its own is expected to give the general reason.
    QTest::newRow("418") << u"s418"_s << info("reading data from update server failed") << false;
    // The same reason as in the "404" row is expected here, although the case is a different one
    // on the server.
    QTest::newRow("error_404 in the body") << u"e404"_s << info("update info file cannot be found") << false;
    QTest::newRow("plain HTTP redirect")
        << u"redir"_s
        << u"Reading update info from server ... error (the server redirected to another host or to plain HTTP)."_s
        << false;
    // The server takes the request and stays silent for 20 seconds.
    QTest::newRow("no answer") << u"stall"_s << info("send HTTP request failed") << false;
}

void TstCheckForUpdate::checkResults()
{
    QFETCH(QString, server);
    QFETCH(QString, line);
    QFETCH(bool, download);
    Use(server);
    // This is the installed version that the "newer" row expects to find quoted in the log.
    TfrmCheckForUpdate dialog(nullptr, u"3.0.0.201"_s);
    dialog.show();
    dialog.CheckButton()->click();
    WaitIdle(dialog);
    QVERIFY2(dialog.LogLines().contains(line), qPrintable(dialog.LogLines().join(u'\n')));
    QCOMPARE(dialog.DownloadButton()->isEnabled(), download);
    // This holds for the error rows too: their failure has to come after the connection step, not
    // from a server that could not be reached.
    QVERIFY(dialog.LogLines().contains(
        u"Checking connection to update server ... update server is connectable."_s));
    // The closing failure line belongs to the error rows. "newer" is excluded because download is
    // true, "same" because an up-to-date program is no failure; for "404" both parts hold and the
    // line must be there.
    QCOMPARE(dialog.LogLines().contains(u"Check for update failed."_s), !download && server != u"same"_s);
}

void TstCheckForUpdate::serverNotConnectable()
{
    QTcpServer closed;
    QVERIFY(closed.listen(QHostAddress::LocalHost));
    // The number has to be read before close(), as a server that no longer listens reports port 0.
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

void TstCheckForUpdate::downloads_data()
{
    // "kept" tells whether the installer file is still in the target folder at the end.
    QTest::addColumn<QString>("server");
    QTest::addColumn<QString>("line");
    QTest::addColumn<bool>("kept");
    QTest::newRow("passes") << u"ok"_s << u"Downloaded installer file passed integrity check."_s << true;
    // A complete file with the wrong content stays on disk, in contrast to the broken transfers
    // below; what it must not do is enable "Update".
    QTest::newRow("tampered") << u"tampered"_s << u"Downloaded installer file failed integrity check."_s
                              << true;
    QTest::newRow("shorter than announced")
        << u"short"_s
        << u"Loading installer file from server ... error (download of a chunk of file data failed)."_s
        << false;
    QTest::newRow("stalls in the body")
        << u"midstall"_s
        << u"Loading installer file from server ... error (download of a chunk of file data failed)."_s
        << false;
    QTest::newRow("no Content-Length")
        << u"nolength"_s
        << u"Loading installer file from server ... error (failed to retrieve file size from HTTP request)."_s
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
    // click() on a disabled button does nothing, so without this check DownloadTo() would wait for
    // a file dialog that does not come.
    QVERIFY(dialog.DownloadButton()->isEnabled());
    Use(server);
    QTemporaryDir target;
    QString failure;
    DownloadTo(dialog, target.path(), failure);
    QVERIFY2(failure.isEmpty(), qPrintable(failure));
    QTRY_VERIFY_WITH_TIMEOUT(dialog.LogLines().contains(line), 20000);
    // The expected line can be logged while the worker is still busy; the file and button checks
    // below need the final state.
    WaitIdle(dialog);
    QVERIFY(dialog.LogLines().contains(
        u"Checking Internet connectivity ... local system is connected to the Internet."_s));
    QVERIFY(dialog.LogLines().contains(
        u"Checking connection to update server ... update server is connectable."_s));
    // The file name is the same in all rows, because the release was announced by the "ok" case
    // before the switch. The path stays readable even where the file was removed.
    QCOMPARE(dialog.InstallerPath(), target.path() + u"/sonoq301205.deb"_s);
    QCOMPARE(QFileInfo::exists(dialog.InstallerPath()), kept);
    // "tampered" is the telling row: its file exists, yet the button must stay disabled.
    QCOMPARE(dialog.UpdateButton()->isEnabled(), server == u"ok"_s);
    if (server != u"ok"_s)
        return;
    // "Update" hands the package to the desktop's installer.
    TUrlCatcher installer;
    // The handler applies to file addresses in the whole process. It is removed right after the
    // click, before a failing check can leave the test and destroy the catcher.
    QDesktopServices::setUrlHandler(u"file"_s, &installer, "Open");
    dialog.UpdateButton()->click();
    QDesktopServices::unsetUrlHandler(u"file"_s);
    // Comparing whole lists demands exactly one hand-over, and that with the local file address of
    // the installer.
    QCOMPARE(installer.Urls, QList<QUrl>{QUrl::fromLocalFile(dialog.InstallerPath())});
    QVERIFY(!dialog.isVisible());
}

void TstCheckForUpdate::downloadChecksConnections_data()
{
    // "internet" tells whether the connectivity step may succeed. If it may, the update server is
    // the one that is cut off.
    QTest::addColumn<bool>("internet");
    QTest::addColumn<QString>("line");
    QTest::newRow("no Internet")
        << false
        << u"Checking Internet connectivity ... error (local system seems to be not connected to the Internet)."_s;
    QTest::newRow("no update server")
        << true << u"Checking connection to update server ... error (update server is not connectable)."_s;
}

void TstCheckForUpdate::downloadChecksConnections()
{
    QFETCH(bool, internet);
    QFETCH(QString, line);
    Use(u"ok"_s);
    TfrmCheckForUpdate dialog(nullptr, u"3.0.0.201"_s);
    dialog.show();
    dialog.CheckButton()->click();
    WaitIdle(dialog);
    QVERIFY(dialog.DownloadButton()->isEnabled());
    // The address is broken only now, since the check above needs both connections to get the
    // "Download" button enabled.
    const quint16 port = ClosedPort();
    QVERIFY(port != 0);
    const QByteArray nowhere = u"https://127.0.0.1:%1/ok"_s.arg(port).toLocal8Bit();
    // One variable is changed and the other keeps working. With true, the connectivity step passes
    // and the server step fails; with false, the connectivity step itself fails.
    qputenv(internet ? "SONOQ_UPDATE_SERVER" : "SONOQ_CONNECTIVITY_CHECK", nowhere);
    QTemporaryDir target;
    QString failure;
    DownloadTo(dialog, target.path(), failure);
    QVERIFY2(failure.isEmpty(), qPrintable(failure));
    WaitIdle(dialog);
    const QStringList lines = dialog.LogLines();
    QVERIFY2(lines.contains(line), qPrintable(lines.join(u'\n')));
    QCOMPARE(lines.last(), u"Download of installer file failed."_s);
    // The download has to stop before the loading step, and the next check confirms that no file
    // was left in the folder.
    QVERIFY(!lines.join(u'\n').contains(u"Loading installer file from server"_s));
    QVERIFY(QDir(target.path()).isEmpty());
    // The button stays enabled, so the user can try again.
    QVERIFY(dialog.DownloadButton()->isEnabled());
}

void TstCheckForUpdate::silentCheckLeavesTheWindowUsable()
{
    // The update server accepts the connection and never says a word.
    QTcpServer silent;
    QVERIFY(silent.listen(QHostAddress::LocalHost));
    qputenv("SONOQ_UPDATE_SERVER", u"https://127.0.0.1:%1/ok"_s.arg(silent.serverPort()).toLocal8Bit());
    // The short timeouts would let the check end by itself and hide a blocked window. They are put
    // back at the end, because initTestCase() sets them just once for the run.
    qunsetenv("SONOQ_UPDATE_TIMEOUTS");
    TWindow user;
    auto form = user.Open();
    QVERIFY(form->StartedOk());
    form->ShowWindow();
    // Should the check hold the window, the server's hang-up ends it after 3 seconds.
    QTimer::singleShot(3000, &silent, [&silent] {
        // nextPendingConnection() returns null once no connection is waiting, which ends the loop;
        // abort() drops the socket without waiting.
        while (QTcpSocket *socket = silent.nextPendingConnection())
            socket->abort();
        silent.close();
    });
    QElapsedTimer timer;
    timer.start();
    form->CheckForUpdateSilently();
    // The limit lies below the 3 seconds of the hang-up: a call that waited for the server would
    // take about 3000 ms and fail here.
    QVERIFY2(timer.elapsed() < 2000, qPrintable(QString::number(timer.elapsed())));
    QVERIFY(form->UpdateCheckRunning());
    // Makes sure the check has really reached the server, so that the close below meets an open
    // connection.
    QTRY_VERIFY(silent.hasPendingConnections());
    // The window closes at once although the server never answers.
    timer.restart();
    QVERIFY(form->close());
    QVERIFY2(timer.elapsed() < 2000, qPrintable(QString::number(timer.elapsed())));
    // Closing has to end the check as well, not merely hide the window.
    QVERIFY(!form->UpdateCheckRunning());
    qputenv("SONOQ_UPDATE_TIMEOUTS", "3000,3000");
}

void TstCheckForUpdate::silentCheckShowsANewerRelease()
{
    Use(u"ok"_s);
    TWindow user;
    auto form = user.Open();
    QVERIFY(form->StartedOk());
    form->ShowWindow();
    // An old date, so that the comparison with today's date at the end proves that the check has
    // written a new one.
    form->ConfigData()->WriteString(u"UpdateCheck"_s, u"Last"_s, u"1/1/2020"_s);
    // The dialog opens from the event loop whenever the check ends: a timer
    // that runs inside the dialog's own loop reads and closes it.
    QStringList lines;
    QTimer poll;
    connect(&poll, &QTimer::timeout, &poll, [&lines] {
        // The cast gives null when no modal window is open or when it is of another type; the
        // timer then simply tries again.
        if (auto *dialog = qobject_cast<TfrmCheckForUpdate *>(QApplication::activeModalWidget())) {
            // The log is copied before "Cancel" closes the dialog. The filled list is also the
            // signal that ends the wait below.
            lines = dialog->LogLines();
            dialog->CancelButton()->click();
        }
    });
    poll.start(100);
    form->CheckForUpdateSilently();
    QTRY_VERIFY_WITH_TIMEOUT(!lines.isEmpty(), 20000);
    QVERIFY2(lines.contains(u"The installed version of Sonoquill (v3.0.0.201) is out-of-date."_s),
             qPrintable(lines.join(u'\n')));
    QVERIFY(!form->UpdateCheckRunning());
    // The date is stored in a fixed US form whatever the system's locale is: 5 March 2024 would be
    // "3/5/2024".
    QCOMPARE(form->ConfigData()->ReadString(u"UpdateCheck"_s, u"Last"_s, QString()),
             QLocale(QLocale::English, QLocale::UnitedStates).toString(QDate::currentDate(), u"M/d/yyyy"_s));
    QVERIFY(form->close());
}

QTEST_MAIN(TstCheckForUpdate)
#include "tst_checkforupdate.moc"
