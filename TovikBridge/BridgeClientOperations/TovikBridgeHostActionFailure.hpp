#pragma once

#include <utility>

#include "TovikBridge/BridgeWireModel/TovikBridgeErrorEnvelope.hpp"
#include "TovikFoundation/SharedVocabulary/DesktopActionFailure.hpp"

namespace tovik::bridge {

// A failed desktop action the host reported in an error reply. It is the canonical failure for
// every caller that judges actions, and it keeps the host's reply as written, so a caller that
// reports errors as they arrived still shows the host's code (a time-out stays a time-out), its
// outcome with the retry safety and whether anything may have been dispatched.
class TovikBridgeHostActionFailure : public DesktopActionFailure {
public:
    TovikBridgeHostActionFailure(DesktopActionFailure failure, TovikBridgeErrorEnvelope hostReply)
        : DesktopActionFailure(std::move(failure)), hostReply_(std::move(hostReply)) {}

    // The error reply the failure came from, unchanged.
    const TovikBridgeErrorEnvelope& hostReply() const { return hostReply_; }

private:
    TovikBridgeErrorEnvelope hostReply_;
};

} // namespace tovik::bridge
