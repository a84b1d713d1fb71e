// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (c) Sonoquill developers
#include "TestSupport.h"

#include "checksum/uChecksumFile.h"

#include <QProcess>
#include <QTemporaryDir>

#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

// Runs a real tool in AFolder; its standard output, or the test fails.
QByteArray Tool(const QString &AFolder, const QString &AProgram, const QStringList &AArguments,
                int *AExit = nullptr)
{
    // The working folder matters for tools that print file names: relative arguments come back
    // relative, as a checksum list needs them.
    QProcess process;
    process.setWorkingDirectory(AFolder);
    process.start(AProgram, AArguments);
    if (!process.waitForFinished(60000))
        qWarning() << "tool did not end:" << AProgram << AArguments;
    // A caller that asks for the exit code judges it itself; otherwise a code other than 0 is
    // logged with the tool's error output.
    if (AExit)
        *AExit = process.exitCode();
    else if (process.exitCode() != 0)
        qWarning() << AProgram << AArguments << process.readAllStandardError();
    return process.readAllStandardOutput();
}

// md5sum prints the digest first, as 32 hexadecimal digits. This holds for names without a
// backslash or line end, since md5sum puts a backslash before the digest for those.
QString Md5Of(const QString &APath)
{
    return QString::fromLatin1(Tool(QFileInfo(APath).path(), u"md5sum"_s, {APath}).left(32));
}

// A show folder as traders keep one: FLAC and WAVE files in a subfolder, a
// text file, all made by the real tools.
void MakeShow(const QString &AFolder)
{
    QDir().mkpath(AFolder + u"/CD1"_s);
    // Length and pitch grow with the number: 0.2 s at 400 Hz, 0.4 s at 500 Hz, 0.6 s at 600 Hz.
    // The three tracks therefore have different digests. With info.txt the folder holds 7 files, a
    // count the tests below rely on.
    for (int i = 1; i <= 3; ++i) {
        const QString wav = AFolder + u"/CD1/0%1.wav"_s.arg(i);
        Tool(AFolder, u"sox"_s,
             {u"-R"_s, u"-n"_s, u"-r"_s, u"44100"_s, u"-b"_s, u"16"_s, u"-c"_s, u"2"_s, wav, u"synth"_s,
              QString::number(0.2 * i), u"sine"_s, QString::number(300 + 100 * i)});
        Tool(AFolder, u"flac"_s, {u"-s"_s, u"-f"_s, wav, u"-o"_s, AFolder + u"/CD1/0%1.flac"_s.arg(i)});
    }
    WriteFile(AFolder + u"/info.txt"_s, "Live 1999\n");
}

// Keeps the results by name, so a test can ask for one file whatever the order they came in.
// Unlisted files are in the map too; a name reported twice would keep its last result.
struct TVerified {
    TVerifyChecksumsSummary Summary;
    QMap<QString, TToolStatus> Results;
};

TVerified Verify(const QString &APath, const TVerifyChecksumsOptions &AOptions = {})
{
    TVerified verified;
    verified.Summary = VerifyChecksumFile(APath, AOptions, nullptr, [&](const TChecksumResult &AResult) {
        verified.Results.insert(AResult.Name, AResult.Status);
    });
    return verified;
}

// Plans the lists from the files found in the folder, then writes them. The statuses are stored in
// the order they are reported, without the index, so a test that asks for value(1) means the
// second one reported.
TCreateChecksumsSummary Create(const QString &AFolder, const TCreateChecksumsOptions &AOptions,
                               QList<TToolStatus> *AStatuses = nullptr)
{
    const TChecksumPlan plan = PlanChecksumFiles(ChecksumSourceFiles(AFolder));
    return CreateChecksumFiles(plan, AOptions, nullptr, [&](int, const TToolStatus &AStatus) {
        if (AStatuses)
            *AStatuses << AStatus;
    });
}

} // namespace

// The digests are checked against md5sum, sha256sum, metaflac and shntool in both directions:
// lists written here must satisfy those tools, and lists written by them must verify here. The
// remaining tests cover the syntax of lists, damaged or odd files, paths out of the folder and
// cancelling.
class TTestChecksums : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void parse_data();
    void parse();
    void createThenVerify();
    void peersVerify();
    void windowsList();
    void fingerprints();
    void outsideAndSpecialFiles();
    void audioDigests();
    void cancel();
};

