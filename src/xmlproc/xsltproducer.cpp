#include "xsltproducer.h"

#include "xmldocmapper.h"
#include "xmldocstore.h"
#include "xmlescape.h"
#include "xmlleaf.h"

#include "encoding.h"
#include "format.h"
#include "streams.h"
#include "sysutils.h"
#include "ustring.h"

#include <algorithm>

TxslProducer::~TxslProducer() = default;

void TxslProducer::ChargeText(std::int64_t Bytes)
{
    FChargedBytes += Bytes;
    fOwner->ChargeResult(Bytes);
}

namespace {

bool IsReservedPrefix(std::string_view Prefix)
{
    return Prefix == "xml" || Prefix == "xmlns";
}

// Declares Uri for Prefix on Element unless the result already binds the
// prefix to it there. An unprefixed name outside any namespace under a
// default declaration gets xmlns="".
void BindPrefix(TxmlItem* Element, std::string_view Prefix, std::string_view Uri)
{
    if (!Prefix.empty() && Uri.empty())
        return;  // a prefix the source never declared: nothing to carry
    if (Element->FindNameSpaceURI(Prefix, true) != Uri)
        Element->AddNameSpaceDeclaration(Prefix, Uri);
}

// An attribute A of Element named with Prefix, in the namespace Uri: the
// prefix is declared on Element unless the result binds it so already; a
// prefix that Element itself binds to another namespace leaves A a prefix
// of its own for Uri.
void BindAttributePrefix(TxmlItem* Element, TxmlAttribute* A, std::string_view Prefix, std::string_view Uri)
{
    if (Prefix.empty() || Uri.empty() || IsReservedPrefix(Prefix))
        return;
    const std::string Bound = Element->FindNameSpaceURI(Prefix, true);
    if (Bound == Uri)
        return;
    if (Bound.empty() || !Element->HasAttribute("xmlns:" + std::string(Prefix)))
        Element->AddNameSpaceDeclaration(Prefix, Uri);
    else
        A->SetNameSpaceURI(Uri);
}

// A copied element keeps the namespaces its names are in: the prefixes that
// the copied names use (Source's alone, or its subtree's with Deep), and
// that are declared outside what was copied, are declared on Copy where the
// result does not bind them alike.
void DeclareNameSpacesInScope(const TxmlItem* Source, TxmlItem* Copy, bool Deep)
{
    if (!Deep) {
        // The element alone (its attributes come one by one): the prefix of
        // its name, unless the element declares it itself.
        std::string_view QName = Source->QName();
        std::size_t Colon = QName.find(':');
        std::string_view Prefix = Colon == std::string_view::npos ? std::string_view() : QName.substr(0, Colon);
        if (IsReservedPrefix(Prefix))
            return;
        for (int I = 0, N = Source->AttributesCount(); I < N; ++I) {
            TxmlAttribute* A = Source->Attributes(I);
            TxmlNameSpaceIdType Kind = A->NameSpaceIdType();
            if ((Kind == nsidDefault && Prefix.empty()) ||
                (Kind == nsidName && std::string_view(A->QName()).substr(std::min<std::size_t>(6, A->QName().size())) == Prefix))
                return;
        }
        BindPrefix(Copy, Prefix, Source->FindNameSpaceURI(Prefix, true));
        return;
    }
    std::vector<std::string> Needed, Declared;
    auto Use = [&](std::string_view QName) {
        std::size_t Colon = QName.find(':');
        std::string_view Prefix = Colon == std::string_view::npos ? std::string_view() : QName.substr(0, Colon);
        if (IsReservedPrefix(Prefix))
            return;
        for (const auto* List : {&Declared, &Needed})
            for (const std::string& P : *List)
                if (P == Prefix)
                    return;
        Needed.emplace_back(Prefix);
    };
    struct TFrame
    {
        const TxmlItem* Item;
        int Next;
        std::size_t Declared;
    };
    std::vector<TFrame> Stack;
    Stack.push_back({Source, -1, 0});
    while (!Stack.empty()) {
        TFrame& Top = Stack.back();
        if (Top.Next < 0) {
            Top.Next = 0;
            Top.Declared = Declared.size();
            const TxmlItem* Item = Top.Item;
            for (int I = 0, N = Item->AttributesCount(); I < N; ++I) {
                TxmlAttribute* A = Item->Attributes(I);
                TxmlNameSpaceIdType Kind = A->NameSpaceIdType();
                if (Kind == nsidDefault || Kind == nsidName)
                    Declared.push_back(A->AsNameSpaceID());
            }
            Use(Item->QName());
            for (int I = 0, N = Item->AttributesCount(); I < N; ++I) {
                TxmlAttribute* A = Item->Attributes(I);
                if (!A->isNameSpace() && A->QName().find(':') != std::string::npos)
                    Use(A->QName());
            }
        }
        if (Top.Next >= Top.Item->Count()) {
            Declared.resize(Top.Declared);
            Stack.pop_back();
            continue;
        }
        const TxmlItem* Child = Top.Item->Items(Top.Next++);
        Stack.push_back({Child, -1, 0});
    }
    for (const std::string& Prefix : Needed)
        BindPrefix(Copy, Prefix, Source->FindNameSpaceURI(Prefix, true));
}

// Source's attributes, texts and elements copied into Copy (an element just
// made, of the plain class), as TxmlItem::Assign copies with its children,
// but as a walk rather than a call per level, and without looking up the
// copy's owners again at each level: a copy costs its nodes, not its nodes
// times their depth. An element of another class copies itself (its own
// Assign).
void CopyTree(const TxmlItem* Source, TxmlItem* Copy)
{
    struct TFrame
    {
        const TxmlItem* Source;
        TxmlItem* Copy;
        int Next;
    };
    std::vector<TFrame> Stack;
    const auto Open = [&Stack](const TxmlItem* From, TxmlItem* To) {
        // Its text comes with its text nodes below.
        if (!From->QName().empty())
            To->SetQName(From->QName());
        To->SetData(From->Data());
        To->ClearAttributes();
        To->CopyAttributes(*From);
        Stack.push_back({From, To, 0});
    };
    Open(Source, Copy);
    while (!Stack.empty()) {
        TFrame& Top = Stack.back();
        const TxmlNodeList& Nodes = Top.Source->NodeList();
        if (Top.Next >= Nodes.Count()) {
            TxmlItem* Done = Top.Copy;
            Stack.pop_back();
            Done->ItemLoaded();
            continue;
        }
        TxmlBase* Node = Nodes[Top.Next++];
        const TxmlListKind Kind = Node->ListKind();
        if (Kind != TxmlListKind::Text && Kind != TxmlListKind::Element)
            continue;
        TObject* Made = XmlNewNode(Node->ClassType(), Top.Copy);
        if (Kind == TxmlListKind::Element) {
            if (auto* Item = XmlNodeAs<TxmlItem>(Made)) {
                if (Item->ClassType() == &TxmlItem::ClassInfo)
                    Open(static_cast<TxmlItem*>(Node), Item);
                else
                    Item->Assign(static_cast<TxmlItem*>(Node), true);
            }
        } else if (auto* Text = XmlNodeAs<TxmlText>(Made))
            Text->CopyNodeData(Node);
    }
}

} // namespace

