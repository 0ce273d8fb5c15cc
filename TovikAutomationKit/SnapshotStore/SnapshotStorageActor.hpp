#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "Platform/Core/Concurrency/Actor.hpp"
#include "Platform/Core/Enum.hpp"
#include "Platform/Core/Files/AtomicWrite.hpp"
#include "Platform/Core/Json/Decoder.hpp"
#include "Platform/Core/Json/Encoder.hpp"
#include "Platform/Core/Time.hpp"
#include "TovikAutomationKit/SnapshotStore/SnapshotMutationLease.hpp"
#include "TovikAutomationKit/SnapshotStore/UIAutomationSnapshot.hpp"

namespace tovik::automation {

// The content of "mutation-receipt.json": the lease handed to the mutating caller and whether
// it is still held or the snapshot already drove a mutation that needs a fresh observation.
struct StoredSnapshotMutationLease {
#define TOVIK_STORED_SNAPSHOT_MUTATION_LEASE_STATES(X)                                                       \
    X(pending, "pending") X(requiresFreshObservation, "requiresFreshObservation")
    PLATFORM_NESTED_ENUM(State, TOVIK_STORED_SNAPSHOT_MUTATION_LEASE_STATES)
#undef TOVIK_STORED_SNAPSHOT_MUTATION_LEASE_STATES

    SnapshotMutationLease lease;
    State state = State::pending;
    platform::Date updatedAt;

    static constexpr std::string_view typeName = "StoredSnapshotMutationLease";
    void encode(platform::json::Encoder& encoder) const;
    static StoredSnapshotMutationLease decode(const platform::json::Decoder& decoder);
};

// Reads and writes one store's snapshot records and mutation leases, one operation at a time:
// each runs inside the object's own domain, its file work done synchronously and completely.
// Across processes and objects the file system carries the guarantees: records and finished
// leases are replaced atomically, and a lease file is created exclusively.
class SnapshotStorageActor {
public:
    static constexpr std::string_view leaseFileName = "mutation-receipt.json";

    // Where tests step into the file work; left empty, nothing is changed.
    struct FileSeams {
        // Syncs a snapshot directory once a new lease file is written in it (`fsync` when empty).
        platform::fs::DirectorySync leaseDirectorySync;
        // Runs after a record's bytes are read and before they are judged.
        std::function<void()> afterRecordRead;
    };

    explicit SnapshotStorageActor(
        std::shared_ptr<const platform::WallClock> wallClock = platform::WallClock::system(),
        FileSeams seams = {});

    // The directory's parent is the root; the snapshot is located again by its ownership rules.
    // Throws SnapshotError::snapshotNotFound, or the encoding or writing error.
    void saveSnapshot(const std::string& snapshotId, const UIAutomationSnapshot& data, const std::string& at);
    // Nothing when the snapshot is not owned or its record is not a regular file (a link is left
    // alone); a record that cannot be read, decoded or is of another version is removed, only
    // while "snapshot.json" still names the very file that was read.
    std::optional<UIAutomationSnapshot> loadSnapshot(const std::string& snapshotId, const std::string& from);
    // The lease file is created in place (no rename, so any file system will do). Throws
    // SnapshotError or TovikError::snapshotStale; a failure after the file was made removes it.
    SnapshotMutationLease beginMutation(const std::string& snapshotId, const std::string& at);
    // Throws SnapshotError::storageError; a failure leaves the lease file as it was.
    void finishMutation(const SnapshotMutationLease& lease, bool requiresFreshObservation,
                        const std::string& at);

private:
    platform::Actor domain_;
    std::shared_ptr<const platform::WallClock> wallClock_;
    FileSeams seams_;
};

} // namespace tovik::automation
