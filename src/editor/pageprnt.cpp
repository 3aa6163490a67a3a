#include "pageprnt.h"

#include "typinfo.h"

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

constinit const TClassInfo TTableColumn::ClassInfo =
    MakeClassInfo<TTableColumn>("TTableColumn", &TCollectionItem::ClassInfo);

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
    return static_cast<TTableColumnList*>(Collection())->Page();
}

std::string TTableColumn::AsToken() const
{
    return {};
}

void TTableColumn::SetAsToken(std::string_view)
{
}

int TTableColumn::PixelWidth() const
{
    return 0;
}

// TTableColumnList

constinit const TClassInfo TTableColumnList::ClassInfo =
    MakeClassInfo<TTableColumnList>("TTableColumnList", &TCollection::ClassInfo);

TTableColumnList::TTableColumnList(TPagePrinter* APage) : TCollection(&TTableColumn::ClassInfo), fPage(APage) {}

std::string TTableColumnList::AsToken() const
{
    return {};
}

void TTableColumnList::SetAsToken(std::string_view)
{
}

int TTableColumnList::PixelWidth() const
{
    return 0;
}

// TPrintChunck

TPrintChunck::TPrintChunck(int AWidth, int AHeight) : fPage(std::make_unique<TMetafile>()), fWidth(AWidth)
{
    fPage->SetWidth(AWidth);
    fPage->SetHeight(AHeight);
}

TPrintChunck::~TPrintChunck()
{
    fCanvas.reset();
}

// TPrintPages

TPrintPages::TPrintPages() = default;
TPrintPages::~TPrintPages() = default;

void TPrintPages::TextOut(int, int, int, std::string_view) {}
int TPrintPages::TextWidth(std::string_view) { return 0; }
void TPrintPages::LineHorz(int, int, int) {}
void TPrintPages::LineVert(int, int, int) {}
void TPrintPages::FillRect(TColor, TRect) {}
void TPrintPages::SetBrushStyle(TBrushStyle) {}
void TPrintPages::SetBackColor(TColor) {}
void TPrintPages::SetTextColor(TColor) {}
void TPrintPages::SetFontStyle(TFontStyles) {}
void TPrintPages::SetPenWidth(int) {}
void TPrintPages::CMFontChanged(const TFont&) {}
void TPrintPages::SetPixelsPerInch(int) {}
void TPrintPages::FinishPrint(std::string_view) {}
int TPrintPages::Pitch() const { return 0; }

// TPageList

TPageList::TPageList() = default;
TPageList::~TPageList() = default;

std::string InsertBeforeExtension(std::string_view FileName, std::string_view Text)
{
    return std::string(FileName) + std::string(Text);
}

// TPagePrinter

constinit const TClassInfo TPagePrinter::ClassInfo =
    MakeClassInfo<TPagePrinter>("TPagePrinter", &TScrollBox::ClassInfo);

TPagePrinter::TPagePrinter(TComponent* AOwner) : TScrollBox(AOwner)
{
    fProperties = std::make_unique<TPrintProperties>(this);
    fColumns = std::make_unique<TTableColumnList>(this);
    fPages = std::make_unique<TPageList>();
    fStillCreating = false;
}

TPagePrinter::~TPagePrinter() = default;

void TPagePrinter::Loaded()
{
    TScrollBox::Loaded();
}

void TPagePrinter::Resize()
{
    TScrollBox::Resize();
}

void TPagePrinter::FontChanged()
{
    TScrollBox::FontChanged();
}

void TPagePrinter::ScrollPositionChanged()
{
}


void TPagePrinter::BeginDoc()
{
}

void TPagePrinter::EndDoc()
{
}

void TPagePrinter::Clear()
{
}

void TPagePrinter::Write(std::string_view /*Text*/)
{
}

void TPagePrinter::WriteLine(std::string_view /*Text*/)
{
}

void TPagePrinter::WriteLineAligned(TAlignment /*AAlignment*/, std::string_view /*Text*/)
{
}

void TPagePrinter::WriteLines(bool /*LinesAsTable*/)
{
}

