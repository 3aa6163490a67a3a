/*
 * Checks how documentation objects enter a global list and how the member texts they supply turn
 * into registered items. A test creates the object with a plain new, then reaches it through
 * glbScriptDocumentationList, and a collector records what the enumeration callback receives. The
 * list owns the objects, so the tests never delete them. The fixture restarts the script units
 * after each test, which keeps one test's entries out of the next.
 */
#include "scrdocumentation.h"

#include "scripttest.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Documents a few members, as a scriptable class's unit would.
class TDocumented : public TIntfDocumentation
{
public:
    // The strings are taken by value and moved into the fields, so the texts live as long as the
    // documentation object does.
    TDocumented(std::string_view iClassName, std::vector<std::string> Properties, std::vector<std::string> Methods)
        : TIntfDocumentation(sdeControls, iClassName, "A documented class"), FProperties(std::move(Properties)),
          FMethods(std::move(Methods))
    {
    }
    void enumMethods(TObject* obj, const TscrEnumMethodsCallBack& iCallBack) override
    {
        for (const std::string& M : FMethods)
            iCallBack(obj, M);
    }
    void enumProperties(TObject* obj, const TscrEnumPropertiesCallBack& iCallBack) override
    {
        for (const std::string& P : FProperties)
            iCallBack(obj, P, mpsReadOnly);
    }

private:
    std::vector<std::string> FProperties, FMethods;
};

struct TMember
{
    TObject* Obj;
    TRegisteredItemType Kind;
    TScriptDocEntry Entry;
    std::string DocName, CodeName;
    bool operator==(const TMember&) const = default;
};

struct TCollector
{
    // Holds copies, as most items do not survive the enumeration that delivers them.
    std::vector<TMember> Members;
    TIntfPtr<TRegisteredItem> Kept;
    // Copies the fields out at once, because an item nobody references is freed after the
    // callback. The item whose code name is "Beep;" also gets a counted reference, so the test can
    // show that it survives.
    void Member(TObject* obj, TRegisteredItem* item)
    {
        Members.push_back({obj, item->DocType(), item->DocEntry(), item->DocName(), item->CodeName()});
        if (item->CodeName() == "Beep;")
            Kept = TIntfPtr<TRegisteredItem>(item);
    }
};

class ScriptDocumentation : public testing::Test
{
protected:
    // Runs even after a failed test, so the lists are renewed in that case too.
    void TearDown() override { RestartScriptUnits(); }
};

TEST_F(ScriptDocumentation, FindByClassNameEarliestFirst)
{
    auto* First = new TDocumented("TWidget", {}, {});
    auto* Second = new TDocumented("TWIDGET", {}, {});
    // Both entries match when case is ignored, so the result shows which of the two wins.
    EXPECT_EQ(glbScriptDocumentationList->Find("twidget"), First);
    EXPECT_NE(glbScriptDocumentationList->Find("TWidget"), Second);
    EXPECT_EQ(glbScriptDocumentationList->Find("TNone"), nullptr);
    EXPECT_EQ(First->scrName(), "TWidget");
    EXPECT_EQ(First->scrWikiName(), "TWidget");
    EXPECT_EQ(First->scrWikiPostfix(), "");
    EXPECT_EQ(First->scrTitle(), "A documented class");
    EXPECT_EQ(First->RefCount(), 1) << "the list holds the one reference";

    // The number of strings after the entry picks the constructor. Five set name, class, wiki
    // name, postfix and title; with four the class name doubles as the name; with three the first
    // string is both name and wiki name.
    TIntfDocumentation* Full = new TIntfDocumentation(sdeForms, "Doc", "TFull", "Wiki", "Post", "Title");
    EXPECT_EQ(Full->scrName(), "Doc");
    EXPECT_EQ(Full->scrClassName(), "TFull");
    EXPECT_EQ(Full->scrWikiPostfix(), "Post");
    TIntfDocumentation* Named = new TIntfDocumentation(sdeForms, "TNamed", "Wiki", "Post", "Title");
    EXPECT_EQ(Named->scrName(), "TNamed");
    EXPECT_EQ(Named->scrWikiName(), "Wiki");
    TIntfDocumentation* ByDoc = new TIntfDocumentation(sdeForms, "DocName", "TByDoc", "Title");
    EXPECT_EQ(ByDoc->scrWikiName(), "DocName");
    EXPECT_EQ(ByDoc->scrClassName(), "TByDoc");
}

