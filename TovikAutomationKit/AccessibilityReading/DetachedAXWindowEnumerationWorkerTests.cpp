#include "TovikAutomationKit/AccessibilityReading/DetachedAXWindowEnumerationWorker.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <mutex>
#include <string>
#include <vector>

#include "Platform/Desktop/AXError.hpp"
#include "Platform/Desktop/Backends.hpp"
#include "Platform/Testing/ForwardingAXBackend.hpp"
#include "Platform/Testing/SimDesktopSupport.hpp"
#include "TovikAutomationKit/AccessibilityReading/ManualDetectionClock.hpp"
#include "TovikAutomationKit/AutomationVocabulary/SystemIdentityResolver.hpp"
#include "TovikFoundation/SharedVocabulary/TovikError.hpp"

namespace tovik::automation {
namespace {

using namespace std::chrono_literals;
using platform::Rect;
using platform::sim::AttributeFault;
using platform::sim::BatchFault;
using platform::testing::Desktop;
namespace axe = platform::ax::error;

// Records the messaging time-outs set around each call that waits on an application, and runs
// a test's hook before the descriptor batch of a window.
class RecordingAXBackend final : public platform::testing::ForwardingAXBackend {
public:
    using ForwardingAXBackend::ForwardingAXBackend;

    std::int32_t setMessagingTimeout(const platform::ax::ElementRef& element, float seconds) override {
        record("timeout " + std::to_string(seconds));
        return ForwardingAXBackend::setMessagingTimeout(element, seconds);
    }
    platform::ax::AttributeRead copyAttributeValue(const platform::ax::ElementRef& element,
                                                   std::string_view attribute) override {
        record("copy " + std::string(attribute));
        if (windowsAnswer && attribute == "AXWindows")
            return *windowsAnswer;
        return ForwardingAXBackend::copyAttributeValue(element, attribute);
    }
    platform::ax::Result<platform::Value::Array> copyMultipleAttributeValues(const platform::ax::ElementRef& element,
                                                                             const std::vector<std::string>& attributes,
                                                                             std::uint32_t options) override {
        record("batch");
        if (beforeBatch)
            beforeBatch();
        return ForwardingAXBackend::copyMultipleAttributeValues(element, attributes, options);
    }
    platform::ax::Result<std::uint32_t> getWindow(const platform::ax::ElementRef& element) override {
        record("window");
        return ForwardingAXBackend::getWindow(element);
    }

    void clear() {
        std::lock_guard lock(mutex_);
        calls_.clear();
    }
    std::vector<std::string> calls() const {
        std::lock_guard lock(mutex_);
        return calls_;
    }

    std::function<void()> beforeBatch;
    std::optional<platform::ax::AttributeRead> windowsAnswer;

private:
    void record(std::string call) {
        std::lock_guard lock(mutex_);
        calls_.push_back(std::move(call));
    }
    mutable std::mutex mutex_;
    std::vector<std::string> calls_;
};

Desktop::WindowSpec window(std::string name, Rect frame) {
    Desktop::WindowSpec spec;
    spec.name = name;
    spec.title = std::move(name);
    spec.frame = frame;
    return spec;
}

class DetachedAXWindowEnumerationWorkerTest : public ::testing::Test {
protected:
    void SetUp() override {
        Desktop::AppSpec app;
        app.name = "Shelf";
        app.windows = {window("One", Rect(10, 20, 300, 200)), window("Two", Rect(40, 50, 320, 240)),
                       window("Three", Rect(70, 80, 340, 260))};
        pid = desktop.launch(app);
        generation = *SystemIdentityResolver::processStartIdentity(pid);
    }

    DetachedAXWindowEnumerationRequest request(double timeout = 30, std::int64_t maximum = 100) const {
        return {pid, generation, timeout, maximum};
    }
    platform::ax::ElementRef windowElement(const std::string& name) const {
        return *desktop.windowElement(*desktop.windowID(pid, name));
    }
    std::int64_t id(const std::string& name) const { return *desktop.windowID(pid, name); }
    platform::ax::ElementRef application() const { return platform::ax::backend()->createApplication(pid); }

