#pragma once

// What every piece of the inter-process client shares: the transport modes,
// the inter-process exception and its texts, and the process's default
// server name.

#include <cstdint>
#include <string>
#include <string_view>

#include "object.h"
#include "sysutils.h"
#include "units.h"

class TMemIniFile;
class TStrings;

enum TIPCMode { ipcSHM, ipcTCP, ipcRCP };

// The section of a server's inter-process settings is this key followed by
// the server name.
inline constexpr std::string_view IPCKey = "\\SOFTWARE\\Tarvel\\Brontel\\Administration\\IPC\\";

class EIpcException : public Exception
{
public:
    EIpcException(std::int32_t iErrorCode, std::string_view iMsg) : Exception(iMsg), FErrorCode(iErrorCode) {}
    static EIpcException CreateIPC(std::int32_t iErrorCode, std::string_view iMsg) { return {iErrorCode, iMsg}; }
    std::int32_t ErrorCode() const { return FErrorCode; }
    const char* ClassName() const override { return "EIpcException"; }
    bool InheritsFrom(std::string_view N) const override { return N == "EIpcException" || Exception::InheritsFrom(N); }

private:
    std::int32_t FErrorCode;
};

class TNotConnectedMessages : public TObject
{
public:
    TNotConnectedMessages() { Translate(); }
    // Fills the four texts again from the translation in force.
    void Translate();
    const std::string& SessionExpired() const { return FSessionExpired; }
    const std::string& RPCSessionRequired() const { return FRPCSessionRequired; }
    const std::string& RPCServiceNotFound() const { return FRPCServiceNotFound; }
    const std::string& RPCInvalidCall() const { return FRPCInvalidCall; }

private:
    std::string FSessionExpired, FRPCSessionRequired, FRPCServiceNotFound, FRPCInvalidCall;
};

extern TNotConnectedMessages* GlbNotConnectedMessages;

// The text of the error codes -1000 to -1003; any other code gives iText.
std::string IpcErrorMessage(std::int32_t iCode, std::string_view iText);
// Exact names "ipcSHM", "ipcTCP", "ipcRCP"; anything else is ipcSHM.
TIPCMode StrToIPCMode(std::string_view S);
std::string IPCModeToStr(TIPCMode Mode);
// Adds the upper-cased server names of the ini's IPC sections, then "Vexa".
void ReadIPCServerNames(const TMemIniFile& Ini, TStrings& List);

// The process's default server; "Vexa" while the unit runs.
const std::string& DefaultServerName();
void SetDefaultServerName(std::string_view Name);

extern const TUnit UnitIpcCst;
