#pragma once

// The element node: a qualified name, attributes, child elements and text
// nodes, all owned, in one owned-node order (text and elements interleaved as
// in the document) with typed lists beside it. Look-ups by name ignore ASCII
// letter case and find the first match in document order; on wide elements
// they go through an index built on first use. Also the namespace operations
// of elements and the element classes that the JSON writer treats apart.

#include "xmlleaf.h"
#include "xmlnode.h"

#include "variants.h"

#include <atomic>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

class TStream;
class TxmlItem;
class TxmlNameIndex;

// Called by Scan for each element: Sender and element; false ends the scan.
using TxmlScanEvent = TMethod<bool(TObject* Sender, TxmlItem* Item)>;

// The element's child view.
class IxmlChildNodes : public virtual IInterface
{
public:
    virtual TxmlItem* First() const = 0;
    virtual TxmlItem* FindNode(std::string_view Name) const = 0;
};

class TxmlItem : public TxmlQualifiedBase, public IxmlChildNodes
{
public:
    static const TClassInfo ClassInfo;
    TClass ClassType() const override { return &ClassInfo; }

    // The named forms set the name after the owner heard of the element, as
    // SetQName of this class (an override in a subclass is not reached from
    // here: a subclass sets its defaults in its own constructor).
    explicit TxmlItem(TComponent* AOwner);
    TxmlItem(TComponent* AOwner, std::string_view ItemName);
    // Named in the namespace nsURI, with a prefix found or declared for it
    // (AllocNameSpaceID with nsRootID).
    TxmlItem(TComponent* AOwner, std::string_view ItemName, std::string_view nsURI, std::string_view nsRootID);
    // Tells the handlers (event 2) first.
    ~TxmlItem() override;

    // A new element of Class (TxmlItem when nullptr) owned by AOwner and
    // named ItemName; raises EInvalidCast "Invalid class typecast" for a
    // class that makes no element.
    static TxmlItem* CreateOfClass(TClass Class, TComponent* AOwner, std::string_view ItemName);

    const std::string& ItemName() const { return fQName; }
    void SetItemName(std::string_view Value) { SetQName(Value); }
    const std::string& NodeName() const { return fQName; }
    // The depth at which the parser made the element (0 at the top).
    int Level() const { return FLevel; }
    void SetLevel(int Value) { FLevel = Value; }

    // ---- child elements
    int Count() const { return FItemList.Count(); }
    // For walks that must not change the element meanwhile.
    const TxmlKindList& ItemList() const { return FItemList; }
    // Raises EListError "List index out of bounds (%d)".
    TxmlItem* Items(int Index) const;
    TxmlItem* getItems(int Index) const { return Items(Index); }
    int ItemToSaveCount() const;
    int GetItemCountOfClass(TClass Class) const;
    TxmlItem* GetItemOfClass(TClass Class, int N) const;
    int IndexOfItem(const TxmlItem* Item) const { return IndexOfChild(Item); }
    void ClearItems();
    TxmlItem* ItemParent() const;
    // A filter of the local names of the elements below this one: two bits
    // of 64 for each name (NameBits), set as elements are put below or
    // renamed and never cleared, so that it may hold names no longer there
    // but lacks none that is. A walk looking for one name passes over the
    // subtrees whose filter lacks one of its bits.
    std::uint64_t NamesBelow() const { return FNamesBelow; }
    // The bits of a local name (the part of a qualified name after its
    // first ":"), from a hash of the whole name read 8 bytes at a time (the
    // last 1 to 8 bytes in loads of fixed size). Two bits rather than one
    // turn more subtrees away where few names lie below, as under most
    // elements; names sharing both only cost a subtree walked for nothing.
    static std::uint64_t NameBits(std::string_view LocalName)
    {
        const char* At = LocalName.data();
        std::size_t Left = LocalName.size();
        const auto Mix = [](std::uint64_t Hash, std::uint64_t Word) {
            Hash = (Hash ^ Word) * 0x9E3779B97F4A7C15u;
            return Hash ^ Hash >> 32;
        };
        std::uint64_t Hash = Left, Word = 0;
        std::uint32_t Low = 0, High = 0;
        for (; Left > 8; At += 8, Left -= 8) {
            std::memcpy(&Word, At, 8);
            Hash = Mix(Hash, Word);
        }
        if (Left >= 4) {
            std::memcpy(&Low, At, 4);
            std::memcpy(&High, At + Left - 4, 4);
            Word = Low | std::uint64_t(High) << 32;
        } else if (Left > 0) {
            Word = static_cast<unsigned char>(At[0]) | static_cast<unsigned char>(At[Left / 2]) << 8 |
                   static_cast<unsigned char>(At[Left - 1]) << 16;
        }
        Hash = Mix(Hash, Word);
        Hash = (Hash ^ Hash >> 33) * 0xFF51AFD7ED558CCDu;
        Hash ^= Hash >> 33;
        return std::uint64_t(1) << (Hash >> 58) | std::uint64_t(1) << (Hash >> 52 & 63);
    }
    static std::uint64_t QNameBits(std::string_view QName)
    {
        const std::size_t Colon = QName.find(':');
        return NameBits(Colon == std::string_view::npos ? QName : QName.substr(Colon + 1));
    }
    // The position among the owner's elements; -1 without owner.
    int ItemIndex() const;
    TxmlItem* First() const override;
    bool HasChildNodes() const { return !FItemList.Empty(); }
    TxmlItem* NextSibling() const;
    // Moves the element (its creation reference with it) under NewParent, or
    // out of any owner when nullptr (the caller then holds it). Raises
    // EInvalidOperation "Cannot move an element under itself" when NewParent
    // is the element or one of its descendants.
    void ChangeParent(TxmlBase* NewParent);
    void MoveItem(int Index, TxmlItem* Item);
    // Sorts the child elements with CompareItems (quicksort: equal items may
    // change places); their places in the owned-node order follow.
    void SortChildren();
    // Puts the last child element at its place among the others, sorted.
    void SortLastChild();

