/*
 * Turns the server's XML replies about its live objects into documents whose elements are typed,
 * and orders them for display. A reply is copied through its text into a TxmlInstances or
 * TxmlProperties, whose GetItemClass decides the class made for each element name; the getters
 * then find those classes again by dynamic_cast. Attributes are read from the element at each
 * call, not kept in fields. Each instance owns the property document that LoadProperties fetched
 * for it, and the ordering functions return plain pointers into these documents, which must
 * outlive them.
 */
#include "proxyinstances.h"

#include "xmlhttpcaller.h"

#include "xmlrpcprs.h"

#include "xmldocstore.h"
#include "xmlescape.h"

#include "format.h"
#include "ustring.h"

#include <algorithm>

constinit const TClassInfo TxmlProxyDocument::ClassInfo =
    MakeClassInfo<TxmlProxyDocument>("TxmlProxyDocument", &TxmlDocument::ClassInfo);
constinit const TClassInfo TxmlInstance::ClassInfo =
    MakeClassInfo<TxmlInstance>("TxmlInstance", &TxmlItem::ClassInfo);
constinit const TClassInfo TxmlInstances::ClassInfo =
    MakeClassInfo<TxmlInstances>("TxmlInstances", &TxmlProxyDocument::ClassInfo);
constinit const TClassInfo TxmlRoleInstance::ClassInfo =
    MakeClassInfo<TxmlRoleInstance>("TxmlRoleInstance", &TxmlItem::ClassInfo);
constinit const TClassInfo TxmlPropertyInfo::ClassInfo =
    MakeClassInfo<TxmlPropertyInfo>("TxmlPropertyInfo", &TxmlItem::ClassInfo);
constinit const TClassInfo TxmlProperties::ClassInfo =
    MakeClassInfo<TxmlProperties>("TxmlProperties", &TxmlProxyDocument::ClassInfo);

namespace {

// Default is text because it goes through the same conversion as a value that is present, so it
// has to be a valid number itself.
int IntAttribute(const TxmlItem& Item, std::string_view Name, std::string_view Default)
{
    return StrToInt(Item.GetAttribute(Name, Default));
}

// Reading through 64 bits lets "4294967295" convert without overflow; the cast then keeps the low
// 32 bits, here FFFFFFFF, which is also what "-1" gives.
std::uint32_t UIntAttribute(const TxmlItem& Item, std::string_view Name)
{
    // Unsigned 32-bit: the text may exceed the signed range, its bits are kept.
    return static_cast<std::uint32_t>(StrToInt64(Item.GetAttribute(Name, "0")));
}

} // namespace

// Nothing in Into points back at Reply, as only a string passes between them, so the request
// holding the reply can be cleared as soon as this returns.
void CopyReplyDocument(TxmlDocument& Reply, TxmlDocument& Into)
{
    LoadfromString(Into, SaveToString(Reply));
}

TxmlProxyDocument::~TxmlProxyDocument() = default;

// ---------------------------------------------------------------- TxmlInstance

TxmlInstance::TxmlInstance(TComponent* AOwner) : TxmlItem(AOwner) {}
TxmlInstance::TxmlInstance(TComponent* AOwner, std::string_view ItemName) : TxmlItem(AOwner, ItemName) {}
// Constructors and destructor stand here and not in the class, because fDocument's unique_ptr
// needs the full TxmlProperties to delete it, and the header has only a forward declaration at
// that point.
TxmlInstance::~TxmlInstance() = default;

std::uint32_t TxmlInstance::ID() const { return UIntAttribute(*this, "Id"); }
std::uint32_t TxmlInstance::Context() const { return UIntAttribute(*this, "Context"); }
// Free text such as captions, URLs and values has its entities decoded; keys, class names and ids
// are handed out as AttributeValue gives them.
std::string TxmlInstance::Caption() const { return XmlDecodeEntities(AttributeValue("Caption")); }
int TxmlInstance::RefCount() const { return IntAttribute(*this, "RefCount", "0"); }
int TxmlInstance::RefTechnical() const { return IntAttribute(*this, "RefTech", "0"); }
int TxmlInstance::Transaction() const { return IntAttribute(*this, "Transaction", "0"); }
int TxmlInstance::TranContext() const { return IntAttribute(*this, "TranContext", "0"); }
int TxmlInstance::DataBaseCTX() const { return IntAttribute(*this, "DataBaseCTX", "0"); }
std::string TxmlInstance::DataBaseURL() const { return XmlDecodeEntities(AttributeValue("DataBaseURL")); }
int TxmlInstance::State() const { return IntAttribute(*this, "State", "0"); }

