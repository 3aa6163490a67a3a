#include "automatemonitor.h"

#include "automaterecords.h"

#include "ipc_client.h"
#include "ipc_cst.h"
#include "ipc_streamutils.h"

#include "ustrhlp.h"

#include "format.h"
#include "lists.h"
#include "streams.h"
#include "sysutils.h"
#include "typinfo.h"

constinit const TClassInfo TAutomateMonitor::ClassInfo =
    MakeClassInfo<TAutomateMonitor>("TAutomateMonitor", &TObject::ClassInfo);

namespace {

// The reply of one request over the transport of ServerName; a failure text
// of the transport raises EIpcException -3.
void Exchange(std::string_view ServerName, TParamStream& Request, TParamStream& Reply)
{
    TIPCInterfProducer Producer = FindClientProducer(ServerName);
    if (!Producer)
        throw EIpcException(-4, Format("Server not found \"%s\"", {ServerName}));
    TIntfPtr<IInterface> Made = Producer(ServerName);
    IAbsClient* Client = Made ? Supports<IAbsClient>(Made.Get()) : nullptr;
    if (!Client)
        throw EIpcException(-4, Format("Server not found \"%s\"", {ServerName}));
    TStringStream Errors;
    TStream* Out = &Reply;
    TStream* Err = &Errors;
    Client->Request(AutomationServiceCode, &Request, Out, Err, /*SessionID=*/0, /*ThreadId=*/0);
    Reply.SetPosition(0);
    if (Errors.Size() > 0)
        throw EIpcException(-3, Errors.DataString());
}

} // namespace

std::int32_t ExecuteAutomateCommand(std::string_view ServerName, TAutomateCommand Command, TParamStream& Reply,
                                    std::string& ErrorMsg)
{
    ErrorMsg.clear();
    if (!ClientConfiguration() || !GlbIPCProducers) {
        ErrorMsg = "ClientRequest IPC not initialized";
        return -1;
    }
    try {
        TParamStream Request(true);
        Request.WriteInteger(Command);
        Reply.Clear();
        Exchange(ServerName, Request, Reply);
        const std::int32_t Code = Reply.ReadInteger();
        if (Code < 0)
            ErrorMsg = Reply.ReadString();
        return Code;
    } catch (const EIpcException& E) {
        ErrorMsg = Format("(%d), %s", {E.ErrorCode(), E.Message()});
        return -1;
    } catch (const Exception& E) {
        ErrorMsg = E.Message();
        return -5;
    }
}

TAutomateMonitor::TAutomateMonitor() : fMessages(std::make_unique<TObjectList>()), fTasks(std::make_unique<TObjectList>())
{
}

TAutomateMonitor::~TAutomateMonitor() = default;

int TAutomateMonitor::MessageCount() const { return fMessages->Count(); }

int TAutomateMonitor::TaskCount() const { return fTasks->Count(); }

bool TAutomateMonitor::SendCommand(TAutomateCommand Command)
{
    TParamStream Reply(true);
    std::string Error;
    if (ExecuteAutomateCommand(fServerName, Command, Reply, Error) == 0)
        return true;
    fLastError = Error;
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
    TParamStream Reply(true);
    std::string Error;
    const std::int32_t Code = ExecuteAutomateCommand(fServerName, acMessages, Reply, Error);
    if (Code != 0) {
        fMessages->Add(new TautoMessage(this, Code, Error));
        return;
    }
    ReadAutoMessages(Reply, *fMessages);
}

void TAutomateMonitor::RefreshTasks()
{
    ClearTasks();
    TParamStream Reply(true);
    std::string Error;
    if (ExecuteAutomateCommand(fServerName, acTasks, Reply, Error) != 0)
        throw Exception(Error);
    ReadAutoTasks(Reply, *fTasks);
}

TautoMessage* TAutomateMonitor::getMessage(int Index) const
{
    return static_cast<TautoMessage*>(fMessages->Items(Index));
}

TautoExecuteParameters* TAutomateMonitor::getTask(int Index) const
{
    return static_cast<TautoExecuteParameters*>(fTasks->Items(Index));
}
