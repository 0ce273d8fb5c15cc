#include <algorithm>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Platform/Testing/LogCapture.hpp"
#include "TovikBridge/AttestedOperationReceipts/ReceiptAuthorityTestSupport.hpp"
#include "TovikBridge/BridgeServerCoreAndEmbeddedRuntime/TovikBridgeServerRoutingTesting.hpp"
#include "TovikFoundation/SharedVocabulary/ApplicationLifecycleRefusalError.hpp"

namespace tovik::bridge {
namespace {

using Op = TovikBridgeOperation;
using Code = TovikBridgeErrorCode;
using RefusalReason = DesktopActionOutcome::RefusalReason;

// Peers of this process are read through the real process seam.
struct RoutingTest : bridge::testing::AuthorityTest {
    std::shared_ptr<fakes::ListingWindows> windows = std::make_shared<fakes::ListingWindows>();
    TovikBridgePeer peer = bridge::testing::peerOf(bridge::testing::ownProcess());
    std::string pid = std::to_string(bridge::testing::ownProcess());

    TovikBridgeServer::Parameters parameters(std::set<Op> allowed = fakes::everyOperation()) {
        auto value = fakes::serverParameters(std::make_shared<fakes::ReadServices>(nullptr, windows), temp);
        value.allowedOperations = std::move(allowed);
        value.permissionStatusEvaluator = [](bool) { return automation::PermissionsStatus{true, true, true, true}; };
        return value;
    }

    // The envelope routing throws for `name`, sent by `caller`.
    TovikBridgeErrorEnvelope refused(TovikBridgeServer& server, std::string_view name,
                                     const std::optional<TovikBridgePeer>& caller) {
        try {
            (void)server.route(fakes::sampleRequest(name), caller);
        } catch (const TovikBridgeErrorEnvelope& envelope) {
            return envelope;
        }
        ADD_FAILURE() << name << " was routed";
        return TovikBridgeErrorEnvelope(Code::internalError, "routed");
    }

