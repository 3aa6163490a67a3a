#include "xmlsvg.h"
#include "xmlsvg_p.h"

#include "ustring.h"

#include <typeinfo>

#include <algorithm>
#include <array>
#include <cmath>
#include <iterator>
#include <memory>
#include <optional>
#include <utility>

TsvgStyleList* SvgStyleTable = nullptr;

// ---------------------------------------------------------------- classes

TsvgStyle::TsvgStyle()
{
    TsvgStyle::InitProperty();
}

TsvgStyle::TsvgStyle(std::string_view iName, TsvgStyleType iType, std::string_view iDefault,
                     TcssPropertyAssignOpe Ope, bool iInherits)
    : TcssProperty(iName, iType == cstStyleNumber || iType == cstStyleNumberX || iType == cstStyleNumberY ||
                                  iType == cstStyleAngle
                              ? cssNumber
                          : iType == cstStyleCSS ? cssString
                                                 : cssLiteral),
      aDefault(iDefault), aSvgType(iType), aInherits(iInherits)
{
    SetAssignOpe(Ope);
}

TsvgStyle::~TsvgStyle() = default;

void TsvgStyle::Assign(const TcssProperty* Value)
{
    TcssProperty::Assign(Value);
    if (const auto* S = dynamic_cast<const TsvgStyle*>(Value)) {
        aSvgType = S->aSvgType;
        aDefault = S->aDefault;
        aInherits = S->aInherits;
    }
}

namespace {

TcssProperty* NewSvgStyle()
{
    return new TsvgStyle;
}

TcssPropertyList* NewSvgStyleList()
{
    return new TsvgStyleList;
}

} // namespace

constinit const TcssPropertyListClassInfo TsvgStyleList::ClassRef = {&NewSvgStyleList, &NewSvgStyle};

TcssPropertyClass TsvgStyleList::PropertyClass() const
{
    return &NewSvgStyle;
}

TcssProperty* TsvgStyleList::Add(std::string_view iName, TsvgStyleType iType, std::string_view iDefault,
                                  TcssPropertyAssignOpe Ope, bool iInherits)
{
    if (TcssProperty* Existing = Find(iName))
        return Existing;
    auto* P = new TsvgStyle(LowerCase(iName), iType, iDefault, Ope, iInherits);
    AddObject(LowerCase(iName), P);
    return P;
}

TsvgStyleType TsvgStyleList::isStyle(std::string_view s) const
{
    const auto* P = dynamic_cast<const TsvgStyle*>(Find(s));
    return P ? P->aSvgType : cstNotAStyle;
}

void TsvgStyleList::CopyDefaultTo(TcssPropertyList& ls) const
{
    for (int I = 0; I < Count(); ++I) {
        const auto* P = static_cast<const TsvgStyle*>(getItem(I));
        // The table's names are lower case already: looked up as they are.
        int At;
        if (P->aDefault.empty() || ls.TStringList::Find(P->aName, At))
            continue;
        // Absent, as just seen: filed without a second look-up (the table's
        // names are lower case already).
        std::unique_ptr<TcssProperty> Default(ls.PropertyClass()());
        Default->aName = P->aName;
        Default->aType = P->aType;
        Default->setValues(0, Variant(P->aDefault));
        ls.AddObject(P->aName, Default.get());
        Default.release();
    }
}

TcssPropertyListClass TsvgStyleDocument::RuleClass() const
{
    return &TsvgStyleList::ClassRef;
}

// ---------------------------------------------------------------- gathering

namespace {

// Attribute-origin numbers become pixels along their axis.
TcssProperty* NumberProperty(const TsvgElement& Element, const TxmlAttribute& Att, const TsvgStyle& Entry)
{
    auto P = std::make_unique<TcssProperty>(Att.AttributeName(), cssNumber);
    P->SetAssignOpe(Entry.AssignOpe());
    const std::string& Text = Att.Value();
    std::size_t Pos = 0;
    int Index = 0;
    TdrawLengthUnit Unit = duUS;
    while (NextIsNumber(Pos, Text)) {
        const double V = ReadLength(Pos, Text, Unit);
        double Pixels;
        switch (Entry.aSvgType) {
        case cstStyleNumberX:
            Pixels = Element.ToPixelsX(V, Unit);
            break;
        case cstStyleNumberY:
            Pixels = Element.ToPixelsY(V, Unit);
            break;
        default:
            Pixels = Element.ToPixels(V, Unit);
            break;
        }
        P->setValues(Index++, Variant(Pixels));
    }
    // A keyword ("none", "medium") reaches the resolution as the text it is.
    if (Index == 0)
        P->SetaValue(Variant(Trim(Text)));
    P->aUnit = LengthUnitToStr(Unit);
    return P.release();
}

} // namespace

