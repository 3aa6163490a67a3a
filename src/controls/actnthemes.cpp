/*
 * Turns a style sheet into the colours and menu styles that action bars and styled menus draw
 * with. LoadCssSheet fills the document and calls UpdateColors, which ends in FillColors; there
 * the Find functions look up property after property and fall back on the table of built-in
 * styles. FindProperty does the lookups for all of them, following references and caching the
 * results as pointers into the document, so the cache must be emptied whenever the document
 * changes. The constructor creates the style objects first, as FillColors writes into them. The
 * derived themes differ only in their default sheet name.
 */
#include "actnthemes.h"
#include "utranslate.h"

#include "gdipdraw.h"
#include "xmlcss.h"

#include "graphutil.h"

#include "fileutil.h"
#include "interfaces.h"
#include "sysutils.h"
#include "ustring.h"
#include "variants.h"

#include <charconv>
#include <cmath>
#include <set>

namespace {

// Indexed by TMenuStyle, as is DefaultStyles below: the order of the enumeration, the selectors
// and the rows must change together.
constexpr const char* MenuStyleSelectors[MenuStyleCount] = {
    "text.menu",  "text#selected.menu", "text#disabled.menu", "hint.menu",        "hint#selected.menu",
    "tab.menu",   "tab#over.menu",      "toolbar#icon.menu",  "button.menu",      "button#over.menu",
    "button#selected.menu", "button#inactive.menu"};

constexpr TColor LightBlue = 0x00EFD3C6;
constexpr TColor DarkBlue = 0x00936F55;
constexpr TColor MidGrey = 0x00808080;

constexpr std::uint64_t Box = (1u << fsLower) | (1u << fsUpper);

struct TDefaultStyle
{
    TColor Font, Brush;
    TGradientStyle Gradient;
    std::uint64_t Frames;
    TColor Upper, Lower;
    int Width;
};
// Frame colours and widths are given even where no frame is drawn, so a sheet that adds only a
// frame-style to button.menu gets a light blue frame of width 1.
constexpr TDefaultStyle DefaultStyles[MenuStyleCount] = {
    {clWindowText, clWindow, gsNone, 0, 0, 0, 0},
    {clWindowText, LightBlue, gsLight, Box, DarkBlue, DarkBlue, 1},
    {clGrayText, clWindow, gsNone, 0, MidGrey, MidGrey, 0},
    {clGrayText, clWindow, gsNone, 0, clDefault, clDefault, 0},
    {clGrayText, clWindow, gsNone, 0, clDefault, clDefault, 0},
    {clBtnText, clBtnFace, gsLight, 0, clDefault, clDefault, 0},
    {clBtnFace, clBtnText, gsLight, 0, clDefault, clDefault, 0},
    {clBtnText, clBtnFace, gsNone, 0, clDefault, clDefault, 0},
    {clBtnText, clBtnFace, gsNone, 0, LightBlue, LightBlue, 1},
    {clBtnText, LightBlue, gsNone, Box, DarkBlue, DarkBlue, 1},
    {clBtnText, LightBlue, gsLight, Box, DarkBlue, DarkBlue, 1},
    {clGrayText, clBtnFace, gsNone, 0, LightBlue, LightBlue, 1},
};

constexpr TTypeInfo TypeInfoFileName = MakeOrdinalType(tkUString, "string", 0, 0);
constexpr TPropInfo ThemeProps[] = {
    Property<&TCustomActionTheme::CssFileName, &TCustomActionTheme::SetCssFileName>("CssFileName", TypeInfoFileName),
};

int RoundEven(double Value)
{
    // Under the default rounding mode ties go to the even number: 127.5 gives 128 and 2.5 gives 2.
    return static_cast<int>(std::nearbyint(Value));
}

// A hexadecimal digit read without checking, as colour texts always were.
int HexDigit(char C)
{
    C = UpCase(C);
    // A non-digit gives a number too: "GG" makes 16 * 16 + 16 = 272 in HexByte, which MakeColor
    // cuts to 16. FindColor therefore checks the digits beforehand.
    return C <= '9' ? C - '0' : C - 'A' + 10;
}

// Takes one or two digits, not an empty text. A single digit is spread over the whole byte, so F
// gives 255 and 8 gives 136, the same as 88.
int HexByte(std::string_view Digits)
{
    if (Digits.size() == 1)
        return RoundEven(HexDigit(Digits[0]) * 255.0 / 15.0);
    return HexDigit(Digits[0]) * 16 + HexDigit(Digits[1]);
}

// Each channel is cut to its low byte, not clamped: 256 becomes 0 and -1 becomes 255. The shifts
// are done unsigned because an alpha of 128 or more would reach the sign bit of an int.
TColor MakeColor(int Alpha, int Blue, int Green, int Red)
{
    const std::uint32_t V = (static_cast<std::uint32_t>(Alpha & 0xFF) << 24) |
                            (static_cast<std::uint32_t>(Blue & 0xFF) << 16) |
                            (static_cast<std::uint32_t>(Green & 0xFF) << 8) | static_cast<std::uint32_t>(Red & 0xFF);
    return static_cast<TColor>(V);
}

// Reads a number with a decimal point whatever the locale. The whole text must be used up, so
// "12px" fails; Value counts only when the result is true, as a failed call may have written to
// it.
bool ParseDotNumber(std::string_view Text, double& Value)
{
    if (Text.empty())
        return false;
    if (Text.front() == '+')
        Text.remove_prefix(1);
    const auto [End, Error] = std::from_chars(Text.data(), Text.data() + Text.size(), Value);
    return Error == std::errc() && End == Text.data() + Text.size();
}

// Reads one channel: a percentage is a rounded share of 255, so 50% gives 128, while a plain
// number loses its fraction, so 12.9 gives 12. Unreadable text counts as 0.
int RgbComponent(std::string_view Text)
{
    const std::string T = Trim(Text);
    double Value = 0;
    if (const std::size_t Percent = T.find('%'); Percent != std::string::npos) {
        if (!ParseDotNumber(std::string_view(T).substr(0, Percent), Value) || !std::isfinite(Value) ||
            std::fabs(Value) > 1e9)
            return 0;
        return RoundEven(Value / 100.0 * 255.0);
    }
    // from_chars also reads "inf" and "nan". Neither these nor a number beyond the range of int
    // may be cast, and the limit of 1e9 stays under 2147483647.
    if (!ParseDotNumber(T, Value) || !std::isfinite(Value) || std::fabs(Value) > 1e9)
        return 0;
    return static_cast<int>(std::trunc(Value));
}

// Text must have passed IsRgbForm, since the first four characters are skipped unseen. "rgb(255,
// 50%, 0)" with alpha 0 splits into 255, 50% and 0 and gives 0x000080FF. Parts that are absent
// stay empty and count as 0.
TColor ParseRgb(std::string_view Text, std::uint8_t Alpha)
{
    std::string_view Rest = Text.substr(4);
    std::string_view Parts[3];
    const std::size_t Comma1 = Rest.find(',');
    Parts[0] = Rest.substr(0, Comma1);
    if (Comma1 != std::string_view::npos) {
        Rest.remove_prefix(Comma1 + 1);
        const std::size_t Comma2 = Rest.find(',');
        Parts[1] = Rest.substr(0, Comma2);
        if (Comma2 != std::string_view::npos) {
            Rest.remove_prefix(Comma2 + 1);
            Parts[2] = Rest.substr(0, Rest.find(')'));
        }
    }
    return MakeColor(Alpha, RgbComponent(Parts[2]), RgbComponent(Parts[1]), RgbComponent(Parts[0]));
}

bool IsRgbForm(std::string_view Text)
{
    return Text.size() >= 4 && SameText(Text.substr(0, 4), "rgb(");
}

// The table row of a colour name; -1 when it names none.
int ColorNameIndex(std::string_view Text)
{
    for (int I = 0; I < HtmlColorCount; ++I)
        if (SameText(Text, HtmlColor(I).name))
            return I;
    return -1;
}

bool AllHexDigits(std::string_view Digits)
{
    for (char C : Digits)
        if (HexNibble(C) < 0)
            return false;
    return true;
}

// The first value of a property as text; a value that does not convert is
// the empty text.
std::string ValueText(const TcssProperty* Property, int Index)
{
    try {
        return VarToStr(Property->getValues(Index));
    } catch (const Exception&) {
        return {};
    }
}

} // namespace

