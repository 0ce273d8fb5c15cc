/*
 * Checks selector and frontmost lookups against a simulated desktop whose backends are installed
 * for the length of each test. A wrapper around the simulated workspace can add terminated
 * applications to the full list, which lets a test show that they are filtered out. The resolver
 * takes no backend argument and finds the wrapper through the installed backends. Tests launch
 * simulated applications, call the resolver, and compare the records, proofs and error texts that
 * come back.
 */
#include "TovikAutomationKit/ScreenCaptureService/TovikApplicationResolver.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "Platform/Core/Concurrency/MainActor.hpp"
#include "Platform/Core/Concurrency/Task.hpp"
#include "Platform/Core/ScopeExit.hpp"
#include "Platform/Desktop/Backends.hpp"
#include "Platform/Desktop/WorkspaceBackend.hpp"
#include "Platform/Sim/Desktop.hpp"
#include "TovikAutomationKit/AutomationVocabulary/DetachedApplicationMetadataTesting.hpp"
#include "TovikAutomationKit/AutomationVocabulary/SystemIdentityResolver.hpp"
#include "TovikFoundation/SharedVocabulary/TovikError.hpp"

namespace tovik::automation {
namespace {

namespace workspace = platform::workspace;
using AppSpec = platform::sim::Desktop::AppSpec;

// The simulated workspace that still lists applications it was told have terminated, as the
// platform's list may for a moment.
class LingeringWorkspace final : public workspace::Backend {
public:
    explicit LingeringWorkspace(std::shared_ptr<workspace::Backend> inner) : inner_(std::move(inner)) {}

    // Entries a test wants listed although they have quit. Left empty, the wrapper adds nothing to
    // the simulated list.
    std::vector<std::shared_ptr<workspace::RunningApplication>> lingering;

    workspace::ApplicationList runningApplications() override {
        // Works on a copy, so the entries stay in place for later calls. They come first in the
        // list, so code that merely took the first match would pick a terminated application.
        workspace::ApplicationList list = lingering;
        for (auto& application : inner_->runningApplications()) list.push_back(application);
        return list;
    }
    std::shared_ptr<workspace::RunningApplication> frontmostApplication() override {
        return inner_->frontmostApplication();
    }
    std::shared_ptr<workspace::RunningApplication> runningApplication(std::int32_t pid) override {
        return inner_->runningApplication(pid);
    }
    // Only the unfiltered list above is altered. This query and the remaining ones go straight to
    // the wrapped workspace, so lingering entries do not show up in them.
    workspace::ApplicationList runningApplications(std::string_view bundleIdentifier) override {
        return inner_->runningApplications(bundleIdentifier);
    }
    std::shared_ptr<workspace::RunningApplication> currentApplication() override { return inner_->currentApplication(); }
    std::shared_ptr<workspace::Observation> addNotificationHandler(workspace::Notification notification,
                                                                   workspace::ApplicationHandler handler) override {
        return inner_->addNotificationHandler(notification, std::move(handler));
    }
    std::shared_ptr<workspace::Observation>
    observeRunningApplications(std::function<void(const workspace::ApplicationList&)> handler) override {
        return inner_->observeRunningApplications(std::move(handler));
    }
    std::optional<std::string> bundleIdentifier(std::string_view bundlePath) override {
        return inner_->bundleIdentifier(bundlePath);
    }
    bool openURL(std::string_view url) override { return inner_->openURL(url); }

private:
    std::shared_ptr<workspace::Backend> inner_;
};

// The order of the data members matters: the scoped backends are initialised by a call that reads
// both the desktop and the wrapper, so those two must be declared first. Destruction runs in
// reverse, which ends the scoped installation while the desktop still exists.
struct ApplicationResolverTest : ::testing::Test {
    platform::Backends lingeringBackends() {
        // Starts from a copy of the desktop's own backends and swaps only the workspace, so the
        // other backends still belong to the same simulated desktop.
        platform::Backends installed = desktop.backends();
        installed.workspace = lingeringWorkspace;
        return installed;
    }

    // Gives the error text of a failed lookup, or "found" when it succeeds, so an unexpected match
    // shows up as a plain string mismatch. Exceptions of other types pass through and fail the
    // test.
    std::string failureOf(const std::string& identifier) {
        try {
            resolver.findApplication(identifier);
        } catch (const TovikError& error) {
            return error.localizedDescription();
        }
        return "found";
    }

