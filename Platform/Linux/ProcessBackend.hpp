#pragma once

#include "Platform/Desktop/ProcessBackend.hpp"

namespace platform::linux_ {

// The process seam answered by Linux itself (/proc and signal 0).
class ProcessBackend final : public process::Backend {
public:
    std::optional<std::uint64_t> startIdentity(std::int32_t pid) override;
    std::optional<std::uint64_t> uniqueIdentity(std::int32_t pid) override;
    bool isAlive(std::int32_t pid) override;
    std::optional<std::string> executablePath(std::int32_t pid) override;
    std::int32_t parentOfCurrentProcess() override;
};

} // namespace platform::linux_
