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
    EXPECT_EQ(G.Document().Bitmap()->Width(), 96);
    EXPECT_EQ(G.Document().Bitmap()->Height(), 96);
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
    Doc->Draw(&Canvas.Canvas(), TRect(0, 0, 200, 200));
    // The group's bounds hold both rectangles and answer first.
    EXPECT_EQ(Doc->getElementAtXY(40, 40), Doc->getElementById("g"));
    EXPECT_EQ(Doc->getElementAtXY(100, 140), Doc->getElementById("c"));
    EXPECT_EQ(Doc->getElementAtXY(190, 190), nullptr);
    EXPECT_EQ(Doc->getElementRect("b"), TRect(120, 20, 160, 60));
    EXPECT_EQ(Doc->getElementRect("c"), TRect(80, 120, 120, 160));

    auto Circle = Doc->getElementRegion("c", Canvas.Canvas(), TRect(0, 0, 200, 200));
    ASSERT_NE(Circle, nullptr);
    EXPECT_TRUE(Circle->contains(QPoint(100, 140)));
    EXPECT_FALSE(Circle->contains(QPoint(82, 122)));
    auto Nested = Doc->getElementRegion("n", Canvas.Canvas(), TRect(0, 0, 200, 200));
    ASSERT_NE(Nested, nullptr);

    TEventLog Log;
    Doc->OnEvent = TsvgEventNotify(&Log, &TEventLog::OnDoc);
    TsvgElement* A = Doc->getElementById("a");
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

TEST(SvgGraphic, ExportToGraphicDrawsOverTheWholeBitmap)
{
    TsvgDocument Doc(nullptr);
    LoadfromString(Doc, Icon48);
    TBitmap Target;
    Doc.ExportToGraphic(24, 24, Target);
    EXPECT_EQ(Target.Width(), 24);
    EXPECT_EQ(Target.Height(), 24);
}
