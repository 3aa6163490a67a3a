/*
 * Checks the tags attached to model objects: how the registry chooses a tag class for a group and
 * an object, and how a tag is written to XML and read back. The small model and tag classes below
 * differ just enough to tell the choices apart. SetTag ties a tag to its source, SaveTagToXML
 * writes an element naming the tag class and the source, and LoadTagFromXML uses that class name
 * to build a tag on another object. Tests fill the shared TagEntries themselves, and ModelTest
 * clears it after each one.
 */
#include "xmlobjecttag.h"

#include "xmlobjtest.h"

#include "peer.h"
#include "testfiles.h"

#include "strlists.h"
#include "sysutils.h"
#include "typinfo.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Model classes and tag classes of the tests.
class TBase : public TxmlObject
{
public:
    // Classes are told apart by the address of this record, which ClassType returns for the
    // dynamic class of an object.
    static const TClassInfo ClassInfo;
    TClass ClassType() const override { return &ClassInfo; }
    using TxmlObject::TxmlObject;
};
class TDerived : public TBase
{
public:
    static const TClassInfo ClassInfo;
    TClass ClassType() const override { return &ClassInfo; }
    using TBase::TBase;
};
// Has no registry entry in any test, so a lookup for it can succeed only through its parent TBase.
class TOther : public TBase
{
public:
    static const TClassInfo ClassInfo;
    TClass ClassType() const override { return &ClassInfo; }
    using TBase::TBase;
};
// Its path name is "Module.Cust" while it has no name.
class TPathed : public TxmlObject
{
public:
    static const TClassInfo ClassInfo;
    TClass ClassType() const override { return &ClassInfo; }
    using TxmlObject::TxmlObject;
    std::string GetPathName() const override { return Name().empty() ? "Module.Cust" : Name(); }
};

// Has no content of its own, so it is saved as an empty T1 element inside the tag's element.
class T1 : public TxmlObjectTag
{
public:
    static const TClassInfo ClassInfo;
    TClass ClassType() const override { return &ClassInfo; }
    using TxmlObjectTag::TxmlObjectTag;
};
class T2 : public TxmlObjectTag
{
public:
    static const TClassInfo ClassInfo;
    TClass ClassType() const override { return &ClassInfo; }
    using TxmlObjectTag::TxmlObjectTag;
};
// Keeps a note in its content element.
class T3 : public TxmlObjectTag
{
public:
    static const TClassInfo ClassInfo;
    TClass ClassType() const override { return &ClassInfo; }
    using TxmlObjectTag::TxmlObjectTag;
    // Item is the inner element named after the tag class, so a note "remember" is saved as the
    // note attribute of T3 and not on the outer element that describes the source.
    void SaveTagContent(TxmlItem* Item) override { Item->AddAttribute("note", Note); }
    void LoadTagContent(TxmlItem* Item) override { Note = Item->getAttValue("note"); }
    std::string Note;
};
// Refuses objects named "refused".
class TPicky : public TxmlObjectTag
{
public:
    static const TClassInfo ClassInfo;
    TClass ClassType() const override { return &ClassInfo; }
    using TxmlObjectTag::TxmlObjectTag;
    // Static, so the class can be asked about an object before any tag of it exists.
    static bool SupportObject(TxmlObject* O) { return O->Name() != "refused"; }
};
class TProfile : public TxmlObjectTagProfile
{
public:
    static const TClassInfo ClassInfo;
    TClass ClassType() const override { return &ClassInfo; }
    using TxmlObjectTagProfile::TxmlObjectTagProfile;
    std::string GetRepositoryClass() const override { return "Repo"; }
    // A class function, so a group can be labelled without creating a profile.
    static std::string_view GroupLabel() { return "Profile label"; }
    static int RepositoryType() { return 3; }
};

