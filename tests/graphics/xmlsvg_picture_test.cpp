/*
 * Drives SVG pictures and the documents they hold through loading, copying, registry lookup,
 * drawing, hit tests and export. Most input is short inline markup, so expected pixels can be
 * worked out from it. Two small logs, hooked to OnProgress and OnEvent, record what is sent, and
 * the tests compare that record with exact values. The hit tests draw into a bitmap first, because
 * the points and rectangles they then ask about are pixels of that drawing, not user units.
 */
#include "xmlsvg.h"

#include "drawtest.h"

#include "streams.h"

#include "xmldocmapper.h"
#include "xmldocstore.h"

#include "testfiles.h"

#include <QRegion>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

namespace {

// View box and size agree, so one user unit is one document pixel. The rectangle spans 8 to 40 on
// both axes, which leaves a margin of 8 for points that must miss.
const std::string Icon48 = "<svg xmlns='http://www.w3.org/2000/svg' width='48' height='48' viewBox='0 0 48 48'>"
                           "<rect id='r' x='8' y='8' width='32' height='32' fill='red'/></svg>";

class TProgressLog : public TObject
{
public:
    void OnProgress(TObject*, TProgressStage Stage, std::uint8_t Percent, bool Redraw, const TRect& R,
                    const std::string& Msg)
    {
        ++Calls;
        LastStage = Stage;
        LastPercent = Percent;
        LastRedraw = Redraw;
        LastRect = R;
        LastMsg = Msg;
    }
    // The starting values differ from what RegistrationsAndProgress expects in each field, so a
    // handler that is not called, or an argument that is not stored, cannot pass. The rectangle
    // and message start filled because empty ones are expected.
    int Calls = 0;
    TProgressStage LastStage = psStarting;
    int LastPercent = 0;
    bool LastRedraw = false;
    TRect LastRect{1, 1, 1, 1};
    std::string LastMsg = "x";
};

class TEventLog : public TObject
{
public:
    void OnDoc(TsvgElement* Sender, TsvgEvent Event, int, int) { Events.emplace_back(Sender, Event); }
    std::vector<TsvgEvent> Of(const TsvgElement* E) const
    {
        std::vector<TsvgEvent> R;
        for (const auto& [Sender, Event] : Events)
            if (Sender == E)
                R.push_back(Event);
        return R;
    }
    std::vector<std::pair<TsvgElement*, TsvgEvent>> Events;
};

} // namespace

TEST(SvgGraphic, SizesAndRendering)
{
    TsvgGraphic Empty;
    EXPECT_TRUE(Empty.Empty());
    EXPECT_EQ(Empty.Width(), 0);
    EXPECT_EQ(Empty.Height(), 0);

    const TTempFolder Folder;
    const std::string File = Folder.Write("icon.svg", Icon48);
    TsvgGraphic G;
    G.LoadFromFile(File);
    EXPECT_FALSE(G.Empty());
    EXPECT_EQ(G.Width(), 48);
    EXPECT_EQ(G.Height(), 48);
    EXPECT_EQ(G.Document().FileName(), File);
    G.SetWidth(16);
    EXPECT_EQ(G.Width(), 16);
    EXPECT_EQ(G.Height(), 48);
    TBitmap Target;
    Target.SetSize(16, 48);
    Target.Canvas().StretchDraw(TRect(0, 0, 16, 48), &G);
    ASSERT_NE(G.Document().Bitmap(), nullptr);
    // Twice the document's 48 by 48: neither the width of 16 set above nor the 16 by 48 target
    // changes the size of the rendered bitmap.
    EXPECT_EQ(G.Document().Bitmap()->Width(), 96);
    EXPECT_EQ(G.Document().Bitmap()->Height(), 96);
    // Zero removes the override, and the document's own width answers again.
    G.SetWidth(0);
    EXPECT_EQ(G.Width(), 48);

    G.Assign(nullptr);
    EXPECT_TRUE(G.Empty());
}

