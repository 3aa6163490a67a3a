// Shows a trace reply of 100,000 top-level messages in a TxmlTreeGrid of
// about 1000 x 700 pixels, offscreen, with handlers doing the message list's
// work, and the same rows in a QTableView over a QStandardItemModel, in one
// run. Prints the fill (reply to first painted page), the scroll (page after
// page to the end, each painted into an image), the time of one
// expand-click rebuild, and the ratios tree grid over table view (below 1
// means the tree grid is faster), with a "result" line a case for bench/run.
//
// Usage: treegrid_bench [messages]   (default 100000)

#include "benchcount.h"

#include "xmltreegrid.h"

#include "dbgsvrtrace.h"

#include "uq7dbg.h"

#include "xmldocmapper.h"
#include "xmldocstore.h"
#include "xmldocument.h"
#include "xmlescape.h"

#include "cputimer.h"
#include "nodearena.h"

#include "clipbrd.h"
#include "dialogs.h"
#include "forms.h"
#include "graphics.h"
#include "guitest.h"
#include "guiunits.h"
#include "imglist.h"
#include "messages.h"

#include "classes.h"
#include "encoding.h"
#include "fmtsettings.h"
#include "format.h"
#include "streams.h"
#include "units.h"

#include <QApplication>
#include <QHeaderView>
#include <QImage>
#include <QScrollBar>
#include <QStandardItemModel>
#include <QTableView>

#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace {

using TClock = std::chrono::steady_clock;

// Reads the steady clock, so a change of the system time during a run can't distort the result;
// fractions of a millisecond are kept for the short page times.
double MsSince(TClock::time_point Begin)
{
    return std::chrono::duration<double, std::milli>(TClock::now() - Begin).count();
}

// The lines of the reply, for the cases' names.
int Lines = 0;

// A case as the result lines name it: "trace list" or "tree grid", "fill"
// or "page"; "both" names the case of each (the table view serves both).
std::string CaseOf(const char* List, const char* Row)
{
    // Compared as text, because == on two char pointers would compare addresses. "both" calls the
    // function again for each list and joins the two names with a tab.
    if (std::string_view(List) == "both")
        return CaseOf("trace list", Row) + "\t" + CaseOf("tree grid", Row);
    // With Lines at 100000, "tree grid" and "fill" give "tree grid, 100000 lines, fill". Lines
    // must be set before the first case is named.
    return std::string(List) + ", " + std::to_string(Lines) + " lines, " + Row;
}

// A reply shaped like the stand-in's trace: "msg" elements with "ev", "err",
// "tag", "type", "time", "s" and "m", French text with entities, one block in
// ten holding three nested messages.
std::string TraceReply(int Messages)
{
    static const struct { std::uint32_t Category; const char* Type; const char* Source; } Kinds[] = {
        {0x40, "Message", "Facturation"}, {0x10000, "DataSet", "Pool"}, {0x800000, "Instance", "Instance"},
        {0x80, "WebRequest", "HttpClient"}, {0x20000, "Query", "Query.1"}};
    std::string S = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<reply status=\"ok\">\n";
    // A rough size per message, taken up front to spare most of the regrowing; the string still
    // grows when the estimate is too low.
    S.reserve(static_cast<std::size_t>(Messages) * 260);
    std::int64_t Time = 0;
    // Appends one message and advances the shared clock, so nested messages also carry rising
    // times. Source and Text go into the attributes as they are, so callers must write markup
    // characters as entities. With Close false the element stays open, and the caller has to add
    // the end tag.
    auto Msg = [&](std::uint32_t Ev, const char* Type, const char* Source, const std::string& Text, bool Close) {
        // Each step lies between 3000000 and 3999999 and depends only on the time before it, so
        // every run gets the same times: 3000000, then 6428571 (3000000 + 428571 more), then
        // 10346938.
        Time += 3000000 + (Time / 7) % 1000000;
        // "err" is 1 when bit 8 is set and bit 4 is not. Here that holds only for the closing
        // script message: 0xA & 0xC is 8, while 0x5 & 0xC is 4.
        S += "<msg ev=\"" + std::to_string(Ev) + "\" err=\"" + ((Ev & 0xC) == 8 ? "1" : "0") + "\" tag=\"0\" type=\"" +
             Type + "\" time=\"" + std::to_string(Time) + "\" s=\"" + Source + "\" m=\"" + Text + "\"" +
             (Close ? "/>\n" : ">\n");
    };
    for (int I = 0; I < Messages; ++I) {
        const auto& K = Kinds[I % 5];
        // I = 9, 19, 29 and so on open a block: a parent left open, three closed children, then
        // the end tag. 100,000 top-level messages thus make 130,000 "msg" elements.
        if (I % 10 == 9) {
            Msg(0x01000000 | 0x5, "Script", "Script",
                "D&#233;but du script &#171; Facturation &amp; relances &#187; (lot " + std::to_string(I) + ")", false);
            Msg(0x40, "Message", "Facturation",
                "Facture n&#176;" + std::to_string(I) + " g&#233;n&#233;r&#233;e pour &#171; Dupont &amp; Fils &#187;",
                true);
            Msg(0x20000, "Query", "Query.1", "Session:3 Query:" + std::to_string(I) + " select NOM from CLIENT", true);
            Msg(0x01000000 | 0xA, "Script", "Script", "Fin du script (lot " + std::to_string(I) + ")", true);
            S += "</msg>\n";
            continue;
        }
        Msg(K.Category, K.Type, K.Source,
            "Requ&#234;te trait&#233;e pour l'objet &lt;" + std::to_string(I * 7) + "&gt; en " +
                std::to_string(I % 300) + " ms &#8212; 1 234,50 &#8364;",
            true);
    }
    S += "</reply>\n";
    return S;
}

