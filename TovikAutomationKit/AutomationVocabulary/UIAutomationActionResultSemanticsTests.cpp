#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "TovikAutomationKit/AutomationVocabulary/DesktopTargetIdentityError.hpp"
#include "TovikAutomationKit/DesktopTargetPlanning/TargetTesting.hpp"
#include "TovikAutomationKit/AutomationVocabulary/UIAutomationActionResultSemantics.hpp"
#include "TovikFoundation/SharedVocabulary/DesktopActionFailure.hpp"

namespace tovik::automation {
namespace {

using namespace testing;
using namespace UIAutomationActionResultSemantics;
using Outcome = DesktopActionOutcome;
using Mechanism = Delivery::Mechanism;
using Mode = Delivery::Mode;
using Result = UIAutomationActionResult<>;
using MaybeText = std::optional<std::string>;

const Delivery kWindowEvents{Mechanism::windowTargetedEvents, Mode::background};
const Delivery kGlobalEvents{Mechanism::globalEvents, Mode::foreground};
const DesktopActionTargetReceipt kWindowReceipt{kPid, kStart, kWindowID};
const DesktopActionTargetReceipt kProcessReceipt{kPid, kStart, std::nullopt};

std::optional<DispatchUnitCount> units(std::int64_t count) {
    return DispatchUnitCount::make(count);
}

const Outcome kDispatched = Outcome::dispatchedUnverified(
    Route::bridge, kWindowEvents, Outcome::DispatchedUnverifiedEvidence::deliveryAccepted, units(3));
const Outcome kUncounted = Outcome::dispatchedUnverified(
    Route::local, kWindowEvents, Outcome::DispatchedUnverifiedEvidence::deliveryAccepted, std::nullopt);
const Outcome kRefused = Outcome::refused(Route::local, Outcome::RefusalReason::targetUnavailable);
const Outcome kForegroundChange = Outcome::confirmedChange(Route::bridge, kGlobalEvents, units(2));
const Outcome kChange = Outcome::confirmedChange(Route::local, kWindowEvents, units(1));
const Outcome kNoChange = Outcome::confirmedNoChange(Route::bridge);

Outcome indeterminate(Route route, std::optional<Delivery> delivery, std::optional<DispatchUnitCount> count) {
    return Outcome::indeterminate(route, delivery, Outcome::IndeterminateEvidence::completionUnknown, count);
}

// The result form with the hints every row uses; messages default to absent.
struct ResultCall {
    std::optional<Outcome> outcome = std::nullopt;
    std::optional<DesktopTargetIdentity> returned = std::nullopt;
    TargetRequirement requirement = TargetRequirement::optional();
    SuccessPolicy policy = SuccessPolicy::confirmedOrDispatched();
    MaybeText missingOutcomeMessage = std::nullopt;
    MaybeText missingTargetMessage = std::nullopt;
    MaybeText rejectedOutcomeMessage = std::nullopt;
    MaybeText contradictoryTargetMessage = std::nullopt;
    MaybeText disallowedDeliveryMessage = std::nullopt;
    MaybeText disallowedDeliveryHint = std::nullopt;
    std::optional<Delivery> missingOutcomeDelivery = std::nullopt;

