/*
 * Gives SVG elements their common behaviour: drawing a subtree, resolving ids, chaining
 * transforms, keeping bounds, passing on mouse events and converting lengths. Draw runs BeginDraw,
 * then the children, then EndDraw, and builds an element's bounds from those its children kept, so
 * no second walk is needed. A reference is looked up in the active style cache, then in the
 * document's id index, and by a walk up the tree when the index gives no answer. Budgets, draw
 * depth and watches belong to one thread, while the limit on referenced elements is shared by all.
 * Event handlers may free elements in mid-dispatch, so the dispatching code holds a
 * TsvgElementWatch and tests it before touching an element again.
 */
#include "xmlsvg.h"
#include "utranslate.h"
#include "xmlsvg_p.h"

#include "cputimer.h"

#include "ustring.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <optional>

// constinit has the record filled in before any dynamic initialiser runs, so start-up code in
// other sources can already use it.
constinit const TClassInfo TsvgElement::ClassInfo = MakeClassInfo<TsvgElement>("TsvgElement", &TxmlItem::ClassInfo);

namespace {

// A name's position is the value of its TsvgEvent, because StrToSvgEvent casts the index:
// "onclick" at index 1 becomes the event of value 1. Names and enumerators must keep the same
// order.
constexpr std::array<std::string_view, 9> SvgEventNames = {
    "onnothing", "onclick", "onmouseover", "onmouseout", "onmousedown",
    "onmouseup", "onmousemove", "onanimatestart", "onanimateend"};

// The reference budget of this thread's rendering.
struct TReferenceCount
{
    // Budgets open on this thread, one inside another; only the outermost starts a new tally.
    int Budgets = 0;
    // References being followed at this moment. It is a count and not a flag because one reference
    // can lead to another.
    int Followed = 0;
    long Elements = 0;
};
thread_local TReferenceCount ReferenceCount;
// The watches are not owned here. Forget walks the list of the calling thread, so a watch learns
// only of elements freed on its own thread.
thread_local std::vector<TsvgElementWatch*> ElementWatches;
// Shared by Draw and BuildPaths, so a path built in the middle of a drawing adds to the same
// depth.
thread_local int DrawDepth = 0;
// Relaxed access is enough, as no other data is published along with the limit.
std::atomic<long> ReferenceBudget{TsvgReferenceBudget::MaxReferencedElements};

} // namespace

// A rendering already under way meets the new limit too, since Count loads it afresh for each
// referenced element.
void SetSvgReferenceBudget(long Elements)
{
    ReferenceBudget.store(Elements, std::memory_order_relaxed);
}

// Only the outermost budget zeroes the tally. A rendering started inside another goes on counting
// against the same limit, so nesting cannot win a fresh allowance.
TsvgReferenceBudget::TsvgReferenceBudget()
{
    if (ReferenceCount.Budgets++ == 0)
        ReferenceCount.Elements = 0;
}

TsvgReferenceBudget::~TsvgReferenceBudget()
{
    --ReferenceCount.Budgets;
}

// The increment stands behind the Followed test, so elements drawn in their own place cost
// nothing. With a limit of 1000, the 1000th referenced element passes and the next one throws.
void TsvgReferenceBudget::Count()
{
    if (ReferenceCount.Followed > 0 && ++ReferenceCount.Elements > ReferenceBudget.load(std::memory_order_relaxed))
        throw Exception(TranslateString("Trop d'éléments référencés."));
}

// The test comes before the increment because a constructor that throws gets no destructor call:
// counting first would leave the depth one too high for the rest of the thread.
TsvgDrawDepth::TsvgDrawDepth()
{
    if (DrawDepth >= MaxDepth)
        throw Exception(TranslateString("Trop d'éléments référencés."));
    ++DrawDepth;
}

TsvgDrawDepth::~TsvgDrawDepth() { --DrawDepth; }

TsvgFollowedReference::TsvgFollowedReference()
{
    ++ReferenceCount.Followed;
}

TsvgFollowedReference::~TsvgFollowedReference()
{
    --ReferenceCount.Followed;
}

// The list holds the address of this watch, so a watch has to stay where it was built until it
// ends.
TsvgElementWatch::TsvgElementWatch(const TsvgElement* Element) : FElement(Element) { ElementWatches.push_back(this); }

