/*
 * Links objects into ownership structures and keeps both ends of each link in step. A component
 * sits in its owner's list and points back to it; freeing either end unlinks the other, after the
 * interested components have been told through Notification. Collections do the same for their
 * items and fold changes made between BeginUpdate and EndUpdate into one Update call. Class lookup
 * by name goes through a locked global registry, which must be started through UnitClasses before
 * the first registration or lookup.
 */
#include "classes.h"

#include "storedforms.h"
#include "sysutils.h"
#include "ustring.h"

#include <algorithm>
#include <mutex>
#include <shared_mutex>

namespace {

[[noreturn]] void ListIndexError(int Index)
{
    throw EListError("List index out of bounds (" + std::to_string(Index) + ")");
}

} // namespace

// ---------------------------------------------------------------- TPersistent

constinit const TClassInfo TPersistent::ClassInfo = MakeClassInfo<TPersistent>("TPersistent", &TObject::ClassInfo);

TPersistent::~TPersistent() = default;

void TPersistent::Assign(const TPersistent* Source)
{
    if (!Source)
        AssignError(nullptr);
    // Second half of a double dispatch: a class that cannot copy Source ends up here and lets
    // Source try. If Source has no AssignTo of its own, the default calls back
    // Dest->AssignError(this), so the message names both classes in the right order.
    Source->AssignTo(this);
}

void TPersistent::AssignTo(TPersistent* Dest) const
{
    Dest->AssignError(this);
}

void TPersistent::AssignError(const TPersistent* Source) const
{
    std::string SourceName = Source ? Source->ClassName() : "nil";
    throw EConvertError("Cannot assign a " + SourceName + " to a " + ClassName());
}

void TPersistent::DefineProperties(TFiler&) {}

// ---------------------------------------------------------------- TComponent

namespace {

std::int64_t GetComponentTag(const TObject* O)
{
    return static_cast<const TComponent*>(O)->Tag();
}
void SetComponentTag(TObject* O, std::int64_t V)
{
    static_cast<TComponent*>(O)->SetTag(static_cast<std::intptr_t>(V));
}
// The name is stored in the component's header, not as a property; the
// entry serves scripts and look-ups.
std::string GetComponentName(const TObject* O)
{
    return static_cast<const TComponent*>(O)->Name();
}
void SetComponentName(TObject* O, std::string_view V)
{
    static_cast<TComponent*>(O)->SetName(V);
}

constexpr TPropInfo MakeNameProp()
{
    TPropInfo P;
    P.Name = "Name";
    P.PropType = &TypeInfoString;
    P.GetStr = &GetComponentName;
    P.SetStr = &SetComponentName;
    P.StoredTest = [](const TObject*) { return false; };
    return P;
}
constexpr TPropInfo MakeTagProp()
{
    TPropInfo P;
    P.Name = "Tag";
    P.PropType = &TypeInfoInteger;
    P.GetOrd = &GetComponentTag;
    P.SetOrd = &SetComponentTag;
    P.HasDefault = true;
    return P;
}

constexpr TPropInfo ComponentProps[] = {MakeNameProp(), MakeTagProp()};

} // namespace

constinit const TClassInfo TComponent::ClassInfo =
    MakeClassInfo<TComponent>("TComponent", &TPersistent::ClassInfo, ComponentProps);

// Inserting happens while only the TComponent part is built. An owner's Notification(opInsert)
// therefore sees a plain TComponent without a name, and must not rely on the derived class.
TComponent::TComponent(TComponent* AOwner)
{
    if (AOwner)
        AOwner->InsertComponent(this);
}

TComponent::~TComponent()
{
    Destroying();
    // Those that asked are told first, while this component is still whole.
    while (FExtra && !FExtra->FreeNotifies.empty()) {
        // Popped before the call and read afresh in each round, because Notification may change
        // the list; the loop also moves on when a notification throws.
        TComponent* Other = FExtra->FreeNotifies.back();
        FExtra->FreeNotifies.pop_back();
        // Drops the mirror entry, or Other would later notify this freed component from its own
        // destructor.
        if (Other->FExtra)
            std::erase(Other->FExtra->FreeNotifies, this);
        try {
            Other->Notification(this, opRemove);
        }
        catch (...) {
            // A destructor never throws; the notified component keeps its state.
        }
    }
    DestroyComponents();
    if (FOwner) {
        try {
            FOwner->RemoveComponent(this);
        }
        catch (...) {
            // RemoveComponent notifies before it unlinks, so a throwing Notification leaves this
            // component in the owner's list. Unlinking directly keeps the owner from holding a
            // dangling pointer.
            FOwner->Remove(this);
        }
    }
}

