#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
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
    // Called before another try of a reading that failed for a passing reason (an interrupted
    // call, no descriptor free, a record not yet whole); `attempt` counts the tries so far.
    // None: the next try follows at once.
    std::function<void(std::int64_t attempt)> pauseBeforeRetry;

    // This boot's id, "btime" of /proc/stat, "<home from the user database>/Library/
    // Application Support/Tovik/Boots", the same for every process of the user whatever its
    // HOME says, and a short pause that grows with each try. A process started with
    // TOVIK_BOOT_RECORD_DIRECTORY keeps its records in the directory it names instead, and so do
    // the programs it starts: the test programs keep theirs apart from the user's that way.
    static BootInstantSources system();

    static constexpr const char* bootRecordDirectoryVariable = "TOVIK_BOOT_RECORD_DIRECTORY";
};

// What reading this boot's record came to: its instant, or why there is none.
struct BootInstantRecordReading {
    std::optional<std::uint64_t> seconds;
    // The record's path (the directory's when the boot id cannot be read).
    std::string path;
    // Why there is no instant; empty with one.
    std::string refusal;
};

// The instant this boot's record keeps, in seconds since 1970. Without a record yet, the
// reported figure is recorded first: created at once whole, 0600, and only when no other process
// got there before (its figure is the one then kept). Nothing when the boot id or the figure
// cannot be read, or the directory or record cannot be used: a directory that is not the
// user's or that others may write to, a record that is not a single-link regular file of the
// user with mode 0600, or that does not hold a decimal number and a line break.
std::optional<std::uint64_t> recordedBootSeconds(const BootInstantSources& sources);

// The same with the reason when there is no instant (a directory that is not an absolute path
// among them). A reading that fails for a passing reason (EINTR, EMFILE or ENFILE, a record that
// holds digits but no line break yet) is tried again, up to four tries in all, before it is given
// up.
BootInstantRecordReading readBootInstantRecord(const BootInstantSources& sources);

// The recorded instant or, when there can be no record, the reported figure as it reads now.
std::optional<std::uint64_t> establishedBootSeconds(const BootInstantSources& sources);

// An instant taken by the first call that gets one and kept from then on, so that whoever keeps
// it never names a process differently later, whatever happens to the record. When the record
// cannot be used, the kernel's figure as read then is kept in its place, and one warning names
// the record and the reason: other processes may count from another figure, and their refusals
// of this one's identities can be told apart from a real change of process. Known, it is read
// without the lock: a child forked while another thread held it can still read it.
class BootInstantKeeper {
public:
    constexpr BootInstantKeeper() = default;
    BootInstantKeeper(const BootInstantKeeper&) = delete;
    BootInstantKeeper& operator=(const BootInstantKeeper&) = delete;

    // The kept instant, or `establishedBootSeconds` of what `sources` makes when none is kept
    // yet; a failed reading is tried again next time.
    std::optional<std::uint64_t> seconds(const std::function<BootInstantSources()>& sources);

private:
    std::atomic<std::uint64_t> known_{0};
    std::mutex lock_;
    bool warned_ = false; // guarded by lock_
};

// This process's instant: the system's sources through one keeper for the whole process.
std::optional<std::uint64_t> bootSeconds();

} // namespace platform::linux_
