#include "uq7glb.h"

#include "securitycontext.h"
#include "settingstest.h"
#include "sharefakes.h"
#include "uq7glbtest.h"

#include "xmldocument.h"
#include "xmlitem.h"
#include "xmlwriter.h"

#include "fwaccesstoken.h"
#include "uq7cryp.h"
#include "uq7cst.h"
#include "uq7tools.h"

#include "datetime.h"
#include "encoding.h"
#include "format.h"
#include "streams.h"
#include "sysutils.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <latch>
#include <set>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <vector>

namespace {

// ---------------------------------------------------------------- helpers

// Sets an environment variable for a scope and restores it.
class TEnvScope
{
public:
    TEnvScope(const char* Name, const std::string& Value) : FName(Name)
    {
        if (const char* Old = std::getenv(Name)) {
            FHad = true;
            FOld = Old;
        }
        setenv(Name, Value.c_str(), 1);
    }
    ~TEnvScope()
    {
        if (FHad)
            setenv(FName, FOld.c_str(), 1);
        else
            unsetenv(FName);
    }
    TEnvScope(const TEnvScope&) = delete;
    TEnvScope& operator=(const TEnvScope&) = delete;

private:
    const char* FName;
    bool FHad = false;
    std::string FOld;
};

std::string WriteKeyFile(const TTempFolder& Dir, std::string_view Name, std::string_view Hex)
{
    const std::string Path = Dir.File(Name);
    TStringStream(std::string(Hex) + "\n").SaveToFile(Path);
    chmod(Path.c_str(), 0600);
    return Path;
}

std::string ToHex(std::string_view Bytes)
{
    static constexpr char Digits[] = "0123456789ABCDEF";
    std::string Hex;
    for (const char B : Bytes) {
        Hex += Digits[static_cast<unsigned char>(B) >> 4];
        Hex += Digits[static_cast<unsigned char>(B) & 15];
    }
    return Hex;
}

// An independent base64 decoder, as the documentation service would read.
std::string FromBase64(std::string_view Text)
{
    static constexpr std::string_view Alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string Bytes;
    unsigned Bits = 0;
    int Count = 0;
    for (const char C : Text) {
        const std::size_t Value = Alphabet.find(C);
        if (Value == std::string_view::npos)
            continue;
        Bits = (Bits << 6) | static_cast<unsigned>(Value);
        Count += 6;
        if (Count >= 8) {
            Count -= 8;
            Bytes += static_cast<char>((Bits >> Count) & 0xFF);
        }
    }
    return Bytes;
}

// The value of a string member of a flat JSON object written without blanks.
std::string Member(const std::string& Json, std::string_view Name)
{
    const std::string Key = "\"" + std::string(Name) + "\":\"";
    std::size_t Start = Json.find(Key);
    if (Start == std::string::npos)
        return "<missing>";
    Start += Key.size();
    std::size_t End = Start;
    while (End < Json.size() && Json[End] != '"')
        End += Json[End] == '\\' ? 2 : 1;
    return Json.substr(Start, End - Start);
}

constexpr std::string_view TestSigningConstant = "TestDocumentationSigningConstant0123";
constexpr char AccessKeyHex[] = "0123456789ABCDEFFEDCBA9876543210";

// A bound user with sharing on, test keys for both token kinds.
class TokenTest : public SessionTest
{
protected:
    void SetUp() override
    {
        GlbShareServices = &Services;
        User = GlbUserContexts->Add(1);
        User->SetGlbSociety("SOCIETE000000001000000000000002A");
        User->SetGlbAppSoc("APPSOC0000000001000000000000002B");
        User->SetGlbAppSocEnt("ENTITE0000000001000000000000002C");
        User->SetGlbUser("USER000000000001000000000000002E");
        User->SetGlbUserName("jdupont");
        Database.Name = "BASE000000000001000000000000002D";
        User->SetDatabaseContext(&Database);
    }

