/*
 * Checks the start and stop of a unit that owns global settings, the branding texts it takes from
 * "application.conf", the program and cache folders, the exception classes and some value
 * conversions. Tests that need the unit use the Uq7cst fixture: SetUp points the program at a
 * temporary folder, the test puts its files there, and only then calls Start. The settings are
 * globals reached through accessor functions, so each of these tests depends on TearDown to stop
 * the unit again. The remaining tests use no started unit.
 */
#include "uq7cst.h"

#include "sysregistry.h"
#include "winregistry.h"

#include "appfolder.h"

#include "testfiles.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>

#include <grp.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// Runs the action and compares class name and message. Catching by reference to E also lets
// derived classes in, so the class name is compared as text to demand the exact one. An exception
// unrelated to E is not caught here and leaves the helper.
template <class E>
void ExpectRaises(const std::function<void()>& Action, const char* ClassName, const std::string& Message)
{
    try {
        Action();
        ADD_FAILURE() << "no exception";
    } catch (const E& Error) {
        EXPECT_STREQ(Error.ClassName(), ClassName);
        EXPECT_EQ(Error.Message(), Message);
    }
}

// Runs each test with the program in a fresh temporary folder, its own
// registry folder, and the unit started by the test (so that start-up reads
// the "application.conf" the test put there).
class Uq7cst : public testing::Test
{
protected:
    void SetUp() override
    {
        SetApplicationFolder(FFolder);
        ::setenv("MONITEUR_REGISTRY_DIR", (FFolder + "registry").c_str(), 1);
    }
    void TearDown() override
    {
        // The units stop first, while their folder and registry setting still stand. A test may
        // have stopped them already with the same mark, so this can be a second call.
        StopUnits(FMark);
        SetApplicationFolder("");
        ::unsetenv("MONITEUR_REGISTRY_DIR");
    }

    void Start() { FMark = StartUnits({&UnitUq7cst}); }
    void StartWithConf(const char* Fixture)
    {
        // The copy must come before Start, or start-up would find no file and keep the defaults.
        fs::copy_file(fs::path(TEST_DATA_DIR) / Fixture, FFolder + "application.conf");
        Start();
    }

    // FTemp must stay declared above FFolder: members are initialised in order of declaration, and
    // FFolder is built from FTemp.Path().
    TTempFolder FTemp;
    std::string FFolder = FTemp.Path() + "/";
    // Keeps SIZE_MAX in a test that never calls Start, such as the one whose start happens in a
    // child process.
    std::size_t FMark = SIZE_MAX;
};

struct TBranding
{
    std::string Caption, SubCaption, About, Product, Login, AboutImage, Wizard, Loading, Version;
};

TBranding Branding()
{
    // The values are matched to the fields by position, and all are strings, so a swapped pair
    // would still compile.
    return {GlbCaptionFormat(), GlbSubCaptionFormat(), GlbAboutCaption(), GlbProductCaption(), GlbLoginImage(),
            GlbAboutImage(), GlbWizardImage(), GlbLoadingImage(), GlbProductVersion()};
}

void ExpectBranding(const TBranding& Expected)
{
    const TBranding Actual = Branding();
    EXPECT_EQ(Actual.Caption, Expected.Caption);
    EXPECT_EQ(Actual.SubCaption, Expected.SubCaption);
    EXPECT_EQ(Actual.About, Expected.About);
    EXPECT_EQ(Actual.Product, Expected.Product);
    EXPECT_EQ(Actual.Login, Expected.Login);
    EXPECT_EQ(Actual.AboutImage, Expected.AboutImage);
    EXPECT_EQ(Actual.Wizard, Expected.Wizard);
    EXPECT_EQ(Actual.Loading, Expected.Loading);
    EXPECT_EQ(Actual.Version, Expected.Version);
}

const TBranding Defaults = {"Tarvel Vexa [ %s - %s - %s ]", "%s - %s", "A propos de Tarvel Pelvar",
                            "Tarvel Pelvar", "login-Vexa.png", "about-Vexa.png", "wizard-Vexa.png",
                            "loading-Vexa.png", "7.0.0"};

} // namespace

TEST_F(Uq7cst, WithoutApplicationConfTheDefaultsStand)
{
    Start();
    ExpectBranding(Defaults);
}

