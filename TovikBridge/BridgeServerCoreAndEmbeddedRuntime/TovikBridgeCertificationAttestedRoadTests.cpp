// Certification evidence end to end through the host's attested road: a real receipt authority,
// a certification caller that is a real child signed by the maker's team as the command-line
// program, and test producers signed by that team, each a real process on its private socket.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Platform/Core/Concurrency/RunDetached.hpp"
#include "Platform/Core/Json/Coding.hpp"
#include "Platform/Linux/CodeManifest.hpp"
#include "Platform/Testing/ConnectedPeer.hpp"
#include "Platform/Testing/TempDir.hpp"
#include "Platform/Testing/TestProgram.hpp"
#include "Platform/Testing/TestSigner.hpp"
#include "TovikBridge/AgentExecution/TovikBridgeAgentExecutionExecutable.hpp"
#include "TovikBridge/AttestedOperationReceipts/ReceiptAuthorityTestSupport.hpp"
#include "TovikBridge/BridgeServerCoreAndEmbeddedRuntime/CertificationProducerTesting.hpp"
#include "TovikBridge/BridgeServerCoreAndEmbeddedRuntime/TovikBridgeServerAttestedRoadTesting.hpp"
#include "TovikBridge/BridgeServerCoreAndEmbeddedRuntime/TovikBridgeServerTesting.hpp"
#include "TovikBridge/BridgeSocketIO/PeerProcessTesting.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeCertificationAttestationTesting.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeCertificationConstants.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeCertificationMonitorSealTesting.hpp"
#include "TovikBridge/CodeSignatureTrustAndHostListener/TovikBridgeHostAuthentication.hpp"
#include "TovikBridge/CodeSignatureTrustAndHostListener/TovikBridgeRequestContext.hpp"

namespace tovik::bridge {
namespace {

namespace json = platform::json;
namespace Coding = TovikBridgeOperationReceiptCoding;
namespace certification = testing::certification;
using Kind = TovikBridgeCertificationProducerAttestationKind;
using RoadProducer = platform::testing::CertificationTestProducer;
using RoadRequest = TovikBridgeCertificationProducerAttestationRequest;
using RoadResponse = TovikBridgeCertificationProducerAttestationResponse;
using RoadPayload = TovikBridgeCertificationProducerPayload;
using CrashPair = TovikBridgeCertificationCrashInventoryPairPayload;

// Written into the manifest of each program signed here and expected again by authorizationFor, so
// both sides have to use this one constant.
const std::string attestedRoadCommit = "89abcdef0123456789abcdef0123456789abcdef";
// Exchanges that must succeed get the largest time-out, as a guard against a hang only.
constexpr std::int64_t attestedRoadHangGuardMilliseconds = 30000;

// The window, element and values of the observer's three reads.
constexpr std::int32_t roadTargetProcess = 4343;
// Repeated as literals in the JSON request of observerReadbacks; change both together, or the
// receipts would name another process than the request.
constexpr std::uint64_t roadTargetStart = 1734489000000000;
constexpr std::int64_t roadTargetWindow = 77;

// Only the value varies between reads. Process, window and element identifier stay fixed, so the
// three reads describe one and the same element.
automation::UIFocusInfo roadFocus(const std::string& value) {
    return {"AXTextField",
            "Name",
            value,
            platform::Rect(10, 10, 200, 24),
            "Notes",
            "com.example.notes",
            roadTargetProcess,
            roadTargetWindow,
            "name-field"};
}

// What one exchange through the road came back as: the signed answer and its bundle, or the
// envelope answered unsigned.
using RoadAnswer = fakes::AttestedRoadAnswer;

// Members are initialised in declaration order and many use earlier ones: the backends need the
// maker's key, the caller needs the backends and its connected process, and the session needs the
// authority and the caller. Moving one can make another read a member that is not built yet.
class TovikBridgeCertificationAttestedRoad : public ::testing::Test {
protected:
    // The attested road as the listener runs it: the request in its attestation under the
    // authority of this listener, for `from`.
    RoadAnswer served(const TovikBridgeRequest& request, const TovikBridgePeer& from,
                      const TovikBridgeOperationSessionAttestation& in) {
        // Numbers are drawn from one atomic counter because an exchange may run on another thread.
        // The counter is shared between sessions: when a stranger's request takes 0, the caller's
        // session begins at 1.
        const TovikBridgeOperationSessionSequence sequence(nextSequence++);
        return fakes::serveOnAttestedRoad(*server, authority, in, sequence, request, from);
    }
    // The common case: the admitted certification caller in the fixture's own session.
    RoadAnswer served(const RoadRequest& request) {
        return served(TovikBridgeRequest::certificationProducerAttestation(request), caller, session);
    }

