/*
 * Turns SVG filter elements into a TdrawFilter, the list of commands that the drawing code runs.
 * FilterOfValue resolves a value such as url(#f) to a filter element, whose BuildFilter takes over
 * any filter it refers to, sets units and region, and lets each child primitive add its command in
 * document order. A BuildCommand starts with AddCommand, which makes the command and reads the
 * attributes common to primitives, and then reads those of its own kind. The feImage command
 * instead calls back into its element to render, so that element must outlive the filter built
 * from it.
 */
#include "xmlsvg.h"

#include "fileutil.h"
#include "ustring.h"

#include "xmldocstore.h"

#include <algorithm>
#include <vector>

constinit const TClassInfo TsvgFilterElement::ClassInfo =
    MakeClassInfo<TsvgFilterElement>("TsvgFilterElement", &TsvgUnDrawElement::ClassInfo);
constinit const TClassInfo TsvgFilterCmd::ClassInfo =
    MakeClassInfo<TsvgFilterCmd>("TsvgFilterCmd", &TsvgUnDrawElement::ClassInfo);
// The transfer functions add no command of their own; TsvgFilterCmd_feComponentTransfer reads them
// through Fill.
constinit const TClassInfo TsvgfeFunc::ClassInfo = MakeClassInfo<TsvgfeFunc>("TsvgfeFunc", &TsvgUnDrawElement::ClassInfo);
constinit const TClassInfo TsvgFilterCmd_feBlend::ClassInfo =
    MakeClassInfo<TsvgFilterCmd_feBlend>("TsvgFilterCmd_feBlend", &TsvgFilterCmd::ClassInfo);
constinit const TClassInfo TsvgFilterCmd_feColorMatrix::ClassInfo =
    MakeClassInfo<TsvgFilterCmd_feColorMatrix>("TsvgFilterCmd_feColorMatrix", &TsvgFilterCmd::ClassInfo);
constinit const TClassInfo TsvgFilterCmd_feComponentTransfer::ClassInfo =
    MakeClassInfo<TsvgFilterCmd_feComponentTransfer>("TsvgFilterCmd_feComponentTransfer", &TsvgFilterCmd::ClassInfo);
constinit const TClassInfo TsvgFilterCmd_feComposite::ClassInfo =
    MakeClassInfo<TsvgFilterCmd_feComposite>("TsvgFilterCmd_feComposite", &TsvgFilterCmd::ClassInfo);
constinit const TClassInfo TsvgFilterCmd_feConvolveMatrix::ClassInfo =
    MakeClassInfo<TsvgFilterCmd_feConvolveMatrix>("TsvgFilterCmd_feConvolveMatrix", &TsvgFilterCmd::ClassInfo);
constinit const TClassInfo TsvgFilterCmd_feDiffuseLighting::ClassInfo =
    MakeClassInfo<TsvgFilterCmd_feDiffuseLighting>("TsvgFilterCmd_feDiffuseLighting", &TsvgFilterCmd::ClassInfo);
constinit const TClassInfo TsvgFilterCmd_feDisplacementMap::ClassInfo =
    MakeClassInfo<TsvgFilterCmd_feDisplacementMap>("TsvgFilterCmd_feDisplacementMap", &TsvgFilterCmd::ClassInfo);
constinit const TClassInfo TsvgFilterCmd_feFlood::ClassInfo =
    MakeClassInfo<TsvgFilterCmd_feFlood>("TsvgFilterCmd_feFlood", &TsvgFilterCmd::ClassInfo);
constinit const TClassInfo TsvgFilterCmd_feGaussianBlur::ClassInfo =
    MakeClassInfo<TsvgFilterCmd_feGaussianBlur>("TsvgFilterCmd_feGaussianBlur", &TsvgFilterCmd::ClassInfo);
constinit const TClassInfo TsvgFilterCmd_feImage::ClassInfo =
    MakeClassInfo<TsvgFilterCmd_feImage>("TsvgFilterCmd_feImage", &TsvgFilterCmd::ClassInfo);
constinit const TClassInfo TsvgFilterCmd_feMerge::ClassInfo =
    MakeClassInfo<TsvgFilterCmd_feMerge>("TsvgFilterCmd_feMerge", &TsvgFilterCmd::ClassInfo);
