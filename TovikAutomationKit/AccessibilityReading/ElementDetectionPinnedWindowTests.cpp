// The read-only lane pins one window and one process generation and proves both again around
// the read: a desktop that changes between two of its reads is never reported under the old
// receipt. The changes are made between two reads of the detection itself.

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <utility>

#include "Platform/Desktop/AXError.hpp"
#include "Platform/Desktop/CGWindowListBackend.hpp"
#include "Platform/Desktop/ValueBox.hpp"
#include "Platform/Desktop/WorkspaceBackend.hpp"
#include "TovikAutomationKit/ElementDetectionService/ElementDetectionService.hpp"
#include "TovikAutomationKit/ElementDetectionService/ElementDetectionTesting.hpp"

namespace tovik::automation {
namespace {

using platform::Rect;
using testing::observedChangeText;
using testing::staleText;
using testing::windowNotFoundCriteria;

// The simulated window server, counting its reads and running a step right before a chosen one.
class SteppedWindowList final : public platform::cg::WindowListBackend {
public:
    explicit SteppedWindowList(std::shared_ptr<platform::cg::WindowListBackend> inner) : inner_(std::move(inner)) {}

    std::optional<platform::Value> copyWindowInfo(std::uint32_t options, std::uint32_t relativeToWindow) override {
        const std::int64_t read = ++reads_;
        if (read == stepBefore_ && step_) {
            const std::function<void()> step = std::move(step_);
            step_ = nullptr;
            step();
        }
        return inner_->copyWindowInfo(options, relativeToWindow);
    }
    std::optional<std::int32_t> windowLevelForKey(std::int32_t key) override { return inner_->windowLevelForKey(key); }

    // Counts from the next read on.
    void restartCount() { reads_ = 0; }
    std::int64_t reads() const { return reads_; }
    // `step` runs once, right before the `read`-th read after the count restarts.
    void runBefore(std::int64_t read, std::function<void()> step) {
        restartCount();
        stepBefore_ = read;
        step_ = std::move(step);
    }

private:
    std::shared_ptr<platform::cg::WindowListBackend> inner_;
    std::atomic<std::int64_t> reads_ = 0;
    std::int64_t stepBefore_ = 0;
    std::function<void()> step_;
};

class ElementDetectionPinnedWindowTest : public testing::TextEditorDetectionTest {
protected:
    void SetUp() override {
        TextEditorDetectionTest::SetUp();
        platform::Backends stepped = desktop.backends();
        windowList = std::make_shared<SteppedWindowList>(stepped.windowList);
        stepped.windowList = windowList;
        steppedBackends = std::make_unique<platform::ScopedBackends>(std::move(stepped));
    }

    void TearDown() override {
        steppedBackends.reset();
        TextEditorDetectionTest::TearDown();
    }

    void moveDocumentTo(platform::Point origin) {
        ASSERT_EQ(desktop.backends().ax->setAttributeValue(*desktop.windowElement(documentID), "AXPosition",
                                                           platform::Value::box(platform::ValueBox::point(origin))),
                  platform::ax::error::success);
        ASSERT_EQ(desktop.windowFrame(documentID)->origin, origin);
    }

    void relaunch() {
        desktop.quit(pid);
        platform::sim::Desktop::AppSpec again = scene.apps.at(0).spec;
        again.pid = pid;
        ASSERT_EQ(desktop.launch(again), pid);
    }

