// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (c) Sonoquill developers
#pragma once

#include "misc/uUniqueFd.h"

#include <QByteArray>
#include <QIODevice>
#include <QString>

// What an existing entry under the target name means to the writer.
enum class TAtomicTarget {
    Replace,        // an existing file is replaced; a link under the name is refused
    Keep,           // any existing entry (a dangling link too) is kept and the write fails
    ReplaceThrough, // a link under the name is followed and the file it leads to is
                    // replaced (the configuration, which users may keep elsewhere)
};

// The one way this program writes a file: into a temporary file of its own
// beside the target (created with O_EXCL and O_NOFOLLOW, so nothing can be
// planted there), every byte checked, flushed to the disk, and only then
// renamed over the target. Until Commit() returns true nothing has changed;
// on any failure the old file stays as it was and ErrorString() holds the
// system's reason. Closing or destroying an uncommitted file drops it.
class TAtomicFile : public QIODevice {
public:
    TAtomicFile() = default;
    ~TAtomicFile() override;
    TAtomicFile(const TAtomicFile &) = delete;
    TAtomicFile &operator=(const TAtomicFile &) = delete;

    // The target APath; its folder is opened by path.
    bool Open(const QString &APath, TAtomicTarget AMode = TAtomicTarget::Replace);
    // The target AName (one path component) inside the open folder ADirFd,
    // which must stay open until Commit() or Cancel().
    bool OpenAt(int ADirFd, const QByteArray &AName, TAtomicTarget AMode = TAtomicTarget::Replace);

    // For a file that a program fills by name (an encoder, a tagger): what
    // was written so far goes out, and the name of the temporary file in the
    // folder is returned (empty after a failure). Commit() then syncs and
    // renames whatever file has that name by then.
    QByteArray HandOver();

    bool Commit();
    void Cancel();
    void close() override;
    bool isSequential() const override { return true; }

protected:
    qint64 readData(char *, qint64) override { return -1; }
    qint64 writeData(const char *AData, qint64 ASize) override;

private:
    bool Fail(int AErrno);
    bool FailLink();
    bool Finish();
    bool FlushBuffer();
    bool Start(int ADirFd, const QByteArray &AName, TAtomicTarget AMode);

    TUniqueFd FOwnDir; // the folder, when opened by path
    int FDirFd = -1;
    TUniqueFd FFd;    // the temporary file
    QByteArray FName; // the target's name in the folder
    QByteArray FTempName;
    TAtomicTarget FMode = TAtomicTarget::Replace;
    QByteArray FBuffer;
    bool FFailed = false;
    bool FHandedOver = false;
};

// Writes AData as APath whole or not at all; false with the system's reason
// in AError.
bool WriteFileAtomically(const QString &APath, const QByteArray &AData, QString *AError,
                         TAtomicTarget AMode = TAtomicTarget::Replace);

// Whether an entry of any kind (a dangling link too) has the name AName in
// the open folder ADirFd, or the path APath: the test before a question
// whether to replace it.
bool EntryExistsAt(int ADirFd, const QByteArray &AName);
bool EntryExists(const QString &APath);
