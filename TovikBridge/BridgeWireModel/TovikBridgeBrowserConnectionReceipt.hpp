#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "Platform/Core/Json/Decoder.hpp"
#include "Platform/Core/Json/Encoder.hpp"

namespace tovik::bridge {

struct TovikBridgeBrowserChannelRequest;

// The exact browser connection a status reports, a connect obtained, a handoff grant carries and
// an execution must act on: one Chrome process generation, one loopback DevTools endpoint, or
// both. The predicates are pure functions of the ten fields, so client and host reach one
// verdict on one receipt. Built here the decimal start identity always agrees with the number;
// read from JSON it is kept as sent, and a disagreeing one fails every form that tests it.
class TovikBridgeBrowserConnectionReceipt {
public:
    TovikBridgeBrowserConnectionReceipt() = default;
    TovikBridgeBrowserConnectionReceipt(
        std::optional<std::string> channel, std::optional<std::int32_t> processIdentifier,
        std::optional<std::uint64_t> processStartIdentity, std::optional<std::string> bundleIdentifier,
        std::optional<std::string> browserURL, std::optional<std::string> webSocketDebuggerURL,
        std::optional<std::string> devToolsBrowserID, std::optional<std::string> browserVersion,
        std::optional<std::string> protocolVersion);

    const std::optional<std::string>& channel() const { return channel_; }
    const std::optional<std::int32_t>& processIdentifier() const { return processIdentifier_; }
    const std::optional<std::uint64_t>& processStartIdentity() const { return processStartIdentity_; }
    const std::optional<std::string>& processStartIdentityDecimal() const {
        return processStartIdentityDecimal_;
    }
    const std::optional<std::string>& bundleIdentifier() const { return bundleIdentifier_; }
    const std::optional<std::string>& browserURL() const { return browserURL_; }
    const std::optional<std::string>& webSocketDebuggerURL() const { return webSocketDebuggerURL_; }
    const std::optional<std::string>& devToolsBrowserID() const { return devToolsBrowserID_; }
    const std::optional<std::string>& browserVersion() const { return browserVersion_; }
    const std::optional<std::string>& protocolVersion() const { return protocolVersion_; }

    // One Chrome process generation together with its DevTools endpoint.
    bool isCanonicalProcessBoundTarget() const;
    // A loopback DevTools endpoint with no process identity.
    bool isCanonicalExternalTarget() const;
    // A local Chrome process generation with no DevTools endpoint; it never binds an execution.
    bool isCanonicalLocalProcessTarget() const;
    bool isCanonicalTarget() const;
    bool isCanonicalExecutionTarget() const;
    // The complete DevTools identity on one loopback endpoint. The other predicates build on it;
    // the host's and the client's own receipt checks read it too.
    bool hasCanonicalDevToolsIdentity() const;

    // Whether this receipt names the connection `request` asked for: its channel exactly, and
    // either a process-bound target (no URL asked for) or an external one on the same endpoint.
    bool matchesConnectRequest(const TovikBridgeBrowserChannelRequest& request) const;

    friend bool operator==(const TovikBridgeBrowserConnectionReceipt&,
                           const TovikBridgeBrowserConnectionReceipt&) = default;

    static constexpr std::string_view typeName = "TovikBridgeBrowserConnectionReceipt";
    void encode(platform::json::Encoder& encoder) const;
    static TovikBridgeBrowserConnectionReceipt decode(const platform::json::Decoder& decoder);

private:
    bool hasCanonicalProcessIdentity() const;
    bool hasExternalForm() const;

    std::optional<std::string> channel_;
    std::optional<std::int32_t> processIdentifier_;
    std::optional<std::uint64_t> processStartIdentity_;
    std::optional<std::string> processStartIdentityDecimal_;
    std::optional<std::string> bundleIdentifier_;
    std::optional<std::string> browserURL_;
    std::optional<std::string> webSocketDebuggerURL_;
    std::optional<std::string> devToolsBrowserID_;
    std::optional<std::string> browserVersion_;
    std::optional<std::string> protocolVersion_;
};

} // namespace tovik::bridge
