/*
 * Turns SVG gradient elements into drawing brushes. A caller asks a linear or radial gradient for
 * a brush, and that gradient's own BuildBrush first runs the shared one, which follows a reference
 * to another gradient, then applies units, transform, spread and colour stops. Only after that are
 * the limits set, because the units chosen in the shared step decide how the coordinates are read.
 * The kind asked for at the start is handed along the whole chain of references, so the brush has
 * the type of the gradient that was asked and not of the one referred to.
 */
#include "xmlsvg.h"

#include "ustring.h"

constinit const TClassInfo TsvgLinearGradientStopElement::ClassInfo =
    MakeClassInfo<TsvgLinearGradientStopElement>("TsvgLinearGradientStopElement", &TsvgUnDrawElement::ClassInfo);
constinit const TClassInfo TsvgGradientElement::ClassInfo =
    MakeClassInfo<TsvgGradientElement>("TsvgGradientElement", &TsvgUnDrawElement::ClassInfo);
constinit const TClassInfo TsvglinearGradientElement::ClassInfo =
    MakeClassInfo<TsvglinearGradientElement>("TsvglinearGradientElement", &TsvgGradientElement::ClassInfo);
constinit const TClassInfo TsvgRadialGradientElement::ClassInfo =
    MakeClassInfo<TsvgRadialGradientElement>("TsvgRadialGradientElement", &TsvgGradientElement::ClassInfo);

namespace {

// The text after the first Key up to the next ";", trimmed; false when the
// style does not hold Key.
bool StyleDeclaration(std::string_view Style, std::string_view Key, std::string& Value)
{
    // Value is written only when Key is found, so a caller can put the attribute's value there
    // first and let the style override it. With Key "stop-color:", the style "stop-color:
    // red;stop-opacity:1" gives "red"; a last declaration without ";" runs to the end of the
    // style.
    const std::size_t At = Style.find(Key);
    if (At == std::string_view::npos)
        return false;
    const std::size_t From = At + Key.size();
    const std::size_t End = Style.find(';', From);
    Value = Trim(Style.substr(From, End == std::string_view::npos ? std::string_view::npos : End - From));
    return true;
}

bool HasAny(const TxmlItem& E, std::initializer_list<std::string_view> Names)
{
    // An attribute that is present but empty counts as not given.
    for (std::string_view N : Names)
        if (!E.AttributeValue(N).empty())
            return true;
    return false;
}

} // namespace

ARGB TsvgLinearGradientStopElement::StopColor(TsvgElement*) const
{
    // The plain attributes are read first and the style second, so a style declaration wins over
    // the attribute of the same name.
    std::string Color = AttributeValue("stop-color");
    std::string Opacity = GetAttribute("stop-opacity", "1");
    const std::string Style = AttributeValue("style");
    if (!Style.empty()) {
        StyleDeclaration(Style, "stop-color:", Color);
        StyleDeclaration(Style, "stop-opacity:", Opacity);
    }
    // An opacity of 0.2 gives 0.2 * 255 = 51. The range is cut before the cast, since an alpha of
    // 256 would otherwise wrap to 0 in eight bits.
    const int Alpha = RoundIntClamped(DrawStrToFloat(Trim(Opacity)) * 255);
    const auto A = static_cast<std::uint8_t>(Alpha < 0 ? 0 : Alpha > 255 ? 255 : Alpha);
    // The keyword has no colour of its own: it takes the element's current colour, and only the
    // alpha comes from this stop.
    if (Color == "currentColor")
        return ColorWithAlpha(CurrentColor(), A);
    return ParseHtmlColor(Color, A);
}

float TsvgLinearGradientStopElement::StopOffset() const
{
    // Both forms end as a fraction: "25%" and "0.25" each give 0.25. Text that is not a number
    // counts as 0, so one bad offset does not stop the whole brush from being built.
    const std::string Text = GetAttribute("offset", "0");
    const std::size_t Percent = Text.find('%');
    try {
        if (Percent != std::string::npos)
            return static_cast<float>(DrawStrToFloat(Trim(Text.substr(0, Percent))) / 100);
        return static_cast<float>(DrawStrToFloat(Trim(Text)));
    } catch (const EConvertError&) {
        return 0;
    }
}

