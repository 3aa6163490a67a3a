#pragma once

// Persistent objects, components with owners, collections and the class
// registry: the class library's object model.

#include "object.h"
#include "sets.h"
#include "slotlist.h"
#include "typinfo.h"
#include "units.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

class TFiler;
class TReader;
class TWriter;
class TComponent;

// ---------------------------------------------------------------- TPersistent

// An object that can copy another (Assign) and be stored (DefineProperties).
class TPersistent : public TObject
{
public:
    static const TClassInfo ClassInfo;
    TClass ClassType() const override { return &ClassInfo; }

    TPersistent() = default;
    ~TPersistent() override;

    // Copies Source; a class that does not know Source asks Source to copy
    // itself into this object (AssignTo), which refuses by default with
    // EConvertError "Cannot assign a <Source class> to a <this class>".
    virtual void Assign(const TPersistent* Source);

    // Declares data stored beside the published properties (see TFiler).
    virtual void DefineProperties(TFiler& Filer);

protected:
    virtual void AssignTo(TPersistent* Dest) const;
    [[noreturn]] void AssignError(const TPersistent* Source) const;
};

// ---------------------------------------------------------------- TComponent

// csOwnerUpdating is not the class library's own: it marks the XML elements,
// which keep what they last found of whether an owner up the chain is
// updating, so that a walk up the owners may stop at them.
enum TComponentStateFlag {
    csLoading, csReading, csWriting, csDestroying, csDesigning, csAncestor, csUpdating, csFixups,
    csFreeNotification, csInline, csDesignInstance, csOwnerUpdating
};
using TComponentState = TSet<TComponentStateFlag, 16>;

enum TOperation { opInsert, opRemove };

// Called for each child that a component stores with itself.
using TGetChildProc = std::function<void(TComponent* Child)>;

// A component: owned by its Owner, which frees it, and owning its own
// components in order. Names are unique among the named components of one
// owner (ASCII case ignored); empty names may repeat.
class TComponent : public TPersistent
{
public:
    static const TClassInfo ClassInfo;
    TClass ClassType() const override { return &ClassInfo; }

    explicit TComponent(TComponent* AOwner);
    ~TComponent() override;
    TComponent(const TComponent&) = delete;
    TComponent& operator=(const TComponent&) = delete;

    TComponent* Owner() const { return FOwner; }
    int ComponentCount() const { return FComponents.Count(); }
    // The owned component at Index; raises EListError "List index out of
    // bounds (%d)" outside 0..ComponentCount-1. Inline: the tree walks ask
    // it once per node.
    TComponent* Components(int Index) const
    {
        if (static_cast<unsigned>(Index) >= static_cast<unsigned>(ComponentCount()))
            ComponentIndexError(Index);
        return FComponents[Index];
    }
    // The index among the owner's components; -1 without owner.
    int ComponentIndex() const;
    // Moves this component among its owner's, clamping Value to the list.
    void SetComponentIndex(int Value);
    // The owned component of that name (ASCII case ignored); nullptr when none
    // or when Name is empty.
    TComponent* FindComponent(std::string_view Name) const;

    const std::string& Name() const;
    // Raises EComponentError "A component named %s already exists" when a
    // sibling has that name.
    virtual void SetName(std::string_view NewName);
    std::intptr_t Tag() const { return FExtra ? FExtra->Tag : 0; }
    void SetTag(std::intptr_t Value);

    void InsertComponent(TComponent* AComponent);
    void RemoveComponent(TComponent* AComponent);
    // Frees every owned component, last first.
    void DestroyComponents();
    // Marks this component and all it owns as being destroyed.
    void Destroying();

    // AComponent asks to be told (Notification opRemove) when this one goes.
    void FreeNotification(TComponent* AComponent);
    // Nothing to do, and no call, when neither side keeps a list: every
    // removal of a node asks.
    void RemoveFreeNotification(TComponent* AComponent)
    {
        if (AComponent && (FExtra || AComponent->FExtra))
            ForgetFreeNotification(AComponent);
    }

    TComponentState ComponentState() const { return TComponentState::FromInt(FStateBits); }
    bool HasState(TComponentStateFlag Flag) const { return (FStateBits >> Flag) & 1u; }
    // The updating mark of this component alone.
    virtual void Updating();
    virtual void Updated();

    // Streaming hooks.
    // Calls Proc for each child stored with this component; none by default.
    virtual void GetChildren(const TGetChildProc& Proc, TComponent* Root);
    // The owner of the children read for this component; nullptr means the
    // root being read.
    virtual TComponent* GetChildOwner();
    // The parent given to the children read for this component.
    virtual TComponent* GetChildParent();
    virtual bool HasParent() const;
    virtual TComponent* GetParentComponent() const;
    virtual void SetParentComponent(TComponent* Value);
    // Reads this component's properties and children (the reader's ReadData)
    // and writes them (the writer's WriteData).
    virtual void ReadState(TReader& Reader);
    virtual void WriteState(TWriter& Writer);
    // Called once the whole tree is read: clears the loading mark.
    virtual void Loaded();

    // Sets or clears one state flag on this component only, nothing else
    // (subclasses use flags as their own marks).
    void SetStateFlag(TComponentStateFlag Flag, bool Value)
    {
        const auto Bit = static_cast<std::uint16_t>(1u << Flag);
        FStateBits = static_cast<std::uint16_t>(Value ? FStateBits | Bit : FStateBits & ~Bit);
    }

protected:
    // A subclass's own rarely used state, kept with the name and tag (one
    // pointer for all of them) and freed with the component; nullptr until
    // set.
    TObject* Extension() const { return FExtra ? FExtra->Extension.get() : nullptr; }
    void SetExtension(std::unique_ptr<TObject> Value);
    // Room for Count owned components, when a subclass knows how many come.
    void ReserveComponents(int Count) { FComponents.Reserve(static_cast<std::uint32_t>(Count > 0 ? Count : 0)); }

