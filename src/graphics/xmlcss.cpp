/*
 * Parses CSS text into rules and finds the rules that apply to an XML item or to a class, element
 * and id name. Text passes through RemoveCssComments and a scanner into TcssParser, whose table
 * rows call the smt actions; these build a TcssPropertyList with its selectors and hand it to
 * TcssDocument at the closing brace. Matching goes down from document to rule, selector and
 * selector item, and gives a score in which 0 means no match. The token list and the two
 * transition tables are shared by all parsers, so InitializeXmlCss has to run before a parser is
 * constructed.
 */
#include "xmlcss.h"

#include "xmlitem.h"

#include "uq7tools.h"

#include "ustring.h"

#include <algorithm>
#include <utility>

namespace {

// Token numbers of the CSS grammar.
enum : int {
    tkIdentifier = LexIdentifierToken,
    tkString = 1,
    tkNumber = 2,
    tkEof = LexEofToken,
    tkLBrace = 10,
    tkRBrace = 11,
    tkSlash = 12,
    // Single and double quotes have separate token numbers, so a table state that takes a string
    // needs a row for both.
    tkString2 = 13,
    tkLBracket = 14,
    tkRBracket = 15,
    tkColon = 16,
    tkSemicolon = 17,
    tkComma = 20,
    tkPercent = 21,
    tkDot = 26,
    tkHash = 27,
    tkStar = 28,
    tkEqual = 29,
    tkGreater = 30,
    tkPlus = 31,
    tkPartial = 32,     // the keyword "~=", which the token list never lets through
    tkParticular = 33,  // the keyword "|=", likewise
    tkAt = 34,
    tkMinus = 35,
    tkDollar = 36,
};

// The value states the actions jump to.
constexpr int stAfterValue = 99;

constexpr TLexCharSet Letters = TLexCharSet::Range('A', 'Z') + TLexCharSet::Range('a', 'z');
constexpr TLexCharSet Digits = TLexCharSet::Range('0', '9');
constexpr TLexCharSet UnitChars = Letters + TLexCharSet("%");
constexpr TLexCharSet HexChars = Digits + TLexCharSet::Range('A', 'F') + TLexCharSet::Range('a', 'f');

// Shared by every parser and owned by this unit. They are null before InitializeXmlCss and after
// FinalizeXmlCss, which Parse checks before it starts.
TTokenList* CssTokens = nullptr;
TIdenList* CssIdens = nullptr;
TTransitionList* CssSheetTransitions = nullptr;
TTransitionList* CssDeclarationTransitions = nullptr;

// An empty test and "*" both mean no restriction, and such a test adds nothing to the score.
bool IsAny(const std::string& S)
{
    return S.empty() || S == "*";
}

// Gives one part more than there are separators, so empty parts are kept: "a,,b" gives "a", "" and
// "b", and an empty text gives one empty part. The parts are views into S, whose characters must
// outlive them.
std::vector<std::string_view> Split(std::string_view S, char Separator)
{
    std::vector<std::string_view> Parts;
    for (;;) {
        const std::size_t P = S.find(Separator);
        Parts.push_back(S.substr(0, P));
        if (P == std::string_view::npos)
            return Parts;
        S.remove_prefix(P + 1);
    }
}

// The blank-separated words of a class attribute.
void AddWords(std::string_view S, std::vector<std::string_view>& Words)
{
    // The casts to unsigned char keep bytes from 0x80 up, as in UTF-8 names, from comparing as
    // negative and being taken for blanks.
    std::size_t I = 0;
    while (I < S.size()) {
        while (I < S.size() && static_cast<unsigned char>(S[I]) <= ' ')
            ++I;
        const std::size_t Start = I;
        while (I < S.size() && static_cast<unsigned char>(S[I]) > ' ')
            ++I;
        if (I > Start)
            Words.push_back(S.substr(Start, I - Start));
    }
}

bool HasWord(const std::vector<std::string_view>& Words, std::string_view Word)
{
    return std::find(Words.begin(), Words.end(), Word) != Words.end();
}

// Classes holds alternatives separated by ",", and one that holds is enough. An alternative such
// as "a.b" needs all its names, each of which may stand on the item or on any ancestor. No token
// stands for a blank, so ".a .b" and ".a.b" reach the parser's table alike, and counting the
// ancestors lets both forms match.
bool ClassesHold(const std::string& Classes, const TxmlItem* itm)
{
    // Kept in a named string because OwnWords holds views into it.
    const std::string Own = itm->GetAttribute("class", {});
    std::vector<std::string_view> OwnWords;
    AddWords(Own, OwnWords);
    // The class attributes of the ancestors, gathered only when an
    // alternative joins names with ".".
    std::vector<std::string> Inherited;
    std::vector<std::string_view> AllWords;
    bool Gathered = false;
    for (std::string_view Alternative : Split(Classes, ',')) {
        // A single name is looked up on the item itself; ancestors do not count here.
        if (Alternative.find('.') == std::string_view::npos) {
            if (HasWord(OwnWords, Alternative))
                return true;
            continue;
        }
        if (!Gathered) {
            Gathered = true;
            // All strings are collected before any view is taken. A view taken inside this loop
            // could dangle when Inherited grows and moves its strings.
            for (const TxmlItem* P = itm->ItemParent(); P; P = P->ItemParent())
                Inherited.push_back(P->GetAttribute("class", {}));
            AllWords = OwnWords;
            for (const std::string& S : Inherited)
                AddWords(S, AllWords);
        }
        const std::vector<std::string_view> Names = Split(Alternative, '.');
        // With class "b" on the item and "a" on its parent, the alternative "a.b" holds, because
        // AllWords has both.
        if (std::all_of(Names.begin(), Names.end(), [&](std::string_view N) { return HasWord(AllWords, N); }))
            return true;
    }
    return false;
}

// An item without a parent is not a first child, so a root item fails the test.
bool IsFirstChild(const TxmlItem* itm)
{
    const TxmlItem* Parent = itm->ItemParent();
    return Parent && Parent->IndexOfItem(itm) == 0;
}

std::string Replaced(std::string S, char From, char To)
{
    std::replace(S.begin(), S.end(), From, To);
    return S;
}

// The default property factory, used when a parser is given no class of its own.
TcssProperty* NewProperty()
{
    return new TcssProperty;
}

TcssPropertyList* NewPropertyList()
{
    return new TcssPropertyList;
}

} // namespace

// ---------------------------------------------------------------------------
// TcssProperty

TcssProperty::TcssProperty()
{
    InitProperty();
}

// InitProperty leaves one empty value, so a property starts with Count 1 and index 0 can be
// written at once.
TcssProperty::TcssProperty(std::string_view iName, TcssPropertyType iType) : aName(iName), aType(iType)
{
    InitProperty();
}