TComponent::TExtra& TComponent::Extra()
{
    if (!FExtra)
        FExtra = std::make_unique<TExtra>();
    return *FExtra;
}

const std::string& TComponent::Name() const
{
    if (FExtra)
        return FExtra->Name;
    // Made on first use and never destroyed: no static destructor.
    static const std::string& NoName = *new const std::string();
    return NoName;
}

void TComponent::SetExtension(std::unique_ptr<TObject> Value)
{
    // Clearing something that was not set allocates nothing; the extra block is made only for a
    // real value.
    if (Value || FExtra)
        Extra().Extension = std::move(Value);
}

void TComponent::SetTag(std::intptr_t Value)
{
    if (Value != 0 || FExtra)
        Extra().Tag = Value;
}

void TComponent::ComponentIndexError(int Index)
{
    ListIndexError(Index);
}

int TComponent::ComponentIndex() const
{
    if (!FOwner)
        return -1;
    return FOwner->FComponents.IndexOf(this);
}

void TComponent::SetComponentIndex(int Value)
{
    if (!FOwner)
        return;
    int Current = ComponentIndex();
    if (Current < 0)
        return;
    int Last = FOwner->ComponentCount() - 1;
    // With four components, 9 becomes 3 and -2 becomes 0. TCollectionItem::SetIndex differs: it
    // ignores a negative value.
    Value = std::clamp(Value, 0, Last);
    if (Value == Current)
        return;
    FOwner->FComponents.Move(Current, Value);
}

TComponent* TComponent::FindComponent(std::string_view Name) const
{
    if (Name.empty())
        return nullptr;
    for (TComponent* C : FComponents)
        if (C->FExtra && SameText(C->FExtra->Name, Name))
            return C;
    return nullptr;
}

void TComponent::SetName(std::string_view NewName)
{
    if (Name() == NewName)
        return;
    // The owner checks the name, since uniqueness holds among its components. Without an owner the
    // component's own ValidateRename gets nullptr, which the default accepts. The check comes
    // before the store, so a refused name leaves the old one in place.
    if (FOwner)
        FOwner->ValidateRename(this, Name(), NewName);
    else
        ValidateRename(nullptr, Name(), NewName);
    Extra().Name = NewName;
}

void TComponent::ValidateRename(TComponent* AComponent, std::string_view CurName, std::string_view NewName)
{
    // A change of case only, such as edit1 to Edit1, passes without a search. InsertComponent
    // passes an empty CurName, so there the search does run.
    if (!AComponent || NewName.empty() || SameText(CurName, NewName))
        return;
    TComponent* Existing = FindComponent(NewName);
    if (Existing && Existing != AComponent)
        throw EComponentError("A component named " + std::string(NewName) + " already exists");
}

// The name check comes first, so a clash leaves the component with its former owner. Inserting a
// component its owner already holds takes it out and adds it again, with both notifications.
void TComponent::InsertComponent(TComponent* AComponent)
{
    if (!AComponent)
        return;
    // A component without a name (most: the nodes of a document) clashes
    // with none.
    if (AComponent->FExtra && !AComponent->FExtra->Name.empty())
        ValidateRename(AComponent, {}, AComponent->FExtra->Name);
    if (AComponent->FOwner)
        AComponent->FOwner->RemoveComponent(AComponent);
    Insert(AComponent);
    Notification(AComponent, opInsert);
}

void TComponent::RemoveComponent(TComponent* AComponent)
{
    if (!AComponent || AComponent->FOwner != this)
        return;
    // Sent while AComponent is still listed and still has its owner, so a handler can look up its
    // place. The default Notification reaches AComponent too, as one of the owned components.
    Notification(AComponent, opRemove);
    Remove(AComponent);
}

