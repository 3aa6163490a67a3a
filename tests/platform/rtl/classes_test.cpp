/*
 * Checks the component model: ownership and notifications between components, collections with
 * their items, and the registry that finds classes by name. TWatcher and TWatchedCollection
 * override the notification methods and write what they are told into a log, so the tests can
 * compare the number and order of notices. TNamedItem is the item class with a property whose
 * change is reported. Class information objects link each class to its parent and let the registry
 * create instances. Registered classes are shared by the whole process, so the tests take theirs
 * out again.
 */
#include "classes.h"

#include "sysutils.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Records what it is told, so tests can read the notifications.
class TWatcher : public TComponent
{
public:
    static const TClassInfo ClassInfo;
    TClass ClassType() const override { return &ClassInfo; }

    explicit TWatcher(TComponent* AOwner) : TComponent(AOwner) {}
    // The owned components must go while this object is still a TWatcher. In the base destructor,
    // virtual calls no longer reach the override below and Log is already destroyed.
    ~TWatcher() override { DestroyComponents(); }

    std::vector<std::string> Log;
    TComponent* Watched = nullptr;

protected:
    void Notification(TComponent* AComponent, TOperation Operation) override
    {
        // The base does its own bookkeeping first. The name is logged as it stands at the time of
        // the notice, so an unnamed component leaves a bare sign.
        TComponent::Notification(AComponent, Operation);
        Log.push_back((Operation == opInsert ? "+" : "-") + AComponent->Name());
        // Without this the pointer would dangle once the component is freed.
        if (Operation == opRemove && AComponent == Watched)
            Watched = nullptr;
    }
};

// constinit has the object built at compile time, so it can be used before other static objects
// are initialised. The second argument links to the parent class, which InheritsFrom and
// ClassParent rely on.
constinit const TClassInfo TWatcher::ClassInfo = MakeClassInfo<TWatcher>("TWatcher", &TComponent::ClassInfo);

// The new component belongs to Owner, so callers do not delete the result unless they want it gone
// early.
TComponent* Named(TComponent* Owner, std::string_view Name)
{
    auto* C = new TComponent(Owner);
    C->SetName(Name);
    return C;
}

TEST(Component, OwnerFreesWhatItOwnsAndIsToldOfInsertAndRemove)
{
    TWatcher Owner(nullptr);
    TComponent* A = Named(&Owner, "A");
    Named(&Owner, "B");
    EXPECT_EQ(Owner.ComponentCount(), 2);
    EXPECT_EQ(A->Owner(), &Owner);
    // A component deleted directly takes itself out of its owner, which will not free it a second
    // time. B is left for Owner to free.
    delete A;
    EXPECT_EQ(Owner.ComponentCount(), 1);
    // Names are set after insertion, so the insertions are told unnamed.
    EXPECT_EQ(Owner.Log, (std::vector<std::string>{"+", "+", "-A"}));
}

TEST(Component, NamesAreUniqueAmongNamedSiblings)
{
    TComponent Owner(nullptr);
    TComponent* A = Named(&Owner, "Button1");
    new TComponent(&Owner);
    new TComponent(&Owner);  // two empty names are allowed
    TComponent* C = new TComponent(&Owner);
    try {
        // The comparison ignores case, and a refused name leaves the old one, here empty, in
        // place.
        C->SetName("BUTTON1");
        FAIL() << "no error";
    }
    catch (const EComponentError& E) {
        EXPECT_EQ(E.Message(), "A component named BUTTON1 already exists");
    }
    EXPECT_EQ(C->Name(), "");
    A->SetName("button1");  // renaming itself in another case is fine
    EXPECT_EQ(Owner.FindComponent("BUTTON1"), A);
    // Searching for an empty name finds nothing, although three unnamed components are there.
    EXPECT_EQ(Owner.FindComponent(""), nullptr);

    TComponent Other(nullptr);
    TComponent* D = Named(&Other, "Button1");
    // The clash has to be found before ownership changes: D stays with Other and is freed once.
    EXPECT_THROW(Owner.InsertComponent(D), EComponentError);
    EXPECT_EQ(D->Owner(), &Other);
}

