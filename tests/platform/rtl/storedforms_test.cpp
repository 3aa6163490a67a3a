/*
 * Takes components through their stored form, as text and as binary, and checks what comes back.
 * Sample classes publish properties through constant tables, and the StoredForm fixture registers
 * the classes so that a reader can find them by name. ReadText converts text to binary and reads
 * components from it, and WriteText goes the other way, so a test can compare whole texts as well
 * as live values. TCollectingReader and TSubstitution change how a reader deals with errors,
 * classes and handlers. Later tests feed TFormValueReader single values, false lengths and cut
 * input, which must end in a read error.
 */
#include "storedforms.h"

#include "fileutil.h"
#include "streams.h"
#include "strlists.h"
#include "ustring.h"

#include "testfiles.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

enum TShade { shRed, shGreen, shBlue };
// A name's position is its value, so this list must keep the order of TShade: shBlue is third and
// stands for 2.
constexpr const char* ShadeNames[] = {"shRed", "shGreen", "shBlue"};
constexpr TTypeInfo ShadeType = MakeEnumType("TShade", ShadeNames);
constexpr TTypeInfo ShadesType = MakeSetType("TShades", ShadeType);
using TShades = TSet<TShade, 8>;

class TSampleFont : public TPersistent
{
public:
    static const TClassInfo ClassInfo;
    TClass ClassType() const override { return &ClassInfo; }

    const std::string& Name() const { return FName; }
    void SetName(std::string_view Value) { FName = Value; }
    int Size() const { return FSize; }
    void SetSize(int Value) { FSize = Value; }

private:
    std::string FName;
    // Must equal the default given to the Size property below. A value equal to its default is
    // left out of the form, so a reader relies on a new font already having it.
    int FSize = 8;
};

constexpr TPropInfo FontProps[] = {
    Property<&TSampleFont::Name, &TSampleFont::SetName>("Name", TypeInfoString),
    Property<&TSampleFont::Size, &TSampleFont::SetSize>("Size", TypeInfoInteger).WithDefault(8),
};
// Defined after the property table, which itself needs the complete class. With constinit the
// compiler refuses an initializer that would have to run at startup, so no other static object can
// see the class info half made.
constinit const TClassInfo TSampleFont::ClassInfo =
    MakeClassInfo<TSampleFont>("TSampleFont", &TPersistent::ClassInfo, FontProps);

class TSampleItem : public TCollectionItem
{
public:
    static const TClassInfo ClassInfo;
    TClass ClassType() const override { return &ClassInfo; }

    explicit TSampleItem(TCollection* Collection) : TCollectionItem(Collection) {}
    const std::string& Caption() const { return FCaption; }
    void SetCaption(std::string_view Value) { FCaption = Value; }
    int Value() const { return FValue; }
    void SetValue(int V) { FValue = V; }

private:
    std::string FCaption;
    int FValue = 0;
};

constexpr TPropInfo ItemProps[] = {
    Property<&TSampleItem::Caption, &TSampleItem::SetCaption>("Caption", TypeInfoString),
    Property<&TSampleItem::Value, &TSampleItem::SetValue>("Value", TypeInfoInteger).WithDefault(0),
};
constinit const TClassInfo TSampleItem::ClassInfo =
    MakeClassInfo<TSampleItem>("TSampleItem", &TCollectionItem::ClassInfo, ItemProps);

// A component with a property of every kind, its own extra data, and the
// components it owns as its stored children.
class TSample : public TComponent
{
public:
    static const TClassInfo ClassInfo;
    TClass ClassType() const override { return &ClassInfo; }

    explicit TSample(TComponent* AOwner) : TComponent(AOwner), FItems(this, &TSampleItem::ClassInfo) {}
    // Frees the owned components while the members of TSample still exist. Left to a base class
    // destructor, this would happen after FItems, FLines and the rest were gone.
    ~TSample() override { DestroyComponents(); }

    int Count() const { return FCount; }
    void SetCount(int V) { FCount = V; }
    std::int64_t Big() const { return FBig; }
    void SetBig(std::int64_t V) { FBig = V; }
    TShade Shade() const { return FShade; }
    void SetShade(TShade V) { FShade = V; }
    TShades Shades() const { return FShades; }
    void SetShades(TShades V) { FShades = V; }
    bool Enabled() const { return FEnabled; }
    void SetEnabled(bool V) { FEnabled = V; }
    double Ratio() const { return FRatio; }
    void SetRatio(double V) { FRatio = V; }
    float Small() const { return FSmall; }
    void SetSmall(float V) { FSmall = V; }
    Currency Price() const { return FPrice; }
    void SetPrice(Currency V) { FPrice = V; }
    double When() const { return FWhen; }
    void SetWhen(double V) { FWhen = V; }
    const std::string& Caption() const { return FCaption; }
    void SetCaption(std::string_view V) { FCaption = V; }
    // Font, Lines and Items return the embedded objects themselves, and their properties have no
    // setter, so a reader fills them in place. They belong to the TSample and must not be deleted
    // by a caller.
    TSampleFont* Font() const { return const_cast<TSampleFont*>(&FFont); }
    TStringList* Lines() const { return const_cast<TStringList*>(&FLines); }
    TOwnedCollection* Items() const { return const_cast<TOwnedCollection*>(&FItems); }
    TSample* Buddy() const { return FBuddy; }
    void SetBuddy(TSample* V) { FBuddy = V; }
    TNotifyEvent OnClick() const { return FOnClick; }
    void SetOnClick(const TNotifyEvent& V) { FOnClick = V; }
    Variant Data() const { return FData; }
    void SetData(const Variant& V) { FData = V; }
    // Has no getter to go with it, so the Legacy property can be read from a form but not written
    // back. FLegacy is public for the tests to see what arrived.
    void SetLegacy(int V) { FLegacy = V; }
    // Asked through StoredWhen as the form is written: when it answers false, Price stays out of
    // the form whatever its value.
    bool PriceStored() const { return StorePrice; }
    bool StorePrice = true;

