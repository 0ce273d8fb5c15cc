#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "Platform/Core/Error.hpp"
#include "Platform/Desktop/Event.hpp"
#include "Platform/Desktop/EventField.hpp"
#include "Platform/Desktop/EventSystem.hpp"
#include "Platform/Desktop/EventType.hpp"
#include "Platform/Testing/AllocationFailureTesting.hpp"
#include "TovikAutomationKit/AutomationVocabulary/InputDeliveryIndeterminateError.hpp"
#include "TovikFoundation/SharedVocabulary/DesktopActionFailure.hpp"

namespace tovik::automation::testing {

// Watches what one run of an input road posts, and refuses one allocation while something it
// pressed is down: the `ordinal`-th allocation that `thread` makes (by default the thread that
// posted the first press) from right after the first press until the release that leaves
// nothing held. Whoever posts tells it every event once the platform took it, under an
// allocation pause of its own.
class PressWindow {
public:
    explicit PressWindow(std::int64_t ordinal,
                         std::optional<platform::testing::AllocationRefusal::Thread> thread = std::nullopt)
        : ordinal_(ordinal), thread_(thread) {}
    PressWindow(const PressWindow&) = delete;
    PressWindow& operator=(const PressWindow&) = delete;
    ~PressWindow() { (void)platform::testing::AllocationRefusal::lift(); }

    void posted(const platform::cg::Event& event, std::int32_t target) {
        const platform::testing::AllocationRefusal::Pause pause;
        const std::lock_guard lock(mutex_);
        const std::optional<std::string> input = heldInput(event, target);
        if (!input)
            return;
        if (isPress(event.type())) {
            held_.push_back(*input);
            ++presses_;
            if (!armed_) {
                armed_ = true;
                platform::testing::AllocationRefusal::arm(
                    thread_.value_or(platform::testing::AllocationRefusal::thisThread()), ordinal_);
            }
            return;
        }
        const auto found = std::find(held_.begin(), held_.end(), *input);
        if (found != held_.end())
            held_.erase(found);
        if (held_.empty() && armed_ && !closed_)
            close();
    }

    // Ends the window (if a release has not) and tells whether the refused allocation came.
    bool refusalMet() {
        const std::lock_guard lock(mutex_);
        if (armed_ && !closed_)
            close();
        return armed_ && !unmetAtClose_;
    }
    // What was pressed and never released afterwards.
    std::vector<std::string> leftDown() const {
        const std::lock_guard lock(mutex_);
        return held_;
    }
    std::int64_t presses() const {
        const std::lock_guard lock(mutex_);
        return presses_;
    }

private:
    static bool isPress(platform::cg::EventType type) {
        using platform::cg::EventType;
        return type == EventType::keyDown || type == EventType::leftMouseDown ||
               type == EventType::rightMouseDown || type == EventType::otherMouseDown;
    }
    static bool isRelease(platform::cg::EventType type) {
        using platform::cg::EventType;
        return type == EventType::keyUp || type == EventType::leftMouseUp ||
               type == EventType::rightMouseUp || type == EventType::otherMouseUp;
    }
    static std::optional<std::string> heldInput(const platform::cg::Event& event, std::int32_t target) {
        using platform::cg::EventType;
        if (!isPress(event.type()) && !isRelease(event.type()))
            return std::nullopt;
        std::string input;
        switch (event.type()) {
        case EventType::keyDown:
        case EventType::keyUp:
            input = "key " +
                    std::to_string(event.integerValueField(platform::cg::EventField::keyboardEventKeycode));
            break;
        case EventType::leftMouseDown:
        case EventType::leftMouseUp:
            input = "left button";
            break;
        case EventType::rightMouseDown:
        case EventType::rightMouseUp:
            input = "right button";
            break;
        default:
            input = "button " +
                    std::to_string(event.integerValueField(platform::cg::EventField::mouseEventButtonNumber));
            break;
        }
        return input + " of " + std::to_string(target);
    }
    void close() {
        closed_ = true;
        unmetAtClose_ = platform::testing::AllocationRefusal::lift();
    }

