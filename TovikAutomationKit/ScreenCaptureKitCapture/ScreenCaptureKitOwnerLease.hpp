#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "Platform/Core/PayloadEnum.hpp"
#include "Platform/Core/Url.hpp"

namespace tovik::automation {

// The content of the lock file: who holds the lease. The only format is 1.
struct ScreenCaptureKitOwnerLeaseOwnerReceipt {
    std::int64_t formatVersion = 1;
    std::int32_t processIdentifier = 0;
    std::uint64_t processStartIdentity = 0;
    std::optional<std::string> buildIdentity;
    std::optional<std::string> codeSignatureHash;

    friend bool operator==(const ScreenCaptureKitOwnerLeaseOwnerReceipt&, const ScreenCaptureKitOwnerLeaseOwnerReceipt&) = default;
};

// The process-wide ScreenCaptureKit owner lease. This host carries no ScreenCaptureKit
// coordination yet: registration has nothing to record, and preparation and claims refuse at once
// so no caller takes ownership as established.
class ScreenCaptureKitOwnerLease {
public:
    using OwnerReceipt = ScreenCaptureKitOwnerLeaseOwnerReceipt;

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

    explicit ScreenCaptureKitOwnerLease(const platform::Url& lockURL);

    // Throws `TovikError::notImplemented`: without coordination no claim can be proven safe.
    ClaimResult claim();

    // "app.tovik.sckit-owner.lock" in the user's temporary directory.
    static platform::Url defaultLockURL();

    static void registerCurrentProcessCapability();
    // Throws `TovikError::notImplemented`.
    static void awaitCurrentProcessCapabilityPreparation();

    const std::string& lockPath() const { return lockPath_; }

private:
    std::string lockPath_;
};

} // namespace tovik::automation
