/*
 * Replies with fixed bytes that differ by path, so a client can tell from the answer alone whether
 * its request was handled, refused admission or failed to decode; no override touches a member, so
 * concurrent calls share no state here.
 */
#pragma once

// Test support for serving hosts: a dispatcher that serves every request alike.

#include <cstdint>
#include <exception>

#include "Platform/Core/Bytes.hpp"
#include "TovikBridge/CodeSignatureTrustAndHostListener/TovikBridgeServing.hpp"

namespace tovik::bridge::testing {

// Answers every request "served".
class ServedServer : public TovikBridgeServing {
public:
    // The body is ignored, so an empty or malformed one yields the same request as a valid one and
    // still reaches the handler.
    TovikBridgeRequest decodeRequest(const platform::Bytes&) override { return TovikBridgeRequest::listApplications(); }
    platform::Bytes encodeDecodingFailure(std::exception_ptr) override { return platform::bytesOf("undecodable"); }
    platform::Bytes encodeAdmissionRefusal(const TovikBridgeRequest&, const TovikBridgePeer&) override {
        return platform::bytesOf("refused");
    }
    platform::Bytes handleDecoded(const TovikBridgeRequest&, const TovikBridgePeer&) override {
        return platform::bytesOf("served");
    }
    SupportedVersions supportedVersions() const override { return {{1, 0}, {1, 28}}; }
    std::int64_t operationReceiptSessionCapacity() const override { return 1; }
    bool supportsBrowserHandoffMaintenance() const override { return false; }
    // Empty because the fixed answers depend on nothing prepared beforehand.
    void prepareScreenCaptureKitOwnershipForServing() override {}
};

} // namespace tovik::bridge::testing
