#pragma once

#include <cstdint>
#include <memory>

#include "Platform/Core/Files/UniqueFd.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeOperationProcessIdentity.hpp"

namespace tovik::bridge {

// The released agent child as the host holds it: its generation and code identity, the pid
// version of that generation, and the process descriptor taken right after the spawn. Every
// signal goes through the descriptor, which names this generation only, so a pid that another
// process has taken meanwhile is never signalled. Copies share the descriptor; a background
// reap keeps it open for as long as it runs.
struct TovikBridgeAgentExecutionProcessCustody {
    TovikBridgeOperationProcessIdentity processIdentity;
    std::int32_t processIdentifierVersion = 0;
    std::shared_ptr<const platform::fs::UniqueFd> processDescriptor;
};

} // namespace tovik::bridge
