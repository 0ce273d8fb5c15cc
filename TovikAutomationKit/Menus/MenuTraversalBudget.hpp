#pragma once

#include <cstdint>
#include <functional>
#include <string_view>

#include "Platform/Core/Log/Logger.hpp"
#include "Platform/Core/Time.hpp"
#include "Platform/Desktop/ReadBudgetClock.hpp"
#include "TovikAutomationKit/Menus/MenuTraversalLimits.hpp"

namespace tovik::automation {

// The allowance of one walk, shared by every level of it (passed down by reference). It never
// renews: once its time is spent, every later request is refused.
struct MenuTraversalBudget {
    using Clock = std::function<platform::ContinuousClock::time_point()>;

    // `clock` measures the walk; tests pass one they control.
    explicit MenuTraversalBudget(MenuTraversalLimits limits_, Clock clock_ = platform::ReadBudgetClock::now)
        : clock(std::move(clock_)), startInstant(clock()), limits(limits_) {}

    Clock clock;
    std::int64_t visitedChildren = 0;
    // Whether a read the walk made was not completed by the application (it timed out or
    // failed), so that what lay beneath it is missing.
    bool incompleteRead = false;
    platform::ContinuousClock::time_point startInstant;
    MenuTraversalLimits limits;

    // Leave for one more visit at `depth`; `context` names what is visited and only appears in
    // the log. Checked in the order time, depth, count; a refusal is logged and costs nothing.
    bool allowVisit(std::int64_t depth, const platform::log::Logger& logger, std::string_view context);
    // The same, measured at `now`.
    bool allowVisit(std::int64_t depth, const platform::log::Logger& logger, std::string_view context,
                    platform::ContinuousClock::time_point now);
};

} // namespace tovik::automation
