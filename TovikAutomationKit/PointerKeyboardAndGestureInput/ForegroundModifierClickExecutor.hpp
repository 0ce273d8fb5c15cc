#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Platform/Core/Error.hpp"
#include "Platform/Core/Geometry.hpp"
#include "Platform/Desktop/InputGate.hpp"
#include "TovikAutomationKit/AutomationVocabulary/ApplicationProcessIdentity.hpp"
#include "TovikAutomationKit/AutomationVocabulary/WindowMutationIdentity.hpp"
#include "TovikAutomationKit/DesktopOperationLanes/DesktopOperationLaneCoordinator.hpp"
#include "TovikAutomationKit/InputDrivers/BackgroundInputDriver.hpp"
#include "TovikAutomationKit/InputDrivers/SharedInputActivityToken.hpp"
#include "TovikAutomationKit/AutomationVocabulary/ForegroundModifierClickRequest.hpp"
#include "TovikAutomationKit/AutomationVocabulary/ForegroundModifierClickResult.hpp"
#include "TovikAutomationKit/AutomationVocabulary/PointerModifier.hpp"
#include "TovikAutomationKit/AutomationVocabulary/SharedDesktopRestorationStatus.hpp"
#include "TovikAutomationKit/AutomationVocabulary/UIAutomationActionResult.hpp"
#include "TovikAutomationKit/AutomationVocabulary/UIAutomationTarget.hpp"
#include "TovikAutomationKit/WindowIdentitySpacesAndTracking/FocusDispatchGuard.hpp"
#include "TovikFoundation/SharedVocabulary/ClickType.hpp"
#include "TovikFoundation/SharedVocabulary/DesktopActionFailure.hpp"
#include "TovikFoundation/SharedVocabulary/DesktopActionOutcome.hpp"
#include "TovikFoundation/SharedVocabulary/DesktopActionSequenceAccumulator.hpp"

namespace tovik::automation {

// A failure caused by losing the desktop to newer state: nothing may be restored over it.
// Each carries one canonical failure; its description is the failure's message.
#define TOVIK_MODIFIER_CLICK_LOSS_FAILURE(Name)                                                              \
    class Name final : public platform::Error {                                                              \
    public:                                                                                                  \
        explicit Name(DesktopActionFailure failure_) : failure(std::move(failure_)) {}                       \
        DesktopActionFailure failure;                                                                        \
        std::optional<std::string> errorDescription() const override { return failure.message(); }           \
    };
// Raised by the target-focus guard.
TOVIK_MODIFIER_CLICK_LOSS_FAILURE(ModifierClickFocusOwnershipLossFailure)
// Shared input changed right before the click.
TOVIK_MODIFIER_CLICK_LOSS_FAILURE(ModifierClickInputActivityLossFailure)
// The window or the receiver under the point changed right before the click.
TOVIK_MODIFIER_CLICK_LOSS_FAILURE(ModifierClickPointerRouteLossFailure)
// The session did not count the click's mouse-ups and modifier key-ups in time.
TOVIK_MODIFIER_CLICK_LOSS_FAILURE(ModifierClickDispatchBarrierFailure)
#undef TOVIK_MODIFIER_CLICK_LOSS_FAILURE

// Thrown by a window restoration whose guard saw newer foreground state; the outcome, when
// present, accounts for what the restoration had already dispatched.
class FocusRestorationOwnershipLoss final : public platform::Error {
public:
    explicit FocusRestorationOwnershipLoss(std::optional<DesktopActionOutcome> partialOutcome_)
        : partialOutcome(std::move(partialOutcome_)) {}
    std::optional<DesktopActionOutcome> partialOutcome;
    std::optional<std::string> errorDescription() const override {
        return "Newer foreground state replaced Tovik's target before restoration dispatch.";
    }
};

// A click with held Command, Shift or Option posted as real session events: it brings one exact
// window to the front, clicks, and puts the cursor and the prior window or application back,
// but only while every observation still shows the state the click itself left behind; newer
// state is reported as preserved, never overwritten. Main-bound; keeps no state between calls.
class ForegroundModifierClickExecutor {
public:
    using FocusOperation = std::function<DesktopActionOutcome(const UIAutomationTarget::ExactWindow&,
                                                              const std::shared_ptr<FocusDispatchGuard>&)>;
    // Posts the prepared events through a gate with `proof`, run right before each of them, and
    // waits until the session has seen them.
    using PreparedClick = std::function<DesktopActionOutcome(const platform::cg::InputGate::Proof& proof)>;

