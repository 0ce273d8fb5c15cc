/*
 * Calls the static failure functions of DesktopObservationService directly, with hand-built
 * targets, requests and errors, so no capture runs. Most tests walk a table of named cases, each
 * changing little from a case that gives another result. Where an error must pass through, the
 * exception pointers themselves are compared, which also catches a copy with equal contents.
 */
#include <gtest/gtest.h>

#include <exception>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Core/Error.hpp"
#include "TovikAutomationKit/ObservationTargetsOcrAndAnnotation/DesktopObservationError.hpp"
#include "TovikAutomationKit/DesktopObservationPipeline/DesktopObservationService.hpp"
#include "TovikAutomationKit/DesktopObservationPipeline/ObservationActionTesting.hpp"
#include "TovikFoundation/SharedVocabulary/CaptureError.hpp"
#include "TovikFoundation/SharedVocabulary/DesktopActionFailure.hpp"
#include "TovikFoundation/SharedVocabulary/ScreenCaptureKitOwnershipDiagnostic.hpp"

namespace tovik::automation {
namespace {

using namespace testing;
using Service = DesktopObservationService;
using ProgressReceipt = DesktopObservationActionProgressReceipt;

// The failure an error pointer holds; a test failure when it holds something else.
const DesktopActionFailure* failureIn(const std::exception_ptr& error) {
    // Callers keep the exception pointer in a local while they read through the result. The
    // expectation here does not stop the test, so they assert on null themselves before using it.
    const auto* failure = platform::errorAs<DesktopActionFailure>(error);
    EXPECT_NE(failure, nullptr) << platform::descriptionOf(error);
    return failure;
}

// Walks the three results in order of strength: exact window, process, nothing.
TEST(DesktopObservationServiceFailureProjection, TargetIdentityIsTheExactWindowOnlyWhenCapturedAtItsBounds) {
    // Has to differ from kWindowBounds, or the cases built on it would take the exact-window path.
    const auto moved = platform::Rect(100, 200, 800, 600.5);
    struct Case {
        std::string name;
        ResolvedObservationTarget target;
        std::optional<DesktopTargetIdentity> identity;
    };
    // The context carries a focused element, yet the expected identity is the plain window target:
    // the function passes no focus on.
    auto focused = windowContext();
    focused.focusedElement = focusedField();
    // The first argument of windowContext is the captured bounds and the second the window's
    // bounds. Dropping or changing either one alone must lead to the process. The last four cases
    // break the process claim too, through the start identity, the identifier or the application,
    // so nothing is left to name.
    const std::vector<Case> cases = {
        {"captured at the window's bounds; the focus is not claimed", resolvedWindow(focused),
         windowTarget()},
        {"captured elsewhere falls back to the process", resolvedWindow(windowContext(moved)),
         processTarget()},
        {"window bounds unknown", resolvedWindow(windowContext(kWindowBounds, std::nullopt)),
         processTarget()},
        {"nothing captured", resolvedWindow(windowContext(std::nullopt)), processTarget()},
        {"no context", resolvedWindow(std::nullopt), processTarget()},
        {"no start identity", resolvedWindow(windowContext(moved), application(kPid, std::nullopt)),
         std::nullopt},
        {"process id 0", resolvedWindow(std::nullopt, application(0)), std::nullopt},
        {"negative process id", resolvedWindow(std::nullopt, application(-4)), std::nullopt},
        {"no application", resolvedWindow(std::nullopt, std::nullopt), std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Service::observationTargetIdentity(c.target), c.identity);
    }
}

// Starts from a popover that passes and then breaks one requirement at a time.
TEST(DesktopObservationServiceFailureProjection, WindowBackedPopoverNeedsAnExactOwnerGenerationReceipt) {
    const auto popover = ResolvedObservationKind::menubarPopover();
    // The application defaults to the matching one, so a case names it only when the application
    // is what it breaks.
    const auto withContext = [&](std::optional<WindowContext> context,
                                 std::optional<ApplicationIdentity> app = application()) {
        return resolvedWindow(std::move(context), std::move(app), popover);
    };
    // Each copy differs from the accepted context in a single field, so its refusal shows that
    // this field is compared.
    auto otherWindow = windowContext();
    otherWindow.windowMutationIdentity->windowID = kWindowID + 1;
    auto otherGeneration = windowContext();
    otherGeneration.windowMutationIdentity->ownerProcessStartIdentity = kStart + 1;
    auto otherOwner = windowContext();
    otherOwner.windowMutationIdentity->ownerProcessIdentifier = kPid + 1;

    // The baseline for the refusals below: without it, they could all fail for a reason the cases
    // share.
    EXPECT_NO_THROW(Service::validatePreCaptureObservationTarget(withContext(windowContext())));
    EXPECT_NO_THROW(
        Service::validatePreCaptureObservationTarget(ResolvedObservationTarget(popover, application())))
        << "a popover without window";
    // An ordinary window without any context passes, since the check applies to popovers alone.
    EXPECT_NO_THROW(Service::validatePreCaptureObservationTarget(resolvedWindow(std::nullopt)))
        << "not a popover";

    // The first three cases stop at an absent optional: the context, the identity inside it, the
    // captured bounds. The two about the application also show that a missing value is refused
    // before it is dereferenced.
    const std::vector<std::pair<std::string, ResolvedObservationTarget>> refused = {
        {"no context", withContext(std::nullopt)},
        {"no window identity", withContext(WindowContext())},
        {"nothing captured", withContext(windowContext(std::nullopt))},
        {"captured off the window's bounds", withContext(windowContext(platform::Rect(100, 200, 801, 600)))},
        {"another window", withContext(otherWindow)},
        {"another generation", withContext(otherGeneration)},
        {"another owner", withContext(otherOwner)},
        {"application without start identity", withContext(windowContext(), application(kPid, std::nullopt))},
        {"no application", withContext(windowContext(), std::nullopt)},
    };
    for (const auto& [name, target] : refused) {
        SCOPED_TRACE(name);
        const auto error =
            thrown<DesktopObservationError>([&] { Service::validatePreCaptureObservationTarget(target); });
        ASSERT_TRUE(error);
        // The detail is compared as well as the kind, because the same kind of error could carry
        // another reason.
        const auto* changed = error->as<DesktopObservationError::TargetChanged>();
        ASSERT_NE(changed, nullptr);
        EXPECT_EQ(changed->detail,
                  "the window-backed menu-bar popover had no exact pre-capture owner-generation receipt");
    }
}

// The stage failure keeps what it says about the action, while delivery, standard code and capture
// diagnostic are the observation's to decide.
TEST(DesktopObservationServiceFailureProjection, StageFailureSpeaksForTheCapturePipeline) {
    // The stage gets a diagnostic and a standard error code so that their absence after projection
    // proves they were dropped.
    const auto diagnostic = ScreenCaptureKitOwnershipDiagnostic(
        ScreenCaptureKitOwnershipDiagnostic::Kind::timedOut,
        ScreenCaptureKitOwnershipDiagnostic::Stage::entry, "Capture owner did not answer.");
    // Built without a receipt, which lets the fallback show in the first three cases. The count of
    // two differs from the default of one unit used for time-outs, so a lost count would be
    // noticed.
    const auto stage = DesktopActionFailure::make(unverified(Count::make(2)), "Detection failed.",
                                                  "Look again.", "AX timed out.", StandardErrorCode::timeout,
                                                  std::nullopt, Leaves{leaf()}, diagnostic)
                           .value();
    struct Case {
        std::string name;
        DesktopActionFailure stage;
        CaptureFocus focus;
        std::optional<DesktopTargetIdentity> fallback;
        std::optional<Receipt> receipt;
        Delivery delivery;
    };
    // Automatic focus is expected to report the foreground delivery, as foreground does. In the
    // last case the fallback is present but the stage already has a receipt for process kPid + 1,
    // which must not be overwritten.
    const std::vector<Case> cases = {
        {"exact-window fallback", stage, CaptureFocus::background, windowTarget(), kWindowReceipt,
         kBackgroundCapture},
        {"process fallback", stage, CaptureFocus::foreground, processTarget(), kProcessReceipt,
         kForegroundCapture},
        {"no fallback", stage, CaptureFocus::auto_, std::nullopt, std::nullopt, kForegroundCapture},
        {"the stage's own receipt wins", stage.attributed(Receipt{kPid + 1, kStart, 5}),
         CaptureFocus::background, windowTarget(), Receipt{kPid + 1, kStart, 5}, kBackgroundCapture},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto projected = Service::projectingPipelineFailure(std::make_exception_ptr(c.stage),
                                                                  observationRequest(c.focus), c.fallback);
        const auto* failure = failureIn(projected);
        ASSERT_NE(failure, nullptr);
        // Equal to the stage's outcome except for the delivery, which now follows the request's
        // focus.
        EXPECT_EQ(failure->outcome(), unverified(Count::make(2), c.delivery));
        EXPECT_EQ(failure->targetReceipt(), c.receipt);
        EXPECT_EQ(failure->message(), "Detection failed.");
        EXPECT_EQ(failure->hint(), "Look again.");
        EXPECT_EQ(failure->causeDescription(), "AX timed out.");
        EXPECT_EQ(failure->selectedLeafEvidence(), Leaves{leaf()});
        EXPECT_EQ(failure->standardErrorCode(), std::nullopt);
        EXPECT_EQ(failure->screenCaptureKitOwnershipDiagnostic(), std::nullopt);
    }
}

// An error that is no DesktopActionFailure says nothing about mutations, so the request alone
// decides whether it is rewritten.
TEST(DesktopObservationServiceFailureProjection, PlainErrorBecomesIndeterminateOnlyAfterPossibleWebFocus) {
    const auto error = std::make_exception_ptr(CaptureError::windowNotFound());
    // Capture stays in the background, which leaves web focus as the only possible mutation.
    const auto webFocus = observationRequest(CaptureFocus::background, DetectionMode::accessibility, true);
    const auto projected = Service::projectingPipelineFailure(error, webFocus, windowTarget());
    const auto* failure = failureIn(projected);
    ASSERT_NE(failure, nullptr);
    // The count is empty here, unlike the time-out rewrite, which falls back to one unit.
    EXPECT_EQ(failure->outcome(),
              Outcome::indeterminate(Route::local, kBackgroundCapture,
                                     Outcome::IndeterminateEvidence::completionUnknown, std::nullopt));
    EXPECT_EQ(failure->message(), "Web-focus detection failed after mutation dispatch became possible.");
    EXPECT_EQ(failure->hint(), "Observe the target before retrying with web focus enabled.");
    EXPECT_EQ(failure->causeDescription(), platform::localizedDescriptionOf(error));
    EXPECT_EQ(failure->targetReceipt(), kWindowReceipt);

    // Web focus without detection never reaches web content, and detection without web focus does
    // not touch it. The second request captures in the foreground, which shows that foreground
    // capture alone does not count in this function.
    for (const auto& request :
         {observationRequest(CaptureFocus::background, DetectionMode::none, true),
          observationRequest(CaptureFocus::foreground, DetectionMode::accessibility, false)}) {
        // Equality of exception pointers means the same exception object, so a rebuilt error with
        // the same text would fail.
        EXPECT_EQ(Service::projectingPipelineFailure(error, request, windowTarget()), error)
            << "the same error object";
    }
}

// Covers both sources of evidence, the progress receipt and, without one, the request itself.
TEST(DesktopObservationServiceFailureProjection,
     TimeOutIsIndeterminateOnlyWhenAConditionalMutationMayHaveRun) {
    // One shared error, so the cause text of each rewritten case can be compared with it at the
    // end.
    const auto timedOut = std::make_exception_ptr(CaptureError::detectionTimedOut(2.5));
    const auto background = observationRequest(CaptureFocus::background);
    const auto webFocus = observationRequest(CaptureFocus::background, DetectionMode::accessibility, true);
    const auto foreground = observationRequest(CaptureFocus::foreground);
    // Background capture without detection or web focus: the popover click is the only thing that
    // could have acted.
    const auto opensPopover =
        observationRequest(CaptureFocus::background, DetectionMode::none, false, popoverTarget(true));
    // Indeterminate counts as possibly dispatched, yet this outcome has neither delivery nor
    // count, so both must come from the defaults.
    const auto noDelivery = Outcome::indeterminate(
        Route::bridge, std::nullopt, Outcome::IndeterminateEvidence::responseLost, std::nullopt);
    struct Case {
        std::string name;
        std::exception_ptr error;
        DesktopObservationRequest request;
        std::optional<ProgressReceipt> progress;
        // Absent: the error passes unchanged.
        std::optional<Outcome> outcome;
        // The defaults let the cases that pass through, or that have no progress, leave the
        // receipt and leaves out.
        std::optional<Receipt> receipt = std::nullopt;
        std::optional<Leaves> leaves = std::nullopt;
    };
    // The first five cases come back unchanged. The read-only request does so despite its receipt,
    // because it has no mutation delivery, and web focus without a receipt is not enough by
    // itself. In the case of three units, the bridge route, window events and count come from the
    // receipt rather than the request. The last case takes only the bridge route from it and fills
    // in background capture and one unit.
    const std::vector<Case> cases = {
        {"another capture error", std::make_exception_ptr(CaptureError::windowNotFound()), foreground,
         std::nullopt, std::nullopt},
        {"cancellation", std::make_exception_ptr(platform::CancellationError()), foreground, std::nullopt,
         std::nullopt},
        {"read-only observation", timedOut, background,
         ProgressReceipt{unverified(), kWindowReceipt, std::nullopt}, std::nullopt},
        {"web focus that recorded nothing", timedOut, webFocus, std::nullopt, std::nullopt},
        {"a recorded phase that dispatched nothing", timedOut, foreground,
         ProgressReceipt{noChange(), kWindowReceipt, std::nullopt}, std::nullopt},
        {"foreground capture that recorded nothing", timedOut, foreground, std::nullopt,
         Outcome::indeterminate(Route::local, kForegroundCapture,
                                Outcome::IndeterminateEvidence::completionUnknown, Count::one())},
        {"popover click that recorded nothing", timedOut, opensPopover, std::nullopt,
         Outcome::indeterminate(Route::local, kBackgroundCapture,
                                Outcome::IndeterminateEvidence::completionUnknown, Count::one())},
        {"three units dispatched", timedOut, webFocus,
         ProgressReceipt{unverified(Count::make(3)), kWindowReceipt, Leaves{leaf()}},
         Outcome::indeterminate(Route::bridge, kWindowEvents,
                                Outcome::IndeterminateEvidence::completionUnknown, Count::make(3)),
         kWindowReceipt, Leaves{leaf()}},
        {"may have dispatched without count or delivery", timedOut, webFocus,
         ProgressReceipt{noDelivery, kProcessReceipt, std::nullopt},
         Outcome::indeterminate(Route::bridge, kBackgroundCapture,
                                Outcome::IndeterminateEvidence::completionUnknown, Count::one()),
         kProcessReceipt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto result = Service::failurePreservingConditionalTimeout(c.error, c.request, c.progress);
        // Must end the case here, since an unchanged error holds no DesktopActionFailure to
        // inspect.
        if (!c.outcome) {
            EXPECT_EQ(result, c.error) << "the same error object";
            continue;
        }
        const auto* failure = failureIn(result);
        ASSERT_NE(failure, nullptr);
        EXPECT_EQ(failure->outcome(), *c.outcome);
        EXPECT_EQ(failure->targetReceipt(), c.receipt);
        EXPECT_EQ(failure->selectedLeafEvidence(), c.leaves);
        EXPECT_EQ(failure->message(),
                  "Desktop observation timed out after a conditional mutation may have been dispatched.");
        EXPECT_EQ(failure->hint(),
                  "Observe the exact target before deciding whether to retry this observation.");
        // Comparing with the shared time-out holds for each case that gets this far, as the ones
        // with other errors expect no outcome.
        EXPECT_EQ(failure->causeDescription(), platform::localizedDescriptionOf(timedOut));
    }
}

} // namespace
} // namespace tovik::automation
