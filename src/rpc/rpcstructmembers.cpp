// TRpcStruct: members in one block of nodes and names, looked up without
// letter case (by an index past a small count), and structs made from JSON
// or form texts.

#include "rpcstruct.h"
#include "rpcstruct_p.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <stdexcept>

#include "wcst.h"
#include "xmlrpcprs.h"

#include "iso8601.h"
#include "ustrhlp.h"

#include "encoding.h"
#include "format.h"
#include "nodearena.h"
#include "streams.h"
#include "ustring.h"

namespace {

// Folded as AnsiSameText folds, so that a wide struct's index finds the
// names a narrow struct's search does.
std::string Fold(std::string_view S)
{
    std::string R;
    R.reserve(S.size());
    // NextCodePoint moves Pos on by itself, which is why the loop has no step of its own. Case is
    // folded by code point, so R may end up longer or shorter than the reserved size.
    for (std::size_t Pos = 0; Pos < S.size();) {
        char32_t C = NextCodePoint(S, Pos);
        AppendCodePoint(R, FoldCaseChar(C));
    }
    return R;
}

// Names are mostly short and ASCII: a short one is tested in two loads that
// overlap, a longer one eight bytes at a time.
bool IsAscii(std::string_view S)
{
    const char* P = S.data();
    const std::size_t N = S.size();
    auto Load4 = [](const char* At) {
        std::uint32_t W;
        std::memcpy(&W, At, 4);
        return W;
    };
    auto Load8 = [](const char* At) {
        std::uint64_t W;
        std::memcpy(&W, At, 8);
        return W;
    };
    // One to three bytes are covered by first, middle and last: N = 1 reads byte 0 three times, N
    // = 2 reads 0, 1, 1, and N = 3 reads 0, 1, 2. Nothing is read past the name.
    if (N < 4) {
        if (!N)
            return true;
        const unsigned Bytes = static_cast<unsigned char>(P[0]) | static_cast<unsigned char>(P[N / 2]) |
                               static_cast<unsigned char>(P[N - 1]);
        return Bytes < 0x80;
    }
    if (N <= 8)
        return !((Load4(P) | Load4(P + N - 4)) & 0x80808080U);
    // The last eight bytes are loaded first, so the loop needs whole words only. With N = 13 this
    // load covers bytes 5 to 12 and the loop bytes 0 to 7.
    std::uint64_t Any = Load8(P + N - 8);
    for (std::size_t I = 0; I + 8 <= N; I += 8)
        Any |= Load8(P + I);
    return !(Any & 0x8080808080808080ULL);
}

} // namespace

// ============================================================== struct
TRpcStruct::TMembers::~TMembers() { Clear(); }

// Gives back the block alone, not the nodes it points to: whoever owns those must free them first,
// as FreeMembers does. The size is worked out from the capacities in the head, so these must stay
// as they were when the block was made.
void TRpcStruct::TMembers::Clear() noexcept
{
    if (THead* Block = std::exchange(FBlock, nullptr))
        TNodeArena::FreeNode(Block, BlockSize(Block->Capacity, Block->NamesCapacity));
}

// Moves everything into a new block of exactly the given capacities. They must be at least the
// present count and name bytes, since the copies below check nothing. Pointers and name views into
// the old block are dead afterwards.
void TRpcStruct::TMembers::Rebuild(std::size_t Members, std::size_t NameBytes)
{
    if (Members > UINT32_MAX / 12 || NameBytes > UINT32_MAX)
        throw std::length_error("too many struct members");
    auto* Block = static_cast<THead*>(TNodeArena::NewNode(BlockSize(Members, NameBytes)));
    *Block = {0, static_cast<std::uint32_t>(Members), 0, static_cast<std::uint32_t>(NameBytes), {0}};
    // FBlock is switched before copying: from here on Nodes(), NameEnds() and Names() mean the new
    // block, and the same calls with Old mean the one being left.
    THead* Old = std::exchange(FBlock, Block);
    if (!Old)
        return;
    // Erasing compacts the names: the three parts move as they are.
    Block->Keys = Old->Keys;
    Block->Count = Old->Count;
    Block->NamesUsed = Old->NamesUsed;
    std::memcpy(Nodes(), Nodes(Old), Old->Count * sizeof(TRpcBase*));
    std::memcpy(NameEnds(), NameEnds(Old), Old->Count * sizeof(std::uint32_t));
    std::memcpy(Names(), Names(Old), Old->NamesUsed);
    TNodeArena::FreeNode(Old, BlockSize(Old->Capacity, Old->NamesCapacity));
}


