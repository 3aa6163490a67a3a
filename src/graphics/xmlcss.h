#pragma once

// CSS style sheets: properties with typed multi-value content, compound
// selectors with combinators, rules, the style sheet with its lookups and
// cascade, and the parser that fills them (a state machine on the xml
// library's lexer engine, sharing tables built at unit start).

#include "lexengine.h"

#include "strlists.h"
#include "sysutils.h"
#include "units.h"
#include "variants.h"

#include <memory>
#include <string>
#include <string_view>
#include <vector>

class TStream;
class TxmlItem;
class TcssProperty;
class TcssPropertyList;
class TcssDocument;

enum TcssPropertyType { cssString, cssLiteral, cssNumber };
enum TcssPropertyAssignOpe { paoReplace, paoMult };
enum TcssSelectorOperator { soNone, soDescendant, soChild, soAdjacentSibling };
enum TcssSelectorAttributeOperator { saoNone, saoEqual, saoPartial, saoParticular };
enum TcssMergeMode { cssmReplace, cssmKeep };

// Class references: a class is known by the function that makes a default
// object of it, so a subclass (the SVG styles) gets its own objects made.
using TcssPropertyClass = TcssProperty* (*)();
struct TcssPropertyListClassInfo
{
    TcssPropertyList* (*Create)();
    TcssPropertyClass PropertyClass;
};
using TcssPropertyListClass = const TcssPropertyListClassInfo*;

RTL_DECLARE_EXCEPTION(EcssParser, Exception);

// One declaration: a name and one or more values.
class TcssProperty : public TObject
{
public:
    TcssProperty();
    TcssProperty(std::string_view iName, TcssPropertyType iType);
    // A copy made through Assign.
    explicit TcssProperty(const TcssProperty* itm);
    ~TcssProperty() override;
    TcssProperty(const TcssProperty&) = delete;
    TcssProperty& operator=(const TcssProperty&) = delete;

    int Count() const { return fCount; }
    // New slots are Unassigned.
    void SetCount(int Value);
    Variant getValues(int Index) const;
    // Value Index without a copy; null when out of range.
    const Variant* ValueAt(int Index) const
    {
        return Index >= 0 && Index < fCount ? &Values()[static_cast<std::size_t>(Index)] : nullptr;
    }
    // Grows the values to Index + 1 first when needed.
    void setValues(int Index, const Variant& iValue);
    Variant GetaValue() const { return getValues(0); }
    void SetaValue(const Variant& Value) { setValues(0, Value); }
    TcssPropertyAssignOpe AssignOpe() const { return fAssignOpe; }
    void SetAssignOpe(TcssPropertyAssignOpe Value) { fAssignOpe = Value; }
    bool isReference() const { return fisReference; }
    void SetisReference(bool Value) { fisReference = Value; }

    // Sets one Unassigned value. A subclass's constructor calls its own
    // override, as the base constructor reaches only this one.
    virtual void InitProperty();
    // Name, type and unit always; the values by this property's AssignOpe.
    virtual void Assign(const TcssProperty* Value);
    // "name:values;" with the values joined by ",".
    std::string AsText() const;

    std::string aName;
    TcssPropertyType aType = cssString;
    std::string aUnit;

    // Lists longer than this are shared by the copies Assign makes (a long
    // dash array inherited by every element of a document is kept once),
    // and copied only when one of them changes.
    static constexpr int SharedAbove = 8;

private:
    const Variant* Values() const { return fShared ? fShared->data() : fValues.data(); }
    // Makes the values this property's own again before a change.
    void Unshare();

    int fCount = 0;
    // The values, unless they are shared: then fShared holds them, and
    // fValues is empty.
    mutable std::vector<Variant> fValues;
    mutable std::shared_ptr<const std::vector<Variant>> fShared;
    TcssPropertyAssignOpe fAssignOpe = paoReplace;
    bool fisReference = false;
};

// One compound selector.
class TcssSelectorItem : public TObject
{
public:
    void AddClass(std::string_view Value);
    void AddAndClass(std::string_view Value);
    void AddPseudoClass(std::string_view Value);
    void AddAttribute(std::string_view aName, TcssSelectorAttributeOperator aOpe, std::string_view aValue);
    // Scores: 0 is no match.
    int Match(std::string_view iClassName, std::string_view iElementName, std::string_view iId) const;
    int Match(const TxmlItem* itm) const;
    // Attribute tests are not written.
    std::string AsString() const;

    std::string aElement;
    std::string aId;
    std::string aClasses;
    std::string aPseudoClasses;
    std::string aAttributes;
    TcssSelectorOperator aOperator = soNone;
};

