/*
 * Checks TPrinter and TPrinterDevice against a fake print service whose printers, default answer
 * and refusals the tests set as they need. Jobs come back as records in Fake.Jobs and as PDF files
 * in a temporary folder, whose text and page data are then read back. Expected printer errors are
 * turned into text by RaisedText, so that a test can compare the exact message. The last test
 * works on a real print queue instead and is skipped unless the environment names one.
 */
#include "sysprinters.h"

#include "printtest.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace {

// Catches EPrinter alone: an exception outside that class leaves the function and fails the test.
// The marker returned when nothing is raised differs from every message expected here, so a
// missing exception shows in the comparison.
std::string RaisedText(const std::function<void()>& Call)
{
    try {
        Call();
    } catch (const EPrinter& E) {
        return E.Message();
    }
    return "<nothing raised>";
}

// Copies the list into a vector, so that a whole list is compared in one check and printed in full
// when it differs.
std::vector<std::string> Names(TStrings* List)
{
    std::vector<std::string> Result;
    for (int I = 0; I < List->Count(); ++I)
        Result.push_back(List->Strings(I));
    return Result;
}

class PrinterTest : public PrintTest
{
protected:
    // The default is the second entry on purpose: a selection that falls back to the default gives
    // index 1 and cannot be mistaken for one that takes the first entry.
    void TwoPrinters()
    {
        Fake.AddPrinter("Laser");
        Fake.AddPrinter("Office Jet");
        Fake.DefaultName = "Office Jet";
    }
};

// An empty list must give index -1 whether the service reports no default or claims to have found
// one. The two calls that raise do so with different messages, because PageWidth needs a device
// context and Copies needs a device mode.
TEST_F(PrinterTest, WithoutPrintersNothingIsSelectedAndNothingRaised)
{
    for (TDefaultPrinterAnswer Answer : {dpaNone, dpaFound}) {
        SCOPED_TRACE(Answer);
        Fake.DefaultAnswer = Answer;
        TPrinter Printer;
        EXPECT_EQ(Printer.PrinterName(), "");
        EXPECT_EQ(Printer.PrinterIndex(), -1);
        EXPECT_EQ(Printer.Printers()->Count(), 0);
        EXPECT_EQ(RaisedText([&] { Printer.PageWidth(); }), "Printer selected is not valid");
        EXPECT_EQ(RaisedText([&] { Printer.Copies(); }), "Operation not supported on selected printer");
    }
}

TEST_F(PrinterTest, ChoosingTheDefault)
{
    TwoPrinters();
    // A default is matched without regard to case, and the name is then given as the list spells
    // it. A blank or empty default selects the first entry, while a name that is not in the list
    // selects nothing, as does having no default at all.
    const struct { TDefaultPrinterAnswer Answer; std::string Default, Selected; } Cases[] = {
        {dpaFound, "Office Jet", "Office Jet"},
        {dpaFound, "office JET", "Office Jet"},
        {dpaFound, "   ", "Laser"},
        {dpaFound, "", "Laser"},
        {dpaFound, "Missing", ""},
        {dpaNone, "", ""},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Default);
        Fake.DefaultAnswer = C.Answer;
        Fake.DefaultName = C.Default;
        // A new printer for each case, so that the selection made for the previous answer is not
        // carried over.
        TPrinter Printer;
        EXPECT_EQ(Printer.PrinterName(), C.Selected);
    }
    // A failed query is told apart from having no default: it raises an EOSError carrying the
    // system's error code. RaisedText returns only a message, so the exception is caught here.
    Fake.DefaultAnswer = dpaFailed;
    TPrinter Printer;
    try {
        Printer.PrinterName();
        ADD_FAILURE() << "no exception";
    } catch (const EOSError& E) {
        EXPECT_EQ(E.ErrorCode(), 5);
    }
}

TEST_F(PrinterTest, SelectingByName)
{
    TwoPrinters();
    TPrinter Printer;
    Printer.SetPrinterName("laser");
    EXPECT_EQ(Printer.PrinterName(), "Laser");
    // An unknown name raises nothing. The selection leaves Laser and falls back to the default,
    // Office Jet at index 1.
    Printer.SetPrinterName("No such printer");
    EXPECT_EQ(Printer.PrinterName(), "Office Jet");
    EXPECT_EQ(Printer.PrinterIndex(), 1);
}

