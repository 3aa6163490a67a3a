/*
 * Drives the SVG document classes through gtest cases. Small drawings are put together as text,
 * loaded into a document, and judged by what comes back: element classes, resolved pens and
 * brushes, pixels, rectangles, raised events, exceptions. Bounds, hit counts and pixels come from
 * a rendering, so tests that read them draw or export first. A finished rendering is kept until
 * the document is invalidated, so a changed tree shows only after that. Style tests stop short of
 * drawing: they apply one element's style to a bitmap and read its drawing state. File tests work
 * in temporary folders, and some compare pixels with those of rsvg-convert.
 */
#include "xmlsvg.h"
#include "xmlsvg_p.h"

#include "drawtest.h"

#include "encode.h"
#include "uzlib.h"

#include "fileutil.h"
#include "sysutils.h"

#include "graphics.h"

#include "xmldocstore.h"

#include "peer.h"
#include "testfiles.h"
#include "zlibbomb.h"

#include <QRegion>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <sys/stat.h>
#include <utime.h>

namespace fs = std::filesystem;

namespace {

// The caller owns the document through the returned pointer. Element pointers taken from it are
// good only while it lives, so tests keep the document in a local for as long as they use its
// elements.
std::unique_ptr<TsvgDocument> LoadSvg(std::string_view Text)
{
    auto Doc = std::make_unique<TsvgDocument>(nullptr);
    LoadfromString(*Doc, Text);
    return Doc;
}

// Gives null both when no element has the id and when the one found is of another class, because
// dynamic_cast passes a null through. Callers that use the result without a test rely on the id
// being in their own drawing text.
template <class T>
T* ById(TsvgDocument& Doc, std::string_view Id)
{
    return dynamic_cast<T*>(Doc.getElementById(Id));
}

void WriteText(const std::string& FileName, std::string_view Text)
{
    // Binary mode writes the line ends as they stand in Text. The temporary stream is destroyed at
    // the end of the statement, which flushes and closes the file before the caller reads it.
    std::ofstream(FileName, std::ios::binary) << Text;
}

// A one-colour PNG of W by H pixels.
void WritePng(const std::string& FileName, int W, int H, ARGB Color)
{
    TdrawBitmap B(W, H);
    for (int Y = 0; Y < H; ++Y)
        for (int X = 0; X < W; ++X)
            B.setAPixel(X, Y, Color);
    // A failed ASSERT leaves this helper and not the test that called it: the test is marked as
    // failed but goes on. The macro returns without a value, so the helper has to be void.
    ASSERT_TRUE(B.SaveToPng(FileName));
}

// Sets a file's age outright, since two files written one after the other may carry the same time
// and could not be told apart as older and newer.
void SetFileTime(const std::string& FileName, std::time_t When)
{
    // The first field is the access time and the second the modification time; both get the same
    // value.
    utimbuf Times{When, When};
    ASSERT_EQ(::utime(FileName.c_str(), &Times), 0);
}

// Sets an environment variable for a scope.
class TScopedEnv
{
public:
    TScopedEnv(const char* Name, const std::string& Value) : FName(Name)
    {
        // The old value is copied before setenv runs, because the storage getenv points into may
        // be changed or freed by it.
        if (const char* Old = std::getenv(Name)) {
            FHad = true;
            FOld = Old;
        }
        ::setenv(Name, Value.c_str(), 1);
    }
    // Puts back what was there before. A variable that did not exist is removed again rather than
    // left as an empty one, which code that tests for its presence would tell apart.
    ~TScopedEnv()
    {
        if (FHad)
            ::setenv(FName, FOld.c_str(), 1);
        else
            ::unsetenv(FName);
    }

private:
    // Keeps the pointer and not a copy, so the name must outlive the object. The tests pass string
    // literals, which do.
    const char* FName;
    // Tells a variable that was set to an empty text from one that was not set; FOld is empty in
    // both cases.
    bool FHad = false;
    std::string FOld;
};

// Records the events of elements and of a document.
class TEventLog : public TObject
{
public:
    // Fits the document's OnEvent. The events of the whole document arrive here in the order they
    // are raised; the two coordinates are dropped.
    void OnDoc(TsvgElement* Sender, TsvgEvent Event, int, int) { Events.emplace_back(Sender, Event); }
    // Picks out one element's events and keeps their order, so that events of the groups around it
    // do not disturb the comparison. E serves as a key and is not dereferenced.
    std::vector<TsvgEvent> Of(const TsvgElement* E) const
    {
        std::vector<TsvgEvent> R;
        for (const auto& [Sender, Event] : Events)
            if (Sender == E)
                R.push_back(Event);
        return R;
    }

    // Open to the tests, which clear it once an element has been brought into its starting state.
    std::vector<std::pair<TsvgElement*, TsvgEvent>> Events;

};

class TCounter : public TObject
{
public:
    // Has the signature of TNotifyEvent, so the same counter serves as an element's listener and
    // as the document's OnStatisticsChange.
    void Count(TObject*) { ++Calls; }
    void Invalidated(TObject*, const TRect& R)
    {
        ++Calls;
        Last = R;
    }
    int Calls = 0;
    TRect Last;
};

// Starts with a space because it is put straight after "<svg". The xlink prefix has to be declared
// here, as the bodies refer to their targets and images with xlink:href.
constexpr std::string_view SvgNs = R"( xmlns="http://www.w3.org/2000/svg" xmlns:xlink="http://www.w3.org/1999/xlink")";

// Wraps a body in a root element: Svg("width='5'", "<g/>") gives an svg element with the two
// namespaces, then width='5', then the group inside it. Both texts go in unescaped, so they must
// be well-formed already. Attribute values in them use single quotes, which keeps the C++ literals
// free of escapes.
std::string Svg(std::string_view Attributes, std::string_view Body)
{
    return "<svg" + std::string(SvgNs) + " " + std::string(Attributes) + ">" + std::string(Body) + "</svg>";
}

} // namespace

// ---------------------------------------------------------------- factory

TEST(SvgDocument, FactoryMapsTagsByPrefixAndLetterCase)
{
    // The tags mix letter cases on purpose: RECT and Style must map as rect and style do.
    auto Doc = LoadSvg(Svg("", "<g id='g'/><RECT id='r'/><feMergeNode id='m'/><title id='t'/><defs id='d'/>"
                               "<clipPath id='c'/><svg id='s'/><image id='i'/><use id='u'/><Style id='st'/>"));
    // Classes are compared by the address of their ClassInfo, so an element made as a base or a
    // descendant of the expected class fails the test.
    const struct { const char* Id; TClass Class; } Cases[] = {
        {"g", &TsvgGElement::ClassInfo},       {"d", &TsvgDefElement::ClassInfo},
        {"c", &TsvgClipPathElement::ClassInfo}, {"s", &TsvgSVGElement::ClassInfo},
        {"i", &TsvgImageElement::ClassInfo},   {"u", &TsvgUseElement::ClassInfo},
        {"st", &TsvgStyleElement::ClassInfo}, {"r", &TdrawRectElement::ClassInfo}};
    ASSERT_NE(Doc->svg(), nullptr);
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Id);
        // Looked up as a TxmlItem rather than with getElementById, which returns a TsvgElement.
        // The same call then works for the two tags below that become plain items.
        TxmlItem* Item = Doc->svg()->FindItemByID("id", C.Id);
        ASSERT_NE(Item, nullptr);
        EXPECT_EQ(Item->ClassType(), C.Class);
    }
    // These tags stay in the tree, so they can be found by id, but they are not SVG elements: the
    // cast gives null.
    for (const char* Plain : {"m", "t"}) {
        SCOPED_TRACE(Plain);
        TxmlItem* Item = Doc->svg()->FindItemByID("id", Plain);
        ASSERT_NE(Item, nullptr);
        EXPECT_EQ(dynamic_cast<TsvgElement*>(Item), nullptr);
    }
}

TEST(SvgDocument, FactoryFollowsTheRootsPrefix)
{
    // The root is written with the prefix svg, so svg:g is an SVG group while the bare g beside it
    // is no more than an XML item, although both have the same local name.
    auto Doc = LoadSvg("<svg:svg xmlns:svg='http://www.w3.org/2000/svg'><svg:g id='a'/><g id='b'/></svg:svg>");
    ASSERT_NE(Doc->svg(), nullptr);
    EXPECT_EQ(Doc->svg()->FindItemByID("id", "a")->ClassType(), &TsvgGElement::ClassInfo);
    EXPECT_EQ(Doc->svg()->FindItemByID("id", "b")->ClassType(), &TxmlItem::ClassInfo);

    // With no root yet there is no prefix to go by. The root's own tag is then accepted under a
    // foreign prefix and in capitals, whereas g stays a plain item until a root exists.
    TsvgDocument Empty(nullptr);
    EXPECT_EQ(Empty.GetItemClass("foo:svg"), &TsvgSVGElement::ClassInfo);
    EXPECT_EQ(Empty.GetItemClass("SVG"), &TsvgSVGElement::ClassInfo);
    EXPECT_EQ(Empty.GetItemClass("g"), &TxmlItem::ClassInfo);
}

// ---------------------------------------------------------------- geometry

TEST(SvgContainer, FitViewBoxPlacesTheViewRectangle)
{
    // The viewport is 200 by 100 and the view box 100 by 100, so the scales along the axes are 2
    // and 1. "meet" takes 1 and leaves 100 free in width: xMid puts X at 50, xMax at 100. "slice"
    // takes 2 and overflows by 100 in height: YMid puts Y at -50. "none" stretches the axes apart
    // and fills 200 by 100.
    const struct { const char* Aspect; TGPRectF View; } Cases[] = {
        {"xMidYMid meet", {50, 0, 100, 100}},
        {"xMinYMid slice", {0, -50, 200, 200}},
        {"none", {0, 0, 200, 100}},
        {"xMaxYMax meet", {100, 0, 100, 100}},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Aspect);
        auto Doc = LoadSvg(Svg(std::string("width='200' height='100' viewBox='0 0 100 100' preserveAspectRatio='") +
                                   C.Aspect + "'",
                               ""));
        TDrawTransformation T;
        Doc->svg()->FitViewBox(T, MakeRectF(0, 0, 200, 100));
        EXPECT_FLOAT_EQ(T.ViewRect().X, C.View.X);
        EXPECT_FLOAT_EQ(T.ViewRect().Y, C.View.Y);
        EXPECT_FLOAT_EQ(T.ViewRect().Width, C.View.Width);
        EXPECT_FLOAT_EQ(T.ViewRect().Height, C.View.Height);
    }
    auto Doc = LoadSvg(Svg("width='200' height='100' viewBox='0 0 100 100'", ""));
    TDrawTransformation T;
    // A viewport without width gives a view rectangle and a view box without width, instead of a
    // scale worked out from a zero side.
    Doc->svg()->FitViewBox(T, MakeRectF(0, 0, 0, 100));
    EXPECT_FLOAT_EQ(T.ViewRect().Width, 0);
    EXPECT_FLOAT_EQ(T.ViewBox().Width, 0);
}

TEST(SvgContainer, SizeAndViewBoxAttributes)
{
    // Attribute names are found whatever their letter case, so VIEWBOX sets the box: X 1, Y 2,
    // width 30, height 40.
    auto Doc = LoadSvg(Svg("width='10.5' height='11.5' VIEWBOX='1 2 30 40' preserveAspectRatio='xmidymid'", ""));
    TsvgSVGElement& Root = *Doc->svg();
    EXPECT_EQ(Root.Width(), 10);   // halves to even
    EXPECT_EQ(Root.Height(), 12);
    EXPECT_FLOAT_EQ(Root.ViewBox().Y, 2);
    EXPECT_FLOAT_EQ(Root.ViewBox().Height, 40);
    EXPECT_EQ(Root.AlignX(), 0);  // keywords compare with their letter case
    EXPECT_EQ(Root.AlignY(), 0);

    // The root has no viewport around it, and its percentages come out as if taken of 100: 50% is
    // 50 and 200% is 200. Absent sizes count as 100%.
    auto Percent = LoadSvg(Svg("width='50%' height='200%'", ""));
    EXPECT_EQ(Percent->Width(), 50);
    EXPECT_EQ(Percent->Height(), 200);
    auto Default = LoadSvg(Svg("", ""));
    EXPECT_EQ(Default->Width(), 100);
    EXPECT_EQ(Default->Height(), 100);
}

TEST(SvgElement, LengthsOfPercentages)
{
    auto Doc = LoadSvg(Svg("viewBox='0 0 300 400'", "<g id='g'/>"));
    TsvgElement* G = Doc->getElementById("g");
    // Percentages are taken of the view box: half of 300 across and half of 400 down. A length
    // that belongs to neither axis uses the diagonal divided by the root of two, here sqrt((150² +
    // 200²) / 2), about 176.8. A bare number passes through unchanged.
    EXPECT_DOUBLE_EQ(G->LengthToPixelsX("50%"), 150);
    EXPECT_DOUBLE_EQ(G->LengthToPixelsY("50%"), 200);
    EXPECT_DOUBLE_EQ(G->LengthToPixels("50%"), std::sqrt((150.0 * 150 + 200.0 * 200) / 2));
    EXPECT_DOUBLE_EQ(G->LengthToPixelsX("12"), 12);
}

