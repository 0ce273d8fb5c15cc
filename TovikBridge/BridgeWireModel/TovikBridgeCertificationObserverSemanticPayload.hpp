#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Platform/Core/Geometry.hpp"
#include "Platform/Core/Json/Decoder.hpp"
#include "Platform/Core/Json/Encoder.hpp"
#include "TovikAutomationKit/AutomationVocabulary/WindowMutationIdentity.hpp"
#include "TovikAutomationKit/AutomationVocabulary/FocusedElementIdentity.hpp"
#include "TovikAutomationKit/AutomationVocabulary/UIFocusInfo.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeCertificationPayloadValidationContext.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeConstants.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeListenerAttestation.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeOperationProcessIdentity.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeOperationReceiptBundle.hpp"

namespace tovik::bridge {

// The evidence of a foreground postcondition: in one exact window the focused element held a
// value, a foreground operation replaced it with the run's marker, an observer read the marker
// back, and the element held its first value again. Each of the three reads is backed by a
// host-signed `getFocusedElement` receipt the producer itself obtained, so the host need not
// take the producer's word for any of them.
class TovikBridgeCertificationObserverSemanticPayload {
public:
    struct ObservationInterval {
        std::int64_t startedAtUnixMilliseconds = 0;
        std::int64_t completedAtUnixMilliseconds = 0;

        friend bool operator==(const ObservationInterval&, const ObservationInterval&) = default;
        static constexpr std::string_view typeName = "ObservationInterval";
        void encode(platform::json::Encoder& encoder) const;
        static ObservationInterval decode(const platform::json::Decoder& decoder);
    };

    // For producers: the four digests and both verdicts are derived from the values.
    TovikBridgeCertificationObserverSemanticPayload(
        std::int64_t schemaVersion, automation::WindowMutationIdentity target,
        automation::FocusedElementIdentity focusedElement, ObservationInterval observationInterval,
        std::string requestMarker, std::string beforeValue, std::string expectedValue,
        std::string observedValue, std::string restoredValue,
        std::vector<TovikBridgeOperationReceiptBundle> readbackBundles);

    std::int64_t schemaVersion() const { return schemaVersion_; }
    const automation::WindowMutationIdentity& target() const { return target_; }
    const automation::FocusedElementIdentity& focusedElement() const { return focusedElement_; }
    const ObservationInterval& observationInterval() const { return observationInterval_; }
    const std::string& requestMarker() const { return requestMarker_; }
    const std::string& beforeValue() const { return beforeValue_; }
    const std::string& expectedValue() const { return expectedValue_; }
    const std::string& observedValue() const { return observedValue_; }
    const std::string& restoredValue() const { return restoredValue_; }
    const std::string& beforeValueSHA256() const { return beforeValueSHA256_; }
    const std::string& expectedValueSHA256() const { return expectedValueSHA256_; }
    const std::string& observedValueSHA256() const { return observedValueSHA256_; }
    const std::string& restoredValueSHA256() const { return restoredValueSHA256_; }
    bool passed() const { return passed_; }
    bool restored() const { return restored_; }
    const std::vector<TovikBridgeOperationReceiptBundle>& readbackBundles() const { return readbackBundles_; }

    // The first broken step throws `receiptMismatch` with its subject; a readback failure names
    // its bundle. Pure: the bundles' signatures and canonical bytes are checked in memory. The
    // producer's team must be `makerTeamID`; with none configured this always fails.
    void validate(const TovikBridgeCertificationPayloadValidationContext& context,
                  const std::optional<std::string>& makerTeamID = TovikBridgeConstants::makerTeamID()) const;

    friend bool operator==(const TovikBridgeCertificationObserverSemanticPayload&,
                           const TovikBridgeCertificationObserverSemanticPayload&) = default;

    static constexpr std::string_view typeName = "TovikBridgeCertificationObserverSemanticPayload";
    void encode(platform::json::Encoder& encoder) const;
    // Digests and verdicts are read as they stand; validation judges them.
    static TovikBridgeCertificationObserverSemanticPayload decode(const platform::json::Decoder& decoder);

private:
    // What one verified receipt bundle proves about one read. Never coded.
    struct Readback {
        std::uint64_t sequence = 0;
        std::int64_t startedAtUnixMilliseconds = 0;
        std::int64_t completedAtUnixMilliseconds = 0;
        automation::UIFocusInfo focus;
        std::string value;
    };

    TovikBridgeCertificationObserverSemanticPayload() = default;

    Readback readback(const TovikBridgeOperationReceiptBundle& bundle, std::size_t index,
                      const TovikBridgeOperationProcessIdentity& producer,
                      const TovikBridgeListenerAttestation& listenerAttestation) const;
    // Lower-case hexadecimal SHA-256 over the value's UTF-8 bytes as they are.
    static std::string valueDigest(std::string_view value);
    static bool validRectangle(const platform::Rect& rectangle);
    static bool validFocusedElement(const automation::FocusedElementIdentity& element,
                                    const automation::WindowMutationIdentity& target);
    static bool validValue(std::string_view value);
    static bool sameElement(const automation::UIFocusInfo& first, const automation::UIFocusInfo& second);

    std::int64_t schemaVersion_ = 0;
    automation::WindowMutationIdentity target_;
    automation::FocusedElementIdentity focusedElement_;
    ObservationInterval observationInterval_;
    std::string requestMarker_;
    std::string beforeValue_;
    std::string expectedValue_;
    std::string observedValue_;
    std::string restoredValue_;
    std::string beforeValueSHA256_;
    std::string expectedValueSHA256_;
    std::string observedValueSHA256_;
    std::string restoredValueSHA256_;
    bool passed_ = false;
    bool restored_ = false;
    std::vector<TovikBridgeOperationReceiptBundle> readbackBundles_;
};

} // namespace tovik::bridge
