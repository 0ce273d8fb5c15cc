#pragma once

#include <cstdint>
#include <set>
#include <string>

namespace ulmark {

// The filters of an element's own text and role searches. The role search reads only
// `maxDepth`, `visibleOnly` and `enabledOnly`.
struct ElementSearchOptions {
    // Levels below the start element; 0 or less searches the whole subtree.
    std::int64_t maxDepth = 0;
    bool caseInsensitive = true;
    // Leave out elements whose "AXHidden" reads true.
    bool visibleOnly = false;
    // Leave out elements whose "AXEnabled" reads false.
    bool enabledOnly = false;
    // When not empty, only these roles can match; an element whose role cannot be read passes.
    std::set<std::string> includeRoles;
    std::set<std::string> excludeRoles;
};

} // namespace ulmark
