#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <limits>
#include <vector>

#include "Platform/Core/Error.hpp"
#include "Platform/Core/Files/FileLock.hpp"
#include "Platform/Core/Files/FileStatus.hpp"
#include "Platform/Core/Files/RemovableLockFile.hpp"
#include "Platform/Core/Files/SafeOpen.hpp"
#include "Platform/Core/Text/Text.hpp"
#include "TovikBridge/CodeSignatureTrustAndHostListener/TovikBridgeHostError.hpp"
#include "TovikBridge/CodeSignatureTrustAndHostListener/TovikBridgeHostSocketOwnership.hpp"

namespace tovik::bridge {

namespace {

using Self = TovikBridgeHostSocketOwnership;
using platform::fs::UniqueFd;

// A lease file is one short line; anything larger is not ours.
constexpr std::int64_t kMaximumLeaseBytes = 65536;
// Lease files found unlinked under their lock before the start gives up.
constexpr int kLeaseAttempts = 8;

std::string leasePathOf(const std::string& path) { return path + ".lock"; }

// Fields are separated by ASCII whitespace; the writer uses single spaces.
bool isSeparator(char character) {
    const auto byte = static_cast<unsigned char>(character);
    return byte < 0x80 && platform::text::isWhitespaceOrNewline(byte);
}

std::vector<std::string_view> fields(std::string_view text) {
    std::vector<std::string_view> result;
    std::size_t at = 0;
    while (at < text.size()) {
        while (at < text.size() && isSeparator(text[at])) ++at;
        const std::size_t start = at;
        while (at < text.size() && !isSeparator(text[at])) ++at;
        if (at > start) result.push_back(text.substr(start, at - start));
    }
    return result;
}

// Plain decimal digits only: no sign, no spaces, no overflow.
std::optional<std::uint64_t> unsignedDecimal(std::string_view text) {
    if (text.empty()) return std::nullopt;
    for (const char character : text) {
        if (character < '0' || character > '9') return std::nullopt;
    }
    std::uint64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc{} || end != text.data() + text.size()) return std::nullopt;
    return value;
}

bool isDecimalDigitOrSeparator(char character) { return (character >= '0' && character <= '9') || isSeparator(character); }

} // namespace

void Self::requireSocketFilePath(const std::string& path) {
    if (path.empty() || path.find('\0') != std::string::npos) {
        throw TovikBridgeHostError::systemCallFailed("bind", path, EINVAL);
    }
}

Self::SocketLease Self::acquireLease(const std::string& path, const std::function<void()>& betweenOpenAndLock) {
    requireSocketFilePath(path);
    const std::string leasePath = leasePathOf(path);
    // A holder that gives the lease up removes its file first: a lock taken on a file whose name
    // went meanwhile excludes nobody, so the name is opened again, as often as hosts keep giving
    // the lease up in between.
    for (int attempt = 0; attempt < kLeaseAttempts; ++attempt) {
        if (auto lease = acquireNamedLease(path, leasePath, betweenOpenAndLock)) return std::move(*lease);
    }
    throw TovikBridgeHostError::socketAlreadyOwned(path);
}

