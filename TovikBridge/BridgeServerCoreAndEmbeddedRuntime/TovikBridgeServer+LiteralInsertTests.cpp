#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Core/Concurrency/MainActor.hpp"
#include "Platform/Core/Error.hpp"
#include "Platform/Core/ScopeExit.hpp"
#include "Platform/Sim/SimPasteboardServer.hpp"
#include "Platform/Testing/TempDir.hpp"
#include "TovikAutomationKit/PointerKeyboardAndGestureInput/LiteralInsertServiceProtocol.hpp"
#include "TovikBridge/BridgeServerCoreAndEmbeddedRuntime/TovikBridgeServer.hpp"
#include "TovikBridge/BridgeServerCoreAndEmbeddedRuntime/TovikBridgeServerActionTesting.hpp"
#include "TovikBridge/BridgeServerCoreAndEmbeddedRuntime/TovikBridgeServerTesting.hpp"
#include "TovikBridge/CodeSignatureTrustAndHostListener/TovikBridgeRequestContext.hpp"

namespace tovik::bridge {
namespace server_literal_insert_tests {
namespace {

using automation::LiteralInsertResult;

#define TOVIK_LITERAL_INSERT_FAKE_UNREACHED                                                                  \
    { throw TovikError::invalidInput("not reached in this test"); }

constexpr std::int32_t kInsertPid = 4194305;
constexpr std::int64_t kInsertWindow = 101;

// A store that owns what a test says, answers one detection result and records every lease it
// begins and finishes; each step can be made to fail.
class LiteralInsertSnapshots final : public automation::SnapshotManagerProtocol {
public:
    using automation::SnapshotManagerProtocol::createSnapshot;
    using automation::SnapshotManagerProtocol::getMostRecentSnapshot;

    bool owns = true;
    std::optional<automation::ElementDetectionResult> detection;
    bool failFinish = false;
    std::optional<TovikError> beginFailure;
    std::vector<std::string> calls;
    std::vector<bool> finishedFresh;

    bool ownsSnapshot(const std::string& snapshotId) override {
        calls.push_back("owns " + snapshotId);
        return owns;
    }
    std::optional<automation::ElementDetectionResult> getDetectionResult(const std::string&) override {
        calls.push_back("detection");
        return detection;
    }
    automation::SnapshotMutationLease beginSnapshotMutation(const std::string& snapshotId) override {
        calls.push_back("begin");
        if (beginFailure)
            throw *beginFailure;
        return automation::SnapshotMutationLease{snapshotId, platform::UUID()};
    }
    void finishSnapshotMutation(const automation::SnapshotMutationLease&,
                                bool requiresFreshObservation) override {
        calls.push_back("finish");
        finishedFresh.push_back(requiresFreshObservation);
        if (failFinish)
            throw TovikError::invalidInput("finish failed");
    }