namespace {

// The stroke properties read as numbers. One whose value cannot be read
// ("inherit" among them) is left out where it is given, as if it were not:
// the stroke inherits it or takes its default, and the picture is drawn.
constexpr std::string_view StrokeNumbers[] = {"stroke-dasharray", "stroke-dashoffset", "stroke-miterlimit",
                                              "stroke-opacity", "stroke-width"};

bool IsStrokeNumber(std::string_view Name)
{
    for (std::string_view N : StrokeNumbers)
        if (SameText(Name, N))
            return true;
    return false;
}

bool ReadableNumber(const Variant* Value)
{
    if (!Value || Value->IsEmpty() || Value->IsNull())
        return false;
    if (Value->VarType() != varUString)
        return std::isfinite(Value->AsDouble());
    try {
        return std::isfinite(DrawStrToFloat(Trim(Value->AsString())));
    } catch (const EConvertError&) {
        return false;
    }
}

// Whether the resolution can read P, a stroke property: its number, or for
// the dash array "none" or every one of its numbers.
bool ReadableStrokeValue(const TcssProperty& P)
{
    if (!SameText(P.aName, "stroke-dasharray"))
        return ReadableNumber(P.ValueAt(0));
    const Variant* First = P.ValueAt(0);
    if (P.Count() == 1 && First && First->VarType() == varUString && Trim(First->AsString()) == "none")
        return true;
    for (int I = 0; I < P.Count(); ++I)
        if (!ReadableNumber(P.ValueAt(I)))
            return false;
    return P.Count() > 0;
}

// Whether Text is a list of lengths and nothing else, as a dash array must
// be: one with something else in it is refused whole, not read in part.
bool WholeLengthList(std::string_view Text)
{
    std::size_t Pos = 0;
    TdrawLengthUnit Unit = duUS;
    try {
        while (NextIsNumber(Pos, Text))
            ReadLength(Pos, Text, Unit);
    } catch (const EConvertError&) {
        return false;
    }
    const auto Separator = [](char C) {
        return C == ' ' || C == '\t' || C == '\r' || C == '\n' || C == ',' || C == ';' || C == '\b';
    };
    return std::all_of(Text.begin() + static_cast<std::ptrdiff_t>(std::min(Pos, Text.size())), Text.end(), Separator);
}

// Whether P may go into a gathering: any property but a stroke number that
// cannot be read.
bool Gatherable(const TcssProperty& P)
{
    return !IsStrokeNumber(P.aName) || ReadableStrokeValue(P);
}

thread_local TsvgStyleCache* ActiveStyleCache = nullptr;

// The entries of the style table that multiply rather than replace.
constexpr std::string_view MultipliedStyles[] = {"opacity"};

// Source into Copy so that Copy behaves as Source in later merges: the
// assignment operation and reference flag go along with name, type, unit
// and values.
TcssProperty* CopyProperty(const TcssProperty& Source, TcssProperty* Copy)
{
    Copy->Assign(&Source);
    Copy->SetAssignOpe(Source.AssignOpe());
    Copy->SetisReference(Source.isReference());
    return Copy;
}

TcssProperty* CloneProperty(const TcssProperty& Source)
{
    return CopyProperty(Source, new TcssProperty);
}

// What Element hands down to its children (its inherited attribute styles
// over those of its ancestors), gathered once per rendering.
const TcssPropertyList& HandedDown(TsvgStyleCache& Cache, TsvgElement* Element)
{
    auto& Slot = Cache.Inherited[Element];
    if (!Slot) {
        auto List = std::make_unique<TcssPropertyList>();
        CollectAttributeStyles(Element, *List, true);
        Slot = std::move(List);
    }
    return *Slot;
}

// The declarations of a "style" attribute into Props, from the element's
// parse of the text; a clip path is not handed down (it cuts the element's
// whole drawing where it is named).
void AddStyleAttribute(TsvgElement& Element, const std::string& Text, TcssPropertyList& Props, bool InheritedOnly)
{
    const TcssPropertyList& Parsed = Element.ParsedStyle(Text);
    const TcssPropertyClass Class = Props.PropertyClass();
    for (int I = 0; I < Parsed.Count(); ++I) {
        const TcssProperty& P = *Parsed.getItem(I);
        if (Gatherable(P) && !(InheritedOnly && SameText(P.aName, "clip-path")))
            Props.Add(CopyProperty(P, Class()));
    }
}

} // namespace

