#pragma once

// The RPC value tree: scalar nodes, arrays, structs, parameter lists, faults
// and delegates, the JSON-RPC document that holds them, and the JSON parser
// that reads them. Owners free their nodes; the script interfaces are not
// reference-counted, but a node a script's variants still hold outlives its
// removal from the tree until the last of them goes. Nothing here starts a
// thread; the locks guard the saved values of changed scalars, kept apart
// from their nodes, and the table of the nodes scripts hold.

#include <atomic>
#include <cstdint>
#include <cstring>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "scrinterfaces.h"
#include "uq7cst.h"
#include "uq7tools.h"

#include "currency.h"
#include "datetime.h"
#include "nodearena.h"
#include "variants.h"

class TEncoding;
class TMemoryStream;
class TStream;
class TStrings;
class TxmlDocument;
class TRpcBase;
class TRpcResult;
class TRpcStruct;
class TRpcArray;
class TRpcBaseArray;
class TRpcParams;
class TRpcFault;
class TRpcDelegate;
class TScriptHolds;

// Nesting the parser accepts: deeper texts are refused, so that writing,
// copying and freeing a tree never recurse past it.
inline constexpr int MaxJsonNesting = 512;

// A class reference of the value tree: a node class the Add operations can
// create, and whether it derives from another.
struct TRpcNodeClass
{
    const char* Name;
    const TRpcNodeClass* Parent;
    TRpcBase* (*Create)(TRpcBase* aOwner);
    // Known from the depths at once most of the time: a tree's walk asks
    // it of every node.
    bool InheritsFrom(const TRpcNodeClass* Other) const
    {
        if (this == Other)
            return true;
        const unsigned Mine = Depth(), Theirs = Other->Depth();
        if (Mine <= Theirs)
            return false;
        const TRpcNodeClass* C = this;
        for (unsigned I = Mine; I > Theirs; --I)
            C = C->Parent;
        return C == Other;
    }
    // 1 for a class without a parent; worked out at the first call.
    unsigned Depth() const
    {
        unsigned D = FDepth.load(std::memory_order_relaxed);
        if (!D) {
            D = 1;
            for (const TRpcNodeClass* C = Parent; C; C = C->Parent)
                ++D;
            FDepth.store(D, std::memory_order_relaxed);
        }
        return D;
    }
    mutable std::atomic<unsigned> FDepth{0};
};
using TRpcBaseClass = const TRpcNodeClass*;
using TrpcElementClass = const TRpcNodeClass*;
using TRpcStructClass = const TRpcNodeClass*;
using TRpcArrayClass = const TRpcNodeClass*;
using TRpcDelegateClass = const TRpcNodeClass*;

// One byte, so that a scalar's flags and value share the base's last word.
enum TRpcObjectState : std::uint8_t { rpcoNone, rpcoInserted, rpcoModified };

class TRpcException : public EExceptionEx
{
public:
    using EExceptionEx::EExceptionEx;
    const char* ClassName() const override { return "TRpcException"; }
    bool InheritsFrom(std::string_view N) const override
    {
        return N == "TRpcException" || EExceptionEx::InheritsFrom(N);
    }
};

#define RPC_NODE_CLASS(Name)                                                                                          \
public:                                                                                                               \
    static const TRpcNodeClass RpcClass;                                                                              \
    TRpcBaseClass RpcClassType() const override { return &RpcClass; }

class TRpcBase : public TdummyInterfacedObject, public IscrExecuteCS
{
public:
    static const TRpcNodeClass RpcClass;
    virtual TRpcBaseClass RpcClassType() const { return &RpcClass; }
    bool IsA(TRpcBaseClass C) const { return RpcClassType()->InheritsFrom(C); }

    // What Init does, inline: a parse makes millions of nodes.
    explicit TRpcBase(TRpcBase* aOwner) : FOwner(aOwner) {}
    ~TRpcBase() override;
    TRpcBase(const TRpcBase&) = delete;
    TRpcBase& operator=(const TRpcBase&) = delete;

    // The nodes a parse makes are carved one after the other from pages of
    // 64 KB; a page counts its nodes and goes with the last of them, so a
    // node is freed by delete whatever its origin, and one moved to another
    // tree keeps only its page. Any other node comes from the heap.
    static void* operator new(std::size_t Size) { return TNodeArena::NewNode(Size); }
    static void operator delete(void* Block, std::size_t Size) noexcept { TNodeArena::FreeNode(Block, Size); }

    // 1-2: JSON. Out collects the text in UTF-8; the encoding is applied once
    // by whoever writes it to a stream.
    virtual void WriteJson(std::string& Out, bool OnlyResult);
    virtual void WriteJsonValue(std::string& Out);
    // 3-5
    virtual bool GetReadOnly();
    virtual std::string GetAsString();
    virtual void SetAsString(std::string_view Value);
    // 6-8
    virtual void FlagModified();
    virtual void ClearModified(bool Force);
    virtual void Init(TRpcBase* aOwner);
    // 9-11: script access; scalars, parameter lists and faults ignore writes
    // and answer Null.
    void scrSetProperty(TObject* Sender, std::string_view iPropName, const Variant& Value) override;
    Variant scrGetProperty(TObject* Sender, std::string_view iPropName) override;
    Variant scrExecMethod(TObject* Sender, std::string_view iMethodName, std::span<const Variant> Args) override;
    void scrSetPropertyCS(TObject* Sender, std::string_view iPropName, const Variant& Value) override
    {
        scrSetProperty(Sender, iPropName, Value);
    }
    Variant scrGetPropertyCS(TObject* Sender, std::string_view iPropName) override
    {
        return scrGetProperty(Sender, iPropName);
    }
    Variant scrExecMethodCS(TObject* Sender, std::string_view iMethodName, std::span<const Variant> Args) override
    {
        return scrExecMethod(Sender, iMethodName, Args);
    }
    // 12: the virtual constructor is RpcClassType()->Create.
    // 13-15
    virtual void Assign(TRpcBase* iSrc);
    virtual void SaveValue();
    virtual Variant ValueAsVariant();

