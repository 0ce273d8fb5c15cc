#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "TovikBridge/PeerAndCodeIdentity/TovikBridgePeer.hpp"

namespace tovik::bridge {

// The one executable file an agent run trusts, as read from a live process: its generation,
// the canonical path of its executable, the digest of that file's bytes and its code directory
// hash. Every capture reads the path and the generation twice around the checks, so a process
// that ends or is replaced meanwhile is refused rather than described with a mix of two
// processes' facts.
struct TovikBridgeAgentExecutionExecutable {
    std::int32_t processIdentifier = 0;
    std::uint64_t processStartIdentity = 0;
    std::string path;
    // 64 lower-case hexadecimal digits.
    std::string sha256;
    // 40 lower-case hexadecimal digits.
    std::string codeSignatureHash;

    friend bool operator==(const TovikBridgeAgentExecutionExecutable&,
                           const TovikBridgeAgentExecutionExecutable&) = default;

    // The bytes up to the first NUL (all of them when there is none) as UTF-8 text; nothing
    // when they are not valid UTF-8.
    static std::optional<std::string> string(std::span<const char> buffer);

    // Every link, "." and ".." resolved; nothing when resolution fails, when the path holds a
    // NUL, or when the result is longer than 1023 bytes.
    static std::optional<std::string> canonicalPath(const std::string& path);

    // The canonical path of the executable the kernel reports for the process. A file removed
    // since the process started is reported with a " (deleted)" suffix, which names nothing,
    // so a replaced executable has no canonical process path.
    static std::optional<std::string> canonicalProcessPath(std::int32_t processIdentifier);

    // SHA-256 of a single-link regular file of the super-user or the effective user, 1 byte to
    // 1 GiB, writable by nobody else, read while its identity stays the same. Throws
    // platform::PosixError: EACCES when it cannot be opened (a final link included), EPERM
    // when it breaks a rule, ESTALE when it changed while it was read, or the read's own error.
    static std::string stableExecutableSHA256(const std::string& path);

    // The executable of the exact authenticated command-line generation. Throws the pre-release
    // errors `unauthenticatedPeer` (not that generation) and `executableIdentityChanged` (its
    // process or file cannot be pinned).
    static TovikBridgeAgentExecutionExecutable capturePeer(const TovikBridgePeer& peer);

    // The executable of a spawned child that has not been reaped, which must be `expected`'s
    // file; any failure is `executableIdentityChanged`.
    static TovikBridgeAgentExecutionExecutable
    captureChild(std::int32_t processIdentifier, const TovikBridgeAgentExecutionExecutable& expected);

    // The peer still runs exactly `expected`: `capturePeer`'s errors pass through, any
    // difference is `executableIdentityChanged`.
    static void revalidatePeer(const TovikBridgePeer& peer,
                               const TovikBridgeAgentExecutionExecutable& expected);
};

} // namespace tovik::bridge
