#include "TovikAutomationKit/AutomationVocabulary/ElementActionResult.hpp"

#include <gtest/gtest.h>

#include "Platform/Core/Json/Coding.hpp"
#include "Platform/Testing/JsonTesting.hpp"

namespace tovik::automation {
namespace {

using platform::json::CoderOptions;

ElementActionResult decoded(std::string_view json) {
    return platform::json::decode<ElementActionResult>(json, CoderOptions::bridge());
}

TEST(ElementActionResult, OnlyTheTargetIsRequiredAndAbsentFieldsStayOut) {
    const ElementActionResult bare = decoded(R"({"target": "B1"})");
    EXPECT_EQ(bare, ElementActionResult{"B1"});
    EXPECT_EQ(platform::json::encode(bare, CoderOptions::bridge()), R"({"target":"B1"})");
    EXPECT_EQ(decoded(R"({"target": "B1", "actionName": null, "anchorPoint": null, "oldValue": null,
                          "newValue": null, "valueVerification": null, "textSelection": null})"),
              bare);
    EXPECT_THROW(decoded(R"({"actionName": "AXPress"})"), platform::json::DecodingError);
}

TEST(ElementActionResult, EveryFieldRoundTrips) {
    const ElementActionResult full{
        "T2",
        "AXSetValue",
        platform::Point{10.5, -3},
        "old",
        "3",
        ElementValueVerification(ElementValueVerification::Attribute::value, ElementValueKind::double_,
                                 ElementValueReadback::double_(3.0)),
        TextSelectionResult::make(*TextSelectionRange::make(6, 5), TextSelectionType::cursorAfter),
    };
    const std::string json = platform::json::encode(full, CoderOptions::bridge());
    platform::testing::expectJsonEquals(json, R"({
        "target": "T2", "actionName": "AXSetValue", "anchorPoint": [10.5, -3], "oldValue": "old", "newValue": "3",
        "valueVerification": {"attribute": "value", "resolvedKind": "double",
                              "readback": {"kind": "double", "value": 3}, "legacyPresentation": "3.0"},
        "textSelection": {"matchedRange": {"location": 6, "length": 5},
                          "selectedRange": {"location": 11, "length": 0}, "selectionType": "cursor_after"}})");
    EXPECT_EQ(decoded(json), full);

    ElementActionResult moved = full;
    moved.anchorPoint = platform::Point{10.5, -3.0000001};
    EXPECT_NE(moved, full);
}

TEST(ElementActionResult, OnlyAPureSelectionResultOnTheTargetProvesASelection) {
    const TextSelectionRequest request{"world", std::nullopt, std::nullopt, TextSelectionType::text};
    const ElementActionResult pure{
        "T1", "AXSelectedTextRange", std::nullopt, std::nullopt, std::nullopt, std::nullopt,
        request.resolve("hello world"),
    };
    EXPECT_TRUE(pure.matchesTextSelection("T1", request));

    struct Row {
        const char* name;
        void (*change)(ElementActionResult&);
    };
    const Row rows[] = {
        {"other target", [](ElementActionResult& r) { r.target = "T2"; }},
        {"no action name", [](ElementActionResult& r) { r.actionName.reset(); }},
        {"other action name", [](ElementActionResult& r) { r.actionName = "AXSetValue"; }},
        {"anchor point", [](ElementActionResult& r) { r.anchorPoint = platform::Point{1, 2}; }},
        {"old value", [](ElementActionResult& r) { r.oldValue = "hello world"; }},
        {"new value", [](ElementActionResult& r) { r.newValue = ""; }},
        {"value verification",
         [](ElementActionResult& r) {
             r.valueVerification = ElementValueVerification(ElementValueVerification::Attribute::value,
                                                            ElementValueKind::string,
                                                            ElementValueReadback::string("hello world"));
         }},
        {"no selection", [](ElementActionResult& r) { r.textSelection.reset(); }},
        {"other selection type",
         [](ElementActionResult& r) {
             r.textSelection = TextSelectionResult::make(r.textSelection->matchedRange, TextSelectionType::cursorBefore);
         }},
    };
    for (const Row& row : rows) {
        ElementActionResult changed = pure;
        row.change(changed);
        EXPECT_FALSE(changed.matchesTextSelection("T1", request)) << row.name;
    }
}

} // namespace
} // namespace tovik::automation
