/*
 * Keeps the table of system colours, the font, pen and brush objects that drawing code uses, and
 * the screen's metrics. A colour may be a plain RGB value or a negative number naming a system
 * colour, which is looked up in the table when it is converted for Qt. Setters on the graphics
 * objects store a changed value and then call Changed, which notifies the owner. A font also drops
 * its cached QFont there and builds a new one on the next request, mapping its family name through
 * a shared, locked cache that exists between unit initialisation and finalisation.
 */
#include "graphics.h"
#include "graphics_p.h"

#include "typinfo.h"
#include "ustring.h"

#include <QFont>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QScreen>

#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <map>
#include <mutex>

namespace {

// The platform's default system colours.
constexpr TColor DefaultSysColors[SysColorCount] = {
    RGB(200, 200, 200), // scroll bar
    RGB(0, 0, 0),       // desktop
    RGB(153, 180, 209), // active caption
    RGB(191, 205, 219), // inactive caption
    RGB(240, 240, 240), // menu
    RGB(255, 255, 255), // window
    RGB(100, 100, 100), // window frame
    RGB(0, 0, 0),       // menu text
    RGB(0, 0, 0),       // window text
    RGB(0, 0, 0),       // caption text
    RGB(180, 180, 180), // active border
    RGB(244, 247, 252), // inactive border
    RGB(171, 171, 171), // application workspace
    RGB(51, 153, 255),  // highlight
    RGB(255, 255, 255), // highlight text
    RGB(240, 240, 240), // button face
    RGB(160, 160, 160), // button shadow
    RGB(109, 109, 109), // grey text
    RGB(0, 0, 0),       // button text
    RGB(67, 78, 84),    // inactive caption text
    RGB(255, 255, 255), // button highlight
    RGB(105, 105, 105), // 3D dark shadow
    RGB(227, 227, 227), // 3D light
    RGB(0, 0, 0),       // tooltip text
    RGB(255, 255, 225), // tooltip background
    RGB(0, 0, 0),       // unused entry
    RGB(0, 102, 204),   // hot-tracked item
    RGB(185, 209, 234), // active caption gradient
    RGB(215, 228, 242), // inactive caption gradient
    RGB(51, 153, 255),  // menu highlight
    RGB(240, 240, 240), // menu bar
};

// Constant-initialised: the table needs no start-up code.
TColor SysColors[SysColorCount] = {
    DefaultSysColors[0],  DefaultSysColors[1],  DefaultSysColors[2],  DefaultSysColors[3],
    DefaultSysColors[4],  DefaultSysColors[5],  DefaultSysColors[6],  DefaultSysColors[7],
    DefaultSysColors[8],  DefaultSysColors[9],  DefaultSysColors[10], DefaultSysColors[11],
    DefaultSysColors[12], DefaultSysColors[13], DefaultSysColors[14], DefaultSysColors[15],
    DefaultSysColors[16], DefaultSysColors[17], DefaultSysColors[18], DefaultSysColors[19],
    DefaultSysColors[20], DefaultSysColors[21], DefaultSysColors[22], DefaultSysColors[23],
    DefaultSysColors[24], DefaultSysColors[25], DefaultSysColors[26], DefaultSysColors[27],
    DefaultSysColors[28], DefaultSysColors[29], DefaultSysColors[30],
};

// Font families already mapped, so that fontconfig is asked once per name.
struct TFontFamilyMap
{
    // Guards Families. MapFontFamily holds it through the lookup and the insertion, so a second
    // thread asking for the same new name waits and then finds the stored answer.
    std::mutex Lock;
    std::map<std::string, std::string, std::less<>> Families;
};
// Null before InitializeGraphics and after FinalizeGraphics; MapFontFamily then works without a
// cache.
TFontFamilyMap* FontFamilyMap = nullptr;

// Returns the family fontconfig considers closest to Name, or Name itself when no pattern can be
// made or nothing is matched.
std::string AskFontconfig(const std::string& Name)
{
    FcPattern* Pattern = FcPatternCreate();
    if (!Pattern)
        return Name;
    FcPatternAddString(Pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(Name.c_str()));
    // The configuration's aliases and the defaults have to be filled in before matching, otherwise
    // the match would ignore the substitutes configured for a missing family.
    FcConfigSubstitute(nullptr, Pattern, FcMatchPattern);
    FcDefaultSubstitute(Pattern);
    FcResult Result = FcResultNoMatch;
    FcPattern* Match = FcFontMatch(nullptr, Pattern, &Result);
    std::string Family = Name;
    FcChar8* Found = nullptr;
    // Found points into Match, so the text is copied into Family before the pattern is destroyed
    // below.
    if (Match && FcPatternGetString(Match, FC_FAMILY, 0, &Found) == FcResultMatch && Found)
        Family = reinterpret_cast<const char*>(Found);
    if (Match)
        FcPatternDestroy(Match);
    FcPatternDestroy(Pattern);
    return Family;
}

// The original platform's dialog fonts (Tahoma was drawn to MS Sans
// Serif's widths) have no metric-compatible family here. They are drawn with
// the sans-serif family the dependencies install, a tenth smaller: at 8
// points that gives their letters' average width (under 6 pixels), so text
// laid out for them (column titles, captions, padded figures) fits its
// stored width.
constexpr std::string_view DialogFamilies[] = {"MS Sans Serif", "Microsoft Sans Serif", "MS Shell Dlg",
                                               "MS Shell Dlg 2", "Tahoma"};
constexpr char DialogFamily[] = "Liberation Sans";
constexpr int DialogScaleNumerator = 10;
constexpr int DialogScaleDenominator = 11;

bool IsDialogFamily(std::string_view Name)
{
    for (std::string_view D : DialogFamilies)
        if (SameText(Name, D))
            return true;
    return false;
}

// Tries the cheapest and most faithful answer first: an installed family keeps its own name, even
// a dialog one. A missing dialog font then goes to DialogFamily if that is installed, and only the
// rest reach fontconfig. An empty name is returned unchanged.
std::string FindFontFamily(const std::string& Name)
{
    if (Name.empty() || QFontDatabase::hasFamily(QString::fromStdString(Name)))
        return Name;
    if (IsDialogFamily(Name) && QFontDatabase::hasFamily(DialogFamily))
        return DialogFamily;
    return AskFontconfig(Name);
}

// The platform's rounding MulDiv: halves away from zero.
int MulDiv(int Number, int Numerator, int Denominator)
{
    if (Denominator == 0)
        return -1;
    // The product is formed in 64 bits, since two ints can overflow 32. Rounding is done on
    // absolute values and the sign put back afterwards: MulDiv(-7, 1, 2) computes (7 + 1) / 2 = 4
    // and returns -4, where plain division would give -3.
    const long long Product = static_cast<long long>(Number) * Numerator;
    const long long Half = std::llabs(Denominator) / 2;
    const long long Rounded = (Product >= 0) == (Denominator > 0) ? (std::llabs(Product) + Half) / std::llabs(Denominator)
                                                                 : -((std::llabs(Product) + Half) / std::llabs(Denominator));
    return static_cast<int>(Rounded);
}

void InitializeGraphics()
{
    FontFamilyMap = new TFontFamilyMap;
    InitializePictureFormats();
}

void FinalizeGraphics()
{
    FinalizePictureFormats();
    // The pointer is cleared as the map is deleted, so a later MapFontFamily call takes the
    // uncached path instead of touching freed memory.
    delete std::exchange(FontFamilyMap, nullptr);
}

} // namespace

