/*
 * Checks that an acknowledgement has exactly the expected keys at its top level and in its nested
 * objects, by running the raw text through the preflight, parsing it, and comparing each object
 * with its key list.
 */
#include "TovikBridge/OperationResultSemantics/TovikBridgeAgentExecutionAcknowledgementKeys.hpp"

#include <algorithm>

#include "Platform/Core/Json/Text.hpp"
#include "Platform/Core/Json/Value.hpp"
#include "TovikBridge/BridgeRequestAndResponseEnvelope/TovikBridgeRequestPreflight.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeAgentExecutionPreReleaseError.hpp"

namespace tovik::bridge::TovikBridgeAgentExecutionAcknowledgementReader {

namespace {

// Equal size plus the presence of each listed key rules out extra keys, provided `keys` has no
// repeats: with 3 keys listed, a fourth member fails on size and a renamed one on lookup. An
// absent value or a non-object gives false.
template <std::size_t N>
bool acknowledgementHasExactKeys(const platform::json::Value* value,
                                 const std::array<std::string_view, N>& keys) {
    if (value == nullptr)
        return false;
    const platform::json::Value::Object* members = value->asObject();
    if (members == nullptr || members->size() != N)
        return false;
    return std::all_of(keys.begin(), keys.end(),
                       [value](std::string_view key) { return value->find(key) != nullptr; });
}

} // namespace

void validateExactKeys(std::span<const std::uint8_t> data) {
    const std::string_view text(reinterpret_cast<const char*>(data.data()), data.size());
    TovikBridgeRequestPreflight::validateUTF8Carriage(text);
    TovikBridgeRequestPreflight::validate(text);
    const platform::json::Value document = platform::json::parse(text);
    const platform::json::Value* process = document.find("process");
    // The order matters: `process` is dereferenced only after its own check has ruled out null.
    const bool exact = acknowledgementHasExactKeys(&document, topLevelKeys) &&
                       acknowledgementHasExactKeys(document.find("requestingPeer"), processIdentityKeys) &&
                       acknowledgementHasExactKeys(process, processKeys) &&
                       acknowledgementHasExactKeys(process->find("processIdentity"), processIdentityKeys);
    if (!exact)
        throw TovikBridgeAgentExecutionPreReleaseError::invalidAcknowledgement(
            "top-level fields are not the protocol-1.31 acknowledgement schema");
}

} // namespace tovik::bridge::TovikBridgeAgentExecutionAcknowledgementReader