    TRpcBase* Owner() const { return FOwner; }
    TRpcObjectState Modified() const { return FModified; }
    void SetModified(TRpcObjectState V) { FModified = V; }
    bool ReadOnly() { return GetReadOnly(); }
    std::string AsString() { return GetAsString(); }

    TRpcResult* GetDocument();
    // The node's JSON text (only the result).
    std::string SaveAsString();
    // The JSON in aEncoding (none: the document's, else UTF-16LE), wrapped as
    // jsonCb(...); when a callback is named; never a byte-order mark.
    void SaveToStream(TStream& o, std::string_view jsonCb, const TEncoding* aEncoding);
    void SaveToUnicodeStream(TStream& o, std::string_view jsonCb);
    static void WriteText(TStream& Stream, std::string_view Text, const TEncoding* Encoding);

    // The nodes taken out of their tree that are kept for the scripts
    // holding them, now: what scripts hold costs no more than that.
    static std::size_t ScriptKeptCount();

protected:
    // Frees a node out of its container's list, or of a container that goes
    // as a whole. A node a script's variants hold stays, out of any tree,
    // until the last of them goes, and so does one inside a node freed.
    static void FreeOwned(TRpcBase* Node);
    // Whether this is Other or lies inside it.
    bool IsWithin(const TRpcBase* Other) const;
    // Whether copying iSrc into this node changes iSrc on the way: one holds
    // the other. Asked at the top of a copy only: below it, the nodes copied
    // lie apart when the top ones do, and a deep tree is not walked up again
    // at each level.
    bool Overlaps(const TRpcBase* iSrc) const;
    // Open while a container copies its nodes into itself.
    class TCopyScope
    {
    public:
        TCopyScope();
        ~TCopyScope();
        TCopyScope(const TCopyScope&) = delete;
        TCopyScope& operator=(const TCopyScope&) = delete;
    };
    // Assign from a copy of iSrc made first.
    void AssignFromCopy(TRpcBase* iSrc);
    // Takes the node out of its owner's list, found by identity, and clears
    // the owner; FlagOwner: the owner is flagged modified.
    void TakeOutOfOwner(bool FlagOwner);

    friend class TRpcBaseArray;
    friend class TRpcArray;
    friend class TRpcParams;
    friend class TRpcStruct;
    friend class TRpcDelegate;
    friend class TRpcResult;
    friend class TJsonParser;

    TRpcBase* FOwner = nullptr;
    TRpcObjectState FModified = rpcoInserted;
    // A scalar's saved value differs from its value and is kept apart (see
    // rpcstruct.cpp); while false, the saved value is the value.
    bool FSavedApart = false;
    // Variants a script holds refer to the node (NodeToVariant); set and
    // cleared under the lock of the table that counts them.
    std::atomic<bool> FScriptHeld{false};
    // Out of any tree, kept for the scripts that hold it; freed with the
    // last of their variants.
    bool FKeptForScript = false;

private:
    friend class TScriptHolds;
};

// ------------------------------------------------------------- scalar kinds
class TrpcElement : public TRpcBase
{
    RPC_NODE_CLASS(TrpcElement)
public:
    using TRpcBase::TRpcBase;
    Variant AsVariant() { return ValueAsVariant(); }
    virtual void SetAsVariant(const Variant& Value) = 0;

    // The kind for a variant; a 64-bit integer outside 32 bits is a double.
    static TrpcElementClass GetElementClass(const Variant& Value);
    static TrpcElement* CreateElement(TRpcBase* iOwner, const Variant& Value);
};

class TRpcInt final : public TrpcElement
{
    RPC_NODE_CLASS(TRpcInt)
public:
    explicit TRpcInt(TRpcBase* aOwner) : TrpcElement(aOwner) {}
    ~TRpcInt() override;
    std::int32_t Value() const { return FValue; }
    void SetValue(std::int32_t V);
    void WriteJsonValue(std::string& Out) override;
    void Assign(TRpcBase* iSrc) override;
    void SaveValue() override;
    Variant ValueAsVariant() override { return Variant(FValue); }
    void SetAsVariant(const Variant& Value) override;

private:
    friend class TJsonParser;
    std::int32_t OldValue() const;
    std::int32_t FValue = 0;
};

// An integer outside 32 bits, as a JSON text holds one: kept to the unit
// rather than read as a double. Only the parser makes it; the Add operations
// keep to TRpcInt.
class TRpcInt64 final : public TrpcElement
{
    RPC_NODE_CLASS(TRpcInt64)
public:
    explicit TRpcInt64(TRpcBase* aOwner) : TrpcElement(aOwner) {}
    ~TRpcInt64() override;
    std::int64_t Value() const { return FValue; }
    void SetValue(std::int64_t V);
    void WriteJsonValue(std::string& Out) override;
    void Assign(TRpcBase* iSrc) override;
    void SaveValue() override;
    Variant ValueAsVariant() override { return Variant(static_cast<long long>(FValue)); }
    void SetAsVariant(const Variant& Value) override;

private:
    friend class TJsonParser;
    std::int64_t OldValue() const;
    std::int64_t FValue = 0;
};

