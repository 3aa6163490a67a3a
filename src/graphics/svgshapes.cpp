/*
 * Builds the outlines of SVG paths, basic shapes and text, and gives access to the text and
 * colours of a text element. A shape is drawn in a fixed order: the path is started, the element's
 * BuildPath adds its figures, and the path is finished even when building throws. While building,
 * an element may take epmCloseFigure out of its end mode, which keeps open outlines from being
 * closed. Text goes its own way: it draws its character data in runs between its child elements,
 * and runs and spans share the text position held by the path. The colour and event accessors work
 * directly on the attributes of the element, its animations or its enclosing group.
 */
#include "xmlsvg.h"

#include "ustring.h"

#include "xmlleaf.h"

#include <algorithm>
#include <cmath>

constinit const TClassInfo TsvgDrawElement::ClassInfo =
    MakeClassInfo<TsvgDrawElement>("TsvgDrawElement", &TsvgElement::ClassInfo);
constinit const TClassInfo TsvgPathElement::ClassInfo =
    MakeClassInfo<TsvgPathElement>("TsvgPathElement", &TsvgDrawElement::ClassInfo);
constinit const TClassInfo TdrawRectElement::ClassInfo =
    MakeClassInfo<TdrawRectElement>("TdrawRectElement", &TsvgDrawElement::ClassInfo);
constinit const TClassInfo TsvgEllipseElement::ClassInfo =
    MakeClassInfo<TsvgEllipseElement>("TsvgEllipseElement", &TsvgDrawElement::ClassInfo);
constinit const TClassInfo TsvgCircleElement::ClassInfo =
    MakeClassInfo<TsvgCircleElement>("TsvgCircleElement", &TsvgEllipseElement::ClassInfo);
constinit const TClassInfo TsvgLineElement::ClassInfo =
    MakeClassInfo<TsvgLineElement>("TsvgLineElement", &TsvgDrawElement::ClassInfo);
constinit const TClassInfo TsvgPolylineElement::ClassInfo =
    MakeClassInfo<TsvgPolylineElement>("TsvgPolylineElement", &TsvgDrawElement::ClassInfo);
constinit const TClassInfo TsvgPolygonElement::ClassInfo =
    MakeClassInfo<TsvgPolygonElement>("TsvgPolygonElement", &TsvgDrawElement::ClassInfo);
constinit const TClassInfo TsvgTSpanElement::ClassInfo =
    MakeClassInfo<TsvgTSpanElement>("TsvgTSpanElement", &TsvgDrawElement::ClassInfo);
constinit const TClassInfo TsvgTextElement::ClassInfo =
    MakeClassInfo<TsvgTextElement>("TsvgTextElement", &TsvgTSpanElement::ClassInfo);

namespace {

// Runs FinishPath also when building fails, so the bitmap's path state stays
// whole.
template <class F>
void BuildBetween(TsvgElement& E, TdrawBitmap& Bitmap, const TMatrix* Matrix, F&& Build)
{
    // The closing call stands outside the try block, so an exception thrown by FinishPath itself
    // does not make it run a second time.
    try {
        Build();
    } catch (...) {
        E.FinishPath(Bitmap, Matrix);
        throw;
    }
    E.FinishPath(Bitmap, Matrix);
}

TGPPointF AddPoints(TGPPointF A, TGPPointF B)
{
    // The sum is formed in double, so a relative step is not rounded before it is added.
    return MakePointF(double(A.X) + B.X, double(A.Y) + B.Y);
}

// The platform colour (0x00BBGGRR) of an ARGB value.
TColor PlatformColor(std::uint32_t Argb)
{
    // Red and blue change places and the alpha is dropped: 0xFF112233 becomes 0x00332211.
    return static_cast<TColor>(((Argb >> 16) & 0xFF) | (Argb & 0xFF00) | ((Argb & 0xFF) << 16));
}

bool IsCommand(char C)
{
    switch (C) {
    case 'M': case 'm': case 'L': case 'l': case 'H': case 'h': case 'V': case 'v':
    case 'C': case 'c': case 'S': case 's': case 'A': case 'a': case 'Z': case 'z':
        return true;
    default:
        return false;
    }
}

// An arc flag: one digit, "0" or "1", that needs no separator before the
// next number ("a7 7 0 100 14" holds the flags 1 and 0, then 0 14); any
// other number counts as set when it is not 0.
bool ReadArcFlag(std::size_t& Pos, std::string_view Data)
{
    SkipSeparators(Pos, Data);
    if (Pos < Data.size() && (Data[Pos] == '0' || Data[Pos] == '1'))
        return Data[Pos++] == '1';
    return ReadNumber(Pos, Data) != 0;
}

} // namespace