// Parsed as 64 bits and then narrowed, so categories with the top bit set still fit. from_chars
// leaves Value alone on failure, so empty or non-numeric text gives 0.
std::uint32_t EventOf(const std::string& Text)
{
    std::int64_t Value = 0;
    std::from_chars(Text.data(), Text.data() + Text.size(), Value);
    return static_cast<std::uint32_t>(Value);
}

// Text without a leading number, or with one too large for 64 bits, gives 0; characters after the
// number are ignored.
std::int64_t TimeOf(const std::string& Text)
{
    std::int64_t Value = 0;
    std::from_chars(Text.data(), Text.data() + Text.size(), Value);
    return Value;
}

// The message list's handlers: accept by category mask; category name,
// "diff" and "tot" computed, the rest the default text.
class TMessageList : public TObject
{
public:
    explicit TMessageList(TxmlTreeGrid& Grid) : FGrid(Grid) {}

    // The answer goes back through the reference. A message passes when it shares at least one bit
    // with Mask; a missing "ev" that reads as 0 is refused.
    void Accept(TObject*, TXmlTreeNode* Item, bool& Accept)
    {
        Accept = (EventOf(Item->GetNodeValue("ev")) & Mask) != 0;
    }
    // Font and brush are left untouched, so only the text of a cell is decided here. Times are
    // parsed again on each call, which makes this work part of the painting time.
    std::string Cell(TXmlTreeNode* Item, const std::string& Column, TFont*, TBrush*, int aRow)
    {
        if (Column == "type")
            return std::string(DbgSourceName(EventOf(Item->GetNodeValue("ev"))));
        if (Column == "diff" || Column == "tot") {
            // aRow serves as an index into the grid's items. "diff" measures from the item listed
            // just before, so row 5 uses Items[4], and row 0 measures from itself and gives zero.
            // "tot" measures from the first item.
            const auto& Items = FGrid.Items();
            const std::int64_t Time = TimeOf(Item->GetNodeValue("time"));
            const std::size_t Row = static_cast<std::size_t>(aRow);
            const std::int64_t From = Column == "tot" ? TimeOf(Items.front()->GetNodeValue("time"))
                                      : Row > 0        ? TimeOf(Items[Row - 1]->GetNodeValue("time"))
                                                       : Time;
            return FormatFloat("0.00", CpuTicksToMs(Time - From));
        }
        return FGrid.DefaultOnGridDrawCell(Item, Column);
    }

    // Leaves out the low four bits: an event with nothing set above them is refused. Every message
    // TraceReply builds has a higher bit and passes.
    std::uint32_t Mask = 0xFFFFFFF0;

private:
    // Not owned; the grid must exist whenever a handler is called.
    TxmlTreeGrid& FGrid;
};

// FillMs runs from the start of filling to the end of the first painted page. PageMs is the mean
// over the pages turned after it, and Pages leaves that first page out.
struct TResult
{
    double FillMs = 0;
    double PageMs = 0;
    int Pages = 0;
};