    void Clicked(TObject*) { ++Clicks; }

    std::string Blob;
    std::string Extra;
    int FLegacy = 0;
    int Clicks = 0;

    void DefineProperties(TFiler& Filer) override
    {
        TComponent::DefineProperties(Filer);
        // The stream given to the reading callback holds just the blob, so its size is the blob's
        // size, and the string must have that length before ReadBuffer fills it. The last argument
        // says whether there is anything to write; an empty Blob leaves no entry in the form.
        Filer.DefineBinaryProperty(
            "Blob",
            [this](TStream& S) {
                Blob.resize(static_cast<std::size_t>(S.Size()));
                S.ReadBuffer(Blob.data(), Blob.size());
            },
            [this](TStream& S) { S.WriteBuffer(Blob.data(), Blob.size()); }, !Blob.empty());
        Filer.DefineProperty(
            "Extra", [this](TReader& R) { Extra = R.ReadString(); },
            [this](TWriter& W) { W.WriteString(Extra); }, !Extra.empty());
    }
    // Offers each owned component as a stored child. Together with GetChildOwner this makes a
    // nested TSample own what is read inside it, whereas the nodes under a TSampleNode are owned
    // by the root.
    void GetChildren(const TGetChildProc& Proc, TComponent*) override
    {
        for (int I = 0; I < ComponentCount(); ++I)
            Proc(Components(I));
    }
    TComponent* GetChildOwner() override { return this; }

private:
    int FCount = 0;
    std::int64_t FBig = 0;
    TShade FShade = shRed;
    TShades FShades;
    bool FEnabled = true;
    double FRatio = 0;
    float FSmall = 0;
    Currency FPrice;
    double FWhen = 0;
    std::string FCaption;
    TSampleFont FFont;
    TStringList FLines;
    TOwnedCollection FItems;
    TSample* FBuddy = nullptr;
    TNotifyEvent FOnClick;
    Variant FData;
};

constexpr TTypeInfo SampleFontType = MakeClassType("TSampleFont", &TSampleFont::ClassInfo);
constexpr TTypeInfo StringListType = MakeClassType("TStringList", nullptr);
constexpr TTypeInfo CollectionType = MakeClassType("TOwnedCollection", &TOwnedCollection::ClassInfo);
constexpr TTypeInfo SampleType = MakeClassType("TSample", &TSample::ClassInfo);

// Properties are written in the order of this table, so moving a line changes the texts that the
// tests compare. The defaults must match the initial values of the fields in TSample, such as true
// for FEnabled and shRed for FShade.
constexpr TPropInfo SampleProps[] = {
    Property<&TSample::Count, &TSample::SetCount>("Count", TypeInfoInteger).WithDefault(0),
    Property<&TSample::Big, &TSample::SetBig>("Big", TypeInfoInt64),
    Property<&TSample::Shade, &TSample::SetShade>("Shade", ShadeType).WithDefault(shRed),
    Property<&TSample::Shades, &TSample::SetShades>("Shades", ShadesType),
    Property<&TSample::Enabled, &TSample::SetEnabled>("Enabled", TypeInfoBoolean).WithDefault(1),
    Property<&TSample::Ratio, &TSample::SetRatio>("Ratio", TypeInfoDouble),
    Property<&TSample::Small, &TSample::SetSmall>("Small", TypeInfoSingle),
    Property<&TSample::Price, &TSample::SetPrice>("Price", TypeInfoCurrency).StoredWhen<&TSample::PriceStored>(),
    Property<&TSample::When, &TSample::SetWhen>("When", TypeInfoDateTime),
    Property<&TSample::Caption, &TSample::SetCaption>("Caption", TypeInfoString),
    Property<&TSample::Font, nullptr>("Font", SampleFontType),
    Property<&TSample::Lines, nullptr>("Lines", StringListType),
    Property<&TSample::Items, nullptr>("Items", CollectionType),
    Property<&TSample::Buddy, &TSample::SetBuddy>("Buddy", SampleType),
    Property<&TSample::OnClick, &TSample::SetOnClick>("OnClick", TypeInfoNotifyEvent),
    Property<&TSample::Data, &TSample::SetData>("Data", TypeInfoVariant),
    Property<nullptr, &TSample::SetLegacy>("Legacy", TypeInfoInteger),
};
// A stored handler is a name, looked up among the published methods of the root: "OnClick =
// Clicked" binds to TSample::Clicked through this entry.
constexpr TMethodEntry SampleMethods[] = {PublishedMethod<&TSample::Clicked>("Clicked")};
constinit const TClassInfo TSample::ClassInfo =
    MakeClassInfo<TSample>("TSample", &TComponent::ClassInfo, SampleProps, SampleMethods);

// Another class, for substitution.
class TOther : public TSample
{
public:
    static const TClassInfo ClassInfo;
    TClass ClassType() const override { return &ClassInfo; }
    using TSample::TSample;
};
// Lists no properties of its own; a TOther takes those of TSample through the parent class info.
constinit const TClassInfo TOther::ClassInfo = MakeClassInfo<TOther>("TOther", &TSample::ClassInfo);

// A component that frees its child components, as a menu item frees its
// sub-items, while the root owns them all.
class TSampleNode : public TComponent
{
public:
    static const TClassInfo ClassInfo;
    TClass ClassType() const override { return &ClassInfo; }

    explicit TSampleNode(TComponent* AOwner) : TComponent(AOwner) { ++Live; }
    ~TSampleNode() override
    {
        // Each child erases itself from FChildren in its own destructor, so the vector shrinks by
        // one per round and the loop ends. An iterator over the vector would not survive that
        // erasure.
        while (!FChildren.empty())
            delete FChildren.back();
        // Runs also when the root, as owner, frees a child before its parent; without it the
        // parent would later delete the child a second time.
        if (FParent)
            std::erase(FParent->FChildren, this);
        --Live;
    }

