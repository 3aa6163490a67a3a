/*
 * Checks how SVG text becomes paths, pixels, brushes and bounds. The path data tests feed strings
 * straight to BuildSvgPathData and compare the QPainterPath elements that come out; the others
 * wrap a fragment in an svg element with LoadSvg, draw it with no target, and read the document's
 * own bitmap or ask its elements. The tests of cost read counters that outlive a single rendering
 * (DeviceLinesMade, StrokeDashSteps, StrokeDashesMade), so they take a reading before and after
 * and bound the difference. Where a case has several rows, SCOPED_TRACE names the failing one.
 */
#include "xmlsvg.h"

#include "drawtest.h"

#include "xmldocstore.h"

#include <QPainterPath>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace {

// Begins with a space because LoadSvg appends it directly to "<svg". The xlink prefix has to be
// declared here for the gradient tests that write xlink:href.
constexpr std::string_view SvgNs = R"( xmlns="http://www.w3.org/2000/svg" xmlns:xlink="http://www.w3.org/1999/xlink")";

// Builds a whole document round the fragment and hands its ownership to the caller. Both arguments
// go in unescaped, so they must be well-formed markup; the callers use single quotes for attribute
// values to keep the C++ strings readable. Elements are looked up as raw pointers, so keep the
// document alive while using them.
std::unique_ptr<TsvgDocument> LoadSvg(std::string_view Attributes, std::string_view Body)
{
    auto Doc = std::make_unique<TsvgDocument>(nullptr);
    LoadfromString(*Doc, "<svg" + std::string(SvgNs) + " " + std::string(Attributes) + ">" + std::string(Body) +
                             "</svg>");
    return Doc;
}

// One element of a QPainterPath. Qt stores a cubic curve as three of these, a CurveToElement for
// the first control point and two CurveToDataElements for the second control point and the end.
struct TElement
{
    QPainterPath::ElementType Type;
    float X, Y;
};

// Copies the elements out, narrowing Qt's coordinates to float so that tests can compare them with
// EXPECT_FLOAT_EQ.
std::vector<TElement> ElementsOf(const TGPGraphicsPath& Path)
{
    std::vector<TElement> R;
    const QPainterPath& Q = Path.QtPath();
    for (int I = 0; I < Q.elementCount(); ++I) {
        const QPainterPath::Element E = Q.elementAt(I);
        R.push_back({E.type, static_cast<float>(E.x), static_cast<float>(E.y)});
    }
    return R;
}

// Writes a path as text such as "M0,0 L10,0 ", with a space after the last element too, which
// expected strings must include. A curve reads "C" and then two "c" entries. Coordinates are cut
// towards zero, so -2.5 reads -2 and -0.5 reads 0; tests that care about fractions compare the
// elements themselves.
std::string Describe(const std::vector<TElement>& Elements)
{
    std::string S;
    for (const TElement& E : Elements) {
        S += E.Type == QPainterPath::MoveToElement   ? "M"
             : E.Type == QPainterPath::LineToElement ? "L"
             : E.Type == QPainterPath::CurveToElement ? "C"
                                                      : "c";
        S += std::to_string(static_cast<int>(E.X)) + "," + std::to_string(static_cast<int>(E.Y)) + " ";
    }
    return S;
}

// Parses the data into a fresh path and describes it. The parser's return value goes to Open when
// the caller asks for it.
std::string PathDataOf(std::string_view Data, int* Open = nullptr)
{
    TdrawPath Path;
    const int N = BuildSvgPathData(Path, Data);
    if (Open)
        *Open = N;
    return Describe(ElementsOf(Path));
}

// Receives a document's OnInvalidate event and counts the calls. Invalidated has the signature
// TsvgInvalidateEvent expects and ignores what it is told about the sender and the area.
class TCounter : public TObject
{
public:
    void Invalidated(TObject*, const TRect&) { ++Calls; }
    int Calls = 0;
};

} // namespace

// ---------------------------------------------------------------- path data

TEST(SvgPathData, CommandsRepeatsAndSkippedSegments)
{
    // The Open values agree with the number of M commands less the number of Z commands: "M 0 0 L
    // 10 0 Z l 5 5" gives 1 - 1 = 0 although its last line is left open, and a second Z gives -1.
    // Z adds a line back to the start, and whatever follows it begins with a new M there. Pairs
    // after the first one of an M become lines. Q and T add no element at all.
    const struct { const char* Data; const char* Elements; int Open; } Cases[] = {
        {"M 10 10 20 20 30 30", "M10,10 L20,20 L30,30 ", 1},
        {"m 10 10 5 0 0 5", "M10,10 L15,10 L15,15 ", 1},
        {"M 0 0 L 10 0 L 10 10 Z", "M0,0 L10,0 L10,10 L0,0 ", 0},
        {"M 0 0 L 10 0 Z l 5 5", "M0,0 L10,0 L0,0 M0,0 L5,5 ", 0},
        {"M 0 0 S 10 10 20 0", "M0,0 C0,0 c10,10 c20,0 ", 1},
        {"M 0 0 C 1 2 3 4 5 6 S 10 10 20 0", "M0,0 C1,2 c3,4 c5,6 C7,8 c10,10 c20,0 ", 1},
        {"M 0 0 L 1 1 S 10 10 20 0", "M0,0 L1,1 C1,1 c10,10 c20,0 ", 1},
        {"M 0 0 Q 10 10 20 0 T 30 0 L 5 5", "M0,0 L5,5 ", 1},
        {"M0 0H10V10h-5v-5", "M0,0 L10,0 L10,10 L5,10 L5,5 ", 1},
        {"M10-5L20-5", "M10,-5 L20,-5 ", 1},
        {"M 0 0 L 10 0 Z Z", "M0,0 L10,0 L0,0 M0,0 ", -1},
    };
    // The rows with S show its first control point: after a C it is the last control point
    // mirrored in the current point, so 3,4 mirrored in 5,6 gives 2*5-3, 2*6-4 = 7,8. After an M
    // or L it is the current point itself.
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Data);
        int Open = 0;
        EXPECT_EQ(PathDataOf(C.Data, &Open), C.Elements);
        EXPECT_EQ(Open, C.Open);
    }
}

