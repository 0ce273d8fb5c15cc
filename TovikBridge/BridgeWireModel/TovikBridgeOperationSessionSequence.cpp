#include "TovikBridge/BridgeWireModel/TovikBridgeOperationSessionSequence.hpp"

#include <string>

#include "Platform/Core/Json/Coding.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeOperationReceiptCoding.hpp"

namespace tovik::bridge {

void TovikBridgeOperationSessionSequence::encode(platform::json::Encoder& encoder) const {
    encoder.encode(std::to_string(value_));
}

TovikBridgeOperationSessionSequence
TovikBridgeOperationSessionSequence::decode(const platform::json::Decoder& decoder) {
    const std::string text = decoder.decode<std::string>();
    const std::optional<std::uint64_t> value = TovikBridgeOperationReceiptCoding::uint64(text);
    if (!value) decoder.corrupted("Bridge operation session sequence is not canonical");
    return TovikBridgeOperationSessionSequence(*value);
}

} // namespace tovik::bridge