TEST(SvgGraphic, StreamsAssignAndPictures)
{
    TMemoryStream Stream;
    const std::string Header = "HEADER";
    Stream.Write(Header.data(), Header.size());
    Stream.Write(Icon48.data(), Icon48.size());
    // Loading has to begin at the stream's position, here 6, behind the header. Read from 0, the
    // text would start with HEADER, which is not XML.
    Stream.SetPosition(static_cast<std::int64_t>(Header.size()));
    TsvgGraphic G;
    G.LoadFromStream(Stream);
    EXPECT_EQ(G.Width(), 48);

    TsvgGraphic Copy;
    Copy.Assign(&G);
    EXPECT_EQ(Copy.Height(), 48);
    ASSERT_NE(Copy.Document().getElementById("r"), nullptr);

    const TTempFolder Folder;
    const std::string File = Folder.Write("picture.SVG", Icon48);
    TPicture Picture;
    Picture.LoadFromFile(File);
    ASSERT_NE(dynamic_cast<TsvgGraphic*>(Picture.Graphic()), nullptr);
    EXPECT_EQ(Picture.Width(), 48);
}

TEST(SvgGraphic, RegistrationsAndProgress)
{
    const TxmlDocumentMetaInfo* Info = glbXMLDocumentMapper->FindByURI("http://www.w3.org/2000/svg");
    ASSERT_NE(Info, nullptr);
    EXPECT_EQ(Info->aClass, &TsvgDocument::ClassInfo);
    EXPECT_EQ(Info->Extension, ".svg");
    EXPECT_EQ(Info->Description, "Document SVG (Scalable Vector Graphics)");
    EXPECT_EQ(Info->Template, "<?xml version=\"1.0\" standalone=\"no\"?>\r\n"
                              "<svg width=\"100\" height=\"100\" viewBox=\"0 0 100 100\"\r\n"
                              "     xmlns=\"http://www.w3.org/2000/svg\">\r\n</svg>");
    EXPECT_EQ(glbXMLDocumentMapper->ExtensionToDocumentClass(".SVG"), &TsvgDocument::ClassInfo);
    EXPECT_EQ(TPicture::GraphicClassOfExtension("svg"), &TsvgGraphic::ClassInfo);

    TsvgGraphic G;
    TProgressLog Log;
    // Attached before the load, so the single call counted below covers loading and Invalidate
    // together.
    G.OnProgress = TProgressEvent(&Log, &TProgressLog::OnProgress);
    TMemoryStream S;
    S.Write(Icon48.data(), Icon48.size());
    S.SetPosition(0);
    G.LoadFromStream(S);
    G.Document().Invalidate(G.Document().getElementById("r"));
    EXPECT_EQ(Log.Calls, 1);
    EXPECT_EQ(Log.LastStage, psRunning);
    EXPECT_EQ(Log.LastPercent, 50);
    EXPECT_TRUE(Log.LastRedraw);
    EXPECT_EQ(Log.LastRect, TRect());
    EXPECT_EQ(Log.LastMsg, "");
}

// ---------------------------------------------------------------- hit tests

