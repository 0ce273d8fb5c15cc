/*
 * Builds platforms from no scene, a good scene, a partial one, a missing one and broken ones, and
 * checks what the simulated desktop then contains and permits, read through its backends. The last
 * two tests cover held reads: first the decision alone, as a table of platforms and variable
 * values, then its effect on a timed read with the chosen backends installed. Scene paths and
 * variable values are passed in as arguments, so these tests do not depend on the process-wide
 * platform or its environment variables.
 */
#include "ZefDesktop/LibraryPlatformAndCallerCopies/LibraryPlatform.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <optional>
#include <string>

#include "Platform/Core/Concurrency/Cancellation.hpp"
#include "Platform/Core/Error.hpp"
#include "Platform/Desktop/AXBackend.hpp"
#include "Platform/Desktop/Backends.hpp"
#include "Platform/Desktop/SystemBackend.hpp"
#include "Platform/Desktop/WorkspaceBackend.hpp"
#include "Platform/Sim/Scene.hpp"
#include "Platform/Testing/TempDir.hpp"
#include "TovikAutomationKit/AccessibilityReading/ElementDetectionTimeoutRunner.hpp"
#include "TovikFoundation/SharedVocabulary/CaptureError.hpp"
#include "ZefDesktop/DemoSceneTesting.hpp"

