#pragma once

#include <optional>
#include <string>

#include "Platform/Core/Error.hpp"
#include "Platform/Core/PayloadEnum.hpp"

namespace tovik::bridge {

// A failure before the agent process was released: nothing of the agent's work has run.
class TovikBridgeAgentExecutionPreReleaseError : public platform::Error {
public:
    struct SpawnFailed {
        std::string detail;
        bool operator==(const SpawnFailed&) const = default;
    };

    static TovikBridgeAgentExecutionPreReleaseError spawnFailed(std::string detail) {
        return TovikBridgeAgentExecutionPreReleaseError(SpawnFailed{std::move(detail)});
    }

    PLATFORM_PAYLOAD_ACCESSORS(TovikBridgeAgentExecutionPreReleaseError, SpawnFailed)

public:
    std::optional<std::string> errorDescription() const override;
};

} // namespace tovik::bridge
