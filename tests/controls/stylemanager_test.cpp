/*
 * Checks the style manager: which style and theme are current, whom it tells about changes, and
 * how the choice is kept in the registry and read from style sheets. The fixture gives a test its
 * own current folder, registry folder and freshly made manager. Recording clients and controls
 * then write their notifications into one shared log, so the order between listeners can be
 * compared as a list. Listeners are registered by address, so tests take their local ones out
 * before they end. The last test covers the control classes chosen by the office style.
 */
#include "stylemanager.h"

#include "actnthemes.h"
#include "officectrls.h"
#include "officestyle.h"

#include "actncolormaps.h"
#include "actnctrls.h"
#include "actnlists.h"
#include "actnmenus.h"
#include "menus.h"

#include "registry.h"

#include "appfolder.h"

#include "fileutil.h"

#include "sysutils.h"

#include "testfiles.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

namespace fs = std::filesystem;

// A fresh current folder (themes read their sheets by bare name there) and
// a fresh registry folder, both gone afterwards.
class TScratch
{
public:
    TScratch()
    {
        // The folder is made before the environment variable names it. The former value is copied
        // into a string, since setenv may invalidate the pointer that getenv returned.
        fs::create_directories(FPath / "registry");
        if (const char* Old = std::getenv("MONITEUR_REGISTRY_DIR"))
            FOldRegistry = Old;
        setenv("MONITEUR_REGISTRY_DIR", (FPath / "registry").c_str(), 1);
    }
    ~TScratch()
    {
        if (FOldRegistry.empty())
            unsetenv("MONITEUR_REGISTRY_DIR");
        else
            setenv("MONITEUR_REGISTRY_DIR", FOldRegistry.c_str(), 1);
    }
    TScratch(const TScratch&) = delete;
    TScratch& operator=(const TScratch&) = delete;
    const fs::path& Path() const { return FPath; }

private:
    TCurrentTempFolder FFolder;
    // Taken from FFolder, which therefore has to be declared first.
    fs::path FPath = FFolder.Path();
    std::string FOldRegistry;
};

// A relative name lands in the scratch folder, because that is the current folder. The stream
// closes on return, so the sheet is complete before a theme reads it.
void WriteFile(const fs::path& Name, const std::string& Text)
{
    std::ofstream Out(Name, std::ios::binary);
    Out << Text;
}

// The selected colour of the fixture sheets, one per file.
constexpr const char* XpSheet = "text#selected.menu { font: #FFFFFF; brush: #123456; gradient: none; }\n";

// A style manager made anew inside the scratch folders for each test, and
// made anew again afterwards for the tests that follow.
class StyleManager : public ::testing::Test
{
protected:
    // Scratch is already built at this point, so the sheet goes to the scratch folder and not to
    // the folder the tests were started from. The manager left by the previous test or by the
    // program start is ended before a new one is made.
    void SetUp() override
    {
        WriteFile("xp.css", XpSheet);
        UnitStyleManager.Finalize();
        UnitStyleManager.Initialize();
    }
    // Drops the styles, themes and listeners a test may have left behind. Scratch is destroyed
    // after this, so the scratch folder still exists while the managers change.
    void TearDown() override
    {
        UnitStyleManager.Finalize();
        UnitStyleManager.Initialize();
    }
    TScratch Scratch;
};

// Writes what it is told into a shared log.
class TRecordingClient : public IClientActionManager, public IControlStyleNotify
{
public:
    TRecordingClient(std::string AName, std::vector<std::string>& ALog) : Name(std::move(AName)), Log(ALog) {}
    // These objects live on the test's stack, so there is no reference count to keep; -1 is the
    // usual answer for that.
    int _AddRef() override { return -1; }
    int _Release() override { return -1; }
    void StyleChanged(TStyleManager*) override { Log.push_back(Name + ":style"); }
    void ColorMapChanged(TStyleManager*) override { Log.push_back(Name + ":colors"); }
    void EnabledChanged(TStyleManager*) override { Log.push_back(Name + ":enabled"); }
    void ControlStyleChanged(TStyleManager* Manager) override
    {
        Log.push_back(Name + ":control");
        Seen = Manager;
    }
    std::string Name;
    // A reference, not a copy: several recorders write to the same log, which is what makes their
    // relative order visible.
    std::vector<std::string>& Log;
    TStyleManager* Seen = nullptr;
};

