#include "TovikBridge/BridgeWireModel/TovikBridgeErrorEnvelope.hpp"

namespace tovik::bridge {

TovikBridgeErrorEnvelope TovikBridgeErrorEnvelope::removingProcessOnlyTargetReceiptForLegacyProjection() const {
    if (!actionTargetReceipt() || actionTargetReceipt()->windowID || !actionOutcome())
        return *this;
    const std::optional<DesktopActionFailure> carried = desktopActionFailure();
    if (!carried)
        return *this;
    const std::optional<DesktopActionFailure> bare = DesktopActionFailure::make(
        carried->outcome(), carried->message(), carried->hint(), carried->causeDescription());
    return TovikBridgeErrorEnvelope(errorCode(), bare.value_or(*carried), details(), permission(), kind(),
                                    context());
}

} // namespace tovik::bridge
