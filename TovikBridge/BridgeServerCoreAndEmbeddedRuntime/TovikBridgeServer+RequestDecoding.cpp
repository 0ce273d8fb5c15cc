/*
 * Turns request bytes into reply bytes on the main actor, encoding either an answer or an error
 * envelope. decodeAndHandle decodes the body and passes it to handleDecoded, which sends attested
 * and projected requests to their own handlers and the rest through route and encodePlainAnswer.
 * Exceptions caught on the way become replies through answerFailure, with encodeDecodingFailure as
 * the last fallback. Output files get their names only after a reply has been built and approved.
 * encodeAdmissionRefusal is a separate entry that answers a decoded request when capacity is
 * short.
 */
#include "TovikBridge/BridgeServerCoreAndEmbeddedRuntime/TovikBridgeServer.hpp"

#include <string_view>

#include "Platform/Core/Concurrency/MainActor.hpp"
#include "Platform/Core/Enum.hpp"
#include "Platform/Core/Error.hpp"
#include "Platform/Core/Json/Coding.hpp"
#include "TovikAutomationKit/ObservationTargetsOcrAndAnnotation/ObservationOutputPlacement.hpp"
#include "TovikBridge/BridgeRequestAndResponseEnvelope/TovikBridgeProjectedActionRequest.hpp"
#include "TovikBridge/BridgeRequestAndResponseEnvelope/TovikBridgeProjectedActionResponse.hpp"
#include "TovikBridge/BridgeRequestAndResponseEnvelope/TovikBridgeRequestPreflight.hpp"
#include "TovikBridge/BridgeServerCoreAndEmbeddedRuntime/TovikBridgeErrorWords.hpp"
#include "TovikBridge/CodeSignatureTrustAndHostListener/TovikBridgeRequestContext.hpp"
#include "TovikBridge/OperationResultSemantics/TovikBridgeOperationResultSemantics+ResultContracts.hpp"
#include "TovikBridge/OperationResultSemantics/TovikBridgeOperationResultSemantics.hpp"