TEST_F(StyleManager, ColorMapIsTheOfficeThemeReadFromTheCurrentFolderAndKept)
{
    ASSERT_NE(GlbStyleManager, nullptr);
    EXPECT_EQ(GlbStyleManager->Style(), OfficeStyle);
    EXPECT_EQ(DefaultActnBarStyle(), "Style Office");
    TCustomActionTheme* Map = GlbStyleManager->ColorMap();
    ASSERT_NE(Map, nullptr);
    EXPECT_EQ(Map->ClassType(), &TOfficeColorMap::ClassInfo);
    EXPECT_EQ(Map->CssFileName(), "xp.css");
    EXPECT_EQ(Map->Owner(), GlbStyleManager);
    // The sheet writes colours as red, green, blue, while a colour value holds red in its lowest
    // byte, so #123456 reads back as 0x563412.
    EXPECT_EQ(GetColorMapMenuStyle(Map, msItemSelected)->BrushColor(), 0x563412u);
    // A second request returns the same object, so the sheet is not turned into another theme on
    // each call.
    EXPECT_EQ(GlbStyleManager->ColorMap(), Map);
    EXPECT_EQ(CurrentColorMap(), Map);
}

// The manager keeps one theme per style. After two detours the office and XP styles must return
// the very objects seen before, which the pointer comparisons show.
TEST_F(StyleManager, AStyleSwitchedAwayAndBackReusesItsTheme)
{
    TCustomActionTheme* Office = GlbStyleManager->ColorMap();
    GlbStyleManager->SetStyle(XPStyle);
    TCustomActionTheme* XP = GlbStyleManager->ColorMap();
    EXPECT_EQ(XP->ClassType(), &TXPTheme::ClassInfo);
    // The platform's XP colours taken over from its own colour map.
    TXPColorMap Plain(nullptr);
    EXPECT_EQ(XP->SelectedColor(), Plain.SelectedColor());
    GlbStyleManager->SetStyle(StandardStyle);
    EXPECT_EQ(GlbStyleManager->ColorMap()->ClassType(), &TStandardTheme::ClassInfo);
    GlbStyleManager->SetStyle(OfficeStyle);
    EXPECT_EQ(GlbStyleManager->ColorMap(), Office);
    GlbStyleManager->SetStyle(XPStyle);
    EXPECT_EQ(GlbStyleManager->ColorMap(), XP);
}

// A style whose colour map is a plain one, not a theme.
class TPlainMapStyle : public TActionBarStyleEx
{
public:
    TClass GetColorMapClass(TCustomActionBar*) const override { return &TXPColorMap::ClassInfo; }
    std::string GetStyleName() const override { return "Plain map"; }
};

TEST_F(StyleManager, AnotherStylesColourMapThatIsNoThemeIsAnInvalidTypecast)
{
    TPlainMapStyle Plain;
    GlbStyleManager->SetStyle(&Plain);
    try {
        // SetStyle accepted the style without complaint; the map's class is checked when the
        // colour map is first asked for.
        GlbStyleManager->ColorMap();
        FAIL() << "no exception";
    } catch (const EInvalidCast& E) {
        EXPECT_EQ(E.Message(), "Invalid class typecast");
    }
    // The plain style is a local variable, so the manager has to let go of it before the test ends
    // and TearDown runs.
    GlbStyleManager->SetStyle(OfficeStyle);
}