TcssProperty::TcssProperty(const TcssProperty* itm)
{
    InitProperty();
    Assign(itm);
}

TcssProperty::~TcssProperty()
{
    SetCount(0);
}

// Gives this property its own copy of the values before a change. While fShared is set the values
// are in that block, which other properties may be reading, so every writer has to come through
// here first.
void TcssProperty::Unshare()
{
    if (!fShared)
        return;
    fValues.assign(fShared->begin(), fShared->end());
    fShared.reset();
}

void TcssProperty::SetCount(int Value)
{
    Value = std::max(Value, 0);
    // Dropping the block first spares Unshare from copying values that the resize would throw
    // away.
    if (fShared && Value == 0)
        fShared.reset();
    Unshare();
    fCount = Value;
    // Growing adds empty values at the end, shrinking cuts the last ones.
    fValues.resize(static_cast<std::size_t>(fCount));
}

// An index outside 0 to Count - 1 gives an empty Variant, not an error.
Variant TcssProperty::getValues(int Index) const
{
    if (Index < 0 || Index >= fCount)
        return {};
    return Values()[static_cast<std::size_t>(Index)];
}

// Writing past the end grows the list: index 3 on a property with one value makes Count 4, with
// empty values at 1 and 2. A negative index is ignored.
void TcssProperty::setValues(int Index, const Variant& iValue)
{
    if (Index < 0)
        return;
    if (Index >= fCount)
        SetCount(Index + 1);
    // Needed even when SetCount was not called, since the block may still be shared at this point.
    Unshare();
    fValues[static_cast<std::size_t>(Index)] = iValue;
}

void TcssProperty::InitProperty()
{
    SetCount(1);
}

// Takes name, type and unit from Value in every case. What happens to the values depends on the
// fAssignOpe of this property, not on that of the source, and fAssignOpe itself is not copied.
void TcssProperty::Assign(const TcssProperty* Value)
{
    if (!Value || Value == this)
        return;
    aName = Value->aName;
    aType = Value->aType;
    aUnit = Value->aUnit;
    if (fAssignOpe == paoReplace) {
        // Long lists are shared instead of copied, and Unshare makes the copy later if either side
        // changes. Lists of SharedAbove values or fewer are copied at once.
        if (Value->fCount > SharedAbove) {
            // The source's values move into a block both share.
            if (!Value->fShared) {
                // This changes the source although it is const: its values leave fValues for the
                // shared block. References into the source's fValues do not survive it.
                Value->fShared = std::make_shared<const std::vector<Variant>>(std::move(Value->fValues));
                Value->fValues.clear();
            }
            fValues.clear();
            fShared = Value->fShared;
            fCount = Value->fCount;
            return;
        }
        // An old shared block has to go, or it would go on standing for the values instead of the
        // ones copied next.
        fShared.reset();
        fCount = Value->fCount;
        fValues.assign(Value->Values(), Value->Values() + Value->fCount);
        return;
    }
    // The other assign mode multiplies value by value over the length both have. Values 2 and 3
    // assigned a single 10 become 20 and 3; the count of this property does not change.
    Unshare();
    const int Common = std::min(fCount, Value->fCount);
    for (int I = 0; I < Common; ++I) {
        const auto Index = static_cast<std::size_t>(I);
        fValues[Index] = fValues[Index] * Value->Values()[Index];
    }
}

// Writes name, colon, the values joined by "," and a semicolon. String values are put in double
// quotes.
std::string TcssProperty::AsText() const
{
    std::string Values;
    for (int I = 0; I < fCount; ++I) {
        if (I > 0)
            Values += ',';
        const Variant& V = *ValueAt(I);
        // An empty value still has its comma, so the positions of the later ones are kept: 1,
        // empty, 3 gives "1,,3".
        if (V.IsEmpty())
            continue;
        if (aType == cssString)
            Values += '"' + VarToStr(V) + '"';
        else
            Values += VarToStr(V);
    }
    return aName + ':' + Values + ';';
}

// ---------------------------------------------------------------------------
// TcssSelectorItem

void TcssSelectorItem::AddClass(std::string_view Value)
{
    // In aClasses a "," separates alternatives and a "." joins names that must all hold.
    // ClassesHold splits on these two characters, so a class name must not contain them.
    if (!aClasses.empty())
        aClasses += ',';
    aClasses += Value;
}

void TcssSelectorItem::AddAndClass(std::string_view Value)
{
    // Joins Value to the last alternative: "a,b" with "c" added becomes "a,b.c", which means a, or
    // b together with c.
    if (!aClasses.empty())
        aClasses += '.';
    aClasses += Value;
}

void TcssSelectorItem::AddPseudoClass(std::string_view Value)
{
    if (!aPseudoClasses.empty())
        aPseudoClasses += ',';
    aPseudoClasses += Value;
}

void TcssSelectorItem::AddAttribute(std::string_view aName, TcssSelectorAttributeOperator aOpe, std::string_view aValue)
{
    // The test is kept as text: the name alone, or the name followed by "=", "=+" or "=-" and the
    // value. With saoNone the value passed in is ignored.
    std::string Test(aName);
    switch (aOpe) {
    case saoNone:
        break;
    case saoEqual:
        Test += '=';
        Test += aValue;
        break;
    case saoPartial:
        Test += "=+";
        Test += aValue;
        break;
    case saoParticular:
        Test += "=-";
        Test += aValue;
        break;
    }
    if (!aAttributes.empty())
        aAttributes += ',';
    aAttributes += Test;
}

// Scores an item against plain names. It starts at 1 so that an item without restrictions still
// counts as a match, then adds 10 for the element, 100 for the class and 1000 for the id. One
// failed test makes the whole score 0. "p.note" asked with class note and element p gives 1 + 10 +
// 100 = 111.
int TcssSelectorItem::Match(std::string_view iClassName, std::string_view iElementName, std::string_view iId) const
{
    int Score = 1;
    if (!IsAny(aElement)) {
        if (iElementName != aElement)
            return 0;
        Score += 10;
    }
    if (!IsAny(aClasses)) {
        const std::vector<std::string_view> Alternatives = Split(aClasses, ',');
        // A joined alternative is compared as one text, so "a.b" is met by the class name "a.b"
        // and not by "a". Attributes and pseudo-classes play no part in this overload.
        if (!HasWord(Alternatives, iClassName))
            return 0;
        Score += 100;
    }
    if (!IsAny(aId)) {
        if (iId != aId)
            return 0;
        Score += 1000;
    }
    return Score;
}