TsvgElementWatch::~TsvgElementWatch()
{
    // Watches end in the reverse order of their start.
    if (!ElementWatches.empty() && ElementWatches.back() == this)
        ElementWatches.pop_back();
    else
        std::erase(ElementWatches, this);
}

// Goes through the whole list without stopping, since several nested calls may be watching the
// same element.
void TsvgElementWatch::Forget(const TsvgElement* Element)
{
    for (TsvgElementWatch* W : ElementWatches)
        if (W->FElement == Element)
            W->FElement = nullptr;
}

// The match is exact, case included; an unknown name gives svgonNothing.
TsvgEvent StrToSvgEvent(std::string_view Name)
{
    for (std::size_t I = 0; I < SvgEventNames.size(); ++I)
        if (SvgEventNames[I] == Name)
            return static_cast<TsvgEvent>(I);
    return svgonNothing;
}

// ---------------------------------------------------------------- listeners

void TsvgEventHandlerList::add(TsvgEvent Evt, const TNotifyEvent& Handler, bool UseCapture)
{
    // Each entry has its own allocation, so a pointer from Find stays good when the vector grows.
    // Duplicates are kept: a handler added twice runs twice, and each remove takes one away, the
    // earliest first.
    auto Entry = std::make_unique<TsvgEventHandler>();
    Entry->aEvent = Evt;
    Entry->aHandler = Handler;
    Entry->aUseCapture = UseCapture;
    FItems.push_back(std::move(Entry));
}

// aUseCapture takes no part in the match, so a handler is found whichever way it was added.
TsvgEventHandler* TsvgEventHandlerList::Find(TsvgEvent Evt, const TNotifyEvent& Handler) const
{
    for (const auto& Entry : FItems)
        if (Entry->aEvent == Evt && Entry->aHandler == Handler)
            return Entry.get();
    return nullptr;
}

void TsvgEventHandlerList::remove(TsvgEvent Evt, const TNotifyEvent& Handler)
{
    const TsvgEventHandler* Entry = Find(Evt, Handler);
    if (!Entry)
        return;
    // Compares addresses and not contents, so an equal entry further on stays in the list.
    std::erase_if(FItems, [Entry](const auto& E) { return E.get() == Entry; });
}

void TsvgEventHandlerList::Execute(TObject* Sender, TsvgEvent Evt) const
{
    // A handler may add or remove listeners: walk by index over what is
    // there at each step.
    for (std::size_t I = 0; I < FItems.size(); ++I)
        if (FItems[I]->aEvent == Evt) {
            // Copied because the handler may remove its own entry, which would destroy the
            // function object while it runs.
            const TNotifyEvent Handler = FItems[I]->aHandler;
            Handler(Sender);
        }
}

// ---------------------------------------------------------------- element

TsvgElement::~TsvgElement()
{
    // The watches are cleared first, so that calls still on the stack see this element as gone.
    // The style element is then told to stop notifying an address that is about to die.
    TsvgElementWatch::Forget(this);
    if (fStyle)
        fStyle->RemoveFreeNotification(this);
}

// Drops the remembered style element when it is freed; the next StyleElement call then searches
// again.
void TsvgElement::Notification(TComponent* AComponent, TOperation Operation)
{
    TxmlItem::Notification(AComponent, Operation);
    if (Operation == opRemove && AComponent == fStyle)
        fStyle = nullptr;
}

TsvgElement* TsvgElement::OwnerElement() const
{
    // Null when the owner is no element, which is what ends the upward walks of ScanReference and
    // TransformChain.
    return dynamic_cast<TsvgElement*>(Owner());
}

TsvgDocument* TsvgElement::SvgDocument() const
{
    return dynamic_cast<TsvgDocument*>(GetDocument());
}

TsvgContainerElement* TsvgElement::Container() const
{
    // Starts at the owner, so a container asking for its container gets the one around it and
    // never itself.
    for (TComponent* O = Owner(); O; O = O->Owner())
        if (auto* C = dynamic_cast<TsvgContainerElement*>(O))
            return C;
    return nullptr;
}

// An element without an id attribute answers to an empty Id, unlike in getElementById, which needs
// the attribute to be there.
bool TsvgElement::HasId(std::string_view Id) const
{
    const TxmlAttribute* A = getAttByName("id");
    return A ? A->Value() == Id : Id.empty();
}