// The stored name is compared with the class names of the styles, letter case included. A missing
// key, an empty value, a wrong case or an unknown name ends with the XP style, which is also the
// one set just before loading.
TEST_F(StyleManager, RegistryNamesTheStyleByItsClassWithLetterCase)
{
    const std::string Key = GlbStyleManager->GetRegistryKey();
    EXPECT_EQ(Key, "\\Software\\" + ExtractFileName(ModuleFileName()) + "\\Style");
    EXPECT_EQ(Key.find('.'), std::string::npos);
    const struct
    {
        const char* Value;  // nullptr: no key at all
        const char* Expected;  // the style's name afterwards
    } Cases[] = {
        {nullptr, "XP Style"},
        {"", "XP Style"},
        {"TOfficeStyleActionBars", "Style Office"},
        {"tofficestyleactionbars", "XP Style"},
        {"TUnknownStyle", "XP Style"},
        {"TPlatformStandardActionBarStyle", "Standard"},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Value ? C.Value : "(no key)");
        // Wiped for each case, so that the value written by the case before cannot be read by the
        // next one, above all by a case without a key.
        fs::remove_all(Scratch.Path() / "registry");
        fs::create_directories(Scratch.Path() / "registry");
        if (C.Value) {
            // The inner block closes this registry object before the manager reads the same key.
            TRegistry Reg;
            ASSERT_TRUE(Reg.OpenKey(Key, true));
            Reg.WriteString("Name", C.Value);
        }
        GlbStyleManager->SetStyle(XPStyle);
        GlbStyleManager->LoadFromRegistry();
        EXPECT_EQ(GlbStyleManager->Style()->GetStyleName(), C.Expected);
    }
    GlbStyleManager->SetStyle(OfficeStyle);
}

// Saves two styles in turn and reads the value back through a separate registry object. What is
// written is the class name, the same kind of text the loading test feeds in, and not the display
// name "Style Office".
TEST_F(StyleManager, SaveWritesTheStylesClassName)
{
    const struct
    {
        TActionBarStyleEx* Style;
        const char* Name;
    } Cases[] = {{OfficeStyle, "TOfficeStyleActionBars"}, {XPStyle, "TPlatformXPActionBarStyle"}};
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Name);
        GlbStyleManager->SetStyle(C.Style);
        GlbStyleManager->SaveToRegistry();
        TRegistry Reg;
        ASSERT_TRUE(Reg.OpenKeyReadOnly(GlbStyleManager->GetRegistryKey()));
        EXPECT_EQ(Reg.ReadString("Name"), C.Name);
    }
    GlbStyleManager->SetStyle(OfficeStyle);
}

TEST_F(StyleManager, ARegisteredClientIsToldAtOnceAndFollowsTheStyle)
{
    std::vector<std::string> Log;
    TRecordingClient A("a", Log);
    GlbStyleManager->RegisterClient(&A);
    // Registering brings the client up to date at once: first the enabled state, then the style.
    EXPECT_EQ(Log, (std::vector<std::string>{"a:enabled", "a:style"}));
    GlbStyleManager->UnregisterClient(&A);
    GlbStyleManager->UnregisterClient(&A);  // unknown now: ignored

    GlbStyleManager->SetStyle(XPStyle);
    // Made while the XP style is current, the client manager takes over that style and its colour
    // map without a call from the test.
    TClientActionManager Client(nullptr);
    EXPECT_EQ(Client.Style(), XPStyle);
    EXPECT_EQ(Client.ColorMap(), GlbStyleManager->ColorMap());
    int Told = 0;
    struct TCounter : TObject
    {
        int* Count;
        void Changed(TObject*) { ++*Count; }
    } Counter;
    Counter.Count = &Told;
    // Attached after the client was made, so the notifications of its own registration are not in
    // the count.
    Client.OnStyleChanged = TNotifyEvent(&Counter, &TCounter::Changed);
    GlbStyleManager->SetStyle(OfficeStyle);
    EXPECT_EQ(Client.Style(), OfficeStyle);
    // Its own change, then once more for the style manager.
    EXPECT_EQ(Told, 2);
}

