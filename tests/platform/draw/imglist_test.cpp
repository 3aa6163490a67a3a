/*
 * Checks TCustomImageList from the outside: pictures go in as strips, masked bitmaps, icons,
 * resources or a stored form, and come back as counts, as pixels drawn on a small white page, or
 * as a copied bitmap. Helpers paint the input bitmaps, count change notices and stand in for a
 * form that stores its components. Each test builds its own lists, so the tests share no state.
 * Within a test the order of calls matters, because indexes, counts and colours carry over from
 * one step to the next.
 */
#include "imglist.h"

#include "storedforms.h"
#include "streams.h"
#include "testfiles.h"

#include <QImage>

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

// Counts change notifications and remembers the last sender.
class TCounter : public TObject
{
public:
    void Changed(TObject* Sender)
    {
        ++Count;
        Last = Sender;
    }
    int Count = 0;
    TObject* Last = nullptr;
};

// A bitmap W x H in Background with a Size x Size square of Square at (X, Y).
std::unique_ptr<TBitmap> SquareBitmap(int W, int H, TColor Background, int X, int Y, int Size, TColor Square)
{
    // The background goes first because the square is painted over it. Passing the same colour
    // twice gives a plain bitmap, which several tests use when only the size matters.
    auto B = std::make_unique<TBitmap>(W, H);
    B->Canvas().Brush().SetColor(Background);
    B->Canvas().FillRect(Rect(0, 0, W, H));
    B->Canvas().Brush().SetColor(Square);
    B->Canvas().FillRect(Bounds(X, Y, Size, Size));
    return B;
}

// A root that stores the components it owns, as a form does.
class TTestForm : public TComponent
{
public:
    static const TClassInfo ClassInfo;
    TClass ClassType() const override { return &ClassInfo; }
    using TComponent::TComponent;

    void GetChildren(const TGetChildProc& Proc, TComponent* Root) override
    {
        // Only components owned by Root are handed on. When the form is itself the root, that
        // covers all it owns, which is how the lists in the stored-form tests reach the stream.
        for (int I = 0; I < ComponentCount(); ++I)
            if (Components(I)->Owner() == Root)
                Proc(Components(I));
    }
};
constinit const TClassInfo TTestForm::ClassInfo = MakeClassInfo<TTestForm>("TTestForm", &TComponent::ClassInfo);

class Page
{
public:
    // FCanvas takes the address of FImage, so FImage has to stay declared first: members are built
    // in declaration order and destroyed in reverse. A new QImage has undefined contents; after
    // the white fill, a pixel that reads clWhite was left untouched or painted white.
    Page() : FImage(40, 40, QImage::Format_RGB32), FCanvas(&FImage) { FImage.fill(Qt::white); }
    TCanvas& Canvas() { return FCanvas; }
    TColor Pixels(int X, int Y) { return FCanvas.Pixels(X, Y); }

private:
    QImage FImage;
    TCanvas FCanvas;
};

TEST(ImageList, StripWiderThanTheListGivesSeveralImages)
{
    TBitmap Strip;
    Strip.LoadFromResourceName("WZTREE");
    TCustomImageList List(nullptr, 16, 16);
    // The result is the index of the first image added, not the number added. The strip holds four
    // images, so the first call returns 0 and the second returns 4.
    EXPECT_EQ(List.AddMasked(&Strip, clFuchsia), 0);
    EXPECT_EQ(List.Count(), 4);
    EXPECT_EQ(List.AddMasked(&Strip, clFuchsia), 4);
    EXPECT_EQ(List.Count(), 8);

    Page P;
    List.Draw(P.Canvas(), 0, 0, 3);
    List.Draw(P.Canvas(), 20, 0, 1);
    EXPECT_EQ(P.Pixels(6, 6), clBlue);        // image 3: checked
    EXPECT_EQ(P.Pixels(2, 2), clWhite);
    EXPECT_EQ(P.Pixels(3, 3), clGray);
    EXPECT_EQ(P.Pixels(0, 0), clWhite);       // fuchsia is transparent
    EXPECT_EQ(P.Pixels(20 + 6, 6), clWhite);  // image 1: clear inside
    EXPECT_EQ(P.Pixels(20 + 12, 12), clSilver);
}

