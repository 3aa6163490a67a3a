#include "pageprnt.h"

#include "richcoolbar.h"

#include "utranslate.h"

#include "pgprnprg.h"

#include "comctrls.h"
#include "forms.h"
#include "stdctrls.h"

#include "datetime.h"
#include "format.h"
#include "typinfo.h"
#include "ustring.h"
#include "classes.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <vector>

namespace {

// Control characters of the inline tokens of table lines.
constexpr char TokStyle = 3;
constexpr char TokCellBack = 4;
constexpr char TokCellText = 5;
constexpr char TokRowText = 6;
constexpr char TokRowBack = 7;
constexpr char TokKind = 2;
constexpr char TokIndent = 14;

constexpr int FallbackPixelsPerInch = 300;
constexpr std::string_view UnknownTitle = "<Unknown>";
constexpr std::string_view FinishMessage = "<FINISH>";

// Halves to even, as the platform's rounding of measures.
int RoundPixels(double Value)
{
    const double R = std::nearbyint(Value);
    if (!(R > std::numeric_limits<int>::min() && R < std::numeric_limits<int>::max()))
        return 0;
    return static_cast<int>(R);
}

// The byte offsets at which the code points of Text start, and its length:
// 0 first, one entry per character as CodePointCount counts them (a
// malformed sequence is one character), so that every cut at an entry stays
// inside the text whatever its bytes.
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

bool IsBreakChar(char C)
{
    return static_cast<unsigned char>(C) <= ' ';
}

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

void ReplaceAll(std::string& Text, std::string_view From, std::string_view To)
{
    std::size_t P = 0;
    while ((P = Text.find(From, P)) != std::string::npos) {
        Text.replace(P, From.size(), To);
        P += To.size();
    }
}

// Takes the first colour token of code Code (with at least 8 characters
// after it) out of Text; false when there is none.
bool TakeColorToken(std::string& Text, char Code, TColor& Color)
{
    const std::size_t P = Text.find(Code);
    if (P == std::string::npos || Text.size() - P - 1 < 8)
        return false;
    Color = HexTokenToColor(std::string_view(Text).substr(P + 1, 8));
    Text.erase(P, 9);
    return true;
}

// The style token, only at the start of a text longer than 9 characters.
bool TakeStyleToken(std::string& Text, TFontStyles& Style)
{
    if (Text.size() <= 9 || Text[0] != TokStyle)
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

bool IsAlignmentChar(char C)
{
    return C == '<' || C == '>' || C == '^';
}

TAlignment AlignmentOf(char C)
{
    switch (C) {
    case '>': return taRightJustify;
    case '^': return taCenter;
    default: return taLeftJustify;
    }
}

// The file's own name: after the last "\", ":" or "/".
std::string FileNamePart(std::string_view Path)
{
    const std::size_t P = Path.find_last_of("\\:/");
    return std::string(P == std::string_view::npos ? Path : Path.substr(P + 1));
}

// Restores a value when the scope ends, also on failure.
template <class T>
class TRestore
{
public:
    explicit TRestore(T& Ref) : FRef(Ref), FSaved(Ref) {}
    ~TRestore() { FRef = FSaved; }
    TRestore(const TRestore&) = delete;
    TRestore& operator=(const TRestore&) = delete;

private:
    T& FRef;
    T FSaved;
};

}  // namespace

std::string InsertBeforeExtension(std::string_view FileName, std::string_view Text)
{
    const std::size_t Sep = FileName.find_last_of("\\/");
    const std::size_t NameStart = Sep == std::string_view::npos ? 0 : Sep + 1;
    const std::size_t Dot = FileName.find('.', NameStart);
    std::string Result(FileName);
    if (Dot == std::string_view::npos)
        return Result.append(Text);
    return Result.insert(Dot, Text);
}

// TPrintProperties

constinit const TClassInfo TPrintProperties::ClassInfo =
    MakeClassInfo<TPrintProperties>("TPrintProperties", &TExporterProperties::ClassInfo);

TPrintProperties::TPrintProperties(TPagePrinter* APagePrinter)
    : TExporterProperties(nullptr), fPagePrinter(APagePrinter)
{
}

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
    if (Value == 0)
        Value = 1;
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
    Changed(false);
}

void TTableColumn::SetAlignment(TAlignment Value)
{
    if (Value == fAlignment)
        return;
    fAlignment = Value;
    Changed(false);
}

TPagePrinter* TTableColumn::Page() const
{
    return Collection() ? static_cast<TTableColumnList*>(Collection())->Page() : nullptr;
}

std::string TTableColumn::AsToken() const
{
    return std::string(1, AlignmentChar(fAlignment)) + FloatToStr(fWidth);
}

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
    if (!TryStrToFloat(std::string_view(Token).substr(1), Width))
        Width = Default;
    SetWidth(Width);
}

int TTableColumn::PixelWidth() const
{
    return Page() ? Page()->MeasureUnitsToPixelsH(std::fabs(fWidth)) : 0;
}

// TTableColumnList

constinit const TClassInfo TTableColumnList::ClassInfo =
    MakeClassInfo<TTableColumnList>("TTableColumnList", &TCollection::ClassInfo);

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
    BeginUpdate();
    try {
        Clear();
        for (const std::string& Piece : SplitAt(Value, fPage->TokenSeparatorChar()))
            Add()->SetAsToken(Piece);
    } catch (...) {
        EndUpdate();
        throw;
    }
    EndUpdate();
}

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

TPrintChunck::~TPrintChunck()
{
    // The canvas completes the recording it draws on.
    fCanvas.reset();
}

// TPrintPages

TPrintPages::TPrintPages() = default;
TPrintPages::~TPrintPages() = default;

int TPrintPages::Pitch() const
{
    if (fSheets.empty())
        return 0;
    return fSheets[0]->Width() - fSheets[0]->Margin();
}

int TPrintPages::TextWidth(std::string_view Text)
{
    if (fSheets.empty() || !fSheets[0]->Canvas())
        return 0;
    return fSheets[0]->Canvas()->TextWidth(Text);
}

void TPrintPages::TextOut(int X, int Y, int LineHeight, std::string_view Text)
{
    if (fSheets.empty() || !fSheets[0]->Canvas())
        return;
    if (LineHeight != 0)
        Y += (LineHeight - fSheets[0]->Canvas()->TextHeight("A")) / 2;
    const int W = Pitch();
    std::size_t Sheet = 0;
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
        std::size_t Lo = 0, Hi = Starts.size() - 1;
        while (Lo < Hi) {
            const std::size_t Mid = (Lo + Hi + 1) / 2;
            if (X + C->TextWidth(Rest.substr(0, Starts[Mid])) < W)
                Lo = Mid;
            else
                Hi = Mid - 1;
        }
        if (Lo == 0 && X <= 0)
            Lo = 1;
        const std::string_view Head = Rest.substr(0, Starts[Lo]);
        if (!Head.empty()) {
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
            C->MoveTo(X1, Y);
            C->LineTo(std::min(W, X2), Y);
        }
        X1 = 0;
        X2 -= W;
    }
}

void TPrintPages::LineVert(int X, int Y1, int Y2)
{
    const int W = Pitch();
    std::size_t Sheet = 0;
    while (W > 0 && X >= W && Sheet + 1 < fSheets.size()) {
        X -= W;
        ++Sheet;
    }
    if (Sheet >= fSheets.size())
        return;
    if (TMetafileCanvas* C = fSheets[Sheet]->Canvas()) {
        C->MoveTo(X, Y1);
        C->LineTo(X, Y2);
    }
}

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
        R.Left = 0;
        R.Right -= W;
    }
}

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
        const int Size = F.Size();
        F.SetPixelsPerInch(Resolution);
        F.SetSize(Size);
    }
}

void TPrintPages::FinishPrint(std::string_view MetaFileName)
{
    for (auto& S : fSheets)
        S->fCanvas.reset();
    if (MetaFileName.empty())
        return;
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
    fHeaderFont->Assign(&F);
    fFooterFont->Assign(&F);

    SetBounds(Left(), Top(), 89, 115);
    HorzScrollBar()->SetIncrement(16);
    VertScrollBar()->SetIncrement(16);
    HorzScrollBar()->SetTracking(true);
    VertScrollBar()->SetTracking(true);

    // Not owned: a stored description of the control holds no paint area.
    fPaintBox = new TPaintBox(nullptr);
    fPaintBox->SetParent(this);
    fPaintBox->OnPaint = TNotifyEvent(this, &TPagePrinter::PaintBoxPaint);

    fMarginTop = GutterTop();
    fMarginBottom = GutterBottom();
    fMarginLeft = GutterLeft();
    fMarginRight = GutterRight();
    SetTableFormat("<1");
    ResetPages(false);
    SetLineHeight();
    UpdateMetrics();
    fStillCreating = false;
    UpdateScrollRanges();
}