const TUnit UnitGraphics = {"graphics", &InitializeGraphics, &FinalizeGraphics};

// ---------------------------------------------------------------------------
// Colours

TColor GetSysColor(int Index)
{
    if (Index < 0 || Index >= SysColorCount)
        return 0;
    return SysColors[Index];
}

void SetSysColor(int Index, TColor Value)
{
    if (Index < 0 || Index >= SysColorCount)
        return;
    // Only the 24 colour bits are kept, so an entry is never negative and ColorToRGB needs just
    // one lookup.
    SysColors[Index] = Value & 0xFFFFFF;
}

void ResetSysColors()
{
    for (int I = 0; I < SysColorCount; ++I)
        SysColors[I] = DefaultSysColors[I];
}

TColor ColorToRGB(TColor Color)
{
    // A negative value has its top bit set and carries the table index in its low byte: 0x80000005
    // as a signed number selects entry 5, the window colour. An index past the table gives 0,
    // black.
    if (Color < 0)
        return GetSysColor(Color & 0xFF);
    return Color;
}

QColor QtColor(TColor Color)
{
    const TColor C = ColorToRGB(Color);
    return QColor(GetRValue(C), GetGValue(C), GetBValue(C));
}

TColor ColorFromQt(unsigned Rgb)
{
    // Qt keeps red in bits 16 to 23 and blue in the lowest byte, so the channels are taken apart
    // and put together again by RGB: 0xFF8000 becomes RGB(255, 128, 0). Alpha is dropped.
    return RGB(static_cast<int>((Rgb >> 16) & 0xFF), static_cast<int>((Rgb >> 8) & 0xFF), static_cast<int>(Rgb & 0xFF));
}