constinit const TClassInfo TsvgFilterCmd_feMorphology::ClassInfo =
    MakeClassInfo<TsvgFilterCmd_feMorphology>("TsvgFilterCmd_feMorphology", &TsvgFilterCmd::ClassInfo);
constinit const TClassInfo TsvgFilterCmd_feOffset::ClassInfo =
    MakeClassInfo<TsvgFilterCmd_feOffset>("TsvgFilterCmd_feOffset", &TsvgFilterCmd::ClassInfo);
constinit const TClassInfo TsvgFilterCmd_feSpecularLighting::ClassInfo =
    MakeClassInfo<TsvgFilterCmd_feSpecularLighting>("TsvgFilterCmd_feSpecularLighting", &TsvgFilterCmd::ClassInfo);
constinit const TClassInfo TsvgFilterCmd_feTestPattern::ClassInfo =
    MakeClassInfo<TsvgFilterCmd_feTestPattern>("TsvgFilterCmd_feTestPattern", &TsvgFilterCmd::ClassInfo);
constinit const TClassInfo TsvgFilterCmd_feTile::ClassInfo =
    MakeClassInfo<TsvgFilterCmd_feTile>("TsvgFilterCmd_feTile", &TsvgFilterCmd::ClassInfo);
constinit const TClassInfo TsvgFilterCmd_feTurbulence::ClassInfo =
    MakeClassInfo<TsvgFilterCmd_feTurbulence>("TsvgFilterCmd_feTurbulence", &TsvgFilterCmd::ClassInfo);
constinit const TClassInfo TsvgfeFuncR::ClassInfo = MakeClassInfo<TsvgfeFuncR>("TsvgfeFuncR", &TsvgfeFunc::ClassInfo);
constinit const TClassInfo TsvgfeFuncG::ClassInfo = MakeClassInfo<TsvgfeFuncG>("TsvgfeFuncG", &TsvgfeFunc::ClassInfo);
constinit const TClassInfo TsvgfeFuncB::ClassInfo = MakeClassInfo<TsvgfeFuncB>("TsvgfeFuncB", &TsvgfeFunc::ClassInfo);
constinit const TClassInfo TsvgfeFuncA::ClassInfo = MakeClassInfo<TsvgfeFuncA>("TsvgfeFuncA", &TsvgfeFunc::ClassInfo);

namespace {

// Sets a flag for a scope: a reference followed again on the same chain
// finds nothing.
class TBusy
{
public:
    // The end of the scope clears the flag and does not restore an earlier value, so a flag
    // already set must not be taken again. Hence the tests of fReferencing before a reference is
    // followed.
    explicit TBusy(bool& Flag) : FFlag(Flag) { FFlag = true; }
    ~TBusy() { FFlag = false; }
    TBusy(const TBusy&) = delete;
    TBusy& operator=(const TBusy&) = delete;

private:
    bool& FFlag;
};

// An unknown or missing text leaves Unit untouched, so BuildFilter keeps the units of the
// referenced filter or of a new one.
bool UnitsOf(std::string_view Text, TdrawLinearLimitUnit& Unit)
{
    if (SameText(Text, "objectBoundingBox"))
        Unit = objectBoundingBox;
    else if (SameText(Text, "userSpaceOnUse"))
        Unit = userSpaceOnUse;
    else if (SameText(Text, "userSpace"))
        Unit = userSpace;
    else
        return false;
    return true;
}

// Stops at the first thing that is no number and keeps what came before: "1 2 x 4" gives 1 and 2.
std::vector<double> NumbersOf(std::string_view Text)
{
    std::vector<double> Values;
    std::size_t Pos = 0;
    while (NextIsNumber(Pos, Text))
        Values.push_back(ReadNumber(Pos, Text));
    return Values;
}

// Text without a hash is taken whole as the id, and a file name before the hash is dropped. The
// result is a view into Href, which has to outlive it.
std::string_view AfterHash(std::string_view Href)
{
    const std::size_t Hash = Href.find('#');
    return Hash == std::string_view::npos ? Href : Href.substr(Hash + 1);
}

// Whether a primitive computes in linear RGB: its "color-interpolation-filters",
// inherited from its filter element and those above; linearRGB when none
// says "sRGB" or "auto" (a value of neither kind is passed over).
bool InLinearRgb(const TsvgElement& Primitive)
{
    for (const auto* E = &Primitive; E; E = dynamic_cast<const TsvgElement*>(E->Owner())) {
        const std::string Value = Trim(E->AttributeValue("color-interpolation-filters"));
        if (SameText(Value, "linearRGB"))
            return true;
        if (SameText(Value, "sRGB") || SameText(Value, "auto"))
            return false;
    }
    return true;
}

} // namespace