// The forms minifiers write give the figures of the same data written out.
TEST(SvgPathData, CompactFormsGiveTheFiguresWrittenOut)
{
    // A number ends where the next character cannot belong to it: a second point, as in "1.5.5"
    // for 1.5 and 0.5, or a minus sign. Arc flags are one digit each and need no separator, so
    // "100 14" is the flags 1 and 0 followed by the point 0 14, and "0114 0" is the flags 0 and 1
    // followed by 14 0.
    const struct { const char* Compact; const char* WrittenOut; } Cases[] = {
        {"M.554.446l1.5.5.25.125", "M 0.554 0.446 l 1.5 0.5 0.25 0.125"},
        {"M10-5l-5-5H-2.5V-.5", "M 10 -5 l -5 -5 H -2.5 V -0.5"},
        {"M1e1-1e1L2E1.5e1h1e-1", "M 10 -10 L 20 5 h 0.1"},
        {"M0 0a7 7 0 100 14", "M 0 0 a 7 7 0 1 0 0 14"},
        {"M0 0A7 7 0 0114 0", "M 0 0 A 7 7 0 0 1 14 0"},
        {"M3 3a1 1 0 01.5.5a2 2 0 11-1-1", "M 3 3 a 1 1 0 0 1 0.5 0.5 a 2 2 0 1 1 -1 -1"},
        {"M0 0a5,5,0,1,1,10,0", "M 0 0 a 5 5 0 1 1 10 0"},
        {"M0 0c.5.5 1-1 2.5 0s1.5.5 3 0z", "M 0 0 c 0.5 0.5 1 -1 2.5 0 s 1.5 0.5 3 0 z"},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Compact);
        TdrawPath Compact, WrittenOut;
        const int CompactOpen = BuildSvgPathData(Compact, C.Compact);
        const int WrittenOutOpen = BuildSvgPathData(WrittenOut, C.WrittenOut);
        EXPECT_EQ(CompactOpen, WrittenOutOpen);
        const std::vector<TElement> A = ElementsOf(Compact);
        const std::vector<TElement> B = ElementsOf(WrittenOut);
        ASSERT_EQ(A.size(), B.size());
        // Without this, two paths that both came out empty would count as equal and the row would
        // prove nothing.
        ASSERT_GT(A.size(), 1u);
        for (std::size_t I = 0; I < A.size(); ++I) {
            EXPECT_EQ(A[I].Type, B[I].Type);
            EXPECT_FLOAT_EQ(A[I].X, B[I].X);
            EXPECT_FLOAT_EQ(A[I].Y, B[I].Y);
        }
    }
    // The figures themselves, for two of them.
    EXPECT_EQ(PathDataOf("M10-5l-5-5H-2.5V-.5"), "M10,-5 L5,-10 L-2,-10 L-2,0 ");
    // Bounds are enough to tell the arc's flags apart: a wrong sweep would put the half circle on
    // the other side of x = 0.
    TdrawPath Arc;
    BuildSvgPathData(Arc, "M0 0a7 7 0 100 14");
    TGPRectF Bounds;
    Arc.GetBounds(Bounds);
    // The large arc from (0, 0) to (0, 14) round a centre at (0, 7), drawn
    // counter-clockwise: the left half of the circle.
    EXPECT_NEAR(Bounds.X, -7, 0.01);
    EXPECT_NEAR(Bounds.Width, 7, 0.01);
    EXPECT_NEAR(Bounds.Height, 14, 0.01);
}

TEST(SvgPathData, MalformedTextStillRaises)
{
    // Each string breaks off inside a number or has something else in its place: an exponent
    // without digits, a lone point, a lone sign, a letter where an arc flag belongs. These must
    // raise an error, where the unsupported commands Q and T are merely skipped.
    for (const char* Data : {"M 0 0 L 1e.5 2", "M 0 0 L . 2", "M0 0L-", "M0 0a7 7 0 1x 0 14", "M0 0 L 1 2e+"}) {
        SCOPED_TRACE(Data);
        TdrawPath Path;
        EXPECT_THROW(BuildSvgPathData(Path, Data), EConvertError);
    }
}

TEST(SvgPathData, MalformedNumberRaisesAfterThePartialPath)
{
    TdrawPath Path;
    // The path is filled as the text is read, so the M that came before the bad number is still in
    // it when the exception leaves the parser.
    EXPECT_THROW(BuildSvgPathData(Path, "M 0 0 L 1e.5 2"), EConvertError);
    EXPECT_EQ(Describe(ElementsOf(Path)), "M0,0 ");
    auto Doc = LoadSvg("width='20' height='20'", "<path id='p' d='M 0 0 L 5 5 L 1e.5 2' stroke='red'/>");
    TdrawBitmap B(20, 20);
    TcssPropertyList L;
    // The same through an element: the exception reaches the caller of EndDraw, yet the part read
    // before it, from 0,0 to 5,5, has been finished and gives the bounds their width of 5.
    EXPECT_THROW(Doc->getElementById("p")->EndDraw(B, L, nullptr), EConvertError);
    EXPECT_FLOAT_EQ(Doc->getElementById("p")->GetBounds().Width, 5);  // finished all the same
}

TEST(SvgShapes, OpenFiguresAndLinesKeepTheirModes)
{
    auto Doc = LoadSvg("width='40' height='40'",
                       "<path id='open' d='M 0 0 L 10 0'/><path id='closed' d='M 0 0 L 10 0 L 10 10 Z'/>"
                       "<line id='line' x2='10' y2='10' stroke='red'/><polyline id='pl' points='0,0 10,0 10,10'/>"
                       "<polygon id='pg' points='0,0 10,0 10,10'/><polyline id='empty' points=''/>");
    // No target is passed here or in the other tests; the drawing is done for what it leaves in
    // the document and its elements, here each shape's EndPathMode.
    Doc->Draw(nullptr, TRect(0, 0, 40, 40));
    EXPECT_FALSE(Doc->getElementById("open")->EndPathMode().Contains(epmCloseFigure));
    EXPECT_TRUE(Doc->getElementById("closed")->EndPathMode().Contains(epmCloseFigure));
    // A line is open, as a polyline: its stroke does not run back over it.
    EXPECT_FALSE(Doc->getElementById("line")->EndPathMode().Contains(epmCloseFigure));
    EXPECT_FALSE(Doc->getElementById("pl")->EndPathMode().Contains(epmCloseFigure));
    EXPECT_TRUE(Doc->getElementById("pg")->EndPathMode().Contains(epmCloseFigure));
    TdrawPath Polygon;
    Doc->getElementById("pg")->BuildPath(Polygon, nullptr);
    // Three points give four elements, as the polygon's path carries its own line back to the
    // first point.
    EXPECT_EQ(Describe(ElementsOf(Polygon)), "M0,0 L10,0 L10,10 L0,0 ");
    TdrawPath Empty;
    Doc->getElementById("empty")->BuildPath(Empty, nullptr);
    EXPECT_TRUE(Empty.IsEmpty());
    // So its round caps reach past its ends, as SVG draws them.
    auto Capped = LoadSvg("width='100' height='20'", "<line x1='40' y1='10' x2='60' y2='10' stroke='black' "
                                                     "stroke-width='6' stroke-linecap='round'/>");
    // The line ends at x = 60 and its cap has a radius of half the width, 3, so the stroke reaches
    // x = 63. Pixel 61 is covered and pixel 64 is not.
    Capped->Draw(nullptr, TRect(0, 0, 100, 20));
    EXPECT_EQ(AlphaOf(Capped->Bitmap()->getAPixel(61, 10)), 255);
    EXPECT_EQ(AlphaOf(Capped->Bitmap()->getAPixel(50, 10)), 255);
    EXPECT_EQ(AlphaOf(Capped->Bitmap()->getAPixel(64, 10)), 0);
}

