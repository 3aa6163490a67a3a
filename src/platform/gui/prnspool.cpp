/*
 * Answers questions about printers and runs print jobs through Qt, behind interfaces that let
 * another service take its place. PrintService hands out the service in use; from it a caller
 * opens a printer to read its TDeviceMode, then passes that mode to CreateIC or CreateDC, which
 * applies it to a fresh QPrinter. The paper table translates page sizes in both directions, and
 * the layout helpers turn Qt's page layout into device metrics. CurrentService and DefaultService
 * are shared by the functions at the end, and only DefaultService is owned here.
 */
#include "prnspool.h"

#include "prnspool_p.h"

#include <QFontDatabase>
#include <QPageLayout>
#include <QPageSize>
#include <QPrinter>
#include <QPrinterInfo>

#include <array>
#include <utility>

namespace {

// Both lookups scan the table from the front, so order matters where a size appears twice: codes 3
// and 17 both give Tabloid, but Tabloid gives back 3.
struct TPaper
{
    short Code;
    QPageSize::PageSizeId Id;
};

// The paper codes the printer tables use, with Qt's sizes.
constexpr std::array<TPaper, 26> Papers = {{
    {1, QPageSize::Letter},         {2, QPageSize::LetterSmall},   {3, QPageSize::Tabloid},
    {4, QPageSize::Ledger},         {5, QPageSize::Legal},         {6, QPageSize::Statement},
    {7, QPageSize::Executive},      {8, QPageSize::A3},            {9, QPageSize::A4},
    {10, QPageSize::A4Small},       {11, QPageSize::A5},           {12, QPageSize::JisB4},
    {13, QPageSize::JisB5},         {14, QPageSize::Folio},        {15, QPageSize::Quarto},
    {16, QPageSize::Imperial10x14}, {17, QPageSize::Tabloid},      {18, QPageSize::Note},
    {19, QPageSize::Envelope9},     {20, QPageSize::Envelope10},   {21, QPageSize::Envelope11},
    {22, QPageSize::Envelope12},    {23, QPageSize::Envelope14},   {24, QPageSize::AnsiC},
    {25, QPageSize::AnsiD},         {26, QPageSize::AnsiE},
}};

IPrintService* DefaultService = nullptr;
IPrintService* CurrentService = nullptr;

QString ToQt(std::string_view S)
{
    // The length is passed along because a string_view need not end in a null character.
    return QString::fromUtf8(S.data(), static_cast<qsizetype>(S.size()));
}

// ---------------------------------------------------------------- Qt-backed service

class TQtPrinterHandle final : public IPrinterHandle
{
public:
    explicit TQtPrinterHandle(QPrinterInfo Info) : FInfo(std::move(Info)) {}
    bool GetDeviceMode(TDeviceMode& Mode) override
    {
        // A temporary printer is opened just to read its settings. Mode is written only once the
        // printer proves valid, so a refusal leaves the caller's values as they were.
        QPrinter Printer(FInfo, QPrinter::HighResolution);
        if (!Printer.isValid())
            return false;
        // The bits set here decide what ApplyDeviceMode later acts on: without DM_COPIES, the copy
        // count in the mode is ignored.
        Mode.dmFields = DM_ORIENTATION | DM_PAPERSIZE;
        if (Printer.supportsMultipleCopies())
            Mode.dmFields |= DM_COPIES;
        Mode.dmCopies = static_cast<short>(Printer.copyCount());
        Mode.dmOrientation =
            Printer.pageLayout().orientation() == QPageLayout::Landscape ? DMORIENT_LANDSCAPE : DMORIENT_PORTRAIT;
        // A size outside the table becomes DMPAPER_USER, which ApplyDeviceMode skips, so a custom
        // size is not replaced by a standard one.
        Mode.dmPaperSize = PaperCodeOf(Printer.pageLayout().pageSize().id());
        return true;
    }

private:
    QPrinterInfo FInfo;
};

// An unstarted QPrinter measures; a started one prints.
class TQtPrintJob final : public IPrintJob
{
public:
    TQtPrintJob(const QPrinterInfo& Info, const TDeviceMode* Mode) : FPrinter(Info, QPrinter::HighResolution)
    {
        // The settings go in before any painter opens the printer, so metrics read from an
        // unstarted job already reflect the chosen paper and orientation.
        ApplyDeviceMode(FPrinter, Mode);
    }
    bool Valid() const { return FPrinter.isValid(); }

