// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (c) Sonoquill developers
#include "TestSupport.h"

#include "app/uTaskCatalog.h"
#include "app/uTaskProtocol.h"
#include "files/uAudioFilesList.h"
#include "misc/uPostedMessage.h"

#include <QCoreApplication>
#include <QtTest>

using namespace Qt::StringLiterals;

namespace {

// Posted messages post further ones; each round handles what is there.
void Pump()
{
    // Twenty rounds leave room for a chain in which one handler posts the next message. Nothing
    // checks that the queue is empty afterwards, so the tests wait for the end of a run with
    // QTRY_COMPARE.
    for (int i = 0; i < 20; ++i)
        QCoreApplication::processEvents();
}

// The protocol between a window and a page without widgets: the test plays
// the workers and posts their messages in the order it chooses.
class TOrderHost final : public QObject, public ITaskHost {
public:
    QObject *WndHandle() override { return this; }
    TTaskRunning TaskRunning() const override { return FTask; }
    bool IsPageCommandEnabled(int) const override { return false; }
    bool event(QEvent *AEvent) override
    {
        // Until the fixture has set Protocol, messages fall through to QObject::event.
        if (AEvent->type() == TMessageEvent::EventType() && Protocol != nullptr) {
            auto &msg = *static_cast<TMessageEvent *>(AEvent);
            // Status messages carry the colour in WParam, the signed file number in LParam and the
            // text as payload. A payload of another type, or none, becomes an empty text.
            if (msg.Msg == WM_LOGSTATUS) {
                const auto *text = dynamic_cast<const TTextPayload *>(msg.Payload.get());
                Protocol->LogStatus(static_cast<TColor>(msg.WParam), text ? text->Text : QString(),
                                    msg.LParam);
            } else {
                Protocol->HandleMessage(msg);
            }
            return true;
        }
        return QObject::event(AEvent);
    }
    TTaskProtocol *Protocol = nullptr;

protected:
    // The stored task is all the tests see of the run's state: trNone means that it has ended.
    void SetTaskRunning(TTaskRunning ATask) override { FTask = ATask; }
    void SetStateMenuItems(bool) override {}
    void SetStatePageControls(bool) override {}
    void SetCursorBusyProcess() override {}
    void RestoreScreenCursor() override {}

private:
    TTaskRunning FTask = trNone;
};

// A page that records instead of working. StartWorker only notes the index, so a file stays
// "running" until the test posts its done message, and UpdateGUI notes what was delivered and in
// which order.
class TOrderPage final : public ITaskPage {
public:
    TTaskRunning Task() const override { return trTestEncodedAudio; }
    TTaskMessages Messages() const override { return TaskRecord(trTestEncodedAudio).Messages; }
    TTaskFileList &Files() override { return FilesList; }
    void ResetStats() override { Delivered.clear(); }
    void StartWorker(int AIndex, const QVariant &) override { Started << AIndex; }
    int FilesAtOnce() override { return AtOnce; }
    void UpdateGUI(int AIndex, const TMessagePayload *APayload) override
    {
        const auto *text = dynamic_cast<const TTextPayload *>(APayload);
        // The verdict is read from the list row, not from the message, so "0:ok 0:p0" also proves
        // that the row was updated before the delivery.
        Delivered << u"%1:%2:%3"_s.arg(AIndex).arg(FilesList[AIndex].StatusMessage,
                                                   text ? text->Text : QString());
    }
    void StatusChanged(int) override {}
    void FilesChanged(bool) override {}

    TAudioFilesList FilesList;
    int AtOnce = 3;
    QList<int> Started;
    QStringList Delivered;
};

// Constructing the fixture already starts a run, so a test begins with the first AAtOnce files
// started. Protocol is declared last because it is built from Host and Page and must be destroyed
// before them.
struct TFixture {
    TFixture(int AFiles, int AAtOnce) : Protocol(Host, Page)
    {
        Host.Protocol = &Protocol;
        Page.AtOnce = AAtOnce;
        QStringList paths;
        // These files are not created; StartWorker opens nothing.
        for (int i = 0; i < AFiles; ++i)
            paths << u"/music/%1.flac"_s.arg(i);
        Page.FilesList.Add(paths);
        // The same call starts a run when idle and asks to cancel one that is running.
        // Host.Protocol and AtOnce must be set before it.
        Protocol.StartCancelClicked();
        Pump();
    }
    // A worker's verdict and done message for file AIndex.
    void Finish(int AIndex, const QString &AVerdict)
    {
        // A negative number marks a final verdict, a positive one a live status. The 1 added keeps
        // file 0 distinct from its negation: file 2 sends -3 here and 3 from Live. The verdict is
        // posted before the done message so that it is known when the file is delivered.
        PostMessage(&Host, WM_LOGSTATUS, CL_Passed, -(AIndex + 1), std::make_unique<TTextPayload>(AVerdict));
        PostMessage(&Host, Page.Messages().Done, 0, AIndex + 1,
                    std::make_unique<TTextPayload>(u"p%1"_s.arg(AIndex)));
        Pump();
    }
    void Live(int AIndex, const QString &AStatus)
    {
        PostMessage(&Host, WM_LOGSTATUS, CL_Queued, AIndex + 1, std::make_unique<TTextPayload>(AStatus));
        Pump();
    }
    QString Status(int AIndex) { return Page.FilesList[AIndex].StatusMessage; }

