#include "TovikBridge/BrowserSessionBridge/TovikBridgeBrowserHandoffGrantRegistry.hpp"

#include <string_view>

#include "Platform/Core/Concurrency/Cancellation.hpp"
#include "Platform/Core/Hash.hpp"
#include "Platform/Core/Precondition.hpp"

namespace tovik::bridge {

namespace {

std::size_t leaseUUIDHash(const platform::UUID& identifier) {
    const auto& bytes = identifier.bytes();
    return std::hash<std::string_view>{}(
        std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

} // namespace

std::size_t TovikBridgeBrowserHandoffGrantRegistry::SessionOperationLease::hash() const noexcept {
    std::size_t seed = leaseUUIDHash(sessionID);
    platform::hashMix(seed, leaseUUIDHash(token));
    return seed;
}

TovikBridgeBrowserHandoffGrantRegistry::TovikBridgeBrowserHandoffGrantRegistry(
    std::int64_t capacity, std::int64_t lifetimeMilliseconds, std::int64_t cleanupAttemptTimeoutMilliseconds,
    Clock now, std::shared_ptr<TovikBridgeBrowserSessionBootstrapProviding> provider,
    ProcessStartIdentityReader processStartIdentity, ProcessPresenceReader processPresence, Sleeper sleep,
    TovikBridgeBrowserHandoffCallerTrust callerTrust)
    : capacity_(capacity), lifetimeMilliseconds_(lifetimeMilliseconds),
      cleanupAttemptTimeoutMilliseconds_(cleanupAttemptTimeoutMilliseconds), now_(std::move(now)),
      provider_(std::move(provider)), processStartIdentity_(std::move(processStartIdentity)),
      processPresence_(std::move(processPresence)), sleep_(std::move(sleep)),
      callerTrust_(std::move(callerTrust)) {
    if (!sleep_)
        sleep_ = [](std::chrono::milliseconds duration) { platform::taskSleep(duration); };
    PLATFORM_PRECONDITION(capacity >= 1, "browser handoff grant capacity must be at least 1");
    PLATFORM_PRECONDITION(lifetimeMilliseconds >= 1, "browser handoff grant lifetime must be at least 1 ms");
}

} // namespace tovik::bridge
