#pragma once

// What the SVG unit's own sources share.

#include "gdipdraw.h"
#include "graphics.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

class TcssProperty;
class TcssPropertyList;
class TsvgDocument;
class TsvgElement;
class TsvgStyleElement;

// Builds and frees SvgStyleTable (the unit's start and end).
void BuildSvgStyleTable();
void FreeSvgStyleTable();

// Takes "clip-path" out of styles that a use element hands down: the use
// element's clip path cuts its drawing in its own units, and not again in
// those of what it draws.
void DropClipPath(TcssPropertyList& Props);

// Bounds the elements drawn or outlined through references ("use") in one
// rendering: a few bytes of references to references can ask for billions.
// The outermost budget on a thread counts for all the work inside it (nested
// documents included); past MaxReferencedElements (or the bound set by
// SetSvgReferenceBudget) the element about to be drawn raises "Too many
// referenced elements".
class TsvgReferenceBudget
{
public:
    static constexpr long MaxReferencedElements = 100000;

    TsvgReferenceBudget();
    ~TsvgReferenceBudget();
    TsvgReferenceBudget(const TsvgReferenceBudget&) = delete;
    TsvgReferenceBudget& operator=(const TsvgReferenceBudget&) = delete;

    // One element drawn or outlined; counted while a reference is followed.
    static void Count();
};

// One element being drawn or outlined, for its scope: past MaxDepth
// elements drawn inside one another (references followed included) the
// innermost raises "Too many referenced elements", so that a chain of
// references cannot exhaust the stack.
class TsvgDrawDepth
{
public:
    static constexpr int MaxDepth = 2000;

    TsvgDrawDepth();
    ~TsvgDrawDepth();
    TsvgDrawDepth(const TsvgDrawDepth&) = delete;
    TsvgDrawDepth& operator=(const TsvgDrawDepth&) = delete;
};

// Marks a reference followed for its scope (within a budget of its own when
// none is active).
class TsvgFollowedReference
{
public:
    TsvgFollowedReference();
    ~TsvgFollowedReference();
    TsvgFollowedReference(const TsvgFollowedReference&) = delete;
    TsvgFollowedReference& operator=(const TsvgFollowedReference&) = delete;

private:
    TsvgReferenceBudget FBudget;
};

// The drawing properties an element's style is made of (fill, stroke, their
// opacities, fonts...): how many there are.
constexpr std::size_t SvgDrawingPropertyCount = 22;

// What style gathering finds again and again: each element's style element
// (or that it has none), the attribute styles an element hands down to its
// children and gathers for itself, and the answers of reference look-ups.
// All of it follows from the trees alone (and the screen, for lengths in
// physical units): a document keeps its cache from one rendering to the
// next, and Validate empties it once any tree or the screen has changed.
// Serves while a TsvgStyleCacheScope makes it active on its thread.
class TsvgStyleCache
{
public:
    TsvgStyleCache();
    ~TsvgStyleCache();
    TsvgStyleCache(const TsvgStyleCache&) = delete;
    TsvgStyleCache& operator=(const TsvgStyleCache&) = delete;

    // The cache active on this thread, or null.
    static TsvgStyleCache* Active();

    // Empties the cache when a tree or the screen changed since it was
    // last validated.
    void Validate();

