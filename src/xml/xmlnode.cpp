#include "xmlnode.h"
#include "utranslate.h"

#include "xmldocument.h"

#include "format.h"
#include "stackguard.h"
#include "sysutils.h"
#include "ustring.h"
#include "typinfo.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>
#include <vector>

constinit const TClassInfo TxmlBase::ClassInfo = MakeClassInfo<TxmlBase>("TxmlBase", &TComponent::ClassInfo);
constinit const TClassInfo TxmlQualifiedBase::ClassInfo =
    MakeClassInfo<TxmlQualifiedBase>("TxmlQualifiedBase", &TxmlBase::ClassInfo);

// ---------------------------------------------------------------- handler list

TxmlEventHandlerList::~TxmlEventHandlerList() = default;

int TxmlEventHandlerList::Add(const TxmlEventHandler& Handler)
{
    if (!Handler)
        return -1;
    TCriticalSectionLock Lock(FLock);
    int I = IndexOf(Handler);
    if (I >= 0)
        return I;
    FEntries.push_back({Handler, false});
    return static_cast<int>(FEntries.size()) - 1;
}

int TxmlEventHandlerList::IndexOf(const TxmlEventHandler& Handler)
{
    if (!Handler)
        return -1;
    TCriticalSectionLock Lock(FLock);
    // A handler marked for removal is no longer listed: adding it again
    // gives a new entry, which survives the purge.
    for (std::size_t I = 0; I < FEntries.size(); ++I)
        if (!FEntries[I].Removed && FEntries[I].Handler == Handler)
            return static_cast<int>(I);
    return -1;
}

void TxmlEventHandlerList::Remove(const TxmlEventHandler& Handler)
{
    TCriticalSectionLock Lock(FLock);
    int I = IndexOf(Handler);
    if (I < 0)
        return;
    if (FInNotify > 0)
        FEntries[static_cast<std::size_t>(I)].Removed = true;
    else
        FEntries.erase(FEntries.begin() + I);
}

void TxmlEventHandlerList::Clear(const void* Instance)
{
    TCriticalSectionLock Lock(FLock);
    // During a delivery entries are only marked, so that the positions the
    // delivery walks stay where they were.
    for (std::size_t I = FEntries.size(); I-- > 0;) {
        if (FEntries[I].Handler.Data() != Instance)
            continue;
        if (FInNotify > 0)
            FEntries[I].Removed = true;
        else
            FEntries.erase(FEntries.begin() + static_cast<std::ptrdiff_t>(I));
    }
}

int TxmlEventHandlerList::Count()
{
    TCriticalSectionLock Lock(FLock);
    int N = 0;
    for (const TEntry& E : FEntries)
        N += E.Removed ? 0 : 1;
    return N;
}

void TxmlEventHandlerList::Purge()
{
    std::erase_if(FEntries, [](const TEntry& E) { return E.Removed; });
}

void TxmlEventHandlerList::Notify(TObject* Sender, int iEvent, int iAction, TObject* iObject)
{
    if (fUpdating.load() > 0)
        return;
    std::size_t Count;
    {
        TCriticalSectionLock Lock(FLock);
        ++FInNotify;
        Count = FEntries.size();
    }
    struct TDone
    {
        TxmlEventHandlerList& List;
        ~TDone()
        {
            TCriticalSectionLock Lock(List.FLock);
            if (--List.FInNotify == 0)
                List.Purge();
        }
    } Done{*this};
    for (std::size_t I = Count; I-- > 0;) {
        TxmlEventHandler Handler;
        {
            TCriticalSectionLock Lock(FLock);
            if (FEntries[I].Removed)
                continue;
            Handler = FEntries[I].Handler;
        }
        Handler(Sender, iEvent, iAction, iObject);
    }
}

// ---------------------------------------------------------------- node storage

void* TxmlBase::operator new(std::size_t Size)
{
    FNodeBytesMade += Size;
    return TNodeArena::NewNode(Size);
}

void TxmlBase::operator delete(void* Block, std::size_t Size) noexcept
{
    FNodeBytesFreed += Size;
    TNodeArena::FreeNode(Block, Size);
}

// ---------------------------------------------------------------- TxmlBase

TxmlBase::TExtras& TxmlBase::Extras() const
{
    if (TExtras* E = ExtrasIf())
        return *E;
    auto Made = std::make_unique<TExtras>();
    TExtras& E = *Made;
    const_cast<TxmlBase*>(this)->SetExtension(std::move(Made));
    return E;
}

