/*
 * Checks a style object and the routines that paint gradients, glows, glyphs, grip lines, frames
 * and text from it, along with the parsers that turn keywords into style values. The style tests
 * write through setters and watch a counter hooked to the change event, then send a style through
 * a component stream and back. Most painting tests draw on a small in-memory page, then compare
 * either single pixels or the whole picture turned into rows of characters. Frame pictures go
 * through two helpers, one that builds the record and one that paints and maps it. Each test
 * builds its own pages, styles and counters, so the tests can run in any order.
 */
#include "gstyles.h"

#include "graphics.h"

#include "classes.h"
#include "storedforms.h"
#include "streams.h"
#include "sysutils.h"

#include <QImage>

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

// A white bitmap to paint on.
class TPage
{
public:
    // Background is kept as well as painted, because Map needs it to tell untouched pixels from
    // painted ones. The canvas brush is left holding Background, so a test that paints with the
    // brush has to set its colour first.
    TPage(int W, int H, TColor Background = clWhite) : FBitmap(W, H), FBackground(Background)
    {
        FBitmap.Canvas().Brush().SetColor(Background);
        FBitmap.Canvas().FillRect(TRect(0, 0, W, H));
    }
    TCanvas* Canvas() { return &FBitmap.Canvas(); }
    TColor Pixel(int X, int Y) { return FBitmap.Canvas().Pixels(X, Y); }
    // The pixels as rows of characters: '.' background, '#' Ink, other colours
    // by Legend, '?' for any colour not named.
    std::vector<std::string> Map(TColor Ink, const std::map<TColor, char>& Legend = {})
    {
        // The order of the checks decides the character: background first, then Ink, then Legend.
        // Paint in the background colour therefore shows as '.', even when Ink or Legend names
        // that colour. On a grey page with red ink, a grey pixel gives '.', a red one '#', and a
        // colour nobody listed gives '?', which makes a stray colour fail the comparison.
        std::vector<std::string> Rows;
        for (int Y = 0; Y < FBitmap.Height(); ++Y) {
            std::string Row;
            for (int X = 0; X < FBitmap.Width(); ++X) {
                const TColor C = Pixel(X, Y);
                if (C == FBackground)
                    Row += '.';
                else if (C == Ink)
                    Row += '#';
                else if (auto It = Legend.find(C); It != Legend.end())
                    Row += It->second;
                else
                    Row += '?';
            }
            Rows.push_back(Row);
        }
        return Rows;
    }
    TBitmap& Bitmap() { return FBitmap; }

private:
    TBitmap FBitmap;
    TColor FBackground;
};

// Each row ends in a line break, so a failed EXPECT_EQ prints two pictures that can be compared
// line by line. Comparing the joined text also catches a wrong number of rows.
std::string Joined(const std::vector<std::string>& Rows)
{
    std::string S;
    for (const auto& R : Rows)
        S += R + "\n";
    return S;
}

// Target for OnChange handlers. It counts the calls and keeps the last sender, so a test can tell
// both how often a style reported a change and which style did so.
class TChangeCounter : public TObject
{
public:
    void Changed(TObject* Sender)
    {
        ++Count;
        LastSender = Sender;
    }
    int Count = 0;
    TObject* LastSender = nullptr;
};

// The handler is bound to the address of Counter, so Counter has to outlive the styles that hold
// it. The tests declare the counter before the styles, and locals are destroyed in reverse order.
TNotifyEvent CountOn(TChangeCounter& Counter)
{
    return TNotifyEvent(&Counter, &TChangeCounter::Changed);
}

// ---------------------------------------------------------------------------
// Style record

TEST(Style, FirstConstructorSetsFrameWidthOneAndLeavesTheRestAtZero)
{
    TChangeCounter Counter;
    // This constructor takes no handler, so OnChange is attached afterwards. The checks below
    // cover the four values passed in and the fields the constructor has to fill in by itself.
    TogStyle S(clRed, clBlue, TFontStyles{fsBold}, gsLight);
    S.OnChange = CountOn(Counter);
    EXPECT_EQ(S.FontColor(), clRed);
    EXPECT_EQ(S.BrushColor(), clBlue);
    EXPECT_EQ(S.FontStyles(), TFontStyles{fsBold});
    EXPECT_EQ(S.GradientStyle(), gsLight);
    EXPECT_EQ(S.FrameWidth(), 1);
    EXPECT_EQ(S.FontName(), "");
    EXPECT_EQ(S.FontSize(), 0);
    EXPECT_EQ(S.GradientColor(), 0);
    EXPECT_EQ(S.FrameUpper(), 0);
    EXPECT_EQ(S.FrameLower(), 0);
    EXPECT_TRUE(S.FrameStyles().Empty());
    EXPECT_FALSE(S.Changed());

    // Here the handler is the first argument and is already present during construction, so a
    // constructor that went through the reporting setters would raise the count.
    TogStyle Third(CountOn(Counter), clRed, clBlue, {}, gsNone);
    EXPECT_EQ(Third.FrameWidth(), 1);
    EXPECT_EQ(Third.FrameUpper(), 0);
    EXPECT_EQ(Counter.Count, 0); // no constructor reports a change
    EXPECT_FALSE(Third.Changed());
}

TEST(Style, OnlyAChangedValueIsReported)
{
    TChangeCounter Counter;
    TogStyle S(CountOn(Counter), clRed, clBlue, {}, gsNone);
    // These three calls write what the style already holds. SetColor is an alias for the font
    // colour: given clRed on a style with a red font and a blue brush it must stay silent, while a
    // write to the brush would have been reported. The frame width of 1 comes from the
    // constructor.
    S.SetFontColor(clRed);
    S.SetColor(clRed);
    S.SetFrameWidth(1);
    EXPECT_EQ(Counter.Count, 0);
    EXPECT_FALSE(S.Changed());
    S.SetBkColor(clGreen); // the alias of BrushColor
    EXPECT_EQ(S.BrushColor(), clGreen);
    EXPECT_EQ(Counter.Count, 1);
    EXPECT_EQ(Counter.LastSender, &S);
    EXPECT_TRUE(S.Changed());
    // SetStyle is the alias of the font styles. The set goes from empty to italic, which makes the
    // second report.
    S.SetStyle(TFontStyles{fsItalic});
    EXPECT_EQ(S.FontStyles(), TFontStyles{fsItalic});
    EXPECT_EQ(Counter.Count, 2);
}

