#pragma once

// The page printer: a paginating text and table writer that lays a document
// out on pages measured in the selected printer's pixels (headers, footers,
// a repeated column-title line, word wrap, colours and grids), keeps every
// page as recorded sheets, shows them as its own print preview, prints them
// with copies and progress, or writes the same document to a text file.

#include "sysprinters.h"
#include "uexporter.h"

#include "scrollbox.h"
#include "stdctrls.h"

#include "metafile.h"

#include "classes.h"
#include "lists.h"
#include "streams.h"
#include "strlists.h"

#include <cstdint>
#include <exception>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

class TPPPrnPrgDlg;
class TPagePrinter;

enum TMeasureUnit : std::uint8_t { muInches, muMillimeters };
enum TLineSpacing : std::uint8_t { lsHalfSpace, lsSingleSpace, lsSingleAndAHalf, lsDoubleSpace, lsNoSpace };
enum TPageBorder : std::uint8_t { pbTop, pbBottom, pbLeft, pbRight };
using TPageBorders = TSet<TPageBorder, 4>;
enum TZoomLocation : std::uint8_t { zlTopLeft, zlTopCenter, zlCenter, zlDesigned };
enum TPrinterPaperSize : std::uint8_t {
    Default, Letter, LetterSmall, Tabloid, Ledger, Legal, Statement, Executive, A3, A4, A4Small, A5, B4, B5,
    Folio, Quarto, qr10X14, qr11X17, Note, Env9, Env10, Env11, Env12, Env14, CSheet, DSheet, ESheet, Custom
};

RTL_DECLARE_EXCEPTION(EPagePrinter, EPrinter);
RTL_DECLARE_EXCEPTION(ECancelPrinting, EPagePrinter);

// The largest preview zoom: a sheet ten times its size on screen.
constexpr int MaxZoomPercent = 1000;
// The largest print scale, in percent (the smallest is 1): the narrowest
// paper still leaves its lines some width between the printer's gutters.
constexpr int MaxScaleFactor = 400;
// The largest page the preview paints, either way, in screen pixels: a page
// larger at the zoom asked is shown at this size, so that what one paint
// draws (row by row, dot by dot) and the paint area stay bounded.
constexpr int MaxPreviewPagePixels = 16384;
// The most sheets one page spans across: each is recorded on every page.
constexpr int MaxPageHorz = 32;
// The largest shadow of the preview's paper, in screen pixels.
constexpr int MaxShadowOffset = 100;

// The export settings of a page printer: orientation, scale and the header
// and footer texts live in the page printer itself.
class TPrintProperties : public TExporterProperties
{
public:
    static const TClassInfo ClassInfo;
    TClass ClassType() const override { return &ClassInfo; }

    explicit TPrintProperties(TPagePrinter* APagePrinter);

    TPagePrinter* PagePrinter() const { return fPagePrinter; }

    bool GetLandscape() const override;
    void SetLandscape(bool Value) override;
    // Stores the factor, kept from 1 (0 and below) to MaxScaleFactor: the
    // page is laid out that much larger or smaller than the paper, and
    // recomputes the default formats.
    void SetScaleFactor(int Value) override;
    std::string GetHeaderText() const override;
    void SetHeaderText(std::string_view Value) override;
    std::string GetFooterText() const override;
    void SetFooterText(std::string_view Value) override;

private:
    TPagePrinter* fPagePrinter;
};

// One column of a table: a width in the page printer's measure unit (its
// absolute value; a negative width keeps its sign in the token) and an
// alignment.
class TTableColumn : public TCollectionItem
{
public:
    static const TClassInfo ClassInfo;
    TClass ClassType() const override { return &ClassInfo; }

    explicit TTableColumn(TCollection* Collection);

    void Assign(const TPersistent* Source) override;

    double Width() const { return fWidth; }
    void SetWidth(double Value);
    TAlignment Alignment() const { return fAlignment; }
    void SetAlignment(TAlignment Value);

    TPagePrinter* Page() const;
    // "<", ">" or "^" and the width in the locale's general number form.
    std::string AsToken() const;
    // An empty token is "<" with the default column width; a lone
    // character gets the default width; a width that is no number is the
    // default width.
    void SetAsToken(std::string_view Value);
    // The absolute width in horizontal printer pixels.
    int PixelWidth() const;

private:
    double fWidth = 0;
    TAlignment fAlignment = taLeftJustify;
};

