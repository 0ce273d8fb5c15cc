#include "TovikAutomationKit/DetachedAccessibilityWorkers/DetachedAXActionRunner.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>

#include "Platform/Core/Concurrency/Latch.hpp"
#include "Platform/Core/Concurrency/OneShot.hpp"
#include "Platform/Core/Concurrency/Task.hpp"
#include "Platform/Desktop/AXBackend.hpp"
#include "Platform/Desktop/Backends.hpp"
#include "Platform/Testing/ForwardingAXBackend.hpp"
#include "Platform/Testing/SimDesktopSupport.hpp"
#include "Ulmark/AccessibilityCommandLayer/AXError.hpp"
#include "Ulmark/AccessibilityCommandLayer/AccessibilitySystemError.hpp"

namespace tovik::automation {
namespace {

using Delivery = DesktopActionOutcome::Delivery;
using platform::testing::Desktop;

// The two outcomes the runner gives, field by field.
void expectDispatched(const DesktopActionOutcome& outcome, DesktopActionOutcome::Evidence evidence,
                      Delivery delivery = {Delivery::Mechanism::accessibilityAction, Delivery::Mode::background}) {
    EXPECT_EQ(outcome.state(), DesktopActionOutcome::State::dispatchedUnverified);
    EXPECT_EQ(outcome.route(), DesktopActionOutcome::Route::local);
    EXPECT_EQ(outcome.delivery(), delivery);
    EXPECT_EQ(outcome.evidence(), evidence);
    EXPECT_TRUE(outcome.dispatchState().mutationDispatched());
    EXPECT_EQ(outcome.dispatchState().unitCount(), std::nullopt);
    EXPECT_EQ(outcome.retrySafety(), DesktopActionOutcome::RetrySafety::unsafe);
    EXPECT_EQ(outcome.escalation(), DesktopActionOutcome::Escalation::observeBeforeRetry);
    EXPECT_EQ(outcome.refusalReason(), std::nullopt);
}

class DetachedAXActionRunnerTest : public ::testing::Test {
protected:
    DetachedAXActionRunnerTest() : pid(desktop.launch(platform::testing::editorApp())) {}
    // Released before the desktop goes, so no worker thread is left in the hang.
    ~DetachedAXActionRunnerTest() override { desktop.setHung(pid, false); }

    platform::ax::ElementRef element(const std::string& name) { return *desktop.element(pid, name); }
    std::string fieldText() {
        return *platform::ax::backend()->copyAttributeValue(element("field"), "AXValue").value->stringValue();
    }

