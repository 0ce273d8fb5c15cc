#include "TovikBridge/BridgeWireModel/TovikBridgeCertificationCoding.hpp"

#include "Platform/Core/Json/Coding.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeOperationReceiptCoding.hpp"

namespace tovik::bridge::TovikBridgeCertificationCoding {

std::uint64_t decodeDecimal(const platform::json::ObjectReader& object, std::string_view key,
                            std::string_view message) {
    const auto text = object.decode<std::string>(key);
    const auto value = TovikBridgeOperationReceiptCoding::uint64(text);
    if (!value)
        object.corrupted(key, std::string(message));
    return *value;
}

void encodeDecimal(platform::json::ObjectWriter& object, std::string_view key, std::uint64_t value) {
    object.encode(key, std::to_string(value));
}

std::set<std::string, std::less<>> challengeEchoKeys(std::initializer_list<std::string_view> further) {
    std::set<std::string, std::less<>> keys{"schemaVersion",          "kind",      "executionNonce",
                                            "monitorInstanceID",      "challenge", "listenerInstanceID",
                                            "listenerPublicKeySHA256"};
    for (const std::string_view key : further)
        keys.emplace(key);
    return keys;
}

} // namespace tovik::bridge::TovikBridgeCertificationCoding