class TTableColumnList : public TCollection
{
public:
    static const TClassInfo ClassInfo;
    TClass ClassType() const override { return &ClassInfo; }

    explicit TTableColumnList(TPagePrinter* APage);

    TPagePrinter* Page() const { return fPage; }
    TTableColumn* Add() { return static_cast<TTableColumn*>(TCollection::Add()); }
    TTableColumn* getItem(int Index) const { return static_cast<TTableColumn*>(Items(Index)); }
    // The columns' tokens joined by "|".
    std::string AsToken() const;
    // One column per piece of Value split at the page printer's separator.
    void SetAsToken(std::string_view Value);
    // The sum of the columns' pixel widths.
    int PixelWidth() const;

private:
    TPagePrinter* fPage;
};

// One sheet of a page: a recorded page and, while the page is written, the
// canvas that records into it.
class TPrintChunck
{
public:
    TPrintChunck(int AWidth, int AHeight);
    // Frees the canvas (completing the recording) and the recording.
    ~TPrintChunck();
    TPrintChunck(const TPrintChunck&) = delete;
    TPrintChunck& operator=(const TPrintChunck&) = delete;

    // nullptr once the page is finished.
    TMetafileCanvas* Canvas() const { return fCanvas.get(); }
    TMetafile* PrintPage() const { return fPage.get(); }
    int Width() const { return fWidth; }
    int Margin() const { return fMargin; }

private:
    friend class TPrintPages;
    friend class TPagePrinter;
    std::unique_ptr<TMetafileCanvas> fCanvas;
    std::unique_ptr<TMetafile> fPage;
    int fWidth;
    int fMargin = 0;
};

// A logical page of one or more sheets side by side; drawing operations
// take coordinates of the whole page and are cut at the sheet edges.
class TPrintPages
{
public:
    TPrintPages();
    ~TPrintPages();
    TPrintPages(const TPrintPages&) = delete;
    TPrintPages& operator=(const TPrintPages&) = delete;

    int Count() const { return static_cast<int>(fSheets.size()); }
    TPrintChunck* getPage(int Index) const { return fSheets[static_cast<std::size_t>(Index)].get(); }
    void Add(std::unique_ptr<TPrintChunck> Sheet) { fSheets.push_back(std::move(Sheet)); }

    // Text at (X, Y), centred in LineHeight when it is not 0; continues on
    // the next sheet where a sheet ends.
    void TextOut(int X, int Y, int LineHeight, std::string_view Text);
    // Measured on sheet 0.
    int TextWidth(std::string_view Text);
    void LineHorz(int Y, int X1, int X2);
    void LineVert(int X, int Y1, int Y2);
    void FillRect(TColor Color, TRect R);
    int AdjustHorzPosition(int X) const { return X; }

    void SetBrushStyle(TBrushStyle Value);
    void SetBackColor(TColor Value);
    void SetTextColor(TColor Value);
    void SetFontStyle(TFontStyles Value);
    void SetPenWidth(int Value);
    void CMFontChanged(const TFont& Font);
    // Rebuilds every sheet's font at Resolution, keeping its point size.
    void SetPixelsPerInch(int Resolution);

    // Completes the sheets; with a name, saves them: one sheet to the name
    // itself, several with "(n)" inserted before the point of the file's own
    // name (or appended when it has none).
    void FinishPrint(std::string_view MetaFileName);

private:
    // The sheet pitch: the first sheet's width minus its margin.
    int Pitch() const;
    // How far a stroke of the canvas's pen reaches past the line's ends.
    static int PenReach(TCanvas& C);

    std::vector<std::unique_ptr<TPrintChunck>> fSheets;
};

// The finished pages of a document, page 1 at index 0.
class TPageList
{
public:
    TPageList();
    ~TPageList();
    TPageList(const TPageList&) = delete;
    TPageList& operator=(const TPageList&) = delete;

    int Count() const { return static_cast<int>(fPages.size()); }
    TPrintPages* GetPage(int Index) const { return fPages[static_cast<std::size_t>(Index)].get(); }
    void Add(std::unique_ptr<TPrintPages> Page) { fPages.push_back(std::move(Page)); }

private:
    std::vector<std::unique_ptr<TPrintPages>> fPages;
};

// Margins in the page printer's measure unit, from the paper's edges.
struct TPageMargins
{
    double Left = 0;
    double Right = 0;
    double Top = 0;
    double Bottom = 0;
};

