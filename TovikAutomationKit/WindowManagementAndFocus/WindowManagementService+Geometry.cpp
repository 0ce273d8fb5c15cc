#include "TovikAutomationKit/WindowManagementAndFocus/WindowManagementService.hpp"

#include "Platform/Core/Concurrency/MainActor.hpp"

namespace tovik::automation {

// Moving, resizing and setting bounds come with their own change; until then every form refuses
// as not implemented before anything is dispatched.

namespace {

using platform::MainActor;

[[noreturn]] void refuseGeometry() {
    throw TovikError::notImplemented("Changing window geometry is not available in this runtime yet");
}

} // namespace

void WindowManagementService::moveWindow(const WindowTarget&, platform::Point) {
    MainActor::run([] { refuseGeometry(); });
}
void WindowManagementService::moveWindow(const WindowTarget&, const WindowMutationIdentity&, platform::Point) {
    MainActor::run([] { refuseGeometry(); });
}
void WindowManagementService::resizeWindow(const WindowTarget&, platform::Size) {
    MainActor::run([] { refuseGeometry(); });
}
void WindowManagementService::resizeWindow(const WindowTarget&, const WindowMutationIdentity&, platform::Size) {
    MainActor::run([] { refuseGeometry(); });
}
void WindowManagementService::setWindowBounds(const WindowTarget&, platform::Rect) {
    MainActor::run([] { refuseGeometry(); });
}
void WindowManagementService::setWindowBounds(const WindowTarget&, const WindowMutationIdentity&, platform::Rect) {
    MainActor::run([] { refuseGeometry(); });
}

std::optional<DesktopActionOutcome> WindowManagementService::moveWindowWithOutcome(const WindowTarget&,
                                                                                   const WindowMutationIdentity&,
                                                                                   platform::Point) {
    return MainActor::run([]() -> std::optional<DesktopActionOutcome> { refuseGeometry(); });
}
std::optional<DesktopActionOutcome> WindowManagementService::resizeWindowWithOutcome(const WindowTarget&,
                                                                                     const WindowMutationIdentity&,
                                                                                     platform::Size) {
    return MainActor::run([]() -> std::optional<DesktopActionOutcome> { refuseGeometry(); });
}
std::optional<DesktopActionOutcome> WindowManagementService::setWindowBoundsWithOutcome(const WindowTarget&,
                                                                                        const WindowMutationIdentity&,
                                                                                        platform::Rect) {
    return MainActor::run([]() -> std::optional<DesktopActionOutcome> { refuseGeometry(); });
}

DesktopActionResult<> WindowManagementService::moveWindowActionResult(const WindowTarget&,
                                                                      const WindowMutationIdentity&, platform::Point) {
    return MainActor::run([]() -> DesktopActionResult<> { refuseGeometry(); });
}
DesktopActionResult<> WindowManagementService::resizeWindowActionResult(const WindowTarget&,
                                                                        const WindowMutationIdentity&, platform::Size) {
    return MainActor::run([]() -> DesktopActionResult<> { refuseGeometry(); });
}
DesktopActionResult<> WindowManagementService::setWindowBoundsActionResult(const WindowTarget&,
                                                                           const WindowMutationIdentity&,
                                                                           platform::Rect) {
    return MainActor::run([]() -> DesktopActionResult<> { refuseGeometry(); });
}

DesktopActionOutcome WindowManagementService::completeWindowGeometry(const std::string&,
                                                                     const WindowMutationIdentity&,
                                                                     const platform::Rect&) {
    return MainActor::run([]() -> DesktopActionOutcome { refuseGeometry(); });
}

} // namespace tovik::automation