class TRpcString : public TrpcElement
{
    RPC_NODE_CLASS(TRpcString)
public:
    explicit TRpcString(TRpcBase* aOwner) : TrpcElement(aOwner) {}
    ~TRpcString() override;
    // Valid until the value changes or the node goes.
    std::string_view Value() const
    {
        return {FSize <= InlineBytes ? FInline : FData, FSize};
    }
    void SetValue(std::string_view V);
    // The saved value, valid as Value() is.
    std::string_view OldValue() const;
    void WriteJsonValue(std::string& Out) override;
    std::string GetAsString() override { return std::string(Value()); }
    void SetAsString(std::string_view Value) override;
    void Assign(TRpcBase* iSrc) override;
    void SaveValue() override;
    Variant ValueAsVariant() override { return Variant(std::string(Value())); }
    void SetAsVariant(const Variant& Value) override;

private:
    friend class TRpcBase;
    friend class TJsonParser;
    // Replaces the bytes of the value, V possibly being a view of them.
    void PutValue(std::string_view V);
    void FreeText() noexcept;

    // Up to eight bytes are held in the node; longer texts in a block of
    // their own, carved from the parse's pages like the nodes: a reply's
    // many strings take no heap allocation and a node of 40 bytes.
    static constexpr std::uint32_t InlineBytes = sizeof(char*);
    std::uint32_t FSize = 0;
    union {
        char* FData;
        char FInline[InlineBytes];
    };
};

class TRpcBase64 final : public TRpcString
{
    RPC_NODE_CLASS(TRpcBase64)
public:
    using TRpcString::TRpcString;
};

class TRpcJsonString final : public TRpcString
{
    RPC_NODE_CLASS(TRpcJsonString)
public:
    using TRpcString::TRpcString;
    void WriteJsonValue(std::string& Out) override;
};

class TRpcDouble final : public TrpcElement
{
    RPC_NODE_CLASS(TRpcDouble)
public:
    explicit TRpcDouble(TRpcBase* aOwner) : TrpcElement(aOwner) {}
    ~TRpcDouble() override;
    double Value() const { return FValue; }
    void SetValue(double V);
    void WriteJsonValue(std::string& Out) override;
    void Assign(TRpcBase* iSrc) override;
    void SaveValue() override;
    Variant ValueAsVariant() override { return Variant(FValue); }
    void SetAsVariant(const Variant& Value) override;

private:
    friend class TJsonParser;
    double OldValue() const;
    double FValue = 0;
};

class TRpcCurrency : public TrpcElement
{
    RPC_NODE_CLASS(TRpcCurrency)
public:
    explicit TRpcCurrency(TRpcBase* aOwner) : TrpcElement(aOwner) {}
    Currency Value() const { return FValue; }
    void SetValue(Currency V);
    void WriteJsonValue(std::string& Out) override;
    void Assign(TRpcBase* iSrc) override;
    void SaveValue() override;
    Variant ValueAsVariant() override { return Variant(FValue); }
    void SetAsVariant(const Variant& Value) override;

private:
    Currency FValue{}, FOldValue{};
};

class TRpcDateTime : public TrpcElement
{
    RPC_NODE_CLASS(TRpcDateTime)
public:
    explicit TRpcDateTime(TRpcBase* aOwner) : TrpcElement(aOwner) {}
    TDateTime Value() const { return FValue; }
    void SetValue(TDateTime V);
    void WriteJsonValue(std::string& Out) override;
    void Assign(TRpcBase* iSrc) override;
    void SaveValue() override;
    Variant ValueAsVariant() override { return Variant::FromDate(FValue); }
    void SetAsVariant(const Variant& Value) override;

private:
    TDateTime FValue = 0, FOldValue = 0;
};

class TRpcBoolean final : public TrpcElement
{
    RPC_NODE_CLASS(TRpcBoolean)
public:
    explicit TRpcBoolean(TRpcBase* aOwner) : TrpcElement(aOwner) {}
    bool Value() const { return FValue; }
    void SetValue(bool V);
    void WriteJsonValue(std::string& Out) override;
    void Assign(TRpcBase* iSrc) override;
    void SaveValue() override;
    Variant ValueAsVariant() override { return Variant(FValue); }
    void SetAsVariant(const Variant& Value) override;

private:
    friend class TJsonParser;
    bool FValue = false, FOldValue = false;
};

// --------------------------------------------------------------- containers
class TRpcCollectionBase : public TRpcBase
{
    RPC_NODE_CLASS(TRpcCollectionBase)
public:
    using TRpcBase::TRpcBase;
    Variant ValueAsVariant() override { return Variant(std::string()); }
};

class TRpcBaseArray : public TRpcCollectionBase
{
    RPC_NODE_CLASS(TRpcBaseArray)
public:
    using TRpcCollectionBase::TRpcCollectionBase;
    ~TRpcBaseArray() override;

    void WriteJsonValue(std::string& Out) override;
    void Assign(TRpcBase* iSrc) override;
    void SaveValue() override;

