#pragma once

#include <string>

namespace ulmark {

// What a comparison's log lines name: the attribute compared and the element it was read from.
struct StringComparisonContext {
    std::string attributeName;
    std::string elementDescription;
};

} // namespace ulmark
