#pragma once

#include <string_view>

#include "Platform/Core/Json/Decoder.hpp"
#include "Platform/Core/Json/Encoder.hpp"
#include "TovikBridge/BridgeRequestAndResponseEnvelope/TovikBridgeRequest.hpp"

namespace tovik::bridge {

// How a request nested in another record is read and written: the four fields that carry a
// complete request (the attested and projected wrappers of both enumerations) go through a box.
// Writing is the request's own coding at the box's place. Reading also accepts the two wrapper
// cases under the names "attested_operation" and "projected_action" (never written); a single
// member whose value is not an object fails whatever its name.
struct TovikBridgeRequestCodingBox {
    TovikBridgeRequest value;

    static constexpr std::string_view typeName = "TovikBridgeRequestCodingBox";
    void encode(platform::json::Encoder& encoder) const;
    static TovikBridgeRequestCodingBox decode(const platform::json::Decoder& decoder);
};

} // namespace tovik::bridge
