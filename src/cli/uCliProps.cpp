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
#include <QFileInfo>
#include <QHash>
#include <QJsonObject>
#include <QObject>
#include <QTimer>

#include <cmath>

using namespace Qt::StringLiterals;

namespace {

// Receives the batch runner's messages as the page does.
class TPropsReceiver final : public QObject {
public:
    // Keeps a reference only, so the log must outlive the receiver.
    explicit TPropsReceiver(TShowFilePropertiesLog &ALog) : FLog(ALog) {}

protected:
    bool event(QEvent *AEvent) override
    {
        // The type test makes the cast below valid; other events go on to QObject.
        if (AEvent->type() != TMessageEvent::EventType())
            return QObject::event(AEvent);
        const auto *msg = static_cast<TMessageEvent *>(AEvent);
        if (msg->Msg == WM_PROGRESSSHOWFILEPROPERTIESTHREAD)
            FLog.HandleProgress(*msg);
        // Each TMessageEvent counts as handled, also one whose message is not passed to the log.
        return true;
    }

private:
    TShowFilePropertiesLog &FLog;
};

// The properties of each file in the details log ("Key:  value" rows under
// each "File name:" row), keyed by the name the log shows.
QHash<QString, QJsonObject> PropertiesOf(const QStringList &ALines)
{
    QHash<QString, QJsonObject> found;
    QString name;
    QJsonObject properties;
    QString group;
    // Closes the record of the current file and starts an empty one. The first call comes before
    // any name is known and stores nothing.
    const auto store = [&] {
        // A missing "Block align" reads as 0, so the test below also prevents a division by zero.
        // A data size of 10 with an align of 4 gives 2 samples.
        const double align = properties.value(u"Block align"_s).toDouble();
        if (align > 0 && properties.contains(u"Data size"_s))
            properties.insert(u"Samples"_s, std::floor(properties.value(u"Data size"_s).toDouble() / align));
        if (!name.isEmpty())
            found.insert(name, properties);
        properties = {};
        name.clear();
    };
    for (const QString &line : ALines) {
        // Only the first colon splits the row, so a value may hold colons itself: "Length: 3:25"
        // gives "3:25".
        const qsizetype colon = line.indexOf(u':');
        if (line.startsWith(u"----"_s) || colon < 0)
            continue;
        const QString key = line.left(colon).trimmed();
        const QString value = line.mid(colon + 1).trimmed();
        if (key == u"File name"_s) {
            store();
            name = value;
            continue;
        }
        // Rows before the first file name belong to no file.
        if (name.isEmpty())
            continue;
        // A key without a value opens a group. The indented rows after it get its name as a
        // prefix, until a row with a value starts without two spaces.
        if (value.isEmpty()) { // "CD-quality properties:", "Possible problems:"
            group = key;
            continue;
        }
        if (!line.startsWith(u"  "_s))
            group.clear();
        // Counts as numbers, sizes without their unit.
        QString number = value;
        // Only the copy loses its unit: "1234 bytes" becomes the number 1234, while a text that is
        // no number keeps its full wording.
        if (number.endsWith(u" bytes"_s))
            number.chop(6);
        bool isNumber = false;
        const double asNumber = number.toDouble(&isNumber);
        QJsonValue json = isNumber ? QJsonValue(asNumber) : QJsonValue(value);
        // Yes and no become true and false in the JSON.
        if (value == u"yes"_s || value == u"no"_s)
            json = value == u"yes"_s;
        // A row "Key" in the group "Group" is stored as "Group/Key", which keeps it apart from an
        // ungrouped row of the same name.
        properties.insert(group.isEmpty() ? key : group + u"/"_s + key, json);
    }
    // No further file name follows the last file, so its record is closed here.
    store();
    return found;
}

} // namespace

// Runs the property reader in a thread of its own while this thread waits in an event loop. The
// log collects the text, which is printed as it is or parsed back by PropertiesOf() for JSON.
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
    // JSON carries every file's properties: those of the details.
    const bool summary = !AArgs.Has(u"--details") && g_Json == cjNone;
    // The log must be started before the runner, whose messages it takes in.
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
        // g_Cancel is polled every 100 ms, and the local flag makes sure that Terminate() is
        // called only once.
        if (g_Cancel && !cancelled) {
            cancelled = true;
            runner.Terminate();
        }
    });
    // Queued, so that a runner that finishes before exec() still ends the loop: a direct quit() at
    // that time would have no effect.
    QObject::connect(&runner, &QThread::finished, &loop, &QEventLoop::quit, Qt::QueuedConnection);
    watch.start();
    runner.start();
    loop.exec();
    // Comes before the log's lines and counts are read below.
    log.FinishRun(cancelled);
    if (g_Json != cjNone) {
        const QHash<QString, QJsonObject> properties = PropertiesOf(log.Log().PlainLines());
        int determinedCount = 0;
        // A file without a problem keeps an empty status or the "#" mark.
        for (int i = 0; i < files.Count(); ++i) {
            const QString path = files.GetPathFileName(i);
            const QString status = files.GetStatusMsg(i);
            const bool determined = status.isEmpty() || status == QStringLiteral("#");
            determinedCount += determined;
            // In a cancelled run, each file without determined properties is reported as
            // cancelled, not as an error.
            const TToolStatus result{determined ? QStringLiteral("properties determined") : status,
                                     determined ? CL_Passed : (cancelled ? CL_Cancelled : CL_Error)};
            QJsonObject object{{u"path"_s, path},
                               {u"status"_s, result.Text},
                               {u"class"_s, determined  ? u"passed"_s
                                            : cancelled ? u"cancelled"_s
                                                        : u"error"_s}};
            // The log may name a file by its full path or by its bare name, so both are tried, the
            // path first.
            const QJsonObject own = properties.value(path, properties.value(QFileInfo(path).fileName()));
            if (determined && !own.isEmpty())
                object.insert(u"properties"_s, own);
            PrintJsonResult(object);
        }
        PrintSummary({{u"Total"_s, QString::number(files.Count())},
                      {u"Processed"_s, QString::number(log.Stats().Processed)},
                      {u"Properties"_s, QString::number(determinedCount)},
                      {u"Errors"_s, QString::number(log.Stats().Errors)}});
    } else {
        // The whole log is held back and printed at once by Finish(), now that no line changes any
        // more.
        TLogPrinter(log.Log(), true).Finish();
    }
    // Success needs both a run to the end and no errors in the log's count.
    return !cancelled && log.Stats().Errors == 0 ? 0 : 1;
}
