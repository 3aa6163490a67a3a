#pragma once

// The XML parser: turns XML text (a string, a stream or a file) into the
// node tree of a document. The document decides which element class each tag
// becomes. Lenient by design, and callers rely on it: end tags are not
// compared with start tags, the end of the input inside open elements ends
// the parse successfully, and DTD declarations other than entities are
// skipped. Namespaces are not resolved while parsing: prefixes stay in the
// names and declarations become ordinary attributes.
//
// Names take the letters of every script, as XML 1.0 allows them; the words
// of declarations (DOCTYPE, SYSTEM, CDATA...) are names wherever no
// declaration expects them. An external entity, DTD or notation is read as
// a declaration only: nothing it names is ever opened or fetched, and a
// reference to such an entity stays in the text as written (a
// TxmlReferenceText, which writes it back as a reference). A parameter
// entity's declarations are read where it is referenced between the
// declarations of the internal subset. The first declaration of a name
// binds it, an external one too. An attribute given twice in a tag raises
// EParser "... Attribute <name> redefined"; an entity's tabs and line ends
// read as spaces in an attribute's value, as XML normalises it.
//
// Elements may nest XmlMaxNestingDepth levels deep; a deeper element raises
// EParser, so the recursive writer and tree operations stay within the stack.
//
// An entity declared in the internal subset keeps its replacement text
// (character references decoded) and is read where it is referenced: its
// own references expanded in turn, its markup parsed in an element's
// content. An entity referring to itself, however far round, or whose
// markup closes more or fewer elements than it opens, raises EParser.
//
// The text that references to the document's entities add to one parse, at
// every depth, is capped at XmlEntityAmplification times the parsed text's
// size, and at least XmlEntityExpansionFloor bytes; past it the parse raises
// EParser, so that a small document cannot expand to gigabytes. A DOCTYPE
// declaration inside an internal subset raises EParser too.

#include "xmlitem.h"

#include "methods.h"
#include "sysutils.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

class TEncoding;
class TReplyBudget;

inline constexpr std::size_t XmlEntityExpansionFloor = 1'000'000;
inline constexpr std::size_t XmlEntityAmplification = 10;
class TStream;
class TxmlDocument;

// An XML syntax error, with the line where it was found.
class EParser : public Exception
{
public:
    EParser(int aLine, std::string_view aMessage) : Exception(aMessage), fLine(aLine) {}
    const char* ClassName() const override { return "EParser"; }
    bool InheritsFrom(std::string_view N) const override { return N == "EParser" || Exception::InheritsFrom(N); }
    int Line() const { return fLine; }

private:
    std::int32_t fLine;
};

// Called for every element when its end is reached; the answer is ignored.
using TxmlItemEvent = TMethod<bool(TObject* Sender, TxmlItem* iItem)>;

class TxmlParser
{
public:
    explicit TxmlParser(TxmlDocument* iDocument);
    virtual ~TxmlParser();
    TxmlParser(const TxmlParser&) = delete;
    TxmlParser& operator=(const TxmlParser&) = delete;

    // Text is UTF-8.
    void ParseString(std::string_view Text);
    // A DTD's internal subset: besides what a document may hold, parameter-
    // entity references may stand between the declarations.
    void ParseDTDContent(std::string_view Text);
    // Without an encoding, GetEncodingFromStream chooses one; the stream is
    // read whole from its start.
    void ParseStream(TStream& Stream, const TEncoding* Encoding = nullptr);
    const std::string& Filename() const { return FFileName; }
    // Parses the file; raises Exception "Filename <name> not found".
    void SetFilename(std::string_view Value);

    // A byte-order mark, else the 8-bit code page for a declaration naming
    // ISO-8859-1, Latin-1 or Windows-1252 (either quote, any letter case),
    // else UTF-8. Leaves the stream at position 0. ParseStream reads a
    // document that declares another encoding the platform's converter
    // knows (ISO-8859-15, KOI8-R...) in that encoding instead of UTF-8.
    static const TEncoding& GetEncodingFromStream(TStream& Stream);

    TxmlDocument* Document() const { return FDocument; }
    const std::string& ErrInfos() const { return FErrInfos; }
    // Charges what each node a parse makes allocates (the node, its text,
    // its places in its owner's lists) to Budget, which raises once the
    // parse passes it; none (the default) charges nothing. Not owned.
    void SetMemoryBudget(TReplyBudget* Budget) { FBudget = Budget; }
    TxmlItemEvent OnItem;

protected:
    // The element for the start tag just read (the tag name and FTmpAtts);
    // nullptr stops the parse successfully when Abort was set.
    virtual TxmlItem* CreateItem(std::string_view Name);
    const std::vector<std::string>& PendingAttributes() const { return FTmpAtts; }
    void SetAbort() { FAbort = true; }

private:
    friend class TxmlParserRun;

    TxmlDocument* FDocument;
    std::string FFileName;
    std::string FErrInfos;
    std::vector<TxmlBase*> FStack;          // open nodes, the document at the bottom
    std::vector<std::string> FTmpAtts;      // "name=value" of the start tag being read
    std::vector<std::string> FSpareAtts;    // emptied ones, whose room the next tags reuse
    // Empties FTmpAtts, keeping a few of its strings' room.
    void RecycleAttributes();
    TReplyBudget* FBudget = nullptr;
    bool FAbort = false;
    bool FInSubset = false;
    // The entities and parameter entities a parse declared: the first
    // declaration of a name binds it, an external one too, and a later one
    // is ignored.
    std::unordered_set<std::string> FDeclared;
    struct TParameter
    {
        bool External = false;
        std::string Value;  // its replacement text
    };
    std::unordered_map<std::string, TParameter> FParameters;
};

// Stops at the first element and reports the document's root name and its
// namespace; no element is created.
class TxmlNameSpaceParser : public TxmlParser
{
public:
    using TxmlParser::TxmlParser;
    const std::string& RootElementName() const { return fRootElementName; }
    const std::string& RootNameSpaceID() const { return fRootNameSpaceID; }
    const std::string& RootNameSpaceURI() const { return fRootNameSpaceURI; }

protected:
    TxmlItem* CreateItem(std::string_view Name) override;

private:
    std::string fRootElementName;
    std::string fRootNameSpaceID;
    std::string fRootNameSpaceURI;
};
