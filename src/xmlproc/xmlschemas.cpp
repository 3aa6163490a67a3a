#include "xmlschemas.h"
#include "xmlschemas_p.h"

#include "uq7tools.h"

#include "format.h"
#include "stackguard.h"
#include "sysutils.h"
#include "typinfo.h"
#include "ustring.h"

#include <algorithm>
#include <charconv>

constinit const TClassInfo TXMLAnnotateItem::ClassInfo =
    MakeClassInfo<TXMLAnnotateItem>("TXMLAnnotateItem", &TxmlItem::ClassInfo);
constinit const TClassInfo TXMLSchemaNode::ClassInfo =
    MakeClassInfo<TXMLSchemaNode>("TXMLSchemaNode", &TXMLAnnotateItem::ClassInfo);
constinit const TClassInfo TXMLAnnotation::ClassInfo =
    MakeClassInfo<TXMLAnnotation>("TXMLAnnotation", &TXMLSchemaNode::ClassInfo);
constinit const TClassInfo TXMLAppInfo::ClassInfo = MakeClassInfo<TXMLAppInfo>("TXMLAppInfo", &TXMLSchemaNode::ClassInfo);
constinit const TClassInfo TXMLDocumentation::ClassInfo =
    MakeClassInfo<TXMLDocumentation>("TXMLDocumentation", &TXMLSchemaNode::ClassInfo);
constinit const TClassInfo TXMLSchemaItem::ClassInfo =
    MakeClassInfo<TXMLSchemaItem>("TXMLSchemaItem", &TXMLSchemaNode::ClassInfo);
constinit const TClassInfo TXMLTypedSchemaItem::ClassInfo =
    MakeClassInfo<TXMLTypedSchemaItem>("TXMLTypedSchemaItem", &TXMLSchemaItem::ClassInfo);
constinit const TClassInfo TXMLAttributeDef::ClassInfo =
    MakeClassInfo<TXMLAttributeDef>("TXMLAttributeDef", &TXMLTypedSchemaItem::ClassInfo);
constinit const TClassInfo TXMLElementDef::ClassInfo =
    MakeClassInfo<TXMLElementDef>("TXMLElementDef", &TXMLTypedSchemaItem::ClassInfo);
constinit const TClassInfo TXMLTypeDef::ClassInfo = MakeClassInfo<TXMLTypeDef>("TXMLTypeDef", &TXMLSchemaItem::ClassInfo);
constinit const TClassInfo TXMLSimpleTypeDef::ClassInfo =
    MakeClassInfo<TXMLSimpleTypeDef>("TXMLSimpleTypeDef", &TXMLTypeDef::ClassInfo);
constinit const TClassInfo TXMLComplexTypeDef::ClassInfo =
    MakeClassInfo<TXMLComplexTypeDef>("TXMLComplexTypeDef", &TXMLTypeDef::ClassInfo);
constinit const TClassInfo TXMLElementDerivator::ClassInfo =
    MakeClassInfo<TXMLElementDerivator>("TXMLElementDerivator", &TXMLSchemaNode::ClassInfo);
constinit const TClassInfo TXMLTypeExtension::ClassInfo =
    MakeClassInfo<TXMLTypeExtension>("TXMLTypeExtension", &TXMLElementDerivator::ClassInfo);
constinit const TClassInfo TXMLTypeRestriction::ClassInfo =
    MakeClassInfo<TXMLTypeRestriction>("TXMLTypeRestriction", &TXMLElementDerivator::ClassInfo);
constinit const TClassInfo TXMLTypeList::ClassInfo =
    MakeClassInfo<TXMLTypeList>("TXMLTypeList", &TXMLElementDerivator::ClassInfo);
constinit const TClassInfo TXMLTypeUnion::ClassInfo =
    MakeClassInfo<TXMLTypeUnion>("TXMLTypeUnion", &TXMLElementDerivator::ClassInfo);
constinit const TClassInfo TXMLContentNode::ClassInfo =
    MakeClassInfo<TXMLContentNode>("TXMLContentNode", &TXMLSchemaNode::ClassInfo);
constinit const TClassInfo TXMLSimpleContent::ClassInfo =
    MakeClassInfo<TXMLSimpleContent>("TXMLSimpleContent", &TXMLContentNode::ClassInfo);
constinit const TClassInfo TXMLComplexContent::ClassInfo =
    MakeClassInfo<TXMLComplexContent>("TXMLComplexContent", &TXMLContentNode::ClassInfo);
constinit const TClassInfo TXMLRestrictionDef::ClassInfo =
    MakeClassInfo<TXMLRestrictionDef>("TXMLRestrictionDef", &TXMLSchemaNode::ClassInfo);

