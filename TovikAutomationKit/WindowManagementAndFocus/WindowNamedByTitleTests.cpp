// A window named by its title is the window with that title: "Report" never closes "Quarterly
// Report", listed first or alone, and two windows of that title are no choice. A window named by
// its application's name is one of the application with that name, never of "Mailplane" for
// "Mail".

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Desktop/Backends.hpp"
#include "Platform/Sim/Desktop.hpp"
#include "Platform/Testing/ScopedLocale.hpp"
#include "Platform/Testing/TempDir.hpp"
#include "TovikAutomationKit/ApplicationLifecycle/ApplicationService.hpp"
#include "TovikAutomationKit/ApplicationLifecycle/ApplicationServiceTesting.hpp"
#include "TovikAutomationKit/AutomationVocabulary/NoopAutomationFeedbackClient.hpp"
#include "TovikAutomationKit/DesktopOperationLanes/DesktopOperationLaneCoordinator.hpp"
#include "TovikAutomationKit/PermissionLoggingAndGeometryServices/PermissionsService.hpp"
#include "TovikAutomationKit/WindowManagementAndFocus/WindowManagementService.hpp"
#include "TovikFoundation/SharedVocabulary/DesktopActionFailure.hpp"
#include "TovikFoundation/SharedVocabulary/TovikError.hpp"