// ---------------------------------------------------------------- output settings

TxslMethod TxslOutput::getMethod(const TxmlItem* Output)
{
    if (!Output)
        return xMethodXML;
    std::string Method = Output->GetAttribute("method", "xml");
    if (Method == "xml")
        return xMethodXML;
    if (Method == "html")
        return xMethodHTML;
    if (Method == "text")
        return xMethodText;
    throw Exception(Format("Unsupported output method %s", {Method}));
}

std::string TxslOutput::getEncoding(const TxmlItem* Output)
{
    return Output ? Output->GetAttribute("encoding", "utf-8") : std::string("utf-8");
}

TClass TxslOutput::GetOutputDocumentClass(const TxmlItem* Output)
{
    if (!Output)
        return &TxmlDocument::ClassInfo;
    return glbXMLDocumentMapper->URIToDocumentClass(Output->GetAttribute("doctype-xmlns", ""));
}

std::string TxslOutput::getDocTypeSystem(const TxmlItem* Output)
{
    return Output ? Output->GetAttribute("doctype-system", "") : std::string();
}

std::string TxslOutput::getDocTypePublic(const TxmlItem* Output)
{
    return Output ? Output->GetAttribute("doctype-public", "") : std::string();
}

std::string TxslOutput::getMediaType(const TxmlItem* Output)
{
    std::string Type = Output ? Output->GetAttribute("media-type", "") : std::string();
    if (!Type.empty())
        return Type;
    switch (getMethod(Output)) {
    case xMethodHTML:
        return "text/html";
    case xMethodText:
        return "text/plain";
    default:
        return "text/xml";
    }
}

