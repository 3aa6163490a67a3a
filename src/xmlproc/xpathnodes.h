#pragma once

// XPath node sets: an ordered list of counted node references with the step
// engine that walks the axes, predicate filtering, comparison with plain
// values and other sets, sorting and copying into a document; the custom
// variant kind that carries a node set through the evaluator; and the XPath
// conversions of any value (string, number, Boolean).
//
// A node's items are its attributes and its children alike, so the child
// and descendant axes meet attributes too (only name tests filter by kind).

#include "xmlnode.h"

#include "interfaces.h"
#include "units.h"
#include "variants.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

struct TFormatSettings;
class TxmlDocument;
class TxmlAttribute;
class TxmlItem;
class TxmlPredictat;

enum TxPathAxis : std::uint8_t {
    xaChild, xaSelf, xaParent, xaDescendant, xaDescendantOrSelf, xaAncestor, xaAncestorOrSelf, xaPreceding,
    xaPrecedingSibling, xaFollowing, xaFollowingSibling, xaAttribute, xaNameSpace
};
inline constexpr int XPathAxisCount = 13;
// The XPath names of the axes, in the order of TxPathAxis.
extern const std::string_view XPathAxisNames[XPathAxisCount];

enum TxPathTest : std::uint8_t { xtName, xtNode, xtText, xtComment, xtProcessinGinstruction };
// The node-type test names of xtNode to xtProcessinGinstruction (index 1 to 4).
extern const std::string_view XPathTestNames[5];

enum TxPathMode : std::uint8_t { xsChild, xsSelf, xsDescendantOrSelf, xsParent, xsAttribute };

// A predicate that positions alone decide, found once from its text: a
// number, "last()", "last() - k", "position() = n" (either way round, n a
// number, "last()" or "last() - k"), and a constant text.
struct TxPositionTest
{
    enum TKind : std::uint8_t {
        ptNone,    // evaluated at each node
        ptAt,      // holds at position N alone
        ptFromEnd, // holds at position last() - N alone
        ptAll,     // holds everywhere
        ptNothing  // holds nowhere (a position below 1 or not whole)
    };
    TKind Kind = ptNone;
    std::uint32_t N = 0;
    // Whether it keeps one node at most, chosen by its position.
    bool ByPosition() const { return Kind == ptAt || Kind == ptFromEnd || Kind == ptNothing; }
    // The position it holds at among Last nodes, or 0 for none.
    int PositionIn(int Last) const
    {
        const std::int64_t P = Kind == ptAt        ? std::int64_t{N}
                               : Kind == ptFromEnd ? std::int64_t{Last} - std::int64_t{N}
                                                   : 0;
        return P >= 1 && P <= Last ? static_cast<int>(P) : 0;
    }
};
enum TxSortDataType { xSortText, xSortNumber, xSortQName };
// How element and attribute names are matched: the node's extended name
// with the test name, or the local parts of both qualified names.
enum TxCompareName { xcmExtendedName, xcmQName };

class TxmlNodeSet
{
public:
    explicit TxmlNodeSet(TxCompareName iCompareName = xcmExtendedName);
    ~TxmlNodeSet();
    TxmlNodeSet(const TxmlNodeSet&) = delete;
    TxmlNodeSet& operator=(const TxmlNodeSet&) = delete;

    int Count() const { return static_cast<int>(View().size()); }
    // The index of value, added at the top or the end unless already there.
    int AddNode(IxNode* value, bool iOnTop = false);
    // A free-standing element named QName holding iText; the set keeps it alive.
    void AddElement(std::string_view QName, std::string_view iText);
    void DeleteNode(int index);
    void RemoveNode(IxNode* value);
    bool HasNode(IxNode* node) const;
    IxNode* getItem(int index) const { return View()[static_cast<std::size_t>(index)].Get(); }
    void setItem(int index, IxNode* value);
    std::string getText(int index) const { return getItem(index)->GetAsString(); }
    void Clear()
    {
        FNearestLast = false;
        if (FShared || !FItems.empty() || !FTop.empty() || FIndexed || !FIndex.empty())
            ClearNodes();
    }

