// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (c) Sonoquill developers
#include "torrent/uTrackerList.h"

#include "torrent/uTorrentFile.h"

#include "app/uMemIniFiles.h"
#include "misc/uAtomicFile.h"
#include "misc/uMiscMessages.h"

#include <QCollator>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>

#include <sys/stat.h>

// Keeps the list of known trackers and checks multi-tracker announce lists. GetTrackerAnnounceList
// acts on the state InitTrackerListState has set, so that must run first: it reads the tracker
// list file or takes the built-in list, and may save the latter as the file. Both sources pass
// through ParseTrackerList and SortTrackerAnnounceList, and failures are recorded in
// TTrackerListState, which steers the later steps. Announce list text is split into lines, trimmed
// so that single empty lines part the tiers, and then judged by CheckAnnounceList. The file
// readers and writers at the end use the same line splitting.
extern const unsigned char ResTrackersData[];
extern const std::size_t ResTrackersSize;

namespace {

const QByteArray s_Utf8Bom = QByteArrayLiteral("\xEF\xBB\xBF");
const QString s_CaptionIOError = QStringLiteral(" I/O Error");
const QString s_CaptionInvalidAnnounceList = QStringLiteral(" Invalid announce list");

// The schemes trackers announce on: HTTP, HTTPS and the UDP tracker protocol.
bool HasAnnounceScheme(const QString &AUrl, qsizetype &AHostStart)
{
    for (const QLatin1StringView scheme :
         {QLatin1StringView("http://"), QLatin1StringView("https://"), QLatin1StringView("udp://")}) {
        if (AUrl.startsWith(scheme, Qt::CaseInsensitive)) {
            AHostStart = scheme.size();
            return true;
        }
    }
    return false;
}

// Lines as a text editor sees them: CR LF, LF and CR end a line, and a line
// break at the very end does not start another line.
QStringList SplitTextLines(QString AText)
{
    // Splitting an empty string would give one empty line, and ParseTrackerList would then report
    // a missing divider instead of tlpEmpty.
    if (AText.isEmpty())
        return {};
    // CR LF has to go first: if single CRs were replaced before it, "a\r\nb" would become three
    // lines, with an empty one in the middle.
    AText.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    AText.replace(u'\r', u'\n');
    QStringList lines = AText.split(u'\n');
    // "a\n" splits into "a" and an empty rest, which is dropped here. Just one is dropped, so
    // "a\n\n" still gives "a" and an empty line.
    if (AText.endsWith(u'\n'))
        lines.removeLast();
    return lines;
}

QString DecodeUtf8(QByteArray ABytes)
{
    if (ABytes.startsWith(s_Utf8Bom))
        ABytes.remove(0, s_Utf8Bom.size());
    return QString::fromUtf8(ABytes);
}

// Clearing first means that a failed load leaves the list empty, not filled with entries of an
// earlier source.
void UseBuiltInTrackerList(TTrackerListState &AState, QObject *AOwner)
{
    AState.FTrackerAnnounceList.clear();
    ReadDataFromResource(AState.FTrackerAnnounceList, s_ResTrackers, AOwner);
}

} // namespace

QByteArray ResTrackersBytes()
{
    // The array wraps the resource data without copying it. That holds because the data has static
    // storage; a caller that modifies its array gets its own copy then.
    return QByteArray::fromRawData(reinterpret_cast<const char *>(ResTrackersData),
                                   static_cast<qsizetype>(ResTrackersSize));
}

bool ReadDataFromResource(TTrackerAnnounceList &AList, const QString &AResourceName, QObject *AOwner)
{
    if (AResourceName != s_ResTrackers) {
        DebugErrorMessageBox(AOwner, s_InvalidParameter, QStringLiteral("ReadDataFromResource"));
        return false;
    }
    const QByteArray bytes = ResTrackersBytes();
    TTrackerListParseResult parsed = ParseTrackerList(bytes);
    // Any parse error, an empty resource included, ends in the same message. AList is not touched
    // before this check, so on failure it keeps what it held.
    if (parsed.Error != tlpOk) {
        DebugErrorMessageBox(AOwner, QStringLiteral("Resource %1 not found").arg(AResourceName),
                             QStringLiteral("ReadDataFromResource -> TResourceStream.Create"));
        return false;
    }
    AList = std::move(parsed.List);
    SortTrackerAnnounceList(AList);
    return true;
}

