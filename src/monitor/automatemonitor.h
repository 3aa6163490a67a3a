#pragma once

// The client of a server's automation service (inter-process service 11):
// its five commands, the error text of the last failed one, and the messages
// and tasks of the last list commands. Used on the user-interface thread;
// every command blocks until its reply (the call runner keeps windows alive).

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "object.h"

class TObjectList;
class TautoExecuteParameters;
class TautoMessage;

inline constexpr std::int32_t AutomationServiceCode = 11;

enum TAutomateCommand : std::int32_t { acStart = 0, acStop = 1, acNotify = 2, acTasks = 3, acMessages = 4 };

// The result code of a reply that cannot be read, as the request gives it.
inline constexpr std::int32_t UnreadableReplyCode = -5;

// "acStart" to "acMessages": the command as a progress window names it.
std::string_view AutomateCommandName(TAutomateCommand Command);

class TAutomateMonitor : public TObject
{
public:
    static const TClassInfo ClassInfo;
    TClass ClassType() const override { return &ClassInfo; }

    TAutomateMonitor();
    ~TAutomateMonitor() override;
    TAutomateMonitor(const TAutomateMonitor&) = delete;
    TAutomateMonitor& operator=(const TAutomateMonitor&) = delete;

    int MessageCount() const;
    int TaskCount() const;
    // The error text of the last command that failed; a later success keeps it.
    const std::string& LastError() const { return fLastError; }
    // Puts back the text a cancelled command replaced: a command the user
    // cancelled did not fail.
    void RestoreLastError(std::string_view Value) { fLastError = Value; }
    // Host, a point and service.
    const std::string& ServerName() const { return fServerName; }
    void SetServerName(std::string_view Value) { fServerName = Value; }

    // True when the service answered 0; otherwise LastError holds the reason.
    bool Start();
    bool Stop();
    bool Notify();
    // A failure becomes one local message (this client as sender, the result
    // code as level, the error text as text); nothing is raised for it. A
    // reply that cannot be read (ending early, a count or a length beyond its
    // data) is such a failure, of code UnreadableReplyCode with the stream's
    // read error as text.
    void RefreshMessages();
    // Whether the last message refresh had the service's list (no failure
    // made into a local message).
    bool MessagesAnswered() const { return fMessagesAnswered; }
    // A failure raises Exception with the error text, the list left empty; a
    // reply that ends early raises the stream's read error, the tasks read
    // before it kept.
    void RefreshTasks();

    // Index errors raise EListError.
    TautoMessage* getMessage(int Index) const;
    TautoExecuteParameters* getTask(int Index) const;

private:
    bool SendCommand(TAutomateCommand Command);
    void ClearMessages();
    void ClearTasks();

    std::unique_ptr<TObjectList> fMessages;
    std::unique_ptr<TObjectList> fTasks;
    std::string fLastError;
    std::string fServerName;
    bool fMessagesAnswered = false;
};
