/*
 * Runs keyboard strokes against a simulated desktop whose event system records each post, then
 * compares the records with hand-written sequences. The fixture installs that event system through
 * scoped backends, and a test that needs different behaviour nests a second scope with its own
 * recorder. The cases cover running modifier flags, press and release order, a post that throws
 * midway, and an event that cannot be made.
 */
#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "Platform/Desktop/Backends.hpp"
#include "Platform/Desktop/EventField.hpp"
#include "Platform/Desktop/EventFlags.hpp"
#include "Platform/Desktop/EventPosting.hpp"
#include "Platform/Desktop/EventSystem.hpp"
#include "Platform/Desktop/KeyboardKeyCodes.hpp"
#include "Platform/Desktop/ProcessBackend.hpp"
#include "Platform/Sim/Desktop.hpp"
#include "TovikAutomationKit/InputDrivers/BackgroundInputDriver+Keyboard.hpp"
#include "TovikFoundation/SharedVocabulary/DesktopActionFailure.hpp"
#include "TovikFoundation/SharedVocabulary/TovikError.hpp"

namespace tovik::automation {
namespace {

using platform::cg::Event;
using platform::cg::EventFlags;
using platform::cg::EventType;
namespace keycode = platform::keyboard::keycode;

// The process every stroke goes to, running on the fixture's simulated desktop, whose process
// table answers its generation (a stroke goes only to the generation it began in).
constexpr std::int32_t kKeyboardTestPid = platform::process::kFirstSimulatedPid + 4242;

platform::sim::Desktop::AppSpec keyboardTestApp() {
    platform::sim::Desktop::AppSpec app;
    app.bundleIdentifier = "com.example.Keys";
    app.name = "Keys";
    app.pid = kKeyboardTestPid;
    return app;
}

// Records every post, with or without the private per-process post, and fails keyboard-event
// creation from a given count on. The `throwingPost`-th post (from 1) takes its event and then
// throws, as a session that failed to say it took it.
class KeyboardTestEventSystem final : public platform::cg::EventSystem {
public:
    // When false, the private post returns false and records nothing, so the public post that
    // follows leaves the only record of the event.
    bool privatePostAvailable = true;
    // Empty means creation never fails here. A value of 2 lets two events be made and refuses the
    // third and all later ones.
    std::optional<std::int64_t> keyboardEventsBeforeFailure;
    // Zero matches no post, because the comparison runs after a record is added and the count is
    // then at least one.
    std::int64_t throwingPost = 0;

    // Returns a copy taken under the lock, so a test can read it while holding nothing.
    std::vector<platform::cg::EventPosting> postings() const {
        std::lock_guard lock(mutex_);
        return postings_;
    }

    std::optional<Event> createKeyboardEvent(const platform::cg::EventSource* source,
                                             std::uint16_t virtualKey, bool keyDown) override {
        {
            std::lock_guard lock(mutex_);
            // The limit is tested first, so created_ advances only while a limit is set. The
            // post-increment compares the number of earlier attempts: with a limit of 0 the very
            // first attempt fails.
            if (keyboardEventsBeforeFailure && created_++ >= *keyboardEventsBeforeFailure)
                return std::nullopt;
        }
        return EventSystem::createKeyboardEvent(source, virtualKey, keyDown);
    }
    // Records a tap and no process. The expectations require the opposite, so a stroke that leaked
    // into a session-wide post would fail the test.
    void post(platform::cg::EventTapLocation tap, const Event& event) override {
        std::lock_guard lock(mutex_);
        postings_.push_back({tap, std::nullopt, event, true, false});
    }
    void postToPid(std::int32_t pid, const Event& event) override {
        std::lock_guard lock(mutex_);
        postings_.push_back({std::nullopt, pid, event, true, false});
        // Runs after the record is added, so the event counts as delivered even though the caller
        // sees a failure.
        throwIfCounted();
    }
    bool postToPidPrivately(std::int32_t pid, const Event& event) override {
        std::lock_guard lock(mutex_);
        if (!privatePostAvailable)
            return false;
        postings_.push_back({std::nullopt, pid, event, true, true});
        throwIfCounted();
        return true;
    }
    bool preflightPostEventAccess() override { return true; }
    bool requestPostEventAccess() override { return true; }
    std::shared_ptr<const platform::keyboard::KeyboardLayout> currentKeyboardLayout() override {
        return nullptr;
    }

protected:
    platform::Point cursorLocation() override { return {}; }

private:
    // Reads postings_ without locking because both callers already hold mutex_, which is not
    // recursive. Since the list only grows, the count matches once, and the releases posted after
    // the failure go through.
    void throwIfCounted() const {
        if (static_cast<std::int64_t>(postings_.size()) == throwingPost)
            throw TovikError::serviceUnavailable("posting failed");
    }

