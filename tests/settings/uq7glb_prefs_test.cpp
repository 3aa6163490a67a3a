/*
 * Exercises the per-user preference store, the filling of a session from connection parameters,
 * and the copying of user details. The preference tests write through SetString or an import, then
 * check the result by reading a key, by taking the whole text with TextOf, or by looking at the
 * bytes a save hook received. The hooks leave what they got in the file-level Saved, so a test
 * that reads it resets it first. The session tests run one InitializeFromConnexionInfos on a
 * parameter set and read the getters afterwards.
 */
#include "uq7glb.h"

#include "settingstest.h"
#include "uq7glbtest.h"

#include "streams.h"
#include "sysutils.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Lines = std::vector<std::string>;

// A full registry path, which the store reduces to the section preferences\reporting: the root
// part, the trailing backslash and the capitals go. Tests can therefore write with the short form
// Preferences\Reporting and read with this one.
constexpr std::string_view ReportingKey = "\\SOFTWARE\\Tarvel\\Brontel\\Preferences\\Reporting\\";

// Gives the store as plain lines: a section header, its name=value lines, then an empty line that
// closes the section. An empty result means that the store holds no section at all.
Lines TextOf(TnodeIniFile& Ini)
{
    TStringList List;
    Ini.GetStrings(List);
    return Items(List);
}

// A configuration that turns the registry off.
class TDisabledConfig final : public TGlbRegistryConfig
{
public:
    bool glbDisableRegistry() override { return true; }
};

// ---------------------------------------------------------------- preferences

TEST_F(SessionTest, GetStringGivesTheDefaultForAMissingKeyOrValue)
{
    TdbmUserRegistry Prefs("USR1");
    // The first read misses the whole section. After Other is written the section exists and only
    // the value is missing, which must give the same default.
    EXPECT_EQ(Prefs.GetString(ReportingKey, "ReportingMode", "dflt"), "dflt");
    Prefs.SetString(ReportingKey, "Other", "x");
    EXPECT_EQ(Prefs.GetString(ReportingKey, "ReportingMode", "dflt"), "dflt");
    EXPECT_EQ(Prefs.GetString(ReportingKey, "Other", "dflt"), "x");
    // Reads and writes by full key must not leave a section selected.
    EXPECT_EQ(Prefs.CurrentSection(), "");
    EXPECT_EQ(Prefs.RootKey(), HKEY_CURRENT_USER);
}

// FileChange and Modify are separate marks. SetString raises FileChange, the one that
// SaveIndbMaster clears, and leaves Modify alone; Reload and the imports raise Modify.
TEST_F(SessionTest, WritesMarkTheStoreForSavingUnlessTheRegistryIsDisabled)
{
    TdbmUserRegistry Prefs("USR1");
    EXPECT_FALSE(Prefs.FileChange());
    Prefs.SetString(ReportingKey, "ReportingMode", "urmReporting");
    EXPECT_TRUE(Prefs.FileChange());
    EXPECT_FALSE(Prefs.Modify());

    TDisabledConfig Disabled;
    // The global points at a local object from here on, so the old value is kept and put back
    // before the test ends. The checks in between are EXPECT, not ASSERT, so that a failure still
    // reaches the restoring line.
    TGlbRegistryConfig* Saved = std::exchange(GlbRegistryConfigClass, &Disabled);
    TdbmUserRegistry Off("USR1");
    Off.SetString(ReportingKey, "ReportingMode", "urmReporting");
    // With the registry off a write is dropped altogether: there is no mark and no text.
    EXPECT_FALSE(Off.FileChange());
    EXPECT_TRUE(TextOf(Off).empty());
    // Prefs got its mark while the registry was still on; saving under the disabled configuration
    // clears it.
    Prefs.SaveIndbMaster();
    EXPECT_FALSE(Prefs.FileChange());
    GlbRegistryConfigClass = Saved;
}

// Holds the arguments of the last hook call. Calls counts saves only, since the load hook fills in
// just the name.
struct TSaved
{
    int Calls = 0;
    std::string Name, Caption, Bytes;
};
TSaved Saved;