TEST_F(Uq7cst, ApplicationConfWithAByteOrderMarkIsUtf8)
{
    StartWithConf("application-utf8-bom.conf");
    // The accessors give UTF-8: C3 A9 is "é", C3 80 is "À" and E2 82 AC is the euro sign.
    ExpectBranding({"Caption UTF-8 [ %s ]", "Sous-titre \xC3\xA9 %s", "\xC3\x80 propos de Pelvar",
                    "Produit \xE2\x82\xAC", "login.png", "about.png", "wizard.png", "loading.png", "7.0.0"});
}

TEST_F(Uq7cst, ApplicationConfWithoutMarkIsTheEightBitCodePage)
{
    StartWithConf("application-cp1252.conf");
    TBranding Expected = Defaults;
    Expected.Caption = "Caption 8 bits [ %s ]";
    // The expected texts are the same UTF-8 bytes as with a marked file, so start-up has to
    // convert from the code page.
    Expected.SubCaption = "Sous-titre \xC3\xA9 %s";
    Expected.About = "\xC3\x80 propos de Pelvar";
    Expected.Product = "Produit \xE2\x82\xAC";
    ExpectBranding(Expected);
}

TEST_F(Uq7cst, EmptyLineKeepsItsDefault)
{
    StartWithConf("application-three-lines.conf");
    TBranding Expected = Defaults;
    Expected.Caption = "Three [ %s ]";
    Expected.About = "About three";
    ExpectBranding(Expected);
}

TEST_F(Uq7cst, LinesAfterTheEighthAreIgnored)
{
    StartWithConf("application-ten-lines.conf");
    ExpectBranding({"line 1", "line 2", "line 3", "line 4", "line 5", "line 6", "line 7", "line 8", "7.0.0"});
}

namespace {

// Runs in a child process as a user who may not read "application.conf";
// root gives its rights up first, since root may read anything.
[[noreturn]] void StartWithUnreadableConf()
{
    // The user id must go last: once it is given up, the process may no longer change its groups.
    // Exit code 3 tells this failure from those of the start itself.
    if (::geteuid() == 0 && (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0))
        std::_Exit(3);
    try {
        StartUnits({&UnitUq7cst});
    } catch (const EFOpenError& E) {
        std::fprintf(stderr, "%s\n", E.Message().c_str());
        // Code 0 needs both the expected exception and a clean state, with neither the unit marked
        // as started nor a registry object left; 2 means something was left over, and 1 below
        // means no exception came. _Exit skips exit handlers and static destructors, which belong
        // to the parent.
        std::_Exit(UnitStarted(UnitUq7cst) || GlbSystemRegistry ? 2 : 0);
    }
    std::_Exit(1);
}

} // namespace

TEST_F(Uq7cst, UnreadableApplicationConfStopsTheStart)
{
    std::ofstream(FFolder + "application.conf") << "Caption\n";
    // Others may still pass through the folder, so a child that changed its user finds the file
    // and fails only on opening it.
    fs::permissions(FFolder, fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
    // No read right remains for anyone, so the owner is refused too when the tests do not run as
    // root.
    fs::permissions(FFolder + "application.conf", fs::perms::owner_write);
    // The child process keeps the change of user and the broken start away from the other tests.
    // The text is a pattern looked for in the child's error output.
    EXPECT_EXIT(StartWithUnreadableConf(), testing::ExitedWithCode(0),
                "Cannot open file \"" + FFolder + "application.conf\"");
}

TEST_F(Uq7cst, UnitOwnsRegistrySettingsAndHooks)
{
    Start();
    EXPECT_NE(dynamic_cast<TwinSystemRegistry*>(GlbSystemRegistry), nullptr);
    EXPECT_EQ(GlbThisHostPort, 80);
    EXPECT_EQ(GlbCacheFolder(), "");
    // Set after the start, so that the stop has a hook to clear.
    GlbRtfToTextHook = [](const std::string& Rtf) { return Rtf; };
    StopUnits(FMark);
    EXPECT_EQ(GlbSystemRegistry, nullptr);
    EXPECT_EQ(GlbRtfToTextHook, nullptr);
    ExpectRaises<EAssertionFailed>([] { GlbCaptionFormat(); }, "EAssertionFailed", "uq7cst unit not started");
}

TEST_F(Uq7cst, ProgramFoldersLieBesideTheProgramAndAreCreated)
{
    Start();
    // Only the file name of the running test program is used; its real folder is replaced by the
    // one given to SetApplicationFolder.
    const std::string Exe = fs::read_symlink("/proc/self/exe").filename().string();
    EXPECT_EQ(GetModulePath(), FFolder + Exe);
    EXPECT_EQ(GetApplicationPath(), FFolder);
    const struct { const char* Name; std::function<std::string()> Get; } Cases[] = {
        {"logs", GetLogsPath}, {"xsl", GetXslPath}, {"resources", GetResourcesPath}};
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Name);
        // The getter itself creates the folder, so it must run before the directory check.
        EXPECT_EQ(C.Get(), FFolder + C.Name + "/");
        EXPECT_TRUE(fs::is_directory(FFolder + C.Name));
        EXPECT_EQ(C.Get(), FFolder + C.Name + "/");  // an existing folder is no error
    }
}