    int Value() const { return FValue; }
    void SetValue(int V) { FValue = V; }
    int ChildCount() const { return static_cast<int>(FChildren.size()); }
    TSampleNode* Child(int Index) const { return FChildren[static_cast<std::size_t>(Index)]; }

    bool HasParent() const override { return true; }
    TComponent* GetParentComponent() const override { return FParent; }
    // A parent of another class is ignored. A node directly under a TSample therefore keeps a null
    // FParent, which is how NodeTree recognizes the top nodes.
    void SetParentComponent(TComponent* Value) override
    {
        if (auto* P = dynamic_cast<TSampleNode*>(Value)) {
            FParent = P;
            P->FChildren.push_back(this);
        }
    }
    // Passes on just the children that Root owns, so a child belonging to another owner is not
    // written as part of this form.
    void GetChildren(const TGetChildProc& Proc, TComponent* Root) override
    {
        for (TSampleNode* C : FChildren)
            if (C->Owner() == Root)
                Proc(C);
    }
    void Loaded() override
    {
        TComponent::Loaded();
        // Counted rather than flagged, so that a node told twice that loading ended shows up as
        // clearly as one never told.
        ++LoadedCount;
    }

    // Goes up in the constructor and down in the destructor. Tests expect 0 at their end, which
    // shows that failed reads leave no node behind.
    static inline int Live = 0;
    int LoadedCount = 0;

private:
    TSampleNode* FParent = nullptr;
    std::vector<TSampleNode*> FChildren;
    int FValue = 0;
};

constexpr TPropInfo SampleNodeProps[] = {
    Property<&TSampleNode::Value, &TSampleNode::SetValue>("Value", TypeInfoInteger).WithDefault(0),
};
constinit const TClassInfo TSampleNode::ClassInfo =
    MakeClassInfo<TSampleNode>("TSampleNode", &TComponent::ClassInfo, SampleNodeProps);

void Fill(TMemoryStream& Stream, std::string_view Bytes)
{
    Stream.WriteBuffer(Bytes.data(), Bytes.size());
    // Writing leaves the position at the end, and a reader started there would find nothing.
    Stream.SetPosition(0);
}

// With no root given, the reader creates one from the class named in the form, so that class must
// be registered first. The caller owns the result, which outlives the stream it came from.
std::unique_ptr<TComponent> ReadText(std::string_view Text)
{
    TMemoryStream Stream;
    Fill(Stream, ObjectTextToBinary(Text));
    TReader Reader(Stream);
    return std::unique_ptr<TComponent>(Reader.ReadRootComponent(nullptr));
}

// Goes by way of the binary form, so one comparison of texts covers both the component writer and
// the conversion to text.
std::string WriteText(TComponent* Root)
{
    TMemoryStream Stream;
    WriteComponent(Stream, Root);
    return ObjectBinaryToText(std::string_view(Stream.Memory(), static_cast<std::size_t>(Stream.Size())));
}

class StoredForm : public testing::Test
{
protected:
    void SetUp() override { RegisterClasses({&TSample::ClassInfo, &TOther::ClassInfo, &TSampleNode::ClassInfo}); }
    // The registered classes and the skip switch are shared by the whole program. Without this, a
    // test that turns the switch on would change what later tests see when a property is unknown.
    void TearDown() override
    {
        UnRegisterClass(&TSample::ClassInfo);
        UnRegisterClass(&TOther::ClassInfo);
        UnRegisterClass(&TSampleNode::ClassInfo);
        SetSkipUnknownProperties(false);
    }
};

TEST_F(StoredForm, EveryValueKindReadWrittenReadAndWrittenAgain)
{
    const std::string Text = ReadFixture("sample-form.txt");
    auto Root = ReadText(Text);
    auto* S = dynamic_cast<TSample*>(Root.get());
    ASSERT_NE(S, nullptr);
    EXPECT_EQ(S->Name(), "Root");
    EXPECT_EQ(S->Tag(), 7);
    EXPECT_EQ(S->Count(), 3);
    EXPECT_EQ(S->Big(), 5000000000);
    EXPECT_EQ(S->Shade(), shBlue);
    EXPECT_EQ(S->Shades(), (TShades{shRed, shBlue}));
    EXPECT_FALSE(S->Enabled());
    EXPECT_EQ(S->Ratio(), 2.5);
    EXPECT_EQ(S->Small(), 0.25f);
    // Currency counts ten-thousandths: 123456 stands for 12.3456, just as 15000 is written as 1.5
    // further down.
    EXPECT_EQ(S->Price().Value, 123456);
    EXPECT_EQ(S->When(), 45000.5);
    EXPECT_EQ(S->Caption(), "It's \xC3\xA9t\xC3\xA9 \xF0\x9F\x98\x80");  // a surrogate pair joined
    EXPECT_EQ(S->Font()->Name(), "Tahoma");
    EXPECT_EQ(S->Font()->Size(), 10);
    ASSERT_EQ(S->Lines()->Count(), 2);
    EXPECT_EQ(S->Lines()->Strings(1).size(), 100u);  // read from "+" continuations
    ASSERT_EQ(S->Items()->Count(), 2);
    EXPECT_EQ(static_cast<TSampleItem*>(S->Items()->Items(0))->Value(), 1);
    EXPECT_EQ(static_cast<TSampleItem*>(S->Items()->Items(1))->Caption(), "two");
    ASSERT_EQ(S->ComponentCount(), 1);
    auto* Child = static_cast<TSample*>(S->Components(0));
    // The root names its child and the child names the root, so one of the two references is met
    // before the component it points to has been read. Both have to be set by the time the read
    // returns.
    EXPECT_EQ(S->Buddy(), Child);
    EXPECT_EQ(Child->Big(), -1);
    EXPECT_EQ(Child->Buddy(), S);
    EXPECT_EQ(S->Data().AsString(), "variant text");
    EXPECT_EQ(Child->Data().VarType(), varDouble);
    // The length is passed because the data starts with a zero byte, at which a plain literal
    // would end.
    EXPECT_EQ(S->Blob, std::string("\x00\x01\xFE\xFF", 4));
    EXPECT_EQ(S->Extra, "extra data");
    EXPECT_FALSE(S->HasState(csLoading));
    EXPECT_FALSE(Child->HasState(csLoading));
    // Calling the handler shows that the stored name became a method bound to this very object.
    S->OnClick()(S);
    EXPECT_EQ(S->Clicks, 1);

    const std::string Written = WriteText(S);
    // Holds only while the fixture is laid out as the writer lays out text, with the same property
    // order and line breaks. An edit to the fixture must keep to that form.
    EXPECT_EQ(Written, Text);
    auto Again = ReadText(Written);
    EXPECT_EQ(WriteText(Again.get()), Written);
}