const char* MenuStyleSelector(TMenuStyle Style)
{
    return MenuStyleSelectors[Style];
}

RogStyle DefaultMenuStyle(TMenuStyle Style)
{
    const TDefaultStyle& D = DefaultStyles[Style];
    // Font name, size and styles and the gradient colour are not in the table and keep the values
    // RogStyle starts with.
    RogStyle R;
    R.FontColor = D.Font;
    R.BrushColor = D.Brush;
    R.GradientStyle = D.Gradient;
    R.FrameStyles = TFrameStyles::FromInt(D.Frames);
    R.FrameUpper = D.Upper;
    R.FrameLower = D.Lower;
    R.FrameWidth = D.Width;
    return R;
}

// Alpha is used unless the text has eight digits, whose first two are the alpha. Three digits are
// one per channel: "#F80" is red 255, green 136, blue 0, while "$F80" is blue 255, green 136, red
// 0.
TColor ParseCssColor(std::string_view Text, std::uint8_t Alpha)
{
    if (Text.empty())
        throw Exception(TranslateString("Couleur de texte vide."));
    if (Text[0] == '#' || Text[0] == '$') {
        const std::string_view D = Text.substr(1);
        if (D.size() != 3 && D.size() != 6 && D.size() != 8)
            throw Exception("TextColor invalid string length");
        const std::size_t W = D.size() == 3 ? 1 : 2;
        const int A = D.size() == 8 ? HexByte(D.substr(0, 2)) : Alpha;
        const std::string_view Channels = D.size() == 8 ? D.substr(2) : D;
        const int First = HexByte(Channels.substr(0, W));
        const int Second = HexByte(Channels.substr(W, W));
        const int Third = HexByte(Channels.substr(2 * W, W));
        // "#" lists red first, "$" blue first.
        return Text[0] == '#' ? MakeColor(A, Third, Second, First) : MakeColor(A, First, Second, Third);
    }
    if (IsRgbForm(Text))
        return ParseRgb(Text, Alpha);
    if (const int Row = ColorNameIndex(Text); Row >= 0) {
        const ThtmlColor& C = HtmlColor(Row);
        return MakeColor(Alpha, C.b, C.g, C.r);
    }
    return MakeColor(255, 0, 0, 0);
}

