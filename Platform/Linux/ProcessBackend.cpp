#include "Platform/Linux/ProcessBackend.hpp"

#include "Platform/Linux/ProcessInformation.hpp"

#include <unistd.h>

namespace platform::linux_ {

std::optional<std::uint64_t> ProcessBackend::startIdentity(std::int32_t pid) { return processStartIdentity(pid); }
std::optional<std::uint64_t> ProcessBackend::uniqueIdentity(std::int32_t pid) { return kernelUniqueIdentity(pid); }
bool ProcessBackend::isAlive(std::int32_t pid) { return linux_::isAlive(pid); }

std::int32_t ProcessBackend::parentOfCurrentProcess() { return static_cast<std::int32_t>(::getppid()); }
std::optional<std::string> ProcessBackend::executablePath(std::int32_t pid) { return linux_::executablePath(pid); }

} // namespace platform::linux_
