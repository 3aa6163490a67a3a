#include "uq7registry.h"

#include "settingstest.h"

#include "strlists.h"
#include "sysutils.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Lines = std::vector<std::string>;

// The absolute key of a sub-path of the product.
std::string Abs(std::string_view SubPath)
{
    return std::string(RegistryProductPrefix) + std::string(SubPath);
}

Lines TextOf(TnodeIniFile& Ini)
{
    TStringList List;
    Ini.GetStrings(List);
    return Items(List);
}

TEST(RegistryKeys, KeyToSection)
{
    const struct { std::string_view Key, Section; } Cases[] = {
        {"\\SOFTWARE\\Tarvel\\Brontel\\Preferences\\Reporting\\", "preferences\\reporting"},
        {"Preferences\\Reporting", "preferences\\reporting"},
        {"\\Other\\Key", "\\other\\key"},
        {"\\SOFTWARE\\Tarvel\\Brontel\\", ""},
        {"\\software\\tarvel\\brontel\\X", "\\software\\tarvel\\brontel\\x"},
        {"A\\\\B\\\\\\\\C", "a\\b\\\\c"},
        {"Prefix\\SOFTWARE\\Tarvel\\Brontel\\Tail", "prefixtail"},
        {"\u00C9t\u00C9\\", "\u00C9t\u00C9"},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Key);
        EXPECT_EQ(KeyToSection(C.Key), C.Section);
    }
    EXPECT_TRUE(IsRelativeKey("Preferences"));
    EXPECT_FALSE(IsRelativeKey("\\Preferences"));
    EXPECT_EQ(StripRegistryPrefix("\\SOFTWARE\\Tarvel\\Brontel\\A\\"), "A\\");
}

TEST(RegistryKeys, TheProductRootIsTheEmptySectionWhereNothingIsKept)
{
    TCustomdbmRegistry Reg;
    EXPECT_TRUE(Reg.OpenKey("\\SOFTWARE\\Tarvel\\Brontel\\", false));
    EXPECT_EQ(Reg.CurrentSection(), "");
    Reg.WriteString("v", "1");
    EXPECT_TRUE(Reg.Modify());
    EXPECT_TRUE(TextOf(Reg).empty());
    EXPECT_EQ(Reg.ReadString("v"), "");
    EXPECT_FALSE(Reg.ValueExists("v"));
}

TEST(RegistryKeys, OpeningAMissingKeyCreatesItOnlyWhenAsked)
{
    TCustomdbmRegistry Reg;
    EXPECT_FALSE(Reg.OpenKey("\\SOFTWARE\\Tarvel\\Brontel\\Preferences\\Reporting", false));
    EXPECT_FALSE(Reg.Modify());
    EXPECT_EQ(Reg.CurrentSection(), "");

    EXPECT_TRUE(Reg.OpenKey("\\SOFTWARE\\Tarvel\\Brontel\\Preferences\\Reporting", true));
    EXPECT_TRUE(Reg.Modify());
    EXPECT_EQ(Reg.CurrentSection(), "preferences\\reporting");
    EXPECT_EQ(Reg.CurrentPath(), "\\SOFTWARE\\Tarvel\\Brontel\\preferences\\reporting");
    EXPECT_FALSE(Reg.KeyExists("Preferences\\Reporting"));
    Reg.WriteInteger("Mode", 3);
    EXPECT_TRUE(Reg.KeyExists("Preferences\\Reporting"));
    EXPECT_TRUE(Reg.KeyExists("\\SOFTWARE\\Tarvel\\Brontel\\PREFERENCES"));
    EXPECT_EQ(Reg.ReadInteger("mode"), 3);
    EXPECT_EQ(TextOf(Reg), (Lines{"[preferences\\reporting]", "Mode=3", ""}));

    Reg.CloseKey();
    EXPECT_EQ(Reg.CurrentPath(), "");
    EXPECT_EQ(Reg.ReadInteger("mode"), 0);
}

