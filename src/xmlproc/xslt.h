#pragma once

// The XSLT processor. A stylesheet is an XML document whose elements are
// instruction objects (the element factory picks the class by tag), and
// Transform applies it to a source document, writing through a stack of
// output producers into a target document or, for the text method, a
// stream. Expressions and patterns are evaluated with XPath.
//
// Kept on purpose (stylesheets written for this processor rely on them):
// no default priorities by pattern (a template without "priority" has 0),
// equal priorities go to the earlier template, a regular template wins over
// every imported one, the precedence number plays no part among imports.

#include "xpath.h"

#include "xmldocument.h"
#include "xmlitem.h"

#include "xsltbudget.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

class TEncoding;
class TStream;
class TxslFallback;
class TxslParam;
class TxslProducer;
class TxslTransformer;
class TxslVariable;
class TxslWithParam;
struct TxslResultDocument;
struct TxslPattern;
struct TxslPatternPart;

enum TxslTemplateType {
    xtRegular, xtImported, xtBuildInRoot, xtBuildInAnyElement, xtBuildInAnyText, xtBuildInAnyAttribute,
    xtBuildInAnyComment, xtBuildInAnyProcessingInstruction
};
enum TxslMethod { xMethodXML, xMethodHTML, xMethodText };

// The XSLT 1.0 namespace.
inline constexpr std::string_view XslNameSpaceURI = "http://www.w3.org/1999/XSL/Transform";

// Templates nest by recursion (call-template, apply-templates); past this
// many calls a run fails, as libxslt's does by default (its "maxdepth").
// Bodies run as templates (xsl:if, xsl:when...) are no calls. A run whose
// levels hold more (literal result elements, nested instructions) may reach
// the end of its thread's stack first: it fails with the same error as soon
// as the stack left runs low, so no count of levels has to assume what a
// level takes.
inline constexpr int MaxTemplateNesting = 3000;
// Includes and imports nest by loading a stylesheet per level.
inline constexpr int MaxIncludeNesting = 64;

using TxslraceEvent = TMethod<void(TObject* Sender, const std::string& iMsg)>;
// May fill doc for the reference ihref itself and set done.
using TxslIncludeEvent = TMethod<void(TObject* Sender, TxmlDocument* doc, const std::string& ihref, bool& done)>;

// The object as a T when its class is T or a descendant: a dynamic_cast
// through the class tables, much cheaper on the node classes' deep trees.
template <class T>
T* NodeAs(TObject* Object)
{
    return Object && Object->InheritsFrom(&T::ClassInfo) ? static_cast<T*>(Object) : nullptr;
}

// An expression's query object, kept for its text while a run lasts.
struct TxslCachedPath
{
    std::unique_ptr<TxmlPath> Path;
    bool Busy = false;  // being evaluated: a nested evaluation makes its own
    // How a value is taken from the text, found on its first use: a
    // constant, ".", "$name" and "@name" are read without a query.
    enum TForm : std::uint8_t { fmUnknown, fmConstant, fmDot, fmVariable, fmAttribute, fmQuery };
    TForm Form = fmUnknown;
    Variant Constant;
};

// ---------------------------------------------------------------- stacks

struct TCurrentContext
{
    TIntfPtr<IxNode> Node;
    std::int32_t Position = 0;
    std::int32_t Last = 0;
};

class TCurrentStack : public TObject
{
public:
    int Count() const { return FCount; }
    void Push(IxNode* iCurrent, std::int32_t iPosition, std::int32_t iLast);
    // Push for a node the caller keeps alive until the matching Drop (the
    // set it walks holds it): no reference is taken for the entry.
    void PushHeld(IxNode* iCurrent, std::int32_t iPosition, std::int32_t iLast);
    // The top entry's node (nullptr when empty), removed.
    TIntfPtr<IxNode> Pop();
    // Removes the top entry.
    void Drop();
    IxNode* Top() const;
    std::int32_t TopPosition() const;
    std::int32_t TopLast() const;
    // Raises "CurrentStack index %d error" outside 0 to Count - 1.
    const TCurrentContext& Items(int Index) const;
    virtual void Clear();

protected:
    virtual void Grow();
    // Raises "CurrentStack capacity %d error" below Count or beyond the limit.
    void SetCapacity(int Value);
    // Raises "CurrentStack count %d error" below 0 or beyond the limit.
    void SetCount(int Value);

private:
    // Each entry's node is in FNodes; its Node in FList holds a reference
    // only for an entry pushed by Push (or read through Items).
    mutable std::vector<TCurrentContext> FList;
    std::vector<IxNode*> FNodes;
    int FCount = 0;
    int FCapacity = 0;
};

// A stack of objects it does not own.
template <class T>
class TxslNodeStack
{
public:
    void Push(T* Item) { FItems.push_back(Item); }
    T* Pop()
    {
        if (FItems.empty())
            return nullptr;
        T* Item = FItems.back();
        FItems.pop_back();
        return Item;
    }
    T* Top() const { return FItems.empty() ? nullptr : FItems.back(); }
    int Count() const { return static_cast<int>(FItems.size()); }

private:
    std::vector<T*> FItems;
};

// ---------------------------------------------------------------- instruction elements

// The base of every instruction element.
class TxslItem : public TxmlItem
{
public:
    static const TClassInfo ClassInfo;
    TClass ClassType() const override { return &ClassInfo; }
    explicit TxslItem(TComponent* AOwner) : TxmlItem(AOwner) {}

    // After Process the processor produces the element and text children
    // unless the instruction runs its body itself.
    virtual bool ProcessChildren() { return true; }
    virtual void Process(TxslTransformer& xslt);
    // The first direct child variable (or parameter) named exactly name.
    virtual TxslVariable* FindLocalVariable(std::string_view name, const TxslTransformer& xslt);
    // Its own, else that of the nearest enclosing instruction, and so up.
    TxslVariable* FindVariable(std::string_view aName, const TxslTransformer& xslt);
    // The first direct xsl:with-param child named exactly aName.
    TxslWithParam* FindWithParam(std::string_view aName);
    // The stylesheet this element belongs to.
    TxslTransformer* Transformer() const;
};

