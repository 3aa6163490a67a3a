#pragma once

// What every node of an XML document shares: the node kinds and the
// read-only node view (IxNode), change notification (IxmlNotifier and the
// handler list), the counted component base TxmlBase with its modified and
// updating marks, the qualified-name base and the qualified-name helpers.
//
// Lifetime of a node
// ------------------
// A node is a component: its owner (the parent node) frees it, and freeing a
// node frees everything it owns. It also carries an atomic reference count so
// that interface references (TIntfPtr<IxNode>, as XPath node sets keep them)
// can hold it. The two meet in one rule:
//
//   * A node starts with one reference, the creation reference. While the
//     node has an owner, the owner holds it; a free-standing node's creator
//     holds it. Putting a free-standing node into an owner hands the creation
//     reference to the owner; taking it out (ChangeParent(nullptr)) hands it
//     back to the caller.
//   * When the owner lets go of a node (the owner is freed, or ClearItems,
//     DeleteAttribute, the Text setter, Free() remove it), the creation
//     reference is dropped. Without other references the node is destroyed
//     at once, with its subtree. With interface references left it is only
//     detached: it lives on free-standing (no owner, no parent, no document),
//     its own subtree whole, until the last reference is released. So a node
//     set never holds a pointer into a freed document.
//   * _Release that brings the count to 0 destroys the node and removes it
//     from its owner (possible only once _DecRefCount dropped the creation
//     reference of a node that still has an owner).
//   * _DecRefCount drops the creation reference, once, without freeing: for
//     code that keeps a node only through interface references.
//   * Never `delete` a node: call Free(), or hold it in a TxmlPtr.
//
// Storage: the nodes a parse makes are carved from pages of the parse's
// arena (TNodeArena); other nodes are allocated one by one. A page lives
// as long as any node in it, so a referenced node may outlive its document.
// The per-node state is kept small: lists take 16 bytes and hold a single
// child without a block; the component's name, tag and free notifications,
// and the node's data, handlers and name indexes, are allocated only for the
// few nodes that have them; node classes are told by their class
// information, never by dynamic_cast. Taking a node out of its owner finds
// it through the slots it keeps (TSlotList) and moves none of its siblings.
//
// The owner hears of a new child while the child is still being
// constructed, so insertion handlers may rely on its identity and kind only;
// the named constructors set the name after that notice.
//
// Deep trees: freeing, copying (Assign, NodeAssign) and the virtual walks
// recurse once per level. Trees built by programs (a transformation's
// result) may nest deeper than the XmlMaxNestingDepth levels the parser
// allows: copying, string values and writing check the stack left at each
// level (XmlCheckWalkDepth) and refuse a tree deeper than it carries.
// Scans that do not dispatch per child (ScanNodes, FindItem, Scan,
// PopulateItems) use an explicit stack. Whether an owner is updating is
// found at the nearest element that kept the answer (see isUpdating), so
// neither building a deep tree nor an update begun or ended on it walks it.

#include "classes.h"
#include "interfaces.h"
#include "methods.h"
#include "nodearena.h"
#include "slotlist.h"
#include "syssync.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

// A count that a change moves only when it was read since the last move:
// a parse or a transformation, which changes a tree at every node, pays
// no locked instruction per node, and a change made after any read still
// makes the next read differ.
class TxmlChangeCount
{
public:
    std::uint64_t Read()
    {
        const std::uint64_t Count = FCount.load(std::memory_order_acquire);
        // The highest count read only grows: a change made after this
        // read finds it equal to the count, or the count moved on already.
        std::uint64_t Seen = FRead.load(std::memory_order_relaxed);
        while (Seen < Count &&
               !FRead.compare_exchange_weak(Seen, Count, std::memory_order_release, std::memory_order_relaxed)) {
        }
        return Count;
    }
    void Move()
    {
        // A count above every count read differs from them all already.
        if (FRead.load(std::memory_order_acquire) == FCount.load(std::memory_order_relaxed))
            FCount.fetch_add(1, std::memory_order_acq_rel);
    }

private:
    std::atomic<std::uint64_t> FCount{0};
    std::atomic<std::uint64_t> FRead{0};
};

