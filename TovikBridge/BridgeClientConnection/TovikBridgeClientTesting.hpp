#pragma once

// Test access to the client's private seams. Nothing here is used outside tests.

#include <memory>
#include <set>
#include <string>

#include "TovikBridge/BridgeClientConnection/TovikBridgeClient.hpp"

namespace tovik::bridge {

struct TovikBridgeClientTesting {
    static std::unique_ptr<TovikBridgeClient> make(std::string socketPath,
                                                   std::optional<std::set<std::string>> trustedHostTeamIDs = {},
                                                   std::optional<std::string> exportDirectory = {}) {
        return std::make_unique<TovikBridgeClient>(std::move(socketPath), 50331648, 25,
                                                   platform::json::CoderOptions::bridge(),
                                                   platform::json::CoderOptions::bridge(), std::move(exportDirectory),
                                                   platform::UUID::random(), std::move(trustedHostTeamIDs));
    }

    static void setInputCapabilities(TovikBridgeClient& client, const TovikBridgeClientInputCapabilities& flags) {
        client.actor_.run([&] { client.inputCapabilities_ = flags; });
    }

    static void requireNegotiatedInputCapabilities(const TovikBridgeClient& client, const TovikBridgeRequest& request) {
        client.actor_.run([&] { client.requireNegotiatedInputCapabilities(request); });
    }

    struct Counters {
        std::uint64_t handshakeEpoch;
        std::uint64_t operationSessionEpoch;
        std::uint64_t receiptlessAuthenticationEpoch;
        std::optional<std::uint64_t> activeHandshakeToken;
    };
    static Counters counters(const TovikBridgeClient& client) {
        return client.actor_.run([&] {
            return Counters{client.handshakeEpoch_, client.operationSessionEpoch_,
                            client.receiptlessAuthenticationEpoch_, client.activeHandshakeToken_};
        });
    }
};

} // namespace tovik::bridge
