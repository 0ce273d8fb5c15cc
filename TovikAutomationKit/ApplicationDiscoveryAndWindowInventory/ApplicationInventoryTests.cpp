#include "TovikAutomationKit/ApplicationDiscoveryAndWindowInventory/ApplicationInventory.hpp"

#include <gtest/gtest.h>

#include "Platform/Core/Error.hpp"
#include "TovikAutomationKit/AutomationVocabulary/ApplicationMetadataAdmissionError.hpp"
#include "TovikFoundation/SharedVocabulary/CaptureError.hpp"
#include "TovikFoundation/SharedVocabulary/TovikError.hpp"

namespace tovik::automation::ApplicationInventory {
namespace {

Candidate candidate(std::int32_t pid, std::optional<std::uint64_t> identity = 500, bool catalog = true) {
    return Candidate{pid, identity, {11, 12}, catalog, std::nullopt, false};
}

DetachedApplicationMetadata metadataNamed(std::optional<std::string> name) {
    DetachedApplicationMetadata metadata;
    metadata.name = std::move(name);
    metadata.bundleIdentifier = "app.tovik.mixer";
    metadata.activationPolicy = ServiceApplicationActivationPolicy::regular;
    metadata.isFinishedLaunching = true;
    return metadata;
}

ServiceApplicationInfo record(std::string name, std::int32_t pid, std::int64_t windows = 0,
                              bool active = false,
                              std::optional<std::vector<std::string>> warnings = std::nullopt) {
    ServiceApplicationInfo info;
    info.name = std::move(name);
    info.processIdentifier = pid;
    info.windowCount = windows;
    info.isActive = active;
    info.metadataWarnings = std::move(warnings);
    return info;
}

TEST(ApplicationInventoryTest, MetadataFailuresBecomeOutcomesAndOnlyCancellationEscapes) {
    const auto outcome = [](std::exception_ptr error) {
        return readApplicationMetadata(
                   candidate(77),
                   [error](std::int32_t, std::optional<std::uint64_t>,
                           double) -> DetachedApplicationMetadata { std::rethrow_exception(error); },
                   0.25)
            .outcome;
    };
    EXPECT_EQ(outcome(std::make_exception_ptr(ApplicationMetadataAdmissionError::overloaded())),
              Outcome::overloaded());
    EXPECT_EQ(outcome(std::make_exception_ptr(CaptureError::detectionTimedOut(0.125))),
              Outcome::timedOut(0.125));
    EXPECT_EQ(outcome(std::make_exception_ptr(TovikError::snapshotStale("gone"))), Outcome::processChanged());
    EXPECT_EQ(outcome(std::make_exception_ptr(TovikError::timeout("x"))), Outcome::unavailable());
    EXPECT_EQ(outcome(std::make_exception_ptr(CaptureError::noDisplaysFound())), Outcome::unavailable());
    EXPECT_THROW(outcome(std::make_exception_ptr(platform::CancellationError())),
                 platform::CancellationError);

    const auto read = readApplicationMetadata(
        candidate(77),
        [](std::int32_t pid, std::optional<std::uint64_t> identity, double seconds) {
            EXPECT_EQ(pid, 77);
            EXPECT_EQ(identity, 500u);
            EXPECT_EQ(seconds, 0.25);
            return metadataNamed("Mixer");
        },
        0.25);
    EXPECT_EQ(read.outcome, Outcome::metadata(metadataNamed("Mixer")));
}

TEST(ApplicationInventoryTest, DegradedRecordsNeedAGenerationAndSayWhatIsUnknown) {
    const std::string unknown = "; hidden state and activation policy are unknown";
    auto timedOut = Read{candidate(77), Outcome::timedOut(0.25)};
    auto info = applicationInfo(timedOut);
    ASSERT_TRUE(info);
    EXPECT_EQ(info->name, "PID 77");
    EXPECT_EQ(info->isHiddenKnown, false);
    EXPECT_EQ(info->activationPolicy, std::nullopt);
    EXPECT_EQ(info->windowIDs, (std::vector<std::int64_t>{11, 12}));
    EXPECT_EQ(info->metadataWarnings,
              std::vector<std::string>{"Application metadata timed out after 0.25s for PID 77" + unknown});

    timedOut.candidate.fallbackName = "Mixer";
    EXPECT_EQ(applicationInfo(timedOut)->name, "Mixer");
    EXPECT_EQ(applicationInfo(Read{candidate(8), Outcome::overloaded()})->metadataWarnings,
              std::vector<std::string>{"Application metadata capacity was exhausted for PID 8" + unknown});
    EXPECT_EQ(applicationInfo(Read{candidate(8, 500, false), Outcome::unavailable()})->metadataWarnings,
              (std::vector<std::string>{"Window inventory was unavailable for PID 8",
                                        "Application metadata was unavailable for PID 8" + unknown}));

    struct Omission {
        Read read;
        std::string ending;
    };
    const std::vector<Omission> omissions = {
        {{candidate(812, std::nullopt), Outcome::timedOut(0.25)},
         " lacked process-generation identity and was omitted."},
        {{candidate(812), Outcome::metadata(metadataNamed(""))},
         " metadata lacked a usable name and was omitted."},
        {{candidate(812), Outcome::metadata(metadataNamed(std::nullopt))},
         " metadata lacked a usable name and was omitted."},
        {{candidate(812), Outcome::processChanged()},
         " changed process generation during metadata discovery and was omitted."},
        {{candidate(812, std::nullopt), Outcome::processChanged()},
         " lacked process-generation identity and was omitted."},
    };
    for (const auto& omission : omissions) {
        EXPECT_EQ(applicationInfo(omission.read), std::nullopt) << omission.ending;
        EXPECT_EQ(applicationOmissionWarning(omission.read), "Application PID 812" + omission.ending);
    }
}

TEST(ApplicationInventoryTest, FullRecordsCarryTheMetadataAndOnlyTheirOwnWarnings) {
    const auto full = applicationInfo(Read{candidate(5), Outcome::metadata(metadataNamed(" "))});
    ASSERT_TRUE(full);
    EXPECT_EQ(full->name, " ");
    EXPECT_EQ(full->bundleIdentifier, "app.tovik.mixer");
    EXPECT_EQ(full->isHiddenKnown, true);
    EXPECT_EQ(full->activationPolicy, ServiceApplicationActivationPolicy::regular);
    EXPECT_EQ(full->isFinishedLaunching, true);
    EXPECT_EQ(full->processStartIdentity, 500u);
    EXPECT_EQ(full->metadataWarnings, std::nullopt);

    const auto bare =
        applicationInfo(Read{candidate(5, std::nullopt, false), Outcome::metadata(metadataNamed("Mixer"))});
    ASSERT_TRUE(bare);
    EXPECT_EQ(bare->processStartIdentity, std::nullopt);
    EXPECT_EQ(bare->windowIDs, std::nullopt);
    EXPECT_EQ(bare->windowCount, 2);
    EXPECT_EQ(bare->metadataWarnings,
              (std::vector<std::string>{"Window inventory was unavailable for PID 5",
                                        "Process-generation identity was unavailable for PID 5"}));
}

TEST(ApplicationInventoryTest, TheListingSortsByPlatformTextOrderThenPid) {
    const auto output = listingOutput(
        {record("Beta", 20), record("alpha", 40), record("Alpha", 30), record("Alpha", 10)}, {}, 0.5);
    std::vector<std::pair<std::string, std::int32_t>> order;
    for (const auto& application : output.data.applications)
        order.emplace_back(application.name, application.processIdentifier);
    EXPECT_EQ(order, (std::vector<std::pair<std::string, std::int32_t>>{
                         {"Alpha", 10}, {"Alpha", 30}, {"Beta", 20}, {"alpha", 40}}));
    EXPECT_EQ(output.summary.brief, "Found 4 running applications");
}

TEST(ApplicationInventoryTest, TheListingSummarisesCountsHighlightsAndWarnings) {
    const auto empty = listingOutput({}, {}, 0);
    EXPECT_EQ(empty.summary.brief, "Found 0 running applications");
    EXPECT_EQ(empty.summary.status, UnifiedToolOutputParts::Status::success);
    EXPECT_EQ(empty.summary.counts, (std::map<std::string, std::int64_t>{{"applications", 0},
                                                                         {"appsWithWindows", 0},
                                                                         {"totalWindows", 0},
                                                                         {"incompleteApplications", 0},
                                                                         {"omittedApplications", 0}}));
    EXPECT_TRUE(empty.summary.highlights.empty());
    EXPECT_EQ(empty.metadata.hints,
              std::vector<std::string>{"Use app name or PID to target specific application"});

    const auto one = listingOutput({record("Mixer", 1, 1, true)}, {}, 0);
    EXPECT_EQ(one.summary.brief, "Found 1 running application");
    ASSERT_EQ(one.summary.highlights.size(), 1u);
    EXPECT_EQ(one.summary.highlights[0].label, "Mixer");
    EXPECT_EQ(one.summary.highlights[0].value, "1 window");
    EXPECT_EQ(one.summary.highlights[0].kind, UnifiedToolOutputParts::HighlightKind::primary);
    EXPECT_EQ(listingOutput({record("Mixer", 1, 0, true)}, {}, 0).summary.highlights[0].value, "0 windows");

    const auto partial = listingOutput({record("B", 2, 3, false, std::vector<std::string>{"w2", "w1"}),
                                        record("A", 1, 0, false, std::vector<std::string>{"w2"})},
                                       {"Application PID 9 x", "Application PID 9 x"}, 0);
    EXPECT_EQ(partial.summary.status, UnifiedToolOutputParts::Status::partial);
    EXPECT_EQ(partial.metadata.warnings, (std::vector<std::string>{"Application PID 9 x", "w1", "w2"}));
    EXPECT_EQ(partial.summary.counts.at("incompleteApplications"), 2);
    EXPECT_EQ(partial.summary.counts.at("omittedApplications"), 2);
    EXPECT_EQ(partial.summary.counts.at("appsWithWindows"), 1);
    EXPECT_EQ(partial.summary.counts.at("totalWindows"), 3);
}

} // namespace
} // namespace tovik::automation::ApplicationInventory

