#pragma once

#include <exception>
#include <functional>
#include <optional>
#include <string>

#include "Platform/Core/Concurrency/MainActor.hpp"
#include "TovikAutomationKit/AutomationVocabulary/DesktopTargetIdentity.hpp"
#include "TovikAutomationKit/SnapshotStore/SnapshotManagerProtocol.hpp"
#include "TovikAutomationKit/SnapshotStore/SnapshotMutationLease.hpp"
#include "TovikFoundation/SharedVocabulary/DesktopActionOutcome.hpp"

namespace tovik::automation {

namespace detail {

// The lease of the trimmed identifier; nothing for an absent or blank one. A stale snapshot is
// refused as an attributed pre-dispatch failure; any other begin error passes unchanged.
std::optional<SnapshotMutationLease> beginLease(SnapshotManagerProtocol& store,
                                                const std::optional<std::string>& snapshotId,
                                                const std::optional<DesktopTargetIdentity>& targetIdentity);
// Settles after a successful mutation; a failed settlement becomes the attributed
// indeterminate failure.
void settleAfterSuccess(SnapshotManagerProtocol& store, const SnapshotMutationLease& lease,
                        const std::optional<DesktopActionOutcome>& outcome, bool requiresFreshObservation,
                        const std::optional<DesktopTargetIdentity>& targetIdentity);
// Settles (or not) after the mutation failed with `failure` and throws what the caller sees.
[[noreturn]] void settleAfterFailure(SnapshotManagerProtocol& store, const SnapshotMutationLease& lease,
                                     const std::exception_ptr& failure);

} // namespace detail

// Runs one mutation under the snapshot's one-shot lease on any store, in the main domain: takes
// the lease, runs `operation`, and settles the lease by the outcome it reports (or by
// `fallbackRequiresFreshObservation` when it reports none). Lease failures become canonical
// action failures attributed to `targetIdentity`. A mutation that fails with an error that is
// neither a desktop action failure nor an unusable target receipt leaves the lease begun, so the
// snapshot refuses every later mutation.
template <typename R>
R withSnapshotMutation(SnapshotManagerProtocol& store, const std::optional<std::string>& snapshotId,
                       const std::optional<DesktopTargetIdentity>& targetIdentity,
                       const std::function<R()>& operation,
                       const std::function<std::optional<DesktopActionOutcome>(const R&)>& outcome,
                       const std::function<bool(const R&)>& fallbackRequiresFreshObservation) {
    return platform::MainActor::run([&]() -> R {
        const auto lease = detail::beginLease(store, snapshotId, targetIdentity);
        if (!lease)
            return operation();
        std::optional<R> result;
        try {
            result.emplace(operation());
        } catch (...) {
            detail::settleAfterFailure(store, *lease, std::current_exception());
        }
        const auto reported = outcome(*result);
        const bool requiresFreshObservation = reported ? reported->projection().requiresFreshObservation()
                                                       : fallbackRequiresFreshObservation(*result);
        detail::settleAfterSuccess(store, *lease, reported, requiresFreshObservation, targetIdentity);
        return std::move(*result);
    });
}

} // namespace tovik::automation