TPagePrinter::~TPagePrinter()
{
    try {
        FinishCurrentPage();
    } catch (...) {
        // A page that cannot be saved is lost with the control.
    }
    fFileVar.reset();
    delete std::exchange(fPPPrnPrgDlg, nullptr);
}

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
    if (!fHeaderFont)
        return;
    if (fPage) {
        fPage->CMFontChanged(Font());
        fPage->SetPixelsPerInch(PixelsPerInchY());
    }
    SetLineHeight();
    if (fAutoHeaderFont)
        fHeaderFont->Assign(&Font());
    if (fAutoFooterFont)
        fFooterFont->Assign(&Font());
}

void TPagePrinter::ScrollPositionChanged()
{
    if (!fPaintBox)
        return;
    fPaintBox->SetBounds(-HorzScrollBar()->Position(), -VertScrollBar()->Position(), fPaintBox->Width(),
                         fPaintBox->Height());
}

void TPagePrinter::CheckNotPrinting(std::string_view Message) const
{
    if (fPrinting)
        throw EPagePrinter(std::string(Message));
}

// Geometry

bool TPagePrinter::PrinterMetrics(TDeviceMetrics& Metrics)
{
    try {
        Metrics = fPrinter->Metrics();
        return Metrics.LogPixelsX > 0 && Metrics.LogPixelsY > 0;
    } catch (const EPrinter&) {
        return false;
    }
}

int TPagePrinter::PixelsPerInchX()
{
    TDeviceMetrics M;
    return PrinterMetrics(M) ? M.LogPixelsX : FallbackPixelsPerInch;
}

int TPagePrinter::PixelsPerInchY()
{
    TDeviceMetrics M;
    return PrinterMetrics(M) ? M.LogPixelsY : FallbackPixelsPerInch;
}

int TPagePrinter::MeasureUnitsToPixelsH(double Value)
{
    const double Inches = fMeasureUnit == muMillimeters ? Value / 25.4 : Value;
    return RoundPixels(Inches * PixelsPerInchX());
}

int TPagePrinter::MeasureUnitsToPixelsV(double Value)
{
    const double Inches = fMeasureUnit == muMillimeters ? Value / 25.4 : Value;
    return RoundPixels(Inches * PixelsPerInchY());
}

double TPagePrinter::PixelsToMeasureUnitsH(int Value)
{
    const double Inches = double(Value) / PixelsPerInchX();
    return fMeasureUnit == muMillimeters ? Inches * 25.4 : Inches;
}

double TPagePrinter::PixelsToMeasureUnitsV(int Value)
{
    const double Inches = double(Value) / PixelsPerInchY();
    return fMeasureUnit == muMillimeters ? Inches * 25.4 : Inches;
}

double TPagePrinter::Scaled(double Value)
{
    return Value * 100 / fProperties->ScaleFactor();
}

double TPagePrinter::PhysicalPageWidth()
{
    TDeviceMetrics M;
    if (!PrinterMetrics(M))
        return fMeasureUnit == muMillimeters ? 210 : 8.5;
    return PixelsToMeasureUnitsH(M.PhysicalWidth);
}

double TPagePrinter::PhysicalPageHeight()
{
    TDeviceMetrics M;
    if (!PrinterMetrics(M))
        return fMeasureUnit == muMillimeters ? 297 : 11;
    return PixelsToMeasureUnitsV(M.PhysicalHeight);
}

double TPagePrinter::GutterLeft()
{
    TDeviceMetrics M;
    if (!PrinterMetrics(M))
        return fMeasureUnit == muMillimeters ? 6 : 0.25;
    return PixelsToMeasureUnitsH(M.PhysicalOffsetX);
}

double TPagePrinter::GutterRight()
{
    return GutterLeft();
}

double TPagePrinter::GutterTop()
{
    TDeviceMetrics M;
    if (!PrinterMetrics(M))
        return fMeasureUnit == muMillimeters ? 6 : 0.25;
    return PixelsToMeasureUnitsV(M.PhysicalOffsetY);
}

double TPagePrinter::GutterBottom()
{
    return GutterTop();
}

double TPagePrinter::LogicalPageWidth()
{
    return fpageH * (Scaled(PhysicalPageWidth()) - GutterRight() - GutterLeft());
}

double TPagePrinter::AvailablePageWidth()
{
    TDeviceMetrics M;
    if (!PrinterMetrics(M))
        return Scaled(fMeasureUnit == muMillimeters ? 198 : 8);
    return Scaled(LogicalPageWidth() - GutterLeft() - GutterRight());
}

double TPagePrinter::AvailablePageHeight()
{
    TDeviceMetrics M;
    if (!PrinterMetrics(M))
        return Scaled(fMeasureUnit == muMillimeters ? 284 : 10.5);
    return Scaled(PhysicalPageHeight() - GutterTop() - GutterBottom());
}

double TPagePrinter::PrintableWidth()
{
    return LogicalPageWidth() - fMarginLeft - fMarginRight;
}

double TPagePrinter::PrintableHeight()
{
    return Scaled(PhysicalPageHeight()) - fMarginTop - fMarginBottom;
}

int TPagePrinter::PrintableWidthPixels()
{
    return UnitsToScreenH(PrintableWidth());
}

int TPagePrinter::LeftOffset()
{
    return MeasureUnitsToPixelsH(fMarginLeft - GutterLeft());
}

int TPagePrinter::RightOffset()
{
    return MeasureUnitsToPixelsH(fMarginRight - GutterRight());
}

int TPagePrinter::TopOffset()
{
    return MeasureUnitsToPixelsV(fMarginTop - GutterTop());
}

int TPagePrinter::BottomOffset()
{
    return MeasureUnitsToPixelsV(fMarginBottom - GutterBottom());
}

int TPagePrinter::UsableWidth()
{
    return MeasureUnitsToPixelsH(AvailablePageWidth()) - LeftOffset() - RightOffset();
}

int TPagePrinter::UsableHeight()
{
    return MeasureUnitsToPixelsV(AvailablePageHeight()) - TopOffset() - BottomOffset();
}

TPoint TPagePrinter::CanvasPosition()
{
    return TPoint{LeftOffset() + fCurrentX, TopOffset() + fCurrentY};
}

TCanvas* TPagePrinter::Canvas()
{
    if (!fPage || fPage->Count() == 0)
        return nullptr;
    return fPage->getPage(0)->Canvas();
}

void TPagePrinter::UpdateMetrics()
{
    fHeaderFormat = DefaultFormat(fHeader);
    fFooterFormat = DefaultFormat(fFooter);
}

void TPagePrinter::RefreshProperties()
{
    if (!fPrinting) {
        SetMarginTop(fMarginTop);
        SetMarginBottom(fMarginBottom);
        SetMarginLeft(fMarginLeft);
        SetMarginRight(fMarginRight);
    }
    ApplyPageResolution();
    SetLineHeight();
    if (!fFriendlyHeader.empty())
        ApplyFriendlyText(fFriendlyHeader, true);
    if (!fFriendlyFooter.empty())
        ApplyFriendlyText(fFriendlyFooter, false);
}

void TPagePrinter::ApplyPageResolution()
{
    if (fPage)
        fPage->SetPixelsPerInch(PixelsPerInchY());
}

double TPagePrinter::ClampMargin(double Value, double Low, double High)
{
    if (Value > High)
        Value = High;
    if (Value < Low)
        Value = Low;
    return Value;
}

void TPagePrinter::SetMarginTop(double Value)
{
    CheckNotPrinting("Unable to change top margin while printing");
    fMarginTop = ClampMargin(Value, GutterTop(), PhysicalPageHeight() - GutterBottom());
    InvalidatePreview();
}

void TPagePrinter::SetMarginBottom(double Value)
{
    CheckNotPrinting("Unable to change bottom margin while printing");
    fMarginBottom = ClampMargin(Value, GutterBottom(), PhysicalPageHeight() - GutterTop());
    InvalidatePreview();
}

void TPagePrinter::SetMarginLeft(double Value)
{
    CheckNotPrinting("Unable to change left margin while printing");
    fMarginLeft = ClampMargin(Value, GutterLeft(), LogicalPageWidth() - GutterRight());
    InvalidatePreview();
}

void TPagePrinter::SetMarginRight(double Value)
{
    CheckNotPrinting("Unable to change right margin while printing");
    fMarginRight = ClampMargin(Value, GutterRight(), LogicalPageWidth() - GutterLeft());
    InvalidatePreview();
}

void TPagePrinter::SetMeasureUnit(TMeasureUnit Value)
{
    if (Value == fMeasureUnit)
        return;
    fMeasureUnit = Value;
    if (fStillCreating)
        return;
    const double Factor = Value == muMillimeters ? 25.4 : 1 / 25.4;
    SetMarginTop(fMarginTop * Factor);
    SetMarginBottom(fMarginBottom * Factor);
    SetMarginLeft(fMarginLeft * Factor);
    SetMarginRight(fMarginRight * Factor);
    SetPageBorderOffset(fPageBorderOffset * Factor);
    SetDefaultColWidth(fDefaultColWidth * Factor);
    RefreshProperties();
    if (fFriendlyFooter.empty())
        fFooterFormat = NormalizeColumnFormat(fFooterFormat, true);
    if (fFriendlyHeader.empty())
        fHeaderFormat = NormalizeColumnFormat(fHeaderFormat, true);
    // The table columns keep their physical widths.
    for (int I = 0; I < fColumns->Count(); ++I) {
        TTableColumn* C = fColumns->getItem(I);
        C->SetWidth(C->Width() * Factor);
    }
}

