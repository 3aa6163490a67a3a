#pragma once

// The framework's lowest shared layer: the extended exception, the folders
// kept beside the program, the program-wide settings and hooks that higher
// subsystems fill and read, the branding strings of "application.conf", and
// the kinds of JSON values.

#include "fileutil.h"
#include "interfaces.h"
#include "methods.h"
#include "sysutils.h"
#include "units.h"
#include "variants.h"

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

class TStream;
class TxmlDocument;

// An exception with an extended information text (lines joined by CR LF)
// besides its message.
class EExceptionEx : public Exception
{
public:
    explicit EExceptionEx(std::string_view Message = {}, std::string_view ExtendedInfos = {});
    ~EExceptionEx() override;

    const char* ClassName() const override { return "EExceptionEx"; }
    bool InheritsFrom(std::string_view N) const override
    {
        return N == "EExceptionEx" || Exception::InheritsFrom(N);
    }

    static std::string_view lineBreak() { return "\r\n"; }

    // Append a line to the extended information; each returns the exception
    // itself, so calls chain.
    EExceptionEx& AddText(std::string_view Text);
    // Adds the class name and message of E, and for an EExceptionEx its
    // extended information as E's accessor gives it.
    EExceptionEx& AddException(const Exception& E);

    // The stored text; when empty, what GlbExtendedInfosHook supplies.
    std::string ExtendedInfos() const { return GetExtendedInfos(); }
    void SetExtendedInfos(std::string_view Value) { FExtendedInfos = Value; }
    bool MustLog() const { return GetMustLog(); }

protected:
    virtual std::string GetExtendedInfos() const;
    virtual bool GetMustLog() const;

private:
    std::string FExtendedInfos;
};

RTL_DECLARE_EXCEPTION(ETestAbort, Exception);
RTL_DECLARE_EXCEPTION(ESecurityException, ETestAbort);

// The kinds of JSON values; TypeJsonNames holds the text of each by ordinal.
enum TTypeJson
{
    tjString,
    tjInt,
    tjBoolean,
    tjNumber,
    tjDateTime,
    tjMemo,
    tjEnum,
    tjObject,
    tjArray,
    tjJsonString,
};

inline constexpr std::array<std::string_view, 10> TypeJsonNames = {
    "string", "int", "bool", "number", "date", "text", "enum", "object", "array", "json"};

// A named parameter set (names with variant values). Callers hand one in;
// no class of this framework implements it.
class IParameter : public IInterface
{
public:
    static constexpr TGUID IID = {0x82330133, 0x65D1, 0xFFFD, {0x9F, 0xBB, 0x00, 0x20, 0xAF, 0x3D, 0x82, 0xDA}};

    virtual int Count() = 0;
    virtual std::string Names(int Index) = 0;
    virtual Variant Values(int Index) = 0;
    // Whether the set holds Name, with its index (-1 when it does not).
    virtual bool Find(std::string_view Name, int& Index) = 0;
    virtual bool Exists(std::string_view Name) = 0;
    virtual Variant GetValue(std::string_view Name) = 0;
    virtual void SetValue(std::string_view Name, const Variant& Value) = 0;
};

// The error event of the stored-form reader of the styled controls.
using TOnMessage = TMethod<void(std::string_view Message)>;

// Program-wide settings, assigned directly by whichever subsystem configures
// them and read without locking. The texts live while the uq7cst unit runs.
std::string& GlbAppVersion();
std::string& GlbCaptionFormat();     // application.conf line 1
std::string& GlbSubCaptionFormat();  // line 2
std::string& GlbAboutCaption();      // line 3
std::string& GlbProductCaption();    // line 4
std::string& GlbProductVersion();
std::string& GlbLoginImage();        // line 5
std::string& GlbAboutImage();        // line 6
std::string& GlbWizardImage();       // line 7
std::string& GlbLoadingImage();      // line 8
std::string& GlbMasterDatabase();
std::string& GlbCacheFolder();
std::string& GlbFormsFolder();
std::string& GlbThisHostName();
std::string& GlbThisNodeID();
std::string& GlbClusterNode();
std::string& GlbGATrackingID();
std::string& GlbCustomerID();

extern std::int32_t GlbThisHostPort;
extern bool GlbGAEnable;
extern bool GlbIsHTTPEmbbeded;

// Hooks that higher subsystems install; a hook left empty is never called.
using TExtendedInfosHook = void (*)(std::string& Text, const EExceptionEx& E);
using TUserDatasHook = void (*)(const std::string& AppSoc, const std::string& User, TxmlDocument* Document);
using TLoadUserRegistryHook = void (*)(const std::string& KeyName, TStream* Stream);
using TSaveUserRegistryHook = void (*)(const std::string& KeyName, const std::string& Caption, TStream* Stream);
using TRtfToTextHook = std::string (*)(const std::string& Rtf);

extern TExtendedInfosHook GlbExtendedInfosHook;
extern TUserDatasHook GlbLoadUserDatasHook;
extern TUserDatasHook GlbSaveUserDatasHook;
extern TUserDatasHook GlbSaveUserPortalHook;
extern TLoadUserRegistryHook GlbLoadUserRegistryHook;
extern TSaveUserRegistryHook GlbSaveUserRegistryHook;
extern TRtfToTextHook GlbRtfToTextHook;

// Folders of the program; each folder returned ends with "/". Folders are
// created when missing, and a folder that cannot be created is returned
// all the same: a read-only installation must not stop the program.
std::string GetModulePath();       // the executable's full file name
std::string GetApplicationPath();  // the folder of GetModulePath
// GlbCacheFolder unchanged when set (nothing created); else the folder
// "cache/<GlbMasterDatabase>/" beside the program, which then must be set.
std::string GetCachePath();
std::string GetFormsPath();  // GlbFormsFolder, or "forms/" in the cache folder
std::string GetLogsPath();
std::string GetXslPath();
std::string GetResourcesPath();

// Whether texts need no translation for the locale: 0 or below, or French.
bool IsNativeLanguage(int LocaleId);

std::string SessionIDToStr(std::uint32_t Id);
// The id of a decimal text; raises EConvertError for any other text.
std::uint32_t StrToSessionID(std::string_view Text);

// Takes the branding settings from the first eight lines of
// "application.conf" beside the program; an absent file or an empty line
// keeps the default.
void LoadApplicationConf();

// Starts GlbSystemRegistry and reads "application.conf".
extern const TUnit UnitUq7cst;