// Uses the same weights as the overload for names, but reads them from the item. A null item gives
// 0, which TcssSelector::Match relies on when it steps past the root or the first sibling.
int TcssSelectorItem::Match(const TxmlItem* itm) const
{
    if (!itm)
        return 0;
    int Score = 1;
    if (!IsAny(aElement)) {
        if (itm->ItemName() != aElement)
            return 0;
        Score += 10;
    }
    if (!IsAny(aId)) {
        if (itm->GetAttribute("id", {}) != aId)
            return 0;
        Score += 1000;
    }
    if (!IsAny(aClasses)) {
        if (!ClassesHold(aClasses, itm))
            return 0;
        Score += 100;
    }
    // Attribute tests are kept for writing back, never matched.
    if (!aAttributes.empty())
        return 0;
    if (!aPseudoClasses.empty()) {
        for (std::string_view Name : Split(aPseudoClasses, ',')) {
            // "first-child" is the one pseudo-class that can hold; any other, such as "hover",
            // fails the item. The name is compared without regard to case, while element, id and
            // class names must agree exactly.
            if (!SameText(Name, "first-child") || !IsFirstChild(itm))
                return 0;
        }
        // Added once, however many pseudo-classes are listed.
        Score += 100;
    }
    return Score;
}

// Writes the parts in a fixed order, element, id, classes, pseudo-classes, whatever their order
// was in the sheet.
std::string TcssSelectorItem::AsString() const
{
    std::string S = aElement;
    if (!aId.empty())
        S += '#' + aId;
    if (!aClasses.empty())
        S += '.' + Replaced(aClasses, ',', '.');
    if (!aPseudoClasses.empty())
        S += ':' + Replaced(aPseudoClasses, ',', ':');
    return S;
}

// ---------------------------------------------------------------------------
// TcssSelector

TcssSelectorItem* TcssSelector::AddItem()
{
    FItems.push_back(std::make_unique<TcssSelectorItem>());
    return FItems.back().get();
}

// Walks the items from right to left while Current moves through the tree. An operator is stored
// on the item to its left, so the last item has none and is tested against itm itself. For "div >
// p" the p item is tested first, then the div item with soChild moves Current to the parent. The
// scores add up: 11 + 11 = 22.
int TcssSelector::Match(const TxmlItem* itm) const
{
    int Total = 0;
    const TxmlItem* Current = itm;
    for (auto It = FItems.rbegin(); It != FItems.rend(); ++It) {
        const TcssSelectorItem& Item = **It;
        int Score = 0;
        switch (Item.aOperator) {
        case soNone:
            Score = Item.Match(Current);
            break;
        case soDescendant:
            // The nearest matching ancestor is taken for good.
            for (Current = Current->ItemParent(); Current; Current = Current->ItemParent()) {
                Score = Item.Match(Current);
                if (Score != 0)
                    break;
            }
            break;
        // Goes up exactly one level. At the root Current becomes null, and the item scores 0.
        case soChild:
            Current = Current->ItemParent();
            Score = Item.Match(Current);
            break;
        case soAdjacentSibling: {
            const TxmlItem* Parent = Current->ItemParent();
            // Without a parent the index is -1 and for a first child it is 0. Both leave Current
            // null, so the item does not match.
            const int Index = Parent ? Parent->IndexOfItem(Current) : -1;
            Current = Index > 0 ? Parent->getItems(Index - 1) : nullptr;
            Score = Item.Match(Current);
            break;
        }
        }
        // Every item has to match. Leaving here also keeps Current valid for the next step,
        // because a null Current has just scored 0.
        if (Score == 0)
            return 0;
        Total += Score;
    }
    return Total;
}

// Knows one element and not its surroundings, so items with an operator, which describe ancestors
// or siblings, are skipped. "div p" is therefore found by the element name p alone and scores 11.
int TcssSelector::Match(std::string_view iClassName, std::string_view iElementName, std::string_view iId) const
{
    int Total = 0;
    for (const auto& Item : FItems) {
        if (Item->aOperator != soNone)
            continue;
        const int Score = Item->Match(iClassName, iElementName, iId);
        if (Score == 0)
            return 0;
        Total += Score;
    }
    return Total;
}

std::string TcssSelector::AsString() const
{
    std::string S;
    for (std::size_t I = 0; I < FItems.size(); ++I) {
        if (I > 0) {
            // The operator between two items belongs to the left one, hence the look at I - 1.
            switch (FItems[I - 1]->aOperator) {
            case soNone:
                break;
            case soDescendant:
                S += ' ';
                break;
            case soChild:
                S += " > ";
                break;
            case soAdjacentSibling:
                S += " + ";
                break;
            }
        }
        S += FItems[I]->AsString();
    }
    return S;
}

// ---------------------------------------------------------------------------
// TcssSelectorList

TcssSelector* TcssSelectorList::AddSelector()
{
    FItems.push_back(std::make_unique<TcssSelector>());
    return FItems.back().get();
}

// The selectors of a rule are alternatives, so the rule gets the score of its best one, or 0 if
// none matches.
int TcssSelectorList::Match(const TxmlItem* itm) const
{
    int Best = 0;
    for (const auto& Selector : FItems)
        Best = std::max(Best, Selector->Match(itm));
    return Best;
}

int TcssSelectorList::Match(std::string_view iClassName, std::string_view iElementName, std::string_view iId) const
{
    int Best = 0;
    for (const auto& Selector : FItems)
        Best = std::max(Best, Selector->Match(iClassName, iElementName, iId));
    return Best;
}

// One line for each selector, with a comma after all but the last.
void TcssSelectorList::SaveToStrings(TStrings& ls) const
{
    for (std::size_t I = 0; I < FItems.size(); ++I)
        ls.Add(FItems[I]->AsString() + (I + 1 < FItems.size() ? "," : ""));
}

// ---------------------------------------------------------------------------
// TcssPropertyList

const TcssPropertyListClassInfo TcssPropertyList::ClassRef = {&NewPropertyList, &NewProperty};

// The list owns its properties and keeps them sorted by lower-case name, with duplicates refused.
// Code that adds must look a name up first, as Add, setValue and Merge do.
TcssPropertyList::TcssPropertyList()
    : TStringList(/*AOwnsObjects=*/true), fSelectors(std::make_unique<TcssSelectorList>())
{
    // Keys are put in lower case before they are filed or searched, so an exact comparison is
    // enough.
    SetCaseSensitive(true);
    SetDuplicates(dupError);
    SetSorted(true);
}

TcssPropertyList::~TcssPropertyList()
{
    TStringList::Clear();
}

TcssPropertyClass TcssPropertyList::PropertyClass() const
{
    return &NewProperty;
}

// Removes the properties; the selectors of the rule stay.
void TcssPropertyList::Clear()
{
    TStringList::Clear();
}

// Looks a name up in any case and returns null when it is absent. The list keeps ownership of the
// result.
TcssProperty* TcssPropertyList::Find(std::string_view iName) const
{
    int Index;
    // The base class has to be named, since Find in this class hides the one that reports an
    // index.
    if (!TStringList::Find(LowerCase(iName), Index))
        return nullptr;
    return getItem(Index);
}

