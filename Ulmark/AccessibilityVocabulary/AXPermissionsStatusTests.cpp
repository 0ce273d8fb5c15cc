#include <gtest/gtest.h>

#include "Ulmark/AccessibilityVocabulary/AXPermissionsStatus.hpp"

namespace ulmark {
namespace {

TEST(AXPermissionsStatus, AccessibilityNeedsBothTheApiAndTrust) {
    struct Case {
        bool enabled;
        bool trusted;
        bool canUse;
    };
    for (const Case c : {Case{true, true, true}, Case{true, false, false}, Case{false, true, false},
                         Case{false, false, false}}) {
        AXPermissionsStatus status;
        status.isAccessibilityApiEnabled = c.enabled;
        status.isProcessTrustedForAccessibility = c.trusted;
        EXPECT_EQ(status.canUseAccessibility(), c.canUse) << c.enabled << c.trusted;
    }
}

TEST(AXPermissionsStatus, AutomationIsAbsentForAnUncheckedApplication) {
    AXPermissionsStatus status;
    status.automationStatus = {{"com.apple.finder", true}, {"com.apple.mail", false}};
    EXPECT_EQ(status.canAutomate("com.apple.finder"), true);
    EXPECT_EQ(status.canAutomate("com.apple.mail"), false);
    EXPECT_EQ(status.canAutomate("com.apple.safari"), std::nullopt);
    EXPECT_TRUE(AXPermissionsStatus().automationStatus.empty());
    EXPECT_TRUE(AXPermissionsStatus().overallErrorMessages.empty());
}

} // namespace
} // namespace ulmark