// Inserts Text before the first point of the file's own name in FileName
// (after its last path separator), or appends it when that name has none.
std::string InsertBeforeExtension(std::string_view FileName, std::string_view Text);

class TPagePrinter : public TScrollBox, public IExporter
{
public:
    static const TClassInfo ClassInfo;
    TClass ClassType() const override { return &ClassInfo; }

    explicit TPagePrinter(TComponent* AOwner);
    // Finishes the current page first.
    ~TPagePrinter() override;

    void Loaded() override;

    // IExporter's counting: the component's owner frees it.
    int _AddRef() override { return -1; }
    int _Release() override { return -1; }

    // Document.
    void BeginDoc() override;
    void EndDoc() override;
    // Raises "Can't clear contents while printing" during a document.
    void Clear();

    // Lines.
    void Write(std::string_view Text);
    void WriteLine(std::string_view Text);
    void WriteLineAligned(TAlignment AAlignment, std::string_view Text);
    void WriteColumn(std::string_view Text) { WriteLine(Text); }
    void WriteLines(bool LinesAsTable);
    int NewLine() override;
    bool PrevLine();
    int NewPage();
    void NewDocumentPage() override;
    void HorizontalPageBreak() override { NewPage(); }
    bool EndOfPage() override;

    // Tables.
    void WriteTableLine(std::string_view Line, bool NoGrid) override;
    void WriteTableColumns(std::string_view Columns) override;
    void WriteHeaderPage(TStrings* ALines) override;
    void StartLineHeader() override {}
    void EndLineHeader() override {}
    void ColumnHeader() override {}
    void AutoFit() override {}
    void DrawBorderAround() override {}
    int GetAdjustedScaleFactor() override { return 100; }

    // The macros of a table cell replaced.
    std::string ExpandMacros(std::string_view Text);

    // Geometry.
    int MeasureUnitsToPixelsH(double Value);
    int MeasureUnitsToPixelsV(double Value);
    double PixelsToMeasureUnitsH(int Value);
    double PixelsToMeasureUnitsV(int Value);
    void UpdateMetrics();
    void RefreshProperties();

    // Repainting.
    void BeginUpdate();
    void EndUpdate();
    // Repaints the preview, except between BeginUpdate and EndUpdate.
    void InvalidatePreview();

    // Preview and zoom.
    void ZoomToWidth();
    void ZoomToHeight();
    void ZoomToFit();
    // The paint handler of the paint area.
    virtual void PaintPreview(TObject* Sender);
    // The preview's page size on screen at the current zoom, at most
    // MaxPreviewPagePixels each way.
    int PageWidthOnScreen();
    int PageHeightOnScreen();
    // The zoom the preview paints at, in percent: ZoomPercent, or less when
    // the page would be larger than MaxPreviewPagePixels.
    double PreviewZoom();

    // Printing: true when the pages were printed or there was nothing to
    // print, false when the user cancelled.
    bool Print();
    // Shows, updates or removes ("<FINISH>") the progress dialog.
    void UpdateProgress(std::string_view Message, int Page, int FirstPage, int LastPage);
    // Set by the progress dialog's cancel button.
    void CancelPrinting() { fCancelPrinting = true; }
    TPPPrnPrgDlg* ProgressDialog() const { return fPPPrnPrgDlg; }

    // The page set-up as "name=value" lines and back.
    void ParamToList(TStrings* List);
    void ListToParam(TStrings* List);

    // The page with that 1-based number.
    TPrintPages* GetPages(int Number) const;

    // IExporter.
    IInterface* QueryObject() override { return nullptr; }
    bool QueryFlagA() override { return true; }
    bool QueryFlagB() override { return true; }
    std::string QueryText() override { return {}; }
    TExporterProperties* Properties() override { return fProperties.get(); }
    void SetProperties(TExporterProperties* Value) override;
    double PrintableWidth() override;
    int PrintableWidthPixels() override;
    double UserPageWidth() override { return fUserPageWidth; }
    void SetUserPageWidth(double Value) override { fUserPageWidth = Value; }
    std::string TableFormat() override;
    void SetTableFormat(std::string_view Value) override;
    int LineNumber() override { return fLineNumber; }
    void SetFontStyle(TFontStyles Value) override;
    void SignalA() override {}
    void SignalB() override {}
    std::string RowBackColorToken(TColor Color) override;
    std::string RowTextColorToken(TColor Color) override;
    std::string CellBackColorToken(TColor Color) override;
    std::string CellTextColorToken(TColor Color) override;
    std::string FontStyleToken(TFontStyles Style) override;
    std::string EmptyToken() override { return {}; }
    std::string IndentToken(double Indent) override;