TEST(SvgHitTests, ElementsRectanglesRegionsAndMouse)
{
    auto Doc = std::make_unique<TsvgDocument>(nullptr);
    LoadfromString(*Doc, "<svg xmlns='http://www.w3.org/2000/svg' width='100' height='100'>"
                         "<g id='g'><rect id='a' x='10' y='10' width='20' height='20'/>"
                         "<rect id='b' x='60' y='10' width='20' height='20'/></g>"
                         "<circle id='c' cx='50' cy='70' r='10'/>"
                         "<svg id='n' x='0' y='80' width='20' height='20'/></svg>");
    TBitmap Canvas;
    Canvas.SetSize(200, 200);
    // 100 units over 200 pixels give a factor of 2 for the numbers below: b, 60 to 80 across and
    // 10 to 30 down, becomes 120, 20, 160, 60.
    Doc->Draw(&Canvas.Canvas(), TRect(0, 0, 200, 200));
    // The group's bounds hold both rectangles and answer first.
    EXPECT_EQ(Doc->getElementAtXY(40, 40), Doc->getElementById("g"));
    EXPECT_EQ(Doc->getElementAtXY(100, 140), Doc->getElementById("c"));
    // User point (95, 95) lies in the root alone, and the root is not given as an answer.
    EXPECT_EQ(Doc->getElementAtXY(190, 190), nullptr);
    EXPECT_EQ(Doc->getElementRect("b"), TRect(120, 20, 160, 60));
    EXPECT_EQ(Doc->getElementRect("c"), TRect(80, 120, 120, 160));

    auto Circle = Doc->getElementRegion("c", Canvas.Canvas(), TRect(0, 0, 200, 200));
    ASSERT_NE(Circle, nullptr);
    EXPECT_TRUE(Circle->contains(QPoint(100, 140)));
    // Inside the circle's bounds, which begin at (80, 120), but 18 pixels off the centre on both
    // axes, about 25 away with a radius of 20. The region therefore follows the outline and not
    // the box.
    EXPECT_FALSE(Circle->contains(QPoint(82, 122)));
    auto Nested = Doc->getElementRegion("n", Canvas.Canvas(), TRect(0, 0, 200, 200));
    ASSERT_NE(Nested, nullptr);

    TEventLog Log;
    Doc->OnEvent = TsvgEventNotify(&Log, &TEventLog::OnDoc);
    TsvgElement* A = Doc->getElementById("a");
    // The same point that getElementAtXY answered with the group: mouse input goes to the
    // rectangle under it, and the move must come first for the release to count as a click.
    Doc->MouseMove({}, 40, 40);
    Doc->MouseDown({}, 40, 40);
    Doc->MouseUp({}, 40, 40);
    EXPECT_EQ(Log.Of(A),
              (std::vector<TsvgEvent>{svgonMouseOver, svgonMouseMove, svgonMouseDown, svgonMouseUp, svgonClick}));
    // A press with no move before it: over and down, and its release no click.
    Log.Events.clear();
    TsvgElement* B = Doc->getElementById("b");
    Doc->MouseDown({}, 140, 40);
    Doc->MouseUp({}, 140, 40);
    EXPECT_EQ(Log.Of(B), (std::vector<TsvgEvent>{svgonMouseOver, svgonMouseDown}));
}

