#include "Ulmark/AccessibilityObserversAndNotifications/AXWorkspaceApplicationMonitor.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Platform/Core/Concurrency/Deadline.hpp"
#include "Platform/Core/Concurrency/MainActor.hpp"
#include "Platform/Core/Concurrency/MainQueue.hpp"
#include "Platform/Core/Concurrency/Task.hpp"
#include "Platform/Desktop/Backends.hpp"
#include "Platform/Testing/SimDesktopSupport.hpp"
#include "Ulmark/AccessibilityVocabulary/FakeWorkspace.hpp"

namespace ulmark {
namespace {

using namespace std::chrono_literals;
using platform::MainActor;
using platform::MainQueue;
using testing::FakeApplication;
using testing::FakeWorkspace;

// One report: "launch <pid>" or "terminate <pid>".
using Reports = std::vector<std::string>;

std::string launch(std::int32_t pid) { return "launch " + std::to_string(pid); }
std::string terminate(std::int32_t pid) { return "terminate " + std::to_string(pid); }

// Everything below runs inside the main domain and turns the main queue by hand, so that the
// monitor's main-thread work happens exactly where the test lets it.
class MonitorTest : public ::testing::Test {
protected:
    void start(const std::shared_ptr<AXWorkspaceApplicationMonitor>& monitor) {
        monitor->start(
            [this](std::int32_t pid) {
                EXPECT_TRUE(MainActor::isCurrent());
                reports.push_back(launch(pid));
            },
            [this](std::int32_t pid) {
                EXPECT_TRUE(MainActor::isCurrent());
                reports.push_back(terminate(pid));
            });
    }

    // Runs what is on the main queue now, and whatever that posts, until the queue is empty.
    static void drainMain() {
        while (MainQueue::shared().runOnce(0ns)) {
        }
    }

    // Lets the monitor finish everything it has started: a marker sent through the metadata
    // queue reaches the main queue after every event sent by the reads queued before it. Three
    // rounds cover the longest chain: a reconcile on the main queue, the reads it queues, and
    // the events they send back.
    static void settle(const std::shared_ptr<platform::SerialQueue>& queue) {
        for (int round = 0; round < 3; ++round) {
            auto arrived = std::make_shared<bool>(false);
            queue->async([arrived] { MainQueue::shared().async([arrived] { *arrived = true; }); });
            const auto deadline = platform::Deadline::after(10s);
            while (!*arrived && !deadline.hasPassed()) MainQueue::shared().runOnce(10ms);
            ASSERT_TRUE(*arrived);
        }
    }

    // Runs `body` in the main domain, then drops what the test posted but never ran.
    template <typename F> void onMain(F&& body) {
        MainActor::run([&] {
            body();
            drainMain();
        });
    }

    Reports reports;
};

class FakeWorkspaceMonitorTest : public MonitorTest {
protected:
    std::shared_ptr<FakeApplication> application(std::int32_t pid, bool finishedLaunching = true) {
        return FakeApplication::make({.pid = pid, .bundleIdentifier = "com.example." + std::to_string(pid),
                                      .finishedLaunching = finishedLaunching});
    }