    Desktop desktop;
    std::shared_ptr<RecordingAXBackend> recorder = [this] {
        return std::make_shared<RecordingAXBackend>(desktop.backends().ax);
    }();
    platform::ScopedBackends backends = platform::ScopedBackends([this] {
        auto seams = desktop.backends();
        seams.ax = recorder;
        return seams;
    }());
    std::int32_t pid = 0;
    std::uint64_t generation = 0;
};

TEST_F(DetachedAXWindowEnumerationWorkerTest, ReadsEveryWindowInListOrderUnderBracketedTimeouts) {
    const DetachedAXWindowEnumerationResult result = DetachedAXWindowEnumerationWorker::enumerate(request());

    ASSERT_EQ(result.descriptors.size(), 3u);
    EXPECT_EQ(result.descriptors[0], (DetachedAXWindowDescriptor{id("One"), "One", Rect(10, 20, 300, 200), true,
                                                                 "AXStandardWindow", false}));
    EXPECT_EQ(result.descriptors[1].title, "Two");
    EXPECT_EQ(result.descriptors[1].windowID, id("Two"));
    EXPECT_EQ(result.descriptors[1].bounds, Rect(40, 50, 320, 240));
    EXPECT_FALSE(result.descriptors[1].isMainWindow);
    EXPECT_EQ(result.descriptors[2].title, "Three");
    EXPECT_EQ(result.focusedWindowID, id("One"));
    EXPECT_FALSE(result.timedOut);
    EXPECT_FALSE(result.incomplete);
    EXPECT_EQ(result.reportedWindowCount, 3);

    // Every waiting call sits between its own time-out (the time left, at most 0.2 s) and the
    // reset to the default.
    const std::vector<std::string> calls = recorder->calls();
    ASSERT_FALSE(calls.empty());
    for (std::size_t index = 0; index < calls.size(); ++index) {
        if (calls[index].starts_with("timeout"))
            continue;
        ASSERT_GT(index, 0u);
        ASSERT_LT(index + 1, calls.size());
        EXPECT_EQ(calls[index - 1], "timeout " + std::to_string(0.2f)) << calls[index];
        EXPECT_EQ(calls[index + 1], "timeout " + std::to_string(0.0f)) << calls[index];
    }
}

// The messaging time-out is the time left in single precision, held to 0.001…0.2 seconds; a
// budget of nothing returns at once without a call.
TEST_F(DetachedAXWindowEnumerationWorkerTest, MessagingTimeoutFollowsTheBudget) {
    const auto clock = std::make_shared<ManualDetectionClock>();
    for (const auto& [budget, timeout] : {std::pair{0.05, 0.05f}, {0.0004, 0.001f}, {7.0, 0.2f}}) {
        DetachedAXWindowEnumerationWorker::enumerate(request(budget), clock);
        EXPECT_EQ(recorder->calls().front(), "timeout " + std::to_string(timeout)) << budget;
        recorder->clear();
    }
    recorder->clear();
    for (const double budget : {0.0, -1.0, std::nan("")}) {
        const DetachedAXWindowEnumerationResult result = DetachedAXWindowEnumerationWorker::enumerate(request(budget), clock);
        EXPECT_EQ(result, (DetachedAXWindowEnumerationResult{{}, std::nullopt, true, true, 0})) << budget;
    }
    EXPECT_TRUE(recorder->calls().empty());
}

// A negative maximum reads no window, as 0 does; a truncated read is incomplete.
TEST_F(DetachedAXWindowEnumerationWorkerTest, MaximumWindowCountCapsTheReadRange) {
    struct Case {
        std::int64_t maximum;
        std::size_t read;
        bool incomplete;
    };
    for (const Case& c : {Case{-5, 0, true}, Case{0, 0, true}, Case{2, 2, true}, Case{3, 3, false}, Case{100, 3, false}}) {
        const DetachedAXWindowEnumerationResult result = DetachedAXWindowEnumerationWorker::enumerate(request(30, c.maximum));
        EXPECT_EQ(result.descriptors.size(), c.read) << c.maximum;
        EXPECT_EQ(result.incomplete, c.incomplete) << c.maximum;
        EXPECT_EQ(result.reportedWindowCount, 3) << c.maximum;
        EXPECT_EQ(result.focusedWindowID, id("One")) << c.maximum;
    }
}

TEST_F(DetachedAXWindowEnumerationWorkerTest, UnreadableWindowListIsCompleteOnlyWithoutValue) {
    for (const auto& [code, incomplete] : {std::pair{axe::noValue, false}, {axe::failure, true}, {axe::cannotComplete, true}}) {
        desktop.setAttributeFault(application(), "AXWindows", AttributeFault::error(code));
        const DetachedAXWindowEnumerationResult result = DetachedAXWindowEnumerationWorker::enumerate(request());
        EXPECT_EQ(result, (DetachedAXWindowEnumerationResult{{}, std::nullopt, false, incomplete, 0})) << code;
    }
    // A list holding something other than elements is no window list.
    desktop.setAttributeFault(application(), "AXWindows", std::nullopt);
    for (const std::optional<platform::Value>& answer :
         {std::optional<platform::Value>(platform::Value::array({platform::Value::string("One")})),
          std::optional<platform::Value>(platform::Value::string("One")), std::optional<platform::Value>()}) {
        recorder->windowsAnswer = platform::ax::AttributeRead{axe::success, answer};
        EXPECT_EQ(DetachedAXWindowEnumerationWorker::enumerate(request()),
                  (DetachedAXWindowEnumerationResult{{}, std::nullopt, false, true, 0}));
    }
}

TEST_F(DetachedAXWindowEnumerationWorkerTest, FocusedWindowAbsenceIsBenignAndItsFailureIsNot) {
    for (const auto& [code, incomplete] : {std::pair{axe::noValue, false}, {axe::attributeUnsupported, false}, {axe::failure, true}}) {
        desktop.setAttributeFault(application(), "AXFocusedWindow", AttributeFault::error(code));
        const DetachedAXWindowEnumerationResult result = DetachedAXWindowEnumerationWorker::enumerate(request());
        EXPECT_EQ(result.focusedWindowID, std::nullopt) << code;
        EXPECT_EQ(result.incomplete, incomplete) << code;
        EXPECT_EQ(result.descriptors.size(), 3u) << code;
    }
    desktop.setAttributeFault(application(), "AXFocusedWindow", std::nullopt);
    desktop.setWindowNumberFault(windowElement("One"), axe::failure);
    const DetachedAXWindowEnumerationResult result = DetachedAXWindowEnumerationWorker::enumerate(request());
    EXPECT_EQ(result.focusedWindowID, std::nullopt);
    EXPECT_TRUE(result.incomplete);
}

// What each kind of unreadable window attribute does to the descriptor and the completeness.
TEST_F(DetachedAXWindowEnumerationWorkerTest, WindowAttributeFaultsShapeTheDescriptor) {
    const platform::ax::ElementRef two = windowElement("Two");

    desktop.setAttributeFault(two, "AXTitle", AttributeFault::error(axe::noValue));
    desktop.setAttributeFault(two, "AXSize", AttributeFault::errorBox(axe::attributeUnsupported));
    desktop.setAttributeFault(two, "AXMinimized", AttributeFault::errorBox(axe::noValue));
    auto result = DetachedAXWindowEnumerationWorker::enumerate(request());
    ASSERT_EQ(result.descriptors.size(), 3u);
    EXPECT_EQ(result.descriptors[1], (DetachedAXWindowDescriptor{id("Two"), "", std::nullopt, false, "AXStandardWindow",
                                                                 std::nullopt}));
    EXPECT_FALSE(result.incomplete);

    // An unexpected error in a batch slot (or one whose code cannot be read) loses the window.
    for (const AttributeFault fault : {AttributeFault::errorBox(axe::failure), AttributeFault::unreadableErrorBox()}) {
        desktop.setAttributeFault(two, "AXSize", fault);
        result = DetachedAXWindowEnumerationWorker::enumerate(request());
        ASSERT_EQ(result.descriptors.size(), 2u);
        EXPECT_EQ(result.descriptors[1].title, "Three");
        EXPECT_TRUE(result.incomplete);
        EXPECT_FALSE(result.timedOut);
    }
    desktop.setAttributeFault(two, "AXSize", std::nullopt);

    // A failed id read keeps the window without an id; an absent one is no failure.
    for (const auto& [code, incomplete] : {std::pair{axe::attributeUnsupported, false}, {axe::cannotComplete, true}}) {
        desktop.setWindowNumberFault(two, code);
        result = DetachedAXWindowEnumerationWorker::enumerate(request());
        ASSERT_EQ(result.descriptors.size(), 3u);
        EXPECT_EQ(result.descriptors[1].windowID, std::nullopt) << code;
        EXPECT_EQ(result.incomplete, incomplete) << code;
    }
}

// A refused batch falls back to single reads, whose benign errors are absences and whose other
// errors lose the window.
TEST_F(DetachedAXWindowEnumerationWorkerTest, RefusedBatchFallsBackToSingleReads) {
    desktop.setBatchFault(pid, "AXTitle", BatchFault{axe::attributeUnsupported, BatchFault::Values::none});
    desktop.setAttributeFault(windowElement("Three"), "AXSubrole", AttributeFault::error(axe::noValue));
    auto result = DetachedAXWindowEnumerationWorker::enumerate(request());
    ASSERT_EQ(result.descriptors.size(), 3u);
    EXPECT_EQ(result.descriptors[0], (DetachedAXWindowDescriptor{id("One"), "One", Rect(10, 20, 300, 200), true,
                                                                 "AXStandardWindow", false}));
    EXPECT_EQ(result.descriptors[2].subrole, std::nullopt);
    EXPECT_FALSE(result.incomplete);
    const std::vector<std::string> calls = recorder->calls();
    EXPECT_NE(std::ranges::find(calls, "copy AXMain"), calls.end());

    desktop.setAttributeFault(windowElement("Three"), "AXPosition", AttributeFault::error(axe::failure));
    result = DetachedAXWindowEnumerationWorker::enumerate(request());
    EXPECT_EQ(result.descriptors.size(), 2u);
    EXPECT_TRUE(result.incomplete);

    // A short batch is read again attribute by attribute.
    desktop.setBatchFault(pid, "AXTitle", BatchFault{axe::success, BatchFault::Values::oneShort});
    desktop.setAttributeFault(windowElement("Three"), "AXPosition", std::nullopt);
    result = DetachedAXWindowEnumerationWorker::enumerate(request());
    EXPECT_EQ(result.descriptors.size(), 3u);
    EXPECT_FALSE(result.incomplete);

    // Any other batch error loses the window.
    desktop.setBatchFault(pid, "AXTitle", BatchFault{axe::cannotComplete, BatchFault::Values::none});
    result = DetachedAXWindowEnumerationWorker::enumerate(request());
    EXPECT_TRUE(result.descriptors.empty());
    EXPECT_TRUE(result.incomplete);
    EXPECT_EQ(result.reportedWindowCount, 3);
}

TEST_F(DetachedAXWindowEnumerationWorkerTest, AnotherProcessesWindowIsSkipped) {
    Desktop::AppSpec other;
    other.windows = {window("Foreign", Rect(0, 0, 100, 100))};
    const std::int32_t otherPid = desktop.launch(other);
    desktop.setAdditionalWindows(pid, {*desktop.windowElement(*desktop.windowID(otherPid, "Foreign"))});
    const DetachedAXWindowEnumerationResult result = DetachedAXWindowEnumerationWorker::enumerate(request());
    EXPECT_EQ(result.reportedWindowCount, 4);
    ASSERT_EQ(result.descriptors.size(), 3u);
    for (const DetachedAXWindowDescriptor& descriptor : result.descriptors)
        EXPECT_NE(descriptor.title, "Foreign");
    EXPECT_TRUE(result.incomplete);
}

// The deadline passing while a window is read stops the read before the next window.
TEST_F(DetachedAXWindowEnumerationWorkerTest, DeadlineStopsTheReadBetweenWindows) {
    const auto clock = std::make_shared<ManualDetectionClock>();
    recorder->beforeBatch = [clock] { clock->advance(1s); };
    const DetachedAXWindowEnumerationResult result = DetachedAXWindowEnumerationWorker::enumerate(request(1.0), clock);
    EXPECT_TRUE(result.timedOut);
    // The first window is kept, its id read failed for want of time.
    ASSERT_EQ(result.descriptors.size(), 1u);
    EXPECT_EQ(result.descriptors[0].title, "One");
    EXPECT_EQ(result.descriptors[0].windowID, std::nullopt);
    EXPECT_TRUE(result.incomplete);
    EXPECT_EQ(result.reportedWindowCount, 3);
}

TEST_F(DetachedAXWindowEnumerationWorkerTest, ChangedGenerationThrowsEvenAfterWindowsWereRead) {
    const auto expectStale = [&](const DetachedAXWindowEnumerationRequest& stale) {
        try {
            DetachedAXWindowEnumerationWorker::enumerate(stale);
            FAIL() << "no generation error";
        } catch (const TovikError& error) {
            EXPECT_EQ(error, TovikError::snapshotStale("Target PID " + std::to_string(stale.processIdentifier) +
                                                       " changed process generation during window enumeration"));
        }
    };
    expectStale({pid, generation + 1, 30, 100});

    // Relaunched under the same pid while the first window is read.
    bool relaunched = false;
    recorder->beforeBatch = [&] {
        if (relaunched)
            return;
        relaunched = true;
        desktop.quit(pid);
        Desktop::AppSpec again;
        again.pid = pid;
        again.windows = {window("One", Rect(10, 20, 300, 200))};
        desktop.launch(again);
    };
    expectStale(request());
    EXPECT_TRUE(relaunched);
}

} // namespace
} // namespace tovik::automation