TEST(ImageList, AddSplitsByWidthAndUsesTheMask)
{
    auto Image = SquareBitmap(32, 16, clRed, 0, 0, 4, clBlue);
    auto Mask = SquareBitmap(32, 16, clBlack, 16, 0, 16, clWhite); // the second half transparent
    TCustomImageList List(nullptr, 16, 16);
    // The 32-pixel picture is cut into two 16-pixel images. White in the mask means transparent,
    // so image 0 is fully drawn and image 1 not at all. Page pixel (30, 10) is pixel (10, 10) of
    // image 1 and keeps the white of the page.
    EXPECT_EQ(List.Add(Image.get(), Mask.get()), 0);
    EXPECT_EQ(List.Count(), 2);
    Page P;
    List.Draw(P.Canvas(), 0, 0, 0);
    List.Draw(P.Canvas(), 20, 0, 1);
    EXPECT_EQ(P.Pixels(0, 0), clBlue);
    EXPECT_EQ(P.Pixels(10, 10), clRed);
    EXPECT_EQ(P.Pixels(30, 10), clWhite);

    // A picture narrower than the list is one image.
    auto Small = SquareBitmap(8, 8, clLime, 0, 0, 1, clLime);
    EXPECT_EQ(List.Add(Small.get(), nullptr), 2);
    EXPECT_EQ(List.Count(), 3);
    EXPECT_EQ(List.Add(nullptr, nullptr), -1);
}

TEST(ImageList, IconsAreScaledToTheList)
{
    TIcon Icon;
    Icon.LoadFromFile(std::string(TEST_DATA_DIR) + "/blue-corner.ico");
    TCustomImageList List(nullptr, 8, 8);
    EXPECT_EQ(List.AddIcon(&Icon), 0);
    EXPECT_EQ(List.AddIcon(nullptr), -1);
    Page P;
    List.Draw(P.Canvas(), 0, 0, 0);
    EXPECT_EQ(P.Pixels(1, 1), clBlue);    // the blue quarter, halved
    EXPECT_EQ(P.Pixels(6, 1), clWhite);   // transparent
    EXPECT_EQ(P.Pixels(9, 9), clWhite);   // outside the image
}

TEST(ImageList, SizeChangeEmptiesTheList)
{
    auto Image = SquareBitmap(48, 16, clRed, 0, 0, 1, clRed);
    TCustomImageList List(nullptr);
    EXPECT_EQ(List.Width(), 16);
    EXPECT_EQ(List.Height(), 16);
    // 48 pixels at a list width of 16 give three images.
    List.AddMasked(Image.get(), clNone);
    ASSERT_EQ(List.Count(), 3);
    List.SetWidth(16); // unchanged: kept
    EXPECT_EQ(List.Count(), 3);
    List.SetHeight(24);
    EXPECT_EQ(List.Count(), 0);
    List.AddMasked(Image.get(), clNone);
    List.SetWidth(32);
    EXPECT_EQ(List.Count(), 0);
}

