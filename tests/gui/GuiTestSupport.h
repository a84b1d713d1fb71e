// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (c) Sonoquill developers
#pragma once

#include "TestSupport.h"

#include "files/uAudioFilesList.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QTimer>
#include <QUrl>

#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <atomic>
#include <chrono>
#include <csignal>
#include <functional>
#include <thread>

#include <unistd.h>

using namespace Qt::StringLiterals;

// Drags APaths into AWindow and drops them, as a file manager does.
inline void DropOnto(QWidget *AWindow, const QStringList &APaths)
{
    QList<QUrl> urls;
    for (const QString &path : APaths)
        urls << QUrl::fromLocalFile(path);
    QMimeData mime;
    mime.setUrls(urls);
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(AWindow, &enter);
    QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(AWindow, &drop);
}

// Runs AStep on the dialog that opens next. Whatever AStep leaves undone,
// the dialog is closed afterwards, so a failing step cannot hang the test;
// Failure tells what went wrong.
template <typename TDialog>
inline void WhenModalOpens(QString &AFailure, std::function<void(TDialog &, QString &)> AStep)
{
    QTimer::singleShot(0, [&AFailure, AStep] {
        QWidget *modal = nullptr;
        if (!QTest::qWaitFor([&modal] { return (modal = QApplication::activeModalWidget()) != nullptr; })) {
            AFailure = u"no modal dialog opened"_s;
            return;
        }
        auto *dialog = qobject_cast<TDialog *>(modal);
        if (dialog == nullptr)
            AFailure = u"unexpected modal widget "_s + modal->objectName();
        else
            AStep(*dialog, AFailure);
        if (modal->isVisible() && AFailure.isEmpty())
            AFailure = u"dialog was not closed"_s;
        if (modal->isVisible())
            static_cast<QDialog *>(modal)->reject();
    });
}

inline QModelIndex WaitForRow(QAbstractItemView *AView, const QString &AName)
{
    QModelIndex found;
    (void)QTest::qWaitFor([&] {
        const QAbstractItemModel *model = AView->model();
        const QModelIndex root = AView->rootIndex();
        for (int row = 0; row < model->rowCount(root); ++row) {
            const QModelIndex index = model->index(row, 0, root);
            if (index.data().toString() == AName && !AView->visualRect(index).isEmpty()) {
                found = index;
                return true;
            }
        }
        return false;
    });
    return found;
}

// Whether APid was started by this test program (at any depth): tests run side
// by side, and another test's tool of the same name must be left alone.
inline bool IsOurDescendant(pid_t APid)
{
    const pid_t self = ::getpid();
    for (int depth = 0; depth < 16 && APid > 1; ++depth) {
        QFile stat(u"/proc/%1/stat"_s.arg(APid));
        if (!stat.open(QIODevice::ReadOnly))
            return false;
        // "pid (comm) state ppid ...": the name may hold blanks and parentheses.
        const QByteArray text = stat.readAll();
        const qsizetype close = text.lastIndexOf(')');
        const QList<QByteArray> fields = text.mid(close + 2).split(' ');
        if (close < 0 || fields.size() < 2)
            return false;
        APid = static_cast<pid_t>(fields[1].toInt());
        if (APid == self)
            return true;
    }
    return false;
}

// Stops (SIGSTOP) the first process of this test program whose argument vector
// AMatch accepts, as soon as it appears: a thread of its own watches /proc, so
// a busy event loop cannot let a quick tool finish first. The process stays stopped; whoever
// ends it (a cancelled run kills it) does so with SIGKILL.
class TProcessHolder {
public:
    explicit TProcessHolder(std::function<bool(const QList<QByteArray> &AArgv)> AMatch)
        : FThread([this, AMatch = std::move(AMatch)] {
              QElapsedTimer waited;
              waited.start();
              while (!FStop && waited.elapsed() < 60000) {
                  QDirIterator proc(u"/proc"_s, QDir::Dirs | QDir::NoDotAndDotDot);
                  while (proc.hasNext()) {
                      const QString dir = proc.next();
                      QFile cmdline(dir + u"/cmdline"_s);
                      if (!cmdline.open(QIODevice::ReadOnly))
                          continue;
                      if (AMatch(cmdline.readAll().split('\0'))) {
                          const pid_t pid = static_cast<pid_t>(QFileInfo(dir).fileName().toInt());
                          if (pid > 0 && IsOurDescendant(pid) && ::kill(pid, SIGSTOP) == 0) {
                              FHeld = pid;
                              return;
                          }
                      }
                  }
                  std::this_thread::sleep_for(std::chrono::milliseconds(1));
              }
          })
    {
    }
    ~TProcessHolder()
    {
        FStop = true;
        FThread.join();
    }
    TProcessHolder(const TProcessHolder &) = delete;
    TProcessHolder &operator=(const TProcessHolder &) = delete;

