#include <gtest/gtest.h>

#include "Ulmark/AccessibilityCommandLayer/TextPayload.hpp"
#include "Ulmark/AccessibilityCommandLayer/UlmarkTesting.hpp"
#include "Ulmark/AccessibilityVocabulary/AXError.hpp"

// Actions, value writes, focus and text, on the simulated TextEditor.

namespace ulmark {
namespace {

using platform::sim::ChangeFault;

std::string describedCode(std::int32_t code) {
    return localizedDescription(static_cast<AXError>(code)) + " (AXError " + std::to_string(code) + ").";
}

class UlmarkActionTest : public testing::UlmarkCommandTest {
protected:
    AXResponse perform(const Locator& target, std::string action, std::optional<AnyCodable> value = std::nullopt) {
        return run("p", AXCommand::performAction(
                            PerformActionCommand("TextEditor", target, std::move(action), std::move(value), 5)));
    }
    AXResponse setFocused(const Locator& target, std::string value) {
        return run("s", AXCommand::setFocusedValue(SetFocusedValueCommand("TextEditor", target, std::move(value), 5)));
    }
    static Locator titled(const std::string& title) { return locator({{"AXTitle", title}}); }
    static Locator clearLocator() { return locator({{"AXRole", "AXButton"}, {"AXTitle", "Clear"}}); }
};

TEST_F(UlmarkActionTest, ActionsAnswerSuccessOrThePlatformsRefusal) {
    expectError(perform(boldLocator(), "AXPress"), AXErrorCode::actionFailed,
                "HandlePerformAction: Failed to perform action 'AXPress'. Error: Cannot complete operation (AXError "
                "-25204).");
    expectError(perform(boldLocator(), "AXShowMenu"), AXErrorCode::actionNotSupported,
                "HandlePerformAction: Action 'AXShowMenu' is not supported. Error: " + describedCode(-25206) +
                    " Available actions: [AXPress]");
    // Only the exact name writes a value.
    expectError(perform(boldLocator(), "axsetvalue", AnyCodable("x")), AXErrorCode::actionNotSupported,
                "HandlePerformAction: Action 'axsetvalue' is not supported. Error: " + describedCode(-25206) +
                    " Available actions: [AXPress]");
    // The body lists no actions at all.
    expectError(perform(locator({{"AXRole", "AXTextArea"}}), "AXPress"), AXErrorCode::actionNotSupported,
                "HandlePerformAction: Action 'AXPress' is not supported. Error: " + describedCode(-25206) +
                    " Available actions: []");

    struct Row {
        std::int32_t code;
        AXErrorCode expected;
    };
    const Row rows[] = {
        {-25211, AXErrorCode::permissionDenied}, {-25202, AXErrorCode::elementNotFound},
        {-25201, AXErrorCode::invalidParameter}, {-25205, AXErrorCode::actionFailed},
        {-25200, AXErrorCode::actionFailed},
    };
    for (const auto& row : rows) {
        desktop.setActionFault(ref(editor, "clear"), "AXPress", ChangeFault{row.code, std::nullopt});
        expectError(perform(clearLocator(), "AXPress"), row.expected,
                    "HandlePerformAction: Failed to perform action 'AXPress'. Error: " + describedCode(row.code));
    }
    desktop.setActionFault(ref(editor, "clear"), "AXPress", std::nullopt);

    log.clear();
    const AXResponse pressed = perform(clearLocator(), "AXPress", AnyCodable(std::int64_t{7}));
    EXPECT_EQ(answer(pressed), R"({"message":"Action 'AXPress' performed successfully."})");
    EXPECT_EQ(logged("HandlePerformAction: Action value provided but not used: 7").size(), 1U);
    EXPECT_EQ(logged("HandlePerformAction: Successfully performed action 'AXPress'.").size(), 1U);
}

TEST_F(UlmarkActionTest, SetValueWritesTextOnlyAndMapsTheWritesRefusal) {
    const Locator search = searchFieldLocator();
    for (const auto& value : {std::optional<AnyCodable>(AnyCodable(std::int64_t{5})),
                              std::optional<AnyCodable>(AnyCodable(true)), std::optional<AnyCodable>()}) {
        desktop.clearCallLog();
        expectError(perform(search, "AXSetValue", value), AXErrorCode::invalidParameter,
                    "HandlePerformAction: AXSetValue requires a string action_value. No value was dispatched.");
        EXPECT_EQ(calls("setAttributeValue", "AXValue", editor), 0);
    }
    EXPECT_EQ(text("search"), "");
    EXPECT_EQ(answer(perform(search, "AXSetValue", AnyCodable("abc"))), R"({"message":"Value set successfully."})");
    EXPECT_EQ(text("search"), "abc");

    struct Row {
        std::int32_t code;
        AXErrorCode expected;
    };
    const Row rows[] = {
        {-25211, AXErrorCode::permissionDenied}, {-25205, AXErrorCode::attributeNotFound},
        {-25202, AXErrorCode::elementNotFound},  {-25201, AXErrorCode::invalidParameter},
        {-25206, AXErrorCode::actionFailed},
    };
    for (const auto& row : rows) {
        desktop.setWriteFault(ref(editor, "search"), "AXValue", ChangeFault{row.code, std::nullopt});
        expectError(perform(search, "AXSetValue", AnyCodable("x")), row.expected,
                    "Failed to set AXValue. Error: " + describedCode(row.code));
    }
    desktop.setWriteFault(ref(editor, "search"), "AXValue", std::nullopt);
    EXPECT_EQ(text("search"), "abc");
}

TEST_F(UlmarkActionTest, SetFocusedValueFocusesWhatItCanAndAlwaysWrites) {
    EXPECT_EQ(answer(setFocused(searchFieldLocator(), "hello")), R"({"message":"Value set successfully."})");
    EXPECT_EQ(text("search"), "hello");
    EXPECT_EQ(calls("setAttributeValue", "AXFocused", editor), 1);
    EXPECT_EQ(calls("performAction", "AXPress", editor), 0);
    EXPECT_TRUE(testing::outsideEveryDomain([&] { return element("search").isFocused(); }).value_or(false));

    // A refused focus write is only a warning.
    desktop.setWriteFault(ref(editor, "search"), "AXFocused", ChangeFault{-25200, std::nullopt});
    log.clear();
    EXPECT_EQ(answer(setFocused(searchFieldLocator(), "again")), R"({"message":"Value set successfully."})");
    EXPECT_EQ(text("search"), "again");
    EXPECT_EQ(logged("HandleSetFocusedValue: Failed to set kAXFocusedAttribute for " + brief(element("search")) +
                     ", but proceeding to set value."),
              std::vector<std::string>{"HandleSetFocusedValue: Failed to set kAXFocusedAttribute for " +
                                       brief(element("search")) + ", but proceeding to set value."});

    // Clear's "AXFocused" cannot be set: it is pressed instead, and the answer is the value
    // write's alone (a button has no "AXValue").
    desktop.clearCallLog();
    log.clear();
    expectError(setFocused(clearLocator(), "x"), AXErrorCode::attributeNotFound,
                "Failed to set AXValue. Error: " + describedCode(-25205));
    EXPECT_EQ(calls("performAction", "AXPress", editor), 1);
    EXPECT_EQ(calls("setAttributeValue", "AXFocused", editor), 0);
    EXPECT_EQ(logged("HandleSetFocusedValue: Successfully pressed element to potentially gain focus.").size(), 1U);

    // Bold's press is refused, the label has no press at all: warnings, then the write. Bold's
    // value write is refused too.
    desktop.setWriteFault(ref(editor, "bold"), "AXValue", ChangeFault{-25200, std::nullopt});
    log.clear();
    expectError(setFocused(boldLocator(), "x"), AXErrorCode::actionFailed,
                "Failed to set AXValue. Error: " + describedCode(-25200));
    EXPECT_EQ(logged("HandleSetFocusedValue: Element " + brief(element("bold")) +
                     " could not be pressed to potentially gain focus. Error: Cannot complete operation (AXError "
                     "-25204).")
                  .size(),
              1U);
    log.clear();
    EXPECT_EQ(answer(setFocused(locator({{"AXRole", "AXStaticText"}, {"AXValue", "Find:"}}), "Seek:")),
              R"({"message":"Value set successfully."})");
    EXPECT_EQ(logged("HandleSetFocusedValue: Element " + brief(element("searchLabel")) +
                     " is not focusable (kAXFocusedAttribute not settable and kAXPressAction not supported).")
                  .size(),
              1U);
}

TEST_F(UlmarkActionTest, ExtractTextReadsTheElementAndItsDescendants) {
    const auto extract = [&](const Locator& target, std::optional<bool> includeChildren,
                             std::optional<std::int64_t> maxDepth) {
        return run("t", AXCommand::extractText(ExtractTextCommand("TextEditor", target, 5, includeChildren, maxDepth)));
    };
    const Locator preview = locator({{"AXRole", "AXScrollArea"}});
    EXPECT_EQ(payloadAs<TextPayload>(extract(boldLocator(), std::nullopt, std::nullopt)).text, "Bold");
    EXPECT_EQ(payloadAs<TextPayload>(extract(preview, std::nullopt, std::nullopt)).text, "Read more");
    // The link is three levels below the scroll area.
    EXPECT_EQ(payloadAs<TextPayload>(extract(preview, true, 2)).text, "");
    log.clear();
    EXPECT_EQ(answer(extract(preview, false, std::nullopt)), R"({"text":""})");
    EXPECT_EQ(logged("HandleExtractText: No text content found for element " +
                     brief(Element(ref(editor, "preview"))) + ".")
                  .size(),
              1U);
    expectError(run("t", AXCommand::extractText(
                             ExtractTextCommand("TextEditor", boldLocator(), 5, std::nullopt, std::nullopt, editor))),
                AXErrorCode::invalidParameter,
                "Specify either application 'TextEditor' or PID " + std::to_string(editor) + ", not both.");
}

} // namespace
} // namespace ulmark