    // Everything the executor does to the desktop, all on the main thread.
    struct Dependencies {
        FocusOperation focusExactWindow;
        // Throws `FocusRestorationOwnershipLoss` when newer state took over.
        FocusOperation restoreExactWindow;
        std::function<std::optional<ApplicationProcessIdentity>()> currentFrontmostIdentity;
        std::function<std::optional<UIAutomationTarget::ExactWindow>()> currentFocusedExactWindow;
        // True when exactly that generation became frontmost.
        std::function<bool(const ApplicationProcessIdentity&, const std::shared_ptr<FocusDispatchGuard>&)>
            activate;
        std::function<std::optional<platform::Point>()> currentCursorLocation;
        // Not called here; the owned cursor restoration is built on it.
        std::function<void(platform::Point)> moveCursor;
        std::function<SharedInputActivityToken()> sharedInputActivityToken;
        std::function<SharedDesktopRestorationStatus(platform::Point original, platform::Point lastWritten,
                                                     const SharedInputActivityToken&)>
            restoreCursor;
        // Builds every event before anything is focused.
        std::function<PreparedClick(platform::Point, ClickType, const std::vector<PointerModifier>&)>
            prepareClick;
        // Callable from any thread.
        std::function<bool(const WindowMutationIdentity&, const platform::Rect&)> validateExactWindow;
        std::function<std::optional<BackgroundInputDriver::MouseWindowRouteCandidate>(platform::Point,
                                                                                      std::uint32_t)>
            exactWindowRouteAtPoint;
        std::function<std::optional<BackgroundInputDriver::PointerReceiverIdentity>(platform::Point)>
            pointerReceiverAtPoint;
    };

    // What the click attempt left behind.
    struct ClickAttempt {
        DesktopActionSequenceAccumulator sequence;
        // The token the session should show after the attempt.
        std::optional<SharedInputActivityToken> expectedInputActivity;
        std::exception_ptr attemptError;
        std::optional<platform::Point> cursorBeforeClick;
        bool cursorUntouched = false;
        bool clickMayHaveDispatched = false;
        bool cursorRestorationAllowed = true;
    };

    // One frontmost process and its focused window, as the guards compare them.
    struct FocusObservation {
        ApplicationProcessIdentity frontmostProcess;
        std::optional<UIAutomationTarget::ExactWindow> focusedWindow;
        friend bool operator==(const FocusObservation&, const FocusObservation&) = default;
    };
    using TargetFocusObservation = FocusObservation;
    using FocusRestorationObservation = FocusObservation;

    // Shared by the four target-guard checks and read by the executor after a failed focus.
    struct TargetFocusOwnershipState {
        TargetFocusObservation expected;
        bool hasAcceptedApplicationActivation = false;
        bool hasPendingApplicationActivation = false;
    };
    struct FocusRestorationOwnershipState {
        FocusRestorationObservation expected;
    };

    struct ModifierClickFocusRestorationContext {
        ApplicationProcessIdentity priorProcess;
        std::optional<UIAutomationTarget::ExactWindow> priorWindow;
        UIAutomationTarget::ExactWindow targetWindow;
        // The target guard's last owned observation.
        TargetFocusObservation ownedTargetFocus;
        // The token the session must still show.
        SharedInputActivityToken inputActivityToken;
        DesktopActionSequenceAccumulator sequence;
    };
    struct ModifierClickFocusRestorationAttempt {
        std::optional<SharedDesktopRestorationStatus> status;
        std::exception_ptr error;
        DesktopActionSequenceAccumulator sequence;
    };

    ForegroundModifierClickExecutor(DesktopOperationLaneCoordinator& laneCoordinator,
                                    Dependencies dependencies);

