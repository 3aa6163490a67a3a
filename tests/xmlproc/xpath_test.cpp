#include "xpath.h"

#include "peer.h"

#include "xmldocstore.h"
#include "xmldocument.h"
#include "xmlitem.h"

#include "stackguard.h"
#include "sysutils.h"

#include "testfiles.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstddef>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace {

TxmlPtr<TxmlDocument> Parse(std::string_view Text)
{
    TxmlPtr<TxmlDocument> Doc(new TxmlDocument(nullptr));
    LoadfromString(*Doc, Text);
    return Doc;
}

TxmlPtr<TxmlDocument> LoadFixture(std::string_view Name)
{
    TxmlPtr<TxmlDocument> Doc(new TxmlDocument(nullptr));
    LoadfromFile(*Doc, FixturePath(Name), false);
    return Doc;
}

// The context node named by an absolute path (the document when empty).
IxNode* ContextOf(TxmlDocument& Doc, std::string_view Path)
{
    if (Path.empty())
        return &Doc;
    TxmlPath P(&Doc, Path);
    EXPECT_EQ(P.Count(), 1) << Path;
    return P.getItem(0);
}

std::string Evaluate(IxNode* Context, std::string_view Expression)
{
    TxmlPath P(Context);
    P.Execute(Expression);
    return P.AsString();
}

std::string ErrorOf(IxNode* Context, std::string_view Expression)
{
    try {
        TxmlPath P(Context);
        P.Execute(Expression);
    }
    catch (const Exception& E) {
        return E.Message();
    }
    return {};
}

std::string Trimmed(std::string S)
{
    while (!S.empty() && (S.back() == '\n' || S.back() == '\r' || S.back() == ' '))
        S.pop_back();
    return S;
}

std::string Peer(std::string_view Expression)
{
    TPeerResult R = RunPeer("xmllint", {"--xpath", std::string(Expression), FixturePath("xpath-peer.xml")},
                            "libxml2-utils");
    EXPECT_EQ(R.ExitCode, 0) << Expression;
    return Trimmed(R.Output);
}

// The generators' choices: a fixed sequence from their seed, so that a
// failing case comes back as it was.
struct TPick
{
    std::uint32_t Seed;
    std::uint32_t operator()(std::uint32_t N)
    {
        Seed = Seed * 1103515245u + 12345u;
        return (Seed >> 16) % N;
    }
};

// Node-set rows: compared as count(E) and sum(E/@n), which identify the set
// whatever its order (each n is a distinct power of two). A row with a
// context evaluates E from it here and prefixes it with the context's path
// for the peer.
TEST(XPathPeer, NodeSets)
{
    const struct { std::string_view Context, Expression; } Rows[] = {
        {"", "/r/a"},
        {"", "//a"},
        {"", "/r/*"},
        {"", "//*"},
        {"", "/r/@*"},
        {"", "//@id"},
        {"", "/r//text()"},
        {"", "//d/.."},
        {"", "/r/a[1]"},
        {"", "/r/a[last()]"},
        {"", "/r/*[last()]"},
        {"", "/r/c/d[position() = 2]"},
        {"", "//a[@v > 2]"},
        {"", "//a[. = 'y']"},
        {"", "//a[@id]"},
        {"", "//*[@n = 4]"},
        {"", "//c/self::c"},
        {"", "//b/self::*"},
        {"", "/r/b/following-sibling::*"},
        {"", "/r/b/preceding-sibling::a"},
        {"", "//d/ancestor::*"},
        {"", "//d/ancestor-or-self::*"},
        {"", "/r/descendant::a"},
        {"", "/r/b/descendant-or-self::*"},
        {"", "/r/b/following::*"},
        {"", "/r/c/preceding::a"},
        {"", "/r/a | //d"},
        {"", "//child::c"},
        {"", "//b//@n"},
        {"/r/b", "../a"},
        {"/r/b", "a"},
        {"/r/b", "./c"},
        {"/r/b", "*[2]"},
        {"/r/b", "@n"},
        {"/r/c", "../b/a"},
        {"/r/c", "d/.."},
        {"/r", "b//text()"},
        {"/r", "*/a"},
        {"", "/r//*"},
        {"", "//b//a"},
        {"", "//c//*"},
        {"", "//*[.//*]"},
        {"", "//*[.//a]"},
        {"", "/r/*[.//*]"},
        {"", "/r/*[..//d]"},
        {"", "//d[..//*]"},
        {"/r/b", ".//*"},
        {"/r/b", "..//*"},
        {"/r/b", ".//a"},
        {"/r/b", "a[.//*]"},
        {"/r", "b//*"},
        {"/r", "*[2][.//*]"},
        {"/r", "c[.//d]"},
        {"", "//*[//c[.//d]]"},
        {"", "//a[//*[@n = 128]][//b//a]"},
        {"", "//d[//a[position() = last()]/@v > 1]"},
        {"", "//*[..//a[position() = 2][//c[d]]]"},
        {"/r/b", "*[//a[../c]]"},
        {"", "/r/b/a[count(//c)]"},
        {"", "/r/*[count(/r/b/*)]"},
        {"", "//*[/r/b]"},
        {"", "//*[//zz]"},
        {"", "//a[not(//zz)]"},
        {"", "//*[//*[//*]]"},
        {"/r/b", "*[/r/c/d]"},
        // The axes around one node, from an element, a text and an attribute
        // (node() left out: here an element's attributes are among its items).
        {"/r/c/d[2]", "preceding::*"},
        {"/r/c/d[2]", "preceding::text()"},
        {"/r/b/a[1]", "following::*"},
        {"/r/b/a[1]", "following::text()"},
        {"/r/b/c/text()", "preceding::a"},
        {"/r/b/c/text()", "following::*"},
        {"/r/b/@n", "preceding::*"},
        {"/r/c/d[2]", "ancestor-or-self::*"},
        {"/r/b", "descendant-or-self::*"},
        // Their first node alone, nearest first on the reverse axes.
        {"/r/c/d[2]", "preceding::*[1]"},
        {"/r/c", "preceding::*[1]"},
        {"/r/a[2]", "preceding::a[1]"},
        {"/r/a[2]", "preceding::c[1]"},
        {"/r/b/c/text()", "preceding::*[1]"},
        {"/r/b/@n", "preceding::*[1]"},
        {"/r/b/a[2]", "preceding-sibling::*[1]"},
        {"/r/c/d[2]", "ancestor::*[1]"},
        {"/r/b/a[1]", "following::*[1]"},
        {"/r/b/a[1]", "following::d[1]"},
        {"/r/b/c/text()", "following::*[1]"},
        {"/r/b", "descendant::*[1]"},
    };
    auto Doc = LoadFixture("xpath-peer.xml");
    for (const auto& R : Rows) {
        SCOPED_TRACE(std::string(R.Context) + " : " + std::string(R.Expression));
        IxNode* Context = ContextOf(*Doc, R.Context);
        std::string E(R.Expression);
        std::string PeerE = R.Context.empty() ? E : std::string(R.Context) + "/" + E;
        EXPECT_EQ(Evaluate(Context, "count(" + E + ")"), Peer("count(" + PeerE + ")"));
        EXPECT_EQ(Evaluate(Context, "sum((" + E + ")/@n)"), Peer("sum((" + PeerE + ")/@n)"));
    }
}

// The axes around every element and text of generated documents, each
// counted, tested and asked for its first node from that node (evaluated at
// once and prepared), against libxml2 asked the same of the node by its
// place. Attributes are left out
// as contexts (libxml2's following axis from one misses the element's
// children) and node() as a test (here an element's attributes are among its
// items).
TEST(XPathPeer, AxesAroundGeneratedDocuments)
{
    const char* const Axes[] = {"preceding", "following", "preceding-sibling", "following-sibling", "ancestor",
                                "ancestor-or-self", "descendant", "descendant-or-self"};
    const char* const Tests[] = {"a", "b", "*", "text()"};
    std::vector<std::string> Forms;
    for (const char* Axis : Axes)
        for (const char* NodeTest : Tests) {
            const std::string Path = std::string(Axis) + "::" + NodeTest;
            Forms.push_back("count(" + Path + ")");
            Forms.push_back("boolean(" + Path + ")");
            Forms.push_back("string(" + Path + "[1])");
            Forms.push_back("string(" + Path + "[last()])");
            Forms.push_back("count(" + Path + "[1]/preceding::*)");
        }
    TPick Pick{7};
    TTempFolder Folder;
    for (int D = 0; D < 6; ++D) {
        // Elements a, b and c nested up to four deep, some holding a text
        // that names them, one declaring a namespace.
        std::string Text;
        int Made = 0;
        std::function<void(int)> Element = [&](int Depth) {
            const std::string Name(1, "abc"[Pick(3)]);
            const int Id = Made++;
            Text += "<" + Name + (Id == 3 ? " xmlns:x=\"urn:x\"" : "") + ">";
            if (Pick(2))
                Text += Name + std::to_string(Id);
            for (std::uint32_t I = Depth < 4 ? Pick(4) : 0; I > 0; --I)
                Element(Depth + 1);
            Text += "</" + Name + ">";
        };
        Text += "<r>";
        for (int I = 0; I < 4; ++I)
            Element(1);
        Text += "</r>";
        SCOPED_TRACE(Text);
        const std::string File = Folder.Write("axes.xml", Text);
        auto Doc = Parse(Text);
        for (const char* Kind : {"*", "text()"}) {
            TxmlPath Contexts(Doc.get(), std::string("//") + Kind);
            for (int C = 0; C < Contexts.Count(); C += 1 + static_cast<int>(Pick(3))) {
                const std::string Place = "(//" + std::string(Kind) + ")[" + std::to_string(C + 1) + "]";
                std::string Ours = "concat(", Theirs = "concat(";
                for (std::size_t F = 0; F < Forms.size(); ++F) {
                    const std::string Sep = F ? ", '|', " : "";
                    Ours += Sep + Forms[F];
                    // The same form from the node by its place.
                    std::string Peer = Forms[F];
                    const std::size_t Open = Peer.find('(') + 1;
                    Peer.insert(Open, Place + "/");
                    Theirs += Sep + Peer;
                }
                Ours += ")";
                Theirs += ")";
                SCOPED_TRACE(Place);
                TPeerResult R = RunPeer("xmllint", {"--xpath", Theirs, File}, "libxml2-utils");
                ASSERT_EQ(R.ExitCode, 0) << Theirs;
                EXPECT_EQ(Evaluate(Contexts.getItem(C), Ours), Trimmed(R.Output)) << "at once";
                // Prepared, as a stylesheet's texts are: the forms that count
                // or stop at a first node run their own ways.
                TxmlPredictat Prepared(Ours);
                Prepared.Prepare();
                Prepared.Run(Contexts.getItem(C), 1, 1);
                EXPECT_EQ(XPathString(Prepared.AsVariant()), Trimmed(R.Output)) << "prepared";
            }
        }
    }
}

