// Saved documents as other readers read them: xmllint and Python's XML
// reader (expat) take every save form, and find the characters, blanks and
// attributes the document holds.

#include "xmldocstore.h"
#include "xmldocument.h"
#include "xmlescape.h"
#include "xmlitem.h"
#include "xmlleaf.h"

#include "encoding.h"
#include "streams.h"

#include "peer.h"
#include "testfiles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace {

using TDoc = TxmlPtr<TxmlDocument>;

// Compares, in Python, what its XML reader finds in each file with Expected:
// a JSON object naming elements, each with the "attrs", "text" (its text
// and CDATA children joined) or "comments" it must have. Answers what
// differs, one line each, or what refused a file; "" when all agree.
std::string PythonDisagreement(const TTempFolder& Folder, const std::vector<std::string>& Files,
                               const std::string& Expected)
{
    static constexpr std::string_view Script =
        "import json, sys\n"
        "from xml.dom import minidom\n"
        "expected = json.load(open(sys.argv[1], encoding='utf-8'))\n"
        "for path in sys.argv[2:]:\n"
        "    try:\n"
        "        doc = minidom.parse(path)\n"
        "    except Exception as e:\n"
        "        print('%s: refused: %s' % (path, e))\n"
        "        continue\n"
        "    for e in doc.getElementsByTagName('*'):\n"
        "        want = expected.get(e.tagName)\n"
        "        if want is None:\n"
        "            continue\n"
        "        kinds = (e.TEXT_NODE, e.CDATA_SECTION_NODE)\n"
        "        got = {'attrs': dict(e.attributes.items()),\n"
        "               'text': ''.join(n.data for n in e.childNodes if n.nodeType in kinds),\n"
        "               'comments': [n.data for n in e.childNodes if n.nodeType == e.COMMENT_NODE]}\n"
        "        for k, v in want.items():\n"
        "            if got[k] != v:\n"
        "                print('%s: <%s> %s: %a, not %a' % (path, e.tagName, k, got[k], v))\n";
    std::vector<std::string> Args{Folder.Write("read.py", Script), Folder.Write("expected.json", Expected)};
    Args.insert(Args.end(), Files.begin(), Files.end());
    const TPeerResult R = RunPeer("python3", Args, "python3", /*MergeErrors=*/true);
    EXPECT_EQ(R.ExitCode, 0) << R.Output;
    return R.Output;
}

// xmllint's complaints about the files; "" when it reads them all.
std::string XmllintComplaints(const std::vector<std::string>& Files)
{
    std::vector<std::string> Args{"--noout"};
    Args.insert(Args.end(), Files.begin(), Files.end());
    const TPeerResult R = RunPeer("xmllint", Args, "libxml2-utils", /*MergeErrors=*/true);
    return R.ExitCode == 0 ? std::string() : R.Output + " (exit " + std::to_string(R.ExitCode) + ")";
}

std::string Quoted(std::string_view Text) { return "\"" + JsonEscapeString(Text) + "\""; }

// The 25 save forms: five encodings (the big-endian one asked of the
// stream), each with five sets of format options; each written to a file.
std::vector<std::string> SaveInEveryForm(TxmlDocument& Doc, const TTempFolder& Folder)
{
    const TxmlFormatOptions OptionSets[] = {
        {}, {xfoCRLF}, {xfoCRLF, xfoInden}, {xfoAuto}, {xfoOmitXMLDeclaration, xfoCRLF},
    };
    const std::string_view Encodings[] = {"utf-8", "ISO-8859-1", "windows-1252", "utf-16", "UTF-16BE"};
    const std::string Own = Doc.Encoding();
    const TxmlFormatOptions OwnOptions = Doc.FormatOptions();
    std::vector<std::string> Files;
    for (std::size_t E = 0; E < std::size(Encodings); ++E) {
        for (std::size_t O = 0; O < std::size(OptionSets); ++O) {
            const std::string File = Folder.File("form-" + std::to_string(E) + "-" + std::to_string(O) + ".xml");
            Doc.SetFormatOptions(OptionSets[O]);
            if (Encodings[E] == "UTF-16BE") {
                TFileStream Stream(File, fmCreate);
                SaveToStream(Doc, Stream, &TEncoding::BigEndianUnicode());
            } else {
                Doc.SetEncoding(Encodings[E]);
                SaveToFile(Doc, File);
            }
            Files.push_back(File);
        }
    }
    Doc.SetEncoding(Own);
    Doc.SetFormatOptions(OwnOptions);
    return Files;
}

} // namespace

