#include "Ulmark/AccessibilitySearchAndPathNavigation/PathStep.hpp"

#include <gtest/gtest.h>

#include "Platform/Testing/JsonTesting.hpp"
#include "Ulmark/AccessibilityCommandLayer/DecodingFailure.hpp"

namespace ulmark {
namespace {

namespace json = platform::json;
using MatchType = JSONPathHintComponent::MatchType;

TEST(PathStep, CodesItsDepthInSnakeCaseAndLeavesAbsentFieldsOut) {
    const std::string text = R"({"criteria":[{"attribute":"AXRole","value":"AXButton"}],"matchType":"prefix",)"
                             R"("matchAllCriteria":false,"max_depth_for_step":3})";
    const auto step = json::decode<PathStep>(text, json::CoderOptions::plain());
    ASSERT_EQ(step.criteria.size(), 1u);
    EXPECT_EQ(step.criteria[0].attribute(), "AXRole");
    EXPECT_EQ(step.matchType, MatchType::prefix);
    EXPECT_EQ(step.matchAllCriteria, false);
    EXPECT_EQ(step.maxDepthForStep, 3);
    EXPECT_EQ(json::encode(step, json::CoderOptions::plain()), text);

    const auto camel =
        json::decode<PathStep>(R"({"criteria":[],"maxDepthForStep":3,"matchType":null})", json::CoderOptions::plain());
    EXPECT_EQ(camel.maxDepthForStep, std::nullopt);
    EXPECT_EQ(camel.matchType, std::nullopt);
    EXPECT_EQ(json::encode(camel, json::CoderOptions::plain()), R"({"criteria":[]})");

    EXPECT_EQ(testing::decodingFailure<PathStep>(R"({"matchType":"exact"})"),
              "keyNotFound at : No value associated with key CodingKeys(stringValue: \"criteria\", intValue: nil) "
              "(\"criteria\").");
}

TEST(PathStep, DescribesItselfForTheLog) {
    const PathStep step{{Criterion("AXRole", "AXButton"), Criterion("AXTitle", "OK", MatchType::contains)},
                        std::nullopt, std::nullopt, 3};
    EXPECT_EQ(step.descriptionForLog(),
              "[Criteria: (AXRole:AXButton(exact), AXTitle:OK(contains)), MatchType: exact, MatchAll: true, "
              "Depth: 3]");
    const PathStep bare{{}, MatchType::prefix, false, std::nullopt};
    EXPECT_EQ(bare.descriptionForLog(), "[Criteria: (), MatchType: prefix, MatchAll: false]");
}

} // namespace
} // namespace ulmark
