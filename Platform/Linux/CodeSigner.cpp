/*
 * Turns Ed25519 keys and team certificates into canonical JSON files and back, and signs
 * executables with them. Trust runs from an anchor key, which issues a certificate over a team's
 * public key, to the team key, which signs a manifest covering an executable's hash and size.
 * prepareDevelopmentSigning builds such a chain for two teams while holding a lock; the CMake file
 * it writes at the end is both its output for the build and the mark by which later calls read the
 * set instead of making it.
 */
#include "Platform/Linux/CodeSigner.hpp"

#include <fcntl.h>

#include <stdexcept>
#include <utility>

#include "Platform/Core/Base64.hpp"
#include "Platform/Core/Crypto/SecureRandom.hpp"
#include "Platform/Core/Error.hpp"
#include "Platform/Core/Files/AtomicWrite.hpp"
#include "Platform/Core/Files/FileLock.hpp"
#include "Platform/Core/Files/FileStatus.hpp"
#include "Platform/Core/Files/Path.hpp"
#include "Platform/Core/Files/SafeOpen.hpp"
#include "Platform/Core/Files/SafeRead.hpp"
#include "Platform/Core/Json/Coding.hpp"

namespace platform::linux_::signer {

namespace {

// Caps certificates as well as key files, so a certificate that outgrows this can no longer be
// read back.
constexpr std::int64_t kMaximumKeyFileBytes = 4096;
const json::CoderOptions kCanonical = json::CoderOptions::canonical();

struct KeyFile {
    Bytes privateKey;

