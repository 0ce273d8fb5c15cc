// The budgeted lane reads of dialogs and the default readers, on the simulated desktop.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Core/Concurrency/Cancellation.hpp"
#include "Platform/Core/Concurrency/Latch.hpp"
#include "Platform/Core/Concurrency/MainActor.hpp"
#include "Platform/Core/Concurrency/Task.hpp"
#include "Platform/Desktop/AXError.hpp"
#include "Platform/Desktop/Backends.hpp"
#include "Platform/Sim/Desktop.hpp"
#include "Platform/Testing/ForwardingAXBackend.hpp"
#include "TovikAutomationKit/AutomationVocabulary/DesktopOperationDeadline.hpp"
#include "TovikAutomationKit/DialogLocation/DialogAXReadRunner.hpp"
#include "TovikAutomationKit/DialogLocation/DialogDiscoveryReaders.hpp"
#include "TovikAutomationKit/DialogLocation/DialogHierarchyReader.hpp"
#include "TovikAutomationKit/DialogLocation/DialogMetadataReader.hpp"
#include "TovikAutomationKit/AccessibilityReading/ElementDetectionTimeoutRunner.hpp"
#include "TovikAutomationKit/AccessibilityReading/ManualDetectionClock.hpp"
#include "TovikAutomationKit/AutomationVocabulary/SystemIdentityResolver.hpp"
#include "TovikFoundation/SharedVocabulary/DesktopActionFailure.hpp"
#include "TovikFoundation/SharedVocabulary/TovikError.hpp"
#include "Ulmark/AccessibilityElementCore/AXTimeoutConfiguration.hpp"

namespace tovik::automation {
namespace dialog_discovery_readers_tests {
namespace {

using platform::Rect;
using platform::Value;
using platform::sim::AttributeFault;
using platform::sim::Desktop;
namespace code = platform::ax::error;

const std::string kIncomplete = "Dialog hierarchy classification or children could not be read completely.";

Desktop::AppSpec alertApp() {
    Desktop::WindowSpec sheet{.name = "sheet", .title = "Replace?", .frame = Rect(10, 10, 200, 100)};
    sheet.chrome = false;
    sheet.children = {
        {.name = "replace", .role = "AXButton", .title = "Replace", .frame = Rect(5, 5, 60, 20)}};
    Desktop::WindowSpec window{.name = "main", .title = "Report", .frame = Rect(0, 0, 500, 400)};
    window.chrome = false;
    window.children = {{.name = "cancel",
                        .role = "AXButton",
                        .title = "Cancel",
                        .frame = Rect(5, 5, 60, 20),
                        .actions = {{"AXPress", {}}}},
                       {.name = "plain",
                        .role = "AXStaticText",
                        .frame = Rect(5, 40, 60, 20),
                        .value = Value::string("Replace the file?")}};
    window.sheets = {sheet};
    return Desktop::AppSpec{.bundleIdentifier = "com.example.report", .name = "Report", .windows = {window}};
}

// The message of the TovikError `fn` throws; "ok" when it throws none.
template <typename F> std::string readerFailure(F&& fn) {
    try {
        fn();
    } catch (const TovikError& error) {
        return error.localizedDescription();
    }
    return "ok";
}

class DialogLaneReads : public ::testing::Test {
protected:
    void SetUp() override {
        pid = desktop.launch(alertApp());
        owner = ApplicationProcessIdentity{pid, *SystemIdentityResolver::processStartIdentity(pid)};
    }
    void TearDown() override {
        desktop.setHung(pid, false);
        // Queued behind anything still on the lane, so the lane is idle once it answers.
        ElementDetectionTimeoutRunner::runDetached(pid, owner.processStartIdentity, 30.0, std::nullopt,
                                                   [] { return 0; });
    }

    ulmark::Element el(const std::string& name) const { return ulmark::Element(*desktop.element(pid, name)); }
    ulmark::Element window() const {
        return ulmark::Element(*desktop.windowElement(*desktop.windowID(pid, "main")));
    }
    static DialogOperationDeadline budget(double seconds = 20) {
        return DialogOperationDeadline::bounded(seconds, "dialog hierarchy discovery");
    }

