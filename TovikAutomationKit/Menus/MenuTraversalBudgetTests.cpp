/*
 * Checks the limits of a menu walk at their exact edges, and that the policies yield the expected
 * numbers. Instants are passed in as offsets from the budget's start, so no test waits for time to
 * pass. Captured log messages show which of the three checks refused.
 */
#include "TovikAutomationKit/Menus/MenuTraversalBudget.hpp"

#include <gtest/gtest.h>

#include <chrono>

#include "Platform/Testing/LogCapture.hpp"

namespace tovik::automation {
namespace {

using namespace std::chrono_literals;

const platform::log::Logger logger("app.tovik.core", "MenuService");

TEST(MenuTraversalBudget, AllowsUpToTheCountAndDepthAndRefusalsCostNothing) {
    MenuTraversalBudget budget(MenuTraversalLimits::from(SearchPolicy::balanced));
    const auto now = budget.startInstant;
    platform::testing::LogCapture capture;
    for (std::int64_t visit = 0; visit < 500; ++visit) {
        if (visit == 250) {
            // Depth 9 is over the limit of 8. The refusal comes midway, so if it used up a visit,
            // the loop could not reach its 500.
            EXPECT_FALSE(budget.allowVisit(9, logger, "Deep", now));
            EXPECT_EQ(budget.visitedChildren, 250);
        }
        // The depth cycles from 1 to 8, so the deepest allowed level is covered too.
        ASSERT_TRUE(budget.allowVisit(1 + visit % 8, logger, "Menu", now)) << visit;
    }
    EXPECT_FALSE(budget.allowVisit(1, logger, "Menu", now));
    EXPECT_EQ(budget.visitedChildren, 500);
    EXPECT_EQ(capture.messages(),
              (std::vector<std::string>{"Menu traversal depth 9 exceeded limit 8 @<private>",
                                        "Menu traversal halted after 500 children (max: 500) @<private>"}));
}

TEST(MenuTraversalBudget, TimeIsCheckedFirstAndOnlyStrictlyLaterRefuses) {
    MenuTraversalBudget budget(MenuTraversalLimits{.maxDepth = 8, .maxChildren = 0, .timeBudget = 3.0});
    platform::testing::LogCapture capture;
    // At exactly the budget the time still allows; the count of 0 refuses.
    EXPECT_FALSE(budget.allowVisit(1, logger, "File", budget.startInstant + 3s));
    // Depth 20 and the count of 0 would each refuse as well, but the one message logged is about
    // time.
    EXPECT_FALSE(budget.allowVisit(20, logger, "File", budget.startInstant + 3s + 20ms));
    EXPECT_EQ(capture.messages(),
              (std::vector<std::string>{"Menu traversal halted after 0 children (max: 0) @<private>",
                                        "Menu traversal aborted after 3.02s (budget: 3.000000s) @<private>"}));
    MenuTraversalBudget open(MenuTraversalLimits::from(SearchPolicy::balanced));
    EXPECT_TRUE(open.allowVisit(1, logger, "File", open.startInstant + 3s));
    // A single nanosecond over is refused, and the count below stays at the one granted visit.
    EXPECT_FALSE(open.allowVisit(1, logger, "File", open.startInstant + 3s + 1ns));
    EXPECT_EQ(open.visitedChildren, 1);
}

TEST(MenuTraversalLimits, FollowThePolicy) {
    EXPECT_EQ(MenuTraversalLimits::from(SearchPolicy::balanced), (MenuTraversalLimits{8, 500, 3.0}));
    EXPECT_EQ(MenuTraversalLimits::from(SearchPolicy::debug), (MenuTraversalLimits{16, 1500, 10.0}));
}

} // namespace
} // namespace tovik::automation
