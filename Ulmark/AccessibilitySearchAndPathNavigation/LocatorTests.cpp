#include "Ulmark/AccessibilitySearchAndPathNavigation/Locator.hpp"

#include <gtest/gtest.h>

#include "Platform/Testing/JsonTesting.hpp"
#include "Ulmark/AccessibilityCommandLayer/DecodingFailure.hpp"

namespace ulmark {
namespace {

namespace json = platform::json;
using platform::testing::expectJsonEquals;
using testing::decodingFailure;
using MatchType = JSONPathHintComponent::MatchType;

Locator decoded(std::string_view text) {
    return json::decode<Locator>(text, json::CoderOptions::plain());
}
std::string encoded(const Locator& locator) {
    return json::encode(locator, json::CoderOptions::plain());
}

const std::string kMissingValue = "keyNotFound at : No value associated with key CodingKeys(stringValue: "
                                  "\"value\", intValue: nil) (\"value\").";

TEST(Locator, AnEmptyObjectReadsAsNoCriteriaAndWritesOnlyTheEmptyCriteriaList) {
    const Locator locator = decoded("{}");
    EXPECT_EQ(locator.matchAll, std::nullopt);
    EXPECT_TRUE(locator.criteria.empty());
    EXPECT_EQ(locator.rootElementPathHint, std::nullopt);
    EXPECT_EQ(locator.descendantCriteria, std::nullopt);
    EXPECT_EQ(locator.requireAction, std::nullopt);
    EXPECT_EQ(locator.computedNameContains, std::nullopt);
    EXPECT_EQ(locator.debugPathSearch, std::nullopt);
    EXPECT_EQ(encoded(locator), R"({"criteria":[]})");
    EXPECT_TRUE(decoded(R"({"criteria":null})").criteria.empty());
}

TEST(Locator, EveryFieldIsWrittenInOrderAndReadBack) {
    const std::string text =
        R"({"matchAll":false,"criteria":[{"attribute":"AXRole","value":"AXButton"},)"
        R"({"attribute":"AXTitle","value":"OK","matchType":"contains"}],)"
        R"("path_from_root":[{"attribute":"role","value":"AXWindow","depth":3,"matchType":"prefix"}],)"
        R"("descendantCriteria":{"AXRole":"AXStaticText"},"requireAction":"AXPress",)"
        R"("computedNameContains":"Save","debugPathSearch":true})";
    const Locator locator = decoded(text);
    EXPECT_EQ(locator.matchAll, false);
    ASSERT_EQ(locator.criteria.size(), 2u);
    EXPECT_EQ(locator.criteria[0].attribute(), "AXRole");
    EXPECT_EQ(locator.criteria[0].value(), "AXButton");
    EXPECT_EQ(locator.criteria[0].matchType(), std::nullopt);
    EXPECT_EQ(locator.criteria[1].matchType(), MatchType::contains);
    ASSERT_TRUE(locator.rootElementPathHint.has_value());
    ASSERT_EQ(locator.rootElementPathHint->size(), 1u);
    EXPECT_EQ((*locator.rootElementPathHint)[0].attribute, "role");
    EXPECT_EQ((*locator.rootElementPathHint)[0].depth, 3);
    EXPECT_EQ((*locator.rootElementPathHint)[0].matchType, MatchType::prefix);
    EXPECT_EQ(locator.requireAction, "AXPress");
    // Byte for byte: the keys come out in declaration order.
    EXPECT_EQ(encoded(locator), text);
}

TEST(Locator, ThePathHintIsReadUnderEitherKeyAndWrittenInSnakeCase) {
    const std::string window = R"([{"attribute":"role","value":"AXWindow"}])";
    const std::string sheet = R"([{"attribute":"role","value":"AXSheet"}])";

    const Locator camel = decoded(R"({"pathFromRoot":)" + window + "}");
    expectJsonEquals(encoded(camel), R"({"criteria":[],"path_from_root":)" + window + "}");

    const Locator both = decoded(R"({"path_from_root":)" + window + R"(,"pathFromRoot":)" + sheet + "}");
    EXPECT_EQ((*both.rootElementPathHint)[0].value, "AXWindow");

    const Locator nullFirst = decoded(R"({"path_from_root":null,"pathFromRoot":)" + sheet + "}");
    EXPECT_EQ((*nullFirst.rootElementPathHint)[0].value, "AXSheet");

    // A hint of the wrong type fails even when the other key holds a good one.
    EXPECT_EQ(decodingFailure<Locator>(R"({"path_from_root":"AXWindow","pathFromRoot":)" + window + "}"),
              "typeMismatch at path_from_root: Expected to decode Array<Any> but found a string instead.");
    // Components are objects, never bare texts.
    EXPECT_EQ(
        decodingFailure<Locator>(R"({"path_from_root":["role:AXWindow"]})"),
        "typeMismatch at path_from_root.Index 0: Expected to decode Dictionary<String, Any> but found a "
        "string instead.");
}

TEST(Locator, CriteriaAndPathComponentsNeedTheirTextsAndAKnownMatchType) {
    EXPECT_EQ(decodingFailure<Criterion>(R"({"attribute":"AXRole"})"), kMissingValue);
    EXPECT_EQ(decodingFailure<Criterion>(R"({"attribute":"AXRole","value":"x","matchType":"fuzzy"})"),
              "dataCorrupted at matchType: Cannot initialize MatchType from invalid String value fuzzy");
    EXPECT_EQ(decodingFailure<Criterion>(R"({"attribute":"AXRole","value":1})"),
              "typeMismatch at value: Expected to decode String but found a number instead.");
    EXPECT_EQ(decodingFailure<JSONPathHintComponent>(R"({"attribute":"role"})"), kMissingValue);
    EXPECT_EQ(
        decodingFailure<JSONPathHintComponent>(R"({"attribute":"role","value":"x","matchType":"Exact"})"),
        "dataCorrupted at matchType: Cannot initialize MatchType from invalid String value Exact");
    EXPECT_EQ(decodingFailure<JSONPathHintComponent>(R"({"attribute":"role","value":"x","depth":"2"})"),
              "typeMismatch at depth: Expected to decode Int but found a string instead.");
    EXPECT_EQ(
        decodingFailure<Locator>(R"({"criteria":[{"attribute":"AXRole"}]})"),
        "keyNotFound at criteria.Index 0: No value associated with key CodingKeys(stringValue: \"value\", "
        "intValue: nil) (\"value\").");
}

TEST(Locator, OptionalComponentFieldsAreLeftOutAndNullReadsAsAbsent) {
    const auto component = json::decode<JSONPathHintComponent>(
        R"({"attribute":"role","value":"AXButton","depth":null,"matchType":null,"extra":1})",
        json::CoderOptions::plain());
    EXPECT_EQ(component.depth, std::nullopt);
    EXPECT_EQ(component.matchType, std::nullopt);
    EXPECT_EQ(json::encode(component, json::CoderOptions::plain()),
              R"({"attribute":"role","value":"AXButton"})");

    const Criterion criterion("AXTitle", "OK", MatchType::suffix);
    EXPECT_EQ(json::encode(criterion, json::CoderOptions::plain()),
              R"({"attribute":"AXTitle","value":"OK","matchType":"suffix"})");
}

TEST(Locator, MatchTypesAreTheSixCaseSensitiveRawTexts) {
    const std::pair<MatchType, std::string_view> table[] = {
        {MatchType::exact, "exact"},   {MatchType::contains, "contains"},
        {MatchType::regex, "regex"},   {MatchType::containsAny, "containsAny"},
        {MatchType::prefix, "prefix"}, {MatchType::suffix, "suffix"},
    };
    for (const auto& [type, raw] : table) {
        EXPECT_EQ(platform::rawValue(type), raw);
        EXPECT_EQ(platform::fromRawValue<MatchType>(raw), type);
    }
    EXPECT_EQ(platform::allCases<MatchType>().size(), std::size(table));
    EXPECT_EQ(platform::fromRawValue<MatchType>("containsany"), std::nullopt);
}

} // namespace
} // namespace ulmark
