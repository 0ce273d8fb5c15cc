#include <gtest/gtest.h>

#include <set>

#include "TovikAutomationKit/InputDrivers/ActionInputDriverTesting.hpp"
#include "Platform/Core/Log/Level.hpp"
#include "Platform/Desktop/Backends.hpp"
#include "Platform/Testing/LogCapture.hpp"
#include "Platform/Testing/SimDesktopSupport.hpp"
#include "TovikAutomationKit/AccessibilityReading/AXTreeCollector.hpp"

namespace tovik::automation {
namespace {

using ReadResult = AXDescriptorReader::ReadResult;

class AXTreeCollectorTest : public platform::testing::EditorDesktopTest {
protected:
    void SetUp() override {
        EditorDesktopTest::SetUp();
        scoped.emplace(desktop.backends());
    }

    AXTreeCollector::Result collect(const AXTreeCollector& using_, std::optional<AXTraversalBudget> budget,
                                    platform::Date deadline = platform::Date::fromSecondsSince1970(2e9)) {
        return tovik::automation::testing::outsideTheMainActor([&] { return using_.collect(ulmark::Element(window()), deadline, budget); });
    }

    static std::vector<std::string> ids(const AXTreeCollector::Result& result) {
        std::vector<std::string> out;
        for (const auto& element : result.elements)
            out.push_back(element.id);
        return out;
    }

    AXTreeCollector collector = [] {
        AXTreeCollector c;
        c.wallClock = std::make_shared<platform::FixedWallClock>(platform::Date::fromSecondsSince1970(1e9));
        return c;
    }();
    std::optional<platform::ScopedBackends> scoped;
};

TEST_F(AXTreeCollectorTest, TheWindowIsCollectedDepthFirstWithoutSecretText) {
    platform::testing::LogCapture logs(platform::log::Level::debug);
    const auto result = collect(collector, AXTraversalBudget{});
    EXPECT_EQ(result.truncationInfo, std::nullopt);
    // The window, its three title-bar buttons, then the group and its five controls.
    ASSERT_EQ(result.elements.size(), 10u);
    EXPECT_EQ(result.elements[0].attributes.at("role"), "AXWindow");
    EXPECT_EQ(result.elements[1].attributes.at("role"), "AXButton");
    EXPECT_EQ(result.elements[4].attributes.at("role"), "AXGroup");
    EXPECT_EQ(result.elements[5].value, "Hello");
    EXPECT_EQ(result.elements[6].attributes.at("role"), "AXTextField");
    EXPECT_EQ(result.elements[6].value, std::nullopt);
    EXPECT_EQ(result.elements[7].label, "Fill");
    EXPECT_EQ(result.elements[7].attributes.at("axEnabledKnown"), "true");
    EXPECT_EQ(ids(result), (std::vector<std::string>{"elem_0", "elem_1", "elem_2", "elem_3", "elem_4", "elem_5",
                                                     "elem_6", "elem_7", "elem_8", "elem_9"}));
    EXPECT_EQ(result.elementIdMap.size(), 10u);
    EXPECT_EQ(result.elementIdMap.at("elem_7").label, "Fill");

    for (const auto& element : result.elements) {
        for (const auto& [key, value] : element.attributes)
            EXPECT_EQ(value.find("hunter2"), std::string::npos) << key;
        EXPECT_NE(element.label.value_or(""), "hunter2");
        EXPECT_NE(element.value.value_or(""), "hunter2");
    }
    bool sawButtonLine = false;
    for (const auto& message : logs.messages()) {
        EXPECT_EQ(message.find("hunter2"), std::string::npos) << message;
        if (message.starts_with("🔍 Button debug - title: 'Fill', label: 'nil', value: 'nil', roleDescription: '"))
            sawButtonLine = true;
    }
    EXPECT_TRUE(sawButtonLine);
}

TEST_F(AXTreeCollectorTest, BudgetsAndDeadlinesTruncateWithTheirFlags) {
    auto result = collect(collector, AXTraversalBudget{0, 1000, 250});
    EXPECT_TRUE(result.elements.empty());
    EXPECT_TRUE(result.truncationInfo->maxDepthReached);

    result = collect(collector, AXTraversalBudget{1, 1000, 250});
    EXPECT_EQ(ids(result), std::vector<std::string>{"elem_0"});
    EXPECT_TRUE(result.truncationInfo->maxDepthReached);

    result = collect(collector, AXTraversalBudget{12, 3, 250});
    EXPECT_EQ(ids(result), (std::vector<std::string>{"elem_0", "elem_1", "elem_2"}));
    EXPECT_TRUE(result.truncationInfo->maxElementCountReached);

    result = collect(collector, AXTraversalBudget{12, 1000, 2});
    EXPECT_EQ(result.elements.size(), 3u); // the window and its first two children
    EXPECT_TRUE(result.truncationInfo->maxChildrenPerNodeReached);

    result = collect(collector, AXTraversalBudget{}, platform::Date::fromSecondsSince1970(1e9));
    EXPECT_TRUE(result.elements.empty());
    EXPECT_EQ(result.truncationInfo, (DetectionTruncationInfo{false, false, false, true, false}));
}

TEST_F(AXTreeCollectorTest, IncompleteReadsAndRepeatedElementsAreHandled) {
    AXTreeCollector scripted = collector;
    scripted.descriptorReader = [](const ulmark::Element& element) {
        return element.role() == "AXGroup" ? ReadResult::incomplete()
                                           : AXDescriptorReader::describe(element.underlyingElement);
    };
    // The field is listed twice under the group.
    scripted.childrenReader = [](const ulmark::Element& element) {
        auto children = element.children(false).value_or(std::vector<ulmark::Element>{});
        if (element.role() == "AXGroup" && !children.empty())
            children.push_back(children.front());
        return children;
    };
    const auto result = collect(scripted, AXTraversalBudget{});
    // No element for the group, its field once, and no number used up.
    EXPECT_EQ(ids(result), (std::vector<std::string>{"elem_0", "elem_1", "elem_2", "elem_3", "elem_4", "elem_5",
                                                     "elem_6", "elem_7", "elem_8"}));
    EXPECT_EQ(result.elements[4].attributes.at("role"), "AXTextField");
    EXPECT_EQ(result.elements[5].attributes.at("role"), "AXTextField");
    EXPECT_EQ(result.elements[6].label, "Fill");
    EXPECT_EQ(result.truncationInfo, (DetectionTruncationInfo{false, false, false, false, true}));
}

TEST(AXTreeCollectorIdentifiers, IdentifiersAreCleanedIntoWords) {
    const std::pair<const char*, const char*> cases[] = {
        {"save-button", "Save"},
        {"OPEN-file", "Open File"},
        {"---", ""},
        {"élan-vital-button-x", "Élan Vital X"},
        {"", ""},
    };
    for (const auto& [identifier, cleaned] : cases) {
        EXPECT_EQ(AXTreeCollector::cleanedIdentifier(identifier), cleaned) << identifier;
    }
}

} // namespace
} // namespace tovik::automation
