#pragma once

// Name look-ups of the socket layer.

#include <string>
#include <string_view>

// The host name of a numeric IPv4 or IPv6 address (the name service's
// answer, names required), or the address itself when it has none. Any
// text that is not a numeric address is answered as it is, never looked up
// forwards. It may wait on the name service: run it off the user's thread.
std::string HostNameOfAddress(std::string_view Address);
