/*
 * Checks how the document mapper picks a document class, first from bare keys (namespace, root
 * element name, file extension) and then from stored streams, plain, compressed or secure. The
 * fixture fills a mapper of its own with four registrations, whose order matters because lookups
 * return the first match and the filter list follows it. Small subclasses that differ just in
 * their class information stand for the documents of other subsystems, and one of them starts out
 * unregistered to exercise the fallbacks. The last test looks instead at the global mapper and
 * expects the plain document to be registered there already.
 */
#include "xmldocmapper.h"

#include "xmldocstore.h"
#include "xmldocument.h"

#include "streams.h"
#include "testfiles.h"
#include "typinfo.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// Registered twice by the fixture, under two namespaces and two extensions, to show which entry
// answers when the search is by class.
class TDrawingDocument : public TxmlDocument
{
public:
    static const TClassInfo ClassInfo;
    TClass ClassType() const override { return &ClassInfo; }
    explicit TDrawingDocument(TComponent* AOwner) : TxmlDocument(AOwner) {}
};
constinit const TClassInfo TDrawingDocument::ClassInfo =
    MakeClassInfo<TDrawingDocument>("TDrawingDocument", &TxmlDocument::ClassInfo);

class TStyleDocument : public TxmlDocument
{
public:
    static const TClassInfo ClassInfo;
    TClass ClassType() const override { return &ClassInfo; }
    explicit TStyleDocument(TComponent* AOwner) : TxmlDocument(AOwner) {}
};
constinit const TClassInfo TStyleDocument::ClassInfo =
    MakeClassInfo<TStyleDocument>("TStyleDocument", &TxmlDocument::ClassInfo);

// Registered nowhere.
class TLooseDocument : public TxmlDocument
{
public:
    static const TClassInfo ClassInfo;
    TClass ClassType() const override { return &ClassInfo; }
    explicit TLooseDocument(TComponent* AOwner) : TxmlDocument(AOwner) {}
};
constinit const TClassInfo TLooseDocument::ClassInfo =
    MakeClassInfo<TLooseDocument>("TLooseDocument", &TxmlDocument::ClassInfo);

constexpr const char* DrawingNs = "http://www.w3.org/2000/svg";
constexpr const char* DrawingNs2 = "urn:drawing:v2";
constexpr const char* StyleNs = "http://www.w3.org/1999/XSL/Transform";

// The plain document first, as the unit registers it, then two subsystems'.
class DocumentMapper : public testing::Test
{
protected:
    // Entries 0 to 3, in this order, are what the tests index with Items(). The calls with five
    // arguments give no root element name, so entries 0 and 3 can be found by root element just
    // through an empty name.
    void SetUp() override
    {
        Mapper.RegisterDocumentClass(&TxmlDocument::ClassInfo, "", "Document XML", ".xml", "<data/>");
        Mapper.RegisterDocumentClass(&TDrawingDocument::ClassInfo, DrawingNs, "svg", "Dessin", ".svg", "<svg/>");
        Mapper.RegisterDocumentClass(&TStyleDocument::ClassInfo, StyleNs, "stylesheet", "Feuille", ".xsl", "");
        Mapper.RegisterDocumentClass(&TDrawingDocument::ClassInfo, DrawingNs2, "Dessin 2", ".svgz", "");
    }
    TxmlDocumentMapper Mapper;
};