// Builds a grid with its own columns and handlers, then measures fill, scroll and one expansion in
// that order. RefreshMs and ExpandMs are handed back through the references.
TResult MeasureTreeGrid(TxmlDocument& Reply, double& RefreshMs, double& ExpandMs)
{
    TForm Form(nullptr);
    Form.SetBounds(0, 0, 1000, 700);
    // Created with the form as owner, so it is not deleted here.
    auto* Grid = new TxmlTreeGrid(&Form);
    Grid->SetParent(&Form);
    Grid->SetAlign(alClient);
    Grid->AddColumn("type", "Type", 90);
    Grid->AddColumn("diff", "Diff", 60);
    Grid->AddColumn("tot", "Tot", 80);
    Grid->AddColumn("s", "Source", 100);
    Grid->AddColumn("m", "Message", 600);
    TMessageList List(*Grid);
    Grid->OnAccept = TxmlTreeGridAccepEvent(&List, &TMessageList::Accept);
    Grid->OnGridDrawCell = TxmlTreeGridDrawCell(&List, &TMessageList::Cell);
    Form.Show();
    // Lets the pending show and layout events run before the widget's size is read for the image,
    // and keeps them out of the timed fill.
    Application->ProcessMessages();

    QImage Page(Grid->Widget()->size(), QImage::Format_RGB32);
    TResult R;
    const auto FillBegin = TClock::now();
    benchcount::TSide Counted(CaseOf("tree grid", "fill"), "ours");
    Grid->RefreshItems(&Reply);
    // Shares its start with FillMs, so this is a part of the fill and must not be added to it.
    RefreshMs = MsSince(FillBegin);
    Grid->Widget()->render(&Page);
    Counted.End();
    R.FillMs = MsSince(FillBegin);

    // At least 1, since a step of 0 would keep the loop below from ever advancing.
    const int Step = std::max(Grid->VisibleRowCount(), 1);
    const auto ScrollBegin = TClock::now();
    // Stops when the next page would start at or past the row count. With 101 rows, a step of 40
    // and a start at row 1, two pages are turned.
    while (Grid->TopRow() + Step < Grid->RowCount()) {
        const benchcount::TSide PageCounted(CaseOf("tree grid", "page"), "ours");
        Grid->SetTopRow(Grid->TopRow() + Step);
        Grid->Widget()->render(&Page);
        ++R.Pages;
    }
    // When everything fits on the first page no page is turned, and the divisor of 1 avoids a
    // division by zero.
    R.PageMs = MsSince(ScrollBegin) / std::max(R.Pages, 1);

    // The first block's expander, at the top again.
    Grid->SetTopRow(1);
    // Grid row 1 shows Items()[0], row 0 being the header, hence the Row - 1. In the generated
    // reply the first nine messages have no children, so the search stops at row 10.
    int Row = 1;
    while (Row < Grid->RowCount() && !Grid->Items()[static_cast<std::size_t>(Row - 1)]->HasChilds())
        ++Row;
    const auto ExpandBegin = TClock::now();
    // The 1 added accounts for the header above the top row: row 10 with top row 1 is clicked 10
    // row heights down, plus 4 pixels to land inside it. The 5 pixels across aim at the expander
    // on the left edge.
    ClickControlAt(Grid, 5, (Row - Grid->TopRow() + 1) * Grid->DefaultRowHeight() + 4);
    ExpandMs = MsSince(ExpandBegin);
    // A click that missed would make ExpandMs the time of doing nothing, so the result is checked
    // and reported.
    if (!Grid->Items()[static_cast<std::size_t>(Row - 1)]->Expanded())
        std::printf("  unexpected: the click did not expand row %d\n", Row);
    return R;
}

// The trace console's own message list: its grid, columns and handlers.
TResult MeasureTraceConsole(TxmlDocument& Reply, double& RefreshMs, std::size_t& OfferedPages)
{
    // The form brings its own grid and handlers, so none are set here and lsMsgs is only borrowed
    // while the form lives.
    TdbgTraceForm Form(nullptr);
    Form.SetBounds(0, 0, 1000, 760);
    Form.Show();
    Application->ProcessMessages();
    TxmlTreeGrid* Grid = Form.lsMsgs;
    QImage Page(Grid->Widget()->size(), QImage::Format_RGB32);
    TResult R;
    // Node pages the arena offered to the system while idle (during the
    // table view's scroll): the copy writes them again, which on some
    // virtual machines costs far more than writing kept ones.
    OfferedPages = TNodeArena::PageCounts().Offered;
    // Same steps and same limits as in MeasureTreeGrid, so that the two results can be compared; a
    // change to one loop belongs in the other too.
    const auto FillBegin = TClock::now();
    benchcount::TSide Counted(CaseOf("trace list", "fill"), "ours");
    Grid->RefreshItems(&Reply);
    RefreshMs = MsSince(FillBegin);
    Grid->Widget()->render(&Page);
    Counted.End();
    R.FillMs = MsSince(FillBegin);
    const int Step = std::max(Grid->VisibleRowCount(), 1);
    const auto ScrollBegin = TClock::now();
    while (Grid->TopRow() + Step < Grid->RowCount()) {
        const benchcount::TSide PageCounted(CaseOf("trace list", "page"), "ours");
        Grid->SetTopRow(Grid->TopRow() + Step);
        Grid->Widget()->render(&Page);
        ++R.Pages;
    }
    R.PageMs = MsSince(ScrollBegin) / std::max(R.Pages, 1);
    return R;
}