bool TsvgElement::Displayed() const
{
    const TxmlAttribute* A = getAttByName("display");
    return !A || A->Value() != "none";
}

TsvgElement* TsvgElement::FindReference(std::string_view Id)
{
    // Within a rendering each scope answers an id once: the search through
    // the definitions of the top element is not made again for every shape.
    TsvgStyleCache* Cache = TsvgStyleCache::Active();
    if (!Cache)
        return FindReferenceHere(Id);
    if (const auto Known = Cache->References.find(TsvgStyleCache::TReferenceView(this, Id));
        Known != Cache->References.end())
        return Known->second;
    TsvgElement* Found = FindReferenceHere(Id);
    // A null answer is stored too, so an unknown id is searched for once per scope. The search may
    // itself have added entries through the owners' FindReference, hence a fresh emplace instead
    // of reusing the earlier iterator.
    Cache->References.emplace(TsvgStyleCache::TReferenceKey(this, Id), Found);
    return Found;
}

// ---------------------------------------------------------------- id index

void TsvgIdIndex::Build(const TsvgDocument& Document)
{
    // Uses a stack of its own in place of recursion, so a deeply nested document does not use up
    // the call stack. Children are pushed last to first, which makes the first one come off first.
    FIds.clear();
    std::vector<TxmlItem*> Stack;
    for (int I = Document.Count() - 1; I >= 0; --I)
        if (TxmlItem* Item = Document.Items(I))
            Stack.push_back(Item);
    // In document order, so that each id's elements are too.
    while (!Stack.empty()) {
        TxmlItem* Item = Stack.back();
        Stack.pop_back();
        if (auto* E = dynamic_cast<TsvgElement*>(Item))
            if (const TxmlAttribute* A = E->getAttByName("id"); A && !A->Value().empty()) {
                auto& Elements = FIds[A->Value()];
                // Keeps up to one element more than MaxSharing: the extra one tells Find that the
                // id is shared too widely, and later ones are dropped to bound the list. With a
                // MaxSharing of 4, a fifth element is kept and a sixth is not.
                if (Elements.size() <= MaxSharing)
                    Elements.push_back(E);
            }
        // Items that are no SVG elements are not indexed, but their children are still visited.
        for (int I = Item->Count() - 1; I >= 0; --I)
            if (TxmlItem* Child = Item->Items(I))
                Stack.push_back(Child);
    }
}

// Answered tells two kinds of null apart. When true, null means that the referrer sees no such
// element; when false, the id is empty or too widely shared and the caller has to walk the tree
// itself.
TsvgElement* TsvgIdIndex::Find(const TsvgDocument& Document, const TsvgElement& Referrer, std::string_view Id,
                               bool& Answered)
{
    Answered = false;
    if (Id.empty())
        return nullptr;
    // Held over the rebuild and the lookup alike, since a rebuild from another thread would clear
    // the lists being read here.
    const std::lock_guard<std::mutex> Guard(FLock);
    // Read before the walk: a change made during it is seen at the next look.
    const std::uint64_t Generation = TxmlBase::TreeGeneration();
    if (!FBuilt || Generation != FGeneration) {
        Build(Document);
        FBuilt = true;
        FGeneration = Generation;
    }
    const auto Found = FIds.find(Id);
    if (Found == FIds.end()) {
        Answered = true;
        return nullptr;
    }
    const std::vector<TsvgElement*>& Elements = Found->second;
    if (Elements.size() > MaxSharing)
        return nullptr;
    Answered = true;
    // The scopes each element is seen from: its parent's, and that of the
    // parent of each definitions element holding it, through which the
    // walk searches whole subtrees.
    const auto Parent = [](const TsvgElement* E) { return dynamic_cast<const TsvgElement*>(E->Owner()); };
    std::vector<std::vector<const TsvgElement*>> Scopes(Elements.size());
    for (std::size_t I = 0; I < Elements.size(); ++I) {
        // An element directly under the document has no parent element and gets no scope;
        // ScanReference does not reach it from below either, as it lists only the children of
        // elements.
        const TsvgElement* Up = Parent(Elements[I]);
        if (!Up)
            continue;
        // For a gradient in a definitions element under the top svg, the scopes are the
        // definitions element (its parent) and the svg (the parent of that). A shape elsewhere
        // under the svg climbs to the svg and finds it there.
        Scopes[I].push_back(Up);
        for (; Up; Up = Parent(Up))
            if (dynamic_cast<const TsvgDefElement*>(Up))
                if (const TsvgElement* Above = Parent(Up))
                    Scopes[I].push_back(Above);
    }
    // The nearest scope up from the referrer that sees one of them answers
    // the first of those in document order.
    for (const TsvgElement* Scope = &Referrer; Scope; Scope = Parent(Scope))
        for (std::size_t I = 0; I < Elements.size(); ++I)
            if (std::find(Scopes[I].begin(), Scopes[I].end(), Scope) != Scopes[I].end())
                return Elements[I];
    return nullptr;
}

