#include "TovikAutomationKit/InputDrivers/CursorRestorationOwnership.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Core/Concurrency/MainActor.hpp"
#include "Platform/Desktop/Backends.hpp"
#include "Platform/Sim/Desktop.hpp"
#include "TovikAutomationKit/InputDrivers/ForegroundModifierClickError.hpp"
#include "TovikFoundation/SharedVocabulary/DesktopActionFailure.hpp"
#include "TovikFoundation/SharedVocabulary/TovikError.hpp"
#include "Ulmark/AccessibilityElementCore/InputDriver.hpp"

namespace tovik::automation {
namespace {

using Status = SharedDesktopRestorationStatus;

// A cursor and a session the restoration reads and moves by script.
struct ScriptedCursor {
    SharedInputActivityToken token;
    // Answers of the activity reader, one per read; the last repeats. Empty: always `token`.
    std::vector<SharedInputActivityToken> activity;
    std::optional<platform::Point> location;
    // Where a move lands; none: where it was asked to go.
    std::optional<platform::Point> landsAt;
    bool moveFails = false;
    std::vector<platform::Point> moves;
    std::size_t activityReads = 0;
    std::size_t locationReads = 0;

    Status restore(platform::Point original, platform::Point lastWritten) {
        return CursorRestorationOwnership::restore(
            CursorRestorationOwnership::Receipt{original, lastWritten, token},
            [this] {
                const std::size_t index = activityReads++;
                if (activity.empty())
                    return token;
                return activity[std::min(index, activity.size() - 1)];
            },
            [this] {
                ++locationReads;
                return location;
            },
            [this](platform::Point to) {
                if (moveFails)
                    throw TovikError::operationError("The pointer could not be moved");
                moves.push_back(to);
                location = landsAt.value_or(to);
            });
    }
};

SharedInputActivityToken cursorTestToken(std::uint32_t moved) {
    SharedInputActivityToken token;
    token.tracksActivity = true;
    token.moved = moved;
    return token;
}

TEST(CursorRestorationOwnershipTest, OnlyACursorStillWhereTheCallerLeftItIsMovedBack) {
    const platform::Point original{100, 100};
    const platform::Point written{400, 300};
    struct Case {
        const char* name;
        std::function<void(ScriptedCursor&)> arrange;
        Status status;
        std::vector<platform::Point> moves;
    };
    const std::vector<Case> cases = {
        {"somebody used the mouse",
         [](ScriptedCursor& c) { c.activity = {cursorTestToken(8)}; },
         Status::preservedNewerState,
         {}},
        {"already back within half a point",
         [](ScriptedCursor& c) {
             c.location = platform::Point{100.4, 99.5};
         },
         Status::notNeeded,
         {}},
        {"where it was written",
         [](ScriptedCursor& c) {
             c.location = platform::Point{400.5, 299.6};
         },
         Status::restored,
         {{100, 100}}},
        {"written, but input arrives before the move",
         [](ScriptedCursor& c) {
             c.location = platform::Point{400, 300};
             c.activity = {cursorTestToken(7), cursorTestToken(8)};
         },
         Status::preservedNewerState,
         {}},
        {"somewhere else",
         [](ScriptedCursor& c) {
             c.location = platform::Point{400.6, 300};
         },
         Status::preservedNewerState,
         {}},
    };
    for (const Case& entry : cases) {
        ScriptedCursor cursor;
        cursor.token = cursorTestToken(7);
        entry.arrange(cursor);
        EXPECT_EQ(cursor.restore(original, written), entry.status) << entry.name;
        EXPECT_EQ(cursor.moves, entry.moves) << entry.name;
    }

    // A changed session is answered before the cursor is even read.
    ScriptedCursor touched;
    touched.token = cursorTestToken(7);
    touched.activity = {cursorTestToken(8)};
    touched.restore(original, written);
    EXPECT_EQ(touched.locationReads, 0U);
}

TEST(CursorRestorationOwnershipTest, ARestorationThatCannotBeProvenIsNeverSuccess) {
    const platform::Point original{100, 100};
    const platform::Point written{400, 300};
    {
        ScriptedCursor unreadable;
        EXPECT_THROW(
            {
                try {
                    unreadable.restore(original, written);
                } catch (const ForegroundModifierClickError& error) {
                    EXPECT_EQ(error, ForegroundModifierClickError::cursorRestorationUnverified());
                    throw;
                }
            },
            ForegroundModifierClickError);
    }
    {
        ScriptedCursor stuck;
        stuck.location = written;
        stuck.landsAt = platform::Point{101, 100};
        try {
            stuck.restore(original, written);
            ADD_FAILURE() << "a move that is not read back must fail";
        } catch (const DesktopActionFailure& failure) {
            using Delivery = DesktopActionOutcome::Delivery;
            EXPECT_EQ(failure.outcome(),
                      DesktopActionOutcome::indeterminate(
                          DesktopActionOutcome::Route::local,
                          Delivery{Delivery::Mechanism::globalEvents, Delivery::Mode::foreground},
                          DesktopActionOutcome::IndeterminateEvidence::completionUnknown,
                          DesktopActionOutcome::DispatchUnitCount::one()));
            EXPECT_EQ(failure.message(),
                      "The physical cursor restoration was dispatched but could not be verified.");
            EXPECT_EQ(failure.hint(), "Inspect the shared desktop state before taking another input action.");
        }
        EXPECT_EQ(stuck.moves, (std::vector<platform::Point>{original}));
    }
    {
        ScriptedCursor failing;
        failing.location = written;
        failing.moveFails = true;
        EXPECT_THROW(failing.restore(original, written), TovikError);
    }
}

TEST(CursorRestorationOwnershipTest, TheLiveCursorIsMovedBackOnceAndThenLeftAlone) {
    platform::sim::Desktop desktop;
    const platform::ScopedBackends scoped(desktop.backends());
    const auto live = [](const CursorRestorationOwnership::Receipt& receipt) {
        return CursorRestorationOwnership::restore(
            receipt, [] { return SharedInputActivityToken::current(); },
            [] { return ulmark::InputDriver::currentLocation(); },
            [](platform::Point to) { ulmark::InputDriver::move(to); });
    };
    platform::MainActor::run([&] {
        const auto original = ulmark::InputDriver::currentLocation();
        ASSERT_TRUE(original);
        const platform::Point written{original->x + 250, original->y + 120};
        ulmark::InputDriver::move(written);
        const CursorRestorationOwnership::Receipt receipt{*original, written,
                                                          SharedInputActivityToken::current()};
        EXPECT_EQ(live(receipt), Status::restored);
        EXPECT_EQ(ulmark::InputDriver::currentLocation(), original);
        // Moves since the receipt's token was taken are newer activity: the cursor is left alone.
        ulmark::InputDriver::move(written);
        EXPECT_EQ(live(receipt), Status::preservedNewerState);
        EXPECT_EQ(ulmark::InputDriver::currentLocation(), written);
    });
}

} // namespace
} // namespace tovik::automation
