#include <gtest/gtest.h>

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Desktop/Backends.hpp"
#include "Platform/Testing/InputGateTesting.hpp"
#include "TovikAutomationKit/HotkeyScrollAndGestureServices/GestureService.hpp"
#include "TovikAutomationKit/InputDrivers/HeldInputAllocationTesting.hpp"
#include "TovikAutomationKit/InputDrivers/SyntheticInputDriver.hpp"
#include "TovikAutomationKit/InputDrivers/TargetedTypeInputDriver.hpp"
#include "TovikAutomationKit/ExactWindowPointerPrimitives/WindowRoutedPointerDriver.hpp"
#include "TovikAutomationKit/ExactWindowPointerPrimitives/WindowRoutedPointerDriverTesting.hpp"
#include "TovikFoundation/SharedVocabulary/TovikError.hpp"

namespace tovik::automation::held_input_allocation_tests {
namespace {

using testing::PressWindow;

// The board scene with every event the roads post told to the press window of the run.
class HeldInputAllocationTest : public testing::BackgroundBoardScene {
protected:
    void SetUp() override {
        BackgroundBoardScene::SetUp();
        platform::Backends backends = desktop.backends();
        events = std::make_shared<testing::PressWatchingEventSystem>(backends.events);
        backends.events = events;
        watched.emplace(std::move(backends));
    }

    // One run of `road` with the `ordinal`-th allocation after its first press refused.
    testing::PressWindowRun run(const std::function<void()>& road, bool answersIndeterminate,
                                std::int64_t ordinal) {
        PressWindow window(ordinal);
        events->watch(&window);
        std::exception_ptr failure;
        try {
            road();
        } catch (...) {
            failure = std::current_exception();
        }
        events->watch(nullptr);
        // A road that passes its own errors on is judged by what it left down alone.
        return testing::judgePressWindow(window, answersIndeterminate ? failure : nullptr);
    }

    WindowRoutedPointerDriver windowRoutedDriver() const {
        WindowRoutedPointerDriver driver;
        // The pauses between the events stand still: nothing here waits for real time.
        driver.sleep = [](std::chrono::nanoseconds) {};
        return driver;
    }

    std::shared_ptr<testing::PressWatchingEventSystem> events;
    std::optional<platform::ScopedBackends> watched;
};

// Every road that presses a button or a key runs once for every allocation made while
// something it pressed is down, that allocation refused: whatever fails, what it pressed comes
// up before it answers, and a road whose failures after a press are indeterminate says so. Each
// road runs in a child of its own, so nothing refused reaches the rest of the tests.
TEST_F(HeldInputAllocationTest, NoAllocationThatFailsWhileInputIsPressedKeepsItDown) {
    struct Road {
        std::string name;
        bool answersIndeterminate;
        std::function<void()> run;
    };
    const std::vector<Road> roads{
        {"a window-routed click", true,
         [&] {
             (void)windowRoutedDriver().click(kApply, ulmark::MouseButton::left, 1, board, kBoardWindow,
                                              boardIdentity(), boardBounds(), {0});
         }},
        {"a drag with Shift and Command held", false,
         [&] {
             GestureService().drag(DragOperationRequest{{320, 260},
                                                        {420, 300},
                                                        0,
                                                        4,
                                                        "shift,cmd",
                                                        DragButton::left,
                                                        MouseMovementProfile::linear()});
         }},
        {"a key tapped into the board with Shift and Command held", false,
         [&] {
             TargetedTypeInputDriver::defaultTapKey(
                 9, platform::cg::EventFlags::shift() | platform::cg::EventFlags::command(), board);
         }},
        {"a character typed into the board", false,
         [&] { TargetedTypeInputDriver::defaultTypeCharacter("\xc3\xa9", board); }},
        {"a global press and hold", false,
         [&] {
             SyntheticInputDriver driver;
             driver.holdSleeper = [](double) {};
             auto gate = platform::testing::anyTargetGate();
             (void)driver.pressHold(kApply, ulmark::MouseButton::right, 0.5, gate);
         }},
    };
    testing::expectEveryRoadReleasesWhateverAllocationFails(
        roads, [&](const Road& road, std::int64_t ordinal) {
            return run(road.run, road.answersIndeterminate, ordinal);
        });
}

// The presses that something stops between their mouse-down and mouse-up (the window moved,
// the post of the down threw) release on a road of their own; every allocation of that road
// fails once, in turn, and the mouse-up still goes out before the press answers.
class HeldInputInterruptedAllocationTest : public ::testing::Test {
protected:
    platform::sim::Desktop desktop;
    platform::ScopedBackends scoped{desktop.backends()};
};

TEST_F(HeldInputInterruptedAllocationTest, AnInterruptedPressReleasesWhicheverAllocationFails) {
    struct Interruption {
        std::string name;
        std::function<void(testing::RoutedDriverScript&)> arrange;
        std::function<void(testing::RoutedDriverScript&)> press;
    };
    const auto throwAtPost = [](std::int64_t failing) {
        return [failing, posts = std::int64_t{0}]() mutable {
            if (++posts == failing)
                throw TovikError::operationError("The event tap refused the event");
        };
    };
    const auto click = [](testing::RoutedDriverScript& script) {
        (void)script.click(ulmark::MouseButton::left, 1);
    };
    const std::vector<Interruption> interruptions{
        {"a click whose window moves before its mouse-up",
         [](testing::RoutedDriverScript& script) {
             script.routeAnswers = {true, true, false};
         },
         click},
        {"a click whose mouse-down post throws",
         [&](testing::RoutedDriverScript& script) { script.onPost = throwAtPost(2); }, click},
        {"a held mouse-down whose post throws",
         [&](testing::RoutedDriverScript& script) { script.onPost = throwAtPost(2); },
         [](testing::RoutedDriverScript& script) {
             const WindowRoutedPointerDriver driver = script.driver();
             const auto prepared = driver.prepareHold(
                 testing::kRoutedScriptPoint, ulmark::MouseButton::left,
                 ExactWindowPointerTarget{script.receipt.identity, testing::kRoutedScriptBounds});
             (void)driver.postHeldDown(prepared);
         }},
    };
    const auto run = [](const Interruption& interruption, std::int64_t ordinal) {
        testing::RoutedDriverScript script;
        interruption.arrange(script);
        PressWindow window(ordinal);
        const std::function<void()> interrupt = script.onPost;
        script.onPost = [&] {
            window.posted(script.posts.back().event, script.posts.back().pid);
            if (interrupt)
                interrupt();
        };
        std::exception_ptr failure;
        try {
            interruption.press(script);
        } catch (...) {
            failure = std::current_exception();
        }
        return testing::judgePressWindow(window, failure, true);
    };
    testing::expectEveryRoadReleasesWhateverAllocationFails(interruptions, run);
}

} // namespace
} // namespace tovik::automation::held_input_allocation_tests
