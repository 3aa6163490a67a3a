#pragma once

// What the sources of the RPC value tree share.

#include <cstddef>
#include <string>
#include <string_view>

namespace rpcstruct_detail {

// The lines of a file joined by CR LF, as the Load and Create operations read it.
std::string FileText(std::string_view FileName);

} // namespace rpcstruct_detail

class IscrExecute;
class TRpcBase;

// The nodes scripts hold, counted by their variants (rpcstructscript.cpp):
// a write through the tree that takes such a node out of it keeps the node,
// out of any tree, until the script lets it go.
class TScriptHolds
{
public:
    // A new variant holding Node (NodeToVariant).
    static void Hold(TRpcBase* Node);
    // A copy of a variant holding Intf; one this table was not given is none
    // of its business.
    static void HoldAgain(IscrExecute* Intf);
    // A variant holding Intf went: the node to free now, when it was kept
    // out of its tree and that was its last variant.
    static TRpcBase* Release(IscrExecute* Intf);
    // Takes Node, out of its container's list or in a container that goes,
    // out of any tree and keeps it for the scripts that hold it; false when
    // none does (then the caller frees it).
    static bool KeepForScripts(TRpcBase* Node);
    // Node goes while variants may still refer to it (an owner outside the
    // tree, such as a variable of the program, frees it): they then refer to
    // nothing, and letting them go changes nothing.
    static void Forget(TRpcBase* Node) noexcept;
    // The nodes kept out of their tree now.
    static std::size_t Kept();
};
