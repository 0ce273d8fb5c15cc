/*
 * Exercises how an operation receipt authority hands out claims on a session's sequences, rolls a
 * spent session over to a successor, retires the sessions of clients that are gone, and signs and
 * archives receipts. A typical test builds an authority with make, opens a session through Client,
 * passes a request to claim, and unwraps the answer with accepted or refused. An accepted claim
 * then goes on to signAndArchive, to complete, or to both in that order. Expected failures are
 * compared by their full message through failureText, so a change of wording in the authority
 * breaks these tests.
 */
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <new>
#include <set>

#include <gtest/gtest.h>

#include "Platform/Core/Files/SafeRead.hpp"
#include "Platform/Core/Json/Coding.hpp"
#include "Platform/Core/Text/Text.hpp"
#include "Platform/Testing/AllocationFailureTesting.hpp"
#include "Platform/Testing/DeathTestVerdict.hpp"
#include "TovikAutomationKit/AutomationVocabulary/WindowMutationIdentity.hpp"
#include "TovikBridge/AttestedOperationReceipts/ReceiptAuthorityTestSupport.hpp"
#include "TovikBridge/BridgeRequestAndResponseEnvelope/TovikBridgeAttestedOperationRequest.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeErrorEnvelope.hpp"

namespace tovik::bridge::testing {
namespace {

using Error = TovikBridgeOperationReceiptError;
namespace Coding = TovikBridgeOperationReceiptCoding;


// Turns a failure into text that can be compared, with "passed" standing for no failure. Only
// platform::Error is caught; an exception of another type leaves this function and fails the
// calling test.
template <typename F> std::string failureText(F&& body) {
    try {
        body();
    } catch (const platform::Error& error) {
        return error.localizedDescription();
    }
    return "passed";
}

// One client of the test process with its session; requests name the session's sequences.
struct Client {
    TovikBridgePeer peer;
    platform::UUID instance = platform::UUID::random();
    TovikBridgeOperationSessionAttestation session;

    // The handshake happens during construction, so a Client always holds an open session or the
    // constructor throws. The body has to use the member peer, because the parameter of the
    // constructor has already been moved from.
    Client(Authority& authority, TovikBridgePeer clientPeer) : peer(std::move(clientPeer)) {
        session = authority.createSession(instance, peer, capabilities(), std::nullopt);
    }

