#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "Platform/Core/Json/Coding.hpp"
#include "Ulmark/AccessibilitySearchAndPathNavigation/JSONPathHintComponent.hpp"
#include "Ulmark/AccessibilitySearchAndPathNavigation/PathHintComponent.hpp"
#include "Ulmark/AccessibilitySearchAndPathNavigation/PathUtils.hpp"
#include "Ulmark/AccessibilityVocabulary/AXLogCapture.hpp"

namespace ulmark {
namespace {

using Map = std::map<std::string, std::string>;

TEST(PathUtils, RichSegmentsReadAsKeyValuePairs) {
    struct Case {
        const char* segment;
        Map expected;
    };
    const Case cases[] = {
        {"AXRole:AXButton, AXTitle:OK", {{"AXRole", "AXButton"}, {"AXTitle", "OK"}}},
        {",,AXRole:AXButton,, lonely ,AXTitle:OK,", {{"AXRole", "AXButton"}, {"AXTitle", "OK"}}},
        {"AXValue:a:b", {{"AXValue", "a:b"}}},
        {":x, y:, ::a:b", {{"a", "b"}}},
        {"  AXRole :  AXButton  ", {{"AXRole", "AXButton"}}},
        {"AXTitle:'Save'", {{"AXTitle", "Save"}}},
        {"AXTitle:\"Save\"", {{"AXTitle", "Save"}}},
        {"AXTitle:\"", {{"AXTitle", "\""}}},
        {"AXTitle:\"\"", {{"AXTitle", ""}}},
        {"AXTitle:\"Save", {{"AXTitle", "\"Save"}}},
        {"AXTitle:'Save\"", {{"AXTitle", "'Save\""}}},
        // Quotes do not protect a comma: the rest has no colon and is dropped.
        {"AXTitle:\"a, b\"", {{"AXTitle", "\"a"}}},
        {"role:AXButton, role:AXLink", {{"role", "AXLink"}}},
        // A colon carrying a combining mark is a letter of the key, not a separator.
        {"AXTitle:\xCC\x81x", {}},
        {"AXTitle\xCC\x81:x", {{"AXTitle\xCC\x81", "x"}}},
        {"", {}},
        {" \t\n", {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(PathUtils::parseRichPathComponent(c.segment), c.expected) << c.segment;
}

TEST(PathUtils, PlainComponentsSplitAtTheFirstColonOnly) {
    using Component = PathUtils::PathComponent;
    EXPECT_EQ(PathUtils::parsePathComponent("AXRole : AXButton"), (Component{"AXRole ", " AXButton"}));
    EXPECT_EQ(PathUtils::parsePathComponent("  AXValue:a:b \n"), (Component{"AXValue", "a:b"}));
    EXPECT_EQ(PathUtils::parsePathComponent("no colon"), Component{});
    EXPECT_EQ(PathUtils::parsePathComponent("x:"), Component{});
    EXPECT_EQ(PathUtils::parsePathComponent(""), Component{});
}

TEST(PathUtils, ShortKeysAreTheThirteenLowerCaseNames) {
    const Map expected = {
        {"role", "AXRole"},           {"subrole", "AXSubrole"},        {"title", "AXTitle"},
        {"value", "AXValue"},         {"identifier", "AXIdentifier"},  {"id", "AXIdentifier"},
        {"domid", "AXDOMIdentifier"}, {"domclass", "AXDOMClassList"},  {"help", "AXHelp"},
        {"description", "AXDescription"}, {"placeholder", "AXPlaceholderValue"}, {"enabled", "AXEnabled"},
        {"focused", "AXFocused"},
    };
    EXPECT_EQ(PathUtils::attributeKeyMappings(), expected);
}

TEST(PathHintComponent, SegmentsBecomeCriteriaThroughTheShortKeys) {
    testing::ScopedAXLogCapture log;
    struct Case {
        const char* segment;
        Map criteria;
    };
    const Case cases[] = {
        {"role:AXButton", {{"AXRole", "AXButton"}}},
        {"Role:AXButton", {{"Role", "AXButton"}}},
        {"role=AXButton, title = OK", {{"AXRole", "AXButton"}, {"AXTitle", "OK"}}},
        {"focused:true, dom:x", {{"AXFocused", "true"}, {"dom", "x"}}},
        // The equals form does not unquote.
        {"title='OK'", {{"AXTitle", "'OK'"}}},
    };
    for (const auto& c : cases) {
        const auto component = PathHintComponent::make(c.segment);
        ASSERT_TRUE(component.has_value()) << c.segment;
        EXPECT_EQ(component->criteria(), c.criteria) << c.segment;
        EXPECT_EQ(component->originalSegment(), c.segment);
    }
    EXPECT_EQ(log.lines().front(),
              (testing::LoggedLine{AXLogLevel::debug,
                                   "PathHintComponent initialized. Segment: 'role:AXButton' => criteria: "
                                   "[\"AXRole\": \"AXButton\"]",
                                   "make"}));

    log.clear();
    EXPECT_EQ(PathHintComponent::make("   "), std::nullopt);
    EXPECT_EQ(PathHintComponent::make("lonely"), std::nullopt);
    EXPECT_EQ(log.lines(), (std::vector<testing::LoggedLine>{
                               {AXLogLevel::warning,
                                "PathHintComponent: Path segment '   ' produced no usable criteria after parsing.",
                                "make"},
                               {AXLogLevel::warning,
                                "PathHintComponent: Path segment 'lonely' produced no usable criteria after parsing.",
                                "make"},
                           }));
}

TEST(JSONPathHintComponent, AliasesAreLookedUpInAnyLetterCase) {
    const std::pair<const char*, std::optional<std::string>> table[] = {
        {"title", "AXTitle"},       {"Title", "AXTitle"},         {"TITLE", "AXTitle"},
        {"role", "AXRole"},         {"subrole", "AXSubrole"},     {"id", "AXIdentifier"},
        {"Identifier", "AXIdentifier"}, {"dom", "AXDOMClassList"}, {"domClass", "AXDOMClassList"},
        {"domid", "AXDOMIdentifier"}, {"value", "AXValue"},       {"help", "AXHelp"},
        {"description", "AXDescription"}, {"placeholder", "AXPlaceholderValue"},
        {"AXTitle", std::nullopt},  {"enabled", std::nullopt},    {"focused", std::nullopt},
        // Full upper-casing: the sharp s of "domcla\u00DF" becomes "SS" and names the DOM class.
        {"domcla\xC3\x9F", "AXDOMClassList"},
    };
    for (const auto& [attribute, name] : table) {
        const JSONPathHintComponent component{attribute, "Save"};
        EXPECT_EQ(component.axAttributeName(), name) << attribute;
        EXPECT_EQ(component.simpleCriteria(), name ? std::optional(Map{{*name, "Save"}}) : std::nullopt);
        EXPECT_EQ(component.descriptionForLog(), (name ? *name : std::string(attribute)) + ":Save");
    }
}

} // namespace
} // namespace ulmark