TEST(ImageList, OverlaysAreDrawnOverTheImage)
{
    TCustomImageList List(nullptr, 16, 16);
    auto Base = SquareBitmap(16, 16, clRed, 0, 0, 1, clRed);
    auto Mark = SquareBitmap(16, 16, clFuchsia, 0, 0, 4, clBlue);
    List.AddMasked(Base.get(), clNone);
    List.AddMasked(Mark.get(), clFuchsia);
    // The first argument is the image, the second the overlay number. Numbers 0 and 15 are
    // accepted and 16 is refused. Image 2 is refused because the list holds only images 0 and 1.
    EXPECT_TRUE(List.Overlay(1, 0));
    EXPECT_TRUE(List.Overlay(1, 15));
    EXPECT_FALSE(List.Overlay(1, 16));
    EXPECT_FALSE(List.Overlay(2, 3));

    Page P;
    List.DrawOverlay(P.Canvas(), 0, 0, 0, 0);
    EXPECT_EQ(P.Pixels(1, 1), clBlue);
    // The mark is fuchsia here, hence masked, so the red base shows through.
    EXPECT_EQ(P.Pixels(8, 8), clRed);
    // An overlay number without an image draws the image alone.
    List.DrawOverlay(P.Canvas(), 20, 0, 0, 5);
    EXPECT_EQ(P.Pixels(21, 1), clRed);
}

TEST(ImageList, GetBitmapCopiesAnImage)
{
    TCustomImageList List(nullptr, 4, 4);
    auto Image = SquareBitmap(4, 4, clFuchsia, 0, 0, 2, clRed);
    List.AddMasked(Image.get(), clFuchsia);
    TBitmap Copy;
    // The list has one image, so index 1 is out of range and the call reports false.
    EXPECT_FALSE(List.GetBitmap(1, &Copy));
    ASSERT_TRUE(List.GetBitmap(0, &Copy));
    EXPECT_EQ(Copy.Width(), 4);
    EXPECT_EQ(Copy.Canvas().Pixels(0, 0), clRed);
    EXPECT_EQ(Copy.Canvas().Pixels(3, 3), clBlack); // masked, no background colour
    List.SetBkColor(clAqua);
    List.GetBitmap(0, &Copy);
    EXPECT_EQ(Copy.Canvas().Pixels(3, 3), clAqua);
}

TEST(ImageList, DrawingStyles)
{
    TCustomImageList List(nullptr, 4, 4);
    auto Image = SquareBitmap(4, 4, clFuchsia, 0, 0, 2, clRed);
    List.AddMasked(Image.get(), clFuchsia);

    // The three draws are 10 pixels apart and the images 4 wide, so page pixel (13, 3) is pixel
    // (3, 3) of the second draw.
    Page P;
    List.SetBkColor(clYellow);
    List.Draw(P.Canvas(), 0, 0, 0);                                  // normal: masked pixels in BkColor
    List.Draw(P.Canvas(), 10, 0, 0, dsTransparent, itImage);          // transparent: BkColor unused
    List.Draw(P.Canvas(), 20, 0, 0, dsNormal, itMask);                // the mask itself
    EXPECT_EQ(P.Pixels(0, 0), clRed);
    EXPECT_EQ(P.Pixels(3, 3), clYellow);
    EXPECT_EQ(P.Pixels(13, 3), clWhite);
    EXPECT_EQ(P.Pixels(20, 0), clBlack);
    EXPECT_EQ(P.Pixels(23, 3), clWhite);

    // The background colour must be off again, or the masked pixel at (3, 13) would not stay
    // white.
    List.SetBkColor(clNone);
    List.SetBlendColor(clBlue);
    List.Draw(P.Canvas(), 0, 10, 0, dsSelected, itImage);
    EXPECT_EQ(P.Pixels(0, 10), RGB(128, 0, 128)); // red half blended with blue
    EXPECT_EQ(P.Pixels(3, 13), clWhite);

    // Greyed: the shape in the button shadow colour, its highlight one pixel
    // further right and down.
    List.Draw(P.Canvas(), 0, 20, 0, false);
    EXPECT_EQ(P.Pixels(0, 20), ColorToRGB(clBtnShadow));
    // The shape covers pixels 0 to 1 each way. Moved by one it covers 1 to 2, so (2, 2) shows only
    // the highlight and (3, 3) is reached by neither.
    EXPECT_EQ(P.Pixels(2, 22), ColorToRGB(clBtnHighlight));
    EXPECT_EQ(P.Pixels(3, 23), clWhite);

    // Without a mask the whole image shows.
    List.SetMasked(false);
    List.Draw(P.Canvas(), 30, 30, 0);
    EXPECT_EQ(P.Pixels(33, 33), clFuchsia);
}

