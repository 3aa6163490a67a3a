/*
 * Keeps a list of printers, the selected one with its settings, and a canvas for printing.
 * ChangeState is the hub: it moves between no context, an information context and a printing
 * context, and attaches the canvas to what it opens. Changing the selection or the settings drops
 * the context, so that the next use opens one that fits. A job runs BeginDoc, then NewPage for
 * each further page, then EndDoc or Abort; the selection cannot be changed in between. The shared
 * printer and the lock are released when the unit finishes.
 */
#include "sysprinters.h"

#include "fileutil.h"
#include "format.h"
#include "ustring.h"

#include <utility>

TPrinterCriticalSection* PrinterCriticalSection = nullptr;

namespace {

TPrinter* GlbPrinter = nullptr;

constexpr std::string_view SInvalidPrinter = "Printer selected is not valid";
constexpr std::string_view SPrinting = "Printing in progress";
constexpr std::string_view SNotPrinting = "Printer is not currently printing";
constexpr std::string_view SDeviceOnPort = "%s on %s";
constexpr std::string_view SInvalidPrinterOp = "Operation not supported on selected printer";
constexpr std::string_view SPrinterIndexError = "Printer index out of range";

constexpr std::size_t MaxFaceName = 32;

// Holds the printer lock for a scope; nothing while the unit is not started.
class TPrinterLock
{
public:
    // The pointer is read once, so the destructor unlocks the section that was locked here. Locks
    // nest, as SetPrinter calls ChangeState and Printers while holding one, so the section must
    // let the same thread enter again.
    TPrinterLock() : FSection(PrinterCriticalSection)
    {
        if (FSection)
            FSection->Lock();
    }
    ~TPrinterLock()
    {
        if (FSection)
            FSection->UnLock();
    }
    TPrinterLock(const TPrinterLock&) = delete;
    TPrinterLock& operator=(const TPrinterLock&) = delete;

private:
    TPrinterCriticalSection* FSection;
};

bool IsBlank(std::string_view S)
{
    return S.find_first_not_of(' ') == std::string_view::npos;
}

} // namespace

// ---------------------------------------------------------------- devices

TPrinterDevice::TPrinterDevice(std::string_view ADriver, std::string_view ADevice, std::string_view APort)
    : Driver(ADriver), Device(ADevice), Port(APort)
{
}

// The driver is ignored, and an entry without a port matches any port. Entries made by GetPrinters
// start out that way.
bool TPrinterDevice::IsEqual(std::string_view, std::string_view ADevice, std::string_view APort) const
{
    return Device == ADevice && (Port.empty() || Port == APort);
}

// ---------------------------------------------------------------- canvas

TPrinterCanvas::TPrinterCanvas(TPrinter* APrinter) : FPrinter(APrinter) {}

// ChangeState returns early when a context is already open and then attaches nothing, which is why
// AttachCanvas is called here again.
void TPrinterCanvas::CreateHandle()
{
    FPrinter->ChangeState(psHandleIC);
    UpdateFont();
    FPrinter->AttachCanvas();
}

// Drawing outside a job raises EPrinter, since CheckPrinting(true) demands that one is running.
void TPrinterCanvas::Changing()
{
    FPrinter->CheckPrinting(true);
    TCanvas::Changing();
    UpdateFont();
}

void TPrinterCanvas::UpdateFont()
{
    if (!FPrinter->FDC)
        return;
    const int Resolution = FPrinter->FDC->Metrics().LogPixelsY;
    if (Resolution <= 0 || Font().PixelsPerInch() == Resolution)
        return;
    // The point size must be read before the resolution changes, because a font keeps its height
    // in pixels. A 10 point font is 13 pixels high at 96 per inch; at 600 those 13 pixels would be
    // about 2 points, so the size is set again.
    const int Size = Font().Size();
    Font().SetPixelsPerInch(Resolution);
    Font().SetSize(Size);
}

// ---------------------------------------------------------------- printer

TPrinter::TPrinter() = default;

TPrinter::~TPrinter()
{
    try {
        if (FPrinting)
            EndDoc();
    } catch (...) {
        // A job that cannot end cleanly is dropped with its context.
    }
    // The canvas lets go of the device before the context that owns it is destroyed. FJob only
    // points into FDC and is never deleted itself.
    DetachCanvas();
    FJob = nullptr;
    FDC.reset();
    FCanvas.reset();
}

// Value is the state the caller needs: true raises when no job is running, false raises when one
// is.
void TPrinter::CheckPrinting(bool Value) const
{
    if (FPrinting == Value)
        return;
    throw EPrinter(Value ? SNotPrinting : SPrinting);
}

