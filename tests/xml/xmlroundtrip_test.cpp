// Documents that must survive being saved and read again: the declared
// encoding of a stream, the DOCTYPE line, and nodes that outlive their
// document or leave a wide element one by one.

#include "xmldocstore.h"
#include "xmldocument.h"
#include "xmlitem.h"
#include "xmlleaf.h"
#include "xmlprs.h"

#include "encoding.h"
#include "streams.h"
#include "testfiles.h"
#include "ustring.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

using TDoc = TxmlPtr<TxmlDocument>;

TDoc Parsed(std::string_view Text)
{
    TDoc Doc(new TxmlDocument(nullptr));
    TxmlParser(Doc.get()).ParseString(Text);
    return Doc;
}

std::string Saved(TxmlDocument& Doc)
{
    TMemoryStream Stream;
    Doc.WriteDocument(Stream, &TEncoding::UTF8(), true);
    return std::string(Stream.Memory(), static_cast<std::size_t>(Stream.Size()));
}

TEST(XmlRoundTrip, DeclaredEncodingOfAStream)
{
    const struct
    {
        std::string_view Declaration;
        const TEncoding* Encoding;
    } Cases[] = {
        {"encoding=\"ISO-8859-1\"", &TEncoding::ANSI()},
        {"encoding='iso-8859-1'", &TEncoding::ANSI()},
        {"encoding = \"Iso-8859-1\"", &TEncoding::ANSI()},
        {"encoding=\"latin1\"", &TEncoding::ANSI()},
        {"encoding='Latin-1'", &TEncoding::ANSI()},
        {"encoding=\"windows-1252\"", &TEncoding::ANSI()},
        {"encoding='CP1252'", &TEncoding::ANSI()},
        {"encoding='utf-8'", &TEncoding::UTF8()},
        {"encoding=\"ISO-8859-15\"", &TEncoding::UTF8()},  // read by the converter, in 8 bits
        {"encoding='no-such-encoding'", &TEncoding::UTF8()},
        {"", &TEncoding::UTF8()},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Declaration);
        const bool EightBit = C.Encoding == &TEncoding::ANSI() || C.Declaration.find("8859-15") != std::string_view::npos;
        const std::string Bytes = "<?xml version=\"1.0\" " + std::string(C.Declaration) + "?><a>" +
                                  (EightBit ? "\xE9t\xE9" : "\xC3\xA9t\xC3\xA9") + "</a>";
        TMemoryStream Stream;
        Stream.WriteBuffer(Bytes.data(), Bytes.size());
        EXPECT_EQ(&TxmlParser::GetEncodingFromStream(Stream), C.Encoding);
        EXPECT_EQ(Stream.Position(), 0);
        TDoc Doc(new TxmlDocument(nullptr));
        TxmlParser(Doc.get()).ParseStream(Stream);
        ASSERT_EQ(Doc->Count(), 1);
        EXPECT_EQ(Doc->Items(0)->Text(), "\xC3\xA9t\xC3\xA9");
    }
}

TEST(XmlRoundTrip, MarkWinsOverDeclaration)
{
    const std::string Bytes = "\xEF\xBB\xBF<?xml version='1.0' encoding='iso-8859-1'?><a>\xC3\xA9</a>";
    TMemoryStream Stream;
    Stream.WriteBuffer(Bytes.data(), Bytes.size());
    EXPECT_EQ(&TxmlParser::GetEncodingFromStream(Stream), &TEncoding::UTF8());
    TDoc Doc(new TxmlDocument(nullptr));
    TxmlParser(Doc.get()).ParseStream(Stream);
    EXPECT_EQ(Doc->Items(0)->Text(), "\xC3\xA9");
}

