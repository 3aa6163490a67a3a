#pragma once

// The system's print service as the printer object sees it: the installed
// printers and the default one, a printer's device settings, an information
// context to measure against and a device context that prints a job.
//
// The default service sits on Qt PrintSupport and through it on the print
// system (CUPS). It is made on first use, never at start-up; tests install
// a fake (TFakePrintService of the test kit) before anything prints.

#include "graphics.h"

#include "units.h"

#include <memory>
#include <string>
#include <string_view>
#include <vector>

class QPaintDevice;

// Fields of a device mode that a driver supports.
constexpr unsigned DM_ORIENTATION = 0x00000001;
constexpr unsigned DM_PAPERSIZE = 0x00000002;
constexpr unsigned DM_COPIES = 0x00000100;
constexpr unsigned DM_COLLATE = 0x00008000;

constexpr short DMORIENT_PORTRAIT = 1;
constexpr short DMORIENT_LANDSCAPE = 2;

// Paper codes: 1 to 26 as the printer paper table lists them (1 Letter,
// 9 A4, 11 A5, ...), 0 for the driver's default and 256 for a custom size.
constexpr short DMPAPER_LETTER = 1;
constexpr short DMPAPER_A4 = 9;
constexpr short DMPAPER_A5 = 11;
constexpr short DMPAPER_USER = 256;

// A printer's settings for a job.
struct TDeviceMode
{
    unsigned dmFields = 0;  // DM_ bits the driver supports
    short dmOrientation = DMORIENT_PORTRAIT;
    short dmPaperSize = DMPAPER_A4;
    short dmCopies = 1;
};

// A context opened on a printer with its settings: what text is measured
// against and pages are recorded against. Its metrics give the resolution
// (LogPixelsX, LogPixelsY), the printable page in device pixels (HorzRes,
// VertRes) and in millimetres, and the physical paper with the offsets of
// the printable page.
class IPrintContext
{
public:
    virtual ~IPrintContext() = default;
    virtual TDeviceMetrics Metrics() = 0;
    virtual std::vector<std::string> FontFamilies() = 0;
    // Owned by the context; valid while it lives.
    virtual QPaintDevice* PaintDevice() = 0;
};

// A device context that prints: one document at a time, drawn through its
// paint device between StartDoc and EndDoc. The device may change at
// StartDoc, so a canvas is bound to it after StartDoc. EndDoc follows the
// end of painting on the device.
class IPrintJob : public IPrintContext
{
public:
    virtual bool StartDoc(std::string_view Title) = 0;
    virtual bool StartPage() = 0;
    virtual bool EndPage() = 0;
    virtual bool EndDoc() = 0;
    // Cancels the running document at once; ending its page afterwards
    // does nothing.
    virtual bool AbortDoc() = 0;
};

// A printer opened by name.
class IPrinterHandle
{
public:
    virtual ~IPrinterHandle() = default;
    // The driver's current settings; false when the driver refuses them.
    virtual bool GetDeviceMode(TDeviceMode& Mode) = 0;
};

enum TDefaultPrinterAnswer { dpaFound, dpaNone, dpaFailed };

class IPrintService
{
public:
    virtual ~IPrintService() = default;
    // Printer names; there are no ports on this platform.
    virtual std::vector<std::string> PrinterNames() = 0;
    // dpaFound with the default's name (which may be blank or missing from
    // the list), dpaNone when the service has none, dpaFailed with an
    // operating-system error code when it cannot answer.
    virtual TDefaultPrinterAnswer DefaultPrinter(std::string& Name, int& ErrorCode) = 0;
    // nullptr when the printer cannot be opened.
    virtual std::unique_ptr<IPrinterHandle> OpenPrinter(std::string_view Name) = 0;
    // nullptr when refused. Mode may be nullptr (the driver's defaults).
    virtual std::unique_ptr<IPrintContext> CreateIC(std::string_view Name, const TDeviceMode* Mode) = 0;
    virtual std::unique_ptr<IPrintJob> CreateDC(std::string_view Name, const TDeviceMode* Mode) = 0;
};

// The service in use; the Qt-backed one is made on the first call that
// finds none installed.
IPrintService& PrintService();
// Installs Service (not owned; nullptr restores the default) and answers
// the one it replaces.
IPrintService* SetPrintService(IPrintService* Service);
// Starts nothing; its stop frees the default service when it was made.
extern const TUnit UnitPrnSpool;
