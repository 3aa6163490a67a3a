/*
 * Converts the declaration texts of documented classes into short-lived registered items and
 * passes them to a caller's callback. Constructing an entry adds it to the global list, so the
 * unit's start routine has to run first. A query on the list finds an entry by class name; the
 * entry stores the caller's callback in fcbEnumMembers, then runs its own text enumeration, which
 * hands each text to PropertyText or MethodText. Those two build the item and call the stored
 * callback, so that field is the state shared between the two halves of an enumeration.
 */
#include "scrdocumentation.h"

#include "umethods.h"

#include "sysutils.h"
#include "ustring.h"

// Null outside the span between the unit's start and finish routines; those two own the list.
TintfDocumentationList* glbScriptDocumentationList = nullptr;

// ---------------------------------------------------------------- TIntfDocumentation

TIntfDocumentation::TIntfDocumentation(TScriptDocEntry iEntry, std::string_view iDocName,
                                       std::string_view iClassName, std::string_view iWikiName,
                                       std::string_view iWikiPostfix, std::string_view iClassTitle)
    : FEntry(iEntry), FName(iDocName), faClassName(iClassName), fWikiName(iWikiName), fWikiPostfix(iWikiPostfix),
      FTitle(iClassTitle)
{
    // The shorter constructors delegate to this one, so an entry is registered exactly once
    // whichever of them is used.
    Register();
}

TIntfDocumentation::TIntfDocumentation(TScriptDocEntry iEntry, std::string_view iClassName,
                                       std::string_view iWikiName, std::string_view iWikiPostfix,
                                       std::string_view iClassTitle)
    : TIntfDocumentation(iEntry, iClassName, iClassName, iWikiName, iWikiPostfix, iClassTitle)
{
}

TIntfDocumentation::TIntfDocumentation(TScriptDocEntry iEntry, std::string_view iDocName,
                                       std::string_view iClassName, std::string_view iClassTitle)
    : TIntfDocumentation(iEntry, iDocName, iClassName, iDocName, "", iClassTitle)
{
}

TIntfDocumentation::TIntfDocumentation(TScriptDocEntry iEntry, std::string_view iClassName,
                                       std::string_view iClassTitle)
    : TIntfDocumentation(iEntry, iClassName, iClassName, iClassName, "", iClassTitle)
{
}

TIntfDocumentation::~TIntfDocumentation() = default;

void TIntfDocumentation::Register()
{
    // The exception leaves the constructor, so without a list no entry comes into being.
    if (!glbScriptDocumentationList)
        throw Exception("Script documentation list not created: start its unit first");
    glbScriptDocumentationList->Add(this);
}

void TIntfDocumentation::enumMethods(TObject*, const TscrEnumMethodsCallBack&) {}

void TIntfDocumentation::enumProperties(TObject*, const TscrEnumPropertiesCallBack&) {}

// Reduces a declaration to the name typed in code: "property Count: Integer;" gives "Count", and
// "property Items[Index: Integer]: TItem;" gives "Items[". A text without the word "property "
// skips the first cut and is only shortened at its bracket and colon.
std::string TIntfDocumentation::PropertyCodeName(std::string_view iSignature)
{
    std::string Code(iSignature);
    // The cut is by position (9 characters, the length of "property "), so the word must open the
    // text.
    if (iSignature.find("property ") != std::string_view::npos) {
        // From the 10th character, without the last one (the ";").
        std::string_view Rest = iSignature.size() > 9 ? iSignature.substr(9) : std::string_view();
        // A text that ends right after "property " leaves nothing here, and remove_suffix on an
        // empty view is undefined.
        if (!Rest.empty())
            Rest.remove_suffix(1);
        Code = Trim(Rest);
    }
    // The bracket itself is kept, which marks the property as indexed. One that belongs to the
    // type, as in "X: array[0..3]", goes with the colon cut below, leaving "X".
    std::size_t Bracket = Code.find('[');
    if (Bracket != std::string::npos)
        Code.resize(Bracket + 1);
    std::size_t Colon = Code.find(':');
    if (Colon != std::string::npos)
        Code.resize(Colon);
    return Code;
}

// The last character tells whether arguments follow: a method Add with a positive descriptor count
// gives "Add(", one with a count of 0 gives "Add;".
std::string TIntfDocumentation::MethodCodeName(std::string_view iSignature)
{
    TMethodDescriptor Descriptor(iSignature);
    return Descriptor.MethodName() + (Descriptor.Count() > 0 ? "(" : ";");
}