    void encode(json::Encoder& encoder) const {
        auto object = encoder.object();
        object.encode("privateKey", privateKey);
    }
    static KeyFile decode(const json::Decoder& decoder) {
        return {decoder.object().decode<Bytes>("privateKey")};
    }
};

Bytes keyFileContents(const crypto::Ed25519PrivateKey& key) {
    return bytesOf(json::encode(KeyFile{key.rawRepresentation()}, kCanonical));
}

crypto::Ed25519PrivateKey keyOf(const Bytes& contents) {
    return crypto::Ed25519PrivateKey(json::decode<KeyFile>(contents, kCanonical).privateKey);
}

// ENOENT alone counts as absence. Other failures are rethrown, because prepareDevelopmentSigning
// answers "absent" by generating new keys over the old ones.
bool exists(std::int32_t dirFd, const std::string& name) {
    try {
        fs::statusAt(dirFd, name);
        return true;
    } catch (const PosixError& error) {
        if (error.errorNumber() == ENOENT) return false;
        throw;
    }
}

// A text CMake reads back unchanged between double quotes.
std::string cmakeQuoted(const std::string& text) {
    std::string quoted = "\"";
    for (const char c : text) {
        // Backslash and quote would end or alter the string, and a dollar sign would start a
        // variable reference: a$b becomes "a\$b".
        if (c == '\\' || c == '"' || c == '$') quoted.push_back('\\');
        quoted.push_back(c);
    }
    quoted.push_back('"');
    return quoted;
}

std::string publicKeyText(const crypto::Ed25519PrivateKey& key) {
    return base64Encode(key.publicKey().rawRepresentation());
}

} // namespace

crypto::Ed25519PrivateKey makeKey(const std::string& path) {
    const auto key = crypto::Ed25519PrivateKey::generate();
    fs::writeFileAtomically(path, keyFileContents(key), 0600);
    fs::writeFileAtomically(path + ".pub", bytesOf(publicKeyText(key) + "\n"), 0644);
    return key;
}

crypto::Ed25519PrivateKey readKey(const std::string& path) {
    return keyOf(fs::readFileCapped(path, kMaximumKeyFileBytes));
}

TeamCertificate certify(const std::string& anchorKeyPath, const std::string& teamKeyPath,
    const std::string& teamIdentifier, const std::string& certificatePath) {
    // The team's private key is read just for its public half; the anchor key does the signing.
    auto certificate = TeamCertificate::issue(readKey(anchorKeyPath), teamIdentifier, readKey(teamKeyPath).publicKey());
    fs::writeFileAtomically(certificatePath, bytesOf(json::encode(certificate, kCanonical)), 0644);
    return certificate;
}

TeamCertificate readCertificate(const std::string& path) {
    return json::decode<TeamCertificate>(fs::readFileCapped(path, kMaximumKeyFileBytes), kCanonical);
}

CodeManifest signExecutable(const std::string& executablePath, const crypto::Ed25519PrivateKey& teamKey,
    const TeamCertificate& certificate, std::string identifier, json::Value info,
    std::optional<json::Value> entitlements) {
    // O_NOFOLLOW makes the open fail when the last path component is a symbolic link. Hash and
    // size are both taken from this one descriptor, so they describe the same file even if the
    // path is replaced meanwhile.
    const fs::UniqueFd executable = fs::openAt(fs::atCurrentDirectory, executablePath, O_RDONLY | O_NOFOLLOW);
    const std::string name = fs::lastPathComponent(executablePath);
    auto manifest = CodeManifest::sign(teamKey, certificate, std::move(identifier), name,
        codeHashOfFile(executable.get(), executablePath), fs::statusOf(executable.get(), executablePath).size,
        std::move(info), std::move(entitlements));
    const fs::UniqueFd directory = fs::openDirectory(fs::deletingLastPathComponent(executablePath));
    fs::writeFileAtomicallyAt(directory.get(), CodeManifest::fileName(name), manifest.fileContents(), 0644);
    return manifest;
}

std::string randomTeamIdentifier() {
    constexpr std::string_view alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    std::string team;
    // The remainder keeps the index within the 36 characters: byte 30 gives '4', and byte 37 wraps
    // to 1, which gives 'B'.
    for (const std::uint8_t byte : crypto::randomBytes(10)) team.push_back(alphabet[byte % alphabet.size()]);
    return team;
}

DevelopmentSigning prepareDevelopmentSigning(const std::string& directory) {
    using Names = DevelopmentSigning;
    // A missing directory is made with mode 0700; an existing one with any group or other
    // permission bit is refused, as 0755 is, since 0755 & 077 is 055.
    const fs::UniqueFd dir = fs::openCheckedDirectory(directory, 0700, 077, true);
    const fs::UniqueFd lock = fs::openCheckedLockFile(dir.get(), ".lock");
    // Taken before the CMake file is looked for, so a caller that waited here finds the finished
    // set of the one before it and does not make a second.
    fs::lock(lock.get(), fs::LockMode::exclusive, directory);

    const auto read = [&](const char* name) { return fs::readFileCapped(dir.get(), name, kMaximumKeyFileBytes); };
    DevelopmentSigning result{directory, {}, {}, {}};
    if (exists(dir.get(), Names::cmakeFileName)) {
        // Derived from the stored private key, not parsed out of the CMake text.
        result.anchorPublicKey = publicKeyText(keyOf(read(Names::anchorKeyName)));
        result.teamIdentifier = json::decode<TeamCertificate>(read(Names::teamCertificateName), kCanonical).teamIdentifier;
        result.testTeamIdentifier =
            json::decode<TeamCertificate>(read(Names::testTeamCertificateName), kCanonical).teamIdentifier;
        return result;
    }

    const auto write = [&](const char* name, const Bytes& contents) {
        fs::writeFileAtomicallyAt(dir.get(), name, contents, 0600);
    };
    // Reached also when an earlier run stopped before the CMake file was written. Everything is
    // then made anew, since certificates left from that run were issued by an anchor key that is
    // replaced here.
    const auto anchor = crypto::Ed25519PrivateKey::generate();
    write(Names::anchorKeyName, keyFileContents(anchor));
    result.anchorPublicKey = publicKeyText(anchor);
    const auto makeTeam = [&](const char* keyName, const char* certificateName) {
        const auto key = crypto::Ed25519PrivateKey::generate();
        write(keyName, keyFileContents(key));
        const auto certificate = TeamCertificate::issue(anchor, randomTeamIdentifier(), key.publicKey());
        write(certificateName, bytesOf(json::encode(certificate, kCanonical)));
        return certificate.teamIdentifier;
    };
    result.teamIdentifier = makeTeam(Names::teamKeyName, Names::teamCertificateName);
    // On the rare equal identifier the test team is made again as a whole, overwriting its key and
    // certificate, so the files match the identifier that is returned.
    do {
        result.testTeamIdentifier = makeTeam(Names::testTeamKeyName, Names::testTeamCertificateName);
    } while (result.testTeamIdentifier == result.teamIdentifier);

    // Joined to the directory as the caller gave it, so a relative directory yields relative paths
    // in the CMake file.
    const auto path = [&](const char* name) { return cmakeQuoted(fs::join(directory, name)); };
    std::string cmake = "# Development code signing of this user, made once by tovik-signer. The private keys\n"
                        "# stay in this directory.\n";
    cmake += "set(TOVIK_DEV_ANCHOR_PUBLIC_KEY " + cmakeQuoted(result.anchorPublicKey) + ")\n";
    cmake += "set(TOVIK_DEV_TEAM_ID " + cmakeQuoted(result.teamIdentifier) + ")\n";
    cmake += "set(TOVIK_DEV_TEAM_KEY " + path(Names::teamKeyName) + ")\n";
    cmake += "set(TOVIK_DEV_TEAM_CERTIFICATE " + path(Names::teamCertificateName) + ")\n";
    cmake += "set(TOVIK_DEV_TEST_TEAM_ID " + cmakeQuoted(result.testTeamIdentifier) + ")\n";
    cmake += "set(TOVIK_DEV_TEST_TEAM_KEY " + path(Names::testTeamKeyName) + ")\n";
    cmake += "set(TOVIK_DEV_TEST_TEAM_CERTIFICATE " + path(Names::testTeamCertificateName) + ")\n";
    write(Names::cmakeFileName, bytesOf(cmake));
    return result;
}

} // namespace platform::linux_::signer