void TTestChecksums::parse_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QStringList>("expected"); // "digest|name"
    // Mixed letter case on purpose: the expected digest below is in lower case, so each row also
    // shows that parsing folds the case.
    const QByteArray d = "0123456789abcdef0123456789ABCDEF";
    const QString l = u"0123456789abcdef0123456789abcdef"_s;
    QTest::newRow("text mode") << int(ckMd5) << d + "  a b.flac\n" << QStringList{l + u"|a b.flac"_s};
    QTest::newRow("binary mode") << int(ckMd5) << d + " *a.flac\n" << QStringList{l + u"|a.flac"_s};
    // The byte order mark stands right before the first comment sign, so it must be removed before
    // comments are recognised. The empty line at the end adds no entry.
    QTest::newRow("CR LF, BOM, comments")
        << int(ckMd5) << "\xEF\xBB\xBF; made by hand\r\n# too\r\n" + d + "  a.flac\r\n\r\n"
        << QStringList{l + u"|a.flac"_s};
    QTest::newRow("backslash path") << int(ckMd5) << d + " *.\\CD1\\01.flac\n"
                                    << QStringList{l + u"|CD1/01.flac"_s};
    // A leading backslash is dropped and the name becomes relative to the list, unlike the leading
    // slash in the next row, which stays.
    QTest::newRow("leading backslash") << int(ckMd5) << d + " *\\CD1\\01.flac\n"
                                       << QStringList{l + u"|CD1/01.flac"_s};
    QTest::newRow("absolute stays absolute") << int(ckMd5) << d + "  /etc/passwd\n"
                                             << QStringList{l + u"|/etc/passwd"_s};
    // These bytes are not valid UTF-8, so the name is read as Windows-1252, where E9 is é and 80
    // is the euro sign.
    QTest::newRow("cp1252 name") << int(ckMd5) << d + "  Caf\xE9 \x80.flac\n"
                                 << QStringList{l + u"|Café €.flac"_s};
    QTest::newRow("utf-8 name") << int(ckMd5) << d + "  Café.flac\n" << QStringList{l + u"|Café.flac"_s};
    // A backslash before the digest marks an escaped name. The file's text a\\b\nc then stands for
    // a, a backslash, b, a real line end and c.
    QTest::newRow("md5sum escape") << int(ckMd5) << "\\" + d + "  a\\\\b\\nc\n"
                                   << QStringList{l + u"|a\\b\nc"_s};
    // Three lines that must be skipped without an entry: no digest, a digest one digit short, and
    // no blanks between digest and name.
    QTest::newRow("no known shape") << int(ckMd5) << "hello world\n" + d.left(31) + "  a\n" + d + "a.flac\n"
                                    << QStringList{};
    // Here the name comes first. In "C:x.flac:" the name has a colon of its own, so the digest
    // must be split off at the last one.
    QTest::newRow("ffp") << int(ckFfp) << "CD1\\01.flac:" + d + "\r\nC:x.flac:" + d + "\n"
                         << QStringList{l + u"|CD1/01.flac"_s, l + u"|C:x.flac"_s};
    QTest::newRow("st5") << int(ckSt5) << d + "  [shntool]  01.wav\n" << QStringList{l + u"|01.wav"_s};
    // A SHA-256 digest has 64 digits, made here from two copies of d. The second line has 32 and
    // is dropped, although it would do for an .md5 list.
    QTest::newRow("sha256") << int(ckSha256) << d + d + "  a.flac\n" + d + "  short.flac\n"
                            << QStringList{l + l + u"|a.flac"_s};
}

void TTestChecksums::parse()
{
    QFETCH(int, kind);
    QFETCH(QByteArray, text);
    QFETCH(QStringList, expected);
    QStringList got;
    // Joins both fields into one string, so the comparison covers digest, name, number and order
    // at once.
    for (const TChecksumEntry &entry : ParseChecksumFile(text, TChecksumKind(kind)))
        got << entry.Digest + u'|' + entry.Name;
    QCOMPARE(got, expected);
}

