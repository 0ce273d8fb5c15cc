#pragma once

#include <cstddef>

namespace platform {

// Folds one more field's hash into a running hash, so that records hash over their fields in a
// fixed order and equal records always hash equal.
inline void hashMix(std::size_t& seed, std::size_t value) noexcept {
    seed ^= value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
}

} // namespace platform