std::unique_ptr<TdrawGradientBrush> TsvgGradientElement::BuildBrush(TsvgGradientBrushKind Kind, TsvgElement* Caller)
{
    ++fHit;
    // While this gradient builds, a reference back to it (directly or
    // through others) finds nothing, so a cycle ends.
    struct TBuilding
    {
        bool& Flag;
        explicit TBuilding(bool& F) : Flag(F) { Flag = true; }
        ~TBuilding() { Flag = false; }
    } Building(fReferencing);
    std::unique_ptr<TdrawGradientBrush> B;
    const std::string Href = AttributeValue("xlink:href");
    if (!Href.empty()) {
        const std::size_t Hash = Href.find('#');
        const std::string_view Id = Hash == std::string::npos ? std::string_view(Href)
                                                              : std::string_view(Href).substr(Hash + 1);
        // The result is null when nothing has this id or when the element is not a gradient; the
        // brush is then made below as if there were no reference.
        auto* Referenced = dynamic_cast<TsvgGradientElement*>(FindReference(Id));
        if (Referenced && !Referenced->fReferencing)
            B = Referenced->BuildBrush(Kind, Caller);
    }
    // A brush obtained through the reference is kept and changed further, so what this gradient
    // leaves unset, such as its spread, stays as the referenced one set it.
    if (!B) {
        if (Kind == gbkRadial)
            B = std::make_unique<TdrawRadialGradientBrush>();
        else
            B = std::make_unique<TdrawlinearGradientBrush>();
    }
    const std::string Units = GetAttribute("gradientUnits", "objectBoundingBox");
    if (SameText(Units, "objectBoundingBox"))
        B->SetLimitsMode(objectBoundingBox);
    else if (SameText(Units, "userSpaceOnUse"))
        B->SetLimitsMode(userSpaceOnUse);
    else if (SameText(Units, "userSpace"))
        B->SetLimitsMode(userSpace);
    const std::string Transform = AttributeValue("gradientTransform");
    if (!Transform.empty()) {
        // An own transform takes the place of one brought in by the reference.
        B->Matrix().ToIdentity();
        B->Matrix().Assign(ParsedTransform(Transform));
    }
    const std::string Spread = AttributeValue("spreadMethod");
    if (Spread == "pad")
        B->SetWrapMode(wmpad);
    else if (Spread == "reflect")
        B->SetWrapMode(wmreflect);
    else if (Spread == "repeat")
        B->SetWrapMode(wmrepeat);
    // Stops are added in document order. Children that are not stops are passed over.
    for (int I = 0; I < Count(); ++I)
        if (auto* Stop = dynamic_cast<TsvgLinearGradientStopElement*>(Items(I)))
            B->AddStop(Stop->StopColor(Caller), Stop->StopOffset());
    return B;
}

std::unique_ptr<TdrawGradientBrush> TsvglinearGradientElement::BuildBrush(TsvgGradientBrushKind Kind,
                                                                          TsvgElement* Caller)
{
    auto B = TsvgGradientElement::BuildBrush(Kind, Caller);
    // Without an own coordinate the limits set through a reference stay as they are; setting the
    // defaults here would overwrite them.
    if (!HasAny(*this, {"x1", "y1", "x2", "y2"}))
        return B;
    auto* Linear = static_cast<TdrawlinearGradientBrush*>(B.get());
    if (B->LimitsMode() == objectBoundingBox) {
        Linear->setLinearLimits(MakePointF(StrToLengthValue(GetAttribute("x1", "0")),
                                           StrToLengthValue(GetAttribute("y1", "0"))),
                                MakePointF(StrToLengthValue(GetAttribute("x2", "1")),
                                           StrToLengthValue(GetAttribute("y2", "0"))));
        return B;
    }
    Linear->setLinearLimits(
        MakePointF(LengthToPixelsX(GetAttribute("x1", "0")), LengthToPixelsY(GetAttribute("y1", "0"))),
        MakePointF(LengthToPixelsX(GetAttribute("x2", "0")), LengthToPixelsY(GetAttribute("y2", "0"))));
    return B;
}

std::unique_ptr<TdrawGradientBrush> TsvglinearGradientElement::Brush(TsvgElement* Caller)
{
    return BuildBrush(gbkLinear, Caller);
}

std::unique_ptr<TdrawGradientBrush> TsvgRadialGradientElement::BuildBrush(TsvgGradientBrushKind Kind,
                                                                          TsvgElement* Caller)
{
    auto B = TsvgGradientElement::BuildBrush(Kind, Caller);
    auto* Radial = dynamic_cast<TdrawRadialGradientBrush*>(B.get());
    // For the linear kind the shared step makes a linear brush, the cast gives null, and the brush
    // goes back without radial limits.
    if (!Radial || !HasAny(*this, {"cx", "cy", "r", "fx", "fy"}))
        return B;
    double Cx, Cy, R, Fx, Fy;
    if (B->LimitsMode() == objectBoundingBox) {
        Cx = StrToLengthValue(GetAttribute("cx", "0.5"));
        Cy = StrToLengthValue(GetAttribute("cy", "0.5"));
        R = StrToLengthValue(GetAttribute("r", "0"));
        // The focus falls back to the centre one axis at a time: with cx 0.5, cy 0.5 and only fx
        // 0.3 given, it lies at (0.3, 0.5).
        Fx = HasAttribute("fx") ? StrToLengthValue(AttributeValue("fx")) : Cx;
        Fy = HasAttribute("fy") ? StrToLengthValue(AttributeValue("fy")) : Cy;
    } else {
        Cx = LengthToPixelsX(GetAttribute("cx", "0"));
        Cy = LengthToPixelsY(GetAttribute("cy", "0"));
        R = LengthToPixelsX(GetAttribute("r", "0"));
        Fx = HasAttribute("fx") ? LengthToPixelsX(AttributeValue("fx")) : Cx;
        Fy = HasAttribute("fy") ? LengthToPixelsY(AttributeValue("fy")) : Cy;
    }
    Radial->setRadialLimits(MakePointF(Cx, Cy), R, MakePointF(Fx, Fy));
    return B;
}

std::unique_ptr<TdrawGradientBrush> TsvgRadialGradientElement::Brush(TsvgElement* Caller)
{
    return BuildBrush(gbkRadial, Caller);
}
