#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Core/Concurrency/Deadline.hpp"
#include "Platform/Core/Concurrency/MainActor.hpp"
#include "Platform/Core/Files/FileLock.hpp"
#include "Platform/Core/Files/PrivateLockDirectory.hpp"
#include "Platform/Testing/ForkedChild.hpp"
#include "Platform/Testing/TempDir.hpp"
#include "TovikAutomationKit/AutomationVocabulary/DesktopOperationDeadline.hpp"
#include "TovikAutomationKit/Clipboard/ClipboardPasteTransactionGate.hpp"
#include "TovikAutomationKit/Clipboard/ClipboardPasteTransactionGateTesting.hpp"
#include "TovikAutomationKit/DesktopOperationLanes/DesktopOperationLaneCoordinator.hpp"
#include "TovikFoundation/SharedVocabulary/DesktopActionFailure.hpp"

namespace tovik::automation {
namespace {

using platform::testing::ChildChannel;
using platform::testing::ForkedChild;
using RequestDeadlineClock = platform::ContinuousClock;

const ApplicationProcessIdentity kRequestDeadlineProcess{812, 1700000000123456};

// A lock another process holds, the process lane of a receiver or the user's paste lock, is waited
// for until the earlier of the wait's own 15 s and the deadline of the request the task serves:
// with the request's deadline near, the wait ends there, refused before anything ran, timed out
// and safe to retry; with it far, or unbound, the 15 s hold; with it passed, nothing is waited for.
// The clock moves 10 ms at each pause.
TEST(RequestDeadlineLockWaitTest, AWaitForALockAnotherProcessHoldsEndsByTheRequestsDeadline) {
    const testing::HeldPendingPasteTiming pasteTiming;
    platform::testing::TempDir temp;
    const std::string laneRoot = temp.path(".tovik");
    const std::string pasteDirectory = temp.path("Support/Tovik");
    const std::string pasteLock = pasteDirectory + "/clipboard-paste-transaction.lock";
    // One wait: the lock it waits for, held in a child, and the wait on the test's clock.
    struct Wait {
        std::string name;
        std::function<void(ChildChannel&)> hold;
        std::function<void(const std::function<RequestDeadlineClock::time_point()>& now,
                           const std::function<void()>& pause, bool& ran)>
            wait;
        std::string timedOut;
    };
    const std::vector<Wait> waits{
        {"the receiver's process lane",
         [&](ChildChannel& channel) {
             DesktopOperationLaneCoordinator coordinator(laneRoot);
             coordinator.run(DesktopOperationScope::process(kRequestDeadlineProcess), DesktopOperationAccess::write,
                             [&] {
                                 channel.send('H');
                                 channel.receive();
                             });
         },
         [&](const auto& now, const auto& pause, bool& ran) {
             DesktopOperationLaneCoordinator coordinator(laneRoot, std::chrono::seconds(15), now, pause);
             coordinator.run(DesktopOperationScope::process(kRequestDeadlineProcess), DesktopOperationAccess::write,
                             [&] { ran = true; });
         },
         "Timed out waiting for the desktop operation lane lock at " + laneRoot + "/" +
             DesktopOperationLaneCoordinator::processFileName(kRequestDeadlineProcess) + "."},
        {"the user's paste lock",
         [&](ChildChannel& channel) {
             const platform::fs::PrivateLockDirectory locks =
                 platform::fs::PrivateLockDirectory::prepare(pasteDirectory, ClipboardPasteTransactionGate::lockWording());
             const platform::fs::UniqueFd fd = locks.openLockFile("clipboard-paste-transaction.lock");
             channel.send(platform::fs::tryLock(fd.get(), platform::fs::LockMode::exclusive) ? 'H' : 'F');
             channel.receive();
         },
         [&](const auto& now, const auto& pause, bool& ran) {
             platform::MainActor::run([&] {
                 ClipboardPasteTransactionGate::withExclusiveTransaction(pasteLock, std::chrono::seconds(15), now,
                                                                         pause, [&] { ran = true; });
             });
         },
         "Timed out waiting for the exclusive clipboard paste transaction lock at " + pasteLock + "."},
    };
    const RequestDeadlineClock::time_point start{std::chrono::hours(2)};
    struct Row {
        std::string name;
        std::optional<platform::Deadline> request;
        std::int64_t pauses;
    };
    const std::vector<Row> rows{
        {"the request's deadline 1.5 s ahead", platform::Deadline::at(start + std::chrono::milliseconds(1500)), 150},
        {"the request's deadline past the wait's own 15 s", platform::Deadline::at(start + std::chrono::seconds(60)),
         1500},
        {"no request deadline", std::nullopt, 1500},
        {"the request's deadline passed", platform::Deadline::at(start - std::chrono::seconds(1)), 0},
    };
    for (const Wait& wait : waits) {
        ForkedChild holder([&](ChildChannel& channel) {
            try {
                wait.hold(channel);
            } catch (...) {
                channel.send('F');
            }
        });
        ASSERT_EQ(holder.receive(), 'H') << wait.name;
        for (const Row& row : rows) {
            SCOPED_TRACE(wait.name + ", " + row.name);
            RequestDeadlineClock::time_point now = start;
            std::int64_t pauses = 0;
            bool ran = false;
            const auto waiting = [&] {
                wait.wait([&] { return now; },
                          [&] {
                              ++pauses;
                              now += std::chrono::milliseconds(10);
                          },
                          ran);
            };
            try {
                if (row.request)
                    desktopOperationDeadline().withValue(*row.request, waiting);
                else
                    waiting();
                ADD_FAILURE() << "the lock was had";
            } catch (const DesktopActionFailure& failure) {
                EXPECT_EQ(failure.message(), wait.timedOut);
                EXPECT_EQ(failure.standardErrorCode(), std::optional<StandardErrorCode>(StandardErrorCode::timeout));
                EXPECT_EQ(failure.outcome().state(), DesktopActionOutcome::State::refused);
                EXPECT_EQ(failure.outcome().dispatchState(), DesktopActionOutcome::DispatchState::none());
            }
            EXPECT_FALSE(ran);
            EXPECT_EQ(pauses, row.pauses);
        }
        holder.send('R');
        EXPECT_EQ(holder.wait(), 0);
    }
}

// A free lock is taken whatever the time, the receiver's process lane as the user's paste lock:
// taking it waits for nothing, so a request whose deadline has passed (or is about to) still
// runs, and only a wait for a lock somebody holds ends by that deadline. Nothing pauses.
TEST(RequestDeadlineLockWaitTest, AFreeLockIsTakenPastTheRequestsDeadlineAsAFreeLaneIs) {
    const testing::HeldPendingPasteTiming pasteTiming;
    platform::testing::TempDir temp;
    const std::string laneRoot = temp.path(".tovik");
    const std::string pasteLock = temp.path("Support/Tovik") + "/clipboard-paste-transaction.lock";
    using Take = std::function<void(const std::function<RequestDeadlineClock::time_point()>& now,
                                    const std::function<void()>& pause, bool& ran)>;
    const std::vector<std::pair<std::string, Take>> locks{
        {"the receiver's process lane",
         [&](const auto& now, const auto& pause, bool& ran) {
             DesktopOperationLaneCoordinator coordinator(laneRoot, std::chrono::seconds(15), now, pause);
             coordinator.run(DesktopOperationScope::process(kRequestDeadlineProcess), DesktopOperationAccess::write,
                             [&] { ran = true; });
         }},
        {"the user's paste lock",
         [&](const auto& now, const auto& pause, bool& ran) {
             platform::MainActor::run([&] {
                 ClipboardPasteTransactionGate::withExclusiveTransaction(pasteLock, std::chrono::seconds(15), now,
                                                                         pause, [&] { ran = true; });
             });
         }},
    };
    const RequestDeadlineClock::time_point start{std::chrono::hours(2)};
    const std::vector<std::pair<std::string, platform::Deadline>> deadlines{
        {"the request's deadline passed", platform::Deadline::at(start - std::chrono::seconds(1))},
        {"the request's deadline now", platform::Deadline::at(start)},
    };
    for (const auto& [lock, take] : locks) {
        for (const auto& [name, request] : deadlines) {
            SCOPED_TRACE(lock + ", " + name);
            std::int64_t pauses = 0;
            bool ran = false;
            desktopOperationDeadline().withValue(request, [&] {
                take([&] { return start; }, [&] { ++pauses; }, ran);
            });
            EXPECT_TRUE(ran);
            EXPECT_EQ(pauses, 0);
        }
    }
}

} // namespace
} // namespace tovik::automation
