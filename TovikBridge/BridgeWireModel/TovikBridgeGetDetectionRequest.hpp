#pragma once

#include <string>
#include <string_view>

#include "Platform/Core/Json/Decoder.hpp"
#include "Platform/Core/Json/Encoder.hpp"

namespace tovik::bridge {

// Request case `getDetectionResult`: the snapshot whose detection result is read back. The identifier is any
// string here; the store judges it.
struct TovikBridgeGetDetectionRequest {
    std::string snapshotId;

    static constexpr std::string_view typeName = "TovikBridgeGetDetectionRequest";
    void encode(platform::json::Encoder& encoder) const;
    static TovikBridgeGetDetectionRequest decode(const platform::json::Decoder& decoder);
};

} // namespace tovik::bridge