// ---------------------------------------------------------------------------

TactnPropertyCache::TactnPropertyCache()
{
    // Sorting is what lets TStringList::Find search the list, and ignoring case makes keys match
    // as the upper-cased ones in FindProperty do.
    SetCaseSensitive(false);
    SetDuplicates(dupIgnore);
    SetSorted(true);
}

// True with a null Property is a valid answer: the key was looked up before and the sheet has
// nothing for it.
bool TactnPropertyCache::Find(std::string_view Key, TcssProperty*& Property) const
{
    int Index = 0;
    if (!TStringList::Find(Key, Index))
        return false;
    Property = getItem(Index);
    return true;
}

void TactnPropertyCache::Add(std::string_view Key, TcssProperty* Property)
{
    AddObject(Key, Property);
}

TcssProperty* TactnPropertyCache::getItem(int Index) const
{
    return static_cast<TcssProperty*>(Objects(Index));
}

// ---------------------------------------------------------------------------

TogStyle* GetColorMapMenuStyle(TCustomActionBarColorMap* ColorMap, TMenuStyle itm)
{
    auto* Map = Supports<IActionMenuExtColorMap>(ColorMap);
    if (!Map)
        throw Exception("IActionMenuExtColorMap expected");
    return Map->GetMenuStyle(itm);
}

constinit const TClassInfo TCustomActionTheme::ClassInfo =
    MakeClassInfo<TCustomActionTheme>("TCustomActionTheme", &TCustomActionBarColorMap::ClassInfo, ThemeProps);
constinit const TClassInfo TXPTheme::ClassInfo =
    MakeClassInfo<TXPTheme>("TXPTheme", &TCustomActionTheme::ClassInfo);
