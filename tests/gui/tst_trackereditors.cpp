// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (c) Sonoquill developers
#include "GuiTestSupport.h"

#include "misc/uMiscConstType.h"
#include "misc/uPostedMessage.h"
#include "uEditMultipleTrackerList.h"
#include "uEditSingleTrackerList.h"

#include <QFileDialog>
#include <QInputDialog>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <QtTest>

#include <deque>
#include <optional>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

// Answers the modal dialogs that open one after another while a button's
// handler runs (input boxes asked in a row). A dialog without a step left is
// closed and reported, so a wrong turn cannot hang the test.
class TModalScript final : public QObject {
public:
    using TStep = std::function<void(QWidget &, QString &)>;

    // AIgnore is the dialog under test, which may itself be the active modal window and must not
    // use up a step. The steps are copied into a queue, and polling starts at once, so the script
    // has to exist before the button is clicked.
    TModalScript(QWidget *AIgnore, const std::vector<TStep> &ASteps)
        : FIgnore(AIgnore), FSteps(ASteps.begin(), ASteps.end())
    {
        connect(&FTimer, &QTimer::timeout, this, &TModalScript::Tick);
        FTimer.start(10);
    }
    // Tells whether all steps were used. Checked together with Failure: too many dialogs show up
    // in Failure, too few leave steps here.
    bool Done() const { return FSteps.empty(); }
    // Collects the complaints of Tick and of the steps; empty means that all dialogs met were the
    // expected ones.
    QString Failure;

private:
    // Runs inside the event loop of the open dialog, which is how it can act while the button's
    // handler is still waiting for an answer.
    void Tick()
    {
        QWidget *modal = QApplication::activeModalWidget();
        // Nothing to do while no dialog is open, while only the dialog under test is active, or
        // when the dialog found has already had its step.
        if (modal == nullptr || modal == FIgnore || !modal->isVisible() || modal == FLast.data())
            return;
        // Noted before the step runs, so one dialog never takes two steps.
        FLast = modal;
        if (FSteps.empty()) {
            Failure += u"unexpected dialog "_s + modal->objectName() + u"; "_s;
        } else {
            const TStep step = FSteps.front();
            // The step leaves the queue before it runs and so counts as used even if it reports a
            // failure.
            FSteps.pop_front();
            step(*modal, Failure);
        }
        // A step has to close its dialog. One still open here is rejected so that the handler can
        // return, and an earlier failure text is kept because it names the real cause.
        if (modal->isVisible()) {
            if (Failure.isEmpty())
                Failure = u"dialog was not closed"_s;
            static_cast<QDialog *>(modal)->reject();
        }
    }

    QWidget *FIgnore;
    std::deque<TStep> FSteps;
    // A QPointer turns null when the dialog is deleted. A later dialog created at the same address
    // is therefore not mistaken for the one already handled.
    QPointer<QWidget> FLast;
    QTimer FTimer;
};

// Types AValue into the input box named AName; APrefill, when given, is what
// the box must show first.
TModalScript::TStep Input(const QString &AName, const QString &AValue,
                          const std::optional<QString> &APrefill = std::nullopt)
{
    // Captures by value because the step runs later, when the arguments of Input are gone.
    return [=](QWidget &AModal, QString &AFailure) {
        auto *box = qobject_cast<QInputDialog *>(&AModal);
        if (box == nullptr || box->objectName() != AName) {
            AFailure += u"expected "_s + AName + u", got "_s + AModal.objectName() + u"; "_s;
            // Leaves the wrong dialog open; Tick then rejects it.
            return;
        }
        // A wrong prefill is reported, but the value is still entered, so the handler goes on and
        // the remaining steps meet the dialogs meant for them.
        if (APrefill && box->textValue() != *APrefill)
            AFailure += AName + u" prefilled with "_s + box->textValue() + u"; "_s;
        box->setTextValue(AValue);
        box->accept();
    };
}

// Rejects the dialog whatever its name is; a wrong name is only reported, so the handler always
// gets its answer.
TModalScript::TStep Cancel(const QString &AName)
{
    return [=](QWidget &AModal, QString &AFailure) {
        if (AModal.objectName() != AName)
            AFailure += u"expected "_s + AName + u"; "_s;
        static_cast<QDialog &>(AModal).reject();
    };
}

