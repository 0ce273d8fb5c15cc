#pragma once

// For tests: the command runner over the simulated TextEditor, a second application beside it,
// an observer centre of the test's own and readers of the runner's answers and log.

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Platform/Core/Concurrency/MainActor.hpp"
#include "Platform/Core/Concurrency/MainQueue.hpp"
#include "Platform/Core/Json/Coding.hpp"
#include "Platform/Desktop/Backends.hpp"
#include "Platform/Sim/Desktop.hpp"
#include "Platform/Sim/Scene.hpp"
#include "Platform/Testing/ForwardingAXBackend.hpp"
#include "Platform/Testing/JsonTesting.hpp"
#include "Platform/Testing/SceneFiles.hpp"
#include "Ulmark/AccessibilityCommandLayer/Ulmark.hpp"
#include "Ulmark/AccessibilityElementCore/ElementDomainTesting.hpp"
#include "Ulmark/AccessibilityObserversAndNotifications/AXObserverCenter.hpp"
#include "Ulmark/AccessibilityObserversAndNotifications/ManualObserverWaitClock.hpp"
#include "Ulmark/AccessibilityVocabulary/AXLogCapture.hpp"

namespace ulmark::testing {

// Hit tests asked of an application answer whatever lies on top at the point, whichever
// process owns it, as the platform's own do; the simulator keeps them inside the application.
// The process id of a chosen element cannot be read.
class CommandAXBackend final : public platform::testing::ForwardingAXBackend {
public:
    using ForwardingAXBackend::ForwardingAXBackend;

    void hidePid(platform::ax::ElementRef element) {
        std::lock_guard lock(mutex_);
        pidless_ = std::move(element);
    }
    platform::ax::Result<std::int32_t> getPid(const platform::ax::ElementRef& element) override {
        {
            std::lock_guard lock(mutex_);
            if (pidless_ && *pidless_ == element) return {platform::ax::error::failure, std::nullopt};
        }
        return inner_->getPid(element);
    }

    platform::ax::Result<platform::ax::ElementRef> copyElementAtPosition(const platform::ax::ElementRef& element,
                                                                         float x, float y) override {
        if (element.kind() == platform::ax::ElementRef::Kind::application)
            return inner_->copyElementAtPosition(inner_->createSystemWide(), x, y);
        return inner_->copyElementAtPosition(element, x, y);
    }

private:
    std::mutex mutex_;
    std::optional<platform::ax::ElementRef> pidless_;
};

// A palette window of another application, to the right of the editor's document window.
inline constexpr const char* kCommandOverlayScene = R"({
  "apps": [{
    "name": "Overlay", "bundleIdentifier": "com.example.Overlay",
    "windows": [
      {"name": "palette", "title": "Palette", "frame": [[900, 100], [300, 300]], "children": [
        {"name": "swatch", "role": "AXButton", "title": "Swatch", "frame": [[10, 40], [100, 30]]}
      ]}
    ]
  }]
})";

// The payload's JSON, or the error's message and code as {"error", "code"}.
inline std::string commandAnswer(const AXResponse& response) {
    if (const auto error = response.error()) {
        return platform::json::encode(AnyCodable::Map{{"error", AnyCodable(error->message)},
                                                      {"code", AnyCodable(std::string(platform::rawValue(error->code)))}},
                                      platform::json::CoderOptions::plain());
    }
    const auto payload = response.payload();
    return payload ? platform::json::encode(*payload, platform::json::CoderOptions::plain()) : "null";
}

// The runner under test owns no observer centre of the process: its centre measures its
// bounded waits on a clock that stands still, so no subscription turns into a time-out under
// load. Deliveries of the simulator go to the shared main queue, which the tests turn by hand.
class UlmarkCommandTest : public ::testing::Test {
protected:
    UlmarkCommandTest()
        : ax(std::make_shared<CommandAXBackend>(desktop.backends().ax)), backends_(withCommandBackend()),
          editor(platform::sim::Scene::load(platform::testing::sceneFile("TextEditor.json")).apply(desktop).at(0)),
          overlay(platform::sim::Scene::parse(kCommandOverlayScene).apply(desktop).at(0)) {
        platform::MainActor::run([&] { center = AXObserverCenter::make(clock); });
        runner = std::make_unique<Ulmark>(center);
    }
    ~UlmarkCommandTest() override {
        runner.reset();
        clock->advance(std::chrono::hours(24));
        platform::MainActor::run([&] {
            drain();
            center.reset();
            drain();
        });
    }