// The old properties are dropped before the call, so pointers taken earlier from getPropertyInfos
// must not be used after this starts, whether or not the call succeeds.
void TxmlInstance::LoadProperties(TXMLRPCHttpRequest& iHTMLRequest, std::string_view iServerURL)
{
    fDocument = std::make_unique<TxmlProperties>(nullptr);
    iHTMLRequest.Clear();
    try {
        iHTMLRequest.Request()->SetMethodCall("trace.instanceproperties");
        iHTMLRequest.Request()->Params()->AddStruct()->AddString("Key", InstanceKey());
        iHTMLRequest.XMLCall(iServerURL);
        // The reply belongs to the request, so it has to be copied before the Clear at the end.
        ReadProperties(*iHTMLRequest.XMLResponse());
    } catch (...) {
        fDocument = std::make_unique<TxmlProperties>(nullptr);
        iHTMLRequest.Clear();
        throw;
    }
    iHTMLRequest.Clear();
}

// Parses into a document of its own first: if the text cannot be loaded and raises, the present
// properties stay in place.
void TxmlInstance::ReadProperties(TxmlDocument& Reply)
{
    auto Loaded = std::make_unique<TxmlProperties>(nullptr);
    CopyReplyDocument(Reply, *Loaded);
    fDocument = std::move(Loaded);
}

// Counts the direct children of the root element, whatever their class; 0 when nothing was loaded
// or the document has no root.
int TxmlInstance::PropertyInfoCount() const
{
    TxmlItem* Top = fDocument ? fDocument->DocumentElement() : nullptr;
    return Top ? Top->Count() : 0;
}

TxmlPropertyInfo* TxmlInstance::getPropertyInfos(int Index) const
{
    // This also guards the dereference below: without a document or root the count is 0, so no
    // index passes.
    if (Index < 0 || Index >= PropertyInfoCount())
        return nullptr;
    return dynamic_cast<TxmlPropertyInfo*>(fDocument->DocumentElement()->Items(Index));
}

// --------------------------------------------------------------- TxmlInstances

TxmlInstances::~TxmlInstances() = default;

// Names are compared exactly. An element of another name becomes a plain TxmlItem, for which
// getInstances gives nullptr although InstanceCount counts it, so callers must test each result.
TClass TxmlInstances::GetItemClass(std::string_view Name) const
{
    if (Name == "instance")
        return &TxmlInstance::ClassInfo;
    return &TxmlItem::ClassInfo;
}

int TxmlInstances::InstanceCount() const
{
    TxmlItem* Top = DocumentElement();
    return Top ? Top->Count() : 0;
}

TxmlInstance* TxmlInstances::getInstances(int Index) const
{
    if (Index < 0 || Index >= InstanceCount())
        return nullptr;
    return dynamic_cast<TxmlInstance*>(DocumentElement()->Items(Index));
}

// ------------------------------------------------------------ TxmlRoleInstance

TxmlRoleInstance::~TxmlRoleInstance() = default;

// Gives the first matching child. The typed result depends on the owning document's GetItemClass
// having made a TxmlInstance for that name.
TxmlInstance* TxmlRoleInstance::Instance() const
{
    for (int I = 0; I < Count(); ++I)
        if (auto* Found = dynamic_cast<TxmlInstance*>(Items(I)); Found && Found->ItemName() == "instance")
            return Found;
    return nullptr;
}

// ------------------------------------------------------------ TxmlPropertyInfo

TxmlPropertyInfo::~TxmlPropertyInfo() = default;

// "Address:City" gives "Address". Without a colon find returns npos, and substr then yields the
// whole name.
std::string TxmlPropertyInfo::ParentName() const
{
    const std::string N = Name();
    return N.substr(0, N.find(':'));
}

// Splits at the first colon, so "A:B:C" gives "B:C"; a name without one comes back whole, the same
// as from ParentName.
std::string TxmlPropertyInfo::ChildName() const
{
    const std::string N = Name();
    const auto Colon = N.find(':');
    return Colon == std::string::npos ? N : N.substr(Colon + 1);
}

// The default is -1 and not 0 as for the other numbers, so an absent index can be told from index
// 0.
int TxmlPropertyInfo::InstanceIndex() const { return IntAttribute(*this, "InstanceIndex", "-1"); }
int TxmlPropertyInfo::ImageIndex() const { return IntAttribute(*this, "ImageIndex", "0"); }
std::string TxmlPropertyInfo::Value() const { return XmlDecodeEntities(AttributeValue("Value")); }
std::string TxmlPropertyInfo::HighBounds() const { return XmlDecodeEntities(AttributeValue("HighBounds")); }

