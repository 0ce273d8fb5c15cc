#pragma once

#include <cstdint>

namespace platform::fs {

// How many times, so far, a call of this process that makes a descriptor found none left (EMFILE,
// ENFILE), as the platform's own opens count them. A check whose answer came out empty (a peer
// whose executable could not be opened to be judged) compares the count before and after it to
// tell a want of descriptors from a verdict. Any thread; never throws.
std::uint64_t descriptorShortages() noexcept;

// Counts `error` when it is EMFILE or ENFILE, for `descriptorShortages`; answers `error`.
int noteDescriptorShortage(int error) noexcept;

} // namespace platform::fs