// Makes room for one more member whose name has NameSize bytes. Members go 0, 4, 8, 16. Name bytes
// at least double when they run out: a first name of 5 bytes gets 16, and 10 more on top of 16
// used need 26 and get 32.
void TRpcStruct::TMembers::Grow(std::size_t NameSize)
{
    std::size_t Members = capacity(), Bytes = FBlock ? FBlock->NamesCapacity : 0;
    if (size() == Members)
        Members = std::max<std::size_t>(4, Members * 2);
    const std::size_t Live = NameBytes() + NameSize;
    if (Live > Bytes)
        Bytes = std::max({Live, Bytes * 2, std::size_t(16)});
    Rebuild(Members, Bytes);
}

// AsciiNameKey is for ASCII bytes only. Names with other bytes all share the key of all ones, so
// that key cannot tell two of them apart and the names themselves must be compared.
std::uint64_t TRpcStruct::TMembers::LongNameKey(std::string_view Name)
{
    if (!IsAscii(Name))
        return ~std::uint64_t(0);
    return AsciiNameKey(Name);
}

void TRpcStruct::TMembers::Erase(std::size_t I)
{
    std::uint32_t* Ends = NameEnds();
    const std::uint32_t At = I ? Ends[I - 1] : 0;
    const std::uint32_t Size = Ends[I] - At;
    std::memmove(Names() + At, Names() + Ends[I], FBlock->NamesUsed - Ends[I]);
    const std::size_t After = FBlock->Count - I - 1;
    std::memmove(Nodes() + I, Nodes() + I + 1, After * sizeof(TRpcBase*));
    for (std::size_t J = I; J < I + After; ++J)
        Ends[J] = Ends[J + 1] - Size;
    --FBlock->Count;
    FBlock->NamesUsed -= Size;
}

// Only ever grows. Each capacity is the larger of the asked and the present one, so asking for
// more name bytes cannot cut the room for members.
void TRpcStruct::TMembers::Reserve(std::size_t Members, std::size_t NameBytes)
{
    if (Members > capacity() || (FBlock ? FBlock->NamesCapacity : 0) < NameBytes)
        Rebuild(std::max(Members, capacity()), std::max<std::size_t>(NameBytes, FBlock ? FBlock->NamesCapacity : 0));
}

void TRpcStruct::TMembers::ShrinkToFit()
{
    if (FBlock)
        Rebuild(size(), FBlock->NamesUsed);
}

TRpcStruct::~TRpcStruct()
{
    // Declared before the members are freed and alive until the body ends, so that all frees made
    // by FreeMembers fall within its scope.
    TNodeArena::TBulkFree Bulk;
    FreeMembers();
}

void TRpcStruct::FreeMembers() noexcept
{
    // The index is reached through FItems and the node pointers lie in its block, so both must be
    // freed before Clear gives the block back.
    if (std::exchange(FIndexed, false))
        delete FItems.Index();
    for (std::size_t I = 0; I < FItems.size(); ++I)
        FreeOwned(FItems.Node(I));
    FItems.Clear();
}

void TRpcStruct::Init(TRpcBase* aOwner)
{
    TRpcBase::Init(aOwner);
    FEmptyAsNull = true;
    FEmptyAsUnDefined = false;
}

void TRpcStruct::WriteJsonValue(std::string& Out)
{
    // FEmptyAsNull is asked first and wins when both flags are set. Init sets it, so an empty
    // struct is written as null until the flag is changed; {} needs both flags off.
    if (FItems.empty()) {
        if (FEmptyAsNull)
            Out += "null";
        else if (FEmptyAsUnDefined)
            Out += "undefined";
        else
            Out += "{}";
        return;
    }
    Out += '{';
    for (std::size_t I = 0; I < FItems.size(); ++I) {
        // Names are escaped like texts: a quote in a name would break the JSON.
        TXmlRpcUtility::AppendJsStrExact(Out, FItems.Name(I), I ? ',' : '\0', ':');
        // Mark stands after the name and its colon, so the cut keeps them: a member "a" failing
        // halfway through its value still comes out as "a":null.
        std::size_t Mark = Out.size();
        try {
            FItems.Node(I)->WriteJsonValue(Out);
        } catch (const Exception&) {
            Out.resize(Mark);  // a member that cannot be written is null, never left without a value
            Out += "null";
        }
    }
    Out += '}';
}

