#pragma once

#include <cstddef>
#include <functional>

#include "TovikBridge/BridgeWireModel/TovikBridgeProtocolVersion.hpp"

namespace tovik::bridge {

// Which optional protocol features an operation session was negotiated with, each under the
// feature's own name. Fixed when the session is created; kept in memory only.
struct TovikBridgeNegotiatedSessionCapabilities {
    TovikBridgeProtocolVersion protocolVersion;
    bool screenCaptureKitOwnershipDiagnostics = false;
    bool statelessClickVariants = false;
    bool exactWindowHeldPointerLifecycle = false;
    bool exactWindowDrag = false;
    bool nativeBrowserConnectionBinding = false;
    bool browserConnectionHandoff = false;
    bool producerBoundSnapshotReferences = false;
    bool targetedClickAccessibilityValueDelivery = false;
    bool requestPinnedExactWindowScrollReceipt = false;
    bool backgroundCoordinateScroll = false;
    bool compositeTypeDelivery = false;
    bool clipboardGuardedExactWindowHotkeys = false;
    bool preparedClipboardGuardedExactWindowHotkeys = false;
    bool processGenerationBoundElementMutations = false;
    bool setValueVerification = false;

    friend bool operator==(const TovikBridgeNegotiatedSessionCapabilities&,
                           const TovikBridgeNegotiatedSessionCapabilities&) = default;

    // Major and minor version, then the fifteen flags in field order.
    std::size_t hash() const noexcept;
};

} // namespace tovik::bridge

template <>
struct std::hash<tovik::bridge::TovikBridgeNegotiatedSessionCapabilities> {
    std::size_t operator()(const tovik::bridge::TovikBridgeNegotiatedSessionCapabilities& value) const noexcept {
        return value.hash();
    }
};
