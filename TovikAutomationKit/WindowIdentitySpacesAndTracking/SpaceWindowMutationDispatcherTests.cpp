#include "TovikAutomationKit/WindowIdentitySpacesAndTracking/SpaceWindowMutationDispatcher.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Core/Concurrency/Latch.hpp"
#include "Platform/Core/Concurrency/Task.hpp"
#include "Platform/Core/Error.hpp"

namespace tovik::automation {
namespace {

using Outcome = DesktopActionOutcome;
using State = Outcome::State;
using Ids = std::vector<std::uint64_t>;
using Dispatcher = SpaceWindowMutationDispatcher;

constexpr std::uint32_t kSpaceWindow = 31;
constexpr std::uint64_t kTarget = 5;
constexpr std::uint64_t kOther = 6;
constexpr std::uint64_t kThird = 7;

WindowMutationIdentity spaceIdentity() {
    WindowMutationIdentity identity;
    identity.windowID = kSpaceWindow;
    identity.ownerProcessIdentifier = 900;
    identity.ownerProcessStartIdentity = 77;
    identity.capturedBounds = platform::Rect(10, 20, 300, 200);
    return identity;
}

// One window's memberships as a window server keeps them, with the ways it goes wrong, and the
// calls made to it.
struct FakeSpaces {
    Ids memberships;
    Ids spaces{kTarget, kOther, kThird};
    std::uint64_t active = kOther;
    bool addHasNoEffect = false;
    bool removeHasNoEffect = false;
    bool identityLostAfterAdd = false;
    bool settleThrows = false;
    std::function<void(const std::string&)> onCall = [](const std::string&) {};
    std::vector<std::string> calls;
    std::int64_t reads = 0;
    bool added = false;