TEST_F(PrinterTest, AnIndexOutsideTheListIsRefusedAndKeepsTheSelection)
{
    TwoPrinters();
    TPrinter Printer;
    // Laser is not the default, so a refused index that reset the selection would show up as
    // Office Jet.
    Printer.SetPrinterIndex(0);
    // With two printers the valid positions are 0 and 1. 2 is the first one past the end, and -2
    // lies just below -1, the value that stands for the default.
    for (int Index : {2, 7, -2}) {
        SCOPED_TRACE(Index);
        EXPECT_EQ(RaisedText([&] { Printer.SetPrinterIndex(Index); }), "Printer index out of range");
        EXPECT_EQ(Printer.PrinterName(), "Laser");
    }
}

// With no default to fall back on, an index past the list used to be stored
// and every later read stepped outside the list.
TEST_F(PrinterTest, AnIndexOutsideTheListIsRefusedWithoutADefault)
{
    TwoPrinters();
    Fake.DefaultName = "Missing";
    TPrinter Printer;
    EXPECT_EQ(RaisedText([&] { Printer.SetPrinterIndex(7); }), "Printer index out of range");
    EXPECT_EQ(Printer.PrinterName(), "");
    // The refused index leaves the printer usable: a valid one can still be chosen.
    Printer.SetPrinterIndex(1);
    EXPECT_EQ(Printer.PrinterName(), "Office Jet");
}

// The driver name takes no part in the comparison. The device name must match exactly, case and
// trailing space included. An entry without a port matches whatever port is asked for, but once it
// has a port, that port must match too.
TEST(PrinterDevice, IsEqual)
{
    const struct { std::string_view Port, Device, AskedPort; bool Equal; } Cases[] = {
        {"", "Laser", "LPT1", true},   {"LPT1", "Laser", "LPT1", true}, {"LPT1", "Laser", "LPT2", false},
        {"", "laser", "", false},      {"", "Laser ", "", false},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(std::string(C.Device) + "/" + std::string(C.AskedPort));
        TPrinterDevice Device("drv", "Laser", C.Port);
        EXPECT_EQ(Device.IsEqual("other driver", C.Device, C.AskedPort), C.Equal);
    }
}

TEST_F(PrinterTest, SetPrinterFindsOrAppendsTheEntry)
{
    TwoPrinters();
    TPrinter Printer;
    // The Laser entry has no port yet, so it matches and takes over LPT1. Its own empty driver
    // stays, as GetPrinter shows below, and a device mode is obtained although none was passed.
    Printer.SetPrinter("Laser", "drv", "LPT1", nullptr);
    EXPECT_EQ(Printer.PrinterName(), "Laser");
    std::string Device, Driver, Port;
    TDeviceMode* Mode = nullptr;
    Printer.GetPrinter(Device, Driver, Port, Mode);
    EXPECT_EQ(Device, "Laser");
    EXPECT_EQ(Driver, "");
    EXPECT_EQ(Port, "LPT1");
    ASSERT_NE(Mode, nullptr);

    // Laser now holds LPT1, so asking for LPT3 no longer matches it and a new entry is appended,
    // named by device and port. Plotter matches nothing and is appended in the same way.
    Printer.SetPrinter("Laser", "drv", "LPT3", nullptr);
    Printer.SetPrinter("Plotter", "drv", "USB1", nullptr);
    EXPECT_EQ(Names(Printer.Printers()),
              (std::vector<std::string>{"Laser", "Office Jet", "Laser on LPT3", "Plotter on USB1"}));
    EXPECT_EQ(Printer.PrinterName(), "Plotter on USB1");
    // Not a printer of the service: no device mode.
    EXPECT_EQ(RaisedText([&] { Printer.Copies(); }), "Operation not supported on selected printer");

    // The printer keeps this very object, as GetPrinter hands the same pointer back, so the test
    // does not delete it. Only the copies flag is set, which is why orientation is missing from
    // the capabilities although its field is filled.
    auto* Given = new TDeviceMode{DM_COPIES, DMORIENT_LANDSCAPE, DMPAPER_A5, 4};
    Printer.SetPrinter("Laser", "drv", "LPT1", Given);
    Printer.GetPrinter(Device, Driver, Port, Mode);
    EXPECT_EQ(Mode, Given);
    EXPECT_EQ(Printer.Copies(), 4);
    EXPECT_TRUE(Printer.Capabilities() == TPrinterCapabilities{pcCopies});
}

