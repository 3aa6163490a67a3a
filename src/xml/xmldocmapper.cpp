/*
 * Keeps an ordered list of document class registrations and answers from it which class, extension
 * or file dialog filter belongs to a document. Lookups scan the list from the front, so the order
 * of registration decides between entries that share a key. Unit start-up creates the global
 * registry and enters the plain document first; the lookups that return a class fall back to that
 * plain class. To classify a stored document, the code peels off the secure and compressed layers,
 * parses what remains, and passes the namespace or root name it found to the same lookups.
 */
#include "xmldocmapper.h"

#include "xmldocument.h"
#include "xmlprs.h"
#include "xmlsecure.h"

#include "uzlib.h"

#include "format.h"
#include "streams.h"
#include "ustring.h"

#include <exception>
#include <utility>

TxmlDocumentMapper* glbXMLDocumentMapper = nullptr;

namespace {

// The empty test is needed because substr(1) raises out_of_range on an empty view. ".xml" gives
// "xml".
std::string WithoutFirstChar(std::string_view S)
{
    return S.empty() ? std::string() : std::string(S.substr(1));
}

void InitializeXmlDocMapper()
{
    // The plain document is registered before other units can reach the registry through this
    // pointer, so it heads DialogFilterList.
    glbXMLDocumentMapper = new TxmlDocumentMapper;
    glbXMLDocumentMapper->RegisterDocumentClass(&TxmlDocument::ClassInfo, "", "Document XML", ".xml",
                                                "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<data>\r\n</data>");
}

void FinalizeXmlDocMapper()
{
    // The global is null before the destructor runs, so code that tests the pointer, as
    // ResolveDocument does, finds no half-destroyed registry.
    delete std::exchange(glbXMLDocumentMapper, nullptr);
}

} // namespace

const TUnit UnitXmlDocMapper = {"xmldocmapper", &InitializeXmlDocMapper, &FinalizeXmlDocMapper};

std::string TxmlDocumentMetaInfo::DialogFilter(std::string_view Literal) const
{
    return Format("%s %s|*%s", {WithoutFirstChar(Extension), Literal, Extension});
}

TxmlDocumentMapper::TxmlDocumentMapper() = default;
TxmlDocumentMapper::~TxmlDocumentMapper() = default;

TxmlDocumentMetaInfo* TxmlDocumentMapper::RegisterDocumentClass(TxmlDocumentClass aClass, std::string_view nsURI,
                                                                std::string_view RootElementName,
                                                                std::string_view Description,
                                                                std::string_view Extension, std::string_view Template)
{
    auto Info = std::make_unique<TxmlDocumentMetaInfo>();
    Info->aClass = aClass;
    Info->NameSpaceURI = nsURI;
    Info->RootElementName = RootElementName;
    Info->Description = Description;
    Info->Extension = Extension;
    Info->Template = Template;
    // Each entry has its own heap block, so the returned pointer stays valid while the vector
    // grows, until Clear or the mapper's end.
    FItems.push_back(std::move(Info));
    return FItems.back().get();
}

TxmlDocumentMetaInfo* TxmlDocumentMapper::RegisterDocumentClass(TxmlDocumentClass aClass, std::string_view nsURI,
                                                                std::string_view Description,
                                                                std::string_view Extension, std::string_view Template)
{
    // With an empty root name the entry can only be found by root name when the name asked for is
    // empty too, which DocumentStreamToClass never asks.
    return RegisterDocumentClass(aClass, nsURI, /*RootElementName=*/"", Description, Extension, Template);
}

const TxmlDocumentMetaInfo* TxmlDocumentMapper::FindByURI(std::string_view Uri) const
{
    for (const auto& Info : FItems) {
        // An empty Uri matches the first entry registered without a namespace, so callers test for
        // empty beforehand.
        if (Info->NameSpaceURI == Uri)
            return Info.get();
    }
    return nullptr;
}

const TxmlDocumentMetaInfo* TxmlDocumentMapper::FindByRootElementName(std::string_view Name) const
{
    for (const auto& Info : FItems) {
        if (Info->RootElementName == Name)
            return Info.get();
    }
    return nullptr;
}

const TxmlDocumentMetaInfo* TxmlDocumentMapper::Find(TxmlDocumentClass aClass) const
{
    for (const auto& Info : FItems) {
        // Compares class identity, so a subclass without its own entry does not match its
        // parent's.
        if (Info->aClass == aClass)
            return Info.get();
    }
    return nullptr;
}