TEST_F(StyleManager, NotifiesClientsLastFirstThenControlsFirstFirst)
{
    std::vector<std::string> Log;
    TRecordingClient A("a", Log), B("b", Log), C("c", Log), X("x", Log), Y("y", Log);
    for (TRecordingClient* Client : {&A, &B, &C})
        GlbStyleManager->RegisterClient(Client);
    GlbStyleManager->RegisterControl(&X);
    GlbStyleManager->RegisterControl(&Y);
    // A control, too, is told as soon as it registers, and it receives the manager that is
    // calling.
    EXPECT_EQ(X.Seen, GlbStyleManager);
    // The cases run in order on one manager and leave their changes in place. The first one
    // switches the manager off, and the check after the loop relies on it still being off.
    const struct
    {
        const char* Name;
        void (*Run)();
        const char* Kind;
    } Cases[] = {
        {"enabled", [] { GlbStyleManager->SetEnabled(false); }, "enabled"},
        {"style", [] { GlbStyleManager->SetStyle(XPStyle); }, "style"},
        {"colours", [] { GlbStyleManager->ColorMap()->SetSelectedColor(0x00010203); }, "colors"},
        {"load", [] { GlbStyleManager->LoadCss("other.css"); }, "style"},
    };
    for (const auto& Case : Cases) {
        SCOPED_TRACE(Case.Name);
        Log.clear();
        Case.Run();
        const std::string K = Case.Kind;
        // A sheet loaded writes its colours first, each one told.
        ASSERT_GE(Log.size(), 5u);
        // Three clients and two controls make five entries per round: clients from the last
        // registered to the first, then controls in order of registration. Loading a sheet may put
        // colour rounds in front, so the last five are compared and the exact length is checked
        // for the other cases alone.
        const std::vector<std::string> Last(Log.end() - 5, Log.end());
        EXPECT_EQ(Last, (std::vector<std::string>{"c:" + K, "b:" + K, "a:" + K, "x:control", "y:control"}));
        if (std::string(Case.Name) != "load") {
            EXPECT_EQ(Log.size(), 5u);
        }
    }
    Log.clear();
    GlbStyleManager->SetEnabled(false);  // unchanged: nobody is told
    EXPECT_TRUE(Log.empty());
    EXPECT_FALSE(GlbStyleManager->Enabled());
    GlbStyleManager->UnRegisterControl(&X);
    GlbStyleManager->UnregisterClient(&B);
    GlbStyleManager->SetEnabled(true);
    // The two that left are missing, and the others keep their order.
    EXPECT_EQ(Log, (std::vector<std::string>{"c:enabled", "a:enabled", "y:control"}));
    // The remaining recorders are local variables, so they are taken out before they go out of
    // scope.
    GlbStyleManager->UnregisterClient(&A);
    GlbStyleManager->UnregisterClient(&C);
    GlbStyleManager->UnRegisterControl(&Y);
}

// Unregisters a listener (itself or another) the first time it is told.
class TLeavingClient : public TRecordingClient
{
public:
    using TRecordingClient::TRecordingClient;
    void EnabledChanged(TStyleManager* Manager) override
    {
        TRecordingClient::EnabledChanged(Manager);
        // The exchange empties the field before the call, so the listener is removed once even if
        // another notification comes in meanwhile. The entry is logged before that, so a listener
        // that removes itself still shows up in the round.
        if (auto* Leaving = std::exchange(LeavingClient, nullptr))
            GlbStyleManager->UnregisterClient(Leaving);
    }
    void ControlStyleChanged(TStyleManager* Manager) override
    {
        TRecordingClient::ControlStyleChanged(Manager);
        if (auto* Leaving = std::exchange(LeavingControl, nullptr))
            GlbStyleManager->UnRegisterControl(Leaving);
    }
    IClientActionManager* LeavingClient = nullptr;
    IControlStyleNotify* LeavingControl = nullptr;
};

