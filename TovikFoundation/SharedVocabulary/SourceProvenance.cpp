/*
 * Checks a reported commit by length and digits. The fallback "unknown" has seven characters, so
 * it can't be mistaken for an accepted hash, and normalising it again gives "unknown" once more.
 */
#include "TovikFoundation/SharedVocabulary/SourceProvenance.hpp"

namespace tovik {

std::optional<std::string> SourceProvenance::exactCommit(std::optional<std::string_view> value) {
    if (!value || value->size() != 40)
        return std::nullopt;
    for (char c : *value) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            return std::nullopt;
    }
    return std::string(*value);
}

std::string SourceProvenance::normalizedCommit(std::optional<std::string_view> value) {
    return exactCommit(value).value_or(std::string(unknownCommit));
}

} // namespace tovik
