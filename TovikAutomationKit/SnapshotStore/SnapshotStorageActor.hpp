#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "Platform/Core/Concurrency/Actor.hpp"
#include "Platform/Core/Enum.hpp"
#include "Platform/Core/Files/AtomicWrite.hpp"
#include "Platform/Core/Files/RemoveTree.hpp"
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
    // A record of a full default traversal (1000 elements) whose eight free texts hold 200
    // characters each takes about 2.3 MB; this leaves room for a budget raised several-fold or
    // a long text value, and still parses in memory a host can spare. A larger record is a bad
    // one: it is neither written nor read.
    static constexpr std::int64_t maximumRecordBytes = 16LL * 1024 * 1024;
    // A lease record takes under 200 bytes; a larger file is unreadable.
    static constexpr std::int64_t maximumLeaseBytes = 4 * 1024;

    // Where tests step into the file work; left empty, nothing is changed.
    struct FileSeams {
        // Syncs a snapshot directory once a new lease file is written in it (`fsync` when empty).
        platform::fs::DirectorySync leaseDirectorySync;
        // Runs after a record's bytes are read and before they are judged.
        std::function<void()> afterRecordRead;
        // Runs as a record's decoding starts: what it throws, decoding threw.
        std::function<void()> decodingRecord;
        // The steps of the removal of a bad record.
        platform::fs::SameFileRemovalHooks recordRemoval;
        // Runs once the record's name is seen to hold a regular file, just before it is opened.
        std::function<void()> beforeRecordOpen;
    };

    // What the bytes of a "snapshot.json" hold for this store.
    struct RecordReading {
        // The record, when the bytes are one of the current version.
        std::optional<UIAutomationSnapshot> record;
        // The version of a record written by another version of this system: a JSON object
        // whose "version" is an integer other than the current one, whatever else it holds.
        std::optional<std::int64_t> otherVersion;
        // Neither: the bytes are a bad record.
        bool isBad() const { return !record && !otherVersion; }
    };
    // Judges the bytes of a record; fails only with std::bad_alloc.
    static RecordReading readRecord(const platform::Bytes& bytes);

    explicit SnapshotStorageActor(
        std::shared_ptr<const platform::WallClock> wallClock = platform::WallClock::system(),
        FileSeams seams = {});

    // The directory's parent is the root; the snapshot is located again by its ownership rules.
    // Throws SnapshotError::snapshotNotFound, SnapshotError::storageError for a record larger
    // than `maximumRecordBytes` (the one on disk stays), or the encoding or writing error.
    void saveSnapshot(const std::string& snapshotId, const UIAutomationSnapshot& data, const std::string& at);
    // Nothing when the snapshot is not owned or its record is not a regular file (a link is left
    // alone). A record that was opened and read and then proves larger than
    // `maximumRecordBytes` or undecodable is removed, only while "snapshot.json" still names the
    // very file that was read. A record of another version gives nothing either but stays: it
    // is no damage, and the version that wrote it still reads it. A record this process fails
    // to open or read, or to decode for want of memory, says nothing of the record: it stays.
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
