/*
 * Fills the profiler's selection tree, reads its check marks and restores them from saved texts.
 * Units are the top nodes, classes their children and functions the third level; the two lower
 * levels are fetched by LoadSelectionChildren when needed. A checked node stands for its whole
 * branch, so neither AddCheckedNodes nor ProfileTextsOf looks below one. RestoreProfile goes the
 * other way and expands units and classes on its path, because a node can be checked only once it
 * exists.
 */
#include "profselection.h"

#include "exttreeview.h"
#include "profresults.h"

#include "uq7tools.h"

#include "strlists.h"

#include <memory>

namespace {

TExtTreeNode* FirstTopNode(const TExtTreeView& Tree)
{
    // The const_cast lets functions that take a const tree reach its nodes. The nodes come back
    // modifiable, which is how the restore functions set checks through a const reference.
    return static_cast<TExtTreeNode*>(const_cast<TExtTreeView&>(Tree).Items().GetFirstNode());
}

TExtTreeNode* NextSibling(const TdbTreeNode* Node)
{
    // The cast is unchecked, here and in the two neighbouring helpers: it requires the tree's
    // nodes to be TExtTreeNode objects.
    return static_cast<TExtTreeNode*>(Node->GetNextSibling());
}

TExtTreeNode* FirstChild(const TdbTreeNode* Node)
{
    return static_cast<TExtTreeNode*>(Node->GetFirstChild());
}

void AddNodes(TdbTreeNodes& Items, TdbTreeNode* Parent, const std::vector<std::string>& Names,
              TProfilerNodeType Type, bool WithChildren)
{
    for (const std::string& Name : Names) {
        TdbTreeNode* Node = Items.AddChild(Parent, Name);
        Node->SetNodeType(Type);
        // Marks a node as expandable before its children are there; LoadSelectionChildren corrects
        // the mark once it has fetched them.
        Node->SetHasChildren(WithChildren);
    }
}

void AddChecked(TdbTreeNode* First, const TSelectionSend& Send)
{
    for (TdbTreeNode* Node = First; Node; Node = Node->GetNextSibling()) {
        // A half-checked unit or class sends nothing itself, only what is checked below it. With
        // class C checked in a half-checked unit U, the one call is Send(U, C, {}); with U itself
        // checked it is Send(U, {}, {}).
        if (Node->CheckStatus() == csHalfChecked && Node->NodeType() != pnFunction) {
            AddChecked(Node->GetFirstChild(), Send);
            continue;
        }
        if (Node->CheckStatus() != csChecked)
            continue;
        TdbTreeNode* Parent = Node->Parent();
        switch (Node->NodeType()) {
        case pnUnit: Send(Node->Text(), {}, {}); break;
        case pnClass:
            if (Parent)
                Send(Parent->Text(), Node->Text(), {});
            break;
        case pnFunction:
            // A function is sent with its unit and class names, so both ancestors must exist
            // before their texts are read.
            if (Parent && Parent->Parent())
                Send(Parent->Parent()->Text(), Parent->Text(), Node->Text());
            break;
        default: break;
        }
    }
}

// The function's name in a profile: its node text up to the first blank.
std::string FunctionName(std::string_view Text)
{
    return std::string(Text.substr(0, Text.find(' ')));
}

void Append(std::string& List, std::string_view Entry)
{
    if (!List.empty())
        List += ',';
    List += Entry;
}

// The entries of a profile text, in the sorted order they are applied in.
std::unique_ptr<TStringList> SortedEntries(const std::string& Text)
{
    auto List = std::make_unique<TStringList>();
    SplitToList(Text, U',', *List);
    // Sorting tends to bring entries of the same unit and class together, so the lookups can often
    // reuse the node found for the previous entry.
    List->SetSorted(true);
    return List;
}

TExtTreeNode* FindUnitNode(const TExtTreeView& Tree, const std::string& Name, TExtTreeNode* Previous)
{
    // Previous is the node found for the entry before, or null. It only saves the walk over the
    // top nodes.
    if (Previous && Previous->Text() == Name)
        return Previous;
    for (TExtTreeNode* Unit = FirstTopNode(Tree); Unit; Unit = NextSibling(Unit))
        if (Unit->Text() == Name)
            return Unit;
    return nullptr;
}

TExtTreeNode* FindClassNode(TExtTreeNode* UnitNode, const std::string& Name, TExtTreeNode* Previous)
{
    if (!UnitNode)
        return nullptr;
    // The parent is compared as well as the name, because two units can hold classes of the same
    // name and Previous may come from another unit.
    if (Previous && Previous->Parent() == UnitNode && Previous->Text() == Name)
        return Previous;
    for (TExtTreeNode* Class = FirstChild(UnitNode); Class; Class = NextSibling(Class))
        if (Class->Text() == Name)
            return Class;
    return nullptr;
}

// A function node named Function: its text is the name followed by a blank
// and the parameters, or the name alone.
TExtTreeNode* FindFunctionNode(TExtTreeNode* ClassNode, const std::string& Function)
{
    for (TExtTreeNode* Node = FirstChild(ClassNode); Node; Node = NextSibling(Node)) {
        const std::string& Text = Node->Text();
        if (Text.compare(0, Function.size(), Function) != 0)
            continue;
        // The prefix must end at the end of the text or at a blank: "Add" finds "Add (X)" but not
        // "AddItem". The first match in node order is taken.
        if (Text.size() == Function.size() || Text[Function.size()] == ' ')
            return Node;
    }
    return nullptr;
}

void RestoreUnits(const TExtTreeView& Tree, const std::string& Text)
{
    const auto List = SortedEntries(Text);
    // Writes the state of each unit, clearing those not listed, whereas RestoreClasses and
    // RestoreProcedures only add checks.
    for (TExtTreeNode* Unit = FirstTopNode(Tree); Unit; Unit = NextSibling(Unit))
        Unit->SetCheckStatus(List->IndexOf(Unit->Text()) >= 0 ? csChecked : csNone);
}

void RestoreClasses(const TExtTreeView& Tree, const std::string& Text)
{
    const auto List = SortedEntries(Text);
    TExtTreeNode* UnitNode = nullptr;
    TExtTreeNode* ClassNode = nullptr;
    for (int I = 0; I < List->Count(); ++I) {
        const std::string Entry = List->Strings(I);
        const std::size_t At = Entry.find('@');
        if (At == std::string::npos)
            continue;
        UnitNode = FindUnitNode(Tree, Entry.substr(0, At), UnitNode);
        // FindClassNode sees existing children only, so the unit is expanded first to let the
        // tree's OnExpanding handler load its classes.
        if (UnitNode)
            UnitNode->Expand(false);
        ClassNode = FindClassNode(UnitNode, Entry.substr(At + 1), ClassNode);
        if (ClassNode)
            ClassNode->SetCheckStatus(csChecked);
    }
}

void RestoreProcedures(const TExtTreeView& Tree, const std::string& Text)
{
    const auto List = SortedEntries(Text);
    TExtTreeNode* UnitNode = nullptr;
    TExtTreeNode* ClassNode = nullptr;
    for (int I = 0; I < List->Count(); ++I) {
        const std::string Entry = List->Strings(I);
        const std::size_t At = Entry.find('@');
        if (At == std::string::npos)
            continue;
        const std::string Rest = Entry.substr(At + 1);
        // "U@C@F" splits into unit U, class C and function F. "U@F" leaves the class name empty,
        // which then looks for a class node with an empty text, the form ProfileTextsOf writes for
        // such a node.
        std::string ClassName;
        std::string Function = Rest;
        if (const std::size_t Second = Rest.find('@'); Second != std::string::npos) {
            ClassName = Rest.substr(0, Second);
            Function = Rest.substr(Second + 1);
        }
        UnitNode = FindUnitNode(Tree, Entry.substr(0, At), UnitNode);
        if (UnitNode)
            UnitNode->Expand(false);
        ClassNode = FindClassNode(UnitNode, ClassName, ClassNode);
        if (!ClassNode)
            continue;
        // The functions are loaded by expanding too, so this must come before FindFunctionNode,
        // which also needs a class node that is not null.
        ClassNode->Expand(false);
        if (TExtTreeNode* Node = FindFunctionNode(ClassNode, Function))
            Node->SetCheckStatus(csChecked);
    }
}

} // namespace

