#pragma once

// What the held-pointer and drag tests build their servers from: a table of live client
// generations the test changes, a record of the processes input went to, and every operation
// allowed. Nothing here is used outside tests.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "Platform/Testing/TempDir.hpp"
#include "TovikBridge/BridgeServerCoreAndEmbeddedRuntime/TovikBridgeServerTesting.hpp"

namespace tovik::bridge::fakes {

// Process id -> live start identity; a process id missing from it has exited.
using LiveProcessTable = std::shared_ptr<std::map<std::int32_t, std::uint64_t>>;

// A socket peer of the process `pid` with the start identity `start`, as the listener reports it.
inline TovikBridgePeer peerGeneration(std::int32_t pid, std::optional<std::uint64_t> start) {
    TovikBridgePeer peer;
    peer.processIdentifier = pid;
    peer.processStartIdentity = start;
    return peer;
}

// A server over `services` that allows every operation, reads start identities from `live` and
// records in `observed` the process each input goes to.
inline TovikBridgeServer::Parameters
heldPointerServerParameters(std::shared_ptr<TovikBridgeServiceProviding> services,
                            const platform::testing::TempDir& temp, LiveProcessTable live,
                            std::shared_ptr<std::vector<std::int32_t>> observed) {
    auto parameters = serverParameters(std::move(services), temp);
    for (const auto op : platform::allCases<TovikBridgeOperation>())
        parameters.allowedOperations.insert(op);
    parameters.processStartIdentityProvider =
        [live = std::move(live)](std::int32_t pid) -> std::optional<std::uint64_t> {
        const auto found = live->find(pid);
        if (found == live->end())
            return std::nullopt;
        return found->second;
    };
    parameters.automationActivityObserver = [observed = std::move(observed)](std::int32_t pid) {
        observed->push_back(pid);
    };
    return parameters;
}

} // namespace tovik::bridge::fakes
