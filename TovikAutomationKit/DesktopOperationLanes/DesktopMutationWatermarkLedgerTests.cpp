/*
 * Checks the ledger rules on values in memory: how a completion is applied, which mark a scope
 * then sees, when two scopes concern each other, and how old entries are pruned. The tests touch
 * no file or clock, since they pass in the ledger, the cutoffs and the current date. The
 * identities below share process identifier 812 and differ in start identity or window number, so
 * a rule that compared too little would show up.
 */
#include <gtest/gtest.h>

#include <limits>

#include "TovikAutomationKit/DesktopOperationLanes/DesktopMutationWatermarkStore.hpp"

namespace tovik::automation {
namespace {

using Store = DesktopMutationWatermarkStore;
using Files = DesktopMutationWatermarkFiles;
using Mark = Files::ScopedMark;

const ApplicationProcessIdentity kProcess{812, 77};
const ApplicationProcessIdentity kLaterGeneration{812, 78};
// The two windows also differ in bounds and minimized state, which must play no part in keys or
// relevance.
const WindowMutationIdentity kW1{1, 812, 77, platform::Rect(0, 0, 5, 5), std::nullopt};
const WindowMutationIdentity kW2{2, 812, 77, std::nullopt, true};
const WindowMutationIdentity kOtherGenerationWindow{1, 812, 78, std::nullopt, std::nullopt};

DesktopOperationScope global() { return DesktopOperationScope::global(); }
DesktopOperationScope process(ApplicationProcessIdentity identity) { return DesktopOperationScope::process(identity); }
DesktopOperationScope window(WindowMutationIdentity identity) { return DesktopOperationScope::window(identity); }

TEST(DesktopMutationLedgerTest, WindowCompletionsConcernTheirWindowTheirProcessAndEveryone) {
    Files::ScopedLedger ledger;
    Store::apply(window(kW1), 100, 5, ledger);
    Store::apply(window(kW2), 90, 6, ledger);
    EXPECT_EQ(Store::relevantGeneration(ledger, window(kW1)), 5u);
    EXPECT_EQ(Store::relevantGeneration(ledger, window(kW2)), 6u);
    EXPECT_EQ(Store::relevantGeneration(ledger, process(kProcess)), 6u);
    EXPECT_EQ(Store::relevantGeneration(ledger, global()), 6u);
    // {100, 5} and {90, 6} merge to {100, 6}, a pair that no single completion carried.
    EXPECT_EQ(Store::relevantMark(ledger, process(kProcess)), (Mark{100, 6}))
        << "cutoff and generation are merged each on its own";
    EXPECT_EQ(Store::relevantGeneration(ledger, process(kLaterGeneration)), 0u);
    EXPECT_EQ(ledger.processes.at("812:77").direct, std::nullopt) << "a window leaves its process's direct mark alone";
    EXPECT_EQ(ledger.windows.at("812:77:1"), (Mark{100, 5}));
    EXPECT_EQ(ledger.globalExclusive, std::nullopt);
}

TEST(DesktopMutationLedgerTest, AProcessCompletionReachesEveryWindowOfThatGenerationOnly) {
    Files::ScopedLedger ledger;
    Store::apply(window(kW1), 100, 5, ledger);
    Store::apply(process(kProcess), 101, 7, ledger);
    EXPECT_EQ(Store::relevantGeneration(ledger, window(kW1)), 7u);
    // The second window has no entry of its own here; it sees 7 through the direct mark of its
    // process.
    EXPECT_EQ(Store::relevantGeneration(ledger, window(kW2)), 7u);
    EXPECT_EQ(Store::relevantGeneration(ledger, window(kOtherGenerationWindow)), 0u);
    Store::apply(global(), 50, 8, ledger);
    EXPECT_EQ(Store::relevantMark(ledger, window(kOtherGenerationWindow)), (Mark{50, 8}));
    // The window's own {100, 5}, the process's direct {101, 7} and the global {50, 8} merge to
    // {101, 8}.
    EXPECT_EQ(Store::relevantMark(ledger, window(kW1)), (Mark{101, 8}));
}

// Two windows match by window number and process identity together, so the rows vary one of these
// at a time.
TEST(DesktopMutationLedgerTest, Relevance) {
    struct Case {
        const char* name;
        DesktopOperationScope target;
        DesktopOperationScope reader;
        bool relevant;
    };
    const Case cases[] = {
        {"global target", global(), window(kW1), true},
        {"global reader", window(kW1), global(), true},
        {"same process", process(kProcess), process(kProcess), true},
        {"a window of the process", window(kW2), process(kProcess), true},
        {"another generation", process(kLaterGeneration), process(kProcess), false},
        {"the owner process of the window", process(kProcess), window(kW2), true},
        {"the same window, other bounds", window(kW1.withMinimizedState(true)), window(kW1), true},
        {"a sibling window", window(kW2), window(kW1), false},
        {"same window id, other generation", window(kOtherGenerationWindow), window(kW1), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Store::isRelevant(c.target, c.reader), c.relevant);
    }
}

TEST(DesktopMutationLedgerTest, PruningFoldsOldWindowsIntoTheirProcessAndOldProcessesIntoGlobal) {
    const platform::Date now = platform::Date::fromReferenceDateSeconds(10000);
    // The limit lies at 10000 - 3600 = 6400, so old is 6399, one second past it, and fresh is
    // 9940.
    const double old = 10000 - 3601;
    const double fresh = 10000 - 60;

    Files::ScopedLedger withFreshProcess;
    withFreshProcess.windows["812:77:1"] = Mark{old, 3};
    withFreshProcess.processes["812:77"] = Files::ScopedProcessMarks{Mark{fresh, 4}, Mark{fresh, 5}};
    // The window's {6399, 3} folds into the process, but both marks there have a later cutoff and
    // a larger generation, so they come out unchanged.
    Store::pruneScopedEntries(withFreshProcess, now);
    EXPECT_TRUE(withFreshProcess.windows.empty());
    EXPECT_EQ(withFreshProcess.processes.at("812:77").direct, (Mark{fresh, 4}));
    EXPECT_EQ(withFreshProcess.processes.at("812:77").aggregate, (Mark{fresh, 5}));
    EXPECT_EQ(withFreshProcess.globalExclusive, std::nullopt);

    Files::ScopedLedger alone;
    alone.windows["812:77:1"] = Mark{old, 3};
    alone.windows["812:77:2"] = Mark{fresh, 6};
    // This key and the next yield no process part: one has no colon, the other begins with its
    // only colon. Their marks go straight to the global one.
    alone.windows["hand-edited"] = Mark{old, 9};
    alone.windows[":1"] = Mark{old - 5, 2};
    alone.processes["900:1"] = Files::ScopedProcessMarks{Mark{old, 11}, Mark{old - 1, 12}};
    alone.aggregate = Mark{fresh, 12};
    alone.legacyShadow = Files::LegacyShadow{old, 1};
    const Files::ScopedLedger before = alone;
    Store::pruneScopedEntries(alone, now);
    EXPECT_EQ(alone.windows, (std::map<std::string, Mark>{{"812:77:2", Mark{fresh, 6}}}));
    EXPECT_TRUE(alone.processes.empty()) << "marks that are not fresher move on in the same pruning";
    // The cutoff 6399 is the latest among the folded marks; generation 12 comes from the aggregate
    // of 900:1, whose own cutoff is 6398.
    EXPECT_EQ(alone.globalExclusive, (Mark{old, 12}));
    EXPECT_EQ(alone.aggregate, before.aggregate);
    EXPECT_EQ(alone.legacyShadow, before.legacyShadow);

    Files::ScopedLedger boundary;
    boundary.windows["812:77:1"] = Mark{10000 - 3600, 1};
    Store::pruneScopedEntries(boundary, now);
    EXPECT_EQ(boundary.windows.size(), 1u) << "exactly an hour old is not yet old";
}

} // namespace
} // namespace tovik::automation
