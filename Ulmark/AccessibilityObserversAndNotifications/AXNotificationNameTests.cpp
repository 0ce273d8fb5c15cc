#include "Ulmark/AccessibilityObserversAndNotifications/AXNotificationName.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "Platform/Core/Json/Coding.hpp"
#include "Platform/Core/Json/DecodingError.hpp"

namespace ulmark {
namespace {

namespace json = platform::json;

TEST(AXNotificationNameTest, RawValuesInDeclarationOrder) {
    const std::vector<std::string_view> expected = {
        "AXFocusedUIElementChanged", "AXValueChanged",         "AXUIElementDestroyed",
        "AXMainWindowChanged",       "AXFocusedWindowChanged", "AXApplicationActivated",
        "AXApplicationDeactivated",  "AXApplicationHidden",    "AXApplicationShown",
        "AXWindowCreated",           "AXWindowResized",        "AXWindowMoved",
        "AXAnnouncementRequested",   "AXFocusedApplicationChanged", "AXFocusedTabChanged",
        "AXWindowMiniaturized",      "AXWindowDeminiaturized", "AXSheetCreated",
        "AXDrawerCreated",           "AXTitleChanged",         "AXResized",
        "AXMoved",                   "AXCreated",              "AXLayoutChanged",
        "AXSelectedTextChanged",     "AXRowCountChanged",      "AXSelectedChildrenChanged",
        "AXSelectedRowsChanged",     "AXSelectedColumnsChanged", "AXRowExpanded",
        "AXRowCollapsed",            "AXSelectedCellsChanged", "AXHelpTagCreated",
        "AXLoadComplete",
    };
    const auto cases = platform::allCases<AXNotificationName>();
    ASSERT_EQ(cases.size(), expected.size());
    for (std::size_t i = 0; i < cases.size(); ++i) {
        EXPECT_EQ(platform::rawValue(cases[i]), expected[i]) << i;
        EXPECT_EQ(platform::fromRawValue<AXNotificationName>(expected[i]), cases[i]) << expected[i];
    }
    EXPECT_EQ(platform::rawValue(AXNotificationName::windowMinimized), "AXWindowMiniaturized");
}

TEST(AXNotificationNameTest, ConstructionFromRawValueIsExactAndCaseSensitive) {
    for (const std::string_view raw : {"AXWindowMinimized", "axvaluechanged", "AXValueChanged ", "", "valueChanged"}) {
        EXPECT_EQ(platform::fromRawValue<AXNotificationName>(raw), std::nullopt) << raw;
    }
}

TEST(AXNotificationNameTest, CodesAsItsRawValue) {
    EXPECT_EQ(json::encode(AXNotificationName::windowMinimized, json::CoderOptions::plain()),
              "\"AXWindowMiniaturized\"");
    EXPECT_EQ(json::decode<AXNotificationName>("\"AXWindowMiniaturized\"", json::CoderOptions::plain()),
              AXNotificationName::windowMinimized);
    EXPECT_EQ(json::decode<AXNotificationName>("\"AXLoadComplete\"", json::CoderOptions::plain()),
              AXNotificationName::loadComplete);
}

TEST(AXNotificationNameTest, DecodingANameBuiltFromTheCaseFailsAsCorruptData) {
    try {
        (void)json::decode<AXNotificationName>("\"AXWindowMinimized\"", json::CoderOptions::plain());
        FAIL() << "decoded a name that is not a raw value";
    } catch (const json::DecodingError& error) {
        EXPECT_EQ(error.kind(), json::DecodingError::Kind::dataCorrupted);
        EXPECT_EQ(error.debugDescription(),
                  "Cannot initialize AXNotificationName from invalid String value AXWindowMinimized");
    }
}

} // namespace
} // namespace ulmark
