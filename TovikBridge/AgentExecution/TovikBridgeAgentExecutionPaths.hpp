#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "Platform/Core/Files/UniqueFd.hpp"
#include "Platform/Core/Url.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeAgentExecutionTraceRequest.hpp"

namespace tovik::bridge {

// Where one agent run works: the private run root the requester prepared, held open, locked
// and pinned by the host for the whole run, and the coordination paths inside it. Every copy
// shares one custody. The host creates nothing but the operation receipt directory and removes
// nothing. Every failure is a pre-release error: `invalidRequest` for the bounds, otherwise
// `unsafeRunRoot` naming the path whose step failed.
struct TovikBridgeAgentExecutionPaths {
    // A file's identity on its file system (the device number is as wide as the platform's).
    struct Identity {
        std::uint64_t device = 0;
        std::uint64_t inode = 0;
        friend bool operator==(const Identity&, const Identity&) = default;
    };

    // Owns the run root's descriptor with its exclusive lock and, once provisioned, the open
    // operation receipt directory. Releasing (also on destruction) closes both and unlocks.
    class DirectoryCustody {
    public:
        DirectoryCustody(platform::fs::UniqueFd runRootDescriptor, Identity runRootIdentity);
        ~DirectoryCustody();
        DirectoryCustody(const DirectoryCustody&) = delete;
        DirectoryCustody& operator=(const DirectoryCustody&) = delete;

        // -1 once released.
        std::int32_t runRootDescriptor() const;
        Identity runRootIdentity() const { return runRootIdentity_; }
        // Absent until provisioning succeeds and again after release.
        std::optional<std::int32_t> operationReceiptDirectoryDescriptor() const;
        std::optional<Identity> operationReceiptDirectoryIdentity() const;

        void release();

    private:
        friend struct TovikBridgeAgentExecutionPaths;
        platform::fs::UniqueFd runRootDescriptor_;
        const Identity runRootIdentity_;
        mutable std::mutex lock_;
        platform::fs::UniqueFd operationReceiptDirectoryDescriptor_;
        std::optional<Identity> operationReceiptDirectoryIdentity_;
    };

    platform::Url runRoot;
    platform::Url coordinationReceipt;
    platform::Url acknowledgement;
    platform::Url operationReceiptDirectory;
    std::shared_ptr<DirectoryCustody> directoryCustody;

    // Checks the request's bounds and paths, then opens, locks and pins the run root, which must
    // hold none of the run's names yet. A run root another run holds fails at once.
    static TovikBridgeAgentExecutionPaths
    validateAndPrepare(const TovikBridgeAgentExecutionTraceRequest& request);

    // Creates the empty private "agent-operation-receipts" by renaming a fresh staging
    // directory into place, once both coordination files exist. Once per custody.
    void provisionOperationReceiptDirectoryBeforeRelease() const;

    // The last check before release: the run root, the operation receipt directory (still
    // empty) and both coordination files are still the ones this run prepared.
    void revalidateBeforeRelease() const;

private:
    // Called with the custody's lock held.
    bool revalidateRunRootLocked() const;

    static std::optional<Identity> privateDirectoryIdentity(std::int32_t descriptor);
    static std::optional<Identity> privateDirectoryIdentity(const std::string& path);
    static std::optional<Identity> privateDirectoryIdentity(std::int32_t at, const std::string& basename);
    static std::optional<Identity> ownedDirectoryIdentity(std::int32_t descriptor);
    static std::optional<Identity> ownedDirectoryIdentity(std::int32_t at, const std::string& basename);
    static bool isExactPrivateRegularFile(std::int32_t at, const std::string& basename);
    static bool isDirectoryEmpty(std::int32_t descriptor);
};

} // namespace tovik::bridge