    TRpcBase* AddItem(TRpcBaseClass iClass);
    TRpcInt* AddInt(std::int32_t Value);
    TRpcString* AddString(std::string_view Value);
    TRpcDouble* AddDouble(double Value);
    TRpcCurrency* AddCurrency(Currency Value);
    TRpcBoolean* AddBoolean(bool Value);
    TRpcDateTime* AddDateTime(TDateTime Value);
    TRpcJsonString* AddJsonString(std::string_view Value);
    TRpcBase64* AddBase64();
    TRpcArray* AddArray(TRpcArrayClass iClass = nullptr);
    TRpcStruct* AddStruct(TRpcStructClass iClass = nullptr);
    TRpcDelegate* AddDelegate(std::string_view iName, TRpcDelegateClass iClass = nullptr);
    TrpcElement* AddValue(const Variant& Value);
    // Appends the struct and becomes its one owner: it leaves the container
    // that held it (this one included), and an ownerless struct is this
    // array's to free. A struct that holds this array is refused
    // (TRpcException); nil adds nothing.
    void AddStructObject(TRpcStruct* iObject);
    TRpcStruct* InsertStruct(int index, TRpcStructClass iClass = nullptr);
    void RemoveAll();
    void RemoveByIndex(int index);
    void MoveItem(int index, TRpcBase* iItem);
    void MoveItems(TRpcBaseArray* dst);

    TRpcBase* GetValue(int Index) const
    {
        return Index < 0 || Index >= ValueCount() ? nullptr : FItems[static_cast<std::size_t>(Index)];
    }
    int ValueCount() const { return static_cast<int>(FItems.size()); }

    void DetachItem(TRpcBase* Item);

protected:
    friend class TRpcBase;
    friend class TRpcStruct;
    friend class TRpcResult;
    friend class TJsonParser;

    // The items in one block (its count and capacity, then the pointers),
    // carved from the parse's pages like the nodes: one pointer in the node
    // where a vector took three, and no heap allocation beside it.
    class TItems
    {
    public:
        TItems() = default;
        ~TItems() { Release(); }
        TItems(TItems&& Other) noexcept : FBlock(std::exchange(Other.FBlock, nullptr)) {}
        TItems& operator=(TItems&& Other) noexcept
        {
            if (this != &Other) {
                Release();
                FBlock = std::exchange(Other.FBlock, nullptr);
            }
            return *this;
        }

        std::size_t size() const { return FBlock ? FBlock->Count : 0; }
        bool empty() const { return size() == 0; }
        std::size_t capacity() const { return FBlock ? FBlock->Capacity : 0; }
        TRpcBase** begin() const { return FBlock ? Items() : nullptr; }
        TRpcBase** end() const { return FBlock ? Items() + FBlock->Count : nullptr; }
        TRpcBase*& operator[](std::size_t I) const { return Items()[I]; }
        TRpcBase* front() const { return Items()[0]; }
        TRpcBase* back() const { return Items()[FBlock->Count - 1]; }
        void push_back(TRpcBase* Node);
        void pop_back() { --FBlock->Count; }
        void insert(TRpcBase** At, TRpcBase* Node);
        void erase(TRpcBase** At);
        void clear() { Release(); }
        // Inline: the parser gives each array it opens room this way.
        void reserve(std::size_t Count)
        {
            if (Count > capacity())
                Resize(Count);
        }
        void shrink_to_fit();

    private:
        struct THead
        {
            std::uint32_t Count, Capacity;
        };
        TRpcBase** Items() const { return reinterpret_cast<TRpcBase**>(FBlock + 1); }
        void Resize(std::size_t Capacity);
        void Release();

        THead* FBlock = nullptr;
    };
    TItems FItems;

    // What the destructor frees: the items and their block.
    void FreeItems() noexcept;
};

class TRpcArray : public TRpcBaseArray
{
    RPC_NODE_CLASS(TRpcArray)
public:
    using TRpcBaseArray::TRpcBaseArray;
    static std::unique_ptr<TRpcArray> CreateFromString(std::string_view iText);
    static std::unique_ptr<TRpcArray> CreateFromFile(std::string_view iFileName);
    static std::unique_ptr<TRpcArray> CreateFromStream(TStream& ms, const TEncoding* iEncoding);
    void LoadFromString(std::string_view iText);
    void LoadFromFile(std::string_view iFileName);
    void DeleteLastItem();
    void SaveToStrings(TStrings& oList);
    void scrSetProperty(TObject* Sender, std::string_view iPropName, const Variant& Value) override;
    Variant scrGetProperty(TObject* Sender, std::string_view iPropName) override;
    Variant scrExecMethod(TObject* Sender, std::string_view iMethodName, std::span<const Variant> Args) override;
    // Null: an array has no named members.
    static Variant scrGetElement(TRpcArray* iArray, std::string_view iPropName);
    // The element at the index of the first argument, delegates named after
    // the index padding the array up to it unless it is read-only.
    static Variant scrGetElementItem(TRpcArray* iArray, std::string_view iPropName, std::span<const Variant> Args);
    // The same, except that an index one past the end gets a new array.
    static Variant scrGetArrayItem(TRpcArray* iArray, std::string_view iPropName, std::span<const Variant> Args);
};

class TRpcParams : public TRpcBaseArray
{
    RPC_NODE_CLASS(TRpcParams)
public:
    using TRpcBaseArray::TRpcBaseArray;
    // One struct holding S read as its member "data"; parse errors are raised.
    static std::unique_ptr<TRpcParams> CreateFromString(std::string_view S);
    bool GetReadOnly() override;
    void WriteJson(std::string& Out, bool OnlyResult) override;

private:
    friend class TRpcBase;
    friend class TRpcResult;
    // The document of a parameter list or fault; every node finds it at the
    // top of its owners (one pointer less per node than keeping it in each,
    // and none in the other arrays).
    TRpcResult* FDocument = nullptr;
};