#define XSL_DECLARE_ITEM(Name, Base)                                          \
    class Name : public Base                                                  \
    {                                                                         \
    public:                                                                   \
        static const TClassInfo ClassInfo;                                    \
        TClass ClassType() const override { return &ClassInfo; }              \
        explicit Name(TComponent* AOwner) : Base(AOwner) {}                   \
    }

XSL_DECLARE_ITEM(TxslTransform, TxslItem);

class TxslTemplate : public TxslItem
{
public:
    static const TClassInfo ClassInfo;
    TClass ClassType() const override { return &ClassInfo; }
    explicit TxslTemplate(TComponent* AOwner) : TxslItem(AOwner) {}

    bool ProcessChildren() override { return false; }
    std::string Name() const { return GetAttribute("name", ""); }
    std::string Match() const { return GetAttribute("match", ""); }
    std::string Mode() const { return GetAttribute("mode", ""); }
    // "priority" read with "." as separator; raises the conversion error
    // for a text that is no number.
    double Priority() const;
    void SetPriority(double Value);
    TxslTemplateType TemplateType() const { return fTemplateType; }
    void SetTemplateType(TxslTemplateType Value) { fTemplateType = Value; }
    int Precedence() const { return fPrecedence; }
    void SetPrecedence(int Value) { fPrecedence = Value; }
    std::string TraceName() const;
    // The first descendant, depth first, whose local name is "fallback".
    TxslFallback* Fallback() const;
    void AssignContent(const TxmlItem* Source) override;
    void CopyNodeData(TxmlBase* Source) override;
    // Its parameters, then the variables of the innermost open frame.
    TxslVariable* FindLocalVariable(std::string_view name, const TxslTransformer& xslt) override;
    // The variable frames: one per run of the body.
    void PushFrame() { fVariables.emplace_back(); }
    bool HasFrame() const { return !fVariables.empty(); }
    // Registers Variable with the innermost frame; false when it is there
    // already (a loop's earlier pass).
    bool AddFrameVariable(TxslVariable* Variable);
    // Closes the innermost frame, freeing the instance of each variable
    // registered in it.
    void PopFrame(TxslTransformer& xslt);
    // The xsl:param children, listed once per run of xslt.
    const std::vector<TxslParam*>& Params(const TxslTransformer& xslt);
    // Declared at the top of the stylesheet (a template that is called),
    // rather than a body run as a template; read with Params.
    bool Declared() const { return FDeclared; }

private:
    TxslTemplateType fTemplateType = xtRegular;
    int fPrecedence = 0;
    std::vector<std::vector<TxslVariable*>> fVariables;
    std::vector<TxslParam*> FParams;
    std::uint32_t FParamsRun = 0;
    bool FDeclared = false;
};

// xsl:variable, and the base of xsl:param: one instance per evaluation,
// the top one being the value seen (a recursive template has one per level).
class TxslVariable : public TxslItem
{
public:
    static const TClassInfo ClassInfo;
    TClass ClassType() const override { return &ClassInfo; }
    explicit TxslVariable(TComponent* AOwner) : TxslItem(AOwner) {}

    bool ProcessChildren() override { return false; }
    // Computes the value, pushes an instance and registers with the running template.
    void Process(TxslTransformer& xslt) override;
    std::string Name() const { return GetAttribute("name", ""); }
    virtual std::string GetSelect() const { return GetAttribute("select", ""); }
    virtual void AllocInstance(TxslTransformer& xslt);
    void AllocInstance(TxslTransformer& xslt, const Variant& V);
    // Pops the top instance; nothing without one.
    void FreeInstance(TxslTransformer& xslt);
    // Frees the instance below the top one: the value of a loop's earlier
    // pass, which nothing can read any more.
    void FreeEarlierInstance(TxslTransformer& xslt);
    int InstanceCount() const { return static_cast<int>(FInstances.size()); }
    // Raise "TxslVariable %s has no instances" without one.
    Variant& CurrentInstance();
    const Variant& getValue() { return CurrentInstance(); }
    // What the budget was charged for the current instance (its text).
    std::int64_t CurrentCharge() const { return FCharged.empty() ? 0 : FCharged.back(); }
    void setValue(const Variant& aValue) { CurrentInstance() = aValue; }
    // Content with child elements gives a fragment, else "select", else the text.
    Variant ComputeValue(TxslTransformer& xslt);
    // Its name as it was when it joined its template's frame: looked up
    // by every reference to a variable.
    const std::string& FrameName() const { return FFrameName; }
    void SetFrameName() { FFrameName = Name(); }
    // A declaration at the stylesheet's top is evaluated once a run, when
    // a reference first needs it or else as the run begins, so that one
    // may refer to another declared after it. Run is the depth of the run
    // (a run within a run evaluates its own).
    void SetTopLevel() { FTopLevel = true; }
    bool TopLevelPending(int Run) const { return FTopLevel && FTopRun != Run; }
    bool TopLevelHeld(int Run) const { return FTopLevel && FTopRun == Run; }
    void SetTopRun(int Run) { FTopRun = Run; }
    bool Evaluating() const { return FEvaluating; }
    void SetEvaluating(bool Value) { FEvaluating = Value; }

private:
    // The bytes the run's budget was charged for what an instance holds.
    static std::int64_t HeldBytes(const Variant& V);

    std::vector<Variant> FInstances;
    std::vector<std::int64_t> FCharged;  // per instance, given back as it goes
    std::string FFrameName;
    int FTopRun = 0;  // the run depth whose top-level instance it holds, 0 for none
    bool FTopLevel = false;
    bool FEvaluating = false;
};

class TxslParam : public TxslVariable
{
public:
    static const TClassInfo ClassInfo;
    TClass ClassType() const override { return &ClassInfo; }
    explicit TxslParam(TComponent* AOwner) : TxslVariable(AOwner) {}

