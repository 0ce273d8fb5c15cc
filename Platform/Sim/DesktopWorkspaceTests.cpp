#include <gtest/gtest.h>

#include <unistd.h>

#include "Platform/Core/Error.hpp"
#include "Platform/Core/Files/AtomicWrite.hpp"
#include "Platform/Core/Files/Path.hpp"
#include "Platform/Core/Files/SafeOpen.hpp"
#include "Platform/Core/Files/SafeRead.hpp"
#include "Platform/Desktop/AXBackend.hpp"
#include "Platform/Desktop/Bundle.hpp"
#include "Platform/Desktop/MetadataQueryBackend.hpp"
#include "Platform/Desktop/ProcessBackend.hpp"
#include "Platform/Desktop/WorkspaceBackend.hpp"
#include "Platform/Sim/Desktop.hpp"
#include "Platform/Sim/Scene.hpp"
#include "Platform/Testing/SceneFiles.hpp"
#include "Platform/Testing/SimDesktopSupport.hpp"
#include "Platform/Testing/TempDir.hpp"

namespace platform::sim {
namespace {

using workspace::OpenConfiguration;
using workspace::OpenError;
using workspace::RunningApplication;

// What one open's completion reported.
struct Opened {
    int calls = 0;
    std::shared_ptr<RunningApplication> application;
    std::exception_ptr error;
    workspace::OpenCompletion completion() {
        return [this](std::shared_ptr<RunningApplication> app, std::exception_ptr e) {
            ++calls;
            application = std::move(app);
            error = e;
        };
    }
    std::optional<OpenError::Kind> errorKind() const {
        if (!error) return std::nullopt;
        try {
            std::rethrow_exception(error);
        } catch (const OpenError& open) {
            return open.kind();
        } catch (...) {
        }
        return std::nullopt;
    }
};

// Workspace.json with its bundles made under a temporary root.
class SimWorkspaceOpen : public ::testing::Test {
protected:
    void SetUp() override {
        desktop.setPostToMain(queue.poster());
        pids = Scene::load(testing::sceneFile("Workspace.json")).apply(desktop, root.path());
        backends = desktop.backends();
        workspace = backends.workspace;
    }
    std::string bundle(const std::string& path) const { return root.path() + path; }
    Url bundleURL(const std::string& path) const { return Url::fileURL(bundle(path), true); }
    // Runs the desktop's deliveries until the open has completed.
    void complete(const Opened& opened) {
        queue.drain();
        while (opened.calls == 0) {
            ASSERT_TRUE(queue.waitForTask());
            queue.drain();
        }
    }
    std::vector<std::int32_t> running(const std::string& identifier) {
        std::vector<std::int32_t> out;
        for (const auto& app : workspace->runningApplications(identifier)) out.push_back(app->processIdentifier());
        return out;
    }

