/*
 * Forwards each question about another process to a free function of this namespace, so the id
 * checks and failure answers are made there, and asks the system directly for its own and its
 * parent's id.
 */
#include "Platform/Linux/ProcessBackend.hpp"

#include "Platform/Desktop/Backends.hpp"
#include "Platform/Linux/ProcessInformation.hpp"

#include <unistd.h>

namespace platform::linux_ {

std::optional<std::uint64_t> ProcessBackend::startIdentity(std::int32_t pid) {
    return processStartIdentity(pid);
}
process::StartIdentityObservation ProcessBackend::startIdentityObservation(std::int32_t pid) {
    return processStartIdentityObservation(pid);
}
std::optional<std::uint64_t> ProcessBackend::uniqueIdentity(std::int32_t pid) {
    // Start tick 100 and pid 5 give 100 * 4194304 + 5 = 419430405.
    return kernelUniqueIdentity(pid);
}
bool ProcessBackend::isAlive(std::int32_t pid) {
    // The qualifier is needed: a bare isAlive(pid) would find this member first and call itself
    // without end.
    return linux_::isAlive(pid);
}

bool ProcessBackend::acceptsSignals(std::int32_t pid) {
    return linux_::acceptsSignals(pid);
}
std::optional<bool> ProcessBackend::presence(std::int32_t pid) {
    return linux_::presence(pid);
}
std::optional<std::string> ProcessBackend::executablePath(std::int32_t pid) {
    return linux_::executablePath(pid);
}
std::optional<std::uint32_t> ProcessBackend::effectiveUserID(std::int32_t pid) {
    return linux_::effectiveUserID(pid);
}
std::vector<std::int32_t> ProcessBackend::allProcessIdentifiers() {
    return linux_::allProcessIdentifiers();
}

std::int32_t ProcessBackend::parentOfCurrentProcess() {
    return static_cast<std::int32_t>(::getppid());
}
std::int32_t ProcessBackend::currentProcessIdentifier() {
    return static_cast<std::int32_t>(::getpid());
}
std::vector<std::string> ProcessBackend::currentProcessArguments() {
    return linux_::currentProcessArguments();
}

std::shared_ptr<process::Backend> installedOrHostProcessBackend() {
    if (auto installed = installedBackends()->process)
        return installed;
    // Created once, on the first call that finds nothing installed, and never destroyed, so it
    // stays usable while other statics are torn down at exit.
    static auto* host = new std::shared_ptr<process::Backend>(std::make_shared<ProcessBackend>());
    return *host;
}

} // namespace platform::linux_