// ---------------------------------------------------------------- references

TsvgElement* TsvgElement::FindReferenceHere(std::string_view Id)
{
    // An element outside any SVG document has no index and goes straight to the walk.
    if (const TsvgDocument* Doc = SvgDocument()) {
        bool Answered = false;
        TsvgElement* Found = Doc->IdIndex().Find(*Doc, *this, Id, Answered);
        if (Answered)
            return Found;
    }
    return ScanReference(Id);
}

// Looks at each child in turn, and through the whole subtree of a definitions child, before asking
// the owner. TsvgIdIndex::Find reproduces these rules from its scopes, so a change to what is
// visible has to be made in both.
TsvgElement* TsvgElement::ScanReference(std::string_view Id)
{
    for (int I = 0; I < Count(); ++I) {
        auto* Child = dynamic_cast<TsvgElement*>(Items(I));
        if (!Child)
            continue;
        if (dynamic_cast<TsvgDefElement*>(Child)) {
            TsvgElement* Found = nullptr;
            std::vector<TsvgElement*> Stack{Child};
            while (!Stack.empty() && !Found) {
                TsvgElement* E = Stack.back();
                Stack.pop_back();
                if (E->HasId(Id)) {
                    Found = E;
                    break;
                }
                for (int J = E->Count() - 1; J >= 0; --J)
                    if (auto* D = dynamic_cast<TsvgElement*>(E->Items(J)))
                        Stack.push_back(D);
            }
            if (Found)
                return Found;
            continue;
        }
        if (Child->HasId(Id))
            return Child;
    }
    // Climbs through the owner's FindReference, so with an active cache each level keeps its
    // answer for the other elements below it.
    if (TsvgElement* O = OwnerElement())
        return O->FindReference(Id);
    return nullptr;
}

// An element without an outline adds nothing, yet BuildPaths still goes on to its children.
void TsvgElement::BuildPath(TdrawPath&, const TMatrix*) {}

// Spends the same budget and depth as Draw, so collecting outlines through references is bounded
// in the same way. Matrix goes to the children as it came.
void TsvgElement::BuildPaths(TdrawPath& Path, const TMatrix* Matrix)
{
    TsvgReferenceBudget::Count();
    const TsvgDrawDepth Depth;
    BuildPath(Path, Matrix);
    for (int I = 0; I < Count(); ++I)
        if (auto* Child = dynamic_cast<TsvgElement*>(Items(I)))
            Child->BuildPaths(Path, Matrix);
}

void TsvgElement::EndDraw(TdrawBitmap&, TcssPropertyList&, const TMatrix*) {}

void TsvgElement::BeginDraw(TdrawBitmap&, TcssPropertyList&, const TMatrix*) {}

// Tested here as well as in Draw, for a caller that draws the children alone.
void TsvgElement::DrawChildren(TdrawBitmap& Bitmap, TcssPropertyList& List, const TMatrix* Matrix)
{
    if (!Displayed())
        return;
    for (int I = 0; I < Count(); ++I)
        if (auto* Child = dynamic_cast<TsvgElement*>(Items(I)))
            Child->DrawItem(Bitmap, List, Matrix);
}

