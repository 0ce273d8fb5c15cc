#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Platform/Core/Error.hpp"
#include "Platform/Core/Json/Decoder.hpp"
#include "Platform/Core/Json/Encoder.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeErrorCode.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeErrorKind.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgePermissionKind.hpp"
#include "TovikFoundation/SharedVocabulary/ApplicationLifecycleRefusalMetadataProviding.hpp"
#include "TovikFoundation/SharedVocabulary/DesktopActionFailure.hpp"
#include "TovikFoundation/SharedVocabulary/PendingSnapshotFailureDispositionProviding.hpp"

namespace tovik::bridge {

// The bridge's error, thrown in both processes. Besides a code and a message it can carry a
// failed desktop action whole (canonical outcome, hint, cause, target receipt, leaf evidence),
// which the other side rebuilds. Every decoded envelope is consistent: action fields only with an
// outcome, never a confirmed outcome, leaf evidence only on a dispatched outcome, and
// `operationMayHaveCompleted` derived from the outcome when there is one.
class TovikBridgeErrorEnvelope : public platform::Error,
                                 public ApplicationLifecycleRefusalMetadataProviding,
                                 public PendingSnapshotFailureDispositionProviding {
public:
    static constexpr std::string_view standardizedErrorContextPrefix = "standard_error:";
    // The context of the client's own check of the connected host's signature.
    static constexpr std::string_view connectedHostAuthenticationContext = "connectedHostAuthentication";

    TovikBridgeErrorEnvelope(
        TovikBridgeErrorCode code, std::string message, std::optional<std::string> details = std::nullopt,
        std::optional<TovikBridgePermissionKind> permission = std::nullopt,
        std::optional<TovikBridgeErrorKind> kind = std::nullopt,
        std::optional<std::string> context = std::nullopt, bool operationMayHaveCompleted = false,
        std::optional<ScreenCaptureKitOwnershipDiagnostic> screenCaptureKitOwnershipDiagnostic =
            std::nullopt);
    // Carries the failure whole. Without a context argument the failure's standard error code
    // becomes "standard_error:<CODE>".
    TovikBridgeErrorEnvelope(TovikBridgeErrorCode code, const DesktopActionFailure& actionFailure,
                             std::optional<std::string> details = std::nullopt,
                             std::optional<TovikBridgePermissionKind> permission = std::nullopt,
                             std::optional<TovikBridgeErrorKind> kind = std::nullopt,
                             std::optional<std::string> context = std::nullopt);

    // The client's refusal of a connected host whose signature it does not trust: the only
    // envelope whose `isLocalHostAuthenticationFailure` is true. The flag never travels.
    static TovikBridgeErrorEnvelope connectedHostAuthenticationFailure(std::string message,
                                                                       std::optional<std::string> details);

    bool isLocalHostAuthenticationFailure() const { return isLocalHostAuthenticationFailure_; }
    // The envelope's `code` field; `code()` stays the error-object view's number.
    TovikBridgeErrorCode errorCode() const { return code_; }
    const std::string& message() const { return message_; }
    const std::optional<std::string>& details() const { return details_; }
    const std::optional<TovikBridgePermissionKind>& permission() const { return permission_; }
    const std::optional<TovikBridgeErrorKind>& kind() const { return kind_; }
    const std::optional<std::string>& context() const { return context_; }
    bool operationMayHaveCompleted() const { return operationMayHaveCompleted_; }
    const std::optional<DesktopActionOutcome::Projection>& actionOutcome() const { return actionOutcome_; }
    const std::optional<std::string>& actionFailureHint() const { return actionFailureHint_; }
    const std::optional<std::string>& actionFailureCauseDescription() const {
        return actionFailureCauseDescription_;
    }
    const std::optional<DesktopActionTargetReceipt>& actionTargetReceipt() const {
        return actionTargetReceipt_;
    }
    const std::optional<std::vector<DesktopSelectedLeafEvidence>>& actionSelectedLeafEvidence() const {
        return actionSelectedLeafEvidence_;
    }
    const std::optional<ScreenCaptureKitOwnershipDiagnostic>& screenCaptureKitOwnershipDiagnostic() const {
        return screenCaptureKitOwnershipDiagnostic_;
    }

    // This envelope with no ScreenCaptureKit ownership diagnostic, every other field as it is.
    TovikBridgeErrorEnvelope withoutScreenCaptureKitOwnershipDiagnostic() const;

    // The carried failure, rebuilt; nothing without an outcome or when the fields form no failure.
    std::optional<DesktopActionFailure> desktopActionFailure() const;
    // The code named by a "standard_error:<CODE>" context (exact match).
    std::optional<StandardErrorCode> standardizedErrorCode() const;
    // The form peers without the action-outcome vocabulary decode: code, message, details,
    // permission, kind, context and `operationMayHaveCompleted` as they are, nothing else, and
    // never marked as a local authentication failure.
    TovikBridgeErrorEnvelope legacyCompatible() const;
    // For legacy peers: a target receipt that names no window is dropped together with the
    // selected-leaf evidence and the ScreenCaptureKit diagnostic; code, message, details,
    // permission, kind, context, outcome, hint and cause stay. Unchanged when there is nothing
    // to drop or the failure cannot be rebuilt.
    TovikBridgeErrorEnvelope removingProcessOnlyTargetReceiptForLegacyProjection() const;

    bool mayCompleteSnapshotWorkAfterFailure() const override;
    std::optional<std::string> applicationLifecycleRefusalHint() const override;
    std::optional<ApplicationLifecycleFailureMetadata> applicationLifecycleFailureMetadata() const override;

    std::optional<std::string> errorDescription() const override { return message_; }

    static constexpr std::string_view typeName = "TovikBridgeErrorEnvelope";
    void encode(platform::json::Encoder& encoder) const;
    static TovikBridgeErrorEnvelope decode(const platform::json::Decoder& decoder);

private:
    bool isLocalHostAuthenticationFailure_ = false;
    TovikBridgeErrorCode code_;
    std::string message_;
    std::optional<std::string> details_;
    std::optional<TovikBridgePermissionKind> permission_;
    std::optional<TovikBridgeErrorKind> kind_;
    std::optional<std::string> context_;
    bool operationMayHaveCompleted_ = false;
    std::optional<DesktopActionOutcome::Projection> actionOutcome_;
    std::optional<std::string> actionFailureHint_;
    std::optional<std::string> actionFailureCauseDescription_;
    std::optional<DesktopActionTargetReceipt> actionTargetReceipt_;
    std::optional<std::vector<DesktopSelectedLeafEvidence>> actionSelectedLeafEvidence_;
    std::optional<ScreenCaptureKitOwnershipDiagnostic> screenCaptureKitOwnershipDiagnostic_;
};

} // namespace tovik::bridge