    // Mutable so that the const postings() can lock it.
    mutable std::mutex mutex_;
    std::vector<platform::cg::EventPosting> postings_;
    std::int64_t created_ = 0;
};

class BackgroundKeyboardTest : public ::testing::Test {
protected:
    BackgroundKeyboardTest()
        : launched(desktop.launch(keyboardTestApp())), events(std::make_shared<KeyboardTestEventSystem>()),
          scoped(backendsWith(events)) {}

    // Replaces only the event system. Everything else, the process table included, still comes
    // from the simulated desktop, which the target process needs in order to be found.
    platform::Backends backendsWith(std::shared_ptr<platform::cg::EventSystem> system) const {
        platform::Backends backends = desktop.backends();
        backends.events = std::move(system);
        return backends;
    }

    // The declaration order matters: launching needs desktop, and building scoped needs both
    // desktop and events. Destruction runs backwards, so scoped goes first, while the objects it
    // refers to still exist.
    platform::sim::Desktop desktop;
    std::int32_t launched;
    std::shared_ptr<KeyboardTestEventSystem> events;
    platform::ScopedBackends scoped;
};

// One expected post, with flags as raw bits so that a mismatch prints as a number.
struct KeyboardTestExpectedEvent {
    std::uint16_t keyCode;
    bool keyDown;
    std::uint64_t flags;
};

void expectKeyboardPostings(const std::vector<platform::cg::EventPosting>& postings,
                            const std::vector<KeyboardTestExpectedEvent>& expected, bool privatePost) {
    // A size mismatch returns from this helper before the loop can index past the shorter list. It
    // does not stop the calling test.
    ASSERT_EQ(postings.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(i);
        const auto& posting = postings[i];
        EXPECT_EQ(posting.tap, std::nullopt);
        EXPECT_EQ(posting.pid, kKeyboardTestPid);
        EXPECT_EQ(posting.privatePost, privatePost);
        EXPECT_EQ(posting.event.type(), expected[i].keyDown ? EventType::keyDown : EventType::keyUp);
        EXPECT_EQ(posting.event.integerValueField(platform::cg::EventField::keyboardEventKeycode),
                  expected[i].keyCode);
        EXPECT_EQ(posting.event.flags().rawValue(), expected[i].flags);
        // The process is checked twice, as the destination of the post above and as the field
        // stamped into the event here.
        EXPECT_EQ(posting.event.integerValueField(platform::cg::EventField::eventTargetUnixProcessID),
                  kKeyboardTestPid);
    }
}

TEST_F(BackgroundKeyboardTest, CommandShiftKPostsSixEventsWithRunningFlags) {
    const std::uint64_t command = EventFlags::commandMask;
    const std::uint64_t shift = EventFlags::shiftMask;
    // A modifier's bit is present in its own press and gone from its own release, so the flags
    // rise to command and shift, stay there for both K events, then fall to zero.
    const std::vector<KeyboardTestExpectedEvent> expected = {
        {keycode::command, true, command},   {keycode::shift, true, command | shift},
        {keycode::k, true, command | shift}, {keycode::k, false, command | shift},
        {keycode::shift, false, command},    {keycode::command, false, 0},
    };
    BackgroundInputDriver::postKeyboardStroke({keycode::k, EventFlags::command() | EventFlags::shift()},
                                              kKeyboardTestPid);
    expectKeyboardPostings(events->postings(), expected, true);

    // Without the private post the same sequence goes through the public post to the process.
    events = std::make_shared<KeyboardTestEventSystem>();
    events->privatePostAvailable = false;
    // Nested inside the fixture's scope and destroyed before it. The member events now points to
    // the new recorder, so the comparison below sees only the second stroke.
    const platform::ScopedBackends withoutPrivatePost(backendsWith(events));
    BackgroundInputDriver::postKeyboardStroke({keycode::k, EventFlags::command() | EventFlags::shift()},
                                              kKeyboardTestPid);
    expectKeyboardPostings(events->postings(), expected, false);
}

TEST_F(BackgroundKeyboardTest, AKeyWithoutModifiersIsOneDownAndOneUp) {
    BackgroundInputDriver::postKeyboardStroke({keycode::return_, EventFlags()}, kKeyboardTestPid);
    expectKeyboardPostings(events->postings(), {{keycode::return_, true, 0}, {keycode::return_, false, 0}},
                           true);
}

TEST_F(BackgroundKeyboardTest, ModifiersArePressedInTheirOrderAndReleasedInReverse) {
    using Key = BackgroundInputDriver::ModifierKey;
    // Combined in the opposite of the press order, to show that the result follows the table and
    // not the way the flags were written.
    const auto all = EventFlags::secondaryFn() | EventFlags::control() | EventFlags::alternate() |
                     EventFlags::shift() | EventFlags::command();
    // Literal codes and bits pin the table without relying on the named constants the driver
    // itself uses.
    const std::vector<Key> expected = {
        {55, EventFlags(0x100000)}, {56, EventFlags(0x20000)},  {58, EventFlags(0x80000)},
        {59, EventFlags(0x40000)},  {63, EventFlags(0x800000)},
    };
    EXPECT_EQ(BackgroundInputDriver::modifierKeys(all), expected);
    EXPECT_TRUE(
        BackgroundInputDriver::modifierKeys(EventFlags::numericPad() | EventFlags::alphaShift()).empty());

    // Bits that name no modifier key ride on the primary key only.
    const auto flags = EventFlags::control() | EventFlags::alternate() | EventFlags::numericPad();
    // Option comes before control in the table, so option goes down first and comes up last,
    // although control is written first above.
    const auto plan = BackgroundInputDriver::keyboardEventPlan(keycode::leftArrow, flags, kKeyboardTestPid);
    ASSERT_EQ(plan.modifierDowns.size(), 2u);
    ASSERT_EQ(plan.modifierUps.size(), 2u);
    EXPECT_EQ(plan.modifierDowns[0].integerValueField(platform::cg::EventField::keyboardEventKeycode),
              keycode::option);
    EXPECT_EQ(plan.modifierDowns[0].flags(), EventFlags::alternate());
    EXPECT_EQ(plan.modifierDowns[1].flags(), EventFlags::alternate() | EventFlags::control());
    EXPECT_EQ(plan.keyDown.flags(), flags);
    EXPECT_EQ(plan.keyUp.flags(), flags);
    EXPECT_EQ(plan.modifierUps[0].integerValueField(platform::cg::EventField::keyboardEventKeycode),
              keycode::control);
    EXPECT_EQ(plan.modifierUps[0].flags(), EventFlags::alternate());
    EXPECT_EQ(plan.modifierUps[1].flags(), EventFlags());
    // Building a plan makes events but posts none.
    EXPECT_TRUE(events->postings().empty());
}

TEST_F(BackgroundKeyboardTest, APostThatThrowsLeavesNoKeyOfTheStrokeDown) {
    const std::uint64_t command = EventFlags::commandMask;
    const std::uint64_t shift = EventFlags::shiftMask;
    const KeyboardTestExpectedEvent commandDown{keycode::command, true, command};
    const KeyboardTestExpectedEvent shiftDown{keycode::shift, true, command | shift};
    const KeyboardTestExpectedEvent kDown{keycode::k, true, command | shift};
    const KeyboardTestExpectedEvent kUp{keycode::k, false, command | shift};
    const KeyboardTestExpectedEvent shiftUp{keycode::shift, false, command};
    const KeyboardTestExpectedEvent commandUp{keycode::command, false, 0};
    const std::vector<KeyboardTestExpectedEvent> whole{commandDown, shiftDown, kDown,
                                                       kUp,         shiftUp,   commandUp};
    struct Row {
        std::int64_t throwingPost;
        std::vector<KeyboardTestExpectedEvent> expected;
    };
    // The event whose post throws counts as received, so its key still has to be released. A throw
    // on post 1 leaves command down and only command up follows; on post 2 both modifiers are
    // released. From post 3 on, K has been pressed, and the remaining releases complete the
    // ordinary six events. A release that throws is not repeated: a throw on post 5 is followed by
    // command up alone.
    const std::vector<Row> rows{
        {1, {commandDown, commandUp}},
        {2, {commandDown, shiftDown, shiftUp, commandUp}},
        {3, whole},
        {4, whole},
        {5, whole},
        {6, whole},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.throwingPost);
        auto throwing = std::make_shared<KeyboardTestEventSystem>();
        throwing->throwingPost = row.throwingPost;
        const platform::ScopedBackends withThrowing(backendsWith(throwing));
        try {
            BackgroundInputDriver::postKeyboardStroke(
                {keycode::k, EventFlags::command() | EventFlags::shift()}, kKeyboardTestPid);
            // Reached only if the failure was swallowed; without it, a stroke that returned
            // normally would skip the message check.
            ADD_FAILURE() << "no error";
        } catch (const TovikError& error) {
            // The caller must get the original posting error, not one replaced during the release
            // of the keys.
            EXPECT_EQ(error.localizedDescription(),
                      TovikError::serviceUnavailable("posting failed").localizedDescription());
        }
        expectKeyboardPostings(throwing->postings(), row.expected, true);
    }
}

TEST_F(BackgroundKeyboardTest, AnEventThatCannotBeMadePostsNothing) {
    // Command-V is four events; each of them may be the one that cannot be made. All are made
    // before the first goes out, so the stroke is refused with nothing sent, in the words of the
    // failure.
    for (const std::int64_t madeBeforeFailure : {0, 1, 2, 3}) {
        SCOPED_TRACE(madeBeforeFailure);
        auto failing = std::make_shared<KeyboardTestEventSystem>();
        // The values stop creation in turn at command down, V down, V up and command up. The last
        // is the strictest case, since three usable events already exist and still must not be
        // sent.
        failing->keyboardEventsBeforeFailure = madeBeforeFailure;
        const platform::ScopedBackends withFailing(backendsWith(failing));
        try {
            BackgroundInputDriver::postKeyboardStroke({keycode::v, EventFlags::command()}, kKeyboardTestPid);
            ADD_FAILURE() << "no error";
        } catch (const DesktopActionFailure& failure) {
            // A refusal tells the caller that nothing was dispatched, and the empty record below
            // confirms it.
            EXPECT_EQ(failure.outcome(), DesktopActionOutcome::refused(DesktopActionOutcome::Route::local,
                                                                       DesktopActionOutcome::RefusalReason::operationUnsupported));
            EXPECT_EQ(failure.message(), "Failed to create background keyboard events");
        }
        EXPECT_TRUE(failing->postings().empty());
    }
}

} // namespace
} // namespace tovik::automation
