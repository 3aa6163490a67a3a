#include "rpcstruct.h"

#include <algorithm>
#include <array>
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

#include "iso8601.h"
#include "ustrhlp.h"
#include "utranslate.h"

#include "xmldocstore.h"
#include "xmlescape.h"

#include "encoding.h"
#include "format.h"
#include "nodearena.h"
#include "streams.h"
#include "strlists.h"
#include "ustring.h"

namespace {

template <class T>
TRpcBase* Make(TRpcBase* aOwner)
{
    return new T(aOwner);
}


std::string Fold(std::string_view S)
{
    std::string R;
    R.reserve(S.size());
    for (std::size_t Pos = 0; Pos < S.size();) {
        char32_t C = NextCodePoint(S, Pos);
        AppendCodePoint(R, UpperCaseChar(C));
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
    if (N < 4) {
        if (!N)
            return true;
        const unsigned Bytes = static_cast<unsigned char>(P[0]) | static_cast<unsigned char>(P[N / 2]) |
                               static_cast<unsigned char>(P[N - 1]);
        return Bytes < 0x80;
    }
    if (N <= 8)
        return !((Load4(P) | Load4(P + N - 4)) & 0x80808080U);
    std::uint64_t Any = Load8(P + N - 8);
    for (std::size_t I = 0; I + 8 <= N; I += 8)
        Any |= Load8(P + I);
    return !(Any & 0x8080808080808080ULL);
}

// Names compare without letter case; ASCII names, the usual ones, without
// the Unicode case tables.
bool SameName(std::string_view A, std::string_view B)
{
    if (!A.empty() && !B.empty()) {
        // Two different ASCII first letters settle it at once.
        unsigned char X = static_cast<unsigned char>(A[0]), Y = static_cast<unsigned char>(B[0]);
        if (X < 0x80 && Y < 0x80 && X != Y &&
            ((X | 0x20) != (Y | 0x20) || (X | 0x20) < 'a' || (X | 0x20) > 'z'))
            return false;
    }
    if (A.size() != B.size()) {
        bool Ascii = true;
        for (char C : A)
            Ascii = Ascii && static_cast<unsigned char>(C) < 0x80;
        for (char C : B)
            Ascii = Ascii && static_cast<unsigned char>(C) < 0x80;
        return Ascii ? false : AnsiSameText(A, B);
    }
    for (std::size_t I = 0; I < A.size(); ++I) {
        unsigned char X = static_cast<unsigned char>(A[I]), Y = static_cast<unsigned char>(B[I]);
        if (X >= 0x80 || Y >= 0x80)
            return AnsiSameText(A, B);
        if (X == Y)
            continue;
        if ((X | 0x20) != (Y | 0x20) || (X | 0x20) < 'a' || (X | 0x20) > 'z')
            return false;
    }
    return true;
}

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
    Out += TXMLRPCHelper::DoubleToString(V);
}

} // namespace

// ============================================================ node classes

#define RPC_CLASS_INFO(Name, Parent, Maker)                                                                          \
    constinit const TRpcNodeClass Name::RpcClass = {#Name, Parent, Maker};

constinit const TRpcNodeClass TRpcBase::RpcClass = {"TRpcBase", nullptr, nullptr};
RPC_CLASS_INFO(TrpcElement, &TRpcBase::RpcClass, nullptr)
RPC_CLASS_INFO(TRpcInt, &TrpcElement::RpcClass, &Make<TRpcInt>)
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
    if (!FOwner)
        return;
    if (FOwner->IsA(&TRpcStruct::RpcClass))
        static_cast<TRpcStruct*>(FOwner)->DetachItem(this);
    else if (FOwner->IsA(&TRpcBaseArray::RpcClass))
        static_cast<TRpcBaseArray*>(FOwner)->DetachItem(this);
    else if (FOwner->IsA(&TRpcDelegate::RpcClass) && static_cast<TRpcDelegate*>(FOwner)->fContent == this)
        static_cast<TRpcDelegate*>(FOwner)->fContent = nullptr;
}

