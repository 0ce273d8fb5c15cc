#include <gtest/gtest.h>

#include "TovikBridge/BridgeClientOperations/ScriptedOperationsTest.hpp"

namespace tovik::bridge {
namespace {

using Testing = TovikBridgeClientTesting;
using platform::Date;
using platform::testing::expectJsonEquals;
using testing::encoded;

const std::string canonicalSnapshotId = "ps1_0123456789abcdef0123456789abcdef";

automation::ElementDetectionResult detection(const std::string& screenshotPath = "/tmp/raw.png") {
    return automation::ElementDetectionResult{canonicalSnapshotId, screenshotPath, automation::DetectedElements{},
                                              automation::DetectionMetadata(0.5, 0, "Ulmark", {}, std::nullopt, false)};
}

class TovikBridgeClientSnapshotOperations : public testing::ScriptedOperationsTest {
protected:
    void SetUp() override {
        negotiateReceiptless();
        producerBound(true);
    }

    void producerBound(bool enabled) {
        TovikBridgeClientInputCapabilities flags;
        flags.producerBoundSnapshotReferencesEnabled = enabled;
        Testing::setInputCapabilities(*client, flags);
    }

    static std::string snapshotIdReply(const std::string& id) { return encoded(TovikBridgeResponse::snapshotId(id)); }
    static std::string intReply(std::int64_t value) { return encoded(TovikBridgeResponse::int_(value)); }

    static automation::SnapshotMutationLease lease() {
        return automation::SnapshotMutationLease{canonicalSnapshotId, *platform::UUID::make("6F9619FF-8B86-D011-B42D-00CF4FC964FF")};
    }
};

TEST_F(TovikBridgeClientSnapshotOperations, EachMethodSendsItsRequestAndReturnsTheHostsAnswer) {
    std::string id;
    expectJsonEquals(exchange(snapshotIdReply(canonicalSnapshotId), [&] { id = client->createSnapshot(); }),
                     R"({"createSnapshot":{"_0":{}}})");
    EXPECT_EQ(id, canonicalSnapshotId);
    // Only the explicit creation says so, and only as true.
    expectJsonEquals(exchange(snapshotIdReply(canonicalSnapshotId), [&] { client->createSnapshot(Date::fromReferenceDateSeconds(800)); }),
                     R"({"createSnapshot":{"_0":{"pendingAtReferenceDateSeconds":800}}})");
    expectJsonEquals(exchange(snapshotIdReply(canonicalSnapshotId), [&] { client->createExplicitSnapshot(); }),
                     R"({"createSnapshot":{"_0":{"explicitOnly":true}}})");

    bool owned = false;
    const auto ownsRequest = exchange(boolReply(true), [&] { owned = client->ownsSnapshot(canonicalSnapshotId); });
    expectJsonEquals(ownsRequest, R"({"ownsSnapshot":{"_0":{"snapshotId":")" + canonicalSnapshotId + R"("}}})");
    EXPECT_TRUE(owned);
    EXPECT_EQ(testing::decodedRequest(ownsRequest).minimumNegotiatedProtocolVersion(),
              (TovikBridgeProtocolVersion{1, 34}));

    // Ids the host reports are passed on as received, canonical or not.
    std::string recent;
    expectJsonEquals(exchange(snapshotIdReply("legacy-7"), [&] { recent = client->getMostRecentSnapshot("app.notes"); }),
                     R"({"getMostRecentSnapshot":{"_0":{"applicationBundleId":"app.notes"}}})");
    EXPECT_EQ(recent, "legacy-7");
    expectJsonEquals(exchange(snapshotIdReply("legacy-7"), [&] { client->getMostRecentSnapshot(std::nullopt); }),
                     R"({"getMostRecentSnapshot":{"_0":{}}})");
    std::optional<std::string> kept;
    expectJsonEquals(exchange(snapshotIdReply("legacy-8"),
                              [&] {
                                  kept = client->invalidateImplicitLatestSnapshot(Date::fromReferenceDateSeconds(50),
                                                                                  std::string("legacy-8"), std::nullopt);
                              }),
                     R"({"invalidateImplicitLatestSnapshot":{"_0":{"cutoffReferenceDateSeconds":50,)"
                     R"("preservingSnapshotId":"legacy-8"}}})");
    EXPECT_EQ(kept, "legacy-8");
    exchange(okReply(), [&] {
        kept = client->invalidateImplicitLatestSnapshot(Date::fromReferenceDateSeconds(50), std::nullopt, std::nullopt);
    });
    EXPECT_EQ(kept, std::nullopt);

    std::optional<automation::SnapshotMutationLease> begun;
    expectJsonEquals(exchange(encoded(TovikBridgeResponse::snapshotMutationLease(lease())),
                              [&] { begun = client->beginSnapshotMutation("any id"); }),
                     R"({"beginSnapshotMutation":{"_0":{"snapshotId":"any id"}}})");
    EXPECT_EQ(begun, lease());
    const auto finish = testing::decodedRequest(exchange(okReply(), [&] { client->finishSnapshotMutation(lease(), true); }));
    ASSERT_NE(finish.payload<TovikBridgeRequest::FinishSnapshotMutation>(), nullptr);
    EXPECT_EQ(finish.payload<TovikBridgeRequest::FinishSnapshotMutation>()->lease, lease());
    EXPECT_TRUE(finish.payload<TovikBridgeRequest::FinishSnapshotMutation>()->requiresFreshObservation);

    std::int64_t removed = -1;
    expectJsonEquals(exchange(intReply(4), [&] { removed = client->cleanSnapshotsOlderThan(3); }),
                     R"({"cleanSnapshotsOlderThan":{"_0":{"days":3}}})");
    EXPECT_EQ(removed, 4);
    expectJsonEquals(exchange(intReply(0), [&] { removed = client->cleanAllSnapshots(); }), R"({"cleanAllSnapshots":{}})");
    EXPECT_EQ(removed, 0);
    expectJsonEquals(exchange(okReply(), [&] { client->cleanSnapshot("s9"); }),
                     R"({"cleanSnapshot":{"_0":{"snapshotId":"s9"}}})");

    automation::SnapshotInfo row;
    row.id = canonicalSnapshotId;
    row.processId = 812;
    row.screenshotCount = 2;
    std::vector<automation::SnapshotInfo> rows;
    expectJsonEquals(exchange(encoded(TovikBridgeResponse::snapshots({row})), [&] { rows = client->listSnapshots(); }),
                     R"({"listSnapshots":{}})");
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0], row);

