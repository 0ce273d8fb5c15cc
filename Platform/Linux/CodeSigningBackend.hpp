#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "Platform/Core/Bytes.hpp"
#include "Platform/Core/Time.hpp"
#include "Platform/Desktop/CodeSigningBackend.hpp"
#include "Platform/Desktop/Value.hpp"
#include "Platform/Linux/SigningConfiguration.hpp"

namespace platform::fs {
struct FileStatus;
} // namespace platform::fs

namespace platform::linux_ {

class CodeManifest;

// Code identity on Linux. The code of a process is the file open at /proc/<pid>/exe; its
// signature is the manifest beside the executable's path (see CodeManifest), trusted when its
// team certificate was issued by one of `anchors`.
//
// The boundary is the effective user: nothing is answered about another user's process, even
// where Linux would let the caller read it (root reads every /proc/<pid>/exe). Within one user
// the answers are only as strong as the user's own processes are trustworthy: a process of the
// same user can alter a signed one in memory (ptrace, a preloaded library) without changing
// the hash of its executable file.
//
// The hash of an executable file is kept, in this object only, by the file's identity (device,
// inode, size, modification and change times to the nanosecond), for the live hash and the
// static validity check alike: a file whose identity is unchanged is not hashed again, any
// change of identity hashes it afresh. A file changed within the last second is hashed every
// time, because a second change within the file system's timestamp granularity could keep its
// identity. A hash found equal to the hash its verified manifest signs is kept as verified: when
// the cache is full, the others go first, so a crowd of files nobody signed (any process of the
// user can make them) never pushes out the hash of a signed program, which would cost that
// program a whole hash at its next check; among verified ones (copies of a signed program are
// as easy to make) the one used longest ago goes. One hash is kept per file: a new version of a
// file replaces what was kept of the last.
class CodeSigningBackend final : public codesign::Backend {
public:
    // No executable larger than this is hashed: it answers nothing, as an unreadable one does.
    // A sparse file of terabytes costs nothing to make and hours to hash; every program of this
    // system, built with sanitizers and debug information, stays far below it.
    static constexpr std::int64_t largestHashedFileBytes = std::int64_t{4} << 30;

    // Hashes the whole file open at a descriptor (its path names it in errors).
    using FileHasher = std::function<Bytes(std::int32_t fd, const std::string& path)>;

    // Without anchors every validity check fails. `clock` tells how old a file's last change
    // is; `hashFile` (codeHashOfFile when empty) hashes a file the cache does not know.
    explicit CodeSigningBackend(std::vector<Bytes> anchors = configuredAnchorKeys(),
        std::shared_ptr<const WallClock> clock = WallClock::system(), FileHasher hashFile = {});

    std::optional<codesign::Code> copySelf() override;
    std::optional<codesign::Code> copyGuest(std::int32_t pid) override;
    std::optional<codesign::Code> copyGuestWithToken(std::span<const std::uint8_t> token) override;
    std::optional<codesign::StaticCode> copyStaticCode(const codesign::Code& code) override;
    std::optional<codesign::StaticCode> createStaticCode(const std::string& path) override;
    std::optional<Value> copySigningInformation(const codesign::StaticCode& code) override;
    bool checkValidity(const codesign::StaticCode& code, std::uint32_t flags,
        const std::optional<codesign::Requirement>& requirement) override;
    bool checkValidity(const codesign::Code& code, const std::optional<codesign::Requirement>& requirement) override;
    std::optional<Bytes> liveHash(std::int32_t pid) override;
    std::optional<Bytes> liveHash(std::span<const std::uint8_t> token) override;
    bool knowsLiveHash(std::span<const std::uint8_t> token) override;

private:
    struct FileKey {
        std::uint64_t device = 0;
        std::uint64_t inode = 0;
        std::int64_t size = 0;
        std::int64_t modificationNanoseconds = 0;
        std::int64_t changeNanoseconds = 0;
        bool operator==(const FileKey&) const = default;
    };
    struct FileKeyHash {
        std::size_t operator()(const FileKey& key) const noexcept;
    };
    struct KeptHash {
        Bytes hash;
        // Equal to the hash of a manifest that verified.
        bool verified = false;
        // When it was last kept or answered, counted in uses of the cache.
        std::uint64_t lastUse = 0;
    };

    // The identity of a file of `status` whose hash may be kept: nothing for a file that is not
    // regular or too large to be hashed.
    static std::optional<FileKey> keyOf(const fs::FileStatus& status);

    // The hash of the code `code` runs, when that generation still runs.
    std::optional<Bytes> liveHashOf(const codesign::Code& code);
    // The same for a generation the caller has just found current.
    std::optional<Bytes> hashOfCurrent(const codesign::Code& code);
    // Whether some file's hash is kept: a check of code whose hash is not is worth a thread.
    bool knowsAnyHash();
    // The hash of the regular file open at `fd`, from the cache when its identity is known;
    // nothing when it is not a regular file. Throws PosixError when a read fails.
    std::optional<Bytes> hashOfFile(std::int32_t fd, const std::string& path);
    // Marks the kept hashes equal to `signedHash`, which a verified manifest signs, as verified.
    void keepAsVerified(const Bytes& signedHash);
    bool satisfies(const std::optional<codesign::Requirement>& requirement, const CodeManifest& manifest) const;
    // Whether the file open at `fd` has the size `manifest` signs, read from its status alone.
    static bool hasSignedSize(std::int32_t fd, const std::string& path, const CodeManifest& manifest);
    // The same for the file that the current generation `code` runs.
    bool runsSignedSize(const codesign::Code& code, const CodeManifest& manifest);

    const std::vector<Bytes> anchors_;
    const std::shared_ptr<const WallClock> clock_;
    const FileHasher hashFile_;
    std::mutex cacheMutex_;
    // Hashes of executable files by identity, one per file; only ever grows up to a bound, then
    // drops the unverified ones, or the verified one used longest ago when they alone fill it.
    std::unordered_map<FileKey, KeptHash, FileKeyHash> hashCache_;
    std::uint64_t uses_ = 0;
};

// The information dictionary of the manifest beside the executable at `executablePath`, read
// without any validation (as the platform reads a tool's embedded information list). Nothing
// when there is no readable manifest for that executable.
std::optional<Value> unvalidatedInformationDictionary(const std::string& executablePath);

} // namespace platform::linux_