TcssProperty* TcssPropertyList::getItem(int Index) const
{
    return static_cast<TcssProperty*>(Objects(Index));
}

// Sets value 0 and the type of the named property, creating it if needed. On an existing property
// the unit and the values from index 1 on stay as they were.
void TcssPropertyList::Add(std::string_view iName, TcssPropertyType icssType, const Variant& iValue)
{
    if (TcssProperty* Existing = Find(iName)) {
        Existing->aType = icssType;
        Existing->setValues(0, iValue);
        return;
    }
    // The pointer holds the new property until the list has it, so an exception in between does
    // not leak it. setValue and Merge follow the same pattern.
    std::unique_ptr<TcssProperty> P(PropertyClass()());
    P->aName = iName;
    P->aType = icssType;
    P->setValues(0, iValue);
    AddObject(LowerCase(iName), P.get());
    P.release();
}

// Takes ownership of Value on every path. If the name exists already, the present property takes
// the contents through Assign and Value is deleted on return, so the caller must not use the
// pointer afterwards.
void TcssPropertyList::Add(TcssProperty* Value)
{
    if (!Value)
        return;
    std::unique_ptr<TcssProperty> Owned(Value);
    const std::string Key = LowerCase(Value->aName);
    int Index;
    if (TStringList::Find(Key, Index)) {
        getItem(Index)->Assign(Value);
        return;
    }
    // Absent: a sorted list files it where the search ended, without a
    // second search.
    if (Sorted())
        InsertItem(Index, Key, Value);
    else
        AddObject(Key, Value);
    // Given up only after the insert has succeeded.
    Owned.release();
}

// Reads bare declarations such as "color:red;width:5" into this list. Properties already present
// are updated through Add, and the last semicolon may be left out.
void TcssPropertyList::AddFromString(std::string_view Value)
{
    TcssParser P(nullptr, nullptr, PropertyClass());
    P.SetDeclarations(this);
    try {
        P.ParseString(RemoveCssComments(Value));
    } catch (const EcssParser&) {
        // A style attribute with a fault keeps what was read before it.
    }
}

// Unlike Add, this leaves the type of an existing property alone; a new one becomes a cssString.
void TcssPropertyList::setValue(std::string_view iName, const Variant& ivalue)
{
    if (TcssProperty* Existing = Find(iName)) {
        Existing->setValues(0, ivalue);
        return;
    }
    std::unique_ptr<TcssProperty> P(PropertyClass()());
    P->aName = iName;
    P->aType = cssString;
    P->setValues(0, ivalue);
    AddObject(LowerCase(iName), P.get());
    P.release();
}

// The default is for an absent property. One that exists with an empty value returns that empty
// value.
Variant TcssPropertyList::getValue(std::string_view iName, const Variant& idefault) const
{
    const TcssProperty* P = Find(iName);
    return P ? P->getValues(0) : idefault;
}

// Properties missing here are copied in every mode. Those present are overwritten with cssmReplace
// and otherwise kept. The source keeps its own objects, and merging a list into itself does
// nothing.
void TcssPropertyList::Merge(const TcssPropertyList* itm, TcssMergeMode iMode)
{
    if (!itm || itm == this)
        return;
    for (int I = 0; I < itm->Count(); ++I) {
        const TcssProperty* Source = itm->getItem(I);
        // The source's key is in lower case already, so it can be searched and filed as it is.
        const std::string Key = itm->Strings(I);
        int Index;
        if (!TStringList::Find(Key, Index)) {
            std::unique_ptr<TcssProperty> Copy(PropertyClass()());
            Copy->Assign(Source);
            AddObject(Key, Copy.get());
            Copy.release();
            continue;
        }
        if (iMode == cssmReplace)
            getItem(Index)->Assign(Source);
    }
}

void TcssPropertyList::SaveToStrings(TStrings& ls) const
{
    fSelectors->SaveToStrings(ls);
    ls.Add("{");
    for (int I = 0; I < Count(); ++I)
        ls.Add("  " + getItem(I)->AsText());
    ls.Add("}");
}

// ---------------------------------------------------------------------------
// TcssDocument

TcssDocument::TcssDocument() = default;

TcssDocument::~TcssDocument() = default;

TcssPropertyListClass TcssDocument::RuleClass() const
{
    return &TcssPropertyList::ClassRef;
}

void TcssDocument::Clear()
{
    FItems.clear();
}

// Adds the rules of the text to those already loaded; call Clear first to replace them. On a
// syntax error the rules completed before it stay in the document and the exception goes on to the
// caller.
void TcssDocument::LoadFromString(std::string_view iText)
{
    const TcssPropertyListClass Rules = RuleClass();
    TcssParser P(this, Rules, Rules->PropertyClass);
    P.OnLATrace = OnParserTrace;
    try {
        P.ParseString(RemoveCssComments(iText));
    } catch (const EcssParser&) {
        // Copied now, because the parser holding the message is destroyed when the exception
        // leaves this method.
        fErrInfos = P.ErrInfos();
        throw;
    }
}

void TcssDocument::LoadFromFile(std::string_view iFileName)
{
    TStringList Lines;
    Lines.LoadFromFile(iFileName);
    LoadFromString(Lines.Text());
}

// Splits at the first "." and then looks for "#" before it, so the id has to precede the class:
// "p#x.note" gives element p, id x and class note. Missing parts are passed on empty. The result
// belongs to the document, and is null if no rule matches.
TcssPropertyList* TcssDocument::Find(std::string_view iSelectors) const
{
    std::string_view ClassName;
    std::string_view Rest = iSelectors;
    if (const std::size_t Dot = iSelectors.find('.'); Dot != std::string_view::npos) {
        ClassName = iSelectors.substr(Dot + 1);
        Rest = iSelectors.substr(0, Dot);
    }
    std::string_view ElementName = Rest;
    std::string_view Id;
    if (const std::size_t Hash = Rest.find('#'); Hash != std::string_view::npos) {
        Id = Rest.substr(Hash + 1);
        ElementName = Rest.substr(0, Hash);
    }
    return Match(ClassName, ElementName, Id);
}

TcssPropertyList* TcssDocument::Match(std::string_view iClassName, std::string_view iElementName,
                                      std::string_view iId) const
{
    TcssPropertyList* Result = nullptr;
    int Best = 0;
    for (const auto& Rule : FItems) {
        const int Score = Rule->Match(iClassName, iElementName, iId);
        // ">=": among equal scores the later rule wins.
        if (Score != 0 && Score >= Best) {
            Best = Score;
            Result = Rule.get();
        }
    }
    return Result;
}