// Creating writes what md5sum, sha256sum and metaflac write; the lists
// verify, and a flipped byte, a missing and an extra file are named.
void TTestChecksums::createThenVerify()
{
    QTemporaryDir temp;
    const QString show = temp.filePath(u"Live 1999"_s);
    MakeShow(show);
    TCreateChecksumsOptions options;
    options.Sha256 = true;
    QList<TToolStatus> statuses;
    const TCreateChecksumsSummary created = Create(show, options, &statuses);
    // Three WAVE files, three FLAC files and info.txt.
    QCOMPARE(created.Created, 7);
    QCOMPARE(created.Errors, 0);
    QCOMPARE(created.Written, QStringList({show + u"/Live 1999.md5"_s, show + u"/Live 1999.ffp"_s,
                                           show + u"/Live 1999.sha256"_s}));
    // The second file is a FLAC file and goes into three lists; the first is info.txt, which has
    // no fingerprint and so is not in the .ffp.
    QCOMPARE(statuses.value(1).Text, u"added to Live 1999.md5, Live 1999.ffp, Live 1999.sha256"_s);
    QCOMPARE(statuses.value(0).Text, u"added to Live 1999.md5, Live 1999.sha256"_s);

    int exit = -1;
    // --strict makes md5sum fail on badly formed lines as well, which it would otherwise only warn
    // about.
    Tool(show, u"md5sum"_s, {u"-c"_s, u"--strict"_s, u"Live 1999.md5"_s}, &exit);
    QCOMPARE(exit, 0);
    Tool(show, u"sha256sum"_s, {u"-c"_s, u"--strict"_s, u"Live 1999.sha256"_s}, &exit);
    QCOMPARE(exit, 0);
    // Given several files, metaflac prints "name:digest" lines. It runs in the show folder and
    // takes the files in list order, so its output can be compared byte by byte.
    const QByteArray metaflac =
        Tool(show, u"metaflac"_s, {u"--show-md5sum"_s, u"CD1/01.flac"_s, u"CD1/02.flac"_s, u"CD1/03.flac"_s});
    QCOMPARE(ReadAll(show + u"/Live 1999.ffp"_s), metaflac);
    // The list order is the page's: the top folder's files first.
    QVERIFY(ReadAll(show + u"/Live 1999.md5"_s).split('\n').first().endsWith("  info.txt"));

    for (const QString &name : {u"Live 1999.md5"_s, u"Live 1999.ffp"_s, u"Live 1999.sha256"_s}) {
        const TVerified verified = Verify(show + u'/' + name);
        QCOMPARE(verified.Summary.Status.Color, CL_Passed);
        QCOMPARE(verified.Summary.Matches, name.endsWith(u"ffp"_s) ? 3 : 7);
    }

    // Windows line ends verify as well.
    options = {};
    options.Ffp = false;
    options.CrLf = true;
    // The lists from the first run are still there and have to be replaced.
    options.Overwrite = true;
    QVERIFY(Create(show, options).WriteError.isEmpty());
    QVERIFY(ReadAll(show + u"/Live 1999.md5"_s).contains("info.txt\r\n"));
    // Still 7, although three lists now lie in the folder: checksum files are not hashed as part
    // of the show.
    QCOMPARE(Verify(show + u"/Live 1999.md5"_s).Summary.Matches, 7);

    QFile flipped(show + u"/CD1/02.wav"_s);
    QVERIFY(flipped.open(QIODevice::ReadWrite));
    flipped.seek(100);
    const char byte = flipped.read(1)[0];
    // Reading moved the position to 101, so it has to be set back before writing.
    flipped.seek(100);
    // Flips the lowest bit of one byte. The size stays the same, so only the content can give the
    // change away.
    flipped.write(QByteArray(1, char(byte ^ 1)));
    flipped.close();
    QVERIFY(QFile::remove(show + u"/CD1/03.wav"_s));
    // CD1 is a folder the list has entries in, so this file counts as unlisted, unlike the one in
    // the next line.
    WriteFile(show + u"/CD1/extra.txt"_s);
    WriteFile(show + u"/elsewhere/other.txt"_s); // a folder the list does not lead into
    const TVerified damaged = Verify(show + u"/Live 1999.md5"_s);
    QVERIFY(!damaged.Results.contains(u"elsewhere/other.txt"_s));
    QCOMPARE(damaged.Results.value(u"CD1/02.wav"_s).Text, s_ChecksumMismatch);
    QCOMPARE(damaged.Results.value(u"CD1/02.wav"_s).Color, CL_Failed);
    QCOMPARE(damaged.Results.value(u"CD1/03.wav"_s).Color, CL_Missing);
    QCOMPARE(damaged.Results.value(u"CD1/extra.txt"_s).Text, s_ChecksumUnlisted);
    QCOMPARE(damaged.Results.value(u"CD1/01.wav"_s).Text, s_ChecksumMatches);
    QCOMPARE(damaged.Summary.Status.Text,
             u"1 of 7 files does not match, 1 is missing, 1 file in the folder is not listed"_s);
    // A mismatch outranks the missing and the unlisted file when the colour of the whole is
    // chosen.
    QCOMPARE(damaged.Summary.Status.Color, CL_Failed);
    // The .ffp lists FLAC files only: the extra text file is none of its business.
    QCOMPARE(Verify(show + u"/Live 1999.ffp"_s).Summary.Unlisted, 0);
}