    std::shared_ptr<FakeWorkspace> workspace = std::make_shared<FakeWorkspace>();
    std::shared_ptr<AXWorkspaceApplicationMonitor> monitor = std::make_shared<AXWorkspaceApplicationMonitor>(workspace);
    std::shared_ptr<platform::SerialQueue> queue = monitor->metadataQueue();
};

TEST_F(FakeWorkspaceMonitorTest, MadeStoppedWithItsOwnMetadataQueue) {
    onMain([&] {
        EXPECT_EQ(queue->label(), "Ulmark.workspace-application-metadata");
        EXPECT_TRUE(monitor->knownProcessIdentifiers().empty());
        EXPECT_EQ(workspace->listObserverCount(), 0);
        monitor->stop(); // harmless while stopped
        EXPECT_EQ(workspace->listObserverCount(), 0);
    });
}

TEST_F(FakeWorkspaceMonitorTest, ReportsNothingFromWithinStartAndTheFirstListOnALaterTurn) {
    workspace->setApplications({application(101)});
    onMain([&] {
        start(monitor);
        EXPECT_TRUE(reports.empty());
        EXPECT_EQ(workspace->listObserverCount(), 1);
        settle(queue);
        EXPECT_EQ(reports, Reports{launch(101)});
        EXPECT_EQ(monitor->knownProcessIdentifiers(), std::set<std::int32_t>{101});
    });
}

TEST_F(FakeWorkspaceMonitorTest, AnApplicationStillLaunchingIsReportedAgainWhenItHasFinished) {
    auto finished = application(101);
    auto launching = application(102, false);
    workspace->setApplications({finished, launching});
    onMain([&] {
        start(monitor);
        settle(queue);
        EXPECT_EQ(reports, (Reports{launch(101), launch(102)}));
        // Only the launching one is watched.
        EXPECT_EQ(finished->launchObserverCount(), 0);
        EXPECT_EQ(launching->launchObserverCount(), 1);

        // A change report that is not the end of the launch changes nothing, and neither does a
        // refresh while the launch goes on: the one watch stays.
        launching->setFinishedLaunching(false);
        workspace->setApplications({finished, launching});
        settle(queue);
        EXPECT_EQ(reports.size(), 2U);
        EXPECT_EQ(launching->launchObserverCount(), 1);

        launching->setFinishedLaunching(true);
        settle(queue);
        EXPECT_EQ(reports, (Reports{launch(101), launch(102), launch(102)}));
        EXPECT_EQ(launching->launchObserverCount(), 0);

        // Refreshes after that report nothing more.
        workspace->setApplications({finished, launching});
        settle(queue);
        EXPECT_EQ(reports.size(), 3U);
        EXPECT_EQ(launching->processIdentifierReads(), 3);
    });
}

TEST_F(FakeWorkspaceMonitorTest, ApplicationsGoneInOneChangeAreReportedInAscendingOrder) {
    auto a = application(303);
    auto b = application(101);
    auto c = application(202);
    auto stays = application(404);
    workspace->setApplications({a, b, c, stays});
    onMain([&] {
        start(monitor);
        settle(queue);
        reports.clear();
        workspace->setApplications({stays});
        settle(queue);
        EXPECT_EQ(reports, (Reports{terminate(101), terminate(202), terminate(303)}));
        EXPECT_EQ(monitor->knownProcessIdentifiers(), std::set<std::int32_t>{404});
    });
}

TEST_F(FakeWorkspaceMonitorTest, AnApplicationLeavingBeforeItsProcessIdWasConfirmedIsNotReported) {
    auto slow = application(101);
    slow->holdProcessIdentifierReads();
    workspace->setApplications({slow});
    onMain([&] {
        start(monitor);
        drainMain(); // the reconcile queues the read, which blocks inside the application
        ASSERT_TRUE(slow->waitUntilReadHeld());
        workspace->setApplications({});
        drainMain(); // the application is gone before its process id came back
        slow->releaseProcessIdentifierReads();
        settle(queue);
        EXPECT_TRUE(reports.empty());
        EXPECT_TRUE(monitor->knownProcessIdentifiers().empty());
    });
}

TEST_F(FakeWorkspaceMonitorTest, AProcessIdOfZeroOrLessEndsTheApplicationAndAValidOneRestartsIt) {
    auto app = application(101, false);
    auto neverValid = application(-1);
    workspace->setApplications({app, neverValid});
    onMain([&] {
        start(monitor);
        settle(queue);
        EXPECT_EQ(reports, Reports{launch(101)});
        EXPECT_EQ(app->launchObserverCount(), 1);

        app->setProcessIdentifier(0);
        workspace->setApplications({app, neverValid});
        settle(queue);
        EXPECT_EQ(reports, (Reports{launch(101), terminate(101)}));
        EXPECT_TRUE(monitor->knownProcessIdentifiers().empty());
        // The readiness watch is reset ...
        EXPECT_EQ(app->launchObserverCount(), 0);

        // ... so that a valid process id starts it again.
        app->setProcessIdentifier(105);
        workspace->setApplications({app, neverValid});
        settle(queue);
        EXPECT_EQ(app->launchObserverCount(), 1);
        app->setFinishedLaunching(true);
        settle(queue);
        EXPECT_EQ(reports, (Reports{launch(101), terminate(101), launch(105), launch(105)}));
        EXPECT_EQ(monitor->knownProcessIdentifiers(), std::set<std::int32_t>{105});
    });
}

TEST_F(FakeWorkspaceMonitorTest, AChangedProcessIdReplacesTheStoredOneSilently) {
    auto app = application(101);
    workspace->setApplications({app});
    onMain([&] {
        start(monitor);
        settle(queue);
        app->setProcessIdentifier(102);
        workspace->setApplications({app});
        settle(queue);
        EXPECT_EQ(reports, Reports{launch(101)});
        EXPECT_EQ(monitor->knownProcessIdentifiers(), std::set<std::int32_t>{102});
        workspace->setApplications({});
        settle(queue);
        EXPECT_EQ(reports, (Reports{launch(101), terminate(102)}));
    });
}

TEST_F(FakeWorkspaceMonitorTest, EveryChangeRefreshesEveryListedApplication) {
    auto a = application(101);
    auto b = application(102);
    workspace->setApplications({a});
    onMain([&] {
        start(monitor);
        settle(queue);
        workspace->setApplications({a, b});
        settle(queue);
        workspace->setApplications({b, a});
        settle(queue);
        EXPECT_EQ(a->processIdentifierReads(), 3);
        EXPECT_EQ(b->processIdentifierReads(), 2);
        EXPECT_EQ(reports, (Reports{launch(101), launch(102)}));
    });
}

TEST_F(FakeWorkspaceMonitorTest, StartingTwiceKeepsTheFirstCallbacks) {
    workspace->setApplications({application(101)});
    onMain([&] {
        start(monitor);
        Reports second;
        monitor->start([&second](std::int32_t pid) { second.push_back(launch(pid)); },
                       [&second](std::int32_t pid) { second.push_back(terminate(pid)); });
        EXPECT_EQ(workspace->listObserverCount(), 1);
        settle(queue);
        EXPECT_EQ(reports, Reports{launch(101)});
        EXPECT_TRUE(second.empty());
    });
}

TEST_F(FakeWorkspaceMonitorTest, WorkOfAStoppedSessionReportsNothing) {
    auto launching = application(101, false);
    workspace->setApplications({launching});
    onMain([&] {
        // A reconcile still queued when the session stops.
        start(monitor);
        monitor->stop();
        EXPECT_EQ(workspace->listObserverCount(), 0);
        settle(queue);
        EXPECT_TRUE(reports.empty());

        // Events already sent when the session stops, and a new session that reports afresh.
        start(monitor);
        drainMain();
        settle(queue);
        EXPECT_EQ(reports, Reports{launch(101)});
        launching->setFinishedLaunching(true); // queues the readiness check
        monitor->stop();
        EXPECT_TRUE(monitor->knownProcessIdentifiers().empty());
        settle(queue);
        EXPECT_EQ(reports, Reports{launch(101)});
        EXPECT_EQ(launching->launchObserverCount(), 0);
        // Stopping reported no termination.
        workspace->setApplications({});
        settle(queue);
        EXPECT_EQ(reports, Reports{launch(101)});
    });
}

TEST_F(FakeWorkspaceMonitorTest, ATerminationCallbackThatStopsEndsTheReconcile) {
    auto a = application(101);
    auto b = application(102);
    workspace->setApplications({a, b});
    onMain([&] {
        start(monitor);
        settle(queue);
        auto newcomer = application(103);
        monitor->stop();
        reports.clear();
        monitor->start([this](std::int32_t pid) { reports.push_back(launch(pid)); },
                       [this](std::int32_t pid) {
                           reports.push_back(terminate(pid));
                           monitor->stop();
                       });
        settle(queue);
        reports.clear();
        workspace->setApplications({newcomer});
        settle(queue);
        EXPECT_EQ(reports, Reports{terminate(101)});
        // No refresh was queued for the newcomer.
        EXPECT_EQ(newcomer->processIdentifierReads(), 0);
    });
}

TEST_F(FakeWorkspaceMonitorTest, TheListMayBeReportedFromAnyThread) {
    onMain([&] {
        start(monitor);
        settle(queue);
        platform::Task<void>::start([this] { workspace->setApplications({application(101)}); }).value();
        settle(queue);
        EXPECT_EQ(reports, Reports{launch(101)});
    });
}

TEST_F(FakeWorkspaceMonitorTest, ReleasingTheMonitorCancelsItsWork) {
    auto launching = application(101, false);
    workspace->setApplications({launching});
    onMain([&] {
        start(monitor);
        settle(queue);
        EXPECT_EQ(launching->launchObserverCount(), 1);
        monitor.reset();
        // The observation is invalidated on the metadata queue.
        queue->sync([] {});
        EXPECT_EQ(launching->launchObserverCount(), 0);
        EXPECT_EQ(workspace->listObserverCount(), 0);
        launching->setFinishedLaunching(true);
        drainMain();
        EXPECT_EQ(reports, Reports{launch(101)});
    });
}

// Against the simulated desktop: its workspace reports every change of the list on the thread
// that made it, and a pid may come back as a new process generation.
class SimulatedWorkspaceMonitorTest : public MonitorTest {
protected:
    platform::testing::Desktop desktop;
    std::shared_ptr<AXWorkspaceApplicationMonitor> monitor =
        std::make_shared<AXWorkspaceApplicationMonitor>(desktop.backends().workspace);
    std::shared_ptr<platform::SerialQueue> queue = monitor->metadataQueue();
};

TEST_F(SimulatedWorkspaceMonitorTest, LaunchQuitAndRelaunchUnderTheSamePid) {
    const auto editor = desktop.launch(platform::testing::editorApp());
    onMain([&] {
        start(monitor);
        settle(queue);
        EXPECT_EQ(reports, Reports{launch(editor)});

        const auto mixer = desktop.launch(platform::testing::mixerApp());
        settle(queue);
        EXPECT_EQ(reports, (Reports{launch(editor), launch(mixer)}));

        desktop.quit(editor);
        settle(queue);
        EXPECT_EQ(reports, (Reports{launch(editor), launch(mixer), terminate(editor)}));
        EXPECT_EQ(monitor->knownProcessIdentifiers(), std::set<std::int32_t>{mixer});

        // Quit and relaunch before the main queue turns: the two reconciles see the two lists.
        reports.clear();
        desktop.quit(mixer);
        auto again = platform::testing::mixerApp();
        again.pid = mixer;
        ASSERT_EQ(desktop.launch(again), mixer);
        settle(queue);
        EXPECT_EQ(reports, (Reports{terminate(mixer), launch(mixer)}));
        EXPECT_EQ(monitor->knownProcessIdentifiers(), std::set<std::int32_t>{mixer});

        // While stopped nothing is reported, not even for the generation that left; a new start
        // reports the generation listed then.
        reports.clear();
        monitor->stop();
        desktop.quit(mixer);
        const auto relaunched = desktop.launch(again);
        settle(queue);
        EXPECT_TRUE(reports.empty());
        start(monitor);
        settle(queue);
        EXPECT_EQ(reports, Reports{launch(relaunched)});
    });
}

TEST_F(SimulatedWorkspaceMonitorTest, AHungApplicationNeverHoldsTheMainThread) {
    auto slow = platform::testing::editorApp();
    slow.launchDelay = 1h; // still launching: its launch state is read
    const auto editor = desktop.launch(slow);
    desktop.setHung(editor, true);
    // Only the monitor holds its queue now, so releasing it would wait for a read that is
    // still running if the read did not hold the queue itself.
    std::weak_ptr<platform::SerialQueue> weakQueue = std::exchange(queue, nullptr);
    onMain([&] {
        start(monitor);
        drainMain();
        desktop.waitUntilBlocked(editor, 1);
        // The read of the launch state is held by the hang; the process id came first.
        const auto deadline = platform::Deadline::after(10s);
        while (reports.empty() && !deadline.hasPassed()) MainQueue::shared().runOnce(10ms);
        EXPECT_EQ(reports, Reports{launch(editor)});
        // Stopping and releasing the monitor do not wait for the held read.
        monitor->stop();
        monitor.reset();
        EXPECT_FALSE(weakQueue.expired());
    });
    // The read ends, finds its request cancelled and lets the queue go on its own thread.
    desktop.setHung(editor, false);
    EXPECT_EQ(reports, Reports{launch(editor)});
}

} // namespace
} // namespace ulmark
