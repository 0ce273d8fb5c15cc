/*
 * Hashes the negotiated version and flags so that a set of capabilities can be a key in the
 * standard unordered containers, in step with the defaulted equality.
 */
#include "TovikBridge/AttestedOperationReceipts/TovikBridgeNegotiatedSessionCapabilities.hpp"

#include <cstdint>

#include "Platform/Core/Hash.hpp"

namespace tovik::bridge {

std::size_t TovikBridgeNegotiatedSessionCapabilities::hash() const noexcept {
    std::size_t result = 0;
    const auto mix = [&result](std::size_t value) { platform::hashMix(result, value); };
    mix(std::hash<std::int64_t>{}(protocolVersion.major));
    mix(std::hash<std::int64_t>{}(protocolVersion.minor));
    // The list is kept by hand. A flag added to the struct but not here would leave equal values
    // with equal hashes, but sets that differ in that flag alone would then collide.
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