int TPagePrinter::NewLine()
{
    return 0;
}

bool TPagePrinter::PrevLine()
{
    return false;
}

int TPagePrinter::NewPage()
{
    return 0;
}

void TPagePrinter::NewDocumentPage()
{
}

bool TPagePrinter::EndOfPage()
{
    return false;
}

void TPagePrinter::WriteTableLine(std::string_view /*Line*/, bool /*NoGrid*/)
{
}

void TPagePrinter::WriteTableColumns(std::string_view /*Columns*/)
{
}

void TPagePrinter::WriteHeaderPage(TStrings* /*ALines*/)
{
}

std::string TPagePrinter::ExpandMacros(std::string_view /*Text*/)
{
    return {};
}

int TPagePrinter::MeasureUnitsToPixelsH(double /*Value*/)
{
    return 0;
}

int TPagePrinter::MeasureUnitsToPixelsV(double /*Value*/)
{
    return 0;
}

double TPagePrinter::PixelsToMeasureUnitsH(int /*Value*/)
{
    return 0;
}

double TPagePrinter::PixelsToMeasureUnitsV(int /*Value*/)
{
    return 0;
}

void TPagePrinter::UpdateMetrics()
{
}

void TPagePrinter::RefreshProperties()
{
}

void TPagePrinter::BeginUpdate()
{
}

void TPagePrinter::EndUpdate()
{
}

void TPagePrinter::InvalidatePreview()
{
}

void TPagePrinter::ZoomToWidth()
{
}

void TPagePrinter::ZoomToHeight()
{
}

void TPagePrinter::ZoomToFit()
{
}

void TPagePrinter::PaintPreview(TObject* /*Sender*/)
{
}

int TPagePrinter::PageWidthOnScreen()
{
    return 0;
}

int TPagePrinter::PageHeightOnScreen()
{
    return 0;
}

bool TPagePrinter::Print()
{
    return false;
}

void TPagePrinter::UpdateProgress(std::string_view /*Message*/, int /*Page*/, int /*FirstPage*/, int /*LastPage*/)
{
}

void TPagePrinter::ParamToList(TStrings* /*List*/)
{
}

void TPagePrinter::ListToParam(TStrings* /*List*/)
{
}

TPrintPages* TPagePrinter::GetPages(int /*Number*/) const
{
    return nullptr;
}

void TPagePrinter::SetProperties(TExporterProperties* /*Value*/)
{
}

double TPagePrinter::PrintableWidth()
{
    return 0;
}

int TPagePrinter::PrintableWidthPixels()
{
    return 0;
}

std::string TPagePrinter::TableFormat()
{
    return {};
}

void TPagePrinter::SetTableFormat(std::string_view /*Value*/)
{
}

void TPagePrinter::SetFontStyle(TFontStyles /*Value*/)
{
}

std::string TPagePrinter::RowBackColorToken(TColor /*Color*/)
{
    return {};
}

std::string TPagePrinter::RowTextColorToken(TColor /*Color*/)
{
    return {};
}

std::string TPagePrinter::CellBackColorToken(TColor /*Color*/)
{
    return {};
}

std::string TPagePrinter::CellTextColorToken(TColor /*Color*/)
{
    return {};
}

std::string TPagePrinter::FontStyleToken(TFontStyles /*Style*/)
{
    return {};
}

std::string TPagePrinter::IndentToken(double /*Indent*/)
{
    return {};
}

void TPagePrinter::SetMeasureUnit(TMeasureUnit /*Value*/)
{
}

void TPagePrinter::SetAutoFooterFont(bool /*Value*/)
{
}

void TPagePrinter::SetAutoHeaderFont(bool /*Value*/)
{
}

void TPagePrinter::SetCopies(int /*Value*/)
{
}

void TPagePrinter::SetMetaFile(std::string_view /*Value*/)
{
}

void TPagePrinter::SetFileName(std::string_view /*Value*/)
{
}

void TPagePrinter::SetFooter(std::string_view /*Value*/)
{
}