TEST(SvgShapes, PointListsInCompactForms)
{
    // Point lists follow the number rules of path data. In "1e1.5" the exponent takes whole digits
    // only, so it reads as 1e1 and .5, the point 10,0.5.
    const struct { const char* Compact; const char* WrittenOut; } Cases[] = {
        {"1.5.5 2-3 1e1.5", "1.5,0.5 2,-3 10,0.5"},
        {".554.446.5.5-1-1", "0.554 0.446 0.5 0.5 -1 -1"},
        {"0,0 1E1,2e0", "0 0 10 2"},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Compact);
        auto Doc = LoadSvg("", "<polyline id='a' points='" + std::string(C.Compact) + "'/><polygon id='b' points='" +
                                   std::string(C.Compact) + "'/><polygon id='c' points='" +
                                   std::string(C.WrittenOut) + "'/>");
        TdrawPath Line, Compact, WrittenOut;
        Doc->getElementById("a")->BuildPath(Line, nullptr);
        Doc->getElementById("b")->BuildPath(Compact, nullptr);
        Doc->getElementById("c")->BuildPath(WrittenOut, nullptr);
        const std::vector<TElement> A = ElementsOf(Compact);
        const std::vector<TElement> B = ElementsOf(WrittenOut);
        ASSERT_EQ(A.size(), B.size());
        EXPECT_EQ(ElementsOf(Line).size() + 1, A.size());  // the polygon's way back
        for (std::size_t I = 0; I < A.size(); ++I) {
            EXPECT_FLOAT_EQ(A[I].X, B[I].X);
            EXPECT_FLOAT_EQ(A[I].Y, B[I].Y);
        }
    }
    // Loading accepts the bad number; the error is raised only when the points are turned into a
    // path.
    auto Doc = LoadSvg("", "<polyline id='p' points='1.5.5 2-3 1e.5 2'/>");
    TdrawPath Path;
    EXPECT_THROW(Doc->getElementById("p")->BuildPath(Path, nullptr), EConvertError);
}

TEST(SvgShapes, RectangleRadiiAndCirclePercentages)
{
    // The viewBox has the size of the picture, so user units are pixels and the pixel checks below
    // can use the coordinates written here.
    auto Doc = LoadSvg("width='200' height='100' viewBox='0 0 200 100'",
                       "<rect x='0' y='0' width='20' height='20' rx='5' fill='red'/>"
                       "<rect x='30' y='0' width='20' height='20' rx='50' fill='red'/>"
                       "<rect x='60' y='0' width='20' height='20' fill='red'/>"
                       "<circle id='c' cx='150' cy='50' r='10%' fill='blue'/>");
    Doc->Draw(nullptr, TRect(0, 0, 200, 100));
    const TdrawBitmap& B = *Doc->Bitmap();
    EXPECT_EQ(AlphaOf(B.getAPixel(0, 0)), 0);     // ry taken from rx
    EXPECT_EQ(AlphaOf(B.getAPixel(10, 0)), 255);
    EXPECT_EQ(AlphaOf(B.getAPixel(31, 1)), 0);    // radius limited to half the width: a disc
    EXPECT_EQ(AlphaOf(B.getAPixel(40, 10)), 255);
    EXPECT_EQ(AlphaOf(B.getAPixel(60, 0)), 255);
    // 10% is taken of the view's width: 0.1 * 200 gives a radius of 20 and a width of 40. A share
    // of the diagonal measure, sqrt((200² + 100²) / 2) or about 158, would give about 31.6.
    EXPECT_FLOAT_EQ(Doc->getElementById("c")->GetBounds().Width, 40);
}

// ---------------------------------------------------------------- text

TEST(SvgText, RunsAndSpansAtTheirPositions)
{
    auto Doc = LoadSvg("width='300' height='100'",
                       "<text id='t' x='10' y='40' dx='5' font-size='20'>  Hello  </text>"
                       "<text id='u' x='10' y='80' font-size='20'>ab<tspan id='s' x='200'>cd</tspan></text>");
    Doc->Draw(nullptr, TRect(0, 0, 300, 100));
    // The text starts at x + dx = 10 + 5 = 15, and the spaces before "Hello" must not push it
    // further. The tolerances leave room for the font in use, whose glyphs need not begin exactly
    // at the pen position. As y is the baseline, the box has to start above 40.
    const TGPRectF T = Doc->getElementById("t")->GetBounds();
    EXPECT_GT(T.Width, 20);
    EXPECT_NEAR(T.X, 15, 4);
    EXPECT_LT(T.Y, 40);
    EXPECT_GT(double(T.Y) + T.Height, 30);
    // The x of a tspan is absolute, so its run begins at 200 however wide the "ab" before it turns
    // out.
    const TGPRectF S = Doc->getElementById("s")->GetBounds();
    EXPECT_NEAR(S.X, 200, 4);
    EXPECT_GT(S.Width, 5);
}

// Documents magnified far past their 48 x 32 view (a user unit is 48 pixels
// wide and 32 high): the lines cut from their curves follow what the view
// shows and the size of the document. Cutting each curve whole took up to 512
// lines a curve, millions for the text, and a single allocation of hundreds
// of megabytes.
TEST(SvgShapes, HugeMagnifiedShapesCostByTheViewAndTheDocument)
{
    // The same letter many times over gives many curves from few distinct glyphs. At a font size
    // of 1e6 in a view one unit wide, nearly all of them lie far outside the picture.
    const std::string Gs(457, 'g');
    const struct
    {
        const char* Name;
        std::string Body;
    } Cases[] = {
        {"text", "<text font-size='1e6'>" + Gs + "</text>"},
        {"long text", "<text font-size='1e6'>" + std::string(5000, 'g') + "</text>"},
        {"outlined text", "<text x='-3e5' y='2e5' font-size='1e6' fill='none' stroke='black' stroke-width='0.1'>" +
                              Gs + "</text>"},
        {"path", "<path d='M -1e6 0.5 C -1e6 -1e6 1e6 -1e6 1e6 0.5 S 1e6 1e6 0 1e6 Z'/>"},
        {"ellipse with a wide stroke",
         "<ellipse cx='0.5' cy='3e5' rx='4e5' ry='3e5' fill='red' stroke='blue' stroke-width='1e5'/>"},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Name);
        auto Doc = LoadSvg("width='48' height='32' viewBox='0 0 1 1' preserveAspectRatio='none'", C.Body);
        // The lines counter keeps running from one rendering to the next, so only the difference
        // belongs to this document.
        const std::uint64_t Before = DeviceLinesMade();
        Doc->RenderBitmap(48, 32);
        const std::uint64_t Lines = DeviceLinesMade() - Before;
        // Shows that the counter moved at all; otherwise the upper bound would hold for a shape
        // that was never drawn.
        EXPECT_GT(Lines, 0u);
        // The allowance grows with the markup and not with the magnification. The first case has a
        // body of 486 characters, so it may take 64 * 486 + 2000 = 33,104 lines.
        EXPECT_LE(Lines, 64 * C.Body.size() + 2000);
    }
}

