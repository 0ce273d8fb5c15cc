/*
 * Ties a live process to the exact file it runs, so that a later look at the same peer or at a
 * spawned child can be compared with the first. Both captures first settle which process
 * generation they mean and then go through `pinnedExecutable`, which reads the path and digest,
 * runs the caller's code hash check and reads path and generation once more. `capturePeer` answers
 * `unauthenticatedPeer` while it compares the peer's recorded facts, and
 * `executableIdentityChanged` once the process or its file is in question. `revalidatePeer` is a
 * fresh capture, so it hashes the whole file again.
 */
#include "TovikBridge/AgentExecution/TovikBridgeAgentExecutionExecutable.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string_view>

#include "Platform/Core/Crypto/Hex.hpp"
#include "Platform/Core/Crypto/SHA256.hpp"
#include "Platform/Core/Error.hpp"
#include "Platform/Core/Files/FileStatus.hpp"
#include "Platform/Core/Files/SafeOpen.hpp"
#include "Platform/Core/Text/Text.hpp"
#include "Platform/Desktop/Backends.hpp"
#include "Platform/Desktop/ProcessBackend.hpp"
#include "TovikAutomationKit/AutomationVocabulary/SystemIdentityResolver.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeAgentExecutionPreReleaseError.hpp"
#include "TovikBridge/PeerAndCodeIdentity/TovikBridgeCodeSignatureIdentity.hpp"

namespace tovik::bridge {

namespace {

using PreRelease = TovikBridgeAgentExecutionPreReleaseError;

// The longest canonical path an executable identity may carry, in bytes (a NUL would follow).
constexpr std::size_t executableCanonicalPathLimit = 1023;
// Inclusive: a file of 1'073'741'824 bytes is still hashed, one of 1'073'741'825 is refused before
// its first byte is read.
constexpr std::int64_t executableHashMaximumBytes = 1'073'741'824;
constexpr std::size_t executableHashChunkBytes = 65'536;
constexpr std::string_view agentCommandLineBundleIdentifier = "app.tovik.tovik";

// A process number can be reused after its process ends; the start identity tells the two holders
// apart. Nothing is returned for a process that cannot be looked up, and nothing compares unequal
// to a known start.
std::optional<std::uint64_t> executableStartIdentity(std::int32_t processIdentifier) {
    return automation::SystemIdentityResolver::processStartIdentity(processIdentifier);
}

} // namespace

std::optional<std::string> TovikBridgeAgentExecutionExecutable::string(std::span<const char> buffer) {
    std::size_t length = 0;
    // The bound is tested before the byte, so a buffer without a NUL is read to its end and no
    // further.
    while (length < buffer.size() && buffer[length] != '\0')
        ++length;
    std::string text(buffer.data(), length);
    // Only the bytes before the NUL are judged: "/ok", NUL, 0xFF gives "/ok", while a 0xFF before
    // the NUL gives nothing.
    if (!platform::text::isValidUTF8(text))
        return std::nullopt;
    return text;
}

std::optional<std::string> TovikBridgeAgentExecutionExecutable::canonicalPath(const std::string& path) {
    // A NUL would cut the path short and resolve some other, shorter one.
    if (path.find('\0') != std::string::npos)
        return std::nullopt;
    // With a null second argument `realpath` allocates the result with `malloc`, hence the `free`
    // deleter. It also needs the path to exist, so a missing file has no canonical path.
    const std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(path.c_str(), nullptr), &std::free);
    if (!resolved)
        return std::nullopt;
    const std::size_t length = std::strlen(resolved.get());
    // The limit is on the resolved path, not on the argument: a short link to a path of 1024 bytes
    // is refused.
    if (length > executableCanonicalPathLimit)
        return std::nullopt;
    return string(std::span<const char>(resolved.get(), length));
}

std::optional<std::string>
TovikBridgeAgentExecutionExecutable::canonicalProcessPath(std::int32_t processIdentifier) {
    if (processIdentifier < 1)
        return std::nullopt;
    const auto reported = platform::process::backend()->executablePath(processIdentifier);
    if (!reported || reported->empty())
        return std::nullopt;
    const auto text = string(std::span<const char>(reported->data(), reported->size()));
    if (!text)
        return std::nullopt;
    // Resolving the reported path again proves that the name still exists, which is what turns a
    // removed executable into nothing.
    return canonicalPath(*text);
}

