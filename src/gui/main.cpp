// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (c) Sonoquill developers
#include "app/uAppPaths.h"
#include "app/uMemIniFiles.h"
#include "app/uSingleInstance.h"
#include "misc/uMiscMessages.h"
#include "uGuiFunc.h"
#include "uGuiMessageBox.h"
#include "uMain.h"

#include <QApplication>
#include <QSocketNotifier>

#include <atomic>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <thread>

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Starts the program as a single instance: a second start asks the running one to show its window
// and ends with 0, while a failed check or a failed form start ends with 1. Termination signals
// travel through this socket pair, written at index 0 by the handler and read at index 1 in the
// event loop, where the form is closed.
int g_SignalPipe[2] = {-1, -1};

void OnTerminationSignal(int ASignal)
{
    const int saved = errno;
    const char byte = static_cast<char>(ASignal);
    [[maybe_unused]] const ssize_t written = ::write(g_SignalPipe[0], &byte, 1);
    errno = saved;
}

// Ends the program from whatever it is doing: every event loop returns, a
// modal dialog's too; the window's destruction then stops the update check
// (and with it a download, whose partial file goes) and saves the
// configuration as "Exit" does. Anything that still holds the end up, such
// as a task's tool run, is cut short after a few seconds (the saving of the
// configuration excepted), and a second signal ends the program at once.
bool g_Ending = false;
// The window is gone and its configuration saved: what remains of the end
// (the library's own teardown) is no longer cut short.
std::atomic<bool> g_WindowClosed{false};

void EndOnSignal(int ASignal)
{
    if (g_Ending)
        ::_exit(128 + ASignal);
    g_Ending = true;
    std::thread([ASignal] {
        std::this_thread::sleep_for(std::chrono::seconds(5));
        // A configuration being stored is let finish (for a minute at most).
        for (int waited = 0; waited < 600 && ConfigurationBeingWritten(); ++waited)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        if (!g_WindowClosed.load())
            ::_exit(128 + ASignal);
    }).detach();
    QCoreApplication::exit(0);
}

// Taken from the very start, before another instance can find us: a signal
// that comes while the window is still being built is acted on by the first
// event loop that runs, a start-up question's or the window's own.
void CatchTerminationSignals(QObject &AOwner)
{
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, g_SignalPipe) != 0)
        return;
    // A full pipe must not block the handler: one byte waiting is enough.
    ::fcntl(g_SignalPipe[0], F_SETFL, ::fcntl(g_SignalPipe[0], F_GETFL) | O_NONBLOCK);
    auto *notifier = new QSocketNotifier(g_SignalPipe[1], QSocketNotifier::Read, &AOwner);
    QObject::connect(notifier, &QSocketNotifier::activated, &AOwner, [] {
        char byte = 0;
        if (::read(g_SignalPipe[1], &byte, 1) == 1)
            EndOnSignal(static_cast<unsigned char>(byte));
    });
    struct sigaction action {};
    action.sa_handler = OnTerminationSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGTERM, &action, nullptr);
    ::sigaction(SIGINT, &action, nullptr);
}

} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    SetApplicationNames();
    CatchTerminationSignals(app);

    TGuiMessageBoxSink sink;
    SetMessageBoxSink(&sink);

    TSingleInstance instance(GetPathRuntimeFolder());
    QString error;
    if (!instance.IsFirstInstance(&error)) {
        if (!error.isEmpty()) {
            TMessageBoxRequest request;
            request.Caption = s_CaptionSonoquill;
            request.Text = error;
            request.Icon = TMsgIcon::Error;
            ShowMessageBox(request);
            return 1;
        }
        TSingleInstance::RestoreWindow(instance.ServerName());
        return 0;
    }

    const int result = [&] {
        TfrmSonoQ3 form(app.arguments(), GetPathDefaultFolderAppData(nullptr),
                        QCoreApplication::applicationDirPath());
        if (!form.StartedOk())
            return 1;
        form.AttachInstance(instance);
        // Ended while a start-up question was open: the window goes as on Exit.
        if (g_Ending)
            return 0;
        form.ShowWindow();
        return QApplication::exec();
    }();
    g_WindowClosed = true;
    return result;
}
