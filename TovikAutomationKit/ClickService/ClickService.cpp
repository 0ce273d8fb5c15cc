// What proves that each of the click service's inputs lands where it is aimed. Pointer events go
// through an input gate (platform::cg::InputGate), which runs the proof right before each of them.
//
// - The press, focus, show-menu or right click of the accessibility route (`performActionClick`):
//   an action on the live element resolved from the snapshot's element or the query, on its
//   application's lane; right before the mutation the generation and the exact window still hold.
// - Each event of a foreground click of a snapshot's element or of a query, of any count
//   (`performSyntheticClick`, `postForegroundClicks`): the hit test at the element's centre answers
//   the snapshot's application and window, or the live element itself, and, after the first press,
//   the element that press landed on (GlobalPointerHitProof::eachEvent); a click whose next press
//   is not proven stops there and counts the clicks that went out.
// - The long press of such an element (`performLongPress`): the same, right before the press
//   goes down and again before its release, which goes out whatever that finds; a hold whose point
//   changed under it is not claimed.
// - The clicks of a point the caller named in the foreground: what lay at the point when the
//   first press went out.
// - The focus aid's extra clicks above a foreground click of an element that is no control
//   (`nudgeTextInputFocusIfNeeded`, `focusAidProof`): the hit test answers a text input of the
//   clicked element's window that offers no press, with the element's identifier when it has one.
// - The click into an exact window of a background application (`SyntheticInputDriver`): a
//   positional accessibility action on the element hit inside that window's process, or pointer
//   events routed into that window, each proven to reach the window's identity and bounds.
// - The pixel focus of an exact window: the background input driver's focus of the element hit
//   there, proven to lie in that window afterwards.
// - The title-bar click that makes a background window key for keyboard input
//   (`BackgroundWindowKeyboardPreparation`): routed into that window, the window revalidated
//   before each of its events.

#include "TovikAutomationKit/ClickService/ClickService.hpp"

#include <chrono>

#include "Platform/Core/Error.hpp"
#include "Platform/Core/Precondition.hpp"
#include "TovikAutomationKit/InputDrivers/ActionInputDriver.hpp"
#include "TovikAutomationKit/WindowManagementAndFocus/AutomationElementResolver.hpp"
#include "TovikAutomationKit/ClickService/ClickServiceSupport.hpp"
#include "TovikAutomationKit/SnapshotStore/SnapshotManager.hpp"
#include "TovikAutomationKit/InputDrivers/BackgroundInputDriver.hpp"
#include "TovikAutomationKit/InputDrivers/SyntheticInputDriver.hpp"
#include "TovikAutomationKit/AutomationVocabulary/SystemIdentityResolver.hpp"

namespace tovik::automation {

using namespace click_service_detail;

namespace {

constexpr const char* kClickTabButtonSubrole = "AXTabButton";

} // namespace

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
    if (!operationFinalizer_)
        operationFinalizer_ = [] {};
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

ClickService::ClickService(std::shared_ptr<SnapshotManagerProtocol> snapshotManager,
                           UIInputPolicy inputPolicy)
    : ClickService(std::move(snapshotManager), std::move(inputPolicy), nullptr, nullptr, nullptr, nullptr,
                   nullptr, nullptr, nullptr, nullptr, nullptr) {}

DesktopActionFailure ClickService::clickPostDispatchFailure(const DesktopActionOutcome& outcome,
                                                            const std::string& message,
                                                            const std::exception_ptr& cause) {
    const std::string causeDescription = platform::localizedDescriptionOf(cause);
    if (auto failure = DesktopActionFailure::make(outcome, message, kClickObserveHint, causeDescription))
        return *failure;
    return DesktopActionFailure::indeterminate(DesktopActionOutcome::Route::local, outcome.delivery(),
                                               DesktopActionOutcome::IndeterminateEvidence::completionUnknown,
                                               outcome.dispatchState().unitCount(), message,
                                               kClickObserveHint, causeDescription);
}

bool ClickService::verifyTabSelection(const AutomationElementRepresenting& element,
                                      std::optional<std::int64_t> valueBefore, const RetrySleeper& pause) {
    if (element.subrole() != kClickTabButtonSubrole || valueBefore != 0)
        return false;
    pause(std::chrono::milliseconds(50));
    return element.subrole() == kClickTabButtonSubrole && clickIntegerValue(element) == 0;
}

} // namespace tovik::automation
