// The RPC value tree's node classes: the base, the scalars, arrays,
// parameter lists, faults and delegates. The struct, the document, the JSON
// parser and script access have files of their own (rpcstructmembers.cpp,
// rpcstructdoc.cpp, rpcstructjson.cpp, rpcstructscript.cpp).

#include "rpcstruct.h"
#include "rpcstruct_p.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <mutex>
#include <stdexcept>
#include <typeinfo>
#include <unordered_map>

#include "xmlrpcprs.h"

#include "ustrhlp.h"
#include "utranslate.h"

#include "xmlescape.h"

#include "encoding.h"
#include "format.h"
#include "nodearena.h"
#include "streams.h"
#include "strlists.h"

namespace {

// Gives each node class a maker with one common signature, so a class descriptor can hold it as a
// plain function pointer and a node can be built from its descriptor alone, as Assign and AddItem
// do.
template <class T>
TRpcBase* Make(TRpcBase* aOwner)
{
    return new T(aOwner);
}

// NaN counts as different even from itself, so setting a NaN flags the node as changed. 0.0 and
// -0.0 count as the same, unlike in SameBits, which compares the stored bits.
bool SameDouble(double A, double B)
{
    return !std::isnan(A) && !std::isnan(B) && A == B;
}

void WriteDouble(std::string& Out, double V)
{
    if (!std::isfinite(V)) {
        Out += "null";  // JSON has no infinity or NaN
        return;
    }
    TXMLRPCHelper::AppendDouble(Out, V);
}

} // namespace

// ============================================================ node classes

