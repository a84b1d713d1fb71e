// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (c) Sonoquill developers
#include "app/uMemIniFiles.h"

#include "misc/uAtomicFile.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <atomic>
#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

// Holds an INI document in memory as ordered sections of raw "key=value" lines and saves it as a
// whole. The constructor reads the file with ReadRegularFile, decodes it and hands the lines to
// SetStrings; the typed readers and writers all end in ReadString and WriteString, so text is
// parsed anew at each read. FSectionIndex must match the positions in FSections, so the two change
// together. Edits reach the disk only through UpdateFile, which renders every section again. The
// counter at the end tells other code that a configuration save is under way.
const QByteArray s_Utf8Bom = QByteArrayLiteral("\xEF\xBB\xBF");
const QString s_DateFormat = u"MM/dd/yyyy"_s;
const QString s_TimeFormat = u"HH:mm:ss"_s;

// Returns a view into ALine, which must outlive it. The first "=" ends the key, so "a=b=c" gives
// "a"; a line without one is all key. Blanks before the "=" belong to the key.
QStringView LineKey(const QString &ALine)
{
    const qsizetype eq = ALine.indexOf(u'=');
    return eq < 0 ? QStringView(ALine) : QStringView(ALine).left(eq);
}

// Ignores case and gives the first match, so of two lines with the same key the later one is not
// seen by lookup.
qsizetype FindLine(const QStringList &ALines, const QString &AKey)
{
    for (qsizetype i = 0; i < ALines.size(); ++i) {
        if (LineKey(ALines[i]).compare(AKey, Qt::CaseInsensitive) == 0)
            return i;
    }
    return -1;
}

// Digits of other scripts are refused, and so is empty text, which keeps a lone sign or an empty
// field from counting as a number.
bool IsAsciiDigits(QStringView AText)
{
    for (QChar c : AText) {
        if (c < u'0' || c > u'9')
            return false;
    }
    return !AText.isEmpty();
}

// A field of 1..AMaxDigits ASCII digits (exactly AMaxDigits when AExact).
bool ParseField(QStringView AText, qsizetype AMaxDigits, bool AExact, int &AValue)
{
    if (!IsAsciiDigits(AText) || AText.size() > AMaxDigits || (AExact && AText.size() != AMaxDigits))
        return false;
    AValue = AText.toInt();
    return true;
}

// The form is month/day/year with a four-digit year. QDate checks the calendar: "6/31/2022" passes
// all three field checks but gives an invalid date, since June has 30 days.
QDate ParseDate(QStringView AText)
{
    const QList<QStringView> parts = AText.split(u'/');
    int month = 0, day = 0, year = 0;
    if (parts.size() != 3 || !ParseField(parts[0], 2, false, month) || !ParseField(parts[1], 2, false, day) ||
        !ParseField(parts[2], 4, true, year))
        return {};
    return QDate(year, month, day);
}

// Seconds may be left out.
QTime ParseTime(QStringView AText)
{
    const QList<QStringView> parts = AText.split(u':');
    int hour = 0, minute = 0, second = 0;
    // Two parts are enough: "7:05" gives 07:05:00. A value such as hour 25 passes the field check
    // and ends as an invalid QTime.
    if (parts.size() < 2 || parts.size() > 3 || !ParseField(parts[0], 2, false, hour) ||
        !ParseField(parts[1], 2, false, minute) ||
        (parts.size() == 3 && !ParseField(parts[2], 2, false, second)))
        return {};
    return QTime(hour, minute, second);
}

