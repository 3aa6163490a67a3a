#pragma once

// The standard dialogs: message boxes, text queries and the file dialogs.
// Each runs through the dialog service (IDialogService), which the program
// leaves at its default (Qt's dialogs) and tests replace with a script.

#include "sets.h"
#include "units.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

enum TMsgDlgType : std::uint8_t { mtWarning, mtError, mtInformation, mtConfirmation, mtCustom };
enum TMsgDlgBtn : std::uint8_t {
    mbYes, mbNo, mbOK, mbCancel, mbAbort, mbRetry, mbIgnore, mbAll, mbNoToAll, mbYesToAll, mbHelp
};
using TMsgDlgButtons = TSet<TMsgDlgBtn, 16>;

// Modal results: what a dialog or a modal form ended with.
using TModalResult = int;
constexpr TModalResult mrNone = 0;
constexpr TModalResult mrOk = 1;
constexpr TModalResult mrCancel = 2;
constexpr TModalResult mrAbort = 3;
constexpr TModalResult mrRetry = 4;
constexpr TModalResult mrIgnore = 5;
constexpr TModalResult mrYes = 6;
constexpr TModalResult mrNo = 7;
constexpr TModalResult mrAll = 8;
constexpr TModalResult mrNoToAll = 9;
constexpr TModalResult mrYesToAll = 10;

// The modal result of a message-box button.
TModalResult ModalResultOf(TMsgDlgBtn Button);

// What an open or save dialog is asked and answers.
struct TFileDialogRequest
{
    bool Save = false;
    std::string Title;
    // Pairs of description and patterns, "Text|*.txt|All|*.*".
    std::string Filter;
    int FilterIndex = 1;          // 1-based, as the filter's pairs are counted
    std::string InitialDir;
    std::string DefaultExt;       // without the dot; added to a name typed without one
    std::string FileName;         // in: proposed; out: chosen
    bool AllowMultiSelect = false;
    std::vector<std::string> Files;  // out: every chosen file
};

// Every standard dialog goes through this interface.
class IDialogService
{
public:
    virtual ~IDialogService() = default;
    virtual void ShowMessage(std::string_view Title, std::string_view Message) = 0;
    virtual TModalResult MessageDlg(std::string_view Title, std::string_view Message, TMsgDlgType Type,
                                    TMsgDlgButtons Buttons) = 0;
    // False when cancelled; Value is changed only on acceptance.
    virtual bool InputQuery(std::string_view Caption, std::string_view Prompt, std::string& Value) = 0;
    // False when cancelled; on acceptance FileName, Files and FilterIndex are set.
    virtual bool FileDialog(TFileDialogRequest& Request) = 0;
    // The platform's default error box for an exception that reached the
    // application.
    virtual void ShowException(std::string_view Title, std::string_view Message) = 0;
};

// The service in use.
IDialogService& DialogService();
// Installs Service (not owned; nullptr restores the default) and answers the
// one it replaces, so a test can put it back.
IDialogService* SetDialogService(IDialogService* Service);

// Titles are the application's title.
void ShowMessage(std::string_view Message);
TModalResult MessageDlg(std::string_view Message, TMsgDlgType Type, TMsgDlgButtons Buttons, int HelpCtx = 0);
bool InputQuery(std::string_view Caption, std::string_view Prompt, std::string& Value);
// Default when cancelled.
std::string InputBox(std::string_view Caption, std::string_view Prompt, std::string_view Default);

// The parts of a dialog filter, "Text|*.txt|All|*.*": description and
// patterns in turn. Raises EConvertError "Invalid filter: %s" when a
// description has no patterns.
struct TFilterEntry
{
    std::string Description;
    std::string Patterns;  // ";"-separated
};
std::vector<TFilterEntry> ParseDialogFilter(std::string_view Filter);

// The dialogs' unit (the default service).
extern const TUnit UnitDialogs;