namespace tovik::bridge {

namespace {

namespace Results = TovikBridgeOperationResultSemantics;
using Mechanism = DesktopActionOutcome::Delivery::Mechanism;

// Both the attested and the legacy refusal carry this text, and the tests compare it word for
// word.
constexpr std::string_view kCapacityMessage = "Bridge request capacity is temporarily saturated";
constexpr std::string_view kRefusedBeforeDispatch =
    "The decoded request was refused before desktop dispatch.";

// The view borrows the bytes, so it is valid only while data lives; decodeRequest uses it within a
// single call.
std::string_view textOf(const platform::Bytes& data) {
    return std::string_view(reinterpret_cast<const char*>(data.data()), data.size());
}

} // namespace

TovikBridgeRequest TovikBridgeServer::decodeRequest(const platform::Bytes& data) {
    const std::string_view text = textOf(data);
    // Both checks read the raw text before the decoder does, so a body they reject keeps their own
    // error code. A body that starts with a byte-order mark is answered with invalidRequest, not
    // with the general decodingFailed.
    TovikBridgeRequestPreflight::validateUTF8Carriage(text);
    TovikBridgeRequestPreflight::validate(text);
    return platform::json::decode<TovikBridgeRequest>(text, decoder_);
}

// An error that is already an envelope keeps its code; anything else becomes decodingFailed, with
// the error's message as details when it has none of its own. answerFailure ends here too, so
// failures unrelated to decoding can carry the same text.
platform::Bytes TovikBridgeServer::encodeDecodingFailure(std::exception_ptr error) {
    const std::exception_ptr normalized = platform::normalizeError(error);
    if (const auto* envelope = platform::errorAs<TovikBridgeErrorEnvelope>(normalized)) {
        logger_.error("bridge request failed code={}",
                      platform::log::Public{std::string(platform::rawValue(envelope->errorCode()))});
        return platform::bytesOf(TovikBridgeResponse::encodeError(envelope->legacyCompatible(), encoder_));
    }
    logger_.error("bridge request decoding failed");
    return platform::bytesOf(TovikBridgeResponse::encodeError(
        TovikBridgeErrorEnvelope(TovikBridgeErrorCode::decodingFailed, "Failed to decode request",
                                 errorEnvelopeDetails(normalized).value_or(errorEnvelopeMessage(normalized))),
        encoder_));
}

platform::Bytes TovikBridgeServer::decodeAndHandle(const platform::Bytes& data,
                                                   const std::optional<TovikBridgePeer>& peer) {
    return platform::MainActor::run([&] {
        // Optional so that the request can outlive the try block. A failed decode returns from the
        // catch, so it holds a value when dereferenced below.
        std::optional<TovikBridgeRequest> request;
        try {
            request = decodeRequest(data);
        } catch (...) {
            return encodeDecodingFailure(std::current_exception());
        }
        // Stays outside the try, since handleDecoded turns its own failures into replies. It
        // enters MainActor::run again from inside this block, so that call has to nest.
        return handleDecoded(*request, peer);
    });
}

platform::Bytes TovikBridgeServer::handleDecoded(const TovikBridgeRequest& request,
                                                 const TovikBridgePeer& peer) {
    return handleDecoded(request, std::optional<TovikBridgePeer>(peer));
}

platform::Bytes TovikBridgeServer::handleDecoded(const TovikBridgeRequest& request,
                                                 const std::optional<TovikBridgePeer>& peer) {
    using automation::ObservationOutputPlacement;
    return platform::MainActor::run([&]() -> platform::Bytes {
        // The screenshot files an observation writes take their names only with a reply that
        // reports them: the encoders approve a desktop observation's reply once it is signed (when
        // attested) and encoded, and an answer that takes its place withdraws that. Files never
        // placed go with the placement.
        const auto answering = [&](ObservationOutputPlacement& files) -> platform::Bytes {
            // The false passed to the attested handler is the only argument that differs from the
            // call in encodeAdmissionRefusal, which passes true.
            try {
                if (const auto* attested = request.as<TovikBridgeRequest::AttestedOperation>())
                    return platform::bytesOf(handleAttestedOperation(
                        *attested->value, peer, false, attestedRouting(), admissionRefusalResponse));
                if (const auto* projected = request.as<TovikBridgeRequest::ProjectedAction>())
                    return platform::bytesOf(handleProjectedAction(*projected->value, peer));
            } catch (...) {
                // An approval given before the throw would still stand at the isApproved check
                // below, and the files would then be placed beside an error reply.
                files.withdraw();
                return answerFailure(std::current_exception());
            }

            // Routing and encoding fail differently, so only route is inside this try. Once it
            // returns, the handler has run, and encodePlainAnswer decides what a later failure may
            // claim.
            std::optional<TovikBridgeHandledResponse> handled;
            try {
                handled = route(request, peer);
            } catch (...) {
                files.withdraw();
                return answerFailure(std::current_exception());
            }
            return encodePlainAnswer(request, *handled);
        };
        try {
            return ObservationOutputPlacement::deferring([&](ObservationOutputPlacement& files) -> platform::Bytes {
                platform::Bytes reply = answering(files);
                // Replies that write no files, and error replies after a withdrawal, leave here
                // unchanged.
                if (!files.isApproved())
                    return reply;
                try {
                    // The reply is complete but not yet returned, so it can still be dropped. If
                    // placing fails, the client gets an error mapped for this operation instead of
                    // a reply that reports files without their names.
                    files.place();
                } catch (...) {
                    return answerFailure(
                        std::make_exception_ptr(bridgeErrorEnvelope(std::current_exception(), request.operation())));
                }
                return reply;
            });
        } catch (...) {
            return answerFailure(std::current_exception());
        }
    });
}

platform::Bytes TovikBridgeServer::encodePlainAnswer(const TovikBridgeRequest& request,
                                                     const TovikBridgeHandledResponse& handled) {
    try {
        const TovikBridgeResponse response =
            handled.response.projectingScreenCaptureKitDiagnostics(false).projectingSetValueVerification(
                false, request);
        // Encoding comes before approval: if it throws, this function has approved nothing and the
        // files stay unplaced. current() can be empty, for instance when this is called outside
        // handleDecoded, hence the check.
        platform::Bytes reply = platform::bytesOf(platform::json::encode(response, encoder_));
        if (response.as<TovikBridgeResponse::DesktopObservation>() != nullptr)
            if (const auto files = automation::ObservationOutputPlacement::current()) files->approve();
        return reply;
    } catch (...) {
        // A request that cannot change the desktop may fail plainly: an unwritable window listing
        // comes back as decodingFailed. The same failure on moveWindow comes back as
        // internalError, marked as possibly completed.
        if (!request.mayMutateDesktop())
            return answerFailure(std::current_exception());
        // The handler has run: a failure to answer cannot unsay what it may have done.
        const TovikBridgeErrorEnvelope failure = postDispatchFailure(std::current_exception(), request);
        logger_.error("bridge request failed code={}",
                      platform::log::Public{std::string(platform::rawValue(failure.errorCode()))});
        return platform::bytesOf(TovikBridgeResponse::encodeError(failure.legacyCompatible(), encoder_));
    }
}

TovikBridgeErrorEnvelope TovikBridgeServer::postDispatchFailure(const TovikBridgeErrorEnvelope& envelope,
                                                                const TovikBridgeRequest& request) {
    const TovikBridgeRequestPlan plan =
        Results::requestPlan(request, TovikBridgeRequestPlan::Vocabulary::legacy);
    // The original code is replaced because it could read as a refusal, while message, details and
    // the other fields are kept. An invalidRequest saying that a result does not match its request
    // becomes an internalError with the same message.
    const TovikBridgeErrorEnvelope bare(TovikBridgeErrorCode::internalError, envelope.message(),
                                        envelope.details(), envelope.permission(), envelope.kind(),
                                        envelope.context(), true);
    return Results::canonicalFailure(bare, plan, Results::FailureStage::completionUnknown);
}

TovikBridgeErrorEnvelope TovikBridgeServer::postDispatchFailure(const std::exception_ptr& error,
                                                                const TovikBridgeRequest& request) {
    return postDispatchFailure(bridgeErrorEnvelope(error, request.operation()), request);
}

// The cases are tried in order: an envelope keeps its code, a cancellation becomes a timeout, and
// the rest go to encodeDecodingFailure. Without the middle case a client's disconnect would be
// logged as a decoding error.
platform::Bytes TovikBridgeServer::answerFailure(const std::exception_ptr& error) {
    const std::exception_ptr normalized = platform::normalizeError(error);
    if (const auto* envelope = platform::errorAs<TovikBridgeErrorEnvelope>(normalized)) {
        logger_.error("bridge request failed code={}",
                      platform::log::Public{std::string(platform::rawValue(envelope->errorCode()))});
        return platform::bytesOf(TovikBridgeResponse::encodeError(envelope->legacyCompatible(), encoder_));
    }
    if (platform::errorAs<platform::CancellationError>(normalized)) {
        logger_.debug("bridge request cancelled after its client disconnected");
        return platform::bytesOf(TovikBridgeResponse::encodeError(
            TovikBridgeErrorEnvelope(TovikBridgeErrorCode::timeout, "Bridge request was cancelled"),
            encoder_));
    }
    return encodeDecodingFailure(normalized);
}

// The returned function captures this, so it must not outlive the server.
TovikBridgeServer::AttestedRouting TovikBridgeServer::attestedRouting() {
    return
        [this](const TovikBridgeRequestPlan& plan, const TovikBridgePeer& peer) { return route(plan, peer); };
}

platform::Bytes TovikBridgeServer::encodeAdmissionRefusal(const TovikBridgeRequest& request,
                                                          const TovikBridgePeer& peer) {
    return platform::MainActor::run([&]() -> platform::Bytes {
        try {
            if (const auto* attested = request.as<TovikBridgeRequest::AttestedOperation>())
                return platform::bytesOf(handleAttestedOperation(
                    *attested->value, peer, true, attestedRouting(), admissionRefusalResponse));
            return platform::bytesOf(platform::json::encode(admissionRefusalResponse(request), encoder_));
        } catch (...) {
            // Unlike answerFailure, the envelope branch here writes no log line and has no case
            // for cancellation; only the fallback into encodeDecodingFailure logs.
            const std::exception_ptr error = platform::normalizeError(std::current_exception());
            if (const auto* envelope = platform::errorAs<TovikBridgeErrorEnvelope>(error))
                return platform::bytesOf(
                    TovikBridgeResponse::encodeError(envelope->legacyCompatible(), encoder_));
            return encodeDecodingFailure(error);
        }
    });
}

// Also handed to handleAttestedOperation as a callback. The form of the refusal depends on the
// request context bound around the call, not on the request alone: with the attested flag set the
// envelope is built from a full action failure, otherwise from the legacy plan.
TovikBridgeResponse TovikBridgeServer::admissionRefusalResponse(const TovikBridgeRequest& request) {
    const auto* projected = request.as<TovikBridgeRequest::ProjectedAction>();
    // The legacy plan is made for the action inside a projected request, not for its wrapper.
    const TovikBridgeRequest& inner = projected ? projected->value->validatedRequest() : request;
    const bool attested = TovikBridgeRequestContext::usesAttestedOperationResultSemantics().get();

    std::optional<TovikBridgeErrorEnvelope> envelope;
    if (attested) {
        const auto failure = DesktopActionFailure::preDispatchRefusal(
            DesktopActionOutcome::Route::bridge,
            DesktopActionOutcome::RefusalReason::transportSessionUnavailable, std::string(kCapacityMessage),
            "Reconnect the Bridge session before retrying.", std::string(kRefusedBeforeDispatch),
            std::nullopt);
        envelope.emplace(TovikBridgeErrorCode::serverBusy, failure, std::string(kRefusedBeforeDispatch));
    } else {
        const TovikBridgeRequestPlan plan =
            Results::requestPlan(inner, TovikBridgeRequestPlan::Vocabulary::legacy);
        envelope.emplace(Results::canonicalFailure(
            TovikBridgeErrorEnvelope(TovikBridgeErrorCode::serverBusy, std::string(kCapacityMessage),
                                     std::string(kRefusedBeforeDispatch)),
            plan, Results::FailureStage::transportSessionUnavailable));
    }
    // The reply keeps the shape of the request: a projected action gets its error wrapped, with
    // the outcome carried beside it, while other requests get the bare error.
    if (!projected)
        return TovikBridgeResponse::error(*envelope);
    return projectedCarriage(TovikBridgeResponse::error(*envelope), envelope->actionOutcome());
}

TovikBridgeResponse
TovikBridgeServer::projectedCarriage(TovikBridgeResponse response,
                                     std::optional<DesktopActionOutcome::Projection> outcome) {
    if (!TovikBridgeRequestContext::usesAttestedOperationResultSemantics().get()) {
        // A legacy client reads no composite verdict: the projection leaves it out.
        const bool composite = (outcome && outcome->deliveryMechanism() == Mechanism::composite) ||
                               response.carriesCompositeActionOutcome();
        // The composite test above has to read the response before its fields are removed here. An
        // outcome that is not composite still goes to a legacy client.
        response = response.removingLegacyIncompatibleActionFields();
        if (composite)
            outcome.reset();
    }
    return TovikBridgeResponse::projectedAction(
        TovikBridgeProjectedActionResponse{std::move(response), std::move(outcome)});
}

} // namespace tovik::bridge
