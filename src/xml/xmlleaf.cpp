#include "xmlleaf.h"

#include "xmlescape.h"
#include "xmlitem.h"
#include "xmlwriter_p.h"

#include "ustrhlp.h"

#include "encoding.h"
#include "streams.h"
#include "sysutils.h"
#include "typinfo.h"
#include "ustring.h"

#include <algorithm>
#include <cstring>

constinit const TClassInfo TxmlAttribute::ClassInfo =
    MakeClassInfo<TxmlAttribute>("TxmlAttribute", &TxmlQualifiedBase::ClassInfo);
constinit const TClassInfo TxmlText::ClassInfo = MakeClassInfo<TxmlText>("TxmlText", &TxmlBase::ClassInfo);
constinit const TClassInfo TxmlRawText::ClassInfo =
    MakeClassInfo<TxmlRawText>("TxmlRawText", &TxmlText::ClassInfo);
constinit const TClassInfo TxmlReferenceText::ClassInfo =
    MakeClassInfo<TxmlReferenceText>("TxmlReferenceText", &TxmlText::ClassInfo);
constinit const TClassInfo TxmlCData::ClassInfo = MakeClassInfo<TxmlCData>("TxmlCData", &TxmlText::ClassInfo);
constinit const TClassInfo TxmlComment::ClassInfo =
    MakeClassInfo<TxmlComment>("TxmlComment", &TxmlText::ClassInfo);

namespace {

// A comment may hold neither "--" nor a final "-": a blank follows each
// hyphen that a hyphen or the end of the text follows.
std::string SeparateCommentHyphens(std::string_view Text)
{
    std::string Result;
    Result.reserve(Text.size());
    for (std::size_t I = 0; I < Text.size(); ++I) {
        Result += Text[I];
        if (Text[I] == '-' && (I + 1 == Text.size() || Text[I + 1] == '-'))
            Result += ' ';
    }
    return Result;
}

// The text as escaped text whose blanks at either end are references, since
// the parser trims raw ones, and whose carriage returns are. A character
// that XML refuses is replaced first.
std::string EscapedKeepingEdges(std::string_view Text, const TEncoding* Encoding)
{
    if (HoldsNonXmlChar(Text))
        return EscapedKeepingEdges(ReplaceNonXmlChars(Text), Encoding);
    std::size_t Lead = 0;
    while (Lead < Text.size() && static_cast<unsigned char>(Text[Lead]) <= 32)
        ++Lead;
    std::size_t Tail = Text.size();
    while (Tail > Lead && static_cast<unsigned char>(Text[Tail - 1]) <= 32)
        --Tail;
    std::string Result;
    const auto Edge = [&Result](std::string_view Blanks) {
        for (char C : Blanks)
            Result.append("&#").append(std::to_string(static_cast<unsigned char>(C))).append(";");
    };
    Edge(Text.substr(0, Lead));
    std::string Body = XmlEncodeContent(Text.substr(Lead, Tail - Lead));
    if (XmlIsNarrowEncoding(Encoding))
        Body = XmlEncodeUnmappable(Body, XmlIsLatin1Encoding(Encoding));
    Result += Body;
    Edge(Text.substr(Tail));
    return Result;
}

} // namespace

// The encodings are constants, one per code page: compared by address.
bool XmlIsNarrowEncoding(const TEncoding* Encoding)
{
    return !Encoding || Encoding == &TEncoding::Default() || XmlIsLatin1Encoding(Encoding);
}

bool XmlIsLatin1Encoding(const TEncoding* Encoding)
{
    return Encoding == &TEncoding::Latin1();
}

void StreamWriteText(TStream& Stream, std::string_view Text, TxmlFormatOptions, const TEncoding* Encoding)
{
    // ISO-8859-1 only changes what is escaped: what cannot be (a comment, raw
    // text) keeps the code page's bytes rather than becoming "?".
    TxmlOutput Out(Stream, Encoding);
    Out.Write(Text);
    Out.Flush();
}

void StreamWriteLine(TStream& Stream, std::string_view Text, TxmlFormatOptions Options, const TEncoding* Encoding)
{
    TxmlOutput Out(Stream, Encoding);
    Out.Write(Text);
    Out.LineEnd(Options);
    Out.Flush();
}

// ---------------------------------------------------------------- TxmlAttribute

TxmlAttribute::TxmlAttribute(TComponent* AOwner) : TxmlQualifiedBase(AOwner, TxmlListKind::Attribute) {}

TxmlAttribute::~TxmlAttribute() = default;

void TxmlAttribute::SetValue(std::string_view Value)
{
    if (fValue == Value)
        return;
    fValue = Value;
    TreeChanged();
    Changed(4, 0, nullptr);
}