    mutable std::mutex mutex_;
    std::int64_t ordinal_;
    std::optional<platform::testing::AllocationRefusal::Thread> thread_;
    std::vector<std::string> held_;
    std::int64_t presses_ = 0;
    bool armed_ = false;
    bool closed_ = false;
    bool unmetAtClose_ = false;
};

// One run of a road with one refused allocation: whether the refusal came while something was
// pressed, and what was wrong with the run.
struct PressWindowRun {
    bool refusalMet = false;
    std::vector<std::string> complaints;
};

// What a sweep found: the complaints of its runs and how many allocations it refused.
struct PressWindowSweep {
    std::vector<std::string> complaints;
    std::int64_t refused = 0;
};

// Runs `road` with the first, the second, … allocation after the first press refused, until a
// run ends with its refusal unmet: every allocation made while something was pressed has then
// failed once (a road that allocates nothing meanwhile has nothing to fail). The complaints of
// every run are prefixed with its ordinal.
inline PressWindowSweep
sweepAllocationsWhilePressed(const std::function<PressWindowRun(std::int64_t ordinal)>& road,
                             std::int64_t limit = 5000) {
    PressWindowSweep sweep;
    for (std::int64_t ordinal = 1; ordinal <= limit; ++ordinal) {
        const PressWindowRun run = road(ordinal);
        for (const std::string& complaint : run.complaints)
            sweep.complaints.push_back("allocation " + std::to_string(ordinal) + ": " + complaint);
        if (!run.refusalMet)
            return sweep;
        ++sweep.refused;
    }
    sweep.complaints.push_back("more than " + std::to_string(limit) +
                               " allocations while something was pressed");
    return sweep;
}

// Judges a run's end: anything left down, a failure without the refused allocation (unless the
// run was made to fail), and a failure that does not say input may have gone out and must not
// be retried blindly. Closes the window first, so judging is never refused memory.
inline PressWindowRun judgePressWindow(PressWindow& window, const std::exception_ptr& failure,
                                       bool failureExpected = false) {
    PressWindowRun run;
    run.refusalMet = window.refusalMet();
    for (const std::string& input : window.leftDown())
        run.complaints.push_back(input + " was left down");
    if (window.presses() == 0)
        run.complaints.push_back("nothing was pressed");
    if (!failure) {
        if (failureExpected)
            run.complaints.push_back("answered no failure");
        return run;
    }
    if (!run.refusalMet && !failureExpected) {
        run.complaints.push_back("failed with nothing refused: " + platform::descriptionOf(failure));
        return run;
    }
    std::optional<DesktopActionFailure> answered;
    if (const auto action = platform::errorAs<DesktopActionFailure>(failure))
        answered = *action;
    else if (const auto indeterminate = platform::errorAs<InputDeliveryIndeterminateError>(failure))
        answered = indeterminate->desktopActionFailure(std::nullopt, DesktopActionOutcome::Route::local);
    if (!answered) {
        run.complaints.push_back("answered " + platform::descriptionOf(failure) +
                                 ", not a desktop action failure");
        return run;
    }
    const DesktopActionOutcome& outcome = answered->outcome();
    const bool dispatched = outcome.dispatchState().mutationDispatched();
    if (!dispatched || outcome.retrySafety() != DesktopActionOutcome::RetrySafety::unsafe ||
        outcome.state() != DesktopActionOutcome::State::indeterminate)
        run.complaints.push_back("answered " + std::string(platform::rawValue(outcome.state())) +
                                 ", dispatch " + (dispatched ? "claimed" : "not claimed") + ", retry " +
                                 std::string(platform::rawValue(outcome.retrySafety())) + ": " +
                                 answered->localizedDescription());
    return run;
}

// Tells a death-test child's verdict: the complaints on standard error and the exit status
// (0 with none). What the child writes is what the test shows when it fails.
[[noreturn]] inline void exitWithPressWindowVerdict(const std::string& road, const PressWindowSweep& sweep) {
    for (const std::string& complaint : sweep.complaints)
        std::fprintf(stderr, "%s: %s\n", road.c_str(), complaint.c_str());
    if (sweep.complaints.empty())
        std::fprintf(stderr, "%s: nothing left down, %lld allocations refused\n", road.c_str(),
                     static_cast<long long>(sweep.refused));
    std::fflush(stderr);
    std::_Exit(sweep.complaints.empty() ? 0 : 1);
}

// Sweeps each road (anything with a `name`) in a death-test child of its own, which exits
// with the verdict of its sweep: nothing refused there reaches the rest of the tests. `run`
// makes one run of a road with the allocation of the given ordinal refused.
template <typename Road, typename Run>
void expectEveryRoadReleasesWhateverAllocationFails(const std::vector<Road>& roads, const Run& run) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    for (const Road& road : roads) {
        SCOPED_TRACE(road.name);
        EXPECT_EXIT(
            exitWithPressWindowVerdict(road.name, sweepAllocationsWhilePressed([&](std::int64_t ordinal) {
                                           return run(road, ordinal);
                                       })),
            ::testing::ExitedWithCode(0), "nothing left down");
    }
}