    void Process(TxslTransformer&) override {}
    // The caller's value when one was handed in, else the default.
    void AllocParamInstance(TxslTransformer& xslt);
    void SetCallValue(const Variant& Value) { fCallValue = Value; FHasCallValue = true; }
    void ClearCallValue() { fCallValue.Clear(); FHasCallValue = false; }

private:
    Variant fCallValue;
    bool FHasCallValue = false;
};

class TxslWithParam : public TxslItem
{
public:
    static const TClassInfo ClassInfo;
    TClass ClassType() const override { return &ClassInfo; }
    explicit TxslWithParam(TComponent* AOwner) : TxslItem(AOwner) {}

    bool ProcessChildren() override { return false; }
    std::string Name() const { return GetAttribute("name", ""); }
    // "select", else the trimmed text as an expression, else the content.
    Variant Value(TxslTransformer& xslt);
};

#define XSL_DECLARE_INSTRUCTION(Name, Base, Children)                         \
    class Name : public Base                                                  \
    {                                                                         \
    public:                                                                   \
        static const TClassInfo ClassInfo;                                    \
        TClass ClassType() const override { return &ClassInfo; }              \
        explicit Name(TComponent* AOwner) : Base(AOwner) {}                   \
        bool ProcessChildren() override { return Children; }                  \
        void Process(TxslTransformer& xslt) override;                         \
    }

XSL_DECLARE_INSTRUCTION(TxslCallTemplate, TxslItem, true);
XSL_DECLARE_INSTRUCTION(TxslApplyImports, TxslItem, false);
XSL_DECLARE_INSTRUCTION(TxslValueOf, TxslItem, true);
XSL_DECLARE_INSTRUCTION(TxslMessage, TxslTemplate, false);
XSL_DECLARE_INSTRUCTION(TxslForEach, TxslItem, false);
XSL_DECLARE_INSTRUCTION(TxslChoose, TxslItem, false);
XSL_DECLARE_INSTRUCTION(TxslWhen, TxslTemplate, true);
XSL_DECLARE_INSTRUCTION(TxslOtherwise, TxslTemplate, true);
XSL_DECLARE_INSTRUCTION(TxslAttributeSet, TxslItem, true);
XSL_DECLARE_INSTRUCTION(TxslElement, TxslItem, true);
// Its text is the output, untrimmed: read and written as it stands.
class TxslText : public TxslItem
{
public:
    static const TClassInfo ClassInfo;
    TClass ClassType() const override { return &ClassInfo; }
    explicit TxslText(TComponent* AOwner) : TxslItem(AOwner) { SetKeepsTextAsWritten(true); }
    bool ProcessChildren() override { return false; }
    void Process(TxslTransformer& xslt) override;
};
XSL_DECLARE_INSTRUCTION(TxslProcessingInstruction, TxslItem, true);
XSL_DECLARE_INSTRUCTION(TxslCopyOf, TxslItem, true);
#undef XSL_DECLARE_INSTRUCTION

class TxslIf : public TxslTemplate
{
public:
    static const TClassInfo ClassInfo;
    TClass ClassType() const override { return &ClassInfo; }
    explicit TxslIf(TComponent* AOwner) : TxslTemplate(AOwner) {}
    bool ProcessChildren() override { return false; }
    void Process(TxslTransformer& xslt) override;
    // "test", read once per run with the query entry it keeps (TestEntry):
    // the test runs once per node.
    const std::string& Test(TxslTransformer& xslt);
    TxslCachedPath& TestEntry() const { return *FTestEntry; }

private:
    std::string FTest;
    TxslCachedPath* FTestEntry = nullptr;
    std::uint32_t FReadRun = 0;
};

class TxslCopy : public TxslTemplate
{
public:
    static const TClassInfo ClassInfo;
    TClass ClassType() const override { return &ClassInfo; }
    explicit TxslCopy(TComponent* AOwner) : TxslTemplate(AOwner) {}
    bool ProcessChildren() override { return false; }
    void Process(TxslTransformer& xslt) override;

private:
    // "use-attribute-sets", read once per run.
    std::string FAttributeSets;
    std::uint32_t FReadRun = 0;
};

class TxslApplyTemplates : public TxslItem
{
public:
    static const TClassInfo ClassInfo;
    TClass ClassType() const override { return &ClassInfo; }
    explicit TxslApplyTemplates(TComponent* AOwner) : TxslItem(AOwner) {}
    bool ProcessChildren() override { return false; }
    void Process(TxslTransformer& xslt) override;
    // Strips, sorts, then transforms each node with the element as caller.
    void ApplyToNodeSet(TxslTransformer& xslt, TxmlNodeSet& set, std::string_view mode);

private:
    // "mode" and "select", read once per run, and the query object of the
    // select.
    std::string FMode, FSelect;
    bool FHasSelect = false;
    std::uint32_t FReadRun = 0;
    TxslCachedPath* FSelectPath = nullptr;
};

class TxslSort : public TxslItem
{
public:
    static const TClassInfo ClassInfo;
    TClass ClassType() const override { return &ClassInfo; }
    explicit TxslSort(TComponent* AOwner) : TxslItem(AOwner) {}
    // Read exactly as written: "number" and "qname" in any case, "ascending"
    // and "upper-first" exactly.
    TxSortDataType DataType() const;
    bool Ascending() const { return GetAttribute("order", "ascending") == "ascending"; }
    bool UpperFirst() const { return GetAttribute("case-order", "upper-first") == "upper-first"; }
    // Sorts the whole set by this key.
    static void SortNodeSet(TxslSort* sort, TxslTransformer& xslt, TxmlNodeSet& set);
    // Each direct xsl:sort child of Parent sorts the set in turn.
    static void SortByChildren(TxmlItem* Parent, TxslTransformer& xslt, TxmlNodeSet& set);
};

class TxslAttribute : public TxslTemplate
{
public:
    static const TClassInfo ClassInfo;
    TClass ClassType() const override { return &ClassInfo; }
    explicit TxslAttribute(TComponent* AOwner) : TxslTemplate(AOwner) {}
    void Process(TxslTransformer& xslt) override;
    // The content's text when it has child elements, else the trimmed text.
    std::string ComputeAttributeValue(TxslTransformer& xslt);
};

