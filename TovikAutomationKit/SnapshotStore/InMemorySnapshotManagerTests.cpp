/*
 * Exercises an in-memory snapshot store through its public calls, with a clock that the tests set
 * by hand so that expiry, eviction and cleaning fall on exact seconds without sleeping. The
 * fixture supplies the clock, a temporary directory and a builder for stores; every store holds
 * the same clock, so moving it ages entries that already exist. Time has to be moved before the
 * call under test, and listing is the usual way to make pruning visible. Many checks separate a
 * malformed id, which throws, from a well-formed id the store does not hold, where the outcome
 * depends on the method.
 */
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "Platform/Core/Files/Path.hpp"
#include "Platform/Testing/LogCapture.hpp"
#include "Platform/Testing/TempDir.hpp"
#include "TovikAutomationKit/SnapshotStore/InMemorySnapshotManager.hpp"
#include "TovikAutomationKit/SnapshotStore/SnapshotError.hpp"
#include "TovikFoundation/SharedVocabulary/TovikError.hpp"

namespace tovik::automation {
namespace {

using platform::Date;

Date at(double seconds) { return Date::fromReferenceDateSeconds(seconds); }

// Pads to 32 lowercase hexadecimal digits, the form the store accepts: 10 becomes ps1_, 31 zeros
// and a. The text takes 36 characters plus the terminator, so the 40-byte buffer never truncates
// it.
std::string reference(int n) {
    char buffer[40];
    std::snprintf(buffer, sizeof buffer, "ps1_%032x", n);
    return buffer;
}

// The id becomes the result's own snapshot id, which must equal the id it is stored under; tests
// pass a different one to provoke the refusal.
ElementDetectionResult resultFor(const std::string& id, std::vector<DetectedElement> buttons = {}) {
    DetectedElements elements;
    elements.buttons = std::move(buttons);
    return ElementDetectionResult{id, "/shots/raw.png", elements,
                                  DetectionMetadata(0.5, 0, "Ulmark", {}, std::nullopt, false)};
}

DetectedElement button(std::string id, std::string label, platform::Rect bounds = {}) {
    DetectedElement element;
    element.id = std::move(id);
    element.type = ElementType::button;
    element.label = std::move(label);
    element.bounds = bounds;
    element.isEnabled = true;
    return element;
}

SnapshotScreenshotRequest screenshot(std::string id, std::string path) {
    SnapshotScreenshotRequest request;
    request.snapshotId = std::move(id);
    request.screenshotPath = std::move(path);
    return request;
}

class InMemorySnapshotManagerTest : public ::testing::Test {
protected:
    platform::testing::TempDir temp;
    std::shared_ptr<platform::FixedWallClock> clock = std::make_shared<platform::FixedWallClock>(at(1000));