    Desktop desktop;
    platform::ScopedBackends backends{desktop.backends()};
    std::int32_t pid;
};

TEST_F(DetachedAXActionRunnerTest, APressOnAResponsiveApplicationIsAccepted) {
    // A generous grace period, so that a loaded machine cannot turn the answer into a time-out.
    expectDispatched(DetachedAXActionRunner::perform("AXPress", element("fill"), 30.0),
                     DesktopActionOutcome::Evidence::deliveryAccepted);
    EXPECT_EQ(fieldText(), "Filled");
    expectDispatched(DetachedAXActionRunner::perform("AXPress", element("fill"), std::nullopt),
                     DesktopActionOutcome::Evidence::deliveryAccepted);

    // A given delivery is reported unchanged.
    const Delivery events{Delivery::Mechanism::processTargetedEvents, Delivery::Mode::foreground};
    expectDispatched(DetachedAXActionRunner::run(std::nullopt, events, [] { return 0; }),
                     DesktopActionOutcome::Evidence::deliveryAccepted, events);
}

TEST_F(DetachedAXActionRunnerTest, APressOnAHungApplicationIsStillRunningAfterItsGrace) {
    desktop.setHung(pid, true);
    expectDispatched(DetachedAXActionRunner::perform("AXPress", element("fill"), 0.5),
                     DesktopActionOutcome::Evidence::operationStillRunning);
    // The press is really held by the hang; the release in teardown lets it land, and its
    // late answer goes nowhere.
    desktop.waitUntilBlocked(pid, 1);
}

// Not a number, negative and zero are due at once; infinity and 1e300 set no limit, so the
// caller waits for the call itself.
TEST_F(DetachedAXActionRunnerTest, GracePeriodsOutsideTheClocksRangeAreSettled) {
    desktop.setHung(pid, true);
    for (const double grace : {std::nan(""), -1.0, 0.0}) {
        expectDispatched(DetachedAXActionRunner::perform("AXPress", element("fill"), grace),
                         DesktopActionOutcome::Evidence::operationStillRunning);
    }
    desktop.waitUntilBlocked(pid, 3);
    for (const double grace : {std::numeric_limits<double>::infinity(), 1e300}) {
        EXPECT_EQ(DetachedAXActionRunner::graceDeadline(grace), std::nullopt) << grace;
    }
    EXPECT_EQ(DetachedAXActionRunner::graceDeadline(std::nullopt), std::nullopt);
    ASSERT_TRUE(DetachedAXActionRunner::graceDeadline(0.0));
    EXPECT_TRUE(DetachedAXActionRunner::graceDeadline(std::nan(""))->hasPassed());

    auto infinite = platform::Task<DesktopActionOutcome>::detached([this] {
        return DetachedAXActionRunner::perform("AXPress", element("fill"), std::numeric_limits<double>::infinity());
    });
    auto huge = platform::Task<DesktopActionOutcome>::detached(
        [this] { return DetachedAXActionRunner::perform("AXPress", element("fill"), 1e300); });
    desktop.waitUntilBlocked(pid, 5);
    EXPECT_FALSE(infinite.isFinished());
    EXPECT_FALSE(huge.isFinished());
    desktop.setHung(pid, false);
    expectDispatched(infinite.value(), DesktopActionOutcome::Evidence::deliveryAccepted);
    expectDispatched(huge.value(), DesktopActionOutcome::Evidence::deliveryAccepted);
}

TEST_F(DetachedAXActionRunnerTest, AFailingCallCarriesItsCodeOnlyWhileTheCallerWaits) {
    try {
        DetachedAXActionRunner::perform("AXNoSuchAction", element("fill"), std::nullopt);
        FAIL() << "an unsupported action was accepted";
    } catch (const ulmark::AccessibilitySystemError& error) {
        EXPECT_EQ(error.axError(), ulmark::AXError::actionUnsupported);
    }

    // A failure after the grace period never reaches the caller.
    auto release = platform::OneShot<bool>::make();
    auto returned = std::make_shared<platform::Latch>(1);
    expectDispatched(DetachedAXActionRunner::run(0.0, std::nullopt,
                                                 [release, returned] {
                                                     release->wait();
                                                     returned->countDown();
                                                     return -25204;
                                                 }),
                     DesktopActionOutcome::Evidence::operationStillRunning);
    release->deliver(true);
    returned->wait();
}

// An element that refuses keyboard focus.
class RefusingFocusBackend final : public platform::testing::ForwardingAXBackend {
public:
    using ForwardingAXBackend::ForwardingAXBackend;
    std::int32_t setAttributeValue(const platform::ax::ElementRef& element, std::string_view attribute,
                                   const platform::Value& value) override {
        if (attribute == "AXFocused")
            return -25205;
        return ForwardingAXBackend::setAttributeValue(element, attribute, value);
    }
};

TEST_F(DetachedAXActionRunnerTest, FocusSetsTheFocusedAttributeOrFailsWithItsCode) {
    DetachedAXActionRunner::focus(element("field"));
    EXPECT_EQ(platform::ax::backend()->copyAttributeValue(element("field"), "AXFocused").value->boolValue(), true);

    platform::Backends refusing = desktop.backends();
    refusing.ax = std::make_shared<RefusingFocusBackend>(refusing.ax);
    platform::ScopedBackends scoped(refusing);
    try {
        DetachedAXActionRunner::focus(element("field"));
        FAIL() << "a refused focus write succeeded";
    } catch (const ulmark::AccessibilitySystemError& error) {
        EXPECT_EQ(error.axError(), ulmark::AXError::attributeUnsupported);
        EXPECT_EQ(static_cast<std::int32_t>(error.axError()), -25205);
    }
}

} // namespace
} // namespace tovik::automation
