#include "Platform/Core/Concurrency/MainActor.hpp"
#include "TovikAutomationKit/SnapshotStore/InMemorySnapshotManager.hpp"
#include "TovikAutomationKit/SnapshotStore/SnapshotError.hpp"
#include "TovikFoundation/SharedVocabulary/TovikError.hpp"

namespace tovik::automation {

SnapshotMutationLease InMemorySnapshotManager::beginSnapshotMutation(const std::string& snapshotId) {
    return platform::MainActor::run([&] {
        requireEntry(snapshotId);
        if (mutationLeases_.contains(snapshotId))
            throw TovikError::snapshotLeaseSpent(snapshotId);
        SnapshotMutationLease lease{snapshotId, platform::UUID::random()};
        mutationLeases_.insert_or_assign(snapshotId, MutationLeaseState::pending(lease));
        return lease;
    });
}

void InMemorySnapshotManager::finishSnapshotMutation(const SnapshotMutationLease& lease,
                                                     bool requiresFreshObservation) {
    platform::MainActor::run([&] {
        if (!SnapshotReference::make(lease.snapshotId))
            throw SnapshotError::invalidSnapshotReference(lease.snapshotId);
        const auto found = mutationLeases_.find(lease.snapshotId);
        if (found == mutationLeases_.end() || found->second.lease() != lease)
            throw SnapshotError::storageError("Mutation lease for snapshot '" + lease.snapshotId +
                                              "' changed before completion");
        if (found->second.is<MutationLeaseState::RequiresFreshObservation>())
            return;
        if (requiresFreshObservation)
            found->second = MutationLeaseState::requiresFreshObservation(lease);
        else
            mutationLeases_.erase(found);
    });
}

} // namespace tovik::automation
