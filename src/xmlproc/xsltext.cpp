/*
 * Routes the prefixed functions and elements of a stylesheet to the extension registered for their
 * prefix, and ties the XSLT processor into the application's start and end. A call goes through
 * FindExtension and then to the extension found; false means that none was found or that it
 * declined. The manager exists only between InitializeXslt and FinalizeXslt, so extensions must be
 * registered in that span.
 */
#include "xsltext.h"

#include "xmldocmapper.h"

#include "ustring.h"

#include <utility>

TxslExtensionManager* XslExtensions = nullptr;

void TxslExtensionManager::RegisterExtension(std::unique_ptr<TxslExtension> ext)
{
    if (ext)
        FItems.push_back(std::move(ext));
}

TxslExtension* TxslExtensionManager::FindExtension(std::string_view prefix) const
{
    // Only the wanted prefix is lowered, so an extension whose Prefix() has capitals is never
    // found. Of two with the same prefix, the one registered first answers.
    std::string Wanted = LowerCase(prefix);
    for (const auto& E : FItems)
        if (E->Prefix() == Wanted)
            return E.get();
    return nullptr;
}

bool TxslExtensionManager::Supports(TxslTransformer* Sender, std::string_view Ident) const
{
    // Only the first colon splits: "a:b:c" asks extension "a" for "b:c".
    std::size_t Colon = Ident.find(':');
    if (Colon == std::string_view::npos)
        return false;
    TxslExtension* E = FindExtension(Ident.substr(0, Colon));
    return E && E->Supports(Sender, Ident.substr(Colon + 1));
}

bool TxslExtensionManager::OnFunction(TxslTransformer* Sender, std::string_view name, int iArgCount,
                                      std::vector<Variant>& iArgs, Variant& Value) const
{
    std::size_t Colon = name.find(':');
    if (Colon == std::string_view::npos)
        return false;
    TxslExtension* E = FindExtension(name.substr(0, Colon));
    return E && E->OnFunction(Sender, name.substr(Colon + 1), iArgCount, iArgs, Value);
}

bool TxslExtensionManager::OnElement(TxslTransformer* Sender, TxmlItem* elt) const
{
    TxslExtension* E = FindExtension(elt->NameSpaceID());
    return E && E->OnElement(Sender, elt);
}

namespace {

constexpr std::string_view StylesheetTemplate =
    "<xsl:stylesheet version=\"1.0\" xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\">\r\n</xsl:stylesheet>";

void InitializeXslt()
{
    glbXMLDocumentMapper->RegisterDocumentClass(&TxslDocument::ClassInfo, XslNameSpaceURI, "Feuille de style XSL",
                                                ".xsl", StylesheetTemplate);
    glbXMLDocumentMapper->RegisterDocumentClass(&TxslDocument::ClassInfo, XslNameSpaceURI,
                                                "Feuille de style XSLT", ".xslt", StylesheetTemplate);
    XslExtensions = new TxslExtensionManager;
}

void FinalizeXslt()
{
    // The global is null before the manager is destroyed, so an extension's destructor can't reach
    // it through XslExtensions.
    delete std::exchange(XslExtensions, nullptr);
}

} // namespace

// Depends on UnitXmlDocMapper because InitializeXslt uses glbXMLDocumentMapper.
const TUnit UnitXslt = {"xslt", &InitializeXslt, &FinalizeXslt, {&UnitXmlDocMapper}};
