#include "TovikAutomationKit/Clipboard/ClipboardPasteWatch.hpp"

#include "Platform/Core/Concurrency/MainActor.hpp"
#include "Platform/Core/Files/FileLock.hpp"
#include "Platform/Core/ScopeExit.hpp"
#include "Platform/Desktop/Backends.hpp"
#include "TovikAutomationKit/Clipboard/ClipboardPasteGateState.hpp"
#include "TovikAutomationKit/Clipboard/ClipboardPasteSettlement.hpp"

namespace tovik::automation::paste_gate {

namespace fs = platform::fs;

Look lookAt(const std::string& path, const std::function<void(LockFile&, const HeldLock&)>& then) {
    State& shared = state();
    if (shared.isActive)
        return {};
    shared.isActive = true;
    const platform::ScopeExit inactive([&shared]() noexcept { shared.isActive = false; });
    bool missing = false;
    std::optional<HeldLock> held = lockExistingNow(path, missing);
    if (missing) {
        // Nothing records this process's paste any more. Settled, the clipboard kept for it comes
        // back; otherwise the file was removed by somebody else, and the paste stands until the
        // next transaction writes it again.
        if (shared.pendingProof && shared.pendingProof->path == path) {
            const ClipboardPasteRecord own = shared.pendingProof->record;
            if (!ownPasteSettled(own)) {
                if (!standingPasteLapsed(own))
                    return {true, own};
                // Past its bound: let go, nothing put back under a key that may be pending, and
                // the user's clipboard set aside, from this process's memory when nothing of it
                // is left beside the lock.
                const PendingProof ended = std::move(*shared.pendingProof);
                shared.pendingProof.reset();
                shared.firstLooks.erase(ended.id);
                setOwnClipboardAside(path, ended, true);
                return {true, std::nullopt};
            }
            restoreOwnPasteReleasedElsewhere(path);
        }
        return {true, std::nullopt};
    }
    if (!held)
        return {};
    const auto transaction = std::make_shared<LockFile>(held->descriptor.get(), held->directory.descriptor(), path);
    const platform::ScopeExit unlock([&]() noexcept {
        transaction->active = false;
        fs::unlock(held->descriptor.get());
    });
    // Bound as the current transaction, so that a put-back made here records its clear.
    return currentTransaction().withValue(transaction, [&]() -> Look {
        Look look{true, std::nullopt};
        try {
            look.standing = settle(*transaction);
        } catch (const ClipboardPasteTransactionGate::GateError& error) {
            // A file that no longer reads as a record holds no reservation of anyone's to settle.
            if (!error.is<ClipboardPasteTransactionGate::GateError::InvalidReservation>())
                throw;
            look.unreadable = true;
            return look;
        }
        if (then)
            then(*transaction, *held);
        return look;
    });
}

void endWatch() noexcept {
    State& shared = state();
    const std::shared_ptr<Watch> watch = std::move(shared.watch);
    shared.watch.reset();
    if (!watch)
        return;
    if (watch->polling)
        watch->polling->cancel();
    watch->termination.reset();
}

bool lookAtWatchedPaste(const std::weak_ptr<Watch>& weak) {
    const std::shared_ptr<Watch> watch = weak.lock();
    State& shared = state();
    if (!watch || shared.watch != watch)
        return true;
    Look look;
    try {
        look = lookAt(watch->path);
    } catch (...) {
        logFailure("A standing paste reservation could not be looked at");
        return false;
    }
    // A record that no longer reads (a newer host's, or a damaged one) lets nothing go: the paste
    // it replaced may still be pending, and this host's input into its receiver stays refused.
    if (!look.looked || look.unreadable)
        return false;
    if (look.standing && look.standing->id == watch->id)
        return false;
    // Its own paste ended by this look ends the watch too: what stands now is watched instead.
    if (shared.watch == watch || !shared.watch) {
        // Let go, perhaps by another host of the user, which may have left a paste of its own
        // standing in the same file: that one now stands in the way of input into its receiver.
        if (look.standing)
            watchPendingPaste(*look.standing, watch->path);
        else
            endWatch();
    }
    return true;
}

void watchPendingPaste(const ClipboardPasteRecord& standing, const std::string& path) {
    State& shared = state();
    // This process's own paste at the lock is watched before any other the file holds (one that
    // replaced its record): its look ends it, then watches what stands after it.
    const ClipboardPasteRecord record =
        shared.pendingProof && shared.pendingProof->path == path ? shared.pendingProof->record : standing;
    if (shared.watch && shared.watch->id == record.id && shared.watch->path == path)
        return;
    endWatch();
    auto watch = std::make_shared<Watch>();
    watch->id = record.id;
    watch->path = path;
    watch->record = record;
    const std::int32_t receiverPid = record.pid;
    shared.watch = watch;
    const std::weak_ptr<Watch> weak = watch;
    try {
        if (const std::shared_ptr<platform::workspace::Backend> workspace = platform::installedBackends()->workspace) {
            watch->termination = workspace->addNotificationHandler(
                platform::workspace::Notification::didTerminateApplication,
                [weak, receiverPid](const std::shared_ptr<platform::workspace::RunningApplication>& application) {
                    if (application && application->processIdentifier() == receiverPid)
                        platform::MainActor::run([&] { (void)lookAtWatchedPaste(weak); });
                });
        }
        const ClipboardPasteTransactionGate::PendingPasteTiming timing = shared.timing;
        watch->polling = platform::Task<void>::detached([weak, timing] {
            try {
                for (;;) {
                    timing.pollClock->sleepUntil(timing.pollClock->now() + timing.pollInterval);
                    if (platform::MainActor::run([&] { return lookAtWatchedPaste(weak); }))
                        return;
                }
            } catch (...) {
                // Cancelled: the watch has ended.
            }
        });
    } catch (...) {
        logFailure("A standing paste reservation cannot be watched; the next transaction settles it");
    }
}

} // namespace tovik::automation::paste_gate