// ---------------------------------------------------------------- filter

std::unique_ptr<TdrawFilter> TsvgFilterElement::BuildFilter()
{
    // Marks this filter for the whole build, which ends rings of references: when a refers to b
    // and b back to a, b finds a busy and starts from a new filter.
    const TBusy Busy(fReferencing);
    std::unique_ptr<TdrawFilter> F;
    const std::string Href = AttributeValue("xlink:href");
    if (!Href.empty()) {
        auto* Referenced = dynamic_cast<TsvgFilterElement*>(FindReference(AfterHash(Href)));
        if (Referenced && !Referenced->fReferencing)
            F = Referenced->BuildFilter();
    }
    // A filter of its own spreads 10 % beyond the element on every side
    // unless it says otherwise; one referring to another takes what that
    // one says.
    const bool Own = !F;
    if (!F)
        F = std::make_unique<TdrawFilter>();
    // The units are settled before anything else, since filterUnits decides how the region is read
    // and AddCommand looks at primitiveUnits for each primitive.
    UnitsOf(AttributeValue("filterUnits"), F->filterUnits);
    UnitsOf(AttributeValue("primitiveUnits"), F->primitiveUnits);
    const bool UserSpace = F->filterUnits == userSpaceOnUse;
    // An attribute that is present replaces the value; a missing one gets the default only when
    // the filter is new, and otherwise leaves what the referenced filter said. In user space the
    // -10% default refers to the container, so a view box 400 wide makes x = -40.
    const auto Region = [&](std::string_view Name, std::string_view Default, bool Horizontal, double& Value) {
        if (!HasAttribute(Name) && !Own)
            return;
        const std::string Text = HasAttribute(Name) ? AttributeValue(Name) : std::string(Default);
        if (!UserSpace)
            Value = StrToLengthValue(Text);
        else
            Value = Horizontal ? LengthToPixelsX(Text) : LengthToPixelsY(Text);
    };
    Region("x", "-10%", true, F->x);
    Region("y", "-10%", false, F->y);
    Region("width", "120%", true, F->width);
    Region("height", "120%", false, F->height);
    // These commands follow those taken over from the referenced filter, so both sets run, the
    // referenced ones first in the list.
    for (int I = 0; I < Count(); ++I)
        if (auto* Cmd = dynamic_cast<TsvgFilterCmd*>(Items(I)))
            Cmd->BuildCommand(*F);
    return F;
}

namespace {

// Null for an empty value, for "none", for text that is no url(#...) and for a target that is
// missing or no filter, so callers treat all of these as no filter.
TsvgFilterElement* FilterElementOf(TsvgElement& Element, std::string_view Value)
{
    const std::string Trimmed = Trim(Value);
    TsvgElement* Target = nullptr;
    if (Trimmed.empty() || Trimmed == "none" || !Element.FindUrlReference(Trimmed, Target))
        return nullptr;
    return dynamic_cast<TsvgFilterElement*>(Target);
}

} // namespace

// Builds anew at each call and hands the filter to the caller, so later changes to the elements do
// not reach a filter already built.
std::unique_ptr<TdrawFilter> FilterOfValue(TsvgElement& Element, std::string_view Value)
{
    TsvgFilterElement* Filter = FilterElementOf(Element, Value);
    return Filter ? Filter->BuildFilter() : nullptr;
}

// Resolves the reference without building anything, for callers that only need to know whether a
// filter applies.
bool HasFilterOfValue(TsvgElement& Element, std::string_view Value)
{
    return FilterElementOf(Element, Value) != nullptr;
}

