#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace platform::process {

// Simulated processes take ids from here up: above the Linux pid ceiling, so a probe of a
// simulated id can never reach a real process.
inline constexpr std::int32_t kFirstSimulatedPid = 4'194'305;

// Process information. Every liveness probe and start-identity read goes through here, so that
// simulated and real processes answer alike. A pid <= 0 never names a process.
class Backend {
public:
    virtual ~Backend() = default;

    // When the process generation started, in microseconds since 1970; nothing when there is no
    // such process.
    virtual std::optional<std::uint64_t> startIdentity(std::int32_t pid) = 0;
    // An id of the process generation that the kernel never reuses.
    virtual std::optional<std::uint64_t> uniqueIdentity(std::int32_t pid) = 0;
    // The signal-0 probe: a process that exists but may not be signalled counts as alive.
    virtual bool isAlive(std::int32_t pid) = 0;
    virtual std::optional<std::string> executablePath(std::int32_t pid) = 0;
    // The id of the process that started this one; 0 when it is not known.
    virtual std::int32_t parentOfCurrentProcess() { return 0; }
};

} // namespace platform::process
