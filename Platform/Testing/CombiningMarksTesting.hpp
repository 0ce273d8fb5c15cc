#pragma once

#include <cstddef>
#include <string>

namespace platform::testing {

// A base letter followed by `count` combining acute accents (combining class 230) and then
// `count` combining dots below (class 220): the worst order for canonical reordering, which must
// move every dot below past every accent, so its cost grows with the square of `count`. Code
// that bounds what it normalises answers such a text without normalising it.
inline std::string combiningMarksInReverseOrder(std::size_t count) {
    std::string text = "a";
    text.reserve(1 + count * 4);
    for (std::size_t i = 0; i < count; ++i)
        text += "\xCC\x81"; // U+0301
    for (std::size_t i = 0; i < count; ++i)
        text += "\xCC\xA3"; // U+0323
    return text;
}

} // namespace platform::testing
