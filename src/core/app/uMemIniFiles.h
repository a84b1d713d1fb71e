// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (c) Sonoquill developers
#pragma once

#include <QByteArray>
#include <QDate>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <QTime>

#include <stdexcept>

// Raised by the constructor when an existing file cannot be read; what() is UTF-8.
class EIniFileException : public std::runtime_error {
public:
    explicit EIniFileException(const QString &AMessage);
};

// In-memory INI document: ordered sections of ordered "key=value" lines.
// Section and key lookup ignore case; the stored spelling is kept.
class TMemIniFile {
public:
    // Only a regular file up to this size is read: far above any
    // configuration the program writes, well below what would exhaust memory.
    static constexpr qint64 i_MaxFileSize = 16 * 1024 * 1024;

    explicit TMemIniFile(const QString &AFileName);

    QString FileName() const { return FFileName; }
    QString LastError() const { return FLastError; }

    void SetStrings(const QStringList &ALines);
    QStringList GetStrings() const;
    void Clear();

    QString ReadString(const QString &ASection, const QString &AKey, const QString &ADefault) const;
    void WriteString(const QString &ASection, const QString &AKey, const QString &AValue);
    int ReadInteger(const QString &ASection, const QString &AKey, int ADefault) const;
    void WriteInteger(const QString &ASection, const QString &AKey, int AValue);
    bool ReadBool(const QString &ASection, const QString &AKey, bool ADefault) const;
    void WriteBool(const QString &ASection, const QString &AKey, bool AValue);

    // Invariant culture: date MM/dd/yyyy, long time HH:mm:ss; reading also
    // takes one-digit month, day and hour.
    QDate ReadDate(const QString &ASection, const QString &AKey, const QDate &ADefault) const;
    QTime ReadTime(const QString &ASection, const QString &AKey, const QTime &ADefault) const;
    QDateTime ReadDateTime(const QString &ASection, const QString &AKey, const QDateTime &ADefault) const;
    void WriteDate(const QString &ASection, const QString &AKey, const QDate &AValue);
    void WriteTime(const QString &ASection, const QString &AKey, const QTime &AValue);
    void WriteDateTime(const QString &ASection, const QString &AKey, const QDateTime &AValue);

    bool SectionExists(const QString &ASection) const;
    bool ValueExists(const QString &ASection, const QString &AKey) const;
    QStringList ReadSection(const QString &ASection) const;
    QStringList ReadSections() const;
    void EraseSection(const QString &ASection);
    void DeleteKey(const QString &ASection, const QString &AKey);

    // The saved file's bytes: byte-order mark, then every line in UTF-8 ended by CR LF.
    static QByteArray RenderToBytes(const QStringList &ALines);
    QByteArray ToFileBytes() const { return RenderToBytes(GetStrings()); }

    // Replaces the file atomically; true without a file name. On failure the
    // old file stays as it was and LastError() tells why.
    bool UpdateFile();

private:
    struct TSection {
        QString Name;
        QStringList Lines;
    };

    const TSection *FindSection(const QString &ASection) const;
    TSection *FindSection(const QString &ASection);
    TSection &AddSection(const QString &ASection);
    void RebuildSectionIndex();

    QString FFileName;
    QString FLastError;
    QList<TSection> FSections;
    // Case-folded section name -> its position in FSections.
    QHash<QString, qsizetype> FSectionIndex;
};

// Held while the program stores its configuration: the last-resort exit of an
// end by signal waits for it (ConfigurationBeingWritten) rather than cut a
// large configuration's save short.
class TConfigurationWrite {
public:
    TConfigurationWrite();
    ~TConfigurationWrite();
    TConfigurationWrite(const TConfigurationWrite &) = delete;
    TConfigurationWrite &operator=(const TConfigurationWrite &) = delete;
};

bool ConfigurationBeingWritten();