TTrackerListParseResult ParseTrackerList(const QByteArray &AText)
{
    TTrackerListParseResult result;
    const QStringList lines = SplitTextLines(DecodeUtf8(AText));
    if (lines.isEmpty()) {
        result.Error = tlpEmpty;
        return result;
    }
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QString &line = lines.at(i);
        const qsizetype divider = line.indexOf(u'|');
        if (divider < 0) {
            result.Error = tlpMissingDivider;
            result.Line = static_cast<int>(i + 1);
            break;
        }
        TTrackerDataItem item;
        item.Name = line.left(divider).trimmed();
        item.Announce = line.mid(divider + 1).trimmed();
        if (item.Name.isEmpty() || item.Announce.isEmpty()) {
            result.Error = tlpMissingNameOrAnnounce;
            result.Line = static_cast<int>(i + 1);
            break;
        }
        result.List.append(item);
    }
    if (result.Error != tlpOk)
        result.List.clear();
    return result;
}

void SortTrackerAnnounceList(TTrackerAnnounceList &AList)
{
    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseSensitive);
    // The stable sort keeps entries with equal names in file order, which decides the entry
    // GetIndexTrackerToPreselect finds first.
    std::stable_sort(AList.begin(), AList.end(),
                     [&collator](const TTrackerDataItem &A, const TTrackerDataItem &B) {
                         return collator.compare(A.Name, B.Name) < 0;
                     });
}

bool WriteTrackerListFile(const QString &APathFileName, const TTrackerAnnounceList &AList, QString &AError)
{
    // An empty list writes the byte-order mark alone, which ParseTrackerList reports as tlpEmpty
    // when it is read back.
    QByteArray bytes = s_Utf8Bom;
    for (const TTrackerDataItem &item : AList)
        bytes += (item.Name + u'|' + item.Announce).toUtf8() + "\r\n";
    return WriteFileAtomically(APathFileName, bytes, &AError);
}

void InitTrackerListState(TTrackerListState &AState, const QString &APathAppData,
                          TInfoTrackerListFile AStartUpState)
{
    // Resets the whole state, so a list loaded earlier, the last tracker index and a disabled edit
    // flag are gone after this call.
    AState = TTrackerListState{};
    AState.FInfoTrackerListFile = AStartUpState;
    AState.FPathAnnounceListExists = !APathAppData.isEmpty();
    if (!AState.FPathAnnounceListExists)
        return;
    QString folder = APathAppData;
    if (!folder.endsWith(u'/'))
        folder += u'/';
    AState.FTrackerListPathFileName = folder + s_TrackerListFileName;
    AState.FInfoTrackerListFile =
        QFileInfo::exists(AState.FTrackerListPathFileName) ? itfAccessible : itfMissing;
}

void ClearTrackerAnnounceList(TTrackerListState &AState)
{
    AState.FTrackerAnnounceList.clear();
}

void GetTrackerAnnounceList(TTrackerListState &AState, QObject *AOwner)
{
    // Back to -1, so that GetIndexTrackerToPreselect looks at the configuration again for the
    // refilled list.
    AState.FIndexLastTracker = -1;
    switch (AState.FInfoTrackerListFile) {
    case itfFailedToGetAppDataFolder:
    case itfFailedToCreateFolders:
        // These states come without a file path, so the built-in list stays in memory and there is
        // nothing to edit.
        UseBuiltInTrackerList(AState, AOwner);
        AState.FEditEnabled = false;
        break;
    case itfAccessible:
        ClearTrackerAnnounceList(AState);
        // This call may change the state, hence the second look at it below. After a read error
        // the state is itfIOErrorReading, not itfEmptyOrInvalid, so a file that could not be read
        // is not overwritten.
        ReadTrackerListFile(AState, AOwner);
        // The built-in list has taken the unusable file's place; make it the file.
        if (AState.FInfoTrackerListFile == itfEmptyOrInvalid)
            SaveTrackerListFile(AState, AOwner);
        break;
    case itfMissing:
        UseBuiltInTrackerList(AState, AOwner);
        // If saving fails, the state becomes itfIOErrorSaving but the built-in list stays usable
        // in memory.
        SaveTrackerListFile(AState, AOwner);
        break;
    default:
        DebugErrorMessageBox(AOwner, s_InvalidParameter, QStringLiteral("GetTrackerAnnounceList"));
    }
}