TEST(Style, LongFontNameIsCutTo32CharactersAndStillCountsAsChange)
{
    TChangeCounter Counter;
    TogStyle S(CountOn(Counter), clRed, clBlue, {}, gsNone);
    // The name has 40 characters in 50 bytes: 30 of one byte and 10 of two. A cut at 32 characters
    // keeps 30 + 2 of them, 34 bytes in all, whereas a cut at 32 bytes would keep one é less.
    std::string Forty;
    for (int I = 0; I < 40; ++I)
        Forty += I < 30 ? "a" : "\xC3\xA9"; // é: two bytes, one character
    S.SetFontName(Forty);
    EXPECT_EQ(S.FontName(), std::string(30, 'a') + "\xC3\xA9\xC3\xA9");
    EXPECT_EQ(Counter.Count, 1);
    // The same long name counts as a change again, because the uncut argument is compared with the
    // stored, shortened name and the two differ. The shortened name itself, passed in below,
    // matches and stays silent.
    S.SetFontName(Forty);
    EXPECT_EQ(Counter.Count, 2);
    S.SetFontName(S.FontName());
    EXPECT_EQ(Counter.Count, 2);
}

TEST(Style, AssignCopiesRecordAndHandlerButNotChanged)
{
    TChangeCounter Counter;
    TogStyle Source(CountOn(Counter), clRed, clBlue, {}, gsHard);
    Source.SetFontSize(12);
    // The font size went from 0 to 12, so a report has already been counted. The later checks are
    // therefore relative to this value.
    const int Before = Counter.Count;
    TogStyle Target(clBlack, clWhite, {}, gsNone);
    // Target starts with other colours, another gradient and no handler. Assign must bring over
    // the whole record and the handler without calling it and without marking Target as changed.
    Target.Assign(&Source);
    EXPECT_EQ(Target.RStyles(), Source.RStyles());
    EXPECT_FALSE(Target.Changed());
    EXPECT_EQ(Counter.Count, Before);
    Target.SetFontSize(9);
    EXPECT_EQ(Counter.Count, Before + 1); // the copied handler

    // Assigning a style to itself must not lose data, for instance by clearing fields before they
    // are copied. The record is saved first, since afterwards there would be nothing left to
    // compare with.
    const RogStyle Kept = Source.RStyles();
    Source.Assign(&Source);
    EXPECT_EQ(Source.RStyles(), Kept);

    // The copying constructor takes over the handler too, so a clone reports to the same counter
    // as its source.
    TogStyle Clone(&Source);
    EXPECT_EQ(Clone.RStyles(), Source.RStyles());
    EXPECT_EQ(Clone.OnChange, Source.OnChange);

    TFont Font;
    try {
        // A source of another class has to raise an error that names both classes. FAIL is reached
        // when Assign returns normally, and it leaves the test at once.
        Target.Assign(&Font);
        FAIL() << "no exception";
    } catch (const EConvertError& E) {
        EXPECT_EQ(E.Message(), "Cannot assign a TFont to a TogStyle");
    }
}

TEST(Style, StyleDifferComparesFourFieldsOnly)
{
    // The four compared fields get definite values, so that each change below really alters one of
    // them. Emptying the font styles, for example, is a difference because the base holds fsBold.
    RogStyle Base;
    Base.FontColor = clRed;
    Base.BrushColor = clBlue;
    Base.FontStyles = TFontStyles{fsBold};
    Base.GradientStyle = gsLight;
    const TogStyle S(Base);
    // Each case pairs a function that alters a single field with the expected answer. The lambdas
    // capture nothing, which is what lets them convert to plain function pointers. Two styles that
    // differ in frame, font name, font size or gradient colour still count as equal here.
    const struct { const char* Name; void (*Change)(RogStyle&); bool Differs; } Cases[] = {
        {"frame upper", [](RogStyle& R) { R.FrameUpper = clGreen; }, false},
        {"frame lower", [](RogStyle& R) { R.FrameLower = clGreen; }, false},
        {"frame width", [](RogStyle& R) { R.FrameWidth = 5; }, false},
        {"frame styles", [](RogStyle& R) { R.FrameStyles = TFrameStyles{fsTop}; }, false},
        {"font name", [](RogStyle& R) { R.FontName = "Arial"; }, false},
        {"font size", [](RogStyle& R) { R.FontSize = 20; }, false},
        {"gradient colour", [](RogStyle& R) { R.GradientColor = clGreen; }, false},
        {"font colour", [](RogStyle& R) { R.FontColor = clGreen; }, true},
        {"brush colour", [](RogStyle& R) { R.BrushColor = clGreen; }, true},
        {"font styles", [](RogStyle& R) { R.FontStyles = {}; }, true},
        {"gradient", [](RogStyle& R) { R.GradientStyle = gsHard; }, true},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Name);
        // A fresh copy for each case keeps the changes from adding up. Otherwise the first field
        // that counts would make all the later cases differ as well.
        RogStyle Other = Base;
        C.Change(Other);
        EXPECT_EQ(S.StyleDiffer(Other), C.Differs);
    }
}

// A component publishing a style, as the styled controls do.
class TStyleHolder : public TComponent
{
public:
    // Declared here and defined after the property table, because that table needs the finished
    // class to take the address of Look.
    static const TClassInfo ClassInfo;
    TClass ClassType() const override { return &ClassInfo; }
    explicit TStyleHolder(TComponent* AOwner) : TComponent(AOwner) {}
    TogStyle* Look() const { return FLook.get(); }

private:
    // The values a new holder starts with, and for which the stored form must contain no entry.
    // The stream test depends on this: a field still at clDefault, or a frame width of 1, has to
    // be missing from the text.
    static RogStyle Defaults()
    {
        RogStyle R;
        R.FontColor = R.BrushColor = R.GradientColor = R.FrameUpper = R.FrameLower = clDefault;
        R.FrameWidth = 1;
        return R;
    }
    // The holder owns its style from construction to destruction, so Look never returns null for a
    // living holder.
    std::unique_ptr<TogStyle> FLook = std::make_unique<TogStyle>(Defaults());
};

constexpr TTypeInfo TypeInfoStyle = MakeClassType("TogStyle", &TogStyle::ClassInfo);
// The nullptr stands where a setter would go, so the property can be read but not replaced.
// Loading has to fill in the style object that the holder already owns.
constexpr TPropInfo HolderProps[] = {Property<&TStyleHolder::Look, nullptr>("Look", TypeInfoStyle)};
// constinit makes the compiler reject the definition unless it is initialized at compile time, so
// the class information does not depend on the order in which static objects are set up.
constinit const TClassInfo TStyleHolder::ClassInfo =
    MakeClassInfo<TStyleHolder>("TStyleHolder", &TComponent::ClassInfo, HolderProps);

