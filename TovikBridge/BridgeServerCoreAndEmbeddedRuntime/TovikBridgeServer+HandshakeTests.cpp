/*
 * Exercises the handshake end to end against a server built from fakes. The fixture runs each
 * handshake with a receipt authority bound or absent, and the tests inspect the response, the
 * server's receiptless records and the authority's sessions together. A switchable facade shows
 * that tags are worked out anew each time. The mapping of session errors is tested separately,
 * without a server.
 */
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Platform/Testing/LogCapture.hpp"
#include "Platform/Testing/ScopedRealUserID.hpp"
#include "TovikAutomationKit/AutomationVocabulary/SystemIdentityResolver.hpp"
#include "TovikBridge/AttestedOperationReceipts/ReceiptAuthorityTestSupport.hpp"
#include "TovikBridge/BridgeServerCoreAndEmbeddedRuntime/TovikBridgeServerAttestedRoadTesting.hpp"
#include "TovikBridge/BridgeServerCoreAndEmbeddedRuntime/TovikBridgeServerTesting.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeHandshakeResponse.hpp"
#include "TovikBridge/CodeSignatureTrustAndHostListener/TovikBridgeRequestContext.hpp"

namespace tovik::bridge {
namespace {

using fakes::CapabilityFlags;
using Op = TovikBridgeOperation;
using Code = TovikBridgeErrorCode;

// Hands out whichever facade the test has switched to, so every handshake sees the facade of
// that moment.
class TogglingServices final : public fakes::FakeServices {
public:
    // The base class is named explicitly because a plain call would reach the override below,
    // which reads members that are not yet constructed at this point.
    TogglingServices() : FakeServices(CapabilityFlags::all()), capable_(FakeServices::automation()) {}

    std::shared_ptr<automation::UIAutomationServiceProtocol> automation() const override {
        // While bare_ is null the same capable object is returned each time, so toggling twice
        // restores exactly the earlier facade.
        return bare_ ? bare_ : capable_;
    }
    void toggle() { bare_ = bare_ ? nullptr : std::make_shared<fakes::BareAutomation>(); }

private:
    // Declared before bare_ and kept for the object's whole life, so the full facade is not
    // rebuilt on each switch.
    std::shared_ptr<automation::UIAutomationServiceProtocol> capable_;
    // Doubles as the switch: null means that the capable facade is in use.
    std::shared_ptr<automation::UIAutomationServiceProtocol> bare_;
};

// Allows every case of the enum, so an operation missing from a response cannot be blamed on this
// list.
std::set<Op> everyHandshakeOperation() {
    std::set<Op> all;
    for (const auto op : platform::allCases<Op>()) all.insert(op);
    return all;
}

bool has(const std::vector<std::string>& tags, std::string_view tag) {
    return std::find(tags.begin(), tags.end(), tag) != tags.end();
}

bool has(const std::vector<Op>& operations, Op op) {
    return std::find(operations.begin(), operations.end(), op) != operations.end();
}

class TovikBridgeHandshakeTest : public bridge::testing::AuthorityTest {
protected:
    // Both allow-lists get an entry, since an empty one would skip its check and the bundle and
    // team refusals could not be tested. The server is built here because it needs the services
    // and the temporary directory from the fixture.
    void SetUp() override {
        auto parameters = fakes::serverParameters(services, temp);
        parameters.allowedOperations = everyHandshakeOperation();
        parameters.allowlistedBundles = {"com.example.agent"};
        parameters.allowlistedTeams = {"TEAM123456"};
        parameters.processStartIdentityProvider = automation::SystemIdentityResolver::processStartIdentity;
        server = fakes::makeServer(std::move(parameters));
    }

    // The claimed bundle and team are the permitted ones in every handshake. A refusal for another
    // bundle or team therefore proves that the claim was ignored and the peer was judged. Each
    // call draws a new random instance id, or leaves it out when withInstance is false.
    TovikBridgeHandshake handshake(TovikBridgeProtocolVersion version, bool withInstance = true) const {
        TovikBridgeHandshake value;
        value.protocolVersion = version;
        value.client.bundleIdentifier = "com.example.agent";
        value.client.teamIdentifier = "TEAM123456";
        if (withInstance) value.operationClientInstanceID = platform::UUID::random();
        // Only these two are declared. Client capabilities left out here, such as
        // setValueVerification, are expected to be false in the session.
        value.clientCapabilities = std::vector<std::string>{"producerBoundSnapshotReferences",
                                                            "targetedClickAccessibilityValueDelivery"};
        return value;
    }