const TcssPropertyList& TsvgElement::ParsedStyle(std::string_view Text)
{
    if (!fParsedStyle || fParsedStyleText != Text) {
        auto Parsed = std::make_unique<TcssPropertyList>();
        Parsed->AddFromString(Text);
        // A declaration combines with what is gathered before it as the
        // attribute of its name does ("opacity" multiplies), whichever of
        // the two states it; within the text the last of a name counts, as
        // in CSS.
        int At;
        for (std::string_view Name : MultipliedStyles)
            if (Parsed->TStringList::Find(Name, At))
                Parsed->getItem(At)->SetAssignOpe(paoMult);
        fParsedStyle = std::move(Parsed);
        fParsedStyleText = Text;
    }
    return *fParsedStyle;
}

TsvgStyleCache::TsvgStyleCache() = default;

TsvgStyleCache::~TsvgStyleCache() = default;

TsvgStyleCache* TsvgStyleCache::Active()
{
    return ActiveStyleCache;
}

void TsvgStyleCache::Validate()
{
    const std::uint64_t Generation = TxmlBase::TreeGeneration();
    const TDeviceMetrics Screen = ScreenMetrics();
    const bool SameScreen = Screen.HorzRes == FScreen.HorzRes && Screen.VertRes == FScreen.VertRes &&
                            Screen.HorzSize == FScreen.HorzSize && Screen.VertSize == FScreen.VertSize &&
                            Screen.LogPixelsX == FScreen.LogPixelsX && Screen.LogPixelsY == FScreen.LogPixelsY;
    if (FValidated && Generation == FGeneration && SameScreen && FTable == SvgStyleTable)
        return;
    Clear();
    FGeneration = Generation;
    FScreen = Screen;
    FTable = SvgStyleTable;
    FValidated = true;
}

void TsvgStyleCache::Clear()
{
    StyleElements.clear();
    Inherited.clear();
    Gathered.clear();
    GatheredProperties = 0;
    References.clear();
}

TsvgStyleCacheScope::TsvgStyleCacheScope(TsvgStyleCache& Cache) : FOuter(ActiveStyleCache)
{
    ActiveStyleCache = &Cache;
}

TsvgStyleCacheScope::~TsvgStyleCacheScope()
{
    ActiveStyleCache = FOuter;
}

void CollectAttributeStyles(TsvgElement* Element, TcssPropertyList& Props, bool InheritedOnly)
{
    if (auto* Owner = dynamic_cast<TsvgElement*>(Element->Owner())) {
        // Into an empty plain list the owner's gathering is a copy of what it
        // hands down.
        TsvgStyleCache* Cache = ActiveStyleCache;
        if (Cache && Props.Count() == 0 && typeid(Props) == typeid(TcssPropertyList)) {
            const TcssPropertyList& Inherited = HandedDown(*Cache, Owner);
            for (int I = 0; I < Inherited.Count(); ++I)
                Props.AddObject(Inherited.Strings(I), CloneProperty(*Inherited.getItem(I)));
        } else {
            CollectAttributeStyles(Owner, Props, true);
        }
    }
    if (!SvgStyleTable)
        return;
    for (int I = 0; I < Element->AttributesCount(); ++I) {
        const TxmlAttribute* Att = Element->Attributes(I);
        const auto* Entry = static_cast<const TsvgStyle*>(SvgStyleTable->Find(Att->AttributeName()));
        if (!Entry || (InheritedOnly && !Entry->aInherits))
            continue;
        switch (Entry->aSvgType) {
        case cstStyleFill:
        case cstStyleColor: {
            if (Att->Value().find("!important") != std::string::npos)
                continue;
            auto* P = new TcssProperty(Att->AttributeName(), cssLiteral);
            P->SetaValue(Variant(Att->Value()));
            Props.Add(P);
            break;
        }
        case cstStyleNumber:
        case cstStyleNumberX:
        case cstStyleNumberY:
        case cstStyleAngle: {
            if (!IsStrokeNumber(Entry->aName)) {
                Props.Add(NumberProperty(*Element, *Att, *Entry));
                break;
            }
            if (SameText(Entry->aName, "stroke-dasharray") && Trim(Att->Value()) != "none" &&
                !WholeLengthList(Att->Value()))
                continue;
            std::unique_ptr<TcssProperty> P;
            try {
                P.reset(NumberProperty(*Element, *Att, *Entry));
            } catch (const EConvertError&) {
                continue;  // a number that cannot be read: as if not given
            }
            if (Gatherable(*P))
                Props.Add(P.release());
            break;
        }
        case cstStyleLiteral: {
            auto P = std::make_unique<TcssProperty>(Att->AttributeName(), cssLiteral);
            P->SetaValue(Variant(Att->Value()));
            if (Gatherable(*P))
                Props.Add(P.release());
            break;
        }
        case cstStyleCSS:
            AddStyleAttribute(*Element, Att->Value(), Props, InheritedOnly);
            break;
        default:
            break;
        }
    }
}