TEST_F(StoredForm, TextToBinaryToText)
{
    const std::string Text = ReadFixture("sample-form.txt");
    const std::string Binary = ObjectTextToBinary(Text);
    EXPECT_EQ(Binary.substr(0, 4), "TPF0");
    EXPECT_EQ(ObjectBinaryToText(Binary), Text);

    // The stream version has to give the same bytes as the string version.
    TMemoryStream In, Out;
    Fill(In, Text);
    ObjectTextToBinary(In, Out);
    EXPECT_EQ(std::string(Out.Memory(), static_cast<std::size_t>(Out.Size())), Binary);
}

TEST_F(StoredForm, StringsKeepEveryCodeUnitAndOneQuoteRule)
{
    // Characters outside plain ASCII, control characters and the quote are written as decimal
    // UTF-16 code units. The last case is U+1F600: less 0x10000 it is 0xF600, whose upper ten bits
    // give 0xD83D, or 55357, and whose lower ten give 0xDE00, or 56832. U+20AC fits in one unit,
    // 8364.
    const struct { const char* Value; const char* Text; } Cases[] = {
        {"", "''"},
        {"it's", "'it'#39's'"},
        {"'", "#39"},
        {"a\r\nb", "'a'#13#10'b'"},
        {"\xE2\x82\xAC", "#8364"},
        {"\xF0\x9F\x98\x80", "#55357#56832"},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Value);
        TSample S(nullptr);
        // Uses the variant rather than Caption, because an empty Caption is not written at all,
        // while an empty variant string has to appear as two quotes.
        S.SetData(Variant(C.Value));
        std::string Text = WriteText(&S);
        EXPECT_NE(Text.find(std::string("Data = ") + C.Text + "\r\n"), std::string::npos) << Text;
        auto Back = ReadText(Text);
        EXPECT_EQ(static_cast<TSample*>(Back.get())->Data().AsString(), C.Value);
    }
    // A doubled quote inside quotes reads too.
    auto Doubled = ReadText("object TSample\n  Caption = 'it''s' + ' ok'\nend\n");
    EXPECT_EQ(static_cast<TSample*>(Doubled.get())->Caption(), "it's ok");
    // A lone surrogate cannot be UTF-8: it reads as U+FFFD.
    auto Lone = ReadText("object TSample\n  Caption = 'a'#55357'b'\nend\n");
    EXPECT_EQ(static_cast<TSample*>(Lone.get())->Caption(), "a\xEF\xBF\xBD" "b");
}

TEST_F(StoredForm, ResourceFormWrittenAndRead)
{
    auto Root = ReadText(ReadFixture("sample-form.txt"));
    TMemoryStream Stream;
    WriteComponentRes(Stream, "TSAMPLE", Root.get());
    std::string Bytes(Stream.Memory(), static_cast<std::size_t>(Stream.Size()));
    // A byte of 0xFF and the 16-bit type number 10, then the name with its closing zero, then two
    // bytes of flags: 3 + 8 + 2 makes 13. The explicit length keeps the zeros in the string.
    const std::string Header("\xFF\x0A\x00TSAMPLE\x00\x30\x10", 13);
    ASSERT_EQ(Bytes.substr(0, 13), Header);
    std::uint32_t Size = 0;
    // The size sits at offset 13, which is not aligned for a 32-bit read, hence the copy. It
    // counts only what follows it, and 13 + 4 puts the form itself at 17.
    std::memcpy(&Size, Bytes.data() + 13, 4);
    EXPECT_EQ(Size, Bytes.size() - 17);
    EXPECT_EQ(Bytes.substr(17, 4), "TPF0");

    Stream.SetPosition(0);
    std::unique_ptr<TComponent> Back(ReadComponentRes(Stream, nullptr));
    EXPECT_EQ(WriteText(Back.get()), WriteText(Root.get()));

    // Plain binary form is no resource.
    TMemoryStream Plain;
    // The same component without the resource header has to be turned down rather than read as if
    // the header were there.
    WriteComponent(Plain, Root.get());
    Plain.SetPosition(0);
    try {
        ReadComponentRes(Plain, nullptr);
        FAIL() << "no error";
    }
    catch (const EInvalidImage& E) {
        EXPECT_EQ(E.Message(), "Invalid stream format");
    }

    // The file form, under the class name.
    const TTempFolder Folder;
    const std::string Path = Folder.File("sample-form.res");
    WriteComponentResFile(Path, Root.get());
    TSample Target(nullptr);
    ReadComponentResFile(Path, &Target);
    EXPECT_EQ(Target.Caption(), static_cast<TSample*>(Root.get())->Caption());
}

// Bogus holds a list that nests a list, a set, a collection and binary data. To skip it, the
// reader has to walk each inner value to its own end; a miscount would lose the Caption that
// follows.
constexpr const char* UnknownProperty = R"(object Root: TSample
  Count = 1
  Bogus = (
    1
    (
      'x'
      [a, b]
      <
        item
          Deep = {0A0B}
        end>)
    2.5)
  Caption = 'after'
