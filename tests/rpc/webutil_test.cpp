/*
 * Tests the web server list, the MIME table, the machine's names, the session tokens, the HTML
 * utility and the error page, mostly by comparing results with literal values. Token tests run in
 * a fixture that writes a key file to its own folder and names it in an environment variable,
 * which it restores afterwards. The default server name, the global web server list and the
 * environment belong to the whole process, so tests that change them put them back or clear them
 * before they end.
 */
#include "ipc_cst.h"
#include "mime.h"
#include "sysinfos.h"
#include "wcst.h"
#include "webconfig.h"
#include "xmlrpcprs.h"

#include "inifiles.h"
#include "strlists.h"
#include "sysutils.h"

#include "rpctestutil.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Lets a test write its ini file as a literal, with no file on disk. The caller owns the result.
std::unique_ptr<TMemIniFile> IniOf(std::string_view Text)
{
    TStringList Lines;
    Lines.SetText(Text);
    auto Ini = std::make_unique<TMemIniFile>();
    Ini->SetStrings(Lines);
    return Ini;
}

// A plain vector lets EXPECT_EQ compare content and order at once and print both lists when they
// differ.
std::vector<std::string> Lines(const TStrings& L)
{
    std::vector<std::string> Result;
    for (int I = 0; I < L.Count(); ++I)
        Result.push_back(L.Strings(I));
    return Result;
}

// Points the session-token key at a file of the test's own, readable only
// by its user; restores the setting afterwards.
class SessionToken : public testing::Test
{
protected:
    // 64 hex digits for 32 bytes. The tokens in session-tokens.txt are read under this key, so
    // changing it calls for new tokens there.
    static constexpr std::string_view TestKey = "000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f";

    // The old value is copied before UseKey runs, because setenv may invalidate the pointer getenv
    // gave. FHadOld tells a variable that was unset from one that was empty.
    void SetUp() override
    {
        if (const char* Old = std::getenv("MONITEUR_SESSION_ENCODER_KEY_FILE"))
            FOld = Old, FHadOld = true;
        UseKey(TestKey);
    }
    void TearDown() override
    {
        if (FHadOld)
            ::setenv("MONITEUR_SESSION_ENCODER_KEY_FILE", FOld.c_str(), 1);
        else
            ::unsetenv("MONITEUR_SESSION_ENCODER_KEY_FILE");
    }
    // The temporary stream is closed at the end of its statement, so the file is complete before
    // its mode is set and the variable names it.
    void UseKey(std::string_view Hex)
    {
        const std::string Path = FDir.File("session-encoder.key");
        std::ofstream(Path) << Hex << "\n";
        ::chmod(Path.c_str(), 0600);
        ::setenv("MONITEUR_SESSION_ENCODER_KEY_FILE", Path.c_str(), 1);
    }
    std::string KeyPath() const { return FDir.File("session-encoder.key"); }

    // A token whose record is hand-made: header fields given, then Data.
    static std::string Record(unsigned Kind, unsigned Length, std::string_view DataHex)
    {
        // The header takes 32 digits: the kind at offset 4, the length at offset 24 with its low
        // byte first. A length of 257 (0x0101) gives "0101" and 20 gives "1400".
        char Header[64];
        std::snprintf(Header, sizeof Header, "1000%02X000000000000000000%02X%02XABAB", Kind, Length & 0xFF,
                      (Length >> 8) & 0xFF);
        return std::string(Header) + std::string(DataHex);
    }

private:
    TTempFolder FDir;
    std::string FOld;
    bool FHadOld = false;
};

// Joins class and message so that one comparison checks both. Only Exception and its descendants
// are caught; another type leaves the helper and fails the test.
std::string ErrorOf(auto&& Body)
{
    try {
        Body();
    } catch (const Exception& E) {
        return std::string(E.ClassName()) + ": " + E.Message();
    }
    return "no error";
}

} // namespace