// Gives name and URL of the rows in the form that Entries uses for a list, so what is shown and
// what is stored can be compared directly.
QStringList Rows(QTreeWidget *AView)
{
    QStringList rows;
    for (int i = 0; i < AView->topLevelItemCount(); ++i)
        rows << AView->topLevelItem(i)->text(0) + u'|' + AView->topLevelItem(i)->text(1);
    return rows;
}

QStringList Entries(const TTrackerAnnounceList &AList)
{
    QStringList rows;
    for (const TTrackerDataItem &item : AList)
        rows << item.Name + u'|' + item.Announce;
    return rows;
}

// Replaces the selection rather than adding to it. The rows must exist, as an item is fetched and
// used for each.
void Select(QTreeWidget *AView, std::initializer_list<int> ARows)
{
    AView->clearSelection();
    for (int row : ARows)
        AView->topLevelItem(row)->setSelected(true);
}

// Stands in for the main window: keeps what WM_UPDATEANNOUNCELIST brings.
class TAnnounceOwner final : public QWidget {
public:
    // One text per message, in the order of arrival, so its size also tells how often a list was
    // sent.
    QStringList Received;

protected:
    bool event(QEvent *AEvent) override
    {
        // The type has to be checked before the cast, since Msg and Payload exist only in a
        // TMessageEvent.
        if (AEvent->type() == TMessageEvent::EventType()) {
            auto *msg = static_cast<TMessageEvent *>(AEvent);
            if (msg->Msg == WM_UPDATEANNOUNCELIST) {
                // A missing payload or one of another type is recorded as "<no text>", so the
                // message still counts and the comparison shows what was wrong.
                auto *payload = dynamic_cast<TTextPayload *>(msg->Payload.get());
                Received << (payload != nullptr ? payload->Text : u"<no text>"_s);
                return true;
            }
        }
        return QWidget::event(AEvent);
    }
};

// An entry gives the URL first and then the name, the reverse of what Rows and Entries return. The
// names are in alphabetical order, so the place where a new entry lands shows the sorting.
const TTrackerAnnounceList s_Start{{u"http://alpha.example/announce"_s, u"Alpha"_s},
                                   {u"http://mike.example/announce"_s, u"Mike"_s},
                                   {u"http://zulu.example/announce"_s, u"Zulu"_s}};

// The tidy form of an announce list: one URL per line and one blank line between tiers, here two
// URLs in the first tier and one in each of the other two.
const QString s_ThreeTiers =
    u"http://a.example/1\nhttp://a.example/2\n\nhttp://b.example/\n\nhttp://c.example/"_s;
// The same list with blanks around URLs, several empty lines in a row, lines of white space and
// empty lines at both ends. Tidied up it has to equal s_ThreeTiers.
const QString s_ThreeTiersMessy =
    u"\n  http://a.example/1 \nhttp://a.example/2\n\n\n\nhttp://b.example/\n \n\t\nhttp://c.example/\n\n"_s;

} // namespace