TEST_F(ScriptDocumentation, NothingForUndocumentedOrPlainClasses)
{
    TCollector Sink;
    const TscrEnumMembersCallBack Callback(&Sink, &TCollector::Member);
    glbScriptDocumentationList->enumMembers("TNobody", nullptr, Callback);
    // This class is in the list, unlike TNobody, but the base class supplies no members, so the
    // callback stays silent in both cases.
    new TIntfDocumentation(sdeForms, "TPlain", "Plain");
    glbScriptDocumentationList->enumMembers("TPlain", nullptr, Callback);
    glbScriptDocumentationList->enumMemberMethods("TPlain", nullptr, Callback);
    EXPECT_TRUE(Sink.Members.empty());
}

TEST_F(ScriptDocumentation, MembersBecomeItems)
{
    // The texts vary on purpose: an indexed property, one without the keyword, a function without
    // brackets and a procedure cut off inside its parameters.
    new TDocumented("TMetaInfo", {"property Caption: string;", "property Items[Index: Integer]: string;",
                                  "Count: Integer"},
                    {"function Now: TDateTime;", "procedure Beep;", "procedure Broken(a:"});
    TCollector Sink;
    TObject Context;
    glbScriptDocumentationList->enumMembers("tmetainfo", &Context, TscrEnumMembersCallBack(&Sink, &TCollector::Member));
    // Properties come before methods, each in the order supplied. The code name's ending shows the
    // kind: "Items[" is indexed, "Now(" is a function even without brackets in its text, and
    // "Broken;" falls back to the plain procedure form.
    const std::vector<TMember> Expected = {
        {&Context, ritProperty, sdeControls, "property Caption: string;", "Caption"},
        {&Context, ritProperty, sdeControls, "property Items[Index: Integer]: string;", "Items["},
        {&Context, ritProperty, sdeControls, "Count: Integer", "Count"},
        {&Context, ritMethod, sdeControls, "function Now: TDateTime;", "Now("},
        {&Context, ritMethod, sdeControls, "procedure Beep;", "Beep;"},
        {&Context, ritMethod, sdeControls, "procedure Broken(a:", "Broken;"},
    };
    EXPECT_EQ(Sink.Members, Expected);
    ASSERT_TRUE(Sink.Kept);
    EXPECT_EQ(Sink.Kept->RefCount(), 1) << "the kept item outlives the enumeration; the others were freed";
    EXPECT_EQ(Sink.Kept->DocName(), "procedure Beep;");

    Sink.Members.clear();
    glbScriptDocumentationList->enumMemberProperties("TMetaInfo", nullptr,
                                                     TscrEnumMembersCallBack(&Sink, &TCollector::Member));
    EXPECT_EQ(Sink.Members.size(), 3u);
}

TEST_F(ScriptDocumentation, CodeNamesOfTexts)
{
    // The fourth case fits a cut by length: dropping the nine characters that "property " takes
    // from "  property  Spaced : integer;" leaves "y  Spaced " before the colon. Leading blanks
    // are therefore not trimmed.
    const struct { const char* Text; const char* Code; } Properties[] = {
        {"property Caption: string;", "Caption"},
        {"property Items[Index: Integer]: string;", "Items["},
        {"Count: Integer", "Count"},
        {"  property  Spaced : integer;", "y  Spaced "},
        {"property ", ""},
        {"", ""},
    };
    for (const auto& P : Properties)
        EXPECT_EQ(TIntfDocumentation::PropertyCodeName(P.Text), P.Code) << P.Text;
    EXPECT_EQ(TIntfDocumentation::MethodCodeName("function Now: TDateTime;"), "Now(");
    EXPECT_EQ(TIntfDocumentation::MethodCodeName("procedure Beep;"), "Beep;");
    EXPECT_EQ(TIntfDocumentation::MethodCodeName("procedure Add(x:integer);"), "Add(");
}

TEST(ScriptDocumentationUnit, MadeOnlyWhileTheListExists)
{
    // Without the wrappers the documentation unit is not started either, so there is no list to
    // join and the constructor raises.
    RestartScriptUnits(/*WithWrappers=*/false);
    ExpectRaises<Exception>([] { new TIntfDocumentation(sdeForms, "TLate", "Late"); },
                            "Script documentation list not created: start its unit first");
    // This test has no fixture to clean up after it, so it brings the full set of units back
    // itself.
    RestartScriptUnits();
}

} // namespace