// ---------------------------------------------------------------- primitives

double TsvgFilterCmd::Number(std::string_view Name, std::string_view Default) const
{
    // Read as a length with no direction, so a percentage refers to the container's diagonal and a
    // value in user units comes back unchanged.
    return LengthToPixels(GetAttribute(Name, Default));
}

// Class makes the command object. The BuildCommand methods cast the result to the type named in
// NewFilterCmd, so the two types have to be changed together.
TdrawFilterCmd* TsvgFilterCmd::AddCommand(TdrawFilter& Filter, TdrawFilterCmdClass Class)
{
    TdrawFilterCmd* Cmd = Filter.Add(Class);
    const bool UserSpace = Filter.primitiveUnits == userSpaceOnUse;
    const auto Length = [&](std::string_view Name, bool Horizontal) {
        const std::string Text = AttributeValue(Name);
        if (!UserSpace)
            return StrToLengthValue(Text);
        return Horizontal ? LengthToPixelsX(Text) : LengthToPixelsY(Text);
    };
    // Only attributes that are present are set; for the others the command keeps its own notion of
    // the subregion.
    if (HasAttribute("x"))
        Cmd->Setx(Length("x", true));
    if (HasAttribute("y"))
        Cmd->Sety(Length("y", false));
    if (HasAttribute("width"))
        Cmd->Setwidth(Length("width", true));
    if (HasAttribute("height"))
        Cmd->Setheight(Length("height", false));
    // The input is kept both as text and as a source: the text can name another primitive's
    // result, which no fixed source value can express.
    const std::string In = AttributeValue("in");
    Cmd->SetaInId(In);
    Cmd->SetaIn(StrToFilterSource(In));
    Cmd->SetaResult(AttributeValue("result"));
    Cmd->SetLinearRGB(InLinearRgb(*this));
    return Cmd;
}

// The second input is kept in two forms, as AddCommand does for the first.
TdrawFilterCmd* TsvgFilterCmd_feBlend::BuildCommand(TdrawFilter& Filter)
{
    auto* Cmd = static_cast<TdrawFilterCmdBlend*>(AddCommand(Filter, &NewFilterCmd<TdrawFilterCmdBlend>));
    Cmd->aIn2Id = AttributeValue("in2");
    Cmd->aIn2 = StrToFilterSource(Cmd->aIn2Id);
    Cmd->aMode = StrToBlendMode(GetAttribute("mode", "normal"));
    return Cmd;
}

TdrawFilterCmd* TsvgFilterCmd_feColorMatrix::BuildCommand(TdrawFilter& Filter)
{
    auto* Cmd = static_cast<TdrawFilterCmdColor*>(AddCommand(Filter, &NewFilterCmd<TdrawFilterCmdColor>));
    Cmd->aType = StrToColorType(GetAttribute("type", "normal"));
    const std::vector<double> Values = NumbersOf(AttributeValue("values"));
    // The count is set before the values, which are written by index. Their number is taken from
    // the text and not compared with what the type needs.
    Cmd->SetValuesCount(static_cast<int>(Values.size()));
    for (std::size_t I = 0; I < Values.size(); ++I)
        Cmd->setValues(static_cast<int>(I), Values[I]);
    return Cmd;
}

void TsvgfeFunc::Fill(TdrawFilterComponentTransferFunc& Func) const
{
    Func.aType = StrToFuncType(AttributeValue("type"));
    const std::vector<double> Table = NumbersOf(AttributeValue("tableValues"));
    Func.SetTableValuesArrayCount(static_cast<int>(Table.size()));
    for (std::size_t I = 0; I < Table.size(); ++I)
        Func.setTableValuesArray(static_cast<int>(I), Table[I]);
    // The defaults change nothing: a linear function with slope 1 and intercept 0 maps 0.4 to 0.4,
    // and so does a gamma function with amplitude 1, exponent 1 and offset 0.
    Func.slope = LengthToPixels(GetAttribute("slope", "1"));
    Func.intercept = LengthToPixels(GetAttribute("intercept", "0"));
    Func.amplitude = LengthToPixels(GetAttribute("amplitude", "1"));
    Func.exponent = LengthToPixels(GetAttribute("exponent", "1"));
    Func.offset = LengthToPixels(GetAttribute("offset", "0"));
}