    std::shared_ptr<SteppedWindowList> windowList;
    std::unique_ptr<platform::ScopedBackends> steppedBackends;
    const Rect documentBounds = Rect(100, 80, 640, 480);
};

// A requested window is read four ways before its tree: twice for the captured receipt, once to
// validate it and once more for its bounds. A move before any one of them refuses the pin.
TEST_F(ElementDetectionPinnedWindowTest, AWindowThatMovesWhileItIsPinnedIsRefusedAtTheReadThatSawIt) {
    const auto application = platform::workspace::backend()->runningApplication(pid);
    WindowContext requested = byProcess(pid);
    requested.windowID = documentID;
    requested.windowBounds = documentBounds;
    const auto identity = ElementDetectionService::resolvedApplicationIdentity(*application, requested, true);

    windowList->restartCount();
    const std::optional<WindowContext> undisturbed =
        ElementDetectionService::readOnlyWindowContext(*application, requested, identity);
    ASSERT_TRUE(undisturbed.has_value());
    EXPECT_EQ(undisturbed->windowMutationIdentity,
              (WindowMutationIdentity{documentID, pid, generation, documentBounds, false}));
    const std::int64_t reads = windowList->reads();
    ASSERT_GE(reads, 4);

    const std::string finalReadText = "Exact observation window changed before its process-generation receipt was captured";
    const std::set<std::string> earlierTexts = {
        "AX-only observation could not capture an exact process-generation, window, and bounds receipt",
        "Exact capture-time window receipt changed before AX traversal"};
    std::set<std::string> seen;
    for (std::int64_t read = 1; read <= reads; ++read) {
        windowList->runBefore(read, [this] { moveDocumentTo({140, 80}); });
        const std::string text = staleText(
            [&] { ElementDetectionService::readOnlyWindowContext(*application, requested, identity); });
        if (read == reads)
            EXPECT_EQ(text, finalReadText);
        else
            EXPECT_TRUE(earlierTexts.contains(text)) << "moved before read " << read << ": " << text;
        seen.insert(text);
        moveDocumentTo(documentBounds.origin);
    }
    seen.erase(finalReadText);
    EXPECT_EQ(seen, earlierTexts);
}

// After the pin, the lane proves once more that the window is the target's before reading it.
TEST_F(ElementDetectionPinnedWindowTest, AWindowClosedRightAfterItWasPinnedIsNotRead) {
    const auto service = makeService();
    readLog->script = [](const DetachedAXObservationRequest& request) {
        DetachedAXObservationResult result;
        result.windowID = request.windowID;
        result.windowTitle = request.windowTitle.value_or("");
        return result;
    };
    windowList->restartCount();
    service->detectElements({}, "S", byProcess(pid));
    // With the worker scripted, the ownership proof is the detection's last window-server read.
    const std::int64_t ownershipRead = windowList->reads();
    ASSERT_EQ(readLog->requests.size(), 1u);
    cache->removeAll();

    windowList->runBefore(ownershipRead, [this] { desktop.closeWindow(documentID); });
    EXPECT_EQ(windowNotFoundCriteria([&] { service->detectElements({}, "S", byProcess(pid)); }),
              "window id " + std::to_string(documentID) + " owned by TextEditor");
    EXPECT_EQ(readLog->requests.size(), 1u);
}

// A cache hit skips the worker, not the proof that the generation read first is still the
// process's: a relaunch under the same pid while the cached entry is looked up is refused.
TEST_F(ElementDetectionPinnedWindowTest, ARelaunchDuringACacheHitIsRefusedByTheGenerationReCheck) {
    auto cacheClock = std::make_shared<std::function<void()>>();
    auto steppingCache = std::make_shared<ElementDetectionCache>(
        ElementDetectionService::cacheTimeToLive, [now = wallNow, cacheClock] {
            if (*cacheClock) {
                const std::function<void()> step = std::move(*cacheClock);
                *cacheClock = nullptr;
                step();
            }
            return *now;
        });
    const auto cachingService = std::make_shared<ElementDetectionService>(snapshots, makeApplicationService(),
                                                                          steppingCache, runner(), manifestRoot.path());
    ASSERT_EQ(cachingService->detectElements({}, "S", byProcess(pid)).metadata.method, "Ulmark");
    const std::size_t walks = readLog->requests.size();
    *cacheClock = [this] { relaunch(); };
    EXPECT_EQ(observedChangeText([&] { cachingService->detectElements({}, "S", byProcess(pid)); }),
              "Application PID " + std::to_string(pid) +
                  " quit or was restarted during the read; nothing was changed. List the running applications "
                  "again (`apps`) and retry with the target it gives.");
    EXPECT_FALSE(*cacheClock) << "the cached entry was never looked up";
    EXPECT_EQ(readLog->requests.size(), walks);
}

} // namespace
} // namespace tovik::automation