// A dashed path mostly outside the view costs steps by its segments, not by
// its segments times its pattern: a path of N segments below the view with a
// dash array of 2,000 entries takes a step or two a segment, and twice the
// segments take twice the steps.
TEST(SvgShapes, DashWorkOfAPathOutsideTheViewIsLinearInItsLength)
{
    // The entries add up to 1000 * (3 + 2) = 5000 units, so a single segment of 100 units passes
    // about 40 of them. Walking the pattern along every hidden segment would take some 400,000
    // steps for 10,000 segments, against the 20,200 allowed below.
    std::string Pattern;
    for (int I = 0; I < 2000; ++I)
        Pattern += I % 2 == 0 ? "3 " : "2 ";
    // Draws one visible line at y = 10 and then a figure at y = 500, far below a view 20 high,
    // that runs back and forth over the same 100 units. The visible line's own dashes are what the
    // constant 200 in the bounds makes room for.
    const auto Steps = [&](int Segments) {
        std::string D = "M 0 10 H 100 M 0 500";
        for (int I = 0; I < Segments; ++I)
            D += I % 2 == 0 ? " h 100" : " h -100";
        auto Doc = LoadSvg("width='100' height='20'", "<path d='" + D + "' fill='none' stroke='black' "
                                                      "stroke-dasharray='" + Pattern + "'/>");
        const std::uint64_t Before = StrokeDashSteps();
        Doc->Draw(nullptr, TRect(0, 0, 100, 20));
        return StrokeDashSteps() - Before;
    };
    const std::uint64_t Some = Steps(10000), Twice = Steps(20000);
    EXPECT_LE(Some, 200u + 2 * 10000u);
    EXPECT_LE(Twice, 200u + 2 * 20000u);
}

// Dash patterns of any length, along circles and stroked text, several
// elements of each: the dashes cut stay within the bound for each stroke,
// and the outlines the elements keep within the memos' bound.
TEST(SvgShapes, DashPatternsOfAnyLengthStayWithinTheBound)
{
    // Makes a dash array of Fine equal entries and one last entry, so 32 gives the 33 entries of
    // the case names and 999 gives the 1,000.
    const auto List = [](int Fine, const char* Entry, const char* Last) {
        std::string S;
        for (int I = 0; I < Fine; ++I)
            S += std::string(Entry) + ",";
        return S + Last;
    };
    const struct
    {
        const char* Name;
        std::string Pattern;
        double Limit;
    } Patterns[] = {
        {"33 entries", List(32, "1e-5", "1000"), MaxStrokeDashes},
        {"1,000 entries", List(999, "1e-5", "1000"), MaxStrokeDashes},
        // Finer than pixels: grey past the lower bound.
        {"33 fine entries", List(32, "1e-4", "1e-4"), MaxFineStrokeDashes},
    };
    const struct
    {
        const char* Name;
        std::string Element;
    } Shapes[] = {
        {"circle", "<circle cx='100' cy='100' r='80' fill='none' stroke='black' stroke-width='4' "},
        {"text", "<text x='10' y='120' font-size='60' fill='none' stroke='black' stroke-width='2' "},
    };
    // Several copies of a shape show that the limit holds for each stroke and that the memo's
    // limit holds for all of them together.
    constexpr int Copies = 12;
    for (const auto& P : Patterns)
        for (const auto& Shape : Shapes) {
            SCOPED_TRACE(std::string(P.Name) + ", " + Shape.Name);
            std::string Body;
            for (int I = 0; I < Copies; ++I)
                Body += Shape.Element + "stroke-dasharray='" + P.Pattern + "'" +
                        (Shape.Name == std::string("text") ? ">Dashes gg</text>" : "/>");
            auto Doc = LoadSvg("width='200' height='200'", Body);
            // The second rendering is one pixel narrower than the first, so it asks for another
            // size while outlines of the first may still be in the memo. Both bounds must hold
            // again.
            for (int Twice = 0; Twice < 2; ++Twice) {
                const std::uint64_t Before = StrokeDashesMade();
                Doc->RenderBitmap(Twice == 0 ? 200 : 199, 200);
                // Each copy is allowed one stroke's limit plus one. For the text that covers the
                // whole element: "Dashes gg" has eight letters but gets no more room than a
                // circle.
                EXPECT_LE(StrokeDashesMade() - Before, Copies * (std::uint64_t(P.Limit) + 1));
                EXPECT_LE(TGPStrokeMemo::ElementsKept(), MaxStrokeMemoElements);
            }
        }
}

namespace {

// Largest difference of a channel between two renderings of equal size,
// over the pixels whose centres lie within the ring Inner to Outer around
// (CX, CY) or two pixels and more beyond it.
int LargestDifference(TdrawBitmap& A, TdrawBitmap& B, double CX, double CY, double Inner, double Outer)
{
    // EXPECT and not ASSERT, since GoogleTest's ASSERT macros can only be used in functions that
    // return void. A mismatch in size is therefore reported but does not stop the comparison.
    EXPECT_EQ(A.Width(), B.Width());
    EXPECT_EQ(A.Height(), B.Height());
    int Largest = 0;
    for (int Y = 0; Y < A.Height(); ++Y)
        for (int X = 0; X < A.Width(); ++X) {
            const double R = std::hypot(X + 0.5 - CX, Y + 0.5 - CY);
            // Leaves out two bands 2.5 pixels wide, just inside Inner and just outside Outer. The
            // caller's ring is a stroke 20 wide at radius 70, with edges at 60 and 80; passing
            // 61.5 and 78.5 skips 59 to 61.5 and 78.5 to 81, which hold those edges.
            if ((R > Inner - 2.5 && R < Inner) || (R > Outer && R < Outer + 2.5))
                continue;
            const ARGB P = A.getAPixel(X, Y), Q = B.getAPixel(X, Y);
            // Takes the four channels of 8 bits in turn, alpha included, so a difference in
            // opacity counts like one in colour.
            for (int Shift = 0; Shift < 32; Shift += 8)
                Largest = std::max(Largest, std::abs(int((P >> Shift) & 0xFF) - int((Q >> Shift) & 0xFF)));
        }
    return Largest;
}

} // namespace