TEST_F(DocumentMapper, ChoosesTheClassByNamespaceRootElementAndExtension)
{
    // Each key goes to all three lookups, so a row also shows that a namespace is not mistaken for
    // a root name or an extension. Whatever is not matched yields the plain class, never null.
    // Root names are case-sensitive, so "SVG" misses, while extensions are not, so ".SVG" finds
    // the drawing.
    const struct { const char* Key; TClass ByUri, ByRoot, ByExt; } Cases[] = {
        {DrawingNs, &TDrawingDocument::ClassInfo, &TxmlDocument::ClassInfo, &TxmlDocument::ClassInfo},
        {DrawingNs2, &TDrawingDocument::ClassInfo, &TxmlDocument::ClassInfo, &TxmlDocument::ClassInfo},
        {StyleNs, &TStyleDocument::ClassInfo, &TxmlDocument::ClassInfo, &TxmlDocument::ClassInfo},
        {"svg", &TxmlDocument::ClassInfo, &TDrawingDocument::ClassInfo, &TxmlDocument::ClassInfo},
        {"stylesheet", &TxmlDocument::ClassInfo, &TStyleDocument::ClassInfo, &TxmlDocument::ClassInfo},
        {"SVG", &TxmlDocument::ClassInfo, &TxmlDocument::ClassInfo, &TxmlDocument::ClassInfo},
        {".SVG", &TxmlDocument::ClassInfo, &TxmlDocument::ClassInfo, &TDrawingDocument::ClassInfo},
        {".Xsl", &TxmlDocument::ClassInfo, &TxmlDocument::ClassInfo, &TStyleDocument::ClassInfo},
        {".XML", &TxmlDocument::ClassInfo, &TxmlDocument::ClassInfo, &TxmlDocument::ClassInfo},
        {".txt", &TxmlDocument::ClassInfo, &TxmlDocument::ClassInfo, &TxmlDocument::ClassInfo},
        {"", &TxmlDocument::ClassInfo, &TxmlDocument::ClassInfo, &TxmlDocument::ClassInfo},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Key);
        EXPECT_EQ(Mapper.URIToDocumentClass(C.Key), C.ByUri);
        EXPECT_EQ(Mapper.RootElementNameToDocumentClass(C.Key), C.ByRoot);
        EXPECT_EQ(Mapper.ExtensionToDocumentClass(C.Key), C.ByExt);
    }
}

TEST_F(DocumentMapper, FindsTheFirstRegistration)
{
    // The empty key is a real match here: entry 0 has an empty namespace and no root element name.
    EXPECT_EQ(Mapper.FindByURI(""), &Mapper.Items(0));
    EXPECT_EQ(Mapper.FindByRootElementName(""), &Mapper.Items(0));
    // The Find methods report a miss as null, where URIToDocumentClass would answer with the plain
    // class.
    EXPECT_EQ(Mapper.FindByURI("urn:none"), nullptr);
    // The class is also entry 3, but the first entry wins, so its extension below is ".svg" and
    // not ".svgz".
    EXPECT_EQ(Mapper.Find(&TDrawingDocument::ClassInfo), &Mapper.Items(1));
    EXPECT_EQ(Mapper.Find(&TLooseDocument::ClassInfo), nullptr);
    EXPECT_EQ(Mapper.DocumentClassToExtension(&TDrawingDocument::ClassInfo), ".svg");
    EXPECT_EQ(Mapper.DocumentClassToExtension(&TLooseDocument::ClassInfo), ".xml");

    TxmlPtr<TxmlDocument> Loose(new TLooseDocument(nullptr));
    TxmlPtr<TxmlDocument> Style(new TStyleDocument(nullptr));
    // Searching with a document differs from searching with its class: the unregistered class gave
    // null above, while a document of that class gets entry 0.
    EXPECT_EQ(Mapper.Find(*Loose), &Mapper.Items(0));
    EXPECT_EQ(Mapper.DocumentToExtension(*Style), ".xsl");
    EXPECT_EQ(Mapper.DocumentToExtension(*Loose), ".xml");
}

TEST_F(DocumentMapper, BuildsDialogFilters)
{
    TxmlPtr<TxmlDocument> Loose(new TLooseDocument(nullptr));
    TxmlPtr<TxmlDocument> Drawing(new TDrawingDocument(nullptr));
    EXPECT_EQ(Mapper.DocumentToDialogFilter(*Loose, "Fichiers"), "xml Fichiers|*.xml");
    EXPECT_EQ(Mapper.DocumentToDialogFilter(*Drawing, "Fichiers"), "svg Fichiers|*.svg");

    // An entry without an extension. The pattern that turns ".xml" into "xml F (*.xml)|*.xml"
    // turns the empty one into " F (*)|*", so this registration is what ends the list with a
    // choice matching any file.
    Mapper.RegisterDocumentClass(&TLooseDocument::ClassInfo, "urn:loose", "Sans", "", "");
    EXPECT_EQ(Mapper.DialogFilterList("F"), "xml F (*.xml)|*.xml|svg F (*.svg)|*.svg|xsl F (*.xsl)|*.xsl|"
                                            "svgz F (*.svgz)|*.svgz| F (*)|*");
}

