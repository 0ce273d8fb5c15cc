/*
 * Drives the project functions of the C interface against simulated open panels and compares the
 * JSON status after each step. A pick is marked pending on the calling thread, its panel is opened
 * on the main queue, and the panel's completion records the outcome; the tests therefore call
 * settle before they look at a panel or a final status. Panel outcomes are scripted before the
 * pick that uses them. The pick state and the picker are shared by the whole process, so the
 * fixture resets them before and after each test.
 */
#include "ZefDesktop/Project/ProjectPicker.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "Platform/Core/Concurrency/Deadline.hpp"
#include "Platform/Core/Concurrency/Latch.hpp"
#include "Platform/Core/Concurrency/MainQueue.hpp"
#include "Platform/Core/Json/Text.hpp"
#include "Platform/Core/Json/Value.hpp"
#include "Platform/Desktop/Backends.hpp"
#include "Platform/Sim/SimOpenPanels.hpp"
#include "ZefDesktop/LibraryPlatformAndCallerCopies/LibraryPlatform.hpp"
#include "ZefDesktop/ZefDesktopInterface.h"

namespace zef::desktop {
namespace {

using platform::sim::SimOpenPanels;
using Outcome = SimOpenPanels::Outcome;

// Neither document has an error key, so comparing the whole text also proves that no error was
// recorded.
constexpr const char* kIdle = R"({"pending":false,"path":null})";
constexpr const char* kPending = R"({"pending":true,"path":null})";

// Runs everything queued on the main queue so far.
void runMainQueue() {
    platform::Latch done(1);
    platform::MainQueue::shared().async([&] { done.countDown(); });
    ASSERT_TRUE(done.wait(platform::Deadline::afterSeconds(60)));
}

// A panel's completion is queued while its opening runs, so two rounds settle a pick.
void settle() {
    runMainQueue();
    runMainQueue();
}

std::string status() {
    char* document = zef_desktop_project_status();
    EXPECT_NE(document, nullptr);
    // Copied before the free below, because the document is a malloc copy that the caller owns.
    std::string text = document == nullptr ? "" : document;
    std::free(document);
    return text;
}

struct ProjectPickerTest : ::testing::Test {
    // The library installs its own platform on its first call; that happens before the test's
    // panels are put in its place.
    const bool libraryPlatform = (LibraryPlatform::installed(), true);
    std::shared_ptr<SimOpenPanels> panels = std::make_shared<SimOpenPanels>();
    platform::ScopedBackends installed{platform::Backends{.openPanels = panels}};