namespace {

// Keeps the stroke numbers of a gathering over a style sheet's cascade: a
// rule's value that cannot be read gives way to the one gathered before it,
// or to none.
class TStrokeNumbersKept
{
public:
    explicit TStrokeNumbersKept(TcssPropertyList& Props) : FProps(Props)
    {
        for (std::size_t I = 0; I < std::size(StrokeNumbers); ++I) {
            int At;
            if (Props.TStringList::Find(StrokeNumbers[I], At))
                FKept[I].reset(CloneProperty(*Props.getItem(At)));
        }
    }
    TStrokeNumbersKept(const TStrokeNumbersKept&) = delete;
    TStrokeNumbersKept& operator=(const TStrokeNumbersKept&) = delete;

    // After the cascade: each stroke number it made unreadable goes back.
    void Restore()
    {
        for (std::size_t I = 0; I < std::size(StrokeNumbers); ++I) {
            int At;
            if (!FProps.TStringList::Find(StrokeNumbers[I], At) || ReadableStrokeValue(*FProps.getItem(At)))
                continue;
            FProps.Delete(At);
            if (FKept[I])
                FProps.AddObject(StrokeNumbers[I], CopyProperty(*FKept[I], FProps.PropertyClass()()));
        }
    }

private:
    TcssPropertyList& FProps;
    std::unique_ptr<TcssProperty> FKept[std::size(StrokeNumbers)];
};

} // namespace

void CollectStyleSheets(TsvgElement* Element, TcssPropertyList& Props, const TxmlItem* Item)
{
    TComponent* Owner = Element->Owner();
    if (auto* OwnerElement = dynamic_cast<TsvgElement*>(Owner)) {
        CollectStyleSheets(OwnerElement, Props, Item);
    } else if (auto* Doc = dynamic_cast<TsvgDocument*>(Owner)) {
        if (Doc->HasStyles()) {
            TStrokeNumbersKept Kept(Props);
            Doc->PopulateStyles(Props, Item);
            Kept.Restore();
        }
    }
    if (TsvgStyleElement* S = Element->StyleElement()) {
        TStrokeNumbersKept Kept(Props);
        S->PopulateStyles(Props, Item);
        Kept.Restore();
    }
}

// ---------------------------------------------------------------- resolution

namespace {

std::string ValueText(const TcssProperty& P, int Index = 0)
{
    const Variant* Value = P.ValueAt(Index);
    if (!Value)
        return {};
    const Variant& V = *Value;
    if (V.VarType() == varUString)
        return V.AsString();
    if (V.IsEmpty() || V.IsNull())
        return {};
    if (V.VarType() == varDouble || V.VarType() == varSingle)
        return DrawFloatToStr(V.AsDouble());
    return V.AsString();
}

// Numbers: a number as it is; a text read with "." only, the whole text
// (trimmed) making the number, else EConvertError.
double ValueNumber(const TcssProperty& P, int Index = 0)
{
    const Variant* Value = P.ValueAt(Index);
    if (!Value || Value->IsEmpty() || Value->IsNull())
        return DrawStrToFloat("");
    if (Value->VarType() == varUString)
        return DrawStrToFloat(Trim(Value->AsString()));
    return Value->AsDouble();
}

// Whether the first character after blanks and controls is an ASCII letter.
bool StartsWithLetter(std::string_view Text)
{
    for (char C : Text) {
        if (static_cast<unsigned char>(C) <= ' ')
            continue;
        return (C >= 'a' && C <= 'z') || (C >= 'A' && C <= 'Z');
    }
    return false;
}

// One value as ApplyStyle reads it: a gathered property, or the table's
// default text for a property nobody gave (read as a text value would be).
class TStyleValue
{
public:
    TStyleValue(const TcssProperty* Property, std::string_view Default) : FProperty(Property), FDefault(Default) {}