// Returns a single rule, the best for this item alone. PopulateProperties is the one that combines
// rules and takes ancestors into account.
TcssPropertyList* TcssDocument::Match(const TxmlItem* itm) const
{
    TcssPropertyList* Result = nullptr;
    int Best = 0;
    for (const auto& Rule : FItems) {
        const int Score = Rule->Match(itm);
        if (Score != 0 && Score >= Best) {
            Best = Score;
            Result = Rule.get();
        }
    }
    return Result;
}

// Collects the properties in force for an item, inherited ones included, into ls, which is not
// cleared first. A null item leaves ls as it is.
void TcssDocument::PopulateProperties(const TxmlItem* itm, TcssPropertyList& ls, TcssMergeMode iMode) const
{
    std::vector<const TxmlItem*> Chain;
    for (const TxmlItem* E = itm; E; E = E->ItemParent())
        Chain.push_back(E);
    std::vector<int> Scores(FItems.size());
    // Runs from the root down to the item. With cssmReplace the item's own rules therefore come
    // last and override what its ancestors set; in a mode that keeps present values the outermost
    // setting stays.
    for (auto It = Chain.rbegin(); It != Chain.rend(); ++It) {
        int Best = 0;
        for (std::size_t I = 0; I < FItems.size(); ++I) {
            Scores[I] = FItems[I]->Match(*It);
            Best = std::max(Best, Scores[I]);
        }
        if (Best == 0)
            continue;
        for (std::size_t I = 0; I < FItems.size(); ++I) {
            // At each level all rules sharing the best score are merged in sheet order, and lower
            // scores add nothing. With scores 11, 111 and 111 the first rule is left out, and
            // under cssmReplace the third overrides the second.
            if (Scores[I] == Best)
                ls.Merge(FItems[I].get(), iMode);
        }
    }
}

void TcssDocument::SaveToStrings(TStrings& ls) const
{
    for (const auto& Rule : FItems) {
        Rule->SaveToStrings(ls);
        ls.Add("");
    }
}

// The document takes ownership of the rule. Order matters, since later rules win ties in Match.
void TcssDocument::Add(TcssPropertyList* Value)
{
    if (Value)
        FItems.emplace_back(Value);
}

// ---------------------------------------------------------------------------
// TcssParser

TcssParser::TcssParser(TcssDocument* iDocument, TcssPropertyListClass icssValueListClass,
                       TcssPropertyClass icssValueClass)
    : TLexAnalyser(nullptr, CssSheetTransitions),
      FDocument(iDocument),
      fcssValueListClass(icssValueListClass),
      fcssValueClass(icssValueClass ? icssValueClass : &NewProperty)
{
}

TcssParser::~TcssParser()
{
    Discard();
}

// Switches the parser from whole sheets to bare declarations and has to be called before parsing.
// Rule stays the caller's: fOwnsItem is false, so Discard forgets it without deleting it.
void TcssParser::SetDeclarations(TcssPropertyList* Rule)
{
    Discard();
    SetTransitions(CssDeclarationTransitions);
    fItem = Rule;
    fOwnsItem = false;
}

// The text is scanned as given. Comments must be removed beforehand, because no table row accepts
// a "/".
void TcssParser::ParseString(std::string_view iText)
{
    TStringScanner Scanner(CssTokens, CssIdens, std::string(iText));
    Parse(&Scanner);
}

void TcssParser::ParseStream(TStream& iStream)
{
    TStreamScanner Scanner(CssTokens, CssIdens, iStream, nullptr);
    Parse(&Scanner);
}

void TcssParser::ParseFile(std::string_view iFileName)
{
    TFileScanner Scanner(CssTokens, CssIdens, iFileName);
    Parse(&Scanner);
}

void TcssParser::Parse(TCustomScanner* Scanner)
{
    if (!Transitions() || !CssTokens)
        throw Exception("The CSS tables are not built");
    // The first token is read before the analysis starts.
    Scanner->NextToken();
    Clear();
    SetScanner(Scanner);
    const int End = Analyse(OnLATrace);
    // Anything but the end state means that no row fitted the current token. The message is put
    // together here, while the state and the scanner still describe the place where the parse
    // stopped.
    if (End != LexEndState) {
        FErrInfos = "XML Parser Error Line:" + std::to_string(Scanner->Line()) + " State:" +
                    std::to_string(PredEtat()) + " token:" + Scanner->sToken() + " Expected:" + Expected();
    }
    SetScanner(nullptr);
    if (End == LexEndState)
        return;
    // Drops the unfinished property and, for a sheet, the unfinished rule. Rules handed to the
    // document and properties already in a caller's list remain.
    Discard();
    throw EcssParser(FErrInfos);
}

// Safe to repeat, since every pointer is reset. The selector pointers are just cleared, because
// the selectors belong to the rule.
void TcssParser::Discard()
{
    delete std::exchange(fValue, nullptr);
    if (fOwnsItem)
        delete fItem;
    fItem = nullptr;
    fOwnsItem = false;
    fSelector = nullptr;
    fSelectorItem = nullptr;
}

// Starts a rule at the first token of its selector, with one selector and one item ready. The
// actions for names write into fSelectorItem, so in the table this one comes before ElementName.
void TcssParser::smtSofItem(TLexAnalyser*, int, std::string_view)
{
    if (fOwnsItem)
        delete fItem;
    fItem = fcssValueListClass ? fcssValueListClass->Create() : new TcssPropertyList;
    fOwnsItem = true;
    fSelector = fItem->AddSelector();
    fSelectorItem = fSelector->AddItem();
}

// Runs at a comma between selectors: the same rule gets another alternative.
void TcssParser::smtSofSelector(TLexAnalyser*, int, std::string_view)
{
    if (!fItem)
        return;
    fSelector = fItem->AddSelector();
    fSelectorItem = fSelector->AddItem();
}

void TcssParser::smtSofSelectorItem(TLexAnalyser*, int, std::string_view)
{
    if (fSelector)
        fSelectorItem = fSelector->AddItem();
}

// Hands the finished rule to the document, which owns it from then on, or deletes it if there is
// no document. A list borrowed through SetDeclarations is only let go.
void TcssParser::smtEofItem(TLexAnalyser*, int, std::string_view)
{
    if (fOwnsItem) {
        if (FDocument)
            FDocument->Add(fItem);
        else
            delete fItem;
    }
    fItem = nullptr;
    fOwnsItem = false;
    fSelector = nullptr;
    fSelectorItem = nullptr;
}

void TcssParser::smtElementName(TLexAnalyser*, int, std::string_view Value)
{
    if (fSelectorItem)
        fSelectorItem->aElement = Value;
}

void TcssParser::smtClassName(TLexAnalyser*, int, std::string_view Value)
{
    if (fSelectorItem)
        fSelectorItem->AddClass(Value);
}

void TcssParser::smtSelOpeAndClassName(TLexAnalyser*, int, std::string_view Value)
{
    if (fSelectorItem)
        fSelectorItem->AddAndClass(Value);
}

