#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Platform/Core/Concurrency/Latch.hpp"
#include "Platform/Core/Concurrency/Task.hpp"
#include "TovikAutomationKit/SnapshotStore/InMemorySnapshotManager.hpp"
#include "TovikAutomationKit/SnapshotStore/SnapshotError.hpp"
#include "TovikBridge/BridgeServerCoreAndEmbeddedRuntime/TovikBridgeServerObservationTesting.hpp"
#include "TovikBridge/BridgeServerCoreAndEmbeddedRuntime/TovikBridgeServerReadTesting.hpp"
#include "TovikBridge/BridgeServerCoreAndEmbeddedRuntime/TovikBridgeServerTesting.hpp"
#include "TovikBridge/CodeSignatureTrustAndHostListener/TovikBridgeRequestContext.hpp"

namespace tovik::bridge {
namespace {

using namespace automation;
using Request = TovikBridgeRequest;
using Response = TovikBridgeResponse;

const std::string kReference = "ps1_0123456789abcdef0123456789abcdef";

ElementDetectionResult detectionOf(const std::string& snapshotId) {
    return ElementDetectionResult{snapshotId, "", DetectedElements{},
                                  DetectionMetadata(0.1, 0, "test", {}, std::nullopt, false)};
}

// Answers from fixed values and writes down each call with its arguments.
class RecordingStore final : public SnapshotManagerProtocol {
public:
    using SnapshotManagerProtocol::invalidateImplicitLatestSnapshot;
    std::vector<std::string> calls;
    std::optional<ElementDetectionResult> detection;
    std::optional<std::string> recent;
    std::optional<std::string> preserved;
    bool owns = true;
    // Runs inside the observation publication, for tests that hold it.
    std::function<void()> duringPublication;

    std::string createSnapshot() override { return record("createSnapshot", "s-plain"); }
    std::string createSnapshot(platform::Date pendingAt) override {
        return record("createSnapshot pending " + std::to_string(pendingAt.timeIntervalSinceReferenceDate()), "s-pending");
    }
    std::string createExplicitSnapshot() override { return record("createExplicitSnapshot", "s-explicit"); }
    bool ownsSnapshot(const std::string& snapshotId) override { return record("ownsSnapshot " + snapshotId, owns); }
    void storeDetectionResult(const std::string& snapshotId, const ElementDetectionResult& result) override {
        calls.push_back("storeDetectionResult " + snapshotId + " " + result.snapshotId);
    }
    std::optional<ElementDetectionResult> getDetectionResult(const std::string& snapshotId) override {
        return record("getDetectionResult " + snapshotId, detection);
    }
    std::optional<std::string> getMostRecentSnapshot() override { return record("getMostRecentSnapshot", recent); }
    std::optional<std::string> getMostRecentSnapshot(const std::string& bundle) override {
        return record("getMostRecentSnapshot '" + bundle + "'", recent);
    }
    std::optional<std::string> invalidateImplicitLatestSnapshot(platform::Date through,
                                                                const std::optional<std::string>& preserving,
                                                                std::optional<platform::Date> preservedAt) override {
        return record("invalidate " + std::to_string(through.timeIntervalSinceReferenceDate()) + " " + preserving.value_or("-") +
                          " " + (preservedAt ? std::to_string(preservedAt->timeIntervalSinceReferenceDate()) : "-"),
                      preserved);
    }
    std::vector<SnapshotInfo> listSnapshots() override { return record("listSnapshots", std::vector<SnapshotInfo>{}); }
    void cleanSnapshot(const std::string& snapshotId) override { calls.push_back("cleanSnapshot " + snapshotId); }
    std::int64_t cleanSnapshotsOlderThan(std::int64_t days) override {
        return record("cleanSnapshotsOlderThan " + std::to_string(days), std::int64_t{3});
    }
    std::int64_t cleanAllSnapshots() override { return record("cleanAllSnapshots", std::int64_t{0}); }
    std::string getSnapshotStoragePath() const override { return "/nonexistent"; }
    void storeScreenshot(const SnapshotScreenshotRequest& request) override {
        calls.push_back("storeScreenshot " + request.snapshotId + " " + request.screenshotPath + " " +
                        request.applicationBundleId.value_or("-") + " " +
                        std::to_string(request.windowID.value_or(0)));
    }
    void storeObservationSnapshot(const SnapshotObservationPublicationRequest& request) override {
        if (duringPublication) duringPublication();
        calls.push_back("storeObservationSnapshot " + request.screenshot.snapshotId + " " +
                        request.annotatedScreenshotPath.value_or("-"));
    }
    void storeAnnotatedScreenshot(const std::string& snapshotId, const std::string& path) override {
        calls.push_back("storeAnnotatedScreenshot " + snapshotId + " " + path);
    }
    std::optional<UIElement> getElement(const std::string&, const std::string&) override { return std::nullopt; }
    std::vector<UIElement> findElements(const std::string&, const std::string&) override { return {}; }
    std::optional<UIAutomationSnapshot> getUIAutomationSnapshot(const std::string&) override { return std::nullopt; }
    SnapshotMutationLease beginSnapshotMutation(const std::string& snapshotId) override {
        return record("beginSnapshotMutation " + snapshotId, SnapshotMutationLease{snapshotId, lease});
    }
    void finishSnapshotMutation(const SnapshotMutationLease& finished, bool requiresFreshObservation) override {
        calls.push_back("finishSnapshotMutation " + finished.snapshotId + " " + finished.token.uuidString() + " " +
                        (requiresFreshObservation ? "fresh" : "reusable"));
    }

