#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "TovikAutomationKit/ScreenCaptureKitCapture/ScreenCaptureKitOwnerLeaseRecords.hpp"

namespace tovik::automation {

// The bridge hosts reported as unable to coordinate through the ScreenCaptureKit owner lease, by
// standardized socket path. Entries are added or replaced, never removed: one such host makes
// every later claim fail. Thread-safe.
class ScreenCaptureKitUncoordinatedHostRegistry {
public:
    using UncoordinatedHost = ScreenCaptureKitOwnerLeaseUncoordinatedHost;

    // The process's own, which the owner lease consults; never destroyed.
    static ScreenCaptureKitUncoordinatedHostRegistry& shared();

    // The socket path is standardized (tilde, redundant separators, "." and ".."); an empty
    // result is ignored.
    void registerHost(const std::string& socketPath, std::optional<std::int32_t> processIdentifier,
                      std::optional<std::uint64_t> processStartIdentity, std::optional<std::string> buildIdentity);
    // Sorted by socket path.
    std::vector<UncoordinatedHost> hosts() const;

private:
    mutable std::mutex lock_;
    std::map<std::string, UncoordinatedHost> hostsBySocket_;
};

} // namespace tovik::automation