// Under a view box that scales, hit tests, bounds and mouse input meet in
// the one space getElementRect answers in: shapes, a group, an image, a
// nested viewport and the root itself.
TEST(SvgHitTests, UnderAScalingViewBox)
{
    auto Doc = std::make_unique<TsvgDocument>(nullptr);
    LoadfromString(*Doc, "<svg xmlns='http://www.w3.org/2000/svg' xmlns:xlink='http://www.w3.org/1999/xlink' "
                         "id='root' width='100' height='100' viewBox='0 0 50 50'>"
                         "<rect id='r' x='2' y='2' width='4' height='4'/>"
                         "<g id='g'><rect x='30' y='30' width='10' height='10'/></g>"
                         "<image id='i' x='20' y='0' width='10' height='10' xlink:href='" +
                             std::string(TEST_DATA_DIR) +
                             "/svg/red.png'/>"
                             "<svg id='n' x='0' y='40' width='10' height='10' viewBox='0 0 100 100'>"
                             "<rect id='nr' width='50' height='50'/></svg></svg>");
    TBitmap Canvas;
    // The view box of 50 units fills 100 pixels, a factor of 2. The inner viewport n scales by
    // another 0.1, so nr covers only 10 by 10 pixels.
    Canvas.SetSize(100, 100);
    Doc->Draw(&Canvas.Canvas(), TRect(0, 0, 100, 100));
    struct TCase
    {
        const char* Id;
        TRect Drawn;
        TPoint Inside;
        // A point inside the element when read in user units but outside its drawn rectangle. For
        // r, (3, 3) lies within 2 to 6, yet the drawing covers 4 to 12; an answer here would mean
        // that the two spaces were mixed.
        TPoint UserPointOutside;
    };
    // For n, (5, 85) also lies on nr, which is drawn from (0, 80) to (10, 90); the viewport is the
    // expected answer, not its child.
    for (const TCase& C :
         {TCase{"r", TRect(4, 4, 12, 12), {8, 8}, {3, 3}}, TCase{"g", TRect(60, 60, 80, 80), {70, 70}, {35, 35}},
          TCase{"i", TRect(40, 0, 60, 20), {50, 10}, {25, 5}}, TCase{"n", TRect(0, 80, 20, 100), {5, 85}, {5, 45}}}) {
        SCOPED_TRACE(C.Id);
        TsvgElement* E = Doc->getElementById(C.Id);
        EXPECT_EQ(Doc->getElementRect(C.Id), C.Drawn);
        EXPECT_EQ(Doc->getElementAtXY(C.Inside.X, C.Inside.Y), E);
        EXPECT_EQ(Doc->getElementAtXY(C.UserPointOutside.X, C.UserPointOutside.Y), nullptr);
    }
    // The root covers the picture without hiding what lies on it.
    EXPECT_EQ(Doc->getElementRect("root"), TRect(0, 0, 100, 100));
    EXPECT_EQ(Doc->getElementAtXY(90, 10), nullptr);

    TEventLog Log;
    Doc->OnEvent = TsvgEventNotify(&Log, &TEventLog::OnDoc);
    // On r, on the image, then on bare ground. The move to the next point is what sends
    // svgonMouseOut to the element just left.
    for (const TPoint P : {TPoint(8, 8), TPoint(50, 10), TPoint(90, 10)}) {
        Doc->MouseMove({}, P.X, P.Y);
        Doc->MouseDown({}, P.X, P.Y);
        Doc->MouseUp({}, P.X, P.Y);
    }
    const std::vector<TsvgEvent> Clicked{svgonMouseOver, svgonMouseMove, svgonMouseDown, svgonMouseUp, svgonClick};
    const std::vector<TsvgEvent> ClickedThenLeft{svgonMouseOver, svgonMouseMove, svgonMouseDown,
                                                 svgonMouseUp,   svgonClick,     svgonMouseOut};
    EXPECT_EQ(Log.Of(Doc->getElementById("r")), ClickedThenLeft);
    EXPECT_EQ(Log.Of(Doc->getElementById("i")), ClickedThenLeft);
    EXPECT_TRUE(Log.Of(Doc->getElementById("g")).empty());
    EXPECT_TRUE(Log.Of(Doc->getElementById("nr")).empty());
    // The root holds every point of the picture: it is clicked three times.
    std::vector<TsvgEvent> Root{svgonMouseOver};
    // One over and four events at each point make 13, with no out because the pointer stays within
    // the root.
    for (int I = 0; I < 3; ++I)
        Root.insert(Root.end(), {svgonMouseMove, svgonMouseDown, svgonMouseUp, svgonClick});
    EXPECT_EQ(Log.Of(Doc->svg()), Root);
}

// The picture class renders at twice the document size: a press on a shape
// drawn into a rectangle of the document's size finds it.
TEST(SvgHitTests, ThroughThePictureClass)
{
    const TTempFolder Folder;
    TsvgGraphic G;
    G.LoadFromFile(Folder.Write("icon.svg", Icon48));
    TBitmap Canvas;
    Canvas.SetSize(48, 48);
    Canvas.Canvas().Draw(0, 0, &G);
    TsvgElement* R = G.Document().getElementById("r");
    EXPECT_EQ(G.Document().getElementRect("r"), TRect(8, 8, 40, 40));
    EXPECT_EQ(G.Document().getElementAtXY(30, 30), R);
    // This point tells the two scales apart: as a pixel of the doubled bitmap 44 would be unit 22,
    // inside the rectangle, while in the drawn space it lies beyond 40.
    EXPECT_EQ(G.Document().getElementAtXY(44, 44), nullptr);
}

TEST(SvgGraphic, ExportToGraphicDrawsOverTheWholeBitmap)
{
    TsvgDocument Doc(nullptr);
    LoadfromString(Doc, Icon48);
    TBitmap Target;
    // The target has been given no size beforehand; the export sets it to the one asked for.
    Doc.ExportToGraphic(24, 24, Target);
    EXPECT_EQ(Target.Width(), 24);
    EXPECT_EQ(Target.Height(), 24);
}