void TRpcStruct::Assign(TRpcBase* iSrc)
{
    if (iSrc == this)
        return; // from itself: nothing changes
    // A source inside this struct, or holding it, would change while its
    // members are read (names read from a block that adding reallocates).
    if (Overlaps(iSrc)) {
        AssignFromCopy(iSrc);
        return;
    }
    TRpcBase::Assign(iSrc);
    if (auto* Src = dynamic_cast<TRpcStruct*>(iSrc)) {
        FEmptyAsNull = Src->FEmptyAsNull;
        FEmptyAsUnDefined = Src->FEmptyAsUnDefined;
        TCopyScope Copying;
        // Each node is copied by its own Assign, so nested structs are copied in depth. AddItem
        // hands back a member already there with that name and class, so two integers named "a" in
        // the source end as one holding the later value.
        for (std::size_t I = 0; I < Src->FItems.size(); ++I) {
            TRpcBase* N = Src->FItems.Node(I);
            AddItem(Src->FItems.Name(I), N->RpcClassType())->Assign(N);
        }
    }
    if (iSrc && iSrc->GetDocument() && (iSrc->GetDocument()->Options() & joSaveOnAssign))
        iSrc->ClearModified(true);
}

void TRpcStruct::SaveValue()
{
    ClearModified(true);
    for (std::size_t I = 0; I < FItems.size(); ++I)
        FItems.Node(I)->SaveValue();
}

namespace {

// A hash of the bytes with the case bit of each cleared: ASCII names the
// same but for letter case hash alike (other bytes may merge too, which
// only costs a comparison). Eight bytes at a time, a short name in two
// loads that overlap; Bytes gets the bits of every byte.
[[gnu::always_inline]] inline std::size_t HashCaseless(std::string_view S, std::uint64_t& Bytes)
{
    // The mask clears bit 0x20 in every byte, so 'a' (0x61) and 'A' (0x41) both count as 0x41. H
    // starts from the length, which keeps names of different sizes apart even where their loaded
    // words agree.
    constexpr std::uint64_t Case = 0xDFDFDFDFDFDFDFDFULL, Mix = 0x9E3779B97F4A7C15ULL;
    const char* P = S.data();
    std::size_t N = S.size();
    std::uint64_t H = N * Mix, All = 0;
    const auto Take = [&](std::uint64_t W) {
        All |= W;
        H = (H ^ (W & Case)) * Mix;
    };
    // Stops with 1 to 8 bytes left of any name that is not empty, for the loads below. A name of
    // 20 bytes takes two words here and its last 4 below; one of 6 bytes goes straight there and
    // reads bytes 0 to 3 and 2 to 5.
    for (; N > 8; P += 8, N -= 8) {
        std::uint64_t W;
        std::memcpy(&W, P, 8);
        Take(W);
    }
    if (N >= 4) {
        std::uint32_t A, B;
        std::memcpy(&A, P, 4);
        std::memcpy(&B, P + N - 4, 4);
        Take(A | (std::uint64_t(B) << 32));
    } else if (N > 0) {
        Take(static_cast<unsigned char>(P[0]) | (std::uint64_t(static_cast<unsigned char>(P[N / 2])) << 8) |
             (std::uint64_t(static_cast<unsigned char>(P[N - 1])) << 16));
    }
    Bytes = All;
    // Every bit of the words reaches the low bits, which pick the slot.
    H ^= H >> 33;
    H *= 0xFF51AFD7ED558CCDULL;
    return static_cast<std::size_t>(H ^ (H >> 33));
}

// The hash of the folded name; ASCII names are folded on the fly.
[[gnu::noinline]] std::size_t FoldedHashWide(std::string_view S)
{
    // The folded text is hashed, since clearing one bit does not pair all other letters: ÿ is C3
    // BF and Ÿ is C5 B8. Bytes is not needed here.
    std::uint64_t Bytes;
    return HashCaseless(Fold(S), Bytes);
}

// Inline: a parse hashes every member name of a wide struct.
[[gnu::always_inline]] inline std::size_t FoldedHash(std::string_view S)
{
    // Hashes first and tests afterwards: the bits gathered on the way tell whether the name was
    // ASCII, so the common case reads the name only once.
    std::uint64_t Bytes;
    const std::size_t H = HashCaseless(S, Bytes);
    if (!(Bytes & 0x8080808080808080ULL))
        return H;
    return FoldedHashWide(S);
}

bool SameFolded(std::string_view A, std::string_view B)
{
    if (IsAscii(A) && IsAscii(B))
        return SameText(A, B);
    return Fold(A) == Fold(B);
}


// A slot holds the hash in its upper 32 bits and the position plus one in the lower. Hash 5 at
// position 0 is 0x0000000500000001. The plus one keeps a used slot from being 0, which marks a
// free one, even when the hash is 0.
std::uint32_t SlotHash(std::uint64_t Slot) { return static_cast<std::uint32_t>(Slot >> 32); }
std::size_t SlotPosition(std::uint64_t Slot) { return static_cast<std::uint32_t>(Slot) - std::size_t(1); }

// Room in the index for so many members, the table three quarters full at most.
template <class TIndex>
void ReserveIndex(TIndex& X, std::size_t Members)
{
    // Sizes start at 64 and double, so they stay powers of two, which the masks rely on. 64 slots
    // serve 48 members (192 <= 192); a 49th gives 196 > 192 and the table becomes 128.
    if (Members * 4 <= X.Slots.size() * 3)
        return;
    std::size_t Size = std::max<std::size_t>(64, X.Slots.size());
    while (Members * 4 > Size * 3)
        Size *= 2;
    std::vector<std::uint64_t> Old = std::move(X.Slots);
    X.Slots.assign(Size, 0);
    const std::size_t Mask = X.Slots.size() - 1;
    for (std::uint64_t V : Old) {
        if (!V)
            continue;
        // The stored hash is enough to place an entry anew. No names are compared, because
        // IndexMember lets a name in only once.
        std::size_t I = SlotHash(V) & Mask;
        while (X.Slots[I])
            I = (I + 1) & Mask;
        X.Slots[I] = V;
    }
}

// The member at Pos, its name's hash being Hash, goes into the index unless
// an earlier one has its name.
template <class TIndex, class TItems>
void IndexMember(TIndex& X, const TItems& Items, std::size_t Pos, std::uint32_t Hash)
{
    // Also makes the first table, as no slots at all fail this test. A quarter of the slots
    // staying free is what ends the searches here and in FindIndexed.
    if ((X.Used + 1) * 4 > X.Slots.size() * 3)
        ReserveIndex(X, X.Used + 1);
    const std::size_t Mask = X.Slots.size() - 1;
    std::string_view Name = Items.Name(Pos);
    std::size_t I = Hash & Mask;
    // The hash is compared before the names to spare most text comparisons. Of members sharing a
    // name the first one added stays in the index, the same one that FindListed would find.
    for (; X.Slots[I]; I = (I + 1) & Mask)
        if (SlotHash(X.Slots[I]) == Hash && SameFolded(Items.Name(SlotPosition(X.Slots[I])), Name))
            return;
    X.Slots[I] = (std::uint64_t(Hash) << 32) | (Pos + 1);
    ++X.Used;
}

} // namespace