// Refresh takes the list anew from the service, so the appended Plotter entry disappears and Third
// takes its place. The selection is kept as a position, not as a name: index 1 is still Office Jet
// only because the entries before it did not change.
TEST_F(PrinterTest, RefreshRebuildsTheListsAndKeepsTheIndex)
{
    TwoPrinters();
    TPrinter Printer;
    Printer.SetPrinter("Plotter", "drv", "USB1", nullptr);
    EXPECT_EQ(Printer.Printers()->Count(), 3);
    Printer.SetPrinterIndex(1);
    Fake.AddPrinter("Third");
    Printer.Refresh();
    EXPECT_EQ(Names(Printer.Printers()), (std::vector<std::string>{"Laser", "Office Jet", "Third"}));
    EXPECT_EQ(Printer.PrinterName(), "Office Jet");
    // A list that shrank below the index leaves no printer selected.
    Printer.SetPrinterIndex(2);
    Fake.Printers.resize(1);
    Printer.Refresh();
    EXPECT_EQ(Printer.PrinterName(), "");
}

TEST_F(PrinterTest, DeviceSettings)
{
    TwoPrinters();
    // Office Jet is the default here, so the refusal applies without selecting anything. The
    // capabilities come back empty, whereas reading or setting a value raises.
    Fake.Printers[1].RefuseDeviceMode = true;
    TPrinter Printer;
    EXPECT_EQ(Printer.PrinterName(), "Office Jet");
    EXPECT_TRUE(Printer.Capabilities().Empty());
    const std::string Refused = "Operation not supported on selected printer";
    EXPECT_EQ(RaisedText([&] { Printer.Copies(); }), Refused);
    EXPECT_EQ(RaisedText([&] { Printer.Orientation(); }), Refused);
    EXPECT_EQ(RaisedText([&] { Printer.SetCopies(2); }), Refused);
    EXPECT_EQ(RaisedText([&] { Printer.SetOrientation(poPortrait); }), Refused);

    Printer.SetPrinter("Laser", "", "", nullptr);
    EXPECT_EQ(Printer.Copies(), 1);
    EXPECT_EQ(Printer.Orientation(), poPortrait);
    EXPECT_TRUE(Printer.Capabilities() == (TPrinterCapabilities{pcCopies, pcOrientation, pcCollation}));
    Printer.SetCopies(3);
    Printer.SetOrientation(poLandscape);
    EXPECT_EQ(Printer.Copies(), 3);
    EXPECT_EQ(Printer.Orientation(), poLandscape);
    // Selecting by index keeps the settings held, as the selection by name.
    Printer.SetPrinterName("Office Jet");
    // Office Jet refuses to give a device mode, so the 3 can only be the value set while Laser was
    // selected.
    EXPECT_EQ(Printer.Copies(), 3);
}

// Follows the context through its states. Reading a measure opens an information context, changing
// the orientation drops it, and BeginDoc opens a printing context that a later call to Handle
// leaves in place.
TEST_F(PrinterTest, ContextsAndMetrics)
{
    TwoPrinters();
    TPrinter Printer;
    EXPECT_EQ(Printer.State(), psNoHandle);
    // A4 less 5 mm on each side at 300 pixels per inch, as Qt rounds it
    // through points (A4 is 595 by 842 points there).
    EXPECT_EQ(Printer.PageWidth(), 2363);
    EXPECT_EQ(Printer.PageHeight(), 3392);
    EXPECT_EQ(Printer.State(), psHandleIC);
    const TDeviceMetrics M = Printer.Metrics();
    EXPECT_EQ(M.LogPixelsY, 300);
    // One point is 300 / 72 pixels, so 595 points give 2479 and 842 give 3508. The 5 mm margin is
    // 14 points, or 58 pixels. The page width above is 595 - 28 = 567 points, or 2362.5 pixels,
    // rounded to 2363.
    EXPECT_EQ(M.PhysicalWidth, 2479);
    EXPECT_EQ(M.PhysicalHeight, 3508);
    EXPECT_EQ(M.PhysicalOffsetX, 58);
    EXPECT_EQ(M.PhysicalOffsetY, 58);

    // A context opened for the old orientation has the wrong measures, so it must not survive the
    // change. The width read next is the former height.
    Printer.SetOrientation(poLandscape);
    EXPECT_EQ(Printer.State(), psNoHandle);
    EXPECT_EQ(Printer.PageWidth(), 3392);

    Printer.BeginDoc();
    EXPECT_EQ(Printer.State(), psHandleDC);
    Printer.Handle();
    EXPECT_EQ(Printer.State(), psHandleDC);
    Printer.EndDoc();

    Fake.Printers[1].RefuseIC = true;
    Printer.SetPrinterName("Office Jet");
    EXPECT_EQ(RaisedText([&] { Printer.Handle(); }), "Printer selected is not valid");
    Fake.Printers[1].RefuseDC = true;
    // A refused printing context must leave no job half begun, hence the check that Printing is
    // false afterwards.
    EXPECT_EQ(RaisedText([&] { Printer.BeginDoc(); }), "Printer selected is not valid");
    EXPECT_FALSE(Printer.Printing());
}

