#pragma once

// The document: the root node that owns the top-level elements, designates
// the element carrying document-level namespace declarations, and lists the
// namespaces left out when it is written.

#include "xmlitem.h"
#include "xmlleaf.h"
#include "xmlnode.h"

#include "lexengine.h"

#include <atomic>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

class TEncoding;
class TStream;

enum TxmlDoctypeType { dtSystem, dtPublic };
enum TxmlCompression { cpxAuto, cpxZlibsig, cpxZlibnosig };

// The media type of a new document, and the one an HTML document without
// one (after a load or Clear) declares in its META line.
inline constexpr std::string_view XmlDefaultMediaType = "text/html";

// Asked for an entity's value before the document's own entity list.
using TxmlFindEntityEvent = TMethod<void(TObject* Sender, std::string_view iName, std::string& aValue)>;

class TxmlDocument : public TxmlBase
{
public:
    static const TClassInfo ClassInfo;
    TClass ClassType() const override { return &ClassInfo; }

    explicit TxmlDocument(TComponent* AOwner);
    ~TxmlDocument() override;

    // Inside a stored form a document keeps its content as the binary
    // property "xmldata" while BinaryStored, and its nodes are then not
    // stored as child components.
    void DefineProperties(TFiler& Filer) override;
    void GetChildren(const TGetChildProc& Proc, TComponent* Root) override;

    // The top-level elements.
    int Count() const { return static_cast<int>(FItems.size()); }
    int ItemCount() const { return Count(); }
    // Raises EListError "List index out of bounds (%d)".
    TxmlItem* Items(int Index) const;
    TxmlItem* getItem(int Index) const { return Items(Index); }
    TxmlItem* DocumentElement() const;

    // The first top-level element whose FindItem finds Name (cut at its first
    // "."), or nullptr.
    TxmlItem* FindItem(std::string_view Name, bool byLocalName = false) const;
    TxmlItem* ItemsByName(std::string_view Name) const { return FindItem(Name, false); }
    TxmlItem* FindSelfItem(std::string_view Name, bool byLocalName = false) const;
    TxmlItem* RootByName(std::string_view Name) const;
    // "elt" gives the element's text, "elt.att" its attribute att.
    std::string ItemsText(std::string_view Name) const;
    std::string getItemText(std::string_view Name) const { return ItemsText(Name); }
    // The first element named Name and its siblings of that name (ASCII case
    // ignored), in order; answers how many were appended.
    int PopulateItems(std::string_view Name, std::vector<TxmlItem*>& List) const;
    // Scan of each top-level element until one answers false; false without
    // elements.
    bool Scan(const TxmlScanEvent& Callback);

    // ---- prologue items (processing instructions read by the parser)
    int PrologueCount() const { return static_cast<int>(FPrologues.size()); }
    // Raises EListError "List index out of bounds (%d)".
    TxmlPrologue* Prologues(int Index) const;
    TxmlPrologue* FindPrologue(std::string_view Name) const;

    // ---- document properties
    const std::string& Encoding() const { return fEncoding; }
    void SetEncoding(std::string_view Value) { fEncoding = Value; }
    const TEncoding& EncodingType() const;
    const std::string& StyleSheet() const { return fStyleSheet; }
    void SetStyleSheet(std::string_view Value) { fStyleSheet = Value; }
    const std::string& MediaType() const { return fMediaType; }
    void SetMediaType(std::string_view Value) { fMediaType = Value; }
    const std::string& Domain() const { return FDomain; }
    void SetDomain(std::string_view Value) { FDomain = Value; }
    const std::string& DTD() const { return FDTD; }
    void SetDTD(std::string_view Value) { FDTD = Value; }
    TxmlDoctypeType DoctypeType() const { return FDoctypeType; }
    void SetDoctypeType(TxmlDoctypeType Value) { FDoctypeType = Value; }
    const std::string& DoctypePublicID() const { return FDoctypePublicID; }
    void SetDoctypePublicID(std::string_view Value) { FDoctypePublicID = Value; }
    const std::string& ApplicationProgId() const { return fApplicationProgId; }
    void SetApplicationProgId(std::string_view Value) { fApplicationProgId = Value; }
    TxmlFormatOptions FormatOptions() const { return fFormatOptions; }
    void SetFormatOptions(TxmlFormatOptions Value) { fFormatOptions = Value; }
    bool isChunk() const { return fisChunk; }
    void SetisChunk(bool Value) { fisChunk = Value; }
    const std::string& ErrInfos() const { return FErrInfos; }
    void SetErrInfos(std::string_view Value) { FErrInfos = Value; }
    const std::string& FileName() const { return FFileName; }
    void SetFileName(std::string_view Value) { FFileName = Value; }
    // The URL the document was fetched from, else FileName.
    const std::string& DocumentURL() const { return fDocumentURL.empty() ? FFileName : fDocumentURL; }
    void SetDocumentURL(std::string_view Value) { fDocumentURL = Value; }
    bool isSecure() const { return FisSecure; }
    void SetisSecure(bool Value) { FisSecure = Value; }
    bool isCompressed() const { return FisCompressed; }
    void SetisCompressed(bool Value) { FisCompressed = Value; }
    TxmlCompression Compression() const { return fCompression; }
    void SetCompression(TxmlCompression Value) { fCompression = Value; }
    bool BinaryStored() const { return fBinaryStored; }
    void SetBinaryStored(bool Value) { fBinaryStored = Value; }
    // The sub-folder searched for referenced documents.
    virtual std::string GetLibraryFolder() const { return "library"; }
    // The internal DTD subset; setting it parses it for its entity
    // declarations. A syntax error is kept in ErrInfos and raised again.
    const std::string& DTDContent() const { return fDTDContent; }
    void SetDTDContent(std::string_view Value);
    bool Modified() const { return fModified; }
    void SetModified(bool Value);
    // Called when Modified changes, after a load and by Clear.
    TNotifyEvent OnChange;
    TlaTrace OnParserTrace;
    TxmlFindEntityEvent OnFIndEntity;