    // The defaults give a 600-second window since last access and room for 25 snapshots, large
    // enough that the count limit stays out of the way unless a test lowers it. A scripted
    // generator can replace the random one to force id collisions.
    InMemorySnapshotManager store(InMemorySnapshotManager::Options options = {600, 25, false, false},
                                  InMemorySnapshotManager::SnapshotReferenceGenerator generator =
                                      &SnapshotReference::generate) {
        return InMemorySnapshotManager(options, nullptr, std::move(generator), clock, temp.path());
    }
};

// The caller names the error case and the callable's type is deduced. An exception that is not a
// SnapshotError passes through the handler and fails the test in GoogleTest, so a wrong error
// family cannot go unnoticed.
template <typename Case, typename F>
void expectSnapshotError(F&& call, const std::string& description) {
    try {
        call();
        ADD_FAILURE() << "no error";
    } catch (const SnapshotError& error) {
        EXPECT_TRUE(error.is<Case>());
        EXPECT_EQ(error.localizedDescription(), description);
    }
}

TEST_F(InMemorySnapshotManagerTest, ReservationRetriesEightTimesAndOwnershipCountsPendingEntries) {
    std::vector<int> script;
    std::size_t next = 0;
    // Captures script and next by reference, so assigning a new script and resetting next also
    // steers stores built earlier. Drawing past the end makes at() throw, which exposes an
    // unexpected extra attempt.
    auto generator = [&] { return *SnapshotReference::make(reference(script.at(next++))); };
    // The first snapshot consumes one entry and the second consumes the other eight, all colliding
    // with it, which leaves next at 9.
    script = {1, 1, 1, 1, 1, 1, 1, 1, 1};
    auto s = store({600, 25, false, false}, generator);
    EXPECT_EQ(s.createSnapshot(), reference(1));
    expectSnapshotError<SnapshotError::StorageError>(
        [&] { s.createSnapshot(); },
        "Storage error: Could not reserve a unique producer-bound snapshot reference");
    EXPECT_EQ(next, 9u) << "eight attempts after the first reservation";
    // The second reservation draws 1 seven times and gets 2 on its eighth and last attempt, so
    // success on the final try is still accepted.
    script = {1, 1, 1, 1, 1, 1, 1, 1, 2};
    next = 0;
    auto t = store({600, 25, false, false}, generator);
    t.createSnapshot();
    EXPECT_EQ(t.createSnapshot(), reference(2)) << "taken seven times, then free";
    script = {3, 4, 5};
    next = 0;

    // Passing a date creates a pending entry. It is owned like any other, and two pending entries
    // may carry the same date because each draws its own id, here 3 and 4.
    const auto pending = s.createSnapshot(at(990));
    EXPECT_FALSE(s.createSnapshot(at(990)).empty());
    EXPECT_TRUE(s.ownsSnapshot(pending));
    EXPECT_FALSE(s.ownsSnapshot(reference(77)));
    // Uppercase digits make the reference malformed, so the ownership query throws instead of
    // answering false.
    expectSnapshotError<SnapshotError::InvalidSnapshotReference>(
        [&] { s.ownsSnapshot("ps1_0123456789ABCDEF0123456789ABCDEF"); },
        "Invalid snapshot reference 'ps1_0123456789ABCDEF0123456789ABCDEF'; expected ps1_ followed by 32 lowercase "
        "hexadecimal digits");
    EXPECT_EQ(s.getSnapshotStoragePath(), "memory");
    EXPECT_FALSE(s.getPersistedSnapshotMapPath(pending));
    // A limit below one is raised to one.
    EXPECT_EQ(InMemorySnapshotManager::Options(1, 0, false, false).maxSnapshots, 1);
    EXPECT_EQ(InMemorySnapshotManager::Options(1, -4, false, false).maxSnapshots, 1);
}

TEST_F(InMemorySnapshotManagerTest, ContainingReservesTheResultsOwnIdFirst) {
    const auto result = resultFor(reference(5), {button("b1", "OK")});
    const auto s = InMemorySnapshotManager::containing(result, {600, 25, false, false}, nullptr, clock, temp.path());
    EXPECT_TRUE(s->ownsSnapshot(reference(5)));
    EXPECT_NE(s->createSnapshot(), reference(5));
    EXPECT_EQ(s->getElement(reference(5), "b1")->label, "OK");
    // The id inside the result is validated, so this factory throws on a malformed one, while the
    // constructor used below logs a refusal and leaves the store empty.
    EXPECT_THROW(InMemorySnapshotManager::containing(resultFor("nope"), {600, 25, false, false}, nullptr, clock),
                 SnapshotError);

    InMemorySnapshotManager seeded(result, {600, 25, false, false}, nullptr, clock, temp.path());
    EXPECT_EQ(seeded.getDetectionResult(reference(5)), result) << "the compatibility seed keeps the result unchanged";
    // The copy still has snapshot id 5 but its capture context refers to 6; that disagreement is
    // what gets the seed refused.
    auto bound = result;
    bound.metadata.captureCoordinateContext = CaptureCoordinateContext();
    bound.metadata.captureCoordinateContext->referenceID = reference(6);
    // Has to exist before the store is built, because the refusal is logged during construction.
    platform::testing::LogCapture capture;
    InMemorySnapshotManager refused(bound, {600, 25, false, false}, nullptr, clock, temp.path());
    EXPECT_TRUE(refused.listSnapshots().empty());
    ASSERT_EQ(capture.messages().size(), 1u);
    EXPECT_EQ(capture.messages()[0], "Refusing invalid compatibility snapshot publication: <private>")
        << "the failure's text is a private value";
}

TEST_F(InMemorySnapshotManagerTest, DetectionResultsAreBoundStoredWithoutFallbackOriginAndRebuiltWhenAbsent) {
    auto s = store();
    const auto id = s.createSnapshot();
    expectSnapshotError<SnapshotError::StorageError>(
        [&] { s.storeDetectionResult(id, resultFor(reference(9))); },
        "Storage error: Detection result snapshot '" + reference(9) + "' does not match owned snapshot '" + id + "'");
    // The result agrees with the id it is stored under here, so the failure comes from the store
    // not holding that id.
    expectSnapshotError<SnapshotError::SnapshotNotFound>([&] { s.storeDetectionResult(reference(9), resultFor(reference(9))); },
                                                         "Snapshot not found or expired");
    EXPECT_FALSE(s.getDetectionResult(id)) << "no image path yet";
    EXPECT_FALSE(s.getDetectionResult(reference(9)));
    EXPECT_THROW(s.getDetectionResult("x"), SnapshotError);

    auto result = resultFor(id, {button("b1", "OK")});
    // Sets the origin so that its absence after storing shows the store removed it; the elements
    // must come back unchanged.
    result.metadata.applicationScopedAccessibilityFallbackOrigin = ApplicationScopedAccessibilityFallbackOrigin{};
    s.storeDetectionResult(id, result);
    const auto stored = s.getDetectionResult(id);
    ASSERT_TRUE(stored);
    EXPECT_FALSE(stored->metadata.applicationScopedAccessibilityFallbackOrigin);
    EXPECT_EQ(stored->elements, result.elements);

    // No detection result is ever stored for this snapshot, so reading it builds one from the
    // annotated image path and marks its method as memory-cache.
    const auto other = s.createSnapshot();
    s.storeAnnotatedScreenshot(other, "/shots/annotated.png");
    clock->set(at(1500));
    const auto rebuilt = s.getDetectionResult(other);
    ASSERT_TRUE(rebuilt);
    EXPECT_EQ(rebuilt->metadata.method, "memory-cache");
    EXPECT_EQ(rebuilt->screenshotPath, "/shots/annotated.png");
    // The cut-off is now 2000 - 600 = 1400. The rebuilt snapshot was last read at 1500 and stays,
    // while the first was last touched at 1000 and goes.
    clock->set(at(2000));
    EXPECT_TRUE(s.ownsSnapshot(other));
    s.listSnapshots();
    EXPECT_TRUE(s.ownsSnapshot(other)) << "reading refreshed the last access, so pruning kept it";
    EXPECT_FALSE(s.ownsSnapshot(id));
}

TEST_F(InMemorySnapshotManagerTest, ListingLeavesOutPendingEntriesAndCountsDistinctImages) {
    auto s = store();
    const auto a = s.createSnapshot();
    clock->set(at(1001));
    const auto b = s.createSnapshot();
    // Pending and dated later than the others; it would come first in this newest-first listing if
    // pending entries were included.
    s.createSnapshot(at(1002));
    s.storeScreenshot(screenshot(b, "/shots/one.png"));
    // The raw and annotated images share one path, so they count as one until the annotated path
    // changes below.
    s.storeAnnotatedScreenshot(b, "/shots/one.png");
    const auto rows = s.listSnapshots();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].id, b);
    EXPECT_EQ(rows[0].screenshotCount, 1);
    EXPECT_EQ(rows[1].id, a);
    EXPECT_EQ(rows[1].screenshotCount, 0);
    EXPECT_EQ(rows[1].sizeInBytes, 0);
    EXPECT_TRUE(rows[1].isActive);
    s.storeAnnotatedScreenshot(b, "/shots/two.png");
    EXPECT_EQ(s.listSnapshots()[0].screenshotCount, 2);
}