// Numbers for variables, as a stylesheet's parameters would hold them.
class TNumbers : public TObject
{
public:
    bool Variable(TObject*, const std::string& Ident, Variant& Value)
    {
        for (const auto& [Name, Number] : Values)
            if (Name == Ident) {
                Value = Variant(Number);
                return true;
            }
        return false;
    }
    std::vector<std::pair<std::string, double>> Values;
};

// Positional predicates on every axis, from elements and texts of generated
// documents, against libxml2 asked the same of the node by its place:
// numbers (whole, not whole, 0, negative), last(), last() - k,
// position() = n either way round, variables holding numbers (NaN
// included), predicates in a row (positions after the first filter), and
// predicates on parenthesised paths, which count in document order. Each
// path E is compared as count(E) and sum(E/@n) (each element has its own
// n), and a text test by its first text. Evaluated at once and prepared.
// Left out, as the dialect keeps them: node() (attributes are items here),
// "*" on the self and parent axes (any node passes it there), the attribute
// axis where namespaces are declared (declarations are attributes here),
// and parentheses around the ancestor axes (whose sets run from the node
// outward here).
TEST(XPathPeer, PositionalPredicatesAroundGeneratedDocuments)
{
    const char* const Axes[] = {"child", "descendant", "descendant-or-self", "parent", "ancestor",
                                "ancestor-or-self", "following-sibling", "preceding-sibling", "following",
                                "preceding", "self", "attribute"};
    // Variables and the literal the peer reads in their place.
    const struct { const char* Name; double Value; const char* Literal; } Variables[] = {
        {"two", 2, "2"}, {"half", 1.5, "1.5"}, {"zero", 0, "0"}, {"minus", -1, "-1"},
        {"nan", std::nan(""), "(0 div 0)"}, {"one", 1, "1"}};
    TPick Pick{164};
    auto Digit = [&](std::uint32_t N) { return std::to_string(Pick(N)); };
    // A predicate: its text for us and for the peer, and whether it keeps
    // one node at most.
    struct TPredicate
    {
        std::string Ours, Theirs;
        bool Single = true;
    };
    auto MakePredicate = [&]() -> TPredicate {
        std::string P;
        switch (Pick(16)) {
        case 0: P = Digit(5); break;
        case 1: P = Pick(2) ? "1.5" : "-1"; break;
        case 2: P = "last()"; break;
        case 3: P = "last() - " + Digit(3); break;
        case 4: P = "last()-1"; break;
        case 5: P = "position() = " + Digit(4); break;
        case 6: P = Digit(4) + " = position()"; break;
        case 7: P = Pick(2) ? "position()=last()" : "last() = position()"; break;
        case 8: P = "position() = last() - " + Digit(3); break;
        case 9: {
            const auto& V = Variables[Pick(std::size(Variables))];
            return {std::string("$") + V.Name, V.Literal, true};
        }
        case 10: return {"position() < 3", "position() < 3", false};
        case 11: return {"position() > 1", "position() > 1", false};
        case 12: {
            const std::string Greater = "@n > " + Digit(30);
            return {Greater, Greater, false};
        }
        case 13: return {"not(position() = 2)", "not(position() = 2)", false};
        case 14: P = " " + Digit(3) + " "; break;
        default: P = "LAST()"; break;
        }
        // The peer knows the core functions by their lower-case names only.
        std::string Theirs = P == "LAST()" ? "last()" : P;
        return {P, Theirs, true};
    };
    TNumbers Numbers;
    for (const auto& V : Variables)
        Numbers.Values.emplace_back(V.Name, V.Value);
    TTempFolder Folder;
    for (int D = 0; D < 8; ++D) {
        // Elements a, b and c nested up to four deep, each with its n, some
        // holding a text that names them; in every other document one
        // declares a prefix and one a default namespace.
        const bool Declares = D % 2 == 1;
        std::string Text;
        int Made = 0;
        std::function<void(int)> Element = [&](int Depth) {
            const std::string Name(1, "abc"[Pick(3)]);
            const int Id = Made++;
            Text += "<" + Name + " n=\"" + std::to_string(Id) + "\"";
            if (Declares && Id == 3)
                Text += " xmlns:x=\"urn:x\"";
            if (Declares && Id == 9)
                Text += " xmlns=\"urn:d\"";
            Text += ">";
            if (Pick(2))
                Text += Name + std::to_string(Id);
            for (std::uint32_t I = Depth < 4 ? Pick(5) : 0; I > 0; --I)
                Element(Depth + 1);
            Text += "</" + Name + ">";
        };
        Text += "<r n=\"100\">";
        for (int I = 0; I < 4; ++I)
            Element(1);
        Text += "</r>";
        SCOPED_TRACE(Text);
        const std::string File = Folder.Write("positional.xml", Text);
        auto Doc = Parse(Text);
        for (const char* Kind : {"*", "text()"}) {
            TxmlPath Contexts(Doc.get(), std::string("//") + Kind);
            for (int C = 0; C < Contexts.Count(); C += 1 + static_cast<int>(Pick(4))) {
                const std::string Place = "(//" + std::string(Kind) + ")[" + std::to_string(C + 1) + "]";
                std::string Ours = "concat(", Theirs = "concat(";
                for (int F = 0; F < 14; ++F) {
                    // A step, or a parenthesised one, with one or two predicates.
                    const char* Axis = Axes[Pick(std::size(Axes))];
                    const bool Attribute = std::string_view(Axis) == "attribute";
                    if (Attribute && Declares)
                        Axis = "child";
                    // On the self and parent axes "*" passes any node here.
                    const bool AnyKind = std::string_view(Axis) == "self" || std::string_view(Axis) == "parent";
                    const char* NodeTest = Attribute && !Declares ? (Pick(2) ? "*" : "n")
                                           : AnyKind              ? std::array{"a", "b", "text()"}[Pick(3)]
                                                                  : std::array{"a", "b", "*", "text()"}[Pick(4)];
                    const TPredicate First = MakePredicate();
                    const bool Two = Pick(3) == 0;
                    const TPredicate Second = Two ? MakePredicate() : TPredicate{};
                    const bool Reverse = std::string_view(Axis).starts_with("ancestor");
                    const bool Grouped = !Reverse && Pick(4) == 0;
                    const bool Absolute = Pick(10) == 0;
                    std::string Path = std::string(Axis) + "::" + NodeTest;
                    if (Absolute)
                        Path = std::string("//") + NodeTest;
                    std::string OurPath = Grouped || Absolute ? "(" + Path + ")" : Path;
                    std::string PeerPath = Absolute  ? "(" + Path + ")"
                                           : Grouped ? "(" + Place + "/" + Path + ")"
                                                     : Place + "/" + Path;
                    OurPath += "[" + First.Ours + "]";
                    PeerPath += "[" + First.Theirs + "]";
                    if (Two) {
                        OurPath += "[" + Second.Ours + "]";
                        PeerPath += "[" + Second.Theirs + "]";
                    }
                    const bool Single = First.Single || (Two && Second.Single);
                    const std::string Sep = F ? ", '|', " : "";
                    Ours += Sep + "count(" + OurPath + "), ':', sum(" + OurPath + "/@n)";
                    Theirs += Sep + "count(" + PeerPath + "), ':', sum(" + PeerPath + "/@n)";
                    if (Single && std::string_view(NodeTest) == "text()") {
                        Ours += ", ':', string(" + OurPath + ")";
                        Theirs += ", ':', string(" + PeerPath + ")";
                    }
                }
                Ours += ")";
                Theirs += ")";
                SCOPED_TRACE(Place + " " + Ours);
                TPeerResult R = RunPeer("xmllint", {"--xpath", Theirs, File}, "libxml2-utils");
                ASSERT_EQ(R.ExitCode, 0) << Theirs;
                const std::string Expected = Trimmed(R.Output);
                TxmlPath AtOnce(Contexts.getItem(C));
                AtOnce.OnRequestVariable = TRequestVariable(&Numbers, &TNumbers::Variable);
                AtOnce.Execute(Ours);
                EXPECT_EQ(AtOnce.AsString(), Expected) << "at once";
                TxmlPredictat Prepared(Ours);
                Prepared.OnRequestVariable = TRequestVariable(&Numbers, &TNumbers::Variable);
                Prepared.Prepare();
                Prepared.Run(Contexts.getItem(C), 1, 1);
                EXPECT_EQ(XPathString(Prepared.AsVariant()), Expected) << "prepared";
            }
        }
    }
}

// A piece of text as a document writes it (references and entities
// included) and as its value reads; the literal form of an expression
// takes the value.
struct TTextPiece
{
    std::string_view Xml, Value;
};