// constinit guarantees constant initialisation, so a record can point to its parent's without
// depending on the order of dynamic initialisation.
constinit const TClassInfo TBase::ClassInfo = MakeClassInfo<TBase>("TBase", &TxmlObject::ClassInfo);
constinit const TClassInfo TDerived::ClassInfo = MakeClassInfo<TDerived>("TDerived", &TBase::ClassInfo);
constinit const TClassInfo TOther::ClassInfo = MakeClassInfo<TOther>("TOther", &TBase::ClassInfo);
constinit const TClassInfo TPathed::ClassInfo = MakeClassInfo<TPathed>("TPathed", &TxmlObject::ClassInfo);
constinit const TClassInfo T1::ClassInfo = MakeClassInfo<T1>("T1", &TxmlObjectTag::ClassInfo);
constinit const TClassInfo T2::ClassInfo = MakeClassInfo<T2>("T2", &TxmlObjectTag::ClassInfo);
constinit const TClassInfo T3::ClassInfo = MakeClassInfo<T3>("T3", &TxmlObjectTag::ClassInfo);
constinit const TClassInfo TPicky::ClassInfo = MakeClassInfo<TPicky>("TPicky", &TxmlObjectTag::ClassInfo);
constinit const TClassInfo TProfile::ClassInfo =
    MakeClassInfo<TProfile>("TProfile", &TxmlObjectTagProfile::ClassInfo);

class TagTest : public ModelTest
{
protected:
    // This makes the classes known as model-object classes only. Making one a tag class is a
    // separate step, TagEntries->Add, which each test does for itself; the test of the
    // unregistered tag class needs that difference.
    void SetUp() override
    {
        RegisterXmlObjectClass<TBase>();
        RegisterXmlObjectClass<TDerived>();
        RegisterXmlObjectClass<T1>();
        RegisterXmlObjectClass<T2>();
        RegisterXmlObjectClass<T3>();
        RegisterXmlObjectClass<TPicky>();
        RegisterXmlObjectClass<TProfile>();
    }
};

TEST_F(TagTest, FindByGroupAndClass)
{
    // A null object class makes an entry for lookups without an object. It is no fallback: the
    // unrelated object below finds nothing in this group.
    TagEntries->Add("g", nullptr, &T1::ClassInfo);
    TagEntries->Add("g", &TBase::ClassInfo, &T2::ClassInfo);
    TagEntries->Add("g", &TDerived::ClassInfo, &T3::ClassInfo);
    TagEntries->Add("h", &TBase::ClassInfo, &TPicky::ClassInfo);
    TDerived Derived(nullptr, "d");
    TOther Other(nullptr, "o");
    TxmlObject Plain(nullptr, "p");
    // TDerived has an entry of its own and gets T3, though its parent's entry would fit too.
    // TOther has none and gets T2 through TBase. Group names are case-sensitive, so "G" finds
    // nothing.
    const struct { const char* Trace; std::string_view Group; TxmlObject* Object; TxmlObjectClass Tag; } Cases[] = {
        {"derived", "g", &Derived, &T3::ClassInfo}, {"other descendant", "g", &Other, &T2::ClassInfo},
        {"no object", "g", nullptr, &T1::ClassInfo}, {"unrelated", "g", &Plain, nullptr},
        {"group case", "G", &Derived, nullptr},      {"other group", "h", &Other, &TPicky::ClassInfo},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Trace);
        EXPECT_EQ(TagEntries->Find(C.Group, C.Object), C.Tag);
    }
    // Lookup by class follows the same rules as lookup by object, and leaving the class out finds
    // the entry made with null.
    EXPECT_EQ(TagEntries->Find("g", &TDerived::ClassInfo), &T3::ClassInfo);
    EXPECT_EQ(TagEntries->Find("g", &TOther::ClassInfo), &T2::ClassInfo);
    EXPECT_EQ(TagEntries->Find("g"), &T1::ClassInfo);
    EXPECT_EQ(TagEntries->FindTagClass("T2"), &T2::ClassInfo);
    EXPECT_EQ(TagEntries->FindTagClass("t2"), nullptr);
    // The reverse lookup gives the object class of an entry. For T1 the result is null because its
    // entry was made without one.
    EXPECT_EQ(TagEntries->FindObjectClass("T3"), &TDerived::ClassInfo);
    EXPECT_EQ(TagEntries->FindObjectClass("T1"), nullptr);
}

