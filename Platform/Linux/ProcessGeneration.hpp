#pragma once

#include <array>
#include <cstdint>
#include <optional>

// The stable name of one process generation: its id, its start in clock ticks after boot and
// the id of the boot. Unlike the start time in microseconds since 1970, which counts from a boot
// instant each user keeps, none of these depends on the wall clock, so two readings of the same
// process agree byte for byte whenever they are taken, also across processes of any user.

namespace platform::linux_ {

using BootID = std::array<std::uint8_t, 16>;

// Field 22 of /proc/<pid>/stat: the start time in clock ticks after boot. Nothing for a pid of
// 0 or less, or when the process does not exist or its line cannot be read.
std::optional<std::uint64_t> startTicks(std::int32_t pid);

// The id the kernel drew for this boot (/proc/sys/kernel/random/boot_id) as its 16 bytes.
// Nothing when it cannot be read or is not a UUID text.
std::optional<BootID> bootID();

struct ProcessGeneration {
    std::int32_t pid = 0;
    std::uint64_t startTicks = 0;
    BootID bootID{};

    bool operator==(const ProcessGeneration&) const = default;

    // The generation the pid names now; nothing when the pid names no readable process.
    [[nodiscard]] static std::optional<ProcessGeneration> read(std::int32_t pid);
};

} // namespace platform::linux_