// Insert and Remove only set or clear the two ends of the link; telling others is left to
// InsertComponent and RemoveComponent.
void TComponent::Insert(TComponent* AComponent)
{
    FComponents.Add(AComponent);
    AComponent->FOwner = this;
}

void TComponent::Remove(TComponent* AComponent)
{
    FComponents.Remove(AComponent);
    AComponent->FOwner = nullptr;
}

void TComponent::DestroyComponents()
{
    while (!FComponents.Empty()) {  // a child's destructor may free a sibling
        TComponent* Child = FComponents.Back();
        FComponents.Remove(Child);
        // With no owner set, the child's destructor skips RemoveComponent, so neither this
        // component nor the remaining siblings get an opRemove for it through the owner.
        Child->FOwner = nullptr;
        delete Child;
    }
}

void TComponent::Destroying()
{
    // Ends the recursion at a branch already marked. When an owner is freed its whole tree is
    // marked first, so the call in each child's destructor returns here.
    if (HasState(csDestroying))
        return;
    SetStateFlag(csDestroying, true);
    for (TComponent* C : FComponents)
        C->Destroying();
}

void TComponent::FreeNotification(TComponent* AComponent)
{
    if (!AComponent || AComponent == this)
        return;
    // Entered on both sides, once each: whichever of the two is freed first tells the other and
    // takes itself off the other's list.
    auto& Mine = Extra().FreeNotifies;
    if (std::find(Mine.begin(), Mine.end(), AComponent) == Mine.end())
        Mine.push_back(AComponent);
    auto& Theirs = AComponent->Extra().FreeNotifies;
    if (std::find(Theirs.begin(), Theirs.end(), this) == Theirs.end())
        Theirs.push_back(this);
}

void TComponent::ForgetFreeNotification(TComponent* AComponent)
{
    if (FExtra)
        std::erase(FExtra->FreeNotifies, AComponent);
    if (AComponent->FExtra)
        std::erase(AComponent->FExtra->FreeNotifies, this);
}

void TComponent::Notification(TComponent* AComponent, TOperation Operation)
{
    // The free-notification pair is dissolved on any removal, even when AComponent only leaves its
    // owner and lives on; it has to be asked for again afterwards.
    if (Operation == opRemove && AComponent)
        RemoveFreeNotification(AComponent);
    // On a copy: a component told of a removal may free others.
    std::vector<TComponent*> Children(FComponents.begin(), FComponents.end());
    for (TComponent* C : Children)
        C->Notification(AComponent, Operation);
}

void TComponent::Updating()
{
    SetStateFlag(csUpdating, true);
}

void TComponent::Updated()
{
    SetStateFlag(csUpdating, false);
}

void TComponent::GetChildren(const TGetChildProc&, TComponent*) {}

TComponent* TComponent::GetChildOwner()
{
    return nullptr;
}

TComponent* TComponent::GetChildParent()
{
    return this;
}

bool TComponent::HasParent() const
{
    return false;
}

TComponent* TComponent::GetParentComponent() const
{
    return nullptr;
}

void TComponent::SetParentComponent(TComponent*) {}

void TComponent::ReadState(TReader& Reader)
{
    Reader.ReadData(this);
}

void TComponent::WriteState(TWriter& Writer)
{
    Writer.WriteData(this);
}

void TComponent::Loaded()
{
    SetStateFlag(csLoading, false);
}

// ---------------------------------------------------------------- collections

constinit const TClassInfo TCollectionItem::ClassInfo =
    MakeClassInfo<TCollectionItem>("TCollectionItem", &TPersistent::ClassInfo);

// The collection's Notify(cnAdded) and Update run from here, before the derived item's constructor
// body, so they must not use derived fields.
TCollectionItem::TCollectionItem(TCollection* Collection)
{
    SetCollection(Collection);
}

TCollectionItem::~TCollectionItem()
{
    if (FCollection)
        FCollection->RemoveItem(this);
}

void TCollectionItem::SetCollection(TCollection* Value)
{
    if (Value == FCollection)
        return;
    // Leaving the old collection comes first, as RemoveItem clears FCollection and InsertItem then
    // sets it. The item gets a new ID from the new collection.
    if (FCollection)
        FCollection->RemoveItem(this);
    if (Value)
        Value->InsertItem(this);
}