// ---------------------------------------------------------------------------
// Pens, brushes and fonts

namespace {

constexpr const char* FontStyleNames[] = {"fsBold", "fsItalic", "fsUnderline", "fsStrikeOut"};
constexpr TTypeInfo TypeInfoFontStyle = MakeEnumType("TFontStyle", FontStyleNames);
constexpr TTypeInfo TypeInfoFontStyles = MakeSetType("TFontStyles", TypeInfoFontStyle);
constexpr const char* PenStyleNames[] = {"psSolid", "psDash", "psDot", "psDashDot", "psDashDotDot", "psClear",
                                         "psInsideFrame"};
constexpr TTypeInfo TypeInfoPenStyle = MakeEnumType("TPenStyle", PenStyleNames);
constexpr const char* BrushStyleNames[] = {"bsSolid",     "bsClear", "bsHorizontal", "bsVertical",
                                           "bsFDiagonal", "bsBDiagonal", "bsCross", "bsDiagCross"};
constexpr TTypeInfo TypeInfoBrushStyle = MakeEnumType("TBrushStyle", BrushStyleNames);
// The range covers negative numbers because these stand for system colours.
constexpr TTypeInfo TypeInfoColor = MakeOrdinalType(tkInteger, "TColor", INT32_MIN, INT32_MAX);

// Height is listed and Size is not, as Size is only Height expressed in points at the font's
// resolution.
constexpr TPropInfo FontProps[] = {
    Property<&TFont::Color, &TFont::SetColor>("Color", TypeInfoColor).WithDefault(clWindowText),
    Property<&TFont::Height, &TFont::SetHeight>("Height", TypeInfoInteger),
    Property<&TFont::Name, &TFont::SetName>("Name", TypeInfoString),
    Property<&TFont::Style, &TFont::SetStyle>("Style", TypeInfoFontStyles).WithDefault(0),
};
constexpr TPropInfo PenProps[] = {
    Property<&TPen::Color, &TPen::SetColor>("Color", TypeInfoColor).WithDefault(clBlack),
    Property<&TPen::Style, &TPen::SetStyle>("Style", TypeInfoPenStyle).WithDefault(psSolid),
    Property<&TPen::Width, &TPen::SetWidth>("Width", TypeInfoInteger).WithDefault(1),
};
constexpr TPropInfo BrushProps[] = {
    Property<&TBrush::Color, &TBrush::SetColor>("Color", TypeInfoColor).WithDefault(clWhite),
    Property<&TBrush::Style, &TBrush::SetStyle>("Style", TypeInfoBrushStyle).WithDefault(bsSolid),
};

} // namespace

// Each class record points to its parent's, giving the chain from TFont, TPen and TBrush up to
// TPersistent. The Assign methods test a source against these records before casting it.
constinit const TClassInfo TGraphicsObject::ClassInfo =
    MakeClassInfo<TGraphicsObject>("TGraphicsObject", &TPersistent::ClassInfo);
constinit const TClassInfo TFont::ClassInfo = MakeClassInfo<TFont>("TFont", &TGraphicsObject::ClassInfo, FontProps);
constinit const TClassInfo TPen::ClassInfo = MakeClassInfo<TPen>("TPen", &TGraphicsObject::ClassInfo, PenProps);
constinit const TClassInfo TBrush::ClassInfo = MakeClassInfo<TBrush>("TBrush", &TGraphicsObject::ClassInfo, BrushProps);

TGraphicsObject::~TGraphicsObject() = default;

void TGraphicsObject::Changed()
{
    OnChange(this);
}

TFont::TFont() = default;
TFont::~TFont() = default;

