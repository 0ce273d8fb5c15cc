/*
 * Runs the route decision against a simulated desktop whose accessibility answers can be replaced
 * one attribute at a time. The fixture puts a recording backend in front of the simulated one, so
 * a test can bend a single answer and leave the rest of the element tree as it is. The recorded
 * time-outs show how far a walk got: two entries for each element read and four for a full focus
 * check. Scripted clocks take the place of real waiting, which makes the budget tests exact. The
 * order in which resolve reads the clock is therefore part of what these tests fix.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Platform/Core/Concurrency/Latch.hpp"
#include "Platform/Core/Concurrency/Task.hpp"
#include "Platform/Desktop/AXError.hpp"
#include "Platform/Desktop/Backends.hpp"
#include "Platform/Testing/ForwardingAXBackend.hpp"
#include "Platform/Testing/SimDesktopSupport.hpp"
#include "TovikAutomationKit/InputDrivers/TextInputRoute.hpp"

namespace tovik::automation {
namespace {

using platform::Value;
using platform::ax::ElementRef;

// The simulated accessibility service with some attributes answered differently, and every
// messaging time-out that was set, in order.
class TextInputRouteTestAX final : public platform::testing::ForwardingAXBackend {
public:
    using ForwardingAXBackend::ForwardingAXBackend;

    // Answers are only appended and the first match is used, so a second answer for the same
    // element and attribute has no effect. An empty value makes the read fail with noValue.
    void answer(const ElementRef& element, std::string attribute, std::optional<Value> value) {
        std::lock_guard lock(mutex_);
        overrides_.push_back({element, std::move(attribute), std::move(value)});
    }
    std::vector<float> timeouts() const {
        std::lock_guard lock(mutex_);
        return timeouts_;
    }

    platform::ax::AttributeRead copyAttributeValue(const ElementRef& element,
                                                   std::string_view attribute) override {
        {
            // The lock ends with this block, so it is not held while the simulated service handles
            // the call.
            std::lock_guard lock(mutex_);
            for (const auto& entry : overrides_) {
                if (entry.element == element && entry.attribute == attribute) {
                    if (!entry.value)
                        return {platform::ax::error::noValue, std::nullopt};
                    return {platform::ax::error::success, *entry.value};
                }
            }
        }
        return ForwardingAXBackend::copyAttributeValue(element, attribute);
    }
    std::int32_t setMessagingTimeout(const ElementRef& element, float seconds) override {
        {
            std::lock_guard lock(mutex_);
            // Limits and the zeros that reset them are recorded alike, and before the call is
            // forwarded, so a request that the service refuses is in the list too.
            timeouts_.push_back(seconds);
        }
        return ForwardingAXBackend::setMessagingTimeout(element, seconds);
    }

private:
    struct Override {
        ElementRef element;
        std::string attribute;
        std::optional<Value> value;
    };
    // Mutable because timeouts() is const and still has to lock. The cancellation test resolves on
    // a detached task, so the lists may be used from another thread than the test's own.
    mutable std::mutex mutex_;
    std::vector<Override> overrides_;
    std::vector<float> timeouts_;
};

// The editor's text field, focused, and a chain of `depth` groups between a window and a field
// of a second application.
class TextInputRouteTest : public platform::testing::EditorDesktopTest {
protected:
    void SetUp() override {
        // The base set-up must come first, since the wrapper is built around the desktop's own
        // backend. Only the accessibility backend is replaced. The field is focused last, so that
        // the focus check passes unless a test changes something.
        EditorDesktopTest::SetUp();
        routeAX = std::make_shared<TextInputRouteTestAX>(desktop.backends().ax);
        auto backends = desktop.backends();
        backends.ax = routeAX;
        scoped.emplace(backends);
        desktop.setFocusedElement(el("field"), platform::Range{0, 0});
    }

    TextInputRoute resolveField(const TextInputRoute::Uptime& uptime = TextInputRoute::systemUptime) {
        return TextInputRoute::resolve(el("field"), routeAX->createApplication(editor), editor, uptime);
    }

    // A field under `depth` nested groups in one window, focused.
    std::pair<std::int32_t, ElementRef> deepFieldApplication(int depth) {
        platform::sim::Desktop::NodeSpec node;
        node.name = "deepField";
        node.role = "AXTextField";
        node.frame = platform::Rect(20, 40, 100, 24);
        node.text = "deep";
        // Builds the tree from the inside out: each pass wraps what exists so far in a new group,
        // so group0 is the field's direct parent and the highest number sits right under the
        // window.
        for (int level = 0; level < depth; ++level) {
            platform::sim::Desktop::NodeSpec group;
            group.name = "group" + std::to_string(level);
            group.role = "AXGroup";
            group.frame = platform::Rect(10, 30, 300, 200);
            group.children = {node};
            node = group;
        }
        platform::sim::Desktop::WindowSpec window;
        window.name = "deepWindow";
        window.frame = platform::Rect(500, 100, 400, 300);
        window.children = {node};
        platform::sim::Desktop::AppSpec app;
        // The depth is part of the identifier, so the two applications launched by one test do not
        // share it.
        app.bundleIdentifier = "com.example.Deep" + std::to_string(depth);
        app.name = "Deep";
        app.windows = {window};
        const std::int32_t pid = desktop.launch(app);
        const ElementRef field = *desktop.element(pid, "deepField");
        desktop.setFocusedElement(field, platform::Range{0, 0});
        return {pid, field};
    }

    std::shared_ptr<TextInputRouteTestAX> routeAX;
    std::optional<platform::ScopedBackends> scoped;
};

TEST_F(TextInputRouteTest, TheNearestClassifyingAncestorDecides) {
    EXPECT_EQ(resolveField(), TextInputRoute::nativeAX);
    // Every time-out set on the way was put back to the default.
    EXPECT_EQ(el("field").messagingTimeout(), 0.0f);

    // A web area between the field and its window wins over the window.
    routeAX->answer(el("group"), "AXRole", Value::string("AXWebArea"));
    // The walk now ends at the group, the second element, and the window's role is not read.
    EXPECT_EQ(resolveField(), TextInputRoute::webKeyboard);
}

TEST_F(TextInputRouteTest, AFocusedWebAreaIsTypedWithKeys) {
    routeAX->answer(el("field"), "AXRole", Value::string("AXWebArea"));
    EXPECT_EQ(resolveField(), TextInputRoute::webKeyboard);
}

TEST_F(TextInputRouteTest, ChainsThatProveNothingAreUnproven) {
    const std::int32_t mixer = desktop.launch(platform::testing::mixerApp());
    const ElementRef mixerWindow = *desktop.windowElement(*desktop.windowID(mixer, "mixer"));
    struct Case {
        const char* name;
        // Run later, from the loop. The lambdas reach routeAX through the fixture, so each change
        // lands on the backend that the loop has just installed, not on the one present when the
        // table was built.
        std::function<void()> change;
    };
    const Case cases[] = {
        {"a parent in another process",
         [&] { routeAX->answer(el("group"), "AXParent", Value::element(mixerWindow)); }},
        {"a parent chain that loops",
         [&] { routeAX->answer(el("group"), "AXParent", Value::element(el("field"))); }},
        {"no parent", [&] { routeAX->answer(el("group"), "AXParent", std::nullopt); }},
        {"a parent that is no element",
         [&] { routeAX->answer(el("group"), "AXParent", Value::string("window")); }},
        {"an empty role", [&] { routeAX->answer(el("group"), "AXRole", Value::string("")); }},
        {"a role that is no text", [&] { routeAX->answer(el("field"), "AXRole", Value::integer(3)); }},
        {"focus not confirmed", [&] { routeAX->answer(el("field"), "AXFocused", Value::boolean(false)); }},
        {"focus unreadable", [&] { routeAX->answer(el("field"), "AXFocused", std::nullopt); }},
        {"focus moved to another element",
         [&] {
             // This application element is made separately from the one in resolveField. The
             // answer still applies because overrides are looked up with ==.
             routeAX->answer(routeAX->createApplication(editor), "AXFocusedUIElement",
                             Value::element(el("secret")));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case on a fresh copy of the answers.
        routeAX = std::make_shared<TextInputRouteTestAX>(desktop.backends().ax);
        auto backends = desktop.backends();
        backends.ax = routeAX;
        // The old scope ends before the next one begins, so the two never overlap.
        scoped.reset();
        scoped.emplace(backends);
        c.change();
        EXPECT_EQ(resolveField(), TextInputRoute::unproven);
        EXPECT_EQ(el("field").messagingTimeout(), 0.0f);
    }
}

TEST_F(TextInputRouteTest, FocusConfirmedByANumberCounts) {
    routeAX->answer(el("field"), "AXFocused", Value::integer(1));
    EXPECT_EQ(resolveField(), TextInputRoute::nativeAX);
    routeAX->answer(el("secret"), "AXFocused", Value::integer(0));
    // With the focus really on this element, the application's answer agrees and only the number 0
    // is left to refuse the route.
    desktop.setFocusedElement(el("secret"), std::nullopt);
    EXPECT_EQ(TextInputRoute::resolve(el("secret"), routeAX->createApplication(editor), editor),
              TextInputRoute::unproven);
}

TEST_F(TextInputRouteTest, AtMostThirtyTwoElementsAreVisited) {
    // Field, 30 groups and the window are 32 elements; one group more is one too many.
    const auto [withinPid, withinField] = deepFieldApplication(30);
    EXPECT_EQ(TextInputRoute::resolve(withinField, routeAX->createApplication(withinPid), withinPid),
              TextInputRoute::nativeAX);
    // With 31 groups the window would be the 33rd element. The walk stops after 32 reads, one step
    // short of the role that would have decided.
    const auto [beyondPid, beyondField] = deepFieldApplication(31);
    EXPECT_EQ(TextInputRoute::resolve(beyondField, routeAX->createApplication(beyondPid), beyondPid),
              TextInputRoute::unproven);
}

TEST_F(TextInputRouteTest, NoProcessIsAskedNothing) {
    // Set-up has already used the desktop, so the log is emptied first. The check below also
    // covers createApplication, which runs as an argument before resolve does.
    desktop.clearCallLog();
    EXPECT_EQ(TextInputRoute::resolve(el("field"), routeAX->createApplication(editor), 0),
              TextInputRoute::unproven);
    EXPECT_EQ(TextInputRoute::resolve(el("field"), routeAX->createApplication(editor), -4),
              TextInputRoute::unproven);
    EXPECT_TRUE(desktop.callLog().empty());
    EXPECT_TRUE(routeAX->timeouts().empty());
    // A target other than the element's own process.
    EXPECT_EQ(TextInputRoute::resolve(el("field"), routeAX->createApplication(editor), editor + 1000),
              TextInputRoute::unproven);
}

// Uptime read from a script; the last value repeats.
TextInputRoute::Uptime scriptedTextInputRouteUptime(std::vector<double> readings) {
    // Shared, because a std::function may be copied and all copies must advance the same script.
    // At least one reading is required: front() on an empty deque is undefined.
    auto script = std::make_shared<std::deque<double>>(readings.begin(), readings.end());
    return [script] {
        const double now = script->front();
        if (script->size() > 1)
            script->pop_front();
        return now;
    };
}

// The nine readings are one for the deadline, two for each of the three elements (before and after
// its read), one before the focus check and one after it. An added or removed clock read in
// resolve shifts every later value.
TEST_F(TextInputRouteTest, EachCallGetsHalfTheRemainingBudgetAtMostFiftyMilliseconds) {
    // Start at 0: the deadline is 0.25. The field is read at 0.2 (remaining 0.05: 25 ms), the
    // group at 0.21, the window at 0.22; the confirmation starts at 0.23 (remaining 0.02: 10 ms).
    EXPECT_EQ(resolveField(scriptedTextInputRouteUptime({0, 0.2, 0.2, 0.21, 0.21, 0.22, 0.22, 0.23, 0.24})),
              TextInputRoute::nativeAX);
    // Written as the same double arithmetic, cast at the end, that resolve uses, so the floats can
    // be compared exactly. The focus check appears as two pairs, application then element, with
    // one shared limit.
    const std::vector<float> expected = {
        static_cast<float>((0.25 - 0.2) * 0.5),  0, static_cast<float>((0.25 - 0.21) * 0.5), 0,
        static_cast<float>((0.25 - 0.22) * 0.5), 0, static_cast<float>((0.25 - 0.23) * 0.5), 0,
        static_cast<float>((0.25 - 0.23) * 0.5), 0};
    EXPECT_EQ(routeAX->timeouts(), expected);

    // With a full budget each call is capped at 50 ms.
    const auto before = routeAX->timeouts().size();
    // A single reading keeps the clock at 0: 0.25 s always remain, half is 0.125, and the cap
    // gives 0.05.
    EXPECT_EQ(resolveField(scriptedTextInputRouteUptime({0})), TextInputRoute::nativeAX);
    const auto all = routeAX->timeouts();
    // Limits and resets alternate, so a step of two from the first new entry visits the limits and
    // skips the zeros.
    for (std::size_t i = before; i < all.size(); i += 2)
        EXPECT_EQ(all[i], 0.05f) << i;
}

TEST_F(TextInputRouteTest, AnExhaustedBudgetIsUnproven) {
    struct Case {
        const char* name;
        std::vector<double> readings;
        // Counts limits and resets together. A budget spent after the three elements gives 3 x 2 =
        // 6, and the focus check adds 4 to make 10. In the last case the closing reading equals
        // the deadline of 0.25, which already counts as spent.
        std::size_t timeoutsSet;
    };
    const Case cases[] = {
        // Spent before the first element.
        {"before the walk", {0, 0.25}, 0},
        // A remainder too small for a single-precision time-out.
        {"a remainder below single precision", {-0.25, -1e-300}, 0},
        // Spent while the field was read.
        {"during a read", {0, 0.1, 0.3}, 2},
        // Spent before the confirmation.
        {"before the confirmation", {0, 0, 0, 0, 0, 0, 0, 0.26}, 6},
        // Spent during the confirmation.
        {"during the confirmation", {0, 0, 0, 0, 0, 0, 0, 0.1, 0.25}, 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The backend is shared by all cases, so each one is measured by how much the list grows.
        const auto before = routeAX->timeouts().size();
        EXPECT_EQ(resolveField(scriptedTextInputRouteUptime(c.readings)), TextInputRoute::unproven);
        EXPECT_EQ(routeAX->timeouts().size() - before, c.timeoutsSet);
        EXPECT_EQ(el("field").messagingTimeout(), 0.0f);
    }
}

TEST_F(TextInputRouteTest, ACancelledTaskIsUnproven) {
    // Not cancelled, the same walk proves the native route from any thread.
    EXPECT_EQ(platform::Task<TextInputRoute>::detached([&] { return resolveField(); }).value(),
              TextInputRoute::nativeAX);
    // The latch holds the task back until cancel() has been called. Without it the walk could
    // finish first and prove a route.
    platform::Latch cancelled(1);
    auto task = platform::Task<TextInputRoute>::detached([&] {
        cancelled.wait();
        return resolveField();
    });
    task.cancel();
    cancelled.countDown();
    EXPECT_EQ(task.value(), TextInputRoute::unproven);
}

} // namespace
} // namespace tovik::automation