    std::optional<automation::ElementDetectionResult> fetched;
    expectJsonEquals(exchange(encoded(TovikBridgeResponse::detection(detection())),
                              [&] { fetched = client->getDetectionResult(canonicalSnapshotId); }),
                     R"({"getDetectionResult":{"_0":{"snapshotId":")" + canonicalSnapshotId + R"("}}})");
    EXPECT_EQ(fetched, detection());
}

TEST_F(TovikBridgeClientSnapshotOperations, StoresSendTheirRecordsFieldForField) {
    const auto stored = testing::decodedRequest(
        exchange(okReply(), [&] { client->storeDetectionResult(canonicalSnapshotId, detection(), std::nullopt); }));
    ASSERT_NE(stored.payload<TovikBridgeRequest::StoreDetectionResult>(), nullptr);
    EXPECT_EQ(stored.payload<TovikBridgeRequest::StoreDetectionResult>()->snapshotId, canonicalSnapshotId);
    EXPECT_EQ(stored.payload<TovikBridgeRequest::StoreDetectionResult>()->result, detection());

    automation::SnapshotObservationPublicationRequest publication;
    publication.screenshot.snapshotId = canonicalSnapshotId;
    publication.screenshot.screenshotPath = "/tmp/raw.png";
    publication.screenshot.applicationProcessId = 812;
    publication.screenshot.windowID = 42;
    publication.screenshot.windowTitle = "Notes";
    publication.annotatedScreenshotPath = "/tmp/annotated.png";
    const auto observed = testing::decodedRequest(
        exchange(okReply(), [&] { client->storeObservationSnapshot(publication, std::nullopt); }));
    const auto* record = observed.payload<TovikBridgeRequest::StoreObservationSnapshot>();
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->publicationRequest().screenshot, publication.screenshot);
    EXPECT_EQ(record->detectionResult, std::nullopt);
    EXPECT_EQ(record->annotatedScreenshotPath, "/tmp/annotated.png");
    EXPECT_EQ(record->screenshot.applicationBundleId, std::nullopt);

    expectJsonEquals(exchange(okReply(), [&] { client->storeAnnotatedScreenshot(canonicalSnapshotId, "/tmp/a.png", std::nullopt); }),
                     R"({"storeAnnotatedScreenshot":{"_0":{"snapshotId":")" + canonicalSnapshotId +
                         R"(","annotatedScreenshotPath":"/tmp/a.png"}}})");
    const auto screenshot = testing::decodedRequest(exchange(okReply(), [&] {
        client->storeScreenshot(TovikBridgeStoreScreenshotRequest(publication.screenshot), std::nullopt);
    }));
    EXPECT_EQ(screenshot.payload<TovikBridgeRequest::StoreScreenshot>()->snapshotRequest(), publication.screenshot);
}

