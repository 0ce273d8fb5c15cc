/*
 * Runs the add and remove closures against a simulated desktop and compares the exact sequence of
 * platform calls. The fixture puts a tracing backend in front of the simulated one and installs it
 * before any registration is made, because work() captures whichever backend is installed at that
 * moment. Each traced call is written down with its answer, so a test sees both the order of the
 * calls and the platform's raw codes, which the closures may translate.
 */
#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "Platform/Desktop/AXError.hpp"
#include "Platform/Desktop/Backends.hpp"
#include "Platform/Testing/ForwardingAXBackend.hpp"
#include "Platform/Testing/SimDesktopSupport.hpp"
#include "Ulmark/AccessibilityObserversAndNotifications/NativeNotificationRegistration.hpp"

namespace ulmark {
namespace {

using platform::testing::Desktop;
namespace code = platform::ax::error;

// Records the calls a registration makes, with the platform's answers, and can refuse the
// messaging time-out.
class TracingBackend final : public platform::testing::ForwardingAXBackend {
public:
    using ForwardingAXBackend::ForwardingAXBackend;

    std::int32_t setMessagingTimeout(const platform::ax::ElementRef& element, float seconds) override {
        // A refused call is not forwarded, so the simulated desktop never sees the time-out.
        const std::int32_t answer =
            refuseTimeout ? code::illegalArgument : ForwardingAXBackend::setMessagingTimeout(element, seconds);
        // std::to_string writes a float with six decimals, so 0.5 appears in the expected traces
        // as 0.500000.
        note("timeout " + std::to_string(seconds) + " -> " + std::to_string(answer));
        return answer;
    }
    std::int32_t addNotification(const std::shared_ptr<platform::ax::Observer>& observer,
                                 const platform::ax::ElementRef& element, std::string_view notification,
                                 void* refcon) override {
        const std::int32_t answer = ForwardingAXBackend::addNotification(observer, element, notification, refcon);
        note("add " + std::string(notification) + " -> " + std::to_string(answer));
        return answer;
    }
    std::int32_t removeNotification(const std::shared_ptr<platform::ax::Observer>& observer,
                                    const platform::ax::ElementRef& element, std::string_view notification) override {
        const std::int32_t answer = ForwardingAXBackend::removeNotification(observer, element, notification);
        note("remove " + std::string(notification) + " -> " + std::to_string(answer));
        return answer;
    }

    // Empties the trace as it returns it, so each expectation sees just the calls made since the
    // previous one.
    std::vector<std::string> takeTrace() {
        std::lock_guard guard(mutex_);
        return std::exchange(trace_, {});
    }

    // Read without the lock, so it is to be set before the work runs.
    bool refuseTimeout = false;

private:
    void note(std::string line) {
        std::lock_guard guard(mutex_);
        trace_.push_back(std::move(line));
    }
    std::mutex mutex_;
    std::vector<std::string> trace_;
};

// Launches the editor application in the simulated desktop and observes it through the tracing
// backend. Members are destroyed in reverse order of declaration, so the installed backend set
// goes before the tracing backend and the desktop it refers to.
class NativeNotificationRegistrationTest : public ::testing::Test {
protected:
    NativeNotificationRegistrationTest() {
        desktop.setPostToMain(queue.poster());
        pid = desktop.launch(platform::testing::editorApp());
        tracing = std::make_shared<TracingBackend>(desktop.backends().ax);
        // A copy of the desktop's set with only the accessibility backend exchanged; the other
        // backends remain the simulated ones.
        platform::Backends backends = desktop.backends();
        backends.ax = tracing;
        scoped.emplace(backends);
        observer = tracing->createObserver(pid, [this](const std::shared_ptr<platform::ax::Observer>&,
                                                       const platform::ax::ElementRef&, const std::string&,
                                                       const std::optional<platform::Value>&,
                                                       void* refcon) { heardRefcons.push_back(refcon); })
                       .observer;
        observer->attachRunLoopSource();
    }

    // Makes a new application element for the same process on each call. The address of `tag`
    // serves as a reference constant that a test can recognise.
    NativeNotificationRegistration registration(bool appliesMessagingTimeout) {
        return {observer, tracing->createApplication(pid), "AXValueChanged", &tag, appliesMessagingTimeout};
    }