    TDeviceMetrics Metrics() override { return PrinterMetrics(FPrinter); }
    std::vector<std::string> FontFamilies() override { return SystemFontFamilies(); }
    QPaintDevice* PaintDevice() override { return &FPrinter; }

    bool StartDoc(std::string_view Title) override
    {
        // Nothing is opened yet: the print job begins when a QPainter begins on PaintDevice, and
        // the name must be set before that.
        FPrinter.setDocName(ToQt(Title));
        FPages = 0;
        return true;
    }
    // Three calls make two page breaks: the first only counts, the second and third call newPage.
    // QPrinter refuses newPage unless painting is under way, so a painter must be active by the
    // second call.
    bool StartPage() override
    {
        // The first page opens with the document.
        if (FPages++ == 0)
            return true;
        return FPrinter.newPage();
    }
    // Nothing to close: a page ends at the next newPage or when the painter ends.
    bool EndPage() override { return true; }
    // The painter's end is what finishes the job; this only reports whether the printer ended up
    // in its error state.
    bool EndDoc() override { return FPrinter.printerState() != QPrinter::Error; }
    bool AbortDoc() override { return FPrinter.abort(); }

private:
    QPrinter FPrinter;
    int FPages = 0;
};

class TQtPrintService final : public IPrintService
{
public:
    std::vector<std::string> PrinterNames() override
    {
        std::vector<std::string> Names;
        for (const QString& Name : QPrinterInfo::availablePrinterNames())
            Names.push_back(Name.toStdString());
        return Names;
    }
    TDefaultPrinterAnswer DefaultPrinter(std::string& Name, int&) override
    {
        // Qt gives an empty name when there is no default printer. This service does not answer
        // dpaFailed, so the error code is left untouched.
        Name = QPrinterInfo::defaultPrinterName().toStdString();
        return Name.empty() ? dpaNone : dpaFound;
    }
    std::unique_ptr<IPrinterHandle> OpenPrinter(std::string_view Name) override
    {
        QPrinterInfo Info = QPrinterInfo::printerInfo(ToQt(Name));
        if (Info.isNull())
            return nullptr;
        return std::make_unique<TQtPrinterHandle>(std::move(Info));
    }
    std::unique_ptr<IPrintContext> CreateIC(std::string_view Name, const TDeviceMode* Mode) override
    {
        // A job that is never started serves as the information context, so measuring and printing
        // use the same settings and metrics.
        return CreateDC(Name, Mode);
    }
    std::unique_ptr<IPrintJob> CreateDC(std::string_view Name, const TDeviceMode* Mode) override
    {
        const QPrinterInfo Info = QPrinterInfo::printerInfo(ToQt(Name));
        if (Info.isNull())
            return nullptr;
        auto Job = std::make_unique<TQtPrintJob>(Info, Mode);
        // A printer can be listed and still fail to open; the job is then dropped and the caller
        // gets nullptr.
        if (!Job->Valid())
            return nullptr;
        return Job;
    }
};

} // namespace

// ---------------------------------------------------------------- shared helpers

QPageSize::PageSizeId PageSizeIdOf(int PaperCode)
{
    for (const TPaper& P : Papers)
        if (P.Code == PaperCode)
            return P.Id;
    return QPageSize::A4;
}

short PaperCodeOf(QPageSize::PageSizeId Id)
{
    for (const TPaper& P : Papers)
        if (P.Id == Id)
            return P.Code;
    return DMPAPER_USER;
}

