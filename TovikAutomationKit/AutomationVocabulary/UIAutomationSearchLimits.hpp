#pragma once

#include <cstdint>

#include "TovikAutomationKit/AutomationVocabulary/SearchPolicy.hpp"

namespace tovik::automation {

// The bounds of one live accessibility search: the deepest level examined (the root is level
// 0), the children searched per element in the order it reports them, and the wall-clock budget
// in seconds from the start of the search.
struct UIAutomationSearchLimits {
    std::int64_t maxDepth = 0;
    std::int64_t maxChildren = 0;
    double timeBudget = 0;

    // The bounds a policy stands for.
    static constexpr UIAutomationSearchLimits forPolicy(SearchPolicy policy) {
        switch (policy) {
        case SearchPolicy::balanced:
            return UIAutomationSearchLimits{8, 200, 0.15};
        case SearchPolicy::debug:
            return UIAutomationSearchLimits{32, 2000, 1.0};
        }
        return UIAutomationSearchLimits{8, 200, 0.15};
    }

    friend bool operator==(const UIAutomationSearchLimits&, const UIAutomationSearchLimits&) = default;
};

} // namespace tovik::automation
