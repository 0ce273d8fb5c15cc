/*
 * Tests how the host decides whether a connected peer may be let in, from parsing signature facts
 * up to checking real child processes. The first tests feed hand-made facts to single steps:
 * signing information to the parser, a chosen signing identity to the cold check, and scripted
 * start identities to the live reading. The fixture tests then run signed or unsigned copies of
 * the test program through `live()`, first taking the live identity and then passing it to the
 * cold check. Backends have to be installed before either step, and captured error records show
 * which refusals were reported.
 */
#include "TovikBridge/CodeSignatureTrustAndHostListener/TovikBridgeHostAuthentication.hpp"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "Platform/Core/Crypto/Hex.hpp"
#include "Platform/Core/Error.hpp"
#include "Platform/Core/Json/Value.hpp"
#include "Platform/Linux/CodeManifest.hpp"
#include "Platform/Testing/LogCapture.hpp"
#include "Platform/Testing/ScopedEnv.hpp"
#include "Platform/Testing/ScopedRealUserID.hpp"
#include "Platform/Testing/TempDir.hpp"
#include "Platform/Testing/TestProgram.hpp"
#include "Platform/Testing/TestSigner.hpp"
#include "TovikAutomationKit/AutomationVocabulary/SystemIdentityResolver.hpp"
#include "TovikBridge/BridgeSocketIO/PeerProcessTesting.hpp"
#include "TovikBridge/BridgeSocketIO/TovikBridgeSocketIO.hpp"
#include "TovikBridge/CodeSignatureTrustAndHostListener/CodeSignatureTrustTesting.hpp"
#include "TovikBridge/CodeSignatureTrustAndHostListener/TovikBridgeHost.hpp"

