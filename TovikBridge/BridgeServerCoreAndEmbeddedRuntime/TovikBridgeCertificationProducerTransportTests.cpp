/*
 * Runs certification producer exchanges end to end against real signed test processes, then checks
 * the address, record, challenge and decoding helpers on their own. The fixture builds a private
 * endpoint directory, a throwaway signer and a listener, and its helpers follow one order: start a
 * producer, derive the request from it, write the answer template, then perform the exchange.
 * Results are compared as text through one verdict function, so a test can tell at which stage an
 * exchange was refused. Tests that change something in the middle of an exchange either replace
 * one hook of the live code identity or run the exchange detached and wait for the producer's
 * "held" event.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Platform/Core/Concurrency/RunDetached.hpp"
#include "Platform/Core/Files/AtomicWrite.hpp"
#include "Platform/Core/Json/Coding.hpp"
#include "Platform/Desktop/Backends.hpp"
#include "Platform/Desktop/CodeSigningBackend.hpp"
#include "Platform/Testing/ListeningSocket.hpp"
#include "Platform/Testing/TempDir.hpp"
#include "Platform/Testing/TestSigner.hpp"
#include "TovikBridge/AgentExecution/TovikBridgeAgentExecutionExecutable.hpp"
#include "TovikBridge/BridgeServerCoreAndEmbeddedRuntime/CertificationProducerTesting.hpp"
#include "TovikBridge/BridgeServerCoreAndEmbeddedRuntime/TovikBridgeCertificationProducerTransport.hpp"
#include "TovikBridge/BridgeSocketIO/PeerProcessTesting.hpp"
#include "TovikBridge/BridgeWireModel/ReceiptTestFixtures.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeCertificationConstants.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeCertificationMonitorSealTesting.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeCertificationValidation.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeCodersTesting.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeErrorEnvelope.hpp"

namespace tovik::bridge {

namespace {

namespace json = platform::json;
namespace certificationTesting = testing::certification;
using ProducerTransport = TovikBridgeCertificationProducerTransport;
using TransportTesting = TovikBridgeCertificationProducerTransportTesting;
using TestProducer = platform::testing::CertificationTestProducer;
using TransportRequest = TovikBridgeCertificationProducerAttestationRequest;

// Forty lower-case hexadecimal digits, the form the authorization rules accept; tests derive
// malformed commits from it, such as the 39 digits left by `substr(1)`.
const std::string transportSourceCommit = "0123456789abcdef0123456789abcdef01234567";
const std::string transportNotAuthorized = "Certification producer identity is not authorized";
const std::string transportInvalidRecord = "Certification producer returned an invalid response record";
// The wrapper for unexpected failures after the early checks. The cause is not in this message but
// in the envelope's details.
const std::string transportFailedClosed = "Certification producer attestation failed closed";
// Exchanges that must succeed get the largest time-out as a guard against a hang only.
constexpr std::int64_t transportHangGuardMilliseconds = 30000;

// What the exchange threw, in a caller's words: an envelope's message, another error's
// description; "valid" when it returned.
std::string transportVerdict(const std::function<void()>& exchange) {
    // Only these two error types become text. An exception of another type leaves this function,
    // so it cannot be mistaken for an expected refusal.
    try {
        exchange();
        return "valid";
    } catch (const TovikBridgeErrorEnvelope& envelope) {
        return envelope.message();
    } catch (const platform::Error& error) {
        return error.localizedDescription();
    }
}

// Producers signed by a throwaway team that stands for the maker's, on sockets in a private
// endpoint directory, checked by a code identity that trusts that team's anchor alone.
struct ProducerTransportFixture : ::testing::Test {
    // The order of these members matters, because each initializer uses earlier ones: the backends
    // need the signer's anchor, `endpoint` needs `dir`, and `probe` needs both `signer` and `dir`.
    // Destruction runs in reverse, so the backends are uninstalled while the signer and the
    // directory still exist.
    platform::testing::TempDir dir;
    platform::testing::TestSigner signer{certificationTesting::throwawayTeam};
    platform::ScopedBackends installed{testing::peerBackends({signer.anchorPublicKey()})};
    std::string endpoint = [this] {
        // The path is made canonical first because the transport refuses one that runs through a
        // symbolic link, and a temporary directory may well be reached through one. Without this,
        // every exchange could fail for its path and not for the reason under test.
        const std::string path =
            *TovikBridgeAgentExecutionExecutable::canonicalPath(dir.path()) + "/endpoint";
        // Mode 0700 is what makes the directory pass as owner-private; the endpoint test shows
        // that 0750 is refused.
        if (::mkdir(path.c_str(), 0700) != 0)
            throw platform::PosixError::fromErrno("mkdir", path);
        return path;
    }();
    // Signed once per test with the identifier that a seal request calls for, and used by `start`
    // unless a test names another executable.
    std::string probe =
        signed_("probe", std::string(TovikBridgeCertificationConstants::monitorSealSigningIdentifier));
    TovikBridgeListenerAttestation listener = testing::signedListener();
    std::int64_t producers = 0;

    // A null `by` means the fixture's own signer. A `commit` of `std::nullopt` signs a producer
    // that names no source commit, which is different from leaving the argument out.
    std::string signed_(const std::string& name, const std::string& identifier,
                        const std::optional<std::string>& commit = transportSourceCommit,
                        const platform::testing::TestSigner* by = nullptr) const {
        return certificationTesting::signedCertificationTestProducer(by == nullptr ? signer : *by, dir.path(),
                                                                     name, identifier, commit);
    }

    std::unique_ptr<TestProducer> start(const std::string& behaviour, const std::string& executable = {}) {
        // Numbering keeps several producers in one test apart: the second one gets producer2.sock,
        // template2.json and events2.sock. Only the first of these lies in the endpoint directory;
        // the template and the event socket stay outside it.
        const std::string number = std::to_string(++producers);
        return std::make_unique<TestProducer>(
            executable.empty() ? probe : executable, behaviour, endpoint + "/producer" + number + ".sock",
            dir.path("template" + number + ".json"), dir.path("events" + number + ".sock"));
    }

    TransportRequest requestFor(const TestProducer& producer, std::int64_t maximumResponseBytes = 65536,
                                std::int64_t timeoutMilliseconds = transportHangGuardMilliseconds) const {
        // Starts from the shared seal context, so kind, nonce and monitor instance keep its
        // values, and only the fields that depend on this producer or on the transport's limits
        // are replaced.
        TransportRequest request = certificationTesting::sealContext().request;
        request.producerSocketPath = producer.socketPath();
        request.expectedProducer = certificationTesting::certificationProducerExpectation(producer);
        request.timeoutMilliseconds = timeoutMilliseconds;
        request.maximumResponseBytes = maximumResponseBytes;
        return request;
    }

    // The producer the exchange must find, but for the version the kernel gives its process id.
    TovikBridgeCertificationProducerAuthorization authorizationFor(const TestProducer& producer,
                                                                   const TransportRequest& request) const {
        // The 1 for the process id version is a placeholder, since a test cannot know the kernel's
        // value beforehand. A comparison with a real response must overwrite it first.
        return {request.expectedProducer.processIdentifier,
                1,
                request.expectedProducer.processStartIdentity,
                request.expectedProducer.codeSignatureHash,
                std::string(TovikBridgeCertificationConstants::monitorSealSigningIdentifier),
                certificationTesting::throwawayTeam,
                transportSourceCommit,
                TovikBridgeAgentExecutionExecutable::stableExecutableSHA256(producer.executable())};
    }

    // A valid seal for `request` as the producer's answer; its echo fields the producer fills in.
    TovikBridgeCertificationProducerWireResponse answer(const TestProducer& producer,
                                                        const TransportRequest& request) const {
        // The seal is built against the very request, producer and listener of the exchange, so it
        // must be made after the request is final in the fields it covers. It has to be written
        // before `perform`, or the producer has no template to answer from.
        const TovikBridgeCertificationPayloadValidationContext context{
            request, authorizationFor(producer, request), listener};
        // The 64 zeros hold the place of the challenge, which is not known until the exchange
        // draws it. They have the same length as a real one.
        TovikBridgeCertificationProducerWireResponse wire{
            1,
            request.kind,
            request.executionNonce,
            request.monitorInstanceID,
            std::string(64, '0'),
            listener.listenerInstanceID,
            TovikBridgeCertificationProducerAttestationResponse::listenerPublicKeyDigest(listener),
            TovikBridgeCertificationProducerPayload::monitorSeal(certificationTesting::validSeal(context))};
        // The returned value is the template as written, so its payload can be compared with the
        // response, but its challenge cannot.
        producer.writeTemplate(json::encode(wire, bridge));
        return wire;
    }

    TovikBridgeCertificationProducerAttestationResponse perform(const TransportRequest& request) const {
        // Passes the throwaway team explicitly, because the default argument is the configured
        // maker's team, which did not sign these producers.
        return ProducerTransport::perform(request, listener, certificationTesting::throwawayTeam);
    }
    std::string verdict(const TransportRequest& request) const {
        return transportVerdict([&] { (void)perform(request); });
    }

    // Another listening socket in place of the producer's, with the same owner and mode.
    std::unique_ptr<platform::testing::ListeningSocket> replaceSocket(const TestProducer& producer) const {
        // The producer keeps its listening descriptor and any open connection after the unlink;
        // only the name in the directory now leads to another socket. That is why the transport
        // has to compare the file's device and inode and cannot rely on the connection still
        // working.
        if (::unlink(producer.socketPath().c_str()) != 0)
            throw platform::PosixError::fromErrno("unlink", producer.socketPath());
        // The caller must hold the returned socket for as long as the path should lead to it. Mode
        // 0600 is then set so that the replacement passes the owner-private check and differs in
        // identity alone.
        auto replacement = std::make_unique<platform::testing::ListeningSocket>(producer.socketPath());
        ::chmod(producer.socketPath().c_str(), 0600);
        return replacement;
    }
};

TEST_F(ProducerTransportFixture, ReturnsTheCheckedEvidenceOfTheProvenProducer) {
    const auto producer = start("answer");
    const TransportRequest request = requestFor(*producer);
    const auto wire = answer(*producer, request);

    const auto response = perform(request);
    // Validates the response once more from outside with the same inputs, so the test does not
    // rest on `perform` having done so.
    EXPECT_NO_THROW(response.validate(request, listener, certificationTesting::throwawayTeam));
    EXPECT_EQ(response.payload, wire.payload);
    auto expected = authorizationFor(*producer, request);
    // Copies the kernel's version into the expected value so that the other fields can be compared
    // as a whole. The check for a version above zero follows separately, since this copy would
    // otherwise hide a missing one.
    expected.processIdentifierVersion = response.producer.processIdentifierVersion;
    EXPECT_EQ(response.producer, expected);
    EXPECT_GT(response.producer.processIdentifierVersion, 0);
    EXPECT_TRUE(TovikBridgeCertificationValidation::isLowerHex(response.challenge, 64));

    // Every exchange sends a challenge of its own; the producer serves one connection after another.
    EXPECT_NE(perform(request).challenge, response.challenge);
}

TEST_F(ProducerTransportFixture, AcceptsExactlyOneLineWithinTheLimit) {
    // The producer's line is this long once it has filled in the echo.
    const TransportRequest sizing = requestFor(*start("answer"));
    // This producer lives only until the end of the statement; just the returned value is needed,
    // to measure a line.
    auto probeLine = answer(*start("answer"), sizing);
    probeLine.challenge = std::string(64, 'a');
    // Replacing the zeros with another 64 digits keeps the length, and the 1 added is for the
    // closing line feed.
    const auto lineBytes = static_cast<std::int64_t>(json::encode(probeLine, canonical).size()) + 1;
    // Never below 1024 and at least 16 bytes above the natural line, so that the producer has room
    // to reach the exact length asked for. A line of 1500 bytes gives a limit of 1516; one of 900
    // gives 1024.
    const std::int64_t limit = std::max<std::int64_t>(1024, lineBytes + 16);

    struct Case {
        std::string behaviour;
        std::int64_t maximumResponseBytes;
        std::string verdict;
    };
    // The first three cases pin two separate borders. With a limit of 1516, a line of 1516 bytes
    // passes, one of 1517 is still read in full and then refused by the decoder, and one of 1518
    // already fails in the read, which gives the wrapped message instead.
    const std::vector<Case> cases = {
        {"length=" + std::to_string(limit), limit, "valid"},
        {"length=" + std::to_string(limit + 1), limit, transportInvalidRecord},
        // More than the read takes in at all is not a record of any kind.
        {"length=" + std::to_string(limit + 2), limit, transportFailedClosed},
        {"crlf", 65536, transportInvalidRecord},
        {"second-line", 65536, transportInvalidRecord},
        {"exit", 65536, transportInvalidRecord},
    };
    for (const Case& c : cases) {
        const auto producer = start(c.behaviour);
        const TransportRequest request = requestFor(*producer, c.maximumResponseBytes);
        answer(*producer, request);
        EXPECT_EQ(verdict(request), c.verdict) << c.behaviour;
    }
}

TEST_F(ProducerTransportFixture, RefusesAnEchoThatIsNotExact) {
    const auto producer = start("upper-echo");
    const TransportRequest request = requestFor(*producer);
    answer(*producer, request);
    // The verdict names the echo and not an invalid record, so the line was decoded and then
    // compared with the challenge exactly.
    EXPECT_EQ(verdict(request), "Certification producer response did not echo the exact challenge");
}

TEST_F(ProducerTransportFixture, RefusesEndpointsThatAreNotOwnerPrivate) {
    const auto producer = start("answer");
    const TransportRequest request = requestFor(*producer);
    answer(*producer, request);
    const std::string notPrivate = "Certification producer endpoint is not owner-private";
    const std::string notCanonical = "Certification producer socket path is not canonical";
    // The link lies outside the endpoint directory and leads to it, so the path through it reaches
    // the genuine socket and only its spelling is at fault.
    const std::string link = dir.path("linked");
    ASSERT_EQ(::symlink(endpoint.c_str(), link.c_str()), 0);
    // Mode 0600 matches that of a valid socket, which leaves the file type as the only reason to
    // refuse it.
    platform::fs::writeFileAtomically(endpoint + "/plain.sock", platform::bytesOf("x"), 0600);

    struct Case {
        std::string label;
        std::string path;
        std::function<void()> change;
        std::function<void()> undo;
        std::string verdict;
    };
    const std::string& socket = producer->socketPath();
    const std::string name = socket.substr(socket.rfind('/') + 1);
    // All cases share one running producer. The last one has no change at all and must succeed,
    // which shows that each `undo` restored the endpoint and that the refusals before it did not
    // come from a broken producer.
    const std::vector<Case> cases = {
        {"socket of mode 0660", socket, [&] { ::chmod(socket.c_str(), 0660); },
         [&] { ::chmod(socket.c_str(), 0600); }, notPrivate},
        {"directory of mode 0750", socket, [&] { ::chmod(endpoint.c_str(), 0750); },
         [&] { ::chmod(endpoint.c_str(), 0700); }, notPrivate},
        {"path through a symbolic link", link + "/" + name, [] {}, [] {}, notCanonical},
        {"doubled slash", endpoint + "//" + name, [] {}, [] {}, notCanonical},
        {"dot component", endpoint + "/./" + name, [] {}, [] {}, notCanonical},
        {"trailing slash", socket + "/", [] {}, [] {}, notCanonical},
        {"no socket there", endpoint + "/absent.sock", [] {}, [] {}, notPrivate},
        {"a file, not a socket", endpoint + "/plain.sock", [] {}, [] {}, notPrivate},
        {"as the producer serves it", socket, [] {}, [] {}, "valid"},
    };
    for (const Case& c : cases) {
        TransportRequest changed = request;
        changed.producerSocketPath = c.path;
        c.change();
        // An `EXPECT` and not an `ASSERT`, so that `undo` still runs after a mismatch and the
        // following cases start from the right modes.
        EXPECT_EQ(verdict(changed), c.verdict) << c.label;
        c.undo();
    }
}

// Each case departs from an acceptable producer in one respect, and all must give the same
// message, so a refusal does not tell which rule failed.
TEST_F(ProducerTransportFixture, RefusesEveryProducerButTheExpectedGenerationOfTheMakersBuild) {
    using Expectation = TovikBridgeCertificationProducerExpectation;
    // A genuine identifier, but not the one for a seal. It shows that the accepted identifier
    // depends on the kind of attestation requested.
    const std::string controller = std::string(TovikBridgeConstants::certificationControllerBundleIdentifier);
    const std::string monitor = std::string(TovikBridgeCertificationConstants::monitorSealSigningIdentifier);
    const platform::testing::TestSigner otherTeam = signer.otherTeam("OTHERTEAM1");
    struct Case {
        std::string label;
        std::string executable;
        std::function<void(Expectation&)> expect;
        std::optional<std::string> makerTeam;
    };
    const auto same = [](Expectation&) {};
    // The altered values stay well formed where the comparison itself is under test: 40 times 'e'
    // has the shape of a code hash, and a start identity one higher is still a number. The last
    // case uses the same `probe` that other tests accept, so only the absent team can cause the
    // refusal.
    const std::vector<Case> cases = {
        {"the controller asked for a seal", signed_("controller", controller), same,
         certificationTesting::throwawayTeam},
        {"another generation", probe, [](Expectation& e) { ++e.processStartIdentity; },
         certificationTesting::throwawayTeam},
        {"another code hash", probe, [](Expectation& e) { e.codeSignatureHash = std::string(40, 'e'); },
         certificationTesting::throwawayTeam},
        {"no source commit", signed_("uncommitted", monitor, std::nullopt), same,
         certificationTesting::throwawayTeam},
        {"an upper-case source commit", signed_("upper", monitor, "0123456789ABCDEF0123456789abcdef01234567"),
         same, certificationTesting::throwawayTeam},
        {"a source commit of 39 digits", signed_("short", monitor, transportSourceCommit.substr(1)), same,
         certificationTesting::throwawayTeam},
        {"another team", signed_("foreign", monitor, transportSourceCommit, &otherTeam), same,
         certificationTesting::throwawayTeam},
        {"no maker team configured", probe, same, std::nullopt},
    };
    for (const Case& c : cases) {
        const auto producer = start("answer", c.executable);
        TransportRequest request = requestFor(*producer);
        answer(*producer, request);
        // Applied after the answer is written, so the template still describes the real producer
        // and the expectation alone is wrong.
        c.expect(request.expectedProducer);
        // Calls the transport directly because the fixture's `verdict` fixes the throwaway team,
        // while one case here needs none.
        EXPECT_EQ(transportVerdict([&] { (void)ProducerTransport::perform(request, listener, c.makerTeam); }),
                  transportNotAuthorized)
            << c.label;
    }
}

TEST_F(ProducerTransportFixture, RefusesASocketReplacedBetweenItsChecks) {
    const auto producer = start("answer");
    const TransportRequest request = requestFor(*producer);
    answer(*producer, request);
    // Declared outside the hook so that the new socket is still there when the transport looks at
    // the path again after `connected` returns.
    std::unique_ptr<platform::testing::ListeningSocket> replacement;
    // A copy, so replacing one hook leaves the shared live identity untouched for the second half
    // of this test and for other tests.
    auto identity = TransportTesting::live();
    identity.connected = [&] { replacement = replaceSocket(*producer); };
    EXPECT_EQ(transportVerdict([&] {
                  (void)TransportTesting::perform(request, listener, certificationTesting::throwawayTeam,
                                                  identity);
              }),
              "Certification producer socket changed during connection");

    const auto held = start("hold");
    const TransportRequest heldRequest = requestFor(*held);
    answer(*held, heldRequest);
    // The request is captured by value because the exchange runs on another thread; `this` stays
    // valid since the test waits for the result before it ends.
    const auto exchange = platform::runDetached(
        [this, heldRequest] { return transportVerdict([&] { (void)perform(heldRequest); }); });
    // Waiting for the event places the replacement after the connection checks. A swap made
    // earlier could give the message of the first half instead.
    ASSERT_EQ(held->nextEvent(), "held");
    const auto heldReplacement = replaceSocket(*held);
    held->release();
    // The wait gives an optional, so an exchange that has not finished after 30 seconds counts as
    // a failure and not as a verdict.
    EXPECT_EQ(exchange->wait(platform::Deadline::afterSeconds(30)),
              std::optional<std::string>("Certification producer socket changed while evidence was read"));
}

TEST_F(ProducerTransportFixture, RefusesAProducerWhoseExecutableWasReplacedMeanwhile) {
    const auto producer = start("hold");
    const TransportRequest request = requestFor(*producer);
    answer(*producer, request);
    const auto exchange =
        platform::runDetached([this, request] { return transportVerdict([&] { (void)perform(request); }); });
    ASSERT_EQ(producer->nextEvent(), "held");
    // The same signed bytes under the same name: the running process's file is gone all the same.
    const std::string copy = producer->executable() + ".next";
    // The copy is made next to the original so that the rename stays within one file system and
    // swaps the name in a single step.
    platform::testing::copyFile(producer->executable(), copy, 0755);
    ASSERT_EQ(::rename(copy.c_str(), producer->executable().c_str()), 0);
    producer->release();
    EXPECT_EQ(exchange->wait(platform::Deadline::afterSeconds(30)),
              std::optional<std::string>(transportNotAuthorized));
}

TEST_F(ProducerTransportFixture, RefusesAProducerWhoseSourceCommitChangedMeanwhile) {
    const auto producer = start("answer");
    const TransportRequest request = requestFor(*producer);
    answer(*producer, request);
    // The second reading of the signature names another commit; every rule still holds.
    auto identity = TransportTesting::live();
    // Shared ownership is needed because `std::function` copies its callable when the identity is
    // copied; a counter stored in the lambda would not be visible to the test.
    auto readings = std::make_shared<std::int64_t>(0);
    identity.signingInformation = [readings](const TovikBridgePeerAuditIdentity& audit) {
        // Asks the live identity for the real signing information, so the first reading passes
        // through unchanged and only the second is altered.
        auto information = TransportTesting::live().signingInformation(audit);
        // Readings that yield nothing are not counted, because the left side of the condition is
        // tested first.
        if (information && ++*readings == 2) {
            auto entries = *information->dictionaryValue();
            for (auto& [key, value] : entries) {
                if (key != platform::Value::string(std::string(platform::codesign::kSecCodeInfoPList)))
                    continue;
                // A later entry replaces an earlier one of the same key.
                auto plist = *value.dictionaryValue();
                // Forty times 'f' is a valid commit in form, so the authorization rules pass and
                // only the comparison with the captured executable can object.
                plist.emplace_back(platform::Value::string("TovikSourceCommit"),
                                   platform::Value::string(std::string(40, 'f')));
                value = platform::Value::dictionary(std::move(plist));
            }
            information = platform::Value::dictionary(std::move(entries));
        }
        return information;
    };
    EXPECT_EQ(transportVerdict([&] {
                  (void)TransportTesting::perform(request, listener, certificationTesting::throwawayTeam,
                                                  identity);
              }),
              "Certification producer identity changed during attestation");
    // Shows that signing information was read once per authentication, so the altered reading was
    // indeed the one made after the record.
    EXPECT_EQ(*readings, 2);
}

TEST_F(ProducerTransportFixture, AProducerThatNeverClosesFailsClosedAtTheDeadline) {
    const auto producer = start("never-close");
    // Long enough for the producer to be proven first, so that the read is what times out.
    const TransportRequest request = requestFor(*producer, 65536, 3000);
    answer(*producer, request);
    // Catches the envelope itself instead of using `verdict`, since the code, the details and the
    // completion flag matter here as well as the message.
    try {
        (void)perform(request);
        ADD_FAILURE() << "the exchange returned";
    } catch (const TovikBridgeErrorEnvelope& envelope) {
        EXPECT_EQ(envelope.errorCode(), TovikBridgeErrorCode::internalError);
        EXPECT_EQ(envelope.message(), transportFailedClosed);
        // The general message hides the cause, so ETIMEDOUT in the details is what distinguishes
        // the deadline from other failures that are wrapped the same way.
        EXPECT_NE(envelope.details().value_or("").find("ETIMEDOUT"), std::string::npos)
            << *envelope.details();
        EXPECT_FALSE(envelope.operationMayHaveCompleted());
    }
}

TEST_F(ProducerTransportFixture, AHeldExchangeLeavesOthersToRunAndThenSucceeds) {
    const auto held = start("hold");
    const TransportRequest heldRequest = requestFor(*held);
    answer(*held, heldRequest);
    const auto other = start("answer");
    const TransportRequest otherRequest = requestFor(*other);
    answer(*other, otherRequest);

    const auto exchange = platform::runDetached([this, heldRequest] {
        return transportVerdict([&] {
            // Validates on the detached thread too, so "valid" at the end means checked evidence
            // and not merely a call that returned.
            perform(heldRequest).validate(heldRequest, listener, certificationTesting::throwawayTeam);
        });
    });
    ASSERT_EQ(held->nextEvent(), "held");
    // Runs while the first exchange is certainly still open. If exchanges waited for each other,
    // this one would not finish before `release`, and the test would fail at a time-out.
    EXPECT_EQ(verdict(otherRequest), "valid");
    held->release();
    EXPECT_EQ(exchange->wait(platform::Deadline::afterSeconds(30)), std::optional<std::string>("valid"));
}

TEST_F(ProducerTransportFixture, RequestAndListenerFailuresLeaveAsTheyAre) {
    const auto producer = start("answer");
    TransportRequest request = requestFor(*producer);
    answer(*producer, request);

    TransportRequest outOfBounds = request;
    // One millisecond above the 30000 that the other tests use successfully, so it pins the upper
    // bound.
    outOfBounds.timeoutMilliseconds = 30001;
    EXPECT_EQ(verdict(outOfBounds), "Certification producer request is outside its closed transport bounds");

    TovikBridgeListenerAttestation forged = listener;
    // Flipping the lowest bit of the first byte, such as 0x30 to 0x31, leaves the signature's
    // length and the signed fields alone, so only verification can fail. The error must arrive
    // with its own description, not wrapped as failed closed.
    forged.signature[0] ^= 0x01;
    EXPECT_EQ(transportVerdict([&] {
                  (void)ProducerTransport::perform(request, forged, certificationTesting::throwawayTeam);
              }),
              TovikBridgeOperationReceiptError::invalidListenerSignature().localizedDescription());
}

TEST(TovikBridgeCertificationProducerTransport, AddressRecordAndChallengeHaveTheirForms) {
    // One slash and 102 letters make 103 bytes, and 104 with the NUL, which is the most allowed.
    // One more letter gives 105 and must be refused.
    const std::string longest = "/" + std::string(102, 's');
    const auto address = ProducerTransport::socketAddress(longest);
    EXPECT_EQ(address.address.sun_family, AF_UNIX);
    EXPECT_EQ(std::string(address.address.sun_path), longest);
    // The length counts the bytes before `sun_path`, the 103 of the path and its NUL, not the size
    // of the whole structure.
    EXPECT_EQ(address.length, static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 103 + 1));
    EXPECT_EQ(transportVerdict([&] { (void)ProducerTransport::socketAddress(longest + "s"); }),
              platform::PosixError(ENAMETOOLONG, "socket address", longest + "s").localizedDescription());

    const TovikBridgeCertificationProducerChallenge challenge{
        1,
        TovikBridgeCertificationProducerAttestationKind::crashInventoryPair,
        "run/1",
        *platform::UUID::make("8D2A6C1E-3F4B-4A5C-9D6E-7F8091A2B3C4"),
        std::string(64, 'c'),
        *platform::UUID::make("6F1D2C3B-4A59-4E8F-9D0C-1B2A3F4E5D6C"),
        std::string(64, 'd')};
    const platform::Bytes record = ProducerTransport::record(challenge);
    // The exact text fixes the canonical form: keys in alphabetical order, no spaces, the slash in
    // "run/1" not escaped, UUIDs in upper case and a single line feed at the end.
    EXPECT_EQ(
        std::string(record.begin(), record.end()),
        R"({"challenge":")" + std::string(64, 'c') +
            R"(","executionNonce":"run/1","kind":"crash_inventory_pair","listenerInstanceID":"6F1D2C3B-4A59-4E8F-9D0C-1B2A3F4E5D6C","listenerPublicKeySHA256":")" +
            std::string(64, 'd') +
            R"(","monitorInstanceID":"8D2A6C1E-3F4B-4A5C-9D6E-7F8091A2B3C4","schemaVersion":1})" + "\n");

    const std::string first = ProducerTransport::randomChallenge();
    EXPECT_TRUE(TovikBridgeCertificationValidation::isLowerHex(first, 64));
    EXPECT_NE(ProducerTransport::randomChallenge(), first);
}

TEST(TovikBridgeCertificationProducerTransport, DecodesOnlyOneTerminatedRecordWithinItsBounds) {
    const auto context = testing::certification::sealContext();
    const TovikBridgeCertificationProducerWireResponse wire{
        1,
        context.request.kind,
        context.request.executionNonce,
        context.request.monitorInstanceID,
        std::string(64, 'a'),
        *platform::UUID::make("6F1D2C3B-4A59-4E8F-9D0C-1B2A3F4E5D6C"),
        std::string(64, 'b'),
        TovikBridgeCertificationProducerPayload::monitorSeal(certificationTesting::validSeal(context))};
    const std::string line = json::encode(wire, bridge);
    // Counts the line feed, because the maximum applies to the record together with its ending.
    const auto size = static_cast<std::int64_t>(line.size()) + 1;
    const auto decoded = [&](const std::string& text, std::int64_t maximum) {
        return transportVerdict(
            [&] { EXPECT_EQ(ProducerTransport::decodeOneRecord(platform::bytesOf(text), maximum), wire); });
    };
    EXPECT_EQ(decoded(line + "\n", size), "valid");
    // The same bytes with a maximum one lower, so the limit is inclusive and exact.
    EXPECT_EQ(decoded(line + "\n", size - 1), transportInvalidRecord);
    // In turn: nothing, a line feed alone (1 byte, below the minimum of 2), a missing ending, a
    // carriage return before the ending, two records, and a carriage return in the middle. The
    // maximum is generous, so size cannot be the reason, and the size printed on failure
    // identifies the case.
    for (const std::string& text :
         {std::string(), std::string("\n"), line, line + "\r\n", line + "\n" + line + "\n",
          line.substr(0, 10) + "\r" + line.substr(10) + "\n"})
        EXPECT_EQ(decoded(text, 1048576), transportInvalidRecord) << text.size();
    // Three bytes that satisfy the framing rules, so the refusal must come from decoding the empty
    // object. Only the refusal is asserted, not its wording.
    EXPECT_NE(decoded("{}\n", 1048576), "valid");
}

} // namespace
} // namespace tovik::bridge
