#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "TovikAutomationKit/DesktopObservationPipeline/DesktopObservationService.hpp"

namespace tovik::automation {
namespace {

using Request = DesktopObservationTargetRequest;
using Kind = ResolvedObservationKind;
using Diagnostics = DesktopObservationService::RequestDiagnostics;

MenuBarPopoverOpenOptions openOptions(std::optional<std::string> clickHint) {
    return MenuBarPopoverOpenOptions{std::move(clickHint), 0, true};
}

TEST(DesktopObservationServiceDiagnostics, RequestDiagnosticsByRequestedTarget) {
    struct Case {
        Request request;
        Diagnostics expected;
    };
    const std::vector<Case> cases = {
        {Request::screen(1), {"screen", {}, false, std::nullopt}},
        {Request::allScreens(), {"all-screens", {}, false, std::nullopt}},
        {Request::frontmost(), {"frontmost", {}, false, std::nullopt}},
        {Request::app("Editor", WindowSelection::index(0)), {"app", {}, false, std::nullopt}},
        {Request::pid(501, std::nullopt), {"pid", {}, false, std::nullopt}},
        {Request::windowID(7), {"window-id", {}, false, std::nullopt}},
        {Request::area(platform::Rect(0, 0, 5, 5)), {"area", {}, false, std::nullopt}},
        {Request::menubar(), {"menubar", {}, false, std::nullopt}},
        {Request::menubarPopover({"Wi-Fi", " Clock "}, std::nullopt),
         {"menubar-popover", {"Wi-Fi", " Clock "}, false, std::nullopt}},
        {Request::menubarPopover({}, openOptions(std::nullopt)), {"menubar-popover", {}, true, std::nullopt}},
        {Request::menubarPopover({"Wi-Fi"}, openOptions("  Wi-Fi \n")),
         {"menubar-popover", {"Wi-Fi"}, true, "Wi-Fi"}},
        {Request::menubarPopover({}, openOptions(" \t\n ")), {"menubar-popover", {}, true, ""}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expected.kind);
        EXPECT_EQ(DesktopObservationService::requestDiagnostics(c.request), c.expected);
    }
}

TEST(DesktopObservationServiceDiagnostics, TargetDiagnosticsByResolvedTarget) {
    const WindowIdentity window{88, "Popover", platform::Rect(100, 0, 300, 200), 0};
    struct Case {
        std::string name;
        Request request;
        ResolvedObservationTarget resolved;
        std::string resolvedKind;
        std::string source;
    };
    const std::vector<Case> cases = {
        {"screen", Request::screen(0), ResolvedObservationTarget(Kind::screen(0)), "screen", "screen"},
        {"window id", Request::windowID(88), ResolvedObservationTarget(Kind::windowID(88)), "window-id",
         "window-id"},
        {"area", Request::area(platform::Rect(1, 2, 3, 4)),
         ResolvedObservationTarget(Kind::area(platform::Rect(1, 2, 3, 4))), "area", "area"},
        {"frontmost", Request::frontmost(), ResolvedObservationTarget(Kind::frontmost()), "frontmost",
         "frontmost-application"},
        {"pid to app window", Request::pid(501, std::nullopt), ResolvedObservationTarget(Kind::appWindow()),
         "app-window", "application-window"},
        {"menu bar", Request::menubar(), ResolvedObservationTarget(Kind::menubar()), "menubar",
         "primary-screen"},
        {"popover window", Request::menubarPopover({}, std::nullopt),
         ResolvedObservationTarget(Kind::menubarPopover(), std::nullopt, window), "menubar-popover",
         "window-list"},
        {"popover opened without a window", Request::menubarPopover({}, openOptions(std::nullopt)),
         ResolvedObservationTarget(Kind::menubarPopover()), "menubar-popover",
         "click-location-area-fallback"},
        {"popover without options or window", Request::menubarPopover({}, std::nullopt),
         ResolvedObservationTarget(Kind::menubarPopover()), "menubar-popover", "area-fallback"},
        {"popover resolved for another request", Request::menubar(),
         ResolvedObservationTarget(Kind::menubarPopover()), "menubar-popover", "area-fallback"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(DesktopObservationService::targetSource(c.request, c.resolved), c.source);
        const auto diagnostics = DesktopObservationService::targetDiagnostics(c.request, c.resolved);
        EXPECT_EQ(diagnostics.requestedKind, DesktopObservationService::requestDiagnostics(c.request).kind);
        EXPECT_EQ(diagnostics.resolvedKind, c.resolvedKind);
        EXPECT_EQ(diagnostics.source, c.source);
    }
}

TEST(DesktopObservationServiceDiagnostics, TargetDiagnosticsCarryTheResolvedGeometry) {
    const WindowIdentity window{88, "Popover", platform::Rect(100, 0, 300, 200), 0};
    const auto request = Request::menubarPopover({"Wi-Fi"}, openOptions(" Wi-Fi "));
    const ResolvedObservationTarget resolved(Kind::menubarPopover(), std::nullopt, window,
                                             platform::Rect(100, 0, 300, 200), std::nullopt, 2.0);
    EXPECT_EQ(DesktopObservationService::targetDiagnostics(request, resolved),
              (DesktopObservationTargetDiagnostics{"menubar-popover",
                                                   "menubar-popover",
                                                   "window-list",
                                                   {"Wi-Fi"},
                                                   true,
                                                   "Wi-Fi",
                                                   88,
                                                   platform::Rect(100, 0, 300, 200),
                                                   2.0}));

    EXPECT_EQ(DesktopObservationService::targetDiagnostics(
                  Request::screen(std::nullopt), ResolvedObservationTarget(Kind::screen(std::nullopt))),
              (DesktopObservationTargetDiagnostics{"screen",
                                                   "screen",
                                                   "screen",
                                                   {},
                                                   false,
                                                   std::nullopt,
                                                   std::nullopt,
                                                   std::nullopt,
                                                   std::nullopt}));
}

} // namespace
} // namespace tovik::automation