std::string TxmlAttribute::AsNameSpaceID() const
{
    switch (fNameSpaceIdType) {
    case nsidDefault: return {};
    case nsidTargetNameSpace: return "tns";
    case nsidName: return fQName.size() > 6 ? fQName.substr(6) : std::string();
    case nsidNone: break;
    }
    return "<Not a NameSpace>";
}

std::string TxmlAttribute::GetJsonValue() const
{
    return JsonQuoteValue(fValue);
}

void TxmlAttribute::SetQName(std::string_view Value)
{
    std::string_view Name = Value;
    const auto Eq = Value.find('=');
    if (Eq != std::string_view::npos)
        Name = Value.substr(0, Eq);
    TxmlQualifiedBase::SetQName(Name);
    if (Eq != std::string_view::npos)
        SetValue(Value.substr(Eq + 1));
    NameSpaceKindChanged(Name);
}

bool XmlIsSpaceAttributeName(std::string_view Name) { return Name.size() == 9 && SameText(Name, "xml:space"); }

void TxmlAttribute::NameSpaceKindChanged(std::string_view Name)
{
    if (Name.size() >= 5 && SameText(Name.substr(0, 5), "xmlns"))
        // The prefix declared is the name from its seventh character on (the
        // sixth, normally ":", is skipped unchecked): see AsNameSpaceID.
        fNameSpaceIdType = Name.size() == 5 ? nsidDefault : nsidName;
    else
        fNameSpaceIdType = Name.size() == 15 && SameText(Name, "targetNamespace") ? nsidTargetNameSpace : nsidNone;
    // The element is looked up for the few attributes it keeps a mark of.
    const bool Space = XmlIsSpaceAttributeName(Name);
    if (fNameSpaceIdType == nsidNone && !Space)
        return;
    if (TxmlItem* E = Element()) {
        E->FNameSpaceAtts = E->FNameSpaceAtts || fNameSpaceIdType != nsidNone;
        E->FSpaceAtts = E->FSpaceAtts || Space;
    }
}

void TxmlAttribute::Changed(int iEvent, int iAction, TObject* iObject)
{
    // An updating owner takes no change (a parse fills updating elements).
    const TComponent* Own = Owner();
    if (!Own || Own->HasState(csUpdating))
        return;
    if (TxmlBase* O = OwnerNode())
        O->Changed(iEvent, iAction, iObject);
}

TxmlItem* TxmlAttribute::Element() const
{
    return XmlNodeAs<TxmlItem>(Owner());
}

TxmlDocument* TxmlAttribute::GetDocument() const
{
    TxmlItem* E = Element();
    return E ? E->GetDocument() : nullptr;
}

std::string TxmlAttribute::FindTargetNameSpace(bool iRecurse) const
{
    TxmlItem* E = Element();
    std::string Prefix = ExtractNameSpaceID(fValue);
    if (!E || Prefix.empty())
        return {};
    return E->FindNameSpaceURI(Prefix, iRecurse);
}

std::string TxmlAttribute::FindNameSpaceURI(std::string_view iID, bool iRecurse) const
{
    TxmlItem* E = Element();
    return E ? E->FindNameSpaceURI(iID, iRecurse) : std::string();
}

std::string TxmlAttribute::AllocNameSpaceID(std::string_view iRoot, std::string_view iNameSpace,
                                            TAllocNameSpaceOption iOptions)
{
    TxmlItem* E = Element();
    return E ? E->AllocNameSpaceID(iRoot, iNameSpace, iOptions) : std::string();
}

void TxmlAttribute::Assign(const TxmlAttribute* Source)
{
    if (!Source || Source == this)
        return;
    SetQName(Source->fQName);
    SetValue(Source->fValue);
}

void TxmlAttribute::AssignToNew(const TxmlAttribute& Source)
{
    // As SetQName then SetValue from empty ones: the element hears of the
    // renaming, the value reports a change.
    if (!Source.fQName.empty()) {
        SetFirstQName(Source.fQName);
        NameSpaceKindChanged(fQName);
    }
    if (!Source.fValue.empty()) {
        fValue = Source.fValue;
        TreeChanged();
        Changed(4, 0, nullptr);
    }
}

void TxmlAttribute::CopyNodeData(TxmlBase* Source)
{
    if (auto* A = XmlNodeAs<TxmlAttribute>(Source))
        Assign(A);
}

std::string TxmlAttribute::GetExtendedName() const
{
    std::string Prefix = NameSpaceID();
    if (Prefix.empty())
        return fQName;
    std::string Uri = FindNameSpaceURI(Prefix, true);
    return Uri.empty() ? fQName : BuildExtendedName(Uri, LocalName());
}

// ---------------------------------------------------------------- text nodes