bool TPagePrinter::HasPrinter()
{
    try {
        return fPrinter->PrinterIndex() >= 0;
    } catch (const EPrinter&) {
        return false;
    }
}

std::string TPagePrinter::Title()
{
    if (!HasPrinter())
        return std::string(UnknownTitle);
    return fPrinter->Title;
}

void TPagePrinter::SetTitle(std::string_view Value)
{
    if (HasPrinter())
        fPrinter->Title = Value;
}

TPrinterOrientation TPagePrinter::Orientation()
{
    try {
        return fPrinter->Orientation();
    } catch (const EPrinter&) {
        return poPortrait;
    }
}

void TPagePrinter::SetOrientation(TPrinterOrientation Value)
{
    CheckNotPrinting("Unable to change orientation while printing");
    if (Value == Orientation())
        return;
    try {
        fPrinter->SetOrientation(Value);
        UpdateMetrics();
        UpdateScrollRanges();
        InvalidatePreview();
    } catch (const EPrinter&) {
        // Without a printer the orientation stays portrait.
    }
}

namespace {

constexpr short PaperCodes[] = {0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13,
                                14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 256};

}  // namespace

TPrinterPaperSize TPagePrinter::PaperSize()
{
    try {
        std::string Device, Driver, Port;
        TDeviceMode* Mode = nullptr;
        fPrinter->GetPrinter(Device, Driver, Port, Mode);
        if (!Mode)
            return Default;
        for (std::size_t I = 0; I < std::size(PaperCodes); ++I)
            if (PaperCodes[I] == Mode->dmPaperSize)
                return static_cast<TPrinterPaperSize>(I);
    } catch (const EPrinter&) {
    }
    return Default;
}

void TPagePrinter::SetPaperSize(TPrinterPaperSize Value)
{
    CheckNotPrinting("Unable to change paper size while printing");
    // Rewriting the copy count makes the printer build its device mode.
    fPrinter->SetCopies(fPrinter->Copies());
    std::string Device, Driver, Port;
    TDeviceMode* Mode = nullptr;
    fPrinter->GetPrinter(Device, Driver, Port, Mode);
    if (!Mode)
        return;
    Mode->dmFields |= DM_PAPERSIZE;
    Mode->dmPaperSize = PaperCodes[Value];
    UpdateScrollRanges();
    InvalidatePreview();
}

void TPagePrinter::SetLineHeight()
{
    // The character height of the writing font at the printer's resolution.
    const int Height = std::abs(RoundPixels(double(Font().Size()) * PixelsPerInchY() / 72));
    switch (fLineSpacing) {
    case lsHalfSpace: fLineSpace = Height / 2; break;
    case lsSingleSpace: fLineSpace = Height; break;
    case lsSingleAndAHalf: fLineSpace = Height + Height / 2; break;
    case lsDoubleSpace: fLineSpace = 2 * Height; break;
    case lsNoSpace: break;
    }
}

void TPagePrinter::SetLineSpacing(TLineSpacing Value)
{
    fLineSpacing = Value;
    SetLineHeight();
}

void TPagePrinter::SetAutoHeaderFont(bool Value)
{
    fAutoHeaderFont = Value;
    if (Value && !HasState(csLoading))
        fHeaderFont->Assign(&Font());
}

void TPagePrinter::SetAutoFooterFont(bool Value)
{
    fAutoFooterFont = Value;
    if (Value && !HasState(csLoading))
        fFooterFont->Assign(&Font());
}

void TPagePrinter::SetHeaderFont(const TFont& Value)
{
    fHeaderFont->Assign(&Value);
}

void TPagePrinter::SetFooterFont(const TFont& Value)
{
    fFooterFont->Assign(&Value);
}

void TPagePrinter::SetCopies(int Value)
{
    fCopies = Value <= 0 ? 1 : Value;
}

void TPagePrinter::SetPrintFromPage(int Value)
{
    fPrintFromPage = Value;
    if (fPrintToPage != 0 && fPrintFromPage > fPrintToPage)
        fPrintToPage = fPrintFromPage;
}

void TPagePrinter::SetPrintToPage(int Value)
{
    fPrintToPage = Value;
    if (fPrintToPage != 0 && fPrintToPage < fPrintFromPage)
        fPrintFromPage = fPrintToPage;
}

void TPagePrinter::SetMetaFile(std::string_view Value)
{
    CheckNotPrinting("Can't change MetaName while printing");
    fMetaFile = Value;
}

void TPagePrinter::SetFileName(std::string_view Value)
{
    CheckNotPrinting("Can't change FileName while printing");
    fFileName = Value;
}

void TPagePrinter::SetPrintToFile(bool Value)
{
    CheckNotPrinting("Can't change PrintToFile while printing");
    fPrintToFile = Value;
}

void TPagePrinter::SetPageHorz(int Value)
{
    Value = std::max(1, Value);
    if (Value == fpageH)
        return;
    fpageH = Value;
    if (!fPrinting)
        NewPageBuffer();
    UpdateScrollRanges();
    InvalidatePreview();
}

void TPagePrinter::SetTokenSeparator(std::string_view Value)
{
    fTokenSeparator = Value.empty() ? '|' : Value[0];
}

TStrings* TPagePrinter::Lines()
{
    if (!fLines)
        fLines = std::make_unique<TStringList>();
    return fLines.get();
}

void TPagePrinter::SetLines(TStrings* Value)
{
    if (!Value) {
        fLines.reset();
        return;
    }
    Lines()->Assign(*Value);
}

bool TPagePrinter::Printing() const
{
    return fPrintToFile ? fPrintingToFile : fPrinting;
}

void TPagePrinter::SetProperties(TExporterProperties* Value)
{
    fProperties->Assign(Value);
}

void TPagePrinter::SetFontStyle(TFontStyles Value)
{
    TFont F;
    F.Assign(&Font());
    F.SetStyle(Value);
    Font().Assign(&F);
}

std::string TPagePrinter::RowBackColorToken(TColor Color)
{
    return Color == NoExporterColor ? std::string() : std::string(1, TokRowBack) + ColorToHexToken(Color);
}

std::string TPagePrinter::RowTextColorToken(TColor Color)
{
    return Color == NoExporterColor ? std::string() : std::string(1, TokRowText) + ColorToHexToken(Color);
}

std::string TPagePrinter::CellBackColorToken(TColor Color)
{
    return Color == NoExporterColor ? std::string() : std::string(1, TokCellBack) + ColorToHexToken(Color);
}

std::string TPagePrinter::CellTextColorToken(TColor Color)
{
    return Color == NoExporterColor ? std::string() : std::string(1, TokCellText) + ColorToHexToken(Color);
}

std::string TPagePrinter::FontStyleToken(TFontStyles Style)
{
    return Style.Empty() ? std::string() : std::string(1, TokStyle) + FontStyleToHexToken(Style);
}

std::string TPagePrinter::IndentToken(double Indent)
{
    return DelimitNumber(TokIndent, Indent);
}

// Repainting

void TPagePrinter::BeginUpdate()
{
    ++fUpdateRefCount;
}

void TPagePrinter::EndUpdate()
{
    if (fUpdateRefCount > 0 && --fUpdateRefCount == 0)
        InvalidatePreview();
}

void TPagePrinter::InvalidatePreview()
{
    if (fUpdateRefCount > 0 || !fPaintBox)
        return;
    fPaintBox->Invalidate();
}

// Lines

std::string TPagePrinter::ExpandTabs(std::string_view Text) const
{
    if (Text.find('\t') == std::string_view::npos)
        return std::string(Text);
    const int Tab = std::max(1, fTabSize);
    std::string Result;
    int Count = 0;
    std::size_t Pos = 0;
    while (Pos < Text.size()) {
        const std::size_t Start = Pos;
        const char32_t C = NextCodePoint(Text, Pos);
        if (C == U'\t') {
            do {
                Result += ' ';
                ++Count;
            } while (Count % Tab != 0);
            continue;
        }
        Result.append(Text.substr(Start, Pos - Start));
        ++Count;
    }
    return Result;
}

std::string TPagePrinter::FitText(std::string_view Text, int Width)
{
    if (fPage->TextWidth(Text) <= Width)
        return std::string(Text);
    const std::vector<std::size_t> Starts = CodePointStarts(Text);
    std::size_t Lo = 1, Hi = Starts.size() - 1;
    while (Lo < Hi) {
        const std::size_t Mid = (Lo + Hi + 1) / 2;
        if (fPage->TextWidth(Text.substr(0, Starts[Mid])) <= Width)
            Lo = Mid;
        else
            Hi = Mid - 1;
    }
    return std::string(Text.substr(0, Starts[std::min(Lo, Starts.size() - 1)]));
}

std::string TPagePrinter::SplitToWidth(std::string& Remainder, int Width, bool Skip)
{
    std::string Head = FitText(Remainder, Width);
    std::size_t Drop = 0;
    if (Head.size() < Remainder.size()) {
        if (IsBreakChar(Remainder[Head.size()])) {
            Drop = Skip ? 1 : 0;
        } else {
            std::size_t Last = std::string::npos;
            for (std::size_t I = Head.size(); I-- > 0;)
                if (IsBreakChar(Head[I])) {
                    Last = I;
                    break;
                }
            if (Last != std::string::npos)
                Head.resize(Last + 1);
        }
    }
    Remainder.erase(0, Head.size() + Drop);
    return Head;
}

