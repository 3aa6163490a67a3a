/*
 * Keeps the program-wide settings in one heap record, finds the program's folders from the
 * executable's path, and builds extended exception texts. Starting the unit creates the record and
 * the registry object, then lets "application.conf" replace some of the defaults. The Glb text
 * accessors hand out references into the record, so they work only between the unit's start and
 * its end. The folder functions read the cache, forms and database settings when called, so a
 * changed setting takes effect on the next call.
 */
#include "uq7cst.h"

#include "sysregistry.h"
#include "winregistry.h"

#include "appfolder.h"
#include "fileutil.h"
#include "format.h"
#include "strlists.h"

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <limits>
#include <utility>

namespace {

// The defaults stand until "application.conf" or another subsystem replaces them. Texts without an
// initializer start empty, and for CacheFolder and FormsFolder empty means that the path is
// derived.
struct TCstSettings
{
    std::string AppVersion;
    std::string CaptionFormat = "Tarvel Vexa [ %s - %s - %s ]";
    std::string SubCaptionFormat = "%s - %s";
    std::string AboutCaption = "A propos de Tarvel Pelvar";
    std::string ProductCaption = "Tarvel Pelvar";
    std::string ProductVersion = "7.0.0";
    std::string LoginImage = "login-Vexa.png";
    std::string AboutImage = "about-Vexa.png";
    std::string WizardImage = "wizard-Vexa.png";
    std::string LoadingImage = "loading-Vexa.png";
    std::string MasterDatabase;
    std::string CacheFolder;
    std::string FormsFolder;
    std::string ThisHostName;
    std::string ThisNodeID;
    std::string ClusterNode;
    std::string GATrackingID;
    std::string CustomerID;
};

// Null outside the unit's run, which is what CstSettings checks.
TCstSettings* Settings = nullptr;

TCstSettings& CstSettings()
{
    Assert(Settings != nullptr, "uq7cst unit not started");
    return *Settings;
}

// The settings that "application.conf" gives, by line.
constexpr std::string TCstSettings::*ConfLines[] = {
    &TCstSettings::CaptionFormat, &TCstSettings::SubCaptionFormat, &TCstSettings::AboutCaption,
    &TCstSettings::ProductCaption, &TCstSettings::LoginImage, &TCstSettings::AboutImage,
    &TCstSettings::WizardImage, &TCstSettings::LoadingImage,
};

// Creation failures are ignored: the caller gets its path either way.
std::string Forced(const std::string& Folder)
{
    ForceDirectories(Folder);
    return Folder;
}

// Name comes without a slash: "logs" gives the program's folder followed by "logs/".
std::string BesideProgram(std::string_view Name)
{
    return Forced(GetApplicationPath() + std::string(Name) + "/");
}

void InitializeUq7cst()
{
    // The record must exist before LoadApplicationConf, which writes through CstSettings.
    Settings = new TCstSettings;
    GlbSystemRegistry = new TwinSystemRegistry;
    try {
        LoadApplicationConf();
    } catch (...) {
        // A failed start leaves both pointers null, as if the unit had never run. The exchange
        // clears the global before the delete, so code run by the destructor cannot reach the
        // dying object through it.
        delete std::exchange(GlbSystemRegistry, nullptr);
        delete std::exchange(Settings, nullptr);
        throw;
    }
}

void FinalizeUq7cst()
{
    delete std::exchange(GlbSystemRegistry, nullptr);
    delete std::exchange(Settings, nullptr);
    // The hooks are plain globals outside the record, so they are cleared one by one; a later
    // start then begins with none installed.
    GlbExtendedInfosHook = nullptr;
    GlbLoadUserDatasHook = nullptr;
    GlbSaveUserDatasHook = nullptr;
    GlbSaveUserPortalHook = nullptr;
    GlbLoadUserRegistryHook = nullptr;
    GlbSaveUserRegistryHook = nullptr;
    GlbRtfToTextHook = nullptr;
}

} // namespace

const TUnit UnitUq7cst = {"uq7cst", &InitializeUq7cst, &FinalizeUq7cst};

EExceptionEx::EExceptionEx(std::string_view Message, std::string_view ExtendedInfos)
    : Exception(Message), FExtendedInfos(ExtendedInfos)
{
}

EExceptionEx::~EExceptionEx() = default;

EExceptionEx& EExceptionEx::AddText(std::string_view Text)
{
    // The break goes before the new text, so the result never starts with a separator: adding "a"
    // and then "b" to an empty text gives "a", CR LF, "b".
    if (!FExtendedInfos.empty())
        FExtendedInfos += lineBreak();
    FExtendedInfos += Text;
    return *this;
}

EExceptionEx& EExceptionEx::AddException(const Exception& E)
{
    AddText(std::string("Classname: ") + E.ClassName());
    AddText("Message: " + E.Message());
    // The accessor may ask the hook, so an exception with no stored text can still contribute
    // here. In a text of several lines, the label stands before the first one alone.
    if (const auto* Ex = dynamic_cast<const EExceptionEx*>(&E))
        AddText("Informations: " + Ex->ExtendedInfos());
    return *this;
}

std::string EExceptionEx::GetExtendedInfos() const
{
    // Works on a copy: what the hook supplies is not stored, so the hook is asked again on the
    // next call while the stored text is empty.
    std::string Result = FExtendedInfos;
    if (Result.empty() && GlbExtendedInfosHook)
        GlbExtendedInfosHook(Result, *this);
    return Result;
}

