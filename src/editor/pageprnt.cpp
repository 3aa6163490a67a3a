// The page printer's stored properties, its pages, its construction and the page settings text.

#include "pageprnt.h"
#include "pageprnt_p.h"

#include "pgprnprg.h"

#include "format.h"
#include "typinfo.h"
#include "ustring.h"
#include "classes.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>
#include <vector>

using namespace pageprnt_detail;

namespace pageprnt_detail {

int RoundPixels(double Value)
{
    const double R = std::nearbyint(Value);
    // Written as a negated range test so that NaN, which fails every comparison, also ends up as
    // 0. Converting a double outside the range of int would be undefined behaviour.
    if (!(R > std::numeric_limits<int>::min() && R < std::numeric_limits<int>::max()))
        return 0;
    return static_cast<int>(R);
}

// Gives the byte offset of each character plus the text's length, so entry K is the byte length of
// the first K characters. For UTF-8 "aé" that is 0, 1, 3; an empty text gives the single entry 0.
// TextOut cuts at these offsets to keep characters whole.
std::vector<std::size_t> CodePointStarts(std::string_view Text)
{
    std::vector<std::size_t> Starts;
    for (std::size_t I = 0; I < Text.size();) {
        Starts.push_back(I);
        NextCodePoint(Text, I);
    }
    Starts.push_back(Text.size());
    return Starts;
}

// N separators give N + 1 pieces, empty ones included: "a||b" split at '|' gives "a", "" and "b".
// An empty text gives one empty piece, never an empty list.
std::vector<std::string> SplitAt(std::string_view Text, char Separator)
{
    std::vector<std::string> Pieces;
    std::size_t Start = 0;
    for (;;) {
        const std::size_t P = Text.find(Separator, Start);
        if (P == std::string_view::npos) {
            Pieces.emplace_back(Text.substr(Start));
            return Pieces;
        }
        Pieces.emplace_back(Text.substr(Start, P - Start));
        Start = P + 1;
    }
}

namespace {

// The code at P followed by the 8 upper-case hexadecimal digits a token
// writer puts there. Anything else is the text's own: cutting 8 bytes of it
// would lose words and split characters.
bool TokenAt(std::string_view Text, std::size_t P)
{
    // P must lie inside the text, as it does for both callers, or the unsigned subtraction would
    // wrap. With 9 bytes and P = 0, exactly 8 remain and the test passes.
    if (Text.size() - P - 1 < 8)
        return false;
    for (const char C : Text.substr(P + 1, 8))
        if (!((C >= '0' && C <= '9') || (C >= 'A' && C <= 'F')))
            return false;
    return true;
}

} // namespace

// Takes the first complete token anywhere in the text, one per call. When there is none, Text and
// Color stay as they were.
bool TakeColorToken(std::string& Text, char Code, TColor& Color)
{
    std::size_t P = Text.find(Code);
    // A code character without its digits belongs to the text, so the search goes on behind it.
    while (P != std::string::npos && !TokenAt(Text, P))
        P = Text.find(Code, P + 1);
    if (P == std::string::npos)
        return false;
    // Read before the erase, because the view points into Text itself.
    Color = HexTokenToColor(std::string_view(Text).substr(P + 1, 8));
    // Nine bytes: the code and its 8 digits.
    Text.erase(P, 9);
    return true;
}

// Unlike a colour token, a style token counts only at the very start of the text.
bool TakeStyleToken(std::string& Text, TFontStyles& Style)
{
    // At least one byte must follow the token: a text of exactly 9 bytes is left whole. Testing
    // the size first also keeps Text[0] from being read on an empty text.
    if (Text.size() <= 9 || Text[0] != TokStyle || !TokenAt(Text, 0))
        return false;
    Style = HexTokenToFontStyle(std::string_view(Text).substr(1, 8));
    Text.erase(0, 9);
    return true;
}

char AlignmentChar(TAlignment Value)
{
    switch (Value) {
    case taRightJustify: return '>';
    case taCenter: return '^';
    default: return '<';
    }
}

// The inverse of AlignmentChar. A character that is none of the three signs means left, so no
// input is refused.
TAlignment AlignmentOf(char C)
{
    switch (C) {
    case '>': return taRightJustify;
    case '^': return taCenter;
    default: return taLeftJustify;
    }
}

} // namespace pageprnt_detail

// "out.emf" with "(2)" gives "out(2).emf". A name without a dot gets the text at its end.
std::string InsertBeforeExtension(std::string_view FileName, std::string_view Text)
{
    const std::size_t Sep = FileName.find_last_of("\\/");
    // The dot is looked for only behind the last path separator, so "my.dir/page" counts as having
    // no extension.
    const std::size_t NameStart = Sep == std::string_view::npos ? 0 : Sep + 1;
    // The first dot of the name is taken, not the last: "a.tar.gz" with "(1)" becomes
    // "a(1).tar.gz".
    const std::size_t Dot = FileName.find('.', NameStart);
    std::string Result(FileName);
    if (Dot == std::string_view::npos)
        return Result.append(Text);
    return Result.insert(Dot, Text);
}