    platform::UUID lease = platform::UUID::random();

private:
    template <typename T> T record(std::string call, T answer) {
        calls.push_back(std::move(call));
        return answer;
    }
};

class SnapshotRequests : public ::testing::Test {
protected:
    void SetUp() override { services->store = store; }

    Request request(const std::string& json) {
        return platform::json::decode<Request>(json, platform::json::CoderOptions::bridge());
    }
    Response handle(const Request& request,
                    std::optional<TovikBridgeNegotiatedSessionCapabilities> capabilities = std::nullopt) {
        return TovikBridgeRequestContext::negotiatedSessionCapabilities().withValue(
            capabilities, [&] { return server->handleSnapshotRequest(request); });
    }
    TovikBridgeErrorEnvelope refusal(const Request& request,
                                     std::optional<TovikBridgeNegotiatedSessionCapabilities> capabilities = std::nullopt) {
        return fakes::thrownEnvelope([&] { (void)handle(request, capabilities); }, request.operation());
    }

    platform::testing::TempDir temp;
    std::shared_ptr<fakes::ObservationServices> services = std::make_shared<fakes::ObservationServices>();
    std::shared_ptr<RecordingStore> store = std::make_shared<RecordingStore>();
    std::shared_ptr<TovikBridgeServer> server = fakes::makeServer(fakes::serverParameters(services, temp));
};

TEST_F(SnapshotRequests, EachOperationMakesItsOneStoreCallWithThePayloadUnchanged) {
    store->detection = detectionOf("s1");
    store->recent = "s-recent";
    const std::string screenshot =
        R"({"snapshotId":"s1","screenshotPath":"/tmp/raw.png","applicationBundleId":"com.example.Notes","windowID":101})";
    struct Case {
        std::string json;
        std::string call;
        std::function<void(const Response&)> answer;
    };
    const auto snapshotId = [](std::string expected) {
        return [expected](const Response& response) {
            ASSERT_TRUE(response.is<Response::SnapshotId>());
            EXPECT_EQ(response.as<Response::SnapshotId>()->value, expected);
        };
    };
    const auto ok = [](const Response& response) { EXPECT_TRUE(response.is<Response::Ok>()); };
    const auto count = [](std::int64_t expected) {
        return [expected](const Response& response) {
            ASSERT_TRUE(response.is<Response::Int>());
            EXPECT_EQ(response.as<Response::Int>()->value, expected);
        };
    };
    const std::vector<Case> cases{
        // An explicit snapshot ignores the pending date.
        {R"({"createSnapshot":{"_0":{"explicitOnly":true,"pendingAtReferenceDateSeconds":5}}})", "createExplicitSnapshot",
         snapshotId("s-explicit")},
        {R"({"createSnapshot":{"_0":{"explicitOnly":false,"pendingAtReferenceDateSeconds":5}}})",
         "createSnapshot pending 5.000000", snapshotId("s-pending")},
        {R"({"createSnapshot":{"_0":{}}})", "createSnapshot", snapshotId("s-plain")},
        {R"({"storeDetectionResult":{"_0":{"snapshotId":"s1","result":)" +
             platform::json::encode(detectionOf("s1"), platform::json::CoderOptions::bridge()) + "}}}",
         "storeDetectionResult s1 s1", ok},
        {R"({"getDetectionResult":{"_0":{"snapshotId":"s1"}}})", "getDetectionResult s1",
         [](const Response& response) {
             ASSERT_TRUE(response.is<Response::Detection>());
             EXPECT_EQ(response.as<Response::Detection>()->value.snapshotId, "s1");
         }},
        {R"({"storeScreenshot":{"_0":)" + screenshot + "}}", "storeScreenshot s1 /tmp/raw.png com.example.Notes 101", ok},
        {R"({"storeObservationSnapshot":{"_0":{"screenshot":)" + screenshot + R"(,"annotatedScreenshotPath":"/tmp/a.png"}}})",
         "storeObservationSnapshot s1 /tmp/a.png", ok},
        {R"({"storeAnnotatedScreenshot":{"_0":{"snapshotId":"s1","annotatedScreenshotPath":"/tmp/a.png"}}})",
         "storeAnnotatedScreenshot s1 /tmp/a.png", ok},
        {R"({"listSnapshots":{}})", "listSnapshots",
         [](const Response& response) {
             ASSERT_TRUE(response.is<Response::Snapshots>());
             EXPECT_TRUE(response.as<Response::Snapshots>()->value.empty());
         }},
        // An empty bundle identifier is one.
        {R"({"getMostRecentSnapshot":{"_0":{"applicationBundleId":""}}})", "getMostRecentSnapshot ''",
         snapshotId("s-recent")},
        {R"({"getMostRecentSnapshot":{"_0":{}}})", "getMostRecentSnapshot", snapshotId("s-recent")},
        {R"({"invalidateImplicitLatestSnapshot":{"_0":{"cutoffReferenceDateSeconds":9,"preservingSnapshotId":"s1","preservedAtReferenceDateSeconds":8}}})",
         "invalidate 9.000000 s1 8.000000", ok},
        {R"({"beginSnapshotMutation":{"_0":{"snapshotId":"s1"}}})", "beginSnapshotMutation s1",
         [this](const Response& response) {
             ASSERT_TRUE(response.is<Response::SnapshotMutationLease>());
             EXPECT_EQ(response.as<Response::SnapshotMutationLease>()->value, (SnapshotMutationLease{"s1", store->lease}));
         }},
        {R"({"finishSnapshotMutation":{"_0":{"lease":{"snapshotId":"s1","token":")" + store->lease.uuidString() +
             R"("},"requiresFreshObservation":true}}})",
         "finishSnapshotMutation s1 " + store->lease.uuidString() + " fresh", ok},
        {R"({"cleanSnapshot":{"_0":{"snapshotId":"s1"}}})", "cleanSnapshot s1", ok},
        {R"({"cleanSnapshotsOlderThan":{"_0":{"days":-2}}})", "cleanSnapshotsOlderThan -2", count(3)},
        {R"({"cleanAllSnapshots":{}})", "cleanAllSnapshots", count(0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.json);
        store->calls.clear();
        const Request decoded = request(c.json);
        // Through the dispatch, which adds nothing a snapshot operation did not report.
        const auto handled = server->handleAuthorized(decoded, std::nullopt, PermissionsStatus{});
        fakes::expectPlainRead(handled);
        c.answer(handled.response);
        EXPECT_EQ(store->calls, std::vector<std::string>{c.call});
    }
    // The store names the snapshot it kept.
    store->preserved = "s1";
    const auto named = handle(request(R"({"invalidateImplicitLatestSnapshot":{"_0":{"cutoffReferenceDateSeconds":9}}})"));
    ASSERT_TRUE(named.is<Response::SnapshotId>());
    EXPECT_EQ(named.as<Response::SnapshotId>()->value, "s1");
}

