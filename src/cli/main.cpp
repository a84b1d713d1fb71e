// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (c) Sonoquill developers

// sonoq-cli: the window's audio tasks from a terminal, on the same core code.

#include "uCli.h"

#include "misc/uLinks.h"

#include <QCoreApplication>

#include <csignal>
#include <optional>

#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

volatile sig_atomic_t g_Interrupts = 0;
volatile sig_atomic_t g_Signal = 0;

void OnInterrupt(int ASignal)
{
    g_Cancel = true;
    if (g_Signal == 0)
        g_Signal = ASignal;
}

[[noreturn]] void EndNow(int ASignal)
{
    ::_exit(128 + ASignal);
}

// The torrent commands may wait on a disk or a read that cancelling cannot
// reach: a second after the first signal, or at the second, they end at once.
void OnTorrentInterrupt(int ASignal)
{
    OnInterrupt(ASignal);
    if (g_Interrupts > 0)
        EndNow(ASignal);
    g_Interrupts = 1;
    ::alarm(1);
}

void OnAlarm(int)
{
    EndNow(g_Signal);
}

// SIGINT and SIGTERM cancel the running tool; what is left is reported as cancelled.
void InstallInterruptHandlers(void (*AHandler)(int))
{
    struct sigaction action {};
    action.sa_handler = AHandler;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGINT, &action, nullptr);
    ::sigaction(SIGTERM, &action, nullptr);
    action.sa_handler = OnAlarm;
    ::sigaction(SIGALRM, &action, nullptr);
}

void PrintCommandHelp(const TCliCommand &ACommand, std::FILE *AStream)
{
    Print(AStream, CommandUsage(ACommand));
    Print(AStream, u"    "_s + ACommand.Summary);
    for (const TCliOption &option : ACommand.Options) {
        const QString name = option.Value.isEmpty() ? option.Name : option.Name + u' ' + option.Value;
        Print(AStream, u"    %1  %2"_s.arg(name, -18).arg(option.Help));
    }
}

int Usage(const QString &AError, const QList<const TCliCommand *> &ACommands = {})
{
    if (!AError.isEmpty())
        Print(stderr, u"sonoq-cli: "_s + AError);
    bool first = true;
    for (const TCliCommand &command : CliCommands()) {
        if (!ACommands.isEmpty() && !ACommands.contains(&command))
            continue;
        Print(stderr, (first ? u"usage: "_s : u"       "_s) + CommandUsage(command));
        first = false;
    }
    return 2;
}

int Help()
{
    Print(stdout, u"usage: sonoq-cli COMMAND [OPTION...] OPERAND..."_s);
    Print(stdout, u"       sonoq-cli COMMAND --help | --help | --version"_s);
    Print(stdout, QString());
    Print(stdout, u"Commands:"_s);
    for (const TCliCommand &command : CliCommands()) {
        Print(stdout, QString());
        PrintCommandHelp(command, stdout);
    }
    return 0;
}

// The rows whose name begins with AWords ("torrent" gives its sub-commands).
QList<const TCliCommand *> CommandsNamed(const QStringList &AWords)
{
    QList<const TCliCommand *> found;
    const QString name = AWords.join(u' ');
    for (const TCliCommand &command : CliCommands()) {
        if (command.Name == name || command.Name.startsWith(name + u' '))
            found << &command;
    }
    return found;
}

// The option row AName names, or none.
const TCliOption *OptionNamed(const TCliCommand &ACommand, const QString &AName)
{
    for (const TCliOption &option : ACommand.Options) {
        if (option.Name == AName)
            return &option;
    }
    return nullptr;
}

