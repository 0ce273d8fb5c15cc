/*
 * Runs the status-returning action and value write against a simulated editor application, once
 * with success and once with a refusal by the platform. Each test checks three things together:
 * the returned code, the effect on the application's text, and the error lines in the log. The
 * element calls go through a helper that runs them outside every domain, and the log is captured
 * from the start of the test so that successes can be shown to log no error.
 */
#include <gtest/gtest.h>

#include "Platform/Core/Concurrency/MainActor.hpp"
#include "Platform/Desktop/Backends.hpp"
#include "Platform/Testing/SimDesktopSupport.hpp"
#include "Ulmark/AccessibilityElementCore/AXUtilities.hpp"
#include "Ulmark/AccessibilityElementCore/ElementDomainTesting.hpp"
#include "Ulmark/AccessibilityVocabulary/AXLogCapture.hpp"
#include "Ulmark/AccessibilityVocabulary/AccessibilitySystemError.hpp"

namespace ulmark {
namespace {

using platform::testing::Desktop;

// Members are initialised in the order they are declared: the desktop, then its backends, then the
// launched editor. The later ones use the earlier, so the order has to stay.
class AXUtilitiesTest : public ::testing::Test {
protected:
    AXUtilitiesTest()
        : backends_(desktop.backends()), editor(desktop.launch(platform::testing::editorApp())) {}

    // Looks the element up again on each call; the name must exist in the editor, as the result is
    // dereferenced unchecked.
    Element node(const std::string& name) const { return Element(*desktop.element(editor, name)); }

    static std::string codeText(AXError error) { return std::to_string(static_cast<std::int32_t>(error)); }

    // Drops lines of other levels, so that only the failures are compared.
    std::vector<std::string> errorMessages(const testing::ScopedAXLogCapture& log) const {
        std::vector<std::string> result;
        for (const auto& line : log.lines()) {
            if (line.level == AXLogLevel::error)
                result.push_back(line.message);
        }
        return result;
    }

    Desktop desktop;
    platform::ScopedBackends backends_;
    std::int32_t editor;
};

TEST_F(AXUtilitiesTest, ActionsReportThePlatformCodeInsteadOfThrowing) {
    testing::ScopedAXLogCapture log;
    const auto performed =
        testing::outsideEveryDomain([&] { return AXUtilities::performAXAction("AXPress", node("fill")); });
    EXPECT_EQ(performed, AXError::success);
    // Pressing "fill" makes the editor write into its field, which shows that the action arrived
    // and was not merely reported as done.
    EXPECT_EQ(desktop.text(editor, "field"), "Filled");
    EXPECT_TRUE(errorMessages(log).empty());

    // The field does not offer this action. The description is taken from the same error type, so
    // the test fixes the words around it and the number, not the platform's wording.
    const auto refused =
        testing::outsideEveryDomain([&] { return AXUtilities::performAXAction("AXIncrement", node("field")); });
    EXPECT_EQ(refused, AXError::actionUnsupported);
    EXPECT_EQ(errorMessages(log),
              (std::vector<std::string>{
                  "AXUtilities: Action 'AXIncrement' failed: " +
                  AccessibilitySystemError(AXError::actionUnsupported).localizedDescription() +
                  " (AXError -25206)"}));
}

TEST_F(AXUtilitiesTest, ValueWritesReportCodeAndMessage) {
    testing::ScopedAXLogCapture log;
    testing::outsideEveryDomain([&] {
        // The field is writable, as the next call shows, so only the missing value can be the
        // cause of this failure.
        const auto missing = AXUtilities::performSetValueAction(node("field"), std::nullopt);
        EXPECT_EQ(missing, (AXUtilities::SetValueResult{AXError::illegalArgument,
                                                        "AXUtilities: AXValue requires a non-nil value."}));

        const auto written = AXUtilities::performSetValueAction(node("field"), AttributeWriteValue("hello"));
        EXPECT_EQ(written, (AXUtilities::SetValueResult{AXError::success, std::nullopt}));
    });
    EXPECT_EQ(desktop.text(editor, "field"), "hello");

    // A button's value cannot be written.
    const auto refused = testing::outsideEveryDomain(
        [&] { return AXUtilities::performSetValueAction(node("fill"), AttributeWriteValue("x")); });
    // Which code the refusal carries is left open; the expected message is built from the returned
    // one, so code and text must agree.
    EXPECT_NE(refused.error, AXError::success);
    const std::string expected = "AXUtilities: Failed to set AXValue: " +
                                 AccessibilitySystemError(refused.error).localizedDescription() +
                                 " (AXError " + codeText(refused.error) + ").";
    EXPECT_EQ(refused.errorMessage, expected);
    // The successful write between the two failures leaves no error line.
    EXPECT_EQ(errorMessages(log),
              (std::vector<std::string>{"AXUtilities: AXValue requires a non-nil value.", expected}));
}

} // namespace
} // namespace ulmark