void TPagePrinter::WritePiecewise(std::string_view Text, bool LineMode)
{
    std::string Rest(Text);
    while (!Rest.empty()) {
        const std::string Head = SplitToWidth(Rest, UsableWidth() - fCurrentX, LineMode);
        if (LineMode) {
            WriteLine(Head);
            continue;
        }
        Write(Head);
        if (!Rest.empty())
            NewLine();
    }
}

void TPagePrinter::Write(std::string_view AText)
{
    const std::string Text = ExpandTabs(AText);
    const int Width = fPage->TextWidth(Text);
    if (Width > UsableWidth() - fCurrentX && CodePointCount(Text) > 1) {
        if (fProperties->WordWrap())
            WritePiecewise(Text, false);
        else
            Write(FitText(Text, UsableWidth() - fCurrentX));
        return;
    }
    if (fCurrentY + fLineSpace >= UsableHeight() && !fPrintingToFile && !fInPageStart)
        NewPage();
    if (fPrintingToFile)
        FileWrite(Text);
    else
        fPage->TextOut(LeftOffset() + fCurrentX, TopOffset() + fCurrentY, fLineSpace, Text);
    fCurrentX += Width;
}

void TPagePrinter::WriteLine(std::string_view AText)
{
    std::string Text = ExpandTabs(AText);
    TColor RowText = NoExporterColor, RowBack = NoExporterColor;
    TakeColorToken(Text, TokRowText, RowText);
    TakeColorToken(Text, TokRowBack, RowBack);
    TColor CellText = RowText, CellBack = RowBack;
    TFontStyles Style;
    TakeColorToken(Text, TokCellText, CellText);
    TakeColorToken(Text, TokCellBack, CellBack);
    TakeStyleToken(Text, Style);

    const int Usable = UsableWidth();
    const int Width = fPage->TextWidth(Text);
    if (Width > Usable && CodePointCount(Text) > 1) {
        fCurrentX = 0;
        if (fProperties->WordWrap())
            WritePiecewise(Text, true);
        else
            WriteLine(FitText(Text, Usable));
        return;
    }
    switch (fAlignment) {
    case taRightJustify: fCurrentX = Usable - Width; break;
    case taCenter: fCurrentX = (Usable - Width) / 2; break;
    default: fCurrentX = 0; break;
    }
    if (fCurrentY + fLineSpace >= UsableHeight() && !fPrintingToFile && !fInPageStart)
        NewPage();
    if (fPrintingToFile) {
        const int Blank = std::max(1, fPage->TextWidth(" "));
        FileWrite(std::string(static_cast<std::size_t>(std::max(0, fCurrentX / Blank)), ' ') + Text);
    } else {
        if (fProperties->PrintColors()) {
            const TColor Back = CellBack == NoExporterColor ? clWhite : CellBack;
            fPage->SetBackColor(Back);
            fPage->SetTextColor(CellText == NoExporterColor ? clBlack : CellText);
            fPage->SetFontStyle(Style);
            const int Y = TopOffset() + fCurrentY;
            if (RowBack != NoExporterColor)
                fPage->FillRect(RowBack, TRect{LeftOffset(), Y, LeftOffset() + Usable, Y + fLineSpace});
            else
                fPage->FillRect(Back, TRect{LeftOffset() + fCurrentX, Y, LeftOffset() + fCurrentX + Width,
                                            Y + fLineSpace});
        }
        fPage->TextOut(LeftOffset() + fCurrentX, TopOffset() + fCurrentY, fLineSpace, Text);
    }
    NewLine();
}

void TPagePrinter::WriteLineAligned(TAlignment AAlignment, std::string_view Text)
{
    TRestore<TAlignment> Keep(fAlignment);
    fAlignment = AAlignment;
    WriteLine(Text);
}

void TPagePrinter::WriteLines(bool LinesAsTable)
{
    TStrings* L = Lines();
    for (int I = 0; I < L->Count(); ++I) {
        if (LinesAsTable && !TableFormat().empty())
            WriteTableLine(L->Strings(I), false);
        else
            WriteLine(L->Strings(I));
    }
}

int TPagePrinter::NewLine()
{
    fCurrentX = 0;
    fCurrentY += fLineSpace;
    // What a page start writes stays on its page: starting another page
    // from there would write the column titles again, without end.
    if (fPrintingToFile || fPrintingHeaderOrFooter || fInPageStart || fCurrentY + fLineSpace < UsableHeight()) {
        if (fPrintingToFile)
            FileEndLine();
        ++fLineNumber;
    } else {
        NewPage();
    }
    if (OnNewLine)
        OnNewLine(this);
    return fLineNumber;
}

bool TPagePrinter::PrevLine()
{
    if (fCurrentY < fLineSpace || fPrintingToFile)
        return false;
    fCurrentX = 0;
    fCurrentY -= fLineSpace;
    --fLineNumber;
    return true;
}

bool TPagePrinter::EndOfPage()
{
    return fCurrentY + 2 * fLineSpace >= UsableHeight();
}

int TPagePrinter::NewPage()
{
    if (fPrintingToFile) {
        FileWrite("\f");
        FileEndLine();
    } else {
        FinishCurrentPage();
        AddPage();
    }
    ++fPageNumber;
    PageStart();
    return fPageNumber;
}

void TPagePrinter::NewDocumentPage()
{
    fMonoPage = false;
    fTableColumns.clear();
    NewPage();
}

void TPagePrinter::PageStart()
{
    fCurrentX = 0;
    fCurrentY = 0;
    fLineNumber = 0;
    TRestore<bool> Keep(fInPageStart);
    fInPageStart = true;
    if (OnNewPage)
        OnNewPage(this);
    if (!fMonoPage) {
        PrintHeader();
        PrintFooter();
    }
    if (!fTableColumns.empty())
        WriteTableLine(fTableColumns, false);
}

void TPagePrinter::BeginDoc()
{
    RefreshProperties();
    fPrinting = true;
    fPrintingHeaderOrFooter = false;
    try {
        if (fPrintToFile) {
            ApplyPageResolution();
            fFileVar = std::make_unique<TFileStream>(fFileName, fmCreate);
            fPrintingToFile = true;
        } else {
            ResetPages(true);
        }
    } catch (...) {
        fPrinting = false;
        throw;
    }
    ApplyPageResolution();
    fPageNumber = 1;
    fTableColumns.clear();
    PageStart();
}

void TPagePrinter::EndDoc()
{
    if (fMonoPage)
        PrintFooter();
    fPrinting = false;
    if (fPrintToFile) {
        CloseFile();
        fPrintingToFile = false;
        return;
    }
    FinishCurrentPage();
    NewPageBuffer();
    fPageNumber = PageCount() > 0 ? 1 : 0;
    UpdateScrollRanges();
    InvalidatePreview();
}

void TPagePrinter::Clear()
{
    if (fPrinting)
        throw EPagePrinter("Can't clear contents while printing");
    ResetPages(false);
    UpdateScrollRanges();
    InvalidatePreview();
}

// The text file: UTF-8 with line feeds.

void TPagePrinter::FileWrite(std::string_view Text)
{
    if (fFileVar && !Text.empty())
        fFileVar->WriteBuffer(Text.data(), Text.size());
}

void TPagePrinter::FileEndLine()
{
    FileWrite("\n");
}

void TPagePrinter::CloseFile()
{
    fFileVar.reset();
}

// Pages

void TPagePrinter::NewPageBuffer()
{
    FinishCurrentPage();
    TDeviceMetrics M;
    const bool HasMetrics = PrinterMetrics(M);
    const int Resolution = HasMetrics ? M.LogPixelsY : FallbackPixelsPerInch;
    const int SheetWidth = MeasureUnitsToPixelsH(Scaled(PhysicalPageWidth()) - GutterRight() - GutterLeft());
    const int SheetHeight = MeasureUnitsToPixelsV(Scaled(PhysicalPageHeight()) - GutterBottom());
    const int PhysicalWidth = HasMetrics ? M.PhysicalWidth : RoundPixels(8.5 * FallbackPixelsPerInch);
    const int PhysicalHeight = HasMetrics ? M.PhysicalHeight : RoundPixels(11.0 * FallbackPixelsPerInch);
    auto Page = std::make_unique<TPrintPages>();
    for (int I = 0; I < fpageH; ++I) {
        auto Sheet = std::make_unique<TPrintChunck>(SheetWidth, SheetHeight);
        Sheet->fCanvas = std::make_unique<TMetafileCanvas>(Sheet->PrintPage(), Resolution);
        TMetafileCanvas& C = *Sheet->fCanvas;
        C.Brush().SetStyle(bsClear);
        C.Font().Assign(&Font());
        C.SetMapping(RoundPixels(Scaled(PhysicalWidth)), RoundPixels(Scaled(PhysicalHeight)), PhysicalWidth,
                     PhysicalHeight);
        Page->Add(std::move(Sheet));
    }
    fScratchPage = std::move(Page);
    fPage = fScratchPage.get();
    fUsingTempPage = true;
    fPage->SetPixelsPerInch(Resolution);
}

