/*
 * Checks what LibraryPlatform::make yields with no scene, a full scene, a partial one, a missing
 * file and a broken one. Each outcome is read back through the library's own desktop: its
 * permissions, its number of running applications and the stored scene error. Files written for a
 * case live in a TempDir that outlasts the make call reading them.
 */
#include "ZefDesktop/Desktop/LibraryPlatform.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "Platform/Core/Error.hpp"
#include "Platform/Desktop/AXBackend.hpp"
#include "Platform/Desktop/Backends.hpp"
#include "Platform/Desktop/SystemBackend.hpp"
#include "Platform/Desktop/WorkspaceBackend.hpp"
#include "Platform/Sim/Scene.hpp"
#include "Platform/Testing/TempDir.hpp"
#include "ZefDesktop/DemoSceneTesting.hpp"

namespace zef::desktop {
namespace {

// Compared as a whole, so one expectation pins all three permissions, in the order accessibility,
// screen recording, post events.
struct Grants {
    bool accessibility;
    bool screenRecording;
    bool postEvents;
    friend bool operator==(const Grants&, const Grants&) = default;
};

Grants grantsOf(const LibraryPlatform& library) {
    // The library's own backends answer, and they are installed for the process only until this
    // function returns, so one library's grants do not carry over to the next.
    const auto backends = library.desktop().backends();
    const platform::ScopedBackends installed(backends);
    return {backends.ax->isProcessTrusted(), backends.system->preflightScreenCaptureAccess(),
            backends.system->preflightPostEventAccess()};
}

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
    EXPECT_EQ(runningCount(*library), 2u);
    EXPECT_EQ(grantsOf(*library), (Grants{true, true, true}));

    platform::testing::TempDir dir;
    const std::string partial = dir.path("partial.json");
    // The stream is a temporary destroyed at the end of the statement, so the text is flushed and
    // the file closed before make reads it.
    std::ofstream(partial) << R"({"permissions": {"screenRecording": true}})";
    EXPECT_EQ(grantsOf(*LibraryPlatform::make(partial)), (Grants{false, true, false}));
}

TEST(LibraryPlatform, AnUnreadableOrBrokenSceneLeavesTheEmptyDesktopWithTheLoadersMessage) {
    platform::testing::TempDir dir;
    const std::string missing = dir.path("missing.json");
    const auto unread = LibraryPlatform::make(missing);
    // The expected text comes from the same error type, so rewording the message does not break
    // the test.
    EXPECT_EQ(unread->sceneError(),
              platform::FileError(platform::FileError::Kind::readNoSuchFile, missing).localizedDescription());
    EXPECT_EQ(runningCount(*unread), 0u);

    const std::string broken = dir.path("broken.json");
    // The text lists an application, so a loader that applied entries while parsing could leave
    // one running, which the zero count below would catch.
    const std::string text = R"({"apps": [{"name": "Notes"}], "colour": "blue"})";
    std::ofstream(broken) << text;
    std::string parserMessage;
    try {
        (void)platform::sim::Scene::parse(text);
    } catch (...) {
        parserMessage = platform::localizedDescriptionOf(std::current_exception());
    }
    // An empty message would mean that parse did not throw or said nothing, and the comparison
    // below would then prove little.
    ASSERT_FALSE(parserMessage.empty());
    const auto unparsed = LibraryPlatform::make(broken);
    EXPECT_EQ(unparsed->sceneError(), parserMessage);
    EXPECT_EQ(runningCount(*unparsed), 0u);
    EXPECT_EQ(grantsOf(*unparsed), (Grants{false, false, false}));
}

} // namespace
} // namespace zef::desktop