    Desktop desktop;
    platform::testing::ManualMainQueue queue;
    std::int32_t pid = 0;
    std::shared_ptr<TracingBackend> tracing;
    std::optional<platform::ScopedBackends> scoped;
    std::shared_ptr<platform::ax::Observer> observer;
    std::vector<void*> heardRefcons;
    int tag = 0;
};

TEST_F(NativeNotificationRegistrationTest, AddAndRemoveWithAndWithoutTheMessagingTimeOut) {
    struct Case {
        bool appliesMessagingTimeout;
        std::vector<std::string> addTrace;
        std::vector<std::string> repeatedAddTrace;
        std::vector<std::string> removeTrace;
        std::vector<std::string> repeatedRemoveTrace;
    };
    // Each case runs add, add again, remove, remove again. The platform answers 0, -25209, 0 and
    // -25210, while the closures report success, success, success and not registered. With the
    // time-out, each call is enclosed by 0.5 and 0, even when the platform answers with an error.
    // The removals leave nothing registered, so the second case can expect a first add of 0 again.
    const std::vector<Case> cases = {
        {true,
         {"timeout 0.500000 -> 0", "add AXValueChanged -> 0", "timeout 0.000000 -> 0"},
         {"timeout 0.500000 -> 0", "add AXValueChanged -> -25209", "timeout 0.000000 -> 0"},
         {"timeout 0.500000 -> 0", "remove AXValueChanged -> 0", "timeout 0.000000 -> 0"},
         {"timeout 0.500000 -> 0", "remove AXValueChanged -> -25210", "timeout 0.000000 -> 0"}},
        {false,
         {"add AXValueChanged -> 0"},
         {"add AXValueChanged -> -25209"},
         {"remove AXValueChanged -> 0"},
         {"remove AXValueChanged -> -25210"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.appliesMessagingTimeout);
        const ObserverNativeRegistrationWork work = registration(c.appliesMessagingTimeout).work();
        EXPECT_EQ(work.add(), AXError::success);
        EXPECT_EQ(tracing->takeTrace(), c.addTrace);
        // Already registered counts as success.
        EXPECT_EQ(work.add(), AXError::success);
        EXPECT_EQ(tracing->takeTrace(), c.repeatedAddTrace);
        EXPECT_EQ(work.remove(), AXError::success);
        EXPECT_EQ(tracing->takeTrace(), c.removeTrace);
        // Not registered is passed on unchanged.
        EXPECT_EQ(work.remove(), AXError::notificationNotRegistered);
        EXPECT_EQ(tracing->takeTrace(), c.repeatedRemoveTrace);
    }
}

TEST_F(NativeNotificationRegistrationTest, ARefusedMessagingTimeOutCallsNothingFurther) {
    tracing->refuseTimeout = true;
    const ObserverNativeRegistrationWork work = registration(true).work();
    EXPECT_EQ(work.add(), AXError::cannotComplete);
    EXPECT_EQ(work.remove(), AXError::cannotComplete);
    // One entry for each closure: there is no add or remove, and no reset to 0 either, as no
    // time-out was set.
    EXPECT_EQ(tracing->takeTrace(), (std::vector<std::string>{"timeout 0.500000 -> -25201", "timeout 0.500000 -> -25201"}));
}

TEST_F(NativeNotificationRegistrationTest, TheCallbackGetsTheRegistrationsReferenceConstantBack) {
    ASSERT_EQ(registration(true).work().add(), AXError::success);
    // The registration is on the application element while the change is made to a field within
    // it, so the notification has to reach the application's registration.
    ASSERT_EQ(tracing->setAttributeValue(*desktop.element(pid, "field"), "AXValue", platform::Value::string("x")),
              code::success);
    // Callbacks are posted to the manual queue, so nothing is heard before it is drained.
    queue.drain();
    EXPECT_EQ(heardRefcons, std::vector<void*>{&tag});
}

TEST_F(NativeNotificationRegistrationTest, TheWorkKeepsTheBackendItWasMadeWith) {
    const ObserverNativeRegistrationWork work = registration(false).work();
    // Ends the installation between making the work and running it. The trace entry below shows
    // that the add still went to the captured backend.
    scoped.reset();
    EXPECT_EQ(work.add(), AXError::success);
    EXPECT_EQ(tracing->takeTrace(), std::vector<std::string>{"add AXValueChanged -> 0"});
}

} // namespace
} // namespace ulmark