// Takes only the top-level messages, matching a tree whose blocks are still collapsed. Building
// the model counts as fill, as copying the reply does for the tree grids.
TResult MeasureTableView(TxmlDocument& Reply)
{
    QTableView View;
    View.resize(1000, 700);
    View.verticalHeader()->hide();
    View.verticalHeader()->setDefaultSectionSize(16);
    View.setSelectionBehavior(QAbstractItemView::SelectRows);
    View.show();
    QImage Page(View.size(), QImage::Format_RGB32);

    TResult R;
    const auto FillBegin = TClock::now();
    benchcount::TSide Counted(CaseOf("both", "fill"), "QTableView");
    // The same five texts per top-level message.
    TxmlItem* Top = Reply.DocumentElement();
    // An empty reply gives no rows, and First then stays 0 instead of reading a message that isn't
    // there.
    const int Rows = Top ? Top->Count() : 0;
    auto Model = std::make_unique<QStandardItemModel>(Rows, 5);
    Model->setHorizontalHeaderLabels({"Type", "Diff", "Tot", "Source", "Message"});
    const std::int64_t First = Rows ? TimeOf(Top->Items(0)->GetAttribute("time", "")) : 0;
    // Starts at the first message's own time, so the first "Diff" is zero, as in
    // TMessageList::Cell.
    std::int64_t Previous = First;
    for (int I = 0; I < Rows; ++I) {
        TxmlItem* Item = Top->Items(I);
        const std::int64_t Time = TimeOf(Item->GetAttribute("time", ""));
        const std::string Texts[5] = {std::string(DbgSourceName(EventOf(Item->GetAttribute("ev", "")))),
                                      FormatFloat("0.00", CpuTicksToMs(Time - Previous)),
                                      FormatFloat("0.00", CpuTicksToMs(Time - First)), Item->GetAttribute("s", ""),
                                      XmlDecodeEntities(Item->GetAttribute("m", ""))};
        Previous = Time;
        // The model takes ownership of each item passed to setItem.
        for (int Col = 0; Col < 5; ++Col)
            Model->setItem(I, Col, new QStandardItem(QString::fromStdString(Texts[Col])));
    }
    // Attached only once the model is full, so the view doesn't have to follow each cell as it is
    // set.
    View.setModel(Model.get());
    View.render(&Page);
    Counted.End();
    R.FillMs = MsSince(FillBegin);

    QScrollBar* Bar = View.verticalScrollBar();
    const int Step = std::max(Bar->pageStep(), 1);
    const auto ScrollBegin = TClock::now();
    // Qt limits setValue to the maximum, so the last step may be shorter and the loop still ends:
    // a maximum of 100 with a step of 40 gives 40, 80, 100.
    while (Bar->value() < Bar->maximum()) {
        const benchcount::TSide PageCounted(CaseOf("both", "page"), "QTableView");
        Bar->setValue(Bar->value() + Step);
        View.render(&Page);
        ++R.Pages;
    }
    R.PageMs = MsSince(ScrollBegin) / std::max(R.Pages, 1);
    // The model was declared after the view and is destroyed before it, so it is detached first.
    View.setModel(nullptr);
    return R;
}

// QApplication keeps references to its arguments, which must last as long as it does. These fixed
// ones also keep the message count away from Qt.
int QtArgc = 1;
char QtName[] = "treegrid_bench";
char* QtArgv[] = {QtName, nullptr};

} // namespace

