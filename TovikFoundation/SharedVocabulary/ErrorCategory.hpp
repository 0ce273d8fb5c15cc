#pragma once

#include <optional>
#include <string>

#include "Platform/Core/Enum.hpp"

namespace tovik {

#define TOVIK_ERROR_CATEGORY_CASES(X)                                                                        \
    X(permissions, "permissions")                                                                            \
    X(automation, "automation")                                                                              \
    X(configuration, "configuration")                                                                        \
    X(ai, "ai")                                                                                              \
    X(io, "io")                                                                                              \
    X(network, "network")                                                                                    \
    X(session, "session")                                                                                    \
    X(validation, "validation")                                                                              \
    X(unknown, "unknown")
PLATFORM_ENUM(ErrorCategory, TOVIK_ERROR_CATEGORY_CASES)
#undef TOVIK_ERROR_CATEGORY_CASES

// The suggested action an error of `category` offers unless it supplies its own.
std::optional<std::string> defaultSuggestedAction(ErrorCategory category);

// Permission, configuration and network problems can be repaired by the user or by waiting.
bool isRecoverableCategory(ErrorCategory category);

} // namespace tovik
