#pragma once

// What the SVG unit's own sources share.

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>

class TcssPropertyList;
class TsvgElement;
class TsvgStyleElement;

// Builds and frees SvgStyleTable (the unit's start and end).
void BuildSvgStyleTable();
void FreeSvgStyleTable();

// Bounds the elements drawn or outlined through references ("use") in one
// rendering: a few bytes of references to references can ask for billions.
// The outermost budget on a thread counts for all the work inside it (nested
// documents included); past MaxReferencedElements the element about to be
// drawn raises "Too many referenced elements".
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

// What style gathering finds again and again within one rendering, while
// the tree holds still: each element's style element (or that it has none),
// the attribute styles an element hands down to its children and the
// answers of reference look-ups. Active on its thread while it lives; the
// outermost one serves.
class TsvgStyleCache
{
public:
    TsvgStyleCache();
    ~TsvgStyleCache();
    TsvgStyleCache(const TsvgStyleCache&) = delete;
    TsvgStyleCache& operator=(const TsvgStyleCache&) = delete;

    // The cache of this thread's rendering, or null.
    static TsvgStyleCache* Active();

    std::unordered_map<const TsvgElement*, TsvgStyleElement*> StyleElements;
    std::unordered_map<const TsvgElement*, std::unique_ptr<TcssPropertyList>> Inherited;
    // FindReference's answers by scope and id.
    struct TReferenceKeyHash
    {
        std::size_t operator()(const std::pair<const TsvgElement*, std::string>& Key) const
        {
            return std::hash<const void*>()(Key.first) ^ (std::hash<std::string>()(Key.second) << 1);
        }
    };
    std::unordered_map<std::pair<const TsvgElement*, std::string>, TsvgElement*, TReferenceKeyHash> References;

private:
    TsvgStyleCache* FOuter;
};
