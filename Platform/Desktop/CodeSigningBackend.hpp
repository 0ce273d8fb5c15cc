#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "Platform/Core/Bytes.hpp"
#include "Platform/Desktop/CodeRequirement.hpp"
#include "Platform/Desktop/Value.hpp"

namespace platform::codesign {

// The keys of a signing-information dictionary.
inline constexpr std::string_view kSecCodeInfoIdentifier = "kSecCodeInfoIdentifier";
inline constexpr std::string_view kSecCodeInfoTeamIdentifier = "kSecCodeInfoTeamIdentifier";
inline constexpr std::string_view kSecCodeInfoUnique = "kSecCodeInfoUnique";
inline constexpr std::string_view kSecCodeInfoMainExecutable = "kSecCodeInfoMainExecutable";
inline constexpr std::string_view kSecCodeInfoPList = "kSecCodeInfoPList";
inline constexpr std::string_view kSecCodeInfoEntitlementsDict = "kSecCodeInfoEntitlementsDict";

// Validity-check flags. Only the executable itself is sealed here, so skipping the validation
// of other resources changes nothing. Skipping the executable's validation checks the signature
// and its size without reading a byte of the executable: it proves no more than that the file
// could be the signed one, and costs nothing however large it is.
inline constexpr std::uint32_t kSecCSDefaultFlags = 0;
inline constexpr std::uint32_t kSecCSDoNotValidateExecutable = 2;
inline constexpr std::uint32_t kSecCSDoNotValidateResources = 4;

// The code running in one process generation (id, start in clock ticks after boot, boot id),
// always of the caller's effective user. Every question about it first checks that the
// generation still runs: a reused process id never answers for the code object.
struct Code {
    std::int32_t processIdentifier = 0;
    std::uint64_t startTicks = 0;
    std::array<std::uint8_t, 16> bootID{};

    bool operator==(const Code&) const = default;
};

// An executable file on disk together with its signature (the manifest beside it). Nothing is
// read when it is made: every question reads the files afresh.
struct StaticCode {
    std::string executablePath;  // absolute, without symbolic links

    bool operator==(const StaticCode&) const = default;
};

// Code identity: the hash of the code running in a process, the signature of an executable,
// and whether code satisfies a requirement. No answer is ever given about a process of another
// effective user. Functions answer nothing (or false) on any failure and never throw.
//
// What this identity does not prove: a process of the same user can inject code into a signed
// process (ptrace, a preloaded library, writing its memory) without changing the hash of its
// executable, and a signed process can hand its connected socket descriptor to any process of
// the same user. The trust boundary is therefore the effective user, which the bridge socket's
// mode 0600 enforces; within one user a signature tells which program a peer started as, not
// who controls it now.
class Backend {
public:
    virtual ~Backend() = default;

    // The code of the calling process.
    virtual std::optional<Code> copySelf() = 0;
    // The code of the process `pid`.
    virtual std::optional<Code> copyGuest(std::int32_t pid) = 0;
    // The code of the process a socket peer token names; nothing unless the token is still
    // current (same generation, boot and effective user).
    virtual std::optional<Code> copyGuestWithToken(std::span<const std::uint8_t> token) = 0;

    // The executable the code runs, as it is on disk now.
    virtual std::optional<StaticCode> copyStaticCode(const Code& code) = 0;
    // The executable at `path` (symbolic links resolved).
    virtual std::optional<StaticCode> createStaticCode(const std::string& path) = 0;

    // The signature's facts as a dictionary under the kSecCodeInfo keys, read without any
    // validation. Nothing for an unsigned executable.
    virtual std::optional<Value> copySigningInformation(const StaticCode& code) = 0;

    // The executable's bytes hash to the signed hash, the signature verifies and its team
    // certificate chains to a configured anchor key, and `requirement` (when given) holds.
    virtual bool checkValidity(const StaticCode& code, std::uint32_t flags,
        const std::optional<Requirement>& requirement) = 0;
    // The code running in the process hashes to the signed hash of its executable's
    // signature, that signature verifies as above, and `requirement` (when given) holds.
    virtual bool checkValidity(const Code& code, const std::optional<Requirement>& requirement) = 0;

    // The 20-byte hash of the code running in `pid`, of signed and unsigned code alike.
    virtual std::optional<Bytes> liveHash(std::int32_t pid) = 0;
    // The same for the process a current peer token names.
    virtual std::optional<Bytes> liveHash(std::span<const std::uint8_t> token) = 0;
    // Whether `liveHash(token)` would answer from a hash already kept, told from the status of
    // the executable alone, without a byte of it read. A caller judging many peers at once
    // bounds how many may each cost a whole hash; "not known" costs no more than a place under
    // that bound, so a backend that keeps no hashes answers it always.
    virtual bool knowsLiveHash(std::span<const std::uint8_t> token) {
        (void)token;
        return false;
    }
};

} // namespace platform::codesign
