#include <gtest/gtest.h>

#include <atomic>
#include <memory>

#include "TovikBridge/BridgeServerCoreAndEmbeddedRuntime/TovikBridgeServerTesting.hpp"
#include "TovikBridge/OperationResultSemantics/TovikBridgeRequestPlan.hpp"

namespace tovik::bridge {
namespace {


// A capture of one exact window.
TovikBridgeRequest windowCapture(std::int64_t windowID) {
    return platform::json::decode<TovikBridgeRequest>(
        R"({"captureWindow":{"_0":{"appIdentifier":"","windowId":)" + std::to_string(windowID) +
            R"(,"visualizerMode":{"none":{}},"scale":{"logical1x":{}}}}})",
        platform::json::CoderOptions::bridge());
}

struct ReadLaneTest : ::testing::Test {
    platform::testing::TempDir temp;
    std::shared_ptr<platform::Rect> bounds = std::make_shared<platform::Rect>(platform::Rect{{0, 0}, {800, 600}});
    std::shared_ptr<std::int32_t> owner = std::make_shared<std::int32_t>(412);
    std::shared_ptr<TovikBridgeServer> server;

    ReadLaneTest() {
        auto parameters = fakes::serverParameters(std::make_shared<fakes::FakeServices>(std::nullopt), temp);
        parameters.windowOwnerProcessIdentifierProvider = [o = owner](std::uint32_t) { return std::optional(*o); };
        parameters.windowBoundsProvider = [b = bounds](std::uint32_t) { return std::optional(*b); };
        parameters.processStartIdentityProvider = [](std::int32_t) { return std::optional<std::uint64_t>(99); };
        server = fakes::makeServer(parameters);
    }

    // Runs a handler in the read lane of `request`; `during` changes the desktop while it runs.
    bool readSucceeds(const TovikBridgeRequest& request, const std::function<void()>& during) {
        const auto plan = TovikBridgeOperationResultSemantics::requestPlan(request, TovikBridgeRequestPlan::Vocabulary::current);
        try {
            server->withValidatedDesktopReadOperationLane(plan, *plan.target().desktopReadOperationLane, [&] {
                during();
                return TovikBridgeHandledResponse{TovikBridgeResponse::bool_(true), std::nullopt, std::nullopt,
                                                  std::nullopt};
            });
            return true;
        } catch (const TovikBridgeErrorEnvelope& envelope) {
            EXPECT_EQ(envelope.errorCode(), TovikBridgeErrorCode::invalidRequest);
            EXPECT_EQ(envelope.message(),
                      "The exact desktop read target changed owner, process generation, or bounds before completion");
            return false;
        }
    }
};

TEST_F(ReadLaneTest, AnExactWindowThatMovesDuringTheReadDiscardsTheResult) {
    const auto request = windowCapture(7);
    {
        const auto plan = TovikBridgeOperationResultSemantics::requestPlan(request, TovikBridgeRequestPlan::Vocabulary::current);
        ASSERT_TRUE(plan.target().desktopReadOperationLane && plan.target().exactReadTarget);
    }
    EXPECT_FALSE(readSucceeds(windowCapture(4294967296), [] {}));
    EXPECT_TRUE(readSucceeds(request, [] {}));
    EXPECT_FALSE(readSucceeds(request, [this] { bounds->origin.x += 1; }));
    EXPECT_FALSE(readSucceeds(request, [this] { *owner = 413; }));
    // A window that no longer resolves is refused before any lane is taken.
    *owner = 0;
    bool ran = false;
    EXPECT_FALSE(readSucceeds(request, [&] { ran = true; }));
    EXPECT_FALSE(ran);
}

} // namespace
} // namespace tovik::bridge
