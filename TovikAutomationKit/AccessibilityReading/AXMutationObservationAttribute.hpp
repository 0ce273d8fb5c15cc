#pragma once

#include <cstdint>

namespace tovik::automation {

// What a mutation read-back looks at.
enum class AXMutationObservationAttribute : std::uint8_t {
    identity,
    focused,
    value,
    selected,
    selectedTextRange,
    textSelection,
};

} // namespace tovik::automation
