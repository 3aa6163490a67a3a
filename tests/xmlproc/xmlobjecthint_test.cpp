/*
 * Checks what a model object gives to its users: a hint produced by an XSLT stylesheet, a
 * documentation entry in a schema element, and properties and members for scripts. The hint tests
 * write stylesheets into a temporary application folder or pass them as text, then compare the
 * transformed result. The fixture adds its own units on top of those ModelTest starts, and
 * HintMark records where they begin so that they can be stopped separately. The metadata test
 * depends on this, since it restarts those units to empty the documentation list.
 */
#include "xmlobject.h"

#include "xmlobjtest.h"

#include "xmlschemas.h"
#include "xpathnodes.h"
#include "xslt.h"

#include "scrdocumentation.h"
#include "scrmanager.h"
#include "umethods.h"
#include "vruntype.h"

#include "appfolder.h"
#include "datetime.h"
#include "sysutils.h"

#include "testfiles.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Binds the xsl prefix used by the bodies given to Sheet; without this binding they would not be
// namespace-well-formed.
constexpr std::string_view XslOpen =
    "<xsl:stylesheet version=\"1.0\" xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\">";
constexpr std::string_view XslClose = "</xsl:stylesheet>";

std::string Sheet(std::string_view Body)
{
    return std::string(XslOpen) + std::string(Body) + std::string(XslClose);
}

// A stylesheet of the text method writing Prefix and the hint's name.
std::string NameSheet(std::string_view Prefix, std::string_view Output = "<xsl:output method=\"text\"/>")
{
    // The path starts at the document root, so hint has to be the document element. With the
    // prefix "own:" and an object named Cust the result is "own:Cust".
    return Sheet(std::string(Output) + "<xsl:template match=\"/\">" + std::string(Prefix) +
                 "<xsl:value-of select=\"hint/@name\"/></xsl:template>");
}

// Model objects with the XSLT processor, the schema model and the script
// documentation list, in a temporary application folder whose "xsl"
// folder holds the stylesheets each test writes.
class ObjectHint : public ModelTest
{
public:
    static void SetUpTestSuite()
    {
        // The base units come up first and go down last, because the hint units are started on top
        // of them.
        ModelTest::SetUpTestSuite();
        StartHintUnits();
    }
    static void TearDownTestSuite()
    {
        StopUnits(HintMark);
        ModelTest::TearDownTestSuite();
    }

protected:
    // GoogleTest builds a new fixture object for each test, so FFolder is a different folder each
    // time and no stylesheet is carried over from an earlier test.
    void SetUp() override { SetApplicationFolder(FFolder.string()); }
    void TearDown() override
    {
        // The setting is global and outlives the fixture, so it is cleared before FTemp is
        // destroyed.
        SetApplicationFolder("");
        ModelTest::TearDown();
    }

    // Writes a file of the "xsl" folder beside the program.
    void WriteXsl(std::string_view Name, std::string_view Text)
    {
        fs::create_directories(FFolder / "xsl");
        // The stream is a temporary that closes at the end of this statement, so the file is
        // complete when Hint reads it. Binary mode keeps the line ends and bytes as given.
        std::ofstream(FFolder / "xsl" / std::string(Name), std::ios::binary) << Text;
    }
    fs::path XslFolder() const { return FFolder / "xsl"; }

    // Called for the suite and again by the test that empties the documentation list. Each call
    // replaces HintMark, so TearDownTestSuite stops the units started last.
    static void StartHintUnits()
    {
        HintMark = StartUnits({&UnitVRuntype, &UnitUMethods, &UnitScrManager, &UnitXPath, &UnitXslt,
                               &UnitXmlSchemas, &UnitScrDocumentation});
    }

    inline static std::size_t HintMark = 0;

private:
    // Has to be declared before FFolder: members initialise in declaration order, and FFolder
    // reads the path from FTemp.
    TTempFolder FTemp;
    fs::path FFolder = FTemp.Path();
};

// ---------------------------------------------------------------- hints