TEST_F(Uq7cst, CachePathNeedsTheMasterDatabase)
{
    Start();
    ExpectRaises<EAssertionFailed>([] { GetCachePath(); }, "EAssertionFailed", "Master database not set");
    // The default forms folder lies below the cache folder, so it needs the database name as well.
    ExpectRaises<EAssertionFailed>([] { GetFormsPath(); }, "EAssertionFailed", "Master database not set");

    GlbMasterDatabase() = "MASTER";
    EXPECT_EQ(GetCachePath(), FFolder + "cache/MASTER/");
    EXPECT_TRUE(fs::is_directory(FFolder + "cache/MASTER"));
    EXPECT_EQ(GetFormsPath(), FFolder + "cache/MASTER/forms/");
    EXPECT_TRUE(fs::is_directory(FFolder + "cache/MASTER/forms"));

    // A forms folder that is set replaces the default path entirely, but is still created on
    // demand.
    GlbFormsFolder() = FFolder + "myforms/";
    EXPECT_EQ(GetFormsPath(), FFolder + "myforms/");
    EXPECT_TRUE(fs::is_directory(FFolder + "myforms"));
}

TEST_F(Uq7cst, CacheFolderSettingIsTakenAsItStands)
{
    Start();
    GlbCacheFolder() = FFolder + "elsewhere";
    // No database name is needed here, no slash is added and no folder is made, unlike with the
    // default cache path.
    EXPECT_EQ(GetCachePath(), FFolder + "elsewhere");
    EXPECT_FALSE(fs::exists(FFolder + "elsewhere"));
}

TEST_F(Uq7cst, FolderThatCannotBeCreatedIsStillReturned)
{
    Start();
    // A file where the program folder should be: nothing can be created in it.
    std::ofstream(FFolder + "program") << "not a folder";
    // The folder is changed after the start and the paths below follow it, so they are worked out
    // at each call.
    SetApplicationFolder(FFolder + "program");
    GlbMasterDatabase() = "MASTER";
    EXPECT_EQ(GetLogsPath(), FFolder + "program/logs/");
    EXPECT_EQ(GetCachePath(), FFolder + "program/cache/MASTER/");
    EXPECT_EQ(GetFormsPath(), FFolder + "program/cache/MASTER/forms/");
    EXPECT_TRUE(fs::is_regular_file(FFolder + "program"));
}

TEST(Uq7cstExceptions, AddTextJoinsLinesWithCrLf)
{
    EExceptionEx E("Failed", "");
    // Comparing addresses shows that AddText returns the object itself, not a copy, which is what
    // makes the chained calls below add to E.
    EXPECT_EQ(&E.AddText("first"), &E);
    EXPECT_EQ(E.ExtendedInfos(), "first");
    E.AddText("second").AddText("third");
    EXPECT_EQ(E.ExtendedInfos(), "first\r\nsecond\r\nthird");
    EXPECT_EQ(E.Message(), "Failed");
    EXPECT_EQ(EExceptionEx::lineBreak(), "\r\n");
}

TEST(Uq7cstExceptions, AddExceptionDescribesTheOther)
{
    EExceptionEx Outer("Outer", "context");
    Outer.AddException(EConvertError("bad number"));
    // Another exception class gives only its class and message; an EExceptionEx with infos of its
    // own adds the "Informations" line. A collector that starts empty gets no leading line break.
    EXPECT_EQ(Outer.ExtendedInfos(), "context\r\nClassname: EConvertError\r\nMessage: bad number");

    EExceptionEx Collector("Collector");
    Collector.AddException(EExceptionEx("Inner", "line 1\r\nline 2"));
    EXPECT_EQ(Collector.ExtendedInfos(),
              "Classname: EExceptionEx\r\nMessage: Inner\r\nInformations: line 1\r\nline 2");
}

