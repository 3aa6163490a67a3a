// The data tree view's walks, node stream, check propagation and clearing
// against loading the same nodes from their text form, at two sizes, in one
// run, offscreen. Each time is given over the text load of the same tree:
// a ratio that stays the same from one size to the double shows work that
// grows as the nodes do. The tree has wide sibling lists (ten top-level
// nodes, the rest their children), where a step to a sibling that searched
// its list would show at once.
//
// Usage: dbtree_bench [nodes] [clear nodes]   (default 4000 and 200000)

#include "benchcount.h"

#include "dbtreeview.h"

#include "forms.h"
#include "graphics.h"
#include "guiunits.h"
#include "messages.h"

#include "classes.h"
#include "fmtsettings.h"
#include "streams.h"
#include "units.h"

#include <QApplication>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>

namespace {

using TClock = std::chrono::steady_clock;

int QtArgc = 1;
char QtName[] = "dbtree_bench";
char* QtArgv[] = {QtName, nullptr};

double Ms(const std::function<void()>& Work)
{
    const auto Begin = TClock::now();
    Work();
    return std::chrono::duration<double, std::milli>(TClock::now() - Begin).count();
}

// Ten top-level nodes, the others spread among them as children.
std::string TextForm(int Nodes)
{
    std::string Text;
    const int Tops = 10;
    const int PerTop = (Nodes - Tops) / Tops;
    for (int T = 0; T < Tops; ++T) {
        Text += "Unit" + std::to_string(T) + "\r\n";
        for (int C = 0; C < PerTop; ++C)
            Text += "\tTClass" + std::to_string(T) + ".Procedure" + std::to_string(C) + "\r\n";
    }
    return Text;
}

void LoadText(TdbTreeView& Tree, const std::string& Text)
{
    TMemoryStream Stream;
    Stream.WriteBuffer(Text.data(), Text.size());
    Stream.SetPosition(0);
    Tree.LoadFromStream(Stream);
}

std::string CaseName(const char* Case, int Nodes)
{
    return std::string("dbtree ") + Case + ", " + std::to_string(Nodes) + " nodes";
}

// The cases of Measure, whose peer is the text load of their tree.
const char* const Cases[] = {"walk in pre-order",    "walk the visible rows", "save the text form",
                             "save the node stream", "read the node stream",  "turn the check boxes on",
                             "tick every top node",  "re-create the window",  "clear"};

// The nodes TextForm makes.
int NodesOf(int Nodes) { return 10 + 10 * ((Nodes - 10) / 10); }

// The text load, its instructions counted for the cases named (a tab between).
double LoadMs(TdbTreeView& Tree, const std::string& Text, const std::string& For)
{
    return Ms([&] { benchcount::Count(For, "text form load", [&] { LoadText(Tree, Text); }); });
}

// Work timed and counted as our side of the case.
template <class F>
void Report(const char* Case, int Nodes, F Work, double Text)
{
    const std::string Name = CaseName(Case, Nodes);
    const double Ours = Ms([&] { benchcount::Count(Name, "ours", Work); });
    std::printf("  %-44s %9.2f ms  text load %8.2f ms  ratio %6.2f\n", Name.c_str(), Ours, Text, Ours / Text);
    std::printf("result\t%s\t%.3f\t%.3f\ttext form load\n", Name.c_str(), Ours, Text);
}

void Measure(TdbTreeView& Tree, int Nodes)
{
    const std::string Text = TextForm(Nodes);
    Tree.Items().Clear();
    std::string For;
    for (const char* Case : Cases)
        For += (For.empty() ? "" : "\t") + CaseName(Case, NodesOf(Nodes));
    const double Load = LoadMs(Tree, Text, For);
    const int Count = Tree.Items().Count();
    std::printf("%d nodes\n", Count);

    Report(
        "walk in pre-order", Count,
        [&] {
            int N = 0;
            for (TdbTreeNode* Node = Tree.Items().GetFirstNode(); Node; Node = Node->GetNext())
                ++N;
            if (N != Count)
                std::abort();
        },
        Load);
    Tree.FullExpand();
    Report(
        "walk the visible rows", Count,
        [&] {
            int N = 0;
            for (TdbTreeNode* Node = Tree.Items().GetFirstNode(); Node; Node = Node->GetNextVisible())
                ++N;
            if (N != Count)
                std::abort();
        },
        Load);
    Tree.FullCollapse();
    Report(
        "save the text form", Count,
        [&] {
            TMemoryStream Out;
            Tree.SaveToStream(Out);
        },
        Load);
    TMemoryStream Nodestream;
    Report(
        "save the node stream", Count, [&] { Tree.Items().WriteData(Nodestream); }, Load);
    Report(
        "read the node stream", Count,
        [&] {
            Nodestream.SetPosition(0);
            Tree.Items().ReadData(Nodestream);
        },
        Load);
    Report(
        "turn the check boxes on", Count, [&] { Tree.SetEnableCheckStatus(true); }, Load);
    Report(
        "tick every top node", Count,
        [&] {
            for (TdbTreeNode* Top = Tree.Items().GetFirstNode(); Top; Top = Top->GetNextSibling())
                Top->SetCheckStatus(csChecked);
        },
        Load);
    Tree.SetEnableCheckStatus(false);
    Report(
        "re-create the window", Count, [&] { Tree.RecreateWnd(); }, Load);
    Report(
        "clear", Count, [&] { Tree.Items().Clear(); }, Load);
}

} // namespace

int main(int argc, char** argv)
{
    const int Nodes = argc > 1 ? std::atoi(argv[1]) : 4000;
    const int ClearNodes = argc > 2 ? std::atoi(argv[2]) : 200000;
    if (!std::getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication App(QtArgc, QtArgv);
    TUnitsScope Units({&UnitSysUtils, &UnitClasses, &UnitGraphics, &UnitMessages, &UnitForms, &UnitControls});
    TForm Form(nullptr);
    Form.SetBounds(0, 0, 400, 300);
    TdbTreeView Tree(&Form);
    Tree.SetParent(&Form);
    Tree.SetBounds(0, 0, 380, 280);
    Form.Show();

    std::printf("Each time over the text load of the same nodes; the same ratio at both sizes is linear work.\n");
    Measure(Tree, Nodes);
    Measure(Tree, 2 * Nodes);
    // Clearing a large tree, against loading it.
    const std::string Text = TextForm(ClearNodes);
    const double Load = LoadMs(Tree, Text, CaseName("clear", NodesOf(ClearNodes)));
    const int Count = Tree.Items().Count();
    Report(
        "clear", Count, [&] { Tree.Items().Clear(); }, Load);
    return 0;
}
