// How a payload borrows the user's clipboard, moment by moment. Beside each: what the clipboard
// holds, what is on disk (the record in the lock file, the copy beside it), and what a kill of the
// host, a late paste key, a user's copy, or a change of the receiver's field by someone else (the
// agent's own typing, an accessibility write, the application, another program) does then. The
// next host settles what a killed one left at its start and at every admission; every line is a
// case of the tests.
//
// 1. Snapshot (prepareTemporaryWrite). Clipboard: the user's, at count C0. Disk: nothing of this
//    transaction. Kill: nothing to settle. User's copy: the payload write refuses (snapshotChanged).
//    A user's clipboard the pasteboard could not take back is refused here, before any clear. No
//    key is sent yet, so a late key or a field change cannot matter.
// 2. Copy kept (keepPriorClipboard). Clipboard: the user's. Disk: a record of stage "kept" with C0
//    and the receiver, the copy (the user's items, the payload, and the receiver's field as a
//    later host reads it again: window, element, the field before the paste) named by its id. Kill: the next
//    host finds C0 and drops both. User's copy: the write refuses, the end of the operation drops
//    both. A copy that cannot be kept refuses the insertion before the payload is written. Kill
//    while the copy is written: the hidden temporary of its atomic write goes with the next host's
//    start (or with the next host of the user, for a desktop that has ended).
// 3. Payload written (writeWithClaim, then recordPayloadClaim). Clipboard: the payload at C1.
//    Disk: the record gains C1. Kill: no key was sent, so the next host puts the user's clipboard
//    back at once; a payload half-written before C1 was recorded is told from a user's copy by
//    its contents. User's copy: it stays (the cleanup and the next host both leave it).
// 4. Key down (reservePaste, in the hook before the primary key). Clipboard: the payload. Disk: the
//    record becomes a reservation (no stage). Kill: the key may be pending, so the next host
//    leaves the payload and the reservation until the receiver ends or the clipboard moves past
//    the payload. User's copy: lets it go, theirs stays. A field change: nothing.
// 5. Key handled, when the receiver gets to it: it pastes what the clipboard holds then, the
//    payload, since nothing puts the user's clipboard back before then.
// 6. Verification (the poll). As 4. The field showing the exact edit settles it: the reservation
//    turns back into a "kept" record (releasePaste) and the put-back follows (10, 11).
// 7. Watch (the operation ended with the paste standing). As 4; the receiver's end, a newer
//    clipboard, or the field showing the payload where it was meant (typing after it included)
//    let it go. A field changed otherwise, time, or a receiver that answers every read prove
//    nothing of its key queue and let nothing go; a late key then still pastes the payload. A
//    selection that already began with the payload shows it there before any key: then only the
//    exact edit lets it go.
// 8. Release (admission, a look of the watch). The clipboard comes back before the record goes.
//    Kill in between: the record and its put-back count tell the next host (10, 11). The record
//    taken from the lock file by somebody else (emptied, replaced, removed) lets nothing go: the
//    paste stands, written again by the next transaction, as in 4.
// 9. Stop. What the ordinary rules settle is settled; a reservation whose key may be pending stays
//    on disk with its copy, for the next host, as in 4. The next host (at its start, its watch's
//    looks, every admission) lets it go on the receiver's end (another generation at its pid
//    included), a newer clipboard, or the field, read from the copy's description by the same
//    rule as in 7, showing the payload where it was meant: then the user's clipboard comes back
//    tied to the payload's change count (a user's copy meanwhile stays). Only reading: a field
//    changed otherwise, the payload elsewhere, another element focused, a moved window, a read
//    that does not answer, or an older host's copy without the field let nothing go. A simulated desktop's lock file with
//    nothing in it goes with the stop; one left by a host whose desktop is gone goes with the next
//    host of the user.
// 10. Put-back's clear (recordPutBack, then clearContentsIfChangeCount). Disk: the record gains the
//    count the clear starts from. Kill: the next host sees the count one past it and an empty or
//    partly written clipboard of the user's own items, knows it as its own, and puts the copy back.
//    User's copy before the clear: the clear is refused, theirs stays, preserved_newer_contents.
//    A next host puts the copy back only at the change count at which it judged the clipboard its
//    own: a user's copy that lands after that judgement stays whole.
// 11. Put-back's write (writeAcceptedRepresentationsIfChangeCount, then recordPutBackEnded).
//    Clipboard: the user's, less what the pasteboard refuses (named). Disk: both dropped. Kill
//    before the drop: the next host puts the same back again. User's copy between the clear and
//    the write: nothing is appended to it; theirs stays whole, preserved_newer_contents.
// 12. Meanwhile, every other transaction is refused while a reservation stands ("remains
//    unresolved"); a lock file or folder that cannot be used refuses every transaction before
//    anything is written, naming the file.

#include "TovikAutomationKit/Clipboard/ClipboardPasteTransactionGate.hpp"

#include <fcntl.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <exception>
#include <limits>
#include <mutex>
#include <optional>
#include <set>
#include <string_view>
#include <tuple>
#include <utility>

#include "Platform/Core/Concurrency/Cancellation.hpp"
#include "Platform/Core/Concurrency/MainActor.hpp"
#include "Platform/Core/Concurrency/StateWaitClock.hpp"
#include "Platform/Core/Concurrency/Task.hpp"
#include "Platform/Core/Concurrency/TaskLocal.hpp"
#include "Platform/Core/Files/AtomicWrite.hpp"
#include "Platform/Core/Files/DirectoryListing.hpp"
#include "Platform/Core/Files/FileLock.hpp"
#include "Platform/Core/Files/FileRequirements.hpp"
#include "Platform/Core/Files/FileStatus.hpp"
#include "Platform/Core/Files/Path.hpp"
#include "Platform/Core/Files/SafeOpen.hpp"
#include "Platform/Core/Files/SafeRead.hpp"
#include "Platform/Core/Files/UniqueFd.hpp"
#include "Platform/Core/Files/UserDirectories.hpp"
#include "Platform/Core/Json/Coding.hpp"
#include "Platform/Core/Log/Logger.hpp"
#include "Platform/Core/Precondition.hpp"
#include "Platform/Core/ScopeExit.hpp"
#include "Platform/Desktop/Backends.hpp"
#include "Platform/Desktop/PasteboardServer.hpp"
#include "Platform/Desktop/PasteboardSetLifetime.hpp"
#include "Platform/Desktop/ProcessBackend.hpp"
#include "Platform/Desktop/WorkspaceBackend.hpp"
#include "TovikAutomationKit/Clipboard/ClipboardService.hpp"
#include "TovikFoundation/SharedVocabulary/DesktopActionFailure.hpp"

namespace tovik::automation {

namespace fs = platform::fs;
using GateError = ClipboardPasteTransactionGate::GateError;

namespace {

constexpr std::uint32_t kPasteGateDirectoryMode = 0700;
constexpr std::uint32_t kPasteGateLockFileMode = 0600;
// Nobody but the user may add or replace entries beside the lock file.
constexpr std::uint32_t kPasteGateGroupOrOtherWrite = 022;
constexpr std::int64_t kPasteGateMaximumRecordBytes = 2048;
// The largest copy of the user's clipboard kept beside the lock: a literal insert's whole
// snapshot (32 MiB of data) and its payload in Base64, with room for the keys.
constexpr std::int64_t kPastePriorClipboardMaximumBytes = 67'108'864;
// How often a host's stop tries, 10 ms apart, for a lock held a moment by somebody else.
constexpr std::int64_t kPasteRelinquishAttempts = 100;
// How often an acquisition opens the lock file again when its name was taken away meanwhile.
constexpr std::int64_t kPasteLockReopenAttempts = 100;
// The stage of a record whose paste key has not been sent: the user's clipboard kept beside it.
constexpr std::string_view kPasteKeptStage = "kept";
constexpr std::string_view kPastePrivateLockPrefix = "clipboard-paste-transaction-";
constexpr const char* kPasteOwnershipUnverified = "Shared clipboard ownership could not be verified before this operation.";

// The record in the lock file. The keys after the first five come only when known: readers of the
// five first keys ignore them, and a record without them (an older writer's) is read as before.
struct PasteGateReservation {
    std::int64_t version = 1;
    platform::UUID id;
    std::int32_t pid = 0;
    std::uint64_t processStartIdentity = 0;
    std::int64_t windowID = 0;
    // The general pasteboard's change count while it holds the payload.
    std::optional<std::int64_t> pasteboardChangeCount;
    // The process that wrote the record.
    std::optional<std::int32_t> holderPid;
    std::optional<std::uint64_t> holderProcessStartIdentity;
    // The user's clipboard is kept beside the lock file under this record's id.
    std::optional<bool> priorClipboardKept;
    // "kept": no paste key has been sent; absent: a reservation, whose key may be pending.
    std::optional<std::string> stage;
    // The change count at which the pasteboard held the user's clipboard that is kept.
    std::optional<std::int64_t> priorChangeCount;
    // A put-back of the kept clipboard clears the pasteboard from this count.
    std::optional<std::int64_t> putBackFrom;