int TCollectionItem::Index() const
{
    if (!FCollection)
        return -1;
    auto& List = FCollection->FItems;
    auto It = std::find(List.begin(), List.end(), this);
    return It == List.end() ? -1 : static_cast<int>(It - List.begin());
}

void TCollectionItem::SetIndex(int Value)
{
    int Current = Index();
    if (Current < 0 || Value < 0 || Value == Current)
        return;
    auto& List = FCollection->FItems;
    // Value is the final position. Moving A in A B C D to 2 erases it, giving B C D, and inserts
    // it at 2, giving B C A D. A Value of 9 becomes 3, which is the end of the shortened list.
    Value = std::min(Value, static_cast<int>(List.size()) - 1);
    List.erase(List.begin() + Current);
    List.insert(List.begin() + Value, this);
    Changed(true);
}

void TCollectionItem::Changed(bool AllItems)
{
    if (!FCollection || FCollection->FUpdateCount > 0)
        return;
    FCollection->Update(AllItems ? nullptr : this);
}

constinit const TClassInfo TCollection::ClassInfo =
    MakeClassInfo<TCollection>("TCollection", &TPersistent::ClassInfo);
constinit const TClassInfo TOwnedCollection::ClassInfo =
    MakeClassInfo<TOwnedCollection>("TOwnedCollection", &TCollection::ClassInfo);

TCollection::TCollection(TClass ItemClass) : FItemClass(ItemClass) {}

TCollection::~TCollection()
{
    // No notifications from a collection being destroyed: the derived
    // parts that would hear them are gone.
    FUpdateCount = 1;
    while (!FItems.empty()) {
        TCollectionItem* Item = FItems.back();
        FItems.pop_back();
        // Detached first, so the item's destructor does not call RemoveItem on a collection that
        // is going away.
        Item->FCollection = nullptr;
        delete Item;
    }
}

TCollectionItem* TCollection::Items(int Index) const
{
    if (Index < 0 || Index >= Count())
        ListIndexError(Index);
    return FItems[static_cast<std::size_t>(Index)];
}

TCollectionItem* TCollection::Add()
{
    TObject* Obj = FItemClass ? FItemClass->CreateInstance(this) : nullptr;
    // Without an item class Obj is null; the cast then gives null too, and the same EInvalidCast
    // is raised.
    auto* Item = dynamic_cast<TCollectionItem*>(Obj);
    if (!Item) {
        delete Obj;
        throw EInvalidCast("Invalid class typecast");
    }
    if (Item->FCollection != this)  // an item class whose constructor does not insert
        Item->SetCollection(this);
    return Item;
}

TCollectionItem* TCollection::Insert(int Index)
{
    // The item is added at the end and then moved, so cnAdded is sent while it is still last. A
    // negative Index leaves it there. Outside an update, a real move calls Update a second time.
    TCollectionItem* Item = Add();
    Item->SetIndex(Index);
    return Item;
}

void TCollection::Delete(int Index)
{
    TCollectionItem* Item = Items(Index);
    // Deleting sends cnDeleting here and then cnExtracting from the item's destructor; Clear sends
    // only the latter.
    Notify(Item, cnDeleting);
    delete Item;
}

void TCollection::Clear()
{
    if (FItems.empty())
        return;
    BeginUpdate();
    try {
        // Each item's destructor takes it out of FItems through RemoveItem, which is what ends
        // this loop.
        while (!FItems.empty())
            delete FItems.back();
    }
    catch (...) {
        EndUpdate();
        throw;
    }
    EndUpdate();
}

TCollectionItem* TCollection::FindItemID(int ID) const
{
    for (TCollectionItem* Item : FItems)
        if (Item->FID == ID)
            return Item;
    return nullptr;
}

void TCollection::Assign(const TPersistent* Source)
{
    auto* Other = dynamic_cast<const TCollection*>(Source);
    if (!Other) {
        // Also reached for a null Source, which raises EConvertError naming nil.
        TPersistent::Assign(Source);
        return;
    }
    // Clear nests its own update inside this one: its EndUpdate takes the count from 2 to 1 and
    // reports nothing, and the last EndUpdate reports once.
    BeginUpdate();
    try {
        Clear();
        for (TCollectionItem* Item : Other->FItems)
            Add()->Assign(Item);
    }
    catch (...) {
        EndUpdate();
        throw;
    }
    EndUpdate();
}

