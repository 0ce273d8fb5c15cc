/*
 * Exercises the executable captures on real files and on real connected processes that run a
 * signed copy of the test program. The plain tests cover text, path and hashing rules with files
 * built to break one rule each. The fixture tests first admit a peer through the host's own
 * authentication, then alter the peer record, the file or its name and check which pre-release
 * error comes back. Errors are compared by code, because the two refusals `unauthenticatedPeer`
 * and `executableIdentityChanged` tell the caller different things.
 */
#include "TovikBridge/AgentExecution/TovikBridgeAgentExecutionExecutable.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "Platform/Core/Crypto/Hex.hpp"
#include "Platform/Core/Crypto/SHA256.hpp"
#include "Platform/Core/Error.hpp"
#include "Platform/Core/Files/Path.hpp"
#include "Platform/Linux/CodeManifest.hpp"
#include "Platform/Testing/TempDir.hpp"
#include "Platform/Testing/TestProgram.hpp"
#include "Platform/Testing/TestSigner.hpp"
#include "TovikAutomationKit/AutomationVocabulary/SystemIdentityResolver.hpp"
#include "TovikBridge/BridgeSocketIO/PeerProcessTesting.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeAgentExecutionPreReleaseError.hpp"
#include "TovikBridge/CodeSignatureTrustAndHostListener/TovikBridgeHost.hpp"
#include "TovikBridge/CodeSignatureTrustAndHostListener/TovikBridgeHostAuthentication.hpp"