    // The constructor body runs once the members are built, and the destructor body before they
    // are destroyed, so both resets happen with the simulated panels installed.
    ProjectPickerTest() { reset(); }
    ~ProjectPickerTest() override { reset(); }
    static void reset() {
        closeProjectPicker();
        // Has to follow the close, which refuses new picks until a reopen. Settling then runs the
        // queued cancellation, so it cannot reach into the next test.
        reopenProjectPicker();
        settle();
    }
};

TEST_F(ProjectPickerTest, ACancelledPickLeavesTheSameDocumentAsNoPickAtAll) {
    EXPECT_EQ(status(), kIdle);
    panels->script(Outcome::stayOpen());
    zef_desktop_project_start("/Users/me/Projects");
    // Pending already, whether or not the main queue has opened the panel yet.
    EXPECT_EQ(status(), kPending);
    settle();
    EXPECT_EQ(status(), kPending);
    const auto panel = panels->panels().at(0);
    EXPECT_EQ(panel->directoryURL()->path(), "/Users/me/Projects");
    // The trailing slash is there because the picker marks the URL as a directory; path() leaves
    // it out.
    EXPECT_EQ(panel->directoryURL()->absoluteString(), "file:///Users/me/Projects/");
    EXPECT_TRUE(panel->canChooseDirectories());
    EXPECT_FALSE(panel->canChooseFiles());
    EXPECT_FALSE(panel->allowsMultipleSelection());
    ASSERT_TRUE(panel->finish(platform::openpanel::kModalResponseCancel));
    settle();
    EXPECT_EQ(status(), kIdle);

    // A panel left to itself cancels.
    zef_desktop_project_start("/Users/me/Projects");
    settle();
    EXPECT_EQ(status(), kIdle);
    EXPECT_EQ(panels->panels().size(), 2u);
}

TEST_F(ProjectPickerTest, AChosenFolderIsRecordedWithEscapedSlashesAndANewPickClearsIt) {
    panels->script(Outcome::choose("/Users/me/My Project"));
    panels->script(Outcome::stayOpen());
    zef_desktop_project_start("/Users/me");
    settle();
    const std::string chosen = status();
    EXPECT_EQ(chosen, R"({"pending":false,"path":"\/Users\/me\/My Project"})");
    EXPECT_EQ(*platform::json::parse(chosen).find("path")->asString(), "/Users/me/My Project");

    // The recorded path is dropped as soon as the new pick begins, not when its panel completes.
    zef_desktop_project_start("/Users/me");
    EXPECT_EQ(status(), kPending);
    settle();
    EXPECT_EQ(status(), kPending);
}

TEST_F(ProjectPickerTest, OnlyOnePanelOpensWhileAPickIsPending) {
    panels->setDefaultOutcome(Outcome::stayOpen());
    zef_desktop_project_start("/a");
    // Refused while the first pick is pending: its path is dropped, not kept for a later panel.
    zef_desktop_project_start("/b");
    settle();
    ASSERT_EQ(panels->panels().size(), 1u);
    EXPECT_EQ(panels->panels().at(0)->directoryURL()->path(), "/a");

    panels->panels().at(0)->finish(platform::openpanel::kModalResponseOK, "/a/chosen");
    settle();
    EXPECT_EQ(status(), R"({"pending":false,"path":"\/a\/chosen"})");
}

TEST_F(ProjectPickerTest, PanelsThatReturnNoFolderRecordWhy) {
    struct Case {
        Outcome outcome;
        const char* document;
    };
    // OK without a folder has a message of its own. A response that is neither OK nor cancel, such
    // as -1000 or 2, gets the other one.
    const Case cases[] = {
        {Outcome::respond(platform::openpanel::kModalResponseOK),
         R"({"pending":false,"path":null,"error":"The folder picker returned no project folder."})"},
        {Outcome::respond(-1000),
         R"({"pending":false,"path":null,"error":"The project folder picker could not open."})"},
        {Outcome::respond(2), R"({"pending":false,"path":null,"error":"The project folder picker could not open."})"},
    };
    // Nothing is reset between rows, so each pick after the first also has to replace an earlier
    // error.
    for (const Case& c : cases) {
        panels->script(c.outcome);
        zef_desktop_project_start("/x");
        settle();
        EXPECT_EQ(status(), c.document);
    }
}

TEST_F(ProjectPickerTest, ClosingResetsAtOnceCancelsThePanelAndRefusesPicksUntilReopened) {
    panels->setDefaultOutcome(Outcome::stayOpen());
    zef_desktop_project_start("/x");
    settle();
    const auto panel = panels->panels().at(0);
    ASSERT_TRUE(panel->isOpen());

    closeProjectPicker();
    // Checked before settling: the status is reset on the calling thread, and only the panel's
    // cancellation waits for the main queue.
    EXPECT_EQ(status(), kIdle);
    settle();
    EXPECT_TRUE(panel->wasCancelled());
    EXPECT_EQ(status(), kIdle);

    // Refused before anything is queued, so the panel count stays at 1.
    zef_desktop_project_start("/y");
    settle();
    EXPECT_EQ(status(), kIdle);
    EXPECT_EQ(panels->panels().size(), 1u);

    reopenProjectPicker();
    zef_desktop_project_start("/y");
    EXPECT_EQ(status(), kPending);
    settle();
    EXPECT_EQ(panels->panels().size(), 2u);
}

TEST_F(ProjectPickerTest, AfterCloseAndReopenOnlyTheNewPanelsOutcomeCounts) {
    panels->script(Outcome::stayOpen());
    panels->script(Outcome::choose("/new"));
    zef_desktop_project_start("/old");
    settle();
    const auto old = panels->panels().at(0);

    // In quick succession, before the main queue runs any of it.
    closeProjectPicker();
    // The main queue gets the close first and the new start second, so the old panel is cancelled
    // before the new one opens. The picker has let go of the old panel by then and ignores its
    // completion, which keeps that cancellation from ending the new pick.
    reopenProjectPicker();
    zef_desktop_project_start("/new-start");
    settle();
    EXPECT_TRUE(old->wasCancelled());
    ASSERT_EQ(panels->panels().size(), 2u);
    EXPECT_EQ(status(), R"({"pending":false,"path":"\/new"})");
    // The old panel can never complete again.
    EXPECT_FALSE(old->finish(platform::openpanel::kModalResponseOK, "/late"));
}

TEST_F(ProjectPickerTest, ANullArgumentDoesNothingIllFormedTextIsRepairedAndAnEmptyFolderIsThePlatformsChoice) {
    zef_desktop_project_start(nullptr);
    EXPECT_EQ(status(), kIdle);
    settle();
    EXPECT_TRUE(panels->panels().empty());

    // The byte FF cannot occur in UTF-8. It becomes one U+FFFD, the bytes EF BF BD, and the text
    // around it is kept.
    zef_desktop_project_start("/tmp/bad\xff" "name");
    settle();
    ASSERT_EQ(panels->panels().size(), 1u);
    EXPECT_EQ(panels->panels().at(0)->directoryURL()->path(), "/tmp/bad\xEF\xBF\xBDname");

    // Unlike null, an empty string does start a pick, and its panel gets no folder URL. With no
    // outcome scripted the panel cancels, hence the idle status at the end.
    zef_desktop_project_start("");
    settle();
    ASSERT_EQ(panels->panels().size(), 2u);
    EXPECT_EQ(panels->panels().at(1)->directoryURL(), std::nullopt);
    EXPECT_EQ(status(), kIdle);
}

} // namespace
} // namespace zef::desktop