TxmlText::TxmlText(TComponent* AOwner, std::string_view Text) : TxmlBase(AOwner, TxmlListKind::Text)
{
    SetText(Text);
}

TxmlText::~TxmlText() = default;

void TxmlText::SetText(std::string_view Value)
{
    if (fText == Value)
        return;
    fText = Value;
    TreeChanged();
    Changed(0, 0, nullptr);
}

void TxmlText::AppendText(std::string_view Value)
{
    if (Value.empty())
        return;
    fText += Value;
    TreeChanged();
    Changed(0, 0, nullptr);
}

bool TxmlText::hasCRLF() const
{
    return fText.find('\r') != std::string::npos;
}

int TxmlText::LineCount() const
{
    int Count = 0;
    const char* End = fText.data() + fText.size();
    for (const char* P = fText.data(); (P = static_cast<const char*>(std::memchr(P, '\n', static_cast<std::size_t>(End - P)))); ++P)
        ++Count;
    return Count;
}

bool TxmlText::GetisWhiteSpace() const
{
    return std::all_of(fText.begin(), fText.end(), [](char C) { return static_cast<unsigned char>(C) <= 32; });
}

void TxmlText::Changed(int iEvent, int iAction, TObject* iObject)
{
    // An updating owner takes no change (a parse fills updating elements).
    const TComponent* Own = Owner();
    if (!Own || Own->HasState(csUpdating))
        return;
    if (TxmlBase* O = OwnerNode())
        O->Changed(iEvent, iAction, iObject);
}

void TxmlText::CopyNodeData(TxmlBase* Source)
{
    if (auto* T = XmlNodeAs<TxmlText>(Source))
        SetText(T->fText);
}

void TxmlText::WriteText(TStream& Stream, TxmlFormatOptions Options, std::string_view Indent,
                         const TEncoding* Encoding) const
{
    TxmlOutput Out(Stream, Encoding);
    XmlWriteText(*this, Out, Options, Indent);
    Out.Flush();
}

std::string TxmlRawText::GetAsString() const
{
    return fText.find('&') == std::string::npos ? fText : XmlDecodeEntities(fText);
}

void TxmlReferenceText::Changed(int iEvent, int iAction, TObject* iObject)
{
    // The places no longer hold the references once the text changed.
    if (iEvent == 0)
        fReferences.clear();
    TxmlText::Changed(iEvent, iAction, iObject);
}

void TxmlReferenceText::CopyNodeData(TxmlBase* Source)
{
    TxmlText::CopyNodeData(Source);
    if (auto* T = XmlNodeAs<TxmlReferenceText>(Source); T && T->Text() == fText)
        fReferences = T->fReferences;
}

bool TxmlCData::WritesSection(const TEncoding* Encoding) const
{
    // A carriage return in a section would read as a line feed.
    if (fText.find('\r') != std::string::npos)
        return false;
    return !XmlIsNarrowEncoding(Encoding) || XmlAllMappable(fText, XmlIsLatin1Encoding(Encoding));
}