// OnExpanding is in place before any node is added, as units start without children and rely on it
// to load them.
TExtTreeView* NewSelectionTree(TComponent* Owner, TWinControl* Parent, const TSelectionExpandingEvent& OnExpanding)
{
    auto* Tree = new TExtTreeView(Owner);
    Tree->SetParent(Parent);
    Tree->SetAlign(alClient);
    Tree->SetEnableCheckStatus(true);
    Tree->OnExpanding = OnExpanding;
    return Tree;
}

void AddUnitNodes(TExtTreeView& Tree, const std::vector<std::string>& Names)
{
    // The update bracket keeps the tree from refreshing for each unit added to a long list.
    Tree.Items().BeginUpdate();
    AddNodes(Tree.Items(), nullptr, Names, pnUnit, true);
    Tree.Items().EndUpdate();
}

void LoadSelectionChildren(TdbTreeNode* Node, const TSelectionFetch& Fetch)
{
    // Children already present are kept, so expanding a node again neither fetches nor duplicates
    // them.
    if (!Node || Node->Count() > 0)
        return;
    if (Node->NodeType() == pnUnit)
        AddNodes(*Node->Owner(), Node, Fetch("profiler.classes", {{"unit", Node->Text()}}), pnClass, true);
    else if (Node->NodeType() == pnClass && Node->Parent())
        AddNodes(*Node->Owner(), Node,
                 Fetch("profiler.functions", {{"unit", Node->Parent()->Text()}, {"class", Node->Text()}}),
                 pnFunction, false);
    // An empty reply removes the expand mark. The count is then still 0, so a later call for the
    // same node would fetch again.
    Node->SetHasChildren(Node->Count() > 0);
}