// TPrintProperties

constinit const TClassInfo TPrintProperties::ClassInfo =
    MakeClassInfo<TPrintProperties>("TPrintProperties", &TExporterProperties::ClassInfo);

// The page printer creates and holds this object through a unique_ptr, so the plain back pointer
// stays valid for the object's normal life.
TPrintProperties::TPrintProperties(TPagePrinter* APagePrinter)
    : TExporterProperties(nullptr), fPagePrinter(APagePrinter)
{
}

// Orientation, header and footer have no copy here; their accessors pass straight through to the
// page printer.
bool TPrintProperties::GetLandscape() const
{
    return fPagePrinter->Orientation() == poLandscape;
}

void TPrintProperties::SetLandscape(bool Value)
{
    fPagePrinter->SetOrientation(Value ? poLandscape : poPortrait);
}

void TPrintProperties::SetScaleFactor(int Value)
{
    // Below 1 the page would be laid out on no width at all (or a negative
    // one); far above the paper's size it would leave its lines none.
    Value = std::clamp(Value, 1, MaxScaleFactor);
    // Compared after the clamp, so a request for 0 while the factor is already 1 costs no new
    // layout.
    if (Value == fScaleFactor)
        return;
    fScaleFactor = Value;
    fPagePrinter->UpdateMetrics();
}

std::string TPrintProperties::GetHeaderText() const
{
    return fPagePrinter->Header();
}

void TPrintProperties::SetHeaderText(std::string_view Value)
{
    fPagePrinter->SetHeader(Value);
}

std::string TPrintProperties::GetFooterText() const
{
    return fPagePrinter->Footer();
}

void TPrintProperties::SetFooterText(std::string_view Value)
{
    fPagePrinter->SetFooter(Value);
}

// TTableColumn

namespace {

constexpr const char* AlignmentNames[] = {"taLeftJustify", "taRightJustify", "taCenter"};
constexpr TTypeInfo AlignmentType = MakeEnumType("TAlignment", AlignmentNames);

constexpr TPropInfo TableColumnProps[] = {
    Property<&TTableColumn::Width, &TTableColumn::SetWidth>("Width", TypeInfoDouble),
    Property<&TTableColumn::Alignment, &TTableColumn::SetAlignment>("Alignment", AlignmentType),
};

}  // namespace

constinit const TClassInfo TTableColumn::ClassInfo =
    MakeClassInfo<TTableColumn>("TTableColumn", &TCollectionItem::ClassInfo, TableColumnProps);

TTableColumn::TTableColumn(TCollection* Collection) : TCollectionItem(Collection) {}

// Copies through the setters, so a column that really changes tells its collection. A source of
// another type, or null, is left to the base class.
void TTableColumn::Assign(const TPersistent* Source)
{
    if (const auto* C = dynamic_cast<const TTableColumn*>(Source)) {
        SetWidth(C->fWidth);
        SetAlignment(C->fAlignment);
        return;
    }
    TCollectionItem::Assign(Source);
}

void TTableColumn::SetWidth(double Value)
{
    if (Value == fWidth)
        return;
    fWidth = Value;
    // False says that only this item changed, not the whole collection.
    Changed(false);
}

void TTableColumn::SetAlignment(TAlignment Value)
{
    if (Value == fAlignment)
        return;
    fAlignment = Value;
    Changed(false);
}

// The cast holds as long as columns live only in a TTableColumnList. A column without a collection
// has no page, and the callers below provide for that.
TPagePrinter* TTableColumn::Page() const
{
    return Collection() ? static_cast<TTableColumnList*>(Collection())->Page() : nullptr;
}

std::string TTableColumn::AsToken() const
{
    return std::string(1, AlignmentChar(fAlignment)) + FloatToStr(fWidth);
}

// The first character is the alignment and the rest the width: ">2.5" is right-aligned, 2.5 wide.
// A lone ">" takes the page's default column width, and an empty token means left with that
// default.
void TTableColumn::SetAsToken(std::string_view Value)
{
    const double Default = Page() ? Page()->DefaultColWidth() : 0;
    std::string Token(Value);
    if (Token.empty())
        Token = "<" + FloatToStr(Default);
    else if (Token.size() == 1)
        Token += FloatToStr(Default);
    SetAlignment(AlignmentOf(Token[0]));
    double Width = 0;
    // An unreadable width falls back to the default instead of throwing, so one bad token doesn't
    // stop the list from being read.
    if (!TryStrToFloat(std::string_view(Token).substr(1), Width))
        Width = Default;
    SetWidth(Width);
}

// The sign of the width is ignored here: -2 measures the same as 2. Without a page there is no
// resolution to convert with, so the result is 0.
int TTableColumn::PixelWidth() const
{
    return Page() ? Page()->MeasureUnitsToPixelsH(std::fabs(fWidth)) : 0;
}

// TTableColumnList