// ---------------------------------------------------------------- webconfig
TEST(WebServerList, ReadsRootAndUrlTable)
{
    auto Ini = IniOf("[\\SOFTWARE\\Tarvel\\Brontel\\Http]\nhttpRoot=http://portal.example\n"
                     "[\\SOFTWARE\\Tarvel\\Brontel\\Administration\\URL\\]\n"
                     "http://b.example/admin=SRVB\nhttp://a.example/admin=SRVA\n");
    TWebServerListConfig List(*Ini);
    EXPECT_EQ(List.HttpRoot(), "http://portal.example");
    // The order is that of the file, not alphabetical: b comes before a.
    EXPECT_EQ(Lines(List), (std::vector<std::string>{"http://b.example/admin", "http://a.example/admin"}));
    // The URL is looked up without regard to case, and one that is not in the table is answered as
    // it was given.
    EXPECT_EQ(List.GetServerName("HTTP://A.EXAMPLE/ADMIN"), "SRVA");
    EXPECT_EQ(List.GetServerName("http://b.example/admin"), "SRVB");
    EXPECT_EQ(List.GetServerName("http://c.example/"), "http://c.example/");
}

TEST(WebServerList, RootFallsBackToTheHostName)
{
    auto Ini = IniOf("[Other]\nx=1\n");
    TWebServerListConfig List(*Ini);
    // The expected name is computed, since it differs from machine to machine.
    EXPECT_EQ(List.HttpRoot(), "http://" + TSystemInformations::SystemName(false));
    EXPECT_EQ(List.Count(), 0);
}

TEST(WebServerList, GlobalIsMadeOnceAndFreed)
{
    // Starts from no list, in case one was already made in this process.
    FreeWebServerList();
    auto First = IniOf("[\\SOFTWARE\\Tarvel\\Brontel\\Http]\nhttpRoot=http://one\n");
    auto Second = IniOf("[\\SOFTWARE\\Tarvel\\Brontel\\Http]\nhttpRoot=http://two\n");
    CreateWebServerList(*First);
    CreateWebServerList(*Second);
    ASSERT_NE(GlbWebServerList, nullptr);
    // The second call left the first list in place, so its root is still the first one.
    EXPECT_EQ(GlbWebServerList->HttpRoot(), "http://one");
    FreeWebServerList();
    EXPECT_EQ(GlbWebServerList, nullptr);
}

// ------------------------------------------------------------------ mime
TEST(MimeTable, ListsDistinctTypesInTableOrder)
{
    TTempFolder Dir;
    const std::string Path = Dir.File("mime.types");
    std::ofstream(Path) << "# comment line\n"
                           "text/html\t\thtml htm\n"
                           "image/png\t\tpng\n"
                           "\n"
                           "application/x-empty\n"
                           "text/plain   txt  # trailing comment\n"
                           "Text/HTML\t\txhtml\n"
                           "IMAGE/png\t\tapng\n";
    TMyMimeTable Table;
    Table.LoadFromMimeTypesFile(Path);
    // Entries count extensions, not lines: html, htm, png, txt, xhtml and apng make 6. The type
    // without an extension adds none, nor do comments and the blank line.
    EXPECT_EQ(Table.Count(), 6);
    EXPECT_EQ(Table.GetFileMIMEType("index.HTM"), "text/html");
    // The answer keeps the spelling of the line that lists the extension, here "Text/HTML".
    EXPECT_EQ(Table.GetFileMIMEType("page.xhtml"), "Text/HTML");
    EXPECT_EQ(Table.GetFileMIMEType("notes.txt"), "text/plain");
    TStringList Types;
    // An entry already in the list must be gone after the call, which replaces the content instead
    // of adding to it.
    Types.Add("stale");
    Table.SaveMimeTypesToStrings(Types);
    // Types that differ only in case count as one, and the first spelling stays.
    EXPECT_EQ(Lines(Types), (std::vector<std::string>{"text/html", "image/png", "text/plain"}));

    TMyMimeTable Missing;
    // A file that does not exist leaves the table empty and raises nothing.
    Missing.LoadFromMimeTypesFile(Dir.File("none.types"));
    EXPECT_EQ(Missing.Count(), 0);
}

TEST(MimeTable, ProcessTableIsFilledFromTheSystem)
{
    // The test fills nothing itself: the process-wide table must already be there.
    ASSERT_NE(GlbMimeTable, nullptr);
    EXPECT_EQ(GlbMimeTable->GetFileMIMEType("a.png"), "image/png");
}