namespace {

// Cuts what an element draws, children included, by its own clip path for
// the scope: the path is in the element's user units, which the bitmap's
// transform and the element's transform chain (with a use element's
// position) carry into the bitmap.
class TOwnClip
{
public:
    TOwnClip(TsvgElement& Element, TdrawBitmap& Bitmap, const TMatrix* Matrix) : FBitmap(Bitmap)
    {
        const std::unique_ptr<TdrawPath> Path = Element.OwnClipPath();
        if (!Path)
            return;
        // Each Multiply adds a step that maps before those already there: a point takes the use
        // position first, then the chain, then the bitmap's transform. With a position of 10, a
        // chain that doubles and no bitmap transform, x = 5 goes to 15 and then to 30.
        TMatrix Device;
        Bitmap.getTransform(Device);
        if (const std::unique_ptr<TMatrix> Chain = Element.TransformChain(Matrix))
            Device.Multiply(*Chain);
        // A use element's position places its clip path as it places what
        // it draws (a viewport it draws takes its own place).
        if (auto* Use = dynamic_cast<TsvgUseElement*>(&Element);
            Use && !dynamic_cast<TsvgContainerElement*>(Use->Referenced())) {
            TMatrix Place;
            Place.ToPoint(Use->LengthToPixelsX(Use->GetAttribute("x", "0")),
                          Use->LengthToPixelsY(Use->GetAttribute("y", "0")));
            Device.Multiply(Place);
        }
        Path->Transform(Device);
        Bitmap.PushDeviceClip(*Path);
        FPushed = true;
    }
    ~TOwnClip()
    {
        if (FPushed)
            FBitmap.PopDeviceClip();
    }
    // A copy would pop the same clip a second time.
    TOwnClip(const TOwnClip&) = delete;
    TOwnClip& operator=(const TOwnClip&) = delete;

private:
    TdrawBitmap& FBitmap;
    bool FPushed = false;
};

} // namespace

void TsvgElement::Draw(TdrawBitmap& Bitmap, TcssPropertyList& List, const TMatrix* Matrix)
{
    // Cleared before the display test, so that an element hidden since the last rendering gives
    // its parent no stale bounds.
    fOwnBounds.reset();
    if (!Displayed())
        return;
    TsvgReferenceBudget::Count();
    const TsvgDrawDepth Depth;
    ++fHit;
    // Holds the starting tick while the element draws and the ticks spent, children included, once
    // it is done.
    fPTime = ReadCpuTicks();
    // Lives until Draw returns, so what EndDraw paints is clipped as well, and the clip is popped
    // when an exception passes through.
    std::optional<TOwnClip> Clip;
    if (ClipsWhenDrawn())
        Clip.emplace(*this, Bitmap, Matrix);
    // Stands outside the try: once it has returned, EndDraw runs even if a child throws, but a
    // BeginDraw that throws itself gets no EndDraw and must undo its own work.
    BeginDraw(Bitmap, List, Matrix);
    try {
        DrawChildren(Bitmap, List, Matrix);
    } catch (...) {
        fOwnBounds = ChildrenBounds();
        EndDraw(Bitmap, List, Matrix);
        fPTime = ReadCpuTicks() - fPTime;
        throw;
    }
    // What the children drew, in this element's units, each kept with it:
    // no walk down the tree. An element with an outline of its own puts
    // that in its place.
    fOwnBounds = ChildrenBounds();
    EndDraw(Bitmap, List, Matrix);
    fPTime = ReadCpuTicks() - fPTime;
}

void TsvgElement::DrawItem(TdrawBitmap& Bitmap, TcssPropertyList& List, const TMatrix* Matrix)
{
    Draw(Bitmap, List, Matrix);
}

std::optional<TGPRectF> TsvgElement::OwnBounds() const { return fOwnBounds; }

// Stays without a value when no child drew anything. An empty rectangle would instead pull the
// union towards the origin.
std::optional<TGPRectF> TsvgElement::ChildrenBounds() const
{
    std::optional<TGPRectF> All;
    for (int I = 0; I < Count(); ++I)
        if (const auto* Child = dynamic_cast<const TsvgElement*>(Items(I)))
            if (const std::optional<TGPRectF> B = Child->BoundsInParent())
                All = All ? UnionRectF(*All, *B) : *B;
    return All;
}

// Without a transform the element's units are its parent's, and the bounds go up unchanged.
std::optional<TGPRectF> TsvgElement::BoundsInParent() const
{
    const std::optional<TGPRectF> B = OwnBounds();
    const TxmlAttribute* Transform = getAttByName("transform");
    if (!B || !Transform || Transform->Value().empty())
        return B;
    try {
        return MappedBounds(ParsedTransform(Transform->Value()), *B);
    } catch (const Exception&) {
        // A transform that cannot be read drew nothing.
        return std::nullopt;
    }
}