// Runs xmllint --noout on Text; false when xmllint is not installed. With
// RootText, xmllint gives the value of XPath there (in UTF-8) instead, by
// default the string value of the root element. Options go before the file.
bool XmllintReads(const std::string& Text, bool& Installed, std::string* RootText = nullptr,
                  std::string_view XPath = "string(/*)", const std::vector<std::string>& Options = {})
{
    const TTempFolder Folder;
    std::string InFile = Folder.Write("in.xml", Text);
    std::string OutFile = Folder.File("out.txt");
    const bool Written = ReadFileBytes(InFile) == Text;
    posix_spawn_file_actions_t Actions;
    posix_spawn_file_actions_init(&Actions);
    posix_spawn_file_actions_addopen(&Actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    if (RootText)
        posix_spawn_file_actions_addopen(&Actions, STDOUT_FILENO, OutFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    std::vector<std::string> Args = {"xmllint"};
    if (RootText) {
        Args.push_back("--xpath");
        Args.emplace_back(XPath);
    } else {
        Args.push_back("--noout");
    }
    Args.insert(Args.end(), Options.begin(), Options.end());
    Args.push_back(InFile);
    std::vector<char*> Argv;
    for (std::string& Arg : Args)
        Argv.push_back(Arg.data());
    Argv.push_back(nullptr);
    pid_t Pid = 0;
    const int Error = posix_spawnp(&Pid, Argv[0], &Actions, nullptr, Argv.data(), environ);
    posix_spawn_file_actions_destroy(&Actions);
    int Status = -1;
    if (Error == 0)
        while (waitpid(Pid, &Status, 0) < 0 && errno == EINTR) {
        }
    if (RootText)
        *RootText = ReadFileBytes(OutFile);
    Installed = Error == 0 && !(WIFEXITED(Status) && WEXITSTATUS(Status) == 127);
    return Written && Installed && WIFEXITED(Status) && WEXITSTATUS(Status) == 0;
}

// The document's bytes as the system stores them (in the encoding its name
// gives), and a document loaded from bytes.
std::string Stored(TxmlDocument& Doc)
{
    TMemoryStream Stream;
    SaveToStream(Doc, Stream, nullptr);
    return std::string(static_cast<const char*>(Stream.Memory()), static_cast<std::size_t>(Stream.Size()));
}

TDoc Loaded(const std::string& Bytes)
{
    TMemoryStream Stream;
    Stream.WriteBuffer(Bytes.data(), Bytes.size());
    TDoc Doc(new TxmlDocument(nullptr));
    LoadfromStream(*Doc, Stream, /*CanLoadSecure=*/false);
    return Doc;
}

// What the system saved loads again with the same text, here and in xmllint.
void ExpectReadBack(const std::string& Bytes, const std::string& Text)
{
    EXPECT_EQ(Loaded(Bytes)->Items(0)->Text(), Text);
    bool Installed = false;
    std::string Lint;
    const bool Read = XmllintReads(Bytes, Installed, &Lint);
    if (Installed) {
        EXPECT_TRUE(Read) << Bytes;
        // The line breaks the writer puts around child elements are text
        // to xmllint.
        EXPECT_EQ(Trim(Lint), Trim(Text));
    }
}

bool HasC1Bytes(std::string_view Bytes)
{
    return std::any_of(Bytes.begin(), Bytes.end(), [](char C) {
        const auto B = static_cast<unsigned char>(C);
        return B >= 0x80 && B <= 0x9F;
    });
}

// A CDATA section cannot hold a character reference: such a node is saved
// as text that reads back.
TEST(XmlRoundTrip, CDataOutsideTheCodePage)
{
    const struct
    {
        std::string_view Source, Text;
    } Cases[] = {
        {"<a><![CDATA[\xD0\xAF]]></a>", "\xD0\xAF"},
        {"<a><![CDATA[ <\xD0\xAF> & ]]></a>", " <\xD0\xAF> & "},
        {"<a><![CDATA[x]]><![CDATA[\xD0\xAF]]><![CDATA[y]]></a>", "x\xD0\xAFy"},
        {"<a><![CDATA[x]]><!--c--><![CDATA[\xD0\xAF]]><b/></a>", "x\xD0\xAF"},
        {"<a><![CDATA[\xE2\x82\xAC]]></a>", "\xE2\x82\xAC"},  // the euro sign, under ISO-8859-1
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Source);
        TDoc Doc = Parsed(C.Source);
        const std::string Bytes = Stored(*Doc);
        EXPECT_EQ(Bytes.find("<![CDATA[]]>"), std::string::npos);
        ExpectReadBack(Bytes, std::string(C.Text));
    }
    // A text node written after a section follows it as it is; the empty
    // comment that stood between them in former saved forms reads as nothing.
    TDoc Doc(new TxmlDocument(nullptr));
    TxmlItem* A = new TxmlItem(Doc.get(), "a");
    A->AddCData("x");
    A->AddText("y");
    EXPECT_EQ(Stored(*Doc), "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\r\n<a><![CDATA[x]]>y</a>\r\n");
    ExpectReadBack(Stored(*Doc), "xy");
    ExpectReadBack("<a><![CDATA[x]]><!---->y</a>", "xy");
}

// CDATA that the code page holds is written as before, byte for byte.
TEST(XmlRoundTrip, CDataInTheCodePageIsWrittenAsBefore)
{
    TDoc Doc = Parsed("<a><![CDATA[x<\xC3\xA9>]]></a>");
    EXPECT_EQ(Stored(*Doc), "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\r\n<a><![CDATA[x<\xE9>]]></a>\r\n");
    Doc = Parsed("<?xml version=\"1.0\" encoding=\"windows-1252\"?><a><![CDATA[x<\xE2\x82\xAC>]]></a>");
    EXPECT_EQ(Stored(*Doc), "<?xml version=\"1.0\" encoding=\"windows-1252\"?>\r\n<a><![CDATA[x<\x80>]]></a>\r\n");
}

// A declared encoding that the platform's converter knows is read as such;
// saved, the document says which encoding its bytes are in.
TEST(XmlRoundTrip, DeclaredEncodingsKeepTheirText)
{
    const struct
    {
        std::string_view Encoding, Bytes, Text;
    } Cases[] = {
        {"ISO-8859-15", "\xA4 \xA6", "\xE2\x82\xAC \xC5\xA0"},              // euro sign, S caron
        {"ISO-8859-2", "\xA9 \xB3", "\xC5\xA0 \xC5\x82"},                   // S caron, l stroke
        {"iso-8859-2", "\xA9 \xB3", "\xC5\xA0 \xC5\x82"},
        {"Windows-1250", "\x8A \xB3", "\xC5\xA0 \xC5\x82"},
        {"KOI8-R", "\xD0\xD2\xC9", "\xD0\xBF\xD1\x80\xD0\xB8"},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Encoding);
        const std::string Source = "<?xml version=\"1.0\" encoding=\"" + std::string(C.Encoding) + "\"?>\n<a t=\"" +
                                   std::string(C.Bytes) + "\">" + std::string(C.Bytes) + "</a>";
        TDoc Doc = Loaded(Source);
        EXPECT_EQ(Doc->Encoding(), C.Encoding);
        EXPECT_EQ(Doc->Items(0)->Text(), C.Text);
        EXPECT_EQ(Doc->Items(0)->AttributeValue("t"), C.Text);
        // Saved in the system's 8-bit form under its own label, what the
        // code page lacks as references.
        const std::string Bytes = Stored(*Doc);
        EXPECT_TRUE(Bytes.starts_with("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>")) << Bytes;
        EXPECT_FALSE(HasC1Bytes(Bytes)) << Bytes;
        ExpectReadBack(Bytes, std::string(C.Text));
        EXPECT_EQ(Loaded(Bytes)->Items(0)->AttributeValue("t"), C.Text);
        // Saved in UTF-8, the label says UTF-8.
        TMemoryStream Utf8;
        SaveToStream(*Doc, Utf8, &TEncoding::UTF8());
        const std::string Utf8Bytes(static_cast<const char*>(Utf8.Memory()), static_cast<std::size_t>(Utf8.Size()));
        EXPECT_NE(Utf8Bytes.find("encoding=\"UTF-8\""), std::string::npos);
        ExpectReadBack(Utf8Bytes, std::string(C.Text));
    }
}

// Under an ISO-8859-1 label the code page's 0x80-0x9F row would reach other
// readers as control characters: text, attributes and CDATA carry it as
// references. Under a Windows-1252 label its bytes stay.
TEST(XmlRoundTrip, Latin1LabelReferencesTheCodePageRow)
{
    const std::string Row = "c\xC5\x93ur \xE2\x80\x9Cx\xE2\x80\x9D \xE2\x80\xA6 \xC5\xA0 \xE2\x82\xAC \xC3\xA9";
    TDoc Doc(new TxmlDocument(nullptr));
    TxmlItem* A = new TxmlItem(Doc.get(), "a");
    A->AddAttribute("t", Row);
    A->AddText(Row);
    A->AddCData(Row);
    const std::string Bytes = Stored(*Doc);
    EXPECT_FALSE(HasC1Bytes(Bytes)) << Bytes;
    EXPECT_NE(Bytes.find("c&#339;ur &#8220;x&#8221; &#8230; &#352; &#8364; \xE9"), std::string::npos) << Bytes;
    ExpectReadBack(Bytes, Row + Row);
    EXPECT_EQ(Loaded(Bytes)->Items(0)->AttributeValue("t"), Row);

    Doc->SetEncoding("windows-1252");
    const std::string Windows = Stored(*Doc);
    EXPECT_NE(Windows.find("c\x9Cur"), std::string::npos) << Windows;
    EXPECT_EQ(Loaded(Windows)->Items(0)->Text(), Row + Row);
}

TEST(XmlRoundTrip, DoctypeLinesReadBack)
{
    const struct
    {
        std::string_view Source;
        std::string_view Line;
    } Cases[] = {
        {"<!DOCTYPE a [<!ENTITY co \"Acme\">]><a>&co;</a>", "<!DOCTYPE a [<!ENTITY co \"Acme\">]>"},
        {"<!DOCTYPE a []><a>x</a>", "<!DOCTYPE a []>"},
        {"<!DOCTYPE a SYSTEM \"a.dtd\"><a>x</a>", "<!DOCTYPE a SYSTEM \"a.dtd\">"},
        {"<!DOCTYPE a PUBLIC \"-//X//EN\" \"a.dtd\"><a>x</a>", "<!DOCTYPE a PUBLIC \"-//X//EN\" \"a.dtd\">"},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Source);
        TDoc Doc = Parsed(C.Source);
        const std::string Text = Saved(*Doc);
        EXPECT_NE(Text.find(std::string(C.Line) + "\r\n"), std::string::npos) << Text;
        TDoc Again = Parsed(Text);
        EXPECT_EQ(Again->Domain(), "a");
        EXPECT_EQ(Again->DTD(), Doc->DTD());
        ASSERT_EQ(Again->Count(), 1);
        EXPECT_EQ(Again->Items(0)->Text(), Doc->Items(0)->Text());
        if (C.Line.find("a.dtd") != std::string_view::npos)
            continue;  // xmllint would look for the file
        bool Installed = false;
        const bool Read = XmllintReads(Text, Installed);
        if (Installed) {
            EXPECT_TRUE(Read) << Text;
        }
    }
}