TEST(RegistryKeys, ARelativeKeyOpensBelowTheOpenKey)
{
    TCustomdbmRegistry Reg;
    ASSERT_TRUE(Reg.OpenKey("a", true));
    Reg.WriteString("x", "1");
    EXPECT_FALSE(Reg.OpenKey("b", false));
    EXPECT_EQ(Reg.CurrentSection(), "a");
    EXPECT_TRUE(Reg.OpenKey("B", true));
    EXPECT_EQ(Reg.CurrentSection(), "a\\b");
    Reg.WriteString("y", "2");
    EXPECT_TRUE(Reg.OpenKey("\\SOFTWARE\\Tarvel\\Brontel\\a", false));
    EXPECT_EQ(Reg.CurrentSection(), "a");

    TStringList Keys;
    Reg.GetKeyNames(Keys);
    EXPECT_EQ(Items(Keys), Lines{"b"});
    TStringList Names;
    Reg.GetValueNames(Names);
    EXPECT_EQ(Items(Names), Lines{"x"});
    Reg.Terminate();
    EXPECT_EQ(Reg.CurrentSection(), "");
}

TEST(RegistryKeys, ReadOnlyKeysAndClosedKeysSkipWritesButCountThem)
{
    TCustomdbmRegistry Reg;
    Reg.WriteString("free", "1");
    EXPECT_TRUE(Reg.Modify());
    EXPECT_TRUE(TextOf(Reg).empty());

    TCustomdbmRegistry Other;
    ASSERT_TRUE(Other.OpenKey("k", true));
    Other.WriteString("v", "old");
    ASSERT_TRUE(Other.OpenKeyReadOnly("\\SOFTWARE\\Tarvel\\Brontel\\k"));
    Other.WriteString("v", "new");
    Other.WriteBool("b", true);
    Other.WriteFloat("f", 1.5);
    EXPECT_EQ(Other.ReadString("v"), "old");
    EXPECT_FALSE(Other.ValueExists("b"));
    // Opening again restores writing.
    ASSERT_TRUE(Other.OpenKey(Abs("k"), false));
    Other.WriteString("v", "new");
    EXPECT_EQ(Other.ReadString("v"), "new");
}

TEST(RegistryKeys, TypedValuesOfTheOpenKey)
{
    TFormatSettingsScope French(FrenchFormatSettings());
    TCustomdbmRegistry Reg;
    ASSERT_TRUE(Reg.OpenKey("Preferences", true));
    Reg.WriteBool("b", true);
    Reg.WriteFloat("f", 2.5);
    Reg.WriteDate("d", EncodeDate(2024, 1, 31));
    Reg.WriteString("bad", "x");
    EXPECT_TRUE(Reg.ReadBool("b"));
    EXPECT_EQ(Reg.ReadFloat("f"), 2.5);
    EXPECT_EQ(Reg.ReadString("f"), "2,5");
    EXPECT_EQ(Reg.ReadDate("d"), EncodeDate(2024, 1, 31));
    EXPECT_EQ(Reg.ReadInteger("bad"), 0);
    EXPECT_EQ(Reg.ReadInteger("missing", 7), 7);
    EXPECT_EQ(Reg.ReadInteger("bad", 7), 0);
    EXPECT_EQ(Reg.ReadBool("missing", true), true);
    EXPECT_EQ(Reg.ReadString("missing", "dflt"), "dflt");
    EXPECT_EQ(Reg.ReadString("bad", "dflt"), "x");
    EXPECT_EQ(Reg.ReadDateTime("missing"), 0);
    EXPECT_EQ(Reg.ReadTime("missing"), 0);
}

TEST(RegistryKeys, DeleteAndEraseKeys)
{
    TCustomdbmRegistry Reg;
    ASSERT_TRUE(Reg.OpenKey("a\\b", true));
    Reg.WriteString("v", "1");
    ASSERT_TRUE(Reg.OpenKey(Abs("a"), true));
    Reg.WriteString("w", "2");
    Reg.WriteString("x", "3");

    Reg.DeleteIniKey("a", "x");
    EXPECT_FALSE(Reg.ValueExists("x"));
    Reg.EraseIniSection("\\SOFTWARE\\Tarvel\\Brontel\\A\\");
    EXPECT_FALSE(Reg.ValueExists("w"));
    EXPECT_TRUE(Reg.KeyExists("a"));
    EXPECT_TRUE(Reg.DeleteKey("A"));
    EXPECT_FALSE(Reg.KeyExists("a\\b"));
    EXPECT_FALSE(Reg.DeleteKey("A"));
}

