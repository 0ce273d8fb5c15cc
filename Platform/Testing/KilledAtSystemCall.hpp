#pragma once

#include <optional>
#include <vector>

namespace platform::testing {

// A system call a kill is to meet: its number, and the flags its fifth argument must carry (the
// ones `renameat2` is told), when that matters.
struct KilledCall {
    long number;
    std::optional<unsigned int> renameFlags;
};

// For a forked child: makes the kernel end this process, leaving no core, at its first call of one
// of `calls`, as a kill would end it there, so that a test sees what that step leaves. Throws
// PosixError("seccomp") when the filter cannot be installed.
void endAtTheFirstOf(const std::vector<KilledCall>& calls);

// The first removal of a name, whichever call the C library makes it with.
std::vector<KilledCall> firstUnlink();

} // namespace platform::testing
