/*
 * Checks and writes the lock file behind the ScreenCaptureKit owner lease, and reports failures as
 * LeaseError. Directory and file must belong to the effective user and be closed to group and
 * others. The file is judged through its open descriptor and its path together, so that both are
 * known to mean the same file. The functions keep no state of their own; persistEncoded does not
 * repeat the checks and relies on a writable descriptor from its caller.
 */
#include "TovikAutomationKit/ScreenCaptureKitCapture/ScreenCaptureKitOwnerLease.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "Platform/Core/Files/FileStatus.hpp"
#include "Platform/Core/Files/Path.hpp"
#include "Platform/Core/Files/SafeOpen.hpp"
#include "Platform/Core/Files/UniqueFd.hpp"
#include "Platform/Core/Files/UserDirectories.hpp"

namespace tovik::automation {

namespace {

namespace fs = platform::fs;

// Any of these bits on the directory refuses it: 0755 leaves 055, while 0700 leaves 0.
constexpr std::uint32_t kLeaseGroupAndOtherBits = 077;
constexpr std::uint32_t kLeaseFileMode = 0600;
constexpr std::size_t kLeaseReceiptLimit = 4096;

// `fstat` or `lstat` as the lease reports them: the error number of a failed call.
template <typename F> std::optional<fs::FileStatus> leaseStatus(F read, int& error) {
    // The error number is written only on failure, and exceptions other than PosixError pass
    // through.
    try {
        return read();
    } catch (const platform::PosixError& failure) {
        error = failure.errorNumber();
        return std::nullopt;
    }
}

std::optional<fs::FileStatus> leaseDescriptorStatus(std::int32_t descriptor, int& error) {
    return leaseStatus([&] { return fs::statusOf(descriptor); }, error);
}

std::optional<fs::FileStatus> leasePathStatus(const std::string& path, int& error) {
    return leaseStatus([&] { return fs::statusAt(fs::atCurrentDirectory, path); }, error);
}

// A regular file of the effective user with a single link.
bool isUserRegularFile(const fs::FileStatus& status) {
    return status.type == fs::FileType::regular && status.owner == fs::effectiveUserID() && status.linkCount == 1;
}

// The descriptor's file is a private single-link regular file and the path (not followed) names
// exactly that file with one link: a link at the path describes itself and fails here.
bool namesPrivateLockFile(const fs::FileStatus& descriptor, const fs::FileStatus& path) {
    // The mode must be exactly 0600. If the path is deleted and recreated, the held file has no
    // links left and fails; if another file is renamed over it, the same happens.
    return isUserRegularFile(descriptor) && descriptor.permissions == kLeaseFileMode && descriptor.sameFile(path) &&
           path.linkCount == 1;
}

} // namespace

std::string
ScreenCaptureKitOwnerLease::canonicalUserTemporaryDirectory(const std::string& sharedBase,
                                                            const std::optional<std::string>& home) {
    try {
        return fs::standardizedPath(fs::userTemporaryDirectory(sharedBase, home));
    } catch (const fs::UnsafeFileError& error) {
        throw LeaseError::unsafeDirectory(error.path());
    } catch (const platform::PosixError& error) {
        throw LeaseError::fileSystem("prepare directory", error.path(), error.localizedDescription());
    }
}

void ScreenCaptureKitOwnerLease::prepareLockDirectory(const std::string& path) {
    const std::string directory = fs::standardizedPath(fs::deletingLastPathComponent(fs::standardizedPath(path)));
    try {
        (void)fs::createDirectories(directory, 0700);
    } catch (const platform::Error& error) {
        // Something that is not a directory in its place is judged below, as an unsafe directory.
        int ignored = 0;
        if (!leasePathStatus(directory, ignored))
            throw LeaseError::fileSystem("prepare directory", directory, error.localizedDescription());
    }
    int error = 0;
    const auto status = leasePathStatus(directory, error);
    if (!status) throw LeaseError::systemCall("inspect directory", directory, error);
    // The status describes a link itself, so a link to a directory is refused too. A directory
    // with wider permissions is refused, not tightened.
    if (status->type != fs::FileType::directory || status->owner != fs::effectiveUserID() ||
        (status->permissions & kLeaseGroupAndOtherBits) != 0)
        throw LeaseError::unsafeDirectory(directory);
}

// Repeats the check on a held file without changing it. A failed status call also counts as an
// unsafe lock file, and its error number is dropped.
void ScreenCaptureKitOwnerLease::validateHeldDescriptor(std::int32_t descriptor, const std::string& path) {
    int error = 0;
    const auto held = leaseDescriptorStatus(descriptor, error);
    const auto named = held ? leasePathStatus(path, error) : std::nullopt;
    if (!held || !named || !namesPrivateLockFile(*held, *named)) throw LeaseError::unsafeLockFile(path);
}

void ScreenCaptureKitOwnerLease::secureAndValidateLockFile(std::int32_t descriptor, const std::string& path) {
    int error = 0;
    const auto opened = leaseDescriptorStatus(descriptor, error);
    if (!opened) throw LeaseError::systemCall("inspect", path, error);
    // Ownership and type come before the mode change, so a file that fails them is left untouched.
    if (!isUserRegularFile(*opened)) throw LeaseError::unsafeLockFile(path);
    if (::fchmod(descriptor, kLeaseFileMode) != 0) throw LeaseError::systemCall("secure", path, errno);
    // Read again because the first status still holds the mode from before fchmod.
    const auto secured = leaseDescriptorStatus(descriptor, error);
    if (!secured) throw LeaseError::systemCall("verify", path, error);
    const auto named = leasePathStatus(path, error);
    if (!named) throw LeaseError::systemCall("verify path", path, error);
    if (!namesPrivateLockFile(*secured, *named)) throw LeaseError::unsafeLockFile(path);
}

// Always throws, turning the encoder's exception into a LeaseError that names the path.
void ScreenCaptureKitOwnerLease::encodingFailed(const std::string& path, const std::exception_ptr& error) {
    throw LeaseError::fileSystem("encode receipt", path, platform::localizedDescriptionOf(error));
}

void ScreenCaptureKitOwnerLease::persistEncoded(const std::string& encoded, std::int32_t descriptor,
                                                const std::string& path) {
    // Checked before truncation, so a refused receipt leaves the old content in place. 4096 bytes
    // still pass, 4097 do not.
    if (encoded.empty() || encoded.size() > kLeaseReceiptLimit)
        throw LeaseError::invalidOwnerIdentity("the encoded owner receipt is too large");
    // Without this, a shorter receipt would keep the tail of a longer old one.
    if (::ftruncate(descriptor, 0) != 0) throw LeaseError::systemCall("truncate receipt", path, errno);
    std::size_t written = 0;
    // pwrite may store only part: after 100 of 300 bytes, the next round writes 200 at offset 100.
    while (written < encoded.size()) {
        const ssize_t count =
            ::pwrite(descriptor, encoded.data() + written, encoded.size() - written, static_cast<off_t>(written));
        if (count < 0 && errno == EINTR) continue;
        // A count of 0 sets no errno, so EIO stands in; going on could loop forever.
        if (count <= 0) throw LeaseError::systemCall("write receipt", path, count < 0 ? errno : EIO);
        written += static_cast<std::size_t>(count);
    }
    if (::fsync(descriptor) != 0) throw LeaseError::systemCall("persist receipt", path, errno);
}

} // namespace tovik::automation
