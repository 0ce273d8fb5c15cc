#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "Platform/Core/Concurrency/DeadlineClock.hpp"
#include "Platform/Core/UUID.hpp"
#include "TovikAutomationKit/Clipboard/ClipboardPasteKeptCopy.hpp"
#include "TovikAutomationKit/Clipboard/ClipboardPasteLockFile.hpp"
#include "TovikAutomationKit/Clipboard/ClipboardPasteRecord.hpp"

// What a look at the paste lock decides: whose the general pasteboard's contents are, whether a
// standing paste is settled, and what then comes back to the user. Main domain, with the lock held.
namespace tovik::automation::paste_gate {

// What the general pasteboard holds now, as far as a record and its copy tell, and the change
// count at which it was judged so.
enum class PasteboardHolding : std::uint8_t { usersClipboard, payload, putBackUnderWay, newer };
struct PasteboardJudgement {
    PasteboardHolding holding = PasteboardHolding::newer;
    std::int64_t changeCount = 0;

    bool isOurs() const {
        return holding == PasteboardHolding::payload || holding == PasteboardHolding::putBackUnderWay;
    }
};

// A record's kept copy as a look reads it: its header at once (what a look judges by), the user's
// clipboard only when a judgement or a put-back needs it, and then once.
class KeptCopyReading {
public:
    KeptCopyReading(const LockFile& transaction, const ClipboardPasteRecord& record);
    const ClipboardPasteKeptCopy* header() const { return header_.get(); }
    const ClipboardPasteKeptCopy::Items* items();
    // Moves the copy on disk aside for the user, where the record that names it cannot take it
    // with it (ClipboardPasteKeptCopy::setAside). Never throws.
    void setAside() noexcept;

private:
    const LockFile& transaction_;
    std::shared_ptr<const ClipboardPasteKeptCopy> header_;
    std::shared_ptr<const ClipboardPasteKeptCopy::Items> items_;
    bool itemsRead_ = false;
};

PasteboardJudgement judgePasteboard(const ClipboardPasteRecord& record, KeptCopyReading& copy);

// Puts the kept clipboard back over what the pasteboard held when it was judged ours: only at that
// change count, so a copy of somebody's that lands after the judgement stays whole. Whether the
// user's clipboard is back whole.
bool putKeptClipboardBack(KeptCopyReading& copy, const PasteboardJudgement& judgement);

struct PendingProof;

// Keeps, for a standing paste whose record does not say when its key went, the instant its bound
// counts from: the first look beside the lock when it names `record`, else this one (kept there
// for every later host). One that cannot be read, or kept, ends the paste now. With the lock held.
void noteFirstLook(LockFile& transaction, const ClipboardPasteRecord& record);
// The same read from the lock at `lockPath` without its lock, where a first look is kept already.
void noteFirstLookWithoutLock(const std::string& lockPath, const ClipboardPasteRecord& record);

// This process's own reservation `proof` ends with no record left to name it: the user's clipboard
// kept for it goes aside beside the lock at `lockPath` (its directory made again when it is gone),
// from the copy there when one of this paste's stands (moved only when `moveTheCopyBesideTheLock`,
// else left for the next host), else from this process's memory, the last copy. Never throws.
void setOwnClipboardAside(const std::string& lockPath, const PendingProof& proof, bool moveTheCopyBesideTheLock) noexcept;

// The instant a paste key goes, as its record keeps it (ClipboardPasteRecord::keyWentAt): the
// watch's clock, the continuous one unless a test holds it.
std::int64_t pasteKeyGoingNow();
// When the standing paste `record` ends at the latest, its bound past its key's going (for a
// record that does not say when its key went, an older host's, past the first look any host kept
// beside its lock, noteFirstLook); nothing when that cannot be told yet (no look has kept one).
std::optional<platform::DeadlineClock::Instant> standingPasteEnd(const ClipboardPasteRecord& record);
// Whether `record`, a paste whose key may be pending, has stood out its bound: nothing of it then
// holds anything up any more.
bool standingPasteLapsed(const ClipboardPasteRecord& record);
// How and by when a standing paste ends, as a refusal's hint tells it.
std::string howTheStandingPasteEnds();

// Whether the generation `pid` and `start` name has ended: the id names another generation, or
// nothing; a reading that proves neither (a denied or failed read) says it has not.
bool generationEnded(std::int32_t pid, std::uint64_t start);

// Lets the reservation `id` of `transaction` go. `keepCopy`: within the reserving operation, whose
// put-back is still to come, the record goes back to stage "kept" with its copy.
void releaseIn(LockFile& transaction, const platform::UUID& id, bool keepCopy);

// Settles what the lock file records as far as it can be settled now and answers the reservation
// still standing.
std::optional<ClipboardPasteRecord> settle(LockFile& transaction);

// Whether this process's own reservation `record` is settled.
bool ownPasteSettled(const ClipboardPasteRecord& record);
// This process's reservation at `path` is no longer in the file, and settled: the clipboard kept
// for it comes back here, unless the process that let it go put it back already.
void restoreOwnPasteReleasedElsewhere(const std::string& path);

// The operation ended with the user's clipboard kept and no paste standing: its payload is taken
// off again and nothing of it stays on disk.
void settleKeptOfEndedOperation(LockFile& transaction) noexcept;

} // namespace tovik::automation::paste_gate