TEST(XmlRoundTrip, DoctypeWithoutTheIdentifiersItsKeywordNeeds)
{
    TDoc Doc = Parsed("<a/>");
    Doc->SetDomain("a");
    Doc->SetDoctypeType(dtPublic);  // PUBLIC without its public identifier
    Doc->SetDTD("a.dtd");
    EXPECT_NE(Saved(*Doc).find("<!DOCTYPE a SYSTEM \"a.dtd\">"), std::string::npos);
    Doc->SetDoctypePublicID("-//X//EN");  // and without its system identifier
    Doc->SetDTD("");
    const std::string Text = Saved(*Doc);
    EXPECT_NE(Text.find("<!DOCTYPE a PUBLIC \"-//X//EN\" \"\">"), std::string::npos);
    TDoc Again = Parsed(Text);
    EXPECT_EQ(Again->DoctypePublicID(), "-//X//EN");
    EXPECT_EQ(Again->Count(), 1);
}

// Saved and read again, here and by xmllint, an internal subset keeps every
// character and declaration: whatever the 8-bit form lacks puts the
// document in UTF-8, since names, comments and instructions have no
// character references.
TEST(XmlRoundTrip, InternalSubsetsKeepTheirText)
{
    const struct
    {
        std::string_view Source, Text, Default;  // Default: the attribute d as xmllint defaults it
    } Cases[] = {
        {"<!DOCTYPE a [<?_\xD0\xAF data?>]><a>x</a>", "x", ""},
        {"<!DOCTYPE a [<!-- \xE6\x97\xA5\xE6\x9C\xAC -->]><a>x</a>", "x", ""},
        {"<!DOCTYPE a [<!ENTITY e \"\xD0\xAF\xC3\xA9\">]><a>&e;</a>", "\xD0\xAF\xC3\xA9", ""},
        {"<!DOCTYPE a [<!ATTLIST a d CDATA \"\xD0\xAF\">]><a>x</a>", "x", "\xD0\xAF"},
        {"<!DOCTYPE a [<!ENTITY e \"\xE2\x82\xAC\">]><a>&e;</a>", "\xE2\x82\xAC", ""},
        {"<!DOCTYPE a [<!-- \xE2\x82\xAC -->]><a>x</a>", "x", ""},
        {"<!DOCTYPE a SYSTEM \"a.dtd\" [<!ENTITY e \"v\"><!ATTLIST a d CDATA \"w\">]><a>&e;</a>", "v", "w"},
        {"<!DOCTYPE a PUBLIC \"-//X//EN\" \"a.dtd\" [<!ENTITY e \"v\">]><a>&e;</a>", "v", ""},
        {"<!DOCTYPE a SYSTEM \"\xD0\xAF.dtd\" [<!ENTITY e \"\xD0\xAF\">]><a>&e;</a>", "\xD0\xAF", ""},
        {"<!DOCTYPE a SYSTEM 'say\"x\".dtd'><a>x</a>", "x", ""},
        {"<!DOCTYPE a [<!-- don't --><!ENTITY e \"v\">]><a>&e;</a>", "v", ""},
        {"<!DOCTYPE a [<!-- \"]> --><?pi it's \"]> ?><!ENTITY e 'a\"]>'>]><a>&e;</a>", "a\"]>", ""},
        {"<!DOCTYPE a [<!ATTLIST a d CDATA \"x>']\">]><a>x</a>", "x", "x>']"},
        {"<!DOCTYPE a [<!ENTITY e \"\xC3\xA9\">]><a>&e;</a>", "\xC3\xA9", ""},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Source);
        TDoc Doc = Loaded(std::string(C.Source));
        const std::string Bytes = Stored(*Doc);
        TDoc Again = Loaded(Bytes);
        EXPECT_EQ(Again->DTDContent(), Doc->DTDContent()) << Bytes;
        EXPECT_EQ(Again->Domain(), "a");
        EXPECT_EQ(Again->DTD(), Doc->DTD());
        EXPECT_EQ(Again->DoctypeType(), Doc->DoctypeType());
        EXPECT_EQ(Again->DoctypePublicID(), Doc->DoctypePublicID());
        ASSERT_EQ(Again->Count(), 1);
        EXPECT_EQ(Again->Items(0)->Text(), C.Text);
        // Only what ISO-8859-1 cannot carry changes the encoding.
        const bool Latin1 = C.Source.find_first_of("\xD0\xE2\xE6") == std::string_view::npos;
        EXPECT_EQ(Bytes.starts_with("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>"), Latin1) << Bytes;
        if (Latin1) {
            EXPECT_FALSE(HasC1Bytes(Bytes)) << Bytes;
        } else {
            EXPECT_TRUE(Bytes.starts_with("<?xml version=\"1.0\" encoding=\"UTF-8\"?>")) << Bytes;
        }
        bool Installed = false;
        std::string Lint;
        const bool Read = XmllintReads(Bytes, Installed, &Lint);
        if (!Installed)
            continue;
        EXPECT_TRUE(Read) << Bytes;
        // xmllint ends what it prints with a line feed.
        EXPECT_EQ(Lint, std::string(C.Text) + "\n");
        if (C.Default.empty())
            continue;
        // The default comes from the internal subset, the external one
        // being missing.
        XmllintReads(Bytes, Installed, &Lint, "string(/a/@d)", {"--dtdattr"});
        EXPECT_EQ(Lint, std::string(C.Default) + "\n") << Bytes;
    }
}

// A DOCTYPE that ISO-8859-1 carries is written as before, byte for byte;
// under a Windows-1252 label the code page's row stays in its bytes.
TEST(XmlRoundTrip, InternalSubsetInTheCodePageIsWrittenAsBefore)
{
    TDoc Doc = Parsed("<!DOCTYPE a [<!ENTITY e \"\xC3\xA9\">]><a>&e;</a>");
    EXPECT_EQ(Stored(*Doc), "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\r\n"
                            "<!DOCTYPE a [<!ENTITY e \"\xE9\">]>\r\n<a>\xE9</a>\r\n");
    Doc = Parsed("<?xml version=\"1.0\" encoding=\"windows-1252\"?><!DOCTYPE a [<!-- \xE2\x82\xAC -->]><a/>");
    EXPECT_EQ(Stored(*Doc), "<?xml version=\"1.0\" encoding=\"windows-1252\"?>\r\n"
                            "<!DOCTYPE a [<!-- \x80 -->]>\r\n<a/>\r\n");
}

std::string AfterDeclaration(const std::string& Text)
{
    return Text.substr(Text.find("?>\r\n") + 4);
}

