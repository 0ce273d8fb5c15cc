/*
 * Checks the observation of a process generation and the certification caller rule, both through
 * tables of cases. The observation cases script the three lookups of a fresh server and expect
 * either a full answer or one fixed internal error. The caller cases start from a peer that is
 * accepted, spoil one property at a time and expect the same refusal for each. What a case expects
 * when it should not answer is expressed by an empty disposition.
 */
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <vector>

#include "Platform/Core/Files/UserDirectories.hpp"
#include "TovikBridge/BridgeServerCoreAndEmbeddedRuntime/TovikBridgeServerTesting.hpp"

namespace tovik::bridge {
namespace {

using GenerationDisposition = TovikBridgeProcessGenerationDisposition;

// The scripted lookup results in the order the server asks for them; an empty value means that the
// lookup could not tell.
struct Readings {
    std::optional<std::uint64_t> first;
    std::optional<bool> presence;
    std::optional<std::uint64_t> second;
};

// A server whose lookups answer the readings in order: start identity, presence, start identity.
std::shared_ptr<TovikBridgeServer> observingServer(const platform::testing::TempDir& temp, Readings readings) {
    auto parameters = fakes::serverParameters(std::make_shared<fakes::FakeServices>(std::nullopt), temp);
    // Held by shared pointer so that copies of the provider draw from one queue. It holds two
    // readings and each lookup removes one, so a server built here can serve a single observation;
    // a third lookup would read from an empty vector.
    auto starts = std::make_shared<std::vector<std::optional<std::uint64_t>>>(
        std::vector<std::optional<std::uint64_t>>{readings.first, readings.second});
    parameters.processStartIdentityProvider = [starts](std::int32_t pid) {
        EXPECT_EQ(pid, 42);
        const auto value = starts->front();
        starts->erase(starts->begin());
        return value;
    };
    parameters.processPresenceProvider = [presence = readings.presence](std::int32_t) { return presence; };
    return fakes::makeServer(parameters);
}

TEST(TovikBridgeServerProcessGeneration, ObservationAnswersOnlyUnambiguousReadings) {
    platform::testing::TempDir temp;
    // Expects process 42 with start identity 1000, so a stable reading of 1000 is the same
    // generation and a stable 2000 is a reused id.
    const TovikBridgeProcessGenerationObservationRequest request{1, {42, 1000}};
    struct Case {
        const char* name;
        Readings readings;
        // Empty when the readings contradict each other or leave presence unknown, in which case
        // the call must throw.
        std::optional<GenerationDisposition> disposition;
        std::optional<std::uint64_t> observed;
    };
    for (const Case& c : {
             Case{"gone", {std::nullopt, false, std::nullopt}, GenerationDisposition::exactGenerationAbsent, std::nullopt},
             Case{"same generation", {1000, true, 1000}, GenerationDisposition::sameGenerationAlive, 1000},
             Case{"reused id", {2000, true, 2000}, GenerationDisposition::pidReused, 2000},
             Case{"no start, presence unknown", {std::nullopt, std::nullopt, std::nullopt}, std::nullopt, std::nullopt},
             Case{"no start, yet alive", {std::nullopt, true, std::nullopt}, std::nullopt, std::nullopt},
             Case{"appeared meanwhile", {std::nullopt, false, 1000}, std::nullopt, std::nullopt},
             Case{"start, presence unknown", {1000, std::nullopt, 1000}, std::nullopt, std::nullopt},
             Case{"died between readings", {1000, true, std::nullopt}, std::nullopt, std::nullopt},
             Case{"replaced between readings", {1000, true, 3000}, std::nullopt, std::nullopt},
         }) {
        SCOPED_TRACE(c.name);
        const auto server = observingServer(temp, c.readings);
        if (!c.disposition) {
            try {
                server->handleProcessGenerationObservation(request);
                // Reached only if the call returned; without it, an answer to ambiguous readings
                // would pass unnoticed.
                ADD_FAILURE() << "answered";
            } catch (const TovikBridgeErrorEnvelope& envelope) {
                EXPECT_EQ(envelope.errorCode(), TovikBridgeErrorCode::internalError);
                EXPECT_EQ(envelope.message(),
                          "The exact process generation changed or could not be observed unambiguously");
                // Observing changes nothing, so its failure must not suggest that some effect may
                // remain.
                EXPECT_FALSE(envelope.operationMayHaveCompleted());
            }
            continue;
        }
        const auto response = server->handleProcessGenerationObservation(request);
        EXPECT_EQ(response.schemaVersion, 1);
        EXPECT_EQ(response.expected, request.expected);
        EXPECT_EQ(response.disposition, *c.disposition);
        if (c.observed)
            EXPECT_EQ(response.observed, (TovikBridgeProcessGenerationIdentity{42, *c.observed}));
        else
            EXPECT_EQ(response.observed, std::nullopt);
        EXPECT_GT(response.observationStartedAtUnixMilliseconds, 0);
        // Equality is allowed because both clock readings can fall within the same millisecond.
        EXPECT_GE(response.observationCompletedAtUnixMilliseconds, response.observationStartedAtUnixMilliseconds);
    }
}

// A peer that passes the whole caller check. Its recorded process id, id version, start identity
// and hash repeat those of the live identity, and its user is the one running the test, because
// the check compares with the effective user of this process.
TovikBridgePeer certificationPeer() {
    TovikBridgePeerAuditIdentity audit;
    audit.processIdentifier = 4242;
    audit.processIdentifierVersion = 3;
    audit.effectiveUserIdentifier = platform::fs::effectiveUserID();
    TovikBridgePeer peer;
    peer.processIdentifier = 4242;
    peer.auditTokenProcessIdentifierVersion = 3;
    peer.processStartIdentity = 77;
    peer.codeSignatureHash = "abcd";
    peer.userIdentifier = platform::fs::effectiveUserID();
    peer.bundleIdentifier = "app.tovik.tovik";
    peer.teamIdentifier = "MAKERTEAM1";
    peer.liveIdentity = TovikBridgeLivePeerIdentity(audit, 77, std::string("abcd"));
    return peer;
}

// The unchanged peer is accepted first. Without that, the refusals below could all come from a
// flaw in the sample peer and would prove nothing about the property each case changes.
TEST(TovikBridgeServerProcessGeneration, OnlyTheMakersLiveCommandLineProgramMayCertify) {
    const std::optional<std::string> maker = "MAKERTEAM1";
    EXPECT_NO_THROW(TovikBridgeServer::requireCertificationCaller(certificationPeer(), maker));

    struct Case {
        const char* name;
        // A plain function pointer is enough because the lambdas in the table capture nothing.
        void (*change)(TovikBridgePeer&);
    };
    for (const Case& c : {
             Case{"no live identity", [](TovikBridgePeer& p) { p.liveIdentity.reset(); }},
             Case{"another bundle", [](TovikBridgePeer& p) { p.bundleIdentifier = "app.tovik.other"; }},
             Case{"another team", [](TovikBridgePeer& p) { p.teamIdentifier = "OTHERTEAM1"; }},
             Case{"another user", [](TovikBridgePeer& p) { p.userIdentifier = *p.userIdentifier + 1; }},
             Case{"no user", [](TovikBridgePeer& p) { p.userIdentifier.reset(); }},
             Case{"another process", [](TovikBridgePeer& p) { p.processIdentifier = 4243; }},
             Case{"another id version", [](TovikBridgePeer& p) { p.auditTokenProcessIdentifierVersion = 4; }},
             Case{"another generation", [](TovikBridgePeer& p) { p.processStartIdentity = 78; }},
             Case{"empty hash", [](TovikBridgePeer& p) { p.codeSignatureHash = ""; }},
             Case{"live hash differs", [](TovikBridgePeer& p) { p.liveIdentity->codeSignatureHash = "ffff"; }},
         }) {
        SCOPED_TRACE(c.name);
        // Built anew for each case so that exactly one change separates it from the accepted peer.
        auto peer = certificationPeer();
        c.change(peer);
        try {
            TovikBridgeServer::requireCertificationCaller(peer, maker);
            ADD_FAILURE() << "accepted";
        } catch (const TovikBridgeErrorEnvelope& envelope) {
            EXPECT_EQ(envelope.errorCode(), TovikBridgeErrorCode::unauthorizedClient);
            EXPECT_EQ(envelope.message(), "Certification operations require the authenticated Foundation-signed Tovik CLI");
        }
    }
    // An absent peer is refused by the same exception and is never dereferenced.
    EXPECT_THROW(TovikBridgeServer::requireCertificationCaller(std::nullopt, maker), TovikBridgeErrorEnvelope);
    // A build without a configured maker team trusts nobody.
    EXPECT_THROW(TovikBridgeServer::requireCertificationCaller(certificationPeer(), std::nullopt),
                 TovikBridgeErrorEnvelope);
}

} // namespace
} // namespace tovik::bridge