std::string TovikBridgeAgentExecutionExecutable::stableExecutableSHA256(const std::string& path) {
    platform::fs::UniqueFd file;
    try {
        // `O_NOFOLLOW` refuses a link as the last component only; links in earlier components are
        // followed, which is why callers here pass a path that is already canonical.
        file = platform::fs::openAt(AT_FDCWD, path, O_RDONLY | O_NOFOLLOW);
    } catch (const platform::PosixError&) {
        // One error number stands for each failure to open, so a missing file and a final link
        // look the same to the caller.
        throw platform::PosixError(EACCES, "open", path);
    }

    // The status comes from the open descriptor, so the rules are applied to the very file whose
    // bytes are read below, whatever the name leads to by then.
    const platform::fs::FileStatus first = platform::fs::statusOf(file.get(), path);
    const std::uint32_t user = ::geteuid();
    // 0022 selects the write bits of group and others: 0755 leaves 0 and passes, 0775 leaves 0020
    // and is refused. A link count of 1 means that no second name leads to the same bytes.
    const bool acceptable = first.type == platform::fs::FileType::regular &&
                            (first.owner == 0 || first.owner == user) && first.linkCount == 1 &&
                            first.size >= 1 && first.size <= executableHashMaximumBytes &&
                            (first.mode & 0022) == 0;
    if (!acceptable)
        throw platform::PosixError(EPERM, "stat", path);

    platform::crypto::SHA256 hasher;
    std::array<std::uint8_t, executableHashChunkBytes> chunk{};
    for (;;) {
        const ssize_t count = ::read(file.get(), chunk.data(), chunk.size());
        if (count < 0) {
            // An interrupted read delivered nothing, so repeating it neither skips nor doubles
            // bytes in the digest.
            if (errno == EINTR)
                continue;
            throw platform::PosixError(errno == 0 ? EIO : errno, "read", path);
        }
        if (count == 0)
            break;
        // A read may fill less than the chunk; the bytes after `count` are left over from an
        // earlier round and must stay out of the digest.
        hasher.update(std::span<const std::uint8_t>(chunk.data(), static_cast<std::size_t>(count)));
    }

    const platform::fs::FileStatus second = platform::fs::statusOf(file.get(), path);
    std::optional<platform::fs::FileStatus> named;
    try {
        named = platform::fs::statusAt(AT_FDCWD, path);
    } catch (const platform::PosixError&) {
        named.reset();
    }
    // Size and both times catch a write into the open file; the look-up by name catches a file
    // that was renamed or replaced, which the descriptor alone would not show. A name that no
    // longer resolves counts as changed too.
    const bool unchanged = second.sameFile(first) && second.size == first.size &&
                           second.modificationTime == first.modificationTime &&
                           second.statusChangeTime == first.statusChangeTime && named &&
                           named->sameFile(first);
    if (!unchanged)
        throw platform::PosixError(ESTALE, "read", path);
    return platform::crypto::hexEncode(hasher.finalize());
}

namespace {

// The executable of one process generation, read twice around the code identity's validation:
// its canonical path, the digest of that file and the validated code hash, which must be
// `expectedHash`. Any failure is `executableIdentityChanged`.
TovikBridgeAgentExecutionExecutable
pinnedExecutable(std::int32_t processIdentifier, std::uint64_t start, const std::string& expectedHash,
                 const std::function<std::optional<std::string>(const std::string& path)>& validatedHash) {
    using Executable = TovikBridgeAgentExecutionExecutable;
    const auto path = Executable::canonicalProcessPath(processIdentifier);
    if (!path)
        throw PreRelease::executableIdentityChanged();
    std::string digest;
    try {
        digest = Executable::stableExecutableSHA256(*path);
    } catch (const platform::PosixError&) {
        throw PreRelease::executableIdentityChanged();
    }
    const auto validated = validatedHash(*path);
    if (!validated || *validated != expectedHash)
        throw PreRelease::executableIdentityChanged();
    // An exec keeps the process number but changes the path, and a reused number changes the start
    // identity, so both are read again after the slow hashing and validation.
    if (Executable::canonicalProcessPath(processIdentifier) != path ||
        executableStartIdentity(processIdentifier) != start)
        throw PreRelease::executableIdentityChanged();
    return Executable{processIdentifier, start, *path, std::move(digest), *validated};
}

} // namespace

