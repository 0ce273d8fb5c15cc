/*
 * Keeps the reported hosts in one map behind one mutex: registerHost writes under the lock, and
 * hosts copies the entries out, so a returned list is not changed by later registrations.
 */
#include "TovikAutomationKit/ScreenCaptureKitCapture/ScreenCaptureKitUncoordinatedHostRegistry.hpp"

#include "Platform/Core/Files/Path.hpp"

namespace tovik::automation {

ScreenCaptureKitUncoordinatedHostRegistry& ScreenCaptureKitUncoordinatedHostRegistry::shared() {
    // The static is initialized once even if threads race here, and no destructor runs at exit.
    static auto* registry = new ScreenCaptureKitUncoordinatedHostRegistry();
    return *registry;
}

void ScreenCaptureKitUncoordinatedHostRegistry::registerHost(const std::string& socketPath,
                                                             std::optional<std::int32_t> processIdentifier,
                                                             std::optional<std::uint64_t> processStartIdentity,
                                                             std::optional<std::string> buildIdentity) {
    const std::string standardized = platform::fs::standardizedPath(socketPath);
    if (standardized.empty()) return;
    std::lock_guard guard(lock_);
    // Replaces the whole entry: registering a path again without a process identifier drops the
    // one known before.
    hostsBySocket_[standardized] =
        UncoordinatedHost{standardized, processIdentifier, processStartIdentity, std::move(buildIdentity)};
}

std::vector<ScreenCaptureKitUncoordinatedHostRegistry::UncoordinatedHost>
ScreenCaptureKitUncoordinatedHostRegistry::hosts() const {
    std::lock_guard guard(lock_);
    std::vector<UncoordinatedHost> hosts;
    for (const auto& [path, host] : hostsBySocket_) hosts.push_back(host);
    return hosts;
}

} // namespace tovik::automation