    // ---- owned nodes of every kind, in document order
    int NodeCount() const { return FNodes.Count(); }
    TxmlBase* Nodes(int Index) const;
    // For walks that must not change the element meanwhile.
    const TxmlNodeList& NodeList() const { return FNodes; }

    // ---- look-ups (ASCII case ignored)
    // Itself when named Name, else its first child so named.
    TxmlItem* FindSelfItem(std::string_view Name, bool byLocalName = false) const;
    // Itself and its descendants, in pre-order.
    TxmlItem* FindItem(std::string_view Name, bool byLocalName = false) const;
    TxmlItem* FindNode(std::string_view Name) const override { return FindSelfItem(Name, false); }
    // FindSelfItem, else a new child of Class (TxmlItem when nullptr).
    TxmlItem* GetChildItem(std::string_view Name, TClass Class = nullptr);
    // Pre-order: the first element whose attribute idName holds exactly
    // idValue (a missing attribute counts as empty).
    TxmlItem* FindItemByID(std::string_view idName, std::string_view idValue) const;
    // The first child with exactly that local name and namespace URI.
    TxmlItem* FindChildItem(std::string_view nsURI, std::string_view localName) const;
    // Appends the matching elements (with Recurse: itself and its
    // descendants in pre-order; else its children); answers how many.
    int PopulateItems(std::string_view Name, std::vector<TxmlItem*>& List, bool Recurse) const;
    int PopulateItems(TClass Class, std::vector<TxmlItem*>& List, bool Recurse) const;
    std::string ItemsText(std::string_view Name) const;
    std::string getItemsText(std::string_view Name) const { return ItemsText(Name); }
    // Creates a child named Name when FindItem finds none.
    void SetItemsText(std::string_view Name, std::string_view Value);
    void setItemsText(std::string_view Name, std::string_view Value) { SetItemsText(Name, Value); }
    // Callback(element, element) for this element and, while it answers
    // true, its descendants in pre-order; true when every call answered true.
    bool Scan(const TxmlScanEvent& Callback);