// The failures differ in what they leave behind. A file that has vanished leaves the state as it
// was, a read error clears the path and disables editing, and bad content sets itfEmptyOrInvalid
// with the path kept, so that GetTrackerAnnounceList can write the file anew.
bool ReadTrackerListFile(TTrackerListState &AState, QObject *AOwner)
{
    const QString info = QStringLiteral("ReadTrackerListFile");
    ClearTrackerAnnounceList(AState);
    const QString path = AState.FTrackerListPathFileName;
    if (!QFileInfo::exists(path)) {
        DebugErrorMessageBox(AOwner, QStringLiteral("File '") + path + QStringLiteral("' does not exist."),
                             QStringLiteral("ReadTrackerListFile -> FileExists"));
        UseBuiltInTrackerList(AState, AOwner);
        return false;
    }

    QFile file(path);
    QByteArray bytes;
    bool ok = file.open(QIODevice::ReadOnly);
    if (ok) {
        bytes = file.readAll();
        // readAll has no failure result of its own. Without this check a failed read could pass
        // for an empty file, and the caller would replace the file with the built-in list.
        ok = file.error() == QFileDevice::NoError;
    }
    if (!ok) {
        AState.FInfoTrackerListFile = itfIOErrorReading;
        AState.FTrackerListPathFileName.clear();
        AState.FEditEnabled = false;
        DebugErrorMessageBox(AOwner, file.errorString(), info);
        UseBuiltInTrackerList(AState, AOwner);
        return false;
    }

    TTrackerListParseResult parsed = ParseTrackerList(bytes);
    switch (parsed.Error) {
    case tlpOk:
        AState.FTrackerAnnounceList = std::move(parsed.List);
        SortTrackerAnnounceList(AState.FTrackerAnnounceList);
        return true;
    case tlpEmpty:
        DebugErrorMessageBox(AOwner, QStringLiteral("Tracker list file is empty"), info);
        break;
    case tlpMissingDivider:
        DebugErrorMessageBox(
            AOwner, QStringLiteral("Missing divider in line %1 of tracker list file").arg(parsed.Line), info);
        break;
    case tlpMissingNameOrAnnounce:
        DebugErrorMessageBox(
            AOwner,
            QStringLiteral("Missing tracker name or announce URL in line %1 of tracker list file")
                .arg(parsed.Line),
            info);
        break;
    }
    // Reached for each parse error, since tlpOk has returned above. The state must be set here for
    // the caller to save the built-in list.
    AState.FInfoTrackerListFile = itfEmptyOrInvalid;
    UseBuiltInTrackerList(AState, AOwner);
    return false;
}

bool SaveTrackerListFile(TTrackerListState &AState, QObject *AOwner)
{
    QString error;
    if (WriteTrackerListFile(AState.FTrackerListPathFileName, AState.FTrackerAnnounceList, error))
        return true;
    AState.FInfoTrackerListFile = itfIOErrorSaving;
    DebugErrorMessageBox(AOwner, error, QStringLiteral("SaveTrackerListFile"));
    return false;
}

QString TrackerItemText(const TTrackerDataItem &AItem)
{
    // Both values go in with one arg call, so a name that itself contains "%2" is shown as it is.
    // Chained calls would put the URL into the name.
    return QStringLiteral("%1  [%2]").arg(AItem.Name, AItem.Announce);
}

QStringList TrackerItemTexts(const TTrackerAnnounceList &AList)
{
    QStringList texts;
    texts.reserve(AList.size());
    for (const TTrackerDataItem &item : AList)
        texts << TrackerItemText(item);
    return texts;
}

int IndexOfTrackerItemText(const TTrackerAnnounceList &AList, const QString &AText)
{
    if (AText.isEmpty())
        return -1;
    for (qsizetype i = 0; i < AList.size(); ++i) {
        // The item text is rebuilt for each entry, so the search follows any change to the format
        // in TrackerItemText. Entries that differ in case alone count as equal, and the first one
        // wins.
        if (TrackerItemText(AList.at(i)).compare(AText, Qt::CaseInsensitive) == 0)
            return static_cast<int>(i);
    }
    return -1;
}