// Installed as a plain function pointer, so it cannot capture a test's locals and reports through
// Saved.
void SavePrefsHook(const std::string& KeyName, const std::string& Caption, TStream* Stream)
{
    ++Saved.Calls;
    Saved.Name = KeyName;
    Saved.Caption = Caption;
    // Relies on the store handing over a TMemoryStream; another kind of stream would make this
    // cast undefined.
    auto* Memory = static_cast<TMemoryStream*>(Stream);
    // Copies the buffer from its start for its full size, wherever the stream position is, so the
    // bytes can still be compared after the save returns.
    Saved.Bytes.assign(Memory->Memory(), static_cast<std::size_t>(Memory->Size()));
}

// Plays the stored document: the fixture's bytes go into the stream unchanged, so decoding them is
// left to the store.
void LoadPrefsFixture(const std::string& KeyName, TStream* Stream)
{
    Saved.Name = KeyName;
    const std::string Bytes = ReadFixture("userprefs-bom.ini");
    Stream->WriteBuffer(Bytes.data(), Bytes.size());
}

TEST_F(SessionTest, WithoutCurrentUserNothingIsStored)
{
    Saved = {};
    GlbSaveUserRegistryHook = &SavePrefsHook;
    TdbmUserRegistry Prefs("USR1");
    Prefs.SetString(ReportingKey, "ReportingMode", "urmReporting");
    Prefs.SaveIndbMaster();
    EXPECT_EQ(Saved.Calls, 0);
    // The mark stays up when there is no current user, so the change still counts as unsaved.
    EXPECT_TRUE(Prefs.FileChange());
}

TEST_F(SessionTest, ABoundUserStoresThePreferencesDocument)
{
    Saved = {};
    GlbSaveUserRegistryHook = &SavePrefsHook;
    TGlbUserContext* User = GlbUserContexts->Add(1);
    // Set before UserPrefs is asked for, because the stored name is made from the user: userprefs_
    // followed by the identifier.
    User->SetGlbUser("USR00000000000000000000000000001");
    TdbmUserRegistry* Prefs = User->UserPrefs();
    Prefs->SetString(ReportingKey, "ReportingMode", "urmReporting");
    Prefs->SetString("Preferences\\Sharing", "Caption", "Soci\u00E9t\u00E9");
    Prefs->SaveIndbMaster();
    EXPECT_EQ(Saved.Calls, 1);
    EXPECT_FALSE(Prefs->FileChange());
    EXPECT_EQ(Saved.Name, "userprefs_USR00000000000000000000000000001");
    EXPECT_EQ(Saved.Caption, "Pr\u00E9f\u00E9rences utilisateurs");
    // Fixes the stored format byte by byte: a UTF-8 byte order mark, CRLF line ends, section names
    // in lower case, and value names and values with their capitals kept.
    EXPECT_EQ(Saved.Bytes, "\xEF\xBB\xBF[preferences\\reporting]\r\nReportingMode=urmReporting\r\n\r\n"
                           "[preferences\\sharing]\r\nCaption=Soci\u00E9t\u00E9\r\n\r\n");
    // Nothing waits any more.
    Prefs->SaveIndbMaster();
    EXPECT_EQ(Saved.Calls, 1);
}

TEST_F(SessionTest, PreferencesLoadThroughTheHookWithTheirByteOrderMark)
{
    Saved = {};
    GlbLoadUserRegistryHook = &LoadPrefsFixture;
    TdbmUserRegistry Prefs("USR1");
    // The constructor already calls the load hook, so the name is known before the first read.
    EXPECT_EQ(Saved.Name, "userprefs_USR1");
    EXPECT_EQ(Prefs.GetString(ReportingKey, "ReportingMode", ""), "urmReporting");
    EXPECT_EQ(Prefs.GetString("Preferences\\Sharing", "Caption", ""), "Soci\u00E9t\u00E9 \u00C9t\u00E9");
    // Loading fills the store but does not count as a modification.
    EXPECT_FALSE(Prefs.Modify());

    // The load hook is still installed here, yet a store for an empty user name stays empty.
    TdbmUserRegistry Nobody("");
    EXPECT_TRUE(TextOf(Nobody).empty());
}