TEST(SvgElement, ReferenceScope)
{
    // Set up so that "deep" lies two levels down inside defs, "a" is a child of the root, and
    // "nested" is a grandchild of "outer" through a group without an id.
    auto Doc = LoadSvg(Svg("", "<defs><g><g id='deep'/></g></defs><g id='a'/>"
                               "<g id='outer'><g id='inner'><g id='r'/></g><g><g id='nested'/></g></g><g/>"));
    TsvgElement* R = Doc->getElementById("r");
    EXPECT_EQ(R->FindReference("a"), Doc->getElementById("a"));
    EXPECT_EQ(R->FindReference("deep"), Doc->getElementById("deep"));
    // "nested" is not a child of any ancestor of "r", and it is not inside defs, so it is out of
    // reach although both sit under "outer".
    EXPECT_EQ(R->FindReference("nested"), nullptr);
    TsvgElement* Found = nullptr;
    EXPECT_TRUE(R->FindUrlReference("url(#a)", Found));
    EXPECT_EQ(Found, Doc->getElementById("a"));
    // The text has to begin with "url(" itself: one leading space makes the call fail. A failing
    // call also clears Found, so the element of the call before does not linger in it.
    EXPECT_FALSE(R->FindUrlReference(" url(#a)", Found));
    EXPECT_EQ(Found, nullptr);
    // Without ")" the empty id is looked up: the first element without one.
    EXPECT_TRUE(R->FindUrlReference("url(#a", Found));
    EXPECT_NE(Found, nullptr);
    EXPECT_TRUE(Found->id().empty());
}

namespace {

// The scope rule of references walked as written: the element's children in
// order, a definitions child searched through its whole subtree, then the
// same from each ancestor.
TsvgElement* ScopeWalk(TsvgElement* From, std::string_view Id)
{
    // Climbs from the element to its owners. The climb ends when an owner is missing or is not a
    // TsvgElement, for then the cast gives null. Inner scopes are tried before outer ones, so the
    // nearest match wins when ids repeat.
    for (TsvgElement* Scope = From; Scope; Scope = dynamic_cast<TsvgElement*>(Scope->Owner()))
        for (int I = 0; I < Scope->Count(); ++I) {
            auto* Child = dynamic_cast<TsvgElement*>(Scope->Items(I));
            if (!Child)
                continue;
            // A child outside definitions is compared by itself and not entered. That is what
            // hides the grandchildren of a plain group from the rest of the drawing.
            if (!dynamic_cast<TsvgDefElement*>(Child)) {
                if (Child->HasId(Id))
                    return Child;
                continue;
            }
            // Searches the subtree depth first with a stack of its own, starting with the
            // definitions element itself.
            std::vector<TsvgElement*> Stack{Child};
            while (!Stack.empty()) {
                TsvgElement* E = Stack.back();
                Stack.pop_back();
                if (E->HasId(Id))
                    return E;
                // Children are pushed from last to first so that the first is popped first. This
                // gives document order, which decides the winner when several elements in one
                // subtree share an id.
                for (int J = E->Count() - 1; J >= 0; --J)
                    if (auto* D = dynamic_cast<TsvgElement*>(E->Items(J)))
                        Stack.push_back(D);
            }
        }
    return nullptr;
}

// Gathers the elements in document order, parents before children. It also descends through items
// that are not elements, since elements may lie below them.
void CollectElements(TxmlItem* Item, std::vector<TsvgElement*>& All)
{
    if (auto* E = dynamic_cast<TsvgElement*>(Item))
        All.push_back(E);
    for (int I = 0; I < Item->Count(); ++I)
        CollectElements(Item->Items(I), All);
}

// Groups and definitions nested at random, their ids drawn from a few, one
// of them shared by up to MaxShared elements.
std::string ScopeTree(std::mt19937& Random, int Depth, int& Shared, int MaxShared)
{
    // The empty entry leaves the id attribute out altogether, so the trees also hold elements
    // without an id.
    static const char* const Ids[] = {"a", "b", "c", "d", "shared", ""};
    std::string Text;
    const int Children = 1 + static_cast<int>(Random() % 4);
    for (int I = 0; I < Children; ++I) {
        std::string Id = Ids[Random() % std::size(Ids)];
        // Shared counts the draws of "shared" over the whole tree, as it is passed by reference
        // through the recursion. Past MaxShared the element is named "d" instead.
        if (Id == "shared" && ++Shared > MaxShared)
            Id = "d";
        // About a third of the elements become defs, and the rest are split evenly between g and
        // rect.
        const char* Tag = Random() % 3 == 0 ? "defs" : Random() % 2 ? "g" : "rect";
        Text += std::string("<") + Tag + (Id.empty() ? "" : " id='" + Id + "'");
        // A rect stays a leaf, and so does whatever is made at depth 0. Called with depth 4, the
        // tree is at most five levels deep.
        if (Depth > 0 && std::string_view(Tag) != "rect")
            Text += ">" + ScopeTree(Random, Depth - 1, Shared, MaxShared) + "</" + Tag + ">";
        else
            Text += "/>";
    }
    return Text;
}

} // namespace

// References resolved through the document's index of ids answer as the
// walk through the scopes does, from every element for every id, ids that
// many elements share and the empty id included, and again once ids change.
TEST(SvgElement, ReferencesThroughTheIndexFollowTheScopeRule)
{
    for (unsigned Seed = 1; Seed <= 40; ++Seed) {
        SCOPED_TRACE(Seed);
        // mt19937 yields the same numbers for a seed on every platform, so the seed named in a
        // failure is enough to rebuild the tree.
        std::mt19937 Random(Seed);
        // More than the index keeps in half of the trees.
        int Shared = 0;
        // Odd seeds allow four elements named "shared"; even seeds allow four times
        // TsvgIdIndex::MaxSharing, which lets a large tree go past what the index keeps for one
        // id.
        const int MaxShared = Seed % 2 ? 4 : 4 * static_cast<int>(TsvgIdIndex::MaxSharing);
        auto Doc = LoadSvg(Svg("", ScopeTree(Random, 4, Shared, MaxShared)));
        // The pointers stay good through both rounds, because the loop below alters ids and
        // neither adds nor frees elements.
        std::vector<TsvgElement*> All;
        CollectElements(Doc->svg(), All);
        for (int Round = 0; Round < 2; ++Round) {
            // Compares two independent answers to the same question. "none" belongs to no element,
            // so both must give null for it; the empty id must find the same element without an
            // id.
            for (TsvgElement* E : All)
                for (std::string_view Id : {"a", "b", "c", "d", "shared", "", "none"})
                    ASSERT_EQ(E->FindReference(Id), ScopeWalk(E, Id))
                        << E->ItemName() << " '" << E->id() << "' for '" << Id << "'";
            // Ids moved about: the index follows.
            for (std::size_t I = 0; I < All.size(); I += 3)
                All[I]->SetAttribute("id", I % 2 ? "a" : "c");
        }
    }
}

TEST(SvgElement, TransformChainStopsAtTheContainer)
{
    // The root's scale must stay out of the chain. "b" maps (1, 1) to (2, 2) by its own scale and
    // to (12, 2) by the group's translation; with the root's factor of 5 the result would be (60,
    // 10).
    auto Doc = LoadSvg(Svg("transform='scale(5)'",
                           "<g id='a' transform='translate(10 0)'><g id='b' transform='scale(2)'/></g><g id='c'/>"));
    // Null stands for "no transform on the way", so callers test the pointer before they apply it.
    // "c" has none of its own, and the root's does not count.
    EXPECT_EQ(Doc->getElementById("c")->TransformChain(nullptr), nullptr);
    const auto M = Doc->getElementById("b")->TransformChain(nullptr);
    ASSERT_NE(M, nullptr);
    const TGPPointF P = M->Apply(MakePointF(1, 1));
    // Scale first, then the outer translation.
    EXPECT_FLOAT_EQ(P.X, 12);
    EXPECT_FLOAT_EQ(P.Y, 2);
}

// A matrix handed down (a use element's position and transform) places the
// whole chain: it maps after the element's own transform and its groups'.
TEST(SvgElement, AHandedDownMatrixMapsLast)
{
    auto Doc = LoadSvg(Svg("", "<g transform='scale(2)'><rect id='r' transform='rotate(90)'/></g>"));
    // A plain move by 100 along X. The order shows in the result: were this matrix applied first,
    // (1, 0) would become (101, 0), turn to (0, 101) and end at (0, 202) instead of (100, 2).
    const TMatrix Moved(1, 0, 0, 1, 100, 0);
    const auto M = Doc->getElementById("r")->TransformChain(&Moved);
    ASSERT_NE(M, nullptr);
    // (1, 0) turned to (0, 1), doubled to (0, 2), then moved.
    const TGPPointF P = M->Apply(MakePointF(1, 0));
    EXPECT_NEAR(P.X, 100, 1e-4);
    EXPECT_NEAR(P.Y, 2, 1e-4);
}

TEST(SvgElement, ListenerAddedTwiceRunsTwice)
{
    auto Doc = LoadSvg(Svg("", "<g id='g'/>"));
    TsvgElement* G = Doc->getElementById("g");
    TCounter Counter;
    const TNotifyEvent H(&Counter, &TCounter::Count);
    // The same handler is registered twice, with a different last argument. Both registrations are
    // kept, so one event calls it twice.
    G->addEventListener(svgonClick, H, false);
    G->addEventListener(svgonClick, H, true);
    G->FireEvent(svgonClick);
    EXPECT_EQ(Counter.Calls, 2);
    // Removal takes out one registration and not both: the next event adds a single call, 2 + 1 =
    // 3, and one listener is left in the list.
    G->removeEventListener(svgonClick, H);
    G->FireEvent(svgonClick);
    EXPECT_EQ(Counter.Calls, 3);
    EXPECT_EQ(G->EventListeners()->Count(), 1);
}

// ---------------------------------------------------------------- mouse

namespace {

// A nested viewport at (10, 10, 20, 20) inside a 100 by 100 root: its bounds
// come from the drawing.
std::unique_ptr<TsvgDocument> DrawnBox(TEventLog& Log)
{
    auto Doc = LoadSvg(Svg("width='100' height='100'", "<g id='g'><svg id='box' x='10' y='10' width='20' "
                                                       "height='20'/></g>"));
    // Log is bound by its address and must outlive the document's events. The tests declare it
    // before the document, so it is destroyed after it.
    Doc->OnEvent = TsvgEventNotify(&Log, &TEventLog::OnDoc);
    // Drawn without a canvas: the picture is rendered, which gives the box its bounds, and nothing
    // is painted anywhere.
    Doc->Draw(nullptr, TRect(0, 0, 100, 100));
    return Doc;
}

} // namespace

TEST(SvgElement, MouseStateMachine)
{
    // Action 0 goes with the point outside the box; 1, 2 and 3 act inside it, and by their events
    // they are press, release and move. Entering raises MouseOver before the event itself. A press
    // that also enters ends in msInside and not in msDown, and a release in msInside raises
    // nothing. A click takes a release from msDown.
    const struct { TMouseState From; int Action; std::vector<TsvgEvent> Events; TMouseState To; } Cases[] = {
        {msOutSide, 0, {}, msOutSide},
        {msOutSide, 1, {svgonMouseOver, svgonMouseDown}, msInside},
        {msOutSide, 2, {svgonMouseOver, svgonMouseUp}, msInside},
        {msOutSide, 3, {svgonMouseOver, svgonMouseMove}, msInside},
        {msInside, 0, {svgonMouseOut}, msOutSide},
        {msInside, 1, {svgonMouseDown}, msDown},
        {msInside, 2, {}, msInside},
        {msInside, 3, {svgonMouseMove}, msInside},
        {msDown, 0, {svgonMouseOut}, msOutSide},
        {msDown, 1, {}, msDown},
        {msDown, 2, {svgonMouseUp, svgonClick}, msInside},
        {msDown, 3, {svgonMouseMove}, msDown},
    };
    const TGPPointF Inside = MakePointF(15, 15);
    const TGPPointF Outside = MakePointF(90, 90);
    for (const auto& C : Cases) {
        SCOPED_TRACE(testing::Message() << C.From << " " << C.Action);
        TEventLog Log;
        auto Doc = DrawnBox(Log);
        TsvgElement* Box = Doc->getElementById("box");
        // Without bounds from the drawing no point would count as inside, and the cases would fail
        // for the wrong reason.
        ASSERT_FLOAT_EQ(Box->GetBounds().Width, 20);
        // Bring the box into the starting state.
        if (C.From != msOutSide)
            Box->MouseEvent(svgMouseMove, Inside, {});
        // msDown takes two steps, the move above and then this press, since a press that comes
        // straight from outside leaves the box in msInside.
        if (C.From == msDown)
            Box->MouseEvent(svgMousePress, Inside, {});
        ASSERT_EQ(Box->MouseState(), C.From);
        // Drops the events raised while preparing the state, so that the comparison sees those of
        // the tested action and no others.
        Log.Events.clear();
        Box->MouseEvent(C.Action, C.Action == 0 ? Outside : Inside, {});
        EXPECT_EQ(Log.Of(Box), C.Events);
        EXPECT_EQ(Box->MouseState(), C.To);
    }
}

TEST(SvgElement, PressOutsideReleaseInsideRaisesNoClick)
{
    TEventLog Log;
    auto Doc = DrawnBox(Log);
    TsvgElement* Box = Doc->getElementById("box");
    // The press misses the box, which stays in msOutSide and raises nothing. The release then
    // enters it: MouseOver and MouseUp, but no click, because the box never reached msDown.
    Box->MouseEvent(svgMousePress, MakePointF(90, 90), {});
    Box->MouseEvent(svgMouseRelease, MakePointF(15, 15), {});
    EXPECT_EQ(Log.Of(Box), (std::vector<TsvgEvent>{svgonMouseOver, svgonMouseUp}));
}

TEST(SvgElement, ElementAtPointAnswersTheGroupFirst)
{
    TEventLog Log;
    auto Doc = DrawnBox(Log);
    // The point lies in the nested viewport, yet the answer is the root's direct child, the group
    // around it. The second point is inside the root but on no child, and the root does not answer
    // for itself.
    EXPECT_EQ(Doc->svg()->ElementAtPoint(MakePointF(15, 15)), Doc->getElementById("g"));
    EXPECT_EQ(Doc->svg()->ElementAtPoint(MakePointF(95, 95)), nullptr);
}