TObject* TxmlBase::Data() const
{
    const TExtras* E = ExtrasIf();
    return E ? E->Data : nullptr;
}

void TxmlBase::SetData(TObject* Value)
{
    if (Value || ExtrasIf())
        Extras().Data = Value;
}

TxmlBase::TxmlBase(TComponent* AOwner, TxmlListKind Kind) : TComponent(nullptr), FListKind(Kind)
{
    if (!AOwner)
        return;
    FInserting = true;
    try {
        AOwner->InsertComponent(this);
    }
    catch (...) {
        FInserting = false;
        throw;
    }
    FInserting = false;
}

TxmlBase::~TxmlBase()
{
    // The owner hears of the removal while this node can still tell its kind.
    // Most nodes are freed by their owner, which took them out already.
    if (TComponent* O = Owner()) {
        // Nodes below kept alive by references stand alone once this one is
        // gone: their answers change if its owners were updating.
        const auto* OwnerNode = XmlNodeAs<TxmlBase>(O);
        if (ComponentCount() > 0 && !HasState(csUpdating) && OwnerNode && OwnerNode->isUpdating())
            ForgetKeptAnswers();
        SetStateFlag(csDestroying, true);
        try {
            O->RemoveComponent(this);
        }
        catch (...) {
            // ~TComponent removes it without notice.
        }
    }
    // Most nodes are leaves, with nothing to release.
    if (ComponentCount() > 0)
        ReleaseChildren();
}

namespace {

// Freeing a tree recurses once per level and, unlike the walks, cannot
// refuse: a subtree met where the stack runs low (a tree built deeper than
// the stack carries, or the rest of a copy refused for its depth) is cut
// loose and freed by the outermost ReleaseChildren on the thread, from its
// own frame. So is one met ReleaseLevels below the outermost: a deep tree
// is freed a few levels at a time, in stack that stays warm, rather than in
// a frame per level, which a tree thousands of levels deep takes megabytes
// of, to be faulted in the first time.
thread_local int ReleaseDepth = 0;
constexpr int ReleaseLevels = 32;
thread_local std::vector<TComponent*> DeferredFrees;

} // namespace

void TxmlBase::ReleaseChildren()
{
    ++ReleaseDepth;
    ReleaseOwnChildren();
    if (--ReleaseDepth > 0)
        return;
    // Counted as one level more, so that the frees below leave what they
    // cut loose to this loop.
    ++ReleaseDepth;
    while (!DeferredFrees.empty()) {
        TComponent* C = DeferredFrees.back();
        DeferredFrees.pop_back();
        delete C;
    }
    --ReleaseDepth;
}

void TxmlBase::ReleaseOwnChildren()
{
    // Last first, as the component destructor would. Children still
    // referenced leave as free-standing nodes; the others are freed here,
    // each marked as being destroyed when its turn comes, which spares the
    // component destructor's walk over the whole subtree beforehand.
    // The children lie cold in memory, and most are leaves that go at once:
    // each is fetched a few turns before its own, so that the loads overlap.
    // Nodes freed one after another mostly share a page: each page's count
    // is lowered once for them.
    // A child's removal is not told to it when it goes too, but a node
    // below it kept alive by a reference answers anew: if this node is
    // updating, the answers kept below it are forgotten once for all.
    if (ComponentCount() > 0 && isUpdating())
        ForgetKeptAnswers();
    TNodeArena::TBulkFree Bulk;
    constexpr int Ahead = 8;
    const auto Fetch = [this](int Index) {
        if (Index >= 0) {
            // An element is freed whole, its lists' counts in its last bytes:
            // every line it touches, from wherever it starts to its last byte.
            const char* Node = reinterpret_cast<const char*>(Components(Index));
            for (std::size_t Line = 0; Line < sizeof(TxmlItem); Line += 64)
                __builtin_prefetch(Node + Line);
            __builtin_prefetch(Node + sizeof(TxmlItem) - 1);
        }
    };
    for (int I = ComponentCount() - 1; I >= 0 && I >= ComponentCount() - Ahead; --I)
        Fetch(I);
    while (ComponentCount() > 0) {
        const int Count = ComponentCount();
        TComponent* C = Components(Count - 1);
        Fetch(Count - 1 - Ahead);
        auto* Node = XmlNodeAs<TxmlBase>(C);
        const bool Referenced = Node && Node->fRefCount.load() > (Node->FCreationRef ? 1 : 0);
        // Marked before it leaves: a node on its way out keeps no answer.
        if (Node && !Referenced)
            Node->SetStateFlag(csDestroying, true);
        try {
            RemoveComponent(C);
        }
        catch (...) {
            return;  // the component destructor frees what is left
        }
        if (Referenced) {
            if (Node->FCreationRef) {
                Node->FCreationRef = false;
                if (--Node->fRefCount == 0)
                    delete Node;
            }
            continue;
        }
        if (!Node)
            C->Destroying();
        if (C->ComponentCount() > 0 && (ReleaseDepth >= ReleaseLevels || StackLow(TStackReserve::Nested))) {
            try {
                DeferredFrees.push_back(C);
                continue;
            }
            catch (const std::bad_alloc&) {
                // Freed here, as before.
            }
        }
        delete C;
    }
}

