/*
 * Claims and probes one lock file whose lock marks the owner and whose content is that owner's
 * receipt. A claim first refuses uncoordinated hosts and processes, then looks for a receipt held
 * by this process, then probes the file for another holder, registers the capability and finally
 * takes the lock. The process-wide registry keeps the locked descriptor open and is shared by the
 * lease objects of the process, so a second object on the same path gets the held receipt. The
 * registry mutex is released between these stages, so later stages repeat the earlier check. A
 * receipt read from the file counts only while the lock is held and its process generation is
 * still alive.
 */
#include "TovikAutomationKit/ScreenCaptureKitCapture/ScreenCaptureKitOwnerLease.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <map>
#include <memory>
#include <mutex>

#include "Platform/Core/Crypto/Hex.hpp"
#include "Platform/Core/Crypto/SHA256.hpp"
#include "Platform/Core/Files/FileLock.hpp"
#include "Platform/Core/Files/FileStatus.hpp"
#include "Platform/Core/Files/Path.hpp"
#include "Platform/Core/Files/SafeOpen.hpp"
#include "Platform/Core/Files/SafeRead.hpp"
#include "Platform/Core/Files/UniqueFd.hpp"
#include "Platform/Core/Text/Text.hpp"
#include "TovikAutomationKit/ScreenCaptureKitCapture/ScreenCaptureKitCapabilityPreparation.hpp"
#include "TovikAutomationKit/ScreenCaptureKitCapture/ScreenCaptureKitProcessCapabilityRegistry.hpp"
#include "TovikAutomationKit/ScreenCaptureKitCapture/ScreenCaptureKitUncoordinatedHostRegistry.hpp"
#include "TovikAutomationKit/AutomationVocabulary/SystemIdentityResolver.hpp"

