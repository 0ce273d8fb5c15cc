#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace tovik::automation {

// Turns an error or diagnostic text into one line of bounded UTF-8 size: runs of white space
// and control characters become single spaces between words, nothing at either end, and a cut
// text ends with "…" within the bound. Cuts fall between Unicode scalars.
struct CaptureDiagnosticSanitizer {
    static constexpr std::int64_t defaultMaximumUTF8Bytes = 512;

    // Nothing for an absent text, a bound of 0 or less, or a text with nothing left.
    static std::optional<std::string> sanitize(const std::optional<std::string>& text,
                                               std::int64_t maximumUTF8Bytes = defaultMaximumUTF8Bytes);
};

} // namespace tovik::automation
