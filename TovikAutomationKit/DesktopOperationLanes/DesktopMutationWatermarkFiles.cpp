#include "TovikAutomationKit/DesktopOperationLanes/DesktopMutationWatermarkFiles.hpp"

#include <cerrno>

#include "Platform/Core/Files/AtomicWrite.hpp"
#include "Platform/Core/Files/FileRequirements.hpp"
#include "Platform/Core/Files/FileStatus.hpp"
#include "Platform/Core/Files/Path.hpp"
#include "Platform/Core/Files/PrivateLockDirectory.hpp"
#include "Platform/Core/Files/SafeOpen.hpp"
#include "Platform/Core/Files/SafeRead.hpp"
#include "Platform/Core/Json/Coding.hpp"
#include "Platform/Core/Json/TaggedUnion.hpp"

namespace tovik::automation {

namespace fs = platform::fs;
namespace json = platform::json;
using Files = DesktopMutationWatermarkFiles;

namespace {

constexpr std::uint32_t kDirectoryMode = 0700;
constexpr std::uint32_t kFileMode = 0600;
constexpr std::uint32_t kGroupOrOtherWrite = 022;
// Far above anything this system writes (the ledger is pruned hourly); a larger entry is not
// one of ours and is treated as unreadable.
constexpr std::int64_t kLargestRecordBytes = 16 * 1024 * 1024;

const json::CoderOptions kCoder = json::CoderOptions::plain();

// The words of the store's lock faults; they reach callers as POSIX errors naming the lock file.
const fs::PrivateLockWording& watermarkLockWording() {
    static const auto* wording = new fs::PrivateLockWording{
        "Desktop mutation watermark lock failed during ", " of ", "Desktop mutation watermark directory is unsafe: ",
        "Desktop mutation watermark lock is not a regular file owned by the current user: ",
        "Timed out waiting for the desktop mutation watermark lock at "};
    return *wording;
}

// Opens `name` in `directory` as a directory without following a link and holds it to the
// rules of the store's directory; nothing when it does not exist.
std::optional<fs::UniqueFd> openCheckedSubdirectory(std::int32_t directory, const std::string& name,
                                                    const std::string& path, bool create) {
    fs::UniqueFd fd;
    try {
        fd = create ? fs::createDirectoryAt(directory, name, kDirectoryMode) : fs::openDirectoryAt(directory, name);
    } catch (const platform::PosixError& error) {
        if (!create && error.errorNumber() == ENOENT) return std::nullopt;
        if (error.errorNumber() == ELOOP || error.errorNumber() == ENOTDIR) {
            throw fs::UnsafeFileError(fs::FileCheckFailure::wrongType, path);
        }
        throw;
    }
    fs::require(fs::statusOf(fd.get(), path), fs::FileRequirements::userDirectory(kGroupOrOtherWrite), path);
    return fd;
}

} // namespace

// Records.

void Files::ScopedMark::encode(json::Encoder& encoder) const {
    auto object = encoder.object();
    object.encode("cutoffReferenceDateSeconds", cutoffReferenceDateSeconds);
    object.encode("generation", generation);
}

Files::ScopedMark Files::ScopedMark::decode(const json::Decoder& decoder) {
    auto object = decoder.object();
    return ScopedMark{object.decode<double>("cutoffReferenceDateSeconds"), object.decode<std::uint64_t>("generation")};
}

void Files::ScopedProcessMarks::encode(json::Encoder& encoder) const {
    auto object = encoder.object();
    object.encodeIfPresent("direct", direct);
    object.encodeIfPresent("aggregate", aggregate);
}

Files::ScopedProcessMarks Files::ScopedProcessMarks::decode(const json::Decoder& decoder) {
    auto object = decoder.object();
    return ScopedProcessMarks{object.decodeIfPresent<ScopedMark>("direct"),
                              object.decodeIfPresent<ScopedMark>("aggregate")};
}

void Files::LegacyShadow::encode(json::Encoder& encoder) const {
    auto object = encoder.object();
    object.encodeIfPresent("cutoffReferenceDateSeconds", cutoffReferenceDateSeconds);
    object.encode("completionGeneration", completionGeneration);
}

Files::LegacyShadow Files::LegacyShadow::decode(const json::Decoder& decoder) {
    auto object = decoder.object();
    return LegacyShadow{object.decodeIfPresent<double>("cutoffReferenceDateSeconds"),
                        object.decode<std::uint64_t>("completionGeneration")};
}

void Files::Record::encode(json::Encoder& encoder) const {
    auto object = encoder.object();
    object.encode("version", version);
    object.encode("cutoffReferenceDateSeconds", cutoffReferenceDateSeconds);
    object.encodeIfPresent("completionGeneration", completionGeneration);
}

Files::Record Files::Record::decode(const json::Decoder& decoder) {
    auto object = decoder.object();
    return Record{object.decode<std::int64_t>("version"), object.decode<double>("cutoffReferenceDateSeconds"),
                  object.decodeIfPresent<std::uint64_t>("completionGeneration")};
}

void Files::PendingMutationResolution::encode(json::Encoder& encoder) const {
    visit(platform::Overloaded{
        [&](const Completed& completed) {
            encoder.object().nestedObject("completed", [&](json::ObjectWriter& inner) {
                inner.encode("cutoffReferenceDateSeconds", completed.cutoffReferenceDateSeconds);
                inner.encode("completionGeneration", completed.completionGeneration);
            });
        },
        [&](const Canceled&) { json::encodeCase(encoder, "canceled"); },
    });
}

Files::PendingMutationResolution Files::PendingMutationResolution::decode(const json::Decoder& decoder) {
    const json::CaseReader reader(decoder, {"completed", "canceled"}, typeName);
    if (reader.caseName() == "canceled") return canceled();
    return completed(reader.inner().decode<double>("cutoffReferenceDateSeconds"),
                     reader.inner().decode<std::uint64_t>("completionGeneration"));
}

void Files::PendingMutationRecord::encode(json::Encoder& encoder) const {
    auto object = encoder.object();
    object.encode("version", version);
    object.encode("ownerProcessIdentifier", ownerProcessIdentifier);
    object.encodeIfPresent("ownerProcessStartIdentity", ownerProcessStartIdentity);
    object.encode("startedAtReferenceDateSeconds", startedAtReferenceDateSeconds);
    object.encodeIfPresent("target", target);
    object.encodeIfPresent("resolution", resolution);
}

Files::PendingMutationRecord Files::PendingMutationRecord::decode(const json::Decoder& decoder) {
    auto object = decoder.object();
    PendingMutationRecord record;
    record.version = object.decode<std::int64_t>("version");
    record.ownerProcessIdentifier = object.decode<std::int32_t>("ownerProcessIdentifier");
    record.ownerProcessStartIdentity = object.decodeIfPresent<std::uint64_t>("ownerProcessStartIdentity");
    record.startedAtReferenceDateSeconds = object.decode<double>("startedAtReferenceDateSeconds");
    record.target = object.decodeIfPresent<DesktopOperationScope>("target");
    record.resolution = object.decodeIfPresent<PendingMutationResolution>("resolution");
    return record;
}

void Files::ScopedLedger::encode(json::Encoder& encoder) const {
    auto object = encoder.object();
    object.encode("version", version);
    object.encodeIfPresent("aggregate", aggregate);
    object.encodeIfPresent("globalExclusive", globalExclusive);
    object.encode("processes", processes);
    object.encode("windows", windows);
    object.encode("legacyShadow", legacyShadow);
}

Files::ScopedLedger Files::ScopedLedger::decode(const json::Decoder& decoder) {
    auto object = decoder.object();
    ScopedLedger ledger;
    ledger.version = object.decode<std::int64_t>("version");
    ledger.aggregate = object.decodeIfPresent<ScopedMark>("aggregate");
    ledger.globalExclusive = object.decodeIfPresent<ScopedMark>("globalExclusive");
    ledger.processes = object.decode<std::map<std::string, ScopedProcessMarks>>("processes");
    ledger.windows = object.decode<std::map<std::string, ScopedMark>>("windows");
    ledger.legacyShadow = object.decode<LegacyShadow>("legacyShadow");
    return ledger;
}

// Names.

std::string Files::processKey(std::int32_t processIdentifier, std::uint64_t processStartIdentity) {
    return std::to_string(processIdentifier) + ":" + std::to_string(processStartIdentity);
}

std::string Files::windowKey(const WindowMutationIdentity& window) {
    return processKey(window.ownerProcessIdentifier, window.ownerProcessStartIdentity) + ":" +
           std::to_string(window.windowID);
}

std::string Files::pendingRecordFileName(const platform::UUID& id) { return id.uuidString() + ".json"; }

std::optional<platform::UUID> Files::pendingRecordID(const std::string& fileName) {
    const std::size_t dot = fileName.rfind('.');
    return platform::UUID::make(dot == std::string::npos ? fileName : fileName.substr(0, dot));
}

// Opening.

platform::PosixError Files::lockError(std::int32_t code, const std::string& directoryURL) {
    return platform::PosixError(code, "lock", fs::join(directoryURL, std::string(lockFileName)));
}

Files::LockDescriptor Files::openLockDescriptor(const std::string& directoryURL) {
    // The directory is checked and secured through the descriptor that the lock file and every
    // record are then opened relative to, so no link swapped in later can redirect them.
    try {
        fs::PrivateLockDirectory directory = fs::PrivateLockDirectory::prepare(directoryURL, watermarkLockWording());
        fs::UniqueFd lock = directory.openLockFile(std::string(lockFileName));
        return LockDescriptor{std::move(directory).takeDescriptor(), std::move(lock)};
    } catch (const fs::PrivateLockError& error) {
        // The creation of the directory fails as the creation; everything else names the lock.
        if (const auto* creation = error.as<fs::PrivateLockError::FileSystem>())
            throw platform::PosixError(creation->code, "mkdir", creation->path);
        throw lockError(error.errorNumber(), directoryURL);
    }
}

std::optional<fs::UniqueFd> Files::openPendingDirectory(std::int32_t directory, const std::string& directoryURL) {
    return openCheckedSubdirectory(directory, std::string(pendingDirectoryName),
                                   fs::join(directoryURL, std::string(pendingDirectoryName)), false);
}

fs::UniqueFd Files::createPendingDirectory(std::int32_t directory, const std::string& directoryURL) {
    return *openCheckedSubdirectory(directory, std::string(pendingDirectoryName),
                                    fs::join(directoryURL, std::string(pendingDirectoryName)), true);
}

// Reading and writing.

template <typename T>
platform::Bytes Files::encodeRecord(const T& record) {
    const std::string text = json::encode(record, kCoder);
    return platform::Bytes(text.begin(), text.end());
}

template <typename T>
void Files::write(std::int32_t directory, std::string_view name, const T& record) {
    fs::writeFileAtomicallyAt(directory, std::string(name), encodeRecord(record), kFileMode);
}

template <typename T>
Files::Read<T> Files::read(std::int32_t directory, std::string_view name) {
    platform::Bytes bytes;
    try {
        bytes = fs::readFileCapped(directory, std::string(name), kLargestRecordBytes);
    } catch (const platform::PosixError& error) {
        if (error.errorNumber() == ENOENT) return Read<T>{};
        return Read<T>{true, std::nullopt};
    }
    try {
        T record = json::decode<T>(bytes, kCoder);
        if (record.version != currentVersion) return Read<T>{true, std::nullopt};
        return Read<T>{true, std::move(record)};
    } catch (const platform::Error&) {
        return Read<T>{true, std::nullopt};
    }
}

#define TOVIK_WATERMARK_RECORD(T)                                                                            \
    template platform::Bytes Files::encodeRecord<Files::T>(const Files::T&);                                 \
    template void Files::write<Files::T>(std::int32_t, std::string_view, const Files::T&);                   \
    template Files::Read<Files::T> Files::read<Files::T>(std::int32_t, std::string_view);
TOVIK_WATERMARK_RECORD(Record)
TOVIK_WATERMARK_RECORD(PendingMutationRecord)
TOVIK_WATERMARK_RECORD(ScopedLedger)
#undef TOVIK_WATERMARK_RECORD

} // namespace tovik::automation