TEST_F(TagTest, ARefusingTagClassGivesWayToAnInheritanceMatch)
{
    TagEntries->Add("g", &TDerived::ClassInfo, &TPicky::ClassInfo);
    TagEntries->Add("g", &TBase::ClassInfo, &T2::ClassInfo);
    TDerived Accepted(nullptr, "fine");
    TDerived Refused(nullptr, "refused");
    EXPECT_EQ(TagEntries->Find("g", &Accepted), &TPicky::ClassInfo);
    // The exact match on TDerived is TPicky, which refuses this name, so the search goes on to the
    // entry of the parent class TBase and returns T2.
    EXPECT_EQ(TagEntries->Find("g", &Refused), &T2::ClassInfo);
}

TEST_F(TagTest, EnumGroups)
{
    TagEntries->Add("g", nullptr, &T1::ClassInfo);
    TagEntries->Add("p", nullptr, &TProfile::ClassInfo);
    TagEntries->Add("g", &TBase::ClassInfo, &T2::ClassInfo);
    TStringList Labels;
    // The result counts groups, not entries or labels: three entries make the two groups g and p.
    // Only p adds a line to the list, as T1 and T2 have no label.
    EXPECT_EQ(TagEntries->EnumGroups(&Labels), 2);
    ASSERT_EQ(Labels.Count(), 1);
    EXPECT_EQ(Labels.Strings(0), "Profile label");
    // The object slot of the line carries the class reference, not an object, hence the cast.
    EXPECT_EQ(reinterpret_cast<const TClassInfo*>(Labels.Objects(0)), &TProfile::ClassInfo);
}

TEST_F(TagTest, AProfileAnswersItsRepositoryType)
{
    // A tool reaches the class functions through the class reference that
    // EnumGroups lists.
    const TxmlObjectClassRec* Profile = FindXmlObjectClass(&TProfile::ClassInfo);
    ASSERT_NE(Profile, nullptr);
    ASSERT_NE(Profile->RepositoryType, nullptr);
    EXPECT_EQ(Profile->RepositoryType(), 3);
    TProfile Tag(nullptr, "t");
    // The public RepositoryClass gives the value of the GetRepositoryClass override.
    EXPECT_EQ(Tag.RepositoryClass(), "Repo");
    const TxmlObjectClassRec* Plain = FindXmlObjectClass(&T1::ClassInfo);
    ASSERT_NE(Plain, nullptr);
    // A class without this function leaves the pointer null, so a caller has to test it before
    // calling.
    EXPECT_EQ(Plain->RepositoryType, nullptr);
}

TEST_F(TagTest, ATagIsSavedUnderItsSourcesName)
{
    TxmlObject Source(nullptr, "Cust");
    auto* Tag = static_cast<T3*>(CreateXmlObject(&T3::ClassInfo, nullptr, "Info"));
    Tag->Note = "remember";
    Source.SetTag(Tag);
    EXPECT_EQ(Tag->Source(), &Source);
    // SetTag gave the tag its source's name in place of "Info", the name it was created with.
    EXPECT_EQ(Tag->Name(), "Cust");
    EXPECT_EQ(Tag->SourceClass(), "TxmlObject");
    EXPECT_EQ(Tag->SourceName(), "Cust");

    TxmlDocument Doc(nullptr);
    auto* Root = new TxmlItem(&Doc, "tags");
    Source.SaveTagToXML(Root);
    // The outer element is named after the tag and describes it and its source; the inner one is
    // named after the tag class and holds what SaveTagContent wrote.
    EXPECT_EQ(Xml(Doc), "<tags><Cust Nom=\"Cust\" TagClass=\"T3\" SourceClass=\"TxmlObject\" SourceName=\"Cust\">"
                        "<T3 note=\"remember\"/></Cust></tags>");

    // Loaded back onto another object.
    TagEntries->Add("g", nullptr, &T3::ClassInfo);
    TxmlObject Other(nullptr, "Other");
    // Saving needed no registry entry, but loading does: the class named in TagClass is looked up
    // among the tag classes.
    Other.LoadTagFromXML(Root->getItems(0));
    auto* Loaded = dynamic_cast<T3*>(Other.Tag());
    ASSERT_NE(Loaded, nullptr);
    EXPECT_EQ(Loaded->Note, "remember");
    // The tag belongs to the object that loaded it, although the saved SourceName still says Cust.
    EXPECT_EQ(Loaded->Source(), &Other);
}

