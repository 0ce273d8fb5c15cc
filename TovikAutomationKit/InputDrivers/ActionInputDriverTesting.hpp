#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Core/Concurrency/MainActor.hpp"
#include "Platform/Desktop/Backends.hpp"
#include "Platform/Desktop/WorkspaceBackend.hpp"
#include "Platform/Sim/Desktop.hpp"
#include "Platform/Sim/Scene.hpp"
#include "Platform/Testing/SceneFiles.hpp"
#include "Platform/Testing/SimDesktopSupport.hpp"
#include "TovikAutomationKit/InputDrivers/ActionInputDriver.hpp"
#include "TovikAutomationKit/AccessibilityReading/AutomationElement.hpp"
#include "TovikAutomationKit/AccessibilityReading/DetachedAXMutationReader.hpp"
#include "TovikAutomationKit/AccessibilityReading/AXObservationWorkerPool.hpp"
#include "TovikAutomationKit/AccessibilityReading/DetachedReadDefaultsTesting.hpp"
#include "TovikFoundation/SharedVocabulary/DesktopActionFailure.hpp"

namespace tovik::automation::testing {

// Runs `reads` of the desktop where the system makes them: off the main actor (here on the
// test's own thread, outside every domain), never on it, where an application that does not
// answer would hold every other request.
template <typename F> auto outsideTheMainActor(F reads) {
    EXPECT_FALSE(platform::MainActor::isCurrent());
    return reads();
}

// An element whose reads are whatever the test sets; its writes and actions are refused.
class ScriptedAutomationElement final : public AutomationElementRepresenting {
public:
    ScriptedAutomationElement() : element_(platform::ax::ElementRef::node(1, 1, 1)) {}

    const ulmark::Element& element() const override { return element_; }
    std::optional<std::string> role() const override { return role_; }
    std::optional<std::string> subrole() const override { return std::nullopt; }
    std::optional<platform::Rect> frame() const override { return frame_; }
    std::optional<bool> isEnabled() const override { return true; }
    std::optional<bool> isFocused() const override { return false; }
    std::optional<std::vector<std::string>> supportedActions() const override { return std::nullopt; }
    bool isAttributeSettable(std::string_view named) const override { return settable_.count(std::string(named)) != 0; }
    std::optional<platform::Value> value() const override { return value_; }
    std::vector<std::shared_ptr<AutomationElementRepresenting>> children() const override { return {}; }
    std::vector<std::shared_ptr<AutomationElementRepresenting>> automationOwnedScrollBars() const override {
        return {};
    }
    std::optional<FocusedElementIdentity> focusedElementIdentity() const override { return std::nullopt; }
    bool supportsAction(std::string_view) const override { return false; }
    std::optional<std::string> stringAttribute(const std::string& name) const override {
        const auto found = strings_.find(name);
        return found == strings_.end() ? std::nullopt : std::optional<std::string>(found->second);
    }
    std::optional<double> doubleAttribute(std::string_view name) const override {
        const auto found = numbers_.find(std::string(name));
        return found == numbers_.end() ? std::nullopt : std::optional<double>(found->second);
    }
    void setAutomationValue(const UIElementValue&) const override {}
    std::optional<bool> selectedValue() const override { return std::nullopt; }
    void setAutomationSelected(bool) const override {}

    std::optional<std::string> role_;
    std::optional<platform::Rect> frame_;
    std::optional<platform::Value> value_;
    std::set<std::string> settable_;
    std::map<std::string, std::string> strings_;
    std::map<std::string, double> numbers_;

private:
    ulmark::Element element_;
};

// The two example scenes on one simulated desktop, with a driver that reads back through the
// detached mutation reader on the test's own lanes and never sleeps between reads.
class ActionInputSceneTest : public ::testing::Test {
protected:
    void SetUp() override {
        editor = platform::sim::Scene::load(platform::testing::sceneFile("TextEditor.json")).apply(desktop).at(0);
        mixer = platform::sim::Scene::load(platform::testing::sceneFile("Mixer.json")).apply(desktop).at(0);
    }
    // A read-back that a write outlived ends before the desktop goes away.
    void TearDown() override { pool.waitUntilIdle(); }

    ActionInputDriver driver(ActionInputDriver::ObservationDelay delay = [] {}) {
        return ActionInputDriver(std::move(delay), ActionInputDriver::defaultProcessStartIdentity(),
                                 [pool = &pool](const RetainedFocusElement& element,
                                                const AXMutationObservationTarget& target,
                                                AXMutationObservationAttribute attribute,
                                                std::chrono::nanoseconds timeout) {
                                     return DetachedAXMutationReader::read(element, target, attribute, timeout, false,
                                                                           *pool);
                                 });
    }

    AutomationElement node(std::int32_t pid, const std::string& name) const {
        return AutomationElement(ulmark::Element(*desktop.element(pid, name)));
    }

    // Writes as the application's own user would (the call log cleared after), so that reads
    // follow later writes.
    void preset(std::int32_t pid, const std::string& name, const std::string& attribute, platform::Value value) {
        const auto element = *desktop.element(pid, name);
        desktop.setReadLag(element, attribute, std::chrono::nanoseconds::zero());
        ASSERT_EQ(desktop.backends().ax->setAttributeValue(element, attribute, value), 0);
        desktop.clearCallLog();
    }

    std::int64_t calls(const std::string& function, const std::string& detail) const {
        std::int64_t count = 0;
        for (const auto& record : desktop.callLog())
            if (record.function == function && record.detail == detail)
                ++count;
        return count;
    }

    template <typename F> static std::exception_ptr failureOf(F&& body) {
        try {
            outsideTheMainActor(body);
        } catch (...) {
            return std::current_exception();
        }
        return nullptr;
    }

    // A copy of the error of type E that `body` throws off the main actor, if it throws one.
    template <typename E, typename F> static std::optional<E> failureAs(F&& body) {
        const auto error = failureOf(std::forward<F>(body));
        if (const auto* typed = platform::errorAs<E>(error))
            return *typed;
        return std::nullopt;
    }

    platform::sim::Desktop desktop;
    platform::ScopedBackends backends{desktop.backends()};
    // The drivers' reads on `pool` and their polls never meet a real-clock deadline.
    HeldDetachedReads detachedReads;
    AXObservationWorkerPool pool;
    std::int32_t editor = 0;
    std::int32_t mixer = 0;
};

} // namespace tovik::automation::testing
