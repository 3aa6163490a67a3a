#pragma once

// The process's one printer object: the installed printers, the default
// printer, the selected printer's settings (copies, orientation, paper),
// an information context to measure against and a device context that
// prints a job. One process-wide re-entrant lock guards every change of the
// printer list, of the selection and of the contexts. A machine without a
// printer is no error: the selection stays empty.

#include "graphics.h"
#include "prnspool.h"

#include "sets.h"
#include "strlists.h"
#include "sysutils.h"
#include "units.h"

#include <memory>
#include <mutex>
#include <string>
#include <string_view>

RTL_DECLARE_EXCEPTION(EPrinter, Exception);

enum TPrinterState { psNoHandle, psHandleIC, psHandleDC };
enum TPrinterOrientation { poPortrait, poLandscape };
enum TPrinterCapability { pcCopies, pcOrientation, pcCollation };
using TPrinterCapabilities = TSet<TPrinterCapability, 8>;

// One entry of the printer list. Only Device is known when the list is
// built; Driver and Port come with SetPrinter.
class TPrinterDevice : public TObject
{
public:
    TPrinterDevice(std::string_view ADriver, std::string_view ADevice, std::string_view APort);

    // Device equal (case-sensitive) and the stored Port empty or equal; the
    // driver is not compared.
    bool IsEqual(std::string_view ADriver, std::string_view ADevice, std::string_view APort) const;

    std::string Driver;
    std::string Device;
    std::string Port;
};

class TPrinter;

// Draws on the printer's context. Drawing is refused outside a job;
// measuring opens the information context.
class TPrinterCanvas : public TCanvas
{
public:
    explicit TPrinterCanvas(TPrinter* APrinter);

    TPrinter* Printer() const { return FPrinter; }
    // Gives the font the context's vertical resolution, keeping its size.
    void UpdateFont();

protected:
    void CreateHandle() override;
    void Changing() override;

private:
    TPrinter* FPrinter;
};

// The process-wide printer lock: re-entrant on its owning thread, since the
// guarded operations call each other.
class TPrinterCriticalSection
{
public:
    void Lock() { FSection.lock(); }
    void UnLock() { FSection.unlock(); }
    // For std::scoped_lock.
    void lock() { Lock(); }
    void unlock() { UnLock(); }

private:
    std::recursive_mutex FSection;
};

class TPrinter : public TObject
{
public:
    TPrinter();
    // Ends a running job first.
    ~TPrinter() override;
    TPrinter(const TPrinter&) = delete;
    TPrinter& operator=(const TPrinter&) = delete;

    // Job. Failures raise EPrinter "Printing in progress" (BeginDoc during a
    // job) and "Printer is not currently printing" (the others without).
    void BeginDoc();
    void NewPage();
    void EndDoc();
    // Cancels the job at once and ends it; the document is not ended.
    void Abort();

    // The selected entry's device, driver and port (left as they are with
    // none selected) and the held device mode, still owned by the printer.
    void GetPrinter(std::string& ADevice, std::string& ADriver, std::string& APort, TDeviceMode*& ADeviceMode);
    // Selects the entry of that device and port (appending one displayed
    // "device on port" when none matches); takes ownership of ADeviceMode.
    void SetPrinter(std::string_view ADevice, std::string_view ADriver, std::string_view APort,
                    TDeviceMode* ADeviceMode);
    // Drops the font and printer lists; both are rebuilt on next use.
    void Refresh();

    bool Aborted() const { return FAborted; }
    TPrinterCanvas* Canvas();
    TPrinterCapabilities Capabilities() const { return FCapabilities; }
    int Copies();
    void SetCopies(int Value);
    // Face names, at most 32 characters each.
    TStrings* Fonts();
    // The open context (information or device), after opening the
    // information context when none is open.
    IPrintContext* Handle();
    TPrinterOrientation Orientation();
    void SetOrientation(TPrinterOrientation Value);
    // The printable page in device pixels.
    int PageHeight();
    int PageWidth();
    // The open context's metrics: resolution, page, paper and offsets.
    TDeviceMetrics Metrics();
    int PageNumber() const { return FPageNumber; }
    // The selected entry's display text; empty when no printer is selected.
    std::string PrinterName();
    // Selects the first entry whose display text matches (ASCII case
    // ignored), else the default printer.
    void SetPrinterName(std::string_view Value);
    // The selected index after choosing the default when none is chosen;
    // -1 when there is none.
    int PrinterIndex();
    // Raises "Printer index out of range" for an index outside the list.
    void SetPrinterIndex(int Value);
    bool Printing() const { return FPrinting; }
    // Display texts with their TPrinterDevice as objects.
    TStrings* Printers();
    TPrinterState State() const { return FState; }

    std::string Title;

private:
    friend class TPrinterCanvas;

    void CheckPrinting(bool Value) const;
    void ChangeState(TPrinterState Value);
    void SelectDefaultPrinter();
    void GetPrinters();
    void FreeFonts();
    void FreePrinters();
    void ClosePrinterHandle();
    void UpdateCapabilities();
    void DetachCanvas();
    void AttachCanvas();
    TDeviceMode& RequireDeviceMode();
    // The entry at the selected index; nullptr without one.
    TPrinterDevice* SelectedDevice() const;

    std::unique_ptr<TPrinterCanvas> FCanvas;
    std::unique_ptr<TStringList> FFonts;
    int FPageNumber = 0;
    std::unique_ptr<TStringList> FPrinters;  // owns its TPrinterDevice objects
    int FPrinterIndex = -1;
    bool FPrinting = false;
    bool FAborted = false;
    TPrinterCapabilities FCapabilities;
    TPrinterState FState = psNoHandle;
    std::unique_ptr<IPrintContext> FDC;
    IPrintJob* FJob = nullptr;  // FDC while a device context is open
    std::unique_ptr<TDeviceMode> FDeviceMode;
    std::unique_ptr<IPrinterHandle> FPrinterHandle;
};

// The process-wide printer, made on the first call (without a lock).
TPrinter* SharedPrinter();

extern TPrinterCriticalSection* PrinterCriticalSection;

// Makes the printer lock; its stop frees the shared printer, then the lock.
extern const TUnit UnitSysPrinters;