class TxmlBase;
class TxmlDocument;
class TxmlEventHandlerList;
class TxmlNameIndex;
class TxmlQualifiedBase;

// The deepest element nesting a parsed document may have: the parser
// refuses deeper input, and the recursive walks above are measured for it
// (a copy at this depth takes under 256 KB of stack in a release build).
inline constexpr int XmlMaxNestingDepth = 1000;

enum TxNodeType {
    xnRoot, xnFragment, xnElement, xnAttribute, xnText, xnNameSpace, xnProcessingInstruction, xnComment
};

// Where a declaration goes when a prefix has to be made up for a URI.
enum TAllocNameSpaceOption { anlInThisElement, anlInTheNameSpaceElement, anlInTheDefaultElement };

// A change handler: Sender, event and action codes, the object concerned.
using TxmlEventHandler = TMethod<void(TObject* Sender, int iEvent, int iAction, TObject* iObject)>;

class IxNode;
// Called for each node a scan visits; answers whether to go below the node
// (false ends the whole scan).
using TxNodeScanProc = TMethod<bool(void* Value, IxNode* Node)>;

// The read-only node view that XPath walks. Node pointers it returns are not
// counted: wrap them in TIntfPtr to keep them.
class IxNode : public virtual IInterface
{
public:
    virtual TxNodeType GetNodeType() const = 0;
    virtual std::string GetCaption() const = 0;
    virtual std::string GetQName() const = 0;
    virtual std::string GetNameSpaceURI() const = 0;
    virtual std::string GetExtendedName() const = 0;
    virtual bool GetisWhiteSpace() const = 0;
    virtual std::string GetAsString() const = 0;
    virtual std::string GetNodeValue() const = 0;
    virtual TxmlBase* GetNodeObject() = 0;
    virtual IxNode* GetParentNode() const = 0;
    virtual int GetNodeIndex() const = 0;
    virtual int GetNodeCount() const = 0;
    virtual IxNode* getxNodeItem(int Index) const = 0;
    // Visits the descendants in document order (see TxmlBase::ScanNodes).
    virtual bool ScanNodes(void* Value, const TxNodeScanProc& Callback) = 0;
};

// Change notification of nodes and of the design objects built on them.
class IxmlNotifier : public virtual IInterface
{
public:
    virtual TObject* GetNotifierObject() = 0;
    virtual std::string GetDisplayName() const = 0;
    virtual void SetDisplayName(std::string_view Value) = 0;
    virtual TxmlEventHandlerList* GetNotifyList() = 0;
    virtual int GetImageIndex() const = 0;
    virtual int GetOverlayIndex() const = 0;
    virtual void Notify(int iEvent, int iAction, TObject* iObject) = 0;
    virtual void NotifyBeginUpdate() = 0;
    virtual void NotifyEndUpdate() = 0;
};

// Change handlers under a re-entrant lock. Delivery runs no handler under
// the lock; removal during a delivery only marks the entry, so a handler may
// add or remove handlers (its own included) while being called.
class TxmlEventHandlerList
{
public:
    TxmlEventHandlerList() = default;
    virtual ~TxmlEventHandlerList();
    TxmlEventHandlerList(const TxmlEventHandlerList&) = delete;
    TxmlEventHandlerList& operator=(const TxmlEventHandlerList&) = delete;

    // Appends Handler unless it is unset or listed; answers its index (the
    // existing one when listed, -1 when unset).
    int Add(const TxmlEventHandler& Handler);
    // First index with the same object and function; -1 when none.
    int IndexOf(const TxmlEventHandler& Handler);
    void Remove(const TxmlEventHandler& Handler);
    // Removes every handler bound to Instance.
    void Clear(const void* Instance);
    int Count();

    // While updating (depth above 0) nothing is delivered.
    void BeginUpdate() { ++fUpdating; }
    void EndUpdate() { --fUpdating; }