TEST(RegistryKeys, RenameKeyMovesEachSectionWithItsOwnValues)
{
    TCustomdbmRegistry Reg;
    ASSERT_TRUE(Reg.OpenKey("x", true));
    Reg.WriteString("v", "1");
    ASSERT_TRUE(Reg.OpenKey("z", true));
    Reg.WriteString("w", "2");
    ASSERT_TRUE(Reg.OpenKey(Abs("keep"), true));
    Reg.WriteString("k", "3");
    ASSERT_TRUE(Reg.OpenKey(Abs("x\\z"), false));

    EXPECT_TRUE(Reg.RenameKey("x", "\\SOFTWARE\\Tarvel\\Brontel\\Y"));
    EXPECT_EQ(TextOf(Reg), (Lines{"[keep]", "k=3", "", "[y]", "v=1", "", "[y\\z]", "w=2", ""}));
    EXPECT_FALSE(Reg.KeyExists("x"));
    EXPECT_EQ(Reg.CurrentSection(), "y\\z");
}

TEST(RegistryKeys, RenameKeyOverwritesValuesOfTheSameName)
{
    TCustomdbmRegistry Reg;
    ASSERT_TRUE(Reg.OpenKey("x", true));
    Reg.WriteString("v", "new");
    ASSERT_TRUE(Reg.OpenKey(Abs("y"), true));
    Reg.WriteString("v", "old");
    Reg.WriteString("u", "kept");
    EXPECT_TRUE(Reg.RenameKey("x", "y"));
    EXPECT_EQ(TextOf(Reg), (Lines{"[y]", "u=kept", "v=new", ""}));
    EXPECT_EQ(Reg.CurrentSection(), "y");
}

TEST(RegistryKeys, RenameKeyOntoTheSameSectionOrBelowKeepsEveryValue)
{
    const struct { std::string_view New; Lines Expected; } Cases[] = {
        {"X", {"[x]", "v=1", "", "[x\\z]", "w=2", ""}},
        {"x\\", {"[x]", "v=1", "", "[x\\z]", "w=2", ""}},
        {"x\\y", {"[x\\y]", "v=1", "", "[x\\y\\z]", "w=2", ""}},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.New);
        TCustomdbmRegistry Reg;
        ASSERT_TRUE(Reg.OpenKey("x\\z", true));
        Reg.WriteString("w", "2");
        ASSERT_TRUE(Reg.OpenKey(Abs("x"), true));
        Reg.WriteString("v", "1");
        EXPECT_TRUE(Reg.RenameKey("x", C.New));
        EXPECT_EQ(TextOf(Reg), C.Expected);
    }
}

TEST(RegistryKeys, RenameKeyToAKeyWithALineBreakChangesNothing)
{
    TCustomdbmRegistry Reg;
    ASSERT_TRUE(Reg.OpenKey("x", true));
    Reg.WriteString("v", "1");
    try {
        Reg.RenameKey("x", "y\r\n[evil]");
        FAIL() << "no exception";
    } catch (const Exception& E) {
        EXPECT_EQ(E.Message(), "Saut de ligne dans un nom de section ini.");
    }
    EXPECT_EQ(TextOf(Reg), (Lines{"[x]", "v=1", ""}));
    EXPECT_EQ(Reg.CurrentSection(), "x");
}

TEST(RegistryKeys, RegistryWritesRefuseLineBreaks)
{
    TCustomdbmRegistry Reg;
    ASSERT_TRUE(Reg.OpenKey("k", true));
    EXPECT_THROW(Reg.WriteString("v", "a\nb"), Exception);
    EXPECT_THROW(Reg.WriteString("v\r", "a"), Exception);
    EXPECT_TRUE(TextOf(Reg).empty());
    ASSERT_TRUE(Reg.OpenKey("\\bad\nkey", true));
    EXPECT_THROW(Reg.WriteInteger("v", 1), Exception);
    EXPECT_TRUE(TextOf(Reg).empty());
}

// A configuration that turns the registry off.
class TDisabledConfig final : public TGlbRegistryConfig
{
public:
    bool glbDisableRegistry() override { return true; }
};