TEST(Style, StoredFormLeavesDefaultsOut)
{
    RegisterClass(&TStyleHolder::ClassInfo);
    auto Holder = std::make_unique<TStyleHolder>(nullptr);
    Holder->SetName("Holder");
    TMemoryStream Plain;
    WriteComponent(Plain, Holder.get());
    // The size is passed explicitly because the stream holds binary data, where a zero byte does
    // not mark the end.
    const std::string PlainText =
        ObjectBinaryToText(std::string_view(Plain.Memory(), static_cast<std::size_t>(Plain.Size())));
    EXPECT_EQ(PlainText.find("Look."), std::string::npos) << PlainText;

    // The setters below move some fields away from their defaults and leave the font colour, font
    // styles, gradient colour and lower frame colour alone. Both groups are checked in the text.
    TogStyle* S = Holder->Look();
    S->SetFontName("Arial");
    S->SetFontSize(10);
    S->SetBrushColor(clRed);
    S->SetGradientStyle(gsGlowBTHard);
    S->SetFrameStyles(TFrameStyles{fsLower, fsUpper});
    S->SetFrameWidth(3);
    S->SetFrameUpper(clBlue);
    TMemoryStream Stream;
    WriteComponent(Stream, Holder.get());
    const std::string Text =
        ObjectBinaryToText(std::string_view(Stream.Memory(), static_cast<std::size_t>(Stream.Size())));
    // Colours are stored as decimal numbers with red in the lowest byte: clRed is 0x0000FF, or
    // 255, and clBlue is 0xFF0000, or 16711680. BkColor appears next to BrushColor with the same
    // value because it is an alias and is published as well.
    for (const char* Expected : {"Look.FontName = 'Arial'", "Look.FontSize = 10", "Look.BrushColor = 255",
                                 "Look.GradientStyle = gsGlowBTHard", "Look.FrameStyles = [fsLower, fsUpper]",
                                 "Look.FrameWidth = 3", "Look.FrameUpper = 16711680", "Look.BkColor = 255"})
        EXPECT_NE(Text.find(Expected), std::string::npos) << Expected << "\n" << Text;
    // The aliases Color and Style stay out because the font colour and font styles behind them are
    // still at their defaults. The prefix "Look." matters in the search: without it, "Style" would
    // also be found inside GradientStyle and "Color" inside BrushColor.
    for (const char* Absent : {"Look.FontColor", "Look.FontStyles", "Look.GradientColor", "Look.FrameLower",
                               "Look.Color", "Look.Style"})
        EXPECT_EQ(Text.find(Absent), std::string::npos) << Absent << "\n" << Text;

    // Writing leaves the position at the end of the stream, so it has to go back to the start
    // before the component can be read.
    Stream.SetPosition(0);
    auto Copy = std::make_unique<TStyleHolder>(nullptr);
    ReadComponent(Stream, Copy.get());
    EXPECT_EQ(Copy->Look()->RStyles(), S->RStyles());
}

} // namespace
namespace {

// Background for glyphs, grips and frames. It differs from black, white and the darker 0x808080,
// so strokes in those colours remain visible in the map.
constexpr TColor Grey = 0xC0C0C0;
const std::map<TColor, char> SystemLegend = {
    {clBlack, 'o'}, {clWhite, 'w'}, {0x808080, 'g'}, {RGB(160, 160, 160), 's'}};

// R excludes its right and bottom edges, so the default covers pixels 1 to 8 of a 10 by 10 page.
// The one-pixel border around it shows when a frame paints outside its rectangle. With the default
// colours of Frame, '#' is the upper colour and 'b' the lower one.
std::vector<std::string> FrameMap(const RogStyle& Style, bool Pressed, TRect R = TRect(1, 1, 9, 9))
{
    TPage P(10, 10, Grey);
    DrawFrame(P.Canvas(), R, Style, Pressed);
    return P.Map(clRed, {{clBlue, 'b'}, {clGreen, 'G'}, {ColorToRGB(cl3DLight), 'l'},
                         {ColorToRGB(clBtnShadow), 's'}, {ColorToRGB(clWindow), 'w'}});
}

// Red and blue are the defaults because FrameMap shows them as '#' and 'b'. Fields not set here
// keep the initial values of the record.
RogStyle Frame(TFrameStyles Styles, int Width, TColor Upper = clRed, TColor Lower = clBlue)
{
    RogStyle R;
    R.FrameStyles = Styles;
    R.FrameWidth = Width;
    R.FrameUpper = Upper;
    R.FrameLower = Lower;
    return R;
}

// ---------------------------------------------------------------------------
// Gradients and glows

TEST(Painting, ScaleColorRoundsHalvesToEvenAndSaturates)
{
    EXPECT_EQ(ScaleColor(RGB(5, 15, 25), 0.5), RGB(2, 8, 12));
    EXPECT_EQ(ScaleColor(RGB(250, 100, 0), 1.05), RGB(255, 105, 0));
    // The top byte is not a colour channel and has to pass through unscaled: FF stays FF while the
    // red value 5 becomes 10.
    EXPECT_EQ(static_cast<std::uint32_t>(ScaleColor(static_cast<TColor>(0xFF000005), 2.0)), 0xFF00000Au);
}

TEST(Painting, GradientWithFactorZeroFillsTheEdgesToo)
{
    TPage P(6, 6);
    P.Canvas()->Brush().SetColor(clRed);
    // With factor 0 the fill includes the Right and Bottom edges, so the rectangle from 1 to 4
    // gives 4 by 4 pixels. The banded gradients in the next tests leave some of these edges out.
    DrawGradient(P.Canvas(), TRect(1, 1, 4, 4), 0.0F, false);
    EXPECT_EQ(Joined(P.Map(clRed)), "......\n"
                                    ".####.\n"
                                    ".####.\n"
                                    ".####.\n"
                                    ".####.\n"
                                    "......\n");
}

TEST(Painting, HorizontalBandsLightenUpAndDarkenDown)
{
    TPage P(10, 10);
    P.Canvas()->Brush().SetColor(RGB(100, 100, 100));
    DrawGradient(P.Canvas(), TRect(1, 1, 8, 7), 0.1F, false);
    // Row m = 4 in the base colour; each row up times 1.1, each row down 0.9.
    const struct { int Y; int Value; } Rows[] = {{4, 100}, {3, 110}, {2, 121}, {1, 133}, {5, 90}, {6, 81}, {7, 73}};
    for (const auto& R : Rows) {
        SCOPED_TRACE(R.Y);
        EXPECT_EQ(P.Pixel(1, R.Y), RGB(R.Value, R.Value, R.Value));
        EXPECT_EQ(P.Pixel(6, R.Y), RGB(R.Value, R.Value, R.Value)); // Right - 2
        EXPECT_EQ(P.Pixel(7, R.Y), clWhite);
        EXPECT_EQ(P.Pixel(0, R.Y), clWhite);
    }
    EXPECT_EQ(P.Pixel(1, 0), clWhite);
    EXPECT_EQ(P.Pixel(1, 8), clWhite);
}

TEST(Painting, VerticalBandsLightenLeftAndDarkenRight)
{
    TPage P(10, 10);
    P.Canvas()->Brush().SetColor(RGB(100, 100, 100));
    DrawGradient(P.Canvas(), TRect(1, 1, 8, 7), 0.1F, true);
    // The middle column is (1 + 8) / 2 = 4, rounded down. To the right the values are 90, 81, 73
    // and 66, so column 8, which is Right, is still painted. The rows stop at Bottom - 1, so the
    // excluded edges are not the same as for horizontal bands.
    const struct { int X; int Value; } Columns[] = {{4, 100}, {3, 110}, {1, 133}, {5, 90}, {8, 66}};
    for (const auto& C : Columns) {
        SCOPED_TRACE(C.X);
        EXPECT_EQ(P.Pixel(C.X, 1), RGB(C.Value, C.Value, C.Value));
        EXPECT_EQ(P.Pixel(C.X, 6), RGB(C.Value, C.Value, C.Value)); // Bottom - 1
        EXPECT_EQ(P.Pixel(C.X, 7), clWhite);
    }
    EXPECT_EQ(P.Pixel(0, 3), clWhite);
    EXPECT_EQ(P.Pixel(9, 3), clWhite);
}

TEST(Painting, LighteningSaturatesAndSystemBrushIsResolved)
{
    TPage P(6, 6);
    P.Canvas()->Brush().SetColor(RGB(250, 100, 0));
    // The middle row is 2. One step up, red would be 262.5 and stops at 255, while green goes to
    // 105. The next step leaves red at 255 and takes green to 110 (from 110.25).
    DrawGradient(P.Canvas(), TRect(0, 0, 6, 4), 0.05F, false);
    EXPECT_EQ(P.Pixel(0, 2), RGB(250, 100, 0));
    EXPECT_EQ(P.Pixel(0, 1), RGB(255, 105, 0));
    EXPECT_EQ(P.Pixel(0, 0), RGB(255, 110, 0));

    TPage Q(6, 6);
    // clBtnFace names a system colour and is not an RGB value, so it must be resolved before its
    // bytes can be scaled. The row below the middle shows that the scaling starts from the
    // resolved colour.
    Q.Canvas()->Brush().SetColor(clBtnFace);
    DrawGradient(Q.Canvas(), TRect(0, 0, 6, 4), 0.1F, false);
    const TColor Face = ColorToRGB(clBtnFace);
    EXPECT_EQ(Q.Pixel(0, 2), Face);
    EXPECT_EQ(Q.Pixel(0, 3), ScaleColor(Face, 0.9));
}

TEST(Painting, GlowWeightsOfTheVeryLightPair)
{
    // Over black, a byte of white is 255 times the glow weight.
    const struct { bool Inverted; double Start, End; int Top, Bottom; } Cases[] = {
        {false, 0.3, 0.6, 178, 102}, // 0.7 (178.5 to even) and 0.4
        {true, 0.6, 0.3, 153, 76},   // 0.6 and 0.3 (76.5 to even)
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Inverted);
        TPage P(6, 7, clBlack);
        DrawGlow(P.Canvas(), TRect(0, 0, 4, 5), clWhite, C.Inverted, C.Start, C.End);
        // The glow includes Right and Bottom: column 4 and row 5 are painted, while column 5 and
        // row 6 keep the black background.
        EXPECT_EQ(P.Pixel(0, 0), RGB(C.Top, C.Top, C.Top));
        EXPECT_EQ(P.Pixel(4, 0), RGB(C.Top, C.Top, C.Top));
        EXPECT_EQ(P.Pixel(4, 5), RGB(C.Bottom, C.Bottom, C.Bottom));
        EXPECT_EQ(P.Pixel(5, 0), clBlack);
        EXPECT_EQ(P.Pixel(0, 6), clBlack);
    }
}