    static std::vector<std::string> routingLines(const platform::testing::LogCapture& log) {
        std::vector<std::string> lines;
        for (const auto& message : log.messages())
            if (message.starts_with("bridge op=")) lines.push_back(message);
        return lines;
    }
};

TEST_F(RoutingTest, PeerAndLivenessRefusalsComeBeforeAnyRoutingLine) {
    platform::testing::LogCapture log(platform::log::Level::debug);
    auto teams = parameters();
    teams.allowlistedTeams = {"TEAMOTHER1"};
    const auto strict = fakes::makeServer(std::move(teams));
    const auto server = fakes::makeServer(parameters());

    const auto wrongTeam = refused(*strict, "listWindows", peer);
    EXPECT_EQ(wrongTeam.errorCode(), Code::unauthorizedClient);
    EXPECT_EQ(wrongTeam.message(), "Team TEAM123456 is not authorized");
    EXPECT_EQ(refused(*server, "listWindows", std::nullopt).message(),
              "Unsigned bridge clients are not allowed for this listener");

    // A mutating request refused for its peer says in its outcome that nothing ran.
    const auto mutation = refused(*strict, "focusWindow", peer);
    ASSERT_TRUE(mutation.actionOutcome().has_value());
    EXPECT_FALSE(mutation.operationMayHaveCompleted());

    const auto gone = TovikBridgeRequestContext::clientConnectionProbe().withValue(
        [] { return false; }, [&] { return refused(*server, "listWindows", peer); });
    EXPECT_EQ(gone.errorCode(), Code::timeout);
    EXPECT_EQ(gone.message(), "Bridge request was cancelled before dispatch");
    EXPECT_EQ(windows->lists, 0);
    EXPECT_TRUE(routingLines(log).empty());
}

TEST_F(RoutingTest, AccessRefusalsAndHandlerErrorsLeaveOneLineWithTheirCode) {
    platform::testing::LogCapture log(platform::log::Level::debug);
    auto allowed = fakes::everyOperation();
    allowed.erase(Op::listWindows);
    allowed.erase(Op::focusWindow);
    const auto narrow = fakes::makeServer(parameters(allowed));

    const auto read = refused(*narrow, "listWindows", peer);
    EXPECT_EQ(read.errorCode(), Code::operationNotSupported);
    EXPECT_EQ(read.message(), "Operation listWindows is not supported by this host");
    const auto mutation = refused(*narrow, "focusWindow", peer);
    ASSERT_TRUE(mutation.actionOutcome().has_value());
    EXPECT_EQ(mutation.actionOutcome()->refusalReason(), RefusalReason::operationUnsupported);

    const auto server = fakes::makeServer(parameters());
    windows->duringList = [] { throw std::runtime_error("window server went away"); };
    const auto failed = refused(*server, "listWindows", peer);
    const auto expected = TovikBridgeServer::bridgeErrorEnvelope(
        std::make_exception_ptr(std::runtime_error("window server went away")), Op::listWindows);
    EXPECT_EQ(failed.errorCode(), expected.errorCode());
    EXPECT_EQ(failed.message(), expected.message());

    windows->duringList = nullptr;
    (void)server->route(fakes::sampleRequest("listWindows"), peer);

    const auto lines = routingLines(log);
    ASSERT_EQ(lines.size(), 4u);
    const auto line = [&](const std::string& middle, const char* end) {
        return std::regex("bridge op=" + middle + " pid=" + pid + " " + end + " in [0-9]+\\.[0-9]{3}s");
    };
    EXPECT_TRUE(std::regex_match(lines[0], line("listWindows", "code=operationNotSupported failed"))) << lines[0];
    EXPECT_TRUE(std::regex_match(lines[1], line("focusWindow", "code=operationNotSupported failed"))) << lines[1];
    EXPECT_TRUE(std::regex_match(lines[2], line("listWindows", "code=internal_error failed"))) << lines[2];
    EXPECT_TRUE(std::regex_match(lines[3], line("listWindows", "ok"))) << lines[3];
}

TEST_F(RoutingTest, DaemonHooksBracketEveryOperationButStatusAndStop) {
    const auto conditional = std::make_shared<fakes::CountingDaemon>();
    auto withDaemon = parameters();
    withDaemon.daemonControl = conditional;
    const auto server = fakes::makeServer(std::move(withDaemon));

    (void)server->route(fakes::sampleRequest("listWindows"), peer);
    EXPECT_EQ(conditional->starts, 1);
    EXPECT_EQ(conditional->ends, 1);

    conditional->accepting = false;
    const auto refusal = refused(*server, "listWindows", peer);
    EXPECT_EQ(refusal.errorCode(), Code::serverBusy);
    EXPECT_EQ(refusal.message(), "Daemon is shutting down");
    EXPECT_EQ(windows->lists, 1) << "refused before it ran";
    EXPECT_EQ(conditional->ends, 1) << "no end without a start";
    (void)server->route(fakes::sampleRequest("daemonStatus"), peer);
    EXPECT_EQ(conditional->statusReads, 1);
    EXPECT_EQ(conditional->ends, 1);

    const auto plain = std::make_shared<fakes::PlainDaemon>();
    auto withPlain = parameters();
    withPlain.daemonControl = plain;
    const auto plainServer = fakes::makeServer(std::move(withPlain));
    windows->duringList = [] { throw TovikError::invalidInput("no"); };
    (void)refused(*plainServer, "listWindows", peer);
    EXPECT_EQ(plain->starts, 1);
    EXPECT_EQ(plain->ends, 1) << "the end hook runs when the handler throws";
}

TEST_F(RoutingTest, PermissionsAreReportedWithoutAppleScript) {
    const auto server = fakes::makeServer(parameters());
    const auto handled = server->route(fakes::sampleRequest("permissionsStatus"), peer);
    const auto* status = handled.response.as<TovikBridgeResponse::PermissionsStatus>();
    ASSERT_NE(status, nullptr);
    EXPECT_FALSE(status->value.appleScript);
    EXPECT_TRUE(status->value.screenRecording);
    EXPECT_TRUE(status->value.postEvent);
}

TEST_F(RoutingTest, WindowAndApplicationOperationsReachTheirHandlers) {
    const auto server = fakes::makeServer(parameters());
    const auto listed = server->route(fakes::sampleRequest("listWindows"), peer);
    ASSERT_NE(listed.response.as<TovikBridgeResponse::Windows>(), nullptr);
    EXPECT_EQ(windows->lists, 1);
    // Applications go to their own handler, which refuses a legacy unhide itself.
    const auto unhide = refused(*server, "unhideApplication", peer);
    EXPECT_EQ(unhide.message(),
              TovikBridgeServer::bridgeErrorEnvelope(
                  std::make_exception_ptr(ApplicationLifecycleRefusalError::legacyBridgeUnhide()), Op::unhideApplication)
                  .message());
}

} // namespace
} // namespace tovik::bridge
