/*
 * Runs one bounded ICU search per call: both strings become UTF-16, the pattern is compiled,
 * limits are set, and the outcome is reduced to a `RegexSearchResult`.
 */
#include "Platform/Core/Text/Regex.hpp"

#include <unicode/uregex.h>
#include <unicode/unistr.h>

#include "Platform/Core/ScopeExit.hpp"
#include "Platform/Core/Text/IcuSupport.hpp"

namespace platform::text {

namespace {

icu::UnicodeString regexUTF16(std::string_view text) {
    return icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), detail::icuLength(text)));
}

} // namespace

RegexSearchResult regexSearch(std::string_view pattern, std::string_view text) {
    const icu::UnicodeString expression = regexUTF16(pattern);
    const icu::UnicodeString subject = regexUTF16(text);
    UErrorCode status = U_ZERO_ERROR;
    UParseError position;
    URegularExpression* regex = uregex_open(expression.getBuffer(), expression.length(), 0, &position, &status);
    if (U_FAILURE(status)) {
        // Running out of memory while compiling is no verdict on the pattern; neither is one.
        return status == U_MEMORY_ALLOCATION_ERROR ? RegexSearchResult::limitReached
                                                   : RegexSearchResult::invalidPattern;
    }
    // Registered only after a successful open. Being declared after `subject`, it closes the regex
    // first, which matters because ICU keeps a pointer to the text and does not copy it.
    const ScopeExit closeRegex([regex] { uregex_close(regex); });
    uregex_setTimeLimit(regex, kRegexTimeLimit, &status);
    uregex_setStackLimit(regex, kRegexStackLimitBytes, &status);
    uregex_setText(regex, subject.getBuffer(), subject.length(), &status);
    // One check covers the three setters, since ICU calls do nothing once `status` holds a
    // failure.
    detail::requireSuccess(status);
    const UBool found = uregex_find(regex, 0, &status);
    if (U_FAILURE(status)) return RegexSearchResult::limitReached;
    return found ? RegexSearchResult::found : RegexSearchResult::notFound;
}

} // namespace platform::text
