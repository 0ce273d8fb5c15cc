#include <gtest/gtest.h>

#include <atomic>
#include <memory>

#include "TovikBridge/BridgeRequestAndResponseEnvelope/TovikBridgeRequestContext.hpp"
#include "TovikBridge/BridgeServerCoreAndEmbeddedRuntime/TovikBridgeServerTesting.hpp"
#include "TovikBridge/OperationResultSemantics/TovikBridgeRequestPlan.hpp"
#include "TovikFoundation/SharedVocabulary/DesktopActionFailure.hpp"
#include "TovikFoundation/SharedVocabulary/TovikError.hpp"

namespace tovik::bridge {
namespace {

using Op = TovikBridgeOperation;

// A server over a temporary home whose event-posting request is the test's mutating handler.
struct BarrierTest : ::testing::Test {
    platform::testing::TempDir temp;
    std::shared_ptr<automation::DesktopMutationWatermarkStore> store =
        std::make_shared<automation::DesktopMutationWatermarkStore>(temp.path("watermarks"));
    std::atomic<std::int64_t> requests{0};
    std::atomic<bool> requesterFails{false};
    std::shared_ptr<TovikBridgeServer> server;

    BarrierTest() {
        auto parameters = fakes::serverParameters(std::make_shared<fakes::FakeServices>(std::nullopt), temp);
        parameters.desktopMutationWatermarkStore = store;
        parameters.postEventAccessRequester = [this] {
            ++requests;
            if (requesterFails) throw TovikError::invalidInput("the permission prompt failed");
            return true;
        };
        server = fakes::makeServer(parameters);
    }

