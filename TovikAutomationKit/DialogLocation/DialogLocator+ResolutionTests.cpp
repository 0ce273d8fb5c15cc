// The fallbacks of dialog resolution once the focused application's tree shows no dialog: the
// visibility assist that brings a titled window forward, and the application service's windows.

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Core/Concurrency/MainActor.hpp"
#include "Platform/Desktop/Backends.hpp"
#include "Platform/Sim/Desktop.hpp"
#include "Platform/Testing/LogCapture.hpp"
#include "Platform/Testing/TempDir.hpp"
#include "TovikAutomationKit/DialogLocation/DialogError.hpp"
#include "TovikAutomationKit/Dialogs/DialogService.hpp"
#include "TovikAutomationKit/Dialogs/DialogServiceTesting.hpp"
#include "TovikAutomationKit/AutomationVocabulary/SystemIdentityResolver.hpp"
#include "TovikAutomationKit/WindowManagementAndFocus/DialogFocusManaging.hpp"
#include "TovikAutomationKit/WindowManagementAndFocus/WindowManagementServiceTesting.hpp"
#include "TovikFoundation/SharedVocabulary/DesktopActionFailure.hpp"

namespace tovik::automation {
namespace dialog_service_resolution_tests {
namespace {

using platform::Rect;
using platform::sim::Desktop;

Desktop::WindowSpec resolutionWindow(std::string name, std::string title, Rect frame,
                                     std::string subrole = "AXStandardWindow") {
    Desktop::WindowSpec window{
        .name = std::move(name), .title = std::move(title), .frame = frame, .subrole = std::move(subrole)};
    window.chrome = false;
    return window;
}

// Records what it was asked to focus; focusing runs `effect`.
class RecordingDialogFocus final : public DialogFocusManaging {
public:
    struct Request {
        std::uint32_t windowID = 0;
        FocusOptions options;
        std::optional<WindowMutationIdentity> expectedIdentity;
    };
    void focusWindowWithOwnedLane(std::uint32_t windowID, const FocusOptions& options,
                                  const FocusWindowDispatchContext& context) override {
        requests.push_back({windowID, options, context.expectedIdentity});
        if (effect)
            effect();
    }
    // The focus checks pass: these cases are about which window is resolved, not where keys land.
    void requireDialogWindowFocusWithOwnedLane(const UIAutomationTarget::ExactWindow&, const ulmark::Element&,
                                               double) override {}
    void requireDialogDispatchFocus(const UIAutomationTarget::ExactWindow&, const ulmark::Element&,
                                    const ulmark::Element&, const ulmark::Element&) override {}
    void requireDialogGlobalKeyboardFocus(const UIAutomationTarget::ExactWindow&, const ulmark::Element&,
                                          const ulmark::Element&) override {}
    std::vector<Request> requests;
    std::function<void()> effect;
};

class DialogResolutionFallbacks : public ::testing::Test {
protected:
    void SetUp() override {
        viewer = desktop.launch(
            Desktop::AppSpec{.bundleIdentifier = "com.example.viewer",
                             .name = "Viewer",
                             .windows = {resolutionWindow("photo", "Photo", Rect(0, 0, 400, 300))}});
        exporter = desktop.launch(
            Desktop::AppSpec{.bundleIdentifier = "com.example.exporter",
                             .name = "Exporter",
                             .windows = {resolutionWindow("main", "Main", Rect(420, 0, 400, 300)),
                                         resolutionWindow("options", "Export Options",
                                                          Rect(420, 320, 300, 200), "AXDialog")}});
        desktop.activate(viewer);
        // The window server's list would find the dialog by itself.
        desktop.setWindowListAvailable(false);

        // Listed first, each with a window of every title asked for below, and never taken.
        auto hidden = testing::application(exporter, "Hidden");
        hidden.isHiddenKnown = false;
        auto prohibited = testing::application(exporter, "Helper");
        prohibited.activationPolicy = ServiceApplicationActivationPolicy::prohibited;
        for (const char* name : {"Hidden", "Helper"})
            applications->windows[name] = {testing::listedWindow(77, "Export Options Photo More")};
        auto listed = testing::application(exporter, "Exporter");
        listed.bundleIdentifier = "com.example.exporter";
        applications->applications = {hidden, prohibited, testing::application(viewer, "Viewer"), listed};
        applications->windows["Viewer"] = {testing::listedWindow(windowID(viewer, "photo"), "Photo")};
        auto options =
            testing::listedWindow(windowID(exporter, "options"), "Export Options", Rect(420, 320, 300, 200));
        options.mutationIdentity = SystemIdentityResolver::windowMutationIdentity(
            static_cast<std::uint32_t>(windowID(exporter, "options")));
        applications->windows["Exporter"] = {testing::listedWindow(windowID(exporter, "main"), "Main"),
                                             options, testing::listedWindow(9, "Export More")};
        service = testing::makeTestDialogService(coordinator, {}, applications, focus);
    }