    TovikBridgeAttestedOperationRequest request(std::uint64_t sequence, const Authority& authority) const {
        return request(sequence, session, authority.attestation().listenerInstanceID);
    }
    // Takes the session and the listener separately, so a test can pair values that do not belong
    // together. The request ID is derived from session ID and sequence, so asking twice for the
    // same sequence gives the same ID, which is how the tests replay a request.
    TovikBridgeAttestedOperationRequest request(std::uint64_t sequence,
                                                const TovikBridgeOperationSessionAttestation& attestation,
                                                const platform::UUID& listener) const {
        const TovikBridgeOperationSessionSequence sessionSequence(sequence);
        return TovikBridgeAttestedOperationRequest{Coding::deterministicRequestID(attestation.sessionID, sessionSequence),
                                                   attestation.sessionID,
                                                   sessionSequence,
                                                   listener,
                                                   instance,
                                                   attestation.client,
                                                   TovikBridgeRequest::cleanAllSnapshots()};
    }
};

// A refusal is recorded as a failure but does not stop the test, and the result is then null.
// Callers that go on to read the claim assert on it first.
std::shared_ptr<TovikBridgeOperationSessionClaim> accepted(const TovikBridgeOperationSessionClaimResult& result) {
    const auto* claim = result.as<TovikBridgeOperationSessionClaimResult::Accepted>();
    EXPECT_TRUE(claim) << "refused";
    return claim ? claim->claim : nullptr;
}

// If the claim was accepted after all, a default refusal comes back, so the checks that follow can
// still read its fields while the failure is already recorded.
TovikBridgeOperationSessionRefusal refused(const TovikBridgeOperationSessionClaimResult& result) {
    const auto* refusal = result.as<TovikBridgeOperationSessionClaimResult::RolloverRequired>();
    EXPECT_TRUE(refusal) << "accepted";
    return refusal ? refusal->refusal : TovikBridgeOperationSessionRefusal{};
}

// The receipt the server builds for a claim, with the fields the authority checks taken from it.
TovikBridgeOperationReceiptPayload payloadFor(const Authority& authority, const TovikBridgeOperationSessionClaim& claim) {
    const automation::WindowMutationIdentity window{77, 4343, 1734489000000000, platform::Rect(0, 0, 800, 600), false};
    // Listener instance and host are read from the authority; session, sequence, client and
    // remaining count are read from the claim. Passing a pair that belongs to another listener or
    // another claim therefore gives a well-formed payload that signAndArchive has to turn down.
    return *TovikBridgeOperationReceiptPayload::make(
        claim.requestID(), claim.sessionID(), claim.sessionSequence(),
        Coding::sha256(Coding::canonicalData(claim.sessionAttestation())), authority.attestation().listenerInstanceID,
        claim.sessionAttestation().listenerPublicKeySHA256, claim.sessionAttestation().clientInstanceID,
        authority.attestation().host, claim.sessionAttestation().client, TovikBridgeOperation::cleanAllSnapshots,
        Coding::sha256(platform::bytesOf("request")), Coding::sha256(platform::bytesOf("response")),
        TovikBridgeOperationTargetReceipt::window(window), std::nullopt, std::nullopt, std::nullopt, std::nullopt,
        std::nullopt, claim.remainingClaimCount(), 1734490001000, 1734490001250);
}

using TovikBridgeOperationReceiptAuthorityClaims = AuthorityTest;

// The session limit is 3 here, so sequences 0, 1 and 2 are usable and sequence 3 is the first that
// needs a successor.
TEST_F(TovikBridgeOperationReceiptAuthorityClaims, EverySequenceIsAcceptedOnceThenTheSessionRollsOver) {
    const auto authority = make(3);
    const Client client(*authority, peerOf(ownProcess()));
    for (std::uint64_t sequence = 0; sequence < 3; ++sequence) {
        const auto claim = accepted(authority->claim(client.request(sequence, *authority), client.peer));
        ASSERT_TRUE(claim);
        // The count excludes the claim just taken: sequence 0 leaves 2, sequence 1 leaves 1 and
        // sequence 2 leaves 0.
        EXPECT_EQ(claim->remainingClaimCount(), 2 - static_cast<std::int64_t>(sequence));
        EXPECT_EQ(claim->sessionAttestation(), client.session);
        authority->complete(claim);
    }
    // Completing a claim does not give its sequence back, so a replay of 1 is an error thrown by
    // claim and not a rollover answer.
    EXPECT_EQ(failureText([&] { (void)authority->claim(client.request(1, *authority), client.peer); }),
              "Bridge operation request ID was already used by this listener");

    // The request is kept in a variable because the refusal must quote its ID and digests exactly.
    const auto request = client.request(3, *authority);
    const TovikBridgeOperationSessionRefusal refusal = refused(authority->claim(request, client.peer));
    const auto& payload = refusal.payload;
    EXPECT_EQ(payload.disposition, TovikBridgeOperationSessionRefusal::Disposition::sessionRolloverRequired);
    ASSERT_TRUE(payload.successorSessionAttestation);
    const TovikBridgeOperationSessionAttestation successor = *payload.successorSessionAttestation;
    EXPECT_EQ(successor.predecessorSessionID, client.session.sessionID);
    // The successor is signed by the same listener, so the client can check it against the
    // attestation it already knows.
    EXPECT_NO_THROW(successor.validateSignature(authority->attestation()));
    EXPECT_EQ(payload.requestID, request.requestID);
    EXPECT_EQ(payload.operation, TovikBridgeOperation::cleanAllSnapshots);
    // Two digests are checked: this one covers the inner request alone, the next one the whole
    // attested request with its session, sequence and client.
    EXPECT_EQ(payload.requestSHA256, Coding::sha256(Coding::canonicalData(request.request)));
    EXPECT_EQ(payload.attestedRequestSHA256, Coding::sha256(Coding::canonicalData(request)));
    // Together these two tell the client that nothing was carried out, so the same operation may
    // be sent again under the successor.
    EXPECT_FALSE(payload.mutationDispatched);
    EXPECT_TRUE(payload.retrySafe);
    // The signature is made over the canonical encoding of the payload, so the payload has to be
    // encoded the same way before it is verified.
    EXPECT_TRUE(platform::crypto::Ed25519PublicKey(authority->attestation().publicKey)
                    .isValidSignature(refusal.signature, Coding::canonicalData(payload)));

    // The retired session still refuses replays, and names its existing successor otherwise.
    EXPECT_EQ(failureText([&] { (void)authority->claim(client.request(0, *authority), client.peer); }),
              "Bridge operation request ID was already used by this listener");
    // Sequence 7 was never used, so it is not a replay; it must lead to the successor made for
    // sequence 3 and not to a new one.
    const auto again = refused(authority->claim(client.request(7, *authority), client.peer));
    EXPECT_EQ(again.payload.successorSessionAttestation, successor);
    // One directory for the first session and one for its successor: the second refusal added no
    // third.
    EXPECT_EQ(namesIn(authority->sessionArchiveRoot()).size(), 2U);

    // The successor takes claims of its own.
    EXPECT_TRUE(accepted(authority->claim(client.request(0, successor, authority->attestation().listenerInstanceID),
                                          client.peer)));
}

// A claim that finds no memory at one of its steps, each allocation in turn: it is accepted or
// fails, and once an accepted one is completed the session counts nothing in flight, so its
// client's reconnection retires it as idle and the client's next handshake gets a new session.
TEST_F(TovikBridgeOperationReceiptAuthorityClaims, AClaimWithoutMemoryAtAnyStepLeavesNothingInFlight) {
    using platform::testing::AllocationRefusal;
    // In this style the child process runs the test binary afresh instead of carrying on from a
    // bare fork, which matters when other threads may be running at that moment.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Runs in the child process of EXPECT_EXIT. Problems are gathered as text for the final
    // verdict, because a failed expectation recorded in the child would not reach the parent.
    const auto sweep = [this] {
        std::string complaints;
        // One round of the sweep: arm starts the refusal of an allocation, and met tells whether
        // that refusal took place.
        const auto claimWithoutMemory = [&](const std::string& name, const std::function<void()>& arm,
                                            const std::function<bool()>& met) {
            // Authority, session and request are made anew and before arm is called, so the
            // refused allocation falls in the claim and not in its preparation.
            const auto authority = make();
            const Client client(*authority, peerOf(ownProcess(), 1));
            const auto request = client.request(0, *authority);
            std::shared_ptr<TovikBridgeOperationSessionClaim> claim;
            arm();
            try {
                const auto result = authority->claim(request, client.peer);
                // Copying a shared pointer allocates nothing, so an accepted claim cannot be lost
                // between the answer and this line.
                if (const auto* taken = result.as<TovikBridgeOperationSessionClaimResult::Accepted>()) claim = taken->claim;
            } catch (...) {
                // Refused for want of memory: nothing was claimed.
            }
            // Read before the calls below, so the answer is about the claim alone.
            const bool refused = met();
            // A claim that was accepted is finished here; one that failed has nothing to finish
            // and must have left no count behind. The next call then connects the same process as
            // a different peer, which retires the first session only if it is idle.
            if (claim) authority->complete(claim);
            (void)authority->createSession(platform::UUID::random(), peerOf(ownProcess(), 2), capabilities(),
                                           std::nullopt);
            // The first client repeats its handshake with the same instance and peer. Getting the
            // old session ID back means the session was still accepting claims, and an exception
            // means it was still counted as in use; both are complaints.
            try {
                if (authority->createSession(client.instance, client.peer, capabilities(), std::nullopt).sessionID ==
                    client.session.sessionID)
                    complaints += name + ": the reconnection did not retire the session\n";
            } catch (...) {
                complaints += name + ": the session was still in use: " +
                              platform::localizedDescriptionOf(std::current_exception()) + "\n";
            }
            return refused;
        };
        const std::int64_t refused =
            platform::testing::refuseEachAllocationInTurn("the claim", 300, complaints, claimWithoutMemory);
        platform::testing::endSweepWithVerdict(complaints, refused, "every claim without memory left nothing in flight");
    };
    // Both the exit code and the printed sentence must match, so a child that stops early without
    // reaching the verdict does not pass.
    EXPECT_EXIT(sweep(), ::testing::ExitedWithCode(0), "every claim without memory left nothing in flight");
}

TEST_F(TovikBridgeOperationReceiptAuthorityClaims, ARolloverWhoseSuccessorCannotBeStoredIsRefusedWithoutOne) {
    // Only the first session attestation can be written.
    auto writes = std::make_shared<std::atomic<std::int64_t>>(0);
    // The first argument allows one claim per session. The counter is shared between the test and
    // the writer, so the test can later let writes through again.
    const auto authority = make(1, 64, 4, 16, [writes](const platform::Bytes& data, const std::string& path) {
        // fetch_add returns the count before this write: 0 for the client's own attestation, which
        // is stored, and 1 or more for later ones, which fail.
        if (writes->fetch_add(1) > 0) throw Error::archiveWriteFailed("disk full");
        Authority::defaultSessionAttestationWriter()(data, path);
    });
    // This handshake uses the one write that succeeds.
    const Client client(*authority, peerOf(ownProcess()));
    // The only sequence the session allows is spent, so the next claim needs a successor.
    authority->complete(accepted(authority->claim(client.request(0, *authority), client.peer)));

    const auto refusal = refused(authority->claim(client.request(1, *authority), client.peer));
    // The failed write is not thrown at the client: it gets a signed refusal with its own
    // disposition, and that refusal names no successor.
    EXPECT_EQ(refusal.payload.disposition, TovikBridgeOperationSessionRefusal::Disposition::sessionRolloverUnavailable);
    EXPECT_FALSE(refusal.payload.successorSessionAttestation);
    EXPECT_TRUE(platform::crypto::Ed25519PublicKey(authority->attestation().publicKey)
                    .isValidSignature(refusal.signature, Coding::canonicalData(refusal.payload)));
    // Nothing was left of the failed successor: once the disk takes it, the next refusal names one.
    writes->store(0);
    // With the counter back at 0 the successor's attestation is stored, so the disposition changes
    // from unavailable to required.
    EXPECT_EQ(refused(authority->claim(client.request(2, *authority), client.peer)).payload.disposition,
              TovikBridgeOperationSessionRefusal::Disposition::sessionRolloverRequired);
}

// Several cases are wrong in more than one way, and the expected message shows which check comes
// first. The request ID case, for instance, also has a wrong peer and a missing process, yet only
// the ID is reported.
TEST_F(TovikBridgeOperationReceiptAuthorityClaims, RequestsThatDoNotMatchTheirPeerListenerOrSessionAreRefusedInOrder) {
    const auto authority = make();
    const Client client(*authority, peerOf(ownProcess()));
    const platform::UUID listener = authority->attestation().listenerInstanceID;

    auto badID = client.request(0, *authority);
    // A random ID no longer follows from the session and sequence beside it.
    badID.requestID = platform::UUID::random();
    TovikBridgePeer unbound = client.peer;
    // Keeps the process ID but pairs it with another start identity, as if the ID belonged to a
    // different run of a process.
    unbound.processStartIdentity = 1;
    auto otherClient = client.request(0, *authority);
    // Only the request is altered; the connected peer keeps its own hash, so the two disagree.
    otherClient.client.codeSignatureHash = std::string(40, 'c');
    auto otherInstance = client.request(0, *authority);
    otherInstance.clientInstanceID = platform::UUID::random();
    // Same process but its own instance and session, which lets a later case present the first
    // client's session under the wrong instance.
    const Client sibling(*authority, peerOf(ownProcess()));
    // A process lookup that finds nothing, as for a client that has exited.
    const auto gone = [](std::int32_t) -> std::optional<std::uint64_t> { return std::nullopt; };

    struct Case {
        std::string label;
        TovikBridgeAttestedOperationRequest request;
        TovikBridgePeer peer;
        Authority::ProcessStartIdentityProvider startIdentity;
        std::string expected;
    };
    // The rows follow the order of the checks: request ID, peer, listener, client identity, then
    // session. Up to the listener row the process lookup also fails, which proves that those
    // checks run before it.
    const std::vector<Case> cases{
        {"request id", badID, unbound, gone, "Attested Bridge operation request ID does not match its session sequence"},
        {"peer", client.request(0, *authority), unbound, gone,
         "Connected Bridge peer does not match the attested process generation"},
        {"listener", client.request(0, client.session, platform::UUID::random()), client.peer, gone,
         "Bridge listener instance changed after handshake"},
        {"client", otherClient, client.peer, Authority::defaultProcessStartIdentity(),
         "Bridge request client identity does not match the connected peer"},
        {"process gone", client.request(0, *authority), client.peer, gone,
         "Bridge request client identity does not match the connected peer"},
        {"instance", otherInstance, client.peer, Authority::defaultProcessStartIdentity(),
         "Bridge operation request does not match its peer-bound session"},
        {"another client's session", sibling.request(0, client.session, listener), client.peer,
         Authority::defaultProcessStartIdentity(), "Bridge operation request does not match its peer-bound session"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(failureText([&] { (void)authority->claim(c.request, c.peer, c.startIdentity); }), c.expected)
            << c.label;

    // None of them used the sequence.
    EXPECT_TRUE(accepted(authority->claim(client.request(0, *authority), client.peer)));
}

// The restart is played by a second authority, which has a listener instance of its own and knows
// none of the first one's sessions.
TEST_F(TovikBridgeOperationReceiptAuthorityClaims, ARestartedListenerRefusesTheOldSessionAndTheOldListener) {
    const auto before = make();
    const Client client(*before, peerOf(ownProcess()));
    const auto after = make();
    // The request names the new listener and so passes the listener check; it then fails because
    // the session is unknown there.
    EXPECT_EQ(failureText([&] {
                  (void)after->claim(client.request(0, client.session, after->attestation().listenerInstanceID),
                                     client.peer);
              }),
              "Bridge operation request does not match its peer-bound session");
    // Here the old listener is named as well, and that is reported before the session is looked
    // at.
    EXPECT_EQ(failureText([&] { (void)after->claim(client.request(0, *before), client.peer); }),
              "Bridge listener instance changed after handshake");
}

TEST_F(TovikBridgeOperationReceiptAuthorityClaims, ARequestFromAnExitedClientProcessIsRefused) {
    const auto authority = make();
    const auto child = liveChild();
    // The session has to be opened while the child is still running, since its peer identity is
    // read from the live process.
    const Client client(*authority, peerOf(child->pid()));
    child->send('q');
    // Waiting makes sure the process is gone before the claim is made; without it the lookup could
    // still find the child.
    EXPECT_EQ(child->wait(), 0);
    EXPECT_EQ(failureText([&] { (void)authority->claim(client.request(0, *authority), client.peer); }),
              "Bridge request client identity does not match the connected peer");
}

TEST_F(TovikBridgeOperationReceiptAuthorityClaims, AKilledClientIsRetiredEvenWithAClaimInFlight) {
    // Two active slots in all, so whether a creation fits shows whether the child's session was retired.
    const auto authority = make(16384, 4, 4, 1);
    const auto child = liveChild();
    // Takes the first of the two slots, and the claim below keeps this session in use.
    const Client orphan(*authority, peerOf(child->pid()));
    const auto inFlight = accepted(authority->claim(orphan.request(0, *authority), orphan.peer));
    ASSERT_TRUE(inFlight);
    const TovikBridgePeer own = peerOf(ownProcess());
    (void)authority->createSession(platform::UUID::random(), own, capabilities(), std::nullopt);
    // The session made just above took the second slot, so this failure proves the registry is
    // full before the child is killed.
    ASSERT_EQ(failureText([&] {
                  (void)authority->createSession(platform::UUID::random(), own, capabilities(), std::nullopt);
              }),
              "Bridge operation session registry is at capacity");

    ASSERT_EQ(::kill(child->pid(), SIGKILL), 0);
    // The result is -1 for a child ended by a signal, where a normal exit gives its exit code.
    EXPECT_EQ(child->wait(), -1);
    // The same call that failed before now fits, so the dead client's session gave up its slot
    // although its claim was never completed.
    EXPECT_NO_THROW((void)authority->createSession(platform::UUID::random(), own, capabilities(), std::nullopt));
    // Completing a claim whose session was retired in the meantime must still work.
    authority->complete(inFlight);
}

TEST_F(TovikBridgeOperationReceiptAuthorityClaims, AReceiptIsSignedAndArchivedOnceForItsClaim) {
    const auto authority = make();
    const Client client(*authority, peerOf(ownProcess()));
    // Starts at sequence 17 on a fresh session: sequences need not begin at 0 or come without
    // gaps.
    const auto claim = accepted(authority->claim(client.request(17, *authority), client.peer));
    ASSERT_TRUE(claim);
    const TovikBridgeOperationReceiptPayload payload = payloadFor(*authority, *claim);

    const TovikBridgeOperationReceipt receipt = authority->signAndArchive(payload, claim);
    EXPECT_EQ(receipt.payload, payload);
    EXPECT_NO_THROW(receipt.validateSignature(authority->attestation().publicKey));
    // The archive path is the session ID in lower case, with one file per receipt named after its
    // sequence.
    const std::string directory = authority->sessionArchiveRoot() + "/" + lower(client.session.sessionID);
    EXPECT_EQ(namesIn(directory), (std::set<std::string>{"17.json", "attestation.json"}));
    const platform::Bytes bytes = platform::fs::readFileCapped(directory + "/17.json", 1 << 20);
    // The stored bytes are exactly the canonical encoding, so a reader can check the file without
    // encoding it again.
    EXPECT_EQ(bytes, Coding::canonicalData(receipt));
    const auto stored = platform::json::decode<TovikBridgeOperationReceipt>(bytes, platform::json::CoderOptions::canonical());
    EXPECT_EQ(stored, receipt);

    // The first signing spent the claim, so a second try with the very same payload is refused
    // and, as checked next, adds no file.
    EXPECT_EQ(failureText([&] { (void)authority->signAndArchive(payload, claim); }),
              "Bridge operation request ID was already used by this listener");
    EXPECT_EQ(namesIn(directory), (std::set<std::string>{"17.json", "attestation.json"}));
    // Called twice on purpose: completing a finished claim must do no harm.
    authority->complete(claim);
    authority->complete(claim);
}

TEST_F(TovikBridgeOperationReceiptAuthorityClaims, APayloadThatIsNotTheClaimsIsRefusedBeforeSigning) {
    const auto authority = make();
    const Client client(*authority, peerOf(ownProcess()));
    const auto claim = accepted(authority->claim(client.request(0, *authority), client.peer));
    const auto other = accepted(authority->claim(client.request(1, *authority), client.peer));
    ASSERT_TRUE(claim && other);
    // A second listener supplies a payload that is valid in itself but belongs elsewhere.
    const auto otherAuthority = make();
    const Client stranger(*otherAuthority, peerOf(ownProcess()));
    const auto strangerClaim = accepted(otherAuthority->claim(stranger.request(0, *otherAuthority), stranger.peer));
    ASSERT_TRUE(strangerClaim);

    // The payload names the other listener, which is reported ahead of the session it also gets
    // wrong.
    EXPECT_EQ(failureText([&] { (void)authority->signAndArchive(payloadFor(*otherAuthority, *strangerClaim), claim); }),
              "Bridge listener instance changed after handshake");
    // Same listener and session this time, but the payload carries sequence 1 while the claim
    // holds sequence 0.
    EXPECT_EQ(failureText([&] { (void)authority->signAndArchive(payloadFor(*authority, *other), claim); }),
              "Bridge operation request does not match its peer-bound session");
    // The claim was not spent by the refusals.
    EXPECT_NO_THROW((void)authority->signAndArchive(payloadFor(*authority, *claim), claim));
}

TEST_F(TovikBridgeOperationReceiptAuthorityClaims, AReceiptFileAlreadyInPlaceFailsTheArchiveAndStaysUntouched) {
    const auto authority = make();
    const Client client(*authority, peerOf(ownProcess()));
    const auto claim = accepted(authority->claim(client.request(3, *authority), client.peer));
    ASSERT_TRUE(claim);
    // Exactly where the receipt for sequence 3 would be written.
    const std::string planted = authority->sessionArchiveRoot() + "/" + lower(client.session.sessionID) + "/3.json";
    const int fd = ::open(planted.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, "old", 3), 3);
    ::close(fd);

    // EEXIST shows that the archive insists on creating the file itself and never replaces one
    // that is there.
    EXPECT_EQ(failureText([&] { (void)authority->signAndArchive(payloadFor(*authority, *claim), claim); }),
              "Bridge operation receipt archive write failed: " + std::string(::strerror(EEXIST)));
    struct stat status{};
    ASSERT_EQ(::stat(planted.c_str(), &status), 0);
    // Three bytes is the length of "old", so nothing was added to the file or cut from it.
    EXPECT_EQ(status.st_size, 3);
    // Signing comes before writing, so the claim stays signed even though the archive failed.
    EXPECT_EQ(claim->state(), TovikBridgeOperationSessionClaim::State::signed_);
}

} // namespace
} // namespace tovik::bridge::testing
