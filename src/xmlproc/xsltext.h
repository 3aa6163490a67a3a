#pragma once

// Extensions of the XSLT processor: elements and functions served under a
// namespace prefix by objects registered with the process-wide manager.

#include "xslt.h"

#include <memory>
#include <string>
#include <string_view>
#include <vector>

class TxslExtension : public TObject
{
public:
    // The namespace prefix served, in lower case.
    virtual std::string Prefix() = 0;
    virtual bool Supports(TxslTransformer* Sender, std::string_view name) = 0;
    virtual bool OnFunction(TxslTransformer* Sender, std::string_view name, int iArgCount,
                            std::vector<Variant>& iArgs, Variant& Value) = 0;
    virtual bool OnElement(TxslTransformer* Sender, TxmlItem* element) = 0;
};

// Owns its extensions.
class TxslExtensionManager
{
public:
    void RegisterExtension(std::unique_ptr<TxslExtension> ext);
    // The first extension whose Prefix equals prefix lower-cased (ASCII).
    TxslExtension* FindExtension(std::string_view prefix) const;
    // Split at the first ":" into prefix and local name; false without one.
    bool Supports(TxslTransformer* Sender, std::string_view Ident) const;
    bool OnFunction(TxslTransformer* Sender, std::string_view name, int iArgCount, std::vector<Variant>& iArgs,
                    Variant& Value) const;
    bool OnElement(TxslTransformer* Sender, TxmlItem* elt) const;
    void Clear() { FItems.clear(); }
    int Count() const { return static_cast<int>(FItems.size()); }

private:
    std::vector<std::unique_ptr<TxslExtension>> FItems;
};

// The manager of the process (valid while UnitXslt runs).
extern TxslExtensionManager* XslExtensions;
