// A launch by name opens the bundle named so, never one whose name only holds it: the index
// answers "Sticky Notes" for "Notes" and "Mailplane" for "Mail", and neither is opened for them.

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Sim/Desktop.hpp"
#include "Platform/Testing/TempDir.hpp"
#include "TovikAutomationKit/ApplicationLifecycle/ApplicationService.hpp"
#include "TovikAutomationKit/AutomationVocabulary/NoopAutomationFeedbackClient.hpp"
#include "TovikAutomationKit/DesktopOperationLanes/DesktopOperationLaneCoordinator.hpp"
#include "TovikFoundation/SharedVocabulary/DesktopActionFailure.hpp"

namespace tovik::automation {
namespace {

using Sim = platform::sim::Desktop;

// One row of the table: what is asked for, what the index can find, and what should open. The
// installed list must not be empty, because the trace message reads its first entry.
struct LaunchByWholeNameCase {
    const char* asked;
    // Installed outside the search directories, so only the index finds them, in this order.
    std::vector<std::string> installed;
    // The bundle opened, by its name; nothing when the launch is refused.
    std::optional<std::string> opened;
};

TEST(LaunchByWholeName, TheIndexOpensOnlyABundleNamedAsAskedAndRefusesOneThatOnlyHoldsTheName) {
    // Where a right match exists, the longer name is listed first, so taking the index's first
    // answer would open the wrong bundle. The "mail" row shows that whole names compare without
    // regard to case.
    const std::vector<LaunchByWholeNameCase> cases = {
        {"Notes", {"Sticky Notes"}, std::nullopt},
        {"Notes", {"Sticky Notes", "Notes"}, "Notes"},
        {"Mail", {"Mailplane"}, std::nullopt},
        {"Mail", {"Mailplane", "Mail"}, "Mail"},
        {"mail", {"Mailplane", "Mail"}, "Mail"},
        {"Safari", {"Safari Technology Preview"}, std::nullopt},
    };
    for (const LaunchByWholeNameCase& c : cases) {
        SCOPED_TRACE(std::string(c.asked) + " among " + c.installed.front());
        // A new desktop and directory for each row keep bundles and opened URLs of one case out of
        // the next.
        Sim desktop;
        platform::ScopedBackends backends{desktop.backends()};
        platform::testing::TempDir temp;
        // The bundles go under "Elsewhere", beside this root and not below it, which leaves them
        // to the index.
        desktop.setBundleRoot(temp.path("root"));
        for (const std::string& name : c.installed)
            desktop.makeBundle(temp.path("Elsewhere/" + name + ".app"),
                               {.bundleIdentifier = "com.example." + name, .name = name});
        DesktopOperationLaneCoordinator coordinator{temp.path(".tovik")};
        // Simulated time starts at zero and moves just when the service sleeps, so readiness waits
        // take no real time. The variable is declared before the service whose handlers refer to
        // it.
        platform::ContinuousClock::time_point at{};
        ApplicationService::Configuration configuration;
        configuration.operationLaneCoordinator = &coordinator;
        configuration.applicationSearchDirectories = desktop.applicationSearchDirectories();
        configuration.applicationStateWaitNowProvider = [&at] { return at; };
        configuration.applicationActivationSleepHandler = [&at](std::chrono::nanoseconds span) { at += span; };
        const auto service = std::make_shared<ApplicationService>(
            std::make_shared<PermissionsService>(), std::make_shared<NoopAutomationFeedbackClient>(),
            std::move(configuration));
        ApplicationLaunchRequest request;
        request.applicationIdentifier = c.asked;
        request.activates = true;
        if (!c.opened) {
            try {
                (void)service->launchApplicationActionResult(request);
                // Reached when the launch returns although a refusal was expected. An exception of
                // another type is not caught here and fails the test too.
                ADD_FAILURE() << "launched";
            } catch (const DesktopActionFailure& failure) {
                EXPECT_EQ(failure.outcome().state(), DesktopActionOutcome::State::refused);
                EXPECT_EQ(failure.message(), "Application '" + std::string(c.asked) + "' not found");
            }
            // The refusal must come before anything is opened; a failure reported after opening
            // the wrong bundle would fail here.
            EXPECT_TRUE(desktop.openedURLs().empty());
            continue;
        }
        const auto launched = service->launchApplicationActionResult(request);
        EXPECT_EQ(launched.payload.bundlePath, temp.path("Elsewhere/" + *c.opened + ".app"));
        EXPECT_EQ(launched.payload.name, *c.opened);
        // Stops the test before the next line reads the first proof from an empty optional.
        ASSERT_TRUE(launched.payload.selectorResolutionProofs);
        // The proof must record an exact name match, for "mail" opening "Mail" as well.
        EXPECT_EQ(launched.payload.selectorResolutionProofs->front().matchKind,
                  SelectorResolutionProof::MatchKind::exactName);
    }
}

} // namespace
} // namespace tovik::automation
