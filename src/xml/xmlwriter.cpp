#include "xmlwriter.h"

#include "xmldocument.h"
#include "xmlescape.h"
#include "xmlitem.h"
#include "xmlleaf.h"

#include "encoding.h"
#include "streams.h"
#include "ustring.h"

#include <string>
#include <unordered_map>
#include <vector>

namespace {

bool HasPrefix(std::string_view Name)
{
    return Name.find(':') != std::string_view::npos;
}

std::string AttributeText(const TxmlItem& Item, TxmlFormatOptions Options, const TEncoding* Encoding)
{
    std::string Result;
    const bool Html = Options.Contains(xfoHtmlElt);
    const bool Narrow = XmlIsNarrowEncoding(Encoding);
    const bool Latin1 = XmlIsLatin1Encoding(Encoding);
    for (int I = 0; I < Item.AttributesCount(); ++I) {
        const TxmlAttribute* A = Item.Attributes(I);
        if (!A->CanSave())
            continue;
        const std::string& Name = A->AttributeName();
        if (!Html) {
            std::string Value = XmlEncodeAttribute(A->Value());
            if (Narrow)
                Value = XmlEncodeUnmappable(Value, Latin1);
            Result.append(" ").append(Name).append("=\"").append(Value).append("\"");
            continue;
        }
        if (SameText(A->Value(), Name)) {
            Result.append(" ").append(Name);
            continue;
        }
        const std::string Value = SameText(Name, "href") ? UrlEncodeHref(A->Value()) : A->Value();
        Result.append(" ").append(Name).append("=\"").append(Value).append("\"");
    }
    return Result;
}

bool HasTextNode(const TxmlItem& Item)
{
    for (int I = 0; I < Item.NodeCount(); ++I)
        if (XmlNodeAs<TxmlText>(Item.Nodes(I)))
            return true;
    return false;
}

// xfoAuto breaks lines unless the element's own text already carries them.
TxmlFormatOptions LineOptions(const TxmlItem& Item, TxmlFormatOptions Options)
{
    if (!Options.Contains(xfoAuto))
        return Options;
    for (int I = 0; I < Item.NodeCount(); ++I) {
        const auto* Text = XmlNodeAs<TxmlText>(Item.Nodes(I));
        if (Text && Text->Text().find('\r') != std::string::npos)
            return Options - TxmlFormatOptions{xfoCRLF};
    }
    return Options + TxmlFormatOptions{xfoCRLF};
}

// Writes SaveJsonToStream of each member, then clears the element's array
// flag whatever happens.
class TJsonArrayScope
{
public:
    explicit TJsonArrayScope(const TxmlItem& Item) : FItem(const_cast<TxmlItem&>(Item)) { FItem.SetJsonArray(true); }
    ~TJsonArrayScope() { FItem.SetJsonArray(false); }
    TJsonArrayScope(const TJsonArrayScope&) = delete;
    TJsonArrayScope& operator=(const TJsonArrayScope&) = delete;

private:
    TxmlItem& FItem;
};

void WriteJsonArrayBody(const TxmlItem& Item, TStream& Stream, TxmlFormatOptions Options, const std::string& Indent,
                        const TEncoding* Encoding)
{
    bool First = true;
    for (int I = 0; I < Item.Count(); ++I) {
        if (!First)
            StreamWriteLine(Stream, ",", Options, Encoding);
        First = false;
        XmlSaveJsonToStream(*Item.Items(I), Stream, Options + TxmlFormatOptions{xfoJSONArrayElt}, Indent, Encoding);
    }
}

void SaveJsonArray(const TxmlItem& Item, TStream& Stream, TxmlFormatOptions Options, std::string_view Indent,
                   const TEncoding* Encoding)
{
    TJsonArrayScope Scope(Item);
    StreamWriteLine(Stream, "\"" + Item.ItemName() + "\":[", Options, Encoding);
    WriteJsonArrayBody(Item, Stream, Options, std::string(Indent) + " ", Encoding);
    StreamWriteLine(Stream, "]", Options, Encoding);
}

void SaveJsonStruct(const TxmlItem& Item, TStream& Stream, TxmlFormatOptions Options, const TEncoding* Encoding)
{
    TJsonArrayScope Scope(Item);
    StreamWriteLine(Stream, "\"" + Item.ItemName() + "\":{", Options, Encoding);
    const char* Sep = "";
    for (int I = 0; I < Item.Count(); ++I) {
        const TxmlItem* Child = Item.Items(I);
        StreamWriteLine(Stream, Sep + ("\"" + Child->ItemName() + "\":" + Child->JsonValue()), Options, Encoding);
        Sep = ",";
    }
    StreamWriteLine(Stream, "}", Options, Encoding);
}

} // namespace

