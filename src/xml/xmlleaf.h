#pragma once

// The leaf nodes of the document tree: attributes, which also recognise
// namespace declarations, and the text family (plain, raw, CDATA, comment),
// each writing itself in its own way; the element's text list; the writer's
// format options and its two text primitives. Leaves keep no modified flag:
// every change is reported to the owning element.

#include "xmlnode.h"

#include "sets.h"

#include <string>
#include <string_view>
#include <vector>

class TEncoding;
class TStream;
class TxmlItem;

// xfoMixedAsWritten and xfoCharRefs are for documents that other tools read
// (XSLT results): an element that holds a text (a comment aside) writes its
// content as it stands, texts untrimmed and no line end or indent inside,
// down to its descendants; and in an 8-bit encoding a character it lacks is
// a reference in raw texts and comments too, as other processors write
// them, while a name holding one is refused instead of the whole document
// going to UTF-8.
enum TxmlFormatOption {
    xfoCRLF,
    xfoCompact,
    xfoInden,
    xfoOmitXMLDeclaration,
    xfoHtml,
    xfoAuto,
    xfoHtmlElt,
    xfoHtmlNCElt,
    xfoHtmlSCElt,
    xfoJSON,
    xfoJSONArrayElt,
    xfoMixedAsWritten,
    xfoCharRefs
};
using TxmlFormatOptions = TSet<TxmlFormatOption, 16>;

// Writes Text in Encoding (the 8-bit code page when none or ISO-8859-1),
// without a mark.
void StreamWriteText(TStream& Stream, std::string_view Text, TxmlFormatOptions Options, const TEncoding* Encoding);
// StreamWriteText, then "\r\n" when Options hold xfoCRLF.
void StreamWriteLine(TStream& Stream, std::string_view Text, TxmlFormatOptions Options, const TEncoding* Encoding);
// Whether text written in Encoding is narrowed to 8 bits, so that what the
// encoding lacks must be written as character references: the code page
// (also when none is given), or ISO-8859-1, which lacks its 0x80-0x9F row.
bool XmlIsNarrowEncoding(const TEncoding* Encoding);
// Whether that narrow encoding is ISO-8859-1.
bool XmlIsLatin1Encoding(const TEncoding* Encoding);

enum TxmlNameSpaceIdType { nsidNone, nsidDefault, nsidTargetNameSpace, nsidName };

// Whether Name is "xml:space", ASCII letter case aside.
bool XmlIsSpaceAttributeName(std::string_view Name);

class TxmlAttribute : public TxmlQualifiedBase
{
public:
    static const TClassInfo ClassInfo;
    TClass ClassType() const override { return &ClassInfo; }

    explicit TxmlAttribute(TComponent* AOwner);
    ~TxmlAttribute() override;

    const std::string& AttributeName() const { return fQName; }
    void SetAttributeName(std::string_view Value) { SetQName(Value); }
    const std::string& Value() const { return fValue; }
    // A new value reports Changed(4, 0) to the element.
    void SetValue(std::string_view Value);
    TxmlNameSpaceIdType NameSpaceIdType() const { return fNameSpaceIdType; }
    bool isNameSpace() const { return fNameSpaceIdType != nsidNone; }
    // The prefix a declaration declares: "" for the default namespace, "tns"
    // for a target namespace, "<Not a NameSpace>" for other attributes.
    std::string AsNameSpaceID() const;
    std::string JsonValue() const { return GetJsonValue(); }
    virtual std::string GetJsonValue() const;

    // "name=value" sets both; a name alone keeps the value. Classifies the
    // attribute as a namespace declaration or not.
    void SetQName(std::string_view Value) override;
    void Changed(int iEvent, int iAction, TObject* iObject) override;

    // The owning element, when the owner is one.
    TxmlItem* Element() const;
    TxmlDocument* GetDocument() const override;
    std::string FindTargetNameSpace(bool iRecurse) const override;
    std::string FindNameSpaceURI(std::string_view iID, bool iRecurse) const override;
    std::string AllocNameSpaceID(std::string_view iRoot, std::string_view iNameSpace,
                                 TAllocNameSpaceOption iOptions) override;

    using TPersistent::Assign;
    void Assign(const TxmlAttribute* Source);
    void CopyNodeData(TxmlBase* Source) override;

