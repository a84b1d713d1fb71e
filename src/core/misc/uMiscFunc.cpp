// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (c) Sonoquill developers
#include "misc/uMiscFunc.h"

#include "misc/uMiscMessages.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>

#include <cerrno>
#include <cmath>
#include <limits>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

// Collects small helpers that format numbers, sizes and times, probe files and folders, and take
// strings apart. Both GetSizeStr versions build their text with the locale-aware number
// formatters. GetFileSize and IsFileLocked open files through OpenFileForReading, so they agree on
// what counts as readable. The functions keep no state between calls, and most signal failure by a
// special result such as -1, an empty string or a zero size.
QString FormatThousands(qint64 AValue)
{
    QLocale locale;
    locale.setNumberOptions(locale.numberOptions() & ~QLocale::OmitGroupSeparator);
    return locale.toString(AValue);
}

namespace {

// "%.Nf": the locale's decimal separator, no thousands separators.
QString FormatFixed(double AValue, int ADecimals)
{
    // The options are changed on a local copy; the application's default locale stays as it is.
    QLocale locale;
    locale.setNumberOptions(locale.numberOptions() | QLocale::OmitGroupSeparator);
    return locale.toString(AValue, 'f', ADecimals);
}

// Directories and FIFOs do not count as readable files: O_NONBLOCK keeps a
// FIFO without writer from blocking the open.
int OpenFileForReading(const QString &APathFileName, int &AErrorCode)
{
    const int fd = ::open(QFile::encodeName(APathFileName).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        AErrorCode = errno;
        return -1;
    }
    struct stat st {};
    // Linux lets a directory be opened read-only, so it has to be turned away here. If fstat
    // itself fails the descriptor is still returned, and the caller has to close it.
    if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
        ::close(fd);
        AErrorCode = EISDIR;
        return -1;
    }
    return fd;
}

} // namespace

QString GetSizeStr(qint64 AValue)
{
    int n = 0;
    // Counts how often 1024 goes into the value: 1536 gives 1 and "1.50 kilobytes", 1048576 gives
    // 2 and "1.00 megabytes". The unit is chosen before rounding, so 1048575 reads as 1024.00
    // kilobytes.
    for (qint64 quotient = AValue / 1024; quotient != 0; quotient /= 1024)
        ++n;
    const double value = static_cast<double>(AValue);
    switch (n) {
    case 0:
        return QString::number(AValue) + u" bytes"_s;
    case 1:
        return FormatFixed(value / 1024.0, 2) + u" kilobytes"_s;
    case 2:
        return FormatFixed(value / (1024.0 * 1024.0), 2) + u" megabytes"_s;
    case 3:
        return FormatFixed(value / (1024.0 * 1024.0 * 1024.0), 2) + u" gigabytes"_s;
    default:
        return FormatFixed(value / (1024.0 * 1024.0 * 1024.0 * 1024.0), 2) + u" terabytes"_s;
    }
}

QString GetSizeStr(qint64 AValue, bool AVerbose)
{
    double value = static_cast<double>(AValue);
    int e = 0;
    while (e < 4 && value / 1024.0 >= 1.0) {
        value /= 1024.0;
        ++e;
    }
    if (e == 4)
        return u"???"_s;
    static const QString units[] = {u"B"_s, u"KB"_s, u"MB"_s, u"GB"_s};
    if (!AVerbose)
        return FormatFixed(value, 0) + u' ' + units[e];
    if (e == 0)
        return FormatThousands(AValue) + u" bytes"_s;
    return u"%1 %2  (%3 bytes)"_s.arg(FormatFixed(value, 2), units[e], FormatThousands(AValue));
}

qint64 Ceil64(double AValue)
{
    const double c = std::ceil(AValue);
    if (std::isnan(c))
        return 0;
    // Casting a double outside the range of qint64 is undefined, so such values are clamped first.
    // The bound is 2 to the power 63, because the largest qint64 has no exact double.
    if (c >= 9223372036854775808.0)
        return std::numeric_limits<qint64>::max();
    if (c <= -9223372036854775808.0)
        return std::numeric_limits<qint64>::min();
    return static_cast<qint64>(c);
}

QString UnixTimeToStr(qint64 ASeconds)
{
    // Zero stands for no time and gives an empty text, not the start of 1970.
    if (ASeconds == 0)
        return {};
    return QDateTime::fromSecsSinceEpoch(ASeconds, Qt::LocalTime).toString(u"yyyy-MM-dd  hh:mm:ss"_s);
}

qint64 GetFileSize(const QString &APathFileName, QObject *AOwner)
{
    QString path = APathFileName;
    // With a trailing slash the system would refuse to open a regular file.
    if (path.endsWith(u'/'))
        path.chop(1);
    int errorCode = 0;
    const int fd = OpenFileForReading(path, errorCode);
    if (fd < 0) {
        DebugErrorMessageBox(AOwner, errorCode, u"GetFileSize -> TFileStream.Create"_s);
        return -1;
    }
    struct stat st {};
    const bool measured = ::fstat(fd, &st) == 0;
    // Saved before close, which may overwrite errno.
    errorCode = errno;
    ::close(fd);
    if (!measured) {
        DebugErrorMessageBox(AOwner, errorCode, u"GetFileSize -> TFileStream.Size"_s);
        return -1;
    }
    return static_cast<qint64>(st.st_size);
}

