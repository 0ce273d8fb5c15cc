#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "Platform/Core/Concurrency/Actor.hpp"
#include "Platform/Core/Enum.hpp"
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

    explicit SnapshotStorageActor(
        std::shared_ptr<const platform::WallClock> wallClock = platform::WallClock::system());

    // The directory's parent is the root; the snapshot is located again by its ownership rules.
    // Throws SnapshotError::snapshotNotFound, or the encoding or writing error.
    void saveSnapshot(const std::string& snapshotId, const UIAutomationSnapshot& data, const std::string& at);
    // Nothing when the snapshot is not owned or its record is not a regular file; a record that
    // cannot be read, decoded or is of another version is removed.
    std::optional<UIAutomationSnapshot> loadSnapshot(const std::string& snapshotId, const std::string& from);
    // Throws SnapshotError or TovikError::snapshotStale.
    SnapshotMutationLease beginMutation(const std::string& snapshotId, const std::string& at);
    // Throws SnapshotError::storageError; a failure leaves the lease file as it was.
    void finishMutation(const SnapshotMutationLease& lease, bool requiresFreshObservation,
                        const std::string& at);

private:
    platform::Actor domain_;
    std::shared_ptr<const platform::WallClock> wallClock_;
};

} // namespace tovik::automation
