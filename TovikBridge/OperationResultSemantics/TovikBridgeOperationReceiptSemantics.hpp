#pragma once

#include <optional>

#include "TovikBridge/BridgeRequestAndResponseEnvelope/TovikBridgeResponse.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeErrorEnvelope.hpp"
#include "TovikFoundation/SharedVocabulary/DesktopActionOutcome.hpp"

namespace tovik::bridge {

// The checks of a signed receipt against its plan and response, and the two questions every
// one of them asks of a response. Pure functions; none keeps state.
namespace TovikBridgeOperationReceiptSemantics {

// The outcome an `error` envelope or a projection carries, as reported at that level: a
// projection's own outcome, never the one of an error it wraps.
std::optional<DesktopActionOutcome::Projection> outcome(const TovikBridgeResponse& response);
// The envelope of an `error` response, or of the error a projection wraps.
std::optional<TovikBridgeErrorEnvelope> errorEnvelope(const TovikBridgeResponse& response);

} // namespace TovikBridgeOperationReceiptSemantics

} // namespace tovik::bridge