// Control characters other than tab, line feed and carriage return, and
// U+FFFE and U+FFFF, stand in no XML document, raw or as references: every
// save form carries U+FFFD in their place, in texts, attribute values,
// comments, CDATA sections and raw text, and every reader takes the file.
TEST(XmlPeer, CharactersXmlRefusesAreReplacedInEverySaveForm)
{
    const std::string Bad = std::string("\x01\x02\x08\x0B\x0C\x0E\x1F\x7F", 8) + "\xEF\xBF\xBE\xEF\xBF\xBF";
    const std::string Inner = "a" + Bad + "\tb" + std::string(1, '\0') + "c";
    TDoc Doc(new TxmlDocument(nullptr));
    auto* R = new TxmlItem(Doc.get(), "r");
    (new TxmlItem(R, "attr"))->AddAttribute("v", Inner + "\r\n");
    (new TxmlItem(R, "text"))->AddText(Inner);
    (new TxmlItem(R, "edges"))->AddText("\x01" + Inner + "\x02");
    (new TxmlItem(R, "comment"))->AddComment(Inner);
    (new TxmlItem(R, "cdata"))->AddCData(Inner);
    (new TxmlItem(R, "raw"))->AddRawText(Inner);
    auto* Kept = new TxmlItem(R, "kept");
    Kept->AddAttribute("xml:space", "preserve");
    Kept->AddText("\x01 " + Inner + " \x1F");

    const std::string Clean = ReplaceNonXmlChars(Inner);
    // The writer trims a text of everything up to a blank at its ends
    // ("edges"), unless it keeps its blanks ("kept").
    const std::string Expected =
        "{\"attr\": {\"attrs\": {\"v\": " + Quoted(Clean + "\r\n") + "}}, " + "\"text\": {\"text\": " + Quoted(Clean) +
        "}, " + "\"edges\": {\"text\": " + Quoted(Clean) + "}, " + "\"comment\": {\"comments\": [" + Quoted(Clean) +
        "]}, " + "\"cdata\": {\"text\": " + Quoted(Clean) + "}, " + "\"raw\": {\"text\": " + Quoted(Clean) + "}, " +
        "\"kept\": {\"text\": " + Quoted(ReplaceNonXmlChars("\x01 " + Inner + " \x1F")) + "}}";
    TTempFolder Folder;
    const std::vector<std::string> Files = SaveInEveryForm(*Doc, Folder);
    EXPECT_EQ(XmllintComplaints(Files), "");
    EXPECT_EQ(PythonDisagreement(Folder, Files, Expected), "");
    // The document itself keeps what it holds.
    EXPECT_EQ(R->Items(1)->Text(), Inner);
}

// UTF-16 is recognised by its byte-order mark, in either byte order, also
// without a declaration naming it.
TEST(XmlPeer, Utf16InEitherByteOrderIsReadByItsMark)
{
    TDoc Doc(new TxmlDocument(nullptr));
    auto* R = new TxmlItem(Doc.get(), "r");
    R->AddAttribute("a", "\xC3\xA9\xE4\xB8\xAD");
    R->AddText("\xF0\x9F\x98\x80 \xE2\x82\xAC");
    TTempFolder Folder;
    const struct
    {
        const TEncoding* Encoding;
        std::string_view Mark;
    } Orders[] = {{&TEncoding::BigEndianUnicode(), "\xFE\xFF"}, {&TEncoding::Unicode(), "\xFF\xFE"}};
    std::vector<std::string> Files;
    for (const auto& O : Orders) {
        for (const TxmlFormatOptions Options : {TxmlFormatOptions{xfoOmitXMLDeclaration}, TxmlFormatOptions{xfoCRLF}}) {
            SCOPED_TRACE(O.Encoding->EncodingName());
            Doc->SetFormatOptions(Options);
            TMemoryStream Stream;
            SaveToStream(*Doc, Stream, O.Encoding);
            const std::string Bytes(Stream.Memory(), static_cast<std::size_t>(Stream.Size()));
            EXPECT_EQ(Bytes.substr(0, 2), O.Mark);
            Files.push_back(Folder.Write("utf16-" + std::to_string(Files.size()) + ".xml", Bytes));
        }
    }
    EXPECT_EQ(XmllintComplaints(Files), "");
    EXPECT_EQ(PythonDisagreement(Folder, Files,
                                 "{\"r\": {\"attrs\": {\"a\": " + Quoted("\xC3\xA9\xE4\xB8\xAD") +
                                     "}, \"text\": " + Quoted("\xF0\x9F\x98\x80 \xE2\x82\xAC") + "}}"),
              "");
    // The entry that asks for no mark still writes none.
    TMemoryStream Stream;
    Doc->WriteDocument(Stream, &TEncoding::BigEndianUnicode(), /*NoPreamble=*/true);
    EXPECT_EQ(std::string(Stream.Memory(), 2), std::string("\0<", 2));
}

