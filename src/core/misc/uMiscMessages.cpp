// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (c) Sonoquill developers
#include "misc/uMiscMessages.h"

#include <QCoreApplication>
#include <QThread>
#include <QtGlobal>

#include <cstdio>
#include <cstring>

namespace {

// Builds message-box requests and passes them to ShowMessageBox, which decides whether a box is
// queued to the main thread, copied to standard error, answered with its default or handed to the
// installed sink. ShowStandardBox, the MsgBox helpers and DebugErrorMessageBox only fill a request
// and its text. The installed sink is the one state they share, and it can be exchanged while the
// program runs.
class TDefaultMessageBoxSink final : public IMessageBoxSink {
public:
    TMsgResult Show(const TMessageBoxRequest &ARequest) override { return ARequest.Default; }
};

TDefaultMessageBoxSink g_DefaultSink;
// Never null, as SetMessageBoxSink puts the default sink back for nullptr, so ShowMessageBox calls
// through it without a check. The pointer does not own its sink, which must live until another one
// is installed.
IMessageBoxSink *g_Sink = &g_DefaultSink;

void WriteToStdErr(const TMessageBoxRequest &ARequest)
{
    QString text = ARequest.Text;
    // CR LF pairs have to be folded before single CRs: "a\r\n\r\nb" then gets two line feeds,
    // while the reverse order would give it four.
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(u'\r', u'\n');
    const QByteArray line = (ARequest.Caption + QStringLiteral(": ") + text + u'\n').toUtf8();
    std::fwrite(line.constData(), 1, static_cast<size_t>(line.size()), stderr);
    std::fflush(stderr);
}

} // namespace

TMsgResult ShowStandardBox(QObject *AOwner, const QString &ACaption, const QString &AText, TMsgIcon AIcon,
                           TMsgButtons AButtons, TMsgResult ADefault)
{
    TMessageBoxRequest request;
    request.Owner = AOwner;
    request.Caption = ACaption;
    request.Text = AText;
    request.Icon = AIcon;
    request.Buttons = AButtons;
    request.Default = ADefault;
    return ShowMessageBox(request);
}

IMessageBoxSink *SetMessageBoxSink(IMessageBoxSink *ASink)
{
    IMessageBoxSink *previous = g_Sink;
    g_Sink = ASink != nullptr ? ASink : &g_DefaultSink;
    // The default sink is reported as nullptr, so a caller can later pass the returned value back
    // and restore what it found.
    return previous == &g_DefaultSink ? nullptr : previous;
}

bool IsUnattended()
{
    // Only the exact text "1" counts. The variable is read on each call, so a change during the
    // run takes effect with the next box.
    return qEnvironmentVariable("SONOQ_UNATTENDED") == QStringLiteral("1");
}

TMsgResult ShowMessageBox(const TMessageBoxRequest &ARequest)
{
    // The sink and every window belong to the main thread; a box raised on
    // another thread is shown there and answered with its default at once.
    QCoreApplication *app = QCoreApplication::instance();
    if (app != nullptr && QThread::currentThread() != app->thread()) {
        TMessageBoxRequest request = ARequest;
        // The owner may be destroyed before the queued call runs, so the copy must not carry its
        // pointer.
        request.Owner = nullptr;
        // The lambda holds its own copy because ARequest may be gone by then. On the main thread
        // the test above no longer holds, so the second pass does the output and asks the sink.
        QMetaObject::invokeMethod(
            app, [request] { ShowMessageBox(request); }, Qt::QueuedConnection);
        return ARequest.Default;
    }
    const bool unattended = IsUnattended();
    // In an attended run a diagnostic box goes both ways, first to standard error and then to the
    // sink.
    if (unattended || ARequest.Diagnostic)
        WriteToStdErr(ARequest);
    if (unattended)
        return ARequest.Default;
    return g_Sink->Show(ARequest);
}

QString MessageTextForDisplay(const QString &AText)
{
    QString text = AText;
    return text.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(u'\r', u'\n');
}

QString DebugErrorMessageText(const QString &AMessage, const QString &AInfo)
{
    // One arg call with both values keeps a "%2" inside the message from being replaced by the
    // info. The full stop is added here, so the message comes without one.
    return QStringLiteral("%1.\r\n\r\n[DEBUG__%2]").arg(AMessage, AInfo);
}