class TxslFallback : public TxslTemplate
{
public:
    static const TClassInfo ClassInfo;
    TClass ClassType() const override { return &ClassInfo; }
    explicit TxslFallback(TComponent* AOwner) : TxslTemplate(AOwner) {}
    void RunFallback(TxslTransformer& xslt);
};

class TxslNamespaceAlias : public TxslItem
{
public:
    static const TClassInfo ClassInfo;
    TClass ClassType() const override { return &ClassInfo; }
    explicit TxslNamespaceAlias(TComponent* AOwner) : TxslItem(AOwner) {}
    std::string oldID() const { return GetAttribute("stylesheet-prefix", ""); }
    std::string newID() const { return GetAttribute("result-prefix", ""); }
};

XSL_DECLARE_ITEM(TxslImport, TxslItem);
XSL_DECLARE_ITEM(TxslInclude, TxslItem);
XSL_DECLARE_ITEM(TxslComment, TxslItem);

// xsl:key: an index of each document looked up in (the source, a document
// that document() loaded, a fragment), built on its first look-up of a
// transformation and dropped at its end. Every xsl:key of one name adds to
// the index of the first.
class TxslKey : public TxslItem
{
public:
    static const TClassInfo ClassInfo;
    TClass ClassType() const override { return &ClassInfo; }
    explicit TxslKey(TComponent* AOwner);
    ~TxslKey() override;

    std::string name() const { return GetAttribute("name", ""); }
    std::string match() const { return GetAttribute("match", ""); }
    std::string use() const { return GetAttribute("use", ""); }
    // The nodes of Context's document indexed under KeyValue, the last
    // indexed first.
    Variant Evaluate(TxslTransformer& xslt, IxNode* Context, std::string_view KeyValue);
    // The nodes of Context's document indexed under the text of any node of
    // ANodeSet, in index order.
    Variant Evaluate(TxslTransformer& xslt, IxNode* Context, const TxmlNodeSet& ANodeSet);
    void Clear();
    // A run within a run indexes its own documents: the outer run's indexes
    // wait until it ends.
    void Suspend();
    void Resume();

private:
    struct TIndex;
    struct TIndexing;
    TIndex& IndexOf(TxslTransformer& xslt, IxNode* Context);
    void BuildIndex(TxslTransformer& xslt, TIndex& Index);
    bool IndexNode(void* Value, IxNode* Node);
    std::vector<std::unique_ptr<TIndex>> fKeys;
    std::vector<std::vector<std::unique_ptr<TIndex>>> FSuspended;
    // The top of Node's tree, and the parent it was last found for.
    IxNode* TreeTop(IxNode* Node);
    TIntfPtr<IxNode> FTopOf;
    IxNode* FTop = nullptr;
};

// xsl:number.
// What xsl:number at level "any" counts, found once for a tree while a run
// lasts: the rank of each of its nodes in document order (its items,
// attributes and children alike, the root first), with the node it was
// reached from. A run changes none of the trees it numbers (its source, the
// documents it loads, the fragments its variables hold once made).
struct TxslNodeRanks
{
    struct TRank
    {
        std::int64_t Rank;
        const IxNode* Parent;
    };
    TIntfPtr<IxNode> Root;  // held: a tree freed meanwhile is not taken for another
    std::unordered_map<const IxNode*, TRank> Ranks;
    bool Whole = true;  // false: a node met twice, ranks not used
};

// What xsl:number at levels "single" and "multiple" counts, found once for
// a parent while a run lasts: each element child's rank among the children
// of its name, up to itself.
struct TxslSiblingRanks
{
    TIntfPtr<IxNode> Parent;  // held, as TxslNodeRanks::Root
    int Count = 0;            // the parent's items when ranked
    std::unordered_map<const IxNode*, std::int64_t> Ranks;
};

class TxslNumber : public TxslItem
{
public:
    static const TClassInfo ClassInfo;
    TClass ClassType() const override { return &ClassInfo; }
    explicit TxslNumber(TComponent* AOwner) : TxslItem(AOwner) {}
    void Process(TxslTransformer& xslt) override;
    // The text of n by a format token: 1, 0..., a, A, i, I; others in decimal.
    static std::string FormatNumber(std::string_view token, std::int64_t n);
    // The same for any number, rounded to the nearest integer (halves to the
    // even one), written whole past the 64-bit range. Raises for NaN and the
    // infinities, which have no integer, naming the value.
    static std::string FormatValue(std::string_view token, double n);

private:
    std::vector<double> ComputeNumbers(TxslTransformer& xslt);
    [[noreturn]] static void NoIntegerError(double n, std::string_view Expression);
    std::int64_t CountSingle(TxslTransformer& xslt);
    std::int64_t CountAny(TxslTransformer& xslt);
    std::vector<std::int64_t> CountMultiple(TxslTransformer& xslt);
    std::int64_t CountSiblings(TxslTransformer& xslt, IxNode* node);
    // The same by walking the parent's items up to the node.
    std::int64_t CountSiblingsWalking(IxNode* Parent, IxNode* node);
    // The count of CountAny from the ranks of Current's tree; false when
    // they do not answer for it.
    bool RankedCount(TxslTransformer& xslt, IxNode* Current, std::int64_t& Count);
    IxNode* FindAncestor(IxNode* node, std::string_view names);
    std::vector<IxNode*> CollectAncestors(IxNode* node, std::string_view names);
    bool AddCountedNode(IxNode* node);
    bool ScanCounted(void* Value, IxNode* Node);