void XmlSaveToStream(const TxmlItem& Item, TStream& Stream, TxmlFormatOptions Options, std::string_view Indent,
                     const TEncoding* Encoding)
{
    if (!Item.CanSave())
        return;
    XmlCheckWalkDepth(Item, "write");
    if (Options.Contains(xfoJSON)) {
        XmlSaveJsonToStream(Item, Stream, Options, Indent, Encoding);
        return;
    }
    const std::string& Name = Item.ItemName();
    if (Options.Contains(xfoHtml)) {
        if (!HasPrefix(Name))
            Options += TxmlFormatOptions{xfoHtmlElt};
        if (Item.IsHtmlVoidElement())
            Options += TxmlFormatOptions{xfoHtmlNCElt};
        if (SameText(Name, "script"))
            Options += TxmlFormatOptions{xfoHtmlSCElt};
    }
    const std::string Atts = AttributeText(Item, Options, Encoding);
    std::string Line(Indent);
    Line.append("<").append(Name).append(Atts);
    if (Item.Count() == 0 && !HasTextNode(Item)) {
        Line.append(Options.Contains(xfoHtmlNCElt) ? ">" : "/>");
        StreamWriteLine(Stream, Line, Options, Encoding);
        return;
    }
    const TxmlFormatOptions Lines = LineOptions(Item, Options);
    Line.append(">");
    std::string_view EndIndent = Indent;
    if (Item.Count() == 0 && Item.TextLineCount() == 1) {
        StreamWriteText(Stream, Line, Lines, Encoding);
        EndIndent = {};
    } else {
        StreamWriteLine(Stream, Line, Lines, Encoding);
    }
    const std::string ChildIndent = Options.Contains(xfoInden) ? std::string(Indent) + " " : std::string(Indent);
    // Only a tag may follow a CDATA section in this parser's grammar: text
    // written after one is preceded by an empty comment, which reads back as
    // nothing.
    bool AfterSection = false;
    for (int I = 0; I < Item.NodeCount(); ++I) {
        TxmlBase* Node = Item.Nodes(I);
        if (auto* Text = XmlNodeAs<TxmlText>(Node)) {
            const auto* CData = XmlNodeAs<TxmlCData>(Text);
            const bool Raw = XmlNodeAs<TxmlRawText>(Text) || XmlNodeAs<TxmlComment>(Text) ||
                             (CData && Lines.Contains(xfoHtmlSCElt));
            const bool Section = !Raw && CData && CData->WritesSection(Encoding);
            const bool Escaped = !Raw && !Section && !(CData ? Text->Text() : Trim(Text->Text())).empty();
            if (AfterSection && Escaped)
                StreamWriteText(Stream, "<!---->", Lines, Encoding);
            Text->WriteText(Stream, Lines, {}, Encoding);
            if (Section || Raw || Escaped)
                AfterSection = Section;
            continue;
        }
        AfterSection = false;
        if (auto* Child = XmlNodeAs<TxmlItem>(Node))
            XmlSaveToStream(*Child, Stream, Lines, ChildIndent, Encoding);
    }
    StreamWriteLine(Stream, std::string(EndIndent) + "</" + Name + ">", Lines, Encoding);
}

