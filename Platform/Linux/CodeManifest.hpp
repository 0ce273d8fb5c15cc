#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "Platform/Core/Bytes.hpp"
#include "Platform/Core/Crypto/Ed25519PrivateKey.hpp"
#include "Platform/Core/Crypto/Ed25519PublicKey.hpp"
#include "Platform/Core/Files/FileStatus.hpp"
#include "Platform/Core/Json/Coding.hpp"
#include "Platform/Core/Time.hpp"

// The code signature of this platform: a manifest file beside an executable, naming the code
// (identifier, team, the hash and the byte count of the executable, its information dictionary)
// and signed
// by the team's key, whose certificate is signed by an anchor key. Everything that is signed is
// the canonical JSON form of the signed fields, so signer and verifier agree byte for byte.

namespace platform::linux_ {

// A Team ID: exactly ten upper-case ASCII letters or digits.
bool isValidTeamIdentifier(std::string_view text);

// The 20-byte hash of an executable's bytes: the first 20 bytes of their SHA-256.
inline constexpr std::int64_t kCodeHashByteCount = 20;
// The hash of the whole file open at `fd`, read from its start (the descriptor's offset is
// left alone). Throws PosixError when a read fails.
Bytes codeHashOfFile(std::int32_t fd, const std::string& path = {});

// An anchor's statement that `publicKey` speaks for the team `teamIdentifier`.
struct TeamCertificate {
    std::string teamIdentifier;
    Bytes publicKey;  // Ed25519, 32 bytes
    Bytes signature;  // the anchor's Ed25519 signature over `signedBytes()`

    static TeamCertificate issue(const crypto::Ed25519PrivateKey& anchorKey, std::string teamIdentifier,
        const crypto::Ed25519PublicKey& teamKey);

    // The canonical bytes the anchor signs.
    Bytes signedBytes() const;
    // Whether one of `anchors` (raw 32-byte public keys) signed it.
    bool isIssuedByAny(const std::vector<Bytes>& anchors) const;

    void encode(json::Encoder& encoder) const;
    static TeamCertificate decode(const json::Decoder& decoder);
    friend bool operator==(const TeamCertificate&, const TeamCertificate&) = default;
};

class CodeManifest {
public:
    class ReadCache;

    // Larger manifest files are not read.
    static constexpr std::int64_t kMaximumByteCount = 256 * 1024;

    std::string identifier;
    std::string teamIdentifier;
    Bytes codeHash;               // kCodeHashByteCount bytes
    // The executable's size: a file of another size is not the signed one, told without a byte
    // of it read.
    std::int64_t executableByteCount = 0;
    std::string executableName;   // the file name of the executable, no directory
    json::Value info;             // the information dictionary (an object)
    std::optional<json::Value> entitlements;  // an object when present
    TeamCertificate certificate;
    Bytes signature;              // the team key's Ed25519 signature over `signedBytes()`

    // The one name the manifest of `executableName` has, in the same directory.
    static std::string fileName(std::string_view executableName);

    // A manifest for an executable of `executableByteCount` bytes with `executableHash`
    // (kCodeHashByteCount bytes), signed by `teamKey`, whose certificate must name that key.
    // Throws std::invalid_argument for an empty identifier, a negative size, a certificate of
    // another key or a malformed Team ID.
    static CodeManifest sign(const crypto::Ed25519PrivateKey& teamKey, const TeamCertificate& certificate,
        std::string identifier, std::string executableName, Bytes executableHash, std::int64_t executableByteCount,
        json::Value info, std::optional<json::Value> entitlements);

    // The canonical bytes of every field but the signature.
    Bytes signedBytes() const;
    // The team key signed the manifest, the manifest's team is the certificate's, and one of
    // `anchors` issued the certificate. False without anchors.
    bool verifies(const std::vector<Bytes>& anchors) const;

    // The manifest of the executable `executableName` in the directory `dirFd`: opened without
    // following a link, at most kMaximumByteCount bytes, well-formed and naming that
    // executable. Nothing otherwise; nothing is verified. Through `ReadCache::shared()`.
    static std::optional<CodeManifest> read(std::int32_t dirFd, const std::string& executableName);
    // The same for the executable at `executablePath` (only the manifest itself is refused as a
    // link).
    static std::optional<CodeManifest> read(const std::string& executablePath);

    // The file contents: canonical JSON of all fields.
    Bytes fileContents() const;

    void encode(json::Encoder& encoder) const;
    static CodeManifest decode(const json::Decoder& decoder);
    friend bool operator==(const CodeManifest&, const CodeManifest&) = default;
};

// The manifests `CodeManifest::read` decoded, kept by the identity of their file (device, inode,
// size, modification and change times to the nanosecond): a file whose identity is known is not
// read again, any change of identity reads it afresh. A file changed within the last second is
// read every time, because a second change within the file system's timestamp granularity could
// keep its identity. Only the last few are kept; a file that is no manifest is never kept.
class CodeManifest::ReadCache {
public:
    // `clock` tells how old a file's last change is.
    explicit ReadCache(std::shared_ptr<const WallClock> clock = WallClock::system());

    // The one every `CodeManifest::read` goes through; never destroyed, since a detached thread
    // may still read a manifest while the process exits.
    static ReadCache& shared();

    // `CodeManifest::read(dirFd, executableName)`, answered from the kept manifests when it can.
    std::optional<CodeManifest> read(std::int32_t dirFd, const std::string& executableName);

    // How many times `read` read a file rather than answer from the kept manifests.
    std::int64_t fileReadCount() const;

private:
    struct Kept {
        fs::FileStatus file;  // as it was when it was read
        CodeManifest manifest;
    };

    std::optional<CodeManifest> find(const fs::FileStatus& file);
    void keep(const fs::FileStatus& file, const CodeManifest& manifest);

    const std::shared_ptr<const WallClock> clock_;
    std::mutex mutex_;
    std::deque<Kept> kept_;  // the oldest first
    std::atomic<std::int64_t> fileReads_{0};
};

} // namespace platform::linux_