void TxmlBase::Free()
{
    if (!FCreationRef) {
        if (fRefCount.load() == 0)
            delete this;
        else if (TComponent* O = Owner())
            O->RemoveComponent(this);
        return;
    }
    if (fRefCount.load() > 1) {
        if (TComponent* O = Owner())
            O->RemoveComponent(this);
    }
    FCreationRef = false;
    if (--fRefCount == 0)
        delete this;
}

int TxmlBase::_DecRefCount()
{
    if (!FCreationRef)
        return fRefCount.load();
    FCreationRef = false;
    return --fRefCount;
}

int TxmlBase::IncRefCount()
{
    return ++fRefCount;
}

int TxmlBase::ReleaseRefCount()
{
    int N = --fRefCount;
    if (N == 0)
        delete this;
    return N;
}

TxmlBase* TxmlBase::OwnerNode() const
{
    return XmlNodeAs<TxmlBase>(Owner());
}

void TxmlBase::SetDirty(bool Value)
{
    if (Dirty() == Value)
        return;
    if (Value)
        FDirtyMarks.Move();
    SetStateFlag(csDesigning, Value);
    PropagateDirty(Value);
    Notify(0, Value ? 0 : 1, nullptr);
}

void TxmlBase::PropagateDirty(bool Value)
{
    if (Value) {
        if (TxmlBase* O = OwnerNode())
            O->SetDirty(true);
        return;
    }
    for (int I = 0; I < ComponentCount(); ++I)
        if (auto* Node = XmlNodeAs<TxmlBase>(Components(I)))
            Node->SetDirty(false);
}

void TxmlBase::Changed(int iEvent, int iAction, TObject* iObject)
{
    if (isUpdating())
        return;
    SetDirty(true);
    if (TNotifyEvent OnChange = GetOnChange())
        OnChange(this);
    Notify(iEvent, iAction, iObject);
}

void TxmlBase::Notify(int iEvent, int iAction, TObject* iObject)
{
    if (!GetHasNotifyList())
        return;
    if (TxmlEventHandlerList* List = GetNotifyList())
        List->Notify(this, MapEvent(iEvent), MapAction(iAction), iObject);
}

void TxmlBase::UpdatingChangedBelow()
{
    // Below a node whose owners are updating the answers stay true;
    // elsewhere they change, and every kept answer is forgotten. The node's
    // own is about its owners, which stay as they are: it keeps it.
    if (Owner() && OwnersUpdating())
        return;
    ForgetKeptAnswers();
    KeepOwnersAnswer(this, false);
}

void TxmlBase::KeepOwnersAnswer(const TComponent* Node, bool Answer)
{
    KeepOwnersAnswer(Node, Answer, FKeptAnswersEpoch.load(std::memory_order_relaxed));
}

void TxmlBase::KeepOwnersAnswer(const TComponent* Node, bool Answer, std::uint64_t Epoch)
{
    if (!Node->HasState(csOwnerUpdating))
        return;
    const std::uint64_t Keep = Epoch << 1 | (Answer ? 1 : 0);
    auto& Kept = static_cast<const TxmlItem*>(Node)->FOwnersAnswer;
    // Asked again and again for the same nodes: written only when it changes.
    if (Kept.load(std::memory_order_relaxed) != Keep)
        Kept.store(Keep, std::memory_order_relaxed);
}