end
)";

TEST_F(StoredForm, UnknownPropertyRaisesUnlessTheSwitchSkipsIt)
{
    try {
        ReadText(UnknownProperty);
        FAIL() << "no error";
    }
    catch (const EReadError& E) {
        EXPECT_EQ(E.Message(), "Property Bogus does not exist");
    }
    try {
        // For a dotted name the message gives the part that was not found, here Bogus, though Font
        // exists.
        ReadText("object TSample\n  Font.Bogus = 1\nend\n");
        FAIL() << "no error";
    }
    catch (const EReadError& E) {
        EXPECT_EQ(E.Message(), "Property Bogus does not exist");
    }

    SetSkipUnknownProperties(true);
    auto Root = ReadText(UnknownProperty);
    auto* S = static_cast<TSample*>(Root.get());
    EXPECT_EQ(S->Count(), 1);
    EXPECT_EQ(S->Caption(), "after");
}

// A reader that reports errors and goes on, as a forgiving reader does.
class TCollectingReader : public TReader
{
public:
    using TReader::TReader;
    std::vector<std::string> Errors;
    // Answering true tells the reader that the error is dealt with, so it skips the faulty part
    // and reads on instead of raising.
    bool Error(const std::string& Message) override
    {
        Errors.push_back(Message);
        return true;
    }
};

TEST_F(StoredForm, AHandledErrorSkipsTheFaultyPartOnly)
{
    // Three faults of different reach. A wrong value loses just its property, so Caption, and
    // Count in B, are still read. An unknown class loses the whole object, so Inner goes with A
    // and the root ends up with B as its only component.
    const char* Text = R"(object Root: TSample
  Count = 'not a number'
  Caption = 'kept'
  object A: TNoSuchClass
    Count = 1
    object Inner: TSample
    end
  end
  object B: TSample
    Shade = shPurple
    Count = 2
  end
end
)";
    TMemoryStream Stream;
    Fill(Stream, ObjectTextToBinary(Text));
    TCollectingReader Reader(Stream);
    std::unique_ptr<TComponent> Root(Reader.ReadRootComponent(nullptr));
    auto* S = static_cast<TSample*>(Root.get());
    EXPECT_EQ(S->Caption(), "kept");
    ASSERT_EQ(S->ComponentCount(), 1);
    EXPECT_EQ(S->Components(0)->Name(), "B");
    EXPECT_EQ(static_cast<TSample*>(S->Components(0))->Count(), 2);
    EXPECT_EQ(Reader.Errors, (std::vector<std::string>{"Invalid property value", "Class TNoSuchClass not found",
                                                       "Invalid property value"}));
}

// Names the survivors of a read, each as name(children), and how often
// each was told that loading ended.
std::string NodeTree(const TComponent* Root)
{
    std::string Text;
    // A std::function rather than auto, because the lambda calls itself by name for the children.
    const std::function<void(const TSampleNode*)> Add = [&](const TSampleNode* N) {
        // A node told once prints just its name; any other count is added, as in "Sub1!2" or
        // "Sub1!0", and so breaks the comparison.
        Text += N->Name() + (N->LoadedCount == 1 ? "" : "!" + std::to_string(N->LoadedCount));
        if (N->ChildCount() == 0)
            return;
        Text += "(";
        for (int I = 0; I < N->ChildCount(); ++I)
            Add(N->Child(I));
        Text += ")";
    };
    // The root owns nodes of every depth, so only those without a parent start a tree; the others
    // are reached through their parents.
    for (int I = 0; I < Root->ComponentCount(); ++I)
        if (auto* N = dynamic_cast<const TSampleNode*>(Root->Components(I)); N && !N->GetParentComponent())
            Add(N);
    return Text;
}

TEST_F(StoredForm, AComponentThatFailsAfterItsChildrenWereReadTakesThemOutOfTheReadFirst)
{
    // Item's children are owned by the root but freed with Item: when Item
    // fails after reading some, none of them may be told anything later.
    const auto Form = [](std::string_view Second) {
        return "object Root: TSample\n"
               "  object Item: TSampleNode\n"
               "    object Sub1: TSampleNode\n"
               "      object Deep: TSampleNode\n"
               "      end\n"
               "    end\n" +
               std::string(Second) +
               "  end\n"
               "  object After: TSampleNode\n"
               "  end\n"
               "end\n";
    };
    const std::string UnknownClass = Form("    object Sub2: TNoSuchClass\n    end\n");
    const std::string WrongKind = Form("    object Sub2: TSampleNode\n      Value = 'text'\n    end\n");
    const std::string Whole = ObjectTextToBinary(Form("    object Sub2: TSampleNode\n    end\n"));
    // Ends the stream after "Su", in the middle of the name Sub2, when Item, Sub1 and Deep have
    // already been begun.
    const std::string Cut = Whole.substr(0, Whole.find("Sub2") + 2);
    const struct
    {
        const char* Name;
        std::string Binary;
        std::string Raised;    // by the plain reader
        std::string Survivors; // with a reader that goes on after errors; empty: it raises too
    } Cases[] = {
        {"a nested class the program lacks", ObjectTextToBinary(UnknownClass), "Class TNoSuchClass not found",
         "Item(Sub1(Deep))After"},
        {"a value of the wrong kind", ObjectTextToBinary(WrongKind), "Invalid property value",
         "Item(Sub1(Deep)Sub2)After"},
        {"a cut stream", Cut, "Stream read error", ""},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Name);
        {
            TMemoryStream Stream;
            Fill(Stream, C.Binary);
            TReader Reader(Stream);
            try {
                std::unique_ptr<TComponent> Root(Reader.ReadRootComponent(nullptr));
                ADD_FAILURE() << "no error";
            } catch (const Exception& E) {
                EXPECT_EQ(E.Message(), C.Raised);
            }
            // The reader made the root itself, so when it raises it has to free the root and every
            // node read so far.
            EXPECT_EQ(TSampleNode::Live, 0);
        }
        TMemoryStream Stream;
        Fill(Stream, C.Binary);
        TCollectingReader Reader(Stream);
        // The test supplies the root this time, so the surviving components can still be looked at
        // after the read. It frees them at the end of each round, which the last check on Live
        // relies on.
        TSample Root(nullptr);
        try {
            Reader.ReadRootComponent(&Root);
            EXPECT_EQ(NodeTree(&Root), C.Survivors);
        } catch (const Exception& E) {
            // A raise passes only in the case that lists no survivors; otherwise the message is
            // shown.
            EXPECT_EQ(C.Survivors, "") << E.Message();
        }
    }
    EXPECT_EQ(TSampleNode::Live, 0);
}

