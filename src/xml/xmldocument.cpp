#include "xmldocument.h"

#include "sysutils.h"
#include "typinfo.h"
#include "ustring.h"

#include <algorithm>

constinit const TClassInfo TxmlDocument::ClassInfo =
    MakeClassInfo<TxmlDocument>("TxmlDocument", &TxmlBase::ClassInfo);

TxmlDocument::TxmlDocument(TComponent* AOwner) : TxmlBase(AOwner) {}

TxmlDocument::~TxmlDocument()
{
    // The owned nodes go with the base classes; their removal notices find
    // no list any more.
    FItems.clear();
    fNameSpaceElement = nullptr;
}

TxmlItem* TxmlDocument::Items(int Index) const
{
    if (Index < 0 || Index >= Count())
        throw EListError("List index out of bounds (" + std::to_string(Index) + ")");
    return static_cast<TxmlItem*>(FItems[static_cast<std::size_t>(Index)]);
}

TxmlItem* TxmlDocument::DocumentElement() const
{
    return FItems.empty() ? nullptr : static_cast<TxmlItem*>(FItems.front());
}

void TxmlDocument::Notification(TComponent* AComponent, TOperation Operation)
{
    TxmlBase::Notification(AComponent, Operation);
    if (!AComponent || AComponent->Owner() != this)
        return;
    auto* Node = dynamic_cast<TxmlBase*>(AComponent);
    if (!Node || Node->ListKind() != TxmlListKind::Element)
        return;
    if (Operation == opInsert) {
        Node->FListHint = Count();
        FItems.push_back(Node);
        return;
    }
    const int I = IndexOfNode(Node);
    if (I < 0)
        return;
    FItems.erase(FItems.begin() + I);
    if (static_cast<TxmlBase*>(fNameSpaceElement) == Node)
        fNameSpaceElement = nullptr;
}

void TxmlDocument::NoNameSpaceElement() const
{
    throw Exception("Document has no nameSpaceElement");
}

std::string TxmlDocument::GetNameSpaceURI() const
{
    TxmlItem* Root = DocumentElement();
    return Root ? Root->NameSpaceURI() : std::string();
}

std::string TxmlDocument::FindNameSpaceID(std::string_view Uri) const
{
    TxmlItem* E = NameSpaceElement();
    if (!E)
        NoNameSpaceElement();
    return E->FindNameSpaceID(Uri, false);
}

std::string TxmlDocument::FindNameSpaceURI(std::string_view Prefix) const
{
    TxmlItem* E = NameSpaceElement();
    if (!E)
        NoNameSpaceElement();
    return E->FindNameSpaceURI(Prefix, false);
}

std::string TxmlDocument::AllocNameSpaceID(std::string_view Root, std::string_view Uri)
{
    TxmlItem* E = NameSpaceElement();
    if (!E)
        NoNameSpaceElement();
    return E->AllocNameSpaceID(Root, Uri, anlInTheNameSpaceElement);
}

std::string TxmlDocument::GetQualifiedName(std::string_view Uri, std::string_view LocalName)
{
    TxmlItem* E = NameSpaceElement();
    if (!E)
        NoNameSpaceElement();
    const std::string Prefix = E->AllocNameSpaceID({}, Uri, anlInTheNameSpaceElement);
    return Prefix.empty() ? std::string(LocalName) : Prefix + ":" + std::string(LocalName);
}

bool TxmlDocument::HasNameSpace(std::string_view Uri) const
{
    TxmlItem* E = NameSpaceElement();
    return E && E->FindNameSpaceAttribute(Uri, false);
}

void TxmlDocument::AddExcludeNameSpace(std::string_view Uri)
{
    if (!fExcludeNameSpaces)
        fExcludeNameSpaces = std::make_unique<std::vector<std::string>>();
    fExcludeNameSpaces->emplace_back(Uri);
}

bool TxmlDocument::ExcludeNameSpace(std::string_view Uri) const
{
    if (!fExcludeNameSpaces)
        return false;
    return std::any_of(fExcludeNameSpaces->begin(), fExcludeNameSpaces->end(),
                       [Uri](const std::string& U) { return SameText(U, Uri); });
}

std::string TxmlDocument::GetAsString() const
{
    std::string Result;
    for (TxmlBase* Node : FItems)
        Result += Node->GetAsString();
    return Result;
}

IxNode* TxmlDocument::getxNodeItem(int Index) const
{
    if (Index < 0 || Index >= Count())
        return nullptr;
    return FItems[static_cast<std::size_t>(Index)];
}

int TxmlDocument::IndexOfChild(const TxmlItem* Item) const
{
    return IndexOfNode(const_cast<TxmlItem*>(Item));
}

int TxmlDocument::IndexOfNode(IxNode* Node) const
{
    const auto* Object = dynamic_cast<const TxmlBase*>(Node);
    if (!Object)
        return -1;
    const int N = Count();
    int& Hint = Object->FListHint;
    if (Hint >= 0 && Hint < N && FItems[static_cast<std::size_t>(Hint)] == Object)
        return Hint;
    for (int I = 0; I < N; ++I)
        if (FItems[static_cast<std::size_t>(I)] == Object)
            return Hint = I;
    return -1;
}