TEST_F(SessionTest, ReloadWithoutLoadHookEmptiesTheStore)
{
    TdbmUserRegistry Prefs("USR1");
    Prefs.SetString(ReportingKey, "ReportingMode", "urmReporting");
    // Reload throws away the value written above, which was never saved, and marks the store as
    // modified even though nothing replaces it.
    Prefs.Reload();
    EXPECT_TRUE(TextOf(Prefs).empty());
    EXPECT_TRUE(Prefs.Modify());
}

TEST_F(SessionTest, ExportKeepsTheSectionsWhoseHeaderHoldsThePrefix)
{
    TdbmUserRegistry Prefs("USR1");
    Prefs.SetString("Preferences\\Reporting", "ReportingMode", "urmReporting");
    Prefs.SetString("Preferences\\Sharing", "ShareState", "G;1");
    // The prefix may stand anywhere in the header, so "reporting" matches inside
    // [preferences\reporting]. Three lines come from that section and the fourth, empty one is the
    // last line of the store, which closes the sharing section. With a capital R nothing matches,
    // since headers are in lower case and the comparison is exact.
    EXPECT_EQ(Prefs.ExportKeysToClipBoard("reporting"),
              "[preferences\\reporting]\r\nReportingMode=urmReporting\r\n\r\n\r\n");
    // The last line is always kept.
    EXPECT_EQ(Prefs.ExportKeysToClipBoard("Reporting"), "\r\n");

    TTempFolder Dir;
    Prefs.ExportKeys("sharing", Dir.File("export.ini"));
    TStringList Written;
    Written.LoadFromFile(Dir.File("export.ini"));
    // Only three lines this time: the empty line closing the sharing section is itself the last
    // line of the store, so it is not added twice.
    EXPECT_EQ(Items(Written), (Lines{"[preferences\\sharing]", "ShareState=G;1", ""}));
}

TEST_F(SessionTest, ImportedLinesComeFirstAndWin)
{
    TdbmUserRegistry Prefs("USR1");
    Prefs.SetString("Preferences\\Reporting", "ReportingMode", "urmTransaction");
    Prefs.SetString("Preferences\\Reporting", "Kept", "1");
    // Both the store and the imported text have a ReportingMode. Imported lines are placed in
    // front and the first one found wins, so urmTransaction is replaced while Kept, absent from
    // the import, survives.
    Prefs.ImportKeysFromClipBoard("[Preferences\\Reporting]\r\nReportingMode=urmReporting\r\n"
                                  "[Preferences\\New]\r\nA=1\r\n");
    EXPECT_TRUE(Prefs.Modify());
    // The two Reporting sections are merged into one, and its header now has the spelling of the
    // import instead of lower case.
    EXPECT_EQ(TextOf(Prefs), (Lines{"[Preferences\\New]", "A=1", "", "[Preferences\\Reporting]", "Kept=1",
                                    "ReportingMode=urmReporting", ""}));

    TTempFolder Dir;
    TStringList File;
    // Written in lower case on purpose: the section is still matched with [Preferences\Reporting],
    // so Kept goes from 1 to 2.
    File.Add("[preferences\\reporting]");
    File.Add("Kept=2");
    File.SaveToFile(Dir.File("import.ini"));
    Prefs.ImportKeys(Dir.File("import.ini"));
    EXPECT_EQ(Prefs.GetString(ReportingKey, "Kept", ""), "2");
}

// ---------------------------------------------------------------- connection information