// A null source or one of another class is left to the base class. Assigning a font to itself does
// nothing and sends no notification; any other font causes one, even if its values are equal.
void TFont::Assign(const TPersistent* Source)
{
    if (!Source || !Source->InheritsFrom(&TFont::ClassInfo)) {
        TGraphicsObject::Assign(Source);
        return;
    }
    const auto& F = *static_cast<const TFont*>(Source);
    if (&F == this)
        return;
    // The fields are set directly so that Changed runs once, after all of them are in place. With
    // differing resolutions the height is then worked out anew: -11 at 96 pixels per inch is 8
    // points, which becomes -16 at 144.
    FName = F.FName;
    FHeight = F.FHeight;
    FStyle = F.FStyle;
    FColor = F.FColor;
    // Assigning keeps the target's resolution, as the platform's fonts do:
    // the size in points is what is copied.
    if (FPixelsPerInch != F.FPixelsPerInch)
        FHeight = -MulDiv(F.Size(), FPixelsPerInch, 72);
    Changed();
}

void TFont::SetName(std::string_view Value)
{
    // An empty name is ignored and the old one stays.
    if (Value.empty() || Value == FName)
        return;
    FName = Value;
    Changed();
}

int TFont::Size() const
{
    // The sign is turned because a negative height is a character height: -11 at 96 pixels per
    // inch gives 8 points. A positive (cell) height therefore gives a negative size.
    return -MulDiv(FHeight, 72, FPixelsPerInch);
}

void TFont::SetSize(int Value)
{
    // Stores a negative height, so the size counts as character height: 8 points at 96 pixels per
    // inch is 10.67 pixels, stored as -11, and Size reads that back as 8.
    SetHeight(-MulDiv(Value, FPixelsPerInch, 72));
}

void TFont::SetHeight(int Value)
{
    if (Value == FHeight)
        return;
    FHeight = Value;
    Changed();
}

void TFont::SetStyle(TFontStyles Value)
{
    if (Value == FStyle)
        return;
    FStyle = Value;
    Changed();
}

void TFont::SetColor(TColor Value)
{
    if (Value == FColor)
        return;
    FColor = Value;
    Changed();
}

void TFont::SetPixelsPerInch(int Value)
{
    // Size divides by the resolution, so zero and negative values are refused. FHeight is left as
    // it is, which means the size in points changes with the resolution.
    if (Value <= 0 || Value == FPixelsPerInch)
        return;
    FPixelsPerInch = Value;
    Changed();
}

void TFont::Changed()
{
    // The cached font goes first, so that a handler calling QtFont during the notification gets
    // one built from the new values.
    FQtFont.reset();
    TGraphicsObject::Changed();
}

// Builds the font on first use and keeps it. The reference holds until the next Changed, which
// destroys the object.
const QFont& TFont::QtFont() const
{
    if (FQtFont)
        return *FQtFont;
    auto F = std::make_unique<QFont>(QString::fromStdString(MapFontFamily(FName)));
    // Full hinting gives whole-pixel advances, as the platform's text had:
    // fixed-pitch columns then measure exactly.
    F->setHintingPreference(QFont::PreferFullHinting);
    // Either sign gives a size in pixels here, and zero stands for 8 points at the font's
    // resolution.
    int Pixels = FHeight < 0 ? -FHeight : FHeight;
    if (Pixels == 0)
        Pixels = MulDiv(8, FPixelsPerInch, 72);
    // The reduction applies only if the dialog name was really mapped to DialogFamily; an
    // installed Tahoma, for example, is drawn at full size.
    const bool Smaller = IsDialogFamily(FName) && F->family() == QLatin1String(DialogFamily);
    // Scales 11 pixels to 10, and never goes below 1, as Qt refuses a pixel size of zero.
    auto Drawn = [Smaller](int Size) {
        return Smaller ? std::max(1, MulDiv(Size, DialogScaleNumerator, DialogScaleDenominator)) : Size;
    };
    Pixels = Drawn(Pixels);
    F->setPixelSize(Pixels);
    if (FHeight > 0) {
        // A positive height is the cell height: find the character height
        // whose ascent plus descent gives it.
        const int Cell = Drawn(FHeight);
        // Measured at the trial size of Pixels and then scaled in proportion: if a cell of 16 is
        // wanted and the trial at 16 measures 18, the size becomes 16 * 16 / 18, rounded to 14.
        const QFontMetrics Metrics(*F);
        if (Metrics.height() > 0 && Metrics.height() != Cell)
            F->setPixelSize(std::max(1, static_cast<int>(std::lround(double(Cell) * Pixels / Metrics.height()))));
    }
    F->setBold(FStyle.Contains(fsBold));
    F->setItalic(FStyle.Contains(fsItalic));
    F->setUnderline(FStyle.Contains(fsUnderline));
    F->setStrikeOut(FStyle.Contains(fsStrikeOut));
    FQtFont = std::move(F);
    return *FQtFont;
}

