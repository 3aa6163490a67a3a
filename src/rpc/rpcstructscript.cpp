// Script access to RPC values: structs, arrays, delegates and the document
// read and written by member name and index.

#include "rpcstruct.h"
#include "rpcstruct_p.h"

#include <mutex>
#include <unordered_map>
#include <utility>
#include <vector>

#include "custvariants.h"
#include "ustring.h"

// ============================================================ script access
namespace {

// The count of the variants holding each node handed to a script, and how
// many nodes are kept out of their tree. Trees may live on several threads,
// hence the lock; never destroyed, so that variants cleared at exit still
// find it.
struct THoldTable
{
    struct THold
    {
        // Kept beside the key because the key is the IscrExecute pointer, and Release has to hand
        // back a TRpcBase that can be deleted.
        TRpcBase* Node;
        std::size_t Count = 0;
    };
    std::mutex Lock;
    std::unordered_map<const IscrExecute*, THold> Held;
    // Changes only when a node's FKeptForScript flips, so keeping or forgetting the same node
    // twice doesn't count it twice.
    std::size_t Kept = 0;

    static THoldTable& Get()
    {
        static auto* Table = new THoldTable;
        return *Table;
    }
};

// Held true reports one more variant on Intf, false one less. A node is deleted here only when
// Release hands it over, that is, when no tree owns it any more.
void ScriptHoldHook(IscrExecute* Intf, bool Held)
{
    if (Held) {
        TScriptHolds::HoldAgain(Intf);
        return;
    }
    // Freed outside the lock: its nodes a script holds are kept in turn.
    if (TRpcBase* Gone = TScriptHolds::Release(Intf))
        delete Gone;
}

} // namespace

// Adds one to the node's count and is the only place that makes an entry. try_emplace leaves an
// existing entry alone, so a first call takes Count from 0 to 1 and a second one to 2.
void TScriptHolds::Hold(TRpcBase* Node)
{
    THoldTable& T = THoldTable::Get();
    std::lock_guard Lock(T.Lock);
    ++T.Held.try_emplace(static_cast<IscrExecute*>(Node), THoldTable::THold{Node}).first->second.Count;
    Node->FScriptHeld.store(true, std::memory_order_relaxed);
}

void TScriptHolds::HoldAgain(IscrExecute* Intf)
{
    THoldTable& T = THoldTable::Get();
    std::lock_guard Lock(T.Lock);
    // An Intf without an entry is ignored: the hook passes on a bare interface, and nothing here
    // shows that it is a node.
    if (auto It = T.Held.find(Intf); It != T.Held.end())
        ++It->second.Count;
}

// Drops one hold. A non-null result passes ownership to the caller, who must delete the node after
// the lock is gone.
TRpcBase* TScriptHolds::Release(IscrExecute* Intf)
{
    THoldTable& T = THoldTable::Get();
    std::lock_guard Lock(T.Lock);
    auto It = T.Held.find(Intf);
    // An unknown Intf is left alone. With Count 2 the first release leaves 1 and stops here; the
    // second reaches 0 and goes on.
    if (It == T.Held.end() || --It->second.Count > 0)
        return nullptr;
    TRpcBase* Node = It->second.Node;
    T.Held.erase(It);
    Node->FScriptHeld.store(false, std::memory_order_relaxed);
    // Not kept means the node still belongs to its tree, which will free it, so only the hold
    // entry goes.
    if (!std::exchange(Node->FKeptForScript, false))
        return nullptr;
    --T.Kept;
    return Node;
}

// Takes a node out of its tree's ownership if a script still holds it. True means the caller must
// not delete it, since the last Release now does; false leaves the node untouched.
bool TScriptHolds::KeepForScripts(TRpcBase* Node)
{
    THoldTable& T = THoldTable::Get();
    std::lock_guard Lock(T.Lock);
    if (!Node->FScriptHeld.load(std::memory_order_relaxed))
        return false;
    // The node may outlive its former owner, so the pointer to it can't stay.
    Node->FOwner = nullptr;
    if (!std::exchange(Node->FKeptForScript, true))
        ++T.Kept;
    return true;
}