void TsvgDrawElement::EndDraw(TdrawBitmap& Bitmap, TcssPropertyList& List, const TMatrix* Matrix)
{
    // StartPath runs before the guarded part: if it throws, FinishPath is not called for a path
    // that was never started.
    StartPath(Bitmap, List);
    BuildBetween(*this, Bitmap, Matrix, [&] { BuildPath(Bitmap.Path(), Matrix); });
}

// ---------------------------------------------------------------- path data

int BuildSvgPathData(TdrawPath& Path, std::string_view Data)
{
    TGPPointF Current{};
    TGPPointF Start{};
    TGPPointF Control2{};
    char Previous = 0;
    // Counts subpaths begun less subpaths closed, and is the function's result. "M0 0 L9 0 Z M5 5
    // L6 6" counts 1, 0, 1, so one figure is left open.
    int Open = 0;
    std::size_t Pos = 0;
    while (Pos < Data.size()) {
        const char Command = Data[Pos++];
        if (!IsCommand(Command))
            continue;
        if (Command == 'Z' || Command == 'z') {
            // After closing, the current point is the start of the subpath, and a relative command
            // goes on from there: "M10 10 l5 0 z l0 5" ends at (10, 15).
            Path.LineTo(Start);
            Path.ClosePathFigure();
            Current = Start;
            --Open;
            Previous = Command;
            continue;
        }
        bool First = true;
        // One command letter serves as many groups of numbers as follow it, so "L10 10 20 20"
        // draws two lines. The body runs before the test, which means a command is carried out at
        // least once.
        do {
            // Relative coordinates of a segment, control points included, count from the point
            // where that segment starts.
            const TGPPointF Before = Current;
            switch (Command) {
            case 'M':
            case 'm': {
                TGPPointF P = ReadPoint(Pos, Data);
                if (Command == 'm')
                    P = AddPoints(Before, P);
                // Only the first pair after the letter is a move; further pairs are lines. "m10 10
                // 5 0" moves to (10, 10) and draws to (15, 10), while Start stays at (10, 10) for
                // a later "z".
                if (First) {
                    Path.BeginPathFigure();
                    Path.MoveTo(P);
                    Start = P;
                    ++Open;
                } else {
                    Path.LineTo(P);
                }
                Current = P;
                break;
            }
            case 'L':
            case 'l': {
                TGPPointF P = ReadPoint(Pos, Data);
                if (Command == 'l')
                    P = AddPoints(Before, P);
                Path.LineTo(P);
                Current = P;
                break;
            }
            case 'H':
            case 'h': {
                const double X = ReadNumber(Pos, Data);
                // Only X changes. Y keeps the value of the last point, so from (10, 10) "h5" draws
                // to (15, 10) and "H5" to (5, 10).
                Current.X = static_cast<float>(Command == 'h' ? double(Current.X) + X : X);
                Path.LineTo(Current);
                break;
            }
            case 'V':
            case 'v': {
                const double Y = ReadNumber(Pos, Data);
                Current.Y = static_cast<float>(Command == 'v' ? double(Current.Y) + Y : Y);
                Path.LineTo(Current);
                break;
            }
            case 'C':
            case 'c': {
                TGPPointF C1 = ReadPoint(Pos, Data);
                TGPPointF C2 = ReadPoint(Pos, Data);
                TGPPointF End = ReadPoint(Pos, Data);
                // From (10, 10), "c0 5 5 5 5 0" gives the control points (10, 15) and (15, 15) and
                // the end (15, 10).
                if (Command == 'c') {
                    C1 = AddPoints(Before, C1);
                    C2 = AddPoints(Before, C2);
                    End = AddPoints(Before, End);
                }
                Path.PolyBezierTo(C1, C2, End);
                Current = End;
                // Kept in absolute form, because a following "S" or "s" mirrors it.
                Control2 = C2;
                break;
            }
            case 'S':
            case 's': {
                // The first control point is the former second one mirrored at the current point,
                // which keeps the join smooth: from (15, 10) with a former control point (15, 15)
                // it is (15, 5). After any other command there is nothing to mirror and the
                // current point itself is used.
                const bool Reflect = Previous == 'C' || Previous == 'c' || Previous == 'S' || Previous == 's';
                const TGPPointF C1 =
                    Reflect ? MakePointF(2.0 * Before.X - Control2.X, 2.0 * Before.Y - Control2.Y) : Before;
                TGPPointF C2 = ReadPoint(Pos, Data);
                TGPPointF End = ReadPoint(Pos, Data);
                if (Command == 's') {
                    C2 = AddPoints(Before, C2);
                    End = AddPoints(Before, End);
                }
                Path.PolyBezierTo(C1, C2, End);
                Current = End;
                Control2 = C2;
                break;
            }
            case 'A':
            case 'a': {
                // Every read moves Pos, so the values are taken in separate statements in the
                // order of the data; as arguments of one call their order would not be fixed. Only
                // the end point is relative for "a", not the radii or the angle.
                const double Rx = ReadNumber(Pos, Data);
                const double Ry = ReadNumber(Pos, Data);
                const double Angle = ReadNumber(Pos, Data);
                const bool Large = ReadArcFlag(Pos, Data);
                const bool Sweep = ReadArcFlag(Pos, Data);
                TGPPointF P = ReadPoint(Pos, Data);
                if (Command == 'a')
                    P = AddPoints(Before, P);
                Path.ArcTo(P, Rx, Ry, Angle, Large, Sweep);
                Current = P;
                break;
            }
            default:
                break;
            }
            // Set inside the loop, so that the second group of a repeated "s" mirrors the control
            // point of the first.
            Previous = Command;
            First = false;
        } while (NextIsNumber(Pos, Data));
    }
    return Open;
}

