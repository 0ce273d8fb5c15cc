#pragma once

#include <string_view>

namespace tovik::bridge {

// The capability strings a client offers in its handshake; each name is its own value. Three
// are the same words as host capabilities: both sides name one feature alike.
struct TovikBridgeClientCapability {
    static constexpr std::string_view screenCaptureKitOwnershipDiagnostics =
        "screenCaptureKitOwnershipDiagnostics";
    static constexpr std::string_view producerBoundSnapshotReferences = "producerBoundSnapshotReferences";
    static constexpr std::string_view targetedClickAccessibilityValueDelivery =
        "targetedClickAccessibilityValueDelivery";
    static constexpr std::string_view setValueVerification = "setValueVerification";
    static constexpr std::string_view browserConnectionHandoff = "browserConnectionHandoff";
};

} // namespace tovik::bridge