// Drops the entry whatever its Count. A later HoldAgain or Release for the same pointer finds
// nothing and does nothing, so the node is not handed out for deletion.
void TScriptHolds::Forget(TRpcBase* Node) noexcept
{
    THoldTable& T = THoldTable::Get();
    std::lock_guard Lock(T.Lock);
    T.Held.erase(static_cast<IscrExecute*>(Node));
    Node->FScriptHeld.store(false, std::memory_order_relaxed);
    if (std::exchange(Node->FKeptForScript, false))
        --T.Kept;
}

std::size_t TScriptHolds::Kept()
{
    THoldTable& T = THoldTable::Get();
    std::lock_guard Lock(T.Lock);
    return T.Kept;
}

std::size_t TRpcBase::ScriptKeptCount() { return TScriptHolds::Kept(); }

Variant NodeToVariant(TRpcBase* Node)
{
    if (!Node)
        return Variant::Null();
    // Scalars are passed by value, so they need no hold and the script keeps no pointer into the
    // tree.
    if (Node->IsA(&TrpcElement::RpcClass))
        return static_cast<TrpcElement*>(Node)->AsVariant();
    // Structs made in code have EmptyAsNull set; a walk through them must go
    // on, so every container answers as an object.
    if (GlbScrExecuteHoldHook.load(std::memory_order_relaxed) != &ScriptHoldHook)
        GlbScrExecuteHoldHook.store(&ScriptHoldHook, std::memory_order_release);
    // The entry must exist before a variant carries the node, because HoldAgain, which the hook
    // calls, skips pointers it doesn't know.
    TScriptHolds::Hold(Node);
    Variant V;
    V.SetCustom(varIscrExecute, static_cast<IscrExecute*>(Node));
    return V;
}

namespace {

// A call without arguments means index 0; arguments after the first are ignored.
int IndexArgument(std::span<const Variant> Args)
{
    return Args.empty() ? 0 : Args[0].AsInteger();
}

} // namespace

// --- struct
void TRpcStruct::scrSetProperty(TObject*, std::string_view iPropName, const Variant& Value)
{
    // FindValue fills in the position, which is needed below to swap the node within FItems.
    int Index = -1;
    TRpcBase* Found = FindValue(iPropName, Index);
    if (!Found) {
        AddVariant(iPropName, Value);
        return;
    }
    const TrpcElementClass Kind = TrpcElement::GetElementClass(Value);
    const bool IsScalar = Found->IsA(&TrpcElement::RpcClass);
    // When the new value maps to the same element class, the node stays and only its value
    // changes.
    if (IsScalar && Found->RpcClassType() == Kind) {
        static_cast<TrpcElement*>(Found)->SetAsVariant(Value);
        return;
    }
    // A struct carrying either flag may give way to a scalar. Other structs and arrays may not,
    // and assigning to them is silently ignored.
    const bool FlaggedStruct = Found->IsA(&TRpcStruct::RpcClass) && (static_cast<TRpcStruct*>(Found)->EmptyAsNull() ||
                                                                      static_cast<TRpcStruct*>(Found)->EmptyAsUnDefined());
    if (!IsScalar && !FlaggedStruct)
        return;
    // Replaced in place: same position, same name.
    std::unique_ptr<TRpcBase> Made(Kind->Create(this));
    try {
        // The value is set before FItems is touched, so if this throws, the old member is still in
        // place.
        static_cast<TrpcElement*>(Made.get())->SetAsVariant(Value);
    } catch (...) {
        // Made was created with this struct as owner but never entered FItems; it is detached
        // before unique_ptr deletes it.
        Made->FOwner = nullptr;
        throw;
    }
    // The slot is pointed at the new node before the old one is freed, so FItems never refers to a
    // freed node.
    FItems.Node(static_cast<std::size_t>(Index)) = Made.release();
    FreeOwned(Found);
    FlagModified();
}