    // Serves `name` through the barrier with the connection probe answering `alive` in turn.
    TovikBridgeHandledResponse serve(std::string_view name, std::vector<bool> alive = {}) {
        const auto request = fakes::sampleRequest(name);
        const auto plan = TovikBridgeOperationResultSemantics::requestPlan(
            request, TovikBridgeOperationResultSemantics::contextVocabulary());
        auto answers = std::make_shared<std::vector<bool>>(std::move(alive));
        TovikBridgeRequestContext::ClientConnectionProbe probe;
        if (!answers->empty()) {
            probe = [answers] {
                const bool answer = answers->front();
                if (answers->size() > 1) answers->erase(answers->begin());
                return answer;
            };
        }
        return TovikBridgeRequestContext::clientConnectionProbe().withValue(probe, [&] {
            return server->handleAuthorizedWithDesktopMutationBarrier(plan, std::nullopt,
                                                                      automation::PermissionsStatus{});
        });
    }
};

TEST_F(BarrierTest, AHandledMutationAdvancesTheWatermark) {
    const auto handled = serve("requestPostEventPermission");
    EXPECT_EQ(handled.response.as<TovikBridgeResponse::Bool>()->value, true);
    ASSERT_TRUE(handled.mutation.has_value());
    EXPECT_TRUE(handled.mutation->outcome.dispatchState().is<DesktopActionOutcome::DispatchState::Dispatched>());
    EXPECT_TRUE(store->effectiveWatermark().has_value());
}

TEST_F(BarrierTest, AReadReachesItsHandlerWithoutABarrier) {
    const auto handled = serve("permissionsStatus");
    EXPECT_NE(handled.response.as<TovikBridgeResponse::PermissionsStatus>(), nullptr);
    EXPECT_FALSE(handled.mutation.has_value());
    EXPECT_EQ(store->effectiveWatermark(), std::nullopt);
}

TEST_F(BarrierTest, NothingDispatchedCancelsTheBarrier) {
    // This host carries no scroll handler, so the scroll is refused before anything is sent.
    try {
        serve("scroll");
        FAIL() << "served";
    } catch (const DesktopActionFailure& failure) {
        EXPECT_TRUE(failure.outcome().dispatchState().is<DesktopActionOutcome::DispatchState::None>());
        EXPECT_EQ(failure.localizedDescription(), "Operation scroll is not supported by this host");
    }
    EXPECT_EQ(store->effectiveWatermark(), std::nullopt);
}

TEST_F(BarrierTest, AHandlerErrorCompletesTheBarrierFirst) {
    requesterFails = true;
    EXPECT_THROW(serve("requestPostEventPermission"), TovikError);
    EXPECT_EQ(requests, 1);
    EXPECT_TRUE(store->effectiveWatermark().has_value());
}

TEST_F(BarrierTest, APeerGoneAfterTheBeginCancelsWithoutCallingTheHandler) {
    try {
        serve("requestPostEventPermission", {true, false});
        FAIL() << "served";
    } catch (const TovikBridgeErrorEnvelope& envelope) {
        EXPECT_EQ(envelope.message(), "Bridge request was cancelled before dispatch");
        EXPECT_FALSE(envelope.operationMayHaveCompleted());
    }
    EXPECT_EQ(requests, 0);
    EXPECT_EQ(store->effectiveWatermark(), std::nullopt);

    // Gone before the begin: nothing is begun either.
    EXPECT_THROW(serve("requestPostEventPermission", {false}), TovikBridgeErrorEnvelope);
    EXPECT_EQ(requests, 0);
}

// The window a pinned request names, as the window server and process table now report it.
struct LiveWindow {
    std::optional<std::int32_t> owner;
    std::optional<platform::Rect> bounds;
    std::optional<std::uint64_t> ownerStart;
};

TEST(TovikBridgeServerBarrier, APinnedWindowMustBeTheSameWindowWhereItWas) {
    platform::testing::TempDir temp;
    const auto request = platform::json::decode<TovikBridgeRequest>(
        R"({"closeWindow":{"_0":{"target":{"kind":"windowId","windowId":4294967295},"expectedIdentity":)" +
            testing::windowIdentityJson() + "}}}",
        platform::json::CoderOptions::bridge());
    const auto plan =
        TovikBridgeOperationResultSemantics::requestPlan(request, TovikBridgeRequestPlan::Vocabulary::current);
    ASSERT_TRUE(plan.target().pinnedWindowMutation.has_value());
    const auto identity = plan.target().pinnedWindowMutation->identity;
    ASSERT_TRUE(identity.capturedBounds.has_value());
    platform::Rect moved = *identity.capturedBounds;
    moved.origin.x += 1;

    struct Case {
        const char* name;
        LiveWindow window;
        bool passes;
    };
    for (const Case& c : {
             Case{"unchanged", {identity.ownerProcessIdentifier, identity.capturedBounds, identity.ownerProcessStartIdentity}, true},
             Case{"moved by one point", {identity.ownerProcessIdentifier, moved, identity.ownerProcessStartIdentity}, false},
             Case{"another owner", {identity.ownerProcessIdentifier + 1, identity.capturedBounds, identity.ownerProcessStartIdentity}, false},
             Case{"owner restarted", {identity.ownerProcessIdentifier, identity.capturedBounds, identity.ownerProcessStartIdentity + 1}, false},
             Case{"gone from the list", {std::nullopt, std::nullopt, identity.ownerProcessStartIdentity}, false},
         }) {
        SCOPED_TRACE(c.name);
        auto parameters = fakes::serverParameters(std::make_shared<fakes::FakeServices>(std::nullopt), temp);
        parameters.windowOwnerProcessIdentifierProvider = [w = c.window](std::uint32_t) { return w.owner; };
        parameters.windowBoundsProvider = [w = c.window](std::uint32_t) { return w.bounds; };
        parameters.processStartIdentityProvider = [w = c.window](std::int32_t) { return w.ownerStart; };
        const auto server = fakes::makeServer(parameters);
        try {
            server->handleAuthorizedWithDesktopMutationBarrier(plan, std::nullopt, automation::PermissionsStatus{});
            ADD_FAILURE() << "served";
        } catch (const TovikBridgeErrorEnvelope& envelope) {
            EXPECT_FALSE(c.passes) << envelope.message();
            EXPECT_EQ(envelope.message(), "Pinned window target disappeared or changed owner/process generation/bounds");
        } catch (const DesktopActionFailure& failure) {
            // Past the check, the close meets this host's missing window handler.
            EXPECT_TRUE(c.passes) << failure.localizedDescription();
        }
    }
}

TEST(TovikBridgeServerDispatch, RefusalsOfItsOwn) {
    platform::testing::TempDir temp;
    const auto server = fakes::makeServer(
        fakes::serverParameters(std::make_shared<fakes::FakeServices>(std::nullopt), temp));
    const automation::PermissionsStatus permissions{true, true, true, true};
    struct Case {
        const char* request;
        TovikBridgeErrorCode code;
        const char* message;
    };
    for (const Case& c : {
             Case{"appleScriptProbe", TovikBridgeErrorCode::operationNotSupported,
                  "AppleScript probing is no longer supported; current operations use native macOS APIs"},
             Case{"daemonStatus", TovikBridgeErrorCode::operationNotSupported, "Daemon status is not supported by this host"},
             Case{"daemonStop", TovikBridgeErrorCode::operationNotSupported, "Daemon stop is not supported by this host"},
             Case{"daemonStopIf", TovikBridgeErrorCode::operationNotSupported,
                  "Conditional daemon stop is not supported by this host"},
             Case{"browserSessionBootstrap", TovikBridgeErrorCode::invalidRequest,
                  "Unexpected request for operation browserSessionBootstrap"},
         }) {
        SCOPED_TRACE(c.request);
        try {
            server->handleAuthorized(fakes::sampleRequest(c.request), std::nullopt, permissions);
            ADD_FAILURE() << "served";
        } catch (const TovikBridgeErrorEnvelope& envelope) {
            EXPECT_EQ(envelope.errorCode(), c.code);
            EXPECT_EQ(envelope.message(), c.message);
        }
    }
    const auto status = server->handleAuthorized(fakes::sampleRequest("permissionsStatus"), std::nullopt, permissions);
    const auto* answered = status.response.as<TovikBridgeResponse::PermissionsStatus>();
    ASSERT_NE(answered, nullptr);
    EXPECT_FALSE(answered->value.appleScript);
    EXPECT_TRUE(answered->value.postEvent);
}

} // namespace
} // namespace tovik::bridge
