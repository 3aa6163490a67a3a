// Globals by name: the values scripts read as GlbUser, GlbSociety and the
// like, from the calling thread's user context.

#include "uq7glb.h"

#include "securitycontext.h"

#include "format.h"
#include "ustring.h"

// ---------------------------------------------------------------- globals by name

TReportingAvailableHook GlbReportingAvailableHook = nullptr;

namespace {

// Several names may carry the same Id, so the mapping runs from name to id and cannot be reversed
// to a single name.
struct TGlbVariableName
{
    std::string_view Name;
    std::int32_t Id;
};

// Aliases are plain extra rows: GlbUser and GlbOIDUser both give 3, GlbUserName and GlbUserLogin
// both give 7. An Id added here needs a matching case in GetGlbVariable, otherwise the name
// resolves but reads as an empty string. The spelling of each entry is what lookups compare
// against, so changing one stops callers that use the old form from finding it.
constexpr TGlbVariableName GlbVariableNames[] = {
    {"GlbApplication", 1}, {"GlbOIDApplication", 1}, {"GlbApplicationName", 13}, {"GlbSociety", 2},
    {"GlbOIDSociety", 2}, {"GlbSocietyName", 12}, {"GlbUser", 3}, {"GlbOIDUser", 3}, {"GlbUserName", 7},
    {"GlbUserLogin", 7}, {"GlbUserCaption", 8}, {"GlbUserEmail", 9}, {"GlbUserLanguage", 10},
    {"GlbUserReadOnly", 14}, {"GlbUserCivility", 148}, {"GlbUserTitle", 149}, {"GlbUserFirstName", 144},
    {"GlbUserLastName", 145}, {"GlbUserPhoneNumber", 146}, {"GlbUserCountryCode", 147}, {"GlbAppSoc", 4},
    {"GlbOIDAppSoc", 4}, {"GlbAppSocEnt", 5}, {"GlbOIDAppSocEnt", 5}, {"GlbGroup", 6}, {"GlbOIDGroup", 6},
    {"GlbAuthDirectory", 15}, {"GlbOIDAuthDirectory", 15}, {"GlbAuthDirName", 16}, {"GlbGroupName", 17},
    {"GlbGroupCaption", 132}, {"GlbUserID", 18}, {"GlbCustomerID", 19}, {"GlbDefaultServerName", 21},
    {"GlbServerName", 21}, {"GlbDefaultServer", 22}, {"GlbOIDServer", 22}, {"GlbDefaultService", 23},
    {"GlbOIDService", 23}, {"GlbDefaultServiceURL", 24}, {"GlbServiceURL", 24}, {"GlbAccountName", 25},
    {"GlbMacAddress", 26}, {"GlbRemoteIP", 27}, {"GlbComputerName", 28}, {"GlbShareGroupPerimeter", 32},
    {"GlbShareSocietyPerimeter", 31}, {"GlbShareSocieties", 36}, {"GlbSharePerimeters", 35},
    {"GlbShareEntity", 39}, {"GlbShareSocietyName", 40}, {"GlbSharePerimeterNames", 41},
    {"GlbShareSocietyNames", 42}, {"GlbShareGroupMode", 33}, {"GlbShareAllPerimeters", 34},
    {"GlbShareEnable", 37}, {"GlbShareRestitution", 38}, {"GlbShareAutorizedReadSocieties", 43},
    {"GlbShareAutorizedWriteSocieties", 44}, {"GlbShareAutorizedReadSocietyNames", 45},
    {"GlbShareAutorizedWriteSocietyNames", 46}, {"GlbTestSuiteEnvName", 100}, {"GlbTestSuiteDatabaseName", 101},
    {"GlbThisNodeID", 110}, {"GlbGAEnable", 130}, {"GlbGATrackingID", 131}, {"GlbCanChangeGroup", 133},
    {"GlbHaveToConfirmEMail", 134}, {"GlbHaveToConfirmMobile", 135}, {"GlbIsInternet", 136},
    {"GlbReportingMode", 137}, {"GlbIsHTTPEmbbeded", 138}, {"GlbTarvelReporting", 139}, {"GlbTaskMode", 140},
    {"GlbUserIsAdministrator", 141}, {"GlbUserIsDeveloper", 142}, {"GlbIsClusterNode", 143},
    {"GlbIsWebClient", 151}, {"GlbIsDesktopClient", 152}, {"GlbIsAllowedPersonalData", 153},
    {"GlbIsAllowedSensitiveData", 154}, {"GlbIsAllowedDocuments", 155}, {"GlbIsRestricted", 156},
};

// With no security context the answer is false, so ids 136 and 139 treat that state as not being
// on the internet.
bool IsInternetMode()
{
    return GlbSecurityContext && GlbSecurityContext->IsInternet();
}

// The societies the user may use, from the default share context.
Variant AuthorizedSocieties(TGlbUserContext* User, const char* Field, TShareEntityOption Right)
{
    // Stays empty when there are no share services, so the caller then gets an empty string rather
    // than an error.
    std::string Text;
    // Field picks what is listed for each society, "oid" or "Caption" in the calls below, and
    // Right is wrapped as a set holding that one option.
    if (GlbShareServices)
        GlbShareServices->AuthorizedSocieties(Text, User->GlbDefaultShareInfos(), Field, nullptr,
                                              TShareEntityOptions{Right});
    return Variant(Text);
}

} // namespace

