#include "TovikBridge/BridgeServerCoreAndEmbeddedRuntime/TovikBridgeServer.hpp"
#include "TovikBridge/BridgeServerCoreAndEmbeddedRuntime/TovikBridgeServerDialogRequests.hpp"

#include "Platform/Core/Concurrency/MainActor.hpp"
#include "TovikBridge/CodeSignatureTrustAndHostListener/TovikBridgeRequestContext.hpp"
#include "TovikBridge/OperationResultSemantics/TovikBridgeOperationResultSemantics.hpp"
#include "TovikFoundation/SharedVocabulary/DesktopActionFailure.hpp"

namespace tovik::bridge {

namespace {

using Op = TovikBridgeOperation;
using Keys = TovikBridgeRequest::CodingKeys;
using HandlerFamily = TovikBridgeOperationResultSemantics::DispatchFamily;

TovikBridgeErrorEnvelope unsupported(std::string message) {
    return TovikBridgeErrorEnvelope(TovikBridgeErrorCode::operationNotSupported, std::move(message));
}

} // namespace

DesktopActionFailure TovikBridgeServer::operationHandlerUnavailable(TovikBridgeOperation operation) {
    // Refused before anything is dispatched, so a barrier taken for it is cancelled and the reply
    // says nothing ran.
    return DesktopActionFailure::preDispatchRefusal(
        DesktopActionOutcome::Route::bridge, DesktopActionOutcome::RefusalReason::operationUnsupported,
        "Operation " + std::string(platform::rawValue(operation)) + " is not supported by this host",
        "Use a host that supports this operation.", std::nullopt, std::nullopt);
}

TovikBridgeHandledResponse TovikBridgeServer::handleAuthorized(const TovikBridgeRequest& request,
                                                               const std::optional<TovikBridgePeer>& peer,
                                                               const automation::PermissionsStatus& permissions) {
    return platform::MainActor::run([&] {
        const Op op = request.operation();
        if (op == Op::_appleScriptProbe)
            throw unsupported("AppleScript probing is no longer supported; current operations use native macOS APIs");
        if (op == Op::clipboardTextRead || op == Op::clipboardTextWrite) return handleClipboardTextRequest(request);
        if (op == Op::clipboardImageRead) return handleClipboardImageRead();
        if (op == Op::clipboardFilesRead) return handleClipboardFilesRead();
        if (op == Op::clipboardImageWrite) return handleClipboardImageWrite(request);
        if (op == Op::permissionsStatus || op == Op::daemonStatus || op == Op::daemonStop)
            return readResponse(handleCoreRequest(request, peer, permissions));
        if (op == Op::requestPostEventPermission) return handlePostEventPermissionRequest();
        if (const auto* observation = request.payload<TovikBridgeRequest::ObserveProcessGeneration>())
            return readResponse(
                TovikBridgeResponse::processGenerationObservation(handleProcessGenerationObservation(*observation)));
        if (const auto* attestation = request.payload<TovikBridgeRequest::CertificationProducerAttestation>())
            return readResponse(TovikBridgeResponse::certificationProducerAttestation(
                handleCertificationProducerAttestation(*attestation)));
        // The families are disjoint, so which of them the operation belongs to is all that decides.
        switch (TovikBridgeOperationResultSemantics::operationDescriptor(op).dispatchFamily) {
        case HandlerFamily::window: return handleWindowRequest(request);
        case HandlerFamily::application: return handleApplicationRequest(request);
        case HandlerFamily::menu: return handleMenuRequest(request);
        case HandlerFamily::dock: return handleDockRequest(request);
        case HandlerFamily::dialog: return handleDialogRequest(*this, request);
        case HandlerFamily::automation: return handleAutomationRequest(request);
        case HandlerFamily::targetedInput: return handleTargetedAutomationRequest(request);
        case HandlerFamily::elementAction: return handleElementActionRequest(request);
        case HandlerFamily::capture: return readResponse(handleCaptureRequest(request));
        case HandlerFamily::heldPointer: return handleHeldPointerRequest(request, peer);
        case HandlerFamily::snapshot: return readResponse(handleSnapshotRequest(request));
        case HandlerFamily::single: break;
        }
        if (op == Op::desktopObservation) return handleDesktopObservationRequest(request);
        if (const auto* drag = request.payload<TovikBridgeRequest::ExactWindowDrag>())
            return handleExactWindowDrag(*drag, peer);
        if (op == Op::literalInsert) return handleLiteralInsert(request);
        if (const auto* status = request.payload<TovikBridgeRequest::BrowserStatus>()) {
            if (status->sessionID)
                return readResponse(TovikBridgeResponse::browserStatus(
                    handleScopedBrowserStatus(*status->sessionID, status->channel)));
            return readResponse(handleBrowserRequest(request));
        }
        if (const auto* connect = request.payload<TovikBridgeRequest::BrowserConnect>()) {
            if (TovikBridgeRequestContext::usesAttestedOperationResultSemantics().get())
                return handleBrowserConnect(*connect);
            return readResponse(handleBrowserRequest(request));
        }
        if (op == Op::browserDisconnect) return readResponse(handleBrowserRequest(request));
        if (const auto* execute = request.payload<TovikBridgeRequest::BrowserExecute>()) {
            static_cast<void>(validatedBrowserExecutionReceipt(*execute));
            if (TovikBridgeRequestContext::usesAttestedOperationResultSemantics().get())
                return handleBrowserExecute(*execute);
            return readResponse(handleBrowserRequest(request));
        }
        if (const auto* control = request.payload<TovikBridgeRequest::BrowserSessionControl>())
            return readResponse(handleBrowserSessionControl(*control));
        if (op == Op::browserSessionBootstrap)
            return readResponse(TovikBridgeResponse::browserSessionBootstrap(handleBrowserSessionBootstrap(request)));
        if (op == Op::agentExecutionTrace) return handleAgentExecutionTraceRequest(request, peer);
        throw operationHandlerUnavailable(op);
    });
}

TovikBridgeBrowserSessionBootstrapResponse
TovikBridgeServer::handleBrowserSessionBootstrap(const TovikBridgeRequest& request) {
    const auto* bootstrap = request.payload<TovikBridgeRequest::BrowserSessionBootstrap>();
    const auto authority = TovikBridgeRequestContext::operationReceiptAuthority().get();
    const auto handoff = TovikBridgeRequestContext::browserHandoffOperation().get();
    // Only an attested operation names a caller whose claim the listener's receipts can prove.
    if (!bootstrap || !authority || !handoff) throw invalidRequest(request);
    TovikBridgeRequestContext::checkRequestIsActive();
    const TovikBridgeBrowserSessionCaller caller = handoff->peer.browserSessionCaller(handoff->clientInstanceID);
    return browserHandoffGrantRegistry().bootstrap(*bootstrap, *authority, caller);
}

TovikBridgeResponse TovikBridgeServer::handleCoreRequest(const TovikBridgeRequest& request,
                                                         const std::optional<TovikBridgePeer>& peer,
                                                         const automation::PermissionsStatus& permissions) {
    const Keys key = request.caseKey();
    if (key == Keys::permissionsStatus) {
        automation::PermissionsStatus answer = permissions;
        answer.appleScript = false;
        return TovikBridgeResponse::permissionsStatus(answer);
    }
    if (key == Keys::daemonStatus) {
        if (!daemonControl_) throw unsupported("Daemon status is not supported by this host");
        return TovikBridgeResponse::daemonStatus(daemonControl_->currentDaemonStatus());
    }
    if (key == Keys::daemonStop) {
        if (!daemonControl_) throw unsupported("Daemon stop is not supported by this host");
        return TovikBridgeResponse::bool_(daemonControl_->requestDaemonStop());
    }
    if (const auto* stop = request.payload<TovikBridgeRequest::DaemonStopIf>()) {
        auto* conditional = dynamic_cast<TovikConditionalDaemonControlProviding*>(daemonControl_.get());
        if (conditional == nullptr) throw unsupported("Conditional daemon stop is not supported by this host");
        return TovikBridgeResponse::bool_(conditional->requestDaemonStop(stop->expectedPID));
    }
    if (const auto* handshake = request.payload<TovikBridgeRequest::Handshake>())
        return handleHandshake(*handshake, peer, permissions);
    throw invalidRequest(request);
}

TovikBridgeHandledResponse TovikBridgeServer::handlePostEventPermissionRequest() {
    const bool granted = postEventAccessRequester_();
    using Delivery = DesktopActionOutcome::Delivery;
    return TovikBridgeHandledResponse{
        TovikBridgeResponse::bool_(granted),
        TovikBridgeHandledResponse::Mutation{
            DesktopActionOutcome::dispatchedUnverified(
                DesktopActionOutcome::Route::local,
                Delivery{Delivery::Mechanism::nativeFramework, Delivery::Mode::foreground},
                DesktopActionOutcome::DispatchedUnverifiedEvidence::deliveryAccepted,
                DesktopActionOutcome::DispatchUnitCount::one()),
            TovikBridgeHandledResponse::Mutation::TargetDisposition::global()},
        std::nullopt, std::nullopt};
}

} // namespace tovik::bridge