TxmlItem* TxmlPropertyInfo::RoleInstances() const
{
    for (int I = 0; I < Count(); ++I)
        if (Items(I)->ItemName() == "roleinstances")
            return Items(I);
    return nullptr;
}

int TxmlPropertyInfo::RoleInstanceCount() const
{
    TxmlItem* Roles = RoleInstances();
    return Roles ? Roles->Count() : 0;
}

TxmlRoleInstance* TxmlPropertyInfo::getRoleInstances(int Index) const
{
    if (Index < 0 || Index >= RoleInstanceCount())
        return nullptr;
    return dynamic_cast<TxmlRoleInstance*>(RoleInstances()->Items(Index));
}

// -------------------------------------------------------------- TxmlProperties

TxmlProperties::~TxmlProperties() = default;

// "instance" is mapped here as well because a role instance holds its instance as a child element,
// and TxmlRoleInstance::Instance looks for that class. "roleinstances" has no class of its own and
// stays a TxmlItem.
TClass TxmlProperties::GetItemClass(std::string_view Name) const
{
    if (Name == "property")
        return &TxmlPropertyInfo::ClassInfo;
    if (Name == "instance")
        return &TxmlInstance::ClassInfo;
    if (Name == "roleinstance")
        return &TxmlRoleInstance::ClassInfo;
    return &TxmlItem::ClassInfo;
}

// ------------------------------------------------------------------- ordering

std::vector<TInstanceSession> GroupInstancesBySession(const TxmlInstances& Doc)
{
    std::vector<TInstanceSession> Sessions;
    for (int I = 0; I < Doc.InstanceCount(); ++I) {
        TxmlInstance* Item = Doc.getInstances(I);
        if (!Item)
            continue;
        const std::string Sid = Item->SessionID();
        // Ids are matched exactly here but sorted without regard to case below, so "ab" and "AB"
        // make two groups that end up side by side.
        auto Found = std::find_if(Sessions.begin(), Sessions.end(),
                                  [&](const TInstanceSession& S) { return S.SessionID == Sid; });
        if (Found == Sessions.end())
            Sessions.push_back({Sid, {Item}});
        else
            Found->Instances.push_back(Item);
    }
    std::stable_sort(Sessions.begin(), Sessions.end(), [](const TInstanceSession& A, const TInstanceSession& B) {
        return AnsiCompareText(A.SessionID, B.SessionID) < 0;
    });
    // The stable sort keeps instances of the same class in the order of the reply.
    for (TInstanceSession& S : Sessions)
        std::stable_sort(S.Instances.begin(), S.Instances.end(), [](TxmlInstance* A, TxmlInstance* B) {
            return AnsiCompareText(A->aClassName(), B->aClassName()) < 0;
        });
    return Sessions;
}

std::vector<TxmlPropertyInfo*> PropertiesToShow(const TxmlInstance& Instance)
{
    std::vector<std::pair<std::string, TxmlPropertyInfo*>> Keyed;
    for (int I = 0; I < Instance.PropertyInfoCount(); ++I) {
        TxmlPropertyInfo* Info = Instance.getPropertyInfos(I);
        if (!Info || Info->isRefOID() || Info->isFramework())
            continue;
        // The width of 3 makes text order follow number order: picture 7 gives "  7Name" and comes
        // before " 12Name". This holds up to 999.
        Keyed.emplace_back(Format("%3d%s", {Info->ImageIndex(), Info->Name()}), Info);
    }
    std::stable_sort(Keyed.begin(), Keyed.end(),
                     [](const auto& A, const auto& B) { return AnsiCompareText(A.first, B.first) < 0; });
    std::vector<TxmlPropertyInfo*> Result;
    // Two passes over the sorted list put parents first: a child with picture 5 sorts before its
    // parent with picture 20, yet lands after it in Result.
    for (const auto& [Key, Info] : Keyed)
        if (!Info->isChild())
            Result.push_back(Info);
    for (const auto& [Key, Info] : Keyed)
        if (Info->isChild())
            Result.push_back(Info);
    return Result;
}

// The id is widened to 64 bits so that one above 7FFFFFFF does not turn negative. Id 18 with 2
// references, class Order, OID 7 and caption Test reads "(  12:2) Order.7 (Test)".
std::string InstanceNodeText(const TxmlInstance& Instance)
{
    return Format("(%4x:%d) %s.%s (%s)", {static_cast<std::int64_t>(Instance.ID()), Instance.RefCount(),
                                          Instance.aClassName(), Instance.OID(), Instance.Caption()});
}