#define RPC_CLASS_INFO(Name, Parent, Maker)                                                                          \
    constinit const TRpcNodeClass Name::RpcClass = {#Name, Parent, Maker};

// The descriptors are constinit, so they are filled in before any dynamic initializer runs and can
// be used from other static objects. Each parent pointer must mirror the C++ base class, because
// the static_casts in this file rely on an IsA test made just before them.
constinit const TRpcNodeClass TRpcBase::RpcClass = {"TRpcBase", nullptr, nullptr};
// A null maker marks a class that has no Make instance, here the element, collection and base
// array classes. The nodes that get copied or added by class need a maker, since those paths go
// through Create.
RPC_CLASS_INFO(TrpcElement, &TRpcBase::RpcClass, nullptr)
RPC_CLASS_INFO(TRpcInt, &TrpcElement::RpcClass, &Make<TRpcInt>)
RPC_CLASS_INFO(TRpcInt64, &TrpcElement::RpcClass, &Make<TRpcInt64>)
RPC_CLASS_INFO(TRpcString, &TrpcElement::RpcClass, &Make<TRpcString>)
RPC_CLASS_INFO(TRpcBase64, &TRpcString::RpcClass, &Make<TRpcBase64>)
RPC_CLASS_INFO(TRpcJsonString, &TRpcString::RpcClass, &Make<TRpcJsonString>)
RPC_CLASS_INFO(TRpcDouble, &TrpcElement::RpcClass, &Make<TRpcDouble>)
RPC_CLASS_INFO(TRpcCurrency, &TrpcElement::RpcClass, &Make<TRpcCurrency>)
RPC_CLASS_INFO(TRpcDateTime, &TrpcElement::RpcClass, &Make<TRpcDateTime>)
RPC_CLASS_INFO(TRpcBoolean, &TrpcElement::RpcClass, &Make<TRpcBoolean>)
RPC_CLASS_INFO(TRpcCollectionBase, &TRpcBase::RpcClass, nullptr)
RPC_CLASS_INFO(TRpcBaseArray, &TRpcCollectionBase::RpcClass, nullptr)
RPC_CLASS_INFO(TRpcArray, &TRpcBaseArray::RpcClass, &Make<TRpcArray>)
RPC_CLASS_INFO(TRpcParams, &TRpcBaseArray::RpcClass, &Make<TRpcParams>)
RPC_CLASS_INFO(TRpcFault, &TRpcBaseArray::RpcClass, &Make<TRpcFault>)
RPC_CLASS_INFO(TRpcStruct, &TRpcCollectionBase::RpcClass, &Make<TRpcStruct>)
RPC_CLASS_INFO(TRpcDelegate, &TRpcBase::RpcClass, &Make<TRpcDelegate>)

// ================================================================= TRpcBase
TRpcBase::~TRpcBase()
{
    // Scripts may still refer to this node by address, so their hold is dropped before the memory
    // goes.
    if (FScriptHeld.load(std::memory_order_relaxed))
        TScriptHolds::Forget(this);
    // A node destroyed on its own must vanish from its owner, or the owner would free it a second
    // time. FreeOwned clears FOwner beforehand, so nodes that go along with their owner skip the
    // search below.
    if (!FOwner)
        return;
    // By now the derived destructors have run, so the owner may use this pointer as an address to
    // look for and nothing more.
    if (FOwner->IsA(&TRpcStruct::RpcClass))
        static_cast<TRpcStruct*>(FOwner)->DetachItem(this);
    else if (FOwner->IsA(&TRpcBaseArray::RpcClass))
        static_cast<TRpcBaseArray*>(FOwner)->DetachItem(this);
    else if (FOwner->IsA(&TRpcDelegate::RpcClass) && static_cast<TRpcDelegate*>(FOwner)->fContent == this)
        static_cast<TRpcDelegate*>(FOwner)->fContent = nullptr;
}

// Frees a node on behalf of its owner, which must already have let go of it or be going away
// itself. If KeepForScripts answers true, the node is not freed here.
void TRpcBase::FreeOwned(TRpcBase* Node)
{
    // A scalar that keeps no saved value apart is its bytes and, for a
    // string, its text: it goes without its destructor chain, which the
    // virtual bases make long and which a large reply runs millions of
    // times. The classes are matched exactly (a derived class may hold more).
    if (Node->FScriptHeld.load(std::memory_order_relaxed) && TScriptHolds::KeepForScripts(Node))
        return;
    // A node with a saved value apart has an entry in TSavedApart under its address. It must take
    // the destructor, which drops the entry; otherwise the entry would outlive the node and its
    // address could be given to another one.
    if (!Node->FSavedApart) {
        const TRpcNodeClass* C = Node->RpcClassType();
        if (C == &TRpcInt::RpcClass) {
            TNodeArena::FreeNode(Node, sizeof(TRpcInt));
            return;
        }
        if (C == &TRpcDouble::RpcClass) {
            TNodeArena::FreeNode(Node, sizeof(TRpcDouble));
            return;
        }
        if (C == &TRpcBoolean::RpcClass) {
            TNodeArena::FreeNode(Node, sizeof(TRpcBoolean));
            return;
        }
        // A C++ subclass that does not override RpcClassType reports its parent's descriptor, so
        // typeid settles whether this is exactly a TRpcString. The three classes share one
        // FreeNode size, so a field added to TRpcBase64 or TRpcJsonString needs a branch of its
        // own here.
        if ((C == &TRpcString::RpcClass && typeid(*Node) == typeid(TRpcString)) || C == &TRpcBase64::RpcClass ||
            C == &TRpcJsonString::RpcClass) {
            static_cast<TRpcString*>(Node)->FreeText();
            TNodeArena::FreeNode(Node, sizeof(TRpcString));
            return;
        }
        // Plain containers the same way, after their own nodes.
        if (C == &TRpcStruct::RpcClass && typeid(*Node) == typeid(TRpcStruct)) {
            // FreeMembers stands in for the destructor that is skipped here: whatever the struct
            // comes to own besides its members must be released on this path too.
            static_cast<TRpcStruct*>(Node)->FreeMembers();
            TNodeArena::FreeNode(Node, sizeof(TRpcStruct));
            return;
        }
        if (C == &TRpcArray::RpcClass && typeid(*Node) == typeid(TRpcArray)) {
            static_cast<TRpcArray*>(Node)->FreeItems();
            TNodeArena::FreeNode(Node, sizeof(TRpcArray));
            return;
        }
    }
    Node->FOwner = nullptr;  // its owner goes as a whole: no detaching one by one
    delete Node;
}

namespace {

// The container copies open on this thread.
constinit thread_local int CopyDepth = 0;

} // namespace

// While a scope is open on this thread, Overlaps answers false at once. The outermost Assign has
// already compared the two trees, so the nested copies need not climb to the root for each
// container.
TRpcBase::TCopyScope::TCopyScope() { ++CopyDepth; }
TRpcBase::TCopyScope::~TCopyScope() { --CopyDepth; }

// True when one node contains the other, in either direction. Copying then would read a tree while
// changing it, so the caller goes through AssignFromCopy. A node and itself do not count as
// overlapping; the container Assigns deal with that case first.
bool TRpcBase::Overlaps(const TRpcBase* iSrc) const
{
    if (!iSrc || iSrc == this || CopyDepth > 0)
        return false;
    return IsWithin(iSrc) || iSrc->IsWithin(this);
}

// Climbs the owner chain, so the cost is the depth of this node. A node counts as being within
// itself, which lets AddStructObject refuse that case with the same test.
bool TRpcBase::IsWithin(const TRpcBase* Other) const
{
    for (const TRpcBase* N = this; N; N = N->FOwner)
        if (N == Other)
            return true;
    return false;
}

// The source is first copied into a tree without an owner, which cannot overlap this one, and then
// assigned from there. The class of iSrc needs a maker, and the temporary copy is freed on return.
void TRpcBase::AssignFromCopy(TRpcBase* iSrc)
{
    std::unique_ptr<TRpcBase> Copy(iSrc->RpcClassType()->Create(nullptr));
    Copy->Assign(iSrc);
    Assign(Copy.get());
}

// Unlinks the node without freeing it: afterwards no container owns it, and the caller must give
// it a new owner or delete it. A node without an owner is left as it is.
void TRpcBase::TakeOutOfOwner(bool FlagOwner)
{
    TRpcBase* Owner = std::exchange(FOwner, nullptr);
    if (!Owner)
        return;
    if (Owner->IsA(&TRpcStruct::RpcClass)) {
        auto* S = static_cast<TRpcStruct*>(Owner);
        for (std::size_t I = 0; I < S->FItems.size(); ++I) {
            if (S->FItems.Node(I) == this) {
                S->DeleteEntry(I);
                break;
            }
        }
    } else if (Owner->IsA(&TRpcBaseArray::RpcClass)) {
        auto& Items = static_cast<TRpcBaseArray*>(Owner)->FItems;
        if (auto It = std::find(Items.begin(), Items.end(), this); It != Items.end())
            Items.erase(It);
    } else if (Owner->IsA(&TRpcDelegate::RpcClass) && static_cast<TRpcDelegate*>(Owner)->fContent == this) {
        static_cast<TRpcDelegate*>(Owner)->fContent = nullptr;
    }
    // The flag comes after the removal, and is optional for callers that do not want the old owner
    // to count as changed.
    if (FlagOwner)
        Owner->FlagModified();
}

// OnlyResult matters to the root classes with an envelope, TRpcParams and TRpcFault. Other nodes
// have none, so the base ignores the flag and writes the bare value.
void TRpcBase::WriteJson(std::string& Out, bool) { WriteJsonValue(Out); }
void TRpcBase::WriteJsonValue(std::string&) {}

bool TRpcBase::GetReadOnly()
{
    // The nearest parameter list upwards decides; a tree without one is writable. The qualified
    // call picks this class's version directly, without virtual dispatch.
    for (TRpcBase* N = this; N; N = N->FOwner)
        if (N->IsA(&TRpcParams::RpcClass))
            return static_cast<TRpcParams*>(N)->TRpcParams::GetReadOnly();
    return false;
}

std::string TRpcBase::GetAsString() { return VariantToString(ValueAsVariant(), /*BoolAsWords=*/false); }
void TRpcBase::SetAsString(std::string_view) {}

// Passes the change up the owner chain and stops at the first node that is already marked, whether
// modified or inserted. This keeps repeated changes cheap, but it means that a node's mark, once
// set, hides further changes from the owners above it.
void TRpcBase::FlagModified()
{
    if (FModified != rpcoNone)
        return;
    FModified = rpcoModified;
    if (FOwner)
        FOwner->FlagModified();
}

// Without Force an inserted node stays inserted: putting a value back to its saved one undoes a
// change, not the insertion. SaveValue forces, and clears both marks.
void TRpcBase::ClearModified(bool Force)
{
    if (Force || FModified == rpcoModified)
        FModified = rpcoNone;
}

void TRpcBase::Init(TRpcBase* aOwner)
{
    FModified = rpcoInserted;
    FOwner = aOwner;
}

void TRpcBase::scrSetProperty(TObject*, std::string_view, const Variant&) {}
Variant TRpcBase::scrGetProperty(TObject*, std::string_view) { return Variant::Null(); }
Variant TRpcBase::scrExecMethod(TObject*, std::string_view, std::span<const Variant>) { return Variant::Null(); }

// The base copies just the change mark. The scalars call this and then copy the value if the
// source is of a fitting class, so a source of another kind passes on its mark and nothing else.
void TRpcBase::Assign(TRpcBase* iSrc)
{
    if (iSrc)
        FModified = iSrc->FModified;
}

void TRpcBase::SaveValue() { ClearModified(true); }
Variant TRpcBase::ValueAsVariant() { return Variant(std::string()); }

// Just a root knows its document, so this climbs to the top first. A tree whose root is neither a
// parameter list nor a fault has no document and gives null, which callers must check.
TRpcResult* TRpcBase::GetDocument()
{
    TRpcBase* Top = this;
    while (Top->FOwner)
        Top = Top->FOwner;
    if (Top->IsA(&TRpcParams::RpcClass))
        return static_cast<TRpcParams*>(Top)->FDocument;
    if (Top->IsA(&TRpcFault::RpcClass))
        return static_cast<TRpcFault*>(Top)->FDocument;
    return nullptr;
}

// Asks for the result without its envelope; a fault ignores that flag and writes its envelope all
// the same.
std::string TRpcBase::SaveAsString()
{
    std::string Out;
    WriteJson(Out, true);
    return Out;
}

void TRpcBase::WriteText(TStream& Stream, std::string_view Text, const TEncoding* Encoding)
{
    WriteStringToStream(Stream, Text, Encoding);
}

// Writes the node as JSON, wrapped in a call when a callback name is given: with jsonCb "cb" and
// the value 5 the text is "cb(5);". Without an encoding argument the document's encoding is used,
// or Unicode for a tree that has no document.
void TRpcBase::SaveToStream(TStream& o, std::string_view jsonCb, const TEncoding* aEncoding)
{
    if (!aEncoding) {
        TRpcResult* Doc = GetDocument();
        aEncoding = Doc ? &EncodingFromName(Doc->Encoding()) : &TEncoding::Unicode();
    }
    // The whole text is built in memory before anything reaches the stream, so an exception while
    // writing the JSON leaves the stream untouched.
    std::string Out;
    if (!jsonCb.empty()) {
        Out += jsonCb;
        Out += '(';
    }
    WriteJson(Out, true);
    if (!jsonCb.empty())
        Out += ");";
    WriteText(o, Out, aEncoding);
}

void TRpcBase::SaveToUnicodeStream(TStream& o, std::string_view jsonCb)
{
    SaveToStream(o, jsonCb, &TEncoding::Unicode());
}

// ============================================================== TrpcElement
TrpcElementClass TrpcElement::GetElementClass(const Variant& Value)
{
    switch (Value.VarType() & varTypeMask) {
    case varInt64: {
        std::int64_t V = Value.AsInt64();
        // Outside 32 bits an integer is kept as a double rather than cut.
        return V < INT32_MIN || V > INT32_MAX ? &TRpcDouble::RpcClass : &TRpcInt::RpcClass;
    }
    case varUInt64:
        return Value.AsUInt64() > INT32_MAX ? &TRpcDouble::RpcClass : &TRpcInt::RpcClass;
    case varLongWord:
        return Value.AsInt64() > INT32_MAX ? &TRpcDouble::RpcClass : &TRpcInt::RpcClass;
    case varShortInt:
    case varByte:
    case varSmallint:
    case varWord:
    case varInteger:
        return &TRpcInt::RpcClass;
    case varCurrency:
        return &TRpcCurrency::RpcClass;
    case varSingle:
    case varDouble:
        return &TRpcDouble::RpcClass;
    case varDate:
        return &TRpcDateTime::RpcClass;
    case varBoolean:
        return &TRpcBoolean::RpcClass;
    default:
        return &TRpcString::RpcClass;
    }
}

// The variant picks the class and no more; its value is not stored in the new node.
TrpcElement* TrpcElement::CreateElement(TRpcBase* iOwner, const Variant& Value)
{
    return static_cast<TrpcElement*>(GetElementClass(Value)->Create(iOwner));
}

// ------------------------------------------------------------------ scalars
namespace {

// The saved values of the scalars whose value changed since it was saved,
// by node. A parsed tree's scalars never come here: a node holds only its
// value, so that the many a reply makes stay small. Trees may live on
// several threads, hence the lock; entries are made and dropped only when
// values change or are saved. Never destroyed, so that nodes freed at exit
// still find it.
template <class T>
class TSavedApart
{
public:
    static TSavedApart& Get()
    {
        static auto* Table = new TSavedApart;
        return *Table;
    }
    void Put(const TRpcBase* Node, T Value)
    {
        std::lock_guard Lock(FLock);
        FValues.insert_or_assign(Node, std::move(Value));
    }
    // Stable while the entry stays: the map's nodes do not move.
    const T& Find(const TRpcBase* Node)
    {
        // The node must have an entry, as the result of find is not checked. Callers test
        // FSavedApart first, which is true exactly while the entry exists. The lock covers the
        // lookup alone; the reference is used after it is released.
        std::lock_guard Lock(FLock);
        return FValues.find(Node)->second;
    }
    void Drop(const TRpcBase* Node)
    {
        std::lock_guard Lock(FLock);
        FValues.erase(Node);
    }

private:
    std::mutex FLock;
    std::unordered_map<const TRpcBase*, T> FValues;
};

// Decides whether a saved value needs an entry of its own. Doubles are compared by their bits, so
// -0.0 and 0.0 are told apart and the exact saved value can be given back, while two NaNs with
// equal bits match.
bool SameBits(double A, double B) { return std::bit_cast<std::uint64_t>(A) == std::bit_cast<std::uint64_t>(B); }
bool SameBits(std::int32_t A, std::int32_t B) { return A == B; }
bool SameBits(std::int64_t A, std::int64_t B) { return A == B; }
bool SameBits(const std::string& A, const std::string& B) { return A == B; }

// Makes Saved the node's saved value while Value is its value.
template <class T>
void KeepSaved(const TRpcBase* Node, bool& Apart, const T& Value, const T& Saved)
{
    if (SameBits(Value, Saved)) {
        if (Apart)
            TSavedApart<T>::Get().Drop(Node);
        Apart = false;
    } else {
        TSavedApart<T>::Get().Put(Node, Saved);
        Apart = true;
    }
}

// After this the current value counts as the saved one, since OldValue falls back to it when
// nothing is kept apart. The table and its lock are left alone when there was no entry.
template <class T>
void DropSaved(const TRpcBase* Node, bool& Apart)
{
    if (Apart)
        TSavedApart<T>::Get().Drop(Node);
    Apart = false;
}

}  // namespace

TRpcInt::~TRpcInt() { DropSaved<std::int32_t>(this, FSavedApart); }

// A node whose value was not changed since the last save needs no table lookup: its value is its
// saved value.
std::int32_t TRpcInt::OldValue() const
{
    return FSavedApart ? TSavedApart<std::int32_t>::Get().Find(this) : FValue;
}

void TRpcInt::SetValue(std::int32_t V)
{
    // The saved value must be read before FValue changes, because without an entry in the table it
    // is FValue itself.
    const std::int32_t Old = OldValue();
    if (!SameBits(V, FValue))
        KeepSaved(this, FSavedApart, V, Old);
    FValue = V;
    // Going back to the saved value takes the modified mark off this node; owners that were
    // flagged on the way stay flagged.
    if (V == Old)
        ClearModified(false);
    else
        FlagModified();
}

void TRpcInt::WriteJsonValue(std::string& Out)
{
    // The longest value, -2147483648, takes 11 characters, so to_chars cannot run out of room and
    // its error code needs no check.
    char Digits[12];
    const auto [End, Ec] = std::to_chars(Digits, Digits + sizeof Digits, FValue);
    Out.append(Digits, End);
}

// Copies value and saved value together, so a copy of a changed node is changed in the same way:
// value 7 over saved 5 arrives as 7 over 5.
void TRpcInt::Assign(TRpcBase* iSrc)
{
    TRpcBase::Assign(iSrc);
    if (auto* S = dynamic_cast<TRpcInt*>(iSrc)) {
        const std::int32_t Old = S->OldValue();
        FValue = S->FValue;
        KeepSaved(this, FSavedApart, FValue, Old);
    }
    // With joSaveOnAssign in the source's document, the source is saved once it has been copied.
    // This changes the source, not the copy, and has to come last, or the saved value to be copied
    // would already be gone.
    if (iSrc && iSrc->GetDocument() && (iSrc->GetDocument()->Options() & joSaveOnAssign))
        iSrc->SaveValue();
}

void TRpcInt::SaveValue()
{
    TRpcBase::SaveValue();
    DropSaved<std::int32_t>(this, FSavedApart);
}

// A value set as a variant counts as saved at once: SetValue flags the change, which reaches the
// owners if this node was unmarked, and SaveValue then clears this node's own mark.
void TRpcInt::SetAsVariant(const Variant& Value)
{
    std::int32_t V = Value.AsInteger();  // raises before anything changes
    SetValue(V);
    SaveValue();
}

TRpcInt64::~TRpcInt64() { DropSaved<std::int64_t>(this, FSavedApart); }

// Works as in TRpcInt, with a table of its own, because TSavedApart is instantiated once for each
// value type.
std::int64_t TRpcInt64::OldValue() const { return FSavedApart ? TSavedApart<std::int64_t>::Get().Find(this) : FValue; }

void TRpcInt64::SetValue(std::int64_t V)
{
    const std::int64_t Old = OldValue();
    if (!SameBits(V, FValue))
        KeepSaved(this, FSavedApart, V, Old);
    FValue = V;
    if (V == Old)
        ClearModified(false);
    else
        FlagModified();
}

void TRpcInt64::WriteJsonValue(std::string& Out)
{
    // The longest value, -9223372036854775808, takes 20 characters, which fits.
    char Digits[24];
    const auto [End, Ec] = std::to_chars(Digits, Digits + sizeof Digits, FValue);
    Out.append(Digits, End);
}

void TRpcInt64::Assign(TRpcBase* iSrc)
{
    TRpcBase::Assign(iSrc);
    if (auto* S = dynamic_cast<TRpcInt64*>(iSrc)) {
        const std::int64_t Old = S->OldValue();
        FValue = S->FValue;
        KeepSaved(this, FSavedApart, FValue, Old);
    }
    if (iSrc && iSrc->GetDocument() && (iSrc->GetDocument()->Options() & joSaveOnAssign))
        iSrc->SaveValue();
}

void TRpcInt64::SaveValue()
{
    TRpcBase::SaveValue();
    DropSaved<std::int64_t>(this, FSavedApart);
}

void TRpcInt64::SetAsVariant(const Variant& Value)
{
    std::int64_t V = Value.AsInt64(); // raises before anything changes
    SetValue(V);
    SaveValue();
}

TRpcString::~TRpcString()
{
    DropSaved<std::string>(this, FSavedApart);
    FreeText();
}

// Text up to InlineBytes lives inside the node and needs no freeing. Setting the size to zero
// makes a second call do nothing and leaves the string empty.
void TRpcString::FreeText() noexcept
{
    if (FSize > InlineBytes)
        TNodeArena::FreeNode(FData, FSize);
    FSize = 0;
}

// Replaces the text without touching the saved value or the change mark; those are up to the
// callers. The length limit comes from FSize, which has 32 bits.
void TRpcString::PutValue(std::string_view V)
{
    if (V.size() > std::numeric_limits<std::uint32_t>::max())
        throw std::length_error("string value too long");
    // The new bytes are in place before the old ones go: V may be a view of them.
    char* Old = FSize > InlineBytes ? FData : nullptr;
    const std::uint32_t OldSize = FSize;
    const auto Size = static_cast<std::uint32_t>(V.size());
    if (Size <= InlineBytes) {
        // The short text goes by way of a local buffer because V may be a view of FInline, and
        // memcpy needs ranges that do not overlap. The unused bytes are filled with zeros.
        char Bytes[InlineBytes] = {};
        if (Size)
            std::memcpy(Bytes, V.data(), Size);
        std::memcpy(FInline, Bytes, InlineBytes);
    } else {
        auto* Data = static_cast<char*>(TNodeArena::NewNode(Size));
        std::memcpy(Data, V.data(), Size);
        FData = Data;
    }
    FSize = Size;
    if (Old)
        TNodeArena::FreeNode(Old, OldSize);
}

// The view points into the table or into the node's own text, so it is good until the value is
// next set, saved or the node freed.
std::string_view TRpcString::OldValue() const
{
    return FSavedApart ? std::string_view(TSavedApart<std::string>::Get().Find(this)) : Value();
}

void TRpcString::SetValue(std::string_view V)
{
    // First change since the last save: the current text goes to the table before PutValue
    // replaces it. An equal value returns early, so no string is copied for it.
    if (!FSavedApart) {
        if (V == Value()) {
            ClearModified(false);
            return;
        }
        TSavedApart<std::string>::Get().Put(this, std::string(Value()));
        FSavedApart = true;
        PutValue(V);
        FlagModified();
        return;
    }
    // PutValue has copied V before DropSaved erases the entry, so V may even be a view of the
    // saved text. The comparison uses Value() for the same reason and not V, whose bytes may be
    // gone.
    PutValue(V);
    if (Value() == OldValue()) {
        DropSaved<std::string>(this, FSavedApart);
        ClearModified(false);
        return;
    }
    FlagModified();
}

// The helper adds the quotes and escapes; none are put around it here, in contrast to
// TRpcDateTime.
void TRpcString::WriteJsonValue(std::string& Out) { TXmlRpcUtility::AppendJsStrExact(Out, Value()); }

void TRpcString::SetAsString(std::string_view Value)
{
    SetValue(Value);
    SaveValue();
}

void TRpcString::Assign(TRpcBase* iSrc)
{
    TRpcBase::Assign(iSrc);
    if (auto* S = dynamic_cast<TRpcString*>(iSrc)) {
        // The saved text is copied out first, because OldValue gives a view, and PutValue would
        // free the bytes behind it when a node is assigned to itself.
        std::string Old(S->OldValue());
        PutValue(S->Value());
        KeepSaved(this, FSavedApart, std::string(Value()), Old);
    }
    if (iSrc && iSrc->GetDocument() && (iSrc->GetDocument()->Options() & joSaveOnAssign))
        iSrc->SaveValue();
}

void TRpcString::SaveValue()
{
    TRpcBase::SaveValue();
    DropSaved<std::string>(this, FSavedApart);
}

void TRpcString::SetAsVariant(const Variant& Value)
{
    std::string V = Value.AsString();
    SetValue(V);
    SaveValue();
}

// The value is JSON text already and goes out as it stands, without quotes or escapes. It must be
// a complete JSON value, or the document around it breaks. An empty one becomes null, since
// nothing at all would not be valid after a comma or a name.
void TRpcJsonString::WriteJsonValue(std::string& Out)
{
    if (Value().empty())
        Out += "null";
    else
        Out += Value();
}

TRpcDouble::~TRpcDouble() { DropSaved<double>(this, FSavedApart); }

double TRpcDouble::OldValue() const { return FSavedApart ? TSavedApart<double>::Get().Find(this) : FValue; }

void TRpcDouble::SetValue(double V)
{
    // Storage and marking use different comparisons on purpose. With saved 0.0, setting -0.0 keeps
    // 0.0 in the table, because the bits differ, but does not mark the node as modified, because
    // the numbers are equal.
    const double Old = OldValue();
    if (!SameBits(V, FValue))
        KeepSaved(this, FSavedApart, V, Old);
    FValue = V;
    if (SameDouble(V, Old))
        ClearModified(false);
    else
        FlagModified();
}

void TRpcDouble::WriteJsonValue(std::string& Out) { WriteDouble(Out, FValue); }

void TRpcDouble::Assign(TRpcBase* iSrc)
{
    TRpcBase::Assign(iSrc);
    if (auto* S = dynamic_cast<TRpcDouble*>(iSrc)) {
        const double Old = S->OldValue();
        FValue = S->FValue;
        KeepSaved(this, FSavedApart, FValue, Old);
    }
    if (iSrc && iSrc->GetDocument() && (iSrc->GetDocument()->Options() & joSaveOnAssign))
        iSrc->SaveValue();
}

void TRpcDouble::SaveValue()
{
    TRpcBase::SaveValue();
    DropSaved<double>(this, FSavedApart);
}

void TRpcDouble::SetAsVariant(const Variant& Value)
{
    double V = Value.AsDouble();
    SetValue(V);
    SaveValue();
}

// Currency, date and boolean nodes keep their saved value in the node as FOldValue, so they never
// use the table and SaveValue is a plain copy.
void TRpcCurrency::SetValue(Currency V)
{
    FValue = V;
    if (V.Value == FOldValue.Value)
        ClearModified(false);
    else
        FlagModified();
}

void TRpcCurrency::WriteJsonValue(std::string& Out) { Out += TXMLRPCHelper::CurrencyToString(FValue); }

void TRpcCurrency::Assign(TRpcBase* iSrc)
{
    TRpcBase::Assign(iSrc);
    if (auto* S = dynamic_cast<TRpcCurrency*>(iSrc)) {
        FValue = S->FValue;
        FOldValue = S->FOldValue;
    }
    if (iSrc && iSrc->GetDocument() && (iSrc->GetDocument()->Options() & joSaveOnAssign))
        iSrc->SaveValue();
}

void TRpcCurrency::SaveValue()
{
    TRpcBase::SaveValue();
    FOldValue = FValue;
}

void TRpcCurrency::SetAsVariant(const Variant& Value)
{
    Currency V = Value.AsCurrency();
    SetValue(V);
    SaveValue();
}

void TRpcDateTime::SetValue(TDateTime V)
{
    // A date is compared as a double, so a NaN counts as a change each time it is set.
    FValue = V;
    if (SameDouble(V, FOldValue))
        ClearModified(false);
    else
        FlagModified();
}

void TRpcDateTime::WriteJsonValue(std::string& Out)
{
    Out += '"';
    Out += TXmlRpcUtility::DateTimeToJSON(FValue);
    Out += '"';
}

void TRpcDateTime::Assign(TRpcBase* iSrc)
{
    TRpcBase::Assign(iSrc);
    if (auto* S = dynamic_cast<TRpcDateTime*>(iSrc)) {
        FValue = S->FValue;
        FOldValue = S->FOldValue;
    }
    if (iSrc && iSrc->GetDocument() && (iSrc->GetDocument()->Options() & joSaveOnAssign))
        iSrc->SaveValue();
}

void TRpcDateTime::SaveValue()
{
    TRpcBase::SaveValue();
    FOldValue = FValue;
}

void TRpcDateTime::SetAsVariant(const Variant& Value)
{
    double V = Value.AsDouble();
    SetValue(V);
    SaveValue();
}

void TRpcBoolean::SetValue(bool V)
{
    FValue = V;
    if (V == FOldValue)
        ClearModified(false);
    else
        FlagModified();
}

void TRpcBoolean::WriteJsonValue(std::string& Out) { Out += FValue ? "true" : "false"; }

void TRpcBoolean::Assign(TRpcBase* iSrc)
{
    TRpcBase::Assign(iSrc);
    if (auto* S = dynamic_cast<TRpcBoolean*>(iSrc)) {
        FValue = S->FValue;
        FOldValue = S->FOldValue;
    }
    if (iSrc && iSrc->GetDocument() && (iSrc->GetDocument()->Options() & joSaveOnAssign))
        iSrc->SaveValue();
}

void TRpcBoolean::SaveValue()
{
    TRpcBase::SaveValue();
    FOldValue = FValue;
}

void TRpcBoolean::SetAsVariant(const Variant& Value)
{
    bool V = Value.AsBoolean();
    SetValue(V);
    SaveValue();
}

// ============================================================== arrays
void TRpcBaseArray::TItems::Resize(std::size_t Capacity)
{
    if (Capacity > std::numeric_limits<std::uint32_t>::max())
        throw std::length_error("too many items");
    auto* Block = static_cast<THead*>(TNodeArena::NewNode(sizeof(THead) + Capacity * sizeof(TRpcBase*)));
    Block->Count = static_cast<std::uint32_t>(size());
    Block->Capacity = static_cast<std::uint32_t>(Capacity);
    if (FBlock)
        std::memcpy(reinterpret_cast<TRpcBase**>(Block + 1), Items(), size() * sizeof(TRpcBase*));
    Release();
    FBlock = Block;
}

// FreeNode needs the size the block was allocated with, so it is worked out from Capacity and not
// from Count. The nodes themselves are not freed here.
void TRpcBaseArray::TItems::Release()
{
    if (THead* Old = std::exchange(FBlock, nullptr))
        TNodeArena::FreeNode(Old, sizeof(THead) + Old->Capacity * sizeof(TRpcBase*));
}

void TRpcBaseArray::TItems::push_back(TRpcBase* Node)
{
    // Capacity starts at 4 and doubles from there: 4, 8, 16. Adding many items therefore costs a
    // constant amount of copying per item on average.
    if (size() == capacity())
        Resize(std::max<std::size_t>(4, capacity() * 2));
    Items()[FBlock->Count++] = Node;
}

void TRpcBaseArray::TItems::insert(TRpcBase** At, TRpcBase* Node)
{
    // The position is turned into an index first, because push_back may move the block and leave
    // At pointing into the old one.
    const auto Index = static_cast<std::size_t>(At - begin());
    push_back(Node);
    TRpcBase** P = Items();
    // Inserting X at index 1 of A, B, C: push_back gives A, B, C, X, then two pointers move up by
    // one and index 1 is overwritten with X, giving A, X, B, C. memmove is needed because the
    // ranges overlap.
    std::memmove(P + Index + 1, P + Index, (size() - 1 - Index) * sizeof(TRpcBase*));
    P[Index] = Node;
}

// At must point at an existing item. The later pointers close the gap, so the order is kept; the
// node itself is not freed.
void TRpcBaseArray::TItems::erase(TRpcBase** At)
{
    std::memmove(At, At + 1, static_cast<std::size_t>(end() - At - 1) * sizeof(TRpcBase*));
    --FBlock->Count;
}

void TRpcBaseArray::TItems::shrink_to_fit()
{
    if (capacity() > size())
        Resize(size());
}

TRpcBaseArray::~TRpcBaseArray()
{
    TNodeArena::TBulkFree Bulk;
    FreeItems();
}

// The items are moved to a local list first, so the array no longer lists a node while that node
// is being freed. It stays usable, and empty, afterwards.
void TRpcBaseArray::FreeItems() noexcept
{
    TItems Items = std::move(FItems);
    for (TRpcBase* N : Items)
        FreeOwned(N);
}

void TRpcBaseArray::WriteJsonValue(std::string& Out)
{
    if (FItems.empty()) {
        Out += "[]";
        return;
    }
    Out += '[';
    for (std::size_t I = 0; I < FItems.size(); ++I) {
        if (I)
            Out += ',';
        FItems[I]->WriteJsonValue(Out);
    }
    Out += ']';
}

void TRpcBaseArray::Assign(TRpcBase* iSrc)
{
    if (iSrc == this)
        return; // from itself: nothing changes
    // If one array holds the other, adding items here would change the source while it is being
    // walked, so the work is done from a separate copy.
    if (Overlaps(iSrc)) {
        AssignFromCopy(iSrc);
        return;
    }
    TRpcBase::Assign(iSrc);
    if (auto* Src = dynamic_cast<TRpcBaseArray*>(iSrc)) {
        TCopyScope Copying;
        // Each item is created by its own class and then copies itself, so nested containers are
        // copied in depth and no node is shared between the trees.
        for (TRpcBase* N : Src->FItems)
            AddItem(N->RpcClassType())->Assign(N);
    }
    // The items have already saved themselves in their own Assign, so just the mark of the source
    // array is left to clear.
    if (iSrc && iSrc->GetDocument() && (iSrc->GetDocument()->Options() & joSaveOnAssign))
        iSrc->ClearModified(true);
}

void TRpcBaseArray::SaveValue()
{
    ClearModified(true);
    for (TRpcBase* N : FItems)
        N->SaveValue();
}

// The array owns the new node. It is saved right away so that it does not count as inserted; the
// array is flagged in its place.
TRpcBase* TRpcBaseArray::AddItem(TRpcBaseClass iClass)
{
    TRpcBase* N = iClass->Create(this);
    N->SaveValue();
    FItems.push_back(N);
    FlagModified();
    return N;
}

// The second SaveValue makes the given value the saved one. Without it the node would look changed
// from the class's initial value. The other typed Add methods follow the same steps.
TRpcInt* TRpcBaseArray::AddInt(std::int32_t Value)
{
    auto* N = static_cast<TRpcInt*>(AddItem(&TRpcInt::RpcClass));
    N->SetValue(Value);
    N->SaveValue();
    return N;
}

TRpcString* TRpcBaseArray::AddString(std::string_view Value)
{
    auto* N = static_cast<TRpcString*>(AddItem(&TRpcString::RpcClass));
    N->SetValue(Value);
    N->SaveValue();
    return N;
}

TRpcDouble* TRpcBaseArray::AddDouble(double Value)
{
    auto* N = static_cast<TRpcDouble*>(AddItem(&TRpcDouble::RpcClass));
    N->SetValue(Value);
    N->SaveValue();
    return N;
}

TRpcCurrency* TRpcBaseArray::AddCurrency(Currency Value)
{
    auto* N = static_cast<TRpcCurrency*>(AddItem(&TRpcCurrency::RpcClass));
    N->SetValue(Value);
    N->SaveValue();
    return N;
}

TRpcBoolean* TRpcBaseArray::AddBoolean(bool Value)
{
    auto* N = static_cast<TRpcBoolean*>(AddItem(&TRpcBoolean::RpcClass));
    N->SetValue(Value);
    N->SaveValue();
    return N;
}

TRpcDateTime* TRpcBaseArray::AddDateTime(TDateTime Value)
{
    auto* N = static_cast<TRpcDateTime*>(AddItem(&TRpcDateTime::RpcClass));
    N->SetValue(Value);
    N->SaveValue();
    return N;
}

TRpcJsonString* TRpcBaseArray::AddJsonString(std::string_view Value)
{
    auto* N = static_cast<TRpcJsonString*>(AddItem(&TRpcJsonString::RpcClass));
    N->SetValue(Value);
    N->SaveValue();
    return N;
}

TRpcBase64* TRpcBaseArray::AddBase64() { return static_cast<TRpcBase64*>(AddItem(&TRpcBase64::RpcClass)); }

TRpcArray* TRpcBaseArray::AddArray(TRpcArrayClass iClass)
{
    return static_cast<TRpcArray*>(AddItem(iClass ? iClass : &TRpcArray::RpcClass));
}

TRpcStruct* TRpcBaseArray::AddStruct(TRpcStructClass iClass)
{
    return static_cast<TRpcStruct*>(AddItem(iClass ? iClass : &TRpcStruct::RpcClass));
}

TRpcDelegate* TRpcBaseArray::AddDelegate(std::string_view iName, TRpcDelegateClass iClass)
{
    auto* D = static_cast<TRpcDelegate*>(AddItem(iClass ? iClass : &TRpcDelegate::RpcClass));
    D->SetDelegateName(iName);
    return D;
}

// Differs from GetElementClass in its fallback: a type not listed here, such as a null variant,
// raises instead of becoming a string.
TrpcElement* TRpcBaseArray::AddValue(const Variant& Value)
{
    switch (Value.VarType() & varTypeMask) {
    case varShortInt:
    case varByte:
    case varSmallint:
    case varWord:
    case varInteger:
    case varLongWord:
    case varInt64:
    case varUInt64: {
        TrpcElementClass Kind = TrpcElement::GetElementClass(Value);
        if (Kind == &TRpcDouble::RpcClass)  // beyond 32 bits: exact as a double up to 2^53
            return AddDouble(Value.AsDouble());
        // GetElementClass has already sent everything beyond 32 bits to the double branch, so the
        // cast does not cut the number.
        return AddInt(static_cast<std::int32_t>(Value.AsInt64()));
    }
    case varCurrency:
        return AddCurrency(Value.AsCurrency());
    case varSingle:
    case varDouble:
        return AddDouble(Value.AsDouble());
    case varDate:
        return AddDateTime(Value.AsDate());
    case varString:
    case varUString:
    case varOleStr:
        return AddString(Value.AsString());
    case varBoolean:
        return AddBoolean(Value.AsBoolean());
    default:
        throw Exception("TRpcBaseArray.AddValue unsupported variant type");
    }
}

void TRpcBaseArray::AddStructObject(TRpcStruct* iObject)
{
    if (!iObject)
        return;
    // Within itself the struct would be freed with itself, and written
    // without end.
    if (IsWithin(iObject))
        throw TRpcException(TranslateString("Une structure ne peut pas \xC3\xAAtre ajout\xC3\xA9"
                                            "e \xC3\xA0 un tableau qu'elle contient."));
    // One owner: the struct leaves the container that held it, or it would
    // be freed twice.
    iObject->TakeOutOfOwner(/*FlagOwner=*/true);
    FItems.push_back(iObject);
    iObject->FOwner = this;
    FlagModified();
}

// An index outside the list appends instead of raising, unlike RemoveByIndex. Index equal to the
// count is one of those cases. There is no SaveValue here, so the struct keeps the mark it was
// created with.
TRpcStruct* TRpcBaseArray::InsertStruct(int index, TRpcStructClass iClass)
{
    TRpcBase* N = (iClass ? iClass : &TRpcStruct::RpcClass)->Create(this);
    if (index >= 0 && index < ValueCount())
        FItems.insert(FItems.begin() + index, N);
    else
        FItems.push_back(N);
    FlagModified();
    return static_cast<TRpcStruct*>(N);
}

void TRpcBaseArray::RemoveAll()
{
    // Clearing an empty array is no change and must not flag it.
    if (FItems.empty())
        return;
    TItems Items = std::move(FItems);
    for (TRpcBase* N : Items)
        FreeOwned(N);
    FlagModified();
}

void TRpcBaseArray::RemoveByIndex(int index)
{
    if (index < 0 || index >= ValueCount())
        throw EListError(Format("List index out of bounds (%d)", {index}));
    // The node leaves the list before it is freed, so the list never holds a dead pointer.
    TRpcBase* N = FItems[static_cast<std::size_t>(index)];
    FItems.erase(FItems.begin() + index);
    FreeOwned(N);
    FlagModified();
}

// Exchanges two items and leaves the others in place: moving C to index 0 of A, B, C, D gives C,
// B, A, D. A bad index, an item not in the array or one already in place changes nothing.
void TRpcBaseArray::MoveItem(int index, TRpcBase* iItem)
{
    if (index < 0 || index >= ValueCount())
        return;
    auto It = std::find(FItems.begin(), FItems.end(), iItem);
    if (It == FItems.end() || It - FItems.begin() == index)
        return;
    std::swap(*It, FItems[static_cast<std::size_t>(index)]);
    FlagModified();
}

// Hands over the nodes themselves, without copying. FOwner has to change along with the list, so
// that a node destroyed later detaches from dst. The target must be another array, since the loop
// runs until this one is empty.
void TRpcBaseArray::MoveItems(TRpcBaseArray* dst)
{
    while (!FItems.empty()) {
        TRpcBase* N = FItems.back();
        FItems.pop_back();
        N->FOwner = dst;
        dst->FItems.push_back(N);
    }
    dst->FlagModified();
    FlagModified();
}

// Called from a node's destructor, so Item is compared by address and never followed.
void TRpcBaseArray::DetachItem(TRpcBase* Item)
{
    auto It = std::find(FItems.begin(), FItems.end(), Item);
    if (It == FItems.end())
        return;
    FlagModified();
    FItems.erase(It);
}

std::unique_ptr<TRpcArray> TRpcArray::CreateFromString(std::string_view iText)
{
    auto A = std::make_unique<TRpcArray>(nullptr);
    A->FModified = rpcoNone;
    A->LoadFromString(iText);
    return A;
}

std::unique_ptr<TRpcArray> TRpcArray::CreateFromFile(std::string_view iFileName)
{
    auto A = std::make_unique<TRpcArray>(nullptr);
    A->FModified = rpcoNone;
    A->LoadFromFile(iFileName);
    return A;
}

std::unique_ptr<TRpcArray> TRpcArray::CreateFromStream(TStream& ms, const TEncoding* iEncoding)
{
    auto A = std::make_unique<TRpcArray>(nullptr);
    A->FModified = rpcoNone;
    // The stream is rewound, so the text is read from the start wherever the stream stood before.
    ms.SetPosition(0);
    A->LoadFromString(ReadStringFromStream(ms, -1, iEncoding));
    return A;
}

void TRpcArray::LoadFromString(std::string_view iText)
{
    TJsonParser Parser(nullptr);
    Parser.SetArrayTarget(this);
    Parser.ParseString(iText);
}

// Line ends come out as CRLF whatever the file used, and none is put after the last line.
std::string rpcstruct_detail::FileText(std::string_view FileName)
{
    TStringList Lines;
    Lines.LoadFromFile(FileName);
    std::string Text;
    for (int I = 0; I < Lines.Count(); ++I) {
        if (I)
            Text += "\r\n";
        Text += Lines.Strings(I);
    }
    return Text;
}

void TRpcArray::LoadFromFile(std::string_view iFileName) { LoadFromString(rpcstruct_detail::FileText(iFileName)); }

void TRpcArray::DeleteLastItem()
{
    if (FItems.empty())
        return;
    TRpcBase* N = FItems.back();
    FItems.pop_back();
    FreeOwned(N);
}

// Gives one line per item, so that line and item numbers match; kinds without a text form here,
// such as booleans, currencies and containers, give an empty line. Base64 and JSON string nodes
// take the first branch, as they derive from TRpcString.
void TRpcArray::SaveToStrings(TStrings& oList)
{
    oList.Clear();
    for (TRpcBase* N : FItems) {
        if (N->IsA(&TRpcString::RpcClass))
            oList.Add(static_cast<TRpcString*>(N)->Value());
        else if (N->IsA(&TRpcInt::RpcClass))
            oList.Add(std::to_string(static_cast<TRpcInt*>(N)->Value()));
        else if (N->IsA(&TRpcInt64::RpcClass))
            oList.Add(std::to_string(static_cast<TRpcInt64*>(N)->Value()));
        else if (N->IsA(&TRpcDouble::RpcClass))
            oList.Add(FloatToStr(static_cast<TRpcDouble*>(N)->Value()));
        else if (N->IsA(&TRpcDateTime::RpcClass))
            oList.Add(DateTimeToStr(static_cast<TRpcDateTime*>(N)->Value()));
        else
            oList.Add("");
    }
}

// The list gets a single struct, and the parser stores what it reads in that struct under the name
// "data". If parsing raises, the unfinished list is freed by its unique_ptr.
std::unique_ptr<TRpcParams> TRpcParams::CreateFromString(std::string_view S)
{
    auto P = std::make_unique<TRpcParams>(nullptr);
    TRpcStruct* Holder = P->AddStruct();
    TJsonParser Parser(nullptr);
    Parser.SetParentResult(Holder);
    Parser.SetResultName("data");
    Parser.ParseString(S); // a text not read whole is an error, not a part of it
    return P;
}

bool TRpcParams::GetReadOnly()
{
    TRpcResult* Doc = GetDocument();
    return Doc && Doc->ReadOnly();
}

void TRpcParams::WriteJson(std::string& Out, bool OnlyResult)
{
    if (!OnlyResult) {
        TRpcResult* Doc = GetDocument();
        Out += Doc ? Doc->EnvelopeHead() : std::string("{ \"version\" : \"1.1\",\"result\" : ");
    }
    // The number of items decides the form: none gives null, a lone 5 gives 5 without brackets,
    // and 5 with 6 gives [5,6]. A reader therefore cannot tell one array item from a list holding
    // one item.
    if (FItems.empty())
        Out += "null";
    else if (FItems.size() == 1)
        FItems.front()->WriteJsonValue(Out);
    else
        WriteJsonValue(Out);
    if (!OnlyResult)
        Out += '}';
}

// A usable fault holds exactly one struct. Any other shape, or a faultCode that is not a number,
// gives -1.
std::int32_t TRpcFault::getErrorCode()
{
    if (FItems.size() != 1 || !FItems.front()->IsA(&TRpcStruct::RpcClass))
        return -1;
    return StrToIntDefault(static_cast<TRpcStruct*>(FItems.front())->GetValuesAsString("faultCode"), -1);
}

std::string TRpcFault::getErrorMessage()
{
    if (FItems.size() != 1 || !FItems.front()->IsA(&TRpcStruct::RpcClass))
        return {};
    return static_cast<TRpcStruct*>(FItems.front())->GetValuesAsString("faultString");
}

// A fault writes its whole envelope even when just the result is asked for, so the error stays
// recognizable to whoever reads the text.
void TRpcFault::WriteJson(std::string& Out, bool)
{
    Out += Format("{ \"version\" : \"1.1\",\"error\" : {\"faultCode\" : %d,\"faultString\" : %s}}",
                  {getErrorCode(), TXmlRpcUtility::StrToJsStrExact(getErrorMessage())});
}

// ============================================================ delegate
TRpcDelegate::~TRpcDelegate()
{
    // The pointer is cleared before the content is freed, so the delegate never refers to a node
    // that is going away.
    if (TRpcBase* C = std::exchange(fContent, nullptr))
        FreeOwned(C);
}

void TRpcDelegate::WriteJsonValue(std::string& Out)
{
    // Writing fills an empty delegate with an empty struct, which stays: Content() raises before
    // such a write and returns the struct after it.
    if (!fContent)
        fContent = new TRpcStruct(this);
    fContent->WriteJsonValue(Out);
}

void TRpcDelegate::Assign(TRpcBase* iSrc)
{
    if (iSrc == this)
        return; // from itself: nothing changes
    if (Overlaps(iSrc)) {
        AssignFromCopy(iSrc);
        return;
    }
    TRpcBase::Assign(iSrc);
    auto* Src = dynamic_cast<TRpcDelegate*>(iSrc);
    if (!Src)
        return;
    // The old content goes before the new is made, which is why an overlapping source was sent
    // through a copy above: it could have been part of this content. A source without content
    // leaves this delegate empty.
    if (TRpcBase* C = std::exchange(fContent, nullptr))
        FreeOwned(C);
    if (Src->fContent) {
        TCopyScope Copying;
        fContent = Src->fContent->RpcClassType()->Create(this);
        fContent->Assign(Src->fContent);
    }
}

// Raises instead of creating, unlike ContentArray, ContentStruct and ContentElement.
TRpcBase* TRpcDelegate::Content() const
{
    if (!fContent)
        throw Exception("Content not defined");
    return fContent;
}

bool TRpcDelegate::ContentIsArray() const { return fContent && fContent->IsA(&TRpcArray::RpcClass); }
bool TRpcDelegate::ContentIsStruct() const { return fContent && fContent->IsA(&TRpcStruct::RpcClass); }
bool TRpcDelegate::ContentIsElement() const { return fContent && fContent->IsA(&TrpcElement::RpcClass); }

// Returns the content as an array, creating it if there is none. Content of another kind is freed,
// so pointers to it are invalid after the call; test with ContentIsArray first to keep it.
TRpcArray* TRpcDelegate::ContentArray()
{
    if (fContent && !ContentIsArray())
        FreeOwned(std::exchange(fContent, nullptr));
    if (!fContent)
        fContent = new TRpcArray(this);
    return static_cast<TRpcArray*>(fContent);
}

TRpcStruct* TRpcDelegate::ContentStruct()
{
    if (fContent && !ContentIsStruct())
        FreeOwned(std::exchange(fContent, nullptr));
    if (!fContent)
        fContent = new TRpcStruct(this);
    return static_cast<TRpcStruct*>(fContent);
}

// The variant chooses the class but is not stored in the element. Content of that class or a
// derived one is kept with its value, so a Base64 node stays when a string is asked for; anything
// else is freed and replaced.
TrpcElement* TRpcDelegate::ContentElement(const Variant& V)
{
    TrpcElementClass Kind = TrpcElement::GetElementClass(V);
    if (fContent && !fContent->IsA(Kind))
        FreeOwned(std::exchange(fContent, nullptr));
    if (!fContent)
        fContent = Kind->Create(this);
    return static_cast<TrpcElement*>(fContent);
}