void TRpcStruct::Append(std::string_view Name, TRpcBase* Node)
{
    TNameProbe Probe;
    Probe.Hash = FIndexed ? static_cast<std::uint32_t>(FoldedHash(Name)) : 0;
    Probe.Key = TMembers::NameKey(Name);
    Append(Name, Node, Probe);
}

void TRpcStruct::IndexLast(const TNameProbe& Probe)
{
    TNameIndex& X = *FItems.Index();
    const std::size_t Pos = FItems.size() - 1;
    // A failed FindIndexed leaves in Probe the free slot where its search ended, and the new
    // member can go there without a second search. Nothing else may enter the index in between.
    // Without a usable slot the full search is made. The member must already be the last in
    // FItems.
    if (Probe.Slot < X.Slots.size() && !X.Slots[Probe.Slot]) {
        X.Slots[Probe.Slot] = (std::uint64_t(Probe.Hash) << 32) | (Pos + 1);
        ++X.Used;
        return;
    }
    IndexMember(X, FItems, Pos, Probe.Hash);
}

void TRpcStruct::DeleteEntry(std::size_t Index)
{
    // Erasing shifts every later position, and a later member of the same name may now be the
    // first. The whole index is therefore dropped, and NameIndex builds it again when next asked.
    // The node is not freed here.
    FItems.Erase(Index);
    DropIndex();
}

void TRpcStruct::DropIndex()
{
    if (!FIndexed)
        return;
    delete FItems.Index();
    FIndexed = false;
    FItems.ForgetKeys();
}

void TRpcStruct::Prepare(std::size_t Members, std::size_t NameBytes)
{
    FItems.Reserve(Members, NameBytes);
    if (FIndexed)
        ReserveIndex(*FItems.Index(), Members);
}