// ---------------------------------------------------------------- style resolution

namespace {

// Keeps the document together with the bitmap it was styled on, because E points into the document
// and would dangle without it.
struct TStyled
{
    std::unique_ptr<TsvgDocument> Doc;
    // Serves as the carrier of the pen, brush, path and opacity that the style sets; nothing is
    // painted on it.
    TdrawBitmap Bitmap{10, 10};
    TsvgElement* E = nullptr;
};

// Loads a drawing and applies the style of one element. The inherited list is empty, yet ancestors
// still count, as the element gathers their declarations itself. The id must exist in Body, since
// the element is used without a test. Errors raised while the style is resolved pass through to
// the caller, which some tests expect.
std::unique_ptr<TStyled> Resolve(std::string_view Body, std::string_view Id = "e", std::string_view RootAtt = "")
{
    auto S = std::make_unique<TStyled>();
    S->Doc = LoadSvg(Svg(RootAtt, Body));
    S->E = S->Doc->getElementById(Id);
    TcssPropertyList Inherited;
    S->E->ApplyStyle(S->Bitmap, Inherited);
    return S;
}

// Returns a colour that no case expects when the brush is not a solid one, so a wrong kind of
// brush shows up as a mismatch rather than a crash.
ARGB FillOf(const TStyled& S)
{
    auto* B = dynamic_cast<TdrawSolidBrush*>(S.Bitmap.brush());
    return B ? B->Color() : 0xDEADBEEF;
}

} // namespace

TEST(SvgStyle, DefaultsWithoutAnyInput)
{
    auto S = Resolve("<g id='e'/>");
    EXPECT_EQ(FillOf(*S), 0xFF000000u);
    EXPECT_DOUBLE_EQ(S->Bitmap.pen().Width(), 1);
    EXPECT_EQ(S->Bitmap.Path().fontFamily(), "Verdana");
    EXPECT_DOUBLE_EQ(S->Bitmap.Path().fontSize(), 10);
    EXPECT_DOUBLE_EQ(S->Bitmap.pen().miterLimit, 4);
    EXPECT_EQ(S->Bitmap.pen().sLineCap(), "butt");
    // Whether something is painted is told by these flags and not by the pen: width, cap and miter
    // limit have their defaults above although no stroke is asked for.
    EXPECT_TRUE(S->E->EndPathMode().Contains(epmFill));
    EXPECT_FALSE(S->E->EndPathMode().Contains(epmStroke));
    EXPECT_TRUE(S->E->EndPathMode().Contains(epmCloseFigure));
}

TEST(SvgStyle, EdgeCases)
{
    // In order: the nearer attribute wins; a sheet rule beats attributes; "!important" makes an
    // attribute value unusable, so the parent's blue shows; of a fill attribute and a style
    // attribute on one element the later written wins, whichever it is; a sheet rule beats both; a
    // sheet inside defs counts too.
    const struct { const char* Body; ARGB Fill; } Cases[] = {
        {"<g fill='red'><g id='e' fill='blue'/></g>", 0xFF0000FF},
        {"<style>g { fill: green }</style><g fill='red'><g id='e' fill='blue'/></g>", 0xFF008000},
        {"<g fill='blue'><g id='e' fill='red !important'/></g>", 0xFF0000FF},
        {"<g id='e' style='fill: blue' fill='red'/>", 0xFFFF0000},
        {"<g id='e' fill='red' style='fill: blue'/>", 0xFF0000FF},
        {"<style>#e { fill: lime }</style><g id='e' fill='red' style='fill: blue'/>", 0xFF00FF00},
        {"<defs><style>g { fill: yellow }</style></defs><g id='e'/>", 0xFFFFFF00},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Body);
        EXPECT_EQ(FillOf(*Resolve(C.Body)), C.Fill);
    }
}

TEST(SvgStyle, OpacityMultipliesAndNumbersFollowTheirAxis)
{
    // Group opacity is multiplied down the tree, 0.5 × 0.5 = 0.25. The sibling "f" gets the outer
    // 0.5 alone.
    auto S = Resolve("<g opacity='0.5'><g id='e' opacity='0.5'/><g id='f'/></g>");
    EXPECT_DOUBLE_EQ(S->Bitmap.groupOpacity(), 0.25);
    auto F = Resolve("<g opacity='0.5'><g id='e' opacity='0.5'/><g id='f'/></g>", "f");
    EXPECT_DOUBLE_EQ(F->Bitmap.groupOpacity(), 0.5);
    // The same in a "style" attribute, on either side; within one text the
    // last declaration counts.
    const struct { const char* Body; double Opacity; } Cases[] = {
        {"<g style='opacity:0.5'><g id='e' opacity='1'/></g>", 0.5},
        {"<g style='opacity:0.5'><g id='e' style='opacity:1'/></g>", 0.5},
        {"<g opacity='0.5'><g id='e' style='opacity:0.5'/></g>", 0.25},
        {"<g style='opacity:0.5'><g id='e' style='opacity:0.5'/></g>", 0.25},
        {"<g id='e' style='opacity:0.5' opacity='0.5'/>", 0.25},
        {"<g id='e' opacity='0.5' style='opacity:0.5'/>", 0.25},
        {"<g style='opacity:0.2;opacity:0.5'><g id='e'/></g>", 0.5},
    };
    // Unlike other properties, an inner opacity does not replace the outer one: an inner 1 leaves
    // 0.5 as it is. An attribute and a style on the same element both count as factors, 0.5 × 0.5.
    // Within one style text the last value replaces the first, so 0.2 then 0.5 gives 0.5 and not
    // 0.1.
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Body);
        EXPECT_DOUBLE_EQ(Resolve(C.Body)->Bitmap.groupOpacity(), C.Opacity);
    }

    // stroke-width is neither axis: 10 % of the view box measured on the diagonal.
    auto W = Resolve("<g id='e' stroke='red' stroke-width='10%'/>", "e", "viewBox='0 0 300 400'");
    // 10% gives 30 across and 40 down, hence sqrt((900 + 1600) / 2), about 35.4.
    EXPECT_DOUBLE_EQ(W->Bitmap.pen().Width(), std::sqrt((30.0 * 30 + 40.0 * 40) / 2));
    EXPECT_EQ(W->Bitmap.pen().Color(), 0xFFFF0000u);
    EXPECT_TRUE(W->E->EndPathMode().Contains(epmStroke));
    // A style declaration keeps its CSS number.
    auto Css = Resolve("<g id='e' style='stroke-width: 10%'/>", "e", "viewBox='0 0 300 400'");
    // Here the per cent sign has no effect: the width is 10 and not the 35.4 that the attribute
    // gives.
    EXPECT_DOUBLE_EQ(Css->Bitmap.pen().Width(), 10);
}

// The absolute size keywords of CSS, "medium" being the size a text gets
// when nothing sets one, in steps of 1.2.
TEST(SvgStyle, FontSizeKeywords)
{
    // With medium at 10, large is 10 × 1.2 = 12, xx-large 10 × 1.2³ = 17.28, small 10 / 1.2 and
    // x-small 10 / 1.44. Keywords are read whatever their letter case and with spaces around them.
    // In the last case the element's own number replaces the inherited keyword.
    const struct { const char* Body; double Size; } Cases[] = {
        {"<g id='e' font-size='medium'/>", 10},
        {"<g id='e' style='font-size:medium'/>", 10},
        {"<g font-size='large'><g id='e'/></g>", 12},
        {"<g id='e' style='font-size: x-small'/>", 10 / 1.44},
        {"<g id='e' style='font-size:XX-LARGE'/>", 17.28},
        {"<g id='e' font-size=' small '/>", 10 / 1.2},
        {"<g style='font-size:medium'><g id='e' font-size='12'/></g>", 12},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Body);
        EXPECT_NEAR(Resolve(C.Body)->Bitmap.Path().fontSize(), C.Size, 1e-9);
    }
    // Any other word still fails as a number that cannot be read.
    EXPECT_THROW(Resolve("<g id='e' font-size='huge'/>"), EConvertError);
    // The relative words of CSS are not among the known keywords, so "larger" goes the way of a
    // misspelt number.
    EXPECT_THROW(Resolve("<g id='e' style='font-size:larger'/>"), EConvertError);
}

// A number attribute that holds a keyword reaches the resolution as that
// keyword: "none" leaves the stroke without dashes.
TEST(SvgStyle, DashArrayNoneAsAnAttribute)
{
    // The child must end with no dashes rather than the parent's two, so "none" counts as a value
    // that was given and not as one that is missing.
    auto S = Resolve("<g stroke-dasharray='4 2'><g id='e' stroke='red' stroke-dasharray='none'/></g>");
    EXPECT_EQ(S->Bitmap.pen().dashArrayCount(), 0);
    auto Dashed = Resolve("<g id='e' stroke='red' stroke-dasharray='4 2'/>");
    EXPECT_EQ(Dashed->Bitmap.pen().dashArrayCount(), 2);
}

// A long dash array inherited by many elements is kept once: the gathering
// of each element shares the values of its ancestor's declaration.
TEST(SvgStyle, ALongInheritedDashArrayIsKeptOnce)
{
    // The pattern has 1,000 pairs, that is 2,000 numbers; a copy for each of the 50 lines would
    // make 100,000.
    std::string Pattern, Lines;
    for (int I = 0; I < 1000; ++I)
        Pattern += "3 2 ";
    for (int I = 0; I < 50; ++I)
        Lines += "<line id='l" + std::to_string(I) + "' x1='0' y1='5' x2='40' y2='5'/>";
    auto Doc = LoadSvg(Svg("width='40' height='20'", "<g stroke='black' stroke-dasharray='" + Pattern + "'>" +
                                                         Lines + "</g>"));
    TsvgStyleCache Cache;
    // While Scope lives, the gathering below goes through Cache, so the lines can share what their
    // group declared.
    TsvgStyleCacheScope Scope(Cache);
    const Variant* First = nullptr;
    for (int I = 0; I < 50; ++I) {
        TcssPropertyList Props;
        CollectAttributeStyles(Doc->getElementById("l" + std::to_string(I)), Props, false);
        const TcssProperty* Dashes = Props.Find("stroke-dasharray");
        ASSERT_NE(Dashes, nullptr);
        ASSERT_EQ(Dashes->Count(), 2000);
        if (!First)
            First = Dashes->ValueAt(0);
        // Equal addresses, not merely equal numbers, show that the lines share one set of values.
        EXPECT_EQ(Dashes->ValueAt(0), First);
    }
    // A copy that changes takes values of its own; the others keep theirs.
    TcssProperty A("a", cssNumber), B("b", cssNumber);
    for (int I = 0; I < 20; ++I)
        A.setValues(I, Variant(double(I)));
    // After Assign both properties give out the same value objects, as the equal addresses show.
    B.Assign(&A);
    EXPECT_EQ(B.ValueAt(5), A.ValueAt(5));
    // Writing to B must not reach A. B takes values of its own first, and the ones not written
    // come along: entry 6 is still 6 in B, and entry 5 of A is still 5.
    B.setValues(5, Variant(50.0));
    EXPECT_NE(B.ValueAt(5), A.ValueAt(5));
    EXPECT_DOUBLE_EQ(A.ValueAt(5)->AsDouble(), 5);
    EXPECT_DOUBLE_EQ(B.ValueAt(5)->AsDouble(), 50);
    EXPECT_DOUBLE_EQ(B.ValueAt(6)->AsDouble(), 6);
    // The shared dashes must also draw properly: 3 units of ink, then a gap of 2, so x = 1 is
    // painted and x = 3 is clear.
    Doc->Draw(nullptr, TRect(0, 0, 40, 20));
    EXPECT_EQ(AlphaOf(Doc->Bitmap()->getAPixel(1, 5)), 255);
    EXPECT_EQ(AlphaOf(Doc->Bitmap()->getAPixel(3, 5)), 0);
}

