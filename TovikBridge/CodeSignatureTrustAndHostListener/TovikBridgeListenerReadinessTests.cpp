#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Platform/Testing/AllocationFailureTesting.hpp"
#include "Platform/Testing/DeathTestVerdict.hpp"
#include "Platform/Testing/TempDir.hpp"
#include "TovikBridge/CodeSignatureTrustAndHostListener/HostListenerTesting.hpp"
#include "TovikBridge/CodeSignatureTrustAndHostListener/TovikBridgeHostSocketOwnership.hpp"
#include "TovikBridge/CodeSignatureTrustAndHostListener/TovikBridgeListenerReadiness.hpp"

namespace tovik::bridge {
namespace {

using platform::testing::AllocationRefusal;

// A readiness ended without memory ends all the same, whichever way it is ended and whatever its
// event was: its events end, its descriptor closes and the process lives. Each allocation of the
// ending is refused once in turn, in a child process of the test's own; an event delivered and not
// taken is the case where the end needs a new event of its own.
TEST(TovikBridgeListenerReadinessTest, EndsWithoutMemoryWhateverItsEvent) {
    struct Ending {
        std::string name;
        // Ends the only holder's readiness and answers whether its events ended.
        std::function<bool(std::shared_ptr<TovikBridgeListenerReadiness>&)> end;
    };
    const std::vector<Ending> endings{
        {"dropped", [](std::shared_ptr<TovikBridgeListenerReadiness>& readiness) {
             readiness.reset();
             return true;
         }},
        {"cancelled", [](std::shared_ptr<TovikBridgeListenerReadiness>& readiness) {
             readiness->cancel();
             readiness->waitForCancellation();
             return !readiness->nextEvent();
         }},
        {"finished", [](std::shared_ptr<TovikBridgeListenerReadiness>& readiness) {
             readiness->finish();
             return !readiness->nextEvent();
         }},
    };
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const auto sweep = [&endings] {
        std::string complaints;
        platform::testing::TempDir dir;
        const std::string path = dir.path("bridge.sock");
        const auto lease = TovikBridgeHostSocketOwnership::acquireLease(path);
        for (const Ending& ending : endings) {
            for (const bool eventTaken : {false, true}) {
                for (std::int64_t ordinal = 1; ordinal <= 100; ++ordinal) {
                    const std::string step = ending.name + (eventTaken ? ", its event taken" : ", its event waiting") +
                                             ", allocation " + std::to_string(ordinal);
                    auto listening =
                        TovikBridgeHostSocketOwnership::makeListeningSocket(path, std::nullopt, lease.fileDescriptor.get());
                    auto readiness = TovikBridgeListenerReadiness::make(std::move(listening.fileDescriptor));
                    const auto client = testing::connectTo(path);
                    if (!testing::eventually([&] { return readiness->notificationCount() == 1; }))
                        complaints += step + ": no event\n";
                    if (eventTaken && !readiness->nextEvent())
                        complaints += step + ": the event was not taken\n";
                    AllocationRefusal::arm(AllocationRefusal::thisThread(), ordinal);
                    bool ended = false;
                    try {
                        ended = ending.end(readiness);
                    } catch (...) {
                        complaints += step + ": the ending threw\n";
                    }
                    const bool unmet = AllocationRefusal::lift();
                    if (!ended)
                        complaints += step + ": its events did not end\n";
                    if (readiness) {
                        readiness->cancel();
                        readiness->waitForCancellation();
                        readiness.reset();
                    }
                    if (testing::connects(path))
                        complaints += step + ": its descriptor is still open\n";
                    TovikBridgeHostSocketOwnership::removeOwnedSocket(path, listening.identity);
                    TovikBridgeHostSocketOwnership::clearLeaseIdentity(lease.fileDescriptor.get(), path);
                    if (unmet)
                        break;
                }
            }
        }
        platform::testing::endWithVerdict(complaints, "every readiness ended\n");
    };
    EXPECT_EXIT(sweep(), ::testing::ExitedWithCode(0), "every readiness ended");
}

} // namespace
} // namespace tovik::bridge