// --------------------------------------------------------------- sysinfos
TEST(SystemInformations, NamesOfThisMachine)
{
    // The names depend on the machine, so the test asks only that they are not empty and that the
    // computer name has no domain part.
    EXPECT_FALSE(TSystemInformations::UserName().empty());
    EXPECT_FALSE(TSystemInformations::ComputerName().empty());
    EXPECT_EQ(TSystemInformations::ComputerName().find('.'), std::string::npos);
    EXPECT_FALSE(TSystemInformations::SystemName(false).empty());
    EXPECT_FALSE(TSystemInformations::SystemName(true).empty());
    EXPECT_TRUE(TSystemInformations::isMicrosoftVista());

    ::setenv("USERDNSDOMAIN", "CORP.Example.COM", 1);
    // The domain is taken from the variable and put in lower case; without the variable it is
    // empty.
    EXPECT_EQ(TSystemInformations::DomainName(), "corp.example.com");
    ::unsetenv("USERDNSDOMAIN");
    EXPECT_EQ(TSystemInformations::DomainName(), "");
}

// ---------------------------------------------------------- session tokens
TEST_F(SessionToken, TokensDifferAndReadBack)
{
    const std::string A = TSessionEncoder::Obfuscate("Vexa");
    const std::string B = TSessionEncoder::Obfuscate("Vexa");
    // The same text gives a different token each time, so tests can fix only the header fields and
    // the length.
    EXPECT_NE(A, B);
    // 32 header digits, then 16 bytes of cipher text as 32 digits: the 4 characters are padded to
    // a block of 16.
    EXPECT_EQ(A.size(), 32u + 32u);
    EXPECT_EQ(A.substr(0, 8), "10000300");
    EXPECT_EQ(A.substr(24, 8), "0400ABAB");
    EXPECT_EQ(TSessionEncoder::UnObfuscate(A), "Vexa");
    EXPECT_EQ(TSessionEncoder::UnObfuscate(B), "Vexa");

    // The length field counts code page bytes, not UTF-8 ones: the text has 5 bytes here, yet the
    // field says 3.
    const std::string Accented = "\xC3\xA9t\xC3\xA9";  // three characters, three bytes in the code page
    const std::string C = TSessionEncoder::Obfuscate(Accented);
    EXPECT_EQ(C.substr(24, 4), "0300");
    EXPECT_EQ(TSessionEncoder::UnObfuscate(C), Accented);
}

TEST_F(SessionToken, LongTextKeepsItsFirst256Characters)
{
    std::string Text;
    for (int I = 0; I < 300; ++I)
        Text += static_cast<char>('A' + I % 26);
    const std::string Token = TSessionEncoder::Obfuscate(Text);
    // A length of 256 is already a multiple of 16 and still gets a further block, so the cipher
    // text has 272 bytes and the token 32 + 544 = 576 digits.
    EXPECT_EQ(Token.size(), 32u + 2u * 272u);
    EXPECT_EQ(TSessionEncoder::UnObfuscate(Token), Text.substr(0, 256));
}

TEST_F(SessionToken, RefusesWhatIsNotAToken)
{
    const std::string Good = TSessionEncoder::Obfuscate("Vexa");
    // The first two cases are not valid hex: an odd number of digits, then a 'G'. The third has
    // the 272 bytes that 257 characters would need, so only the length above 256 is wrong. The
    // last is a header without cipher text.
    const struct { std::string Token, Error;
    } Cases[] = {
        {Good.substr(0, Good.size() - 1), "Exception: Unexpected character in hex string"},
        {Good.substr(0, 40) + "G" + Good.substr(41), "Exception: Unexpected character in hex string"},
        {Record(3, 257, std::string(2 * 272, '0')), "Exception: Jeton de session invalide."},
        // Cut short: the length field asks for 32 bytes of cipher text, 16 are there.
        {Record(3, 20, Good.substr(32, 32)), "Exception: Jeton de session invalide."},
        {Good.substr(0, 32), "Exception: Jeton de session invalide."},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Token);
        EXPECT_EQ(ErrorOf([&] { (void)TSessionEncoder::UnObfuscate(C.Token); }), C.Error);
    }
}