void TsvgElement::MouseEvent(int Action, TGPPointF Pt, TShiftState Shift)
{
    const TsvgElementWatch Self(this);
    // Only this element's state is told that the point is outside. The children get the action as
    // it came, since each tests its own bounds and may reach beyond its parent's.
    RunMouseState(PtInRectF(Pt, GetBounds()) ? Action : svgMouseOutside);
    if (Self)
        MouseEventToChildren(Self, Action, Pt, Shift);
}

void TsvgElement::MouseEventToChildren(const TsvgElementWatch& Self, int Action, TGPPointF Pt, TShiftState Shift)
{
    // A handler may free a child, this element or an ancestor: the children
    // are counted afresh at each step, the one after a freed child takes its
    // place, and none is reached once this is gone.
    for (int I = 0; Self && I < Count(); ++I)
        if (auto* Child = dynamic_cast<TsvgElement*>(Items(I))) {
            const TsvgElementWatch Watch(Child);
            Child->MouseEvent(Action, Pt, Shift);
            if (!Watch)
                --I;
        }
}

// Follows the pointer through outside, inside and pressed. A click needs a press and a release
// with no leaving in between: going outside from msDown forgets the press, and a release on coming
// back fires mouse over and mouse up only.
void TsvgElement::RunMouseState(int Action)
{
    const TsvgElementWatch Self(this);
    switch (fMouseState) {
    case msOutSide:
        if (Action == svgMouseOutside)
            return;
        // The state is stored before the event fires, because the handler may free this element or
        // send it another mouse event.
        fMouseState = msInside;
        FireEvent(svgonMouseOver);
        if (!Self)
            return;
        FireEvent(Action == svgMousePress ? svgonMouseDown
                  : Action == svgMouseRelease ? svgonMouseUp
                                              : svgonMouseMove);
        return;
    case msInside:
        if (Action == svgMouseOutside) {
            fMouseState = msOutSide;
            FireEvent(svgonMouseOut);
        } else if (Action == svgMousePress) {
            fMouseState = msDown;
            FireEvent(svgonMouseDown);
        } else if (Action == svgMouseMove) {
            FireEvent(svgonMouseMove);
        }
        return;
    case msDown:
        if (Action == svgMouseOutside) {
            fMouseState = msOutSide;
            FireEvent(svgonMouseOut);
        } else if (Action == svgMouseRelease) {
            fMouseState = msInside;
            FireEvent(svgonMouseUp);
            if (Self)
                FireEvent(svgonClick);
        } else if (Action == svgMouseMove) {
            FireEvent(svgonMouseMove);
        }
        return;
    }
}

// The first hit in document order wins, with an outer element tried before those inside it; the
// children are asked only when the point misses this element's bounds.
TsvgElement* TsvgElement::ElementAtPoint(TGPPointF Pt)
{
    if (PtInRectF(Pt, GetBounds()))
        return this;
    for (int I = 0; I < Count(); ++I)
        if (auto* Child = dynamic_cast<TsvgElement*>(Items(I)))
            if (TsvgElement* Found = Child->ElementAtPoint(Pt))
                return Found;
    return nullptr;
}

// Searches this element and everything below it, without the scopes, cache or index that
// FindReference uses.
TsvgElement* TsvgElement::getElementById(std::string_view Id)
{
    const TxmlAttribute* A = getAttByName("id");
    if (A && A->Value() == Id)
        return this;
    for (int I = 0; I < Count(); ++I)
        if (auto* Child = dynamic_cast<TsvgElement*>(Items(I)))
            if (TsvgElement* Found = Child->getElementById(Id))
                return Found;
    return nullptr;
}

void TsvgElement::addEventListener(TsvgEvent Evt, const TNotifyEvent& Handler, bool UseCapture)
{
    if (!fEvents)
        fEvents = std::make_unique<TsvgEventHandlerList>();
    fEvents->add(Evt, Handler, UseCapture);
}

void TsvgElement::removeEventListener(TsvgEvent Evt, const TNotifyEvent& Handler)
{
    if (fEvents)
        fEvents->remove(Evt, Handler);
}

