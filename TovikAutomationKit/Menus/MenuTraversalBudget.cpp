/*
 * Decides step by step whether a menu walk may go on: one overload reads the walk's clock, the
 * other does the checks, and only a granted visit changes the budget.
 */
#include "TovikAutomationKit/Menus/MenuTraversalBudget.hpp"

#include <chrono>

namespace tovik::automation {

bool MenuTraversalBudget::allowVisit(std::int64_t depth, const platform::log::Logger& logger,
                                     std::string_view context) {
    return allowVisit(depth, logger, context, clock());
}

bool MenuTraversalBudget::allowVisit(std::int64_t depth, const platform::log::Logger& logger,
                                     std::string_view context, platform::ContinuousClock::time_point now) {
    const double elapsed = platform::secondsFrom(now - startInstant);
    // Strictly greater, so with a budget of 3.0 a visit at exactly 3s passes.
    if (elapsed > limits.timeBudget) {
        logger.error("Menu traversal aborted after {:.2f}s (budget: {:f}s) @{}", elapsed, limits.timeBudget, context);
        return false;
    }
    if (depth > limits.maxDepth) {
        logger.error("Menu traversal depth {} exceeded limit {} @{}", depth, limits.maxDepth, context);
        return false;
    }
    // Compared before counting: with a maximum of 500, the visit that finds 499 is the last one
    // granted.
    if (visitedChildren < limits.maxChildren) {
        ++visitedChildren;
        return true;
    }
    logger.error("Menu traversal halted after {} children (max: {}) @{}", visitedChildren, limits.maxChildren,
                 context);
    return false;
}

} // namespace tovik::automation