TEST_F(SessionToken, MissingKeyNamesTheFile)
{
    ::setenv("MONITEUR_SESSION_ENCODER_KEY_FILE", (KeyPath() + ".none").c_str(), 1);
    const std::string Error = ErrorOf([] { (void)TSessionEncoder::Obfuscate("Vexa"); });
    EXPECT_NE(Error.find(KeyPath() + ".none"), std::string::npos) << Error;
    // The message may name the key file but must not show the key.
    EXPECT_EQ(Error.find(std::string(TestKey)), std::string::npos);
}

TEST_F(SessionToken, ReadsTokensMadeByAnIndependentCipher)
{
    std::istringstream In(ReadFixture("session-tokens.txt"));
    std::string Line;
    int Count = 0;
    while (std::getline(In, Line)) {
        SCOPED_TRACE(Line);
        const auto First = Line.find(' ');
        const auto Last = Line.rfind(' ');
        // The plain text lies between the first and the last blank and may hold blanks itself: in
        // "k two words T" they are at 1 and 11, which gives the 9 characters "two words".
        const std::string Plain = Line.substr(First + 1, Last - First - 1);
        EXPECT_EQ(TSessionEncoder::UnObfuscate(Line.substr(Last + 1)), Plain);
        ++Count;
    }
    // Without the count, an empty fixture would pass with nothing checked.
    EXPECT_EQ(Count, 4);
}

TEST_F(SessionToken, SessionValues)
{
    ASSERT_EQ(DefaultServerName(), "Vexa");
    const std::string Token = TSessionEncoder::Obfuscate(TSessionEncoder::InternalCreateSessionToken(7));
    // A token made under another server name stands for a foreign one. The name is set back before
    // the checks, which compare with the current one.
    SetDefaultServerName("Autre");
    const std::string Foreign = TSessionEncoder::Obfuscate(TSessionEncoder::InternalCreateSessionToken(7));
    SetDefaultServerName("Vexa");

    // The flag says whether a token is required: "42" alone passes with false and gives 0 with
    // true. 0 is the answer for a refused session, but a token that is not hex raises.
    EXPECT_EQ(TSessionEncoder::CheckSession("1234-" + Token, true), 1234u);
    EXPECT_EQ(TSessionEncoder::CheckSession("99-" + Token, false), 99u);  // the id is not in the token
    EXPECT_EQ(TSessionEncoder::CheckSession("1234-" + Foreign, true), 0u);
    EXPECT_EQ(TSessionEncoder::CheckSession("x-" + Token, true), 0u);
    EXPECT_EQ(TSessionEncoder::CheckSession("42", false), 42u);
    EXPECT_EQ(TSessionEncoder::CheckSession("42", true), 0u);
    EXPECT_EQ(TSessionEncoder::CheckSession("abc", false), 0u);
    EXPECT_EQ(ErrorOf([] { (void)TSessionEncoder::CheckSession("5-XYZ", true); }),
              "Exception: Unexpected character in hex string");

    // Unlike CheckSession, DecodeSession does not examine the token: with the flag set it only has
    // to be present.
    EXPECT_EQ(TSessionEncoder::DecodeSession("1234-whatever", true), 1234u);
    EXPECT_EQ(TSessionEncoder::DecodeSession("42", false), 42u);
    EXPECT_EQ(TSessionEncoder::DecodeSession("42", true), 0u);

    // These two answer an empty string for a malformed token instead of raising. DecodeServiceName
    // also reads the name from a foreign token.
    EXPECT_EQ(TSessionEncoder::ExtractToken("5-" + Token), "Vexa");
    EXPECT_EQ(TSessionEncoder::ExtractToken("5-XYZ"), "");
    EXPECT_EQ(TSessionEncoder::ExtractToken(Token), "");
    EXPECT_EQ(TSessionEncoder::DecodeServiceName("5-" + Foreign), "Autre");
    EXPECT_EQ(TSessionEncoder::DecodeServiceName("5-ZZ"), "");
}

// No fixture is needed, as the length is checked before a key comes into play. ErrorOf catches the
// exception, so the name is set back before the comparison.
TEST(SessionTokenText, OverLongServerNameFailsTheAssertion)
{
    SetDefaultServerName(std::string(256, 's'));
    const std::string Error = ErrorOf([] { (void)TSessionEncoder::InternalCreateSessionToken(1); });
    SetDefaultServerName("Vexa");
    EXPECT_EQ(Error, "EAssertionFailed: server name or host name is too long");
}

