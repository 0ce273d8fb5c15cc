#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "Platform/Core/Json/Decoder.hpp"
#include "Platform/Core/Json/Encoder.hpp"
#include "TovikAutomationKit/AutomationVocabulary/ElementDetectionResult.hpp"
#include "TovikAutomationKit/SnapshotStore/SnapshotObservationPublicationRequest.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeStoreScreenshotRequest.hpp"

namespace tovik::bridge {

// Publishes a whole observation in one step (request case `storeObservationSnapshot`).
struct TovikBridgeStoreObservationSnapshotRequest {
    TovikBridgeStoreScreenshotRequest screenshot;
    std::optional<automation::ElementDetectionResult> detectionResult;
    std::optional<std::string> annotatedScreenshotPath;

    TovikBridgeStoreObservationSnapshotRequest(
        TovikBridgeStoreScreenshotRequest screenshot_,
        std::optional<automation::ElementDetectionResult> detectionResult_,
        std::optional<std::string> annotatedScreenshotPath_);
    explicit TovikBridgeStoreObservationSnapshotRequest(
        const automation::SnapshotObservationPublicationRequest& request);

    automation::SnapshotObservationPublicationRequest publicationRequest() const;

    static constexpr std::string_view typeName = "TovikBridgeStoreObservationSnapshotRequest";
    void encode(platform::json::Encoder& encoder) const;
    static TovikBridgeStoreObservationSnapshotRequest decode(const platform::json::Decoder& decoder);
};

} // namespace tovik::bridge
