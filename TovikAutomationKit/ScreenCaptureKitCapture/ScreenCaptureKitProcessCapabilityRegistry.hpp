#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Platform/Core/Json/Coding.hpp"
#include "Platform/Core/Url.hpp"
#include "Platform/Desktop/CodeSigningBackend.hpp"
#include "TovikAutomationKit/ScreenCaptureKitCapture/ScreenCaptureKitOwnerLease.hpp"

namespace tovik::automation {

// Every process of the system that may use ScreenCaptureKit announces that it coordinates
// through the owner lease by holding a capability marker: a file in the user's private temporary
// directory named after its generation ("app.tovik.sckit-aware/app.tovik.sckit-aware.<pid>.<start>"),
// holding a receipt of its code identity and locked by it for the rest of its life. Before the
// lease is claimed, a census of the user's processes picks out the potential hosts of the system
// (by signing identifier, executable name or application bundle identifier); one that cannot
// prove coordination through a live, locked, matching marker makes the claim fail. A
// registration also deletes the markers of generations that have ended.
//
// The marker lock is an open-file-description write lock; the census tests it with F_OFD_GETLK
// on a read-only descriptor and the sweep takes a read lock of its own before deleting, which
// conflicts with a holder's write lock just the same. Every fixed place is a parameter
// defaulting to the real one.
class ScreenCaptureKitProcessCapabilityRegistry {
public:
    using OwnerIdentity = ScreenCaptureKitOwnerLease::OwnerIdentity;
    using UncoordinatedProcess = ScreenCaptureKitOwnerLease::UncoordinatedProcess;
    using ProcessIdentifiers = std::function<std::vector<std::int32_t>()>;

    // The content of a marker. Absent optionals are left out of the JSON.
    struct ProcessCapabilityReceipt {
        std::int64_t formatVersion = 1;
        std::int32_t processIdentifier = 0;
        std::uint64_t processStartIdentity = 0;
        std::optional<std::string> buildIdentity;
        std::optional<std::string> codeSignatureHash;
        std::optional<std::string> signingIdentifier;
        std::optional<std::string> teamIdentifier;

        void encode(platform::json::Encoder& encoder) const;
        static ProcessCapabilityReceipt decode(const platform::json::Decoder& decoder);
        friend bool operator==(const ProcessCapabilityReceipt&, const ProcessCapabilityReceipt&) = default;
    };

    struct CodeSignatureIdentity {
        std::optional<std::string> signingIdentifier;
        std::optional<std::string> teamIdentifier;
        // Lower-case hexadecimal of the code directory hash.
        std::optional<std::string> codeSignatureHash;
        friend bool operator==(const CodeSignatureIdentity&, const CodeSignatureIdentity&) = default;
    };

    struct ProcessInspectionKey {
        std::int32_t processIdentifier = 0;
        std::uint64_t processStartIdentity = 0;
        std::string executablePath;
        friend bool operator==(const ProcessInspectionKey&, const ProcessInspectionKey&) = default;
        friend auto operator<=>(const ProcessInspectionKey&, const ProcessInspectionKey&) = default;
    };

    // What one census found of a process: a conflict when it is a potential host without proof.
    struct ProcessCensusRow {
        ProcessInspectionKey key;
        std::optional<UncoordinatedProcess> conflict;
        friend bool operator==(const ProcessCensusRow&, const ProcessCensusRow&) = default;
    };
    using Inspector = std::function<std::optional<ProcessCensusRow>(std::int32_t)>;

    // "app.tovik.sckit-aware" in the user's private temporary directory; throws LeaseError when
    // that directory cannot be had.
    static platform::Url directoryURL();

    // Publishes this process's marker in `directory`, sweeping stale ones first; a process that
    // already registered there only re-checks its held marker. Throws LeaseError.
    static void register_(const OwnerIdentity& ownerIdentity, const platform::Url& directory,
                          const std::optional<CodeSignatureIdentity>& signatureIdentity);

    // The potential hosts among the processes that cannot prove they coordinate, by process
    // identifier; the owner itself is not inspected. Throws LeaseError only when the process
    // table cannot be read.
    static std::vector<UncoordinatedProcess> liveUncoordinatedProcesses(const OwnerIdentity& excluding);
    static std::vector<UncoordinatedProcess> liveUncoordinatedProcesses(const OwnerIdentity& excluding,
                                                                        const std::string& directory,
                                                                        const ProcessIdentifiers& processIdentifiers);

    // Deletes the unlocked markers of ended generations in `directory`; every per-marker failure
    // is absorbed, only the directory's own checks and its listing fail.
    static void removeStaleMarkers(const std::string& directory, const std::optional<std::string>& excludingPath);

    // Runs `inspect` over the candidates (positive, not `excluding`, first occurrence) on up to two
    // threads, joined before it returns; at most two inspections run at a time in the process.
    // The inspector sees the caller's task-local values. A worker no thread can be started for
    // fails the census once the workers already started are joined: LeaseError
    // "enumerate processes" for want of a thread, the allocation failure itself for want of memory.
    static std::vector<ProcessCensusRow> collectProcessCensus(const std::vector<std::int32_t>& processIdentifiers,
                                                              std::optional<std::int32_t> excluding,
                                                              const Inspector& inspect);

    // One process: ignored (of another user, gone), clean, or a conflict.
    static std::optional<ProcessCensusRow> inspectProcess(std::int32_t processIdentifier, const std::string& directory);

    static std::optional<CodeSignatureIdentity> currentCodeSignatureIdentity();
    static std::optional<CodeSignatureIdentity> codeSignatureIdentity(std::int32_t processIdentifier);
    static std::optional<CodeSignatureIdentity> codeSignatureIdentity(const platform::codesign::StaticCode& code);

    static bool isPotentialTovikProcess(const std::string& executablePath,
                                        const std::optional<std::string>& signingIdentifier);
    static bool unsignedMainBundleIsScreenCaptureKitHost(const std::string& executablePath);

    // The marker's receipt; nothing for a file of the wrong size or a short read. Throws the
    // decoding error for a receipt that does not decode.
    static std::optional<ProcessCapabilityReceipt> readReceipt(std::int32_t descriptor);
    // Whether the running process matches every identity the receipt names; `executablePath` is
    // the file whose bytes a build identity is checked against.
    static bool buildMatches(const ProcessCapabilityReceipt& receipt, const std::string& executablePath,
                             const std::optional<CodeSignatureIdentity>& signature);

    // Through the process seam. The path drops the kernel's " (deleted)" suffix of a replaced
    // executable.
    static std::vector<std::int32_t> allProcessIdentifiers();
    static std::optional<std::uint32_t> userIdentifier(std::int32_t processIdentifier);
    static std::optional<std::string> executablePath(std::int32_t processIdentifier);

    // The marker file name of a generation.
    static std::string markerName(std::int32_t processIdentifier, std::uint64_t processStartIdentity);

private:
    struct ProcessInspection {
        std::optional<CodeSignatureIdentity> signature;
        bool isPotentialHost = false;
    };
    static std::pair<ProcessInspectionKey, ProcessInspection>
    processInspection(std::int32_t processIdentifier, std::uint64_t processStartIdentity,
                      const std::string& executablePath);
    static bool markerProves(const std::string& markerPath, const ProcessInspectionKey& key,
                             const ProcessInspection& inspection);
    static void forgetInspectionsOutside(const std::vector<ProcessCensusRow>& rows);
};

} // namespace tovik::automation
