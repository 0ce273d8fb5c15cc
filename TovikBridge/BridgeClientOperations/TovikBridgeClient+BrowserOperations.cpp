#include <exception>
#include <optional>
#include <string>

#include "Platform/Core/Error.hpp"
#include "TovikBridge/BridgeClientConnection/TovikBridgeClient.hpp"
#include "TovikBridge/BridgeClientOperations/TovikBridgeTypedOperation.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeOperationReceiptCoding.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeOperationReceiptError.hpp"
#include "TovikFoundation/SharedVocabulary/BrowserConnectionTiming.hpp"

namespace tovik::bridge {

namespace {

using BrowserOutcome = DesktopActionOutcome;
using BrowserReason = DesktopActionOutcome::RefusalReason;
using BrowserReceiptRequirement = TovikBridgeOperationReceiptRequirement;

constexpr double browserConnectTimeoutSec = BrowserConnectionTiming::bridgeTransportTimeoutSeconds;

// The legacy host answered a connect with a reply that is neither a status nor an error.
class TovikBridgeLegacyBrowserConnectResponseError final : public platform::Error {
public:
    std::optional<std::string> errorDescription() const override {
        return "Legacy Bridge host returned an unexpected browser connect response.";
    }
};

[[noreturn]] void refuseBrowserOperation(BrowserReason reason, std::string message, std::string hint) {
    throw DesktopActionFailure::preDispatchRefusal(BrowserOutcome::Route::bridge, reason, std::move(message),
                                                   std::move(hint), std::nullopt, std::nullopt);
}

[[noreturn]] void throwUnexpectedBrowserResponse(std::string message) {
    throw TovikBridgeErrorEnvelope(TovikBridgeErrorCode::invalidRequest, std::move(message));
}

[[noreturn]] void throwBrowserSessionsUnavailable(std::string message) {
    throw TovikBridgeErrorEnvelope(TovikBridgeErrorCode::operationNotSupported, std::move(message));
}

constexpr const char* browserHandoffUnavailable =
    "Bridge protocol 1.38 authenticated browser handoff is unavailable";

void requireChannelConnectBinding(const TovikBridgeClient& client,
                                  const std::optional<std::string>& browserURL) {
    if (!browserURL && !client.inputCapabilities().nativeBrowserConnectionBindingEnabled)
        refuseBrowserOperation(BrowserReason::runtimeIncompatible,
                               "Channel browser connect requires native browser connection binding.",
                               "Update and relaunch the Tovik Bridge host before retrying.");
}

// An error reply throws the failure it carries, else its envelope.
[[noreturn]] void throwBrowserErrorReply(const TovikBridgeErrorEnvelope& envelope) {
    TovikBridgeTypedOperation::throwErrorReply(envelope);
}

std::optional<BrowserOutcome> browserReplyOutcome(const TovikBridgeTransportReply& reply) {
    return TovikBridgeTypedOperation::outcomeOf(reply);
}

// The SHA-256 a grant recorded of the connection receipt a handoff connect returned, read from
// the bundle's own canonical response.
std::string browserHandoffTargetDigest(const TovikBridgeOperationReceiptBundle& bundle,
                                       const platform::json::CoderOptions& decoder) {
    const auto response =
        platform::json::decode<TovikBridgeResponse>(platform::stringOf(bundle.canonicalResponse), decoder);
    const auto receipt = response.browserExecutionConnectionReceipt();
    if (!receipt)
        throw TovikBridgeOperationReceiptError::receiptMismatch("the browser handoff connection receipt");
    return TovikBridgeOperationReceiptCoding::sha256(
        TovikBridgeOperationReceiptCoding::canonicalData(*receipt));
}

} // namespace

void TovikBridgeClient::validateBrowserStatus(const TovikBridgeBrowserStatus& status) const {
    if (!status.connectionReceipt)
        return;
    const TovikBridgeBrowserConnectionReceipt& receipt = *status.connectionReceipt;
    if (!receipt.isCanonicalProcessBoundTarget()) {
        // A DevTools endpoint without any process field, or a local process generation.
        if (!receipt.isCanonicalExternalTarget() && !receipt.isCanonicalLocalProcessTarget())
            refuseBrowserOperation(BrowserReason::targetUnavailable,
                                   "Bridge returned a noncanonical browser connection receipt.",
                                   "Update the Bridge host and reconnect the intended browser.");
        return;
    }
    if (!inputCapabilities().nativeBrowserConnectionBindingEnabled)
        refuseBrowserOperation(BrowserReason::runtimeIncompatible,
                               "Process-bound browser status requires native browser connection binding.",
                               "Update and relaunch the Tovik Bridge host before retrying.");
}

TovikBridgeBrowserStatus TovikBridgeClient::browserStatus(const std::optional<std::string>& channel,
                                                          const std::optional<platform::UUID>& sessionID) {
    const auto request = TovikBridgeRequest::browserStatus(
        TovikBridgeBrowserChannelRequest{channel, std::nullopt, false, sessionID});
    const TovikBridgeTransportReply reply =
        sendCarryingActionOutcome(request, std::nullopt, true, BrowserReceiptRequirement::optional, true);
    if (const auto* error = reply.response.as<TovikBridgeResponse::Error>())
        throw error->value;
    const auto* status = reply.response.as<TovikBridgeResponse::BrowserStatus>();
    if (!status)
        throwUnexpectedBrowserResponse("Unexpected browser status response");
    validateBrowserStatus(status->value);
    if (sessionID && !status->value.isCanonicalScopedSessionStatus())
        throw TovikBridgeOperationReceiptError::receiptMismatch("canonical scoped browser status evidence");
    return status->value;
}

TovikBridgeBrowserStatus
TovikBridgeClient::directBrowserConnect(const TovikBridgeBrowserChannelRequest& request) {
    const TovikBridgeTransportReply reply =
        sendCarryingActionOutcome(TovikBridgeRequest::browserConnect(request), browserConnectTimeoutSec,
                                  false, BrowserReceiptRequirement::optional, true);
    if (const auto* error = reply.response.as<TovikBridgeResponse::Error>())
        throwBrowserErrorReply(error->value);
    const auto* status = reply.response.as<TovikBridgeResponse::BrowserStatus>();
    if (!status)
        throw TovikBridgeLegacyBrowserConnectResponseError();
    validateBrowserStatus(status->value);
    return status->value;
}

TovikBridgeBrowserStatus TovikBridgeClient::browserConnect(const std::optional<std::string>& channel,
                                                           const std::optional<std::string>& browserURL) {
    requireChannelConnectBinding(*this, browserURL);
    if (!operationAttestation()) {
        try {
            return directBrowserConnect(
                TovikBridgeBrowserChannelRequest{channel, browserURL, false, std::nullopt});
        } catch (const TovikBridgeLegacyBrowserConnectResponseError&) {
            throwUnexpectedBrowserResponse("Unexpected browser connect response");
        }
    }
    return browserConnectResult(channel, browserURL).payload;
}

DesktopActionResult<TovikBridgeBrowserStatus>
TovikBridgeClient::browserConnectResult(const std::optional<std::string>& channel,
                                        const std::optional<std::string>& browserURL) {
    requireChannelConnectBinding(*this, browserURL);
    const TovikBridgeBrowserChannelRequest connect{channel, browserURL, false, std::nullopt};
    if (operationAttestation()) {
        const TovikBridgeTransportReply reply =
            sendCarryingActionOutcome(TovikBridgeRequest::browserConnect(connect), browserConnectTimeoutSec,
                                      true, BrowserReceiptRequirement::required, true);
        if (const auto* error = reply.response.as<TovikBridgeResponse::Error>())
            throwBrowserErrorReply(error->value);
        const auto* status = reply.response.as<TovikBridgeResponse::BrowserStatus>();
        if (!status)
            throwUnexpectedBrowserResponse("Unexpected browser connect response");
        validateBrowserStatus(status->value);
        return DesktopActionResult<TovikBridgeBrowserStatus>(status->value, browserReplyOutcome(reply));
    }
    if (!hasSuccessfulHandshake())
        refuseBrowserOperation(BrowserReason::transportSessionUnavailable,
                               "Legacy Bridge browser connect requires a completed handshake.",
                               "Complete a Bridge handshake before retrying.");
    const BrowserOutcome::Delivery foreground{BrowserOutcome::Delivery::Mechanism::browserProtocol,
                                              BrowserOutcome::Delivery::Mode::foreground};
    try {
        TovikBridgeBrowserStatus status = directBrowserConnect(connect);
        return DesktopActionResult<TovikBridgeBrowserStatus>(
            std::move(status), BrowserOutcome::dispatchedUnverified(
                                   BrowserOutcome::Route::bridge, foreground,
                                   BrowserOutcome::DispatchedUnverifiedEvidence::deliveryAccepted,
                                   BrowserOutcome::DispatchUnitCount::one()));
    } catch (const DesktopActionFailure&) {
        throw;
    } catch (const TovikBridgeErrorEnvelope&) {
        throw;
    } catch (const platform::CancellationError&) {
        throw;
    } catch (...) {
        throw DesktopActionFailure::indeterminate(
            BrowserOutcome::Route::bridge, foreground,
            BrowserOutcome::IndeterminateEvidence::completionUnknown,
            BrowserOutcome::DispatchUnitCount::one(), "Legacy Bridge browser connect completion is unknown.",
            "Check browser status before deciding whether to reconnect.",
            platform::localizedDescriptionOf(std::current_exception()));
    }
}

DesktopActionResult<TovikBridgeBrowserStatus>
TovikBridgeClient::browserConnectResult(const platform::UUID& sessionID,
                                        const std::optional<std::string>& channel,
                                        const std::optional<std::string>& browserURL) {
    if (!inputCapabilities().browserConnectionHandoffEnabled)
        throwBrowserSessionsUnavailable(
            "Bridge protocol 1.38 authenticated browser sessions are unavailable");
    const TovikBridgeTransportReply reply =
        sendCarryingActionOutcome(TovikBridgeRequest::browserConnect(TovikBridgeBrowserChannelRequest{
                                      channel, browserURL, false, sessionID}),
                                  browserConnectTimeoutSec, true, BrowserReceiptRequirement::required, true);
    if (const auto* error = reply.response.as<TovikBridgeResponse::Error>())
        throwBrowserErrorReply(error->value);
    const auto* status = reply.response.as<TovikBridgeResponse::BrowserStatus>();
    if (!status)
        throwUnexpectedBrowserResponse("Unexpected scoped browser connect response");
    validateBrowserStatus(status->value);
    if (!status->value.isCanonicalScopedSessionStatus())
        throw TovikBridgeOperationReceiptError::receiptMismatch("canonical scoped browser connect evidence");
    return DesktopActionResult<TovikBridgeBrowserStatus>(status->value, browserReplyOutcome(reply));
}

TovikBridgeClient::BrowserHandoffConnectResult
TovikBridgeClient::browserConnectHandoffResult(const std::optional<std::string>& channel,
                                               const std::optional<std::string>& browserURL) {
    if (!inputCapabilities().browserConnectionHandoffEnabled)
        throwBrowserSessionsUnavailable(browserHandoffUnavailable);
    requireChannelConnectBinding(*this, browserURL);
    const TovikBridgeBrowserChannelRequest connect{channel, browserURL, true, std::nullopt};
    const TovikBridgeTransportReply reply =
        sendCarryingActionOutcome(TovikBridgeRequest::browserConnect(connect), browserConnectTimeoutSec, true,
                                  BrowserReceiptRequirement::required, true);
    const auto* status = reply.response.as<TovikBridgeResponse::BrowserStatus>();
    const auto outcome = browserReplyOutcome(reply);
    const auto policy = BrowserOutcome::SuccessPolicy::confirmedNoChangeOrDispatched(
        BrowserOutcome::Delivery{BrowserOutcome::Delivery::Mechanism::browserProtocol,
                                 BrowserOutcome::Delivery::Mode::foreground},
        BrowserOutcome::SuccessPolicy::DispatchedUnitCountRequirement::exact(
            BrowserOutcome::DispatchUnitCount::one()));
    const bool accepted = status && outcome && reply.operationReceiptBundle &&
                          status->value.connectionReceipt && status->value.isConnected &&
                          status->value.connectionReceipt->matchesConnectRequest(connect) &&
                          policy.accepts(*outcome);
    if (!accepted)
        throw TovikBridgeOperationReceiptError::receiptMismatch(
            "the required handoff-enabled browser connect result");
    validateBrowserStatus(status->value);
    return BrowserHandoffConnectResult{DesktopActionResult<TovikBridgeBrowserStatus>(status->value, outcome),
                                       *reply.operationReceiptBundle};
}

TovikBridgeBrowserSessionBootstrapResponse TovikBridgeClient::browserSessionBootstrap(
    const std::optional<TovikBridgeOperationReceiptBundle>& receiptBundle, const platform::UUID& claimID) {
    if (!inputCapabilities().browserConnectionHandoffEnabled)
        throwBrowserSessionsUnavailable(browserHandoffUnavailable);
    const TovikBridgeTransportReply reply =
        sendCarryingActionOutcome(TovikBridgeRequest::browserSessionBootstrap(
                                      TovikBridgeBrowserSessionBootstrapRequest{receiptBundle, claimID}),
                                  std::nullopt, true, BrowserReceiptRequirement::required, true);
    if (const auto* error = reply.response.as<TovikBridgeResponse::Error>())
        throw error->value;
    const auto* response = reply.response.as<TovikBridgeResponse::BrowserSessionBootstrap>();
    if (!response)
        throwUnexpectedBrowserResponse("Unexpected browser session bootstrap response");
    std::optional<std::string> expectedDigest;
    if (receiptBundle)
        expectedDigest = browserHandoffTargetDigest(*receiptBundle, decoder());
    if (response->value.claimID != claimID || response->value.targetReceiptSHA256 != expectedDigest)
        throw TovikBridgeOperationReceiptError::receiptMismatch(
            "the browser session bootstrap claim or target identifier");
    return response->value;
}

void TovikBridgeClient::browserSessionDisconnect(const platform::UUID& sessionID) {
    sendExpectOK(TovikBridgeRequest::browserSessionControl(TovikBridgeBrowserSessionControlRequest{
                     sessionID, TovikBridgeBrowserSessionControlAction::disconnect}),
                 std::nullopt);
}

void TovikBridgeClient::browserSessionEnd(const platform::UUID& sessionID) {
    sendExpectOK(TovikBridgeRequest::browserSessionControl(TovikBridgeBrowserSessionControlRequest{
                     sessionID, TovikBridgeBrowserSessionControlAction::end}),
                 std::nullopt);
}

void TovikBridgeClient::browserDisconnect() {
    sendExpectOK(TovikBridgeRequest::browserDisconnect(), std::nullopt);
}

std::optional<TovikBridgeBrowserSessionTerminalFailure>
TovikBridgeClient::browserSessionTerminalFailure(const std::exception_ptr& error) {
    using Failure = TovikBridgeBrowserSessionTerminalFailure;
    namespace Context = TovikBridgeBrowserSessionErrorContext;
    if (const auto* envelope = platform::errorAs<TovikBridgeErrorEnvelope>(error)) {
        const auto& context = envelope->context();
        if (!context)
            return std::nullopt;
        const TovikBridgeErrorCode code = envelope->errorCode();
        if (code == TovikBridgeErrorCode::invalidRequest && *context == Context::invalid)
            return Failure::invalidSession;
        if (code == TovikBridgeErrorCode::invalidRequest && *context == Context::ended)
            return Failure::sessionEnded;
        if (code == TovikBridgeErrorCode::unauthorizedClient && *context == Context::wrongOwner)
            return Failure::wrongOwner;
        if (code == TovikBridgeErrorCode::versionMismatch && *context == Context::hostGenerationChanged)
            return Failure::hostGenerationChanged;
        return std::nullopt;
    }
    if (const auto* receipt = platform::errorAs<TovikBridgeOperationReceiptError>(error)) {
        using Error = TovikBridgeOperationReceiptError;
        if (receipt->is<Error::InvalidListenerAttestation>() ||
            receipt->is<Error::InvalidListenerSignature>() ||
            receipt->is<Error::InvalidOperationSessionAttestation>() ||
            receipt->is<Error::InvalidOperationSessionSignature>() ||
            receipt->is<Error::ListenerInstanceMismatch>() || receipt->is<Error::PeerIdentityMismatch>() ||
            receipt->is<Error::ClientIdentityMismatch>())
            return Failure::hostGenerationChanged;
    }
    return std::nullopt;
}

} // namespace tovik::bridge