    // Told of components inserted into or removed from this one's owned
    // list, and (opRemove) of freed components it asked to be told about.
    // The default passes the news on to every owned component.
    virtual void Notification(TComponent* AComponent, TOperation Operation);
    // Raises when NewName is taken among this owner's components.
    virtual void ValidateRename(TComponent* AComponent, std::string_view CurName, std::string_view NewName);

private:
    void Insert(TComponent* AComponent);
    void Remove(TComponent* AComponent);
    [[noreturn]] static void ComponentIndexError(int Index);
    void ForgetFreeNotification(TComponent* AComponent);

    // Where a component sits in its owner's list: taking one out of a wide
    // owner does not search or move its siblings.
    struct TOwnedSlot
    {
        static int& Of(TComponent* C) { return C->FSlot; }
    };

    TComponent* FOwner = nullptr;
    TSlotList<TComponent, TOwnedSlot> FComponents;  // owned
    // What few components have, kept apart so that the many without it (the
    // nodes of a document) stay small.
    struct TExtra
    {
        std::vector<TComponent*> FreeNotifies;  // told when this one goes
        std::string Name;
        std::intptr_t Tag = 0;
        std::unique_ptr<TObject> Extension;
    };
    TExtra& Extra();
    std::unique_ptr<TExtra> FExtra;
    std::uint16_t FStateBits = 0;  // the TComponentState, one bit a flag
    int FSlot = -1;                // in the owner's FComponents
};

// ---------------------------------------------------------------- collections

class TCollection;

// One item of a collection, owned by it.
class TCollectionItem : public TPersistent
{
public:
    static const TClassInfo ClassInfo;
    TClass ClassType() const override { return &ClassInfo; }

    // Adds the new item to Collection (when given).
    explicit TCollectionItem(TCollection* Collection);
    // Removes the item from its collection.
    ~TCollectionItem() override;
    TCollectionItem(const TCollectionItem&) = delete;
    TCollectionItem& operator=(const TCollectionItem&) = delete;

    TCollection* Collection() const { return FCollection; }
    // Moves the item to another collection (nullptr: out of any).
    void SetCollection(TCollection* Value);
    // The position in the collection; -1 outside one.
    int Index() const;
    void SetIndex(int Value);
    // A number unique within the collection, given on insertion.
    int ID() const { return FID; }

protected:
    // Tells the collection that this item (or, AllItems, every item) changed.
    void Changed(bool AllItems);

private:
    friend class TCollection;
    TCollection* FCollection = nullptr;
    int FID = 0;
};

enum TCollectionNotification { cnAdded, cnExtracting, cnDeleting };

// An owned, ordered list of items of one item class.
class TCollection : public TPersistent
{
public:
    static const TClassInfo ClassInfo;
    TClass ClassType() const override { return &ClassInfo; }

    explicit TCollection(TClass ItemClass);
    ~TCollection() override;
    TCollection(const TCollection&) = delete;
    TCollection& operator=(const TCollection&) = delete;

    TClass ItemClass() const { return FItemClass; }
    int Count() const { return static_cast<int>(FItems.size()); }
    // Raises EListError "List index out of bounds (%d)" outside the list.
    TCollectionItem* Items(int Index) const;

    // A new item of the item class at the end.
    TCollectionItem* Add();
    TCollectionItem* Insert(int Index);
    void Delete(int Index);
    void Clear();
    TCollectionItem* FindItemID(int ID) const;

    // Copies the items of another collection (same shape: each item assigned).
    void Assign(const TPersistent* Source) override;

    // Change notifications are held while updating; EndUpdate at the outer
    // level reports one change of all items.
    void BeginUpdate();
    void EndUpdate();
    int UpdateCount() const { return FUpdateCount; }

    // The object this collection belongs to (for streaming and naming).
    virtual TPersistent* Owner() const { return nullptr; }

protected:
    // Item changed (nullptr: the collection as a whole). Empty by default.
    virtual void Update(TCollectionItem* Item);
    virtual void Notify(TCollectionItem* Item, TCollectionNotification Action);
    void Changed();

private:
    friend class TCollectionItem;
    void InsertItem(TCollectionItem* Item);
    void RemoveItem(TCollectionItem* Item);

    TClass FItemClass;
    std::vector<TCollectionItem*> FItems;  // owned
    int FNextID = 0;
    int FUpdateCount = 0;
};

// A collection whose owner is a persistent object.
class TOwnedCollection : public TCollection
{
public:
    static const TClassInfo ClassInfo;
    TClass ClassType() const override { return &ClassInfo; }

    TOwnedCollection(TPersistent* AOwner, TClass ItemClass) : TCollection(ItemClass), FOwner(AOwner) {}
    TPersistent* Owner() const override { return FOwner; }

private:
    TPersistent* FOwner;
};

// ---------------------------------------------------------------- class registry

// The classes that stored forms and scripts may name. Registering a class
// again is allowed; registering another class under a taken name raises
// EFilerError "A class named %s already exists".
void RegisterClass(TClass Class);
void RegisterClasses(std::initializer_list<TClass> Classes);
void UnRegisterClass(TClass Class);
// The registered class of that name (ASCII case ignored); nullptr when none.
TClass GetClass(std::string_view ClassName);
// As GetClass, but raises EClassNotFound "Class %s not found".
TClass FindClass(std::string_view ClassName);

// Creates a component of Class with Owner (the virtual constructor); raises
// EInvalidCast "Invalid class typecast" when Class is no component class.
TComponent* CreateComponent(TClass Class, TComponent* Owner);

// The class registry's unit.
extern const TUnit UnitClasses;