void TPrinter::DetachCanvas()
{
    if (FCanvas)
        FCanvas->SetDevice(nullptr);
}

void TPrinter::AttachCanvas()
{
    if (FCanvas && FDC)
        FCanvas->SetDevice(FDC->PaintDevice());
}

// Null stands for no list, no selection (-1) or an index past the end, so callers must check the
// result.
TPrinterDevice* TPrinter::SelectedDevice() const
{
    if (!FPrinters || FPrinterIndex < 0 || FPrinterIndex >= FPrinters->Count())
        return nullptr;
    return static_cast<TPrinterDevice*>(FPrinters->Objects(FPrinterIndex));
}

void TPrinter::GetPrinters()
{
    TPrinterLock Lock;
    if (FPrinters)
        return;
    // The list is stored only once it is filled, so a failed enumeration leaves FPrinters null and
    // the next call tries again. It owns its devices.
    auto List = std::make_unique<TStringList>(/*AOwnsObjects=*/true);
    for (const std::string& Name : PrintService().PrinterNames())
        List->AddObject(Name, new TPrinterDevice({}, Name, {}));
    FPrinters = std::move(List);
}

TStrings* TPrinter::Printers()
{
    GetPrinters();
    return FPrinters.get();
}

void TPrinter::FreePrinters()
{
    FPrinters.reset();
}

void TPrinter::FreeFonts()
{
    FFonts.reset();
}

// Both lists are built again on demand. Pointers handed out earlier by Printers or Fonts are dead
// after this.
void TPrinter::Refresh()
{
    FreeFonts();
    FreePrinters();
}

void TPrinter::ClosePrinterHandle()
{
    FPrinterHandle.reset();
}

// Without a default printer, or when its name is not in the list, the selection stays as it was.
// Only a failed query raises.
void TPrinter::SelectDefaultPrinter()
{
    TPrinterLock Lock;
    std::string Name;
    int ErrorCode = 0;
    switch (PrintService().DefaultPrinter(Name, ErrorCode)) {
    case dpaFailed:
        throw EOSError(Format("System Error.  Code: %d.\n%s", {ErrorCode, SysErrorMessage(ErrorCode)}), ErrorCode);
    case dpaNone:
        return;
    case dpaFound:
        break;
    }
    TStrings* List = Printers();
    // With a blank default name the first printer stands in, cut at its first comma. Without a
    // comma find returns npos and substr keeps the whole name.
    if (IsBlank(Name) && List->Count() > 0) {
        const auto* First = static_cast<TPrinterDevice*>(List->Objects(0));
        Name = First->Device.substr(0, First->Device.find(','));
    }
    for (int I = 0; I < List->Count(); ++I) {
        const auto* Device = static_cast<TPrinterDevice*>(List->Objects(I));
        if (!AnsiSameText(Device->Device, Name))
            continue;
        // Copies: SetPrinter may rewrite the entry.
        const std::string DeviceName = Device->Device, Driver = Device->Driver, Port = Device->Port;
        SetPrinter(DeviceName, Driver, Port, nullptr);
        return;
    }
}

void TPrinter::UpdateCapabilities()
{
    FCapabilities = {};
    if (!FDeviceMode)
        return;
    if (FDeviceMode->dmFields & DM_COPIES)
        FCapabilities.Include(pcCopies);
    if (FDeviceMode->dmFields & DM_ORIENTATION)
        FCapabilities.Include(pcOrientation);
    if (FDeviceMode->dmFields & DM_COLLATE)
        FCapabilities.Include(pcCollation);
}

void TPrinter::SetPrinter(std::string_view ADevice, std::string_view ADriver, std::string_view APort,
                          TDeviceMode* ADeviceMode)
{
    // Owned from here on, whatever is raised below.
    std::unique_ptr<TDeviceMode> Given(ADeviceMode != FDeviceMode.get() ? ADeviceMode : nullptr);
    TPrinterLock Lock;
    CheckPrinting(false);
    // Passing the mode that GetPrinter returned keeps the current settings. Null drops them, and
    // the printer's own are fetched below.
    if (ADeviceMode != FDeviceMode.get()) {
        FDeviceMode = std::move(Given);
        UpdateCapabilities();
    }
    FreeFonts();
    ClosePrinterHandle();
    ChangeState(psNoHandle);

    TStrings* List = Printers();
    int Index = -1;
    for (int I = 0; I < List->Count(); ++I) {
        auto* Device = static_cast<TPrinterDevice*>(List->Objects(I));
        if (!Device->IsEqual(ADriver, ADevice, APort))
            continue;
        // The port is pinned to the entry. After "Office" is selected on "LPT1:", asking for
        // "Office" on "LPT2:" no longer matches and adds the entry "Office on LPT2:".
        Device->Port = APort;
        Index = I;
        break;
    }
    if (Index < 0)
        Index = List->AddObject(Format(SDeviceOnPort, {ADevice, APort}), new TPrinterDevice(ADriver, ADevice, APort));
    FPrinterIndex = Index;

    FPrinterHandle = PrintService().OpenPrinter(ADevice);
    // The selection stands even if the printer cannot be opened. With no mode given,
    // RequireDeviceMode then raises.
    if (!FPrinterHandle)
        return;
    if (!FDeviceMode) {
        auto Mode = std::make_unique<TDeviceMode>();
        if (FPrinterHandle->GetDeviceMode(*Mode))
            FDeviceMode = std::move(Mode);
    }
    UpdateCapabilities();
}