void TPagePrinter::AddPage()
{
    NewPageBuffer();
    fUsingTempPage = false;
    fPages->Add(std::move(fScratchPage));
}

void TPagePrinter::FinishCurrentPage()
{
    if (!fPage)
        return;
    // The page is gone from the writer whatever happens while finishing it.
    struct TForget
    {
        TPagePrinter* Self;
        ~TForget()
        {
            Self->fScratchPage.reset();
            Self->fPage = nullptr;
        }
    } Forget{this};
    if (!fUsingTempPage) {
        CloseTableFrame();
        if (fMonoPage && fPages->Count() > 0 && fPages->GetPage(0) == fPage)
            PrintHeader();
    }
    fPage->FinishPrint(fUsingTempPage ? std::string() : MetaFileNameForPage());
}

void TPagePrinter::ResetPages(bool AddFirst)
{
    FinishCurrentPage();
    fPages = std::make_unique<TPageList>();
    fPageNumber = 0;
    if (AddFirst)
        AddPage();
    else
        NewPageBuffer();
}

std::string TPagePrinter::MetaFileNameForPage() const
{
    if (fMetaFile.empty())
        return {};
    return InsertBeforeExtension(fMetaFile, "-" + IntToStr(fPageNumber));
}

TPrintPages* TPagePrinter::GetPages(int Number) const
{
    if (!fPages || Number < 1 || Number > fPages->Count())
        return nullptr;
    return fPages->GetPage(Number - 1);
}

int TPagePrinter::PageCount() const
{
    return fPages ? fPages->Count() : 0;
}

// Tables

std::string TPagePrinter::TableFormat()
{
    return fColumns->AsToken();
}

void TPagePrinter::SetTableFormat(std::string_view Value)
{
    fColumns->SetAsToken(Value);
}

void TPagePrinter::ReadColumnSpec(std::string_view Piece, TAlignment& AAlignment, double& Width)
{
    AAlignment = taLeftJustify;
    Width = fDefaultColWidth;
    if (Piece.empty())
        return;
    if (IsAlignmentChar(Piece[0])) {
        AAlignment = AlignmentOf(Piece[0]);
        Piece.remove_prefix(1);
    }
    if (!TryStrToFloat(Piece, Width))
        Width = fDefaultColWidth;
}

std::string TPagePrinter::NormalizeColumnFormat(std::string_view Format, bool Convert)
{
    if (Format.empty())
        return {};
    std::string Result;
    bool First = true;
    for (const std::string& Piece : SplitAt(Format, fTokenSeparator)) {
        TAlignment A;
        double Width;
        ReadColumnSpec(Piece, A, Width);
        if (Convert)
            Width = fMeasureUnit == muMillimeters ? Width * 25.4 : Width / 25.4;
        if (!First)
            Result += fTokenSeparator;
        First = false;
        Result += AlignmentChar(A);
        Result += Trim(FloatToStr(Width));
    }
    return Result;
}

std::string TPagePrinter::DefaultFormat(std::string_view Text)
{
    if (Text.empty())
        return "<";
    const std::string W = FloatToStr(PrintableWidth() / 3);
    return "<" + W + "|^" + W + "|>" + W;
}

void TPagePrinter::WriteTableLine(std::string_view ALine, bool NoGrid)
{
    const bool Colors = fProperties->PrintColors();
    const bool Wrap = fProperties->WordWrap();
    std::string Line(ALine);
    TColor RowText = NoExporterColor, RowBack = NoExporterColor;
    TakeColorToken(Line, TokRowText, RowText);
    TakeColorToken(Line, TokRowBack, RowBack);
    TakeColorToken(Line, TokRowText, RowText);
    if (!Colors)
        RowText = RowBack = NoExporterColor;

    std::vector<std::string> Cells = SplitAt(Line, fTokenSeparator);
    const int Columns = fColumns->Count();
    const int Padding = PixelsPerInchX() / 300 * 6;
    for (;;) {
        bool Again = false;
        fCurrentX = LeftOffset();
        for (int Col = 0; Col < Columns; ++Col) {
            const int W = fColumns->getItem(Col)->PixelWidth();
            const TAlignment Align = fColumns->getItem(Col)->Alignment();
            const bool HasCell = Col < static_cast<int>(Cells.size());
            std::string Cell = HasCell ? Cells[static_cast<std::size_t>(Col)] : std::string();
            std::erase(Cell, '\r');

            char Kind = '.';
            if (Cell.size() >= 2 && Cell[0] == TokKind) {
                Kind = Cell[1];
                Cell.erase(0, 2);
            }
            TColor CellText = RowText, CellBack = RowBack;
            TFontStyles Style;
            TakeColorToken(Cell, TokCellText, CellText);
            TakeColorToken(Cell, TokCellBack, CellBack);
            TakeStyleToken(Cell, Style);
            int Indent = 0;
            if (!Cell.empty() && Cell[0] == TokIndent) {
                const std::size_t End = Cell.find(TokIndent, 1);
                if (End != std::string::npos) {
                    Indent = std::abs(MeasureUnitsToPixelsH(StrToFloat(std::string_view(Cell).substr(1, End - 1))));
                    Cell.erase(0, End + 1);
                }
            }
            if (!Colors) {
                CellText = RowText;
                CellBack = RowBack;
            }
            if (Cell.find("{$") != std::string::npos)
                Cell = ExpandMacros(Cell);
            if (Cell.starts_with("{\\rtf")) {
                Cell = RtfToPlainText(Cell);
                std::erase(Cell, '\r');
            }

            std::string Text;
            const std::size_t Feed = Cell.find('\n');
            if (Wrap || Feed != std::string::npos) {
                std::string Rest;
                if (Feed == std::string::npos) {
                    Rest = Cell;
                    Text = SplitToWidth(Rest, W, false);
                } else {
                    Text = Cell.substr(0, Feed);
                    Rest = Cell.substr(Feed + 1);
                }
                if (HasCell) {
                    // The rest keeps the tokens that still apply to it.
                    TakeColorToken(Rest, TokCellText, CellText);
                    TakeColorToken(Rest, TokCellBack, CellBack);
                    TakeStyleToken(Rest, Style);
                    std::string Prefix;
                    if (!Rest.empty()) {
                        if (!Style.Empty())
                            Prefix += std::string(1, TokStyle) + FontStyleToHexToken(Style);
                        if (CellBack != NoExporterColor)
                            Prefix += std::string(1, TokCellBack) + ColorToHexToken(CellBack);
                        if (CellText != NoExporterColor)
                            Prefix += std::string(1, TokCellText) + ColorToHexToken(CellText);
                        Again = true;
                    }
                    Cells[static_cast<std::size_t>(Col)] = Rest.empty() ? std::string() : Prefix + Rest;
                }
            } else {
                Text = FitText(Cell, W);
                if (HasCell)
                    Cells[static_cast<std::size_t>(Col)].clear();
            }

            if (!fPrintingToFile) {
                const TColor Back = CellBack == NoExporterColor ? clWhite : CellBack;
                fPage->SetBackColor(Back);
                fPage->SetTextColor(CellText == NoExporterColor ? clBlack : CellText);
                fPage->SetFontStyle(Style);
                const int Y = TopOffset() + fCurrentY;
                fPage->FillRect(Back, TRect{fCurrentX, Y, fCurrentX + W, Y + fLineSpace});
            }

            const int TextWidth = fPage->TextWidth(Text);
            int Pos = 0;
            if (Align == taRightJustify)
                Pos = W - TextWidth;
            else if (Align == taCenter)
                Pos = TextWidth > W ? 0 : (W - TextWidth) / 2;
            if (TextWidth < W - Padding) {
                if (Align == taLeftJustify)
                    Pos += Padding;
                else if (Align == taRightJustify)
                    Pos -= Padding;
            }
            Pos += Indent;

            if (fPrintingToFile) {
                const int Blank = std::max(1, fPage->TextWidth(" "));
                const int After = std::max(0, (W - TextWidth - Pos) / Blank);
                FileWrite(std::string(static_cast<std::size_t>(std::max(0, Pos / Blank)), ' ') + Text +
                          std::string(static_cast<std::size_t>(After), ' '));
            } else {
                fPage->TextOut(fCurrentX + Pos, TopOffset() + fCurrentY, fLineSpace, Text);
            }
            if (!NoGrid)
                DrawTableGrid(W, Col == 0, Col == Columns - 1, Kind);
            fCurrentX += W;
        }
        if (!Again)
            break;
        NewLine();
    }
    if (!NoGrid)
        fFirstDataLine = !fTableColumns.empty() && ALine == fTableColumns;
    if (!(fPrintingHeaderOrFooter && !fPrintingToFile))
        NewLine();
}