namespace {

// Indent + Text as one piece of text. Each goes on its own unless the indent
// ends inside a character, which the text's first bytes might complete.
void WriteIndented(TxmlOutput& Out, std::string_view Indent, std::string_view Text)
{
    if (!Indent.empty() && static_cast<unsigned char>(Indent.back()) >= 0x80) {
        Out.Write(std::string(Indent).append(Text));
        return;
    }
    Out.Write(Indent);
    Out.Write(Text);
}

void WritePlainText(const TxmlText& Node, TxmlOutput& Out, TxmlFormatOptions Options, std::string_view Indent,
                    bool AsWritten)
{
    const std::string_view Body = AsWritten ? std::string_view(Node.Text()) : TrimView(Node.Text());
    if (Options.Contains(xfoHtmlSCElt)) {
        // A script or a style, whose text HTML reads unescaped; a character
        // the encoding lacks has no other form there than a reference.
        Out.Write(Indent);
        Out.Referenced(Body);
    } else if (!Indent.empty() && static_cast<unsigned char>(Indent.back()) >= 0x80) {
        std::string Escaped = XmlEncodeContent(HoldsNonXmlChar(Body) ? ReplaceNonXmlChars(Body) : std::string(Body));
        if (Out.Narrow())
            Escaped = XmlEncodeUnmappable(Escaped, XmlIsLatin1Encoding(Out.Encoding()));
        WriteIndented(Out, Indent, Escaped);
    } else {
        Out.Write(Indent);
        Out.Escaped(Body, /*Attribute=*/false);
    }
    if (Options.Contains(xfoCRLF) && Node.hasCRLF())
        Out.Ascii("\r\n");
}

// Trimmed as plain text; each kept reference written as it stands.
void WriteReferenceText(const TxmlReferenceText& Node, TxmlOutput& Out, TxmlFormatOptions Options,
                        std::string_view Indent, bool AsWritten)
{
    const std::string& Text = Node.Text();
    const std::string_view Body = AsWritten ? std::string_view(Text) : TrimView(Text);
    const std::size_t First = static_cast<std::size_t>(Body.data() - Text.data());
    const std::size_t End = First + Body.size();
    Out.Write(Indent);
    std::size_t From = First;
    for (const std::size_t At : Node.References()) {
        const std::size_t Semi = Text.find(';', At);
        if (At < From || Semi == std::string::npos || Semi >= End)
            continue;
        Out.Escaped(std::string_view(Text).substr(From, At - From), /*Attribute=*/false);
        Out.Write(std::string_view(Text).substr(At, Semi + 1 - At));
        From = Semi + 1;
    }
    Out.Escaped(std::string_view(Text).substr(From, End - From), /*Attribute=*/false);
    if (Options.Contains(xfoCRLF) && Node.hasCRLF())
        Out.Ascii("\r\n");
}

void WriteCData(const TxmlCData& Node, TxmlOutput& Out, TxmlFormatOptions Options, std::string_view Indent)
{
    const std::string& Text = Node.Text();
    if (Options.Contains(xfoHtmlSCElt)) {
        Out.Write(Indent);
        Out.Referenced(Text);
        return;
    }
    if (!Node.WritesSection(Out.Encoding())) {
        WriteIndented(Out, Indent, EscapedKeepingEdges(Text, Out.Encoding()));
        return;
    }
    // "]]>" cannot stand inside a section: the section is closed after "]]"
    // and a new one opened before ">", which reads back as the same text.
    Out.Write(Indent);
    Out.Ascii("<![CDATA[");
    std::size_t From = 0;
    for (std::size_t End = Text.find("]]>"); End != std::string::npos; End = Text.find("]]>", End + 3)) {
        Out.Write(std::string_view(Text).substr(From, End + 2 - From));
        Out.Ascii("]]><![CDATA[");
        From = End + 2;
    }
    Out.Write(std::string_view(Text).substr(From));
    Out.Ascii("]]>");
}

void WriteComment(const TxmlComment& Node, TxmlOutput& Out, TxmlFormatOptions Options, std::string_view Indent)
{
    Out.Write(Indent);
    Out.Ascii("<!--");
    if (Options.Contains(xfoCharRefs))
        Out.Referenced(SeparateCommentHyphens(Node.Text()));
    else
        Out.Write(SeparateCommentHyphens(Node.Text()));
    Out.Ascii("-->");
}

} // namespace

void XmlWriteText(const TxmlText& Node, TxmlOutput& Out, TxmlFormatOptions Options, std::string_view Indent,
                  bool AsWritten)
{
    if (Node.ClassType() == &TxmlText::ClassInfo) {
        WritePlainText(Node, Out, Options, Indent, AsWritten);
    } else if (const auto* Comment = XmlNodeAs<TxmlComment>(&Node)) {
        WriteComment(*Comment, Out, Options, Indent);
    } else if (const auto* CData = XmlNodeAs<TxmlCData>(&Node)) {
        WriteCData(*CData, Out, Options, Indent);
    } else if (XmlNodeAs<TxmlRawText>(&Node)) {
        // Markup, in which HTML decodes a reference wherever one can stand;
        // so does an XSLT result's, escaped text unless its escaping was
        // disabled.
        if (Options.Contains(xfoHtml) || Options.Contains(xfoCharRefs)) {
            Out.Write(Indent);
            Out.Referenced(Node.Text());
        } else {
            WriteIndented(Out, Indent, Node.Text());
        }
    } else if (const auto* References = XmlNodeAs<TxmlReferenceText>(&Node)) {
        WriteReferenceText(*References, Out, Options, Indent, AsWritten);
    } else {
        WritePlainText(Node, Out, Options, Indent, AsWritten);
    }
}

// ---------------------------------------------------------------- TxmlTextList

TxmlText* TxmlTextList::getItem(int Index) const
{
    if (Index < 0 || Index >= Count())
        throw EListError("List index out of bounds (" + std::to_string(Index) + ")");
    return static_cast<TxmlText*>(FItems[Index]);
}

std::string TxmlTextList::Text() const
{
    std::string Result;
    for (TxmlBase* Node : FItems) {
        auto* T = static_cast<TxmlText*>(Node);
        if (T->GetNodeType() != xnComment)
            Result += T->Text();
    }
    return Result;
}

int TxmlTextList::LineCount() const
{
    int Lines = 1;
    for (TxmlBase* Node : FItems) {
        auto* T = static_cast<TxmlText*>(Node);
        if (T->GetNodeType() != xnComment)
            Lines += T->LineCount();
    }
    return Lines;
}