constinit const TClassInfo TTableColumnList::ClassInfo =
    MakeClassInfo<TTableColumnList>("TTableColumnList", &TCollection::ClassInfo);

// The class info passed to the base makes Add create TTableColumn items, which Page's cast depends
// on.
TTableColumnList::TTableColumnList(TPagePrinter* APage) : TCollection(&TTableColumn::ClassInfo), fPage(APage) {}

std::string TTableColumnList::AsToken() const
{
    std::string Result;
    for (int I = 0; I < Count(); ++I) {
        if (I > 0)
            Result += '|';
        Result += getItem(I)->AsToken();
    }
    return Result;
}

void TTableColumnList::SetAsToken(std::string_view Value)
{
    // Groups the clearing and adding into one update. Each way out, the exception included, must
    // call EndUpdate once, or the collection would stay locked in its updating state.
    BeginUpdate();
    try {
        Clear();
        // SplitAt returns at least one piece, so even an empty description leaves one left-aligned
        // column of the default width.
        for (const std::string& Piece : SplitAt(Value, fPage->TokenSeparatorChar()))
            Add()->SetAsToken(Piece);
    } catch (...) {
        EndUpdate();
        throw;
    }
    EndUpdate();
}

// Adds widths that are already whole pixels, so the total equals the sum of the single columns
// instead of a separately rounded total.
int TTableColumnList::PixelWidth() const
{
    int Sum = 0;
    for (int I = 0; I < Count(); ++I)
        Sum += getItem(I)->PixelWidth();
    return Sum;
}

// TPrintChunck

TPrintChunck::TPrintChunck(int AWidth, int AHeight) : fPage(std::make_unique<TMetafile>()), fWidth(AWidth)
{
    fPage->SetWidth(AWidth);
    fPage->SetHeight(AHeight);
}

// The explicit reset ends the canvas while the metafile still exists, whatever the order of the
// members.
TPrintChunck::~TPrintChunck()
{
    // The canvas completes the recording it draws on.
    fCanvas.reset();
}

// TPrintPages

TPrintPages::TPrintPages() = default;
TPrintPages::~TPrintPages() = default;

// The distance in X from one sheet's start to the next; the methods below subtract it to turn a
// position on the whole page into one on a sheet. The first sheet speaks for the others, and 0
// means there are no sheets or no usable width.
int TPrintPages::Pitch() const
{
    if (fSheets.empty())
        return 0;
    return fSheets[0]->Width() - fSheets[0]->Margin();
}

// Measures on the first sheet alone, which is enough because the font setters below treat all open
// canvases alike.
int TPrintPages::TextWidth(std::string_view Text)
{
    if (fSheets.empty() || !fSheets[0]->Canvas())
        return 0;
    return fSheets[0]->Canvas()->TextWidth(Text);
}

// Draws one line of text that may run across several sheets, cutting it between characters. Text
// left over after the last sheet is dropped.
void TPrintPages::TextOut(int X, int Y, int LineHeight, std::string_view Text)
{
    if (fSheets.empty() || !fSheets[0]->Canvas())
        return;
    // A nonzero LineHeight centres the text in the line: height 20 with letters 14 high moves Y
    // down by 3. Zero keeps Y as given.
    if (LineHeight != 0)
        Y += (LineHeight - fSheets[0]->Canvas()->TextHeight("A")) / 2;
    const int W = Pitch();
    std::size_t Sheet = 0;
    // Finds the sheet on which X falls. With a pitch of 100, X = 250 becomes X = 50 on the third
    // sheet, index 2. The W > 0 test keeps a zero pitch from stepping past all sheets.
    while (W > 0 && X >= W && Sheet < fSheets.size()) {
        X -= W;
        ++Sheet;
    }
    std::string_view Rest = Text;
    while (Sheet < fSheets.size() && !Rest.empty()) {
        TMetafileCanvas* C = fSheets[Sheet]->Canvas();
        if (!C)
            return;
        // The longest prefix ending before the sheet's edge; a sheet's first
        // character is drawn whole even when it is wider.
        const std::vector<std::size_t> Starts = CodePointStarts(Rest);
        // Lo and Hi count characters: Lo of them are known to fit, more than Hi are known not to.
        // The search relies on a longer prefix never being narrower.
        std::size_t Lo = 0, Hi = Starts.size() - 1;
        while (Lo < Hi) {
            // Rounded up so that Lo = Mid always advances. With Lo = 3 and Hi = 4, rounding down
            // would give 3 again and never end.
            const std::size_t Mid = (Lo + Hi + 1) / 2;
            if (X + C->TextWidth(Rest.substr(0, Starts[Mid])) < W)
                Lo = Mid;
            else
                Hi = Mid - 1;
        }
        // Without this a character wider than a sheet would be passed on from sheet to sheet and
        // never drawn. When X is above 0, nothing is forced and the whole rest moves to the next
        // sheet. Rest isn't empty here, so Starts[1] exists.
        if (Lo == 0 && X <= 0)
            Lo = 1;
        const std::string_view Head = Rest.substr(0, Starts[Lo]);
        if (!Head.empty()) {
            // A clear brush keeps the text from painting a background over what is already there;
            // the caller's style is put back afterwards.
            const TBrushStyle Saved = C->Brush().Style();
            C->Brush().SetStyle(bsClear);
            C->TextOut(X, Y, Head);
            C->Brush().SetStyle(Saved);
        }
        Rest.remove_prefix(Head.size());
        X = 0;
        ++Sheet;
    }
}