TovikBridgeAgentExecutionExecutable
TovikBridgeAgentExecutionExecutable::capturePeer(const TovikBridgePeer& peer) {
    if (peer.bundleIdentifier != agentCommandLineBundleIdentifier)
        throw PreRelease::unauthenticatedPeer();
    if (peer.userIdentifier != static_cast<std::uint32_t>(::geteuid()))
        throw PreRelease::unauthenticatedPeer();
    if (!peer.liveIdentity)
        throw PreRelease::unauthenticatedPeer();
    const TovikBridgeLivePeerIdentity& live = *peer.liveIdentity;
    const auto audit = live.auditIdentity();
    if (!audit)
        throw PreRelease::unauthenticatedPeer();
    // The start in the peer record is optional; a missing one is unequal to the live one and is
    // refused here.
    if (live.processIdentifier != peer.processIdentifier ||
        peer.processStartIdentity != live.processStartIdentity)
        throw PreRelease::unauthenticatedPeer();
    if (!peer.codeSignatureHash || peer.codeSignatureHash->empty())
        throw PreRelease::unauthenticatedPeer();
    const auto liveHash = TovikBridgeCodeSignatureIdentity::liveCodeSignatureHash(*audit);
    // The hash is compared as text with lower-case digits, so the same hash in capitals does not
    // match.
    if (!liveHash || platform::crypto::hexEncode(*liveHash) != *peer.codeSignatureHash)
        throw PreRelease::unauthenticatedPeer();

    const std::int32_t pid = peer.processIdentifier;
    const std::uint64_t start = live.processStartIdentity;
    // The facts compared so far may describe a process that has since ended; this asks for the
    // start identity now. From here on a refusal means a changed executable, not a wrong peer.
    if (pid < 1 || executableStartIdentity(pid) != start)
        throw PreRelease::executableIdentityChanged();
    return pinnedExecutable(pid, start, *peer.codeSignatureHash, [&](const std::string& executablePath) {
        return TovikBridgeCodeSignatureIdentity::validatedCodeSignatureHash(*audit, start, executablePath);
    });
}

TovikBridgeAgentExecutionExecutable
TovikBridgeAgentExecutionExecutable::captureChild(std::int32_t processIdentifier,
                                                  const TovikBridgeAgentExecutionExecutable& expected) {
    if (processIdentifier < 1)
        throw PreRelease::executableIdentityChanged();
    // A child has no earlier record to compare with, so its generation is read here once and then
    // held fixed for the validation and the second reading.
    const auto start = executableStartIdentity(processIdentifier);
    if (!start)
        throw PreRelease::executableIdentityChanged();
    auto child = pinnedExecutable(processIdentifier, *start, expected.codeSignatureHash,
                                  [&](const std::string& executablePath) {
                                      return TovikBridgeCodeSignatureIdentity::validatedCodeSignatureHash(
                                          processIdentifier, *start, executablePath);
                                  });
    // A child has its own process number and start, so the whole records cannot be compared. The
    // code hash is left out because `pinnedExecutable` has already required it to equal
    // `expected`'s.
    if (child.path != expected.path || child.sha256 != expected.sha256)
        throw PreRelease::executableIdentityChanged();
    return child;
}

void TovikBridgeAgentExecutionExecutable::revalidatePeer(
    const TovikBridgePeer& peer, const TovikBridgeAgentExecutionExecutable& expected) {
    // Compares all five fields, process number and start included, so another process running the
    // same file is refused too.
    if (capturePeer(peer) != expected)
        throw PreRelease::executableIdentityChanged();
}

} // namespace tovik::bridge
