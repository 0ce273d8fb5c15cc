#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "Platform/Core/Error.hpp"
#include "Platform/Core/Files/PrivateLockError.hpp"
#include "Platform/Core/PayloadEnum.hpp"

namespace tovik::automation {

// The refusal of a nested acquisition. The faults of the coordination root and its lock files are
// platform::fs::PrivateLockError in the coordinator's wording (`lockWording`); waiting too long is
// reported as a refused desktop action.
class DesktopOperationLaneError : public platform::Error {
public:
    // "Desktop operation coordination failed during <operation> of <path>: …" and the rest.
    static const platform::fs::PrivateLockWording& lockWording();

    struct NestedAcquisition {
        std::string domain;
        friend bool operator==(const NestedAcquisition&, const NestedAcquisition&) = default;
    };

    static DesktopOperationLaneError nestedAcquisition(std::string domain) {
        return DesktopOperationLaneError(NestedAcquisition{std::move(domain)});
    }

    std::optional<std::string> errorDescription() const override;
    // The case's position, as the platform numbers an enumeration's error cases, counted after
    // the five faults of the lock files (PrivateLockError's codes 0 to 4).
    std::int64_t code() const override { return 5 + static_cast<std::int64_t>(storage().index()); }

    PLATFORM_PAYLOAD_ACCESSORS(DesktopOperationLaneError, NestedAcquisition)
};

} // namespace tovik::automation