    // Clears, then takes the other set's name matching and nodes in order.
    void Assign(const TxmlNodeSet& value);
    // Appends the nodes (or the node's items) not yet present.
    void Merge(const TxmlNodeSet& value);
    void Merge(IxNode* value);

    std::string QNames() const;
    bool isEmpty() const { return View().empty(); }
    // The first node's string value; for an empty set, the compare value's text.
    std::string AsString() const;
    // The string value of the node at index, as AsString gives the first's.
    std::string ItemString(int index) const;
    double AsNumber() const;
    bool AsBoolean() const { return !isEmpty(); }
    // The sum of the node texts that are number texts.
    double Sum() const;
    TxCompareName CompareName() const { return fCompareName; }
    void SetCompareName(TxCompareName Value) { fCompareName = Value; }
    // The pending mode of the step being built.
    TxPathMode Mode() const { return fMode; }
    void SetMode(TxPathMode Value) { fMode = Value; }
    // The plain value a set made from a non-node-set value stands for.
    const Variant& CompareTo() const { return fCompareTo; }
    void SetCompareTo(const Variant& Value);
    bool IsPlainValue() const { return FPlainValue; }

    // Copies the root, fragment and element nodes (and such items of theirs)
    // under ARoot as elements named by their local names.
    void ToDocument(TxmlBase* ARoot, bool iWithNameSpace) const;
    // A new document whose root element is iRootName, filled as above.
    TxmlPtr<TxmlDocument> ToDocument(std::string_view iRootName, std::string_view iNameSpaceURI) const;
    // Orders the set by the value of iExpression on each node; equal keys
    // keep their order ascending and reverse it descending. Template, when
    // given, lends its variable and function handlers to the key evaluation.
    // OnKeyText, when given, hears the size of each text key as it is kept
    // (and may raise to stop the sort).
    void Sort(std::string_view iExpression, TxSortDataType DataType, bool iascending, bool iUpperFirst,
              const TxmlPredictat* Template = nullptr, const std::function<void(std::size_t)>& OnKeyText = {});
    // Whether some node satisfies ope (opCmpEQ ... opCmpGE) against ns.
    bool Compare(TVarOp ope, const TxmlNodeSet& ns) const;
    // Compare with a set standing for Value (made from it, no nodes).
    bool CompareValue(TVarOp ope, const Variant& Value) const;

    // The step engine.
    void SelectByName(TxmlNodeSet& dest, std::string_view axisName, std::string_view name);
    void SelectByTest(TxmlNodeSet& dest, TxPathAxis axis, TxPathTest test, std::string_view name);
    // The same from Context alone, as though the set held that node only:
    // the set's nodes play no part and no reference to Context is taken.
    void SelectByNameFrom(IxNode* Context, TxmlNodeSet& dest, std::string_view axisName, std::string_view name);
    void SelectByTestFrom(IxNode* Context, TxmlNodeSet& dest, TxPathAxis axis, TxPathTest test,
                          std::string_view name);
    // The axis of that name (ASCII letter case ignored), or -1 for none.
    static int AxisOfName(std::string_view axisName);
    // SelectByName and SelectByNameFrom with the axis found once by
    // AxisOfName (-1: the pending mode's).
    void SelectByAxis(TxmlNodeSet& dest, int axis, std::string_view name);
    void SelectByAxisFrom(IxNode* Context, TxmlNodeSet& dest, int axis, std::string_view name);
    // Replaces the set by the topmost ancestor of its first node.
    void ToRoot();
    // Adds to dest (empty) the nodes for which text holds, evaluated with predictat's
    // name matching and handlers; positions follow the set's current order,
    // from its end when NearestLast.
    void Filter(const TxmlPredictat& predictat, TxmlNodeSet& dest, std::string_view text) const;
    // The same, except that when text holds for every node dest stays empty
    // and the answer is true: the set is the result as it stands, no node copied.
    bool FilterOrKeep(const TxmlPredictat& predictat, TxmlNodeSet& dest, std::string_view text) const;
    // FilterOrKeep for a predicate that positions alone decide.
    bool FilterByPosition(const TxPositionTest& Test, TxmlNodeSet& dest) const;
    // Made by a step on the preceding or preceding-sibling axis (or filtered
    // from such a set): the set is in document order and its last node is
    // the nearest, so positions count from the end. A union, a copy or a
    // group in parentheses gives positions in document order again.
    bool NearestLast() const { return FNearestLast; }
    void SetNearestLast(bool Value) { FNearestLast = Value; }
    // The position of the node at index (from 0) in the set's order.
    int PositionOf(int index) const { return FNearestLast ? Count() - index : index + 1; }
    // The next step keeps only its first node: for a set used only as a
    // Boolean, where one node settles the answer.
    void SetFirstOnly(bool Value) { FFirstOnly = Value; }
    // The next step, when it runs from one node into an empty target, keeps
    // only the node of its axis at the position Test holds at (positions
    // counting from the node outward on the reverse axes): for a step
    // followed by such a predicate. The walk stops at that node where it
    // can, walking from the far end of the axis for a position counted from
    // the last. PositionTaken then tells that the predicate is applied.
    void SetPositionOfAxis(const TxPositionTest& Test) { FPick = Test; }
    // Whether the last step into this set kept the position asked of it,
    // read right after that step; asking forgets it.
    bool TakePositionTaken() { return std::exchange(FPositionTaken, false); }
    // The next step, when it runs from one node into an empty target,
    // counts what it finds instead of holding it (for count() of a path):
    // the target then stays empty and Counted() tells how many. From
    // several nodes, which may find a node more than once, it holds them.
    void SetCountOnly(bool Value) { FCountOnly = Value; }
    // What the last step into this set counted (0 when it held its nodes);
    // read right after that step.
    int Counted() const { return FCounted; }