    Desktop desktop;
    platform::ScopedBackends backends{desktop.backends()};
    std::int32_t pid = 0;
    ApplicationProcessIdentity owner;
};

TEST_F(DialogLaneReads, TheHierarchyReadListsSheetsFirstOnceAndFailsOnAnythingIncomplete) {
    const DialogHierarchyNode node = DialogHierarchyReader::read(window(), owner, budget());
    EXPECT_EQ(node.evidence.role, "AXWindow");
    EXPECT_EQ(node.evidence.title, "Report");
    const ulmark::Element sheet(*desktop.windowElement(*desktop.windowID(pid, "sheet")));
    ASSERT_FALSE(node.children.empty());
    EXPECT_EQ(node.children.front(), sheet);
    EXPECT_EQ(std::count(node.children.begin(), node.children.end(), sheet), 1);

    desktop.setAttribute(el("cancel").underlyingElement, "AXRole", Value::string(""));
    EXPECT_EQ(readerFailure([&] { DialogHierarchyReader::read(el("cancel"), owner, budget()); }),
              kIncomplete);
    desktop.setAttributeFault(window().underlyingElement, "AXChildren",
                              AttributeFault::error(code::cannotComplete));
    EXPECT_EQ(readerFailure([&] { DialogHierarchyReader::read(window(), owner, budget()); }), kIncomplete);
    EXPECT_EQ(readerFailure([&] { DialogHierarchyReader::read(window(), owner, budget(1e-300)); }),
              "Operation timed out: Operation 'dialog hierarchy discovery' timed out after 0 seconds");
}

TEST_F(DialogLaneReads, AHungReadKeepsItsLaneAndTheNextReadOfThatGenerationTimesOutAtOnce) {
    desktop.setHung(pid, true);
    auto first = platform::Task<std::string>::detached([this]() -> std::string {
        try {
            return readerFailure([&] { DialogHierarchyReader::read(window(), owner, budget(30)); });
        } catch (const platform::CancellationError&) {
            return "cancelled";
        }
    });
    desktop.waitUntilBlocked(pid, 1);
    EXPECT_EQ(readerFailure([&] { DialogMetadataReader::read(window(), owner, budget(30)); }),
              "Operation timed out: Operation 'dialog hierarchy discovery' timed out after 30 seconds");
    first.cancel();
    EXPECT_EQ(first.value(), "cancelled");
}

TEST_F(DialogLaneReads, MetadataIsLenientAndCapsEveryChildListAt50000) {
    const DialogElements elements = DialogMetadataReader::read(window(), owner, budget());
    EXPECT_EQ(elements.dialogInfo.title, "Report");
    std::vector<std::string> titles;
    for (const auto& button : elements.buttons)
        titles.push_back(button.title);
    EXPECT_NE(std::find(titles.begin(), titles.end(), "Cancel"), titles.end());
    EXPECT_EQ(elements.staticTexts, std::vector<std::string>{"Replace the file?"});

    // A fake element listing 60,000 groups: only the first 50,000 are read.
    const platform::ax::ElementRef root = platform::ax::ElementRef::node(pid, 1, 1);
    Value::Array groups;
    for (std::uint64_t index = 0; index < 60000; ++index)
        groups.push_back(Value::element(platform::ax::ElementRef::node(pid, 100 + index, 1)));
    const Value children = Value::array(groups);
    const auto copy = [root, children](const platform::ax::ElementRef& element,
                                       const std::string& attribute) {
        if (element == root && attribute == "AXChildren")
            return platform::ax::AttributeRead{code::success, children};
        if (attribute == "AXRole")
            return platform::ax::AttributeRead{code::success,
                                               Value::string(element == root ? "AXSheet" : "AXGroup")};
        return platform::ax::AttributeRead{code::noValue, std::nullopt};
    };
    // Fifty thousand reads take a sanitizer build under load longer than the usual budget; the
    // cap, not the budget, is what this read is about.
    const DialogElements capped = DialogMetadataReader::read(ulmark::Element(root), owner, budget(600), copy);
    EXPECT_EQ(capped.otherElements.size(), 50000U);
    EXPECT_EQ(capped.dialogInfo.title, "Untitled Dialog");
}

TEST_F(DialogLaneReads, DefaultReadersReportWhatTheyCouldNotReadInsteadOfFailing) {
    EXPECT_EQ(DialogDiscoveryReaders::defaultWindows(pid).elements.size(), 1U);
    desktop.setAttributeFault(platform::ax::backend()->createApplication(pid), "AXWindows",
                              AttributeFault::error(code::noValue));
    const auto none = DialogDiscoveryReaders::defaultWindows(pid);
    EXPECT_TRUE(none.readable);
    EXPECT_TRUE(none.elements.empty());
    desktop.setAttributeFault(platform::ax::backend()->createApplication(pid), "AXWindows",
                              AttributeFault::error(code::cannotComplete));
    EXPECT_FALSE(DialogDiscoveryReaders::defaultWindows(pid).readable);

    EXPECT_EQ(DialogDiscoveryReaders::defaultSupportsPress(el("cancel")), true);
    EXPECT_EQ(DialogDiscoveryReaders::defaultSupportsPress(el("plain")), false);
    desktop.setActionNamesFault(el("cancel").underlyingElement, code::cannotComplete);
    EXPECT_EQ(DialogDiscoveryReaders::defaultSupportsPress(el("cancel")), std::nullopt);

    EXPECT_TRUE(DialogDiscoveryReaders::defaultClassificationReadable(el("cancel")));
    desktop.setAttributeFault(el("cancel").underlyingElement, "AXSubrole",
                              AttributeFault::error(code::attributeUnsupported));
    EXPECT_TRUE(DialogDiscoveryReaders::defaultClassificationReadable(el("cancel")));
    desktop.setAttributeFault(el("cancel").underlyingElement, "AXSubrole",
                              AttributeFault::error(code::cannotComplete));
    EXPECT_FALSE(DialogDiscoveryReaders::defaultClassificationReadable(el("cancel")));

    const auto receipt = platform::MainActor::run([&] {
        return DialogDiscoveryReaders::defaultWindowReceipt(
            window(), *DialogDiscoveryReaders::defaultCurrentApplication(pid), 3);
    });
    ASSERT_TRUE(receipt);
    EXPECT_EQ(receipt->windowID, *desktop.windowID(pid, "main"));
    EXPECT_EQ(receipt->index, 3);
    ASSERT_TRUE(receipt->mutationIdentity);
    EXPECT_EQ(receipt->mutationIdentity->ownerProcessStartIdentity, owner.processStartIdentity);
}

TEST_F(DialogLaneReads, AnApplicationWithoutNameOrBundleIsNamedByItsProcess) {
    const std::int32_t anonymous = desktop.launch(Desktop::AppSpec{});
    const auto info = DialogDiscoveryReaders::defaultCurrentApplication(anonymous);
    ASSERT_TRUE(info);
    EXPECT_EQ(info->name, "PID:" + std::to_string(anonymous));
    EXPECT_EQ(info->activationPolicy, ServiceApplicationActivationPolicy::regular);
    EXPECT_FALSE(DialogDiscoveryReaders::defaultCurrentApplication(4999));
}

TEST_F(DialogLaneReads, TheFocusProbesLeaveTheProcessWideTimeOutAsTheyFoundIt) {
    ulmark::AXTimeoutConfiguration::setGlobalTimeout(10.0F);
    desktop.activate(pid);
    EXPECT_TRUE(DialogDiscoveryReaders::defaultFocusedOwners().count(pid) != 0);
    desktop.setLatency(pid, std::chrono::milliseconds(200));
    const auto read = platform::ax::backend()->copyAttributeValue(
        platform::ax::backend()->createApplication(pid), "AXRole");
    EXPECT_EQ(read.error, code::success);
    desktop.setLatency(pid, std::chrono::nanoseconds::zero());
}

// The window element reports a frame one point wider than the window server's.
class WidenedWindowAX final : public platform::testing::ForwardingAXBackend {
public:
    WidenedWindowAX(std::shared_ptr<platform::ax::Backend> inner, platform::ax::ElementRef window)
        : ForwardingAXBackend(std::move(inner)), window_(std::move(window)) {}
    platform::ax::AttributeRead copyAttributeValue(const platform::ax::ElementRef& element,
                                                   std::string_view attribute) override {
        auto read = inner_->copyAttributeValue(element, attribute);
        if (element == window_ && attribute == "AXSize" && read.value)
            if (const auto* box = read.value->boxValue())
                if (const auto size = box->sizeValue())
                    read.value = Value::box(platform::ValueBox::size({size->width + 1, size->height}));
        return read;
    }

private:
    platform::ax::ElementRef window_;
};

TEST_F(DialogLaneReads, AWindowWhoseFrameIsOnePointOffTheWindowServersHasNoReceipt) {
    const auto application = *DialogDiscoveryReaders::defaultCurrentApplication(pid);
    platform::Backends widened = desktop.backends();
    widened.ax = std::make_shared<WidenedWindowAX>(widened.ax, window().underlyingElement);
    const platform::ScopedBackends scoped(widened);
    EXPECT_EQ(platform::MainActor::run(
                  [&] { return DialogDiscoveryReaders::defaultWindowReceipt(window(), application, 0); }),
              std::nullopt);
}

// The result of a read that the budget outlived is never handed back: the time-out is. The
// budget runs on a clock of the test's own, moved only once the read has started on its lane.
TEST_F(DialogLaneReads, AReadThatFinishesAfterTheDeadlineIsDiscarded) {
    const auto clock = std::make_shared<ManualDetectionClock>();
    const auto spent = DialogOperationDeadline::bounded(0.2, "dialog hierarchy discovery", clock);
    const auto started = std::make_shared<platform::Latch>(1);
    const auto finish = std::make_shared<platform::Latch>(1);
    const auto finished = std::make_shared<std::atomic<bool>>(false);
    auto reading = platform::Task<std::string>::detached([&] {
        return readerFailure([&] {
            DialogAXReadRunner::run(owner, spent, [started, finish, finished] {
                started->countDown();
                finish->wait();
                finished->store(true);
                return 7;
            });
        });
    });
    started->wait();
    clock->advance(std::chrono::seconds(1));
    EXPECT_EQ(reading.value(),
              "Operation timed out: Operation 'dialog hierarchy discovery' timed out after 0 seconds");
    finish->countDown();
    // Idle again only once the read ran to its end.
    ElementDetectionTimeoutRunner::runDetached(pid, owner.processStartIdentity, 30.0, std::nullopt,
                                               [] { return 0; });
    EXPECT_TRUE(finished->load());
}

// A dialog read ends with the request it serves as well: once the request's deadline has passed,
// a read with all of its dialog budget left is refused with the dialog's time-out and never runs.
TEST_F(DialogLaneReads, AReadAfterTheRequestsDeadlineTimesOutWithoutRunning) {
    bool ran = false;
    EXPECT_EQ(readerFailure([&] {
                  desktopOperationDeadline().withValue(
                      platform::Deadline::at(platform::ContinuousClock::time_point{}), [&] {
                          return DialogAXReadRunner::run(owner, budget(30), [&] {
                              ran = true;
                              return 1;
                          });
                      });
              }),
              "Operation timed out: Operation 'dialog hierarchy discovery' timed out after 30 seconds");
    ElementDetectionTimeoutRunner::runDetached(pid, owner.processStartIdentity, 30.0, std::nullopt,
                                               [] { return 0; });
    EXPECT_FALSE(ran);
}

// Each process generation has its own lane: a read of one process that waits for a read of
// another completes, so the two were in flight at once.
TEST_F(DialogLaneReads, ReadsOfTwoProcessesRunSideBySide) {
    const std::int32_t second = desktop.launch(alertApp());
    const ApplicationProcessIdentity secondOwner{second,
                                                 *SystemIdentityResolver::processStartIdentity(second)};
    auto otherRan = std::make_shared<platform::Latch>(1);
    auto first = platform::Task<std::string>::detached([this, otherRan] {
        return DialogAXReadRunner::run(owner, budget(20), [otherRan] {
            otherRan->wait();
            return std::string("first");
        });
    });
    EXPECT_EQ(DialogAXReadRunner::run(secondOwner, budget(20),
                                      [otherRan] {
                                          otherRan->countDown();
                                          return std::string("second");
                                      }),
              "second");
    EXPECT_EQ(first.value(), "first");
}

// A press waits for its application's answer no longer than its dialog operation lasts, on the
// operation's own clock, while the grace period (on the read-budget clock, held still) has not
// run out; once the operation is over, nothing is sent.
TEST_F(DialogLaneReads, APressEndsWithItsDialogOperationAndIsNotSentOnceItIsOver) {
    const auto clock = std::make_shared<ManualDetectionClock>();
    const auto operation = DialogOperationDeadline::bounded(5, "dialog button press", clock);
    const ulmark::Element cancel = el("cancel");
    desktop.setHung(pid, true);
    auto pressing = platform::Task<DesktopActionOutcome>::detached([&] {
        return DialogOperationDeadline::withCurrent(operation,
                                                    [&] { return DialogDiscoveryReaders::defaultPress(cancel); });
    });
    desktop.waitUntilBlocked(pid, 1);
    clock->advance(std::chrono::seconds(6));
    const DesktopActionOutcome outcome = pressing.value();
    EXPECT_EQ(outcome.state(), DesktopActionOutcome::State::dispatchedUnverified);
    EXPECT_EQ(outcome.evidence(), DesktopActionOutcome::Evidence::operationStillRunning);

    // Still hung, so the press left behind cannot land in the log meanwhile; one sent now would.
    desktop.clearCallLog();
    try {
        DialogOperationDeadline::withCurrent(operation, [&] { return DialogDiscoveryReaders::defaultPress(cancel); });
        ADD_FAILURE() << "pressed";
    } catch (const DesktopActionFailure& failure) {
        EXPECT_EQ(failure.outcome().state(), DesktopActionOutcome::State::refused);
        EXPECT_EQ(failure.standardErrorCode(), std::optional(StandardErrorCode::timeout));
        EXPECT_EQ(failure.message(),
                  "Operation timed out: Operation 'dialog button press' timed out after 5 seconds The press "
                  "was not sent.");
    }
    for (const auto& call : desktop.callLog())
        EXPECT_NE(call.function, "performAction") << call.detail;
}

} // namespace
} // namespace dialog_discovery_readers_tests
} // namespace tovik::automation