void AddCheckedNodes(const TExtTreeView& Tree, const TSelectionSend& Send)
{
    AddChecked(FirstTopNode(Tree), Send);
}

void CheckUnitsLike(TExtTreeView& Tree, std::string_view Pattern)
{
    // Matches add checks and other units keep theirs, so several patterns can be applied one after
    // another; UncheckAllUnits starts afresh.
    for (TExtTreeNode* Node = FirstTopNode(Tree); Node; Node = NextSibling(Node))
        if (MatchesLike(Node->Text(), Pattern))
            Node->SetCheckStatus(csChecked);
}

void UncheckAllUnits(TExtTreeView& Tree)
{
    for (TExtTreeNode* Node = FirstTopNode(Tree); Node; Node = NextSibling(Node))
        Node->SetCheckStatus(csNone);
}

TProfileTexts ProfileTextsOf(const TExtTreeView& Tree)
{
    TProfileTexts Texts;
    for (TExtTreeNode* Unit = FirstTopNode(Tree); Unit; Unit = NextSibling(Unit)) {
        // The walk does not depend on the half-checked state, unlike AddChecked: any unit not
        // fully checked is searched. Children that were never loaded add nothing.
        if (Unit->CheckStatus() == csChecked) {
            Append(Texts.Units, Unit->Text());
            continue;
        }
        for (TExtTreeNode* Class = FirstChild(Unit); Class; Class = NextSibling(Class)) {
            if (Class->CheckStatus() == csChecked) {
                Append(Texts.Classes, Unit->Text() + "@" + Class->Text());
                continue;
            }
            for (TExtTreeNode* Function = FirstChild(Class); Function; Function = NextSibling(Function)) {
                if (Function->CheckStatus() != csChecked)
                    continue;
                std::string Entry = Unit->Text() + "@";
                // A class node with an empty text leaves out its part, giving "U@F" instead of
                // "U@C@F".
                if (!Class->Text().empty())
                    Entry += Class->Text() + "@";
                // The parameters are dropped: "Create (AOwner)" is stored as "Create", which
                // FindFunctionNode can match again.
                Append(Texts.Procedures, Entry + FunctionName(Function->Text()));
            }
        }
    }
    return Texts;
}

void RestoreProfile(TExtTreeView& Tree, const TProfileTexts& Texts)
{
    // Units must come first: RestoreUnits also writes the state of units that are not listed
    // themselves but hold listed classes or functions, and run later it would overwrite what
    // restoring those had set.
    RestoreUnits(Tree, Texts.Units);
    RestoreClasses(Tree, Texts.Classes);
    RestoreProcedures(Tree, Texts.Procedures);
}

int SelectionUnitCount(const TExtTreeView& Tree)
{
    int Count = 0;
    for (TExtTreeNode* Node = FirstTopNode(Tree); Node; Node = NextSibling(Node))
        ++Count;
    return Count;
}