namespace {

int HookCalls = 0;

void FillInfos(std::string& Text, const EExceptionEx& E)
{
    ++HookCalls;
    Text = "from hook for " + E.Message();
}

} // namespace

TEST(Uq7cstExceptions, HookSuppliesOnlyMissingInfos)
{
    // The counter is global, so it is cleared here to keep the count below independent of earlier
    // calls.
    HookCalls = 0;
    GlbExtendedInfosHook = &FillInfos;
    EExceptionEx Empty("Empty");
    EExceptionEx Filled("Filled", "own text");
    EXPECT_EQ(Empty.ExtendedInfos(), "from hook for Empty");
    EXPECT_EQ(Filled.ExtendedInfos(), "own text");
    // Filled has text of its own and never asks the hook. This check must stay above AddException,
    // which reads Empty's infos and so calls the hook again.
    EXPECT_EQ(HookCalls, 1);

    // The other exception's accessor is used, so its hook fallback applies.
    EExceptionEx Outer("Outer");
    Outer.AddException(Empty);
    EXPECT_EQ(Outer.ExtendedInfos(), "Classname: EExceptionEx\r\nMessage: Empty\r\nInformations: from hook for Empty");
    // No unit is stopped after this test, so the hook must be taken out by hand. Empty then gives
    // "" again: the hook's text was never stored in the exception.
    GlbExtendedInfosHook = nullptr;
    EXPECT_EQ(Empty.ExtendedInfos(), "");
}

TEST(Uq7cstExceptions, ClassesAndLogging)
{
    EXPECT_TRUE(EExceptionEx("x").MustLog());
    EXPECT_TRUE(EExceptionEx("x").InheritsFrom("Exception"));
    const ESecurityException Refused("refused");
    EXPECT_STREQ(Refused.ClassName(), "ESecurityException");
    EXPECT_TRUE(Refused.InheritsFrom("ETestAbort"));
    // A handler for EExceptionEx therefore does not catch a security exception.
    EXPECT_FALSE(Refused.InheritsFrom("EExceptionEx"));
}

TEST(Uq7cstValues, JsonKindNames)
{
    EXPECT_EQ(TypeJsonNames[tjString], "string");
    EXPECT_EQ(TypeJsonNames[tjBoolean], "bool");
    EXPECT_EQ(TypeJsonNames[tjDateTime], "date");
    EXPECT_EQ(TypeJsonNames[tjMemo], "text");
    EXPECT_EQ(TypeJsonNames[tjJsonString], "json");
}

TEST(Uq7cstValues, NativeLanguage)
{
    const struct { int Id; bool Native; } Cases[] = {{-1, true}, {0, true}, {1036, true}, {1033, false}, {3084, false}};
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Id);
        EXPECT_EQ(IsNativeLanguage(C.Id), C.Native);
    }
}

TEST(Uq7cstValues, SessionIdsRoundTripAsUnsigned)
{
    // The values surround 2147483648, the first one that no longer fits a signed 32-bit integer.
    const std::uint32_t Ids[] = {0, 1, 2147483647u, 2147483648u, 4294967295u};
    for (std::uint32_t Id : Ids) {
        SCOPED_TRACE(Id);
        EXPECT_EQ(StrToSessionID(SessionIDToStr(Id)), Id);
    }
    EXPECT_EQ(SessionIDToStr(4294967295u), "4294967295");
    // Negative text wraps modulo 2^32: 4294967296 - 1 = 4294967295.
    EXPECT_EQ(StrToSessionID("-1"), 4294967295u);  // written signed by an older peer

    // The two numbers are the first ones out of range on either side: 2^32, and one below the
    // lowest signed 32-bit value. A trailing blank is refused as well.
    for (const char* Bad : {"", "abc", "12 ", "4294967296", "-2147483649"}) {
        SCOPED_TRACE(Bad);
        ExpectRaises<EConvertError>([Bad] { StrToSessionID(Bad); }, "EConvertError",
                                    std::string("'") + Bad + "' is not a valid integer value");
    }
}