// Guards the manager's walk through its lists while they shrink. Take x, y, z at places 0, 1, 2:
// when y takes out x, z moves from 2 to 1, and a plain index going on to 2 would miss it. One who
// already had its turn stays in the log; one taken out before its turn must not be told.
TEST_F(StyleManager, AListenerThatLeavesWhileToldMakesNoOtherMissItsTurn)
{
    // Clients are told last first (c, b, a), controls first first (x, y, z);
    // Who leaves when told, and whom it takes out.
    const struct
    {
        const char* Name;
        char Who, Leaving;
        bool Controls;
        std::vector<std::string> Told;
    } Cases[] = {
        {"a control itself", 'x', 'x', true, {"x:control", "y:control", "z:control"}},
        {"a control one told before it", 'y', 'x', true, {"x:control", "y:control", "z:control"}},
        {"a control one after it", 'x', 'y', true, {"x:control", "z:control"}},
        {"the last control itself", 'z', 'z', true, {"x:control", "y:control", "z:control"}},
        {"a client itself", 'c', 'c', false, {"c:enabled", "b:enabled", "a:enabled"}},
        {"a client one told before it", 'b', 'c', false, {"c:enabled", "b:enabled", "a:enabled"}},
        {"a client one after it", 'c', 'b', false, {"c:enabled", "a:enabled"}},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Name);
        std::vector<std::string> Log;
        TLeavingClient A("a", Log), B("b", Log), Cl("c", Log), X("x", Log), Y("y", Log), Z("z", Log);
        const auto Named = [&](char N) -> TLeavingClient* {
            for (TLeavingClient* L : {&A, &B, &Cl, &X, &Y, &Z})
                if (L->Name[0] == N)
                    return L;
            return nullptr;
        };
        if (C.Controls) {
            for (TLeavingClient* L : {&X, &Y, &Z})
                GlbStyleManager->RegisterControl(L);
            // Set after the registrations, because registering already notifies the control and
            // would use up the order to leave too early. The same holds for the clients below.
            Named(C.Who)->LeavingControl = Named(C.Leaving);
        } else {
            for (TLeavingClient* L : {&A, &B, &Cl})
                GlbStyleManager->RegisterClient(L);
            Named(C.Who)->LeavingClient = Named(C.Leaving);
        }
        // Removes the entries made by registering, leaving just the round under test.
        Log.clear();
        // Flipping the state guarantees a real change; setting the same value again would tell
        // nobody.
        GlbStyleManager->SetEnabled(!GlbStyleManager->Enabled());
        EXPECT_EQ(Log, C.Told);
        // One of these has already left during the round; unregistering it a second time is
        // ignored.
        for (TLeavingClient* L : {&X, &Y, &Z})
            GlbStyleManager->UnRegisterControl(L);
        for (TLeavingClient* L : {&A, &B, &Cl})
            GlbStyleManager->UnregisterClient(L);
        // Every one gone, whoever left when: a round tells nobody.
        Log.clear();
        // This second flip also brings the enabled state back to what it was before the case.
        GlbStyleManager->SetEnabled(!GlbStyleManager->Enabled());
        EXPECT_TRUE(Log.empty());
    }
}

// The current style's name is the file name without folder and extension, for a full path as well
// as a relative one. The blue #0000FF reads back as 0xFF0000 because blue sits in the highest of
// the three bytes.
TEST_F(StyleManager, LoadCssTakesTheBaseNameWhateverTheFolder)
{
    fs::create_directories("themes");
    WriteFile("themes/blue.css", "text#selected.menu { brush: #0000FF; }\n");
    GlbStyleManager->LoadCss((Scratch.Path() / "themes" / "blue.css").string());
    EXPECT_EQ(GlbStyleManager->CurrentStyle(), "blue");
    EXPECT_EQ(GetColorMapMenuStyle(GlbStyleManager->ColorMap(), msItemSelected)->BrushColor(), 0xFF0000u);
    GlbStyleManager->LoadCss("themes/blue.css");
    EXPECT_EQ(GlbStyleManager->CurrentStyle(), "blue");
}

