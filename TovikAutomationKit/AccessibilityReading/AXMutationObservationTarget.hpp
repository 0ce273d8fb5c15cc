#pragma once

#include <cstdint>
#include <optional>

#include "TovikAutomationKit/AutomationVocabulary/FocusedElementIdentity.hpp"

namespace tovik::automation {

// The element a read-back is about, pinned to one process generation. Without an expected
// identity, the element read after must match the element read before.
struct AXMutationObservationTarget {
    std::int32_t processIdentifier = 0;
    std::uint64_t processStartIdentity = 0;
    std::optional<FocusedElementIdentity> expectedIdentity;
    friend bool operator==(const AXMutationObservationTarget&, const AXMutationObservationTarget&) = default;
};

} // namespace tovik::automation