    std::string createSnapshot() override TOVIK_LITERAL_INSERT_FAKE_UNREACHED
        void storeDetectionResult(const std::string&, const automation::ElementDetectionResult&) override
        TOVIK_LITERAL_INSERT_FAKE_UNREACHED std::optional<std::string> getMostRecentSnapshot() override
        TOVIK_LITERAL_INSERT_FAKE_UNREACHED std::optional<std::string> getMostRecentSnapshot(
            const std::string&) override TOVIK_LITERAL_INSERT_FAKE_UNREACHED
        std::vector<automation::SnapshotInfo> listSnapshots() override TOVIK_LITERAL_INSERT_FAKE_UNREACHED
        void cleanSnapshot(const std::string&) override TOVIK_LITERAL_INSERT_FAKE_UNREACHED std::int64_t
        cleanSnapshotsOlderThan(std::int64_t) override TOVIK_LITERAL_INSERT_FAKE_UNREACHED std::int64_t
        cleanAllSnapshots() override TOVIK_LITERAL_INSERT_FAKE_UNREACHED std::string
        getSnapshotStoragePath() const override TOVIK_LITERAL_INSERT_FAKE_UNREACHED void storeScreenshot(
            const automation::SnapshotScreenshotRequest&) override TOVIK_LITERAL_INSERT_FAKE_UNREACHED
        void storeAnnotatedScreenshot(const std::string&,
                                      const std::string&) override TOVIK_LITERAL_INSERT_FAKE_UNREACHED
        std::optional<automation::UIElement> getElement(const std::string&, const std::string&) override
        TOVIK_LITERAL_INSERT_FAKE_UNREACHED std::vector<automation::UIElement> findElements(
            const std::string&, const std::string&) override TOVIK_LITERAL_INSERT_FAKE_UNREACHED
        std::optional<automation::UIAutomationSnapshot> getUIAutomationSnapshot(const std::string&) override
        TOVIK_LITERAL_INSERT_FAKE_UNREACHED
};

// A facade that inserts by answering what the test scripts, recording what it was asked.
class ScriptedLiteralInsert final : public fakes::BareAutomation,
                                    public automation::LiteralInsertServiceProtocol {
public:
    std::function<LiteralInsertResult()> answer;
    std::vector<std::string> texts;
    std::optional<automation::UIAutomationTarget::ExactWindow> target;
    std::optional<std::string> snapshot;
    std::shared_ptr<automation::ClipboardService> clipboard;
    const automation::ClipboardPasteTransactionGating* pasteGate = nullptr;
    ActivityCheck checkActive;

    // As the facade does: the insertion inside a transaction of the gate it is handed.
    LiteralInsertResult literalInsert(const std::string& text,
                                      const automation::UIAutomationTarget::ExactWindow& window,
                                      const std::string& snapshotId,
                                      const std::shared_ptr<automation::ClipboardService>& given,
                                      const automation::ClipboardPasteTransactionGating& gate,
                                      const ActivityCheck& check) override {
        texts.push_back(text);
        target = window;
        snapshot = snapshotId;
        clipboard = given;
        pasteGate = &gate;
        checkActive = check;
        return gate.transaction([&] { return answer(); });
    }
};

// Runs each transaction's operation at once and counts them.
class CountingPasteGate final : public automation::ClipboardPasteTransactionGating {
public:
    mutable int transactions = 0;
    mutable bool inside = false;
    void withExclusiveTransaction(const std::function<void()>& operation) const override {
        ++transactions;
        inside = true;
        const platform::ScopeExit leave([this] { inside = false; });
        operation();
    }
};

class ServerLiteralInsertTest : public ::testing::Test {
protected:
    void SetUp() override {
        automationFacade = facade;
        store = std::make_shared<LiteralInsertSnapshots>();
        store->detection = detection(context());
        auto parameters = fakes::serverParameters(provider, temp);
        parameters.clipboardPasteTransactionGate = gate;
        server = fakes::makeServer(std::move(parameters));
        facade->answer = [this] {
            EXPECT_TRUE(gate->inside) << "the insertion runs inside the paste transaction";
            return LiteralInsertResult(
                "completed", std::nullopt,
                automation::LiteralInsertReceipt(kInsertPid, kInsertWindow, std::uint64_t{7}), true,
                "restored", "released", "observed", true);
        };
    }

    static automation::WindowContext context() {
        automation::WindowContext window;
        window.applicationProcessId = kInsertPid;
        window.windowID = kInsertWindow;
        window.windowBounds = platform::Rect(120, 90, 720, 520);
        window.windowMutationIdentity = automation::WindowMutationIdentity{
            kInsertWindow, kInsertPid, 7, platform::Rect(120, 90, 720, 520), false};
        window.focusedElement = automation::FocusedElementIdentity{
            kInsertPid,   kInsertWindow, "AXTextField",
            std::nullopt, std::nullopt,  platform::Rect(132, 130, 480, 28)};
        return window;
    }
    static automation::ElementDetectionResult detection(std::optional<automation::WindowContext> window) {
        return automation::ElementDetectionResult{
            "S1", "", automation::DetectedElements{},
            automation::DetectionMetadata(0.1, 0, "test", {}, std::move(window), false)};
    }

