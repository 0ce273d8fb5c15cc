#include "TovikAutomationKit/PointerKeyboardAndGestureInput/LiteralInsertState.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Core/Concurrency/Latch.hpp"
#include "Platform/Core/Concurrency/MainActor.hpp"
#include "Platform/Core/Concurrency/OneShot.hpp"
#include "Platform/Core/Concurrency/Task.hpp"
#include "Platform/Desktop/AXBackend.hpp"
#include "Platform/Desktop/Backends.hpp"
#include "Platform/Desktop/Value.hpp"
#include "Platform/Sim/Desktop.hpp"
#include "Platform/Sim/Scene.hpp"
#include "Platform/Testing/SceneFiles.hpp"
#include "Platform/Testing/TempDir.hpp"
#include "TovikAutomationKit/AutomationVocabulary/NoopAutomationFeedbackClient.hpp"
#include "TovikAutomationKit/DesktopOperationLanes/DesktopMutationWatermarkStore.hpp"
#include "TovikAutomationKit/AccessibilityReading/ManualDetectionClock.hpp"
#include "TovikAutomationKit/SnapshotStore/InMemorySnapshotManager.hpp"
#include "TovikAutomationKit/UIAutomationService/UIAutomationService.hpp"
#include "TovikAutomationKit/AutomationVocabulary/SystemIdentityResolver.hpp"
#include "TovikFoundation/SharedVocabulary/CaptureError.hpp"
#include "TovikFoundation/SharedVocabulary/DesktopActionFailure.hpp"

namespace tovik::automation {
namespace literal_insert_state_tests {
namespace {

constexpr std::uint32_t kStateUntitled = 101;

// The demo desktop: Notes in front, its "Untitled" window's field `greeting` focused with
// "Hello world" and the caret at its end.
class LiteralInsertStateTest : public ::testing::Test {
protected:
    void SetUp() override {
        const auto pids = platform::sim::Scene::load(platform::testing::demoSceneFile()).apply(desktop);
        notes = pids.at(0);
        viewer = pids.at(1);
        backends.emplace(desktop.backends());
        greetingElement = desktop.element(notes, "greeting");
        ASSERT_TRUE(greetingElement);
        const auto identity = SystemIdentityResolver::windowMutationIdentity(kStateUntitled);
        ASSERT_TRUE(identity && identity->capturedBounds);
        target.emplace(*identity, *identity->capturedBounds, receipt());
    }

    FocusedElementIdentity receipt() const {
        return FocusedElementIdentity{notes,        kStateUntitled, "AXTextField",
                                      std::nullopt, std::nullopt,   platform::Rect(132, 130, 480, 28)};
    }

    // A value read of the retained greeting field answering `value`, at its real frame.
    ExactWindowFocusSnapshot answer(std::optional<std::string> value) const {
        ExactWindowFocusSnapshot snapshot;
        snapshot.processIdentifier = notes;
        snapshot.windowID = kStateUntitled;
        snapshot.frame = platform::Rect(132, 130, 480, 28);
        snapshot.role = "AXTextField";
        snapshot.value = std::move(value);
        snapshot.nativeElement = RetainedFocusElement{*greetingElement};
        return snapshot;
    }

    void select(std::int64_t location, std::int64_t length) {
        ASSERT_EQ(platform::ax::backend()->setAttributeValue(
                      *greetingElement, "AXSelectedTextRange",
                      platform::Value::box(platform::ValueBox::range({location, length}))),
                  0);
    }

    std::optional<LiteralInsertState> readWith(std::vector<ExactWindowFocusSnapshot> answers,
                                               std::optional<std::uint64_t> laterStart = std::nullopt) {
        auto remaining = std::make_shared<std::vector<ExactWindowFocusSnapshot>>(std::move(answers));
        auto starts = std::make_shared<std::int64_t>(0);
        const std::uint64_t start = target->identity().ownerProcessStartIdentity;
        return LiteralInsertState::read(
            receipt(), RetainedFocusElement{*greetingElement}, *target,
            [remaining](const FocusedElementIdentity&, const std::optional<RetainedFocusElement>&)
                -> DetachedExactWindowFocusReader::FocusResolution {
                ExactWindowFocusSnapshot next = remaining->front();
                if (remaining->size() > 1)
                    remaining->erase(remaining->begin());
                return next;
            },
            [starts, start, laterStart](std::int32_t) -> std::optional<std::uint64_t> {
                return ++*starts > 1 && laterStart ? laterStart : std::optional(start);
            });
    }