TEST(Painting, GlowOfOneRowTakesTheStartWeight)
{
    TPage P(4, 4, clBlack);
    // Top equals Bottom, so there is no height to spread the weights over. The single row takes
    // the weight for Start, 1 - 0.3 = 0.7, which gives 178.
    DrawGlow(P.Canvas(), TRect(0, 2, 3, 2), clWhite, false, 0.3, 0.6);
    EXPECT_EQ(P.Pixel(0, 2), RGB(178, 178, 178));
    EXPECT_EQ(P.Pixel(3, 2), RGB(178, 178, 178));
    EXPECT_EQ(P.Pixel(0, 1), clBlack);
    EXPECT_EQ(P.Pixel(0, 3), clBlack);
    TPage Q(4, 4, clBlack);
    DrawGlow(Q.Canvas(), TRect(0, 3, 3, 2), clWhite, false, 0.3, 0.6); // Bottom above Top
    EXPECT_EQ(Q.Pixel(0, 2), clBlack);
}

TEST(Painting, StyleGradientWithGlow)
{
    // The brush is black, so the glow blends white over black and the pixel values can be read
    // directly as weights. The style stands for the range 0.3 to 0.6 used in the glow tests above.
    TogStyle Style(clBlack, clBlack, {}, gsGlowTBVeryLight);
    Style.SetGradientColor(clDefault); // glows in white
    TPage P(8, 8);
    DrawStyleGradient(P.Canvas(), TRect(0, 0, 4, 5), &Style, false);
    EXPECT_EQ(P.Pixel(0, 0), RGB(178, 178, 178));
    // Row 4 of 5 gives t = 0.3 + 0.3 * 4 / 5 = 0.54. The weight is 0.46, and 255 * 0.46 = 117.3
    // becomes 117.
    EXPECT_EQ(P.Pixel(0, 4), RGB(117, 117, 117)); // t = 0.54, weight 0.46
    EXPECT_EQ(P.Pixel(6, 6), clWhite);

    TPage Untouched(8, 8);
    // With the last argument true, nothing is painted and the page stays as it was.
    DrawStyleGradient(Untouched.Canvas(), TRect(0, 0, 4, 5), &Style, true);
    EXPECT_EQ(Joined(Untouched.Map(clBlack)), Joined(std::vector<std::string>(8, "........")));
}

