#pragma once

#include <memory>

#include "Platform/Desktop/ProcessBackend.hpp"

namespace platform::sim {

struct DesktopModel;

// The process seam for simulated pids, answered from the desktop's model: live processes exist
// (a quit one is absent), each with its start and unique identity, executable and user. A
// process of another user than this one is alive and has its user, but its identities and
// executable may not be read (the start identity reads as denied). The desktop may name one
// process as this process and give this process's main bundle another identifier.
class SimProcesses final : public process::Backend {
public:
    explicit SimProcesses(std::shared_ptr<DesktopModel> model);

    std::optional<std::uint64_t> startIdentity(std::int32_t pid) override;
    process::StartIdentityObservation startIdentityObservation(std::int32_t pid) override;
    std::optional<std::uint64_t> uniqueIdentity(std::int32_t pid) override;
    bool isAlive(std::int32_t pid) override;
    std::optional<std::string> executablePath(std::int32_t pid) override;
    std::optional<std::uint32_t> effectiveUserID(std::int32_t pid) override;
    std::vector<std::int32_t> allProcessIdentifiers() override;
    std::int32_t parentOfCurrentProcess() override;
    std::int32_t currentProcessIdentifier() override;
    std::optional<Bundle> mainBundle() override;

private:
    std::shared_ptr<DesktopModel> model_;
};

} // namespace platform::sim
