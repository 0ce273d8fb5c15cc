/*
 * Drives the walk over a prepared scene and checks visiting order, depths, repeated arrivals,
 * limits, verdicts and the time budget, then the process-wide option defaults. Most tests go
 * through one helper that records each visit by element name and returns the walk's count beside
 * it, so a wrong order and a wrong count show up separately. Counting the scene's child reads
 * shows when an element was left unexpanded, which the visits alone cannot prove.
 */
#include "Ulmark/AccessibilitySearchAndPathNavigation/AXTraversalWalk.hpp"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "Platform/Core/Concurrency/MainActor.hpp"
#include "Ulmark/AccessibilitySearchAndPathNavigation/AXTraversalOptions.hpp"
#include "Ulmark/AccessibilitySearchAndPathNavigation/SearchSceneTesting.hpp"
#include "Ulmark/AccessibilityElementCore/ElementDomainTesting.hpp"

namespace ulmark {
namespace {

using Disposition = AXTraversalVisitDisposition;

// GoogleTest builds a new fixture for each test, so the scene and its read counts start afresh
// every time.
class AXTraversalWalkTest : public ::testing::Test {
protected:
    // Named fields and a defaulted == let a whole walk be compared with a literal list.
    struct Visit {
        std::string element;
        std::int64_t depth;
        friend bool operator==(const Visit&, const Visit&) = default;
    };

    // The visits of a walk from `start`, by element name, and its result.
    std::pair<std::vector<Visit>, std::int64_t> walk(const std::string& start, std::int64_t maxDepth,
                                                     AXTraversalOrder order = AXTraversalOrder::depthFirst,
                                                     std::function<Disposition(const std::string&)> verdict = {}) {
        std::vector<Visit> visits;
        const std::int64_t result = testing::outsideEveryDomain([&] {
            const AXTraversalWalk traversal{
                .maxDepth = maxDepth,
                .visit =
                    [&](const Element& element, std::int64_t depth) {
                        const std::string name = nameOf(element);
                        visits.push_back({name, depth});
                        // Without a `verdict` function the walk continues everywhere, so only
                        // depth and repeated arrivals bound it.
                        return verdict ? verdict(name) : Disposition::continueTraversal;
                    },
                .order = order,
            };
            return traversal.run(scene.shape(start), 0);
        });
        return {visits, result};
    }

    // Finds the name by element equality, not by reference. An element outside the list comes back
    // as "?", so it fails the comparison in the test instead of going unnoticed.
    std::string nameOf(const Element& element) const {
        for (const char* name : {"shapes", "deep", "b", "c", "d", "shared", "below", "leaf", "near", "via", "loop",
                                 "loopInner", "loopA", "loopB", "button", "buttonChild"}) {
            if (scene.shape(name) == element)
                return name;
        }
        return "?";
    }

    // How often the walk asked the scene for this element's AXChildren; 0 means it was never
    // expanded.
    std::int64_t childReads(const std::string& name) const {
        return scene.ax->reads(scene.ref(scene.shapes, name), "AXChildren");
    }

