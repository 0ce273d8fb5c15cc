#pragma once

#include <string_view>

#include "Platform/Core/Enum.hpp"

namespace tovik::automation {

// The exact loopback address a listener is bound to: 127.0.0.1 or ::1.
#define TOVIK_DARWIN_LOOPBACK_ADDRESS_FAMILY_CASES(X) X(ipv4, "ipv4") X(ipv6, "ipv6")
PLATFORM_ENUM(DarwinLoopbackAddressFamily, TOVIK_DARWIN_LOOPBACK_ADDRESS_FAMILY_CASES)
#undef TOVIK_DARWIN_LOOPBACK_ADDRESS_FAMILY_CASES

// The host text of an HTTP endpoint on that address: "127.0.0.1" or "[::1]".
std::string_view httpHost(DarwinLoopbackAddressFamily family);

} // namespace tovik::automation