void TIntfDocumentation::PropertyText(TObject* obj, std::string_view iSignature, TMethodParamStyle)
{
    // The whole text becomes the documentation name and the label stays empty, so the item's
    // GetDocLabel falls back on that name. The access style is not passed on.
    TIntfPtr<TRegisteredItem> Item(new TRegisteredItem(FEntry, ritProperty, iSignature, "", PropertyCodeName(iSignature)));
    fcbEnumMembers(obj, Item.Get());
}

void TIntfDocumentation::MethodText(TObject* obj, std::string_view iSignature)
{
    TIntfPtr<TRegisteredItem> Item(new TRegisteredItem(FEntry, ritMethod, iSignature, "", MethodCodeName(iSignature)));
    fcbEnumMembers(obj, Item.Get());
}

void TIntfDocumentation::enumMemberProperties(TObject* obj, const TscrEnumMembersCallBack& iCallBack)
{
    // Must be set before the enumeration starts, because PropertyText reads it for each text. It
    // stays set after the return.
    fcbEnumMembers = iCallBack;
    enumProperties(obj, TscrEnumPropertiesCallBack(this, &TIntfDocumentation::PropertyText));
}

void TIntfDocumentation::enumMemberMethods(TObject* obj, const TscrEnumMembersCallBack& iCallBack)
{
    fcbEnumMembers = iCallBack;
    enumMethods(obj, TscrEnumMethodsCallBack(this, &TIntfDocumentation::MethodText));
}

void TIntfDocumentation::enumMembers(TObject* obj, const TscrEnumMembersCallBack& iCallBack)
{
    // Each half stores the callback itself, so a descendant may override one without caring about
    // the other.
    enumMemberProperties(obj, iCallBack);
    enumMemberMethods(obj, iCallBack);
}

// ---------------------------------------------------------------- TintfDocumentationList

TintfDocumentationList::TintfDocumentationList(int iCapacity)
{
    // A negative capacity counts as 0; cast directly to size_t it would become a huge number and
    // reserve would throw.
    FItems.reserve(static_cast<std::size_t>(std::max(iCapacity, 0)));
}

TintfDocumentationList::~TintfDocumentationList()
{
    // Out of the list before any entry goes.
    std::vector<TIntfPtr<TIntfDocumentation>> Items;
    Items.swap(FItems);
}

void TintfDocumentationList::Add(TIntfDocumentation* Documentation)
{
    // Class names are not compared: a second entry for the same class is kept and can be reached
    // by index, while Find goes on answering the first.
    FItems.emplace_back(Documentation);
}

TIntfDocumentation* TintfDocumentationList::getintfDocumentation(int index) const
{
    // An index out of range answers null instead of raising.
    if (index < 0 || index >= Count())
        return nullptr;
    return FItems[static_cast<std::size_t>(index)].Get();
}

TIntfDocumentation* TintfDocumentationList::Find(std::string_view iClassName) const
{
    // The pointer returned is borrowed; the list's reference is what keeps the entry alive.
    for (const auto& Item : FItems)
        if (SameText(Item->scrClassName(), iClassName))
            return Item.Get();
    return nullptr;
}

void TintfDocumentationList::enumMembers(std::string_view iClassName, TObject* obj,
                                         const TscrEnumMembersCallBack& iCallBack) const
{
    if (TIntfDocumentation* Documentation = Find(iClassName))
        Documentation->enumMembers(obj, iCallBack);
}

void TintfDocumentationList::enumMemberMethods(std::string_view iClassName, TObject* obj,
                                               const TscrEnumMembersCallBack& iCallBack) const
{
    if (TIntfDocumentation* Documentation = Find(iClassName))
        Documentation->enumMemberMethods(obj, iCallBack);
}

void TintfDocumentationList::enumMemberProperties(std::string_view iClassName, TObject* obj,
                                                  const TscrEnumMembersCallBack& iCallBack) const
{
    if (TIntfDocumentation* Documentation = Find(iClassName))
        Documentation->enumMemberProperties(obj, iCallBack);
}

// ---------------------------------------------------------------- unit

namespace {

void InitializeScrDocumentation()
{
    // 64 is only reserved room; the list grows past it when needed.
    glbScriptDocumentationList = new TintfDocumentationList(64);
}

void FinalizeScrDocumentation()
{
    // The global is cleared before the delete runs, so code reached from an entry's destruction
    // sees no list rather than a dying one. A null list is fine here too.
    delete std::exchange(glbScriptDocumentationList, nullptr);
}

} // namespace

// Initialized at compile time, so the descriptor can be read whatever the order in which other
// source files run their static initializers.
constinit const TUnit UnitScrDocumentation = {"scrdocumentation", &InitializeScrDocumentation,
                                              &FinalizeScrDocumentation};