namespace tovik::bridge {
namespace {

using Executable = TovikBridgeAgentExecutionExecutable;
using PreReleaseError = TovikBridgeAgentExecutionPreReleaseError;

// Makes a file with exactly `mode`. The assertions leave this helper only, so a test goes on after
// a failed fixture, with the failure recorded.
void writeExecutableFixture(const std::string& path, const std::string& bytes, mode_t mode) {
    // `O_EXCL` makes a name used twice in one test an error instead of a silent rewrite.
    platform::fs::UniqueFd file(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
    ASSERT_TRUE(file);
    ASSERT_EQ(::write(file.get(), bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    // Set after creation because the creation mask would strip bits: under a mask of 022, a
    // requested 0757 would be created as 0755 and would no longer break the rule under test.
    ASSERT_EQ(::fchmod(file.get(), mode), 0);
}

// The error number `stableExecutableSHA256` throws for `path`, 0 when it hashes it.
int executableHashErrorNumber(const std::string& path) {
    // Other exception types pass through and fail the test, so a wrong kind of error is not
    // mistaken for a number.
    try {
        (void)Executable::stableExecutableSHA256(path);
        return 0;
    } catch (const platform::PosixError& error) {
        return error.errorNumber();
    }
}

// Which pre-release case `body` throws; -1 when it throws none.
std::int64_t executablePreReleaseCode(const std::function<void()>& body) {
    try {
        body();
        return -1;
    } catch (const PreReleaseError& error) {
        return error.code();
    }
}

TEST(TovikBridgeAgentExecutionExecutable, StringOfABufferEndsAtItsFirstNulAndMustBeUtf8) {
    struct Case {
        std::string buffer;
        std::optional<std::string> expected;
    };
    // Buffers with a NUL inside are built with an explicit length, since a plain literal would end
    // at that NUL. The last two cases differ in where the bad byte stands: before the NUL it
    // spoils the text, after it it is not looked at.
    const std::vector<Case> cases = {
        {"", ""},
        {std::string("\0abc", 4), ""},
        {"/usr/bin/tovik", "/usr/bin/tovik"},
        {std::string("/a\0/b", 5), "/a"},
        {"/\xC3\xA9t\xC3\xA9", "/\xC3\xA9t\xC3\xA9"},
        {std::string("/\xFF\0", 3), std::nullopt},
        {std::string("/ok\0\xFF", 5), "/ok"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Executable::string(std::span<const char>(c.buffer.data(), c.buffer.size())), c.expected)
            << ::testing::PrintToString(c.buffer);
}

TEST(TovikBridgeAgentExecutionExecutable, CanonicalPathResolvesLinksAndDotsAndKeepsTheLengthLimit) {
    const platform::testing::TempDir dir;
    // The temporary directory may itself be reached through a link; resolving it first lets the
    // expected paths below be written as plain concatenations.
    const std::string base = platform::fs::resolvingSymlinksInPath(dir.path());
    ASSERT_EQ(::mkdir((base + "/a").c_str(), 0700), 0);
    ASSERT_EQ(::symlink("a", (base + "/l").c_str()), 0);

    // The link, the "." and the trailing slash all vanish from the result.
    EXPECT_EQ(Executable::canonicalPath(base + "/l/./"), base + "/a");
    EXPECT_EQ(Executable::canonicalPath(base + "/a/../l"), base + "/a");
    EXPECT_EQ(Executable::canonicalPath(base + "/missing"), std::nullopt);
    // A NUL would otherwise resolve only the part before it.
    EXPECT_EQ(Executable::canonicalPath(base + std::string("/a\0/x", 5)), std::nullopt);

    // Directories whose real paths are exactly 1023 and 1024 bytes long.
    std::string deep = base;
    // Each round adds 201 bytes, a slash and 200 letters, which keeps the names below the usual
    // 255-byte limit for one component. With a base of 20 bytes, `deep` grows to 221, 422, 623 and
    // 824 and stops there, because 1023 - 824 = 199 is not above 201.
    while (1023 - deep.size() > 201) {
        deep += "/" + std::string(200, 'd');
        ASSERT_EQ(::mkdir(deep.c_str(), 0700), 0);
    }
    // The extra 1 is the slash. From 824 bytes, the first name gets 198 letters for 1023 bytes in
    // all, the second 199 for 1024.
    const std::string longest = deep + "/" + std::string(1023 - deep.size() - 1, 'e');
    const std::string tooLong = deep + "/" + std::string(1024 - deep.size() - 1, 'f');
    ASSERT_EQ(longest.size(), 1023U);
    ASSERT_EQ(tooLong.size(), 1024U);
    ASSERT_EQ(::mkdir(longest.c_str(), 0700), 0);
    // Both directories must really exist; otherwise the refusal below could come from a failed
    // look-up instead of the length.
    ASSERT_EQ(::mkdir(tooLong.c_str(), 0700), 0);
    EXPECT_EQ(Executable::canonicalPath(longest), longest);
    EXPECT_EQ(Executable::canonicalPath(tooLong), std::nullopt);
    // The same directory reached through a short link still resolves to the long path.
    ASSERT_EQ(::symlink(tooLong.c_str(), (base + "/long").c_str()), 0);
    EXPECT_EQ(Executable::canonicalPath(base + "/long"), std::nullopt);
}

TEST(TovikBridgeAgentExecutionExecutable, StableHashTakesOnlyASingleLinkedPrivateRegularFileOfBoundedSize) {
    const platform::testing::TempDir dir;
    writeExecutableFixture(dir.path("plain"), "agent bytes", 0755);
    writeExecutableFixture(dir.path("empty"), "", 0755);
    writeExecutableFixture(dir.path("group-writable"), "x", 0775);
    writeExecutableFixture(dir.path("world-writable"), "x", 0757);
    writeExecutableFixture(dir.path("linked"), "x", 0755);
    // A hard link raises the count on both names, so "linked" breaks the single-link rule although
    // its own mode and owner are fine.
    ASSERT_EQ(::link(dir.path("linked").c_str(), dir.path("second-name").c_str()), 0);
    ASSERT_EQ(::symlink(dir.path("plain").c_str(), dir.path("symlink").c_str()), 0);
    ASSERT_EQ(::mkdir(dir.path("directory").c_str(), 0700), 0);
    writeExecutableFixture(dir.path("huge"), "", 0755);
    // Extends the empty file to one byte above the limit without writing data, so the case stays
    // cheap; the size rule refuses it before any read.
    ASSERT_EQ(::truncate(dir.path("huge").c_str(), 1'073'741'825), 0);

    EXPECT_EQ(Executable::stableExecutableSHA256(dir.path("plain")),
              platform::crypto::hexEncode(platform::crypto::SHA256::hash(std::string_view("agent bytes"))));
    // The two error numbers show the stage that refused: a directory opens for reading and fails
    // the type rule with EPERM, while a link or a missing name fails in the open with EACCES.
    std::vector<std::pair<std::string, int>> refused = {
        {"empty", EPERM},     {"group-writable", EPERM}, {"world-writable", EPERM}, {"linked", EPERM},
        {"directory", EPERM}, {"huge", EPERM},           {"symlink", EACCES},       {"missing", EACCES},
    };
    // Only the super-user can give a file away; as anyone else the rule is not reachable here.
    if (::geteuid() == 0) {
        writeExecutableFixture(dir.path("foreign"), "x", 0755);
        // A group of -1 leaves the group as it is, so the owner is the one thing that differs from
        // an acceptable file.
        ASSERT_EQ(::chown(dir.path("foreign").c_str(), 4242, static_cast<gid_t>(-1)), 0);
        refused.emplace_back("foreign", EPERM);
    }
    for (const auto& [name, errorNumber] : refused)
        EXPECT_EQ(executableHashErrorNumber(dir.path(name)), errorNumber) << name;
}

// A signed copy of the test program under the agent's bundle identifier, checked by a code
// identity that trusts the signer's anchor alone.
struct AgentExecutableFixture : ::testing::Test {
    // The declaration order matters: members are initialised from top to bottom, and `path` and
    // `installed` both use `signer`. Destruction runs the other way, so the installed backends go
    // before the signer and the directory.
    platform::testing::TempDir dir;
    platform::testing::TestSigner signer;
    std::string path =
        signer.signedCopy(platform::testing::testProgramPath(), dir.path(), "tovik", "app.tovik.tovik");
    platform::ScopedBackends installed{testing::peerBackends({signer.anchorPublicKey()})};

    // Takes the same steps as a host admitting a connection, so the tests start from a record that
    // authentication produced. It throws because the fatal assertions of the test library cannot
    // be used in a function that returns a value.
    TovikBridgePeer authenticated(const testing::ConnectedPeer& connected) const {
        const auto live = TovikBridgeHostAuthentication::live().liveIdentity(connected.connection.get());
        const auto peer = TovikBridgeHost::peerInfoIfAllowed(live, {signer.teamIdentifier()});
        if (!peer)
            throw std::runtime_error("the signed test peer was not admitted");
        return *peer;
    }

    // Gathers the same five facts without `capturePeer`: the path from the test's own argument
    // instead of the running process, and the code hash from the file's manifest instead of the
    // live identity.
    Executable expectedOf(const testing::ConnectedPeer& connected, const std::string& executable) const {
        const std::int32_t pid = connected.processIdentifier();
        return Executable{
            pid, automation::SystemIdentityResolver::processStartIdentity(pid).value_or(0),
            platform::fs::resolvingSymlinksInPath(executable), Executable::stableExecutableSHA256(executable),
            platform::crypto::hexEncode(platform::linux_::CodeManifest::read(executable)->codeHash)};
    }
};

TEST_F(AgentExecutableFixture, CapturesThePeersExecutableAndRequiresTheSameFileInAChild) {
    testing::ConnectedPeer connected = testing::connectPeer(dir, path);
    const TovikBridgePeer peer = authenticated(connected);
    const Executable captured = Executable::capturePeer(peer);
    EXPECT_EQ(captured, expectedOf(connected, path));
    EXPECT_EQ(Executable::canonicalProcessPath(connected.processIdentifier()), captured.path);
    EXPECT_NO_THROW(Executable::revalidatePeer(peer, captured));

    // The peer is a child of this process that has not been reaped: a child of the same file.
    EXPECT_EQ(Executable::captureChild(connected.processIdentifier(), captured), captured);

    // The same bytes and signature at another path are another executable.
    const std::string copy =
        signer.signedCopy(platform::testing::testProgramPath(), dir.path(), "tovik-copy", "app.tovik.tovik");
    testing::ConnectedPeer other = testing::connectPeer(dir, copy);
    const Executable otherCaptured = Executable::capturePeer(authenticated(other));
    // Equal digest and code hash leave the path as the reason why `captureChild` refuses the copy
    // below.
    EXPECT_EQ(otherCaptured.sha256, captured.sha256);
    EXPECT_EQ(otherCaptured.codeSignatureHash, captured.codeSignatureHash);
    const auto changed = PreReleaseError::executableIdentityChanged().code();
    EXPECT_EQ(
        executablePreReleaseCode([&] { Executable::captureChild(other.processIdentifier(), captured); }),
        changed);
    EXPECT_EQ(executablePreReleaseCode([&] { Executable::revalidatePeer(authenticated(other), captured); }),
              changed);
    // Numbers below 1 name no single process and are refused before any look-up.
    for (const std::int32_t pid : {0, -1})
        EXPECT_EQ(executablePreReleaseCode([&] { Executable::captureChild(pid, captured); }), changed);
}

TEST_F(AgentExecutableFixture, RefusesEveryPeerThatIsNotTheExactAuthenticatedGeneration) {
    testing::ConnectedPeer connected = testing::connectPeer(dir, path);
    const TovikBridgePeer peer = authenticated(connected);
    // Each entry changes one thing in an otherwise valid record, so a refusal can be put down to
    // that field alone.
    const std::vector<std::pair<std::string, std::function<void(TovikBridgePeer&)>>> alterations = {
        {"bundle identifier in another case",
         [](TovikBridgePeer& p) { p.bundleIdentifier = "app.tovik.Tovik"; }},
        {"no bundle identifier", [](TovikBridgePeer& p) { p.bundleIdentifier.reset(); }},
        {"another user", [](TovikBridgePeer& p) { p.userIdentifier = *p.userIdentifier + 1; }},
        {"no user", [](TovikBridgePeer& p) { p.userIdentifier.reset(); }},
        {"no live identity", [](TovikBridgePeer& p) { p.liveIdentity.reset(); }},
        {"token disagreeing with its numbers",
         [](TovikBridgePeer& p) { p.liveIdentity->processIdentifierVersion += 1; }},
        {"another process id", [](TovikBridgePeer& p) { p.processIdentifier += 1; }},
        {"another generation",
         [](TovikBridgePeer& p) { p.processStartIdentity = *p.processStartIdentity + 1; }},
        {"no generation", [](TovikBridgePeer& p) { p.processStartIdentity.reset(); }},
        {"empty code hash", [](TovikBridgePeer& p) { p.codeSignatureHash = ""; }},
        {"no code hash", [](TovikBridgePeer& p) { p.codeSignatureHash.reset(); }},
        {"another code hash", [](TovikBridgePeer& p) { p.codeSignatureHash = std::string(40, 'a'); }},
        {"upper-case code hash",
         [](TovikBridgePeer& p) {
             for (char& c : *p.codeSignatureHash)
                 c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
         }},
    };
    const auto refused = PreReleaseError::unauthenticatedPeer().code();
    for (const auto& [name, alter] : alterations) {
        // Altering a fresh copy keeps one case from leaking into the next.
        TovikBridgePeer altered = peer;
        alter(altered);
        EXPECT_EQ(executablePreReleaseCode([&] { Executable::capturePeer(altered); }), refused) << name;
    }

    // A peer that has ended is no generation at all.
    connected.letGo();
    // The code shows how far the capture got: the refusal comes before the start identity is read
    // again, since a failure there would be `executableIdentityChanged`.
    EXPECT_EQ(executablePreReleaseCode([&] { Executable::capturePeer(peer); }), refused);
}

TEST_F(AgentExecutableFixture, AGroupWritableOrReplacedExecutableIsAChangedIdentity) {
    testing::ConnectedPeer connected = testing::connectPeer(dir, path);
    const TovikBridgePeer peer = authenticated(connected);
    const Executable captured = Executable::capturePeer(peer);
    const auto changed = PreReleaseError::executableIdentityChanged().code();

    // The bytes and the signature stay the same; the group write bit alone makes the hashing step
    // refuse, for the peer and for the child alike.
    ASSERT_EQ(::chmod(path.c_str(), 0775), 0);
    EXPECT_EQ(executablePreReleaseCode([&] { Executable::capturePeer(peer); }), changed);
    EXPECT_EQ(
        executablePreReleaseCode([&] { Executable::captureChild(connected.processIdentifier(), captured); }),
        changed);
    ASSERT_EQ(::chmod(path.c_str(), 0755), 0);
    // Changing the mode back and forth moves the file's status change time, but a captured record
    // holds no times, so the earlier capture is valid again.
    EXPECT_NO_THROW(Executable::revalidatePeer(peer, captured));

    // Another file under the same name: the running process's executable reads "(deleted)".
    ASSERT_EQ(::unlink(path.c_str()), 0);
    signer.signedCopy(platform::testing::testProgramPath(), dir.path(), "tovik", "app.tovik.tovik");
    EXPECT_EQ(Executable::canonicalProcessPath(connected.processIdentifier()), std::nullopt);
    EXPECT_EQ(executablePreReleaseCode([&] { Executable::revalidatePeer(peer, captured); }), changed);
    EXPECT_EQ(
        executablePreReleaseCode([&] { Executable::captureChild(connected.processIdentifier(), captured); }),
        changed);
}

} // namespace
} // namespace tovik::bridge