TEST_F(ObjectHint, StylesheetOfTheClassElseTheDefault)
{
    TxmlObject Object(nullptr, "Cust");
    WriteXsl("hint_default.xsl", NameSheet("default:"));
    EXPECT_EQ(Object.Hint(""), "default:Cust");
    // The default file is still there, so this shows that the file named after the lower-case
    // class name wins. It also shows that the choice is made anew on each call and not fixed by
    // the first one.
    WriteXsl("hint_txmlobject.xsl", NameSheet("own:"));
    EXPECT_EQ(Object.Hint(""), "own:Cust");
    // A stylesheet given as text takes the place of both files.
    EXPECT_EQ(Object.Hint(NameSheet("given:")), "given:Cust");
}

TEST_F(ObjectHint, XmlMethodGivesTheDocumentWithEveryAttribute)
{
    TxmlObject Object(nullptr, "Cust");
    // The outer blanks and the bold marks must disappear, while \par becomes a CR LF. The carriage
    // return is expected as a character reference, since a parser would turn a bare CR LF into a
    // single line feed.
    Object.AssignDescription("  {\\rtf1\\ansi Une \\b description\\b0\\par}  ");
    const std::string Copy =
        Sheet("<xsl:output method=\"xml\"/>"
              "<xsl:template match=\"/\"><xsl:copy-of select=\"hint\"/></xsl:template>");
    // No author and no date: both attributes are there, empty. The copy
    // writes as its source: the description keeps the line end of its
    // paragraph, inside it as it reads (no line end of the layout's around
    // a text, which would read as part of it).
    EXPECT_EQ(Object.Hint(Copy), "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n"
                                 "<hint name=\"Cust\" date=\"\" author=\"\">\r\n<title>Cust</title>\r\n"
                                 "<description>Une description&#13;\n</description>\r\n</hint>\r\n");
}

TEST_F(ObjectHint, TextReadBackInTheEncodingTheStylesheetNames)
{
    const struct
    {
        std::string_view Name, Output;
    } Cases[] = {
        // No encoding named: the 8-bit code page, which holds French text.
        {"Événement à côté", "<xsl:output method=\"text\"/>"},
        {"Привет, мир", "<xsl:output method=\"text\" encoding=\"utf-8\"/>"},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Output);
        TxmlObject Object(nullptr, C.Name);
        // With an empty prefix the hint is the name alone, so bytes decoded in the wrong encoding
        // show up as a mismatch.
        EXPECT_EQ(Object.Hint(NameSheet("", C.Output)), C.Name);
    }
}

TEST_F(ObjectHint, RelativeReferencesResolveFromTheXslFolder)
{
    // The including stylesheet is passed as text and has no location of its own, so the relative
    // href can only be found if the xsl folder is supplied as its base.
    WriteXsl("common.xsl", Sheet("<xsl:template name=\"label\">label:</xsl:template>"));
    TxmlObject Object(nullptr, "Cust");
    const std::string Including = Sheet("<xsl:include href=\"common.xsl\"/><xsl:output method=\"text\"/>"
                                        "<xsl:template match=\"/\"><xsl:call-template name=\"label\"/>"
                                        "<xsl:value-of select=\"hint/title\"/></xsl:template>");
    EXPECT_EQ(Object.Hint(Including), "label:Cust");
}

TEST_F(ObjectHint, FailuresReachTheCallerAndNothingIsKept)
{
    TxmlObject Object(nullptr, "Cust");
    try {
        Object.Hint("");
        ADD_FAILURE() << "no default stylesheet, no failure";
    }
    catch (const Exception& E) {
        // Neither the class file nor the default exists here, and the error names the default, the
        // last one tried.
        EXPECT_STREQ(E.ClassName(), "EFOpenError");
        EXPECT_NE(E.Message().find((XslFolder() / "hint_default.xsl").string()), std::string::npos) << E.Message();
    }
    // This test has not called WriteXsl yet, so the folder can only come from the failed Hint
    // call.
    EXPECT_TRUE(fs::is_directory(XslFolder())) << "the xsl folder is made when missing";

    EXPECT_THROW(Object.Hint("<xsl:stylesheet"), Exception);
    // A stylesheet whose output method is unknown parses but cannot run.
    EXPECT_THROW(Object.Hint(Sheet("<xsl:output method=\"pdf\"/>")), Exception);

    // The same object must still give a hint after three failed calls.
    WriteXsl("hint_default.xsl", NameSheet("default:"));
    EXPECT_EQ(Object.Hint(""), "default:Cust");
}