    std::vector<IxNode*> fNodes;
    std::unordered_map<const IxNode*, bool> FCounted;
    IxNode* fFrom = nullptr;
    bool FStopped = false;
    // Its attributes, read once per run: the instruction runs once per node.
    struct TAttribute
    {
        bool Present = false;
        std::string Value;
    };
    enum { naValue, naLevel, naCount, naFrom, naFormat, naAttributes };
    TAttribute FAttributes[naAttributes];
    std::uint32_t FReadRun = 0;
    void ReadAttributes(const TxslTransformer& xslt);
    // GetAttribute and HasAttribute of the attributes read.
    std::string Attribute(int Which, std::string_view Default) const
    {
        return FAttributes[Which].Present ? FAttributes[Which].Value : std::string(Default);
    }
    bool Has(int Which) const { return FAttributes[Which].Present; }
};

// xsl:decimal-format: the characters of format-number.
class TxslDecimalFormat : public TxslItem
{
public:
    static const TClassInfo ClassInfo;
    TClass ClassType() const override { return &ClassInfo; }
    explicit TxslDecimalFormat(TComponent* AOwner) : TxslItem(AOwner) {}

    std::string name() const { return GetAttribute("name", ""); }
    char32_t decimalSeparator() const { return CharOf("decimal-separator", U'.'); }
    char32_t groupingSeparator() const { return CharOf("grouping-separator", U','); }
    char32_t minusSign() const { return CharOf("minus-sign", U'-'); }
    std::string NaN() const;
    std::string infinity() const;
    char32_t percent() const { return CharOf("percent", U'%'); }
    char32_t permille() const { return CharOf("per-mille", U'%'); }
    char32_t zeroDigit() const { return CharOf("zero-digit", U'0'); }
    char32_t digit() const { return CharOf("digit", U'#'); }
    char32_t patternSeparator() const { return CharOf("pattern-separator", U';'); }

    static std::string DefaultNaN() { return "NaN"; }
    static std::string DefaultInfinity() { return "Infinity"; }
    static std::string DefaultConvert(double dd, std::string_view ff);
    std::string Convert(double dd, std::string_view ff) const;

private:
    // The first character of the attribute; Default when absent or empty.
    char32_t CharOf(std::string_view Attribute, char32_t Default) const;
};
XSL_DECLARE_ITEM(TxslPreserveSpace, TxslItem);
XSL_DECLARE_ITEM(TxslStripSpace, TxslItem);

// xsl:output; its class operations read an output element that may be nullptr.
class TxslOutput : public TxslItem
{
public:
    static const TClassInfo ClassInfo;
    TClass ClassType() const override { return &ClassInfo; }
    explicit TxslOutput(TComponent* AOwner) : TxslItem(AOwner) {}

    // Raises "Unsupported output method %s" for a value other than xml, html, text.
    static TxslMethod getMethod(const TxmlItem* Output);
    static std::string getEncoding(const TxmlItem* Output);
    static TClass GetOutputDocumentClass(const TxmlItem* Output);
    static std::string getDocTypeSystem(const TxmlItem* Output);
    static std::string getDocTypePublic(const TxmlItem* Output);
    static std::string getMediaType(const TxmlItem* Output);
    static bool getOmitXMLDeclaration(const TxmlItem* Output);
    static void setXMLDocumentProperties(const TxmlItem* Output, TxmlDocument& Doc);
    // The encoding of text output: the "encoding" attribute's when it is
    // given, else the 8-bit code page.
    static const TEncoding& TextEncoding(const TxmlItem* Output);
};

// xsl:document: a result written to its own file.
class TxslDocumentElement : public TxslTemplate
{
public:
    static const TClassInfo ClassInfo;
    TClass ClassType() const override { return &ClassInfo; }
    explicit TxslDocumentElement(TComponent* AOwner) : TxslTemplate(AOwner) {}
    void Process(TxslTransformer& xslt) override;
};

#undef XSL_DECLARE_ITEM

// ---------------------------------------------------------------- external parameters

struct TxslParameter
{
    std::string Name;
    Variant Value;
};

// Names compared without regard to ASCII case.
class TxslParameterList
{
public:
    // Sets the parameter of that name, adding it when absent.
    void Add(std::string_view Name, const Variant& Value);
    const TxslParameter* Find(std::string_view Name) const;
    int Count() const { return static_cast<int>(FItems.size()); }
    const TxslParameter& Items(int Index) const { return FItems.at(static_cast<std::size_t>(Index)); }
    void Clear() { FItems.clear(); }

private:
    std::vector<TxslParameter> FItems;
};

// ---------------------------------------------------------------- the transformer

class TxslTransformer : public TxmlDocument
{
public:
    static const TClassInfo ClassInfo;
    TClass ClassType() const override { return &ClassInfo; }

    explicit TxslTransformer(TComponent* AOwner);
    ~TxslTransformer() override;

    // Entry points. Without a stylesheet root both do nothing.
    // The text method into a stream; raises "Incompatible transformation
    // call, text method requiered" for another method.
    void Transform(TxmlDocument* iSource, TStream& oStream);
    // Into a document; raises "Incompatible transformation call, xml or html
    // method requiered" for the text method.
    void Transform(TxmlDocument* iSource, TxmlDocument* iTarget);

    TxslTransform* Root() const;
    std::string Id() const;
    double Version() const { return 1; }
    const std::string& Vendor() const { return fVendor; }
    void SetVendor(std::string_view Value) { fVendor = Value; }
    const std::string& VendorURL() const { return fVendorURL; }
    void SetVendorURL(std::string_view Value) { fVendorURL = Value; }
    // The output settings of the stylesheet's xsl:output.
    TxmlItem* Output() const { return fOutput; }
    TxslMethod Method() const { return TxslOutput::getMethod(fOutput); }
    std::string OutputEncoding() const { return TxslOutput::getEncoding(fOutput); }
    bool OmitXMLDeclaration() const { return TxslOutput::getOmitXMLDeclaration(fOutput); }
    std::string OutputMediaType() const { return TxslOutput::getMediaType(fOutput); }
    std::string DocTypeSystem() const { return TxslOutput::getDocTypeSystem(fOutput); }
    std::string DocTypePublic() const { return TxslOutput::getDocTypePublic(fOutput); }
    TClass OutputDocumentClass() const { return TxslOutput::GetOutputDocumentClass(fOutput); }
    // The encoding the text method writes with (read the stream back with it).
    const TEncoding& TextEncoding() const { return TxslOutput::TextEncoding(fOutput); }
    TxslParameterList& Parameters() { return fParameters; }
    void SetParameters(const TxslParameterList& Value) { fParameters = Value; }
    TxslIncludeEvent OnInclude;
    TxslraceEvent OnTrace;
    // The floor of this transformer's runs in place of the process's
    // (XslRunFloor), for each field above 0: a caller that runs trusted
    // stylesheets raises it.
    TxslRunLimits RunLimits() const { return FRunLimits; }
    void SetRunLimits(TxslRunLimits Value) { FRunLimits = Value; }