TEST_F(StoredForm, AnInheritedComponentKeepsItsPlace)
{
    // Named again inside its own child, it would otherwise become its
    // child's child: a circle of parents that nothing frees.
    {
        auto Root = ReadText("object Root: TSample\n"
                             "  object A: TSampleNode\n"
                             "    object B: TSampleNode\n"
                             "      inherited A: TSampleNode\n"
                             "        Value = 5\n"
                             "      end\n"
                             "    end\n"
                             "  end\n"
                             "end\n");
        // Value must have reached the A that was already there, which stays at the top with B as
        // its one child, and B must have gained none. Were A hung under B, each would wait for the
        // other to free it.
        auto* A = static_cast<TSampleNode*>(Root->FindComponent("A"));
        ASSERT_NE(A, nullptr);
        EXPECT_EQ(A->Value(), 5);
        EXPECT_EQ(A->GetParentComponent(), nullptr);
        ASSERT_EQ(A->ChildCount(), 1);
        EXPECT_EQ(A->Child(0)->Name(), "B");
        EXPECT_EQ(A->Child(0)->ChildCount(), 0);
    }
    EXPECT_EQ(TSampleNode::Live, 0);
}

struct TSubstitution
{
    void FindClass(TReader*, const std::string& ClassName, TClass& ComponentClass)
    {
        // Ignores case, as the form below spells the class TPOPUPMENU. The class it gives is used
        // in place of the missing one.
        if (SameText(ClassName, "TPopupMenu"))
            ComponentClass = &TOther::ClassInfo;
    }
    // Creates the component itself, of another class, as a substitution does.
    void CreateComponent(TReader* Reader, TClass ComponentClass, TComponent*& Component)
    {
        // Sets Component for TSample alone and leaves other classes for the reader to create. The
        // reader's Owner becomes the owner, so the new object is counted among the root's
        // components like any other.
        if (ComponentClass == &TSample::ClassInfo)
            Component = new TOther(Reader->Owner());
    }
    void FindMethod(TReader*, const std::string& Name, TMethodBase&, bool& Error)
    {
        Missing.push_back(Name);
        // Clearing Error keeps the reader from raising; the handler stays empty, which the test
        // sees as a false OnClick.
        Error = false;  // left unassigned
    }
    std::vector<std::string> Missing;
};

TEST_F(StoredForm, ClassSubstitutionAndMissingHandlers)
{
    const char* Text = R"(object Root: TSample
  OnClick = NoSuchHandler
  object Menu: TPOPUPMENU
    OnClick = Clicked
  end
  object Plain: TSample
  end
end
)";
    TMemoryStream Stream;
    Fill(Stream, ObjectTextToBinary(Text));
    try {
        TReader Plain(Stream);
        Plain.ReadRootComponent(nullptr);
        FAIL() << "no error";
    }
    catch (const EMethodNotFound& E) {
        EXPECT_EQ(E.Message(), "Method NoSuchHandler not found");
    }

    // The failed read above has moved the position, so the second reader needs the stream set back
    // to the start.
    Stream.SetPosition(0);
    TSubstitution Hooks;
    TReader Reader(Stream);
    Reader.OnFindComponentClass = MakeMethod(&Hooks, &TSubstitution::FindClass);
    Reader.OnFindMethod = MakeMethod(&Hooks, &TSubstitution::FindMethod);
    Reader.OnCreateComponent = MakeMethod(&Hooks, &TSubstitution::CreateComponent);
    std::unique_ptr<TComponent> Root(Reader.ReadRootComponent(nullptr));
    auto* S = static_cast<TSample*>(Root.get());
    // NoSuchHandler was forgiven but not found, so the root's event stays unassigned.
    EXPECT_FALSE(S->OnClick());
    ASSERT_EQ(S->ComponentCount(), 2);
    auto* Menu = S->Components(0);
    EXPECT_STREQ(Menu->ClassName(), "TOther");
    EXPECT_STREQ(S->Components(1)->ClassName(), "TOther");  // made by OnCreateComponent
    EXPECT_EQ(S->Components(1)->Name(), "Plain");
    // The handler of the child is the root's method.
    static_cast<TSample*>(Menu)->OnClick()(Menu);
    EXPECT_EQ(S->Clicks, 1);
    // The hook is asked about each handler name, even one that exists: Clicked is listed here
    // although it was found and bound.
    EXPECT_EQ(Hooks.Missing, (std::vector<std::string>{"NoSuchHandler", "Clicked"}));
}

TEST_F(StoredForm, APropertyReadButNeverWritten)
{
    auto Root = ReadText("object TSample\n  Legacy = 42\n  Count = 1\nend\n");
    auto* S = static_cast<TSample*>(Root.get());
    EXPECT_EQ(S->FLegacy, 42);
    // Big is written even at 0 and Shades even when empty, as neither declares a default, while a
    // zero Ratio or Price and an empty Caption are left out. Legacy has no getter, so it is gone
    // from the text although its value was read.
    EXPECT_EQ(WriteText(S), "object TSample\r\n  Count = 1\r\n  Big = 0\r\n  Shades = []\r\n  Items = <>\r\nend\r\n");
}

