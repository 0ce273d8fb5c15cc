/*
 * Drives projected actions through real servers over scripted services and reads back the encoded
 * answers. The value service runs whatever a test stores in it and counts its calls, while the
 * application service answers one launch check and records it. With these the tests cover refused
 * carriage, successful mutations, cancellation before and during a write, errors raised by the
 * service, and an answer that fails after the write. Call counts tell whether a write was reached,
 * and captured log lines confirm which failure path ran.
 */
#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Platform/Core/Error.hpp"
#include "Platform/Core/Json/Coding.hpp"
#include "Platform/Testing/JsonTesting.hpp"
#include "Platform/Testing/LogCapture.hpp"
#include "TovikBridge/AttestedOperationReceipts/ReceiptAuthorityTestSupport.hpp"
#include "TovikBridge/BridgeRequestAndResponseEnvelope/TovikBridgeProjectedActionRequest.hpp"
#include "TovikBridge/BridgeRequestAndResponseEnvelope/TovikBridgeProjectedActionResponse.hpp"
#include "TovikBridge/BridgeServerCoreAndEmbeddedRuntime/TovikBridgeServerActionTesting.hpp"
#include "TovikBridge/BridgeServerCoreAndEmbeddedRuntime/TovikBridgeServerReadTesting.hpp"
#include "TovikBridge/BridgeServerCoreAndEmbeddedRuntime/TovikBridgeServerRoutingTesting.hpp"

namespace tovik::bridge {
namespace {

using ProjectedOutcome = DesktopActionOutcome;
using ProjectedDelivery = DesktopActionOutcome::Delivery;
using ProjectedValueResult = automation::UIAutomationActionResult<automation::ElementActionResult>;

// A value written to the element the request names, confirmed through `delivery`.
ProjectedValueResult
projectedValueWrite(const ProjectedDelivery& delivery,
                    std::optional<automation::ElementValueVerification> verification = std::nullopt) {
    // The outcome starts on the local route. A bridge route seen in an answer therefore has to
    // come from the server, not from this sample.
    return ProjectedValueResult(
        automation::ElementActionResult{"e1", "AXSetValue", std::nullopt, "1", "42", std::move(verification),
                                        std::nullopt},
        ProjectedOutcome::confirmedChange(ProjectedOutcome::Route::local, delivery,
                                          ProjectedOutcome::DispatchUnitCount::one()),
        automation::DesktopTargetIdentity(automation::ApplicationProcessIdentity{42, 7}));
}

// Writes the text 42 to element e1, the same element and value that the scripted results name.
TovikBridgeRequest projectedValueRequest() {
    return TovikBridgeRequest::setValue(
        TovikBridgeSetValueRequest{"e1", automation::UIElementValue::string("42"), std::nullopt});
}

// An element service whose value writes answer as the test scripts them, on a host that binds
// each result to its target.
class ProjectedValueAutomation final : public fakes::BareAutomation,
                                       public automation::ElementActionAutomationServiceProtocol,
                                       public fakes::UnreachedOutcomes {
public:
    bool supportsSetValueResultTargetBinding() const override { return true; }
    bool supportsProcessGenerationBoundElementMutations() const override { return true; }

    Result<automation::ElementActionResult>
    setValueWithOutcome(const std::string&, const automation::UIElementValue&, const Snapshot&) override {
        // Counted before the scripted call, so a write that throws still counts as reached.
        ++calls;
        return setValueCall();
    }
    // The variant without an outcome throws, so a server that took this path instead of
    // setValueWithOutcome would fail the tests.
    automation::ElementActionResult setValue(const std::string&, const automation::UIElementValue&,
                                             const Snapshot&) override {
        throw TovikError::invalidInput("not reached in this test");
    }
    automation::ElementActionResult performAction(const std::string&, const std::string&,
                                                  const Snapshot&) override {
        throw TovikError::invalidInput("not reached in this test");
    }

    // Must be set before a write is routed, since calling an empty std::function throws
    // std::bad_function_call.
    std::function<ProjectedValueResult()> setValueCall;
    int calls = 0;
};

// An application service whose only answer is the safe background check of an application that
// already runs: the launch request it is asked, answered with that application and no outcome.
class ProjectedCheckApplications final : public automation::ApplicationServiceProtocol {
public:
    using automation::ApplicationServiceProtocol::activateApplication;
    using automation::ApplicationServiceProtocol::launchApplication;
    using automation::ApplicationServiceProtocol::quitApplication;

    bool supportsApplicationLaunchOptions() const override { return true; }
    bool supportsSafeBackgroundApplicationLaunchNoOp() const override { return true; }
    // Records the whole request for later comparison. The overload that takes just a name throws
    // instead, so a route that dropped the launch options would be noticed.
    automation::ServiceApplicationInfo launchApplication(const automation::ApplicationLaunchRequest& request) override {
        launches.push_back(request);
        return running;
    }