TdrawFilterCmd* TsvgFilterCmd_feComponentTransfer::BuildCommand(TdrawFilter& Filter)
{
    auto* Cmd = static_cast<TdrawFilterCmdComponentTransfer*>(
        AddCommand(Filter, &NewFilterCmd<TdrawFilterCmdComponentTransfer>));
    // Fill sets the whole function, so when a channel appears twice the last one counts. A channel
    // with no child keeps the function the command came with.
    for (int I = 0; I < Count(); ++I) {
        TxmlItem* Child = Items(I);
        if (auto* R = dynamic_cast<TsvgfeFuncR*>(Child))
            R->Fill(Cmd->FuncR());
        else if (auto* G = dynamic_cast<TsvgfeFuncG*>(Child))
            G->Fill(Cmd->FuncG());
        else if (auto* B = dynamic_cast<TsvgfeFuncB*>(Child))
            B->Fill(Cmd->FuncB());
        else if (auto* A = dynamic_cast<TsvgfeFuncA*>(Child))
            A->Fill(Cmd->FuncA());
    }
    return Cmd;
}

TdrawFilterCmd* TsvgFilterCmd_feComposite::BuildCommand(TdrawFilter& Filter)
{
    auto* Cmd = static_cast<TdrawFilterCmdComposite*>(AddCommand(Filter, &NewFilterCmd<TdrawFilterCmdComposite>));
    Cmd->aOperator = StrToFilterOpe(GetAttribute("operator", "over"));
    Cmd->aIn2Id = AttributeValue("in2");
    Cmd->aIn2 = StrToFilterSource(Cmd->aIn2Id);
    // Read whatever the operator is, though SVG gives the four factors a meaning for "arithmetic"
    // alone: k1 * a * b + k2 * a + k3 * b + k4. With k2 and k3 at 0.5 and the others at 0, that is
    // the mean of both inputs.
    Cmd->k1 = Number("k1", "0");
    Cmd->k2 = Number("k2", "0");
    Cmd->k3 = Number("k3", "0");
    Cmd->k4 = Number("k4", "0");
    return Cmd;
}

TdrawFilterCmd* TsvgFilterCmd_feConvolveMatrix::BuildCommand(TdrawFilter& Filter)
{
    auto* Cmd = static_cast<TdrawFilterCmdConvolveMatrix*>(
        AddCommand(Filter, &NewFilterCmd<TdrawFilterCmdConvolveMatrix>));
    // One number sets both sides and a second one the height alone: "5" gives 5 by 5, "5 3" gives
    // 5 columns and 3 rows. Without a usable number the kernel is 3 by 3. Fractions are cut off,
    // so 3.7 counts as 3.
    int OrderX = 3;
    int OrderY = 3;
    if (HasAttribute("order")) {
        const std::vector<double> Order = NumbersOf(AttributeValue("order"));
        if (!Order.empty())
            OrderX = OrderY = TruncIntClamped(Order[0]);
        if (Order.size() > 1)
            OrderY = TruncIntClamped(Order[1]);
    }
    Cmd->SetOrderX(OrderX);
    Cmd->SetOrderY(OrderY);
    const std::vector<double> Kernel = NumbersOf(AttributeValue("kernelMatrix"));
    // The order has to be set before this point, as the cells are addressed through it. The loop
    // reads the size back from the command, so it follows what the command accepted and not what
    // the text asked for.
    if (Cmd->KernelSize() > 0) {
        std::size_t Next = 0;
        // Fills row by row: in a 3 by 3 kernel the fifth number lands at X = 1, Y = 1. Surplus
        // numbers are ignored, and cells without a number are left as they are.
        for (int Y = 0; Y < Cmd->OrderY() && Next < Kernel.size(); ++Y)
            for (int X = 0; X < Cmd->OrderX() && Next < Kernel.size(); ++X)
                Cmd->setKernel(X, Y, Kernel[Next++]);
    }
    Cmd->SetDivisor(Number("divisor", "0"));
    Cmd->Bias = Number("bias", "0");
    Cmd->TargetX = TruncIntClamped(Number("targetX", "0"));
    Cmd->TargetY = TruncIntClamped(Number("targetY", "0"));
    Cmd->edgeMode = StrToEdgeMode(AttributeValue("edgeMode"));
    // Only the exact text "true" turns this on.
    Cmd->preserveAlpha = GetAttribute("preserveAlpha", "false") == "true";
    return Cmd;
}

