#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Core/Error.hpp"
#include "Platform/Core/PayloadEnum.hpp"
#include "TovikAutomationKit/ScreenCaptureKitCapture/ScreenCaptureKitOwnerLeaseRecords.hpp"

namespace tovik::automation {

// Why this process could not obtain or keep the ScreenCaptureKit owner lease, or register its
// capability. Its localized description is its message. The cases keep the order of the
// ownership diagnostic's kinds.
class LeaseError : public platform::Error {
public:
    struct FileSystem {
        std::string operation;
        std::string path;
        std::string message;
        bool operator==(const FileSystem&) const = default;
    };
    struct SystemCall {
        std::string operation;
        std::string path;
        std::int32_t code = 0;
        bool operator==(const SystemCall&) const = default;
    };
    struct UnsafeDirectory {
        std::string path;
        bool operator==(const UnsafeDirectory&) const = default;
    };
    struct UnsafeLockFile {
        std::string path;
        bool operator==(const UnsafeLockFile&) const = default;
    };
    struct InvalidOwnerIdentity {
        std::string reason;
        bool operator==(const InvalidOwnerIdentity&) const = default;
    };
    struct InvalidOwnerReceipt {
        std::string path;
        std::string reason;
        bool operator==(const InvalidOwnerReceipt&) const = default;
    };
    struct OwnedByAnotherProcess {
        std::string path;
        ScreenCaptureKitOwnerLeaseOwnerReceipt receipt;
        bool operator==(const OwnedByAnotherProcess&) const = default;
    };
    struct UncoordinatedProcesses {
        std::vector<ScreenCaptureKitOwnerLeaseUncoordinatedProcess> processes;
        bool operator==(const UncoordinatedProcesses&) const = default;
    };
    struct UncoordinatedHosts {
        std::vector<ScreenCaptureKitOwnerLeaseUncoordinatedHost> hosts;
        bool operator==(const UncoordinatedHosts&) const = default;
    };
    struct PreparationTimedOut {
        double seconds = 0;
        bool operator==(const PreparationTimedOut&) const = default;
    };

    static LeaseError fileSystem(std::string operation, std::string path, std::string message) {
        return LeaseError(FileSystem{std::move(operation), std::move(path), std::move(message)});
    }
    static LeaseError systemCall(std::string operation, std::string path, std::int32_t code) {
        return LeaseError(SystemCall{std::move(operation), std::move(path), code});
    }
    static LeaseError unsafeDirectory(std::string path) { return LeaseError(UnsafeDirectory{std::move(path)}); }
    static LeaseError unsafeLockFile(std::string path) { return LeaseError(UnsafeLockFile{std::move(path)}); }
    static LeaseError invalidOwnerIdentity(std::string reason) {
        return LeaseError(InvalidOwnerIdentity{std::move(reason)});
    }
    static LeaseError invalidOwnerReceipt(std::string path, std::string reason) {
        return LeaseError(InvalidOwnerReceipt{std::move(path), std::move(reason)});
    }
    static LeaseError ownedByAnotherProcess(std::string path, ScreenCaptureKitOwnerLeaseOwnerReceipt receipt) {
        return LeaseError(OwnedByAnotherProcess{std::move(path), std::move(receipt)});
    }
    static LeaseError uncoordinatedProcesses(std::vector<ScreenCaptureKitOwnerLeaseUncoordinatedProcess> processes) {
        return LeaseError(UncoordinatedProcesses{std::move(processes)});
    }
    static LeaseError uncoordinatedHosts(std::vector<ScreenCaptureKitOwnerLeaseUncoordinatedHost> hosts) {
        return LeaseError(UncoordinatedHosts{std::move(hosts)});
    }
    static LeaseError preparationTimedOut(double seconds) { return LeaseError(PreparationTimedOut{seconds}); }

    PLATFORM_PAYLOAD_ACCESSORS(LeaseError, FileSystem, SystemCall, UnsafeDirectory, UnsafeLockFile,
                               InvalidOwnerIdentity, InvalidOwnerReceipt, OwnedByAnotherProcess,
                               UncoordinatedProcesses, UncoordinatedHosts, PreparationTimedOut)

public:
    std::optional<std::string> errorDescription() const override;
};

} // namespace tovik::automation