// ------------------------------------------------------------ HTML utility
TEST(HtmlUtility, Encode)
{
    // Characters are encoded from their code page byte, so the accented letter gives one escape,
    // %E9, not the two of UTF-8. A blank becomes %20, not a plus sign.
    const struct { std::string In, Out; } Cases[] = {
        {"a b", "a%20b"},
        {"\xC3\xA9", "%E9"},
        {"AZaz09!$'()*-.@_", "AZaz09!$'()*-.@_"},
        {"a&b=c/d?+~", "a%26b%3Dc%2Fd%3F%2B%7E"},
    };
    for (const auto& C : Cases)
        EXPECT_EQ(THtmlUtility::HTTPEncode(C.In), C.Out) << C.In;
}

TEST(HtmlUtility, FormDecode)
{
    // A doubled percent sign stands for one, and an escape cut off by the end of the text is kept
    // as it is.
    const struct { std::string In, Out; } Cases[] = {
        {"a+b", "a b"}, {"%41", "A"}, {"100%%", "100%"}, {"x%", "x%"}, {"x%4", "x%4"},
        {"%C3%A9t%C3%A9", "\xC3\xA9t\xC3\xA9"},
    };
    for (const auto& C : Cases)
        EXPECT_EQ(THtmlUtility::HTTPFormDecode(C.In), C.Out) << C.In;
    // Positions count from 1: the percent sign at index 2 is reported as 3.
    ExpectRaises([] { (void)THtmlUtility::HTTPFormDecode("ab%ZZc"); }, "EConvertError", "Decode URL %ZZ Pos 3");
}

TEST(HtmlUtility, ReplaceAndDecode)
{
    // The value goes into the path as it is but is encoded after the question mark. The variable's
    // name is matched with its case, so $v stays.
    EXPECT_EQ(THtmlUtility::ReplaceVarUrl("http://h/$V/x?name=$V&b=1", "$V", "a b"), "http://h/a b/x?name=a%20b&b=1");
    EXPECT_EQ(THtmlUtility::ReplaceVarUrl("http://h/$V/", "$V", "z"), "http://h/z/");
    EXPECT_EQ(THtmlUtility::ReplaceVarUrl("http://h/$v/", "$V", "z"), "http://h/$v/");
    EXPECT_EQ(THtmlUtility::HTTPDecode("a%20b%3D%C3%A9"), "a b=\xC3\xA9");
}

// --------------------------------------------------------------- error page
TEST(HtmlErrorPage, ShowsTheInterProcessTextAndTheDetail)
{
    // The hook must already point to the builder, without the test setting it.
    ASSERT_EQ(HtmlErrorPageHook, &BuildHtmlErrorPage);
    const std::string Expired = IpcErrorMessage(-1000, "");
    std::string Page;
    BuildHtmlErrorPage(Page, "Session 12 inconnue", -1000);
    EXPECT_NE(Page.find("<span style=\"font-weight:bold\">" + Expired + "</span><br><span>Session 12 inconnue</span>"),
              std::string::npos)
        << Page;
    EXPECT_NE(Page.find("charset=utf-8"), std::string::npos);
    EXPECT_NE(Page.find("lang=\"fr\" xml:lang=\"fr\""), std::string::npos);

    // A message equal to the text of the code is shown once, and the detail stays empty.
    BuildHtmlErrorPage(Page, Expired, -1000);
    EXPECT_NE(Page.find(">" + Expired + "</span><br><span></span>"), std::string::npos) << Page;

    // With this code the message itself takes the bold line. Its markup is escaped, and the
    // literal $DETAIL in it comes through unchanged.
    BuildHtmlErrorPage(Page, "bad <b>value</b> & \"x\" $DETAIL", -5);
    EXPECT_NE(Page.find(">bad &lt;b&gt;value&lt;/b&gt; &amp; &quot;x&quot; $DETAIL</span><br><span></span>"),
              std::string::npos)
        << Page;
    EXPECT_EQ(Page.find("<b>"), std::string::npos);
}