class TRpcFault : public TRpcBaseArray
{
    RPC_NODE_CLASS(TRpcFault)
public:
    using TRpcBaseArray::TRpcBaseArray;
    std::int32_t getErrorCode();
    std::string getErrorMessage();
    void WriteJson(std::string& Out, bool OnlyResult) override;

private:
    friend class TRpcBase;
    friend class TRpcResult;
    TRpcResult* FDocument = nullptr;
};

class TRpcStruct : public TRpcCollectionBase
{
    RPC_NODE_CLASS(TRpcStruct)
public:
    using TRpcCollectionBase::TRpcCollectionBase;
    ~TRpcStruct() override;

    void WriteJsonValue(std::string& Out) override;
    void Init(TRpcBase* aOwner) override;
    void Assign(TRpcBase* iSrc) override;
    void SaveValue() override;

    bool EmptyAsNull() const { return FEmptyAsNull; }
    void SetEmptyAsNull(bool V) { FEmptyAsNull = V; }
    bool EmptyAsUnDefined() const { return FEmptyAsUnDefined; }
    void SetEmptyAsUnDefined(bool V) { FEmptyAsUnDefined = V; }

    TRpcBase* AddItem(std::string_view Key, TRpcBaseClass iClass);
    TRpcInt* AddInt(std::string_view Key, std::int32_t Value);
    TRpcDouble* AddDouble(std::string_view Key, double Value);
    TRpcBoolean* AddBoolean(std::string_view Key, bool Value);
    TRpcDateTime* AddDateTime(std::string_view Key, TDateTime Value);
    // A key ending with "[]" appends to the array of that name.
    TRpcString* AddString(std::string_view Key, std::string_view Value);
    TRpcJsonString* AddJsonString(std::string_view Key, std::string_view Value);
    TRpcBase64* AddBase64(std::string_view Key);
    TRpcArray* AddArray(std::string_view Key, TRpcArrayClass iClass = nullptr);
    TRpcStruct* AddStruct(std::string_view Key, TRpcStructClass iClass = nullptr);
    TrpcElement* AddVariant(std::string_view Key, const Variant& Value);

    TRpcBase* FindValue(std::string_view iName, int& Index) const;
    TRpcBase* FindValue(std::string_view iName) const;
    TRpcBase* GetValue(std::string_view iName) const { return FindValue(iName); }
    bool HasValue(std::string_view iName) const { return FindValue(iName) != nullptr; }
    bool isEmpty() const { return FItems.empty(); }
    int Count() const { return static_cast<int>(FItems.size()); }
    int NamesCount() const { return Count(); }
    std::string GetNames(int Index) const;
    TRpcBase* GetValueIndex(int Index) const
    {
        return Index < 0 || Index >= Count() ? nullptr : FItems.Node(static_cast<std::size_t>(Index));
    }
    TRpcBase* ValueFromIndex(int Index) const;

    std::string GetValuesAsString(std::string_view iName) const;
    std::int32_t GetValuesAsInteger(std::string_view iName) const;
    double GetValuesAsDouble(std::string_view iName) const;
    bool GetValuesAsBoolean(std::string_view iName) const;
    TDateTime GetValuesAsDateTime(std::string_view iName) const;

    void RemoveValue(std::string_view iName);
    // Takes this struct out of its owner without freeing it: the owner's
    // entry holding this very struct goes, whatever its name (Key names it;
    // an earlier member may share that name).
    void RemoveFromParent(std::string_view Key);

    TRpcBase* FindValueByKey(std::string_view aKey, char iSep);
    bool FindValueByKey(std::string_view aKey, std::string& aRslt, char iSep);
    bool Exists(std::string_view aKey, char iSep) { return FindValueByKey(aKey, iSep) != nullptr; }

    static bool StringIsStruct(std::string_view S);
    // JSON when S begins with "{" after blanks, else URL-encoded form text;
    // the errors of either are raised. The file and stream forms read JSON.
    static std::unique_ptr<TRpcStruct> CreateFromString(std::string_view S);
    static std::unique_ptr<TRpcStruct> CreateFromFile(std::string_view iFileName);
    static std::unique_ptr<TRpcStruct> CreateFromStream(TStream& ms, const TEncoding* aEncoding);
    // UTF-8 with its byte-order mark.
    void SaveToFile(std::string_view iFileName);

    void scrSetProperty(TObject* Sender, std::string_view iPropName, const Variant& Value) override;
    Variant scrGetProperty(TObject* Sender, std::string_view iPropName) override;
    Variant scrExecMethod(TObject* Sender, std::string_view iMethodName, std::span<const Variant> Args) override;
    // The member of that name, created as an empty struct unless read-only.
    static Variant scrGetElement(TRpcStruct* iStruct, std::string_view iPropName);
    // The item of the member array of that name, created unless read-only.
    static Variant scrGetElementItem(TRpcStruct* iStruct, std::string_view iPropName, std::span<const Variant> Args);

