#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "Platform/Linux/ProcessGeneration.hpp"

// The wall-clock instant of this boot, which start identities are counted from. The kernel's
// own figure ("btime" in /proc/stat) is the wall clock now minus the time since boot, so every
// step of the wall clock moves it, and two processes that read it on either side of a step
// would name the same process differently. So the figure is taken once per boot and kept in a
// record named after the boot id, which every process of the user reads from then on.

namespace platform::linux_ {

struct BootInstantSources {
    // This boot's id, which names the record.
    std::function<std::optional<BootID>()> bootIdentifier;
    // The kernel's figure as it reads now, in seconds since 1970.
    std::function<std::optional<std::uint64_t>()> reportedBootSeconds;
    // Where the records are kept; created 0700 when missing.
    std::string directory;

    // This boot's id, "btime" of /proc/stat and "<home from the user database>/Library/
    // Application Support/Tovik/Boots", the same for every process of the user whatever its
    // environment says.
    static BootInstantSources system();
};

// The instant this boot's record keeps, in seconds since 1970. Without a record yet, the
// reported figure is recorded first: created at once whole, 0600, and only when no other process
// got there before (its figure is the one then kept). Nothing when the boot id or the figure
// cannot be read, or the directory or record cannot be used: a directory that is not the
// user's or that others may write to, a record that is not a single-link regular file of the
// user with mode 0600, or that does not hold a decimal number and a line break.
std::optional<std::uint64_t> recordedBootSeconds(const BootInstantSources& sources);

// The recorded instant or, when there can be no record, the reported figure as it reads now.
std::optional<std::uint64_t> establishedBootSeconds(const BootInstantSources& sources);

// This process's instant: `establishedBootSeconds` of the system's sources, taken by the first
// call that gets one and kept for the rest of the process.
std::optional<std::uint64_t> bootSeconds();

} // namespace platform::linux_
