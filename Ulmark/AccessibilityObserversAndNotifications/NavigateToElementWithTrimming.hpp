#pragma once

#include <string>
#include <vector>

namespace ulmark {

// One "key:value" path component taken apart.
struct PathComponentPair {
    std::string key;
    std::string value;
    friend bool operator==(const PathComponentPair&, const PathComponentPair&) = default;
};

// Takes each component apart at its first ":" after trimming white space and line breaks from
// the whole component (the key and value themselves are not trimmed again). A component without
// text on both sides of that colon gives no pair. Pairs keep the input order.
std::vector<PathComponentPair> navigateToElementWithTrimming(const std::vector<std::string>& pathComponents);

} // namespace ulmark