    // Holds the global lane for writing for the whole sequence, restorations included. Returns
    // only when everything, both restorations too, ended without a failure; otherwise throws one
    // `DesktopActionFailure` that accounts for every dispatch (or a lane or stale-receipt error).
    UIAutomationActionResult<ForegroundModifierClickResult>
    execute(const ForegroundModifierClickRequest& request);

private:
    // Reaches the focus restoration directly: the executor itself always captures a prior window.
    friend struct ForegroundModifierClickExecutorTestAccess;
    using CleanupFailures = std::vector<std::pair<std::string, DesktopActionFailure>>;

    UIAutomationActionResult<ForegroundModifierClickResult>
    executeOwned(const ForegroundModifierClickRequest& request,
                 const UIAutomationTarget::ExactWindow& target);
    void validate(const ForegroundModifierClickRequest& request,
                  const UIAutomationTarget::ExactWindow& exactWindow);
    PreparedClick prepareClickBeforeForegroundSetup(const ForegroundModifierClickRequest& request);
    SharedInputActivityToken requireReleasedInputActivity();
    ClickAttempt attemptClick(const ForegroundModifierClickRequest& request,
                              const UIAutomationTarget::ExactWindow& exactWindow,
                              const PreparedClick& preparedClick,
                              const std::optional<SharedInputActivityToken>& inputActivityToken,
                              DesktopActionSequenceAccumulator sequence);
    void validateFinalPointerRoute(const ForegroundModifierClickRequest& request);
    // The proof of each event of the click: the exact window still holds the foreground, and for
    // a pointer event its route at the point is still the one validated.
    platform::cg::InputGate::Proof clickEventProof(const ForegroundModifierClickRequest& request,
                                                   const UIAutomationTarget::ExactWindow& exactWindow);
    [[noreturn]] void requireSuccessfulCleanupAndAction(CleanupFailures cleanupFailures,
                                                        const std::exception_ptr& primaryFailure,
                                                        const DesktopActionSequenceAccumulator& sequence);
    static DesktopActionFailure primaryActionFailure(const std::exception_ptr& error);
    static std::exception_ptr acceptedActivationFailure(const std::exception_ptr& error,
                                                        DesktopActionSequenceAccumulator& sequence);
    // The focus restoration's error as the cleanup failure "Focus restoration".
    static DesktopActionFailure focusRestorationCleanupFailure(const std::exception_ptr& error,
                                                               bool recordedAStep);

    // ---- Focus ownership and restoration (+FocusOwnership.cpp)
    std::optional<FocusObservation> currentTargetFocusObservation() const;
    std::optional<FocusObservation> currentFocusRestorationObservation() const;
    std::shared_ptr<FocusDispatchGuard>
    makeTargetFocusGuard(const UIAutomationTarget::ExactWindow& exactWindow,
                         const TargetFocusObservation& targetObservation,
                         const SharedInputActivityToken& inputActivityToken,
                         const std::shared_ptr<TargetFocusOwnershipState>& ownership) const;
    std::shared_ptr<FocusDispatchGuard>
    makeFocusRestorationGuard(const ModifierClickFocusRestorationContext& context,
                              const FocusRestorationObservation& priorObservation,
                              const std::shared_ptr<FocusRestorationOwnershipState>& ownership) const;
    void completeFocusRestorationDispatch(FocusDispatchStage stage,
                                          const ModifierClickFocusRestorationContext& context,
                                          const FocusRestorationObservation& priorObservation,
                                          FocusRestorationOwnershipState& ownership) const;
    std::shared_ptr<FocusDispatchGuard>
    makeApplicationRestorationGuard(const ModifierClickFocusRestorationContext& context) const;
    SharedDesktopRestorationStatus restoreFocusIfOwned(const ModifierClickFocusRestorationContext& context,
                                                       DesktopActionSequenceAccumulator& sequence);
    SharedDesktopRestorationStatus restoreApplication(const ModifierClickFocusRestorationContext& context,
                                                      DesktopActionSequenceAccumulator& sequence);
    ModifierClickFocusRestorationAttempt
    restoreFocusAcrossCancellationBoundary(const ModifierClickFocusRestorationContext& context);
    bool tokenHolds(const SharedInputActivityToken& token) const;

    DesktopOperationLaneCoordinator& laneCoordinator_;
    Dependencies dependencies_;
};

} // namespace tovik::automation