    std::string Text() const { return FProperty ? ValueText(*FProperty) : std::string(FDefault); }
    double Number(int Index = 0) const
    {
        if (FProperty)
            return ValueNumber(*FProperty, Index);
        return DrawStrToFloat(Index == 0 ? Trim(FDefault) : std::string());
    }
    int Count() const { return FProperty ? FProperty->Count() : 1; }
    // The first value when it is a text that starts with a letter, else
    // empty: numbers are left to Number.
    std::string Keyword() const
    {
        if (!FProperty)
            return StartsWithLetter(FDefault) ? Trim(FDefault) : std::string();
        const Variant* Value = FProperty->ValueAt(0);
        if (!Value || Value->VarType() != varUString)
            return {};
        std::string Text = Value->AsString();
        return StartsWithLetter(Text) ? Trim(Text) : std::string();
    }
    std::string_view Unit() const { return FProperty ? std::string_view(FProperty->aUnit) : std::string_view(); }

private:
    const TcssProperty* FProperty;
    std::string_view FDefault;
};

// The properties ApplyStyle acts on, in the order of their names (that of
// the gathered list, so that "fill" comes before "fill-opacity" and
// "stroke" before "stroke-opacity"); the others (coordinates, ids) are left
// alone.
enum TDrawingProperty {
    dpBaselineShift, dpClipPath, dpFill, dpFillOpacity, dpFillRule, dpFilter, dpFontFamily, dpFontSize,
    dpFontStyle, dpFontWeight, dpOpacity, dpStroke, dpStrokeDashArray, dpStrokeDashOffset, dpStrokeLineCap,
    dpStrokeLineJoin, dpStrokeMiterLimit, dpStrokeOpacity, dpStrokeWidth, dpTextAnchor, dpTextDecoration,
    dpVisibility
};

constexpr std::string_view DrawingPropertyNames[] = {
    "baseline-shift", "clip-path", "fill", "fill-opacity", "fill-rule", "filter", "font-family", "font-size",
    "font-style", "font-weight", "opacity", "stroke", "stroke-dasharray", "stroke-dashoffset", "stroke-linecap",
    "stroke-linejoin", "stroke-miterlimit", "stroke-opacity", "stroke-width", "text-anchor", "text-decoration",
    "visibility",
};
static_assert(std::size(DrawingPropertyNames) == dpVisibility + 1);

const char* StyleRowDefault(std::string_view Name);

// The absolute font sizes of CSS, in steps of 1.2 from "medium", which is
// the size a text gets when nothing sets one.
constexpr std::pair<std::string_view, int> FontSizeSteps[] = {
    {"xx-small", -3}, {"x-small", -2}, {"small", -1}, {"medium", 0},
    {"large", 1},     {"x-large", 2},  {"xx-large", 3}};

double FontSizeOf(const TStyleValue& P)
{
    const std::string Keyword = P.Keyword();
    if (Keyword.empty())
        return P.Number();
    for (const auto& [Name, Step] : FontSizeSteps)
        if (SameText(Keyword, Name))
            return DrawStrToFloat(StyleRowDefault("font-size")) * std::pow(1.2, Step);
    return P.Number();
}

// The default of each drawing property (none without the table), from the
// rows the table is built from.
const char* DrawingDefault(TDrawingProperty Property)
{
    static const auto Defaults = [] {
        std::array<const char*, std::size(DrawingPropertyNames)> Texts{};
        for (std::size_t I = 0; I < Texts.size(); ++I)
            Texts[I] = StyleRowDefault(DrawingPropertyNames[I]);
        return Texts;
    }();
    return SvgStyleTable ? Defaults[Property] : nullptr;
}

} // namespace

ARGB TsvgElement::CurrentColor() const
{
    const std::string Color = GetAttribute("color", "inherit");
    if (Color != "inherit")
        return ParseHtmlColor(Color, 255);
    if (const TsvgElement* O = OwnerElement())
        return O->CurrentColor();
    return DefaultCurrentColor;
}

