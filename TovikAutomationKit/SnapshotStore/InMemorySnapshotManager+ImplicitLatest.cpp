#include "Platform/Core/Concurrency/MainActor.hpp"
#include "TovikAutomationKit/DesktopOperationLanes/DesktopOperationScope.hpp"
#include "TovikAutomationKit/SnapshotStore/InMemorySnapshotManager.hpp"

namespace tovik::automation {

namespace {

std::optional<platform::Date> laterOf(std::optional<platform::Date> a, std::optional<platform::Date> b) {
    if (!a)
        return b;
    if (!b)
        return a;
    return std::max(*a, *b);
}

} // namespace

std::optional<platform::Date> InMemorySnapshotManager::effectiveWatermark() const {
    if (!desktopMutationWatermarkStore_)
        return implicitLatestInvalidatedAt_;
    // The watermark store reads without waiting for its lock.
    return laterOf(implicitLatestInvalidatedAt_, desktopMutationWatermarkStore_->effectiveWatermark());
}

std::optional<platform::Date> InMemorySnapshotManager::effectiveImplicitLatestInvalidationWatermark() const {
    return effectiveWatermark();
}

std::optional<std::string> InMemorySnapshotManager::implicitLatest(
    std::optional<platform::Date> through, const std::optional<std::string>& applicationBundleId) const {
    const auto cutoff = now().addingTimeInterval(-options_.snapshotValidityWindow);
    const auto watermark = effectiveWatermark();
    const auto matchesBundle = [&](const Entry& entry) {
        return !applicationBundleId || entry.snapshotData.applicationBundleId == applicationBundleId;
    };
    const std::string* bestId = nullptr;
    const Entry* best = nullptr;
    for (const auto& [id, entry] : entries_) {
        if (entry.isPending || !entry.isImplicitLatestEligible || entry.createdAt < cutoff)
            continue;
        if (watermark && !(entry.createdAt > *watermark))
            continue;
        if (through && entry.createdAt > *through)
            continue;
        if (!matchesBundle(entry))
            continue;
        if (!best || entry.createdAt > best->createdAt) {
            best = &entry;
            bestId = &id;
        }
    }
    if (implicitLatestPreservation_) {
        const auto& preservation = *implicitLatestPreservation_;
        const auto found = entries_.find(preservation.snapshotId);
        if (found != entries_.end() && !found->second.isPending && found->second.isImplicitLatestEligible &&
            preservation.preservedAt >= cutoff && (!through || preservation.preservedAt <= *through) &&
            (!watermark || *watermark <= preservation.invalidatedThrough) && matchesBundle(found->second) &&
            (!best || best->createdAt <= preservation.preservedAt))
            return preservation.snapshotId;
    }
    if (bestId)
        return *bestId;
    return std::nullopt;
}

std::optional<std::string> InMemorySnapshotManager::getMostRecentSnapshot() {
    return platform::MainActor::run([&] {
        pruneIfNeeded();
        return implicitLatest(std::nullopt, std::nullopt);
    });
}

std::optional<std::string> InMemorySnapshotManager::getMostRecentSnapshot(const std::string& applicationBundleId) {
    return platform::MainActor::run([&] {
        pruneIfNeeded();
        return implicitLatest(std::nullopt, applicationBundleId);
    });
}

std::optional<std::string> InMemorySnapshotManager::invalidateImplicitLatestSnapshot(platform::Date through) {
    return invalidateImpl(through, std::nullopt, std::nullopt);
}

std::optional<std::string> InMemorySnapshotManager::invalidateImplicitLatestSnapshot(
    platform::Date through, const std::optional<std::string>& preserving) {
    return invalidateImpl(through, preserving, preserving ? std::optional(now()) : std::nullopt);
}

std::optional<std::string> InMemorySnapshotManager::invalidateImplicitLatestSnapshot(
    platform::Date through, const std::optional<std::string>& preserving, std::optional<platform::Date> preservedAt) {
    return invalidateImpl(through, preserving, preservedAt);
}

std::optional<std::string> InMemorySnapshotManager::invalidateImpl(platform::Date through,
                                                                   const std::optional<std::string>& preserving,
                                                                   std::optional<platform::Date> preservedAt) {
    return platform::MainActor::run([&] {
        pruneIfNeeded();
        auto previous = implicitLatest(through, std::nullopt);
        std::optional<platform::Date> advanced;
        if (desktopMutationWatermarkStore_)
            advanced = desktopMutationWatermarkStore_->advance(through, DesktopOperationScope::global());
        const auto candidate = laterOf(implicitLatestInvalidatedAt_, advanced).value_or(through);
        const auto mark = std::max(through, candidate);
        bool preserved = false;
        if (preserving) {
            const auto found = entries_.find(*preserving);
            if (found != entries_.end()) {
                found->second.isPending = false;
                if (preservedAt && found->second.isImplicitLatestEligible && mark <= through) {
                    implicitLatestPreservation_ = ImplicitLatestPreservation{*preserving, through, *preservedAt};
                    preserved = true;
                }
            }
        }
        if (!preserved && implicitLatestPreservation_ && implicitLatestPreservation_->invalidatedThrough < mark)
            implicitLatestPreservation_.reset();
        implicitLatestInvalidatedAt_ = mark;
        return previous;
    });
}

} // namespace tovik::automation
