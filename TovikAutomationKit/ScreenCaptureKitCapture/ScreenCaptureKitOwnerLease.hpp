#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Core/PayloadEnum.hpp"
#include "Platform/Core/Url.hpp"
#include "TovikAutomationKit/ScreenCaptureKitCapture/LeaseError.hpp"
#include "TovikAutomationKit/ScreenCaptureKitCapture/ScreenCaptureKitOwnerLeaseRecords.hpp"

namespace tovik::automation {

// Which of the user's processes may use ScreenCaptureKit: the first coordinating process that
// claims the lease owns it for the rest of its life, and every other is refused with an error
// naming the owner. Ownership is an exclusive open-file-description lock on one lock file in the
// user's private temporary directory ("app.tovik.sckit-owner.lock"), whose content is the
// owner's receipt. Before it claims, the lease insists that coordination is proven: no bridge
// host was reported as uncoordinated and no potential host runs without a capability marker
// (the census of ScreenCaptureKitProcessCapabilityRegistry). The first claim in a process takes
// the lock; later ones answer the receipt already held. A claim never waits for another owner.
//
// The lock is an OFD lock, never a classic record lock (closing any descriptor of the file, the
// probe's own included, would drop that) and never `flock` (which another process's probe
// cannot see). Its holder keeps the descriptor for the life of the process; the file is never
// removed. Every check failure is an error: the lease never fails open.
//
// The file-security and identity helpers are shared with the capability registry.
class ScreenCaptureKitOwnerLease {
public:
    using OwnerReceipt = ScreenCaptureKitOwnerLeaseOwnerReceipt;
    using UncoordinatedProcess = ScreenCaptureKitOwnerLeaseUncoordinatedProcess;
    using UncoordinatedHost = ScreenCaptureKitOwnerLeaseUncoordinatedHost;
    using ProcessStartIdentityProvider = std::function<std::optional<std::uint64_t>(std::int32_t)>;
    using ErrorMaker = std::function<LeaseError(std::string reason)>;

    // Who this process is as an owner: its generation and exactly one executable identity, the
    // code-signature hash when its code has one, otherwise the build identity.
    struct OwnerIdentity {
        std::int32_t processIdentifier = 0;
        std::uint64_t processStartIdentity = 0;
        std::optional<std::string> buildIdentity;
        std::optional<std::string> codeSignatureHash;

        // Computed afresh for this process; throws LeaseError::invalidOwnerIdentity when its
        // generation or both identities are unavailable.
        static OwnerIdentity current();

        friend bool operator==(const OwnerIdentity&, const OwnerIdentity&) = default;
    };

    class ClaimResult {
    public:
        struct Acquired {
            OwnerReceipt receipt;
            bool operator==(const Acquired&) const = default;
        };
        struct AlreadyOwnedByCurrentProcess {
            OwnerReceipt receipt;
            bool operator==(const AlreadyOwnedByCurrentProcess&) const = default;
        };
        static ClaimResult acquired(OwnerReceipt receipt) { return ClaimResult(Acquired{std::move(receipt)}); }
        static ClaimResult alreadyOwnedByCurrentProcess(OwnerReceipt receipt) {
            return ClaimResult(AlreadyOwnedByCurrentProcess{std::move(receipt)});
        }
        PLATFORM_PAYLOAD_ACCESSORS(ClaimResult, Acquired, AlreadyOwnedByCurrentProcess)

    public:
        // The payload of either case.
        const OwnerReceipt& receipt() const {
            return visit([](const auto& c) -> const OwnerReceipt& { return c.receipt; });
        }
    };

    // The lease at `lockURL` for this process: its owner identity (a failure to compute it is
    // this constructor's failure), the live start identities of the process seam, this
    // process's capability registration, and the census and host registry of the real places.
    explicit ScreenCaptureKitOwnerLease(const platform::Url& lockURL);
    ScreenCaptureKitOwnerLease(const platform::Url& lockURL, OwnerIdentity ownerIdentity,
                               ProcessStartIdentityProvider processStartIdentity, std::function<void()> registerProcessCapability,
                               std::function<std::vector<UncoordinatedProcess>()> uncoordinatedProcesses,
                               std::function<std::vector<UncoordinatedHost>()> uncoordinatedHosts);

    // Takes the lease, or answers the receipt this process already holds; throws LeaseError.
    // Synchronous: it runs the census and never waits for another owner.
    ClaimResult claim() const;

    // Refuses ownership while a reported host (first) or a potential host process stands in the
    // way (the first step of a claim, and the check of the capability preparation).
    void validateNoUncoordinatedOwners() const;

    const std::string& lockPath() const { return lockPath_; }
    const OwnerIdentity& ownerIdentity() const { return ownerIdentity_; }

    // "app.tovik.sckit-owner.lock" in the user's private temporary directory. Throws LeaseError
    // when that directory cannot be had.
    static platform::Url defaultLockURL();
    // The capability marker directory ("app.tovik.sckit-aware" beside the lock).
    static platform::Url processCapabilityDirectoryURL();
    // Offered to callers of prepareCurrentProcessCapability; nothing applies it by itself.
    static constexpr double defaultProcessCapabilityPreparationTimeoutSeconds = 8.0;