    std::unordered_map<const TsvgElement*, TsvgStyleElement*> StyleElements;
    std::unordered_map<const TsvgElement*, std::unique_ptr<TcssPropertyList>> Inherited;
    // An element's attribute styles (its ancestors' inherited ones and its
    // own), the drawing properties found in them, and whether a style
    // element serves it or an ancestor, and the document whose style
    // sheet would serve it.
    struct TGathered
    {
        std::unique_ptr<TcssPropertyList> Styles;
        std::array<const TcssProperty*, SvgDrawingPropertyCount> Drawing{};
        bool StyleElements = false;
        const TsvgDocument* Document = nullptr;
    };
    std::unordered_map<const TsvgElement*, TGathered> Gathered;
    // The properties Gathered holds: past MaxGatheredProperties an element
    // gathers for each rendering again, so that a document whose elements
    // inherit many declarations keeps no copy of them for each element.
    static constexpr std::size_t MaxGatheredProperties = std::size_t(1) << 18;
    std::size_t GatheredProperties = 0;
    // FindReference's answers by scope and id, looked up without making a
    // key.
    using TReferenceKey = std::pair<const TsvgElement*, std::string>;
    using TReferenceView = std::pair<const TsvgElement*, std::string_view>;
    struct TReferenceKeyHash
    {
        using is_transparent = void;
        std::size_t operator()(const TReferenceView& Key) const
        {
            return std::hash<const void*>()(Key.first) ^ (std::hash<std::string_view>()(Key.second) << 1);
        }
        std::size_t operator()(const TReferenceKey& Key) const
        {
            return (*this)(TReferenceView(Key.first, Key.second));
        }
    };
    struct TReferenceKeyEqual
    {
        using is_transparent = void;
        bool operator()(const TReferenceView& A, const TReferenceView& B) const { return A == B; }
        bool operator()(const TReferenceKey& A, const TReferenceView& B) const
        {
            return A.first == B.first && A.second == B.second;
        }
        bool operator()(const TReferenceView& A, const TReferenceKey& B) const { return (*this)(B, A); }
        bool operator()(const TReferenceKey& A, const TReferenceKey& B) const { return A == B; }
    };
    std::unordered_map<TReferenceKey, TsvgElement*, TReferenceKeyHash, TReferenceKeyEqual> References;

private:
    void Clear();

    std::uint64_t FGeneration = 0;
    TDeviceMetrics FScreen;
    const void* FTable = nullptr;
    bool FValidated = false;
};

// Makes a cache the active one on its thread for its scope (the one active
// before comes back after).
class TsvgStyleCacheScope
{
public:
    explicit TsvgStyleCacheScope(TsvgStyleCache& Cache);
    ~TsvgStyleCacheScope();
    TsvgStyleCacheScope(const TsvgStyleCacheScope&) = delete;
    TsvgStyleCacheScope& operator=(const TsvgStyleCacheScope&) = delete;

private:
    TsvgStyleCache* FOuter;
};

// The elements of a document by their "id", made once while its tree
// stands still, so that a reference is resolved without a walk through its
// scopes: a chain of references costs its length, not its square.
class TsvgIdIndex
{
public:
    // Ids that more elements share than this are left to the walk.
    static constexpr std::size_t MaxSharing = 16;

    // The element that a reference from Referrer to Id finds by the scope
    // rule of references (see TsvgElement::FindReference), or null;
    // Answered is false where the index cannot tell (the empty id, which
    // every element without an id matches, and an id widely shared).
    TsvgElement* Find(const TsvgDocument& Document, const TsvgElement& Referrer, std::string_view Id, bool& Answered);

private:
    struct THash
    {
        using is_transparent = void;
        std::size_t operator()(std::string_view Text) const { return std::hash<std::string_view>()(Text); }
    };
    void Build(const TsvgDocument& Document);

    std::mutex FLock;
    bool FBuilt = false;
    std::uint64_t FGeneration = 0;
    std::unordered_map<std::string, std::vector<TsvgElement*>, THash, std::equal_to<>> FIds;
};

// Follows an element through event handlers, which may free it or one of
// its ancestors: false once the element is gone. Watches belong to the
// thread that made them and see the elements freed on it.
class TsvgElementWatch
{
public:
    explicit TsvgElementWatch(const TsvgElement* Element);
    ~TsvgElementWatch();
    TsvgElementWatch(const TsvgElementWatch&) = delete;
    TsvgElementWatch& operator=(const TsvgElementWatch&) = delete;
    explicit operator bool() const { return FElement != nullptr; }
    // Called as an element goes.
    static void Forget(const TsvgElement* Element);

private:
    const TsvgElement* FElement;
};