void TPagePrinter::DrawTableGrid(int Width, bool FirstColumn, bool LastColumn, char Kind)
{
    switch (fProperties->GridMode()) {
    case tgmNone:
        return;
    case tgmSimpleFrame:
        DrawSimpleFrame(Width, FirstColumn, LastColumn, Kind, 1);
        return;
    case tgmSimpleFrameAndVertLine:
        DrawCellBorders(Width, false, false, true, true, 1);
        break;
    case tgmSimpleFrameAndHorzLine:
        DrawCellBorders(Width, true, false, false, false, 1);
        break;
    case tgmFullGrid:
        DrawCellBorders(Width, true, true, true, true, 1);
        break;
    }
    DrawSimpleFrame(Width, FirstColumn, LastColumn, Kind, 3);
}

void TPagePrinter::DrawSimpleFrame(int Width, bool FirstColumn, bool LastColumn, char Kind, int Weight)
{
    bool Top = fLineNumber == 0 || fLineNumber == 1 || fFirstDataLine;
    const bool Bottom = fLineNumber == 0 || fCurrentY + 2 * fLineSpace >= UsableHeight();
    const bool Left = FirstColumn || Kind == 'R';
    DrawCellBorders(Width, Top, Bottom, Left, LastColumn, Weight);
}

void TPagePrinter::DrawCellBorders(int Width, bool Top, bool Bottom, bool Left, bool Right, int Weight)
{
    if (fPrintingToFile || !(Top || Bottom || Left || Right))
        return;
    const int Y1 = TopOffset() + fCurrentY;
    const int Y2 = Y1 + fLineSpace;
    const int X1 = fCurrentX;
    const int X2 = fCurrentX + Width;
    fPage->SetPenWidth(Weight * 2 * (PixelsPerInchY() / 300));
    if (Top)
        fPage->LineHorz(Y1, X1, X2);
    if (Bottom)
        fPage->LineHorz(Y2, X1, X2);
    fPage->SetPenWidth(Weight * 2 * (PixelsPerInchX() / 300));
    if (Left)
        fPage->LineVert(X1, Y1, Y2);
    if (Right)
        fPage->LineVert(X2, Y1, Y2);
}

void TPagePrinter::CloseTableFrame()
{
    const TExporterGridMode Mode = fProperties->GridMode();
    if (!fPage || fPrintingToFile || fLineNumber < 1 || Mode == tgmNone)
        return;
    int Width = 0;
    for (const std::string& Piece : SplitAt(TableFormat(), '|')) {
        TAlignment A;
        double W;
        ReadColumnSpec(Piece, A, W);
        Width += MeasureUnitsToPixelsH(std::fabs(W));
    }
    const int Y = TopOffset() + fCurrentY;
    fPage->SetPenWidth((Mode == tgmSimpleFrame ? 1 : 3) * 2 * (PixelsPerInchY() / 300));
    fPage->LineHorz(Y, LeftOffset(), LeftOffset() + Width);
}

void TPagePrinter::WriteTableColumns(std::string_view Columns)
{
    fTableColumns = Columns;
    WriteTableLine(Columns, false);
}

void TPagePrinter::WriteHeaderPage(TStrings* ALines)
{
    int Widest1 = 0, Widest2 = 0;
    for (int I = 0; I < ALines->Count(); ++I) {
        const std::string Entry = ALines->Strings(I);
        const std::size_t Bar = Entry.find('|');
        if (Bar == std::string::npos)
            continue;
        Widest1 = std::max(Widest1, fPage->TextWidth(std::string_view(Entry).substr(0, Bar)));
        Widest2 = std::max(Widest2, fPage->TextWidth(std::string_view(Entry).substr(Bar + 1)));
    }
    // The widths are measured in printer pixels, so they are scaled by the
    // printable width in printer pixels.
    const double Printable = PrintableWidth();
    const int PrintablePixels = std::max(1, MeasureUnitsToPixelsH(Printable));
    const double Width1 = double(Widest1) / PrintablePixels * Printable;
    const double Width2 = double(Widest2) / PrintablePixels * Printable;

    TTableColumnList Saved(this);
    Saved.Assign(fColumns.get());
    const TExporterGridMode SavedGrid = fProperties->GridMode();
    fProperties->SetGridMode(tgmNone);
    try {
        SetTableFormat("<" + FloatToStr(Width1) + fTokenSeparator + "<" + FloatToStr(Width2));
        for (int I = 0; I < ALines->Count(); ++I)
            WriteTableLine(ALines->Strings(I), false);
    } catch (...) {
        fColumns->Assign(&Saved);
        fProperties->SetGridMode(SavedGrid);
        throw;
    }
    fColumns->Assign(&Saved);
    fProperties->SetGridMode(SavedGrid);
    NewPage();
}

// Header, footer and macros

std::string TPagePrinter::ExpandMacros(std::string_view AText)
{
    std::string Text(AText);
    const TDateTime Moment = Now();
    const std::pair<std::string_view, std::string> Macros[] = {
        {"{$LINE}", IntToStr(fLineNumber)},
        {"{$PAGE}", IntToStr(fPageNumber)},
        {"{$DATE}", FormatDateTime("ddddd", Moment)},
        {"{$TIME}", FormatDateTime("tt", Moment)},
        {"{$DATETIME}", FormatDateTime("c", Moment)},
        {"{$TITLE}", Title()},
        {"{$TITLE2}", fTitle2},
    };
    for (const auto& [Name, Value] : Macros)
        ReplaceAll(Text, Name, Value);
    return Text;
}

void TPagePrinter::SetHeader(std::string_view Value)
{
    if (Value == fHeader)
        return;
    fHeader = Value;
    fHeaderFormat = DefaultFormat(fHeader);
}

void TPagePrinter::SetFooter(std::string_view Value)
{
    if (Value == fFooter)
        return;
    fFooter = Value;
    fFooterFormat = DefaultFormat(fFooter);
}

void TPagePrinter::SetHeaderFormat(std::string_view Value)
{
    fHeaderFormat = NormalizeColumnFormat(Value, false);
}

void TPagePrinter::SetFooterFormat(std::string_view Value)
{
    fFooterFormat = NormalizeColumnFormat(Value, false);
}

void TPagePrinter::SetFriendlyHeader(std::string_view Value)
{
    fFriendlyHeader = Value;
    if (!HasState(csLoading))
        ApplyFriendlyText(fFriendlyHeader, true);
}

void TPagePrinter::SetFriendlyFooter(std::string_view Value)
{
    fFriendlyFooter = Value;
    if (!HasState(csLoading))
        ApplyFriendlyText(fFriendlyFooter, false);
}

void TPagePrinter::ApplyFriendlyText(std::string_view Code, bool IsHeader)
{
    std::string Derived;
    std::string Sections;
    const TDateTime Moment = Now();
    for (std::size_t I = 0; I < Code.size(); ++I) {
        if (Code[I] != '&') {
            Derived += Code[I];
            continue;
        }
        if (I + 1 >= Code.size())
            break;
        const char C = Code[++I];
        std::string Value;
        switch (C) {
        case '&': Value = "&"; break;
        case 'D': Value = FormatDateTime("dddddd", Moment); break;
        case 'd': Value = FormatDateTime("ddddd", Moment); break;
        case 'T': Value = FormatDateTime("tt", Moment); break;
        case 't': Value = FormatDateTime("t", Moment); break;
        case 'F': Value = fFileName; break;
        case 'f': Value = FileNamePart(fFileName); break;
        case 'i': Value = "{$TITLE}"; break;
        case 'p': Value = "{$PAGE}"; break;
        case 'l':
        case 'c':
        case 'r':
            if (!Derived.empty()) {
                if (Sections.empty())
                    Sections += '<';
                Derived += fTokenSeparator;
            }
            Sections += C == 'l' ? '<' : C == 'c' ? '^' : '>';
            continue;
        default: break;
        }
        Derived += Value.empty() ? std::string(" ") : Value;
    }
    if (Sections.empty())
        Sections = "<";
    const std::string Width =
        Trim(FloatToStrF(PrintableWidth() / static_cast<double>(Sections.size()), ffFixed, 8, 2));
    std::string Format;
    for (std::size_t I = 0; I < Sections.size(); ++I) {
        if (I > 0)
            Format += fTokenSeparator;
        Format += Sections[I];
        Format += Width;
    }
    if (IsHeader) {
        SetHeader(Derived);
        SetHeaderFormat(Format);
    } else {
        SetFooter(Derived);
        SetFooterFormat(Format);
    }
}

void TPagePrinter::PrintHeader()
{
    PrintHeaderOrFooter(true);
}

void TPagePrinter::PrintFooter()
{
    PrintHeaderOrFooter(false);
}

