#include <gtest/gtest.h>

#include <limits>

#include "Platform/Core/Json/Coding.hpp"
#include "Platform/Testing/JsonTesting.hpp"
#include "TovikAutomationKit/Dock/DockError.hpp"
#include "TovikAutomationKit/AutomationVocabulary/DockItem.hpp"

namespace tovik::automation {
namespace {

namespace json = platform::json;
using platform::testing::expectJsonEquals;
const json::CoderOptions bridge = json::CoderOptions::bridge();
const json::CoderOptions canonical = json::CoderOptions::canonical();

TEST(DockItem, CodesKindsByRawValueAndLeavesAbsentFieldsOut) {
    const DockItem window{
        3, "  Notes ", DockItemType::minimizedWindow, std::nullopt, std::nullopt, std::nullopt, std::nullopt};
    expectJsonEquals(json::encode(window, bridge),
                     R"({"index":3,"title":"  Notes ","itemType":"minimized_window"})");
    const DockItem app{0,
                       "Mail",
                       DockItemType::application,
                       true,
                       "com.apple.mail",
                       platform::Point{10.5, -2},
                       platform::Size{64, 64}};
    const std::string text = json::encode(app, bridge);
    expectJsonEquals(text, R"({"index":0,"title":"Mail","itemType":"application","isRunning":true,
                              "bundleIdentifier":"com.apple.mail","position":[10.5,-2],"size":[64,64]})");
    EXPECT_EQ(json::decode<DockItem>(text, bridge), app);
    EXPECT_EQ(json::encode(json::decode<DockItem>(text, bridge), canonical), json::encode(app, canonical));
    EXPECT_EQ(json::decode<DockItem>(
                  R"({"index":0,"title":"Mail","itemType":"application","position":null,"other":1})", bridge),
              (DockItem{0, "Mail", DockItemType::application, std::nullopt, std::nullopt, std::nullopt,
                        std::nullopt}));
    for (const char* bad : {R"({"index":0,"title":"x","itemType":"minimizedWindow"})",
                            R"({"index":0,"title":"x","itemType":"Application"})",
                            R"({"index":0,"title":"x"})", R"({"index":0.5,"title":"x","itemType":"trash"})",
                            R"({"index":0,"title":null,"itemType":"trash"})"}) {
        SCOPED_TRACE(bad);
        EXPECT_THROW(json::decode<DockItem>(bad, bridge), json::DecodingError);
    }
    EXPECT_EQ(platform::fromRawValue<DockItemType>("minimized_window"), DockItemType::minimizedWindow);
    EXPECT_FALSE(platform::fromRawValue<DockItemType>("minimizedWindow"));
}

TEST(DockItem, EqualityComparesCoordinatesNumerically) {
    const DockItem base{1,
                        "Trash",
                        DockItemType::trash,
                        std::nullopt,
                        std::nullopt,
                        platform::Point{0.0, 5},
                        platform::Size{-0.0, 1}};
    DockItem other = base;
    other.position = platform::Point{-0.0, 5};
    other.size = platform::Size{0.0, 1};
    EXPECT_EQ(base, other);
    other.position = std::nullopt;
    EXPECT_NE(base, other);
    DockItem withNaN = base;
    withNaN.size = platform::Size{std::numeric_limits<double>::quiet_NaN(), 1};
    EXPECT_NE(withNaN, withNaN);
    other = base;
    other.isRunning = false;
    EXPECT_NE(base, other);
    other = base;
    other.title = "trash";
    EXPECT_NE(base, other);
}

TEST(DockError, DescriptionsNameThePayload) {
    struct Case {
        DockError error;
        const char* description;
    };
    for (const Case& test : {Case{DockError::itemNotFound("Safari"), "Dock item not found: Safari"},
                             Case{DockError::menuItemNotFound("Quit"), "Dock menu item not found: Quit"},
                             Case{DockError::launchFailed("x"), "Failed to launch Dock item: x"},
                             Case{DockError::scriptError("y"), "Dock script failed: y"},
                             Case{DockError::dockNotFound(), "Dock not found"},
                             Case{DockError::dockListNotFound(), "Dock list not found"},
                             Case{DockError::positionNotFound(), "Dock item position not found"}}) {
        EXPECT_EQ(test.error.errorDescription(), test.description);
        EXPECT_EQ(test.error.localizedDescription(), test.description);
        EXPECT_FALSE(test.error.failureReason());
    }
}

} // namespace
} // namespace tovik::automation
