#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "Platform/Core/UUID.hpp"
#include "TovikBridge/BrowserSessionBridge/TovikBridgeBrowserSessionBootstrapProviding.hpp"

namespace tovik::bridge {

// The host's record of browser handoff grants and scoped browser sessions. Handoff is not carried
// by this host yet: no peer qualifies as a caller, so the registry never holds a grant or a
// session. It keeps its configuration for the maintenance the host runs. Used in the main domain.
class TovikBridgeBrowserHandoffGrantRegistry {
public:
    using Clock = std::function<std::int64_t()>;
    using ProcessStartIdentityReader = std::function<std::optional<std::uint64_t>(std::int32_t)>;
    using ProcessPresenceReader = std::function<std::optional<bool>(std::int32_t)>;

    // One running operation of a scoped session: handed to the session's owner as the operation
    // starts and given back as it ends. The token is fresh for every lease, so two operations of
    // one session never share one.
    struct SessionOperationLease {
        platform::UUID sessionID;
        platform::UUID token;

        friend bool operator==(const SessionOperationLease&, const SessionOperationLease&) = default;
        // Over the session id, then the token.
        std::size_t hash() const noexcept;
    };

    // A capacity or lifetime below 1 stops the process.
    TovikBridgeBrowserHandoffGrantRegistry(
        std::int64_t capacity, std::int64_t lifetimeMilliseconds,
        std::int64_t cleanupAttemptTimeoutMilliseconds, Clock now,
        std::shared_ptr<TovikBridgeBrowserSessionBootstrapProviding> provider,
        ProcessStartIdentityReader processStartIdentity, ProcessPresenceReader processPresence);

    std::int64_t capacity() const { return capacity_; }
    std::int64_t lifetimeMilliseconds() const { return lifetimeMilliseconds_; }
    std::int64_t cleanupAttemptTimeoutMilliseconds() const { return cleanupAttemptTimeoutMilliseconds_; }
    const Clock& now() const { return now_; }
    const std::shared_ptr<TovikBridgeBrowserSessionBootstrapProviding>& provider() const { return provider_; }
    const ProcessStartIdentityReader& processStartIdentity() const { return processStartIdentity_; }
    const ProcessPresenceReader& processPresence() const { return processPresence_; }

private:
    std::int64_t capacity_;
    std::int64_t lifetimeMilliseconds_;
    std::int64_t cleanupAttemptTimeoutMilliseconds_;
    Clock now_;
    std::shared_ptr<TovikBridgeBrowserSessionBootstrapProviding> provider_;
    ProcessStartIdentityReader processStartIdentity_;
    ProcessPresenceReader processPresence_;
};

} // namespace tovik::bridge

template <> struct std::hash<tovik::bridge::TovikBridgeBrowserHandoffGrantRegistry::SessionOperationLease> {
    std::size_t operator()(const tovik::bridge::TovikBridgeBrowserHandoffGrantRegistry::SessionOperationLease&
                               lease) const noexcept {
        return lease.hash();
    }
};
