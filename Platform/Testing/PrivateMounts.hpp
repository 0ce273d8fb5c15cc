#pragma once

#include <string>

namespace platform::testing {

// The mount point that holds `path` in this process's view: the longest one listed in
// /proc/self/mountinfo at or above it, or "" when none is (inside a chroot the mount that holds
// its root lies outside it and is not listed). Read it before forking, so that a child that
// enters a private mount namespace makes only system calls.
std::string mountPointHolding(const std::string& path);

// For a forked child: enters a mount namespace of its own whose mounts nobody else sees, as root
// directly, else inside a user namespace that maps this user to itself, and makes the mounts
// below "/" private there; where "/" is no mount of its own (inside a chroot) it makes private
// those below `holder` (from `mountPointHolding`) instead. False when a step is refused or there
// is no such mount to make private: a mount the child made could then reach other namespaces.
// Only system calls, so a child of a threaded test may call it.
bool enterPrivateMountNamespace(const std::string& holder);

} // namespace platform::testing