// ---------------------------------------------------------------- schema annotation

TEST_F(ObjectHint, AnnotateSchemaAddsTheFrenchDocumentation)
{
    const struct
    {
        // Added is the text expected in the schema. Documentation wins over the description,
        // blanks around it are trimmed and RTF is reduced to plain text; a value of blanks only
        // counts as missing.
        std::string_view Documentation, Description, Added;
    } Cases[] = {
        {"  La documentation  ", "La description", "La documentation"},
        {"", "La description", "La description"},
        {"{\\rtf1\\ansi Riche}", "", "Riche"},
        {"", "", ""},
        {"   ", "  ", ""},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(std::string(C.Documentation) + "|" + std::string(C.Description));
        TxmlPtr<TxmlSchemaDocument> Schema(new TxmlSchemaDocument(nullptr));
        LoadfromString(*Schema, "<xs:schema xmlns:xs=\"http://www.w3.org/2001/XMLSchema\">"
                                "<xs:element name=\"a\"/></xs:schema>");
        // The xs:element is the only child of the schema, and the cast gives null if the schema
        // model built some other class for it.
        auto* Element = dynamic_cast<TXMLAnnotateItem*>(Schema->DocumentElement()->getItems(0));
        ASSERT_NE(Element, nullptr);
        TxmlObject Object(nullptr, "a");
        Object.SetDocumentation(C.Documentation);
        Object.AssignDescription(C.Description);
        Object.AnnotateSchema(Element);
        TXMLDocumentation* Doc = Element->FindDocumentation("fr", "doc");
        // With nothing to say, not even an empty annotation may be left in the schema.
        if (C.Added.empty()) {
            EXPECT_EQ(Doc, nullptr);
            EXPECT_EQ(Element->Annotation(), nullptr);
            continue;
        }
        ASSERT_NE(Doc, nullptr);
        EXPECT_EQ(Doc->Text(), C.Added);
        EXPECT_EQ(Doc->GetAttribute("xml:lang", ""), "fr");
        EXPECT_EQ(Doc->GetAttribute("source", ""), "doc");
    }
}

// ---------------------------------------------------------------- script access