// Lists made by md5sum and metaflac themselves verify.
void TTestChecksums::peersVerify()
{
    QTemporaryDir temp;
    const QString show = temp.filePath(u"show"_s);
    MakeShow(show);
    // -b writes the asterisk of binary mode before the names. Only 2 of the 7 files are listed.
    WriteAll(show + u"/show.md5"_s, Tool(show, u"md5sum"_s, {u"-b"_s, u"info.txt"_s, u"CD1/01.flac"_s}));
    // Run inside CD1, because the names in a list are relative to the folder the list is in.
    WriteAll(show + u"/CD1/show.ffp"_s, Tool(show + u"/CD1"_s, u"metaflac"_s,
                                             {u"--show-md5sum"_s, u"01.flac"_s, u"02.flac"_s, u"03.flac"_s}));
    // CD1/show.ffp already exists here and is not listed either, yet the count of 5 below does not
    // include it.
    const TVerified md5 = Verify(show + u"/show.md5"_s);
    QCOMPARE(md5.Summary.Matches, 2);
    QCOMPARE(md5.Summary.Unlisted, 5); // the WAVE files and two FLAC files
    const TVerified ffp = Verify(show + u"/CD1/show.ffp"_s);
    QCOMPARE(ffp.Summary.Matches, 3);
    QCOMPARE(ffp.Summary.Status.Text, u"all 3 files match"_s);
}

// A list made on Windows: BOM, CR LF, upper-case digests, backslashes, a
// name in other letter case (found when it is the only candidate).
void TTestChecksums::windowsList()
{
    QTemporaryDir temp;
    const QString show = temp.filePath(u"show"_s);
    MakeShow(show);
    // Two names that differ only in letter case, so this test needs a file system that tells them
    // apart.
    WriteFile(show + u"/cd2/a.txt"_s, "a");
    WriteFile(show + u"/cd2/A.TXT"_s, "b");
    const QByteArray flac = Md5Of(show + u"/CD1/01.flac"_s).toUpper().toLatin1();
    // The second entry has the right digest for a.txt, but "a.Txt" fits both files equally well,
    // so it must end as missing instead of being matched by chance.
    WriteAll(show + u"/show.md5"_s, "\xEF\xBB\xBF; made on Windows\r\n" + flac + " *cd1\\01.FLAC\r\n" +
                                        Md5Of(show + u"/cd2/a.txt"_s).toLatin1() + " *CD2\\a.Txt\r\n");
    const TVerified verified = Verify(show + u"/show.md5"_s);
    // The result is filed under the name in the list, with slashes; the text gives the name found
    // on disk.
    QCOMPARE(verified.Results.value(u"cd1/01.FLAC"_s).Text,
             u"checksum matches (found as 'CD1/01.flac', the name differs in letter case)"_s);
    QCOMPARE(verified.Results.value(u"CD2/a.Txt"_s).Text, s_ChecksumFileMissing); // two candidates
    QCOMPARE(verified.Summary.Matches, 1);
    QCOMPARE(verified.Summary.Missing, 1);
}