TEST_F(StyleManager, RefreshReadsTheSheetAgainAndTellsTheStyle)
{
    TCustomActionTheme* Map = GlbStyleManager->ColorMap();
    EXPECT_EQ(GetColorMapMenuStyle(Map, msItemSelected)->BrushColor(), 0x563412u);
    // Overwrites the sheet after the theme has read it, so the new colour can only appear if the
    // refresh reads the file again.
    WriteFile("xp.css", "text#selected.menu { brush: #00FF00; }\n");
    std::vector<std::string> Log;
    TRecordingClient A("a", Log);
    GlbStyleManager->RegisterClient(&A);
    Log.clear();
    GlbStyleManager->Refresh();
    // The theme object stays and is refilled, so pointers to it that others hold remain valid.
    EXPECT_EQ(GlbStyleManager->ColorMap(), Map);
    EXPECT_EQ(GetColorMapMenuStyle(Map, msItemSelected)->BrushColor(), 0x00FF00u);
    ASSERT_FALSE(Log.empty());
    // The last entry is compared because the colours being read may be reported before the style
    // is.
    EXPECT_EQ(Log.back(), "a:style");
    GlbStyleManager->UnregisterClient(&A);
}

TEST(ColorMapList, OwnsItsPairsAndFindsTheFirstOfAStyle)
{
    TColorMapList List;
    TXPTheme First(nullptr), Second(nullptr);
    List.Add(XPStyle, &First);
    List.Add(XPStyle, &Second);
    // Without arguments the list makes a pair with both fields null, to be filled in later. A
    // class may be given instead, but one that is not a pair's class is refused with an invalid
    // cast.
    TColorMapItem* Empty = List.Add();
    EXPECT_EQ(Empty->aStyle, nullptr);
    EXPECT_EQ(List.Add(&TColorMapItem::ClassInfo)->aColorMap, nullptr);
    EXPECT_EQ(List.Count(), 4);
    // Two pairs share the XP style, and the search returns the earlier one. A style that is not in
    // the list gives null.
    EXPECT_EQ(List.Find(XPStyle), &First);
    EXPECT_EQ(List.Find(StandardStyle), nullptr);
    EXPECT_EQ(List.getItem(1)->aColorMap, &Second);
    EXPECT_THROW(List.Add(&TXPTheme::ClassInfo), EInvalidCast);
    // Clear removes the pairs; the two themes they point to are local variables and live until the
    // test ends.
    List.Clear();
    EXPECT_EQ(List.Count(), 0);
}

// A client action manager made before the style manager starts, or freed
// after it ends, neither registers nor reaches the missing manager.
TEST_F(StyleManager, ClientsOutsideTheManagersLifeLeaveItAlone)
{
    UnitStyleManager.Finalize();
    EXPECT_EQ(GlbStyleManager, nullptr);
    EXPECT_EQ(CurrentColorMap(), nullptr);
    auto Early = std::make_unique<TClientActionManager>(nullptr);
    // With no manager there is no colour map to borrow, and null comes back instead of an error.
    EXPECT_EQ(Early->ColorMap(), nullptr);
    UnitStyleManager.Initialize();
    auto Late = std::make_unique<TClientActionManager>(nullptr);
    // This one was made without a manager and is freed while one exists, so it has no registration
    // to undo. The other takes the opposite path: registered with a manager, freed after that
    // manager has ended.
    Early.reset();
    UnitStyleManager.Finalize();
    Late.reset();
    // Leaves a running manager for TearDown to end.
    UnitStyleManager.Initialize();
}