TEST_F(InMemorySnapshotManagerTest, PruningEvictsStrictlyBeforeTheCutOffThenTheLeastRecentlyAccessed) {
    auto s = store({600, 2, false, false});
    const auto old = s.createSnapshot();
    // The cut-off is exactly 1000, the time of last access, and the comparison is strict. Listing
    // and ownership checks do not refresh that time, or the entry would survive the next
    // millisecond.
    clock->set(at(1600));
    s.listSnapshots();
    EXPECT_TRUE(s.ownsSnapshot(old)) << "600 s stays";
    clock->set(at(1600.001));
    s.listSnapshots();
    EXPECT_FALSE(s.ownsSnapshot(old)) << "600.001 s is evicted";

    const auto a = s.createSnapshot();
    clock->set(at(1601));
    const auto b = s.createSnapshot();
    clock->set(at(1602));
    // Reading moves the last access of a to 1602, leaving b at 1601 as the oldest. Without this
    // read, a would be evicted when c brings the count to three against a limit of two. The
    // pending c counts towards that limit.
    s.getUIAutomationSnapshot(a);
    const auto c = s.createSnapshot(at(1602));
    EXPECT_TRUE(s.ownsSnapshot(a));
    EXPECT_FALSE(s.ownsSnapshot(b)) << "least recently accessed";
    EXPECT_TRUE(s.ownsSnapshot(c));

    // Eviction takes the lease record with the entry.
    const auto lease = s.beginSnapshotMutation(a);
    s.invalidateImplicitLatestSnapshot(at(1602), a, at(1602));
    EXPECT_EQ(s.getMostRecentSnapshot(), a);
    // The cut-off becomes 1700, past the last use of a at 1602. Its lease can then no longer be
    // finished, and it stops being reported as the most recent snapshot.
    clock->set(at(2300));
    s.listSnapshots();
    EXPECT_THROW(s.finishSnapshotMutation(lease, false), SnapshotError);
    EXPECT_FALSE(s.getMostRecentSnapshot());

    // With a window of -1 the cut-off lies one second ahead of the clock, so an entry accessed
    // right now is already strictly before it.
    auto expiring = store({-1, 25, false, false});
    const auto gone = expiring.createSnapshot();
    EXPECT_FALSE(expiring.ownsSnapshot(gone)) << "a negative window expires even the snapshot just made";
}