TEST_F(StoredForm, AStoredTestKeepsAPropertyOut)
{
    TSample S(nullptr);
    S.SetPrice(Currency{15000});
    EXPECT_NE(WriteText(&S).find("  Price = 1.5c\r\n"), std::string::npos);
    S.StorePrice = false;
    EXPECT_EQ(WriteText(&S).find("Price"), std::string::npos);
}

TEST_F(StoredForm, ReadsIntoAnExistingRootAndLeavesTheStreamAfterIt)
{
    TMemoryStream Stream;
    const std::string Binary = ObjectTextToBinary("object Named: TSample\n  Count = 5\nend\n");
    Stream.WriteBuffer(Binary.data(), Binary.size());
    // Bytes after the form belong to whoever reads next. The position must end exactly where the
    // form does, even if the reader has fetched more than it used.
    Stream.WriteBuffer("tail", 4);
    Stream.SetPosition(0);
    TSample Target(nullptr);
    EXPECT_EQ(ReadComponent(Stream, &Target), &Target);
    EXPECT_EQ(Target.Name(), "Named");
    EXPECT_EQ(Target.Count(), 5);
    EXPECT_EQ(Stream.Position(), static_cast<std::int64_t>(Binary.size()));
}

TEST_F(StoredForm, DamagedInputRaisesCleanly)
{
    // Each message names the line on which the fault was met. A thousand opening brackets fail on
    // the first word, before any nesting starts.
    const struct { std::string Text; const char* Message; } TextCases[] = {
        {"object TSample\n  Count = =\nend\n", "Invalid property value on line 2"},
        {"object TSample\n  Caption = 'open\nend\n", "Unterminated string on line 2"},
        {"thing TSample\nend\n", "'object' expected on line 1"},
        {"object TSample\n  Data = {0A0}\nend\n", "Invalid binary value on line 2"},
        {std::string(1000, '(') , "'object' expected on line 1"},
    };
    for (const auto& C : TextCases) {
        SCOPED_TRACE(C.Message);
        try {
            ObjectTextToBinary(C.Text);
            ADD_FAILURE() << "no error";
        }
        catch (const EParserError& E) {
            EXPECT_EQ(E.Message(), C.Message);
        }
    }
    // These brackets are balanced, so the error comes from the depth alone: nesting has to be
    // limited, or long input could use up the stack.
    std::string Deep = "object TSample\n  Data = ";
    Deep += std::string(500, '(') + std::string(500, ')') + "\nend\n";
    EXPECT_THROW(ObjectTextToBinary(Deep), EParserError);

    std::string Binary = ObjectTextToBinary("object TSample\n  Caption = 'abc'\nend\n");
    // Tries each shorter form, from the empty stream to one that lacks only its last byte.
    for (std::size_t Cut = 0; Cut < Binary.size(); ++Cut) {
        SCOPED_TRACE(Cut);
        TMemoryStream Stream;
        Fill(Stream, Binary.substr(0, Cut));
        TReader Reader(Stream);
        EXPECT_THROW(Reader.ReadRootComponent(nullptr), EReadError);
    }
}

// ---------------------------------------------------------------- TFormValueReader

// One value after its tag, as text, the way a test can compare it.
std::string ReadBody(TFormValueReader& R, TValueType Tag)
{
    std::int64_t Integer = 0;
    std::string Text;
    // Integer and Text answer false and read nothing when the tag is not one of theirs, so they
    // can be tried in turn before the kinds that have a method each.
    if (R.Integer(Tag, Integer))
        return std::to_string(Integer);
    if (R.Text(Tag, Text))
        return Text;
    switch (Tag) {
    case vaExtended: return std::to_string(R.Extended());
    case vaDouble: return std::to_string(R.Raw<double>());
    case vaSingle: return std::to_string(R.Raw<float>());
    case vaIdent: return std::string(R.ShortString());
    case vaBinary: return std::string(R.LongString());
    default: return "?";
    }
}

// Takes int so that values above 127 can be listed without a narrowing error, and appends one by
// one so that zero bytes are kept.
std::string Bytes(std::initializer_list<int> Values)
{
    std::string Result;
    for (int V : Values)
        Result += static_cast<char>(V);
    return Result;
}

void ExpectReadPastEnd(const std::function<void()>& Read)
{
    try {
        Read();
        ADD_FAILURE() << "no error";
    }
    catch (const EReadError& E) {
        EXPECT_EQ(E.Message(), "Stream read error");
    }
}