void TTestChecksums::fingerprints()
{
    QTemporaryDir temp;
    const QString show = temp.filePath(u"show"_s);
    MakeShow(show);
    // For one file, metaflac prints the digest alone.
    const QString digest =
        QString::fromLatin1(Tool(show, u"metaflac"_s, {u"--show-md5sum"_s, u"CD1/01.flac"_s}).trimmed());
    QString status;
    QCOMPARE(FlacFingerprint(show + u"/CD1/01.flac"_s, status), digest);
    // A FLAC file whose header was given another file's fingerprint: the
    // header matches the list, only decoding tells.
    QFile::copy(show + u"/CD1/02.flac"_s, show + u"/forged.flac"_s);
    QFile forged(show + u"/forged.flac"_s);
    QVERIFY(forged.open(QIODevice::ReadWrite));
    // The MD5 of the audio starts at byte 26 of a FLAC file: 4 bytes of marker, 4 of block header
    // and 18 of other stream information come before it.
    forged.seek(26);
    forged.write(QByteArray::fromHex(digest.toLatin1()));
    forged.close();
    QFile::copy(show + u"/CD1/02.flac"_s, show + u"/unset.flac"_s);
    QFile unset(show + u"/unset.flac"_s);
    QVERIFY(unset.open(QIODevice::ReadWrite));
    unset.seek(26);
    // Sixteen zero bytes are how FLAC marks a fingerprint that was not computed.
    unset.write(QByteArray(16, '\0'));
    unset.close();
    // A WAVE file under a FLAC name: the content must decide, not the extension.
    QFile::copy(show + u"/CD1/01.wav"_s, show + u"/wave.flac"_s);
    // The three entries share the digest of 01.flac, although forged.flac holds the audio of
    // 02.flac.
    const QByteArray line = ":" + digest.toLatin1() + "\n";
    WriteAll(show + u"/show.ffp"_s, "forged.flac" + line + "unset.flac" + line + "wave.flac" + line);

    TVerified verified = Verify(show + u"/show.ffp"_s);
    QCOMPARE(verified.Results.value(u"forged.flac"_s).Text, s_ChecksumMatches);
    QCOMPARE(verified.Results.value(u"unset.flac"_s).Text, s_ChecksumUnset);
    QCOMPARE(verified.Results.value(u"wave.flac"_s).Text, s_ChecksumNotFlac);
    // One entry matches, but the two that could not be checked make the whole list an error.
    QCOMPARE(verified.Summary.Status.Color, CL_Error);
    TVerifyChecksumsOptions decode;
    // Now the audio is decoded and hashed, so the forged header no longer helps. The text begins
    // with the usual mismatch wording and may go on, hence startsWith.
    decode.DecodeFlac = true;
    verified = Verify(show + u"/show.ffp"_s, decode);
    QCOMPARE(verified.Results.value(u"forged.flac"_s).Color, CL_Failed);
    QVERIFY(verified.Results.value(u"forged.flac"_s).Text.startsWith(s_ChecksumMismatch));

    // Creating leaves an unset fingerprint out of the .ffp and says so.
    QDir(show + u"/CD1"_s).removeRecursively();
    // Leaves info.txt, unset.flac and wave.flac as sources, in this order.
    QFile::remove(show + u"/forged.flac"_s);
    QList<TToolStatus> statuses;
    TCreateChecksumsOptions options;
    options.Overwrite = true;
    const TCreateChecksumsSummary created = Create(show, options, &statuses);
    // Both files named .flac count as errors: one has no fingerprint, the other is not FLAC. The
    // first is still added to the .md5, which needs only its bytes.
    QCOMPARE(created.Errors, 2);
    QCOMPARE(statuses.value(1).Text,
             u"added to show.md5, left out of show.ffp (fingerprint is unset in the file header)"_s);
    QCOMPARE(statuses.value(1).Color, CL_Error);
}

// A list cannot lead outside its folder, and a pipe it names does not hang it.
void TTestChecksums::outsideAndSpecialFiles()
{
    QTemporaryDir temp;
    const QString show = temp.filePath(u"show"_s);
    QDir().mkpath(show);
    // Lies beside the show folder, where the list reaches for it once by a path with ".." and once
    // through a link.
    WriteFile(temp.filePath(u"secret.txt"_s), "secret");
    QVERIFY(QFile::link(temp.filePath(u"secret.txt"_s), show + u"/link.txt"_s));
    // A pipe without a writer blocks whoever opens it for reading in the usual way, so its type
    // has to be checked before it is opened.
    QCOMPARE(::mkfifo(QFile::encodeName(show + u"/pipe.wav"_s).constData(), 0600), 0);
    // The right digest for the file outside. If either path were followed, the result would be a
    // match and give that away.
    const QByteArray digest = Md5Of(temp.filePath(u"secret.txt"_s)).toLatin1();
    WriteAll(show + u"/show.md5"_s,
             digest + "  ../secret.txt\n" + digest + "  link.txt\n" + digest + "  pipe.wav\n");
    const TVerified verified = Verify(show + u"/show.md5"_s);
    const QString refused = u"refused (the path leads outside the checksum file's folder)"_s;
    QCOMPARE(verified.Results.value(u"../secret.txt"_s).Text, refused);
    QCOMPARE(verified.Results.value(u"link.txt"_s).Text, refused);
    QCOMPARE(verified.Results.value(u"pipe.wav"_s).Text, u"file cannot be read (not a regular file)"_s);
    QCOMPARE(verified.Summary.Errors, 3);
    QCOMPARE(verified.Summary.Status.Color, CL_Error);
}

