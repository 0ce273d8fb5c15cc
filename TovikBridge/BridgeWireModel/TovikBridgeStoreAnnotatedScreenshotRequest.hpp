#pragma once

#include <string>
#include <string_view>

#include "Platform/Core/Json/Decoder.hpp"
#include "Platform/Core/Json/Encoder.hpp"

namespace tovik::bridge {

// Publishes an annotated screenshot into a snapshot (request case `storeAnnotatedScreenshot`).
// The path is the host's; the store checks it.
struct TovikBridgeStoreAnnotatedScreenshotRequest {
    std::string snapshotId;
    std::string annotatedScreenshotPath;

    static constexpr std::string_view typeName = "TovikBridgeStoreAnnotatedScreenshotRequest";
    void encode(platform::json::Encoder& encoder) const;
    static TovikBridgeStoreAnnotatedScreenshotRequest decode(const platform::json::Decoder& decoder);
};

} // namespace tovik::bridge
