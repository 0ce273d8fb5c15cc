#pragma once

#include <string_view>

#include "Platform/Core/Enum.hpp"

namespace tovik::automation {

// How the cleanup of a temporary clipboard write ended, as a plain value. Raw texts are exact
// and case-sensitive (`platform::fromRawValue` gives nothing for any other text).
#define TOVIK_CLIPBOARD_TEMPORARY_CLEANUP_STATUS_CASES(X)                                                    \
    X(restored, "restored")                                                                                  \
    X(preservedNewerContents, "preserved_newer_contents")                                                    \
    X(notNeeded, "not_needed")
PLATFORM_ENUM(ClipboardTemporaryCleanupStatus, TOVIK_CLIPBOARD_TEMPORARY_CLEANUP_STATUS_CASES)
#undef TOVIK_CLIPBOARD_TEMPORARY_CLEANUP_STATUS_CASES

} // namespace tovik::automation