TRpcStruct::TNameIndex* TRpcStruct::NameIndex() const
{
    // Built on first use, so a lookup through a const struct may write to it. The flag is set only
    // after the index is stored; if building throws, X frees it and the struct stays unindexed.
    if (!FIndexed) {
        auto X = std::make_unique<TNameIndex>();
        for (std::size_t I = 0; I < FItems.size(); ++I)
            IndexMember(*X, FItems, I, static_cast<std::uint32_t>(FoldedHash(FItems.Name(I))));
        FItems.SetIndex(X.release());
        FIndexed = true;
    }
    return FItems.Index();
}

TRpcBase* TRpcStruct::FindIndexed(std::string_view iName, TNameProbe& Probe, int& Index) const
{
    const TNameIndex& X = FIndexed ? *FItems.Index() : *NameIndex();
    const std::size_t Mask = X.Slots.size() - 1;
    const auto Hash = static_cast<std::uint32_t>(FoldedHash(iName));
    Probe.Hash = Hash;
    std::size_t I = Hash & Mask;
    // A free slot proves the name absent. This holds because single entries are never taken out of
    // the table, so no gap can open in the middle of a run. Index keeps its old value when nothing
    // is found.
    for (; X.Slots[I]; I = (I + 1) & Mask) {
        if (SlotHash(X.Slots[I]) != Hash)
            continue;
        std::size_t Pos = SlotPosition(X.Slots[I]);
        if (SameFolded(FItems.Name(Pos), iName)) {
            Index = static_cast<int>(Pos);
            return FItems.Node(Pos);
        }
    }
    // The slot is offered only if one more member fits without growing, since a larger table has
    // another mask. With 64 slots that is up to 47 used.
    if ((X.Used + 1) * 4 <= X.Slots.size() * 3)
        Probe.Slot = I;
    return nullptr;
}

TRpcBase* TRpcStruct::FindListed(std::string_view iName, int& Index) const
{
    for (std::size_t I = 0; I < FItems.size(); ++I) {
        if (AnsiSameText(FItems.Name(I), iName)) {
            Index = static_cast<int>(I);
            return FItems.Node(I);
        }
    }
    return nullptr;
}

TRpcBase* TRpcStruct::FindValue(std::string_view iName, int& Index) const
{
    TNameProbe Probe;
    return FindMember(iName, Probe, Index);
}

TRpcBase* TRpcStruct::FindValue(std::string_view iName) const
{
    int Index;
    return FindValue(iName, Index);
}

TRpcBase* TRpcStruct::AddItem(std::string_view Key, TRpcBaseClass iClass)
{
    // A member of the same name is reused only if it is of the class asked for. Otherwise it
    // stays, and the new node is appended after it under the same name.
    if (TRpcBase* Old = FindValue(Key); Old && Old->IsA(iClass))
        return Old;
    TRpcBase* N = iClass->Create(this);
    Append(Key, N);
    FlagModified();
    return N;
}

TRpcInt* TRpcStruct::AddInt(std::string_view Key, std::int32_t Value)
{
    // The cast holds because AddItem returns either a node that passed IsA for this class or one
    // the class has just made. The other typed adders rest on the same rule.
    auto* N = static_cast<TRpcInt*>(AddItem(Key, &TRpcInt::RpcClass));
    N->SetValue(Value);
    N->SaveValue();
    return N;
}

TRpcDouble* TRpcStruct::AddDouble(std::string_view Key, double Value)
{
    auto* N = static_cast<TRpcDouble*>(AddItem(Key, &TRpcDouble::RpcClass));
    N->SetValue(Value);
    N->SaveValue();
    return N;
}

TRpcBoolean* TRpcStruct::AddBoolean(std::string_view Key, bool Value)
{
    auto* N = static_cast<TRpcBoolean*>(AddItem(Key, &TRpcBoolean::RpcClass));
    N->SetValue(Value);
    N->SaveValue();
    return N;
}

TRpcDateTime* TRpcStruct::AddDateTime(std::string_view Key, TDateTime Value)
{
    auto* N = static_cast<TRpcDateTime*>(AddItem(Key, &TRpcDateTime::RpcClass));
    N->SetValue(Value);
    N->SaveValue();
    return N;
}

TRpcString* TRpcStruct::AddString(std::string_view Key, std::string_view Value)
{
    // A key "tags[]" adds Value to the array "tags", made on first use and found again after that;
    // the returned node is then the array's element. The length test leaves the bare key "[]" as
    // an ordinary name.
    if (Key.size() >= 3 && Key.ends_with("[]"))
        return AddArray(Key.substr(0, Key.size() - 2))->AddString(Value);
    auto* N = static_cast<TRpcString*>(AddItem(Key, &TRpcString::RpcClass));
    N->SetValue(Value);
    N->SaveValue();
    return N;
}

