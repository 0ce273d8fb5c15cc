/*
 * Publishes a locked marker file for the calling process and uses the markers of other processes
 * to find those that may capture the screen without coordinating. Registration sweeps out markers
 * of ended generations, then creates, locks and writes its own, keeping the descriptor open
 * because the lock lives with it. A census spreads process identifiers over up to two workers;
 * each inspection reads process facts, finds or computes a cached signature inspection, and asks a
 * potential host's marker for proof. The resulting rows yield the sorted conflicts and decide
 * which cached inspections survive. One mutex guards both the held descriptors and the cache, and
 * the census releases it before reading signatures or waiting on a marker.
 */
#include "TovikAutomationKit/ScreenCaptureKitCapture/ScreenCaptureKitProcessCapabilityRegistry.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <exception>
#include <map>
#include <memory>
#include <mutex>
#include <set>

#include "Platform/Core/Concurrency/Actor.hpp"
#include "Platform/Core/Concurrency/BlockingPause.hpp"
#include "Platform/Core/Concurrency/DetachedThread.hpp"
#include "Platform/Core/Crypto/Hex.hpp"
#include "Platform/Core/Error.hpp"
#include "Platform/Core/Files/DirectoryListing.hpp"
#include "Platform/Core/Files/FileLock.hpp"
#include "Platform/Core/Files/FileStatus.hpp"
#include "Platform/Core/Files/Path.hpp"
#include "Platform/Core/Files/SafeOpen.hpp"
#include "Platform/Core/Files/UniqueFd.hpp"
#include "Platform/Core/Files/UserDirectories.hpp"
#include "Platform/Core/Text/Text.hpp"
#include "Platform/Desktop/Backends.hpp"
#include "Platform/Desktop/Bundle.hpp"
#include "Platform/Desktop/ProcessBackend.hpp"
#include "TovikAutomationKit/AutomationVocabulary/SystemIdentityResolver.hpp"

