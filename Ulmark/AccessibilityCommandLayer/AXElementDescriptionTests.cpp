#include "Ulmark/AccessibilityCommandLayer/AXElementDescription.hpp"

#include <gtest/gtest.h>

#include "Ulmark/AccessibilityCommandLayer/DecodingFailure.hpp"

namespace ulmark {
namespace {

namespace json = platform::json;

std::string encoded(const AXElementDescription& node) {
    return json::encode(node, json::CoderOptions::plain());
}

AXElementDescription node(std::string role,
                          std::optional<std::vector<AXElementDescription>> children = std::nullopt) {
    AXElementDescription description;
    description.role = std::move(role);
    description.children = std::move(children);
    return description;
}

TEST(AXElementDescription, ChildrenNestToAnyDepthAndLeavesHaveNoChildrenKey) {
    AXElementDescription root = node("AXWindow", std::vector{node("AXGroup", std::vector{node("AXButton")})});
    root.briefDescription = "Window";
    root.attributes =
        std::map<std::string, AXValueWrapper>{{"AXTitle", AXValueWrapper(PlainValue::text("Doc"))}};
    const std::string text =
        R"({"briefDescription":"Window","role":"AXWindow","attributes":{"AXTitle":{"anyValue":"Doc"}},)"
        R"("children":[{"role":"AXGroup","children":[{"role":"AXButton"}]}]})";
    EXPECT_EQ(encoded(root), text);

    const auto read = json::decode<AXElementDescription>(text, json::CoderOptions::plain());
    ASSERT_EQ(read.children->size(), 1u);
    const AXElementDescription& group = (*read.children)[0];
    EXPECT_EQ(group.role, "AXGroup");
    ASSERT_EQ(group.children->size(), 1u);
    EXPECT_FALSE((*group.children)[0].children.has_value());
    EXPECT_EQ(encoded(read), text);
    // An empty list of children is kept apart from none.
    EXPECT_EQ(encoded(node("AXGroup", std::vector<AXElementDescription>{})),
              R"({"role":"AXGroup","children":[]})");
    EXPECT_EQ(encoded(AXElementDescription{}), "{}");
}

TEST(AXElementDescription, ABrokenChildFailsTheWholeRead) {
    EXPECT_EQ(testing::decodingFailure<AXElementDescription>(
                  R"({"children":[{"role":"AXGroup","children":[{"role":5}]}]})"),
              "typeMismatch at children.Index 0.children.Index 0.role: Expected to decode String but found a "
              "number "
              "instead.");
}

} // namespace
} // namespace ulmark