namespace {

using TDrawingProperties = std::array<const TcssProperty*, SvgDrawingPropertyCount>;
static_assert(SvgDrawingPropertyCount == std::size(DrawingPropertyNames));

// The drawing properties of a gathered list (keyed by lower-case names),
// each or null.
void FindDrawingProperties(const TcssPropertyList& Props, TDrawingProperties& Found)
{
    for (std::size_t I = 0; I < Found.size(); ++I) {
        int At;
        Found[I] = Props.TStringList::Find(DrawingPropertyNames[I], At) ? Props.getItem(At) : nullptr;
    }
}

// Element's own gathering of attribute styles, made once while the cache
// holds; null once the cache holds as many properties as it may.
const TsvgStyleCache::TGathered* GatheredStyles(TsvgStyleCache& Cache, TsvgElement* Element)
{
    if (const auto Known = Cache.Gathered.find(Element); Known != Cache.Gathered.end())
        return &Known->second;
    if (Cache.GatheredProperties >= TsvgStyleCache::MaxGatheredProperties)
        return nullptr;
    TsvgStyleCache::TGathered Entry;
    Entry.Styles = std::make_unique<TcssPropertyList>();
    CollectAttributeStyles(Element, *Entry.Styles, false);
    FindDrawingProperties(*Entry.Styles, Entry.Drawing);
    TComponent* Top = Element;
    for (auto* E = Element; E; E = dynamic_cast<TsvgElement*>(E->Owner())) {
        Entry.StyleElements = Entry.StyleElements || E->StyleElement() != nullptr;
        Top = E;
    }
    Entry.Document = dynamic_cast<TsvgDocument*>(Top->Owner());
    Cache.GatheredProperties += static_cast<std::size_t>(Entry.Styles->Count());
    return &Cache.Gathered.emplace(Element, std::move(Entry)).first->second;
}

// Element's drawing properties from every style input, each or null: its
// attribute styles, the style sheets, and List under them. Props holds
// them when they were gathered anew.
void GatherDrawingProperties(TsvgElement& Element, TcssPropertyList& List, TDrawingProperties& Found,
                             std::optional<TcssPropertyList>& Props)
{
    TsvgStyleCache* Cache = ActiveStyleCache;
    const TsvgStyleCache::TGathered* Own = Cache ? GatheredStyles(*Cache, &Element) : nullptr;
    if (Own && List.Count() == 0 && !Own->StyleElements && !(Own->Document && Own->Document->HasStyles())) {
        // Neither style sheets nor handed-down styles: the attribute styles
        // are the whole of it.
        Found = Own->Drawing;
        return;
    }
    Props.emplace();
    if (Own) {
        const TcssPropertyList& Styles = *Own->Styles;
        for (int I = 0; I < Styles.Count(); ++I)
            Props->AddObject(Styles.Strings(I), CloneProperty(*Styles.getItem(I)));
    } else {
        CollectAttributeStyles(&Element, *Props, false);
    }
    CollectStyleSheets(&Element, *Props, &Element);
    Props->Merge(&List, cssmKeep);
    FindDrawingProperties(*Props, Found);
}

} // namespace

void DropClipPath(TcssPropertyList& Props)
{
    int At;
    if (Props.TStringList::Find("clip-path", At))
        Props.Delete(At);
}

std::unique_ptr<TdrawPath> TsvgElement::OwnClipPath()
{
    // Handed-down styles never hold a clip path (use elements keep theirs):
    // the element's own inputs are gathered alone, from the cache when no
    // style sheet is in force.
    TcssPropertyList None;
    std::optional<TcssPropertyList> Props;
    TDrawingProperties Found;
    GatherDrawingProperties(*this, None, Found, Props);
    const TcssProperty* P = Found[dpClipPath];
    TsvgElement* Target = nullptr;
    if (!P || !FindUrlReference(Trim(ValueText(*P)), Target))
        return nullptr;
    auto* ClipPath = dynamic_cast<TsvgClipPathElement*>(Target);
    return ClipPath ? ClipPath->Clip() : nullptr;
}

