#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "Platform/Testing/LogCapture.hpp"
#include "Platform/Testing/TempDir.hpp"
#include "TovikAutomationKit/AutomationVocabulary/ActionInputError.hpp"
#include "TovikAutomationKit/DesktopTargetPlanning/DesktopOperationExecutor.hpp"
#include "TovikAutomationKit/DesktopOperationLanes/DesktopOperationLaneError.hpp"
#include "TovikAutomationKit/DesktopTargetPlanning/TargetTesting.hpp"
#include "TovikFoundation/SharedVocabulary/DesktopActionFailure.hpp"

namespace tovik::automation {
namespace {

using Plan = DesktopOperationPlan;
using Outcome = DesktopActionOutcome;
using Delivery = Outcome::Delivery;
using Reason = ActionInputUnsupportedReason;
using testing::thrown;

const Delivery kGlobalEvents{Delivery::Mechanism::globalEvents, Delivery::Mode::background};
const Delivery kBackgroundEvents{Delivery::Mechanism::processTargetedEvents, Delivery::Mode::background};

Outcome dispatched(Delivery delivery) {
    return Outcome::dispatchedUnverified(Outcome::Route::local, delivery, Outcome::DispatchedUnverifiedEvidence::deliveryAccepted,
                                         Outcome::DispatchUnitCount::one());
}

// What a plan's steps were asked to do, in order.
struct Steps {
    std::vector<std::string> ran;
    std::int64_t count(const std::string& step) const { return std::count(ran.begin(), ran.end(), step); }
};

struct Route {
    std::optional<std::function<UIInputExecutionResult::Action()>> action;
    std::function<Outcome()> synthesis = [] { return dispatched(kBackgroundEvents); };
};

UIAutomationTarget pinned(std::int32_t pid = testing::kPid) {
    return UIAutomationTarget::process(UIAutomationTarget::Process(pid, ApplicationProcessIdentity{pid, testing::kStart}));
}

class DesktopOperationExecutorTest : public ::testing::Test {
protected:
    Plan plan(UIInputStrategy strategy, Route route, UIAutomationTarget target = pinned(),
              std::function<void()> postvalidate = [] {}) {
        std::optional<Plan::ActionRoute> action;
        if (route.action)
            action.emplace([this, execute = *route.action] {
                steps.ran.push_back("action");
                return execute();
            });
        return Plan(
            UIInputVerb::click, Plan::Selector::focused(),
            Plan::CaptureReceipt("ps1_0", "com.example.App", std::move(target), std::nullopt), strategy,
            [this] { steps.ran.push_back("prepare"); }, std::nullopt, std::move(action),
            Plan::SynthesisRoute([this, synthesize = route.synthesis] {
                steps.ran.push_back("synthesis");
                return synthesize();
            }),
            [this, postvalidate](const UIInputExecutionResult&) {
                steps.ran.push_back("postvalidate");
                postvalidate();
            },
            [this](const UIInputExecutionResult&) { steps.ran.push_back("success"); },
            [this] { steps.ran.push_back("finalize"); });
    }

    bool anyLaneFile() const { return !std::filesystem::is_empty(lanes.path()); }