TEST(Component, MovesToANewIndex)
{
    TComponent Owner(nullptr);
    for (const char* N : {"A", "B", "C", "D"})
        Named(&Owner, N);
    auto Order = [&Owner] {
        std::string S;
        for (int I = 0; I < Owner.ComponentCount(); ++I)
            S += Owner.Components(I)->Name();
        return S;
    };
    // The cases build on each other, starting from ABCD. A moves to 2 and gives BCAD, D to 0 gives
    // DBCA, 99 is cut to the last place and gives DCAB, and -5 is raised to 0 and gives CDAB.
    const struct { const char* Name; int NewIndex; const char* Order; } Cases[] = {
        {"A", 2, "BCAD"}, {"D", 0, "DBCA"}, {"B", 99, "DCAB"}, {"C", -5, "CDAB"}};
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Name);
        Owner.FindComponent(C.Name)->SetComponentIndex(C.NewIndex);
        EXPECT_EQ(Order(), C.Order);
    }
    EXPECT_EQ(Owner.FindComponent("A")->ComponentIndex(), 2);
    try {
        // With four components the valid indexes are 0 to 3, so 4 is the first one refused.
        Owner.Components(4);
        FAIL() << "no error";
    }
    catch (const EListError& E) {
        EXPECT_EQ(E.Message(), "List index out of bounds (4)");
    }
}

TEST(Component, FreeNotificationClearsAReference)
{
    TWatcher Holder(nullptr);
    auto* Target = new TComponent(nullptr);
    Target->SetName("Target");
    Holder.Watched = Target;
    // Holder does not own Target, so this request is what gets it told of the deletion. The log
    // below shows that the request itself is not reported as an insertion.
    Target->FreeNotification(&Holder);
    delete Target;
    EXPECT_EQ(Holder.Watched, nullptr);
    EXPECT_EQ(Holder.Log, (std::vector<std::string>{"-Target"}));
}

TEST(Component, StateFlagsStayOnOneComponent)
{
    TComponent Owner(nullptr);
    TComponent* Child = Named(&Owner, "Child");
    Owner.SetStateFlag(csDesigning, true);
    Owner.Updating();
    EXPECT_TRUE(Owner.HasState(csDesigning));
    EXPECT_TRUE(Owner.HasState(csUpdating));
    EXPECT_FALSE(Child->HasState(csDesigning));
    EXPECT_FALSE(Child->HasState(csUpdating));
    Owner.Updated();
    EXPECT_FALSE(Owner.HasState(csUpdating));
}

TEST(Persistent, AssignFromAForeignSourceRaises)
{
    TComponent A(nullptr), B(nullptr);
    // TComponent has no copying of its own, so the call ends in the base class error. Its message
    // names the source first, and a null source is written as nil.
    const struct { const TPersistent* Source; const char* Message; } Cases[] = {
        {&B, "Cannot assign a TComponent to a TComponent"}, {nullptr, "Cannot assign a nil to a TComponent"}};
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Message);
        try {
            A.Assign(C.Source);
            FAIL() << "no error";
        }
        catch (const EConvertError& E) {
            EXPECT_EQ(E.Message(), C.Message);
        }
    }
}

// A collection item and a collection that records its change notices.
class TNamedItem : public TCollectionItem
{
public:
    static const TClassInfo ClassInfo;
    TClass ClassType() const override { return &ClassInfo; }

    explicit TNamedItem(TCollection* Collection) : TCollectionItem(Collection) {}
    const std::string& Caption() const { return FCaption; }
    void SetCaption(std::string_view Value)
    {
        FCaption = Value;
        // The false argument reports a change of this item alone, so Update receives the item.
        // Adding or moving items reports the whole collection instead.
        Changed(false);
    }
    void Assign(const TPersistent* Source) override
    {
        // The cast gives null for a null or foreign source, and such sources go to the inherited
        // method.
        if (auto* Other = dynamic_cast<const TNamedItem*>(Source)) {
            SetCaption(Other->Caption());
            return;
        }
        TCollectionItem::Assign(Source);
    }

private:
    std::string FCaption;
};

constinit const TClassInfo TNamedItem::ClassInfo =
    MakeClassInfo<TNamedItem>("TNamedItem", &TCollectionItem::ClassInfo);

class TWatchedCollection : public TCollection
{
public:
    // The class given here is what Add creates, which makes the casts to TNamedItem in Update and
    // in the tests valid.
    TWatchedCollection() : TCollection(&TNamedItem::ClassInfo) {}
    std::vector<std::string> Log;

protected:
    void Update(TCollectionItem* Item) override
    {
        // A null item means that the collection as a whole changed, logged as "*".
        Log.push_back(Item ? static_cast<TNamedItem*>(Item)->Caption() : "*");
    }
};

