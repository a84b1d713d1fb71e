// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (c) Sonoquill developers
#pragma once

#include <QString>
#include <QStringList>

#include <functional>

class QObject;

enum class TMsgIcon { None, Information, Warning, Error, Question };
enum class TMsgButtons { Ok, OkCancel, YesNo, YesNoCancel };
enum class TMsgResult { Ok, Cancel, Yes, No };

struct TMessageBoxRequest {
    QObject *Owner = nullptr;
    QString Caption;
    QString Text; // line breaks are "\r\r", as in the program's texts
    TMsgIcon Icon = TMsgIcon::None;
    TMsgButtons Buttons = TMsgButtons::Ok;
    TMsgResult Default = TMsgResult::Ok;
    bool Diagnostic = false;
};

// Where message boxes go: the window shows them, tests record them, unattended
// runs answer them with their default button.
class IMessageBoxSink {
public:
    virtual ~IMessageBoxSink() = default;
    virtual TMsgResult Show(const TMessageBoxRequest &ARequest) = 0;
};

// Returns the sink that was installed before; nullptr restores the default
// sink, which answers every box with its default button.
IMessageBoxSink *SetMessageBoxSink(IMessageBoxSink *ASink);

// True when SONOQ_UNATTENDED is 1: every box goes to standard error and is
// answered with its default button.
bool IsUnattended();

// Writes the box to standard error when unattended or diagnostic, then lets
// the sink answer. Safe on any thread: off the main thread the box is queued
// to it and the default button is returned.
TMsgResult ShowMessageBox(const TMessageBoxRequest &ARequest);

// A box with the given caption, text and icon (OK unless told otherwise).
TMsgResult ShowStandardBox(QObject *AOwner, const QString &ACaption, const QString &AText, TMsgIcon AIcon,
                           TMsgButtons AButtons = TMsgButtons::Ok, TMsgResult ADefault = TMsgResult::Ok);

// A sink that hands every box to a function; handy where a box must be
// answered from code.
class TFunctionMessageBoxSink final : public IMessageBoxSink {
public:
    explicit TFunctionMessageBoxSink(std::function<TMsgResult(const TMessageBoxRequest &)> AFunc)
        : FFunc(std::move(AFunc))
    {
    }
    TMsgResult Show(const TMessageBoxRequest &ARequest) override { return FFunc(ARequest); }

private:
    std::function<TMsgResult(const TMessageBoxRequest &)> FFunc;
};

// "\r" in the program's texts stands for a line break on screen.
QString MessageTextForDisplay(const QString &AText);

// The diagnostic box for internal failures: text "%s.%s[DEBUG__%s]" with the
// message, CR LF CR LF and the info; caption " ERROR".
QString DebugErrorMessageText(const QString &AMessage, const QString &AInfo);
void DebugErrorMessageBox(QObject *AOwner, const QString &AMessage, const QString &AInfo);
// The variant with an operating-system error code (errno).
void DebugErrorMessageBox(QObject *AOwner, int AErrorCode, const QString &AInfo);

// "Data value for key '%s' in INI file section '%s' is invalid or cannot be read"
QString UnreadableKeyMessage(const QString &AKey, const QString &ASection);

// The system's text for an errno value.
QString SysErrorMessage(int AErrorCode);

// Standard message boxes of the main window.
void MsgBoxErrorMissingThirdPartyBinary(QObject *AOwner);
void MsgBoxErrorNoFilesSelected(QObject *AOwner);
void MsgBoxInformationFilesAlreadyInList(QObject *AOwner);
void MsgBoxInformationInvalidFileExtension(QObject *AOwner, const QString &ACommandCaption);
void MsgBoxInformationNoFilesWithSupportedFileExt(QObject *AOwner, const QString &ACommandCaption);
// Folders added without their subfolders held no file for the page, but
// ACount files lie in their subfolders.
QString NoFilesDirectlyInFoldersText(const QStringList &AFolders, int ACount);
void MsgBoxInformationNoFilesDirectlyInFolders(QObject *AOwner, const QStringList &AFolders, int ACount);
bool MsgBoxQuestionReallyCancel(QObject *AOwner);

inline const QString s_CaptionSonoquill = QStringLiteral(" Sonoquill");
inline const QString s_InvalidParameter = QStringLiteral("Invalid parameter");