// Comments and names in the elements have no character references either:
// what the 8-bit form lacks there puts the document in UTF-8, found while it
// is written. Reloaded, every node keeps its text. (Instructions in the
// content are kept in the document's list of instructions, not written.)
TEST(XmlRoundTrip, CommentsKeepTheirText)
{
    const struct
    {
        std::string_view Source, XPath, Lint;  // Lint: what xmllint gives for XPath
    } Cases[] = {
        {"<a>x<!-- \xE6\x97\xA5\xE6\x9C\xAC -->y</a>", "string(//comment())", " \xE6\x97\xA5\xE6\x9C\xAC "},
        {"<a><b>x</b><!-- \xE2\x82\xAC --></a>", "string(//comment())", " \xE2\x82\xAC "},
        {"<a><b>\xC3\xA9</b><!-- \xC3\xA9\xE2\x80\x9C --></a>", "string(//comment())", " \xC3\xA9\xE2\x80\x9C "},
        {"<a><b>\xE2\x82\xAC \xE2\x82\xAC \xE2\x82\xAC</b><!-- \xE6\x97\xA5 --></a>", "string(/*)", "\xE2\x82\xAC \xE2\x82\xAC \xE2\x82\xAC"},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Source);
        TDoc Doc = Loaded(std::string(C.Source));
        EXPECT_EQ(Doc->Encoding(), "ISO-8859-1");
        const std::string Bytes = Stored(*Doc);
        EXPECT_TRUE(Bytes.starts_with("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n")) << Bytes;
        EXPECT_EQ(Bytes.find('?', 38), Bytes.find("?>", 38)) << Bytes;
        // Every node, in the form that carries any character.
        EXPECT_EQ(AfterDeclaration(Saved(*Loaded(Bytes))), AfterDeclaration(Saved(*Doc))) << Bytes;
        bool Installed = false;
        std::string Lint;
        const bool Read = XmllintReads(Bytes, Installed, &Lint, C.XPath);
        if (!Installed)
            continue;
        EXPECT_TRUE(Read) << Bytes;
        EXPECT_EQ(Lint, std::string(C.Lint) + "\n") << Bytes;
    }
}

// Names outside the code page, built in code, go the same way.
TEST(XmlRoundTrip, NamesOutsideTheCodePage)
{
    TDoc Doc(new TxmlDocument(nullptr));
    TxmlItem* Root = new TxmlItem(Doc.get(), "\xD0\xAF");
    (new TxmlItem(Root, "b"))->AddAttribute("\xE2\x82\xAC", "v");
    const std::string Bytes = Stored(*Doc);
    EXPECT_EQ(Bytes, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<\xD0\xAF>\r\n<b \xE2\x82\xAC=\"v\"/>\r\n</\xD0\xAF>\r\n");
    bool Installed = false;
    std::string Lint;
    const bool Read = XmllintReads(Bytes, Installed, &Lint, "concat(name(/*), name(//@*))");
    if (Installed) {
        EXPECT_TRUE(Read) << Bytes;
        EXPECT_EQ(Lint, "\xD0\xAF\xE2\x82\xAC\n");
    }
}

// The element's subtree: its name, then in brackets its nodes in document
// order (attributes, texts, sections, comments, child elements).
std::string TreeOf(const TxmlItem* Item)
{
    std::string Result = Item->ItemName() + "[";
    for (int I = 0; I < Item->NodeCount(); ++I) {
        TxmlBase* Node = Item->Nodes(I);
        if (I > 0)
            Result += "|";
        if (auto* E = dynamic_cast<TxmlItem*>(Node))
            Result += TreeOf(E);
        else if (auto* A = dynamic_cast<TxmlAttribute*>(Node))
            Result += "@" + A->AttributeName() + "=" + A->Value();
        else if (dynamic_cast<TxmlComment*>(Node))
            Result += "comment:" + static_cast<TxmlText*>(Node)->Text();
        else if (dynamic_cast<TxmlCData*>(Node))
            Result += "cdata:" + static_cast<TxmlText*>(Node)->Text();
        else if (auto* T = dynamic_cast<TxmlText*>(Node))
            Result += "text:" + T->Text();
    }
    return Result + "]";
}

// The names of the elements and of the attributes (namespace declarations
// aside, which XPath does not count as attributes), each element's in
// document order, as "name|name|...", with each attribute's value.
void NamesOf(const TxmlItem* Item, std::string& Elements, std::string& Attributes)
{
    Elements += Item->ItemName() + "|";
    for (TxmlBase* Node : Item->AttributeList()) {
        const auto* A = static_cast<const TxmlAttribute*>(Node);
        if (!A->isNameSpace())
            Attributes += A->AttributeName() + "=" + A->Value() + "|";
    }
    for (int I = 0; I < Item->Count(); ++I)
        NamesOf(Item->Items(I), Elements, Attributes);
}

// The XPath that gives the same list of Count elements and Attributes
// attributes.
std::string NamesXPath(int Elements, int Attributes)
{
    std::string Path = "concat(''";
    for (int I = 1; I <= Elements; ++I)
        Path += ", name((//*)[" + std::to_string(I) + "]), '|'";
    for (int I = 1; I <= Attributes; ++I)
        Path += ", name((//@*)[" + std::to_string(I) + "]), '=', string((//@*)[" + std::to_string(I) + "]), '|'";
    return Path + ")";
}