TdrawFilterCmd* TsvgFilterCmd_feFlood::BuildCommand(TdrawFilter& Filter)
{
    auto* Cmd = static_cast<TdrawFilterCmdFlood*>(AddCommand(Filter, &NewFilterCmd<TdrawFilterCmdFlood>));
    const std::string Color = AttributeValue("flood-color");
    // currentColor is resolved while the filter is built, so the command holds a finished colour.
    // The opacity stays a separate factor and is not folded into it.
    Cmd->floodColor = Color == "currentColor" ? CurrentColor() : ParseHtmlColor(Color, 255);
    Cmd->floodOpacity = DrawStrToFloat(Trim(GetAttribute("flood-opacity", "1")));
    return Cmd;
}

TdrawFilterCmd* TsvgFilterCmd_feGaussianBlur::BuildCommand(TdrawFilter& Filter)
{
    auto* Cmd = static_cast<TdrawFilterCmdGaussianBlur*>(
        AddCommand(Filter, &NewFilterCmd<TdrawFilterCmdGaussianBlur>));
    const std::string Text = AttributeValue("stdDeviation");
    std::size_t Pos = 0;
    // Without a number the command keeps the deviations it was made with.
    if (!NextIsNumber(Pos, Text))
        return Cmd;
    TdrawLengthUnit UnitX = duUS;
    const double X = ReadLength(Pos, Text, UnitX);
    // Starts as the first unit, because a single number serves both axes and must be converted in
    // the unit it was written in. The axes can still differ: "10%" in a view box of 300 by 200
    // gives 30 and 20.
    TdrawLengthUnit UnitY = UnitX;
    const double Y = NextIsNumber(Pos, Text) ? ReadLength(Pos, Text, UnitY) : X;
    // Cut to whole pixels, so 2.7 becomes 2.
    Cmd->stdDeviationX = TruncIntClamped(ToPixelsX(X, UnitX));
    Cmd->stdDeviationY = TruncIntClamped(ToPixelsY(Y, UnitY));
    return Cmd;
}

TdrawFilterCmd* TsvgFilterCmd_feImage::BuildCommand(TdrawFilter& Filter)
{
    auto* Cmd = static_cast<TdrawFilterCmdImage*>(AddCommand(Filter, &NewFilterCmd<TdrawFilterCmdImage>));
    // Nothing is loaded or drawn at this stage; RenderImage resolves the reference each time the
    // command asks for its picture.
    Cmd->OnRender = TdrawFilterCmdImageRenderEvent(this, &TsvgFilterCmd_feImage::RenderImage);
    return Cmd;
}

TdrawFilterCmd* TsvgFilterCmd_feMerge::BuildCommand(TdrawFilter& Filter)
{
    auto* Cmd = static_cast<TdrawFilterCmdMerge*>(AddCommand(Filter, &NewFilterCmd<TdrawFilterCmdMerge>));
    // The inputs go into one comma-separated text in document order, and a node without an input
    // keeps an empty place: "a", nothing and "b" give "a,,b".
    std::string Inputs;
    // Testing Inputs for emptiness would not do: after a first node with no input the text is
    // still empty, and its place would be lost.
    bool First = true;
    for (int I = 0; I < Count(); ++I) {
        TxmlItem* Child = Items(I);
        // Compared by local name, so a namespace prefix on the node makes no difference.
        if (Child->LocalName() != "feMergeNode")
            continue;
        if (!First)
            Inputs += ',';
        Inputs += Child->AttributeValue("in");
        First = false;
    }
    Cmd->aInS = Inputs;
    return Cmd;
}