void TsvgElement::ApplyStyle(TdrawBitmap& Bitmap, TcssPropertyList& List)
{
    fEndPathMode = TPathModes{epmCloseFigure};
    std::optional<TcssPropertyList> Props;
    TDrawingProperties Found;
    GatherDrawingProperties(*this, List, Found, Props);
    Bitmap.BeginDraw();
    TdrawSolidBrush* SolidFill = nullptr;
    // The drawing properties in name order, each gathered or else from the
    // table's defaults.
    for (int Index = 0; Index <= dpVisibility; ++Index) {
        const auto Property = static_cast<TDrawingProperty>(Index);
        const TcssProperty* Gathered = Found[static_cast<std::size_t>(Index)];
        // A stroke number that cannot be read, by whichever road it came
        // (a list handed down), is left to its default.
        const bool StrokeNumber = Property == dpStrokeDashArray || Property == dpStrokeDashOffset ||
                                  Property == dpStrokeMiterLimit || Property == dpStrokeOpacity ||
                                  Property == dpStrokeWidth;
        if (Gathered && StrokeNumber && !ReadableStrokeValue(*Gathered))
            Gathered = nullptr;
        const char* Default = Gathered ? nullptr : DrawingDefault(Property);
        if (!Gathered && !Default)
            continue;
        const TStyleValue P(Gathered, Default ? std::string_view(Default) : std::string_view());
        // The numbers are read as numbers; only the others need the text.
        const bool Numeric = Property == dpStrokeWidth || Property == dpStrokeMiterLimit ||
                             Property == dpStrokeDashOffset || Property == dpStrokeOpacity ||
                             Property == dpFillOpacity || Property == dpOpacity || Property == dpFontSize;
        const std::string Text = Numeric ? std::string() : P.Text();
        const std::string Trimmed = Numeric ? std::string() : Trim(Text);
        TsvgElement* Target = nullptr;
        switch (Property) {
        case dpStroke:
            if (Trimmed == "none")
                continue;
            fEndPathMode.Include(epmStroke);
            if (FindUrlReference(Trimmed, Target)) {
                if (auto* Gradient = dynamic_cast<TsvgGradientElement*>(Target))
                    Bitmap.pen().Setbrush(Gradient->Brush(this));
                continue;
            }
            Bitmap.pen().Setbrush(nullptr);
            Bitmap.pen().SetColor(Text == "currentColor" ? CurrentColor() : ParseHtmlColor(Trimmed, 255));
            break;
        case dpStrokeWidth:
            Bitmap.pen().SetWidth(P.Number());
            break;
        case dpStrokeLineCap:
            Bitmap.pen().SetsLineCap(Text);
            break;
        case dpStrokeLineJoin:
            Bitmap.pen().SetsLineJoin(Text);
            break;
        case dpStrokeMiterLimit:
            Bitmap.pen().miterLimit = P.Number();
            break;
        case dpStrokeDashArray:
            if (Text == "none")
                continue;
            Bitmap.pen().SetdashArrayCount(P.Count());
            for (int J = 0; J < P.Count(); ++J)
                Bitmap.pen().setdashArray(J, P.Number(J));
            break;
        case dpStrokeDashOffset:
            Bitmap.pen().SetdashOffset(P.Number());
            break;
        case dpStrokeOpacity:
            Bitmap.pen().SetOpacity(P.Number());
            break;
        case dpFill: {
            if (Trimmed == "none")
                continue;
            fEndPathMode.Include(epmFill);
            if (FindUrlReference(Trimmed, Target)) {
                if (auto* Gradient = dynamic_cast<TsvgGradientElement*>(Target))
                    Bitmap.Setbrush(Gradient->Brush(this));
                continue;
            }
            auto Brush = std::make_unique<TdrawSolidBrush>(Text == "currentColor" ? CurrentColor()
                                                                                    : ParseHtmlColor(Trimmed, 255));
            SolidFill = Brush.get();
            Bitmap.Setbrush(std::move(Brush));
            break;
        }
        case dpFillOpacity:
            if (SolidFill)
                SolidFill->SetOpacity(P.Number());
            break;
        case dpFillRule:
            if (Text == "evenodd")
                fEndPathMode.Include(epmFillEvenOdd);
            break;
        case dpOpacity:
            Bitmap.SetgroupOpacity(P.Number());
            break;
        case dpClipPath:
            if (Trimmed == "none" || !FindUrlReference(Trimmed, Target))
                continue;
            if (auto* ClipPath = dynamic_cast<TsvgClipPathElement*>(Target))
                Bitmap.Setclip(ClipPath->Clip());
            break;
        case dpFilter:
            if (std::unique_ptr<TdrawFilter> F = FilterOfValue(*this, Text))
                Bitmap.AddFilter(std::move(F));
            break;
        case dpVisibility:
            if (Text == "hidden")
                fEndPathMode.Include(empUnVisibled);
            break;
        case dpFontFamily:
            Bitmap.Path().SetfontFamily(Text);
            break;
        case dpFontSize:
            Bitmap.Path().SetfontSize(FontSizeOf(P));
            break;
        case dpFontWeight:
            Bitmap.Path().SetfontWeight(StrToFontWeight(Text));
            break;
        case dpFontStyle:
            Bitmap.Path().SetfontStyle(StrToFontStyle(Text));
            break;
        case dpTextDecoration:
            Bitmap.Path().SetTextDecoration(StrToTextDecoration(Text));
            break;
        case dpTextAnchor:
            Bitmap.Path().SetTextAnchor(StrToTextAnchor(Text));
            break;
        case dpBaselineShift: {
            const TdrawTextBaselineShift Shift = StrToBaselineShift(Text);
            Bitmap.Path().SetTextBaselineShift(Shift);
            if (Shift != bsvalue)
                continue;
            const TdrawLengthUnit Unit = StrToLengthUnit(P.Unit());
            if (Unit == duPCT) {
                Bitmap.Path().SetTextBaselineShift(bsvaluePerCent);
                Bitmap.Path().SetTextBaselineShiftValue(P.Number());
            } else {
                Bitmap.Path().SetTextBaselineShiftValue(ToPixelsY(P.Number(), Unit));
            }
            break;
        }
        }
    }
}

// ---------------------------------------------------------------- table