    // Appends a node the caller knows is not in the set yet.
    void AppendDistinct(IxNode* node);
    // Takes the other set's nodes, leaving it empty (no reference traffic).
    void TakeNodes(TxmlNodeSet& Other);
    // The same into an empty set, in room of their number: the other set
    // keeps its own room for later use.
    void MoveNodes(TxmlNodeSet& Other);
    // Clears, then holds Nodes, which their owner never changes: read in
    // place (a copy of the set shares them too) until the set changes, when
    // it takes references of its own.
    using TSharedNodes = std::shared_ptr<const std::vector<TIntfPtr<IxNode>>>;
    void ShareNodes(TSharedNodes Nodes);
    // Merge, moving the other set's nodes over; leaves it empty.
    void MergeTaking(TxmlNodeSet& Other);

private:
    void ClearNodes();
    void SetNameStep(int axis, std::string_view name);
    // fMatch := name, or "*" when empty, with what it tells.
    void SetMatch(std::string_view name);
    void SetTestStep(TxPathAxis axis, TxPathTest test, std::string_view name);
    // The step from each node of the set, or from Single alone.
    void Step(TxmlNodeSet& dest, IxNode* Single);
    void AddIfMatch(bool onTop, IxNode* node);
    void Add(bool onTop, IxNode* node);
    bool Matches(IxNode* node) const;
    bool NameMatches(const std::string& QName, IxNode* node) const;
    // The local part of QName is FMatchLocal.
    bool LocalPartMatches(std::string_view QName) const;
    // NameMatches for an element below elements none of which declared a
    // namespace when Undeclared: its extended name is then its local name.
    bool ElementNameMatches(TxmlItem* Item, bool Undeclared) const;
    bool AttributeNameMatches(TxmlAttribute* Attribute) const;
    // Whether QName may pass the name test: its length and last character
    // turn most names away here, inline, before NameMatches is called.
    bool MayMatchName(const std::string& QName) const
    {
        return !FExtendedNames ||
               (QName.size() >= FMatchLocal.size() && (FMatchLocal.empty() || QName.back() == FMatchLocal.back()));
    }
    // Adds unless present; answers whether it was added.
    bool Insert(IxNode* node);
    void BuildIndex() const;
    void FlushTop();
    void VisitDescendants(IxNode* node, bool onTop);
    // The node and its descendants that match, placed at the top of the
    // target in document order.
    void AddSubtreeOnTop(IxNode* node);
    // The step found all it needs: FLimit nodes (one for FFirstOnly).
    bool StepDone() const { return FLimit && fDest->FItems.size() + fDest->FTop.size() >= FLimit; }
    // The step from one node N into the target, as the step from each node
    // of a set runs it; KnownParent and KnownDeclared carry, from one node
    // to the next, the last parent asked for a namespace declaration above.
    void StepFrom(IxNode* N, bool Distinct, bool One, const TxmlItem*& KnownParent, bool& KnownDeclared);
    // From one node, the axis walked towards the node at the position of
    // FPick where the walk can stop there: the FLimit-th node it meets is
    // that node. Backward: against document order. False, nothing done,
    // where it does not apply (the whole axis is then walked).
    bool WalkToPosition(IxNode* N, bool Backward);
    // Whether Parent or an element above it declared a namespace, or true
    // when the name test looks namespaces up anyway; KnownParent and
    // KnownDeclared keep the last answer for the next parent.
    bool DeclaredAbove(const TxmlItem* Parent, const TxmlItem*& KnownParent, bool& KnownDeclared) const;
    // For a name test on a sibling axis from an element below an element:
    // the parent, with the range of its element list the axis covers.
    const TxmlItem* ElementSiblings(IxNode* N, int& From, int& To) const;
    // The elements From to To (excluded) of Parent's element list that pass
    // the step, in document order or backwards, until the step is done.
    void TakeElements(const TxmlItem* Parent, int From, int To, bool Declared, bool Backward);
    // Keeps the node at Index alone.
    void KeepOnly(std::size_t Index);
    void WalkElement(TxmlItem* Root, bool onTop);
    // The elements From to To (excluded) of Parent's element list and
    // their descendants, in document order, for a step that only elements
    // can pass; Declared: Parent or an element above it declared a
    // namespace.
    void WalkElements(const TxmlItem* Parent, int From, int To, bool Declared, bool onTop);
    // The name bits an element's subtree must hold for one of its elements
    // to pass the step's name test: its local part's (none for "*").
    std::uint64_t WantedNameBits() const;
    // A level above an element: its parent element (nullptr above the top
    // element, in a document or fragment), the parent as a node, the place
    // of the one below among the parent's elements (its items above the top
    // element), and whether the parent or an element above it declared a
    // namespace.
    struct TAroundLevel
    {
        const TxmlItem* Parent;
        IxNode* Node;
        int At;
        bool Declared;
    };
    // The levels above Item, nearest first; those above the top element when
    // Above. False when an element is missing from its parent's list.
    static bool LevelsAround(TxmlItem* Item, bool Above, std::vector<TAroundLevel>& Levels);
    // The levels above the top element Top, appended nearest first.
    static void LevelsAbove(IxNode* Top, std::vector<TAroundLevel>& Levels);
    // The preceding or following axis from one element, into a target that
    // held nothing: false, nothing done, where it does not apply.
    bool WalkAround(IxNode* node, bool Preceding);
    // The preceding elements that pass the step, from an element, nearest
    // first (or the following ones, from the end of the document
    // backwards), added to the target until the step is done: false,
    // nothing done, where it does not apply.
    bool WalkAroundBackward(IxNode* node, bool Preceding);
    // The elements From to To (excluded) of Parent's element list, and their
    // descendants, in reverse document order (each element after its
    // descendants), for a step that only elements can pass, until it is done.
    void WalkElementsBackward(const TxmlItem* Parent, int From, int To, bool Declared);
    // Whether the top element Top (of a document or fragment) has no node
    // before (Preceding) or after it that could hold an element.
    static bool OnlyLeavesBeside(IxNode* Top, bool Preceding);
    bool CompareNodeSets(TVarOp ope, const TxmlNodeSet& ns) const;
    // Against a plain value (when Plain) or the nodes of Other (none
    // when nullptr).
    bool CompareWith(TVarOp ope, bool Plain, const Variant& Value, const TxmlNodeSet* Other) const;

