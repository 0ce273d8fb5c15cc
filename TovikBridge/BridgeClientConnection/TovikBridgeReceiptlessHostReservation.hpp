#pragma once

#include <cstdint>

#include "TovikBridge/BridgeClientConnection/TovikBridgeConnectedHostIdentity.hpp"

namespace tovik::bridge {

// The host a receiptless request must reach, as authenticated in the given generation.
struct TovikBridgeReceiptlessHostReservation {
    std::uint64_t epoch = 0;
    TovikBridgeConnectedHostIdentity host;
};

} // namespace tovik::bridge
