#include "xmlsvg.h"
#include "xmlsvg_p.h"

#include "ustring.h"

#include <typeinfo>

#include <memory>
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
    P->aUnit = LengthUnitToStr(Unit);
    return P.release();
}

} // namespace

namespace {

thread_local TsvgStyleCache* ActiveStyleCache = nullptr;

// A copy that behaves as the original in later merges: its assignment
// operation and reference flag go along with name, type, unit and values.
TcssProperty* CloneProperty(const TcssProperty& Source)
{
    auto* P = new TcssProperty;
    P->Assign(&Source);
    P->SetAssignOpe(Source.AssignOpe());
    P->SetisReference(Source.isReference());
    return P;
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

} // namespace

TsvgStyleCache::TsvgStyleCache() : FOuter(ActiveStyleCache)
{
    if (!FOuter)
        ActiveStyleCache = this;
}

TsvgStyleCache::~TsvgStyleCache()
{
    if (!FOuter)
        ActiveStyleCache = nullptr;
}

TsvgStyleCache* TsvgStyleCache::Active()
{
    return ActiveStyleCache;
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
        case cstStyleAngle:
            Props.Add(NumberProperty(*Element, *Att, *Entry));
            break;
        case cstStyleLiteral: {
            auto* P = new TcssProperty(Att->AttributeName(), cssLiteral);
            P->SetaValue(Variant(Att->Value()));
            Props.Add(P);
            break;
        }
        case cstStyleCSS:
            Props.AddFromString(Att->Value());
            break;
        default:
            break;
        }
    }
}

void CollectStyleSheets(TsvgElement* Element, TcssPropertyList& Props, const TxmlItem* Item)
{
    TComponent* Owner = Element->Owner();
    if (auto* OwnerElement = dynamic_cast<TsvgElement*>(Owner))
        CollectStyleSheets(OwnerElement, Props, Item);
    else if (auto* Doc = dynamic_cast<TsvgDocument*>(Owner))
        Doc->PopulateStyles(Props, Item);
    if (TsvgStyleElement* S = Element->StyleElement())
        S->PopulateStyles(Props, Item);
}

// ---------------------------------------------------------------- resolution