constinit const TClassInfo TStandardTheme::ClassInfo =
    MakeClassInfo<TStandardTheme>("TStandardTheme", &TCustomActionTheme::ClassInfo);

TCustomActionTheme::TCustomActionTheme(TComponent* AOwner) : TCustomActionTheme(AOwner, "default.css") {}

// The default name comes in as an argument because a virtual call made during construction does
// not reach a derived class: LoadCssSheet, called below, gets DefaultCssFileName of this class,
// which returns fDefaultName.
TCustomActionTheme::TCustomActionTheme(TComponent* AOwner, std::string_view DefaultName)
    : TCustomActionBarColorMap(AOwner), fDefaultName(DefaultName), fCssDocument(std::make_unique<TcssDocument>()),
      fPropertyCache(std::make_unique<TactnPropertyCache>())
{
    for (int I = 0; I < MenuStyleCount; ++I)
        fMenuStyles[I] = std::make_unique<TogStyle>(DefaultMenuStyle(static_cast<TMenuStyle>(I)));
    // The base part has run only its own update: the colours start from the
    // defaults here, so that a sheet that fails to load leaves them.
    TCustomActionTheme::UpdateColors();
    LoadCssSheet();
}

TCustomActionTheme::~TCustomActionTheme() = default;

// Nothing is taken over from another theme: the colours are filled again from this theme's own
// sheet.
void TCustomActionTheme::Assign(const TPersistent* Source)
{
    if (dynamic_cast<const TCustomActionTheme*>(Source)) {
        FillColors();
        return;
    }
    TCustomActionBarColorMap::Assign(Source);
}

void TCustomActionTheme::UpdateColors()
{
    TCustomActionBarColorMap::UpdateColors();
    PrepareUpdate();
    PrepareFill();
    FillColors();
}

std::string TCustomActionTheme::DefaultCssFileName() const
{
    return fDefaultName;
}

std::string TCustomActionTheme::CssFileName() const
{
    return fCssFileName.empty() ? DefaultCssFileName() : fCssFileName;
}

// Compares with the stored name, not the effective one: naming the default sheet outright still
// reloads it. An empty Value returns to the default; the same name twice does not read the file
// again.
void TCustomActionTheme::SetCssFileName(std::string_view Value)
{
    if (fCssFileName == Value)
        return;
    fCssFileName = Value;
    LoadCssSheet();
}

void TCustomActionTheme::LoadCssSheet()
{
    try {
        const std::string FileName = CssFileName();
        // The cache goes first, as its pointers lead into the document about to be cleared.
        fPropertyCache->Clear();
        fCssDocument->Clear();
        // A missing file is no failure: the document stays empty and the lookups give their
        // defaults.
        if (FileExists(FileName))
            fCssDocument->LoadFromFile(FileName);
        UpdateColors();
    } catch (const std::exception&) {
        // The theme keeps what the document holds and the colours of the
        // last update that went through.
    }
}

bool TCustomActionTheme::SelectorExists(std::string_view Selector) const
{
    return fCssDocument->Find(Selector) != nullptr;
}

// Finds a property and follows references to the one that holds the value; nullptr means the
// caller's default applies. With A referring to B and B back to A, the second visit to A fails to
// insert and the result is nullptr.
TcssProperty* TCustomActionTheme::FindProperty(std::string_view Selector, std::string_view Name)
{
    const std::string Key = std::string(Selector) + ":" + std::string(Name);
    TcssProperty* Result = nullptr;
    if (fPropertyCache->Find(Key, Result))
        return Result;
    auto Lookup = [this](std::string_view S, std::string_view N) -> TcssProperty* {
        TcssPropertyList* Rule = fCssDocument->Find(S);
        return Rule ? Rule->Find(N) : nullptr;
    };
    Result = Lookup(Selector, Name);
    // A chain that comes back to a key already visited ends with no property.
    std::set<std::string> Visited{UpperCase(Key)};
    // A reference names its target by two values, selector and property name. One with another
    // count ends the walk and is returned as it stands.
    while (Result && Result->isReference() && Result->Count() == 2) {
        const std::string NextSelector = ValueText(Result, 0);
        const std::string NextName = ValueText(Result, 1);
        if (!Visited.insert(UpperCase(NextSelector + ":" + NextName)).second) {
            Result = nullptr;
            break;
        }
        Result = Lookup(NextSelector, NextName);
    }
    // Stored under the key first asked for, even when null, so repeated misses do not search the
    // document again.
    fPropertyCache->Add(Key, Result);
    return Result;
}