    bool isKept() const { return stage.has_value(); }
    // Only such a record can ever be resolved: by its receiver's termination or its proof.
    bool isValid() const {
        return version == 1 && pid >= 1 && processStartIdentity != 0 && windowID >= 1 &&
               (!stage || *stage == kPasteKeptStage);
    }

    void encode(platform::json::Encoder& encoder) const {
        auto object = encoder.object();
        object.encode("version", version);
        object.encode("id", id);
        object.encode("pid", pid);
        object.encode("processStartIdentity", processStartIdentity);
        object.encode("windowID", windowID);
        object.encodeIfPresent("pasteboardChangeCount", pasteboardChangeCount);
        object.encodeIfPresent("holderPid", holderPid);
        object.encodeIfPresent("holderProcessStartIdentity", holderProcessStartIdentity);
        object.encodeIfPresent("priorClipboardKept", priorClipboardKept);
        object.encodeIfPresent("stage", stage);
        object.encodeIfPresent("priorChangeCount", priorChangeCount);
        object.encodeIfPresent("putBackFrom", putBackFrom);
    }

    static PasteGateReservation decode(const platform::json::Decoder& decoder) {
        auto object = decoder.object();
        PasteGateReservation record;
        record.version = object.decode<std::int64_t>("version");
        record.id = object.decode<platform::UUID>("id");
        record.pid = object.decode<std::int32_t>("pid");
        record.processStartIdentity = object.decode<std::uint64_t>("processStartIdentity");
        record.windowID = object.decode<std::int64_t>("windowID");
        record.pasteboardChangeCount = object.decodeIfPresent<std::int64_t>("pasteboardChangeCount");
        record.holderPid = object.decodeIfPresent<std::int32_t>("holderPid");
        record.holderProcessStartIdentity = object.decodeIfPresent<std::uint64_t>("holderProcessStartIdentity");
        record.priorClipboardKept = object.decodeIfPresent<bool>("priorClipboardKept");
        record.stage = object.decodeIfPresent<std::string>("stage");
        record.priorChangeCount = object.decodeIfPresent<std::int64_t>("priorChangeCount");
        record.putBackFrom = object.decodeIfPresent<std::int64_t>("putBackFrom");
        return record;
    }
};

void encodePasteItems(platform::json::ArrayWriter& list, const std::vector<ClipboardRepresentation>& item) {
    list.nestedArray([&item](platform::json::ArrayWriter& representations) {
        for (const auto& representation : item) {
            representations.nestedObject([&representation](platform::json::ObjectWriter& entry) {
                entry.encode("type", representation.utiIdentifier);
                entry.encode("data", representation.data);
            });
        }
    });
}

std::vector<ClipboardRepresentation> decodePasteItem(platform::json::ArrayReader& list) {
    auto representations = list.nestedArray();
    std::vector<ClipboardRepresentation> item;
    while (!representations.isAtEnd()) {
        auto entry = representations.nestedObject();
        item.push_back({entry.decode<std::string>("type"), entry.decode<platform::Bytes>("data")});
    }
    return item;
}

// What the file beside the lock keeps for a record: its id, the user's clipboard item by item
// and the payload written over it, each representation {"type", "data" (Base64)}.
struct PastePriorClipboardRecord {
    platform::UUID id;
    std::shared_ptr<const ClipboardPasteTransactionGate::PriorClipboard> items;
    std::vector<ClipboardRepresentation> payload;
    // What a later host reads the receiver's field by; absent in an older host's copy.
    std::optional<std::string> receiverField;

    void encode(platform::json::Encoder& encoder) const {
        auto object = encoder.object();
        object.encode("id", id);
        object.nestedArray("items", [this](platform::json::ArrayWriter& list) {
            for (const auto& item : *items)
                encodePasteItems(list, item);
        });
        object.nestedArray("payload", [this](platform::json::ArrayWriter& list) { encodePasteItems(list, payload); });
        object.encodeIfPresent("receiverField", receiverField);
    }

    static PastePriorClipboardRecord decode(const platform::json::Decoder& decoder) {
        auto object = decoder.object();
        PastePriorClipboardRecord record{object.decode<platform::UUID>("id"), nullptr, {}, std::nullopt};
        auto items = std::make_shared<ClipboardPasteTransactionGate::PriorClipboard>();
        auto list = object.nestedArray("items");
        while (!list.isAtEnd())
            items->push_back(decodePasteItem(list));
        record.items = std::move(items);
        if (object.contains("payload")) {
            auto payload = object.nestedArray("payload");
            if (!payload.isAtEnd())
                record.payload = decodePasteItem(payload);
        }
        record.receiverField = object.decodeIfPresent<std::string>("receiverField");
        return record;
    }
};

struct PasteGatePendingProof {
    platform::UUID id;
    std::string path;
    ClipboardPasteTransactionGate::CanRelease canRelease;
    // Holds the user's clipboard as it was before the payload, for as long as the proof lives.
    ClipboardPasteTransactionGate::RestoreClipboard restoreClipboard;
    // The reservation as written, so that one taken from the file by somebody else is judged, and
    // written again, by its own terms.
    PasteGateReservation record;
};

const platform::log::Logger& pasteGateLogger() {
    static const auto* logger = new platform::log::Logger("app.tovik.core", "ClipboardPasteTransactionGate");
    return *logger;
}

// Made at program start: it logs from catches, where a first use's allocation would throw.
[[maybe_unused]] const platform::log::Logger& pasteGateLoggerMadeAtStart = pasteGateLogger();

// Logs the error in flight; described inside the logger's guard, so a want of memory for the
// text ends nothing.
void logPasteGateFailure(const char* what) noexcept {
    pasteGateLogger().warning([what] {
        return platform::log::format("{}: {}", what, platform::localizedDescriptionOf(std::current_exception()));
    });
}

// One acquisition of the lock (or one look at it). Shared with the tasks the operation starts,
// which may outlive it: `active` tells them the lock is gone. Touched only in the main domain.
class PasteGateTransaction {
public:
    PasteGateTransaction(std::int32_t openDescriptor, std::int32_t openDirectory, std::string lockPath)
        : descriptor(openDescriptor), directory(openDirectory), path(std::move(lockPath)) {}

    const std::int32_t descriptor;
    // The lock file's directory, where the user's clipboard of a record is kept beside it.
    const std::int32_t directory;
    const std::string path;
    bool active = true;
    // What the lock file holds: a reservation, whose paste key may be pending, or a record of
    // stage "kept", whose key has not been sent. Never both.
    std::optional<PasteGateReservation> reservation;
    std::optional<PasteGateReservation> kept;
    // The copy this transaction keeps beside the lock, in memory.
    std::shared_ptr<const PastePriorClipboardRecord> keptCopy;

    const PasteGateReservation* record() const {
        return reservation ? &*reservation : kept ? &*kept : nullptr;
    }

    std::optional<PasteGateReservation> read() const {
        PLATFORM_PRECONDITION(platform::MainActor::isCurrent(), "the paste gate reads its lock file on main");
        fs::FileStatus status;
        try {
            status = fs::statusOf(descriptor, path);
        } catch (const platform::PosixError& error) {
            throw GateError::systemCall("inspect reservation", path, error.errorNumber());
        }
        if (status.size == 0)
            return std::nullopt;
        if (status.size > kPasteGateMaximumRecordBytes)
            throw GateError::invalidReservation(path);
        std::string bytes(static_cast<std::size_t>(status.size), '\0');
        const ssize_t count = ::pread(descriptor, bytes.data(), bytes.size(), 0);
        if (count < 0 || static_cast<std::size_t>(count) != bytes.size())
            throw GateError::invalidReservation(path);
        PasteGateReservation record;
        try {
            record =
                platform::json::decode<PasteGateReservation>(bytes, platform::json::CoderOptions::plain());
        } catch (const platform::Error&) {
            throw GateError::invalidReservation(path);
        }
        if (!record.isValid())
            throw GateError::invalidReservation(path);
        return record;
    }

    // Sets what the file holds as read from it.
    void adopt(const std::optional<PasteGateReservation>& value) {
        reservation.reset();
        kept.reset();
        if (value && value->isKept())
            kept = value;
        else
            reservation = value;
    }