    // Properties.
    TMeasureUnit MeasureUnit() const { return fMeasureUnit; }
    void SetMeasureUnit(TMeasureUnit Value);
    bool AbortOnCancel() const { return fAbortOnCancel; }
    void SetAbortOnCancel(bool Value) { fAbortOnCancel = Value; }
    TAlignment Alignment() const { return fAlignment; }
    void SetAlignment(TAlignment Value) { fAlignment = Value; }
    bool AutoFooterFont() const { return fAutoFooterFont; }
    void SetAutoFooterFont(bool Value);
    bool AutoHeaderFont() const { return fAutoHeaderFont; }
    void SetAutoHeaderFont(bool Value);
    bool Collate() const { return fCollate; }
    void SetCollate(bool Value) { fCollate = Value; }
    int Copies() const { return fCopies; }
    // 0 or less is stored as 1.
    void SetCopies(int Value);
    double DefaultColWidth() const { return fDefaultColWidth; }
    void SetDefaultColWidth(double Value) { fDefaultColWidth = Value; }
    const std::string& MetaFile() const { return fMetaFile; }
    void SetMetaFile(std::string_view Value);
    const std::string& FileName() const { return fFileName; }
    void SetFileName(std::string_view Value);
    const std::string& Footer() const { return fFooter; }
    void SetFooter(std::string_view Value);
    const std::string& FooterFormat() const { return fFooterFormat; }
    void SetFooterFormat(std::string_view Value);
    TFont& FooterFont() { return *fFooterFont; }
    void SetFooterFont(const TFont& Value);
    const std::string& Header() const { return fHeader; }
    void SetHeader(std::string_view Value);
    const std::string& HeaderFormat() const { return fHeaderFormat; }
    void SetHeaderFormat(std::string_view Value);
    TFont& HeaderFont() { return *fHeaderFont; }
    void SetHeaderFont(const TFont& Value);
    const std::string& FriendlyFooter() const { return fFriendlyFooter; }
    void SetFriendlyFooter(std::string_view Value);
    const std::string& FriendlyHeader() const { return fFriendlyHeader; }
    void SetFriendlyHeader(std::string_view Value);
    bool GradientBackground() const { return fGradientBackground; }
    void SetGradientBackground(bool Value);
    TStrings* Lines();
    // Copies Value's lines; nullptr frees the list.
    void SetLines(TStrings* Value);
    TLineSpacing LineSpacing() const { return fLineSpacing; }
    void SetLineSpacing(TLineSpacing Value);
    // The line height in printer pixels.
    int LineSpace() const { return fLineSpace; }
    double MarginBottom() const { return fMarginBottom; }
    void SetMarginBottom(double Value);
    double MarginLeft() const { return fMarginLeft; }
    void SetMarginLeft(double Value);
    double MarginRight() const { return fMarginRight; }
    void SetMarginRight(double Value);
    double MarginTop() const { return fMarginTop; }
    void SetMarginTop(double Value);
    TPrinterOrientation Orientation();
    void SetOrientation(TPrinterOrientation Value);
    TPrinterPaperSize PaperSize();
    void SetPaperSize(TPrinterPaperSize Value);
    int PageHorz() const { return fpageH; }
    // Kept from 1 to MaxPageHorz.
    void SetPageHorz(int Value);
    double PageBorderOffset() const { return fPageBorderOffset; }
    void SetPageBorderOffset(double Value) { fPageBorderOffset = Value; }
    TPageBorders PageBorders() const { return fPageBorders; }
    void SetPageBorders(TPageBorders Value) { fPageBorders = Value; }
    bool MonoPage() const { return fMonoPage; }
    void SetMonoPage(bool Value) { fMonoPage = Value; }
    bool PrintToFile() const { return fPrintToFile; }
    void SetPrintToFile(bool Value);
    const std::string& ProgressMessage() const { return fProgressMessage; }
    void SetProgressMessage(std::string_view Value) { fProgressMessage = Value; }
    TColor ShadowColor() const { return fShadowColor; }
    void SetShadowColor(TColor Value);
    int ShadowOffset() const { return fShadowOffset; }
    // Kept from 0 (no shadow) to MaxShadowOffset.
    void SetShadowOffset(int Value);
    bool ShowCancel() const { return fShowCancel; }
    void SetShowCancel(bool Value) { fShowCancel = Value; }
    bool ShowMargins() const { return fShowMargins; }
    void SetShowMargins(bool Value);
    bool ShowProgress() const { return fShowProgress; }
    void SetShowProgress(bool Value) { fShowProgress = Value; }
    bool TableGrid() const { return fTableGrid; }
    void SetTableGrid(bool Value) { fTableGrid = Value; }
    bool HorzGrid() const { return fHorzGrid; }
    void SetHorzGrid(bool Value) { fHorzGrid = Value; }
    bool VertGrid() const { return fVertGrid; }
    void SetVertGrid(bool Value) { fVertGrid = Value; }
    int TabSize() const { return fTabSize; }
    // Kept from 0 to MaxTabSize, as the editor's: each tab becomes that many blanks.
    void SetTabSize(int Value);
    // The job title of the shared printer; "<Unknown>" when it fails.
    std::string Title();
    void SetTitle(std::string_view Value);
    const std::string& Title2() const { return fTitle2; }
    void SetTitle2(std::string_view Value) { fTitle2 = Value; }
    // The separator of cells and column tokens, as a one-character text.
    std::string TokenSeparator() const { return std::string(1, fTokenSeparator); }
    void SetTokenSeparator(std::string_view Value);
    char TokenSeparatorChar() const { return fTokenSeparator; }
    TZoomLocation ZoomLocation() const { return fZoomLocation; }
    void SetZoomLocation(TZoomLocation Value) { fZoomLocation = Value; }
    int ZoomPercent() const { return fZoomPercent; }
    // Kept from 1 to MaxZoomPercent: the preview's paper and its paint area
    // grow with the zoom.
    void SetZoomPercent(int Value);
    // The writing font (the control's font).
    TFont& WriteFont() { return Font(); }