namespace zef::desktop {
namespace {

// Compared as a whole, so one check covers all three permissions. The brace lists below follow the
// field order: {false, true, false} means screen recording alone.
struct Grants {
    bool accessibility;
    bool screenRecording;
    bool postEvents;
    friend bool operator==(const Grants&, const Grants&) = default;
};

Grants grantsOf(const LibraryPlatform& library) {
    const auto backends = library.desktop().backends();
    // Installed for the length of the three queries; the returned value is built before this guard
    // is destroyed.
    const platform::ScopedBackends installed(backends);
    return {backends.ax->isProcessTrusted(), backends.system->preflightScreenCaptureAccess(),
            backends.system->preflightPostEventAccess()};
}

// A process of the demo scene, and the budget of a read of it.
constexpr std::int32_t kSlowReadPid = 4194305;
constexpr double kSlowReadBudget = 0.05;

std::size_t runningCount(const LibraryPlatform& library) {
    return library.desktop().backends().workspace->runningApplications().size();
}

TEST(LibraryPlatform, WithoutASceneTheDesktopIsEmptyAndGrantsNothing) {
    const auto library = LibraryPlatform::make(std::nullopt);
    EXPECT_EQ(library->sceneError(), std::nullopt);
    EXPECT_EQ(runningCount(*library), 0u);
    EXPECT_EQ(grantsOf(*library), (Grants{false, false, false}));
}

TEST(LibraryPlatform, ASceneFillsTheDesktopAndGrantsWhatItSays) {
    const auto library = LibraryPlatform::make(testing::demoScenePath());
    EXPECT_EQ(library->sceneError(), std::nullopt);
    // The two applications and the three permissions come from the demo scene file, so a change to
    // them there has to be matched here.
    EXPECT_EQ(runningCount(*library), 2u);
    EXPECT_EQ(grantsOf(*library), (Grants{true, true, true}));

    platform::testing::TempDir dir;
    const std::string partial = dir.path("partial.json");
    // make denies all three permissions before it applies a scene, so the two that this scene
    // leaves out stay denied.
    std::ofstream(partial) << R"({"permissions": {"screenRecording": true}})";
    EXPECT_EQ(grantsOf(*LibraryPlatform::make(partial)), (Grants{false, true, false}));
}

TEST(LibraryPlatform, AnUnreadableOrBrokenSceneLeavesTheEmptyDesktopWithTheLoadersMessage) {
    platform::testing::TempDir dir;
    const std::string missing = dir.path("missing.json");
    const auto unread = LibraryPlatform::make(missing);
    EXPECT_EQ(unread->sceneError(),
              "The scene " + missing + " cannot be read: No such file or directory (ENOENT).");
    EXPECT_EQ(runningCount(*unread), 0u);

    const std::string broken = dir.path("broken.json");
    // The apps entry is well formed and comes first, yet nothing of it may reach the desktop: the
    // unknown key fails the load before apply runs, so the count stays zero.
    std::ofstream(broken) << R"({"apps": [{"name": "Notes"}], "colour": "blue"})";
    const auto unparsed = LibraryPlatform::make(broken);
    EXPECT_EQ(unparsed->sceneError(),
              "The scene " + broken + " cannot be used at \"colour\": Unknown key \"colour\".");
    EXPECT_EQ(runningCount(*unparsed), 0u);
    EXPECT_EQ(grantsOf(*unparsed), (Grants{false, false, false}));
}

TEST(LibraryPlatform, OnlyASceneReadWholeWithTheVariableSetToOneHoldsItsDetachedReads) {
    platform::testing::TempDir dir;
    const std::string broken = dir.path("broken.json");
    // An unclosed object cannot be parsed, which gives a platform that has a scene path and an
    // error as well.
    std::ofstream(broken) << "{";
    const auto onScene = LibraryPlatform::make(testing::demoScenePath());
    const auto withoutScene = LibraryPlatform::make(std::nullopt);
    const auto unread = LibraryPlatform::make(broken);
    ASSERT_TRUE(unread->sceneError().has_value());
    struct Case {
        const char* name;
        // A reference, so the three platforms above have to outlive the table.
        const LibraryPlatform& platform;
        std::optional<std::string> heldReads;
        bool holds;
    };
    // The false rows on the good scene fail on the value alone, and an unset optional never equals
    // "1". The last two rows have the right value but fail on the platform: one has no scene path,
    // the other has a path and a scene error.
    const Case cases[] = {
        {"scene, 1", *onScene, "1", true},        {"scene, unset", *onScene, std::nullopt, false},
        {"scene, empty", *onScene, "", false},    {"scene, 0", *onScene, "0", false},
        {"scene, yes", *onScene, "yes", false},   {"no scene, 1", *withoutScene, "1", false},
        {"unread scene, 1", *unread, "1", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(LibraryPlatform::holdsDetachedReads(c.platform, c.heldReads), c.holds) << c.name;
}

// The budgets on the platform's answers stand still on a held host: the same read, slower in
// real time than its budget, answers there and times out on a host that keeps real budgets.
TEST(LibraryPlatform, AReadSlowerThanItsBudgetAnswersOnAHeldHostAndTimesOutOnTheRealClock) {
    const auto onScene = LibraryPlatform::make(testing::demoScenePath());
    struct Case {
        const char* name;
        std::optional<std::string> heldReads;
        bool answers;
    };
    const Case cases[] = {{"held", "1", true}, {"real", std::nullopt, false}};
    for (const Case& c : cases) {
        // Both rows share one desktop and differ only in the read budget clock. The guard ends
        // with the loop body, so each row runs on its own backends.
        const platform::ScopedBackends installed(LibraryPlatform::backendsToInstall(*onScene, c.heldReads));
        // Stays false when runDetached throws, so the check after the try block tells an answer
        // from a timeout in both rows.
        bool answered = false;
        try {
            // It answers only once its budget has passed on the continuous clock since it began,
            // and so after the deadline of a race on that clock that began before it.
            answered = tovik::automation::ElementDetectionTimeoutRunner::runDetached(
                kSlowReadPid, 1, kSlowReadBudget, std::nullopt, [] {
                    platform::taskSleep(std::chrono::duration_cast<std::chrono::nanoseconds>(
                        std::chrono::duration<double>(kSlowReadBudget)));
                    return true;
                });
        } catch (const tovik::CaptureError& error) {
            // The error has to carry the same budget, 0.05. An exception of another type is not
            // caught here and fails the test.
            EXPECT_EQ(error, tovik::CaptureError::detectionTimedOut(kSlowReadBudget)) << c.name;
        }
        EXPECT_EQ(answered, c.answers) << c.name;
    }
}

} // namespace
} // namespace zef::desktop