    std::unique_ptr<RoadProducer> start(const std::string& behaviour, const std::string& executable) {
        // The number keeps the files of several producers in one test apart; the first gets
        // producer1.sock, template1.json and events1.sock. The producer socket lies in the private
        // endpoint directory, the others directly in `dir`.
        const std::string number = std::to_string(++producers);
        return std::make_unique<RoadProducer>(
            executable, behaviour, endpoint + "/producer" + number + ".sock",
            dir.path("template" + number + ".json"), dir.path("events" + number + ".sock"));
    }

    RoadRequest requestFor(const RoadProducer& producer, Kind kind) const {
        // Starts from the request of the shared seal context, so its execution nonce and monitor
        // instance are kept, and replaces what depends on the running producer.
        RoadRequest request = certification::sealContext().request;
        request.kind = kind;
        request.producerSocketPath = producer.socketPath();
        request.expectedProducer = certification::certificationProducerExpectation(producer);
        request.timeoutMilliseconds = attestedRoadHangGuardMilliseconds;
        return request;
    }

    // The producer the exchange must find; the kernel's process id version is not known before.
    TovikBridgeCertificationProducerAuthorization authorizationFor(const RoadProducer& producer,
                                                                   const RoadRequest& request) const {
        // Derived from the request first, then corrected with what this fixture knows better: the
        // commit its programs were signed with and the digest of the executable as it lies on
        // disk.
        auto producerFound = certification::authorizedProducer(request, maker.teamIdentifier());
        producerFound.sourceCommit = attestedRoadCommit;
        producerFound.executableSHA256 =
            TovikBridgeAgentExecutionExecutable::stableExecutableSHA256(producer.executable());
        return producerFound;
    }

    // The producer answers with `payload`; it fills in the echo itself.
    void answerWith(const RoadProducer& producer, const RoadRequest& request, RoadPayload payload) const {
        // The listener's instance and key digest are taken from the live authority, since the
        // response is later validated against that same attestation.
        const TovikBridgeListenerAttestation& listener = authority->attestation();
        const TovikBridgeCertificationProducerWireResponse wire{
            1,
            request.kind,
            request.executionNonce,
            request.monitorInstanceID,
            std::string(64, '0'),
            listener.listenerInstanceID,
            RoadResponse::listenerPublicKeyDigest(listener),
            std::move(payload)};
        // The payload reaches the producer process through its template file. Each test writes it
        // before serving the request, as the producer has no other evidence to answer with.
        producer.writeTemplate(json::encode(wire, json::CoderOptions::bridge()));
    }

