#pragma once

#include <cstdint>
#include <memory>
#include <set>
#include <string>

#include "TovikBridge/AttestedOperationReceipts/TovikBridgeOperationReceiptAuthority.hpp"
#include "TovikBridge/CodeSignatureTrustAndHostListener/TovikBridgeCapacityLimiter.hpp"
#include "TovikBridge/CodeSignatureTrustAndHostListener/TovikBridgeConnectionTracker.hpp"
#include "TovikBridge/CodeSignatureTrustAndHostListener/TovikBridgeHostAuthentication.hpp"
#include "TovikBridge/CodeSignatureTrustAndHostListener/TovikBridgeRequestTracker.hpp"
#include "TovikBridge/CodeSignatureTrustAndHostListener/TovikBridgeServing.hpp"

namespace tovik::bridge {

class TovikBridgeTurnedAwayLog;

// The host's shared state as every connection task sees it; copied into each.
struct TovikBridgeClientContext {
    std::shared_ptr<TovikBridgeServing> server;
    std::set<std::string> allowedTeamIDs;
    std::int64_t maxMessageBytes = 0;
    double requestTimeoutSec = 0;
    std::shared_ptr<TovikBridgeConnectionTracker> connectionTracker;
    std::shared_ptr<TovikBridgeRequestTracker> requestTracker;
    std::shared_ptr<TovikBridgeCapacityLimiter> bodyReadLimiter;
    std::shared_ptr<TovikBridgeCapacityLimiter> admissionRefusalLimiter;
    std::shared_ptr<TovikBridgeCapacityLimiter> acceptedConnectionLimiter;
    // Absent for servers below the protocol version that signs receipts.
    std::shared_ptr<TovikBridgeOperationReceiptAuthority> operationReceiptAuthority;
    TovikBridgeHostAuthentication authentication = TovikBridgeHostAuthentication::live();
    // The clock that bounds the drain after an answer written before the request was read: the
    // continuous clock when empty; tests script it.
    TovikBridgeRequestTracker::Clock unreadRequestClock{};
    // Where the lines of refused and turned-away connections are paced, the host's for its whole
    // life; without one, each is said as it comes.
    std::shared_ptr<const TovikBridgeTurnedAwayLog> turnedAwayLog{};
};

} // namespace tovik::bridge