void TsvgPathElement::BuildPath(TdrawPath& Path, const TMatrix*)
{
    // Each rendering draws the same figures: they are read from the data
    // once, into an empty path (data that fails is read again, to fail alike).
    std::string Data = AttributeValue("d");
    // The starting pen position is part of the key to the kept figures, along with the text of
    // "d". Both it and the emptiness of the path are taken before building, which changes them.
    const TGPPointF From = Path.penPos();
    const bool Empty = Path.IsEmpty();
    int Open = 0;
    if (Empty && fBuilt && Data == fBuiltData && From.X == fBuiltFrom.X && From.Y == fBuiltFrom.Y) {
        Path.AssignFigures(*fBuilt);
        // The pen is put back to where reading the data had left it, so the path ends in the same
        // state whether the figures were read or reused.
        Path.SetpenPos(fBuiltPen);
        Open = fBuiltOpen;
    } else {
        // Dropped before the reading starts: if the data throws, no kept figures remain that could
        // be taken for its result.
        fBuilt.reset();
        Open = BuildSvgPathData(Path, Data);
        // Figures are kept only when the path was empty before, as otherwise the copy would also
        // hold figures that other elements had added.
        if (Empty) {
            fBuilt = std::make_unique<TGPGraphicsPath>();
            fBuilt->AssignFigures(Path);
            fBuiltData = std::move(Data);
            fBuiltFrom = From;
            fBuiltPen = Path.penPos();
            fBuiltOpen = Open;
        }
    }
    // A single open subpath is enough to turn off closing for the whole element. Subpaths ended by
    // "z" were already closed while the data was read.
    if (Open != 0)
        fEndPathMode.Exclude(epmCloseFigure);
}

// ---------------------------------------------------------------- basic shapes