    // The handshake as a listener with (or without) this fixture's authority runs it.
    TovikBridgeHandshakeResponse answer(const TovikBridgeHandshake& value, const std::optional<TovikBridgePeer>& caller,
                                        bool withAuthority = true) {
        // The authority is bound for the duration of the call only. Passing null makes the same
        // server answer as a listener without receipts, whatever version is requested.
        const auto response = TovikBridgeRequestContext::operationReceiptAuthority().withValue(
            withAuthority ? authority : nullptr, [&] { return server->handleHandshake(value, caller, permissions); });
        const auto* handshake = response.as<TovikBridgeResponse::Handshake>();
        // A different exception type from the envelope that refusal() catches, so a wrong kind of
        // response is not mistaken for a refusal.
        if (handshake == nullptr) throw std::logic_error("not a handshake response");
        return handshake->value;
    }

    // Returns the message of the expected refusal after checking its code and that it carries
    // neither details nor context.
    std::string refusal(const TovikBridgeHandshake& value, const std::optional<TovikBridgePeer>& caller) {
        try {
            (void)answer(value, caller);
        } catch (const TovikBridgeErrorEnvelope& envelope) {
            // The expected code follows from the version alone: 1.45 lies above the supported
            // range and gives versionMismatch, while 1.43 must have been refused because of the
            // caller.
            const Code expected = value.protocolVersion > TovikBridgeProtocolVersion{1, 44} ? Code::versionMismatch
                                                                                             : Code::unauthorizedClient;
            EXPECT_EQ(envelope.errorCode(), expected);
            EXPECT_FALSE(envelope.details().has_value());
            EXPECT_FALSE(envelope.context().has_value());
            return envelope.message();
        }
        // Reached only when the handshake went through. The failure is non-fatal, so the remaining
        // cases of a table still run.
        ADD_FAILURE() << "accepted";
        return {};
    }

