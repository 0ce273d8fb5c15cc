/*
 * Serves a desktop action whose answer travels in a projected carriage, that is, a response
 * together with an optional action outcome. The inner request is validated, routed and encoded on
 * the main actor, and any exception on that path becomes an encoded error instead of leaving the
 * handler. Which error is sent depends on whether routing had already returned, since a mutation
 * that ran must not be reported as one that did not.
 */
#include <string>

#include "Platform/Core/Concurrency/MainActor.hpp"
#include "Platform/Core/Enum.hpp"
#include "Platform/Core/Error.hpp"
#include "Platform/Core/Json/Coding.hpp"
#include "TovikBridge/BridgeRequestAndResponseEnvelope/TovikBridgeProjectedActionRequest.hpp"
#include "TovikBridge/BridgeServerCoreAndEmbeddedRuntime/TovikBridgeErrorWords.hpp"
#include "TovikBridge/BridgeServerCoreAndEmbeddedRuntime/TovikBridgeServer.hpp"

namespace tovik::bridge {

std::string TovikBridgeServer::handleProjectedAction(const TovikBridgeProjectedActionRequest& request,
                                                     const std::optional<TovikBridgePeer>& peer) {
    return platform::MainActor::run([&]() -> std::string {
        // Both live outside the try block because the handler below reads them; inner is set
        // whenever routed is true.
        const TovikBridgeRequest* inner = nullptr;
        bool routed = false;
        try {
            // Validated inside the try block, so a refused request is also answered in the
            // projected carriage.
            inner = &request.validatedRequest();
            const TovikBridgeHandledResponse handled = route(*inner, peer);
            // Set only after route returns. An exception from route itself keeps its own code
            // below, while one from projecting or encoding a mutation's answer is treated as a
            // failure after dispatch.
            routed = true;
            std::optional<DesktopActionOutcome::Projection> outcome;
            if (handled.mutation)
                outcome = handled.mutation->outcome.routed(DesktopActionOutcome::Route::bridge).projection();
            const TovikBridgeResponse response = projectedCarriage(handled.response, std::move(outcome))
                                                     .projectingScreenCaptureKitDiagnostics(false)
                                                     .projectingSetValueVerification(false, *inner);
            return platform::json::encode(response, encoder_);
        } catch (...) {
            const std::exception_ptr error = platform::normalizeError(std::current_exception());
            if (routed && inner->mayMutateDesktop()) {
                // The mutation may have run: a failure to answer cannot unsay it.
                const TovikBridgeErrorEnvelope failure = postDispatchFailure(error, *inner);
                logger_.error("projected bridge request failed code={}",
                              platform::log::Public{std::string(platform::rawValue(failure.errorCode()))});
                return encodeProjectedError(failure);
            }
            if (const auto* envelope = platform::errorAs<TovikBridgeErrorEnvelope>(error)) {
                logger_.error("projected bridge request failed code={}",
                              platform::log::Public{std::string(platform::rawValue(envelope->errorCode()))});
                return encodeProjectedError(*envelope);
            }
            // Reached when the cancellation ended the routing, or when the request cannot mutate
            // the desktop.
            if (platform::errorAs<platform::CancellationError>(error)) {
                logger_.debug("projected bridge request cancelled after its client disconnected");
                return encodeProjectedError(
                    TovikBridgeErrorEnvelope(TovikBridgeErrorCode::timeout, "Bridge request was cancelled"));
            }
            logger_.error("projected bridge request failed code=internal_error");
            return encodeProjectedError(TovikBridgeErrorEnvelope(TovikBridgeErrorCode::internalError,
                                                                 errorEnvelopeMessage(error),
                                                                 errorEnvelopeDetails(error)));
        }
    });
}

std::string TovikBridgeServer::encodeProjectedError(const TovikBridgeErrorEnvelope& envelope) {
    try {
        std::string encoded = platform::json::encode(
            projectedCarriage(TovikBridgeResponse::error(envelope), envelope.actionOutcome())
                .projectingScreenCaptureKitDiagnostics(false),
            encoder_);
        // An empty encoding counts as a failure, like an exception, and falls through to the plain
        // error.
        if (!encoded.empty())
            return encoded;
    } catch (...) {
        // Answered plainly below.
    }
    // Last resort without the carriage and its outcome: the client still gets the error envelope,
    // with the ownership diagnostic removed.
    return std::string(
        TovikBridgeResponse::encodeError(envelope.withoutScreenCaptureKitOwnershipDiagnostic(), encoder_).text());
}

} // namespace tovik::bridge