    TovikBridgeHandledResponse insert(const std::string& snapshot, const std::string& text) {
        return platform::MainActor::run([&] {
            return server->handleLiteralInsert(
                TovikBridgeRequest::literalInsert(TovikBridgeLiteralInsertRequest{snapshot, text}));
        });
    }
    // The refusal message, or "answered".
    std::string refusalOf(const std::string& snapshot, const std::string& text) {
        try {
            (void)insert(snapshot, text);
            return "answered";
        } catch (const DesktopActionFailure& failure) {
            EXPECT_EQ(failure.outcome().refusalReason(),
                      DesktopActionOutcome::RefusalReason::targetUnavailable);
            return failure.message();
        }
    }

    // Serves the scripted store.
    class Provider final : public TovikBridgeServiceProviding {
    public:
        explicit Provider(ServerLiteralInsertTest& test) : test_(test) {}
        std::shared_ptr<automation::PermissionsService> permissions() const override { return nullptr; }
        std::shared_ptr<automation::ScreenCaptureServiceProtocol> screenCapture() const override {
            return nullptr;
        }
        std::shared_ptr<automation::UIAutomationServiceProtocol> automation() const override {
            return test_.automationFacade;
        }
        std::shared_ptr<automation::WindowManagementServiceProtocol> windows() const override {
            return nullptr;
        }
        std::shared_ptr<automation::ApplicationServiceProtocol> applications() const override {
            return nullptr;
        }
        std::shared_ptr<automation::MenuServiceProtocol> menu() const override { return nullptr; }
        std::shared_ptr<automation::DockServiceProtocol> dock() const override { return nullptr; }
        std::shared_ptr<automation::DialogServiceProtocol> dialogs() const override { return nullptr; }
        std::shared_ptr<automation::SnapshotManagerProtocol> snapshots() const override {
            return test_.store;
        }
        std::shared_ptr<automation::DesktopObservationServiceProtocol> desktopObservation() const override {
            return nullptr;
        }
        bool supportsScreenCaptureKitProcessOwnership() const override { return false; }
        bool supportsClassicCaptureWithoutScreenCaptureKit() const override { return false; }
        std::shared_ptr<automation::ClipboardService> clipboard() const override {
            return test_.servicesClipboard;
        }

    private:
        ServerLiteralInsertTest& test_;
    };