// ---------------------------------------------------------------------------
// Glyphs, grips, fold boxes

TEST(Painting, GlyphsPixelByPixel)
{
    // '#' is the colour passed in. Black, white and the button shadow are the fixed outline and
    // bevel colours that some glyphs add by themselves, such as the black outline of kinds 18 and
    // 19.
    const std::map<TColor, char> Legend = {{clBlack, 'o'}, {clWhite, 'w'}, {ColorToRGB(clBtnShadow), 's'}};
    // Kinds 3 and 4 are left out because the next test compares them with 1 and 2. The rectangle
    // fills the whole 12 by 12 page, so a row and a character position are the y and x of the
    // pixel. A changed glyph has to be redrawn here row by row.
    const struct { int Kind; std::vector<std::string> Rows; } Cases[] = {
        {1, {"............",
              "............",
              "............",
              "............",
              "......#.....",
              ".....###....",
              "....#####...",
              "...#######..",
              "............",
              "............",
              "............",
              "............"}},
        {2, {"............",
              "............",
              "............",
              "............",
              "............",
              "...#######..",
              "....#####...",
              ".....###....",
              "......#.....",
              "............",
              "............",
              "............"}},
        {5, {".........s..",
              "........ws..",
              ".......w#s..",
              "......w##s..",
              ".....w###s..",
              "....w####s..",
              "....s####s..",
              ".....s###s..",
              "......s##s..",
              ".......s#s..",
              "........ss..",
              ".........s.."}},
        {6, {"...s........",
              "...sw.......",
              "...s#w......",
              "...s##w.....",
              "...s###w....",
              "...s####w...",
              "...s####s...",
              "...s###s....",
              "...s##s.....",
              "...s#s......",
              "...ss.......",
              "...s........"}},
        {7, {"............",
              "............",
              "............",
              "............",
              "............",
              "............",
              "............",
              "............",
              "..#.#.#.....",
              "............",
              "............",
              "............"}},
        {8, {"............",
              "............",
              "............",
              "......#.....",
              "......#.....",
              "......#.....",
              "...######...",
              "......#.....",
              "......#.....",
              "............",
              "............",
              "............"}},
        {9, {"............",
              "............",
              "............",
              "............",
              "............",
              "............",
              "...######...",
              "............",
              "............",
              "............",
              "............",
              "............"}},
        {10, {"............",
              "............",
              "............",
              "............",
              "....#.......",
              "...###......",
              "..##.##.....",
              ".##...##....",
              "....#.......",
              "...###......",
              "..##.##.....",
              ".##...##...."}},
        {11, {"............",
              ".##...##....",
              "..##.##.....",
              "...###......",
              "....#.......",
              ".##...##....",
              "..##.##.....",
              "...###......",
              "....#.......",
              "............",
              "............",
              "............"}},
        {12, {"............",
              "............",
              "............",
              "............",
              "......#...#.",
              ".....##..##.",
              "....##..##..",
              "...##..##...",
              "....##..##..",
              ".....##..##.",
              "......#...#.",
              "............"}},
        {13, {"............",
              ".#...#......",
              ".##..##.....",
              "..##..##....",
              "...##..##...",
              "..##..##....",
              ".##..##.....",
              ".#...#......",
              "............",
              "............",
              "............",
              "............"}},
        {14, {"............",
              "............",
              "............",
              "............",
              "........##..",
              "........##w.",
              ".........ww.",
              "............",
              "....##..##..",
              "....##w.##w.",
              ".....ww..ww.",
              "............"}},
        {15, {"............",
              "............",
              "............",
              "............",
              ".....ws.....",
              "....w##s....",
              "...w####s...",
              "..w######s..",
              ".w########s.",
              "ssssssssssss",
              "............",
              "............"}},
        {16, {"............",
              "............",
              "............",
              "ssssssssssss",
              ".w########s.",
              "..w######s..",
              "...w####s...",
              "....w##s....",
              ".....ws.....",
              "............",
              "............",
              "............"}},
        {17, {"............",
              "............",
              "............",
              "...#.....#..",
              "....#...#...",
              ".....#.#....",
              "......#.....",
              ".....#.#....",
              "....#...#...",
              "...#.....#..",
              "............",
              "............"}},
        {18, {"...o##o.....",
              "..o####o....",
              ".o######o...",
              "o########o..",
              "ooo####ooo..",
              "...o##o.....",
              "...o##o.....",
              "...o##o.....",
              "...oooo.....",
              "............",
              "............",
              "............"}},
        {19, {"...oooo.....",
              "...o##o.....",
              "...o##o.....",
              "...o##o.....",
              "ooo####ooo..",
              "o########o..",
              ".o######o...",
              "..o####o....",
              "...o##o.....",
              "............",
              "............",
              "............"}},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Kind);
        TPage P(12, 12, Grey);
        DrawStyleGlyph(P.Canvas(), TRect(0, 0, 12, 12), clRed, static_cast<std::uint8_t>(C.Kind));
        EXPECT_EQ(Joined(P.Map(clRed, Legend)), Joined(C.Rows));
    }
}

TEST(Painting, GlyphKindsThreeAndFourEqualOneAndTwoAndOthersPaintNothing)
{
    // Besides the full square, the rectangles include one that is wide and off the origin and one
    // that is a single pixel wide, so that the pairs must also agree on how they centre and on
    // what they do in tight space.
    for (const TRect& R : {TRect(0, 0, 12, 12), TRect(1, 2, 10, 7), TRect(3, 0, 4, 9)}) {
        for (int Kind : {1, 2}) {
            TPage A(12, 12, Grey), B(12, 12, Grey);
            DrawStyleGlyph(A.Canvas(), R, clRed, static_cast<std::uint8_t>(Kind));
            DrawStyleGlyph(B.Canvas(), R, clRed, static_cast<std::uint8_t>(Kind + 2));
            EXPECT_EQ(Joined(A.Map(clRed)), Joined(B.Map(clRed)));
        }
    }
    // 0 and 20 lie just outside the range of kinds 1 to 19, and 255 is the largest value the byte
    // parameter can hold.
    for (int Kind : {0, 20, 255}) {
        TPage P(12, 12, Grey);
        DrawStyleGlyph(P.Canvas(), TRect(0, 0, 12, 12), clRed, static_cast<std::uint8_t>(Kind));
        EXPECT_EQ(Joined(P.Map(clRed)), Joined(std::vector<std::string>(12, "............")));
    }
}