void TdrawRectElement::BuildPath(TdrawPath& Path, const TMatrix*)
{
    const double X = LengthToPixelsX(GetAttribute("x", "0"));
    const double Y = LengthToPixelsY(GetAttribute("y", "0"));
    const double W = LengthToPixelsX(GetAttribute("width", "0"));
    const double H = LengthToPixelsY(GetAttribute("height", "0"));
    // A rectangle without area is not drawn; a negative radius is as none.
    if (!(W > 0 && H > 0))
        return;
    double Rx = std::max(LengthToPixelsX(GetAttribute("rx", "0")), 0.0);
    double Ry = std::max(LengthToPixelsY(GetAttribute("ry", "0")), 0.0);
    // A single radius keeps the corner round on the device: the other is as
    // long there, through the container's mapping without its move (the
    // same length under a turn or an even scale).
    if ((Rx == 0) != (Ry == 0)) {
        double UnitX = 1, UnitY = 1;
        if (const TsvgContainerElement* C = Container(); C && C->WorldTransform()) {
            const TMatrixArray& M = C->WorldTransform()->Coefs();
            // The lengths of one horizontal and one vertical unit after the mapping. The
            // hypotenuse makes them independent of a turn; the move is held in other coefficients
            // and plays no part.
            UnitX = std::hypot(double(M[0]), double(M[1]));
            UnitY = std::hypot(double(M[2]), double(M[3]));
        }
        // A mapping that flattens an axis gives a length of 0, which would be divided by below;
        // plain units are used then.
        if (!(UnitX > 0 && UnitY > 0))
            UnitX = UnitY = 1;
        // With a mapping that doubles X only, UnitX is 2 and UnitY is 1, so rx 10 gives ry 10 * 2
        // / 1 = 20, and both measure 20 on the device.
        if (Ry == 0)
            Ry = Rx * UnitX / UnitY;
        else
            Rx = Ry * UnitY / UnitX;
    }
    // The limits come after the missing radius is filled in, so they hold for it as well. In a
    // rectangle of 100 by 30, radii of 20 and 20 become 20 and 15.
    Rx = std::min(Rx, W / 2);
    Ry = std::min(Ry, H / 2);
    Path.RoundRect(MakeRectF(X, Y, W, H), Rx, Ry);
}

void TsvgEllipseElement::GetRadii(double& rx, double& ry) const
{
    // A radius left out or negative is the other one, as SVG's "auto".
    rx = HasAttribute("rx") ? LengthToPixelsX(AttributeValue("rx")) : -1;
    ry = HasAttribute("ry") ? LengthToPixelsY(AttributeValue("ry")) : -1;
    // With only rx 20 given, both radii are 20. With neither given both stay at -1, and BuildPath
    // then adds nothing.
    if (rx < 0)
        rx = ry;
    if (ry < 0)
        ry = rx;
}

// A circle shares the ellipse's BuildPath and differs only in its radii. The one length is
// converted once, along X, and used for both, so they cannot differ.
void TsvgCircleElement::GetRadii(double& rx, double& ry) const
{
    rx = LengthToPixelsX(GetAttribute("r", "0"));
    ry = rx;
}

void TsvgEllipseElement::BuildPath(TdrawPath& Path, const TMatrix*)
{
    const double Cx = LengthToPixelsX(GetAttribute("cx", "0"));
    const double Cy = LengthToPixelsY(GetAttribute("cy", "0"));
    double Rx = 0;
    double Ry = 0;
    GetRadii(Rx, Ry);
    // An ellipse without area is not drawn.
    if (!(Rx > 0 && Ry > 0))
        return;
    // The ellipse is passed as its surrounding box: centre (50, 40) with radii 20 and 10 gives the
    // corner (30, 30) and the size 40 by 20.
    Path.Ellipse(MakeRectF(Cx - Rx, Cy - Ry, 2 * Rx, 2 * Ry));
}

void TsvgLineElement::BuildPath(TdrawPath& Path, const TMatrix*)
{
    // A line is open, as a polyline is: closed, its stroke would run back
    // over it, filling the gaps of its dashes and trading its caps for joins.
    fEndPathMode.Exclude(epmCloseFigure);
    Path.MoveTo(MakePointF(LengthToPixelsX(GetAttribute("x1", "0")), LengthToPixelsY(GetAttribute("y1", "0"))));
    Path.LineTo(MakePointF(LengthToPixelsX(GetAttribute("x2", "0")), LengthToPixelsY(GetAttribute("y2", "0"))));
}