// Well-formed documents that were refused, each of one cause: names in any
// script, names starting with a colon, names in instructions of the subset;
// the words of declarations used as names; text after a CDATA section;
// external entities and notations. Each loads with its names and values;
// xmllint gives the same names and values on the source, and on the form
// this system saves, which loads again to the same tree.
TEST(XmlRoundTrip, WellFormedDocumentsOfEveryKindLoad)
{
    const struct
    {
        std::string_view Source, Tree;
    } Cases[] = {
        // Names.
        {"<donn\xC3\xA9" "es><\xC3\xA9t\xC3\xA9 a=\"1\">texte</\xC3\xA9t\xC3\xA9><\xC3\xA9l\xC3\xA9ment \xC3\xA9=\"\xC3\xA9\"/>"
         "</donn\xC3\xA9" "es>",
         "donn\xC3\xA9" "es[\xC3\xA9t\xC3\xA9[@a=1|text:texte]|\xC3\xA9l\xC3\xA9ment[@\xC3\xA9=\xC3\xA9]]"},
        {"<a \xC3\xA9=\"1\"/>", "a[@\xC3\xA9=1]"},
        {"<\xE4\xB8\xAD\xE6\x96\x87 \xE5\xB1\x9E\xE6\x80\xA7=\"\xE5\x80\xBC\"><\xE5\xAD\x90>\xE6\x96\x87</\xE5\xAD\x90>"
         "</\xE4\xB8\xAD\xE6\x96\x87>",
         "\xE4\xB8\xAD\xE6\x96\x87[@\xE5\xB1\x9E\xE6\x80\xA7=\xE5\x80\xBC|\xE5\xAD\x90[text:\xE6\x96\x87]]"},
        {"<\xD0\xBA\xCE\xB1 \xD8\xB3=\"1\"/>", "\xD0\xBA\xCE\xB1[@\xD8\xB3=1]"},                       // Cyrillic, Greek, Arabic
        {"<a\xC2\xB7" "b c\xCC\x80" "d=\"1\"/>", "a\xC2\xB7" "b[@c\xCC\x80" "d=1]"},                 // middle dot, combining accent
        {"<\xF0\x90\x80\x80x \xF0\xA0\x80\x80=\"1\"/>", "\xF0\x90\x80\x80x[@\xF0\xA0\x80\x80=1]"},    // beyond the 16-bit plane
        {"<:a :b=\"1\"><:c/></:a>", ":a[@:b=1|:c[]]"},
        {"<\xC3\xA9:r xmlns:\xC3\xA9=\"urn:e\" \xC3\xA9:a=\"1\"/>", "\xC3\xA9:r[@xmlns:\xC3\xA9=urn:e|@\xC3\xA9:a=1]"},
        {"<!DOCTYPE \xC3\xA9 [<?\xC3\xA9t\xC3\xA9 data?><?:pi x=\"1\"?><!ELEMENT \xC3\xA9 (\xC3\xBC*)>"
         "<!ATTLIST \xC3\xA9 \xC3\xB6 CDATA #IMPLIED><!ENTITY \xC3\xA9t\xC3\xA9 \"summer\">]>"
         "<\xC3\xA9 \xC3\xB6=\"&\xC3\xA9t\xC3\xA9;\"><\xC3\xBC/></\xC3\xA9>",
         "\xC3\xA9[@\xC3\xB6=summer|\xC3\xBC[]]"},
        // Words of declarations.
        {"<doc public=\"v\"/>", "doc[@public=v]"},
        {"<doc cdata=\"v\" system=\"1\"/>", "doc[@cdata=v|@system=1]"},
        {"<DOCTYPE><CDATA ATTLIST=\"1\" PUBLIC=\"2\" Entity=\"3\" ndata=\"4\">t</CDATA><notation/></DOCTYPE>",
         "DOCTYPE[CDATA[@ATTLIST=1|@PUBLIC=2|@Entity=3|@ndata=4|text:t]|notation[]]"},
        {"<!DOCTYPE public [<!ENTITY system \"S\"><!ATTLIST public cdata CDATA #IMPLIED>"
         "<!NOTATION ndata SYSTEM \"n\">]><public cdata=\"&system;\">&system;</public>",
         "public[@cdata=S|text:S]"},
        // Text after a CDATA section.
        {"<e><![CDATA[a]]>z</e>", "e[cdata:a|text:z]"},
        {"<e>t<![CDATA[x]]>y<b/></e>", "e[text:t|cdata:x|text:y|b[]]"},
        {"<e><![CDATA[a]]> z <![CDATA[b]]>c<!--k-->d</e>", "e[cdata:a|text:z|cdata:b|text:c|comment:k|text:d]"},
        // External entities and notations, declared, never fetched.
        {"<!DOCTYPE r [<!ENTITY e SYSTEM \"x.ent\">]><r>t</r>", "r[text:t]"},
        {"<!DOCTYPE r [<!ENTITY e PUBLIC \"-//X//EN\" 'x.ent'><!ENTITY f \"v\">]><r a=\"&f;\"/>", "r[@a=v]"},
        {"<!DOCTYPE r [<!NOTATION n PUBLIC \"p\"><!NOTATION m PUBLIC 'p' \"s\">"
         "<!ENTITY g PUBLIC \"p\" \"g.gif\" NDATA n>]><r/>",
         "r[]"},
        // What else the comparison with xmllint showed: blanks in an
        // attribute's value are spaces, the first declaration of an entity
        // binds.
        {"<r a=\"x\ty\nz\r\nw\" b=\"&#9;&#10;\"/>", "r[@a=x y z w|@b=\t\n]"},
        {"<!DOCTYPE r [<!ENTITY a \"first\"><!ENTITY a \"second\">]><r>&a;</r>", "r[text:first]"},
        // Entities: markup in a value is parsed where the entity is inserted,
        // "&#60;" too, "&lt;" staying a character; an empty value stands for
        // nothing; references in values are expanded in turn; names are
        // case-sensitive.
        {"<!DOCTYPE r [<!ENTITY e \"<b>x</b>\">]><r>&e;</r>", "r[b[text:x]]"},
        {"<!DOCTYPE r [<!ENTITY e \"a<b c='1'>x&amp;y</b>z\">]><r>t&e;u</r>", "r[text:ta|b[@c=1|text:x&y]|text:zu]"},
        {"<!DOCTYPE r [<!ENTITY e \"&#60;i>&#38;lt;&lt;&#60;/i>\">]><r>&e;</r>", "r[i[text:<<]]"},
        {"<!DOCTYPE r [<!ENTITY e \"<!--c--><![CDATA[<x>]]>\">]><r>&e;<s/></r>", "r[comment:c|cdata:<x>|s[]]"},
        {"<!DOCTYPE r [<!ENTITY e \"\">]><r a=\"x&e;y\">p&e;q<s>&e;</s></r>", "r[@a=xy|text:pq|s[]]"},
        {"<!DOCTYPE r [<!ENTITY a \"x&b;y\"><!ENTITY b \"z\">]><r a=\"&a;\">&a;</r>", "r[@a=xzy|text:xzy]"},
        {"<!DOCTYPE r [<!ENTITY a \"1&b;2\"><!ENTITY b \"<i>&c;</i>\"><!ENTITY c \"3\">]><r>&a;</r>",
         "r[text:1|i[text:3]|text:2]"},
        {"<!DOCTYPE r [<!ENTITY a \"lower\"><!ENTITY A \"upper\">]><r a=\"&A;\">&a;</r>", "r[@a=upper|text:lower]"},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Source);
        const std::string Source(C.Source);
        TDoc Doc = Loaded(Source);
        ASSERT_EQ(Doc->Count(), 1);
        EXPECT_EQ(TreeOf(Doc->Items(0)), C.Tree);
        const std::string Bytes = Stored(*Doc);
        TDoc Again = Loaded(Bytes);
        ASSERT_EQ(Again->Count(), 1) << Bytes;
        EXPECT_EQ(TreeOf(Again->Items(0)), C.Tree) << Bytes;

        std::string Elements, Attributes;
        NamesOf(Doc->Items(0), Elements, Attributes);
        const std::string XPath = NamesXPath(static_cast<int>(std::count(Elements.begin(), Elements.end(), '|')),
                                             static_cast<int>(std::count(Attributes.begin(), Attributes.end(), '=')));
        bool Installed = false;
        std::string Lint;
        const bool ReadSource = XmllintReads(Source, Installed, &Lint, XPath, {"--noent"});
        if (!Installed)
            continue;
        EXPECT_TRUE(ReadSource);
        EXPECT_EQ(Lint, Elements + Attributes + "\n");
        EXPECT_TRUE(XmllintReads(Bytes, Installed, &Lint, XPath)) << Bytes;
        EXPECT_EQ(Lint, Elements + Attributes + "\n") << Bytes;
    }
}

// Declaring an external entity, a DTD or a notation reads nothing: a
// reference to such an entity stays as written, whether the identifier is
// a relative or absolute path, a file URL or a network address.
TEST(XmlRoundTrip, ExternalEntitiesAreNeverFetched)
{
    const TTempFolder Folder;
    const std::string Secret = "content-of-the-external-entity";
    const std::string Entity = Folder.Write("x.ent", Secret);
    Folder.Write("r.dtd", "<!ENTITY d \"" + Secret + "\">");
    const std::string Source = "<!DOCTYPE r SYSTEM \"r.dtd\" [\n"
                               "<!ENTITY e SYSTEM \"x.ent\">\n"
                               "<!ENTITY p PUBLIC \"-//X//EN\" \"" + Entity + "\">\n"
                               "<!ENTITY u SYSTEM \"file://" + Entity + "\">\n"
                               "<!ENTITY h SYSTEM \"http://127.0.0.1:9/x.ent\">\n"
                               "<!ENTITY % q SYSTEM \"x.ent\">%q;\n"
                               "<!NOTATION n PUBLIC \"-//X//EN\" \"x.ent\">\n"
                               "]>\n<r a=\"&e;\">&e;&p;<c>&u;&h;&d;</c></r>";
    const std::string File = Folder.Write("doc.xml", Source);
    TDoc Doc(new TxmlDocument(nullptr));
    LoadfromFile(*Doc, File, /*CanLoadSecure=*/false);
    ASSERT_EQ(Doc->Count(), 1);
    EXPECT_EQ(TreeOf(Doc->Items(0)), "r[@a=&e;|text:&e;&p;|c[text:&u;&h;&d;]]");
    EXPECT_EQ(Doc->EntityCount(), 0);
    EXPECT_EQ(Stored(*Doc).find(Secret), std::string::npos);
}