// How far the stroke extends beyond the line itself: a width of 1 gives 0, 3 and 4 give 2, and 5
// gives 3.
int TPrintPages::PenReach(TCanvas& C)
{
    // A pen wider than a pixel ends round, half its width past the line.
    return C.Pen().Width() > 1 ? (C.Pen().Width() + 1) / 2 : 0;
}

// Cuts a horizontal line into one stroke per sheet. With a pitch of 100 and a thin pen, 50 to 250
// is drawn as 50 to 100, then 0 to 100, then 0 to 50.
void TPrintPages::LineHorz(int Y, int X1, int X2)
{
    const int W = Pitch();
    std::size_t Sheet = 0;
    while (W > 0 && X1 >= W && Sheet < fSheets.size()) {
        X1 -= W;
        X2 -= W;
        ++Sheet;
    }
    for (; Sheet < fSheets.size() && X2 > 0; ++Sheet) {
        if (TMetafileCanvas* C = fSheets[Sheet]->Canvas()) {
            // The stroke stays on its sheet, ends and all.
            const int Reach = PenReach(*C);
            const int From = std::max(X1, Reach), To = std::min(X2, W - Reach);
            // A remainder shorter than the pen's reach is left out: with a reach of 2 and only 1
            // pixel left, From is 2 and To is 1.
            if (From <= To) {
                C->MoveTo(From, Y);
                C->LineTo(To, Y);
            }
        }
        X1 = 0;
        X2 -= W;
    }
}

void TPrintPages::LineVert(int X, int Y1, int Y2)
{
    const int W = Pitch();
    std::size_t Sheet = 0;
    // Stops at the last sheet, unlike the other loops, so that a line exactly on the page's right
    // edge is still drawn. With two sheets and a pitch of 100, X = 200 becomes 100 on the second
    // sheet, while 201 is beyond it and is dropped.
    while (W > 0 && X >= W && Sheet + 1 < fSheets.size()) {
        X -= W;
        ++Sheet;
    }
    // Beyond the last sheet's edge is beyond the paper.
    if (Sheet >= fSheets.size() || (W > 0 && X > W))
        return;
    if (TMetafileCanvas* C = fSheets[Sheet]->Canvas()) {
        const int Reach = PenReach(*C);
        // Pulls a thick line inwards so that its whole width stays on the sheet. The width test
        // comes first because std::clamp needs its lower bound not to exceed the upper one.
        X = W > 2 * Reach ? std::clamp(X, Reach, W - Reach) : X;
        C->MoveTo(X, Y1);
        C->LineTo(X, Y2);
    }
}

// Takes R by value because it is shifted from sheet to sheet. A brush fill has exact edges, so no
// pen reach is allowed for here.
void TPrintPages::FillRect(TColor Color, TRect R)
{
    const int W = Pitch();
    std::size_t Sheet = 0;
    while (W > 0 && R.Left >= W && Sheet < fSheets.size()) {
        R.Left -= W;
        R.Right -= W;
        ++Sheet;
    }
    for (; Sheet < fSheets.size() && R.Right > 0; ++Sheet) {
        if (TMetafileCanvas* C = fSheets[Sheet]->Canvas()) {
            const TColor SavedColor = C->Brush().Color();
            const TBrushStyle SavedStyle = C->Brush().Style();
            C->Brush().SetColor(Color);
            C->Brush().SetStyle(bsSolid);
            // The canvas keeps its brush between calls, so colour and style are restored on the
            // failing path as well.
            try {
                C->FillRect(TRect{R.Left, R.Top, std::min(W, R.Right), R.Bottom});
            } catch (...) {
                C->Brush().SetColor(SavedColor);
                C->Brush().SetStyle(SavedStyle);
                throw;
            }
            C->Brush().SetColor(SavedColor);
            C->Brush().SetStyle(SavedStyle);
        }
        // On the following sheets the rectangle goes on from the left edge.
        R.Left = 0;
        R.Right -= W;
    }
}

// This setter and those below reach each sheet with an open canvas, so that text and lines running
// over a sheet's edge look the same on both sides. Sheets already finished are passed over.
void TPrintPages::SetBrushStyle(TBrushStyle Value)
{
    for (auto& S : fSheets)
        if (S->Canvas())
            S->Canvas()->Brush().SetStyle(Value);
}

void TPrintPages::SetBackColor(TColor Value)
{
    for (auto& S : fSheets)
        if (S->Canvas())
            S->Canvas()->Brush().SetColor(Value);
}