// Parses the command's own options and operands; -1 to go on, else the exit status.
int Parse(const TCliCommand &ACommand, const QStringList &AArguments, TCliArgs &AArgs)
{
    const QList<const TCliCommand *> self{&ACommand};
    bool endOfOptions = false;
    for (qsizetype i = 0; i < AArguments.size(); ++i) {
        const QString &argument = AArguments[i];
        if (endOfOptions || !argument.startsWith(u'-') || argument == u"-"_s) {
            AArgs.Paths << argument;
            continue;
        }
        if (argument == u"--"_s) {
            endOfOptions = true;
            continue;
        }
        if (argument == u"--help"_s || argument == u"-h"_s) {
            PrintCommandHelp(ACommand, stdout);
            return 0;
        }
        QString name = argument;
        std::optional<QString> value;
        if (const qsizetype equals = argument.indexOf(u'='); argument.startsWith(u"--"_s) && equals > 0) {
            name = argument.left(equals);
            value = argument.mid(equals + 1);
        }
        const TCliOption *option = OptionNamed(ACommand, name);
        // A short option may carry its value: "-j4".
        if (option == nullptr && !argument.startsWith(u"--"_s) && argument.size() > 2) {
            option = OptionNamed(ACommand, argument.left(2));
            if (option != nullptr && !option->Value.isEmpty()) {
                name = argument.left(2);
                value = argument.mid(2);
            } else {
                option = nullptr;
            }
        }
        if (option == nullptr)
            return Usage(u"unknown option '%1'"_s.arg(argument), self);
        if (option->Value.isEmpty()) {
            if (value)
                return Usage(u"option '%1' takes no value"_s.arg(name), self);
            AArgs.Given.append({name, QString()});
            continue;
        }
        if (!value) {
            if (i + 1 >= AArguments.size())
                return Usage(u"option '%1' needs %2"_s.arg(name, option->Value), self);
            value = AArguments[++i];
        }
        if (option->Check) {
            if (const QString error = option->Check(*value); !error.isEmpty())
                return Usage(error, self);
        }
        AArgs.Given.append({name, *value});
    }
    if (AArgs.Paths.size() < ACommand.MinOperands)
        return Usage(u"no %1 given"_s.arg(ACommand.Operands.section(u' ', 0, 0).remove(u"..."_s)), self);
    if (ACommand.MaxOperands >= 0 && AArgs.Paths.size() > ACommand.MaxOperands)
        return Usage(u"%1 takes %2"_s.arg(ACommand.Name, ACommand.Operands), self);
    return -1;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    // Every line reaches a redirected output as it is printed, also when a
    // signal ends the program before its normal end.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    const QStringList arguments = app.arguments().mid(1);
    if (arguments.isEmpty())
        return Usage(QString());
    const QString &first = arguments.first();
    if (first == u"--help"_s || first == u"-h"_s)
        return Help();
    if (first == u"--version"_s) {
        Print(stdout, ProgramVersionLine());
        return 0;
    }
    // The longest row name the words begin with: "torrent create" before "torrent".
    const TCliCommand *command = nullptr;
    qsizetype words = 0;
    for (const TCliCommand &row : CliCommands()) {
        const QStringList name = row.Name.split(u' ');
        if (name.size() > words && arguments.mid(0, name.size()) == name) {
            command = &row;
            words = name.size();
        }
    }
    if (command == nullptr) {
        const QList<const TCliCommand *> family = CommandsNamed({first});
        if (family.isEmpty())
            return Usage(u"unknown command '%1'"_s.arg(first));
        const QString second = arguments.value(1);
        if (second == u"--help"_s || second == u"-h"_s) {
            for (const TCliCommand *member : family)
                PrintCommandHelp(*member, stdout);
            return 0;
        }
        return Usage(second.isEmpty() ? u"%1 needs a command"_s.arg(first)
                                      : u"unknown %1 command '%2'"_s.arg(first, second),
                     family);
    }
    TCliArgs args;
    if (const int status = Parse(*command, arguments.mid(words), args); status >= 0)
        return status;
    g_Json = args.Has(u"--json") ? cjDocument : args.Has(u"--json-lines") ? cjLines : cjNone;
    if (args.Has(u"--json") && args.Has(u"--json-lines"))
        return Usage(u"--json and --json-lines exclude each other"_s, {command});

    InstallInterruptHandlers(command->EndSoonAfterSignal ? OnTorrentInterrupt : OnInterrupt);
    const int status = command->Run(args);
    if (g_Json == cjDocument)
        PrintJsonDocument();
    std::fflush(stdout);
    // Ended by a signal: the shell's status of a program it ended.
    return g_Signal != 0 ? 128 + g_Signal : status;
}