namespace tovik::automation::ApplicationInventory {
namespace {

// The catalog fields the census reads.
struct CatalogWindow {
    std::uint32_t windowID = 0;
    std::int32_t ownerPID = 0;
    std::optional<std::string> applicationName;
    std::int64_t layer = 0;
    struct {
        struct {
            double width = 0;
            double height = 0;
        } size;
    } bounds;
    double alpha = 1;
};

CatalogWindow window(std::uint32_t id, std::int32_t owner, double width, double height,
                     std::int64_t layer = 0, double alpha = 1,
                     std::optional<std::string> name = std::nullopt) {
    CatalogWindow w;
    w.windowID = id;
    w.ownerPID = owner;
    w.applicationName = std::move(name);
    w.layer = layer;
    w.bounds.size.width = width;
    w.bounds.size.height = height;
    w.alpha = alpha;
    return w;
}

using Observation = platform::process::StartIdentityObservation;

TEST(ApplicationInventoryCensusTest, KeepsLiveProcessesWithTheirVisibleWindowsAndDropsExitedOnes) {
    std::map<std::int32_t, std::vector<Observation>> observations = {
        {601, {Observation::absent(), Observation::absent()}},
        {602, {Observation::absent(), Observation::unavailable()}},
        {603, {Observation::permissionDenied()}},
    };
    CensusProviders<CatalogWindow> providers{
        [] { return std::vector<std::int32_t>{0, -1, 501, 501, 601, 602, 603, 700}; },
        [] { return std::optional<std::int32_t>(501); },
        [] {
            return std::optional<std::vector<CatalogWindow>>(
                {window(1, 501, 30, 30, 25, 1, "Hidden name"), window(2, 501, 800, 600, 0, 1, "Mixer"),
                 window(3, 501, 49.9, 600), window(4, 700, 30, 30), window(5, 700, 50, 50, 0, 0)});
        },
        [](std::int32_t pid) -> std::optional<std::uint64_t> {
            if (pid == 501 || pid == 700)
                return 1000u + static_cast<std::uint64_t>(pid);
            return std::nullopt;
        },
        [&](std::int32_t pid) {
            auto& answers = observations.at(pid);
            const auto answer = answers.front();
            if (answers.size() > 1)
                answers.erase(answers.begin());
            return answer;
        }};
    const auto candidates = census(providers);
    ASSERT_EQ(candidates.size(), 4u);
    EXPECT_EQ(candidates[0], (Candidate{501, 1501, {2}, true, "Hidden name", true}));
    EXPECT_EQ(candidates[1], (Candidate{602, std::nullopt, {}, true, std::nullopt, false}));
    EXPECT_EQ(candidates[2], (Candidate{603, std::nullopt, {}, true, std::nullopt, false}));
    // No window qualifies, so all are kept.
    EXPECT_EQ(candidates[3], (Candidate{700, 1700, {4, 5}, true, std::nullopt, false}));

    providers.windowCatalog = [] { return std::optional<std::vector<CatalogWindow>>(); };
    providers.runningProcessIdentifiers = [] { return std::vector<std::int32_t>{501}; };
    EXPECT_EQ(census(providers), (std::vector{Candidate{501, 1501, {}, false, std::nullopt, true}}));
}

} // namespace
} // namespace tovik::automation::ApplicationInventory
