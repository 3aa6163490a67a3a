/*
 * Tests how action themes turn style sheets into colours and menu styles. The constructor already
 * reads the sheet, so a test first makes a temporary folder, puts a sheet there under the name the
 * theme will look for, and then builds the theme. Later edits of the file reach the theme through
 * Refresh or a change of file name. The first tests call the colour parser directly, the middle
 * ones go through the Find readers and the theme's properties, and the last ones paint the styles
 * into a bitmap and read its pixels. Colours are compared as 0xBBGGRR, with red in the lowest
 * byte.
 */
#include "actnthemes.h"
#include "gstyles.h"

#include "gdipdraw.h"
#include "xmlcss.h"

#include "actncolormaps.h"
#include "graphics.h"
#include "graphutil.h"

#include "sysutils.h"

#include "testfiles.h"

#include <QImage>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

namespace {

namespace fs = std::filesystem;

// The stream is a temporary that dies at the end of the statement, so the text is flushed and the
// file closed before a theme reads it. Truncation lets a test replace a sheet it wrote earlier,
// and binary mode keeps the line ends as given.
void WriteFile(const std::string& Name, const std::string& Text)
{
    std::ofstream(Name, std::ios::binary | std::ios::trunc) << Text;
}

// Copies a stored sheet into the current folder under the name the theme expects. The copy throws
// if the fixture is absent, so a wrong fixture name shows up as a failed test and not as a theme
// quietly using its defaults.
void CopyFixture(const std::string& Fixture, const std::string& Name)
{
    fs::copy_file(FixturePath(Fixture), Name, fs::copy_options::overwrite_existing);
}

// Counts notifications. It derives from TObject, and Changed takes the sender, so that the method
// can be bound to a TNotifyEvent.
class TChangeCounter : public TObject
{
public:
    void Changed(TObject*) { ++Count; }
    int Count = 0;
};

// The themes' own default highlight: red C6, green D3, blue EF. It is not the CSS colour of the
// same name, which the parser test below expects as 0x00E6D8AD.
constexpr TColor LightBlue = 0x00EFD3C6;

// ---------------------------------------------------------------------------
// Colour texts

TEST(ParseCssColor, Forms)
{
    // Alpha goes into the top byte unless the text has eight digits and brings its own. After #
    // the digits run red, green, blue, so #102030 with alpha 0x40 becomes 0x40302010; after $ they
    // are already in TColor order, so $102030 stays 0x00102030. In rgb(), 50% gives 0x80, 10.9 is
    // cut to 0x0A, x counts as 0, and 300 keeps its low byte, 300 - 256 = 0x2C. An unknown name
    // gives 0xFF000000 and raises nothing.
    const struct { const char* Text; std::uint8_t Alpha; std::uint32_t Color; } Cases[] = {
        {"#f00", 0, 0x000000FF},         {"$00f", 0, 0x000000FF},        {"#80FF0000", 0, 0x800000FF},
        {"rgb(255, 0, 50%)", 0, 0x008000FF}, {"#102030", 0x40, 0x40302010}, {"$102030", 0, 0x00102030},
        {"$80102030", 0, 0x80102030},    {"RGB( 1 , 2 , 3 )", 0, 0x00030201},
        {"rgb(10.9,20%,x)", 7, 0x0700330A}, {"rgb(300,0,0)", 0, 0x0000002C},
        {"rgb(1e300%,nan%,-inf%)", 0, 0x00000000}, {"Navy", 0x10, 0x10800000},
        {"LIGHTBLUE", 0, 0x00E6D8AD},    {"unknown", 0, 0xFF000000},     {"#GG0000", 0, 0x00000010},
    };
    for (const auto& C : Cases) {
        // The trace puts the text of the case into a failure message, since the compared numbers
        // alone would not tell which row failed.
        SCOPED_TRACE(C.Text);
        EXPECT_EQ(static_cast<std::uint32_t>(ParseCssColor(C.Text, C.Alpha)), C.Color);
    }
}

TEST(ParseCssColor, RefusesWrongLengthsAndEmptyText)
{
    // These have 5, 4, 0, 1 and 10 digits after the prefix. The lengths accepted in the table
    // above are 3, 6 and 8.
    for (const char* Text : {"#12345", "$1234", "#", "#8", "#1234567890"}) {
        SCOPED_TRACE(Text);
        // A plain EXPECT_THROW could not look at the message. ADD_FAILURE is used inside the loop
        // because FAIL would return from the test and leave the remaining texts untried.
        try {
            ParseCssColor(Text, 0);
            ADD_FAILURE() << "no exception";
        } catch (const Exception& E) {
            // The handler would also catch descendants of Exception, so the class name is compared
            // to pin the exact class.
            EXPECT_STREQ(E.ClassName(), "Exception");
            EXPECT_EQ(E.Message(), "TextColor invalid string length");
        }
    }
    EXPECT_THROW(ParseCssColor("", 0), Exception);
}

// ---------------------------------------------------------------------------
// Themes

TEST(Theme, DefaultsWithoutSheet)
{
    // Declared before the theme, so the folder is in place when the constructor looks for
    // default.css and is destroyed after the theme. It holds no sheet here, which leaves the theme
    // on its built-in values.
    TCurrentTempFolder Folder;
    TCustomActionTheme Theme(nullptr);
    EXPECT_EQ(Theme.CssFileName(), "default.css");
    EXPECT_EQ(Theme.MenuColor(), clWindow);
    EXPECT_EQ(Theme.SelectedColor(), LightBlue);
    EXPECT_EQ(Theme.SelectedFontColor(), clWindowText);
    EXPECT_EQ(Theme.BtnFrameColor(), LightBlue);
    EXPECT_EQ(Theme.BtnSelectedColor(), LightBlue);
    EXPECT_EQ(Theme.BtnSelectedFont(), clBtnText);
    EXPECT_EQ(Theme.Color(), clBtnFace);
    EXPECT_EQ(Theme.FontColor(), clBtnText);
    EXPECT_EQ(Theme.FrameTopLeftInner(), 0xFFFFFF);
    EXPECT_EQ(Theme.FrameTopLeftOuter(), 0x7A868A);
    EXPECT_EQ(Theme.FrameBottomRightInner(), 0xFFFFFF);
    EXPECT_EQ(Theme.FrameBottomRightOuter(), 0x7A868A);
    EXPECT_EQ(Theme.DisabledFontColor(), clGrayText);
    EXPECT_EQ(Theme.DisabledColor(), clWindow);
    EXPECT_EQ(Theme.DisabledFontShadow(), clDefault);
    EXPECT_EQ(Theme.ShadowColor(), cl3DDkShadow);
    // Derived from the button face by GetHighLightColor, so the expectation calls the same
    // function with the same amount of 15 instead of repeating a literal.
    EXPECT_EQ(Theme.UnusedColor(), GetHighLightColor(clBtnFace, 15));
    EXPECT_FALSE(Theme.Customizable());
    for (int I = 0; I < MenuStyleCount; ++I) {
        SCOPED_TRACE(I);
        const auto Part = static_cast<TMenuStyle>(I);
        EXPECT_EQ(Theme.GetMenuStyle(Part)->RStyles(), DefaultMenuStyle(Part));
    }
    // The loop above compares the theme with DefaultMenuStyle itself and would still pass if that
    // table changed. These two literal checks tie down entries of the table.
    EXPECT_EQ(DefaultMenuStyle(msItemSelected).FrameStyles, (TFrameStyles{fsLower, fsUpper}));
    EXPECT_EQ(DefaultMenuStyle(msSeparatorHot).BrushColor, clBtnText);
    // The class decides which sheet is looked for: default.css for the base theme, xp.css and
    // standard.css for these two. The other tests name their files accordingly.
    EXPECT_EQ(TXPTheme(nullptr).CssFileName(), "xp.css");
    EXPECT_EQ(TStandardTheme(nullptr).CssFileName(), "standard.css");
}

TEST(Theme, SheetFillsEveryProperty)
{
    TCurrentTempFolder Folder;
    // The fixture has to be stored as xp.css, the default name of TXPTheme, and before the theme
    // is built, because no Refresh follows.
    CopyFixture("every-property.css", "xp.css");
    TXPTheme Theme(nullptr);
    const RogStyle& Item = Theme.GetMenuStyle(msItem)->RStyles();
    EXPECT_EQ(Item.FontColor, 0x302010);
    EXPECT_EQ(Item.FontName, "DejaVu Sans");
    EXPECT_EQ(Item.FontSize, 11);
    // The extra parentheses are needed: the preprocessor does not treat braces as grouping, so the
    // comma between the two styles would otherwise split the macro's arguments.
    EXPECT_EQ(Item.FontStyles, (TFontStyles{fsBold, fsItalic}));
    EXPECT_EQ(Item.BrushColor, 0xD0E0F0);
    EXPECT_EQ(Item.GradientStyle, gsGlowBTHard);
    EXPECT_EQ(Item.GradientColor, 0x1E140A);
    EXPECT_EQ(Item.FrameUpper, 0x800000);
    EXPECT_EQ(Item.FrameLower, 0x665544);
    EXPECT_EQ(Item.FrameStyles, (TFrameStyles{fsTop, fsLeft}));
    EXPECT_EQ(Item.FrameWidth, 2);

    const RogStyle& Selected = Theme.GetMenuStyle(msItemSelected)->RStyles();
    EXPECT_EQ(Selected.FontColor, 0xFFFFFF);
    EXPECT_EQ(Selected.BrushColor, 0xEEFFC0);
    EXPECT_EQ(Selected.GradientStyle, gsHard);
    EXPECT_EQ(Selected.FrameStyles, (TFrameStyles{fsLower, fsUpper}));
    EXPECT_EQ(Selected.FrameWidth, 0);
    EXPECT_EQ(Selected.FrameUpper, 0x00936F55); // not in the sheet: the default

    // The first three colours repeat values of the menu styles above: the menu colour is the
    // item's brush 0xD0E0F0, and the selected pair is the selected style's brush 0xEEFFC0 and font
    // 0xFFFFFF.
    EXPECT_EQ(Theme.MenuColor(), 0xD0E0F0);
    EXPECT_EQ(Theme.SelectedColor(), 0xEEFFC0);
    EXPECT_EQ(Theme.SelectedFontColor(), 0xFFFFFF);
    EXPECT_EQ(Theme.Color(), 0x0080FF);
    EXPECT_EQ(Theme.FontColor(), 0xFF0000);
    EXPECT_EQ(Theme.BtnFrameColor(), 0xEFCDAB);
    EXPECT_EQ(Theme.BtnSelectedColor(), 0x008080);
    EXPECT_EQ(Theme.BtnSelectedFont(), 0x00FF00);
    EXPECT_EQ(Theme.DisabledFontColor(), 0x999999);
    EXPECT_EQ(Theme.DisabledColor(), 0xEEEEEE);
    EXPECT_EQ(Theme.FrameTopLeftInner(), 0x030201);
    EXPECT_EQ(Theme.FrameTopLeftOuter(), 0x060504);
    EXPECT_EQ(Theme.FrameBottomRightInner(), 0x090807);
    EXPECT_EQ(Theme.FrameBottomRightOuter(), 0x0C0B0A);
}

TEST(Theme, ReadersFallBackToTheirDefaults)
{
    TCurrentTempFolder Folder;
    // The colours in x are spoiled in different ways. FindColor answers each of the bad ones with
    // the caller's default, unlike ParseCssColor, which makes a colour of #GG0000 and throws for
    // #12345.
    WriteFile("default.css", "x { unknown: foo; badhex: #GG0000; baddollar: $12345Z; short: #12345; red: red;"
                             " rgb: rgb(1, 2, 3); num: 12; text: abc; }\n"
                             "b { one: 1; yes: Yes; oui: OUI; on: ON; zero: 0; t: true; }\n"
                             "f { styles: bold underline strikeout other; frames: top left raised none; g: glowInv; }\n");
    TCustomActionTheme Theme(nullptr);
    EXPECT_EQ(Theme.FindColor("x", "unknown", clRed), clRed);
    EXPECT_EQ(Theme.FindColor("x", "badhex", clRed), clRed);
    EXPECT_EQ(Theme.FindColor("x", "baddollar", clRed), clRed);
    EXPECT_EQ(Theme.FindColor("x", "short", clRed), clRed);
    EXPECT_EQ(Theme.FindColor("x", "missing", clRed), clRed);
    // The default passed here differs from the colour in the sheet, so a reader that fell back
    // would be noticed. The same holds for the rgb value below.
    EXPECT_EQ(Theme.FindColor("x", "red", clBlue), clRed);
    EXPECT_EQ(Theme.FindColor("x", "rgb", clBlue), 0x030201);
    EXPECT_EQ(Theme.FindInteger("x", "num", 5), 12);
    EXPECT_EQ(Theme.FindInteger("x", "text", 5), 5);
    EXPECT_DOUBLE_EQ(Theme.FindDouble("x", "num", 5), 12.0);
    EXPECT_DOUBLE_EQ(Theme.FindDouble("x", "text", 5), 5.0);
    EXPECT_EQ(Theme.FindString("x", "text", "d"), "abc");
    EXPECT_EQ(Theme.FindString("x", "missing", "d"), "d");
    // Yes and OUI show that letter case does not matter. ON is not among the true words: it reads
    // as false, not as the default.
    const struct { const char* Name; bool Value; } Booleans[] = {
        {"one", true}, {"yes", true}, {"oui", true}, {"t", true}, {"on", false}, {"zero", false}};
    for (const auto& B : Booleans) {
        SCOPED_TRACE(B.Name);
        // The default is the opposite of the expected value, so the check passes only if the
        // property was really read.
        EXPECT_EQ(Theme.FindBoolean("b", B.Name, !B.Value), B.Value);
    }
    EXPECT_TRUE(Theme.FindBoolean("b", "missing", true));
    // The unknown word "other" is skipped and the known ones are kept. In the frame list below, a
    // trailing "none" likewise does not cancel top, left and raised.
    EXPECT_EQ(Theme.FindFontStyle("f", "styles", {}), (TFontStyles{fsBold, fsUnderline, fsStrikeOut}));
    EXPECT_EQ(Theme.FindFontStyle("f", "missing", TFontStyles{fsItalic}), TFontStyles{fsItalic});
    EXPECT_EQ(Theme.FindFrameStyle("f", "frames", {}), (TFrameStyles{fsTop, fsLeft, fsRaised}));
    EXPECT_EQ(Theme.FindGradient("f", "g", gsHard), gsGlowBTMedium);
    // A property that exists but holds no gradient name gives gsNone. The caller's default gsHard
    // comes back only when the property is missing, as on the next line.
    EXPECT_EQ(Theme.FindGradient("f", "styles", gsHard), gsNone);
    EXPECT_EQ(Theme.FindGradient("f", "missing", gsHard), gsHard);
    EXPECT_TRUE(Theme.SelectorExists("f"));
    EXPECT_FALSE(Theme.SelectorExists("nothing"));
}

TEST(Theme, ReferencesAreFollowedAndCyclesEnd)
{
    TCurrentTempFolder Folder;
    // A value written as selector.property refers to another rule. The sheet has one direct
    // reference, one over two steps, one to a missing rule, one to itself and a pair pointing at
    // each other.
    WriteFile("default.css", "base { brush: #010203; }\n"
                             "ref { brush: base.brush; }\n"
                             "chain { brush: ref.brush; }\n"
                             "dangling { brush: nowhere.brush; }\n"
                             "self { brush: self.brush; }\n"
                             "loopa { brush: loopb.brush; }\n"
                             "loopb { brush: loopa.brush; }\n");
    TCustomActionTheme Theme(nullptr);
    // Without this check the comparison below would also pass if both lookups returned null. The
    // reference must yield the very property object of base, not a copy.
    ASSERT_NE(Theme.FindProperty("ref", "brush"), nullptr);
    EXPECT_EQ(Theme.FindProperty("ref", "brush"), Theme.FindProperty("base", "brush"));
    EXPECT_EQ(Theme.FindColor("chain", "brush", clRed), 0x030201);
    // A reference that leads nowhere and one that runs in a circle both count as an absent
    // property, so FindColor then gives the default. A resolver that did not notice the circle
    // would not return here.
    EXPECT_EQ(Theme.FindProperty("dangling", "brush"), nullptr);
    EXPECT_EQ(Theme.FindProperty("self", "brush"), nullptr);
    EXPECT_EQ(Theme.FindProperty("loopa", "brush"), nullptr);
    EXPECT_EQ(Theme.FindColor("loopb", "brush", clRed), clRed);
}

TEST(Theme, AbsentPropertyIsCachedUntilReload)
{
    TCurrentTempFolder Folder;
    WriteFile("default.css", "a { brush: red; }\n");
    TCustomActionTheme Theme(nullptr);
    // This first lookup is what records the property as absent. Without it the next steps would
    // not exercise the cache.
    EXPECT_EQ(Theme.FindProperty("late", "brush"), nullptr);
    // The rule is put straight into the parsed document, behind the cache's back. The lookup below
    // must still answer null, which shows that it does not search the document again.
    Theme.CssDocument()->LoadFromString("late { brush: blue; }");
    WriteFile("default.css", "a { brush: red; }\nlate { brush: blue; }\n");
    EXPECT_EQ(Theme.FindProperty("late", "brush"), nullptr);
    EXPECT_EQ(Theme.FindColor("LATE", "Brush", clGreen), clGreen); // the key ignores letter case
    // Refresh drops the remembered absence and reads the file again. That is why the rule was also
    // written to default.css and not only loaded into the document.
    Theme.Refresh();
    EXPECT_EQ(Theme.FindColor("late", "brush", clGreen), clBlue);
}

TEST(Theme, FileNameComparesWithLetterCase)
{
    TCurrentTempFolder Folder;
    WriteFile("a.css", "text.menu { brush: red; }\n");
    TCustomActionTheme Theme(nullptr);
    Theme.SetCssFileName("a.css");
    EXPECT_EQ(Theme.MenuColor(), clRed);
    WriteFile("a.css", "text.menu { brush: blue; }\n");
    // The two names differ in letter case alone and must be two separate files, so this test needs
    // a file system that tells them apart.
    WriteFile("A.css", "text.menu { brush: lime; }\n");
    Theme.SetCssFileName("a.css"); // the same name: no reload
    EXPECT_EQ(Theme.MenuColor(), clRed);
    Theme.SetCssFileName("A.css");
    EXPECT_EQ(Theme.CssFileName(), "A.css");
    EXPECT_EQ(Theme.MenuColor(), clLime);
    Theme.SetCssFileName("");
    // The theme is back on its class's default name. There is no default.css in this folder, so
    // the menu colour returns to the built-in clWindow and does not stay lime.
    EXPECT_EQ(Theme.CssFileName(), "default.css");
    EXPECT_EQ(Theme.MenuColor(), clWindow);
}

TEST(Theme, FailedLoadKeepsTheLastGoodColours)
{
    TCurrentTempFolder Folder;
    WriteFile("default.css", "text.menu { brush: red; }\ntext#selected.menu { brush: lime; }\n");
    TCustomActionTheme Theme(nullptr);
    ASSERT_EQ(Theme.MenuColor(), clRed);
    // Two well-formed rules come before the broken end, so a loader that applied rules while
    // parsing would already have switched to blue and navy.
    WriteFile("default.css", "text.menu { brush: blue; }\ntext#selected.menu { brush: navy; } } {{ ;\n");
    {
        // Proves that the file really fails to parse. If the parser accepted it, the checks after
        // Refresh would say nothing about failed loads. The block ends the probe's life before the
        // theme reads the file.
        TcssDocument Probe;
        ASSERT_THROW(Probe.LoadFromFile("default.css"), EcssParser);
    }
    // Refresh lets no parser exception out. The colours and the menu style both keep what the
    // first sheet gave them.
    Theme.Refresh();
    EXPECT_EQ(Theme.MenuColor(), clRed);
    EXPECT_EQ(Theme.SelectedColor(), clLime);
    EXPECT_EQ(Theme.GetMenuStyle(msItem)->BrushColor(), clRed);
}

TEST(Theme, FindStyleReportsEachChangedValue)
{
    TCurrentTempFolder Folder;
    TCustomActionTheme Theme(nullptr);
    TChangeCounter Counter;
    Theme.GetMenuStyle(msItem)->OnChange = TNotifyEvent(&Counter, &TChangeCounter::Changed);
    // Applying the same defaults again changes no value and so must notify nobody.
    Theme.Refresh();
    EXPECT_EQ(Counter.Count, 0);
    // Notification is per changed value, not per reload: the brush and the font size differ from
    // the defaults, giving 2.
    WriteFile("default.css", "text.menu { brush: red; font-size: 12; frame-width: 0; }\n");
    Theme.Refresh();
    EXPECT_EQ(Counter.Count, 2); // frame-width 0 is already the default
}

TEST(Theme, AssignReappliesOwnStyles)
{
    TCurrentTempFolder Folder;
    CopyFixture("every-property.css", "xp.css");
    TXPTheme Source(nullptr);
    TStandardTheme Target(nullptr);
    Target.SetSelectedColor(clRed);
    // Assigning a theme does not copy its colours. The target works them out again from its own
    // styles, which are the defaults because there is no standard.css: it gets neither the
    // source's 0xEEFFC0 nor keeps the red set just before.
    Target.Assign(&Source);
    EXPECT_EQ(Target.SelectedColor(), LightBlue);
    EXPECT_EQ(Target.MenuColor(), clWindow);

    TXPColorMap Plain(nullptr);
    Target.Assign(&Plain); // a plain colour map's colours are copied
    EXPECT_EQ(Target.SelectedColor(), Plain.SelectedColor());
}

TEST(Theme, MenuStyleOnlyFromThemes)
{
    TCurrentTempFolder Folder;
    TXPTheme Theme(nullptr);
    EXPECT_EQ(GetColorMapMenuStyle(&Theme, msHint), Theme.GetMenuStyle(msHint));
    // A plain colour map has no menu styles to hand out, so the function raises an exception and
    // does not return a null pointer that a caller might use.
    TStandardColorMap Plain(nullptr);
    try {
        GetColorMapMenuStyle(&Plain, msHint);
        FAIL() << "no exception";
    } catch (const Exception& E) {
        EXPECT_STREQ(E.ClassName(), "Exception");
        EXPECT_EQ(E.Message(), "IActionMenuExtColorMap expected");
    }
}

// ---------------------------------------------------------------------------
// The sheet of the twelve styles

const char* const PartNames[MenuStyleCount] = {
    "Item", "Selected", "Disabled", "Hint", "Hint sel.", "Separator", "Sep. hot", "Icon bar",
    "Button", "Button hot", "Button sel.", "Inactive"};

constexpr int SwatchWidth = 120, SwatchHeight = 20, SwatchStep = 24;

// Each swatch is 20 pixels high and the step is 24, which leaves a gap of 4. Swatch(2), for
// example, starts at 4 + 2 * 24 = 52 and ends at 72.
TRect Swatch(int I)
{
    return Bounds(4, 4 + I * SwatchStep, SwatchWidth, SwatchHeight);
}

// Paints one captioned swatch per menu style on white, saves the picture for viewing and returns
// the bitmap for the pixel checks. The sheet is 120 + 8 = 128 pixels wide, which leaves a margin
// of 4 on both sides.
std::unique_ptr<TBitmap> PaintSheet(TCustomActionTheme& Theme, const std::string& FileName)
{
    auto Sheet = std::make_unique<TBitmap>(SwatchWidth + 8, 8 + MenuStyleCount * SwatchStep);
    TCanvas& C = Sheet->Canvas();
    C.Brush().SetColor(clWhite);
    C.FillRect(TRect(0, 0, Sheet->Width(), Sheet->Height()));
    for (int I = 0; I < MenuStyleCount; ++I) {
        TogStyle* Style = Theme.GetMenuStyle(static_cast<TMenuStyle>(I));
        // The background goes first because it fills the swatch; in the other order it would cover
        // the caption.
        DrawStyle(Style, &C, Swatch(I), false);
        DrawStyleTextCentered(Style, &C, Swatch(I), PartNames[I]);
    }
    fs::create_directories(CONTROLS_ARTEFACTS_DIR);
    Sheet->Image().save(QString::fromStdString(std::string(CONTROLS_ARTEFACTS_DIR) + "/" + FileName));
    return Sheet;
}

TEST(ThemeSheet, DefaultStyles)
{
    TCurrentTempFolder Folder;
    TXPTheme Theme(nullptr);
    auto Sheet = PaintSheet(Theme, "menu-styles-default.png");
    TCanvas& C = Sheet->Canvas();
    for (int I = 0; I < MenuStyleCount; ++I) {
        SCOPED_TRACE(PartNames[I]);
        const TRect R = Swatch(I);
        // Row m of a shaded background is the brush colour itself.
        const int M = (R.Top + R.Bottom) / 2;
        // The probe sits 4 pixels in, past the frame and at the left end, away from the centred
        // caption. ColorToRGB is needed because default brushes may be system colours such as
        // clWindow, while a pixel holds a plain RGB value.
        EXPECT_EQ(C.Pixels(R.Left + 4, M), ColorToRGB(Theme.GetMenuStyle(static_cast<TMenuStyle>(I))->BrushColor()));
    }
    const TRect Selected = Swatch(msItemSelected);
    // The default frame colour of the selected style. Right is exclusive, so the last painted
    // column is Right - 1.
    EXPECT_EQ(C.Pixels(Selected.Left, Selected.Top + 5), 0x00936F55);
    EXPECT_EQ(C.Pixels(Selected.Right - 1, Selected.Top + 5), 0x00936F55);
}

TEST(ThemeSheet, FixtureStyles)
{
    TCurrentTempFolder Folder;
    CopyFixture("flat.css", "xp.css");
    TXPTheme Theme(nullptr);
    auto Sheet = PaintSheet(Theme, "menu-styles-flat.png");
    TCanvas& C = Sheet->Canvas();
    const TColor Brushes[MenuStyleCount] = {0xF0F0FF, 0x804020, 0xF0FFF0, 0xFFF0F0, 0xE0FFFF, 0xFFFFE0,
                                            0x102040, 0xD0D0D0, 0xC0E0C0, 0xC0C0E0, 0x603060, 0xF8F8F8};
    for (int I = 0; I < MenuStyleCount; ++I) {
        SCOPED_TRACE(PartNames[I]);
        const TRect R = Swatch(I);
        // Two opposite corners of the swatch must have the same colour, which rules out a gradient
        // in either direction.
        EXPECT_EQ(C.Pixels(R.Left + 4, R.Top + 4), Brushes[I]);
        EXPECT_EQ(C.Pixels(R.Right - 4, R.Bottom - 4), Brushes[I]);
    }
    // Upper colours the left and top edges, Lower the right and bottom ones. Two rows have a half
    // that equals the brush in the table above: the lower edge of msButtonBarHot, 0xC0C0E0, and
    // the upper edge of msButtonBarSelected, 0x603060.
    const struct { TMenuStyle Part; TColor Upper, Lower; } Frames[] = {
        {msItemSelected, 0x0000FF, 0x00FF00}, {msButtonBar, 0xFF0000, 0xFF00FF},
        {msButtonBarHot, 0xFFFF00, 0xC0C0E0}, {msButtonBarSelected, 0x603060, 0x00FFFF}};
    for (const auto& F : Frames) {
        SCOPED_TRACE(PartNames[F.Part]);
        const TRect R = Swatch(F.Part);
        // The probes stay 5 pixels away from the corners, where edges of different colours meet.
        EXPECT_EQ(C.Pixels(R.Left, R.Top + 5), F.Upper);
        EXPECT_EQ(C.Pixels(R.Left + 5, R.Top), F.Upper);
        EXPECT_EQ(C.Pixels(R.Right - 1, R.Top + 5), F.Lower);
        EXPECT_EQ(C.Pixels(R.Left + 5, R.Bottom - 1), F.Lower);
    }
}

} // namespace
