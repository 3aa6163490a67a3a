// Script access to RPC values: structs, arrays, delegates and the document
// read and written by member name and index.

#include "rpcstruct.h"

#include <mutex>
#include <unordered_map>
#include <utility>
#include <vector>

#include "ustring.h"

// ============================================================ script access
Variant NodeToVariant(TRpcBase* Node)
{
    if (!Node)
        return Variant::Null();
    if (Node->IsA(&TrpcElement::RpcClass))
        return static_cast<TrpcElement*>(Node)->AsVariant();
    // Structs made in code have EmptyAsNull set; a walk through them must go
    // on, so every container answers as an object.
    Node->FScriptHeld = true;
    Variant V;
    V.SetCustom(varIscrExecute, static_cast<IscrExecute*>(Node));
    return V;
}

namespace {

// The nodes each container let go while a script might hold them, freed
// with the container. Trees may live on several threads, hence the lock.
// Never destroyed, so that containers freed at exit still find it.
class TKeptNodes
{
public:
    static TKeptNodes& Get()
    {
        static auto* Table = new TKeptNodes;
        return *Table;
    }
    void Keep(const TRpcBase* Holder, TRpcBase* Node)
    {
        std::lock_guard Lock(FLock);
        FNodes[Holder].push_back(Node);
    }
    std::vector<TRpcBase*> Take(const TRpcBase* Holder)
    {
        std::lock_guard Lock(FLock);
        auto It = FNodes.find(Holder);
        if (It == FNodes.end())
            return {};
        std::vector<TRpcBase*> Nodes = std::move(It->second);
        FNodes.erase(It);
        return Nodes;
    }

private:
    std::mutex FLock;
    std::unordered_map<const TRpcBase*, std::vector<TRpcBase*>> FNodes;
};

} // namespace

void TRpcBase::LetGo(TRpcBase* Node)
{
    Node->FOwner = nullptr;
    // Whether a script was given a node of the subtree, or one of its
    // containers keeps such nodes; walked without recursion, as deep as
    // trees built in code may be.
    bool MayBeHeld = false;
    std::vector<TRpcBase*> Pending{Node};
    while (!Pending.empty() && !MayBeHeld) {
        TRpcBase* N = Pending.back();
        Pending.pop_back();
        MayBeHeld = N->FScriptHeld || N->FKeepsLetGo;
        if (N->IsA(&TRpcStruct::RpcClass)) {
            const auto& Members = static_cast<TRpcStruct*>(N)->FItems;
            for (std::size_t I = 0; I < Members.size(); ++I)
                Pending.push_back(Members.Node(I));
        } else if (N->IsA(&TRpcBaseArray::RpcClass)) {
            for (TRpcBase* Item : static_cast<TRpcBaseArray*>(N)->FItems)
                Pending.push_back(Item);
        } else if (N->IsA(&TRpcDelegate::RpcClass) && static_cast<TRpcDelegate*>(N)->fContent) {
            Pending.push_back(static_cast<TRpcDelegate*>(N)->fContent);
        }
    }
    if (!MayBeHeld) {
        delete Node;
        return;
    }
    TKeptNodes::Get().Keep(this, Node);
    FKeepsLetGo = true;
}

void TRpcBase::FreeKept() noexcept
{
    FKeepsLetGo = false;
    for (TRpcBase* Node : TKeptNodes::Get().Take(this))
        delete Node;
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
    LetGo(Found);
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