// The style-sheet and application lines are known before the write; a
// stream that starts with other bytes keeps them, and a UTF-8 form shorter
// than the 8-bit one written first leaves none of the latter behind.
TEST(XmlRoundTrip, PrologueLinesAndRewrittenStreams)
{
    const struct
    {
        std::string_view StyleSheet, ProgId;
    } Cases[] = {
        {"\xE6\x97\xA5.css", ""},
        {"\xE2\x82\xAC.css", ""},
        {"", "\xD0\xAF.Document"},
        {"", "\xE2\x82\xAC.Document"},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(std::string(C.StyleSheet) + std::string(C.ProgId));
        TDoc Doc = Parsed("<a>x</a>");
        Doc->SetStyleSheet(C.StyleSheet);
        Doc->SetApplicationProgId(C.ProgId);
        const std::string Bytes = Stored(*Doc);
        EXPECT_TRUE(Bytes.starts_with("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n")) << Bytes;
        const std::string_view Target = C.ProgId.empty() ? "xml-stylesheet" : "mso-application";
        const std::string Value = std::string(C.ProgId.empty() ? C.StyleSheet : C.ProgId);
        const TDoc Again = Loaded(Bytes);
        const TxmlPrologue* Line = Again->FindPrologue(std::string(Target));
        ASSERT_NE(Line, nullptr) << Bytes;
        EXPECT_EQ(Line->AttributeValue(C.ProgId.empty() ? "href" : "progid"), Value);
        bool Installed = false;
        std::string Lint;
        const bool Read =
            XmllintReads(Bytes, Installed, &Lint, "string(/processing-instruction('" + std::string(Target) + "'))");
        if (!Installed)
            continue;
        EXPECT_TRUE(Read) << Bytes;
        EXPECT_NE(Lint.find(Value), std::string::npos) << Lint;
    }

    // Many references in the 8-bit form, then a comment it cannot carry.
    std::string Source = "<a><b>";
    for (int I = 0; I < 20000; ++I)
        Source += "\xE2\x82\xAC";
    Source += "</b><!-- \xE6\x97\xA5 --></a>";
    TDoc Doc = Loaded(Source);
    TMemoryStream Stream;
    Stream.WriteBuffer("head:", 5);
    SaveToStream(*Doc, Stream, nullptr);
    const std::string All(static_cast<const char*>(Stream.Memory()), static_cast<std::size_t>(Stream.Size()));
    const std::string Bytes = Stored(*Doc);
    EXPECT_TRUE(Bytes.starts_with("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"));
    EXPECT_EQ(All, "head:" + Bytes);
    EXPECT_EQ(AfterDeclaration(Saved(*Loaded(All.substr(5)))), AfterDeclaration(Saved(*Doc)));
    const TTempFolder Folder;
    const std::string File = Folder.File("doc.xml");
    SaveToFile(*Doc, File);
    EXPECT_EQ(ReadFileBytes(File), All.substr(5));
}

// Where everything fits, the 8-bit form is written as before, byte for
// byte; under a Windows-1252 label the code page's row stays in its bytes.
TEST(XmlRoundTrip, CommentsAndNamesInTheCodePageAreWrittenAsBefore)
{
    TDoc Doc = Loaded("<a t=\"\xE2\x82\xAC\"><!-- \xC3\xA9 -->x\xE2\x82\xAC</a>");
    TxmlItem* Named = new TxmlItem(Doc.get(), "\xC3\xA9");
    Named->AddAttribute("\xC3\xA0", "\xE2\x80\x9C");
    EXPECT_EQ(Stored(*Doc), "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\r\n"
                            "<a t=\"&#8364;\"><!-- \xE9 -->x&#8364;</a><\xE9 \xE0=\"&#8220;\"/>");
    Doc = Loaded("<?xml version=\"1.0\" encoding=\"windows-1252\"?><a><!-- \x80 --></a>");
    EXPECT_EQ(Stored(*Doc), "<?xml version=\"1.0\" encoding=\"windows-1252\"?>\r\n<a><!-- \x80 --></a>");
}

// ---- lifetime with the node storage

TEST(XmlRoundTrip, ReferencedNodesOutliveTheirDocument)
{
    TIntfPtr<IxNode> Element, Attribute, Text;
    {
        TDoc Doc = Parsed("<r><a k=\"v\">t<b>u</b></a><c/></r>");
        TxmlItem* A = Doc->Items(0)->Items(0);
        Element = TIntfPtr<IxNode>(A);
        Attribute = TIntfPtr<IxNode>(A->Attributes(0));
        Text = TIntfPtr<IxNode>(A->TextItems(0));
    }
    // Detached, each with its subtree whole.
    EXPECT_EQ(Element->GetParentNode(), nullptr);
    EXPECT_EQ(Element->GetQName(), "a");
    ASSERT_EQ(Element->GetNodeCount(), 3);
    EXPECT_EQ(Element->getxNodeItem(2)->GetQName(), "b");
    EXPECT_EQ(Element->getxNodeItem(2)->GetAsString(), "u");
    EXPECT_EQ(Attribute->GetAsString(), "v");
    ASSERT_NE(Attribute->GetParentNode(), nullptr);
    EXPECT_EQ(Attribute->GetParentNode()->GetQName(), "a");
    EXPECT_EQ(Text->GetAsString(), "t");
    // The element goes; the attribute it held is let go, detached.
    Element = nullptr;
    EXPECT_EQ(Attribute->GetParentNode(), nullptr);
    EXPECT_EQ(Attribute->GetQName(), "k");
}

TEST(XmlRoundTrip, SubtreeTakenOutOutlivesItsDocument)
{
    TxmlPtr<TxmlItem> Taken;
    {
        TDoc Doc = Parsed("<r><a k=\"v\"><b>u</b><c/></a></r>");
        Taken.reset(Doc->Items(0)->Items(0));
        Taken->ChangeParent(nullptr);
        EXPECT_EQ(Doc->Items(0)->Count(), 0);
    }
    EXPECT_EQ(Taken->Owner(), nullptr);
    EXPECT_EQ(Taken->Count(), 2);
    EXPECT_EQ(Taken->Items(0)->Text(), "u");
    EXPECT_EQ(Taken->Items(1)->ItemName(), "c");
    EXPECT_EQ(Taken->AttributeValue("k"), "v");
}

TEST(XmlRoundTrip, NodesMovedToAnotherDocumentOutliveTheirParse)
{
    TDoc Target(new TxmlDocument(nullptr));
    TxmlItem* Root = new TxmlItem(Target.get(), "root");
    {
        TDoc Source = Parsed("<r><a k=\"v\">text long enough for the heap<b/></a><c/></r>");
        Source->Items(0)->Items(0)->ChangeParent(Root);
        // Freed while one of its nodes lives on in the other document.
        TDoc Again = Parsed("<x><y/></x>");
        Again->Items(0)->Items(0)->ChangeParent(Root);
    }
    ASSERT_EQ(Root->Count(), 2);
    EXPECT_EQ(Root->Items(0)->Text(), "text long enough for the heap");
    EXPECT_EQ(Root->Items(0)->AttributeValue("k"), "v");
    EXPECT_EQ(Root->Items(0)->Items(0)->ItemName(), "b");
    EXPECT_EQ(Root->Items(1)->ItemName(), "y");
    Root->Items(0)->Free();
    EXPECT_EQ(Root->Items(0)->ItemName(), "y");
}

