#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "Platform/Core/Geometry.hpp"
#include "Platform/Core/Json/Decoder.hpp"
#include "Platform/Core/Json/Encoder.hpp"
#include "TovikAutomationKit/AutomationVocabulary/ApplicationProcessIdentity.hpp"
#include "TovikAutomationKit/AutomationVocabulary/WindowMutationIdentity.hpp"
#include "TovikAutomationKit/AutomationVocabulary/ClickTarget.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeOperation.hpp"
#include "TovikFoundation/SharedVocabulary/ClickType.hpp"

namespace tovik::bridge {

// A click delivered to one process, optionally pinned to its generation or to one exact window
// (request case `targetedClick`). The record checks nothing; the host decides what it accepts.
struct TovikBridgeTargetedClickRequest {
    automation::ClickTarget target;
    ClickType clickType = ClickType::single;
    std::optional<std::string> snapshotId;
    std::int32_t targetProcessIdentifier = 0;
    std::optional<automation::ApplicationProcessIdentity> expectedProcessIdentity;
    // Present exactly for an exact-window click.
    std::optional<std::int64_t> targetWindowID;
    std::optional<automation::WindowMutationIdentity> expectedWindowIdentity;
    std::optional<platform::Rect> expectedWindowBounds;
    // Three states that all reach the host: absent (no policy stated), false, true.
    std::optional<bool> allowsAccessibilityValueDelivery;

    // `exactWindowTargetedClick` when `targetWindowID` is present, whatever else is set;
    // otherwise `targetedClick`.
    TovikBridgeOperation operation() const;

    bool requiresPostEventPermission() const;
    // Double, middle, triple and long-press clicks post events; a single click never does; a
    // right click does only at coordinates.
    static bool requiresPostEventPermission(const automation::ClickTarget& target, ClickType clickType);

    static constexpr std::string_view typeName = "TovikBridgeTargetedClickRequest";
    void encode(platform::json::Encoder& encoder) const;
    static TovikBridgeTargetedClickRequest decode(const platform::json::Decoder& decoder);
};

} // namespace tovik::bridge
