/*
 * Holds the texts and names that the inter-process client shares: translated session and service
 * messages, texts for error codes, the names of the transport modes and the default server name.
 * The messages object and the default name live on the heap between the unit's initializer and
 * finalizer. Outside that span the default name reads as empty and setting it has no effect.
 */
#include "ipc_cst.h"

#include <utility>

#include "utranslate.h"

#include "format.h"
#include "inifiles.h"
#include "strlists.h"
#include "ustring.h"

TNotConnectedMessages* GlbNotConnectedMessages = nullptr;

namespace {

std::string* GlbDefaultServerName = nullptr;
constexpr std::string_view InitialServerName = "Vexa";

} // namespace

void TNotConnectedMessages::Translate()
{
    // The line break goes in through %s after translation, so a translated text has to keep that
    // one placeholder. The literals are split after some escapes because a hex escape swallows
    // every hex digit behind it: \xA9 followed directly by c would be read as one longer escape.
    FSessionExpired = Format(
        TranslateString("La session a expir\xC3\xA9. Ceci arrive lorsque vous n'avez pas navigu\xC3\xA9 dans "
                        "l'application pendant un long moment. %sPour des raisons de s\xC3\xA9" "curit\xC3\xA9 la "
                        "session de travail a \xC3\xA9t\xC3\xA9 invalid\xC3\xA9" "e. Vous devez retourner \xC3\xA0 "
                        "l'accueil de l'application."),
        {"\r\n"});
    FRPCSessionRequired = TranslateString("Le service requiert une authentification.");
    FRPCServiceNotFound = TranslateString("XML-RPC: Le service n'est pas disponible.");
    FRPCInvalidCall = TranslateString("XML-RPC: Appel de service incorrect.");
}

std::string IpcErrorMessage(std::int32_t iCode, std::string_view iText)
{
    switch (iCode) {
    case -1000:
        return TranslateString("La session a expir\xC3\xA9.");
    case -1001:
        return TranslateString("La session est occup\xC3\xA9" "e par l'ex\xC3\xA9" "cution d'un processus long.");
    case -1002:
        return TranslateString("La session est occup\xC3\xA9" "e par l'ex\xC3\xA9" "cution d'un processus long.") +
               "\r\n" + TranslateString("Vous retrouverez le r\xC3\xA9sultat dans la boite \xC3\xA0 message.");
    case -1003:
        return TranslateString("Le serveur Brontel est arr\xC3\xAAt\xC3\xA9.");
    default:
        return std::string(iText);
    }
}

TIPCMode StrToIPCMode(std::string_view S)
{
    if (S == "ipcTCP")
        return ipcTCP;
    if (S == "ipcRCP")
        return ipcRCP;
    return ipcSHM;
}

std::string IPCModeToStr(TIPCMode Mode)
{
    switch (Mode) {
    case ipcTCP: return "ipcTCP";
    case ipcRCP: return "ipcRCP";
    case ipcSHM: break;
    }
    // A value outside the enum ends here too, matching the fallback of StrToIPCMode.
    return "ipcSHM";
}

void ReadIPCServerNames(const TMemIniFile& Ini, TStrings& List)
{
    TStringList Sections;
    Ini.ReadSections(Sections);
    // Key and section names are both upper-cased, so the prefix matches whatever the case in the
    // ini.
    const std::string Key = UpperCase(IPCKey);
    for (int I = 0; I < Sections.Count(); ++I) {
        std::string Name = UpperCase(Sections.Strings(I));
        if (!Name.starts_with(Key))
            continue;
        std::string Rest = Name.substr(Key.size());
        // A section made of IPCKey and "main" yields "MAIN". With "main\sub" the rest still holds
        // a backslash, so this deeper section is not taken for a server. Names already in the list
        // are skipped.
        if (Rest.empty() || Rest.find('\\') != std::string::npos || List.IndexOf(Rest) >= 0)
            continue;
        List.Add(Rest);
    }
    // Runs even when no section matched, so the list never comes back empty.
    if (List.IndexOf(InitialServerName) < 0)
        List.Add(InitialServerName);
}

const std::string& DefaultServerName()
{
    // The result is a reference, so the fallback string has to outlive the call.
    static const std::string* const Empty = new std::string;  // never freed: no static destructor
    return GlbDefaultServerName ? *GlbDefaultServerName : *Empty;
}

void SetDefaultServerName(std::string_view Name)
{
    if (GlbDefaultServerName)
        *GlbDefaultServerName = Name;
}

namespace {

void InitializeIpcCst()
{
    // The constructor translates at once, so the texts are those of the language in force now;
    // after a language change Translate must be called again.
    GlbNotConnectedMessages = new TNotConnectedMessages;
    GlbDefaultServerName = new std::string(InitialServerName);
}

void FinalizeIpcCst()
{
    delete std::exchange(GlbNotConnectedMessages, nullptr);
    delete std::exchange(GlbDefaultServerName, nullptr);
}

} // namespace

const TUnit UnitIpcCst = {"ipc_cst", &InitializeIpcCst, &FinalizeIpcCst};