    // Turns the main queue until it has nothing left.
    static void drain() {
        platform::MainActor::run([] {
            while (platform::MainQueue::shared().runOnce(std::chrono::nanoseconds::zero())) {
            }
        });
    }

    platform::ax::ElementRef ref(std::int32_t pid, const std::string& name) const {
        if (auto window = desktop.windowID(pid, name)) return *desktop.windowElement(*window);
        return *desktop.element(pid, name);
    }
    Element element(const std::string& name) const { return Element(ref(editor, name)); }
    std::string brief(const Element& of) const {
        return outsideEveryDomain([&] { return of.briefDescription(ValueFormatOption::smart); });
    }
    std::optional<std::string> text(const std::string& name) const {
        return outsideEveryDomain([&] { return element(name).stringValue(); });
    }
    std::int64_t calls(const std::string& function, const std::string& detail, std::int32_t pid) const {
        std::int64_t count = 0;
        for (const auto& call : desktop.callLog())
            count += call.function == function && call.detail == detail && call.pid == pid ? 1 : 0;
        return count;
    }

    // A locator of exact criteria, all of which must hold.
    static Locator locator(const std::vector<std::pair<std::string, std::string>>& criteria) {
        Locator result;
        for (const auto& [attribute, value] : criteria) result.criteria.emplace_back(attribute, value);
        return result;
    }
    static Locator boldLocator() { return locator({{"AXRole", "AXCheckBox"}, {"AXTitle", "Bold"}}); }
    static Locator searchFieldLocator() { return locator({{"AXSubrole", "AXSearchField"}}); }

    AXResponse run(const std::string& id, AXCommand command) {
        return runner->runCommand(AXCommandEnvelope(id, std::move(command)));
    }

    static std::string answer(const AXResponse& response) { return commandAnswer(response); }
    static void expectError(const AXResponse& response, AXErrorCode code, const std::string& message) {
        const auto error = response.error();
        ASSERT_TRUE(error.has_value()) << answer(response);
        EXPECT_EQ(error->code, code) << error->message;
        EXPECT_EQ(error->message, message);
    }
    // An error whose message starts with `prefix`: the search's own text, which names what it
    // visited.
    static void expectErrorStartingWith(const AXResponse& response, AXErrorCode code, const std::string& prefix) {
        const auto error = response.error();
        ASSERT_TRUE(error.has_value()) << answer(response);
        EXPECT_EQ(error->code, code) << error->message;
        EXPECT_TRUE(error->message.starts_with(prefix)) << error->message;
    }
    // The payload decoded as a T (its JSON read back).
    template <typename T> static T payloadAs(const AXResponse& response) {
        const auto payload = response.payload();
        if (!payload) throw std::runtime_error("no payload: " + answer(response));
        return platform::json::decode<T>(platform::json::encode(*payload, platform::json::CoderOptions::plain()),
                                         platform::json::CoderOptions::plain());
    }

    // The kept log lines that start with `tag`.
    std::vector<std::string> logged(const std::string& tag) const {
        std::vector<std::string> result;
        for (auto& message : log.messages()) {
            if (message.starts_with(tag)) result.push_back(std::move(message));
        }
        return result;
    }

    platform::sim::Desktop desktop;
    std::shared_ptr<CommandAXBackend> ax;

private:
    platform::Backends withCommandBackend() const {
        auto backends = desktop.backends();
        backends.ax = ax;
        return backends;
    }
    platform::ScopedBackends backends_;

protected:
    const std::int32_t editor;
    const std::int32_t overlay;
    std::shared_ptr<ManualObserverWaitClock> clock = std::make_shared<ManualObserverWaitClock>();
    std::shared_ptr<AXObserverCenter> center;
    std::unique_ptr<Ulmark> runner;
    ScopedAXLogCapture log;
};

} // namespace ulmark::testing