namespace {

struct TStyleRow
{
    const char* Name;
    TsvgStyleType Type;
    const char* Default;
};

constexpr TStyleRow StyleRows[] = {
    {"style", cstStyleCSS, ""},
    {"color-interpolation", cstStyleColor, ""},
    {"color-interpolation-filters", cstStyleColor, ""},
    {"color-profile", cstStyleColor, ""},
    {"color-rendering", cstStyleColor, ""},
    {"fill", cstStyleFill, "black"},
    {"fill-opacity", cstStyleNumber, "1"},
    {"fill-rule", cstStyleLiteral, "nonzero"},
    {"filter", cstStyleLiteral, ""},
    {"image-rendering", cstStyleLiteral, ""},
    {"marker", cstStyleLiteral, ""},
    {"marker-end", cstStyleLiteral, ""},
    {"marker-mid", cstStyleLiteral, ""},
    {"marker-start", cstStyleLiteral, ""},
    {"shape-rendering", cstStyleLiteral, ""},
    {"stroke", cstStyleFill, ""},
    {"stroke-dasharray", cstStyleNumber, ""},
    {"stroke-dashoffset", cstStyleNumber, "0"},
    {"stroke-linecap", cstStyleLiteral, "butt"},
    {"stroke-linejoin", cstStyleLiteral, "miter"},
    {"stroke-miterlimit", cstStyleLiteral, "4"},
    {"stroke-opacity", cstStyleNumber, "1"},
    {"stroke-width", cstStyleNumber, "1"},
    {"text-rendering", cstStyleLiteral, ""},
    {"x", cstStyleNumberX, ""},
    {"y", cstStyleNumberY, ""},
    {"x1", cstStyleNumberX, ""},
    {"y1", cstStyleNumberY, ""},
    {"x2", cstStyleNumberX, ""},
    {"y2", cstStyleNumberY, ""},
    {"rx", cstStyleNumberX, ""},
    {"ry", cstStyleNumberY, ""},
    {"cx", cstStyleNumberX, ""},
    {"cy", cstStyleNumberY, ""},
    {"fx", cstStyleNumberX, ""},
    {"fy", cstStyleNumberY, ""},
    {"r", cstStyleAngle, ""},
    {"id", cstStyleLiteral, ""},
    {"class", cstStyleClass, ""},
    {"xlink:href", cstStyleLiteral, ""},
    {"transform", cstStyleTransform, ""},
    {"color", cstStyleColor, ""},
    {"opacity", cstStyleNumber, ""},
    {"width", cstStyleNumberX, ""},
    {"height", cstStyleNumberY, ""},
    {"stop-color", cstStyleColor, ""},
    {"stop-opacity", cstStyleNumber, ""},
    {"offset", cstStyleNumber, ""},
    {"gradientUnits", cstStyleLiteral, ""},
    {"gradientTransform", cstStyleTransform, ""},
    {"spreadMethod", cstStyleLiteral, ""},
    {"d", cstStyleLiteral, ""},
    {"points", cstStyleLiteral, ""},
    {"clip-path", cstStyleLiteral, ""},
    {"visibility", cstStyleLiteral, ""},
    {"font-family", cstStyleLiteral, "Verdana"},
    {"font-size", cstStyleNumber, "10"},
    {"font-weight", cstStyleLiteral, "normal"},
    {"font-stretch", cstStyleNumber, "normal"},
    {"font-style", cstStyleLiteral, "normal"},
    {"text-decoration", cstStyleLiteral, ""},
    {"text-anchor", cstStyleLiteral, "start"},
    {"font-variant", cstStyleNumber, ""},
    {"baseline-shift", cstStyleLiteral, "baseline"},
};
static_assert(std::size(StyleRows) == 64);

// Null for a row without a default.
const char* StyleRowDefault(std::string_view Name)
{
    for (const TStyleRow& Row : StyleRows)
        if (Row.Name == Name)
            return *Row.Default ? Row.Default : nullptr;
    return nullptr;
}

} // namespace

void BuildSvgStyleTable()
{
    delete SvgStyleTable;
    SvgStyleTable = new TsvgStyleList;
    for (const TStyleRow& Row : StyleRows) {
        const std::string_view Name = Row.Name;
        const bool Multiplied = std::find(std::begin(MultipliedStyles), std::end(MultipliedStyles), Name) !=
                                std::end(MultipliedStyles);
        // A filter and a clip path act on the element's whole drawing where
        // they are named: they are not handed down.
        SvgStyleTable->Add(Name, Row.Type, Row.Default, Multiplied ? paoMult : paoReplace,
                           Name != "filter" && Name != "clip-path");
    }
}

void FreeSvgStyleTable()
{
    delete std::exchange(SvgStyleTable, nullptr);
}
