#pragma once

#include <unicode/utypes.h>

#include <cstdint>
#include <string_view>

#include "Platform/Core/Checked.hpp"
#include "Platform/Core/Precondition.hpp"

// Checks shared by the text functions that call ICU (not part of the interface).

namespace platform::text::detail {

inline void requireSuccess(UErrorCode status) {
    PLATFORM_PRECONDITION(U_SUCCESS(status), "ICU text operation failed");
}

// ICU counts in 32-bit lengths.
inline std::int32_t icuLength(std::string_view text) {
    const auto length = narrow<std::int32_t>(text.size());
    PLATFORM_PRECONDITION(length.has_value(), "text too long for ICU");
    return *length;
}

} // namespace platform::text::detail