TEST_F(DocumentMapper, ReadsTheClassFromAStoredDocument)
{
    const TTempFolder Folder;
    const std::string KeyFile = Folder.File("document.key");
    std::ofstream(KeyFile) << "0123456789ABCDEFfedcba9876543210";
    chmod(KeyFile.c_str(), 0600);
    setenv("MONITEUR_DOCUMENT_KEY_FILE", KeyFile.c_str(), 1);

    // The braces hold the secure flag, the compressed flag and the compression kind. A namespace
    // found in the root decides alone, so an svg root in an unknown namespace gives the plain
    // class; the root name counts when there is no namespace.
    const struct { const char* Name; std::string Text; TxmlStoredForm Form; TClass Expected; } Cases[] = {
        {"default namespace", "<?xml version=\"1.0\"?><svg xmlns=\"http://www.w3.org/2000/svg\"><g/></svg>", {},
         &TDrawingDocument::ClassInfo},
        {"prefixed namespace",
         "<xsl:stylesheet xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\" version=\"1.0\"/>", {},
         &TStyleDocument::ClassInfo},
        {"root element only", "<stylesheet/>", {}, &TStyleDocument::ClassInfo},
        {"unknown namespace wins over a known root", "<svg xmlns=\"urn:other\"/>", {}, &TxmlDocument::ClassInfo},
        {"secure and compressed", "<svg xmlns=\"urn:drawing:v2\"/>", {true, true, cpxAuto},
         &TDrawingDocument::ClassInfo},
        {"compressed", "<svg/>", {false, true, cpxZlibsig}, &TDrawingDocument::ClassInfo},
        {"no XML at all", "\x01\x02 not xml", {}, &TxmlDocument::ClassInfo},
        {"empty", "", {}, &TxmlDocument::ClassInfo},
        {"cut secure stream", "", {true, false, cpxAuto}, &TxmlDocument::ClassInfo},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Name);
        TMemoryStream Written;
        if (!C.Text.empty())
            Written.WriteBuffer(C.Text.data(), C.Text.size());
        auto Stored = EncodeStoredStream(Written, C.Form);
        // Converted to a string because comparing two char pointers would compare addresses. Six
        // bytes keep the start of the secure stream but not the rest, and the mapper must answer
        // with the plain class instead of throwing.
        if (std::string(C.Name) == "cut secure stream")
            Stored->SetSize(6);
        EXPECT_EQ(Mapper.DocumentStreamToClass(*Stored), C.Expected);
    }
    unsetenv("MONITEUR_DOCUMENT_KEY_FILE");
}

TEST(DocumentMapperUnit, RegistersThePlainDocument)
{
    // Asserted, not expected, because the next line dereferences the pointer. Nothing in this test
    // registers a class, so the entry must have been made before the test runs.
    ASSERT_NE(glbXMLDocumentMapper, nullptr);
    const TxmlDocumentMetaInfo* Info = glbXMLDocumentMapper->Find(&TxmlDocument::ClassInfo);
    ASSERT_NE(Info, nullptr);
    EXPECT_EQ(Info->NameSpaceURI, "");
    EXPECT_EQ(Info->Description, "Document XML");
    EXPECT_EQ(Info->Extension, ".xml");
    EXPECT_EQ(Info->Template, "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<data>\r\n</data>");
    EXPECT_EQ(glbXMLDocumentMapper->ExtensionToDocumentClass(".XML"), &TxmlDocument::ClassInfo);
}

} // namespace
