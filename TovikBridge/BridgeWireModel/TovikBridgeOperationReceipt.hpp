#pragma once

#include <string_view>

#include "Platform/Core/Bytes.hpp"
#include "Platform/Core/Json/Decoder.hpp"
#include "Platform/Core/Json/Encoder.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeOperationReceiptPayload.hpp"

namespace tovik::bridge {

// A receipt payload with the listener's Ed25519 signature over its canonical bytes.
struct TovikBridgeOperationReceipt {
    TovikBridgeOperationReceiptPayload payload;
    platform::Bytes signature;

    // The payload's session and target checks, then the key against the payload's key digest,
    // then the signature over canonical bytes rebuilt from the payload's values.
    void validateSignature(const platform::Bytes& publicKey) const;

    friend bool operator==(const TovikBridgeOperationReceipt&, const TovikBridgeOperationReceipt&) = default;

    static constexpr std::string_view typeName = "TovikBridgeOperationReceipt";
    void encode(platform::json::Encoder& encoder) const;
    static TovikBridgeOperationReceipt decode(const platform::json::Decoder& decoder);
};

} // namespace tovik::bridge