// Under xml:space="preserve" a text is written as it is, blanks and line
// ends included, and nothing the format options add comes inside the
// element; the element's own TrimText says the same. Elsewhere texts stay
// trimmed, and "Preserve" is no "preserve".
TEST(XmlPeer, PreservedBlanksAreWrittenAsTheyAre)
{
    TDoc Doc(new TxmlDocument(nullptr));
    auto* R = new TxmlItem(Doc.get(), "r");
    const struct
    {
        std::string_view Name, Space, Text, Read;
    } Rows[] = {
        {"two", "preserve", "  two  ", "  two  "},
        {"blank", "preserve", " ", " "},
        {"lines", "preserve", "\n  a\n\tb \n", "\n  a\n\tb \n"},
        {"capital", "Preserve", "  c  ", "c"},
        {"none", "", "  d  ", "d"},
    };
    for (const auto& Row : Rows) {
        auto* E = new TxmlItem(R, Row.Name);
        if (!Row.Space.empty())
            E->AddAttribute("xml:space", Row.Space);
        E->AddText(Row.Text);
        EXPECT_EQ(E->TrimText(), Row.Read) << Row.Name;
    }
    // Mixed content: the child and the texts around it, on one line.
    auto* Mixed = new TxmlItem(R, "mixed");
    Mixed->AddAttribute("xml:space", "preserve");
    Mixed->AddText(" x ");
    (new TxmlItem(Mixed, "b"))->AddText("y");
    Mixed->AddText(" z\n");
    std::string Expected = "{";
    for (const auto& Row : Rows)
        Expected += Quoted(Row.Name) + ": {\"text\": " + Quoted(Row.Read) + "}, ";
    Expected += "\"mixed\": {\"text\": " + Quoted(" x  z\n") + "}, \"b\": {\"text\": \"y\"}}";
    TTempFolder Folder;
    const std::vector<std::string> Files = SaveInEveryForm(*Doc, Folder);
    EXPECT_EQ(XmllintComplaints(Files), "");
    EXPECT_EQ(PythonDisagreement(Folder, Files, Expected), "");
}

