#include "Platform/Testing/TestSigner.hpp"

#include <fcntl.h>

#include "Platform/Core/Files/AtomicWrite.hpp"
#include "Platform/Core/Files/SafeRead.hpp"
#include "Platform/Linux/CodeSigner.hpp"

namespace platform::testing {

TestSigner::TestSigner(std::string teamIdentifier)
    : TestSigner(crypto::Ed25519PrivateKey::generate(), crypto::Ed25519PrivateKey::generate(),
          teamIdentifier.empty() ? linux_::signer::randomTeamIdentifier() : std::move(teamIdentifier)) {}

TestSigner::TestSigner(crypto::Ed25519PrivateKey anchor, crypto::Ed25519PrivateKey team, std::string teamIdentifier)
    : anchor_(std::move(anchor)), team_(std::move(team)),
      certificate_(linux_::TeamCertificate::issue(anchor_, std::move(teamIdentifier), team_.publicKey())) {}

TestSigner TestSigner::otherTeam(std::string teamIdentifier) const {
    return TestSigner(anchor_, crypto::Ed25519PrivateKey::generate(),
        teamIdentifier.empty() ? linux_::signer::randomTeamIdentifier() : std::move(teamIdentifier));
}

TestSigner TestSigner::withOtherAnchor() const {
    return TestSigner(crypto::Ed25519PrivateKey::generate(), team_, certificate_.teamIdentifier);
}

Bytes TestSigner::anchorPublicKey() const { return anchor_.publicKey().rawRepresentation(); }

linux_::CodeManifest TestSigner::sign(const std::string& path, const std::string& identifier, json::Value info,
    std::optional<json::Value> entitlements) const {
    return linux_::signer::signExecutable(path, team_, certificate_, identifier, std::move(info), std::move(entitlements));
}

std::string TestSigner::signedCopy(const std::string& executable, const std::string& directory,
    const std::string& name, const std::string& identifier, json::Value info) const {
    const std::string path = directory + "/" + name;
    copyFile(executable, path, 0755);
    sign(path, identifier, std::move(info));
    return path;
}

void copyFile(const std::string& from, const std::string& to, std::uint32_t mode) {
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