// The class of a control depends first on the kind of bar and, on toolbars and customize bars,
// also on the item. The same parent item becomes a drop-down button on a toolbar, a menu button on
// the main menu and a menu item in a popup.
TEST(OfficeStyle, HandsOutTheOfficeClassesPerKindOfBar)
{
    TActionClients Items;
    TActionClientItem* Plain = Items.Add();
    TActionClientItem* Parent = Items.Add();
    Parent->Items().Add();
    TStaticListAction StaticList(nullptr);
    TVirtualListAction VirtualList(nullptr);
    TActionClientItem* Listed = Items.Add();
    Listed->SetAction(&StaticList);
    TActionClientItem* Virtual = Items.Add();
    Virtual->SetAction(&VirtualList);
    TCustomActionToolBar Tool(nullptr);
    TCustomActionMainMenuBar Main(nullptr);
    TCustomActionPopupMenu Popup(nullptr);
    TCustomizeActionBar Customize(nullptr);
    TCustomActionBar Other(nullptr);
    TActionClients Buttons;
    Buttons.Add()->SetCaption("Button");
    // The toolbar needs its clients before the customize bar is tied to it: the add/remove entry
    // fetched below comes from the additional items that exist after that step.
    Tool.SetActionClient(&Buttons);
    Customize.SetToolBar(&Tool);
    ASSERT_NE(Customize.AdditionalItems(), nullptr);
    TActionClientItem* Entry = Customize.AdditionalItems()->Items().ActionClients(0);
    const struct
    {
        const char* Name;
        TCustomActionBar* Bar;
        TActionClientItem* Item;
        TClass Expected;
    } Cases[] = {
        {"toolbar, sub-items", &Tool, Parent, &TOfficeStyleDropDownBtn::ClassInfo},
        {"toolbar, static list", &Tool, Listed, &TCustomComboControl::ClassInfo},
        {"toolbar, virtual list", &Tool, Virtual, &TCustomComboControl::ClassInfo},
        {"toolbar, plain", &Tool, Plain, &TOfficeStyleButton::ClassInfo},
        {"main menu", &Main, Parent, &TOfficeStyleMenuButton::ClassInfo},
        {"customize, plain", &Customize, Plain, &TOfficeStyleMenuItem::ClassInfo},
        {"customize, add/remove entry", &Customize, Entry, &TOfficeStyleAddRemoveItem::ClassInfo},
        {"popup", &Popup, Parent, &TOfficeStyleMenuItem::ClassInfo},
        {"other", &Other, Plain, &TOfficeStyleButton::ClassInfo},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Name);
        EXPECT_EQ(OfficeStyle->GetControlClass(C.Bar, C.Item), C.Expected);
    }
    EXPECT_EQ(OfficeStyle->GetPopupClass(&Tool), &TOfficeStyleCustomizePopup::ClassInfo);
    EXPECT_EQ(OfficeStyle->GetPopupClass(&Main), &TOfficeStylePopupMenu::ClassInfo);
    EXPECT_EQ(OfficeStyle->GetPopupClass(&Popup), &TOfficeStylePopupMenu::ClassInfo);
    EXPECT_EQ(OfficeStyle->GetAddRemoveItemClass(&Tool), &TOfficeStyleAddRemoveItem::ClassInfo);
    EXPECT_EQ(OfficeStyle->GetScrollBtnClass(), &TOfficeStyleToolScrollBtn::ClassInfo);
    EXPECT_EQ(OfficeStyle->GetColorMapClass(&Popup), &TOfficeColorMap::ClassInfo);
    EXPECT_EQ(OfficeStyle->GetStyleName(), "Style Office");
    // The style can also be looked up by its display name, which yields the same object and not
    // another instance.
    EXPECT_EQ(FindActnBarStyle("Style Office"), OfficeStyle);
    // Cuts the links before the locals are destroyed in reverse order. Buttons goes before the
    // toolbar that uses it, and the two list actions go before the items that refer to them.
    Customize.SetToolBar(nullptr);
    Tool.SetActionClient(nullptr);
    Listed->SetAction(nullptr);
    Virtual->SetAction(nullptr);
}

} // namespace