TEST_F(SessionTest, AParameterSetFillsASession)
{
    TMapParameters Params;
    Params.LoadFixture("connexion.txt");
    Params.SetValue("PepDate", Variant::FromDate(45000.5));
    Params.SetValue("ConnectDate", Variant::FromDate(45001.25));
    Params.SetValue("AuthenticateTime", Variant::FromDate(45001.5));
    TGlbUserContext Context(1);
    // Set before the fill and read again at the end, to show that the fill leaves it in place.
    Context.SetSmtpHost("smtp.example.org");
    Context.InitializeFromConnexionInfos(&Params);

    EXPECT_EQ(Context.SessionType(), ctDesktop);
    EXPECT_EQ(Context.GlbApplication(), "APP00000000000000000000000000001");
    EXPECT_EQ(Context.GlbSociety(), "SOC00000000000000000000000000001");
    EXPECT_EQ(Context.GlbUser(), "USR00000000000000000000000000001");
    EXPECT_EQ(Context.GlbUserPwd(), "not-a-real-password");
    EXPECT_EQ(Context.GlbAppSocEnt(), "ENT00000000000000000000000000001");
    EXPECT_EQ(Context.GlbGroup(), "GRP00000000000000000000000000001");
    EXPECT_EQ(Context.GlbGroupOIDs(), "GRP00000000000000000000000000001;GRP00000000000000000000000000002");
    EXPECT_EQ(Context.GlbSocName(), "Soci\u00E9t\u00E9 Alpha");
    EXPECT_EQ(Context.GlbUserName(), "jdupont");
    EXPECT_EQ(Context.GlbUserCivility(), 2);
    EXPECT_EQ(Context.GlbUserCaption(), "Jean Dupont");
    EXPECT_EQ(Context.GlbUserLanguage(), "ENU");
    // The language also decides the locale: ENU goes with 1033, the Windows identifier for US
    // English.
    EXPECT_EQ(Context.LocalSettings()->LCID, 1033);
    EXPECT_TRUE(Context.GlbUserRO());
    EXPECT_EQ(Context.GlbUserPepStatus(), 3);
    EXPECT_EQ(Context.GlbUserPepDate(), 45000.5);
    EXPECT_EQ(Context.GlbDefServer(), "SRV00000000000000000000000000001");
    EXPECT_EQ(Context.GlbDefServerName(), "srv01");
    EXPECT_EQ(Context.GlbGroupCaption(), "Comptabilit\u00E9");
    EXPECT_TRUE(Context.GlbCanChangeGroup());
    EXPECT_EQ(Context.GlbAuthDirName(), "ldap");
    EXPECT_FALSE(Context.GlbHaveToConfirmMobile());
    EXPECT_TRUE(Context.GlbHaveToConfirmEMail());
    EXPECT_EQ(Context.GlbScreenWidth(), 1920);
    EXPECT_EQ(Context.GlbScreenHeight(), 1080);
    EXPECT_FALSE(Context.GlbIsMobile());
    EXPECT_TRUE(Context.GlbIsEmbedded());
    EXPECT_TRUE(Context.GlbIsSSO());
    EXPECT_EQ(Context.GlbDocumentationUrl(), "https://doc.example.org/%d/%s");
    EXPECT_TRUE(Context.GlbHasUserMessages());
    EXPECT_EQ(Context.GlbUserMessages(), "Bienvenue");
    EXPECT_EQ(Context.GlbTaskMode(), 4);
    // The list has five lines, so that a line's index is the queue's number; queues 1, 2 and 4
    // have no name and still take up a line.
    EXPECT_EQ(Items(*Context.VirtualQueues()), (Lines{"q0", "", "", "q3", ""}));
    EXPECT_EQ(Context.GlbServerUser(), "SUS00000000000000000000000000001");
    EXPECT_EQ(Context.GlbDefService(), "SVC00000000000000000000000000001");
    EXPECT_EQ(Context.GlbDefServiceURL(), "https://srv01.example.org/");
    // The three dates differ, so a value stored in the wrong field would show up: 45000.5,
    // 45001.25 and 45001.5.
    EXPECT_EQ(Context.glbThisLoginDate(), 45001.25);
    EXPECT_EQ(Context.glbAuthenticateTime(), 45001.5);
    EXPECT_EQ(Context.SmtpHost(), "smtp.example.org");
}

