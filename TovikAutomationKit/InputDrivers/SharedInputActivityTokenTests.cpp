/*
 * Checks the token from three sides: how held keys and buttons map to bits, which session counter
 * lands in which field, and whether the predicted token equals the one read after a real sequence
 * of posts. Tests that call `current` run on a simulated desktop whose backends are installed for
 * the length of the test, so the counts come from the events posted there. The arithmetic of
 * `afterModifierClick` is tested on hand-built tokens and needs no desktop.
 */
#include "TovikAutomationKit/InputDrivers/SharedInputActivityToken.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "Platform/Desktop/Backends.hpp"
#include "Platform/Desktop/EventSource.hpp"
#include "Platform/Desktop/EventSystem.hpp"
#include "Platform/Desktop/EventTapLocation.hpp"
#include "Platform/Sim/Desktop.hpp"

namespace tovik::automation {
namespace {

using platform::cg::EventType;
using Counter = std::uint32_t SharedInputActivityToken::*;

// The token with its held keys and buttons taken from `other`, so two tokens compare by their
// counters alone.
SharedInputActivityToken activityCountersOnly(SharedInputActivityToken token,
                                              const SharedInputActivityToken& other) {
    // `tracksActivity` is not copied, so it still takes part in the comparison. The held state is,
    // because a posted button or key event may change it as well as its counter.
    token.heldKeysLow = other.heldKeysLow;
    token.heldKeysHigh = other.heldKeysHigh;
    token.heldMouseButtons = other.heldMouseButtons;
    return token;
}

TEST(SharedInputActivityTokenTest, HeldKeysAndButtonsFillTheirBitmapsWithoutCapsLock) {
    // The injected providers replace only the held state; `current` still reads its counters from
    // the event system, so a backend is needed here too. Locals are destroyed in reverse order, so
    // the scope ends before the desktop does.
    platform::sim::Desktop desktop;
    const platform::ScopedBackends scoped(desktop.backends());
    // The codes sit on the edges of the two words: 0 and 63 for the low one, 64 and 127 for the
    // high one. Key 57 is reported as held on purpose, so its missing bit shows that it was
    // skipped, while its neighbour 56 must appear.
    const std::set<std::uint16_t> keys = {0, 56, 57, 63, 64, 100, 127};
    const std::set<std::uint32_t> buttons = {0, 2, 31};
    std::vector<std::uint16_t> askedKeys;
    std::vector<std::uint32_t> askedButtons;
    const SharedInputActivityToken token = SharedInputActivityToken::current(
        [&](std::uint16_t code) {
            askedKeys.push_back(code);
            return keys.contains(code);
        },
        [&](std::uint32_t button) {
            askedButtons.push_back(button);
            return buttons.contains(button);
        });
    EXPECT_TRUE(token.tracksActivity);
    EXPECT_EQ(token.heldKeysLow,
              (std::uint64_t{1} << 0) | (std::uint64_t{1} << 56) | (std::uint64_t{1} << 63));
    // The high word counts from code 64: 64 gives bit 0, 100 gives bit 36 and 127 gives bit 63.
    EXPECT_EQ(token.heldKeysHigh,
              (std::uint64_t{1} << 0) | (std::uint64_t{1} << 36) | (std::uint64_t{1} << 63));
    EXPECT_EQ(token.heldMouseButtons,
              (std::uint32_t{1} << 0) | (std::uint32_t{1} << 2) | (std::uint32_t{1} << 31));
    // 128 codes less the skipped one make 127 questions; a code asked twice or left out would
    // change the count.
    EXPECT_EQ(askedKeys.size(), 127U) << "every code but caps lock is asked";
    EXPECT_EQ(std::count(askedKeys.begin(), askedKeys.end(), std::uint16_t{57}), 0);
    EXPECT_EQ(askedButtons.size(), 32U);
}

TEST(SharedInputActivityTokenTest, EachSessionCounterIsReadIntoItsOwnField) {
    platform::sim::Desktop desktop;
    const platform::ScopedBackends scoped(desktop.backends());
    const auto events = platform::cg::eventSystem();
    struct Case {
        EventType type;
        Counter field;
    };
    // Each type is paired with the one field it must raise, so two fields swapped in `current`
    // would fail in both of their rows.
    const std::vector<Case> cases = {
        {EventType::mouseMoved, &SharedInputActivityToken::moved},
        {EventType::leftMouseDragged, &SharedInputActivityToken::leftDragged},
        {EventType::rightMouseDragged, &SharedInputActivityToken::rightDragged},
        {EventType::otherMouseDragged, &SharedInputActivityToken::otherDragged},
        {EventType::leftMouseDown, &SharedInputActivityToken::leftDown},
        {EventType::leftMouseUp, &SharedInputActivityToken::leftUp},
        {EventType::rightMouseDown, &SharedInputActivityToken::rightDown},
        {EventType::rightMouseUp, &SharedInputActivityToken::rightUp},
        {EventType::otherMouseDown, &SharedInputActivityToken::otherDown},
        {EventType::otherMouseUp, &SharedInputActivityToken::otherUp},
        {EventType::keyDown, &SharedInputActivityToken::keyDown},
        {EventType::keyUp, &SharedInputActivityToken::keyUp},
        {EventType::flagsChanged, &SharedInputActivityToken::flagsChanged},
        {EventType::scrollWheel, &SharedInputActivityToken::scrollWheel},
    };
    for (const Case& entry : cases) {
        // Taken anew for each case, since the counters keep what earlier cases added.
        const SharedInputActivityToken before = SharedInputActivityToken::current();
        events->post(platform::cg::EventTapLocation::hidEventTap,
                     platform::cg::Event(entry.type, platform::Point{700, 500}, 0));
        const SharedInputActivityToken after = SharedInputActivityToken::current();
        SharedInputActivityToken expected = before;
        // Exactly one field goes up by one, so an event counted in a second field fails as surely
        // as one counted in the wrong field.
        expected.*entry.field += 1;
        EXPECT_EQ(activityCountersOnly(after, before), expected) << platform::rawValue(entry.type);
    }
    // A post to a process bypasses the session: nobody at the keyboard or mouse did anything.
    const SharedInputActivityToken before = SharedInputActivityToken::current();
    events->postToPid(1, platform::cg::Event(EventType::leftMouseDown, platform::Point{700, 500}, 0));
    // Compared whole, held state included: neither the left-down count nor a held button may show
    // the post.
    EXPECT_EQ(SharedInputActivityToken::current(), before);
}

TEST(SharedInputActivityTokenTest, TheExpectedTokenAfterAModifierClickAddsTheClicksOwnEvents) {
    SharedInputActivityToken base;
    // Without this flag `afterModifierClick` would return the base unchanged and each case below
    // would fail.
    base.tracksActivity = true;
    // Each kind of counter starts from its own value, so an addition to the wrong one shows in the
    // result. `moved` is set only to show that a click leaves it alone.
    base.leftDown = 10;
    base.leftUp = 10;
    base.rightDown = 20;
    base.rightUp = 20;
    base.otherDown = 30;
    base.otherUp = 30;
    base.flagsChanged = 40;
    base.moved = 50;
    // Builds each expected token from a copy of `base`, so a case states only the fields that
    // should differ and the rest must stay equal.
    const auto with = [&](std::function<void(SharedInputActivityToken&)> change) {
        SharedInputActivityToken token = base;
        change(token);
        return token;
    };
    using Modifiers = std::vector<PointerModifier>;
    struct Case {
        ClickType click;
        Modifiers modifiers;
        SharedInputActivityToken expected;
    };
    const std::vector<Case> cases = {
        {ClickType::single, {}, with([](auto& t) { t.leftDown = t.leftUp = 11; })},
        {ClickType::longPress, {PointerModifier::option}, with([](auto& t) {
             // One down and one up as for a single click, and 40 + 2 for the one modifier.
             t.leftDown = t.leftUp = 11;
             t.flagsChanged = 42;
         })},
        {ClickType::right, {}, with([](auto& t) { t.rightDown = t.rightUp = 21; })},
        {ClickType::double_, {}, with([](auto& t) { t.leftDown = t.leftUp = 12; })},
        {ClickType::middle, {PointerModifier::control}, with([](auto& t) {
             // The middle button is counted with the other buttons: 30 + 1 on both of their
             // counters.
             t.otherDown = t.otherUp = 31;
             t.flagsChanged = 42;
         })},
        {ClickType::triple, {PointerModifier::command, PointerModifier::shift}, with([](auto& t) {
             // Three clicks give 10 + 3, two modifiers give 40 + 4.
             t.leftDown = t.leftUp = 13;
             t.flagsChanged = 44;
         })},
    };
    for (const Case& entry : cases) {
        EXPECT_EQ(base.afterModifierClick(entry.click, entry.modifiers), entry.expected)
            << platform::rawValue(entry.click);
    }

    // 32-bit counters wrap around.
    SharedInputActivityToken full = base;
    // From the maximum, two more downs go to 0 and then 1; from one below the maximum, the four
    // flags changes of two modifiers end at 2.
    full.leftDown = std::numeric_limits<std::uint32_t>::max();
    full.flagsChanged = std::numeric_limits<std::uint32_t>::max() - 1;
    const SharedInputActivityToken wrapped =
        full.afterModifierClick(ClickType::double_, {PointerModifier::command, PointerModifier::shift});
    EXPECT_EQ(wrapped.leftDown, 1U);
    EXPECT_EQ(wrapped.flagsChanged, 2U);

    // A token that tracks nothing expects nothing.
    SharedInputActivityToken untracked = base;
    // The flag is the only difference from `base`, so it alone must suppress the additions.
    untracked.tracksActivity = false;
    EXPECT_EQ(untracked.afterModifierClick(ClickType::triple, {PointerModifier::command}), untracked);
}

TEST(SharedInputActivityTokenTest, AModifierClickAtTheTapLeavesExactlyTheExpectedToken) {
    platform::sim::Desktop desktop;
    const platform::ScopedBackends scoped(desktop.backends());
    const auto events = platform::cg::eventSystem();
    // The events are made from the hardware-state source and posted at the hardware tap, while the
    // token reads the combined session: the test relies on the posts reaching those counters.
    const auto source = events->createSource(platform::cg::EventSource::hidSystemState);
    const SharedInputActivityToken before = SharedInputActivityToken::current();

    // Command down, a click, command up: the modifier counts as two flags changes.
    const auto post = [&](std::optional<platform::cg::Event> event) {
        // A fatal assertion needs a function returning void, and leaves only this lambda: an event
        // that could not be made is not dereferenced, but the test goes on to the next post.
        ASSERT_TRUE(event);
        events->post(platform::cg::EventTapLocation::hidEventTap, *event);
    };
    post(events->createKeyboardEvent(source.get(), 55, true));
    post(events->createMouseEvent(source.get(), EventType::leftMouseDown, {700, 500}, 0));
    post(events->createMouseEvent(source.get(), EventType::leftMouseUp, {700, 500}, 0));
    post(events->createKeyboardEvent(source.get(), 55, false));
    // The live providers are in use and the whole token is compared, so the key and the button
    // must also read as released again, not just be counted.
    EXPECT_EQ(SharedInputActivityToken::current(),
              before.afterModifierClick(ClickType::single, {PointerModifier::command}));
}

} // namespace
} // namespace tovik::automation