    // ---- attributes
    int AttributesCount() const { return FAttList.Count(); }
    const TxmlKindList& AttributeList() const { return FAttList; }
    // Raises EListError "List index out of bounds (%d)".
    TxmlAttribute* Attributes(int Index) const;
    TxmlAttribute* getAtt(int Index) const { return Attributes(Index); }
    // The attribute named Name exactly; when none is, the first whose name
    // equals Name without regard to ASCII letter case. Names that differ by
    // case alone are two attributes, each found by its own name.
    TxmlAttribute* getAttByName(std::string_view Name) const;
    // The attribute named Name exactly, nullptr when none is.
    TxmlAttribute* FindAttributeExactly(std::string_view Name) const;
    bool HasAttribute(std::string_view Name) const { return getAttByName(Name) != nullptr; }
    std::string AttributeValue(std::string_view Name) const { return GetAttribute(Name, {}); }
    std::string getAttValue(std::string_view Name) const { return AttributeValue(Name); }
    // An empty value deletes the attribute.
    void setAttValue(std::string_view Name, std::string_view Value);
    void SetAttribute(std::string_view Name, std::string_view Value) { setAttValue(Name, Value); }
    std::string GetAttribute(std::string_view Name, std::string_view Default) const;
    // Finds the attribute named Name exactly or creates one, then sets its
    // name (a "name=value" text sets both) and its value.
    TxmlAttribute* AddAttribute(std::string_view Name, std::string_view Value);
    TxmlAttribute* AddAttribute(std::string_view Name, const char* Value);
    TxmlAttribute* AddAttribute(std::string_view Name, const std::string& Value);
    TxmlAttribute* AddAttribute(std::string_view Name, bool Value);
    TxmlAttribute* AddAttribute(std::string_view Name, int Value);
    TxmlAttribute* AddAttribute(std::string_view Name, const Variant& Value);
    // Out of range: nothing.
    void DeleteAttribute(int Index);
    void DeleteAttribute(std::string_view Name);
    void ClearAttributes();
    // name="value" pairs joined by blanks, values as stored.
    std::string sAttributes() const;
    // Appends a copy of each of Source's attributes (another element), as
    // stored: what a new attribute of GetXmlAttributeClass() assigned from
    // it makes, with the lists grown once. For an element being built.
    void CopyAttributes(const TxmlItem& Source);
    // Copies Item's namespace declarations that this element lacks.
    void AssignNameSpaces(const TxmlItem* Item);
    virtual TClass GetXmlAttributeClass() const;

    // ---- text
    int TextItemCount() const { return fTextList.Count(); }
    TxmlText* TextItems(int Index) const { return fTextList.getItem(Index); }
    TxmlText* getTextItem(int Index) const { return TextItems(Index); }
    const TxmlTextList& TextList() const { return fTextList; }
    // The texts of the text nodes, comments left out.
    std::string Text() const;
    // Replaces the text nodes by one (none for an empty value).
    void SetText(std::string_view Value);
    void SetRawText(std::string_view Value);
    TxmlText* AddText(std::string_view Text);
    TxmlRawText* AddRawText(std::string_view Text);
    TxmlCData* AddCData(std::string_view Text);
    TxmlComment* AddComment(std::string_view Text);
    void ClearText();
    // 0 when the element never had a text node, else 1 + its line feeds.
    int TextLineCount() const;
    // Text without blanks, tabs and line ends around it, unless xml:space is
    // "preserve".
    std::string TrimText() const;
    // Whether the element's attribute xml:space (getAttByName) is exactly
    // "preserve": its texts are then written as they are, on one line.
    bool PreservesSpace() const;
    // Whether the parser keeps the element's texts as written, blanks at
    // their ends and texts of blanks alone included, and the writer writes
    // them so (a class whose text is data, not layout, sets it).
    bool KeepsTextAsWritten() const { return FKeepsText; }
    // Whether the writer writes the texts as they are, Inherited saying
    // whether the parent's are: xml:space holds for the descendants until
    // one says "default". KeepsTextAsWritten, or xml:space "preserve", or
    // Inherited unless xml:space is "default" (another value leaves it).
    bool TextWrittenAsItIs(bool Inherited) const
    {
        // One test of the two flags side by side for the many elements
        // that have neither.
        return (FKeepsText | FSpaceAtts) ? SpaceRuleKeepsText(Inherited) : Inherited;
    }
    // Whether the element's parent writes its texts as they are, as a save
    // of the whole tree reaches it: the nearest ancestor that keeps its
    // texts or says "preserve" or "default" decides.
    bool ParentWritesTextAsItIs() const;
    // No ASCII letter, digit or "_" in Text.
    bool TextEmpty() const;
    bool IsTextElement() const { return !Text().empty(); }
    // Text := base64 of the whole stream (zlib-compressed behind the marker
    // when Compress).
    void BinaryEncode(TStream& Stream, bool Compress);
    void BinaryDecode(TStream& Stream);

    // ---- copying
    using TPersistent::Assign;
    // Content and attributes, then ItemLoaded. WithChildren, the text nodes
    // (comments included) and the child elements become copies of their own
    // classes in their order, so that the copy writes as the source does;
    // without, the element keeps the source's text trimmed.
    virtual void Assign(const TxmlItem* Item, bool WithChildren);
    virtual void AssignContent(const TxmlItem* Source);
    void CopyNodeData(TxmlBase* Source) override;