    // The services' clipboard, on a simulated general pasteboard.
    std::shared_ptr<automation::ClipboardService> servicesClipboard =
        std::make_shared<automation::ClipboardService>(
            std::make_shared<platform::sim::SimPasteboardServer>()->general(), 10'485'760);
    platform::testing::TempDir temp;
    std::shared_ptr<automation::UIAutomationServiceProtocol> automationFacade;
    std::shared_ptr<ScriptedLiteralInsert> facade = std::make_shared<ScriptedLiteralInsert>();
    std::shared_ptr<LiteralInsertSnapshots> store;
    std::shared_ptr<CountingPasteGate> gate = std::make_shared<CountingPasteGate>();
    std::shared_ptr<Provider> provider = std::make_shared<Provider>(*this);
    std::shared_ptr<TovikBridgeServer> server;
};

const std::string kInsertRefusal =
    "Inspect an exact window with a readable focused text control before inserting text.";

TEST_F(ServerLiteralInsertTest,
       ACompletedInsertionAnswersItsResultAndRecordsAGlobalUnverifiedClipboardDispatch) {
    const auto handled = insert("S1", "Hello");
    const auto* result = fakes::responsePayload<TovikBridgeResponse::LiteralInsert>(handled.response);
    ASSERT_NE(result, nullptr);
    EXPECT_EQ(result->outcome, "completed");
    EXPECT_EQ(result->error, std::nullopt);
    ASSERT_TRUE(handled.mutation.has_value());
    const DesktopActionOutcome& recorded = handled.mutation->outcome;
    EXPECT_EQ(recorded.state(), DesktopActionOutcome::State::dispatchedUnverified);
    EXPECT_EQ(recorded.route(), DesktopActionOutcome::Route::local);
    EXPECT_EQ(recorded.delivery(),
              (DesktopActionOutcome::Delivery{DesktopActionOutcome::Delivery::Mechanism::clipboardTransaction,
                                              DesktopActionOutcome::Delivery::Mode::foreground}));
    EXPECT_EQ(handled.mutation->target, TovikBridgeHandledResponse::Mutation::TargetDisposition::global());
    EXPECT_EQ(handled.selectedLeafEvidence, std::nullopt);

    EXPECT_EQ(store->calls, (std::vector<std::string>{"owns S1", "detection", "begin", "finish"}));
    EXPECT_EQ(store->finishedFresh, std::vector<bool>{true});
    EXPECT_EQ(gate->transactions, 1);
    EXPECT_EQ(facade->pasteGate, gate.get()) << "the server's paste gate";
    ASSERT_TRUE(facade->target.has_value());
    EXPECT_EQ(facade->target->identity(), *context().windowMutationIdentity);
    EXPECT_EQ(facade->target->focusedElement(), context().focusedElement);
    // The snapshot the request named, whose focused element the facade proves the receiver against.
    EXPECT_EQ(facade->snapshot, "S1");
    // The server's one clipboard, taken from its services, for every insertion.
    ASSERT_NE(facade->clipboard, nullptr);
    EXPECT_EQ(facade->clipboard, servicesClipboard);
    EXPECT_EQ(facade->clipboard, server->literalInsertClipboard());
}

TEST_F(ServerLiteralInsertTest, TextAndSnapshotLengthsCountUTF16UnitsAndRefuseBeforeAnyLease) {
    const std::string emoji = "\U0001F600";
    struct Row {
        std::string name;
        std::string snapshot;
        std::string text;
        bool accepted;
    };
    const std::vector<Row> rows{
        {"8192 units", "S1", std::string(8190, 'a') + emoji, true},
        {"8193 units with an astral character", "S1", std::string(8191, 'a') + emoji, false},
        {"empty text", "S1", "", false},
        {"256-unit snapshot", std::string(256, 's'), "a", true},
        {"257-unit snapshot", std::string(257, 's'), "a", false},
        {"empty snapshot", "", "a", false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        store->calls.clear();
        EXPECT_EQ(refusalOf(row.snapshot, row.text), row.accepted ? "answered" : kInsertRefusal);
        if (!row.accepted) {
            EXPECT_TRUE(store->calls.empty());
        }
    }
}

TEST_F(ServerLiteralInsertTest, ASnapshotThatIsNotOwnedOrRecordsNoConsistentFocusedWindowIsRefused) {
    struct Row {
        std::string name;
        std::function<void()> arrange;
    };
    const std::vector<Row> rows{
        {"reserved by another producer", [this] { store->owns = false; }},
        {"no detection result", [this] { store->detection.reset(); }},
        {"no window context", [this] { store->detection = detection(std::nullopt); }},
        {"window id of another window",
         [this] {
             auto window = context();
             window.windowID = kInsertWindow + 1;
             store->detection = detection(window);
         }},
        {"process id of another owner",
         [this] {
             auto window = context();
             window.applicationProcessId = kInsertPid + 1;
             store->detection = detection(window);
         }},
        {"no focused element",
         [this] {
             auto window = context();
             window.focusedElement.reset();
             store->detection = detection(window);
         }},
        {"no bounds",
         [this] {
             auto window = context();
             window.windowBounds.reset();
             store->detection = detection(window);
         }},
        {"no literal insert service",
         [this] { automationFacade = std::make_shared<fakes::BareAutomation>(); }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        SetUp();
        row.arrange();
        EXPECT_EQ(refusalOf("S1", "Hello"), kInsertRefusal);
        EXPECT_EQ(std::count(store->calls.begin(), store->calls.end(), "begin"), 0);
        EXPECT_TRUE(facade->texts.empty());
    }
}

// The lease is taken before anything is pasted, so a snapshot that already drove a mutation is
// refused with nothing sent, never answered as an insertion that may have happened.
TEST_F(ServerLiteralInsertTest, ASnapshotWhoseLeaseIsRefusedIsRefusedBeforeAnyInsertion) {
    const std::vector<TovikError> failures{
        TovikError::snapshotStale(
            "Snapshot 'S1' already drove a mutation whose result requires a fresh observation"),
        TovikError::snapshotNotFound("S1"),
    };
    for (const TovikError& failure : failures) {
        SCOPED_TRACE(failure.userMessage());
        SetUp();
        store->beginFailure = failure;
        try {
            (void)insert("S1", "Hello");
            ADD_FAILURE() << "answered";
        } catch (const DesktopActionFailure& refusal) {
            EXPECT_EQ(refusal.outcome().state(), DesktopActionOutcome::State::refused);
            EXPECT_EQ(refusal.outcome().refusalReason(), DesktopActionOutcome::RefusalReason::invalidRequest);
            EXPECT_EQ(refusal.message(), failure.userMessage());
        }
        EXPECT_TRUE(facade->texts.empty());
        EXPECT_EQ(store->calls, (std::vector<std::string>{"owns S1", "detection", "begin"}));
        EXPECT_TRUE(store->finishedFresh.empty());
    }
}

TEST_F(ServerLiteralInsertTest, TheLeaseIsFinishedOnEveryPathAndAFailedFinishKeepsTheResult) {
    // The insertion throws: finished requiring a fresh observation, the error passed on.
    facade->answer = []() -> LiteralInsertResult { throw TovikError::invalidInput("insertion broke"); };
    EXPECT_THROW((void)insert("S1", "Hello"), TovikError);
    EXPECT_EQ(store->finishedFresh, std::vector<bool>{true});

    // The insertion's own verdict decides the finish.
    facade->answer = [] {
        return LiteralInsertResult("refused", std::nullopt, std::nullopt, true, "restored", "released",
                                   "unverified", false);
    };
    store->finishedFresh.clear();
    (void)insert("S1", "Hello");
    EXPECT_EQ(store->finishedFresh, std::vector<bool>{false});

    // A finish that fails changes only the flag and, when there is none, the error.
    store->failFinish = true;
    const auto handled = insert("S1", "Hello");
    const auto* result = fakes::responsePayload<TovikBridgeResponse::LiteralInsert>(handled.response);
    ASSERT_NE(result, nullptr);
    EXPECT_TRUE(result->requires_fresh_observation);
    ASSERT_TRUE(result->error.has_value());
    EXPECT_EQ(result->error->code(), "SNAPSHOT_FINISH_FAILED");
    EXPECT_EQ(result->error->message(),
              "The insertion result is retained; inspect again before another input.");
    EXPECT_EQ(result->error->hint, std::nullopt);

    facade->answer = [] {
        return LiteralInsertResult("unknown", std::nullopt, std::nullopt, true, "retained_unverified",
                                   "reserved", "unverified", true,
                                   automation::LiteralInsertError("INSERTION_UNVERIFIED", "pending"));
    };
    const auto kept = insert("S1", "Hello");
    const auto* keptResult = fakes::responsePayload<TovikBridgeResponse::LiteralInsert>(kept.response);
    ASSERT_NE(keptResult, nullptr);
    ASSERT_TRUE(keptResult->error.has_value());
    EXPECT_EQ(keptResult->error->code(), "INSERTION_UNVERIFIED");
}

TEST_F(ServerLiteralInsertTest, AGoneClientStopsTheRequestBeforeAnythingAndTheServiceGetsTheSameCheck) {
    TovikBridgeRequestContext::ClientConnectionProbe gone = [] { return false; };
    EXPECT_THROW(TovikBridgeRequestContext::clientConnectionProbe().withValue(
                     gone, [&] { (void)insert("S1", "Hello"); }),
                 platform::CancellationError);
    EXPECT_TRUE(store->calls.empty());

    (void)insert("S1", "Hello");
    ASSERT_TRUE(facade->checkActive);
    EXPECT_NO_THROW(facade->checkActive());
    EXPECT_THROW(
        TovikBridgeRequestContext::clientConnectionProbe().withValue(gone, [&] { facade->checkActive(); }),
        platform::CancellationError);
}

#undef TOVIK_LITERAL_INSERT_FAKE_UNREACHED

} // namespace
} // namespace server_literal_insert_tests
} // namespace tovik::bridge
