/*
 * Checks how names, bundle identifiers and PID selectors are resolved, against a simulated desktop
 * and bundles made in a temporary directory. Scoring is tested on its own with plain strings, the
 * choice among results with hand-made index items, and the lookup order with bundles placed in
 * several directories. The last test drives the index search with a clock that advances on each
 * reading, so the timeout is reached without waiting for real time.
 */
#include "TovikAutomationKit/ApplicationLifecycle/ApplicationService.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "Platform/Sim/Desktop.hpp"
#include "Platform/Testing/TempDir.hpp"
#include "TovikAutomationKit/ApplicationLifecycle/ApplicationServiceTesting.hpp"
#include "TovikAutomationKit/AutomationVocabulary/NoopAutomationFeedbackClient.hpp"

namespace tovik::automation {
namespace {

using Sim = platform::sim::Desktop;
using platform::Value;

// Builds an index result with the two attributes that spotlightBestMatch reads, the path and the
// display name.
platform::metadata::Result indexed(const std::string& path, const std::string& displayName) {
    return platform::metadata::Item{
        {{std::string(platform::metadata::kMDItemPath), Value::string(path)},
         {std::string(platform::metadata::kMDItemDisplayName), Value::string(displayName)}}};
}

// Member order matters: the backends are built from the desktop, so it must be declared first, and
// destruction in reverse order removes them before it goes. The service is made in the constructor
// body, when the backends are already in place.
class ApplicationResolutionTests : public ::testing::Test {
protected:
    ApplicationResolutionTests() {
        desktop.setBundleRoot(temp.path("root"));
        ApplicationService::Configuration configuration;
        // A non-empty configured list keeps findApplicationByName away from the default
        // directories of the machine running the tests.
        configuration.applicationSearchDirectories = desktop.applicationSearchDirectories();
        service = std::make_shared<ApplicationService>(std::make_shared<PermissionsService>(),
                                                       std::make_shared<NoopAutomationFeedbackClient>(),
                                                       std::move(configuration));
    }
    Sim desktop;
    platform::ScopedBackends backends{desktop.backends()};
    platform::testing::TempDir temp;
    std::shared_ptr<ApplicationService> service;
};

// Each score is a sum that can be followed by hand: 100 for the name, 10 under /Applications/, 5
// under /System/Applications/, 15 for a Debug build in DerivedData. "FOO.APP" has no display name
// and matches by its file name alone.
TEST(ApplicationNameSearchScore, NameLocationAndDevelopmentBuildParts) {
    struct Case {
        const char* display;
        const char* fsName;
        const char* path;
        std::int64_t score;
    };
    // A bundle whose name only holds the term scores nothing, wherever it lies.
    const std::vector<Case> cases = {
        {"Foo Utility", "Foo Utility.app", "/Applications/Foo Utility.app", 0},
        {"Foo", "Foo.app", "/Users/me/Tools/Foo.app", 100},
        {"", "FOO.APP", "/Volumes/x/FOO.APP", 100},
        {"Foo", "Foo.app", "/Users/me/DerivedData/Foo/Build/Products/Debug/Foo.app", 115},
        {"Foo", "Foo.app", "/Applications/Utilities/Foo.app", 110},
        {"", "Foo.app", "/System/Applications/Foo.app", 105},
        {"My Foo", "My Foo.app", "/System/Applications/My Foo.app", 0},
        {"Bar", "Bar.app", "/Applications/Utilities/Bar.app", 0},
    };
    // The term is passed in lowercase, as spotlightScore requires; the path names the failing
    // case.
    for (const Case& c : cases)
        EXPECT_EQ(ApplicationService::spotlightScore(c.display, c.fsName, c.path, "foo"), c.score) << c.path;
}

TEST_F(ApplicationResolutionTests, TheBestMatchStopsAtAHundredAndKeepsTheEarlierOfEqualScores) {
    const auto match = [&](std::vector<platform::metadata::Result> results) {
        const auto url = service->spotlightBestMatch(results, "Foo");
        return url ? url->path() : std::string("none");
    };
    // The utility scores 0 and is passed over, then /Users/me/Foo.app scores 100 and ends the scan
    // before the Debug build, which would score 115.
    EXPECT_EQ(
        match({indexed("/Applications/Foo Utility.app", "Foo Utility"), indexed("/Users/me/Foo.app", "Foo"),
               indexed("/Users/me/DerivedData/x/Debug/Foo.app", "Foo")}),
        "/Users/me/Foo.app");
    EXPECT_EQ(match({indexed("/Applications/Foo One.app", "Foo One"),
                     indexed("/Applications/Foo Two.app", "Foo Two")}),
              "none");
    // Here foo.app in the home folder ends the scan at 100, although FOO.app after it would score
    // 110.
    EXPECT_EQ(match({indexed("/Applications/Foo One.app", "Foo One"), indexed("/Users/me/foo.app", "foo"),
                     indexed("/Applications/FOO.app", "FOO")}),
              "/Users/me/foo.app");
    // An empty result is skipped without ending the scan, and "Bar" scores 0 for the term "Foo".
    EXPECT_EQ(match({std::nullopt, indexed("/Users/me/Bar.app", "Bar")}), "none");
}

TEST_F(ApplicationResolutionTests, NamesAreLookedUpInDirectoryOrderThenTheWorkspaceThenTheIndex) {
    const auto directories = desktop.applicationSearchDirectories();
    // The bundle in the later directory is made first, so the name lookups below cannot pass by
    // following the order of creation.
    desktop.makeBundle(directories[4] + "/Scratch.app",
                       {.bundleIdentifier = "com.example.HomeScratch", .name = "Scratch"});
    desktop.makeBundle(directories[0] + "/Scratch.app",
                       {.bundleIdentifier = "com.example.Scratch", .name = "Scratch"});
    EXPECT_EQ(service->findApplicationByName("Scratch")->path(), directories[0] + "/Scratch.app");
    EXPECT_EQ(service->findApplicationByName("Scratch.app")->path(), directories[0] + "/Scratch.app");
    // The bundle identifier reaches the copy that the name lookup passes over, since it is tried
    // before any directory is searched.
    EXPECT_EQ(service->resolveApplicationURL("com.example.HomeScratch").path(),
              directories[4] + "/Scratch.app");
    // Zero names no process, so the selector falls through each later reading and ends as not
    // found.
    EXPECT_EQ(testing::thrownDescription([&] { (void)service->resolveApplicationURL("PID:0"); }),
              "Application 'PID:0' not found");
    // The same kind of selector is refused as bad input here, because this entry point does not
    // fall through.
    EXPECT_EQ(testing::thrownDescription([&] { (void)service->resolveRequestedRunningApplication("pid:x"); }),
              "Invalid input: Invalid PID launch selector: pid:x");
    // A plain name is no selector, so the answer is empty and not an exception.
    EXPECT_FALSE(service->resolveRequestedRunningApplication("Scratch").has_value());
}

// The index keeps gathering, yet the search gives up after two seconds of the continuous clock
// it was given and takes the best of what was gathered; the wall clock plays no part.
TEST(ApplicationNameSearchClock, TheSearchEndsOnTheContinuousClockItWasGiven) {
    Sim desktop;
    platform::ScopedBackends backends{desktop.backends()};
    platform::testing::TempDir temp;
    desktop.setBundleRoot(temp.path("root"));
    // The bundle lies outside the search directories and is asked for by name, so the index is
    // what has to find it.
    desktop.makeBundle(temp.path("Elsewhere/Scribble.app"),
                       {.bundleIdentifier = "com.example.Scribble", .name = "Scribble"});
    desktop.setMetadataQueryBehaviour({.gatheringEnds = false});
    // The clock lambda holds this and the counter by reference, so both are declared before the
    // service and outlive it.
    platform::ContinuousClock::time_point at{};
    std::int64_t reads = 0;
    ApplicationService::Configuration configuration;
    configuration.applicationSearchDirectories = desktop.applicationSearchDirectories();
    configuration.applicationStateWaitNowProvider = [&] {
        ++reads;
        return at += std::chrono::milliseconds(700);
    };
    const auto service = std::make_shared<ApplicationService>(
        std::make_shared<PermissionsService>(), std::make_shared<NoopAutomationFeedbackClient>(),
        std::move(configuration));
    // The lowercase name also shows that the index match ignores case.
    const auto found = service->findApplicationByName("scribble");
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(found->path(), temp.path("Elsewhere/Scribble.app"));
    // The start and one reading per slice until 2 s had passed: 0.7, 1.4, then 2.1.
    EXPECT_EQ(reads, 4);
}

} // namespace
} // namespace tovik::automation