    Outcome operator()() const {
        const Result result(std::monostate{}, outcome, returned);
        return requireAcceptedOutcome(result, policy, requirement, "click", missingOutcomeMessage,
                                      missingTargetMessage, rejectedOutcomeMessage, "missing-outcome hint",
                                      "missing-target hint", contradictoryTargetMessage, "contradiction hint",
                                      "rejected hint", disallowedDeliveryMessage, disallowedDeliveryHint,
                                      Route::bridge, missingOutcomeDelivery, units(5));
    }
};

Outcome exactProcess(std::optional<Outcome> outcome, std::optional<DesktopTargetIdentity> returned,
                     SuccessPolicy policy = SuccessPolicy::confirmedOrDispatched()) {
    return requireAcceptedExactProcessResult(
        Result(std::monostate{}, std::move(outcome), std::move(returned)),
        ApplicationProcessIdentity{kPid, kStart}, policy, "press", std::nullopt, std::nullopt, std::nullopt,
        std::nullopt, "outcome hint", "target hint", "rejected hint");
}

TEST(UIAutomationActionResultSemanticsTest, FailuresF1ToF8) {
    struct Row {
        const char* name;
        std::function<Outcome()> call;
        Outcome outcome;
        std::string message;
        MaybeText hint;
        std::optional<DesktopActionTargetReceipt> receipt;
        std::optional<DispatchUnitCount> unitCount;
        MaybeText cause = std::nullopt;
    };
    const std::vector<Row> rows = {
        {"F1 outcome form",
         [] {
             return requireAcceptedOutcome(std::nullopt, SuccessPolicy::confirmed(), "click", kWindowReceipt,
                                           std::nullopt, std::nullopt, "missing-outcome hint", "rejected hint",
                                           std::nullopt, std::nullopt, Route::bridge, kWindowEvents, units(4));
         },
         indeterminate(Route::bridge, kWindowEvents, units(4)), "click returned without a canonical outcome.",
         "missing-outcome hint", kWindowReceipt, units(4)},
        {"F1 result form names the expected target, not the returned one",
         ResultCall{.returned = processTarget(), .requirement = TargetRequirement::exact(windowTarget()),
                    .missingOutcomeMessage = "no verdict"},
         indeterminate(Route::bridge, std::nullopt, units(5)), "no verdict", "missing-outcome hint", kWindowReceipt,
         units(5)},
        {"F1 result form under required has no receipt",
         ResultCall{.returned = processTarget(), .requirement = TargetRequirement::required()},
         indeterminate(Route::bridge, std::nullopt, units(5)), "click returned without a canonical outcome.",
         "missing-outcome hint", std::nullopt, units(5)},
        {"F2 default message and rejected hint",
         ResultCall{.outcome = kForegroundChange, .returned = windowTarget(),
                    .policy = SuccessPolicy::confirmed(Mode::background)},
         indeterminate(Route::bridge, kGlobalEvents, units(2)),
         "click returned a confirmed outcome with disallowed delivery semantics.", "rejected hint", kWindowReceipt,
         units(2)},
        {"F2 disallowed-delivery texts win",
         ResultCall{.outcome = kForegroundChange, .policy = SuccessPolicy::confirmed(Mode::background),
                    .rejectedOutcomeMessage = "rejected", .disallowedDeliveryMessage = "disallowed",
                    .disallowedDeliveryHint = "disallowed hint"},
         indeterminate(Route::bridge, kGlobalEvents, units(2)), "disallowed", "disallowed hint", std::nullopt,
         units(2)},
        {"F3 carries the outcome unchanged",
         ResultCall{.outcome = kDispatched, .returned = processTarget(), .policy = SuccessPolicy::confirmed()},
         kDispatched, "click did not return an accepted outcome.", "rejected hint", kProcessReceipt, units(3)},
        {"F3 for a refusal that returned no target, attributed to the expected one",
         ResultCall{.outcome = kRefused, .requirement = TargetRequirement::compatible(windowTarget())}, kRefused,
         "click did not return an accepted outcome.", "rejected hint", kWindowReceipt, std::nullopt},
        {"F3 for a refusal under required has no receipt",
         ResultCall{.outcome = kRefused, .requirement = TargetRequirement::required(), .rejectedOutcomeMessage = "no"},
         kRefused, "no", "rejected hint", std::nullopt, std::nullopt},
        {"F4 even for a refusal, with unit count 1 and the coalescer's reason",
         ResultCall{.outcome = kRefused, .returned = processTarget(kPid, 778),
                    .requirement = TargetRequirement::compatible(windowTarget()), .missingOutcomeDelivery = kGlobalEvents},
         indeterminate(Route::local, kGlobalEvents, units(1)), "click returned a contradictory target identity.",
         "contradiction hint", kWindowReceipt, units(1),
         "Target receipt sources identify different process generations."},
        {"F4 keeps the outcome's count",
         ResultCall{.outcome = kDispatched, .returned = processTarget(813),
                    .requirement = TargetRequirement::compatible(windowTarget()), .contradictoryTargetMessage = "other"},
         indeterminate(Route::bridge, kWindowEvents, units(3)), "other", "contradiction hint", kWindowReceipt,
         units(3), "Target receipt sources identify different processes."},
        {"F5 compatible without a target counts one unit",
         ResultCall{.outcome = kUncounted, .requirement = TargetRequirement::compatible(windowTarget())},
         indeterminate(Route::local, kWindowEvents, units(1)), "click returned without its required target identity.",
         "missing-target hint", kWindowReceipt, units(1)},
        {"F5 exact without a target has no count",
         ResultCall{.outcome = kUncounted, .requirement = TargetRequirement::exact(windowTarget())},
         indeterminate(Route::local, kWindowEvents, std::nullopt),
         "click returned without its required target identity.", "missing-target hint", kWindowReceipt, std::nullopt},
        {"F5 exact with bounds half a point off, never the contradictory message",
         ResultCall{.outcome = kDispatched,
                    .returned = DesktopTargetIdentity(UIAutomationTarget::ExactWindow(
                        windowIdentity(std::nullopt), platform::Rect(100.5, 200, 800, 600), std::nullopt)),
                    .requirement = TargetRequirement::exact(windowTarget()), .missingTargetMessage = "gone"},
         indeterminate(Route::bridge, kWindowEvents, units(3)), "gone", "missing-target hint", kWindowReceipt,
         units(3)},
        {"F5 without delivery takes the fallback",
         ResultCall{.outcome = kNoChange, .requirement = TargetRequirement::required(),
                    .missingOutcomeDelivery = kGlobalEvents},
         indeterminate(Route::bridge, kGlobalEvents, std::nullopt),
         "click returned without its required target identity.", "missing-target hint", std::nullopt, std::nullopt},
        {"F6 before the policy", [] { return exactProcess(kDispatched, processTarget(kPid, 1), SuccessPolicy::confirmed()); },
         indeterminate(Route::bridge, kWindowEvents, units(3)), "press returned a contradictory process target.",
         "target hint", std::nullopt, units(3)},
        {"F6 for a window of another owner", [] { return exactProcess(kChange, DesktopTargetIdentity(UIAutomationTarget::ExactWindow(
                                                       WindowMutationIdentity{kWindowID, 9, kStart, kWindowBounds, std::nullopt},
                                                       kWindowBounds, std::nullopt))); },
         indeterminate(Route::local, kWindowEvents, units(1)), "press returned a contradictory process target.",
         "target hint", std::nullopt, units(1)},
        {"F7 accepted without a target", [] { return exactProcess(kUncounted, std::nullopt); },
         indeterminate(Route::local, kWindowEvents, std::nullopt), "press returned without its exact process target.",
         "target hint", std::nullopt, std::nullopt},
        {"exact process: F1 is local with nothing else", [] { return exactProcess(std::nullopt, processTarget()); },
         indeterminate(Route::local, std::nullopt, std::nullopt), "press returned without a canonical outcome.",
         "outcome hint", std::nullopt, std::nullopt},
        {"exact process: F3 for a refusal skips the target", [] { return exactProcess(kRefused, processTarget(5, 5)); },
         kRefused, "press did not return an accepted outcome.", "rejected hint", std::nullopt, std::nullopt},
        {"exact process: F3 attributed to the expected generation",
         [] { return exactProcess(kDispatched, std::nullopt, SuccessPolicy::confirmed()); }, kDispatched,
         "press did not return an accepted outcome.", "rejected hint", kProcessReceipt, units(3)},
        {"exact process: F2 uses the rejected hint",
         [] { return exactProcess(kForegroundChange, windowTarget(), SuccessPolicy::confirmed(Mode::background)); },
         indeterminate(Route::bridge, kGlobalEvents, units(2)),
         "press returned a confirmed outcome with disallowed delivery semantics.", "rejected hint", kProcessReceipt,
         units(2)},
        {"F8 confirmed no change",
         [] {
             return requireConfirmedChange(Result(std::monostate{}, kNoChange, std::nullopt), Mode::background,
                                           TargetRequirement::optional(), "set");
         },
         Outcome::refused(Route::bridge, Outcome::RefusalReason::targetUnavailable),
         "set did not confirm any change at its destination.", "Observe the target before deciding whether to retry.",
         std::nullopt, std::nullopt},
        {"confirmed change in the other mode: F2 with the canonical hint",
         [] {
             return requireConfirmedChange(Result(std::monostate{}, kForegroundChange, windowTarget()),
                                           Mode::background, TargetRequirement::exact(windowTarget()), "set");
         },
         indeterminate(Route::bridge, kGlobalEvents, units(2)),
         "set returned a confirmed outcome with disallowed delivery semantics.",
         "Follow the canonical escalation metadata before deciding whether to retry.", kWindowReceipt, units(2)},
        {"confirmed change without a required target",
         [] {
             return requireConfirmedChange(Result(std::monostate{}, kChange, std::nullopt), Mode::background,
                                           TargetRequirement::required(), "set");
         },
         indeterminate(Route::local, kWindowEvents, units(1)), "set returned without its required target identity.",
         "Observe the target before retrying and update the runtime host.", std::nullopt, units(1)},
        {"an empty operation keeps the suffix's blank",
         [] {
             return requireAcceptedOutcome(kDispatched, SuccessPolicy::confirmed(), "", std::nullopt, std::nullopt,
                                           std::nullopt, "h", "r", std::nullopt, std::nullopt, Route::local,
                                           std::nullopt, std::nullopt);
         },
         kDispatched, " did not return an accepted outcome.", "r", std::nullopt, units(3)},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const std::optional<DesktopActionFailure> failure = thrown<DesktopActionFailure>(row.call);
        ASSERT_TRUE(failure);
        EXPECT_EQ(failure->outcome(), row.outcome);
        EXPECT_EQ(failure->message(), row.message);
        EXPECT_EQ(failure->hint(), row.hint);
        EXPECT_EQ(failure->targetReceipt(), row.receipt);
        EXPECT_EQ(failure->outcome().dispatchState().unitCount(), row.unitCount);
        EXPECT_EQ(failure->causeDescription(), row.cause);
        EXPECT_EQ(failure->standardErrorCode(), std::nullopt);
        EXPECT_EQ(failure->selectedLeafEvidence(), std::nullopt);
    }
}

TEST(UIAutomationActionResultSemanticsTest, AcceptedOutcomesAndTargets) {
    EXPECT_EQ((ResultCall{.outcome = kDispatched,
                          .returned = processTarget(),
                          .requirement = TargetRequirement::compatible(windowTarget())})(),
              kDispatched);
    EXPECT_EQ((ResultCall{.outcome = kChange,
                          .returned = DesktopTargetIdentity(UIAutomationTarget::ExactWindow(
                              windowIdentity().withMinimizedState(true), kWindowBounds, std::nullopt)),
                          .requirement = TargetRequirement::exact(windowTarget())})(),
              kChange);
    EXPECT_EQ(exactProcess(kDispatched, windowTarget()), kDispatched);
    EXPECT_EQ(requireConfirmedChange(Result(std::monostate{}, kChange, windowTarget()), Mode::background,
                                     TargetRequirement::compatible(processTarget()), "set"),
              kChange);

    const auto validate = [](std::optional<DesktopTargetIdentity> returned, std::optional<Outcome> outcome,
                             const TargetRequirement& requirement) {
        return validateTarget(returned, outcome, requirement, "op", std::nullopt, "h", std::nullopt, "c",
                              std::nullopt);
    };
    // Compatible claims come back merged.
    EXPECT_EQ(validate(processTarget(), kDispatched, TargetRequirement::compatible(windowTarget())),
              windowTarget());
    // Under exact a refusal passes whatever came back.
    EXPECT_EQ(validate(processTarget(), kRefused, TargetRequirement::exact(windowTarget())), processTarget());
    EXPECT_EQ(validate(std::nullopt, kRefused, TargetRequirement::required()), std::nullopt);
    EXPECT_EQ(validate(processTarget(), std::nullopt, TargetRequirement::optional()), processTarget());
    EXPECT_EQ(validate(windowTarget(), kDispatched, TargetRequirement::required()), windowTarget());
    // F4 with no outcome at all: local route and the fallback delivery.
    const std::optional<DesktopActionFailure> failure = thrown<DesktopActionFailure>([] {
        validateTarget(processTarget(813), std::nullopt, TargetRequirement::compatible(processTarget()), "op",
                       std::nullopt, "h", std::nullopt, "c", kGlobalEvents);
    });
    EXPECT_EQ(failure->outcome(), indeterminate(Route::local, kGlobalEvents, units(1)));
}

TEST(UIAutomationActionResultSemanticsTest, ResultViewsAndTargetDerivations) {
    const UIAutomationActionResult<std::string> result("payload", kDispatched, windowTarget(focusedField()));
    EXPECT_EQ(result.actionTargetReceipt(), kWindowReceipt);
    EXPECT_EQ(result.desktopActionResult().payload, "payload");
    EXPECT_EQ(result.desktopActionResult().outcome, kDispatched);
    const Result bare{DesktopActionResult<>(kNoChange)};
    EXPECT_EQ(bare.outcome, kNoChange);
    EXPECT_EQ(bare.targetIdentity, std::nullopt);
    EXPECT_EQ(bare.actionTargetReceipt(), std::nullopt);
    EXPECT_EQ(TargetRequirement::compatible(processTarget()).expectedReceipt(), kProcessReceipt);
    EXPECT_EQ(TargetRequirement::optional().expectedReceipt(), std::nullopt);

    using Process = UIAutomationTarget::Process;
    const UIAutomationTarget process =
        UIAutomationTarget::process(Process(kPid, ApplicationProcessIdentity{kPid, kStart}));
    const UIAutomationTarget window = UIAutomationTarget::exactWindow(exactWindow());
    const UIAutomationTarget unpinned = UIAutomationTarget::process(Process(kPid, std::nullopt));
    EXPECT_EQ(targetIdentity(process), processTarget());
    EXPECT_EQ(targetIdentity(window), windowTarget());
    EXPECT_EQ(targetIdentity(unpinned), std::nullopt);
    EXPECT_EQ(targetIdentity(UIAutomationTarget::foreground()), std::nullopt);
    EXPECT_EQ(actionTargetReceipt(process), kProcessReceipt);
    EXPECT_EQ(actionTargetReceipt(window), kWindowReceipt);
    EXPECT_EQ(actionTargetReceipt(UIAutomationTarget::foreground()), std::nullopt);
    const auto decodedZero = platform::json::decode<Process>(
        R"({"processIdentifier":0,"identity":{"processIdentifier":0,"processStartIdentity":1}})",
        platform::json::CoderOptions::plain());
    EXPECT_EQ(
        thrown<DesktopTargetIdentityError>([&] { targetIdentity(UIAutomationTarget::process(decodedZero)); }),
        DesktopTargetIdentityError::invalidProcessIdentifier());
    EXPECT_EQ(thrown<DesktopTargetIdentityError>(
                  [&] { actionTargetReceipt(UIAutomationTarget::process(decodedZero)); }),
              DesktopTargetIdentityError::invalidProcessIdentifier());

    EXPECT_EQ(keyboardDelivery(process), (Delivery{Mechanism::processTargetedEvents, Mode::background}));
    EXPECT_EQ(keyboardDelivery(window), kWindowEvents);
    EXPECT_EQ(keyboardDelivery(UIAutomationTarget::foreground()), kGlobalEvents);
}

} // namespace
} // namespace tovik::automation
