#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>

// Process file descriptors held for processes whose start this process has read, so that later
// readings of the same process come from one question to the kernel instead of /proc files.
//
// A request checks the same few processes (its peer, its host) dozens of times; each check read
// /proc/<pid>/status for the user and /proc/<pid>/stat for the start, where one PIDFD_GET_INFO
// answers both in a fraction of the time. A held descriptor names one process, never a later
// one given the same id: while the kernel still answers for it, the process has not been reaped,
// so the id still names it and its start is the one read when it was taken.

namespace platform::linux_::held {

struct Reading {
    std::uint64_t startTicks = 0;
    std::uint32_t effectiveUserID = 0;
};

// Whether this kernel answers for held processes (PIDFD_GET_INFO, Linux 6.13). Learned at the
// first attempt; until then assumed.
bool available();

// What the process held for `pid` reads now: its start ticks (as read when it was taken) and the
// user it acts as at this moment. Nothing when no process is held for the id, or when the held
// process has been reaped (it is then let go).
std::optional<Reading> current(std::int32_t pid);

struct Taken {
    // What the start read gave.
    std::optional<std::uint64_t> startTicks;
    // The user the process acts as, when it is held from now on.
    std::optional<std::uint32_t> effectiveUserID;
};

// Takes a descriptor for the process `pid` names, then reads its start ticks with `readTicks`
// (called exactly once, also when no descriptor can be had). When the process the descriptor
// names still answers after that read, it held the id throughout, so the ticks are its own: it
// is held from now on, in place of any process held for the id before. This process and its
// children are never held.
Taken take(std::int32_t pid, const std::function<std::optional<std::uint64_t>()>& readTicks);

// The most processes held at once: the one taken first is let go for a new one.
inline constexpr std::size_t kCapacity = 32;

// How many processes are held now.
std::size_t count();

} // namespace platform::linux_::held
