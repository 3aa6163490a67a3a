/*
 * Runs the commands of the automation service as blocking calls, each through a fresh request that
 * Send passes to the server named in fServerName at that moment. A result of 0 means success, and
 * the list commands then parse the request's output into fMessages or fTasks. Failures leave by
 * three routes: Start, Stop and Notify store the text in fLastError, RefreshMessages turns it into
 * a list entry, and RefreshTasks raises it.
 */
#include "automatemonitor.h"

#include "automaterecords.h"

#include "ipc_request.h"
#include "ipc_streamutils.h"

#include "lists.h"
#include "sysutils.h"
#include "typinfo.h"

#include <memory>

constinit const TClassInfo TAutomateMonitor::ClassInfo =
    MakeClassInfo<TAutomateMonitor>("TAutomateMonitor", &TObject::ClassInfo);

TAutomateMonitor::TAutomateMonitor() : fMessages(std::make_unique<TObjectList>()), fTasks(std::make_unique<TObjectList>())
{
}

// Defined here because the header only forward-declares TObjectList, and unique_ptr needs the
// complete type to delete it.
TAutomateMonitor::~TAutomateMonitor() = default;

int TAutomateMonitor::MessageCount() const { return fMessages->Count(); }

int TAutomateMonitor::TaskCount() const { return fTasks->Count(); }

namespace {

// Each command travels alone, with the session 0 and the thread 0 that the
// service expects.
std::int32_t Send(TipcRequestL& Request, std::string_view ServerName)
{
    return Request.Execute(ServerName, AutomationServiceCode, /*SessionID=*/0u, /*ThreadId=*/0);
}

} // namespace

std::string_view AutomateCommandName(TAutomateCommand Command)
{
    switch (Command) {
    case acStart: return "acStart";
    case acStop: return "acStop";
    case acNotify: return "acNotify";
    case acTasks: return "acTasks";
    case acMessages: return "acMessages";
    }
    // Reached only by a value outside the enumeration, such as 7 cast to TAutomateCommand.
    return "";
}

bool TAutomateMonitor::SendCommand(TAutomateCommand Command)
{
    TipcRequestL Request(Command);
    if (Send(Request, fServerName) == 0)
        return true;
    fLastError = Request.ErrorMsg();
    return false;
}

bool TAutomateMonitor::Start() { return SendCommand(acStart); }

bool TAutomateMonitor::Stop() { return SendCommand(acStop); }

bool TAutomateMonitor::Notify() { return SendCommand(acNotify); }

void TAutomateMonitor::ClearMessages() { fMessages->Clear(); }

void TAutomateMonitor::ClearTasks() { fTasks->Clear(); }

void TAutomateMonitor::RefreshMessages()
{
    ClearMessages();
    fMessagesAnswered = false;
    TipcRequestL Request(acMessages);
    std::int32_t Code = Send(Request, fServerName);
    std::string Error = Request.ErrorMsg();
    if (Code == 0) {
        try {
            ReadAutoMessages(*Request.ParamOut(), *fMessages);
            // Set only after the whole list is read, so an exception halfway leaves it false.
            fMessagesAnswered = true;
            return;
        } catch (const Exception& E) {
            // A list that cannot be read fails as a reply whose result code
            // cannot be read does: the request's -5 with the read error.
            ClearMessages();
            Code = UnreadableReplyCode;
            Error = E.Message();
        }
    }
    auto Local = std::make_unique<TautoMessage>(this, Code, Error);
    // Local keeps ownership until Add returns, so the message is freed if Add throws.
    fMessages->Add(Local.get());
    Local.release();
}

void TAutomateMonitor::RefreshTasks()
{
    ClearTasks();
    TipcRequestL Request(acTasks);
    if (Send(Request, fServerName) != 0)
        throw Exception(Request.ErrorMsg());
    ReadAutoTasks(*Request.ParamOut(), *fTasks);
}

TautoMessage* TAutomateMonitor::getMessage(int Index) const
{
    return static_cast<TautoMessage*>(fMessages->Items(Index));
}

TautoExecuteParameters* TAutomateMonitor::getTask(int Index) const
{
    // The cast is unchecked, so whatever fills fTasks must add only TautoExecuteParameters
    // objects.
    return static_cast<TautoExecuteParameters*>(fTasks->Items(Index));
}
