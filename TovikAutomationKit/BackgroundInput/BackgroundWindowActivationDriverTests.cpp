#include "TovikAutomationKit/BackgroundInput/BackgroundWindowActivationDriver.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "Platform/Core/Concurrency/Latch.hpp"
#include "Platform/Core/Concurrency/Task.hpp"
#include "Platform/Core/Error.hpp"
#include "Platform/Desktop/AXBackend.hpp"
#include "Platform/Desktop/Backends.hpp"
#include "Platform/Desktop/EventSystem.hpp"
#include "Platform/Sim/Desktop.hpp"
#include "Platform/Sim/Scene.hpp"
#include "Platform/Testing/SceneFiles.hpp"
#include "TovikAutomationKit/AutomationVocabulary/SystemIdentityResolver.hpp"
#include "TovikFoundation/SharedVocabulary/DesktopActionFailure.hpp"
#include "TovikFoundation/SharedVocabulary/TovikError.hpp"

namespace tovik::automation {
namespace {

using Outcome = tovik::DesktopActionOutcome;
namespace cg = platform::cg;

TEST(BackgroundWindowActivationDriver, TheRecordIsZeroButItsMarksAndTheWindowIdLeastSignificantByteFirst) {
    const std::vector<std::uint8_t> record = BackgroundWindowActivationDriver::eventRecord(0x0A0B0C0D);
    ASSERT_EQ(record.size(), 248U);
    for (std::size_t offset = 0; offset < record.size(); ++offset) {
        std::uint8_t expected = 0;
        switch (offset) {
        case 4:
            expected = 0xF8;
            break;
        case 8:
            expected = 0x0D;
            break;
        case 60:
            expected = 0x0D;
            break;
        case 61:
            expected = 0x0C;
            break;
        case 62:
            expected = 0x0B;
            break;
        case 63:
            expected = 0x0A;
            break;
        case 138:
            expected = 0x01;
            break;
        default:
            break;
        }
        EXPECT_EQ(record[offset], expected) << "offset " << offset;
    }
    const auto widest = BackgroundWindowActivationDriver::eventRecord(0xFFFFFFFF);
    EXPECT_EQ(std::vector<std::uint8_t>(widest.begin() + 60, widest.begin() + 64),
              (std::vector<std::uint8_t>{0xFF, 0xFF, 0xFF, 0xFF}));
    EXPECT_EQ(BackgroundWindowActivationDriver::eventRecord(321)[60], 0x41);
    EXPECT_EQ(BackgroundWindowActivationDriver::eventRecord(321)[61], 0x01);
}

// The simulated event system with every call of the activation's facilities logged in order.
class LoggedActivationEvents final : public cg::EventSystem {
public:
    explicit LoggedActivationEvents(std::shared_ptr<cg::EventSystem> inner) : inner_(std::move(inner)) {}

    std::vector<std::string> calls;
    std::vector<std::vector<std::uint8_t>> records;

    void post(cg::EventTapLocation tap, const cg::Event& event) override { inner_->post(tap, event); }
    void postToPid(std::int32_t pid, const cg::Event& event) override { inner_->postToPid(pid, event); }
    std::optional<ProcessForPID> getProcessForPID(std::int32_t pid) override {
        calls.emplace_back("GetProcessForPID");
        return inner_->getProcessForPID(pid);
    }
    std::optional<PIDForProcess> getProcessPID(ProcessSerialNumber psn) override {
        calls.emplace_back("GetProcessPID");
        return inner_->getProcessPID(psn);
    }
    std::optional<std::int32_t> postEventRecordTo(ProcessSerialNumber psn,
                                                  std::span<const std::uint8_t> record) override {
        calls.emplace_back("SLPSPostEventRecordTo");
        records.emplace_back(record.begin(), record.end());
        return inner_->postEventRecordTo(psn, record);
    }
    bool preflightPostEventAccess() override {
        calls.emplace_back("preflight");
        return inner_->preflightPostEventAccess();
    }
    bool requestPostEventAccess() override { return inner_->requestPostEventAccess(); }
    std::shared_ptr<const platform::keyboard::KeyboardLayout> currentKeyboardLayout() override {
        return inner_->currentKeyboardLayout();
    }

protected:
    platform::Point cursorLocation() override { return {}; }

private:
    std::shared_ptr<cg::EventSystem> inner_;
};

// BackgroundInput.json: Console in front; Board behind it with its "board" window (320) key and
// its "drawer" (321) beside it.
class BackgroundWindowActivation : public ::testing::Test {
protected:
    void SetUp() override {
        const auto pids =
            platform::sim::Scene::load(platform::testing::sceneFile("BackgroundInput.json")).apply(desktop);
        console = pids.at(0);
        board = pids.at(1);
        platform::Backends installed = desktop.backends();
        events = std::make_shared<LoggedActivationEvents>(installed.events);
        installed.events = events;
        backends.emplace(installed);
    }