void TPagePrinter::PrintHeaderOrFooter(bool IsHeader)
{
    const std::string& Text = IsHeader ? fHeader : fFooter;
    TRestore<int> KeepX(fCurrentX), KeepY(fCurrentY), KeepLine(fLineNumber);
    TRestore<bool> KeepGrid(fTableGrid), KeepAutoHeader(fAutoHeaderFont), KeepAutoFooter(fAutoFooterFont);
    TRestore<bool> KeepMarker(fPrintingHeaderOrFooter);
    TTableColumnList SavedColumns(this);
    SavedColumns.Assign(fColumns.get());
    TFont SavedFont;
    SavedFont.Assign(&Font());
    fTableGrid = false;
    fAutoHeaderFont = false;
    fAutoFooterFont = false;
    fPrintingHeaderOrFooter = true;
    if (Text.empty())
        return;

    // Puts the writing font and the table columns back while the automatic
    // font flags are still off, also on failure.
    struct TRestoreWriting
    {
        TPagePrinter* Self;
        TFont& Font;
        TTableColumnList& Columns;
        ~TRestoreWriting()
        {
            Self->Font().Assign(&Font);
            Self->fColumns->Assign(&Columns);
        }
    } RestoreWriting{this, SavedFont, SavedColumns};

    Font().Assign(IsHeader ? fHeaderFont.get() : fFooterFont.get());
    const int Top = TopOffset();
    if (IsHeader) {
        const double Band = fPageBorders.Contains(pbTop) ? fMarginTop - fPageBorderOffset : fMarginTop;
        fCurrentY = (MeasureUnitsToPixelsV(Band) - fLineSpace) / 2 - MeasureUnitsToPixelsV(fMarginTop);
        if (Top + fCurrentY < 0)
            fCurrentY = -Top;
    } else {
        if (fPageBorders.Contains(pbBottom))
            fCurrentY = UsableHeight() + MeasureUnitsToPixelsV(fPageBorderOffset) +
                        (MeasureUnitsToPixelsV(fMarginBottom - fPageBorderOffset) - fLineSpace) / 2;
        else
            fCurrentY = UsableHeight() + (MeasureUnitsToPixelsV(fMarginBottom) - fLineSpace) / 2;
        const int Available = MeasureUnitsToPixelsV(AvailablePageHeight());
        if (Top + fCurrentY + fLineSpace > Available)
            fCurrentY = Available - Top - fLineSpace;
    }
    fColumns->SetAsToken(IsHeader ? fHeaderFormat : fFooterFormat);
    WriteTableLine(Text, true);
}

// Preview and zoom

int TPagePrinter::ScreenPixelsPerInchX()
{
    return std::max(1, ScreenMetrics().LogPixelsX);
}

int TPagePrinter::ScreenPixelsPerInchY()
{
    return std::max(1, ScreenMetrics().LogPixelsY);
}

int TPagePrinter::UnitsToScreenH(double Value)
{
    const double Inches = fMeasureUnit == muMillimeters ? Value / 25.4 : Value;
    return RoundPixels(Inches * ScreenPixelsPerInchX());
}

int TPagePrinter::UnitsToScreenV(double Value)
{
    const double Inches = fMeasureUnit == muMillimeters ? Value / 25.4 : Value;
    return RoundPixels(Inches * ScreenPixelsPerInchY());
}

int TPagePrinter::ZoomedScreenH(double Value)
{
    return RoundPixels(UnitsToScreenH(Value) * fZoomPercent / 100.0);
}

int TPagePrinter::ZoomedScreenV(double Value)
{
    return RoundPixels(UnitsToScreenV(Value) * fZoomPercent / 100.0);
}

int TPagePrinter::PageWidthOnScreen()
{
    TDeviceMetrics M;
    const double Width =
        PrinterMetrics(M) ? Scaled(PhysicalPageWidth()) : (fMeasureUnit == muMillimeters ? 210 : 8.5);
    return RoundPixels(double(UnitsToScreenH(Width)) * fpageH * fZoomPercent / 100.0);
}

int TPagePrinter::PageHeightOnScreen()
{
    TDeviceMetrics M;
    const double Height =
        PrinterMetrics(M) ? Scaled(PhysicalPageHeight()) : (fMeasureUnit == muMillimeters ? 297 : 11);
    return RoundPixels(double(UnitsToScreenV(Height)) * fZoomPercent / 100.0);
}

double TPagePrinter::ResolutionRatioH()
{
    TDeviceMetrics M;
    if (fStillCreating || !PrinterMetrics(M))
        return 1;
    return double(M.LogPixelsX) / ScreenPixelsPerInchX();
}

double TPagePrinter::ResolutionRatioV()
{
    TDeviceMetrics M;
    if (fStillCreating || !PrinterMetrics(M))
        return 1;
    return double(M.LogPixelsY) / ScreenPixelsPerInchY();
}

void TPagePrinter::UpdateScrollRanges()
{
    if (!fPaintBox)
        return;
    const int HorzRange = PageWidthOnScreen() + 2 * fShadowOffset + ZoomedScreenH(GutterLeft()) + 3;
    const int VertRange = PageHeightOnScreen() + 2 * fShadowOffset + ZoomedScreenV(GutterTop()) + 3;
    HorzScrollBar()->SetRange(HorzRange);
    VertScrollBar()->SetRange(VertRange);
    LayoutPaintBox();
    if (!fStillCreating)
        PlaceView();
}

void TPagePrinter::LayoutPaintBox()
{
    // The paint area covers the view and the whole range, moved by the bars.
    const TRect Client = ClientRect();
    fPaintBox->SetBounds(-HorzScrollBar()->Position(), -VertScrollBar()->Position(),
                         std::max(Client.Width(), HorzScrollBar()->Range()),
                         std::max(Client.Height(), VertScrollBar()->Range()));
}

namespace {

// Moving a bar to its start passes by 1, so that the view always hears of it.
void ScrollToStart(TControlScrollBar* Bar)
{
    Bar->SetPosition(1);
    Bar->SetPosition(0);
}

}  // namespace

void TPagePrinter::PlaceView()
{
    TControlScrollBar* H = HorzScrollBar();
    TControlScrollBar* V = VertScrollBar();
    const TRect Client = ClientRect();
    switch (fZoomLocation) {
    case zlTopLeft:
        ScrollToStart(H);
        ScrollToStart(V);
        break;
    case zlTopCenter:
        H->SetPosition((H->Range() - Client.Width()) / 2);
        ScrollToStart(V);
        break;
    case zlCenter:
        H->SetPosition((H->Range() - Client.Width()) / 2);
        V->SetPosition((V->Range() - Client.Height()) / 2);
        break;
    case zlDesigned:
        if (fSpot.X > Client.Width() / 2)
            H->SetPosition(fSpot.X - Client.Width() / 2);
        else
            ScrollToStart(H);
        if (fSpot.Y > Client.Height() / 2)
            V->SetPosition(fSpot.Y - Client.Height() / 2);
        else
            ScrollToStart(V);
        break;
    }
}

void TPagePrinter::SetZoomPercent(int Value)
{
    if (Value == fZoomPercent)
        return;
    fZoomPercent = Value;
    if (OnSizeChange)
        OnSizeChange(this);
    UpdateScrollRanges();
    InvalidatePreview();
}

void TPagePrinter::ZoomToWidth()
{
    const int Logical = MeasureUnitsToPixelsH(LogicalPageWidth());
    if (Logical <= 0)
        return;
    const double Free = ClientWidth() - GetSystemMetrics(SM_CXVSCROLL) - 2 * fShadowOffset - 2;
    SetZoomPercent(std::max(1, static_cast<int>(std::trunc(Free * 100 * ResolutionRatioH() / Logical))));
}

void TPagePrinter::ZoomToHeight()
{
    const int Physical = MeasureUnitsToPixelsV(PhysicalPageHeight());
    if (Physical <= 0)
        return;
    const double Free = ClientHeight() - GetSystemMetrics(SM_CYHSCROLL) - 2 * fShadowOffset - 2;
    SetZoomPercent(std::max(1, static_cast<int>(std::trunc(Free * 100 * ResolutionRatioV() / Physical))));
}

void TPagePrinter::ZoomToFit()
{
    // W / H > ClientWidth / ClientHeight, cross-multiplied: nothing divides,
    // whatever is empty.
    const long long W = PageWidthOnScreen();
    const long long H = PageHeightOnScreen();
    if (W * ClientHeight() > static_cast<long long>(ClientWidth()) * H)
        ZoomToWidth();
    else
        ZoomToHeight();
}

void TPagePrinter::SetPageNumber(int Value)
{
    if (Value >= 1 && Value <= PageCount()) {
        fPageNumber = Value;
        UpdateScrollRanges();
        InvalidatePreview();
        return;
    }
    if (HasState(csLoading) || PageCount() == 0) {
        fPageNumber = 0;
        return;
    }
    throw EPagePrinter("PageNumber must be between 1 and " + IntToStr(PageCount()));
}

void TPagePrinter::SetShadowColor(TColor Value)
{
    if (Value == fShadowColor)
        return;
    fShadowColor = Value;
    InvalidatePreview();
}

void TPagePrinter::SetShadowOffset(int Value)
{
    if (Value == fShadowOffset)
        return;
    fShadowOffset = Value;
    UpdateScrollRanges();
    InvalidatePreview();
}

void TPagePrinter::SetShowMargins(bool Value)
{
    if (Value == fShowMargins)
        return;
    fShowMargins = Value;
    InvalidatePreview();
}

void TPagePrinter::SetGradientBackground(bool Value)
{
    if (Value == fGradientBackground)
        return;
    fGradientBackground = Value;
    InvalidatePreview();
}

void TPagePrinter::PaintBoxPaint(TObject* Sender)
{
    PaintPreview(Sender);
}

