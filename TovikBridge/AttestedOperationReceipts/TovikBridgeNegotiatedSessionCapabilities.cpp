#include "TovikBridge/AttestedOperationReceipts/TovikBridgeNegotiatedSessionCapabilities.hpp"

#include <cstdint>

namespace tovik::bridge {

std::size_t TovikBridgeNegotiatedSessionCapabilities::hash() const noexcept {
    std::size_t result = 0;
    const auto mix = [&result](std::size_t value) {
        result ^= value + 0x9e3779b97f4a7c15ULL + (result << 6) + (result >> 2);
    };
    mix(std::hash<std::int64_t>{}(protocolVersion.major));
    mix(std::hash<std::int64_t>{}(protocolVersion.minor));
    for (bool flag : {screenCaptureKitOwnershipDiagnostics, statelessClickVariants, exactWindowHeldPointerLifecycle,
                      exactWindowDrag, nativeBrowserConnectionBinding, browserConnectionHandoff,
                      producerBoundSnapshotReferences, targetedClickAccessibilityValueDelivery,
                      requestPinnedExactWindowScrollReceipt, backgroundCoordinateScroll, compositeTypeDelivery,
                      clipboardGuardedExactWindowHotkeys, preparedClipboardGuardedExactWindowHotkeys,
                      processGenerationBoundElementMutations, setValueVerification}) {
        mix(flag ? 1 : 0);
    }
    return result;
}

} // namespace tovik::bridge