// ASCII, a letter of two bytes and one of three, characters beyond 16 bits
// (written and referenced), a letter with its combining mark, the
// characters XML writes as entities, an entity of the document's own, and
// blanks, tabs and line feeds.
constexpr TTextPiece TextPieces[] = {
    {"a", "a"},
    {"b", "b"},
    {"ok", "ok"},
    {"\xC3\xA9", "\xC3\xA9"},
    {"e\xCC\x81", "e\xCC\x81"},
    {"\xE4\xB8\xAD", "\xE4\xB8\xAD"},
    {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
    {"\xF0\x9D\x84\x9E", "\xF0\x9D\x84\x9E"},
    {"&#x1F600;", "\xF0\x9F\x98\x80"},
    {"&#65536;", "\xF0\x90\x80\x80"},
    {"&#x10FFFD;", "\xF4\x8F\xBF\xBD"},
    {"&#233;", "\xC3\xA9"},
    {"&amp;", "&"},
    {"&lt;", "<"},
    {"&gt;", ">"},
    {"&s;", "\xF0\x9F\x98\x80z"},
    {" ", " "},
    {"  ", "  "},
    {"&#9;", "\t"},
    {"&#10;", "\n"},
};

// The entity the pieces name, declared by every generated document.
constexpr std::string_view TextPieceEntity = "<!DOCTYPE r [<!ENTITY s \"&#x1F600;z\">]>";

// String functions over generated documents whose texts and attributes
// hold characters beyond 16 bits, combining marks and references, against
// xsltproc printing each expression from its context node. Evaluated at
// once and prepared. Only what both dialects agree on is asked: whole
// numbers for substring and a start of 1 or more when a length is given,
// no empty search text, no text on the left of "=" and none compared with
// a number, no number written with a fraction, no positional predicate but
// on a parenthesised set, no text with blanks at its ends (the XML core
// trims them), no carriage return.
TEST(XPathPeer, StringFunctionsOverGeneratedTexts)
{
    const std::uint32_t Seed = 165;
    SCOPED_TRACE(testing::Message() << "seed " << Seed);
    TPick Pick{Seed};
    // A text of one to Most pieces, blanks inside only; its form in a
    // document (Xml) or as a value.
    auto MakeText = [&](std::uint32_t Most, bool Xml) {
        std::string Text;
        const std::uint32_t Count = 1 + Pick(Most);
        for (std::uint32_t I = 0; I < Count; ++I) {
            const TTextPiece& Piece = TextPieces[Pick(std::size(TextPieces))];
            if (static_cast<unsigned char>(Piece.Value.front()) <= ' ' && (I == 0 || I + 1 == Count))
                Text += 'x';
            else
                Text += Xml ? Piece.Xml : Piece.Value;
        }
        return Text;
    };
    auto Literal = [&](std::uint32_t Most) { return "'" + MakeText(Most, false) + "'"; };
    auto Number = [&](int Low, int High) { return std::to_string(Low + static_cast<int>(Pick(High - Low + 1))); };
    int Elements = 0;
    // The functions of a nested text, by its kind from 6 on.
    constexpr std::string_view Calls[] = {"substring(",       "substring(", "substring-before(",
                                          "substring-after(", "translate(", "normalize-space(",
                                          "concat("};
    // A text-valued expression, nested up to Depth. Each choice in its own
    // statement, so that the sequence is the same whatever the compiler.
    std::function<std::string(int)> TextOf = [&](int Depth) -> std::string {
        const std::uint32_t Kind = Pick(Depth > 0 ? 13 : 6);
        if (Kind < 2)
            return Literal(5);
        if (Kind == 2)
            return ".";
        if (Kind == 3)
            return "@a";
        if (Kind < 6) {
            const std::string Place = "(//*)[" + Number(1, Elements) + "]";
            return Kind == 4 ? "string(" + Place + ")" : Place + "/@a";
        }
        std::string Call(Calls[Kind - 6]);
        Call += TextOf(Depth - 1);
        if (Kind == 6)
            Call += ", " + Number(-1, 7);
        if (Kind == 7) {
            Call += ", " + Number(1, 7);
            Call += ", " + Number(-1, 5);
        }
        if (Kind == 8 || Kind == 9)
            Call += ", " + Literal(1);
        if (Kind == 10) {
            Call += ", " + Literal(3);
            Call += ", " + Literal(2);
        }
        if (Kind == 12)
            for (std::uint32_t More = 1 + Pick(2); More > 0; --More)
                Call += ", " + TextOf(Depth - 1);
        return Call + ")";
    };
    // An expression: a text, a length, a test, or a count of the elements
    // a predicate keeps.
    auto MakeExpression = [&]() -> std::string {
        const std::uint32_t Kind = Pick(12);
        if (Kind == 1 || Kind == 2) {
            const std::string Text = TextOf(2);
            return (Kind == 1 ? "contains(" : "starts-with(") + Text + ", " + Literal(1) + ")";
        }
        if (Kind == 8 || Kind == 9) {
            const std::string Text = TextOf(1);
            return Kind == 8 ? "string-length(substring(" + Text + ", " + Number(1, 6) + ", 1))"
                             : "count(//*[string-length(" + Text + ") > " + Number(0, 6) + "])";
        }
        switch (Kind) {
        case 0: return "string-length(" + TextOf(2) + ")";
        case 3: return "count(//*[contains(@a, " + Literal(1) + ")])";
        case 4: return "count(//*[starts-with(., " + Literal(1) + ")])";
        case 5: return "count(//*[@a = " + TextOf(1) + "])";
        case 6: return "count(//*[. = " + TextOf(1) + "])";
        case 7: return "count(//*[. = //@a])";
        default: return TextOf(2);
        }
    };
    // An expression within a stylesheet's attribute.
    auto Escaped = [](std::string_view Text) {
        std::string Result;
        for (char C : Text)
            Result += C == '&'    ? "&amp;"
                      : C == '<'  ? "&lt;"
                      : C == '"'  ? "&quot;"
                      : C == '\t' ? "&#9;"
                      : C == '\n' ? "&#10;"
                                  : std::string(1, C);
        return Result;
    };
    // What the stylesheet writes after each value; no text holds it.
    constexpr std::string_view Separator = "\xEE\x80\x80";
    TTempFolder Folder;
    for (int D = 0; D < 30; ++D) {
        // Elements r, t and u nested up to three deep, each with its text
        // a; those without elements hold a text.
        std::string Source = std::string(TextPieceEntity);
        Elements = 0;
        std::function<void(int)> Element = [&](int Depth) {
            const std::string Name = Depth == 0 ? "r" : Pick(2) ? "t" : "u";
            ++Elements;
            Source += "<" + Name + " a=\"" + MakeText(4, true) + "\">";
            const std::uint32_t Children = Depth < 3 ? Pick(4) : 0;
            if (Children == 0)
                Source += MakeText(6, true);
            for (std::uint32_t I = 0; I < Children; ++I)
                Element(Depth + 1);
            Source += "</" + Name + ">";
        };
        Element(0);
        const std::string File = Folder.Write("texts.xml", Source);
        auto Doc = Parse(Source);
        TxmlPath Contexts(Doc.get(), "//*");
        ASSERT_EQ(Contexts.Count(), Elements) << Source;
        // Each expression from its context: the document or an element by
        // its place.
        std::vector<std::pair<int, std::string>> Rows;
        std::string Style = "<xsl:stylesheet version=\"1.0\" xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\">"
                            "<xsl:output method=\"text\" encoding=\"UTF-8\"/><xsl:template match=\"/\">";
        for (int E = 0; E < 50; ++E) {
            const int Context = static_cast<int>(Pick(static_cast<std::uint32_t>(Elements + 1))) - 1;
            Rows.emplace_back(Context, MakeExpression());
            const std::string Place = Context < 0 ? "/" : "(//*)[" + std::to_string(Context + 1) + "]";
            Style += "<xsl:for-each select=\"" + Place + "\"><xsl:value-of select=\"" + Escaped(Rows.back().second) +
                     "\"/></xsl:for-each><xsl:text>" + std::string(Separator) + "</xsl:text>";
        }
        Style += "</xsl:template></xsl:stylesheet>";
        TPeerResult R = RunPeer("xsltproc", {Folder.Write("texts.xsl", Style), File}, "xsltproc");
        ASSERT_EQ(R.ExitCode, 0) << Style;
        std::vector<std::string> Expected;
        for (std::size_t At = 0, End; (End = R.Output.find(Separator, At)) != std::string::npos;
             At = End + Separator.size())
            Expected.push_back(R.Output.substr(At, End - At));
        ASSERT_EQ(Expected.size(), Rows.size()) << R.Output;
        for (std::size_t I = 0; I < Rows.size(); ++I) {
            const auto& [Context, Expression] = Rows[I];
            IxNode* Node = Context < 0 ? static_cast<IxNode*>(Doc.get()) : Contexts.getItem(Context);
            SCOPED_TRACE(Source + "\n" + (Context < 0 ? "/" : std::to_string(Context + 1)) + ": " + Expression);
            EXPECT_EQ(Evaluate(Node, Expression), Expected[I]) << "at once";
            TxmlPredictat Prepared(Expression);
            Prepared.Prepare();
            Prepared.Run(Node, 1, 1);
            EXPECT_EQ(XPathString(Prepared.AsVariant()), Expected[I]) << "prepared";
        }
    }
}

// Scalar rows: the text of the result on both sides. Peer, when given, is
// the expression for the peer (a context expressed inside it).
TEST(XPathPeer, Scalars)
{
    const struct { std::string_view Context, Expression, Peer; } Rows[] = {
        {"", "count(//a)", ""},
        {"", "sum(//@v)", ""},
        {"", "1 + 2 * 3", ""},
        {"", "7 mod 3", ""},
        {"", "-7 mod 3", ""},
        {"", "10 div 4", ""},
        {"", "(1 + 2) * 3 - 4", ""},
        {"", "//a = 'y'", ""},
        {"", "//a != 'y'", ""},
        {"", "//a = 'q'", ""},
        {"", "//a/@v > 4", ""},
        {"", "//a/@v < 1", ""},
        {"", "//a/@v <= 1", ""},
        {"", "//a/@v >= 5", ""},
        {"", "//a/@v = 3", ""},
        {"", "//a/@v != 3", ""},
        {"", "//a/@v = /r/b/a/@v", ""},
        {"", "//a/@v != //a/@v", ""},
        {"", "//a/@v < //d", ""},
        {"", "//a/@v > //d", ""},
        {"", "//a/@v >= //d", ""},
        {"", "//a/@v <= /r/a/@v", ""},
        {"", "count(/r/*)", ""},
        {"", "sum(//a/@v)", ""},
        {"", "count(/r/*[position() = last()])", ""},
        {"", "name(/r/*)", ""},
        {"", "local-name(//d)", ""},
        {"", "string(//d[2])", ""},
        {"", "concat('a', /r/a, 'c')", ""},
        {"", "substring('12345', 2, 3)", ""},
        {"", "substring('12345', 2)", ""},
        {"", "substring-before('a-b', '-')", ""},
        {"", "substring-after('a-b', '-')", ""},
        {"", "translate('bar', 'abc', 'ABC')", ""},
        {"", "contains('abc', 'b')", ""},
        {"", "starts-with('abc', 'ab')", ""},
        {"", "string-length('h\xC3\xA9llo')", ""},
        {"", "normalize-space('  a   b  ')", ""},
        {"", "floor(2.5)", ""},
        {"", "ceiling(2.1)", ""},
        {"", "round(2.4)", ""},
        {"", "round(-2.6)", ""},
        // Whole numbers past 64 bits stay what they are; the literal integers
        // stop at 32 bits, hence the products.
        {"", "round(1000000 * 1000000 * 1000000 * 100) = 1000000 * 1000000 * 1000000 * 100", ""},
        {"", "floor(-1000000 * 1000000 * 1000000 * 100) div 1000000 div 1000000 div 1000000", ""},
        {"", "ceiling(1000000 * 1000000 * 1000000 * 100.5) div 1000000 div 1000000 div 1000000", ""},
        {"", "boolean(//zz)", ""},
        {"", "not(//a)", ""},
        {"", "number('12') + 1", ""},
        {"", "true() and not(false())", ""},
        {"/r/c", "lang('en-us')", "boolean(/r/c[lang('en-us')])"},
        {"/r/b", "count(../a)", "count(/r/b/../a)"},
        {"/r/b", "name(..)", "name(/r/b/..)"},
        {"/r/c", "string(d[2])", "string(/r/c/d[2])"},
    };
    auto Doc = LoadFixture("xpath-peer.xml");
    for (const auto& R : Rows) {
        SCOPED_TRACE(std::string(R.Context) + " : " + std::string(R.Expression));
        IxNode* Context = ContextOf(*Doc, R.Context);
        EXPECT_EQ(Evaluate(Context, R.Expression), Peer(R.Peer.empty() ? R.Expression : R.Peer));
    }
}


// Brackets, parentheses and bars inside literals, in predicates nested or
// not, and in functions: the literals are the literals' own. Rows compared
// as count(E) and sum(E/@n) with xmllint's.
TEST(XPathPeer, BracketsInsideLiterals)
{
    const std::string_view Rows[] = {
        "//a[@t = '[']",
        "//a[@t = \"]\"]",
        "//a[contains(@t, ']')]",
        "//a[contains(@t, '[')]",
        "//a[@t = 'a[b' or @t = 'c]d']",
        "//a[@t = '['][. = 'A1']",
        "//a[. = 'A1|A3']",
        "//a[@t = 'x|y' or @t = '(']",
        "//a[. = ')']",
        "//a[starts-with(@t, '(')]",
        "/r[a[@t = ']']]/a[@t = '[']",
        "//a[@t = substring-before('a[b]', 'b]')]",
        "//a[translate(@t, '[]', '()') = '(']",
    };
    const std::string File = FixturePath("xpath-literals.xml");
    auto Doc = LoadFixture("xpath-literals.xml");
    for (std::string_view Expression : Rows) {
        SCOPED_TRACE(Expression);
        for (const std::string& Wrapped : {"count(" + std::string(Expression) + ")",
                                           "sum(" + std::string(Expression) + "/@n)"}) {
            TPeerResult R = RunPeer("xmllint", {"--xpath", Wrapped, File}, "libxml2-utils");
            EXPECT_EQ(R.ExitCode, 0) << Wrapped;
            EXPECT_EQ(Evaluate(Doc.get(), Wrapped), Trimmed(R.Output)) << Wrapped;
        }
    }
}

// Deviations from XPath 1.0 that this dialect keeps: stylesheets written for
// it may rely on each.
TEST(XPathDialect, PinnedRows)
{
    auto Doc = LoadFixture("xpath-peer.xml");
    const struct { std::string_view Context, Expression, Result; } Rows[] = {
        {"", "'abc' = 'ab'", "true"},                    // "=" with a text on the left: a prefix match
        {"", "'abc' = ''", "true"},
        {"", "'ab' = //a", "false"},                     // the set's text, its first node's: "y"
        {"", "'yes' = //a", "true"},
        {"", "name(/r/b) = ''", "true"},
        {"", "//a = 'y'", "true"},                       // a node set on the left compares exactly
        {"", "/r/b/a[1] < '9'", "true"},                 // ordinal: "10" < "9"
        {"", "1 < //a/@v", "true"},                      // a value on the left: mirrored, some v > 1
        {"", "5 < //a/@v", "false"},
        {"", "true() or false() and false()", "false"},  // one logical level
        {"", "count(/r/b/node())", "4"},                 // node() meets the attribute n too
        {"", "count(/r/b/descendant::node())", "13"},
        {"", "name(//d[1]/ancestor::*)", "c"},           // reverse axes nearest first
        {"/r", "count(a*b)", "0"},                       // one name: a*b
        {"", "1 div 3", "0.333333333333333"},            // 15 significant digits
        {"", "1e20 * 10", "1E21"},                       // the general format
        {"", "contains('abc', '')", "false"},
        {"", "starts-with('abc', '')", "false"},
        {"", "substring-after('abc', '')", ""},
        {"", "substring('12345', 1.9, 2.9)", "12"},      // truncated arguments
        {"", "substring('12345', 0, 3)", "123"},         // a start below 1 counts as 1
        {"", "substring('12345', -1)", "12345"},
        {"", "normalize-space('a\rb')", "ab"},           // carriage returns are deleted
        {"/r/c/d[1]", "lang('en-US')", "false"},            // no inheritance
        {"/r/c", "lang('en')", "false"},                 // no sub-languages
        {"", "number('abc')", "0"},
        {"", "string(1 = 1)", "true"},
        {"", "a['2']", ""},
    };
    for (const auto& R : Rows) {
        SCOPED_TRACE(std::string(R.Context) + " : " + std::string(R.Expression));
        EXPECT_EQ(Evaluate(ContextOf(*Doc, R.Context), R.Expression), R.Result);
    }

    // "/" alone is the document element; "." alone the context node.
    TxmlPath Root(Doc.get(), "/");
    ASSERT_EQ(Root.Count(), 1);
    EXPECT_EQ(Root.getItem(0)->GetQName(), "r");
    TxmlPath Self(ContextOf(*Doc, "/r/b/@n"), ".");
    ASSERT_EQ(Self.Count(), 1);
    EXPECT_EQ(Self.getItem(0)->GetNodeType(), xnAttribute);
    // A numeric text predicate compares with the position.
    TxmlPath Open(ContextOf(*Doc, "/r"), "a[1");  // the predicate runs to the end
    EXPECT_EQ(Open.Count(), 1);
    TxmlPath Second(ContextOf(*Doc, "/r/b"), "a['2']");
    ASSERT_EQ(Second.Count(), 1);
    EXPECT_EQ(Second.getItem(0)->GetAsString(), "y");

    auto Named = Parse("<Document/>");
    EXPECT_EQ(Evaluate(Named->DocumentElement(), "name() = 'Doc'"), "true");
}

// Variables answer from the caller's handler.
class TVariables : public TObject
{
public:
    bool Variable(TObject*, const std::string& Ident, Variant& Value)
    {
        if (Ident != "v")
            return false;
        Value = Variant("x");
        return true;
    }
    bool Function(TObject*, const std::string& Ident, int iArgCount, std::vector<Variant>& iArgs, Variant& Value)
    {
        Calls.push_back(Ident + "/" + std::to_string(iArgCount));
        if (iArgCount > 0)
            Calls.push_back(XPathString(iArgs[0]));
        Value = Variant("ext");
        return true;
    }
    void Expand(TObject*, std::string& QName)
    {
        if (QName == "x:para")
            QName = "urn:x/para";
    }
    std::vector<std::string> Calls;
};

TEST(XPathDialect, VariablesFunctionsAndNames)
{
    auto Doc = Parse("<r xmlns:x=\"urn:x\"><x:para>1</x:para><para>2</para><y:para xmlns:y=\"urn:y\">3</y:para></r>");
    TVariables Host;
    TxmlPath P(Doc->DocumentElement());
    P.OnRequestVariable = TRequestVariable(&Host, &TVariables::Variable);
    P.Execute("$v = ''");  // the prefix rule
    EXPECT_TRUE(P.AsBoolean());
    P.Execute("$v");
    EXPECT_EQ(P.AsString(), "x");

    // Unknown functions reach the handler with their arguments.
    EXPECT_EQ(ErrorOf(Doc.get(), "my-func(1)"), "Error in my-func(1) : function my-func() not found");
    P.OnRequestFunction = TRequestFunction(&Host, &TVariables::Function);
    P.Execute("my-func(para)");
    EXPECT_EQ(P.AsString(), "ext");
    EXPECT_EQ(Host.Calls, (std::vector<std::string>{"my-func/1", "2"}));

    // Prefixed name tests: as written by extended name, through the handler,
    // or by local name.
    P.Execute("count(x:para)");
    EXPECT_EQ(P.AsString(), "0");
    P.OnExpandQName = TxmlPathExpandQNameEvent(&Host, &TVariables::Expand);
    P.Execute("x:para");
    ASSERT_EQ(P.Count(), 1);
    EXPECT_EQ(P.AsString(), "1");
    P.SetCompareName(xcmQName);
    P.Execute("count(x:para)");
    EXPECT_EQ(P.AsString(), "3");
    // Predicates inherit the name matching and the handlers.
    P.Execute("count(.[count(q:para) = 3])");
    EXPECT_EQ(P.AsString(), "1");
}

// Renames every name test to "v".
struct TRenamer
{
    void Rename(TObject*, std::string& QName) { QName = "v"; }
};

TEST(XPathDialect, PreparedAttributeTermsFollowTheirHandlerAndPrefixes)
{
    // A prepared "@k" keeps the handler's answer for its name only while
    // that handler stays; an attribute whose prefix is bound nowhere is no
    // "@k", as the step has it.
    auto Doc = Parse("<r><e k=\"1\" v=\"2\" q:k=\"3\"/><e k=\"4\" v=\"5\"/></r>");
    IxNode* First = TxmlPath(Doc.get(), "/r/e[1]").getItem(0);
    IxNode* Second = TxmlPath(Doc.get(), "/r/e[2]").getItem(0);
    TxmlPredictat P("@k");
    P.Prepare();
    auto Texts = [&](IxNode* Context) {
        TxmlNodeSet* Set = VarAsNodeSet(P.Run(Context, 1, 1));
        std::string Text;
        for (int I = 0; Set && I < Set->Count(); ++I)
            Text += Set->getItem(I)->GetNodeValue() + ";";
        return Text;
    };
    EXPECT_EQ(Texts(First), "1;");
    EXPECT_EQ(TxmlPath(First, "count(@k)").AsNumber(), 1);
    EXPECT_EQ(Texts(Second), "4;");
    TRenamer Renamer;
    P.OnExpandQName = TxmlPathExpandQNameEvent(&Renamer, &TRenamer::Rename);
    EXPECT_EQ(Texts(Second), "5;");
    EXPECT_EQ(Texts(First), "2;");
    P.OnExpandQName = {};
    EXPECT_EQ(Texts(Second), "4;");
}

TEST(XPathDialect, DescendantNameTestsUnderDeclarations)
{
    // A name test compares extended names: an element in a default
    // namespace, declared on itself or above, is no match for a plain name,
    // whatever the declarations on the way; a prefix bound nowhere is.
    auto Doc = Parse("<r><a/><s xmlns:p=\"urn:p\"><a/><p:a/><q:a/></s><t xmlns=\"urn:t\"><a/></t>"
                     "<a xmlns=\"urn:a\"/><u><a/></u></r>");
    const struct { std::string_view Expression, Count; } Rows[] = {
        {"count(//a)", "4"},
        {"count(/r/s//a)", "2"},
        {"count(/r/t//a)", "0"},
        {"count(/r/u//a)", "1"},
    };
    for (const auto& R : Rows) {
        SCOPED_TRACE(R.Expression);
        EXPECT_EQ(Evaluate(Doc.get(), R.Expression), R.Count);
    }
}

TEST(XPathDialect, PartEdgeCases)
{
    auto Doc = LoadFixture("xpath-peer.xml");
    IxNode* R = ContextOf(*Doc, "/r");
    IxNode* B = ContextOf(*Doc, "/r/b");
    // ../b and r//text(): whole steps, the parent's children and every text below.
    EXPECT_EQ(Evaluate(B, "count(../a)"), "2");
    EXPECT_EQ(Evaluate(B, "name(..)"), "r");
    EXPECT_EQ(Evaluate(Doc.get(), "count(r//text())"), "7");
    EXPECT_EQ(Evaluate(Doc.get(), "count(//@id)"), "2");
    EXPECT_EQ(Evaluate(R, "count(b/..//d)"), "2");
    // A "." or ".." followed by a name applies its mode to it.
    EXPECT_EQ(Evaluate(B, "count(.a)"), "0");  // self::a of b
    EXPECT_EQ(Evaluate(B, "name(..b)"), "");   // parent::b of b: none
    EXPECT_EQ(Evaluate(ContextOf(*Doc, "/r/a[1]"), ".@v"), "3");
    // Descendant-or-self includes the node itself.
    EXPECT_EQ(Evaluate(B, "count(descendant-or-self::b)"), "1");
    EXPECT_EQ(Evaluate(R, "COUNT(a)"), "2");

    const struct { std::string_view Expression, Message; } Errors[] = {
        {"a[.=']", "Error in .=' at 3 (') : Expression : Missing end of string '"},
        {"[1]", "Error in [1] at 1 ([1]) : [ not allowed"},
        {"count('a')", "count(nodeset) Invalid parameters"},
        {"count()", "count(nodeset) Invalid parameters"},
        {"sum(1)", "sum(nodeset) Invalid parameters"},
        {"string-length()", "string-length(string) Invalid parameters"},
        {"substring('a')", "substring(string,number,number) Invalid parameters"},
        {"translate('a', 'b')", "translate(string,string,string) Invalid parameters"},
        {"name('a')", "ToNode(nodeset?) Invalid parameters"},
        {"id('x')", "id(nodeset?) not supported"},
        {"not()", "not(boolean) Invalid parameters"},
        {"lang()", "lang(string) Invalid parameters"},
        {"no-such(1)", "Error in no-such(1) : function no-such() not found"},
        {"a|*", "Error in a|* : Invalid binary operator *"},
        {"1 div 0", "Floating point division by zero"},
        {"a | 1", "Invalid nodset OR operation"},
    };
    for (const auto& E : Errors) {
        SCOPED_TRACE(E.Expression);
        EXPECT_EQ(ErrorOf(R, E.Expression), E.Message);
    }

    const struct { std::string_view Expression, Result; } Functions[] = {
        {"floor(-1.5)", "-2"}, {"ceiling(-1.5)", "-1"}, {"round(2.5)", "3"}, {"round(-2.5)", "-2"},
        {"substring('12345', 2, 3)", "234"}, {"substring('12345', 2)", "2345"},
        {"substring('12345', 9, 3)", ""}, {"substring('12345', 2, 0)", ""},
        {"translate('bar', 'abc', 'ABC')", "BAr"}, {"translate('--aaa--', 'abc-', 'ABC')", "AAA"},
        {"string-length('\xF0\x9F\x98\x80')", "1"},  // characters, whatever their width
        {"substring('a\xF0\x9F\x98\x80' , 2, 1)", "\xF0\x9F\x98\x80"},
        {"concat()", ""}, {"test2(1, 2)", "3"}, {"test0()", "1"}, {"test1('4')", "4"},
        {"position()", "0"}, {"last()", "0"}, {"boolean('')", "false"},
        {"local-name(/r/b/@n)", "n"}, {"namespace-uri(/r)", ""}, {"name(/r/zz)", ""},
    };
    for (const auto& F : Functions) {
        SCOPED_TRACE(F.Expression);
        EXPECT_EQ(Evaluate(R, F.Expression), F.Result);
    }
    TxmlPath Floor(R, "floor(2.7)");
    EXPECT_EQ(Floor.AsVariant().VarType(), varInt64);

    // sum skips texts that are no numbers.
    auto Sums = Parse("<s><v>1</v><v>x</v><v>2</v></s>");
    EXPECT_EQ(Evaluate(Sums.get(), "sum(//v)"), "3");
}

TEST(XPathNodeSet, AddCompareAndEmpty)
{
    auto Doc = LoadFixture("xpath-peer.xml");
    IxNode* R = ContextOf(*Doc, "/r");
    TxmlNodeSet Set;
    EXPECT_EQ(Set.AddNode(R), 0);
    EXPECT_EQ(Set.AddNode(Doc.get()), 1);
    EXPECT_EQ(Set.AddNode(R), 0);
    EXPECT_EQ(Set.Count(), 2);
    EXPECT_EQ(Set.AddNode(R->getxNodeItem(1), true), 0);
    EXPECT_EQ(Set.QNames(), "a,r,");
    Set.RemoveNode(R);
    EXPECT_FALSE(Set.HasNode(R));
    EXPECT_EQ(Set.Count(), 2);

    TxmlNodeSet Empty;
    EXPECT_EQ(Empty.AsString(), "");
    EXPECT_EQ(Empty.AsNumber(), 0);
    EXPECT_FALSE(Empty.AsBoolean());
    Empty.SetCompareTo(Variant("cmp"));
    EXPECT_EQ(Empty.AsString(), "cmp");
    TxmlNodeSet Other;
    Other.AddNode(R);
    for (TVarOp Op : {opCmpEQ, opCmpNE, opCmpLT, opCmpLE, opCmpGT, opCmpGE}) {
        TxmlNodeSet None;
        EXPECT_FALSE(None.Compare(Op, Other));
        EXPECT_FALSE(Other.Compare(Op, None));
    }
    try {
        Other.Compare(opAdd, Empty);
        FAIL() << "no error";
    }
    catch (const Exception& E) {
        EXPECT_EQ(E.Message(), "Invalid comparaison 0 between nodeset and string");
    }

    // Many nodes: the identity index keeps duplicates out.
    TxmlPath All(Doc.get(), "//node() | //node() | //@*");
    EXPECT_EQ(All.Count(), 34);
}

TEST(XPathNodeSet, IsNumberText)
{
    for (std::string_view Yes : {"-1.5", "+ 2", "1e5", "1.5E-3", "12", "-0", "2e+3", "1e123456789"})
        EXPECT_TRUE(IsNumberText(Yes)) << Yes;
    for (std::string_view No : {".5", "5.", "1.2.3", "1e", "1e2.5", "", "+", "- ", "1 ", "abc", "1e12345678901",
                                "1e99999999999", "--1"})
        EXPECT_FALSE(IsNumberText(No)) << No;
    EXPECT_EQ(XPathStrToFloatDot("+ 2"), 2);
    EXPECT_EQ(XPathStrToFloatDot("- 2.5"), -2.5);
    EXPECT_EQ(XPathStrToFloatDot("1.5E-3"), 0.0015);
    EXPECT_THROW(XPathStrToFloatDot("x"), EConvertError);
    // Digits alone, short and long, read exactly either way.
    const struct { std::string_view Text; double Value; } Digits[] = {
        {"0", 0}, {"007", 7}, {"999999999999999", 999999999999999.0}, {"1000000000000000", 1e15},
        {"12345678901234567890", 12345678901234567890.0}};
    for (const auto& D : Digits) {
        EXPECT_TRUE(IsNumberText(D.Text)) << D.Text;
        EXPECT_EQ(XPathStrToFloatDot(D.Text), D.Value) << D.Text;
    }
}

TEST(XPathNodeSet, SortIsStableByKey)
{
    auto Doc = Parse("<r><i k='b'>1</i><i k='A'>2</i><i k='b'>3</i><i k='a0'>4</i><i k='a'>5</i><i k='10'>6</i>"
                     "<i k='9'>7</i></r>");
    auto Order = [&](TxSortDataType Type, bool Ascending, std::string_view Key) {
        TxmlPath P(Doc.get(), "/r/i");
        TxmlNodeSet* Set = P.AsNodeSet();
        Set->Sort(Key, Type, Ascending, false);
        std::string Result;
        for (int I = 0; I < Set->Count(); ++I)
            Result += Set->getText(I);
        return Result;
    };
    // Letter case ignored, equal keys in order ascending and reversed
    // descending; "a" before "a0" whatever their positions.
    EXPECT_EQ(Order(xSortText, true, "@k"), "6725413");
    EXPECT_EQ(Order(xSortText, false, "@k"), "3145276");
    EXPECT_EQ(Order(xSortNumber, true, "@k"), "1234576");  // texts that are no numbers count 0
    EXPECT_EQ(Order(xSortNumber, false, ""), "7654321");

    // A million-node sort key would have broken the index suffix: the key alone decides.
    auto Pair = Parse("<r><i k='a0'>1</i><i k='a'>2</i></r>");
    TxmlPath P(Pair.get(), "/r/i");
    P.AsNodeSet()->Sort("@k", xSortText, true, false);
    EXPECT_EQ(P.AsNodeSet()->getText(0), "2");
}

TEST(XPathNodeSet, VariantKind)
{
    auto Doc = LoadFixture("xpath-peer.xml");
    Variant V;
    TxmlNodeSet* Set = VarFromNodeSet(V);
    Set->AddNode(ContextOf(*Doc, "/r/b/a[1]"));  // "10"
    EXPECT_TRUE(VarIsNodeSet(V));
    EXPECT_EQ(V.AsString(), "10");
    EXPECT_EQ(VarToStr(V), "10");
    Variant Copy = V;
    EXPECT_NE(VarToNodeSet(Copy), Set);
    EXPECT_EQ(VarToNodeSet(Copy)->Count(), 1);
    EXPECT_TRUE(V == Variant("10"));
    EXPECT_TRUE(V < Variant("9"));    // ordinal text comparison
    EXPECT_TRUE(V > Variant(9));      // number comparison
    EXPECT_TRUE(Variant(9) < V);      // mirrored
    EXPECT_FALSE(V == Variant(false));
    EXPECT_FALSE(V != Variant(true));  // only the texts "true" and "false" count
    EXPECT_EQ((V + Variant(1)).AsDouble(), 11);
    EXPECT_EQ((V * V).AsDouble(), 100);
    EXPECT_EQ((-V).AsDouble(), -10);
    EXPECT_FALSE(VarNot(V).AsBoolean());
    EXPECT_TRUE(VarOr(V, Variant(false)).AsBoolean());
    V.Clear();
    EXPECT_TRUE(V.IsEmpty());
    try {
        VarToNodeSet(Variant("abc"));
        FAIL() << "no error";
    }
    catch (const Exception& E) {
        EXPECT_EQ(E.Message(), "variant is not a NodeSet");
    }
    EXPECT_EQ(VarAsNodeSet(Variant(1)), nullptr);
}

TEST(XPathNodeSet, OutlivesItsDocument)
{
    auto Doc = LoadFixture("xpath-peer.xml");
    TxmlNodeSet Kept;
    {
        TxmlPath P(Doc.get(), "//d");
        Kept.Assign(*P.AsNodeSet());
    }
    Doc.reset();
    ASSERT_EQ(Kept.Count(), 2);
    EXPECT_EQ(Kept.getText(1), "hello world");
    EXPECT_EQ(Kept.getItem(0)->GetParentNode(), nullptr);
    TxmlNodeSet Made;
    Made.AddElement("e", "text");
    EXPECT_EQ(Made.AsString(), "text");
}

TEST(XPathNodeSet, ToDocument)
{
    auto Doc = Parse("<r xmlns:p=\"urn:p\"><p:a>1<b>2</b></p:a><c>3</c></r>");
    TxmlPath P(Doc.get(), "/r/*");
    auto Plain = P.AsNodeSet()->ToDocument("copy", "");
    EXPECT_EQ(Trimmed(SaveToString(*Plain, TxmlFormatOptions{xfoOmitXMLDeclaration})),
              "<copy><a>1<b>2</b></a><c>3</c></copy>");
    auto Spaced = P.AsNodeSet()->ToDocument("copy", "urn:c");
    EXPECT_EQ(Spaced->DocumentElement()->Count(), 2);
    EXPECT_EQ(Spaced->NameSpaceElement(), Spaced->DocumentElement());
    EXPECT_EQ(Spaced->DocumentElement()->NameSpaceURI(), "urn:c");
}

TEST(XPathPath, Accessors)
{
    auto Doc = LoadFixture("xpath-peer.xml");
    const struct { std::string_view Expression; TxmlPathResultType Type; std::string Text; double Number; bool Boolean; int Count; } Rows[] = {
        {"//d", xNodeSet, "7", 7, false, 2},
        {"'12'", xString, "12", 12, false, 0},
        {"'x'", xString, "x", 0, false, 0},
        {"1 = 1", xBoolean, "true", 1, true, 0},
        {"1 = 2", xBoolean, "false", 0, false, 0},
        {"3 div 2", xNumber, "1.5", 1.5, false, 0},
    };
    for (const auto& R : Rows) {
        SCOPED_TRACE(R.Expression);
        TxmlPath P(Doc.get(), R.Expression);
        EXPECT_EQ(P.ResultType(), R.Type);
        EXPECT_EQ(P.AsString(), R.Text);
        EXPECT_EQ(P.AsNumber(), R.Number);
        EXPECT_EQ(P.AsBoolean(), R.Boolean);
        EXPECT_EQ(P.Count(), R.Count);
        EXPECT_EQ(P.AsNodeSet() != nullptr, R.Type == xNodeSet);
        EXPECT_EQ(P.getItem(R.Count), nullptr);
    }
    TxmlPath Positioned(Doc.get(), 3, 7);
    Positioned.Execute("position() * 10 + last()");
    EXPECT_EQ(Positioned.AsString(), "37");
    TxmlPath Odd(Doc.get());
    EXPECT_THROW(Odd.ResultType(), Exception);
    EXPECT_THROW(Odd.Execute("()"), Exception);  // no truth for an empty value
    try {
        Odd.ResultType();
        FAIL() << "no error";
    }
    catch (const Exception& E) {
        EXPECT_EQ(E.Message(), "Unsupported result type 0");
    }
    // A failed evaluation keeps the previous result.
    TxmlPath Kept(Doc.get(), "'before'");
    EXPECT_THROW(Kept.Execute("1 +"), Exception);
    EXPECT_EQ(Kept.AsString(), "before");
}

// "//" is descendant-or-self::node() followed by the next step: the node
// the path is at never answers a name test after it.
TEST(XPathPath, DescendantAbbreviation)
{
    auto Doc = Parse("<r><x><y><y/></y></x><x/><y/></r>");
    const struct { std::string_view Context, Abbreviated, Full; } Rows[] = {
        {"", "//*", "/descendant-or-self::node()/child::*"},
        {"", "//y", "/descendant-or-self::node()/child::y"},
        {"", "/r//*", "/r/descendant-or-self::node()/child::*"},
        {"", "/r/x//*", "/r/x/descendant-or-self::node()/child::*"},
        {"", "//y//y", "/descendant-or-self::node()/child::y/descendant-or-self::node()/child::y"},
        {"", "/r/x[2][.//*]", "/r/x[2][self::node()/descendant-or-self::node()/child::*]"},
        {"", "/r/x[1][.//*]", "/r/x[1][self::node()/descendant-or-self::node()/child::*]"},
        {"", "/r/*[.//y]", "/r/*[self::node()/descendant-or-self::node()/child::y]"},
        {"", "/r/*[..//x]", "/r/*[parent::node()/descendant-or-self::node()/child::x]"},
        {"/r/x[1]", ".//*", "self::node()/descendant-or-self::node()/child::*"},
        {"/r/x[1]", ".//y", "self::node()/descendant-or-self::node()/child::y"},
        {"/r/x[1]", "..//*", "parent::node()/descendant-or-self::node()/child::*"},
        {"/r/x[2]", ".//*", "self::node()/descendant-or-self::node()/child::*"},
        {"/r", "x//*", "child::x/descendant-or-self::node()/child::*"},
        {"/r", "x//y", "child::x/descendant-or-self::node()/child::y"},
    };
    for (const auto& R : Rows) {
        SCOPED_TRACE(std::string(R.Context) + " : " + std::string(R.Abbreviated));
        IxNode* Context = ContextOf(*Doc, R.Context);
        TxmlPath Abbreviated(Context), Full(Context);
        Abbreviated.Execute(R.Abbreviated);
        Full.Execute(R.Full);
        // The same nodes; the order of the full form is that of its steps.
        ASSERT_EQ(Abbreviated.Count(), Full.Count());
        for (int I = 0; I < Abbreviated.Count(); ++I)
            EXPECT_TRUE(Full.AsNodeSet()->HasNode(Abbreviated.getItem(I))) << I;
    }
    EXPECT_EQ(Evaluate(Doc.get(), "count(/r/x[2][.//*])"), "0");
    EXPECT_EQ(Evaluate(Doc.get(), "count(/r/x[1][.//*])"), "1");
    EXPECT_EQ(Evaluate(Doc.get(), "count(/r/x//*)"), "2");
}

// A descendant name test finds the elements that came into a tree in any
// way after the parse: made in place, renamed, built apart and put in,
// moved, copied, grown below after their own insertion; and no longer those
// that left or were renamed away.
TEST(XPathPath, DescendantNameTestsAfterTreeChanges)
{
    struct TTree
    {
        TxmlPtr<TxmlDocument> Doc = Parse("<r xmlns:p=\"urn:p\"><a><b/></a><c/></r>");
        TxmlItem* Find(std::string_view Path) { return static_cast<TxmlItem*>(ContextOf(*Doc, Path)); }
    };
    const auto Detached = [](std::string_view Name) { return new TxmlItem(nullptr, Name); };
    const struct
    {
        std::string_view Change;
        void (*Make)(TTree&, TxmlItem* (*)(std::string_view));
        std::string_view Counts;  // of //n, /r/a//n, /r/c//n, and //z:n by local name
    } Rows[] = {
        {"parsed", [](TTree&, TxmlItem* (*)(std::string_view)) {}, "0 0 0 0"},
        {"made in place, deep", [](TTree& T, TxmlItem* (*)(std::string_view)) { new TxmlItem(T.Find("/r/a/b"), "n"); },
         "1 1 0 1"},
        {"renamed", [](TTree& T, TxmlItem* (*)(std::string_view)) { (new TxmlItem(T.Find("/r/c"), "x"))->SetQName("n"); },
         "1 0 1 1"},
        {"renamed away",
         [](TTree& T, TxmlItem* (*)(std::string_view)) { (new TxmlItem(T.Find("/r/a/b"), "n"))->SetQName("m"); },
         "0 0 0 0"},
        {"built apart, then put in",
         [](TTree& T, TxmlItem* (*New)(std::string_view)) {
             TxmlItem* Top = New("x");
             new TxmlItem(new TxmlItem(Top, "y"), "n");
             T.Find("/r/c")->InsertComponent(Top);
         },
         "1 0 1 1"},
        {"grown below after its insertion",
         [](TTree& T, TxmlItem* (*)(std::string_view)) {
             auto* G = new TxmlItem(T.Find("/r/c"), "g");
             new TxmlItem(new TxmlItem(G, "h"), "n");
         },
         "1 0 1 1"},
        {"moved with its parent",
         [](TTree& T, TxmlItem* (*)(std::string_view)) {
             new TxmlItem(T.Find("/r/a/b"), "n");
             T.Find("/r/a/b")->ChangeParent(T.Find("/r/c"));
         },
         "1 0 1 1"},
        {"taken out",
         [](TTree& T, TxmlItem* (*)(std::string_view)) {
             auto* N = new TxmlItem(T.Find("/r/a/b"), "n");
             N->ChangeParent(nullptr);
             N->Free();
         },
         "0 0 0 0"},
        {"copied",
         [](TTree& T, TxmlItem* (*)(std::string_view)) {
             new TxmlItem(T.Find("/r/a/b"), "n");
             (new TxmlItem(T.Find("/r/c"), "d"))->Assign(T.Find("/r/a"), true);
         },
         "2 1 1 2"},
        {"prefixed", [](TTree& T, TxmlItem* (*)(std::string_view)) { new TxmlItem(T.Find("/r/a/b"), "p:n"); },
         "0 0 0 1"},
        {"prefix bound nowhere", [](TTree& T, TxmlItem* (*)(std::string_view)) { new TxmlItem(T.Find("/r/c"), "q:n"); },
         "1 0 1 1"},
    };
    for (const auto& R : Rows) {
        SCOPED_TRACE(R.Change);
        TTree T;
        R.Make(T, Detached);
        std::string Counts;
        for (std::string_view E : {"count(//n)", "count(/r/a//n)", "count(/r/c//n)"})
            Counts += Evaluate(T.Doc.get(), E) + " ";
        TxmlPath ByLocalName(T.Doc.get());
        ByLocalName.SetCompareName(xcmQName);
        ByLocalName.Execute("count(//z:n)");
        EXPECT_EQ(Counts + ByLocalName.AsString(), R.Counts);
    }
}

// Nested predicates over absolute paths meet the same nodes at the same
// positions whatever the outer node: each such predicate runs once per node,
// position and size, not once per combination of outer nodes.
TEST(XPathPath, NestedAbsolutePredicatesRunOnce)
{
    auto Doc = LoadFixture("xpath-peer.xml");
    std::string Deep = ".//d";
    for (int I = 0; I < 12; ++I)
        Deep = "//*[" + Deep + "]";
    EXPECT_EQ(Evaluate(Doc.get(), "count(" + Deep + ")"), "10");
    EXPECT_EQ(Evaluate(Doc.get(), "count(//*[//*[//d[position() = 3]]])"), "0");
    EXPECT_EQ(Evaluate(Doc.get(), "count(//*[//*[//d[position() = last()]]])"), "10");

    // A function outside the core library may answer differently each time:
    // it is still called for every outer node.
    TVariables Host;
    TxmlPath P(Doc.get());
    P.OnRequestFunction = TRequestFunction(&Host, &TVariables::Function);
    P.Execute("count(//d[//c[f()]])");
    EXPECT_EQ(P.AsString(), "0");
    EXPECT_EQ(Host.Calls.size(), 4U);
}

TEST(XPathPath, NestedPredicatesAreBounded)
{
    auto Doc = LoadFixture("xpath-peer.xml");
    // Each level is evaluated: "." always holds the context node.
    std::string Deep = ".";
    for (int I = 0; I < 300; ++I)
        Deep = ".[" + Deep + "]";
    std::string Message = ErrorOf(ContextOf(*Doc, "/r"), Deep);
    EXPECT_TRUE(Message.ends_with(" : Expression imbriquée sur plus de 256 niveaux.")) << Message.substr(0, 80) << " ... " << Message.substr(Message.size() > 80 ? Message.size() - 80 : 0);
    std::string Fine = ".";
    for (int I = 0; I < 50; ++I)
        Fine = ".[" + Fine + "]";
    EXPECT_EQ(Evaluate(ContextOf(*Doc, "/r"), "count(" + Fine + ")"), "1");
}

// Positions on the reverse axes count from the context node outward; the
// set itself stays in document order, and parentheses give positions in
// document order again.
TEST(XPathPeer, ReverseAxisPositions)
{
    const struct { std::string_view Context, Expression, Peer; } Rows[] = {
        {"/r/a[2]", "preceding-sibling::*[1]", ""},
        {"/r/a[2]", "preceding-sibling::*[2]", ""},
        {"/r/a[2]", "preceding-sibling::*[last()]", ""},
        {"/r/a[2]", "preceding-sibling::a[1]", ""},
        {"/r/b/a[2]", "preceding-sibling::*[position() < 3]", ""},
        {"/r/c/d[2]", "preceding::*[1]", ""},
        {"/r/c/d[2]", "preceding::*[2]", ""},
        {"/r/c/d[2]", "preceding::*[5]", ""},
        {"/r/c/d[2]", "preceding::*[last()]", ""},
        {"/r/c/d[2]", "preceding::a[1]", ""},
        {"/r/c/d[2]", "preceding::a[2]", ""},
        {"/r/c/d[2]", "preceding::a[last()]", ""},
        {"/r/c/d[2]", "preceding::a[@v][1]", ""},
        {"/r/c/d[2]", "ancestor::*[1]", ""},
        {"/r/c/d[2]", "ancestor::*[2]", ""},
        {"/r/c/d[2]", "ancestor::*[last()]", ""},
        {"/r/c/d[2]", "ancestor-or-self::*[1]", ""},
        {"/r/c/d[2]", "ancestor-or-self::*[2]", ""},
        {"/r/c/d[2]", "ancestor-or-self::*[last()]", ""},
        {"/r/c/d[2]", "preceding::*", ""},
        {"/r/a[2]", "(preceding-sibling::*)[1]", "sum((/r/a[2]/preceding-sibling::*)[1]/@n)"},
        {"/r/c/d[2]", "(preceding::a)[1]", "sum((/r/c/d[2]/preceding::a)[1]/@n)"},
    };
    auto Doc = LoadFixture("xpath-peer.xml");
    for (const auto& R : Rows) {
        SCOPED_TRACE(std::string(R.Context) + " : " + std::string(R.Expression));
        IxNode* Context = ContextOf(*Doc, R.Context);
        std::string E(R.Expression);
        std::string PeerE = R.Peer.empty() ? "sum(" + std::string(R.Context) + "/" + E + "/@n)" : std::string(R.Peer);
        EXPECT_EQ(Evaluate(Context, "sum(" + E + "/@n)"), Peer(PeerE));
    }
    // The preceding nodes in document order, nested ones after their parent.
    TxmlPath All(ContextOf(*Doc, "/r/c/d[2]"), "preceding::*");
    std::vector<std::string> Order;
    for (int I = 0; I < All.Count(); ++I)
        Order.push_back(All.getItem(I)->GetAsString().empty() ? All.getItem(I)->GetQName() : All.getItem(I)->GetQName() + "=" + All.getItem(I)->GetAsString());
    EXPECT_EQ(Order, (std::vector<std::string>{"a=y", "b=109y", "a=10", "c=9", "a=y", "d=7"}));
}

TEST(XPathPath, NamesBeyondAscii)
{
    // Built in place: <r><requête n="1"><élève/></requête><requête n="2"/></r>.
    auto Doc = Parse("<r/>");
    TxmlItem* R = Doc->DocumentElement();
    auto* First = new TxmlItem(R, "requ\xC3\xAAte");
    First->AddAttribute("n", "1");
    new TxmlItem(First, "\xC3\xA9l\xC3\xA8ve");
    (new TxmlItem(R, "requ\xC3\xAAte"))->AddAttribute("n", "2");
    EXPECT_EQ(Evaluate(Doc.get(), "count(//requ\xC3\xAAte)"), "2");
    EXPECT_EQ(Evaluate(Doc.get(), "/r/requ\xC3\xAAte[\xC3\xA9l\xC3\xA8ve]/@n"), "1");
    EXPECT_EQ(Evaluate(Doc.get(), "name(//\xC3\xA9l\xC3\xA8ve/..)"), "requ\xC3\xAAte");
    EXPECT_EQ(Evaluate(Doc.get(), "count(/r/requ\xC3\xAAte[2]/preceding-sibling::requ\xC3\xAAte)"), "1");
}

// Calls itself, a kilobyte of stack a level, until less than Bytes is left,
// then runs Work.
void WithStackLeft(std::size_t Bytes, const std::function<void()>& Work)
{
    volatile char Pad[1024];
    Pad[0] = 0;
    if (StackLeft() < Bytes)
        Work();
    else
        WithStackLeft(Bytes, Work);
    Pad[1] = Pad[0];
}

TEST(XPathPath, NestingIsBoundedByTheStackLeft)
{
    auto Doc = Parse("<r/>");
    std::string Deep(250, '(');
    Deep += "1";
    Deep.append(250, ')');
    EXPECT_EQ(Evaluate(Doc.get(), Deep), "1");
    // Too little stack for those groups: the evaluation refuses at once.
    std::string Message;
    RunOnStack(1024 * 1024, [&] { WithStackLeft(32 * 1024, [&] { Message = ErrorOf(Doc.get(), Deep); }); });
    EXPECT_EQ(Message, "Error in " + std::string(200, '(') + "... : Expression imbriquée sur plus de 256 niveaux.");
}

// Error messages quote at most the first 200 characters of the expression.
TEST(XPathPath, ErrorsQuoteTheExpressionShortened)
{
    auto Doc = Parse("<r/>");
    std::string Deep(10000, '(');
    Deep += "1";
    Deep.append(10000, ')');
    EXPECT_EQ(ErrorOf(Doc.get(), Deep),
              "Error in " + std::string(200, '(') + "... : Expression imbriquée sur plus de 256 niveaux.");
    std::string Long = "//r[" + std::string(300, 'x') + "] ~";
    std::string Message = ErrorOf(Doc.get(), Long);
    EXPECT_LT(Message.size(), 600U) << Message;
    EXPECT_TRUE(Message.starts_with("Error in //r[" + std::string(196, 'x') + "... at ")) << Message;
    EXPECT_TRUE(Message.ends_with(" : token not recognized")) << Message;
    // A short expression is quoted whole.
    EXPECT_EQ(ErrorOf(Doc.get(), "1 ~ 2"), "Error in 1 ~ 2 at 3 (~ 2) : token not recognized");
}

// A predicate that does not depend on its context node is evaluated once,
// and a path used only for whether it finds a node stops at the first one:
// both stay linear in the document (each level below would otherwise
// multiply the work by the number of elements).
TEST(XPathPath, ContextFreeAndExistencePredicates)
{
    std::string Text = "<r>";
    for (int I = 0; I < 2000; ++I)
        Text += "<e n=\"" + std::to_string(I) + "\"><f/></e>";
    Text += "</r>";
    auto Doc = Parse(Text);
    EXPECT_EQ(Evaluate(Doc.get(), "count(//*[//*[//*]])"), "4001");
    EXPECT_EQ(Evaluate(Doc.get(), "count(//*[//*])"), "4001");
    EXPECT_EQ(Evaluate(Doc.get(), "count(//*[.//*])"), "2001");
    EXPECT_EQ(Evaluate(Doc.get(), "count(//*[.//f])"), "2001");
    EXPECT_EQ(Evaluate(Doc.get(), "count(//e[f])"), "2000");
    EXPECT_EQ(Evaluate(Doc.get(), "count(//e[//zz])"), "0");
    // A context-free number is a position, a context-free text a truth or a position.
    EXPECT_EQ(Evaluate(Doc.get(), "//e[count(/r/e[@n < 5])]/@n"), "4");
    EXPECT_EQ(Evaluate(Doc.get(), "count(//e[concat('tr', 'ue')])"), "2000");
    EXPECT_EQ(Evaluate(Doc.get(), "count(//f[not(//e[@n = 1999])])"), "0");
    // Nodes of another tree see that tree's root.
    TxmlNodeSet Two;
    auto Other = Parse("<r><e/></r>");
    TxmlPath First(Doc.get(), "/r/e[1]/f");
    TxmlPath Second(Other.get(), "/r/e");
    Two.AddNode(First.getItem(0));
    Two.AddNode(Second.getItem(0));
    TxmlPredictat Predicate;
    TxmlNodeSet Kept;
    Two.Filter(Predicate, Kept, "/r/e/f");
    ASSERT_EQ(Kept.Count(), 1);
    EXPECT_EQ(Kept.getItem(0), First.getItem(0));
}

// A filter that keeps every node leaves the set as its result and copies
// none; one that drops a node keeps the others in order, wherever the first
// dropped one lies, also in a set mixing two trees whose nodes alternate.
TEST(XPathPath, FiltersKeepingEveryNode)
{
    auto Doc = Parse("<r><e><f/></e><e><f/></e><e><f/></e></r>");
    auto Other = Parse("<r><e/><e/></r>");
    TxmlPath Mine(Doc.get(), "/r/e");
    TxmlPath Theirs(Other.get(), "/r/e");
    IxNode* A[] = {Mine.getItem(0), Mine.getItem(1), Mine.getItem(2)};
    IxNode* B[] = {Theirs.getItem(0), Theirs.getItem(1)};
    struct TCase
    {
        std::vector<IxNode*> Nodes;
        std::string Predicate;
        std::vector<IxNode*> Kept;  // empty: every node held
    };
    const TCase Cases[] = {
        {{A[0], A[1], A[2]}, "/r/e/f", {}},
        {{A[0], B[0], A[1], B[1], A[2]}, "/r/e/f", {A[0], A[1], A[2]}},
        {{B[0], A[0], B[1], A[1]}, "/r/e/f", {A[0], A[1]}},
        {{A[0], A[1], A[2], B[0]}, "/r/e/f", {A[0], A[1], A[2]}},
        {{A[0], A[1], A[2]}, "f", {}},
        {{A[0], B[0], A[1], B[1]}, "f", {A[0], A[1]}},
        {{A[0], A[1], A[2]}, "position() < 3", {A[0], A[1]}},
        {{B[0], B[1]}, "true()", {}},
    };
    for (const TCase& C : Cases) {
        TxmlNodeSet Set;
        for (IxNode* N : C.Nodes)
            Set.AddNode(N);
        TxmlPredictat Predicate;
        TxmlNodeSet Kept;
        EXPECT_EQ(Set.FilterOrKeep(Predicate, Kept, C.Predicate), C.Kept.empty()) << C.Predicate;
        std::vector<IxNode*> Found;
        for (int I = 0; I < Kept.Count(); ++I)
            Found.push_back(Kept.getItem(I));
        EXPECT_EQ(Found, C.Kept) << C.Predicate;
        // Filter copies the set when it is kept whole.
        TxmlNodeSet Copied;
        Set.Filter(Predicate, Copied, C.Predicate);
        Found.clear();
        for (int I = 0; I < Copied.Count(); ++I)
            Found.push_back(Copied.getItem(I));
        EXPECT_EQ(Found, C.Kept.empty() ? C.Nodes : C.Kept) << C.Predicate;
    }
    EXPECT_EQ(Evaluate(Doc.get(), "count(/r/e[f][1]/following-sibling::e[f])"), "2");
    EXPECT_EQ(Evaluate(Doc.get(), "name(//e[//f][last()]/..)"), "r");
}

// A union of many terms is merged in one pass.
TEST(XPathPath, LongUnionsAndSums)
{
    auto Doc = Parse("<r><x/><y><x/></y></r>");
    std::string Union = "//x";
    for (int I = 1; I < 10000; ++I)
        Union += "|//x";
    EXPECT_EQ(Evaluate(Doc.get(), "count(" + Union + ")"), "2");
    std::string Sum = "1";
    for (int I = 1; I < 10000; ++I)
        Sum += I % 2 ? "+1" : "-(-1)";
    EXPECT_EQ(Evaluate(Doc.get(), Sum), "10000");
    std::string Args = "concat('a'";
    for (int I = 1; I < 5000; ++I)
        Args += ",'a'";
    EXPECT_EQ(Evaluate(Doc.get(), "string-length(" + Args + "))"), "5000");
}

} // namespace