    // Calls each handler, last added first; a handler added meanwhile is not
    // called in this delivery, a removed one is not called any more.
    virtual void Notify(TObject* Sender, int iEvent, int iAction, TObject* iObject);

private:
    struct TEntry
    {
        TxmlEventHandler Handler;
        bool Removed = false;
    };
    void Purge();

    TOSCriticalSection FLock;
    std::vector<TEntry> FEntries;
    int FInNotify = 0;
    std::atomic<int> fUpdating{0};
};

// Which of its owner's lists a node belongs to. It is fixed at construction,
// because the owner hears of a child before the child is fully constructed.
enum class TxmlListKind : std::uint8_t { None, Attribute, Text, Element, Prologue };

// The node base: a counted component (see the lifetime rules above). The
// component's designing flag is the node's modified flag (Dirty), its
// updating flag marks a node being built or changed in bulk.
class TxmlBase : public TComponent, public IxNode, public IxmlNotifier
{
public:
    static const TClassInfo ClassInfo;
    TClass ClassType() const override { return &ClassInfo; }

    explicit TxmlBase(TComponent* AOwner) : TxmlBase(AOwner, TxmlListKind::None) {}
    // Public for the class registry's virtual constructors only: call Free().
    ~TxmlBase() override;

    // Lets go of the node (see the lifetime rules): destroys it, or detaches
    // it when interface references remain.
    void Free();

    // A node made while a TNodeArena is open on this thread is carved from
    // the arena's pages; any other from the heap.
    static void* operator new(std::size_t Size);
    static void operator delete(void* Block, std::size_t Size) noexcept;
    // The bytes of the nodes made on this thread so far: what a parse built
    // is the difference across it.
    static std::uint64_t NodeBytesMade() { return FNodeBytesMade; }
    // The bytes of the nodes freed on this thread so far: with the count
    // above, what a run holds at a time.
    static std::uint64_t NodeBytesFreed() { return FNodeBytesFreed; }

    // IInterface.
    int _AddRef() override { return IncRefCount(); }
    int _Release() override { return ReleaseRefCount(); }
    // Drops the creation reference without freeing; later calls do nothing.
    int _DecRefCount();
    int RefCount() const { return fRefCount.load(); }

    TObject* Data() const;
    void SetData(TObject* Value);
    TxmlListKind ListKind() const { return FListKind; }

    // The owner when it is a node.
    TxmlBase* OwnerNode() const;

    // Display (IxmlNotifier).
    TObject* GetNotifierObject() override { return this; }
    std::string GetDisplayName() const override { return {}; }
    void SetDisplayName(std::string_view) override {}
    int GetImageIndex() const override { return -1; }
    int GetOverlayIndex() const override { return -1; }

    // Modified flag.
    bool Dirty() const { return HasState(csDesigning); }
    virtual void SetDirty(bool Value);
    // Moves when a node of any tree, on any thread, becomes Dirty: while it
    // stands still, none did. Like TreeGeneration, it moves once for all the marks
    // made since it was last read.
    static std::uint64_t DirtyMarks() { return FDirtyMarks.Read(); }
    virtual void PropagateDirty(bool Value);

    // Notification.
    virtual int MapEvent(int iEvent) { return iEvent; }
    virtual int MapAction(int iAction) { return iAction; }
    virtual bool GetHasNotifyList() const { return false; }
    bool HasNotifyList() const { return GetHasNotifyList(); }
    TxmlEventHandlerList* GetNotifyList() override { return nullptr; }
    virtual TNotifyEvent GetOnChange() const { return {}; }
    virtual void SetOnChange(const TNotifyEvent&) {}
    // A modification: unless updating, marks the node (and its ancestors)
    // modified, calls OnChange and notifies the handlers.
    virtual void Changed(int iEvent, int iAction, TObject* iObject);
    void Notify(int iEvent, int iAction, TObject* iObject) override;
    void NotifyBeginUpdate() override { SetUpdating(true); }
    void NotifyEndUpdate() override { SetUpdating(false); }
    // The component's own updating mark goes the same way.
    void Updating() override { SetUpdating(true); }
    void Updated() override { SetUpdating(false); }
    // This node or a node owning it, up the chain of nodes, is updating.
    // Asked for every node put into a tree, and an update is begun and
    // ended around every load and write, so neither may cost the depth or
    // the size of the tree: the answer is looked up the owners until a node
    // answers (one updating, or an element that kept the answer it found
    // for its owners), and what elements keep stays good until an update
    // begins or ends, or a subtree moves, where the answer below changes;
    // such an event forgets every kept answer at once (a count goes up),
    // without a visit (see OwnersUpdating).
    bool isUpdating() const
    {
        if (HasState(csUpdating))
            return true;
        const TComponent* O = Owner();
        return O && (O->HasState(csUpdating) || OwnersUpdating());
    }
    // Owners read to answer isUpdating on this thread since it started:
    // what the answers cost.
    static std::uint64_t UpdatingOwnersRead() { return FUpdatingOwnersRead; }