void TPagePrinter::SetFooterFormat(std::string_view /*Value*/)
{
}

void TPagePrinter::SetFooterFont(const TFont& /*Value*/)
{
}

void TPagePrinter::SetHeader(std::string_view /*Value*/)
{
}

void TPagePrinter::SetHeaderFormat(std::string_view /*Value*/)
{
}

void TPagePrinter::SetHeaderFont(const TFont& /*Value*/)
{
}

void TPagePrinter::SetFriendlyFooter(std::string_view /*Value*/)
{
}

void TPagePrinter::SetFriendlyHeader(std::string_view /*Value*/)
{
}

void TPagePrinter::SetGradientBackground(bool /*Value*/)
{
}

TStrings* TPagePrinter::Lines()
{
    return nullptr;
}

void TPagePrinter::SetLines(TStrings* /*Value*/)
{
}

void TPagePrinter::SetLineSpacing(TLineSpacing /*Value*/)
{
}

void TPagePrinter::SetMarginBottom(double /*Value*/)
{
}

void TPagePrinter::SetMarginLeft(double /*Value*/)
{
}

void TPagePrinter::SetMarginRight(double /*Value*/)
{
}

void TPagePrinter::SetMarginTop(double /*Value*/)
{
}

TPrinterOrientation TPagePrinter::Orientation()
{
    return {};
}

void TPagePrinter::SetOrientation(TPrinterOrientation /*Value*/)
{
}

TPrinterPaperSize TPagePrinter::PaperSize()
{
    return {};
}

void TPagePrinter::SetPaperSize(TPrinterPaperSize /*Value*/)
{
}

void TPagePrinter::SetPageHorz(int /*Value*/)
{
}

void TPagePrinter::SetPrintToFile(bool /*Value*/)
{
}

void TPagePrinter::SetShadowColor(TColor /*Value*/)
{
}

void TPagePrinter::SetShadowOffset(int /*Value*/)
{
}

void TPagePrinter::SetShowMargins(bool /*Value*/)
{
}

std::string TPagePrinter::Title()
{
    return {};
}

void TPagePrinter::SetTitle(std::string_view /*Value*/)
{
}

void TPagePrinter::SetTokenSeparator(std::string_view /*Value*/)
{
}

void TPagePrinter::SetZoomPercent(int /*Value*/)
{
}

double TPagePrinter::AvailablePageHeight()
{
    return 0;
}

double TPagePrinter::AvailablePageWidth()
{
    return 0;
}

TCanvas* TPagePrinter::Canvas()
{
    return nullptr;
}

TPoint TPagePrinter::CanvasPosition()
{
    return {};
}

double TPagePrinter::GutterTop()
{
    return 0;
}

double TPagePrinter::GutterBottom()
{
    return 0;
}

double TPagePrinter::GutterLeft()
{
    return 0;
}

double TPagePrinter::GutterRight()
{
    return 0;
}

int TPagePrinter::PageCount() const
{
    return 0;
}

void TPagePrinter::SetPageNumber(int /*Value*/)
{
}

double TPagePrinter::PhysicalPageHeight()
{
    return 0;
}

double TPagePrinter::PhysicalPageWidth()
{
    return 0;
}

double TPagePrinter::LogicalPageWidth()
{
    return 0;
}

double TPagePrinter::PrintableHeight()
{
    return 0;
}

void TPagePrinter::SetPrintFromPage(int /*Value*/)
{
}

void TPagePrinter::SetPrintToPage(int /*Value*/)
{
}

bool TPagePrinter::Printing() const
{
    return false;
}

int TPagePrinter::UsableWidth()
{
    return 0;
}

int TPagePrinter::UsableHeight()
{
    return 0;
}




bool TPagePrinter::PrinterMetrics(TDeviceMetrics& /*Metrics*/)
{
    return false;
}

int TPagePrinter::PixelsPerInchX()
{
    return 0;
}

int TPagePrinter::PixelsPerInchY()
{
    return 0;
}

double TPagePrinter::Scaled(double /*Value*/)
{
    return 0;
}