void TPrintPages::SetTextColor(TColor Value)
{
    for (auto& S : fSheets)
        if (S->Canvas())
            S->Canvas()->Font().SetColor(Value);
}

void TPrintPages::SetFontStyle(TFontStyles Value)
{
    for (auto& S : fSheets)
        if (S->Canvas())
            S->Canvas()->Font().SetStyle(Value);
}

void TPrintPages::SetPenWidth(int Value)
{
    for (auto& S : fSheets)
        if (S->Canvas())
            S->Canvas()->Pen().SetWidth(Value);
}

void TPrintPages::CMFontChanged(const TFont& Font)
{
    for (auto& S : fSheets)
        if (S->Canvas())
            S->Canvas()->Font().Assign(&Font);
}

void TPrintPages::SetPixelsPerInch(int Resolution)
{
    for (auto& S : fSheets) {
        if (!S->Canvas())
            continue;
        TFont& F = S->Canvas()->Font();
        // The point size is read before the resolution changes and set again after it, so that the
        // pixel height is worked out anew. At 96 pixels per inch 10 points are about 13 pixels, at
        // 600 about 83.
        const int Size = F.Size();
        F.SetPixelsPerInch(Resolution);
        F.SetSize(Size);
    }
}

void TPrintPages::FinishPrint(std::string_view MetaFileName)
{
    // The canvases must go first: a metafile is complete only once its canvas is closed, and
    // saving comes after that. This happens even without a file name.
    for (auto& S : fSheets)
        S->fCanvas.reset();
    if (MetaFileName.empty())
        return;
    // A single sheet keeps the name as given; several are numbered from 1, so "page.emf" gives
    // "page(1).emf" and "page(2).emf".
    if (fSheets.size() == 1) {
        fSheets[0]->PrintPage()->SaveToFile(MetaFileName);
        return;
    }
    // The name is text, never a format: it may hold "%".
    for (std::size_t I = 0; I < fSheets.size(); ++I)
        fSheets[I]->PrintPage()->SaveToFile(
            InsertBeforeExtension(MetaFileName, "(" + IntToStr(static_cast<int>(I + 1)) + ")"));
}

// TPageList

TPageList::TPageList() = default;
TPageList::~TPageList() = default;

// TPagePrinter