void TsvgElement::FireEvent(TsvgEvent Evt)
{
    // A handler may free this element or an ancestor: nothing of it is
    // touched once it is gone.
    const TsvgElementWatch Self(this);
    // The document hears of the event first, then the listeners in the order they were added, then
    // the animations among the direct children. In both loops Self is tested first, since the
    // other conditions read members of an element that may be gone.
    if (TsvgDocument* Doc = SvgDocument())
        Doc->DoEvent(this, Evt);
    for (int I = 0; Self && fEvents && I < fEvents->Count(); ++I)
        if (const TsvgEventHandler* Entry = fEvents->getEvent(I); Entry->aEvent == Evt) {
            const TNotifyEvent Handler = Entry->aHandler;
            Handler(this);
        }
    for (int I = 0; Self && I < Count(); ++I)
        if (auto* A = dynamic_cast<TsvgAnimatedElement*>(Items(I)))
            A->TriggerBegin(Evt);
}

// Opens the path that FinishPath closes; the figures added between the two calls make up the
// outline.
void TsvgElement::StartPath(TdrawBitmap& Bitmap, TcssPropertyList& List)
{
    ApplyStyle(Bitmap, List);
    Bitmap.BeginPath(fEndPathMode);
}

void TsvgElement::FinishPath(TdrawBitmap& Bitmap, const TMatrix* Matrix)
{
    const std::unique_ptr<TMatrix> M = TransformChain(Matrix);
    // The outline in the element's own units, before EndPath maps it.
    fOwnBounds.reset();
    // An empty path leaves the bounds without a value, so it does not widen the parent's.
    if (Bitmap.HasPath() && !Bitmap.Path().IsEmpty()) {
        TGPRectF Own;
        Bitmap.Path().GetBounds(Own);
        fOwnBounds = Own;
    }
    if (!fEndPathMode.Contains(epmStroke)) {
        Bitmap.EndPath(fEndPathMode, M.get(), fbounds);
        return;
    }
    // The stroke's outline is the same at each rendering unless the figures
    // or the pen change.
    if (!fStrokeMemo)
        fStrokeMemo = std::make_unique<TGPStrokeMemo>();
    // Detaches the memo even if EndPath throws, so the bitmap is not left pointing at memory owned
    // by this element.
    struct TMemoScope
    {
        TdrawBitmap& Bitmap;
        ~TMemoScope() { Bitmap.SetStrokeMemo(nullptr); }
    } Scope{Bitmap};
    Bitmap.SetStrokeMemo(fStrokeMemo.get());
    Bitmap.EndPath(fEndPathMode, M.get(), fbounds);
}

// Gives null when nothing transforms the element. The owner's chain comes first and the element's
// own transform is multiplied in after it, so its own maps first: under an owner that moves by 10,
// an element that doubles takes x = 3 to 6 and then to 16.
std::unique_ptr<TMatrix> TsvgElement::TransformChain(const TMatrix* Matrix) const
{
    std::unique_ptr<TMatrix> M;
    // An element placed by a reference leaves out its owners' transforms, as its place comes from
    // Matrix. The owners are given no matrix, so it is applied once, at the outermost call.
    TsvgElement* O = fPlacedByReference > 0 ? nullptr : OwnerElement();
    if (O && !dynamic_cast<TsvgContainerElement*>(O) && !dynamic_cast<TsvgUnDrawElement*>(O))
        M = O->TransformChain(nullptr);
    const std::string Transform = AttributeValue("transform");
    if (!Transform.empty()) {
        const TMatrix& Parsed = ParsedTransform(Transform);
        if (!M) {
            M = std::make_unique<TMatrix>();
            M->Assign(Parsed);
        } else {
            M->Multiply(Parsed);
        }
    }
    if (Matrix) {
        // The handed-down matrix places the whole chain (a use element's
        // position and transform): it maps last.
        auto Outer = std::make_unique<TMatrix>();
        Outer->Assign(*Matrix);
        if (M)
            Outer->Multiply(*M);
        M = std::move(Outer);
    }
    return M;
}

// Keeps the last matrix parsed, and the reference returned holds only until a call with another
// text.
const TMatrix& TsvgElement::ParsedTransform(std::string_view Text) const
{
    if (!fParsedTransform || fParsedTransformText != Text) {
        // Parsed into a new matrix first: if the text cannot be read, the exception leaves the old
        // matrix and its text still matching.
        auto Parsed = std::make_unique<TMatrix>();
        Parsed->SetAsText(Text);
        fParsedTransform = std::move(Parsed);
        fParsedTransformText = Text;
    }
    return *fParsedTransform;
}

