// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (c) Sonoquill developers
#include "app/uAppPaths.h"
#include "app/uSingleInstance.h"
#include "misc/uMiscMessages.h"
#include "uGuiMessageBox.h"
#include "uMain.h"

#include <QApplication>
#include <QSocketNotifier>

#include <csignal>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Starts the program as a single instance: a second start asks the running one to show its window
// and ends with 0, while a failed check or a failed form start ends with 1. Termination signals
// travel through this socket pair, written at index 0 by the handler and read at index 1 in the
// event loop, where the form is closed.
int g_SignalPipe[2] = {-1, -1};

void OnTerminationSignal(int)
{
    // A signal can interrupt any code, so the handler makes just one write, a call POSIX permits
    // there; closing the form is left to the event loop.
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = ::write(g_SignalPipe[0], &byte, 1);
}

// SIGTERM and SIGINT close the window as "Exit" does, so the configuration is saved.
void InstallTerminationHandlers(TfrmSonoQ3 &AForm)
{
    // Without the socket pair no handlers are installed and the signals keep their previous
    // effect.
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, g_SignalPipe) != 0)
        return;
    auto *notifier = new QSocketNotifier(g_SignalPipe[1], QSocketNotifier::Read, &AForm);
    QObject::connect(notifier, &QSocketNotifier::activated, &AForm, [&AForm] {
        char byte = 0;
        [[maybe_unused]] const ssize_t got = ::read(g_SignalPipe[1], &byte, 1);
        AForm.close();
    });
    struct sigaction action {};
    action.sa_handler = OnTerminationSignal;
    sigemptyset(&action.sa_mask);
    // System calls interrupted by the signal are resumed where the system supports it, instead of
    // failing with EINTR.
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGTERM, &action, nullptr);
    ::sigaction(SIGINT, &action, nullptr);
}

} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("sonoq"));
    QApplication::setApplicationDisplayName(QStringLiteral("Sonoquill"));

    // The sink must be set before the instance check, which may already need a message box. As
    // locals are destroyed in reverse order, the form goes first, then the instance, the sink and
    // the application.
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

    TfrmSonoQ3 form(app.arguments(), GetPathDefaultFolderAppData(nullptr),
                    QCoreApplication::applicationDirPath());
    if (!form.StartedOk())
        return 1;
    form.AttachInstance(instance);
    InstallTerminationHandlers(form);
    form.ShowWindow();
    return QApplication::exec();
}