    void DetachItem(TRpcBase* Item);

private:
    friend class TRpcBase;
    friend class TJsonParser;
    // What a look-up learnt of a name, for appending a member of that name.
    struct TNameProbe
    {
        std::uint32_t Hash = 0;  // of the folded name, when the struct is indexed
        std::uint64_t Key = 0;   // TMembers::NameKey
        // The free slot of the index where a look-up that found nothing
        // stopped, while the index has room for one more: the member
        // appended next under that name goes there without a second search.
        std::size_t Slot = ~std::size_t(0);
    };
    // The first member of that name, by the index past a small count. Inline
    // up to the name keys: a parse asks it of every member.
    [[gnu::always_inline]] TRpcBase* FindMember(std::string_view Name, TNameProbe& Probe, int& Index) const
    {
        Index = -1;
        Probe.Hash = 0;
        if (FIndexed || FItems.size() > IndexedMemberCount)
            return FindIndexed(Name, Probe, Index); // an indexed struct keeps no keys
        Probe.Key = TMembers::NameKey(Name);
        return FItems.MayHold(Probe.Key) ? FindListed(Name, Index) : nullptr;
    }
    TRpcBase* FindIndexed(std::string_view Name, TNameProbe& Probe, int& Index) const;
    TRpcBase* FindListed(std::string_view Name, int& Index) const;
    void Append(std::string_view Name, TRpcBase* Node);
    [[gnu::always_inline]] void Append(std::string_view Name, TRpcBase* Node, const TNameProbe& Probe)
    {
        FItems.Append(Name, Node, Probe.Key, FIndexed);
        if (FIndexed)
            IndexLast(Probe);
    }
    // The last member goes into the index.
    void IndexLast(const TNameProbe& Probe);
    // Struct members are looked up by an index past this many.
    static constexpr std::size_t IndexedMemberCount = 16;
    void DeleteEntry(std::size_t Index);
    void DropIndex();
    // What the destructor frees: the index, the nodes and the block.
    void FreeMembers() noexcept;
    // Room for so many members in all, in the block and in the index.
    void Prepare(std::size_t Members, std::size_t NameBytes);
    // The index of the members, made at the first look-up past a small count.
    struct TNameIndex;
    TNameIndex* NameIndex() const;

    // The members in one block: their nodes, where each name ends, then the
    // names one after the other (12 bytes a member beside its name). A
    // struct's members take one allocation, carved from the parse's pages
    // like the nodes, and go at once. The block holds the name index of a
    // wide struct in place of the name keys a small one is tested with.
    class TMembers
    {
    public:
        TMembers() = default;
        ~TMembers();
        // Frees the block, not the nodes.
        void Clear() noexcept;
        TMembers(const TMembers&) = delete;
        TMembers& operator=(const TMembers&) = delete;

        std::size_t size() const { return FBlock ? FBlock->Count : 0; }
        bool empty() const { return size() == 0; }
        std::size_t capacity() const { return FBlock ? FBlock->Capacity : 0; }
        std::string_view Name(std::size_t I) const
        {
            const std::uint32_t* Ends = NameEnds();
            const std::uint32_t At = I ? Ends[I - 1] : 0;
            return {Names() + At, Ends[I] - At};
        }
        TRpcBase*& Node(std::size_t I) { return Nodes()[I]; }
        TRpcBase* Node(std::size_t I) const { return Nodes()[I]; }
        // Key is NameKey(Name); Indexed: the block holds an index.
        [[gnu::always_inline]] void Append(std::string_view Name, TRpcBase* Node, std::uint64_t Key, bool Indexed)
        {
            if (!FBlock || FBlock->Count == FBlock->Capacity || Name.size() > FBlock->NamesCapacity - FBlock->NamesUsed)
                Grow(Name.size());
            CopyShort(Names() + FBlock->NamesUsed, Name);
            if (!Indexed)
                FBlock->Keys.Keys |= Key;
            FBlock->NamesUsed += static_cast<std::uint32_t>(Name.size());
            Nodes()[FBlock->Count] = Node;
            NameEnds()[FBlock->Count] = FBlock->NamesUsed;
            ++FBlock->Count;
        }
        void Erase(std::size_t I);
        // Room for so many members and name bytes in all.
        void Reserve(std::size_t Members, std::size_t NameBytes);
        // Just the room the members take.
        void ShrinkToFit();
        std::size_t NameBytes() const { return FBlock ? FBlock->NamesUsed : 0; }
        // False when no member can have the name of that key, letter case
        // aside: a quick test on the length and the first, second and last
        // letters of ASCII names, two bits a name.
        bool MayHold(std::uint64_t Key) const
        {
            if (!FBlock)
                return false;
            const std::uint64_t Keys = FBlock->Keys.Keys;
            return Key == ~std::uint64_t(0) ? Keys != 0 : (Keys & Key) == Key;
        }
        // Two ASCII names the same but for letter case have one length, one
        // first, second and last letter; a name beyond ASCII may match others
        // in more ways. Inline for short names.
        static std::uint64_t NameKey(std::string_view Name)
        {
            const std::size_t N = Name.size();
            if (!N)
                return 1;
            if (N > 8)
                return LongNameKey(Name);
            // Every byte is in one of two loads that overlap.
            std::uint32_t Head, Tail;
            if (N >= 4) {
                std::memcpy(&Head, Name.data(), 4);
                std::memcpy(&Tail, Name.data() + N - 4, 4);
            } else {
                Head = static_cast<unsigned char>(Name[0]) | static_cast<unsigned char>(Name[N / 2]);
                Tail = static_cast<unsigned char>(Name[N - 1]);
            }
            return (Head | Tail) & 0x80808080u ? ~std::uint64_t(0) : AsciiNameKey(Name);
        }
        // The index instead of the keys, and back (the keys made again).
        TNameIndex* Index() const { return FBlock->Keys.Index; }
        // Const: a look-up makes the index, which leaves the members as they are.
        void SetIndex(TNameIndex* Index) const { FBlock->Keys.Index = Index; }
        // Every name may be there: the keys of the names are no longer known.
        void ForgetKeys() { FBlock->Keys.Keys = ~std::uint64_t(0); }

