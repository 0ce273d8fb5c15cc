#include "Ulmark/AccessibilityElementCore/AXMiscConstants.hpp"

#include <gtest/gtest.h>

#include "Ulmark/AccessibilityVocabulary/CFConstants.hpp"

namespace ulmark {
namespace {

TEST(AXMiscConstantsTest, ValuesAreExact) {
    EXPECT_EQ(AXMiscConstants::axBinaryVersion, "0.8.0");
    EXPECT_EQ(AXMiscConstants::defaultMaxDepthCollectAll, 5);
    EXPECT_EQ(AXMiscConstants::defaultMaxDepthSearch, 10);
    EXPECT_EQ(AXMiscConstants::defaultMaxDepthPathResolution, 10);
    EXPECT_EQ(AXMiscConstants::defaultMaxDepthDescribe, 3);
    EXPECT_EQ(AXMiscConstants::defaultMaxDepthSearchForHintStep, 3);
    EXPECT_EQ(AXMiscConstants::defaultMaxElementsToCollect, 1000);
    EXPECT_EQ(AXMiscConstants::defaultTimeoutPerElementCollectAll, 2.0);
    EXPECT_EQ(AXMiscConstants::kAXNotAvailableString, "n/a");
    EXPECT_EQ(AXMiscConstants::focusedApplicationKey, "focusedApplication");
    EXPECT_EQ(AXMiscConstants::focusedUIElementKey, "focusedUIElement");
    EXPECT_EQ(AXMiscConstants::computedNameAttributeKey, "ComputedName");
    EXPECT_EQ(AXMiscConstants::computedPathAttributeKey, "ComputedPath");
    EXPECT_EQ(AXMiscConstants::isClickableAttributeKey, "IsClickable");
    EXPECT_EQ(AXMiscConstants::isIgnoredAttributeKey, "IsIgnored");
    EXPECT_EQ(AXMiscConstants::maxPathSegments, 20);
}

TEST(AXMiscConstantsTest, DefaultAttributesToFetchInOrder) {
    const std::vector<std::string> expected = {
        "AXRole",         "AXSubrole",       "AXTitle",       "AXValue",   "AXIdentifier",
        "AXDOMClassList", "AXDOMIdentifier", "AXDescription", "AXEnabled", "AXFocused",
        "AXPosition",     "AXSize",          "AXChildren",
    };
    EXPECT_EQ(AXMiscConstants::defaultAttributesToFetch(), expected);
}

TEST(CFConstantsTest, PlatformConstants) {
    EXPECT_EQ(CFConstants::axTrustedCheckOptionPrompt, "AXTrustedCheckOptionPrompt");
    EXPECT_EQ(CFConstants::cgWindowListOptionOnScreenOnly, 1U);
    EXPECT_EQ(CFConstants::cgWindowListExcludeDesktopElements, 16U);
    EXPECT_EQ(CFConstants::cgNullWindowID, 0U);
    EXPECT_EQ(CFConstants::cgWindowOwnerPID, "kCGWindowOwnerPID");
    EXPECT_EQ(CFConstants::cgWindowName, "kCGWindowName");
    EXPECT_EQ(CFConstants::cgWindowNumber, "kCGWindowNumber");
    EXPECT_EQ(CFConstants::cgWindowBounds, "kCGWindowBounds");
    EXPECT_EQ(CFConstants::axValueCGPointType, 1U);
    EXPECT_EQ(CFConstants::axValueCGSizeType, 2U);
    EXPECT_EQ(CFConstants::axValueCGRectType, 3U);
    EXPECT_EQ(CFConstants::axValueCFRangeType, 4U);
    EXPECT_EQ(CFConstants::axValueAXErrorType, 5U);
    EXPECT_EQ(CFConstants::axValueIllegalType, 0U);
    EXPECT_EQ(CFConstants::axPositionAttribute, "AXPosition");
    EXPECT_EQ(CFConstants::axValueAttribute, "AXValue");
    EXPECT_EQ(CFConstants::axRoleAttribute, "AXRole");
    EXPECT_EQ(CFConstants::axRoleDescriptionAttribute, "AXRoleDescription");
    EXPECT_EQ(CFConstants::axWindowsAttribute, "AXWindows");
    EXPECT_EQ(CFConstants::axFocusedUIElementAttribute, "AXFocusedUIElement");
    EXPECT_EQ(CFConstants::axTextAreaRole, "AXTextArea");
    EXPECT_EQ(CFConstants::axWindowRole, "AXWindow");
    EXPECT_EQ(CFConstants::axApplicationRole, "AXApplication");
}

TEST(CFConstantsTest, BooleansAndNullAreThePlatformObjects) {
    ASSERT_TRUE(CFConstants::cfBooleanTrue().has_value());
    ASSERT_TRUE(CFConstants::cfBooleanFalse().has_value());
    ASSERT_TRUE(CFConstants::cfNull().has_value());
    EXPECT_EQ(CFConstants::cfBooleanTrue()->boolValue(), true);
    EXPECT_EQ(CFConstants::cfBooleanFalse()->boolValue(), false);
    EXPECT_TRUE(CFConstants::cfNull()->isNull());

    // The same objects every time, not equal copies.
    EXPECT_TRUE(CFConstants::cfBoolean(false).sameObject(*CFConstants::cfBooleanFalse()));
    EXPECT_TRUE(CFConstants::cfBoolean(true).sameObject(*CFConstants::cfBooleanTrue()));
    EXPECT_FALSE(CFConstants::boolValue(CFConstants::cfBoolean(false)));
    EXPECT_TRUE(CFConstants::boolValue(CFConstants::cfBoolean(true)));
    // Only a boolean reads as true: a number 1 is not one.
    EXPECT_FALSE(CFConstants::boolValue(platform::Value::integer(1)));
}

} // namespace
} // namespace ulmark