    // The facade over this desktop, its value reads going through `valueReader`, its detached
    // reads timed by `clock`: a clock that only the test moves, so no read runs out of time
    // because it was scheduled late.
    std::shared_ptr<UIAutomationService>
    facadeReadingValuesThrough(UIAutomationService::ExactFocusedElementValueReader valueReader) {
        auto snapshots = std::make_shared<InMemorySnapshotManager>(
            InMemorySnapshotManager::Options(600, 25, false, true),
            std::make_shared<DesktopMutationWatermarkStore>(storage.path()));
        auto facade = std::make_shared<UIAutomationService>(
            snapshots, nullptr, SearchPolicy::balanced, UIInputPolicy::currentBehavior(), nullptr, nullptr,
            nullptr, nullptr, UIAutomationService::HotkeyServiceFactory{},
            std::make_shared<NoopAutomationFeedbackClient>(), nullptr, nullptr, nullptr,
            std::move(valueReader), nullptr, nullptr, nullptr, coordinator);
        facade->setDetachedReadClock(clock);
        return facade;
    }

    // What revalidating `baseline` against `window` with `retained` answers: "passed", or the
    // refusal's message; every refusal is a target-unavailable one without a hint.
    static std::string revalidation(UIAutomationService& facade, const LiteralInsertState& baseline,
                                    const UIAutomationTarget::ExactWindow& window,
                                    const RetainedFocusElement& retained) {
        try {
            platform::MainActor::run(
                [&] { facade.validateLiteralInsertBaseline(baseline, window, retained); });
            return "passed";
        } catch (const tovik::DesktopActionFailure& failure) {
            EXPECT_EQ(failure.outcome().refusalReason(),
                      DesktopActionOutcome::RefusalReason::targetUnavailable);
            EXPECT_EQ(failure.hint(), std::nullopt);
            return failure.message();
        }
    }