// The whole file, or an exception. A FIFO or device in the file's place
// must neither block the start nor fill the memory, so the descriptor is
// opened without waiting and checked before anything is read.
QByteArray ReadRegularFile(const QString &AFileName, qint64 AMaxSize)
{
    const QByteArray path = QFile::encodeName(AFileName);
    const int fd = ::open(path.constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        throw EIniFileException(u"Cannot open file \"%1\": %2"_s.arg(AFileName, qt_error_string(errno)));
    struct FdCloser {
        int Fd;
        ~FdCloser() { ::close(Fd); }
    } closer{fd};
    struct stat st {};
    // Asks about the open descriptor, not the name, so the answers hold for the very file that is
    // read even if the name is replaced meanwhile.
    if (::fstat(fd, &st) != 0)
        throw EIniFileException(u"Cannot open file \"%1\": %2"_s.arg(AFileName, qt_error_string(errno)));
    if (!S_ISREG(st.st_mode))
        throw EIniFileException(u"Cannot open file \"%1\": it is not a regular file"_s.arg(AFileName));
    const auto tooLarge = [&] {
        return EIniFileException(u"Cannot read file \"%1\": it is larger than %2 MB"_s.arg(AFileName).arg(
            AMaxSize / (1024 * 1024)));
    };
    if (st.st_size > AMaxSize)
        throw tooLarge();
    QByteArray bytes;
    bytes.resize(static_cast<qsizetype>(st.st_size));
    qsizetype filled = 0;
    // The size from fstat is only a first guess. With 100 bytes the first read may fill the
    // buffer, which then grows by 4096 so that another read can return 0 and prove the end.
    for (;;) {
        // One byte more than the limit tells a file that grew meanwhile.
        if (filled == bytes.size()) {
            if (bytes.size() > AMaxSize)
                throw tooLarge();
            bytes.resize(std::min<qsizetype>(AMaxSize + 1, bytes.size() + 4096));
        }
        const ssize_t got = ::read(fd, bytes.data() + filled, static_cast<size_t>(bytes.size() - filled));
        if (got < 0) {
            if (errno == EINTR)
                continue;
            throw EIniFileException(u"Cannot read file \"%1\": %2"_s.arg(AFileName, qt_error_string(errno)));
        }
        if (got == 0)
            break;
        filled += got;
    }
    if (filled > AMaxSize)
        throw tooLarge();
    bytes.truncate(filled);
    return bytes;
}

} // namespace

EIniFileException::EIniFileException(const QString &AMessage)
    : std::runtime_error(AMessage.toUtf8().toStdString())
{
}

// An empty name or a missing file leaves an empty document; a file that exists but cannot be read
// within the limit throws.
TMemIniFile::TMemIniFile(const QString &AFileName) : FFileName(AFileName)
{
    if (FFileName.isEmpty() || !QFileInfo::exists(FFileName))
        return;
    QByteArray bytes = ReadRegularFile(FFileName, i_MaxFileSize);
    if (bytes.startsWith(s_Utf8Bom))
        bytes.remove(0, s_Utf8Bom.size());
    QString text = QString::fromUtf8(bytes);
    text.replace(u"\r\n"_s, u"\n"_s);
    text.replace(u'\r', u'\n');
    SetStrings(text.split(u'\n'));
}

// Blank lines, ";" lines and lines before the first section are dropped, so a load followed by a
// save does not bring them back.
void TMemIniFile::SetStrings(const QStringList &ALines)
{
    Clear();
    TSection *current = nullptr;
    for (const QString &raw : ALines) {
        const QString line = raw.trimmed();
        if (line.isEmpty() || line.startsWith(u';'))
            continue;
        if (line.size() >= 2 && line.startsWith(u'[') && line.endsWith(u']')) {
            // A repeated section name continues the first one, as lookup would.
            current = &AddSection(line.mid(1, line.size() - 2).trimmed());
        } else if (current) {
            current->Lines << line;
        }
    }
}

// A blank line follows each section, the last included. CalculateConfigFileChecksum counts on it:
// 32 digest digits, their CR LF and the blank line's CR LF make the 36 bytes it leaves out.
QStringList TMemIniFile::GetStrings() const
{
    QStringList result;
    for (const TSection &section : FSections) {
        result << u'[' + section.Name + u']';
        result << section.Lines;
        result << QString();
    }
    return result;
}

void TMemIniFile::Clear()
{
    FSections.clear();
    FSectionIndex.clear();
}

// Folding gives equal keys exactly for the names that compare equal ignoring case.
const TMemIniFile::TSection *TMemIniFile::FindSection(const QString &ASection) const
{
    const auto found = FSectionIndex.constFind(ASection.toCaseFolded());
    // The pointer holds only until a section is added or removed.
    return found == FSectionIndex.cend() ? nullptr : &FSections.at(found.value());
}