    // ---- entities
    int EntityCount() const { return static_cast<int>(fEntities.size() - fRemovedEntities); }
    const std::string& EntityNames(int Index) const;
    const std::string& EntityValues(int Index) const;
    // Names are case-sensitive, as in XML; an empty value removes the entity.
    void AddEntity(std::string_view Name, std::string_view Value);
    // An entity's declaration: an empty value is kept, standing for nothing.
    void DeclareEntity(std::string_view Name, std::string_view Value);
    std::string FindEntityByName(std::string_view Name) const;
    // Whether OnFIndEntity answers for Name or the entity is declared (with
    // an empty value too); Value is then its text.
    bool FindEntity(std::string_view Name, std::string& Value) const;
    // Each "&name;" naming a known entity becomes its value, in one pass:
    // inserted text is not scanned again.
    void ReplaceEntities(std::string& Text) const;
    std::string PrepareText(std::string_view Text) const { return std::string(Text); }

    // ---- element classes
    virtual TClass GetItemClass(std::string_view Name) const;
    // What the parser asks for each start tag, with the pending attribute
    // texts ("name=value").
    virtual TClass GetItemClassInContext(TxmlBase* Parent, std::string_view Name,
                                         const std::vector<std::string>& Attributes) const;

    // ---- life cycle
    // From another document: its stored-form flags, encoding and DOCTYPE,
    // and a copy of each top-level element of the same class.
    using TPersistent::Assign;
    void Assign(const TxmlDocument* Source);
    virtual void Clear();
    // "id1", "id2", ...
    virtual std::string GetIdRef();
    virtual void BeforeLoad() {}
    // DoItemLoaded on each top-level element, then OnChange.
    virtual void AfterLoad();
    virtual void BeforeWrite() {}
    // Clears Dirty, then DoItemSaved on each top-level element.
    virtual void AfterWrite();
    virtual void WriteDocument(TStream& Stream, const TEncoding* Encoding, bool NoPreamble);
    void DoChange();

    // ---- namespaces
    // The element set, while it is one of this document's elements at any
    // depth; nullptr (and forgotten) once it was freed, alone or with a
    // subtree holding it, or is no longer within the document.
    virtual TxmlItem* GetNameSpaceElement() const;
    TxmlItem* NameSpaceElement() const { return GetNameSpaceElement(); }
    // Reset to nullptr when that element leaves the top-level elements.
    void SetNameSpaceElement(TxmlItem* Value);
    // The first top-level element's namespace URI.
    std::string GetNameSpaceURI() const override;
    std::string NameSpaceURI() const { return GetNameSpaceURI(); }
    // These four raise Exception "Document has no nameSpaceElement" without
    // a namespace element.
    std::string FindNameSpaceID(std::string_view Uri) const;
    std::string FindNameSpaceURI(std::string_view Prefix) const;
    std::string AllocNameSpaceID(std::string_view Root, std::string_view Uri);
    std::string GetQualifiedName(std::string_view Uri, std::string_view LocalName);
    // Declared on the namespace element itself; never raises.
    bool HasNameSpace(std::string_view Uri) const;
    // Nodes in an excluded namespace are not written (CanSave is false).
    void AddExcludeNameSpace(std::string_view Uri);
    bool ExcludeNameSpace(std::string_view Uri) const;
    bool HasExcludeNameSpaces() const { return fExcludeNameSpaces != nullptr; }
    void ClearExcludeNameSpaces();
    // Whether any document of the process excludes a namespace: while none
    // does, a node need not find its document to know that it is written.
    static bool AnyExcludeNameSpaces() { return FExcluding.load(std::memory_order_relaxed) != 0; }