    // The set's nodes: FItems, or while FShared is set (FItems empty), its.
    mutable TSharedNodes FShared;
    mutable std::vector<TIntfPtr<IxNode>> FItems;
    const std::vector<TIntfPtr<IxNode>>& View() const { return FShared ? *FShared : FItems; }
    // Takes its own references to shared nodes before the set changes (or
    // is read other than by position).
    void Own() const
    {
        if (FShared)
            Unshare();
    }
    void Unshare() const;
    // Identity index of FItems, built once the set grows past a few nodes.
    mutable std::unordered_set<const IxNode*> FIndex;
    mutable bool FIndexed = false;
    // Nodes added at the top during a step, in visit order: prepended in
    // reverse when the step ends, so the set is not shifted per node.
    std::vector<TIntfPtr<IxNode>> FTop;
    struct TWalkFrame
    {
        TxmlBase* const* Next;
        TxmlBase* const* End;
        bool Declared;  // the list's element or one above it declared a namespace
    };
    std::vector<TWalkFrame> FWalkStack;
    // The backward walk's elements still to finish, with their room.
    struct TBackFrame
    {
        TxmlItem* Item;
        int Next;        // the next element below to enter, backwards; -1 when none is left
        bool Undeclared; // no element above Item declared a namespace
    };
    std::vector<TBackFrame> FBackStack;
    // The levels around the node of a walk of the preceding or following
    // axis, with their room.
    std::vector<TAroundLevel> FLevels;

