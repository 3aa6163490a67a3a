// The data tree view's walks, node stream, check propagation and clearing
// against loading the same nodes from their text form, at two sizes, in one
// run, offscreen. Each time is given over the text load of the same tree:
// a ratio that stays the same from one size to the double shows work that
// grows as the nodes do. The tree has wide sibling lists (ten top-level
// nodes, the rest their children), where a step to a sibling that searched
// its list would show at once.
//
// Usage: dbtree_bench [nodes] [clear nodes]   (default 4000 and 200000)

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

void Report(const char* Case, int Nodes, double Ours, double Text)
{
    const std::string Name = std::string("dbtree ") + Case + ", " + std::to_string(Nodes) + " nodes";
    std::printf("  %-44s %9.2f ms  text load %8.2f ms  ratio %6.2f\n", Name.c_str(), Ours, Text, Ours / Text);
    std::printf("result\t%s\t%.3f\t%.3f\ttext form load\n", Name.c_str(), Ours, Text);
}

void Measure(TdbTreeView& Tree, int Nodes)
{
    const std::string Text = TextForm(Nodes);
    Tree.Items().Clear();
    const double Load = Ms([&] { LoadText(Tree, Text); });
    const int Count = Tree.Items().Count();
    std::printf("%d nodes\n", Count);

    Report("walk in pre-order", Count, Ms([&] {
               int N = 0;
               for (TdbTreeNode* Node = Tree.Items().GetFirstNode(); Node; Node = Node->GetNext())
                   ++N;
               if (N != Count)
                   std::abort();
           }),
           Load);
    Tree.FullExpand();
    Report("walk the visible rows", Count, Ms([&] {
               int N = 0;
               for (TdbTreeNode* Node = Tree.Items().GetFirstNode(); Node; Node = Node->GetNextVisible())
                   ++N;
               if (N != Count)
                   std::abort();
           }),
           Load);
    Tree.FullCollapse();
    Report("save the text form", Count, Ms([&] {
               TMemoryStream Out;
               Tree.SaveToStream(Out);
           }),
           Load);
    TMemoryStream Nodestream;
    Report("save the node stream", Count, Ms([&] { Tree.Items().WriteData(Nodestream); }), Load);
    Report("read the node stream", Count, Ms([&] {
               Nodestream.SetPosition(0);
               Tree.Items().ReadData(Nodestream);
           }),
           Load);
    Report("turn the check boxes on", Count, Ms([&] { Tree.SetEnableCheckStatus(true); }), Load);
    Report("tick every top node", Count, Ms([&] {
               for (TdbTreeNode* Top = Tree.Items().GetFirstNode(); Top; Top = Top->GetNextSibling())
                   Top->SetCheckStatus(csChecked);
           }),
           Load);
    Tree.SetEnableCheckStatus(false);
    Report("re-create the window", Count, Ms([&] { Tree.RecreateWnd(); }), Load);
    Report("clear", Count, Ms([&] { Tree.Items().Clear(); }), Load);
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
    const double Load = Ms([&] { LoadText(Tree, Text); });
    const int Count = Tree.Items().Count();
    Report("clear", Count, Ms([&] { Tree.Items().Clear(); }), Load);
    return 0;
}