    void write(const std::optional<PasteGateReservation>& value) {
        PLATFORM_PRECONDITION(platform::MainActor::isCurrent(),
                              "the paste gate writes its lock file on main");
        const std::string bytes =
            value ? platform::json::encode(*value, platform::json::CoderOptions::plain()) : std::string();
        if (::ftruncate(descriptor, 0) != 0)
            throw GateError::systemCall("truncate reservation", path, errno);
        std::size_t written = 0;
        while (written < bytes.size()) {
            const ssize_t count = ::pwrite(descriptor, bytes.data() + written, bytes.size() - written,
                                           static_cast<off_t>(written));
            if (count < 0 && errno == EINTR)
                continue;
            if (count <= 0)
                throw GateError::systemCall("write reservation", path, count < 0 ? errno : EIO);
            written += static_cast<std::size_t>(count);
        }
        if (::fsync(descriptor) != 0)
            throw GateError::systemCall("sync reservation", path, errno);
        adopt(value);
    }
};

// What watches a reservation left standing: the receiver's end as the workspace tells it, and
// looks at intervals. Made, looked at and ended in the main domain.
struct PasteGateWatch {
    platform::UUID id;
    std::string path;
    std::shared_ptr<platform::workspace::Observation> termination;
    std::optional<platform::Task<void>> polling;
};

// A private set's lock file as this process tied it to its set: path, device, inode.
using PasteGateTiedLock = std::tuple<std::string, std::uint64_t, std::uint64_t>;

// Process-wide state, confined to the main domain.
struct PasteGateState {
    bool isActive = false;
    std::optional<PasteGatePendingProof> pendingProof;
    std::shared_ptr<PasteGateWatch> watch;
    ClipboardPasteTransactionGate::PendingPasteTiming timing{platform::StateWaitClock::shared(),
                                                             std::chrono::milliseconds(250)};
    std::set<PasteGateTiedLock> tiedLocks;
    ClipboardPasteTransactionGate::PastedFieldCheck pastedFieldCheck;
};

PasteGateState& pasteGateState() {
    static auto* state = new PasteGateState();
    return *state;
}

const platform::TaskLocal<std::shared_ptr<PasteGateTransaction>>& currentPasteTransaction() {
    static const auto* transaction = new platform::TaskLocal<std::shared_ptr<PasteGateTransaction>>();
    return *transaction;
}

DesktopActionFailure pasteGateLockTimeout(const std::string& path) {
    return DesktopActionFailure::preDispatchRefusal(DesktopActionOutcome::Route::local,
                                                    DesktopActionOutcome::RefusalReason::targetUnavailable,
                                                    *GateError::lockTimeout(path).errorDescription(),
                                                    std::nullopt, std::nullopt, StandardErrorCode::timeout);
}

DesktopActionFailure pasteGateRefusal(std::string message, std::optional<std::string> hint) {
    return DesktopActionFailure::preDispatchRefusal(
        DesktopActionOutcome::Route::local, DesktopActionOutcome::RefusalReason::targetUnavailable,
        std::move(message), std::move(hint), std::nullopt, std::nullopt);
}

// The transaction of the calling task while its lock is held; otherwise transactionUnavailable.
std::shared_ptr<PasteGateTransaction> activePasteTransaction() {
    std::shared_ptr<PasteGateTransaction> transaction = currentPasteTransaction().get();
    if (!transaction || !transaction->active)
        throw GateError::transactionUnavailable();
    return transaction;
}

// "clipboard-paste-transaction.prior" beside "clipboard-paste-transaction.lock".
std::string pastePriorClipboardName(const std::string& lockPath) {
    std::string name = fs::lastPathComponent(lockPath);
    if (name.ends_with(".lock"))
        name.resize(name.size() - std::string_view(".lock").size());
    return name + ".prior";
}

// This process as the holder of a record, when the process seam names it and its generation.
std::optional<std::pair<std::int32_t, std::uint64_t>> currentPasteHolder() {
    const std::int32_t pid = platform::process::backend()->currentProcessIdentifier();
    if (pid < 1)
        return std::nullopt;
    using Observation = platform::process::StartIdentityObservation;
    const Observation observation = platform::process::backend()->startIdentityObservation(pid);
    if (const auto* identity = observation.as<Observation::Identity>())
        return std::pair{pid, identity->value};
    return std::nullopt;
}

// Keeps the user's clipboard beside the lock file, readable by the user alone. A simulated
// desktop's copy goes when the desktop ends. Throws GateError when it cannot be kept.
void keepPastePriorClipboard(const PasteGateTransaction& transaction, const PastePriorClipboardRecord& copy) {
    const std::string name = pastePriorClipboardName(transaction.path);
    const std::string path = fs::join(fs::deletingLastPathComponent(transaction.path), name);
    std::string encoded;
    try {
        encoded = platform::json::encode(copy, platform::json::CoderOptions::plain());
    } catch (const platform::Error& error) {
        throw GateError::fileSystem("keep the clipboard", path, error.localizedDescription());
    }
    if (static_cast<std::int64_t>(encoded.size()) > kPastePriorClipboardMaximumBytes)
        throw GateError::fileSystem("keep the clipboard", path, "The clipboard is too large to keep.");
    try {
        fs::writeFileAtomicallyAt(transaction.directory, name, platform::bytesOf(encoded), kPasteGateLockFileMode);
        const std::shared_ptr<platform::pasteboard::PasteboardServer> pasteboards =
            platform::installedBackends()->pasteboards;
        if (pasteboards && pasteboards->privateScope()) {
            const fs::FileStatus status = fs::statusAt(transaction.directory, name);
            pasteboards->removeWhenEnded(path, status.device, status.inode);
        }
    } catch (const platform::PosixError& error) {
        throw GateError::systemCall("keep the clipboard", path, error.errorNumber());
    }
}

// The user's clipboard kept for record `id`, from this transaction's memory or the file beside
// the lock; nothing when none is kept for it.
std::shared_ptr<const PastePriorClipboardRecord> keptPastePriorClipboard(const PasteGateTransaction& transaction,
                                                                        const PasteGateReservation& record) {
    if (transaction.keptCopy && transaction.keptCopy->id == record.id)
        return transaction.keptCopy;
    if (!record.priorClipboardKept.value_or(false))
        return nullptr;
    try {
        fs::FileRequirements requirements;
        requirements.type = fs::FileType::regular;
        requirements.owner = fs::effectiveUserID();
        const platform::Bytes bytes = fs::readFileCapped(
            transaction.directory, pastePriorClipboardName(transaction.path), kPastePriorClipboardMaximumBytes,
            requirements);
        auto copy = std::make_shared<PastePriorClipboardRecord>(platform::json::decode<PastePriorClipboardRecord>(
            platform::stringOf(bytes), platform::json::CoderOptions::plain()));
        if (copy->id != record.id)
            return nullptr;
        return copy;
    } catch (...) {
        logPasteGateFailure("The clipboard kept beside the paste lock could not be read");
        return nullptr;
    }
}

void discardPastePriorClipboard(PasteGateTransaction& transaction) noexcept {
    transaction.keptCopy.reset();
    try {
        (void)::unlinkat(transaction.directory, pastePriorClipboardName(transaction.path).c_str(), 0);
    } catch (...) {
        // No memory for the name: the copy stays until the next one kept replaces it, and is only
        // ever read back for the record it was kept for.
    }
}

// Removes what a host killed while it kept a copy beside the lock at `lockPath` left: the hidden
// temporary of the copy's atomic write, which holds the user's clipboard and which nothing else
// ever names again. Only with that lock held, so that nobody is writing the copy meanwhile.
void removeLeftPastePriorTemporaries(std::int32_t directory, const std::string& directoryPath,
                                     const std::string& lockPath) noexcept {
    try {
        const std::string hidden = "." + pastePriorClipboardName(lockPath) + ".";
        for (const std::string& name : fs::listDirectory(directory, directoryPath)) {
            if (name.starts_with(hidden))
                (void)::unlinkat(directory, name.c_str(), 0);
        }
    } catch (...) {
        logPasteGateFailure("What a killed host left of a kept clipboard could not be removed");
    }
}

// Empties the lock file and lets the copy beside it go: nothing of the record is left.
void dropPasteRecord(PasteGateTransaction& transaction) {
    transaction.write(std::nullopt);
    discardPastePriorClipboard(transaction);
}

// Lets the reservation `id` of `transaction` go. `keepCopy`: within the reserving operation,
// whose put-back is still to come, the record goes back to stage "kept" with its copy.
void releasePasteIn(PasteGateTransaction& transaction, const platform::UUID& id, bool keepCopy) {
    if (!transaction.active || !transaction.reservation || transaction.reservation->id != id) {
        throw GateError::transactionUnavailable();
    }
    if (keepCopy && transaction.reservation->priorClipboardKept.value_or(false)) {
        PasteGateReservation kept = *transaction.reservation;
        kept.stage = std::string(kPasteKeptStage);
        transaction.write(kept);
    } else {
        dropPasteRecord(transaction);
    }
    auto& proof = pasteGateState().pendingProof;
    if (proof && proof->id == id)
        proof.reset();
}

// Whether the generation `pid` and `start` name has ended: the id names another generation, or
// nothing; a reading that proves neither (a denied or failed read) says it has not.
bool pasteGenerationEnded(std::int32_t pid, std::uint64_t start) {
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

// An id that now names another generation, or names nothing, frees the reservation.
bool pasteReceiverGenerationTerminated(const PasteGateReservation& reservation) {
    return pasteGenerationEnded(reservation.pid, reservation.processStartIdentity);
}

std::shared_ptr<platform::pasteboard::Pasteboard> pasteGateGeneralPasteboard() {
    const std::shared_ptr<platform::pasteboard::PasteboardServer> pasteboards =
        platform::installedBackends()->pasteboards;
    return pasteboards ? pasteboards->general() : nullptr;
}

// Whether every representation the pasteboard holds, item by item, is one of `items`': what a
// write of `items` that stopped part way leaves (an empty pasteboard included).
bool pasteboardHoldsPartOf(const platform::pasteboard::Pasteboard& board,
                           const ClipboardPasteTransactionGate::PriorClipboard& items) {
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
PasteboardJudgement pasteboardHolding(const PasteGateReservation& record, const PastePriorClipboardRecord* copy) {
    const std::shared_ptr<platform::pasteboard::Pasteboard> board = pasteGateGeneralPasteboard();
    if (!board)
        return {};
    const std::int64_t count = board->changeCount();
    const auto judged = [count](PasteboardHolding holding) { return PasteboardJudgement{holding, count}; };
    // Its own clear moved the count once; what it wrote since moves nothing.
    if (record.putBackFrom && copy && count == *record.putBackFrom + 1 && pasteboardHoldsPartOf(*board, *copy->items))
        return judged(PasteboardHolding::putBackUnderWay);
    if ((record.pasteboardChangeCount && count == *record.pasteboardChangeCount) ||
        (record.putBackFrom && count == *record.putBackFrom))
        return judged(PasteboardHolding::payload);
    // Killed between the payload's declaration and the record of its count: its declaration moved
    // the count once, and what it holds is the payload's, part of it or all, never a copy of
    // somebody's.
    if (!record.pasteboardChangeCount && record.priorChangeCount && copy && count == *record.priorChangeCount + 1 &&
        pasteboardHoldsPartOf(*board, {copy->payload}))
        return judged(PasteboardHolding::payload);
    if (record.priorChangeCount && count == *record.priorChangeCount)
        return judged(PasteboardHolding::usersClipboard);
    return judged(PasteboardHolding::newer);
}

// Puts the kept clipboard back over what the pasteboard held when it was judged ours (the
// payload, or a put-back of its own that stopped part way): only at that change count, so a copy
// of somebody's that lands after the judgement stays whole.
void putKeptClipboardBack(const PastePriorClipboardRecord& copy, const PasteboardJudgement& judgement) {
    const std::shared_ptr<platform::pasteboard::Pasteboard> board = pasteGateGeneralPasteboard();
    if (!board)
        return;
    try {
        ClipboardService general(board, std::numeric_limits<std::int64_t>::max());
        (void)general.restoreTemporaryItems(*copy.items, judgement.changeCount);
    } catch (const ClipboardTemporaryWriteError&) {
        // Something newer is on the clipboard: it stays.
    } catch (...) {
        logPasteGateFailure("The clipboard kept for a paste could not be put back");
    }
}

// Puts the user's clipboard back once the reservation it was kept for is let go; the restore
// itself leaves newer contents alone.
void restoreClipboardOfReleasedPaste(const ClipboardPasteTransactionGate::RestoreClipboard& restore) {
    if (!restore)
        return;
    try {
        restore();
    } catch (...) {
        logPasteGateFailure("The clipboard kept for a released paste could not be put back");
    }
}

// Lets the reservation go and puts the user's clipboard back: from this process's memory when it
// is this process's, else from the copy kept beside the lock, so that what this process writes
// next never takes another host's payload for the user's clipboard (the holder's own put-back
// then finds newer contents and leaves them). The clipboard comes back before the record goes, and
// the put-back records its clear first, so a process killed in between leaves a record whose
// put-back the next one recognises.
void releaseResolvedPaste(PasteGateTransaction& transaction, const PasteGateReservation& reservation) {
    const std::optional<PasteGatePendingProof>& proof = pasteGateState().pendingProof;
    if (proof && proof->path == transaction.path && proof->id == reservation.id) {
        restoreClipboardOfReleasedPaste(proof->restoreClipboard);
    } else if (const auto copy = keptPastePriorClipboard(transaction, reservation)) {
        const PasteboardJudgement judgement = pasteboardHolding(reservation, copy.get());
        if (judgement.isOurs())
            putKeptClipboardBack(*copy, judgement);
    }
    releasePasteIn(transaction, reservation.id, false);
}

// Whether the receiver's field the copy of `record` describes shows its paste key handled, by the
// check this process was given. A copy without the field (an older host's), no check, or a check
// that fails proves nothing.
bool abandonedPasteFieldShowsTheKeyHandled(const PasteGateReservation& record, const PastePriorClipboardRecord& copy) {
    if (!copy.receiverField)
        return false;
    // A copy: the check may suspend.
    const ClipboardPasteTransactionGate::PastedFieldCheck check = pasteGateState().pastedFieldCheck;
    if (!check)
        return false;
    try {
        return check(record.pid, record.processStartIdentity, *copy.receiverField);
    } catch (...) {
        logPasteGateFailure("The receiver's field of a paste left standing could not be read");
        return false;
    }
}

// A record that no operation holds any more and that is not this process's standing paste: what a
// killed host left, or an operation that could not empty its file. Settles what can be settled
// now; the reservation still standing, if any.
std::optional<PasteGateReservation> settleAbandonedRecord(PasteGateTransaction& transaction,
                                                          const PasteGateReservation& record) {
    // A reservation of a paste made without the payload's terms: only its receiver's end frees it.
    if (!record.isKept() && !record.pasteboardChangeCount) {
        if (!pasteReceiverGenerationTerminated(record))
            return record;
        releasePasteIn(transaction, record.id, false);
        return std::nullopt;
    }
    const auto copy = keptPastePriorClipboard(transaction, record);
    const PasteboardJudgement judgement = pasteboardHolding(record, copy.get());
    // The payload with its paste key possibly still pending: it stays for the receiver, unless
    // that receiver has ended or its field, read as the host that sent the key reads it, shows
    // the key handled. A put-back under way was begun for a reservation already let go.
    if (!record.isKept() && judgement.holding == PasteboardHolding::payload &&
        !pasteReceiverGenerationTerminated(record) && !(copy && abandonedPasteFieldShowsTheKeyHandled(record, *copy)))
        return record;
    if (judgement.isOurs() && copy)
        putKeptClipboardBack(*copy, judgement);
    dropPasteRecord(transaction);
    auto& proof = pasteGateState().pendingProof;
    if (proof && proof->id == record.id)
        proof.reset();
    return std::nullopt;
}

// Whether this process's own reservation `record` is settled: its receiver's generation has ended,
// the pasteboard has moved past its payload, or its proof answers that the key was handled. Any
// other process lets the reservation go only on the first two, so a record gone from the file while
// none of them holds was taken by somebody else, never let go.
bool ownPasteSettled(const PasteGateReservation& record) {
    if (pasteReceiverGenerationTerminated(record))
        return true;
    if (record.pasteboardChangeCount) {
        const std::shared_ptr<platform::pasteboard::Pasteboard> board = pasteGateGeneralPasteboard();
        if (board && board->changeCount() != *record.pasteboardChangeCount)
            return true;
    }
    const std::optional<PasteGatePendingProof>& proof = pasteGateState().pendingProof;
    if (!proof)
        return false;
    // A copy: the check may suspend.
    const ClipboardPasteTransactionGate::CanRelease canRelease = proof->canRelease;
    return canRelease && canRelease();
}

// This process's reservation at `path` is no longer in the file, and settled: the clipboard kept
// for it comes back here, unless the process that let it go put it back already.
void restoreOwnPasteReleasedElsewhere(const std::string& path) {
    std::optional<PasteGatePendingProof>& proof = pasteGateState().pendingProof;
    if (!proof || proof->path != path)
        return;
    const ClipboardPasteTransactionGate::RestoreClipboard restore = proof->restoreClipboard;
    proof.reset();
    restoreClipboardOfReleasedPaste(restore);
}

// Settles what the lock file records as far as it can be settled now and answers the reservation
// still standing. This process's own reservation goes by its proof, its receiver's end or a newer
// clipboard; nothing else, a stop or its record taken from the file included, lets a paste key that
// may be pending take the user's clipboard.
std::optional<PasteGateReservation> settlePasteReservation(PasteGateTransaction& transaction) {
    const std::optional<PasteGateReservation> record = transaction.read();
    transaction.adopt(record);
    PasteGateState& state = pasteGateState();
    if (!record) {
        if (state.pendingProof && state.pendingProof->path == transaction.path) {
            const PasteGateReservation own = state.pendingProof->record;
            if (!ownPasteSettled(own)) {
                // Emptied or replaced by somebody else: it stands, written again.
                transaction.write(own);
                return own;
            }
        }
        // A copy kept by a host killed before its record was written names nothing.
        discardPastePriorClipboard(transaction);
        restoreOwnPasteReleasedElsewhere(transaction.path);
        return std::nullopt;
    }
    const bool ours = !record->isKept() && state.pendingProof && state.pendingProof->path == transaction.path &&
                      state.pendingProof->id == record->id;
    if (!ours)
        return settleAbandonedRecord(transaction, *record);
    if (!ownPasteSettled(*record))
        return record;
    releaseResolvedPaste(transaction, *record);
    return std::nullopt;
}

void admitPasteTransaction(PasteGateTransaction& transaction) {
    const std::optional<PasteGateReservation> reservation = settlePasteReservation(transaction);
    if (!reservation)
        return;
    throw pasteGateRefusal("A previous clipboard paste to process " + std::to_string(reservation->pid) +
                               ", window " + std::to_string(reservation->windowID) + " remains unresolved.",
                           "No new clipboard mutation was sent. Inspect the original receiver; its observed "
                           "consumption or original process termination must resolve ownership first.");
}

// The operation ended with the user's clipboard kept and no paste standing: whatever the
// operation did, its payload is taken off again (it put the clipboard back itself on every road
// that reaches its end; this is for one that threw before), and nothing of it stays on disk.
void settleKeptOfEndedOperation(PasteGateTransaction& transaction) noexcept {
    if (!transaction.kept)
        return;
    try {
        const PasteGateReservation kept = *transaction.kept;
        const auto copy = keptPastePriorClipboard(transaction, kept);
        const PasteboardJudgement judgement = pasteboardHolding(kept, copy.get());
        if (copy && judgement.isOurs())
            putKeptClipboardBack(*copy, judgement);
        dropPasteRecord(transaction);
    } catch (...) {
        logPasteGateFailure("The clipboard kept for an operation could not be let go; the next transaction settles it");
    }
}

// Creates the lock's directory when missing and checks it through the descriptor it is then
// used by, so a directory swapped for a link after the check cannot redirect the lock file.
fs::UniqueFd preparePasteLockDirectory(const std::string& path) {
    const std::string directoryPath = fs::standardizedPath(fs::deletingLastPathComponent(path));
    fs::UniqueFd directory;
    try {
        directory = fs::createDirectories(directoryPath, kPasteGateDirectoryMode);
    } catch (const platform::PosixError& error) {
        if (error.operation() == "mkdir") {
            throw GateError::fileSystem("prepare", directoryPath, error.localizedDescription());
        }
        if (error.errorNumber() == ELOOP || error.errorNumber() == ENOTDIR) {
            throw GateError::unsafeDirectory(directoryPath);
        }
        throw GateError::systemCall("inspect", directoryPath, error.errorNumber());
    }
    fs::FileStatus status;
    try {
        status = fs::statusOf(directory.get(), directoryPath);
    } catch (const platform::PosixError& error) {
        throw GateError::systemCall("inspect", directoryPath, error.errorNumber());
    }
    if (fs::FileRequirements::userDirectory(kPasteGateGroupOrOtherWrite).violation(status)) {
        throw GateError::unsafeDirectory(directoryPath);
    }
    return directory;
}

fs::UniqueFd openPasteLockFile(const fs::UniqueFd& directory, const std::string& path) {
    fs::UniqueFd descriptor;
    try {
        descriptor = fs::openLockFile(directory.get(), fs::lastPathComponent(path), kPasteGateLockFileMode);
    } catch (const platform::PosixError& error) {
        throw GateError::systemCall("open", path, error.errorNumber());
    }
    fs::FileStatus status;
    try {
        status = fs::statusOf(descriptor.get(), path);
    } catch (const platform::PosixError& error) {
        throw GateError::systemCall("inspect", path, error.errorNumber());
    }
    // A second link would take the reservation written into the lock to another name, possibly a
    // file elsewhere that the lock was never meant to be.
    if (fs::FileRequirements::userFile().violation(status))
        throw GateError::unsafeLockFile(path);
    try {
        fs::setPermissions(descriptor.get(), kPasteGateLockFileMode, path);
    } catch (const platform::PosixError& error) {
        throw GateError::systemCall("secure", path, error.errorNumber());
    }
    return descriptor;
}

// Whether the lock file's name in its directory still names the file `descriptor` holds: a stop
// may have removed a simulated desktop's empty lock file meanwhile, and a lock on a removed file
// serialises nothing.
bool pasteLockStillNamed(const fs::UniqueFd& directory, const fs::UniqueFd& descriptor, const std::string& path) {
    try {
        const fs::FileStatus held = fs::statusOf(descriptor.get(), path);
        const fs::FileStatus named = fs::statusAt(directory.get(), fs::lastPathComponent(path));
        return held.device == named.device && held.inode == named.inode;
    } catch (const platform::PosixError& error) {
        if (error.errorNumber() == ENOENT)
            return false;
        throw GateError::systemCall("inspect", path, error.errorNumber());
    }
}

// A simulated desktop's lock file serves that desktop alone: its pasteboards remove it when the
// desktop ends (the very file opened here, not one put at the path since), so no run of tests or
// demos leaves one behind, and they hold a record lock on it for as long as they live, which
// tells the next host of the user that the file is still somebody's. Lock files of other paths
// are not the desktop's.
void tiePrivateLockFileToItsPasteboards(const fs::UniqueFd& directory, const fs::UniqueFd& descriptor,
                                        const std::string& path) {
    const std::shared_ptr<platform::pasteboard::PasteboardServer> pasteboards =
        platform::installedBackends()->pasteboards;
    if (!pasteboards || !pasteboards->privateScope())
        return;
    std::string installed;
    try {
        installed = ClipboardPasteTransactionGate::installedLockPath();
    } catch (const GateError&) {
        return;
    }
    if (installed != path)
        return;
    fs::FileStatus status;
    try {
        status = fs::statusOf(descriptor.get(), path);
    } catch (const platform::PosixError& error) {
        throw GateError::systemCall("inspect", path, error.errorNumber());
    }
    pasteboards->removeWhenEnded(path, status.device, status.inode);
    std::set<PasteGateTiedLock>& tied = pasteGateState().tiedLocks;
    PasteGateTiedLock key{path, status.device, status.inode};
    if (tied.count(key) != 0)
        return;
    try {
        fs::UniqueFd alive = fs::openLockFile(directory.get(), fs::lastPathComponent(path), kPasteGateLockFileMode);
        if (!fs::tryRecordLock(alive.get(), fs::LockMode::shared, path))
            return;
        platform::pasteboard::keepOpenWhileAlive(*pasteboards, std::move(alive));
        tied.insert(std::move(key));
    } catch (const platform::PosixError& error) {
        throw GateError::systemCall("open", path, error.errorNumber());
    }
}

// Polls the exclusive lock on `descriptor` until it is granted before `deadline`; a grant that
// comes at or after the deadline is given back, so it is never used.
void lockPasteTransactionFile(const fs::UniqueFd& descriptor, const std::string& path,
                              ClipboardPasteTransactionGate::Clock::time_point deadline,
                              const ClipboardPasteTransactionGate::Now& now,
                              const ClipboardPasteTransactionGate::RetrySleep& retrySleep) {
    for (;;) {
        bool granted = false;
        try {
            granted = fs::tryLock(descriptor.get(), fs::LockMode::exclusive, path);
        } catch (const platform::PosixError& error) {
            throw GateError::systemCall("flock", path, error.errorNumber());
        }
        const auto current = now();
        if (granted) {
            if (platform::isCancelled()) {
                fs::unlock(descriptor.get());
                throw platform::CancellationError();
            }
            if (!(current < deadline)) {
                fs::unlock(descriptor.get());
                throw pasteGateLockTimeout(path);
            }
            return;
        }
        platform::checkCancellation();
        if (!(current < deadline))
            throw pasteGateLockTimeout(path);
        retrySleep();
    }
}

// The lock file at `path` and its directory, open, with the lock taken at once; `missing` when
// either is not there. Nothing is created: a look at a reservation whose file has gone (a test's
// directory removed since) finds nothing to settle, and leaves nothing behind.
struct PasteLockHeldNow {
    fs::UniqueFd directory;
    fs::UniqueFd descriptor;
};
std::optional<PasteLockHeldNow> lockExistingPasteFileNow(const std::string& path, bool& missing) {
    const std::string directoryPath = fs::standardizedPath(fs::deletingLastPathComponent(path));
    PasteLockHeldNow held;
    try {
        held.directory = fs::openDirectory(directoryPath);
        (void)fs::statusAt(held.directory.get(), fs::lastPathComponent(path));
    } catch (const platform::PosixError& error) {
        if (error.errorNumber() != ENOENT)
            throw GateError::systemCall("inspect", path, error.errorNumber());
        missing = true;
        return std::nullopt;
    }
    fs::FileStatus status;
    try {
        status = fs::statusOf(held.directory.get(), directoryPath);
    } catch (const platform::PosixError& error) {
        throw GateError::systemCall("inspect", directoryPath, error.errorNumber());
    }
    if (fs::FileRequirements::userDirectory(kPasteGateGroupOrOtherWrite).violation(status))
        throw GateError::unsafeDirectory(directoryPath);
    held.descriptor = openPasteLockFile(held.directory, path);
    try {
        if (!fs::tryLock(held.descriptor.get(), fs::LockMode::exclusive, path))
            return std::nullopt;
    } catch (const platform::PosixError& error) {
        throw GateError::systemCall("flock", path, error.errorNumber());
    }
    if (!pasteLockStillNamed(held.directory, held.descriptor, path)) {
        fs::unlock(held.descriptor.get());
        missing = true;
        return std::nullopt;
    }
    return held;
}

// One look at the lock file at `path` outside any transaction, the lock taken without waiting:
// whether it was taken (or there was no file), and the reservation still standing afterwards.
// `then`, when given, runs with the lock still held and the file settled (a stop's removal).
struct PasteLook {
    bool looked = false;
    std::optional<PasteGateReservation> standing;
};
PasteLook lookAtPaste(const std::string& path,
                      const std::function<void(PasteGateTransaction&, const PasteLockHeldNow&)>& then = {}) {
    PasteGateState& state = pasteGateState();
    if (state.isActive)
        return {};
    state.isActive = true;
    const platform::ScopeExit inactive([&state]() noexcept { state.isActive = false; });
    bool missing = false;
    std::optional<PasteLockHeldNow> held = lockExistingPasteFileNow(path, missing);
    if (missing) {
        // Nothing records this process's paste any more. Settled, the clipboard kept for it comes
        // back; otherwise the file was removed by somebody else, and the paste stands until the
        // next transaction writes it again.
        if (state.pendingProof && state.pendingProof->path == path) {
            const PasteGateReservation own = state.pendingProof->record;
            if (!ownPasteSettled(own))
                return {true, own};
            restoreOwnPasteReleasedElsewhere(path);
        }
        return {true, std::nullopt};
    }
    if (!held)
        return {};
    const auto transaction =
        std::make_shared<PasteGateTransaction>(held->descriptor.get(), held->directory.get(), path);
    const platform::ScopeExit unlock([&]() noexcept {
        transaction->active = false;
        fs::unlock(held->descriptor.get());
    });
    // Bound as the current transaction, so that a put-back made here records its clear.
    return currentPasteTransaction().withValue(transaction, [&]() -> PasteLook {
        PasteLook look{true, std::nullopt};
        try {
            look.standing = settlePasteReservation(*transaction);
        } catch (const GateError& error) {
            // A file that no longer reads as a record holds no reservation of anyone's to settle.
            if (!error.is<GateError::InvalidReservation>())
                throw;
            return look;
        }
        if (then)
            then(*transaction, *held);
        return look;
    });
}

void endPasteWatch() noexcept {
    PasteGateState& state = pasteGateState();
    const std::shared_ptr<PasteGateWatch> watch = std::move(state.watch);
    state.watch.reset();
    if (!watch)
        return;
    if (watch->polling)
        watch->polling->cancel();
    watch->termination.reset();
}

// A look of the watch: whether its reservation is settled (let go, or no longer in the file),
// which ends the watch.
bool lookAtWatchedPaste(const std::weak_ptr<PasteGateWatch>& weak) {
    const std::shared_ptr<PasteGateWatch> watch = weak.lock();
    PasteGateState& state = pasteGateState();
    if (!watch || state.watch != watch)
        return true;
    PasteLook look;
    try {
        look = lookAtPaste(watch->path);
    } catch (...) {
        logPasteGateFailure("A standing paste reservation could not be looked at");
        return false;
    }
    const bool settled = look.looked && (!look.standing || look.standing->id != watch->id);
    if (settled && state.watch == watch)
        endPasteWatch();
    return settled;
}

// Watches the reservation `id` in the lock file at `path` until it is settled: at once when the
// workspace tells of the receiver's end, and at every poll interval otherwise (its edit, a newer
// clipboard). In the main domain.
void watchPendingPaste(const platform::UUID& id, const std::string& path, std::int32_t receiverPid) {
    PasteGateState& state = pasteGateState();
    if (state.watch && state.watch->id == id && state.watch->path == path)
        return;
    endPasteWatch();
    auto watch = std::make_shared<PasteGateWatch>();
    watch->id = id;
    watch->path = path;
    state.watch = watch;
    const std::weak_ptr<PasteGateWatch> weak = watch;
    try {
        if (const std::shared_ptr<platform::workspace::Backend> workspace = platform::installedBackends()->workspace) {
            watch->termination = workspace->addNotificationHandler(
                platform::workspace::Notification::didTerminateApplication,
                [weak, receiverPid](const std::shared_ptr<platform::workspace::RunningApplication>& application) {
                    if (application && application->processIdentifier() == receiverPid)
                        platform::MainActor::run([&] { (void)lookAtWatchedPaste(weak); });
                });
        }
        const ClipboardPasteTransactionGate::PendingPasteTiming timing = state.timing;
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
        logPasteGateFailure("A standing paste reservation cannot be watched; the next transaction settles it");
    }
}

// Removes the lock file at `path` and the copy beside it, the lock held, when nothing stands in
// it: a simulated desktop's, at its host's stop.
void removeEmptyPasteLockFile(PasteGateTransaction& transaction, const PasteLockHeldNow& held) {
    if (transaction.record())
        return;
    const fs::FileStatus status = fs::statusOf(held.descriptor.get(), transaction.path);
    if (status.size != 0)
        return;
    discardPastePriorClipboard(transaction);
    (void)::unlinkat(held.directory.get(), fs::lastPathComponent(transaction.path).c_str(), 0);
    pasteGateState().tiedLocks.erase(PasteGateTiedLock{transaction.path, status.device, status.inode});
}

// Removes the lock file `name` in `directory` of a simulated desktop that no process has any
// more (no record lock of a live set on it, no transaction holding it), with the copy beside it:
// its pasteboards ended with their process, so nothing it records can be of use to anybody.
void removeEndedPrivatePasteFiles(const fs::UniqueFd& directory, const std::string& directoryPath,
                                  const std::string& name) {
    const std::string path = fs::join(directoryPath, name);
    fs::UniqueFd descriptor;
    try {
        descriptor = openPasteLockFile(directory, path);
    } catch (const GateError&) {
        return; // Not a file of ours to judge.
    }
    // The transaction lock first: a live desktop ties its file only while it holds that lock.
    if (!fs::tryLock(descriptor.get(), fs::LockMode::exclusive, path))
        return;
    const platform::ScopeExit unlock([&]() noexcept { fs::unlock(descriptor.get()); });
    if (!fs::tryRecordLock(descriptor.get(), fs::LockMode::exclusive, path))
        return;
    if (!pasteLockStillNamed(directory, descriptor, path))
        return;
    (void)::unlinkat(directory.get(), pastePriorClipboardName(path).c_str(), 0);
    removeLeftPastePriorTemporaries(directory.get(), directoryPath, path);
    (void)::unlinkat(directory.get(), name.c_str(), 0);
}

// What simulated desktops that have ended left in the user's temporary directory, other than the
// installed one's.
void removeEndedPrivatePasteFiles(const std::string& installed) {
    std::string directoryPath;
    try {
        directoryPath = ClipboardPasteTransactionGate::privateLockDirectory();
    } catch (...) {
        return;
    }
    try {
        const fs::UniqueFd directory = fs::openDirectory(directoryPath);
        for (const std::string& name : fs::listDirectory(directory.get(), directoryPath)) {
            if (!name.starts_with(kPastePrivateLockPrefix) || !name.ends_with(".lock"))
                continue;
            if (fs::standardizedPath(fs::join(directoryPath, name)) == installed)
                continue;
            try {
                removeEndedPrivatePasteFiles(directory, directoryPath, name);
            } catch (...) {
                logPasteGateFailure("A paste lock of an ended desktop could not be removed");
            }
        }
    } catch (...) {
        logPasteGateFailure("The paste locks of ended desktops could not be looked for");
    }
}

} // namespace

std::optional<std::string> GateError::errorDescription() const {
    static const std::string kLockFailed = "Clipboard paste transaction lock failed during ";
    return visit(platform::Overloaded{
        [](const FileSystem& error) {
            return kLockFailed + error.operation + " at " + error.path + ": " + error.message;
        },
        [](const SystemCall& error) {
            return kLockFailed + error.operation + " at " + error.path + ": " +
                   std::string(std::strerror(error.code));
        },
        [](const UnsafeDirectory& error) {
            return "Clipboard paste transaction lock directory is unsafe: " + error.path;
        },
        [](const UnsafeLockFile& error) {
            return "Clipboard paste transaction lock is not a regular file owned by the current user: " +
                   error.path;
        },
        [](const LockTimeout& error) {
            return "Timed out waiting for the exclusive clipboard paste transaction lock at " + error.path +
                   ".";
        },
        [](const InvalidReservation& error) {
            return "Clipboard paste reservation at " + error.path +
                   " is unreadable or unsupported. No new clipboard mutation was admitted; recover it only "
                   "after the "
                   "original receiver has terminated.";
        },
        [](const TransactionUnavailable&) {
            return std::string("Clipboard paste reservation requires the active transaction gate.");
        },
    });
}


void ClipboardPasteTransactionGate::runExclusive(const std::string& lockPath,
                                                 std::chrono::nanoseconds lockWait, const Now& now,
                                                 const RetrySleep& retrySleep,
                                                 const std::function<void()>& operation) {
    platform::MainActor::run([&] {
        const Clock::time_point deadline = now() + lockWait;
        platform::checkCancellation();
        PasteGateState& state = pasteGateState();
        while (state.isActive) {
            const auto current = now();
            platform::checkCancellation();
            if (!(current < deadline))
                throw pasteGateLockTimeout(lockPath);
            retrySleep();
        }
        const auto current = now();
        platform::checkCancellation();
        if (!(current < deadline))
            throw pasteGateLockTimeout(lockPath);

        state.isActive = true;
        // Declared before the descriptor, so the flag clears only after the descriptor is closed.
        platform::ScopeExit inactive([&state]() noexcept { state.isActive = false; });
        const std::string path = fs::standardizedPath(lockPath);
        fs::UniqueFd directory;
        fs::UniqueFd descriptor;
        try {
            directory = preparePasteLockDirectory(path);
            for (std::int64_t attempt = 0;; ++attempt) {
                descriptor = openPasteLockFile(directory, path);
                lockPasteTransactionFile(descriptor, path, deadline, now, retrySleep);
                // Tied only with the lock held: a host removing what ended desktops left takes
                // the lock before it looks for a tie, so it never finds this file untied.
                if (pasteLockStillNamed(directory, descriptor, path)) {
                    tiePrivateLockFileToItsPasteboards(directory, descriptor, path);
                    break;
                }
                fs::unlock(descriptor.get());
                if (attempt + 1 >= kPasteLockReopenAttempts)
                    throw GateError::unsafeLockFile(path);
            }
        } catch (const GateError& error) {
            // A lock that cannot be used refuses the operation before anything is written, and
            // says which file stands in the way.
            throw pasteGateRefusal(kPasteOwnershipUnverified, error.localizedDescription());
        }

        auto transaction = std::make_shared<PasteGateTransaction>(descriptor.get(), directory.get(), path);
        std::exception_ptr failure;
        try {
            currentPasteTransaction().withValue(transaction, [&] {
                try {
                    admitPasteTransaction(*transaction);
                } catch (const platform::CancellationError&) {
                    throw platform::CancellationError();
                } catch (const DesktopActionFailure&) {
                    throw;
                } catch (...) {
                    throw pasteGateRefusal(kPasteOwnershipUnverified,
                                           platform::localizedDescriptionOf(std::current_exception()));
                }
                platform::checkCancellation();
                try {
                    operation();
                } catch (...) {
                    settleKeptOfEndedOperation(*transaction);
                    throw;
                }
                settleKeptOfEndedOperation(*transaction);
            });
        } catch (...) {
            failure = std::current_exception();
        }
        transaction->active = false;
        fs::unlock(descriptor.get());
        descriptor.reset();
        // A paste of this process left standing is watched from now on, so that it is settled
        // as soon as it can be, not only when the next transaction comes.
        const std::optional<PasteGatePendingProof>& proof = state.pendingProof;
        if (transaction->reservation && proof && proof->path == path && proof->id == transaction->reservation->id)
            watchPendingPaste(proof->id, path, transaction->reservation->pid);
        if (failure)
            std::rethrow_exception(failure);
    });
}

platform::UUID ClipboardPasteTransactionGate::reservePaste(const ApplicationProcessIdentity& process,
                                                           std::int64_t windowID, CanRelease canRelease) {
    return reservePasteOf(process, windowID, std::move(canRelease), std::nullopt);
}

platform::UUID ClipboardPasteTransactionGate::reservePaste(const ApplicationProcessIdentity& process,
                                                           std::int64_t windowID, CanRelease canRelease,
                                                           PayloadTerms terms) {
    return reservePasteOf(process, windowID, std::move(canRelease), std::move(terms));
}

platform::UUID ClipboardPasteTransactionGate::reservePasteOf(const ApplicationProcessIdentity& process,
                                                             std::int64_t windowID, CanRelease canRelease,
                                                             std::optional<PayloadTerms> terms) {
    return platform::MainActor::run([&] {
        std::shared_ptr<PasteGateTransaction> transaction = activePasteTransaction();
        if (transaction->reservation)
            throw GateError::transactionUnavailable();
        // A payload over a kept clipboard takes on the record that names the copy.
        const std::optional<PasteGateReservation> keptBefore = transaction->kept;
        PasteGateReservation reservation;
        if (terms && keptBefore) {
            reservation = *keptBefore;
            reservation.stage.reset();
            reservation.putBackFrom.reset();
        } else {
            reservation.id = platform::UUID::random();
        }
        reservation.pid = process.processIdentifier;
        reservation.processStartIdentity = process.processStartIdentity;
        reservation.windowID = windowID;
        if (terms) {
            reservation.pasteboardChangeCount = terms->pasteboardChangeCount;
            if (!reservation.holderPid) {
                if (const auto holder = currentPasteHolder()) {
                    reservation.holderPid = holder->first;
                    reservation.holderProcessStartIdentity = holder->second;
                }
            }
        }
        // Written, a record that no termination and no proof can match would refuse every later
        // transaction of the user until someone emptied the file by hand.
        if (!reservation.isValid())
            throw GateError::invalidReservation(transaction->path);
        // Made before the record is written, and handed over after without allocating: a
        // written record whose proof could not be kept for want of memory would refuse every
        // later transaction of the user until its receiver ended.
        std::optional<PasteGatePendingProof> proof =
            PasteGatePendingProof{reservation.id, transaction->path, std::move(canRelease),
                                  terms ? std::move(terms->restoreClipboard) : RestoreClipboard(), reservation};
        transaction->reservation = reservation;
        try {
            transaction->write(reservation);
        } catch (...) {
            try {
                // As it stood: empty, or the record of the kept clipboard.
                transaction->write(keptBefore);
            } catch (...) {
                // The first failure is the one reported; the record stays in view for the
                // rest of the operation.
            }
            throw;
        }
        pasteGateState().pendingProof = std::move(proof);
        return reservation.id;
    });
}

void ClipboardPasteTransactionGate::releasePaste(const platform::UUID& id) {
    platform::MainActor::run([&] { releasePasteIn(*activePasteTransaction(), id, true); });
}

bool ClipboardPasteTransactionGate::hasUnresolvedPaste() {
    return platform::MainActor::run([] {
        const std::shared_ptr<PasteGateTransaction> transaction = currentPasteTransaction().get();
        return transaction && transaction->reservation.has_value();
    });
}

platform::UUID ClipboardPasteTransactionGate::keepPriorClipboard(const ApplicationProcessIdentity& receiver,
                                                                 std::int64_t windowID, KeptClipboard kept) {
    return platform::MainActor::run([&] {
        std::shared_ptr<PasteGateTransaction> transaction = activePasteTransaction();
        if (transaction->record() || !kept.prior)
            throw GateError::transactionUnavailable();
        PasteGateReservation record;
        record.id = platform::UUID::random();
        record.pid = receiver.processIdentifier;
        record.processStartIdentity = receiver.processStartIdentity;
        record.windowID = windowID;
        record.stage = std::string(kPasteKeptStage);
        record.priorChangeCount = kept.priorChangeCount;
        record.priorClipboardKept = true;
        if (const auto holder = currentPasteHolder()) {
            record.holderPid = holder->first;
            record.holderProcessStartIdentity = holder->second;
        }
        if (!record.isValid())
            throw GateError::invalidReservation(transaction->path);
        auto copy = std::make_shared<const PastePriorClipboardRecord>(
            PastePriorClipboardRecord{record.id, std::move(kept.prior), std::move(kept.payload),
                                      std::move(kept.receiverField)});
        keepPastePriorClipboard(*transaction, *copy);
        transaction->keptCopy = copy;
        try {
            transaction->write(record);
        } catch (...) {
            discardPastePriorClipboard(*transaction);
            throw;
        }
        return record.id;
    });
}

void ClipboardPasteTransactionGate::recordPayloadClaim(std::int64_t changeCount) {
    platform::MainActor::run([&] {
        std::shared_ptr<PasteGateTransaction> transaction = activePasteTransaction();
        if (!transaction->kept)
            return;
        PasteGateReservation record = *transaction->kept;
        record.pasteboardChangeCount = changeCount;
        transaction->write(record);
    });
}

void ClipboardPasteTransactionGate::recordPutBack(std::int64_t changeCount) {
    platform::MainActor::run([&] {
        const std::shared_ptr<PasteGateTransaction> transaction = currentPasteTransaction().get();
        if (!transaction || !transaction->active)
            return;
        const PasteGateReservation* current = transaction->record();
        if (!current || !current->priorClipboardKept.value_or(false))
            return;
        PasteGateReservation record = *current;
        record.putBackFrom = changeCount;
        try {
            transaction->write(record);
        } catch (...) {
            // The put-back goes ahead all the same: not putting the clipboard back costs the user
            // more than a kill in the middle of it would.
            logPasteGateFailure("A put-back of the kept clipboard could not be recorded");
        }
    });
}

void ClipboardPasteTransactionGate::recordPutBackEnded() {
    platform::MainActor::run([] {
        const std::shared_ptr<PasteGateTransaction> transaction = currentPasteTransaction().get();
        // A reservation's put-back is followed by its release, which drops the record.
        if (!transaction || !transaction->active || !transaction->kept || !transaction->kept->putBackFrom)
            return;
        try {
            dropPasteRecord(*transaction);
        } catch (...) {
            logPasteGateFailure("The record of a finished put-back could not be removed");
        }
    });
}

void ClipboardPasteTransactionGate::relinquishPendingPaste() {
    platform::MainActor::run([] {
        PasteGateState& state = pasteGateState();
        std::string installed;
        const std::shared_ptr<platform::pasteboard::PasteboardServer> pasteboards =
            platform::installedBackends()->pasteboards;
        try {
            if (pasteboards && pasteboards->privateScope())
                installed = fs::standardizedPath(installedLockPath());
        } catch (...) {
            logPasteGateFailure("The paste lock of this desktop could not be named at the stop");
        }
        std::string path = state.pendingProof ? state.pendingProof->path : installed;
        const auto removeWhenEmpty = [&](PasteGateTransaction& transaction, const PasteLockHeldNow& held) {
            if (transaction.path == installed)
                removeEmptyPasteLockFile(transaction, held);
        };
        if (!path.empty()) {
            // A look of the watch or another process's transaction may hold the lock a moment.
            PasteLook look;
            for (std::int64_t attempt = 0; attempt < kPasteRelinquishAttempts && !look.looked; ++attempt) {
                if (attempt > 0)
                    platform::taskSleep(std::chrono::milliseconds(10));
                try {
                    look = lookAtPaste(path, removeWhenEmpty);
                } catch (...) {
                    logPasteGateFailure("A standing paste reservation could not be settled at the stop");
                    break;
                }
            }
            if (!installed.empty() && path != installed) {
                try {
                    (void)lookAtPaste(installed, removeWhenEmpty);
                } catch (...) {
                    logPasteGateFailure("The paste lock of this desktop could not be removed at the stop");
                }
            }
        }
        // What still stands stays on disk, the user's clipboard kept beside it, for the next host.
        state.pendingProof.reset();
        endPasteWatch();
    });
}

void ClipboardPasteTransactionGate::resumeAbandonedPaste() {
    platform::MainActor::run([] {
        PasteLook look;
        std::string path;
        try {
            path = fs::standardizedPath(installedLockPath());
            removeEndedPrivatePasteFiles(path);
            look = lookAtPaste(path, [](PasteGateTransaction& transaction, const PasteLockHeldNow& held) {
                removeLeftPastePriorTemporaries(held.directory.get(),
                                                fs::deletingLastPathComponent(transaction.path), transaction.path);
            });
        } catch (...) {
            logPasteGateFailure("A paste reservation left by an earlier host could not be looked at");
            return;
        }
        if (look.standing)
            watchPendingPaste(look.standing->id, path, look.standing->pid);
    });
}

void ClipboardPasteTransactionGate::settlePendingPaste() {
    platform::MainActor::run([] {
        PasteGateState& state = pasteGateState();
        if (state.watch) {
            (void)lookAtWatchedPaste(state.watch);
        } else if (state.pendingProof) {
            try {
                (void)lookAtPaste(state.pendingProof->path);
            } catch (...) {
                logPasteGateFailure("A standing paste reservation could not be looked at");
            }
        }
    });
}

void ClipboardPasteTransactionGate::setPastedFieldCheck(PastedFieldCheck check) {
    platform::MainActor::run([&] { pasteGateState().pastedFieldCheck = std::move(check); });
}

void ClipboardPasteTransactionGate::forgetPendingPaste() {
    platform::MainActor::run([] {
        endPasteWatch();
        pasteGateState().pendingProof.reset();
    });
}

std::optional<platform::Task<void>> ClipboardPasteTransactionGate::pendingPasteWatch() {
    return platform::MainActor::run([]() -> std::optional<platform::Task<void>> {
        const std::shared_ptr<PasteGateWatch>& watch = pasteGateState().watch;
        return watch ? watch->polling : std::nullopt;
    });
}

ClipboardPasteTransactionGate::PendingPasteTiming ClipboardPasteTransactionGate::pendingPasteTiming() {
    return platform::MainActor::run([] { return pasteGateState().timing; });
}

void ClipboardPasteTransactionGate::setPendingPasteTiming(PendingPasteTiming timing) {
    PLATFORM_PRECONDITION(timing.pollClock && timing.pollInterval.count() > 0,
                          "a paste watch needs its clock and a positive interval");
    platform::MainActor::run([&] { pasteGateState().timing = std::move(timing); });
}

std::optional<std::uint64_t> ClipboardPasteTransactionGate::processStartIdentity(std::int32_t pid) {
    if (pid < 1)
        return std::nullopt;
    const auto observation = platform::process::backend()->startIdentityObservation(pid);
    if (const auto* identity = observation.as<platform::process::StartIdentityObservation::Identity>())
        return identity->value;
    return std::nullopt;
}

std::int64_t ClipboardPasteTransactionGate::cappedRestoreDelayMilliseconds(std::int64_t milliseconds) {
    return std::clamp<std::int64_t>(milliseconds, 0, maximumRestoreDelayMilliseconds);
}

void ClipboardPasteTransactionGate::waitForPasteConsumption(std::int64_t milliseconds) {
    waitForPasteConsumption(milliseconds,
                            [](std::chrono::milliseconds duration) { platform::taskSleep(duration); });
}

void ClipboardPasteTransactionGate::waitForPasteConsumption(std::int64_t milliseconds,
                                                            const ConsumptionSleep& sleep) {
    if (milliseconds <= 0)
        return;
    const std::chrono::milliseconds duration(cappedRestoreDelayMilliseconds(milliseconds));
    // Detached, so the caller's cancellation never reaches the sleep: the receiver needs the
    // time whatever became of the request.
    platform::Task<void>::detached([sleep, duration] {
        try {
            sleep(duration);
        } catch (...) {
        }
    }).value();
}

std::string ClipboardPasteTransactionGate::defaultLockPath() {
    return fs::standardizedPath(
        fs::join(fs::join(fs::applicationSupportDirectory(), "Tovik"), "clipboard-paste-transaction.lock"));
}

std::string ClipboardPasteTransactionGate::installedLockPath() {
    const std::shared_ptr<platform::pasteboard::PasteboardServer> pasteboards =
        platform::installedBackends()->pasteboards;
    const std::optional<std::string> scope = pasteboards ? pasteboards->privateScope() : std::nullopt;
    if (!scope)
        return defaultLockPath();
    // Another simulated desktop reuses this one's process ids: in a shared file its host would
    // read this desktop's reservation as a terminated generation and release a pending paste.
    return fs::standardizedPath(fs::join(privateLockDirectory(), "clipboard-paste-transaction-" + *scope + ".lock"));
}

namespace {

struct PrivatePasteLockDirectory {
    std::mutex mutex;
    std::optional<std::string> directory;
};

PrivatePasteLockDirectory& privatePasteLockDirectory() {
    // Never destroyed: a detached watch may still name the lock while the process exits.
    static auto* const place = new PrivatePasteLockDirectory;
    return *place;
}

} // namespace

std::string ClipboardPasteTransactionGate::privateLockDirectory() {
    PrivatePasteLockDirectory& place = privatePasteLockDirectory();
    {
        const std::lock_guard lock(place.mutex);
        if (place.directory)
            return *place.directory;
    }
    try {
        return fs::userTemporaryDirectory();
    } catch (const fs::UnsafeFileError& error) {
        throw GateError::unsafeDirectory(error.path());
    } catch (const platform::PosixError& error) {
        throw GateError::fileSystem("prepare", error.path(), error.localizedDescription());
    }
}

void ClipboardPasteTransactionGate::usePrivateLockDirectory(const std::string& directory) {
    PrivatePasteLockDirectory& place = privatePasteLockDirectory();
    const std::lock_guard lock(place.mutex);
    place.directory = directory;
}

void ClipboardPasteTransactionGate::forgetPrivateLockDirectory(const std::string& directory) {
    PrivatePasteLockDirectory& place = privatePasteLockDirectory();
    const std::lock_guard lock(place.mutex);
    if (place.directory == directory)
        place.directory.reset();
}

ClipboardPasteTransactionGate::Now ClipboardPasteTransactionGate::defaultNow() {
    return [] { return Clock::now(); };
}

ClipboardPasteTransactionGate::RetrySleep ClipboardPasteTransactionGate::defaultRetrySleep() {
    return [] { platform::taskSleep(std::chrono::milliseconds(10)); };
}

} // namespace tovik::automation
