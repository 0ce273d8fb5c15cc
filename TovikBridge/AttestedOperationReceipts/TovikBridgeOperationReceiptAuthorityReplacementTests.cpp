#include <cstdint>
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "Platform/Core/Error.hpp"
#include "Platform/Testing/AllocationFailureTesting.hpp"
#include "Platform/Testing/DeathTestVerdict.hpp"
#include "TovikBridge/AttestedOperationReceipts/ReceiptAuthorityTestSupport.hpp"

namespace tovik::bridge::testing {
namespace {

using TovikBridgeOperationReceiptAuthorityReplacement = AuthorityTest;

// A peer at its one active session hands shakes for a new client, whose session replaces the
// one it has; each allocation of that creation is refused in turn. Whatever the refusal cuts
// short, the session it meant to replace is not left marked as being replaced: the next client
// of the peer gets a session, never "the registry is at capacity" for the life of the host.
TEST_F(TovikBridgeOperationReceiptAuthorityReplacement, ACreationCutShortLeavesTheSessionItWouldReplaceReplaceable) {
    using platform::testing::AllocationRefusal;
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const auto sweep = [this] {
        std::string complaints;
        const TovikBridgePeer own = peerOf(ownProcess());
        const auto replacingWithoutMemory = [&](const std::string& name, const std::function<void()>& arm,
                                                const std::function<bool()>& met) {
            const auto authority = make(16384, 64, 1, 16);
            (void)authority->createSession(platform::UUID::random(), own, capabilities(), std::nullopt);
            arm();
            try {
                (void)authority->createSession(platform::UUID::random(), own, capabilities(), std::nullopt);
            } catch (...) {
                // Refused for want of memory, as the caller is told.
            }
            const bool refused = met();
            try {
                (void)authority->createSession(platform::UUID::random(), own, capabilities(), std::nullopt);
            } catch (...) {
                complaints += name + ": the next client got no session: " +
                              platform::localizedDescriptionOf(std::current_exception()) + "\n";
            }
            return refused;
        };
        const std::int64_t refused =
            platform::testing::refuseEachAllocationInTurn("a replacing creation", 400, complaints, replacingWithoutMemory);
        platform::testing::endSweepWithVerdict(complaints, refused, "every replacement cut short left its session");
    };
    EXPECT_EXIT(sweep(), ::testing::ExitedWithCode(0), "every replacement cut short left its session");
}

} // namespace
} // namespace tovik::bridge::testing
