#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Desktop/Bundle.hpp"
#include "Platform/Desktop/StartIdentityObservation.hpp"

namespace platform::process {

// Simulated processes take ids from here up: above the Linux pid ceiling, so a probe of a
// simulated id can never reach a real process.
inline constexpr std::int32_t kFirstSimulatedPid = 4'194'305;

// Process information. Every liveness probe and start-identity read goes through here, so that
// simulated and real processes answer alike. A pid <= 0 never names a process.
//
// The functions with bodies answer "nothing known" by default, so that a backend standing in
// for one process fact need not spell out the others.
class Backend {
public:
    virtual ~Backend() = default;

    // When the process generation started, in microseconds since 1970; nothing when there is no
    // such process or it may not be read.
    virtual std::optional<std::uint64_t> startIdentity(std::int32_t pid) = 0;
    // The same reading with the reason when there is no value. By default derived from
    // `startIdentity`, which cannot tell a denied read from a missing process: absent.
    virtual StartIdentityObservation startIdentityObservation(std::int32_t pid) {
        if (pid < 1)
            return StartIdentityObservation::unavailable();
        const auto value = startIdentity(pid);
        return value ? StartIdentityObservation::identity(*value) : StartIdentityObservation::absent();
    }
    // An id of the process generation that the kernel never reuses.
    virtual std::optional<std::uint64_t> uniqueIdentity(std::int32_t pid) = 0;
    // The signal-0 probe: a process that exists but may not be signalled counts as alive.
    virtual bool isAlive(std::int32_t pid) = 0;
    // The strict signal-0 probe: true only when signal 0 may be sent, so a process of another
    // user that refuses signals answers false. By default the liveness probe's answer, for
    // backends whose processes all belong to the caller.
    virtual bool acceptsSignals(std::int32_t pid) { return isAlive(pid); }
    // Whether the process exists: true present, false absent, nothing unknown (an id <= 0, a
    // process that has ended but is not yet reaped, an answer the system would not give). By
    // default the signal-0 probe's answer, for backends whose processes never linger.
    virtual std::optional<bool> presence(std::int32_t pid) {
        if (pid < 1)
            return std::nullopt;
        return isAlive(pid);
    }
    virtual std::optional<std::string> executablePath(std::int32_t pid) = 0;
    // The user the process acts as (its effective user id); readable for processes of other
    // users too. Nothing when there is no such process.
    virtual std::optional<std::uint32_t> effectiveUserID(std::int32_t /*pid*/) { return std::nullopt; }
    // The ids of every process this backend knows, ascending. Throws PosixError when the
    // process table cannot be read.
    virtual std::vector<std::int32_t> allProcessIdentifiers() { return {}; }
    // The id of the process that started this one; 0 when it is not known.
    virtual std::int32_t parentOfCurrentProcess() { return 0; }
    // The id of this process; 0 when this backend does not name it.
    virtual std::int32_t currentProcessIdentifier() { return 0; }
    // The arguments this process was started with, its program name first. Throws PosixError
    // when they cannot be read.
    virtual std::vector<std::string> currentProcessArguments() { return {}; }
    // This process's main bundle; nothing leaves it to what the executable's place on disk says
    // (`Bundle::mainOfExecutable`).
    virtual std::optional<Bundle> mainBundle() { return std::nullopt; }
};

} // namespace platform::process