// The strings are left untouched when nothing is selected. The mode still belongs to the printer
// and must not be freed by the caller.
void TPrinter::GetPrinter(std::string& ADevice, std::string& ADriver, std::string& APort, TDeviceMode*& ADeviceMode)
{
    if (TPrinterDevice* Device = SelectedDevice()) {
        ADevice = Device->Device;
        ADriver = Device->Driver;
        APort = Device->Port;
    }
    ADeviceMode = FDeviceMode.get();
}

// The default is chosen on first need, and the result can still be -1. SetPrinter, reached from
// here, only asks ChangeState for psNoHandle, which returns before it needs an index, so this does
// not recurse.
int TPrinter::PrinterIndex()
{
    if (FPrinterIndex == -1)
        SelectDefaultPrinter();
    return FPrinterIndex;
}

void TPrinter::SetPrinterIndex(int Value)
{
    CheckPrinting(false);
    if (Value == -1 || PrinterIndex() == -1)
        SelectDefaultPrinter();
    // Checked whichever way the default went: an index past the list would
    // leave a selection that every later read steps outside of.
    if (Value != -1 && (Value < 0 || Value >= Printers()->Count()))
        throw EPrinter(SPrinterIndexError);
    // With -1 the index goes back to unselected, and the next PrinterIndex call picks the default
    // again.
    FPrinterIndex = Value;
    FreeFonts();
    ChangeState(psNoHandle);
}

// This is the list text, not the device name: an entry added by SetPrinter reads "device on port".
std::string TPrinter::PrinterName()
{
    PrinterIndex();
    TPrinterDevice* Device = SelectedDevice();
    if (!Device)
        return {};
    return FPrinters->Strings(FPrinterIndex);
}

void TPrinter::SetPrinterName(std::string_view Value)
{
    TStrings* List = Printers();
    for (int I = 0; I < List->Count(); ++I) {
        if (SameText(List->Strings(I), Value)) {
            SetPrinterIndex(I);
            return;
        }
    }
    // An unknown name does not raise but falls back to the default printer.
    SetPrinterIndex(-1);
}

// FState advances only after a context has been opened, so a failure leaves psNoHandle and a later
// call can try again.
void TPrinter::ChangeState(TPrinterState Value)
{
    TPrinterLock Lock;
    if (Value == FState)
        return;
    switch (Value) {
    case psNoHandle:
        CheckPrinting(false);
        DetachCanvas();
        FJob = nullptr;
        FDC.reset();
        FState = psNoHandle;
        return;
    case psHandleIC:
        // An open device context measures as well.
        if (FState == psHandleDC)
            return;
        break;
    case psHandleDC:
        DetachCanvas();
        FJob = nullptr;
        FDC.reset();
        FState = psNoHandle;
        break;
    }

    // Called for its effect: it may select the default printer, which SelectedDevice needs.
    PrinterIndex();
    TPrinterDevice* Device = SelectedDevice();
    if (Device) {
        if (Value == psHandleDC) {
            std::unique_ptr<IPrintJob> Job = PrintService().CreateDC(Device->Device, FDeviceMode.get());
            // FJob is taken before the move because FDC becomes the owner; both refer to the same
            // object.
            FJob = Job.get();
            FDC = std::move(Job);
        } else {
            FDC = PrintService().CreateIC(Device->Device, FDeviceMode.get());
        }
    }
    if (!FDC)
        throw EPrinter(SInvalidPrinter);
    FState = Value;
    AttachCanvas();
}

TPrinterCanvas* TPrinter::Canvas()
{
    if (!FCanvas)
        FCanvas = std::make_unique<TPrinterCanvas>(this);
    return FCanvas.get();
}