TMemIniFile::TSection *TMemIniFile::FindSection(const QString &ASection)
{
    // as_const picks the const overload; without it this function would call itself.
    return const_cast<TSection *>(std::as_const(*this).FindSection(ASection));
}

TMemIniFile::TSection &TMemIniFile::AddSection(const QString &ASection)
{
    if (TSection *existing = FindSection(ASection))
        return *existing;
    FSectionIndex.insert(ASection.toCaseFolded(), FSections.size());
    FSections.append(TSection{ASection, {}});
    return FSections.last();
}

// Removing a section moves the later ones up by one, so their stored positions must be computed
// again.
void TMemIniFile::RebuildSectionIndex()
{
    FSectionIndex.clear();
    for (qsizetype i = 0; i < FSections.size(); ++i)
        FSectionIndex.insert(FSections.at(i).Name.toCaseFolded(), i);
}

// The default stands in for a missing section or key only: "Key=" gives an empty string. The value
// is not trimmed, so the typed readers do that themselves.
QString TMemIniFile::ReadString(const QString &ASection, const QString &AKey, const QString &ADefault) const
{
    const TSection *section = FindSection(ASection);
    if (!section)
        return ADefault;
    const qsizetype i = FindLine(section->Lines, AKey);
    if (i < 0)
        return ADefault;
    const QString &line = section->Lines[i];
    const qsizetype eq = line.indexOf(u'=');
    return eq < 0 ? QString() : line.mid(eq + 1);
}

// Creates the section when needed. An existing line keeps its place and the spelling of its key;
// with repeated keys the first is changed, the one ReadString finds.
void TMemIniFile::WriteString(const QString &ASection, const QString &AKey, const QString &AValue)
{
    QStringList &lines = AddSection(ASection).Lines;
    const qsizetype i = FindLine(lines, AKey);
    if (i < 0)
        lines << AKey + u'=' + AValue;
    else
        lines[i] = LineKey(lines[i]).toString() + u'=' + AValue;
}

// Takes one optional sign and decimal digits. "0x10" and a lone "-" fail the digit check,
// "2147483648" fails in toInt, and each gives the default.
int TMemIniFile::ReadInteger(const QString &ASection, const QString &AKey, int ADefault) const
{
    const QString text = ReadString(ASection, AKey, QString()).trimmed();
    const QStringView digits =
        text.startsWith(u'-') || text.startsWith(u'+') ? QStringView(text).mid(1) : QStringView(text);
    if (!IsAsciiDigits(digits))
        return ADefault;
    bool ok = false;
    const int value = text.toInt(&ok, 10);
    return ok ? value : ADefault;
}

void TMemIniFile::WriteInteger(const QString &ASection, const QString &AKey, int AValue)
{
    WriteString(ASection, AKey, QString::number(AValue));
}

bool TMemIniFile::ReadBool(const QString &ASection, const QString &AKey, bool ADefault) const
{
    return ReadInteger(ASection, AKey, ADefault ? 1 : 0) != 0;
}

void TMemIniFile::WriteBool(const QString &ASection, const QString &AKey, bool AValue)
{
    WriteInteger(ASection, AKey, AValue ? 1 : 0);
}

QDate TMemIniFile::ReadDate(const QString &ASection, const QString &AKey, const QDate &ADefault) const
{
    const QDate date = ParseDate(ReadString(ASection, AKey, QString()).trimmed());
    return date.isValid() ? date : ADefault;
}

QTime TMemIniFile::ReadTime(const QString &ASection, const QString &AKey, const QTime &ADefault) const
{
    const QTime time = ParseTime(ReadString(ASection, AKey, QString()).trimmed());
    return time.isValid() ? time : ADefault;
}

