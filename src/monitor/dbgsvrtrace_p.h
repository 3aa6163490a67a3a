#pragma once

// What the sources of the trace console share: reading numbers and attributes
// of replies, and finding the console's tabs.

#include "dbgsvrtrace.h"

#include <cstdint>
#include <string>
#include <string_view>

class TComponent;
class TTabSheet;
class TxmlItem;

namespace dbgsvrtrace_detail {

// A 64-bit integer of the whole text; false when it is none.
bool ReadInt64(std::string_view Text, std::int64_t& Value);
std::string Decoded(const TxmlItem& Item, std::string_view Name);
TTabSheet* Sheet(TComponent* Form, std::string_view Name);

} // namespace dbgsvrtrace_detail