namespace {

// The element named by its id attribute, or the document for "".
IxNode* ById(TxmlDocument& Doc, std::string_view Id)
{
    return Id.empty() ? static_cast<IxNode*>(&Doc) : ContextOf(Doc, "//*[@id='" + std::string(Id) + "']");
}

} // namespace

// The preceding and following axes walk the ancestors' element lists from
// one node; what they find, and in which order, is what xmllint finds:
// counts, the nearest node (position 1) and the farthest.
TEST(XPathAxes, PrecedingAndFollowingAsTheWholeWalk)
{
    auto Doc = Parse("<?pi x?><r id=\"r\"><a id=\"1\"><b id=\"2\"/>t<a id=\"3\"><b id=\"4\"/></a></a><!--c-->"
                     "<c id=\"5\" xmlns:n=\"urn:n\"><n:a id=\"6\"/><a id=\"7\"><b id=\"8\"/></a></c>"
                     "<a id=\"9\"/></r>");
    const struct
    {
        std::string_view Id, Expression, Value;
    } Rows[] = {
        {"1", "count(preceding::*)", "0"},
        {"4", "count(preceding::*)", "1"},
        {"4", "count(preceding::a)", "0"},
        {"7", "count(preceding::a)", "2"},
        {"7", "count(preceding::*)", "5"},
        {"9", "count(preceding::b)", "3"},
        {"9", "preceding::*[1]/@id", "8"},
        {"9", "preceding::a[1]/@id", "7"},
        {"9", "preceding::a[last()]/@id", "1"},
        {"9", "(preceding::a)[1]/@id", "1"},
        {"2", "count(following::a)", "3"},
        {"2", "following::*[1]/@id", "3"},
        {"2", "following::a[last()]/@id", "9"},
        {"4", "count(following::*)", "5"},
        {"6", "count(following::b)", "1"},
        {"9", "count(following::*)", "0"},
        {"", "count(//b/preceding::a)", "2"},
        {"", "count(//b/following::a)", "3"},
    };
    for (const auto& R : Rows) {
        SCOPED_TRACE(std::string(R.Id) + ": " + std::string(R.Expression));
        EXPECT_EQ(Evaluate(ById(*Doc, R.Id), R.Expression), R.Value);
    }
}

// string() of a document or an element is the node's own GetAsString,
// built in one walk: each element's trimmed text (kept whole under
// xml:space="preserve"), then its elements'.
TEST(XPathAxes, StringValueIsTheNodesOwn)
{
    const std::string_view Sources[] = {
        "<r> a <b> b </b>c<d><e>e</e></d> f </r>",
        "<r xml:space=\"preserve\"> a <b> b </b> </r>",
        "<r><!--x-->  <b/>\t</r>",
        "<?pi?><r>x<b>y<c>z</c></b></r><!--after-->",
    };
    for (std::string_view Source : Sources) {
        SCOPED_TRACE(Source);
        auto Doc = Parse(Source);
        EXPECT_EQ(Evaluate(Doc.get(), "string(/)"), Doc->GetAsString());
        IxNode* Root = ContextOf(*Doc, "/r");
        EXPECT_EQ(Evaluate(Root, "string(.)"), Root->GetAsString());
    }
}