std::optional<Self::SocketLease> Self::acquireNamedLease(const std::string& path, const std::string& leasePath,
                                                        const std::function<void()>& betweenOpenAndLock) {
    bool created = true;
    UniqueFd fd;
    try {
        try {
            fd = platform::fs::openAt(platform::fs::atCurrentDirectory, leasePath, O_RDWR | O_NOFOLLOW | O_CREAT | O_EXCL,
                                      0600);
        } catch (const platform::PosixError& error) {
            if (error.errorNumber() != EEXIST) throw;
            created = false;
            fd = platform::fs::openAt(platform::fs::atCurrentDirectory, leasePath, O_RDWR | O_NOFOLLOW);
        }
    } catch (const platform::PosixError& error) {
        if (error.errorNumber() == ELOOP) throw TovikBridgeHostError::unsafeLeaseFile(leasePath);
        throw TovikBridgeHostError::systemCallFailed("open", leasePath, error.errorNumber());
    }

    platform::fs::FileStatus status;
    try {
        status = platform::fs::statusOf(fd.get(), leasePath);
    } catch (const platform::PosixError& error) {
        throw TovikBridgeHostError::systemCallFailed("fstat", leasePath, error.errorNumber());
    }
    // Its holder removed it since the open: it is opened again.
    if (status.type == platform::fs::FileType::regular && status.linkCount == 0) return std::nullopt;
    if (status.type != platform::fs::FileType::regular || status.owner != ::geteuid() || status.linkCount != 1) {
        throw TovikBridgeHostError::unsafeLeaseFile(leasePath);
    }

    if (betweenOpenAndLock) betweenOpenAndLock();
    try {
        // Not taken means another description holds it: a live host serves the path.
        if (!platform::fs::tryLock(fd.get(), platform::fs::LockMode::exclusive, leasePath)) {
            throw TovikBridgeHostError::socketAlreadyOwned(path);
        }
    } catch (const platform::PosixError& error) {
        throw TovikBridgeHostError::systemCallFailed("flock", leasePath, error.errorNumber());
    }
    if (!platform::fs::stillNamed(platform::fs::atCurrentDirectory, leasePath, fd.get())) {
        platform::fs::unlock(fd.get());
        return std::nullopt;
    }

    try {
        const auto snapshot = readLeaseMarker(fd.get(), path);
        if (!created && snapshot.is<LeaseMarkerSnapshot::Invalid>()) {
            throw TovikBridgeHostError::unsafeLeaseFile(leasePath);
        }
        if (::fchmod(fd.get(), 0600) != 0) throw TovikBridgeHostError::systemCallFailed("fchmod", leasePath, errno);
        std::optional<SocketIdentity> recorded;
        if (const auto* identity = snapshot.as<LeaseMarkerSnapshot::Identity>()) recorded = identity->identity;
        return SocketLease{std::move(fd), recorded};
    } catch (...) {
        // Held here: the lease this start made (still empty) goes again.
        giveUpLease(fd, path);
        throw;
    }
}

void Self::clearLeaseIdentity(std::int32_t fd, const std::string& path) {
    const std::string leasePath = leasePathOf(path);
    if (::ftruncate(fd, 0) != 0) throw TovikBridgeHostError::systemCallFailed("ftruncate", leasePath, errno);
    if (::fsync(fd) != 0) throw TovikBridgeHostError::systemCallFailed("fsync", leasePath, errno);
}

void Self::giveUpLease(UniqueFd& fd, const std::string& path) noexcept {
    if (!fd) return;
    // Only an empty lease goes: one that still records a socket tells the next host which
    // leftover socket it may replace. It goes while it is locked and only when the name still
    // stands for it, so a lease another host took since is never removed.
    try {
        struct stat status {};
        if (::fstat(fd.get(), &status) == 0 && status.st_size == 0) {
            const std::string leasePath = leasePathOf(path);
            if (platform::fs::stillNamed(platform::fs::atCurrentDirectory, leasePath, fd.get()))
                (void)::unlink(leasePath.c_str());
        }
    } catch (...) {
        // No memory for the name: the empty lease stays for the next host to take as it is.
    }
    // Closing the only descriptor of the lock gives the lease up.
    fd.reset();
}