bool TxslOutput::getOmitXMLDeclaration(const TxmlItem* Output)
{
    // Only this spelling is read; "omit-xml-declaration" is not.
    return Output && Output->GetAttribute("omit-xmldeclaration", "no") != "no";
}

void TxslOutput::setXMLDocumentProperties(const TxmlItem* Output, TxmlDocument& Doc)
{
    Doc.SetEncoding(getEncoding(Output));
    Doc.SetMediaType(getMediaType(Output));
    TxmlFormatOptions Options = Doc.FormatOptions();
    // The result is read by other tools: no layout around its texts, and
    // what its encoding lacks as references. "indent" yes lays out the
    // element-only content, no writes no line end at all; without it the
    // document's own line ends stay.
    Options += TxmlFormatOptions{xfoMixedAsWritten, xfoCharRefs};
    const std::string Indent = Output ? Output->GetAttribute("indent", "") : std::string();
    if (Indent == "yes")
        Options += TxmlFormatOptions{xfoCRLF, xfoInden};
    else if (Indent == "no")
        Options -= TxmlFormatOptions{xfoCRLF, xfoInden, xfoAuto};
    if (getOmitXMLDeclaration(Output))
        Options.Include(xfoOmitXMLDeclaration);
    else
        Options.Exclude(xfoOmitXMLDeclaration);
    if (getMethod(Output) == xMethodHTML)
        Options.Include(xfoHtml);
    else
        Options.Exclude(xfoHtml);
    Doc.SetFormatOptions(Options);
}

const TEncoding& TxslOutput::TextEncoding(const TxmlItem* Output)
{
    std::string Name = Output ? Output->GetAttribute("encoding", "") : std::string();
    return Name.empty() ? TEncoding::Default() : EncodingFromName(Name);
}

void TxslDocumentElement::Process(TxslTransformer& xslt)
{
    if (xslt.Tracing())
        xslt.Trace(Format("Start document href = %s", {GetAttribute("href", "")}));
    xslt.PushDocumentProducer(this);
    try {
        xslt.ApplyTemplate(this, nullptr);
    }
    catch (...) {
        xslt.FinishDocument(this);
        throw;
    }
    xslt.FinishDocument(this);
}

// ---------------------------------------------------------------- result documents

void TxslTransformer::PushDocumentProducer(TxmlItem* element)
{
    auto Result = std::make_unique<TxslResultDocument>();
    if (TxslOutput::getMethod(element) == xMethodText) {
        Result->Stream = std::make_unique<TMemoryStream>();
        PushProducer(std::make_unique<TxslProducerText>(this, Result->Stream.get(), TxslOutput::TextEncoding(element)));
    }
    else {
        TObject* Made = TxslOutput::GetOutputDocumentClass(element)->CreateInstance(nullptr);
        auto* Doc = NodeAs<TxmlDocument>(Made);
        if (!Doc) {
            delete Made;
            Doc = new TxmlDocument(nullptr);
        }
        Result->Document.reset(Doc);
        TxslOutput::setXMLDocumentProperties(element, *Doc);
        PushProducer(std::make_unique<TxslProducerXML>(this, Doc));
    }
    FResults.push_back(std::move(Result));
}

void TxslTransformer::FinishDocument(TxmlItem* element)
{
    // Freed on leaving, also when saving raises.
    std::unique_ptr<TxslResultDocument> Result = std::move(FResults.back());
    FResults.pop_back();
    std::unique_ptr<TxslProducer> Producer = PopProducer();
    std::string Href = element->GetAttribute("href", "");
    std::string Expanded = ExpandAttributeValue(Href);
    std::string FileName = Expanded.empty() ? std::string() : TranslateURI(ReferrerOf(*this), Expanded);
    if (!FileName.empty()) {
        if (Result->Document)
            SaveToFile(*Result->Document, FileName);
        else {
            TFileStream File(FileName, fmCreate);
            File.CopyFrom(*Result->Stream, 0);
        }
    }
    if (Tracing())
        Trace(Format("End document href = %s", {Href}));
}