Variant TRpcStruct::scrGetProperty(TObject*, std::string_view iPropName) { return scrGetElement(this, iPropName); }

Variant TRpcStruct::scrExecMethod(TObject*, std::string_view iMethodName, std::span<const Variant> Args)
{
    return scrGetElementItem(this, iMethodName, Args);
}

// Reading a missing name adds a struct under it, which lets a script write through a path whose
// parts don't exist yet. A read-only struct is left as it is and gives Null.
Variant TRpcStruct::scrGetElement(TRpcStruct* iStruct, std::string_view iPropName)
{
    if (!iStruct)
        return Variant::Null();
    TRpcBase* Found = iStruct->FindValue(iPropName);
    if (!Found && !iStruct->GetReadOnly())
        Found = iStruct->AddStruct(iPropName);
    return NodeToVariant(Found);
}

Variant TRpcStruct::scrGetElementItem(TRpcStruct* iStruct, std::string_view iPropName, std::span<const Variant> Args)
{
    if (!iStruct)
        return Variant::Null();
    (void)IndexArgument(Args);  // a parameter that is not a number fails before anything is made
    // A missing member is made an array, while an existing member of another kind is not converted
    // and gives Null.
    TRpcBase* Found = iStruct->FindValue(iPropName);
    if (!Found && !iStruct->GetReadOnly())
        Found = iStruct->AddArray(iPropName);
    if (!Found || !Found->IsA(&TRpcArray::RpcClass))
        return Variant::Null();
    return TRpcArray::scrGetElementItem(static_cast<TRpcArray*>(Found), iPropName, Args);
}

// --- array
void TRpcArray::scrSetProperty(TObject*, std::string_view iPropName, const Variant& Value)
{
    // Only the empty name appends; a named assignment to an array has no effect.
    if (iPropName.empty())
        AddValue(Value);
}

Variant TRpcArray::scrGetProperty(TObject*, std::string_view iPropName)
{
    if (SameText(iPropName, "COUNT"))
        return Variant(static_cast<std::int32_t>(ValueCount()));
    return Variant::Null();
}

Variant TRpcArray::scrExecMethod(TObject*, std::string_view iMethodName, std::span<const Variant> Args)
{
    if (!SameText(iMethodName, "VALUES"))
        return scrGetElementItem(this, iMethodName, Args);
    // VALUES only reads and never grows the array: with 3 values, index 3 gives Null here, whereas
    // scrGetElementItem would add a fourth if the array is writable.
    const int Index = IndexArgument(Args);
    if (Index < 0 || Index >= ValueCount())
        return Variant::Null();
    return NodeToVariant(GetValue(Index));
}

Variant TRpcArray::scrGetElement(TRpcArray*, std::string_view) { return Variant::Null(); }

Variant TRpcArray::scrGetElementItem(TRpcArray* iArray, std::string_view, std::span<const Variant> Args)
{
    if (!iArray)
        return Variant::Null();
    const int Index = IndexArgument(Args);
    // Fills up to and including Index: with 1 value and Index 3, delegates are added at 1, 2 and
    // 3. A negative Index adds nothing and ends in Null below.
    if (!iArray->GetReadOnly())
        while (iArray->ValueCount() <= Index)
            iArray->AddDelegate(IntToStr(Index));
    if (Index < 0 || Index >= iArray->ValueCount())
        return Variant::Null();
    return NodeToVariant(iArray->GetValue(Index));
}