    TxNodeType GetNodeType() const override { return xnAttribute; }
    std::string GetQName() const override { return fQName; }
    std::string GetAsString() const override { return fValue; }
    // An unprefixed attribute belongs to no namespace.
    std::string GetExtendedName() const override;

private:
    friend class TxmlItem;
    // Assign on an attribute just made, without name or value: the name
    // taken as stored, not searched for a value, and nothing compared.
    void AssignToNew(const TxmlAttribute& Source);
    // Classifies the name and tells the element of a declaration.
    void NameSpaceKindChanged(std::string_view Name);

    std::string fValue;
    TxmlNameSpaceIdType fNameSpaceIdType = nsidNone;
};

class TxmlText : public TxmlBase
{
public:
    static const TClassInfo ClassInfo;
    TClass ClassType() const override { return &ClassInfo; }

    explicit TxmlText(TComponent* AOwner, std::string_view Text = {});
    ~TxmlText() override;

    const std::string& Text() const { return fText; }
    // A new text reports Changed(0, 0) to the element.
    void SetText(std::string_view Value);
    // Value added at the end, reported as SetText reports a new text.
    void AppendText(std::string_view Value);
    bool isWhiteSpace() const { return GetisWhiteSpace(); }
    bool hasCRLF() const;
    // The number of line feeds.
    int LineCount() const;

    // Indent, then the text as the node's class writes it: here trimmed and
    // escaped, then "\r\n" when it holds a carriage return and Options hold
    // xfoCRLF; the classes below say how they differ. A class of its own may
    // override it: the element writer calls it for such a node.
    virtual void WriteText(TStream& Stream, TxmlFormatOptions Options, std::string_view Indent,
                           const TEncoding* Encoding) const;

    void Changed(int iEvent, int iAction, TObject* iObject) override;
    TxNodeType GetNodeType() const override { return xnText; }
    std::string GetAsString() const override { return fText; }
    bool GetisWhiteSpace() const override;
    void CopyNodeData(TxmlBase* Source) override;

protected:
    std::string fText;
};

// Written unchanged, without escaping: the text is markup (escaped text as
// a transformation produces it), and its value is the text it reads as.
class TxmlRawText : public TxmlText
{
public:
    static const TClassInfo ClassInfo;
    TClass ClassType() const override { return &ClassInfo; }
    using TxmlText::TxmlText;

    std::string GetAsString() const override;
};

// A text holding references to entities that were not read (an external
// entity is declared only, never fetched): they stay in its text as written,
// and are written back as references, the rest of the text escaped. Once
// its text changes it is written as plain text.
class TxmlReferenceText : public TxmlText
{
public:
    static const TClassInfo ClassInfo;
    TClass ClassType() const override { return &ClassInfo; }
    using TxmlText::TxmlText;

    // Where the "&" of each kept reference stands in the text, ascending.
    const std::vector<std::size_t>& References() const { return fReferences; }
    void SetReferences(std::vector<std::size_t> Offsets) { fReferences = std::move(Offsets); }

    void Changed(int iEvent, int iAction, TObject* iObject) override;
    void CopyNodeData(TxmlBase* Source) override;

private:
    std::vector<std::size_t> fReferences;
};

// A CDATA section: never escaped; a "]]>" in the text splits the section so
// that the text reads back whole. A section cannot hold a character
// reference, so a text holding a character the encoding lacks is written as
// escaped text instead, which reads back as the same text.
class TxmlCData : public TxmlText
{
public:
    static const TClassInfo ClassInfo;
    TClass ClassType() const override { return &ClassInfo; }
    using TxmlText::TxmlText;

    // Whether the node is written as a section in Encoding (else as text):
    // not when it holds a carriage return, which a section cannot keep, or
    // a character that an 8-bit Encoding lacks. With xfoHtmlSCElt the text
    // is written raw.
    bool WritesSection(const TEncoding* Encoding) const;
};

// A comment. A comment cannot hold "--" nor end with "-": a blank goes
// after each such hyphen when written, so the comment ends only at its "-->".
class TxmlComment : public TxmlText
{
public:
    static const TClassInfo ClassInfo;
    TClass ClassType() const override { return &ClassInfo; }
    using TxmlText::TxmlText;

    TxNodeType GetNodeType() const override { return xnComment; }
};

// An element's text nodes in order (not owned).
class TxmlTextList
{
public:
    int Count() const { return FItems.Count(); }
    // Raises EListError "List index out of bounds (%d)" outside the list.
    TxmlText* getItem(int Index) const;
    TxmlText* Items(int Index) const { return getItem(Index); }
    // The texts of the items that are not comments, concatenated.
    std::string Text() const;
    // 1 plus the line feeds of the items that are not comments.
    int LineCount() const;

private:
    friend class TxmlItem;
    TxmlKindList FItems;
};