    TxmlNodeSet* fDest = nullptr;
    TxPathMode fMode = xsChild;
    std::string fMatch;
    bool FAllNames = false;        // fMatch is "*"
    bool FElementsOnly = false;    // only elements can pass the step's test
    std::string_view FMatchLocal;  // the local name fMatch ends with
    bool FMatchLocalColon = false; // FMatchLocal holds a ":"
    bool FMatchSlash = false;      // fMatch holds a "/"
    bool FExtendedNames = false;   // the target compares extended names
    bool FLocalMatch = false;      // ... and fMatch is a local name, without URI
    bool FDistinct = false;        // what the step adds at the end is not in the target yet
    TxPathTest fTest = xtName;
    TxPathAxis fAxis = xaChild;
    Variant fCompareTo;
    bool FPlainValue = false;
    bool FNearestLast = false;
    bool FFirstOnly = false;
    bool FCountOnly = false;
    TxPositionTest FPick;
    bool FPositionTaken = false;
    std::size_t FLimit = 0;  // the step under way stops at this many nodes (0: all)
    bool FCounting = false;  // the step under way counts into fDest->FCounted
    int FCounted = 0;
    TxCompareName fCompareName;
};

// The custom variant kind of node sets; a variant of it owns its set.
class TNodeSetVariantType : public TCustomVariantType
{
public:
    bool RightPromotion(const Variant& V, TVarOp Op, TVarType& RequiredVarType) override;
    bool LeftPromotion(const Variant& V, TVarOp Op, TVarType& RequiredVarType) override;
    bool IsClear(const Variant& V) override;
    void Cast(Variant& Dest, const Variant& Source) override;
    void CastTo(Variant& Dest, const Variant& Source, TVarType AVarType) override;
    void Clear(Variant& V) override;
    void Copy(Variant& Dest, const Variant& Source, bool Indirect) override;
    void BinaryOp(Variant& Left, const Variant& Right, TVarOp Op) override;
    void UnaryOp(Variant& Right, TVarOp Op) override;
    bool CompareOp(const Variant& Left, const Variant& Right, TVarOp Op) override;
};

// The code of the node-set kind (valid while UnitXPath runs).
TVarType NodeSetVarType();

// The set held by V; raises "variant is not a NodeSet" for another value.
TxmlNodeSet* VarToNodeSet(const Variant& V);
// The set held by V, or nullptr.
TxmlNodeSet* VarAsNodeSet(const Variant& V);
// Clears V and stores Set (a new empty set when nullptr); answers the set.
TxmlNodeSet* VarFromNodeSet(Variant& V, std::unique_ptr<TxmlNodeSet> Set = nullptr);
// Stores Set into V without clearing V first.
void MakeNodeSetVariant(Variant& V, std::unique_ptr<TxmlNodeSet> Set);
bool VarIsNodeSet(const Variant& V);
// VarCompareOp (opCmpEQ ... opCmpGE): the same answer, without copying a
// node set.
bool XPathCompareOp(const Variant& Left, const Variant& Right, TVarOp Op);
// VarIsBoolean is base's (uq7tools.h).
bool VarIsBoolean(const Variant& V);