    private:
        // Copies a name; a short one in loads and stores that overlap, not byte by byte.
        static void CopyShort(char* To, std::string_view Name)
        {
            const char* From = Name.data();
            const std::size_t N = Name.size();
            if (N >= 8 && N <= 16) {
                std::uint64_t A, B;
                std::memcpy(&A, From, 8);
                std::memcpy(&B, From + N - 8, 8);
                std::memcpy(To, &A, 8);
                std::memcpy(To + N - 8, &B, 8);
            } else if (N >= 4 && N < 8) {
                std::uint32_t A, B;
                std::memcpy(&A, From, 4);
                std::memcpy(&B, From + N - 4, 4);
                std::memcpy(To, &A, 4);
                std::memcpy(To + N - 4, &B, 4);
            } else if (N > 0 && N < 4) {
                To[0] = From[0];
                To[N / 2] = From[N / 2];
                To[N - 1] = From[N - 1];
            } else if (N > 16) {
                std::memcpy(To, From, N);
            }
        }
        static std::uint64_t AsciiNameKey(std::string_view Name)
        {
            const unsigned First = static_cast<unsigned char>(Name.front()) | 0x20;
            const unsigned Second = static_cast<unsigned char>(Name[Name.size() > 1 ? 1 : 0]) | 0x20;
            const unsigned Last = static_cast<unsigned char>(Name.back()) | 0x20;
            return (std::uint64_t(1) << ((Name.size() * 7 + First + Last * 3) & 63)) |
                   (std::uint64_t(1) << ((Name.size() * 5 + Second * 3 + Last) & 63));
        }
        static std::uint64_t LongNameKey(std::string_view Name);
        void Grow(std::size_t NameSize);

        struct THead
        {
            std::uint32_t Count, Capacity, NamesUsed, NamesCapacity;
            union {
                std::uint64_t Keys;  // NameKey of every name added
                TNameIndex* Index;
            } Keys;
        };
        static std::size_t BlockSize(std::size_t Members, std::size_t NameBytes)
        {
            return sizeof(THead) + Members * (sizeof(TRpcBase*) + sizeof(std::uint32_t)) + NameBytes;
        }
        static TRpcBase** Nodes(THead* Block) { return reinterpret_cast<TRpcBase**>(Block + 1); }
        static std::uint32_t* NameEnds(THead* Block)
        {
            return reinterpret_cast<std::uint32_t*>(Nodes(Block) + Block->Capacity);
        }
        static char* Names(THead* Block) { return reinterpret_cast<char*>(NameEnds(Block) + Block->Capacity); }
        TRpcBase** Nodes() const { return Nodes(FBlock); }
        std::uint32_t* NameEnds() const { return NameEnds(FBlock); }
        char* Names() const { return Names(FBlock); }
        void Rebuild(std::size_t Members, std::size_t NameBytes);

        THead* FBlock = nullptr;
    };

    bool FEmptyAsNull = true;
    bool FEmptyAsUnDefined = false;
    // The members' block holds the name index.
    mutable bool FIndexed = false;
    TMembers FItems;
};

// The first member of each folded name: an open-addressed table of the
// position plus one (0: a free slot) in the low half of each slot and the
// name's hash in the high half.
struct TRpcStruct::TNameIndex
{
    std::vector<std::uint64_t> Slots;
    std::size_t Used = 0;
};

class TRpcDelegate : public TRpcBase
{
    RPC_NODE_CLASS(TRpcDelegate)
public:
    using TRpcBase::TRpcBase;
    ~TRpcDelegate() override;
    void WriteJsonValue(std::string& Out) override;
    void Assign(TRpcBase* iSrc) override;
    Variant ValueAsVariant() override { return Variant(std::string()); }

    const std::string& DelegateName() const { return fDelegateName; }
    void SetDelegateName(std::string_view V) { fDelegateName = V; }
    TRpcBase* Content() const;
    bool ContentIsUndefined() const { return !fContent; }
    bool ContentIsArray() const;
    bool ContentIsStruct() const;
    bool ContentIsElement() const;
    TRpcArray* ContentArray();
    TRpcStruct* ContentStruct();
    TrpcElement* ContentElement(const Variant& V);
    void scrSetProperty(TObject* Sender, std::string_view iPropName, const Variant& Value) override;
    Variant scrGetProperty(TObject* Sender, std::string_view iPropName) override;
    Variant scrExecMethod(TObject* Sender, std::string_view iMethodName, std::span<const Variant> Args) override;

private:
    friend class TRpcBase;
    TRpcBase* fContent = nullptr;
    std::string fDelegateName;
};

// The form of a node that scripts read: Null for none, a scalar's value,
// else a variant holding the node's IscrExecute.
Variant NodeToVariant(TRpcBase* Node);

// ----------------------------------------------------------------- document
enum TJsonOption : unsigned { joSaveOnAssign = 1, joGenerateEnvelope = 2, joAssignDelta = 4, joReadOnly = 8 };
using TJsonOptions = unsigned;

class TRpcResult : public TdummyInterfacedObject
{
public:
    TRpcResult();
    ~TRpcResult() override;
    TRpcResult(const TRpcResult&) = delete;
    TRpcResult& operator=(const TRpcResult&) = delete;

    virtual std::string EnvelopeHead();
    virtual void SaveAsJSONToStream(TStream& o, std::string_view jsonCb, bool iOnlyResult);
    virtual void SaveAsJSONToUnicodeStream(TStream& o, std::string_view jsonCb, bool iOnlyResult);
    virtual std::unique_ptr<TMemoryStream> SaveToStream(std::string_view jsonCb, bool iOnlyResult);
    virtual void LoadFromString(std::string_view iText);