bool TxmlBase::OwnersUpdating() const
{
    if (HasState(csOwnerUpdating)) {
        const std::uint64_t Kept = static_cast<const TxmlItem*>(this)->FOwnersAnswer.load(std::memory_order_relaxed);
        if (Kept >> 1 == FKeptAnswersEpoch.load(std::memory_order_relaxed))
            return (Kept & 1) != 0;
    }
    return FindOwnersUpdating();
}

bool TxmlBase::FindOwnersUpdating() const
{
    // Up the owners until one answers: an element whose kept answer is
    // current, an updating node, or the end of the chain of nodes (this
    // node's own answer was not current). Each element passed, this one
    // with it, has no updating node between it and the one that answered,
    // so the answer is its own: it keeps it, and the next walk from below
    // stops there. A tree built
    // downwards so answers in constant time per node at any depth, and an
    // update costs one count going up.
    const std::uint64_t Epoch = FKeptAnswersEpoch.load(std::memory_order_relaxed);
    const auto Current = [Epoch](const TComponent* C, bool& Answer) {
        const std::uint64_t Kept = static_cast<const TxmlItem*>(C)->FOwnersAnswer.load(std::memory_order_relaxed);
        Answer = (Kept & 1) != 0;
        return Kept >> 1 == Epoch;
    };
    bool Answer = false;
    const TComponent* Answered = nullptr;
    std::uint64_t Read = 0;
    for (const TComponent* C = Owner(); C; C = C->Owner()) {
        ++Read;
        const bool Keeps = C->HasState(csOwnerUpdating);
        if (!Keeps && !XmlNodeAs<TxmlBase>(C)) {
            Answer = false;
            Answered = C;
            break;
        }
        if (C->HasState(csUpdating)) {
            Answer = true;
            Answered = C;
            break;
        }
        if (Keeps && Current(C, Answer)) {
            Answered = C;
            break;
        }
        Answer = false;
    }
    FUpdatingOwnersRead += Read;
    // Kept for the count read above: an answer found while it moved is
    // found again.
    for (const TComponent* C = this; C != Answered; C = C->Owner())
        KeepOwnersAnswer(C, Answer, Epoch);
    return Answer;
}

void TxmlBase::OwnerChanged(TComponent* Node, const TxmlBase* Owner, TOperation Operation)
{
    // Node's owners' answer is Owner's after an insertion, nothing's after a
    // removal. Below the node the answers change only where that one is
    // true and the node itself is not updating.
    if (Node->ComponentCount() > 0 && !Node->HasState(csUpdating) && Owner->isUpdating())
        ForgetKeptAnswers();
    if (!Node->HasState(csOwnerUpdating))
        return;
    // What the node kept was about its former owners. Put under an owner
    // that is not updating itself, it keeps what it found there (a tree
    // built downwards asks the new node next); otherwise the answer is one
    // read away, or, while it is being taken out, not yet its own.
    if (Operation == opInsert && !Owner->HasState(csUpdating)) {
        KeepOwnersAnswer(Node, Owner->isUpdating());
        return;
    }
    auto& Kept = static_cast<TxmlItem*>(Node)->FOwnersAnswer;
    if (Kept.load(std::memory_order_relaxed) != 0)
        Kept.store(0, std::memory_order_relaxed);
}

int TxmlBase::IndexOfChild(const TxmlItem*) const
{
    return -1;
}

int TxmlBase::IndexOfNode(IxNode*) const
{
    return -1;
}

TxNodeType TxmlBase::GetNodeType() const
{
    throw Exception("xNodeType not defined");
}

std::string TxmlBase::GetCaption() const
{
    return GetQName() + " " + GetAsString();
}

IxNode* TxmlBase::GetParentNode() const
{
    if (TxmlBase* O = OwnerNode())
        return O;
    return dynamic_cast<IxNode*>(Owner());
}

int TxmlBase::GetNodeIndex() const
{
    // Every node kind answers its place, so that sibling axes work from text
    // and attribute nodes too.
    TxmlBase* O = OwnerNode();
    if (!O)
        return 0;
    int I = O->IndexOfNode(const_cast<TxmlBase*>(this));
    return I < 0 ? 0 : I;
}

