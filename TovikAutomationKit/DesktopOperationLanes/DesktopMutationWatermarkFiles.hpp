#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "Platform/Core/Bytes.hpp"
#include "Platform/Core/Error.hpp"
#include "Platform/Core/Files/UniqueFd.hpp"
#include "Platform/Core/Json/Decoder.hpp"
#include "Platform/Core/Json/Encoder.hpp"
#include "Platform/Core/PayloadEnum.hpp"
#include "Platform/Core/UUID.hpp"
#include "TovikAutomationKit/DesktopOperationLanes/DesktopOperationScope.hpp"

namespace tovik::automation {

// The on-disk state of the desktop mutation watermark, shared by every process of the user:
// the entry names, the record formats, and how the lock and the files are opened, read and
// written. Every record file carries "version": 1; anything else counts as unreadable.
struct DesktopMutationWatermarkFiles {
    static constexpr std::string_view lockFileName = "desktop-mutation-watermark.lock";
    static constexpr std::string_view watermarkFileName = "desktop-mutation-watermark.json";
    static constexpr std::string_view scopedLedgerFileName = "desktop-mutation-targets.json";
    static constexpr std::string_view pendingDirectoryName = "desktop-mutation-pending";
    static constexpr std::int64_t currentVersion = 1;

    // The latest completion cutoff and the highest generation merged into one mark.
    struct ScopedMark {
        double cutoffReferenceDateSeconds = 0;
        std::uint64_t generation = 0;
        friend bool operator==(const ScopedMark&, const ScopedMark&) = default;
        void encode(platform::json::Encoder& encoder) const;
        static ScopedMark decode(const platform::json::Decoder& decoder);
    };

    struct ScopedProcessMarks {
        std::optional<ScopedMark> direct;
        std::optional<ScopedMark> aggregate;
        friend bool operator==(const ScopedProcessMarks&, const ScopedProcessMarks&) = default;
        void encode(platform::json::Encoder& encoder) const;
        static ScopedProcessMarks decode(const platform::json::Decoder& decoder);
    };

    // What the legacy file held when a ledger-aware writer last wrote the ledger.
    struct LegacyShadow {
        std::optional<double> cutoffReferenceDateSeconds;
        std::uint64_t completionGeneration = 0;
        friend bool operator==(const LegacyShadow&, const LegacyShadow&) = default;
        void encode(platform::json::Encoder& encoder) const;
        static LegacyShadow decode(const platform::json::Decoder& decoder);
    };

    // The legacy (global) watermark file.
    struct Record {
        std::int64_t version = currentVersion;
        double cutoffReferenceDateSeconds = 0;
        std::optional<std::uint64_t> completionGeneration;
        friend bool operator==(const Record&, const Record&) = default;
        void encode(platform::json::Encoder& encoder) const;
        static Record decode(const platform::json::Decoder& decoder);
    };

    class PendingMutationResolution {
    public:
        struct Completed {
            double cutoffReferenceDateSeconds = 0;
            std::uint64_t completionGeneration = 0;
            friend bool operator==(const Completed&, const Completed&) = default;
        };
        struct Canceled {
            friend bool operator==(const Canceled&, const Canceled&) = default;
        };
        static PendingMutationResolution completed(double cutoffReferenceDateSeconds,
                                                   std::uint64_t completionGeneration) {
            return PendingMutationResolution(Completed{cutoffReferenceDateSeconds, completionGeneration});
        }
        static PendingMutationResolution canceled() { return PendingMutationResolution(Canceled{}); }

        static constexpr std::string_view typeName = "PendingMutationResolution";
        void encode(platform::json::Encoder& encoder) const;
        static PendingMutationResolution decode(const platform::json::Decoder& decoder);

        PLATFORM_PAYLOAD_ACCESSORS(PendingMutationResolution, Completed, Canceled)
    };

    // One begun mutation, in a file named after its identifier.
    struct PendingMutationRecord {
        std::int64_t version = currentVersion;
        std::int32_t ownerProcessIdentifier = 0;
        std::optional<std::uint64_t> ownerProcessStartIdentity;
        double startedAtReferenceDateSeconds = 0;
        // Absent: touches everything.
        std::optional<DesktopOperationScope> target;
        // Absent while the mutation runs.
        std::optional<PendingMutationResolution> resolution;
        friend bool operator==(const PendingMutationRecord&, const PendingMutationRecord&) = default;
        void encode(platform::json::Encoder& encoder) const;
        static PendingMutationRecord decode(const platform::json::Decoder& decoder);
    };

    // Completion marks per target.
    struct ScopedLedger {
        std::int64_t version = currentVersion;
        std::optional<ScopedMark> aggregate;
        std::optional<ScopedMark> globalExclusive;
        std::map<std::string, ScopedProcessMarks> processes;
        std::map<std::string, ScopedMark> windows;
        LegacyShadow legacyShadow;
        static ScopedLedger empty() { return ScopedLedger{}; }
        friend bool operator==(const ScopedLedger&, const ScopedLedger&) = default;
        void encode(platform::json::Encoder& encoder) const;
        static ScopedLedger decode(const platform::json::Decoder& decoder);
    };

    // The outcome of reading one record file.
    template <typename T>
    struct Read {
        bool exists = false;
        // Present when the file exists, decodes and has the current version.
        std::optional<T> value;
    };

    // "812:S" and "812:S:47", every number in decimal.
    static std::string processKey(std::int32_t processIdentifier, std::uint64_t processStartIdentity);
    static std::string windowKey(const WindowMutationIdentity& window);
    // The canonical upper-case identifier followed by ".json".
    static std::string pendingRecordFileName(const platform::UUID& id);
    // The identifier a pending entry's name spells before its extension, in either case.
    static std::optional<platform::UUID> pendingRecordID(const std::string& fileName);

    // The store's directory, created with missing parents (0700) and opened without following a
    // link, required to be the user's and not writable by group or others, then set to 0700,
    // and its lock file, opened (created 0600) without following a link, required to be a
    // single-link regular file of the user and set to 0600. The creation error of the
    // directory is thrown as it is; every other failure as `lockError` naming the lock file.
    struct LockDescriptor {
        platform::fs::UniqueFd directory;
        platform::fs::UniqueFd lock;
    };
    static LockDescriptor openLockDescriptor(const std::string& directoryURL);
    // The POSIX-domain error for `code`, with the lock file as its path.
    static platform::PosixError lockError(std::int32_t code, const std::string& directoryURL);

    // The existing pending directory of `directory`, held to the same rules as the store's
    // directory; nothing when there is none.
    static std::optional<platform::fs::UniqueFd> openPendingDirectory(std::int32_t directory,
                                                                      const std::string& directoryURL);
    // The pending directory, created 0700 when missing.
    static platform::fs::UniqueFd createPendingDirectory(std::int32_t directory, const std::string& directoryURL);

    // Compact JSON without null members.
    template <typename T>
    static platform::Bytes encodeRecord(const T& record);
    // Replaces `name` in `directory` in one step with a private file (mode 0600), so that the
    // lockless reader sees either the old or the new content.
    template <typename T>
    static void write(std::int32_t directory, std::string_view name, const T& record);
    // Reads `name` without following a link or blocking, as a regular file of bounded size.
    template <typename T>
    static Read<T> read(std::int32_t directory, std::string_view name);
};

} // namespace tovik::automation
