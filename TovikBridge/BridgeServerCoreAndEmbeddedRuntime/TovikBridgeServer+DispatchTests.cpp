/*
 * Routes daemon stop requests through a server and checks both what reaches the daemon object and
 * what comes back. Two fake daemons count their calls, one with the stop that takes an expected
 * process ID and one without it. Test and server share the same fake, so a test sets the answer,
 * routes a request and then reads the counters.
 */
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "TovikBridge/AttestedOperationReceipts/ReceiptAuthorityTestSupport.hpp"
#include "TovikBridge/BridgeServerCoreAndEmbeddedRuntime/TovikBridgeServerRoutingTesting.hpp"

namespace tovik::bridge {
namespace {

// Answers both stops as the test says and records which one it was asked for.
class DispatchStoppingDaemon final : public TovikConditionalDaemonControlProviding {
public:
    bool answer = false;
    std::int64_t stops = 0;
    std::vector<std::int32_t> conditionalStops;
    // Start, end and begin all add to this one counter, so a zero rules out all three.
    std::int64_t activities = 0;

    TovikDaemonStatus currentDaemonStatus() override { return TovikDaemonStatus{}; }
    bool requestDaemonStop() override {
        ++stops;
        return answer;
    }
    bool requestDaemonStop(std::int32_t expectedPID) override {
        conditionalStops.push_back(expectedPID);
        return answer;
    }
    void recordActivityStart(TovikBridgeOperation) override { ++activities; }
    void recordActivityEnd(TovikBridgeOperation) override { ++activities; }
    bool beginDaemonActivity(TovikBridgeOperation) override {
        ++activities;
        return true;
    }
};

// The same without the conditional face.
class DispatchPlainStoppingDaemon final : public TovikDaemonControlProviding {
public:
    bool answer = false;
    std::int64_t stops = 0;
    std::int64_t activities = 0;

    TovikDaemonStatus currentDaemonStatus() override { return TovikDaemonStatus{}; }
    bool requestDaemonStop() override {
        ++stops;
        return answer;
    }
    void recordActivityStart(TovikBridgeOperation) override { ++activities; }
    void recordActivityEnd(TovikBridgeOperation) override { ++activities; }
};

// Peers of this process are read through the real process seam.
struct DispatchDaemonTest : bridge::testing::AuthorityTest {
    TovikBridgePeer peer = bridge::testing::peerOf(bridge::testing::ownProcess());

    // Allows every operation and reports all four permissions as granted, so that neither stands
    // between the request and the stop under test.
    std::shared_ptr<TovikBridgeServer> serverWith(std::shared_ptr<TovikDaemonControlProviding> daemon) {
        auto parameters = fakes::serverParameters(std::make_shared<fakes::FakeServices>(std::nullopt), temp);
        parameters.allowedOperations = fakes::everyOperation();
        parameters.permissionStatusEvaluator = [](bool) { return automation::PermissionsStatus{true, true, true, true}; };
        parameters.daemonControl = std::move(daemon);
        return fakes::makeServer(std::move(parameters));
    }

    // The daemon's answer as the routed request returns it.
    bool stopAnswer(TovikBridgeServer& server, std::string_view request) {
        const auto handled = server.route(fakes::sampleRequest(request), peer);
        EXPECT_FALSE(handled.mutation.has_value());
        const auto* answer = handled.response.as<TovikBridgeResponse::Bool>();
        // A reply of another type records a failure before it returns false, so even a caller that
        // expects false sees its test fail.
        if (answer == nullptr) {
            ADD_FAILURE() << request << " was not answered with a Boolean";
            return false;
        }
        return answer->value;
    }
};

// Both stops reach the daemon's own stop, each the one of its kind, and its answer is the reply;
// neither is counted as daemon activity.
TEST_F(DispatchDaemonTest, StopsReachTheDaemonsStopOfTheirKind) {
    const auto daemon = std::make_shared<DispatchStoppingDaemon>();
    const auto server = serverWith(daemon);
    // Each round sends one stop of each kind, so two rounds leave two plain stops and two
    // conditional ones. Trying both values shows that the reply follows the daemon and is not
    // fixed.
    for (const bool answer : {true, false}) {
        SCOPED_TRACE(answer);
        daemon->answer = answer;
        EXPECT_EQ(stopAnswer(*server, "daemonStop"), answer);
        EXPECT_EQ(stopAnswer(*server, "daemonStopIf"), answer);
    }
    EXPECT_EQ(daemon->stops, 2);
    // 2147483647 is the largest std::int32_t, so the expected process ID arrives whole at the top
    // of its range.
    EXPECT_EQ(daemon->conditionalStops, (std::vector<std::int32_t>{2147483647, 2147483647}));
    EXPECT_EQ(daemon->activities, 0);
}

TEST_F(DispatchDaemonTest, AConditionalStopNeedsADaemonThatCanStopConditionally) {
    const auto daemon = std::make_shared<DispatchPlainStoppingDaemon>();
    // With true set, a fallback to the plain stop would look like a success; the stop count that
    // stays at 1 below tells the two apart.
    daemon->answer = true;
    const auto server = serverWith(daemon);
    EXPECT_TRUE(stopAnswer(*server, "daemonStop"));
    EXPECT_EQ(daemon->stops, 1);

    // The refusal is a thrown envelope, not a false reply, so a normal return is itself the
    // failure.
    try {
        (void)server->route(fakes::sampleRequest("daemonStopIf"), peer);
        ADD_FAILURE() << "stopped";
    } catch (const TovikBridgeErrorEnvelope& envelope) {
        EXPECT_EQ(envelope.errorCode(), TovikBridgeErrorCode::operationNotSupported);
        EXPECT_EQ(envelope.message(), "Conditional daemon stop is not supported by this host");
        // The caller can tell from this that the daemon was not stopped by the refused request.
        EXPECT_FALSE(envelope.operationMayHaveCompleted());
    }
    EXPECT_EQ(daemon->stops, 1) << "the unconditional stop is no stand-in";
    EXPECT_EQ(daemon->activities, 0);
}

} // namespace
} // namespace tovik::bridge