    // Moves with the changes to any tree on any thread, updating or not:
    // names, attribute values, texts, and nodes put in, taken out or moved.
    // What is worked out from a tree (an SVG picture's styles) holds while
    // the count stands still (see TxmlChangeCount).
    static std::uint64_t TreeGeneration() { return FTreeGeneration.Read(); }
    static void TreeChanged() { FTreeGeneration.Move(); }

    // Child positions.
    virtual int IndexOfChild(const class TxmlItem* Item) const;
    virtual int IndexOfNode(IxNode* Node) const;

    // Node view.
    TxNodeType GetNodeType() const override;
    std::string GetCaption() const override;
    std::string GetQName() const override { return {}; }
    std::string GetNameSpaceURI() const override { return {}; }
    std::string GetExtendedName() const override { return GetQName(); }
    bool GetisWhiteSpace() const override { return false; }
    std::string GetAsString() const override { return {}; }
    std::string GetNodeValue() const override { return GetAsString(); }
    TxmlBase* GetNodeObject() override { return this; }
    IxNode* GetParentNode() const override;
    // The position among the owner's nodes (0 without a node owner).
    int GetNodeIndex() const override;
    int GetNodeCount() const override { return 0; }
    IxNode* getxNodeItem(int) const override { return nullptr; }
    // For each child in order: Callback(Value, child); true goes below the
    // child. The first false ends the whole scan and is the answer.
    bool ScanNodes(void* Value, const TxNodeScanProc& Callback) override;

    // Copying: replaces the subtree by a copy of Node's (each child of its
    // own class, which must declare its class info).
    virtual void CopyNodeData(TxmlBase* Source);
    void NodeAssign(IxNode* Node);
    // Frees every owned node.
    void ClearNodes();

    // Streaming: a node stores its child nodes and owns what is read for it.
    void GetChildren(const TGetChildProc& Proc, TComponent* Root) override;
    TComponent* GetChildOwner() override { return this; }

protected:
    TxmlBase(TComponent* AOwner, TxmlListKind Kind);

    virtual int IncRefCount();
    virtual int ReleaseRefCount();
    // A child node is about to be renamed / was renamed.
    virtual void ChildRenaming(TxmlQualifiedBase* Child);
    virtual void ChildRenamed(TxmlQualifiedBase* Child);
    // Insertions and removals are not passed down the subtree: nodes keep no
    // references to their siblings' children, and walking would make every
    // insertion cost the size of the subtree.
    void Notification(TComponent* AComponent, TOperation Operation) override;

private:
    friend class TxmlQualifiedBase;
    friend class TxmlItem;
    friend class TxmlDocument;
    // NodeAssign's copy, once the source is known to lie outside this node.
    void CopySubtree(IxNode& Node);
    void ReleaseChildren();
    void ReleaseOwnChildren();
    // A parse begins an update on each element it makes, before the element
    // has children, and ends it under an updating owner: both answer here.
    void SetUpdating(bool Value)
    {
        if (HasState(csUpdating) == Value)
            return;
        SetStateFlag(csUpdating, Value);
        const TComponent* O = Owner();
        if (ComponentCount() > 0 && !(O && O->HasState(csUpdating)))
            UpdatingChangedBelow();
    }
    // The node with children whose update began or ended, its owner not
    // updating.
    void UpdatingChangedBelow();
    // Whether a node owning this one, up the chain of nodes, is updating:
    // the answer this element kept when it is current (most asks end
    // there), else FindOwnersUpdating's.
    bool OwnersUpdating() const;
    bool FindOwnersUpdating() const;
    // Node was put into Owner, or is about to be taken out of it.
    static void OwnerChanged(TComponent* Node, const TxmlBase* Owner, TOperation Operation);
    // Node, when an element, keeps Answer for its owners, valid while the
    // count stands at Epoch (the current count when none is given).
    static void KeepOwnersAnswer(const TComponent* Node, bool Answer);
    static void KeepOwnersAnswer(const TComponent* Node, bool Answer, std::uint64_t Epoch);
    // Every answer an element kept is forgotten.
    static void ForgetKeptAnswers() { FKeptAnswersEpoch.fetch_add(1, std::memory_order_relaxed); }

