#include "Platform/Core/PayloadEnum.hpp"
#include "Platform/Core/Text/Text.hpp"
#include "TovikAutomationKit/DesktopObservationPipeline/DesktopObservationService.hpp"

namespace tovik::automation {

namespace {

using Request = DesktopObservationTargetRequest;
using Kind = ResolvedObservationKind;

std::string resolvedKindName(const Kind& kind) {
    return kind.visit(platform::Overloaded{
        [](const Kind::Screen&) { return std::string("screen"); },
        [](const Kind::WindowID&) { return std::string("window-id"); },
        [](const Kind::Area&) { return std::string("area"); },
        [](const Kind::Frontmost&) { return std::string("frontmost"); },
        [](const Kind::AppWindow&) { return std::string("app-window"); },
        [](const Kind::Menubar&) { return std::string("menubar"); },
        [](const Kind::MenubarPopover&) { return std::string("menubar-popover"); },
    });
}

} // namespace

DesktopObservationService::RequestDiagnostics
DesktopObservationService::requestDiagnostics(const DesktopObservationTargetRequest& request) {
    const auto plain = [](std::string kind) {
        return RequestDiagnostics{std::move(kind), {}, false, std::nullopt};
    };
    return request.visit(platform::Overloaded{
        [&](const Request::Screen&) { return plain("screen"); },
        [&](const Request::AllScreens&) { return plain("all-screens"); },
        [&](const Request::Frontmost&) { return plain("frontmost"); },
        [&](const Request::App&) { return plain("app"); },
        [&](const Request::Pid&) { return plain("pid"); },
        [&](const Request::WindowID&) { return plain("window-id"); },
        [&](const Request::Area&) { return plain("area"); },
        [&](const Request::Menubar&) { return plain("menubar"); },
        [&](const Request::MenubarPopover& popover) {
            std::optional<std::string> clickHint;
            if (popover.openIfNeeded && popover.openIfNeeded->clickHint)
                clickHint = platform::text::trimmingWhitespacesAndNewlines(*popover.openIfNeeded->clickHint);
            return RequestDiagnostics{"menubar-popover", popover.hints, popover.openIfNeeded.has_value(),
                                      std::move(clickHint)};
        },
    });
}

std::string DesktopObservationService::targetSource(const DesktopObservationTargetRequest& request,
                                                    const ResolvedObservationTarget& resolved) {
    return resolved.kind().visit(platform::Overloaded{
        [](const Kind::Screen&) { return std::string("screen"); },
        [](const Kind::WindowID&) { return std::string("window-id"); },
        [](const Kind::Area&) { return std::string("area"); },
        [](const Kind::Frontmost&) { return std::string("frontmost-application"); },
        [](const Kind::AppWindow&) { return std::string("application-window"); },
        [](const Kind::Menubar&) { return std::string("primary-screen"); },
        [&](const Kind::MenubarPopover&) {
            if (resolved.window())
                return std::string("window-list");
            const auto* popover = request.as<Request::MenubarPopover>();
            if (popover != nullptr && popover->openIfNeeded)
                return std::string("click-location-area-fallback");
            return std::string("area-fallback");
        },
    });
}

DesktopObservationTargetDiagnostics
DesktopObservationService::targetDiagnostics(const DesktopObservationTargetRequest& request,
                                             const ResolvedObservationTarget& resolved) {
    RequestDiagnostics requested = requestDiagnostics(request);
    std::optional<std::int64_t> windowID;
    if (resolved.window())
        windowID = resolved.window()->windowID;
    return DesktopObservationTargetDiagnostics{std::move(requested.kind),
                                               resolvedKindName(resolved.kind()),
                                               targetSource(request, resolved),
                                               std::move(requested.hints),
                                               requested.openIfNeeded,
                                               std::move(requested.clickHint),
                                               windowID,
                                               resolved.bounds(),
                                               resolved.captureScaleHint()};
}

} // namespace tovik::automation
