#include "TovikAutomationKit/SnapshotStore/SnapshotStorageActor.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <new>
#include <string>

#include "Platform/Core/Bytes.hpp"
#include "Platform/Core/Error.hpp"
#include "Platform/Core/Files/AtomicWrite.hpp"
#include "Platform/Core/Files/FileRequirements.hpp"
#include "Platform/Core/Files/FileStatus.hpp"
#include "Platform/Core/Files/Path.hpp"
#include "Platform/Core/Files/RemoveTree.hpp"
#include "Platform/Core/Files/SafeOpen.hpp"
#include "Platform/Core/Files/SafeRead.hpp"
#include "Platform/Core/Json/Coding.hpp"
#include "TovikAutomationKit/SnapshotStore/SnapshotError.hpp"
#include "TovikAutomationKit/SnapshotStore/SnapshotPathValidator.hpp"
#include "TovikFoundation/SharedVocabulary/JSONCoding.hpp"
#include "TovikFoundation/SharedVocabulary/TovikError.hpp"

namespace tovik::automation {

namespace {

constexpr std::uint32_t kSnapshotLeaseFileMode = 0600;

// Only the version of a record, for one that does not read as a record of this version.
struct SnapshotRecordVersion {
    std::int64_t version = 0;
    void encode(platform::json::Encoder& encoder) const { encoder.object().encode("version", version); }
    static SnapshotRecordVersion decode(const platform::json::Decoder& decoder) {
        return SnapshotRecordVersion{decoder.object().decode<std::int64_t>("version")};
    }
};

bool snapshotEntryExists(const std::string& directory, std::string_view name) {
    return platform::fs::itemExists(platform::fs::join(directory, name));
}

} // namespace

void StoredSnapshotMutationLease::encode(platform::json::Encoder& encoder) const {
    auto object = encoder.object();
    object.encode("lease", lease);
    object.encode("state", state);
    object.encode("updatedAt", updatedAt);
}

StoredSnapshotMutationLease StoredSnapshotMutationLease::decode(const platform::json::Decoder& decoder) {
    auto object = decoder.object();
    StoredSnapshotMutationLease stored;
    stored.lease = object.decode<SnapshotMutationLease>("lease");
    stored.state = object.decode<State>("state");
    stored.updatedAt = object.decode<platform::Date>("updatedAt");
    return stored;
}

SnapshotStorageActor::RecordReading SnapshotStorageActor::readRecord(const platform::Bytes& bytes) {
    RecordReading reading;
    try {
        auto record = JSONCoding::makeDecoder().decode<UIAutomationSnapshot>(bytes);
        if (record.version() == UIAutomationSnapshot::currentVersion)
            reading.record.emplace(std::move(record));
        else
            reading.otherVersion = record.version();
        return reading;
    } catch (const platform::Error&) {
        // Another version may lay its record out otherwise: its "version" alone says so.
    }
    try {
        const auto found = JSONCoding::makeDecoder().decode<SnapshotRecordVersion>(bytes).version;
        if (found != UIAutomationSnapshot::currentVersion)
            reading.otherVersion = found;
    } catch (const platform::Error&) {
    }
    return reading;
}

SnapshotStorageActor::SnapshotStorageActor(std::shared_ptr<const platform::WallClock> wallClock,
                                           FileSeams seams)
    : wallClock_(std::move(wallClock)), seams_(std::move(seams)) {}

void SnapshotStorageActor::saveSnapshot(const std::string& snapshotId, const UIAutomationSnapshot& data,
                                        const std::string& at) {
    domain_.run([&] {
        const auto directory = SnapshotPathValidator::producerOwnedDirectChildURL(
            snapshotId, platform::fs::deletingLastPathComponent(platform::fs::standardizedPath(at)));
        if (!directory)
            throw SnapshotError::snapshotNotFound();
        auto directoryFd = platform::fs::openDirectory(*directory);
        const std::string name(SnapshotPathValidator::recordFileName);
        try {
            if (platform::fs::statusAt(directoryFd.get(), name).type != platform::fs::FileType::regular)
                throw SnapshotError::snapshotNotFound();
        } catch (const platform::PosixError& error) {
            if (error.errorNumber() != ENOENT)
                throw SnapshotError::snapshotNotFound();
        }
        const auto bytes = platform::bytesOf(JSONCoding::makeEncoder().encode(data));
        // Written, it would be removed as a bad record by the next load.
        if (static_cast<std::int64_t>(bytes.size()) > maximumRecordBytes)
            throw SnapshotError::storageError(
                "Snapshot '" + snapshotId + "' record of " + std::to_string(bytes.size()) +
                " bytes exceeds the " + std::to_string(maximumRecordBytes) + " bytes a record may hold");
        platform::fs::writeFileAtomicallyAt(directoryFd.get(), name, bytes);
    });
}

std::optional<UIAutomationSnapshot> SnapshotStorageActor::loadSnapshot(const std::string& snapshotId,
                                                                       const std::string& from) {
    return domain_.run([&]() -> std::optional<UIAutomationSnapshot> {
        const auto directory = SnapshotPathValidator::producerOwnedDirectChildURL(
            snapshotId, platform::fs::deletingLastPathComponent(platform::fs::standardizedPath(from)));
        if (!directory)
            return std::nullopt;
        const std::string name(SnapshotPathValidator::recordFileName);
        // Only what is a regular file by its name is opened, by one open that follows no link and
        // waits for no FIFO; everything after it, the removal of a bad record included, is about
        // the file that open found.
        platform::fs::UniqueFd directoryFd;
        // The record as it was examined, then as it was opened.
        platform::fs::FileStatus recordFile;
        try {
            directoryFd = platform::fs::openDirectory(*directory);
            recordFile = platform::fs::statusAt(directoryFd.get(), name);
        } catch (const platform::Error&) {
            return std::nullopt;
        }
        if (recordFile.type != platform::fs::FileType::regular)
            return std::nullopt;
        platform::fs::UniqueFd recordFd;
        if (seams_.beforeRecordOpen)
            seams_.beforeRecordOpen();
        try {
            recordFd = platform::fs::openAt(directoryFd.get(), name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK);
            recordFile = platform::fs::statusOf(recordFd.get(), name);
        } catch (const platform::Error&) {
            // Gone, swapped for a link (ELOOP), or no descriptor or memory to spare (EMFILE,
            // ENFILE, ENOMEM), no permission, a failing disk: none of it is the record's fault.
            return std::nullopt;
        }
        if (recordFile.type != platform::fs::FileType::regular)
            return std::nullopt;
        // Another process may have saved a good record, or planted a link, under the name since
        // it was read: only the very file that was read goes.
        const auto discard = [&] {
            (void)platform::fs::removeIfSameFile(directoryFd.get(), name, recordFile, seams_.recordRemoval);
        };
        bool oversized = recordFile.size > maximumRecordBytes;
        std::optional<platform::Bytes> bytes;
        if (!oversized) {
            try {
                bytes = platform::fs::readOpenFileCapped(recordFd.get(), maximumRecordBytes, name);
            } catch (const platform::PosixError& error) {
                // Grown past the bound while it was read: too large all the same. Any other
                // failure to read is this process's or the disk's.
                if (error.errorNumber() != EFBIG)
                    return std::nullopt;
                oversized = true;
            } catch (const platform::Error&) {
                return std::nullopt;
            } catch (const std::bad_alloc&) {
                return std::nullopt;
            }
        }
        if (seams_.afterRecordRead)
            seams_.afterRecordRead();
        if (oversized) {
            discard();
            return std::nullopt;
        }
        RecordReading reading;
        try {
            if (seams_.decodingRecord)
                seams_.decodingRecord();
            reading = readRecord(*bytes);
        } catch (const std::bad_alloc&) {
            // Out of memory while decoding: a failure to read, which a later load may not meet.
            return std::nullopt;
        } catch (const platform::Error&) {
            discard();
            return std::nullopt;
        }
        if (reading.isBad())
            discard();
        return std::move(reading.record);
    });
}

SnapshotMutationLease SnapshotStorageActor::beginMutation(const std::string& snapshotId,
                                                          const std::string& at) {
    return domain_.run([&] {
        if (!snapshotEntryExists(at, SnapshotPathValidator::recordFileName))
            throw SnapshotError::snapshotNotFound();
        SnapshotMutationLease lease{snapshotId, platform::UUID::random()};
        try {
            const StoredSnapshotMutationLease record{lease, StoredSnapshotMutationLease::State::pending,
                                                     wallClock_->now()};
            auto directoryFd = platform::fs::openDirectory(at);
            // Created where it stands: a temporary renamed without replacing needs a flag that
            // NFS and many FUSE file systems refuse. A failure after the file exists removes it
            // again (only while the name still names it), so no lease nobody holds blocks the
            // snapshot.
            if (!platform::fs::createFileInPlaceAt(directoryFd.get(), std::string(leaseFileName),
                                                   platform::bytesOf(JSONCoding::makeEncoder().encode(record)),
                                                   kSnapshotLeaseFileMode, seams_.leaseDirectorySync))
                throw TovikError::snapshotLeaseSpent(snapshotId);
        } catch (const TovikError&) {
            throw;
        } catch (const platform::Error& error) {
            if (snapshotEntryExists(at, leaseFileName))
                throw TovikError::snapshotLeaseSpent(snapshotId);
            throw SnapshotError::storageError("Could not reserve snapshot '" + snapshotId +
                                              "' for mutation: " + error.localizedDescription());
        }
        return lease;
    });
}

void SnapshotStorageActor::finishMutation(const SnapshotMutationLease& lease, bool requiresFreshObservation,
                                          const std::string& at) {
    domain_.run([&] {
        const auto& id = lease.snapshotId;
        if (!snapshotEntryExists(at, leaseFileName))
            throw SnapshotError::storageError("Mutation lease for snapshot '" + id +
                                              "' disappeared before completion");
        const std::string name(leaseFileName);
        platform::fs::UniqueFd directoryFd;
        StoredSnapshotMutationLease stored;
        try {
            directoryFd = platform::fs::openDirectory(at);
            stored = JSONCoding::makeDecoder().decode<StoredSnapshotMutationLease>(
                platform::fs::readFileCapped(directoryFd.get(), name, maximumLeaseBytes));
        } catch (const std::bad_alloc&) {
            throw SnapshotError::storageError("Mutation lease for snapshot '" + id +
                                              "' is unreadable; the snapshot remains blocked");
        } catch (const platform::Error&) {
            throw SnapshotError::storageError("Mutation lease for snapshot '" + id +
                                              "' is unreadable; the snapshot remains blocked");
        }
        if (stored.lease != lease)
            throw SnapshotError::storageError("Mutation lease for snapshot '" + id +
                                              "' changed before completion");
        if (stored.state == StoredSnapshotMutationLease::State::requiresFreshObservation)
            return;
        if (requiresFreshObservation) {
            try {
                const StoredSnapshotMutationLease consumed{
                    lease, StoredSnapshotMutationLease::State::requiresFreshObservation, wallClock_->now()};
                platform::fs::writeFileAtomicallyAt(
                    directoryFd.get(), name, platform::bytesOf(JSONCoding::makeEncoder().encode(consumed)));
            } catch (const platform::Error&) {
                throw SnapshotError::storageError("Could not finalize snapshot '" + id +
                                                  "' consumption; the snapshot remains blocked");
            }
            return;
        }
        if (::unlinkat(directoryFd.get(), name.c_str(), 0) != 0)
            throw SnapshotError::storageError("Could not release snapshot '" + id +
                                              "' mutation lease; the snapshot remains blocked");
    });
}

} // namespace tovik::automation