    // The held process, once held; 0 until then.
    pid_t Held() const { return FHeld; }
    bool Done() const { return FHeld != 0; }

private:
    std::atomic<bool> FStop = false;
    std::atomic<pid_t> FHeld = 0;
    std::thread FThread;
};

// Runs a program; true when it ended with exit status 0.
inline bool RunProgram(const QString &AProgram, const QStringList &AArguments)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start(AProgram, AArguments);
    return process.waitForFinished(120000) && process.exitStatus() == QProcess::NormalExit &&
           process.exitCode() == 0;
}

// Starts a list task with AStart and waits until it has run and AEnded says
// so: the start marks the files of the run queued, so a mark set before
// shows that the run happened. AOnly >= 0: the run takes that file only.
inline void RunTaskAndWait(TTaskFileList &AFiles, const std::function<void()> &AStart,
                           const std::function<bool()> &AEnded, int AOnly = -1)
{
    const QString mark = u"<before the run>"_s;
    for (int i = 0; i < AFiles.Count(); ++i)
        AFiles.Item(i).StatusMessage = mark;
    const auto marked = [&AFiles, &mark, AOnly] {
        for (int i = 0; i < AFiles.Count(); ++i)
            if (AFiles.Item(i).StatusMessage == mark && (AOnly < 0 || i == AOnly))
                return true;
        return false;
    };
    AStart();
    QTRY_VERIFY_WITH_TIMEOUT(!marked() && AEnded(), 120000);
}

// Controls that show a text of their own.
inline bool HasOwnText(const QWidget *AWidget)
{
    return qobject_cast<const QLabel *>(AWidget) || qobject_cast<const QAbstractButton *>(AWidget) ||
           qobject_cast<const QComboBox *>(AWidget) || qobject_cast<const QLineEdit *>(AWidget);
}

// Every visible control of APage inside the page, with room for its text.
inline QStringList LayoutFaults(QWidget *APage)
{
    QStringList faults;
    const QRect page = APage->rect();
    for (QWidget *child : APage->findChildren<QWidget *>()) {
        if (!child->isVisible() || child->objectName().isEmpty() || child->objectName().startsWith(u"qt_"_s))
            continue;
        const QRect rect(child->mapTo(APage, QPoint()), child->size());
        if (!page.contains(rect))
            faults << u"%1 outside the page"_s.arg(child->objectName());
        if (!HasOwnText(child) && !qobject_cast<QGroupBox *>(child))
            continue;
        // A read-only field is only read, never scrolled: its whole value must show.
        if (const auto *edit = qobject_cast<const QLineEdit *>(child); edit && edit->isReadOnly()) {
            const int room =
                edit->contentsRect().width() - edit->textMargins().left() - edit->textMargins().right();
            if (edit->fontMetrics().horizontalAdvance(edit->text()) > room - 4)
                faults << u"%1 cuts \"%2\""_s.arg(child->objectName(), edit->text());
        }
        const QSize needed = child->minimumSizeHint();
        if (child->width() < needed.width() || child->height() < needed.height())
            faults << u"%1 is %2x%3, needs %4x%5"_s.arg(child->objectName())
                          .arg(child->width())
                          .arg(child->height())
                          .arg(needed.width())
                          .arg(needed.height());
    }
    return faults;
}

// With SONOQ_SCREENSHOTS_DIR set (scripts/screenshots.sh), the window saved as PNG.
inline void SaveScreenshot(QWidget *AWindow, const QString &AName)
{
    const QString folder = qEnvironmentVariable("SONOQ_SCREENSHOTS_DIR");
    if (folder.isEmpty())
        return;
    QDir().mkpath(folder);
    QVERIFY(AWindow->grab().save(folder + u'/' + AName + u".png"_s));
}