namespace tovik::automation {

namespace {

namespace fs = platform::fs;

// Inclusive upper bound in bytes: 4096 is read, 4097 is refused before any buffer is allocated.
constexpr std::int64_t kOwnerReceiptLimit = 4096;
// Compared with the size after trimming, so surrounding whitespace does not count towards it.
constexpr std::size_t kExecutableIdentityLimit = 1024;
constexpr std::int64_t kExecutableHashChunk = 1 << 20;

// One descriptor per lock path that this process locked; kept open for the life of the process.
struct HeldDescriptor {
    // Carries the lock: closing the last descriptor of this open file description would release
    // it.
    fs::UniqueFd descriptor;
    // The process that took the lock. A forked child inherits the map in memory but has another
    // PID, so it does not pass for the owner.
    std::int32_t processIdentifier = 0;
    // Copy of what was written at the claim, answered later without reading the file again.
    ScreenCaptureKitOwnerLease::OwnerReceipt receipt;
};

// The lease's process-wide state, made on first use and never destroyed (detached threads may
// claim while the process ends).
struct OwnerLeaseRegistry {
    // Guards both members below. It is not recursive: currentProcessHeldReceipt, the path overload
    // of currentOwnerReceiptIfHeld and acquire expect the caller to hold it and must not lock it
    // themselves.
    std::mutex lock;
    // Keyed by standardized path, so different spellings that standardize alike share one entry.
    std::map<std::string, std::shared_ptr<HeldDescriptor>> heldDescriptorsByPath;
    // Valid only while its PID is the running process's; see currentOwnerIdentity.
    std::optional<ScreenCaptureKitOwnerLease::OwnerIdentity> cachedOwnerIdentity;
};

OwnerLeaseRegistry& ownerLeaseRegistry() {
    // Initialization of a function-local static is thread-safe, so racing first callers get the
    // same registry.
    static auto* registry = new OwnerLeaseRegistry();
    return *registry;
}

std::int32_t leaseProcessIdentifier() { return static_cast<std::int32_t>(::getpid()); }

// An absent value and a blank one both count as 0: " \n" is treated like no identity at all.
std::size_t trimmedSize(const std::optional<std::string>& value) {
    return value ? platform::text::trimmingWhitespacesAndNewlines(*value).size() : 0;
}

} // namespace

// ---- Receipt coding

void ScreenCaptureKitOwnerLeaseOwnerReceipt::encode(platform::json::Encoder& encoder) const {
    auto object = encoder.object();
    detail::encodeReceiptIdentity(object, *this);
}

// Decoding alone does not make a receipt acceptable: readValidatedReceipt afterwards checks the
// format version, the PID, the identities and that the generation is alive.
ScreenCaptureKitOwnerLeaseOwnerReceipt
ScreenCaptureKitOwnerLeaseOwnerReceipt::decode(const platform::json::Decoder& decoder) {
    ScreenCaptureKitOwnerLeaseOwnerReceipt receipt;
    detail::decodeReceiptIdentity(decoder.object(), receipt);
    return receipt;
}

// ---- Construction

ScreenCaptureKitOwnerLease::ScreenCaptureKitOwnerLease(const platform::Url& lockURL)
    : lockPath_(fs::standardizedPath(lockURL.path())), ownerIdentity_(currentOwnerIdentity()),
      processStartIdentity_(SystemIdentityResolver::processStartIdentity),
      registerProcessCapability_(registerCurrentProcessCapability) {
    // Captures a copy of the identity rather than `this`, so the function stays valid when the
    // lease is copied or moved.
    uncoordinatedProcesses_ = [identity = ownerIdentity_] {
        return ScreenCaptureKitProcessCapabilityRegistry::liveUncoordinatedProcesses(identity);
    };
    uncoordinatedHosts_ = registeredUncoordinatedHosts;
}

// An empty start-identity provider is replaced by the system one. The other three functions are
// stored as given and must be callable, because a claim calls them without testing them.
ScreenCaptureKitOwnerLease::ScreenCaptureKitOwnerLease(
    const platform::Url& lockURL, OwnerIdentity ownerIdentity, ProcessStartIdentityProvider processStartIdentity,
    std::function<void()> registerProcessCapability,
    std::function<std::vector<UncoordinatedProcess>()> uncoordinatedProcesses,
    std::function<std::vector<UncoordinatedHost>()> uncoordinatedHosts)
    : lockPath_(fs::standardizedPath(lockURL.path())), ownerIdentity_(std::move(ownerIdentity)),
      processStartIdentity_(processStartIdentity ? std::move(processStartIdentity)
                                                 : ProcessStartIdentityProvider(SystemIdentityResolver::processStartIdentity)),
      registerProcessCapability_(std::move(registerProcessCapability)),
      uncoordinatedProcesses_(std::move(uncoordinatedProcesses)), uncoordinatedHosts_(std::move(uncoordinatedHosts)) {}

platform::Url ScreenCaptureKitOwnerLease::defaultLockURL() {
    return platform::Url::fileURL(fs::join(canonicalUserTemporaryDirectory(), "app.tovik.sckit-owner.lock"));
}

platform::Url ScreenCaptureKitOwnerLease::processCapabilityDirectoryURL() {
    return ScreenCaptureKitProcessCapabilityRegistry::directoryURL();
}

// ---- Identity

ScreenCaptureKitOwnerLease::OwnerIdentity ScreenCaptureKitOwnerLease::OwnerIdentity::current() {
    // The PID alone is not enough, since the system reuses PIDs; paired with the start identity it
    // names one process generation.
    const std::int32_t pid = leaseProcessIdentifier();
    const auto startIdentity = SystemIdentityResolver::processStartIdentity(pid);
    if (!startIdentity) throw LeaseError::invalidOwnerIdentity("the current process generation is unavailable");
    // The signature hash wins when there is one; the whole executable is read and hashed only
    // without it.
    const auto signature = ScreenCaptureKitProcessCapabilityRegistry::currentCodeSignatureIdentity();
    if (signature && signature->codeSignatureHash)
        return OwnerIdentity{pid, *startIdentity, std::nullopt, signature->codeSignatureHash};
    auto buildIdentity = currentExecutableBuildIdentity();
    if (!buildIdentity)
        throw LeaseError::invalidOwnerIdentity(
            "neither a code-signature hash nor an executable build identity is available");
    return OwnerIdentity{pid, *startIdentity, std::move(buildIdentity), std::nullopt};
}

ScreenCaptureKitOwnerLease::OwnerIdentity ScreenCaptureKitOwnerLease::currentOwnerIdentity() {
    auto& registry = ownerLeaseRegistry();
    // Held during the computation, so concurrent first callers compute the identity once. Nothing
    // reached from OwnerIdentity::current may call back into this method, or it would block on its
    // own mutex. A failure throws before the cache is set, so the next call tries again.
    std::lock_guard guard(registry.lock);
    // After a fork the copied cache still names the parent: with 100 cached and 101 running, the
    // child computes its own identity.
    if (registry.cachedOwnerIdentity && registry.cachedOwnerIdentity->processIdentifier == leaseProcessIdentifier())
        return *registry.cachedOwnerIdentity;
    OwnerIdentity identity = OwnerIdentity::current();
    registry.cachedOwnerIdentity = identity;
    return identity;
}

std::optional<std::string> ScreenCaptureKitOwnerLease::currentExecutableBuildIdentity() {
    // The running file itself, not a name: argv[0] may name whatever sits in the working
    // directory, and a path may have been rebuilt since this process started.
    return executableBuildIdentity("/proc/self/exe");
}

std::string ScreenCaptureKitOwnerLease::executableBuildIdentity(const std::string& path) {
    try {
        const fs::UniqueFd file = fs::openAt(fs::atCurrentDirectory, path, O_RDONLY);
        platform::crypto::SHA256 digest;
        platform::Bytes chunk(static_cast<std::size_t>(kExecutableHashChunk));
        for (;;) {
            const auto count = fs::readSome(file.get(), chunk.data(), kExecutableHashChunk, path);
            // No count means neither data nor end of file, so the read is repeated; only a count
            // of 0 ends the loop.
            if (!count) continue;
            if (*count == 0) break;
            // Only the bytes just read are hashed; after a short read the rest of the buffer still
            // holds older data.
            digest.update(std::span<const std::uint8_t>(chunk.data(), static_cast<std::size_t>(*count)));
        }
        return "sha256:" + platform::crypto::hexEncode(digest.finalize());
    } catch (const LeaseError&) {
        // Lease errors pass unchanged; any other failure is turned into a file-system LeaseError
        // naming the path.
        throw;
    } catch (...) {
        throw LeaseError::fileSystem("hash executable", path, platform::localizedDescriptionOf(std::current_exception()));
    }
}

void ScreenCaptureKitOwnerLease::validateExecutableIdentity(const std::optional<std::string>& buildIdentity,
                                                            const std::optional<std::string>& codeSignatureHash,
                                                            const ErrorMaker& error) {
    // One usable identity is enough, but both are held to the limit: a valid hash does not excuse
    // a build identity of 1025 bytes.
    const std::size_t build = trimmedSize(buildIdentity);
    const std::size_t hash = trimmedSize(codeSignatureHash);
    if (build == 0 && hash == 0) throw error("a build or code-signature identity is required");
    if (build > kExecutableIdentityLimit || hash > kExecutableIdentityLimit)
        throw error("the executable identity is too large");
}

void ScreenCaptureKitOwnerLease::validateOwnerIdentity() const {
    // The identity was fixed at construction, so a lease object carried across a fork fails here
    // instead of writing the parent's PID into a receipt.
    if (ownerIdentity_.processIdentifier != leaseProcessIdentifier())
        throw LeaseError::invalidOwnerIdentity("the receipt PID is not the current process");
    // Zero stands for no generation. The provider returns an optional, and an empty one compares
    // unequal to any value, so a failed lookup is refused as well.
    if (ownerIdentity_.processStartIdentity == 0 ||
        processStartIdentity_(ownerIdentity_.processIdentifier) != ownerIdentity_.processStartIdentity)
        throw LeaseError::invalidOwnerIdentity("the receipt process generation is not current");
    validateExecutableIdentity(ownerIdentity_.buildIdentity, ownerIdentity_.codeSignatureHash,
                               LeaseError::invalidOwnerIdentity);
}

// ---- Receipts

ScreenCaptureKitOwnerLease::OwnerReceipt
ScreenCaptureKitOwnerLease::readValidatedReceipt(std::int32_t descriptor, const std::string& path,
                                                 const ProcessStartIdentityProvider& processStartIdentity) {
    fs::FileStatus status;
    try {
        status = fs::statusOf(descriptor, path);
    } catch (const platform::PosixError& error) {
        throw LeaseError::systemCall("inspect receipt", path, error.errorNumber());
    }
    // Checked before the allocation, so the file's size cannot dictate an arbitrarily large
    // buffer. An empty file, such as one created but not yet written, is refused too.
    if (status.size < 1 || status.size > kOwnerReceiptLimit)
        throw LeaseError::invalidOwnerReceipt(path, "unexpected receipt size");
    std::string bytes(static_cast<std::size_t>(status.size), '\0');
    // Reads from offset 0 without moving the descriptor's file position. Fewer bytes than the size
    // just seen means the file shrank meanwhile, which is reported as truncated.
    const ssize_t count = ::pread(descriptor, bytes.data(), bytes.size(), 0);
    if (count < 0) throw LeaseError::systemCall("read receipt", path, errno);
    if (static_cast<std::size_t>(count) < bytes.size()) throw LeaseError::invalidOwnerReceipt(path, "truncated receipt");
    OwnerReceipt receipt;
    try {
        receipt = platform::json::decode<OwnerReceipt>(bytes, platform::json::CoderOptions::bridge());
    } catch (...) {
        throw LeaseError::invalidOwnerReceipt(path, "malformed receipt");
    }
    if (receipt.formatVersion != 1) throw LeaseError::invalidOwnerReceipt(path, "unsupported receipt format");
    if (receipt.processIdentifier <= 0 || receipt.processStartIdentity == 0)
        throw LeaseError::invalidOwnerReceipt(path, "invalid process identity");
    // The specific reason is dropped; the caller learns the path and that the executable identity
    // is invalid.
    validateExecutableIdentity(receipt.buildIdentity, receipt.codeSignatureHash, [&path](std::string) {
        return LeaseError::invalidOwnerReceipt(path, "invalid executable identity");
    });
    // Catches an owner that ended and a PID that was reused: a receipt for PID 500 with start 9000
    // is refused when PID 500 now has start 9700. The result is an error, not an answer that the
    // lease is free.
    if (processStartIdentity(receipt.processIdentifier) != receipt.processStartIdentity)
        throw LeaseError::invalidOwnerReceipt(path, "stale process generation");
    return receipt;
}

// ---- Probe and claim

std::optional<ScreenCaptureKitOwnerLease::OwnerReceipt>
ScreenCaptureKitOwnerLease::currentProcessHeldReceipt(const std::string& path) {
    // Call with the registry mutex held.
    auto& held = ownerLeaseRegistry().heldDescriptorsByPath;
    const auto entry = held.find(path);
    if (entry == held.end() || entry->second->processIdentifier != leaseProcessIdentifier()) return std::nullopt;
    // Repeated at each lookup: if the lock file was replaced or its mode changed since the claim,
    // this throws instead of answering the stored receipt.
    validateHeldDescriptor(entry->second->descriptor.get(), path);
    return entry->second->receipt;
}

std::optional<ScreenCaptureKitOwnerLease::OwnerReceipt>
ScreenCaptureKitOwnerLease::currentOwnerReceiptIfHeld(const std::string& path,
                                                      const ProcessStartIdentityProvider& processStartIdentity) {
    // Must come before the probe. Open-file-description locks conflict even within one process, so
    // a fresh descriptor would see this process's own lock as someone else's.
    if (auto own = currentProcessHeldReceipt(path)) return own;
    fs::UniqueFd probe;
    try {
        // O_NONBLOCK keeps the open from hanging on a FIFO, and O_NOFOLLOW makes it fail when the
        // last path component is a symbolic link.
        probe = fs::openAt(fs::atCurrentDirectory, path, O_RDONLY | O_NONBLOCK | O_NOFOLLOW);
    } catch (const platform::PosixError& error) {
        // No file means nobody has claimed yet; any other failure to open is an error, not a free
        // lease.
        if (error.errorNumber() == ENOENT) return std::nullopt;
        throw LeaseError::systemCall("open", path, error.errorNumber());
    }
    validateHeldDescriptor(probe.get(), path);
    bool held = false;
    try {
        // Asked on a read-only descriptor: the test takes nothing and sees the holder's lock.
        held = fs::recordLockHeldByOther(probe.get(), fs::LockMode::exclusive, path);
    } catch (const platform::PosixError& error) {
        throw LeaseError::systemCall("probe", path, error.errorNumber());
    }
    // The file outlives its owner, so an old receipt may still be in it; without a lock it is not
    // even read.
    if (!held) return std::nullopt;
    return readValidatedReceipt(probe.get(), path, processStartIdentity);
}

std::optional<ScreenCaptureKitOwnerLease::OwnerReceipt>
ScreenCaptureKitOwnerLease::currentOwnerReceiptIfHeld(const platform::Url& lockURL) {
    // The path overload reads the registry map and takes no lock itself.
    std::lock_guard guard(ownerLeaseRegistry().lock);
    return currentOwnerReceiptIfHeld(fs::standardizedPath(lockURL.path()),
                                     ProcessStartIdentityProvider(SystemIdentityResolver::processStartIdentity));
}

void ScreenCaptureKitOwnerLease::validateNoUncoordinatedOwners() const {
    if (auto hosts = uncoordinatedHosts_(); !hosts.empty()) throw LeaseError::uncoordinatedHosts(std::move(hosts));
    if (auto processes = uncoordinatedProcesses_(); !processes.empty())
        throw LeaseError::uncoordinatedProcesses(std::move(processes));
}

ScreenCaptureKitOwnerLease::ClaimResult ScreenCaptureKitOwnerLease::claim() const {
    // Runs on every claim, even when this process already owns the lease, so a host reported after
    // the first claim makes later claims throw. The mutex is not held meanwhile.
    validateNoUncoordinatedOwners();
    auto& registry = ownerLeaseRegistry();
    {
        std::lock_guard guard(registry.lock);
        if (auto own = currentProcessHeldReceipt(lockPath_)) return ClaimResult::alreadyOwnedByCurrentProcess(*own);
    }
    {
        std::lock_guard guard(registry.lock);
        if (auto holder = currentOwnerReceiptIfHeld(lockPath_, processStartIdentity_)) {
            // Another thread of this process may have taken it since the check above.
            const auto entry = registry.heldDescriptorsByPath.find(lockPath_);
            if (entry != registry.heldDescriptorsByPath.end() && entry->second->processIdentifier == leaseProcessIdentifier() &&
                entry->second->receipt == *holder)
                return ClaimResult::alreadyOwnedByCurrentProcess(*holder);
            throw LeaseError::ownedByAnotherProcess(lockPath_, *holder);
        }
    }
    // Runs without the mutex, so other threads are not held up and a registration that asks for
    // currentOwnerIdentity does not block itself. It also comes before the lock is taken, so a
    // failed registration leaves the lease unclaimed.
    registerProcessCapability_();
    std::lock_guard guard(registry.lock);
    return acquire();
}

ScreenCaptureKitOwnerLease::ClaimResult ScreenCaptureKitOwnerLease::acquire() const {
    // Another thread may have claimed while the mutex was free during registration.
    if (auto own = currentProcessHeldReceipt(lockPath_)) return ClaimResult::alreadyOwnedByCurrentProcess(*own);
    // Checked before the directory or file is touched, so a stale identity leaves nothing behind
    // on disk.
    validateOwnerIdentity();
    prepareLockDirectory(lockPath_);
    fs::UniqueFd descriptor;
    try {
        // No O_TRUNC: the lock is not held yet, and truncating would wipe the receipt of a live
        // owner.
        descriptor = fs::openAt(fs::atCurrentDirectory, lockPath_, O_RDWR | O_CREAT | O_NOFOLLOW, 0600);
    } catch (const platform::PosixError& error) {
        throw LeaseError::systemCall("open", lockPath_, error.errorNumber());
    }
    secureAndValidateLockFile(descriptor.get(), lockPath_);
    bool locked = false;
    try {
        locked = fs::tryRecordLock(descriptor.get(), fs::LockMode::exclusive, lockPath_);
    } catch (const platform::PosixError& error) {
        throw LeaseError::systemCall("claim", lockPath_, error.errorNumber());
    }
    // Another process won between the probe and this attempt. Its receipt is read to name it; if
    // that receipt is not valid yet, the receipt error is thrown instead.
    if (!locked) {
        validateHeldDescriptor(descriptor.get(), lockPath_);
        throw LeaseError::ownedByAnotherProcess(lockPath_,
                                                readValidatedReceipt(descriptor.get(), lockPath_, processStartIdentity_));
    }
    try {
        // Checked again now that the lock is held: if the path was pointed at another file in
        // between, this lock would keep nobody out.
        validateHeldDescriptor(descriptor.get(), lockPath_);
        OwnerReceipt receipt{1, ownerIdentity_.processIdentifier, ownerIdentity_.processStartIdentity,
                             ownerIdentity_.buildIdentity, ownerIdentity_.codeSignatureHash};
        // Written only under the lock, so a contender that loses cannot overwrite the owner's
        // receipt. If writing fails, the handler below unlocks and passes the error on.
        persist(receipt, descriptor.get(), lockPath_);
        // The registry takes over the descriptor; left in the local variable, it would close on
        // return and the lock would be lost.
        auto held = std::make_shared<HeldDescriptor>(HeldDescriptor{std::move(descriptor), leaseProcessIdentifier(), receipt});
        ownerLeaseRegistry().heldDescriptorsByPath[lockPath_] = std::move(held);
        return ClaimResult::acquired(std::move(receipt));
    } catch (...) {
        fs::recordUnlock(descriptor.get());
        throw;
    }
}

// ---- Uncoordinated hosts

void ScreenCaptureKitOwnerLease::registerPotentialUncoordinatedHost(const std::string& socketPath,
                                                                    std::optional<std::int32_t> processIdentifier,
                                                                    std::optional<std::uint64_t> processStartIdentity,
                                                                    std::optional<std::string> buildIdentity) {
    // Affects claims that follow, in leases whose host source is this registry, as the
    // one-argument constructor sets up; a lock already held is not released.
    ScreenCaptureKitUncoordinatedHostRegistry::shared().registerHost(socketPath, processIdentifier, processStartIdentity,
                                                                      std::move(buildIdentity));
}

std::vector<ScreenCaptureKitOwnerLease::UncoordinatedHost> ScreenCaptureKitOwnerLease::registeredUncoordinatedHosts() {
    return ScreenCaptureKitUncoordinatedHostRegistry::shared().hosts();
}

// ---- The process-wide capability preparation

void ScreenCaptureKitOwnerLease::registerCurrentProcessCapability() {
    // Default registration step of a claim. It goes through the shared preparation object, so
    // separate leases in one process use the same one.
    ScreenCaptureKitCapabilityPreparation::shared().registerCurrentProcessCapability();
}

void ScreenCaptureKitOwnerLease::beginCurrentProcessCapabilityPreparation() {
    ScreenCaptureKitCapabilityPreparation::shared().beginCurrentProcessCapabilityPreparation();
}

void ScreenCaptureKitOwnerLease::awaitCurrentProcessCapabilityPreparation() {
    ScreenCaptureKitCapabilityPreparation::shared().awaitCurrentProcessCapabilityPreparation();
}

void ScreenCaptureKitOwnerLease::prepareCurrentProcessCapability(double timeoutSeconds) {
    ScreenCaptureKitCapabilityPreparation::shared().prepareCurrentProcessCapability(timeoutSeconds);
}

} // namespace tovik::automation