// The .st5 digest is the audio data's, whatever the container: ours agrees
// with Debian's shntool, and lists made by it verify.
void TTestChecksums::audioDigests()
{
    QTemporaryDir temp;
    const QString show = temp.filePath(u"show"_s);
    MakeShow(show);
    // The full path picks the system's shntool, whatever PATH says. 01.wav and 01.flac hold the
    // same audio in two containers.
    const QByteArray peer = Tool(show + u"/CD1"_s, u"/usr/bin/shntool"_s,
                                 {u"hash"_s, u"-q"_s, u"01.wav"_s, u"01.flac"_s, u"02.flac"_s});
    // One line for each of the three files; otherwise the comparisons below would rest on an
    // incomplete list.
    QCOMPARE(peer.count('\n'), 3);
    WriteAll(show + u"/CD1/peer.st5"_s, peer);
    const TVerified verified = Verify(show + u"/CD1/peer.st5"_s);
    QCOMPARE(verified.Summary.Matches, 3);
    QCOMPARE(verified.Summary.Unlisted, 3); // 02.wav, 03.wav, 03.flac
    TCreateChecksumsOptions options;
    // Leaves .st5 as the kind under test, with the .md5 and .ffp lists switched off.
    options.Md5 = options.Ffp = false;
    options.St5 = true;
    const TCreateChecksumsSummary created = Create(show + u"/CD1"_s, options);
    // Three WAVE and three FLAC files; peer.st5 is in the folder too but is not a source.
    QCOMPARE(created.Created, 6);
    const QByteArray ours = ReadAll(show + u"/CD1/CD1.st5"_s);
    // The output ends with a line end, so the last part is empty, and contains() is true for it.
    // The order of the lines is not compared.
    for (const QByteArray &line : peer.split('\n'))
        QVERIFY2(ours.contains(line), line.constData());
    QCOMPARE(Verify(show + u"/CD1/CD1.st5"_s).Summary.Matches, 6);
}

// Cancelling ends the run at once and writes nothing.
void TTestChecksums::cancel()
{
    QTemporaryDir temp;
    const QString show = temp.filePath(u"show"_s);
    // Eight files of 8 MiB, each from its own seed, so that there is plenty of work left when the
    // cancel comes.
    for (int i = 0; i < 8; ++i)
        WriteFile(show + u"/big%1.bin"_s.arg(i), RandomBytes(8 << 20, unsigned(i)));
    std::atomic<bool> cancel = false;
    const TChecksumPlan plan = PlanChecksumFiles(ChecksumSourceFiles(show));
    TCreateChecksumsOptions options;
    // With one thread the files are not all under way at once when the flag is set.
    options.Threads = 1;
    int results = 0;
    // The progress callback sets the flag as soon as the first bytes are done, so the run is
    // cancelled in the middle of its work and not before it starts.
    const TCreateChecksumsSummary created = CreateChecksumFiles(
        plan, options, &cancel, [&](int, const TToolStatus &) { ++results; },
        [&](int64_t ADone, int64_t) { cancel = cancel || ADone > 0; });
    QVERIFY(created.Cancelled);
    QVERIFY(created.Written.isEmpty());
    QVERIFY(!QFileInfo::exists(show + u"/show.md5"_s));
    // Fewer results than files shows that the run stopped early instead of finishing the hashes
    // and then discarding them.
    QVERIFY(results < 8);
}

QTEST_GUILESS_MAIN(TTestChecksums)
#include "tst_checksums.moc"