namespace {

// The pairs of a points list; the first a MoveTo, the others LineTo.
// Answers whether any point was added, and the first point.
bool AddPoints(TdrawPath& Path, std::string_view Points, TGPPointF& First)
{
    // Reading stops at the first thing that is not a number, and the points before it are kept.
    // First is written only when the answer is true.
    std::size_t Pos = 0;
    bool Any = false;
    while (NextIsNumber(Pos, Points)) {
        const TGPPointF P = ReadPoint(Pos, Points);
        if (!Any) {
            Path.MoveTo(P);
            First = P;
            Any = true;
        } else {
            Path.LineTo(P);
        }
    }
    return Any;
}

} // namespace

void TsvgPolylineElement::BuildPath(TdrawPath& Path, const TMatrix*)
{
    // A polyline stays open even when it is filled or its ends meet, so the closing is turned off
    // whatever the points are.
    fEndPathMode.Exclude(epmCloseFigure);
    TGPPointF First;
    AddPoints(Path, AttributeValue("points"), First);
}

void TsvgPolygonElement::BuildPath(TdrawPath& Path, const TMatrix*)
{
    TGPPointF First;
    // The outline is led back to its first point: "0,0 10,0 10,10" gives a move, two lines and a
    // third line to (0, 0). With no points there is no first one to go back to, hence the test.
    if (AddPoints(Path, AttributeValue("points"), First))
        Path.LineTo(First);
}

// ---------------------------------------------------------------- text

void TsvgTSpanElement::BuildPath(TdrawPath& Path, const TMatrix*)
{
    // A span goes on from where the text before it ended. An absolute x or y replaces that
    // coordinate, then dx and dy shift the result: from (30, 20), y 40 and dx 5 lead to (35, 40).
    TGPPointF Pos = Path.TextPos();
    if (HasAttribute("x"))
        Pos.X = static_cast<float>(LengthToPixelsX(AttributeValue("x")));
    if (HasAttribute("y"))
        Pos.Y = static_cast<float>(LengthToPixelsY(AttributeValue("y")));
    Pos.X = static_cast<float>(Pos.X + LengthToPixelsX(GetAttribute("dx", "0")));
    Pos.Y = static_cast<float>(Pos.Y + LengthToPixelsY(GetAttribute("dy", "0")));
    Path.SetTextPos(Pos);
    Path.AddText(Trim(Text()));
}

void TsvgTextElement::DrawRun(TdrawBitmap& Bitmap, TcssPropertyList& List, const TMatrix* Matrix,
                              std::string_view Text, bool SetPosition)
{
    const std::string Trimmed = Trim(Text);
    // An empty run is still carried out when it has to set the position. For a text that begins
    // directly with a span, this is what gives the span its starting point.
    if (!SetPosition && Trimmed.empty())
        return;
    StartPath(Bitmap, List);
    BuildBetween(*this, Bitmap, Matrix, [&] {
        if (SetPosition) {
            const double X = LengthToPixelsX(GetAttribute("x", "0")) + LengthToPixelsX(GetAttribute("dx", "0"));
            const double Y = LengthToPixelsY(GetAttribute("y", "0")) + LengthToPixelsY(GetAttribute("dy", "0"));
            Bitmap.Path().SetTextPos(MakePointF(X, Y));
        }
        if (!Trimmed.empty())
            Bitmap.Path().AddText(Trimmed);
    });
}