    TFakeDatabase Database;
    TFakeShareServices Services;
    TGlbUserContext* User = nullptr;
    TTempFolder Keys;
    TEnvScope AccessKey{"MONITEUR_ACCESS_TOKEN_KEY_FILE", WriteKeyFile(Keys, "access.key", AccessKeyHex)};
    TEnvScope DocKey{"MONITEUR_DOCUMENTATION_TOKEN_KEY_FILE", WriteKeyFile(Keys, "doc.key", ToHex(TestSigningConstant))};
};

// The compact record that an access token carries.
TAccessTokenRecord Decipher(const std::string& Token)
{
    const TQ7DesKey Key = [] {
        TQ7DesKey K{};
        const std::string Bytes = HexToBytes(AccessKeyHex);
        std::copy(Bytes.begin(), Bytes.begin() + 16, K.begin());
        return K;
    }();
    std::string Bytes = HexToBytes(Token);
    DesDecryptBuffer(Bytes.size() - AccessTokenHeaderSize, Bytes.data() + AccessTokenHeaderSize, Key);
    TAccessTokenRecord Compact;
    InitAccessToken(Compact, 3);
    std::copy(Bytes.begin() + 16, Bytes.begin() + 16 + 247, Compact.Bytes.begin() + 33);
    return Compact;
}

// ---------------------------------------------------------------- globals by name

TEST_F(TokenTest, NamesResolveWhateverTheirCase)
{
    User->SetGlbUserCivility(2);
    User->SetGlbGroupCaption("Compta");
    const struct { std::string_view Name; std::int32_t Id; TVarType Kind; Variant Value; } Cases[] = {
        {"glbuser", 3, varUString, Variant("USER000000000001000000000000002E")},
        {"GLBOIDUSER", 3, varUString, Variant("USER000000000001000000000000002E")},
        {"GlbUserLogin", 7, varUString, Variant("jdupont")},
        {"glbGroupCaption", 132, varUString, Variant("Compta")},
        {"GlbAuthDirName", 16, varUString, Variant("enterprise")},
        {"GlbUserReadOnly", 14, varBoolean, Variant(false)},
        {"GlbIsDesktopClient", 152, varBoolean, Variant(true)},
        {"glbiswebclient", 151, varBoolean, Variant(false)},
        {"GlbUserCivility", 148, varInteger, Variant(2)},
        {"GlbReportingMode", 137, varShortInt, Variant(static_cast<signed char>(urmAccountKeeping))},
        {"GlbShareEnable", 37, varBoolean, Variant(true)},
        {"GlbIsRestricted", 156, varBoolean, Variant(false)},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Name);
        EXPECT_EQ(GlbVariableId(C.Name), C.Id);
        const Variant V = GetGlbVariableByName(C.Name);
        EXPECT_EQ(V.VarType(), C.Kind);
        EXPECT_TRUE(V == C.Value) << VariantToString(V, false);
    }
    EXPECT_EQ(GlbVariableId("GlbNothing"), -1);
    EXPECT_EQ(GetGlbVariableByName("GlbNothing").VarType(), varUString);
    EXPECT_EQ(GetGlbVariableByName("GlbNothing").AsString(), "");
    EXPECT_EQ(GetGlbVariable(999).AsString(), "");
}

TEST_F(SessionTest, WithoutCurrentUserEveryNameIsEmpty)
{
    std::thread([] {
        for (const std::string_view Name : {"GlbIsDesktopClient", "GlbUser", "GlbIsWebClient", "GlbUserCivility"}) {
            const Variant V = GetGlbVariableByName(Name);
            EXPECT_EQ(V.VarType(), varUString) << Name;
            EXPECT_EQ(V.AsString(), "") << Name;
        }
    }).join();
}

TEST_F(TokenTest, ProcessWideFactsAndHooks)
{
    GlbGATrackingID() = "UA-1";
    GlbGAEnable = false;
    EXPECT_EQ(GetGlbVariableByName("GlbGATrackingID").AsString(), "");
    GlbGAEnable = true;
    EXPECT_EQ(GetGlbVariableByName("GlbGATrackingID").AsString(), "UA-1");
    GlbGAEnable = false;
    GlbGATrackingID().clear();

    EXPECT_FALSE(GetGlbVariableByName("GlbIsInternet").AsBoolean());
    EXPECT_FALSE(GetGlbVariableByName("GlbTarvelReporting").AsBoolean());
    GlbReportingAvailableHook = [](TSecurityContext* Ctx) { return Ctx == GlbSecurityContext; };
    EXPECT_TRUE(GetGlbVariableByName("GlbTarvelReporting").AsBoolean());
    {
        // Internet mode is for life: a context of the test's own stands in.
        TSecurityContext Internet;
        Internet.SetIsInternet(true);
        TSecurityContext* Saved = std::exchange(GlbSecurityContext, &Internet);
        EXPECT_TRUE(GetGlbVariableByName("GlbIsInternet").AsBoolean());
        EXPECT_FALSE(GetGlbVariableByName("GlbTarvelReporting").AsBoolean());
        GlbSecurityContext = Saved;
    }
    GlbReportingAvailableHook = nullptr;
    EXPECT_EQ(FormatHostPortKey("SRV01", 8080, "Main"), "srv01.8080.main");
}