// Number texts: [sign [blank]] digits with at most one ".", neither first
// nor last, then optionally "e" or "E" and an integer.
bool IsNumberText(std::string_view s);
// A number text with "." as decimal separator whatever the locale (a blank
// after the sign accepted); raises EConvertError when it does not convert.
double XPathStrToFloatDot(std::string_view s);
// The settings XPath writes and reads numbers with ("." as decimal separator).
const TFormatSettings& XPathFormatSettings();
// The general format with up to 15 significant digits and "." as separator.
std::string XPathNumberToText(double x);
std::string XPathString(const Variant& V);
double XPathNumber(const Variant& V);
bool XPathBoolean(const Variant& V);
// False only for a string that is not a number text.
bool XPathIsNumeric(const Variant& V);

// What an evaluation holds on its way (the texts its functions build, the
// node sets its steps and unions make) is told to the meter of the thread
// when one is set (the XSLT processor's run budget, which raises once the
// run holds more than it may). Each is held until the innermost open
// TxPathHoldScope ends: the values of one evaluation go with it.
class IxPathMeter
{
public:
    virtual void Hold(std::int64_t Bytes) = 0;
    virtual void Release(std::int64_t Bytes) = 0;
    // One text of Size bytes about to be built (or grown to that size):
    // the meter refuses one past its bound.
    virtual void CheckText(std::size_t Size) = 0;

protected:
    ~IxPathMeter() = default;
};

struct TxPathHeld
{
    IxPathMeter* Meter = nullptr;
    std::int64_t Bytes = 0;  // held in the open scopes
};
inline constinit thread_local TxPathHeld XPathHeld;

// Sets the thread's meter, answering the one it replaces.
inline IxPathMeter* SetXPathMeter(IxPathMeter* Meter)
{
    return std::exchange(XPathHeld.Meter, Meter);
}
// Bytes about to be held (told before they are taken: the meter may refuse).
inline void XPathHold(std::int64_t Bytes)
{
    if (IxPathMeter* Meter = XPathHeld.Meter) {
        XPathHeld.Bytes += Bytes;
        Meter->Hold(Bytes);
    }
}
// A text of Size bytes, with its heap block.
inline void XPathHoldText(std::size_t Size)
{
    if (XPathHeld.Meter && Size >= sizeof(std::string))
        XPathHold(static_cast<std::int64_t>(Size + 16));
}
// A text about to be built or grown to Size bytes, before it is.
inline void XPathCheckText(std::size_t Size)
{
    if (IxPathMeter* Meter = XPathHeld.Meter)
        Meter->CheckText(Size);
}
// The room Count more nodes take in a set (a reference, the index's entry).
inline void XPathHoldNodes(std::size_t Count)
{
    if (XPathHeld.Meter && Count > 0)
        XPathHold(static_cast<std::int64_t>(Count) * 48);
}

// What is held from its start to its end is given back when it ends.
class TxPathHoldScope
{
public:
    TxPathHoldScope() : FStart(XPathHeld.Bytes) {}
    ~TxPathHoldScope()
    {
        if (XPathHeld.Bytes > FStart) {
            const std::int64_t Bytes = XPathHeld.Bytes - FStart;
            XPathHeld.Bytes = FStart;
            if (IxPathMeter* Meter = XPathHeld.Meter)
                Meter->Release(Bytes);
        }
    }
    TxPathHoldScope(const TxPathHoldScope&) = delete;
    TxPathHoldScope& operator=(const TxPathHoldScope&) = delete;

private:
    std::int64_t FStart;
};

// Creates the node-set variant kind; the first unit of XML processing.
extern const TUnit UnitXPath;
