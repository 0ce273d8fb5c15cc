/*
 * Builds a set of key files for a test and signs executables with them. Construction fills a fresh
 * temporary directory with an anchor key and a team key, each newly made or copied from another
 * signer, and then has the anchor certify the team key. The signing methods read the team key and
 * certificate back from those files on each call. Copies of a signer share one directory through
 * keys_.
 */
#include "Platform/Testing/TestSigner.hpp"

#include <fcntl.h>

#include "Platform/Core/Files/AtomicWrite.hpp"
#include "Platform/Core/Files/SafeRead.hpp"
#include "Platform/Linux/CodeSigner.hpp"

namespace platform::testing {

TestSigner::TestSigner(std::string teamIdentifier) : TestSigner(nullptr, nullptr, std::move(teamIdentifier)) {}

TestSigner::TestSigner(const TestSigner* anchorFrom, const TestSigner* teamFrom, std::string teamIdentifier)
    : keys_(std::make_shared<TempDir>()) {
    // Keys are copied, not shared, so the new signer does not depend on how long the other's
    // directory lasts.
    if (anchorFrom != nullptr) {
        copyFile(anchorFrom->anchorKeyPath(), anchorKeyPath(), 0600);
    } else {
        linux_::signer::makeKey(anchorKeyPath());
    }
    if (teamFrom != nullptr) {
        copyFile(teamFrom->teamKeyPath(), teamKeyPath(), 0600);
    } else {
        linux_::signer::makeKey(teamKeyPath());
    }
    if (teamIdentifier.empty()) teamIdentifier = linux_::signer::randomTeamIdentifier();
    // Comes last because it is given the paths of both keys, which must exist by now.
    certificate_ = linux_::signer::certify(anchorKeyPath(), teamKeyPath(), teamIdentifier, certificatePath());
}

TestSigner TestSigner::otherTeam(std::string teamIdentifier) const {
    return TestSigner(this, nullptr, std::move(teamIdentifier));
}

// Passes on the certified identifier, so one that was picked at random is kept too.
TestSigner TestSigner::withOtherAnchor() const { return TestSigner(nullptr, this, certificate_.teamIdentifier); }

std::string TestSigner::anchorKeyPath() const { return keys_->path("anchor.key"); }
std::string TestSigner::teamKeyPath() const { return keys_->path("team.key"); }
std::string TestSigner::certificatePath() const { return keys_->path("team.certificate"); }

Bytes TestSigner::anchorPublicKey() const {
    return linux_::signer::readKey(anchorKeyPath()).publicKey().rawRepresentation();
}

linux_::CodeManifest TestSigner::sign(const std::string& path, const std::string& identifier, json::Value info,
    std::optional<json::Value> entitlements) const {
    return linux_::signer::signExecutable(path, linux_::signer::readKey(teamKeyPath()),
        linux_::signer::readCertificate(certificatePath()), identifier, std::move(info), std::move(entitlements));
}

std::string TestSigner::signedCopy(const std::string& executable, const std::string& directory,
    const std::string& name, const std::string& identifier, json::Value info) const {
    const std::string path = directory + "/" + name;
    // Signing works in place, so the copy keeps `executable` itself unchanged.
    copyFile(executable, path, 0755);
    sign(path, identifier, std::move(info));
    return path;
}

void copyFile(const std::string& from, const std::string& to, std::uint32_t mode) {
    // The cap is 4 GiB; the shift needs the 64-bit type, as 32 places overflow a 32-bit int.
    fs::writeFileAtomically(to, fs::readFileCapped(from, std::int64_t{1} << 32), mode);
}

std::optional<DevelopmentTestTeam> developmentTestTeam() {
#if defined(TOVIK_DEV_TEST_TEAM_KEY) && defined(TOVIK_DEV_TEST_TEAM_CERTIFICATE)
    return DevelopmentTestTeam{TOVIK_DEV_TEST_TEAM_KEY, TOVIK_DEV_TEST_TEAM_CERTIFICATE};
#else
    return std::nullopt;
#endif
}

} // namespace platform::testing
