#include "configxml.h"

#include "xmldocstore.h"
#include "xmldocument.h"
#include "xmlitem.h"

#include "appfolder.h"

#include "fileutil.h"
#include "format.h"
#include "strlists.h"
#include "sysutils.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <utility>
#include <sys/stat.h>

TXmlConfig* GlbXmlConfig = nullptr;

std::string GetMonitorSettingsFolder()
{
    const std::string Folder = UserTempFolder() + "Tarvel/";
    if (DirectoryExists(Folder))
        return Folder;
    // Only its user reads the login history; the parent is already private.
    if (mkdir(Folder.c_str(), 0700) != 0 && errno != EEXIST)
        throw EFCreateError(Format("Cannot create folder %s: %s", {Folder, std::string(std::strerror(errno))}));
    return Folder;
}

TXmlConfig::TXmlConfig() : FDocument(std::make_unique<TxmlDocument>(nullptr))
{
    FFileName = GetMonitorSettingsFolder() + "monitor.xml";
    if (FileExists(FFileName)) {
        try {
            LoadfromFile(*FDocument, FFileName, /*CanLoadSecure=*/false);
        } catch (const std::exception&) {
            // A damaged file leaves what was read; the next save replaces it.
        }
    }
    CheckRoot();
}

TXmlConfig::~TXmlConfig() = default;

void TXmlConfig::CheckRoot()
{
    if (FRoot)
        return;
    FRoot = FDocument->Count() == 0 ? new TxmlItem(FDocument.get(), "root") : FDocument->Items(0);
    FActiveKey.clear();
    FActiveKeyRoot = FRoot;
}

void TXmlConfig::SetActiveKey(std::string_view Key)
{
    CheckRoot();
    if (Key == FActiveKey)
        return;
    FActiveKey.clear();
    FActiveKeyRoot = FRoot;
    std::size_t Start = 0;
    while (Start <= Key.size()) {
        std::size_t End = Key.find('\\', Start);
        if (End == std::string_view::npos)
            End = Key.size();
        const std::string_view Part = Key.substr(Start, End - Start);
        Start = End + 1;
        if (Part.empty())
            continue;
        // Itself when it bears the part's name, else its first child so
        // named (ASCII case ignored), else a new child.
        FActiveKeyRoot = FActiveKeyRoot->GetChildItem(Part);
        FActiveKey += '\\';
        FActiveKey += Part;
    }
}

std::string TXmlConfig::LoadString(std::string_view key)
{
    SetActiveKey(key);
    return FActiveKeyRoot->Text();
}

void TXmlConfig::LoadStrings(std::string_view key, TStrings& iValues)
{
    SetActiveKey(key);
    iValues.SetText(FActiveKeyRoot->Text());
}

void TXmlConfig::SaveString(std::string_view key, std::string_view iValue)
{
    SetActiveKey(key);
    FActiveKeyRoot->SetText(iValue);
}

void TXmlConfig::SaveStrings(std::string_view key, const TStrings& iValues)
{
    SetActiveKey(key);
    FActiveKeyRoot->SetText(iValues.Text());
}

void TXmlConfig::ReadSections(std::string_view iKey, TStrings& oList)
{
    CheckRoot();
    SetActiveKey(iKey);
    for (int I = 0; I < FActiveKeyRoot->Count(); ++I)
        oList.Add(FActiveKeyRoot->Items(I)->ItemName());
}

void TXmlConfig::Save()
{
    const std::string NewFile = FFileName + ".new";
    try {
        SaveToFile(*FDocument, NewFile);
    } catch (...) {
        DeleteFile(NewFile);
        throw;
    }
    // rename() replaces the old file in one step.
    if (std::rename(NewFile.c_str(), FFileName.c_str()) != 0) {
        const std::string Reason = std::strerror(errno);
        DeleteFile(NewFile);
        throw EFCreateError(Format("Cannot create file \"%s\". %s", {FFileName, Reason}));
    }
}

namespace {

void InitializeConfigXml()
{
    GlbXmlConfig = new TXmlConfig;
}

void FinalizeConfigXml()
{
    delete std::exchange(GlbXmlConfig, nullptr);
}

} // namespace

const TUnit UnitConfigXml = {"configxml", &InitializeConfigXml, &FinalizeConfigXml};
