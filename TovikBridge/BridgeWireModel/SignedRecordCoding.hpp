#pragma once

#include <utility>

#include "Platform/Core/Bytes.hpp"
#include "Platform/Core/Json/Coding.hpp"

namespace tovik::bridge::detail {

// The JSON of a signed record: its signed fields and `signature`, in one object.
template <typename Signed>
void encodeSigned(platform::json::Encoder& encoder, const typename Signed::UnsignedPayload& fields,
                  const platform::Bytes& signature) {
    fields.encode(encoder);
    encoder.object().encode("signature", signature);
}

template <typename Signed>
Signed decodeSigned(const platform::json::Decoder& decoder) {
    auto fields = Signed::UnsignedPayload::decode(decoder);
    return Signed{std::move(fields), decoder.object().decode<platform::Bytes>("signature")};
}

// The JSON of a payload signed as a whole: {"payload": …, "signature": …}.
template <typename Payload>
void encodePayloadAndSignature(platform::json::Encoder& encoder, const Payload& payload,
                               const platform::Bytes& signature) {
    auto object = encoder.object();
    object.encode("payload", payload);
    object.encode("signature", signature);
}

template <typename Signed, typename Payload>
Signed decodePayloadAndSignature(const platform::json::Decoder& decoder) {
    const auto object = decoder.object();
    auto payload = object.decode<Payload>("payload");
    auto signature = object.decode<platform::Bytes>("signature");
    return Signed{std::move(payload), std::move(signature)};
}

} // namespace tovik::bridge::detail