    // Public, not stored.
    double AvailablePageHeight();
    double AvailablePageWidth();
    // The first sheet's recording canvas of the current page.
    TCanvas* Canvas();
    // The writing position in page pixels.
    TPoint CanvasPosition();
    double GutterTop();
    double GutterBottom();
    double GutterLeft();
    double GutterRight();
    int PageCount() const;
    int PageNumber() const { return fPageNumber; }
    // Shows that page; raises "PageNumber must be between 1 and n" outside.
    void SetPageNumber(int Value);
    double PhysicalPageHeight();
    double PhysicalPageWidth();
    double LogicalPageWidth();
    double PrintableHeight();
    int PrintFromPage() const { return fPrintFromPage; }
    void SetPrintFromPage(int Value);
    int PrintToPage() const { return fPrintToPage; }
    void SetPrintToPage(int Value);
    bool Printing() const;
    TPrinter* Printer() const { return fPrinter; }
    // The writing area in printer pixels.
    int UsableWidth();
    int UsableHeight();
    // The margins the pages are laid out with: those set, where they leave
    // the text room enough, and the header and the footer theirs. Where
    // together they would leave the text less than a third of the printable
    // width or height, or less than 20 characters or 3 lines of the writing
    // font, they are narrowed in proportion; a top or bottom margin too low
    // for the header or the footer line grows to hold it, and one too near
    // a paper's edge without gutter for the text's first or last line, to
    // keep it on the paper. Held from BeginDoc to EndDoc.
    TPageMargins MarginsInUse();
    int CurrentX() const { return fCurrentX; }
    int CurrentY() const { return fCurrentY; }
    // The preview's paint area.
    TPaintBox* PaintBox() const { return fPaintBox; }
    TPoint Spot() const { return fSpot; }

    // The stored properties' readers.
    TStrings* StoredLines() const { return const_cast<TPagePrinter*>(this)->Lines(); }
    TPrinterOrientation StoredOrientation() const { return const_cast<TPagePrinter*>(this)->Orientation(); }
    std::string StoredTitle() const { return const_cast<TPagePrinter*>(this)->Title(); }
    TPrinterPaperSize StoredPaperSize() const { return const_cast<TPagePrinter*>(this)->PaperSize(); }
    std::string StoredTableFormat() const { return fColumns->AsToken(); }
    TPersistent* StoredHeaderFont() const { return fStoredHeaderFont.get(); }
    TPersistent* StoredFooterFont() const { return fStoredFooterFont.get(); }