// Past the bound, a stroke painted with a gradient is solid at the pattern's
// share of dash as its twin painted in a colour is, at any opacity.
TEST(SvgShapes, GradientStrokesPastTheDashBoundAreDrawnAsTheirColourTwins)
{
    // Both stops have the same colour, so the gradient paints a flat colour and any difference
    // from the twin comes from the way the stroke is drawn.
    const char* Gradient = "<defs><linearGradient id='g'><stop offset='0' stop-color='#2040ff'/>"
                           "<stop offset='1' stop-color='#2040ff'/></linearGradient></defs>";
    for (const char* Opacity : {"1", "0.5"}) {
        SCOPED_TRACE(Opacity);
        // A dash of 0.001 in a period of 0.003 covers a third, so the ring's alpha is 255 / 3 =
        // 85, and about 42 at half opacity. It is read at (100, 30), 70 above the centre and so in
        // the middle of the stroke.
        const std::string Stroke = "<circle cx='100' cy='100' r='70' fill='none' stroke-width='20' "
                                   "stroke-dasharray='0.001 0.002' stroke-opacity='" +
                                   std::string(Opacity) + "' stroke=";
        auto Colour = LoadSvg("width='200' height='200'", Stroke + "'#2040ff'/>");
        auto Painted = LoadSvg("width='200' height='200'", std::string(Gradient) + Stroke + "'url(#g)'/>");
        Colour->RenderBitmap(200, 200);
        Painted->RenderBitmap(200, 200);
        ASSERT_NE(Colour->Bitmap(), nullptr);
        ASSERT_NE(Painted->Bitmap(), nullptr);
        // A third of the opacity on the ring.
        EXPECT_NEAR(Colour->Bitmap()->getAPixel(100, 30) >> 24, 85 * std::stod(Opacity), 2);
        // Alike but along the ring's edges, which a gradient paints without
        // antialiasing.
        EXPECT_LE(LargestDifference(*Colour->Bitmap(), *Painted->Bitmap(), 100, 100, 61.5, 78.5), 2);
    }
}

// Dashes 4 pixels long stay dashes however many there are along what shows:
// a square traced 300 times (24,000 dashes), and a circle zoomed to a radius
// of 4,000 pixels, painted in a colour and with a gradient.
TEST(SvgShapes, DashesThatCanBeSeenStayDashes)
{
    // One side is 160 long, exactly 20 periods of 8, so each of the 300 rounds puts its dashes
    // over those of the round before. With a side that is no multiple of the period, later rounds
    // would fill the gaps and the count of empty pixels would fail.
    std::string Square = "M20 20";
    for (int I = 0; I < 300; ++I)
        Square += " h160 v160 h-160 v-160";
    // Under scale(100) the circle has its centre at (100, 4020) and a radius of 4000, so its top
    // touches y = 20. Over the columns read below it sinks by no more than 60² / (2 * 4000) = 0.45
    // pixels, and a stroke 2 pixels wide still covers row 20. Its dashes are 4 pixels long, like
    // the square's.
    const struct
    {
        const char* Name;
        std::string Body;
        int Y; // a row along the dashes
    } Cases[] = {
        {"square", "<path d='" + Square + "' fill='none' stroke-width='2' stroke-dasharray='4 4' stroke=", 20},
        {"zoomed circle", "<circle transform='scale(100)' cx='1' cy='40.2' r='40' fill='none' stroke-width='0.02' "
                          "stroke-dasharray='0.04 0.04' stroke=", 20},
    };
    for (const auto& C : Cases)
        for (const char* Paint : {"'black'/>", "'url(#g)'/>"}) {
            SCOPED_TRACE(std::string(C.Name) + " " + Paint);
            auto Doc = LoadSvg("width='200' height='200'",
                               "<defs><linearGradient id='g'><stop offset='0' stop-color='black'/>"
                               "<stop offset='1' stop-color='black'/></linearGradient></defs>" + C.Body + Paint);
            Doc->RenderBitmap(200, 200);
            ASSERT_NE(Doc->Bitmap(), nullptr);
            // The 120 columns span 15 periods, ideally 60 pixels of dash and 60 of gap. Only fully
            // opaque and fully empty pixels count; asking for 40 of each leaves room for those a
            // dash covers in part. A stroke turned solid grey would give none of either.
            int Dash = 0, Gap = 0;
            for (int X = 40; X < 160; ++X) {
                const ARGB A = Doc->Bitmap()->getAPixel(X, C.Y) >> 24;
                Dash += A == 255;
                Gap += A == 0;
            }
            EXPECT_GE(Dash, 40);
            EXPECT_GE(Gap, 40);
        }
}

// A path of curves that go far out of a 200-pixel view and back, magnified
// 1000 times by its transform: its stroke's outline, dashed or not, and its
// fill are cut to the view, costing lines by what the view shows and the
// size of the document.
TEST(SvgShapes, OutlinesOfCurvesPastTheViewAreCutToIt)
{
    // Scaled by 1000, the path starts at (50, 100), arches over to (150, 100) and returns below.
    // The control points lie 10 units away, so each arch peaks at three quarters of that, 7,500
    // pixels out of the view. All 1500 rounds trace the same loop in the same direction, which
    // keeps its inside filled under the nonzero rule.
    std::string Curves = "M0.05 0.1";
    for (int I = 0; I < 1500; ++I)
        Curves += " c0 -10 0.1 -10 0.1 0 c0 10 -0.1 10 -0.1 0";
    const struct
    {
        const char* Name;
        std::string Paint;
    } Cases[] = {
        {"stroke", "fill='none' stroke='black' stroke-width='0.01'"},
        {"dashed stroke", "fill='none' stroke='black' stroke-width='0.01' stroke-dasharray='0.02 0.01'"},
        {"gradient stroke", "fill='none' stroke='url(#g)' stroke-width='0.01'"},
        {"repeated gradient stroke", "fill='none' stroke='url(#r)' stroke-width='0.01'"},
        {"fill", "fill='black'"},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Name);
        const std::string Body = "<defs><linearGradient id='g'><stop offset='0' stop-color='black'/>"
                                 "<stop offset='1' stop-color='black'/></linearGradient>"
                                 "<linearGradient id='r' spreadMethod='repeat'><stop offset='0' stop-color='black'/>"
                                 "<stop offset='1' stop-color='black'/></linearGradient></defs>"
                                 "<path transform='scale(1000)' d='" +
                                 Curves + "' " + C.Paint + "/>";
        auto Doc = LoadSvg("width='200' height='200'", Body);
        const std::uint64_t Before = DeviceLinesMade();
        Doc->RenderBitmap(200, 200);
        const std::uint64_t Lines = DeviceLinesMade() - Before;
        // Dashes are lines already.
        EXPECT_TRUE(Lines > 0 || C.Name == std::string("dashed stroke"));
        // The curves make up about 63,000 characters of the body, 21 for each of 3000 curves, so
        // the bound comes to some 168 lines a curve.
        EXPECT_LE(Lines, 8 * Body.size());
        ASSERT_NE(Doc->Bitmap(), nullptr);
        // The strokes' two sides of each curve meet at x 50 and 150.
        EXPECT_EQ(Doc->Bitmap()->getAPixel(50, 100) >> 24, 255u);
        // The loop's inside, so only the fill paints here. For the strokes it shows that cutting
        // the outlines to the view did not close them across the middle.
        EXPECT_EQ(Doc->Bitmap()->getAPixel(100, 100) >> 24, C.Name == std::string("fill") ? 255u : 0u);
    }
}

