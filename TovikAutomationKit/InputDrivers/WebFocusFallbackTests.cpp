#include "TovikAutomationKit/InputDrivers/WebFocusFallback.hpp"

#include <cmath>
#include <limits>
#include <string>

#include <gtest/gtest.h>

#include "Platform/Desktop/Backends.hpp"
#include "Platform/Sim/Desktop.hpp"
#include "Platform/Sim/Scene.hpp"
#include "Platform/Testing/LogCapture.hpp"
#include "Platform/Testing/ScopedLocale.hpp"
#include "Ulmark/AccessibilityElementCore/AXApp.hpp"
#include "Ulmark/AccessibilityElementCore/ElementDomainTesting.hpp"

namespace tovik::automation {
namespace {

// A press marks the pressed element, so a test sees which web area was focused.
constexpr const char* webFocusScene = R"({
  "apps": [{
    "name": "Browser", "frontmost": true,
    "windows": [
      {"name": "deep", "title": "Deep", "frame": [[0, 30], [400, 300]],
       "children": [{"name": "l1", "role": "AXGroup", "frame": [[0, 0], [400, 300]], "children": [
         {"name": "l2", "role": "AXGroup", "frame": [[0, 0], [400, 300]], "children": [
           {"name": "l3", "role": "AXGroup", "frame": [[0, 0], [400, 300]], "children": [
             {"name": "l4", "role": "AXGroup", "frame": [[0, 0], [400, 300]], "children": [
               {"name": "l5", "role": "AXGroup", "frame": [[0, 0], [400, 300]], "children": [
                 {"name": "deepArea", "role": "AXWebArea", "frame": [[0, 0], [400, 300]],
                  "actions": {"AXPress": [{"setAttribute": {"attribute": "AXHelp", "value": "pressed"}}]}}]}]}]}]}]}]},
      {"name": "shallow", "title": "Shallow", "frame": [[500, 30], [400, 300]],
       "children": [
         {"name": "content", "role": "AXGroup", "frame": [[0, 0], [400, 300]],
          "attributes": {"AXRoleDescription": "HTML web area content"},
          "actions": {"AXPress": [{"setAttribute": {"attribute": "AXHelp", "value": "pressed"}}]}}]},
      {"name": "stubborn", "title": "Stubborn", "frame": [[0, 400], [400, 300]],
       "children": [{"name": "stubbornArea", "role": "AXWebArea", "frame": [[0, 0], [400, 300]]}]},
      {"name": "plain", "title": "Plain", "frame": [[500, 400], [400, 300]],
       "children": [{"name": "button", "role": "AXButton", "title": "OK", "frame": [[0, 0], [80, 30]]}]}
    ]
  }]
})";

class WebFocusFallbackTest : public ::testing::Test {
protected:
    void SetUp() override { pid = platform::sim::Scene::parse(webFocusScene).apply(desktop).at(0); }

    ulmark::Element element(const std::string& name) const {
        return ulmark::Element(*desktop.element(pid, name));
    }
    ulmark::Element app() const { return ulmark::AXApp::make(pid)->element; }
    bool pressed(const std::string& name) const {
        return ulmark::testing::outsideEveryDomain([&] { return element(name).help() == "pressed"; });
    }
    // The fallback reads and presses outside every domain, as on the application's read lane.
    bool focus(const ulmark::Element& window, const ulmark::Element& appElement) const {
        return ulmark::testing::outsideEveryDomain(
            [&] { return fallback.focusIfNeeded(window, appElement); });
    }

    platform::sim::Desktop desktop;
    platform::ScopedBackends backends{desktop.backends()};
    std::int32_t pid = 0;
    WebFocusFallback fallback;
};

TEST_F(WebFocusFallbackTest, PressesTheNearestWebAreaOfTheWindowElseOfTheApplication) {
    // A role description naming a web area counts, whatever the role.
    EXPECT_TRUE(focus(element("shallow"), app()));
    EXPECT_TRUE(pressed("content"));

    // Six levels below the window is too deep: the application's own search finds the first
    // web area within its reach, in another window.
    desktop.setAttribute(*desktop.element(pid, "content"), "AXHelp", platform::Value::string(""));
    EXPECT_TRUE(focus(element("deep"), app()));
    EXPECT_FALSE(pressed("deepArea"));
    EXPECT_TRUE(pressed("content"));
}

TEST_F(WebFocusFallbackTest, AFailedPressIsLoggedAndAnsweredFalse) {
    platform::testing::LogCapture logs(platform::log::Level::debug);
    EXPECT_FALSE(focus(element("stubborn"), element("stubborn")));
    ASSERT_EQ(logs.messages().size(), 1U);
    EXPECT_EQ(logs.messages()[0].rfind("Failed to focus AXWebArea: ", 0), 0U) << logs.messages()[0];

    // Nothing to press anywhere: false, and nothing logged.
    EXPECT_FALSE(focus(element("plain"), element("button")));
    EXPECT_EQ(logs.messages().size(), 1U);
}

TEST(WebFocusFallbackFormatting, DurationsInTheirUnit) {
    platform::testing::ScopedLocale german("de_DE");
    const std::pair<double, const char*> cases[] = {
        {0.0005, "500\u00B5s"},
        {0.001, "1ms"},
        {0.25, "250ms"},
        {1, "1.0s"},
        {2.04, "2.0s"},
        {59.99, "60.0s"},
        {60, "1m 0s"},
        {119.9, "1m 59s"},
        {3600, "60m 0s"},
        {-5, "-5000000\u00B5s"},
        // Not finite, or too many minutes for 64 bits: the seconds form, never an integer cast.
        {std::numeric_limits<double>::infinity(), "infs"},
        {std::nan(""), "nans"},
        {-std::numeric_limits<double>::infinity(), "-infs"},
        {6e20, "600000000000000000000.0s"},
    };
    for (const auto& [seconds, expected] : cases)
        EXPECT_EQ(WebFocusFallback::formatDuration(seconds), expected) << seconds;
}

TEST(WebFocusFallbackFormatting, AgesInWholeUnits) {
    const platform::Date now = platform::Date::fromReferenceDateSeconds(1'000'000);
    const std::pair<double, const char*> cases[] = {
        {-30, "just now"},
        {59, "just now"},
        {60, "1 minute ago"},
        {119, "1 minute ago"},
        {120, "2 minutes ago"},
        {7200, "2 hours ago"},
        {86400, "1 day ago"},
        {3 * 86400.0, "3 days ago"},
        {1e300, "9223372036854775807 days ago"},
    };
    for (const auto& [age, expected] : cases)
        EXPECT_EQ(WebFocusFallback::formatTimeAgo(now.addingTimeInterval(-age), now), expected) << age;
}

} // namespace
} // namespace tovik::automation
