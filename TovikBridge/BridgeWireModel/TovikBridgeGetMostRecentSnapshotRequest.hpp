#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "Platform/Core/Json/Decoder.hpp"
#include "Platform/Core/Json/Encoder.hpp"

namespace tovik::bridge {

// Finds the most recent snapshot (request case `getMostRecentSnapshot`); without a bundle
// identifier the search covers every application.
struct TovikBridgeGetMostRecentSnapshotRequest {
    std::optional<std::string> applicationBundleId;

    static constexpr std::string_view typeName = "TovikBridgeGetMostRecentSnapshotRequest";
    void encode(platform::json::Encoder& encoder) const;
    static TovikBridgeGetMostRecentSnapshotRequest decode(const platform::json::Decoder& decoder);
};

} // namespace tovik::bridge
