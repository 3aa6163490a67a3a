#pragma once

// The standard dialogs: message boxes, text queries and the file dialogs.
// Each runs through the dialog service (IDialogService), which the program
// leaves at its default (Qt's dialogs) and tests replace with a script.

#include "classes.h"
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

// The most a message or error box shows of its text: a server's fault text
// may run to megabytes, which a box takes minutes to lay out.
constexpr int MaxBoxChars = 2000;
constexpr int MaxBoxLines = 30;
// The text a box shows of Message: the whole of it when it holds at most
// MaxBoxChars characters on at most MaxBoxLines lines; else its beginning
// and "... (N caractères de plus)", N the characters left out, within those
// bounds. Characters are counted as shown, a malformed UTF-8 sequence as
// the one U+FFFD it shows as, and the bounded text is valid UTF-8. A
// character is never cut, nor a letter from its accents; a text once
// bounded stays as it is. Every place that shows a server's text (boxes,
// status lines, list and tree rows, grid cells, menu captions, labels)
// shows this of it; the whole text stays with the exception and the log.
std::string BoxText(std::string_view Message);

// The service in use.
IDialogService& DialogService();
// Installs Service (not owned; nullptr restores the default) and answers the
// one it replaces, so a test can put it back.
IDialogService* SetDialogService(IDialogService* Service);

// Titles are the application's title; the texts are bounded (BoxText).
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
// The filter as the file dialog lists it: the description, then the
// patterns in parentheses unless the description ends with them already
// ("Text (*.txt)" for both "Text" and "Text (*.txt)" over "*.txt").
std::string NameFilter(const TFilterEntry& Entry);

// Makes the platform's own dialogs and messages (file dialogs, input boxes,
// standard buttons) speak Language ("fr"), from Qt's translations; false
// when they are not installed, which leaves them in English. An empty
// Language takes the translation away.
bool InstallQtTranslation(std::string_view Language);

// The open and save dialogs as components of a form.
enum TOpenOption : std::uint8_t {
    ofReadOnly, ofOverwritePrompt, ofHideReadOnly, ofNoChangeDir, ofShowHelp, ofNoValidate, ofAllowMultiSelect,
    ofExtensionDifferent, ofPathMustExist, ofFileMustExist, ofCreatePrompt, ofShareAware, ofNoReadOnlyReturn,
    ofNoTestFileCreate, ofNoNetworkButton, ofNoLongNames, ofOldStyleDialog, ofNoDereferenceLinks, ofEnableIncludeNotify,
    ofEnableSizing, ofDontAddToRecent, ofForceShowHidden
};
using TOpenOptions = TSet<TOpenOption, 32>;

class TOpenDialog : public TComponent
{
public:
    static const TClassInfo ClassInfo;
    TClass ClassType() const override { return &ClassInfo; }

    explicit TOpenDialog(TComponent* AOwner);

    const std::string& Title() const { return FTitle; }
    void SetTitle(std::string_view Value) { FTitle = Value; }
    // "Text|*.txt|All|*.*"
    const std::string& Filter() const { return FFilter; }
    void SetFilter(std::string_view Value) { FFilter = Value; }
    int FilterIndex() const { return FFilterIndex; }
    void SetFilterIndex(int Value) { FFilterIndex = Value; }
    const std::string& InitialDir() const { return FInitialDir; }
    void SetInitialDir(std::string_view Value) { FInitialDir = Value; }
    const std::string& DefaultExt() const { return FDefaultExt; }
    void SetDefaultExt(std::string_view Value) { FDefaultExt = Value; }
    const std::string& FileName() const { return FFileName; }
    void SetFileName(std::string_view Value) { FFileName = Value; }
    const std::vector<std::string>& Files() const { return FFiles; }
    TOpenOptions Options() const { return FOptions; }
    void SetOptions(TOpenOptions Value) { FOptions = Value; }

    // Shows the dialog; true and FileName set when the user chose.
    virtual bool Execute();

protected:
    bool Run(bool Save);

private:
    std::string FTitle;
    std::string FFilter;
    int FFilterIndex = 1;
    std::string FInitialDir;
    std::string FDefaultExt;
    std::string FFileName;
    std::vector<std::string> FFiles;
    TOpenOptions FOptions{ofHideReadOnly, ofEnableSizing};
};

class TSaveDialog : public TOpenDialog
{
public:
    static const TClassInfo ClassInfo;
    TClass ClassType() const override { return &ClassInfo; }
    using TOpenDialog::TOpenDialog;
    bool Execute() override;
};

// The dialogs' unit (the default service).
extern const TUnit UnitDialogs;