TEST_F(ObjectHint, ScriptPropertiesOfTheObjectAndOfItsMetadata)
{
    BindUser(/*Design=*/true);
    // The date is read day first: 13/12/26 must come back as 13 December 2026.
    auto Doc = Parse("<xmlObject Nom=\"Cust\" Auteur=\"ann\" Date=\"13/12/26\"><Description>Desc</Description>"
                     "<Documentation>Doc</Documentation></xmlObject>");
    TxmlObject Object(nullptr, "");
    Object.LoadFromXML(Doc->DocumentElement());

    TxmlObjectMetaInfo* Meta = Object.MetaInstance();
    ASSERT_NE(Meta, nullptr);
    EXPECT_EQ(Object.MetaInstance(), Meta) << "made once";
    EXPECT_EQ(Meta->Owner(), &Object);
    EXPECT_EQ(Object.IntfMetaCompile(), Meta->IntfCompile());
    EXPECT_EQ(Object.IntfMetaExecute(), static_cast<IscrExecute*>(Meta));

    const struct
    {
        std::string_view Name, Value;
    } Texts[] = {{"NAME", "Cust"}, {"FULLNAME", "Cust"}, {"DESCRIPTION", "Desc"}, {"DOCUMENTATION", "Doc"},
                 {"AUTHOR", "ann"}};
    // The object and its metadata must answer alike, so the same checks run through both
    // interfaces.
    for (IscrExecute* Execute : {static_cast<IscrExecute*>(&Object), Object.IntfMetaExecute()}) {
        IscrCompile* Compile = dynamic_cast<IscrCompile*>(Execute);
        ASSERT_NE(Compile, nullptr);
        for (const auto& T : Texts) {
            SCOPED_TRACE(T.Name);
            EXPECT_TRUE(Compile->scrHasProperty(nullptr, T.Name));
            EXPECT_EQ(Execute->scrGetProperty(nullptr, T.Name).AsString(), T.Value);
        }
        EXPECT_TRUE(Compile->scrHasProperty(nullptr, "DATEMODIFICATION"));
        const Variant Date = Execute->scrGetProperty(nullptr, "DATEMODIFICATION");
        EXPECT_EQ(Date.VarType(), varDate);
        EXPECT_EQ(Date.AsDate(), EncodeDate(2026, 12, 13));

        // Property names match in upper case only, and an unknown name reads as an empty variant
        // instead of raising.
        for (std::string_view Other : {"name", "Name", "OWNER", ""}) {
            SCOPED_TRACE(Other);
            EXPECT_FALSE(Compile->scrHasProperty(nullptr, Other));
            EXPECT_TRUE(Execute->scrGetProperty(nullptr, Other).IsEmpty());
        }
        EXPECT_EQ(Compile->scrHasMethod(nullptr, "NAME"), "");
        EXPECT_EQ(Compile->scrHasInterface(nullptr, "NAME", false).Get(), nullptr);
        // The write is ignored without an error; the name stays Cust, which the second pass of the
        // loop relies on too.
        Execute->scrSetProperty(nullptr, "NAME", Variant("Other"));
        EXPECT_EQ(Object.Name(), "Cust");
        const Variant Args[] = {Variant(1)};
        EXPECT_TRUE(Execute->scrExecMethod(nullptr, "NAME", Args).IsEmpty());
    }
}

// Documents members of the metadata class, as a scripting unit would.
class TMetaDocumentation : public TIntfDocumentation
{
public:
    TMetaDocumentation() : TIntfDocumentation(sdeControls, "TMetaInfo", "Model object metadata") {}
    void enumProperties(TObject* obj, const TscrEnumPropertiesCallBack& iCallBack) override
    {
        iCallBack(obj, "property Name: string;", mpsReadOnly);
        iCallBack(obj, "property Author: string;", mpsReadOnly);
    }
    void enumMethods(TObject* obj, const TscrEnumMethodsCallBack& iCallBack) override
    {
        iCallBack(obj, "procedure Refresh;");
    }
};

struct TMemberLog
{
    std::vector<std::string> Codes;
    std::vector<TObject*> Objects;
    // Codes and Objects grow together, so equal indexes belong to the same member.
    void Member(TObject* obj, TRegisteredItem* item)
    {
        Objects.push_back(obj);
        Codes.push_back(item->CodeName());
    }
};

TEST_F(ObjectHint, MetadataListsTheDocumentedMembers)
{
    TxmlObject Object(nullptr, "Cust");
    TMemberLog Log;
    const TscrEnumMembersCallBack Callback(&Log, &TMemberLog::Member);
    Object.MetaInstance()->scrEnumMembers(&Object, Callback);
    EXPECT_TRUE(Log.Codes.empty()) << "nothing documented yet";

    new TMetaDocumentation;  // the list holds it
    Object.MetaInstance()->scrEnumMembers(&Object, Callback);
    EXPECT_EQ(Log.Codes, (std::vector<std::string>{"Name", "Author", "Refresh;"}));
    // Each call must carry the object passed to scrEnumMembers, not the metadata that does the
    // listing.
    EXPECT_EQ(Log.Objects, (std::vector<TObject*>(3, &Object)));

    // Only Codes is emptied; Objects keeps its three entries, so the next check looks at Codes
    // alone.
    Log.Codes.clear();
    Object.scrEnumMembers(&Object, Callback);
    EXPECT_TRUE(Log.Codes.empty()) << "the object itself lists nothing";

    // Later tests start with an empty documentation list.
    StopUnits(HintMark);
    StartHintUnits();
}

} // namespace