namespace {

std::string ValueText(const TcssProperty& P, int Index = 0)
{
    const Variant V = P.getValues(Index);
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
    const Variant V = P.getValues(Index);
    if (V.VarType() == varUString)
        return DrawStrToFloat(Trim(V.AsString()));
    if (V.IsEmpty() || V.IsNull())
        return DrawStrToFloat("");
    return V.AsDouble();
}

// The properties ApplyStyle acts on; the others (coordinates, ids, the
// gathered defaults it ignores) skip the text conversion.
bool DrawingProperty(std::string_view Name)
{
    static constexpr std::string_view Names[] = {
        "stroke", "stroke-width", "stroke-linecap", "stroke-linejoin", "stroke-miterlimit", "stroke-dasharray",
        "stroke-dashoffset", "stroke-opacity", "fill", "fill-opacity", "fill-rule", "opacity", "clip-path",
        "filter", "visibility", "font-family", "font-size", "font-weight", "font-style", "text-decoration",
        "text-anchor", "baseline-shift",
    };
    for (const std::string_view N : Names)
        if (N == Name)
            return true;
    return false;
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

void TsvgElement::ApplyStyle(TdrawBitmap& Bitmap, TcssPropertyList& List)
{
    fEndPathMode = TPathModes{epmCloseFigure};
    TcssPropertyList Props;
    CollectAttributeStyles(this, Props, false);
    CollectStyleSheets(this, Props, this);
    Props.Merge(&List, cssmKeep);
    if (SvgStyleTable)
        SvgStyleTable->CopyDefaultTo(Props);
    Bitmap.BeginDraw();
    TdrawSolidBrush* SolidFill = nullptr;
    for (int I = 0; I < Props.Count(); ++I) {
        const TcssProperty& P = *Props.getItem(I);
        const std::string Name = LowerCase(P.aName);
        if (!DrawingProperty(Name))
            continue;
        const std::string Text = ValueText(P);
        const std::string Trimmed = Trim(Text);
        TsvgElement* Target = nullptr;
        if (Name == "stroke") {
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
        } else if (Name == "stroke-width") {
            Bitmap.pen().SetWidth(ValueNumber(P));
        } else if (Name == "stroke-linecap") {
            Bitmap.pen().SetsLineCap(Text);
        } else if (Name == "stroke-linejoin") {
            Bitmap.pen().SetsLineJoin(Text);
        } else if (Name == "stroke-miterlimit") {
            Bitmap.pen().miterLimit = ValueNumber(P);
        } else if (Name == "stroke-dasharray") {
            if (Text == "none")
                continue;
            Bitmap.pen().SetdashArrayCount(P.Count());
            for (int J = 0; J < P.Count(); ++J)
                Bitmap.pen().setdashArray(J, ValueNumber(P, J));
        } else if (Name == "stroke-dashoffset") {
            Bitmap.pen().SetdashOffset(ValueNumber(P));
        } else if (Name == "stroke-opacity") {
            Bitmap.pen().SetOpacity(ValueNumber(P));
        } else if (Name == "fill") {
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
        } else if (Name == "fill-opacity") {
            if (SolidFill)
                SolidFill->SetOpacity(ValueNumber(P));
        } else if (Name == "fill-rule") {
            if (Text == "evenodd")
                fEndPathMode.Include(epmFillEvenOdd);
        } else if (Name == "opacity") {
            Bitmap.SetgroupOpacity(ValueNumber(P));
        } else if (Name == "clip-path") {
            if (Trimmed == "none" || !FindUrlReference(Trimmed, Target))
                continue;
            if (auto* ClipPath = dynamic_cast<TsvgClipPathElement*>(Target))
                Bitmap.Setclip(ClipPath->Clip());
        } else if (Name == "filter") {
            if (std::unique_ptr<TdrawFilter> F = FilterOfValue(*this, Text))
                Bitmap.AddFilter(std::move(F));
        } else if (Name == "visibility") {
            if (Text == "hidden")
                fEndPathMode.Include(empUnVisibled);
        } else if (Name == "font-family") {
            Bitmap.Path().SetfontFamily(Text);
        } else if (Name == "font-size") {
            Bitmap.Path().SetfontSize(ValueNumber(P));
        } else if (Name == "font-weight") {
            Bitmap.Path().SetfontWeight(StrToFontWeight(Text));
        } else if (Name == "font-style") {
            Bitmap.Path().SetfontStyle(StrToFontStyle(Text));
        } else if (Name == "text-decoration") {
            Bitmap.Path().SetTextDecoration(StrToTextDecoration(Text));
        } else if (Name == "text-anchor") {
            Bitmap.Path().SetTextAnchor(StrToTextAnchor(Text));
        } else if (Name == "baseline-shift") {
            const TdrawTextBaselineShift Shift = StrToBaselineShift(Text);
            Bitmap.Path().SetTextBaselineShift(Shift);
            if (Shift != bsvalue)
                continue;
            const TdrawLengthUnit Unit = StrToLengthUnit(P.aUnit);
            if (Unit == duPCT) {
                Bitmap.Path().SetTextBaselineShift(bsvaluePerCent);
                Bitmap.Path().SetTextBaselineShiftValue(ValueNumber(P));
            } else {
                Bitmap.Path().SetTextBaselineShiftValue(ToPixelsY(ValueNumber(P), Unit));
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

} // namespace

void BuildSvgStyleTable()
{
    delete SvgStyleTable;
    SvgStyleTable = new TsvgStyleList;
    for (const TStyleRow& Row : StyleRows) {
        const std::string_view Name = Row.Name;
        SvgStyleTable->Add(Name, Row.Type, Row.Default, Name == "opacity" ? paoMult : paoReplace, Name != "filter");
    }
}

void FreeSvgStyleTable()
{
    delete std::exchange(SvgStyleTable, nullptr);
}