namespace tovik::bridge {
namespace {

using platform::Value;
using testing::ConnectedPeer;
using testing::connectPeer;
using PeerSigningIdentity = TovikBridgeHost::PeerSigningIdentity;

// Forty lower-case hex digits, the form that is accepted as a commit. The parsing cases cut it to
// 39, lengthen it to 41 or write it in upper case, and each of those leaves the commit out.
constexpr const char* kAuthenticationCommit = "0123456789abcdef0123456789abcdef01234567";
constexpr const char* kUnsignedClientsVariable = "TOVIK_ALLOW_UNSIGNED_SOCKET_CLIENTS";

// Dictionary keys are themselves values, so the key is wrapped as a string value before it is
// paired.
Value::Dictionary::value_type authenticationEntry(std::string key, Value value) { return {Value::string(std::move(key)), std::move(value)}; }

// Keeps just the host's error records, in the order captured. An empty result therefore means that
// no rejection was reported, not that nothing at all was logged.
std::vector<std::string> rejectionLines(const platform::testing::LogCapture& capture) {
    std::vector<std::string> lines;
    for (const auto& record : capture.records()) {
        if (record.subsystem == "app.tovik.bridge" && record.category == "host" &&
            record.level == platform::log::Level::error)
            lines.push_back(record.message);
    }
    return lines;
}

// Whole identities are compared, so a field that should be left out has to be absent, not merely
// different. The expected fields stand in the order bundle identifier, team, hash, commit.
TEST(TovikBridgeHostSigningIdentity, ReadsEachFieldFromTheSigningInformationAndLeavesOutWhatIsMissing) {
    struct Case {
        const char* name;
        Value::Dictionary entries;
        PeerSigningIdentity expected;
    };
    // Takes a value rather than text so that a case can put an integer where the application
    // identifier belongs.
    const auto entitlements = [](Value applicationIdentifier) {
        return authenticationEntry("kSecCodeInfoEntitlementsDict",
                     Value::dictionary({authenticationEntry("application-identifier", std::move(applicationIdentifier))}));
    };
    const auto commit = [](std::string text) {
        return authenticationEntry("kSecCodeInfoPList", Value::dictionary({authenticationEntry("TovikSourceCommit", Value::string(std::move(text)))}));
    };
    // An explicit team wins over the application identifier: the first case holds both TEAMA12345
    // and OTHER.app and yields TEAMA12345. Otherwise the first non-empty part between dots is
    // taken, so "..TEAMQ.app" gives TEAMQ and "..." gives nothing. Hash bytes AB 01 00 become
    // "ab0100", while empty data becomes a present but empty string, which differs from a missing
    // hash.
    const std::vector<Case> cases = {
        {"complete",
         {authenticationEntry("kSecCodeInfoIdentifier", Value::string("app.tovik.peer")),
          authenticationEntry("kSecCodeInfoTeamIdentifier", Value::string("TEAMA12345")),
          authenticationEntry("kSecCodeInfoUnique", Value::data({0xAB, 0x01, 0x00})), commit(kAuthenticationCommit),
          entitlements(Value::string("OTHER.app"))},
         {"app.tovik.peer", "TEAMA12345", "ab0100", kAuthenticationCommit}},
        {"team from the application identifier", {entitlements(Value::string("TEAMP.app.tovik.peer"))}, {{}, "TEAMP", {}, {}}},
        {"application identifier starting with a dot", {entitlements(Value::string("..TEAMQ.app"))}, {{}, "TEAMQ", {}, {}}},
        {"application identifier of dots only", {entitlements(Value::string("..."))}, {}},
        {"application identifier not text", {entitlements(Value::integer(3))}, {}},
        {"entitlements not a map", {authenticationEntry("kSecCodeInfoEntitlementsDict", Value::string("TEAMP.app"))}, {}},
        {"team not text falls back", {authenticationEntry("kSecCodeInfoTeamIdentifier", Value::integer(1)), entitlements(Value::string("TEAMP.x"))},
         {{}, "TEAMP", {}, {}}},
        {"empty unique", {authenticationEntry("kSecCodeInfoUnique", Value::data({}))}, {{}, {}, "", {}}},
        {"unique not data", {authenticationEntry("kSecCodeInfoUnique", Value::string("ab"))}, {}},
        {"commit of 39", {commit(std::string(kAuthenticationCommit).substr(1))}, {}},
        {"commit of 41", {commit(std::string(kAuthenticationCommit) + "0")}, {}},
        {"upper-case commit", {commit("0123456789ABCDEF0123456789ABCDEF01234567")}, {}},
        {"list not a map", {authenticationEntry("kSecCodeInfoPList", Value::string(kAuthenticationCommit))}, {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(TovikBridgeHost::signingIdentity(Value::dictionary(c.entries)), c.expected) << c.name;
    }
}

// The cold check of this very process (a socket pair's peer), with the signing identity the
// test names.
TEST(TovikBridgeHostColdCheck, AdmitsByTeamAndHashOrBySameUserWithoutAnAllowList) {
    // No anchors are needed here, because the signing identity is handed in by each case instead
    // of being read from a signature.
    const platform::ScopedBackends installed(testing::peerBackends({}));
    const auto audit = testing::auditOfThisProcess();
    // The start identity has to be the real one: the cold check compares it with the running
    // process, as the altered generation at the end of this test shows.
    const auto start = automation::SystemIdentityResolver::processStartIdentity(audit.processIdentifier);
    ASSERT_TRUE(start.has_value());
    const std::string hash(40, 'a');
    const std::string otherHash(40, 'b');
    const std::set<std::string> team{"TEAMA12345"};
    const PeerSigningIdentity signedByTeam{"app.tovik.peer", "TEAMA12345", hash, kAuthenticationCommit};

    struct Case {
        const char* name;
        std::set<std::string> allowed;
        std::optional<PeerSigningIdentity> signing;
        std::optional<std::string> liveHash;
        bool admitted;
        std::optional<std::string> expectedTeam;
        // Not simply the opposite of `admitted`. A live hash that differs from the signature's is
        // refused without a rejection line, whereas a hash missing on either side is refused with
        // one.
        bool logged;
    };
    // An empty allow-list selects the same-user rule, under which even an unsigned peer passes.
    // With a list, the team must be on it and both hashes must be present and equal. An empty
    // signature hash counts as missing, so it gives the logged refusal rather than the silent one
    // of a mismatch.
    const std::vector<Case> cases = {
        {"unsigned, same user, no allow-list", {}, std::nullopt, hash, true, std::nullopt, false},
        {"signed, same user, no allow-list", {}, signedByTeam, hash, true, "TEAMA12345", false},
        {"allowed team, same hash", team, signedByTeam, hash, true, "TEAMA12345", false},
        {"allowed team, other hash", team, PeerSigningIdentity{"app.tovik.peer", "TEAMA12345", otherHash, {}}, hash, false,
         std::nullopt, false},
        {"allowed team, signature without hash", team, PeerSigningIdentity{"app.tovik.peer", "TEAMA12345", {}, {}}, hash,
         false, std::nullopt, true},
        {"allowed team, empty signature hash", team, PeerSigningIdentity{"app.tovik.peer", "TEAMA12345", "", {}}, hash,
         false, std::nullopt, true},
        {"allowed team, no live hash", team, signedByTeam, std::nullopt, false, std::nullopt, true},
        {"other team", team, PeerSigningIdentity{"app.tovik.peer", "TEAMB12345", hash, {}}, hash, false, std::nullopt,
         true},
        {"no team", team, PeerSigningIdentity{"app.tovik.peer", {}, hash, {}}, hash, false, std::nullopt, true},
        {"unsigned", team, std::nullopt, hash, false, std::nullopt, true},
    };
    for (const Case& c : cases) {
        // Built directly rather than read from a socket, so that a case can leave out the live
        // hash.
        const TovikBridgeLivePeerIdentity live(audit, *start, c.liveHash);
        // A fresh capture for each case, made before the check, keeps the lines of earlier cases
        // out of the comparison.
        platform::testing::LogCapture capture;
        const auto peer = TovikBridgeHostTesting::peerInfoIfAllowed(live, c.allowed, [&](const auto&) { return c.signing; });
        ASSERT_EQ(peer.has_value(), c.admitted) << c.name;
        const std::string line = "bridge client rejected pid=" + std::to_string(audit.processIdentifier) +
                                 " uid=" + std::to_string(audit.effectiveUserIdentifier);
        EXPECT_EQ(rejectionLines(capture), c.logged ? std::vector<std::string>{line} : std::vector<std::string>{})
            << c.name;
        // The assertion above has already matched the outcome to the case, so only expected
        // refusals are skipped here.
        if (!peer) continue;
        EXPECT_EQ(peer->teamIdentifier, c.expectedTeam) << c.name;
        EXPECT_EQ(peer->bundleIdentifier, c.signing ? c.signing->bundleIdentifier : std::nullopt) << c.name;
        EXPECT_EQ(peer->processIdentifier, audit.processIdentifier);
        EXPECT_EQ(peer->auditTokenProcessIdentifierVersion, audit.processIdentifierVersion);
        EXPECT_EQ(peer->processStartIdentity, *start);
        // The hash kept for an admitted peer is the live one; for the unsigned case there is no
        // signature it could have come from.
        EXPECT_EQ(peer->codeSignatureHash, c.liveHash);
        EXPECT_EQ(peer->userIdentifier, audit.effectiveUserIdentifier);
        EXPECT_EQ(peer->liveIdentity, live);
    }

    // A live identity whose token disagrees with its numbers, or whose generation is gone, is
    // refused before its signature is asked for.
    TovikBridgeLivePeerIdentity otherVersion(audit, *start, hash);
    // Changed after construction, so that just this number departs from the audit identity the
    // object was built from.
    otherVersion.processIdentifierVersion += 1;
    const TovikBridgeLivePeerIdentity otherGeneration(audit, *start + 1, hash);
    for (const auto& live : {otherVersion, otherGeneration}) {
        // With an empty allow-list and the same user, this peer would otherwise be admitted, as
        // the first case above is. The refusal can thus come only from the altered identity, and
        // the flag shows that it came before the signing lookup.
        bool asked = false;
        EXPECT_EQ(TovikBridgeHostTesting::peerInfoIfAllowed(live, {}, [&](const auto&) {
                      asked = true;
                      return std::optional<PeerSigningIdentity>(signedByTeam);
                  }),
                  std::nullopt);
        EXPECT_FALSE(asked);
    }
}

// Without an allow-list the peer must run as the host's real user, which need not be the
// effective user the peer shares with this process.
TEST(TovikBridgeHostColdCheck, TheSameUserRuleComparesWithTheHostsRealUser) {
    const platform::ScopedBackends installed(testing::peerBackends({}));
    const auto audit = testing::auditOfThisProcess();
    const auto start = automation::SystemIdentityResolver::processStartIdentity(audit.processIdentifier);
    ASSERT_TRUE(start.has_value());
    const TovikBridgeLivePeerIdentity live(audit, *start, std::string(40, 'a'));
    // Checks the same identity at each call, so the two results below can differ only through the
    // real user in force at the time.
    const auto unsignedPeer = [&] {
        return TovikBridgeHostTesting::peerInfoIfAllowed(live, {},
                                                         [](const auto&) { return std::optional<PeerSigningIdentity>(); });
    };
    // The peer passes first under the true real user; without this, the later refusal might have
    // some other cause.
    EXPECT_TRUE(unsignedPeer().has_value());

    // Shifts only the host's real user: if the peer runs as 1000, the host now counts as 1001. The
    // peer's own facts stay as they were, and the rejection line still names the peer's user.
    const platform::testing::ScopedRealUserID otherRealUser(audit.effectiveUserIdentifier + 1);
    platform::testing::LogCapture capture;
    EXPECT_EQ(unsignedPeer(), std::nullopt);
    EXPECT_EQ(rejectionLines(capture), std::vector<std::string>{"bridge client rejected pid=" +
                                                                std::to_string(audit.processIdentifier) + " uid=" +
                                                                std::to_string(audit.effectiveUserIdentifier)});
}

TEST(TovikBridgeHostLiveIdentity, APeerReplacedOrGoneWhileInspectedIsAProtocolError) {
    const testing::SocketPair pair;
    // Twenty bytes, which the live identity carries as forty hex digits, "3c" repeated twenty
    // times.
    const platform::Bytes hash(20, 0x3C);
    struct Case {
        const char* name;
        // What successive reads of the start identity return, the first before the hash is taken
        // and the second after it.
        std::vector<std::optional<std::uint64_t>> readings;
    };
    const Case cases[] = {
        {"unreadable", {std::nullopt}},
        {"zero", {0}},
        {"replaced between readings", {7, 8}},
        {"gone at the second reading", {7, std::nullopt}},
    };
    for (const Case& c : cases) {
        // Counts the reads. For {7, 8} the first gives 7 and the second 8, so the process counts
        // as replaced. The index stops at the last entry, so a further read repeats that entry
        // instead of making `at` throw an exception that the handler below does not catch.
        std::size_t reading = 0;
        try {
            (void)TovikBridgeHostAuthenticationTesting::liveIdentityOfSocketPeer(
                pair.first.get(), [&](std::int32_t) { return c.readings.at(std::min(reading++, c.readings.size() - 1)); },
                [&](const auto&) { return std::optional(hash); });
            // A non-fatal failure, so the remaining cases still run.
            ADD_FAILURE() << c.name << ": identified";
        } catch (const platform::PosixError& error) {
            EXPECT_EQ(error.errorNumber(), EPROTO) << c.name;
        }
    }
    // Both reads give 7, so the identity is accepted and the failures above are due to the
    // readings alone.
    const auto live = TovikBridgeHostAuthenticationTesting::liveIdentityOfSocketPeer(
        pair.first.get(), [](std::int32_t) { return std::optional<std::uint64_t>(7); },
        [&](const auto&) { return std::optional(hash); });
    // Both ends of the pair belong to this process, so the kernel names it as its own peer.
    EXPECT_EQ(live.processIdentifier, static_cast<std::int32_t>(::getpid()));
    EXPECT_EQ(live.processStartIdentity, 7u);
    EXPECT_EQ(live.codeSignatureHash, platform::crypto::hexEncode(hash));
    // Empty hash bytes become a missing hash, not an empty string, so the cold check sees such a
    // peer as having no live hash.
    const auto unhashed = TovikBridgeHostAuthenticationTesting::liveIdentityOfSocketPeer(
        pair.first.get(), [](std::int32_t) { return std::optional<std::uint64_t>(7); },
        [](const auto&) { return std::optional(platform::Bytes{}); });
    EXPECT_EQ(unhashed.codeSignatureHash, std::nullopt);
}

// Real peers: copies of the test program signed by the allowed team, by another team of the
// same anchor, by the allowed team under a foreign anchor, or not at all, all checked through
// the host's own authentication with the variable that would admit unsigned clients set.
struct LivePeerAuthentication : ::testing::Test {
    platform::testing::TempDir dir;
    platform::testing::TestSigner allowedTeam{"TEAMA12345"};
    platform::testing::ScopedEnv environment;
    // Members are initialised in declaration order, so the signer has to stay above this line,
    // which reads its public key. Only that anchor is passed in, which is why a signature naming
    // the right team under another anchor is refused.
    platform::ScopedBackends installed{testing::peerBackends({allowedTeam.anchorPublicKey()})};
    // TEAMB12345, used for the refused peer, must stay off this list.
    const std::set<std::string> allowed{"TEAMA12345", "TEAMC12345"};

    void SetUp() override { environment.set(kUnsignedClientsVariable, "1"); }

    // Signing again under a name already used puts a new copy at the same path; the replaced-peer
    // case depends on this.
    std::string signedBy(const platform::testing::TestSigner& signer, const std::string& name) const {
        return signer.signedCopy(platform::testing::testProgramPath(), dir.path(), name, "app.tovik.test-peer",
                                 platform::json::parse(std::string(R"({"TovikSourceCommit":")") + kAuthenticationCommit + "\"}"));
    }
    // Runs both steps as one. An empty result is a refusal by the cold check, while a peer that
    // cannot be identified makes the first step throw instead.
    std::optional<TovikBridgePeer> check(const ConnectedPeer& peer, const std::set<std::string>& teams) const {
        const auto& authentication = TovikBridgeHostAuthentication::live();
        return authentication.coldPeer(authentication.liveIdentity(peer.connection.get()), teams);
    }
};

TEST_F(LivePeerAuthentication, APeerSignedByAnAllowedTeamIsAdmittedWithItsLiveFacts) {
    const std::string path = signedBy(allowedTeam, "allowed");
    ConnectedPeer peer = connectPeer(dir, path);
    const auto& authentication = TovikBridgeHostAuthentication::live();
    const auto live = authentication.liveIdentity(peer.connection.get());
    // Computed from the file on disk, apart from the live reading, so the two ways of getting the
    // hash are checked against each other.
    const std::string hash = platform::crypto::hexEncode(platform::linux_::CodeManifest::read(path)->codeHash);
    EXPECT_EQ(live.processIdentifier, peer.processIdentifier());
    EXPECT_EQ(live.processStartIdentity,
              automation::SystemIdentityResolver::processStartIdentity(peer.processIdentifier()));
    EXPECT_EQ(live.codeSignatureHash, hash);
    const auto admitted = authentication.coldPeer(live, allowed);
    ASSERT_TRUE(admitted.has_value());
    EXPECT_EQ(admitted->teamIdentifier, "TEAMA12345");
    EXPECT_EQ(admitted->bundleIdentifier, "app.tovik.test-peer");
    EXPECT_EQ(admitted->codeSignatureHash, hash);
    EXPECT_EQ(admitted->userIdentifier, ::geteuid());
    EXPECT_EQ(admitted->liveIdentity, live);

    // Ended after it was identified: the cold check no longer finds that generation.
    peer.letGo();
    // Uses the identity saved earlier on purpose: reading it anew would throw, and the cold check
    // would not be reached.
    EXPECT_EQ(authentication.coldPeer(live, allowed), std::nullopt);
}

TEST_F(LivePeerAuthentication, UnsignedOtherTeamForeignAnchorAndReplacedPeersAreRefused) {
    platform::testing::LogCapture capture;
    const std::string unsignedPath = dir.path("unsigned");
    platform::testing::copyFile(platform::testing::testProgramPath(), unsignedPath, 0755);
    ConnectedPeer unsignedPeer = connectPeer(dir, unsignedPath);
    ConnectedPeer otherTeam = connectPeer(dir, signedBy(allowedTeam.otherTeam("TEAMB12345"), "other-team"));
    ConnectedPeer foreignAnchor = connectPeer(dir, signedBy(allowedTeam.withOtherAnchor(), "foreign-anchor"));
    const std::string replacedPath = signedBy(allowedTeam, "replaced");
    ConnectedPeer replaced = connectPeer(dir, replacedPath);
    // Admitted before its file is replaced, which shows that the refusal below comes from the
    // replacement and not from the signature.
    ASSERT_TRUE(check(replaced, allowed).has_value());
    // Signs with the same team and name while the process still runs from the earlier copy. A
    // valid file at the path does not carry over to that process.
    signedBy(allowedTeam, "replaced");

    for (const ConnectedPeer* peer : {&unsignedPeer, &otherTeam, &foreignAnchor, &replaced}) {
        EXPECT_EQ(check(*peer, allowed), std::nullopt) << peer->processIdentifier();
    }
    // One line for each of the four refusals. The capture has been open since the start, so this
    // also shows that the earlier admission logged no rejection.
    EXPECT_EQ(rejectionLines(capture).size(), 4u);

    // Without an allow-list a peer of this user needs no signature.
    const auto admitted = check(unsignedPeer, {});
    // This same peer was refused above, so the allow-list alone makes the difference. Having no
    // signature, it is admitted without a team or bundle identifier.
    ASSERT_TRUE(admitted.has_value());
    EXPECT_EQ(admitted->teamIdentifier, std::nullopt);
    EXPECT_EQ(admitted->bundleIdentifier, std::nullopt);
}

TEST_F(LivePeerAuthentication, APeerThatEndedBeforeItWasIdentifiedIsRefused) {
    ConnectedPeer peer = connectPeer(dir, signedBy(allowedTeam, "gone"));
    peer.letGo();
    // The exact error matters: a start identity that is unreadable or changes gives EPROTO, which
    // is a PosixError too and would pass a check of the type alone.
    try {
        (void)TovikBridgeHostAuthentication::live().liveIdentity(peer.connection.get());
        ADD_FAILURE() << "identified a peer that ended";
    } catch (const platform::PosixError& error) {
        // The kernel still names the peer, but its process can no longer be read.
        EXPECT_EQ(error.symbol(), "ESRCH");
    }
}

TEST_F(LivePeerAuthentication, APeerOfAnotherUserIsRefusedWithOrWithoutAnAllowList) {
    // Only root can start a child that then switches to another user, so the test is skipped for
    // ordinary users.
    if (::geteuid() != 0) GTEST_SKIP() << "another user's child needs root";
    constexpr std::uint32_t kNobody = 65534;
    // The other user must reach the socket: a directory in the shared temporary directory.
    platform::testing::ScopedEnv shared;
    // Has to be set before the shared directory is created, since the variable decides where that
    // directory goes.
    shared.set("TMPDIR", "/tmp");
    platform::testing::TempDir sharedDir;
    // Lets other users enter and read the directory but not write to it.
    ASSERT_EQ(::chmod(sharedDir.path().c_str(), 0755), 0);
    // The program is signed by the allowed team, so its signature alone would not explain the
    // refusals below.
    ConnectedPeer peer = connectPeer(sharedDir, signedBy(allowedTeam, "other-user"),
                                     {"become-user", std::to_string(kNobody)}, true);
    platform::testing::LogCapture capture;
    const auto& authentication = TovikBridgeHostAuthentication::live();
    const auto live = authentication.liveIdentity(peer.connection.get());
    EXPECT_EQ(live.effectiveUserIdentifier, kNobody);
    // No live hash is obtained for the other user's process, so with an allow-list the peer fails
    // for want of a hash; without one it fails the same-user rule.
    EXPECT_EQ(live.codeSignatureHash, std::nullopt);
    EXPECT_EQ(authentication.coldPeer(live, {}), std::nullopt);
    EXPECT_EQ(authentication.coldPeer(live, allowed), std::nullopt);
    const std::string line = "bridge client rejected pid=" + std::to_string(peer.processIdentifier()) + " uid=65534";
    // Each refusal writes its own line, even when the two are identical.
    EXPECT_EQ(rejectionLines(capture), (std::vector<std::string>{line, line}));
}

} // namespace
} // namespace tovik::bridge