    // ---- node view
    TxNodeType GetNodeType() const override { return xnRoot; }
    // The file name without folder, or "<no filename>".
    std::string GetCaption() const override;
    std::string GetQName() const override { return {}; }
    std::string GetExtendedName() const override { return {}; }
    std::string GetAsString() const override;
    IxNode* GetParentNode() const override { return nullptr; }
    int GetNodeIndex() const override { return -1; }
    int GetNodeCount() const override { return Count(); }
    IxNode* getxNodeItem(int Index) const override;
    int IndexOfChild(const TxmlItem* Item) const override;
    int IndexOfNode(IxNode* Node) const override;

protected:
    // Keeps the top-level elements in step; sends no change signal.
    void Notification(TComponent* AComponent, TOperation Operation) override;

private:
    friend void XmlWriteDocument(TxmlDocument& Document, TStream& Stream, const TEncoding* Encoding,
                                 bool NoPreamble);
    // The tree's counts (TreeGeneration, DirtyMarks) as a write began whose
    // walk found every element clean and of a class that keeps TxmlItem's
    // ItemSaved: while they stand still, the hooks after the write have
    // nothing to do.
    struct TSettledWrite
    {
        bool Kept = false;
        std::uint64_t Tree = 0;
        std::uint64_t Dirty = 0;
    };
    static TSettledWrite SettledNow() { return {true, TreeGeneration(), DirtyMarks()}; }

    [[noreturn]] void NoNameSpaceElement() const;
    int IndexOfEntity(std::string_view Name) const;
    // Drops the removed entries from fEntities and renumbers the index.
    void CompactEntities() const;

    TxmlDoctypeType FDoctypeType = dtSystem;
    std::string FDoctypePublicID;
    std::string FDomain;
    std::string fMediaType{XmlDefaultMediaType};
    std::string FDTD;
    std::string fDTDContent;
    std::string FErrInfos;
    std::string FFileName;
    std::string fEncoding = "ISO-8859-1";
    std::string fStyleSheet;
    std::string fApplicationProgId;
    std::string fDocumentURL;
    bool fisChunk = false;
    bool FisSecure = false;
    bool FisCompressed = false;
    bool fBinaryStored = true;
    TxmlCompression fCompression = cpxAuto;
    bool fModified = false;
    bool FDestroying = false;
    int fIdRefCount = 0;
    TxmlFormatOptions fFormatOptions{xfoCRLF};
    TSettledWrite FSettledWrite;  // of the last write, until AfterWrite
    // In the order of declaration; a removed entry keeps its place, out of
    // the index, until enough of them gather, so that removing stays cheap.
    mutable std::vector<std::pair<std::string, std::string>> fEntities;
    mutable std::size_t fRemovedEntities = 0;
    struct TEntityNameHash
    {
        using is_transparent = void;
        std::size_t operator()(std::string_view Name) const { return std::hash<std::string_view>()(Name); }
    };
    struct TEntityNameEqual
    {
        using is_transparent = void;
        bool operator()(std::string_view A, std::string_view B) const { return A == B; }
    };
    // fEntities' position of each name, so that declarations and references
    // cost constant time each.
    mutable std::unordered_map<std::string, std::size_t, TEntityNameHash, TEntityNameEqual> fEntityIndex;
    std::vector<TxmlBase*> FPrologues;
    std::vector<TxmlBase*> FItems;
    // Told of its free (FreeNotification), so it never dangles.
    mutable TxmlItem* fNameSpaceElement = nullptr;
    std::unique_ptr<std::vector<std::string>> fExcludeNameSpaces;
    static inline constinit std::atomic<int> FExcluding{0};  // documents with fExcludeNameSpaces
};

// A document that may also hold one text node (the result of an XSLT
// transformation that produced text).
class TxmlFragment : public TxmlDocument
{
public:
    static const TClassInfo ClassInfo;
    TClass ClassType() const override { return &ClassInfo; }
    using TxmlDocument::TxmlDocument;
    ~TxmlFragment() override;

    std::string Text() const;
    // Decoded (references to characters); an empty value drops the text node.
    void SetText(std::string_view Value);
    // Value decoded and added at the end; the text already held is not
    // decoded again (it would turn "&lt;" into "<"), nor copied.
    void AppendText(std::string_view Value);

    TxNodeType GetNodeType() const override { return xnFragment; }
    int GetNodeCount() const override { return Count() + (fText ? 1 : 0); }
    // The elements first, then the text node.
    IxNode* getxNodeItem(int Index) const override;
    std::string GetAsString() const override;

private:
    TxmlText* fText = nullptr;  // owned, in none of the document's lists
};