TEST_F(TokenTest, ShareFactsFollowTheSharing)
{
    User->GlbDefaultShareInfos()->SetGlbShareSocieties("A,B");
    EXPECT_EQ(GetGlbVariableByName("GlbShareSocieties").AsString(), "A,B");
    EXPECT_EQ(GetGlbVariableByName("GlbShareSocietyNames").AsString(), "names(A,B)");
    EXPECT_EQ(GetGlbVariableByName("GlbShareAutorizedWriteSocietyNames").AsString(), "Caption:4");
    TFakeDatabase Plain;
    Plain.Sharing = false;
    User->SetDatabaseContext(&Plain);
    EXPECT_EQ(GetGlbVariableByName("GlbShareSocieties").AsString(), "");
    EXPECT_FALSE(GetGlbVariableByName("GlbShareEnable").AsBoolean());
}

// ---------------------------------------------------------------- CSRF token

bool IsNonNegativeInt64Text(const std::string& Text)
{
    if (Text.empty() || Text.size() > 19 || Text.find_first_not_of("0123456789") != std::string::npos)
        return false;
    std::int64_t Value = 0;
    return TryStrToInt64(Text, Value) && Value >= 0 && std::to_string(Value) == Text;
}

TEST_F(SessionTest, TheCsrfTokenIsMadeOncePerSession)
{
    TGlbUserContext First(1);
    TGlbUserContext Second(2);
    const std::string Token = First.CSRFToken();
    EXPECT_TRUE(IsNonNegativeInt64Text(Token)) << Token;
    EXPECT_EQ(First.CSRFToken(), Token);
    EXPECT_NE(Second.CSRFToken(), Token);
    EXPECT_TRUE(IsNonNegativeInt64Text(Second.CSRFToken()));

    TGlbUserContext Fresh(3);
    constexpr int Threads = 8;
    std::latch Start(Threads);
    std::vector<std::string> Seen(Threads);
    std::vector<std::thread> Readers;
    for (int T = 0; T < Threads; ++T)
        Readers.emplace_back([&, T] {
            Start.arrive_and_wait();
            Seen[static_cast<std::size_t>(T)] = Fresh.CSRFToken();
        });
    for (auto& Reader : Readers)
        Reader.join();
    EXPECT_EQ(std::set<std::string>(Seen.begin(), Seen.end()).size(), 1u);
}

// ---------------------------------------------------------------- access token

TEST_F(TokenTest, AccessTokensExpireWithinAWeek)
{
    const TDateTime Week = LocalToUTC(Now() + 7);
    const double Longest = Decipher(User->GetAccessToken(604801)).Double(37);
    EXPECT_NEAR(Decipher(User->GetAccessToken(604800)).Double(37), Longest, 5.0 / 86400);
    EXPECT_NEAR(Longest, Week, 5.0 / 86400);
    EXPECT_NEAR(Decipher(User->GetAccessToken(0)).Double(37), Week, 5.0 / 86400);
    EXPECT_NEAR(Decipher(User->GetAccessToken(60)).Double(37), LocalToUTC(Now() + 60.0 / 86400), 5.0 / 86400);
}

TEST_F(TokenTest, AccessTokensCarryTheSession)
{
    TAccessTokenRecord Plain = Decipher(User->GetAccessToken(60));
    EXPECT_EQ(CheckAccessTokenKind(Plain), 3);
    EXPECT_EQ(Plain.Int64(70), 0x2A);
    EXPECT_EQ(Plain.Int64(78), 0x2B);
    EXPECT_EQ(Plain.Int64(86), 0x2C);
    EXPECT_EQ(Plain.Int64(94), 0x2D);
    EXPECT_EQ(Plain.ShortString(102), "");
    EXPECT_EQ(Plain.Int64(135), 0x2E);

    User->GlbDefaultShareInfos()->SetGlbShareSocietyPerimeter("P\u00E9rim\u00E8tre");
    EXPECT_EQ(Decipher(User->GetAccessToken(60)).ShortString(102), "P\u00E9rim\u00E8tre");
}

TEST_F(TokenTest, ADatabaseNameThatIsNoOidFailsTheAssertion)
{
    Database.Name = "db1";
    try {
        User->GetAccessToken(60);
        FAIL() << "no exception";
    } catch (const Exception& E) {
        EXPECT_STREQ(E.ClassName(), "EAssertionFailed");
        EXPECT_EQ(E.Message(), "Invalid OID (3): db1");
    }
}

// ---------------------------------------------------------------- documentation token

