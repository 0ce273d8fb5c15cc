#include "Ulmark/AccessibilityElementCore/AppLocator.hpp"

#include <set>
#include <vector>

#include "Platform/Core/Concurrency/MainActor.hpp"
#include "Platform/Core/Precondition.hpp"
#include "Platform/Desktop/Backends.hpp"
#include "Platform/Desktop/DisplayServices.hpp"
#include "Platform/Desktop/WorkspaceBackend.hpp"
#include "Ulmark/AccessibilityElementCore/BoundedApplicationRead.hpp"
#include "Ulmark/AccessibilityVocabulary/OnScreenWindowList.hpp"

namespace ulmark::AppLocator {

namespace {

using platform::Point;
using platform::Rect;
using platform::workspace::ActivationPolicy;
using platform::workspace::RunningApplication;

struct WindowSnapshot {
    std::int32_t ownerPID = 0;
    Rect bounds; // window-server coordinates
};

struct ScreenCoordinateSpace {
    Rect appKitFrame; // bottom-left origin, y upwards
    Rect quartzFrame; // the same display in window-server coordinates
};

// Front to back; entries without an owner or complete bounds are left out.
std::vector<WindowSnapshot> onScreenWindowSnapshots() {
    std::vector<WindowSnapshot> snapshots;
    const auto windows = ulmark::detail::onScreenWindowList();
    if (!windows) return snapshots;
    for (const platform::Value& window : *windows) {
        const auto owner = ulmark::detail::windowOwnerPID(window);
        const auto bounds = ulmark::detail::windowBounds(window);
        if (owner && bounds) snapshots.push_back(WindowSnapshot{*owner, *bounds});
    }
    return snapshots;
}

Point pointerPositionInWindowServerCoordinates() {
    const auto displays = platform::cg::displayServices();
    const Point location = displays->mouseLocation();
    std::vector<ScreenCoordinateSpace> spaces;
    for (const auto& screen : displays->screens()) {
        if (!screen.displayID) continue;
        // A display that has gone since the screens were read has the empty bounds, as the
        // window server answers for an unknown display.
        const auto display = displays->display(*screen.displayID);
        spaces.push_back(ScreenCoordinateSpace{screen.frame, display ? display->bounds : Rect()});
    }
    for (const auto& space : spaces) {
        if (!space.appKitFrame.contains(location)) continue;
        const Rect& appKit = space.appKitFrame;
        const Rect& quartz = space.quartzFrame;
        return Point{location.x - appKit.minX() + quartz.minX(),
                     quartz.minY() + quartz.height() - (location.y - appKit.minY())};
    }
    return location;
}

// The application says these of itself; one that does not answer in time does not qualify.
bool qualifies(const std::shared_ptr<RunningApplication>& application) {
    return BoundedApplicationRead::run(application->processIdentifier(), BoundedApplicationRead::budget(),
                                       [application] {
                                           return application->activationPolicy() == ActivationPolicy::regular &&
                                                  !application->isHidden() &&
                                                  application->bundleIdentifier().has_value();
                                       })
        .value_or(false);
}

// The name the application gives of itself, or nothing when it gives none in time.
std::optional<std::string> localizedName(const std::shared_ptr<RunningApplication>& application) {
    return BoundedApplicationRead::run(application->processIdentifier(), BoundedApplicationRead::budget(),
                                       [application] { return application->localizedName(); })
        .value_or(std::nullopt);
}

// As an element is read: in the main domain or outside every domain, never inside another one.
void requireLocatorDomain() {
    PLATFORM_PRECONDITION(platform::MainActor::isCurrent() || platform::Actor::current() == nullptr,
                          "the application under a point is found in the main domain or outside every domain");
}

} // namespace

const platform::log::Logger& logger() {
    static const auto* handle = new platform::log::Logger("app.tovik.ulmark", "AppLocator");
    return *handle;
}

std::shared_ptr<RunningApplication> exactApp(std::optional<Point> at) {
    requireLocatorDomain();
    const Point point = at ? *at : pointerPositionInWindowServerCoordinates();
    const auto workspace = platform::workspace::backend();
    std::set<std::int32_t> examined;
    for (const WindowSnapshot& window : onScreenWindowSnapshots()) {
        if (!window.bounds.contains(point)) continue;
        // An owner that did not qualify under an upper window does not qualify under a lower one.
        if (!examined.insert(window.ownerPID).second) continue;
        auto application = workspace->runningApplication(window.ownerPID);
        if (application && qualifies(application)) return application;
    }
    return nullptr;
}

std::shared_ptr<RunningApplication> app(std::optional<Point> at) {
    if (auto found = exactApp(at)) return found;
    auto frontmost = platform::workspace::backend()->frontmostApplication();
    const auto name = frontmost ? localizedName(frontmost) : std::nullopt;
    logger().debug("app(at:): falling back to frontmost {}", name.value_or("unknown"));
    return frontmost;
}

} // namespace ulmark::AppLocator