namespace {

constexpr const char* MeasureUnitNames[] = {"muInches", "muMillimeters"};
constexpr TTypeInfo MeasureUnitType = MakeEnumType("TMeasureUnit", MeasureUnitNames);
constexpr const char* LineSpacingNames[] = {"lsHalfSpace", "lsSingleSpace", "lsSingleAndAHalf", "lsDoubleSpace",
                                            "lsNoSpace"};
constexpr TTypeInfo LineSpacingType = MakeEnumType("TLineSpacing", LineSpacingNames);
constexpr const char* PageBorderNames[] = {"pbTop", "pbBottom", "pbLeft", "pbRight"};
constexpr TTypeInfo PageBorderType = MakeEnumType("TPageBorder", PageBorderNames);
constexpr TTypeInfo PageBordersType = MakeSetType("TPageBorders", PageBorderType);
constexpr const char* ZoomLocationNames[] = {"zlTopLeft", "zlTopCenter", "zlCenter", "zlDesigned"};
constexpr TTypeInfo ZoomLocationType = MakeEnumType("TZoomLocation", ZoomLocationNames);
constexpr const char* OrientationNames[] = {"poPortrait", "poLandscape"};
constexpr TTypeInfo OrientationType = MakeEnumType("TPrinterOrientation", OrientationNames);
constexpr const char* PaperSizeNames[] = {
    "Default", "Letter", "LetterSmall", "Tabloid", "Ledger", "Legal", "Statement", "Executive", "A3", "A4",
    "A4Small", "A5", "B4", "B5", "Folio", "Quarto", "qr10X14", "qr11X17", "Note", "Env9", "Env10", "Env11",
    "Env12", "Env14", "CSheet", "DSheet", "ESheet", "Custom"};
constexpr TTypeInfo PaperSizeType = MakeEnumType("TPrinterPaperSize", PaperSizeNames);
constexpr TTypeInfo StoredFontType = MakeClassType("TFont", &TPersistent::ClassInfo);
constexpr TTypeInfo StringsType = MakeClassType("TStrings", &TStrings::ClassInfo);
// The full signed range is needed because system colours such as clBtnShadow have the top bit set
// and are negative as integers.
constexpr TTypeInfo ColorType = MakeOrdinalType(tkInteger, "TColor", INT32_MIN, INT32_MAX);

using PP = TPagePrinter;

// MeasureUnit comes first: a stored description sets the unit before the
// margins and widths expressed in it.
constexpr TPropInfo PagePrinterProps[] = {
    Property<&PP::MeasureUnit, &PP::SetMeasureUnit>("MeasureUnit", MeasureUnitType).WithDefault(muInches),
    Property<&PP::AbortOnCancel, &PP::SetAbortOnCancel>("AbortOnCancel", TypeInfoBoolean).WithDefault(false),
    Property<&PP::Alignment, &PP::SetAlignment>("Alignment", AlignmentType).WithDefault(taLeftJustify),
    Property<&PP::AutoFooterFont, &PP::SetAutoFooterFont>("AutoFooterFont", TypeInfoBoolean).WithDefault(true),
    Property<&PP::AutoHeaderFont, &PP::SetAutoHeaderFont>("AutoHeaderFont", TypeInfoBoolean).WithDefault(true),
    Property<&PP::Collate, &PP::SetCollate>("Collate", TypeInfoBoolean).WithDefault(true),
    Property<&PP::Copies, &PP::SetCopies>("Copies", TypeInfoInteger).WithDefault(1),
    Property<&PP::DefaultColWidth, &PP::SetDefaultColWidth>("DefaultColWidth", TypeInfoDouble),
    Property<&PP::MetaFile, &PP::SetMetaFile>("MetaFile", TypeInfoString),
    Property<&PP::FileName, &PP::SetFileName>("FileName", TypeInfoString),
    Property<&PP::FriendlyFooter, &PP::SetFriendlyFooter>("FriendlyFooter", TypeInfoString),
    Property<&PP::FriendlyHeader, &PP::SetFriendlyHeader>("FriendlyHeader", TypeInfoString),
    Property<&PP::Footer, &PP::SetFooter>("Footer", TypeInfoString).StoredWhen<&PP::IsFooterStored>(),
    Property<&PP::FooterFormat, &PP::SetFooterFormat>("FooterFormat", TypeInfoString),
    Property<&PP::StoredFooterFont, nullptr>("FooterFont", StoredFontType).StoredWhen<&PP::IsFooterFontStored>(),
    Property<&PP::GradientBackground, &PP::SetGradientBackground>("GradientBackground", TypeInfoBoolean)
        .WithDefault(true),
    Property<&PP::Header, &PP::SetHeader>("Header", TypeInfoString).StoredWhen<&PP::IsHeaderStored>(),
    Property<&PP::HeaderFormat, &PP::SetHeaderFormat>("HeaderFormat", TypeInfoString),
    Property<&PP::StoredHeaderFont, nullptr>("HeaderFont", StoredFontType).StoredWhen<&PP::IsHeaderFontStored>(),
    Property<&PP::StoredLines, &PP::SetLines>("Lines", StringsType),
    Property<&PP::LineSpacing, &PP::SetLineSpacing>("LineSpacing", LineSpacingType).WithDefault(lsSingleSpace),
    Property<&PP::MarginBottom, &PP::SetMarginBottom>("MarginBottom", TypeInfoDouble),
    Property<&PP::MarginLeft, &PP::SetMarginLeft>("MarginLeft", TypeInfoDouble),
    Property<&PP::MarginRight, &PP::SetMarginRight>("MarginRight", TypeInfoDouble),
    Property<&PP::MarginTop, &PP::SetMarginTop>("MarginTop", TypeInfoDouble),
    Property<&PP::StoredOrientation, &PP::SetOrientation>("Orientation", OrientationType).WithDefault(poPortrait),
    Property<&PP::StoredPaperSize, &PP::SetPaperSize>("PaperSize", PaperSizeType).WithDefault(Default),
    Property<&PP::PageHorz, &PP::SetPageHorz>("PageHorz", TypeInfoInteger).WithDefault(1),
    Property<&PP::PageBorderOffset, &PP::SetPageBorderOffset>("PageBorderOffset", TypeInfoDouble),
    Property<&PP::PageBorders, &PP::SetPageBorders>("PageBorders", PageBordersType),
    Property<&PP::MonoPage, &PP::SetMonoPage>("MonoPage", TypeInfoBoolean).WithDefault(false),
    Property<&PP::PrintToFile, &PP::SetPrintToFile>("PrintToFile", TypeInfoBoolean).WithDefault(false),
    Property<&PP::ProgressMessage, &PP::SetProgressMessage>("ProgressMessage", TypeInfoString),
    Property<&PP::ShadowColor, &PP::SetShadowColor>("ShadowColor", ColorType).WithDefault(clBtnShadow),
    Property<&PP::ShadowOffset, &PP::SetShadowOffset>("ShadowOffset", TypeInfoInteger).WithDefault(5),
    Property<&PP::ShowCancel, &PP::SetShowCancel>("ShowCancel", TypeInfoBoolean).WithDefault(true),
    Property<&PP::ShowMargins, &PP::SetShowMargins>("ShowMargins", TypeInfoBoolean).WithDefault(true),
    Property<&PP::ShowProgress, &PP::SetShowProgress>("ShowProgress", TypeInfoBoolean).WithDefault(true),
    Property<&PP::StoredTableFormat, &PP::SetTableFormat>("TableFormat", TypeInfoString),
    Property<&PP::TableGrid, &PP::SetTableGrid>("TableGrid", TypeInfoBoolean).WithDefault(false),
    Property<&PP::HorzGrid, &PP::SetHorzGrid>("HorzGrid", TypeInfoBoolean).WithDefault(false),
    Property<&PP::VertGrid, &PP::SetVertGrid>("VertGrid", TypeInfoBoolean).WithDefault(false),
    Property<&PP::TabSize, &PP::SetTabSize>("TabSize", TypeInfoInteger).WithDefault(8),
    Property<&PP::StoredTitle, &PP::SetTitle>("Title", TypeInfoString),
    Property<&PP::Title2, &PP::SetTitle2>("Title2", TypeInfoString),
    Property<&PP::TokenSeparator, &PP::SetTokenSeparator>("TokenSeparator", TypeInfoString),
    Property<&PP::ZoomLocation, &PP::SetZoomLocation>("ZoomLocation", ZoomLocationType).WithDefault(zlTopLeft),
    Property<&PP::ZoomPercent, &PP::SetZoomPercent>("ZoomPercent", TypeInfoInteger).WithDefault(100),
    EventProperty<&PP::OnNewLine>("OnNewLine", TypeInfoNotifyEvent),
    EventProperty<&PP::OnNewPage>("OnNewPage", TypeInfoNotifyEvent),
    EventProperty<&PP::OnSizeChange>("OnSizeChange", TypeInfoNotifyEvent),
};

}  // namespace