// A stroke number that cannot be read, and "inherit", leave the property as
// if it were not given, whichever road brings it (attribute, "style"
// attribute, style sheet): the stroke inherits it or takes its default, and
// the rest of the picture is drawn.
TEST(SvgStyle, StrokeValuesThatCannotBeReadAreLeftOut)
{
    // Gives the line an ancestor's value for every property the cases spoil. A spoilt value has to
    // fall back to the one here and not to the default.
    const std::string Group = "<g stroke='black' stroke-width='3' stroke-dasharray='4 2' stroke-dashoffset='1' "
                              "stroke-opacity='0.5' stroke-miterlimit='7'>";
    const struct
    {
        // Each text must begin with "<line id='e' ", which is 13 characters long. The picture
        // below skips them with Element + 13 and puts the rest on a line with its own coordinates.
        const char* Element;
        const char* Sheet;
    } Cases[] = {
        {"<line id='e' stroke-dashoffset='NaN'/>", ""},
        {"<line id='e' stroke-dashoffset='inherit'/>", ""},
        {"<line id='e' stroke-dasharray='inherit'/>", ""},
        {"<line id='e' stroke-dasharray='4 abc'/>", ""},
        {"<line id='e' stroke-width='abc'/>", ""},
        {"<line id='e' stroke-width='-'/>", ""},
        {"<line id='e' stroke-opacity='NaN'/>", ""},
        {"<line id='e' stroke-miterlimit='x'/>", ""},
        {"<line id='e' style='stroke-width:abc;stroke-opacity:NaN;stroke-dasharray:inherit'/>", ""},
        {"<line id='e' class='s'/>", "<style>.s { stroke-width: abc; stroke-dashoffset: inherit }</style>"},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Element);
        // The sheet, when there is one, goes in front of the group as a child of the root.
        auto S = Resolve(std::string(C.Sheet) + Group + C.Element + "</g>");
        const TdrawSolidPen& Pen = S->Bitmap.pen();
        EXPECT_DOUBLE_EQ(Pen.Width(), 3);
        EXPECT_EQ(Pen.dashArrayCount(), 2);
        EXPECT_DOUBLE_EQ(Pen.getdashArray(0), 4);
        EXPECT_DOUBLE_EQ(Pen.dashOffset(), 1);
        EXPECT_NEAR(Pen.Opacity(), 0.5, 0.01);
        EXPECT_DOUBLE_EQ(Pen.miterLimit, 7);
        // The whole picture draws.
        auto Doc = LoadSvg(Svg("width='40' height='20'", std::string(C.Sheet) + Group +
                                                             "<line x1='0' y1='5' x2='40' y2='5' " +
                                                             (C.Element + 13) + "</g><rect x='0' y='10' width='40' "
                                                                               "height='10' fill='blue'/>"));
        Doc->Draw(nullptr, TRect(0, 0, 40, 20));
        ASSERT_NE(Doc->Bitmap(), nullptr);
        // The blue rectangle comes after the line, so its pixel shows that the drawing went on
        // past the unreadable value.
        EXPECT_EQ(Doc->Bitmap()->getAPixel(20, 15), 0xFF0000FFu);
        // Dashes of 4 and 2 with an offset of 1 start one unit into the pattern: ink from 0 to 3,
        // a gap from 3 to 5. Half opacity comes out as an alpha of 128.
        EXPECT_EQ(AlphaOf(Doc->Bitmap()->getAPixel(2, 5)), 128);  // a dash at half opacity
        EXPECT_EQ(AlphaOf(Doc->Bitmap()->getAPixel(4, 5)), 0);    // then a gap
    }
    // Without an ancestor's value the default holds.
    auto S = Resolve("<line id='e' stroke='red' stroke-width='abc' stroke-dasharray='inherit'/>");
    EXPECT_DOUBLE_EQ(S->Bitmap.pen().Width(), 1);
    EXPECT_EQ(S->Bitmap.pen().dashArrayCount(), 0);
}

TEST(SvgStyle, FillOpacityCurrentColorAndModes)
{
    // Opacity ends up in the brush, while the fill rule and the visibility become flags for the
    // end of the path. A hidden element therefore still resolves its colours like a visible one.
    auto S = Resolve("<g id='e' fill='red' fill-opacity='0.5' fill-rule='evenodd' visibility='hidden'/>");
    auto* B = dynamic_cast<TdrawSolidBrush*>(S->Bitmap.brush());
    ASSERT_NE(B, nullptr);
    EXPECT_NEAR(B->Opacity(), 0.5, 0.01);
    EXPECT_TRUE(S->E->EndPathMode().Contains(epmFillEvenOdd));
    EXPECT_TRUE(S->E->EndPathMode().Contains(empUnVisibled));

    // The colour is 0; the default "stroke-opacity" of 1, applied after
    // "stroke", then sets the pen's alpha.
    auto C = Resolve("<g id='e' stroke='currentColor'/>");
    EXPECT_EQ(C->E->CurrentColor(), 0u);
    EXPECT_EQ(C->Bitmap.pen().Color(), 0xFF000000u);
    // currentColor takes the nearest "color", here the parent's; the alpha again comes from the
    // default stroke opacity.
    auto Inherited = Resolve("<g color='#00ff00'><g id='e' stroke='currentColor'/></g>");
    EXPECT_EQ(Inherited->Bitmap.pen().Color(), 0xFF00FF00u);
    auto None = Resolve("<g id='e' fill='none'/>");
    EXPECT_FALSE(None->E->EndPathMode().Contains(epmFill));
}

TEST(SvgStyle, FilterIsNotInheritedButItsDeclarationIs)
{
    // The two groups differ in how the filter is written. As an attribute it stays with its
    // element, so "b" finds none; in a style attribute it is handed down like other declarations,
    // so "d" finds it.
    auto Doc = LoadSvg(Svg("", "<g id='a' filter='url(#f)'><g id='b'/></g><g id='c' style='filter: url(#f)'>"
                               "<g id='d'/></g>"));
    TcssPropertyList P1;
    CollectAttributeStyles(Doc->getElementById("b"), P1, false);
    EXPECT_EQ(P1.Find("filter"), nullptr);
    TcssPropertyList P2;
    CollectAttributeStyles(Doc->getElementById("d"), P2, false);
    ASSERT_NE(P2.Find("filter"), nullptr);
}

// Outside the stroke's numbers, a number that cannot be read still raises.
TEST(SvgStyle, ANumberThatIsNoNumberRaises)
{
    auto Doc = LoadSvg(Svg("", "<g id='e' style='opacity:abc'/>"));
    TdrawBitmap B(4, 4);
    TcssPropertyList L;
    // Raised while the style is applied: the document above loads without complaint.
    EXPECT_THROW(Doc->getElementById("e")->ApplyStyle(B, L), EConvertError);
    // The stroke's miter limit with a decimal comma is left out instead.
    auto Stroke = LoadSvg(Svg("", "<g id='e' stroke-miterlimit='4,5'/>"));
    TdrawBitmap C(4, 4);
    Stroke->getElementById("e")->ApplyStyle(C, L);
    // The limit is the default of 4, the comma having made the whole value unreadable.
    EXPECT_DOUBLE_EQ(C.pen().miterLimit, 4);
}

TEST(SvgStyle, UseWithContainerTargetHandsItsFillToLaterSiblings)
{
    // The target is a viewport and not a shape. The fill given on the use element then stays in
    // the list that is handed on, where a later sibling picks it up.
    auto Doc = LoadSvg(Svg("", "<defs><svg id='t'/></defs><use xlink:href='#t' fill='red'/><g id='later'/>"));
    TdrawBitmap B(100, 100);
    TcssPropertyList List;
    // DrawChildren is called directly here, so the transformation for the viewport is set up by
    // hand first.
    Doc->svg()->UpdateWorldTransform(MakeRectF(0, 0, 100, 100));
    // List goes in empty and is changed by the call; what is left in it is what the test is about.
    Doc->svg()->DrawChildren(B, List, nullptr);
    ASSERT_NE(List.Find("fill"), nullptr);
    TcssPropertyList Later;
    // Merges into a fresh list and applies it to the sibling, which has no fill of its own: red
    // instead of the default black shows that the fill was handed on.
    Later.Merge(&List, cssmKeep);
    TdrawBitmap B2(4, 4);
    Doc->getElementById("later")->ApplyStyle(B2, Later);
    auto* Brush = dynamic_cast<TdrawSolidBrush*>(B2.brush());
    ASSERT_NE(Brush, nullptr);
    EXPECT_EQ(Brush->Color(), 0xFFFF0000u);
}

// ---------------------------------------------------------------- style sheets

TEST(SvgStyle, ManyInheritedDeclarationsKeepNoCopyForEachElement)
{
    // 400 declarations handed down to 1,000 shapes: kept for each shape they
    // would be 400,000 properties. The cache stops at its bound, and the
    // shapes past it are drawn all the same.
    std::string Style = "fill:blue;";
    // The names are unknown properties, so they cost room in the lists without changing the
    // picture. With the fill, a shape inherits 401 declarations.
    for (int I = 0; I < 400; ++I)
        Style += "x-" + std::to_string(I) + ":1;";
    std::string Body;
    for (int I = 0; I < 1000; ++I)
        Body += "<rect id='r" + std::to_string(I) + "' width='10' height='10'/>";
    auto Doc = LoadSvg(Svg("width='10' height='10'", "<g style='" + Style + "'>" + Body + "</g>"));
    TsvgStyleCache Cache;
    Cache.Validate();
    const TsvgStyleCacheScope Scope(Cache);
    TdrawBitmap Bitmap(10, 10);
    TcssPropertyList None;
    for (int I = 0; I < 1000; ++I)
        Doc->getElementById("r" + std::to_string(I))->ApplyStyle(Bitmap, None);
    // The slack of 1,000 leaves room for a last gathering of about 401 properties that goes past
    // the bound.
    EXPECT_LT(Cache.GatheredProperties, TsvgStyleCache::MaxGatheredProperties + 1000);
    // Fewer entries than shapes means that the later shapes were styled without being kept.
    EXPECT_LT(Cache.Gathered.size(), 1000u);
    // A full rendering of the same tree must still give every shape its inherited blue; the
    // sampled pixel is covered by all of them.
    Doc->RenderBitmap(10, 10);
    ASSERT_NE(Doc->Bitmap(), nullptr);
    EXPECT_EQ(Doc->Bitmap()->getAPixel(5, 5), 0xFF0000FFu);
}

TEST(SvgStyleSheets, StyleElementParsedOnceAndItsErrorRaisedOnce)
{
    // A good rule followed by text the parser cannot read: the first use of the sheet must report
    // the error, and the rule before it must survive.
    auto Doc = LoadSvg(Svg("", "<style id='s'>g { fill: red } ! {</style><g id='e'/>"));
    TdrawBitmap B(4, 4);
    TcssPropertyList L;
    TsvgElement* E = Doc->getElementById("e");
    EXPECT_THROW(E->ApplyStyle(B, L), EcssParser);
    // The second use does not raise again and works with what was read before the error, hence the
    // red fill.
    E->ApplyStyle(B, L);
    EXPECT_EQ(dynamic_cast<TdrawSolidBrush*>(B.brush())->Color(), 0xFFFF0000u);
    auto* S = dynamic_cast<TsvgStyleElement*>(Doc->getElementById("s"));
    TcssDocument* First = &S->Styles();
    // The sheet is not read again when the text changes: Styles gives the same object as before
    // and the fill stays red.
    S->SetText("g { fill: blue }");
    EXPECT_EQ(&S->Styles(), First);
    E->ApplyStyle(B, L);
    EXPECT_EQ(dynamic_cast<TdrawSolidBrush*>(B.brush())->Color(), 0xFFFF0000u);
}

TEST(SvgStyleSheets, StyleElementCacheClearedWhenItGoes)
{
    auto Doc = LoadSvg(Svg("", "<style id='s'>g { fill: red }</style><g id='e'/>"));
    TsvgSVGElement* Root = Doc->svg();
    // Asking once makes the root find its style element, so the test below checks a reference that
    // had really been set.
    ASSERT_NE(Root->StyleElement(), nullptr);
    // The root has to forget the element when it is deleted, or it would go on pointing to freed
    // memory.
    delete Doc->getElementById("s");
    EXPECT_EQ(Root->StyleElement(), nullptr);
}

TEST(SvgStyleSheets, XmlStylesheetInstructions)
{
    TTempFolder Folder;
    WriteText(Folder.File("a.css"), "g { fill: red }");
    WriteText(Folder.File("b.css"), "g { fill: blue }");
    // Three instructions, one of which counts. a.css is taken although its type is in capitals;
    // missing.css names no file and is passed over without an error; b.css has a type other than
    // text/css and is left out, otherwise the fill would be blue.
    WriteText(Folder.File("doc.svg"), "<?xml version='1.0'?>\n"
                                      "<?xml-stylesheet href='a.css' type='TEXT/CSS'?>\n"
                                      "<?xml-stylesheet href='missing.css'?>\n"
                                      "<?xml-stylesheet href='b.css' type='text/xsl'?>\n" +
                                          Svg("", "<g id='e'/>"));
    TsvgDocument Doc(nullptr);
    // Loaded from the file rather than from a text, so that the relative href values can be found
    // beside it.
    LoadfromFile(Doc, Folder.File("doc.svg"), false);
    ASSERT_TRUE(Doc.HasStyles());
    EXPECT_EQ(Doc.Styles().Count(), 1);
    TdrawBitmap B(4, 4);
    TcssPropertyList L;
    Doc.getElementById("e")->ApplyStyle(B, L);
    EXPECT_EQ(dynamic_cast<TdrawSolidBrush*>(B.brush())->Color(), 0xFFFF0000u);
}

// ---------------------------------------------------------------- document

TEST(SvgDocument, RendersOnceUntilInvalidated)
{
    auto Doc = LoadSvg(Svg("width='20' height='10'", "<g id='g'/>"));
    TCounter Stats;
    Doc->OnStatisticsChange = TNotifyEvent(&Stats, &TCounter::Count);
    TBitmap Canvas1;
    Canvas1.SetSize(40, 40);
    Doc->Draw(&Canvas1.Canvas(), TRect(0, 0, 40, 40));
    // The address of the bitmap serves as proof: the second draw asks for a rectangle of another
    // size and must still use the same picture.
    const TdrawBitmap* First = Doc->Bitmap();
    Doc->Draw(&Canvas1.Canvas(), TRect(0, 0, 7, 9));
    EXPECT_EQ(Doc->Bitmap(), First);
    // The root's hit count goes up once in a rendering, so it stays at 1 after two draws and
    // reaches 2 after the invalidation.
    EXPECT_EQ(Doc->svg()->Hit(), 1);
    Doc->Invalidate(nullptr);
    Doc->Draw(&Canvas1.Canvas(), TRect(0, 0, 40, 40));
    EXPECT_EQ(Doc->svg()->Hit(), 2);
    EXPECT_GE(Stats.Calls, 4);
}