TEST_F(TovikBridgeClientSnapshotOperations, OtherRepliesThrowTheHostsEnvelopeOrTheMethodsOwnText) {
    const std::vector<std::pair<std::function<void()>, std::string>> methods = {
        {[&] { client->createSnapshot(); }, "Unexpected createSnapshot response"},
        {[&] { client->createExplicitSnapshot(); }, "Unexpected createSnapshot response"},
        {[&] { client->getDetectionResult(canonicalSnapshotId); }, "Unexpected getDetectionResult response"},
        {[&] { client->ownsSnapshot(canonicalSnapshotId); }, "Unexpected ownsSnapshot response"},
        {[&] { client->listSnapshots(); }, "Unexpected listSnapshots response"},
        {[&] { client->getMostRecentSnapshot(std::nullopt); }, "Unexpected getMostRecentSnapshot response"},
        {[&] { client->invalidateImplicitLatestSnapshot(Date{}, std::nullopt, std::nullopt); },
         "Unexpected invalidateImplicitLatestSnapshot response"},
        {[&] { client->beginSnapshotMutation(canonicalSnapshotId); }, "Unexpected beginSnapshotMutation response"},
        {[&] { client->cleanSnapshotsOlderThan(1); }, "Unexpected cleanSnapshotsOlderThan response"},
        {[&] { client->cleanAllSnapshots(); }, "Unexpected cleanAllSnapshots response"},
        {[&] { client->finishSnapshotMutation(lease(), false); }, "Unexpected response for void request"},
        {[&] { client->cleanSnapshot(canonicalSnapshotId); }, "Unexpected response for void request"},
        {[&] { client->storeAnnotatedScreenshot(canonicalSnapshotId, "/tmp/a.png", 5); }, "Unexpected response for void request"},
    };
    // A detection of another kind than the stored one is no answer, nor is a flag to a void.
    const std::string unexpected = encoded(TovikBridgeResponse::elementDetection(detection()));
    for (const auto& [call, text] : methods) {
        SCOPED_TRACE(text);
        expectUnexpectedResponse(thrown<TovikBridgeErrorEnvelope>([&] { exchange(unexpected, call); }), text);
        const auto hosts = thrown<TovikBridgeErrorEnvelope>(
            [&] { exchange(testing::errorReply(TovikBridgeErrorCode::notFound, "no such snapshot"), call); });
        EXPECT_EQ(hosts.errorCode(), TovikBridgeErrorCode::notFound);
        EXPECT_EQ(hosts.message(), "no such snapshot");
    }
    expectUnexpectedResponse(
        thrown<TovikBridgeErrorEnvelope>([&] { exchange(boolReply(true), [&] { client->finishSnapshotMutation(lease(), true); }); }),
        "Unexpected response for void request");
}