    UIAutomationTarget::ExactWindow pinned(std::uint32_t windowID) const {
        const auto identity = SystemIdentityResolver::windowMutationIdentity(windowID);
        EXPECT_TRUE(identity && identity->capturedBounds) << windowID;
        return UIAutomationTarget::ExactWindow(*identity, *identity->capturedBounds, std::nullopt);
    }

    std::optional<platform::ax::ElementRef> boardKeyWindow() const {
        const auto read = platform::ax::backend()->copyAttributeValue(
            platform::ax::ElementRef::application(board), "AXFocusedWindow");
        const auto* element = read.value ? read.value->elementValue() : nullptr;
        return element != nullptr ? std::optional(*element) : std::nullopt;
    }

    // The failure `prepare` throws, which must be one.
    tovik::DesktopActionFailure failureOf(const UIAutomationTarget::ExactWindow& target) const {
        try {
            const auto outcome = BackgroundWindowActivationDriver::prepare(target);
            ADD_FAILURE() << "prepared: " << platform::rawValue(outcome.state());
        } catch (const tovik::DesktopActionFailure& failure) {
            return failure;
        }
        return tovik::DesktopActionFailure::preDispatchRefusal(Outcome::Route::bridge,
                                                               Outcome::RefusalReason::invalidRequest, "none",
                                                               std::nullopt, std::nullopt, std::nullopt);
    }

    void expectRefused(const UIAutomationTarget::ExactWindow& target, Outcome::RefusalReason reason,
                       const std::string& message, const std::string& name) {
        const auto keyBefore = boardKeyWindow();
        const auto failure = failureOf(target);
        EXPECT_EQ(failure.outcome().state(), Outcome::State::refused) << name;
        EXPECT_EQ(failure.outcome().route(), Outcome::Route::local) << name;
        EXPECT_EQ(failure.outcome().refusalReason(), reason) << name;
        EXPECT_EQ(failure.message(), message) << name;
        EXPECT_EQ(failure.hint(), std::nullopt) << name;
        EXPECT_EQ(failure.causeDescription(), std::nullopt) << name;
        EXPECT_EQ(failure.standardErrorCode(), std::nullopt) << name;
        EXPECT_EQ(boardKeyWindow(), keyBefore) << name;
    }

    static constexpr std::uint32_t kActivationBoard = 320;
    static constexpr std::uint32_t kActivationDrawer = 321;
    static constexpr const char* kChanged =
        "The background window activation target changed before delivery.";
    static constexpr const char* kUnavailable =
        "Target-only background window activation is unavailable on this runtime.";