void DebugErrorMessageBox(QObject *AOwner, const QString &AMessage, const QString &AInfo)
{
    TMessageBoxRequest request;
    request.Owner = AOwner;
    request.Caption = QStringLiteral(" ERROR");
    request.Text = DebugErrorMessageText(AMessage, AInfo);
    request.Icon = TMsgIcon::Error;
    request.Diagnostic = true;
    ShowMessageBox(request);
}

void DebugErrorMessageBox(QObject *AOwner, int AErrorCode, const QString &AInfo)
{
    DebugErrorMessageBox(AOwner, SysErrorMessage(AErrorCode), AInfo);
}

QString UnreadableKeyMessage(const QString &AKey, const QString &ASection)
{
    return QStringLiteral("Data value for key '%1' in INI file section '%2' is invalid or cannot be read")
        .arg(AKey, ASection);
}

QString SysErrorMessage(int AErrorCode)
{
    // strerror's text may be overwritten by a later call, so it is converted into a string of its
    // own at once.
    return QString::fromLocal8Bit(std::strerror(AErrorCode));
}

void MsgBoxErrorMissingThirdPartyBinary(QObject *AOwner)
{
    ShowStandardBox(
        AOwner, s_CaptionSonoquill,
        QStringLiteral("A required third party binary is missing.\r\rProcessing will be terminated."),
        TMsgIcon::Error);
}

void MsgBoxErrorNoFilesSelected(QObject *AOwner)
{
    ShowStandardBox(AOwner, QStringLiteral(" Remove from file list"),
                    QStringLiteral("There aren't any files to remove selected."), TMsgIcon::Warning);
}

void MsgBoxInformationFilesAlreadyInList(QObject *AOwner)
{
    ShowStandardBox(AOwner, s_CaptionSonoquill,
                    QStringLiteral("All files to be added are already in the list."), TMsgIcon::Information);
}

// The ampersands that mark a shortcut in the caption are removed from a copy, so "&Check" is shown
// as "Check".
void MsgBoxInformationInvalidFileExtension(QObject *AOwner, const QString &ACommandCaption)
{
    ShowStandardBox(
        AOwner, s_CaptionSonoquill,
        QStringLiteral(
            "The file to be added does not have a filename extension supported by the '%1' module.")
            .arg(QString(ACommandCaption).remove(u'&')),
        TMsgIcon::Warning);
}

void MsgBoxInformationNoFilesWithSupportedFileExt(QObject *AOwner, const QString &ACommandCaption)
{
    ShowStandardBox(
        AOwner, s_CaptionSonoquill,
        QStringLiteral(
            "None of the files to be added have a filename extension supported by the '%1' module.")
            .arg(QString(ACommandCaption).remove(u'&')),
        TMsgIcon::Warning);
}

QString NoFilesDirectlyInFoldersText(const QStringList &AFolders, int ACount)
{
    QStringList names;
    // One trailing slash is cut for display; the size test keeps the root folder "/" from becoming
    // an empty name.
    for (const QString &folder : AFolders)
        names << (folder.size() > 1 && folder.endsWith(u'/') ? folder.chopped(1) : folder);
    return QStringLiteral("No supported files directly in '%1'; %2 files lie in its subfolders. "
                          "Tick 'Include files from subfolders' to add them.")
        .arg(names.join(QStringLiteral("', '")))
        .arg(ACount);
}

void MsgBoxInformationNoFilesDirectlyInFolders(QObject *AOwner, const QStringList &AFolders, int ACount)
{
    ShowStandardBox(AOwner, s_CaptionSonoquill, NoFilesDirectlyInFoldersText(AFolders, ACount),
                    TMsgIcon::Warning);
}

bool MsgBoxQuestionReallyCancel(QObject *AOwner)
{
    // With Yes as the default, an unattended run or a call from another thread than the main one
    // gets true without anybody being asked.
    return ShowStandardBox(AOwner, s_CaptionSonoquill,
                           QStringLiteral("Do you really want to cancel processing?"), TMsgIcon::Warning,
                           TMsgButtons::YesNo, TMsgResult::Yes) == TMsgResult::Yes;
}