TRpcJsonString* TRpcStruct::AddJsonString(std::string_view Key, std::string_view Value)
{
    auto* N = static_cast<TRpcJsonString*>(AddItem(Key, &TRpcJsonString::RpcClass));
    N->SetValue(Value);
    N->SaveValue();
    return N;
}

TRpcBase64* TRpcStruct::AddBase64(std::string_view Key)
{
    return static_cast<TRpcBase64*>(AddItem(Key, &TRpcBase64::RpcClass));
}

TRpcArray* TRpcStruct::AddArray(std::string_view Key, TRpcArrayClass iClass)
{
    return static_cast<TRpcArray*>(AddItem(Key, iClass ? iClass : &TRpcArray::RpcClass));
}

TRpcStruct* TRpcStruct::AddStruct(std::string_view Key, TRpcStructClass iClass)
{
    // Unlike AddArray, this does not search first: adding the same Key twice gives two members.
    TRpcBase* N = (iClass ? iClass : &TRpcStruct::RpcClass)->Create(this);
    Append(Key, N);
    FlagModified();
    return static_cast<TRpcStruct*>(N);
}

TrpcElement* TRpcStruct::AddVariant(std::string_view Key, const Variant& Value)
{
    TrpcElementClass Kind = TrpcElement::GetElementClass(Value);
    std::unique_ptr<TRpcBase> Made(Kind->Create(this));
    auto* N = static_cast<TrpcElement*>(Made.get());
    // The value is set before the node is listed, so a failed conversion leaves the struct
    // unchanged. The owner link is cut because Made then destroys a node this struct never held.
    try {
        N->SetAsVariant(Value);
    } catch (...) {
        N->FOwner = nullptr;
        throw;
    }
    Append(Key, Made.release());
    FlagModified();
    return N;
}

std::string TRpcStruct::GetNames(int Index) const
{
    // An index out of range gives an empty name here, while ValueFromIndex throws for it.
    if (Index < 0 || Index >= Count())
        return {};
    return std::string(FItems.Name(static_cast<std::size_t>(Index)));
}

TRpcBase* TRpcStruct::ValueFromIndex(int Index) const
{
    if (Index < 0 || Index >= Count())
        throw EListError(Format("List index out of bounds (%d)", {Index}));
    return FItems.Node(static_cast<std::size_t>(Index));
}

std::string TRpcStruct::GetValuesAsString(std::string_view iName) const
{
    // A missing member and one of none of the classes below both give an empty text, so the caller
    // cannot tell them from an empty string.
    TRpcBase* N = FindValue(iName);
    if (!N)
        return {};
    if (N->IsA(&TRpcInt::RpcClass))
        return std::to_string(static_cast<TRpcInt*>(N)->Value());
    if (N->IsA(&TRpcInt64::RpcClass))
        return std::to_string(static_cast<TRpcInt64*>(N)->Value());
    if (N->IsA(&TRpcString::RpcClass))
        return std::string(static_cast<TRpcString*>(N)->Value());
    if (N->IsA(&TRpcBoolean::RpcClass))
        return static_cast<TRpcBoolean*>(N)->Value() ? "true" : "false";
    if (N->IsA(&TRpcDouble::RpcClass))
        return FloatToStr(static_cast<TRpcDouble*>(N)->Value());
    if (N->IsA(&TRpcDateTime::RpcClass))
        return DateTimeToISO8601(static_cast<TRpcDateTime*>(N)->Value(), true);
    return {};
}

std::int32_t TRpcStruct::GetValuesAsInteger(std::string_view iName) const
{
    TRpcBase* N = FindValue(iName);
    if (!N)
        return 0;
    if (N->IsA(&TRpcInt::RpcClass))
        return static_cast<TRpcInt*>(N)->Value();
    if (N->IsA(&TRpcString::RpcClass))
        return StrToIntDefault(static_cast<TRpcString*>(N)->Value(), 0);
    if (N->IsA(&TRpcBoolean::RpcClass))
        return static_cast<TRpcBoolean*>(N)->Value() ? 1 : 0;
    if (N->IsA(&TRpcDouble::RpcClass)) {
        double V = std::trunc(static_cast<TRpcDouble*>(N)->Value());
        // Written as a negation so that NaN, which fails both comparisons, gives 0 too. Converting
        // a double outside the range would be undefined. -3.9 gives -3 and 3e9 gives 0.
        if (!(V >= INT32_MIN && V <= INT32_MAX))
            return 0;
        return static_cast<std::int32_t>(V);
    }
    return 0; // an integer outside 32 bits too, as a double outside them
}