    testing::SearchDesktop scene;
};

TEST_F(AXTraversalWalkTest, VisitsInPreOrderAndEachElementOnce) {
    const auto [visits, result] = walk("shapes", 10);
    // The list follows one branch to its end before the next: "deep" leads down to "leaf" at depth
    // 7, and only then comes "near" at 1. "shared" is reached again below "via" at depth 3, where
    // its children are queued again, yet neither it nor anything below it appears twice.
    const std::vector<Visit> expected = {
        {"shapes", 0}, {"deep", 1}, {"b", 2},    {"c", 3},         {"d", 4},     {"shared", 5},
        {"below", 6},  {"leaf", 7}, {"near", 1}, {"via", 2},       {"loop", 1},  {"loopInner", 2},
        {"loopA", 3},  {"loopB", 2}, {"button", 1}, {"buttonChild", 2},
    };
    EXPECT_EQ(visits, expected);
    EXPECT_EQ(result, 16);
}

TEST_F(AXTraversalWalkTest, AnElementReachedAgainHigherUpIsExpandedAgainButNotVisited) {
    // "shared" is met at depth 5 below "d", then at depth 3 through "via": it is not visited
    // again, but its children are queued once more, now at depth 4, and so reach "leaf" at 5,
    // which the first expansion at depth 6 could not.
    const auto [visits, result] = walk("shapes", 5);
    // The recorded depth is that of the first arrival, 5, although the later arrival at 3 is the
    // one that opens its children.
    EXPECT_EQ(std::count(visits.begin(), visits.end(), Visit{"shared", 5}), 1);
    EXPECT_EQ(std::count_if(visits.begin(), visits.end(), [](const Visit& v) { return v.element == "shared"; }), 1);
    EXPECT_EQ(std::count_if(visits.begin(), visits.end(), [](const Visit& v) { return v.element == "below"; }), 1);
    EXPECT_NE(std::find(visits.begin(), visits.end(), Visit{"below", 4}), visits.end());
    EXPECT_NE(std::find(visits.begin(), visits.end(), Visit{"leaf", 5}), visits.end());
    // At depth 5 "shared" was at the limit and left unread; at depth 3 it was read.
    EXPECT_EQ(childReads("shared"), 1);
    // A limit of 5 still reaches all sixteen elements, because the shorter way through "via"
    // brings "leaf" within it.
    EXPECT_EQ(result, 16);
}

TEST_F(AXTraversalWalkTest, DepthLimitsAndVerdictsBoundTheWalk) {
    {
        // With a limit of 0 the start element is visited but sits at the limit, so its children
        // are not even read.
        const auto [visits, result] = walk("shapes", 0);
        EXPECT_EQ(visits, (std::vector<Visit>{{"shapes", 0}}));
        EXPECT_EQ(result, 1);
        EXPECT_EQ(childReads("shapes"), 0);
    }
    {
        // A start depth of 0 is already beyond -1: the element is dropped before the visit and the
        // count stays 0.
        const auto [visits, result] = walk("shapes", -1);
        EXPECT_TRUE(visits.empty());
        EXPECT_EQ(result, 0);
    }
    {
        // The verdict is recorded before the walk ends on it, so the stopping element counts.
        const auto [visits, result] = walk("shapes", 10, AXTraversalOrder::depthFirst,
                                           [](const std::string&) { return Disposition::stop; });
        EXPECT_EQ(visits, (std::vector<Visit>{{"shapes", 0}}));
        EXPECT_EQ(result, 1);
    }
    {
        // Skipping "loopInner" loses "loopA" below it but not its sibling "loopB", which was
        // queued earlier by "loop".
        const auto [visits, result] =
            walk("loop", 10, AXTraversalOrder::depthFirst, [](const std::string& name) {
                return name == "loopInner" ? Disposition::skipChildren : Disposition::continueTraversal;
            });
        EXPECT_EQ(visits, (std::vector<Visit>{{"loop", 0}, {"loopInner", 1}, {"loopB", 1}}));
        EXPECT_EQ(result, 3);
    }
}

// "loopB" at depth 1 comes before "loopA" at depth 2, the reverse of the depth-first order. "loop"
// comes up again at depth 2, but it was expanded at 0, so nothing more is queued and the list runs
// dry.
TEST_F(AXTraversalWalkTest, BreadthFirstGoesLevelByLevelAndTheCycleEnds) {
    const auto [visits, result] = walk("loop", 10, AXTraversalOrder::breadthFirst);
    // "loopInner" lists "loop" among its children (through AXContents); it is not visited twice.
    EXPECT_EQ(visits, (std::vector<Visit>{{"loop", 0}, {"loopInner", 1}, {"loopB", 1}, {"loopA", 2}}));
    EXPECT_EQ(result, 4);
}

TEST_F(AXTraversalWalkTest, TheBudgetEndsTheWalkAtTheFirstLaterReading) {
    // Zero seconds: the start reading and the first element's reading are the same; the third
    // reading is later, so the second element taken is neither visited nor expanded.
    testing::SteppingClock clock(2);
    std::int64_t timeouts = 0;
    std::vector<std::string> visited;
    const std::int64_t result = testing::outsideEveryDomain([&] {
        const AXTraversalWalk traversal{
            .maxDepth = 10,
            .visit =
                [&](const Element& element, std::int64_t) {
                    visited.push_back(nameOf(element));
                    return Disposition::continueTraversal;
                },
            .budget = AXTraversalWalk::Budget{0, clock.function(), [&] { ++timeouts; }},
        };
        return traversal.run(scene.shape("shapes"), 0);
    });
    EXPECT_EQ(visited, std::vector<std::string>{"shapes"});
    EXPECT_EQ(result, 1);
    EXPECT_EQ(timeouts, 1);
    // One reading for the start and one for each of the two elements taken; none after the
    // timeout.
    EXPECT_EQ(clock.readings(), 3);
    // "deep" was taken from the list but the clock was checked first, so its children were never
    // read.
    EXPECT_EQ(childReads("deep"), 0);

    // A clock that stands still never runs out.
    testing::SteppingClock still;
    const std::int64_t whole = testing::outsideEveryDomain([&] {
        const AXTraversalWalk traversal{
            .maxDepth = 10,
            .visit = [](const Element&, std::int64_t) { return Disposition::continueTraversal; },
            .budget = AXTraversalWalk::Budget{0, still.function(), [&] { ++timeouts; }},
        };
        return traversal.run(scene.shape("shapes"), 0);
    });
    // Equal readings are not past the deadline, so even a zero budget covers all sixteen elements,
    // and `timeouts` keeps the 1 from the first walk.
    EXPECT_EQ(whole, 16);
    EXPECT_EQ(timeouts, 1);
}

// The defaults belong to the whole process, so the first checks hold only if no earlier test has
// left them changed.
TEST(AXTraversalOptions, DefaultsChangeOneFieldAtATimeFromAnyThread) {
    EXPECT_EQ(AXTraversalOptions::standard(), (AXTraversalOptions{30.0, false, true}));
    EXPECT_EQ(ulmkTraversalDefaults(), AXTraversalOptions::standard());
    EXPECT_EQ(ulmkTraversalTimeout(), 30.0);
    EXPECT_FALSE(ulmkScanAll());
    EXPECT_TRUE(ulmkStopAtFirstMatch());

    std::thread writer([] {
        setUlmkScanAll(true);
        setUlmkTraversalTimeout(2.5);
    });
    // Joining first orders the writes before the reads below, so both changes must be visible.
    writer.join();
    EXPECT_EQ(ulmkTraversalDefaults(), (AXTraversalOptions{2.5, true, true}));
    setUlmkStopAtFirstMatch(false);
    EXPECT_EQ(ulmkTraversalDefaults(), (AXTraversalOptions{2.5, true, false}));
    // Put back for the tests that run later in this process.
    setUlmkTraversalTimeout(30.0);
    setUlmkScanAll(false);
    setUlmkStopAtFirstMatch(true);
    EXPECT_EQ(ulmkTraversalDefaults(), AXTraversalOptions::standard());
}

} // namespace
} // namespace ulmark