#define XMLSCHEMA_FACET_INFO(Name)                                                                             \
    constinit const TClassInfo Name::ClassInfo = MakeClassInfo<Name>(#Name, &TXMLRestrictionDef::ClassInfo)
XMLSCHEMA_FACET_INFO(TXMLRestrictionDefEnumeration);
XMLSCHEMA_FACET_INFO(TXMLRestrictionDefFractionDigits);
XMLSCHEMA_FACET_INFO(TXMLRestrictionDefLength);
XMLSCHEMA_FACET_INFO(TXMLRestrictionDefMaxExclusive);
XMLSCHEMA_FACET_INFO(TXMLRestrictionDefMaxInclusive);
XMLSCHEMA_FACET_INFO(TXMLRestrictionDefMaxLength);
XMLSCHEMA_FACET_INFO(TXMLRestrictionDefMinExclusive);
XMLSCHEMA_FACET_INFO(TXMLRestrictionDefMinInclusive);
XMLSCHEMA_FACET_INFO(TXMLRestrictionDefMinLength);
XMLSCHEMA_FACET_INFO(TXMLRestrictionDefPattern);
XMLSCHEMA_FACET_INFO(TXMLRestrictionDefTotalDigits);
XMLSCHEMA_FACET_INFO(TXMLRestrictionDefWhiteSpace);
#undef XMLSCHEMA_FACET_INFO

// ---------------------------------------------------------------- helpers

namespace xmlschemas_detail {

TxmlItem* NewChild(TxmlItem* Parent, TClass Class, std::string_view LocalName, std::string_view NsURI)
{
    std::string Prefix = NsURI.empty() ? std::string() : Parent->FindNameSpaceID(NsURI, true);
    std::string QName = Prefix.empty() ? std::string(LocalName) : Prefix + ":" + std::string(LocalName);
    // Made before it is put in place, so that the parent hears of a child
    // whose class is complete, as when the parser builds it.
    TxmlPtr<TxmlItem> Item(TxmlItem::CreateOfClass(Class, nullptr, QName));
    Parent->InsertComponent(Item.get());
    TxmlItem* Result = Item.release();
    if (!NsURI.empty() && Result->NameSpaceURI() != NsURI)
        Result->SetNameSpaceURI(NsURI);
    return Result;
}

TxmlItem* NthChildOfClass(const TxmlItem* Parent, TClass Class, int N)
{
    for (int I = 0; I < Parent->Count(); ++I) {
        TxmlItem* Child = Parent->Items(I);
        if (!Child->InheritsFrom(Class))
            continue;
        if (N-- == 0)
            return Child;
    }
    return nullptr;
}

int CountOfClass(const TxmlItem* Parent, TClass Class)
{
    int Count = 0;
    for (int I = 0; I < Parent->Count(); ++I)
        if (Parent->Items(I)->InheritsFrom(Class))
            ++Count;
    return Count;
}

namespace {

// The standard collapses the white space around an occurrence count.
std::string OccursText(const TxmlItem* Item, std::string_view Name)
{
    std::string Text = Item->AttributeValue(Name);
    const auto First = Text.find_first_not_of(" \t\r\n");
    if (First == std::string::npos)
        return {};
    return Text.substr(First, Text.find_last_not_of(" \t\r\n") - First + 1);
}

} // namespace

int ReadOccurs(const TxmlItem* Item, std::string_view Name, bool UnboundedIsMinusOne)
{
    const std::string Text = OccursText(Item, Name);
    if (Text.empty())
        return 1;
    if (UnboundedIsMinusOne && Text == "unbounded")
        return -1;
    int Value = 0;
    const auto [End, Ec] = std::from_chars(Text.data(), Text.data() + Text.size(), Value);
    if (Ec != std::errc() || End != Text.data() + Text.size())
        return 1;
    return Value;
}

std::string BoundPrefix(TxmlItem* Scope, std::string_view Uri, TxmlItem* Holder, std::string_view Root, bool DefaultOk)
{
    // Only a real declaration binds a prefix for other readers (the
    // targetNamespace attribute does not), and a prefix bound again nearer
    // the scope means the nearer namespace.
    std::vector<std::string> Seen;
    bool DefaultSeen = false;
    for (const TxmlItem* Item = Scope; Item; Item = Item->ItemParent()) {
        for (int I = 0; I < Item->AttributesCount(); ++I) {
            const TxmlAttribute* Att = Item->Attributes(I);
            const std::string_view Name = Att->QName();
            if (Name == "xmlns") {
                if (DefaultOk && !DefaultSeen && Att->Value() == Uri)
                    return {};
                DefaultSeen = true;
                continue;
            }
            if (!Name.starts_with("xmlns:"))
                continue;
            std::string Prefix(Name.substr(6));
            if (std::find(Seen.begin(), Seen.end(), Prefix) != Seen.end())
                continue;
            if (Att->Value() == Uri)
                return Prefix;
            Seen.push_back(std::move(Prefix));
        }
    }
    std::string Prefix(Root);
    for (int N = 1;
         std::find(Seen.begin(), Seen.end(), Prefix) != Seen.end() || Holder->HasAttribute("xmlns:" + Prefix); ++N)
        Prefix = std::string(Root) + std::to_string(N);
    Holder->AddNameSpaceDeclaration(Prefix, Uri);
    return Prefix;
}

} // namespace xmlschemas_detail

using namespace xmlschemas_detail;

bool IsUnboundedOccurs(const TxmlItem& Item) { return OccursText(&Item, "maxOccurs") == "unbounded"; }

std::string DerivationMethodName(TDerivationMethod Method)
{
    static constexpr const char* Names[] = {"dmNone", "dmExtension", "dmRestriction", "dmList", "dmUnion",
                                            "dmAnnotation"};
    return Names[static_cast<int>(Method)];
}

bool TSchemaChain::Contains(const void* Item) const
{
    return std::find(FItems.begin(), FItems.end(), Item) != FItems.end();
}

bool TSchemaChain::TooDeep() const
{
    return static_cast<int>(FItems.size()) >= FMaxDepth || StackLow(TStackReserve::Nested);
}

bool TSchemaChain::Enter(const void* Item)
{
    if (TooDeep() || Contains(Item))
        return false;
    FItems.push_back(Item);
    return true;
}

// ---------------------------------------------------------------- TXMLSchemaItemList

TXMLSchemaItemList::TXMLSchemaItemList(TComponent* AOwner) : fOwner(AOwner)
{
    Init();
}

void TXMLSchemaItemList::SetSorted(bool Value)
{
    if (Value && !fSorted)
        Sort([](void* A, void* B) {
            return CompareText(static_cast<TXMLSchemaItem*>(A)->Name(), static_cast<TXMLSchemaItem*>(B)->Name());
        });
    fSorted = Value;
}

int TXMLSchemaItemList::Search(std::string_view Name, bool& Found) const
{
    int L = 0;
    int H = Count();
    while (L < H) {
        const int M = (L + H) / 2;
        if (CompareText(getItem(M)->Name(), Name) < 0)
            L = M + 1;
        else
            H = M;
    }
    Found = L < Count() && CompareText(getItem(L)->Name(), Name) == 0;
    return L;
}

int TXMLSchemaItemList::Add(TXMLSchemaItem* Item)
{
    if (!fSorted)
        return TList::Add(Item);
    bool Found = false;
    const int Index = Search(Item->Name(), Found);
    if (Found && fDuplicates == dupIgnore)
        return Index;
    if (Found && fDuplicates == dupError)
        throw EListError("Duplicate Object");
    Insert(Index, Item);
    return Index;
}

int TXMLSchemaItemList::FindItem(TXMLSchemaItem* Item) const
{
    if (!Item)
        return -1;
    if (!fSorted)
        return IndexOf(Item);
    bool Found = false;
    for (int I = Search(Item->Name(), Found); Found && I < Count(); ++I) {
        if (getItem(I) == Item)
            return I;
        if (CompareText(getItem(I)->Name(), Item->Name()) != 0)
            break;
    }
    return -1;
}

TXMLSchemaItem* TXMLSchemaItemList::FindItem(std::string_view Name) const
{
    if (fSorted) {
        bool Found = false;
        const int I = Search(Name, Found);
        return Found ? getItem(I) : nullptr;
    }
    for (int I = 0; I < Count(); ++I)
        if (SameText(getItem(I)->Name(), Name))
            return getItem(I);
    return nullptr;
}

void TXMLSchemaItemList::Notify(void* Item, TListNotification Action)
{
    TList::Notify(Item, Action);
    if (OnChange)
        OnChange(this, Action, static_cast<TXMLSchemaItem*>(Item));
}

// ---------------------------------------------------------------- TXMLAnnotateItem

TXMLAnnotation* TXMLAnnotateItem::Annotation() const
{
    return static_cast<TXMLAnnotation*>(NthChildOfClass(this, &TXMLAnnotation::ClassInfo, 0));
}

TXMLAnnotation* TXMLAnnotateItem::AddAnnotation()
{
    if (TXMLAnnotation* A = Annotation())
        return A;
    return static_cast<TXMLAnnotation*>(NewChild(this, &TXMLAnnotation::ClassInfo, "annotation", NameSpaceURI()));
}

std::string TXMLAnnotateItem::Documentation()
{
    TXMLDocumentation* D = FindDocumentation(GetLanguage(), GetDocSource());
    return D ? D->TrimText() : std::string();
}

void TXMLAnnotateItem::SetDocumentation(std::string_view Value)
{
    if (Value.empty())
        DeleteDocumentation(GetLanguage(), GetDocSource());
    else
        AddDocumentation(GetLanguage(), GetDocSource(), Value);
}

TXMLAppInfo* TXMLAnnotateItem::FindApplicationInfo(std::string_view iSource) const
{
    TXMLAnnotation* A = Annotation();
    if (!A)
        return nullptr;
    for (int I = 0; I < A->Count(); ++I) {
        auto* Info = dynamic_cast<TXMLAppInfo*>(A->Items(I));
        if (Info && Info->Source() == iSource)
            return Info;
    }
    return nullptr;
}

TXMLAppInfo* TXMLAnnotateItem::AddApplicationInfo(TXMLAppInfoClass iClass, std::string_view iSource)
{
    TXMLAnnotation* A = AddAnnotation();
    auto* Info = dynamic_cast<TXMLAppInfo*>(
        NewChild(A, iClass ? iClass : &TXMLAppInfo::ClassInfo, "appinfo", NameSpaceURI()));
    if (!Info)
        throw EInvalidCast("Invalid class typecast");
    if (!iSource.empty())
        Info->SetSource(iSource);
    return Info;
}

TXMLAppInfo* TXMLAnnotateItem::AddApplicationInfo(std::string_view iSource)
{
    if (TXMLAppInfo* Info = FindApplicationInfo(iSource))
        return Info;
    return AddApplicationInfo(&TXMLAppInfo::ClassInfo, iSource);
}

void TXMLAnnotateItem::DeleteApplicationInfo(std::string_view iSource)
{
    TXMLAnnotation* A = Annotation();
    if (!A)
        return;
    for (int I = A->Count(); I-- > 0;) {
        auto* Info = dynamic_cast<TXMLAppInfo*>(A->Items(I));
        if (Info && Info->Source() == iSource) {
            Info->Free();
            return;
        }
    }
}

TXMLDocumentation* TXMLAnnotateItem::FindDocumentation(std::string_view iLanguage, std::string_view iSource) const
{
    TXMLAnnotation* A = Annotation();
    if (!A)
        return nullptr;
    for (int I = 0; I < A->Count(); ++I) {
        auto* Doc = dynamic_cast<TXMLDocumentation*>(A->Items(I));
        if (!Doc || Doc->AttributeValue("source") != iSource)
            continue;
        if (iLanguage.empty() || !Doc->HasAttribute("xml:lang") || Doc->AttributeValue("xml:lang") == iLanguage)
            return Doc;
    }
    return nullptr;
}

TXMLDocumentation* TXMLAnnotateItem::AddDocumentation(std::string_view iLanguage, std::string_view iSource,
                                                      std::string_view iText)
{
    if (TXMLDocumentation* Doc = FindDocumentation(iLanguage, iSource)) {
        Doc->SetText(ExtractRtfText(iText));
        return Doc;
    }
    TXMLAnnotation* A = AddAnnotation();
    auto* Doc = static_cast<TXMLDocumentation*>(
        NewChild(A, &TXMLDocumentation::ClassInfo, "documentation", NameSpaceURI()));
    if (!iLanguage.empty())
        Doc->AddAttribute("xml:lang", iLanguage);
    if (!iSource.empty())
        Doc->AddAttribute("source", iSource);
    Doc->SetText(ExtractRtfText(iText));
    return Doc;
}

void TXMLAnnotateItem::DeleteDocumentation(std::string_view iLanguage, std::string_view iSource)
{
    TXMLAnnotation* A = Annotation();
    if (!A)
        return;
    for (int I = A->Count(); I-- > 0;) {
        auto* Doc = dynamic_cast<TXMLDocumentation*>(A->Items(I));
        if (!Doc || Doc->AttributeValue("source") != iSource)
            continue;
        if (!iLanguage.empty() && Doc->AttributeValue("xml:lang") != iLanguage)
            continue;
        Doc->Free();
        return;
    }
}

// ---------------------------------------------------------------- annotations

bool TXMLAnnotation::GetCanSave() const
{
    if (!TXMLSchemaNode::GetCanSave())
        return false;
    auto* Doc = dynamic_cast<TxmlSchemaDocument*>(Document());
    if (Doc && !Doc->SaveAnnotations())
        return false;
    return ItemToSaveCount() > 0;
}

bool TXMLAppInfo::GetCanSave() const
{
    if (!TXMLSchemaNode::GetCanSave())
        return false;
    auto* Doc = dynamic_cast<TxmlSchemaDocument*>(Document());
    return !Doc || Doc->SaveAppInfos();
}

void TXMLAppInfo::Notification(TComponent* AComponent, TOperation Operation)
{
    TXMLSchemaNode::Notification(AComponent, Operation);
    TxmlItem* Annot = ItemParent();
    TxmlItem* Target = Annot ? Annot->ItemParent() : nullptr;
    if (auto* Sink = dynamic_cast<ISchemaNotificationSink*>(Target)) {
        TIntfPtr<ISchemaNotificationSink> Hold(Sink);
        Sink->SchemaNotification(AComponent, Operation);
    }
}

// ---------------------------------------------------------------- TXMLSchemaNode

TXMLSchemaDef* TXMLSchemaNode::SchemaDef() const
{
    for (const TxmlItem* Item = this; Item; Item = Item->ItemParent())
        if (auto* S = dynamic_cast<const TXMLSchemaDef*>(Item))
            return const_cast<TXMLSchemaDef*>(S);
    return nullptr;
}

TxmlSchemaDocument* xmlschemas_detail::OutermostSchemaDocument(const TComponent* From)
{
    TxmlSchemaDocument* Result = nullptr;
    for (const TComponent* C = From; C; C = C->Owner())
        if (auto* D = dynamic_cast<const TxmlSchemaDocument*>(C))
            Result = const_cast<TxmlSchemaDocument*>(D);
    return Result;
}

TxmlSchemaDocument* TXMLSchemaNode::SchemaDocument() const
{
    return OutermostSchemaDocument(this);
}

std::string TXMLSchemaNode::GetLanguage() const
{
    TXMLSchemaDef* S = SchemaDef();
    return S ? S->GetLanguage() : std::string("en");
}

TxmlItem* TXMLSchemaNode::FirstChildOfClass(TClass Class) const
{
    return NthChildOfClass(this, Class, 0);
}

int TXMLSchemaNode::ChildCountOfClass(TClass Class) const
{
    return CountOfClass(this, Class);
}

TxmlItem* TXMLSchemaNode::ChildOfClass(TClass Class, int N) const
{
    return xmlschemas_detail::NthChildOfClass(this, Class, N);
}

TXMLTypeDef* TXMLSchemaNode::FindDataType(std::string_view iQName) const
{
    if (iQName.empty())
        return nullptr;
    const std::string Uri = FindNameSpaceURI(ExtractNameSpaceID(iQName), true);
    return FindDataType(Uri, ExtractLocalName(iQName));
}

TXMLTypeDef* TXMLSchemaNode::FindDataType(std::string_view iNameSpaceURI, std::string_view iLocalName) const
{
    TxmlSchemaDocument* Doc = SchemaDocument();
    return Doc ? Doc->FindDataType(iNameSpaceURI, iLocalName) : nullptr;
}

void TXMLSchemaNode::SetTypeRefAttribute(std::string_view iName, std::string_view iQName)
{
    if (iQName.empty()) {
        AddAttribute(iName, "");
        return;
    }
    if (TXMLTypeDef* Type = FindDataType(iQName)) {
        SetTypeAttribute(iName, Type);
        return;
    }
    // A name not found is kept as written: a made-up prefix would be one
    // that nothing declares.
    AddAttribute(iName, iQName);
}

void TXMLSchemaNode::SetTypeAttribute(std::string_view iName, TXMLTypeDef* iType)
{
    if (!iType) {
        AddAttribute(iName, "");
        return;
    }
    const std::string Ns = iType->TargetNameSpace();
    const std::string Local = ExtractLocalName(iType->Name());
    // A type without namespace is named bare: a prefix cannot be bound to
    // no namespace.
    if (Ns == NoTargetNameSpace) {
        AddAttribute(iName, Local);
        return;
    }
    const std::string Prefix = TypeRefPrefix(Ns);
    AddAttribute(iName, Prefix.empty() ? Local : Prefix + ":" + Local);
}

std::string TXMLSchemaNode::TypeRefPrefix(std::string_view iNameSpaceURI)
{
    TxmlItem* Holder = SchemaDef();
    return BoundPrefix(this, iNameSpaceURI, Holder ? Holder : this, "tns", /*DefaultOk=*/true);
}

std::string TXMLSchemaNode::SchemaPath() const
{
    std::string Path = GetCaption();
    for (TxmlItem* P = ItemParent(); P; P = P->ItemParent()) {
        auto* Node = dynamic_cast<TXMLSchemaNode*>(P);
        if (!Node)
            break;
        Path = Node->GetCaption() + "/" + Path;
    }
    return Path;
}

bool TXMLSchemaNode::SchemaCheck(bool Condition, std::string_view Code, std::string_view Msg, ISchemaContext* Ctx,
                                 bool StopOnError)
{
    if (!Condition && Ctx) {
        TIntfPtr<ISchemaContext> Hold(Ctx);
        Ctx->AddMessage(Format("%s %s %s", {std::string(Code), SchemaPath(), std::string(Msg)}));
    }
    return Condition || !StopOnError;
}

std::string TXMLSchemaNode::GetCaption() const
{
    return ClassName();
}

int TXMLSchemaNode::Validate(TxmlItem*, ISchemaValidate*, int)
{
    return 0;
}

bool TXMLSchemaNode::Generate(TxmlBase*, ISchemaGenerate*, TXMLSchemaItem*)
{
    Assert(false, "TXMLSchemaNode.Generate " + std::string(ClassName()));
    return false;
}

void TXMLSchemaNode::BuildModel(ISchemaBuildModel*, TXMLTypeDef*) {}

// ---------------------------------------------------------------- TXMLSchemaItem

void TXMLSchemaItem::SetName(std::string_view Value)
{
    const std::string Old = Name();
    if (Old == Value || !CanRename(Value))
        return;
    setAttValue("name", Value);
    NameChanged(Old, Value);
}

void TXMLSchemaItem::SetRefName(std::string_view Value)
{
    AddAttribute("ref", Value);
}

TXMLSchemaItem* TXMLSchemaItem::RefItem() const
{
    TXMLSchemaDef* S = SchemaDef();
    return S ? S->FindGlobal(RefName()) : nullptr;
}

void TXMLSchemaItem::SetRefItem(TXMLSchemaItem* Value)
{
    SetRefName(Value ? Value->Name() : std::string());
}

bool TXMLSchemaItem::IsGlobal() const
{
    return dynamic_cast<TXMLSchemaDef*>(ItemParent()) != nullptr;
}

std::string TXMLSchemaItem::TargetNameSpace() const
{
    const std::string N = Name();
    if (N.find(':') != std::string::npos)
        return FindNameSpaceURI(ExtractNameSpaceID(N), true);
    TXMLSchemaDef* S = SchemaDef();
    return S ? S->TargetNamespace() : std::string(NoTargetNameSpace);
}

void TXMLSchemaItem::RemoveAnnotation()
{
    if (TXMLAnnotation* A = Annotation())
        A->Free();
}

std::string TXMLSchemaItem::GetCaption() const
{
    const std::string N = Name();
    return N.empty() ? std::string(ClassName()) : std::string(ClassName()) + "." + N;
}

void TXMLSchemaItem::ItemLoaded()
{
    TXMLSchemaNode::ItemLoaded();
    const std::string N = Name();
    NameChanged(N, N);
}

// ---------------------------------------------------------------- TXMLTypedSchemaItem

void TXMLTypedSchemaItem::SetDataTypeName(std::string_view Value)
{
    if (DataTypeName() == Value)
        return;
    DataTypeChanging(Value);
    SetTypeRefAttribute("type", Value);
    DataTypeChanged(Value);
}

void TXMLTypedSchemaItem::SetDataType(TXMLTypeDef* Value)
{
    SetTypeAttribute("type", Value);
    DataTypeChanged(DataTypeName());
}

TXMLTypeDef* TXMLTypedSchemaItem::GetDataType() const
{
    return FindDataType(DataTypeName());
}

TXMLTypeDef* TXMLTypedSchemaItem::AnonymousDataTypeNode() const
{
    return static_cast<TXMLTypeDef*>(NthChildOfClass(this, &TXMLTypeDef::ClassInfo, 0));
}

void TXMLTypedSchemaItem::RemoveTypeInfo()
{
    SetDataTypeName("");
    if (TXMLTypeDef* T = AnonymousDataTypeNode())
        T->Free();
}

TFormChoice TXMLTypedSchemaItem::Form() const
{
    const std::string F = AttributeValue("form");
    if (!F.empty())
        return F == "qualified" ? fcQualified : fcUnqualified;
    TXMLSchemaDef* S = SchemaDef();
    if (!S)
        return fcUnqualified;
    return dynamic_cast<const TXMLAttributeDef*>(this) ? S->AttributeFormDefault() : S->ElementFormDefault();
}

void TXMLTypedSchemaItem::SetForm(TFormChoice Value)
{
    AddAttribute("form", Value == fcQualified ? "qualified" : "unqualified");
}

bool TXMLTypedSchemaItem::HaveToGenerate() const
{
    if (dynamic_cast<TXMLChoice*>(ItemParent()))
        return false;
    return GetMinOccurs() > 0;
}

bool TXMLTypedSchemaItem::IsModelRepeating() const
{
    if (IsRepeating())
        return true;
    auto* C = dynamic_cast<TXMLElementCompositor*>(ItemParent());
    return C && C->IsRepeating();
}

void TXMLTypedSchemaItem::ItemLoaded()
{
    TXMLSchemaItem::ItemLoaded();
    DataTypeChanged(DataTypeName());
}

TxmlItem* TXMLTypedSchemaItem::CreateInstanceNode(TxmlBase* iNode, ISchemaGenerate*, TXMLTypeDef*, std::string_view)
{
    auto* Item = dynamic_cast<TxmlItem*>(iNode);
    Assert(Item != nullptr, "TxmlItem expected");
    return Item;
}

bool TXMLTypedSchemaItem::GetInstanceValue(TxmlItem*, ISchemaContext*, std::string& Value)
{
    Value.clear();
    return false;
}

int TXMLTypedSchemaItem::ValidateInstance(TxmlItem*, ISchemaValidate*, int)
{
    return 0;
}

std::string TXMLTypedSchemaItem::GetAnonymousTypeName() const
{
    TXMLTypeDef* T = DataType();
    Assert(!(T && T->IsBuiltInType()), "GetAnonymousDataTypeName on BuiltInType");
    Assert(isAnonymousDataType(), "Echec de l'assertion");
    for (TxmlItem* P = ItemParent(); P; P = P->ItemParent()) {
        auto* Type = dynamic_cast<TXMLTypeDef*>(P);
        if (Type && !Type->Name().empty())
            return Type->Name() + "_" + Name();
    }
    return Name();
}

TXMLTypeDef* TXMLTypedSchemaItem::GetInstanceDatatype(ISchemaContext* iCtx)
{
    TIntfPtr<ISchemaContext> Hold(iCtx);
    if (TXMLTypeDef* Anonymous = AnonymousDataTypeNode())
        return Anonymous;
    const std::string TypeName = DataTypeName();
    if (TypeName.empty())
        return nullptr;
    TXMLTypeDef* T = FindDataType(TypeName);
    if (!T)
        SchemaCheck(false, "E001", Format("Missing DataType %s", {TypeName}), iCtx, false);
    return T;
}

// ---------------------------------------------------------------- TXMLAttributeDef

std::string TXMLAttributeDef::Use() const
{
    const std::string U = AttributeValue("use");
    return U.empty() ? std::string("optional") : U;
}

std::string TXMLAttributeDef::GetCaption() const
{
    return "Attribute(\"" + Name() + "\")";
}

TxmlItem* TXMLAttributeDef::CreateInstanceNode(TxmlBase* iNode, ISchemaGenerate*, TXMLTypeDef*,
                                               std::string_view iValue)
{
    auto* Item = dynamic_cast<TxmlItem*>(iNode);
    Assert(Item != nullptr, "TxmlItem expected");
    const std::string U = Use();
    const bool Write = (U == "optional" && !iValue.empty()) || (U != "optional" && U != "prohibited");
    if (!Write)
        return nullptr;
    const std::string Ns = TargetNameSpace();
    if (!IsQualified() || Ns == NoTargetNameSpace) {
        Item->AddAttribute(Name(), iValue);
        return Item;
    }
    // The default namespace does not reach attributes: a qualified one
    // needs a prefix, declared on the instance's root when none is bound.
    TxmlItem* Root = Item;
    while (Root->ItemParent())
        Root = Root->ItemParent();
    const std::string Prefix = BoundPrefix(Item, Ns, Root, "ns", /*DefaultOk=*/false);
    Item->AddAttribute(Prefix + ":" + ExtractLocalName(Name()), iValue);
    return Item;
}

bool TXMLAttributeDef::GetInstanceValue(TxmlItem* iElement, ISchemaContext*, std::string& Value)
{
    Value.clear();
    if (!iElement)
        return true;
    const std::string Ns = TargetNameSpace();
    if (IsQualified() && Ns != NoTargetNameSpace)
        Value = iElement->GetAttribute(Ns, ExtractLocalName(Name()), "");
    else
        Value = iElement->AttributeValue(Name());
    return true;
}

bool TXMLAttributeDef::IsQualified() const
{
    // A global attribute always belongs to the target namespace.
    return IsGlobal() || Form() == fcQualified;
}

// ---------------------------------------------------------------- TXMLElementDef

TXMLTypeDef* TXMLElementDef::GetDataType() const
{
    const std::string T = DataTypeName();
    if (!T.empty())
        return FindDataType(T);
    return AnonymousDataTypeNode();
}

bool TXMLElementDef::isSubstitutionOf(std::string_view iNameSpaceURI, std::string_view iName) const
{
    const std::string G = SubstitutionGroup();
    if (G.empty())
        return false;
    // A name without prefix is in the default namespace declared in scope,
    // none when there is none, as every qualified name of a schema.
    std::string Uri = FindNameSpaceURI(ExtractNameSpaceID(G), true);
    if (Uri.empty())
        Uri = NoTargetNameSpace;
    return Uri == iNameSpaceURI && ExtractLocalName(G) == iName;
}

int TXMLElementDef::SubstituateElementCount() const
{
    TXMLSchemaDef* S = SchemaDef();
    return S ? S->GetSubsitutionGroup(TargetNameSpace(), Name(), nullptr) : 0;
}

TXMLElementDef* TXMLElementDef::getSubstituateElement(int Index) const
{
    TXMLSchemaDef* S = SchemaDef();
    return S ? S->GetSubsitutionGroupElement(TargetNameSpace(), Name(), Index) : nullptr;
}

TBlockTypes TXMLElementDef::ReadBlockTypes(std::string_view Name) const
{
    std::string Text = AttributeValue(Name);
    if (Text.empty()) {
        TXMLSchemaDef* S = SchemaDef();
        Text = S ? S->AttributeValue(std::string(Name) + "Default") : std::string();
    }
    if (Text == "all")
        return {cbExtension, cbRestriction, cbSubstitution};
    TBlockTypes Result;
    std::size_t Start = 0;
    while (Start <= Text.size()) {
        std::size_t End = Text.find(',', Start);
        if (End == std::string::npos)
            End = Text.size();
        const std::string_view Part = std::string_view(Text).substr(Start, End - Start);
        if (Part == "extension")
            Result.Include(cbExtension);
        else if (Part == "restriction")
            Result.Include(cbRestriction);
        else if (Part == "substitution")
            Result.Include(cbSubstitution);
        Start = End + 1;
    }
    return Result;
}

void TXMLElementDef::WriteBlockTypes(std::string_view Name, TBlockTypes Value)
{
    std::string Text;
    static constexpr std::pair<TBlockType, const char*> Names[] = {
        {cbExtension, "extension"}, {cbRestriction, "restriction"}, {cbSubstitution, "substitution"}};
    for (const auto& [Member, Word] : Names) {
        if (!Value.Contains(Member))
            continue;
        if (!Text.empty())
            Text += ",";
        Text += Word;
    }
    setAttValue(Name, Text);
}

int TXMLElementDef::GetMaxOccurs() const
{
    return ReadOccurs(this, "maxOccurs", /*UnboundedIsMinusOne=*/true);
}

int TXMLElementDef::GetMinOccurs() const
{
    return ReadOccurs(this, "minOccurs", /*UnboundedIsMinusOne=*/false);
}

void TXMLElementDef::SetMaxOccurs(int Value)
{
    setAttValue("maxOccurs", Value == 1 ? std::string() : std::to_string(Value));
}

void TXMLElementDef::SetMinOccurs(int Value)
{
    setAttValue("minOccurs", Value == 1 ? std::string() : std::to_string(Value));
}

std::string TXMLElementDef::GetCaption() const
{
    return "Element Name=\"" + Name() + "\"";
}

TXMLComplexTypeDef* TXMLElementDef::AddAnonymousComplexType()
{
    TXMLSchemaDef* S = SchemaDef();
    TClass Class = S ? S->ComplexTypeDefClass() : &TXMLComplexTypeDef::ClassInfo;
    return static_cast<TXMLComplexTypeDef*>(NewChild(this, Class, "complexType", NameSpaceURI()));
}

TXMLSimpleTypeDef* TXMLElementDef::AddAnonymousSimpleType()
{
    TXMLSchemaDef* S = SchemaDef();
    TClass Class = S ? S->SimpleTypeDefClass() : &TXMLSimpleTypeDef::ClassInfo;
    return static_cast<TXMLSimpleTypeDef*>(NewChild(this, Class, "simpleType", NameSpaceURI()));
}

void TXMLElementDef::Validate(ISchemaValidate* iCtx)
{
    TIntfPtr<ISchemaValidate> Hold(iCtx);
    Validate(this, iCtx, 0);
}

// ---------------------------------------------------------------- TXMLTypeDef

Variant TXMLTypeDef::ReservedValue() const
{
    return Variant::Null();
}

TXMLTypeDef* TXMLTypeDef::GetBaseType() const
{
    if (fRedefinedType)
        return fRedefinedType;
    return FindDataType(GetBaseTypeName());
}

void TXMLTypeDef::DoSetBaseType(TXMLTypeDef* Value)
{
    SetBaseTypeName(Value ? Value->Name() : std::string());
}

std::string TXMLTypeDef::GetModelName() const
{
    const std::string N = Name();
    if (!N.empty())
        return N;
    if (auto* Owner = dynamic_cast<TXMLTypedSchemaItem*>(ItemParent()))
        return Owner->GetAnonymousTypeName();
    return {};
}

std::string TXMLTypeDef::GetSampleValue(ISchemaGenerate*)
{
    return "Sample";
}

bool TXMLTypeDef::IsTextOnly() const
{
    Assert(false, "abstract error");
    return false;
}

// ---------------------------------------------------------------- TXMLSimpleTypeDef

TXMLTypeRestriction* TXMLSimpleTypeDef::RestrictionNode() const
{
    return static_cast<TXMLTypeRestriction*>(NthChildOfClass(this, &TXMLTypeRestriction::ClassInfo, 0));
}

TDerivationMethod TXMLSimpleTypeDef::DerivationMethod() const
{
    auto* D = static_cast<TXMLElementDerivator*>(NthChildOfClass(this, &TXMLElementDerivator::ClassInfo, 0));
    return D ? D->DerivationMethod() : dmNone;
}

TXMLTypeDef* TXMLSimpleTypeDef::GetBaseType() const
{
    TXMLTypeRestriction* R = RestrictionNode();
    return R ? R->BaseType() : nullptr;
}

std::string TXMLSimpleTypeDef::GetBaseTypeName() const
{
    TXMLTypeRestriction* R = RestrictionNode();
    return R ? R->BaseName() : std::string();
}

void TXMLSimpleTypeDef::SetBaseTypeName(std::string_view Value)
{
    TXMLTypeRestriction* R = RestrictionNode();
    if (Value.empty()) {
        if (R)
            R->Free();
        return;
    }
    if (!R)
        R = static_cast<TXMLTypeRestriction*>(
            NewChild(this, &TXMLTypeRestriction::ClassInfo, "restriction", NameSpaceURI()));
    R->SetBaseName(Value);
}

void TXMLSimpleTypeDef::DoSetBaseType(TXMLTypeDef* Value)
{
    TXMLTypeRestriction* R = RestrictionNode();
    if (!Value) {
        if (R)
            R->Free();
        return;
    }
    if (!R)
        R = static_cast<TXMLTypeRestriction*>(
            NewChild(this, &TXMLTypeRestriction::ClassInfo, "restriction", NameSpaceURI()));
    R->SetBaseType(Value);
}

bool TXMLSimpleTypeDef::IsRestriction() const
{
    TXMLTypeRestriction* R = RestrictionNode();
    return R && R->BaseName() != "xs:anySimpleType";
}

bool TXMLSimpleTypeDef::IsBuiltInType() const
{
    return TxmlSchemaDocument::isSchemaNameSpaceURI(TargetNameSpace());
}

void TXMLSimpleTypeDef::CheckGeneratedValue(std::string_view aValue)
{
    if (IsRestriction())
        RestrictionNode()->CheckGeneratedValue(aValue);
}

TXMLTypeRestriction* TXMLSimpleTypeDef::AddRestriction(TXMLTypeDef* iBaseType)
{
    auto* R = static_cast<TXMLTypeRestriction*>(
        NewChild(this, &TXMLTypeRestriction::ClassInfo, "restriction", NameSpaceURI()));
    R->SetTypeAttribute("base", iBaseType);
    return R;
}

TXMLTypeRestriction* TXMLSimpleTypeDef::AddRestriction(std::string_view iBaseTypeName)
{
    if (TXMLTypeRestriction* R = FindRestriction(iBaseTypeName))
        return R;
    auto* R = static_cast<TXMLTypeRestriction*>(
        NewChild(this, &TXMLTypeRestriction::ClassInfo, "restriction", NameSpaceURI()));
    R->AddAttribute("base", iBaseTypeName);
    return R;
}

TXMLTypeRestriction* TXMLSimpleTypeDef::FindRestriction(std::string_view iBaseTypeName) const
{
    for (int I = 0; I < Count(); ++I) {
        auto* R = dynamic_cast<TXMLTypeRestriction*>(Items(I));
        if (R && R->BaseName() == iBaseTypeName)
            return R;
    }
    return nullptr;
}

TClass TXMLSimpleTypeDef::GetRestrictionDefClass() const
{
    return &TXMLRestrictionDefEnumeration::ClassInfo;
}

bool TXMLSimpleTypeDef::Generate(TxmlBase*, ISchemaGenerate*, TXMLSchemaItem*)
{
    Assert(false, "TXMLSimpleTypeDef.Generate " + Name());
    return false;
}

// ---------------------------------------------------------------- derivations

TXMLElementDerivator* TXMLElementDerivator::CreateDerivator(TxmlItem* iParent, TDerivationMethod Method)
{
    TClass Class = nullptr;
    const char* Tag = nullptr;
    switch (Method) {
    case dmExtension: Class = &TXMLTypeExtension::ClassInfo; Tag = "extension"; break;
    case dmRestriction: Class = &TXMLTypeRestriction::ClassInfo; Tag = "restriction"; break;
    case dmList: Class = &TXMLTypeList::ClassInfo; Tag = "list"; break;
    case dmUnion: Class = &TXMLTypeUnion::ClassInfo; Tag = "union"; break;
    default: throw Exception("unsupported derivator");
    }
    const std::string Prefix = iParent->NameSpaceID();
    TxmlPtr<TxmlItem> Item(TxmlItem::CreateOfClass(Class, nullptr, Prefix.empty() ? std::string(Tag) : Prefix + ":" + Tag));
    iParent->InsertComponent(Item.get());
    return static_cast<TXMLElementDerivator*>(Item.release());
}

int TXMLTypeExtension::ElementCompositorCount() const
{
    return CountOfClass(this, &TXMLElementCompositor::ClassInfo);
}

TXMLElementCompositor* TXMLTypeExtension::getElementCompositor(int Index) const
{
    return static_cast<TXMLElementCompositor*>(NthChildOfClass(this, &TXMLElementCompositor::ClassInfo, Index));
}

int TXMLTypeExtension::AttributeDefCount() const
{
    return CountOfClass(this, &TXMLAttributeDef::ClassInfo);
}

TXMLAttributeDef* TXMLTypeExtension::getAttributeDef(int Index) const
{
    return static_cast<TXMLAttributeDef*>(NthChildOfClass(this, &TXMLAttributeDef::ClassInfo, Index));
}

int TXMLTypeExtension::AttributeGroupCount() const
{
    return CountOfClass(this, &TXMLAttributeGroup::ClassInfo);
}

TXMLAttributeGroup* TXMLTypeExtension::getAttributeGroup(int Index) const
{
    return static_cast<TXMLAttributeGroup*>(NthChildOfClass(this, &TXMLAttributeGroup::ClassInfo, Index));
}

int TXMLTypeRestriction::EnumerationCount() const
{
    return CountOfClass(this, &TXMLRestrictionDefEnumeration::ClassInfo);
}

TXMLRestrictionDef* TXMLTypeRestriction::getEnumeration(int Index) const
{
    return static_cast<TXMLRestrictionDef*>(NthChildOfClass(this, &TXMLRestrictionDefEnumeration::ClassInfo, Index));
}

TXMLRestrictionDef* TXMLTypeRestriction::AddEnumeration(std::string_view iValue)
{
    auto* Owner = dynamic_cast<TXMLSimpleTypeDef*>(ItemParent());
    TClass Class = Owner ? Owner->GetRestrictionDefClass() : &TXMLRestrictionDefEnumeration::ClassInfo;
    auto* Facet = static_cast<TXMLRestrictionDef*>(NewChild(this, Class, "enumeration", NameSpaceURI()));
    Facet->SetValue(iValue);
    return Facet;
}

int TXMLTypeRestriction::ElementCompositorCount() const
{
    return CountOfClass(this, &TXMLElementCompositor::ClassInfo);
}

TXMLElementCompositor* TXMLTypeRestriction::getElementCompositor(int Index) const
{
    return static_cast<TXMLElementCompositor*>(NthChildOfClass(this, &TXMLElementCompositor::ClassInfo, Index));
}

int TXMLTypeRestriction::AttributeDefCount() const
{
    return CountOfClass(this, &TXMLAttributeDef::ClassInfo);
}

TXMLAttributeDef* TXMLTypeRestriction::getAttributeDef(int Index) const
{
    return static_cast<TXMLAttributeDef*>(NthChildOfClass(this, &TXMLAttributeDef::ClassInfo, Index));
}

TXMLSimpleTypeDef* TXMLTypeList::SimpleTypeNode() const
{
    TXMLTypeDef* T = FindDataType(ItemType());
    if (!T)
        return nullptr;
    auto* Simple = dynamic_cast<TXMLSimpleTypeDef*>(T);
    if (!Simple)
        throw EInvalidCast("Invalid class typecast");
    return Simple;
}

void TXMLTypeList::SetSimpleTypeNode(TXMLSimpleTypeDef* Value)
{
    SetItemType(Value ? Value->Name() : std::string());
}

// ---------------------------------------------------------------- content nodes

TContentModel TXMLContentNode::ContentModel() const
{
    Assert(false, "abstract error");
    return cmNone;
}

TXMLElementDerivator* TXMLContentNode::DerivatorNode() const
{
    return static_cast<TXMLElementDerivator*>(NthChildOfClass(this, &TXMLElementDerivator::ClassInfo, 0));
}

TXMLTypeExtension* TXMLContentNode::ExtensionNode() const
{
    return static_cast<TXMLTypeExtension*>(NthChildOfClass(this, &TXMLTypeExtension::ClassInfo, 0));
}

TXMLTypeRestriction* TXMLContentNode::RestrictionNode() const
{
    return static_cast<TXMLTypeRestriction*>(NthChildOfClass(this, &TXMLTypeRestriction::ClassInfo, 0));
}

TDerivationMethod TXMLContentNode::DerivationMethod() const
{
    TXMLElementDerivator* D = DerivatorNode();
    return D ? D->DerivationMethod() : dmNone;
}

void TXMLContentNode::SetDerivationMethod(TDerivationMethod Value)
{
    TXMLElementDerivator* D = DerivatorNode();
    if (Value == dmNone) {
        if (D)
            D->Free();
        return;
    }
    if (!D)
        TXMLElementDerivator::CreateDerivator(this, Value);
}

TXMLTypeDef* TXMLContentNode::BaseType() const
{
    TXMLElementDerivator* D = DerivatorNode();
    return D ? D->BaseType() : nullptr;
}

void TXMLContentNode::SetBaseType(TXMLTypeDef* Value)
{
    TXMLElementDerivator* D = DerivatorNode();
    if (!Value) {
        if (D)
            D->Free();
        return;
    }
    if (!D)
        throw Exception("contentNode : set DerivationMethod before BaseType");
    D->SetBaseType(Value);
}

std::string TXMLContentNode::BaseTypeName() const
{
    TXMLElementDerivator* D = DerivatorNode();
    return D ? D->BaseName() : std::string();
}

void TXMLContentNode::SetBaseTypeName(std::string_view Value)
{
    TXMLElementDerivator* D = DerivatorNode();
    if (Value.empty()) {
        if (D)
            D->Free();
        return;
    }
    if (!D)
        throw Exception("contentNode : set DerivationMethod before BaseType");
    D->SetBaseName(Value);
}

TXMLElementCompositor* TXMLComplexContent::CompositorNode() const
{
    TXMLElementDerivator* D = DerivatorNode();
    return D ? static_cast<TXMLElementCompositor*>(NthChildOfClass(D, &TXMLElementCompositor::ClassInfo, 0)) : nullptr;
}

// ---------------------------------------------------------------- TXMLComplexTypeDef

TXMLContentNode* TXMLComplexTypeDef::ContentNode() const
{
    return static_cast<TXMLContentNode*>(NthChildOfClass(this, &TXMLContentNode::ClassInfo, 0));
}

TXMLElementDerivator* TXMLComplexTypeDef::DerivatorNode() const
{
    TXMLContentNode* C = ContentNode();
    return C ? C->DerivatorNode() : nullptr;
}

TContentModel TXMLComplexTypeDef::ContentModel() const
{
    TXMLContentNode* C = ContentNode();
    return C ? C->ContentModel() : cmNone;
}

TDerivationMethod TXMLComplexTypeDef::DerivationMethod() const
{
    TXMLContentNode* C = ContentNode();
    return C ? C->DerivationMethod() : dmNone;
}

void TXMLComplexTypeDef::SetDerivationMethod(TDerivationMethod Value)
{
    TXMLContentNode* C = ContentNode();
    if (Value == dmNone) {
        if (C)
            C->Free();
        return;
    }
    if (!C)
        C = static_cast<TXMLContentNode*>(
            NewChild(this, &TXMLComplexContent::ClassInfo, "complexContent", NameSpaceURI()));
    C->SetDerivationMethod(Value);
}

TXMLTypeDef* TXMLComplexTypeDef::GetBaseType() const
{
    TXMLElementDerivator* D = DerivatorNode();
    return D ? D->BaseType() : nullptr;
}

std::string TXMLComplexTypeDef::GetBaseTypeName() const
{
    TXMLElementDerivator* D = DerivatorNode();
    return D ? D->BaseName() : std::string();
}

void TXMLComplexTypeDef::SetBaseTypeName(std::string_view Value)
{
    if (Value.empty()) {
        SetDerivationMethod(dmNone);
        return;
    }
    TXMLElementDerivator* D = DerivatorNode();
    if (!D)
        throw Exception("complexTypeDef : set DerivationMethod before BaseTypeName");
    D->SetBaseName(Value);
}

void TXMLComplexTypeDef::DoSetBaseType(TXMLTypeDef* Value)
{
    if (!Value) {
        SetDerivationMethod(dmNone);
        return;
    }
    TXMLElementDerivator* D = DerivatorNode();
    if (!D)
        throw Exception("complexTypeDef : set DerivationMethod before BaseTypeName");
    D->SetBaseType(Value);
}

int TXMLComplexTypeDef::ElementCompositorCount() const
{
    return CountOfClass(this, &TXMLElementCompositor::ClassInfo);
}

TXMLElementCompositor* TXMLComplexTypeDef::getElementCompositor(int Index) const
{
    return static_cast<TXMLElementCompositor*>(NthChildOfClass(this, &TXMLElementCompositor::ClassInfo, Index));
}

int TXMLComplexTypeDef::AttributeDefCount() const
{
    return CountOfClass(this, &TXMLAttributeDef::ClassInfo);
}

TXMLAttributeDef* TXMLComplexTypeDef::getAttributeDef(int Index) const
{
    return static_cast<TXMLAttributeDef*>(NthChildOfClass(this, &TXMLAttributeDef::ClassInfo, Index));
}

int TXMLComplexTypeDef::AttributeGroupCount() const
{
    return CountOfClass(this, &TXMLAttributeGroup::ClassInfo);
}

TXMLAttributeGroup* TXMLComplexTypeDef::getAttributeGroup(int Index) const
{
    return static_cast<TXMLAttributeGroup*>(NthChildOfClass(this, &TXMLAttributeGroup::ClassInfo, Index));
}

TClass TXMLComplexTypeDef::GetElementDefClass() const
{
    return &TXMLElementDef::ClassInfo;
}

void TXMLComplexTypeDef::GetElementList(TxmlElementDefList& ls) const
{
    TSchemaChain Chain(XmlMaxNestingDepth);
    CollectElements(ls, Chain);
}

void TXMLComplexTypeDef::GetAttributeList(TxmlAttributeDefList& ls) const
{
    TSchemaChain Chain(XmlMaxNestingDepth);
    CollectAttributes(ls, Chain);
}

namespace {

// Where the type's own content lives: the type itself, and the derivator
// of its content node when it has one (compositors added to a derived type
// go there).
std::vector<const TxmlItem*> ContentHolders(const TXMLComplexTypeDef* Type)
{
    std::vector<const TxmlItem*> Holders{Type};
    if (TXMLElementDerivator* D = Type->DerivatorNode())
        Holders.push_back(D);
    return Holders;
}

} // namespace

void TXMLComplexTypeDef::CollectElements(TxmlElementDefList& ls, TSchemaChain& Chain) const
{
    if (!Chain.Enter(this))
        return;
    if (DerivationMethod() == dmExtension)
        if (auto* Base = dynamic_cast<TXMLComplexTypeDef*>(GetBaseType()))
            Base->CollectElements(ls, Chain);
    for (const TxmlItem* Holder : ContentHolders(this))
        for (int I = 0; I < Holder->Count(); ++I)
            if (auto* C = dynamic_cast<TXMLElementCompositor*>(Holder->Items(I)))
                C->CollectElements(ls, Chain);
    Chain.Leave();
}

void TXMLComplexTypeDef::CollectAttributes(TxmlAttributeDefList& ls, TSchemaChain& Chain) const
{
    if (!Chain.Enter(this))
        return;
    if (DerivationMethod() == dmExtension)
        if (auto* Base = dynamic_cast<TXMLComplexTypeDef*>(GetBaseType()))
            Base->CollectAttributes(ls, Chain);
    for (const TxmlItem* Holder : ContentHolders(this)) {
        for (int I = 0; I < Holder->Count(); ++I)
            if (auto* A = dynamic_cast<TXMLAttributeDef*>(Holder->Items(I)))
                ls.Add(A);
        for (int I = 0; I < Holder->Count(); ++I)
            if (auto* G = dynamic_cast<TXMLAttributeGroup*>(Holder->Items(I)))
                G->CollectAttributes(ls, Chain);
    }
    Chain.Leave();
}

TXMLElementCompositor* TXMLComplexTypeDef::FindElementComposition(TXMLElementCompositorClass iClass) const
{
    return static_cast<TXMLElementCompositor*>(NthChildOfClass(this, iClass, 0));
}

namespace {

std::pair<TClass, const char*> CompositorClassOf(TCompositorType Type)
{
    switch (Type) {
    case ctAll: return {&TXMLAll::ClassInfo, "all"};
    case ctChoice: return {&TXMLChoice::ClassInfo, "choice"};
    case ctSequence: return {&TXMLSequence::ClassInfo, "sequence"};
    default: return {&TXMLGroupItem::ClassInfo, "group"};
    }
}

} // namespace

TXMLElementCompositor* TXMLComplexTypeDef::FindElementComposition(TCompositorType iType) const
{
    return FindElementComposition(CompositorClassOf(iType).first);
}

TXMLElementCompositor* TXMLComplexTypeDef::AddElementComposition(TCompositorType iType)
{
    if (TXMLElementCompositor* C = FindElementComposition(iType))
        return C;
    const auto [Class, Tag] = CompositorClassOf(iType);
    TxmlItem* Holder = DerivatorNode();
    if (!Holder)
        Holder = this;
    // A derived type holds its compositor in the derivation: the one made
    // by an earlier call is found there.
    for (int I = 0; I < Holder->Count(); ++I)
        if (Holder->Items(I)->InheritsFrom(Class))
            return static_cast<TXMLElementCompositor*>(Holder->Items(I));
    return static_cast<TXMLElementCompositor*>(NewChild(Holder, Class, Tag, NameSpaceURI()));
}