    testing::TempDir root;
    testing::ManualMainQueue queue;
    Desktop desktop;
    std::vector<std::int32_t> pids;
    Backends backends;
    std::shared_ptr<workspace::Backend> workspace;
};

TEST_F(SimWorkspaceOpen, BundlesLieOnDiskInTheSearchDirectories) {
    const auto directories = desktop.applicationSearchDirectories();
    ASSERT_EQ(directories.size(), 5U);
    EXPECT_EQ(directories[0], root.path() + "/Applications");
    EXPECT_EQ(directories[3], root.path() + "/Applications/Utilities");
    for (const auto& directory : directories) EXPECT_TRUE(fs::itemExists(directory)) << directory;

    const auto browser = platform::Bundle::make(bundle("/Applications/Browser.app"));
    ASSERT_TRUE(browser.has_value());
    EXPECT_EQ(browser->bundleIdentifier(), "com.example.Browser");
    EXPECT_EQ(browser->executablePath(), bundle("/Applications/Browser.app/Contents/MacOS/Browser"));
    EXPECT_EQ(*browser->infoDictionary()->find("NSPrincipalClass")->stringValue(), "BrowserApplication");
    EXPECT_NE(browser->infoDictionary()->find("UIDeviceFamily"), nullptr);
    const auto executable = fs::readFileCapped(*browser->executablePath(), 1 << 20);
    EXPECT_EQ(stringOf(executable), "MZ...../WebKit.framework/Versions/A/WebKit");

    EXPECT_EQ(workspace->urlForApplication("com.example.Notes"), bundleURL("/Applications/Notes.app"));
    EXPECT_EQ(workspace->urlForApplication("com.example.Nothing"), std::nullopt);
    EXPECT_EQ(workspace->bundleIdentifier(bundle("/Applications/Calculator.app")), "com.example.Calculator");
    // The running Notes reports where its bundle lies.
    EXPECT_EQ(workspace->runningApplication(pids.at(0))->bundlePath(), bundle("/Applications/Notes.app"));
}

TEST_F(SimWorkspaceOpen, OpeningACataloguedBundleStartsItThenItFinishesAndShowsItsWindowsLater) {
    desktop.pauseLaterWork();
    Opened opened;
    workspace->openApplication(bundleURL("/Applications/Calculator.app"), {}, {}, opened.completion());
    complete(opened);
    ASSERT_EQ(opened.calls, 1);
    ASSERT_NE(opened.application, nullptr);
    const std::int32_t pid = opened.application->processIdentifier();
    EXPECT_EQ(running("com.example.Calculator"), std::vector<std::int32_t>{pid});
    EXPECT_EQ(desktop.frontmostPid(), pid);
    EXPECT_TRUE(opened.application->isActive());
    EXPECT_FALSE(opened.application->isFinishedLaunching());
    EXPECT_EQ(desktop.windowID(pid, "keypad"), std::nullopt);
    EXPECT_TRUE(backends.process->startIdentity(pid).has_value());
    EXPECT_EQ(opened.application->bundlePath(), bundle("/Applications/Calculator.app"));
    EXPECT_EQ(opened.application->executablePath(), bundle("/Applications/Calculator.app/Contents/MacOS/Calculator"));

    testing::HeardNotifications heard(backends.ax, queue);
    heard.listen(pid, {"AXWindowCreated"});
    desktop.resumeLaterWork();
    ASSERT_TRUE(heard.waitFor("AXWindowCreated"));
    EXPECT_TRUE(opened.application->isFinishedLaunching());
    const auto window = desktop.windowID(pid, "keypad");
    ASSERT_TRUE(window.has_value());
    EXPECT_EQ(desktop.windowsFrontToBack().front(), *window);
    EXPECT_EQ(opened.calls, 1);
}

TEST_F(SimWorkspaceOpen, TheOpenConfigurationDecidesWhichProcessAnswers) {
    const std::int32_t notes = pids.at(0);
    struct Case {
        const char* name;
        const char* path;
        OpenConfiguration configuration;
        bool sameProcess;
        const char* launchedFrom;
    };
    const Case cases[] = {
        {"running bundle", "/Applications/Notes.app", {}, true, nullptr},
        {"new instance", "/Applications/Notes.app", {.createsNewApplicationInstance = true}, false, "/Applications/Notes.app"},
        {"copy elsewhere, substitution allowed", "/Applications/Utilities/Notes.app", {}, true, nullptr},
        {"copy elsewhere, exactly that bundle", "/Applications/Utilities/Notes.app",
         {.allowsRunningApplicationSubstitution = false}, false, "/Applications/Utilities/Notes.app"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Opened opened;
        workspace->openApplication(bundleURL(c.path), {}, c.configuration, opened.completion());
        complete(opened);
        ASSERT_NE(opened.application, nullptr);
        EXPECT_EQ(opened.application->processIdentifier() == notes, c.sameProcess);
        if (c.launchedFrom != nullptr) {
            EXPECT_EQ(opened.application->bundlePath(), bundle(c.launchedFrom));
            opened.application->forceTerminate();
        }
        EXPECT_EQ(running("com.example.Notes"), std::vector<std::int32_t>{notes});
    }
    // Not activating leaves the front as it is.
    desktop.activate(pids.at(1));
    Opened quiet;
    workspace->openApplication(bundleURL("/Applications/Notes.app"), {}, {.activates = false}, quiet.completion());
    complete(quiet);
    EXPECT_EQ(desktop.frontmostPid(), pids.at(1));
}

TEST_F(SimWorkspaceOpen, DocumentsAndLoneURLsGoToTheirApplications) {
    const auto document = *Url::make("file:///Users/me/letter.txt");
    Opened withApplication;
    workspace->openApplication(bundleURL("/Applications/Notes.app"), {document}, {}, withApplication.completion());
    complete(withApplication);
    EXPECT_EQ(withApplication.application->processIdentifier(), pids.at(0));
    EXPECT_EQ(desktop.openedURLs(), std::vector<std::string>{"file:///Users/me/letter.txt"});

    struct Case {
        const char* url;
        const char* identifier; // none: no default application
    };
    const Case cases[] = {
        {"file:///Users/me/notes.md", "com.example.Notes"},  // declared by the bundle
        {"file:///Users/me/LETTER.TXT", "com.example.Notes"}, // set by the scene, any case
        {"https://example.com/", "com.example.Browser"},      // launched first (completion later)
        {"file:///Users/me/archive.zzz", nullptr},
        {"file:///Users/me/noextension", nullptr},
        {"gopher://example.com/", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        const std::size_t before = desktop.openedURLs().size();
        const auto processes = workspace->runningApplications().size();
        // Asked beforehand, the workspace names the application the open then starts, or none.
        const std::optional<Url> chosen = workspace->urlForApplicationToOpen(*Url::make(c.url));
        Opened opened;
        workspace->openWithDefaultApplication(*Url::make(c.url), {}, opened.completion());
        complete(opened);
        EXPECT_EQ(chosen.has_value(), c.identifier != nullptr);
        if (chosen && opened.application) {
            EXPECT_EQ(chosen->path(), opened.application->bundlePath());
        }
        if (c.identifier == nullptr) {
            EXPECT_EQ(opened.errorKind(), OpenError::Kind::applicationNotFound);
            EXPECT_EQ(opened.application, nullptr);
            EXPECT_EQ(workspace->runningApplications().size(), processes);
            EXPECT_EQ(desktop.openedURLs().size(), before);
        } else {
            ASSERT_NE(opened.application, nullptr);
            EXPECT_EQ(opened.application->bundleIdentifier(), c.identifier);
            EXPECT_EQ(desktop.openedURLs().back(), c.url);
        }
    }
}

TEST_F(SimWorkspaceOpen, OnlyCataloguedBundlesOpenAndNothingIsEverRun) {
    // A path outside the catalogue fails with nothing started; a link to a catalogued bundle is
    // that bundle.
    const std::size_t processes = workspace->runningApplications().size();
    for (const std::string& path : {root.path("Elsewhere.app"), std::string("/Applications/Calculator.app")}) {
        Opened opened;
        workspace->openApplication(Url::fileURL(path, true), {}, {}, opened.completion());
        complete(opened);
        EXPECT_EQ(opened.errorKind(), OpenError::Kind::applicationNotFound) << path;
        EXPECT_EQ(workspace->runningApplications().size(), processes);
    }
    Opened web;
    workspace->openApplication(*Url::make("https://example.com/Calculator.app"), {}, {}, web.completion());
    complete(web);
    EXPECT_EQ(web.errorKind(), OpenError::Kind::applicationNotFound);

    ASSERT_EQ(::symlink(bundle("/Applications/Calculator.app").c_str(), root.path("Linked.app").c_str()), 0);
    Opened linked;
    workspace->openApplication(Url::fileURL(root.path("Linked.app"), true), {}, {}, linked.completion());
    complete(linked);
    ASSERT_NE(linked.application, nullptr);
    EXPECT_EQ(linked.application->bundleIdentifier(), "com.example.Calculator");

    // An executable that would create a file if it ran.
    const std::string created = root.path("created-by-script");
    desktop.makeBundle(bundle("/Applications/Script.app"),
                       {.bundleIdentifier = "com.example.Script", .executable = "Script",
                        .executablePrefix = "#!/bin/sh\ntouch '" + created + "'\n"});
    Opened script;
    workspace->openApplication(bundleURL("/Applications/Script.app"), {}, {}, script.completion());
    complete(script);
    ASSERT_NE(script.application, nullptr);
    EXPECT_FALSE(fs::itemExists(created));
}

TEST_F(SimWorkspaceOpen, OpenFaultsAndTeardown) {
    // An error although the process started, which then exits while launching.
    desktop.pauseLaterWork();
    Opened broken;
    workspace->openApplication(bundleURL("/Applications/Broken.app"), {}, {}, broken.completion());
    complete(broken);
    EXPECT_EQ(broken.errorKind(), OpenError::Kind::launchFailed);
    const auto started = workspace->runningApplications("com.example.Broken");
    ASSERT_EQ(started.size(), 1U);
    EXPECT_FALSE(started[0]->isTerminated());
    bool ended = false;
    const auto terminations = workspace->addNotificationHandler(workspace::Notification::didTerminateApplication,
                                                     [&](const auto& app) { ended = app->bundleIdentifier() == "com.example.Broken"; });
    desktop.resumeLaterWork();
    while (!ended) {
        ASSERT_TRUE(queue.waitForTask());
        queue.drain();
    }
    EXPECT_TRUE(started[0]->isTerminated());
    EXPECT_FALSE(started[0]->isFinishedLaunching());

    // Teardown fails an open whose completion is still to come.
    Opened pending;
    {
        testing::TempDir other;
        testing::ManualMainQueue otherQueue;
        std::optional<Desktop> stopping;
        stopping.emplace();
        stopping->setPostToMain(otherQueue.poster());
        Scene::load(testing::sceneFile("Workspace.json")).apply(*stopping, other.path());
        stopping->pauseLaterWork();
        stopping->backends().workspace->openApplication(Url::fileURL(other.path() + "/Applications/Browser.app", true), {},
                                                        {}, pending.completion());
        otherQueue.drain();
        EXPECT_EQ(pending.calls, 0);
        stopping.reset();
        otherQueue.drain();
    }
    EXPECT_EQ(pending.calls, 1);
    EXPECT_EQ(pending.errorKind(), OpenError::Kind::launchFailed);
}

TEST_F(SimWorkspaceOpen, QuitRequestsAsEachApplicationTakesThem) {
    const auto app = [&](std::size_t index) { return workspace->runningApplication(pids.at(index)); };
    const auto saver = app(1);
    const auto slow = app(2);
    const auto stubborn = app(3);
    const auto sticky = app(4);
    const auto mute = app(5);

    // Saver: a normal quit shows a save sheet and the application stays; a forced one ends it.
    EXPECT_TRUE(saver->terminate());
    EXPECT_FALSE(saver->isTerminated());
    const auto sheet = desktop.windowID(pids.at(1), "saveSheet");
    ASSERT_TRUE(sheet.has_value());
    EXPECT_TRUE(saver->terminate()); // asked again: still the one sheet
    EXPECT_TRUE(saver->forceTerminate());
    EXPECT_TRUE(saver->isTerminated());

    // Slow: ends after its delay.
    desktop.pauseLaterWork();
    EXPECT_TRUE(slow->terminate());
    EXPECT_FALSE(slow->isTerminated());
    bool ended = false;
    const auto observation = workspace->addNotificationHandler(
        workspace::Notification::didTerminateApplication, [&](const auto& which) { ended = *which == *slow; });
    desktop.resumeLaterWork();
    while (!ended) {
        ASSERT_TRUE(queue.waitForTask());
        queue.drain();
    }
    EXPECT_TRUE(slow->isTerminated());

    // Stubborn refuses a normal quit and obeys a forced one; Sticky ignores both; Mute answers false.
    EXPECT_TRUE(stubborn->terminate());
    EXPECT_FALSE(stubborn->isTerminated());
    EXPECT_TRUE(stubborn->forceTerminate());
    EXPECT_TRUE(stubborn->isTerminated());
    EXPECT_TRUE(sticky->terminate());
    EXPECT_TRUE(sticky->forceTerminate());
    EXPECT_FALSE(sticky->isTerminated());
    EXPECT_FALSE(mute->terminate());
    EXPECT_FALSE(mute->forceTerminate());
    EXPECT_FALSE(mute->isTerminated());

    // A handle stays terminated when its pid comes back in another process.
    const std::int32_t pid = stubborn->processIdentifier();
    ASSERT_EQ(desktop.launch({.pid = pid, .name = "Stubborn"}), pid);
    EXPECT_TRUE(stubborn->isTerminated());
    EXPECT_FALSE(workspace->runningApplication(pid)->isTerminated());
    EXPECT_FALSE(*workspace->runningApplication(pid) == *stubborn);
}

TEST_F(SimWorkspaceOpen, LaunchesShowWindowsLateOrNever) {
    desktop.pauseLaterWork();
    const auto late = desktop.launch({.name = "Late", .windows = {{.name = "w", .frame = Rect(0, 30, 100, 100)}},
                                      .windowsDelay = std::chrono::milliseconds(300)});
    const auto never = desktop.launch({.name = "Never", .windows = {{.name = "w", .frame = Rect(0, 30, 100, 100)}},
                                       .showsWindows = false});
    EXPECT_EQ(desktop.windowID(late, "w"), std::nullopt);
    testing::HeardNotifications heard(backends.ax, queue);
    heard.listen(late, {"AXWindowCreated"});
    desktop.resumeLaterWork();
    ASSERT_TRUE(heard.waitFor("AXWindowCreated"));
    EXPECT_TRUE(desktop.windowID(late, "w").has_value());
    EXPECT_EQ(desktop.windowID(never, "w"), std::nullopt);
}

TEST_F(SimWorkspaceOpen, MetadataQueriesFindCataloguedBundlesByFoldedName) {
    const auto queries = backends.metadataQueries;
    const auto paths = [](const std::vector<metadata::Result>& results) {
        std::vector<std::string> out;
        for (const auto& result : results) {
            const Value* path = result ? result->attribute(metadata::kMDItemPath) : nullptr;
            out.push_back(path == nullptr ? "<none>" : *path->stringValue());
        }
        return out;
    };
    const std::vector<std::string> applications = {"com.apple.application-bundle", "com.apple.application"};
    for (const char* term : {"calc", "CÁLC", "Calculator.app"}) {
        SCOPED_TRACE(term);
        desktop.pauseLaterWork();
        const auto query = queries->makeQuery({applications, term, {std::string(metadata::kIndexedLocalComputerScope)}});
        ASSERT_TRUE(query->start());
        EXPECT_TRUE(query->isGathering());
        EXPECT_EQ(paths(query->results()), std::vector<std::string>{bundle("/Applications/Calculator.app")});
        const auto results = query->results();
        const metadata::Item& item = *results.front();
        EXPECT_EQ(*item.attribute(metadata::kMDItemDisplayName)->stringValue(), "Calculator");
        EXPECT_EQ(*item.attribute(metadata::kMDItemFSName)->stringValue(), "Calculator.app");
        desktop.resumeLaterWork();
        query->stop();
        EXPECT_FALSE(query->isGathering());
    }
    // Both Notes bundles, in catalogue order; no other type or scope finds any.
    auto notes = queries->makeQuery({applications, "notes", {}});
    ASSERT_TRUE(notes->start());
    EXPECT_EQ(paths(notes->results()),
              (std::vector<std::string>{bundle("/Applications/Notes.app"), bundle("/Applications/Utilities/Notes.app")}));
    auto images = queries->makeQuery({{"public.image"}, "notes", {}});
    ASSERT_TRUE(images->start());
    EXPECT_TRUE(images->results().empty());
    auto network = queries->makeQuery({applications, "notes", {std::string(metadata::kIndexedNetworkScope)}});
    ASSERT_TRUE(network->start());
    EXPECT_TRUE(network->results().empty());

    // Knobs: a gathering that never ends, a start that fails, entries that are no item or have no path.
    desktop.setMetadataQueryBehaviour({.gatheringEnds = false, .leadingNonItem = true, .leadingItemWithoutPath = true});
    auto endless = queries->makeQuery({applications, "calc", {}});
    ASSERT_TRUE(endless->start());
    EXPECT_EQ(paths(endless->results()), (std::vector<std::string>{"<none>", "<none>", bundle("/Applications/Calculator.app")}));
    EXPECT_FALSE(endless->results()[0].has_value());
    EXPECT_TRUE(endless->results()[1].has_value());
    EXPECT_TRUE(endless->isGathering());
    desktop.setMetadataQueryBehaviour({.startFails = true});
    auto failing = queries->makeQuery({applications, "calc", {}});
    EXPECT_FALSE(failing->start());
    EXPECT_FALSE(failing->isGathering());
    EXPECT_TRUE(failing->results().empty());
}

TEST(SimWorkspaceTeardown, EndsQueriesThatNeverEnd) {
    std::shared_ptr<metadata::Query> query;
    {
        Desktop desktop;
        desktop.addBundle("/Applications/Calculator.app", {.bundleIdentifier = "com.example.Calculator"});
        desktop.setMetadataQueryBehaviour({.gatheringEnds = false});
        query = desktop.backends().metadataQueries->makeQuery({{}, "calc", {}});
        ASSERT_TRUE(query->start());
        EXPECT_TRUE(query->isGathering());
    }
    EXPECT_FALSE(query->isGathering());
}

TEST(SimWorkspacePackages, OnlyAFolderOfARegisteredTypeIsAPackage) {
    // The demo desktop registers rich-text packages; a dot in any other folder's name makes none.
    Desktop desktop;
    Scene::load(testing::demoSceneFile()).apply(desktop);
    const auto workspace = desktop.backends().workspace;
    testing::TempDir temp;
    for (const std::string folder : {"report.rtfd", "Shouted.RTFD", "archive.2023", "v1.2", "example.com",
                                     "backup.old", "plain", ".rtfd", "trailing."})
        fs::createDirectories(temp.path(folder), 0700);
    fs::writeFileAtomically(temp.path("file.rtfd"), Bytes{'x'});
    ASSERT_EQ(::symlink(temp.path("report.rtfd").c_str(), temp.path("link.rtfd").c_str()), 0);
    struct Case {
        std::string entry;
        bool package;
    };
    for (const auto& [entry, package] :
         {Case{"report.rtfd", true}, Case{"Shouted.RTFD", true}, Case{"archive.2023", false},
          Case{"v1.2", false}, Case{"example.com", false}, Case{"backup.old", false}, Case{"plain", false},
          Case{".rtfd", false}, Case{"trailing.", false}, Case{"file.rtfd", false} /* a file */,
          Case{"link.rtfd", false} /* a link to a package */, Case{"missing.rtfd", false}}) {
        SCOPED_TRACE(entry);
        EXPECT_EQ(workspace->isFilePackage(temp.path(entry)), package);
    }
    // A desktop that registers none knows no packages, and neither does a workspace of no desktop.
    Desktop bare;
    EXPECT_FALSE(bare.backends().workspace->isFilePackage(temp.path("report.rtfd")));
    bare.registerPackageType("2023");
    EXPECT_TRUE(bare.backends().workspace->isFilePackage(temp.path("archive.2023")));
}

} // namespace
} // namespace platform::sim