    void Clear();
    TRpcFault* GetFault();
    TRpcParams* Params();
    bool HasParams() const { return FParams != nullptr; }
    bool ReadOnly() const { return (FOptions & joReadOnly) != 0; }
    void SetReadOnly(bool V) { FOptions = V ? (FOptions | joReadOnly) : (FOptions & ~joReadOnly); }
    bool IsError() const { return FFault_ != nullptr; }
    std::int32_t ErrorCode();
    std::string ErrorMessage();
    const std::string& Encoding() const { return FEncoding; }
    void SetEncoding(std::string_view V) { FEncoding = V; }
    const std::string& FileName() const { return FFileName; }
    void SetFileName(std::string_view V) { FFileName = V; }
    TJsonOptions Options() const { return FOptions; }
    void SetOptions(TJsonOptions V) { FOptions = V; }

    void Assign(TRpcResult* iSrc);
    void Merge(TRpcResult* iSrc);
    TRpcBase* ContentRoot();
    TRpcStruct* ContentStruct();
    TRpcArray* ContentArray();
    void EncodeError(std::int32_t iErrorCode, std::string_view iErrorString);
    static std::string ContentType(std::string_view iResponseFormat, std::string_view iEncoding);
    std::string ContentToString(std::string_view iResponseFormat, std::string_view iJsonCB);
    Variant FindValueByKey(std::string_view aKey, bool aMandatory);
    std::string SaveAsJson(bool iOnlyResult);
    std::string SaveToString();
    std::string CopyToClipBoard() { return SaveToString(); }
    void LoadFromFile(std::string_view iFileName);
    // The XML-RPC form; the caller frees it.
    TxmlDocument* SaveAsXml();

    // Script access to the first parameter.
    void scrSetElement(std::string_view iPropName, const Variant& Value);
    Variant scrGetElement(std::string_view iPropName);
    Variant scrGetElementItem(std::string_view iPropName, std::span<const Variant> Args);

private:
    void WriteJsonDocument(std::string& Out, std::string_view jsonCb, bool iOnlyResult);

    TRpcFault* FFault_ = nullptr;
    TRpcParams* FParams = nullptr;
    std::string FEncoding = "utf-8";
    std::string FFileName;
    TJsonOptions FOptions = joSaveOnAssign | joGenerateEnvelope;
};

// ------------------------------------------------------------------- parser
class TJsonParser : public TdummyInterfacedPersistent
{
public:
    explicit TJsonParser(TRpcResult* iResult);

    TRpcResult* rpcResult() const { return FrpcResult; }
    TRpcBase* ParentResult() const { return FParentResult; }
    void SetParentResult(TRpcBase* V) { FParentResult = V; }
    const std::string& ResultName() const { return FResultName; }
    void SetResultName(std::string_view V) { FResultName = V; }
    void SetStructTarget(TRpcStruct* V) { FrpcStruct = V; }
    void SetArrayTarget(TRpcArray* V) { FrpcArray = V; }

    void ParseString(std::string_view iText, std::string_view iEncoding = {});
    static std::string canonical(std::string_view iJsonText);
    void Assign(const TPersistent* value) override;
    void Merge(TJsonParser* value);

private:
    void ParseText(std::string_view Text);
    void Next();
    void AddCurrentValue();
    void AddText(TRpcStruct* S, TRpcBaseArray* A, std::string_view T);
    void AddWord(TRpcStruct* S, TRpcBaseArray* A, std::string_view T);
    template <class T>
    T* AddNewValue(TRpcStruct* S, TRpcBaseArray* A);
    void PrepareWide(TRpcStruct* S);
    void CreateJSonObject(char Opener);
    void CloseJSonObject();
    void SetCurrent(TRpcBase* Node, int IsArray = -1);
    void TakeName(std::string_view Token);
    std::size_t DecodeEscapes();
    std::size_t ReadEscape(char* Out);
    [[noreturn]] void Fail(std::string_view Message);

    std::size_t FCurrentIndex = 0;  // 0-based byte offset
    std::string_view FCurrentText;
    // The token read last: a view of the text, or of FTokenBuffer once an
    // escape in it was decoded.
    std::string_view FToken;
    std::string FTokenBuffer;
    std::size_t FTokenStart = 0;
    bool FTokenBuffered = false;
    bool FLastTokenString = false;
    bool FTokenIsEmptyString = false;
    // The member name waiting for its value, held the same way.
    std::string_view FName;
    std::string FNameBuffer;
    bool FHasPrecedent = false;
    int FCurrentState = -1;
    int FDepth = 0;
    // The kind of each container opened and not closed (1 an array).
    std::vector<std::int8_t> FKinds;
    // The size of the last struct and array closed at each depth: replies
    // repeat one shape, so the next one at that depth is given room for as
    // many from the start.
    std::vector<std::uint32_t> FLastStructSize, FLastArraySize, FLastNameBytes;
    // Past this many members, the size of the last wide struct at each depth.
    static constexpr std::size_t ShapeGuessLimit = 64;
    std::vector<std::uint32_t> FLastWideSize, FLastWideNameBytes;
    TRpcBase* FCurrent = nullptr;
    // FCurrent as the container it is.
    TRpcStruct* FCurrentStruct = nullptr;
    TRpcBaseArray* FCurrentArray = nullptr;
    TRpcBase* FStop = nullptr;
    TRpcResult* FrpcResult = nullptr;
    TRpcStruct* FrpcStruct = nullptr;
    TRpcArray* FrpcArray = nullptr;
    TRpcBase* FParentResult = nullptr;
    std::string FResultName;
};
