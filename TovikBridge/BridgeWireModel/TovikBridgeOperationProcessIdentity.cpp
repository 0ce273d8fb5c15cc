/*
 * Writes and reads one process identity as a JSON object with three keys. encode and decode are
 * mirror images, so a key or text form changed in one has to change in the other. decode reads the
 * three values first and judges them together, so no identity is built from a partly valid record.
 */
#include "TovikBridge/BridgeWireModel/TovikBridgeOperationProcessIdentity.hpp"

#include "Platform/Core/Json/Coding.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeOperationReceiptCoding.hpp"

namespace tovik::bridge {

void TovikBridgeOperationProcessIdentity::encode(platform::json::Encoder& encoder) const {
    auto object = encoder.object();
    object.encode("processIdentifier", processIdentifier);
    // As a JSON number, a large value could be rounded by a reader that stores numbers as doubles:
    // 9007199254740993 would become 9007199254740992.
    object.encode("processStartIdentity", std::to_string(processStartIdentity));
    object.encode("codeSignatureHash", codeSignatureHash);
}

TovikBridgeOperationProcessIdentity
TovikBridgeOperationProcessIdentity::decode(const platform::json::Decoder& decoder) {
    const auto object = decoder.object();
    const auto processIdentifier = object.decode<std::int32_t>("processIdentifier");
    const auto startText = object.decode<std::string>("processStartIdentity");
    auto codeSignatureHash = object.decode<std::string>("codeSignatureHash");
    const std::optional<std::uint64_t> start = TovikBridgeOperationReceiptCoding::uint64(startText);
    if (processIdentifier < 1 || !start || codeSignatureHash.empty()) {
        object.corrupted("processStartIdentity", "Bridge process identity fields are invalid");
    }
    // Dereferencing start relies on the check above having left the function when the text did not
    // parse.
    return TovikBridgeOperationProcessIdentity{processIdentifier, *start, std::move(codeSignatureHash)};
}

} // namespace tovik::bridge