TEST(ImageList, ChangeLinksAreToldOfEveryChange)
{
    TCounter Counter;
    // Both objects are held by pointer so that the test can choose which one is destroyed first.
    auto List = std::make_unique<TCustomImageList>(nullptr, 16, 16);
    auto Link = std::make_unique<TChangeLink>();
    Link->OnChange = MakeMethod(&Counter, &TCounter::Changed);
    List->RegisterChanges(Link.get());
    EXPECT_EQ(Link->Sender(), List.get());

    auto Image = SquareBitmap(32, 16, clRed, 0, 0, 1, clRed);
    List->AddMasked(Image.get(), clNone);
    // Two images were added, but one call gives one notice.
    EXPECT_EQ(Counter.Count, 1);
    EXPECT_EQ(Counter.Last, List.get());
    List->Overlay(1, 0);
    List->SetBkColor(clYellow);
    List->SetBkColor(clYellow); // unchanged: no notice
    List->Delete(0);
    List->SetWidth(8);
    List->Clear();
    // One notice each for AddMasked, Overlay, the first SetBkColor, Delete, SetWidth and Clear.
    // Clear counts although the width change had already emptied the list.
    EXPECT_EQ(Counter.Count, 6);

    List->UnRegisterChanges(Link.get());
    EXPECT_EQ(Link->Sender(), nullptr);
    List->Clear();
    EXPECT_EQ(Counter.Count, 6);

    // A link that goes first unregisters itself; a list that goes first
    // leaves its links without a sender.
    List->RegisterChanges(Link.get());
    Link.reset();
    // With the link destroyed, this would call through a dangling pointer if the list still held
    // it.
    List->Clear();
    auto Second = std::make_unique<TChangeLink>();
    List->RegisterChanges(Second.get());
    List.reset();
    EXPECT_EQ(Second->Sender(), nullptr);
}

TEST(ImageList, StoredFormKeepsTheImages)
{
    auto Root = std::make_unique<TTestForm>(nullptr);
    // Root owns the list and frees it, so there is no delete here. The ownership is also what
    // makes GetChildren pass it to the writer.
    auto* List = new TCustomImageList(Root.get(), 16, 16);
    List->SetName("Images");
    List->SetBkColor(clYellow);
    TBitmap Strip;
    Strip.LoadFromResourceName("WZTREE");
    List->AddMasked(&Strip, clFuchsia);
    List->Overlay(3, 2);
    auto* Empty = new TCustomImageList(Root.get(), 8, 8);
    Empty->SetName("NoImages");

    TMemoryStream Stream;
    WriteComponent(Stream, Root.get());
    const std::string Text = ObjectBinaryToText(std::string_view(Stream.Memory(), static_cast<std::size_t>(Stream.Size())));
    EXPECT_NE(Text.find("Bitmap = {"), std::string::npos) << Text;
    // Only the list that has images stores them.
    EXPECT_EQ(Text.find("Bitmap"), Text.rfind("Bitmap")) << Text;

    // Writing left the position at the end, so reading needs a rewind.
    Stream.SetPosition(0);
    auto Copy = std::make_unique<TTestForm>(nullptr);
    ReadComponent(Stream, Copy.get());
    auto* Read = dynamic_cast<TCustomImageList*>(Copy->FindComponent("Images"));
    ASSERT_NE(Read, nullptr);
    EXPECT_EQ(Read->Count(), 4);
    EXPECT_EQ(Read->Width(), 16);
    EXPECT_EQ(Read->BkColor(), clYellow);
    Page P;
    // The yellow background colour was read back too, so a normal draw would turn the masked pixel
    // (0, 0) yellow. The transparent style keeps it white.
    Read->Draw(P.Canvas(), 0, 0, 3, dsTransparent, itImage);
    Read->DrawOverlay(P.Canvas(), 20, 20, 0, 2, dsTransparent, itImage);
    EXPECT_EQ(P.Pixels(6, 6), clBlue);
    EXPECT_EQ(P.Pixels(0, 0), clWhite);
    EXPECT_EQ(P.Pixels(26, 26), clBlue); // overlay 2 is image 3
    auto* ReadEmpty = dynamic_cast<TCustomImageList*>(Copy->FindComponent("NoImages"));
    ASSERT_NE(ReadEmpty, nullptr);
    EXPECT_EQ(ReadEmpty->Count(), 0);
    EXPECT_EQ(ReadEmpty->Width(), 8);
}

