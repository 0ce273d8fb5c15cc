/*
 * Pins the exact bounds of both policies through the defaulted equality, which compares the time
 * budget without tolerance, so a changed limit has to be changed here too.
 */
#include "TovikAutomationKit/AutomationVocabulary/UIAutomationSearchLimits.hpp"

#include <gtest/gtest.h>

#include <functional>

namespace tovik::automation {
namespace {

TEST(UIAutomationSearchLimits, EachPolicyHasItsBounds) {
    EXPECT_EQ(UIAutomationSearchLimits::forPolicy(SearchPolicy::balanced),
              (UIAutomationSearchLimits{8, 200, 0.15}));
    EXPECT_EQ(UIAutomationSearchLimits::forPolicy(SearchPolicy::debug),
              (UIAutomationSearchLimits{32, 2000, 1.0}));
    EXPECT_NE(SearchPolicy::balanced, SearchPolicy::debug);
    // Compiles only if the policy is hashable, as an unordered container key must be.
    const std::hash<SearchPolicy> hash;
    EXPECT_EQ(hash(SearchPolicy::debug), hash(SearchPolicy::debug));
}

} // namespace
} // namespace tovik::automation