TEST(Collection, OwnsItemsKeepsIndexesAndReportsChanges)
{
    TWatchedCollection Items;
    auto* A = static_cast<TNamedItem*>(Items.Add());
    auto* B = static_cast<TNamedItem*>(Items.Add());
    A->SetCaption("a");
    B->SetCaption("b");
    EXPECT_EQ(Items.Log, (std::vector<std::string>{"*", "*", "a", "b"}));
    EXPECT_EQ(B->Index(), 1);
    EXPECT_NE(A->ID(), B->ID());

    Items.Log.clear();
    B->SetIndex(0);
    EXPECT_EQ(Items.Items(0), B);
    // Between BeginUpdate and EndUpdate notices are held back. A caption change and an added item
    // then come out as a single notice for the whole collection, with no "a2" in the log.
    Items.BeginUpdate();
    A->SetCaption("a2");
    Items.Add();
    Items.EndUpdate();
    EXPECT_EQ(Items.Log, (std::vector<std::string>{"*", "*"}));  // the move, then one for the batch

    // The order is now B, A and the unnamed third item. Deleting index 0 frees B, and deleting A
    // leaves the third, which gets the caption "kept" below.
    Items.Delete(0);
    EXPECT_EQ(Items.Count(), 2);
    EXPECT_EQ(Items.Items(0), A);
    delete A;  // an item freed leaves its collection
    EXPECT_EQ(Items.Count(), 1);

    TWatchedCollection Copy;
    static_cast<TNamedItem*>(Items.Items(0))->SetCaption("kept");
    // Assigning between collections creates new items and copies each through TNamedItem::Assign,
    // so the caption arrives in the copy.
    Copy.Assign(&Items);
    ASSERT_EQ(Copy.Count(), 1);
    EXPECT_EQ(static_cast<TNamedItem*>(Copy.Items(0))->Caption(), "kept");
}

TEST(ClassRegistry, FindsClassesByNameAndCreatesInstances)
{
    RegisterClasses({&TWatcher::ClassInfo, &TNamedItem::ClassInfo});
    RegisterClass(&TWatcher::ClassInfo);  // again: no error
    // Lookup ignores case. GetClass answers null for an unknown name, while FindClass raises.
    EXPECT_EQ(GetClass("twatcher"), &TWatcher::ClassInfo);
    EXPECT_EQ(GetClass("TNoSuchClass"), nullptr);
    try {
        FindClass("TNoSuchClass");
        FAIL() << "no error";
    }
    catch (const EClassNotFound& E) {
        EXPECT_EQ(E.Message(), "Class TNoSuchClass not found");
    }

    TComponent Owner(nullptr);
    TComponent* W = CreateComponent(FindClass("TWatcher"), &Owner);
    EXPECT_STREQ(W->ClassName(), "TWatcher");
    EXPECT_EQ(W->Owner(), &Owner);
    EXPECT_TRUE(W->InheritsFrom(&TComponent::ClassInfo));
    EXPECT_FALSE(W->InheritsFrom(&TCollection::ClassInfo));
    EXPECT_EQ(W->ClassParent(), &TComponent::ClassInfo);
    // Being registered is not enough: an item class is no component, so it cannot be created as
    // one.
    EXPECT_THROW(CreateComponent(&TNamedItem::ClassInfo, &Owner), EInvalidCast);

    // Taken out again so that the next test can register TWatcher on its own terms.
    UnRegisterClass(&TWatcher::ClassInfo);
    UnRegisterClass(&TNamedItem::ClassInfo);
    EXPECT_EQ(GetClass("TWatcher"), nullptr);
}

TEST(ClassRegistry, RefusesAnotherClassUnderATakenName)
{
    // The same name on a different object. Classes are told apart by the address of their
    // information, which is why registering the same one twice was accepted above and this one is
    // refused.
    static constinit const TClassInfo Impostor = MakeClassInfo<TComponent>("TWatcher", &TComponent::ClassInfo);
    RegisterClass(&TWatcher::ClassInfo);
    try {
        RegisterClass(&Impostor);
        FAIL() << "no error";
    }
    catch (const EFilerError& E) {
        EXPECT_EQ(E.Message(), "A class named TWatcher already exists");
    }
    UnRegisterClass(&TWatcher::ClassInfo);
}

} // namespace