    // Three reads of the target's focused element by `producer` on this very host, in one
    // session of its own: the before value, the marker, the before value again.
    std::vector<TovikBridgeOperationReceiptBundle> observerReadbacks(const RoadProducer& producer,
                                                                     const RoadRequest& request) {
        const auto& expected = request.expectedProducer;
        // The reader is described by the producer's process and code signature, so the receipts
        // name the producer as their client and not the certification caller.
        const TovikBridgePeer reader =
            testing::peerOf(expected.processIdentifier, 9, expected.codeSignatureHash);
        // A session of its own leaves the sequence numbers of the fixture's session untouched; the
        // three reads use 0, 1 and 2 here.
        const auto readSession =
            authority->createSession(platform::UUID::random(), reader, roadCapabilities(), std::nullopt);
        const auto readRequest = json::decode<TovikBridgeRequest>(
            R"({"getFocusedElement":{"_0":{"targetProcessIdentifier":4343,"expectedProcessIdentity":)"
            R"({"processIdentifier":4343,"processStartIdentity":1734489000000000}}}})",
            json::CoderOptions::bridge());
        const TovikBridgeListenerAttestation& listener = authority->attestation();
        std::vector<TovikBridgeOperationReceiptBundle> bundles;
        for (std::uint64_t index = 0; index < 3; ++index) {
            const TovikBridgeOperationSessionSequence sequence(index);
            const TovikBridgeAttestedOperationRequest attested =
                fakes::attestedRequest(listener.listenerInstanceID, readSession, sequence, readRequest);
            // Each read is claimed like a real request, because signing, archiving and completing
            // below all work on the accepted claim.
            const auto claimed = authority->claim(attested, reader);
            const auto* accepted = claimed.as<TovikBridgeOperationSessionClaimResult::Accepted>();
            // An exception is used since gtest's ASSERT macros cannot return from a function that
            // has a result.
            if (accepted == nullptr)
                throw std::logic_error("the producer's read was not claimed");
            // The values read are "draft", the marker, and "draft" again, for indexes 0, 1 and 2.
            const auto response = TovikBridgeResponse::focusedElement(
                roadFocus(index == 1 ? observerMarker(request) : std::string("draft")));
            // The reads lie 100 apart and last 40 each: index 1 runs from 1734490001100 to
            // 1734490001140. That is the interval evidenceFor states for the observation, so the
            // two places have to change together.
            const std::int64_t startedAt = 1734490001000 + 100 * static_cast<std::int64_t>(index);
            // The digests are taken over the canonical form of this very session, request and
            // response. Changing one of them after this point would leave the receipt bound to
            // different data.
            const auto payload = TovikBridgeOperationReceiptPayload::make(
                attested.requestID, readSession.sessionID, sequence,
                Coding::sha256(Coding::canonicalData(readSession)), listener.listenerInstanceID,
                Coding::sha256(listener.publicKey), readSession.clientInstanceID, listener.host,
                readSession.client, TovikBridgeOperation::getFocusedElement,
                Coding::sha256(Coding::canonicalData(readRequest)),
                Coding::sha256(Coding::canonicalData(response)),
                TovikBridgeOperationTargetReceipt::process({roadTargetProcess, roadTargetStart}),
                std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                accepted->claim->remainingClaimCount(), startedAt, startedAt + 40);
            if (!payload)
                throw std::logic_error("the producer's read has no receipt");
            // Signing comes before completing because both use the claim, and complete ends this
            // read before the next index is claimed.
            const TovikBridgeOperationReceipt receipt = authority->signAndArchive(*payload, accepted->claim);
            authority->complete(accepted->claim);
            // The bundle carries the same canonical bytes whose digests stand in the payload, so a
            // verifier can recompute them without encoding anything again.
            bundles.push_back(
                {listener, readSession, receipt, Coding::canonicalData(listener.unsignedPayload()),
                 Coding::canonicalData(readSession.unsignedPayload()), Coding::canonicalData(receipt.payload),
                 Coding::canonicalData(readRequest), Coding::canonicalData(response)});
        }
        (void)producer;
        return bundles;
    }

    // The marker contains the request's nonce, so evidence prepared for one request does not fit
    // another.
    static std::string observerMarker(const RoadRequest& request) {
        return std::string(TovikBridgeCertificationConstants::foregroundPostconditionMarkerPrefix) +
               request.executionNonce;
    }

    // The evidence the producer of `kind` answers with for `request`.
    RoadPayload evidenceFor(const RoadProducer& producer, const RoadRequest& request) {
        // Built from the same request, authorization and listener that the host will use to judge
        // the answer.
        const TovikBridgeCertificationPayloadValidationContext context{
            request, authorizationFor(producer, request), authority->attestation()};
        switch (request.kind) {
        case Kind::crashInventoryPair:
            return RoadPayload::crashInventoryPair(
                certification::cleanCrashInventoryPair(request, context.producer));
        case Kind::monitorSeal:
            return RoadPayload::monitorSeal(certification::validSeal(context));
        case Kind::observerSemantic: {
            // The reads are made under the host's own authority, so the evidence contains receipts
            // that the same listener signed.
            auto bundles = observerReadbacks(producer, request);
            const auto focused = *automation::FocusedElementIdentity::make(roadFocus("draft"));
            // Equals the start of the second read in observerReadbacks, the one that returns the
            // marker.
            const std::int64_t observedAt = 1734490001100;
            // The arguments are matched by position. "draft" stands for the value before and
            // after, and the marker for what was seen in between, in agreement with the values of
            // the three bundles.
            return RoadPayload::observerSemantic(TovikBridgeCertificationObserverSemanticPayload(
                1,
                {roadTargetWindow, roadTargetProcess, roadTargetStart, platform::Rect(0, 0, 800, 600), false},
                focused, {observedAt, observedAt + 40}, observerMarker(request), "draft",
                observerMarker(request), observerMarker(request), "draft", std::move(bundles)));
        }
        }
        // Each case returns, so this is reached only by a value outside the listed kinds; it also
        // keeps the function from ending without a result.
        throw std::logic_error("no such kind");
    }