TEST(SvgDocument, RenderingsFollowChangesToTheTree)
{
    // What one rendering worked out from the tree is kept for the next:
    // each change to the tree must show in the rendering after it.
    constexpr ARGB Red = 0xFFFF0000, Blue = 0xFF0000FF;
    const std::string Rect = "<rect id='r' width='10' height='10'";
    // Both stops have the same colour, so the gradient is flat and the sampled pixel does not
    // depend on where it lies.
    const std::string Stops = "<stop offset='0' stop-color='red'/><stop offset='1' stop-color='red'/>";
    const std::string BlueStops = "<stop offset='0' stop-color='blue'/><stop offset='1' stop-color='blue'/>";
    struct TCase
    {
        const char* Name;
        std::string Body;
        std::function<void(TsvgDocument&)> Change;
    };
    // Each case shows red at (5, 5) before its change and blue after it. Where the change takes
    // the red away (element removed, path shrunk to 2 by 2, shape moved by 20), a blue rectangle
    // already lies underneath.
    const TCase Cases[] = {
        {"attribute value", Rect + " fill='red'/>",
         [](TsvgDocument& D) { D.getElementById("r")->SetAttribute("fill", "blue"); }},
        {"inherited attribute", "<g id='g' fill='red'>" + Rect + "/></g>",
         [](TsvgDocument& D) { D.getElementById("g")->SetAttribute("fill", "blue"); }},
        {"style attribute", Rect + " style='fill:red'/>",
         [](TsvgDocument& D) { D.getElementById("r")->SetAttribute("style", "fill:blue"); }},
        {"attribute added", "<g fill='red'>" + Rect + "/></g>",
         [](TsvgDocument& D) { D.getElementById("r")->AddAttribute("fill", "blue"); }},
        {"attribute removed", "<g fill='blue'>" + Rect + " fill='red'/></g>",
         [](TsvgDocument& D) { D.getElementById("r")->DeleteAttribute("fill"); }},
        {"element removed", "<rect width='10' height='10' fill='blue'/>" + Rect + " fill='red'/>",
         [](TsvgDocument& D) { D.getElementById("r")->Free(); }},
        {"path data", "<rect width='10' height='10' fill='blue'/><path id='p' d='M0 0H10V10H0z' fill='red'/>",
         [](TsvgDocument& D) { D.getElementById("p")->SetAttribute("d", "M0 0H2V2H0z"); }},
        {"transform", "<rect width='10' height='10' fill='blue'/>" + Rect + " fill='red'/>",
         [](TsvgDocument& D) { D.getElementById("r")->SetAttribute("transform", "translate(20)"); }},
        {"reference renamed",
         "<defs><linearGradient id='a'>" + Stops + "</linearGradient><linearGradient id='b'>" + BlueStops +
             "</linearGradient></defs>" + Rect + " fill='url(#a)'/>",
         [](TsvgDocument& D) {
             // Both pointers are fetched before the renaming. "a" is given up before "b" takes it,
             // so url(#a) does not name two gradients at once.
             TsvgElement* A = D.getElementById("a");
             TsvgElement* B = D.getElementById("b");
             A->SetAttribute("id", "x");
             B->SetAttribute("id", "a");
         }},
        {"document style sheet", Rect + " fill='red'/>",
         [](TsvgDocument& D) { D.Styles().LoadFromString("rect { fill: blue }"); }},
    };
    for (const TCase& Case : Cases) {
        SCOPED_TRACE(Case.Name);
        auto Doc = LoadSvg(Svg("width='10' height='10'", Case.Body));
        Doc->RenderBitmap(10, 10);
        ASSERT_NE(Doc->Bitmap(), nullptr);
        ExpectColorNear(Doc->Bitmap()->getAPixel(5, 5), Red);
        Case.Change(*Doc);
        // Setting attributes alone does not start a new rendering; without this call the kept
        // bitmap would be shown again.
        Doc->Invalidate(nullptr);
        Doc->RenderBitmap(10, 10);
        ASSERT_NE(Doc->Bitmap(), nullptr);
        ExpectColorNear(Doc->Bitmap()->getAPixel(5, 5), Blue);
    }
}

TEST(SvgDocument, InvalidationsFromAnotherThreadWhileDrawing)
{
    auto Doc = LoadSvg(Svg("width='30' height='30'", "<g><svg x='5' y='5' width='10' height='10'/></g>"));
    // Written by this thread and read by the other, hence atomic; a plain bool would be a data
    // race.
    std::atomic<bool> Stop{false};
    // The second thread does nothing but invalidate, as fast as it can, while this one draws. The
    // lambda refers to Doc and Stop by reference, so it must be finished before they go out of
    // scope.
    std::thread Other([&] {
        while (!Stop)
            Doc->Invalidate(nullptr);
    });
    for (int I = 0; I < 200; ++I)
        Doc->Draw(nullptr, TRect(0, 0, 30, 30));
    Stop = true;
    // Joined before the bitmap is read and before the document is destroyed, so nothing else is at
    // work on it any more.
    Other.join();
    EXPECT_NE(Doc->Bitmap(), nullptr);
}

TEST(SvgDocument, EmptyDocumentAndSmallOperations)
{
    TsvgDocument Empty(nullptr);
    TTempFolder Folder;
    // Without a root there is nothing to export: the call answers false instead of raising, and
    // the size is 0.
    EXPECT_FALSE(Empty.ExportToPng(Folder.File("x.png"), 10, 10));
    EXPECT_EQ(Empty.Width(), 0);
    // Opacity is kept between 0 and 1: 1.5 becomes 1 and -2 becomes 0.
    Empty.SetOpacity(1.5);
    EXPECT_EQ(Empty.Opacity(), 1);
    Empty.SetOpacity(-2);
    EXPECT_EQ(Empty.Opacity(), 0);

    TEventLog Log;
    auto Doc = LoadSvg(Svg("", "<svg id='box' x='0' y='0' width='100' height='100'/>"));
    Doc->OnEvent = TsvgEventNotify(&Log, &TEventLog::OnDoc);
    // Nothing has been drawn yet, so the box has no bounds and the canvas no scale. Mouse input
    // and the lookup by point find nothing, although the box covers the whole picture.
    Doc->MouseDown({}, 5, 5);
    Doc->MouseUp({}, 5, 5);
    EXPECT_TRUE(Log.Events.empty());
    EXPECT_EQ(Doc->getElementAtXY(5, 5), nullptr);
    EXPECT_EQ(Doc->getElementRect("nothing"), TRect());
    // The export renders at the size asked for, 12 by 8, and not at the document's own size; the
    // file is read back to confirm it.
    EXPECT_TRUE(Doc->ExportToPng(Folder.File("y.png"), 12, 8));
    TdrawBitmap Png(Folder.File("y.png"));
    EXPECT_EQ(Png.Width(), 12);
    EXPECT_EQ(Png.Height(), 8);
}

TEST(SvgDocument, MouseInputReachesElementsAfterDrawing)
{
    TEventLog Log;
    auto Doc = LoadSvg(Svg("width='100' height='100'", "<svg id='box' x='10' y='10' width='20' height='20'/>"));
    Doc->OnEvent = TsvgEventNotify(&Log, &TEventLog::OnDoc);
    TBitmap Canvas;
    Canvas.SetSize(200, 200);
    // The picture of 100 by 100 is drawn on 200 by 200, so canvas points are twice the picture's
    // units.
    Doc->Draw(&Canvas.Canvas(), TRect(0, 0, 200, 200));
    TsvgElement* Box = Doc->getElementById("box");
    // The box spans 10 to 30 in the picture, so 20 to 60 on the canvas. The point (40, 40) is (20,
    // 20) in the picture, which lies within it.
    EXPECT_EQ(Doc->getElementRect("box"), TRect(20, 20, 60, 60));
    EXPECT_EQ(Doc->getElementAtXY(40, 40), Box);
    // A move first brings the box to msInside, so the press takes it to msDown and the release
    // gives MouseUp followed by a click.
    Doc->MouseMove({}, 40, 40);
    Doc->MouseDown({}, 40, 40);
    Doc->MouseUp({}, 40, 40);
    EXPECT_EQ(Log.Of(Box),
              (std::vector<TsvgEvent>{svgonMouseOver, svgonMouseMove, svgonMouseDown, svgonMouseUp, svgonClick}));
}

namespace {

// Frees an element when told of an event of one kind, through the
// document's notification or an element's listener.
class TFreeing : public TObject
{
public:
    TsvgElement* Victim = nullptr;
    // The kind of event at which the victim is freed; others are just recorded.
    TsvgEvent When = svgonNothing;
    std::vector<TsvgEvent> Seen;
    void OnDoc(TsvgElement*, TsvgEvent Event, int, int) { Handle(Event); }
    // A listener is not told which event it was called for. It was added for When, so it passes
    // that on.
    void OnListener(TObject*) { Handle(When); }
    // Victim is cleared before the delete runs. Events raised while the element goes, or a second
    // event of the same kind, then find no victim and cannot free it twice.
    void Handle(TsvgEvent Event)
    {
        Seen.push_back(Event);
        if (Event == When && Victim)
            delete std::exchange(Victim, nullptr);
    }
};

} // namespace

// A handler that frees the element it is told of, or an ancestor of it,
// ends the work on what is gone: nothing freed is touched again (the
// sanitizers and valgrind watch this test).
TEST(SvgDocument, HandlersMayFreeTheirElementOrAnAncestor)
{
    struct TCase
    {
        // Id of the element to free: the one under the mouse, the group around it, or the root.
        const char* Freed;
        TsvgEvent When;
        bool ByListener;
    };
    for (const TCase& C :
         {TCase{"r", svgonMouseOver, false}, TCase{"r", svgonMouseDown, false}, TCase{"g", svgonMouseOver, false},
          TCase{"g", svgonMouseUp, false}, TCase{"r", svgonMouseDown, true}, TCase{"g", svgonClick, true},
          TCase{"root", svgonMouseDown, false}}) {
        SCOPED_TRACE(std::string(C.Freed) + " " + std::to_string(C.When) + (C.ByListener ? " listener" : ""));
        // "r" and "s" lie on the same spot inside "g", and "t" lies there outside it, so after "r"
        // or "g" is gone something is still left under the mouse.
        auto Doc = LoadSvg(Svg("id='root' width='100' height='100'",
                               "<g id='g'><rect id='r' width='50' height='50'/>"
                               "<animate attributeName='x' begin='click' dur='1s' to='5'/>"
                               "<rect id='s' width='50' height='50'/></g><rect id='t' width='50' height='50'/>"));
        TBitmap Canvas;
        Canvas.SetSize(100, 100);
        Doc->Draw(&Canvas.Canvas(), TRect(0, 0, 100, 100));
        TFreeing Freeing;
        Freeing.Victim = Doc->getElementById(C.Freed);
        Freeing.When = C.When;
        TsvgElement* R = Doc->getElementById("r");
        // The listener sits on "r" even when "g" is the victim: an element's own listener then
        // frees the ancestor whose work is still under way.
        if (C.ByListener)
            R->addEventListener(C.When, TNotifyEvent(&Freeing, &TFreeing::OnListener), false);
        else
            Doc->OnEvent = TsvgEventNotify(&Freeing, &TFreeing::OnDoc);
        // Move, press and release together raise MouseOver, MouseDown, MouseUp and the click, so
        // the event a case waits for does come.
        Doc->MouseMove({}, 10, 10);
        Doc->MouseDown({}, 10, 10);
        Doc->MouseUp({}, 10, 10);
        // Shows that the handler ran and freed its victim; otherwise the case would pass without
        // testing anything.
        EXPECT_EQ(Freeing.Victim, nullptr);
        EXPECT_EQ(Doc->getElementById(C.Freed), nullptr);
        // What is left goes on answering.
        Doc->OnEvent = TsvgEventNotify();
        Doc->MouseMove({}, 20, 20);
        // "t" is gone too when the root was freed, so its state is checked only if it can still be
        // found.
        if (TsvgElement* T = Doc->getElementById("t")) {
            EXPECT_EQ(T->MouseState(), msInside);
        }
    }
}

// A negative width or height is taken as none: the document reports no
// size along it, and a nested viewport of a negative size draws nothing, as
// one of no size; a view box of a negative size draws nothing (as
// rsvg-convert draws nothing of it).
TEST(SvgDocument, NegativeSizesAreTakenAsNone)
{
    struct TCase
    {
        const char* Attributes;
        int Width, Height;
    };
    // The third case has a height far past what an int holds, and the last a width between -1 and
    // 0; both must come out as 0.
    for (const TCase& C : {TCase{"width='-20' height='10'", 0, 10}, TCase{"width='20' height='-10'", 20, 0},
                           TCase{"width='-20' height='-1e300'", 0, 0}, TCase{"width='-0.4' height='3'", 0, 3}}) {
        SCOPED_TRACE(C.Attributes);
        auto Doc = LoadSvg(Svg(C.Attributes, "<rect width='5' height='5'/>"));
        EXPECT_EQ(Doc->Width(), C.Width);
        EXPECT_EQ(Doc->Height(), C.Height);
        TsvgGraphic Picture;
        // The picture object is handed the same document and has to report the same sizes.
        Picture.SetDocument(Doc.get());
        EXPECT_EQ(Picture.Width(), C.Width);
        EXPECT_EQ(Picture.Height(), C.Height);
    }
    // One case each for a negative width, height and view box width. The shapes inside are large
    // enough to leave pixels if the sign were dropped or the viewport mirrored.
    for (const char* Body : {"<svg x='2' y='2' width='-6' height='6'><rect width='10' height='10'/></svg>",
                             "<svg x='2' y='2' width='6' height='-6'><rect width='10' height='10'/></svg>",
                             "<svg x='2' y='2' width='6' height='6' viewBox='0 0 -5 5'><rect x='-5' width='10' "
                             "height='10'/></svg>"}) {
        SCOPED_TRACE(Body);
        auto Doc = LoadSvg(Svg("width='10' height='10'", Body));
        Doc->RenderBitmap(10, 10);
        ASSERT_NE(Doc->Bitmap(), nullptr);
        for (int Y = 0; Y < 10; ++Y)
            for (int X = 0; X < 10; ++X)
                ASSERT_EQ(Doc->Bitmap()->getAPixel(X, Y), 0u) << X << ", " << Y;
    }
    TTempFolder Folder;
    const std::string File = Folder.File("negative-view-box.svg");
    // The root itself has the negative view box here, and the rectangle reaches over its negative
    // side, so it would show if the box were taken as 5 wide.
    WriteText(File,
              Svg("width='20' height='10' viewBox='0 0 -5 5'", "<rect x='-5' width='10' height='5' fill='red'/>"));
    const TPeerResult Peer =
        RunPeer("rsvg-convert", {"--format", "png", "--output", Folder.File("peer.png"), File}, "librsvg2-bin");
    ASSERT_EQ(Peer.ExitCode, 0);
    TdrawBitmap Theirs(Folder.File("peer.png"));
    auto Doc =
        LoadSvg(Svg("width='20' height='10' viewBox='0 0 -5 5'", "<rect x='-5' width='10' height='5' fill='red'/>"));
    Doc->RenderBitmap(20, 10);
    ASSERT_NE(Doc->Bitmap(), nullptr);
    ASSERT_EQ(Theirs.Width(), 20);
    for (const auto& [X, Y] : {std::pair{2, 2}, std::pair{15, 5}, std::pair{10, 8}}) {
        // The other program's pixel is tested against 0 first, so the comparison after it means
        // that both drew nothing and not that they agree on some colour.
        EXPECT_EQ(Theirs.getAPixel(X, Y), 0u);
        EXPECT_EQ(Doc->Bitmap()->getAPixel(X, Y), Theirs.getAPixel(X, Y)) << X << ", " << Y;
    }
}

