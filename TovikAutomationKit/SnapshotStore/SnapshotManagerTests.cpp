/*
 * Runs the file-backed snapshot store against a temporary home and checks it twice over, through
 * its own answers and through the files it leaves behind. The fixture owns what the store would
 * otherwise take from its surroundings: the clock, the birth times of directories, the references
 * it reserves and the screenshot steps that are to fail. Stores made within one test share these
 * and the root directory but no memory, so two of them behave like two processes of the same user.
 * Failures are turned into text and compared, either as the message a caller would read or as the
 * broken rule followed by the path. Tests that hand out lambdas or tables capture the fixture by
 * reference, so those must not outlive the test.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <deque>
#include <functional>
#include <limits>
#include <map>
#include <set>

#include <fmt/format.h>

#include "Platform/Core/Files/DirectoryListing.hpp"
#include "Platform/Core/Files/FileRequirements.hpp"
#include "Platform/Core/Files/Path.hpp"
#include "Platform/Core/Files/SafeOpen.hpp"
#include "Platform/Desktop/Backends.hpp"
#include "Platform/Desktop/ProcessBackend.hpp"
#include "Platform/Testing/LogCapture.hpp"
#include "Platform/Testing/PlantedEntry.hpp"
#include "Platform/Testing/TempDir.hpp"
#include "TovikAutomationKit/DesktopOperationLanes/DesktopOperationScope.hpp"
#include "TovikAutomationKit/SnapshotStore/SnapshotError.hpp"
#include "TovikAutomationKit/SnapshotStore/SnapshotManager.hpp"
#include "TovikAutomationKit/SnapshotStore/SnapshotStoreTesting.hpp"
#include "TovikFoundation/SharedVocabulary/CaptureError.hpp"
#include "TovikFoundation/SharedVocabulary/JSONCoding.hpp"
#include "TovikFoundation/SharedVocabulary/TovikError.hpp"

namespace tovik::automation {
namespace {

using platform::Date;
using testing::permissionsOf;
using testing::readTextFile;
using testing::writeTextFile;

// A fraction exactly representable, so that sums with whole seconds stay exact.
const Date kStart = Date::fromReferenceDateSeconds(800000000.125);

// Turns the outcome of a call into text, so that one comparison covers both whether it failed and
// with which message. A call that returns gives "no failure", which matches no expected message.
// An exception outside platform::Error is not caught here and fails the test by leaving it.
template <typename F> std::string failureOf(F&& operation) {
    try {
        operation();
    } catch (const platform::Error& error) {
        return error.localizedDescription();
    }
    return "no failure";
}

// The id given here becomes the key in the record's `uiMap`. Bounds default to an empty rectangle,
// which is enough for tests that do not look at reading order.
DetectedElement detected(std::string id, ElementType type, std::string label, platform::Rect bounds = {}) {
    DetectedElement element;
    element.id = std::move(id);
    element.type = type;
    element.label = std::move(label);
    element.bounds = bounds;
    element.isEnabled = true;
    return element;
}

SnapshotScreenshotRequest screenshotRequest(const std::string& snapshotId, const std::string& path) {
    SnapshotScreenshotRequest request;
    request.snapshotId = snapshotId;
    request.screenshotPath = path;
    return request;
}

// Files the elements as buttons whatever their type says. The screenshot path names no file that
// the tests create, so a result that carries it shows that the path came from the detection result
// and not from a copy in the store.
ElementDetectionResult resultFor(const std::string& snapshotId, std::vector<DetectedElement> buttons) {
    DetectedElements elements;
    elements.buttons = std::move(buttons);
    return ElementDetectionResult{snapshotId, "/elsewhere/raw.png", elements,
                                  DetectionMetadata(0.5, 0, "Ulmark", {}, std::nullopt, false)};
}

class SnapshotManagerTest : public ::testing::Test {
protected:
    // Members are initialised in the order they are declared, and `root` is built from `home`,
    // which is built from this directory, so the three must stay in this order.
    platform::testing::TempDir temp;
    std::string home = temp.path("home");
    std::string root = home + "/.tovik/snapshots";
    std::shared_ptr<platform::FixedWallClock> clock = std::make_shared<platform::FixedWallClock>(kStart);
    // Birth times by directory name, as a file system that keeps them would report them.
    std::map<std::string, Date> birthTimes;
    // When false, the creation date reader answers nothing for every directory, whatever
    // `birthTimes` holds, as on a file system that keeps no birth time.
    bool birthTimesKnown = true;
    // Taken from the front, one for each reference the store asks for. Once it is empty the store
    // gets generated references again.
    std::deque<std::string> scriptedIds;
    // The steps of storing a screenshot that fail as a full disk would.
    std::set<SnapshotManager::ScreenshotStep> failingSteps;

    std::shared_ptr<SnapshotManager>
    makeStore(std::shared_ptr<DesktopMutationWatermarkStore> watermarks = nullptr,
              SnapshotManager::PostLoadBarrier barrier = {}) {
        // Each call builds a separate store over the same root and clock. The lambdas read the
        // fixture's members when they run, so a test can change birth times, scripted ids or
        // failing steps after the store exists.
        return std::make_shared<SnapshotManager>(
            std::move(watermarks),
            [this] {
                if (scriptedIds.empty())
                    return SnapshotReference::generate();
                // The result of `make` is dereferenced unchecked, so a scripted id has to be a
                // well-formed reference.
                auto next = *SnapshotReference::make(scriptedIds.front());
                scriptedIds.pop_front();
                return next;
            },
            root, clock, std::move(barrier),
            [this](const std::string& url) -> std::optional<Date> {
                // Looked up by the last path component, which is the snapshot id. A snapshot
                // without an entry has no birth time, so a plain one made without `createAt`
                // cannot become the implicit latest.
                const auto found = birthTimes.find(platform::fs::lastPathComponent(url));
                if (!birthTimesKnown || found == birthTimes.end())
                    return std::nullopt;
                return found->second;
            },
            [this](SnapshotManager::ScreenshotStep step) {
                // Called as a step starts, so a step listed here fails before its own file work is
                // done. Throwing a real ENOSPC error lets the tests check how the store words a
                // full disk.
                if (failingSteps.contains(step))
                    throw platform::PosixError(ENOSPC, "write");
            });
    }

    // A plain snapshot born at `at`.
    std::string createAt(SnapshotManager& store, Date at) {
        // The clock stays at `at` after the call, so a test that needs a later present has to set
        // it again.
        clock->set(at);
        const auto id = store.createSnapshot();
        // A plain snapshot has no ".observation-start", so this entry is its one source for a
        // creation date. It can be added after the creation because the store asks for it when it
        // searches or lists.
        birthTimes[id] = at;
        return id;
    }

    // A pending snapshot started at `at`, published without a preservation.
    std::string publishedAt(SnapshotManager& store, Date at) {
        const auto id = store.createSnapshot(at);
        // Set one second before the observation start so that the two date sources can be told
        // apart: for a start of 10 s the store should answer 10, and 9 shows that it fell back to
        // the birth time.
        birthTimes[id] = at.addingTimeInterval(-1);
        // The limit lies far before the dates used in the tests, so this ends the pending state
        // without ruling the snapshot out. With no preservation date the snapshot competes by its
        // own creation date.
        store.writeImplicitLatestInvalidationState(Date::fromReferenceDateSeconds(0), id, std::nullopt);
        return id;
    }

    // Writes over an earlier source of the same name, so a table of cases can reuse one name with
    // the same bytes.
    std::string source(const std::string& name, const std::string& bytes) {
        writeTextFile(temp.path(name), bytes);
        return temp.path(name);
    }

    // Without a name this is the snapshot's directory itself, not a path with a trailing
    // separator.
    std::string in(const std::string& id, const std::string& name = {}) const {
        return name.empty() ? platform::fs::join(root, id)
                            : platform::fs::join(platform::fs::join(root, id), name);
    }

    // A new snapshot whose record names "raw-one" as its screenshot and "annotated-one" as its
    // annotation, observed in the window titled "one".
    std::string snapshotWithEarlierPair(SnapshotManager& store) {
        // The screenshot has to be stored before the annotation: storing a screenshot drops the
        // annotation that belonged to the earlier one, from the record and from the directory.
        const auto id = store.createSnapshot();
        auto request = screenshotRequest(id, source("one.png", "raw-one"));
        request.windowTitle = "one";
        store.storeScreenshot(request);
        store.storeAnnotatedScreenshot(id, source("one-annotated.png", "annotated-one"));
        return id;
    }

    // Finds staged copies, which are hidden files whose names contain the name they are meant to
    // replace. The finished "raw.png" and "annotated.png" have no leading dot, and markers such as
    // ".observation-start" contain neither name, so an empty answer means that no staged copy was
    // left behind.
    std::vector<std::string> hiddenTemporaries(const std::string& id) const {
        std::vector<std::string> found;
        for (const auto& name : platform::fs::listDirectory(platform::fs::openDirectory(in(id)).get()))
            if (name.starts_with(".") && (name.find("raw.png") != std::string::npos ||
                                          name.find("annotated.png") != std::string::npos))
                found.push_back(name);
        return found;
    }
};

TEST_F(SnapshotManagerTest, AnObservationIsReservedPendingFilledAndPublishedAcrossTwoStores) {
    // The reader shares nothing with the writer but the directory, so whatever it reports must
    // have reached the disk.
    auto writer = makeStore();
    auto reader = makeStore();
    const auto id = writer->createSnapshot(kStart);
    EXPECT_TRUE(writer->ownsSnapshot(id));
    EXPECT_TRUE(reader->ownsSnapshot(id));
    // Ownership starts with the reservation, but a pending snapshot stays out of listings and out
    // of the search for the latest until it is published.
    EXPECT_TRUE(writer->listSnapshots().empty());
    EXPECT_TRUE(reader->listSnapshots().empty());
    EXPECT_FALSE(writer->getMostRecentSnapshot());
    EXPECT_FALSE(reader->getMostRecentSnapshot());

    writer->storeScreenshot(screenshotRequest(id, source("capture.png", "raw-bytes")));
    EXPECT_EQ(readTextFile(in(id, "raw.png")), "raw-bytes");
    EXPECT_EQ(permissionsOf(in(id, "raw.png")), 0600u);
    EXPECT_EQ(permissionsOf(in(id)), 0700u);
    EXPECT_EQ(permissionsOf(root), 0700u);
    writer->storeDetectionResult(id, resultFor(id, {detected("b1", ElementType::button, "OK"),
                                                    detected("b2", ElementType::button, "Cancel")}));
    writer->storeAnnotatedScreenshot(id, source("annotated-capture.png", "annotated-bytes"));

    const auto record = reader->getUIAutomationSnapshot(id);
    ASSERT_TRUE(record);
    // The map is keyed by the id from the detection, while `elementId` is numbered by position:
    // "b1" comes first and gets element_0, "b2" comes second and gets element_1.
    EXPECT_EQ(record->uiMap.at("b1").elementId, "element_0");
    EXPECT_EQ(record->uiMap.at("b2").elementId, "element_1");
    EXPECT_EQ(record->screenshotPath, in(id, "raw.png")) << "the copy, not the caller's file";
    EXPECT_EQ(record->annotatedPath, in(id, "annotated.png"));

    clock->set(kStart.addingTimeInterval(2));
    // The limit equals the observation start, which on its own would rule the snapshot out as
    // latest. Naming it in `preserving` with a date keeps it eligible, and the same call removes
    // ".pending", after which it is listed.
    EXPECT_FALSE(writer->invalidateImplicitLatestSnapshot(kStart, id, clock->now()));
    EXPECT_FALSE(platform::fs::itemExists(in(id, ".pending")));
    const auto rows = reader->listSnapshots();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].id, id);
    // The copies "raw.png" and "annotated.png" both count.
    EXPECT_EQ(rows[0].screenshotCount, 2);
    EXPECT_EQ(rows[0].createdAt, kStart) << "dated by its observation start";
    EXPECT_EQ(reader->getMostRecentSnapshot(), id) << "preserved although created exactly at the watermark";
    // With both copies recorded, the detection result answers the annotated one, ahead of the raw
    // copy and of the path that came with the stored result.
    EXPECT_EQ(reader->getDetectionResult(id)->screenshotPath, in(id, "annotated.png"));
}

TEST_F(SnapshotManagerTest, AMutationAfterTheObservationStartKeepsItFromBeingTheImplicitLatest) {
    auto watermarks = std::make_shared<DesktopMutationWatermarkStore>(home + "/.tovik");
    // The mutation at +1 s falls after the observation began at 0 s, so what was observed may
    // already have changed when the snapshot is published at +2 s.
    watermarks->advance(kStart.addingTimeInterval(1), DesktopOperationScope::global());
    auto store = makeStore(watermarks);
    const auto id = store->createSnapshot(kStart);
    clock->set(kStart.addingTimeInterval(2));
    store->invalidateImplicitLatestSnapshot(kStart, id, clock->now());
    EXPECT_FALSE(platform::fs::itemExists(in(id, ".pending"))) << "published all the same";
    // No preservation is written in this case. A later search therefore has nothing that could
    // lift the snapshot over the mutation's watermark.
    EXPECT_FALSE(platform::fs::itemExists(platform::fs::join(root, ".implicit-latest-preserved-snapshot")));
    // Listing depends on the pending marker being gone, the implicit latest on the watermark. The
    // snapshot passes the first test and fails the second, so explicit use by its id stays
    // possible.
    EXPECT_EQ(store->listSnapshots().size(), 1u);
    EXPECT_FALSE(store->getMostRecentSnapshot());
    EXPECT_FALSE(makeStore(watermarks)->getMostRecentSnapshot());
    // Two watermarks apply, the store's own at 0 s and the shared mutation watermark at +1 s, and
    // the later one counts.
    EXPECT_EQ(store->effectiveImplicitLatestInvalidationWatermark(), kStart.addingTimeInterval(1));
}

TEST_F(SnapshotManagerTest, ExactlyOneStoreWinsTheLeaseAndCleaningEndsIt) {
    auto first = makeStore();
    auto second = makeStore();
    const auto id = first->createSnapshot();
    // The lease is a file created exclusively inside the snapshot, so the second store is turned
    // away although it has no memory of the first one's call.
    const auto lease = first->beginSnapshotMutation(id);
    EXPECT_EQ(
        failureOf([&] { second->beginSnapshotMutation(id); }),
        "Snapshot is stale: Snapshot '" + id +
            "' already drove a mutation whose result requires a fresh observation. Inspect the window again "
            "with desktop_inspect for a fresh snapshot.");
    EXPECT_TRUE(second->getUIAutomationSnapshot(id)) << "reading is not blocked";

    // Removing the directory takes the lease file with it, and the other store may do so while the
    // lease is held. Afterwards both a new lease and the end of the old one fail as an unknown
    // snapshot.
    second->cleanSnapshot(id);
    EXPECT_FALSE(platform::fs::itemExists(in(id)));
    EXPECT_EQ(failureOf([&] { first->beginSnapshotMutation(id); }), "Snapshot not found or expired");
    EXPECT_EQ(failureOf([&] { first->finishSnapshotMutation(lease, false); }),
              "Snapshot not found or expired");
}

TEST_F(SnapshotManagerTest, TheLaterSaveOfARecordWins) {
    std::shared_ptr<SnapshotManager> other = makeStore();
    std::string id;
    // Lets the other store save once, even if the barrier runs again for a later update. The other
    // store has no barrier itself, so its save cannot lead back here.
    bool interleaved = false;
    auto store = makeStore(nullptr, [&] {
        if (interleaved)
            return;
        interleaved = true;
        // Reads `id` when the barrier runs. It is captured by reference because the snapshot is
        // created after the store that carries this barrier.
        other->storeAnnotatedScreenshot(id, source("theirs.png", "theirs"));
    });
    id = store->createSnapshot();
    store->storeDetectionResult(id, resultFor(id, {detected("b1", ElementType::button, "OK")}));
    ASSERT_TRUE(interleaved);
    const auto record = other->getUIAutomationSnapshot(id);
    // The first store loaded its record before the annotation was saved and then replaced the
    // whole record, so the path is gone from it. The image is a separate file that the record's
    // save does not touch, and so it is still there.
    EXPECT_FALSE(record->annotatedPath) << "the update saved between the load and the save is lost";
    EXPECT_EQ(record->uiMap.size(), 1u);
    EXPECT_TRUE(platform::fs::itemExists(in(id, "annotated.png")));
}

TEST_F(SnapshotManagerTest, AFailedCopyLeavesTheScreenshotsAndTheRecordAsTheyWere) {
    auto store = makeStore();
    const auto id = snapshotWithEarlierPair(*store);
    const auto before = store->getUIAutomationSnapshot(id);

    // Opens as a regular file and fails on the first read.
    const std::string unreadable = "/proc/self/mem";
    // Only the start of the message is compared, because the rest is the system's own wording for
    // the failed read.
    EXPECT_TRUE(failureOf([&] {
                    store->storeScreenshot(screenshotRequest(id, unreadable));
                }).starts_with("File I/O error: Failed to copy screenshot to snapshot storage: "));
    EXPECT_TRUE(failureOf([&] {
                    store->storeAnnotatedScreenshot(id, unreadable);
                }).starts_with("File I/O error: Failed to copy annotated screenshot to snapshot storage: "));
    EXPECT_EQ(readTextFile(in(id, "raw.png")), "raw-one");
    EXPECT_EQ(readTextFile(in(id, "annotated.png")), "annotated-one");
    // The whole record is compared, not just its paths, so a window title or a date changed by the
    // failed calls would show as well.
    EXPECT_EQ(store->getUIAutomationSnapshot(id), before);
    EXPECT_TRUE(hiddenTemporaries(id).empty());
}

TEST_F(SnapshotManagerTest, AScreenshotTakenFromTheSnapshotsOwnAnnotationKeepsItsBytes) {
    auto store = makeStore();
    const auto id = snapshotWithEarlierPair(*store);
    // The source is the very annotation that this call goes on to remove. Its bytes survive
    // because they are copied under a fresh name before the earlier annotation is deleted.
    store->storeScreenshot(screenshotRequest(id, in(id, "annotated.png")));
    EXPECT_EQ(readTextFile(in(id, "raw.png")), "annotated-one");
    EXPECT_FALSE(platform::fs::itemExists(in(id, "annotated.png")));
    EXPECT_FALSE(store->getUIAutomationSnapshot(id)->annotatedPath);

    store->storeAnnotatedScreenshot(id, source("two-annotated.png", "annotated-two"));
    // Source and destination are the same file here. Writing straight into the destination would
    // empty it before it was read; the staged copy prevents that.
    store->storeAnnotatedScreenshot(id, in(id, "annotated.png"));
    EXPECT_EQ(readTextFile(in(id, "annotated.png")), "annotated-two");
}

// What a snapshot directory shows: the record's own view of its files and the files' bytes.
struct StoredScreenshots {
    // These three come from the record. The paths are compared as the record gives them, whether
    // or not a file stands there.
    std::optional<std::string> screenshotPath;
    std::optional<std::string> annotatedPath;
    std::optional<std::string> windowTitle;
    // These two are the bytes on disk, absent when there is no such file, which keeps a missing
    // file apart from an empty one.
    std::optional<std::string> raw;
    std::optional<std::string> annotated;
    friend bool operator==(const StoredScreenshots&, const StoredScreenshots&) = default;
    // GoogleTest prints both sides with this operator when a comparison fails, so a failing case
    // shows which part of the state differs.
    friend std::ostream& operator<<(std::ostream& out, const StoredScreenshots& s) {
        const auto show = [](const std::optional<std::string>& text) { return text.value_or("(none)"); };
        return out << "record{screenshot=" << show(s.screenshotPath) << " annotated=" << show(s.annotatedPath)
                   << " title=" << show(s.windowTitle) << "} raw.png=" << show(s.raw)
                   << " annotated.png=" << show(s.annotated);
    }
};

TEST_F(SnapshotManagerTest, AScreenshotStoreFailingAtAnyStepKeepsTheRecordNamingOnlyWhatStands) {
    using Step = SnapshotManager::ScreenshotStep;
    // Built from the same error that the fixture throws, so the expectation does not depend on how
    // the system words ENOSPC. A failed copy or placing arrives wrapped in a file error, while a
    // failed save of the record arrives as it is.
    const std::string full = platform::PosixError(ENOSPC, "write").localizedDescription();
    const std::string copyFailed = "File I/O error: Failed to copy screenshot to snapshot storage: " + full;
    const std::string annotationFailed =
        "File I/O error: Failed to copy annotated screenshot to snapshot storage: " + full;
    // Every store starts from a snapshot whose record names the earlier pair (or, for a first
    // store, nothing) and is asked to store "two".
    enum Failure { none, diskFull, copyFailure };
    // One row per point of failure. With an earlier pair, failing both the placing and the restore
    // leaves the new record over the earlier raw.png, which shows that the record is saved before
    // the copy takes its final name. When just the placing fails, the restore puts the earlier
    // record back and nothing has changed.
    const struct {
        std::string name;
        bool annotating;
        bool earlierPair;
        std::set<Step> failing;
        Failure failure;
        // Whether the record afterwards is the new one. This is not the same as success: in the
        // row where the restore fails too, the call throws and the new record stays.
        bool recordedNew;
        // The bytes expected on disk afterwards; null means that the file must not exist.
        const char* raw;
        const char* annotated;
    } cases[] = {
        // clang-format off
        {"the copy", false, true, {Step::copying}, copyFailure, false, "raw-one", "annotated-one"},
        {"the record's save", false, true, {Step::savingRecord}, diskFull, false, "raw-one", "annotated-one"},
        {"the placing", false, true, {Step::placing}, copyFailure, false, "raw-one", "annotated-one"},
        // The new record names raw.png, which still holds the earlier screenshot.
        {"the placing and the record's restore", false, true, {Step::placing, Step::restoringRecord},
            copyFailure, true, "raw-one", "annotated-one"},
        {"the earlier annotation's removal", false, true, {Step::removingAnnotation}, none, true, "raw-two",
            "annotated-one"},
        {"a first screenshot's placing", false, false, {Step::placing}, copyFailure, false, nullptr, nullptr},
        {"a first screenshot's record", false, false, {Step::savingRecord}, diskFull, false, nullptr,
            nullptr},
        {"nothing", false, true, {}, none, true, "raw-two", nullptr},
        {"an annotation's copy", true, true, {Step::copying}, copyFailure, false, "raw-one", "annotated-one"},
        {"an annotation's record", true, true, {Step::savingRecord}, diskFull, false, "raw-one",
            "annotated-one"},
        {"an annotation's placing", true, true, {Step::placing}, copyFailure, false, "raw-one",
            "annotated-one"},
        {"a first annotation's record", true, false, {Step::savingRecord}, diskFull, false, nullptr, nullptr},
        {"nothing in an annotation", true, true, {}, none, true, "raw-one", "annotated-two"},
        // clang-format on
    };
    const auto text = [](const char* bytes) {
        return bytes ? std::optional<std::string>(bytes) : std::nullopt;
    };
    // One store serves the whole table, but each row gets a snapshot of its own, so what one row
    // leaves behind cannot reach the next.
    auto store = makeStore();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The setup stores screenshots itself, so it has to run with no step failing.
        failingSteps.clear();
        const auto id = c.earlierPair ? snapshotWithEarlierPair(*store) : store->createSnapshot();
        // Takes the record from the store but the bytes from the directory, so that a record
        // naming a file that is not there shows up as a path without bytes.
        const auto readBack = [&] {
            const auto record = store->getUIAutomationSnapshot(id);
            const auto bytes = [&](const std::string& name) -> std::optional<std::string> {
                if (!platform::fs::itemExists(in(id, name)))
                    return std::nullopt;
                return readTextFile(in(id, name));
            };
            return StoredScreenshots{record->screenshotPath, record->annotatedPath, record->windowTitle,
                                     bytes("raw.png"), bytes("annotated.png")};
        };
        const StoredScreenshots before = readBack();
        auto next = screenshotRequest(id, source("two.png", "raw-two"));
        next.windowTitle = "two";
        failingSteps = c.failing;
        const std::string outcome = failureOf([&] {
            if (c.annotating)
                store->storeAnnotatedScreenshot(id, source("two-annotated.png", "annotated-two"));
            else
                store->storeScreenshot(next);
        });
        failingSteps.clear();
        switch (c.failure) {
        case none:
            EXPECT_EQ(outcome, "no failure");
            break;
        case diskFull:
            EXPECT_EQ(outcome, full);
            break;
        case copyFailure:
            EXPECT_EQ(outcome, c.annotating ? annotationFailed : copyFailed);
            break;
        }
        const StoredScreenshots after = readBack();
        if (!c.recordedNew) {
            // The comparison includes the window title, so a record that was replaced and put back
            // only in part would be noticed. For a first store it means that still no file is
            // named and none exists.
            EXPECT_EQ(after, before);
        } else if (c.annotating) {
            EXPECT_EQ(after.annotatedPath, std::optional<std::string>(in(id, "annotated.png")));
        } else {
            EXPECT_EQ(after.screenshotPath, std::optional<std::string>(in(id, "raw.png")));
            EXPECT_EQ(after.annotatedPath, std::nullopt);
            // The earlier and the new record both name raw.png, so the path cannot tell them
            // apart. The title can: "one" belongs to the earlier record and "two" to the new one.
            EXPECT_EQ(after.windowTitle, std::optional<std::string>("two"));
        }
        // Checked apart from the record, because the two may differ: where the restore fails, the
        // record says "two" while raw.png still holds "raw-one".
        EXPECT_EQ(after.raw, text(c.raw));
        EXPECT_EQ(after.annotated, text(c.annotated));
        // Whatever the record names is there.
        if (after.screenshotPath) {
            EXPECT_TRUE(after.raw);
        }
        if (after.annotatedPath) {
            EXPECT_TRUE(after.annotated);
        }
        EXPECT_TRUE(hiddenTemporaries(id).empty());
    }
}

TEST_F(SnapshotManagerTest, AScreenshotWhoseRecordWouldPassItsBoundLeavesTheEarlierPairAndRecord) {
    auto store = makeStore();
    const auto id = snapshotWithEarlierPair(*store);
    const auto before = store->getUIAutomationSnapshot(id);
    auto oversized = screenshotRequest(id, source("two.png", "raw-two"));
    // The title alone is as long as the largest allowed record, so the JSON around it takes the
    // record past the bound.
    oversized.windowTitle =
        std::string(static_cast<std::size_t>(SnapshotStorageActor::maximumRecordBytes), 'x');
    // The message goes on with the size of the record, which is left out of the comparison.
    EXPECT_TRUE(failureOf([&] {
                    store->storeScreenshot(oversized);
                }).starts_with("Storage error: Snapshot '" + id + "' record of "));
    EXPECT_EQ(store->getUIAutomationSnapshot(id), before);
    // The refused record must not cost the earlier screenshot its file, so the new bytes may not
    // have taken its place by the time the size is found to be too large.
    EXPECT_EQ(readTextFile(in(id, "raw.png")), "raw-one");
    EXPECT_EQ(readTextFile(in(id, "annotated.png")), "annotated-one");
    EXPECT_TRUE(hiddenTemporaries(id).empty());
}

TEST_F(SnapshotManagerTest, SourcesMustBeRegularFilesAndMissingOnesAreNamed) {
    auto store = makeStore();
    const auto id = store->createSnapshot();
    // No writer opens this FIFO, so a plain blocking open for reading would hang the test here
    // instead of failing it.
    ASSERT_EQ(::mkfifo(temp.path("fifo.png").c_str(), 0600), 0);
    // The link leads to a regular file with readable bytes, and it is still refused: the check is
    // about the entry named, not about what it leads to.
    ASSERT_EQ(::symlink(source("target.png", "x").c_str(), temp.path("link.png").c_str()), 0);
    for (const auto& name : {"fifo.png", "link.png"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(failureOf([&] { store->storeScreenshot(screenshotRequest(id, temp.path(name))); }),
                  "File I/O error: Snapshot artifact is not a regular file: " + temp.path(name));
    }
    // The message names the standardized path: "gone/.." is dropped by its text alone, although no
    // directory "gone" exists.
    EXPECT_EQ(
        failureOf([&] { store->storeScreenshot(screenshotRequest(id, temp.path("gone/../missing.png"))); }),
        "File I/O error: Screenshot missing at " + temp.path("missing.png"));
    EXPECT_EQ(failureOf([&] { store->storeAnnotatedScreenshot(id, temp.path("missing.png")); }),
              "File I/O error: Annotated screenshot missing at " + temp.path("missing.png"));
    EXPECT_FALSE(platform::fs::itemExists(in(id, "raw.png")));
}

TEST_F(SnapshotManagerTest, TheRootIsMadePrivateAndALinkInItsPlaceIsRefused) {
    makeStore()->createSnapshot();
    EXPECT_EQ(permissionsOf(home + "/.tovik"), 0700u);
    EXPECT_EQ(permissionsOf(root), 0700u);

    // Mode 0755 lets others read but sets neither the group nor the other write bit, so the root
    // is accepted and tightened to 0700.
    ASSERT_EQ(::chmod(root.c_str(), 0755), 0);
    makeStore()->createSnapshot();
    EXPECT_EQ(permissionsOf(root), 0700u);

    // The directory behind the link is a good root in itself, so the refusal can come just from
    // the link in its place.
    ASSERT_EQ(::rename(root.c_str(), temp.path("real-root").c_str()), 0);
    ASSERT_EQ(::symlink(temp.path("real-root").c_str(), root.c_str()), 0);
    auto store = makeStore();
    EXPECT_THROW(store->createSnapshot(), platform::Error);
    EXPECT_THROW(store->listSnapshots(), platform::fs::UnsafeFileError) << "the root's own refusal";
    // The search for the latest does not throw, so the root that makes listing fail gives an empty
    // answer here.
    EXPECT_FALSE(store->getMostRecentSnapshot());
}

// Every entry below `directory` with its kind, mode, owner, size, modification time and bytes:
// equal before and after means nothing in the tree was written.
std::map<std::string, std::string> treeState(const std::string& directory) {
    std::map<std::string, std::string> state;
    // A lambda cannot call itself by name, so it is handed to itself as `self`. `path` is the
    // place to read, while `shown` is relative to the starting directory and serves as the key,
    // which keeps rows comparable.
    const auto walk = [&](const auto& self, const std::string& path, const std::string& shown) -> void {
        const auto directoryFd = platform::fs::openDirectory(path);
        for (const auto& name : platform::fs::listDirectory(directoryFd.get(), path)) {
            const auto status = platform::fs::statusAt(directoryFd.get(), name);
            const auto child = platform::fs::join(path, name);
            auto& row = state[platform::fs::join(shown, name)];
            // The modification time is kept down to the nanosecond, so a file rewritten with the
            // same bytes still changes its row. The starting directory has no row of its own, so a
            // caller that cares about its mode has to read it separately.
            row = fmt::format("{} {:o} {} {} {}.{}", platform::rawValue(status.type), status.permissions, status.owner,
                              status.size, status.modificationTime.seconds,
                              status.modificationTime.nanoseconds);
            // Bytes are read from regular files alone; a FIFO or a link is described by its
            // status.
            if (status.type == platform::fs::FileType::regular)
                row += " " + readTextFile(child);
            else if (status.type == platform::fs::FileType::directory)
                self(self, child, platform::fs::join(shown, name));
        }
    };
    walk(walk, directory, "");
    return state;
}

// The root's own refusal an operation failed with, as "<rule> <path>"; what else happened.
template <typename F> std::string rootRefusalOf(F&& operation) {
    // The first matching handler is taken, so the specific type has to come before the general
    // one. A failure of another kind gets a prefix of its own and cannot pass for a refusal by the
    // root.
    try {
        operation();
    } catch (const platform::fs::UnsafeFileError& error) {
        return std::string(platform::rawValue(error.failure())) + " " + error.path();
    } catch (const platform::Error& error) {
        return "another failure: " + error.localizedDescription();
    }
    return "no failure";
}

TEST_F(SnapshotManagerTest, EveryOperationThroughARefusedRootFailsWithTheRootsErrorAndTouchesNothing) {
    auto store = makeStore();
    const auto id = store->createSnapshot(kStart);
    store->storeScreenshot(screenshotRequest(id, source("capture.png", "raw-bytes")));
    store->storeDetectionResult(id, resultFor(id, {detected("b1", ElementType::button, "OK")}));
    clock->set(kStart.addingTimeInterval(1));
    store->invalidateImplicitLatestSnapshot(kStart, id, clock->now());
    // Taken while the root is still sound, so that ending the lease later fails because of the
    // root and not for want of a lease.
    const auto lease = store->beginSnapshotMutation(id);
    const auto staging = ".pending-0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0";
    ASSERT_EQ(::mkdir(in(staging).c_str(), 0700), 0);
    // What each refusal below withholds: the store reads all of it through a sound root.
    ASSERT_EQ(store->getMostRecentSnapshot(), id);
    ASSERT_TRUE(store->getPersistedSnapshotMapPath(id));
    ASSERT_EQ(store->effectiveImplicitLatestInvalidationWatermark(), kStart);
    const auto annotated = source("annotated.png", "annotated-bytes");

    // Each entry takes the store as an argument, because a new one is made for each condition of
    // the root. The ids and the lease come from the sound root, so these calls have real data to
    // ask for and can be stopped by nothing but the root check.
    const std::vector<std::pair<std::string, std::function<void(SnapshotManager&)>>> operations{
        {"createSnapshot", [](SnapshotManager& s) { s.createSnapshot(); }},
        {"createSnapshot(pendingAt:)", [](SnapshotManager& s) { s.createSnapshot(kStart); }},
        {"createExplicitSnapshot", [](SnapshotManager& s) { s.createExplicitSnapshot(); }},
        {"ownsSnapshot", [&](SnapshotManager& s) { s.ownsSnapshot(id); }},
        {"getElement", [&](SnapshotManager& s) { s.getElement(id, "b1"); }},
        {"findElements", [&](SnapshotManager& s) { s.findElements(id, "OK"); }},
        {"getUIAutomationSnapshot", [&](SnapshotManager& s) { s.getUIAutomationSnapshot(id); }},
        {"getDetectionResult", [&](SnapshotManager& s) { s.getDetectionResult(id); }},
        {"storeDetectionResult", [&](SnapshotManager& s) { s.storeDetectionResult(id, resultFor(id, {})); }},
        {"storeScreenshot",
         [&](SnapshotManager& s) { s.storeScreenshot(screenshotRequest(id, source("next.png", "next"))); }},
        {"storeAnnotatedScreenshot", [&](SnapshotManager& s) { s.storeAnnotatedScreenshot(id, annotated); }},
        {"beginSnapshotMutation", [&](SnapshotManager& s) { s.beginSnapshotMutation(id); }},
        {"finishSnapshotMutation", [&](SnapshotManager& s) { s.finishSnapshotMutation(lease, false); }},
        {"invalidateImplicitLatestSnapshot",
         [&](SnapshotManager& s) { s.invalidateImplicitLatestSnapshot(clock->now()); }},
        {"invalidateImplicitLatestSnapshot(preserving:)",
         [&](SnapshotManager& s) { s.invalidateImplicitLatestSnapshot(clock->now(), id); }},
        {"listSnapshots", [](SnapshotManager& s) { s.listSnapshots(); }},
        {"cleanSnapshot", [&](SnapshotManager& s) { s.cleanSnapshot(id); }},
        {"cleanSnapshot(staging)", [&](SnapshotManager& s) { s.cleanSnapshot(staging); }},
        {"cleanSnapshotsOlderThan", [](SnapshotManager& s) { s.cleanSnapshotsOlderThan(0); }},
        {"cleanAllSnapshots", [](SnapshotManager& s) { s.cleanAllSnapshots(); }},
    };

    struct RootCondition {
        // `apply` and `undo` have to cancel out exactly: the conditions share one root, and the
        // last check of the test reads the snapshot through it again.
        std::string label;
        // The raw value of the rule that UnsafeFileError reports; the path expected after it is
        // the root's own, also when the root is a link to somewhere else.
        std::string rule;
        std::function<void()> apply;
        std::function<void()> undo;
        // Where the snapshots are while the condition holds.
        std::string tree;
    };
    const auto realRoot = temp.path("real-root");
    // Tests run as root in CI, which may hand the root to another user; elsewhere a directory
    // of another user cannot be made, and the other-write bit stands in for it.
    const bool canChangeOwner = ::geteuid() == 0;
    // Mode 0770 carries the group write bit (020) and 0702 the other write bit (002). Both are
    // refused and left alone, unlike 0755, which has neither bit and is tightened to 0700. For the
    // link, the tree to watch is the renamed directory, since that is where the snapshots are.
    const std::vector<RootCondition> conditions{
        {"a symbolic link", "wrongType",
         [&] {
             ASSERT_EQ(::rename(root.c_str(), realRoot.c_str()), 0);
             ASSERT_EQ(::symlink(realRoot.c_str(), root.c_str()), 0);
         },
         [&] {
             ASSERT_EQ(::unlink(root.c_str()), 0);
             ASSERT_EQ(::rename(realRoot.c_str(), root.c_str()), 0);
         },
         realRoot},
        canChangeOwner
            ? RootCondition{"another user's", "wrongOwner",
                            [&] { ASSERT_EQ(::chown(root.c_str(), 65534, 65534), 0); },
                            [&] { ASSERT_EQ(::chown(root.c_str(), 0, 0), 0); }, root}
            : RootCondition{"writable by others", "forbiddenPermissions",
                            [&] { ASSERT_EQ(::chmod(root.c_str(), 0702), 0); },
                            [&] { ASSERT_EQ(::chmod(root.c_str(), 0700), 0); }, root},
        {"writable by its group", "forbiddenPermissions",
         [&] { ASSERT_EQ(::chmod(root.c_str(), 0770), 0); },
         [&] { ASSERT_EQ(::chmod(root.c_str(), 0700), 0); }, root},
    };
    for (const auto& condition : conditions) {
        SCOPED_TRACE(condition.label);
        condition.apply();
        // Read after the condition is in place, because applying it changes the root itself and is
        // not what the test watches for.
        const auto before = treeState(condition.tree);
        // The tree's rows leave out the directory itself. Its mode is compared on its own, so that
        // a refused root quietly set to 0700 would be noticed.
        const auto rootMode = platform::fs::statusAt(platform::fs::atCurrentDirectory, condition.tree).mode;
        // A new store for each condition has nothing remembered from the time when the root was
        // sound.
        auto refused = makeStore();
        for (const auto& [name, operation] : operations)
            EXPECT_EQ(rootRefusalOf([&] { operation(*refused); }), condition.rule + " " + root) << name;
        // These queries report the refusal as an empty answer instead of throwing it, although the
        // checks before the loop showed that a sound root gives them a value.
        EXPECT_FALSE(refused->getMostRecentSnapshot());
        EXPECT_FALSE(refused->getMostRecentSnapshot("app.any"));
        EXPECT_FALSE(refused->getPersistedSnapshotMapPath(id));
        EXPECT_FALSE(refused->effectiveImplicitLatestInvalidationWatermark());
        EXPECT_EQ(refused->getSnapshotStoragePath(), root) << "the path alone is still answered";
        EXPECT_EQ(treeState(condition.tree), before);
        EXPECT_EQ(platform::fs::statusAt(platform::fs::atCurrentDirectory, condition.tree).mode, rootMode);
        condition.undo();
    }
    EXPECT_EQ(makeStore()->getMostRecentSnapshot(), id) << "a sound root again serves the same snapshot";
}

TEST_F(SnapshotManagerTest, ReservationRetriesTakenNamesEightTimes) {
    std::vector<std::string> ids;
    // The prefix, 31 zeros and one digit make the 32 hexadecimal digits of a valid reference, with
    // the last digit running from 0 to 8.
    for (int i = 0; i < 9; ++i)
        ids.push_back("ps1_" + std::string(31, '0') + std::to_string(i));
    ::mkdir((home).c_str(), 0700);
    ::mkdir((home + "/.tovik").c_str(), 0700);
    ::mkdir(root.c_str(), 0700);
    // Takes the first eight names and leaves the ninth free. The directories carry no marker, so
    // they block a reservation without being owned.
    for (int i = 0; i < 8; ++i)
        ::mkdir(in(ids[static_cast<std::size_t>(i)]).c_str(), 0700);
    auto store = makeStore();
    // Exactly eight taken names are scripted. A ninth attempt would find the script empty, get a
    // generated reference and succeed, so the failure shows that the store stops after eight.
    scriptedIds.assign(ids.begin(), ids.begin() + 8);
    EXPECT_EQ(failureOf([&] { store->createSnapshot(); }),
              "Storage error: Could not reserve a unique producer-bound snapshot reference");
    // Now seven taken names come first and the free one is the eighth, so the last permitted
    // attempt succeeds.
    scriptedIds.assign(ids.begin() + 1, ids.end());
    EXPECT_EQ(store->createSnapshot(), ids[8]);
    EXPECT_FALSE(store->ownsSnapshot(ids[0])) << "a directory without its marker is not owned";
}

TEST_F(SnapshotManagerTest, OwnershipAndDataAreRequiredWhereTheyMatter) {
    auto store = makeStore();
    const std::string reserved = "ps1_0123456789abcdef0123456789abcdef";
    store->getSnapshotStoragePath();
    // Carries the ownership marker but no "snapshot.json", as if the producer had reserved it and
    // written nothing yet. It is owned, and yet it is not listed.
    testing::makeMarkedDirectory(root, reserved, reserved);
    EXPECT_TRUE(store->ownsSnapshot(reserved));
    EXPECT_TRUE(store->listSnapshots().empty());
    // Looking for an element in a snapshot without data throws, while reading the record, the
    // result or the path answers nothing.
    EXPECT_EQ(failureOf([&] { store->getElement(reserved, "x"); }), "Snapshot not found or expired");
    EXPECT_EQ(failureOf([&] { store->findElements(reserved, "x"); }), "Snapshot not found or expired");
    EXPECT_FALSE(store->getUIAutomationSnapshot(reserved));
    EXPECT_FALSE(store->getDetectionResult(reserved));
    EXPECT_FALSE(store->getPersistedSnapshotMapPath(reserved));

    // Right in prefix and length, but with uppercase digits. The form is checked first, so the
    // calls report an invalid reference and not a snapshot that was not found.
    const std::string upper = "ps1_0123456789ABCDEF0123456789ABCDEF";
    const auto invalid = "Invalid snapshot reference '" + upper +
                         "'; expected ps1_ followed by 32 lowercase hexadecimal digits";
    EXPECT_EQ(failureOf([&] { store->getElement(upper, "x"); }), invalid);
    EXPECT_EQ(failureOf([&] { store->findElements(upper, "x"); }), invalid);
    EXPECT_EQ(failureOf([&] { store->getUIAutomationSnapshot(upper); }), invalid);
    // Cleaning checks the form too, so an id with a separator in it is refused as a reference and
    // not followed as a path.
    EXPECT_EQ(failureOf([&] { store->cleanSnapshot("a/b"); }),
              "Invalid snapshot reference 'a/b'; expected ps1_ "
              "followed by 32 lowercase hexadecimal digits");

    const auto linked = createAt(*store, kStart);
    const auto record = in(linked, "snapshot.json");
    ASSERT_EQ(::rename(record.c_str(), temp.path("record.json").c_str()), 0);
    // The bytes behind the link are the unchanged record. Data counts only as a regular file in
    // the directory itself, so the snapshot drops out of the listing and the search.
    ASSERT_EQ(::symlink(temp.path("record.json").c_str(), record.c_str()), 0);
    EXPECT_TRUE(store->listSnapshots().empty());
    EXPECT_FALSE(store->getMostRecentSnapshot());
    EXPECT_FALSE(store->getPersistedSnapshotMapPath(linked));
    EXPECT_EQ(failureOf([&] {
                  // SnapshotManager does not override this call, so the inherited default answers
                  // it. That default refuses without looking at the request, which is why the
                  // missing source file plays no part.
                  store->storeObservationSnapshot(SnapshotObservationPublicationRequest{
                      screenshotRequest(linked, temp.path("x")), std::nullopt, std::nullopt});
              }),
              "Storage error: This snapshot manager does not support atomic observation publication");
}

TEST_F(SnapshotManagerTest, CreationDatesComeFromTheObservationStartOrTheBirthTime) {
    for (const bool known : {true, false}) {
        SCOPED_TRACE(known);
        birthTimesKnown = known;
        auto store = makeStore();
        // Both rounds use the same root, so the second must not find snapshots left over from the
        // first.
        store->cleanAllSnapshots();
        const auto plain = createAt(*store, kStart);
        const auto pending = publishedAt(*store, kStart.addingTimeInterval(-1));
        // Valid JSON, but not a number. The date then falls back to the birth time, which
        // `publishedAt` set one second before its start: the start is at -1 s, so the birth time
        // is at -2 s.
        writeTextFile(in(pending, ".observation-start"), "\"not a number\"");
        clock->set(kStart.addingTimeInterval(5));
        // With birth times the plain snapshot at 0 s is newer than the other at -2 s. Without them
        // neither has a date, and a snapshot without a date cannot be the latest.
        EXPECT_EQ(store->getMostRecentSnapshot(), known ? std::optional(plain) : std::nullopt);
        const auto rows = store->listSnapshots();
        ASSERT_EQ(rows.size(), 2u);
        // A snapshot without a date is listed as created now, which is +5 s here.
        EXPECT_EQ(rows[0].createdAt, known ? kStart : clock->now());
        EXPECT_EQ(rows[1].createdAt, known ? kStart.addingTimeInterval(-2) : clock->now())
            << "its birth time";
        // Without a birth time nothing is old enough to go.
        EXPECT_EQ(store->cleanSnapshotsOlderThan(0), known ? 2 : 0);
        EXPECT_EQ(platform::fs::itemExists(in(plain)), !known);
    }
}

TEST_F(SnapshotManagerTest, TheLatestSearchBoundariesHoldAfterAFileRoundTrip) {
    auto store = makeStore();
    const auto id = publishedAt(*store, kStart);
    // The age has to stay below the 600 s of the validity window: 599.999 s still counts and
    // exactly 600 s does not. The dates pass through files on the way, so the bounds hold only if
    // the fraction of the start survives being written and read.
    clock->set(kStart.addingTimeInterval(599.999));
    EXPECT_EQ(store->getMostRecentSnapshot(), id);
    clock->set(kStart.addingTimeInterval(600));
    EXPECT_FALSE(store->getMostRecentSnapshot()) << "exactly 600 s old";

    clock->set(kStart.addingTimeInterval(1));
    // The limit includes its own moment: a snapshot created exactly then is found as the latest
    // and returned, and it is invalidated by the same call.
    EXPECT_EQ(store->invalidateImplicitLatestSnapshot(kStart), id) << "created exactly at the limit";
    EXPECT_EQ(store->implicitLatestInvalidationWatermark(), kStart);
    EXPECT_FALSE(store->getMostRecentSnapshot()) << "created exactly at the watermark";
    // A limit in the past finds nothing to invalidate, and the stored watermark keeps the later of
    // the two dates.
    EXPECT_FALSE(store->invalidateImplicitLatestSnapshot(kStart.addingTimeInterval(-5)));
    EXPECT_EQ(store->implicitLatestInvalidationWatermark(), kStart) << "never moved backwards";

    // Created at +0.5 s, after the watermark at 0 s, so this one is eligible without a
    // preservation.
    const auto later = store->createSnapshot(kStart.addingTimeInterval(0.5));
    store->writeImplicitLatestInvalidationState(kStart, later, std::nullopt);
    // The preservation date stands in for the creation date of the preserved snapshot. At +0.5 s
    // it ties with the other snapshot and the preserved one wins; by its own date of 0 s it would
    // have lost. At -0.5 s the other snapshot is later and wins.
    for (const auto& [preservedAt, winner] : std::vector<std::pair<Date, std::string>>{
             {kStart.addingTimeInterval(0.5), id}, {kStart.addingTimeInterval(-0.5), later}}) {
        store->invalidateImplicitLatestSnapshot(kStart, id, preservedAt);
        EXPECT_EQ(store->getMostRecentSnapshot(), winner);
    }
}

TEST_F(SnapshotManagerTest, TheBundleSearchPassesOverOtherApplications) {
    auto store = makeStore();
    const auto older = createAt(*store, kStart);
    const auto newer = createAt(*store, kStart.addingTimeInterval(1));
    auto mine = screenshotRequest(older, source("a.png", "a"));
    mine.applicationBundleId = "app.mine";
    store->storeScreenshot(mine);
    auto theirs = screenshotRequest(newer, source("b.png", "b"));
    theirs.applicationBundleId = "app.theirs";
    store->storeScreenshot(theirs);
    // Without an application the newest snapshot wins, whoever it belongs to. With one, the search
    // goes past the newer snapshot of the other application to the older match.
    EXPECT_EQ(store->getMostRecentSnapshot(), newer);
    EXPECT_EQ(store->getMostRecentSnapshot("app.mine"), older);
    // Bundle identifiers are compared with regard to case.
    EXPECT_FALSE(store->getMostRecentSnapshot("App.Mine"));
}

TEST_F(SnapshotManagerTest, ADamagedWatermarkIsDatedByItsFile) {
    auto store = makeStore();
    // Has to exist before the watermark is read, because the message is logged during that read.
    platform::testing::LogCapture logs;
    writeTextFile(platform::fs::join(store->getSnapshotStoragePath(), ".implicit-latest-invalidated-at"),
                  "[true]");
    // The first entry is the access time and the second the modification time. Both get the same
    // fixed moment, so the expected date is known to the second and does not depend on when the
    // test runs.
    const struct timespec times[2] = {{1700000000, 0}, {1700000000, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, (root + "/.implicit-latest-invalidated-at").c_str(), times, 0), 0);
    EXPECT_EQ(store->implicitLatestInvalidationWatermark(), Date::fromSecondsSince1970(1700000000));
    const auto messages = logs.messages();
    EXPECT_NE(
        std::find(messages.begin(), messages.end(),
                  "Implicit-latest invalidation watermark is unreadable; using its file timestamp instead"),
        messages.end());
}

TEST_F(SnapshotManagerTest, CleaningEverythingClearsTheStateButKeepsTheLock) {
    auto store = makeStore();
    const auto id = createAt(*store, kStart);
    store->invalidateImplicitLatestSnapshot(kStart, id, kStart);
    const auto staging = root + "/.pending-0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0";
    ASSERT_EQ(::mkdir(staging.c_str(), 0700), 0);
    // Counts the snapshot and the abandoned staging directory. The watermark and the preservation
    // go too but are not counted.
    EXPECT_EQ(store->cleanAllSnapshots(), 2);
    EXPECT_FALSE(platform::fs::itemExists(staging));
    EXPECT_EQ(store->cleanAllSnapshots(), 0);
    // Only state files are left at this point. They are cleared although there is no snapshot to
    // remove, and the count stays 0.
    writeTextFile(root + "/.implicit-latest-invalidated-at", "1");
    writeTextFile(root + "/.implicit-latest-preserved-snapshot", "{}");
    EXPECT_EQ(store->cleanAllSnapshots(), 0);
    EXPECT_FALSE(platform::fs::itemExists(root + "/.implicit-latest-invalidated-at"));
    EXPECT_FALSE(platform::fs::itemExists(root + "/.implicit-latest-preserved-snapshot"));
    // The lock file has to stay because `flock` belongs to the open file and not to its name. If
    // it were removed, one process could hold the old file while another locked a new one under
    // the same name, and both would enter.
    EXPECT_TRUE(platform::fs::itemExists(root + "/.implicit-latest-invalidation.lock"));
}

// The state lock is opened as every lock file of the user is: a second name of a file elsewhere,
// a FIFO or another user's file at its name refuses the call, naming the lock, and stays as it was.
TEST_F(SnapshotManagerTest, AStateLockThatIsNotTheUsersOwnFileRefusesTheCallAndStaysAsItWas) {
    using platform::testing::PlantedEntry;
    auto store = makeStore();
    const auto id = createAt(*store, kStart);
    const std::string lock = root + "/.implicit-latest-invalidation.lock";
    const std::string victim = temp.path("victim");
    writeTextFile(victim, "IMPORTANT USER DATA");
    ASSERT_EQ(::chmod(victim.c_str(), 0644), 0);
    struct Planting {
        const char* name;
        // Answers the path to watch, which is the file that a careless open would change: the
        // other file for the second name, the planted entry itself for the rest.
        std::function<std::string()> plant;
        const char* failure;
        // Giving a file to another user takes root's rights, so this planting is left out when the
        // test runs without them.
        bool needsRoot = false;
    };
    const std::vector<Planting> plantings = {
        {"a second name of a file elsewhere",
         [&] {
             // EXPECT and not ASSERT, because a fatal GoogleTest assertion returns without a value
             // and these lambdas return a string.
             EXPECT_EQ(::link(victim.c_str(), lock.c_str()), 0);
             return victim;
         },
         "multipleLinks"},
        {"a FIFO",
         [&] {
             EXPECT_EQ(::mkfifo(lock.c_str(), 0644), 0);
             return lock;
         },
         "wrongType"},
        {"another user's file",
         [&] {
             writeTextFile(lock, "");
             // The mode makes the file writable by others as well, and still the owner is the rule
             // that is reported.
             EXPECT_EQ(::chmod(lock.c_str(), 0666), 0);
             EXPECT_EQ(::chown(lock.c_str(), 65534, 65534), 0);
             return lock;
         },
         "wrongOwner", true},
    };
    for (const Planting& planting : plantings) {
        SCOPED_TRACE(planting.name);
        if (planting.needsRoot && ::geteuid() != 0)
            continue;
        // Removes the lock from the creation above or the entry of the previous planting; no file
        // there is fine too. Unlinking the second name leaves the other file in place.
        ASSERT_TRUE(::unlink(lock.c_str()) == 0 || errno == ENOENT);
        const std::string watched = planting.plant();
        const PlantedEntry before = PlantedEntry::at(watched);
        EXPECT_EQ(rootRefusalOf([&] { store->invalidateImplicitLatestSnapshot(kStart, id, kStart); }),
                  std::string(planting.failure) + " " + lock);
        // The refused call must not have changed the entry, even where it could have written to it
        // through the second name.
        EXPECT_EQ(PlantedEntry::at(watched), before);
    }
}

TEST_F(SnapshotManagerTest, RemovingThePreservedSnapshotRemovesItsPreservation) {
    auto store = makeStore();
    const auto preserved = createAt(*store, kStart);
    const auto other = createAt(*store, kStart);
    store->invalidateImplicitLatestSnapshot(kStart, preserved, kStart);
    const auto preservation = root + "/.implicit-latest-preserved-snapshot";
    ASSERT_TRUE(platform::fs::itemExists(preservation));
    // The preservation names one snapshot, so cleaning a different one leaves it alone.
    store->cleanSnapshot(other);
    EXPECT_TRUE(platform::fs::itemExists(preservation));
    // The directory is already gone, so there is nothing to remove and the answer is false.
    EXPECT_FALSE(store->removeSnapshotAndPreservation(other));
    EXPECT_TRUE(platform::fs::itemExists(preservation));
    // The state must not go on naming a snapshot that no longer exists, so the preservation leaves
    // together with it.
    store->cleanSnapshot(preserved);
    EXPECT_FALSE(platform::fs::itemExists(preservation));
}

// Stands in for the system's process table, so that being alive and accepting signals can differ
// for one chosen process. With 4242 refused, that id is alive but takes no signal, while other
// positive ids pass both tests.
class SignalRefusingProcesses final : public platform::process::Backend {
public:
    explicit SignalRefusingProcesses(std::int32_t refusing) : refusing_(refusing) {}
    std::optional<std::uint64_t> startIdentity(std::int32_t) override { return std::nullopt; }
    std::optional<std::uint64_t> uniqueIdentity(std::int32_t) override { return std::nullopt; }
    bool isAlive(std::int32_t pid) override { return pid > 0; }
    bool acceptsSignals(std::int32_t pid) override { return pid > 0 && pid != refusing_; }
    std::optional<std::string> executablePath(std::int32_t) override { return std::nullopt; }

private:
    std::int32_t refusing_;
};

TEST_F(SnapshotManagerTest, ListingRowsAreNewestFirstAndActiveOnlyForProcessesThatTakeSignals) {
    platform::Backends installed;
    installed.process = std::make_shared<SignalRefusingProcesses>(4242);
    platform::ScopedBackends backends(installed);
    auto store = makeStore();
    const auto own = createAt(*store, kStart);
    const auto foreign = createAt(*store, kStart.addingTimeInterval(1));
    const auto anonymous = createAt(*store, kStart.addingTimeInterval(2));
    for (const auto& [id, pid] : std::vector<std::pair<std::string, std::optional<std::int32_t>>>{
             {foreign, 4242}, {anonymous, std::nullopt}}) {
        auto record = *store->getUIAutomationSnapshot(id);
        // Snapshots made here carry the test's own process id, so the other two creators are
        // written into the records by hand, in the encoding that the store reads.
        record.creatorProcessId = pid;
        writeTextFile(in(id, "snapshot.json"), JSONCoding::makeEncoder().encode(record));
    }
    store->storeScreenshot(screenshotRequest(own, source("own.png", "12345")));
    // A hidden file with an image's extension, which must add neither to the number of screenshots
    // nor to the size.
    writeTextFile(in(own, ".png"), "hidden");

    const auto rows = store->listSnapshots();
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].id, anonymous);
    // A record without a creator is listed with process id 0 and is not active.
    EXPECT_EQ(rows[0].processId, 0);
    EXPECT_FALSE(rows[0].isActive);
    EXPECT_EQ(rows[1].id, foreign);
    EXPECT_EQ(rows[1].processId, 4242);
    EXPECT_FALSE(rows[1].isActive) << "alive, but refuses the signal";
    EXPECT_EQ(rows[2].id, own);
    EXPECT_EQ(rows[2].processId, static_cast<std::int32_t>(::getpid()));
    EXPECT_TRUE(rows[2].isActive);
    EXPECT_EQ(rows[2].screenshotCount, 1);
    // Five bytes for the stored copy of "12345" plus the size of the record. The marker files and
    // the hidden image are not part of the sum.
    EXPECT_EQ(rows[2].sizeInBytes,
              5 + platform::fs::statusAt(platform::fs::atCurrentDirectory, in(own, "snapshot.json")).size);
}

// The whole text has to be a number. A trailing letter, a leading space, a lone sign or an empty
// text gives 0, and so does a value outside 32 bits: 2147483647 is kept, while 2147483648 gives 0
// instead of wrapping to a negative id.
TEST(SnapshotManagerMeasures, ProcessIdsAreStrictSigned32BitDecimals) {
    for (const auto& [text, pid] : std::vector<std::pair<std::string, std::int32_t>>{
             {"123", 123},
             {"-5", -5},
             {"+7", 7},
             {"12a", 0},
             {"2147483647", 2147483647},
             {"2147483648", 0},
             {"-2147483648", std::numeric_limits<std::int32_t>::min()},
             {"-2147483649", 0},
             {"", 0},
             {"-", 0},
             {" 1", 0},
             {"ps1_0123456789abcdef0123456789abcdef", 0}}) {
        SCOPED_TRACE(text);
        EXPECT_EQ(SnapshotManager::extractProcessId(text), pid);
    }
}

TEST_F(SnapshotManagerTest, StoredScreenshotsRecordTheCaptureTarget) {
    auto store = makeStore();
    const auto id = store->createSnapshot();
    // The request carries a signed 64-bit number, the record an unsigned 32-bit one. 4294967295 is
    // the largest that fits; 4294967296 and -1 are recorded as absent, where a plain conversion
    // would have turned them into 0 and 4294967295.
    for (const auto& [windowID, stored] : std::vector<std::pair<std::int64_t, std::optional<std::uint32_t>>>{
             {4294967295, 4294967295u}, {4294967296, std::nullopt}, {-1, std::nullopt}}) {
        auto request = screenshotRequest(id, source("w.png", "w"));
        request.windowID = windowID;
        store->storeScreenshot(request);
        EXPECT_EQ(store->getUIAutomationSnapshot(id)->windowID, stored) << windowID;
    }
    auto bound = screenshotRequest(id, source("w.png", "w"));
    bound.captureCoordinateContext = CaptureCoordinateContext{};
    // A well-formed reference, but of a different snapshot, so the call fails on the mismatch and
    // not on the form.
    bound.captureCoordinateContext->referenceID = "ps1_ffffffffffffffffffffffffffffffff";
    EXPECT_EQ(
        failureOf([&] { store->storeScreenshot(bound); }),
        "Storage error: Capture coordinate reference 'ps1_ffffffffffffffffffffffffffffffff' does not match "
        "owned snapshot '" +
            id + "'");
}

TEST_F(SnapshotManagerTest, DetectionResultsRoundTripThroughTheRecord) {
    auto store = makeStore();
    const auto id = store->createSnapshot();
    // The record exists from creation on, so a snapshot without a detection answers an empty
    // result rather than none.
    const auto fresh = store->getDetectionResult(id);
    ASSERT_TRUE(fresh);
    EXPECT_EQ(fresh->screenshotPath, "");
    EXPECT_EQ(fresh->metadata.method, "snapshot-cache");
    EXPECT_EQ(fresh->metadata.elementCount, 0);
    EXPECT_FALSE(fresh->metadata.windowContext);
    EXPECT_TRUE(fresh->elements.all().empty());

    store->storeDetectionResult(
        id, resultFor(id, {detected("ok", ElementType::button, "OK", {{10, 20}, {5, 5}}),
                           detected("cancel", ElementType::button, "Cancel", {{0, 25}, {5, 5}}),
                           detected("help", ElementType::button, "Help", {{0, 40}, {5, 5}})}));
    clock->set(kStart.addingTimeInterval(3));
    const auto back = store->getDetectionResult(id);
    EXPECT_EQ(back->metadata.elementCount, 3);
    EXPECT_EQ(back->elements.buttons.size(), 3u);
    EXPECT_EQ(back->screenshotPath, "/elsewhere/raw.png") << "the result's path fills an empty one";
    EXPECT_EQ(failureOf([&] {
                  // The result names a snapshot other than the one it is stored under, and is
                  // refused even though the target is owned.
                  store->storeDetectionResult(id, resultFor("ps1_ffffffffffffffffffffffffffffffff", {}));
              }),
              "Storage error: Detection result snapshot 'ps1_ffffffffffffffffffffffffffffffff' does not "
              "match owned "
              "snapshot '" +
                  id + "'");

    // Lookup is by exact id. "OK" is the label of this element and not its id, so it finds
    // nothing.
    EXPECT_EQ(store->getElement(id, "ok")->label, "OK");
    EXPECT_FALSE(store->getElement(id, "OK"));
    std::vector<std::string> order;
    for (const auto& element : store->findElements(id, "axbutton"))
        order.push_back(element.id);
    // "ok" at y 20 and "cancel" at y 25 are 5 points apart and form one row, read from x 0 to x
    // 10. "help" at y 40 lies 15 points below "cancel" and follows on its own.
    EXPECT_EQ(order, (std::vector<std::string>{"cancel", "ok", "help"}))
        << "a row within 10 points reads by x";
    // An empty query matches nothing, rather than everything.
    EXPECT_TRUE(store->findElements(id, "").empty());
    // The query runs from the end of the label into the start of the role, so it can match only in
    // the joined text, and case does not matter.
    EXPECT_EQ(store->findElements(id, "CANCEL AX").size(), 1u) << "fields are joined before matching";
}

} // namespace
} // namespace tovik::automation