void TPagePrinter::PaintPreview(TObject*)
{
    TCanvas& C = fPaintBox->Canvas();
    const int AreaWidth = fPaintBox->ClientWidth();
    const int AreaHeight = fPaintBox->ClientHeight();

    if (fGradientBackground) {
        const int N = AreaHeight - 1;
        const TColor First = clBlack;
        const TColor Second = ColorToRGB(Color());
        if (N > 0) {
            for (int I = 0; I < AreaHeight; ++I) {
                const auto Channel = [&](int Shift) {
                    return ((N - I) * ((First >> Shift) & 0xFF) + I * ((Second >> Shift) & 0xFF)) / N;
                };
                C.Pen().SetStyle(psSolid);
                C.Pen().SetWidth(1);
                C.Pen().SetColor(static_cast<TColor>(Channel(0) | Channel(8) << 8 | Channel(16) << 16));
                C.MoveTo(0, I);
                C.LineTo(AreaWidth, I);
            }
        }
    }

    const int W = PageWidthOnScreen();
    const int H = PageHeightOnScreen();
    const int S = W / fpageH;
    const int PaperLeft = (AreaWidth - W) / 2;
    const int PaperTop = (AreaHeight - H) / 2;
    const int PaperRight = PaperLeft + W;
    const int PaperBottom = PaperTop + H;

    if (fShadowOffset > 0) {
        const int Off = fShadowOffset;
        C.Brush().SetStyle(bsSolid);
        C.Brush().SetColor(fShadowColor);
        C.Pen().SetStyle(psSolid);
        C.Pen().SetColor(fShadowColor);
        C.Rectangle(PaperRight, PaperTop + Off, PaperRight + Off, PaperBottom + Off);
        C.Rectangle(PaperLeft + Off, PaperBottom, PaperRight, PaperBottom + Off);
    }

    C.Brush().SetStyle(bsSolid);
    C.Brush().SetColor(clWhite);
    C.Pen().SetStyle(psSolid);
    C.Pen().SetColor(clBlack);
    C.Rectangle(PaperLeft, PaperTop, PaperRight, PaperBottom);

    if (fPageNumber >= 1 && fPageNumber <= PageCount()) {
        const int Gx = (ZoomedScreenH(GutterLeft()) + 1) / 2;
        const int Gy = (ZoomedScreenV(GutterTop()) + 1) / 2;
        const int InsetLeft = PaperLeft + Gx;
        const int InsetTop = PaperTop + Gy;
        const int InsetBottom = PaperBottom - Gy;
        const int Pitch = S - Gx;
        C.Pen().SetColor(clSilver);
        for (int I = 1; I < fpageH; ++I) {
            C.MoveTo(PaperLeft + I * Pitch, InsetTop);
            C.LineTo(PaperLeft + I * Pitch, InsetBottom);
        }
        TPrintPages* Page = GetPages(fPageNumber);
        const double Factor = 100.0 / fProperties->ScaleFactor();
        const int SheetWidth = RoundPixels(Pitch * Factor);
        const int SheetHeight = RoundPixels((InsetBottom - InsetTop) * Factor);
        for (int I = 0; I < Page->Count(); ++I) {
            const int X = InsetLeft + I * Pitch;
            C.StretchDraw(TRect{X, InsetTop, X + SheetWidth, InsetTop + SheetHeight}, Page->getPage(I)->PrintPage());
        }
    }

    if (fShowMargins) {
        C.Pen().SetStyle(psDot);
        C.Pen().SetColor(clSilver);
        C.Brush().SetStyle(bsClear);
        C.Rectangle(PaperLeft + ZoomedScreenH(fMarginLeft), PaperTop + ZoomedScreenV(fMarginTop),
                    PaperRight - ZoomedScreenH(fMarginRight), PaperBottom - ZoomedScreenV(fMarginBottom));
        C.Pen().SetStyle(psSolid);
    }
    C.Pen().SetColor(Color());
}

// Printing

bool TPagePrinter::Print()
{
    if (fPrinting)
        EndDoc();
    const int Count = PageCount();
    if (Count == 0)
        return true;
    const int First = fPrintFromPage > 0 ? std::min(fPrintFromPage, Count) : 1;
    const int Last = fPrintToPage > 0 ? std::min(fPrintToPage, Count) : Count;

    const int SavedCopies = fPrinter->Copies();
    fPrinter->SetCopies(1);
    fCancelPrinting = false;
    bool Cancelled = false;
    try {
        fPrinter->BeginDoc();
        if (fCollate) {
            for (int Copy = 1; Copy <= fCopies; ++Copy)
                for (int Page = First; Page <= Last; ++Page)
                    PrintOnePage(Page, First, Last, Page == Last && Copy == fCopies);
        } else {
            for (int Page = First; Page <= Last; ++Page)
                for (int Copy = 1; Copy <= fCopies; ++Copy)
                    PrintOnePage(Page, First, Last, Page == Last && Copy == fCopies);
        }
        fPrinter->EndDoc();
    } catch (const ECancelPrinting&) {
        Cancelled = true;
    } catch (...) {
        // The job is ended before the copy count goes back: a running job
        // keeps it, and the next job anywhere would print one copy.
        UpdateProgress(FinishMessage, 0, 0, 0);
        try {
            if (fPrinter->Printing())
                fPrinter->Abort();
            fPrinter->SetCopies(SavedCopies);
        } catch (const Exception&) {
            // The first failure is the one the caller hears of.
        }
        throw;
    }
    UpdateProgress(FinishMessage, 0, 0, 0);
    if (Cancelled && fPrinter->Printing()) {
        if (fAbortOnCancel)
            fPrinter->Abort();
        else
            fPrinter->EndDoc();
    }
    fPrinter->SetCopies(SavedCopies);
    return !Cancelled;
}

void TPagePrinter::PrintOnePage(int Page, int FirstPage, int LastPage, bool IsLast)
{
    if (fShowProgress && fShowCancel && Application)
        Application->ProcessMessages();
    if (fCancelPrinting)
        throw ECancelPrinting(TranslateString("Impression interrompue"));
    UpdateProgress(fProgressMessage, Page, FirstPage, LastPage);
    TPrintPages* Sheets = GetPages(Page);
    for (int I = 0; I < Sheets->Count(); ++I) {
        if (I > 0)
            fPrinter->NewPage();
        Sheets->getPage(I)->PrintPage()->Play(*fPrinter->Canvas(), 0, 0);
    }
    if (!IsLast)
        fPrinter->NewPage();
}

void TPagePrinter::UpdateProgress(std::string_view Message, int Page, int FirstPage, int LastPage)
{
    if (!fShowProgress || Message == FinishMessage) {
        if (!fPPPrnPrgDlg)
            return;
        if (fPPPrnPrgDlg->Visible())
            fPPPrnPrgDlg->Close();
        delete std::exchange(fPPPrnPrgDlg, nullptr);
        return;
    }
    if (!fPPPrnPrgDlg) {
        fPPPrnPrgDlg = new TPPPrnPrgDlg(Application);
        fPPPrnPrgDlg->btnCancel->OnClick = TNotifyEvent(this, &TPagePrinter::ProgressCancelClick);
        if (!fShowCancel)
            fPPPrnPrgDlg->HideCancelButton();
    }
    TPPPrnPrgDlg& D = *fPPPrnPrgDlg;
    D.Show();
    D.SetCaption(Title());
    D.lblStatus->SetCaption(Message.empty() ? TranslateString("Impression en cours...") : std::string(Message));
    const int Pages = LastPage - FirstPage + 1;
    D.ProgBar->SetMax(fCopies * Pages);
    D.ProgBar->StepIt();
    std::string Text = "Page " + IntToStr(Page);
    if (FirstPage == 1)
        Text += " of " + IntToStr(Pages);
    if (fCopies > 1)
        Text += " x " + IntToStr(fCopies) + " Copies";
    D.lblPageNumber->SetCaption(Text);
    if (D.Showing())
        D.Repaint();
}

void TPagePrinter::ProgressCancelClick(TObject*)
{
    fCancelPrinting = true;
}

// The page settings text

namespace {

std::string YesNo(bool Value)
{
    return Value ? "O" : "N";
}

}  // namespace

void TPagePrinter::ParamToList(TStrings* List)
{
    List->Clear();
    List->Add(Orientation() == poLandscape ? "Orientation=poLandscape" : "Orientation=Portrait");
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
        for (const auto& [Name, Setter] : Margins) {
            const std::string Value = List->Values(Name);
            if (!Value.empty())
                (this->*Setter)(StrToFloat(Value));
        }
    } catch (const Exception&) {
    }

    TPageBorders Borders;
    const std::pair<const char*, TPageBorder> Names[] = {
        {"pbLeft", pbLeft}, {"pbRight", pbRight}, {"pbTop", pbTop}, {"pbBottom", pbBottom}};
    for (const auto& [Name, Border] : Names)
        if (List->Values(Name) == "O")
            Borders.Include(Border);
    fPageBorders = Borders;

    SetFriendlyHeader(List->Values("FriendlyHeader"));
    SetFriendlyFooter(List->Values("FriendlyFooter"));
    SetTitle(List->Values("Title"));
}

namespace {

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