bool TxmlBase::ScanNodes(void* Value, const TxNodeScanProc& Callback)
{
    struct TFrame
    {
        IxNode* Node;
        int Next;
    };
    std::vector<TFrame> Stack;
    Stack.push_back({this, 0});
    while (!Stack.empty()) {
        TFrame& Top = Stack.back();
        if (Top.Next >= Top.Node->GetNodeCount()) {
            Stack.pop_back();
            continue;
        }
        IxNode* Child = Top.Node->getxNodeItem(Top.Next++);
        if (!Child)
            continue;
        if (!Callback(Value, Child))
            return false;
        Stack.push_back({Child, 0});
    }
    return true;
}

void TxmlBase::CopyNodeData(TxmlBase*) {}

void TxmlBase::NodeAssign(IxNode* Node)
{
    if (!Node)
        return;
    TxmlBase* Source = Node->GetNodeObject();
    if (Source == this)
        return;
    XmlCheckWalkDepth(*Node, "copié");
    // Copying an ancestor into its own subtree would never end: the copy
    // goes through a free-standing snapshot.
    if (IsOwnedBy(this, Source)) {
        TxmlPtr<TxmlBase> Snapshot(XmlNodeAs<TxmlBase>(XmlNewNode(Source->ClassType(), nullptr)));
        if (!Snapshot)
            return;
        Snapshot->NodeAssign(Node);
        NodeAssign(Snapshot.get());
        return;
    }
    // The source may lie in the subtree about to be cleared: the reference
    // keeps it, detached, until the copy is done.
    TIntfPtr<IxNode> Keep(Node);
    CopySubtree(*Node);
}

void TxmlBase::CopySubtree(IxNode& Node)
{
    XmlCheckWalkDepth(Node, "copié");
    ClearNodes();
    CopyNodeData(Node.GetNodeObject());
    const int Count = Node.GetNodeCount();
    for (int I = 0; I < Count; ++I) {
        IxNode* Child = Node.getxNodeItem(I);
        if (!Child)
            continue;
        // A new child of a copy that is not inside its source cannot hold
        // its own source either: no owner is looked up again.
        TObject* Copy = XmlNewNode(Child->GetNodeObject()->ClassType(), this);
        if (auto* CopyNode = XmlNodeAs<TxmlBase>(Copy))
            CopyNode->CopySubtree(*Child);
    }
}

void TxmlBase::ClearNodes()
{
    while (ComponentCount() > 0) {
        TComponent* C = Components(ComponentCount() - 1);
        if (auto* Node = XmlNodeAs<TxmlBase>(C))
            Node->Free();
        else
            delete C;
    }
}

void TxmlBase::GetChildren(const TGetChildProc& Proc, TComponent*)
{
    for (int I = 0; I < ComponentCount(); ++I)
        if (auto* Node = XmlNodeAs<TxmlBase>(Components(I)))
            Proc(Node);
}

void TxmlBase::ChildRenaming(TxmlQualifiedBase*) {}

void TxmlBase::ChildRenamed(TxmlQualifiedBase*) {}

void TxmlBase::Notification(TComponent* AComponent, TOperation Operation)
{
    if (Operation == opRemove && AComponent)
        RemoveFreeNotification(AComponent);
    // A node on its way out altogether keeps no answer, and what it held
    // was seen to as it went (see ReleaseOwnChildren); a leaf keeps none and
    // has none below it (most nodes are leaves).
    if (AComponent && AComponent->Owner() == this && !AComponent->HasState(csDestroying) &&
        (AComponent->HasState(csOwnerUpdating) || AComponent->ComponentCount() > 0))
        OwnerChanged(AComponent, this, Operation);
}

// ---------------------------------------------------------------- TxmlQualifiedBase

TxmlQualifiedBase::~TxmlQualifiedBase() = default;

template <class TName>
void TxmlQualifiedBase::ReplaceQName(const TName& Value)
{
    if (fQName == Value)
        return;
    TxmlBase* O = OwnerNode();
    if (O)
        O->ChildRenaming(this);
    fQName = Value;
    TreeChanged();
    if (O)
        O->ChildRenamed(this);
}

void TxmlQualifiedBase::SetQName(std::string_view Value)
{
    ReplaceQName(Value);
}

void TxmlQualifiedBase::SetFirstQName(const std::string& Value)
{
    ReplaceQName(Value);
}

std::string TxmlQualifiedBase::LocalName() const
{
    return ExtractLocalName(fQName);
}

std::string TxmlQualifiedBase::NameSpaceID() const
{
    return ExtractNameSpaceID(fQName);
}

