#include <gtest/gtest.h>

#include <string_view>

#include "TovikFoundation/SharedVocabulary/AccessibilityActionPolicy.hpp"

namespace tovik {
namespace {

using Classification = AccessibilityActionPolicy::Classification;

TEST(AccessibilityActionPolicy, ClassifiesNormalizedNames) {
    struct Row {
        std::string_view name;
        Classification expected;
        bool requiresConsent;
    };
    const Row rows[] = {
        {"AXPress", Classification::foregroundCapable, true},
        {" axincrement\n", Classification::backgroundSafe, false},
        {"AXDecrement", Classification::backgroundSafe, false},
        {"decrement", Classification::backgroundSafe, false},
        {"press", Classification::foregroundCapable, true},
        {"AXShowMenu", Classification::foregroundCapable, true},
        {"AXScrollToVisible", Classification::foregroundCapable, true},
        {"AXShowAlternateUI", Classification::foregroundCapable, true},
        {"AXShowDefaultUI", Classification::foregroundCapable, true},
        {"AXCancel", Classification::foregroundCapable, true},
        {"AXConfirm", Classification::foregroundCapable, true},
        {"AXOpen", Classification::foregroundCapable, true},
        {"AXPick", Classification::foregroundCapable, true},
        {"AXRaise", Classification::foregroundCapable, true},
        {"AXZoom", Classification::unclassified, true},
        {"ax", Classification::unclassified, true},
        {"", Classification::unclassified, true},
        {"AXAXPress", Classification::unclassified, true}, // only one prefix is dropped
        {"AX Press", Classification::unclassified, true},
        {"xPress", Classification::unclassified, true},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(AccessibilityActionPolicy::classification(row.name), row.expected) << row.name;
        EXPECT_EQ(AccessibilityActionPolicy::requiresForegroundConsent(row.name), row.requiresConsent)
            << row.name;
    }
}

TEST(AccessibilityActionPolicy, OnlyBackgroundSafeGoesWithoutConsent) {
    EXPECT_FALSE(AccessibilityActionPolicy::requiresForegroundConsent(Classification::backgroundSafe));
    EXPECT_TRUE(AccessibilityActionPolicy::requiresForegroundConsent(Classification::foregroundCapable));
    EXPECT_TRUE(AccessibilityActionPolicy::requiresForegroundConsent(Classification::unclassified));
}

} // namespace
} // namespace tovik