namespace tovik::automation {

namespace {

namespace fs = platform::fs;
namespace codesign = platform::codesign;
using Registry = ScreenCaptureKitProcessCapabilityRegistry;

// The trailing dot is part of the prefix: markerName appends the process identifier straight after
// it and markerGeneration strips it before parsing. Both must use the same text, or the sweep
// would no longer recognise what registration writes.
constexpr std::string_view kMarkerPrefix = "app.tovik.sckit-aware.";
// In bytes. It bounds the buffer readReceipt allocates from a size that the file itself reports.
constexpr std::int64_t kMarkerReceiptLimit = 4096;
// Four attempts have three pauses between them, so a host without proof costs its worker at least
// 30 ms.
constexpr std::int64_t kProofAttempts = 4;
constexpr std::chrono::milliseconds kProofRetryPause{10};
constexpr std::size_t kCensusWorkers = 2;

// Entries must be lower case, because callers lower-case an identifier before looking it up; an
// entry with a capital letter would never match.
const std::set<std::string>& screenCaptureKitHostIdentifiers() {
    static const auto* identifiers =
        new std::set<std::string>{"tovik", "app.tovik", "app.tovik.tovik", "app.tovik.mac", "app.tovik.mac.debug"};
    return *identifiers;
}

// The registry's process-wide state, made on first use and never destroyed.
struct CapabilityRegistryState {
    // Guards the descriptors below and the inspection cache. It is not recursive, so nothing
    // called from register_, which holds it throughout, may take it again.
    std::mutex lock;
    // Keyed by standardized marker path. An entry keeps its descriptor open, and with it the write
    // lock other processes look for; dropping one would close the descriptor and make this live
    // process look uncoordinated.
    std::map<std::string, std::shared_ptr<fs::UniqueFd>> heldDescriptorsByPath;
};

CapabilityRegistryState& capabilityRegistryState() {
    static auto* state = new CapabilityRegistryState();
    return *state;
}

// The process inspection cache, guarded by the registry's lock.
template <typename Inspection> std::map<Registry::ProcessInspectionKey, Inspection>& inspectionCache() {
    // The value type is a template parameter because ProcessInspection is private to the registry
    // and cannot be named here; the member functions supply it. Each type would get a cache of its
    // own, so they must all pass the same one.
    static auto* cache = new std::map<Registry::ProcessInspectionKey, Inspection>();
    return *cache;
}

// The two inspection slots of the process: each admits one inspection at a time, so that all
// censuses together inspect at most two processes at once.
platform::Actor& inspectionSlot(std::size_t index) {
    // Leaked on purpose of lifetime: a worker may still use a slot while static objects are being
    // destroyed.
    static auto* slots = new platform::Actor[kCensusWorkers];
    return slots[index % kCensusWorkers];
}

// Accepts text only when the number uses all of it: "812" parses, while "812x" leaves a rest, ""
// has no digits, and a value too large for T reports an error. An unsigned T also refuses a minus
// sign.
template <typename T> std::optional<T> markerNumber(std::string_view text) {
    T value{};
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// The generation a marker name stands for: "<prefix><pid>.<start>" exactly.
std::optional<std::pair<std::int32_t, std::uint64_t>> markerGeneration(std::string_view name) {
    // With the name "app.tovik.sckit-aware.812.99", the text left after the prefix is "812.99",
    // the dot is at index 3, and the result is the pair 812 and 99.
    if (!name.starts_with(kMarkerPrefix)) return std::nullopt;
    name.remove_prefix(kMarkerPrefix.size());
    const std::size_t dot = name.find('.');
    // A second dot disqualifies the name, so "812.99.tmp" is no marker and the sweep does not
    // touch it.
    if (dot == std::string_view::npos || name.find('.', dot + 1) != std::string_view::npos) return std::nullopt;
    const auto pid = markerNumber<std::int32_t>(name.substr(0, dot));
    const auto start = markerNumber<std::uint64_t>(name.substr(dot + 1));
    if (!pid || !start) return std::nullopt;
    return std::pair{*pid, *start};
}

// The start identity tells a reused process identifier from the original: if 812 now belongs to a
// later process, the starts differ and the old generation counts as ended. A process with no
// readable start compares unequal too.
bool generationIsAlive(std::int32_t pid, std::uint64_t startIdentity) {
    return pid > 0 && SystemIdentityResolver::processStartIdentity(pid) == startIdentity;
}

std::optional<fs::UniqueFd> openMarkerForReading(const std::string& path) {
    try {
        // O_NONBLOCK keeps the open from waiting for a writer if a FIFO sits under the name, and
        // O_NOFOLLOW refuses a symbolic link in the last component.
        return fs::openAt(fs::atCurrentDirectory, path, O_RDONLY | O_NONBLOCK | O_NOFOLLOW);
    } catch (const platform::PosixError&) {
        return std::nullopt;
    }
}

// Whether some other description holds the marker's lock; asked on a read-only descriptor,
// which F_OFD_GETLK allows. Nothing when the question fails.
std::optional<bool> markerLocked(std::int32_t descriptor, const std::string& path) {
    // Asked as for an exclusive lock, which conflicts with shared locks as well, so a marker
    // another sweep has just read-locked also reports as held.
    try {
        return fs::recordLockHeldByOther(descriptor, fs::LockMode::exclusive, path);
    } catch (const platform::PosixError&) {
        return std::nullopt;
    }
}

// Turns the lease's throwing check into an answer. Only LeaseError is absorbed; other exceptions
// still reach the caller.
bool leaseCheckPasses(std::int32_t descriptor, const std::string& path) {
    try {
        ScreenCaptureKitOwnerLease::validateHeldDescriptor(descriptor, path);
        return true;
    } catch (const LeaseError&) {
        return false;
    }
}

// One entry of the sweep; every failure leaves the entry alone.
void removeMarkerIfStale(const std::string& path, std::int32_t pid, std::uint64_t startIdentity) {
    // The marker of a live generation is not even opened, whether or not it is locked.
    if (generationIsAlive(pid, startIdentity)) return;
    const auto marker = openMarkerForReading(path);
    // Comparing the optional with false makes an unanswered lock question count as held: only a
    // definite "not locked" lets the deletion go on.
    if (!marker || !leaseCheckPasses(marker->get(), path) || markerLocked(marker->get(), path) != false) return;
    // A read lock, the strongest a read-only descriptor takes: it conflicts with a holder's
    // write lock as any lock does, so a marker is deleted only while nobody can hold it.
    bool taken = false;
    // The probe above reserves nothing, so a holder may lock the marker after it. Taking the lock
    // here closes that gap, and a refusal means someone got in first.
    try {
        taken = fs::tryRecordLock(marker->get(), fs::LockMode::shared, path);
    } catch (const platform::PosixError&) {
        return;
    }
    if (!taken) return;
    // A marker already gone is as good as removed; any other failure to remove it is dropped
    // like every per-marker failure, and the sweep goes on.
    if (leaseCheckPasses(marker->get(), path)) (void)::unlink(path.c_str());
    // Released only after the unlink, so that no writer can claim the file between the last check
    // and its removal.
    fs::recordUnlock(marker->get());
}

std::string hostIdentifierCase(std::string_view text) { return platform::text::lowercased(text); }

// Gives "app" for "/Applications/Tovik.app". A name whose only dot comes first, such as ".app",
// has no extension, and neither has a name without a dot.
std::string bundleExtension(const std::string& path) {
    const std::string name = fs::lastPathComponent(path);
    const std::size_t dot = name.rfind('.');
    return dot == std::string::npos || dot == 0 ? std::string() : name.substr(dot + 1);
}

// Opening this link reaches the file the process is running even after its path was deleted or
// replaced.
std::string procExecutable(std::int32_t pid) { return "/proc/" + std::to_string(pid) + "/exe"; }

} // namespace

// ---- Receipts

void ScreenCaptureKitProcessCapabilityRegistry::ProcessCapabilityReceipt::encode(platform::json::Encoder& encoder) const {
    auto object = encoder.object();
    detail::encodeReceiptIdentity(object, *this);
    // These keys are read by other running processes, which may be of another build. A renamed key
    // would decode there as absent, and buildMatches does not compare absent fields.
    object.encodeIfPresent("signingIdentifier", signingIdentifier);
    object.encodeIfPresent("teamIdentifier", teamIdentifier);
}

ScreenCaptureKitProcessCapabilityRegistry::ProcessCapabilityReceipt
ScreenCaptureKitProcessCapabilityRegistry::ProcessCapabilityReceipt::decode(const platform::json::Decoder& decoder) {
    const auto object = decoder.object();
    ProcessCapabilityReceipt receipt;
    detail::decodeReceiptIdentity(object, receipt);
    receipt.signingIdentifier = object.decodeIfPresent<std::string>("signingIdentifier");
    receipt.teamIdentifier = object.decodeIfPresent<std::string>("teamIdentifier");
    return receipt;
}

// Returns nothing for a file that cannot be described, sized or read in full. A malformed receipt
// throws instead, which markerProves turns into missing proof.
std::optional<Registry::ProcessCapabilityReceipt> ScreenCaptureKitProcessCapabilityRegistry::readReceipt(
    std::int32_t descriptor) {
    fs::FileStatus status;
    try {
        status = fs::statusOf(descriptor);
    } catch (const platform::PosixError&) {
        return std::nullopt;
    }
    // An empty file is a normal sight: register_ creates and locks the marker before writing it.
    // Sizes 1 to 4096 go on, while 0 and 4097 do not.
    if (status.size < 1 || status.size > kMarkerReceiptLimit) return std::nullopt;
    std::string bytes(static_cast<std::size_t>(status.size), '\0');
    // Reads at offset 0 without moving the descriptor's own position, and never beyond the size
    // measured above.
    const ssize_t count = ::pread(descriptor, bytes.data(), bytes.size(), 0);
    // The sign is tested before the cast, since -1 converted to an unsigned size would be huge and
    // pass for a full read.
    if (count < 0 || static_cast<std::size_t>(count) < bytes.size()) return std::nullopt;
    return platform::json::decode<ProcessCapabilityReceipt>(bytes, platform::json::CoderOptions::bridge());
}

// ---- Registration and sweep

platform::Url ScreenCaptureKitProcessCapabilityRegistry::directoryURL() {
    return platform::Url::fileURL(
        fs::join(ScreenCaptureKitOwnerLease::canonicalUserTemporaryDirectory(), "app.tovik.sckit-aware"), true);
}

std::string ScreenCaptureKitProcessCapabilityRegistry::markerName(std::int32_t processIdentifier,
                                                                  std::uint64_t processStartIdentity) {
    // The inverse of markerGeneration: 812 and 99 give "app.tovik.sckit-aware.812.99". Decimal
    // numbers joined by one dot are what that parser expects.
    return std::string(kMarkerPrefix) + std::to_string(processIdentifier) + "." + std::to_string(processStartIdentity);
}

void ScreenCaptureKitProcessCapabilityRegistry::register_(const OwnerIdentity& ownerIdentity,
                                                          const platform::Url& directory,
                                                          const std::optional<CodeSignatureIdentity>& signatureIdentity) {
    // The values are positional and must follow the order of the receipt's fields. The leading 1
    // is the format version markerProves insists on. The signature hash comes from the owner
    // identity, so without a signature identity only the signing and team identifiers stay empty.
    const ProcessCapabilityReceipt receipt{
        1,
        ownerIdentity.processIdentifier,
        ownerIdentity.processStartIdentity,
        ownerIdentity.buildIdentity,
        ownerIdentity.codeSignatureHash,
        signatureIdentity ? signatureIdentity->signingIdentifier : std::nullopt,
        signatureIdentity ? signatureIdentity->teamIdentifier : std::nullopt,
    };
    // Standardized because this string is both the key of the held descriptors and the path the
    // sweep compares; another spelling of the same directory would otherwise miss the existing
    // entry.
    const std::string path = fs::standardizedPath(
        fs::join(directory.path(), markerName(ownerIdentity.processIdentifier, ownerIdentity.processStartIdentity)));

    auto& state = capabilityRegistryState();
    // Held to the end, so two threads cannot both find the path missing. The second would open the
    // file anew, and an open-file-description lock conflicts between two opens even within one
    // process, so its claim would fail.
    std::lock_guard guard(state.lock);
    // A repeated registration validates the held file and stops there. The receipt is not
    // rewritten, even if this call brings a different signature identity.
    if (const auto held = state.heldDescriptorsByPath.find(path); held != state.heldDescriptorsByPath.end()) {
        ScreenCaptureKitOwnerLease::validateHeldDescriptor(held->second->get(), path);
        return;
    }
    // Runs before the directory is prepared, which works because a missing directory counts as
    // nothing to sweep. A directory that fails the sweep's checks ends the registration before a
    // file is created. The own path is excluded whatever its liveness check would say.
    removeStaleMarkers(fs::deletingLastPathComponent(path), path);
    ScreenCaptureKitOwnerLease::prepareLockDirectory(path);
    auto descriptor = std::make_shared<fs::UniqueFd>();
    try {
        *descriptor = fs::openAt(fs::atCurrentDirectory, path, O_RDWR | O_CREAT | O_NOFOLLOW, 0600);
    } catch (const platform::PosixError& error) {
        throw LeaseError::systemCall("open process capability", path, error.errorNumber());
    }
    ScreenCaptureKitOwnerLease::secureAndValidateLockFile(descriptor->get(), path);
    // The lock comes before the receipt, so the content is written only by the holder. A census
    // may therefore meet a marker that is locked but still empty, which its repeated attempts
    // allow for.
    try {
        if (!fs::tryRecordLock(descriptor->get(), fs::LockMode::exclusive, path))
            throw LeaseError::systemCall("claim process capability", path, EWOULDBLOCK);
    } catch (const platform::PosixError& error) {
        throw LeaseError::systemCall("claim process capability", path, error.errorNumber());
    }
    try {
        ScreenCaptureKitOwnerLease::persist(receipt, descriptor->get(), path);
    } catch (...) {
        // Left in place unlocked: a later registration or sweep may reuse or delete it.
        fs::recordUnlock(descriptor->get());
        throw;
    }
    // Recorded last, so the early return above only finds markers that were fully written. On
    // every earlier failure the descriptor closes with this frame.
    state.heldDescriptorsByPath.emplace(path, std::move(descriptor));
}

void ScreenCaptureKitProcessCapabilityRegistry::removeStaleMarkers(const std::string& directory,
                                                                   const std::optional<std::string>& excludingPath) {
    const std::string standardized = fs::standardizedPath(directory);
    fs::FileStatus status;
    try {
        status = fs::statusAt(fs::atCurrentDirectory, standardized);
    } catch (const platform::PosixError& error) {
        // No directory yet means no markers, as on a first registration; every other failure is
        // reported.
        if (error.errorNumber() == ENOENT) return;
        throw LeaseError::systemCall("inspect marker directory", standardized, error.errorNumber());
    }
    // The directory must belong to the effective user and grant nothing to group or others: 0700 &
    // 077 is 0 and passes, 0750 & 077 is 050 and is refused.
    if (status.type != fs::FileType::directory || status.owner != fs::effectiveUserID() || (status.permissions & 077) != 0)
        throw LeaseError::unsafeDirectory(standardized);
    std::vector<std::string> names;
    try {
        const fs::UniqueFd listing = fs::openDirectory(standardized);
        names = fs::listDirectory(listing.get(), standardized);
    } catch (const platform::PosixError& error) {
        throw LeaseError::systemCall("inspect marker directory", standardized, error.errorNumber());
    }
    for (const std::string& name : names) {
        const auto generation = markerGeneration(name);
        // Files with other names are none of the sweep's business and stay.
        if (!generation) continue;
        const std::string path = fs::standardizedPath(fs::join(standardized, name));
        // A plain text comparison, so the caller must pass a standardized path, as register_ does.
        if (excludingPath && path == *excludingPath) continue;
        removeMarkerIfStale(path, generation->first, generation->second);
    }
}

// ---- Census

std::vector<Registry::UncoordinatedProcess>
ScreenCaptureKitProcessCapabilityRegistry::liveUncoordinatedProcesses(const OwnerIdentity& excluding) {
    return liveUncoordinatedProcesses(excluding, directoryURL().path(), allProcessIdentifiers);
}

std::vector<Registry::UncoordinatedProcess> ScreenCaptureKitProcessCapabilityRegistry::liveUncoordinatedProcesses(
    const OwnerIdentity& excluding, const std::string& directory, const ProcessIdentifiers& processIdentifiers) {
    // A snapshot: a process started after this reading is not part of the census.
    const std::vector<std::int32_t> identifiers = processIdentifiers();
    const std::vector<ProcessCensusRow> rows =
        collectProcessCensus(identifiers, excluding.processIdentifier,
                             [&directory](std::int32_t pid) { return inspectProcess(pid, directory); });
    // Needs all rows, clean ones included, and not just the conflicts; otherwise the inspections
    // of clean processes would be dropped and repeated at the next census.
    forgetInspectionsOutside(rows);
    std::vector<UncoordinatedProcess> conflicts;
    for (const ProcessCensusRow& row : rows)
        if (row.conflict) conflicts.push_back(*row.conflict);
    // Rows arrive in the order the workers finish, which varies between runs; sorting makes the
    // result repeatable.
    std::stable_sort(conflicts.begin(), conflicts.end(), [](const auto& a, const auto& b) {
        return a.processIdentifier < b.processIdentifier;
    });
    return conflicts;
}

std::vector<Registry::ProcessCensusRow> ScreenCaptureKitProcessCapabilityRegistry::collectProcessCensus(
    const std::vector<std::int32_t>& processIdentifiers, std::optional<std::int32_t> excluding, const Inspector& inspect) {
    std::vector<std::int32_t> candidates;
    std::set<std::int32_t> seen;
    for (const std::int32_t pid : processIdentifiers) {
        // For the input 5, 0, 5, 9, 7 with 9 excluded, the candidates are 5 and 7. An empty
        // `excluding` compares unequal to every identifier and so excludes none.
        if (pid > 0 && pid != excluding && seen.insert(pid).second) candidates.push_back(pid);
    }
    // No candidates means no workers: no thread starts, and the loop below, which steps by this
    // count, never runs with a step of zero.
    const std::size_t workers = std::min(candidates.size(), kCensusWorkers);
    std::mutex rowsLock;
    std::vector<ProcessCensusRow> rows;
    // Room made before any worker starts: a worker never grows the rows, and no start needs
    // room for its handle once the first one runs.
    rows.reserve(candidates.size());
    std::vector<platform::Thread> threads;
    threads.reserve(workers);
    auto work = [&](std::size_t worker) noexcept {
        // Each worker strides through its own share, so the index needs no lock: with five
        // candidates and two workers, the first takes 0, 2 and 4, the second 1 and 3.
        for (std::size_t index = worker; index < candidates.size(); index += workers) {
            std::optional<ProcessCensusRow> row;
            try {
                // Waits while another census occupies the slot. The rows lock is not held here, so
                // a slow inspection does not keep the other worker from storing its rows.
                row = inspectionSlot(worker).run([&] { return inspect(candidates[index]); });
            } catch (...) {
                // An inspection that fails tells nothing about its process.
            }
            // Empty for a failed inspection as well as for a process inspectProcess ignores;
            // neither leaves a row.
            if (!row) continue;
            std::lock_guard guard(rowsLock);
            rows.push_back(std::move(*row));
        }
    };
    // The workers use this frame: whatever ends the starts, those started are joined first. They
    // inspect as part of this call, under the caller's task-local values.
    std::exception_ptr startFailure;
    try {
        for (std::size_t worker = 0; worker < workers; ++worker)
            threads.push_back(platform::Thread::inCallersTask([&work, worker] { work(worker); }));
    } catch (...) {
        startFailure = std::current_exception();
    }
    for (auto& thread : threads) thread.join();
    if (startFailure) {
        // Rethrowing never falls through, so rows are returned only when every worker was started.
        // A PosixError becomes a LeaseError here, and other exceptions leave unchanged.
        try {
            std::rethrow_exception(startFailure);
        } catch (const platform::PosixError& error) {
            throw LeaseError::systemCall("enumerate processes", "<process table>", error.errorNumber());
        }
    }
    return rows;
}

std::optional<Registry::ProcessCensusRow> ScreenCaptureKitProcessCapabilityRegistry::inspectProcess(
    std::int32_t processIdentifier, const std::string& directory) {
    // The cheap facts come first, and any that cannot be read ends the inspection without a row,
    // since the process has probably gone. Processes of other users are left out before their
    // signature is looked at.
    const auto user = userIdentifier(processIdentifier);
    if (!user || *user != fs::effectiveUserID()) return std::nullopt;
    // Read before the path and the signature and again after them, so that facts of two different
    // generations are not combined into one verdict.
    const auto startIdentity = SystemIdentityResolver::processStartIdentity(processIdentifier);
    if (!startIdentity) return std::nullopt;
    const auto path = executablePath(processIdentifier);
    if (!path) return std::nullopt;
    const auto [key, inspection] = processInspection(processIdentifier, *startIdentity, *path);
    // Carries the key even though there is nothing to report, because forgetInspectionsOutside
    // keeps only the inspections whose key appears in a row.
    const ProcessCensusRow clean{key, std::nullopt};
    if (!inspection.isPotentialHost) return clean;
    // The generation ended, or runs another file, between the readings.
    if (SystemIdentityResolver::processStartIdentity(processIdentifier) != startIdentity ||
        executablePath(processIdentifier) != path)
        return clean;
    const std::string marker = fs::standardizedPath(fs::join(directory, markerName(processIdentifier, *startIdentity)));
    // A host may be in the middle of registering, with its marker missing, unlocked or empty for a
    // moment. Only one that offers no proof in any attempt becomes a conflict.
    for (std::int64_t attempt = 0; attempt < kProofAttempts; ++attempt) {
        // The census runs inside a synchronous claim, so the pause keeps the thread.
        if (attempt > 0) platform::blockingPause(kProofRetryPause);
        if (markerProves(marker, key, inspection)) return clean;
    }
    return ProcessCensusRow{key, UncoordinatedProcess{processIdentifier, *startIdentity, *path}};
}

bool ScreenCaptureKitProcessCapabilityRegistry::markerProves(const std::string& markerPath,
                                                             const ProcessInspectionKey& key,
                                                             const ProcessInspection& inspection) {
    // Everything thrown inside, from a receipt that does not decode to an identity the lease
    // rejects, counts as no proof, so an error can never clear a process.
    try {
        const auto marker = openMarkerForReading(markerPath);
        // Here an unanswered lock question counts against the process: only a definite "locked"
        // goes on. The sweep reads the same empty answer the other way, and both choose the
        // cautious side.
        if (!marker || !leaseCheckPasses(marker->get(), markerPath) || markerLocked(marker->get(), markerPath) != true)
            return false;
        const auto receipt = readReceipt(marker->get());
        // The receipt must repeat the identifiers in the file name, so a receipt copied under
        // another generation's name proves nothing. Liveness is asked again last, as the process
        // may have ended while its marker was read.
        if (!receipt || receipt->formatVersion != 1 || receipt->processIdentifier != key.processIdentifier ||
            receipt->processStartIdentity != key.processStartIdentity ||
            !generationIsAlive(key.processIdentifier, key.processStartIdentity))
            return false;
        // The running file of that process, not its path, which may since name a rebuilt one.
        return buildMatches(*receipt, procExecutable(key.processIdentifier), inspection.signature);
    } catch (...) {
        return false;
    }
}

std::pair<Registry::ProcessInspectionKey, Registry::ProcessInspection>
ScreenCaptureKitProcessCapabilityRegistry::processInspection(std::int32_t processIdentifier,
                                                             std::uint64_t processStartIdentity,
                                                             const std::string& executablePath) {
    // The path belongs to the key so that a signature read for one executable is not reused once
    // the same process runs another.
    const ProcessInspectionKey key{processIdentifier, processStartIdentity, executablePath};
    auto& state = capabilityRegistryState();
    auto& cache = inspectionCache<ProcessInspection>();
    {
        // Held only for the lookup, and the result is copied out. Two threads may thus inspect the
        // same process at once; the later one merely overwrites the entry.
        std::lock_guard guard(state.lock);
        if (const auto cached = cache.find(key); cached != cache.end()) return {key, cached->second};
    }
    ProcessInspection inspection;
    inspection.signature = codeSignatureIdentity(processIdentifier);
    // The running process is asked first. The file at its path is a fallback, since that file may
    // have been replaced after the start.
    if (!inspection.signature) {
        if (const auto code = platform::codesign::backend()->createStaticCode(executablePath))
            inspection.signature = codeSignatureIdentity(*code);
    }
    // A signature without a signing identifier is treated here like none, which leaves the
    // decision to the executable name and the bundle.
    inspection.isPotentialHost =
        isPotentialTovikProcess(executablePath, inspection.signature ? inspection.signature->signingIdentifier : std::nullopt);
    // An unsigned process that is no host costs little to look at again, and might be many.
    if (inspection.signature || inspection.isPotentialHost) {
        std::lock_guard guard(state.lock);
        cache[key] = inspection;
    }
    return {key, inspection};
}

void ScreenCaptureKitProcessCapabilityRegistry::forgetInspectionsOutside(const std::vector<ProcessCensusRow>& rows) {
    // Matches whole keys, so an entry goes when its process ended, when it runs another path, or
    // when its inspection gave no row this time. The next census then simply inspects it again.
    std::set<ProcessInspectionKey> live;
    for (const ProcessCensusRow& row : rows) live.insert(row.key);
    std::lock_guard guard(capabilityRegistryState().lock);
    std::erase_if(inspectionCache<ProcessInspection>(), [&](const auto& entry) { return !live.contains(entry.first); });
}

// ---- Code identity

std::optional<Registry::CodeSignatureIdentity>
ScreenCaptureKitProcessCapabilityRegistry::codeSignatureIdentity(const codesign::StaticCode& code) {
    const auto information = codesign::backend()->copySigningInformation(code);
    // Past this point the result has a value even if each of its fields stays empty, so users must
    // test the fields and not just the identity.
    if (!information || !information->dictionaryValue()) return std::nullopt;
    CodeSignatureIdentity identity;
    if (const platform::Value* unique = information->find(codesign::kSecCodeInfoUnique)) {
        // An empty hash is left absent, as are values of an unexpected type; two empty hashes
        // would otherwise compare as a match.
        if (const platform::Bytes* bytes = unique->dataValue(); bytes && !bytes->empty())
            identity.codeSignatureHash = platform::crypto::hexEncode(*bytes);
    }
    if (const platform::Value* value = information->find(codesign::kSecCodeInfoIdentifier))
        if (const std::string* text = value->stringValue()) identity.signingIdentifier = *text;
    if (const platform::Value* value = information->find(codesign::kSecCodeInfoTeamIdentifier))
        if (const std::string* text = value->stringValue()) identity.teamIdentifier = *text;
    return identity;
}

std::optional<Registry::CodeSignatureIdentity>
ScreenCaptureKitProcessCapabilityRegistry::codeSignatureIdentity(std::int32_t processIdentifier) {
    // Goes from the running process to its code object and on to the static code. If either step
    // gives nothing, so does the result.
    const auto backend = codesign::backend();
    const auto code = backend->copyGuest(processIdentifier);
    const auto staticCode = code ? backend->copyStaticCode(*code) : std::nullopt;
    return staticCode ? codeSignatureIdentity(*staticCode) : std::nullopt;
}

std::optional<Registry::CodeSignatureIdentity> ScreenCaptureKitProcessCapabilityRegistry::currentCodeSignatureIdentity() {
    // Ends in the same dictionary reader as a census, so the hash and identifiers of this process
    // have the form they are later compared in.
    const auto backend = codesign::backend();
    const auto code = backend->copySelf();
    const auto staticCode = code ? backend->copyStaticCode(*code) : std::nullopt;
    return staticCode ? codeSignatureIdentity(*staticCode) : std::nullopt;
}

bool ScreenCaptureKitProcessCapabilityRegistry::isPotentialTovikProcess(
    const std::string& executablePath, const std::optional<std::string>& signingIdentifier) {
    // A signing identifier settles the question alone: "App.Tovik.Mac" is a host under whatever
    // file name, and an executable called "tovik" signed with an identifier outside the list is
    // not.
    if (signingIdentifier) return screenCaptureKitHostIdentifiers().contains(hostIdentifierCase(*signingIdentifier));
    if (hostIdentifierCase(fs::lastPathComponent(executablePath)) == "tovik") return true;
    return unsignedMainBundleIsScreenCaptureKitHost(executablePath);
}

bool ScreenCaptureKitProcessCapabilityRegistry::unsignedMainBundleIsScreenCaptureKitHost(
    const std::string& executablePath) {
    // Walks up from the executable: "/Applications/Tovik.app/Contents/MacOS/Tovik" gives the MacOS
    // directory, then Contents, then the bundle "/Applications/Tovik.app". The bundle is loaded
    // only if the path has this shape. The two directory names must match in case, the extension
    // need not.
    const std::string executable = fs::standardizedPath(executablePath);
    const std::string macOS = fs::deletingLastPathComponent(executable);
    const std::string contents = fs::deletingLastPathComponent(macOS);
    const std::string bundlePath = fs::deletingLastPathComponent(contents);
    if (fs::lastPathComponent(macOS) != "MacOS" || fs::lastPathComponent(contents) != "Contents" ||
        hostIdentifierCase(bundleExtension(bundlePath)) != "app")
        return false;
    const auto bundle = platform::Bundle::make(bundlePath);
    if (!bundle) return false;
    const auto identifier = bundle->bundleIdentifier();
    if (!identifier || !screenCaptureKitHostIdentifiers().contains(hostIdentifierCase(*identifier))) return false;
    // Only the main executable makes the process a host; a helper lying beside it in the same
    // directory has a different path and is refused.
    return bundle->executablePath() && fs::standardizedPath(*bundle->executablePath()) == executable;
}

bool ScreenCaptureKitProcessCapabilityRegistry::buildMatches(const ProcessCapabilityReceipt& receipt,
                                                             const std::string& executablePath,
                                                             const std::optional<CodeSignatureIdentity>& signature) {
    // Throws for identities it rejects, so callers must be ready for an exception as well as for
    // false; markerProves treats both alike.
    ScreenCaptureKitOwnerLease::validateExecutableIdentity(receipt.buildIdentity, receipt.codeSignatureHash,
                                                          LeaseError::invalidOwnerIdentity);
    // The receipt decides what is compared: a field it omits is skipped, but one it names must be
    // present and equal on the running side.
    if (receipt.codeSignatureHash &&
        (!signature || !signature->codeSignatureHash || *signature->codeSignatureHash != *receipt.codeSignatureHash))
        return false;
    // Comes after the hash comparison, so a mismatch there spares reading the executable. The
    // caller's choice of path matters here, as this identity comes from the file and not from the
    // signature.
    if (receipt.buildIdentity &&
        ScreenCaptureKitOwnerLease::executableBuildIdentity(executablePath) != *receipt.buildIdentity)
        return false;
    // Compares two optionals, so a signature that lacks the identifier differs from a receipt that
    // names it.
    if (receipt.signingIdentifier && (!signature || signature->signingIdentifier != receipt.signingIdentifier))
        return false;
    if (receipt.teamIdentifier && (!signature || signature->teamIdentifier != receipt.teamIdentifier)) return false;
    return true;
}

// ---- Process facts

std::vector<std::int32_t> ScreenCaptureKitProcessCapabilityRegistry::allProcessIdentifiers() {
    // Gives callers the same LeaseError as a failed worker start in the census, so they need to
    // handle only one kind of failure.
    try {
        return platform::process::backend()->allProcessIdentifiers();
    } catch (const platform::PosixError& error) {
        throw LeaseError::systemCall("enumerate processes", "<process table>", error.errorNumber());
    }
}

std::optional<std::uint32_t> ScreenCaptureKitProcessCapabilityRegistry::userIdentifier(std::int32_t processIdentifier) {
    return platform::process::backend()->effectiveUserID(processIdentifier);
}

std::optional<std::string> ScreenCaptureKitProcessCapabilityRegistry::executablePath(std::int32_t processIdentifier) {
    auto path = platform::process::backend()->executablePath(processIdentifier);
    constexpr std::string_view kDeleted = " (deleted)";
    // Turns "/opt/tovik (deleted)" into "/opt/tovik". The path therefore stays the same when the
    // file is replaced during a run, which keeps the cache key valid and the second reading in
    // inspectProcess equal to the first.
    if (path && path->ends_with(kDeleted)) path->resize(path->size() - kDeleted.size());
    return path;
}

} // namespace tovik::automation