void TsvgTextElement::EndDraw(TdrawBitmap& Bitmap, TcssPropertyList& List, const TMatrix* Matrix)
{
    // The text's bounds hold every run's and every span's outline.
    std::optional<TGPRectF> All;
    // Unites the bounds it is given with those gathered so far; a part that has none changes
    // nothing.
    const auto Take = [&All](const std::optional<TGPRectF>& B) {
        if (B)
            All = All ? UnionRectF(*All, *B) : *B;
    };
    const auto Run = [&](std::string_view Text, bool SetPosition) {
        // Cleared before each run, so that a run which draws nothing does not hand in the bounds
        // of the one before it again.
        fOwnBounds.reset();
        DrawRun(Bitmap, List, Matrix, Text, SetPosition);
        Take(fOwnBounds);
    };
    // Writes the united bounds back when the function is left, by an exception too. It is declared
    // after All and therefore destroyed before it, so the reference still holds at that moment.
    struct TKeep
    {
        std::optional<TGPRectF>& Own;
        std::optional<TGPRectF>& All;
        ~TKeep() { Own = All; }
    } Keep{fOwnBounds, All};
    std::string Collected;
    bool Positioned = false;
    for (int I = 0; I < NodeCount(); ++I) {
        TxmlBase* Node = Nodes(I);
        if (auto* Item = dynamic_cast<TxmlItem*>(Node)) {
            // A child element ends the run: the text collected so far is drawn first, so that a
            // span starts behind it. Only the first run sets the position from x and y; later ones
            // go on from where the drawing stands.
            Run(Collected, !Positioned);
            Positioned = true;
            Collected.clear();
            if (auto* Span = dynamic_cast<TsvgTSpanElement*>(Item)) {
                Span->EndDraw(Bitmap, List, Matrix);
                Take(Span->BoundsInParent());
            }
            continue;
        }
        // A comment does not end the run, so the text on both sides of it is joined and drawn as
        // one piece.
        if (dynamic_cast<TxmlComment*>(Node))
            continue;
        if (auto* T = dynamic_cast<TxmlText*>(Node))
            Collected += T->Text();
    }
    // Draws what follows the last child element. In a text without child elements this is the only
    // run, and it sets the position too.
    Run(Collected, !Positioned);
}

TsvgGElement* TsvgTextElement::GroupElement() const
{
    // The search goes upwards, so the nearest enclosing group is found, even when other elements
    // lie between.
    for (TxmlItem* P = ItemParent(); P; P = P->ItemParent())
        if (auto* G = dynamic_cast<TsvgGElement*>(P))
            return G;
    return nullptr;
}

std::string TsvgTextElement::ElementText() const
{
    std::string Result;
    for (int I = 0; I < NodeCount(); ++I) {
        TxmlBase* Node = Nodes(I);
        if (auto* Span = dynamic_cast<TsvgTSpanElement*>(Node)) {
            // Spans add their trimmed text, while the element's own text nodes keep their spaces:
            // "Hello " followed by a span holding " big " gives "Hello big".
            Result += Span->TrimText();
            continue;
        }
        if (dynamic_cast<TxmlItem*>(Node) || dynamic_cast<TxmlComment*>(Node))
            continue;
        if (auto* T = dynamic_cast<TxmlText*>(Node))
            Result += T->Text();
    }
    return Result;
}

void TsvgTextElement::SetElementText(std::string_view Value)
{
    // The first span among the direct children receives the new text; the element itself does so
    // only when it has no span.
    TxmlItem* Target = this;
    for (int I = 0; I < Count(); ++I)
        if (auto* Span = dynamic_cast<TsvgTSpanElement*>(Items(I))) {
            Target = Span;
            break;
        }
    Target->SetText(Value);
    if (TsvgDocument* Doc = SvgDocument())
        Doc->Invalidate(this);
}

ARGB TsvgTextElement::TextColor() const
{
    const std::string Style = AttributeValue("style");
    const std::size_t Fill = Style.find("fill:");
    if (Fill != std::string::npos) {
        // The value begins after the five characters of "fill:" and ends at the next ";" or at the
        // end of the style. A fill in the style is preferred to the attribute.
        const std::size_t From = Fill + 5;
        const std::size_t End = Style.find(';', From);
        return ParseHtmlColor(Trim(Style.substr(From, End == std::string::npos ? End : End - From)), 255);
    }
    if (const TxmlAttribute* A = getAttByName("fill"))
        return ParseHtmlColor(A->Value(), 255);
    // Returned when neither the style nor an attribute names a fill; HoverColor answers the same
    // value when there is no matching animation.
    return 0x20000000;
}