    void note(const std::string& call) {
        calls.push_back(call);
        onCall(call);
    }
    Dispatcher::Backend backend() {
        return {[this](std::uint64_t id) { return std::count(spaces.begin(), spaces.end(), id) > 0; },
                [this](const WindowMutationIdentity&) { return !(identityLostAfterAdd && added); },
                [this] {
                    ++reads;
                    note("read");
                    return memberships;
                },
                [this](const Ids& ids) {
                    std::string call = "remove";
                    for (const auto id : ids)
                        call += " " + std::to_string(id);
                    note(call);
                    if (!removeHasNoEffect)
                        std::erase_if(memberships, [&](std::uint64_t id) {
                            return std::count(ids.begin(), ids.end(), id) > 0;
                        });
                },
                [this](std::uint64_t id) {
                    note("add " + std::to_string(id));
                    added = true;
                    if (!addHasNoEffect)
                        memberships.push_back(id);
                }};
    }
    Dispatcher::SwitchBackend switchBackend() {
        const Dispatcher::Backend move = backend();
        return {move.spaceExists,
                move.validateIdentity,
                move.currentSpaceIDs,
                [this] { return active; },
                [this](std::uint64_t id) {
                    note("switch " + std::to_string(id));
                    active = id;
                },
                [this] {
                    note("settle");
                    if (settleThrows)
                        throw platform::CancellationError();
                }};
    }
    std::vector<std::string> dispatches() const {
        std::vector<std::string> result;
        std::copy_if(calls.begin(), calls.end(), std::back_inserter(result),
                     [](const std::string& call) { return call != "read" && call != "settle"; });
        return result;
    }
};

// What a dispatcher call ended in.
struct SpaceVerdict {
    State state = State::refused;
    std::int64_t units = 0;
    std::string message;
    bool cancelled = false;
};

SpaceVerdict verdictOf(const std::function<UIAutomationActionResult<>()>& call) {
    SpaceVerdict verdict;
    try {
        const auto result = call();
        verdict.state = result.outcome->state();
        const auto units = result.outcome->dispatchState().unitCount();
        verdict.units = units ? units->rawValue() : 0;
        EXPECT_EQ(result.targetIdentity->exactWindow()->identity(), spaceIdentity());
    } catch (const DesktopActionFailure& failure) {
        verdict.state = failure.outcome().state();
        const auto units = failure.outcome().dispatchState().unitCount();
        verdict.units = units ? units->rawValue() : 0;
        verdict.message = failure.message();
        EXPECT_EQ(failure.targetReceipt(), (DesktopActionTargetReceipt{900, 77, kSpaceWindow}));
    } catch (const platform::CancellationError&) {
        verdict.cancelled = true;
    }
    return verdict;
}

// Runs `call` in a task of its own, which `fake` cancels on the first call named `at`.
SpaceVerdict verdictCancelledAt(FakeSpaces& fake, const std::string& at,
                                std::function<UIAutomationActionResult<>()> call) {
    auto handle = std::make_shared<std::optional<platform::Task<SpaceVerdict>>>();
    platform::Latch ready(1);
    bool cancelled = false;
    fake.onCall = [&](const std::string& name) {
        if (!cancelled && name.rfind(at, 0) == 0) {
            cancelled = true;
            (*handle)->cancel();
        }
    };
    *handle = platform::Task<SpaceVerdict>::detached([&] {
        ready.wait();
        return verdictOf(call);
    });
    ready.countDown();
    return (*handle)->value();
}

TEST(SpaceWindowMove, ProvesTheDestinationBeforeRemovingPriorMemberships) {
    struct Case {
        const char* name;
        Ids memberships;
        bool addHasNoEffect;
        bool removeHasNoEffect;
        bool identityLostAfterAdd;
        State state;
        std::int64_t units;
        std::string message;
        std::vector<std::string> dispatches;
    };
    const std::vector<Case> cases = {
        {"already there alone", {kTarget}, false, false, false, State::confirmedNoChange, 0, "", {}},
        {"there and in two others",
         {kOther, kTarget, kThird},
         false,
         false,
         false,
         State::confirmedChange,
         1,
         "",
         {"remove 6 7"}},
        {"in one other", {kOther}, false, false, false, State::confirmedChange, 2, "", {"add 5", "remove 6"}},
        {"repeated ids count once",
         {kOther, kOther},
         false,
         false,
         false,
         State::confirmedChange,
         2,
         "",
         {"add 5", "remove 6"}},
        {"the add takes no effect",
         {kOther},
         true,
         false,
         false,
         State::suspectedNoop,
         1,
         "Space move destination could not be established.",
         {"add 5"}},
        {"the removal takes no effect",
         {kOther},
         false,
         true,
         false,
         State::partial,
         2,
         "The destination Space was established, but prior memberships remain.",
         {"add 5", "remove 6"}},
        {"the identity is lost after the add",
         {kOther},
         false,
         false,
         true,
         State::indeterminate,
         1,
         "Space move target changed after dispatch began.",
         {"add 5"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeSpaces fake;
        fake.memberships = c.memberships;
        fake.addHasNoEffect = c.addHasNoEffect;
        fake.removeHasNoEffect = c.removeHasNoEffect;
        fake.identityLostAfterAdd = c.identityLostAfterAdd;
        const auto backend = fake.backend();
        const SpaceVerdict verdict = verdictOf(
            [&] { return Dispatcher::moveWindow(kSpaceWindow, spaceIdentity(), kTarget, backend); });
        EXPECT_EQ(verdict.state, c.state);
        EXPECT_EQ(verdict.units, c.units);
        EXPECT_EQ(verdict.message, c.message);
        EXPECT_EQ(fake.dispatches(), c.dispatches);
    }
}

TEST(SpaceWindowMove, RefusesBeforeReadingAnythingWhenTheTargetIsNotOneExactWindow) {
    WindowMutationIdentity otherWindow = spaceIdentity();
    otherWindow.windowID = kSpaceWindow + 1;
    WindowMutationIdentity withoutBounds = spaceIdentity();
    withoutBounds.capturedBounds.reset();
    for (const auto& identity : {otherWindow, withoutBounds}) {
        FakeSpaces fake;
        fake.memberships = {kOther};
        const auto backend = fake.backend();
        try {
            (void)Dispatcher::moveWindow(kSpaceWindow, identity, kTarget, backend);
            ADD_FAILURE() << "moved";
        } catch (const DesktopActionFailure& failure) {
            EXPECT_EQ(failure.outcome().state(), State::refused);
            EXPECT_EQ(failure.message(),
                      "Space operation requires one exact window identity with immutable bounds.");
            EXPECT_EQ(failure.hint(), "Refresh the window inventory before retrying.");
        }
        EXPECT_TRUE(fake.calls.empty());
    }

    FakeSpaces gone;
    gone.memberships = {kOther};
    gone.spaces = {kOther};
    const auto backend = gone.backend();
    const auto verdict =
        verdictOf([&] { return Dispatcher::moveWindow(kSpaceWindow, spaceIdentity(), kTarget, backend); });
    EXPECT_EQ(verdict.state, State::refused);
    EXPECT_EQ(verdict.message, "Space move destination no longer exists.");
    EXPECT_TRUE(gone.dispatches().empty());
}

TEST(SpaceWindowMove, CancellationIsPlainBeforeTheAddAndIndeterminateAfterIt) {
    FakeSpaces before;
    before.memberships = {kOther};
    const auto beforeBackend = before.backend();
    const auto early = verdictCancelledAt(before, "read", [&] {
        return Dispatcher::moveWindow(kSpaceWindow, spaceIdentity(), kTarget, beforeBackend);
    });
    EXPECT_TRUE(early.cancelled);
    EXPECT_TRUE(before.dispatches().empty());

    FakeSpaces after;
    after.memberships = {kOther};
    const auto afterBackend = after.backend();
    const auto late = verdictCancelledAt(after, "add", [&] {
        return Dispatcher::moveWindow(kSpaceWindow, spaceIdentity(), kTarget, afterBackend);
    });
    EXPECT_EQ(late.state, State::indeterminate);
    EXPECT_EQ(late.units, 1);
    EXPECT_EQ(late.message, "Space move was cancelled after dispatch began.");
    EXPECT_EQ(after.dispatches(), (std::vector<std::string>{"add 5"})) << "no removal after the cancel";
}

TEST(SpaceWindowSwitch, PicksTheActiveSpaceFirstAndNeverClaimsAConfirmedSwitch) {
    struct Case {
        const char* name;
        Ids memberships;
        bool settleThrows;
        State state;
        std::int64_t units;
        std::string message;
        std::vector<std::string> dispatches;
    };
    const std::vector<Case> cases = {
        {"on the active Space and another", {kTarget, kOther}, false, State::confirmedNoChange, 0, "", {}},
        {"only on an inactive Space", {kTarget}, false, State::dispatchedUnverified, 1, "", {"switch 5"}},
        {"on two inactive Spaces",
         {kThird, kTarget},
         false,
         State::dispatchedUnverified,
         1,
         "",
         {"switch 7"}},
        {"the settle fails",
         {kTarget},
         true,
         State::indeterminate,
         1,
         "Space switch was dispatched, but post-dispatch settling failed.",
         {"switch 5"}},
        {"in no Space", {}, false, State::refused, 0, "Exact window is not attached to any Space.", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeSpaces fake;
        fake.memberships = c.memberships;
        fake.settleThrows = c.settleThrows;
        const auto backend = fake.switchBackend();
        const auto verdict = verdictOf(
            [&] { return Dispatcher::switchToWindowSpace(kSpaceWindow, spaceIdentity(), backend); });
        EXPECT_EQ(verdict.state, c.state);
        EXPECT_EQ(verdict.units, c.units);
        EXPECT_EQ(verdict.message, c.message);
        EXPECT_EQ(fake.dispatches(), c.dispatches);
    }

    FakeSpaces cancelled;
    cancelled.memberships = {kTarget};
    const auto backend = cancelled.switchBackend();
    const auto verdict = verdictCancelledAt(cancelled, "read", [&] {
        return Dispatcher::switchToWindowSpace(kSpaceWindow, spaceIdentity(), backend);
    });
    EXPECT_TRUE(verdict.cancelled);
    EXPECT_TRUE(cancelled.dispatches().empty());
}

} // namespace
} // namespace tovik::automation