    automation::UnifiedToolOutput<automation::ServiceApplicationListData> listApplications() override { unreached(); }
    automation::ServiceApplicationInfo findApplication(const std::string&) override { unreached(); }
    automation::UnifiedToolOutput<automation::ServiceWindowListData> listWindows(const std::string&,
                                                                                 std::optional<float>) override {
        unreached();
    }
    automation::ServiceApplicationInfo getFrontmostApplication() override { unreached(); }
    bool isApplicationRunning(const std::string&) override { unreached(); }
    automation::ServiceApplicationInfo launchApplication(const std::string&) override { unreached(); }
    void activateApplication(const std::string&) override { unreached(); }
    bool quitApplication(const std::string&, bool) override { unreached(); }
    void hideApplication(const std::string&) override { unreached(); }
    void unhideApplication(const std::string&) override { unreached(); }
    void hideOtherApplications(const std::string&) override { unreached(); }
    void showAllApplications() override { unreached(); }

    // The launch requests received, in order; the routing test expects exactly one.
    std::vector<automation::ApplicationLaunchRequest> launches;
    // The application that a check reports, also used to build the expected response, so the
    // service and the expectation cannot drift apart.
    automation::ServiceApplicationInfo running = [] {
        automation::ServiceApplicationInfo application;
        application.processIdentifier = 31;
        application.processStartIdentity = 1031;
        application.name = "Calculator";
        return application;
    }();

private:
    // Being noreturn, it lets the overrides that must return a value end with this call and no
    // return statement.
    [[noreturn]] static void unreached() { throw TovikError::invalidInput("not reached in this test"); }
};

// Holds one server, projecting, whose element writes go to values, and a peer that describes the
// test's own process. A test scripts values, sends a request through answer, and looks at the
// decoded response and outcome. The tests that need other services or another permission check
// build their own servers and reuse the peer.
class TovikBridgeProjectedActions : public ::testing::Test, protected fakes::ActionServerHarness {
protected:
    void SetUp() override {
        auto parameters = fakes::serverParameters(services, temp);
        // With every operation allowed, a refusal in these tests does not come from the operation
        // list.
        parameters.allowedOperations = fakes::everyOperation();
        // A host from before generation-bound element mutations: a legacy client's value write
        // is served on the projected carriage.
        parameters.supportedVersions = {{1, 0}, {1, 36}};
        // Reports each permission as granted, so that admission does not stop a write before it
        // reaches the scripted service.
        parameters.permissionStatusEvaluator = [](bool) {
            return automation::PermissionsStatus{true, true, true, true};
        };
        services->facade = values;
        projecting = fakes::makeServer(std::move(parameters));
    }

    // The answer to `inner` carried as a projected action.
    TovikBridgeProjectedActionResponse answer(const TovikBridgeRequest& inner) {
        // Goes through the encoded bytes, not an internal object, so the tests see what a client
        // would decode.
        const std::string bytes =
            projecting->handleProjectedAction(TovikBridgeProjectedActionRequest{inner}, peer);
        const auto response =
            platform::json::decode<TovikBridgeResponse>(bytes, platform::json::CoderOptions::bridge());
        const auto* projected = response.as<TovikBridgeResponse::ProjectedAction>();
        EXPECT_NE(projected, nullptr) << bytes;
        if (projected == nullptr)
            return TovikBridgeProjectedActionResponse{response, std::nullopt};
        return *projected->value;
    }
    // Takes the error out of a projected answer. If the answer is not an error, the test is marked
    // failed and a placeholder envelope keeps the caller's later checks from dereferencing null.
    static TovikBridgeErrorEnvelope errorOf(const TovikBridgeProjectedActionResponse& projected) {
        const auto* error = projected.response.as<TovikBridgeResponse::Error>();
        EXPECT_NE(error, nullptr);
        return error ? error->value
                     : TovikBridgeErrorEnvelope(TovikBridgeErrorCode::internalError, "no error");
    }
    // Compares the entire message, so a line that merely contains the expected text does not
    // count.
    static bool loggedLine(const platform::testing::LogCapture& log, const std::string& line) {
        const auto messages = log.messages();
        return std::find(messages.begin(), messages.end(), line) != messages.end();
    }