TdrawFilterCmd* TsvgFilterCmd_feOffset::BuildCommand(TdrawFilter& Filter)
{
    auto* Cmd = static_cast<TdrawFilterCmdOffset*>(AddCommand(Filter, &NewFilterCmd<TdrawFilterCmdOffset>));
    // Each offset goes through its own axis, so a percentage in dx refers to the container's width
    // and one in dy to its height.
    Cmd->dx = LengthToPixelsX(GetAttribute("dx", "0"));
    Cmd->dy = LengthToPixelsY(GetAttribute("dy", "0"));
    return Cmd;
}

TdrawFilterCmd* TsvgFilterCmd_feTestPattern::BuildCommand(TdrawFilter& Filter)
{
    auto* Cmd = static_cast<TdrawFilterCmdTestPattern*>(
        AddCommand(Filter, &NewFilterCmd<TdrawFilterCmdTestPattern>));
    // The size comes first, since the pixels are addressed by row and column; a pattern without
    // area ends here.
    Cmd->SetPatternWidth(TruncIntClamped(Number("patternWidth", "0")));
    Cmd->SetPatternHeight(TruncIntClamped(Number("patternHeight", "0")));
    if (Cmd->PatternWidth() <= 0 || Cmd->PatternHeight() <= 0)
        return Cmd;
    const std::string Pixels = AttributeValue("pixels");
    std::size_t Pos = 0;
    for (int Y = 0; Y < Cmd->PatternHeight(); ++Y)
        for (int X = 0; X < Cmd->PatternWidth(); ++X) {
            // When the numbers run out the remaining pixels are left as SetPatternWidth and
            // SetPatternHeight made them.
            if (!NextIsNumber(Pos, Pixels))
                return Cmd;
            const int V = ReadIntValue(Pos, Pixels);
            // Clamped before the narrowing cast: 300 becomes 255, where the cast alone would wrap
            // it to 44.
            Cmd->setPixels(X, Y, static_cast<std::uint8_t>(std::clamp(V, 0, 255)));
        }
    return Cmd;
}

// The six primitives without pixel work pass their input through.
TdrawFilterCmd* TsvgFilterCmd_feDiffuseLighting::BuildCommand(TdrawFilter& Filter)
{
    // The plain command still carries the input, subregion and result name from AddCommand, so a
    // later primitive that names this result has something to refer to.
    return AddCommand(Filter, &NewFilterCmd<TdrawFilterCmd>);
}

TdrawFilterCmd* TsvgFilterCmd_feDisplacementMap::BuildCommand(TdrawFilter& Filter)
{
    return AddCommand(Filter, &NewFilterCmd<TdrawFilterCmd>);
}

TdrawFilterCmd* TsvgFilterCmd_feMorphology::BuildCommand(TdrawFilter& Filter)
{
    return AddCommand(Filter, &NewFilterCmd<TdrawFilterCmd>);
}

TdrawFilterCmd* TsvgFilterCmd_feSpecularLighting::BuildCommand(TdrawFilter& Filter)
{
    return AddCommand(Filter, &NewFilterCmd<TdrawFilterCmd>);
}

TdrawFilterCmd* TsvgFilterCmd_feTile::BuildCommand(TdrawFilter& Filter)
{
    return AddCommand(Filter, &NewFilterCmd<TdrawFilterCmd>);
}

TdrawFilterCmd* TsvgFilterCmd_feTurbulence::BuildCommand(TdrawFilter& Filter)
{
    return AddCommand(Filter, &NewFilterCmd<TdrawFilterCmd>);
}

// ---------------------------------------------------------------- feImage

