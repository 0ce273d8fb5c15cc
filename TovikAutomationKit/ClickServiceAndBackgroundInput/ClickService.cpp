/*
 * Assembles a click service from replaceable collaborators and supplies two static helpers for
 * judging a click after it was sent. The long constructor takes drivers, validators and callbacks,
 * and puts the real system-backed version wherever the caller passed nothing; the short one
 * delegates to it. After construction each of these members is set, so code using them needs no
 * null check. Failures raised after dispatch go through one function that ties them to the outcome
 * reached so far.
 */
#include "TovikAutomationKit/ClickServiceAndBackgroundInput/ClickService.hpp"

#include <chrono>

#include "Platform/Core/Error.hpp"
#include "Platform/Core/Precondition.hpp"
#include "TovikAutomationKit/AccessibilityReadingAndActionInput/ActionInputDriver.hpp"
#include "TovikAutomationKit/AccessibilityReadingAndActionInput/AutomationElementResolver.hpp"
#include "TovikAutomationKit/ClickServiceAndBackgroundInput/ClickServiceSupport.hpp"
#include "TovikAutomationKit/SnapshotStore/SnapshotManager.hpp"
#include "TovikAutomationKit/TypingAndInputDrivers/BackgroundInputDriver.hpp"
#include "TovikAutomationKit/TypingAndInputDrivers/SyntheticInputDriver.hpp"
#include "TovikAutomationKit/WindowIdentitySpacesAndTracking/SystemIdentityResolver.hpp"