// ---------------------------------------------------------------- TxslProducerXML

TxslProducerXML::TxslProducerXML(TxslTransformer* Owner, TxmlDocument* iTarget)
    : TxslProducer(Owner), fTarget(iTarget), FHtml(iTarget && iTarget->FormatOptions().Contains(xfoHtml)),
      fCurrent(iTarget), fStack(Owner->TakePositionStore())
{
    fStack.clear();
}

TxslProducerXML::~TxslProducerXML()
{
    Owner()->KeepPositionStore(std::move(fStack));
}

void TxslProducerXML::PushPosition()
{
    fStack.push_back(fCurrent);
}

void TxslProducerXML::PopPosition()
{
    if (fStack.empty())
        return;
    fCurrent = fStack.back();
    fStack.pop_back();
}

TClass TxslProducerXML::GetElementClass(std::string_view)
{
    return &TxmlItem::ClassInfo;
}

void TxslProducerXML::ElementCreated(TxmlItem*) {}

TxmlItem* TxslProducerXML::NewElement(std::string_view name)
{
    return TxmlItem::CreateOfClass(GetElementClass(name), fCurrent, name);
}

void TxslProducerXML::ApplyAlias(TxmlItem* element)
{
    if (!Owner()->HasNamespaceAliases())
        return;
    const std::string_view Prefix = ExtractNameSpaceIDView(element->QName());
    std::string Alias = Owner()->NamespaceAlias(Prefix);
    if (Alias != Prefix)
        element->SetNameSpaceID(Alias);
}

void TxslProducerXML::ProduceXSLNode(IxNode* node)
{
    switch (node->GetNodeType()) {
    case xnElement: {
        auto* Source = static_cast<TxmlItem*>(node->GetNodeObject());
        TxmlItem* Element = NewElement(Source->QName());
        ApplyAlias(Element);
        const std::string_view Prefix = ExtractNameSpaceIDView(Element->QName());
        std::string Uri = Owner()->LiteralNameSpaceURI(Source, Prefix);
        if (Prefix.empty() && !Uri.empty())
            Element->AllocNameSpaceID(".", Uri, anlInThisElement);
        if (!Uri.empty())
            Element->SetNameSpaceURI(Uri);
        // Its name and the declarations it has so far.
        ChargeText(XslOwnTextBytes(Element));
        ElementCreated(Element);
        fCurrent = Element;
        FTextOwner = nullptr;
        for (int I = 0; I < Source->AttributesCount(); ++I) {
            TxmlAttribute* A = Source->Attributes(I);
            std::string Name = Owner()->ExpandAttributeValue(A->QName());
            std::string Value = Owner()->ExpandAttributeValue(A->Value());
            ChargeText(static_cast<std::int64_t>(Name.size() + Value.size()));
            if (SameText(Name, "xsl:use-attribute-sets")) {
                if (TxslAttributeSet* Set = Owner()->FindAttributeSet(Value))
                    Set->Process(*Owner());
                continue;
            }
            if (SameText(Name, "xsl:attribute")) {
                if (TxslAttribute* Attribute = Owner()->FindNamedAttribute(Value))
                    Attribute->Process(*Owner());
                continue;
            }
            TxmlAttribute* Added = Element->AddAttribute(Name, Value);
            // A prefixed attribute keeps the namespace the stylesheet binds
            // its prefix to.
            const std::string_view Own = ExtractNameSpaceIDView(Name);
            if (!Own.empty() && !IsReservedPrefix(Own))
                BindAttributePrefix(Element, Added, Own, Source->FindNameSpaceURI(Own, true));
        }
        break;
    }
    case xnAttribute:
        ProduceAttribute("", Owner()->ExpandAttributeValue(node->GetQName()),
                         Owner()->ExpandAttributeValue(node->GetAsString()));
        break;
    case xnText:
        ProduceText(node->GetAsString(), false);
        break;
    default:
        break;
    }
}