// Never returns null, as ChangeState raises when no context can be opened. The pointer lasts until
// the context is dropped or replaced.
IPrintContext* TPrinter::Handle()
{
    ChangeState(psHandleIC);
    return FDC.get();
}

TDeviceMetrics TPrinter::Metrics()
{
    return Handle()->Metrics();
}

int TPrinter::PageWidth()
{
    return Metrics().HorzRes;
}

int TPrinter::PageHeight()
{
    return Metrics().VertRes;
}

TStrings* TPrinter::Fonts()
{
    if (FFonts)
        return FFonts.get();
    IPrintContext* Context = Handle();
    auto List = std::make_unique<TStringList>();
    // Each name is cut to MaxFaceName, and the finished list is kept until the selection changes
    // or Refresh is called.
    for (const std::string& Family : Context->FontFamilies())
        List->Add(Utf16Copy(Family, 0, MaxFaceName));
    FFonts = std::move(List);
    return FFonts.get();
}

TDeviceMode& TPrinter::RequireDeviceMode()
{
    PrinterIndex();
    if (!FDeviceMode)
        throw EPrinter(SInvalidPrinterOp);
    return *FDeviceMode;
}

int TPrinter::Copies()
{
    return RequireDeviceMode().dmCopies;
}

void TPrinter::SetCopies(int Value)
{
    CheckPrinting(false);
    TDeviceMode& Mode = RequireDeviceMode();
    // Dropping the context makes the next one open with the new settings. The Mode reference
    // survives, since psNoHandle does not touch FDeviceMode.
    ChangeState(psNoHandle);
    Mode.dmCopies = static_cast<short>(Value);
}

TPrinterOrientation TPrinter::Orientation()
{
    // Any value other than portrait reads as landscape.
    return RequireDeviceMode().dmOrientation == DMORIENT_PORTRAIT ? poPortrait : poLandscape;
}

void TPrinter::SetOrientation(TPrinterOrientation Value)
{
    CheckPrinting(false);
    TDeviceMode& Mode = RequireDeviceMode();
    ChangeState(psNoHandle);
    Mode.dmOrientation = Value == poPortrait ? DMORIENT_PORTRAIT : DMORIENT_LANDSCAPE;
}

// ---------------------------------------------------------------- job

void TPrinter::BeginDoc()
{
    CheckPrinting(false);
    ChangeState(psHandleDC);
    TPrinterCanvas* Printing = Canvas();
    // The device may change when the document starts.
    DetachCanvas();
    // Set before any drawing, because the canvas refuses to draw without a job.
    FPrinting = true;
    FAborted = false;
    FPageNumber = 1;
    FJob->StartDoc(Title);
    AttachCanvas();
    Printing->UpdateFont();
    // Painting runs for the whole document, so that pages can follow.
    Printing->Painter();
    // The first page is already open when BeginDoc returns, so a three page document calls NewPage
    // twice.
    FJob->StartPage();
}

void TPrinter::NewPage()
{
    CheckPrinting(true);
    FJob->EndPage();
    FJob->StartPage();
    ++FPageNumber;
    Canvas()->UpdateFont();
}

// Also the tail of Abort, where FAborted skips the job's EndDoc. The job must therefore accept
// EndPage after AbortDoc. The printing context stays open for reuse.
void TPrinter::EndDoc()
{
    CheckPrinting(true);
    FJob->EndPage();
    // Ending the painting writes the document out.
    if (FCanvas)
        FCanvas->Release();
    if (!FAborted)
        FJob->EndDoc();
    FPrinting = false;
    FAborted = false;
    FPageNumber = 0;
}

void TPrinter::Abort()
{
    CheckPrinting(true);
    FJob->AbortDoc();
    // Must be set before EndDoc, which reads it and then clears it.
    FAborted = true;
    EndDoc();
}

// ---------------------------------------------------------------- unit

TPrinter* SharedPrinter()
{
    // Created on first use and deleted by FinalizeSysPrinters, so callers must not delete it.
    if (!GlbPrinter)
        GlbPrinter = new TPrinter;
    return GlbPrinter;
}

namespace {

void InitializeSysPrinters()
{
    PrinterCriticalSection = new TPrinterCriticalSection;
}

void FinalizeSysPrinters()
{
    // The printer goes first, so the lock still exists while its destructor ends a running job.
    // Each global is cleared before its object is deleted, and TPrinterLock then locks nothing.
    delete std::exchange(GlbPrinter, nullptr);
    delete std::exchange(PrinterCriticalSection, nullptr);
}

} // namespace

const TUnit UnitSysPrinters = {"sysprinters", InitializeSysPrinters, FinalizeSysPrinters};