    // Peers of this process are read through the real process seam.
    const platform::ScopedBackends liveProcesses{
        platform::Backends{.process = std::make_shared<platform::linux_::ProcessBackend>(),
                           .codeSigning = std::make_shared<platform::linux_::CodeSigningBackend>()}};
    std::shared_ptr<ProjectedValueAutomation> values = std::make_shared<ProjectedValueAutomation>();
    std::shared_ptr<TovikBridgeServer> projecting;
    // Declared after liveProcesses on purpose: members are initialized in declaration order, and
    // describing the own process needs those backends in place.
    TovikBridgePeer peer = bridge::testing::peerOf(bridge::testing::ownProcess());
};

// Covers two requests that validation turns away: a projected action inside another one, and a
// listing that neither mutates nor is a safe application check. Since answer expects the projected
// carriage, the test also shows that the refusal itself comes back projected.
TEST_F(TovikBridgeProjectedActions, CarriageThatCannotHoldTheRequestIsRefusedProjected) {
    platform::testing::LogCapture log(platform::log::Level::debug);
    struct Row {
        TovikBridgeRequest inner;
        std::string message;
    };
    const std::vector<Row> rows = {
        {TovikBridgeRequest::projectedAction(TovikBridgeProjectedActionRequest{projectedValueRequest()}),
         "Projected Bridge action requests cannot be nested"},
        {fakes::sampleRequest("listApplications"),
         "Projected Bridge action carriage requires a mutation or safe application check"}};
    for (const auto& row : rows) {
        const auto refusal = errorOf(answer(row.inner));
        EXPECT_EQ(refusal.errorCode(), TovikBridgeErrorCode::invalidRequest);
        EXPECT_EQ(refusal.message(), row.message);
        // Nothing was dispatched, so the refusal must leave the client free to conclude that no
        // action took place.
        EXPECT_FALSE(refusal.operationMayHaveCompleted());
    }
    EXPECT_TRUE(loggedLine(log, "projected bridge request failed code=invalidRequest"));
    // Neither refused request got as far as the value service.
    EXPECT_EQ(values->calls, 0);
}

// Sends the same write twice with different deliveries. The action result comes back both times,
// but the outcome accompanies it only for the first delivery, and then with its route changed from
// local to bridge and its delivery unchanged.
TEST_F(TovikBridgeProjectedActions, AMutationIsAnsweredWithItsOutcomeRoutedThroughTheBridge) {
    struct Row {
        ProjectedDelivery delivery;
        bool carriesOutcome;
    };
    for (const Row& row :
         {Row{fakes::kValueDelivery, true},
          Row{ProjectedDelivery{ProjectedDelivery::Mechanism::composite, ProjectedDelivery::Mode::background},
              false}}) {
        // Captures the row by value, because the closure stays in the fixture after this loop
        // variable is gone.
        values->setValueCall = [row] { return projectedValueWrite(row.delivery); };
        const auto projected = answer(projectedValueRequest());
        const auto* result = projected.response.as<TovikBridgeResponse::ElementActionResult>();
        ASSERT_NE(result, nullptr);
        EXPECT_EQ(result->value.target, "e1");
        // A legacy client reads no composite verdict.
        ASSERT_EQ(projected.outcome.has_value(), row.carriesOutcome);
        if (row.carriesOutcome) {
            EXPECT_EQ(projected.outcome->outcome().route(), ProjectedOutcome::Route::bridge);
            EXPECT_EQ(projected.outcome->outcome().delivery(), row.delivery);
        }
    }
    // One write for each of the two rows, so neither was retried or answered without the service.
    EXPECT_EQ(values->calls, 2);
}

// Whole answers compared as documents: what the routing ended with, projected, and an outcome
// only where a mutation reported one.
TEST_F(TovikBridgeProjectedActions, WhatTheRoutingEndsWithIsAnsweredWithoutAnOutcomeItNeverHad) {
    platform::testing::LogCapture log(platform::log::Level::debug);
    // Kept by the test as well as by the services, so that the recorded launches can be read after
    // the requests.
    const auto checks = std::make_shared<ProjectedCheckApplications>();
    auto parameters = fakes::serverParameters(std::make_shared<fakes::ReadServices>(checks), temp);
    parameters.allowedOperations = fakes::everyOperation();
    const auto checking = fakes::makeServer(std::move(parameters));
    automation::ApplicationLaunchRequest check;
    check.applicationIdentifier = "Calculator";
    check.activates = false;
    // Guards the premise: if this request stopped counting as a safe check, the row below would be
    // testing something else.
    ASSERT_TRUE(check.isSafeBackgroundNoOp());
    // A value write whose task is cancelled while it is admitted, before any lane or dispatch: the
    // routing ends with the cancellation itself.
    auto cancelledParameters = fakes::serverParameters(services, temp);
    cancelledParameters.allowedOperations = fakes::everyOperation();
    cancelledParameters.supportedVersions = {{1, 0}, {1, 36}};
    // The cancellation is thrown while permissions are evaluated, which is how this server ends a
    // request before the value service is called.
    cancelledParameters.permissionStatusEvaluator = [](bool) -> automation::PermissionsStatus {
        throw platform::CancellationError();
    };
    const auto cancelled = fakes::makeServer(std::move(cancelledParameters));

    // Each row names the server to ask and the response expected inside the carriage. An empty
    // logLine means that the log is not examined for that row.
    struct Row {
        const char* name;
        std::shared_ptr<TovikBridgeServer> server;
        TovikBridgeRequest inner;
        TovikBridgeResponse expected;
        std::string logLine;
    };
    // Scripted although no row should reach it. If the cancelled write did get through, it would
    // succeed, and the row would fail on its answer and on the call count below.
    values->setValueCall = [] { return projectedValueWrite(fakes::kValueDelivery); };
    const std::vector<Row> rows = {
        {"a request cancelled after its client disconnected", cancelled, projectedValueRequest(),
         TovikBridgeResponse::error(
             TovikBridgeErrorEnvelope(TovikBridgeErrorCode::timeout, "Bridge request was cancelled")),
         "projected bridge request cancelled after its client disconnected"},
        {"a safe background launch check, which mutates nothing", checking,
         TovikBridgeRequest::launchApplicationWithOptions(check), TovikBridgeResponse::application(checks->running),
         ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Asks the row's own server directly, since answer always uses the fixture's.
        const std::string bytes = row.server->handleProjectedAction(TovikBridgeProjectedActionRequest{row.inner}, peer);
        // Compares whole JSON documents with an empty outcome in the expectation, so an outcome
        // that the server added by mistake would be caught as well as a wrong response.
        platform::testing::expectJsonEquals(
            bytes, platform::json::encode(TovikBridgeResponse::projectedAction(
                                              TovikBridgeProjectedActionResponse{row.expected, std::nullopt}),
                                          platform::json::CoderOptions::bridge()));
        if (!row.logLine.empty()) {
            EXPECT_TRUE(loggedLine(log, row.logLine));
        }
    }
    // The cancelled write ended before the service, and the launch check has no business with it.
    EXPECT_EQ(values->calls, 0);
    ASSERT_EQ(checks->launches.size(), 1u);
    // The launch options survived the routing unchanged, including the one that keeps the
    // application from being activated.
    EXPECT_EQ(checks->launches.front(), check);

    // Cancelled inside the write, the mutation may have run: not answered as a cancellation.
    values->setValueCall = []() -> ProjectedValueResult { throw platform::CancellationError(); };
    const auto midWrite = answer(projectedValueRequest());
    EXPECT_TRUE(errorOf(midWrite).operationMayHaveCompleted());
    ASSERT_TRUE(midWrite.outcome.has_value());
    EXPECT_EQ(midWrite.outcome->outcome().state(), ProjectedOutcome::State::indeterminate);
    // The count was zero before this request, so it comes from this single write, which was not
    // repeated after the cancellation.
    EXPECT_EQ(values->calls, 1);
}

// An envelope thrown by the service must reach the client with its own code and text, not be
// folded into a general internal error. The log line carries the code but not the message.
TEST_F(TovikBridgeProjectedActions, AnEnvelopeOfTheRoutingKeepsItsCodeAndMessage) {
    platform::testing::LogCapture log(platform::log::Level::debug);
    values->setValueCall = []() -> ProjectedValueResult {
        throw TovikBridgeErrorEnvelope(TovikBridgeErrorCode::permissionDenied, "not allowed", "no grant");
    };
    const auto refused = errorOf(answer(projectedValueRequest()));
    EXPECT_EQ(refused.errorCode(), TovikBridgeErrorCode::permissionDenied);
    EXPECT_EQ(refused.message(), "not allowed");
    EXPECT_TRUE(loggedLine(log, "projected bridge request failed code=permissionDenied"));
}

// The service reports success here and the trouble appears only when its result is checked against
// the request. The client must then learn that the write may have happened, because a plain
// failure would invite it to send the same write again.
TEST_F(TovikBridgeProjectedActions, AMutationWhoseAnswerFailsAfterItRanMayHaveCompleted) {
    platform::testing::LogCapture log(platform::log::Level::debug);
    // The value read back is 3, not the 42 the request wrote: the answer cannot be projected.
    values->setValueCall = [] {
        return projectedValueWrite(
            fakes::kValueDelivery,
            automation::ElementValueVerification(automation::ElementValueVerification::Attribute::value,
                                                 automation::ElementValueKind::double_,
                                                 automation::ElementValueReadback::double_(3.0)));
    };
    const auto failed = errorOf(answer(projectedValueRequest()));
    // The write ran once, so the error below describes a failed answer and not a failed dispatch.
    EXPECT_EQ(values->calls, 1);
    EXPECT_EQ(failed.errorCode(), TovikBridgeErrorCode::internalError);
    EXPECT_EQ(failed.message(),
              "Bridge operation receipt does not match set-value response request semantics");
    EXPECT_TRUE(failed.operationMayHaveCompleted());
    EXPECT_TRUE(loggedLine(log, "projected bridge request failed code=internalError"));
}

} // namespace
} // namespace tovik::bridge
