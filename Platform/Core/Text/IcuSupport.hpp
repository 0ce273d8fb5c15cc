#pragma once

#include <unicode/brkiter.h>
#include <unicode/unistr.h>
#include <unicode/utypes.h>

#include <cstdint>
#include <string>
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

// The root locale's grapheme-cluster iterator of the calling thread, shared by every text
// function that looks for character boundaries. Whoever sets its text finishes with it before
// calling another text function.
icu::BreakIterator& characterBreaks();

// A case-folded decomposition without its nonspacing marks (general category Mn), composed
// again, as UTF-8: the last step of every case-and-diacritic fold.
std::string withoutNonspacingMarks(const icu::UnicodeString& folded);

} // namespace platform::text::detail
