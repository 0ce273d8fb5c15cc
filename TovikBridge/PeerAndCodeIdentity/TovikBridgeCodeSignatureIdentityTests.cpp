/*
 * Tests the code identity answers on two levels. Scripted backends and replaced steps feed built
 * records to the refusal logic, while the SignedPeerIdentity fixture runs signed copies of a test
 * program as connected peers. The functions under test fetch their backend on each call, so a
 * ScopedBackends must be installed before the call it is meant for. Most tests pair an accepted
 * case with variants that differ in one respect, which shows that this one respect causes the
 * refusal.
 */
#include "TovikBridge/PeerAndCodeIdentity/TovikBridgeCodeSignatureIdentity.hpp"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <memory>
#include <mutex>

#include "Platform/Core/Crypto/Hex.hpp"
#include "Platform/Core/Json/Value.hpp"
#include "Platform/Desktop/Backends.hpp"
#include "Platform/Desktop/CodeSigningBackend.hpp"
#include "Platform/Linux/CodeManifest.hpp"
#include "Platform/Linux/CodeSigningBackend.hpp"
#include "Platform/Linux/ProcessGeneration.hpp"
#include "Platform/Testing/TempDir.hpp"
#include "Platform/Testing/TestProgram.hpp"
#include "Platform/Testing/TestSigner.hpp"
#include "TovikAutomationKit/AutomationVocabulary/SystemIdentityResolver.hpp"
#include "TovikBridge/BridgeSocketIO/PeerProcessTesting.hpp"
#include "TovikBridge/BridgeSocketIO/TovikBridgeSocketIO.hpp"
#include "TovikBridge/CodeSignatureTrustAndHostListener/CodeSignatureTrustTesting.hpp"

namespace tovik::bridge {
namespace {

// Answers one scripted live hash and records which processes were asked about.
class ScriptedCodeSigning final : public platform::codesign::Backend {
public:
    explicit ScriptedCodeSigning(std::optional<platform::Bytes> hash) : hash_(std::move(hash)) {}

    // Apart from liveHash by process id, the answers are empty or false, so a call that strays
    // into these routes gets nothing and cannot pass by accident.
    std::optional<platform::codesign::Code> copySelf() override { return std::nullopt; }
    std::optional<platform::codesign::Code> copyGuest(std::int32_t) override { return std::nullopt; }
    std::optional<platform::codesign::Code> copyGuestWithToken(std::span<const std::uint8_t>) override {
        return std::nullopt;
    }
    std::optional<platform::codesign::StaticCode> copyStaticCode(const platform::codesign::Code&) override {
        return std::nullopt;
    }
    std::optional<platform::codesign::StaticCode> createStaticCode(const std::string&) override { return std::nullopt; }
    std::optional<platform::Value> copySigningInformation(const platform::codesign::StaticCode&) override {
        return std::nullopt;
    }
    bool checkValidity(const platform::codesign::StaticCode&, std::uint32_t,
                       const std::optional<platform::codesign::Requirement>&) override {
        return false;
    }
    bool checkValidity(const platform::codesign::Code&, const std::optional<platform::codesign::Requirement>&) override {
        return false;
    }
    std::optional<platform::Bytes> liveHash(std::int32_t) override {
        // Counted before answering, so a test can tell a refusal made without asking from an empty
        // answer.
        ++asked;
        return hash_;
    }
    // Reading by token is neither scripted nor counted, so the scripted hash is reached only
    // through a process id.
    std::optional<platform::Bytes> liveHash(std::span<const std::uint8_t>) override { return std::nullopt; }

