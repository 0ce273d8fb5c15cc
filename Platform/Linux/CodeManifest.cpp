/*
 * Builds, signs, parses and verifies the JSON manifest beside an executable, and remembers
 * recently decoded ones. Trust runs in two links: an anchor key signs the team certificate, and
 * the team key signs the manifest body, which holds that whole certificate. Signing and verifying
 * both encode the fields afresh through `signedBytes()`, so they meet on the same bytes. Reading
 * goes from opening the file and taking its status to a lookup in the cache, then to decoding on a
 * miss. It checks form alone, so a caller that needs proof of origin must still call `verifies()`
 * with its anchors.
 */
#include "Platform/Linux/CodeManifest.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include <algorithm>
#include <stdexcept>
#include <utility>

#include "Platform/Core/Crypto/SHA256.hpp"
#include "Platform/Core/Error.hpp"
#include "Platform/Core/Files/FileRequirements.hpp"
#include "Platform/Core/Files/FileStatus.hpp"
#include "Platform/Core/Files/Path.hpp"
#include "Platform/Core/Files/SafeOpen.hpp"
#include "Platform/Core/Files/SafeRead.hpp"
#include "Platform/Desktop/CodeHashingDeadline.hpp"

namespace platform::linux_ {

namespace {

// Each signed form names what it is, so that a signature over one can never pass for the other.
constexpr std::string_view kManifestFormat = "tovik-code-manifest-1";
constexpr std::string_view kCertificateFormat = "tovik-team-certificate-1";

// Signatures cover the exact bytes these options produce, so a change here would stop manifests
// that are already signed from verifying.
const json::CoderOptions kCanonical = json::CoderOptions::canonical();

Bytes canonicalBytes(const json::Value& value) { return bytesOf(json::write(value, kCanonical)); }

// The checks in these helpers have no return after `corrupted`: they count on it to throw, and the
// decoders go on as if the value were good.
void requireFormat(const json::ObjectReader& object, std::string_view expected) {
    if (object.decode<std::string>("format") != expected) object.corrupted("format", "unknown format");
}

// The length is checked here so that later code can take the field's size as given: a code hash
// that decodes to a few bytes instead of 20 is refused at decoding.
Bytes decodeBytes(const json::ObjectReader& object, std::string_view key, std::int64_t count) {
    Bytes bytes = object.decode<Bytes>(key);
    if (static_cast<std::int64_t>(bytes.size()) != count) object.corrupted(key, "wrong length");
    return bytes;
}

std::string decodeTeamIdentifier(const json::ObjectReader& object, std::string_view key) {
    std::string team = object.decode<std::string>(key);
    if (!isValidTeamIdentifier(team)) object.corrupted(key, "not a Team ID");
    return team;
}

// `asObject()` gives null for a number, string or array, so a decoded manifest meets the same
// demand that `sign` makes of its dictionaries.
json::Value decodeObject(const json::ObjectReader& object, std::string_view key) {
    json::Value value = object.decode<json::Value>(key);
    if (value.asObject() == nullptr) object.corrupted(key, "not an object");
    return value;
}

// Shared by `encode` and `signedBytes`: a field added here is both stored and signed. The
// signature stays out because it cannot cover itself.
void writeCertificateBody(json::ObjectWriter& object, const TeamCertificate& certificate) {
    object.encode("format", kCertificateFormat);
    object.encode("teamIdentifier", certificate.teamIdentifier);
    object.encode("publicKey", certificate.publicKey);
}

// The certificate goes in with its own signature, so the team key vouches for that too. Absent
// entitlements write no key at all, which makes removing them a change to the signed bytes.
void writeManifestBody(json::ObjectWriter& object, const CodeManifest& manifest) {
    object.encode("format", kManifestFormat);
    object.encode("identifier", manifest.identifier);
    object.encode("teamIdentifier", manifest.teamIdentifier);
    object.encode("codeHash", manifest.codeHash);
    object.encode("executableByteCount", manifest.executableByteCount);
    object.encode("executable", manifest.executableName);
    object.encode("info", manifest.info);
    object.encodeIfPresent("entitlements", manifest.entitlements);
    object.encode("certificate", manifest.certificate);
}

// A process reads its own manifest and those of the few programs it talks to.
constexpr std::size_t kKeptManifestLimit = 16;

// A kept manifest is known by its file's stamps: any change to the file changes one of them.
template <typename KeptManifests>
auto keptManifestOf(KeptManifests& kept, const fs::FileStatus& file) {
    // A linear search is enough for sixteen entries at most. The caller must hold the cache's
    // mutex, and keep holding it while it uses the iterator.
    return std::find_if(kept.begin(), kept.end(), [&](const auto& entry) { return entry.file.hasSameStamps(file); });
}

} // namespace

bool isValidTeamIdentifier(std::string_view text) {
    // Plain ranges keep the answer independent of the locale. The length test is what refuses the
    // empty string, for which `all_of` is true.
    return text.size() == 10 && std::all_of(text.begin(), text.end(), [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    });
}

Bytes codeHashOfFile(std::int32_t fd, const std::string& path) {
    // Taken once, before the first read, so the whole file shares one time limit. Without a
    // deadline the loop runs until the file ends.
    const auto deadline = codesign::hashingDeadline().get();
    crypto::SHA256 hasher;
    // Small enough to come from the heap, not a fresh mapping, and to stay in the processor's
    // cache between the read and the hash: a client hashes its own file once per run, where a
    // megabyte buffer made that hash twice as slow.
    std::vector<std::uint8_t> chunk(64 * 1024);
    // The position is kept here because `pread` leaves the descriptor's own alone. With full
    // reads, 1,000,000 bytes take fifteen chunks of 65,536 (983,040 bytes), one of 16,960, and a
    // last read that returns 0.
    off_t offset = 0;
    for (;;) {
        const ssize_t count = ::pread(fd, chunk.data(), chunk.size(), offset);
        if (count < 0) {
            // An interrupted read delivered nothing and `offset` has not moved, so the same range
            // is asked for again.
            if (errno == EINTR) continue;
            throw PosixError::fromErrno("read", path);
        }
        // Zero alone means the end. A short count is no sign of it, so the loop hashes what came
        // and reads on from there.
        if (count == 0) break;
        hasher.update(std::span<const std::uint8_t>(chunk.data(), static_cast<std::size_t>(count)));
        offset += count;
        // A file on a mount whose reads crawl must not hold its caller past the caller's own time.
        if (deadline && deadline->hasPassed()) throw PosixError(ETIMEDOUT, "read", path);
    }
    Bytes digest = hasher.finalize();
    // SHA-256 gives 32 bytes; this drops the last 12.
    digest.resize(kCodeHashByteCount);
    return digest;
}

// MARK: - Team certificate

TeamCertificate TeamCertificate::issue(const crypto::Ed25519PrivateKey& anchorKey, std::string teamIdentifier,
    const crypto::Ed25519PublicKey& teamKey) {
    if (!isValidTeamIdentifier(teamIdentifier)) {
        throw std::invalid_argument("a Team ID is ten upper-case letters or digits");
    }
    TeamCertificate certificate{std::move(teamIdentifier), teamKey.rawRepresentation(), {}};
    // The signature is still empty at this point, which does no harm because `signedBytes()` does
    // not include it.
    certificate.signature = anchorKey.signature(certificate.signedBytes());
    return certificate;
}

Bytes TeamCertificate::signedBytes() const {
    json::Encoder encoder(kCanonical);
    auto object = encoder.object();
    writeCertificateBody(object, *this);
    return canonicalBytes(encoder.value());
}

bool TeamCertificate::isIssuedByAny(const std::vector<Bytes>& anchors) const {
    // Encoded once for all anchors. An empty list makes `any_of` false, so no anchors means not
    // issued.
    const Bytes body = signedBytes();
    return std::any_of(anchors.begin(), anchors.end(), [&](const Bytes& anchor) {
        return crypto::Ed25519PublicKey::isValidSignature(anchor, signature, body);
    });
}

void TeamCertificate::encode(json::Encoder& encoder) const {
    auto object = encoder.object();
    writeCertificateBody(object, *this);
    object.encode("signature", signature);
}

TeamCertificate TeamCertificate::decode(const json::Decoder& decoder) {
    const auto object = decoder.object();
    requireFormat(object, kCertificateFormat);
    // The values follow the declaration order of the struct's members; `publicKey` and `signature`
    // are both `Bytes`, so swapping them would still compile.
    return {decodeTeamIdentifier(object, "teamIdentifier"),
        decodeBytes(object, "publicKey", crypto::Ed25519PublicKey::rawByteCount),
        decodeBytes(object, "signature", crypto::Ed25519PublicKey::signatureByteCount)};
}

// MARK: - Manifest

std::string CodeManifest::fileName(std::string_view executableName) {
    return std::string(executableName) + ".tovik-signature";
}

CodeManifest CodeManifest::sign(const crypto::Ed25519PrivateKey& teamKey, const TeamCertificate& certificate,
    std::string identifier, std::string executableName, Bytes executableHash, std::int64_t executableByteCount,
    json::Value info, std::optional<json::Value> entitlements) {
    if (identifier.empty()) throw std::invalid_argument("the identifier is empty");
    if (executableByteCount < 0) throw std::invalid_argument("the executable's size is negative");
    // `verifies` checks the signature with the certificate's key, so a manifest signed by a
    // different one could not pass.
    if (teamKey.publicKey().rawRepresentation() != certificate.publicKey) {
        throw std::invalid_argument("the certificate names another key");
    }
    if (static_cast<std::int64_t>(executableHash.size()) != kCodeHashByteCount) {
        throw std::invalid_argument("the code hash has the wrong length");
    }
    if (info.asObject() == nullptr || (entitlements && entitlements->asObject() == nullptr)) {
        throw std::invalid_argument("the information dictionary and the entitlements are objects");
    }
    // The team is copied from the certificate, not passed in, so the two agree as `verifies`
    // demands. The arguments are moved from here on, which is why the checks come first.
    CodeManifest manifest{std::move(identifier), certificate.teamIdentifier, std::move(executableHash),
        executableByteCount, std::move(executableName), std::move(info), std::move(entitlements), certificate, {}};
    manifest.signature = teamKey.signature(manifest.signedBytes());
    return manifest;
}

Bytes CodeManifest::signedBytes() const {
    json::Encoder encoder(kCanonical);
    auto object = encoder.object();
    writeManifestBody(object, *this);
    return canonicalBytes(encoder.value());
}

bool CodeManifest::verifies(const std::vector<Bytes>& anchors) const {
    // The cheap comparison runs before the two signature checks. The executable itself is not
    // looked at: a caller must compare `codeHash` and `executableByteCount` with the file.
    return teamIdentifier == certificate.teamIdentifier && certificate.isIssuedByAny(anchors) &&
           crypto::Ed25519PublicKey::isValidSignature(certificate.publicKey, signature, signedBytes());
}

Bytes CodeManifest::fileContents() const { return bytesOf(json::encode(*this, kCanonical)); }

std::optional<CodeManifest> CodeManifest::read(std::int32_t dirFd, const std::string& executableName) {
    return ReadCache::shared().read(dirFd, executableName);
}

std::optional<CodeManifest> CodeManifest::read(const std::string& executablePath) {
    try {
        const fs::UniqueFd directory = fs::openDirectory(fs::deletingLastPathComponent(executablePath));
        return read(directory.get(), fs::lastPathComponent(executablePath));
    } catch (const Error&) {
        // Covers a directory that cannot be opened; the inner `read` turns its own errors into
        // nothing.
        return std::nullopt;
    }
}

void CodeManifest::encode(json::Encoder& encoder) const {
    auto object = encoder.object();
    writeManifestBody(object, *this);
    object.encode("signature", signature);
}

CodeManifest CodeManifest::decode(const json::Decoder& decoder) {
    const auto object = decoder.object();
    requireFormat(object, kManifestFormat);
    CodeManifest manifest;
    manifest.identifier = object.decode<std::string>("identifier");
    if (manifest.identifier.empty()) object.corrupted("identifier", "empty");
    manifest.teamIdentifier = decodeTeamIdentifier(object, "teamIdentifier");
    manifest.codeHash = decodeBytes(object, "codeHash", kCodeHashByteCount);
    manifest.executableByteCount = object.decode<std::int64_t>("executableByteCount");
    if (manifest.executableByteCount < 0) object.corrupted("executableByteCount", "negative");
    manifest.executableName = object.decode<std::string>("executable");
    manifest.info = decodeObject(object, "info");
    // An absent key leaves the optional empty, so encoding omits it again and the signed bytes
    // come out as they were signed.
    if (object.contains("entitlements")) manifest.entitlements = decodeObject(object, "entitlements");
    manifest.certificate = object.decode<TeamCertificate>("certificate");
    manifest.signature = decodeBytes(object, "signature", crypto::Ed25519PublicKey::signatureByteCount);
    return manifest;
}

// MARK: - Read cache

CodeManifest::ReadCache::ReadCache(std::shared_ptr<const WallClock> clock) : clock_(std::move(clock)) {}

CodeManifest::ReadCache& CodeManifest::ReadCache::shared() {
    static auto* const cache = new ReadCache();
    return *cache;
}

std::optional<CodeManifest> CodeManifest::ReadCache::read(std::int32_t dirFd, const std::string& executableName) {
    try {
        // Read before the file is looked at: a change after this moment stamps the file later
        // than a change that was already settled then.
        const double lookedAt = clock_->now().timeIntervalSince1970();
        const std::string name = fileName(executableName);
        // `O_NOFOLLOW` refuses a link, and `O_NONBLOCK` keeps a pipe under this name from blocking
        // the open; the type check below then refuses the pipe. The status comes from the
        // descriptor, so it describes the file that is read even if the name is replaced
        // meanwhile.
        const fs::UniqueFd file = fs::openAt(dirFd, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK);
        const fs::FileStatus status = fs::statusOf(file.get(), name);
        fs::FileRequirements requirements;
        requirements.type = fs::FileType::regular;
        fs::require(status, requirements, name);

        std::optional<CodeManifest> manifest = find(status);
        if (!manifest) {
            // Counted before decoding, so failed attempts count too. Relaxed order will do, as no
            // other data depends on the number.
            fileReads_.fetch_add(1, std::memory_order_relaxed);
            manifest = json::decode<CodeManifest>(
                fs::readOpenFileCapped(file.get(), kMaximumByteCount, name), kCanonical);
            // The status predates the read, so a file changed during it no longer matches the
            // stamps its entry is kept under.
            if (status.isSettledBy(lookedAt)) keep(status, *manifest);
        }
        // Asked of every answer: the same file under another name is another executable's.
        if (manifest->executableName != executableName) return std::nullopt;
        return manifest;
    } catch (const Error&) {
        return std::nullopt;
    }
}

std::int64_t CodeManifest::ReadCache::fileReadCount() const { return fileReads_.load(std::memory_order_relaxed); }

std::optional<CodeManifest> CodeManifest::ReadCache::find(const fs::FileStatus& file) {
    std::lock_guard lock(mutex_);
    const auto found = keptManifestOf(kept_, file);
    if (found == kept_.end()) return std::nullopt;
    // Returns a copy made under the lock, since another thread may drop the entry as soon as the
    // lock is released.
    return found->manifest;
}

void CodeManifest::ReadCache::keep(const fs::FileStatus& file, const CodeManifest& manifest) {
    std::lock_guard lock(mutex_);
    // Threads that read the same file at once each come to keep it.
    if (keptManifestOf(kept_, file) != kept_.end()) return;
    // Drops the entry kept longest ago, however recently it was used: the seventeenth manifest
    // pushes out the first. An entry for a file that has since changed stays until its turn comes.
    if (kept_.size() >= kKeptManifestLimit) kept_.pop_front();
    kept_.push_back({file, manifest});
}

} // namespace platform::linux_
