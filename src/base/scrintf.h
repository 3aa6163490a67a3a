#pragma once

// The script host's run-time member interface: what a script, or a
// late-bound call on a variant holding it, uses to read and write an
// object's properties and call its methods. The script host, the RPC value
// tree and the XML processor all implement this one type.

#include "fileutil.h"
#include "interfaces.h"
#include "variants.h"

#include <span>
#include <string_view>

class TObject;

// The interface's identifier, as peers of the original knew it; asking an
// object for the interface is Supports<IscrExecute>.
inline constexpr TGUID IID_IscrExecute = {0x82330133, 0x65D1, 0xFFFE, {0x9F, 0xBB, 0x00, 0x20, 0xAF, 0x3D, 0x82, 0xDA}};

// Sender is the calling object, handed through unchanged; it may be nullptr.
class IscrExecute : public virtual IInterface
{
public:
    virtual void scrSetProperty(TObject* Sender, std::string_view iPropName, const Variant& Value) = 0;
    virtual Variant scrGetProperty(TObject* Sender, std::string_view iPropName) = 0;
    // Args may be empty.
    virtual Variant scrExecMethod(TObject* Sender, std::string_view iMethodName, std::span<const Variant> Args) = 0;
};
