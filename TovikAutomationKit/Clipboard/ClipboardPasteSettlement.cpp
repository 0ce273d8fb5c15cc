// How a standing paste ends. A paste stands from the moment its key may have gone until its
// receiver's field shows the key handled, the receiver's process generation ends, the pasteboard
// moves past the payload, or the bound has passed (ClipboardPasteTransactionGate::
// standingPasteBound, 60 s from the key's going), whichever comes first. Meanwhile the payload
// stays on the pasteboard, so that a key still queued pastes what it was sent for, never the
// user's clipboard.
//
// - The evidence that the key was handled: the field showing the edit the paste makes (the text
//   before the selection and after it as they were, the caret right after what came between them,
//   nothing selected), with the payload itself between them, or the payload as receivers change
//   what they paste: the same letters and digits in the same order, their case, the spaces, the
//   punctuation and the symbols aside (an upper-casing field, a number formatter, a trimming
//   field, typographic quotes). ClipboardPasteKeyProof judges it; nothing else counts: a field
//   changed otherwise, time, a receiver that answers every read, a host's stop. An insert whose
//   edit no reading could ever tell (a selection that begins with its text) is never sent.
// - What comes back at the end: with the key handled or the receiver ended, the user's clipboard,
//   while the pasteboard still holds the payload. With the pasteboard moved past the payload (the
//   user's own copy, or another program's), the newer clipboard stays, and the user's clipboard
//   kept beside the lock is set aside there, never removed: whoever copied did so over the payload,
//   not over the user's clipboard, which must still be found. At the bound, with none of these, the
//   key may still be pending, so the user's clipboard does not go back under it: the payload stays
//   on the pasteboard and the user's clipboard is set aside the same way
//   ("clipboard-paste-transaction.prior.set-aside-<key>", readable by the user alone). A put-back
//   that does not land (the user copying just before its clear or its write, a type the pasteboard
//   no longer takes) sets the user's clipboard aside the same way. No ending removes anything of the
//   user's: the copy beside the lock goes only once the user's clipboard is back on the pasteboard.
// - Where the user's clipboard is while the paste stands: beside the lock, in
//   "clipboard-paste-transaction.prior", readable by the user alone (and in the memory of the host
//   that sent the key).
// - What waits meanwhile: every clipboard write and insert of every host of the user, refused with
//   how and by when the paste ends; this host's input into the receiver and input that names no
//   receiver, refused likewise (ClipboardPasteInput). What goes on: clipboard reads, listings and
//   inspections, and input into every other application. Past the bound all of it goes on.
// - What the insert's reply says of a paste it leaves standing: that its key may still be pending,
//   that the clipboard still holds the inserted text, and how and by when that ends.
// - Kills: the key's instant is kept in the record (ClipboardPasteRecord::keyWentAt), so the next
//   host ends the paste at the same bound (one whose instant lies ahead of the clock ends at once);
//   an ending sets the kept copy aside before it empties the record, so a kill in between leaves a
//   record without a copy, which the next look ends the same way, the user's clipboard already in
//   its set-aside file.
// - A record that does not say when its key went (an older host's, or a damaged one) is never
//   rewritten to say it: a record another process wrote stays as written. The first look at it
//   under the lock keeps its instant beside the lock instead ("clipboard-paste-transaction.first-
//   look", ClipboardPasteFirstLook: the record's id and the instant, on the clock the key instants
//   are counted on, written whole or not at all), and every later host counts the bound from that
//   one, however often hosts start again. Not the lock file's modification time: it is wall-clock
//   time, which a user's clock change moves, and it is rewritten by every record. A first look
//   naming another record is a dead paste's (a kill between the end of its record and the removal
//   of its first look, which follows the record), and the look replaces it; one that cannot be
//   read (damaged, not the user's own file) or cannot be kept, or whose instant lies ahead of the
//   clock, ends the paste at that look, as a key instant ahead of the clock does. A kill before the
//   first look is kept leaves the next host to make it; the hidden temporary of one cut short goes
//   with the next host's start.
// - No ending lets go of the last copy of the user's clipboard: where the files beside the lock
//   were taken (the lock file and the copy both deleted by somebody), the copy this host holds in
//   memory for its own paste is written aside there instead ("….prior.set-aside-<key>"), the lock's
//   directory made again if it went too; at the bound, on a put-back a newer clipboard refused,
//   and at the host's stop alike. A set-aside that cannot be written (a folder that takes no file,
//   a disk full) leaves that copy held in the host's memory, logged, and every later look at the
//   lock writes it aside there; only the host's end loses it then.
// - A record somebody replaced with another (forged, or written over by another host) is not the
//   evidence of the paste it replaced: the host that sent that paste's key keeps it standing from
//   its memory, as if its record stood (every clipboard write and insert refused, its receiver's
//   input too, its watch looking), until its proof, its receiver's end, a newer clipboard or its
//   bound; the user's clipboard then comes back or goes aside by the same rules. The replacing
//   record is settled only after it, and never takes a copy beside the lock that is not its own
//   with it: that one goes aside as a copy no record names. After a kill, the next host cannot
//   tell the replaced paste any more; the user's clipboard beside the lock goes aside all the same.