    static inline constinit TxmlChangeCount FTreeGeneration;
    static inline constinit TxmlChangeCount FDirtyMarks;
    // What an element keeps holds while this count stands still (it starts
    // at 1: a kept 0 is no answer).
    static inline constinit std::atomic<std::uint64_t> FKeptAnswersEpoch{1};
    static inline constinit thread_local std::uint64_t FUpdatingOwnersRead = 0;
    static inline constinit thread_local std::uint64_t FNodeBytesMade = 0;
    static inline constinit thread_local std::uint64_t FNodeBytesFreed = 0;

    // Where the node sits in its owner's lists (see TSlotList): positions
    // are found, and nodes taken out, without a search.
    mutable int FNodeHint = 0;  // in the owner's owned-node order
    mutable int FListHint = 0;  // in the owner's list of the node's kind

public:
    struct TNodeSlot
    {
        static int& Of(TxmlBase* Node) { return Node->FNodeHint; }
    };
    struct TListSlot
    {
        static int& Of(TxmlBase* Node) { return Node->FListHint; }
    };

private:

    // What few nodes carry: the user data, change handlers, the name
    // indexes of wide elements; kept as the component's extension.
    struct TExtras : TObject
    {
        TExtras();
        ~TExtras() override;
        TObject* Data = nullptr;
        std::unique_ptr<TxmlEventHandlerList> NotifyList;
        std::unique_ptr<TxmlNameIndex> ItemNames;  // built on first look-up
        std::unique_ptr<TxmlNameIndex> AttNames;
    };
    TExtras& Extras() const;
    TExtras* ExtrasIf() const { return static_cast<TExtras*>(Extension()); }

    // The small fields fill the gap before the pointer: one word less on
    // every node.
    std::atomic<std::int32_t> fRefCount{1};
    TxmlListKind FListKind;
    bool FCreationRef = true;
    bool FInserting = false;  // being put into its owner from the constructor

protected:
    bool fdoNotSave = false;  // of TxmlQualifiedBase, kept here in a spare byte
};

// An owner's lists of nodes: in owned-node order, and by kind.
using TxmlNodeList = TSlotList<TxmlBase, TxmlBase::TNodeSlot>;
using TxmlKindList = TSlotList<TxmlBase, TxmlBase::TListSlot>;

// Object as the node class T when it is one. The class information answers
// with a walk of parent pointers, where a dynamic_cast through the interface
// bases compares type names: the tree walks, the parser and the writer ask
// this once per node. T is TxmlBase or a class below it.
template <class T>
[[gnu::always_inline]] inline T* XmlNodeAs(TObject* Object)
{
    return Object && Object->ClassType()->InheritsFrom(&T::ClassInfo) ? static_cast<T*>(Object) : nullptr;
}
template <class T>
[[gnu::always_inline]] inline const T* XmlNodeAs(const TObject* Object)
{
    return Object && Object->ClassType()->InheritsFrom(&T::ClassInfo) ? static_cast<const T*>(Object) : nullptr;
}