TEST_F(TagTest, ATagNamesItsElementAfterItsOwnNameOrTheSourcesPath)
{
    TxmlObject Source(nullptr, "");
    auto* Tag = static_cast<T1*>(CreateXmlObject(&T1::ClassInfo, nullptr, ""));
    Source.SetTag(Tag);
    TxmlDocument Doc(nullptr);
    // Neither the tag nor its source has a name or a path, so the generic element name is used.
    EXPECT_EQ(Tag->CreateXMLItem(&Doc)->ItemName(), "xmlObjectTag");

    // A name set after SetTag counts as the tag's own and names the element, even though the
    // source is still unnamed.
    Tag->SetName("Info");
    TxmlDocument Named(nullptr);
    EXPECT_EQ(Tag->CreateXMLItem(&Named)->ItemName(), "Info");

    TPathed Pathed(nullptr, "");
    auto* PathTag = static_cast<T1*>(CreateXmlObject(&T1::ClassInfo, nullptr, ""));
    Pathed.SetTag(PathTag);
    TxmlDocument FromPath(nullptr);
    TxmlItem* Item = PathTag->CreateXMLItem(&FromPath);
    // Only the last part of the path "Module.Cust" names the element; SourceName keeps the whole
    // path. A dot in the tag's own name is not cut this way, as "x_y" in the next test's second
    // case shows.
    EXPECT_EQ(Item->ItemName(), "Cust");
    EXPECT_EQ(Item->getAttValue("SourceName"), "Module.Cust");
}

TEST_F(TagTest, ATagFileReadsBackWhateverItsSourceIsNamed)
{
    // Source names are free text; the element keeps "xmlObjectTag" where a
    // name is no XML name, and every file reads back here and in xmllint.
    TagEntries->Add("g", nullptr, &T3::ClassInfo);
    // An XML name may not start with a digit, a hyphen or a dot, nor contain a blank, a no-break
    // space or markup characters. A colon is legal but would be read as an unbound namespace
    // prefix. The accented letter, given as UTF-8 bytes, is allowed.
    const struct { std::string_view Name, Element; } Cases[] = {
        {"Cust", "Cust"},
        {"caf\xC3\xA9-2.x_y", "caf\xC3\xA9-2.x_y"},
        {"1", "xmlObjectTag"},
        {"Customer Info", "xmlObjectTag"},
        {"a&b", "xmlObjectTag"},
        {"a<b>\"c'", "xmlObjectTag"},
        {"ns:Cust", "xmlObjectTag"},
        {"-lead", "xmlObjectTag"},
        {".lead", "xmlObjectTag"},
        {"xml\xC2\xA0space", "xmlObjectTag"},
    };
    // One folder serves all cases; each case writes tags.xml again and reads it back before the
    // next.
    const TTempFolder Temp;
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Name);
        TxmlObject Source(nullptr, C.Name);
        auto* Tag = static_cast<T3*>(CreateXmlObject(&T3::ClassInfo, nullptr, ""));
        Tag->Note = "kept";
        Source.SetTag(Tag);
        TxmlDocument Doc(nullptr);
        auto* Root = new TxmlItem(&Doc, "tags");
        Source.SaveTagToXML(Root);
        ASSERT_EQ(Root->Count(), 1);
        EXPECT_EQ(Root->getItems(0)->ItemName(), C.Element);

        const std::string Path = Temp.File("tags.xml");
        SaveToFile(Doc, Path, TxmlFormatOptions{});
        // An independent parser judges the file, so an error shared by this program's writer and
        // reader would still show. Exit code 0 means the file is well-formed, and --noout keeps
        // xmllint from printing it.
        const TPeerResult Lint = RunPeer("xmllint", {"--noout", Path}, "libxml2-utils");
        EXPECT_TRUE(Lint.Ran);
        EXPECT_EQ(Lint.ExitCode, 0);

        TxmlDocument Read(nullptr);
        LoadfromFile(Read, Path, /*CanLoadSecure=*/false);
        ASSERT_NE(Read.DocumentElement(), nullptr);
        ASSERT_EQ(Read.DocumentElement()->Count(), 1);
        TxmlItem* Element = Read.DocumentElement()->getItems(0);
        // The real name travels in the attributes, where it can be escaped, so it survives even
        // when the element has the generic name.
        EXPECT_EQ(Element->getAttValue("Nom"), C.Name);
        EXPECT_EQ(Element->getAttValue("SourceName"), C.Name);
        TxmlObject Other(nullptr, "Other");
        Other.LoadTagFromXML(Element);
        auto* Loaded = dynamic_cast<T3*>(Other.Tag());
        ASSERT_NE(Loaded, nullptr);
        EXPECT_EQ(Loaded->Note, "kept");
    }
}