void Self::recordLeaseIdentity(const SocketIdentity& identity, std::int32_t fd, const std::string& path) {
    const std::string leasePath = leasePathOf(path);
    const std::string record =
        std::string(leaseMarker) + " " + std::to_string(identity.device) + " " + std::to_string(identity.inode) + "\n";
    platform::fs::FileStatus status;
    try {
        status = platform::fs::statusOf(fd, leasePath);
    } catch (const platform::PosixError& error) {
        throw TovikBridgeHostError::systemCallFailed("fstat", leasePath, error.errorNumber());
    }
    // Only ever written into an empty file, so no reader can see two records run together.
    if (status.size != 0) throw TovikBridgeHostError::unsafeLeaseFile(leasePath);
    std::size_t written = 0;
    while (written < record.size()) {
        const ssize_t count = ::pwrite(fd, record.data() + written, record.size() - written, static_cast<off_t>(written));
        if (count < 0 && errno == EINTR) continue;
        // A write that takes nothing would loop for ever; report it as the failure it is.
        if (count <= 0) throw TovikBridgeHostError::systemCallFailed("pwrite", leasePath, count < 0 ? errno : EIO);
        written += static_cast<std::size_t>(count);
    }
    if (::fsync(fd) != 0) throw TovikBridgeHostError::systemCallFailed("fsync", leasePath, errno);
}

Self::LeaseMarkerSnapshot Self::readLeaseMarker(std::int32_t fd, const std::string& path) {
    const std::string leasePath = leasePathOf(path);
    platform::fs::FileStatus status;
    try {
        status = platform::fs::statusOf(fd, leasePath);
    } catch (const platform::PosixError& error) {
        throw TovikBridgeHostError::systemCallFailed("fstat", leasePath, error.errorNumber());
    }
    if (status.size < 1) return LeaseMarkerSnapshot::empty();
    if (status.size > kMaximumLeaseBytes) return LeaseMarkerSnapshot::invalid();

    std::string text(static_cast<std::size_t>(status.size), '\0');
    std::size_t read = 0;
    while (read < text.size()) {
        const ssize_t count = ::pread(fd, text.data() + read, text.size() - read, static_cast<off_t>(read));
        if (count < 0 && errno == EINTR) continue;
        if (count < 0) throw TovikBridgeHostError::systemCallFailed("pread", leasePath, errno);
        if (count == 0) return LeaseMarkerSnapshot::invalid();
        read += static_cast<std::size_t>(count);
    }
    if (!platform::text::isValidUTF8(text)) return LeaseMarkerSnapshot::invalid();

    std::optional<SocketIdentity> identity;
    bool tornLast = false;
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = text.find('\n', start);
        const bool last = end == std::string::npos;
        const std::string_view piece = std::string_view(text).substr(start, last ? std::string::npos : end - start);
        if (!piece.empty()) {
            if (const auto parsed = parseLeaseIdentity(piece)) {
                identity = parsed;
            } else if (last && isIncompleteLeaseRecord(piece)) {
                tornLast = true;
            } else {
                return LeaseMarkerSnapshot::invalid();
            }
        }
        if (last) break;
        start = end + 1;
    }
    if (identity) return LeaseMarkerSnapshot::identity(*identity);
    if (tornLast) return LeaseMarkerSnapshot::incomplete();
    return LeaseMarkerSnapshot::empty();
}

std::optional<Self::SocketIdentity> Self::parseLeaseIdentity(std::string_view line) {
    const auto parts = fields(line);
    if (parts.size() != 3 || parts[0] != leaseMarker) return std::nullopt;
    const auto device = unsignedDecimal(parts[1]);
    const auto inode = unsignedDecimal(parts[2]);
    if (!device || !inode) return std::nullopt;
    return SocketIdentity{*device, *inode};
}

bool Self::isIncompleteLeaseRecord(std::string_view line) {
    if (leaseMarker.starts_with(line)) return true;
    if (!line.starts_with(leaseMarker)) return false;
    const std::string_view rest = line.substr(leaseMarker.size());
    for (const char character : rest) {
        if (!isDecimalDigitOrSeparator(character)) return false;
    }
    const auto parts = fields(rest);
    if (parts.size() > 2) return false;
    for (const auto part : parts) {
        if (!unsignedDecimal(part)) return false;
    }
    return true;
}

} // namespace tovik::bridge
