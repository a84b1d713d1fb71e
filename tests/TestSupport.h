// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (c) Sonoquill developers
#pragma once

#include "misc/uMiscMessages.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <QTest>
#include <QtEndian>

#include <functional>
#include <random>

// Records every message box instead of showing it; an optional answer
// function decides the button (default button otherwise).
class TMessageBoxRecorder final : public IMessageBoxSink {
public:
    TMessageBoxRecorder() { FPrevious = SetMessageBoxSink(this); }
    ~TMessageBoxRecorder() override { SetMessageBoxSink(FPrevious); }
    TMessageBoxRecorder(const TMessageBoxRecorder &) = delete;
    TMessageBoxRecorder &operator=(const TMessageBoxRecorder &) = delete;

    TMsgResult Show(const TMessageBoxRequest &ARequest) override
    {
        Boxes.push_back(ARequest);
        Texts << ARequest.Text;
        return Answer ? Answer(ARequest) : ARequest.Default;
    }

    bool HasDiagnostic(const QString &AMessage, const QString &AInfo) const
    {
        return Texts.contains(DebugErrorMessageText(AMessage, AInfo));
    }
    void Clear()
    {
        Boxes.clear();
        Texts.clear();
    }

    std::vector<TMessageBoxRequest> Boxes;
    QStringList Texts;
    std::function<TMsgResult(const TMessageBoxRequest &)> Answer;

private:
    IMessageBoxSink *FPrevious = nullptr;
};

// Points HOME and XDG_CONFIG_HOME (AHome/.config) into AHome, so that the
// file dialogs and the configuration never touch the real ones.
inline void UseTemporaryHome(const QString &AHome)
{
    qputenv("HOME", QFile::encodeName(AHome));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(AHome + QStringLiteral("/.config")));
}

inline QByteArray ReadAll(const QString &APath)
{
    QFile file(APath);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

inline bool WriteAll(const QString &APath, const QByteArray &ABytes)
{
    QFile file(APath);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(ABytes) == ABytes.size();
}

// A file made by tests/make-fixtures.sh.
inline QString Fixture(const QString &AName)
{
    return QDir(qEnvironmentVariable("SONOQ_FIXTURES")).filePath(AName);
}

// The data size of a canonical WAVE file modulo the CD sector size.
inline int SectorMisalignment(const QString &APath)
{
    const QByteArray bytes = ReadAll(APath);
    if (bytes.size() < 44 || bytes.mid(36, 4) != "data")
        return -1;
    return static_cast<int>(qFromLittleEndian<quint32>(bytes.constData() + 40) % 2352);
}

// Writes a file whole, making its folders first.
inline bool WriteFile(const QString &APath, const QByteArray &AData = QByteArrayLiteral("x"))
{
    QDir().mkpath(QFileInfo(APath).absolutePath());
    return WriteAll(APath, AData);
}

// The same bytes for the same seed on every run.
inline QByteArray RandomBytes(qint64 ASize, unsigned ASeed)
{
    std::mt19937 gen(ASeed);
    QByteArray data(ASize, Qt::Uninitialized);
    for (char &c : data)
        c = static_cast<char>(gen() & 0xff);
    return data;
}

// Makes ATarget a tool folder like AToolFolder whose shntool crashes
// (SIGSEGV) on the first file with "crash" in its name, as a tool does on a
// file it cannot handle: the real shntool has done the files before it, and
// a length run has printed their rows but no totals line.
inline bool MakeCrashingToolFolder(const QString &AToolFolder, const QString &ATarget)
{
    if (!QDir().mkpath(ATarget))
        return false;
    const QDir source(AToolFolder);
    for (const QString &name : source.entryList(QDir::Files | QDir::System)) {
        if (name != QStringLiteral("shntool") &&
            !QFile::link(source.absoluteFilePath(name), ATarget + u'/' + name))
            return false;
    }
    const QByteArray script = "#!/bin/bash\n"
                              "ulimit -c 0\n"
                              "real='" +
                              QFile::encodeName(source.absoluteFilePath(QStringLiteral("shntool"))) +
                              "'\n"
                              "args=() files=0\n"
                              "for a in \"$@\"; do\n"
                              "    if [[ $a == *crash* ]]; then\n"
                              "        if (( files > 0 )); then\n"
                              "            if [[ $1 == len ]]; then \"$real\" \"${args[@]}\" | sed '$d'; "
                              "else \"$real\" \"${args[@]}\"; fi\n"
                              "        fi\n"
                              "        kill -SEGV $$\n"
                              "    fi\n"
                              "    [[ -e $a ]] && files=$((files + 1))\n"
                              "    args+=(\"$a\")\n"
                              "done\n"
                              "exec \"$real\" \"$@\"\n";
    const QString tool = ATarget + QStringLiteral("/shntool");
    return WriteAll(tool, script) &&
           QFile::setPermissions(tool,
                                 QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}
