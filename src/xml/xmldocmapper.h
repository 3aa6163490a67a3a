#pragma once

// The registry of document classes: which TxmlDocument class stands for a
// namespace URI, a root element name or a file extension, with each class's
// description for file dialogs and the text of a new, empty document. Other
// subsystems register their document classes from their own unit start-up;
// nothing is ever unregistered, and after start-up the registry is only read.

#include "object.h"
#include "units.h"

#include <memory>
#include <string>
#include <string_view>
#include <vector>

class TStream;
class TxmlDocument;

// A TxmlDocument class or one of its subclasses.
using TxmlDocumentClass = TClass;

class TxmlDocumentMetaInfo
{
public:
    TxmlDocumentClass aClass = nullptr;
    std::string NameSpaceURI;
    std::string RootElementName;
    std::string Description;
    std::string Extension;  // with its leading period, lower case; may be empty
    std::string Template;

    // "xml Literal|*.xml" for the extension ".xml".
    std::string DialogFilter(std::string_view Literal) const;
};

class TxmlDocumentMapper
{
public:
    TxmlDocumentMapper();
    ~TxmlDocumentMapper();
    TxmlDocumentMapper(const TxmlDocumentMapper&) = delete;
    TxmlDocumentMapper& operator=(const TxmlDocumentMapper&) = delete;

    int Count() const { return static_cast<int>(FItems.size()); }
    const TxmlDocumentMetaInfo& Items(int Index) const { return *FItems.at(static_cast<std::size_t>(Index)); }
    void Clear() { FItems.clear(); }

    // Appends a registration; a class may be registered several times, and
    // every lookup takes the first match in registration order.
    TxmlDocumentMetaInfo* RegisterDocumentClass(TxmlDocumentClass aClass, std::string_view nsURI,
                                                std::string_view RootElementName, std::string_view Description,
                                                std::string_view Extension, std::string_view Template);
    TxmlDocumentMetaInfo* RegisterDocumentClass(TxmlDocumentClass aClass, std::string_view nsURI,
                                                std::string_view Description, std::string_view Extension,
                                                std::string_view Template);

    // Exact matches (letter case counts); nullptr when none.
    const TxmlDocumentMetaInfo* FindByURI(std::string_view Uri) const;
    const TxmlDocumentMetaInfo* FindByRootElementName(std::string_view Name) const;
    const TxmlDocumentMetaInfo* Find(TxmlDocumentClass aClass) const;
    // The registration of the document's own class, else that of TxmlDocument.
    const TxmlDocumentMetaInfo* Find(const TxmlDocument& Document) const;

    // TxmlDocument when nothing matches.
    TxmlDocumentClass URIToDocumentClass(std::string_view Uri) const;
    TxmlDocumentClass RootElementNameToDocumentClass(std::string_view Name) const;
    // Ext is lower-cased (ASCII) before the comparison.
    TxmlDocumentClass ExtensionToDocumentClass(std::string_view Ext) const;

    // ".xml" for a class that is not registered.
    std::string DocumentClassToExtension(TxmlDocumentClass aClass) const;
    std::string DocumentToExtension(const TxmlDocument& Document) const;
    std::string DocumentToDialogFilter(const TxmlDocument& Document, std::string_view Literal) const;
    // One "xml Literal (*.xml)|*.xml" entry per registration, joined by "|".
    std::string DialogFilterList(std::string_view Literal) const;

    // The class for a stored document, read from its root element (through
    // the secure and the marked compressed forms). Never raises: what cannot
    // be read gives TxmlDocument.
    TxmlDocumentClass DocumentStreamToClass(TStream& Stream) const;

private:
    std::vector<std::unique_ptr<TxmlDocumentMetaInfo>> FItems;
};

extern TxmlDocumentMapper* glbXMLDocumentMapper;

// Makes glbXMLDocumentMapper with the plain XML document registered for
// ".xml"; freeing it frees the registrations.
extern const TUnit UnitXmlDocMapper;
