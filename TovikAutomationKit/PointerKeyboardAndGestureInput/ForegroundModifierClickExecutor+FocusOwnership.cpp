#include <exception>
#include <memory>
#include <optional>
#include <string>

#include "Platform/Core/Concurrency/MainActor.hpp"
#include "Platform/Core/Concurrency/Task.hpp"
#include "Platform/Core/Error.hpp"
#include "TovikAutomationKit/InputDrivers/ForegroundModifierClickError.hpp"
#include "TovikAutomationKit/PointerKeyboardAndGestureInput/ForegroundModifierClickExecutor.hpp"

namespace tovik::automation {

namespace {

using Executor = ForegroundModifierClickExecutor;
using Outcome = DesktopActionOutcome;
using SequenceStep = DesktopActionSequenceAccumulator::Step;

// The target guard's veto: nothing may be dispatched over the state it saw.
[[noreturn]] void loseTargetFocusOwnership(std::string message) {
    throw ModifierClickFocusOwnershipLossFailure(DesktopActionFailure::preDispatchRefusal(
        Outcome::Route::local, Outcome::RefusalReason::targetUnavailable, std::move(message), std::nullopt,
        std::nullopt, std::nullopt));
}

[[noreturn]] void loseRestorationOwnership() {
    throw ForegroundModifierClickError::focusRestorationOwnershipLost();
}

// The one step an accepted activation of the prior application stands for.
void recordRestorationActivation(DesktopActionSequenceAccumulator& sequence) {
    sequence.record(SequenceStep::dispatched(
        Outcome::Route::local,
        Outcome::Delivery{Outcome::Delivery::Mechanism::nativeFramework, Outcome::Delivery::Mode::foreground},
        Outcome::DispatchUnitCount::one()));
}

bool isModifierClickErrorCase(const std::exception_ptr& error, ForegroundModifierClickError::Case kind) {
    const auto* clickError = platform::errorAs<ForegroundModifierClickError>(error);
    return clickError != nullptr && clickError->kind() == kind;
}

} // namespace

bool Executor::tokenHolds(const SharedInputActivityToken& token) const {
    return dependencies_.sharedInputActivityToken() == token;
}

// A focused window of another process than the frontmost one is ambiguous: no observation.
std::optional<Executor::FocusObservation> Executor::currentTargetFocusObservation() const {
    const std::optional<ApplicationProcessIdentity> frontmost = dependencies_.currentFrontmostIdentity();
    if (!frontmost)
        return std::nullopt;
    std::optional<UIAutomationTarget::ExactWindow> focused = dependencies_.currentFocusedExactWindow();
    if (focused && focused->identity().processIdentity() != *frontmost)
        return std::nullopt;
    return FocusObservation{*frontmost, std::move(focused)};
}

std::optional<Executor::FocusObservation> Executor::currentFocusRestorationObservation() const {
    return currentTargetFocusObservation();
}

std::shared_ptr<FocusDispatchGuard>
Executor::makeTargetFocusGuard(const UIAutomationTarget::ExactWindow& exactWindow,
                               const TargetFocusObservation& targetObservation,
                               const SharedInputActivityToken& inputActivityToken,
                               const std::shared_ptr<TargetFocusOwnershipState>& ownership) const {
    const ApplicationProcessIdentity owner = exactWindow.identity().processIdentity();
    auto validateOwnership = [this, targetObservation, inputActivityToken, ownership](FocusDispatchStage) {
        if (!tokenHolds(inputActivityToken))
            loseTargetFocusOwnership("Modifier-click shared input changed before target focus dispatch.");
        const std::optional<FocusObservation> observation = currentTargetFocusObservation();
        if (!observation)
            loseTargetFocusOwnership(
                "Modifier-click prior foreground state changed before target focus dispatch.");
        if (!tokenHolds(inputActivityToken))
            loseTargetFocusOwnership(
                "Modifier-click shared input changed while observing target focus ownership.");
        if (*observation == targetObservation) {
            if (ownership->expected == targetObservation)
                throw ForegroundModifierClickError::focusTargetSatisfied();
            loseTargetFocusOwnership("Modifier-click target was focused by newer external state.");
        }
        if (*observation != ownership->expected)
            loseTargetFocusOwnership("Modifier-click foreground ownership changed during target focus.");
    };
    auto validateAcceptedActivation = [this, owner, inputActivityToken, ownership] {
        constexpr const char* changed =
            "Modifier-click foreground ownership changed during target activation.";
        if (!tokenHolds(inputActivityToken))
            loseTargetFocusOwnership(changed);
        const std::optional<FocusObservation> observation = currentTargetFocusObservation();
        if (!observation || !tokenHolds(inputActivityToken))
            loseTargetFocusOwnership(changed);
        if (*observation == ownership->expected)
            return;
        // The activation is taking effect.
        if (observation->frontmostProcess == owner &&
            observation->frontmostProcess != ownership->expected.frontmostProcess)
            return;
        loseTargetFocusOwnership("Modifier-click source focus changed during target activation.");
    };
    auto acceptedDispatch = [this, inputActivityToken, ownership](FocusDispatchStage stage) {
        if (stage != FocusDispatchStage::applicationActivation)
            return;
        ownership->hasAcceptedApplicationActivation = true;
        ownership->hasPendingApplicationActivation = true;
        if (!tokenHolds(inputActivityToken))
            loseTargetFocusOwnership("Modifier-click shared input changed during target activation.");
    };
    auto completeDispatch = [this, owner, targetObservation, inputActivityToken,
                             ownership](FocusDispatchStage stage) {
        if (!tokenHolds(inputActivityToken))
            loseTargetFocusOwnership(
                "Modifier-click shared input changed before verifying target focus ownership.");
        const std::optional<FocusObservation> observation = currentTargetFocusObservation();
        if (!observation)
            loseTargetFocusOwnership(
                "Modifier-click could not verify target-focus ownership after dispatch.");
        if (!tokenHolds(inputActivityToken))
            loseTargetFocusOwnership(
                "Modifier-click shared input changed while verifying target focus ownership.");
        bool accepted = false;
        switch (stage) {
        case FocusDispatchStage::applicationActivation:
            // An observation's focused window always belongs to its frontmost process.
            accepted = observation->frontmostProcess == owner;
            if (accepted)
                ownership->hasPendingApplicationActivation = false;
            break;
        case FocusDispatchStage::setMainWindow:
            accepted = *observation == ownership->expected || *observation == targetObservation;
            break;
        case FocusDispatchStage::raiseWindow:
            accepted = *observation == targetObservation;
            break;
        case FocusDispatchStage::spaceTransition:
        case FocusDispatchStage::unspecified:
            accepted = false;
            break;
        }
        if (!accepted)
            loseTargetFocusOwnership("Modifier-click target focus produced an ambiguous foreground state.");
        if (*observation == targetObservation) {
            ownership->hasPendingApplicationActivation = false;
            throw ForegroundModifierClickError::focusTargetSatisfied();
        }
        ownership->expected = *observation;
    };
    return std::make_shared<FocusDispatchGuard>(true, std::move(validateOwnership),
                                                std::move(validateAcceptedActivation),
                                                std::move(acceptedDispatch), std::move(completeDispatch));
}

std::shared_ptr<FocusDispatchGuard>
Executor::makeFocusRestorationGuard(const ModifierClickFocusRestorationContext& context,
                                    const FocusRestorationObservation& priorObservation,
                                    const std::shared_ptr<FocusRestorationOwnershipState>& ownership) const {
    const SharedInputActivityToken token = context.inputActivityToken;
    // Token, observation, token again: the observation every check starts from.
    auto observeOwned = [this, token] {
        if (!tokenHolds(token))
            loseRestorationOwnership();
        std::optional<FocusObservation> observation = currentFocusRestorationObservation();
        if (!observation || !tokenHolds(token))
            loseRestorationOwnership();
        return *observation;
    };
    auto validateOwnership = [observeOwned, priorObservation, ownership](FocusDispatchStage) {
        const FocusObservation observation = observeOwned();
        if (observation == priorObservation)
            throw ForegroundModifierClickError::focusRestorationSatisfied();
        if (observation != ownership->expected)
            loseRestorationOwnership();
    };
    auto validateAcceptedActivation = [observeOwned, priorObservation, ownership] {
        const FocusObservation observation = observeOwned();
        if (observation == ownership->expected)
            return;
        if (observation.frontmostProcess != priorObservation.frontmostProcess ||
            priorObservation.frontmostProcess == ownership->expected.frontmostProcess)
            loseRestorationOwnership();
        if (!observation.focusedWindow || observation == priorObservation)
            return;
        loseRestorationOwnership();
    };
    auto completeDispatch = [this, context, priorObservation, ownership](FocusDispatchStage stage) {
        completeFocusRestorationDispatch(stage, context, priorObservation, *ownership);
    };
    return std::make_shared<FocusDispatchGuard>(
        true, std::move(validateOwnership), std::move(validateAcceptedActivation), [](FocusDispatchStage) {},
        std::move(completeDispatch));
}

void Executor::completeFocusRestorationDispatch(FocusDispatchStage stage,
                                                const ModifierClickFocusRestorationContext& context,
                                                const FocusRestorationObservation& priorObservation,
                                                FocusRestorationOwnershipState& ownership) const {
    const SharedInputActivityToken& token = context.inputActivityToken;
    if (!tokenHolds(token))
        loseRestorationOwnership();
    const std::optional<FocusObservation> observation = currentFocusRestorationObservation();
    if (!observation || !tokenHolds(token))
        loseRestorationOwnership();
    bool accepted = false;
    switch (stage) {
    case FocusDispatchStage::applicationActivation:
        accepted = observation->frontmostProcess == priorObservation.frontmostProcess &&
                   ownership.expected.frontmostProcess != priorObservation.frontmostProcess &&
                   (!observation->focusedWindow || *observation == priorObservation);
        break;
    case FocusDispatchStage::setMainWindow:
    case FocusDispatchStage::raiseWindow:
        accepted = *observation == ownership.expected || *observation == priorObservation;
        break;
    case FocusDispatchStage::spaceTransition:
    case FocusDispatchStage::unspecified:
        accepted = false;
        break;
    }
    if (!accepted)
        loseRestorationOwnership();
    if (*observation == priorObservation)
        throw ForegroundModifierClickError::focusRestorationSatisfied();
    ownership.expected = *observation;
}

std::shared_ptr<FocusDispatchGuard>
Executor::makeApplicationRestorationGuard(const ModifierClickFocusRestorationContext& context) const {
    const SharedInputActivityToken token = context.inputActivityToken;
    const ApplicationProcessIdentity prior = context.priorProcess;
    const ApplicationProcessIdentity targetOwner = context.targetWindow.identity().processIdentity();
    auto accepted = std::make_shared<bool>(false);
    auto validateOwnership = [this, token, prior, targetOwner, accepted](FocusDispatchStage) {
        const std::optional<ApplicationProcessIdentity> frontmost =
            tokenHolds(token) ? dependencies_.currentFrontmostIdentity() : std::nullopt;
        if (!frontmost)
            loseRestorationOwnership();
        if (*frontmost == prior) {
            if (*accepted)
                return;
            throw ForegroundModifierClickError::focusRestorationBecameUnnecessary();
        }
        if (*frontmost != targetOwner)
            loseRestorationOwnership();
    };
    auto validateAcceptedActivation = [validateOwnership] {
        validateOwnership(FocusDispatchStage::applicationActivation);
    };
    auto acceptedDispatch = [accepted](FocusDispatchStage stage) {
        if (stage == FocusDispatchStage::applicationActivation)
            *accepted = true;
    };
    auto completeDispatch = [this, token, prior](FocusDispatchStage) {
        if (!tokenHolds(token) || dependencies_.currentFrontmostIdentity() != prior)
            loseRestorationOwnership();
    };
    return std::make_shared<FocusDispatchGuard>(false, std::move(validateOwnership),
                                                std::move(validateAcceptedActivation),
                                                std::move(acceptedDispatch), std::move(completeDispatch));
}

SharedDesktopRestorationStatus
Executor::restoreFocusIfOwned(const ModifierClickFocusRestorationContext& context,
                              DesktopActionSequenceAccumulator& sequence) {
    const ApplicationProcessIdentity targetOwner = context.targetWindow.identity().processIdentity();
    if (!context.priorWindow) {
        if (context.priorProcess == targetOwner)
            return SharedDesktopRestorationStatus::notNeeded;
        const std::optional<ApplicationProcessIdentity> frontmost = dependencies_.currentFrontmostIdentity();
        if (!frontmost)
            return SharedDesktopRestorationStatus::preservedNewerState;
        if (*frontmost == context.priorProcess)
            return SharedDesktopRestorationStatus::notNeeded;
        if (*frontmost == targetOwner)
            return restoreApplication(context, sequence);
        return SharedDesktopRestorationStatus::preservedNewerState;
    }
    const UIAutomationTarget::ExactWindow& priorWindow = *context.priorWindow;
    if (dependencies_.currentFocusedExactWindow() == priorWindow)
        return SharedDesktopRestorationStatus::notNeeded;
    // Focus has since moved away from both.
    if (priorWindow == context.targetWindow)
        return SharedDesktopRestorationStatus::preservedNewerState;
    const std::optional<FocusObservation> observation = currentFocusRestorationObservation();
    if (!observation)
        throw ForegroundModifierClickError::focusRestorationUnverified();
    if (*observation != FocusObservation{targetOwner, context.targetWindow} &&
        *observation != context.ownedTargetFocus)
        return SharedDesktopRestorationStatus::preservedNewerState;

    const FocusRestorationObservation priorObservation{priorWindow.identity().processIdentity(), priorWindow};
    auto ownership =
        std::make_shared<FocusRestorationOwnershipState>(FocusRestorationOwnershipState{*observation});
    std::optional<Outcome> outcome;
    try {
        outcome = dependencies_.restoreExactWindow(
            priorWindow, makeFocusRestorationGuard(context, priorObservation, ownership));
    } catch (const FocusRestorationOwnershipLoss& loss) {
        if (loss.partialOutcome)
            sequence.record(
                SequenceStep::reportedOutcome(*loss.partialOutcome, Outcome::DispatchUnitCount::one()));
        return SharedDesktopRestorationStatus::preservedNewerState;
    } catch (const ForegroundModifierClickError& error) {
        if (error.kind() == ForegroundModifierClickError::Case::focusRestorationOwnershipLost)
            return SharedDesktopRestorationStatus::preservedNewerState;
        if (error.kind() == ForegroundModifierClickError::Case::focusRestorationBecameUnnecessary)
            return SharedDesktopRestorationStatus::notNeeded;
        throw;
    }
    sequence.record(SequenceStep::reportedOutcome(*outcome, Outcome::DispatchUnitCount::one()));
    if (!outcome->isConfirmed())
        throw ForegroundModifierClickError::focusRestorationUnverified();
    if (dependencies_.currentFocusedExactWindow() != priorWindow)
        throw ForegroundModifierClickError::focusRestorationUnverified();
    return SharedDesktopRestorationStatus::restored;
}

SharedDesktopRestorationStatus
Executor::restoreApplication(const ModifierClickFocusRestorationContext& context,
                             DesktopActionSequenceAccumulator& sequence) {
    const std::shared_ptr<FocusDispatchGuard> guard = makeApplicationRestorationGuard(context);
    bool activated = false;
    try {
        activated = dependencies_.activate(context.priorProcess, guard);
    } catch (...) {
        const std::exception_ptr error = std::current_exception();
        const bool acceptedActivation = guard->acceptedApplicationActivationDispatch;
        if (isModifierClickErrorCase(error,
                                     ForegroundModifierClickError::Case::focusRestorationOwnershipLost)) {
            if (!acceptedActivation)
                return SharedDesktopRestorationStatus::preservedNewerState;
            recordRestorationActivation(sequence);
            throw ForegroundModifierClickError::focusRestorationUnverified();
        }
        if (isModifierClickErrorCase(error,
                                     ForegroundModifierClickError::Case::focusRestorationBecameUnnecessary))
            return SharedDesktopRestorationStatus::notNeeded;
        if (platform::errorAs<platform::CancellationError>(error) != nullptr && !acceptedActivation)
            throw DesktopActionFailure::preDispatchRefusal(
                Outcome::Route::local, Outcome::RefusalReason::requestCancelled,
                "Modifier-click focus restoration was cancelled before activation dispatch.", std::nullopt,
                std::nullopt, std::nullopt);
        throw;
    }
    if (activated) {
        recordRestorationActivation(sequence);
        if (dependencies_.currentFrontmostIdentity() == context.priorProcess)
            return SharedDesktopRestorationStatus::restored;
        throw ForegroundModifierClickError::focusRestorationUnverified();
    }
    if (guard->acceptedApplicationActivationDispatch) {
        recordRestorationActivation(sequence);
        throw ForegroundModifierClickError::focusRestorationUnverified();
    }
    throw DesktopActionFailure::preDispatchRefusal(
        Outcome::Route::local, Outcome::RefusalReason::targetUnavailable,
        "Modifier-click focus restoration activation was rejected before dispatch.", std::nullopt,
        std::nullopt, std::nullopt);
}

// The restoration runs in a task of its own that the caller's cancellation does not reach and
// is joined while the caller still holds the lane, so a request cancelled during the click
// still puts the desktop back.
Executor::ModifierClickFocusRestorationAttempt
Executor::restoreFocusAcrossCancellationBoundary(const ModifierClickFocusRestorationContext& context) {
    const auto restoration = platform::Task<ModifierClickFocusRestorationAttempt>::unstructured([this,
                                                                                                 context] {
        return platform::MainActor::run([&] {
            DesktopActionSequenceAccumulator sequence = context.sequence;
            try {
                const SharedDesktopRestorationStatus status = restoreFocusIfOwned(context, sequence);
                return ModifierClickFocusRestorationAttempt{status, nullptr, sequence};
            } catch (...) {
                return ModifierClickFocusRestorationAttempt{std::nullopt, std::current_exception(), sequence};
            }
        });
    });
    return restoration.value();
}

} // namespace tovik::automation