TEST_F(TagTest, AnUnnamedCollectionObjectsTagReadsBack)
{
    // The collection names the object "1", which no element may be called.
    TagEntries->Add("g", nullptr, &T1::ClassInfo);
    TxmlObject Owner(nullptr, "Owner");
    TxmlObjects List(&Owner, 30, "xmlObject", &TxmlObject::ClassInfo);
    TxmlObject* Unnamed = CreateXmlObject(&TxmlObject::ClassInfo, &Owner, "");
    // The object must be in the collection before SetTag: Add gives it the name "1", which the tag
    // then takes over.
    List.Add(Unnamed);
    Unnamed->SetTag(static_cast<T1*>(CreateXmlObject(&T1::ClassInfo, nullptr, "")));
    TxmlDocument Doc(nullptr);
    auto* Root = new TxmlItem(&Doc, "tags");
    List.SaveTagToXML(Root);
    const std::string Text = SaveToString(Doc, TxmlFormatOptions{xfoOmitXMLDeclaration});
    // Cuts the line ends after the last element. If the text held nothing else, find_last_not_of
    // would give npos, and adding 1 wraps to 0, an empty string.
    EXPECT_EQ(Text.substr(0, Text.find_last_not_of("\r\n") + 1),
              "<tags><xmlObjectTag Nom=\"1\" TagClass=\"T1\" SourceClass=\"TxmlObject\" SourceName=\"1\">"
              "<T1/></xmlObjectTag></tags>");
    auto Read = Parse(Text);
    TxmlObject Other(nullptr, "Other");
    Other.LoadTagFromXML(Read->DocumentElement()->getItems(0));
    ASSERT_NE(Other.Tag(), nullptr);
    EXPECT_EQ(Other.Tag()->Source(), &Other);
}

TEST_F(TagTest, AnUnregisteredTagClassRaisesAndKeepsTheTag)
{
    TxmlObject Object(nullptr, "O");
    auto* Kept = static_cast<T1*>(CreateXmlObject(&T1::ClassInfo, nullptr, ""));
    // A tag is attached beforehand so that the failed loads can be seen to leave it in place.
    Object.SetTag(Kept);
    // Registered as a model-object class, but not as a tag class.
    auto Doc = Parse("<O TagClass=\"T2\"/>");
    try {
        Object.LoadTagFromXML(Doc->DocumentElement());
        ADD_FAILURE() << "no exception";
    } catch (const Exception& E) {
        EXPECT_EQ(E.Message(), "Tag class T2 not registered");
    }
    EXPECT_EQ(Object.Tag(), Kept);
    // This class is missing from the model-object table as well; the load must fail in the same
    // way and keep the tag.
    auto Unknown = Parse("<O TagClass=\"TNoSuchClass\"/>");
    EXPECT_THROW(Object.LoadTagFromXML(Unknown->DocumentElement()), Exception);
    EXPECT_EQ(Object.Tag(), Kept);
}

TEST_F(TagTest, SavingATagOutsideDesignModeIsRefused)
{
    // The other tests here save with no user bound and succeed, so the refusal comes from a bound
    // user whose design mode is off.
    BindUser(/*Design=*/false);
    TxmlObject Source(nullptr, "Cust");
    Source.SetTag(static_cast<T1*>(CreateXmlObject(&T1::ClassInfo, nullptr, "")));
    TxmlDocument Doc(nullptr);
    EXPECT_THROW(Source.SaveTagToXML(&Doc), Exception);
    // The refusal has to come before any element is created, so the document stays empty.
    EXPECT_EQ(Doc.Count(), 0);
}

} // namespace