void TCollection::BeginUpdate()
{
    ++FUpdateCount;
}

void TCollection::EndUpdate()
{
    // An EndUpdate without a matching BeginUpdate does nothing; the count does not go below zero.
    if (FUpdateCount > 0 && --FUpdateCount == 0)
        Changed();
}

void TCollection::Changed()
{
    if (FUpdateCount == 0)
        Update(nullptr);
}

void TCollection::Update(TCollectionItem*) {}

void TCollection::Notify(TCollectionItem*, TCollectionNotification) {}

void TCollection::InsertItem(TCollectionItem* Item)
{
    FItems.push_back(Item);
    Item->FCollection = this;
    // IDs are not reused: after 0, 1 and 2, deleting item 1 and adding another gives 3. The item
    // is linked and numbered before Notify, so a handler can read both.
    Item->FID = FNextID++;
    Notify(Item, cnAdded);
    Changed();
}

void TCollection::RemoveItem(TCollectionItem* Item)
{
    // Sent before the erase, so a handler can still ask the item for its Index and Collection.
    Notify(Item, cnExtracting);
    std::erase(FItems, Item);
    Item->FCollection = nullptr;
    Changed();
}

// ---------------------------------------------------------------- class registry

namespace {

struct TClassRegistry
{
    // Lookups share the lock; registering and unregistering take it alone.
    std::shared_mutex Lock;
    std::vector<TClass> Classes;
};

// Set only between the unit's start and its end. Lock does not cover this pointer, so the unit
// must start before other threads use the registry and end after they have finished.
TClassRegistry* GlbClassRegistry = nullptr;

TClassRegistry& Registry()
{
    if (!GlbClassRegistry)
        throw EInvalidOperation("The class registry is not started");
    return *GlbClassRegistry;
}

TClass FindRegistered(const std::vector<TClass>& Classes, std::string_view Name)
{
    for (TClass C : Classes)
        if (SameText(C->ClassName, Name))
            return C;
    return nullptr;
}

void InitializeClasses()
{
    GlbClassRegistry = new TClassRegistry;
}

void FinalizeClasses()
{
    // Cleared as well as freed, so a later call raises EInvalidOperation.
    delete std::exchange(GlbClassRegistry, nullptr);
}

} // namespace

const TUnit UnitClasses = {"classes", &InitializeClasses, &FinalizeClasses};

void RegisterClass(TClass Class)
{
    if (!Class)
        return;
    auto& R = Registry();
    // Held from the search to the insertion, so two threads cannot both find a name free and add
    // it.
    std::unique_lock Write(R.Lock);
    TClass Existing = FindRegistered(R.Classes, Class->ClassName);
    if (Existing == Class)
        return;
    if (Existing)
        throw EFilerError("A class named " + std::string(Class->ClassName) + " already exists");
    R.Classes.push_back(Class);
}

void RegisterClasses(std::initializer_list<TClass> Classes)
{
    // Classes are registered one by one; if one clashes, those before it stay registered.
    for (TClass C : Classes)
        RegisterClass(C);
}

void UnRegisterClass(TClass Class)
{
    auto& R = Registry();
    std::unique_lock Write(R.Lock);
    std::erase(R.Classes, Class);
}

TClass GetClass(std::string_view ClassName)
{
    auto& R = Registry();
    std::shared_lock Read(R.Lock);
    return FindRegistered(R.Classes, ClassName);
}

TClass FindClass(std::string_view ClassName)
{
    TClass C = GetClass(ClassName);
    if (!C)
        throw EClassNotFound("Class " + std::string(ClassName) + " not found");
    return C;
}

TComponent* CreateComponent(TClass Class, TComponent* Owner)
{
    if (!Class || !Class->NewComponent)
        throw EInvalidCast("Invalid class typecast");
    // Owner, when given, frees the new component; otherwise the caller must.
    TObject* Obj = Class->NewComponent(Owner);
    auto* Component = dynamic_cast<TComponent*>(Obj);
    if (!Component) {
        delete Obj;
        throw EInvalidCast("Invalid class typecast");
    }
    return Component;
}
