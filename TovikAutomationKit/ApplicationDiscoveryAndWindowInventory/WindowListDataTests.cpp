#include <gtest/gtest.h>

#include "Platform/Core/Json/Coding.hpp"
#include "Platform/Testing/JsonTesting.hpp"
#include "TovikAutomationKit/ApplicationDiscoveryAndWindowInventory/DecodingFailureTesting.hpp"
#include "TovikAutomationKit/ApplicationDiscoveryAndWindowInventory/WindowListData.hpp"

namespace tovik::automation {
namespace {

namespace json = platform::json;
using platform::testing::expectJsonEquals;
using Capability = WindowObservationCapability;
using Kind = json::DecodingError::Kind;

const json::CoderOptions kWindowListPlain = json::CoderOptions::plain();

WindowInfo titledOnly(std::string title) {
    return WindowInfo(std::move(title), std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                      std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                      std::nullopt);
}

WindowInfo fullWindow() {
    return WindowInfo("Notes", 4294967295U, 2, WindowBounds(-1440, -20, 800, 600), true, 1, "Studio Display",
                      false, true, 0, "AXStandardWindow", Capability::Mode::pixelsOnly,
                      Capability::Reason::noMatchingAccessibilityWindow);
}

constexpr const char* kFullWindowJson = R"({"window_title":"Notes","window_id":4294967295,"window_index":2,
    "bounds":{"x":-1440,"y":-20,"width":800,"height":600},"is_on_screen":true,"screen_index":1,
    "screen_name":"Studio Display","is_frontmost":false,"is_key":true,"layer":0,"subrole":"AXStandardWindow",
    "observation_capability":"pixels_only","observation_capability_reason":"no_matching_accessibility_window"})";

TEST(WindowListDataTest, WindowsWriteOnlyTheFieldsTheyHave) {
    expectJsonEquals(json::encode(titledOnly("Untitled"), kWindowListPlain),
                     R"({"window_title":"Untitled"})");
    expectJsonEquals(json::encode(fullWindow(), kWindowListPlain), kFullWindowJson);

    const auto decoded = json::decode<WindowInfo>(kFullWindowJson, kWindowListPlain);
    EXPECT_EQ(decoded.window_id(), 4294967295U);
    ASSERT_TRUE(decoded.bounds());
    EXPECT_EQ(decoded.bounds()->x(), -1440);
    EXPECT_EQ(decoded.bounds()->y(), -20);
    EXPECT_EQ(decoded.bounds()->height(), 600);
    EXPECT_EQ(decoded.observation_capability_reason(), Capability::Reason::noMatchingAccessibilityWindow);
    expectJsonEquals(json::encode(decoded, kWindowListPlain), kFullWindowJson);

    // Null is absent, and keys outside the table are ignored.
    const auto sparse = json::decode<WindowInfo>(
        R"({"window_title":"A","window_id":null,"bounds":null,"observation_capability":null,"extra":1})",
        kWindowListPlain);
    EXPECT_FALSE(sparse.window_id());
    EXPECT_FALSE(sparse.bounds());
    EXPECT_FALSE(sparse.observation_capability());
    expectJsonEquals(json::encode(sparse, kWindowListPlain), R"({"window_title":"A"})");
}

TEST(WindowListDataTest, RefusesMissingKeysWrongTypesAndOutOfRangeNumbers) {
    const testing::RefusedText windowRows[] = {
        {R"({"window_id":1})", Kind::keyNotFound, "window_title"},
        {R"({"window_title":7})", Kind::typeMismatch, "window_title"},
        {R"({"window_title":"A","window_id":-1})", Kind::dataCorrupted, "window_id"},
        {R"({"window_title":"A","window_id":4294967296})", Kind::dataCorrupted, "window_id"},
        {R"({"window_title":"A","window_index":1.5})", Kind::dataCorrupted, "window_index"},
        {R"({"window_title":"A","is_key":"yes"})", Kind::typeMismatch, "is_key"},
        {R"({"window_title":"A","bounds":{"x":0,"y":0,"width":1}})", Kind::keyNotFound, "height"},
        {R"({"window_title":"A","observation_capability":"Pixels_Only"})", Kind::dataCorrupted,
         "observation_capability"},
    };
    for (const auto& row : windowRows)
        testing::expectRefused<WindowInfo>(row);

    const testing::RefusedText listRows[] = {
        {R"({"target_application_info":{"app_name":"A","pid":1}})", Kind::keyNotFound, "windows"},
        {R"({"windows":[],"target_application_info":{"app_name":"A","pid":2147483648}})", Kind::dataCorrupted,
         "pid"},
        {R"({"windows":[],"target_application_info":{"pid":1}})", Kind::keyNotFound, "app_name"},
        {R"({"windows":[{"window_title":"A","bounds":{"x":0,"y":0,"width":1}}],
             "target_application_info":{"app_name":"A","pid":1}})",
         Kind::keyNotFound, "height"},
        {R"({"windows":[],"target_application_info":{"app_name":"A","pid":1},"inventory_warnings":[1]})",
         Kind::typeMismatch, "Index 0"},
    };
    for (const auto& row : listRows)
        testing::expectRefused<WindowListData>(row);
}

TEST(WindowListDataTest, ListsKeepAnEmptyWarningListApartFromNone) {
    const TargetApplicationInfo app("TextEditor", std::nullopt, -7);
    expectJsonEquals(json::encode(app, kWindowListPlain), R"({"app_name":"TextEditor","pid":-7})");

    expectJsonEquals(json::encode(WindowListData({}, app, std::nullopt, std::nullopt), kWindowListPlain),
                     R"({"windows":[],"target_application_info":{"app_name":"TextEditor","pid":-7}})");
    expectJsonEquals(json::encode(WindowListData({titledOnly("A")}, TargetApplicationInfo("B", "com.b", 3),
                                                 "partial", std::vector<std::string>{}),
                                  kWindowListPlain),
                     R"({"windows":[{"window_title":"A"}],
                         "target_application_info":{"app_name":"B","bundle_id":"com.b","pid":3},
                         "inventory_completeness":"partial","inventory_warnings":[]})");

    const auto decoded = json::decode<WindowListData>(
        R"({"windows":[{"window_title":"A"}],"target_application_info":{"app_name":"B","pid":3},
            "inventory_warnings":[]})",
        kWindowListPlain);
    ASSERT_EQ(decoded.windows().size(), 1U);
    EXPECT_EQ(decoded.windows()[0].window_title(), "A");
    EXPECT_EQ(decoded.target_application_info().pid(), 3);
    EXPECT_FALSE(decoded.inventory_completeness());
    EXPECT_EQ(decoded.inventory_warnings(), std::vector<std::string>{});
}

} // namespace
} // namespace tovik::automation