    // The receipt of whoever holds the lock at `lockURL` now; nothing when nobody does.
    static std::optional<OwnerReceipt> currentOwnerReceiptIfHeld(const platform::Url& lockURL);

    // Records a bridge host that cannot coordinate, by its standardized socket path (an empty
    // one is ignored; a later record of the same path replaces the earlier). Never removed.
    static void registerPotentialUncoordinatedHost(const std::string& socketPath,
                                                   std::optional<std::int32_t> processIdentifier,
                                                   std::optional<std::uint64_t> processStartIdentity,
                                                   std::optional<std::string> buildIdentity);
    // The recorded hosts, by socket path.
    static std::vector<UncoordinatedHost> registeredUncoordinatedHosts();

    // ---- The capability preparation of this process generation (the process-wide one of
    // ScreenCaptureKitCapabilityPreparation).
    // Registers this process's capability marker.
    static void registerCurrentProcessCapability();
    // Starts the shared preparation (or finds it started) and returns at once.
    static void beginCurrentProcessCapabilityPreparation();
    // Waits for the shared preparation (a suspension) and rethrows its failure.
    static void awaitCurrentProcessCapabilityPreparation();
    // The same for at most `timeoutSeconds`; then LeaseError::preparationTimedOut.
    static void prepareCurrentProcessCapability(double timeoutSeconds);

    // ---- Helpers shared with the capability registry.
    // The user's private temporary directory ($XDG_RUNTIME_DIR when private, else the user's own
    // directory under `sharedBase`, else, when that name is not the user's own, the one under
    // `home` or the home of the user database; platform::fs::userTemporaryDirectory); throws
    // LeaseError when it cannot be had: a linked, foreign or shared directory is never used.
    static std::string canonicalUserTemporaryDirectory(const std::string& sharedBase = "/tmp",
                                                       const std::optional<std::string>& home = std::nullopt);
    // This process's identity, computed once per process (a forked child computes its own).
    static OwnerIdentity currentOwnerIdentity();
    // "sha256:" and the digest of the running executable (/proc/self/exe, which a rebuilt or
    // replaced file on disk does not change); nothing when it cannot be named.
    static std::optional<std::string> currentExecutableBuildIdentity();
    // The same of the file at `path`, read in pieces of at most 1 MiB.
    static std::string executableBuildIdentity(const std::string& path);
    // Both empty after trimming, or either longer than 1024 bytes: `error(reason)`.
    static void validateExecutableIdentity(const std::optional<std::string>& buildIdentity,
                                           const std::optional<std::string>& codeSignatureHash, const ErrorMaker& error);
    // Creates the lock's directory (0700 when new) and requires a real directory of the
    // effective user granting nothing to group or others; its mode is never changed.
    static void prepareLockDirectory(const std::string& path);
    // A freshly opened lock file: a single-link regular file of the effective user, set to 0600,
    // and still the file its path names.
    static void secureAndValidateLockFile(std::int32_t descriptor, const std::string& path);
    // An open lock file: still a single-link 0600 regular file of the effective user, and the
    // one its path names.
    static void validateHeldDescriptor(std::int32_t descriptor, const std::string& path);
    // Replaces the file's content by `receipt` in the bridge's coding (1 to 4096 bytes).
    template <typename Receipt>
    static void persist(const Receipt& receipt, std::int32_t descriptor, const std::string& path) {
        persistEncoded(encodedReceipt(receipt, path), descriptor, path);
    }

private:
    template <typename Receipt> static std::string encodedReceipt(const Receipt& receipt, const std::string& path);
    static void persistEncoded(const std::string& encoded, std::int32_t descriptor, const std::string& path);
    [[noreturn]] static void encodingFailed(const std::string& path, const std::exception_ptr& error);

    void validateOwnerIdentity() const;
    static std::optional<OwnerReceipt> currentProcessHeldReceipt(const std::string& path);
    static std::optional<OwnerReceipt> currentOwnerReceiptIfHeld(const std::string& path,
                                                                 const ProcessStartIdentityProvider& processStartIdentity);
    static OwnerReceipt readValidatedReceipt(std::int32_t descriptor, const std::string& path,
                                             const ProcessStartIdentityProvider& processStartIdentity);
    ClaimResult acquire() const;

    std::string lockPath_;
    OwnerIdentity ownerIdentity_;
    ProcessStartIdentityProvider processStartIdentity_;
    std::function<void()> registerProcessCapability_;
    std::function<std::vector<UncoordinatedProcess>()> uncoordinatedProcesses_;
    std::function<std::vector<UncoordinatedHost>()> uncoordinatedHosts_;
};

template <typename Receipt>
std::string ScreenCaptureKitOwnerLease::encodedReceipt(const Receipt& receipt, const std::string& path) {
    try {
        return platform::json::encode(receipt, platform::json::CoderOptions::bridge());
    } catch (...) {
        encodingFailed(path, std::current_exception());
    }
}

} // namespace tovik::automation
