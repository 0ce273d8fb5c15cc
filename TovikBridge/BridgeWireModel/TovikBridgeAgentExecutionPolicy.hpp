#pragma once

#include <cstdint>

namespace tovik::bridge {

namespace TovikBridgeAgentExecutionPolicy {

// The largest task text, in UTF-8 bytes.
inline constexpr std::int64_t maximumTaskBytes = 262'144;

} // namespace TovikBridgeAgentExecutionPolicy

} // namespace tovik::bridge