namespace tovik::automation {
namespace window_named_by_title_tests {
namespace {

using platform::Rect;
using platform::sim::Desktop;
using Outcome = DesktopActionOutcome;

class WindowsNamedByTitle : public ::testing::Test {
protected:
    // A close is confirmed once the window stays gone for its settling time, counted here on the
    // test's own clock.
    void SetUp() override {
        windows.setWaitTiming(
            {[this] { return now; }, [this](std::chrono::nanoseconds duration) { now += duration; }});
    }
    std::int32_t launch(const std::string& name, const std::vector<std::string>& titles) {
        Desktop::AppSpec spec{.bundleIdentifier = "com.example." + name, .name = name};
        for (std::size_t at = 0; at < titles.size(); ++at)
            spec.windows.push_back(
                Desktop::WindowSpec{.name = titles[at] + std::to_string(at),
                                    .title = titles[at],
                                    .frame = Rect(40.0 * static_cast<double>(at), 60, 500, 300)});
        return desktop.launch(spec);
    }
    std::uint32_t window(std::int32_t pid, const std::string& title, std::size_t at) const {
        return *desktop.windowID(pid, title + std::to_string(at));
    }
    bool open(std::uint32_t id) const { return desktop.windowFrame(id).has_value(); }
    platform::testing::ScopedLocale locale{"en_US"};
    Desktop desktop;
    platform::ScopedBackends backends{desktop.backends()};
    platform::testing::TempDir temp;
    DesktopOperationLaneCoordinator coordinator{temp.path(".tovik")};
    std::shared_ptr<NoopAutomationFeedbackClient> feedback = std::make_shared<NoopAutomationFeedbackClient>();
    std::shared_ptr<ApplicationService> applications =
        std::make_shared<ApplicationService>(std::make_shared<PermissionsService>(), feedback);
    WindowManagementService windows{applications, feedback, coordinator};
    platform::ContinuousClock::time_point now{};
};

TEST_F(WindowsNamedByTitle, ACloseOfATitleClosesTheWindowTitledSoAndNoWindowThatOnlyHoldsIt) {
    // Beside "Report", "Quarterly Report" listed first stays open.
    const std::int32_t writer = launch("Writer", {"Quarterly Report", "Report"});
    const std::uint32_t quarterly = window(writer, "Quarterly Report", 0);
    const std::uint32_t report = window(writer, "Report", 1);
    windows.closeWindow(WindowTarget::title("Report"));
    EXPECT_FALSE(open(report));
    EXPECT_TRUE(open(quarterly));

    // Alone, it is refused, naming it, and left open.
    const DesktopActionFailure alone =
        testing::desktopActionFailureOf([&] { windows.closeWindow(WindowTarget::title("Report")); });
    EXPECT_EQ(alone.message(),
              "No window is titled \"Report\"; the titles of other windows only contain it.");
    EXPECT_EQ(alone.causeDescription(), "Windows whose titles contain it: \"Quarterly Report\" (window " +
                                            std::to_string(quarterly) + ").");
    EXPECT_EQ(alone.outcome().state(), Outcome::State::refused);
    const DesktopActionFailure inApplication = testing::desktopActionFailureOf(
        [&] { windows.closeWindow(WindowTarget::applicationAndTitle("Writer", "Report")); });
    EXPECT_EQ(inApplication.message(), alone.message());
    EXPECT_TRUE(open(quarterly));
}

TEST_F(WindowsNamedByTitle, TwoWindowsOfTheTitleAreNoChoiceAndATitleThatOnlyStatesMoreIsTheOne) {
    const std::int32_t writer = launch("Writer", {"Report", "Report", "Notes (2)"});
    const DesktopActionFailure twice =
        testing::desktopActionFailureOf([&] { windows.minimizeWindow(WindowTarget::title("Report")); });
    EXPECT_EQ(twice.message(), "Several windows are titled \"Report\"; none is acted on at a guess.");
    EXPECT_EQ(twice.causeDescription(),
              "Windows titled so: \"Report\" (window " + std::to_string(window(writer, "Report", 0)) +
                  "), \"Report\" (window " + std::to_string(window(writer, "Report", 1)) + ").");
    EXPECT_TRUE(open(window(writer, "Report", 0)));
    EXPECT_TRUE(open(window(writer, "Report", 1)));
    // "Notes (2)" begins with "notes" and only states more.
    const std::uint32_t notes = window(writer, "Notes (2)", 2);
    windows.closeWindow(WindowTarget::title("notes"));
    EXPECT_FALSE(open(notes));
}

TEST_F(WindowsNamedByTitle, AWindowNamedByItsApplicationsNameIsOneOfTheApplicationWithThatName) {
    const std::int32_t mailplane = launch("Mailplane", {"Inbox"});
    const std::uint32_t inbox = window(mailplane, "Inbox", 0);
    try {
        windows.closeWindow(WindowTarget::application("Mail"));
        ADD_FAILURE() << "Mailplane's window was closed for Mail";
    } catch (const TovikError& error) {
        EXPECT_EQ(error,
                  TovikError::appNotFound("Mail", {"Mailplane (PID:" + std::to_string(mailplane) + ")"}));
    }
    EXPECT_TRUE(open(inbox));
    const std::uint32_t mailInbox = window(launch("Mail", {"Inbox"}), "Inbox", 0);
    windows.closeWindow(WindowTarget::application("Mail"));
    EXPECT_FALSE(open(mailInbox));
    EXPECT_TRUE(open(inbox));
}

// A title alone is looked up among every application's windows, each listed by its process: two
// applications that bear one name are two listings, never a refusal of the whole lookup nor one
// application's windows counted twice.
TEST_F(WindowsNamedByTitle, TwoApplicationsOfOneNameAreEachListedAndTheTitledWindowIsActedOn) {
    const std::int32_t first = launch("Notes", {"Groceries"});
    const std::int32_t second = launch("Notes", {"Report"});
    const std::uint32_t groceries = window(first, "Groceries", 0);
    const std::uint32_t report = window(second, "Report", 0);

    const std::vector<ServiceWindowInfo> listed = windows.listWindows(WindowTarget::title("Report"));
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed.front().windowID, static_cast<std::int64_t>(report));
    ASSERT_TRUE(listed.front().mutationIdentity);
    EXPECT_EQ(listed.front().mutationIdentity->ownerProcessIdentifier, second);

    // The frontmost one's window, and the focused one, are its own, not its namesake's.
    desktop.activate(first);
    const std::vector<ServiceWindowInfo> front = windows.listWindows(WindowTarget::frontmost());
    ASSERT_EQ(front.size(), 1u);
    EXPECT_EQ(front.front().windowID, static_cast<std::int64_t>(groceries));
    const std::optional<ServiceWindowInfo> focused = windows.getFocusedWindow();
    ASSERT_TRUE(focused);
    EXPECT_EQ(focused->windowID, static_cast<std::int64_t>(groceries));

    windows.closeWindow(WindowTarget::title("Report"));
    EXPECT_FALSE(open(report));
    EXPECT_TRUE(open(groceries));
}

} // namespace
} // namespace window_named_by_title_tests
} // namespace tovik::automation