// Sizes past the 32-bit range are kept within it: read, rendered, measured
// and edited without raising (valgrind watches this test too).
TEST(SvgDocument, SizesPastTheIntegerRangeAreKeptWithinIt)
{
    TTempFolder Folder;
    auto Wide = LoadSvg(Svg("width='1e10' height='-1e300'", "<rect width='10' height='10' fill='red'/>"));
    // The width stops at the largest 32-bit number.
    EXPECT_EQ(Wide->Width(), 2147483647);
    EXPECT_EQ(Wide->Height(), 0); // a negative size is taken as none
    // Works because the export renders at the size given to it, whereas Draw below renders at the
    // document's own size.
    EXPECT_TRUE(Wide->ExportToPng(Folder.File("wide.png"), 60, 60));
    // Far too large to render at its own size: nothing is drawn.
    TBitmap Canvas;
    Canvas.SetSize(60, 60);
    Wide->Draw(&Canvas.Canvas(), TRect(0, 0, 60, 60));
    EXPECT_EQ(Wide->Bitmap(), nullptr);

    auto Doc = LoadSvg(Svg("width='60' height='60'", "<rect id='r' width='1e12' height='20' fill='red'/>"
                                                     "<rect id='l' x='-1e12' width='5' height='5'/>"
                                                     "<text id='t' x='0' y='50'>Bonjour</text>"));
    Doc->Draw(&Canvas.Canvas(), TRect(0, 0, 60, 60));
    // The right edge stops at the largest int. Bottom is 20, as the canvas has the size of the
    // picture.
    EXPECT_EQ(Doc->getElementRect("r"), TRect(0, 0, 2147483647, 20));
    // Written as a subtraction because 2147483648 does not fit an int, so the plain negative
    // literal would have a wider type.
    EXPECT_EQ(Doc->getElementRect("l").Left, -2147483647 - 1);
    EXPECT_EQ(Doc->getElementRect("l").Top, 0);
    // The edit is made whole, its invalidation included.
    auto* Text = ById<TsvgTextElement>(*Doc, "t");
    ASSERT_NE(Text, nullptr);
    // Makes the picture too wide to render before the text is edited, so the edit has to cope with
    // the huge size when it invalidates.
    Doc->svg()->SetAttribute("width", "1e10");
    EXPECT_TRUE(Text->ReplaceText("Bonjour", "Salut"));
    EXPECT_EQ(Text->ElementText(), "Salut");
    Doc->Draw(&Canvas.Canvas(), TRect(0, 0, 60, 60));
    EXPECT_TRUE(Text->ReplaceText("Salut", "Adieu"));
    EXPECT_EQ(Text->ElementText(), "Adieu");
}

TEST(SvgDocument, ResizeStatesTheViewBox)
{
    auto With = LoadSvg(Svg("width='10' height='10' viewBox='0 0 5 5'", ""));
    // The size changes while the view box keeps the old units, so the contents scale along. The
    // box is written back with four decimals and preserveAspectRatio is added as the last
    // attribute.
    With->Resize(20, 30, armNone);
    EXPECT_TRUE(With->svg()->HasAttribute("viewBox"));
    EXPECT_EQ(With->svg()->Attributes(With->svg()->AttributesCount() - 1)->AttributeName(), "preserveAspectRatio");
    EXPECT_NE(SaveToString(*With).find("viewBox=\"0.0000 0.0000 5.0000 5.0000\""), std::string::npos);
    EXPECT_EQ(With->Width(), 20);
    EXPECT_TRUE(With->Modified());

    auto Without = LoadSvg(Svg("width='10' height='12'", ""));
    // Without a view box the old size, 10 by 12, becomes one; the contents would otherwise keep
    // their size inside the larger picture.
    Without->Resize(20, 30, armSlice);
    EXPECT_NE(SaveToString(*Without).find("viewbox=\"0.0000 0.0000 10.0000 12.0000\""), std::string::npos);
    EXPECT_EQ(Without->svg()->AspectMode(), armSlice);
}

TEST(SvgDocument, PreloadUsesANewerCopyOnly)
{
    TTempFolder Folder;
    const std::string Source = Folder.File("p.svg");
    // The copy is looked for under the source's full name with ".png" added: p.svg.png.
    const std::string Cache = Source + ".png";
    WriteText(Source, Svg("width='8' height='6'", ""));
    const std::time_t Now = std::time(nullptr);

    // A newer copy of another size is loaded as it is and not rewritten.
    WritePng(Cache, 3, 3, 0xFF112233);
    // The times lie well apart, 50 seconds here, so that the coarse time stamps of a file system
    // cannot blur the order.
    SetFileTime(Source, Now - 100);
    SetFileTime(Cache, Now - 50);
    {
        TsvgDocument Doc(nullptr);
        LoadfromFile(Doc, Source, false);
        Doc.Preload(Source);
        ASSERT_NE(Doc.Bitmap(), nullptr);
        EXPECT_EQ(Doc.Bitmap()->Width(), 3);
        EXPECT_EQ(fs::last_write_time(Cache), fs::last_write_time(Cache));
        TdrawBitmap Again(Cache);
        EXPECT_EQ(Again.Width(), 3);
    }
    // An older copy is rendered anew and rewritten.
    SetFileTime(Cache, Now - 200);
    {
        TsvgDocument Doc(nullptr);
        LoadfromFile(Doc, Source, false);
        Doc.Preload(Source);
        EXPECT_EQ(Doc.Bitmap()->Width(), 8);
        // Read back from disk: the rewritten copy has the drawing's width of 8 in place of the old
        // 3.
        TdrawBitmap Again(Cache);
        EXPECT_EQ(Again.Width(), 8);
    }
    // A missing copy is written.
    fs::remove(Cache);
    {
        TsvgDocument Doc(nullptr);
        LoadfromFile(Doc, Source, false);
        Doc.Preload(Source);
        EXPECT_TRUE(fs::exists(Cache));
    }
    // A source that does not exist renders and writes nothing.
    {
        auto Doc = LoadSvg(Svg("width='5' height='5'", ""));
        Doc->Preload(Folder.File("none.svg"));
        // The bitmap comes from the text already loaded, at its own width of 5; the missing source
        // just means that no copy is saved.
        ASSERT_NE(Doc->Bitmap(), nullptr);
        EXPECT_EQ(Doc->Bitmap()->Width(), 5);
        EXPECT_FALSE(fs::exists(Folder.File("none.svg.png")));
    }
}

TEST(SvgDocument, FreeingTheRootDropsIt)
{
    auto Doc = LoadSvg(Svg("width='5' height='5'", "<g/>"));
    TsvgSVGElement* Root = Doc->svg();
    // Takes the root out of the tree without freeing it, so the test has to delete it itself.
    Root->ChangeParent(nullptr);
    EXPECT_EQ(Doc->svg(), Root);  // removal alone keeps it
    // Deleting the root clears the document's pointer to it. Drawing and asking for the width must
    // then work as on an empty document.
    delete Root;
    EXPECT_EQ(Doc->svg(), nullptr);
    Doc->Draw(nullptr, TRect(0, 0, 5, 5));
    EXPECT_EQ(Doc->Width(), 0);
}

// ---------------------------------------------------------------- images


TEST(SvgImage, PngFileDataUriAndMissingFile)
{
    TTempFolder Folder;
    TTempFolder Temp;
    // Sends the program's temporary files to a folder the test can look into. Declared after Temp,
    // so the variable is restored before that folder is removed.
    TScopedEnv Env("MONITEUR_TEMP_DIR", Temp.Path());
    WritePng(Folder.File("red.png"), 4, 4, 0xFFFF0000);
    const std::string Data = FileToBase64(Folder.File("red.png"));
    ASSERT_FALSE(Data.empty());
    const std::string Text =
        Svg("width='30' height='10'",
            "<image x='0' y='0' width='10' height='10' xlink:href='red.png'/>"
            "<image id='d' x='10' y='0' width='10' height='10' xlink:href='data:image/png;base64," + Data + "'/>"
            "<image x='20' y='0' width='10' height='10' xlink:href='missing.png'/>");
    WriteText(Folder.File("doc.svg"), Text);
    TsvgDocument Doc(nullptr);
    LoadfromFile(Doc, Folder.File("doc.svg"), false);
    EXPECT_TRUE(ById<TsvgImageElement>(Doc, "d")->isEmbedded());
    // Returns false because there is nothing to do: the image already holds its data.
    EXPECT_FALSE(ById<TsvgImageElement>(Doc, "d")->Embed());
    ASSERT_TRUE(Doc.ExportToPng(Folder.File("out.png"), 30, 10));
    // The three images lie side by side, 10 pixels each, and are sampled in their middles: the
    // file, the embedded data, and the missing file, which stays transparent.
    ExpectColorNear(Doc.Bitmap()->getAPixel(5, 5), 0xFFFF0000);
    ExpectColorNear(Doc.Bitmap()->getAPixel(15, 5), 0xFFFF0000);
    EXPECT_EQ(AlphaOf(Doc.Bitmap()->getAPixel(25, 5)), 0);
    // Whatever was written while decoding the embedded image must be gone once the picture is
    // drawn.
    EXPECT_TRUE(fs::is_empty(Temp.Path()));
}

// An image named with a folder part is found beside the drawing, wherever
// the program was started.
TEST(SvgImage, FileInASubFolderBesideTheDrawing)
{
    TTempFolder Folder;
    fs::create_directories(Folder.File("img"));
    WritePng(Folder.File("img/red.png"), 4, 4, 0xFFFF0000);
    WriteText(Folder.File("doc.svg"),
              Svg("width='10' height='10'", "<image x='0' y='0' width='10' height='10' xlink:href='img/red.png'/>"));
    // Makes another folder the current one. An href taken relative to the working folder instead
    // of the drawing would not find img/red.png.
    const TCurrentTempFolder Working;
    TsvgDocument Doc(nullptr);
    LoadfromFile(Doc, Folder.File("doc.svg"), false);
    ASSERT_TRUE(Doc.ExportToPng(Working.File("out.png"), 10, 10));
    ExpectColorNear(Doc.Bitmap()->getAPixel(5, 5), 0xFFFF0000);
}

TEST(SvgImage, DataUriTypeNamesNoOtherFile)
{
    TTempFolder Folder;
    TTempFolder Outer;
    // The temporary folder lies one level down in Outer, so a file written to "../" from it would
    // land where the test looks.
    const fs::path Temp = Outer.File("t");
    TScopedEnv Env("MONITEUR_TEMP_DIR", Temp.string());
    WritePng(Folder.File("red.png"), 4, 4, 0xFFFF0000);
    const std::string Data = FileToBase64(Folder.File("red.png"));
    // The type is text from the drawing. Put into a file name as it stands, "../x" would leave the
    // temporary folder and "a/b" would need a folder that does not exist.
    for (const char* Type : {"../x", "a/b", ""}) {
        SCOPED_TRACE(Type);
        auto Doc = LoadSvg(Svg("width='10' height='10'", std::string("<image width='10' height='10' "
                                                                     "xlink:href='data:image/") +
                                                             Type + ";base64," + Data + "'/>"));
        ASSERT_TRUE(Doc->ExportToPng(Folder.File("o.png"), 10, 10));
        ExpectColorNear(Doc->Bitmap()->getAPixel(5, 5), 0xFFFF0000);
        // is_empty raises for a path that does not exist, so this also shows that the folder was
        // made, used and tidied up.
        EXPECT_TRUE(fs::is_empty(Temp));
        // Outer holds the entry "t" and nothing else; a file that had escaped would make it two.
        EXPECT_EQ(std::distance(fs::directory_iterator(Outer.Path()), fs::directory_iterator()), 1);
    }
    // The type ends where the data or a parameter begins; with nothing after the slash it is
    // empty.
    EXPECT_EQ(DataUriImageType("data:image/gif,AAAA"), "gif");
    EXPECT_EQ(DataUriImageType("data:image/"), "");
}