TEST_F(SnapshotRequests, MissingResultsAndOtherCasesAreRefusedWithTheirTexts) {
    struct Case {
        std::string json;
        TovikBridgeErrorCode code;
        std::string message;
    };
    const Case cases[] = {
        {R"({"getDetectionResult":{"_0":{"snapshotId":"s9"}}})", TovikBridgeErrorCode::notFound,
         "No detection result for snapshot s9"},
        {R"({"getMostRecentSnapshot":{"_0":{}}})", TovikBridgeErrorCode::notFound, "No recent snapshot found"},
        {R"({"listApplications":{}})", TovikBridgeErrorCode::invalidRequest,
         "Unexpected request for operation listApplications"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.json);
        const auto envelope = refusal(request(c.json));
        EXPECT_EQ(envelope.errorCode(), c.code);
        EXPECT_EQ(envelope.message(), c.message);
        EXPECT_FALSE(envelope.operationMayHaveCompleted());
        // The operation this handler does not serve is refused before dispatch, and told so.
        ASSERT_EQ(envelope.actionOutcome().has_value(), c.code == TovikBridgeErrorCode::invalidRequest);
        if (envelope.actionOutcome()) {
            EXPECT_EQ(envelope.actionOutcome()->state(), DesktopActionOutcome::State::refused);
        }
    }
}