    platform::sim::Desktop desktop;
    std::shared_ptr<LoggedActivationEvents> events;
    std::optional<platform::ScopedBackends> backends;
    std::int32_t console = 0;
    std::int32_t board = 0;
};

TEST_F(BackgroundWindowActivation, TheRecordMakesTheExactWindowKeyWithoutActivatingItsApplication) {
    ASSERT_EQ(boardKeyWindow(), desktop.windowElement(kActivationBoard));
    const Outcome outcome = BackgroundWindowActivationDriver::prepare(pinned(kActivationDrawer));
    EXPECT_EQ(outcome, Outcome::dispatchedUnverified(Outcome::Route::local,
                                                     {Outcome::Delivery::Mechanism::nativeFramework,
                                                      Outcome::Delivery::Mode::background},
                                                     Outcome::DispatchedUnverifiedEvidence::deliveryAccepted,
                                                     Outcome::DispatchUnitCount::one()));
    // The serial number is looked up again right before the record goes out.
    EXPECT_EQ(events->calls, (std::vector<std::string>{"preflight", "GetProcessForPID", "GetProcessPID",
                                                       "GetProcessPID", "SLPSPostEventRecordTo"}));
    EXPECT_EQ(events->records, (std::vector<std::vector<std::uint8_t>>{
                                   BackgroundWindowActivationDriver::eventRecord(kActivationDrawer)}));
    EXPECT_EQ(boardKeyWindow(), desktop.windowElement(kActivationDrawer));
    EXPECT_EQ(desktop.frontmostPid(), console);
}

TEST_F(BackgroundWindowActivation, WithoutPostingAccessThePermissionErrorComesBeforeAnyLookup) {
    desktop.setPostEventAllowed(false);
    desktop.setPrivateInputServices({.eventRecords = false});
    try {
        BackgroundWindowActivationDriver::prepare(pinned(kActivationDrawer));
        ADD_FAILURE() << "prepared";
    } catch (const tovik::TovikError& error) {
        EXPECT_TRUE(error.is<tovik::TovikError::PermissionDeniedEventSynthesizing>());
    }
    EXPECT_EQ(events->calls, (std::vector<std::string>{"preflight"}));
}

TEST_F(BackgroundWindowActivation, ARuntimeWithoutTheFacilityOrAWindowIdBeyond32BitsIsUnsupported) {
    const auto drawer = pinned(kActivationDrawer);
    WindowMutationIdentity wide = drawer.identity();
    wide.windowID = std::int64_t{1} << 32;
    expectRefused(UIAutomationTarget::ExactWindow(wide, drawer.bounds(), std::nullopt),
                  Outcome::RefusalReason::operationUnsupported, kUnavailable, "window id 2^32");
    WindowMutationIdentity negative = drawer.identity();
    negative.windowID = -1;
    expectRefused(UIAutomationTarget::ExactWindow(negative, drawer.bounds(), std::nullopt),
                  Outcome::RefusalReason::operationUnsupported, kUnavailable, "a negative window id");
    EXPECT_EQ(events->calls, (std::vector<std::string>{"preflight", "preflight"}));

    desktop.setPrivateInputServices({.eventRecords = false});
    events->calls.clear();
    expectRefused(drawer, Outcome::RefusalReason::operationUnsupported, kUnavailable, "no facility");
    EXPECT_EQ(events->calls, (std::vector<std::string>{"preflight", "GetProcessForPID"}));
}

TEST_F(BackgroundWindowActivation, AWindowThatIsNotExactlyThePinnedOneHasChangedBeforeDelivery) {
    const auto drawer = pinned(kActivationDrawer);
    // Windows of Board the window server shows otherwise than a normal, visible window.
    const auto opened = [&](auto adjust) {
        platform::sim::Desktop::WindowSpec spec;
        spec.title = "Palette";
        spec.frame = platform::Rect(720, 400, 200, 150);
        adjust(spec);
        const std::uint32_t id = desktop.openWindow(board, spec);
        WindowMutationIdentity identity{id, board, drawer.identity().ownerProcessStartIdentity, spec.frame,
                                        std::nullopt};
        return UIAutomationTarget::ExactWindow(identity, spec.frame, std::nullopt);
    };
    expectRefused(opened([](auto& spec) { spec.alpha = 0; }), Outcome::RefusalReason::targetUnavailable,
                  kChanged, "alpha 0");
    expectRefused(opened([](auto& spec) { spec.onScreen = false; }),
                  Outcome::RefusalReason::targetUnavailable, kChanged, "off screen");
    expectRefused(opened([](auto& spec) { spec.layer = 3; }), Outcome::RefusalReason::targetUnavailable,
                  kChanged, "floating level");
    const auto plain = opened([](auto&) {});
    WindowMutationIdentity zero = plain.identity();
    zero.windowID = 0;
    expectRefused(UIAutomationTarget::ExactWindow(zero, plain.bounds(), std::nullopt),
                  Outcome::RefusalReason::targetUnavailable, kChanged, "window 0");
    WindowMutationIdentity uncaptured = drawer.identity();
    uncaptured.capturedBounds.reset();
    expectRefused(UIAutomationTarget::ExactWindow(uncaptured, drawer.bounds(), std::nullopt),
                  Outcome::RefusalReason::targetUnavailable, kChanged, "no captured bounds");

    // Moved by half a point after it was pinned.
    const auto window = *desktop.windowElement(kActivationDrawer);
    ASSERT_EQ(platform::ax::backend()->setAttributeValue(
                  window, "AXPosition", platform::Value::box(platform::ValueBox::point({700.5, 150}))),
              0);
    expectRefused(drawer, Outcome::RefusalReason::targetUnavailable, kChanged, "moved by half a point");
    EXPECT_TRUE(events->records.empty());
}

TEST_F(BackgroundWindowActivation, ASerialNumberThatRoundTripsToAnotherProcessHasChanged) {
    desktop.setEventRecordFaults({.roundTripPid = board + 1});
    expectRefused(pinned(kActivationDrawer), Outcome::RefusalReason::targetUnavailable, kChanged,
                  "round trip");
    EXPECT_TRUE(events->records.empty());
}

TEST_F(BackgroundWindowActivation, AProcessIdReusedByAnotherGenerationHasChanged) {
    const auto drawer = pinned(kActivationDrawer);
    desktop.quit(board);
    platform::sim::Desktop::AppSpec again;
    again.pid = board;
    again.name = "Board";
    platform::sim::Desktop::WindowSpec window;
    window.name = "reborn";
    window.title = "Drawer";
    window.frame = drawer.bounds();
    again.windows = {window};
    ASSERT_EQ(desktop.launch(again), board);
    const std::uint32_t reopened = *desktop.windowID(board, "reborn");
    WindowMutationIdentity stale = drawer.identity();
    stale.windowID = reopened;
    // The serial-number round trip holds for the new generation; the start identity does not.
    ASSERT_EQ(events->getProcessPID(events->getProcessForPID(board)->psn)->pid, board);
    events->calls.clear();
    expectRefused(UIAutomationTarget::ExactWindow(stale, drawer.bounds(), std::nullopt),
                  Outcome::RefusalReason::targetUnavailable, kChanged, "reused pid");
}

TEST_F(BackgroundWindowActivation, AnUncertainPostStatusIsIndeterminate) {
    desktop.setEventRecordFaults({.postStatus = -50, .effectDespiteStatus = true});
    const auto failure = failureOf(pinned(kActivationDrawer));
    EXPECT_EQ(failure,
              tovik::DesktopActionFailure::indeterminate(
                  Outcome::Route::local,
                  Outcome::Delivery{Outcome::Delivery::Mechanism::nativeFramework,
                                    Outcome::Delivery::Mode::background},
                  Outcome::IndeterminateEvidence::completionUnknown, Outcome::DispatchUnitCount::one(),
                  "Background window activation returned an uncertain delivery result; observe before "
                  "retrying.",
                  std::nullopt, std::nullopt));
    EXPECT_EQ(events->records.size(), 1U);
}

TEST_F(BackgroundWindowActivation, ACancelledTaskStopsAfterEveryCheckAndBeforeThePost) {
    const auto drawer = pinned(kActivationDrawer);
    platform::Latch cancelled(1);
    auto task = platform::Task<Outcome>::detached([&] {
        cancelled.wait();
        return BackgroundWindowActivationDriver::prepare(drawer);
    });
    task.cancel();
    cancelled.countDown();
    EXPECT_THROW(task.value(), platform::CancellationError);
    EXPECT_EQ(events->calls, (std::vector<std::string>{"preflight", "GetProcessForPID", "GetProcessPID"}));
    EXPECT_EQ(boardKeyWindow(), desktop.windowElement(kActivationBoard));
}

} // namespace
} // namespace tovik::automation