void TxslProducerXML::ProduceCopy(IxNode* node, bool iCopyChild)
{
    switch (node->GetNodeType()) {
    case xnElement: {
        auto* Source = NodeAs<TxmlItem>(node->GetNodeObject());
        const bool Deep = iCopyChild && Source;
        // A tree is paid for before it is copied: its nodes count as they
        // are made, its names, texts and values here.
        if (Deep)
            ChargeText(XslTreeTextBytes(node));
        TxmlItem* Element = TxmlItem::CreateOfClass(GetElementClass(node->GetQName()), fCurrent, "");
        if (Deep) {
            // Copying an ancestor into its own subtree goes through Assign's snapshot.
            if (Element->ClassType() == &TxmlItem::ClassInfo && !IsOwnedBy(Element, Source))
                CopyTree(Source, Element);
            else
                Element->Assign(Source, true);
        } else {
            Element->SetQName(node->GetQName());
            if (Source) {
                // Its attributes and children most often follow it.
                Element->ReserveLike(*Source);
                Element->AssignNameSpaces(Source);
            }
        }
        const int Copied = Deep ? Element->AttributesCount() : 0;
        if (Source)
            DeclareNameSpacesInScope(Source, Element, iCopyChild);
        // The name and declarations not paid for yet.
        if (!Deep)
            ChargeText(XslOwnTextBytes(Element));
        else
            for (int I = Copied, N = Element->AttributesCount(); I < N; ++I)
                ChargeText(static_cast<std::int64_t>(Element->Attributes(I)->Value().size()));
        ElementCreated(Element);
        fCurrent = Element;
        FTextOwner = nullptr;
        break;
    }
    case xnAttribute: {
        auto* Source = NodeAs<TxmlAttribute>(node->GetNodeObject());
        // The node model's own attribute is read in place.
        const bool Plain = Source && Source->ClassType() == &TxmlAttribute::ClassInfo;
        const std::string Name = Plain ? Source->QName() : node->GetQName();
        if (Plain)
            ProduceAttribute("", Name, Source->Value());
        else
            ProduceAttribute("", Name, node->GetAsString());
        std::size_t Colon = Name.find(':');
        if (Source && !Source->isNameSpace() && Colon != std::string::npos &&
            !IsReservedPrefix(std::string_view(Name).substr(0, Colon)))
            if (auto* Element = NodeAs<TxmlItem>(fCurrent)) {
                std::string Prefix = Name.substr(0, Colon);
                BindPrefix(Element, Prefix, Source->FindNameSpaceURI(Prefix, true));
            }
        break;
    }
    case xnText:
        // A produced text holds markup: copied as the text it reads as.
        if (auto* Text = NodeAs<TxmlText>(node->GetNodeObject()); Text && Text->ClassType() != &TxmlRawText::ClassInfo)
            ProduceText(Text->Text(), false);
        else
            ProduceText(node->GetAsString(), false);
        break;
    case xnComment:
        // A comment has a place in an element only.
        if (auto* Element = NodeAs<TxmlItem>(fCurrent)) {
            std::string Text = node->GetAsString();
            ChargeText(static_cast<std::int64_t>(Text.size()));
            Element->AddComment(Text);
            if (FTextOwner == Element)
                FTextOwner = nullptr;
        }
        break;
    case xnRoot:
    case xnFragment:
        if (!iCopyChild)
            break;
        for (int I = 0, N = node->GetNodeCount(); I < N; ++I) {
            IxNode* Child = node->getxNodeItem(I);
            if (!Child)
                continue;
            PushPosition();
            ProduceCopy(Child, true);
            PopPosition();
        }
        break;
    default:
        break;
    }
}

void TxslProducerXML::ProduceNodeSet(const TxmlNodeSet& set)
{
    for (int I = 0; I < set.Count(); ++I) {
        PushPosition();
        ProduceCopy(set.getItem(I), true);
        PopPosition();
    }
}

void TxslProducerXML::ProduceElement(std::string_view iNameSpace, std::string_view iName)
{
    TxmlItem* Element = TxmlItem::CreateOfClass(GetElementClass(iName), fCurrent, "");
    Element->SetQName(iName);
    ApplyAlias(Element);
    if (!iNameSpace.empty())
        Element->SetNameSpaceURI(iNameSpace);
    ChargeText(XslOwnTextBytes(Element));
    ElementCreated(Element);
    fCurrent = Element;
    FTextOwner = nullptr;
}