    // The caller, the producer and the stranger all get these capabilities, so a difference in how
    // they are treated does not come from the negotiated version.
    static TovikBridgeNegotiatedSessionCapabilities roadCapabilities() {
        TovikBridgeNegotiatedSessionCapabilities capabilities;
        capabilities.protocolVersion = TovikBridgeProtocolVersion{1, 43};
        return capabilities;
    }

    // The envelope of an answer that is an error, signed or not.
    static std::optional<TovikBridgeErrorEnvelope> errorOf(const RoadAnswer& answer) {
        if (const auto* error = answer.response.as<TovikBridgeResponse::Error>())
            return error->value;
        return std::nullopt;
    }

    // Declared first and therefore removed last, after the processes and sockets that live in it
    // are gone.
    platform::testing::TempDir dir;
    platform::testing::TempDir hostFiles;
    platform::testing::TestSigner maker{certification::throwawayTeam};
    // The maker's public key is the anchor here, which is why programs signed by `maker` can be
    // recognised. It must be in place before `caller` is authenticated further down.
    platform::ScopedBackends installed{testing::peerBackends({maker.anchorPublicKey()})};
    const TovikBridgeMakerTeamOverride makerTeam{maker.teamIdentifier()};
    std::string endpoint = [this] {
        // The canonical path is used because the temporary directory may be reached through a
        // symbolic link, and a path compared or resolved later would then differ from the one
        // given out.
        const std::string path =
            *TovikBridgeAgentExecutionExecutable::canonicalPath(dir.path()) + "/endpoint";
        // Mode 0700 keeps the directory to its owner. An existing directory also makes mkdir fail,
        // and the error ends the fixture's construction.
        if (::mkdir(path.c_str(), 0700) != 0)
            throw platform::PosixError::fromErrno("mkdir", path);
        return path;
    }();
    // Two programs are signed with different identifiers: this one produces the crash inventory
    // and observer evidence, and the probe produces the monitor seal.
    std::string controller = certification::signedCertificationTestProducer(
        maker, dir.path(), "controller",
        std::string(TovikBridgeConstants::certificationControllerBundleIdentifier), attestedRoadCommit);
    std::string probe = certification::signedCertificationTestProducer(
        maker, dir.path(), "probe",
        std::string(TovikBridgeCertificationConstants::monitorSealSigningIdentifier), attestedRoadCommit);
    testing::ObservedFileSystem files;
    // One authority serves the server's exchanges and the observer's reads alike, so all receipts
    // in a test come from the same listener.
    std::shared_ptr<TovikBridgeOperationReceiptAuthority> authority =
        std::make_shared<TovikBridgeOperationReceiptAuthority>(
            testing::kSocketPath, 16384, 64, 4, 16, files.fileSystem(),
            TovikBridgeOperationReceiptAuthority::defaultSessionAttestationWriter(), hostFiles.path());
    // A host that allows what an embedded host allows by default.
    std::shared_ptr<TovikBridgeServer> server = [this] {
        auto parameters =
            fakes::serverParameters(std::make_shared<fakes::FakeServices>(std::nullopt), hostFiles);
        // Without the embedded default list the operation's admission would rest on whatever the
        // fake parameters allow.
        parameters.allowedOperations = embeddedDefaultAllowlist();
        return fakes::makeServer(std::move(parameters));
    }();
    // A real child process, running a copy of the test program signed under the command-line
    // bundle identifier, so its identity is established from its connection instead of being made
    // up.
    platform::testing::ConnectedPeer callerProcess = testing::connectPeer(
        dir, maker.signedCopy(platform::testing::testProgramPath(), dir.path(), "tovik",
                              std::string(TovikBridgeConstants::cliBundleIdentifier),
                              json::parse(R"({"TovikSourceCommit":")" + attestedRoadCommit + "\"}")));
    // The peer is admitted the way a live connection is: first the identity behind the socket,
    // then the check against the maker's team. No peer means the caller was refused, and none of
    // the tests could run.
    TovikBridgePeer caller = [this] {
        const auto& authentication = TovikBridgeHostAuthentication::live();
        const auto peer = authentication.coldPeer(authentication.liveIdentity(callerProcess.connection.get()),
                                                  {maker.teamIdentifier()});
        if (!peer)
            throw std::logic_error("the certification caller was not admitted");
        return *peer;
    }();
    TovikBridgeOperationSessionAttestation session =
        authority->createSession(platform::UUID::random(), caller, roadCapabilities(), std::nullopt);
    std::atomic<std::uint64_t> nextSequence{0};
    std::int64_t producers = 0;
};

TEST_F(TovikBridgeCertificationAttestedRoad, EachKindComesBackSignedAndBoundToTheListenerAlsoInItsBundle) {
    // Going through all cases means a newly added kind is tested at once, and fails in evidenceFor
    // until it has evidence there.
    for (const Kind kind : platform::allCases<Kind>()) {
        SCOPED_TRACE(std::string(platform::rawValue(kind)));
        // The seal has to come from the program signed under the seal's identifier; the other
        // kinds use the controller.
        const auto producer = start("answer", kind == Kind::monitorSeal ? probe : controller);
        const RoadRequest request = requestFor(*producer, kind);
        const RoadPayload payload = evidenceFor(*producer, request);
        answerWith(*producer, request, payload);

        const RoadAnswer answer = served(request);
        const auto* attested = answer.response.as<TovikBridgeResponse::CertificationProducerAttestation>();
        ASSERT_NE(attested, nullptr) << json::encode(answer.response, json::CoderOptions::bridge());
        ASSERT_TRUE(answer.bundle);
        const RoadResponse& response = attested->value;
        EXPECT_NO_THROW(response.validate(request, authority->attestation()));
        EXPECT_EQ(response.payload, payload);
        auto expected = authorizationFor(*producer, request);
        // The process id version cannot be known beforehand, so it is copied from the answer. That
        // one field is thereby not checked, while the rest of the producer is compared in full.
        expected.processIdentifierVersion = response.producer.processIdentifierVersion;
        EXPECT_EQ(response.producer, expected);
        // The bundle is checked twice: for agreement within itself, and then against this
        // listener's attestation, which a bundle from another listener would not pass.
        EXPECT_NO_THROW(answer.bundle->validateIntegrity());
        EXPECT_NO_THROW(answer.bundle->validate(
            TovikBridgeOperationReceiptTrustAnchor::listenerAttestation(authority->attestation())));
        EXPECT_EQ(answer.bundle->receipt.payload.operation(),
                  TovikBridgeOperation::certificationProducerAttestation);
        // The signed client is the caller of the exchange, not the producer that supplied the
        // evidence.
        EXPECT_EQ(answer.bundle->receipt.payload.client(), session.client);
    }
}

// Before [A, B] and after [B', C]: added [C], changed [B'], removed [A] is the one result the
// host accepts; any other is refused inside the exchange, which fails closed and says why.
TEST_F(TovikBridgeCertificationAttestedRoad, OnlyTheDerivedCrashDeltaIsAccepted) {
    // Size and time are the same for each entry, so `b` and `changedB` differ in their digest
    // alone: a change is recognised by content under an unchanged name.
    const auto entry = [](const std::string& name, char digest) {
        return CrashPair::Entry{name, 100, 1'700'000'000'000, std::string(64, digest)};
    };
    const auto a = entry("Tovik-a.ips", 'c');
    const auto b = entry("Tovik-b.ips", 'c');
    const auto changedB = entry("Tovik-b.ips", 'd');
    const auto c = entry("Tovik-c.ips", 'c');
    struct Row {
        std::string label;
        CrashPair::Result result;
        std::optional<std::string> refusal;
    };
    // Each result lists added, changed and removed after the flag. The second row names the right
    // file with its old digest, and the third leaves out the removal of `a`; both must be refused
    // although the inventories themselves are the same.
    const std::vector<Row> rows = {
        {"the derived delta", {false, {c}, {changedB}, {a}}, std::nullopt},
        {"the changed entry as it was before",
         {false, {c}, {b}, {a}},
         "Bridge operation receipt does not match certification crash inventory derived delta"},
        {"no removal",
         {false, {c}, {changedB}, {}},
         "Bridge operation receipt does not match certification crash inventory derived delta"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        const auto producer = start("answer", controller);
        const RoadRequest request = requestFor(*producer, Kind::crashInventoryPair);
        CrashPair pair =
            certification::cleanCrashInventoryPair(request, authorizationFor(*producer, request));
        // The entries and the result are replaced in an otherwise valid pair, so a refusal can
        // only come from how these three fit together.
        pair.before.entries = {a, b};
        pair.after.entries = {changedB, c};
        pair.result = row.result;
        answerWith(*producer, request, RoadPayload::crashInventoryPair(pair));

        const RoadAnswer answer = served(request);
        ASSERT_TRUE(answer.bundle) << "every answer after the claim is signed";
        EXPECT_NO_THROW(answer.bundle->validateIntegrity());
        const auto refused = errorOf(answer);
        if (!row.refusal) {
            EXPECT_FALSE(refused) << refused->message();
            continue;
        }
        ASSERT_TRUE(refused);
        EXPECT_EQ(refused->errorCode(), TovikBridgeErrorCode::internalError);
        // The message is the same for both refused rows; what exactly did not match is found in
        // the details.
        EXPECT_EQ(refused->message(), "Certification producer attestation failed closed");
        EXPECT_EQ(refused->details(), row.refusal);
    }
}

// The handler suspends in the main domain while its exchange runs elsewhere: the host answers
// another request meanwhile, and the held exchange then succeeds.
TEST_F(TovikBridgeCertificationAttestedRoad, AHeldProducerLeavesTheHostAnswering) {
    const auto held = start("hold", controller);
    const RoadRequest request = requestFor(*held, Kind::crashInventoryPair);
    answerWith(*held, request, evidenceFor(*held, request));
    // The call blocks until the producer answers, so it has to run off this thread. The request is
    // captured by value, while the fixture is used through `this` and must outlive the exchange.
    const auto exchange = platform::runDetached([this, request] { return served(request); });
    // Waiting for this event makes sure the producer is already holding its answer; otherwise the
    // second request might be served before the exchange had even begun.
    ASSERT_EQ(held->nextEvent(), "held");

    const RoadAnswer other = served(fakes::sampleRequest("permissionsStatus"), caller, session);
    EXPECT_TRUE(other.response.is<TovikBridgeResponse::PermissionsStatus>())
        << json::encode(other.response, json::CoderOptions::bridge());
    // Still undelivered after the other answer has arrived, which shows that the two overlapped
    // and were not simply served one after the other.
    EXPECT_FALSE(exchange->isDelivered()) << "the producer still holds its answer";

    held->release();
    // The wait is bounded so that an exchange that never ends fails the test here. It also ends
    // the detached call before the fixture is torn down.
    const auto answer = exchange->wait(platform::Deadline::afterSeconds(30));
    ASSERT_TRUE(answer);
    const auto* attested = answer->response.as<TovikBridgeResponse::CertificationProducerAttestation>();
    ASSERT_NE(attested, nullptr) << json::encode(answer->response, json::CoderOptions::bridge());
    EXPECT_NO_THROW(attested->value.validate(request, authority->attestation()));
    ASSERT_TRUE(answer->bundle);
    EXPECT_NO_THROW(answer->bundle->validateIntegrity());
}

// The embedded host's allow-list admits the operation, to the certification caller only.
TEST_F(TovikBridgeCertificationAttestedRoad, OnlyTheCertificationCallerIsServed) {
    const auto producer = start("answer", controller);
    const RoadRequest request = requestFor(*producer, Kind::crashInventoryPair);
    answerWith(*producer, request, evidenceFor(*producer, request));
    EXPECT_TRUE(embeddedDefaultAllowlist().contains(TovikBridgeOperation::certificationProducerAttestation));

    // The stranger is the test process itself, which was not signed as the command-line program.
    // It gets a proper session, so the missing session cannot be the ground for the refusal.
    const TovikBridgePeer stranger = testing::peerOf(testing::ownProcess());
    const auto strangerSession =
        authority->createSession(platform::UUID::random(), stranger, roadCapabilities(), std::nullopt);
    // The request is the very one that succeeds below; only the peer and the session differ, which
    // ties the refusal to the caller.
    const RoadAnswer refused =
        served(TovikBridgeRequest::certificationProducerAttestation(request), stranger, strangerSession);
    const auto envelope = errorOf(refused);
    ASSERT_TRUE(envelope);
    EXPECT_EQ(envelope->errorCode(), TovikBridgeErrorCode::unauthorizedClient);
    EXPECT_EQ(envelope->message(),
              "Certification operations require the authenticated Foundation-signed Tovik CLI");

    // The refused attempt has not used up the request or the waiting producer: the rightful caller
    // is served with both straight afterwards.
    EXPECT_TRUE(served(request).response.is<TovikBridgeResponse::CertificationProducerAttestation>());
}

} // namespace
} // namespace tovik::bridge