Variant TRpcArray::scrGetArrayItem(TRpcArray* iArray, std::string_view, std::span<const Variant> Args)
{
    if (!iArray)
        return Variant::Null();
    const int Index = IndexArgument(Args);
    // Stops one short of Index so that the last new value can be an array: with 1 value and Index
    // 3, delegates go in at 1 and 2 and an array at 3. A value already at Index is returned
    // whatever its kind.
    if (!iArray->GetReadOnly()) {
        while (iArray->ValueCount() < Index)
            iArray->AddDelegate(IntToStr(Index));
        if (Index >= 0 && iArray->ValueCount() == Index)
            iArray->AddArray();
    }
    if (Index < 0 || Index >= iArray->ValueCount())
        return Variant::Null();
    return NodeToVariant(iArray->GetValue(Index));
}

// --- delegate
void TRpcDelegate::scrSetProperty(TObject* Sender, std::string_view iPropName, const Variant& Value)
{
    // A named assignment uses the delegate as a struct, an unnamed one sets or extends its own
    // value.
    if (!iPropName.empty()) {
        ContentStruct()->scrSetProperty(Sender, iPropName, Value);
        return;
    }
    if (ContentIsElement()) {
        // Read out before ContentArray() is asked to turn the content into an array. A delegate
        // holding 5 that is then assigned 6 ends up with the values 5 and 6, and further values
        // are appended below.
        const Variant Old = static_cast<TrpcElement*>(fContent)->AsVariant();
        TRpcArray* Array = ContentArray();
        Array->AddValue(Old);
        Array->AddValue(Value);
        return;
    }
    if (ContentIsArray()) {
        ContentArray()->AddValue(Value);
        return;
    }
    ContentElement(Value)->SetAsVariant(Value);
}

Variant TRpcDelegate::scrGetProperty(TObject* Sender, std::string_view iPropName)
{
    if (!iPropName.empty())
        return ContentStruct()->scrGetProperty(Sender, iPropName);
    // The cast below needs an element, so other content is first replaced through ContentElement
    // with a Null value.
    if (!ContentIsElement())
        ContentElement(Variant::Null());
    return static_cast<TrpcElement*>(fContent)->AsVariant();
}

Variant TRpcDelegate::scrExecMethod(TObject* Sender, std::string_view iMethodName, std::span<const Variant> Args)
{
    // Without a name the index applies to the delegate's own content as an array; with one, to an
    // array member of its struct.
    if (iMethodName.empty())
        return ContentArray()->scrExecMethod(Sender, iMethodName, Args);
    TRpcArray* Array = ContentStruct()->AddArray(iMethodName);
    return TRpcArray::scrGetElementItem(Array, iMethodName, Args);
}

// --- document
void TRpcResult::scrSetElement(std::string_view iPropName, const Variant& Value)
{
    // Members can be set only on a struct root; with any other root the value is dropped without
    // an error.
    TRpcBase* Root = ContentRoot();
    if (Root->IsA(&TRpcStruct::RpcClass))
        static_cast<TRpcStruct*>(Root)->scrSetProperty(nullptr, iPropName, Value);
}

Variant TRpcResult::scrGetElement(std::string_view iPropName)
{
    TRpcBase* Root = ContentRoot();
    if (Root->IsA(&TRpcStruct::RpcClass))
        return TRpcStruct::scrGetElement(static_cast<TRpcStruct*>(Root), iPropName);
    // An array has no named members, so this gives Null for every name.
    if (Root->IsA(&TRpcArray::RpcClass))
        return TRpcArray::scrGetElement(static_cast<TRpcArray*>(Root), iPropName);
    return Variant::Null();
}

Variant TRpcResult::scrGetElementItem(std::string_view iPropName, std::span<const Variant> Args)
{
    TRpcBase* Root = ContentRoot();
    if (Root->IsA(&TRpcStruct::RpcClass))
        return TRpcStruct::scrGetElementItem(static_cast<TRpcStruct*>(Root), iPropName, Args);
    // With an array at the root the name is ignored and the index picks directly from the root;
    // with a struct, the name first selects the member array.
    if (Root->IsA(&TRpcArray::RpcClass))
        return TRpcArray::scrGetElementItem(static_cast<TRpcArray*>(Root), iPropName, Args);
    return Variant::Null();
}