void XmlSaveJsonToStream(const TxmlItem& Item, TStream& Stream, TxmlFormatOptions Options, std::string_view Indent,
                         const TEncoding* Encoding)
{
    XmlCheckWalkDepth(Item, "write");
    if (XmlNodeAs<TxmlJsonArray>(&Item)) {
        SaveJsonArray(Item, Stream, Options, Indent, Encoding);
        return;
    }
    if (XmlNodeAs<TxmlJsonStruct>(&Item)) {
        SaveJsonStruct(Item, Stream, Options, Encoding);
        return;
    }
    const std::string& Name = Item.ItemName();
    if (Item.AttributesCount() == 0 && Item.Count() == 0) {
        const TxmlItem* Parent = Item.ItemParent();
        if (Options.Contains(xfoJSONArrayElt) && Parent && Parent->JsonArray()) {
            const std::string Text = Item.Text();
            StreamWriteLine(Stream, "\"" + JsonEscapeString(Text.empty() ? Name : Text) + "\"", Options, Encoding);
            return;
        }
        const std::string Value = Item.Text().empty() ? std::string("\"\"") : Item.JsonValue();
        StreamWriteLine(Stream, "\"" + Name + "\":" + Value, Options, Encoding);
        return;
    }
    StreamWriteLine(Stream, Options.Contains(xfoJSONArrayElt) ? "{" : "\"" + Name + "\":{", Options, Encoding);
    std::string Sep;
    for (int I = 0; I < Item.AttributesCount(); ++I) {
        const TxmlAttribute* A = Item.Attributes(I);
        if (!A->CanSave())
            continue;
        StreamWriteLine(Stream, Sep + "\"" + A->AttributeName() + "\":" + A->JsonValue(), Options, Encoding);
        Sep = ",";
    }
    // Children sharing a name (letter case aside) form one array, placed
    // where the first of them stands.
    std::vector<std::vector<const TxmlItem*>> Groups;
    std::unordered_map<std::string, std::size_t> GroupOf;
    GroupOf.reserve(static_cast<std::size_t>(Item.Count()));
    for (int I = 0; I < Item.Count(); ++I) {
        const TxmlItem* Child = Item.Items(I);
        auto [It, Added] = GroupOf.try_emplace(UpperCase(Child->ItemName()), Groups.size());
        if (Added)
            Groups.emplace_back();
        Groups[It->second].push_back(Child);
    }
    const std::string ChildIndent = std::string(Indent) + " ";
    for (const auto& Group : Groups) {
        if (!Sep.empty())
            StreamWriteLine(Stream, Sep, Options, Encoding);
        Sep = ",";
        if (Group.size() == 1) {
            XmlSaveJsonToStream(*Group.front(), Stream, Options - TxmlFormatOptions{xfoJSONArrayElt}, ChildIndent,
                                Encoding);
            continue;
        }
        TJsonArrayScope Scope(Item);
        StreamWriteLine(Stream, "\"" + Group.front()->ItemName() + "\":[", Options, Encoding);
        for (std::size_t K = 0; K < Group.size(); ++K) {
            if (K > 0)
                StreamWriteLine(Stream, ",", Options, Encoding);
            XmlSaveJsonToStream(*Group[K], Stream, Options + TxmlFormatOptions{xfoJSONArrayElt}, ChildIndent,
                                Encoding);
        }
        StreamWriteLine(Stream, "]", Options, Encoding);
    }
    StreamWriteLine(Stream, "}", Options, Encoding);
}