namespace tovik::automation {

using namespace click_service_detail;

namespace {

// Accessibility subrole that marks an element as a tab; verifyTabSelection compares it exactly, so
// other elements drop out there.
constexpr const char* kClickTabButtonSubrole = "AXTabButton";

} // namespace

// A null pointer or empty callback is a request for the default, which lets a test replace one
// collaborator and keep the rest. The snapshot manager gets its default in the initialiser list,
// the others in the body. The input policy has no fallback and is stored as given.
ClickService::ClickService(std::shared_ptr<SnapshotManagerProtocol> snapshotManager,
                           UIInputPolicy inputPolicy,
                           std::shared_ptr<const ActionInputDriving> actionInputDriver,
                           std::shared_ptr<SyntheticInputDriving> syntheticInputDriver,
                           std::shared_ptr<const AutomationElementResolving> automationElementResolver,
                           ExactWindowIdentityValidator exactWindowIdentityValidator,
                           ProcessStartIdentityProvider processStartIdentityProvider,
                           std::shared_ptr<const DesktopOperationExecutor> desktopOperationExecutor,
                           OperationFinalizer operationFinalizer, TabSelectionVerifier tabSelectionVerifier,
                           ExactWindowPixelFocusExecutor exactWindowPixelFocusExecutor, RetrySleeper pause)
    : logger_("app.tovik.core", "ClickService"),
      snapshotManager_(snapshotManager ? std::move(snapshotManager) : std::make_shared<SnapshotManager>()),
      inputPolicy_(std::move(inputPolicy)), actionInputDriver_(std::move(actionInputDriver)),
      syntheticInputDriver_(std::move(syntheticInputDriver)),
      automationElementResolver_(std::move(automationElementResolver)),
      exactWindowIdentityValidator_(std::move(exactWindowIdentityValidator)),
      processStartIdentityProvider_(std::move(processStartIdentityProvider)),
      desktopOperationExecutor_(std::move(desktopOperationExecutor)),
      operationFinalizer_(std::move(operationFinalizer)),
      tabSelectionVerifier_(std::move(tabSelectionVerifier)),
      exactWindowPixelFocusExecutor_(std::move(exactWindowPixelFocusExecutor)), pause_(std::move(pause)) {
    if (!actionInputDriver_)
        actionInputDriver_ = std::make_shared<ActionInputDriver>();
    if (!syntheticInputDriver_)
        syntheticInputDriver_ = std::make_shared<SyntheticInputDriver>();
    if (!automationElementResolver_)
        automationElementResolver_ = std::make_shared<AutomationElementResolver>();
    if (!exactWindowIdentityValidator_)
        exactWindowIdentityValidator_ = [](const WindowMutationIdentity& identity,
                                           const platform::Rect& bounds) {
            return SystemIdentityResolver::validateWindowMutationIdentity(identity, bounds);
        };
    if (!processStartIdentityProvider_)
        processStartIdentityProvider_ = [](std::int32_t pid) {
            return SystemIdentityResolver::processStartIdentity(pid);
        };
    if (!desktopOperationExecutor_)
        desktopOperationExecutor_ = std::make_shared<DesktopOperationExecutor>();
    // The default finalizer does nothing, so it can be called without first testing whether one
    // was supplied.
    if (!operationFinalizer_)
        operationFinalizer_ = [] {};
    // This must stay ahead of the tab verifier's default, which copies pause_ into its lambda.
    // With the two blocks swapped, the lambda would keep an empty sleeper even though pause_ is
    // filled in later.
    if (!pause_)
        pause_ = RetryHandler::taskSleeper();
    if (!tabSelectionVerifier_)
        tabSelectionVerifier_ = [pause = pause_](const AutomationElementRepresenting& element,
                                                 std::optional<std::int64_t> valueBefore) {
            return verifyTabSelection(element, valueBefore, pause);
        };
    if (!exactWindowPixelFocusExecutor_)
        exactWindowPixelFocusExecutor_ = [](platform::Point at,
                                            const UIAutomationTarget::ExactWindow& exactWindow) {
            return BackgroundInputDriver::focus(at, exactWindow);
        };
}

// Passes null for the collaborators, so the defaults are chosen in one place, the body of the
// other constructor.
ClickService::ClickService(std::shared_ptr<SnapshotManagerProtocol> snapshotManager,
                           UIInputPolicy inputPolicy)
    : ClickService(std::move(snapshotManager), std::move(inputPolicy), nullptr, nullptr, nullptr, nullptr,
                   nullptr, nullptr, nullptr, nullptr, nullptr) {}

// Builds the error for a click that failed once input may already have gone out. The text of the
// causing exception is kept as a separate description beside the message, and both paths carry the
// hint to observe the target before retrying.
DesktopActionFailure ClickService::clickPostDispatchFailure(const DesktopActionOutcome& outcome,
                                                            const std::string& message,
                                                            const std::exception_ptr& cause) {
    const std::string causeDescription = platform::localizedDescriptionOf(cause);
    // make() yields nothing when it cannot form a failure from this outcome. The fallback then
    // reports an indeterminate result with completion unknown, keeping the delivery and unit count
    // of the outcome but naming the local route.
    if (auto failure = DesktopActionFailure::make(outcome, message, kClickObserveHint, causeDescription))
        return *failure;
    return DesktopActionFailure::indeterminate(DesktopActionOutcome::Route::local, outcome.delivery(),
                                               DesktopActionOutcome::IndeterminateEvidence::completionUnknown,
                                               outcome.dispatchState().unitCount(), message,
                                               kClickObserveHint, causeDescription);
}

bool ClickService::verifyTabSelection(const AutomationElementRepresenting& element,
                                      std::optional<std::int64_t> valueBefore, const RetrySleeper& pause) {
    // An empty valueBefore also compares unequal to 0, so an unreadable earlier value ends here
    // just like a value of 1. Leaving at this point also spares those elements the wait below.
    if (element.subrole() != kClickTabButtonSubrole || valueBefore != 0)
        return false;
    // The wait goes through the injected sleeper, so a test can pass one that returns at once.
    pause(std::chrono::milliseconds(50));
    return element.subrole() == kClickTabButtonSubrole && clickIntegerValue(element) == 0;
}

} // namespace tovik::automation
