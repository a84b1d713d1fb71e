// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (c) Sonoquill developers
#include "misc/uOwnedThread.h"

// Starts a job on a named thread and ends it by quit, wait and delete in that order, since a
// QThread must not be deleted while it runs.
void TThreadStopper::operator()(QThread *AThread) const
{
    AThread->quit();
    AThread->wait();
    delete AThread;
}

TOwnedThread StartOwnedThread(std::function<void()> AJob, const QString &AName)
{
    TOwnedThread thread(QThread::create(std::move(AJob)));
    if (!AName.isEmpty())
        thread->setObjectName(AName);
    thread->start();
    return thread;
}