namespace {

// The DOCTYPE line. A keyword needs its identifiers: SYSTEM one literal,
// PUBLIC two. A line that could not carry them is written in a form that
// reads back (here and elsewhere) instead of an unreadable "SYSTEM>".
std::string DoctypeLine(const TxmlDocument& Document)
{
    const auto Quoted = [](const std::string& S) { return " \"" + S + "\""; };
    std::string Line = "<!DOCTYPE " + Document.Domain();
    const bool HasPublic = Document.DoctypeType() == dtPublic && !Document.DoctypePublicID().empty();
    if (HasPublic)
        Line += " PUBLIC" + Quoted(Document.DoctypePublicID()) + Quoted(Document.DTD());
    else if (!Document.DTD().empty())
        Line += " SYSTEM" + Quoted(Document.DTD());
    else
        // No identifier: the internal subset, or an empty one, which this
        // parser's grammar needs after the name.
        return Line + " [" + Document.DTDContent() + "]>";
    return Line + ">";
}

// The encoding name the declaration gives: the document's, unless the bytes
// written are not in the encoding it names (a name this system cannot
// write); then the name of the bytes written, so that no reader takes them
// for another encoding.
std::string DeclaredName(const TxmlDocument& Document, const TEncoding* Encoding)
{
    const std::string& Name = Document.Encoding();
    if (Name.empty() || IsWritableEncodingName(Name))
        return Name;
    if (XmlIsNarrowEncoding(Encoding))
        return "ISO-8859-1";
    return Encoding->CodePage() == TEncoding::UTF8().CodePage() ? "UTF-8" : "UTF-16";
}

} // namespace

void XmlWriteDocument(TxmlDocument& Document, TStream& Stream, const TEncoding* Encoding, bool NoPreamble)
{
    const TxmlFormatOptions Options = Document.FormatOptions();
    const TxmlFormatOptions CrLf{xfoCRLF};
    Document.BeforeWrite();
    if (!NoPreamble && TEncoding::IsUnicodeLE(Encoding))
        Stream.WriteBuffer("\xFF\xFE", 2);
    const bool Json = Options.Contains(xfoJSON);
    const bool Html = Options.Contains(xfoHtml);
    // Under an ISO-8859-1 label the elements are written in ISO-8859-1, so
    // that the code page's 0x80-0x9F row becomes references.
    const TEncoding* TreeEncoding = Encoding;
    if (!Document.isChunk() && !Html && !Json) {
        if (!Options.Contains(xfoOmitXMLDeclaration)) {
            const std::string Name = DeclaredName(Document, Encoding);
            if (IsLatin1EncodingName(Name) && XmlIsNarrowEncoding(Encoding))
                TreeEncoding = &TEncoding::Latin1();
            if (!Name.empty())
                StreamWriteLine(Stream, "<?xml version=\"1.0\" encoding=\"" + Name + "\"?>", CrLf, Encoding);
            else
                StreamWriteLine(Stream, "<?xml version=\"1.0\"?>", Options, Encoding);
            if (!Document.StyleSheet().empty())
                StreamWriteLine(Stream,
                                "<?xml-stylesheet type=\"text/css\" href=\"" + Document.StyleSheet() + "\" ?>",
                                Options, Encoding);
        }
        if (!Document.Domain().empty())
            StreamWriteLine(Stream, DoctypeLine(Document), CrLf, Encoding);
        if (!Document.ApplicationProgId().empty())
            StreamWriteLine(Stream, "<?mso-application progid=\"" + Document.ApplicationProgId() + "\"?>", CrLf,
                            Encoding);
    }
    if (Json)
        StreamWriteLine(Stream, "{", Options, Encoding);
    for (int I = 0; I < Document.Count(); ++I) {
        const TxmlItem* Item = Document.Items(I);
        if (Json && I > 0)
            StreamWriteText(Stream, ",", Options, Encoding);
        XmlSaveToStream(*Item, Stream, Options, {}, TreeEncoding);
        if (Html && SameText(Item->ItemName(), "head"))
            StreamWriteLine(Stream,
                            "<META http-equiv=\"Content-Type\" content=\"" + Document.MediaType() +
                                "; charset=" + Document.Encoding() + "\">",
                            CrLf, Encoding);
    }
    if (Json)
        StreamWriteLine(Stream, "}", Options, Encoding);
    Document.AfterWrite();
}