TEST(SvgText, EditingInterface)
{
    // Three ways to state a text's colour: in the style, in the fill attribute, and not at all.
    // The text named t also sits in a group with a click handler, which the other two lack.
    auto Doc = LoadSvg("", "<g id='g' onclick='go()'><text id='t' style='fill:#ff0000;stroke:blue'>Hi "
                           "<tspan>there</tspan></text></g><text id='f' fill='#00ff00'>x</text><text id='n'>y</text>");
    auto* T = dynamic_cast<TsvgTextElement*>(Doc->getElementById("t"));
    auto* F = dynamic_cast<TsvgTextElement*>(Doc->getElementById("f"));
    auto* N = dynamic_cast<TsvgTextElement*>(Doc->getElementById("n"));
    // The style and the attribute both read back as opaque colours; a text that states no fill
    // reports 0x20000000.
    EXPECT_EQ(T->TextColor(), 0xFFFF0000u);
    EXPECT_EQ(F->TextColor(), 0xFF00FF00u);
    EXPECT_EQ(N->TextColor(), 0x20000000u);
    // The colour is written back where it was found: into the style as "#0000FF", leaving the
    // stroke beside it alone, and into the attribute with alpha first, as "#FF123456". A text
    // without a fill is not given one.
    T->SetTextColor(static_cast<std::int32_t>(0xFF0000FFu));
    EXPECT_EQ(T->AttributeValue("style"), "fill:#0000FF;stroke:blue");
    F->SetTextColor(static_cast<std::int32_t>(0xFF123456u));
    EXPECT_EQ(F->AttributeValue("fill"), "#FF123456");
    N->SetTextColor(static_cast<std::int32_t>(0xFF123456u));
    EXPECT_FALSE(N->HasAttribute("fill"));
    // -1 leaves the colour as it is. Its bits are 0xFFFFFFFF, so opaque white passed this way
    // changes nothing either.
    T->SetTextColor(-1);
    EXPECT_EQ(T->AttributeValue("style"), "fill:#0000FF;stroke:blue");

    // Click handlers belong to the group round the text: reading and writing go to the group's
    // onclick attribute, and a text outside a group reads as empty.
    EXPECT_EQ(T->GroupElement(), Doc->getElementById("g"));
    EXPECT_EQ(T->OnClickEvent(), "go()");
    T->SetOnClickEvent("stop()");
    EXPECT_EQ(Doc->getElementById("g")->AttributeValue("onclick"), "stop()");
    EXPECT_EQ(F->OnClickEvent(), "");
    // The parser keeps text nodes trimmed.
    EXPECT_EQ(T->ElementText(), "Hithere");

    // Connected only now, so the changes of colour and handler above are not counted.
    TCounter Counter;
    Doc->OnInvalidate = TsvgInvalidateEvent(&Counter, &TCounter::Invalidated);
    // Only the last piece of text is replaced, the one in the tspan, and "Hi" stays. This call and
    // the two replacements that succeed raise the count to 3; the one that finds nothing adds
    // none.
    T->SetElementText("now");
    EXPECT_EQ(T->ElementText(), "Hinow");
    EXPECT_EQ(Counter.Calls, 1);
    EXPECT_TRUE(N->ReplaceText("y", "z"));
    EXPECT_EQ(N->TrimText(), "z");
    EXPECT_TRUE(T->ReplaceText("now", "later"));
    EXPECT_FALSE(T->ReplaceText("absent", "x"));
    EXPECT_EQ(Counter.Calls, 3);
}

// ---------------------------------------------------------------- gradients

namespace {

// Returns a new brush owned by the caller, or null when the id is missing or names something other
// than a gradient. Most callers use the result unchecked, so a mistyped id shows as a crash and
// not as a failed expectation.
std::unique_ptr<TdrawGradientBrush> BrushOf(TsvgDocument& Doc, std::string_view Id)
{
    auto* G = dynamic_cast<TsvgGradientElement*>(Doc.getElementById(Id));
    return G ? G->Brush(G) : nullptr;
}

} // namespace

TEST(SvgGradients, StopColoursAndOffsets)
{
    auto Doc = LoadSvg("", "<linearGradient id='g'>"
                           "<stop id='a' offset='50%' stop-color='red' stop-opacity='0.5'/>"
                           "<stop id='b' offset='0.5' stop-color='red' stop-opacity='1'/>"
                           "<stop id='c' offset='x' stop-color='blue' stop-opacity='1' "
                           "style='stop-color: red; stop-opacity: 0.25'/>"
                           "<stop id='d' stop-color='currentColor' color='#00ff00'/></linearGradient>");
    // Opacity becomes a rounded alpha byte: 0.5 * 255 = 127.5 gives 0x80 and 0.25 * 255 = 63.75
    // gives 0x40. Row c shows the style winning over both attributes and an unreadable offset
    // counting as 0, row d currentColor taken from the element's own color attribute.
    const struct { const char* Id; ARGB Color; float Offset; } Cases[] = {
        {"a", 0x80FF0000, 0.5f}, {"b", 0xFFFF0000, 0.5f}, {"c", 0x40FF0000, 0.0f}, {"d", 0xFF00FF00, 0.0f}};
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Id);
        auto* S = dynamic_cast<TsvgLinearGradientStopElement*>(Doc->getElementById(C.Id));
        ASSERT_NE(S, nullptr);
        EXPECT_EQ(S->StopColor(S), C.Color);
        EXPECT_FLOAT_EQ(S->StopOffset(), C.Offset);
    }
}

TEST(SvgGradients, ReferencesUnitsAndGeometry)
{
    auto Doc = LoadSvg("viewBox='0 0 200 100'",
                       "<linearGradient id='a' gradientUnits='userSpaceOnUse' x1='1' y1='2' x2='3' y2='4' "
                       "spreadMethod='reflect'><stop offset='0' stop-color='red'/></linearGradient>"
                       "<linearGradient id='b' xlink:href='#a'><stop offset='1' stop-color='blue'/></linearGradient>"
                       "<linearGradient id='x2' x2='50%'/>"
                       "<linearGradient id='case' gradientUnits='USERSPACEONUSE' spreadMethod='Reflect' x2='50%'/>"
                       "<radialGradient id='r' r='0.4'/><radialGradient id='r0' cx='0.2'/>"
                       "<radialGradient id='ru' gradientUnits='userSpaceOnUse' cx='10' cy='20' r='5' fx='12'/>");
    // A gradient that refers to another gets the other's stops first and its own after them. The
    // spread and the line's points come over as well, but not the units: b is back at
    // objectBoundingBox although a states userSpaceOnUse.
    auto B = BrushOf(*Doc, "b");
    ASSERT_EQ(B->StopCount(), 2);
    EXPECT_EQ(B->StopColor(0), 0xFFFF0000u);
    EXPECT_EQ(B->StopColor(1), 0xFF0000FFu);
    EXPECT_EQ(B->LimitsMode(), objectBoundingBox);
    EXPECT_EQ(B->WrapMode(), wmreflect);
    auto* Linear = static_cast<TdrawlinearGradientBrush*>(B.get());
    EXPECT_FLOAT_EQ(Linear->Point2().X, 3);  // the referenced line stays

    // With the units left at the bounding box, 50% stays a fraction, 0.5. The points not stated
    // default to 0.
    auto X2 = BrushOf(*Doc, "x2");
    auto* L2 = static_cast<TdrawlinearGradientBrush*>(X2.get());
    EXPECT_FLOAT_EQ(L2->Point1().X, 0);
    EXPECT_FLOAT_EQ(L2->Point2().X, 0.5);
    EXPECT_FLOAT_EQ(L2->Point2().Y, 0);

    // The units are matched whatever their case, the spread method is not: "Reflect" falls back to
    // pad. In user space 50% is taken of the viewBox width, 200, which gives 100.
    auto Case = BrushOf(*Doc, "case");
    EXPECT_EQ(Case->LimitsMode(), userSpaceOnUse);
    EXPECT_EQ(Case->WrapMode(), wmpad);
    EXPECT_FLOAT_EQ(static_cast<TdrawlinearGradientBrush*>(Case.get())->Point2().X, 100);

    auto R = BrushOf(*Doc, "r");
    auto* Radial = dynamic_cast<TdrawRadialGradientBrush*>(R.get());
    ASSERT_NE(Radial, nullptr);
    EXPECT_DOUBLE_EQ(Radial->Rayon(), 0.4);
    // A radius that is not stated is reported as 0. That does not mean nothing is drawn:
    // StopsBlendStraightColours paints such a gradient out to half the width of its box.
    auto R0 = BrushOf(*Doc, "r0");
    EXPECT_DOUBLE_EQ(dynamic_cast<TdrawRadialGradientBrush*>(R0.get())->Rayon(), 0);
    auto Ru = BrushOf(*Doc, "ru");
    EXPECT_DOUBLE_EQ(dynamic_cast<TdrawRadialGradientBrush*>(Ru.get())->Rayon(), 5);
}

