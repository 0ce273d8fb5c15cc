#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <mutex>
#include <optional>

#include "Platform/Core/Concurrency/MainActor.hpp"
#include "Platform/Testing/SceneFiles.hpp"
#include "Platform/Desktop/Backends.hpp"
#include "Platform/Desktop/WorkspaceBackend.hpp"
#include "Platform/Sim/Scene.hpp"
#include "Platform/Sim/SimDisplays.hpp"
#include "Platform/Testing/LogCapture.hpp"
#include "Platform/Testing/SimDesktopSupport.hpp"
#include "TovikAutomationKit/PointerKeyboardAndGestureInput/MouseLocationUtilities.hpp"
#include "Ulmark/AccessibilityVocabulary/FakeWorkspace.hpp"

namespace tovik::automation {
namespace {

using platform::Point;
using platform::workspace::RunningApplication;

// The simulated workspace, except that the frontmost application is answered from a script,
// one answer per question, so a test can make the frontmost application appear between the
// pointer lookup's own fallback and the lookup's second question.
class ScriptedFrontmostWorkspace final : public platform::workspace::Backend {
public:
    ScriptedFrontmostWorkspace(std::shared_ptr<platform::workspace::Backend> base,
                               std::deque<std::shared_ptr<RunningApplication>> answers)
        : base_(std::move(base)), answers_(std::move(answers)) {}

    platform::workspace::ApplicationList runningApplications() override { return base_->runningApplications(); }
    std::shared_ptr<RunningApplication> frontmostApplication() override {
        std::lock_guard lock(mutex_);
        if (answers_.empty()) return nullptr;
        auto answer = answers_.front();
        answers_.pop_front();
        return answer;
    }
    std::shared_ptr<RunningApplication> runningApplication(std::int32_t pid) override {
        return base_->runningApplication(pid);
    }
    platform::workspace::ApplicationList runningApplications(std::string_view bundleIdentifier) override {
        return base_->runningApplications(bundleIdentifier);
    }
    std::shared_ptr<RunningApplication> currentApplication() override { return base_->currentApplication(); }
    std::shared_ptr<platform::workspace::Observation> addNotificationHandler(
        platform::workspace::Notification notification, platform::workspace::ApplicationHandler handler) override {
        return base_->addNotificationHandler(notification, std::move(handler));
    }
    std::shared_ptr<platform::workspace::Observation> observeRunningApplications(
        std::function<void(const platform::workspace::ApplicationList&)> handler) override {
        return base_->observeRunningApplications(std::move(handler));
    }
    std::optional<std::string> bundleIdentifier(std::string_view bundlePath) override {
        return base_->bundleIdentifier(bundlePath);
    }
    bool openURL(std::string_view url) override { return base_->openURL(url); }

private:
    std::shared_ptr<platform::workspace::Backend> base_;
    std::mutex mutex_;
    std::deque<std::shared_ptr<RunningApplication>> answers_;
};

class MouseLocationUtilitiesTest : public ::testing::Test {
protected:
    MouseLocationUtilitiesTest() {
        const auto scene = platform::testing::sceneFile("TextEditor.json");
        pid = platform::sim::Scene::load(scene).apply(desktop).at(0);
    }

    std::shared_ptr<RunningApplication> lookUp() {
        return platform::MainActor::run([] { return MouseLocationUtilities::findApplicationAtMouseLocation(); });
    }

    std::vector<std::string> lookupLines() const {
        std::vector<std::string> lines;
        for (const auto& record : capture.records()) {
            if (record.subsystem == "app.tovik.core" && record.category == "MouseLocation") {
                EXPECT_EQ(record.level, platform::log::Level::debug);
                lines.push_back(record.message);
            }
        }
        return lines;
    }

    platform::testing::LogCapture capture{platform::log::Level::debug};
    platform::testing::Desktop desktop;
    std::int32_t pid = 0;
};

TEST_F(MouseLocationUtilitiesTest, ThePointerOverTheEditorFindsItEvenWhenAnotherIsFrontmost) {
    const std::int32_t mixer = desktop.launch(platform::testing::mixerApp()); // window (400, 200, 300, 200)
    desktop.activate(mixer);
    const platform::ScopedBackends scoped(desktop.backends());
    desktop.displays()->setCursor(Point{300, 300}); // inside the document window (100, 80, 640, 480) only
    const auto application = lookUp();
    ASSERT_NE(application, nullptr);
    EXPECT_EQ(application->processIdentifier(), pid);
    EXPECT_EQ(application->localizedName(), "TextEditor");

    desktop.displays()->setCursor(Point{1300, 800}); // under no window: the frontmost one
    const auto fallback = lookUp();
    ASSERT_NE(fallback, nullptr);
    EXPECT_EQ(fallback->processIdentifier(), mixer);
    EXPECT_EQ(lookupLines(), (std::vector<std::string>{"Mouse is over app: TextEditor", "Mouse is over app: Mixer"}));
}

TEST_F(MouseLocationUtilitiesTest, NoApplicationAnywhereGivesNothingAndOneLine) {
    desktop.quit(pid);
    const platform::ScopedBackends scoped(desktop.backends());
    desktop.displays()->setCursor(Point{300, 300});
    EXPECT_EQ(lookUp(), nullptr);
    EXPECT_EQ(lookupLines(), std::vector<std::string>{"MouseLocationUtilities found no app; returning nil"});
}

TEST_F(MouseLocationUtilitiesTest, AFrontmostApplicationSeenOnlyOnTheSecondQuestion) {
    using ulmark::testing::FakeApplication;
    desktop.displays()->setCursor(Point{1300, 800}); // under no window
    struct Case {
        const char* name;
        std::shared_ptr<FakeApplication> frontmost;
        bool returned;
        const char* line;
    };
    const Case cases[] = {
        {"named", FakeApplication::make({.pid = 900, .name = "Ghost"}), true, "Using frontmost app as fallback: Ghost"},
        {"bundle identifier only", FakeApplication::make({.pid = 901, .bundleIdentifier = "com.example.ghost"}), true,
         "Using frontmost app as fallback: com.example.ghost"},
        {"nameless", FakeApplication::make({.pid = 902}), false, "MouseLocationUtilities found no app; returning nil"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        platform::testing::LogCapture lines(platform::log::Level::debug);
        auto set = desktop.backends();
        set.workspace = std::make_shared<ScriptedFrontmostWorkspace>(
            set.workspace, std::deque<std::shared_ptr<RunningApplication>>{nullptr, c.frontmost});
        const platform::ScopedBackends scoped(set);
        const auto application = lookUp();
        EXPECT_EQ(application, c.returned ? std::shared_ptr<RunningApplication>(c.frontmost) : nullptr);
        std::vector<std::string> messages;
        for (const auto& record : lines.records()) {
            if (record.category == "MouseLocation") messages.push_back(record.message);
        }
        EXPECT_EQ(messages, std::vector<std::string>{c.line});
    }
}

} // namespace
} // namespace tovik::automation