    platform::sim::Desktop desktop;
    std::optional<platform::ScopedBackends> backends;
    platform::testing::TempDir storage;
    platform::testing::TempDir lanes;
    DesktopOperationLaneCoordinator coordinator{lanes.path()};
    std::shared_ptr<ManualDetectionClock> clock = std::make_shared<ManualDetectionClock>();
    std::int32_t notes = 0;
    std::int32_t viewer = 0;
    std::optional<platform::ax::ElementRef> greetingElement;
    std::optional<UIAutomationTarget::ExactWindow> target;
};

TEST_F(LiteralInsertStateTest, AStateIsReadOnlyWhenValueSelectionAndGenerationAgree) {
    const std::string limit(65'536, 'a');
    struct Row {
        std::string name;
        std::vector<ExactWindowFocusSnapshot> answers;
        std::optional<LiteralInsertState> expected;
    };
    select(3, 5);
    auto outside = answer("Hello world");
    outside.frame = platform::Rect(1000, 800, 480, 28);
    auto other = answer("Hello world");
    other.nativeElement = RetainedFocusElement{*desktop.element(notes, "note")};
    const std::vector<Row> rows{
        {"value and selection", {answer("Hello world")}, LiteralInsertState{"Hello world", 3, 5}},
        {"65,536 units", {answer(limit)}, LiteralInsertState{limit, 3, 5}},
        {"65,537 units", {answer(limit + "a")}, std::nullopt},
        {"selection past the end of a six-unit value", {answer("abcdef")}, std::nullopt},
        {"value changed between the reads", {answer("Hello world"), answer("Hello world!")}, std::nullopt},
        {"frame centre outside the window", {outside}, std::nullopt},
        {"another element", {other}, std::nullopt},
        {"no value", {answer(std::nullopt)}, std::nullopt},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(readWith(row.answers), row.expected);
    }
    // An astral character counts two units: six of them hold the range 3..8.
    EXPECT_EQ(readWith({answer("\U0001F600\U0001F600\U0001F600\U0001F600")}),
              (LiteralInsertState{"\U0001F600\U0001F600\U0001F600\U0001F600", 3, 5}));

    select(0, 0);
    EXPECT_EQ(readWith({answer("")}), (LiteralInsertState{"", 0, 0}));
    // The pid came to name another process while the value was read.
    const std::uint64_t start = target->identity().ownerProcessStartIdentity;
    EXPECT_EQ(readWith({answer("Hello world")}, start + 1), std::nullopt);
}

TEST_F(LiteralInsertStateTest, TheFacadeReadsTheLiveReceiverOnlyForAReceiptAndRevalidatesItsBaseline) {
    auto valueReads = std::make_shared<std::int64_t>(0);
    const auto facade =
        facadeReadingValuesThrough([valueReads](const FocusedElementIdentity& expected,
                                                const std::optional<RetainedFocusElement>& retained) {
            ++*valueReads;
            return DetachedExactWindowFocusReader::readValue(expected, retained);
        });
    const RetainedFocusElement retained{*greetingElement};

    const auto baseline =
        platform::MainActor::run([&] { return facade->literalInsertState(*target, retained); });
    EXPECT_EQ(baseline, (LiteralInsertState{"Hello world", 11, 0}));
    const UIAutomationTarget::ExactWindow withoutReceipt(target->identity(), target->bounds(), std::nullopt);
    const std::int64_t readsBefore = *valueReads;
    EXPECT_EQ(platform::MainActor::run([&] { return facade->literalInsertState(withoutReceipt, retained); }),
              std::nullopt);
    EXPECT_EQ(*valueReads, readsBefore) << "no detached read without a receipt";

    const auto refusalOf = [&](const UIAutomationTarget::ExactWindow& window) {
        return revalidation(*facade, *baseline, window, retained);
    };
    EXPECT_EQ(refusalOf(*target), "passed");
    // Only the selection moved.
    select(0, 5);
    EXPECT_EQ(refusalOf(*target), "The exact text receiver or its selection changed before insertion.");
    select(11, 0);
    // A receipt the focused element no longer matches is not keyboard-ready.
    FocusedElementIdentity moved = receipt();
    moved.frame = platform::Rect(132, 131, 480, 28);
    EXPECT_EQ(refusalOf(UIAutomationTarget::ExactWindow(target->identity(), target->bounds(), moved)),
              "The exact focused receiver could not be revalidated before insertion.");
    // Another element retained.
    EXPECT_EQ(
        revalidation(*facade, *baseline, *target, RetainedFocusElement{*desktop.element(notes, "note")}),
        "The exact text receiver or its selection changed before insertion.");
}

// A value read during which a second passes (the hook moves the facade's clock on) times the
// state read out, and revalidation then cannot pass; a caller cancelled while the state is read
// stays cancelled. A read whose caller stopped waiting is still finished by its worker; the next
// read of the process waits behind it on the process's one lane, so each step starts on a
// drained lane and nothing reads the desktop after the test.
TEST_F(LiteralInsertStateTest, ALateStateReadTimesOutAndCannotRevalidateWhileACancelledOneStaysCancelled) {
    auto late = std::make_shared<std::atomic<int>>(0);
    auto hung = std::make_shared<std::atomic<int>>(0);
    auto entered = std::make_shared<platform::Latch>(1);
    auto release = platform::OneShot<bool>::make();
    const auto facade = facadeReadingValuesThrough(
        [late, hung, entered, release, clock = clock](const FocusedElementIdentity& expected,
                                                      const std::optional<RetainedFocusElement>& retained) {
            if (late->exchange(0) > 0)
                clock->advance(std::chrono::seconds(1));
            if (hung->exchange(0) > 0) {
                entered->countDown();
                release->wait();
            }
            return DetachedExactWindowFocusReader::readValue(expected, retained);
        });
    const RetainedFocusElement retained{*greetingElement};
    const auto stateRead = [&] {
        return platform::MainActor::run([&] { return facade->literalInsertState(*target, retained); });
    };
    const LiteralInsertState current{"Hello world", 11, 0};
    ASSERT_EQ(stateRead(), current);

    *late = 1;
    try {
        stateRead();
        ADD_FAILURE() << "a late read answered a state";
    } catch (const CaptureError& error) {
        const auto* timedOut = error.as<CaptureError::DetectionTimedOut>();
        ASSERT_NE(timedOut, nullptr) << error.localizedDescription();
        EXPECT_EQ(timedOut->seconds, 0.2);
    }
    EXPECT_EQ(stateRead(), current);

    *late = 1;
    EXPECT_EQ(revalidation(*facade, current, *target, retained),
              "The exact focused receiver could not be revalidated before insertion.");
    EXPECT_EQ(stateRead(), current);

    *hung = 1;
    auto caller = platform::Task<bool>::detached([&] {
        platform::MainActor::run([&] { facade->validateLiteralInsertBaseline(current, *target, retained); });
        return true;
    });
    entered->wait();
    caller.cancel();
    EXPECT_THROW(caller.value(), platform::CancellationError);
    release->deliver(true);
    EXPECT_EQ(stateRead(), current);
}

TEST_F(LiteralInsertStateTest, TheTargetIsActiveOnlyAsTheFrontmostActiveGeneration) {
    EXPECT_TRUE(UIAutomationService::literalInsertTargetIsActive(*target));
    WindowMutationIdentity recycled = target->identity();
    recycled.ownerProcessStartIdentity += 1;
    EXPECT_FALSE(UIAutomationService::literalInsertTargetIsActive(
        UIAutomationTarget::ExactWindow(recycled, target->bounds(), receipt())));
    desktop.activate(viewer);
    EXPECT_FALSE(UIAutomationService::literalInsertTargetIsActive(*target));
}

} // namespace
} // namespace literal_insert_state_tests
} // namespace tovik::automation
