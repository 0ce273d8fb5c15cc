#include "Ulmark/AccessibilityObserversAndNotifications/NavigateToElementWithTrimming.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ulmark {
namespace {

struct Case {
    const char* name;
    std::string component;
    std::vector<PathComponentPair> expected;
};

TEST(NavigateToElementWithTrimmingTest, TakesEachComponentApartAtItsFirstColon) {
    const std::vector<Case> cases = {
        {"plain", "AXRole:AXButton", {{"AXRole", "AXButton"}}},
        {"only the whole component is trimmed", " \t AXTitle: Save \n", {{"AXTitle", " Save"}}},
        {"space before the colon stays in the key", "AXTitle :Save", {{"AXTitle ", "Save"}}},
        {"second colon belongs to the value", "AXURL:https://example.com", {{"AXURL", "https://example.com"}}},
        {"two colons in a row", "a::b", {{"a", ":b"}}},
        {"non-ASCII white space is trimmed", "\u00A0AXTitle:x\u2028", {{"AXTitle", "x"}}},
        {"nothing before the colon", ":AXButton", {}},
        {"nothing after the colon", "AXRole:", {}},
        {"nothing after the colon once trimmed", "AXRole:   ", {}},
        {"leading colon then more", ":a:b", {}},
        {"no colon", "AXButton", {}},
        {"empty", "", {}},
        {"blank", " \n ", {}},
        {"colon alone", ":", {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(navigateToElementWithTrimming({c.component}), c.expected) << c.name;
    }
}

TEST(NavigateToElementWithTrimmingTest, KeepsInputOrderAndSkipsBadComponents) {
    EXPECT_EQ(navigateToElementWithTrimming({"b:2", "junk", "a:1", ":x", "c:3"}),
              (std::vector<PathComponentPair>{{"b", "2"}, {"a", "1"}, {"c", "3"}}));
    EXPECT_TRUE(navigateToElementWithTrimming({}).empty());
}

} // namespace
} // namespace ulmark