QPageLayout::Orientation OrientationOf(const TDeviceMode* Mode)
{
    // A null mode counts as portrait, as does an orientation value other than DMORIENT_LANDSCAPE.
    return Mode && Mode->dmOrientation == DMORIENT_LANDSCAPE ? QPageLayout::Landscape : QPageLayout::Portrait;
}

// Changes only the settings whose DM_ bit is set; the rest stay as the printer has them.
void ApplyDeviceMode(QPrinter& Printer, const TDeviceMode* Mode)
{
    if (!Mode)
        return;
    // Zero or negative counts become one copy.
    if (Mode->dmFields & DM_COPIES)
        Printer.setCopyCount(Mode->dmCopies > 0 ? Mode->dmCopies : 1);
    if (Mode->dmFields & DM_ORIENTATION)
        Printer.setPageOrientation(OrientationOf(Mode));
    // Codes 0 and DMPAPER_USER are stopped here because PageSizeIdOf would turn them into A4 and
    // overwrite the printer's own size. Another code outside the table, such as 50, does become
    // A4.
    if ((Mode->dmFields & DM_PAPERSIZE) && Mode->dmPaperSize != 0 && Mode->dmPaperSize != DMPAPER_USER)
        Printer.setPageSize(QPageSize(PageSizeIdOf(Mode->dmPaperSize)));
}

// Resolution must be above zero, since the millimetre sizes divide by it; PrinterMetrics sees to
// that for its own calls.
TDeviceMetrics LayoutMetrics(const QPageLayout& Layout, int Resolution)
{
    TDeviceMetrics M;
    const QRect Paint = Layout.paintRectPixels(Resolution);
    const QRect Full = Layout.fullRectPixels(Resolution);
    M.LogPixelsX = Resolution;
    M.LogPixelsY = Resolution;
    M.HorzRes = Paint.width();
    M.VertRes = Paint.height();
    // Pixels to millimetres, rounded to nearest: 4800 pixels at 600 per inch are 203.2 mm, stored
    // as 203.
    M.HorzSize = static_cast<int>(Paint.width() * 25.4 / Resolution + 0.5);
    M.VertSize = static_cast<int>(Paint.height() * 25.4 / Resolution + 0.5);
    M.PhysicalWidth = Full.width();
    M.PhysicalHeight = Full.height();
    // The offsets are the unprintable left and top margins, measured from the paper's edge to the
    // printable area.
    M.PhysicalOffsetX = Paint.left() - Full.left();
    M.PhysicalOffsetY = Paint.top() - Full.top();
    return M;
}

TDeviceMetrics PrinterMetrics(QPrinter& Printer)
{
    const int Resolution = Printer.resolution() > 0 ? Printer.resolution() : DefaultPixelsPerInch;
    return LayoutMetrics(Printer.pageLayout(), Resolution);
}

std::vector<std::string> SystemFontFamilies()
{
    std::vector<std::string> Families;
    for (const QString& Family : QFontDatabase::families())
        Families.push_back(Family.toStdString());
    return Families;
}

IPrintService& PrintService()
{
    // CurrentService can be null even after SetPrintService(nullptr), if the default was not made
    // yet; this is where that case is settled.
    if (!CurrentService) {
        if (!DefaultService)
            DefaultService = new TQtPrintService;
        CurrentService = DefaultService;
    }
    return *CurrentService;
}

IPrintService* SetPrintService(IPrintService* Service)
{
    // The answer may be nullptr when no service was in use yet. Passing it back later is still
    // right, because nullptr selects the default.
    return std::exchange(CurrentService, Service ? Service : DefaultService);
}

namespace {

void InitializePrnSpool() {}

void FinalizePrnSpool()
{
    // Compared before the delete, so CurrentService is not left pointing at a freed object. A
    // service installed by a caller stays in place, as it is not owned here.
    if (CurrentService == DefaultService)
        CurrentService = nullptr;
    delete std::exchange(DefaultService, nullptr);
}

} // namespace

const TUnit UnitPrnSpool = {"prnspool", InitializePrnSpool, FinalizePrnSpool};
