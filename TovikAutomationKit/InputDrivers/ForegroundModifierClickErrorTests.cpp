#include "TovikAutomationKit/InputDrivers/ForegroundModifierClickError.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tovik::automation {
namespace {

TEST(ForegroundModifierClickErrorTest, EachCaseHasItsDescriptionAndPosition) {
    struct Case {
        ForegroundModifierClickError error;
        const char* description;
    };
    const std::vector<Case> cases = {
        {ForegroundModifierClickError::cursorRestorationUnverified(),
         "The physical cursor did not return to its captured location."},
        {ForegroundModifierClickError::focusRestorationBecameUnnecessary(),
         "The prior foreground state was restored before Tovik dispatched restoration."},
        {ForegroundModifierClickError::focusRestorationOwnershipLost(),
         "Newer foreground state replaced Tovik's target before restoration dispatch."},
        {ForegroundModifierClickError::focusRestorationSatisfied(),
         "The prior foreground state was restored by Tovik's accepted dispatch."},
        {ForegroundModifierClickError::focusTargetSatisfied(),
         "The exact modifier-click target became focused before another focus dispatch was needed."},
        {ForegroundModifierClickError::focusRestorationUnverified(),
         "The prior foreground window or application could not be re-established."},
    };
    for (std::size_t index = 0; index < cases.size(); ++index) {
        const ForegroundModifierClickError& error = cases[index].error;
        EXPECT_EQ(error.localizedDescription(), cases[index].description);
        EXPECT_EQ(error.code(), static_cast<std::int64_t>(index));
        for (std::size_t other = 0; other < cases.size(); ++other)
            EXPECT_EQ(error == cases[other].error, other == index);
    }
}

} // namespace
} // namespace tovik::automation