#include "TovikAutomationKit/Clipboard/ClipboardPasteSettlement.hpp"

#include <fcntl.h>

#include <algorithm>
#include <chrono>
#include <limits>
#include <map>
#include <memory>
#include <string>

#include "Platform/Core/Files/FileStatus.hpp"
#include "Platform/Core/Files/Path.hpp"
#include "Platform/Core/Files/PrivateLockDirectory.hpp"
#include "Platform/Desktop/Backends.hpp"
#include "Platform/Desktop/PasteboardServer.hpp"
#include "Platform/Desktop/ProcessBackend.hpp"
#include "Platform/Desktop/WorkspaceBackend.hpp"
#include "Platform/Desktop/WorkspaceRunningApplication.hpp"
#include "TovikAutomationKit/Clipboard/ClipboardPasteFirstLook.hpp"
#include "TovikAutomationKit/Clipboard/ClipboardPasteGateState.hpp"
#include "TovikAutomationKit/Clipboard/ClipboardPasteWatch.hpp"
#include "TovikAutomationKit/Clipboard/ClipboardService.hpp"
#include "TovikAutomationKit/Clipboard/ClipboardTemporaryWriteError.hpp"

namespace tovik::automation::paste_gate {

namespace {

std::shared_ptr<platform::pasteboard::Pasteboard> settlementGeneralPasteboard() {
    const std::shared_ptr<platform::pasteboard::PasteboardServer> pasteboards =
        platform::installedBackends()->pasteboards;
    return pasteboards ? pasteboards->general() : nullptr;
}

// Whether every representation the pasteboard holds, item by item, is one of `items`': what a
// write of `items` that stopped part way leaves (an empty pasteboard included).
bool pasteboardHoldsPartOf(const platform::pasteboard::Pasteboard& board, const ClipboardPasteKeptCopy::Items& items) {
    const auto held = board.items();
    if (!held || held->size() > items.size())
        return false;
    for (std::size_t index = 0; index < held->size(); ++index) {
        for (const auto& representation : (*held)[index].representations()) {
            if (!representation.data)
                continue;
            const auto& item = items[index];
            const bool known = std::any_of(item.begin(), item.end(), [&](const ClipboardRepresentation& kept) {
                return kept.utiIdentifier == representation.type && kept.data == *representation.data;
            });
            if (!known)
                return false;
        }
    }
    return true;
}

// Whether the pasteboard holds exactly `items`, item by item and representation by representation.
bool pasteboardHoldsExactly(const platform::pasteboard::Pasteboard& board, const ClipboardPasteKeptCopy::Items& items) {
    const auto held = board.items();
    if (!held || held->size() != items.size())
        return false;
    for (std::size_t index = 0; index < held->size(); ++index) {
        const auto& representations = (*held)[index].representations();
        if (representations.size() != items[index].size())
            return false;
        for (std::size_t at = 0; at < representations.size(); ++at) {
            if (!representations[at].data || representations[at].type != items[index][at].utiIdentifier ||
                *representations[at].data != items[index][at].data)
                return false;
        }
    }
    return true;
}

// A copy of the user's clipboard beside a lock file whose record names none: the record was taken
// from the file by somebody else, so the copy may be the user's only clipboard. It goes only when
// the pasteboard holds the very clipboard it keeps; otherwise it is set aside for the user, never
// removed by a reading.
void settleUnnamedKeptCopy(LockFile& transaction) {
    transaction.keptCopy.reset();
    if (!ClipboardPasteKeptCopy::stands(transaction.directory, transaction.path))
        return;
    const auto copy = ClipboardPasteKeptCopy::readAny(transaction.directory, transaction.path);
    const std::shared_ptr<platform::pasteboard::Pasteboard> board = settlementGeneralPasteboard();
    if (copy && board && pasteboardHoldsExactly(*board, *copy->items)) {
        ClipboardPasteKeptCopy::discard(transaction.directory, transaction.path);
        return;
    }
    const std::string aside =
        ClipboardPasteKeptCopy::setAside(transaction.directory, transaction.path, platform::UUID::random().uuidString());
    logger().warning("A clipboard kept for a paste that no record names was set aside at {}",
                     platform::log::Public{aside});
}

// Whether every application running now started after `written`, so that none of them can be the
// receiver of a paste that a record last written then describes (a paste key goes to an
// application), nor the host that wrote it (a host is one). This process is left out: a host
// never pastes into itself. An application whose start cannot be read might be either.
bool noApplicationRunsSince(const platform::fs::FileTimestamp& written) {
    const std::shared_ptr<platform::workspace::Backend> workspace = platform::installedBackends()->workspace;
    if (!workspace)
        return false;
    const auto processes = platform::process::backend();
    const std::uint64_t writtenAt = static_cast<std::uint64_t>(written.seconds) * 1'000'000 +
                                    static_cast<std::uint64_t>(written.nanoseconds) / 1000;
    const std::int32_t self = processes->currentProcessIdentifier();
    using Observation = platform::process::StartIdentityObservation;
    for (const std::shared_ptr<platform::workspace::RunningApplication>& application : workspace->runningApplications()) {
        if (!application || application->processIdentifier() == self)
            continue;
        const bool startedSince =
            processes->startIdentityObservation(application->processIdentifier())
                .visit(platform::Overloaded{
                    [&](const Observation::Identity& identity) { return identity.value > writtenAt; },
                    [](const Observation::PermissionDenied&) { return false; },
                    [](const Observation::Absent&) { return true; },
                    [](const Observation::Unavailable&) { return false; },
                });
        if (!startedSince)
            return false;
    }
    return true;
}

// A record that cannot be read holds no receiver to judge by, so it stands until no application
// that was running when it was written is left (a paste it describes can no longer be pending, nor its
// host be at work): then it is set aside, with any clipboard kept beside it, for the user to find.
bool setAsideIfNobodyCanHoldIt(LockFile& transaction) {
    platform::fs::FileStatus status;
    try {
        status = platform::fs::statusOf(transaction.descriptor, transaction.path);
    } catch (const platform::PosixError&) {
        return false;
    }
    if (!noApplicationRunsSince(status.modificationTime))
        return false;
    for (const std::string& aside : transaction.setAside(platform::UUID::random().uuidString()))
        logger().warning("An unreadable paste record was set aside at {}", platform::log::Public{aside});
    return true;
}

// The paste `id` is let go: neither this process's proof of it nor a watch of it stands any more,
// so that nothing of it refuses input or looks at its file again.
void forgetSettledPaste(const platform::UUID& id) {
    State& shared = state();
    if (shared.pendingProof && shared.pendingProof->id == id)
        shared.pendingProof.reset();
    if (shared.watch && shared.watch->id == id)
        endWatch();
    shared.firstLooks.erase(id);
}

// Whether the payload of `record` may ever have been on the pasteboard: its write began.
bool payloadMayHaveBeenWritten(const ClipboardPasteRecord& record) {
    return record.pasteboardChangeCount.has_value() || record.payloadFrom.has_value();
}

// Keeps `copy`, the last of a user's clipboard, in this process's memory until a later look at the
// lock at `lockPath` sets it aside (setAsideTheClipboardsHeldInMemory). Never throws.
void holdTheClipboardInMemory(const std::string& lockPath, const std::shared_ptr<const ClipboardPasteKeptCopy>& copy) noexcept {
    if (!copy || !copy->items)
        return;
    try {
        auto& held = state().clipboardsHeldInMemory;
        if (std::none_of(held.begin(), held.end(), [&](const auto& entry) { return entry.second->id == copy->id; }))
            held.emplace_back(lockPath, copy);
        logger().warning("The user's clipboard kept for a paste could not be set aside beside its lock; it is held in "
                         "this host's memory until a later look sets it aside there");
    } catch (...) {
        logFailure("The user's clipboard kept for a paste could neither be set aside nor held");
    }
}

// Writes the user's clipboard this process holds for `proof` aside beside the lock at `lockPath`
// (ClipboardPasteKeptCopy::keepAside), in `directory`: nothing else keeps it any more. One that
// cannot be written stays held in memory. Never throws.
void setTheClipboardInMemoryAside(std::int32_t directory, const std::string& lockPath, const PendingProof& proof,
                                  const char* why) noexcept {
    if (!proof.keptCopy || !proof.keptCopy->items)
        return;
    try {
        const std::string aside = proof.keptCopy->keepAside(directory, lockPath, platform::UUID::random().uuidString());
        logger().warning("{}; the user's clipboard, of which nothing was left beside the lock, was set aside at {}",
                         platform::log::Public{std::string(why)}, platform::log::Public{aside});
    } catch (...) {
        logFailure("The user's clipboard held in memory for a paste could not be set aside");
        holdTheClipboardInMemory(lockPath, proof.keptCopy);
    }
}

// Sets aside, beside the lock of `transaction`, the user's clipboards this process holds for it
// since their set-aside failed; one that fails again stays held. Never throws.
void setAsideTheClipboardsHeldInMemory(const LockFile& transaction) noexcept {
    auto& held = state().clipboardsHeldInMemory;
    for (auto entry = held.begin(); entry != held.end();) {
        if (entry->first != transaction.path) {
            ++entry;
            continue;
        }
        try {
            const std::string aside =
                entry->second->keepAside(transaction.directory, transaction.path, platform::UUID::random().uuidString());
            logger().warning("The user's clipboard held in memory was set aside at {}", platform::log::Public{aside});
            entry = held.erase(entry);
        } catch (...) {
            logFailure("The user's clipboard held in memory could not be set aside yet");
            ++entry;
        }
    }
}

// Moves the copy of the user's clipboard beside the lock aside for the user, where it stays,
// whatever record it was kept for: the record is about to go without putting it back. False when a
// copy still stands beside the lock (it could not be moved): it must stay there, no record naming
// it, for the next look to set aside. Never throws.
bool setTheUsersClipboardAside(const LockFile& transaction, const ClipboardPasteRecord& record,
                               const char* why) noexcept {
    try {
        if (!ClipboardPasteKeptCopy::read(transaction.directory, transaction.path, record.id)) {
            // The copy beside the lock is not this record's (gone, or somebody else's): this
            // process's own, when it holds one, is then the last copy there is.
            const std::optional<PendingProof>& proof = state().pendingProof;
            if (proof && proof->id == record.id)
                setTheClipboardInMemoryAside(transaction.directory, transaction.path, *proof, why);
        }
        if (!ClipboardPasteKeptCopy::stands(transaction.directory, transaction.path))
            return true;
        const std::string aside = ClipboardPasteKeptCopy::setAside(transaction.directory, transaction.path,
                                                                   platform::UUID::random().uuidString());
        logger().warning("{}; the user's clipboard was set aside at {}", platform::log::Public{std::string(why)},
                         platform::log::Public{aside});
        return true;
    } catch (...) {
        logFailure("The user's clipboard kept for a paste could not be set aside; it stays beside the lock");
        return false;
    }
}

// The pasteboard moved past the payload of `record` (somebody copied over it): the user's clipboard
// kept for it cannot come back without taking the newer one's place, and is set aside. False when
// it could not be, and so must stay beside the lock.
bool setAsideUnderANewerClipboard(const LockFile& transaction, const ClipboardPasteRecord& record,
                                  const PasteboardJudgement& judgement) noexcept {
    if (judgement.holding != PasteboardHolding::newer || !payloadMayHaveBeenWritten(record))
        return true;
    return setTheUsersClipboardAside(transaction, record, "Something newer was copied over a paste's payload");
}

// Whether the copy beside the lock may go with the record of `record` once the pasteboard, judged
// `judgement`, was given back what it could be: only when the user's clipboard is on it again
// (`putBack`, or it never left), or when the copy could not be set aside and so must stay. A
// put-back that did not land (a copy of the user's just before its clear or its write, a type the
// pasteboard no longer takes) leaves the user's clipboard in the copy alone, which is then set
// aside like one under a newer clipboard.
bool keptCopyMayGo(const LockFile& transaction, const ClipboardPasteRecord& record,
                   const PasteboardJudgement& judgement, bool putBack) noexcept {
    if (judgement.isOurs() && !putBack)
        return setTheUsersClipboardAside(transaction, record,
                                         "The user's clipboard kept for a paste could not be put back");
    return setAsideUnderANewerClipboard(transaction, record, judgement);
}

// Empties the lock file of its record; the copy beside the lock goes with it only when `copyMayGo`,
// else it stays, which a later look settles as a copy no record names.
void emptyTheRecord(LockFile& transaction, bool copyMayGo) {
    if (copyMayGo) {
        transaction.drop();
        return;
    }
    transaction.keptCopy.reset();
    transaction.write(std::nullopt);
}

// The standing paste `record` has outlived its bound: its key may still be pending, so the user's
// clipboard is set aside rather than put back, the payload stays, and the record goes.
void endLapsedPaste(LockFile& transaction, const ClipboardPasteRecord& record) {
    emptyTheRecord(transaction, setTheUsersClipboardAside(transaction, record, "A paste stood past its bound"));
    forgetSettledPaste(record.id);
}

// Puts the user's clipboard back once the reservation it was kept for is let go; the restore
// itself leaves newer contents alone, and tells it, or a failure, by throwing. Whether the user's
// clipboard is back.
bool restoreClipboardOfReleasedPaste(const ClipboardPasteTransactionGate::RestoreClipboard& restore) {
    if (!restore)
        return false;
    try {
        restore();
        return true;
    } catch (const ClipboardTemporaryWriteError&) {
        // Something newer is on the clipboard: it stays.
    } catch (...) {
        logFailure("The clipboard kept for a released paste could not be put back");
    }
    return false;
}

// An id that now names another generation, or names nothing, frees the reservation.
bool receiverEnded(const ClipboardPasteRecord& reservation) {
    return generationEnded(reservation.pid, reservation.processStartIdentity);
}

// Lets the reservation go and puts the user's clipboard back: from this process's memory when it
// is this process's, else from the copy kept beside the lock, so that what this process writes
// next never takes another host's payload for the user's clipboard (the holder's own put-back
// then finds newer contents and leaves them). The clipboard comes back before the record goes, and
// the put-back records its clear first, so a process killed in between leaves a record whose
// put-back the next one recognises.
void releaseResolvedPaste(LockFile& transaction, const ClipboardPasteRecord& reservation) {
    const std::optional<PendingProof>& proof = state().pendingProof;
    KeptCopyReading copy(transaction, reservation);
    // Judged before anything is put back, which moves the count itself.
    const PasteboardJudgement judgement = judgePasteboard(reservation, copy);
    bool putBack = false;
    if (proof && proof->path == transaction.path && proof->id == reservation.id) {
        putBack = restoreClipboardOfReleasedPaste(proof->restoreClipboard);
    } else if (copy.header() && judgement.isOurs()) {
        putBack = putKeptClipboardBack(copy, judgement);
    }
    if (keptCopyMayGo(transaction, reservation, judgement, putBack)) {
        releaseIn(transaction, reservation.id, false);
        return;
    }
    emptyTheRecord(transaction, false);
    forgetSettledPaste(reservation.id);
}

// Whether the receiver's field the copy of `record` describes shows its paste key handled, by the
// check this process was given. A copy without the field (an older host's), no check, or a check
// that fails proves nothing.
bool abandonedPasteFieldShowsTheKeyHandled(const ClipboardPasteRecord& record, const ClipboardPasteKeptCopy& copy) {
    if (!copy.receiverField)
        return false;
    // A copy: the check may suspend.
    const ClipboardPasteTransactionGate::PastedFieldCheck check = state().pastedFieldCheck;
    if (!check)
        return false;
    try {
        return check(record.pid, record.processStartIdentity, *copy.receiverField);
    } catch (...) {
        logFailure("The receiver's field of a paste left standing could not be read");
        return false;
    }
}

// A record that no operation holds any more and that is not this process's standing paste: what a
// killed host left, or an operation that could not empty its file. Settles what can be settled
// now; the reservation still standing, if any.
std::optional<ClipboardPasteRecord> settleAbandonedRecord(LockFile& transaction, const ClipboardPasteRecord& record) {
    // A reservation of a paste made without the payload's terms: only its receiver's end or its
    // bound frees it. One whose key never went (no host writes such a record: a damaged or forged
    // one) leaves nothing to wait for, and no bound would ever end it.
    if (!record.isKept() && !record.pasteboardChangeCount) {
        if (record.keyMayBePending() && !receiverEnded(record)) {
            if (!standingPasteLapsed(record))
                return record;
            endLapsedPaste(transaction, record);
            return std::nullopt;
        }
        releaseIn(transaction, record.id, false);
        return std::nullopt;
    }
    KeptCopyReading copy(transaction, record);
    const PasteboardJudgement judgement = judgePasteboard(record, copy);
    // The payload with its paste key possibly still pending: it stays for the receiver, unless
    // that receiver has ended or its field, read as the host that sent the key reads it, shows
    // the key handled. A put-back under way was begun for a reservation already let go; a
    // reservation whose key had not gone yet leaves nothing to wait for.
    if (record.keyMayBePending() && judgement.holding == PasteboardHolding::payload && !receiverEnded(record) &&
        !(copy.header() && abandonedPasteFieldShowsTheKeyHandled(record, *copy.header()))) {
        if (!standingPasteLapsed(record))
            return record;
        endLapsedPaste(transaction, record);
        return std::nullopt;
    }
    const bool putBack = judgement.isOurs() && copy.header() && putKeptClipboardBack(copy, judgement);
    emptyTheRecord(transaction, keptCopyMayGo(transaction, record, judgement, putBack));
    forgetSettledPaste(record.id);
    return std::nullopt;
}

} // namespace

KeptCopyReading::KeptCopyReading(const LockFile& transaction, const ClipboardPasteRecord& record)
    : transaction_(transaction), header_(transaction.keptCopyOf(record)) {}

const ClipboardPasteKeptCopy::Items* KeptCopyReading::items() {
    if (!itemsRead_ && header_) {
        itemsRead_ = true;
        items_ = header_->readItems(transaction_.directory, transaction_.path);
    }
    return items_.get();
}

void KeptCopyReading::setAside() noexcept {
    try {
        if (!header_ || !ClipboardPasteKeptCopy::stands(transaction_.directory, transaction_.path))
            return;
        const std::string aside = ClipboardPasteKeptCopy::setAside(transaction_.directory, transaction_.path,
                                                                   platform::UUID::random().uuidString());
        logger().warning("A clipboard kept for a paste that could not be read back was set aside at {}",
                         platform::log::Public{aside});
    } catch (...) {
        logFailure("A clipboard kept for a paste that could not be read back could not be set aside");
    }
}

PasteboardJudgement judgePasteboard(const ClipboardPasteRecord& record, KeptCopyReading& copy) {
    const std::shared_ptr<platform::pasteboard::Pasteboard> board = settlementGeneralPasteboard();
    if (!board)
        return {};
    const std::int64_t count = board->changeCount();
    const auto judged = [count](PasteboardHolding holding) { return PasteboardJudgement{holding, count}; };
    // Its own clear moved the count once; what it wrote since moves nothing. Only here is the
    // user's clipboard read to judge by: its put-back comes next and reads it no more.
    if (record.putBackFrom && copy.header() && count == *record.putBackFrom + 1 && copy.items() &&
        pasteboardHoldsPartOf(*board, *copy.items()))
        return judged(PasteboardHolding::putBackUnderWay);
    if ((record.pasteboardChangeCount && count == *record.pasteboardChangeCount) ||
        (record.putBackFrom && count == *record.putBackFrom))
        return judged(PasteboardHolding::payload);
    // Killed between the start of the payload's write and the record of its count: its clear moved
    // the count once, and what it holds is the payload's, part of it or all. Without that start
    // recorded the write never began, and a clipboard one change on is somebody's, whatever it holds
    // (emptied by a password manager's timed clear, declared with no data yet, the payload's text).
    if (!record.pasteboardChangeCount && record.payloadFrom && copy.header() && count == *record.payloadFrom + 1 &&
        pasteboardHoldsPartOf(*board, {copy.header()->payload}))
        return judged(PasteboardHolding::payload);
    if (record.priorChangeCount && count == *record.priorChangeCount)
        return judged(PasteboardHolding::usersClipboard);
    return judged(PasteboardHolding::newer);
}

bool putKeptClipboardBack(KeptCopyReading& copy, const PasteboardJudgement& judgement) {
    const std::shared_ptr<platform::pasteboard::Pasteboard> board = settlementGeneralPasteboard();
    if (!board)
        return false;
    const ClipboardPasteKeptCopy::Items* items = copy.items();
    if (!items) {
        // Cut short or damaged, it cannot come back, yet it may be all that is left of the user's
        // clipboard: it is set aside for the user, never removed with its record.
        copy.setAside();
        return false;
    }
    try {
        ClipboardService general(board, std::numeric_limits<std::int64_t>::max());
        (void)general.restoreTemporaryItems(*items, judgement.changeCount);
        return true;
    } catch (const ClipboardTemporaryWriteError&) {
        // Something newer is on the clipboard: it stays.
    } catch (...) {
        logFailure("The clipboard kept for a paste could not be put back");
    }
    return false;
}

std::int64_t pasteKeyGoingNow() { return state().timing.pollClock->now().time_since_epoch().count(); }

namespace {

// The instant the bound of `record` counts from: its key's, else the first look kept beside its
// lock; nothing when neither is known yet.
std::optional<std::int64_t> standingPasteStart(const ClipboardPasteRecord& record) {
    if (record.keyWentAt)
        return record.keyWentAt;
    const std::map<platform::UUID, std::int64_t>& looks = state().firstLooks;
    const auto found = looks.find(record.id);
    if (found == looks.end())
        return std::nullopt;
    return found->second;
}

// What a host that cannot tell when a standing paste began counts it from: an instant past any
// clock, so that its bound is over at once.
constexpr std::int64_t kPasteBeginningUnknown = std::numeric_limits<std::int64_t>::max();

} // namespace

void noteFirstLook(LockFile& transaction, const ClipboardPasteRecord& record) {
    if (!record.keyMayBePending() || record.keyWentAt)
        return;
    State& shared = state();
    const ClipboardPasteFirstLook::Found found = ClipboardPasteFirstLook::read(transaction.directory, transaction.path);
    if (found.stands && !found.look) {
        // Damaged, or not the user's own file: no host can count from it alike.
        logger().warning("The first look at a standing paste beside its lock cannot be read; the paste ends now");
        shared.firstLooks[record.id] = kPasteBeginningUnknown;
        return;
    }
    if (found.look && found.look->id == record.id) {
        shared.firstLooks[record.id] = found.look->firstLookAt;
        return;
    }
    // None yet, or another record's (which stands no more): this look is the first, unless this
    // host counted the record before and the file was taken since.
    const auto known = shared.firstLooks.find(record.id);
    const ClipboardPasteFirstLook look{record.id, known != shared.firstLooks.end() ? known->second : pasteKeyGoingNow()};
    try {
        look.keep(transaction.directory, transaction.path);
        shared.firstLooks[record.id] = look.firstLookAt;
    } catch (...) {
        logFailure("The first look at a standing paste could not be kept beside its lock; the paste ends now");
        shared.firstLooks[record.id] = kPasteBeginningUnknown;
    }
}

void noteFirstLookWithoutLock(const std::string& lockPath, const ClipboardPasteRecord& record) {
    if (!record.keyMayBePending() || record.keyWentAt || state().firstLooks.count(record.id) != 0)
        return;
    // Written whole or not at all, so a read without the lock sees what a look under it would;
    // none yet is left to the first look, which the watch makes.
    const ClipboardPasteFirstLook::Found found = ClipboardPasteFirstLook::read(AT_FDCWD, lockPath);
    if (found.stands && !found.look)
        state().firstLooks[record.id] = kPasteBeginningUnknown;
    else if (found.look && found.look->id == record.id)
        state().firstLooks[record.id] = found.look->firstLookAt;
}

std::optional<platform::DeadlineClock::Instant> standingPasteEnd(const ClipboardPasteRecord& record) {
    using Instant = platform::DeadlineClock::Instant;
    const std::optional<std::int64_t> from = standingPasteStart(record);
    if (!from)
        return std::nullopt;
    return Instant(std::chrono::nanoseconds(
        ClipboardPasteRecord::standingEnd(*from, ClipboardPasteTransactionGate::standingPasteBound)));
}

bool standingPasteLapsed(const ClipboardPasteRecord& record) {
    if (!record.keyMayBePending())
        return false;
    const std::optional<std::int64_t> from = standingPasteStart(record);
    if (!from)
        return false;
    const platform::DeadlineClock::Instant end(std::chrono::nanoseconds(
        ClipboardPasteRecord::standingEnd(*from, ClipboardPasteTransactionGate::standingPasteBound)));
    const platform::DeadlineClock::Instant now = state().timing.pollClock->now();
    // An instant ahead of the clock was counted on another (a start of the machine before this
    // one, whose receivers have all ended), or by nobody: its bound is over.
    return !(now < end) || now.time_since_epoch().count() < *from;
}

std::string howTheStandingPasteEnds() {
    return "The paste ends once its receiver shows the pasted text where it was meant (as it is, or with its "
           "letter case, spaces, quotes or number format changed), the receiving process ends or something "
           "newer is copied to the clipboard, and at the latest " +
           std::to_string(ClipboardPasteTransactionGate::standingPasteBound.count()) + " s after its paste key.";
}

bool generationEnded(std::int32_t pid, std::uint64_t start) {
    if (pid < 1)
        return false;
    using Observation = platform::process::StartIdentityObservation;
    return platform::process::backend()->startIdentityObservation(pid).visit(platform::Overloaded{
        [&](const Observation::Identity& identity) { return identity.value != start; },
        [](const Observation::PermissionDenied&) { return false; },
        [](const Observation::Absent&) { return true; },
        [](const Observation::Unavailable&) { return false; },
    });
}

void releaseIn(LockFile& transaction, const platform::UUID& id, bool keepCopy) {
    if (!transaction.active || !transaction.reservation || transaction.reservation->id != id)
        throw ClipboardPasteTransactionGate::GateError::transactionUnavailable();
    if (keepCopy && transaction.reservation->priorClipboardKept.value_or(false)) {
        ClipboardPasteRecord kept = *transaction.reservation;
        kept.stage = std::string(ClipboardPasteRecord::keptStage);
        transaction.write(kept);
    } else {
        transaction.drop();
    }
    forgetSettledPaste(id);
}

// Any other process lets the reservation go only on the receiver's end or a newer clipboard, so a
// record gone from the file while none of them holds was taken by somebody else, never let go.
bool ownPasteSettled(const ClipboardPasteRecord& record) {
    if (receiverEnded(record))
        return true;
    if (record.pasteboardChangeCount) {
        const std::shared_ptr<platform::pasteboard::Pasteboard> board = settlementGeneralPasteboard();
        if (board && board->changeCount() != *record.pasteboardChangeCount)
            return true;
    }
    const std::optional<PendingProof>& proof = state().pendingProof;
    if (!proof)
        return false;
    // A copy: the check may suspend.
    const ClipboardPasteTransactionGate::CanRelease canRelease = proof->canRelease;
    return canRelease && canRelease();
}

void restoreOwnPasteReleasedElsewhere(const std::string& path) {
    State& shared = state();
    // What was watched there has been let go by somebody else.
    if (shared.watch && shared.watch->path == path)
        endWatch();
    std::optional<PendingProof>& proof = shared.pendingProof;
    if (!proof || proof->path != path)
        return;
    const PendingProof released = std::move(*proof);
    proof.reset();
    // Something newer came first: the copy this process holds may be the last (the one beside the
    // lock gone with the record), and goes aside unless one of this paste's still stands there.
    if (!restoreClipboardOfReleasedPaste(released.restoreClipboard))
        setOwnClipboardAside(path, released, false);
}

void setOwnClipboardAside(const std::string& lockPath, const PendingProof& proof, bool moveTheCopyBesideTheLock) noexcept {
    if (!proof.keptCopy)
        return;
    try {
        // Made again when it is gone with everything in it: the user's clipboard needs a place.
        const platform::fs::PrivateLockDirectory directory = platform::fs::PrivateLockDirectory::prepare(
            platform::fs::standardizedPath(platform::fs::deletingLastPathComponent(lockPath)),
            ClipboardPasteTransactionGate::lockWording());
        if (ClipboardPasteKeptCopy::read(directory.descriptor(), lockPath, proof.id)) {
            if (!moveTheCopyBesideTheLock)
                return;
            const std::string aside = ClipboardPasteKeptCopy::setAside(directory.descriptor(), lockPath,
                                                                       platform::UUID::random().uuidString());
            logger().warning("A paste without its record ended; the user's clipboard was set aside at {}",
                             platform::log::Public{aside});
            return;
        }
        setTheClipboardInMemoryAside(directory.descriptor(), lockPath, proof, "A paste without its record ended");
    } catch (...) {
        logFailure("The user's clipboard held for a paste without its record could not be set aside");
        holdTheClipboardInMemory(lockPath, proof.keptCopy);
    }
}

namespace {

// This process's own standing paste, whose record somebody replaced with another (a forged one, or
// one another host wrote over it). The record read now is not its evidence, so it does not end the
// paste, nor does its settling: the paste stands, from this process's memory, refusing what its
// record would, until its proof, its receiver's end, a newer clipboard or its bound ends it, as if
// its record stood. Then the user's clipboard comes back only where the proof or the receiver's end
// allow it, and is set aside otherwise, from the copy beside the lock when it is this paste's, else
// from memory. The standing paste when it still stands.
std::optional<ClipboardPasteRecord> settleOwnPasteUnderAnotherRecord(LockFile& transaction) {
    State& shared = state();
    const ClipboardPasteRecord own = shared.pendingProof->record;
    const bool settled = ownPasteSettled(own);
    if (!settled && !standingPasteLapsed(own))
        return own;
    const PendingProof ended = *shared.pendingProof;
    forgetSettledPaste(own.id);
    const bool copyBesideTheLockIsItsOwn =
        ClipboardPasteKeptCopy::read(transaction.directory, transaction.path, own.id) != nullptr;
    bool putBack = false;
    if (settled) {
        // A put-back records its clear in the record it finds, which is somebody else's here.
        const std::optional<ClipboardPasteRecord> other =
            transaction.record() ? std::optional(*transaction.record()) : std::nullopt;
        transaction.adopt(std::nullopt);
        putBack = restoreClipboardOfReleasedPaste(ended.restoreClipboard);
        transaction.adopt(other);
    }
    if (!putBack) {
        setOwnClipboardAside(transaction.path, ended, true);
    } else if (copyBesideTheLockIsItsOwn) {
        transaction.keptCopy.reset();
        ClipboardPasteKeptCopy::discard(transaction.directory, transaction.path);
    }
    return std::nullopt;
}

// Settles what the lock file records, the standing reservation then.
std::optional<ClipboardPasteRecord> settleTheRecord(LockFile& transaction) {
    std::optional<ClipboardPasteRecord> record;
    try {
        record = transaction.read();
    } catch (const ClipboardPasteTransactionGate::GateError& error) {
        if (!error.is<ClipboardPasteTransactionGate::GateError::InvalidReservation>() ||
            !setAsideIfNobodyCanHoldIt(transaction))
            throw;
    }
    transaction.adopt(record);
    if (record)
        noteFirstLook(transaction, *record);
    State& shared = state();
    if (!record) {
        if (shared.pendingProof && shared.pendingProof->path == transaction.path) {
            const ClipboardPasteRecord own = shared.pendingProof->record;
            if (!ownPasteSettled(own)) {
                if (!standingPasteLapsed(own)) {
                    // Emptied or replaced by somebody else: it stands, written again.
                    transaction.write(own);
                    return own;
                }
                // Past its bound nothing comes back under a key that may be pending; the copy
                // beside the lock, when it is not this paste's, leaves this process's the last.
                const bool keptOnDisk =
                    ClipboardPasteKeptCopy::read(transaction.directory, transaction.path, own.id) != nullptr;
                settleUnnamedKeptCopy(transaction);
                if (!keptOnDisk)
                    setTheClipboardInMemoryAside(transaction.directory, transaction.path, *shared.pendingProof,
                                                 "A paste taken from its lock file stood past its bound");
                forgetSettledPaste(own.id);
                return std::nullopt;
            }
        }
        settleUnnamedKeptCopy(transaction);
        restoreOwnPasteReleasedElsewhere(transaction.path);
        return std::nullopt;
    }
    const bool ownAtThisLock = shared.pendingProof && shared.pendingProof->path == transaction.path;
    const bool ours = !record->isKept() && ownAtThisLock && shared.pendingProof->id == record->id;
    if (!ours) {
        if (ownAtThisLock) {
            if (std::optional<ClipboardPasteRecord> own = settleOwnPasteUnderAnotherRecord(transaction))
                return own;
        }
        return settleAbandonedRecord(transaction, *record);
    }
    if (!ownPasteSettled(*record)) {
        if (!standingPasteLapsed(*record))
            return record;
        endLapsedPaste(transaction, *record);
        return std::nullopt;
    }
    releaseResolvedPaste(transaction, *record);
    return std::nullopt;
}

} // namespace

// This process's own reservation goes by its proof, its receiver's end or a newer clipboard;
// nothing else, a stop or its record taken from the file or replaced included, lets a paste key
// that may be pending take the user's clipboard.
std::optional<ClipboardPasteRecord> settle(LockFile& transaction) {
    setAsideTheClipboardsHeldInMemory(transaction);
    std::optional<ClipboardPasteRecord> standing = settleTheRecord(transaction);
    // A copy beside the lock that no record names once the record is settled (kept for a record
    // somebody replaced, or one whose set-aside failed) would be written over by the next copy
    // kept there: it goes aside first, or, when it cannot, refuses what comes next.
    if (!standing && !transaction.record())
        settleUnnamedKeptCopy(transaction);
    return standing;
}

void settleKeptOfEndedOperation(LockFile& transaction) noexcept {
    if (!transaction.kept)
        return;
    try {
        const ClipboardPasteRecord kept = *transaction.kept;
        KeptCopyReading copy(transaction, kept);
        const PasteboardJudgement judgement = judgePasteboard(kept, copy);
        const bool putBack = copy.header() && judgement.isOurs() && putKeptClipboardBack(copy, judgement);
        emptyTheRecord(transaction, keptCopyMayGo(transaction, kept, judgement, putBack));
    } catch (...) {
        logFailure("The clipboard kept for an operation could not be let go; the next transaction settles it");
    }
}

} // namespace tovik::automation::paste_gate
