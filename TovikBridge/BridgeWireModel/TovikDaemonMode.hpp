#pragma once

#include "Platform/Core/Enum.hpp"

namespace tovik::bridge {

// How the daemon hosting the bridge was started. Coded as its raw text; any other text fails.
#define TOVIK_DAEMON_MODE_CASES(X) X(auto_, "auto") X(manual, "manual") X(mcp, "mcp")
PLATFORM_ENUM(TovikDaemonMode, TOVIK_DAEMON_MODE_CASES)
#undef TOVIK_DAEMON_MODE_CASES

} // namespace tovik::bridge