TEST(SvgGradients, HitsCyclesAndCleanUp)
{
    // The gradient c1 and c2 refer to each other and self refers to itself, so following
    // references has to end by itself for the drawing to return.
    auto Doc = LoadSvg("width='20' height='20'",
                       "<defs><linearGradient id='a'><stop offset='0' stop-color='red'/></linearGradient>"
                       "<linearGradient id='b' xlink:href='#a'/>"
                       "<linearGradient id='c1' xlink:href='#c2'/><linearGradient id='c2' xlink:href='#c1'/>"
                       "<linearGradient id='self' xlink:href='#self'><stop offset='0' stop-color='red'/>"
                       "</linearGradient><radialGradient id='unused'/></defs>"
                       "<rect width='10' height='10' fill='url(#b)'/><rect y='10' width='10' height='10' "
                       "fill='url(#c1)' stroke='url(#self)'/>");
    TCounter Counter;
    Doc->OnInvalidate = TsvgInvalidateEvent(&Counter, &TCounter::Invalidated);
    Doc->Draw(nullptr, TRect(0, 0, 20, 20));
    // A drawing counts one hit on the gradient a shape names and one on each gradient reached from
    // it. In the cycle, too, each is counted once.
    EXPECT_EQ(Doc->getElementById("a")->Hit(), 1);
    EXPECT_EQ(Doc->getElementById("b")->Hit(), 1);
    EXPECT_EQ(Doc->getElementById("c1")->Hit(), 1);
    EXPECT_EQ(Doc->getElementById("c2")->Hit(), 1);
    // Its own stop is there once, not added again through the reference to itself.
    EXPECT_EQ(BrushOf(*Doc, "self")->StopCount(), 1);
    Doc->Invalidate(nullptr);
    Doc->Draw(nullptr, TRect(0, 0, 20, 20));
    EXPECT_EQ(Doc->getElementById("a")->Hit(), 2);

    const int Before = Counter.Calls;
    // Cleared first, so that the flag found set below can only come from CleanUp, which also sends
    // one invalidation. It removes the gradient no shape uses and keeps a, which is used only
    // through b.
    Doc->SetModified(false);
    Doc->CleanUp();
    EXPECT_EQ(Doc->getElementById("unused"), nullptr);
    EXPECT_NE(Doc->getElementById("a"), nullptr);
    EXPECT_TRUE(Doc->Modified());
    EXPECT_EQ(Counter.Calls, Before + 1);
}

TEST(SvgGradients, FillOpacityOverAGradientHasNoEffect)
{
    auto Doc = LoadSvg("", "<linearGradient id='g'><stop offset='0' stop-color='red'/></linearGradient>"
                           "<rect id='e' fill='url(#g)' fill-opacity='0.5'/>");
    TdrawBitmap B(4, 4);
    TcssPropertyList L;
    // Only sets up the bitmap's brush; nothing is painted. The stop keeps its full alpha of 0xFF,
    // where an opacity of 0.5 taken into the brush would have made it 0x80.
    Doc->getElementById("e")->ApplyStyle(B, L);
    auto* G = dynamic_cast<TdrawGradientBrush*>(B.brush());
    ASSERT_NE(G, nullptr);
    EXPECT_EQ(G->StopColor(0), 0xFFFF0000u);
}

// A gradient stroke honours every opacity, as a plain colour does: white
// at half opacity over black is mid-grey.
TEST(SvgGradients, StrokeHonoursEveryOpacity)
{
    const std::string Gradient =
        "<defs><linearGradient id='lg' gradientUnits='userSpaceOnUse' x1='0' y1='0' x2='0' y2='48'>"
        "<stop offset='0' style='stop-color:#fff'/><stop offset='1' style='stop-color:#fff'/></linearGradient>"
        "</defs><rect width='48' height='48' fill='#000'/>";
    // Opacities multiply. One factor of 0.5 over black gives 255 * 0.5, about 128; a group's 0.5
    // with a stroke-opacity of 0.5 gives 0.25, about 64; an opacity of 1 on the child leaves the
    // group's 0.5 in force. Rows without fill='none' are unaffected, as a straight line encloses
    // no area.
    const struct { const char* Line; int Grey; } Cases[] = {
        {"<path d='M24 0 L24 48' style='opacity:0.5;stroke:url(#lg);stroke-width:4;fill:none'/>", 128},
        {"<path d='M24 0 L24 48' opacity='0.5' stroke='url(#lg)' stroke-width='4' fill='none'/>", 128},
        {"<path d='M24 0 L24 48' stroke-opacity='0.5' stroke='url(#lg)' stroke-width='4' fill='none'/>", 128},
        {"<path d='M24 0 L24 48' style='stroke-opacity:0.5;stroke:url(#lg);stroke-width:4;fill:none'/>", 128},
        {"<g opacity='0.5'><path d='M24 0 L24 48' stroke='url(#lg)' stroke-width='4' fill='none'/></g>", 128},
        {"<g style='opacity:0.5'><path d='M24 0 L24 48' style='stroke:url(#lg);stroke-width:4;opacity:1'/></g>", 128},
        {"<g opacity='0.5'><path d='M24 0 L24 48' stroke-opacity='0.5' stroke='url(#lg)' stroke-width='4'/></g>", 64},
        {"<path d='M24 0 L24 48' stroke='url(#lg)' stroke-width='4' fill='none'/>", 255},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Line);
        auto Doc = LoadSvg("width='48' height='48' viewBox='0 0 48 48'", Gradient + C.Line);
        // Drawn twice: the second drawing fades no further.
        for (int Drawing = 0; Drawing < 2; ++Drawing) {
            Doc->Invalidate(nullptr);
            Doc->Draw(nullptr, TRect(0, 0, 48, 48));
            const TdrawBitmap& B = *Doc->Bitmap();
            // The stroke covers x from 22 to 26, so column 24 is clear of its edges; three heights
            // show it even along its length. Alpha stays at 255 because of the opaque black
            // rectangle underneath, and column 10 shows that rectangle untouched.
            for (int Y : {4, 24, 44}) {
                const ARGB P = B.getAPixel(24, Y);
                EXPECT_EQ(AlphaOf(P), 255);
                EXPECT_NEAR(RedOf(P), C.Grey, 1);
                EXPECT_NEAR(BlueOf(P), C.Grey, 1);
            }
            EXPECT_EQ(B.getAPixel(10, 24), 0xFF000000u);
        }
    }
}

