// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (c) Sonoquill developers

// sonoq-cli: the window's audio tasks from a terminal, on the same core code.

#include "uCli.h"

#include <QCoreApplication>

#include <csignal>

#include <unistd.h>

namespace {

// Signal handlers share these two with each other; volatile sig_atomic_t is the plain type that a
// handler may write without a torn value.
volatile sig_atomic_t g_Interrupts = 0;
volatile sig_atomic_t g_FirstSignal = 0;

// Only sets the flag: printing or allocating is not allowed in a signal handler, so the running
// command has to notice g_Cancel and do the rest itself.
void OnInterrupt(int)
{
    g_Cancel = true;
}

// _exit may be called from a signal handler, unlike exit: it runs no destructors or atexit
// functions and flushes no stdio buffers. The status follows the shell's custom, 130 for SIGINT
// (2) and 143 for SIGTERM (15).
[[noreturn]] void EndNow(int ASignal)
{
    ::_exit(128 + ASignal);
}

// The torrent commands may wait on a disk or a read that cancelling cannot
// reach: a second after the first signal, or at the second, they end at once.
void OnTorrentInterrupt(int ASignal)
{
    g_Cancel = true;
    if (g_Interrupts > 0)
        EndNow(ASignal);
    // Both values are stored before the alarm is set, so OnAlarm finds the signal number it needs.
    g_Interrupts = 1;
    g_FirstSignal = ASignal;
    ::alarm(1);
}

// Reports the signal that asked for the end, not SIGALRM: after Ctrl+C the status is 130 and not
// 142.
void OnAlarm(int)
{
    EndNow(g_FirstSignal);
}

// SIGINT and SIGTERM cancel the running tool; what is left is reported as cancelled.
void InstallInterruptHandlers(void (*AHandler)(int) = OnInterrupt)
{
    // The empty braces zero sa_flags too. Without SA_RESTART a blocking system call that a signal
    // interrupts can fail with EINTR instead of being resumed.
    struct sigaction action {};
    action.sa_handler = AHandler;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGINT, &action, nullptr);
    ::sigaction(SIGTERM, &action, nullptr);
    // Installed with either handler, though of the two only OnTorrentInterrupt sets an alarm.
    action.sa_handler = OnAlarm;
    ::sigaction(SIGALRM, &action, nullptr);
}