class TConfigScope
{
public:
    explicit TConfigScope(TGlbRegistryConfig& Config) : FSaved(GlbRegistryConfigClass) { GlbRegistryConfigClass = &Config; }
    ~TConfigScope() { GlbRegistryConfigClass = FSaved; }
    TConfigScope(const TConfigScope&) = delete;
    TConfigScope& operator=(const TConfigScope&) = delete;

private:
    TGlbRegistryConfig* FSaved;
};

TEST(RegistryKeys, TheDefaultConfiguration)
{
    EXPECT_FALSE(GlbRegistryConfigClass->glbDisableRegistry());
    EXPECT_TRUE(GlbRegistryConfigClass->glbShareRegistry());
    GlbRegistryConfigClass->GlbSetDisableRegistry(true);
    EXPECT_FALSE(GlbRegistryConfigClass->glbDisableRegistry());
}

TEST(RegistryKeys, ADisabledRegistryAnswersFalse)
{
    TCustomdbmRegistry Reg;
    ASSERT_TRUE(Reg.OpenKey("x", true));
    Reg.WriteString("v", "1");
    Reg.CloseKey();

    TDisabledConfig Disabled;
    TConfigScope Scope(Disabled);
    EXPECT_FALSE(Reg.OpenKey("x", true));
    EXPECT_FALSE(Reg.CreateKey("y"));
    EXPECT_FALSE(Reg.OpenKeyReadOnly("x"));
    EXPECT_FALSE(Reg.KeyExists("x"));
    EXPECT_FALSE(Reg.DeleteKey("x"));
    EXPECT_FALSE(Reg.RenameKey("x", "y"));
    EXPECT_EQ(Reg.CurrentSection(), "");
    EXPECT_EQ(TextOf(Reg), (Lines{"[x]", "v=1", ""}));
}

// A store whose string reads fail.
class TFailingRegistry : public TCustomdbmRegistry
{
public:
    using TCustomdbmRegistry::ReadString;
    std::string ReadString(std::string_view, std::string_view, std::string_view) override
    {
        throw EConvertError("broken");
    }
};

TEST(RegistryKeys, AFailingReadReportsTheValueName)
{
    TFailingRegistry Reg;
    ASSERT_TRUE(Reg.OpenKey("k", true));
    Reg.WriteString("Mode", "1");
    const struct { const char* Kind; std::function<void()> Read; } Cases[] = {
        {"string", [&] { Reg.ReadString("Mode"); }},
        {"integer", [&] { Reg.ReadInteger("Mode"); }},
        {"bool", [&] { Reg.ReadBool("Mode"); }},
        {"float", [&] { Reg.ReadFloat("Mode"); }},
        {"date", [&] { Reg.ReadDate("Mode"); }},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Kind);
        try {
            C.Read();
            ADD_FAILURE() << "no exception";
        } catch (const Exception& E) {
            EXPECT_STREQ(E.ClassName(), "Exception");
            EXPECT_EQ(E.Message(), "Echec de lecture de la clé de registre Mode");
        }
    }
}

TEST(RegistryKeys, TheInterfaceCountsReferencesFromOne)
{
    auto* Reg = new TCustomdbmRegistry;
    IRegistry* Intf = Reg;
    EXPECT_EQ(Intf->_AddRef(), 2);
    EXPECT_TRUE(Intf->OpenKey("Preferences", true));
    Intf->WriteBool("b", true);
    EXPECT_TRUE(Intf->ReadBool("b"));
    EXPECT_EQ(Intf->CurrentPath(), "\\SOFTWARE\\Tarvel\\Brontel\\preferences");
    Intf->SetRootKey(0x80000001u);
    EXPECT_EQ(Intf->RootKey(), 0x80000001u);

    void* Obj = nullptr;
    EXPECT_EQ(Reg->QueryInterface(IRegistry::IID, Obj), S_OK);
    EXPECT_EQ(Obj, static_cast<void*>(Intf));
    EXPECT_EQ(Intf->_Release(), 2);
    const TGUID Other = {0x12345678, 0, 0, {0, 0, 0, 0, 0, 0, 0, 1}};
    EXPECT_EQ(Reg->QueryInterface(Other, Obj), E_NOINTERFACE);
    EXPECT_EQ(Obj, nullptr);

    EXPECT_EQ(Intf->_Release(), 1);
    EXPECT_EQ(Intf->_Release(), 0);  // frees the object
}

} // namespace