int GetIndexTrackerToPreselect(const TTrackerAnnounceList &AList, const TMemIniFile *AConfig,
                               int AIndexLastTracker, QObject *AOwner)
{
    // Once a tracker was chosen in this run, the user's choice wins.
    if (AIndexLastTracker != -1)
        return -1;
    const QString section = QStringLiteral("CreateTorrent");
    const QString key = QStringLiteral("Tracker");
    // Without a configuration the name stays empty, which is handled like an unreadable key,
    // diagnostic box included.
    const QString name = AConfig != nullptr ? AConfig->ReadString(section, key, QString()) : QString();
    if (name.isEmpty()) {
        DebugErrorMessageBox(AOwner, UnreadableKeyMessage(key, section),
                             QStringLiteral("PopulateTrackerCombobox -> ReadString"));
        return -1;
    }
    // A stored "-1" is a readable value for no preselection, so it gives no message.
    if (name == u"-1")
        return -1;
    for (qsizetype i = 0; i < AList.size(); ++i) {
        if (AList.at(i).Name.compare(name, Qt::CaseInsensitive) == 0)
            return static_cast<int>(i);
    }
    return -1;
}

bool IsValidTrackerAnnounce(const QString &AAnnounce)
{
    qsizetype hostStart = 0;
    if (!HasAnnounceScheme(AAnnounce, hostStart) ||
        std::any_of(AAnnounce.cbegin(), AAnnounce.cend(), [](QChar c) { return c.isSpace(); }))
        return false;
    // The authority ends at the path, query or fragment; a port or user part alone is no host.
    const QStringView rest = QStringView(AAnnounce).mid(hostStart);
    qsizetype end = 0;
    while (end < rest.size() && rest[end] != u'/' && rest[end] != u'?' && rest[end] != u'#')
        ++end;
    QStringView host = rest.left(end);
    // The last "@" counts, so a user part may contain one itself: "u@v@h" gives "h".
    if (const qsizetype at = host.lastIndexOf(u'@'); at >= 0)
        host = host.mid(at + 1);
    // A bracketed IPv6 address has colons of its own, so it must be handled before the port is cut
    // off; "[::1]:80" would otherwise shrink to "[". The closing bracket has to be past index 1:
    // "[]" has it at 1 and a missing one gives -1, both refused.
    if (host.startsWith(u'['))
        return host.indexOf(u']') > 1;
    if (const qsizetype colon = host.indexOf(u':'); colon >= 0)
        host = host.left(colon);
    return !host.isEmpty();
}

// Empty lines are tier dividers, so they are thinned out, not all removed: "", " a ", "", "", "b",
// "" becomes "a", "", "b".
QStringList TrimAnnounceListLines(const QStringList &ALines)
{
    QStringList result;
    for (const QString &line : ALines) {
        const QString trimmed = line.trimmed();
        // Skips an empty line at the start or right after another empty one. The isEmpty test has
        // to come first, as last() needs a non-empty list.
        if (trimmed.isEmpty() && (result.isEmpty() || result.last().isEmpty()))
            continue;
        result << trimmed;
    }
    while (!result.isEmpty() && result.last().isEmpty())
        result.removeLast();
    return result;
}

QString TrimAnnounceList(const QString &AText)
{
    return TrimAnnounceListLines(SplitTextLines(AText)).join(u'\n');
}

QStringList SplitAnnounceList(const QString &AText)
{
    return TrimAnnounceListLines(SplitTextLines(AText));
}

// Expects trimmed lines: a line holding just a blank is not empty and makes the list invalid. An
// invalid line decides the result however many good ones there are. Repeated URLs are each
// counted, so the same URL twice gives alcValid.
TAnnounceListCheck CheckAnnounceList(const QStringList &ALines)
{
    int count = 0;
    for (const QString &line : ALines) {
        if (line.isEmpty())
            continue;
        if (!IsValidTrackerAnnounce(line))
            return alcInvalidAnnounce;
        ++count;
    }
    if (count == 0)
        return alcNoAnnounce;
    return count == 1 ? alcSingleAnnounce : alcValid;
}

