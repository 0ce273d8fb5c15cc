#pragma once

#include <string_view>

#include "Platform/Core/Enum.hpp"

namespace tovik::bridge {

// The contexts of the error envelopes that concern a scoped session. Each travels with one code:
// invalid and ended with invalidRequest, wrongOwner with unauthorizedClient,
// hostGenerationChanged with versionMismatch.
namespace TovikBridgeBrowserSessionErrorContext {
inline constexpr std::string_view invalid = "browser_session:invalid";
inline constexpr std::string_view ended = "browser_session:ended";
inline constexpr std::string_view wrongOwner = "browser_session:wrong_owner";
inline constexpr std::string_view hostGenerationChanged = "browser_session:host_generation_changed";
} // namespace TovikBridgeBrowserSessionErrorContext

// Why a scoped session can no longer be used, one case per context above, in their order.
#define TOVIK_BRIDGE_BROWSER_SESSION_TERMINAL_FAILURE_CASES(X)                                               \
    X(invalidSession, "invalidSession")                                                                      \
    X(sessionEnded, "sessionEnded")                                                                          \
    X(wrongOwner, "wrongOwner") X(hostGenerationChanged, "hostGenerationChanged")
PLATFORM_ENUM(TovikBridgeBrowserSessionTerminalFailure, TOVIK_BRIDGE_BROWSER_SESSION_TERMINAL_FAILURE_CASES)
#undef TOVIK_BRIDGE_BROWSER_SESSION_TERMINAL_FAILURE_CASES

} // namespace tovik::bridge