    // ---- the running transformation
    TxmlDocument* Source() const { return fSource; }
    IxNode* SourceRoot() const { return fSource; }
    void PushContext(IxNode* node, std::int32_t position, std::int32_t last);
    TIntfPtr<IxNode> PopContext();
    // The context of an instruction that walks a node set: the set keeps
    // the node alive until LeaveContext.
    void EnterContext(IxNode* node, std::int32_t position, std::int32_t last)
    {
        fCurrents.PushHeld(node, position, last);
    }
    void LeaveContext() { fCurrents.Drop(); }
    IxNode* CurrentNode() const { return fCurrents.Top(); }
    std::int32_t CurrentPosition() const { return fCurrents.TopPosition(); }
    std::int32_t CurrentLast() const { return fCurrents.TopLast(); }
    int ContextCount() const { return fCurrents.Count(); }
    // Counts the runs: what an instruction reads of its own attributes and
    // children once per run is read again in the next (the stylesheet may
    // have been edited in between, never during a run).
    std::uint32_t RunSerial() const { return FRunSerial; }
    void PushTemplate(TxslTemplate* item) { fTemplates.Push(item); }
    TxslTemplate* PopTemplate() { return fTemplates.Pop(); }
    TxslTemplate* CurrentTemplate() const { return fTemplates.Top(); }
    // The element whose expressions are being evaluated, as far as the run
    // knows: the current template, else the top-level declaration being
    // computed, else the stylesheet. A prefix is read in its scope.
    const TxmlItem* ExpressionScope() const;
    int TemplateCount() const { return fTemplates.Count(); }
    void PushProducer(std::unique_ptr<TxslProducer> producer);
    // The caller owns what it pops.
    std::unique_ptr<TxslProducer> PopProducer();
    TxslProducer* CurrentProducer() const { return fProducers.Top(); }
    int ProducerCount() const { return fProducers.Count(); }

    void TransformNode(TxslItem* caller, IxNode* node, std::string_view mode);
    TxslTemplate* ChooseTemplate(IxNode* node, std::string_view mode);
    bool MatchPattern(IxNode* node, std::string_view pattern);
    // The same for a pattern compiled once (for many nodes); the compiled
    // form lives until the run ends.
    const TxslPattern& CompilePattern(std::string_view pattern) { return CompiledPattern(pattern); }
    bool MatchPattern(IxNode* node, const TxslPattern& pattern);
    // Runs the body of a template (or of an instruction that runs one like
    // a template) in the current context.
    void ApplyTemplate(TxslTemplate* aTemplate, TxslItem* caller);
    // xsl:apply-imports: the other template's parameter values go along.
    void ApplyImportedTemplate(TxslTemplate* aTemplate, TxslTemplate* other);
    TxslTemplate* FindImportedTemplate();
    void RegisterVariable(TxslVariable* variable);
    // A top-level variable or parameter's value in this run, computed when
    // first asked for (an external parameter of its name takes its place);
    // a declaration that needs itself on the way raises.
    void EvaluateTopLevel(TxslVariable* variable);
    // ProduceNode for each element and text child of item.
    void ProduceBody(TxmlItem* item) { ProduceChildren(item, true); }
    // Content instantiated into a free-standing fragment, as a node set:
    // the fragment lives as long as the value.
    Variant InstantiateFragment(TxmlItem* item);
    // The text of item's content instantiated into a fragment.
    std::string InstantiateText(TxmlItem* item);
    void ProduceNode(IxNode* node);
    // The run's budget (see TxslRunBudget); each raises once the run passes
    // a limit. What the run keeps beside its nodes: a name, text or value of
    // Bytes bytes that a producer adds to the result, an entry of an index.
    void ChargeResult(std::int64_t Bytes) { FBudget.Charge(*this, Bytes); }
    // What it keeps no longer.
    void RefundResult(std::int64_t Bytes) { FBudget.Refund(Bytes); }
    // What the run's memory limit counts now, and the most it counted (of
    // the run going on, else of the last one).
    std::int64_t RunHeldBytes() const { return FBudget.Held(); }
    std::int64_t RunPeakBytes() const { return FBudget.Peak(); }
    // A text of Bytes bytes that a variable or parameter takes.
    void ChargeVariableText(std::size_t Bytes) { FBudget.ChargeVariable(*this, Bytes); }
    // One text of Bytes bytes being built (an attribute value template).
    void CheckText(std::size_t Bytes) { FBudget.CheckText(*this, Bytes); }
    // Work of Count steps: for an instruction that visits nodes of its own
    // (numbering, for one), one step per node visited.
    void ChargeSteps(std::int64_t Count) { FBudget.Steps(*this, Count); }

