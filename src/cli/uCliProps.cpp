// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (c) Sonoquill developers
#include "uCli.h"
#include "uCliLog.h"

#include "files/uAudioFilesList.h"
#include "misc/uMiscConstType.h"
#include "tools/uShntool.h"
#include "tools/uThrdOutputShntool.h"
#include "tools/uToolFolder.h"

#include <QEventLoop>
#include <QObject>
#include <QTimer>

namespace {

// Receives the batch runner's messages as the page does.
class TPropsReceiver final : public QObject {
public:
    explicit TPropsReceiver(TShowFilePropertiesLog &ALog) : FLog(ALog) {}

protected:
    bool event(QEvent *AEvent) override
    {
        if (AEvent->type() != TMessageEvent::EventType())
            return QObject::event(AEvent);
        const auto *msg = static_cast<TMessageEvent *>(AEvent);
        if (msg->Msg == WM_PROGRESSSHOWFILEPROPERTIESTHREAD)
            FLog.HandleProgress(*msg);
        return true;
    }

private:
    TShowFilePropertiesLog &FLog;
};

} // namespace

int RunProps(const TCliArgs &AArgs)
{
    if (!IsThirdPartyStuffAvailable(nullptr, trShowFileProperties)) {
        Print(stderr, QStringLiteral("sonoq-cli: a required third party binary is missing"));
        return 1;
    }
    TAudioFilesList files;
    QStringList paths = CollectFiles(AArgs.Paths, trShowFileProperties, AArgs.Recurse());
    if (NoFilesFound(paths))
        return 1;
    files.Add(paths);
    files.ResetStatusMessages(QString(), CL_Queued);
    TShowFilePropertiesLog log(files, nullptr);
    TPropsReceiver receiver(log);
    const bool summary = !AArgs.Has(u"--details");
    log.BeginRun(summary);

    TThreadOutputShntool runner(&receiver);
    // Sizes as the page shows them by default.
    QString fileUnit, totalUnit;
    SizeUnitsOf(0, fileUnit, totalUnit);
    SetUpPropertiesRun(runner, files, summary, fileUnit, totalUnit);

    QEventLoop loop;
    bool cancelled = false;
    QTimer watch;
    watch.setInterval(100);
    QObject::connect(&watch, &QTimer::timeout, &loop, [&] {
        if (g_Cancel && !cancelled) {
            cancelled = true;
            runner.Terminate();
        }
    });
    QObject::connect(&runner, &QThread::finished, &loop, &QEventLoop::quit, Qt::QueuedConnection);
    watch.start();
    runner.start();
    loop.exec();
    log.FinishRun(cancelled);
    if (g_Json != cjNone) {
        // A file without a problem keeps an empty status or the "#" mark.
        for (int i = 0; i < files.Count(); ++i) {
            const QString status = files.GetStatusMsg(i);
            const bool determined = status.isEmpty() || status == QStringLiteral("#");
            PrintResult(files.GetPathFileName(i),
                        {determined ? QStringLiteral("properties determined") : status,
                         determined ? CL_Passed : (cancelled ? CL_Cancelled : CL_Error)});
        }
    } else {
        TLogPrinter(log.Log(), true).Finish();
    }
    return !cancelled && log.Stats().Errors == 0 ? 0 : 1;
}