// A date alone means midnight, the counterpart of WriteDateTime: "7/4/2024 9:05" gives 09:05:00 on
// July 4, "7/4/2024" gives 00:00:00. One invalid part rejects the whole value.
QDateTime TMemIniFile::ReadDateTime(const QString &ASection, const QString &AKey,
                                    const QDateTime &ADefault) const
{
    const QString text = ReadString(ASection, AKey, QString()).trimmed();
    const qsizetype blank = text.indexOf(u' ');
    const QDate date = ParseDate(QStringView(text).left(blank < 0 ? text.size() : blank));
    const QTime time = blank < 0 ? QTime(0, 0) : ParseTime(QStringView(text).mid(blank + 1).trimmed());
    if (!date.isValid() || !time.isValid())
        return ADefault;
    return QDateTime(date, time);
}

void TMemIniFile::WriteDate(const QString &ASection, const QString &AKey, const QDate &AValue)
{
    WriteString(ASection, AKey, AValue.toString(s_DateFormat));
}

void TMemIniFile::WriteTime(const QString &ASection, const QString &AKey, const QTime &AValue)
{
    WriteString(ASection, AKey, AValue.toString(s_TimeFormat));
}

// Midnight is left out, since ReadDateTime puts it back. Fractions of a second and the time zone
// are not stored.
void TMemIniFile::WriteDateTime(const QString &ASection, const QString &AKey, const QDateTime &AValue)
{
    QString text = AValue.date().toString(s_DateFormat);
    if (AValue.time() != QTime(0, 0))
        text += u' ' + AValue.time().toString(s_TimeFormat);
    WriteString(ASection, AKey, text);
}

bool TMemIniFile::SectionExists(const QString &ASection) const
{
    return FindSection(ASection) != nullptr;
}

bool TMemIniFile::ValueExists(const QString &ASection, const QString &AKey) const
{
    const TSection *section = FindSection(ASection);
    return section && FindLine(section->Lines, AKey) >= 0;
}

// One entry for each line, so a repeated key appears again; a missing section gives an empty list.
QStringList TMemIniFile::ReadSection(const QString &ASection) const
{
    QStringList keys;
    if (const TSection *section = FindSection(ASection)) {
        for (const QString &line : section->Lines)
            keys << LineKey(line).toString();
    }
    return keys;
}

QStringList TMemIniFile::ReadSections() const
{
    QStringList names;
    for (const TSection &section : FSections)
        names << section.Name;
    return names;
}

void TMemIniFile::EraseSection(const QString &ASection)
{
    const auto found = FSectionIndex.constFind(ASection.toCaseFolded());
    if (found == FSectionIndex.cend())
        return;
    FSections.removeAt(found.value());
    RebuildSectionIndex();
}

// Removes every line with the key, where reading and writing take the first; otherwise a later
// duplicate would come to light. The section stays, even when empty.
void TMemIniFile::DeleteKey(const QString &ASection, const QString &AKey)
{
    if (TSection *section = FindSection(ASection)) {
        section->Lines.removeIf(
            [&](const QString &ALine) { return LineKey(ALine).compare(AKey, Qt::CaseInsensitive) == 0; });
    }
}

QByteArray TMemIniFile::RenderToBytes(const QStringList &ALines)
{
    QByteArray bytes = s_Utf8Bom;
    for (const QString &line : ALines) {
        bytes += line.toUtf8();
        bytes += "\r\n";
    }
    return bytes;
}

bool TMemIniFile::UpdateFile()
{
    FLastError.clear();
    if (FFileName.isEmpty())
        return true;
    QString error;
    if (!WriteFileAtomically(FFileName, ToFileBytes(), &error, TAtomicTarget::ReplaceThrough)) {
        FLastError = u"Cannot write file \"%1\": %2"_s.arg(FFileName, error);
        return false;
    }
    return true;
}

namespace {
// A count, not a flag, so that overlapping saves keep the answer true until the last one ends.
std::atomic<int> s_ConfigurationWrites{0};
}

TConfigurationWrite::TConfigurationWrite()
{
    ++s_ConfigurationWrites;
}

TConfigurationWrite::~TConfigurationWrite()
{
    --s_ConfigurationWrites;
}

bool ConfigurationBeingWritten()
{
    return s_ConfigurationWrites.load() > 0;
}
