#include "TovikBridge/BridgeServerCoreAndEmbeddedRuntime/TovikBridgeServer.hpp"
#include "TovikBridge/BridgeServerCoreAndEmbeddedRuntime/TovikBridgeDispatchRefusal.hpp"

#include <limits>

#include "TovikAutomationKit/AutomationVocabulary/WindowManagementFocusProofProviding.hpp"
#include "TovikBridge/CodeSignatureTrustAndHostListener/TovikBridgeRequestContext.hpp"

namespace tovik::bridge {

namespace {

using Request = TovikBridgeRequest;
using WindowRequestOutcome = DesktopActionOutcome;
using WindowRequestRoute = DesktopActionOutcome::Route;
using WindowRequestReason = DesktopActionOutcome::RefusalReason;

bool windowRequestsAttested() {
    return TovikBridgeRequestContext::usesAttestedOperationResultSemantics().get();
}

bool windowRequestRefusedBeforeDispatch(const WindowRequestOutcome& outcome) {
    return outcome.state() == WindowRequestOutcome::State::refused &&
           outcome.dispatchState().is<WindowRequestOutcome::DispatchState::None>();
}

DesktopActionFailure windowRequestRefusal(WindowRequestReason reason, std::string message, std::string hint) {
    return DesktopActionFailure::preDispatchRefusal(WindowRequestRoute::local, reason, std::move(message),
                                                    std::move(hint), std::nullopt, std::nullopt);
}

} // namespace

automation::WindowMutationIdentity TovikBridgeServer::requireWindowMutationReceipt(
    const std::optional<automation::WindowMutationIdentity>& expectedIdentity,
    TovikBridgeOperation operation) {
    if (!expectedIdentity || !expectedIdentity->capturedBounds)
        throw hostRefusalBeforeDispatch(
            TovikBridgeErrorCode::invalidRequest,
            "Operation " + std::string(platform::rawValue(operation)) +
                " requires a process-generation window mutation receipt with capture-time bounds");
    return *expectedIdentity;
}

DesktopActionOutcome
TovikBridgeServer::requireCurrentWindowOutcome(const std::optional<DesktopActionOutcome>& outcome,
                                               const std::string& operation) {
    if (outcome)
        return *outcome;
    throw DesktopActionFailure::indeterminate(
        WindowRequestRoute::local, std::nullopt,
        WindowRequestOutcome::IndeterminateEvidence::completionUnknown, std::nullopt,
        "The " + operation + " provider returned without a canonical action outcome.",
        "Observe the exact window before retrying and update the runtime host.", std::nullopt);
}

std::shared_ptr<automation::WindowManagementActionResultProviding>
TovikBridgeServer::requireCurrentWindowActionResults(
    const std::shared_ptr<automation::WindowManagementServiceProtocol>& windows) {
    if (auto results = std::dynamic_pointer_cast<automation::WindowManagementActionResultProviding>(windows))
        return results;
    throw windowRequestRefusal(WindowRequestReason::runtimeIncompatible,
                               "The window service cannot return canonical close execution results.",
                               "Update the runtime host before retrying this exact close request.");
}

bool TovikBridgeServer::validatesCurrentWindowMutationIdentity(
    const automation::WindowMutationIdentity& identity) const {
    // Range-checked before narrowing, so an id that would wrap never names another window.
    if (identity.windowID < 0 || identity.windowID > std::numeric_limits<std::uint32_t>::max())
        return false;
    if (!identity.capturedBounds)
        return false;
    const auto windowID = static_cast<std::uint32_t>(identity.windowID);
    const std::optional<std::int32_t> owner = windowOwnerProcessIdentifierProvider_(windowID);
    if (!owner || *owner != identity.ownerProcessIdentifier)
        return false;
    const std::optional<std::uint64_t> start = processStartIdentityProvider_(*owner);
    if (!start || *start != identity.ownerProcessStartIdentity)
        return false;
    const std::optional<platform::Rect> bounds = windowBoundsProvider_(windowID);
    return bounds && *bounds == *identity.capturedBounds;
}

TovikBridgeHandledResponse
TovikBridgeServer::recordedWindowMutation(TovikBridgeResponse response,
                                          const std::optional<DesktopActionOutcome>& outcome) {
    if (!outcome)
        return readResponse(std::move(response));
    if (windowRequestsAttested() && windowRequestRefusedBeforeDispatch(*outcome))
        // A refused outcome is never confirmed, so it always makes a failure.
        throw *DesktopActionFailure::make(*outcome, "The desktop action was refused before dispatch.",
                                          "Follow the canonical refusal metadata before retrying.");
    return TovikBridgeHandledResponse{
        std::move(response),
        TovikBridgeHandledResponse::Mutation{*outcome, TargetDisposition::requestPinned()}, std::nullopt,
        std::nullopt};
}

#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
// GCC 12 false positive: it loses which alternative of a WindowTarget a case factory moved twice.
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
TovikBridgeHandledResponse
TovikBridgeServer::handleWindowFocus(const TovikBridgeWindowTargetRequest& request) {
    const auto& windows = services_->windows();
    if (!request.expectedIdentity) {
        if (windowRequestsAttested())
            throw windowRequestRefusal(
                WindowRequestReason::invalidRequest,
                "Current window focus requires an exact process-generation target receipt.",
                "List windows again and retry with one exact window ID.");
        windows->focusWindow(request.target);
        return readResponse(TovikBridgeResponse::ok());
    }
    const automation::WindowMutationIdentity identity =
        requireWindowMutationReceipt(request.expectedIdentity, TovikBridgeOperation::focusWindow);
    const auto* selected = request.target.as<automation::WindowTarget::WindowId>();
    if (selected == nullptr || selected->windowId != identity.windowID)
        throw windowRequestRefusal(WindowRequestReason::invalidRequest,
                                   "Window focus selector contradicts its exact target receipt.",
                                   "List windows again and retry with one exact window ID.");
    if (!validatesCurrentWindowMutationIdentity(identity))
        throw windowRequestRefusal(WindowRequestReason::targetUnavailable,
                                   "Window focus target changed before dispatch.",
                                   "List windows again and retry with the fresh exact target receipt.");

    std::optional<automation::ServiceWindowInfo> focusReadback;
    const automation::UIAutomationActionResult<> result = [&] {
        if (const auto proof =
                std::dynamic_pointer_cast<automation::WindowManagementFocusProofProviding>(windows)) {
            auto proven = proof->focusWindowProofActionResult(request.target, identity);
            focusReadback = std::move(proven.payload);
            return automation::UIAutomationActionResult<>{std::monostate{}, std::move(proven.outcome),
                                                          std::move(proven.targetIdentity),
                                                          std::move(proven.selectedLeafEvidence)};
        }
        return windows->focusWindowResult(request.target, identity);
    }();

    const DesktopActionOutcome outcome = requireCurrentWindowOutcome(result.outcome, "focus window");
    // Nothing was sent, so there is neither a target to check nor a window to read back.
    if (windowRequestRefusedBeforeDispatch(outcome))
        return handledActionResponse(TovikBridgeResponse::ok(), result, std::nullopt);

    const std::optional<automation::UIAutomationTarget::ExactWindow> reported =
        result.targetIdentity ? result.targetIdentity->exactWindow() : std::nullopt;
    if (!reported || !reported->identity().hasSameStableReceipt(identity) ||
        !platform::exactlyEqualBounds(reported->bounds(), *identity.capturedBounds))
        // The focus may have happened all the same, so this is never a refusal.
        throw DesktopActionFailure::indeterminate(
            WindowRequestRoute::local, outcome.delivery(),
            WindowRequestOutcome::IndeterminateEvidence::completionUnknown,
            outcome.dispatchState().unitCount(),
            "Window focus provider returned a different or missing exact target.",
            "Observe the intended window before retrying and update the runtime host.", std::nullopt);

    const TovikBridgeResponse response =
        windowMutationResponse(Request::focusWindow(request), outcome, focusReadback);
    return handledActionResponse(response, result, std::nullopt);
}

TovikBridgeHandledResponse TovikBridgeServer::handleWindowClose(const TovikBridgeWindowTargetRequest& request,
                                                                bool allowForegroundFallback) {
    const TovikBridgeOperation operation = allowForegroundFallback
                                               ? TovikBridgeOperation::closeWindow
                                               : TovikBridgeOperation::backgroundCloseWindow;
    const automation::WindowMutationIdentity identity =
        requireWindowMutationReceipt(request.expectedIdentity, operation);
    std::optional<DesktopActionOutcome> outcome;
    if (!windowRequestsAttested()) {
        outcome = services_->windows()
                      ->closeWindowResult(request.target, identity, allowForegroundFallback)
                      .outcome;
    } else {
        const auto service = requireCurrentWindowActionResults(services_->windows());
        const DesktopActionResult<> result =
            service->closeWindowActionResult(request.target, identity, allowForegroundFallback);
        outcome = requireCurrentWindowOutcome(
            result.outcome, allowForegroundFallback ? "close window" : "background close window");
    }
    const Request rebuilt =
        allowForegroundFallback ? Request::closeWindow(request) : Request::backgroundCloseWindow(request);
    return recordedWindowMutation(windowMutationResponse(rebuilt, outcome, std::nullopt), outcome);
}
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

TovikBridgeHandledResponse TovikBridgeServer::handleWindowRequest(const TovikBridgeRequest& request) {
    const auto& windows = services_->windows();
    // The reads list by the selector alone; a receipt the client sent along is not consulted.
    if (const auto* list = request.payload<Request::ListWindows>())
        return readResponse(TovikBridgeResponse::windows(windows->listWindows(list->target)));
    if (const auto* inventory = request.payload<Request::ListWindowMutationInventory>())
        return readResponse(
            TovikBridgeResponse::windowMutationInventory(windows->mutationInventory(inventory->target)));
    if (request.is<Request::GetFocusedWindow>())
        return readResponse(TovikBridgeResponse::window(windows->getFocusedWindow()));

    if (const auto* focus = request.payload<Request::FocusWindow>())
        return handleWindowFocus(*focus);
    if (const auto* close = request.payload<Request::CloseWindow>())
        return handleWindowClose(*close, true);
    if (const auto* close = request.payload<Request::BackgroundCloseWindow>())
        return handleWindowClose(*close, false);

    // The six pinned mutations: the receipt first, then the service pinned to it, then the proof.
    const auto pinned = [&](const std::optional<automation::WindowMutationIdentity>& expectedIdentity,
                            const auto& call) {
        const automation::WindowMutationIdentity identity =
            requireWindowMutationReceipt(expectedIdentity, request.operation());
        const std::optional<DesktopActionOutcome> outcome = call(identity).outcome;
        return recordedWindowMutation(windowMutationResponse(request, outcome, std::nullopt), outcome);
    };
    if (const auto* move = request.payload<Request::MoveWindow>())
        return pinned(move->expectedIdentity, [&](const automation::WindowMutationIdentity& identity) {
            return windows->moveWindowResult(move->target, identity, move->position);
        });
    if (const auto* resize = request.payload<Request::ResizeWindow>())
        return pinned(resize->expectedIdentity, [&](const automation::WindowMutationIdentity& identity) {
            return windows->resizeWindowResult(resize->target, identity, resize->size);
        });
    if (const auto* bounds = request.payload<Request::SetWindowBounds>())
        return pinned(bounds->expectedIdentity, [&](const automation::WindowMutationIdentity& identity) {
            return windows->setWindowBoundsResult(bounds->target, identity, bounds->bounds);
        });
    if (const auto* minimize = request.payload<Request::MinimizeWindow>())
        return pinned(minimize->expectedIdentity, [&](const automation::WindowMutationIdentity& identity) {
            return windows->minimizeWindowResult(minimize->target, identity);
        });
    if (const auto* restore = request.payload<Request::RestoreWindow>())
        return pinned(restore->expectedIdentity, [&](const automation::WindowMutationIdentity& identity) {
            return windows->restoreWindowResult(restore->target, identity);
        });
    if (const auto* maximize = request.payload<Request::MaximizeWindow>())
        return pinned(maximize->expectedIdentity, [&](const automation::WindowMutationIdentity& identity) {
            return windows->maximizeWindowResult(maximize->target, identity);
        });
    throw invalidRequest(request);
}

} // namespace tovik::bridge