bool ValidateAnnounceList(const QString &ATrimmedText, TAnnounceListMode AMode, QObject *AOwner)
{
    // This caption stays for Apply; Load and Save replace it and add the note that the operation
    // was cancelled.
    QString caption = s_CaptionInvalidAnnounceList;
    QString suffix;
    switch (AMode) {
    case TAnnounceListMode::Apply:
        break;
    case TAnnounceListMode::Load:
        caption = QStringLiteral(" Load announce list");
        suffix = QStringLiteral("\r\rLoad announce list from disk was cancelled.");
        break;
    case TAnnounceListMode::Save:
        caption = QStringLiteral(" Save announce list");
        suffix = QStringLiteral("\r\rSave announce list to disk was cancelled.");
        break;
    }
    switch (CheckAnnounceList(SplitTextLines(ATrimmedText))) {
    case alcValid:
        return true;
    case alcInvalidAnnounce:
        ShowStandardBox(AOwner, caption,
                        QStringLiteral("The list contains at least one invalid announce URL.") + suffix,
                        TMsgIcon::Error);
        return false;
    case alcNoAnnounce:
        ShowStandardBox(AOwner, caption,
                        QStringLiteral("The list does not contain any announce URLs.") + suffix,
                        TMsgIcon::Error);
        return false;
    case alcSingleAnnounce:
        if (AMode == TAnnounceListMode::Apply) {
            ShowStandardBox(AOwner, caption, QStringLiteral("The list contains only one announce URL."),
                            TMsgIcon::Error);
            return false;
        }
        // Load and Save may go on with one URL, but any answer other than Yes refuses the list.
        return ShowStandardBox(AOwner, caption,
                               QStringLiteral("The list cannot be used for multi-tracker torrents because it "
                                              "contains only one announce URL.\r\rContinue anyway?"),
                               TMsgIcon::Warning, TMsgButtons::YesNo, TMsgResult::No) == TMsgResult::Yes;
    }
    return false;
}

// AText is set at the very end, so it keeps its old value on each failure.
bool ReadAnnounceListFile(const QString &APathFileName, QString &AText, TAnnounceListFileError &AError)
{
    struct stat info {};
    if (::stat(QFile::encodeName(APathFileName).constData(), &info) != 0) {
        AError = {s_CaptionIOError,
                  SysErrorMessage(errno) +
                      QStringLiteral("\r\rThe announce list file could not be opened or read.")};
        return false;
    }
    // The limit itself is allowed: 16384 bytes pass, 16385 do not. Checking before the open spares
    // reading a file that is refused anyway.
    if (info.st_size > c_MaxAnnounceListFileSize) {
        AError = {s_CaptionInvalidAnnounceList,
                  QStringLiteral("The announce list is too big (file size is greater than 16 kB).\r\r"
                                 "Load announce list from disk was cancelled.")};
        return false;
    }
    // A pipe in place of the file would block the open.
    QFile file;
    QString error;
    QByteArray bytes;
    bool ok = OpenRegularFileForReading(file, APathFileName, error);
    if (ok) {
        bytes = file.read(c_MaxAnnounceListFileSize + 1);
        ok = file.error() == QFileDevice::NoError;
        error = file.errorString();
    }
    if (!ok) {
        // arg applies to the literal alone, not to the joined text, so a "%1" inside the system's
        // error text is left as it is.
        AError = {s_CaptionIOError,
                  error + QStringLiteral(".\r\rThe announce list could not be read from file '%1'.")
                              .arg(APathFileName)};
        return false;
    }
    AText = DecodeUtf8(bytes);
    return true;
}

bool ReadAnnounceListFile(const QString &APathFileName, QString &AText, QObject *AOwner)
{
    TAnnounceListFileError error;
    if (ReadAnnounceListFile(APathFileName, AText, error))
        return true;
    ShowStandardBox(AOwner, error.Caption, error.Text, TMsgIcon::Error);
    return false;
}

bool WriteAnnounceListFile(const QString &APathFileName, const QString &AText, QObject *AOwner)
{
    // No byte-order mark is written here, unlike in the tracker list file. Each line gets its own
    // CR LF, so "a\nb" and "a\nb\n" produce the same bytes, and an empty text produces an empty
    // file.
    QByteArray bytes;
    for (const QString &line : SplitTextLines(AText))
        bytes += line.toUtf8() + "\r\n";
    if (QString error; !WriteFileAtomically(APathFileName, bytes, &error)) {
        ShowStandardBox(AOwner, s_CaptionIOError,
                        error + QStringLiteral(".\r\rThe announce list could not be saved to disk."),
                        TMsgIcon::Error);
        return false;
    }
    return true;
}
