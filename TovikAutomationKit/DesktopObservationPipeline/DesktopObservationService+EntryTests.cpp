#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <functional>
#include <limits>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Platform/Core/Concurrency/Deadline.hpp"
#include "Platform/Core/Concurrency/OneShot.hpp"
#include "Platform/Core/Concurrency/Task.hpp"
#include "Platform/Core/Files/SafeRead.hpp"
#include "Platform/Fonts/FontconfigFace.hpp"
#include "Platform/Graphics/ImageCodec.hpp"
#include "Platform/Testing/AllocationFailureTesting.hpp"
#include "Platform/Testing/DeathTestVerdict.hpp"
#include "Platform/Testing/FolderListing.hpp"
#include "TovikAutomationKit/DesktopObservationPipeline/DesktopObservationContentDigest.hpp"
#include "TovikAutomationKit/ObservationTargetsOcrAndAnnotation/ObservationOutputPlacement.hpp"
#include "TovikAutomationKit/DesktopObservationPipeline/CaptureROIError.hpp"
#include "TovikAutomationKit/DesktopObservationPipeline/DesktopObservationServiceTesting.hpp"
#include "TovikAutomationKit/SnapshotStore/SnapshotError.hpp"
#include "TovikFoundation/SharedVocabulary/CaptureError.hpp"