void TxmlQualifiedBase::SetNameSpaceID(std::string_view Value)
{
    if (Value == NameSpaceID())
        return;
    std::string Local = LocalName();
    if (Value.empty())
        SetQName(Local);
    else
        SetQName(std::string(Value) + ":" + Local);
}

void TxmlQualifiedBase::SetNameSpaceURI(std::string_view Value)
{
    if (Value.empty())
        return;
    const std::string Current = GetNameSpaceURI();
    if (Current == Value)
        return;
    // When the node's prefix already stands for another URI in scope,
    // declaring it again would move every node that uses it: the node takes
    // a prefix of its own instead.
    const std::string Root = Current.empty() ? NameSpaceID() : std::string();
    SetNameSpaceID(AllocNameSpaceID(Root, Value, anlInTheNameSpaceElement));
}

bool TxmlQualifiedBase::SameLocalName(std::string_view Name) const
{
    std::string_view Local = Name;
    if (auto P = Local.find(':'); P != std::string_view::npos)
        Local.remove_prefix(P + 1);
    std::string_view Own = fQName;
    if (auto P = Own.find(':'); P != std::string_view::npos)
        Own.remove_prefix(P + 1);
    return SameText(Local, Own);
}

bool TxmlQualifiedBase::GetCanSave() const
{
    if (fdoNotSave)
        return false;
    if (!TxmlDocument::AnyExcludeNameSpaces())
        return true;
    TxmlDocument* Doc = GetDocument();
    // Without excluded namespaces the URI need not be worked out.
    return !Doc || !Doc->HasExcludeNameSpaces() || !Doc->ExcludeNameSpace(GetNameSpaceURI());
}

std::string TxmlQualifiedBase::FindTargetNameSpace(bool) const
{
    return {};
}

std::string TxmlQualifiedBase::FindNameSpaceURI(std::string_view, bool) const
{
    return {};
}

std::string TxmlQualifiedBase::AllocNameSpaceID(std::string_view, std::string_view, TAllocNameSpaceOption)
{
    return {};
}

std::string TxmlQualifiedBase::GetQualifiedName(std::string_view, std::string_view)
{
    return {};
}

namespace {

// The parts of a qualified name before and after its first ":", in place.
std::string_view PrefixOf(std::string_view QName)
{
    return ExtractNameSpaceIDView(QName);
}

std::string_view LocalOf(std::string_view QName)
{
    const auto P = QName.find(':');
    return P == std::string_view::npos ? QName : QName.substr(P + 1);
}

} // namespace

std::string TxmlQualifiedBase::GetNameSpaceURI() const
{
    return FindNameSpaceURI(PrefixOf(fQName), true);
}

std::string TxmlQualifiedBase::GetExtendedName() const
{
    return BuildExtendedName(GetNameSpaceURI(), LocalOf(fQName));
}

void TxmlQualifiedBase::CopyNodeData(TxmlBase* Source)
{
    if (auto* Q = XmlNodeAs<TxmlQualifiedBase>(Source))
        SetQName(Q->fQName);
}

// ---------------------------------------------------------------- helpers

TObject* XmlNewNode(TClass Class, TComponent* Owner)
{
    return Class->NewComponent ? Class->NewComponent(Owner) : Class->CreateInstance(Owner);
}

bool IsOwnedBy(const TComponent* Node, const TComponent* Ancestor)
{
    for (const TComponent* C = Node ? Node->Owner() : nullptr; C; C = C->Owner())
        if (C == Ancestor)
            return true;
    return false;
}

void XmlCheckWalkDepth(const IxNode& Node, std::string_view Walk)
{
    if (StackLow(TStackReserve::Nested))
        throw Exception(Format(TranslateString("L'élément %s est imbriqué trop profondément pour être %s."),
                               {Node.GetQName(), TranslateString(Walk)}));
}

std::string ExtractLocalName(std::string_view Name)
{
    return std::string(LocalOf(Name));
}

std::string ExtractNameSpaceID(std::string_view Name)
{
    return std::string(PrefixOf(Name));
}

std::string BuildExtendedName(std::string_view Uri, std::string_view Local)
{
    if (Uri.empty())
        return std::string(Local);
    std::string Result;
    Result.reserve(Uri.size() + 1 + Local.size());
    Result.append(Uri).append("/").append(Local);
    return Result;
}