    platform::sim::Desktop desktop;
    // Wraps the workspace taken from the desktop itself, not from the installed backends, so the
    // wrapper cannot end up forwarding to itself.
    std::shared_ptr<LingeringWorkspace> lingeringWorkspace =
        std::make_shared<LingeringWorkspace>(desktop.backends().workspace);
    platform::ScopedBackends backends{lingeringBackends()};
    TovikApplicationResolver resolver;
};

TEST_F(ApplicationResolverTest, AMatchCarriesOneApplicationProofOverTheLiveApplicationsOnly) {
    // Shares its name and bundle identifier with the editor launched below, so counting it as a
    // candidate would turn the lookup into a tie.
    const std::int32_t gone = desktop.launch({.bundleIdentifier = "com.example.editor", .name = "TextEditor"});
    // The handle is taken while the application still runs and is kept past the quit that follows.
    lingeringWorkspace->lingering.push_back(desktop.backends().workspace->runningApplication(gone));
    desktop.quit(gone);
    const std::int32_t editor = desktop.launch({.bundleIdentifier = "com.example.editor",
                                                .name = "TextEditor",
                                                .bundlePath = "/Applications/TextEditor.app",
                                                .executablePath = "/Applications/TextEditor.app/Contents/MacOS/TextEditor",
                                                .hidden = true});
    desktop.launch({.bundleIdentifier = "com.example.notes", .name = "Notes"});
    // One lingering entry plus two running ones makes 3. This shows that the terminated
    // application really is in the list the resolver reads, so the candidate count of 2 further
    // down can only come from filtering.
    ASSERT_EQ(lingeringWorkspace->runningApplications().size(), 3U);

    const ServiceApplicationInfo info = resolver.findApplication("TextEditor");
    EXPECT_EQ(info.processIdentifier, editor);
    EXPECT_EQ(info.processStartIdentity, SystemIdentityResolver::processStartIdentity(editor));
    ASSERT_TRUE(info.processStartIdentity.has_value());
    EXPECT_EQ(info.name, "TextEditor");
    EXPECT_EQ(info.bundleIdentifier, "com.example.editor");
    EXPECT_EQ(info.bundlePath, "/Applications/TextEditor.app");
    EXPECT_EQ(info.executablePath, "/Applications/TextEditor.app/Contents/MacOS/TextEditor");
    // Launched as hidden, so a field left at false would be noticed.
    EXPECT_TRUE(info.isHidden);
    EXPECT_EQ(info.activationPolicy, ServiceApplicationActivationPolicy::regular);
    EXPECT_EQ(info.windowCount, 0);
    // Fields the resolver does not determine must stay empty, so that a reader can tell an unknown
    // from a real answer.
    EXPECT_EQ(info.windowIDs, std::nullopt);
    EXPECT_EQ(info.isHiddenKnown, std::nullopt);
    EXPECT_EQ(info.isFinishedLaunching, std::nullopt);
    EXPECT_EQ(info.metadataWarnings, std::nullopt);
    ASSERT_TRUE(info.selectorResolutionProofs.has_value());
    ASSERT_EQ(info.selectorResolutionProofs->size(), 1U);
    const SelectorResolutionProof& proof = info.selectorResolutionProofs->front();
    EXPECT_EQ(proof.scope, SelectorResolutionProof::Scope::application);
    EXPECT_EQ(proof.normalizedSelector, "TextEditor");
    EXPECT_EQ(proof.candidateCount, 2) << "the terminated application is no candidate";
    EXPECT_EQ(proof.winningCandidateCount, 1);
    EXPECT_FALSE(proof.hasWinningTie);
    // The proof must name the same process generation as the record, not just the same process id.
    EXPECT_EQ(proof.selectedProcessIdentity, *info.processIdentity());
    EXPECT_EQ(proof.selectedWindowIdentity, std::nullopt);

    // The terminated one is never matched, even by its own process id.
    EXPECT_EQ(failureOf("PID:" + std::to_string(gone)), TovikError::appNotFound("PID:" + std::to_string(gone)).localizedDescription());
}

TEST_F(ApplicationResolverTest, NamesPoliciesAndProofsFollowWhatTheWorkspaceKnows) {
    // Launched with neither name nor bundle identifier, so both fallbacks are passed and the name
    // becomes "Unknown".
    const std::int32_t nameless = desktop.launch({});
    const std::int32_t agent = desktop.launch(
        {.bundleIdentifier = "com.example.agent", .name = "Helper Agent", .activationPolicy = workspace::ActivationPolicy::prohibited});
    desktop.launch({.bundleIdentifier = "com.example.menu", .name = "Menu Helper", .activationPolicy = workspace::ActivationPolicy::accessory});
    // The separate user id is what makes the start identity come back empty in the checks below.
    const std::int32_t foreign = desktop.launch({.name = "Foreign", .effectiveUserID = 4242});

    const ServiceApplicationInfo unknown = resolver.findApplication("Unknown");
    EXPECT_EQ(unknown.processIdentifier, nameless);
    EXPECT_EQ(unknown.name, "Unknown");
    // A background-only application answers only exact selectors; fuzzy ones reach the
    // accessory application, which is a candidate though not a regular one.
    EXPECT_EQ(resolver.findApplication("Helper Agent").processIdentifier, agent);
    EXPECT_EQ(resolver.findApplication("Helper Agent").activationPolicy, ServiceApplicationActivationPolicy::prohibited);
    // Both "Helper Agent" and "Menu Helper" contain this word. The lookup is not ambiguous because
    // the first has a prohibited policy and takes no part in fuzzy matching.
    const ServiceApplicationInfo menu = resolver.findApplication("helper");
    EXPECT_EQ(menu.name, "Menu Helper");
    EXPECT_EQ(menu.activationPolicy, ServiceApplicationActivationPolicy::accessory);
    // A winner whose generation cannot be read comes back without proofs.
    const ServiceApplicationInfo unproved = resolver.findApplication("Foreign");
    EXPECT_EQ(unproved.processIdentifier, foreign);
    EXPECT_EQ(unproved.processStartIdentity, std::nullopt);
    EXPECT_EQ(unproved.selectorResolutionProofs, std::nullopt);

    EXPECT_EQ(failureOf("Missing"), TovikError::appNotFound("Missing").localizedDescription());
    // Launched only now, because a second application of this name turns the lookup that succeeded
    // above into a tie.
    const std::int32_t twin = desktop.launch({.name = "Foreign"});
    (void)twin;
    try {
        resolver.findApplication("Foreign");
        // FAIL returns from the test without throwing, so the catch block sees only what the
        // resolver threw.
        FAIL() << "resolved";
    } catch (const TovikError& error) {
        const auto* ambiguous = error.as<TovikError::AmbiguousAppIdentifier>();
        // The cast yields null for another kind of error, so the test must stop here before the
        // payload is read.
        ASSERT_NE(ambiguous, nullptr);
        EXPECT_EQ(ambiguous->identifier, "Foreign");
        // One suggestion per tied application, in launch order, each with the process id that
        // tells the two apart.
        EXPECT_EQ(ambiguous->suggestions, (std::vector<std::string>{"Foreign (PID:" + std::to_string(foreign) + ")",
                                                                    "Foreign (PID:" + std::to_string(twin) + ")"}));
    }
}

TEST_F(ApplicationResolverTest, TheFrontmostApplicationIsReadInTheMainDomainWithoutProofs) {
    // Nothing has been launched yet, so the workspace has no frontmost application to report.
    try {
        resolver.frontmostApplication();
        FAIL() << "found";
    } catch (const TovikError& error) {
        EXPECT_EQ(error.localizedDescription(), TovikError::appNotFound("frontmost").localizedDescription());
    }
    const std::int32_t editor = desktop.launch({.bundleIdentifier = "com.example.editor", .name = "TextEditor"});
    desktop.activate(editor);
    // The call is made from inside a task and its result is awaited here, so the lookup has to
    // reach the main domain by itself.
    const ServiceApplicationInfo front =
        platform::Task<ServiceApplicationInfo>::start([&] { return resolver.frontmostApplication(); }).value();
    EXPECT_EQ(front.processIdentifier, editor);
    EXPECT_TRUE(front.isActive);
    EXPECT_TRUE(front.processStartIdentity.has_value());
    // No selector was involved, so there is no resolution to prove.
    EXPECT_EQ(front.selectorResolutionProofs, std::nullopt);
}

// An application that does not answer is left out once its metadata read's time-out passes,
// off the main actor, and the others are still matched; a "PID:" selector naming it ends with
// the time-out naming it.
TEST_F(ApplicationResolverTest, AHungApplicationIsLeftOutWhileTheMainActorStaysFree) {
    const std::int32_t hung = desktop.launch({.bundleIdentifier = "com.example.notes", .name = "Notes"});
    const std::int32_t editor = desktop.launch({.bundleIdentifier = "com.example.editor", .name = "TextEditor"});
    desktop.setHung(hung, true);
    // Runs on every way out of the test, a failed assertion included, so the blocked read is
    // released before the fixture goes away.
    const platform::ScopeExit release([&] { testing::releaseAndOutwaitItsMetadataRead(desktop, hung); });
    // Detached, so the test body can go on while the lookup waits for the hung application.
    auto found = platform::Task<std::int32_t>::detached(
        [&] { return resolver.findApplication("TextEditor").processIdentifier; });
    // Without this wait the clock could be moved before the metadata read has begun.
    desktop.waitUntilBlocked(hung, 1);
    // The value is arbitrary; getting it back shows that the main actor still accepts work during
    // the lookup.
    EXPECT_EQ(platform::MainActor::run([] { return 7; }), 7);
    // Confirms that the main actor check above was made while the lookup was still waiting.
    EXPECT_FALSE(found.isFinished());
    // An hour is far beyond the 0.25 seconds named in the last expectation. Only the simulated
    // clock moves, so the test does not have to sit through it.
    desktop.readBudgetClock()->advance(std::chrono::hours(1));
    EXPECT_EQ(found.value(), editor);
    EXPECT_EQ(failureOf("Notes"), TovikError::appNotFound("Notes").localizedDescription());
    EXPECT_EQ(failureOf("PID:" + std::to_string(hung)),
              "Operation timed out: Application PID " + std::to_string(hung) + " did not answer within 0.25s");
}

} // namespace
} // namespace tovik::automation