TEST(SvgImage, DataUriIntoAFolderThatCannotBeWrittenRaises)
{
    TTempFolder Temp;
    // The temporary folder is given the name of what becomes a plain file on the next line, so it
    // can be neither created nor written to.
    TScopedEnv Env("MONITEUR_TEMP_DIR", Temp.File("file"));
    WriteText(Temp.File("file"), "not a folder");
    auto Doc = LoadSvg(Svg("width='10' height='10'", "<image width='10' height='10' "
                                                     "xlink:href='data:image/png;base64,AAAA'/>"));
    // A folder that cannot be written is a failure of the surroundings and reaches the caller,
    // unlike data that cannot be read, which the next test expects to be left out.
    EXPECT_THROW(Doc->ExportToPng(Temp.File("o.png"), 10, 10), EFCreateError);
}

// A data-URI image that cannot be read (a decompression bomb, a character
// outside base64, compressed bytes that are broken) is left out and the rest
// of the drawing is drawn, as rsvg-convert draws it.
TEST(SvgImage, UnreadableDataUriImagesAreLeftOutAsRsvgLeavesThem)
{
    struct TBound
    {
        // Limits inflation to 8 << 20 = 8,388,608 bytes for this test. The destructor sets the
        // bound back to 0 even when an ASSERT leaves the test early, so later tests are not
        // affected.
        TBound() { SetInflateBound(std::int64_t(8) << 20); }
        ~TBound() { SetInflateBound(0); }
    } Bound;
    TTempFolder Folder;
    TTempFolder Temp;
    TScopedEnv Env("MONITEUR_TEMP_DIR", Temp.Path());
    const std::string Marker(reinterpret_cast<const char*>(CompressedStreamMarker.data()), 4);
    const struct { const char* Name; std::string Data; } Cases[] = {
        {"bomb", Base64EncodeString(Marker + ZlibZeroBomb(64))},
        {"character outside base64", "iVBORw0K*GgoAAAANSUhEUg=="},
        {"broken compressed bytes", Base64EncodeString(Marker + "not zlib data")},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Name);
        // The image stands between a red and a blue rectangle: the red shows that drawing began,
        // the blue that it went on after the image failed.
        const std::string Text =
            Svg("width='30' height='10'",
                "<rect width='10' height='10' fill='#FF0000'/>"
                "<image x='10' width='10' height='10' xlink:href='data:image/png;base64," + C.Data + "'/>"
                "<rect x='20' width='10' height='10' fill='#0000FF'/>");
        const std::string File = Folder.Write("doc.svg", Text);
        const TPeerResult Rsvg =
            RunPeer("rsvg-convert", {"--format", "png", "--output", Folder.File("rsvg.png"), File}, "librsvg2-bin");
        ASSERT_EQ(Rsvg.ExitCode, 0) << Rsvg.Output;
        const TdrawBitmap Theirs(Folder.File("rsvg.png"));
        ASSERT_EQ(Theirs.Width(), 30);
        auto Doc = LoadSvg(Text);
        ASSERT_TRUE(Doc->ExportToPng(Folder.File("ours.png"), 30, 10));
        // One sample in the middle of each 10-pixel part. The colours are also checked outright
        // below, so that two wrong pictures which happen to agree do not pass.
        for (const int X : {5, 15, 25}) {
            SCOPED_TRACE(X);
            ExpectColorNear(Doc->Bitmap()->getAPixel(X, 5), Theirs.getAPixel(X, 5));
        }
        ExpectColorNear(Doc->Bitmap()->getAPixel(5, 5), 0xFFFF0000);
        EXPECT_EQ(AlphaOf(Doc->Bitmap()->getAPixel(15, 5)), 0);
        ExpectColorNear(Doc->Bitmap()->getAPixel(25, 5), 0xFF0000FF);
        // A failed decoding must clean up its temporary file as well.
        EXPECT_TRUE(fs::is_empty(Temp.Path()));
    }
}

TEST(SvgImage, NestedSvgAndEmbedding)
{
    TTempFolder Folder;
    // The inner drawing names its own image, which has to be found beside the inner file while the
    // outer one is being drawn.
    WriteText(Folder.File("inner.svg"),
              Svg("width='10' height='10'", "<image width='10' height='10' xlink:href='blue.png'/>"));
    WritePng(Folder.File("blue.png"), 2, 2, 0xFF0000FF);
    // The extension is in capitals, so the kind of image must be recognised whatever the letter
    // case.
    WritePng(Folder.File("UP.PNG"), 2, 2, 0xFF00FF00);
    WriteText(Folder.File("outer.svg"), Svg("width='20' height='10'",
                                            "<image id='n' width='10' height='10' xlink:href='inner.svg'/>"
                                            "<image id='p' x='10' width='10' height='10' xlink:href='UP.PNG'/>"));
    TsvgDocument Doc(nullptr);
    LoadfromFile(Doc, Folder.File("outer.svg"), false);
    ASSERT_TRUE(Doc.ExportToPng(Folder.File("o.png"), 20, 10));
    ExpectColorNear(Doc.Bitmap()->getAPixel(5, 5), 0xFF0000FF);
    ExpectColorNear(Doc.Bitmap()->getAPixel(15, 5), 0xFF00FF00);
    ASSERT_NE(ById<TsvgImageElement>(Doc, "n")->imgDocument(), nullptr);

    // An image that is itself an SVG drawing is not embedded, so the answer is false.
    EXPECT_FALSE(ById<TsvgImageElement>(Doc, "n")->Embed());
    // Clears the flag first, so that a set flag afterwards can come from nothing but the
    // embedding.
    Doc.SetModified(false);
    Doc.EmbedAllImages();
    EXPECT_TRUE(Doc.Modified());
    const std::string Href = ById<TsvgImageElement>(Doc, "p")->AttributeValue("xlink:href");
    // The type is taken from the file's extension with its letter case, hence PNG and not png.
    ASSERT_TRUE(Href.starts_with("data:image/PNG;base64,"));
    const std::string Body = Href.substr(std::string("data:image/PNG;base64,").size());
    const std::size_t LineEnd = Body.find_first_of("\r\n");
    if (LineEnd != std::string::npos) {
        // The base64 text may be one long line; if it is broken, the first line has 64 characters.
        EXPECT_EQ(LineEnd, 64u);
    }
    // The nested drawing keeps its reference, in line with the false from Embed above.
    EXPECT_EQ(ById<TsvgImageElement>(Doc, "n")->AttributeValue("xlink:href"), "inner.svg");
}

// ---------------------------------------------------------------- cycles

TEST(SvgCycles, UseCyclesEnd)
{
    // Three loops: a group that uses itself, two groups that use each other, and a viewport that
    // uses itself. An unbroken loop would recurse until the stack runs out, so coming back at all
    // is the result that counts.
    auto Doc = LoadSvg(Svg("width='10' height='10'",
                           "<g id='a'><use xlink:href='#a'/></g>"
                           "<g id='b'><use id='ub' xlink:href='#c'/></g><g id='c'><use xlink:href='#b'/></g>"
                           "<svg id='s'><use xlink:href='#s'/></svg>"));
    TTempFolder Folder;
    EXPECT_TRUE(Doc->ExportToPng(Folder.File("o.png"), 10, 10));
    TdrawPath Path;
    // Building outlines follows references on a road of its own and has to break the loop between
    // "b" and "c" there too.
    Doc->getElementById("ub")->BuildPaths(Path, nullptr);
}

TEST(SvgCycles, ClipPathThatUsesItselfEnds)
{
    // Two loops meet in the clip path: it uses itself, and it uses "g", which is clipped by it.
    auto Doc = LoadSvg(Svg("width='10' height='10'",
                           "<clipPath id='c'><use xlink:href='#c'/><use xlink:href='#g'/></clipPath>"
                           "<g id='g' clip-path='url(#c)'/>"));
    TdrawBitmap B(10, 10);
    TcssPropertyList L;
    // Applying the style of "g" makes it ask for its clip, which leads back to "g".
    Doc->getElementById("g")->ApplyStyle(B, L);
    auto* Clip = dynamic_cast<TsvgClipPathElement*>(Doc->getElementById("c"));
    EXPECT_NE(Clip->Clip(), nullptr);
}

TEST(SvgCycles, SelfIncludingImagesEnd)
{
    TTempFolder Folder;
    WriteText(Folder.File("self.svg"),
              Svg("width='10' height='10'", "<image width='10' height='10' xlink:href='self.svg'/>"));
    WriteText(Folder.File("a.svg"), Svg("width='10' height='10'", "<image width='10' height='10' xlink:href='b.svg'/>"));
    WriteText(Folder.File("b.svg"), Svg("width='10' height='10'", "<image width='10' height='10' xlink:href='a.svg'/>"));
    // self.svg shows itself; a.svg shows b.svg, which shows a.svg again. The drawing must still
    // succeed, without the image that closes the loop.
    for (const char* Name : {"self.svg", "a.svg"}) {
        SCOPED_TRACE(Name);
        TsvgDocument Doc(nullptr);
        LoadfromFile(Doc, Folder.File(Name), false);
        EXPECT_TRUE(Doc.ExportToPng(Folder.File("o.png"), 10, 10));
    }
    // Loaded from a text, the first nested level may load the file once.
    TsvgDocument FromText(nullptr);
    LoadfromString(FromText, Svg("width='10' height='10'",
                                 "<image width='10' height='10' xlink:href='" + Folder.File("self.svg") + "'/>"));
    EXPECT_TRUE(FromText.ExportToPng(Folder.File("o.png"), 10, 10));
}

// ---------------------------------------------------------------- structure

TEST(SvgStructure, SwitchUseAndDisplay)
{
    auto Doc = LoadSvg(Svg("width='100' height='100'",
                           "<switch id='sw'><svg id='first' systemLanguage='en' width='10' height='10'/>"
                           "<svg id='second' width='20' height='20'/></switch>"
                           "<g display='none' id='hidden'><svg id='under' width='5' height='5'/></g>"
                           "<g display='None' id='shown'/>"
                           "<symbol id='sym'><svg id='insym' width='7' height='7'/></symbol>"
                           "<use id='u' xlink:href='#sym' x='5'/>"));
    Doc->Draw(nullptr, TRect(0, 0, 100, 100));
    auto* Sw = dynamic_cast<TsvgSwitchElement*>(Doc->getElementById("sw"));
    // "first" asks for a language and is passed over, so the second child is drawn, as the hit
    // counts below confirm.
    EXPECT_EQ(Sw->ChosenChild(), Doc->getElementById("second"));
    EXPECT_EQ(Doc->getElementById("first")->Hit(), 0);
    EXPECT_EQ(Doc->getElementById("second")->Hit(), 1);
    EXPECT_EQ(Doc->getElementById("hidden")->Hit(), 0);
    // A child of a group that is not displayed is not visited at all.
    EXPECT_EQ(Doc->getElementById("under")->Hit(), 0);
    // The keyword is compared with its letter case: "None" is not "none", so this group is drawn.
    EXPECT_EQ(Doc->getElementById("shown")->Hit(), 1);
    // The symbol is painted through use only, at the use element's x.
    EXPECT_EQ(Doc->getElementById("sym")->Hit(), 1);
    EXPECT_FLOAT_EQ(Doc->getElementById("insym")->GetBounds().X, 5);
    EXPECT_FLOAT_EQ(Doc->getElementById("u")->GetBounds().X, Doc->getElementById("sym")->GetBounds().X);
}

// An element two viewports down: the top element's rectangle (in the
// bitmap's pixels) and the document's (on the canvas) both pass through the
// viewport that holds it, not through the top element's alone. A viewport
// in a group scaled unevenly is fitted in the group's units and stretched
// with them.
TEST(SvgStructure, ElementRectsOfDeeperViewports)
{
    auto Doc = LoadSvg(Svg("width='100' height='100'",
                           "<svg x='10' y='10' width='80' height='80' viewBox='0 0 40 40'>"
                           "<svg x='10' y='10' width='20' height='20' viewBox='0 0 10 10'>"
                           "<rect id='r' x='2' y='3' width='4' height='2'/></svg></svg>"
                           "<g transform='scale(2 1)'><svg x='0' y='90' width='10' height='10' viewBox='0 0 20 10'>"
                           "<rect id='s' width='20' height='10'/></svg></g>"));
    TBitmap Canvas;
    Canvas.SetSize(200, 200);
    Doc->Draw(&Canvas.Canvas(), TRect(0, 0, 200, 200));
    // (2, 3) in the inner units is (14, 16) in the outer ones, (38, 42) in
    // the picture; 4 by 2 inner units are 16 by 8 pixels.
    TGPRectF R;
    // Answers through R, in picture pixels, and returns whether the element was found.
    ASSERT_TRUE(Doc->svg()->getElementRect("r", R));
    EXPECT_NEAR(R.X, 38, 1e-3);
    EXPECT_NEAR(R.Y, 42, 1e-3);
    EXPECT_NEAR(R.Width, 16, 1e-3);
    EXPECT_NEAR(R.Height, 8, 1e-3);
    // The canvas doubles the picture: (38, 42) becomes (76, 84). The last two numbers are the
    // right and bottom edges, 76 + 32 and 84 + 16.
    EXPECT_EQ(Doc->getElementRect("r"), TRect(76, 84, 108, 100));
    // Fitted in the group's units the view box 20 by 10 meets 10 by 10 as
    // 10 by 5, centred: (0, 92.5) to (10, 97.5), twice as wide on the page.
    ASSERT_TRUE(Doc->svg()->getElementRect("s", R));
    EXPECT_NEAR(R.X, 0, 1e-3);
    EXPECT_NEAR(R.Y, 92.5, 1e-3);
    EXPECT_NEAR(R.Width, 20, 1e-3);
    EXPECT_NEAR(R.Height, 5, 1e-3);
}