void TcssParser::smtIdName(TLexAnalyser*, int, std::string_view Value)
{
    if (fSelectorItem)
        fSelectorItem->aId = Value;
}

void TcssParser::smtPseudoClassName(TLexAnalyser*, int, std::string_view Value)
{
    if (fSelectorItem)
        fSelectorItem->AddPseudoClass(Value);
}

void TcssParser::smtAttributeName(TLexAnalyser*, int, std::string_view Value)
{
    fAttributeName = Value;
    // "[name]" has no operator row to set this, so it must be reset here. A value left from an
    // earlier attribute then does no harm, since AddAttribute ignores it for saoNone.
    fAttributeOpe = saoNone;
}

void TcssParser::smtAttributeOpeEqual(TLexAnalyser*, int, std::string_view)
{
    fAttributeOpe = saoEqual;
}

void TcssParser::smtAttributeOpePartial(TLexAnalyser*, int, std::string_view)
{
    fAttributeOpe = saoPartial;
}

void TcssParser::smtAttributeOpeParticular(TLexAnalyser*, int, std::string_view)
{
    fAttributeOpe = saoParticular;
}

void TcssParser::smtAttributeValue(TLexAnalyser*, int, std::string_view Value)
{
    fAttributeValue = Value;
}

void TcssParser::smtEndOfAttribute(TLexAnalyser*, int, std::string_view)
{
    if (fSelectorItem)
        fSelectorItem->AddAttribute(fAttributeName, fAttributeOpe, fAttributeValue);
}

namespace {

// Stores the operator on the item just finished and moves on to a new one. Item is a reference, so
// the parser's fSelectorItem ends up on the new item and the next name goes there.
void AppendItem(TcssSelector* Selector, TcssSelectorItem*& Item, TcssSelectorOperator Operator)
{
    if (!Selector || !Item)
        return;
    Item->aOperator = Operator;
    Item = Selector->AddItem();
}

} // namespace

void TcssParser::smtSelOpeDescendant(TLexAnalyser*, int, std::string_view)
{
    AppendItem(fSelector, fSelectorItem, soDescendant);
}

void TcssParser::smtSelOpeChild(TLexAnalyser*, int, std::string_view)
{
    AppendItem(fSelector, fSelectorItem, soChild);
}

void TcssParser::smtSelOpeSibling(TLexAnalyser*, int, std::string_view)
{
    AppendItem(fSelector, fSelectorItem, soAdjacentSibling);
}

// Starts a property with the name before the colon. It stays in fValue, outside the rule, until
// smtEofValue, so a fault in its values leaves the rule without a half-read property.
void TcssParser::smtSofValue(TLexAnalyser*, int, std::string_view Value)
{
    delete fValue;
    fValue = fcssValueClass();
    fValue->aName = Value;
}

void TcssParser::smtEofValue(TLexAnalyser*, int, std::string_view)
{
    // fValue is emptied before the call because Add takes ownership; a later Discard must not
    // delete the property again.
    TcssProperty* Value = std::exchange(fValue, nullptr);
    if (fItem)
        fItem->Add(Value);
    else
        delete Value;
}

// Opens a slot for a further value, and the actions that set values write to the last slot. The
// first value needs no call since a property starts with one: "margin:1,2" stores 1 at index 0,
// the comma raises Count to 2, and 2 goes to index 1.
void TcssParser::smtValueList(TLexAnalyser*, int, std::string_view)
{
    if (fValue)
        fValue->SetCount(fValue->Count() + 1);
}

// Like smtValueList, for a "." after a value, but also marks the property as a reference.
void TcssParser::smtValueList2(TLexAnalyser*, int, std::string_view)
{
    if (!fValue)
        return;
    fValue->SetCount(fValue->Count() + 1);
    fValue->SetisReference(true);
}

void TcssParser::smtSetValueString(TLexAnalyser*, int, std::string_view Value)
{
    if (!fValue)
        return;
    fValue->aType = cssString;
    fValue->setValues(fValue->Count() - 1, Variant(Value));
}

// The digits come as the token and the unit is read on from the scanner: "12px" gives the number
// 12 and the unit "px", "50%" gives 50 and "%". The unit belongs to the property, so in a list the
// last number decides it.
void TcssParser::SetNumber(std::string_view Value, bool Negate)
{
    if (fValue) {
        const double Number = StrToFloatDot(Value);
        fValue->aType = cssNumber;
        fValue->setValues(fValue->Count() - 1, Variant(Negate ? -Number : Number));
    }
    // The unit: letters and "%", blanks skipped, up to the first other
    // character, which starts the next token.
    GotoWhileChars(stAfterValue, UnitChars, stAfterValue);
    if (fValue)
        fValue->aUnit = Scanner()->TokenString();
}

void TcssParser::smtSetValueNumber(TLexAnalyser*, int, std::string_view Value)
{
    SetNumber(Value, false);
}

void TcssParser::smtSetValueNumberNeg(TLexAnalyser*, int, std::string_view Value)
{
    SetNumber(Value, true);
}

// The dot was a token of its own, so ".5" arrives here as "5" and is read as "0.5".
void TcssParser::smtSetValueNumber2(TLexAnalyser*, int, std::string_view Value)
{
    if (!fValue)
        return;
    fValue->aType = cssNumber;
    fValue->setValues(fValue->Count() - 1, Variant(StrToFloatDot("0." + std::string(Value))));
}

// The prefix was a token of its own and the digits are read on from the scanner. "#ff00aa" is
// stored as that same text with type cssLiteral, not converted to a number.
void TcssParser::SetHexLiteral(char Prefix)
{
    GotoWhileChars(stAfterValue, HexChars, stAfterValue);
    if (!fValue)
        return;
    fValue->aType = cssLiteral;
    fValue->setValues(fValue->Count() - 1, Variant(Prefix + std::string(Scanner()->TokenString())));
}

void TcssParser::smtSetValueNumber3(TLexAnalyser*, int, std::string_view)
{
    SetHexLiteral('#');
}

void TcssParser::smtSetValueNumber4(TLexAnalyser*, int, std::string_view)
{
    SetHexLiteral('$');
}

void TcssParser::smtSetValueUnit(TLexAnalyser*, int, std::string_view Value)
{
    if (fValue)
        fValue->aUnit = Value;
}

void TcssParser::smtSetValueLiteral(TLexAnalyser*, int, std::string_view Value)
{
    // A copy, because the arguments of a function are appended to it.
    std::string Text(Value);
    // A function text such as "rgb(1, 2, 3)" is one literal, its blanks dropped.
    if (Scanner()->PeekNextChar(0) == '(') {
        GotoEndOfPairChars(stAfterValue, '(', ')', stAfterValue);
        Text += Scanner()->TokenString();
    }
    if (!fValue)
        return;
    fValue->aType = cssLiteral;
    fValue->setValues(fValue->Count() - 1, Variant(std::move(Text)));
}