int main(int argc, char** argv)
{
    const int Messages = argc > 1 ? std::atoi(argv[1]) : 100000;
    Lines = Messages;
    // A platform already chosen in the environment is kept. This must come before QApplication,
    // which picks its platform when constructed.
    if (!std::getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication App(QtArgc, QtArgv);
    // Declared after App and before Reply, so at the end of main the document goes first, then the
    // units, then the application.
    TUnitsScope Units({&UnitSysUtils, &UnitClasses, &UnitGraphics, &UnitImgList, &UnitMessages, &UnitForms, &UnitDialogs,
                       &UnitClipbrd, &UnitControls, &UnitXmlDocMapper});
    Application->Initialize();

    const auto ParseBegin = TClock::now();
    TxmlDocument Reply(nullptr);
    LoadfromString(Reply, TraceReply(Messages));
    std::printf("Trace reply of %d top-level messages (built and parsed in %.0f ms)\n", Messages, MsSince(ParseBegin));

    // For comparison with RefreshItems' node-by-node copy: a copy through
    // the written text, as UTF-8, and the walk over the visible nodes.
    {
        auto Begin = TClock::now();
        TMemoryStream Text;
        Reply.WriteDocument(Text, &TEncoding::UTF8(), /*NoPreamble=*/true);
        const double WriteMs = MsSince(Begin);
        Begin = TClock::now();
        TXmlTreeDocument Copy(nullptr);
        // A view over the stream's memory, not a second copy of the text; Text must stay unchanged
        // while it is read.
        LoadfromString(Copy, std::string_view(Text.Memory(), static_cast<std::size_t>(Text.Size())));
        const double ReadMs = MsSince(Begin);
        Begin = TClock::now();
        int Visible = 0;
        for (TXmlTreeNode* Node = Copy.GetFirstVisibleNode(); Node; Node = Node->GetNextVisible())
            ++Visible;
        std::printf("  copy: %.1f MB written in %.1f ms, read as tree nodes in %.1f ms; %d visible nodes walked in "
                    "%.1f ms\n",
                    static_cast<double>(Text.Size()) / 1e6, WriteMs, ReadMs, Visible, MsSince(Begin));
    }

    // All the measurements below read the same parsed reply, so parsing is in none of their times.
    double RefreshMs = 0, ExpandMs = 0;
    const TResult Tree = MeasureTreeGrid(Reply, RefreshMs, ExpandMs);
    const TResult Table = MeasureTableView(Reply);
    double ConsoleRefreshMs = 0;
    std::size_t OfferedPages = 0;
    // Kept after the table view, whose scroll gives the arena the idle time that OfferedPages
    // reports on.
    const TResult Console = MeasureTraceConsole(Reply, ConsoleRefreshMs, OfferedPages);

    std::printf("  %-12s %12s %14s %8s\n", "", "fill ms", "page ms", "pages");
    std::printf("  %-12s %12.1f %14.3f %8d\n", "TxmlTreeGrid", Tree.FillMs, Tree.PageMs, Tree.Pages);
    std::printf("  %-12s %12.1f %14.3f %8d\n", "QTableView", Table.FillMs, Table.PageMs, Table.Pages);
    std::printf("  %-12s %12.1f %14.3f %8d\n", "trace list", Console.FillMs, Console.PageMs, Console.Pages);
    std::printf("  ratios (trace console's list / table view): fill %.2f, page %.2f\n",
                Console.FillMs / Table.FillMs, Console.PageMs / Table.PageMs);
    std::printf("  ratios (tree grid / table view): fill %.2f, page %.2f\n", Tree.FillMs / Table.FillMs,
                Tree.PageMs / Table.PageMs);
    std::printf("  of the fill, RefreshItems (copy and listing): %.1f ms\n", RefreshMs);
    std::printf("  of the trace list's fill, RefreshItems: %.1f ms, with %zu node pages offered to the system "
                "before it\n",
                ConsoleRefreshMs, OfferedPages);
    std::printf("  one expand-click rebuild: %.1f ms\n", ExpandMs);
    // Only printed: missing the aim doesn't change the exit code.
    std::printf("  (aim: fill at most 1.0, page at most 1.5)\n");
    // One line a case for bench/run.
    const struct { const char* Name; const TResult& Ours; } Sides[] = {{"trace list", Console}, {"tree grid", Tree}};
    // Both lists are set against the same table view figures. The fields are separated by tabs:
    // case, our time, the peer's time, the peer's name.
    for (const auto& S : Sides) {
        std::printf("result\t%s\t%.3f\t%.3f\tQTableView\n", CaseOf(S.Name, "fill").c_str(), S.Ours.FillMs,
                    Table.FillMs);
        std::printf("result\t%s\t%.3f\t%.3f\tQTableView\n", CaseOf(S.Name, "page").c_str(), S.Ours.PageMs,
                    Table.PageMs);
    }
    return 0;
}