// The installed event system with every post told to a press window (when one is set) once the
// platform took it; posting itself is never refused memory.
class PressWatchingEventSystem final : public platform::cg::EventSystem {
public:
    explicit PressWatchingEventSystem(std::shared_ptr<platform::cg::EventSystem> inner)
        : inner_(std::move(inner)) {}

    void watch(PressWindow* window) { window_.store(window); }

    std::shared_ptr<platform::cg::EventSource> createSource(std::int32_t stateID) override {
        return inner_->createSource(stateID);
    }
    std::optional<platform::cg::Event> createEvent(const platform::cg::EventSource* source) override {
        return inner_->createEvent(source);
    }
    std::optional<platform::cg::Event> createKeyboardEvent(const platform::cg::EventSource* source,
                                                           std::uint16_t virtualKey, bool keyDown) override {
        return inner_->createKeyboardEvent(source, virtualKey, keyDown);
    }
    std::optional<platform::cg::Event> createMouseEvent(const platform::cg::EventSource* source,
                                                        platform::cg::EventType mouseType,
                                                        platform::Point location,
                                                        std::uint32_t mouseButton) override {
        return inner_->createMouseEvent(source, mouseType, location, mouseButton);
    }
    std::optional<platform::cg::Event> createScrollWheelEvent(const platform::cg::EventSource* source,
                                                              platform::cg::Event::ScrollUnit units,
                                                              std::int32_t wheelCount, std::int32_t wheel1,
                                                              std::int32_t wheel2,
                                                              std::int32_t wheel3) override {
        return inner_->createScrollWheelEvent(source, units, wheelCount, wheel1, wheel2, wheel3);
    }
    void post(platform::cg::EventTapLocation tap, const platform::cg::Event& event) override {
        {
            const platform::testing::AllocationRefusal::Pause pause;
            inner_->post(tap, event);
        }
        told(event, 0);
    }
    void postToPid(std::int32_t pid, const platform::cg::Event& event) override {
        {
            const platform::testing::AllocationRefusal::Pause pause;
            inner_->postToPid(pid, event);
        }
        told(event, pid);
    }
    bool postToPidPrivately(std::int32_t pid, const platform::cg::Event& event) override {
        bool posted = false;
        {
            const platform::testing::AllocationRefusal::Pause pause;
            posted = inner_->postToPidPrivately(pid, event);
        }
        if (posted)
            told(event, pid);
        return posted;
    }
    bool setWindowLocation(platform::cg::Event& event, platform::Point windowLocation) override {
        return inner_->setWindowLocation(event, windowLocation);
    }
    std::optional<ProcessForPID> getProcessForPID(std::int32_t pid) override {
        return inner_->getProcessForPID(pid);
    }
    std::optional<PIDForProcess> getProcessPID(ProcessSerialNumber psn) override {
        return inner_->getProcessPID(psn);
    }
    std::optional<std::int32_t> postEventRecordTo(ProcessSerialNumber psn,
                                                  std::span<const std::uint8_t> record) override {
        return inner_->postEventRecordTo(psn, record);
    }
    bool preflightPostEventAccess() override { return inner_->preflightPostEventAccess(); }
    bool requestPostEventAccess() override { return inner_->requestPostEventAccess(); }
    std::uint32_t counterForEventType(std::int32_t stateID, platform::cg::EventType type) override {
        return inner_->counterForEventType(stateID, type);
    }
    bool keyState(std::int32_t stateID, std::uint16_t key) override { return inner_->keyState(stateID, key); }
    bool buttonState(std::int32_t stateID, std::uint32_t button) override {
        return inner_->buttonState(stateID, button);
    }
    std::shared_ptr<const platform::keyboard::KeyboardLayout> currentKeyboardLayout() override {
        return inner_->currentKeyboardLayout();
    }

protected:
    // Only the creation defaults read it, and every creation goes to the inner system.
    platform::Point cursorLocation() override {
        const auto probe = inner_->createEvent(nullptr);
        return probe ? probe->location() : platform::Point{0, 0};
    }

private:
    void told(const platform::cg::Event& event, std::int32_t target) {
        if (PressWindow* window = window_.load())
            window->posted(event, target);
    }

    std::shared_ptr<platform::cg::EventSystem> inner_;
    std::atomic<PressWindow*> window_{nullptr};
};

} // namespace tovik::automation::testing