void TsvgTextElement::SetTextColor(std::int32_t Value)
{
    // A value of -1 leaves the element as it is.
    if (Value == -1)
        return;
    std::string Style = AttributeValue("style");
    const std::size_t Fill = Style.find("fill:");
    if (Fill != std::string::npos) {
        const std::size_t From = Fill + 5;
        const std::size_t End = Style.find(';', From);
        // Only the value is exchanged and the rest of the style stays. In "fill:red;stroke:none"
        // the three characters from position 5 up to the ";" at 8 are replaced.
        Style.replace(From, End == std::string::npos ? Style.size() - From : End - From, ColorToHtml(PlatformColor(static_cast<std::uint32_t>(Value))));
        SetAttribute("style", Style);
        return;
    }
    // The colour is written where TextColor reads it, with the style first here too. An element
    // without any fill does not get one.
    if (HasAttribute("fill"))
        SetAttribute("fill", ColorToHtml(PlatformColor(static_cast<std::uint32_t>(Value)), 255));
}

TsvgAnimateElement* TsvgTextElement::HoverAnimation(std::string_view Begin) const
{
    // Both the triggering event and the animated attribute must match exactly, so an animation of
    // another attribute on the same event is not taken. Only direct children are looked at.
    for (int I = 0; I < Count(); ++I)
        if (auto* A = dynamic_cast<TsvgAnimateElement*>(Items(I)))
            if (A->AttributeValue("begin") == Begin && A->AttributeValue("attributeName") == "fill")
                return A;
    return nullptr;
}

ARGB TsvgTextElement::HoverColor(std::string_view Begin) const
{
    const TsvgAnimateElement* A = HoverAnimation(Begin);
    return A ? ParseHtmlColor(A->AttributeValue("values"), 255) : 0x20000000;
}

void TsvgTextElement::SetHoverColor(std::string_view Begin, std::int32_t Value)
{
    TsvgAnimateElement* A = HoverAnimation(Begin);
    if (!A) {
        // The new animation gets the same two attributes that HoverAnimation looks for, so the
        // next call finds it and changes it instead of adding another. The static cast holds
        // because the class to create is named in the same call.
        A = static_cast<TsvgAnimateElement*>(TxmlItem::CreateOfClass(&TsvgAnimateElement::ClassInfo, this, "animate"));
        A->SetAttribute("begin", Begin);
        A->SetAttribute("attributeName", "fill");
    }
    A->SetAttribute("values", ColorToHtml(PlatformColor(static_cast<std::uint32_t>(Value))));
}

ARGB TsvgTextElement::OverColor() const
{
    return HoverColor("mouseover");
}

void TsvgTextElement::SetOverColor(std::int32_t Value)
{
    SetHoverColor("mouseover", Value);
}

ARGB TsvgTextElement::OutColor() const
{
    return HoverColor("mouseout");
}

void TsvgTextElement::SetOutColor(std::int32_t Value)
{
    SetHoverColor("mouseout", Value);
}

std::string TsvgTextElement::OnClickEvent() const
{
    // The click handler belongs to the enclosing group and not to the text. Without a group,
    // reading gives an empty string and writing does nothing.
    const TsvgGElement* G = GroupElement();
    return G ? G->AttributeValue("onclick") : std::string();
}

void TsvgTextElement::SetOnClickEvent(std::string_view Value)
{
    if (TsvgGElement* G = GroupElement())
        G->SetAttribute("onclick", Value);
}

bool TsvgTextElement::ReplaceText(std::string_view OldText, std::string_view NewText)
{
    TxmlItem* Target = nullptr;
    // The whole trimmed text must equal OldText; a part of it does not match. The element's own
    // text is tried first, then its direct children in order, and only the first match is
    // replaced.
    if (TrimText() == OldText) {
        Target = this;
    } else {
        for (int I = 0; I < Count() && !Target; ++I)
            if (Items(I)->TrimText() == OldText)
                Target = Items(I);
    }
    // Without a match nothing is changed and the document is not invalidated.
    if (!Target)
        return false;
    Target->SetText(NewText);
    if (TsvgDocument* Doc = SvgDocument())
        Doc->Invalidate(this);
    return true;
}
