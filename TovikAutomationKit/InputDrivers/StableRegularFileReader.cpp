/*
 * Returns a file's whole content only if the file looked the same before, during and after the
 * read. The path is examined by name, opened, and examined again through the descriptor; that
 * second status gives the fingerprint which later checks must match. The bytes are then read up to
 * the recorded size, the end is probed, and both descriptor and name are compared once more. A
 * mismatch or failure throws a `StableRegularFileReadError`, so partial content is not returned.
 */
#include "TovikAutomationKit/InputDrivers/StableRegularFileReader.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <vector>

#include "Platform/Core/Files/FileStatus.hpp"
#include "Platform/Core/Files/SafeOpen.hpp"
#include "Platform/Core/Files/SafeRead.hpp"

namespace tovik::automation {

namespace {

constexpr std::int64_t stableReadBufferBytes = 4096;
// Octal: the write bits of group and others.
constexpr std::uint32_t groupOrOtherWriteBits = 0022;

// What must stay the same for the bytes to be one file's whole content, all from one status.
struct StableFileFingerprint {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::uint32_t owner = 0;
    std::uint32_t mode = 0;
    std::uint64_t linkCount = 0;
    std::int64_t size = 0;
    // The change time backs up the modification time, which a program can set back after writing;
    // doing so still updates the change time.
    platform::fs::FileTimestamp modificationTime;
    platform::fs::FileTimestamp statusChangeTime;
    bool operator==(const StableFileFingerprint&) const = default;
};

StableFileFingerprint fingerprintOf(const platform::fs::FileStatus& status) {
    return StableFileFingerprint{status.device,
                                 status.inode,
                                 status.owner,
                                 status.mode,
                                 status.linkCount,
                                 status.size,
                                 status.modificationTime,
                                 status.statusChangeTime};
}

void requireSafeStableFile(const platform::fs::FileStatus& status, std::uint32_t expectedOwner,
                           const std::string& path) {
    // One link means no second name leads to the same file. The sign test also protects the later
    // cast of the size to an unsigned type.
    if (status.type != platform::fs::FileType::regular || status.owner != expectedOwner ||
        status.linkCount != 1 || status.size < 0 || (status.permissions & groupOrOtherWriteBits) != 0)
        throw StableRegularFileReadError::unsafeFile(path);
}

// One read of at most `count` bytes, retried while a signal interrupts it.
std::int64_t readStableChunk(std::int32_t fd, std::uint8_t* buffer, std::int64_t count,
                             const std::string& path) {
    for (;;) {
        try {
            // An empty result means interrupted and loops again; 0 is returned as the end of the
            // file, for the caller to judge.
            if (const auto got = platform::fs::readSome(fd, buffer, count, path))
                return *got;
        } catch (const platform::PosixError& error) {
            throw StableRegularFileReadError::readFailed(path, error.errorNumber());
        }
    }
}

} // namespace

StableRegularFileReader StableRegularFileReader::live() {
    return StableRegularFileReader{[](const platform::Url& url, std::int64_t maximumByteCount) {
        // The effective user is asked at each read, not when the reader is made.
        return readStableRegularFile(url, maximumByteCount, static_cast<std::uint32_t>(::geteuid()));
    }};
}

platform::Bytes StableRegularFileReader::readStableRegularFile(const platform::Url& at,
                                                               std::int64_t maximumByteCount,
                                                               std::uint32_t expectedOwner,
                                                               const std::function<void()>& afterRead) {
    if (maximumByteCount < 1)
        throw StableRegularFileReadError::invalidLimit();
    // A location that is not a file URL becomes an empty path and is refused below as unavailable.
    const std::string path = at.isFileURL() ? at.path() : std::string();
    // A name the system would cut at a NUL is not the name asked for.
    if (path.empty() || path.find('\0') != std::string::npos)
        throw StableRegularFileReadError::unavailable(path);

    platform::fs::FileStatus named;
    try {
        // Looking before opening lets a pipe or device found here be refused without an open,
        // which could itself wait or have effects.
        named = platform::fs::statusAt(platform::fs::atCurrentDirectory, path);
    } catch (const platform::PosixError&) {
        throw StableRegularFileReadError::unavailable(path);
    }
    requireSafeStableFile(named, expectedOwner, path);
    // A file of exactly the limit passes: with 4096, a size of 4096 is read and 4097 is refused.
    if (named.size > maximumByteCount)
        throw StableRegularFileReadError::oversized(path, maximumByteCount);

    platform::fs::UniqueFd fd;
    try {
        // The name may have changed since the lookup: O_NONBLOCK keeps the open from waiting on a
        // pipe, and O_NOFOLLOW makes a symbolic link in last place fail with ELOOP.
        fd = platform::fs::openAt(platform::fs::atCurrentDirectory, path, O_RDONLY | O_NONBLOCK | O_NOFOLLOW);
    } catch (const platform::PosixError& error) {
        if (error.errorNumber() == ELOOP)
            throw StableRegularFileReadError::unsafeFile(path);
        throw StableRegularFileReadError::readFailed(path, error.errorNumber());
    }
    platform::fs::FileStatus opened;
    try {
        opened = platform::fs::statusOf(fd.get(), path);
    } catch (const platform::PosixError& error) {
        throw StableRegularFileReadError::readFailed(path, error.errorNumber());
    }
    requireSafeStableFile(opened, expectedOwner, path);
    const StableFileFingerprint expected = fingerprintOf(opened);
    // Equality includes the size, which is how the limit checked on `named` also holds for
    // `opened`.
    if (fingerprintOf(named) != expected)
        throw StableRegularFileReadError::changedDuringRead(path);

    // The size was checked against the limit above, so the result is bounded by it.
    const std::int64_t size = opened.size;
    platform::Bytes bytes;
    bytes.reserve(static_cast<std::size_t>(size));
    // An empty file still gets a buffer of 1 byte, a file of 100 bytes gets 100 and larger ones
    // stop at 4096.
    std::vector<std::uint8_t> buffer(
        static_cast<std::size_t>(std::min(std::max<std::int64_t>(size, 1), stableReadBufferBytes)));
    const auto bufferBytes = static_cast<std::int64_t>(buffer.size());
    while (static_cast<std::int64_t>(bytes.size()) < size) {
        // A file of 10000 bytes is asked for in pieces of at most 4096, 4096 and 1808; a short
        // read only adds rounds.
        const std::int64_t wanted = std::min(size - static_cast<std::int64_t>(bytes.size()), bufferBytes);
        const std::int64_t got = readStableChunk(fd.get(), buffer.data(), wanted, path);
        // The end came before the recorded size, so the file has shrunk.
        if (got == 0)
            throw StableRegularFileReadError::changedDuringRead(path);
        bytes.insert(bytes.end(), buffer.begin(), buffer.begin() + got);
    }
    std::uint8_t extra = 0;
    // A byte past the recorded size means the file has grown. For an empty file this is the only
    // read.
    if (readStableChunk(fd.get(), &extra, 1, path) != 0)
        throw StableRegularFileReadError::changedDuringRead(path);

    // Runs before the last comparison, so a change made during the callback is still noticed.
    if (afterRead)
        afterRead();
    try {
        // The descriptor shows edits to the opened file; the name shows another file put in its
        // place, which the descriptor alone would miss.
        if (fingerprintOf(platform::fs::statusOf(fd.get(), path)) != expected ||
            fingerprintOf(platform::fs::statusAt(platform::fs::atCurrentDirectory, path)) != expected)
            throw StableRegularFileReadError::changedDuringRead(path);
    } catch (const platform::PosixError&) {
        // A status that can no longer be read counts as a change, for instance when the name has
        // been removed.
        throw StableRegularFileReadError::changedDuringRead(path);
    }
    return bytes;
}

} // namespace tovik::automation
