#pragma once

#include <cstdint>
#include <string_view>

// Regular-expression search in ICU syntax with default flags (case-sensitive, unanchored), over
// the text's UTF-16 form as the platform's regular expressions see it. Patterns often come from
// outside and run over an application's text, so every search is bounded: the match engine
// stops after `kRegexTimeLimit` of its time steps (counted in engine work, not wall time, so the
// bound is the same on every machine) and when its backtracking stack would pass
// `kRegexStackLimitBytes`. Any thread.

namespace platform::text {

inline constexpr std::int32_t kRegexTimeLimit = 200;
inline constexpr std::int32_t kRegexStackLimitBytes = 1 << 20;

enum class RegexSearchResult : std::uint8_t {
    found,
    notFound,
    // The pattern does not compile.
    invalidPattern,
    // The search hit the work or the stack limit before it could tell.
    limitReached,
};

// Whether `pattern` matches somewhere in `text`. Invalid UTF-8 in either reads as U+FFFD.
RegexSearchResult regexSearch(std::string_view pattern, std::string_view text);

} // namespace platform::text