    // ---- hooks
    virtual std::string GetJsonValue() const;
    std::string JsonValue() const { return GetJsonValue(); }
    virtual void ItemLoaded();
    virtual void ItemSaved();
    virtual void StartTagParsed() {}
    virtual void EndTagParsed() {}
    virtual bool IsHtmlVoidElement() const;
    virtual int CompareItems(TxmlItem* A, TxmlItem* B);
    // After a load / a write: children first, silently.
    void DoItemLoaded();
    void DoItemSaved();
    // Set by the JSON writer while it writes this element's children as an
    // array.
    bool JsonArray() const { return fJsonArray; }
    void SetJsonArray(bool Value) { fJsonArray = Value; }
    // The element as XmlSaveToStream writes it with Options, no indent and
    // no encoding (the 8-bit code page), as text.
    std::string SaveToString(TxmlFormatOptions Options = {}) const;

    // ---- notification
    bool GetHasNotifyList() const override;
    TxmlEventHandlerList* GetNotifyList() override;

    // ---- node view
    int IndexOfChild(const TxmlItem* Item) const override;
    int IndexOfNode(IxNode* Node) const override;
    TxNodeType GetNodeType() const override { return xnElement; }
    std::string GetQName() const override { return fQName; }
    // The texts of the subtree in document order, comments left out. The
    // own texts of an element between two of its child elements (before the
    // first, after the last) are trimmed together as TrimText trims them: an
    // element without child elements gives its TrimText.
    std::string GetAsString() const override;
    // GetAsString appended to Out.
    void AppendStringValue(std::string& Out) const;
    std::string GetNodeValue() const override { return TrimText(); }
    int GetNodeCount() const override { return NodeCount(); }
    IxNode* getxNodeItem(int Index) const override;
    TxmlDocument* GetDocument() const override;
    IxmlChildNodes* ChildNodes() { return this; }

    // ---- namespaces
    // Itself when it has an attribute named exactly "xmlns", else (Recurse)
    // the nearest ancestor that has.
    TxmlItem* FindDefaultNameSpaceElement(bool Recurse) const;
    // The last "xmlns:..." or targetNamespace declaration of Uri (ASCII case
    // ignored), here or (Recurse) on the nearest ancestor that has one.
    TxmlAttribute* FindPrefixedNameSpaceAttribute(std::string_view Uri, bool Recurse) const;
    // A prefixed declaration, else the nearest default declaration of Uri.
    TxmlAttribute* FindNameSpaceAttribute(std::string_view Uri, bool Recurse) const;
    std::string FindNameSpaceID(std::string_view Uri, bool Recurse) const;
    std::string FindNameSpaceURI(std::string_view iID, bool iRecurse) const override;
    // Whether an attribute of this element declared a namespace, now or
    // before (a declaration taken away leaves it true): while neither an
    // element nor its ancestors did, its prefixes are bound to nothing.
    bool DeclaresNameSpaces() const { return FNameSpaceAtts; }
    std::string FindTargetNameSpace(bool iRecurse) const override;
    std::string AllocNameSpaceID(std::string_view iRoot, std::string_view iNameSpace,
                                 TAllocNameSpaceOption iOptions) override;
    // Declares Uri on the target the option names; the prefix is Root, none
    // for ".", or "ns" and the target's attribute count (the next number
    // free on the target).
    std::string DeclareNewNameSpace(std::string_view Root, std::string_view Uri, TAllocNameSpaceOption Option);
    TxmlAttribute* AddNameSpaceDeclaration(std::string_view Prefix, std::string_view Uri);
    std::string GetQualifiedName(std::string_view iNameSpaceURI, std::string_view iElementName) override;
    void SetDefaultNameSpace(std::string_view Uri, bool thisNotDefaultNS);
    std::string NameSpaceURIOfQName(std::string_view QName) const;
    std::string LocalNameOfQName(std::string_view QName) const { return ExtractLocalName(QName); }
    std::string GetAttribute(std::string_view Uri, std::string_view Name, std::string_view Default) const;
    TxmlAttribute* AddAttribute(std::string_view Uri, std::string_view Name, std::string_view Value);