TEST(XmlRoundTrip, RemovingChildrenOneByOneKeepsTheOrder)
{
    TxmlPtr<TxmlItem> Root(new TxmlItem(nullptr, "r"));
    std::vector<TxmlItem*> Children;
    for (int I = 0; I < 50; ++I) {
        Children.push_back(new TxmlItem(Root.get(), "c" + std::to_string(I)));
        if (I % 3 == 0)
            Root->AddText("t" + std::to_string(I));
    }
    // Every third from the middle out, then the first, then the last.
    for (std::size_t I = 1; I < Children.size(); I += 3)
        Children[I]->Free();
    Children[0]->Free();
    Children[48]->Free();
    std::vector<std::string> Expected;
    for (int I = 2; I < 48; ++I)
        if ((I - 1) % 3 != 0)
            Expected.push_back("c" + std::to_string(I));
    ASSERT_EQ(Root->Count(), static_cast<int>(Expected.size()));
    for (int I = 0; I < Root->Count(); ++I) {
        EXPECT_EQ(Root->Items(I)->ItemName(), Expected[static_cast<std::size_t>(I)]);
        EXPECT_EQ(Root->Items(I)->ItemIndex(), I);
        EXPECT_EQ(Root->IndexOfItem(Root->Items(I)), I);
    }
    EXPECT_EQ(Root->TextItemCount(), 17);
    EXPECT_EQ(Root->NodeCount(), Root->Count() + 17);
    for (int I = 0; I < Root->NodeCount(); ++I)
        EXPECT_EQ(Root->Nodes(I)->GetNodeIndex(), I);
    EXPECT_EQ(Root->FindSelfItem("c47"), Root->Items(Root->Count() - 1));
    EXPECT_EQ(Root->ComponentCount(), Root->NodeCount());
    for (int I = 0; I < Root->ComponentCount(); ++I)
        EXPECT_EQ(Root->Components(I)->ComponentIndex(), I);
    // Front removals and appends mixed.
    while (Root->Count() > 3)
        Root->Items(0)->Free();
    new TxmlItem(Root.get(), "z");
    EXPECT_EQ(Root->Items(3)->ItemName(), "z");
    EXPECT_EQ(Root->Items(0)->ItemName(), "c44");
}

// A save in another encoding than the document's own declares the one it
// writes: xmllint reads each form back with its text intact. The document's
// own encoding is the control.
TEST(XmlRoundTrip, SavesDeclareTheEncodingTheyWrite)
{
    const std::string Cafe = "caf\xC3\xA9";
    const struct
    {
        const char* Name;
        std::string_view DocumentEncoding;
        void (*Save)(TxmlDocument&, TStream&);
        std::string_view Declared;
    } Cases[] = {
        {"own encoding", "ISO-8859-1", [](TxmlDocument& D, TStream& S) { SaveToStream(D, S, nullptr); }, "ISO-8859-1"},
        {"UTF-8", "ISO-8859-1", [](TxmlDocument& D, TStream& S) { SaveToStream(D, S, &TEncoding::UTF8()); }, "UTF-8"},
        {"UTF-16", "ISO-8859-1", [](TxmlDocument& D, TStream& S) { SaveToUnicodeStream(D, S); }, "UTF-16"},
        {"UTF-16 without mark", "windows-1252", [](TxmlDocument& D, TStream& S) { SaveToUnicodeStreamNoPreamble(D, S); },
         "UTF-16"},
        {"8 bits", "utf-8", [](TxmlDocument& D, TStream& S) { SaveToStream(D, S, &TEncoding::ANSI()); }, "ISO-8859-1"},
        {"UTF-8 as declared", "utf-8", [](TxmlDocument& D, TStream& S) { SaveToStream(D, S, &TEncoding::UTF8()); },
         "utf-8"},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Name);
        TDoc Doc = Parsed("<a>" + Cafe + "</a>");
        Doc->SetEncoding(C.DocumentEncoding);
        TMemoryStream Stream;
        C.Save(*Doc, Stream);
        const std::string Bytes(static_cast<const char*>(Stream.Memory()), static_cast<std::size_t>(Stream.Size()));
        const bool Wide = Bytes.size() > 1 && (Bytes[1] == '\0' || Bytes[0] == '\xFF');
        const std::string Text = Wide ? TEncoding::Unicode().GetString(Bytes.substr(Bytes[0] == '\xFF' ? 2 : 0)) : Bytes;
        EXPECT_NE(Text.find("encoding=\"" + std::string(C.Declared) + "\""), std::string::npos) << Text;
        if (!Wide) {
            EXPECT_EQ(Loaded(Bytes)->Items(0)->Text(), Cafe);
        }
        bool Installed = false;
        std::string Lint;
        const bool Read = XmllintReads(Bytes, Installed, &Lint);
        if (!Installed)
            continue;
        EXPECT_TRUE(Read) << Text;
        EXPECT_EQ(Lint, Cafe + "\n");
    }
}

// A document without an encoding name says UTF-8: written so, which is the
// same bytes while the text is ASCII.
TEST(XmlRoundTrip, ADocumentWithoutAnEncodingNameIsWrittenInUtf8)
{
    for (const std::string& Text : {std::string("plain"), std::string("caf\xC3\xA9")}) {
        TDoc Doc = Parsed("<a>" + Text + "</a>");
        Doc->SetEncoding("");
        const std::string Bytes = Stored(*Doc);
        EXPECT_EQ(Bytes, "<?xml version=\"1.0\"?>\r\n<a>" + Text + "</a>\r\n");
    }
}

// References the parser keeps as written (an external entity, declared and
// never fetched) are saved as references, and an entity that a parameter
// entity declares is read as xmllint reads it: xmllint --noent gives the
// same text of the saved form as of the source. Entities in attribute
// values have their tabs and line ends read as spaces, the first
// declaration of a name binding even when it is external.
TEST(XmlRoundTrip, EntityReferencesReadAndSavedAsXmllintReadsThem)
{
    const TTempFolder Folder;
    const std::string Ent = Folder.Write("x.ent", "external text");
    const std::string Ext = "<!ENTITY e SYSTEM \"" + Ent + "\">";
    const struct
    {
        std::string Source;
        std::string XPath;
        std::string Text;  // our value of XPath's node
    } Cases[] = {
        // Controls that held before: an internal entity, a literal attribute.
        {"<!DOCTYPE r [<!ENTITY i \"inner\">]><r>a &i; b</r>", "string(/r)", "a inner b"},
        {"<r a=\"x\ty\r\nz\"/>", "string(/r/@a)", "x y z"},
        // Kept references, saved as references.
        {"<!DOCTYPE r [" + Ext + "]><r>a &e; b</r>", "string(/r)", "a &e; b"},
        {"<!DOCTYPE r [" + Ext + "]><r>x &amp;e; &e;<c>&e;</c>&lt;y</r>", "string(/r)", ""},
        {"<!DOCTYPE r [" + Ext + "<!ENTITY e \"internal\">]><r>&e;</r>", "string(/r)", "&e;"},
        // Declared through a parameter entity.
        {"<!DOCTYPE r [<!ENTITY % p \"<!ENTITY e 'from the parameter'>\">%p;]><r>&e;</r>", "string(/r)",
         "from the parameter"},
        {"<!DOCTYPE r [<!ENTITY % p \"<!ENTITY e 'one'>\"><!ENTITY % p \"<!ENTITY e 'two'>\">%p;]><r a=\"&e;\"/>",
         "string(/r/@a)", "one"},
        {"<!DOCTYPE r [<!ENTITY % q \"<!ENTITY f '&#60;b>x&#60;/b>'>\">%q;]><r>&f;</r>",
         "string(/r/b)", "x"},
        // Attribute values: the example of XML 1.0 section 3.3.3, and the
        // line ends of an entity's text.
        {"<!DOCTYPE r [<!ENTITY d \"&#xD;\"><!ENTITY a \"&#xA;\"><!ENTITY da \"&#xD;&#xA;\">]>"
         "<r a=\"&d;&d;A&a;&#x20;&a;B&da;\"/>",
         "string(/r/@a)", "  A   B  "},
        {"<r a=\"&#xd;&#xd;A&#xa;&#xa;B&#xd;&#xa;\"/>", "string(/r/@a)", "\r\rA\n\nB\r\n"},
        {"<!DOCTYPE r [<!ENTITY t \"x&#9;y\tz\r\nw\"><!ENTITY n \"&#38;#10;\">]><r a=\"&t;&n;\"/>",
         "string(/r/@a)", "x y z w "},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Source);
        TDoc Doc = Loaded(C.Source);
        ASSERT_EQ(Doc->Count(), 1);
        if (!C.Text.empty()) {
            const TxmlItem* R = Doc->Items(0);
            const std::string Value = C.XPath.find("@a") != std::string::npos ? R->GetAttribute("a", "")
                                      : C.XPath == "string(/r/b)" ? R->Items(0)->Text()
                                                                  : R->Text();
            EXPECT_EQ(Value, C.Text);
        }
        const std::string Bytes = Stored(*Doc);
        bool Installed = false;
        std::string FromSource, FromSaved;
        const bool ReadSource = XmllintReads(C.Source, Installed, &FromSource, C.XPath, {"--noent"});
        if (!Installed)
            continue;
        EXPECT_TRUE(ReadSource);
        EXPECT_TRUE(XmllintReads(Bytes, Installed, &FromSaved, C.XPath, {"--noent"})) << Bytes;
        EXPECT_EQ(FromSaved, FromSource) << Bytes;
        if (!C.Text.empty() && C.XPath.find("@a") != std::string::npos) {
            EXPECT_EQ(FromSource, C.Text + "\n");
        }
    }
}