void TxslProducerXML::ProduceAttribute(std::string_view iNameSpace, std::string_view iName, std::string_view iValue)
{
    auto* Element = NodeAs<TxmlItem>(fCurrent);
    if (!Element)
        throw Exception(Format("No context to produce Attribute %s", {iName}));
    ChargeText(static_cast<std::int64_t>(iName.size() + iValue.size() + iNameSpace.size()));
    TxmlAttribute* A = Element->AddAttribute(iName, iValue);
    if (iNameSpace.empty())
        return;
    // The attribute's own prefix when it has one, else one made for it (an
    // attribute without a prefix is in no namespace).
    const std::string_view Prefix = ExtractNameSpaceIDView(iName);
    if (!Prefix.empty() && !IsReservedPrefix(Prefix))
        BindAttributePrefix(Element, A, Prefix, iNameSpace);
    else
        A->SetNameSpaceURI(iNameSpace);
}

void TxslProducerXML::ProduceText(std::string_view iText, bool iDisableEscapingCharacters)
{
    // The text the run made (its escaped form is the writer's business);
    // a fragment's, all it gathered.
    const bool ToFragment = NodeAs<TxmlFragment>(fCurrent) != nullptr;
    Owner()->CheckText(ToFragment ? FFragmentText += iText.size() : ElementText(iText.size()));
    auto* Element = NodeAs<TxmlItem>(fCurrent);
    // HTML reads a script or a style as it stands: a reference there would
    // stay a reference.
    const bool Raw =
        iDisableEscapingCharacters ||
        (FHtml && Element && (SameText(Element->QName(), "script") || SameText(Element->QName(), "style")));
    // Most texts have nothing to escape: they go in without a copy. In XML
    // a carriage return is a reference, as a raw one reads as a line feed;
    // the html method writes it as it is, as xsltproc does.
    std::string Encoded;
    std::string_view Text = iText;
    if (!Raw && !(FHtml ? XmlEncodeTextKeeps(iText) : XmlEncodeContentKeeps(iText)))
        Text = Encoded = FHtml ? XmlEncodeText(iText) : XmlEncodeContent(iText);
    ChargeText(static_cast<std::int64_t>(Text.size()));
    if (Element) {
        Element->AddRawText(Text);
        return;
    }
    if (auto* Fragment = NodeAs<TxmlFragment>(fCurrent))
        Fragment->AppendText(Text);
    // Text at the level of the result document itself is dropped.
}

std::size_t TxslProducerXML::ElementText(std::size_t Size)
{
    // The texts one after the other in an element read as one: what
    // xsl:comment, xsl:processing-instruction and a loop of xsl:value-of
    // write there, until another node comes between.
    if (FTextOwner != fCurrent) {
        FTextOwner = fCurrent;
        FElementText = 0;
    }
    return FElementText += Size;
}

void TxslProducerXML::ProduceInstruction(TxslItem*) {}

// ---------------------------------------------------------------- TxslProducerText

TxslProducerText::TxslProducerText(TxslTransformer* Owner, TStream* iTarget, const TEncoding& Encoding)
    : TxslProducer(Owner), fTarget(iTarget), FEncoding(&Encoding)
{
}

TxslProducerText::~TxslProducerText() = default;

void TxslProducerText::ProduceCopy(IxNode* node, bool)
{
    if (node->GetNodeType() == xnText)
        ProduceText(node->GetAsString(), false);
}

void TxslProducerText::ProduceNodeSet(const TxmlNodeSet& set)
{
    for (int I = 0; I < set.Count(); ++I) {
        PushPosition();
        ProduceCopy(set.getItem(I), true);
        PopPosition();
    }
}

void TxslProducerText::ProduceXSLNode(IxNode* node)
{
    if (node->GetNodeType() == xnText)
        ProduceText(node->GetAsString(), false);
}

void TxslProducerText::ProduceText(std::string_view iText, bool)
{
    // Texts come decoded (the parser resolved the references of the data
    // and of the stylesheet): written as they are, a text "&lt;" of the data
    // stays "&lt;".
    std::string Bytes = FEncoding->GetBytes(iText);
    ChargeText(static_cast<std::int64_t>(Bytes.size()));
    if (!Bytes.empty())
        fTarget->WriteBuffer(Bytes.data(), Bytes.size());
}