    std::shared_ptr<TogglingServices> services = std::make_shared<TogglingServices>();
    std::shared_ptr<bridge::testing::Authority> authority = make();
    // Describes the test process itself, so its user identifier matches the host's and it passes
    // as an authorized caller unless a test alters a copy.
    TovikBridgePeer peer = bridge::testing::peerOf(bridge::testing::ownProcess());
    automation::PermissionsStatus permissions{true, true, false, true};
    std::shared_ptr<TovikBridgeServer> server;
};

TEST_F(TovikBridgeHandshakeTest, RefusalsComeFirstAndNameTheAuthenticatedCallerNotItsClaims) {
    struct Case {
        std::string name;
        TovikBridgeHandshake handshake;
        std::optional<TovikBridgePeer> peer;
        std::string message;
    };
    // Each variant copies the accepted peer and changes a single field, so a refusal can be traced
    // to that field.
    TovikBridgePeer otherBundle = peer;
    otherBundle.bundleIdentifier = "com.other.app";
    TovikBridgePeer noBundle = peer;
    noBundle.bundleIdentifier.reset();
    TovikBridgePeer otherTeam = peer;
    otherTeam.teamIdentifier = "OTHERTEAM1";
    TovikBridgePeer noTeam = peer;
    noTeam.teamIdentifier.reset();
    TovikBridgePeer noUser = peer;
    noUser.userIdentifier.reset();
    TovikBridgePeer otherUser = peer;
    // One above the test's own user, so it always differs from the user the host runs as.
    otherUser.userIdentifier = ::getuid() + 1;
    TovikBridgePeer unsignedOtherBundle = otherBundle;
    const auto expectedUID = std::to_string(::getuid() + 1);

    // The first case combines a bad version with a missing peer and expects the version message,
    // which pins the order of the two checks. The last uses a fully accepted peer, so only the
    // missing instance id can refuse it.
    for (const auto& c : std::vector<Case>{
             {"a version above the range, before anything else", handshake({1, 45}), std::nullopt,
              "Bridge protocol 1.45 is not supported by this host. Ask the user to relaunch Tovik so the bridge host "
              "updates, then retry."},
             {"no authenticated peer", handshake({1, 43}), std::nullopt,
              "Unsigned bridge clients are not allowed for this listener"},
             {"signed for another bundle, claiming the allowed one", handshake({1, 43}), otherBundle,
              "Bundle com.other.app is not authorized"},
             {"no bundle, claiming the allowed one", handshake({1, 43}), noBundle, "Bundle <unknown> is not authorized"},
             {"another team", handshake({1, 43}), otherTeam, "Team OTHERTEAM1 is not authorized"},
             {"no team", handshake({1, 43}), noTeam, "Team <unknown> is not authorized"},
             {"no user id", handshake({1, 43}), noUser, "UID <unknown> is not authorized for this listener"},
             {"another user", handshake({1, 43}), otherUser, "UID " + expectedUID + " is not authorized for this listener"},
             {"1.29 without an instance id", handshake({1, 29}, false), peer,
              "Protocol 1.29 requires a peer-bound operation client instance"},
         }) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(refusal(c.handshake, c.peer), c.message);
    }
    // Nothing was recorded or created by a refused handshake.
    EXPECT_EQ(server->receiptlessNegotiationCount(), 0);
    // One check after the whole table is enough, because a single record or session left by any
    // case would show up here.
    EXPECT_FALSE(authority->hasProvisionalSession(*peer.liveIdentity));
}

TEST_F(TovikBridgeHandshakeTest, ProtocolOneTwentyEightIsReceiptlessAndRecorded) {
    // The success line is logged at debug level, so the capture must go down to that level to see
    // it.
    platform::testing::LogCapture log(platform::log::Level::debug);
    const auto response = answer(handshake({1, 28}), peer);

    EXPECT_EQ(response.negotiatedVersion, (TovikBridgeProtocolVersion{1, 28}));
    EXPECT_FALSE(response.operationAttestation.has_value());
    EXPECT_FALSE(response.operationSessionAttestation.has_value());
    ASSERT_TRUE(response.hostCapabilities.has_value());
    // At 1.28 the handshake cannot be receipt-backed even though an authority is bound, so each of
    // these receipt-dependent tags must be gone.
    for (const auto* tag : {"attestedOperationReceipts", "statelessClickVariants", "producerBoundSnapshotReferences",
                            "textSelection", "setValueResultTargetBinding", "clipboardGuardedExactWindowHotkeys",
                            "preparedClipboardGuardedExactWindowHotkeys", "exactWindowDrag"}) {
        SCOPED_TRACE(tag);
        EXPECT_FALSE(has(*response.hostCapabilities, tag));
    }
    EXPECT_FALSE(has(response.supportedOperations, Op::exactWindowDrag));
    EXPECT_TRUE(std::is_sorted(response.hostCapabilities->begin(), response.hostCapabilities->end()));
    // Repeats the server's ordering by raw value; the enum's own order may differ and would not be
    // the right measure.
    const auto byRawValue = [](Op a, Op b) { return platform::rawValue(a) < platform::rawValue(b); };
    EXPECT_TRUE(std::is_sorted(response.supportedOperations.begin(), response.supportedOperations.end(), byRawValue));
    ASSERT_TRUE(response.enabledOperations.has_value());
    EXPECT_TRUE(std::is_sorted(response.enabledOperations->begin(), response.enabledOperations->end(), byRawValue));
    EXPECT_EQ(response.permissions, permissions);
    // Exactly one permission entry per advertised operation: a larger or smaller map would mean
    // that tags and pruning had drifted apart.
    EXPECT_EQ(response.permissionTags.size(), response.supportedOperations.size());
    // The version is kept on the server side while the authority holds no session for the peer, so
    // the two kinds of negotiation do not mix.
    EXPECT_EQ(server->receiptlessProtocolVersion(peer), (TovikBridgeProtocolVersion{1, 28}));
    EXPECT_FALSE(authority->hasProvisionalSession(*peer.liveIdentity));

    const auto messages = log.messages();
    EXPECT_NE(std::find(messages.begin(), messages.end(),
                        "bridge handshake ok pid=" + std::to_string(bridge::testing::ownProcess())),
              messages.end());

    // A later 1.29 handshake without receipts on the listener stays receiptless as well.
    const auto withoutAuthority = answer(handshake({1, 43}), peer, false);
    EXPECT_FALSE(withoutAuthority.operationSessionAttestation.has_value());
    EXPECT_FALSE(has(*withoutAuthority.hostCapabilities, "attestedOperationReceipts"));
    // The same peer was recorded at 1.28 a moment ago, so this also shows that the newer version
    // replaces the older one.
    EXPECT_EQ(server->receiptlessProtocolVersion(peer), (TovikBridgeProtocolVersion{1, 43}));
}

TEST_F(TovikBridgeHandshakeTest, ReceiptsOpenASessionWhoseCapabilitiesAreThePrunedTags) {
    (void)answer(handshake({1, 28}), peer);
    // Makes sure there is a record to remove; otherwise the later count of zero would prove
    // nothing.
    ASSERT_EQ(server->receiptlessNegotiationCount(), 1);

    const auto response = answer(handshake({1, 43}), peer);
    ASSERT_TRUE(response.operationAttestation.has_value());
    ASSERT_TRUE(response.operationSessionAttestation.has_value());
    EXPECT_EQ(response.operationAttestation->listenerInstanceID, authority->attestation().listenerInstanceID);
    EXPECT_EQ(server->receiptlessNegotiationCount(), 0) << "the session replaces the receiptless record";
    const auto& tags = *response.hostCapabilities;
    EXPECT_TRUE(has(tags, "attestedOperationReceipts"));
    EXPECT_TRUE(has(tags, "producerBoundSnapshotReferences"));
    EXPECT_TRUE(has(response.supportedOperations, Op::ownsSnapshot));
    // The operation survives, since receipts are present, but the tag also asks the facade for a
    // drag service.
    EXPECT_FALSE(has(tags, "exactWindowDrag")) << "the facade has no drag service";
    // What the session was made with is what a claim on it carries.
    const auto& session = *response.operationSessionAttestation;
    // Zero is the first sequence number of the fresh session, so the claim below is accepted as
    // its opening request.
    const TovikBridgeOperationSessionSequence sequence(0);
    const TovikBridgeAttestedOperationRequest attested = fakes::attestedRequest(
        authority->attestation().listenerInstanceID, session, sequence, fakes::sampleRequest("listWindows"));
    // The session's capabilities are not part of the response, so the test reads them back by
    // claiming a request on the session.
    const auto claimed = authority->claim(attested, peer);
    const auto* accepted = claimed.as<TovikBridgeOperationSessionClaimResult::Accepted>();
    ASSERT_NE(accepted, nullptr);
    const auto negotiated = accepted->claim->negotiatedCapabilities();
    // Finishes the claim once the capabilities have been copied out, so it is not left open on the
    // authority.
    authority->complete(accepted->claim);
    EXPECT_EQ(negotiated.protocolVersion, (TovikBridgeProtocolVersion{1, 43}));
    // Compared with the tags instead of fixed values: the point is that session and response
    // agree, whichever way each tag was decided.
    EXPECT_EQ(negotiated.producerBoundSnapshotReferences, has(tags, "producerBoundSnapshotReferences"));
    EXPECT_EQ(negotiated.targetedClickAccessibilityValueDelivery, has(tags, "targetedClickAccessibilityValueDelivery"));
    EXPECT_EQ(negotiated.clipboardGuardedExactWindowHotkeys, has(tags, "clipboardGuardedExactWindowHotkeys"));
    // 1.43 is high enough for this capability, so it is false only because the client did not
    // declare it. The same goes for the diagnostics flag below.
    EXPECT_FALSE(negotiated.setValueVerification);
    EXPECT_FALSE(negotiated.screenCaptureKitOwnershipDiagnostics);
}

TEST_F(TovikBridgeHandshakeTest, TagsFollowTheFacadeOfEachHandshake) {
    const std::vector<std::string> facadeTags = {"setValueResultTargetBinding", "textSelection",
                                                 "processGenerationBoundElementMutations",
                                                 "targetedClickAccessibilityValueDelivery"};
    // Kept as the reference for the comparison after the facade has been switched there and back.
    const auto capable = *answer(handshake({1, 43}), peer).hostCapabilities;
    for (const auto& tag : facadeTags) {
        SCOPED_TRACE(tag);
        EXPECT_TRUE(has(capable, tag));
    }

    services->toggle();
    const auto bare = answer(handshake({1, 43}), peer);
    for (const auto& tag : facadeTags) {
        SCOPED_TRACE(tag);
        EXPECT_FALSE(has(*bare.hostCapabilities, tag));
    }
    // The bare facade takes away the unprepared tag, and the prepared one is decided from it.
    EXPECT_FALSE(has(*bare.hostCapabilities, "preparedClipboardGuardedExactWindowHotkeys"))
        << "never without the unprepared tag";
    // Depends on version, authority and host configuration but not on the facade, so it outlives
    // the switch.
    EXPECT_TRUE(has(*bare.hostCapabilities, "attestedOperationReceipts"));

    services->toggle();
    // Compares the whole list, not just the facade tags, so anything carried over from the bare
    // handshake would be noticed.
    EXPECT_EQ(*answer(handshake({1, 43}), peer).hostCapabilities, capable);

    // Without the client's capability the client-dependent tags and ownsSnapshot go.
    auto plain = handshake({1, 43});
    // Removes the list altogether rather than emptying it, which covers the path where the server
    // substitutes an empty one.
    plain.clientCapabilities.reset();
    const auto withoutClient = answer(plain, peer);
    EXPECT_FALSE(has(*withoutClient.hostCapabilities, "producerBoundSnapshotReferences"));
    EXPECT_FALSE(has(*withoutClient.hostCapabilities, "targetedClickAccessibilityValueDelivery"));
    EXPECT_FALSE(has(withoutClient.supportedOperations, Op::ownsSnapshot));
}

// Needs no fixture, as the mapping is called on the class and uses no server state.
TEST(TovikBridgeHandshakeSessionFailures, ReceiptErrorsBecomeHandshakeEnvelopes) {
    using E = TovikBridgeOperationReceiptError;
    // The same error kind appears with different texts on purpose. Plain "disk full" is not
    // recognized as out of room and counts as busy, while the system's own wording for ENOSPC or
    // EDQUOT gives internalError, even behind the prefix "write ". Taking that wording from
    // strerror keeps the test in step with the platform.
    for (const auto& [error, code] : std::vector<std::pair<E, Code>>{
             {E::operationSessionRegistryExhausted(), Code::serverBusy},
             {E::archiveWriteFailed("disk full"), Code::serverBusy},
             // The archive's own words for a full disk or quota: no busy host.
             {E::archiveWriteFailed(std::strerror(ENOSPC)), Code::internalError},
             {E::archiveWriteFailed("write " + std::string(std::strerror(EDQUOT))), Code::internalError},
             {E::invalidOperationSessionConfiguration(), Code::serverBusy},
             {E::operationSessionMismatch(), Code::invalidRequest},
             {E::peerIdentityMismatch(), Code::unauthorizedClient},
             {E::clientIdentityMismatch(), Code::unauthorizedClient},
             {E::replayedRequest(), Code::internalError}}) {
        const auto envelope = TovikBridgeServer::handshakeSessionFailure(error);
        SCOPED_TRACE(error.description());
        EXPECT_EQ(envelope.errorCode(), code);
        EXPECT_EQ(envelope.message(), error.localizedDescription());
        EXPECT_EQ(envelope.details(), error.description());
        EXPECT_EQ(envelope.context(), "bridge_operation_session:handshake");
        // The failure arises before any operation was accepted, so the client must not be told
        // that one may have run.
        EXPECT_FALSE(envelope.operationMayHaveCompleted());
    }
}


TEST_F(TovikBridgeHandshakeTest, TheUserCheckComparesWithTheHostsRealUser) {
    // Seven above the actual user, so that the pretended real user and the process's own user are
    // certain to differ.
    const auto realUser = static_cast<std::uint32_t>(::getuid()) + 7;
    // Replaces the real user the host sees until the end of the test. The unchanged peer, which
    // would otherwise be accepted, is now a stranger.
    const platform::testing::ScopedRealUserID standIn(realUser);
    EXPECT_EQ(refusal(handshake({1, 28}), peer),
              "UID " + std::to_string(*peer.userIdentifier) + " is not authorized for this listener");
    TovikBridgePeer asRealUser = peer;
    asRealUser.userIdentifier = realUser;
    // Version 1.28 keeps receipts out of it, so acceptance here rests on the caller checks alone.
    EXPECT_EQ(answer(handshake({1, 28}), asRealUser).negotiatedVersion, (TovikBridgeProtocolVersion{1, 28}));
}

} // namespace
} // namespace tovik::bridge