void TsvgFilterCmd_feImage::RenderImage(TdrawFilterCmdImage*, TdrawBitmap* Target, const TMatrix* Matrix)
{
    // A second entry happens when the referenced content leads back to this same image; it draws
    // nothing, which stops the recursion.
    if (!Target || fReferencing)
        return;
    const TBusy Busy(fReferencing);
    const std::string Href = AttributeValue("xlink:href");
    if (Href.empty())
        return;
    // The form of the reference picks the source: an element of this document, an image held in
    // the text itself, or a file.
    if (Href.starts_with('#')) {
        TsvgElement* E = FindReference(std::string_view(Href).substr(1));
        if (!E)
            return;
        // The element is drawn outside its parents, so no style list comes down to it. One is
        // started here from this element's attributes and style sheets.
        TcssPropertyList Styles;
        CollectAttributeStyles(this, Styles, false);
        CollectStyleSheets(this, Styles, this);
        if (auto* C = dynamic_cast<TsvgContainerElement*>(E))
            C->DrawItem(*Target, Styles, Matrix);
        else
            E->Draw(*Target, Styles, Matrix);
        return;
    }
    if (Href.starts_with("data:image/")) {
        // The payload starts 7 characters on, the length of "base64,": in
        // "data:image/png;base64,AAAA" the marker is at 15 and the data at 22. Data in another
        // encoding is skipped.
        const std::size_t Data = Href.find("base64,");
        if (Data != std::string::npos)
            DrawDataUriImage(std::string_view(Href).substr(Data + 7), DataUriImageType(Href), *Target);
        return;
    }
    TsvgDocument* Outer = SvgDocument();
    // Without a document the reference itself serves as the file name. A file that does not exist
    // draws nothing and raises no error here.
    const std::string FileName = Outer ? Outer->TranslateURI(Href) : Href;
    if (!FileExists(FileName))
        return;
    // The extension alone decides, in any case of letters: everything but ".svg" goes to the
    // raster image loader.
    if (!SameText(ExtractFileExt(FileName), ".svg")) {
        DrawImageFile(FileName, *Target);
        return;
    }
    // A file already open on the drawing chain would draw itself again.
    if (Outer && Outer->FileOnChain(FileName))
        return;
    // Lives only for this call. The outer document and the events are set before loading, since
    // reading the file may already ask for entities or translated names, and the link lets
    // FileOnChain see the files further out.
    TsvgDocument Nested(nullptr);
    Nested.SetOuterDocument(Outer);
    Nested.OnInvalidate = TsvgInvalidateEvent(this, &TsvgFilterCmd_feImage::NestedInvalidate);
    Nested.OnEvent = TsvgEventNotify(this, &TsvgFilterCmd_feImage::NestedEvent);
    Nested.OnTranslateLocalURI = TxmlTranslateLocalURIEvent(this, &TsvgFilterCmd_feImage::NestedTranslateURI);
    Nested.OnFIndEntity = TxmlFindEntityEvent(this, &TsvgFilterCmd_feImage::NestedFindEntity);
    LoadfromFile(Nested, FileName, false);
    if (TsvgSVGElement* Top = Nested.svg()) {
        // Left empty, unlike the list for an element of this document: styles around the feImage
        // do not enter a separate file.
        TcssPropertyList Styles;
        // The whole target, which the target's transform maps onto the
        // subregion, as a raster image is fitted.
        Top->DrawInViewport(MakeRectF(0, 0, Target->Width(), Target->Height()), *Target, Styles, nullptr);
    }
}

// The nested rectangle is ignored; the outer document is told to invalidate this element instead.
void TsvgFilterCmd_feImage::NestedInvalidate(TObject*, const TRect&)
{
    if (TsvgDocument* Doc = SvgDocument())
        Doc->Invalidate(this);
}

// Sender belongs to the nested document, which is destroyed when RenderImage returns, so a handler
// must not keep the pointer.
void TsvgFilterCmd_feImage::NestedEvent(TsvgElement* Sender, TsvgEvent Event, int, int)
{
    if (TsvgDocument* Doc = SvgDocument())
        Doc->DoEvent(Sender, Event);
}

void TsvgFilterCmd_feImage::NestedTranslateURI(TObject*, std::string_view ihref, std::string& aFileName)
{
    // Names inside the nested file are translated by the outer document, whose own handling
    // therefore applies at every level. With no document aFileName stays as it came.
    if (TsvgDocument* Doc = SvgDocument())
        aFileName = Doc->TranslateURI(ihref);
}

// Lets a nested file use entities known to the outer document; aValue is left alone when there is
// none.
void TsvgFilterCmd_feImage::NestedFindEntity(TObject*, std::string_view iName, std::string& aValue)
{
    if (TsvgDocument* Doc = SvgDocument())
        aValue = Doc->FindEntityByName(iName);
}