// xml:space holds for the element's descendants until one says "default"
// (another value leaves it as it is): their texts are written as they are,
// and no line end or indent comes anywhere inside the preserving element,
// whatever the format options. An element below it saved on its own is
// written as it stands there.
TEST(XmlPeer, PreservedBlanksHoldForDescendants)
{
    TDoc Doc(new TxmlDocument(nullptr));
    auto* R = new TxmlItem(Doc.get(), "r");
    auto* Keep = new TxmlItem(R, "keep");
    Keep->AddAttribute("xml:space", "preserve");
    Keep->AddText(" a ");
    auto* Child = new TxmlItem(Keep, "child");
    Child->AddText("  b  ");
    (new TxmlItem(Child, "grand"))->AddText(" c\n");
    (new TxmlItem(Child, "empty"))->AddAttribute("x", "1");
    auto* Reset = new TxmlItem(Keep, "reset");
    Reset->AddAttribute("xml:space", "default");
    Reset->AddText("  d  ");
    (new TxmlItem(Reset, "under"))->AddText(" e ");
    auto* Again = new TxmlItem(Reset, "again");
    Again->AddAttribute("xml:space", "preserve");
    Again->AddText(" h ");
    auto* Odd = new TxmlItem(Keep, "odd");
    Odd->AddAttribute("xml:space", "Preserve");
    Odd->AddText(" f ");
    Keep->AddText("\t");
    (new TxmlItem(R, "after"))->AddText(" g ");
    const std::string Expected = "{\"keep\": {\"text\": \" a \\t\"}, \"child\": {\"text\": \"  b  \"}, "
                                 "\"grand\": {\"text\": \" c\\n\"}, \"empty\": {\"text\": \"\"}, "
                                 "\"reset\": {\"text\": \"d\"}, \"under\": {\"text\": \"e\"}, "
                                 "\"again\": {\"text\": \" h \"}, \"odd\": {\"text\": \" f \"}, "
                                 "\"after\": {\"text\": \"g\"}}";
    TTempFolder Folder;
    const std::vector<std::string> Files = SaveInEveryForm(*Doc, Folder);
    EXPECT_EQ(XmllintComplaints(Files), "");
    EXPECT_EQ(PythonDisagreement(Folder, Files, Expected), "");
    EXPECT_EQ(Child->SaveToString(TxmlFormatOptions{xfoCRLF, xfoInden}),
              "<child>  b  <grand> c\n</grand><empty x=\"1\"/></child>");
    EXPECT_EQ(R->Items(1)->SaveToString(TxmlFormatOptions{xfoCRLF}), "<after>g</after>\r\n");
}

namespace {

// What the reader found in the elements named, as PythonDisagreement takes
// it: attributes, texts and CDATA joined, comments.
std::string ReadingOf(const TxmlDocument& Doc, const std::vector<std::string>& Names)
{
    std::string Json = "{";
    const std::function<void(const TxmlItem*)> Visit = [&](const TxmlItem* E) {
        if (std::find(Names.begin(), Names.end(), E->ItemName()) != Names.end()) {
            std::string Attrs, Text, Comments;
            for (int I = 0; I < E->AttributesCount(); ++I)
                Attrs += (I ? ", " : "") + Quoted(E->Attributes(I)->AttributeName()) + ": " +
                         Quoted(E->Attributes(I)->Value());
            for (int I = 0; I < E->TextItemCount(); ++I) {
                const TxmlText* T = E->TextItems(I);
                if (T->GetNodeType() == xnComment)
                    Comments += (Comments.empty() ? "" : ", ") + Quoted(T->Text());
                else
                    Text += T->Text();
            }
            Json += (Json.size() > 1 ? ", " : "") + Quoted(E->ItemName()) + ": {\"attrs\": {" + Attrs +
                    "}, \"text\": " + Quoted(Text) + ", \"comments\": [" + Comments + "]}";
        }
        for (int I = 0; I < E->Count(); ++I)
            Visit(E->Items(I));
    };
    for (int I = 0; I < Doc.Count(); ++I)
        Visit(Doc.Items(I));
    return Json + "}";
}

} // namespace

