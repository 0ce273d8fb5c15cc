#include "TovikAutomationKit/DesktopObservationPipeline/ObservationActionResultSemantics.hpp"

#include <gtest/gtest.h>

#include <exception>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Core/Error.hpp"
#include "TovikAutomationKit/DesktopObservationPipeline/ObservationActionTesting.hpp"
#include "TovikAutomationKit/DesktopTargetPlanning/DesktopTargetEvidenceAdapter.hpp"
#include "TovikAutomationKit/AutomationVocabulary/DesktopTargetIdentityError.hpp"
#include "TovikFoundation/SharedVocabulary/ScreenCaptureKitOwnershipDiagnostic.hpp"

namespace tovik::automation {
namespace {

using namespace testing;
namespace Semantics = ObservationActionResultSemantics;
using Evidence = DesktopTargetIdentity::Evidence;
using MaybeOutcome = std::optional<Outcome>;
using MaybeReceipt = std::optional<Receipt>;
using MaybeIdentity = std::optional<DesktopTargetIdentity>;

// An error whose printed form differs from its localized description.
class ProbeError : public platform::Error {
public:
    std::optional<std::string> errorDescription() const override { return "Probe failed."; }
    std::string description() const override { return "ProbeError(code: 7)"; }
};

const ScreenCaptureKitOwnershipDiagnostic kOwnership(ScreenCaptureKitOwnershipDiagnostic::Kind::ownedByAnotherProcess,
                                                     ScreenCaptureKitOwnershipDiagnostic::Stage::admission,
                                                     "Another host owns screen capture.");

std::string describeError(const DesktopTargetIdentityError& error) { return error.localizedDescription(); }

const Receipt kOtherWindowReceipt{kPid, kStart, kWindowID + 1};

TEST(ObservationActionResultSemantics, PublishableOutcomeIsConfirmedOrDispatched) {
    const auto suspected = Outcome::suspectedNoop(Route::bridge, kWindowEvents, Count::one());
    struct Case {
        std::string name;
        MaybeOutcome outcome;
        bool requiresOutcome;
        // Absent: it passes.
        MaybeOutcome refusal;
        std::string message = {};
        std::string hint = {};
    };
    const std::string rejectedHint = "Follow the canonical escalation metadata before deciding whether to retry.";
    const std::vector<Case> cases = {
        {"nothing and nothing required", std::nullopt, false, std::nullopt},
        {"confirmed change", confirmedChange(), true, std::nullopt},
        {"confirmed no change", noChange(), true, std::nullopt},
        {"dispatched but unverified", unverified(), true, std::nullopt},
        {"required but missing", std::nullopt, true,
         Outcome::indeterminate(Route::local, std::nullopt, Outcome::IndeterminateEvidence::completionUnknown,
                                std::nullopt),
         "Popover capture returned without its required canonical observation outcome.",
         "Observe the target before retrying and update the runtime host."},
        {"suspected no-op", suspected, false, suspected, "Popover capture did not return a publishable observation outcome.",
         rejectedHint},
        {"refused", refusedOutcome(), true, refusedOutcome(),
         "Popover capture did not return a publishable observation outcome.", rejectedHint},
        {"may have dispatched", mayHave(), true, mayHave(),
         "Popover capture did not return a publishable observation outcome.", rejectedHint},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto byIdentity = [&] {
            Semantics::requirePublishableOutcome(c.outcome, MaybeIdentity(windowTarget()), "Popover capture",
                                                 c.requiresOutcome);
        };
        const auto byReceipt = [&] {
            Semantics::requirePublishableOutcome(c.outcome, MaybeReceipt(kProcessReceipt), "Popover capture",
                                                 c.requiresOutcome);
        };
        if (!c.refusal) {
            EXPECT_NO_THROW(byIdentity());
            EXPECT_NO_THROW(byReceipt());
            continue;
        }
        const auto failure = thrown<DesktopActionFailure>(byIdentity);
        ASSERT_TRUE(failure);
        EXPECT_EQ(failure->outcome(), *c.refusal);
        EXPECT_EQ(failure->message(), c.message);
        EXPECT_EQ(failure->hint(), c.hint);
        EXPECT_EQ(failure->causeDescription(), std::nullopt);
        EXPECT_EQ(failure->targetReceipt(), kWindowReceipt);
        const auto byReceiptFailure = thrown<DesktopActionFailure>(byReceipt);
        ASSERT_TRUE(byReceiptFailure);
        EXPECT_EQ(byReceiptFailure->targetReceipt(), kProcessReceipt);
    }
}

TEST(ObservationActionResultSemantics, TargetReceiptNamesTheGenerationAndWindow) {
    EXPECT_EQ(Semantics::targetReceipt(std::nullopt), std::nullopt);
    EXPECT_EQ(Semantics::targetReceipt(processTarget()), kProcessReceipt);
    EXPECT_EQ(Semantics::targetReceipt(windowTarget()), kWindowReceipt);
}

TEST(ObservationActionResultSemantics, EachSourceClaimsOnlyWhatItKnows) {
    const Evidence process(kPid, ApplicationProcessIdentity{kPid, kStart}, std::nullopt, std::nullopt, std::nullopt,
                           std::nullopt);
    auto focused = windowContext();
    focused.focusedElement = focusedField();
    const Evidence window(kPid, ApplicationProcessIdentity{kPid, kStart}, kWindowID, windowIdentity(), kWindowBounds,
                          focusedField());
    const auto withoutBounds = windowContext(kWindowBounds, std::nullopt);
    auto anonymous = windowContext(kWindowBounds, std::nullopt);
    anonymous.applicationProcessStartIdentity.reset();

    EXPECT_TRUE(Semantics::targetEvidence(std::optional<WindowContext>()).empty());
    EXPECT_EQ(Semantics::targetEvidence(std::optional<WindowContext>(focused)), std::vector<Evidence>{window});
    EXPECT_EQ(Semantics::targetEvidence(std::optional<WindowContext>(withoutBounds)),
              std::vector<Evidence>{DesktopTargetPlanning::DesktopTargetEvidenceAdapter::evidence(withoutBounds)});
    EXPECT_TRUE(Semantics::targetEvidence(std::optional<WindowContext>(anonymous)).empty());

    EXPECT_EQ(Semantics::targetEvidence(std::optional<ApplicationIdentity>(application())), std::vector<Evidence>{process});
    EXPECT_TRUE(Semantics::targetEvidence(std::optional<ApplicationIdentity>(application(kPid, std::nullopt))).empty());
    EXPECT_TRUE(Semantics::targetEvidence(std::optional<ApplicationIdentity>()).empty());
    ServiceApplicationInfo listed;
    listed.processIdentifier = kPid;
    EXPECT_TRUE(Semantics::targetEvidence(std::optional<ServiceApplicationInfo>(listed)).empty());
    listed.processStartIdentity = kStart;
    EXPECT_EQ(Semantics::targetEvidence(std::optional<ServiceApplicationInfo>(listed)), std::vector<Evidence>{process});
}

// An observation of the fixture window whose every source names it; the capture may carry a
// mutation target of its own.
DesktopObservationResult observation(std::optional<DesktopObservationMutationTargetIdentity> pinned,
                                     std::int32_t capturePid = kPid) {
    ServiceApplicationInfo listed;
    listed.processIdentifier = capturePid;
    listed.processStartIdentity = kStart;
    ServiceWindowInfo window;
    window.windowID = kWindowID;
    window.bounds = kWindowBounds;
    window.mutationIdentity = windowIdentity();
    const CaptureMetadata metadata(platform::Size{800, 600}, CaptureMode::window, std::nullopt, listed, window,
                                   std::nullopt, platform::Date::fromReferenceDateSeconds(700));
    return DesktopObservationResult{
        ResolvedObservationTarget(ResolvedObservationKind::appWindow(), application(),
                                  WindowIdentity{kWindowID, "Clock", kWindowBounds, 0}, kWindowBounds, windowContext(),
                                  std::nullopt, std::nullopt, std::move(pinned)),
        CaptureResult{platform::bytesOf("pixels"), std::nullopt, metadata, std::nullopt},
        detectionResult(windowContext()),
        std::nullopt,
        DesktopObservationFiles{},
        ObservationTimings{},
        DesktopObservationDiagnostics{},
        std::nullopt};
}

TEST(ObservationActionResultSemantics, ResultEvidenceIsItsMutationTargetAloneOrEverySourceInOrder) {
    const Evidence process(kPid, ApplicationProcessIdentity{kPid, kStart}, std::nullopt, std::nullopt, std::nullopt,
                           std::nullopt);
    const Evidence window(kPid, ApplicationProcessIdentity{kPid, kStart}, kWindowID, windowIdentity(), kWindowBounds,
                          std::nullopt);

    const auto pinned = DesktopObservationMutationTargetIdentity::from(windowTarget());
    EXPECT_EQ(Semantics::targetEvidence(observation(pinned, kPid + 1)), std::vector<Evidence>{window})
        << "the capture's other process is not consulted";
    const auto pinnedProcess = DesktopObservationMutationTargetIdentity::from(processTarget());
    EXPECT_EQ(Semantics::targetEvidence(observation(pinnedProcess)), std::vector<Evidence>{process});

    // Target application, target context, capture application, capture window, detection context.
    EXPECT_EQ(Semantics::targetEvidence(observation(std::nullopt)),
              (std::vector<Evidence>{process, window, process, window, window}));
}

TEST(ObservationActionResultSemantics, CoalescedTargetRefusesContradictionsAndMissingRequiredTargets) {
    const auto missing = describeError(DesktopTargetIdentityError::missingProcessGeneration());
    const auto refusal = [](Route route) { return Outcome::refused(route, Outcome::RefusalReason::targetUnavailable); };
    const std::string refreshHint = "Refresh the target before retrying and update the runtime host.";
    const std::string observeHint = "Observe the intended target before retrying and update the runtime host.";
    struct Case {
        std::string name;
        MaybeIdentity actionTarget;
        std::optional<WindowContext> context;
        MaybeOutcome outcome;
        bool requiresTarget;
        MaybeIdentity identity;
        // Present: it refuses with this outcome, hint and cause.
        MaybeOutcome refusal = std::nullopt;
        std::string hint = {};
        std::string cause = {};
    };
    const std::vector<Case> cases = {
        {"nothing and nothing required", std::nullopt, std::nullopt, std::nullopt, false, std::nullopt},
        {"the action's process narrowed by the detected window", processTarget(), windowContext(), unverified(), true,
         windowTarget()},
        {"required, no outcome", std::nullopt, std::nullopt, std::nullopt, true, std::nullopt, refusal(Route::local),
         refreshHint, missing},
        {"required, nothing dispatched", std::nullopt, std::nullopt, noChange(Route::bridge), true, std::nullopt,
         refusal(Route::bridge), refreshHint, missing},
        {"required, dispatched", std::nullopt, std::nullopt, unverified(Count::make(2)), true, std::nullopt,
         Outcome::indeterminate(Route::bridge, kWindowEvents, Outcome::IndeterminateEvidence::completionUnknown,
                                Count::make(2)),
         observeHint, missing},
        {"another process than the detected window", processTarget(kPid + 1), windowContext(), std::nullopt, false,
         std::nullopt, refusal(Route::local), refreshHint,
         describeError(DesktopTargetIdentityError::contradictoryProcessIdentifier())},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto detection = detectionResult(c.context);
        const auto coalesce = [&] {
            return Semantics::coalescedTarget(c.actionTarget, detection, c.outcome, "Detection", c.requiresTarget);
        };
        if (!c.refusal) {
            EXPECT_EQ(coalesce(), c.identity);
            continue;
        }
        const auto failure = thrown<DesktopActionFailure>(coalesce);
        ASSERT_TRUE(failure);
        EXPECT_EQ(failure->outcome(), *c.refusal);
        EXPECT_EQ(failure->message(), "Detection returned contradictory or missing stable target evidence.");
        EXPECT_EQ(failure->hint(), c.hint);
        EXPECT_EQ(failure->causeDescription(), c.cause);
        EXPECT_EQ(failure->standardErrorCode(), std::nullopt);
    }

    // An observation pinned to its mutation target stands by it, whatever the capture says.
    const auto pinned = observation(DesktopObservationMutationTargetIdentity::from(windowTarget()), kPid + 1);
    EXPECT_EQ(Semantics::coalescedTarget(processTarget(), pinned, unverified(), "Observation", true), windowTarget());
    const auto unpinned = observation(std::nullopt, kPid + 1);
    EXPECT_TRUE(thrown<DesktopActionFailure>(
        [&] { (void)Semantics::coalescedTarget(std::nullopt, unpinned, unverified(), "Observation", false); }));
}

TEST(ObservationActionResultSemantics, PreservingFailureNeverClaimsLessThanThePhase) {
    const std::string hint = "Observe the target before retrying desktop observation.";
    const auto probe = std::make_exception_ptr(ProbeError());
    const auto cancelled = std::make_exception_ptr(platform::CancellationError());
    const auto quietFailure = std::make_exception_ptr(DesktopActionFailure::preDispatchRefusal(
        Route::local, Outcome::RefusalReason::targetUnavailable, "Capture refused.", std::nullopt, "Window gone.",
        StandardErrorCode::windowNotFound));
    const auto ownerFailure = std::make_exception_ptr(
        DesktopActionFailure::make(mayHave(), "Capture stalled.", "Wait for the owner.", std::nullopt, std::nullopt,
                                   kWindowReceipt, std::nullopt, kOwnership)
            .value());
    struct Case {
        std::string name;
        std::exception_ptr error;
        MaybeOutcome after;
        MaybeReceipt receipt;
        std::optional<Leaves> leaves;
        // Absent: the very same error comes back.
        MaybeOutcome outcome;
        std::string message = {};
        std::optional<std::string> hint = std::nullopt;
        std::optional<std::string> cause = std::nullopt;
        MaybeReceipt failureReceipt = std::nullopt;
        std::optional<Leaves> failureLeaves = std::nullopt;
        std::optional<StandardErrorCode> code = std::nullopt;
        std::optional<ScreenCaptureKitOwnershipDiagnostic> diagnostic = std::nullopt;
    };
    const std::vector<Case> cases = {
        {"no outcome: a cancellation stays the same object", cancelled, std::nullopt, kWindowReceipt, std::nullopt,
         std::nullopt},
        {"no outcome: a failure stays the same object", quietFailure, std::nullopt, kWindowReceipt, std::nullopt,
         std::nullopt},
        {"plain error after a confirmed no change", probe, noChange(Route::bridge), kWindowReceipt, std::nullopt,
         Outcome::refused(Route::bridge, Outcome::RefusalReason::targetUnavailable), "Probe failed.", hint,
         "ProbeError(code: 7)", kWindowReceipt},
        {"plain error after a confirmed change", probe, confirmedChange(Count::make(3)), kProcessReceipt, std::nullopt,
         Outcome::indeterminate(Route::bridge, kWindowEvents, Outcome::IndeterminateEvidence::completionUnknown,
                                Count::make(3)),
         "Probe failed.", hint, "ProbeError(code: 7)", kProcessReceipt},
        {"plain error after a dispatch keeps its outcome and leaves", probe, unverified(), kWindowReceipt,
         Leaves{leaf()}, unverified(), "Probe failed.", hint, "ProbeError(code: 7)", kWindowReceipt, Leaves{leaf()}},
        {"leaves naming another window are dropped", probe, unverified(), kWindowReceipt,
         Leaves{leaf(kOtherWindowReceipt)}, unverified(), "Probe failed.", hint, "ProbeError(code: 7)",
         kWindowReceipt},
        {"a thrown capture-ownership diagnostic stays on the failure", std::make_exception_ptr(kOwnership),
         unverified(), kWindowReceipt, std::nullopt, unverified(), kOwnership.localizedDescription(), hint,
         kOwnership.description(), kWindowReceipt, std::nullopt, StandardErrorCode::captureFailed, kOwnership},
        {"a failure after a dispatch keeps the dispatch and gains the operation's hint", quietFailure, unverified(),
         kWindowReceipt, std::nullopt,
         Outcome::indeterminate(Route::bridge, kWindowEvents, Outcome::IndeterminateEvidence::completionUnknown,
                                Count::one()),
         "Capture refused.", hint, "Window gone.", kWindowReceipt, std::nullopt, StandardErrorCode::windowNotFound},
        {"a failure keeps its own hint and diagnostic; an uncounted step leaves the count unknown", ownerFailure,
         unverified(), kWindowReceipt, std::nullopt,
         Outcome::indeterminate(Route::bridge, kWindowEvents, Outcome::IndeterminateEvidence::completionUnknown,
                                std::nullopt),
         "Capture stalled.", "Wait for the owner.", "Capture stalled.", kWindowReceipt, std::nullopt,
         StandardErrorCode::captureFailed, kOwnership},
        {"a failure after nothing dispatched is attributed to the phase's target", quietFailure, noChange(),
         kWindowReceipt, std::nullopt, refusedOutcome(), "Capture refused.", std::nullopt, "Window gone.",
         kWindowReceipt, std::nullopt, StandardErrorCode::windowNotFound},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto preserved = Semantics::preservingFailure(c.error, c.after, c.receipt, c.leaves, "desktop observation");
        if (!c.outcome) {
            EXPECT_EQ(preserved, c.error);
            continue;
        }
        const auto* failure = platform::errorAs<DesktopActionFailure>(preserved);
        ASSERT_NE(failure, nullptr);
        EXPECT_EQ(failure->outcome(), *c.outcome);
        EXPECT_EQ(failure->message(), c.message);
        EXPECT_EQ(failure->hint(), c.hint);
        EXPECT_EQ(failure->causeDescription(), c.cause);
        EXPECT_EQ(failure->targetReceipt(), c.failureReceipt);
        EXPECT_EQ(failure->selectedLeafEvidence(), c.failureLeaves);
        EXPECT_EQ(failure->standardErrorCode(), c.code);
        EXPECT_EQ(failure->screenCaptureKitOwnershipDiagnostic(), c.diagnostic);
    }

    // The public forms pass the result's (or identity's) receipt; only the result passes leaves.
    const UIAutomationActionResult<> phase({}, unverified(), windowTarget(), Leaves{leaf()});
    const auto resultError = Semantics::preservingFailure(probe, phase, "desktop observation");
    const auto* fromResult = platform::errorAs<DesktopActionFailure>(resultError);
    ASSERT_NE(fromResult, nullptr);
    EXPECT_EQ(fromResult->targetReceipt(), kWindowReceipt);
    EXPECT_EQ(fromResult->selectedLeafEvidence(), Leaves{leaf()});
    const auto identityError =
        Semantics::preservingFailure(probe, MaybeOutcome(unverified()), MaybeIdentity(processTarget()), "capture");
    const auto* fromIdentity = platform::errorAs<DesktopActionFailure>(identityError);
    ASSERT_NE(fromIdentity, nullptr);
    EXPECT_EQ(fromIdentity->targetReceipt(), kProcessReceipt);
    EXPECT_EQ(fromIdentity->hint(), "Observe the target before retrying capture.");
}

} // namespace
} // namespace tovik::automation
