#include "TovikBridge/BridgeWireModel/TovikBridgeErrorEnvelope.hpp"

namespace tovik::bridge {

TovikBridgeErrorEnvelope TovikBridgeErrorEnvelope::legacyCompatible() const {
    // `operationMayHaveCompleted` is kept as it stands, so an older peer still learns that a
    // mutation may have happened even though the outcome that said so is gone.
    return TovikBridgeErrorEnvelope(code_, message_, details_, permission_, kind_, context_,
                                    operationMayHaveCompleted_);
}

} // namespace tovik::bridge