// Scans the table from the top and returns the first row whose name SameText accepts, so if two
// rows had equal names the later one would never be reached.
std::int32_t GlbVariableId(std::string_view name)
{
    for (const TGlbVariableName& Entry : GlbVariableNames)
        if (SameText(Entry.Name, name))
            return Entry.Id;
    // Table ids are all positive, so -1 cannot be mistaken for a real one.
    return -1;
}

// The type held by the result depends on the id: text, boolean or number. An empty string stands
// both for an unknown id and for a thread with no current user, so callers cannot tell these two
// apart from the result.
Variant GetGlbVariable(std::int32_t id)
{
    TGlbUserContext* User = GlbUserContexts ? GlbUserContexts->CurrentUser() : nullptr;
    // This comes before the switch, so even ids that don't read the user, such as 110, 130 or 152,
    // give an empty string when there is no current user.
    if (!User)
        return Variant(std::string());
    const TUserInformations& Info = User->UserInformations();
    // The numbering has gaps, for example 11, 20 and 150, and these end in the default branch.
    switch (id) {
    case 1: return Variant(User->GlbApplication());
    case 2: return Variant(User->GlbSociety());
    case 3: return Variant(User->GlbUser());
    case 4: return Variant(User->GlbAppSoc());
    case 5: return Variant(User->GlbAppSocEnt());
    case 6: return Variant(User->GlbGroup());
    case 7: return Variant(Info.Name);
    case 8: return Variant(Info.Caption);
    case 9: return Variant(Info.Email);
    case 10: return Variant(User->GlbUserLanguage());
    case 12: return Variant(User->GlbSocName());
    case 13: return Variant(User->GlbAppName());
    case 14: return Variant(User->GlbUserRO());
    case 15: return Variant(User->GlbAuthDirectory());
    case 16: return Variant(User->GlbAuthDirName());
    case 17: return Variant(User->GlbGroupName());
    case 18: return Variant(User->GlbUserID());
    case 19: return Variant(User->GlbCustomerID());
    case 21: return Variant(User->GlbDefServerName());
    case 22: return Variant(User->GlbDefServer());
    case 23: return Variant(User->GlbDefService());
    case 24: return Variant(User->GlbDefServiceURL());
    case 25: return Variant(User->GlbAccountName());
    case 26: return Variant(User->GlbMacAddress());
    case 27: return Variant(User->GlbRemoteIP());
    case 28: return Variant(User->GlbComputerName());
    // ShareString takes its own index, which does not follow the ids: 31 reads 1, 32 reads 0, 35
    // reads 3 and 36 reads 2. It cannot be computed from the id.
    case 31: return Variant(User->ShareString(1));
    case 32: return Variant(User->ShareString(0));
    case 33: return Variant(User->GlbShareGroupMode());
    case 34: return Variant(User->ShareAllPerimeters());
    case 35: return Variant(User->ShareString(3));
    case 36: return Variant(User->ShareString(2));
    case 37: return Variant(User->GlbShareEnable());
    case 38: return Variant(User->ShareRestitution());
    case 39: return Variant(User->ShareString(4));
    case 40: return Variant(User->ShareString(6));
    case 41: return Variant(User->ShareString(7));
    case 42: return Variant(User->ShareString(8));
    // Ids 43 to 46 combine two fields with two rights: oid for read and update, then Caption for
    // read and update.
    case 43: return AuthorizedSocieties(User, "oid", crudRead);
    case 44: return AuthorizedSocieties(User, "oid", crudUpdate);
    case 45: return AuthorizedSocieties(User, "Caption", crudRead);
    case 46: return AuthorizedSocieties(User, "Caption", crudUpdate);
    case 100: return Variant(User->glbTestSuiteEnvName());
    case 101: return Variant(User->glbTestSuiteDatabaseName());
    case 110: return Variant(GlbThisNodeID());
    case 130: return Variant(GlbGAEnable);
    // The tracking id is given out only while GlbGAEnable is set; otherwise the result is an empty
    // string.
    case 131: return Variant(GlbGAEnable ? GlbGATrackingID() : std::string());
    case 132: return Variant(User->GlbGroupCaption());
    case 133: return Variant(User->GlbCanChangeGroup());
    case 134: return Variant(User->GlbHaveToConfirmEMail());
    case 135: return Variant(User->GlbHaveToConfirmMobile());
    case 136: return Variant(IsInternetMode());
    case 137: return Variant(static_cast<signed char>(User->GlbReportingMode()));
    case 138: return Variant(GlbIsHTTPEmbbeded);
    case 139:
        // Evaluated left to right: internet mode or an unset hook gives false without any call. A
        // null GlbSecurityContext counts as not internet, so the hook can be called with null and
        // has to accept it.
        return Variant(!IsInternetMode() && GlbReportingAvailableHook && GlbReportingAvailableHook(GlbSecurityContext));
    case 140: return Variant(User->GlbTaskMode());
    case 141: return Variant(User->IsAdministrator());
    case 142: return Variant(User->IsDeveloper());
    case 143: return Variant(!GlbClusterNode().empty());
    case 144: return Variant(Info.FirstName);
    case 145: return Variant(Info.LastName);
    case 146: return Variant(Info.PhoneNumber);
    case 147: return Variant(Info.CountryCode);
    case 148: return Variant(static_cast<std::int32_t>(Info.Civility));
    case 149: return Variant(Info.Title);
    // Ids 151 and 152 are constants, web client false and desktop client true, whatever the user.
    case 151: return Variant(false);
    case 152: return Variant(true);
    case 153: return Variant(User->IsAllowedOnPersonalData());
    case 154: return Variant(User->IsAllowedOnSensitiveData());
    case 155: return Variant(User->IsAllowedOnDocuments());
    case 156: return Variant(User->IsRestricted());
    default: return Variant(std::string());
    }
}

// Joins the two lookups: "GlbOIDUser" becomes 3, which reads User->GlbUser().
Variant GetGlbVariableByName(std::string_view name)
{
    const std::int32_t Id = GlbVariableId(name);
    // An unknown name returns here, before the user context is looked up, with the same empty
    // string an unknown id gives.
    if (Id < 0)
        return Variant(std::string());
    return GetGlbVariable(Id);
}

// The whole key is lowercased, so inputs differing only in case share one key: "Srv1", 8080 and
// "Main" give "srv1.8080.main". Dots inside Host or Name are kept as they are, so the key suits
// comparison, not splitting back into its parts.
std::string FormatHostPortKey(std::string_view Host, std::int32_t Port, std::string_view Name)
{
    return LowerCase(Format("%s.%d.%s", {Host, Port, Name}));
}
