#include <gtest/gtest.h>

#include "Ulmark/AccessibilityCommandLayer/UlmarkTesting.hpp"
#include "Ulmark/AccessibilityElementCore/AXMiscConstants.hpp"

// The focused element and the element under a screen point.

namespace ulmark {
namespace {

class UlmarkFocusTest : public testing::UlmarkCommandTest {
protected:
    AXResponse focused(std::optional<std::vector<std::string>> names, std::optional<bool> briefs,
                       std::optional<std::int64_t> pid = std::nullopt) {
        return run("f", AXCommand::getFocusedElement(GetFocusedElementCommand("TextEditor", std::move(names), briefs, pid)));
    }
    AXResponse at(platform::Point point, std::optional<std::string> app = "TextEditor",
                  std::optional<std::int64_t> pid = std::nullopt) {
        return run("p", AXCommand::getElementAtPoint(
                            GetElementAtPointCommand(point, std::move(app), pid, std::vector<std::string>{"AXTitle"}, true)));
    }
    void focus(const std::string& name) {
        ASSERT_EQ(platform::ax::backend()->setAttributeValue(ref(editor, name), "AXFocused",
                                                             platform::Value::boolean(true)),
                  0);
        drain();
    }
};

TEST_F(UlmarkFocusTest, TheFocusedElementIsAFullRecordAndNoFocusIsNoError) {
    EXPECT_EQ(answer(focused(std::nullopt, std::nullopt)), R"({"message":"No focused element found."})");
    focus("search");
    const auto data = payloadAs<AXElementData>(focused(std::nullopt, true));
    EXPECT_EQ(data.briefDescription, brief(element("search")));
    EXPECT_EQ(data.attributes->size(), AXMiscConstants::defaultAttributesToFetch().size());
    EXPECT_EQ(data.childrenBriefDescriptions, std::vector<std::string>{});
    const auto named = payloadAs<AXElementData>(focused(std::vector<std::string>{"AXRole"}, std::nullopt));
    EXPECT_EQ(named.attributes->size(), 1U);
    EXPECT_FALSE(named.childrenBriefDescriptions.has_value());
    expectError(focused(std::nullopt, std::nullopt, editor), AXErrorCode::invalidParameter,
                "Specify either application 'TextEditor' or PID " + std::to_string(editor) + ", not both.");
}

TEST_F(UlmarkFocusTest, APointAnswersALightRecordOfItsOwnApplicationOnly) {
    // The search field lies at (420, 34) in the document window at (100, 80).
    const auto data = payloadAs<AXElementData>(at({600, 120}));
    EXPECT_EQ(data.briefDescription, brief(element("search")));
    EXPECT_EQ(data.role, "AXTextField");
    EXPECT_EQ(data.attributes, (std::map<std::string, AXValueWrapper>{}));
    EXPECT_FALSE(data.textualContent.has_value());
    EXPECT_FALSE(data.childrenBriefDescriptions.has_value());
    EXPECT_TRUE(data.allPossibleAttributes.has_value());
    EXPECT_TRUE(data.fullAXDescription.has_value());
    EXPECT_TRUE(data.path.has_value());

    log.clear();
    expectError(at({1000, 700}), AXErrorCode::elementNotFound,
                "No UI element found at [1000.0, 700.0] for application 'TextEditor'.");
    EXPECT_EQ(logged("No UI element found at").size(), 1U);
    EXPECT_EQ(logged("HandleGetElementAtPoint: App 'TextEditor', Point: [1000.0, 700.0], PID: 0").size(), 1U);
    // The palette of the other application.
    expectError(at({1000, 150}), AXErrorCode::elementNotFound,
                "The element at the requested point did not belong to application 'TextEditor'.");

    log.clear();
    expectError(at({600, 120}, "TextEditor", editor), AXErrorCode::invalidParameter,
                "Specify either application 'TextEditor' or PID " + std::to_string(editor) + ", not both.");
    for (const auto& line : log.lines()) EXPECT_NE(line.level, AXLogLevel::error) << line.message;
    expectError(at({600, 120}, std::nullopt, 0), AXErrorCode::invalidParameter,
                "PID must be between 1 and 2147483647; received 0.");
}

TEST_F(UlmarkFocusTest, SubstitutedResolversSeeTheApplicationsPidAndItsAbsence) {
    const GetElementAtPointCommand command(platform::Point{10, 20}, std::nullopt, 4242, std::nullopt, std::nullopt);
    std::vector<std::pair<platform::Point, std::int32_t>> asked;
    const Ulmark::ElementAtPointResolver nothing = [&](platform::Point point, std::int32_t pid) {
        asked.emplace_back(point, pid);
        return std::optional<Element>();
    };
    const auto editorApplication = [&](const AXApplicationTarget&) {
        return std::optional<Element>(Element(platform::ax::backend()->createApplication(editor)));
    };
    expectError(runner->executeGetElementAtPoint(command, editorApplication, nothing), AXErrorCode::elementNotFound,
                "No UI element found at [10.0, 20.0] for process 4242.");
    ASSERT_EQ(asked.size(), 1U);
    EXPECT_EQ(asked[0].first, (platform::Point{10, 20}));
    EXPECT_EQ(asked[0].second, editor);

    const auto systemWide = [](const AXApplicationTarget&) {
        return std::optional<Element>(Element(platform::ax::ElementRef::systemWide()));
    };
    expectError(runner->executeGetElementAtPoint(command, systemWide, nothing), AXErrorCode::applicationNotFound,
                "Could not determine the PID for process 4242.");
    const auto none = [](const AXApplicationTarget&) { return std::optional<Element>(); };
    expectError(runner->executeGetElementAtPoint(command, none, nothing), AXErrorCode::applicationNotFound,
                "Could not resolve process 4242.");
    EXPECT_EQ(asked.size(), 1U);

    // An element whose owner cannot be told does not belong either.
    ax->hidePid(ref(editor, "search"));
    const Ulmark::ElementAtPointResolver search = [&](platform::Point, std::int32_t) {
        return std::optional<Element>(element("search"));
    };
    expectError(runner->executeGetElementAtPoint(command, editorApplication, search), AXErrorCode::elementNotFound,
                "The element at the requested point did not belong to process 4242.");
}

} // namespace
} // namespace ulmark