// Line ends are read as every XML reader reads them, before anything else:
// CR LF and a lone CR are LF in texts, texts before a comment, comments,
// CDATA sections and entity values, and a blank in attribute values; one
// written as a reference stays a carriage return. Read from a string, from
// a UTF-8 file and from a UTF-16 file, as Python reads the files.
TEST(XmlPeer, LineEndsAreReadAsXmlReadsThem)
{
    const std::string Body = "<!DOCTYPE r [\r\n<!ENTITY e \"one\r\ntwo\rthree\">\r\n]>\r\n"
                             "<r>\r\n <t>a\r\nb\rc\r\n\rd\n\re</t>\r"
                             " <c>x\r\ny<!-- m\r\nn\ro -->z\r\rw</c>\r\n"
                             " <d><![CDATA[p\r\nq\rr]]></d>\r\n"
                             " <a v=\"1\r\n2\r3\t4\r\n\"/>\r\n"
                             " <ref v=\"5&#13;&#10;6&#13;7&#xD;\">8&#13;&#10;9&#xD;0\r\n1</ref>\r\n"
                             " <ent>&e;</ent>\r\n"
                             "</r>\r\n";
    const std::vector<std::string> Names{"t", "c", "d", "a", "ref", "ent"};
    TTempFolder Folder;
    const std::string Utf8 = Folder.Write("lines-utf8.xml", "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n" + Body);
    const std::string Utf16 = Folder.Write(
        "lines-utf16.xml", std::string(TEncoding::Unicode().GetPreamble()) +
                               TEncoding::Unicode().GetBytes("<?xml version=\"1.0\" encoding=\"utf-16\"?>\r\n" + Body));
    TDoc FromString(new TxmlDocument(nullptr));
    LoadfromString(*FromString, Body);
    const std::string Reading = ReadingOf(*FromString, Names);
    EXPECT_EQ(PythonDisagreement(Folder, {Utf8, Utf16}, Reading), "");
    EXPECT_NE(Reading.find(Quoted("a\nb\nc\n\nd\n\ne")), std::string::npos) << Reading;
    for (const std::string& File : {Utf8, Utf16}) {
        TDoc FromFile(new TxmlDocument(nullptr));
        LoadfromFile(*FromFile, File, false);
        EXPECT_EQ(ReadingOf(*FromFile, Names), Reading) << File;
    }
    // Saved, the document reads the same again, in xmllint too.
    const std::string Saved = Folder.File("saved.xml");
    SaveToFile(*FromString, Saved);
    EXPECT_EQ(XmllintComplaints({Saved}), "");
    TDoc Again(new TxmlDocument(nullptr));
    LoadfromFile(*Again, Saved, false);
    EXPECT_EQ(ReadingOf(*Again, Names), Reading);
}

// Names that differ by letter case alone are two attributes, as the parser
// reads them: each is found, changed and deleted by its own name, a name
// held in no other case still finds its attribute, and both are saved.
TEST(XmlPeer, AttributesDifferingByCase)
{
    TDoc Doc(new TxmlDocument(nullptr));
    auto* R = new TxmlItem(Doc.get(), "r");
    R->AddAttribute("a", "1");
    R->AddAttribute("A", "2");
    R->AddAttribute("Only", "3");
    ASSERT_EQ(R->AttributesCount(), 3);
    EXPECT_EQ(R->GetAttribute("a", ""), "1");
    EXPECT_EQ(R->GetAttribute("A", ""), "2");
    EXPECT_EQ(R->GetAttribute("ONLY", ""), "3");
    EXPECT_EQ(R->FindAttributeExactly("ONLY"), nullptr);
    R->AddAttribute("A", "4");
    EXPECT_EQ(R->GetAttribute("a", ""), "1");
    EXPECT_EQ(R->GetAttribute("A", ""), "4");

    // Past the count from which names are indexed, the same.
    auto* Wide = new TxmlItem(R, "wide");
    for (int I = 0; I < 20; ++I)
        Wide->AddAttribute("n" + std::to_string(I), std::to_string(I));
    Wide->AddAttribute("N7", "seven");
    EXPECT_EQ(Wide->AttributesCount(), 21);
    EXPECT_EQ(Wide->GetAttribute("n7", ""), "7");
    EXPECT_EQ(Wide->GetAttribute("N7", ""), "seven");
    Wide->DeleteAttribute("n7");
    EXPECT_EQ(Wide->GetAttribute("n7", ""), "seven"); // the other case, found when alone

    TTempFolder Folder;
    const std::string File = Folder.File("case.xml");
    SaveToFile(*Doc, File);
    EXPECT_EQ(XmllintComplaints({File}), "");
    EXPECT_EQ(PythonDisagreement(Folder, {File}, "{\"r\": {\"attrs\": {\"a\": \"1\", \"A\": \"4\", \"Only\": \"3\"}}}"),
              "");

    // Read back, the two stay two, each changed by its name.
    TDoc Read(new TxmlDocument(nullptr));
    LoadfromFile(*Read, File, false);
    TxmlItem* Root = Read->Items(0);
    Root->SetAttribute("a", "");
    ASSERT_EQ(Root->AttributesCount(), 2);
    EXPECT_EQ(Root->Attributes(0)->AttributeName(), "A");
}
