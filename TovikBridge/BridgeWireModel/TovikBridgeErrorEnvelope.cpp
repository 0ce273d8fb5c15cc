#include "TovikBridge/BridgeWireModel/TovikBridgeErrorEnvelope.hpp"

#include "Platform/Core/Json/Coding.hpp"
#include "TovikFoundation/SharedVocabulary/ApplicationLifecycleReadOnlyFailureError.hpp"
#include "TovikFoundation/SharedVocabulary/ApplicationLifecycleRefusalError.hpp"

namespace tovik::bridge {

namespace json = platform::json;

namespace {

constexpr std::string_view kActionOutcome = "actionOutcome";
constexpr std::string_view kOperationMayHaveCompleted = "operationMayHaveCompleted";

// Leaf evidence rides only on an outcome that dispatched (or may have), non-empty and canonical.
bool acceptsLeafEvidence(const DesktopActionOutcome::Projection& outcome,
                         const std::vector<DesktopSelectedLeafEvidence>& evidence) {
    if (!outcome.mutationDispatched() || evidence.empty())
        return false;
    for (const DesktopSelectedLeafEvidence& item : evidence) {
        if (!item.isCanonical())
            return false;
    }
    return true;
}

} // namespace

TovikBridgeErrorEnvelope::TovikBridgeErrorEnvelope(
    TovikBridgeErrorCode code, std::string message, std::optional<std::string> details,
    std::optional<TovikBridgePermissionKind> permission, std::optional<TovikBridgeErrorKind> kind,
    std::optional<std::string> context, bool operationMayHaveCompleted,
    std::optional<ScreenCaptureKitOwnershipDiagnostic> screenCaptureKitOwnershipDiagnostic)
    : code_(code), message_(std::move(message)), details_(std::move(details)), permission_(permission),
      kind_(kind), context_(std::move(context)), operationMayHaveCompleted_(operationMayHaveCompleted),
      screenCaptureKitOwnershipDiagnostic_(std::move(screenCaptureKitOwnershipDiagnostic)) {}

TovikBridgeErrorEnvelope::TovikBridgeErrorEnvelope(TovikBridgeErrorCode code,
                                                   const DesktopActionFailure& actionFailure,
                                                   std::optional<std::string> details,
                                                   std::optional<TovikBridgePermissionKind> permission,
                                                   std::optional<TovikBridgeErrorKind> kind,
                                                   std::optional<std::string> context)
    : code_(code), message_(actionFailure.message()), details_(std::move(details)), permission_(permission),
      kind_(kind), context_(std::move(context)),
      operationMayHaveCompleted_(actionFailure.outcome().dispatchState().mutationDispatched()),
      actionOutcome_(actionFailure.outcome().projection()), actionFailureHint_(actionFailure.hint()),
      actionFailureCauseDescription_(actionFailure.causeDescription()),
      actionTargetReceipt_(actionFailure.targetReceipt()),
      actionSelectedLeafEvidence_(actionFailure.selectedLeafEvidence()),
      screenCaptureKitOwnershipDiagnostic_(actionFailure.screenCaptureKitOwnershipDiagnostic()) {
    if (!context_ && actionFailure.standardErrorCode()) {
        context_ = std::string(standardizedErrorContextPrefix) +
                   std::string(platform::rawValue(*actionFailure.standardErrorCode()));
    }
}

TovikBridgeErrorEnvelope
TovikBridgeErrorEnvelope::connectedHostAuthenticationFailure(std::string message,
                                                             std::optional<std::string> details) {
    TovikBridgeErrorEnvelope envelope(TovikBridgeErrorCode::unauthorizedClient, std::move(message),
                                      std::move(details), std::nullopt, std::nullopt,
                                      std::string(connectedHostAuthenticationContext));
    envelope.isLocalHostAuthenticationFailure_ = true;
    return envelope;
}

TovikBridgeErrorEnvelope TovikBridgeErrorEnvelope::withoutScreenCaptureKitOwnershipDiagnostic() const {
    TovikBridgeErrorEnvelope copy = *this;
    copy.screenCaptureKitOwnershipDiagnostic_.reset();
    return copy;
}

std::optional<DesktopActionFailure> TovikBridgeErrorEnvelope::desktopActionFailure() const {
    if (!actionOutcome_)
        return std::nullopt;
    return DesktopActionFailure::make(actionOutcome_->outcome(), message_, actionFailureHint_,
                                      actionFailureCauseDescription_, standardizedErrorCode(),
                                      actionTargetReceipt_, actionSelectedLeafEvidence_,
                                      screenCaptureKitOwnershipDiagnostic_);
}

std::optional<StandardErrorCode> TovikBridgeErrorEnvelope::standardizedErrorCode() const {
    if (!context_ || !context_->starts_with(standardizedErrorContextPrefix))
        return std::nullopt;
    return platform::fromRawValue<StandardErrorCode>(
        std::string_view(*context_).substr(standardizedErrorContextPrefix.size()));
}

bool TovikBridgeErrorEnvelope::mayCompleteSnapshotWorkAfterFailure() const {
    if (operationMayHaveCompleted_)
        return true;
    switch (code_) {
    case TovikBridgeErrorCode::timeout:
        return true;
    case TovikBridgeErrorCode::decodingFailed:
        return message_ == "Bridge host returned an invalid response";
    case TovikBridgeErrorCode::internalError:
        return message_ == "Bridge host returned no response";
    case TovikBridgeErrorCode::permissionDenied:
    case TovikBridgeErrorCode::notFound:
    case TovikBridgeErrorCode::invalidRequest:
    case TovikBridgeErrorCode::operationNotSupported:
    case TovikBridgeErrorCode::serverBusy:
    case TovikBridgeErrorCode::versionMismatch:
    case TovikBridgeErrorCode::unauthorizedClient:
        return false;
    }
    return false;
}

std::optional<std::string> TovikBridgeErrorEnvelope::applicationLifecycleRefusalHint() const {
    return ApplicationLifecycleRefusalError::hint(context_);
}

std::optional<ApplicationLifecycleFailureMetadata>
TovikBridgeErrorEnvelope::applicationLifecycleFailureMetadata() const {
    if (auto refusal = ApplicationLifecycleRefusalMetadataProviding::applicationLifecycleFailureMetadata()) {
        return refusal;
    }
    if (context_ != ApplicationLifecycleReadOnlyFailureError::bridgeContext)
        return std::nullopt;
    const StandardErrorCode errorCode =
        code_ == TovikBridgeErrorCode::timeout ? StandardErrorCode::timeout : StandardErrorCode::unknownError;
    return ApplicationLifecycleFailureMetadata{"unverifiable", errorCode, std::nullopt, true, false};
}

void TovikBridgeErrorEnvelope::encode(json::Encoder& encoder) const {
    auto object = encoder.object();
    object.encode("code", code_);
    object.encode("message", message_);
    object.encodeIfPresent("details", details_);
    object.encodeIfPresent("permission", permission_);
    object.encodeIfPresent("kind", kind_);
    object.encodeIfPresent("context", context_);
    if (operationMayHaveCompleted_)
        object.encode(kOperationMayHaveCompleted, true);
    object.encodeIfPresent("screenCaptureKitOwnershipDiagnostic", screenCaptureKitOwnershipDiagnostic_);
    object.encodeIfPresent(kActionOutcome, actionOutcome_);
    object.encodeIfPresent("actionFailureHint", actionFailureHint_);
    object.encodeIfPresent("actionFailureCauseDescription", actionFailureCauseDescription_);
    object.encodeIfPresent("actionTargetReceipt", actionTargetReceipt_);
    object.encodeIfPresent("actionSelectedLeafEvidence", actionSelectedLeafEvidence_);
}

TovikBridgeErrorEnvelope TovikBridgeErrorEnvelope::decode(const json::Decoder& decoder) {
    auto object = decoder.object();
    // The order of the reads decides which error a broken envelope reports.
    TovikBridgeErrorEnvelope envelope(object.decode<TovikBridgeErrorCode>("code"),
                                      object.decode<std::string>("message"));
    envelope.details_ = object.decodeIfPresent<std::string>("details");
    envelope.permission_ = object.decodeIfPresent<TovikBridgePermissionKind>("permission");
    envelope.context_ = object.decodeIfPresent<std::string>("context");
    if (const auto kind = object.decodeIfPresent<std::string>("kind")) {
        envelope.kind_ = platform::fromRawValue<TovikBridgeErrorKind>(std::string_view(*kind));
    }
    const auto mayHaveCompleted = object.decodeIfPresent<bool>(kOperationMayHaveCompleted);
    envelope.screenCaptureKitOwnershipDiagnostic_ =
        object.decodeIfPresent<ScreenCaptureKitOwnershipDiagnostic>("screenCaptureKitOwnershipDiagnostic");
    envelope.actionOutcome_ = object.decodeIfPresent<DesktopActionOutcome::Projection>(kActionOutcome);
    envelope.actionFailureHint_ = object.decodeIfPresent<std::string>("actionFailureHint");
    envelope.actionFailureCauseDescription_ =
        object.decodeIfPresent<std::string>("actionFailureCauseDescription");
    envelope.actionTargetReceipt_ = object.decodeIfPresent<DesktopActionTargetReceipt>("actionTargetReceipt");
    envelope.actionSelectedLeafEvidence_ =
        object.decodeIfPresent<std::vector<DesktopSelectedLeafEvidence>>("actionSelectedLeafEvidence");

    if (!envelope.actionOutcome_) {
        if (envelope.actionFailureHint_ || envelope.actionFailureCauseDescription_ ||
            envelope.actionTargetReceipt_ || envelope.actionSelectedLeafEvidence_) {
            object.corrupted(kActionOutcome, "Desktop action failure context requires a canonical outcome");
        }
        envelope.operationMayHaveCompleted_ = mayHaveCompleted.value_or(false);
        return envelope;
    }
    const DesktopActionOutcome::Projection& outcome = *envelope.actionOutcome_;
    if (outcome.outcome().isConfirmed() ||
        (envelope.actionSelectedLeafEvidence_ &&
         !acceptsLeafEvidence(outcome, *envelope.actionSelectedLeafEvidence_))) {
        object.corrupted(kActionOutcome,
                         "A Bridge error envelope carries inconsistent action failure evidence");
    }
    const bool derived = outcome.mutationDispatched();
    if (mayHaveCompleted && *mayHaveCompleted != derived) {
        object.corrupted(kOperationMayHaveCompleted,
                         "Compatibility field contradicts the canonical desktop action outcome");
    }
    envelope.operationMayHaveCompleted_ = derived;
    return envelope;
}

} // namespace tovik::bridge
