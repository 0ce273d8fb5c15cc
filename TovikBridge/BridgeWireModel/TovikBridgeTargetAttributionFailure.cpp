/*
 * Builds an attribution failure from a target identity error and carries it as JSON. The error is
 * translated to a wire code by its position in the enum, and its description is copied into the
 * message. Decoding rebuilds the record from the three stored values and never needs the original
 * error.
 */
#include "TovikBridge/BridgeWireModel/TovikBridgeTargetAttributionFailure.hpp"

#include "Platform/Core/Json/Coding.hpp"

namespace tovik::bridge {

// Guards the index lookup in codeFor, but compares only the number of cases. Two swapped cases
// would pass this check and yield wrong codes.
static_assert(platform::enumCaseCount<TovikBridgeTargetAttributionFailure::Code>() ==
              platform::enumCaseCount<automation::DesktopTargetIdentityError::Kind>());

// An error kind at index 3, for example, becomes contradictoryProcessGeneration.
TovikBridgeTargetAttributionFailure::Code
TovikBridgeTargetAttributionFailure::codeFor(const automation::DesktopTargetIdentityError& error) {
    // Both lists keep the same cases in the same order.
    return platform::allCases<Code>()[platform::caseIndex(error.kind())];
}

TovikBridgeTargetAttributionFailure::TovikBridgeTargetAttributionFailure(
    const automation::DesktopTargetIdentityError& error, Stage stage_)
    : code(codeFor(error)), message(error.localizedDescription()), stage(stage_) {}

void TovikBridgeTargetAttributionFailure::encode(platform::json::Encoder& encoder) const {
    auto object = encoder.object();
    object.encode("code", code);
    object.encode("message", message);
    object.encode("stage", stage);
}

TovikBridgeTargetAttributionFailure
TovikBridgeTargetAttributionFailure::decode(const platform::json::Decoder& decoder) {
    const auto object = decoder.object();
    auto code = object.decode<Code>("code");
    auto message = object.decode<std::string>("message");
    auto stage = object.decode<Stage>("stage");
    return TovikBridgeTargetAttributionFailure(code, std::move(message), stage);
}

} // namespace tovik::bridge