    // Stored conditions.
    bool IsHeaderStored() const { return fFriendlyHeader.empty(); }
    bool IsFooterStored() const { return fFriendlyFooter.empty(); }
    bool IsHeaderFontStored() const { return !fAutoHeaderFont; }
    bool IsFooterFontStored() const { return !fAutoFooterFont; }

    TNotifyEvent OnNewLine;
    TNotifyEvent OnNewPage;
    TNotifyEvent OnSizeChange;

protected:
    void Resize() override;
    void FontChanged() override;
    void ScrollPositionChanged() override;

private:
    friend class TTableColumn;
    friend class TTableColumnList;
    friend class TPrintProperties;

    // Geometry helpers.
    bool PrinterMetrics(TDeviceMetrics& Metrics);
    // Whether the shared printer has a printer selected.
    bool HasPrinter();
    int PixelsPerInchX();
    int PixelsPerInchY();
    double Scaled(double Value);
    int LeftOffset();
    int RightOffset();
    int TopOffset();
    int BottomOffset();

    // The page's bands: the margins in use, how far a line's text stands out
    // of its height (in printer pixels), and whether the header, the footer
    // and a line of text fit on the paper together.
    struct TPageLayout
    {
        TPageMargins Margins;
        int Overhang = 0;
        bool Fits = true;
    };
    // A line as the page draws it, from the top of its height: the first
    // and the last row its height or its text takes.
    struct TLineInk
    {
        int Top = 0;
        int Bottom = 0;
    };
    TPageLayout LayPageOut();
    // Lays the document's pages out once, for all of them; raises
    // EPagePrinter when the header, the footer and a line do not fit.
    void HoldLayout();
    int TextOverhang();
    // The room a gutter leaves between the printable area and the paper's
    // edge, in printer pixels at the scale; Rounded for the right and the
    // bottom edge, which may lie a printer's pixel nearer.
    int GutterRoom(double Gutter, bool Horizontal, bool Rounded);
    // How far what is drawn keeps off the printable area's right and
    // bottom edges to stay on the paper.
    int RightEdge();
    int BottomEdge();
    static TLineInk LineInk(int LineHeight, int TextHeight);
    // The height of a text in font F on the page, in printer pixels.
    int TextHeightOf(const TFont& F);
    TLineInk HeaderOrFooterInk(const TFont& F);
    // The line height that font F gives at the line spacing.
    int LineHeightOf(const TFont& F);
    // Value kept between Low and High; a value that is no number keeps Current.
    double ClampMargin(double Value, double Current, double Low, double High);
    // The width of one sheet of a page: the paper's printable width, scaled.
    double SheetPageWidth();
    void CheckNotPrinting(std::string_view Message) const;
    // A length in the measure unit in inches, and back.
    double UnitsToInches(double Value) const { return fMeasureUnit == muMillimeters ? Value / 25.4 : Value; }
    double InchesToUnits(double Inches) const { return fMeasureUnit == muMillimeters ? Inches * 25.4 : Inches; }

    // Screen measures of the preview.
    int ScreenPixelsPerInchX();
    int ScreenPixelsPerInchY();
    int UnitsToScreenH(double Value);
    int UnitsToScreenV(double Value);
    int ZoomedScreenH(double Value);
    int ZoomedScreenV(double Value);
    // The page's size on screen at 100 %, unrounded.
    double PageWidthAtFullSize();
    double PageHeightAtFullSize();
    double ResolutionRatioH();
    double ResolutionRatioV();
    void UpdateScrollRanges();
    void LayoutPaintBox();
    void PlaceView();

    // Lines.
    std::string ExpandTabs(std::string_view Text) const;
    std::string FitText(std::string_view Text, int Width);
    std::string SplitToWidth(std::string& Remainder, int Width, bool Skip);
    void WritePiecewise(std::string_view Text, bool LineMode);
    void PageStart();
    void SetLineHeight();

    // Pages.
    void NewPageBuffer();
    void AddPage();
    void FinishCurrentPage();
    // Finishes the current page and opens the next, a document page or a
    // scratch one. A page that cannot be saved still makes way for the next,
    // so that the writer always has a page; its failure is answered, for the
    // caller to raise once it is done.
    std::exception_ptr NextPage(bool Document);
    void ResetPages(bool AddFirst);
    std::string MetaFileNameForPage() const;
    void ApplyPageResolution();