TEST(FormValueReader, EachValueKindReadWholeAndEveryCutRaises)
{
    // Numbers are stored lowest byte first: 0x34, 0x12 is 0x1234, or 4660. The extended value has
    // exponent 0x4000, one above the bias of 16383, and a mantissa of 1.25, which gives 2.5;
    // to_string then prints six decimals.
    const struct { TValueType Tag; std::string Body, Value; } Cases[] = {
        {vaInt8, Bytes({0xFE}), "-2"},
        {vaInt16, Bytes({0x34, 0x12}), "4660"},
        {vaInt32, Bytes({0xFF, 0xFF, 0xFF, 0x7F}), "2147483647"},
        {vaInt64, Bytes({0, 0xF2, 0x05, 0x2A, 1, 0, 0, 0}), "5000000000"},
        {vaExtended, Bytes({0, 0, 0, 0, 0, 0, 0, 0xA0, 0x00, 0x40}), "2.500000"},
        {vaDouble, Bytes({0, 0, 0, 0, 0, 0, 0xD0, 0x3F}), "0.250000"},
        {vaSingle, Bytes({0, 0, 0x80, 0x3E}), "0.250000"},
        {vaIdent, Bytes({3, 'a', 'b', 'c'}), "abc"},
        {vaString, Bytes({2, 'h', 0xE9}), "h\xC3\xA9"},  // the ANSI code page
        {vaLString, Bytes({2, 0, 0, 0, 'h', 0xE9}), "h\xC3\xA9"},
        {vaUTF8String, Bytes({3, 0, 0, 0, 'h', 0xC3, 0xA9}), "h\xC3\xA9"},
        {vaUTF8String, Bytes({2, 0, 0, 0, 'h', 0xC3}), "h\xEF\xBF\xBD"},  // a cut sequence
        {vaWString, Bytes({2, 0, 0, 0, 'h', 0, 0xE9, 0}), "h\xC3\xA9"},
        {vaWString, Bytes({1, 0, 0, 0, 0x00, 0xD8}), "\xEF\xBF\xBD"},  // a lone surrogate
        {vaBinary, Bytes({2, 0, 0, 0, 0, 0xFF}), Bytes({0, 0xFF})},
        {vaString, Bytes({0}), ""},
        {vaBinary, Bytes({0, 0, 0, 0}), ""},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(testing::Message() << "tag " << int(C.Tag) << ", " << C.Body.size() << " bytes");
        TFormValueReader Whole(C.Body);
        EXPECT_EQ(ReadBody(Whole, C.Tag), C.Value);
        // A value must use up its whole body, or the next value in a form would be read from the
        // wrong place.
        EXPECT_EQ(Whole.Remaining(), 0u);
        for (std::size_t Cut = 0; Cut < C.Body.size(); ++Cut) {
            SCOPED_TRACE(Cut);
            // Kept in a named string because the reader looks at these bytes without copying them;
            // a temporary would be gone before the first read.
            const std::string Short = C.Body.substr(0, Cut);
            TFormValueReader R(Short);
            ExpectReadPastEnd([&] { ReadBody(R, C.Tag); });
        }
    }
}

TEST(FormValueReader, ClaimedLengthsBeyondTheInputRaiseBeforeAnyAllocation)
{
    // The lengths here promise more than the body holds. In the wide string case 0x80000000 units
    // of two bytes make 0x100000000 bytes, which in 32 bits would wrap to 0 and pass for an empty
    // string, so the sum needs a wider type.
    const struct { TValueType Tag; std::string Body; } Cases[] = {
        {vaIdent, Bytes({255, 'a', 'b'})},
        {vaString, Bytes({255})},
        {vaLString, Bytes({0xFF, 0xFF, 0xFF, 0xFF, 'a'})},
        {vaUTF8String, Bytes({0xFF, 0xFF, 0xFF, 0xFF})},
        {vaBinary, Bytes({0xFF, 0xFF, 0xFF, 0xFF, 1, 2, 3})},
        {vaBinary, Bytes({4, 0, 0, 0, 1, 2, 3})},  // one short
        {vaWString, Bytes({0xFF, 0xFF, 0xFF, 0xFF, 'a', 0})},
        {vaWString, Bytes({0, 0, 0, 0x80, 'a', 0})},  // doubled, past 32 bits
        {vaWString, Bytes({2, 0, 0, 0, 'a', 0, 'b'})},  // half a unit short
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(testing::Message() << "tag " << int(C.Tag) << ", " << C.Body.size() << " bytes");
        TFormValueReader R(C.Body);
        ExpectReadPastEnd([&] { ReadBody(R, C.Tag); });
    }
    // Skipping has to check the length as reading does: 0x7FFFFFFF units are 4294967294 bytes, and
    // two are there.
    const std::string SkipBody = Bytes({0xFF, 0xFF, 0xFF, 0x7F, 'a', 0});  // the reader does not copy it
    TFormValueReader Skip(SkipBody);
    ExpectReadPastEnd([&] { Skip.SkipWideString(); });
}

TEST(FormValueReader, OtherTagsReadNothingAndTheEndRaises)
{
    const std::string Body = Bytes({1, 2});
    TFormValueReader R(Body);
    std::int64_t Integer = 7;
    std::string Text = "kept";
    // A refusal must leave both the position and the output variable as they were, or trying one
    // kind after another, as ReadBody does, would lose bytes.
    EXPECT_FALSE(R.Integer(vaString, Integer));
    EXPECT_FALSE(R.Text(vaInt8, Text));
    EXPECT_EQ(R.Position(), 0u);
    EXPECT_EQ(Integer, 7);
    EXPECT_EQ(Text, "kept");
    // Peek shows the byte without moving on, so Byte returns the same one next.
    EXPECT_EQ(R.Peek(), 1);
    EXPECT_EQ(R.Byte(), 1);
    EXPECT_EQ(R.Byte(), 2);
    ExpectReadPastEnd([&] { R.Peek(); });
    ExpectReadPastEnd([&] { R.Byte(); });
    // Taking nothing is allowed at the very end and gives the end of the input, whereas Peek and
    // Byte raise there.
    EXPECT_EQ(R.Take(0), Body.data() + 2);
    // A position past the end is held to the length, here 2, and going back lets the last byte be
    // read again.
    R.SetPosition(100);
    EXPECT_EQ(R.Position(), 2u);
    R.SetPosition(1);
    EXPECT_EQ(R.Byte(), 2);
}

TEST_F(StoredForm, EveryCutOfAFormWithEveryValueKindRaisesInBothReaders)
{
    const std::string Binary = ObjectTextToBinary(ReadFixture("sample-form.txt"));
    for (std::size_t Cut = 0; Cut < Binary.size(); ++Cut) {
        SCOPED_TRACE(Cut);
        const std::string Short = Binary.substr(0, Cut);
        // The conversion to text and the component reader each have to notice the same cut,
        // whichever kind of value it falls in.
        EXPECT_THROW(ObjectBinaryToText(Short), EReadError);
        TMemoryStream Stream;
        Fill(Stream, Short);
        TReader Reader(Stream);
        // Wrapped in a unique_ptr so that a component returned against expectation is still freed.
        EXPECT_THROW(std::unique_ptr<TComponent>(Reader.ReadRootComponent(nullptr)), EReadError);
    }
}

} // namespace