    // Opens Viewer's "Print Settings" dialog, with the window server's list on, and answers its
    // listing with its receipt.
    ServiceWindowInfo openViewerPrintSettings() {
        desktop.openWindow(viewer,
                           resolutionWindow("print", "Print Settings", Rect(0, 320, 300, 200), "AXDialog"));
        desktop.setWindowListAvailable(true);
        const auto print = static_cast<std::uint32_t>(windowID(viewer, "print"));
        auto listed = testing::listedWindow(print, "Print Settings", Rect(0, 320, 300, 200));
        listed.mutationIdentity = SystemIdentityResolver::windowMutationIdentity(print);
        return listed;
    }
    std::int64_t windowID(std::int32_t pid, const std::string& name) const {
        return static_cast<std::int64_t>(*desktop.windowID(pid, name));
    }
    DialogLocator::DialogElementResolution resolve(const std::optional<std::string>& title,
                                                   const std::optional<std::string>& app = std::nullopt) {
        return platform::MainActor::run(
            [&] { return testing::dialogLocator(*service).resolveDialogElementResolution(title, app); });
    }
    bool noActiveDialog(const std::optional<std::string>& title,
                        const std::optional<std::string>& app = std::nullopt) {
        try {
            resolve(title, app);
        } catch (const DialogError& error) {
            return error.localizedDescription() == DialogError::noActiveDialog().localizedDescription();
        }
        return false;
    }

