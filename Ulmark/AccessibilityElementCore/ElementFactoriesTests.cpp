#include <gtest/gtest.h>

#include "Platform/Core/Concurrency/MainActor.hpp"
#include "Platform/Desktop/Backends.hpp"
#include "Platform/Testing/SimDesktopSupport.hpp"
#include "Ulmark/AccessibilityElementCore/ElementFactories.hpp"
#include "Ulmark/AccessibilityElementCore/ElementDomainTesting.hpp"
#include "Ulmark/AccessibilityVocabulary/AXLogCapture.hpp"

namespace ulmark {
namespace {

using platform::testing::Desktop;
using testing::LoggedLine;

class ElementFactoriesTest : public ::testing::Test {
protected:
    ElementFactoriesTest() : backends_(desktop.backends()), pid(desktop.launch(editorApp())) {}

    static Desktop::AppSpec editorApp() {
        Desktop::AppSpec app;
        app.bundleIdentifier = "com.example.Editor";
        app.name = "Editor";
        return app;
    }

    // The lines the factories wrote themselves, leaving out those of the process lookup.
    std::vector<LoggedLine> factoryLines() const {
        std::vector<LoggedLine> result;
        for (const auto& line : capture.lines()) {
            if (line.message.rfind("ProcessUtils:", 0) != 0)
                result.push_back(line);
        }
        return result;
    }

    Desktop desktop;
    platform::ScopedBackends backends_;
    std::int32_t pid;
    testing::ScopedAXLogCapture capture;
};

TEST_F(ElementFactoriesTest, ApplicationFromAnIdentifier) {
    testing::outsideEveryDomain([&] {
        const auto found = applicationElement(std::string_view("com.example.Editor"));
        ASSERT_TRUE(found);
        EXPECT_EQ(found->role(), "AXApplication");
        EXPECT_EQ(found->pid(), pid);
        EXPECT_EQ(applicationElement(std::string_view("com.example.Missing")), std::nullopt);
    });
    const std::vector<LoggedLine> expected = {
        {AXLogLevel::debug,
         "applicationElement: Created application element for PID " + std::to_string(pid) + " ('com.example.Editor').",
         "applicationElement(for:)"},
        {AXLogLevel::warning, "applicationElement: Failed to obtain PID for 'com.example.Missing'.",
         "applicationElement(for:)"},
    };
    auto lines = factoryLines();
    // Element reads log on their own; only the factory's lines are compared.
    std::erase_if(lines, [](const LoggedLine& line) { return line.message.rfind("applicationElement:", 0) != 0; });
    EXPECT_EQ(lines, expected);
}

TEST_F(ElementFactoriesTest, ApplicationFromAProcessID) {
    desktop.quit(pid);
    testing::outsideEveryDomain([&] {
        for (const std::int32_t invalid : {0, -3})
            EXPECT_EQ(applicationElement(invalid), std::nullopt) << invalid;
        // An exited process still gets its element; reading it is what fails.
        const auto exited = applicationElement(pid);
        ASSERT_TRUE(exited);
        EXPECT_EQ(exited->role(), std::nullopt);
    });
    const auto lines = factoryLines();
    ASSERT_GE(lines.size(), 3u);
    const std::vector<LoggedLine> expected = {
        {AXLogLevel::warning, "applicationElement: Invalid PID 0 provided.", "applicationElement(forProcessID:)"},
        {AXLogLevel::warning, "applicationElement: Invalid PID -3 provided.", "applicationElement(forProcessID:)"},
        {AXLogLevel::debug, "applicationElement: Created application element for PID " + std::to_string(pid) + ".",
         "applicationElement(forProcessID:)"},
    };
    EXPECT_EQ(std::vector<LoggedLine>(lines.begin(), lines.begin() + 3), expected);
}

TEST_F(ElementFactoriesTest, SystemFocusedAndFrontmost) {
    desktop.activate(pid);
    testing::outsideEveryDomain([&] {
        EXPECT_EQ(systemWideElement().role(), "AXSystemWide");
        EXPECT_EQ(focusedApplicationElement()->pid(), pid);
        EXPECT_EQ(frontmostApplicationElement()->pid(), pid);
    });
    desktop.quit(pid);
    capture.clear();
    testing::outsideEveryDomain([&] {
        EXPECT_EQ(frontmostApplicationElement(), std::nullopt);
        EXPECT_EQ(focusedApplicationElement(), std::nullopt);
    });
    const auto lines = factoryLines();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.front(),
              (LoggedLine{AXLogLevel::debug, "No frontmost application found.", "frontmostApplicationElement()"}));
    EXPECT_EQ(lines.back().function, "focusedApplicationElement()");
    EXPECT_EQ(lines.back().message.rfind("Could not get focused application element: ", 0), 0u) << lines.back().message;
}

} // namespace
} // namespace ulmark
