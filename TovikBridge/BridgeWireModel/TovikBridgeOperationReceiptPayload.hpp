#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Platform/Core/Json/Decoder.hpp"
#include "Platform/Core/Json/Encoder.hpp"
#include "Platform/Core/UUID.hpp"
#include "TovikAutomationKit/AutomationVocabulary/DesktopTargetIdentity.hpp"
#include "TovikAutomationKit/AutomationVocabulary/FocusedElementIdentity.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeOperation.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeOperationProcessIdentity.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeOperationSessionSequence.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeOperationTargetEvidence.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeOperationTargetReceipt.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeTargetAttributionFailure.hpp"
#include "TovikFoundation/SharedVocabulary/DesktopActionOutcome.hpp"
#include "TovikFoundation/SharedVocabulary/DesktopSelectedLeafEvidence.hpp"

namespace tovik::bridge {

// What the host signs about one attested operation: the request and session it answered, the
// listener and the two processes, the response digest, the target (or why none could be
// attributed), the outcome and when it ran. Built only through `make`; a decoded payload is
// whatever arrived and is judged by the validate operations.
class TovikBridgeOperationReceiptPayload {
public:
    // Nothing unless exactly one of target and attribution failure is given (or neither, with a
    // canonical targetless failure outcome), evidence comes exactly with a failure, the request
    // id is the session's deterministic id, the session digest is not empty, the remaining
    // count is not negative, and a focused element comes only with a window target.
    [[nodiscard]] static std::optional<TovikBridgeOperationReceiptPayload>
    make(platform::UUID requestID, platform::UUID sessionID, TovikBridgeOperationSessionSequence sessionSequence,
         std::string sessionAttestationSHA256, platform::UUID listenerInstanceID, std::string listenerPublicKeySHA256,
         platform::UUID clientInstanceID, TovikBridgeOperationProcessIdentity host,
         TovikBridgeOperationProcessIdentity client, TovikBridgeOperation operation, std::string requestSHA256,
         std::string responseSHA256, std::optional<TovikBridgeOperationTargetReceipt> target,
         std::optional<automation::FocusedElementIdentity> focusedElement,
         std::optional<TovikBridgeTargetAttributionFailure> targetAttributionFailure,
         std::optional<std::vector<TovikBridgeOperationTargetEvidence>> targetAttributionEvidence,
         std::optional<std::vector<DesktopSelectedLeafEvidence>> selectedLeafEvidence,
         std::optional<DesktopActionOutcome::Projection> outcome, std::int64_t remainingClaimCount,
         std::int64_t startedAtUnixMilliseconds, std::int64_t completedAtUnixMilliseconds);

    std::int64_t schemaVersion() const { return schemaVersion_; }
    const platform::UUID& requestID() const { return requestID_; }
    const platform::UUID& sessionID() const { return sessionID_; }
    TovikBridgeOperationSessionSequence sessionSequence() const { return sessionSequence_; }
    const std::string& sessionAttestationSHA256() const { return sessionAttestationSHA256_; }
    const platform::UUID& listenerInstanceID() const { return listenerInstanceID_; }
    const std::string& listenerPublicKeySHA256() const { return listenerPublicKeySHA256_; }
    const platform::UUID& clientInstanceID() const { return clientInstanceID_; }
    const TovikBridgeOperationProcessIdentity& host() const { return host_; }
    const TovikBridgeOperationProcessIdentity& client() const { return client_; }
    TovikBridgeOperation operation() const { return operation_; }
    const std::string& requestSHA256() const { return requestSHA256_; }
    const std::string& responseSHA256() const { return responseSHA256_; }
    const std::optional<TovikBridgeOperationTargetReceipt>& target() const { return target_; }
    const std::optional<automation::FocusedElementIdentity>& focusedElement() const { return focusedElement_; }
    const std::optional<TovikBridgeTargetAttributionFailure>& targetAttributionFailure() const {
        return targetAttributionFailure_;
    }
    const std::optional<std::vector<TovikBridgeOperationTargetEvidence>>& targetAttributionEvidence() const {
        return targetAttributionEvidence_;
    }
    const std::optional<std::vector<DesktopSelectedLeafEvidence>>& selectedLeafEvidence() const {
        return selectedLeafEvidence_;
    }
    const std::optional<DesktopActionOutcome::Projection>& outcome() const { return outcome_; }
    std::int64_t remainingClaimCount() const { return remainingClaimCount_; }
    std::int64_t startedAtUnixMilliseconds() const { return startedAtUnixMilliseconds_; }
    std::int64_t completedAtUnixMilliseconds() const { return completedAtUnixMilliseconds_; }

    // The mismatch "operation session state" unless the request id is the deterministic id of
    // the session and sequence, the session digest is not empty and the remaining count is not
    // negative.
    void validateSessionState() const;
    // The target fields agree with each other; throws the first mismatch found.
    void validateTargetState() const;
    // The identity a process or window target stands for; nothing for no target, a browser or
    // the global desktop. Target identity errors pass through.
    std::optional<automation::DesktopTargetIdentity> resolvedTargetIdentity() const;

    // A refused bridge outcome that dispatched nothing, is safe to retry and names a reason.
    static bool isCanonicalTargetlessFailureOutcome(const std::optional<DesktopActionOutcome::Projection>& outcome);

    friend bool operator==(const TovikBridgeOperationReceiptPayload&,
                           const TovikBridgeOperationReceiptPayload&) = default;

    static constexpr std::string_view typeName = "TovikBridgeOperationReceiptPayload";
    void encode(platform::json::Encoder& encoder) const;
    // Reads the fields as they are; no rule is applied.
    static TovikBridgeOperationReceiptPayload decode(const platform::json::Decoder& decoder);

private:
    TovikBridgeOperationReceiptPayload() = default;

    std::int64_t schemaVersion_ = 1;
    platform::UUID requestID_;
    platform::UUID sessionID_;
    TovikBridgeOperationSessionSequence sessionSequence_;
    std::string sessionAttestationSHA256_;
    platform::UUID listenerInstanceID_;
    std::string listenerPublicKeySHA256_;
    platform::UUID clientInstanceID_;
    TovikBridgeOperationProcessIdentity host_;
    TovikBridgeOperationProcessIdentity client_;
    TovikBridgeOperation operation_{};
    std::string requestSHA256_;
    std::string responseSHA256_;
    std::optional<TovikBridgeOperationTargetReceipt> target_;
    std::optional<automation::FocusedElementIdentity> focusedElement_;
    std::optional<TovikBridgeTargetAttributionFailure> targetAttributionFailure_;
    std::optional<std::vector<TovikBridgeOperationTargetEvidence>> targetAttributionEvidence_;
    std::optional<std::vector<DesktopSelectedLeafEvidence>> selectedLeafEvidence_;
    std::optional<DesktopActionOutcome::Projection> outcome_;
    std::int64_t remainingClaimCount_ = 0;
    std::int64_t startedAtUnixMilliseconds_ = 0;
    std::int64_t completedAtUnixMilliseconds_ = 0;
};

} // namespace tovik::bridge