// ---------------------------------------------------------------------------
// Comments and the shared tables

std::string RemoveCssComments(std::string_view Text)
{
    std::string S(Text);
    std::size_t P = S.find("/*");
    while (P != std::string::npos) {
        const std::size_t End = S.find("*/", P + 2);
        if (End == std::string::npos) {
            S.erase(P);
            break;
        }
        S.erase(P, End + 2 - P);
        // The join may form a new "/*" with the character before it.
        P = S.find("/*", P > 0 ? P - 1 : 0);
    }
    return S;
}

namespace {

void AddToken(TTokenType Type, int Token, std::string_view Label, const TLexCharSet& First, const TLexCharSet& Next)
{
    CssTokens->Add(std::make_unique<TLexToken>(Type, Token, Label, First, Next));
}

// A token of exactly one character: the set of characters that may follow is empty.
void AddChar(int Token, char C)
{
    const std::string Label(1, C);
    AddToken(tktNormal, Token, Label, TLexCharSet(Label), TLexCharSet());
}

void BuildTokens()
{
    // The order decides between tokens sharing a first character: the
    // identifier comes before "-" and "@", which therefore never occur.
    AddToken(tktString, tkString, "String", TLexCharSet("\""), TLexCharSet("\""));
    AddToken(tktString, tkString2, "String", TLexCharSet("'"), TLexCharSet("'"));
    // "-", "@" and "_" count as letters, so "font-size" and "@media" are single identifiers.
    AddToken(tktNormal, tkIdentifier, "Identifier", TLexCharSet("-@_") + Letters, TLexCharSet("-@_") + Letters + Digits);
    // The dot, the exponent letters and "-" may follow the first digit, so "1.5" and "1e-3" are
    // single tokens. A leading dot is not part of a number; the tables handle it through states 5
    // and 100.
    AddToken(tktNormal, tkNumber, "Number", Digits, Digits + TLexCharSet("-.Ee"));
    AddChar(tkLBrace, '{');
    AddChar(tkRBrace, '}');
    AddChar(tkSlash, '/');
    AddChar(tkLBracket, '[');
    AddChar(tkRBracket, ']');
    AddChar(tkColon, ':');
    AddChar(tkSemicolon, ';');
    AddChar(tkComma, ',');
    AddChar(tkPercent, '%');
    AddChar(tkDot, '.');
    AddChar(tkHash, '#');
    AddChar(tkDollar, '$');
    AddChar(tkStar, '*');
    AddChar(tkEqual, '=');
    AddChar(tkGreater, '>');
    AddChar(tkPlus, '+');
    AddChar(tkMinus, '-');
    AddChar(tkAt, '@');
    CssIdens->Add(tkPartial, "~=");
    CssIdens->Add(tkParticular, "|=");
}

using P = TcssParser;

// One table row: in State, on Token, go to Next and run up to two actions. Where both are given
// the second builds on the first, so their order matters.
struct TRow
{
    int State;
    int Token;
    int Next;
    TLexAction Action1 = nullptr;
    TLexAction Action2 = nullptr;
};

void AddRows(TTransitionList& List, std::initializer_list<TRow> Rows)
{
    for (const TRow& R : Rows)
        List.Add(std::make_unique<TTransition>(R.State, R.Token, R.Next, R.Action1, R.Action2));
}

// State 0 lies between rules, 1 and 11 follow an element or class name, 2 lies between
// declarations, 3 follows a property name, 4 expects a value and 99 follows one. "p.a{x:1}" runs
// through 0, 1, 10, 11, 2, 3, 4, 99 and back to 0. States 41 to 43 read what follows ">", 51 to 53
// what follows "+", 31 to 34 an attribute test. The value actions jump to stAfterValue, so state
// 99 must keep that number.
void BuildSheetTable(TTransitionList& T)
{
    const TLexAction SofItem = LexAction(&P::smtSofItem);
    const TLexAction ElementName = LexAction(&P::smtElementName);
    const TLexAction Descendant = LexAction(&P::smtSelOpeDescendant);
    const TLexAction Child = LexAction(&P::smtSelOpeChild);
    const TLexAction Sibling = LexAction(&P::smtSelOpeSibling);
    const TLexAction SofSelector = LexAction(&P::smtSofSelector);
    const TLexAction PseudoClass = LexAction(&P::smtPseudoClassName);
    const TLexAction IdName = LexAction(&P::smtIdName);
    const TLexAction ClassName = LexAction(&P::smtClassName);
    // After a comma the value is set from state 4. Without one, as in "1 2", the row itself opens
    // the slot and then sets the value, so both spellings give the same list.
    const TLexAction ValueList = LexAction(&P::smtValueList);
    AddRows(T, {
        {0, tkIdentifier, 1, SofItem, ElementName},
        {0, tkStar, 1, SofItem, ElementName},
        {0, tkDot, 10, SofItem},
        {0, tkHash, 12, SofItem},
        {0, tkLBracket, 31, SofItem},
        {0, tkEof, LexEndState},
        {1, tkLBrace, 2},
        {1, tkColon, 71},
        {1, tkIdentifier, 1, Descendant, ElementName},
        {1, tkStar, 1, Descendant, ElementName},
        {1, tkHash, 12},
        {1, tkDot, 10},
        {1, tkGreater, 41, Child},
        {1, tkPlus, 51, Sibling},
        {1, tkComma, 21, SofSelector},
        {1, tkLBracket, 31},
        {71, tkIdentifier, 1, PseudoClass},
        {21, tkIdentifier, 1, ElementName},
        {21, tkStar, 1, ElementName},
        {21, tkDot, 10},
        {21, tkHash, 12},
        {12, tkIdentifier, 1, IdName},
        {12, tkNumber, 1, IdName},
        {12, tkStar, 1, IdName},
        {10, tkIdentifier, 11, ClassName},
        {10, tkStar, 11, ClassName},
        {11, tkGreater, 41, Child},
        {11, tkPlus, 51, Sibling},
        {11, tkDot, 13},
        {11, tkLBrace, 2},
        {11, tkColon, 72},
        {11, tkComma, 21, SofSelector},
        {11, tkIdentifier, 61, Descendant, ElementName},
        {11, tkStar, 61, Descendant, ElementName},
        {11, tkHash, 62},
        {72, tkIdentifier, 11, PseudoClass},
        {13, tkIdentifier, 11, LexAction(&P::smtSelOpeAndClassName)},
        {62, tkIdentifier, 61, IdName},
        {62, tkNumber, 61, IdName},
        {62, tkStar, 61, IdName},
        {61, tkComma, 21, SofSelector},
        {61, tkLBrace, 2},
        {61, tkColon, 73},
        {73, tkIdentifier, 61, PseudoClass},
        {41, tkIdentifier, 1, ElementName},
        {41, tkDot, 42},
        {42, tkIdentifier, 1, ClassName},
        {41, tkHash, 43},
        {43, tkIdentifier, 1, IdName},
        {43, tkStar, 1, IdName},
        {43, tkNumber, 1, IdName},
        {51, tkIdentifier, 1, ElementName},
        {51, tkDot, 52},
        {52, tkIdentifier, 1, ClassName},
        {51, tkHash, 53},
        {53, tkIdentifier, 1, IdName},
        {53, tkStar, 1, IdName},
        {53, tkNumber, 1, IdName},
        {31, tkIdentifier, 32, LexAction(&P::smtAttributeName)},
        {32, tkRBracket, 1, LexAction(&P::smtEndOfAttribute)},
        {32, tkEqual, 33, LexAction(&P::smtAttributeOpeEqual)},
        {32, tkPartial, 33, LexAction(&P::smtAttributeOpePartial)},
        {32, tkParticular, 33, LexAction(&P::smtAttributeOpeParticular)},
        {33, tkString, 34, LexAction(&P::smtAttributeValue)},
        {33, tkString2, 34, LexAction(&P::smtAttributeValue)},
        {34, tkRBracket, 1, LexAction(&P::smtEndOfAttribute)},
        {2, tkIdentifier, 3, LexAction(&P::smtSofValue)},
        {2, tkRBrace, 0, LexAction(&P::smtEofItem)},
        {3, tkColon, 4},
        {4, tkString, 99, LexAction(&P::smtSetValueString)},
        {4, tkString2, 99, LexAction(&P::smtSetValueString)},
        {4, tkNumber, 99, LexAction(&P::smtSetValueNumber)},
        {4, tkDot, 5},
        {5, tkNumber, 99, LexAction(&P::smtSetValueNumber2)},
        {4, tkHash, 99, LexAction(&P::smtSetValueNumber3)},
        {4, tkDollar, 99, LexAction(&P::smtSetValueNumber4)},
        {4, tkIdentifier, 99, LexAction(&P::smtSetValueLiteral)},
        {4, tkPlus, 6},
        {6, tkNumber, 99, LexAction(&P::smtSetValueNumber)},
        {4, tkMinus, 7},
        {7, tkNumber, 99, LexAction(&P::smtSetValueNumberNeg)},
        {99, tkComma, 4, ValueList},
        {99, tkString, 99, ValueList, LexAction(&P::smtSetValueString)},
        {99, tkString2, 99, ValueList, LexAction(&P::smtSetValueString)},
        {99, tkNumber, 99, ValueList, LexAction(&P::smtSetValueNumber)},
        {99, tkHash, 99, ValueList, LexAction(&P::smtSetValueNumber3)},
        {99, tkIdentifier, 99, ValueList, LexAction(&P::smtSetValueLiteral)},
        {99, tkDot, 100, LexAction(&P::smtValueList2)},
        {100, tkNumber, 99, LexAction(&P::smtSetValueNumber2)},
        {100, tkIdentifier, 99, LexAction(&P::smtSetValueLiteral)},
        {99, tkSemicolon, 2, LexAction(&P::smtEofValue)},
        {99, tkRBrace, 0, LexAction(&P::smtEofValue), LexAction(&P::smtEofItem)},
    });
}

// The declaration part of the sheet table without selectors or braces, for lists set through
// SetDeclarations. State 0 takes the place of state 2, and the end of the text closes the last
// property as a semicolon would. A "." after a value must be followed by a number here and does
// not mark a reference.
void BuildDeclarationTable(TTransitionList& T)
{
    const TLexAction ValueList = LexAction(&P::smtValueList);
    AddRows(T, {
        {0, tkIdentifier, 3, LexAction(&P::smtSofValue)},
        {0, tkEof, LexEndState},
        {3, tkColon, 4},
        {4, tkString, 99, LexAction(&P::smtSetValueString)},
        {4, tkString2, 99, LexAction(&P::smtSetValueString)},
        {4, tkNumber, 99, LexAction(&P::smtSetValueNumber)},
        {4, tkDot, 5},
        {5, tkNumber, 99, LexAction(&P::smtSetValueNumber2)},
        {4, tkHash, 99, LexAction(&P::smtSetValueNumber3)},
        {4, tkIdentifier, 99, LexAction(&P::smtSetValueLiteral)},
        {4, tkPlus, 6},
        {6, tkNumber, 99, LexAction(&P::smtSetValueNumber)},
        {4, tkMinus, 7},
        {7, tkNumber, 99, LexAction(&P::smtSetValueNumberNeg)},
        {99, tkComma, 4, ValueList},
        {99, tkString, 99, ValueList, LexAction(&P::smtSetValueString)},
        {99, tkString2, 99, ValueList, LexAction(&P::smtSetValueString)},
        {99, tkNumber, 99, ValueList, LexAction(&P::smtSetValueNumber)},
        {99, tkDot, 100, ValueList},
        {100, tkNumber, 99, LexAction(&P::smtSetValueNumber2)},
        {99, tkHash, 99, ValueList, LexAction(&P::smtSetValueNumber3)},
        {99, tkIdentifier, 99, ValueList, LexAction(&P::smtSetValueLiteral)},
        {99, tkSemicolon, 0, LexAction(&P::smtEofValue)},
        {99, tkEof, LexEndState, LexAction(&P::smtEofValue)},
    });
}

// Also clears up after a partly failed start: deleting a null pointer does nothing, and each
// pointer is null again afterwards, so a second call is harmless.
void FinalizeXmlCss()
{
    delete std::exchange(CssDeclarationTransitions, nullptr);
    delete std::exchange(CssSheetTransitions, nullptr);
    delete std::exchange(CssIdens, nullptr);
    delete std::exchange(CssTokens, nullptr);
}

// Builds the tokens first and then both tables, calling Prepare on each once its rows are in. If a
// step throws, the parts built so far are freed and the exception goes on.
void InitializeXmlCss()
{
    try {
        CssTokens = new TTokenList;
        CssIdens = new TIdenList;
        BuildTokens();
        CssSheetTransitions = new TTransitionList;
        BuildSheetTable(*CssSheetTransitions);
        CssSheetTransitions->Prepare();
        CssDeclarationTransitions = new TTransitionList;
        BuildDeclarationTable(*CssDeclarationTransitions);
        CssDeclarationTransitions->Prepare();
    } catch (...) {
        FinalizeXmlCss();
        throw;
    }
}

} // namespace

// Offers the set-up and clean-up of the shared tables to the program under the unit's name.
const TUnit UnitXmlCss = {"xmlcss", &InitializeXmlCss, &FinalizeXmlCss};