TEST_F(InMemorySnapshotManagerTest, CleaningRemovesByCreationAgeOrEverything) {
    // The huge window keeps access-based pruning from removing anything when the clock jumps a
    // day, so the counts below come from cleaning alone.
    auto s = store({1e9, 25, false, false});
    const auto a = s.createSnapshot(at(900));
    const auto b = s.createSnapshot();
    clock->set(at(1000 + 86400));
    const auto c = s.createSnapshot();
    // One day back from 87400 is 1000. The pending a is dated 900 and goes; b was created at
    // exactly 1000 and stays, because the comparison is strict. With zero days the cut-off is
    // 87400, which removes b and spares c for the same reason.
    EXPECT_EQ(s.cleanSnapshotsOlderThan(1), 1);
    EXPECT_FALSE(s.ownsSnapshot(a));
    EXPECT_EQ(s.cleanSnapshotsOlderThan(0), 1) << "created before now, pending ones included";
    EXPECT_FALSE(s.ownsSnapshot(b));
    EXPECT_TRUE(s.ownsSnapshot(c));
    // Cleaning a well-formed id the store does not hold is a quiet no-op; a malformed one throws.
    s.cleanSnapshot(reference(3));
    EXPECT_THROW(s.cleanSnapshot("bad"), SnapshotError);
    s.invalidateImplicitLatestSnapshot(at(1000 + 86400), c, at(1000 + 86400));
    EXPECT_EQ(s.getMostRecentSnapshot(), c);
    EXPECT_EQ(s.cleanAllSnapshots(), 1);
    EXPECT_EQ(s.cleanAllSnapshots(), 0);
    EXPECT_FALSE(s.effectiveImplicitLatestInvalidationWatermark()) << "the mark is cleared";
}