    Variant GetValueAsVariant(std::string_view text);
    // The same for the text of Entry, for an instruction that holds on to
    // its entry: no look-up of the text per node.
    // TruthOnly: only whether the value is true is asked (it may come as that Boolean).
    Variant GetValueAsVariant(TxslCachedPath& Entry, std::string_view text, bool TruthOnly = false);
    std::string GetValueAsString(std::string_view text);
    double GetValueAsFloat(std::string_view text);
    bool GetValueAsBoolean(std::string_view text);
    std::string ExpandAttributeValue(std::string_view text);
    std::unique_ptr<TxmlPath> NewPath(IxNode* node, std::int32_t position, std::int32_t last);
    std::unique_ptr<TxmlPath> CurrentPath();
    // Evaluates text on node with a query object kept per text, so that an
    // expression is scanned once per transformation, not once per node.
    Variant EvaluateExpression(std::string_view text, IxNode* node, std::int32_t position, std::int32_t last);
    Variant EvaluateExpression(TxslCachedPath& Entry, std::string_view text, IxNode* node, std::int32_t position,
                               std::int32_t last, bool TruthOnly = false);
    // EvaluateExpression for a text that is a location path or a union of
    // them: true with its nodes in Dest. False, Dest untouched, for another
    // expression.
    bool SelectNodes(std::string_view text, IxNode* node, std::int32_t position, std::int32_t last,
                     TxmlNodeSet& Dest);
    // The query object kept for a text until the run ends: an instruction
    // that evaluates the same text for every node holds on to its entry.
    using TCachedPath = TxslCachedPath;
    TCachedPath& CachedPath(std::string_view text);
    bool SelectNodes(TCachedPath& Entry, std::string_view text, IxNode* node, std::int32_t position,
                     std::int32_t last, TxmlNodeSet& Dest);
    // What an evaluation built on its way goes with it (EvaluateExpression,
    // SelectNodes); an instruction that keeps its value while templates run
    // (a selection) holds its nodes in its own scope with this.
    static void HoldResult(const TxmlNodeSet& Set);
    // A node set for the selection of an instruction, one per nesting level,
    // kept from one use to the next with its room; emptied when the
    // instruction is done with it.
    class TSelection
    {
    public:
        explicit TSelection(TxslTransformer& Owner);
        ~TSelection();
        TSelection(const TSelection&) = delete;
        TSelection& operator=(const TSelection&) = delete;
        TxmlNodeSet& Nodes() const { return *FNodes; }

    private:
        TxslTransformer& FOwner;
        TxmlNodeSet* FNodes;
    };
    // prefix:local with a prefix the stylesheet root binds: the extended name.
    std::string ExpandQName(std::string_view qname) const;
    // A variable's value in the current template or at the top level.
    bool ResolveVariable(const std::string& name, Variant& value);

    void Trace(std::string_view text);
    // Whether a trace handler listens: the texts are not built otherwise.
    bool Tracing() const { return OnTrace.Assigned(); }
    void IncTraceIndent() { ++FTraceDepth; }
    void DecTraceIndent() { --FTraceDepth; }
    static std::string NodeDescription(IxNode* node);
    static std::string VariantDescription(const Variant& value);
    static std::string FloatToText(double value);

    // Look-ups among the root's children: the first hit or nullptr.
    TxslTemplate* FindNamedTemplate(std::string_view name) const;
    TxslAttribute* FindNamedAttribute(std::string_view name) const;
    TxslAttributeSet* FindAttributeSet(std::string_view name) const;
    TxslKey* FindKey(std::string_view name) const;
    TxslDecimalFormat* FindDecimalFormat(std::string_view name) const;
    std::string NamespaceAlias(std::string_view prefix) const;
    // Whether the stylesheet declares any namespace alias: most do not, and
    // every literal result element asks.
    bool HasNamespaceAliases() const;
    // The room of a result producer's position stack, kept from one run to
    // the next: a deep result would otherwise fault it in anew each run.
    std::vector<TxmlBase*> TakePositionStore() { return std::exchange(FPositionStore, {}); }
    void KeepPositionStore(std::vector<TxmlBase*>&& Store)
    {
        if (Store.capacity() > FPositionStore.capacity())
            FPositionStore = std::move(Store);
    }
    // The namespace URI of Prefix as seen from the literal result element
    // Source in the stylesheet.
    std::string LiteralNameSpaceURI(const TxmlItem* Source, std::string_view Prefix) const;

    bool IsStripped(TxmlItem* element);
    bool IsExtensionElement(TxmlItem* item);
    [[noreturn]] void RaiseUnrecognized(IxNode* node);
    void UnrecognizedInstruction(IxNode* node);
    void TerminateByMessage(std::string_view text, bool terminate);
    static bool InNameList(std::string_view name, std::string_view list);

    // The result documents of xsl:document.
    // The node ranks of the trees xsl:number counts in, until the run ends.
    std::vector<std::unique_ptr<TxslNodeRanks>>& NodeRanks() { return FNodeRanks; }
    std::vector<std::unique_ptr<TxslSiblingRanks>>& SiblingRanks() { return FSiblingRanks; }
    void PushDocumentProducer(TxmlItem* element);
    void FinishDocument(TxmlItem* element);

    virtual std::string GenerateId(IxNode* node);
    virtual void BeginTransform();
    virtual void EndTransform();

    void Clear() override;
    TClass GetItemClass(std::string_view Name) const override;

protected:
    void BeforeLoad() override;
    void AfterLoad() override;
    void Notification(TComponent* AComponent, TOperation Operation) override;
    void AddBuiltInTemplates();
    void LoadInclude(std::string_view href, bool isImport);

private:
    void Run(TxmlDocument* iSource, std::unique_ptr<TxslProducer> Producer);
    // What a run within a run sets aside of the outer run while it lasts.
    struct TOuterRun;
    void SuspendRun(TOuterRun& Outer);
    void ResumeRun(TOuterRun& Outer);
    bool TemplateMatches(TxslTemplate* T, IxNode* node);
    void RunTemplate(TxslTemplate* aTemplate, TxslItem* caller, TxslTemplate* other, bool Indent);
    // The error of a run nested too deep, in templates or in the stack
    // their bodies take, named by the template running or entered.
    [[noreturn]] void RaiseNesting(const TxslTemplate* aTemplate) const;