// Each comparison adds 0 or 1 to the count. W and H are given by the caller and must stay within
// the page.
int CountPixels(TPage& P, int W, int H, TColor Color)
{
    int N = 0;
    for (int Y = 0; Y < H; ++Y)
        for (int X = 0; X < W; ++X)
            N += P.Pixel(X, Y) == Color;
    return N;
}

TEST(Painting, GripLines)
{
    // Dots is the number of grips expected along the longer side: 5 for a length of 20, 9 for 40
    // and 3 for 16. Orientation 0 runs across and 1 runs down with the same counts, while 2 paints
    // nothing.
    const struct { TRect R; int Orientation, Dots; } Cases[] = {
        {TRect(0, 0, 20, 6), 0, 5}, {TRect(0, 0, 40, 6), 0, 9}, {TRect(0, 0, 16, 6), 0, 3},
        {TRect(0, 0, 6, 20), 1, 5}, {TRect(0, 0, 6, 40), 1, 9}, {TRect(0, 0, 20, 6), 2, 0}};
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.R.Width() * 10 + C.Orientation);
        TPage P(44, 44, Grey);
        DrawGripLine(P.Canvas(), C.R, C.Orientation);
        // Each grip has one grey pixel in its core, three black ones at its upper left and three
        // white ones at its lower right, hence the factor 3. Two corners of its 3 by 3 square stay
        // unpainted. The picture below fixes the exact places, with a new grip starting every 4
        // pixels.
        EXPECT_EQ(CountPixels(P, 44, 44, 0x808080), C.Dots);
        EXPECT_EQ(CountPixels(P, 44, 44, clBlack), 3 * C.Dots);
        EXPECT_EQ(CountPixels(P, 44, 44, clWhite), 3 * C.Dots);
    }
    TPage P(24, 6, Grey);
    DrawGripLine(P.Canvas(), TRect(0, 0, 20, 6), 0);
    EXPECT_EQ(Joined(P.Map(clBlack, {{0x808080, 'g'}, {clWhite, 'w'}})),
              "........................\n"
              "........................\n"
              ".##..##..##..##..##.....\n"
              ".#gw.#gw.#gw.#gw.#gw....\n"
              "..ww..ww..ww..ww..ww....\n"
              "........................\n");
}

TEST(Painting, CollapseBoxWithPlusAndMinus)
{
    TPage Plus(10, 10, Grey);
    // The box includes Right and Bottom, so a rectangle from 0 to 8 gives 9 by 9 pixels. Both
    // strokes of the plus join the border at the left and top and end at pixel 6, which leaves
    // column 7 and row 7 in the fill colour.
    DrawCollapseBox(Plus.Canvas(), TRect(0, 0, 8, 8), clBlack, clYellow, true);
    EXPECT_EQ(Joined(Plus.Map(clBlack, {{clYellow, 'y'}})), "#########.\n"
                                                            "#yyy#yyy#.\n"
                                                            "#yyy#yyy#.\n"
                                                            "#yyy#yyy#.\n"
                                                            "#######y#.\n"
                                                            "#yyy#yyy#.\n"
                                                            "#yyy#yyy#.\n"
                                                            "#yyyyyyy#.\n"
                                                            "#########.\n"
                                                            "..........\n");
    TPage Minus(10, 10, Grey);
    // With false the vertical stroke is left out. The horizontal one is the same as in the plus.
    DrawCollapseBox(Minus.Canvas(), TRect(0, 0, 8, 8), clBlack, clYellow, false);
    EXPECT_EQ(Joined(Minus.Map(clBlack, {{clYellow, 'y'}})), "#########.\n"
                                                             "#yyyyyyy#.\n"
                                                             "#yyyyyyy#.\n"
                                                             "#yyyyyyy#.\n"
                                                             "#######y#.\n"
                                                             "#yyyyyyy#.\n"
                                                             "#yyyyyyy#.\n"
                                                             "#yyyyyyy#.\n"
                                                             "#########.\n"
                                                             "..........\n");
}

// ---------------------------------------------------------------------------
// Frames

TEST(Painting, UpperEdgeNestsOneLinePerFrameWidth)
{
    // A frame width of 0 paints the same as 1, so a record whose width was never set still gets a
    // visible edge.
    EXPECT_EQ(Joined(FrameMap(Frame(TFrameStyles{fsUpper}, 0), false)), Joined(FrameMap(Frame(TFrameStyles{fsUpper}, 1), false)));
    EXPECT_EQ(Joined(FrameMap(Frame(TFrameStyles{fsUpper}, 0), false)), "..........\n"
                                                                         ".#######..\n"
                                                                         ".#........\n"
                                                                         ".#........\n"
                                                                         ".#........\n"
                                                                         ".#........\n"
                                                                         ".#........\n"
                                                                         ".#........\n"
                                                                         ".#........\n"
                                                                         "..........\n");
    // Three top lines and three left lines lie inside one another, but they are not shortened: the
    // top lines all run to column 7 and the left ones to row 8. Column 8 of the first row is left
    // for the lower edge.
    EXPECT_EQ(Joined(FrameMap(Frame(TFrameStyles{fsUpper}, 3), false)), "..........\n"
                                                                         ".#######..\n"
                                                                         ".#######..\n"
                                                                         ".#######..\n"
                                                                         ".###......\n"
                                                                         ".###......\n"
                                                                         ".###......\n"
                                                                         ".###......\n"
                                                                         ".###......\n"
                                                                         "..........\n");
    // Pressed, the upper edge takes the dark colour.
    EXPECT_EQ(FrameMap(Frame(TFrameStyles{fsUpper}, 1), true)[1], ".bbbbbbb..");
}