namespace tovik::automation {
namespace {

using namespace testing;
using namespace std::chrono_literals;
using Strings = std::vector<std::string>;

// A clock whose timer never fires on its own: the test moves the time, and a deadline that has
// passed is noticed only by whoever reads the clock, as when the timer's thread is late.
class LateTimerClock final : public ElementDetectionClock {
public:
    Instant now() const override {
        std::lock_guard guard(lock_);
        const Instant read = now_;
        now_ += std::exchange(stepAfterNextReading_, std::chrono::nanoseconds::zero());
        return read;
    }
    void sleepUntil(Instant) const override {
        platform::OneShot<bool> never;
        never.waitForDelivery(platform::Deadline::never()); // ends only by cancellation
    }
    void advance(std::chrono::nanoseconds by) {
        std::lock_guard guard(lock_);
        now_ += by;
    }
    void moveTo(Instant instant) {
        std::lock_guard guard(lock_);
        now_ = instant;
    }
    // Time that passes right after the next reading, as between the moment a caller reads the
    // clock and the moment the work it starts reads it in turn.
    void stepAfterNextReading(std::chrono::nanoseconds by) {
        std::lock_guard guard(lock_);
        stepAfterNextReading_ = by;
    }

private:
    mutable std::mutex lock_;
    mutable Instant now_{std::chrono::hours(1)};
    mutable std::chrono::nanoseconds stepAfterNextReading_{0};
};

std::optional<double> timedOutSeconds(const std::function<void()>& body) {
    try {
        body();
    } catch (const CaptureError& error) {
        if (const auto* timedOut = error.as<CaptureError::DetectionTimedOut>())
            return timedOut->seconds;
    } catch (...) {
    }
    return std::nullopt;
}

Strings snapshotIDs(ObservationRig& rig) {
    Strings ids;
    for (const SnapshotInfo& info : rig.store->listSnapshots())
        ids.push_back(info.id);
    return ids;
}

TEST(DesktopObservationEntry, RequestChecksComeBeforeAnyReservationOrCapture) {
    struct Case {
        std::string name;
        std::function<void(DesktopObservationRequest&)> change;
        std::string failure;
    };
    const std::vector<Case> cases = {
        {"fresh tree without detection, before an invalid region",
         [](DesktopObservationRequest& request) {
             request.detection.mode = DetectionMode::none;
             request.detection.requiresFreshAccessibilityTree = true;
             request.capture.roi = CaptureRegionOfInterest{platform::Rect(0, 0, -1, 5)};
         },
         TovikError::invalidInput(std::string("Fresh Accessibility observation requires element detection."))
             .localizedDescription()},
        {"region on a window chosen by title",
         [](DesktopObservationRequest& request) {
             request.target = DesktopObservationTargetRequest::app("Clock", WindowSelection::title("Clock"));
             request.capture.roi = CaptureRegionOfInterest{platform::Rect(0, 0, 10, 10)};
         },
         CaptureROIError::exactWindowRequired().localizedDescription()},
    };
    for (const Case& c : cases) {
        ObservationRig rig;
        DesktopObservationRequest request = windowRequest(true);
        c.change(request);
        EXPECT_EQ(failureOf([&] { rig.observe(request); }), c.failure) << c.name;
        EXPECT_TRUE(rig.capture->calls.empty()) << c.name;
        EXPECT_TRUE(snapshotIDs(rig).empty()) << c.name;
    }
}

TEST(DesktopObservationEntry, AnOverallTimeOutThatIsNoPositiveNumberFailsAtOnce) {
    for (const double seconds : {0.0, -1.0, std::numeric_limits<double>::infinity(), std::nan("")}) {
        ObservationRig rig;
        DesktopObservationRequest request = windowRequest(true);
        request.timeout.overall = seconds;
        const auto timedOut = timedOutSeconds([&] { rig.observe(request); });
        ASSERT_TRUE(timedOut) << seconds;
        EXPECT_TRUE(std::isnan(seconds) ? std::isnan(*timedOut) : *timedOut == seconds) << seconds;
        EXPECT_TRUE(rig.capture->calls.empty()) << seconds;
        EXPECT_TRUE(snapshotIDs(rig).empty()) << seconds;
    }
}

TEST(DesktopObservationEntry, ADeadlinePassedInsideTheLaneCleansTheReservationAndFreesLaneAndGate) {
    ObservationRig rig;
    DesktopObservationRequest request = windowRequest(true);
    request.timeout.overall = 3;
    // The deadline passes while the window is being captured, inside the lane and the gate.
    rig.capture->during = [&] { rig.clock->advance(3s); };
    EXPECT_EQ(timedOutSeconds([&] { rig.observe(request); }), 3.0);

    // The abandoned observation stops at its next check and removes what it reserved.
    const std::string cleaned = rig.store->cleaned->wait();
    EXPECT_FALSE(rig.store->ownsSnapshot(cleaned));
    EXPECT_TRUE(snapshotIDs(rig).empty());
    EXPECT_TRUE(rig.gateLockIsFree());
    EXPECT_EQ(rig.lanes.run(DesktopOperationScope::window(windowIdentity()), DesktopOperationAccess::write,
                            [] { return 1; }),
              1);
}

TEST(DesktopObservationEntry, APipelineEndingAtOrAfterTheDeadlinePublishesNothing) {
    struct Case {
        std::string name;
        // Sets the clock up before the observation; answers what the clock is to read once the
        // snapshot has been written, the pipeline's last step.
        std::function<std::function<void()>(LateTimerClock&)> script;
    };
    const std::vector<Case> cases = {
        {"the deadline passes while the snapshot is written",
         [](LateTimerClock& clock) { return [&clock] { clock.advance(11s); }; }},
        // The observation's task starts a moment after the deadline was taken and ends exactly
        // at it: the caller is told it timed out, so nothing may be published.
        {"the pipeline ends exactly at the deadline, its task having started late",
         [](LateTimerClock& clock) {
             const ElementDetectionClock::Instant deadline = clock.now() + 10s;
             clock.stepAfterNextReading(1ms);
             return [&clock, deadline] { clock.moveTo(deadline); };
         }},
    };
    for (const Case& c : cases) {
        ObservationRig rig;
        // An earlier observation left the implicit latest snapshot.
        const auto earlier = rig.observe(windowRequest(true));
        ASSERT_TRUE(earlier.payload.files.publishedSnapshotID) << c.name;
        const std::string previous = *earlier.payload.files.publishedSnapshotID;
        ASSERT_EQ(rig.store->getMostRecentSnapshot(), previous) << c.name;

        // This one's timer is late: the pipeline finishes and only the clock readings after it
        // can see the deadline.
        const auto clock = std::make_shared<LateTimerClock>();
        DesktopObservationRequest request = windowRequest(true);
        request.timeout.overall = 10;
        rig.store->onStoreScreenshot = c.script(*clock);
        EXPECT_EQ(timedOutSeconds([&] { rig.observe(request, rig.service(clock)); }), 10.0) << c.name;
        EXPECT_EQ(rig.store->getMostRecentSnapshot(), previous) << c.name;
        EXPECT_EQ(snapshotIDs(rig), Strings({previous})) << c.name;
    }
}

// The overall deadline's timer fires on the scripted clock at a point the test picks. Fired
// before the observation has decided the race, it wins: nothing is published and the earlier
// snapshot stays the latest. Fired once the observation has claimed the race, while its snapshot
// is being published, it can no longer win: the snapshot is published and the caller gets it.
TEST(DesktopObservationEntry, TheRaceIsDecidedBeforePublicationSoPublishedMeansAnswered) {
    for (const bool timerFiresFirst : {true, false}) {
        SCOPED_TRACE(timerFiresFirst ? "the timer fires before the race is claimed"
                                     : "the timer fires while the claimed snapshot is published");
        ObservationRig rig;
        const auto earlier = rig.observe(windowRequest(true));
        ASSERT_TRUE(earlier.payload.files.publishedSnapshotID);
        const std::string previous = *earlier.payload.files.publishedSnapshotID;

        DesktopObservationRequest request = windowRequest(true);
        request.timeout.overall = 10;
        const auto fireTimer = [&rig] { rig.clock->advance(10s); };
        if (timerFiresFirst) {
            rig.store->onStoreScreenshot = [&] {
                fireTimer();
                // The timer has decided once it has cancelled the observation's task.
                EXPECT_THROW(platform::OneShot<bool>().waitForDelivery(platform::Deadline::never()),
                             platform::CancellationError);
            };
        } else {
            rig.store->onPublish = fireTimer;
        }
        std::optional<UIAutomationActionResult<DesktopObservationResult>> answered;
        const auto timedOut = timedOutSeconds([&] { answered = rig.observe(request); });
        if (timerFiresFirst) {
            EXPECT_EQ(timedOut, 10.0);
            EXPECT_EQ(rig.store->getMostRecentSnapshot(), previous);
            EXPECT_EQ(snapshotIDs(rig), Strings({previous}));
            continue;
        }
        EXPECT_EQ(timedOut, std::nullopt);
        ASSERT_TRUE(answered);
        const auto published = answered->payload.files.publishedSnapshotID;
        ASSERT_TRUE(published);
        EXPECT_NE(*published, previous);
        EXPECT_EQ(rig.store->getMostRecentSnapshot(), published);
    }
}

TEST(DesktopObservationEntry, AFailedPublicationRemovesTheReservation) {
    ObservationRig rig;
    rig.store->losesPublishedSnapshot = true;
    EXPECT_EQ(failureOf([&] { rig.observe(windowRequest(true)); }),
              SnapshotError::snapshotNotFound().localizedDescription());
    ASSERT_TRUE(rig.store->cleaned->isDelivered());
    EXPECT_TRUE(snapshotIDs(rig).empty());
}

TEST(DesktopObservationEntry, AnExplicitSnapshotIDReservesNothing) {
    ObservationRig rig;
    DesktopObservationRequest request = windowRequest(true);
    request.output.snapshotID = "caller-snapshot";
    const std::string failure = failureOf([&] { rig.observe(request); });
    EXPECT_EQ(rig.automation->snapshotIds.at(0), "caller-snapshot");
    EXPECT_TRUE(snapshotIDs(rig).empty()) << failure;
}

TEST(DesktopObservationEntry, AnAnnotatedObservationDrawsTheAnnotationBesideItsRawScreenshot) {
    platform::fonts::installFontconfigTextFaces();
    ObservationRig rig;
    DesktopObservationRequest request = windowRequest(true);
    request.output.saveAnnotatedScreenshot = true;
    const auto observed = rig.observe(request);
    platform::graphics::installTextFaceLookup({});
    const DesktopObservationFiles& files = observed.payload.files;
    ASSERT_TRUE(files.rawScreenshotPath);
    ASSERT_TRUE(files.annotatedScreenshotPath);
    EXPECT_EQ(*files.annotatedScreenshotPath,
              ObservationOutputWriter::annotatedScreenshotPath(*files.rawScreenshotPath));
    const auto drawn = platform::graphics::decodePNG(platform::fs::readFileCapped(
        *files.annotatedScreenshotPath, DesktopObservationResult::maximumArtifactBytes));
    const auto raw = platform::graphics::decodeImage(observedPNG());
    ASSERT_TRUE(drawn);
    EXPECT_EQ(drawn->width(), raw->width());
    EXPECT_EQ(drawn->height(), raw->height());
    // The button's box is drawn over the captured pixels.
    EXPECT_NE(drawn->data(), raw->data());
    const auto spans = spanNames(observed.payload);
    EXPECT_NE(std::find(spans.begin(), spans.end(), "annotation.render"), spans.end());
}


using platform::testing::folderListing;

std::string text(const platform::Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

// A caller's folder with a file the observation is asked to replace, beside a folder it may be
// asked to make.
struct CallersFolder {
    explicit CallersFolder(ObservationRig& rig)
        : folder(rig.directory.path("shots")), fresh(rig.directory.path("fresh")) {
        std::filesystem::create_directory(folder);
        std::ofstream(folder + "/shot.png") << "PLANTED";
    }
    std::string shot() const { return folder + "/shot.png"; }
    std::string freshShot() const { return fresh + "/sub/shot.png"; }
    // Nothing in the folder changed, and no folder was made.
    bool asPlanted() const {
        return folderListing(folder) == std::map<std::string, std::string>{{"/shot.png", "PLANTED"}} &&
               !std::filesystem::exists(std::filesystem::symlink_status(fresh));
    }
    std::string folder;
    std::string fresh;
};

TEST(DesktopObservationEntry, AnObservationThatFailsAfterItsScreenshotWasWrittenLeavesTheNamedFileAsItWas) {
    struct Case {
        std::string step;
        bool saveSnapshot;
        std::function<void(ObservationRig&, DesktopObservationRequest&, LateTimerClock&)> arrange;
    };
    const std::vector<Case> cases = {
        {"the snapshot's copy (a full disk)", true,
         [](ObservationRig& rig, DesktopObservationRequest&, LateTimerClock&) {
             rig.store->onStoreScreenshot = [] { throw platform::PosixError(ENOSPC, "write", "raw.png"); };
         }},
        {"the watermark records of the publication", true,
         [](ObservationRig& rig, DesktopObservationRequest&, LateTimerClock&) {
             rig.store->onPublish = [] { throw platform::PosixError(ENOSPC, "write", "watermark"); };
         }},
        {"the publication, whose snapshot the store lost", true,
         [](ObservationRig& rig, DesktopObservationRequest&, LateTimerClock&) { rig.store->losesPublishedSnapshot = true; }},
        // The caller is told it timed out before the observation could claim its answer.
        {"the answer's claim, with a snapshot", true,
         [](ObservationRig& rig, DesktopObservationRequest& request, LateTimerClock& clock) {
             request.timeout.overall = 10;
             rig.capture->during = [&clock] { clock.advance(11s); };
         }},
        {"the answer's claim, without a snapshot", false,
         [](ObservationRig& rig, DesktopObservationRequest& request, LateTimerClock& clock) {
             request.timeout.overall = 10;
             rig.capture->during = [&clock] { clock.advance(11s); };
         }},
    };
    for (const Case& c : cases) {
        for (const bool intoNewFolders : {false, true}) {
            SCOPED_TRACE(c.step + (intoNewFolders ? ", into folders it makes" : ", over the caller's file"));
            ObservationRig rig;
            const CallersFolder callers(rig);
            const auto clock = std::make_shared<LateTimerClock>();
            DesktopObservationRequest request = windowRequest(c.saveSnapshot);
            request.output.saveRawScreenshot = true;
            request.output.path = intoNewFolders ? callers.freshShot() : callers.shot();
            c.arrange(rig, request, *clock);
            EXPECT_NE(failureOf([&] { rig.observe(request, rig.service(clock)); }), "");
            EXPECT_TRUE(callers.asPlanted()) << ::testing::PrintToString(folderListing(callers.folder));
        }
    }

    // Nothing failing, the file is replaced and nothing else is left.
    ObservationRig rig;
    const CallersFolder callers(rig);
    DesktopObservationRequest request = windowRequest(true);
    request.output.path = callers.shot();
    const auto observed = rig.observe(request);
    EXPECT_EQ(observed.payload.files.rawScreenshotPath, callers.shot());
    EXPECT_EQ((folderListing(callers.folder)), (std::map<std::string, std::string>{{"/shot.png", text(observedPNG())}}));
}

TEST(DesktopObservationEntry, AnEnclosingOwnerOfTheAnswerPlacesTheScreenshotItselfOnceItsAnswerIsSure) {
    ObservationRig rig;
    const CallersFolder callers(rig);
    DesktopObservationRequest request = windowRequest(true);
    request.output.path = callers.shot();
    ObservationOutputPlacement::deferring([&](ObservationOutputPlacement& placement) {
        const auto observed = rig.observe(request);
        ASSERT_TRUE(observed.payload.files.publishedSnapshotID);
        // Published, and its digest taken over the file that waits, which is still hidden.
        ASSERT_TRUE(observed.payload.captureContentDigest);
        EXPECT_EQ(observed.payload.captureContentDigest->rawScreenshotSHA256,
                  DesktopObservationContentDigest(observedPNG(), observedPNG(), std::nullopt).rawScreenshotSHA256);
        EXPECT_EQ(text(platform::fs::readFileCapped(callers.shot(), 100)), "PLANTED");
        placement.place();
    });
    EXPECT_EQ(text(platform::fs::readFileCapped(callers.shot(), 1 << 20)), text(observedPNG()));
}

// One observation run per refusal, each with one allocation of the observing thread refused in
// turn, from the first, until a run meets none: a run that fails leaves the caller's file and
// folder exactly as they were, a run that gets over its refusal answers with the file in place.
// In a child process of the test's own, where the refusal is armed.
TEST(DesktopObservationEntry, AnObservationRefusedAnAllocationAtAnyStepLeavesTheNamedFileAsItWas) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const auto sweep = [] {
        using platform::testing::AllocationRefusal;
        ObservationRig rig;
        const CallersFolder callers(rig);
        DesktopObservationRequest request = windowRequest(true);
        const auto service = rig.service();
        std::string complaints;
        std::int64_t refused = 0;
        for (std::int64_t ordinal = 1; ordinal <= 50000 && complaints.empty(); ++ordinal) {
            // Over the caller's file, and into folders the observation makes, in turn.
            request.output.path = ordinal % 2 == 0 ? callers.shot() : callers.freshShot();
            bool failed = false;
            AllocationRefusal::arm(AllocationRefusal::thisThread(), ordinal);
            try {
                (void)rig.observe(request, service);
            } catch (...) {
                failed = true;
            }
            const bool met = !AllocationRefusal::lift();
            const AllocationRefusal::Pause pause;
            const std::string step = "allocation " + std::to_string(ordinal);
            if (failed && !callers.asPlanted())
                complaints += step + ": the observation failed and the folder changed: " +
                              ::testing::PrintToString(folderListing(callers.folder)) + "\n";
            if (!failed && text(platform::fs::readFileCapped(*request.output.path, 1 << 20)) != text(observedPNG()))
                complaints += step + ": the observation answered without its file\n";
            if (!met)
                break;
            ++refused;
            std::ofstream(callers.shot()) << "PLANTED";
            std::filesystem::remove_all(callers.fresh);
        }
        platform::testing::endSweepWithVerdict(complaints, refused, "every failed observation left the file");
    };
    EXPECT_EXIT(sweep(), ::testing::ExitedWithCode(0), "every failed observation left the file");
}

} // namespace
} // namespace tovik::automation