    // The template calls a run may nest (its own RunLimits' Depth, else
    // MaxTemplateNesting).
    int DepthLimit() const { return FRunLimits.Depth > 0 ? FRunLimits.Depth : MaxTemplateNesting; }
    bool MatchPatternPart(IxNode* node, const TxslPatternPart& part);
    const TxslPattern& CompiledPattern(std::string_view pattern);
    bool ListMatches(const std::vector<std::string>& List, TxmlItem* element) const;
    void ProduceChildren(TxmlItem* item, bool ElementsAndTextOnly);
    // ProduceNode for node's children (after node itself), the literal
    // elements among them and below opened without a call of their own.
    void ProduceLiteralChildren(IxNode* node);
    // An element this processor writes as it stands: no instruction, no
    // extension element. Object is set to its object when it is an element.
    bool IsPlainLiteral(IxNode* node, TxmlBase*& Object);
    void TraceProduce(IxNode* node, TxNodeType Kind, TxmlBase* Object);
    // XPath handlers of NewPath.
    bool PathVariable(TObject* Sender, const std::string& Ident, Variant& Value);
    const Variant* PathVariableValue(TObject* Sender, const std::string& Ident);
    bool PathFunction(TObject* Sender, const std::string& Ident, int iArgCount, std::vector<Variant>& iArgs,
                      Variant& Value);
    void PathFloatError(TObject* Sender, Variant& value);
    void PathExpandQName(TObject* Sender, std::string& qname);
    // The XSLT function library; other names go to the extensions.
    bool CallXslFunction(TObject* Sender, const std::string& Ident, int iArgCount, std::vector<Variant>& iArgs,
                         Variant& Value);
    TxmlDocument* LoadDocument(std::string_view Name);

    mutable TxslTransform* fTransform = nullptr;
    TxmlDocument* fSource = nullptr;
    TxmlItem* fOutput = nullptr;
    TCurrentStack fCurrents;
    TxslNodeStack<TxslTemplate> fTemplates;
    TxslNodeStack<TxslProducer> fProducers;
    std::vector<TxmlPtr<TxmlDocument>> fDocuments;
    // document() of one file name gives one document per transformation.
    std::unordered_map<std::string, TxmlDocument*> FDocumentsByName;
    // Looked up by the text as it stands, without a copy per evaluation.
    struct TTextHash
    {
        using is_transparent = void;
        std::size_t operator()(std::string_view Text) const { return std::hash<std::string_view>{}(Text); }
    };
    std::unordered_map<std::string, TCachedPath, TTextHash, std::equal_to<>> FPaths;
    std::vector<std::unique_ptr<TxmlNodeSet>> FSelections;
    std::size_t FSelectionDepth = 0;
    std::string fVendor;
    std::string fVendorURL;
    int FTraceDepth = 0;  // the trace indentation, two blanks a level
    std::unique_ptr<std::vector<std::string>> fStrips;
    std::unique_ptr<std::vector<std::string>> fPreserves;
    std::unique_ptr<std::vector<std::string>> fExtensions;
    TxslParameterList fParameters;
    // The stylesheet files whose loading includes this one, as canonical paths.
    std::vector<std::string> FLoadChain;
    std::vector<std::unique_ptr<TxslNodeRanks>> FNodeRanks;
    std::vector<std::unique_ptr<TxslSiblingRanks>> FSiblingRanks;
    // The fragments of this run that hold texts charged to its budget, with
    // those bytes: given back when the fragment goes (a free notification).
    std::unordered_map<const TComponent*, std::int64_t> FFragmentCharges;
    void ForgetFragmentCharges();
    std::unordered_map<const IxNode*, std::int32_t> FNodeIds;
    std::vector<TIntfPtr<IxNode>> FNodeIdHolds;
    int FTemplateDepth = 0;
    int FTopLevelDepth = 0;  // top-level declarations being evaluated, one inside the other
    TxslVariable* FTopLevelEvaluated = nullptr; // the innermost of those
    TxslRunBudget FBudget;
    TxslRunLimits FRunLimits;
    int FRunDepth = 0;
    std::uint32_t FRunSerial = 0;
    // The root's templates with their modes, listed once per run.
    struct TListedTemplate
    {
        TxslTemplate* Template;
        std::string Mode;
        TxslTemplateType Kind;
        std::string Match;
        const TxslPattern* Pattern = nullptr;
        double Priority = 0;
        bool PriorityRead = false;
    };
    bool ListedMatches(TListedTemplate& Listed, IxNode* node);
    std::vector<TListedTemplate> FTemplateList;
    bool FTemplatesListed = false;
    // Patterns split and classified once per text.
    std::unordered_map<std::string, std::unique_ptr<TxslPattern>, TTextHash, std::equal_to<>> FPatterns;
    // What every literal result element asks of the stylesheet, found once
    // per run: the namespace aliases in order, and each literal element's
    // namespace URI with the prefix it was found for.
    struct TLiteralUri
    {
        std::string Prefix;
        std::string Uri;
    };
    void RefreshLookups() const;
    mutable std::vector<std::pair<std::string, std::string>> FAliases;
    mutable std::unordered_map<const TxmlItem*, TLiteralUri> FLiteralUris;
    // The entries of FLiteralUris last found, by the element's address: the
    // same few literal elements are asked for at every result element, and
    // a look-up in the map divides.
    mutable std::array<std::pair<const TxmlItem*, const TLiteralUri*>, 64> FLiteralRecent{};
    mutable std::uint32_t FLookupSerial = ~0u;  // no run's yet
    std::vector<TxmlBase*> FPositionStore;
    // The literal result elements open in ProduceLiteralChildren: each with
    // the producer it pushed its position on (none for the element whose
    // children the walk was called for) and its next child.
    struct TLiteralFrame
    {
        IxNode* Node;
        TxslProducer* Producer;
        int Next;
        int Count;
    };
    std::vector<TLiteralFrame> FLiteralFrames;
    // Result documents of xsl:document waiting for their end.
    std::vector<std::unique_ptr<TxslResultDocument>> FResults;
};

// The class registered for the XSLT namespace; adds nothing.
class TxslDocument : public TxslTransformer
{
public:
    static const TClassInfo ClassInfo;
    TClass ClassType() const override { return &ClassInfo; }
    explicit TxslDocument(TComponent* AOwner) : TxslTransformer(AOwner) {}
};

// Registers TxslDocument for ".xsl" and ".xslt" and creates XslExtensions.
extern const TUnit UnitXslt;