// Opacity combines the same way whichever syntax states it: a group's
// "style" opacity is kept under a child that states its own.
TEST(SvgShapes, StyleOpacityMultipliesAsTheAttributeDoes)
{
    // There is no backdrop here, so the opacity is read directly as the pixel's alpha: 0.5 gives
    // 128 and 0.5 * 0.5 gives 64. In the last row the child replaces the group's fill but cannot
    // replace its opacity.
    const struct { const char* Body; int Alpha; } Cases[] = {
        {"<g style='opacity:0.5'><rect width='40' height='40' opacity='1'/></g>", 128},
        {"<g style='opacity:0.5'><rect width='40' height='40' style='opacity:1'/></g>", 128},
        {"<g opacity='0.5'><rect width='40' height='40' style='opacity:1'/></g>", 128},
        {"<g style='opacity:0.5'><rect width='40' height='40' opacity='0.5'/></g>", 64},
        {"<g style='opacity:0.5'><rect width='40' height='40' style='opacity:0.5'/></g>", 64},
        {"<g style='opacity:0.5'><g style='opacity:1'><rect width='40' height='40' opacity='1'/></g></g>", 128},
        {"<g style='fill:red;opacity:0.5;stroke:none'><rect width='40' height='40' style='fill:#000;opacity:1'/></g>",
         128},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Body);
        auto Doc = LoadSvg("width='48' height='48' viewBox='0 0 48 48'", C.Body);
        Doc->Draw(nullptr, TRect(0, 0, 48, 48));
        EXPECT_NEAR(AlphaOf(Doc->Bitmap()->getAPixel(20, 20)), C.Alpha, 1);
        // Drawn again from what the first drawing kept, the same.
        Doc->Invalidate(nullptr);
        Doc->Draw(nullptr, TRect(0, 0, 48, 48));
        EXPECT_NEAR(AlphaOf(Doc->Bitmap()->getAPixel(20, 20)), C.Alpha, 1);
    }
}

// Where the drawing differs from SVG on purpose, the drawing's own result.
TEST(SvgShapes, ResultsThatDifferFromSvg)
{
    auto Doc = LoadSvg("width='100' height='40'",
                       "<g opacity='0.5'><rect x='0' y='0' width='20' height='20' fill='#0000ff'/>"
                       "<rect x='10' y='0' width='20' height='20' fill='#0000ff'/></g>"
                       "<radialGradient id='r' cx='0.5' cy='0.5' r='0.5'><stop offset='0.2' stop-color='#ffffff'/>"
                       "<stop offset='0.8' stop-color='#000000'/></radialGradient>"
                       "<rect x='70' y='0' width='30' height='30' fill='url(#r)'/>");
    Doc->Draw(nullptr, TRect(0, 0, 100, 40));
    const TdrawBitmap& B = *Doc->Bitmap();
    // Group opacity reaches each child: the overlap shows through (0.75).
    EXPECT_NEAR(AlphaOf(B.getAPixel(5, 10)), 128, 2);
    // Column 15 lies under both rectangles: 255 * (1 - 0.5 * 0.5) = 191. Fading the group as one
    // picture would give 128 here as well as at column 5.
    EXPECT_NEAR(AlphaOf(B.getAPixel(15, 10)), 191, 3);
    // Radial stops at 0.2 and 0.8 are stretched to the ends: white at the
    // centre, black at the rim.
    EXPECT_GT(RedOf(B.getAPixel(85, 15)), 230);
}

// Gradients blend straight colours, as SVG does: half way from opaque red
// to transparent blue lies a half-transparent purple, not a fading red.
TEST(SvgGradients, StopsBlendStraightColours)
{
    auto Doc = LoadSvg("width='100' height='20'",
                       "<linearGradient id='l'><stop offset='0' stop-color='#ff0000'/>"
                       "<stop offset='1' stop-color='#0000ff' stop-opacity='0'/></linearGradient>"
                       "<radialGradient id='r'><stop offset='0' stop-color='#ff0000'/>"
                       "<stop offset='1' stop-color='#0000ff' stop-opacity='0'/></radialGradient>"
                       "<rect width='100' height='10' fill='url(#l)'/>"
                       "<rect y='10' width='20' height='10' fill='url(#r)' transform='scale(5 1)'/>");
    Doc->Draw(nullptr, TRect(0, 0, 100, 20));
    // Both points lie half way along their gradient. The linear one runs over x from 0 to 100; the
    // radial one, stretched by the scale, has its centre at x = 50 and its rim at 100, so 75 is
    // half its radius.
    for (const auto& [X, Y] : {std::pair{50, 5}, std::pair{75, 15}}) {
        SCOPED_TRACE(Y);
        const ARGB Half = Doc->Bitmap()->getAPixel(X, Y);
        EXPECT_NEAR(AlphaOf(Half), 128, 6);
        // Red and blue both at 128 is what tells the two ways of blending apart: with colours
        // weighted by their alpha, the transparent blue would add nothing and red would stay near
        // 255.
        EXPECT_NEAR(RedOf(Half), 128, 6);
        EXPECT_NEAR(BlueOf(Half), 128, 6);
    }
    // Pad spreading: the end colours go on before and after the vector.
    auto Pad = LoadSvg("width='100' height='10'",
                       "<linearGradient id='p' x1='0.25' x2='0.75'><stop offset='0' stop-color='#ff0000'/>"
                       "<stop offset='1' stop-color='#0000ff'/></linearGradient>"
                       "<rect width='100' height='10' fill='url(#p)'/>");
    Pad->Draw(nullptr, TRect(0, 0, 100, 10));
    // The vector runs from x = 25 to x = 75, so columns 10 and 90 lie outside it and must have the
    // pure end colours, hence the exact comparison.
    EXPECT_EQ(Pad->Bitmap()->getAPixel(10, 5), 0xFFFF0000u);
    EXPECT_EQ(Pad->Bitmap()->getAPixel(90, 5), 0xFF0000FFu);
}

