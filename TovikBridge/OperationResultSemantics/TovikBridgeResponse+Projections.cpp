/*
 * Produces encoded error bodies and reshapes a response to leave out details that were not
 * offered. Both projections are const and return a response by value, and both recurse through a
 * projected action, so the nested response is reshaped while its outcome is carried over
 * unchanged. The set-value projection also checks a verified result against its request, so it can
 * throw.
 */
#include "Platform/Core/Json/Coding.hpp"
#include "TovikBridge/BridgeRequestAndResponseEnvelope/TovikBridgeRequest.hpp"
#include "TovikBridge/BridgeRequestAndResponseEnvelope/TovikBridgeResponse.hpp"
#include "TovikBridge/OperationResultSemantics/TovikBridgeOperationResultSemantics+TypedResponseRules.hpp"

namespace tovik::bridge {

// An empty encoding ends in the same fallback as an exception, so the caller gets an error body on
// every path.
TovikBridgeResponse::ErrorBody TovikBridgeResponse::encodeError(const TovikBridgeErrorEnvelope& envelope,
                                                                const platform::json::CoderOptions& using_) noexcept {
    try {
        std::string body = platform::json::encode(TovikBridgeResponse::error(envelope), using_);
        if (!body.empty()) return ErrorBody(std::move(body));
    } catch (...) {
        // Whatever failed (text that is not UTF-8, a non-finite number, memory), the peer still
        // gets a decodable error; the reason is not worth a second failure here.
    }
    return ErrorBody::fallback();
}

TovikBridgeResponse TovikBridgeResponse::projectingScreenCaptureKitDiagnostics(bool offered) const {
    if (offered) return *this;
    // Looking only at the outer kind would let a diagnostic survive inside the wrapped response.
    if (const auto* projected = as<ProjectedAction>()) {
        return projectedAction(TovikBridgeProjectedActionResponse{
            projected->value->response.projectingScreenCaptureKitDiagnostics(false), projected->value->outcome});
    }
    if (const auto* failure = as<Error>())
        return error(failure->value.withoutScreenCaptureKitOwnershipDiagnostic());
    if (const auto* tool = as<BrowserToolResponse>(); tool && tool->value.actionFailure) {
        // The match points into this const response, so the failure is stripped on a copy.
        TovikBridgeBrowserToolResponse stripped = tool->value;
        stripped.actionFailure = stripped.actionFailure->removingScreenCaptureKitDiagnostic();
        return browserToolResponse(std::move(stripped));
    }
    return *this;
}

TovikBridgeResponse TovikBridgeResponse::projectingSetValueVerification(bool offered,
                                                                     const TovikBridgeRequest& request) const {
    if (const auto* projected = as<ProjectedAction>()) {
        return projectedAction(TovikBridgeProjectedActionResponse{
            projected->value->response.projectingSetValueVerification(offered, request), projected->value->outcome});
    }
    const auto* element = as<ElementActionResult>();
    if (element == nullptr) return *this;

    // Kind tests use the unwrapped operation, since the request itself may be a wrapper around it.
    const TovikBridgeRequest& operation = request.unwrappedOperationRequest();
    // Text selection results leave whole even when offered is false; the resets below would
    // otherwise erase their textSelection.
    if (operation.is<TovikBridgeRequest::SelectText>()) return *this;
    std::optional<std::string> legacyValue;
    if (const auto& verification = element->value.valueVerification;
        verification && operation.is<TovikBridgeRequest::SetValue>()) {
        // The request plan's check reads nothing but its typed-response rule, which the request
        // alone decides (under either vocabulary), so the rule is asked directly. The value is
        // already written when this throws.
        TovikBridgeOperationResultSemantics::typedResponseRule(operation).validateBoundTypedResponse(*this,
                                                                                                   std::nullopt);
        legacyValue = verification->legacyPresentation;
    }
    // Placed after the validation so that a mismatched result throws whether or not verification
    // was offered.
    if (offered) return *this;

    automation::ElementActionResult legacy = element->value;
    // Without a legacy value, as for an operation other than SetValue, the existing newValue
    // stays.
    if (legacyValue) legacy.newValue = std::move(legacyValue);
    legacy.valueVerification.reset();
    legacy.textSelection.reset();
    return elementActionResult(std::move(legacy));
}

} // namespace tovik::bridge