    // Room for Attributes more attributes and one node after them, so that
    // the lists of an element being built (read or copied) grow once.
    void ReserveNodes(int Attributes);
    // Room for Elements child elements and Texts text nodes more: what an
    // element being read is expected to get, so that each list is allocated
    // once, at its size.
    void ReserveContent(int Elements, int Texts);
    // Room for as many attributes, child elements and texts more as Source
    // has, up to a few: what a copy of it being built takes.
    void ReserveLike(const TxmlItem& Source);

protected:
    TxmlItem(TComponent* AOwner, TxmlListKind Kind);
    void SetKeepsTextAsWritten(bool Value) { FKeepsText = Value; }
    void Notification(TComponent* AComponent, TOperation Operation) override;
    void ChildRenaming(TxmlQualifiedBase* Child) override;
    void ChildRenamed(TxmlQualifiedBase* Child) override;

private:
    // AppendStringValue of an element without child elements.
    void AppendLeafValue(std::string& Out) const;
    // TextWrittenAsItIs of an element that keeps its texts or had an
    // attribute named xml:space.
    bool SpaceRuleKeepsText(bool Inherited) const;
    friend class TxmlBase;
    friend class TxmlParser;
    friend class TxmlAttribute;
    // Hook on every element of the subtree, children first, with change
    // notices held back until the walk ends (unless they already were).
    void WalkSubtreeSilently(void (TxmlItem::*Hook)());
    // Assign's copy, once the source is known to lie outside this element.
    void CopyTree(const TxmlItem& Item, bool WithChildren);
    void RunHookBelow(void (TxmlItem::*Hook)());
    void NodeInserted(TxmlBase* Node);
    void NodeRemoved(TxmlBase* Node);
    // Whether a change reaches nothing but the modified marks (a plain
    // element no handler listens to): a node may then be named and filled
    // before it is put in, the element hearing of it once, as it would of
    // each step.
    bool HearsChangesAlone() const;
    template <class TText>
    TText* NewText(std::string_view Text);
    void ExchangeItems(int I, int J);
    void AddNamesBelow(std::uint64_t Bits);

    // Next to the name, with the child elements after them: a walk over the
    // elements finds what it reads of each in one or two cache lines.
    std::uint64_t FNamesBelow = 0;
    TxmlKindList FItemList;  // child elements
    int FLevel = 0;
    bool fJsonArray = false;
    bool FHadText = false;                     // a text node arrived once
    // An attribute declared a namespace once: look-ups of prefixes pass
    // over the attributes of the many elements that never had one.
    bool FNameSpaceAtts = false;
    bool FKeepsText = false;
    // An attribute was named xml:space (letter case aside) once: the many
    // elements that never had one need no look-up for it.
    bool FSpaceAtts = false;
    TxmlNodeList FNodes;     // owned-node order
    TxmlKindList FAttList;   // attributes, in order added
    TxmlTextList fTextList;
    // Whether a node owning this one is updating, as last found, and the
    // count of forgotten answers it holds for (see TxmlBase::isUpdating):
    // count * 2 + answer, 0 for none. Elements mark that they keep it with
    // csOwnerUpdating, so that a walk up the owners knows them.
    mutable std::atomic<std::uint64_t> FOwnersAnswer{0};
    // The index of the attributes' or the child elements' names, if built.
    TxmlNameIndex* NameIndex(bool Attributes) const;
    void DropNameIndex(bool Attributes);
};

// Written by the JSON writer as an array or an object.
class TxmlJsonArray : public TxmlItem
{
public:
    static const TClassInfo ClassInfo;
    TClass ClassType() const override { return &ClassInfo; }
    using TxmlItem::TxmlItem;
};

class TxmlJsonStruct : public TxmlItem
{
public:
    static const TClassInfo ClassInfo;
    TClass ClassType() const override { return &ClassInfo; }
    using TxmlItem::TxmlItem;
};

// A processing instruction of a document's prologue. Its pseudo-attributes
// ("name="value"") are its attributes.
class TxmlPrologue : public TxmlItem
{
public:
    static const TClassInfo ClassInfo;
    TClass ClassType() const override { return &ClassInfo; }
    explicit TxmlPrologue(TComponent* AOwner) : TxmlItem(AOwner, TxmlListKind::Prologue) {}
    TxmlPrologue(TComponent* AOwner, std::string_view ItemName);

    // The instruction's text after its target, as read; empty for one made
    // in code, which is written with its attributes.
    const std::string& Data() const { return fData; }
    void SetData(std::string_view Value) { fData = Value; }
    // How many top-level elements come before it in the document: it is
    // written there, before the element of that index or after the last.
    // Negative for one read inside an element, which is not written. The
    // XML declaration, read as one, is never written as such.
    int Place() const { return fPlace; }
    void SetPlace(int Value) { fPlace = Value; }

private:
    std::string fData;
    int fPlace = 0;
};