double TRpcStruct::GetValuesAsDouble(std::string_view iName) const
{
    TRpcBase* N = FindValue(iName);
    if (N && N->IsA(&TRpcInt::RpcClass))
        return static_cast<TRpcInt*>(N)->Value();
    if (N && N->IsA(&TRpcInt64::RpcClass))
        return static_cast<double>(static_cast<TRpcInt64*>(N)->Value());
    if (N && N->IsA(&TRpcDouble::RpcClass))
        return static_cast<TRpcDouble*>(N)->Value();
    return 0;
}

bool TRpcStruct::GetValuesAsBoolean(std::string_view iName) const
{
    TRpcBase* N = FindValue(iName);
    if (!N)
        return false;
    if (N->IsA(&TRpcInt::RpcClass))
        return static_cast<TRpcInt*>(N)->Value() != 0;
    if (N->IsA(&TRpcInt64::RpcClass))
        return static_cast<TRpcInt64*>(N)->Value() != 0;
    if (N->IsA(&TRpcString::RpcClass)) {
        const std::string_view T = static_cast<TRpcString*>(N)->Value();
        // The comparison is exact: only an empty text, "0" and "false" are false, so "False" or
        // "no" count as true.
        return !(T.empty() || T == "0" || T == "false");
    }
    if (N->IsA(&TRpcBoolean::RpcClass))
        return static_cast<TRpcBoolean*>(N)->Value();
    return false;
}

TDateTime TRpcStruct::GetValuesAsDateTime(std::string_view iName) const
{
    TRpcBase* N = FindValue(iName);
    if (N && N->IsA(&TRpcDateTime::RpcClass))
        return static_cast<TRpcDateTime*>(N)->Value();
    return 0;
}

void TRpcStruct::RemoveValue(std::string_view iName)
{
    TRpcBase* N = FindValue(iName);
    if (!N)
        return;
    // Taken out of the list before it is freed, or the struct would keep a pointer to a dead node.
    N->TakeOutOfOwner(/*FlagOwner=*/true);
    FreeOwned(N);
}

void TRpcStruct::RemoveFromParent(std::string_view)
{
    // The entry holding this struct, not the first of its name: an earlier
    // member may share the name, and would be left unowned while this struct
    // stayed listed.
    TakeOutOfOwner(/*FlagOwner=*/false);
}

TRpcBase* TRpcStruct::FindValueByKey(std::string_view aKey, char iSep)
{
    if (aKey.empty())
        return nullptr;
    // Walks one segment at a time. With '.' as separator, "a.list[2].b" finds struct a, then
    // element 2 of its array list, then b in that element. A missing step gives null, but a found
    // one that is no struct, with more segments to come, throws.
    TRpcStruct* Current = this;
    TRpcBase* Node = nullptr;
    while (true) {
        std::size_t Sep = aKey.find(iSep);
        std::string_view Segment = aKey.substr(0, Sep);
        bool Last = Sep == std::string_view::npos;
        if (std::size_t Open = Segment.find('['); Open != std::string_view::npos) {
            std::size_t Close = Segment.find(']', Open);
            TRpcBase* Member = Current->FindValue(Segment.substr(0, Open));
            if (!Member || !Member->IsA(&TRpcArray::RpcClass) || Close == std::string_view::npos)
                return nullptr;
            // For "list[2]" Open is 4 and Close 6, so the single character at 5 is read. An index
            // that is not a number becomes -1.
            int Index = StrToIntDefault(Segment.substr(Open + 1, Close - Open - 1), -1);
            Node = static_cast<TRpcArray*>(Member)->GetValue(Index);
            if (!Node)
                return nullptr;
        } else {
            Node = Current->FindValue(Segment);
            if (!Node)
                return nullptr;
        }
        if (Last)
            return Node;
        if (Node->IsA(&TRpcStruct::RpcClass)) {
            Current = static_cast<TRpcStruct*>(Node);
        } else if (Node->IsA(&TRpcDelegate::RpcClass) && static_cast<TRpcDelegate*>(Node)->ContentIsStruct()) {
            // A delegate holding a struct is stepped through to its content, so the path does not
            // name the delegate separately.
            Current = static_cast<TRpcStruct*>(static_cast<TRpcDelegate*>(Node)->Content());
        } else {
            throw TRpcException(Format("\"%s\" is expected to be a struct in \"%s\"", {Segment, SaveAsString()}));
        }
        aKey = aKey.substr(Sep + 1);
    }
}

