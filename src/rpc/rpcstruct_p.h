#pragma once

// What the sources of the RPC value tree share.

#include <string>
#include <string_view>

namespace rpcstruct_detail {

// The lines of a file joined by CR LF, as the Load and Create operations read it.
std::string FileText(std::string_view FileName);

} // namespace rpcstruct_detail
