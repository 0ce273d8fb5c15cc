#pragma once

// Test support: inventory entries of the listings. Nothing here is used outside tests.

#include <cstdint>
#include <optional>
#include <string>

#include "TovikAutomationKit/AutomationVocabulary/ServiceApplicationInfo.hpp"

namespace zef::client::testing {

// The metadata warnings of `apps`.
inline constexpr const char* kPresentationUnavailable =
    "Application presentation metadata was unavailable; activity and visibility are unknown.";
inline constexpr const char* kActivityUnknown = "No unique active application with matching process-generation "
                                                "identity was observed; activity is unknown.";
inline constexpr const char* kMetadataMissing =
    "Some applications lacked presentation metadata matching their process generation; their activity and "
    "visibility are unknown.";

// A running application of one process generation (none when `start` is absent).
inline tovik::automation::ServiceApplicationInfo application(std::string name, std::int32_t pid,
                                                             std::optional<std::uint64_t> start, bool active = false) {
    tovik::automation::ServiceApplicationInfo info;
    info.name = std::move(name);
    info.processIdentifier = pid;
    info.processStartIdentity = start;
    info.isActive = active;
    return info;
}

} // namespace zef::client::testing