std::string DecodeToken(const std::string& Token)
{
    EXPECT_EQ(Token.substr(0, DocumentationTokenPrefix.size()), DocumentationTokenPrefix);
    return FromBase64(std::string_view(Token).substr(DocumentationTokenPrefix.size()));
}

TEST_F(TokenTest, TheDocumentationTokenIsSignedJson)
{
    GlbCustomerID() = "CUST-1";
    const std::string Json = DecodeToken(User->GetDocumentationToken());
    GlbCustomerID().clear();
    EXPECT_EQ(Json.find(' '), std::string::npos);
    EXPECT_EQ(Json.rfind("{\"serial\":\"CUST-1\",\"user\":\"jdupont\",\"date\":\"", 0), 0u) << Json;
    const std::size_t Date = Json.find("\"date\""), Once = Json.find("\"once\""), Sig = Json.find("\"signature\"");
    EXPECT_LT(Date, Once);
    EXPECT_LT(Once, Sig);
    EXPECT_EQ(Json.back(), '}');
    const std::string DateText = Member(Json, "date");
    EXPECT_EQ(DateText.size(), 20u);
    EXPECT_EQ(DateText.back(), 'Z');
    const std::string OnceText = Member(Json, "once");
    EXPECT_EQ(OnceText.size(), 38u);
    EXPECT_EQ(Member(Json, "signature"),
              MD5Hex("CUST-1/" + DateText + "/" + OnceText + "/" + std::string(TestSigningConstant)));
}

TEST_F(TokenTest, AQuoteInTheUserNameStaysInItsMember)
{
    User->SetGlbUserName("evil\",\"serial\":\"x");
    const std::string Json = DecodeToken(User->GetDocumentationToken());
    // Without a customer id the member is still there, empty.
    EXPECT_EQ(Json.rfind("{\"serial\":\"\",\"user\":\"evil\\\"", 0), 0u) << Json;
    EXPECT_EQ(Member(Json, "serial"), "");
    EXPECT_EQ(Member(Json, "user"), "evil\\\",\\\"serial\\\":\\\"x");
    EXPECT_EQ(Json.find("\"serial\":\"x"), std::string::npos);
}

TEST_F(TokenTest, TheSigningKeyMustBeThere)
{
    {
        TEnvScope Missing("MONITEUR_DOCUMENTATION_TOKEN_KEY_FILE", Keys.File("absent.key"));
        try {
            User->GetDocumentationToken();
            FAIL() << "no exception";
        } catch (const Exception& E) {
            EXPECT_NE(E.Message().find(Keys.File("absent.key")), std::string::npos) << E.Message();
        }
    }
    const std::string Bad = WriteKeyFile(Keys, "bad.key", "07" + ToHex(TestSigningConstant.substr(1)));
    TEnvScope Unprintable("MONITEUR_DOCUMENTATION_TOKEN_KEY_FILE", Bad);
    try {
        User->GetDocumentationToken();
        FAIL() << "no exception";
    } catch (const Exception& E) {
        EXPECT_NE(E.Message().find(Bad), std::string::npos) << E.Message();
        EXPECT_EQ(E.Message().find("TestDocumentation"), std::string::npos);
    }
}

TEST_F(TokenTest, DocumentationLinks)
{
    User->SetGlbUserLanguage("ENU");
    EXPECT_EQ(User->GetDocumentationURL("Doc_12.pdf"), "");
    User->SetGlbDocumentationUrl("x://docs/%d/%s");
    {
        TEnvScope NoKey("MONITEUR_DOCUMENTATION_TOKEN_KEY_FILE", Keys.File("absent.key"));
        EXPECT_EQ(User->GetDocumentationURL("Doc_12.pdf"), "x://docs/1033/Doc_12.pdf");
    }
    GlbDocumentationSiteMarker() = "docs";
    const std::string Url = User->GetDocumentationURL("Doc_12.pdf");
    GlbDocumentationSiteMarker().clear();
    const std::string Head = "x://docs/1033/Doc.pdf?_auth=";
    ASSERT_EQ(Url.rfind(Head, 0), 0u) << Url;
    EXPECT_EQ(Member(DecodeToken(Url.substr(Head.size())), "user"), "jdupont");
    User->SetGlbDocumentationUrl("x://docs/%s/%d");
    EXPECT_THROW(User->GetDocumentationURL("Doc.pdf"), EConvertError);
}

// ---------------------------------------------------------------- document information

