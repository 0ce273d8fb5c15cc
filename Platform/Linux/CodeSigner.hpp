#pragma once

#include <optional>
#include <string>

#include "Platform/Core/Crypto/Ed25519PrivateKey.hpp"
#include "Platform/Core/Json/Value.hpp"
#include "Platform/Linux/CodeManifest.hpp"

// The signing side: key files, team certificates and the manifests of executables. Used by
// the signer program and by tests that sign copies of executables with throwaway keys.
// Private keys are written 0600 without following links and never printed or logged.

namespace platform::linux_::signer {

// A new private key in `path` (0600, replacing a file there) and its Base64 public key in
// `path` + ".pub" (0644). Returns the key.
crypto::Ed25519PrivateKey makeKey(const std::string& path);
crypto::Ed25519PrivateKey readKey(const std::string& path);

// Certifies the key in `teamKeyPath` as team `teamIdentifier` with the anchor key in
// `anchorKeyPath` and writes the certificate to `certificatePath`.
TeamCertificate certify(const std::string& anchorKeyPath, const std::string& teamKeyPath,
    const std::string& teamIdentifier, const std::string& certificatePath);
TeamCertificate readCertificate(const std::string& path);

// Hashes the executable at `executablePath` and writes its signed manifest beside it
// (atomically, 0644). `info` and `entitlements` are JSON objects.
CodeManifest signExecutable(const std::string& executablePath, const crypto::Ed25519PrivateKey& teamKey,
    const TeamCertificate& certificate, std::string identifier, json::Value info,
    std::optional<json::Value> entitlements = std::nullopt);

// The development signing set of one user: an anchor key, a team certified by it and a second
// test team certified by it, in `directory` (0700, files 0600).
struct DevelopmentSigning {
    std::string directory;
    std::string anchorPublicKey;  // Base64
    std::string teamIdentifier;
    std::string testTeamIdentifier;

    // File names inside `directory`.
    static constexpr const char* anchorKeyName = "anchor.key";
    static constexpr const char* teamKeyName = "team.key";
    static constexpr const char* teamCertificateName = "team.certificate";
    static constexpr const char* testTeamKeyName = "test-team.key";
    static constexpr const char* testTeamCertificateName = "test-team.certificate";
    // The CMake file every configure includes; written last, so its presence means the set is
    // complete.
    static constexpr const char* cmakeFileName = "signing.cmake";
};

// Creates the set once: when `directory` already holds a complete set it is read, not
// replaced. Concurrent callers are serialised by a lock file in the directory.
DevelopmentSigning prepareDevelopmentSigning(const std::string& directory);

// Ten random upper-case letters or digits.
std::string randomTeamIdentifier();

} // namespace platform::linux_::signer