TEST_F(TovikBridgeClientSnapshotOperations, ACreatedIdMustBeCanonical) {
    for (const std::string& returned :
         std::vector<std::string>{"ps1_0123456789ABCDEF0123456789ABCDEF", "legacy-7", canonicalSnapshotId + "0", ""}) {
        SCOPED_TRACE(returned);
        const auto refused = thrown<TovikBridgeErrorEnvelope>(
            [&] { exchange(snapshotIdReply(returned), [&] { client->createSnapshot(); }); });
        EXPECT_EQ(refused.errorCode(), TovikBridgeErrorCode::invalidRequest);
        EXPECT_EQ(refused.message(), "Bridge host returned a non-canonical snapshot reference");
        EXPECT_FALSE(refused.operationMayHaveCompleted());
        EXPECT_EQ(refused.details(), std::nullopt);
    }
}

TEST_F(TovikBridgeClientSnapshotOperations, TheReferenceCheckComesBeforeTheProducerBoundGate) {
    // No host listens in this test: every refusal happens before a connection.
    for (const bool negotiated : {true, false}) {
        producerBound(negotiated);
        for (const std::string id : {"ps1_0123456789ABCDEF0123456789ABCDEF", "ps1_0123456789abcdef0123456789abcde",
                                     "0123456789abcdef0123456789abcdef", "PS1_0123456789abcdef0123456789abcdef"}) {
            SCOPED_TRACE(id);
            const auto invalid = thrown<TovikBridgeErrorEnvelope>([&] { client->ownsSnapshot(id); });
            EXPECT_EQ(invalid.errorCode(), TovikBridgeErrorCode::invalidRequest);
            EXPECT_EQ(invalid.message(), "Invalid producer-bound snapshot reference");
            EXPECT_FALSE(invalid.operationMayHaveCompleted());
        }
    }

    producerBound(false);
    const std::vector<std::function<void()>> gated = {
        [&] { client->ownsSnapshot(canonicalSnapshotId); }, [&] { client->createSnapshot(); },
        [&] { client->createSnapshot(Date::fromReferenceDateSeconds(1)); }, [&] { client->createExplicitSnapshot(); }};
    for (const auto& call : gated) {
        const auto refused = thrown<TovikBridgeErrorEnvelope>(call);
        EXPECT_EQ(refused.errorCode(), TovikBridgeErrorCode::operationNotSupported);
        EXPECT_EQ(refused.message(), "Bridge host did not negotiate producer-bound snapshot references");
        EXPECT_FALSE(refused.operationMayHaveCompleted());
        EXPECT_EQ(refused.details(), std::nullopt);
    }
    // The stores meet the core's own gate.
    automation::SnapshotScreenshotRequest screenshot;
    screenshot.snapshotId = canonicalSnapshotId;
    const auto store = thrown<TovikBridgeErrorEnvelope>(
        [&] { client->storeScreenshot(TovikBridgeStoreScreenshotRequest(screenshot), std::nullopt); });
    EXPECT_EQ(store.message(), "Bridge protocol 1.34 producer-bound snapshot ownership is unavailable");
    // Listing and cleaning need no producer-bound references.
    exchange(encoded(TovikBridgeResponse::snapshots({})), [&] { client->listSnapshots(); });
    exchange(okReply(), [&] { client->cleanSnapshot(canonicalSnapshotId); });
}

TEST_F(TovikBridgeClientSnapshotOperations, BeforeAnyHandshakeTheGateRefusesAndTheProbeSendsNothing) {
    client = makeClient();
    const auto refused = thrown<TovikBridgeErrorEnvelope>([&] { client->createSnapshot(); });
    EXPECT_EQ(refused.message(), "Bridge host did not negotiate producer-bound snapshot references");
    const auto probe = thrown<TovikBridgeErrorEnvelope>([&] { client->appleScriptProbe(); });
    EXPECT_EQ(probe.errorCode(), TovikBridgeErrorCode::operationNotSupported);
    EXPECT_EQ(probe.message(), "AppleScript probing is no longer supported; current operations use native macOS APIs");
    EXPECT_FALSE(probe.operationMayHaveCompleted());
    EXPECT_EQ(probe.details(), std::nullopt);
}

} // namespace
} // namespace tovik::bridge
