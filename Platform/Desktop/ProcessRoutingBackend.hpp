#pragma once

#include <memory>

#include "Platform/Desktop/ProcessBackend.hpp"

namespace platform::process {

// Answers simulated process ids (from kFirstSimulatedPid up) from the simulation and every other
// id from the host system, so that a probe of a simulated id never reaches a real process and a
// real one is never looked for in the simulation. Ids <= 0 are refused before either is asked.
// Facts of this process come from the simulation where it names them, else from the host.
class RoutingBackend final : public Backend {
public:
    RoutingBackend(std::shared_ptr<Backend> simulated, std::shared_ptr<Backend> host);

    std::optional<std::uint64_t> startIdentity(std::int32_t pid) override;
    // Unavailable for ids <= 0, without asking either side.
    StartIdentityObservation startIdentityObservation(std::int32_t pid) override;
    std::optional<std::uint64_t> uniqueIdentity(std::int32_t pid) override;
    bool isAlive(std::int32_t pid) override;
    bool acceptsSignals(std::int32_t pid) override;
    // Unknown for ids <= 0, without asking either side.
    std::optional<bool> presence(std::int32_t pid) override;
    std::optional<std::string> executablePath(std::int32_t pid) override;
    std::optional<std::uint32_t> effectiveUserID(std::int32_t pid) override;
    // Both sides' ids merged, ascending; a failure of either side's listing propagates.
    std::vector<std::int32_t> allProcessIdentifiers() override;
    // The simulation's parent when it names one, else the host's.
    std::int32_t parentOfCurrentProcess() override;
    // The simulated process named as this one, else the host's id.
    std::int32_t currentProcessIdentifier() override;
    // Always the host's: the arguments are the real process's.
    std::vector<std::string> currentProcessArguments() override;
    // The simulation's main bundle when it names one, else the host's.
    std::optional<Bundle> mainBundle() override;

    static bool isSimulated(std::int32_t pid) { return pid >= kFirstSimulatedPid; }

private:
    Backend* route(std::int32_t pid) const;
    std::shared_ptr<Backend> simulated_;
    std::shared_ptr<Backend> host_;
};

} // namespace platform::process