TEST_F(PrinterTest, FontNamesAreCut)
{
    TwoPrinters();
    Fake.Fonts = {"Sans", "A family name much longer than thirty-two characters"};
    TPrinter Printer;
    // The long name is cut after 32 characters, which leaves just the first letter of
    // "thirty-two".
    EXPECT_EQ(Names(Printer.Fonts()), (std::vector<std::string>{"Sans", "A family name much longer than t"}));
}

// Outside a job, paging, ending, aborting and drawing are refused. Inside one, a second BeginDoc
// and changes of printer or copies are refused. The page number runs from 1 during the job and is
// 0 again after it.
TEST_F(PrinterTest, JobRules)
{
    TwoPrinters();
    TPrinter Printer;
    EXPECT_EQ(RaisedText([&] { Printer.NewPage(); }), "Printer is not currently printing");
    EXPECT_EQ(RaisedText([&] { Printer.EndDoc(); }), "Printer is not currently printing");
    EXPECT_EQ(RaisedText([&] { Printer.Abort(); }), "Printer is not currently printing");
    EXPECT_EQ(RaisedText([&] { Printer.Canvas()->TextOut(0, 0, "x"); }), "Printer is not currently printing");
    Printer.BeginDoc();
    EXPECT_EQ(Printer.PageNumber(), 1);
    EXPECT_EQ(RaisedText([&] { Printer.BeginDoc(); }), "Printing in progress");
    EXPECT_EQ(RaisedText([&] { Printer.SetPrinterIndex(0); }), "Printing in progress");
    EXPECT_EQ(RaisedText([&] { Printer.SetCopies(2); }), "Printing in progress");
    EXPECT_EQ(RaisedText([&] { Printer.SetPrinter("Laser", "", "", nullptr); }), "Printing in progress");
    Printer.NewPage();
    EXPECT_EQ(Printer.PageNumber(), 2);
    Printer.EndDoc();
    EXPECT_EQ(Printer.PageNumber(), 0);
    EXPECT_FALSE(Printer.Printing());
}

TEST_F(PrinterTest, ATwoPageJobBecomesTwoA4Pages)
{
    TwoPrinters();
    int PagesSeen = 0;
    Fake.OnPage = [&](const TFakePrintService::TJob& Job) { PagesSeen = Job.Pages; };
    TPrinter Printer;
    Printer.Title = "Quarterly report";
    Printer.SetCopies(2);
    Printer.BeginDoc();
    Printer.Canvas()->Font().SetSize(12);
    Printer.Canvas()->TextOut(100, 100, "First page text");
    Printer.NewPage();
    // The callback has already run for the second page when NewPage returns, before anything is
    // drawn on it.
    EXPECT_EQ(PagesSeen, 2);
    Printer.Canvas()->TextOut(100, 100, "Second page text");
    Printer.EndDoc();

    ASSERT_EQ(Fake.Jobs.size(), 1u);
    const TFakePrintService::TJob& Job = Fake.Jobs[0];
    EXPECT_EQ(Job.Printer, "Office Jet");
    EXPECT_EQ(Job.Title, "Quarterly report");
    EXPECT_EQ(Job.Pages, 2);
    EXPECT_EQ(Job.Copies, 2);
    EXPECT_EQ(Job.Orientation, DMORIENT_PORTRAIT);
    EXPECT_EQ(Job.PaperSize, DMPAPER_A4);
    EXPECT_FALSE(Job.Aborted);
    ASSERT_TRUE(std::filesystem::exists(Job.FileName));
    EXPECT_EQ(PdfInfo(Job.FileName, "Pages"), "2");
    EXPECT_NE(PdfInfo(Job.FileName, "Page size").find("(A4)"), std::string::npos)
        << PdfInfo(Job.FileName, "Page size");
    const std::string Text = PdfText(Job.FileName);
    EXPECT_NE(Text.find("First page text"), std::string::npos) << Text;
    EXPECT_NE(Text.find("Second page text"), std::string::npos) << Text;
    // pdftotext ends each page with a form feed, so text found before the first one is on page
    // one.
    EXPECT_LT(Text.find("First page text"), Text.find('\f'));
}