const TxmlDocumentMetaInfo* TxmlDocumentMapper::Find(const TxmlDocument& Document) const
{
    if (const TxmlDocumentMetaInfo* Info = Find(Document.ClassType()))
        return Info;
    // Still null when TxmlDocument itself has no entry, as after Clear.
    return Find(&TxmlDocument::ClassInfo);
}

TxmlDocumentClass TxmlDocumentMapper::URIToDocumentClass(std::string_view Uri) const
{
    const TxmlDocumentMetaInfo* Info = FindByURI(Uri);
    return Info ? Info->aClass : &TxmlDocument::ClassInfo;
}

TxmlDocumentClass TxmlDocumentMapper::RootElementNameToDocumentClass(std::string_view Name) const
{
    const TxmlDocumentMetaInfo* Info = FindByRootElementName(Name);
    return Info ? Info->aClass : &TxmlDocument::ClassInfo;
}

TxmlDocumentClass TxmlDocumentMapper::ExtensionToDocumentClass(std::string_view Ext) const
{
    // Only the argument is lowered: ".XML" finds ".xml", but an entry registered in upper case
    // would never match. The period is part of the key, so "xml" finds nothing.
    const std::string Lower = LowerCase(Ext);
    for (const auto& Info : FItems) {
        if (Info->Extension == Lower)
            return Info->aClass;
    }
    return &TxmlDocument::ClassInfo;
}

std::string TxmlDocumentMapper::DocumentClassToExtension(TxmlDocumentClass aClass) const
{
    const TxmlDocumentMetaInfo* Info = Find(aClass);
    // A registered class with an empty extension returns that empty string; ".xml" stands in only
    // for a missing entry.
    return Info ? Info->Extension : std::string(".xml");
}

std::string TxmlDocumentMapper::DocumentToExtension(const TxmlDocument& Document) const
{
    return DocumentClassToExtension(Document.ClassType());
}

std::string TxmlDocumentMapper::DocumentToDialogFilter(const TxmlDocument& Document, std::string_view Literal) const
{
    const TxmlDocumentMetaInfo* Info = Find(Document);
    return Info ? Info->DialogFilter(Literal) : std::string();
}

std::string TxmlDocumentMapper::DialogFilterList(std::string_view Literal) const
{
    std::string Result;
    for (const auto& Info : FItems) {
        // The separator goes between entries only, since the dialog reads "|" as the boundary
        // between a description and its pattern.
        if (!Result.empty())
            Result += '|';
        Result += Format("%s %s (*%s)|*%s",
                         {WithoutFirstChar(Info->Extension), Literal, Info->Extension, Info->Extension});
    }
    return Result;
}

TxmlDocumentClass TxmlDocumentMapper::DocumentStreamToClass(TStream& Stream) const
{
    try {
        std::unique_ptr<TMemoryStream> Plain;
        TStream* Source = &Stream;
        // Layers come off in the reverse of the order EncodeStoredStream puts them on: the cipher
        // is outermost, the compression inside it.
        if (IsSecureStream(*Source)) {
            auto Deciphered = std::make_unique<TMemoryStream>();
            SecureDecodeStream(*Source, *Deciphered);
            Deciphered->SetPosition(0);
            Plain = std::move(Deciphered);
            Source = Plain.get();
        }
        if (IsCompressedStream(*Source)) {
            // Source may point into Plain here, so the output needs a buffer of its own, and Plain
            // is replaced only after its old content has been read.
            auto Decompressed = std::make_unique<TMemoryStream>();
            DecompressStream(*Source, *Decompressed);
            Decompressed->SetPosition(0);
            Plain = std::move(Decompressed);
            Source = Plain.get();
        }
        TxmlNameSpaceParser Sniffer(nullptr);
        // Reading moves the caller's stream; whoever loads from it afterwards has to rewind it.
        Sniffer.ParseStream(*Source, nullptr);
        // A namespace settles the matter: if its URI is not registered the answer is the plain
        // class, even when the root name is registered.
        if (!Sniffer.RootNameSpaceURI().empty())
            return URIToDocumentClass(Sniffer.RootNameSpaceURI());
        if (!Sniffer.RootElementName().empty())
            return RootElementNameToDocumentClass(Sniffer.RootElementName());
    } catch (const std::exception&) {
        // Whatever cannot be read is taken for a plain document.
    }
    return &TxmlDocument::ClassInfo;
}