    TOrderHost Host;
    TOrderPage Page;
    TTaskProtocol Protocol;
};

} // namespace

class TstTaskOrder : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void verdictsAreDeliveredInListOrder();
    void cancelWaitsForTheRunningFiles();
};

// Five files, three at once, finish in the order 2, 1, 0, 4, 3 and must still be delivered as 0 to
// 4.
void TstTaskOrder::verdictsAreDeliveredInListOrder()
{
    TFixture fx(5, 3);
    QCOMPARE(fx.Page.Started, (QList<int>{0, 1, 2}));
    fx.Live(2, u"testing..."_s);
    fx.Finish(2, u"ok 2"_s);
    // File 2 waits for 0 and 1: its row keeps its live status, nothing is delivered.
    QCOMPARE(fx.Status(2), u"testing..."_s);
    QVERIFY(fx.Page.Delivered.isEmpty());
    // A finished file frees its slot even while its delivery waits, so file 3 starts although
    // DeliveryIndex is still 0.
    QCOMPARE(fx.Page.Started, (QList<int>{0, 1, 2, 3}));
    QCOMPARE(fx.Protocol.DeliveryIndex(), 0);
    fx.Finish(1, u"ok 1"_s);
    QVERIFY(fx.Page.Delivered.isEmpty());
    fx.Finish(0, u"ok 0"_s);
    // File 0 was the one holding up the others: its end releases all three at once and moves the
    // index from 0 to 3.
    QCOMPARE(fx.Page.Delivered, (QStringList{u"0:ok 0:p0"_s, u"1:ok 1:p1"_s, u"2:ok 2:p2"_s}));
    QCOMPARE(fx.Protocol.DeliveryIndex(), 3);
    QCOMPARE(fx.Page.Started, (QList<int>{0, 1, 2, 3, 4}));
    fx.Finish(4, u"ok 4"_s);
    fx.Finish(3, u"ok 3"_s);
    QCOMPARE(fx.Page.Delivered.size(), 5);
    QCOMPARE(fx.Page.Delivered.last(), u"4:ok 4:p4"_s);
    QTRY_COMPARE(fx.Host.TaskRunning(), trNone);
}

void TstTaskOrder::cancelWaitsForTheRunningFiles()
{
    TMessageBoxRecorder boxes;
    // Answers Yes to whatever is asked, so that a question about cancelling cannot stop the
    // cancel.
    boxes.Answer = [](const TMessageBoxRequest &) { return TMsgResult::Yes; };
    TFixture fx(6, 2);
    QCOMPARE(fx.Page.Started, (QList<int>{0, 1}));
    fx.Protocol.StartCancelClicked();
    Pump();
    QVERIFY(fx.Protocol.CancelRequested());
    QVERIFY(*fx.Protocol.CancelFlag());
    fx.Finish(1, s_StatusTerminated);
    // File 0 still runs: the run goes on until its worker has ended.
    QCOMPARE(fx.Host.TaskRunning(), trTestEncodedAudio);
    QCOMPARE(fx.Status(2), s_StatusQueued);
    fx.Finish(0, s_StatusTerminated);
    // The slots freed by files 1 and 0 are not filled again after the cancel.
    QCOMPARE(fx.Page.Started, (QList<int>{0, 1}));
    // Only the two files that had started are delivered. Rows 2 to 5 just change from queued to
    // terminated once the last worker has ended.
    QCOMPARE(fx.Page.Delivered.size(), 2);
    for (int i = 2; i < 6; ++i)
        QCOMPARE(fx.Status(i), s_StatusTerminated);
    QTRY_COMPARE(fx.Host.TaskRunning(), trNone);
}

QTEST_GUILESS_MAIN(TstTaskOrder)
#include "tst_taskorder.moc"