bool TRpcStruct::FindValueByKey(std::string_view aKey, std::string& aRslt, char iSep)
{
    TRpcBase* N = FindValueByKey(aKey, iSep);
    aRslt = N ? N->AsString() : std::string();
    // True means there is text, not merely that a member exists: one whose text is empty gives
    // false as well.
    return !aRslt.empty();
}

// Looks at the two outer characters only: "{x}" passes without being parsed, and "{} " with a
// blank after it does not.
bool TRpcStruct::StringIsStruct(std::string_view S) { return S.starts_with('{') && S.ends_with('}'); }

std::unique_ptr<TRpcStruct> TRpcStruct::CreateFromString(std::string_view S)
{
    auto R = std::make_unique<TRpcStruct>(nullptr);
    // An object is JSON with whatever blanks around it (a file's last line
    // end), and whatever follows it: text after it, or an end before its
    // own, is the parser's error, told rather than read as form text or
    // as the members read before it.
    const std::size_t First = S.find_first_not_of(" \t\r\n");
    if (First != std::string_view::npos && S[First] == '{') {
        TJsonParser Parser(nullptr);
        Parser.SetStructTarget(R.get());
        Parser.ParseString(S);
        return R;
    }
    std::size_t Start = 0;
    while (Start <= S.size()) {
        std::size_t Amp = S.find('&', Start);
        std::string_view Part = S.substr(Start, Amp == std::string_view::npos ? std::string_view::npos : Amp - Start);
        bool Final = Amp == std::string_view::npos;
        // Past the end after the last part, which stops the loop. For "a=1&b=2" (7 bytes) Start
        // goes 0, 4, 8.
        Start = Final ? S.size() + 1 : Amp + 1;
        if (Final && Part.size() == 1)
            continue;
        // Decoded after the split at '&', so an encoded %26 stays inside its value.
        std::string Decoded = THtmlUtility::HTTPFormDecode(Utf8ToAnsi(Part));
        std::size_t Eq = Decoded.find('=');
        if (Eq == std::string::npos)
            continue;
        // Through AddString, so "t[]=x&t[]=y" gathers an array t, while "a=1&a=2" leaves a single
        // a with the value 2.
        R->AddString(Decoded.substr(0, Eq), Decoded.substr(Eq + 1));
    }
    return R;
}

namespace {

std::unique_ptr<TRpcStruct> StructFromJson(std::string_view Text)
{
    // Here the text is taken as JSON whatever it begins with; form text is read by
    // CreateFromString only. If the parser throws, R frees what was filled so far.
    auto R = std::make_unique<TRpcStruct>(nullptr);
    TJsonParser Parser(nullptr);
    Parser.SetStructTarget(R.get());
    Parser.ParseString(TrimView(Text)); // a text not read whole is an error, not a part of it
    return R;
}

} // namespace

std::unique_ptr<TRpcStruct> TRpcStruct::CreateFromFile(std::string_view iFileName)
{
    return StructFromJson(rpcstruct_detail::FileText(iFileName));
}

std::unique_ptr<TRpcStruct> TRpcStruct::CreateFromStream(TStream& ms, const TEncoding* aEncoding)
{
    // Rewound first, so the text is read from the beginning wherever the caller left the stream.
    ms.SetPosition(0);
    return StructFromJson(ReadStringFromStream(ms, -1, aEncoding));
}

void TRpcStruct::SaveToFile(std::string_view iFileName)
{
    std::string Out;
    // The whole text is made before the file is created, so an error while writing the JSON leaves
    // an existing file as it was.
    WriteJsonValue(Out);
    TFileStream File(iFileName, fmCreate);
    // The UTF-8 byte order mark, ahead of the JSON.
    File.Write("\xEF\xBB\xBF", 3);
    File.Write(Out.data(), Out.size());
}

void TRpcStruct::DetachItem(TRpcBase* Item)
{
    for (std::size_t I = 0; I < FItems.size(); ++I) {
        // Matched by pointer, not by name, so that another member of the same name is left alone.
        // The node is only unlisted, not freed, and an Item not in the list changes nothing, not
        // even the modified flag.
        if (FItems.Node(I) != Item)
            continue;
        FlagModified();
        DeleteEntry(I);
        return;
    }
}
