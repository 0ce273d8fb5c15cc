#pragma once

#include <string>
#include <string_view>

#include "Platform/Core/Json/Decoder.hpp"
#include "Platform/Core/Json/Encoder.hpp"
#include "TovikAutomationKit/AutomationVocabulary/ElementDetectionResult.hpp"

namespace tovik::bridge {

// Publishes a detection result into a snapshot (request case `storeDetectionResult`).
struct TovikBridgeStoreDetectionRequest {
    std::string snapshotId;
    automation::ElementDetectionResult result;

    static constexpr std::string_view typeName = "TovikBridgeStoreDetectionRequest";
    void encode(platform::json::Encoder& encoder) const;
    static TovikBridgeStoreDetectionRequest decode(const platform::json::Decoder& decoder);
};

} // namespace tovik::bridge