    // Number of live hash readings by process id since construction.
    std::atomic<std::int64_t> asked{0};

private:
    std::optional<platform::Bytes> hash_;
};

std::int32_t signatureOwnProcess() { return static_cast<std::int32_t>(::getpid()); }

TEST(TovikBridgeCodeSignatureIdentity, AnswersTheOwnHashAsLowerCaseHexAndNothingForZeroOrMisSizedHashes) {
    struct Case {
        std::optional<platform::Bytes> hash;
        std::optional<std::string> expected;
    };
    platform::Bytes hash(20);
    // The bytes run from 0xA0 to 0xB3 (0xA0 + 19), each different, so a swapped or dropped byte
    // would show in the text.
    for (std::size_t index = 0; index < hash.size(); ++index) hash[index] = static_cast<std::uint8_t>(0xA0 + index);
    const Case cases[] = {
        {hash, "a0a1a2a3a4a5a6a7a8a9aaabacadaeafb0b1b2b3"},
        {platform::Bytes(20, 0), std::nullopt},
        {platform::Bytes(32, 0xAB), std::nullopt},
        {std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        const auto backend = std::make_shared<ScriptedCodeSigning>(c.hash);
        // Installed anew for each case, so no case sees the hash of the one before.
        const platform::ScopedBackends installed(platform::Backends{.codeSigning = backend});
        EXPECT_EQ(TovikBridgeCodeSignatureIdentity::codeSignatureHash(signatureOwnProcess()), c.expected);
    }
}

TEST(TovikBridgeCodeSignatureIdentity, AnswersNothingForAnyOtherProcess) {
    const auto backend = std::make_shared<ScriptedCodeSigning>(platform::Bytes(20, 0x11));
    const platform::ScopedBackends installed(platform::Backends{.codeSigning = backend});
    // Covers zero, a negative id, the first process, the parent and a neighbouring id that need
    // not exist.
    for (std::int32_t other : {0, -1, 1, static_cast<std::int32_t>(::getppid()), signatureOwnProcess() + 1}) {
        EXPECT_EQ(TovikBridgeCodeSignatureIdentity::codeSignatureHash(other), std::nullopt) << other;
    }
    // The scripted hash is valid, so this count shows that the id alone led to the refusal, before
    // the backend was asked.
    EXPECT_EQ(backend->asked.load(), 0);
}

TEST(TovikBridgeCodeSignatureIdentity, TheOwnUnsignedTestProgramHasItsLiveHash) {
    // The list of anchors is empty: a live hash does not depend on a signature that validates.
    const auto backend = std::make_shared<platform::linux_::CodeSigningBackend>(std::vector<platform::Bytes>{});
    const platform::ScopedBackends installed(platform::Backends{.codeSigning = backend});
    // The expected value comes from the same backend, so this test covers the path to it and the
    // hex text, not how the hash is computed.
    const auto expected = backend->liveHash(signatureOwnProcess());
    ASSERT_TRUE(expected);
    EXPECT_EQ(TovikBridgeCodeSignatureIdentity::codeSignatureHash(signatureOwnProcess()), platform::crypto::hexEncode(*expected));
}

using testing::ConnectedPeer;
using testing::connectPeer;
using Testing = TovikBridgeCodeSignatureIdentityTesting;
namespace codesign = platform::codesign;

// Uses only letters, dots and a hyphen, which the requirement's character rule allows; another
// character could leave every signed peer without an answer.
constexpr const char* kIdentifier = "app.tovik.test-peer";
// Travels in the signed copy's property data, where a test looks for it to see that unrelated
// entries survive.
constexpr const char* kSignatureCommit = "0123456789abcdef0123456789abcdef01234567";

// The audit is taken from the peer's connection, as the kernel reports it, and not built by hand.
TovikBridgePeerAuditIdentity auditOf(const ConnectedPeer& peer) {
    return TovikBridgeSocketIO::peerAuditIdentity(peer.connection.get());
}

std::string hex(const platform::Bytes& bytes) { return platform::crypto::hexEncode(bytes); }

// Null for a missing entry or one that is not text. Tests dereference the result, so use it for
// entries that must be present.
const std::string* text(const platform::Value& information, std::string_view key) {
    const platform::Value* entry = information.find(key);
    return entry == nullptr ? nullptr : entry->stringValue();
}

// Signed copies of the test program, checked by a code identity that trusts the signer's
// anchor alone.
struct SignedPeerIdentity : ::testing::Test {
    // Members are initialized in the order they are declared: path needs dir and signer, and
    // installed needs the signer's anchor key. Keep this order when adding members.
    platform::testing::TempDir dir;
    platform::testing::TestSigner signer{"TEAMA12345"};
    std::string path = signer.signedCopy(platform::testing::testProgramPath(), dir.path(), "peer", kIdentifier,
                                         platform::json::parse(std::string(R"({"TovikSourceCommit":")") + kSignatureCommit + "\"}"));
    platform::ScopedBackends installed{testing::peerBackends({signer.anchorPublicKey()})};

    // Reads the expected hash from the file's manifest, independently of the functions under test.
    // The result is dereferenced unchecked, so the file must be one that the manifest reader
    // accepts.
    platform::Bytes hashOf(const std::string& executable) const {
        return platform::linux_::CodeManifest::read(executable)->codeHash;
    }
    std::string unsignedCopy() const {
        // The name is fixed: one test rebuilds this path to name the executable it expects, and a
        // second call in the same test writes to the same file.
        const std::string copy = dir.path("unsigned");
        platform::testing::copyFile(platform::testing::testProgramPath(), copy, 0755);
        return copy;
    }
};

TEST_F(SignedPeerIdentity, LiveHashIsTheRunningExecutablesHashWhileTheTokenNamesTheAuditedGeneration) {
    ConnectedPeer peer = connectPeer(dir, path);
    const TovikBridgePeerAuditIdentity audit = auditOf(peer);
    EXPECT_EQ(TovikBridgeCodeSignatureIdentity::liveCodeSignatureHash(audit), hashOf(path));

    // Each variant changes one recorded number and leaves the token alone, so each comparison
    // against the decoded token has to refuse by itself.
    TovikBridgePeerAuditIdentity otherVersion = audit;
    otherVersion.processIdentifierVersion += 1;
    TovikBridgePeerAuditIdentity otherUser = audit;
    otherUser.effectiveUserIdentifier += 1;
    TovikBridgePeerAuditIdentity otherProcess = audit;
    otherProcess.processIdentifier += 1;
    for (const auto& altered : {otherVersion, otherUser, otherProcess})
        EXPECT_EQ(TovikBridgeCodeSignatureIdentity::liveCodeSignatureHash(altered), std::nullopt);

    peer.letGo();
    // The audit is unchanged and its numbers still agree with its token, so this refusal has to
    // come from the live reading.
    EXPECT_EQ(TovikBridgeCodeSignatureIdentity::liveCodeSignatureHash(audit), std::nullopt);
}

TEST(TovikBridgeCodeSignatureIdentity, AZeroOrMisSizedKernelHashIsNoHash) {
    // A genuine audit of this process passes the token comparison, so the supplied answers are
    // really reached.
    const auto audit = testing::auditOfThisProcess();
    const platform::Bytes good(20, 0x5A);
    // Lengths 19 and 21 sit on either side of the accepted 20.
    const std::optional<platform::Bytes> answers[] = {platform::Bytes(20, 0), platform::Bytes(19, 0x5A),
                                                      platform::Bytes(21, 0x5A), std::nullopt};
    for (const auto& answer : answers) {
        EXPECT_EQ(Testing::liveCodeSignatureHash(audit, [&](const auto&) { return answer; }), std::nullopt);
    }
    // The counterpart to the refusals above: the same audit with a good hash answers, so those
    // came from the hash and not from the audit.
    EXPECT_EQ(Testing::liveCodeSignatureHash(audit, [&](const auto&) { return good; }), good);
}

TEST_F(SignedPeerIdentity, SigningInformationOfASignedPeerCarriesItsValidatedIdentityAndLiveHash) {
    ConnectedPeer peer = connectPeer(dir, path);
    // Runs the full route with real steps: live hash, signature on disk, validation and second
    // live hash.
    const auto information = TovikBridgeCodeSignatureIdentity::signingInformation(auditOf(peer));
    ASSERT_TRUE(information.has_value());
    EXPECT_EQ(*text(*information, codesign::kSecCodeInfoIdentifier), kIdentifier);
    EXPECT_EQ(*text(*information, codesign::kSecCodeInfoTeamIdentifier), "TEAMA12345");
    EXPECT_EQ(*information->find(codesign::kSecCodeInfoUnique)->dataValue(), hashOf(path));
    // This entry is not among the three that are reconciled, so it must come through untouched.
    EXPECT_EQ(*information->find(codesign::kSecCodeInfoPList)->find("TovikSourceCommit")->stringValue(), kSignatureCommit);
}

TEST_F(SignedPeerIdentity, NoSigningInformationForUnsignedForeignAnchoredOrReplacedPeers) {
    ConnectedPeer unsignedPeer = connectPeer(dir, unsignedCopy());
    EXPECT_EQ(TovikBridgeCodeSignatureIdentity::signingInformation(auditOf(unsignedPeer)), std::nullopt);

    // Same program and identifier, signed under another anchor, so only the trust in the anchor
    // differs.
    const auto foreign = signer.withOtherAnchor().signedCopy(platform::testing::testProgramPath(), dir.path(),
                                                              "foreign", kIdentifier);
    ConnectedPeer foreignPeer = connectPeer(dir, foreign);
    EXPECT_EQ(TovikBridgeCodeSignatureIdentity::signingInformation(auditOf(foreignPeer)), std::nullopt);

    // The executable it runs was replaced on disk by another signed file.
    ConnectedPeer replacedPeer = connectPeer(dir, path);
    // Written to the path the peer was started from while that peer still runs, so the file on
    // disk is no longer the one it executes.
    signer.signedCopy(platform::testing::testProgramPath(), dir.path(), "peer", kIdentifier);
    EXPECT_EQ(TovikBridgeCodeSignatureIdentity::signingInformation(auditOf(replacedPeer)), std::nullopt);

    // Without any anchor key nobody has signing information.
    ConnectedPeer signedPeer = connectPeer(dir, path);
    // Runs the new file at the same path, and must answer first. The empty answer below is then
    // due to the missing anchors alone, since the peer stays the same.
    ASSERT_TRUE(TovikBridgeCodeSignatureIdentity::signingInformation(auditOf(signedPeer)).has_value());
    const platform::ScopedBackends withoutAnchors(testing::peerBackends({}));
    EXPECT_EQ(TovikBridgeCodeSignatureIdentity::signingInformation(auditOf(signedPeer)), std::nullopt);
}

// The reconciliation of static information, validation and two live readings, with records
// built here.
TEST(TovikBridgeCodeSignatureIdentity, SigningInformationIsReconciledWithBothLiveReadingsAndTheValidation) {
    const auto audit = testing::auditOfThisProcess();
    const platform::Bytes live(20, 0x42);
    platform::Bytes longer = live;
    // Repeats the live hash in its first 20 bytes, so a comparison that looked only at a common
    // prefix would wrongly accept it.
    longer.resize(32, 0x42);

    // The keys are spelled out as text and must equal the constants that the code looks up;
    // otherwise the agreeing case would fail.
    const auto information = [](platform::Value identifier, platform::Value team, platform::Bytes unique) {
        return platform::Value::dictionary({
            {platform::Value::string("kSecCodeInfoIdentifier"), std::move(identifier)},
            {platform::Value::string("kSecCodeInfoTeamIdentifier"), std::move(team)},
            {platform::Value::string("kSecCodeInfoUnique"), platform::Value::data(std::move(unique))},
            {platform::Value::string("kSecCodeInfoPList"),
             platform::Value::dictionary({{platform::Value::string("CFBundleVersion"), platform::Value::string("7")}})},
        });
    };
    const auto id = platform::Value::string("app.tovik.peer");
    const auto team = platform::Value::string("TEAMA12345");
    // Agrees with the static information and the live hash in all three fields; the cases change
    // one thing at a time from there.
    const TovikBridgeCodeSignatureIdentity::ValidatedSigningIdentity validated{"app.tovik.peer", "TEAMA12345", live};

    struct Case {
        const char* name;
        std::optional<platform::Value> staticInformation;
        std::optional<TovikBridgeCodeSignatureIdentity::ValidatedSigningIdentity> validation;
        // Answer of the second live reading; the first is the same for every case.
        std::optional<platform::Bytes> secondLive;
        // Tells refusals made before the validation from those made after it. A unique entry of
        // other code must be refused without validating, while a hash that changes between
        // readings is found only afterwards.
        bool validatorRuns;
        bool answers;
    };
    const Case cases[] = {
        {"agreeing", information(id, team, live), validated, live, true, true},
        {"unique of 32 bytes", information(id, team, longer), validated, live, false, false},
        {"unique of other code", information(id, team, platform::Bytes(20, 0x43)), validated, live, false, false},
        {"identifier not text", information(platform::Value::integer(1), team, live), validated, live, false, false},
        {"no static information", std::nullopt, validated, live, false, false},
        {"validation failed", information(id, team, live), std::nullopt, live, true, false},
        {"validated other team",
         information(id, team, live),
         TovikBridgeCodeSignatureIdentity::ValidatedSigningIdentity{"app.tovik.peer", "TEAMB12345", live},
         live,
         true,
         false},
        {"replaced between readings", information(id, team, live), validated, platform::Bytes(20, 0x44), true, false},
        {"gone at the second reading", information(id, team, live), validated, std::nullopt, true, false},
    };
    for (const Case& c : cases) {
        // The count picks the answer: reading one gives live, later ones give secondLive. In
        // "replaced between readings" the code sees bytes of 0x42 first and of 0x44 afterwards.
        int readings = 0;
        bool validatorRan = false;
        const auto answer = Testing::signingInformation(
            audit,
            [&](const auto&) { return ++readings == 1 ? std::optional<platform::Bytes>(live) : c.secondLive; },
            [&](const auto&) { return c.staticInformation; },
            [&](const auto&) {
                validatorRan = true;
                return c.validation;
            });
        EXPECT_EQ(answer.has_value(), c.answers) << c.name;
        // Checked in refused cases as well, since the answer alone does not show at which step the
        // refusal came.
        EXPECT_EQ(validatorRan, c.validatorRuns) << c.name;
        if (c.answers && answer) {
            EXPECT_EQ(*text(*answer, codesign::kSecCodeInfoIdentifier), "app.tovik.peer");
            EXPECT_EQ(*text(*answer, codesign::kSecCodeInfoTeamIdentifier), "TEAMA12345");
            EXPECT_EQ(*answer->find(codesign::kSecCodeInfoUnique)->dataValue(), live);
            // Nested property data is carried over unchanged by the reconciliation.
            EXPECT_EQ(*answer->find(codesign::kSecCodeInfoPList)->find("CFBundleVersion")->stringValue(), "7");
        }
    }
}

TEST(TovikBridgeCodeSignatureIdentity, AnchoredRequirementRefusesIdentifiersAndTeamsOutsideTheirCharacters) {
    struct Case {
        std::string identifier;
        std::string team;
        bool compiles;
    };
    // The identifier cases cover a space, a quote, a letter outside ASCII and an empty text. The
    // team cases show that a hyphen and a dot, allowed in an identifier, are refused there.
    const Case cases[] = {
        {"app.tovik.Test-Peer_2", "TEAMA12345", true},
        {"app tovik", "TEAMA12345", false},
        {"app.\"tovik", "TEAMA12345", false},
        {"app.tövik", "TEAMA12345", false},
        {"", "TEAMA12345", false},
        {"app.tovik", "TEAM-12345", false},
        {"app.tovik", "TEAM.12345", false},
        {"app.tovik", "", false},
    };
    for (const Case& c : cases) {
        const auto requirement = TovikBridgeCodeSignatureIdentity::appleAnchoredRequirement(c.identifier, c.team);
        ASSERT_EQ(requirement.has_value(), c.compiles) << c.identifier << " " << c.team;
        if (!requirement) continue;
        // Read back from the compiled requirement, which shows that each text landed in its own
        // clause and that the anchor clause was kept.
        EXPECT_EQ(requirement->identifier(), c.identifier);
        EXPECT_EQ(requirement->teamIdentifier(), c.team);
        EXPECT_TRUE(requirement->requiresAnchor());
    }
}

TEST_F(SignedPeerIdentity, HashOfAGenerationAndValidatedHashesRequireTheExpectedProcessAndExecutable) {
    const std::string link = dir.path("link");
    ASSERT_EQ(::symlink(path.c_str(), link.c_str()), 0);
    // The peer is started through a symlink, so the name it was started by differs from the
    // resolved path of its executable.
    ConnectedPeer peer = connectPeer(dir, link);
    const std::int32_t pid = peer.processIdentifier();
    const auto audit = auditOf(peer);
    const auto start = automation::SystemIdentityResolver::processStartIdentity(pid);
    ASSERT_TRUE(start.has_value());
    // Taken from the resolved file; starting through the link must make no difference to the live
    // hash.
    const std::string expected = hex(hashOf(path));

    EXPECT_EQ(TovikBridgeCodeSignatureIdentity::codeSignatureHash(pid, *start), expected);
    // One past the real start identity plays the part of another process that has the same id.
    EXPECT_EQ(TovikBridgeCodeSignatureIdentity::codeSignatureHash(pid, *start + 1), std::nullopt);
    EXPECT_EQ(TovikBridgeCodeSignatureIdentity::codeSignatureHash(0, *start), std::nullopt);

    EXPECT_EQ(TovikBridgeCodeSignatureIdentity::validatedCodeSignatureHash(audit, *start, path), expected);
    EXPECT_EQ(TovikBridgeCodeSignatureIdentity::validatedCodeSignatureHash(pid, *start, path), expected);
    // The link leads to the right file but is refused: the signature's path is resolved before the
    // comparison and the caller's is not, so callers must pass a resolved path.
    EXPECT_EQ(TovikBridgeCodeSignatureIdentity::validatedCodeSignatureHash(audit, *start, link), std::nullopt);
    EXPECT_EQ(TovikBridgeCodeSignatureIdentity::validatedCodeSignatureHash(pid, *start, link), std::nullopt);
    EXPECT_EQ(TovikBridgeCodeSignatureIdentity::validatedCodeSignatureHash(audit, *start + 1, path), std::nullopt);
    EXPECT_EQ(TovikBridgeCodeSignatureIdentity::validatedCodeSignatureHash(pid, *start + 1, path), std::nullopt);

    // Start identity and path are both right for this peer, so the missing signature is what is
    // left to cause the refusal.
    ConnectedPeer unsignedPeer = connectPeer(dir, unsignedCopy());
    const auto unsignedStart = automation::SystemIdentityResolver::processStartIdentity(unsignedPeer.processIdentifier());
    ASSERT_TRUE(unsignedStart.has_value());
    EXPECT_EQ(TovikBridgeCodeSignatureIdentity::validatedCodeSignatureHash(auditOf(unsignedPeer), *unsignedStart,
                                                                          dir.path("unsigned")),
              std::nullopt);
}

TEST_F(SignedPeerIdentity, OwnSigningInformationFailsClosedWithoutAnAnchorThatSignedThisProcess) {
    // The test binary is not signed by this test's anchor, and with no anchor nothing validates.
    EXPECT_EQ(TovikBridgeCodeSignatureIdentity::authenticatedCurrentProcessSigningInformation(), std::nullopt);
    // Replaces the fixture's backend for the rest of the test, so the second call runs with no
    // anchor at all, while the first had one that did not sign this binary.
    const platform::ScopedBackends withoutAnchors(testing::peerBackends({}));
    EXPECT_EQ(TovikBridgeCodeSignatureIdentity::authenticatedCurrentProcessSigningInformation(), std::nullopt);
}

} // namespace
} // namespace tovik::bridge

