#pragma once

#include <cstdint>

namespace tovik::automation {

// What an accessibility edit of a focused text control did with a text key: the receiver
// refused it unchanged, nothing needed to change, or the edit was written and read back.
enum class FocusedTextKeyDispatch : std::uint8_t {
    unsupported,
    noChange,
    accessibilityValue,
};

} // namespace tovik::automation
