#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "Platform/Core/Json/Decoder.hpp"
#include "Platform/Core/Json/Encoder.hpp"
#include "Platform/Core/Time.hpp"
#include "TovikAutomationKit/AutomationVocabulary/PermissionsStatus.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeBrowserStatus.hpp"
#include "TovikBridge/BridgeWireModel/TovikDaemonActivityStatus.hpp"
#include "TovikBridge/BridgeWireModel/TovikDaemonBridgeStatus.hpp"
#include "TovikBridge/BridgeWireModel/TovikDaemonMode.hpp"
#include "TovikBridge/BridgeWireModel/TovikDaemonSnapshotStatus.hpp"
#include "TovikBridge/BridgeWireModel/TovikDaemonWindowTrackerStatus.hpp"

namespace tovik::bridge {

// The state of a daemon hosting the bridge (response case `daemonStatus`). Every field but
// `running` is optional: left out when absent, and a missing or null key reads as absent.
struct TovikDaemonStatus {
    bool running = false;
    std::optional<std::int32_t> pid;
    std::optional<platform::Date> startedAt;
    std::optional<TovikDaemonMode> mode;
    std::optional<TovikDaemonBridgeStatus> bridge;
    std::optional<automation::PermissionsStatus> permissions;
    std::optional<TovikDaemonSnapshotStatus> snapshots;
    std::optional<TovikDaemonWindowTrackerStatus> windowTracker;
    std::optional<TovikBridgeBrowserStatus> browser;
    std::optional<TovikDaemonActivityStatus> activity;
    std::optional<bool> supportsConditionalStop;

    static constexpr std::string_view typeName = "TovikDaemonStatus";
    void encode(platform::json::Encoder& encoder) const;
    static TovikDaemonStatus decode(const platform::json::Decoder& decoder);
};

} // namespace tovik::bridge
