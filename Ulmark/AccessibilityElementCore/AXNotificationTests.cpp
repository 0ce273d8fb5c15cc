#include "Ulmark/AccessibilityElementCore/AXNotification.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "Ulmark/AccessibilityElementCore/AXAction.hpp"
#include "Ulmark/AccessibilityElementCore/AXActionNames.hpp"
#include "Ulmark/AccessibilityVocabulary/CFConstants.hpp"

namespace ulmark {
namespace {

TEST(AXNotificationTest, RawValuesInDeclarationOrder) {
    const std::vector<std::string_view> expected = {
        "AXMainWindowChanged",
        "AXFocusedWindowChanged",
        "AXFocusedUIElementChanged",
        "AXApplicationActivated",
        "AXApplicationDeactivated",
        "AXApplicationHidden",
        "AXApplicationShown",
        "AXWindowCreated",
        "AXWindowResized",
        "AXWindowMoved",
        "AXAnnouncementRequested",
        "AXFocusedApplicationChanged",
        "AXFocusedTabChanged",
        "AXWindowMiniaturized",
        "AXWindowDeminiaturized",
        "AXSheetCreated",
        "AXDrawerCreated",
        "AXUIElementDestroyed",
        "AXValueChanged",
        "AXTitleChanged",
        "AXResized",
        "AXMoved",
        "AXCreated",
        "AXLayoutChanged",
        "AXSelectedTextChanged",
        "AXRowCountChanged",
        "AXSelectedChildrenChanged",
        "AXSelectedRowsChanged",
        "AXSelectedColumnsChanged",
        "AXRowExpanded",
        "AXRowCollapsed",
        "AXSelectedCellsChanged",
        "AXHelpTagCreated",
        "AXLoadComplete",
    };
    const auto cases = platform::allCases<AXNotification>();
    ASSERT_EQ(cases.size(), expected.size());
    for (std::size_t i = 0; i < cases.size(); ++i) {
        EXPECT_EQ(platform::rawValue(cases[i]), expected[i]) << i;
        EXPECT_EQ(platform::fromRawValue<AXNotification>(expected[i]), cases[i]) << expected[i];
    }
    EXPECT_EQ(platform::rawValue(AXNotification::windowMinimized), "AXWindowMiniaturized");
    EXPECT_EQ(platform::rawValue(AXNotification::uiElementDestroyed), "AXUIElementDestroyed");
}

TEST(AXNotificationTest, ConstructionIsExactAndCaseSensitive) {
    for (std::string_view text :
         {"AXWindowMinimized", "axwindowmoved", "AXWINDOWMOVED", "AXWindowMoved ", ""}) {
        EXPECT_FALSE(platform::fromRawValue<AXNotification>(text).has_value()) << text;
    }
    EXPECT_EQ(platform::fromRawValue<AXNotification>("AXWindowMiniaturized"),
              AXNotification::windowMinimized);
}

TEST(AXNotificationTest, AgreesWithTheNotificationConstants) {
    EXPECT_EQ(platform::rawValue(AXNotification::windowMoved), CFConstants::axWindowMovedNotification);
    EXPECT_EQ(platform::rawValue(AXNotification::windowCreated), CFConstants::axWindowCreatedNotification);
    EXPECT_EQ(platform::rawValue(AXNotification::windowResized), CFConstants::axWindowResizedNotification);
    EXPECT_EQ(platform::rawValue(AXNotification::focusedUIElementChanged),
              CFConstants::axFocusedUIElementChangedNotification);
}

TEST(AXActionTest, CasesAndNamedConstantsCarryThePlatformNames) {
    struct Row {
        AXAction action;
        std::string_view constant;
        std::string_view expected;
    };
    const Row rows[] = {
        {AXAction::press, AXActionNames::kAXPressAction, "AXPress"},
        {AXAction::increment, AXActionNames::kAXIncrementAction, "AXIncrement"},
        {AXAction::decrement, AXActionNames::kAXDecrementAction, "AXDecrement"},
        {AXAction::confirm, AXActionNames::kAXConfirmAction, "AXConfirm"},
        {AXAction::cancel, AXActionNames::kAXCancelAction, "AXCancel"},
        {AXAction::showMenu, AXActionNames::kAXShowMenuAction, "AXShowMenu"},
        {AXAction::pick, AXActionNames::kAXPickAction, "AXPick"},
        {AXAction::raise, AXActionNames::kAXRaiseAction, "AXRaise"},
        {AXAction::setValue, AXActionNames::kAXSetValueAction, "AXSetValue"},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(rawValue(row.action), row.expected);
        EXPECT_EQ(row.constant, row.expected);
    }
}

TEST(AXNotificationTest, CaseNamesAreTheTextualFormApartFromThePlatformNames) {
    EXPECT_EQ(caseName(AXNotification::focusedUIElementChanged), "focusedUIElementChanged");
    EXPECT_EQ(caseName(AXNotification::windowMinimized), "windowMinimized");
    EXPECT_EQ(platform::rawValue(AXNotification::windowMinimized), "AXWindowMiniaturized");
    EXPECT_EQ(caseName(AXNotification::loadComplete), "loadComplete");
    for (const AXNotification notification : platform::allCases<AXNotification>()) {
        const std::string_view raw = platform::rawValue(notification);
        EXPECT_FALSE(caseName(notification).empty()) << raw;
        EXPECT_NE(caseName(notification), raw);
    }
}

} // namespace
} // namespace ulmark
