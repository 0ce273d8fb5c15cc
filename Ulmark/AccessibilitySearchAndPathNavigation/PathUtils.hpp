#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The short keys of text path hints and the parsers of their segments. Pure functions, safe on
// any thread. Splitting goes by user-perceived characters: a separator that carries a combining
// mark is text, not a separator.

namespace ulmark::PathUtils {

// Short key to accessibility attribute, matched exactly (so only the lower-case keys work).
const std::map<std::string, std::string>& attributeKeyMappings();

struct PathComponent {
    std::string attributeName;
    std::string expectedValue;
    friend bool operator==(const PathComponent&, const PathComponent&) = default;
};

// "name:value" split at its first colon after trimming the whole text; the two pieces are not
// trimmed. Two empty texts unless exactly two non-empty pieces result.
PathComponent parsePathComponent(std::string_view pathComponent);

// "key:value, key:value" into a map: pieces trimmed, split at their first colon, key and value
// trimmed, one pair of matching quotes (double or single) around a value removed. A piece
// without a non-empty key and value is skipped; a later key replaces an earlier one.
std::map<std::string, std::string> parseRichPathComponent(std::string_view pathComponent);

namespace detail {

// The pieces between separators, empty ones dropped. With `maxSplits`, splitting stops once that
// many pieces ended at a separator and the rest is one last piece (still dropped when empty).
std::vector<std::string> splitOmittingEmpty(std::string_view text, char separator,
                                            std::optional<std::size_t> maxSplits = std::nullopt);

} // namespace detail

} // namespace ulmark::PathUtils