// True says that the text has the url(#...) form, not that anything was found; Element may still
// be null. "url(#a)" is cut to "a)" and then to "a", while a missing parenthesis leaves the id
// empty.
bool TsvgElement::FindUrlReference(std::string_view Text, TsvgElement*& Element)
{
    Element = nullptr;
    if (!Text.starts_with("url(#"))
        return false;
    std::string_view Id = Text.substr(5);
    const std::size_t Close = Id.find(')');
    Id = Close == std::string_view::npos ? std::string_view() : Id.substr(0, Close);
    Element = FindReference(Id);
    return true;
}

// Takes the first style element among the children, looking inside definitions elements on the
// way.
TsvgStyleElement* TsvgElement::StyleElement()
{
    if (fStyle)
        return fStyle;
    // Within a rendering the answer, none included, holds for every look.
    TsvgStyleCache* Cache = TsvgStyleCache::Active();
    if (Cache)
        if (const auto Known = Cache->StyleElements.find(this); Known != Cache->StyleElements.end())
            return Known->second;
    for (int I = 0; I < Count() && !fStyle; ++I) {
        TxmlItem* Child = Items(I);
        if (auto* S = dynamic_cast<TsvgStyleElement*>(Child))
            fStyle = S;
        else if (auto* D = dynamic_cast<TsvgDefElement*>(Child))
            fStyle = D->StyleElement();
    }
    // A found element is kept across renderings, with a notification in case it is freed. A failed
    // search is remembered only in the rendering's cache, so a style element added later is still
    // found.
    if (fStyle)
        fStyle->FreeNotification(this);
    else if (Cache)
        Cache->StyleElements.emplace(this, nullptr);
    return fStyle;
}

// With no container around, the empty rectangle makes every percentage length come out as 0.
TGPRectF TsvgElement::ContainerViewBox() const
{
    if (const TsvgContainerElement* C = Container())
        return C->ViewBox();
    return TGPRectF{};
}

// ---- lengths

double TsvgElement::ParseNumber(std::string_view Text) const
{
    // The unit is read past and dropped.
    TdrawLengthUnit Unit;
    return StrToLength(Text, Unit);
}

double TsvgElement::ToPixelsX(double Value, TdrawLengthUnit Unit) const
{
    if (Unit == duUS)
        return Value;
    // A percentage is taken of the container's width here and of its height in ToPixelsY: 25% in a
    // view box 400 wide is 100.
    if (Unit == duPCT)
        return Value / 100 * ContainerViewBox().Width;
    return TDeviceCaps().ToHorzPixels(Value, Unit);
}

double TsvgElement::ToPixelsY(double Value, TdrawLengthUnit Unit) const
{
    if (Unit == duUS)
        return Value;
    if (Unit == duPCT)
        return Value / 100 * ContainerViewBox().Height;
    return TDeviceCaps().ToVertPixels(Value, Unit);
}

// For lengths with no direction of their own, such as a radius. A percentage refers to the
// diagonal divided by the square root of 2: 10% of a 300 by 400 view box gives sqrt((30 * 30 + 40
// * 40) / 2), about 35.4.
double TsvgElement::ToPixels(double Value, TdrawLengthUnit Unit) const
{
    if (Unit == duUS)
        return Value;
    if (Unit == duPCT) {
        const TGPRectF VB = ContainerViewBox();
        const double A = Value / 100 * VB.Width;
        const double B = Value / 100 * VB.Height;
        return std::sqrt((A * A + B * B) / 2);
    }
    // The same mean evens out differing horizontal and vertical resolutions; when both give 96,
    // the result is 96.
    const TDeviceCaps Caps;
    const double H = Caps.ToHorzPixels(Value, Unit);
    const double V = Caps.ToVertPixels(Value, Unit);
    return std::sqrt((H * H + V * V) / 2);
}

double TsvgElement::LengthToPixelsX(std::string_view Text) const
{
    TdrawLengthUnit Unit;
    const double V = StrToLength(Text, Unit);
    return ToPixelsX(V, Unit);
}

double TsvgElement::LengthToPixelsY(std::string_view Text) const
{
    TdrawLengthUnit Unit;
    const double V = StrToLength(Text, Unit);
    return ToPixelsY(V, Unit);
}

double TsvgElement::LengthToPixels(std::string_view Text) const
{
    TdrawLengthUnit Unit;
    const double V = StrToLength(Text, Unit);
    return ToPixels(V, Unit);
}
