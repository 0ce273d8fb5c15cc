#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "TovikAutomationKit/DesktopObservationPipeline/DesktopObservationService.hpp"
#include "TovikAutomationKit/DesktopObservationPipeline/ObservationActionTesting.hpp"
#include "TovikAutomationKit/AutomationVocabulary/DesktopTargetIdentityError.hpp"
#include "TovikFoundation/SharedVocabulary/DesktopActionFailure.hpp"

namespace tovik::automation {
namespace {

using namespace testing;
using Service = DesktopObservationService;
using Context = Service::ActionContext;
using Phase = UIAutomationActionResult<>;
using Detection = UIAutomationActionResult<ElementDetectionResult>;
using MaybeIdentity = std::optional<DesktopTargetIdentity>;

const std::string kCompositionHint = "Observe both targets before retrying this observation.";

DesktopTargetIdentity otherWindowTarget() {
    WindowMutationIdentity identity = windowIdentity();
    identity.windowID = kWindowID + 1;
    return DesktopTargetIdentity(UIAutomationTarget::ExactWindow(identity, kWindowBounds, std::nullopt));
}

Context context(std::optional<Outcome> outcome = std::nullopt, MaybeIdentity identity = std::nullopt,
                std::optional<Leaves> leaves = std::nullopt) {
    return Context(resolvedWindow(), std::move(outcome), std::move(identity), std::move(leaves));
}

void expectSameContext(const Context& actual, const Context& expected) {
    EXPECT_EQ(actual.payload, expected.payload);
    EXPECT_EQ(actual.outcome, expected.outcome);
    EXPECT_EQ(actual.targetIdentity, expected.targetIdentity);
    EXPECT_EQ(actual.selectedLeafEvidence, expected.selectedLeafEvidence);
}

const auto kWebFocus = observationRequest(CaptureFocus::background, DetectionMode::accessibility, true);
// The possible web focus of a background detection, dispatched once.
const auto kWebFocusOutcome = Outcome::dispatchedUnverified(
    Route::local, kBackgroundCapture, Outcome::DispatchedUnverifiedEvidence::deliveryAccepted, Count::one());
// A detection that reports its own dispatch on the local route, delivered by window events.
const auto kDetected = unverified(Count::one(), kWindowEvents).routed(Route::local);

Outcome detectedOnCapture(std::optional<Count> count = Count::one(), Delivery delivery = kBackgroundCapture) {
    return unverified(count, delivery).routed(Route::local);
}

TEST(DesktopObservationServiceComposition, ResolutionOfAPopoverThatMayBeClickedHasAtLeastConfirmedNoChange) {
    const auto opens =
        observationRequest(CaptureFocus::background, DetectionMode::none, false, popoverTarget(true));
    const auto looks =
        observationRequest(CaptureFocus::background, DetectionMode::none, false, popoverTarget(false));

    const auto first = Service::resolutionActionContext(context(std::nullopt, windowTarget()), opens);
    expectSameContext(first, Context(resolvedWindow(), noChange(Route::local)));

    const auto untouched = context(std::nullopt, windowTarget());
    expectSameContext(Service::resolutionActionContext(untouched, looks), untouched);
    const auto clicked = context(unverified(), windowTarget(), Leaves{leaf()});
    expectSameContext(Service::resolutionActionContext(clicked, opens), clicked);
}

TEST(DesktopObservationServiceComposition, PhaseWithoutOutcomeLeavesTheContextAsItWas) {
    const auto before = context(unverified(), windowTarget(), Leaves{leaf()});
    expectSameContext(Service::composingAction(Phase({}, std::nullopt, processTarget(kPid + 1)), before,
                                               "foreground observation capture", true),
                      before);
    expectSameContext(
        Service::composingAction(Detection(detectionResult(), std::nullopt, otherWindowTarget()), before,
                                 "web-focus detection", true),
        before);
}

TEST(DesktopObservationServiceComposition, PotentialWebFocusIsADispatchedPhaseOnTheObservedTarget) {
    const auto composed = Service::composingPotentialWebFocus(context(), resolvedWindow(), kWebFocus);
    EXPECT_EQ(composed.outcome, kWebFocusOutcome);
    EXPECT_EQ(composed.targetIdentity, windowTarget());
    EXPECT_EQ(composed.payload, resolvedWindow());

    for (const auto& request :
         {observationRequest(CaptureFocus::auto_, DetectionMode::accessibility, true),
          observationRequest(CaptureFocus::foreground, DetectionMode::accessibility, true),
          observationRequest(CaptureFocus::background, DetectionMode::none, true),
          observationRequest(CaptureFocus::background, DetectionMode::accessibility, false)}) {
        const auto before = context(noChange());
        expectSameContext(Service::composingPotentialWebFocus(before, resolvedWindow(), request), before);
    }

    // Another window of the same process is not refused for the possible focus; the context
    // then names no target, and its outcome still says something was dispatched.
    const auto unnamed = Service::composingPotentialWebFocus(context(kDetected, otherWindowTarget()),
                                                             resolvedWindow(), kWebFocus);
    EXPECT_EQ(unnamed.targetIdentity, std::nullopt);
    EXPECT_EQ(unnamed.outcome,
              unverified(Count::make(2), Delivery{Delivery::Mechanism::composite, Delivery::Mode::background})
                  .routed(Route::local));
}

TEST(DesktopObservationServiceComposition, CompositionRefusesIncompatibleTargetsWithTheAggregateOutcome) {
    struct Case {
        std::string name;
        Context before;
        Detection detection;
        std::string cause;
    };
    const auto contradictory =
        DesktopTargetIdentityError::contradictoryWindowIdentity().localizedDescription();
    const auto afterWebFocus = context(kWebFocusOutcome, windowTarget());
    const std::vector<Case> cases = {
        {"another window of the same process", afterWebFocus,
         Detection(detectionResult(std::nullopt), kDetected, otherWindowTarget()),
         DesktopTargetIdentityError::contradictoryWindowIdentifier().localizedDescription()},
        {"a dispatching detection without target", context(kWebFocusOutcome, windowTarget()),
         Detection(detectionResult(std::nullopt), kDetected), contradictory},
        {"leaves of another window", afterWebFocus,
         Detection(detectionResult(), kDetected, std::nullopt,
                   Leaves{leaf(Receipt{kPid, kStart, kWindowID + 9})}),
         "Selected-leaf evidence requires a dispatched mutation and canonical fields."},
    };
    const auto unobserved = ResolvedObservationTarget(ResolvedObservationKind::appWindow());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto failure = thrown<DesktopActionFailure>(
            [&] { (void)Service::composingDetection(c.detection, c.before, unobserved, kWebFocus); });
        ASSERT_TRUE(failure);
        EXPECT_EQ(failure->message(),
                  "Desktop observation could not safely compose its setup and web-focus detection targets.");
        EXPECT_EQ(failure->hint(), kCompositionHint);
        EXPECT_EQ(failure->causeDescription(), c.cause);
        EXPECT_EQ(failure->outcome(), detectedOnCapture(Count::make(2))) << "both dispatches are kept";
    }
}

TEST(DesktopObservationServiceComposition, DetectionThatMayHaveFocusedWebContentMustReportItsOutcome) {
    const auto noFallback = observationRequest(CaptureFocus::background, DetectionMode::accessibility, false);
    const auto noDetection = observationRequest(CaptureFocus::background, DetectionMode::none, true);
    const auto before = context(noChange(), processTarget());
    expectSameContext(Service::composingDetection(std::nullopt, before, resolvedWindow(), noDetection),
                      before);
    expectSameContext(Service::composingDetection(Detection(detectionResult(), std::nullopt), before,
                                                  resolvedWindow(), noFallback),
                      before);

    // Nothing earlier to keep: the failure as it was made.
    const auto silent = thrown<DesktopActionFailure>(
        [&] { (void)Service::composingDetection(std::nullopt, context(), resolvedWindow(), kWebFocus); });
    ASSERT_TRUE(silent);
    EXPECT_EQ(silent->outcome(),
              Outcome::indeterminate(Route::local, kBackgroundCapture,
                                     Outcome::IndeterminateEvidence::completionUnknown, std::nullopt));
    EXPECT_EQ(silent->message(), "Web-focus detection returned without its required mutation outcome.");
    EXPECT_EQ(silent->hint(), "Observe the target before retrying and update the automation service.");
    EXPECT_EQ(silent->causeDescription(), std::nullopt);

    // After the possible web focus the failure keeps that dispatch; it names no target of its
    // own, so it claims none.
    const auto afterFocus = thrown<DesktopActionFailure>([&] {
        (void)Service::composingDetection(Detection(detectionResult(), std::nullopt),
                                          context(kWebFocusOutcome, windowTarget()), resolvedWindow(),
                                          kWebFocus);
    });
    ASSERT_TRUE(afterFocus);
    EXPECT_EQ(afterFocus->outcome(),
              Outcome::indeterminate(Route::local, kBackgroundCapture,
                                     Outcome::IndeterminateEvidence::completionUnknown, std::nullopt))
        << "an uncounted possible dispatch leaves the count unknown";
    EXPECT_EQ(afterFocus->message(), "Web-focus detection returned without its required mutation outcome.");
    EXPECT_EQ(afterFocus->hint(), "Observe the target before retrying and update the automation service.");
    EXPECT_EQ(afterFocus->targetReceipt(), std::nullopt);
}

TEST(DesktopObservationServiceComposition, DetectionOutcomeIsReportedOnTheFocusDeliveryAndTheAgreedTarget) {
    const auto detected =
        Service::composingDetection(Detection(detectionResult(), kDetected),
                                    context(kWebFocusOutcome, windowTarget()), resolvedWindow(), kWebFocus);
    EXPECT_EQ(detected.outcome, detectedOnCapture(Count::make(2)))
        << "both dispatches counted, the detection's on the capture pipeline";
    EXPECT_EQ(detected.targetIdentity, windowTarget());

    const auto foreground = observationRequest(CaptureFocus::foreground, DetectionMode::accessibility, true);
    const auto reported = Service::composingDetection(Detection(detectionResult(), kDetected), context(),
                                                      resolvedWindow(), foreground);
    EXPECT_EQ(reported.outcome, detectedOnCapture(Count::one(), kForegroundCapture));
}

TEST(DesktopObservationServiceComposition,
     DetectionOfAnotherGenerationIsATargetFailureKeptAgainstTheContext) {
    const auto otherGeneration = processTarget(kPid, kStart + 1);
    struct Case {
        std::string name;
        Detection detection;
        Context before;
        Outcome outcome;
        std::optional<Receipt> receipt;
    };
    const std::vector<Case> cases = {
        {"unverified detection, nothing earlier",
         Detection(detectionResult(std::nullopt), kDetected, otherGeneration), context(), detectedOnCapture(),
         std::nullopt},
        {"a confirmed change cannot ride a failure",
         Detection(detectionResult(std::nullopt), confirmedChange(Count::make(2)), otherGeneration),
         context(),
         Outcome::indeterminate(Route::bridge, kBackgroundCapture,
                                Outcome::IndeterminateEvidence::completionUnknown, Count::make(2)),
         std::nullopt},
        {"after the possible web focus", Detection(detectionResult(std::nullopt), kDetected, otherGeneration),
         context(kWebFocusOutcome, windowTarget()),
         Outcome::indeterminate(Route::local, kBackgroundCapture,
                                Outcome::IndeterminateEvidence::completionUnknown, Count::make(2)),
         std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto failure = thrown<DesktopActionFailure>(
            [&] { (void)Service::composingDetection(c.detection, c.before, resolvedWindow(), kWebFocus); });
        ASSERT_TRUE(failure);
        EXPECT_EQ(failure->message(),
                  "Desktop observation could not safely compose its setup and web-focus detection targets.");
        EXPECT_EQ(failure->hint(), kCompositionHint);
        EXPECT_EQ(failure->causeDescription(),
                  DesktopTargetIdentityError::contradictoryProcessGeneration().localizedDescription());
        EXPECT_EQ(failure->outcome(), c.outcome);
        EXPECT_EQ(failure->targetReceipt(), c.receipt);
    }
}

} // namespace
} // namespace tovik::automation