// Both editors are tested by real clicks on their buttons. Input boxes are answered by
// TModalScript, file dialogs through WhenModalOpens, and message boxes are collected by a recorder
// instead of being shown.
class TTestTrackerEditors : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Qt Test calls this once before the other tests, so the home folder is replaced before a
    // dialog can read or write settings.
    void initTestCase()
    {
        QVERIFY(FHome.isValid());
        // The file dialog keeps its settings under the configuration folder.
        UseTemporaryHome(FHome.path());
    }

    // Follows the list through its three places: the dialog's rows change on Add, the window's
    // list on Apply or Save, and the file on Save alone.
    void singleAddApplySave()
    {
        QTemporaryDir dir;
        TMessageBoxRecorder boxes;
        // Plays the main window's list. The dialog writes to it on Apply and Save, so it is
        // declared first and outlives the dialog.
        TTrackerAnnounceList window = s_Start;
        const QString path = dir.filePath(u"tracker.lst"_s);
        TfrmEditSingleTrackerList dialog(nullptr, window, path);
        dialog.show();
        QCOMPARE(dialog.windowTitle(), u" Edit single tracker list"_s);
        QCOMPARE(Rows(dialog.lvTrackers), Entries(s_Start));
        for (QPushButton *button : {dialog.btnEdit, dialog.btnRemove, dialog.btnApply, dialog.btnSave})
            QVERIFY(button->isEnabled());

        {
            TModalScript script(&dialog, {Input(u"idAddTrackerName"_s, u"  Kilo  "_s, QString()),
                                          Input(u"idAddTrackerAnnounce"_s,
                                                u" HTTPS://kilo.example/announce "_s, u"http://"_s)});
            // Returns only when the click's handler has finished, that is after the script has
            // answered both boxes; the results can be checked at once.
            QTest::mouseClick(dialog.btnAdd, Qt::LeftButton);
            QVERIFY2(script.Failure.isEmpty() && script.Done(), qPrintable(script.Failure));
        }
        QVERIFY(boxes.Texts.isEmpty());
        // Kilo is sorted in by name between Alpha and Mike.
        const QStringList added{
            u"Alpha|http://alpha.example/announce"_s, u"Kilo|HTTPS://kilo.example/announce"_s,
            u"Mike|http://mike.example/announce"_s, u"Zulu|http://zulu.example/announce"_s};
        QCOMPARE(Rows(dialog.lvTrackers), added);
        QCOMPARE(Entries(window), Entries(s_Start)); // the window's list waits for Apply

        QTest::mouseClick(dialog.btnApply, Qt::LeftButton);
        QCOMPARE(Entries(window), added);
        QVERIFY(!QFileInfo::exists(path)); // Apply leaves the file alone

        // Save writes the list and makes it the window's, so Close loses nothing.
        {
            TModalScript script(&dialog, {Input(u"idAddTrackerName"_s, u"Bravo"_s),
                                          Input(u"idAddTrackerAnnounce"_s, u"udp://bravo.example:6969"_s)});
            QTest::mouseClick(dialog.btnAdd, Qt::LeftButton);
            QVERIFY2(script.Failure.isEmpty() && script.Done(), qPrintable(script.Failure));
        }
        QStringList saved = added;
        // Bravo sorts between Alpha and Kilo, hence position 1.
        saved.insert(1, u"Bravo|udp://bravo.example:6969"_s);
        // Before Save the window's list still lacks Bravo, which shows that the later change comes
        // from Save itself.
        QCOMPARE(Entries(window), added);
        QTest::mouseClick(dialog.btnSave, Qt::LeftButton);
        // The file starts with a UTF-8 byte order mark and has one "name|URL" per line. Lines end
        // in CR LF, the last one too.
        QCOMPARE(ReadAll(path), "\xEF\xBB\xBF" + saved.join(u"\r\n"_s).toUtf8() + "\r\n");
        QCOMPARE(Entries(window), saved);
        QVERIFY(boxes.Texts.isEmpty());
        QVERIFY(dialog.isVisible());
        QTest::mouseClick(dialog.btnClose, Qt::LeftButton);
        QVERIFY(!dialog.isVisible());
    }

    void singleAddRefused_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("announce"); // null: not asked
        QTest::addColumn<QString>("message");
        QTest::addColumn<int>("icon");
        const QString invalid =
            u"The announce URL given is invalid.\r\rThe new tracker will not be added to the list."_s;
        // A name of blanks counts as missing, and the dialog stops there without asking for the
        // URL.
        QTest::newRow("no name") << u"   "_s << QString() << u"The name of the tracker is missing."_s
                                 << int(TMsgIcon::Error);
        QTest::newRow("other scheme")
            << u"Kilo"_s << u"wss://kilo.example/announce"_s << invalid << int(TMsgIcon::Error);
        // The port alone is not enough; without a host the URL is refused.
        QTest::newRow("udp without host") << u"Kilo"_s << u"udp://:80"_s << invalid << int(TMsgIcon::Error);
        // What remains if the user confirms the prefilled text and adds only a blank.
        QTest::newRow("scheme only") << u"Kilo"_s << u"http:// "_s << invalid << int(TMsgIcon::Error);
        // Name and URL differ from the Mike entry of s_Start in letter case alone. This is a
        // warning and not an error, since nothing the user typed was invalid.
        QTest::newRow("known in other case")
            << u"MIKE"_s << u"HTTP://Mike.Example/announce"_s
            << u"The new tracker already is in the list. The data given will be ignored."_s
            << int(TMsgIcon::Warning);
    }

    // Runs once for each row above. Every refusal has to give exactly one message box and leave
    // both the edited list and the rows as they were.
    void singleAddRefused()
    {
        QFETCH(QString, name);
        QFETCH(QString, announce);
        QFETCH(QString, message);
        QFETCH(int, icon);
        TMessageBoxRecorder boxes;
        TTrackerAnnounceList window = s_Start;
        TfrmEditSingleTrackerList dialog(nullptr, window, QString());
        dialog.show();
        {
            // The second step is added only when the URL is expected to be asked for. If the
            // dialog asked for it after a refused name, the script would find no step and report
            // an unexpected dialog.
            std::vector<TModalScript::TStep> steps{Input(u"idAddTrackerName"_s, name)};
            if (!announce.isNull())
                steps.push_back(Input(u"idAddTrackerAnnounce"_s, announce));
            TModalScript script(&dialog, steps);
            QTest::mouseClick(dialog.btnAdd, Qt::LeftButton);
            QVERIFY2(script.Failure.isEmpty() && script.Done(), qPrintable(script.Failure));
        }
        QCOMPARE(boxes.Boxes.size(), size_t(1));
        QCOMPARE(boxes.Boxes.front().Caption, u" Add to tracker list"_s);
        QCOMPARE(boxes.Boxes.front().Text, message);
        QCOMPARE(int(boxes.Boxes.front().Icon), icon);
        QCOMPARE(Entries(dialog.EditedTrackers()), Entries(s_Start));
        QCOMPARE(Rows(dialog.lvTrackers), Entries(s_Start));
    }

    // Editing needs exactly one selected row. The test covers none, two, and one, then a change
    // without effect and a cancelled one.
    void singleEdit()
    {
        TMessageBoxRecorder boxes;
        TTrackerAnnounceList window = s_Start;
        TfrmEditSingleTrackerList dialog(nullptr, window, QString());
        dialog.show();

        dialog.lvTrackers->clearSelection();
        QTest::mouseClick(dialog.btnEdit, Qt::LeftButton);
        Select(dialog.lvTrackers, {0, 2});
        QTest::mouseClick(dialog.btnEdit, Qt::LeftButton);
        QCOMPARE(boxes.Texts,
                 (QStringList{u"No tracker selected."_s, u"Only one tracker at a time can be edited."_s}));
        QCOMPARE(boxes.Boxes.front().Caption, u" Edit tracker list"_s);
        QCOMPARE(boxes.Boxes.front().Icon, TMsgIcon::Warning);

        // Asked again until the name is given and the URL is one a tracker takes.
        boxes.Clear();
        Select(dialog.lvTrackers, {0});
        {
            // Each refused value makes the same box open again: first a blank name, then a URL
            // with a blank where the colon before the port belongs. A script step is therefore
            // needed for each attempt, four in all.
            TModalScript script(&dialog, {Input(u"idEditTrackerName"_s, u" "_s, u"Alpha"_s),
                                          Input(u"idEditTrackerName"_s, u"Yankee"_s),
                                          Input(u"idEditTrackerAnnounce"_s, u"udp://yankee.example 80"_s,
                                                u"http://alpha.example/announce"_s),
                                          Input(u"idEditTrackerAnnounce"_s, u"udp://yankee.example:80"_s)});
            QTest::mouseClick(dialog.btnEdit, Qt::LeftButton);
            QVERIFY2(script.Failure.isEmpty() && script.Done(), qPrintable(script.Failure));
        }
        // One message per refusal, in the order of the attempts.
        QCOMPARE(boxes.Texts, (QStringList{u"The name of the tracker is missing."_s,
                                           u"The edited announce URL is invalid."_s}));
        // Edited in place, not sorted again.
        const QStringList edited{u"Yankee|udp://yankee.example:80"_s, u"Mike|http://mike.example/announce"_s,
                                 u"Zulu|http://zulu.example/announce"_s};
        QCOMPARE(Rows(dialog.lvTrackers), edited);
        QCOMPARE(Entries(dialog.EditedTrackers()), edited);

        // A URL that differs only in letter case is no change; cancelling keeps everything.
        Select(dialog.lvTrackers, {1});
        {
            // The same URL in capitals is accepted without a message, yet the entry keeps its old
            // spelling, as the comparison with edited below shows.
            TModalScript script(&dialog,
                                {Input(u"idEditTrackerName"_s, u"Mike"_s),
                                 Input(u"idEditTrackerAnnounce"_s, u"HTTP://MIKE.example/announce"_s)});
            QTest::mouseClick(dialog.btnEdit, Qt::LeftButton);
            QVERIFY2(script.Failure.isEmpty() && script.Done(), qPrintable(script.Failure));
        }
        {
            // The name box is confirmed before the URL box is cancelled. The new name must be
            // dropped too, so an entry is changed as a whole or not at all.
            TModalScript script(
                &dialog, {Input(u"idEditTrackerName"_s, u"Renamed"_s), Cancel(u"idEditTrackerAnnounce"_s)});
            QTest::mouseClick(dialog.btnEdit, Qt::LeftButton);
            QVERIFY2(script.Failure.isEmpty() && script.Done(), qPrintable(script.Failure));
        }
        QCOMPARE(Entries(dialog.EditedTrackers()), edited);
        // Apply and Save were never clicked, so the window's list is untouched.
        QCOMPARE(Entries(window), Entries(s_Start));
    }

    // Removes two rows at once and then the last one, to see which buttons an empty list leaves
    // enabled.
    void singleRemove()
    {
        TMessageBoxRecorder boxes;
        TTrackerAnnounceList window = s_Start;
        TfrmEditSingleTrackerList dialog(nullptr, window, QString());
        dialog.show();
        dialog.lvTrackers->clearSelection();
        QTest::mouseClick(dialog.btnRemove, Qt::LeftButton);
        QCOMPARE(boxes.Texts, QStringList{u"No tracker(s) selected."_s});
        QCOMPARE(boxes.Boxes.front().Caption, u" Remove from tracker list"_s);

        Select(dialog.lvTrackers, {0, 2});
        QTest::mouseClick(dialog.btnRemove, Qt::LeftButton);
        QCOMPARE(Rows(dialog.lvTrackers), QStringList{u"Mike|http://mike.example/announce"_s});
        QVERIFY(dialog.btnSave->isEnabled());
        // Mike, formerly row 1, has moved up to row 0.
        Select(dialog.lvTrackers, {0});
        QTest::mouseClick(dialog.btnRemove, Qt::LeftButton);
        QCOMPARE(dialog.lvTrackers->topLevelItemCount(), 0);
        // With nothing left to edit, remove, apply or save these are disabled. Add stays enabled,
        // as it is the way out of an empty list.
        for (QPushButton *button : {dialog.btnEdit, dialog.btnRemove, dialog.btnApply, dialog.btnSave})
            QVERIFY(!button->isEnabled());
        QVERIFY(dialog.btnAdd->isEnabled());
        QCOMPARE(Entries(window), Entries(s_Start));
    }

    void singleSaveFailsAndPathless()
    {
        QTemporaryDir dir;
        TMessageBoxRecorder boxes;
        // An ordinary file is put where the path below needs a folder, so saving to
        // plain/tracker.lst has to fail.
        QVERIFY(WriteFile(dir.filePath(u"plain"_s)));
        TTrackerAnnounceList window = s_Start;
        {
            TfrmEditSingleTrackerList dialog(nullptr, window, dir.filePath(u"plain/tracker.lst"_s));
            dialog.show();
            QTest::mouseClick(dialog.btnSave, Qt::LeftButton);
            QCOMPARE(boxes.Boxes.size(), size_t(1));
            QCOMPARE(boxes.Boxes.front().Caption, u" I/O Error"_s);
            // Only the ending is compared, because the reason given by the system differs between
            // platforms. That ending is 70 characters long, so a longer text must have something
            // in front of it.
            QVERIFY2(boxes.Texts.first().endsWith(
                         u".\r\rThe updated tracker / announce URL list could not be saved to disk."_s),
                     qPrintable(boxes.Texts.first()));
            QVERIFY(boxes.Texts.first().size() > 70); // the system's reason comes first
        }

        // Without a tracker list path there is no editor.
        boxes.Clear();
        TTrackerListState state;
        state.FTrackerAnnounceList = s_Start;
        // The state has trackers but no file path. The call gives up with a message naming the
        // function, returns false and leaves editing disabled.
        QVERIFY(!EditSingleTrackerAnnounce(nullptr, state));
        QVERIFY(!state.FEditEnabled);
        QCOMPARE(boxes.Texts, QStringList{DebugErrorMessageText(s_FailedToGetTrackerListPath,
                                                                u"EditSingleTrackerAnnounce"_s)});

        // With one, the editor runs modally and Escape closes it.
        state.FTrackerListPathFileName = dir.filePath(u"tracker.lst"_s);
        QString failure;
        // Has to be set up before the call, which returns only after the dialog is closed. The
        // three rows come from the state; the file tracker.lst was never written.
        WhenModalOpens<TfrmEditSingleTrackerList>(failure,
                                                  [](TfrmEditSingleTrackerList &ADialog, QString &AFailure) {
                                                      if (ADialog.lvTrackers->topLevelItemCount() != 3)
                                                          AFailure = u"list not shown"_s;
                                                      QTest::keyClick(&ADialog, Qt::Key_Escape);
                                                  });
        QVERIFY(EditSingleTrackerAnnounce(nullptr, state));
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
    }

    // The constructor checks the folder and creates it if needed. Three cases are tried: no folder
    // known, one that cannot be created, and one that does not exist yet.
    void multiFolder()
    {
        QTemporaryDir dir;
        TMessageBoxRecorder boxes;
        const QString warning =
            u"Failed to get the path to the user's Application Data folder or to create subdirectories in "
            u"this "
            "folder.\r\rA new announce list cannot be saved, a possibly existing list cannot be loaded."_s;
        {
            // "-1" stands for no usable folder. Load and Save are then disabled, while Apply still
            // works because it needs no file, and the list passed in is shown all the same.
            TfrmEditMultipleTrackerList dialog(nullptr, u"-1"_s, s_ThreeTiers);
            QCOMPARE(dialog.windowTitle(), u" Edit multi-tracker list"_s);
            QVERIFY(!dialog.btnLoad->isEnabled() && !dialog.btnSave->isEnabled() &&
                    dialog.btnApply->isEnabled());
            QCOMPARE(boxes.Texts, QStringList{warning});
            QCOMPARE(boxes.Boxes.front().Caption, u" Path not accessible"_s);
            QCOMPARE(dialog.AnnounceList(), s_ThreeTiers);
        }
        boxes.Clear();
        QVERIFY(WriteFile(dir.filePath(u"plain"_s)));
        {
            // The parent is an ordinary file, so the folder cannot be created. Two messages
            // follow, first the failed creation and then the general warning, and the dialog's
            // folder becomes "-1".
            TfrmEditMultipleTrackerList dialog(nullptr, dir.filePath(u"plain/SNQ3/"_s), QString());
            QVERIFY(!dialog.btnLoad->isEnabled() && !dialog.btnSave->isEnabled());
            QCOMPARE(boxes.Texts.size(), 2);
            QVERIFY(boxes.Texts.at(0).endsWith(u"[DEBUG__Create -> ForceDirectories]"_s));
            QCOMPARE(boxes.Texts.at(1), warning);
            QCOMPARE(dialog.AnnounceListFolder(), u"-1"_s);
        }
        boxes.Clear();
        {
            // Neither "new" nor "SNQ3" exists yet; the constructor creates both levels without a
            // message.
            TfrmEditMultipleTrackerList dialog(nullptr, dir.filePath(u"new/SNQ3"_s), QString());
            QVERIFY(dialog.btnLoad->isEnabled() && dialog.btnSave->isEnabled());
            QVERIFY(QFileInfo(dir.filePath(u"new/SNQ3"_s)).isDir());
            QVERIFY(boxes.Texts.isEmpty());
        }

        TTrackerListState state;
        // A state that was not initialised gives the same "-1" that the dialog takes for no
        // folder.
        QCOMPARE(GetAnnounceListFolder(state), u"-1"_s);
        InitTrackerListState(state, dir.path() + u'/', itfUsed);
        QCOMPARE(GetAnnounceListFolder(state), dir.path() + u'/');
    }

    // Apply tidies the text, checks it and posts it to the owner. A refused list gives a message
    // and posts nothing.
    void multiApply()
    {
        TMessageBoxRecorder boxes;
        // Declared before the dialog, so the dialog, its child, is destroyed first.
        TAnnounceOwner owner;
        TfrmEditMultipleTrackerList dialog(&owner, u"-1"_s, s_ThreeTiersMessy);
        // Drops the warning that the folder "-1" raised in the constructor, so that later checks
        // see the messages of Apply alone.
        boxes.Clear();
        dialog.show();
        QTest::mouseClick(dialog.btnApply, Qt::LeftButton);
        QCOMPARE(dialog.AnnounceList(), s_ThreeTiers);
        // A posted event waits for the event loop, which has not run since the click. The next
        // line lets it run until the text arrives.
        QVERIFY(owner.Received.isEmpty()); // posted, not sent
        QTRY_COMPARE(owner.Received, QStringList{s_ThreeTiers});
        QVERIFY(boxes.Texts.isEmpty());

        // Refused lists are not sent.
        const QList<std::pair<QString, QString>> refused{
            {u"wss://a.example/\nhttp://b.example/"_s,
             u"The list contains at least one invalid announce URL."_s},
            {u"http://a.example/\n\nudp://:80"_s, u"The list contains at least one invalid announce URL."_s},
            {u"\n \n"_s, u"The list does not contain any announce URLs."_s},
            {u" http://a.example/ \n\n"_s, u"The list contains only one announce URL."_s}};
        for (const auto &[text, message] : refused) {
            boxes.Clear();
            dialog.meAnnounceList->setPlainText(text);
            QTest::mouseClick(dialog.btnApply, Qt::LeftButton);
            QCOMPARE(boxes.Texts, QStringList{message});
            QCOMPARE(boxes.Boxes.front().Caption, u" Invalid announce list"_s);
        }
        // Gives a message posted by mistake time to arrive. Without the wait the count would still
        // be 1 and prove nothing.
        QTest::qWait(20);
        QCOMPARE(owner.Received.size(), 1);

        // The schemes trackers announce on today are taken in any case.
        const QString current = u"HTTPS://a.example/announce\n\nudp://b.example:6969\nhttp://c.example/"_s;
        boxes.Clear();
        dialog.meAnnounceList->setPlainText(current);
        QTest::mouseClick(dialog.btnApply, Qt::LeftButton);
        QVERIFY(boxes.Texts.isEmpty());
        QTRY_COMPARE(owner.Received.size(), 2);
        QCOMPARE(owner.Received.last(), current);
        QTest::keyClick(&dialog, Qt::Key_Escape);
        QVERIFY(!dialog.isVisible());
    }

    void multiLoad()
    {
        QTemporaryDir dir;
        TMessageBoxRecorder boxes;
        const QString folder = dir.path() + u'/';
        // The byte order mark must not become part of the first URL, and the contents have to be
        // tidied as on Apply.
        QVERIFY(WriteAll(folder + u"tiers.anl"_s, "\xEF\xBB\xBF" + s_ThreeTiersMessy.toUtf8()));
        QVERIFY(WriteAll(folder + u"single.anl"_s, "http://only.example/announce\r\n"));
        // One byte over the limit and nothing but line breaks. The message must be about the size,
        // so the size is checked before the contents.
        QVERIFY(WriteAll(folder + u"big.anl"_s, QByteArray(c_MaxAnnounceListFileSize + 1, '\n')));
        TfrmEditMultipleTrackerList dialog(nullptr, folder, u"http://x.example/\nhttp://y.example/"_s);
        dialog.show();

        // Clicks Load, checks how the file dialog was set up, then picks AName in it. Returns an
        // empty text if all went well. The handler is installed first because the click returns
        // only after the file dialog has closed.
        const auto load = [&](const QString &AName) {
            QString failure;
            WhenModalOpens<QFileDialog>(failure, [&](QFileDialog &ADialog, QString &AFailure) {
                if (ADialog.objectName() != u"odLoadAnnounceList" ||
                    ADialog.windowTitle() != u" Load announce list" ||
                    ADialog.nameFilters() != QStringList{u"announce list file (*.anl)"_s} ||
                    QDir(ADialog.directory()) != QDir(folder) ||
                    ADialog.acceptMode() != QFileDialog::AcceptOpen) {
                    AFailure = u"wrong setup "_s + ADialog.objectName() + ADialog.directory().path();
                    return;
                }
                ADialog.selectFile(folder + AName);
                // QFileDialog hides accept() as protected, so it is called through QDialog. The
                // call is virtual and still runs the file dialog's own version.
                static_cast<QDialog &>(ADialog).accept();
            });
            QTest::mouseClick(dialog.btnLoad, Qt::LeftButton);
            return failure;
        };

        QString failure = load(u"tiers.anl"_s);
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
        QCOMPARE(dialog.AnnounceList(), s_ThreeTiers);
        QVERIFY(boxes.Texts.isEmpty());

        failure = load(u"big.anl"_s);
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
        QCOMPARE(boxes.Texts,
                 QStringList{u"The announce list is too big (file size is greater than 16 kB).\r\r"
                             "Load announce list from disk was cancelled."_s});
        // A refused file leaves the list loaded before in place.
        QCOMPARE(dialog.AnnounceList(), s_ThreeTiers);

        // A single URL is taken only on Yes.
        const QString question =
            u"The list cannot be used for multi-tracker torrents because it contains only one "
            "announce URL.\r\rContinue anyway?"_s;
        boxes.Clear();
        // No answer is set yet, so the question is not answered with Yes and the old list stays.
        failure = load(u"single.anl"_s);
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
        QCOMPARE(boxes.Texts, QStringList{question});
        QCOMPARE(boxes.Boxes.front().Caption, u" Load announce list"_s);
        QCOMPARE(dialog.AnnounceList(), s_ThreeTiers);
        // From here on the recorder answers Yes, and the same file now replaces the whole list.
        boxes.Answer = [](const TMessageBoxRequest &) { return TMsgResult::Yes; };
        failure = load(u"single.anl"_s);
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
        QCOMPARE(dialog.AnnounceList(), u"http://only.example/announce"_s);
    }

    // Save tidies and checks the list first and asks for a file name only if the list is accepted.
    void multiSave()
    {
        QTemporaryDir dir;
        TMessageBoxRecorder boxes;
        const QString folder = dir.path() + u'/';
        TfrmEditMultipleTrackerList dialog(nullptr, folder, s_ThreeTiersMessy);
        dialog.show();

        // The counterpart of load above. It also requires that the dialog adds the suffix "anl"
        // and still asks before overwriting a file.
        const auto save = [&](const QString &AName) {
            QString failure;
            WhenModalOpens<QFileDialog>(failure, [&](QFileDialog &ADialog, QString &AFailure) {
                if (ADialog.objectName() != u"sdSaveAnnounceList" ||
                    ADialog.windowTitle() != u" Save announce list as" || ADialog.defaultSuffix() != u"anl" ||
                    ADialog.acceptMode() != QFileDialog::AcceptSave ||
                    QDir(ADialog.directory()) != QDir(folder) ||
                    ADialog.testOption(QFileDialog::DontConfirmOverwrite)) {
                    AFailure = u"wrong setup "_s + ADialog.objectName();
                    return;
                }
                ADialog.selectFile(folder + AName);
                static_cast<QDialog &>(ADialog).accept();
            });
            QTest::mouseClick(dialog.btnSave, Qt::LeftButton);
            return failure;
        };

        // One blank line between tiers, CR LF after each line including the last, and no byte
        // order mark, unlike the single tracker list.
        const QByteArray saved =
            "http://a.example/1\r\nhttp://a.example/2\r\n\r\nhttp://b.example/\r\n\r\nhttp://c.example/\r\n";
        QString failure = save(u"tiers"_s);
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
        QCOMPARE(ReadAll(folder + u"tiers.anl"_s), saved);
        QCOMPARE(dialog.AnnounceList(), s_ThreeTiers); // trimmed before saving
        // Another extension is kept and .anl is added after it. Qt's default suffix applies only
        // to names without an extension, so this case needs handling of its own.
        failure = save(u"tiers.txt"_s);
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
        QCOMPARE(ReadAll(folder + u"tiers.txt.anl"_s), saved);
        QVERIFY(boxes.Texts.isEmpty());

        // A refused list never reaches the file dialog.
        dialog.meAnnounceList->setPlainText(u"http://a.example/\nftp://b.example/"_s);
        // No handler for a file dialog is installed here; one that opened would wait for an
        // answer.
        QTest::mouseClick(dialog.btnSave, Qt::LeftButton);
        QCOMPARE(boxes.Texts, QStringList{u"The list contains at least one invalid announce URL.\r\r"
                                          "Save announce list to disk was cancelled."_s});
        QCOMPARE(boxes.Boxes.front().Caption, u" Save announce list"_s);
        // Just the two files saved before are there, so the refused list left nothing on disk.
        QCOMPARE(QDir(folder).entryList(QDir::Files), (QStringList{u"tiers.anl"_s, u"tiers.txt.anl"_s}));
    }

private:
    // A member, so the folder exists for as long as the tests run and is deleted together with the
    // test object.
    QTemporaryDir FHome;
};

QTEST_MAIN(TTestTrackerEditors)
#include "tst_trackereditors.moc"
