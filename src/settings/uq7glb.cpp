// The unit's own globals and start, session types and notification data.
// Its other concepts have files of their own: user and thread contexts
// (uq7glbuser.cpp), share contexts (uq7glbshare.cpp), the user registry
// (uq7glbprefs.cpp), globals by name (uq7glbvars.cpp) and tokens
// (uq7glbtokens.cpp).

#include "uq7glb.h"
#include "uq7glb_p.h"

#include "xmldocument.h"

#include "format.h"
#include "sysutils.h"
#include "ustring.h"

#include <array>
#include <utility>

using uq7glb_detail::GlbTexts;
using uq7glb_detail::TGlbTexts;

namespace {

// Position is the link to TSessionType: SessionTypeToString uses the enum value as an index, and
// both parsers cast the index back. The order must therefore follow the enumeration; a name
// inserted in the middle would shift the meaning of those after it.
constexpr std::array<std::string_view, 12> SessionTypeNames = {
    "NotSet", "Desktop", "WebTop", "Service", "Task", "Outlook",
    "Excel", "Dashboard", "Mobile", "SOAP", "SDATA", "FTP",
};

} // namespace

uq7glb_detail::TGlbTexts* uq7glb_detail::GlbTexts = nullptr;

TUserContextList* GlbUserContexts = nullptr;
TClass GlbUserDatasClass = nullptr;
std::uint32_t GlbMaxDesktopSessionID = 2;
IUserPortalProvider* GlbUserPortalProvider = nullptr;
std::int32_t GlbExecutionMode = 0;

// The reference points into GlbTexts, so it is valid only between the unit's start and stop and
// must not be kept beyond that.
std::string& GlbDefaultServerOverride()
{
    Assert(GlbTexts != nullptr, "uq7glb unit not started");
    return GlbTexts->DefaultServerOverride;
}

std::string& GlbDefaultServerNameOverride()
{
    Assert(GlbTexts != nullptr, "uq7glb unit not started");
    return GlbTexts->DefaultServerNameOverride;
}

// ---------------------------------------------------------------- session types

std::string SessionTypeToString(TSessionType iSessionType)
{
    const auto Index = static_cast<std::size_t>(iSessionType);
    // A value past the table gives an empty string instead of an error.
    return Index < SessionTypeNames.size() ? std::string(SessionTypeNames[Index]) : std::string();
}

TSessionType StringToSessionType(std::string_view iDigest, TSessionTypes iAllowed, TSessionType iDefault)
{
    for (std::size_t I = 0; I < SessionTypeNames.size(); ++I) {
        const auto Type = static_cast<TSessionType>(I);
        // A known name that iAllowed lacks ends like an unknown one, with iDefault, which is
        // itself not checked against iAllowed.
        if (iAllowed.Contains(Type) && SameText(SessionTypeNames[I], iDigest))
            return Type;
    }
    return iDefault;
}

TSessionType StringToSessionType(std::string_view iDigest)
{
    for (std::size_t I = 0; I < SessionTypeNames.size(); ++I)
        if (SameText(SessionTypeNames[I], iDigest))
            return static_cast<TSessionType>(I);
    // Unlike the overload with a default, a name that matches nothing raises here.
    throw Exception(Format("%s is not a valid value", {iDigest}));
}

bool MustLogConnection(TSessionType iSessionType)
{
    switch (iSessionType) {
    case ctDesktop:
    case ctWebTop:
    case ctOutlook:
    case ctExcel:
    case ctMobile:
        return true;
    // A type not listed above, including one added later, answers false.
    default:
        return false;
    }
}

std::string CompactGuidString(std::string_view GuidText)
{
    // 1-based character ranges of "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}".
    constexpr std::pair<std::size_t, std::size_t> Ranges[] = {{2, 9}, {11, 14}, {16, 19}, {21, 24}, {26, 33}};
    std::string Result;
    // The 1-based inclusive pair {11, 14} becomes substr(10, 4). A range that ends beyond the text
    // is left out whole: 20 characters of input yield the first three ranges, 16 characters.
    for (const auto& [First, Last] : Ranges)
        if (GuidText.size() >= Last)
            Result += GuidText.substr(First - 1, Last - First + 1);
    return Result;
}

std::string NewGuidString(bool Compact)
{
    const std::string Text = GUIDToString(CreateGUID());
    return Compact ? CompactGuidString(Text) : Text;
}

// ---------------------------------------------------------------- notification data

TUserNotificationData::TUserNotificationData()
{
    Initialize();
    _AddRef();
}

TUserNotificationData::~TUserNotificationData() = default;

void TUserNotificationData::Initialize() {}

// ---------------------------------------------------------------- TStringBuilder

std::string TStringBuilder::Add(std::string_view iKey, std::string_view iMsg)
{
    // Gathers consecutive messages of one key and hands the finished group back when the key
    // changes. Adding x and y under A returns empty strings; adding z under B then returns the
    // text of x and y and keeps z. The caller must use the result, since the group is no longer
    // held here.
    std::string Result;
    if (iKey != fKey) {
        if (Count() > 0)
            Result = Text();
        TStringList::Clear();
        fKey = iKey;
    }
    TStringList::Add(iMsg);
    return Result;
}

std::string TStringBuilder::Flush()
{
    // The text is taken before Clear empties the list. The last group comes out only this way, as
    // no key change follows it; fKey stays as it was.
    std::string Result = Text();
    TStringList::Clear();
    return Result;
}

// ---------------------------------------------------------------- unit

namespace {

void InitializeUq7Glb()
{
    GlbLanguageSettingsHook = &CurrentLanguageSettings;
    GlbUserDatasClass = &TxmlDocument::ClassInfo;
    GlbTexts = new TGlbTexts;
    GlbUserContexts = new TUserContextList;
    GlbFormatSettingsHook = &CurrentFormatSettings;
}

void FinalizeUq7Glb()
{
    // The contexts go before GlbTexts, so the default server accessors still work while they are
    // destroyed.
    delete GlbUserContexts;
    GlbUserContexts = nullptr;
    GlbUserPortalProvider = nullptr;
    GlbShareServices = nullptr;
    GlbShareWatermarkProvider = nullptr;
    GlbShareLevelListener = nullptr;
    delete std::exchange(GlbTexts, nullptr);
}

} // namespace

const TUnit UnitUq7Glb = {"uq7glb", &InitializeUq7Glb, &FinalizeUq7Glb};