// A derived exception changes the answer of MustLog by overriding this.
bool EExceptionEx::GetMustLog() const
{
    return true;
}

// Assigning through the returned reference changes the shared setting. A reference must not be
// kept past the unit's end, when the record is deleted.
std::string& GlbAppVersion() { return CstSettings().AppVersion; }
std::string& GlbCaptionFormat() { return CstSettings().CaptionFormat; }
std::string& GlbSubCaptionFormat() { return CstSettings().SubCaptionFormat; }
std::string& GlbAboutCaption() { return CstSettings().AboutCaption; }
std::string& GlbProductCaption() { return CstSettings().ProductCaption; }
std::string& GlbProductVersion() { return CstSettings().ProductVersion; }
std::string& GlbLoginImage() { return CstSettings().LoginImage; }
std::string& GlbAboutImage() { return CstSettings().AboutImage; }
std::string& GlbWizardImage() { return CstSettings().WizardImage; }
std::string& GlbLoadingImage() { return CstSettings().LoadingImage; }
std::string& GlbMasterDatabase() { return CstSettings().MasterDatabase; }
std::string& GlbCacheFolder() { return CstSettings().CacheFolder; }
std::string& GlbFormsFolder() { return CstSettings().FormsFolder; }
std::string& GlbThisHostName() { return CstSettings().ThisHostName; }
std::string& GlbThisNodeID() { return CstSettings().ThisNodeID; }
std::string& GlbClusterNode() { return CstSettings().ClusterNode; }
std::string& GlbGATrackingID() { return CstSettings().GATrackingID; }
std::string& GlbCustomerID() { return CstSettings().CustomerID; }

// These values and the hooks below are constant-initialized, so unlike the texts they can be read
// and set before the unit starts.
std::int32_t GlbThisHostPort = 80;
bool GlbGAEnable = false;
bool GlbIsHTTPEmbbeded = false;

TExtendedInfosHook GlbExtendedInfosHook = nullptr;
TUserDatasHook GlbLoadUserDatasHook = nullptr;
TUserDatasHook GlbSaveUserDatasHook = nullptr;
TUserDatasHook GlbSaveUserPortalHook = nullptr;
TLoadUserRegistryHook GlbLoadUserRegistryHook = nullptr;
TSaveUserRegistryHook GlbSaveUserRegistryHook = nullptr;
TRtfToTextHook GlbRtfToTextHook = nullptr;

std::string GetModulePath()
{
    return ModuleFileName();
}

std::string GetApplicationPath()
{
    return ExtractFilePath(GetModulePath());
}

std::string GetCachePath()
{
    // Returned exactly as set, so the setting must already end with "/": GetFormsPath appends
    // "forms/" directly to it.
    if (!GlbCacheFolder().empty())
        return GlbCacheFolder();
    Assert(!GlbMasterDatabase().empty(), "Master database not set");
    // With "demo" as master database this gives "cache/demo/" beside the program.
    return Forced(GetApplicationPath() + "cache/" + IncludeTrailingPathDelimiter(GlbMasterDatabase()));
}

std::string GetFormsPath()
{
    // Unlike a configured cache folder, a configured forms folder is created when missing. Without
    // one, the path depends on GetCachePath and so on its need for a master database.
    if (!GlbFormsFolder().empty())
        return Forced(GlbFormsFolder());
    return Forced(GetCachePath() + "forms/");
}

std::string GetLogsPath()
{
    return BesideProgram("logs");
}

std::string GetXslPath()
{
    return BesideProgram("xsl");
}

std::string GetResourcesPath()
{
    return BesideProgram("resources");
}

bool IsNativeLanguage(int LocaleId)
{
    // 1036 is the Windows locale id for French as used in France; another French locale, such as
    // 3084 for Canada, gives false.
    return LocaleId <= 0 || LocaleId == 1036;
}

std::string SessionIDToStr(std::uint32_t Id)
{
    return std::to_string(Id);
}

std::uint32_t StrToSessionID(std::string_view Text)
{
    // Ids written as signed numbers (from -2147483648) are the same 32 bits.
    std::int64_t Value = 0;
    // Parsing into 64 bits lets both limits be checked before narrowing. "-1" and "4294967295"
    // give the same id, while "4294967296" and "-2147483649" raise.
    if (!TryStrToInt64(Text, Value) || Value < std::numeric_limits<std::int32_t>::min() ||
        Value > std::numeric_limits<std::uint32_t>::max())
        throw EConvertError("'" + std::string(Text) + "' is not a valid integer value");
    return static_cast<std::uint32_t>(Value);
}

void LoadApplicationConf()
{
    const std::string FileName = GetApplicationPath() + "application.conf";
    if (!FileExists(FileName))
        return;
    TStringList Lines;
    Lines.LoadFromFile(FileName);
    // A shorter file sets just the leading entries of ConfLines, and lines past the table are
    // ignored: three lines set CaptionFormat, SubCaptionFormat and AboutCaption.
    const int Count = std::min(Lines.Count(), static_cast<int>(std::size(ConfLines)));
    for (int I = 0; I < Count; ++I) {
        std::string Line = Lines.Strings(I);
        // A skipped empty line still holds its place, so the lines after it keep their meaning.
        if (!Line.empty())
            CstSettings().*ConfLines[I] = std::move(Line);
    }
}
