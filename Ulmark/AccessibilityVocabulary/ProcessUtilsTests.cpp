#include <gtest/gtest.h>

#include <algorithm>
#include <unistd.h>

#include "Platform/Core/Concurrency/MainActor.hpp"
#include "Platform/Desktop/Backends.hpp"
#include "Platform/Testing/ScopedEnv.hpp"
#include "Platform/Testing/SimDesktopSupport.hpp"
#include "Ulmark/AccessibilityVocabulary/AXLogCapture.hpp"
#include "Ulmark/AccessibilityVocabulary/ProcessUtils.hpp"
#include "Ulmark/AccessibilityElementCore/ElementDomainTesting.hpp"

namespace ulmark {
namespace {

using platform::testing::Desktop;

Desktop::AppSpec app(std::string bundleIdentifier, std::string name) {
    Desktop::AppSpec spec;
    spec.bundleIdentifier = std::move(bundleIdentifier);
    spec.name = std::move(name);
    return spec;
}

class ProcessUtilsTest : public ::testing::Test {
protected:
    ProcessUtilsTest()
        : backends_(desktop.backends()),
          editor(desktop.launch(app("com.example.Editor", "Text Editor"))),
          terminal(desktop.launch(app("com.example.Terminal", "Terminal"))) {
        desktop.addBundle("/Applications/Editor.app", {.bundleIdentifier = "com.example.Editor"});
        desktop.addBundle("/Applications/Idle.app", {.bundleIdentifier = "com.example.Idle"});
    }

    static std::optional<std::int32_t> resolve(const std::string& identifier) {
        return testing::outsideEveryDomain([&] { return pid(identifier); });
    }

    bool logged(const std::string& message) const {
        const auto messages = capture.messages();
        return std::find(messages.begin(), messages.end(), message) != messages.end();
    }

    Desktop desktop;
    platform::ScopedBackends backends_;
    std::int32_t editor;
    std::int32_t terminal;
    testing::ScopedAXLogCapture capture;
};

TEST_F(ProcessUtilsTest, EachKindOfIdentifierFindsItsApplication) {
    desktop.activate(terminal);
    struct Case {
        std::string identifier;
        std::optional<std::int32_t> expected;
    };
    const std::vector<Case> cases = {
        {"focused", terminal},
        {"Focused", std::nullopt},
        {"com.example.Editor", editor},
        {"text editor", editor},
        {"TEXT EDITOR", editor},
        {"Text", std::nullopt},
        {"/Applications/Editor.app", editor},
        {"/Applications/Idle.app", std::nullopt},
        {"/Applications", std::nullopt},
        {std::to_string(editor), editor},
        {"+" + std::to_string(editor), editor},
        {" " + std::to_string(editor), std::nullopt},
        {std::to_string(editor) + "x", std::nullopt},
        {"-", std::nullopt},
        {"2147483648", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(resolve(c.identifier), c.expected) << "'" << c.identifier << "'";
}

TEST_F(ProcessUtilsTest, StepsRunInOrderAndNarrate) {
    desktop.activate(terminal);
    EXPECT_EQ(resolve("com.example.Editor"), editor);
    const std::vector<std::string> expected = {
        "ProcessUtils: Attempting to find PID for identifier: 'com.example.Editor'",
        "ProcessUtils: Trying by bundle identifier 'com.example.Editor'.",
        "ProcessUtils: Found 1 app(s) by bundle ID 'com.example.Editor'.",
        "ProcessUtils: App [0] - Name: 'Text Editor', PID: " + std::to_string(editor) +
            ", BundleID: 'com.example.Editor', Terminated: false",
        "ProcessUtils: Using first non-terminated app found by bundle ID, 'Text Editor' (PID: " +
            std::to_string(editor) + ")",
    };
    EXPECT_EQ(capture.messages(), expected);

    capture.clear();
    EXPECT_EQ(resolve("focused"), terminal);
    EXPECT_TRUE(logged("ProcessUtils: Frontmost app is 'Terminal', PID: " + std::to_string(terminal) +
                       ", BundleID: com.example.Terminal, Terminated: false"));
}

TEST_F(ProcessUtilsTest, AResolvedBundleThatIsNotRunningGoesOnToTheNumber) {
    EXPECT_EQ(resolve("/Applications/Idle.app"), std::nullopt);
    EXPECT_TRUE(logged("ProcessUtils: No running apps match resolved bundle 'com.example.Idle' from path "
                       "'/Applications/Idle.app'"));
    EXPECT_TRUE(logged("ProcessUtils: Trying by interpreting '/Applications/Idle.app' as a PID string."));
    EXPECT_EQ(capture.lines().back(),
              (testing::LoggedLine{AXLogLevel::warning, "ProcessUtils: PID not found for identifier: '/Applications/Idle.app'",
                                   capture.lines().back().function}));
}

TEST_F(ProcessUtilsTest, TildeIsTheHomeDirectory) {
    platform::testing::ScopedEnv env;
    env.set("HOME", "/Users/someone");
    desktop.addBundle("/Users/someone/Apps/Editor.app", {.bundleIdentifier = "com.example.Editor"});
    EXPECT_EQ(resolve("~/Apps/Editor.app"), editor);
    EXPECT_TRUE(logged("ProcessUtils: Path '/Users/someone/Apps/Editor.app' resolved to bundle 'com.example.Editor', "
                       "Looking up running apps with this bundle ID"));
}

TEST_F(ProcessUtilsTest, AnApplicationNamedByDigitsWinsOverTheProcessId) {
    const auto digits = desktop.launch(app("com.example.Digits", std::to_string(editor)));
    EXPECT_EQ(resolve(std::to_string(editor)), digits);
}

TEST_F(ProcessUtilsTest, SecondInstanceWhenTheFirstHasQuit) {
    const auto second = desktop.launch(app("com.example.Editor", "Text Editor"));
    desktop.quit(editor);
    EXPECT_EQ(resolve("com.example.Editor"), second);
}

TEST_F(ProcessUtilsTest, ParentApplicationName) {
    desktop.setParentOfCurrentProcess(terminal);
    EXPECT_EQ(testing::outsideEveryDomain([] { return getParentProcessName(); }), "Terminal");

    // The host's parent (the test runner's shell or ctest) is no application.
    desktop.setParentOfCurrentProcess(0);
    capture.clear();
    EXPECT_EQ(testing::outsideEveryDomain([] { return getParentProcessName(); }), std::nullopt);
    const std::string parent = std::to_string(::getppid());
    const std::vector<std::string> expected = {
        "ProcessUtils: Parent PID is " + parent + ".",
        "ProcessUtils: Could not get NSRunningApplication for parent PID " + parent + ".",
    };
    EXPECT_EQ(capture.messages(), expected);
}

} // namespace
} // namespace ulmark