TColor TCustomActionTheme::FindColor(std::string_view Selector, std::string_view Name, TColor Default)
{
    const TcssProperty* Property = FindProperty(Selector, Name);
    if (!Property)
        return Default;
    const std::string Text = ValueText(Property, 0);
    // What ParseCssColor would make up (system colour 0 for an unknown text,
    // any colour from a non-digit) is no colour the sheet asked for.
    if (!Text.empty() && (Text[0] == '#' || Text[0] == '$')) {
        if (!AllHexDigits(std::string_view(Text).substr(1)))
            return Default;
    } else if (!IsRgbForm(Text) && ColorNameIndex(Text) < 0) {
        return Default;
    }
    try {
        // Alpha 0 leaves the top byte clear, as in the colour constants above; eight digits still
        // bring their own.
        return ParseCssColor(Text, 0);
    } catch (const Exception&) {
        return Default;
    }
}

TFontStyles TCustomActionTheme::FindFontStyle(std::string_view Selector, std::string_view Name, TFontStyles Default)
{
    const TcssProperty* Property = FindProperty(Selector, Name);
    if (!Property)
        return Default;
    // Starts empty, not from Default: once the property exists, its words alone decide, and
    // unknown words are passed over.
    TFontStyles Result;
    for (int I = 0; I < Property->Count(); ++I) {
        const std::string Text = ValueText(Property, I);
        if (SameText(Text, "bold"))
            Result.Include(fsBold);
        else if (SameText(Text, "italic"))
            Result.Include(fsItalic);
        else if (SameText(Text, "underline"))
            Result.Include(fsUnderline);
        else if (SameText(Text, "strikeout"))
            Result.Include(fsStrikeOut);
    }
    return Result;
}

TFrameStyles TCustomActionTheme::FindFrameStyle(std::string_view Selector, std::string_view Name,
                                                TFrameStyles Default)
{
    const TcssProperty* Property = FindProperty(Selector, Name);
    if (!Property)
        return Default;
    TFrameStyles Result;
    for (int I = 0; I < Property->Count(); ++I)
        Result += StrToFrameStyles(ValueText(Property, I));
    return Result;
}

std::string TCustomActionTheme::FindString(std::string_view Selector, std::string_view Name, std::string_view Default)
{
    const TcssProperty* Property = FindProperty(Selector, Name);
    if (!Property)
        return std::string(Default);
    try {
        return VarToStr(Property->getValues(0));
    } catch (const Exception&) {
        return std::string(Default);
    }
}

double TCustomActionTheme::FindDouble(std::string_view Selector, std::string_view Name, double Default)
{
    const TcssProperty* Property = FindProperty(Selector, Name);
    if (!Property)
        return Default;
    try {
        return Property->getValues(0).AsDouble();
    } catch (const Exception&) {
        return Default;
    }
}

int TCustomActionTheme::FindInteger(std::string_view Selector, std::string_view Name, int Default)
{
    const TcssProperty* Property = FindProperty(Selector, Name);
    if (!Property)
        return Default;
    try {
        return Property->getValues(0).AsInteger();
    } catch (const Exception&) {
        return Default;
    }
}

bool TCustomActionTheme::FindBoolean(std::string_view Selector, std::string_view Name, bool Default)
{
    const TcssProperty* Property = FindProperty(Selector, Name);
    if (!Property)
        return Default;
    const std::string Text = ValueText(Property, 0);
    // Any other text is false even when Default is true.
    return Text == "1" || SameText(Text, "true") || SameText(Text, "yes") || SameText(Text, "oui");
}

TGradientStyle TCustomActionTheme::FindGradient(std::string_view Selector, std::string_view Name,
                                                TGradientStyle Default)
{
    const TcssProperty* Property = FindProperty(Selector, Name);
    if (!Property)
        return Default;
    return StrToGradientStyle(ValueText(Property, 0));
}

