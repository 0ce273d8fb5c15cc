#pragma once

#include <cstdint>

namespace tovik::automation {

// What an accessibility edit of a focused text control did with a text key: the receiver
// takes no such edit and nothing was written, nothing needed to change, the edit was written
// and read back, or it was written and answered unsupported (the read-back unchanged), so keys
// may follow but the write may still land.
enum class FocusedTextKeyDispatch : std::uint8_t {
    unsupported,
    noChange,
    accessibilityValue,
    answeredUnsupported,
};

} // namespace tovik::automation