constinit const TClassInfo TPagePrinter::ClassInfo =
    MakeClassInfo<TPagePrinter>("TPagePrinter", &TScrollBox::ClassInfo, PagePrinterProps);

// The order matters: the helper objects come first because fonts, margins and pages build on them.
// Until the paint box exists, Resize and ScrollPositionChanged skip their work on it.
TPagePrinter::TPagePrinter(TComponent* AOwner) : TScrollBox(AOwner)
{
    fPrinter = SharedPrinter();
    fProperties = std::make_unique<TPrintProperties>(this);
    fColumns = std::make_unique<TTableColumnList>(this);
    fPages = std::make_unique<TPageList>();
    fHeaderFont = std::make_unique<TFont>();
    fFooterFont = std::make_unique<TFont>();
    fStoredHeaderFont = NewStoredFont(fHeaderFont.get());
    fStoredFooterFont = NewStoredFont(fFooterFont.get());

    TFont& F = Font();
    F.SetName("Courier New");
    F.SetSize(10);
    F.SetStyle({});
    // Copied explicitly, so header and footer start with the page's own font.
    fHeaderFont->Assign(&F);
    fFooterFont->Assign(&F);

    SetBounds(Left(), Top(), 89, 115);
    HorzScrollBar()->SetIncrement(16);
    VertScrollBar()->SetIncrement(16);
    HorzScrollBar()->SetTracking(true);
    VertScrollBar()->SetTracking(true);

    // Not owned: a stored description of the control holds no paint area.
    fPaintBox = new TPaintBox(nullptr);
    // With no owner, the paint box belongs to its parent, which destroys its child controls as VCL
    // windowed controls do.
    fPaintBox->SetParent(this);
    fPaintBox->OnPaint = TNotifyEvent(this, &TPagePrinter::PaintBoxPaint);

    fMarginTop = GutterTop();
    fMarginBottom = GutterBottom();
    fMarginLeft = GutterLeft();
    fMarginRight = GutterRight();
    // In the column notation this is one left-aligned column of width 1.
    SetTableFormat("<1");
    ResetPages(false);
    SetLineHeight();
    UpdateMetrics();
    // Cleared before the last call, so the scroll ranges are worked out for a control that counts
    // as complete.
    fStillCreating = false;
    UpdateScrollRanges();
}

TPagePrinter::~TPagePrinter()
{
    // An exception leaving a destructor would end the program, so a failure while finishing the
    // page stops here.
    try {
        FinishCurrentPage();
    } catch (...) {
        // A page that cannot be saved is lost with the control.
    }
    fFileVar.reset();
    // The pointer is nulled before the dialog is deleted, so code that runs during the deletion
    // finds no dialog.
    delete std::exchange(fPPPrnPrgDlg, nullptr);
}

// Properties arrive one at a time from a stored description; the page buffer and the view are
// rebuilt here once they are all in. The base class goes first to end its own loading state.
void TPagePrinter::Loaded()
{
    TScrollBox::Loaded();
    RefreshProperties();
    NewPageBuffer();
    UpdateScrollRanges();
    InvalidatePreview();
}

void TPagePrinter::Resize()
{
    TScrollBox::Resize();
    // A new size keeps the view where the user put it.
    if (fPaintBox)
        LayoutPaintBox();
}

void TPagePrinter::FontChanged()
{
    TScrollBox::FontChanged();
    // A missing header font means the constructor hasn't got that far yet; the rest of this method
    // needs objects it creates.
    if (!fHeaderFont)
        return;
    if (fPage) {
        fPage->CMFontChanged(Font());
        // Must follow the font copy, because it keeps the new font's point size while fitting it
        // to the printer's vertical resolution.
        fPage->SetPixelsPerInch(PixelsPerInchY());
    }
    SetLineHeight();
    // Header and footer follow the page's font only while their automatic flags are on; otherwise
    // a font set for them stays.
    if (fAutoHeaderFont)
        fHeaderFont->Assign(&Font());
    if (fAutoFooterFont)
        fFooterFont->Assign(&Font());
}

