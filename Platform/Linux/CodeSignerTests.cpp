/*
 * Runs the signer against real files in temporary directories and checks both what it returns and
 * what it leaves on disk. The first two tests cover the development set: its modes, its
 * certificate chain, its reuse on a second call and the directories it refuses. The last follows
 * one chain from makeKey through certify to signExecutable, reading each result back through its
 * file.
 */
#include "Platform/Linux/CodeSigner.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include <gtest/gtest.h>

#include "Platform/Core/Base64.hpp"
#include "Platform/Core/Files/AtomicWrite.hpp"
#include "Platform/Core/Files/DirectoryListing.hpp"
#include "Platform/Core/Files/SafeOpen.hpp"
#include "Platform/Core/Files/SafeRead.hpp"
#include "Platform/Testing/TempDir.hpp"

namespace platform::linux_::signer {
namespace {

using testing::TempDir;

// lstat reports a link itself rather than its target. The mask drops the file type and keeps the
// permission bits: 0100600 becomes 0600. After a failed lstat the zeroed status gives 0.
std::uint32_t modeOf(const std::string& path) {
    struct stat status {};
    EXPECT_EQ(::lstat(path.c_str(), &status), 0) << path;
    return status.st_mode & 07777;
}

TEST(DevelopmentSigning, IsMadeOncePrivatelyAndCertifiesTwoTeamsByOneAnchor) {
    TempDir temp;
    const std::string directory = temp.path("keys");
    const DevelopmentSigning first = prepareDevelopmentSigning(directory);
    EXPECT_EQ(modeOf(directory), 0700u);
    const fs::UniqueFd dir = fs::openDirectory(directory);
    for (const std::string& name : fs::listDirectory(dir.get(), directory)) EXPECT_EQ(modeOf(directory + "/" + name), 0600u) << name;

    EXPECT_TRUE(isValidTeamIdentifier(first.teamIdentifier));
    EXPECT_TRUE(isValidTeamIdentifier(first.testTeamIdentifier));
    EXPECT_NE(first.teamIdentifier, first.testTeamIdentifier);
    const auto anchor = base64Decode(first.anchorPublicKey);
    // Fatal, because the optional is dereferenced below.
    ASSERT_TRUE(anchor.has_value());
    const auto team = readCertificate(directory + "/" + DevelopmentSigning::teamCertificateName);
    const auto testTeam = readCertificate(directory + "/" + DevelopmentSigning::testTeamCertificateName);
    EXPECT_EQ(team.teamIdentifier, first.teamIdentifier);
    EXPECT_EQ(testTeam.teamIdentifier, first.testTeamIdentifier);
    EXPECT_TRUE(team.isIssuedByAny({*anchor}));
    EXPECT_TRUE(testTeam.isIssuedByAny({*anchor}));
    // Ties the key file to its certificate: the stored private key must yield the public key that
    // was certified.
    EXPECT_EQ(readKey(directory + "/" + DevelopmentSigning::teamKeyName).publicKey().rawRepresentation(), team.publicKey);

    const std::string cmake = stringOf(fs::readFileCapped(directory + "/signing.cmake", 4096));
    EXPECT_NE(cmake.find("set(TOVIK_DEV_ANCHOR_PUBLIC_KEY \"" + first.anchorPublicKey + "\")"), std::string::npos);
    EXPECT_NE(cmake.find("set(TOVIK_DEV_TEAM_ID \"" + first.teamIdentifier + "\")"), std::string::npos);
    // Compares with the raw directory, so it relies on a temporary path without characters that
    // cmakeQuoted escapes.
    EXPECT_NE(cmake.find("set(TOVIK_DEV_TEST_TEAM_KEY \"" + directory + "/test-team.key\")"), std::string::npos);
    // The member name used in key files; finding it would mean that key file contents had reached
    // the CMake text.
    EXPECT_EQ(cmake.find("privateKey"), std::string::npos);

    // Takes the reading branch; newly generated keys would not match the first ones.
    const DevelopmentSigning second = prepareDevelopmentSigning(directory);
    EXPECT_EQ(second.anchorPublicKey, first.anchorPublicKey);
    EXPECT_EQ(second.teamIdentifier, first.teamIdentifier);
    EXPECT_EQ(second.testTeamIdentifier, first.testTeamIdentifier);
}

TEST(DevelopmentSigning, RefusesADirectoryOthersCanReachAndALink) {
    TempDir temp;
    const std::string directory = temp.path("keys");
    // The umask applies to this mode; the usual 022 leaves 0755 as it is.
    ASSERT_EQ(::mkdir(directory.c_str(), 0755), 0);
    EXPECT_THROW(prepareDevelopmentSigning(directory), fs::UnsafeFileError);
    // The directory is refused as it stands, not quietly tightened to 0700.
    EXPECT_EQ(modeOf(directory), 0755u);
    // With the target now acceptable, the link is the one remaining reason to refuse.
    ASSERT_EQ(::chmod(directory.c_str(), 0700), 0);
    ASSERT_EQ(::symlink(directory.c_str(), temp.path("link").c_str()), 0);
    EXPECT_THROW(prepareDevelopmentSigning(temp.path("link")), Error);
}

TEST(Signer, KeysCertificatesAndSignaturesRoundTripThroughTheirFiles) {
    TempDir temp;
    const auto anchor = makeKey(temp.path("anchor.key"));
    EXPECT_EQ(modeOf(temp.path("anchor.key")), 0600u);
    // A 32-byte public key is 44 Base64 characters, 45 with the newline, well below the cap of
    // 100.
    EXPECT_EQ(stringOf(fs::readFileCapped(temp.path("anchor.key.pub"), 100)),
        base64Encode(anchor.publicKey().rawRepresentation()) + "\n");
    makeKey(temp.path("team.key"));
    const auto certificate = certify(temp.path("anchor.key"), temp.path("team.key"), "TEAM000001", temp.path("team.cert"));
    EXPECT_EQ(readCertificate(temp.path("team.cert")), certificate);
    EXPECT_TRUE(certificate.isIssuedByAny({anchor.publicKey().rawRepresentation()}));

    // Signing hashes plain bytes, so four characters of text serve as an executable.
    fs::writeFileAtomically(temp.path("tool"), bytesOf("code"), 0755);
    const auto manifest = signExecutable(temp.path("tool"), readKey(temp.path("team.key")), certificate, "app.tovik.tool",
        json::parse(R"({"CFBundleVersion":"1"})"));
    EXPECT_TRUE(manifest.verifies({anchor.publicKey().rawRepresentation()}));
    // Read by the executable's path, which shows that the manifest was written where CodeManifest
    // looks for it.
    EXPECT_EQ(CodeManifest::read(temp.path("tool")), manifest);
}

} // namespace
} // namespace platform::linux_::signer