    Desktop desktop;
    platform::ScopedBackends backends{desktop.backends()};
    platform::testing::TempDir temp;
    DesktopOperationLaneCoordinator coordinator{temp.path(".tovik")};
    std::int32_t viewer = 0;
    std::int32_t exporter = 0;
    std::shared_ptr<testing::FakeWindowApplications> applications =
        std::make_shared<testing::FakeWindowApplications>();
    std::shared_ptr<RecordingDialogFocus> focus = std::make_shared<RecordingDialogFocus>();
    std::shared_ptr<DialogService> service;
};

TEST_F(DialogResolutionFallbacks,
       TheAssistFocusesTheFirstMatchingWindowOnceAndTheSecondSearchFindsTheDialog) {
    focus->effect = [this] { desktop.activate(exporter); };
    const auto resolution = resolve("Export Options");
    EXPECT_EQ(resolution.foundVia, "ensure_visibility_then_find");
    // Read here, off the main actor.
    EXPECT_EQ(resolution.element.title(), "Export Options");
    EXPECT_EQ(resolution.dialogIdentifier, "AXWindow|AXDialog|Export Options");
    // Only the eligible application's first window holding the title, with the listed identity.
    ASSERT_EQ(focus->requests.size(), 1U);
    EXPECT_EQ(focus->requests[0].windowID, windowID(exporter, "options"));
    EXPECT_EQ(focus->requests[0].options.timeout, 1.0);
    EXPECT_EQ(focus->requests[0].options.retryCount, 1);
    EXPECT_TRUE(focus->requests[0].options.switchSpace);
    EXPECT_TRUE(focus->requests[0].options.bringToCurrentSpace);
    EXPECT_EQ(focus->requests[0].expectedIdentity,
              SystemIdentityResolver::windowMutationIdentity(
                  static_cast<std::uint32_t>(windowID(exporter, "options"))));
}

TEST_F(DialogResolutionFallbacks, TwoListedWindowsOfOneExactTitleAreNeitherBroughtForwardNorTaken) {
    // Exporter lists a second "Export Options", behind Viewer in front: the assist brings
    // neither forward and the resolution is refused naming both.
    const std::string pid = std::to_string(exporter);
    const std::string options = std::to_string(windowID(exporter, "options"));
    applications->windows["Exporter"].push_back(testing::listedWindow(78, "Export Options"));
    focus->effect = [this] { desktop.activate(exporter); };
    try {
        resolve("Export Options");
        ADD_FAILURE() << "resolved";
    } catch (const DesktopActionFailure& failure) {
        EXPECT_EQ(failure.message(), "Several dialogs are titled \"Export Options\"; none is answered at a guess.");
        EXPECT_EQ(failure.causeDescription(), "Dialogs titled so: Exporter (PID " + pid + ", window " + options +
                                                  "), Exporter (PID " + pid + ", window 78).");
        EXPECT_EQ(failure.outcome().state(), DesktopActionOutcome::State::refused);
    }
    EXPECT_TRUE(focus->requests.empty());
    // The application service's own road: a second "Photo" of Viewer's, in front, is listed once
    // the assist has brought the first forward.
    applications->windows["Exporter"].pop_back();
    const std::string photo = std::to_string(windowID(viewer, "photo"));
    focus->effect = [this] { applications->windows["Viewer"].push_back(testing::listedWindow(79, "Photo")); };
    try {
        resolve("Photo", "Viewer");
        ADD_FAILURE() << "resolved";
    } catch (const DesktopActionFailure& failure) {
        EXPECT_EQ(failure.causeDescription(), "Dialogs titled so: Viewer (PID " + std::to_string(viewer) + ", window " +
                                                  photo + "), Viewer (PID " + std::to_string(viewer) + ", window 79).");
    }
    ASSERT_EQ(focus->requests.size(), 1U);
    EXPECT_EQ(focus->requests[0].windowID, windowID(viewer, "photo"));
}

TEST_F(DialogResolutionFallbacks, WithoutATitleOrWithAnExactPidHintTheAssistFocusesNothing) {
    EXPECT_TRUE(noActiveDialog(std::nullopt));
    EXPECT_TRUE(focus->requests.empty());
    // "PID:<n>" names the process to search but no listed application.
    EXPECT_TRUE(noActiveDialog("Missing", "PID:" + std::to_string(exporter)));
    EXPECT_TRUE(focus->requests.empty());
}

TEST_F(DialogResolutionFallbacks, TheApplicationServiceGivesTheFrontmostApplicationsTitledWindowItself) {
    // A frontmost window whose title is the one asked for in another case, the one such window of
    // the application named: no search takes it for a dialog, the fallback returns the window
    // element unchanged.
    applications->windows["Viewer"] = {testing::listedWindow(windowID(viewer, "photo"), "Photo")};
    const auto resolution = resolve("photo", "Viewer");
    EXPECT_EQ(resolution.foundVia, "application_service");
    EXPECT_EQ(resolution.element,
              ulmark::Element(*desktop.windowElement(static_cast<std::uint32_t>(windowID(viewer, "photo")))));
    ASSERT_EQ(focus->requests.size(), 1U); // the assist tried first
    EXPECT_EQ(focus->requests[0].windowID, windowID(viewer, "photo"));

    // A title that only holds the text in an application that is not frontmost, with another
    // bundle: refused naming the window, nothing brought forward.
    focus->requests.clear();
    try {
        resolve("More", "Exporter");
        ADD_FAILURE() << "resolved";
    } catch (const DesktopActionFailure& failure) {
        EXPECT_EQ(failure.causeDescription(), "Windows whose titles contain it: \"Export More\" (Exporter).");
    }

    // A title that only holds the text names no window, with the application named or not:
    // nothing is brought forward, and the refusal names the windows that hold it.
    for (const std::optional<std::string>& app :
         {std::optional<std::string>("Viewer"), std::optional<std::string>()}) {
        SCOPED_TRACE(app.value_or("no application"));
        focus->requests.clear();
        try {
            resolve("hot", app);
            ADD_FAILURE() << "resolved";
        } catch (const DesktopActionFailure& failure) {
            EXPECT_EQ(failure.causeDescription(), "Windows whose titles contain it: \"Photo\" (Viewer).");
        }
        EXPECT_TRUE(focus->requests.empty());
    }
}

TEST_F(DialogResolutionFallbacks, ABlankTitleNamesNoWindowOnAnyRoadAndBringsNothingForward) {
    // Every title below holds a space and the window server's list would find the dialog too.
    focus->effect = [this] { desktop.activate(exporter); };
    desktop.setWindowListAvailable(true);
    for (const std::string blank : {"", " ", "\t", "\u00A0", " \n "}) {
        SCOPED_TRACE("'" + blank + "'");
        EXPECT_TRUE(noActiveDialog(blank));
        EXPECT_TRUE(noActiveDialog(blank, "Exporter"));
        EXPECT_TRUE(noActiveDialog(blank, "PID:" + std::to_string(exporter)));
        bool refused = false;
        try {
            service->findActiveDialog(blank, std::nullopt);
        } catch (const DialogError& error) {
            refused = error.is<DialogError::NoActiveDialog>();
        }
        EXPECT_TRUE(refused);
        platform::MainActor::run([&] {
            testing::DialogServiceInternals::ensureDialogVisibility(testing::dialogLocator(*service), blank,
                                                                    std::nullopt);
            testing::DialogServiceInternals::ensureDialogVisibility(testing::dialogLocator(*service), blank,
                                                                    std::string("Exporter"));
            EXPECT_EQ(testing::DialogServiceInternals::findDialogViaApplicationService(
                          testing::dialogLocator(*service), blank, std::nullopt),
                      std::nullopt);
        });
        EXPECT_TRUE(focus->requests.empty());
    }
    // The assist still brings forward the window a title does name: the named application's one
    // window whose title is it in another case.
    platform::MainActor::run([&] {
        testing::DialogServiceInternals::ensureDialogVisibility(
            testing::dialogLocator(*service), std::string("export options"), std::string("Exporter"));
    });
    ASSERT_EQ(focus->requests.size(), 1U);
    EXPECT_EQ(focus->requests[0].windowID, windowID(exporter, "options"));
}

TEST_F(DialogResolutionFallbacks, WithoutAFocusServiceTheAssistFailsQuietlyAndTheSearchGoesOn) {
    platform::testing::LogCapture logs(platform::log::Level::debug);
    service = testing::makeTestDialogService(coordinator, {}, applications, nullptr);
    EXPECT_TRUE(noActiveDialog("Export Options"));
    bool logged = false;
    for (const auto& message : logs.messages())
        logged = logged || message.find("Dialog visibility assist failed:") != std::string::npos;
    EXPECT_TRUE(logged);
}

TEST_F(DialogResolutionFallbacks, AHintedApplicationsListingNeverAnswersWithAnotherProcesssWindow) {
    // Viewer shows a dialog that the listing under Exporter's name also gives, as it would for a
    // second process of that name: with or without its receipt, the window server tells whose it is.
    const ServiceWindowInfo withReceipt = openViewerPrintSettings();
    ServiceWindowInfo withoutReceipt = withReceipt;
    withoutReceipt.mutationIdentity.reset();
    focus->effect = [this] { desktop.activate(viewer); };
    for (const auto& stray : {withReceipt, withoutReceipt}) {
        SCOPED_TRACE(stray.mutationIdentity ? "with its receipt" : "without a receipt");
        applications->windows["Exporter"] = {stray};
        // Viewer in front: neither its focused window, the window server's list nor the assist
        // answers for Exporter.
        desktop.activate(viewer);
        EXPECT_TRUE(noActiveDialog("Print Settings", "Exporter"));
        EXPECT_TRUE(focus->requests.empty());
        // Exporter in front: the application service's fallback takes the listing, not the window.
        desktop.activate(exporter);
        EXPECT_TRUE(noActiveDialog("Print Settings", "Exporter"));
        EXPECT_TRUE(focus->requests.empty());
        EXPECT_EQ(desktop.frontmostPid(), exporter);
    }
    // Named by its own application, the dialog is found.
    EXPECT_EQ(resolve("Print Settings", "Viewer").foundVia, "find_dialog_element");
}

TEST_F(DialogResolutionFallbacks, ASecondProcessOfTheNamedApplicationsNameIsNeverBroughtForwardOrSearched) {
    // Viewer runs as a second "Exporter" in the application service's list, listed first, and
    // shows a dialog that the listing under that name gives with Viewer's own receipt. The name
    // runs Exporter's process: Viewer's window is never brought forward, nor its dialog answered,
    // whether its bundle is the frontmost one or not.
    const ServiceWindowInfo printListed = openViewerPrintSettings();
    auto exporterListed = testing::application(exporter, "Exporter");
    exporterListed.bundleIdentifier = "com.example.exporter";
    focus->effect = [this] { desktop.activate(viewer); };
    for (const std::string bundle : {"com.example.exporter", "com.example.viewer"}) {
        SCOPED_TRACE(bundle);
        auto twin = testing::application(viewer, "Exporter");
        twin.bundleIdentifier = bundle;
        applications->applications = {twin, exporterListed};
        applications->windows["Exporter"] = {printListed};
        focus->requests.clear();
        desktop.activate(exporter);
        EXPECT_TRUE(noActiveDialog("Print Settings", "Exporter"));
        EXPECT_TRUE(focus->requests.empty());
        EXPECT_EQ(desktop.frontmostPid(), exporter);
        // Brought forward by other means, it is still not Exporter's.
        desktop.activate(viewer);
        EXPECT_TRUE(noActiveDialog("Print Settings", "Exporter"));
        EXPECT_TRUE(focus->requests.empty());
    }
    // Exporter's own dialog is still found for its name.
    desktop.activate(exporter);
    EXPECT_EQ(platform::MainActor::run([&] { return resolve("Export Options", "Exporter").element.pid(); }),
              exporter);
}

} // namespace
} // namespace dialog_service_resolution_tests
} // namespace tovik::automation