void TPagePrinter::ScrollPositionChanged()
{
    if (!fPaintBox)
        return;
    // Scrolling moves the paint box the opposite way: a position of 120 puts its left edge at
    // -120. Its size stays the same.
    fPaintBox->SetBounds(-HorzScrollBar()->Position(), -VertScrollBar()->Position(), fPaintBox->Width(),
                         fPaintBox->Height());
}

// Throws EPagePrinter with the caller's message while a print job runs and does nothing otherwise,
// so it has to be called before the change it guards.
void TPagePrinter::CheckNotPrinting(std::string_view Message) const
{
    if (fPrinting)
        throw EPagePrinter(std::string(Message));
}

// The page settings text

namespace {

// ListToParam compares with exactly "O", so these letters must stay in step with it.
std::string YesNo(bool Value)
{
    return Value ? "O" : "N";
}

}  // namespace

// Writes the settings as name=value lines, replacing whatever the list held. ListToParam finds
// them by name, so their order is free but their spelling isn't.
void TPagePrinter::ParamToList(TStrings* List)
{
    List->Clear();
    // The two values are spelled differently, one with the "po" prefix and one without, and
    // ListToParam expects exactly these forms.
    List->Add(Orientation() == poLandscape ? "Orientation=poLandscape" : "Orientation=Portrait");
    // The margins are plain numbers in the current measure unit. The unit itself isn't written, so
    // the text must be read back under the same one.
    List->Add("MarginLeft=" + FloatToStr(fMarginLeft));
    List->Add("MarginRight=" + FloatToStr(fMarginRight));
    List->Add("MarginTop=" + FloatToStr(fMarginTop));
    List->Add("MarginBottom=" + FloatToStr(fMarginBottom));
    List->Add("pbLeft=" + YesNo(fPageBorders.Contains(pbLeft)));
    List->Add("pbRight=" + YesNo(fPageBorders.Contains(pbRight)));
    List->Add("pbTop=" + YesNo(fPageBorders.Contains(pbTop)));
    List->Add("pbBottom=" + YesNo(fPageBorders.Contains(pbBottom)));
    List->Add("FriendlyHeader=" + fFriendlyHeader);
    List->Add("FriendlyFooter=" + fFriendlyFooter);
    List->Add("Title=" + Title());
}

void TPagePrinter::ListToParam(TStrings* List)
{
    // A missing or unknown orientation keeps the present one.
    const std::string Orient = List->Values("Orientation");
    if (Orient == "Portrait")
        SetOrientation(poPortrait);
    else if (Orient == "poLandscape")
        SetOrientation(poLandscape);

    // The first value that fails ends the margins; the others keep theirs.
    try {
        const std::pair<const char*, void (TPagePrinter::*)(double)> Margins[] = {
            {"MarginLeft", &TPagePrinter::SetMarginLeft},
            {"MarginRight", &TPagePrinter::SetMarginRight},
            {"MarginTop", &TPagePrinter::SetMarginTop},
            {"MarginBottom", &TPagePrinter::SetMarginBottom},
        };
        // The margins are set in table order. If MarginRight can't be read, the left margin is
        // already changed while right, top and bottom keep their values. An absent margin is
        // skipped.
        for (const auto& [Name, Setter] : Margins) {
            const std::string Value = List->Values(Name);
            if (!Value.empty())
                (this->*Setter)(StrToFloat(Value));
        }
    } catch (const Exception&) {
    }

    // Starts from an empty set, so a border missing from the list is switched off, whereas a
    // missing margin keeps its value.
    TPageBorders Borders;
    const std::pair<const char*, TPageBorder> Names[] = {
        {"pbLeft", pbLeft}, {"pbRight", pbRight}, {"pbTop", pbTop}, {"pbBottom", pbBottom}};
    for (const auto& [Name, Border] : Names)
        if (List->Values(Name) == "O")
            Borders.Include(Border);
    fPageBorders = Borders;

    // These three are set even when the list lacks them; an absent name reads as empty and clears
    // the text.
    SetFriendlyHeader(List->Values("FriendlyHeader"));
    SetFriendlyFooter(List->Values("FriendlyFooter"));
    SetTitle(List->Values("Title"));
}

namespace {

// Registering the class lets a stored description create the control by its class name;
// FinalizePagePrnt takes the registration back.
void InitializePagePrnt()
{
    RegisterClass(&TPagePrinter::ClassInfo);
}

void FinalizePagePrnt()
{
    UnRegisterClass(&TPagePrinter::ClassInfo);
}

}  // namespace

const TUnit UnitPagePrnt = {"pageprnt", &InitializePagePrnt, &FinalizePagePrnt, {&UnitClasses}};