// Adds to ATotal without resetting it, so the caller sets the starting value; the recursion relies
// on this to sum up subfolders.
void GetFolderSize(const QString &APath, qint64 &ATotal)
{
    const QFileInfoList entries = QDir(APath).entryInfoList(
        QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System, QDir::NoSort);
    for (const QFileInfo &entry : entries) {
        if (entry.isDir()) {
            // Linked folders are not entered, since a link to a parent would recurse without end.
            // A linked file does count, with the size of its target.
            if (!entry.isSymLink())
                GetFolderSize(entry.filePath(), ATotal);
        } else if (entry.isFile()) {
            ATotal += entry.size();
        }
    }
}

// Linux has no share-deny open mode, so a file that another program writes
// cannot be told apart; only a file that cannot be opened at all is locked.
bool IsFileLocked(const QString &APathFileName)
{
    int errorCode = 0;
    const int fd = OpenFileForReading(APathFileName, errorCode);
    // A missing file or a directory also fails to open and so counts as locked.
    if (fd < 0)
        return true;
    ::close(fd);
    return false;
}

QSize GetPNGSize(const QString &APathFileName)
{
    static const char signature[] = {'\x89', 'P', 'N', 'G', '\r', '\n', '\x1a', '\n'};
    QFile file(APathFileName);
    if (!file.open(QIODevice::ReadOnly))
        return QSize(0, 0);
    const QByteArray header = file.read(24);
    if (header.size() < 24 || !header.startsWith(QByteArrayView(signature, sizeof signature)))
        return QSize(0, 0);
    // PNG stores width and height as big-endian 32-bit numbers at offsets 16 and 20; only the
    // lower two bytes of each are read. Bytes 07 80 at offset 18 give 1920. The casts keep bytes
    // above 127 from turning negative.
    const auto word = [&header](int AOffset) {
        return (static_cast<uchar>(header[AOffset]) << 8) | static_cast<uchar>(header[AOffset + 1]);
    };
    return QSize(word(18), word(22));
}

QString ConvertFileExtToLowerCase(const QString &APathFileName)
{
    const qsizetype dot = APathFileName.lastIndexOf(u'.');
    // A dot before the last slash belongs to a folder name, so "/a.B/README" stays unchanged.
    if (dot < 0 || dot < APathFileName.lastIndexOf(u'/'))
        return APathFileName;
    return APathFileName.left(dot) + APathFileName.mid(dot).toLower();
}

QString ConvertFirstCharToLowerCase(const QString &AText)
{
    // Only A to Z are converted; a letter such as Ä is left alone.
    if (AText.isEmpty() || AText[0] < u'A' || AText[0] > u'Z')
        return AText;
    QString text = AText;
    text[0] = QChar(text[0].unicode() + (u'a' - u'A'));
    return text;
}

QString GetBracketedInfo(const QString &ALine)
{
    const qsizetype bracket = ALine.lastIndexOf(u'[');
    if (bracket < 0)
        return {};
    // Leaves out the bracket and the line's last character, which is taken to be "]" without a
    // check. For "ab [xyz]" the size is 8 and the bracket at 3, so 3 characters remain: "xyz".
    const qsizetype length = ALine.size() - bracket - 2;
    return length > 0 ? ALine.mid(bracket + 1, length) : QString();
}

// Positions count from 1: the second "." in "a.b.c" is at 4. The result is 0 when there are fewer
// than AN matches and -1 for unusable arguments.
int NCharPos(QChar ADelimiter, const QString &AText, int AN)
{
    if (ADelimiter.isNull() || AText.isEmpty() || AN < 1)
        return -1;
    int count = 0;
    for (qsizetype i = 0; i < AText.size(); ++i) {
        if (AText[i] == ADelimiter && ++count == AN)
            return static_cast<int>(i + 1);
    }
    return 0;
}

bool HasCodePointsOutOfANSIRange(const QString &AText)
{
    // This looks at UTF-16 units; characters beyond 65535 are found too, as their surrogates lie
    // above 255.
    for (const QChar c : AText) {
        if (c.unicode() > 255)
            return true;
    }
    return false;
}

QString GetShellExecuteErrMsg(int AErrorCode)
{
    switch (AErrorCode) {
    case 0:
        return u"The operating system is out of memory or resources."_s;
    case 2:
        return u"The specified file was not found."_s;
    case 3:
        return u"The specified path was not found."_s;
    case 5:
        return u"The operating system denied access to the specified file."_s;
    case 8:
        return u"There was not enough memory to complete the operation."_s;
    case 11:
        return u"The .exe file is invalid (non-Win32 .exe or error in .exe image)."_s;
    case 26:
        return u"A sharing violation occurred."_s;
    case 27:
        return u"The file name association is incomplete or invalid."_s;
    case 28:
        return u"The DDE transaction could not be completed because the request timed out."_s;
    case 29:
        return u"The DDE transaction failed."_s;
    case 30:
        return u"The DDE transaction could not be completed because other DDE transactions were being processed."_s;
    case 31:
        return u"There is no application associated with the given file name extension."_s;
    case 32:
        return u"The specified DLL was not found."_s;
    default:
        return u"(unknown error)"_s;
    }
}

// "/music/show/" and "/music/show" both give "show". A name without a slash, or "/" alone, gives
// an empty string.
QString GetLastSubDir(const QString &APath)
{
    QString path = APath;
    if (path.endsWith(u'/'))
        path.chop(1);
    const qsizetype slash = path.lastIndexOf(u'/');
    return slash < 0 ? QString() : path.mid(slash + 1);
}
