/*
 * Supplies what a store inherits for the optional calls it does not override: some answer nothing
 * or false, others refuse with a storage error whose text is fixed. Longer invalidation forms
 * forward to shorter ones through virtual dispatch, so a store that overrides just the one-date
 * form is still reached from the others. The refusals and empty answers in the non-const methods
 * pass through the main domain first, where a real store does its work.
 */
#include "TovikAutomationKit/SnapshotStore/SnapshotManagerProtocol.hpp"

#include "Platform/Core/Concurrency/MainActor.hpp"
#include "TovikAutomationKit/SnapshotStore/SnapshotError.hpp"
#include "TovikFoundation/SharedVocabulary/SnapshotReference.hpp"

namespace tovik::automation {

// The date is dropped and the argument-free form is called virtually, so the store's own creation
// runs.
std::string SnapshotManagerProtocol::createSnapshot(platform::Date) {
    return platform::MainActor::run([&] { return createSnapshot(); });
}

std::string SnapshotManagerProtocol::createExplicitSnapshot() {
    // The empty body does no work; it makes the refusal go through the main domain before it is
    // thrown.
    platform::MainActor::run([] {});
    throw SnapshotError::storageError("This snapshot manager does not support explicit-reference-only snapshots");
}

bool SnapshotManagerProtocol::ownsSnapshot(const std::string& snapshotId) {
    platform::MainActor::run([] {});
    // Checked before the answer, so a malformed id throws while a well-formed one gets false.
    if (!SnapshotReference::make(snapshotId))
        throw SnapshotError::invalidSnapshotReference(snapshotId);
    return false;
}

std::optional<std::string> SnapshotManagerProtocol::invalidateImplicitLatestSnapshot(platform::Date) {
    platform::MainActor::run([] {});
    return std::nullopt;
}

std::optional<std::string> SnapshotManagerProtocol::invalidateImplicitLatestSnapshot(
    platform::Date through, const std::optional<std::string>&) {
    return platform::MainActor::run([&] { return invalidateImplicitLatestSnapshot(through); });
}

std::optional<std::string> SnapshotManagerProtocol::invalidateImplicitLatestSnapshot(
    platform::Date through, const std::optional<std::string>& preserving, std::optional<platform::Date>) {
    // Only the preservation date is dropped here; `preserving` still reaches the two-argument
    // form, which a store may override.
    return platform::MainActor::run([&] { return invalidateImplicitLatestSnapshot(through, preserving); });
}

std::optional<std::string> SnapshotManagerProtocol::getPersistedSnapshotMapPath(const std::string&) const {
    return std::nullopt;
}

void SnapshotManagerProtocol::storeObservationSnapshot(const SnapshotObservationPublicationRequest&) {
    platform::MainActor::run([] {});
    throw SnapshotError::storageError("This snapshot manager does not support atomic observation publication");
}

SnapshotMutationLease SnapshotManagerProtocol::beginSnapshotMutation(const std::string&) {
    platform::MainActor::run([] {});
    throw SnapshotError::storageError("This snapshot manager does not support fail-closed mutation leases");
}

void SnapshotManagerProtocol::finishSnapshotMutation(const SnapshotMutationLease&, bool) {
    platform::MainActor::run([] {});
    throw SnapshotError::storageError("This snapshot manager does not support fail-closed mutation leases");
}

std::optional<std::string> SnapshotManagerProtocol::invalidateImplicitLatestSnapshot(const platform::WallClock& clock) {
    // The clock is read once, and that one moment becomes the limit passed on.
    return invalidateImplicitLatestSnapshot(clock.now());
}

std::optional<std::string> SnapshotManagerProtocol::invalidateImplicitLatestSnapshot() {
    return invalidateImplicitLatestSnapshot(*platform::WallClock::system());
}

} // namespace tovik::automation