TEST_F(SessionTest, AMissingOrUnknownConnectionTypeIsAWebSession)
{
    // Covers no parameter at all, a negative number, a large one, and 12, which is just past the
    // 11 accepted at the end of this test.
    const struct { const char* Name; Variant Type; bool Present; } Cases[] = {
        {"absent", Variant(), false}, {"12", Variant(12), true}, {"-1", Variant(-1), true}, {"255", Variant(255), true},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Name);
        TMapParameters Params;
        if (C.Present)
            Params.SetValue("ConnectionType", C.Type);
        TGlbUserContext Context(1);
        // Starts from another type, so that ctWebTop can only come from the fill and not from a
        // value left alone.
        Context.SetSessionType(ctTask);
        Context.InitializeFromConnexionInfos(&Params);
        EXPECT_EQ(Context.SessionType(), ctWebTop);
    }
    TMapParameters Eleven;
    Eleven.SetValue("ConnectionType", Variant(11));
    TGlbUserContext Context(1);
    Context.InitializeFromConnexionInfos(&Eleven);
    EXPECT_EQ(Context.SessionType(), ctFTP);
}

TEST_F(SessionTest, OneQueueNameGivesFiveLines)
{
    TMapParameters Params;
    // Numbering begins at 0, so VQueue2 is the third of the five lines.
    Params.SetValue("VQueue2", Variant("middle"));
    TGlbUserContext Context(1);
    Context.InitializeFromConnexionInfos(&Params);
    EXPECT_EQ(Items(*Context.VirtualQueues()), (Lines{"", "", "middle", "", ""}));
}

TEST(UserInformations, AssignKeepsTheTargetsPassword)
{
    TUserInformations Source;
    Source.Name = "jdupont";
    Source.Password = "theirs";
    Source.Civility = 2;
    Source.ReadOnly = true;
    TUserInformations Target;
    Target.Password = "mine";
    // Assign copies the details but not the password, which stays the one the target already had.
    Target.Assign(Source);
    EXPECT_EQ(Target.Name, "jdupont");
    EXPECT_EQ(Target.Civility, 2);
    EXPECT_TRUE(Target.ReadOnly);
    EXPECT_EQ(Target.Password, "mine");
}

TEST(UserInformations, ParametersRoundTripWithoutThePassword)
{
    TUserInformations Source;
    Source.Name = "jdupont";
    Source.Caption = "Jean Dupont";
    Source.Email = "jean@example.org";
    Source.PhoneNumber = "+33 1";
    Source.CountryCode = "FR";
    Source.Language = "FRA";
    Source.Civility = 2;
    Source.Title = "M.";
    Source.FirstName = "Jean";
    Source.LastName = "Dupont";
    Source.Password = "secret";
    Source.pepStatus = 3;
    Source.pepDate = 45000.5;
    Source.ReadOnly = true;
    TMapParameters Params;
    Source.ToParameters(&Params);
    EXPECT_FALSE(Params.Exists("UserPassword"));
    // Thirteen values stand for the thirteen fields set above other than the password. A new field
    // passed through parameters changes this count.
    EXPECT_EQ(Params.Count(), 13);
    // Numbers, dates and booleans must keep their own variant type and not be turned into text.
    EXPECT_EQ(Params.GetValue("UserCivility").VarType(), varInteger);
    EXPECT_EQ(Params.GetValue("PepDate").VarType(), varDate);
    EXPECT_EQ(Params.GetValue("UserRO").VarType(), varBoolean);

    // Starts empty, so a field that ToParameters writes but FromParameters forgets fails its
    // comparison below.
    TUserInformations Back;
    Back.FromParameters(&Params);
    TUserInformations Expected = Source;
    Expected.Password.clear();
    EXPECT_EQ(Back.Name, Expected.Name);
    EXPECT_EQ(Back.Caption, Expected.Caption);
    EXPECT_EQ(Back.Email, Expected.Email);
    EXPECT_EQ(Back.PhoneNumber, Expected.PhoneNumber);
    EXPECT_EQ(Back.CountryCode, Expected.CountryCode);
    EXPECT_EQ(Back.Language, Expected.Language);
    EXPECT_EQ(Back.Civility, Expected.Civility);
    EXPECT_EQ(Back.Title, Expected.Title);
    EXPECT_EQ(Back.FirstName, Expected.FirstName);
    EXPECT_EQ(Back.LastName, Expected.LastName);
    EXPECT_EQ(Back.Password, "");
    EXPECT_EQ(Back.pepStatus, Expected.pepStatus);
    EXPECT_EQ(Back.pepDate, Expected.pepDate);
    EXPECT_EQ(Back.ReadOnly, Expected.ReadOnly);
}

} // namespace