// Each property falls back by itself: a rule for text#selected.menu that sets only brush keeps the
// light gradient and the dark blue box frame.
void TCustomActionTheme::FindStyle(std::string_view Selector, TogStyle* Style, const RogStyle& Default)
{
    Style->SetFontColor(FindColor(Selector, "font", Default.FontColor));
    Style->SetFontName(CutFontName(FindString(Selector, "font-name", Default.FontName)));
    Style->SetFontSize(FindInteger(Selector, "font-size", Default.FontSize));
    Style->SetFontStyles(FindFontStyle(Selector, "font-style", Default.FontStyles));
    Style->SetBrushColor(FindColor(Selector, "brush", Default.BrushColor));
    Style->SetGradientStyle(FindGradient(Selector, "gradient", Default.GradientStyle));
    Style->SetGradientColor(FindColor(Selector, "gradient-color", Default.GradientColor));
    Style->SetFrameUpper(FindColor(Selector, "frame-upper", Default.FrameUpper));
    Style->SetFrameLower(FindColor(Selector, "frame-lower", Default.FrameLower));
    Style->SetFrameStyles(FindFrameStyle(Selector, "frame-style", Default.FrameStyles));
    Style->SetFrameWidth(FindInteger(Selector, "frame-width", Default.FrameWidth));
}

void TCustomActionTheme::FillColors()
{
    // This loop must come first, as the setters below read the styles. Defaults come from the
    // table and not from the current styles, so a former sheet leaves nothing behind.
    for (int I = 0; I < MenuStyleCount; ++I) {
        const auto Part = static_cast<TMenuStyle>(I);
        FindStyle(MenuStyleSelector(Part), fMenuStyles[I].get(), DefaultMenuStyle(Part));
    }
    auto Part = [this](TMenuStyle S) -> const TogStyle& { return *fMenuStyles[S]; };
    SetDisabledFontColor(Part(msItemDisabled).FontColor());
    SetDisabledColor(Part(msItemDisabled).BrushColor());
    SetDisabledFontShadow(clDefault);
    SetFrameTopLeftInner(FindColor("frame#top.menus", "inner", 0xFFFFFF));
    SetFrameTopLeftOuter(FindColor("frame#top.menus", "outer", 0x7A868A));
    SetFrameBottomRightInner(FindColor("frame#bottom.menus", "inner", 0xFFFFFF));
    SetFrameBottomRightOuter(FindColor("frame#bottom.menus", "outer", 0x7A868A));
    SetMenuColor(Part(msItem).BrushColor());
    SetUnusedColor(GetHighLightColor(clBtnFace, 15));
    SetShadowColor(cl3DDkShadow);
    SetSelectedColor(Part(msItemSelected).BrushColor());
    SetSelectedFontColor(Part(msItemSelected).FontColor());
    TCustomActionBarColorMap::SetColor(Part(msButtonBar).BrushColor());
    TCustomActionBarColorMap::SetFontColor(Part(msButtonBar).FontColor());
    SetBtnFrameColor(Part(msButtonBar).FrameUpper());
    SetBtnSelectedColor(Part(msButtonBarSelected).BrushColor());
    SetBtnSelectedFont(Part(msButtonBarSelected).FontColor());
}

// The theme owns the style and FillColors rewrites it in place, so the pointer holds for the life
// of the theme.
TogStyle* TCustomActionTheme::GetMenuStyle(TMenuStyle itm)
{
    return fMenuStyles[itm].get();
}

TXPTheme::TXPTheme(TComponent* AOwner) : TCustomActionTheme(AOwner, "xp.css") {}

// Answers once construction is over; the name must match the one passed to the constructor, which
// is used before this override takes effect.
std::string TXPTheme::DefaultCssFileName() const
{
    return "xp.css";
}

TStandardTheme::TStandardTheme(TComponent* AOwner) : TCustomActionTheme(AOwner, "standard.css") {}

std::string TStandardTheme::DefaultCssFileName() const
{
    return "standard.css";
}