// Returns a copy, so the result does not depend on the map or its lock.
std::string MapFontFamily(std::string_view Name)
{
    const std::string Key(Name);
    if (!FontFamilyMap)
        return FindFontFamily(Key);
    std::scoped_lock Lock(FontFamilyMap->Lock);
    auto It = FontFamilyMap->Families.find(Key);
    if (It == FontFamilyMap->Families.end())
        It = FontFamilyMap->Families.emplace(Key, FindFontFamily(Key)).first;
    return It->second;
}

void TPen::Assign(const TPersistent* Source)
{
    if (!Source || !Source->InheritsFrom(&TPen::ClassInfo)) {
        TGraphicsObject::Assign(Source);
        return;
    }
    const auto& P = *static_cast<const TPen*>(Source);
    if (&P == this)
        return;
    FColor = P.FColor;
    FWidth = P.FWidth;
    FStyle = P.FStyle;
    Changed();
}

void TPen::SetColor(TColor Value)
{
    if (Value == FColor)
        return;
    FColor = Value;
    Changed();
}

void TPen::SetWidth(int Value)
{
    // Zero is accepted as a width; negative values are ignored.
    if (Value < 0 || Value == FWidth)
        return;
    FWidth = Value;
    Changed();
}

void TPen::SetStyle(TPenStyle Value)
{
    if (Value == FStyle)
        return;
    FStyle = Value;
    Changed();
}

void TBrush::Assign(const TPersistent* Source)
{
    if (!Source || !Source->InheritsFrom(&TBrush::ClassInfo)) {
        TGraphicsObject::Assign(Source);
        return;
    }
    const auto& B = *static_cast<const TBrush*>(Source);
    if (&B == this)
        return;
    // The fields are copied directly because SetColor would turn a clear brush solid, and a copy
    // of a clear brush has to stay clear.
    FColor = B.FColor;
    FStyle = B.FStyle;
    Changed();
}

void TBrush::SetColor(TColor Value)
{
    // The same colour is no reason to return early while the brush is clear, since setting it must
    // still make the brush solid. To get a clear brush of a given colour, set the colour first and
    // the style after it.
    if (Value == FColor && FStyle != bsClear)
        return;
    FColor = Value;
    // Giving a clear brush a colour makes it solid again, as the platform's
    // brushes do.
    if (FStyle == bsClear)
        FStyle = bsSolid;
    Changed();
}

void TBrush::SetStyle(TBrushStyle Value)
{
    if (Value == FStyle)
        return;
    FStyle = Value;
    Changed();
}

// ---------------------------------------------------------------------------
// Device metrics

TDeviceMetrics ScreenMetrics()
{
    TDeviceMetrics M;
    // A screen can be asked for only when the running application is a GUI one; with no
    // application or a console one the pointer stays null.
    const QScreen* Screen = qobject_cast<QGuiApplication*>(QCoreApplication::instance())
                                ? QGuiApplication::primaryScreen()
                                : nullptr;
    if (!Screen) {
        // Assumes a 1024 by 768 screen. Sizes are in millimetres: 254 over ten times the
        // resolution is 25.4 mm per inch, so 1024 pixels at 96 per inch make 271 mm.
        M.HorzRes = 1024;
        M.VertRes = 768;
        M.HorzSize = MulDiv(M.HorzRes, 254, DefaultPixelsPerInch * 10);
        M.VertSize = MulDiv(M.VertRes, 254, DefaultPixelsPerInch * 10);
        return M;
    }
    const QSize Size = Screen->size();
    const QSizeF Physical = Screen->physicalSize();
    M.HorzRes = Size.width();
    M.VertRes = Size.height();
    const int Dpi = static_cast<int>(std::lround(Screen->logicalDotsPerInch()));
    M.LogPixelsX = M.LogPixelsY = Dpi > 0 ? Dpi : DefaultPixelsPerInch;
    // Each axis falls back separately to a size computed from pixels and resolution when the
    // screen reports no physical size. The resolution is set above and is positive by then, so the
    // division is defined.
    M.HorzSize = Physical.width() > 0 ? static_cast<int>(std::lround(Physical.width()))
                                      : MulDiv(M.HorzRes, 254, M.LogPixelsX * 10);
    M.VertSize = Physical.height() > 0 ? static_cast<int>(std::lround(Physical.height()))
                                       : MulDiv(M.VertRes, 254, M.LogPixelsY * 10);
    return M;
}