    // Tables.
    void DrawTableGrid(int Width, bool FirstColumn, bool LastColumn, char Kind);
    void DrawSimpleFrame(int Width, bool FirstColumn, bool LastColumn, char Kind, int Weight);
    void DrawCellBorders(int Width, bool Top, bool Bottom, bool Left, bool Right, int Weight);
    void CloseTableFrame();
    std::string NormalizeColumnFormat(std::string_view Format, bool Convert);
    void ReadColumnSpec(std::string_view Piece, TAlignment& AAlignment, double& Width);
    std::string DefaultFormat(std::string_view Text);

    // Header and footer.
    void ApplyFriendlyText(std::string_view Code, bool IsHeader);
    void PrintHeader();
    void PrintFooter();
    void PrintHeaderOrFooter(bool IsHeader);

    // Printing.
    void PrintOnePage(int Page, int FirstPage, int LastPage, bool IsLast);
    void ProgressCancelClick(TObject* Sender);
    void PaintBoxPaint(TObject* Sender);

    // Text file.
    void FileWrite(std::string_view Text);
    void FileEndLine();
    void CloseFile();

    bool fAbortOnCancel = false;
    TAlignment fAlignment = taLeftJustify;
    bool fAutoFooterFont = true;
    bool fAutoHeaderFont = true;
    bool fCancelPrinting = false;
    bool fCollate = true;
    int fCopies = 1;
    int fCurrentX = 0;
    int fCurrentY = 0;
    double fDefaultColWidth = 0;
    std::string fFileName;
    std::string fMetaFile;
    std::unique_ptr<TFileStream> fFileVar;
    std::unique_ptr<TFont> fFooterFont;
    std::string fFriendlyFooter;
    std::string fFriendlyHeader;
    bool fGradientBackground = true;
    std::string fHeader;
    std::string fFooter;
    std::unique_ptr<TFont> fHeaderFont;
    std::unique_ptr<TPersistent> fStoredHeaderFont;  // fHeaderFont's stored properties
    std::unique_ptr<TPersistent> fStoredFooterFont;
    std::string fHeaderFormat;
    std::string fFooterFormat;
    int fLineNumber = 0;
    bool fFirstDataLine = false;
    std::unique_ptr<TStringList> fLines;
    int fLineSpace = 0;
    TLineSpacing fLineSpacing = lsSingleSpace;
    double fMarginBottom = 0;
    double fMarginLeft = 0;
    double fMarginRight = 0;
    double fMarginTop = 0;
    TMeasureUnit fMeasureUnit = muInches;
    TPrintPages* fPage = nullptr;  // in fPages, or fScratchPage
    std::unique_ptr<TPrintPages> fScratchPage;
    double fPageBorderOffset = 0;
    TPageBorders fPageBorders;
    int fPageNumber = 0;
    std::unique_ptr<TPageList> fPages;
    TPaintBox* fPaintBox = nullptr;  // a child, freed with the control
    TPPPrnPrgDlg* fPPPrnPrgDlg = nullptr;
    TPrinter* fPrinter = nullptr;
    int fPrintFromPage = 0;
    int fPrintToPage = 0;
    bool fPrinting = false;
    bool fPrintingHeaderOrFooter = false;
    bool fPrintingToFile = false;
    bool fPrintToFile = false;
    std::string fProgressMessage;
    TColor fShadowColor = clBtnShadow;
    int fShadowOffset = 5;
    bool fShowCancel = true;
    bool fShowMargins = true;
    bool fShowProgress = true;
    bool fStillCreating = true;
    std::unique_ptr<TTableColumnList> fColumns;
    bool fTableGrid = false;
    bool fHorzGrid = false;
    bool fVertGrid = false;
    int fTabSize = 8;
    char fTokenSeparator = '|';
    int fUpdateRefCount = 0;
    bool fUsingTempPage = false;
    TZoomLocation fZoomLocation = zlTopLeft;
    int fZoomPercent = 100;
    TPoint fSpot;
    int fpageH = 1;
    bool fMonoPage = false;
    std::string fTableColumns;
    std::string fTitle2;
    double fUserPageWidth = 0;
    std::unique_ptr<TExporterProperties> fProperties;
    bool fInPageStart = false;
    TPageLayout fLayout;
    bool fLayoutHeld = false;
};

// Registers the page printer's classes for stored forms.
extern const TUnit UnitPagePrnt;
