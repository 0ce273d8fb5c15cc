#include <gtest/gtest.h>

#include "TovikBridge/AgentExecution/TovikBridgeAgentExecutionPreReleaseError.hpp"
#include "TovikBridge/AgentExecution/TovikBridgeLiveAgentExecutionRunner.hpp"

namespace tovik::bridge {
namespace {

TEST(TovikBridgeLiveAgentExecutionRunnerTests, EveryRunEndsBeforeRelease) {
    TovikBridgeLiveAgentExecutionRunner runner;
    try {
        runner.run(TovikBridgeAgentExecutionTraceRequest(), TovikBridgePeer{}, "/tmp/bridge.sock");
        ADD_FAILURE() << "a run started";
    } catch (const TovikBridgeAgentExecutionPreReleaseError& error) {
        EXPECT_EQ(error.localizedDescription(),
                  "Suspended Bridge Agent spawn failed: agent execution is not available on this host");
    }
}

} // namespace
} // namespace tovik::bridge