TEST(Painting, LowerEdge)
{
    // The lower edge takes the right columns from row 1 and the bottom rows from column 2. At
    // width 1 it therefore meets the upper edge without overlapping: the top right corner belongs
    // to the lower edge and the bottom left corner to the upper.
    EXPECT_EQ(Joined(FrameMap(Frame(TFrameStyles{fsLower}, 3), false)), "..........\n"
                                                                         "......bbb.\n"
                                                                         "......bbb.\n"
                                                                         "......bbb.\n"
                                                                         "......bbb.\n"
                                                                         "......bbb.\n"
                                                                         "..bbbbbbb.\n"
                                                                         "..bbbbbbb.\n"
                                                                         "..bbbbbbb.\n"
                                                                         "..........\n");
    EXPECT_EQ(FrameMap(Frame(TFrameStyles{fsLower}, 1), true)[8], "..#######.");
}

TEST(Painting, DefaultFrameColoursAndClear)
{
    // clDefault stands for the light 3D colour on the upper edge and the button shadow on the
    // lower one. Pressed swaps the two, and the corners follow the edge they belong to.
    const RogStyle Defaults = Frame(TFrameStyles{fsUpper, fsLower}, 1, clDefault, clDefault);
    const std::vector<std::string> Raised = FrameMap(Defaults, false);
    EXPECT_EQ(Raised[1], ".llllllls.");
    EXPECT_EQ(Raised[8], ".lsssssss.");
    const std::vector<std::string> Pressed = FrameMap(Defaults, true);
    EXPECT_EQ(Pressed[1], ".sssssssl.");
    EXPECT_EQ(Pressed[8], ".slllllll.");

    // fsClear paints the upper and lower edges in the brush colour, which wipes out a frame drawn
    // earlier. Both edges get the same colour, so Pressed makes no difference. A brush of
    // clDefault falls back to the window colour.
    RogStyle Clear = Frame(TFrameStyles{fsUpper, fsLower, fsClear}, 1);
    Clear.BrushColor = clGreen;
    EXPECT_EQ(FrameMap(Clear, true)[1], ".GGGGGGGG.");
    Clear.BrushColor = clDefault;
    EXPECT_EQ(FrameMap(Clear, false)[8], ".wwwwwwww.");
    // fsClear does not touch the other frame styles.
    EXPECT_EQ(FrameMap(Frame(TFrameStyles{fsTop, fsClear}, 1), false)[1], ".########.");
}

TEST(Painting, EtchedEdges)
{
    // An etched edge is a pair of adjacent lines, the upper colour first and the lower one next to
    // it, and Pressed swaps them. The pair lies inside the rectangle: at the bottom it takes rows
    // 7 and 8, at the right columns 7 and 8.
    const struct { TFrameStyle Style; bool Pressed; std::vector<std::string> Rows; } Cases[] = {
        {fsTop, false, {"..........", ".########.", ".bbbbbbbb."}},
        {fsTop, true, {"..........", ".bbbbbbbb.", ".########."}},
        {fsBottom, false, {"..........", "..........", "..........", "..........", "..........", "..........",
                           "..........", ".########.", ".bbbbbbbb."}},
        {fsLeft, false, {"..........", ".#b.......", ".#b.......", ".#b.......", ".#b.......", ".#b.......",
                         ".#b.......", ".#b.......", ".#b......."}},
        {fsRight, true, {"..........", ".......b#.", ".......b#.", ".......b#.", ".......b#.", ".......b#.",
                         ".......b#.", ".......b#.", ".......b#."}},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(static_cast<int>(C.Style) * 2 + C.Pressed);
        std::vector<std::string> Rows = FrameMap(Frame(TFrameStyles{C.Style}, 1), C.Pressed);
        // A case lists rows down to the last one it cares about, so the picture is cut to that
        // length. Rows below it are not compared.
        Rows.resize(C.Rows.size());
        EXPECT_EQ(Joined(Rows), Joined(C.Rows));
    }
}

TEST(Painting, RaisedAndLoweredRings)
{
    // The two rings are offset by one pixel, so this style reaches column 9 and row 9, one pixel
    // beyond the area the other frames keep to. Pixel (8, 2) stays unpainted. Code that erases or
    // repaints such a frame has to allow for the extra pixel.
    EXPECT_EQ(Joined(FrameMap(Frame(TFrameStyles{fsRaised}, 1), false)), "..........\n"
                                                                          ".########.\n"
                                                                          ".#bbbbbb.b\n"
                                                                          ".#b.....#b\n"
                                                                          ".#b.....#b\n"
                                                                          ".#b.....#b\n"
                                                                          ".#b.....#b\n"
                                                                          ".#b.....#b\n"
                                                                          ".########b\n"
                                                                          ".bbbbbbbbb\n");
    EXPECT_EQ(Joined(FrameMap(Frame(TFrameStyles{fsRaised}, 1), true)), "..........\n"
                                                                         ".bbbbbbbb.\n"
                                                                         ".b######.#\n"
                                                                         ".b#.....b#\n"
                                                                         ".b#.....b#\n"
                                                                         ".b#.....b#\n"
                                                                         ".b#.....b#\n"
                                                                         ".b#.....b#\n"
                                                                         ".bbbbbbbb#\n"
                                                                         ".#########\n");
    // Lowered is raised with the two colours exchanged, so lowered and not pressed must match
    // raised and pressed, and the other way round. Passing width 0 on one side and 1 on the other
    // shows that these two widths give the same rings.
    for (bool Pressed : {false, true})
        EXPECT_EQ(Joined(FrameMap(Frame(TFrameStyles{fsLowered}, 0), Pressed)),
                  Joined(FrameMap(Frame(TFrameStyles{fsRaised}, 1), !Pressed)));
}