TEST_F(InMemorySnapshotManagerTest, LeasesAreOneShotPerSnapshot) {
    auto s = store();
    const auto id = s.createSnapshot(at(999));
    const auto staleText =
        "Snapshot '" + id + "' already drove a mutation whose result requires a fresh observation";
    const auto changedText = "Storage error: Mutation lease for snapshot '" + id + "' changed before completion";
    // A refused lease surfaces as a TovikError rather than a SnapshotError, so the shared helper
    // above cannot check it.
    const auto expectStale = [&] {
        try {
            s.beginSnapshotMutation(id);
            ADD_FAILURE() << "leased";
        } catch (const TovikError& error) {
            EXPECT_TRUE(error.is<TovikError::SnapshotStale>());
            EXPECT_EQ(error.as<TovikError::SnapshotStale>()->text, staleText);
        }
    };

    const auto first = s.beginSnapshotMutation(id);
    EXPECT_EQ(first.snapshotId, id) << "a pending snapshot can be leased";
    expectStale();
    // The right snapshot id with a random token is refused, so the token decides who may finish.
    // The failed attempt leaves the real lease intact, as the next finish shows.
    SnapshotMutationLease forged{id, platform::UUID::random()};
    expectSnapshotError<SnapshotError::StorageError>([&] { s.finishSnapshotMutation(forged, false); }, changedText);
    // Finishing with false frees the snapshot for a new lease and ends this one, so finishing it
    // again fails.
    s.finishSnapshotMutation(first, false);
    expectSnapshotError<SnapshotError::StorageError>([&] { s.finishSnapshotMutation(first, false); }, changedText);

    const auto second = s.beginSnapshotMutation(id);
    EXPECT_NE(second.token, first.token);
    // Finishing with true spends the snapshot for good. Finishing the same lease again with false
    // is accepted without error but does not reopen it.
    s.finishSnapshotMutation(second, true);
    expectStale();
    s.finishSnapshotMutation(second, false);
    expectStale();

    // Cleaning drops the lease record too: the old lease reports a changed mutation, while a new
    // request reports that the snapshot is missing.
    s.cleanSnapshot(id);
    expectSnapshotError<SnapshotError::StorageError>([&] { s.finishSnapshotMutation(second, true); }, changedText);
    expectSnapshotError<SnapshotError::SnapshotNotFound>([&] { s.beginSnapshotMutation(id); },
                                                         "Snapshot not found or expired");
    EXPECT_THROW(s.finishSnapshotMutation({"ps1_bad", second.token}, true), SnapshotError);
}

TEST_F(InMemorySnapshotManagerTest, LookupsMatchLowerCasedJoinedTextInReadingOrder) {
    auto s = store();
    const auto id = s.createSnapshot();
    // Elements c and a are 4 points apart in y, less than the 10-point tolerance, so x decides and
    // c at 50 precedes a at 80. Element b at y 200 comes last, and d does not contain the search
    // text.
    s.storeDetectionResult(id, resultFor(id, {button("c", "Save All", {50, 104, 10, 10}),
                                              button("a", "SAVE", {80, 100, 10, 10}),
                                              button("b", "save", {0, 200, 10, 10}),
                                              button("d", "Straße", {0, 0, 10, 10})}));
    std::vector<std::string> ids;
    for (const auto& element : s.findElements(id, "Save"))
        ids.push_back(element.id);
    EXPECT_EQ(ids, (std::vector<std::string>{"c", "a", "b"}));
    EXPECT_EQ(s.findElements(id, "all axbutton").size(), 1u) << "label and role are joined with a space";
    // Lower-casing leaves ß alone, whereas case folding would turn it into ss and make this match.
    EXPECT_EQ(s.findElements(id, "STRASSE").size(), 0u) << "lower-casing, not case folding";
    EXPECT_EQ(s.findElements(id, "straße").size(), 1u);
    EXPECT_FALSE(s.getElement(id, "zz"));
    EXPECT_EQ(s.getElement(id, "d")->label, "Straße");
    // For an unknown id, element lookup throws while the automation snapshot query returns empty.
    EXPECT_THROW(s.getElement(reference(9), "d"), SnapshotError);
    EXPECT_FALSE(s.getUIAutomationSnapshot(reference(9)));
    EXPECT_THROW(s.getUIAutomationSnapshot("ps1_"), SnapshotError);
}

// Elements whose y differ by less than 10 points compare by x, others by y: a cycle no
// standard sort may be given.
TEST_F(InMemorySnapshotManagerTest, ReadingOrderSortsACyclicComparisonWithoutFailing) {
    auto s = store();
    const auto id = s.createSnapshot();
    std::vector<DetectedElement> elements;
    // These coordinates do form a cycle. Elements 101, 102 and 103 sit at (37, 6), (24, 12) and
    // (11, 18): 102 precedes 101 and 103 precedes 102 by x, yet 101 precedes 103 by y, being 12
    // points apart. No single order is right, so the test checks only that all 40 come back.
    for (int i = 0; i < 40; ++i)
        elements.push_back(button("e" + std::to_string(100 + i), "x", {static_cast<double>((i * 37) % 50),
                                                                   static_cast<double>(i * 6 % 31), 1, 1}));
    s.storeDetectionResult(id, resultFor(id, elements));
    EXPECT_EQ(s.findElements(id, "x").size(), 40u);
}

} // namespace
} // namespace tovik::automation