TEST_F(SnapshotRequests, OwnershipIsAskedOnlyForAWellFormedReferenceInASessionThatNegotiatedIt) {
    TovikBridgeNegotiatedSessionCapabilities negotiated;
    negotiated.producerBoundSnapshotReferences = true;
    TovikBridgeNegotiatedSessionCapabilities without;
    const auto owns = [](const std::string& id) {
        return platform::json::decode<Request>(R"({"ownsSnapshot":{"_0":{"snapshotId":")" + id + R"("}}})",
                                               platform::json::CoderOptions::bridge());
    };
    struct Case {
        std::string id;
        std::optional<TovikBridgeNegotiatedSessionCapabilities> capabilities;
        TovikBridgeErrorCode code;
        std::string message;
    };
    const std::string invalid = "Invalid producer-bound snapshot reference";
    const std::string unnegotiated = "Producer-bound snapshot ownership was not negotiated";
    const Case cases[] = {
        // The shape is judged before the session is looked at.
        {"ps1_0123456789ABCDEF0123456789ABCDEF", negotiated, TovikBridgeErrorCode::invalidRequest, invalid},
        {"ps1_0123456789ABCDEF0123456789ABCDEF", std::nullopt, TovikBridgeErrorCode::invalidRequest, invalid},
        {"s1", negotiated, TovikBridgeErrorCode::invalidRequest, invalid},
        {kReference, std::nullopt, TovikBridgeErrorCode::operationNotSupported, unnegotiated},
        {kReference, without, TovikBridgeErrorCode::operationNotSupported, unnegotiated},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id + (c.capabilities ? " in a session" : " without a session"));
        const auto envelope = refusal(owns(c.id), c.capabilities);
        EXPECT_EQ(envelope.errorCode(), c.code);
        EXPECT_EQ(envelope.message(), c.message);
        EXPECT_FALSE(envelope.operationMayHaveCompleted());
    }
    EXPECT_TRUE(store->calls.empty());
    for (const bool answer : {true, false}) {
        store->owns = answer;
        const auto response = handle(owns(kReference), negotiated);
        ASSERT_TRUE(response.is<Response::Bool>());
        EXPECT_EQ(response.as<Response::Bool>()->value, answer);
    }
    EXPECT_EQ(store->calls, (std::vector<std::string>{"ownsSnapshot " + kReference, "ownsSnapshot " + kReference}));
}

TEST_F(SnapshotRequests, TheInMemoryStoresOwnErrorsPassThroughUnchanged) {
    const auto memory = std::make_shared<InMemorySnapshotManager>(InMemorySnapshotManager::Options{600, 25, false, false},
                                                                  nullptr, &SnapshotReference::generate,
                                                                  platform::WallClock::system(), temp.path("store"));
    services->store = memory;
    // A well-formed reference the store does not hold has no result; a malformed one is the
    // store's own refusal.
    auto envelope = refusal(request(R"({"getDetectionResult":{"_0":{"snapshotId":")" + kReference + R"("}}})"));
    EXPECT_EQ(envelope.errorCode(), TovikBridgeErrorCode::notFound);
    EXPECT_EQ(envelope.message(), "No detection result for snapshot " + kReference);
    try {
        (void)handle(request(R"({"getDetectionResult":{"_0":{"snapshotId":"s1"}}})"));
        ADD_FAILURE() << "answered";
    } catch (const SnapshotError& error) {
        EXPECT_TRUE(error.is<SnapshotError::InvalidSnapshotReference>());
    }

    const std::string id = memory->createSnapshot();
    const auto begin = request(R"({"beginSnapshotMutation":{"_0":{"snapshotId":")" + id + R"("}}})");
    ASSERT_TRUE(handle(begin).is<Response::SnapshotMutationLease>());
    try {
        (void)handle(begin);
        ADD_FAILURE() << "a second lease";
    } catch (const TovikError& error) {
        EXPECT_TRUE(error.is<TovikError::SnapshotStale>());
        EXPECT_NE(error.localizedDescription().find("already drove a mutation"), std::string::npos);
    }
    EXPECT_EQ(handle(request(R"({"cleanAllSnapshots":{}})")).as<Response::Int>()->value, 1);
}

TEST_F(SnapshotRequests, ACancelledRequestStillWaitsForItsPublicationToComplete) {
    platform::Latch entered(1);
    platform::Latch release(1);
    store->duringPublication = [&] {
        entered.countDown();
        EXPECT_TRUE(release.wait(platform::Deadline::afterSeconds(60)));
    };
    const auto publication = request(
        R"({"storeObservationSnapshot":{"_0":{"screenshot":{"snapshotId":"s1","screenshotPath":"/tmp/raw.png"}}}})");
    const auto served = platform::Task<std::string>::start([&] {
        try {
            (void)server->handleSnapshotRequest(publication);
            return std::string("ok");
        } catch (const platform::CancellationError&) {
            return std::string("cancelled");
        }
    });
    ASSERT_TRUE(entered.wait(platform::Deadline::afterSeconds(60)));
    served.cancel();
    // The request is still waiting: its publication has not ended.
    EXPECT_FALSE(served.waitUntil(platform::Deadline::afterSeconds(0)));
    release.countDown();
    EXPECT_EQ(served.value(), "ok");
    EXPECT_EQ(store->calls, std::vector<std::string>{"storeObservationSnapshot s1 -"});
}

} // namespace
} // namespace tovik::bridge