int TPagePrinter::LeftOffset()
{
    return 0;
}

int TPagePrinter::RightOffset()
{
    return 0;
}

int TPagePrinter::TopOffset()
{
    return 0;
}

int TPagePrinter::BottomOffset()
{
    return 0;
}

double TPagePrinter::ClampMargin(double /*Value*/, double /*Low*/, double /*High*/)
{
    return 0;
}

void TPagePrinter::CheckNotPrinting(std::string_view /*Message*/) const
{
}

int TPagePrinter::ScreenPixelsPerInchX()
{
    return 0;
}

int TPagePrinter::ScreenPixelsPerInchY()
{
    return 0;
}

int TPagePrinter::UnitsToScreenH(double /*Value*/)
{
    return 0;
}

int TPagePrinter::UnitsToScreenV(double /*Value*/)
{
    return 0;
}

int TPagePrinter::ZoomedScreenH(double /*Value*/)
{
    return 0;
}

int TPagePrinter::ZoomedScreenV(double /*Value*/)
{
    return 0;
}

double TPagePrinter::ResolutionRatioH()
{
    return 0;
}

double TPagePrinter::ResolutionRatioV()
{
    return 0;
}

void TPagePrinter::UpdateScrollRanges()
{
}

void TPagePrinter::PlaceView()
{
}

std::string TPagePrinter::ExpandTabs(std::string_view /*Text*/) const
{
    return {};
}

std::string TPagePrinter::FitText(std::string_view /*Text*/, int /*Width*/)
{
    return {};
}

std::string TPagePrinter::SplitToWidth(std::string& /*Remainder*/, int /*Width*/, bool /*Skip*/)
{
    return {};
}

void TPagePrinter::WritePiecewise(std::string_view /*Text*/, bool /*LineMode*/)
{
}

void TPagePrinter::PageStart()
{
}

void TPagePrinter::SetLineHeight()
{
}

void TPagePrinter::NewPageBuffer()
{
}

void TPagePrinter::AddPage()
{
}

void TPagePrinter::FinishCurrentPage()
{
}

void TPagePrinter::ResetPages(bool /*AddFirst*/)
{
}

std::string TPagePrinter::MetaFileNameForPage() const
{
    return {};
}

void TPagePrinter::ApplyPageResolution()
{
}

void TPagePrinter::DrawTableGrid(int /*Width*/, bool /*FirstColumn*/, bool /*LastColumn*/, char /*Kind*/)
{
}

void TPagePrinter::DrawCellBorders(int /*Width*/, bool /*Top*/, bool /*Bottom*/, bool /*Left*/, bool /*Right*/, int /*Weight*/)
{
}

void TPagePrinter::CloseTableFrame()
{
}

std::string TPagePrinter::NormalizeColumnFormat(std::string_view /*Format*/, bool /*Convert*/)
{
    return {};
}

void TPagePrinter::ReadColumnSpec(std::string_view /*Piece*/, TAlignment& /*AAlignment*/, double& /*Width*/)
{
}

std::string TPagePrinter::DefaultFormat(std::string_view /*Text*/)
{
    return {};
}

void TPagePrinter::ApplyFriendlyText(std::string_view /*Code*/, bool /*IsHeader*/)
{
}

void TPagePrinter::PrintHeader()
{
}

void TPagePrinter::PrintFooter()
{
}

void TPagePrinter::PrintHeaderOrFooter(bool /*IsHeader*/)
{
}

void TPagePrinter::PrintOnePage(int /*Page*/, int /*FirstPage*/, int /*LastPage*/, bool /*IsLast*/)
{
}

void TPagePrinter::ProgressCancelClick(TObject* /*Sender*/)
{
}

void TPagePrinter::PaintBoxPaint(TObject* /*Sender*/)
{
}

void TPagePrinter::FileWrite(std::string_view /*Text*/)
{
}

void TPagePrinter::FileEndLine()
{
}

void TPagePrinter::CloseFile()
{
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

const TUnit UnitPagePrnt = {"pageprnt", &InitializePagePrnt, &FinalizePagePrnt};