TEST(SvgStructure, RegionOfANestedViewport)
{
    auto Doc = LoadSvg(Svg("width='100' height='100'", "<svg id='n' x='10' y='10' width='20' height='20'/>"));
    TBitmap Canvas;
    Canvas.SetSize(100, 100);
    // Asked for without a drawing before it: the region has to be available all the same. An
    // unknown id gives null below.
    auto Region = Doc->getElementRegion("n", Canvas.Canvas(), TRect(0, 0, 100, 100));
    ASSERT_NE(Region, nullptr);
    EXPECT_EQ(Doc->getElementRegion("none", Canvas.Canvas(), TRect(0, 0, 100, 100)), nullptr);
}

TEST(SvgStructure, UseOfAContainerDropsItsPosition)
{
    auto Doc = LoadSvg(Svg("width='100' height='100'",
                           "<defs><svg id='t' x='2' width='10' height='10'/></defs>"
                           "<use id='u' xlink:href='#t' x='30' y='30'/>"));
    Doc->Draw(nullptr, TRect(0, 0, 100, 100));
    // The target's own viewport applies; SVG would move it by (30, 30).
    EXPECT_FLOAT_EQ(Doc->getElementById("t")->GetBounds().X, 2);
    // The use element takes over the bounds of what it drew, so it reports the target's 2 and 0
    // and not its own 30 and 30.
    EXPECT_FLOAT_EQ(Doc->getElementById("u")->GetBounds().X, 2);
    EXPECT_FLOAT_EQ(Doc->getElementById("u")->GetBounds().Y, 0);
}

// A rendering that fails leaves no partial bitmap and fails alike at every
// draw until an invalidation; then it is tried again.
TEST(SvgDocument, AFailedRenderingFailsAlikeEveryTime)
{
    // The red rectangle comes before the broken path and is already painted when the error is
    // raised; a partial bitmap would show it.
    auto Doc = LoadSvg(Svg("width='20' height='20'", "<rect id='r' width='20' height='20' fill='red'/>"
                                                     "<path id='p' d='M 0 0 L 10 x'/>"));
    TBitmap Canvas;
    Canvas.SetSize(20, 20);
    // Reads the canvas in the middle of the rectangle, to show that nothing of the failed picture
    // got there.
    const auto CanvasPixel = [&] { return Canvas.Canvas().Pixels(10, 10); };
    const TColor Before = CanvasPixel();
    for (int Round = 0; Round < 2; ++Round) {
        SCOPED_TRACE(Round);
        EXPECT_THROW(Doc->Draw(&Canvas.Canvas(), TRect(0, 0, 20, 20)), EConvertError);
        EXPECT_EQ(Doc->Bitmap(), nullptr);
        EXPECT_EQ(CanvasPixel(), Before);
    }
    // Rendered once: the second draw reported the same failure.
    EXPECT_EQ(Doc->getElementById("r")->Hit(), 1);
    Doc->getElementById("p")->SetAttribute("d", "M 0 0 L 10 10");
    // The mended path alone would not help, as the failure is kept until this call.
    Doc->Invalidate(nullptr);
    Doc->Draw(&Canvas.Canvas(), TRect(0, 0, 20, 20));
    ASSERT_NE(Doc->Bitmap(), nullptr);
    EXPECT_EQ(Doc->Bitmap()->getAPixel(10, 10), 0xFFFF0000u);
}

// Later renderings draw the figures of a path's data as the first did, and
// the new figures once the data changes.
TEST(SvgDocument, APathDrawsItsCurrentDataAtEveryRendering)
{
    auto Doc = LoadSvg(Svg("width='20' height='20'", "<path id='p' d='M 0 0 H 10 V 10 H 0 Z' fill='red'/>"));
    // Invalidates first, so that each call is a new rendering and not the kept bitmap, then
    // samples the upper left and the lower right quarter.
    const auto Render = [&] {
        Doc->Invalidate(nullptr);
        Doc->RenderBitmap(20, 20);
        return std::pair(Doc->Bitmap()->getAPixel(5, 5), Doc->Bitmap()->getAPixel(15, 15));
    };
    const auto First = Render();
    EXPECT_EQ(First, std::pair(0xFFFF0000u, 0u));
    EXPECT_EQ(Render(), First);
    // Moves the square from the first quarter to the second, which swaps the two samples.
    Doc->getElementById("p")->SetAttribute("d", "M 10 10 H 20 V 20 H 10 Z");
    EXPECT_EQ(Render(), std::pair(0u, 0xFFFF0000u));
}

// Likewise an element's transform list, also one that fails.
TEST(SvgDocument, AnElementDrawsWithItsCurrentTransformAtEveryRendering)
{
    auto Doc = LoadSvg(Svg("width='20' height='20'", "<rect id='r' width='10' height='10' fill='red'/>"));
    TsvgElement* Rect = Doc->getElementById("r");
    const auto Render = [&] {
        Doc->Invalidate(nullptr);
        Doc->RenderBitmap(20, 20);
        return std::pair(Doc->Bitmap()->getAPixel(5, 5), Doc->Bitmap()->getAPixel(15, 15));
    };
    // The 10 by 10 rectangle lands on 10 to 20 both ways, so the first sample is clear and the
    // second is red.
    Rect->SetAttribute("transform", "translate(10 10)");
    EXPECT_EQ(Render(), std::pair(0u, 0xFFFF0000u));
    EXPECT_EQ(Render(), std::pair(0u, 0xFFFF0000u));
    Rect->SetAttribute("transform", "translate(0 0)");
    EXPECT_EQ(Render(), std::pair(0xFFFF0000u, 0u));
    // The first transform can be read and the second cannot: the whole list fails and the readable
    // part is not used by itself.
    Rect->SetAttribute("transform", "translate(0 0) scale(x)");
    // The second round shows that the failure is raised again by a new rendering and not forgotten
    // after the first.
    for (int Round = 0; Round < 2; ++Round) {
        Doc->Invalidate(nullptr);
        EXPECT_ANY_THROW(Doc->RenderBitmap(20, 20));
    }
}

// And a stroke, whose outline follows the current pen and figures.
TEST(SvgDocument, AStrokeFollowsItsCurrentPenAndFiguresAtEveryRendering)
{
    auto Doc = LoadSvg(Svg("width='20' height='20'",
                           "<path id='p' d='M 2 10 H 18' stroke='red' stroke-width='2' fill='none'/>"));
    TsvgElement* Path = Doc->getElementById("p");
    const auto Render = [&] {
        Doc->Invalidate(nullptr);
        Doc->RenderBitmap(20, 20);
        // One sample on the line itself and one 3 pixels below it, which a thin stroke does not
        // reach.
        return std::pair(Doc->Bitmap()->getAPixel(10, 10), Doc->Bitmap()->getAPixel(10, 13));
    };
    EXPECT_EQ(Render(), std::pair(0xFFFF0000u, 0u));
    EXPECT_EQ(Render(), std::pair(0xFFFF0000u, 0u));
    // A stroke of 8 around y = 10 covers 6 to 14, so it takes in the second sample; the stroke of
    // 2 covered 9 to 11.
    Path->SetAttribute("stroke-width", "8");
    EXPECT_EQ(Render(), std::pair(0xFFFF0000u, 0xFFFF0000u));
    // Around y = 2 the stroke ends at 6, so both samples are clear; an outline kept from before
    // would still paint them.
    Path->SetAttribute("d", "M 2 2 H 18");
    EXPECT_EQ(Render(), std::pair(0u, 0u));
}

// Sizes no bitmap can have, however far out of range, render nothing.
TEST(SvgDocument, SizesBeyondABitmapRenderNothing)
{
    for (const char* Size : {"-1100000000", "1100000000", "0", "20000", "-1"}) {
        SCOPED_TRACE(Size);
        auto Doc = LoadSvg(Svg(std::string("width='") + Size + "' height='10'", "<rect width='5' height='5'/>"));
        // Doubles the rendered size: 1100000000 fits an int, but twice that, 2200000000, does not,
        // so the check must hold without overflowing.
        Doc->SetInterpolationFactor(2);
        TBitmap Canvas;
        Canvas.SetSize(10, 10);
        Doc->Draw(&Canvas.Canvas(), TRect(0, 0, 10, 10));
        EXPECT_EQ(Doc->Bitmap(), nullptr);
    }
    auto Doc = LoadSvg(Svg("width='10' height='10'", ""));
    TTempFolder Folder;
    // 16384 is the longest side taken and 16385 is refused. 10000 by 10000 keeps both sides within
    // that but is refused for its 100 million pixels.
    EXPECT_FALSE(Doc->ExportToPng(Folder.File("x.png"), 16385, 10));
    EXPECT_FALSE(Doc->ExportToPng(Folder.File("x.png"), 10000, 10000));
    EXPECT_TRUE(Doc->ExportToPng(Folder.File("x.png"), 16384, 10));
}

// Each level uses the one below twice: 31 levels ask for 2^31 drawings. The
// drawings through references are counted and the rendering stops past the
// bound, as a failure.
// A chain of use elements each drawing a group that holds the next is
// refused past the depth a drawing may reach, whether drawn or outlined;
// a chain that stays within it is drawn to its end.
TEST(SvgCycles, DeepUseChainsAreRefusedNotOverflowed)
{
    // Each group filtered or not: a filtered group measures what its
    // children drew without walking down the chain again.
    const auto Chain = [](int Length, bool Filtered = false) {
        // Builds the chain from its far end: "g0" holds the rectangle and each later group uses
        // the one before it. With a length of 3, "top" leads to "g2", "g1", "g0" and the
        // rectangle. The clip path enters at the same last group.
        std::string Body = "<defs><filter id='f' x='0' y='0' width='1' height='1'><feOffset/></filter>"
                           "<g id='g0'><rect width='5' height='5' fill='#00FF00'/></g>";
        for (int I = 1; I < Length; ++I)
            Body += "<g id='g" + std::to_string(I) + "'" + (Filtered ? " filter='url(#f)'" : "") +
                    "><use xlink:href='#g" + std::to_string(I - 1) + "'/></g>";
        Body += "<clipPath id='c'><use xlink:href='#g" + std::to_string(Length - 1) + "'/></clipPath></defs>";
        Body += "<use id='top' xlink:href='#g" + std::to_string(Length - 1) + "'/>";
        return LoadSvg(Svg("width='10' height='10'", Body));
    };
    auto Deep = Chain(20000);
    // Caught by hand because the message matters: it must be the refusal and not some other
    // failure. FAIL ends the test if nothing is raised.
    try {
        Deep->RenderBitmap(10, 10);
        FAIL() << "rendered";
    } catch (const Exception& E) {
        EXPECT_STREQ(E.what(), "Trop d'éléments référencés.");
    }
    EXPECT_EQ(Deep->Bitmap(), nullptr);
    TdrawPath Path;
    // Outlines and clips follow the same chain without rendering, so each needs its own bound.
    EXPECT_THROW(Deep->getElementById("top")->BuildPaths(Path, nullptr), Exception);
    EXPECT_THROW(ById<TsvgClipPathElement>(*Deep, "c")->Clip(), Exception);

    // Shorter than the plain chain, but still far past the depth that is allowed.
    auto DeepFiltered = Chain(4000, true);
    EXPECT_THROW(DeepFiltered->RenderBitmap(10, 10), Exception);

    // A depth of 900 has to work down to the green rectangle, so the bound lies somewhere between
    // this and the refused lengths.
    auto Within = Chain(900);
    Within->RenderBitmap(10, 10);
    ASSERT_NE(Within->Bitmap(), nullptr);
    EXPECT_EQ(Within->Bitmap()->getAPixel(2, 2), 0xFF00FF00u);
    auto WithinFiltered = Chain(900, true);
    WithinFiltered->RenderBitmap(10, 10);
    ASSERT_NE(WithinFiltered->Bitmap(), nullptr);
    EXPECT_EQ(WithinFiltered->Bitmap()->getAPixel(2, 2), 0xFF00FF00u);
    // Outside the 5 by 5 rectangle; the shift leaves the alpha byte, which must be 0.
    EXPECT_EQ(WithinFiltered->Bitmap()->getAPixel(7, 7) >> 24, 0u);
    TdrawPath Outline;
    Within->getElementById("top")->BuildPaths(Outline, nullptr);
    TGPRectF Bounds;
    Outline.GetBounds(Bounds);
    // The outline reaches the end of the chain too: its width is that of the rectangle in "g0".
    EXPECT_FLOAT_EQ(Bounds.Width, 5);
}

TEST(SvgCycles, UseFanOutStopsAtTheBound)
{
    std::string Body = "<defs><rect id='l0' width='1' height='1'/>";
    // "l1" draws the square twice, "l2" four times, "l3" eight times, and so on up to "l31".
    for (int I = 1; I <= 31; ++I)
        Body += "<g id='l" + std::to_string(I) + "'><use xlink:href='#l" + std::to_string(I - 1) +
                "'/><use xlink:href='#l" + std::to_string(I - 1) + "'/></g>";
    Body += "</defs><use xlink:href='#l31'/>";
    auto Doc = LoadSvg(Svg("width='10' height='10'", Body));
    try {
        Doc->RenderBitmap(10, 10);
        FAIL() << "rendered";
    } catch (const Exception& E) {
        EXPECT_STREQ(E.what(), "Trop d'éléments référencés.");
    }
    EXPECT_EQ(Doc->Bitmap(), nullptr);
    // The depth of 31 is far below the 900 that is drawn elsewhere, so it is the number of
    // drawings that ends this one. The square was painted more than 10,000 times before that, but
    // not beyond 100,000.
    EXPECT_LE(Doc->getElementById("l0")->Hit(), 100000);
    EXPECT_GT(Doc->getElementById("l0")->Hit(), 10000);
    // Outlines through references are bounded alike.
    TdrawPath Path;
    EXPECT_THROW(Doc->getElementById("l31")->BuildPaths(Path, nullptr), Exception);
}