// The compound selectors of one selector, left to right.
class TcssSelector : public TObject
{
public:
    TcssSelectorItem* AddItem();
    TcssSelectorItem* getItem(int Index) const { return FItems[static_cast<std::size_t>(Index)].get(); }
    int Count() const { return static_cast<int>(FItems.size()); }
    void Clear() { FItems.clear(); }
    int Match(const TxmlItem* itm) const;
    int Match(std::string_view iClassName, std::string_view iElementName, std::string_view iId) const;
    std::string AsString() const;

private:
    std::vector<std::unique_ptr<TcssSelectorItem>> FItems;
};

// The selector group of one rule.
class TcssSelectorList : public TObject
{
public:
    TcssSelector* AddSelector();
    TcssSelector* getItem(int Index) const { return FItems[static_cast<std::size_t>(Index)].get(); }
    int Count() const { return static_cast<int>(FItems.size()); }
    void Clear() { FItems.clear(); }
    // The best score of the selectors, 0 when there are none.
    int Match(const TxmlItem* itm) const;
    int Match(std::string_view iClassName, std::string_view iElementName, std::string_view iId) const;
    // One line per selector, each but the last followed by ",".
    void SaveToStrings(TStrings& ls) const;

private:
    std::vector<std::unique_ptr<TcssSelector>> FItems;
};

// One rule: its selectors and its properties, filed sorted under their
// lower-case names and owned.
class TcssPropertyList : public TStringList
{
public:
    static const TcssPropertyListClassInfo ClassRef;

    TcssPropertyList();
    ~TcssPropertyList() override;

    using TStringList::Add;
    using TStringList::Find;

    // The class of the properties this rule and its parser make.
    virtual TcssPropertyClass PropertyClass() const;
    void Clear() override;

    TcssSelector* AddSelector() { return fSelectors->AddSelector(); }
    TcssSelector* getSelector(int Index) const { return fSelectors->getItem(Index); }
    int SelectorCount() const { return fSelectors->Count(); }
    const TcssSelectorList& Selectors() const { return *fSelectors; }

    int Match(std::string_view iClassName, std::string_view iElementName, std::string_view iId) const
    {
        return fSelectors->Match(iClassName, iElementName, iId);
    }
    int Match(const TxmlItem* itm) const { return fSelectors->Match(itm); }

    TcssProperty* Find(std::string_view iName) const;
    TcssProperty* getItem(int Index) const;
    // Sets the type and value 0 of the named property, making it when absent.
    void Add(std::string_view iName, TcssPropertyType icssType, const Variant& iValue);
    // Takes Value: assigned over a property of the same name (and freed),
    // else filed as it is.
    void Add(TcssProperty* Value);
    // Parses declarations into this rule; errors are swallowed and the
    // declarations completed before one stay.
    void AddFromString(std::string_view Value);
    void setValue(std::string_view iName, const Variant& ivalue);
    Variant getValue(std::string_view iName, const Variant& idefault) const;
    void Merge(const TcssPropertyList* itm, TcssMergeMode iMode);
    // The selector lines, "{", one indented line per property, "}".
    void SaveToStrings(TStrings& ls) const;

private:
    std::unique_ptr<TcssSelectorList> fSelectors;
};

// A style sheet: its rules in document order, owned.
class TcssDocument : public TObject
{
public:
    TcssDocument();
    ~TcssDocument() override;
    TcssDocument(const TcssDocument&) = delete;
    TcssDocument& operator=(const TcssDocument&) = delete;

    // The class of the rules loading makes.
    virtual TcssPropertyListClass RuleClass() const;
    virtual void Clear();

    // Appends the rules of a style sheet; rules accumulate over loads. A
    // parse error keeps the rules completed before it, fills ErrInfos and
    // raises EcssParser.
    void LoadFromString(std::string_view iText);
    void LoadFromFile(std::string_view iFileName);

    // The best rule for an "element#id.class" text; nullptr when none.
    TcssPropertyList* Find(std::string_view iSelectors) const;
    TcssPropertyList* Match(std::string_view iClassName, std::string_view iElementName, std::string_view iId) const;
    TcssPropertyList* Match(const TxmlItem* itm) const;
    // The cascade: the best rules of itm and of each of its ancestors merged
    // into ls, from the top element down.
    void PopulateProperties(const TxmlItem* itm, TcssPropertyList& ls, TcssMergeMode iMode) const;
    void SaveToStrings(TStrings& ls) const;

    // Takes the rule.
    void Add(TcssPropertyList* Value);
    TcssPropertyList* getItem(int Index) const { return FItems[static_cast<std::size_t>(Index)].get(); }
    int Count() const { return static_cast<int>(FItems.size()); }

    const std::string& ErrInfos() const { return fErrInfos; }
    TlaTrace OnParserTrace;

private:
    std::vector<std::unique_ptr<TcssPropertyList>> FItems;
    std::string fErrInfos;
};