// The parser ends a document at the end of its input inside open elements;
// the caller learns which one was left open. A duplicated attribute is
// refused, as by every XML reader.
TEST(XmlRoundTrip, CutDocumentsAndDuplicatedAttributes)
{
    const struct
    {
        std::string_view Source, Open;
    } Cases[] = {
        {"<r><a>x</a></r>", ""},
        {"<r><a>x</a></r>\r\n", ""},
        {"<r/>", ""},
        {"", ""},
        {"<r><a>x</a>", "r"},
        {"<r><a>x", "a"},
        {"<r><a><b/>", "a"},
        {"<r><a>x</a></r><s>", "s"},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Source);
        TDoc Doc = Loaded(std::string(C.Source));
        const TxmlItem* Open = UnclosedElement(*Doc);
        EXPECT_EQ(Open ? Open->ItemName() : "", C.Open);
    }

    std::string Many = "<doc";
    for (int I = 0; I < 40; ++I)
        Many += " a" + std::to_string(I) + "=\"v\"";
    const struct
    {
        std::string Source;
        std::string_view Error;
    } Attributes[] = {
        {"<doc x=\"user\" y=\"admin\"/>", ""},
        {"<doc x=\"user\" x=\"admin\"/>", "XML Parser Error Line:1 Attribute x redefined"},
        {"<doc x=\"user\" xx=\"admin\"/>", ""},
        {"<r>\n<doc a=\"1\"\n a='2'>t</doc></r>", "XML Parser Error Line:3 Attribute a redefined"},
        {Many + "/>", ""},
        {Many + " a39=\"w\"/>", "XML Parser Error Line:1 Attribute a39 redefined"},
    };
    for (const auto& C : Attributes) {
        SCOPED_TRACE(C.Source);
        TDoc Doc(new TxmlDocument(nullptr));
        TxmlParser Parser(Doc.get());
        if (C.Error.empty()) {
            EXPECT_NO_THROW(Parser.ParseString(C.Source));
        } else {
            try {
                Parser.ParseString(C.Source);
                ADD_FAILURE() << "no exception";
            } catch (const EParser& E) {
                EXPECT_EQ(E.Message(), C.Error);
            }
        }
        bool Installed = false;
        const bool Read = XmllintReads(C.Source, Installed);
        if (Installed) {
            EXPECT_EQ(Read, C.Error.empty());
        }
    }
}

// Processing instructions before and after the root element are kept and
// written where they stood; xmllint sees them in the saved form as in the
// source. One inside an element is not kept.
TEST(XmlRoundTrip, ProcessingInstructionsAroundTheRootAreKept)
{
    const std::string Source = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                               "<?xml-stylesheet type=\"text/xsl\" href=\"s.xsl\"?>\n"
                               "<?first some data  ?><r>t<?inner x?></r><?after a=\"1\"?>";
    TDoc Doc = Loaded(Source);
    const std::string Bytes = Stored(*Doc);
    EXPECT_EQ(Bytes, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"
                     "<?xml-stylesheet type=\"text/xsl\" href=\"s.xsl\"?><?first some data  ?><r>t</r>"
                     "<?after a=\"1\"?>");
    ASSERT_NE(Doc->FindPrologue("xml-stylesheet"), nullptr);
    EXPECT_EQ(Doc->FindPrologue("xml-stylesheet")->AttributeValue("href"), "s.xsl");
    EXPECT_EQ(Stored(*Loaded(Bytes)), Bytes);

    // Made in code, with attributes only; nothing can end it early.
    TDoc Made = Parsed("<r/>");
    (new TxmlPrologue(Made.get(), "made"))->AddAttribute("v", "1");
    (new TxmlPrologue(Made.get(), "data"))->SetData("x?>y");
    EXPECT_EQ(Stored(*Made), "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\r\n<?made v=\"1\"?>\r\n<?data x? >y?>\r\n"
                             "<r/>\r\n");

    const std::string XPath = "concat(count(/processing-instruction()), '|', "
                              "string(/processing-instruction('first')), '|', "
                              "name(/processing-instruction()[last()]), '|', count(/r/processing-instruction()))";
    bool Installed = false;
    std::string FromSource, FromSaved;
    const bool ReadSource = XmllintReads(Source, Installed, &FromSource, XPath);
    if (!Installed)
        return;
    EXPECT_TRUE(ReadSource);
    EXPECT_EQ(FromSource, "3|some data  |after|1\n");
    EXPECT_TRUE(XmllintReads(Bytes, Installed, &FromSaved, XPath)) << Bytes;
    EXPECT_EQ(FromSaved, "3|some data  |after|0\n");
}

// What the reader accepts that XML refuses, as the README lists it;
// xmllint refuses each.
TEST(XmlRoundTrip, WhatTheLenientReaderAccepts)
{
    const struct
    {
        std::string_view Source, Tree;
    } Cases[] = {
        {"<a>t</b>", "a[text:t]"},
        {"<a><b>t", "a[b[]]"},  // the text after the last tag is not kept
        {"<!ENTITY e \"v\"><a>&e;</a>", "a[text:v]"},
        {"<a x=1 y=\"q\"\"q\"/>", "a[@x=1|@y=q\"q]"},
        {"<a>x & y<!-- a -- b --></a>", "a[text:x & y|comment: a -- b ]"},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Source);
        TDoc Doc = Parsed(C.Source);
        ASSERT_GE(Doc->Count(), 1);
        EXPECT_EQ(TreeOf(Doc->Items(0)), C.Tree);
        bool Installed = false;
        const bool Read = XmllintReads(std::string(C.Source), Installed);
        if (Installed) {
            EXPECT_FALSE(Read);
        }
    }
    EXPECT_EQ(Parsed("<a/><b/>")->Count(), 2);
}

} // namespace
