#pragma once

// The code profiler's selection tree: units, classes and functions of the
// server's code with their check boxes, loaded level by level from the
// server, walked to tell the server what to hook, and written to and read
// from the three texts of a saved profile. The profiler window's list view
// and the data tree view declare tree types of the same names, so the
// window reaches the tree through these functions, not its header.

#include "methods.h"

#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

class TComponent;
class TdbTreeNode;
class TExtTreeView;
class TObject;
class TWinControl;

// Node types of the selection tree.
enum TProfilerNodeType { pnUnit = 0, pnClass = 1, pnFunction = 2 };

using TSelectionExpandingEvent = TMethod<void(TObject* Sender, TdbTreeNode* Node, bool& AllowExpansion)>;
// The names one server method answers, given its string parameters.
using TSelectionFetch =
    std::function<std::vector<std::string>(std::string_view Method,
                                           const std::vector<std::pair<std::string, std::string>>& Params)>;
// Tells the server to hook a unit, a class or a function (empty parts for
// a whole unit or class).
using TSelectionSend =
    std::function<void(const std::string& Unit, const std::string& Class, const std::string& Function)>;

// A tree with check boxes filling Parent, owned by Owner.
TExtTreeView* NewSelectionTree(TComponent* Owner, TWinControl* Parent, const TSelectionExpandingEvent& OnExpanding);

// One top-level unit node per name, each with an expand button.
void AddUnitNodes(TExtTreeView& Tree, const std::vector<std::string>& Names);

// While Node has no children: a unit's classes or a class's functions
// fetched and added. Then the button stays only where there are children.
void LoadSelectionChildren(TdbTreeNode* Node, const TSelectionFetch& Fetch);

// Sends each checked node: a checked unit or class stands for all its code,
// a half-checked one is walked into, children never loaded are never sent.
void AddCheckedNodes(const TExtTreeView& Tree, const TSelectionSend& Send);

// Checks every top-level unit matching Pattern (MatchesLike); the others
// keep their state.
void CheckUnitsLike(TExtTreeView& Tree, std::string_view Pattern);
void UncheckAllUnits(TExtTreeView& Tree);

// The texts a profile keeps of the tree, each a list joined by ",".
struct TProfileTexts
{
    std::string Units;       // checked units
    std::string Classes;     // unit@class: checked classes of units not checked
    std::string Procedures;  // unit@class@function: checked functions of classes and units not checked
};
TProfileTexts ProfileTextsOf(const TExtTreeView& Tree);

// Applies units, classes and procedures in that order, expanding units and
// classes on the way (which may fetch from the server, and raise: the
// states set so far remain). Entries naming nodes that are not there are
// skipped.
void RestoreProfile(TExtTreeView& Tree, const TProfileTexts& Texts);

// Counts of the tree for the window's tests and status: top-level nodes.
int SelectionUnitCount(const TExtTreeView& Tree);