// A CSS parser for one text: style sheets into a document's rules, or
// declaration lists into one rule.
class TcssParser : public TLexAnalyser
{
public:
    TcssParser(TcssDocument* iDocument, TcssPropertyListClass icssValueListClass, TcssPropertyClass icssValueClass);
    ~TcssParser() override;

    // Switches to the declarations grammar, filling Rule (not owned).
    void SetDeclarations(TcssPropertyList* Rule);

    void ParseString(std::string_view iText);
    void ParseStream(TStream& iStream);
    void ParseFile(std::string_view iFileName);
    // Runs the grammar over the scanner; raises EcssParser on a syntax error.
    void Parse(TCustomScanner* Scanner);

    TcssDocument* Document() const { return FDocument; }
    void SetDocument(TcssDocument* Value) { FDocument = Value; }
    const std::string& ErrInfos() const { return FErrInfos; }
    TlaTrace OnLATrace;

    // The semantic actions of the two grammars.
    void smtSofItem(TLexAnalyser* Sender, int aToken, std::string_view Value);
    void smtSofSelector(TLexAnalyser* Sender, int aToken, std::string_view Value);
    void smtSofSelectorItem(TLexAnalyser* Sender, int aToken, std::string_view Value);
    void smtEofItem(TLexAnalyser* Sender, int aToken, std::string_view Value);
    void smtElementName(TLexAnalyser* Sender, int aToken, std::string_view Value);
    void smtClassName(TLexAnalyser* Sender, int aToken, std::string_view Value);
    void smtSelOpeAndClassName(TLexAnalyser* Sender, int aToken, std::string_view Value);
    void smtIdName(TLexAnalyser* Sender, int aToken, std::string_view Value);
    void smtPseudoClassName(TLexAnalyser* Sender, int aToken, std::string_view Value);
    void smtAttributeName(TLexAnalyser* Sender, int aToken, std::string_view Value);
    void smtAttributeOpeEqual(TLexAnalyser* Sender, int aToken, std::string_view Value);
    void smtAttributeOpePartial(TLexAnalyser* Sender, int aToken, std::string_view Value);
    void smtAttributeOpeParticular(TLexAnalyser* Sender, int aToken, std::string_view Value);
    void smtAttributeValue(TLexAnalyser* Sender, int aToken, std::string_view Value);
    void smtEndOfAttribute(TLexAnalyser* Sender, int aToken, std::string_view Value);
    void smtSelOpeDescendant(TLexAnalyser* Sender, int aToken, std::string_view Value);
    void smtSelOpeChild(TLexAnalyser* Sender, int aToken, std::string_view Value);
    void smtSelOpeSibling(TLexAnalyser* Sender, int aToken, std::string_view Value);
    void smtSofValue(TLexAnalyser* Sender, int aToken, std::string_view Value);
    void smtEofValue(TLexAnalyser* Sender, int aToken, std::string_view Value);
    void smtValueList(TLexAnalyser* Sender, int aToken, std::string_view Value);
    void smtValueList2(TLexAnalyser* Sender, int aToken, std::string_view Value);
    void smtSetValueString(TLexAnalyser* Sender, int aToken, std::string_view Value);
    void smtSetValueNumber(TLexAnalyser* Sender, int aToken, std::string_view Value);
    void smtSetValueNumberNeg(TLexAnalyser* Sender, int aToken, std::string_view Value);
    void smtSetValueNumber2(TLexAnalyser* Sender, int aToken, std::string_view Value);
    void smtSetValueNumber3(TLexAnalyser* Sender, int aToken, std::string_view Value);
    void smtSetValueNumber4(TLexAnalyser* Sender, int aToken, std::string_view Value);
    void smtSetValueUnit(TLexAnalyser* Sender, int aToken, std::string_view Value);
    void smtSetValueLiteral(TLexAnalyser* Sender, int aToken, std::string_view Value);

private:
    void SetNumber(std::string_view Value, bool Negate);
    void SetHexLiteral(char Prefix);
    // Frees the open value and a rule that no document has taken.
    void Discard();

    TcssDocument* FDocument;
    TcssPropertyList* fItem = nullptr;
    bool fOwnsItem = false;
    TcssSelector* fSelector = nullptr;
    TcssSelectorItem* fSelectorItem = nullptr;
    TcssProperty* fValue = nullptr;
    std::string fAttributeName;
    TcssSelectorAttributeOperator fAttributeOpe = saoNone;
    std::string fAttributeValue;
    std::string FErrInfos;
    TcssPropertyListClass fcssValueListClass;
    TcssPropertyClass fcssValueClass;
};

// The text with its comments removed: each "/*" up to and including the next
// "*/", or to the end when none follows.
std::string RemoveCssComments(std::string_view Text);

// Builds the shared token list, keyword list and the two transition tables.
extern const TUnit UnitXmlCss;