void TRpcBase::FreeOwned(TRpcBase* Node)
{
    // A scalar that keeps no saved value apart is its bytes and, for a
    // string, its text: it goes without its destructor chain, which the
    // virtual bases make long and which a large reply runs millions of
    // times. The classes are matched exactly (a derived class may hold more).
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
        if ((C == &TRpcString::RpcClass && typeid(*Node) == typeid(TRpcString)) || C == &TRpcBase64::RpcClass ||
            C == &TRpcJsonString::RpcClass) {
            static_cast<TRpcString*>(Node)->FreeText();
            TNodeArena::FreeNode(Node, sizeof(TRpcString));
            return;
        }
        // Plain containers the same way, after their own nodes.
        if (C == &TRpcStruct::RpcClass && typeid(*Node) == typeid(TRpcStruct)) {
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

void TRpcBase::WriteJson(std::string& Out, bool) { WriteJsonValue(Out); }
void TRpcBase::WriteJsonValue(std::string&) {}

bool TRpcBase::GetReadOnly()
{
    for (TRpcBase* N = this; N; N = N->FOwner)
        if (N->IsA(&TRpcParams::RpcClass))
            return static_cast<TRpcParams*>(N)->TRpcParams::GetReadOnly();
    return false;
}

std::string TRpcBase::GetAsString() { return VariantToString(ValueAsVariant(), /*BoolAsWords=*/false); }
void TRpcBase::SetAsString(std::string_view) {}

void TRpcBase::FlagModified()
{
    if (FModified != rpcoNone)
        return;
    FModified = rpcoModified;
    if (FOwner)
        FOwner->FlagModified();
}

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

void TRpcBase::Assign(TRpcBase* iSrc)
{
    if (iSrc)
        FModified = iSrc->FModified;
}

void TRpcBase::SaveValue() { ClearModified(true); }
Variant TRpcBase::ValueAsVariant() { return Variant(std::string()); }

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

void TRpcBase::SaveToStream(TStream& o, std::string_view jsonCb, const TEncoding* aEncoding)
{
    if (!aEncoding) {
        TRpcResult* Doc = GetDocument();
        aEncoding = Doc ? &EncodingFromName(Doc->Encoding()) : &TEncoding::Unicode();
    }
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

bool SameBits(double A, double B) { return std::bit_cast<std::uint64_t>(A) == std::bit_cast<std::uint64_t>(B); }
bool SameBits(std::int32_t A, std::int32_t B) { return A == B; }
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

template <class T>
void DropSaved(const TRpcBase* Node, bool& Apart)
{
    if (Apart)
        TSavedApart<T>::Get().Drop(Node);
    Apart = false;
}

}  // namespace

TRpcInt::~TRpcInt() { DropSaved<std::int32_t>(this, FSavedApart); }

std::int32_t TRpcInt::OldValue() const
{
    return FSavedApart ? TSavedApart<std::int32_t>::Get().Find(this) : FValue;
}

void TRpcInt::SetValue(std::int32_t V)
{
    const std::int32_t Old = OldValue();
    if (!SameBits(V, FValue))
        KeepSaved(this, FSavedApart, V, Old);
    FValue = V;
    if (V == Old)
        ClearModified(false);
    else
        FlagModified();
}

void TRpcInt::WriteJsonValue(std::string& Out) { Out += std::to_string(FValue); }

void TRpcInt::Assign(TRpcBase* iSrc)
{
    TRpcBase::Assign(iSrc);
    if (auto* S = dynamic_cast<TRpcInt*>(iSrc)) {
        const std::int32_t Old = S->OldValue();
        FValue = S->FValue;
        KeepSaved(this, FSavedApart, FValue, Old);
    }
    if (iSrc && iSrc->GetDocument() && (iSrc->GetDocument()->Options() & joSaveOnAssign))
        iSrc->SaveValue();
}

void TRpcInt::SaveValue()
{
    TRpcBase::SaveValue();
    DropSaved<std::int32_t>(this, FSavedApart);
}

void TRpcInt::SetAsVariant(const Variant& Value)
{
    std::int32_t V = Value.AsInteger();  // raises before anything changes
    SetValue(V);
    SaveValue();
}

TRpcString::~TRpcString()
{
    DropSaved<std::string>(this, FSavedApart);
    FreeText();
}

void TRpcString::FreeText() noexcept
{
    if (FSize > InlineBytes)
        TNodeArena::FreeNode(FData, FSize);
    FSize = 0;
}

void TRpcString::PutValue(std::string_view V)
{
    if (V.size() > std::numeric_limits<std::uint32_t>::max())
        throw std::length_error("string value too long");
    // The new bytes are in place before the old ones go: V may be a view of them.
    char* Old = FSize > InlineBytes ? FData : nullptr;
    const std::uint32_t OldSize = FSize;
    const auto Size = static_cast<std::uint32_t>(V.size());
    if (Size <= InlineBytes) {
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

std::string_view TRpcString::OldValue() const
{
    return FSavedApart ? std::string_view(TSavedApart<std::string>::Get().Find(this)) : Value();
}

void TRpcString::SetValue(std::string_view V)
{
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
    PutValue(V);
    if (Value() == OldValue()) {
        DropSaved<std::string>(this, FSavedApart);
        ClearModified(false);
        return;
    }
    FlagModified();
}

void TRpcString::TakeSavedValue(std::string_view V)
{
    PutValue(V);
    DropSaved<std::string>(this, FSavedApart);
    FModified = rpcoNone;
}

void TRpcString::WriteJsonValue(std::string& Out) { Out += TXmlRpcUtility::StrToJsStr(Value()); }

void TRpcString::SetAsString(std::string_view Value)
{
    SetValue(Value);
    SaveValue();
}

void TRpcString::Assign(TRpcBase* iSrc)
{
    TRpcBase::Assign(iSrc);
    if (auto* S = dynamic_cast<TRpcString*>(iSrc)) {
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

void TRpcBaseArray::TItems::Release()
{
    if (THead* Old = std::exchange(FBlock, nullptr))
        TNodeArena::FreeNode(Old, sizeof(THead) + Old->Capacity * sizeof(TRpcBase*));
}

void TRpcBaseArray::TItems::push_back(TRpcBase* Node)
{
    if (size() == capacity())
        Resize(std::max<std::size_t>(4, capacity() * 2));
    Items()[FBlock->Count++] = Node;
}

void TRpcBaseArray::TItems::insert(TRpcBase** At, TRpcBase* Node)
{
    const auto Index = static_cast<std::size_t>(At - begin());
    push_back(Node);
    TRpcBase** P = Items();
    std::memmove(P + Index + 1, P + Index, (size() - 1 - Index) * sizeof(TRpcBase*));
    P[Index] = Node;
}

void TRpcBaseArray::TItems::erase(TRpcBase** At)
{
    std::memmove(At, At + 1, static_cast<std::size_t>(end() - At - 1) * sizeof(TRpcBase*));
    --FBlock->Count;
}

void TRpcBaseArray::TItems::reserve(std::size_t Count)
{
    if (Count > capacity())
        Resize(Count);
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
    TRpcBase::Assign(iSrc);
    auto* Src = dynamic_cast<TRpcBaseArray*>(iSrc);
    if (Src)
        for (TRpcBase* N : Src->FItems)
            AddItem(N->RpcClassType())->Assign(N);
    if (iSrc && iSrc->GetDocument() && (iSrc->GetDocument()->Options() & joSaveOnAssign))
        iSrc->ClearModified(true);
}

void TRpcBaseArray::SaveValue()
{
    ClearModified(true);
    for (TRpcBase* N : FItems)
        N->SaveValue();
}

TRpcBase* TRpcBaseArray::AddItem(TRpcBaseClass iClass)
{
    TRpcBase* N = iClass->Create(this);
    N->SaveValue();
    FItems.push_back(N);
    FlagModified();
    return N;
}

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
    FItems.push_back(iObject);
    FlagModified();
}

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
    if (FItems.empty())
        return;
    TItems Items = std::move(FItems);
    for (TRpcBase* N : Items) {
        N->FOwner = nullptr;
        delete N;
    }
    FlagModified();
}

void TRpcBaseArray::RemoveByIndex(int index)
{
    if (index < 0 || index >= ValueCount())
        throw EListError(Format("List index out of bounds (%d)", {index}));
    TRpcBase* N = FItems[static_cast<std::size_t>(index)];
    N->FOwner = nullptr;
    FItems.erase(FItems.begin() + index);
    delete N;
    FlagModified();
}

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

namespace {

std::string FileText(std::string_view FileName)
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

} // namespace

void TRpcArray::LoadFromFile(std::string_view iFileName) { LoadFromString(FileText(iFileName)); }

void TRpcArray::DeleteLastItem()
{
    if (FItems.empty())
        return;
    TRpcBase* N = FItems.back();
    FItems.pop_back();
    N->FOwner = nullptr;
    delete N;
}

void TRpcArray::SaveToStrings(TStrings& oList)
{
    oList.Clear();
    for (TRpcBase* N : FItems) {
        if (N->IsA(&TRpcString::RpcClass))
            oList.Add(static_cast<TRpcString*>(N)->Value());
        else if (N->IsA(&TRpcInt::RpcClass))
            oList.Add(std::to_string(static_cast<TRpcInt*>(N)->Value()));
        else if (N->IsA(&TRpcDouble::RpcClass))
            oList.Add(FloatToStr(static_cast<TRpcDouble*>(N)->Value()));
        else if (N->IsA(&TRpcDateTime::RpcClass))
            oList.Add(DateTimeToStr(static_cast<TRpcDateTime*>(N)->Value()));
        else
            oList.Add("");
    }
}

std::unique_ptr<TRpcParams> TRpcParams::CreateFromString(std::string_view S)
{
    auto P = std::make_unique<TRpcParams>(nullptr);
    TRpcStruct* Holder = P->AddStruct();
    TJsonParser Parser(nullptr);
    Parser.SetParentResult(Holder);
    Parser.SetResultName("data");
    try {
        Parser.ParseString(S);
    } catch (const Exception&) {
        // what was read before the error stays
    }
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
    if (FItems.empty())
        Out += "null";
    else if (FItems.size() == 1)
        FItems.front()->WriteJsonValue(Out);
    else
        WriteJsonValue(Out);
    if (!OnlyResult)
        Out += '}';
}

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

void TRpcFault::WriteJson(std::string& Out, bool)
{
    Out += Format("{ \"version\" : \"1.1\",\"error\" : {\"faultCode\" : %d,\"faultString\" : %s}}",
                  {getErrorCode(), TXmlRpcUtility::StrToJsStr(getErrorMessage())});
}

// ============================================================== struct
TRpcStruct::TMembers::~TMembers() { Clear(); }

void TRpcStruct::TMembers::Clear() noexcept
{
    if (THead* Block = std::exchange(FBlock, nullptr))
        TNodeArena::FreeNode(Block, BlockSize(Block->Capacity, Block->NamesCapacity));
}

void TRpcStruct::TMembers::Rebuild(std::size_t Members, std::size_t NameBytes)
{
    if (Members > UINT32_MAX / 12 || NameBytes > UINT32_MAX)
        throw std::length_error("too many struct members");
    auto* Block = static_cast<THead*>(TNodeArena::NewNode(BlockSize(Members, NameBytes)));
    *Block = {0, static_cast<std::uint32_t>(Members), 0, static_cast<std::uint32_t>(NameBytes), {0}};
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
    TNodeArena::TBulkFree Bulk;
    FreeMembers();
}

void TRpcStruct::FreeMembers() noexcept
{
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
        if (I)
            Out += ',';
        // Names are escaped like texts: a quote in a name would break the JSON.
        Out += TXmlRpcUtility::StrToJsStr(FItems.Name(I));
        Out += ':';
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
    TRpcBase::Assign(iSrc);
    if (auto* Src = dynamic_cast<TRpcStruct*>(iSrc)) {
        FEmptyAsNull = Src->FEmptyAsNull;
        FEmptyAsUnDefined = Src->FEmptyAsUnDefined;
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

std::size_t HashFoldedAscii(std::string_view S)
{
    std::uint64_t H = 14695981039346656037ULL;
    for (char C : S) {
        unsigned char U = static_cast<unsigned char>(C);
        if (static_cast<unsigned char>(U - 'a') < 26)
            U = static_cast<unsigned char>(U - 32);
        H = (H ^ U) * 1099511628211ULL;
    }
    return static_cast<std::size_t>(H ^ (H >> 29));
}

// The hash of the folded name; ASCII names are folded on the fly.
std::size_t FoldedHash(std::string_view S)
{
    if (IsAscii(S))
        return HashFoldedAscii(S);
    return HashFoldedAscii(Fold(S));
}

bool SameFolded(std::string_view A, std::string_view B)
{
    if (IsAscii(A) && IsAscii(B))
        return SameName(A, B);
    return Fold(A) == Fold(B);
}


std::uint32_t SlotHash(std::uint64_t Slot) { return static_cast<std::uint32_t>(Slot >> 32); }
std::size_t SlotPosition(std::uint64_t Slot) { return static_cast<std::uint32_t>(Slot) - std::size_t(1); }

// Room in the index for so many members, the table three quarters full at most.
template <class TIndex>
void ReserveIndex(TIndex& X, std::size_t Members)
{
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
    ReserveIndex(X, X.Used + 1);
    const std::size_t Mask = X.Slots.size() - 1;
    std::string_view Name = Items.Name(Pos);
    std::size_t I = Hash & Mask;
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

void TRpcStruct::IndexLast(std::uint32_t Hash)
{
    IndexMember(*FItems.Index(), FItems, FItems.size() - 1, Hash);
}

void TRpcStruct::DeleteEntry(std::size_t Index)
{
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
    const TNameIndex& X = *NameIndex();
    const std::size_t Mask = X.Slots.size() - 1;
    const auto Hash = static_cast<std::uint32_t>(FoldedHash(iName));
    Probe.Hash = Hash;
    for (std::size_t I = Hash & Mask; X.Slots[I]; I = (I + 1) & Mask) {
        if (SlotHash(X.Slots[I]) != Hash)
            continue;
        std::size_t Pos = SlotPosition(X.Slots[I]);
        if (SameFolded(FItems.Name(Pos), iName)) {
            Index = static_cast<int>(Pos);
            return FItems.Node(Pos);
        }
    }
    return nullptr;
}

TRpcBase* TRpcStruct::FindListed(std::string_view iName, int& Index) const
{
    for (std::size_t I = 0; I < FItems.size(); ++I) {
        if (SameName(FItems.Name(I), iName)) {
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
    if (TRpcBase* Old = FindValue(Key); Old && Old->IsA(iClass))
        return Old;
    TRpcBase* N = iClass->Create(this);
    Append(Key, N);
    FlagModified();
    return N;
}

TRpcInt* TRpcStruct::AddInt(std::string_view Key, std::int32_t Value)
{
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
    TRpcBase* N = FindValue(iName);
    if (!N)
        return {};
    if (N->IsA(&TRpcInt::RpcClass))
        return std::to_string(static_cast<TRpcInt*>(N)->Value());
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
        if (!(V >= INT32_MIN && V <= INT32_MAX))
            return 0;
        return static_cast<std::int32_t>(V);
    }
    return 0;
}

double TRpcStruct::GetValuesAsDouble(std::string_view iName) const
{
    TRpcBase* N = FindValue(iName);
    if (N && N->IsA(&TRpcInt::RpcClass))
        return static_cast<TRpcInt*>(N)->Value();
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
    if (N->IsA(&TRpcString::RpcClass)) {
        const std::string_view T = static_cast<TRpcString*>(N)->Value();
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
    if (TRpcBase* N = FindValue(iName))
        delete N;  // takes itself out through DetachItem
}

void TRpcStruct::RemoveFromParent(std::string_view Key)
{
    if (!FOwner)
        return;
    if (FOwner->IsA(&TRpcStruct::RpcClass)) {
        auto* Parent = static_cast<TRpcStruct*>(FOwner);
        int Index;
        if (Parent->FindValue(Key, Index))
            Parent->DeleteEntry(static_cast<std::size_t>(Index));
    } else if (FOwner->IsA(&TRpcBaseArray::RpcClass)) {
        auto& Items = static_cast<TRpcBaseArray*>(FOwner)->FItems;
        for (TRpcBase** P = Items.begin(); P != Items.end();)
            if (*P == this)
                Items.erase(P);
            else
                ++P;
    }
    FOwner = nullptr;
}

TRpcBase* TRpcStruct::FindValueByKey(std::string_view aKey, char iSep)
{
    if (aKey.empty())
        return nullptr;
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
    return !aRslt.empty();
}

bool TRpcStruct::StringIsStruct(std::string_view S) { return S.starts_with('{') && S.ends_with('}'); }

namespace {

int HexDigit(char C)
{
    if (C >= '0' && C <= '9')
        return C - '0';
    if (C >= 'a' && C <= 'f')
        return C - 'a' + 10;
    if (C >= 'A' && C <= 'F')
        return C - 'A' + 10;
    return -1;
}

// One form part, as bytes: "+" a blank, "%XX" a byte, "%%" a percent sign.
std::string DecodeUrlText(std::string_view Part)
{
    std::string Bytes;
    for (std::size_t I = 0; I < Part.size(); ++I) {
        char C = Part[I];
        if (C == '+') {
            Bytes += ' ';
            continue;
        }
        if (C != '%') {
            Bytes += C;
            continue;
        }
        if (I + 1 < Part.size() && Part[I + 1] == '%') {
            Bytes += '%';
            ++I;
            continue;
        }
        if (I + 2 >= Part.size()) {
            Bytes += '%';
            continue;
        }
        int Hi = HexDigit(Part[I + 1]), Lo = HexDigit(Part[I + 2]);
        if (Hi < 0 || Lo < 0)
            throw EConvertError(Format("Decode URL %s Pos %d", {Part.substr(I, 3), static_cast<int>(I + 1)}));
        Bytes += static_cast<char>(Hi * 16 + Lo);
        I += 2;
    }
    // Read as UTF-8, then narrowed to the 8-bit code page, as the text was.
    return AnsiToUtf8(Utf8ToAnsi(TEncoding::UTF8().GetString(Bytes)));
}

} // namespace

std::unique_ptr<TRpcStruct> TRpcStruct::CreateFromString(std::string_view S)
{
    auto R = std::make_unique<TRpcStruct>(nullptr);
    if (StringIsStruct(S)) {
        TJsonParser Parser(nullptr);
        Parser.SetStructTarget(R.get());
        try {
            Parser.ParseString(S);
        } catch (const Exception&) {
            // members read before the error stay
        }
        return R;
    }
    std::size_t Start = 0;
    while (Start <= S.size()) {
        std::size_t Amp = S.find('&', Start);
        std::string_view Part = S.substr(Start, Amp == std::string_view::npos ? std::string_view::npos : Amp - Start);
        bool Final = Amp == std::string_view::npos;
        Start = Final ? S.size() + 1 : Amp + 1;
        if (Final && Part.size() == 1)
            continue;
        std::string Ansi = Utf8ToAnsi(Part);
        std::string Decoded = DecodeUrlText(Ansi);
        std::size_t Eq = Decoded.find('=');
        if (Eq == std::string::npos)
            continue;
        R->AddString(Decoded.substr(0, Eq), Decoded.substr(Eq + 1));
    }
    return R;
}

namespace {

std::string_view TrimControls(std::string_view S)
{
    while (!S.empty() && static_cast<unsigned char>(S.front()) <= ' ')
        S.remove_prefix(1);
    while (!S.empty() && static_cast<unsigned char>(S.back()) <= ' ')
        S.remove_suffix(1);
    return S;
}

std::unique_ptr<TRpcStruct> StructFromJson(std::string_view Text)
{
    auto R = std::make_unique<TRpcStruct>(nullptr);
    TJsonParser Parser(nullptr);
    Parser.SetStructTarget(R.get());
    try {
        Parser.ParseString(TrimControls(Text));
    } catch (const Exception&) {
    }
    return R;
}

} // namespace

std::unique_ptr<TRpcStruct> TRpcStruct::CreateFromFile(std::string_view iFileName)
{
    return StructFromJson(FileText(iFileName));
}

std::unique_ptr<TRpcStruct> TRpcStruct::CreateFromStream(TStream& ms, const TEncoding* aEncoding)
{
    ms.SetPosition(0);
    return StructFromJson(ReadStringFromStream(ms, -1, aEncoding));
}

void TRpcStruct::SaveToFile(std::string_view iFileName)
{
    std::string Out;
    WriteJsonValue(Out);
    TFileStream File(iFileName, fmCreate);
    File.Write("\xEF\xBB\xBF", 3);
    File.Write(Out.data(), Out.size());
}

void TRpcStruct::DetachItem(TRpcBase* Item)
{
    for (std::size_t I = 0; I < FItems.size(); ++I) {
        if (FItems.Node(I) != Item)
            continue;
        FlagModified();
        DeleteEntry(I);
        return;
    }
}

// ============================================================ delegate
TRpcDelegate::~TRpcDelegate()
{
    if (TRpcBase* C = std::exchange(fContent, nullptr)) {
        C->FOwner = nullptr;
        delete C;
    }
}

void TRpcDelegate::WriteJsonValue(std::string& Out)
{
    if (!fContent)
        fContent = new TRpcStruct(this);
    fContent->WriteJsonValue(Out);
}

void TRpcDelegate::Assign(TRpcBase* iSrc)
{
    TRpcBase::Assign(iSrc);
    auto* Src = dynamic_cast<TRpcDelegate*>(iSrc);
    if (!Src)
        return;
    if (TRpcBase* C = std::exchange(fContent, nullptr)) {
        C->FOwner = nullptr;
        delete C;
    }
    if (Src->fContent) {
        fContent = Src->fContent->RpcClassType()->Create(this);
        fContent->Assign(Src->fContent);
    }
}

TRpcBase* TRpcDelegate::Content() const
{
    if (!fContent)
        throw Exception("Content not defined");
    return fContent;
}

bool TRpcDelegate::ContentIsArray() const { return fContent && fContent->IsA(&TRpcArray::RpcClass); }
bool TRpcDelegate::ContentIsStruct() const { return fContent && fContent->IsA(&TRpcStruct::RpcClass); }
bool TRpcDelegate::ContentIsElement() const { return fContent && fContent->IsA(&TrpcElement::RpcClass); }

TRpcArray* TRpcDelegate::ContentArray()
{
    if (fContent && !ContentIsArray()) {
        TRpcBase* C = std::exchange(fContent, nullptr);
        C->FOwner = nullptr;
        delete C;
    }
    if (!fContent)
        fContent = new TRpcArray(this);
    return static_cast<TRpcArray*>(fContent);
}

TRpcStruct* TRpcDelegate::ContentStruct()
{
    if (fContent && !ContentIsStruct()) {
        TRpcBase* C = std::exchange(fContent, nullptr);
        C->FOwner = nullptr;
        delete C;
    }
    if (!fContent)
        fContent = new TRpcStruct(this);
    return static_cast<TRpcStruct*>(fContent);
}

TrpcElement* TRpcDelegate::ContentElement(const Variant& V)
{
    TrpcElementClass Kind = TrpcElement::GetElementClass(V);
    if (fContent && !fContent->IsA(Kind)) {
        TRpcBase* C = std::exchange(fContent, nullptr);
        C->FOwner = nullptr;
        delete C;
    }
    if (!fContent)
        fContent = Kind->Create(this);
    return static_cast<TrpcElement*>(fContent);
}

// ============================================================ document
TRpcResult::TRpcResult() = default;

TRpcResult::~TRpcResult() { Clear(); }

std::string TRpcResult::EnvelopeHead() { return "{ \"version\" : \"1.1\",\"result\" : "; }

void TRpcResult::Clear()
{
    if (TRpcFault* F = std::exchange(FFault_, nullptr))
        delete F;
    if (TRpcParams* P = std::exchange(FParams, nullptr))
        delete P;
}

TRpcFault* TRpcResult::GetFault()
{
    if (!FFault_) {
        FFault_ = new TRpcFault(nullptr);
        FFault_->FDocument = this;
    }
    return FFault_;
}

TRpcParams* TRpcResult::Params()
{
    if (!FParams) {
        FParams = new TRpcParams(nullptr);
        FParams->FDocument = this;
    }
    return FParams;
}

std::int32_t TRpcResult::ErrorCode() { return IsError() ? FFault_->getErrorCode() : -1; }
std::string TRpcResult::ErrorMessage() { return IsError() ? FFault_->getErrorMessage() : std::string(); }

void TRpcResult::WriteJsonDocument(std::string& Out, std::string_view jsonCb, bool iOnlyResult)
{
    bool OnlyResult = iOnlyResult || !(FOptions & joGenerateEnvelope);
    TRpcBase* Container = IsError() ? static_cast<TRpcBase*>(FFault_) : static_cast<TRpcBase*>(FParams);
    if (IsError())
        OnlyResult = false;
    if (!jsonCb.empty()) {
        Out += jsonCb;
        Out += '(';
    }
    if (Container)
        Container->WriteJson(Out, OnlyResult);
    else
        Out += "{}";
    if (!jsonCb.empty())
        Out += ");";
}

void TRpcResult::SaveAsJSONToStream(TStream& o, std::string_view jsonCb, bool iOnlyResult)
{
    std::string Out;
    WriteJsonDocument(Out, jsonCb, iOnlyResult);
    TRpcBase::WriteText(o, Out, &EncodingFromName(FEncoding));
}

void TRpcResult::SaveAsJSONToUnicodeStream(TStream& o, std::string_view jsonCb, bool iOnlyResult)
{
    std::string Out;
    WriteJsonDocument(Out, jsonCb, iOnlyResult);
    TRpcBase::WriteText(o, Out, &TEncoding::Unicode());
}

std::unique_ptr<TMemoryStream> TRpcResult::SaveToStream(std::string_view jsonCb, bool iOnlyResult)
{
    auto S = std::make_unique<TMemoryStream>();
    SaveAsJSONToStream(*S, jsonCb, iOnlyResult);
    return S;
}

std::string TRpcResult::SaveAsJson(bool iOnlyResult)
{
    std::string Out;
    WriteJsonDocument(Out, {}, iOnlyResult);
    return Out;
}

std::string TRpcResult::SaveToString() { return IsError() ? std::string() : SaveAsJson(true); }

void TRpcResult::LoadFromString(std::string_view iText)
{
    TJsonParser Parser(this);
    Parser.ParseString(iText);
}

void TRpcResult::LoadFromFile(std::string_view iFileName) { LoadFromString(FileText(iFileName)); }

void TRpcResult::Assign(TRpcResult* iSrc)
{
    if (!iSrc)
        return;
    FEncoding = iSrc->FEncoding;
    FFileName = iSrc->FFileName;
    FOptions = iSrc->FOptions;
    Clear();
    Merge(iSrc);
}

void TRpcResult::Merge(TRpcResult* iSrc)
{
    if (!iSrc)
        return;
    if (iSrc->IsError())
        GetFault()->Assign(iSrc->FFault_);
    else if (iSrc->FParams)
        Params()->Assign(iSrc->FParams);
}

TRpcBase* TRpcResult::ContentRoot()
{
    if (!FParams || FParams->ValueCount() == 0)
        Params()->AddStruct();
    return FParams->GetValue(0);
}

TRpcStruct* TRpcResult::ContentStruct()
{
    TRpcBase* Root = ContentRoot();
    return Root->IsA(&TRpcStruct::RpcClass) ? static_cast<TRpcStruct*>(Root) : nullptr;
}

TRpcArray* TRpcResult::ContentArray()
{
    if (!FParams || FParams->ValueCount() == 0)
        Params()->AddArray();
    TRpcBase* Root = FParams->GetValue(0);
    return Root->IsA(&TRpcArray::RpcClass) ? static_cast<TRpcArray*>(Root) : nullptr;
}

void TRpcResult::EncodeError(std::int32_t iErrorCode, std::string_view iErrorString)
{
    Clear();
    TRpcStruct* S = GetFault()->AddStruct();
    S->AddInt("faultCode", iErrorCode);
    S->AddString("faultString", iErrorString);
}

std::string TRpcResult::ContentType(std::string_view iResponseFormat, std::string_view iEncoding)
{
    switch (TXmlRpcUtility::StringToResponseFormat(iResponseFormat)) {
    case rJSON:
        return Format("application/x-javascript; charset=%s", {iEncoding});
    case rHTML:
        return Format("text/html; charset=%s", {iEncoding});
    default:
        return Format("text/xml; charset=%s", {iEncoding});
    }
}

std::string TRpcResult::ContentToString(std::string_view iResponseFormat, std::string_view iJsonCB)
{
    TXmlResponseFormatType Kind = TXmlRpcUtility::StringToResponseFormat(iResponseFormat);
    switch (Kind) {
    case rXMLRPC:
    case rREST: {
        // The XML-RPC document writes both: the "rest" error form and the XML-RPC text.
        std::unique_ptr<TxmlDocument, TxmlFree> Xml(SaveAsXml());
        return static_cast<TXmlRpcResult*>(Xml.get())->ContentToString(iResponseFormat, iJsonCB);
    }
    case rJSON: {
        std::string Json = SaveAsJson(false);
        if (iJsonCB.empty())
            return Json;
        return std::string(iJsonCB) + "(" + Json + ")";
    }
    case rHTML:
        if (IsError()) {
            // The page (hook or escaped minimal page) is the XML-RPC document's.
            std::unique_ptr<TxmlDocument, TxmlFree> Xml(SaveAsXml());
            return static_cast<TXmlRpcResult*>(Xml.get())->ContentToString(iResponseFormat, iJsonCB);
        }
        return SaveToString();
    default:
        return SaveToString();
    }
}

Variant TRpcResult::FindValueByKey(std::string_view aKey, bool aMandatory)
{
    Variant Result(0);
    TRpcStruct* Current = ContentStruct();
    if (!Current)
        return Result;  // the first parameter is not a struct: nothing to start from
    while (true) {
        std::size_t Slash = aKey.find('/');
        std::string_view Segment = aKey.substr(0, Slash);
        TRpcBase* Node = Current->FindValue(Segment);
        if (!Node) {
            if (aMandatory)
                throw TRpcException(Format("\"%s\" was not found in \"%s\"", {Segment, SaveAsJson(false)}));
            return Result;
        }
        if (Slash == std::string_view::npos)
            return Node->ValueAsVariant();
        if (!Node->IsA(&TRpcStruct::RpcClass))
            throw TRpcException(Format("\"%s\" is expected to be a struct in \"%s\"", {Segment, SaveAsJson(false)}));
        Current = static_cast<TRpcStruct*>(Node);
        aKey = aKey.substr(Slash + 1);
    }
}

namespace {

void ToXml(TRpcBase* N, TxmlRpcContainer& Into);

void MemberToXml(std::string_view Name, TRpcBase* N, TxmlRpcStruct& Into)
{
    if (N->IsA(&TRpcInt::RpcClass))
        Into.AddInt(Name, static_cast<TRpcInt*>(N)->Value());
    else if (N->IsA(&TRpcString::RpcClass))
        Into.AddString(Name, static_cast<TRpcString*>(N)->Value());
    else if (N->IsA(&TRpcDouble::RpcClass))
        Into.AddDouble(Name, static_cast<TRpcDouble*>(N)->Value());
    else if (N->IsA(&TRpcDateTime::RpcClass))
        Into.AddDateTime(Name, static_cast<TRpcDateTime*>(N)->Value());
    else if (N->IsA(&TRpcBoolean::RpcClass))
        Into.AddBoolean(Name, static_cast<TRpcBoolean*>(N)->Value());
    else if (N->IsA(&TRpcStruct::RpcClass)) {
        auto* S = static_cast<TRpcStruct*>(N);
        TxmlRpcStruct* Child = Into.AddStruct(Name);
        for (int I = 0; I < S->Count(); ++I)
            MemberToXml(S->GetNames(I), S->GetValueIndex(I), *Child);
    } else if (N->IsA(&TRpcArray::RpcClass)) {
        auto* A = static_cast<TRpcArray*>(N);
        TxmlRpcArray* Child = Into.AddArray(Name);
        for (int I = 0; I < A->ValueCount(); ++I)
            ToXml(A->GetValue(I), *Child);
    }
}

void ToXml(TRpcBase* N, TxmlRpcContainer& Into)
{
    if (N->IsA(&TRpcInt::RpcClass))
        Into.AddInt(static_cast<TRpcInt*>(N)->Value());
    else if (N->IsA(&TRpcString::RpcClass))
        Into.AddString(static_cast<TRpcString*>(N)->Value());
    else if (N->IsA(&TRpcDouble::RpcClass))
        Into.AddDouble(static_cast<TRpcDouble*>(N)->Value());
    else if (N->IsA(&TRpcDateTime::RpcClass))
        Into.AddDateTime(static_cast<TRpcDateTime*>(N)->Value());
    else if (N->IsA(&TRpcBoolean::RpcClass))
        Into.AddBoolean(static_cast<TRpcBoolean*>(N)->Value());
    else if (N->IsA(&TRpcStruct::RpcClass)) {
        auto* S = static_cast<TRpcStruct*>(N);
        TxmlRpcStruct* Child = Into.AddStruct();
        for (int I = 0; I < S->Count(); ++I)
            MemberToXml(S->GetNames(I), S->GetValueIndex(I), *Child);
    } else if (N->IsA(&TRpcArray::RpcClass)) {
        auto* A = static_cast<TRpcArray*>(N);
        TxmlRpcArray* Child = Into.AddArray();
        for (int I = 0; I < A->ValueCount(); ++I)
            ToXml(A->GetValue(I), *Child);
    }
    // currency and delegates are left out
}

} // namespace

TxmlDocument* TRpcResult::SaveAsXml()
{
    auto* Xml = new TXmlRpcResult(nullptr);
    Xml->SetEncoding(FEncoding);
    if (IsError()) {
        Xml->EncodeError(ErrorCode(), ErrorMessage());
        return Xml;
    }
    if (FParams)
        for (int I = 0; I < FParams->ValueCount(); ++I)
            ToXml(FParams->GetValue(I), *Xml->Params());
    return Xml;
}

// ============================================================== parser
namespace {

enum : std::uint8_t { ckBlank = 1, ckOpener = 2, ckCloser = 4, ckSeparator = 8 };

constexpr std::array<std::uint8_t, 256> MakeCharKinds()
{
    std::array<std::uint8_t, 256> T{};
    T['\t'] = T['\n'] = T['\r'] = T[' '] = ckBlank;
    T['{'] = T['['] = ckOpener;
    T['}'] = T[']'] = ckCloser;
    T[':'] = T[','] = ckSeparator;
    return T;
}
constexpr std::array<std::uint8_t, 256> CharKinds = MakeCharKinds();

inline std::uint8_t Kind(char C) { return CharKinds[static_cast<unsigned char>(C)]; }

// A number as JSON writes one: sign, digits, fraction, exponent.
bool LooksNumeric(std::string_view T)
{
    std::size_t I = 0;
    if (I < T.size() && (T[I] == '-' || T[I] == '+'))
        ++I;
    std::size_t Digits = 0;
    while (I < T.size() && T[I] >= '0' && T[I] <= '9')
        ++I, ++Digits;
    if (I < T.size() && T[I] == '.') {
        ++I;
        while (I < T.size() && T[I] >= '0' && T[I] <= '9')
            ++I, ++Digits;
    }
    if (Digits == 0)
        return false;
    if (I < T.size() && (T[I] == 'e' || T[I] == 'E')) {
        ++I;
        if (I < T.size() && (T[I] == '-' || T[I] == '+'))
            ++I;
        std::size_t Exp = 0;
        while (I < T.size() && T[I] >= '0' && T[I] <= '9')
            ++I, ++Exp;
        if (Exp == 0)
            return false;
    }
    return I == T.size();
}

// Whether a number that no double holds is below the smallest one rather
// than beyond the largest: its first significant digit stands far right of
// the point.
bool Underflows(std::string_view T)
{
    long Position = 0;  // the decimal exponent of the first significant digit, plus one
    bool Significant = false, Point = false;
    std::size_t I = 0;
    if (I < T.size() && (T[I] == '-' || T[I] == '+'))
        ++I;
    for (; I < T.size(); ++I) {
        char C = T[I];
        if (C == '.') {
            Point = true;
            continue;
        }
        if (C < '0' || C > '9')
            break;
        Significant = Significant || C != '0';
        if (Significant && !Point)
            ++Position;
        else if (!Significant && Point)
            --Position;
    }
    long Exponent = 0;
    bool Negative = false;
    if (I < T.size() && (T[I] == 'e' || T[I] == 'E')) {
        ++I;
        if (I < T.size() && (T[I] == '-' || T[I] == '+'))
            Negative = T[I++] == '-';
        for (; I < T.size() && T[I] >= '0' && T[I] <= '9'; ++I)
            Exponent = std::min(Exponent * 10 + (T[I] - '0'), 1000000000L);  // capped: only the sign matters
    }
    return Significant && Position + (Negative ? -Exponent : Exponent) < 0;
}

} // namespace

TJsonParser::TJsonParser(TRpcResult* iResult) : FrpcResult(iResult) {}

void TJsonParser::ParseString(std::string_view iText, std::string_view)
{
    if (iText.empty())
        return;
    // The tree holds valid UTF-8 only: a damaged sequence is read as U+FFFD.
    if (!IsValidUtf8(iText)) {
        std::string Clean = SanitizeUtf8(iText);
        ParseText(Clean);
        return;
    }
    ParseText(iText);
}

std::string TJsonParser::canonical(std::string_view iJsonText)
{
    TRpcResult Doc;
    TJsonParser Parser(&Doc);
    Parser.ParseString(iJsonText);
    return Doc.SaveAsJson(true);
}

void TJsonParser::Assign(const TPersistent* value)
{
    auto* Other = dynamic_cast<const TJsonParser*>(value);
    if (Other && FrpcResult && Other->FrpcResult) {
        FrpcResult->Assign(Other->FrpcResult);
        return;
    }
    TPersistent::Assign(value);
}

void TJsonParser::Merge(TJsonParser* value)
{
    if (value && FrpcResult && value->FrpcResult)
        FrpcResult->Merge(value->FrpcResult);
}

void TJsonParser::Fail(std::string_view Message) { throw Exception(Message); }

void TJsonParser::SetCurrent(TRpcBase* Node, int IsArray)
{
    FCurrent = Node;
    FCurrentStruct = nullptr;
    FCurrentArray = nullptr;
    if (!Node)
        return;
    if (IsArray < 0)
        IsArray = Node->IsA(&TRpcStruct::RpcClass) ? 0 : Node->IsA(&TRpcBaseArray::RpcClass) ? 1 : -1;
    if (IsArray == 0)
        FCurrentStruct = static_cast<TRpcStruct*>(Node);
    else if (IsArray == 1)
        FCurrentArray = static_cast<TRpcBaseArray*>(Node);
}

void TJsonParser::ParseText(std::string_view Text)
{
    TNodeArena Arena;
    FLastTokenString = false;
    FTokenIsEmptyString = false;
    FCurrentState = -1;
    FCurrentIndex = 0;
    FCurrentText = Text;
    SetCurrent(nullptr);
    FStop = nullptr;
    FDepth = 0;
    FToken = {};
    FTokenBuffered = false;
    FHasPrecedent = false;
    FName = {};
    try {
        Next();
    } catch (const Exception&) {
        // One message for every failure: the character, where, in which state.
        std::size_t At = FCurrentIndex;
        std::size_t Pos = At;
        std::string Char;
        if (Pos < Text.size()) {
            NextCodePoint(Text, Pos);
            Char = Text.substr(At, Pos - At);
        }
        std::size_t End = At;
        for (int I = 0; I < 12 && End < Text.size(); ++I)
            NextCodePoint(Text, End);
        int Position = static_cast<int>(Utf16Length(Text.substr(0, At))) + 1;
        throw TRpcException(Format(TranslateString("Unexecepted char %s at position %d state %d, %s"),
                                   {Char, Position, FCurrentState, Text.substr(At, End - At)}),
                            Text);
    }
}

namespace {

// The position of the first quote or backslash from From on, else Size.
std::size_t StringStop(const char* Text, std::size_t From, std::size_t Size)
{
    constexpr std::uint64_t Ones = 0x0101010101010101ULL, Highs = 0x8080808080808080ULL;
    for (; Size - From >= 8; From += 8) {
        std::uint64_t W;
        std::memcpy(&W, Text + From, 8);
        const std::uint64_t Quote = W ^ (Ones * '"'), Backslash = W ^ (Ones * '\\');
        // A zero byte in either marks the stop; the lowest marked byte is exact.
        const std::uint64_t Hit =
            ((Quote - Ones) & ~Quote & Highs) | ((Backslash - Ones) & ~Backslash & Highs);
        if (Hit)
            return From + static_cast<std::size_t>(std::countr_zero(Hit)) / 8;
    }
    while (From < Size && Text[From] != '"' && Text[From] != '\\')
        ++From;
    return From;
}

} // namespace

// The token read last (Token, when not decoded into the buffer) becomes the
// member name waiting for its value.
inline void TJsonParser::TakeName(std::string_view Token)
{
    if (FTokenBuffered) {
        // Both buffers keep their room for the next token.
        std::swap(FTokenBuffer, FNameBuffer);
        FName = FNameBuffer;
        FTokenBuffered = false;
    } else {
        FName = Token;
    }
    FHasPrecedent = true;
    FToken = {};
    FTokenIsEmptyString = false;
}

// Reads from FCurrentIndex to the end of the text, one character after the
// other through the states, runs of string or token characters at once. The
// usual steps (a quote starting a string, the character after a string or a
// token) go straight to the code of their state.
void TJsonParser::Next()
{
    const char* Text = FCurrentText.data();
    const std::size_t Size = FCurrentText.size();
    char C;
    std::uint8_t K;
    for (; FCurrentIndex < Size; ++FCurrentIndex) {
        C = Text[FCurrentIndex];
        K = Kind(C);
        switch (FCurrentState) {
        case -1:
            if (K & ckBlank)
                continue;
            if (K & ckOpener) {
                CreateJSonObject(C);
                FToken = {};
                FCurrentState = 0;
                continue;
            }
            Fail(Format("(JSonParser.Next) Error, unexpecter char %s", {std::string(1, C)}));
        case 0:
        BetweenTokens:
            if (K & ckBlank)
                continue;
            // A complete token waits for its separator: anything that starts a
            // new value or name would silently replace it.
            if (!(K & ckCloser) && C != ',' && C != ':' && (!FToken.empty() || FTokenIsEmptyString))
                Fail("(JsonParser.Next) separator missing");
            if (K & ckOpener) {
                CreateJSonObject(C);
                continue;
            }
            if (K & ckCloser) {
                AddCurrentValue();
                CloseJSonObject();
                continue;
            }
            if (C == '"') {
                FLastTokenString = true;
                FTokenIsEmptyString = false;
                FToken = {};
                FTokenBuffered = false;
                FTokenStart = FCurrentIndex + 1;
                FCurrentState = 1;
                if (++FCurrentIndex == Size)
                    return;
                goto InString;
            }
            if (C == ',') {
                AddCurrentValue();
                continue;
            }
            if (C == ':') {
                if (!FCurrentStruct || (FToken.empty() && !FTokenIsEmptyString) || FHasPrecedent)
                    Fail("(JsonParser) Next error (1)");
                TakeName(FToken);
                continue;
            }
            FLastTokenString = false;
            FTokenIsEmptyString = false;
            FToken = {};
            FTokenBuffered = false;
            FCurrentState = 2;
            goto InToken;
        case 1:
        InString: {
            // Take the run of plain characters at once: the token stays a view
            // of the text until an escape has to be decoded.
            const std::size_t Stop = StringStop(Text, FCurrentIndex, Size);
            if (FTokenBuffered)
                FTokenBuffer.append(Text + FCurrentIndex, Stop - FCurrentIndex);
            if (Stop == Size) {
                FCurrentIndex = Size - 1;
                continue;
            }
            FCurrentIndex = Stop;
            if (Text[Stop] == '\\') {
                if (!FTokenBuffered) {
                    FTokenBuffer.assign(Text + FTokenStart, Stop - FTokenStart);
                    FTokenBuffered = true;
                }
                ReadEscape();
                continue;
            }
            const std::string_view Token = FTokenBuffered ? std::string_view(FTokenBuffer)
                                                          : std::string_view(Text + FTokenStart, Stop - FTokenStart);
            FCurrentState = 0;
            if (Stop + 1 < Size && Text[Stop + 1] == ':' && FCurrentStruct && !FHasPrecedent) {
                // A member name with its colon right after it, the usual case,
                // taken at once.
                TakeName(Token);
                FCurrentIndex = Stop + 1;
                if (++FCurrentIndex == Size)
                    return;
                C = Text[FCurrentIndex];
                K = Kind(C);
                if (!K && C != '"') {
                    // The value is a number or a word, the usual case.
                    FLastTokenString = false;
                    FTokenBuffered = false;
                    FCurrentState = 2;
                    goto InToken;
                }
                goto BetweenTokens;
            }
            FToken = Token;
            FTokenIsEmptyString = Token.empty();
            if (++FCurrentIndex == Size)
                return;
            C = Text[FCurrentIndex];
            K = Kind(C);
            goto AfterToken;
        }
        case 2:
        InToken: {
            // Take the run of token characters at once.
            std::size_t End = FCurrentIndex;
            while (End < Size && !Kind(Text[End]))
                ++End;
            FToken = std::string_view(Text + FCurrentIndex, End - FCurrentIndex);
            if (End == Size) {
                FCurrentIndex = End - 1;
                continue;
            }
            FCurrentIndex = End;
            C = Text[End];
            K = Kind(C);
            if (K & ckBlank) {
                FCurrentState = 0;
                continue;
            }
            if (K & ckOpener)
                Fail("(jsonPerser.Next) error (3)");
            FCurrentState = 0;
        }
        AfterToken:
            // A token and its separator, the usual case, taken at once.
            if (C == ',') {
                AddCurrentValue();
                continue;
            }
            if (K & ckCloser) {
                AddCurrentValue();
                CloseJSonObject();
                continue;
            }
            goto BetweenTokens;
        default:
            continue;
        }
    }
}

void TJsonParser::ReadEscape()
{
    if (FCurrentIndex + 1 >= FCurrentText.size())
        Fail("(JsonParser.Next) error (2)");
    // "\u" needs its four characters: fewer before the end is an error like a final backslash.
    if (FCurrentText[FCurrentIndex + 1] == 'u' && FCurrentIndex + 5 >= FCurrentText.size())
        Fail("(JsonParser.Next) error (2)");
    ++FCurrentIndex;
    char E = FCurrentText[FCurrentIndex];
    switch (E) {
    case 't': FTokenBuffer += '\t'; return;
    case 'r': FTokenBuffer += '\r'; return;
    case 'n': FTokenBuffer += '\n'; return;
    case 'b': FTokenBuffer += '\b'; return;
    case 'f': FTokenBuffer += '\f'; return;
    case 'u': break;
    default: FTokenBuffer += E; return;
    }
    // Four hexadecimal digits, nothing else: taking a quote or a bracket as a
    // digit would swallow the end of the string. The error names the
    // backslash of the escape.
    auto Unit = [&](std::size_t& At) {
        std::size_t Backslash = At - 2;
        char32_t V = 0;
        for (int I = 0; I < 4; ++I, ++At) {
            int D = At < FCurrentText.size() ? HexDigit(FCurrentText[At]) : -1;
            if (D < 0) {
                FCurrentIndex = Backslash;
                Fail("(JsonParser.Next) error (2)");
            }
            V = V * 16 + static_cast<char32_t>(D);
        }
        return V;
    };
    std::size_t At = FCurrentIndex + 1;
    char32_t V = Unit(At);
    FCurrentIndex = At - 1;
    if (V >= 0xD800 && V <= 0xDBFF) {
        // A surrogate pair is one character; a lone half is U+FFFD.
        std::size_t Low = FCurrentIndex + 1;
        if (Low + 5 < FCurrentText.size() && FCurrentText[Low] == '\\' && FCurrentText[Low + 1] == 'u') {
            std::size_t After = Low + 2;
            char32_t W = Unit(After);
            if (W >= 0xDC00 && W <= 0xDFFF) {
                AppendCodePoint(FTokenBuffer, 0x10000 + ((V - 0xD800) << 10) + (W - 0xDC00));
                FCurrentIndex = After - 1;
                return;
            }
        }
        AppendCodePoint(FTokenBuffer, 0xFFFD);
        return;
    }
    if (V >= 0xDC00 && V <= 0xDFFF)
        V = 0xFFFD;
    AppendCodePoint(FTokenBuffer, V);
}

// A new node of class T for the token, at the end of the current container
// and in the state the Add operations leave it in; nullptr when the struct
// already has a member of that name, for the Add operations to update.
template <class T>
T* TJsonParser::AddNewValue(TRpcStruct* S, TRpcBaseArray* A)
{
    TRpcStruct::TNameProbe Probe;
    if (S) {
        int Index;
        if (S->FindMember(FName, Probe, Index))
            return nullptr;
    }
    // One place that makes the node, so that its constructor is inlined once.
    std::unique_ptr<T> N(new T(S ? static_cast<TRpcBase*>(S) : A));
    if (S) {
        if constexpr (std::is_base_of_v<TrpcElement, T>)
            N->FModified = rpcoNone;  // a value added to a struct is saved; a container is not
        S->Append(FName, N.get(), Probe);
        S->FlagModified();
        if (S->FItems.size() == ShapeGuessLimit + 1)
            PrepareWide(S);
    } else {
        N->FModified = rpcoNone;
        A->FItems.push_back(N.get());
        A->FlagModified();
    }
    return N.release();
}

// A struct grown wide gets room for as many members as the last wide one
// at its depth had: replies repeat their shapes, and the doubling would copy
// its members and index over and over.
void TJsonParser::PrepareWide(TRpcStruct* S)
{
    const auto Depth = static_cast<std::size_t>(FDepth - 1);
    if (Depth < FLastWideSize.size() && FLastWideSize[Depth] > S->FItems.size())
        S->Prepare(FLastWideSize[Depth], FLastWideNameBytes[Depth]);
}

void TJsonParser::AddCurrentValue()
{
    if (FToken.empty() && !FTokenIsEmptyString)
        return;
    bool Named = FHasPrecedent;
    if (Named && FCurrentArray)
        Fail("(TJSonParser.AddCurrentValue) Current is not Array");
    if (!Named && FCurrentStruct)
        Fail("(TJsonParser.AddCurrentValue) : Current is not struct");
    if (!FCurrent)
        Fail("(TJSonParser.CreateJSonObject) No current");
    TRpcStruct* S = Named ? FCurrentStruct : nullptr;
    TRpcBaseArray* A = Named ? nullptr : FCurrentArray;
    if (!S && !A)
        Fail("(TJSonParser.CreateJSonObject) No current");
    const std::string_view T = FToken;
    const char First = T.empty() ? '\0' : T.front();
    if (FLastTokenString) {
        bool Collects = S && FName.size() >= 3 && FName.ends_with("[]");
        if (Collects)
            S->AddString(FName, T);
        else if (auto* N = AddNewValue<TRpcString>(S, A))
            N->TakeSavedValue(T);
        else
            static_cast<TRpcString*>(S->AddItem(FName, &TRpcString::RpcClass))->TakeSavedValue(T);
    } else if ((First == 't' && T == "true") || (First == 'f' && T == "false")) {
        const bool V = First == 't';
        if (auto* N = AddNewValue<TRpcBoolean>(S, A))
            N->FValue = N->FOldValue = V;
        else
            S->AddBoolean(FName, V);
    } else if ((First == 'n' && T == "null") || (First == 'u' && T == "undefined")) {
        TRpcStruct* Empty = AddNewValue<TRpcStruct>(S, A);
        if (!Empty)
            Empty = S->AddStruct(FName);  // a struct is added whatever the name
        Empty->SetEmptyAsNull(true);
        Empty->SetEmptyAsUnDefined(First == 'u');
    } else {
        // Up to nine digits are an integer at once; anything else is read
        // as JSON writes a number.
        std::int32_t I = 0;
        bool IsInt = false;
        {
            const char* P = T.data();
            const char* End = P + T.size();
            const bool Negative = P < End && *P == '-';
            if (P < End && (*P == '-' || *P == '+'))
                ++P;
            if (End - P >= 1 && End - P <= 9) {
                IsInt = true;
                for (; P < End; ++P) {
                    const unsigned D = static_cast<unsigned char>(*P) - unsigned('0');
                    if (D > 9) {
                        IsInt = false;
                        break;
                    }
                    I = I * 10 + static_cast<std::int32_t>(D);
                }
                if (Negative)
                    I = -I;
            }
        }
        if (!IsInt && !LooksNumeric(T))
            Fail(Format("'%s' is not a valid integer value", {T}));
        if (!IsInt) {
            IsInt = std::none_of(T.begin(), T.end(), [](char C) { return C == '.' || C == 'e' || C == 'E'; });
            std::string_view Digits = T;
            if (!Digits.empty() && Digits.front() == '+')
                Digits.remove_prefix(1);
            if (IsInt) {
                auto [End, Ec] = std::from_chars(Digits.data(), Digits.data() + Digits.size(), I);
                IsInt = Ec == std::errc() && End == Digits.data() + Digits.size();
            }
            if (!IsInt) {
                double D = 0;
                auto [End, Ec] = std::from_chars(Digits.data(), Digits.data() + Digits.size(), D);
                if (Ec == std::errc::result_out_of_range && End == Digits.data() + Digits.size() &&
                    Underflows(Digits)) {
                    D = Digits.front() == '-' ? -0.0 : 0.0;  // too small for a double: zero, as strtod reads it
                    Ec = std::errc();
                }
                if (Ec != std::errc() || End != Digits.data() + Digits.size() || !std::isfinite(D))
                    Fail(Format("'%s' is not a valid floating point value", {T}));
                if (auto* N = AddNewValue<TRpcDouble>(S, A))
                    N->FValue = D;
                else
                    S->AddDouble(FName, D);
            }
        }
        if (IsInt) {
            if (auto* N = AddNewValue<TRpcInt>(S, A))
                N->FValue = I;
            else
                S->AddInt(FName, I);
        }
    }
    FToken = {};
    FTokenIsEmptyString = false;
    FName = {};
    FHasPrecedent = false;
}

void TJsonParser::CreateJSonObject(char Opener)
{
    bool IsArray = Opener == '[';
    TRpcBase* Made = nullptr;
    if (FDepth >= MaxJsonNesting)
        Fail(Format("nesting deeper than %d levels", {MaxJsonNesting}));
    if (FCurrentState == -1) {
        if (FrpcStruct) {
            Made = IsArray ? static_cast<TRpcBase*>(FrpcStruct->AddArray(FResultName)) : FrpcStruct;
            FStop = FrpcStruct->Owner();
        } else if (FrpcArray) {
            Made = IsArray ? static_cast<TRpcBase*>(FrpcArray) : FrpcArray->AddStruct();
            FStop = FrpcArray->Owner();
        } else if (FrpcResult) {
            TRpcParams* P = FrpcResult->Params();
            Made = IsArray ? static_cast<TRpcBase*>(P->AddArray()) : P->AddStruct();
            FStop = P;
        } else if (FParentResult && FParentResult->IsA(&TRpcBaseArray::RpcClass)) {
            auto* P = static_cast<TRpcBaseArray*>(FParentResult);
            Made = IsArray ? static_cast<TRpcBase*>(P->AddArray()) : P->AddStruct();
            FStop = FParentResult;
        } else if (FParentResult && FParentResult->IsA(&TRpcStruct::RpcClass)) {
            auto* P = static_cast<TRpcStruct*>(FParentResult);
            Made = IsArray ? static_cast<TRpcBase*>(P->AddArray(FResultName)) : P->AddStruct(FResultName);
            FStop = FParentResult;
        }
    } else {
        if (!FCurrent)
            Fail("(TJSonParser.CreateJSonObject) No current");
        if (FCurrentArray) {
            if (FHasPrecedent)
                Fail("(TJsonParser.CreateJSonObject) (1)");
            Made = IsArray ? static_cast<TRpcBase*>(AddNewValue<TRpcArray>(nullptr, FCurrentArray))
                           : AddNewValue<TRpcStruct>(nullptr, FCurrentArray);
        } else if (FCurrentStruct) {
            if (!FHasPrecedent)
                Fail("(TJsonParser.CreateJSonObject) (2)");
            // An array of a name already there takes the new items; a struct is added whatever the name.
            Made = IsArray ? static_cast<TRpcBase*>(AddNewValue<TRpcArray>(FCurrentStruct, nullptr))
                           : AddNewValue<TRpcStruct>(FCurrentStruct, nullptr);
            if (!Made)
                Made = IsArray ? static_cast<TRpcBase*>(FCurrentStruct->AddArray(FName))
                               : FCurrentStruct->AddStruct(FName);
        }
    }
    if (!Made)
        Fail("(TJsonParser.CreateJSonObject) (3)");
    const auto Depth = static_cast<std::size_t>(FDepth);
    // An opening bracket makes an array, a brace a struct, whichever way
    // they were found or made.
    if (!IsArray) {
        auto* S = static_cast<TRpcStruct*>(Made);
        S->SetEmptyAsNull(false);
        if (S->FItems.empty() && Depth < FLastStructSize.size() && FLastStructSize[Depth])
            S->FItems.Reserve(FLastStructSize[Depth], FLastNameBytes[Depth]);
    } else {
        auto* A = static_cast<TRpcBaseArray*>(Made);
        if (A->FItems.empty() && Depth < FLastArraySize.size())
            A->FItems.reserve(FLastArraySize[Depth]);
    }
    FToken = {};
    FTokenIsEmptyString = false;
    FName = {};
    FHasPrecedent = false;
    SetCurrent(Made, IsArray ? 1 : 0);
    ++FDepth;
}

void TJsonParser::CloseJSonObject()
{
    if (!FCurrent)
        Fail("(TJSonParser.CreateJSonObject) No current");
    if (FDepth > 0) {
        // Room is given only for a small shape: one wide object must not
        // make every later one wide (see PrepareWide).
        constexpr std::size_t MaxGuess = ShapeGuessLimit;
        const auto Depth = static_cast<std::size_t>(FDepth - 1);
        const bool IsStruct = FCurrentStruct != nullptr;
        std::size_t Size = IsStruct ? FCurrentStruct->FItems.size() : FCurrentArray ? FCurrentArray->FItems.size() : 0;
        // A wide container gives back the room its growth left over, and a
        // wide struct the name index that checked its members for
        // duplicates (the first look-up makes it again): a reply's many wide
        // structs do not each keep one, and the next one reuses its memory.
        if (IsStruct && Size > MaxGuess) {
            if (FLastWideSize.size() <= Depth) {
                FLastWideSize.resize(Depth + 1);
                FLastWideNameBytes.resize(Depth + 1);
            }
            FLastWideSize[Depth] = static_cast<std::uint32_t>(Size);
            FLastWideNameBytes[Depth] = static_cast<std::uint32_t>(FCurrentStruct->FItems.NameBytes());
        }
        if (IsStruct && Size > 256) {
            FCurrentStruct->DropIndex();
            if (FCurrentStruct->FItems.capacity() > Size + Size / 4)
                FCurrentStruct->FItems.ShrinkToFit();
        } else if (!IsStruct && Size > 256) {
            auto& Items = FCurrentArray->FItems;
            if (Items.capacity() > Size + Size / 4)
                Items.shrink_to_fit();
        }
        auto& Sizes = IsStruct ? FLastStructSize : FLastArraySize;
        if (Sizes.size() <= Depth)
            Sizes.resize(Depth + 1);
        Sizes[Depth] = static_cast<std::uint32_t>(std::min(Size, MaxGuess));
        if (IsStruct) {
            if (FLastNameBytes.size() <= Depth)
                FLastNameBytes.resize(Depth + 1);
            FLastNameBytes[Depth] =
                static_cast<std::uint32_t>(FCurrentStruct->FItems.NameBytes() * Sizes[Depth] / std::max<std::size_t>(Size, 1));
        }
    }
    TRpcBase* Up = FCurrent->Owner();
    SetCurrent(Up == FStop ? nullptr : Up);
    if (FDepth > 0)
        --FDepth;
    FToken = {};
    FTokenIsEmptyString = false;
    FName = {};
    FHasPrecedent = false;
}

// ============================================================ script access
Variant NodeToVariant(TRpcBase* Node)
{
    if (!Node)
        return Variant::Null();
    if (Node->IsA(&TrpcElement::RpcClass))
        return static_cast<TrpcElement*>(Node)->AsVariant();
    // Structs made in code have EmptyAsNull set; a walk through them must go
    // on, so every container answers as an object.
    Variant V;
    V.SetCustom(varIscrExecute, static_cast<IscrExecute*>(Node));
    return V;
}

namespace {

int IndexArgument(std::span<const Variant> Args)
{
    return Args.empty() ? 0 : Args[0].AsInteger();
}

} // namespace

// --- struct
void TRpcStruct::scrSetProperty(TObject*, std::string_view iPropName, const Variant& Value)
{
    int Index = -1;
    TRpcBase* Found = FindValue(iPropName, Index);
    if (!Found) {
        AddVariant(iPropName, Value);
        return;
    }
    const TrpcElementClass Kind = TrpcElement::GetElementClass(Value);
    const bool IsScalar = Found->IsA(&TrpcElement::RpcClass);
    if (IsScalar && Found->RpcClassType() == Kind) {
        static_cast<TrpcElement*>(Found)->SetAsVariant(Value);
        return;
    }
    const bool FlaggedStruct = Found->IsA(&TRpcStruct::RpcClass) && (static_cast<TRpcStruct*>(Found)->EmptyAsNull() ||
                                                                      static_cast<TRpcStruct*>(Found)->EmptyAsUnDefined());
    if (!IsScalar && !FlaggedStruct)
        return;
    // Replaced in place: same position, same name.
    std::unique_ptr<TRpcBase> Made(Kind->Create(this));
    try {
        static_cast<TrpcElement*>(Made.get())->SetAsVariant(Value);
    } catch (...) {
        Made->FOwner = nullptr;
        throw;
    }
    FItems.Node(static_cast<std::size_t>(Index)) = Made.release();
    Found->FOwner = nullptr;
    delete Found;
    FlagModified();
}

Variant TRpcStruct::scrGetProperty(TObject*, std::string_view iPropName) { return scrGetElement(this, iPropName); }

Variant TRpcStruct::scrExecMethod(TObject*, std::string_view iMethodName, std::span<const Variant> Args)
{
    return scrGetElementItem(this, iMethodName, Args);
}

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
    if (!iPropName.empty()) {
        ContentStruct()->scrSetProperty(Sender, iPropName, Value);
        return;
    }
    if (ContentIsElement()) {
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
    if (!ContentIsElement())
        ContentElement(Variant::Null());
    return static_cast<TrpcElement*>(fContent)->AsVariant();
}

Variant TRpcDelegate::scrExecMethod(TObject* Sender, std::string_view iMethodName, std::span<const Variant> Args)
{
    if (iMethodName.empty())
        return ContentArray()->scrExecMethod(Sender, iMethodName, Args);
    TRpcArray* Array = ContentStruct()->AddArray(iMethodName);
    return TRpcArray::scrGetElementItem(Array, iMethodName, Args);
}

// --- document
void TRpcResult::scrSetElement(std::string_view iPropName, const Variant& Value)
{
    TRpcBase* Root = ContentRoot();
    if (Root->IsA(&TRpcStruct::RpcClass))
        static_cast<TRpcStruct*>(Root)->scrSetProperty(nullptr, iPropName, Value);
}

Variant TRpcResult::scrGetElement(std::string_view iPropName)
{
    TRpcBase* Root = ContentRoot();
    if (Root->IsA(&TRpcStruct::RpcClass))
        return TRpcStruct::scrGetElement(static_cast<TRpcStruct*>(Root), iPropName);
    if (Root->IsA(&TRpcArray::RpcClass))
        return TRpcArray::scrGetElement(static_cast<TRpcArray*>(Root), iPropName);
    return Variant::Null();
}

Variant TRpcResult::scrGetElementItem(std::string_view iPropName, std::span<const Variant> Args)
{
    TRpcBase* Root = ContentRoot();
    if (Root->IsA(&TRpcStruct::RpcClass))
        return TRpcStruct::scrGetElementItem(static_cast<TRpcStruct*>(Root), iPropName, Args);
    if (Root->IsA(&TRpcArray::RpcClass))
        return TRpcArray::scrGetElementItem(static_cast<TRpcArray*>(Root), iPropName, Args);
    return Variant::Null();
}