TEST_F(PrinterTest, AnAbortedJobEndsOnceAndLeavesNoPdf)
{
    TwoPrinters();
    TPrinter Printer;
    Printer.Title = "Dropped";
    Printer.BeginDoc();
    Printer.Canvas()->TextOut(10, 10, "never printed");
    Printer.Abort();
    EXPECT_FALSE(Printer.Printing());
    // Abort finishes the job itself: the aborted state is cleared again and a later EndDoc finds
    // no job to end. Only the service's record still tells that the job was dropped.
    EXPECT_FALSE(Printer.Aborted());
    EXPECT_EQ(Printer.PageNumber(), 0);
    EXPECT_EQ(RaisedText([&] { Printer.EndDoc(); }), "Printer is not currently printing");
    ASSERT_EQ(Fake.Jobs.size(), 1u);
    EXPECT_TRUE(Fake.Jobs[0].Aborted);
    EXPECT_FALSE(Fake.Jobs[0].Ended);
    EXPECT_FALSE(std::filesystem::exists(Dir.File("job-1.pdf")));

    // The printer prints again afterwards.
    Printer.BeginDoc();
    Printer.EndDoc();
    ASSERT_EQ(Fake.Jobs.size(), 2u);
    EXPECT_TRUE(std::filesystem::exists(Dir.File("job-2.pdf")));
    // Jobs are numbered on after an abort, so the new file is job-2 and the dropped one still has
    // none.
    EXPECT_FALSE(std::filesystem::exists(Dir.File("job-1.pdf")));
}

TEST_F(PrinterTest, TheLockIsReentrantOnItsThread)
{
    TwoPrinters();
    TPrinter Printer;
    // The calls below run while this thread holds the lock. If one of them takes it again, a lock
    // that is not re-entrant would hang here.
    PrinterCriticalSection->Lock();
    EXPECT_EQ(Printer.PrinterName(), "Office Jet");
    EXPECT_EQ(Printer.PageWidth(), 2363);
    PrinterCriticalSection->UnLock();
    // Released on every path: another thread takes it at once.
    EXPECT_EQ(RaisedText([&] { Printer.SetPrinterIndex(9); }), "Printer index out of range");
    // A lock left held by the refused call would go unnoticed on this thread, which may take it
    // again. A second thread would block, and join would never return.
    std::thread([] {
        PrinterCriticalSection->Lock();
        PrinterCriticalSection->UnLock();
    }).join();
}

TEST(SharedPrinter, IsOneObject)
{
    EXPECT_EQ(SharedPrinter(), SharedPrinter());
}

// Runs against a print queue of the machine's own print service, named by
// MONITEUR_TEST_PRINTER (a PDF queue is enough).
TEST(QtPrintService, PrintsOnTheNamedQueue)
{
    const char* Queue = std::getenv("MONITEUR_TEST_PRINTER");
    if (!Queue || !*Queue)
        GTEST_SKIP() << "MONITEUR_TEST_PRINTER names no print queue";
    TPrinter Printer;
    std::vector<std::string> Listed = Names(Printer.Printers());
    // The name must be listed before it is selected, since an unknown name falls back silently to
    // the default and the page would come out on another queue.
    ASSERT_NE(std::find(Listed.begin(), Listed.end(), Queue), Listed.end());
    Printer.SetPrinterName(Queue);
    EXPECT_EQ(Printer.PrinterName(), Queue);
    // Called only to see that it does not raise: the queue must supply a device mode.
    Printer.Copies();
    const TDeviceMetrics M = Printer.Metrics();
    EXPECT_GT(M.LogPixelsY, 0);
    EXPECT_LE(M.HorzRes, M.PhysicalWidth);
    EXPECT_LE(M.VertRes, M.PhysicalHeight);
    Printer.Title = "Moniteur test page";
    Printer.BeginDoc();
    Printer.Canvas()->TextOut(100, 100, "Moniteur test page");
    Printer.EndDoc();
    // A second job on the same printer, aborted before anything is drawn, must leave it idle.
    Printer.BeginDoc();
    Printer.Abort();
    EXPECT_FALSE(Printer.Printing());
}

} // namespace