// Returns the exit status, so main can end with "return Usage(...)": 0 if the text was asked for
// and goes to stdout, 2 for a wrong call. AError goes to stderr whatever AStream is.
int Usage(const QString &AError = QString(), std::FILE *AStream = stderr)
{
    if (!AError.isEmpty())
        Print(stderr, QStringLiteral("sonoq-cli: ") + AError);
    Print(AStream, QStringLiteral("usage: sonoq-cli test [--no-recurse] [--json] [-j N] PATH..."));
    Print(AStream, QStringLiteral("       sonoq-cli props [--no-recurse] [--details] PATH..."));
    Print(AStream, QStringLiteral("       sonoq-cli sbe [--no-recurse] [--json] [-j N] PATH..."));
    Print(AStream, QStringLiteral("       sonoq-cli strip [--no-recurse] [--json] [--keep-chunks] [--keep-header] [-d DIR] "
                                 "[--overwrite] [--no-suffix] PATH..."));
    Print(AStream, QStringLiteral("       sonoq-cli seektable [--no-recurse] [--json] PATH..."));
    Print(AStream, QStringLiteral("       sonoq-cli spectrogram [--no-recurse] [--json] [--section START] "
                                 "[-o OUT.png | --out-dir DIR] PATH..."));
    Print(AStream, QStringLiteral("       sonoq-cli lossy [-m N] [--no-recurse] [--json] [--report FILE] PATH..."));
    Print(AStream, QStringLiteral("       sonoq-cli torrent create|show|check ..."));
    Print(AStream, QStringLiteral("       sonoq-cli check [--lossy] [--no-sbe] [--torrent FILE] [--json] [--report FILE] "
                                 "[-j N] FOLDER..."));
    Print(AStream, QStringLiteral("       sonoq-cli checksum verify [--decode] [--json] FILE|FOLDER..."));
    Print(AStream, QStringLiteral("       sonoq-cli checksum create [--md5] [--ffp] [--st5] [--sha256] [--crlf] "
                                 "[--overwrite] [--json] FOLDER"));
    return AStream == stdout ? 0 : 2;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    TCliOptions options;
    QStringList arguments = app.arguments().mid(1);
    if (arguments.isEmpty())
        return Usage();
    // The command has to come first; an option before it would be taken for the command.
    options.Command = arguments.takeFirst();
    if (options.Command == QStringLiteral("--help") || options.Command == QStringLiteral("-h"))
        return Usage(QString(), stdout);
    // torrent and checksum get their arguments unparsed, and check has its own loop below. All
    // three return before the common option loop, so options added there do not reach them.
    if (options.Command == QStringLiteral("torrent")) {
        InstallInterruptHandlers(OnTorrentInterrupt);
        return RunTorrent(arguments);
    }
    if (options.Command == QStringLiteral("check")) {
        TCheckShowsCliOptions check;
        bool endOfOptions = false;
        for (qsizetype i = 0; i < arguments.size(); ++i) {
            const QString &argument = arguments[i];
            // After "--" everything is a folder, even a name with a leading dash. Before it a lone
            // "-" counts as an unknown option.
            if (endOfOptions || !argument.startsWith(u'-')) {
                check.Folders << argument;
            } else if (argument == QStringLiteral("--")) {
                endOfOptions = true;
            } else if (argument == QStringLiteral("--lossy")) {
                check.Lossy = true;
            } else if (argument == QStringLiteral("--no-sbe")) {
                check.Sbe = false;
            } else if (argument == QStringLiteral("--json")) {
                check.Json = true;
            } else if (argument == QStringLiteral("--torrent") || argument == QStringLiteral("--report")) {
                // The next argument is taken as the file whatever it looks like, and ++i keeps the
                // loop from reading it again as an option or folder.
                if (i + 1 >= arguments.size())
                    return Usage(QStringLiteral("%1 needs a file").arg(argument));
                (argument == QStringLiteral("--torrent") ? check.TorrentFile : check.ReportFile) = arguments[++i];
            } else if (argument.startsWith(QStringLiteral("-j"))) {
                // Takes "-j4" and "-j 4". If the number is missing, value stays empty, toInt fails
                // and the usage text follows, as it does for "-j0" or "-j4x". "--json" does not
                // get here, since its second character is a dash.
                const QString value = argument.size() > 2 ? argument.mid(2) : i + 1 < arguments.size() ? arguments[++i] : QString();
                bool ok = false;
                check.Jobs = value.toInt(&ok);
                if (!ok || check.Jobs < 1)
                    return Usage(QStringLiteral("-j needs a number of files to check at once (1 or more)"));
            } else {
                return Usage(QStringLiteral("unknown option '%1'").arg(argument));
            }
        }
        if (check.Folders.isEmpty())
            return Usage(QStringLiteral("no FOLDER given"));
        // Tested after the loop because the option may stand before or after the folders.
        if (!check.TorrentFile.isEmpty() && check.Folders.size() != 1)
            return Usage(QStringLiteral("--torrent checks one FOLDER"));
        InstallInterruptHandlers();
        return RunCheckShows(check);
    }
    if (options.Command == QStringLiteral("checksum")) {
        InstallInterruptHandlers();
        return RunChecksum(arguments);
    }
    bool endOfOptions = false;
    // These flags tie an option to its command. Given with another command, the option matches no
    // branch and ends as an unknown option.
    const bool takesJobs = options.Command == QStringLiteral("test") || options.Command == QStringLiteral("sbe");
    const bool strip = options.Command == QStringLiteral("strip");
    const bool spectrogram = options.Command == QStringLiteral("spectrogram");
    const bool lossy = options.Command == QStringLiteral("lossy");
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString &argument = arguments[i];
        if (!endOfOptions && takesJobs && (argument == QStringLiteral("-j") || argument.startsWith(QStringLiteral("-j")))) {
            const QString value = argument.size() > 2 ? argument.mid(2) : i + 1 < arguments.size() ? arguments[++i] : QString();
            bool ok = false;
            options.Jobs = value.toInt(&ok);
            if (!ok || options.Jobs < 1)
                return Usage(QStringLiteral("-j needs a number of files to check at once (1 or more)"));
        } else if (!endOfOptions && argument == QStringLiteral("--"))
            endOfOptions = true;
        else if (!endOfOptions && argument == QStringLiteral("--no-recurse"))
            options.Recurse = false;
        else if (!endOfOptions && argument == QStringLiteral("--json"))
            options.Json = true;
        else if (!endOfOptions && argument == QStringLiteral("--details") && options.Command == QStringLiteral("props"))
            options.Details = true;
        else if (!endOfOptions && strip && argument == QStringLiteral("--keep-chunks"))
            options.KeepChunks = true;
        else if (!endOfOptions && strip && argument == QStringLiteral("--keep-header"))
            options.KeepHeader = true;
        else if (!endOfOptions && strip && argument == QStringLiteral("--overwrite"))
            options.Overwrite = true;
        else if (!endOfOptions && strip && argument == QStringLiteral("--no-suffix"))
            options.NoSuffix = true;
        else if (!endOfOptions && lossy && argument.startsWith(QStringLiteral("-m"))) {
            // "-m8" and "-m 8" are the same; both ends of the range, 0 and 40, are accepted.
            const QString value = argument.size() > 2 ? argument.mid(2) : i + 1 < arguments.size() ? arguments[++i] : QString();
            bool ok = false;
            options.DetectMode = value.toInt(&ok);
            if (!ok || options.DetectMode < 0 || options.DetectMode > 40)
                return Usage(QStringLiteral("-m needs a detect mode from 0 to 40"));
        } else if (!endOfOptions && lossy && argument == QStringLiteral("--report")) {
            if (i + 1 >= arguments.size())
                return Usage(QStringLiteral("--report needs a file"));
            // OutputFile is shared: the report for lossy, the picture given with -o for
            // spectrogram. OutputDir likewise serves -d of strip and --out-dir of spectrogram. If
            // an option is repeated, the last value stays.
            options.OutputFile = arguments[++i];
        } else if (!endOfOptions && spectrogram && argument == QStringLiteral("--section")) {
            bool ok = false;
            // A missing value leaves ok false and gets the same message as text that is no number.
            // "--section -5" reads -5 as the value, and the range test then refuses it.
            options.SectionStart = i + 1 < arguments.size() ? arguments[++i].toDouble(&ok) : -1;
            if (!ok || options.SectionStart < 0)
                return Usage(QStringLiteral("--section needs a start in seconds (0 or more)"));
        } else if (!endOfOptions && spectrogram && (argument == QStringLiteral("-o") || argument == QStringLiteral("--out-dir"))) {
            if (i + 1 >= arguments.size())
                return Usage(QStringLiteral("%1 needs a path").arg(argument));
            (argument == QStringLiteral("-o") ? options.OutputFile : options.OutputDir) = arguments[++i];
        } else if (!endOfOptions && strip && argument == QStringLiteral("-d")) {
            if (i + 1 >= arguments.size())
                return Usage(QStringLiteral("-d needs a folder"));
            options.OutputDir = arguments[++i];
        }
        else if (!endOfOptions && argument.startsWith(u'-'))
            return Usage(QStringLiteral("unknown option '%1'").arg(argument));
        else
            options.Paths << argument;
    }
    // Comes before the command name is checked, so an unknown command without a path gets this
    // message.
    if (options.Paths.isEmpty())
        return Usage(QStringLiteral("no PATH given"));

    // Installed only once the arguments are accepted; until then Ctrl+C ends the program in the
    // default way.
    InstallInterruptHandlers();

    // What the chosen Run function returns becomes the exit status of the program.
    if (options.Command == QStringLiteral("test"))
        return RunTest(options);
    if (options.Command == QStringLiteral("props"))
        return RunProps(options);
    if (options.Command == QStringLiteral("sbe"))
        return RunSbe(options);
    if (strip)
        return RunStrip(options);
    if (options.Command == QStringLiteral("seektable"))
        return RunSeekTable(options);
    if (spectrogram)
        return RunSpectrogram(options);
    if (lossy)
        return RunLossy(options);
    // An unknown command is noticed only here, so a new one needs a branch above as well as its
    // line in Usage.
    return Usage(QStringLiteral("unknown command '%1'").arg(options.Command));
}
