#pragma once

#include <memory>

#include "Platform/Desktop/ProcessBackend.hpp"

namespace platform::linux_ {

// The process seam answered by Linux itself (/proc and signal 0). The main bundle is left to
// what this process's executable says (`Bundle::mainOfExecutable`).
class ProcessBackend final : public process::Backend {
public:
    std::optional<std::uint64_t> startIdentity(std::int32_t pid) override;
    process::StartIdentityObservation startIdentityObservation(std::int32_t pid) override;
    std::optional<std::uint64_t> uniqueIdentity(std::int32_t pid) override;
    bool isAlive(std::int32_t pid) override;
    bool acceptsSignals(std::int32_t pid) override;
    std::optional<bool> presence(std::int32_t pid) override;
    std::optional<std::string> executablePath(std::int32_t pid) override;
    std::optional<std::uint32_t> effectiveUserID(std::int32_t pid) override;
    std::vector<std::int32_t> allProcessIdentifiers() override;
    std::int32_t parentOfCurrentProcess() override;
    std::int32_t currentProcessIdentifier() override;
    std::vector<std::string> currentProcessArguments() override;
};

// The installed process backend, or this host's own when none is installed (a tool that never
// sets up the desktop seams).
std::shared_ptr<process::Backend> installedOrHostProcessBackend();

} // namespace platform::linux_