    platform::testing::TempDir lanes;
    DesktopOperationLaneCoordinator coordinator{lanes.path()};
    DesktopOperationExecutor executor{platform::log::Logger("app.tovik.core", "DesktopOperationExecutor"), coordinator};
    Steps steps;
};

TEST_F(DesktopOperationExecutorTest, AccessibilityFallsBackOnlyWhenItCannotServeTheRequest) {
    platform::testing::LogCapture capture(platform::log::Level::debug);
    const auto fallback = executor.execute(plan(UIInputStrategy::actionFirst, Route{}));
    EXPECT_EQ(fallback.path, UIInputExecutionPath::synth);
    EXPECT_EQ(fallback.strategy, UIInputStrategy::actionFirst);
    EXPECT_EQ(fallback.fallbackReason, UIInputFallbackReason::missingElement);
    EXPECT_EQ(fallback.bundleIdentifier, "com.example.App");
    EXPECT_GE(fallback.duration, 0.0);
    const auto messages = capture.messages();
    EXPECT_NE(std::find(messages.begin(), messages.end(), "Desktop operation falling back verb=click reason=missingElement"),
              messages.end());
    EXPECT_EQ(steps.ran, (std::vector<std::string>{"prepare", "synthesis", "postvalidate", "success", "finalize"}));

    struct Case {
        UIInputStrategy strategy;
        ActionInputError thrownByAction;
        std::vector<std::string> ran;
    };
    const Case cases[] = {
        {UIInputStrategy::actionFirst, ActionInputError::staleElement(), {"prepare", "action", "finalize"}},
        {UIInputStrategy::actionFirst, ActionInputError::permissionDenied(), {"prepare", "action", "finalize"}},
        {UIInputStrategy::actionOnly, ActionInputError::unsupported(Reason::valueNotSettable()),
         {"prepare", "action", "finalize"}},
        {UIInputStrategy::actionFirst, ActionInputError::unsupported(Reason::valueNotSettable()),
         {"prepare", "action", "synthesis", "postvalidate", "success", "finalize"}},
    };
    for (const auto& c : cases) {
        steps = {};
        Route route;
        route.action = [error = c.thrownByAction]() -> UIInputExecutionResult::Action { throw error; };
        const auto made = plan(c.strategy, route);
        if (c.ran.size() == 3) {
            EXPECT_EQ(thrown<ActionInputError>([&] { executor.execute(made); }), c.thrownByAction);
        } else {
            EXPECT_EQ(executor.execute(made).fallbackReason, UIInputFallbackReason::valueNotSettable);
        }
        EXPECT_EQ(steps.ran, c.ran);
    }
}

TEST_F(DesktopOperationExecutorTest, SynthesisFirstNeverAsksTheActionRoute) {
    Route route;
    route.action = [] {
        return UIInputExecutionResult::Action(dispatched(kBackgroundEvents), "AXPress", std::nullopt, std::nullopt,
                                              std::nullopt, std::nullopt);
    };
    route.synthesis = []() -> Outcome { throw ActionInputError::targetUnavailable(); };
    for (const auto strategy : {UIInputStrategy::synthFirst, UIInputStrategy::synthOnly}) {
        steps = {};
        EXPECT_TRUE(thrown<ActionInputError>([&] { executor.execute(plan(strategy, route)); }));
        EXPECT_EQ(steps.ran, (std::vector<std::string>{"prepare", "synthesis", "finalize"}));
    }
    steps = {};
    const auto byAction = executor.execute(plan(UIInputStrategy::actionOnly, route));
    EXPECT_EQ(byAction.path, UIInputExecutionPath::action);
    EXPECT_EQ(byAction.actionName, "AXPress");
}

TEST_F(DesktopOperationExecutorTest, BackgroundPlansMustReportBackgroundDelivery) {
    struct Case {
        UIAutomationTarget target;
        Outcome outcome;
        std::optional<Outcome::State> failedAs;
    };
    const Case cases[] = {
        {pinned(), dispatched(kGlobalEvents), Outcome::State::dispatchedUnverified},
        {pinned(), dispatched(Delivery{Delivery::Mechanism::processTargetedEvents, Delivery::Mode::foreground}),
         Outcome::State::dispatchedUnverified},
        {pinned(), Outcome::confirmedChange(Outcome::Route::local,
                                            Delivery{Delivery::Mechanism::processTargetedEvents, Delivery::Mode::foreground},
                                            Outcome::DispatchUnitCount::one()),
         Outcome::State::indeterminate},
        {pinned(), Outcome::confirmedNoChange(Outcome::Route::local), std::nullopt},
        {pinned(), dispatched(kBackgroundEvents), std::nullopt},
        {UIAutomationTarget::foreground(), dispatched(kGlobalEvents), std::nullopt},
    };
    for (const auto& c : cases) {
        steps = {};
        Route route;
        route.synthesis = [outcome = c.outcome] { return outcome; };
        const auto made = plan(UIInputStrategy::synthOnly, route, c.target);
        if (!c.failedAs) {
            EXPECT_EQ(executor.execute(made).outcome, c.outcome);
            continue;
        }
        const auto failure = thrown<DesktopActionFailure>([&] { executor.execute(made); });
        ASSERT_TRUE(failure);
        EXPECT_EQ(failure->message(), "Background desktop operation did not report background delivery");
        EXPECT_EQ(failure->hint(), "Observe both the target and foreground app before retrying.");
        EXPECT_EQ(failure->outcome().state(), *c.failedAs);
        EXPECT_EQ(failure->outcome().delivery(), c.outcome.delivery());
        if (*c.failedAs == Outcome::State::indeterminate) {
            EXPECT_EQ(failure->outcome().evidence(), Outcome::Evidence::completionUnknown);
        }
        EXPECT_EQ(steps.count("postvalidate"), 0);
        EXPECT_EQ(steps.count("finalize"), 1);
    }
}

TEST_F(DesktopOperationExecutorTest, AFailedPostValidationSkipsSuccessAndStillFinalizesOnce) {
    const auto made = plan(UIInputStrategy::synthOnly, Route{}, pinned(),
                           [] { throw ActionInputError::failed("effect not seen"); });
    EXPECT_EQ(thrown<ActionInputError>([&] { executor.execute(made); }), ActionInputError::failed("effect not seen"));
    EXPECT_EQ(steps.ran, (std::vector<std::string>{"prepare", "synthesis", "postvalidate", "finalize"}));

    // Prepared by a caller that holds the lanes: never finalized here, and a second acquisition
    // of the same lanes is refused before anything runs.
    steps = {};
    coordinator.run(DesktopOperationScope::global(), DesktopOperationAccess::write, [&] {
        (void)executor.executePrepared(plan(UIInputStrategy::synthOnly, Route{}));
        EXPECT_THROW(executor.execute(plan(UIInputStrategy::synthOnly, Route{})), DesktopOperationLaneError);
    });
    EXPECT_EQ(steps.ran, (std::vector<std::string>{"prepare", "synthesis", "postvalidate", "success"}));
}

TEST_F(DesktopOperationExecutorTest, TheTargetIdentityComesFirstAndAttributesFailures) {
    EXPECT_EQ(thrown<DesktopTargetIdentityError>([&] { executor.executeWithTargetIdentity(plan(UIInputStrategy::synthOnly, Route{}, pinned(0))); }),
              DesktopTargetIdentityError::invalidProcessIdentifier());
    EXPECT_TRUE(steps.ran.empty());
    EXPECT_FALSE(anyLaneFile());

    const auto window = UIAutomationTarget::exactWindow(testing::exactWindow());
    Route failing;
    failing.synthesis = [] { return dispatched(kGlobalEvents); };
    const auto failure =
        thrown<DesktopActionFailure>([&] { executor.executeWithTargetIdentity(plan(UIInputStrategy::synthOnly, failing, window)); });
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->targetReceipt(), (DesktopActionTargetReceipt{testing::kPid, testing::kStart, testing::kWindowID}));

    const auto result = executor.executeWithTargetIdentity(plan(UIInputStrategy::synthOnly, Route{}, window));
    EXPECT_EQ(result.targetIdentity, testing::windowTarget());
    EXPECT_EQ(result.outcome, result.payload.outcome);
    EXPECT_TRUE(anyLaneFile());
}

} // namespace
} // namespace tovik::automation