TEST(Painting, ClearFrameKeepsTheStylesItHad)
{
    TChangeCounter Counter;
    TogStyle With(CountOn(Counter), clBlack, clGreen, {}, gsNone);
    With.SetFrameStyles(TFrameStyles{fsUpper, fsClear});
    TogStyle Without(CountOn(Counter), clBlack, clGreen, {}, gsNone);
    Without.SetFrameStyles(TFrameStyles{fsUpper});
    // Setting the frame styles above has already been reported, so the count is taken here.
    // Drawing must not add to it, even though the last argument makes the frame paint as if
    // fsClear were set.
    const int Before = Counter.Count;
    TPage P(10, 10, Grey);
    DrawStyleFrame(&With, P.Canvas(), TRect(1, 1, 9, 9), true);
    DrawStyleFrame(&Without, P.Canvas(), TRect(1, 1, 9, 9), true);
    // The extra parentheses are needed: the preprocessor does not treat braces as grouping, so the
    // comma in the set would split the macro argument in two.
    EXPECT_EQ(With.FrameStyles(), (TFrameStyles{fsUpper, fsClear}));
    EXPECT_EQ(Without.FrameStyles(), TFrameStyles{fsUpper});
    // The second call painted this pixel last, and its style has no fsClear. The green of the
    // brush therefore comes from the last argument of DrawStyleFrame.
    EXPECT_EQ(P.Pixel(1, 1), clGreen);
    EXPECT_EQ(Counter.Count, Before);

    TCanvas NoDevice; // drawing raises
    // A canvas with no bitmap behind it raises an error in the middle of drawing. The frame styles
    // have to be intact after that too: With must not lose fsClear and Without must not gain it.
    EXPECT_THROW(DrawStyleFrame(&With, &NoDevice, TRect(1, 1, 9, 9), false), Exception);
    EXPECT_THROW(DrawStyleFrame(&Without, &NoDevice, TRect(1, 1, 9, 9), true), Exception);
    EXPECT_EQ(With.FrameStyles(), (TFrameStyles{fsUpper, fsClear}));
    EXPECT_EQ(Without.FrameStyles(), TFrameStyles{fsUpper});
}

// ---------------------------------------------------------------------------
// Text

struct TFontState
{
    std::string Name;
    int Size;
    TFontStyles Style;
    TColor Color;
    bool operator==(const TFontState&) const = default;
};

TFontState StateOf(TFont& F)
{
    return {F.Name(), F.Size(), F.Style(), F.Color()};
}

TEST(Painting, TextLeavesTheCanvasFontAsItWas)
{
    // The style font differs from the canvas font in name and size and is also bold and red, so a
    // property that was not put back shows up in the comparison.
    TogStyle Style(clRed, clWhite, TFontStyles{fsBold}, gsNone);
    Style.SetFontName("DejaVu Serif");
    Style.SetFontSize(14);
    TPage P(80, 30);
    TCanvas* C = P.Canvas();
    C->Font().SetName("DejaVu Sans");
    C->Font().SetSize(9);
    const TFontState Before = StateOf(C->Font());
    DrawStyleTextCentered(&Style, C, TRect(10, 5, 70, 25), "Menu");
    EXPECT_EQ(StateOf(C->Font()), Before);
    // A brush left in another style would change how the next shape on this canvas is filled.
    EXPECT_EQ(C->Brush().Style(), bsSolid);
    int Inside = 0;
    for (int Y = 0; Y < 30; ++Y)
        for (int X = 0; X < 80; ++X) {
            // The rectangle excludes its right and bottom edges, so x = 69 is inside and x = 70 is
            // not. Pixels that are not white were painted by the text, smoothed edges included,
            // and they all have to lie inside.
            const bool In = X >= 10 && X < 70 && Y >= 5 && Y < 25;
            if (P.Pixel(X, Y) == clWhite)
                continue;
            EXPECT_TRUE(In) << X << "," << Y;
            Inside += In;
        }
    // Without this check the test would also pass if no text had been painted at all.
    EXPECT_GT(Inside, 0);

    TRect R(0, 0, 80, 30);
    DrawStyleText(&Style, C, R, "Menu", DT_SINGLELINE | DT_CENTER);
    EXPECT_EQ(StateOf(C->Font()), Before);

    TCanvas NoDevice;
    NoDevice.Font().SetName("DejaVu Sans");
    // The font can be set without a device, but painting the text raises an error. The saved state
    // shows that the canvas font is put back on that path as well, for both text routines.
    const TFontState Blank = StateOf(NoDevice.Font());
    EXPECT_THROW(DrawStyleTextCentered(&Style, &NoDevice, TRect(0, 0, 40, 20), "Menu"), Exception);
    EXPECT_EQ(StateOf(NoDevice.Font()), Blank);
    EXPECT_THROW(DrawStyleText(&Style, &NoDevice, R, "Menu", 0), Exception);
    EXPECT_EQ(StateOf(NoDevice.Font()), Blank);
}

// ---------------------------------------------------------------------------
// Keywords

TEST(Keywords, FrameStyles)
{
    // The text as a whole must be one keyword, in upper or lower case. "box" gives both edges and
    // "flat" just the lower one. A combination such as "top left" yields the empty set, and so
    // does "clear", although fsClear exists as a frame style.
    const struct { const char* Text; TFrameStyles Styles; } Cases[] = {
        {"flat", {fsLower}},   {"box", {fsLower, fsUpper}}, {"BOX", {fsLower, fsUpper}},
        {"lower", {fsLower}},  {"upper", {fsUpper}},        {"Top", {fsTop}},
        {"bottom", {fsBottom}}, {"right", {fsRight}},       {"left", {fsLeft}},
        {"raised", {fsRaised}}, {"lowered", {fsLowered}},   {"top left", {}},
        {"", {}},              {"clear", {}}};
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Text);
        EXPECT_EQ(StrToFrameStyles(C.Text), C.Styles);
    }
}

TEST(Keywords, GradientStyles)
{
    // Without a strength, "glow" and "glowInv" mean medium, and "Inv" selects the bottom-to-top
    // values. The forms with "-tb" and "-bt" are medium as well. Case is ignored, but the spelling
    // must match exactly: "glow tb" with a space gives gsNone, like the empty text.
    const struct { const char* Text; TGradientStyle Style; } Cases[] = {
        {"verylight", gsVeryLight},          {"light", gsLight},
        {"medium", gsMedium},                {"hard", gsHard},
        {"glow", gsGlowTBMedium},            {"GLOW", gsGlowTBMedium},
        {"glowMedium", gsGlowTBMedium},      {"glow-tb", gsGlowTBMedium},
        {"glowVeryLight", gsGlowTBVeryLight}, {"glowlight", gsGlowTBLight},
        {"glowHard", gsGlowTBHard},          {"glowInv", gsGlowBTMedium},
        {"glowInvMedium", gsGlowBTMedium},   {"glow-bt", gsGlowBTMedium},
        {"glowInvVeryLight", gsGlowBTVeryLight}, {"glowInvLight", gsGlowBTLight},
        {"glowInvHard", gsGlowBTHard},       {"glow tb", gsNone},
        {"", gsNone}};
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Text);
        EXPECT_EQ(StrToGradientStyle(C.Text), C.Style);
    }
}

} // namespace