TEST(ImageList, DamagedStoredImagesRaise)
{
    auto Root = std::make_unique<TTestForm>(nullptr);
    auto* List = new TCustomImageList(Root.get(), 4, 4);
    List->SetName("Images");
    auto Image = SquareBitmap(4, 4, clRed, 0, 0, 1, clRed);
    List->AddMasked(Image.get(), clNone);
    TMemoryStream Stream;
    WriteComponent(Stream, Root.get());
    std::string Bytes(Stream.Memory(), static_cast<std::size_t>(Stream.Size()));
    const auto At = Bytes.find("MIL1");
    ASSERT_NE(At, std::string::npos);
    // One byte is replaced by another, so all lengths in the stream stay right and the image data
    // itself is what fails to read.
    Bytes[At] = 'X';
    TMemoryStream Damaged;
    Damaged.WriteBuffer(Bytes.data(), Bytes.size());
    Damaged.SetPosition(0);
    auto Copy = std::make_unique<TTestForm>(nullptr);
    try {
        ReadComponent(Damaged, Copy.get());
        // FAIL records the failure and returns without throwing, so the handler below sees only
        // what ReadComponent raises.
        FAIL() << "no exception";
    } catch (const EReadError& E) {
        EXPECT_EQ(E.Message(), "Failed to read ImageList data");
    }
}

TEST(ImageList, InstanceLoaderByKind)
{
    const std::string Data = TEST_DATA_DIR;
    const TTempFolder Folder;
    const std::string Png = Folder.File("cursor.png");
    QImage Arrow(16, 16, QImage::Format_ARGB32);
    Arrow.fill(Qt::red);
    Arrow.save(QString::fromStdString(Png), "PNG");

    TCustomImageList List(nullptr, 16, 16);
    EXPECT_TRUE(List.GetInstRes(TResType::rtBitmap, "WZTREE", 16, {}, clFuchsia));
    // The count is taken from the list, so the later checks depend only on the icon and the cursor
    // adding one image each.
    const int Strip = List.Count();
    EXPECT_GT(Strip, 0);
    // With lrFromFile the name is a path; without it, the name of a resource.
    EXPECT_TRUE(List.GetInstRes(TResType::rtIcon, Data + "/blue-corner.ico", 16, TLoadResources{lrFromFile}, clNone));
    EXPECT_TRUE(List.GetInstRes(TResType::rtCursor, Png, 16, TLoadResources{lrFromFile}, clNone));
    EXPECT_EQ(List.Count(), Strip + 2);
    // No cursor among the program's resources, a missing file, another width.
    EXPECT_FALSE(List.GetInstRes(TResType::rtCursor, "WZTREE", 16, {}, clNone));
    EXPECT_FALSE(List.GetInstRes(TResType::rtBitmap, Data + "/missing.bmp", 16, TLoadResources{lrFromFile}, clNone));
    EXPECT_FALSE(List.GetInstRes(TResType::rtBitmap, "NOSUCHBITMAP", 16, {}, clNone));
    EXPECT_FALSE(List.GetInstRes(TResType::rtBitmap, "WZTREE", 32, {}, clNone));
    // The four refused calls added nothing.
    EXPECT_EQ(List.Count(), Strip + 2);
}

} // namespace