// A new node of Class owned by Owner: CreateInstance, without the cast it
// makes of any argument.
TObject* XmlNewNode(TClass Class, TComponent* Owner);

// Gives up a node through Free() (never delete).
struct TxmlFree
{
    void operator()(TxmlBase* Node) const { Node->Free(); }
};
template <class T>
using TxmlPtr = std::unique_ptr<T, TxmlFree>;

// A node with a qualified name: a prefix, ":" and a local name, or a local
// name alone.
class TxmlQualifiedBase : public TxmlBase
{
public:
    static const TClassInfo ClassInfo;
    TClass ClassType() const override { return &ClassInfo; }

    explicit TxmlQualifiedBase(TComponent* AOwner) : TxmlQualifiedBase(AOwner, TxmlListKind::None) {}
    ~TxmlQualifiedBase() override;

    const std::string& QName() const { return fQName; }
    virtual void SetQName(std::string_view Value);
    bool doNotSave() const { return fdoNotSave; }
    void SetdoNotSave(bool Value) { fdoNotSave = Value; }

    std::string LocalName() const;
    std::string NameSpaceID() const;
    // A new prefix renames the node (an empty one leaves the local name).
    void SetNameSpaceID(std::string_view Value);
    std::string NameSpaceURI() const { return GetNameSpaceURI(); }
    // Gives the node a prefix bound to Value, declaring one when needed.
    void SetNameSpaceURI(std::string_view Value);
    std::string TargetNameSpace() const { return FindTargetNameSpace(true); }
    // The local part of Name equals LocalName, ASCII case ignored.
    bool SameLocalName(std::string_view Name) const;

    virtual TxmlDocument* GetDocument() const { return nullptr; }
    TxmlDocument* Document() const { return GetDocument(); }
    virtual bool GetCanSave() const;
    bool CanSave() const { return GetCanSave(); }
    virtual std::string FindTargetNameSpace(bool iRecurse) const;
    virtual std::string FindNameSpaceURI(std::string_view iID, bool iRecurse) const;
    virtual std::string AllocNameSpaceID(std::string_view iRoot, std::string_view iNameSpace,
                                         TAllocNameSpaceOption iOptions);
    virtual std::string GetQualifiedName(std::string_view iNameSpaceURI, std::string_view iElementName);

    std::string GetNameSpaceURI() const override;
    std::string GetExtendedName() const override;
    void CopyNodeData(TxmlBase* Source) override;

protected:
    TxmlQualifiedBase(TComponent* AOwner, TxmlListKind Kind) : TxmlBase(AOwner, Kind) {}
    // This class's SetQName for a node without a name yet, the name copied
    // whole rather than through a view: the copies a tree copy makes.
    void SetFirstQName(const std::string& Value);

    std::string fQName;

private:
    // The rename both setters make, the owner told before and after.
    template <class TName>
    void ReplaceQName(const TName& Value);
};

// Whether Ancestor is an owner of Node, directly or further up.
bool IsOwnedBy(const TComponent* Node, const TComponent* Ancestor);

// Called by a recursive walk before it goes into Node: raises "L'élément
// <name> est imbriqué trop profondément pour être <Walk>" (Walk: the
// walk's French participle, "copié", "lu", "écrit") when the thread's
// stack runs low.
void XmlCheckWalkDepth(const IxNode& Node, std::string_view Walk);

// The text after the first ":" (all of Name when there is none).
std::string ExtractLocalName(std::string_view Name);
// The text before the first ":" (empty when there is none).
std::string ExtractNameSpaceID(std::string_view Name);
// The same, as a view of Name: no copy for the look-ups made per node. A
// plain loop: names are short, and a call to memchr costs more than them.
constexpr std::string_view ExtractNameSpaceIDView(std::string_view Name)
{
    for (std::size_t I = 0; I < Name.size(); ++I)
        if (Name[I] == ':')
            return Name.substr(0, I);
    return {};
}
// Uri + "/" + Local, or Local alone for an empty Uri.
std::string BuildExtendedName(std::string_view Uri, std::string_view Local);
