// Documents that must survive being saved and read again: the declared
// encoding of a stream, the DOCTYPE line, and nodes that outlive their
// document or leave a wide element one by one.

#include "xmldocument.h"
#include "xmlitem.h"
#include "xmlleaf.h"
#include "xmlprs.h"

#include "encoding.h"
#include "streams.h"

#include <gtest/gtest.h>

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

// Runs xmllint --noout on Text; false when xmllint is not installed.
bool XmllintReads(const std::string& Text, bool& Installed)
{
    char Path[] = "/tmp/xmlroundtripXXXXXX";
    const int Fd = mkstemp(Path);
    if (Fd < 0)
        return false;
    const bool Written = write(Fd, Text.data(), Text.size()) == static_cast<ssize_t>(Text.size());
    close(Fd);
    posix_spawn_file_actions_t Actions;
    posix_spawn_file_actions_init(&Actions);
    posix_spawn_file_actions_addopen(&Actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    char Program[] = "xmllint";
    char NoOut[] = "--noout";
    char* Argv[] = {Program, NoOut, Path, nullptr};
    pid_t Pid = 0;
    const int Error = posix_spawnp(&Pid, Program, &Actions, nullptr, Argv, environ);
    posix_spawn_file_actions_destroy(&Actions);
    int Status = -1;
    if (Error == 0)
        while (waitpid(Pid, &Status, 0) < 0 && errno == EINTR) {
        }
    std::remove(Path);
    Installed = Error == 0 && !(WIFEXITED(Status) && WEXITSTATUS(Status) == 127);
    return Written && Installed && WIFEXITED(Status) && WEXITSTATUS(Status) == 0;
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

} // namespace