std::string Written(TxmlDocument& Document, bool Json)
{
    if (Json)
        Document.SetFormatOptions(TxmlFormatOptions{xfoJSON, xfoCRLF});
    TMemoryStream Stream;
    XmlWriteDocument(Document, Stream, &TEncoding::UTF8(), true);
    return std::string(Stream.Memory(), static_cast<std::size_t>(Stream.Size()));
}

std::vector<std::string> ChildNames(const TxmlItem* Item)
{
    std::vector<std::string> Names;
    for (int I = 0; I < Item->Count(); ++I)
        Names.push_back(Item->Items(I)->ItemName());
    return Names;
}

TEST_F(SessionTest, TheReplyWithoutVisibleSharing)
{
    TGlbUserContext* User = GlbUserContexts->Add(1);
    User->SetGlbUserName("jdupont");
    User->SetGlbUserCaption("Jean Dupont");
    User->SetGlbUserLanguage("FRA");
    User->SetGlbSocName("Soci\u00E9t\u00E9 Alpha");
    std::unique_ptr<TxmlDocument> Reply(User->GetDocumentInformations("userinfo"));
    ASSERT_EQ(Reply->Count(), 1);
    EXPECT_EQ(Reply->Encoding(), "utf-8");
    const TxmlItem* Response = Reply->Items(0);
    EXPECT_EQ(Response->ItemName(), "userinfo");
    ASSERT_EQ(Response->Count(), 1);
    const TxmlItem* Params = Response->Items(0);
    EXPECT_EQ(ChildNames(Params), (std::vector<std::string>{"username", "userfullname", "userlanguage", "useremail",
                                                            "groupname", "groupcaption", "authdirname", "socname",
                                                            "appname", "reportingMode", "reportingModes",
                                                            "glbShareEnable"}));
    EXPECT_EQ(Params->Items(11)->Text(), "false");
    EXPECT_EQ(Params->Items(6)->Text(), "enterprise");
    EXPECT_EQ(Params->Items(10)->Count(), 3);
    EXPECT_EQ(Written(*Reply, false), ReadFixture("docinfo.xml"));
    EXPECT_EQ(Written(*Reply, true), ReadFixture("docinfo.json"));
}

TEST_F(TokenTest, TheReplyWithVisibleSharing)
{
    TGlbShareContext* Share = User->GlbDefaultShareInfos();
    Share->SetGlbShareGroupPerimeter("G");
    Share->SetGlbShareSocietyPerimeter("A");
    Share->SetGlbShareRestitution(true);
    Share->SetGlbShareSocieties("A,B");
    std::unique_ptr<TxmlDocument> Reply(User->GetDocumentInformations("userinfo"));
    const TxmlItem* Params = Reply->Items(0)->Items(0);
    const std::vector<std::string> Names = ChildNames(Params);
    ASSERT_EQ(Names.size(), 30u);
    EXPECT_EQ(std::vector<std::string>(Names.begin() + 11, Names.end()),
              (std::vector<std::string>{"glbShareEnable", "glbShareRestitution", "glbShareAllPerimeters",
                                        "glbShareRestitutionName", "glbShareSocieties", "glbSharePerimeters",
                                        "glbShareGroupMode", "glbShareGroupPerimeter", "glbShareSocietyPerimeter",
                                        "GlbShareSocietyName", "GlbSharePerimeterNames", "GlbShareSocietyNames",
                                        "GlbShareAutorized", "ShareState", "ShareSociety", "ShareSocietyName",
                                        "ShareRestitution", "ShareAllPerimeters", "ShareStateCaption"}));
    auto Value = [&](std::string_view Name) { return Params->Items(static_cast<int>(std::find(Names.begin(), Names.end(), Name) - Names.begin()))->Text(); };
    EXPECT_EQ(Value("glbShareEnable"), "true");
    EXPECT_EQ(Value("glbShareRestitution"), "true");
    EXPECT_EQ(Value("GlbShareSocietyName"), "names(A)");
    EXPECT_EQ(Value("ShareState"), "G;0;0;0;0;0;0;1;0;G;A;A,B;;;;");
    EXPECT_EQ(Value("ShareSocietyName"), "CapA");
    EXPECT_EQ(Value("ShareStateCaption"), "Restitution : Alpha, Beta");
    // Three name caches, and the authorised societies filling their element.
    EXPECT_EQ(Services.NameCalls.load(), 4);
    const TxmlItem* Authorized = Params->Items(23);
    EXPECT_EQ(Authorized->ItemName(), "GlbShareAutorized");
    ASSERT_EQ(Authorized->Count(), 1);
    EXPECT_EQ(Authorized->Items(0)->Text(), "oid:1");
}

} // namespace
